// The read pass: ask for the input file, make the grid, and sum every usable peak into the
// cell of its m/z bin and of the row that the last header line of the chosen kind selected.
// Every read is counted by what became of it.

#include "BinningJob.h"
#include "InputSteps.h"
#include "matrix/MzBins.h"

#include <algorithm>
#include <string>

int CBinningJob::ReadInput()
{
    static const CInputPassTexts TEXTS = {"Processing Cancelled", "Processing Error",
                                          "Processing Read Error"};
    std::string strPath;
    std::unique_ptr<CRecordSource> pSource = ChooseInput(*this, TEXTS, strPath);
    if (!pSource)
        return 0;
    {
        std::lock_guard guard(m_lock);
        SetStatus("Allocating memory...", -1.0f);
        if (!AllocateGrid())
        {
            FailWith("Processing Memory Error");
            return 0;
        }
    }
    bool bCancelled = false;
    const CAxisSteps steps = InitGrid(&bCancelled);
    if (bCancelled && CancelRequested(TEXTS.m_szCancelled))
        return 0;
    {
        std::lock_guard guard(m_lock);
        m_strLastPath = strPath;
        SetStatus("Reading...", float(pSource->Size()));
        m_fProgressDone = 0.0f;
    }

    const uint32_t nMz = m_nMzBins, nRows = m_nRowBins;
    const float fRowFirst = m_pRowAxis[0];
    const CMzBins& mzBin = *m_pMzBins;
    const bool bMax = m_parameters.Aggregation() == EAggregation::Max;
    const uint8_t nRowKind = m_parameters.m_nAxis == 0 ? LINE_SCAN : LINE_RETENTION;
    float* const pIntensity = m_pIntensity.get();
    uint32_t* const pCellPoints = m_pCellPoints.get();
    uint32_t* const pRowScans = m_pRowScans.get();

    const bool bDrop = m_parameters.m_eOutside == EOutside::Drop;
    CReadCounts counts;
    // A header line without a number keeps the last header value (the first row's value
    // before any). Peaks before the first header line of the chosen kind belong to no row.
    float fHeader = fRowFirst;
    bool bHaveRow = false;
    int nRowSide = 0; // of the current row's header: -1 below the range, 1 above
    float* pRow = nullptr;
    uint32_t* pRowPoints = nullptr;
    auto handlePeak = [&](const CLineRecord& record)
    {
        ++counts.m_nPeaks;
        if (record.m_nNumbers < 2)
            ++counts.m_nNotNumbers;
        else if (!(record.m_fSecond > 0.0f))
            ++counts.m_nNotPositive;
        else if (!bHaveRow)
            ++counts.m_nBeforeHeader;
        else
        {
            if (nRowSide != 0)
            {
                ++(nRowSide < 0 ? counts.m_nRowBelow : counts.m_nRowAbove);
                if (bDrop)
                    return;
            }
            const uint32_t j = mzBin(record.m_fFirst);
            if (j == 0 || j == nMz - 1) // the end bins: is it beyond them? (rare: divide)
            {
                const int nSide = mzBin.Side(record.m_fFirst);
                if (nSide != 0)
                {
                    ++(nSide < 0 ? counts.m_nMzBelow : counts.m_nMzAbove);
                    if (bDrop)
                        return;
                }
            }
            if (bMax)
                pRow[j] = std::max(pRow[j], record.m_fSecond);
            else
                pRow[j] += record.m_fSecond; // a float sum, rounded at each step
            ++pRowPoints[j];
            ++counts.m_nBinned;
        }
    };
    auto handleRowHeader = [&](const CLineRecord& record)
    {
        ++counts.m_nRowLines;
        if (record.m_nNumbers > 0)
            fHeader = record.m_fFirst;
        const uint32_t i = BinIndex(fHeader, fRowFirst, steps.m_fRowStep, nRows);
        nRowSide = OutsideSide(fHeader, fRowFirst, steps.m_fRowStep, nRows);
        counts.m_nRowLinesOutside += nRowSide != 0;
        bHaveRow = true;
        if (bDrop && nRowSide != 0)
            return; // its peaks are counted and left out
        ++pRowScans[i];
        pRow = pIntensity + size_t(i) * nMz;
        pRowPoints = pCellPoints + size_t(i) * nMz;
    };
    const ELoopEnd end = RunLineLoop(*this, *pSource, TEXTS.m_szCancelled,
                                     [&](const CLineRecord& record)
                                     {
                                         if (record.m_nKind == LINE_PEAK)
                                             handlePeak(record);
                                         else
                                         {
                                             ++(record.m_nKind == LINE_SCAN ? counts.m_nScanLines
                                                                            : counts.m_nTimeLines);
                                             if (record.m_nKind == nRowKind)
                                                 handleRowHeader(record);
                                         }
                                     });
    if (end == LOOP_CANCELLED)
        return 0;
    if (end == LOOP_READ_ERROR)
    {
        FailReading(*this, std::move(pSource), TEXTS);
        return 0;
    }
    counts.m_nSpectraSkipped = pSource->SpectraSkipped();
    counts.m_nSpectraOutsideWindow = pSource->SpectraOutsideWindow();
    counts.m_signals = pSource->Signals();
    counts.m_szKind = pSource->Kind();
    counts.m_bCompressed = pSource->Compressed();
    counts.m_nInputBytes = pSource->Size();
    pSource.reset();
    for (uint32_t i = 0; i < nRows; ++i)
        counts.m_nEmptyRows +=
            std::all_of(pCellPoints + size_t(i) * nMz, pCellPoints + size_t(i + 1) * nMz,
                        [](uint32_t n) { return n == 0; });

    std::lock_guard guard(m_lock);
    m_counts = counts;
    SetStatus("Reading Complete", -1.0f);
    return 1;
}
