// The dimension pass: ask for an input file, read it once, and publish the lowest and
// highest m/z value, scan number and retention time with the number of scan and
// retention-time lines.

#include "BinningJob.h"
#include "InputSteps.h"

namespace
{
// A range starts empty: low 1000000, high 0, so the first value usually sets both.
class CRange
{
public:
    float m_fLow = 1000000.0f;
    float m_fHigh = 0.0f;

    void Update(float fValue)
    {
        if (fValue < m_fLow)
            m_fLow = fValue;
        if (fValue > m_fHigh)
            m_fHigh = fValue;
    }
};
} // namespace

int CBinningJob::DimensionInput()
{
    // "Dimensining Error" is the message box's caption letter for letter, as users know it:
    // keep its spelling.
    static const CInputPassTexts TEXTS = {"Dimensioning Cancelled", "Dimensining Error",
                                          "Dimensioning Error"};
    std::string strPath;
    std::unique_ptr<CRecordSource> pSource = ChooseInput(*this, TEXTS, strPath);
    if (!pSource)
        return 0;
    {
        std::lock_guard guard(m_lock);
        m_strLastPath = strPath;
        SetStatus("Dimensioning...", float(pSource->Size()));
        m_fProgressDone = 0.0f;
    }

    CRange mz, scan, time;
    uint32_t nScanLines = 0, nTimeLines = 0;
    uint64_t nPeaks = 0;
    // The number of the last scan or retention-time line that yielded one, shared by both
    // kinds: a header line without a number feeds it into its own range. Before any header
    // has yielded a number there is nothing to feed, and the line is only counted.
    float fHeader = 0.0f;
    bool bHaveHeader = false;
    auto handleHeader = [&](const CLineRecord& record, CRange& range, uint32_t& nLines)
    {
        ++nLines;
        if (record.m_nNumbers > 0)
        {
            fHeader = record.m_fFirst;
            bHaveHeader = true;
        }
        if (bHaveHeader)
            range.Update(fHeader);
    };
    const ELoopEnd end = RunLineLoop(*this, *pSource, TEXTS.m_szCancelled,
                                     [&](const CLineRecord& record)
                                     {
                                         if (record.m_nKind == LINE_PEAK)
                                         {
                                             if (record.m_nNumbers == 2)
                                             {
                                                 mz.Update(record.m_fFirst);
                                                 ++nPeaks;
                                             }
                                         }
                                         else if (record.m_nKind == LINE_SCAN)
                                             handleHeader(record, scan, nScanLines);
                                         else
                                             handleHeader(record, time, nTimeLines);
                                     });
    if (end == LOOP_CANCELLED)
        return 0;
    if (end == LOOP_READ_ERROR)
    {
        FailReading(*this, std::move(pSource), TEXTS);
        return 0;
    }
    std::vector<double> isolationTargets = pSource->IsolationTargets();
    CSpectraSignals signals = pSource->Signals();
    pSource.reset();

    std::lock_guard guard(m_lock);
    m_dimensions = {
        mz.m_fLow,         mz.m_fHigh,   scan.m_fLow, scan.m_fHigh, nScanLines,
        time.m_fLow,       time.m_fHigh, nTimeLines,  nPeaks,       std::move(isolationTargets),
        std::move(signals)};
    m_nState = JOB_IDLE;
    SetStatus("Dimensioning Complete", -1.0f);
    return 1;
}
