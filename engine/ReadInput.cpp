// The read pass: ask for the input file, make the grid, and sum every usable peak into the
// cell of its m/z bin and of the row that the last header line of the chosen kind selected.
// Every read is counted by what became of it. Runs that carry ion mobility may bin it too:
// as the rows (an m/z by mobility map) or as a third axis after them (a cube); and the
// spectra binned may be limited to windows of retention time and scan number.

#include "BinningJob.h"
#include "InputSteps.h"
#include "matrix/MzBins.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
// Whether a header's value lies within a window whose ends may be missing (NaN); a value that
// is not known lies within no window.
bool WithinWindow(bool bKnown, float fValue, float fStart, float fEnd)
{
    if (std::isnan(fStart) && std::isnan(fEnd))
        return true;
    return bKnown && !(fValue < fStart) && !(fValue > fEnd);
}
} // namespace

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

    CReadCounts counts;
    bool bReadError = false;
    bool bDone = false;
    const auto binRecords = [&]<EMobilityAxis eMobility>()
    {
        return m_parameters.HasSpectrumWindows()
                   ? BinRecords<eMobility, true>(*pSource, steps, counts, TEXTS.m_szCancelled,
                                                 bReadError)
                   : BinRecords<eMobility, false>(*pSource, steps, counts, TEXTS.m_szCancelled,
                                                  bReadError);
    };
    switch (m_parameters.MobilityAxis())
    {
        case EMobilityAxis::None:
            bDone = binRecords.operator()<EMobilityAxis::None>();
            break;
        case EMobilityAxis::Rows:
            bDone = binRecords.operator()<EMobilityAxis::Rows>();
            break;
        case EMobilityAxis::Third:
            bDone = binRecords.operator()<EMobilityAxis::Third>();
            break;
    }
    if (bReadError)
    {
        FailReading(*this, std::move(pSource), TEXTS);
        return 0;
    }
    if (!bDone)
        return 0;
    counts.m_nSpectraSkipped = pSource->SpectraSkipped();
    counts.m_nSpectraOutsideWindow = pSource->SpectraOutsideWindow();
    counts.m_signals = pSource->Signals();
    counts.m_szKind = pSource->Kind();
    counts.m_bCompressed = pSource->Compressed();
    counts.m_nInputBytes = pSource->Size();
    pSource.reset();
    const size_t nRowCells = size_t(m_nThirdBins) * m_nMzBins;
    const uint32_t* const pCellPoints = m_pCellPoints.get();
    for (uint32_t i = 0; i < m_nRowBins; ++i)
        counts.m_nEmptyRows +=
            std::all_of(pCellPoints + i * nRowCells, pCellPoints + (i + 1) * nRowCells,
                        [](uint32_t n) { return n == 0; });

    std::lock_guard guard(m_lock);
    m_counts = counts;
    SetStatus("Reading Complete", -1.0f);
    return 1;
}

