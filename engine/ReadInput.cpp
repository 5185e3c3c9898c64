// The read pass: ask for the input file, make the grid, and sum every usable peak into the
// cell of its m/z bin and of the row that the last header line of the chosen kind selected.

#include "BinningJob.h"
#include "InputSteps.h"
#include "matrix/BinIndexer.h"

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
    const CAxisSteps steps = InitGrid();
    {
        std::lock_guard guard(m_lock);
        m_strLastPath = strPath;
        SetStatus("Reading...", float(pSource->Size()));
        m_fProgressDone = 0.0f;
    }

    const uint32_t nMz = m_nMzBins, nRows = m_nRowBins;
    const float fMzFirst = m_pMzAxis[0], fRowFirst = m_pRowAxis[0];
    const CBinIndexer mzBin(fMzFirst, steps.m_fMzStep, nMz);
    const uint8_t nRowKind = m_parameters.m_nAxis == 0 ? LINE_SCAN : LINE_RETENTION;
    float* const pIntensity = m_pIntensity.get();
    uint32_t* const pCellPoints = m_pCellPoints.get();
    uint32_t* const pRowScans = m_pRowScans.get();

    // A header line without a number keeps the last header value (the first row's value
    // before any). Peaks before the first header line of the chosen kind belong to no row.
    float fHeader = fRowFirst;
    float* pRow = nullptr;
    uint32_t* pRowPoints = nullptr;
    const ELoopEnd end =
        RunLineLoop(*this, *pSource, TEXTS.m_szCancelled,
                    [&](const CLineRecord& record)
                    {
                        if (record.m_nKind == LINE_PEAK)
                        {
                            if (record.m_nNumbers < 2 || !(record.m_fSecond > 0.0f) || !pRow)
                                return;
                            const uint32_t j = mzBin(record.m_fFirst);
                            pRow[j] += record.m_fSecond; // a float sum, rounded at each step
                            ++pRowPoints[j];
                        }
                        else if (record.m_nKind == nRowKind)
                        {
                            if (record.m_nNumbers > 0)
                                fHeader = record.m_fFirst;
                            const uint32_t i =
                                BinIndex(fHeader, fRowFirst, steps.m_fRowStep, nRows);
                            ++pRowScans[i];
                            pRow = pIntensity + size_t(i) * nMz;
                            pRowPoints = pCellPoints + size_t(i) * nMz;
                        }
                    });
    if (end == LOOP_CANCELLED)
        return 0;
    if (end == LOOP_READ_ERROR)
    {
        FailReading(*this, std::move(pSource), TEXTS);
        return 0;
    }
    pSource.reset();

    SetStatus("Reading Complete", -1.0f);
    return 1;
}