// One loop for each place of ion mobility, with or without windows, so that a plain
// conversion pays nothing for either. False when the pass has ended early: cancelled, or
// bReadError set for an input that could not be read to its end.
template <EMobilityAxis eMobility, bool bWindows>
bool CBinningJob::BinRecords(CRecordSource& source, const CAxisSteps& steps, CReadCounts& counts,
                             const char* szCancelled, bool& bReadError)
{
    constexpr bool bMobilityRows = eMobility == EMobilityAxis::Rows;
    constexpr bool bCube = eMobility == EMobilityAxis::Third;
    const CBinningParameters& p = m_parameters;
    const uint32_t nMz = m_nMzBins, nRows = m_nRowBins, nThird = m_nThirdBins;
    const float fRowFirst = m_pRowAxis[0], fThirdFirst = m_pThirdAxis[0];
    const CMzBins& mzBin = *m_pMzBins;
    const bool bMax = p.Aggregation() == EAggregation::Max;
    // With mobility as the rows, each scan line starts a spectrum and there is no row header.
    const uint8_t nRowKind = bMobilityRows || p.m_nAxis == 0 ? LINE_SCAN : LINE_RETENTION;
    const size_t nRowCells = size_t(nThird) * nMz;
    float* const pIntensity = m_pIntensity.get();
    uint32_t* const pCellPoints = m_pCellPoints.get();
    uint32_t* const pRowScans = m_pRowScans.get();
    const bool bDrop = p.m_eOutside == EOutside::Drop;

    // The spectrum being read: its scan number and retention time, as far as its headers
    // gave them, and whether they lie within the windows.
    bool bScanKnown = false, bTimeKnown = false, bInWindows = true;
    float fScan = 0.0f, fTime = 0.0f;
    auto updateWindows = [&]
    {
        bInWindows = WithinWindow(bScanKnown, fScan, p.m_fScanWindowStart, p.m_fScanWindowEnd) &&
                     WithinWindow(bTimeKnown, fTime, p.m_fRtWindowStart, p.m_fRtWindowEnd);
    };
    // With windows, a row header counts for its row once its spectrum is known to lie within
    // them: at the next header of its kind, the next spectrum, or the end of the input. With
    // mobility as the rows, every spectrum within the windows counts for every row.
    uint32_t* pPendingRow = nullptr;
    uint64_t nSpectraTaken = 0;
    bool bSpectrumPending = false;
    auto commitPending = [&]
    {
        if (pPendingRow && bInWindows)
            ++*pPendingRow;
        pPendingRow = nullptr;
        if (bSpectrumPending && bInWindows)
            ++nSpectraTaken;
        bSpectrumPending = false;
    };

    // A header line without a number keeps the last header value (the first row's value
    // before any). Peaks before the first header line of the chosen kind belong to no row.
    float fHeader = fRowFirst;
    bool bHaveRow = false;
    int nRowSide = 0; // of the current row's header: -1 below the range, 1 above
    float* pRow = bMobilityRows ? pIntensity : nullptr;
    uint32_t* pRowPoints = bMobilityRows ? pCellPoints : nullptr;
    // A peak's values count only as far as nNumbers says.
    auto handlePeak = [&](uint8_t nNumbers, float fMz, float fIntensity, float fMobility)
        __attribute__((always_inline))
    {
        ++counts.m_nPeaks;
        if (nNumbers < 2)
            ++counts.m_nNotNumbers;
        else if (!(fIntensity > 0.0f))
            ++counts.m_nNotPositive;
        else if (!bHaveRow)
            ++counts.m_nBeforeHeader;
        else if (bWindows && !bInWindows)
            ++counts.m_nOutsideWindows;
        else
        {
            if (!bMobilityRows && nRowSide != 0)
            {
                ++(nRowSide < 0 ? counts.m_nRowBelow : counts.m_nRowAbove);
                if (bDrop)
                    return;
            }
            size_t nOffset = 0; // of the peak's mobility bin, in its row
            if constexpr (bMobilityRows || bCube)
            {
                if (std::isnan(fMobility))
                {
                    ++counts.m_nNoMobility;
                    return;
                }
                const float fFirst = bMobilityRows ? fRowFirst : fThirdFirst;
                const float fStep = bMobilityRows ? steps.m_fRowStep : steps.m_fThirdStep;
                const uint32_t nBins = bMobilityRows ? nRows : nThird;
                const int nSide = OutsideSide(fMobility, fFirst, fStep, nBins);
                if (nSide != 0)
                {
                    if (bMobilityRows)
                        ++(nSide < 0 ? counts.m_nRowBelow : counts.m_nRowAbove);
                    else
                        ++(nSide < 0 ? counts.m_nMobilityBelow : counts.m_nMobilityAbove);
                    if (bDrop)
                        return;
                }
                nOffset = size_t(BinIndex(fMobility, fFirst, fStep, nBins)) * nMz;
            }
            const uint32_t j = mzBin(fMz);
            if (j == 0 || j == nMz - 1) // the end bins: is it beyond them? (rare: divide)
            {
                const int nSide = mzBin.Side(fMz);
                if (nSide != 0)
                {
                    ++(nSide < 0 ? counts.m_nMzBelow : counts.m_nMzAbove);
                    if (bDrop)
                        return;
                }
            }
            float& fCell = pRow[nOffset + j];
            if (bMax)
                fCell = std::max(fCell, fIntensity);
            else
                fCell += fIntensity; // a float sum, rounded at each step
            ++pRowPoints[nOffset + j];
            ++counts.m_nBinned;
        }
    };
    auto handleRowHeader = [&](const CLineRecord& record)
    {
        ++counts.m_nRowLines;
        bHaveRow = true;
        if constexpr (bMobilityRows)
        {
            bSpectrumPending = true;
            return;
        }
        if (record.m_nNumbers > 0)
            fHeader = record.m_fFirst;
        const uint32_t i = BinIndex(fHeader, fRowFirst, steps.m_fRowStep, nRows);
        nRowSide = OutsideSide(fHeader, fRowFirst, steps.m_fRowStep, nRows);
        counts.m_nRowLinesOutside += nRowSide != 0;
        if (bDrop && nRowSide != 0)
            return; // its peaks are counted and left out
        if constexpr (bWindows)
            pPendingRow = pRowScans + i;
        else
            ++pRowScans[i];
        pRow = pIntensity + i * nRowCells;
        pRowPoints = pCellPoints + i * nRowCells;
    };
    auto handleHeader = [&](const CLineRecord& record) __attribute__((always_inline))
    {
        const bool bScanLine = record.m_nKind == LINE_SCAN;
        ++(bScanLine ? counts.m_nScanLines : counts.m_nTimeLines);
        if constexpr (bWindows)
        {
            if (bScanLine || record.m_nKind == nRowKind)
                commitPending();
            if (bScanLine)
            {
                bScanKnown = record.m_nNumbers > 0;
                fScan = record.m_fFirst;
                bTimeKnown = false; // a spectrum's time follows its scan line
            }
            else
            {
                bTimeKnown = record.m_nNumbers > 0;
                fTime = record.m_fFirst;
            }
            updateWindows();
        }
        if (record.m_nKind == nRowKind)
            handleRowHeader(record);
    };
    // A run's peaks come straight from its arrays, a text export's as records.
    auto handlePeaks = [&](const CPeakArrays& peaks)
    {
        const float *pMz = peaks.m_pMz, *pIntensity = peaks.m_pIntensity;
        const float* pMobility = peaks.m_pMobility;
        const size_t nStride = peaks.m_nStride, nMobilityStride = peaks.m_nMobilityStride;
        for (size_t i = 0; i < peaks.m_nPeaks; ++i)
        {
            const float fMz = pMz[i * nStride], fIntensity = pIntensity[i * nStride];
            const uint8_t nNumbers = std::isnan(fMz) ? 0 : std::isnan(fIntensity) ? 1 : 2;
            handlePeak(nNumbers, fMz, fIntensity, pMobility[i * nMobilityStride]);
        }
    };
    const ELoopEnd end = RunLineLoop(
        *this, source, szCancelled,
        [&](const CLineRecord& record)
        {
            if (record.m_nKind == LINE_PEAK)
                handlePeak(record.m_nNumbers, record.m_fFirst, record.m_fSecond,
                           record.m_fMobility);
            else
                handleHeader(record);
        },
        handlePeaks);
    if (end == LOOP_CANCELLED)
        return false;
    if (end == LOOP_READ_ERROR)
    {
        bReadError = true;
        return false;
    }
    commitPending();
    if constexpr (bMobilityRows)
    {
        // Every spectrum within the windows went to every row: each row's mean is over them.
        if (!bWindows)
            nSpectraTaken = counts.m_nRowLines;
        std::fill_n(pRowScans, nRows, uint32_t(std::min<uint64_t>(nSpectraTaken, UINT32_MAX)));
        counts.m_nRowLines = nSpectraTaken;
    }
    return true;
}
