// orvanto-cli dimension: the survey of each input, as a table or as JSON lines.

#include "CliTool.h"

#include "BinningJob.h"
#include "CliHost.h"
#include "PassRunner.h"
#include "ProgressSink.h"
#include "Records.h"

EOutcome CCliTool::RunDimension()
{
    std::vector<std::pair<std::string, CDimensions>> table;
    for (size_t i = 0; i < m_inputs.size() && !Interrupted(); ++i)
    {
        CDimensions found;
        std::string strPath, strReason;
        const bool bOk = DimensionOne(i, found, strPath, strReason);
        m_pSink->Clear();
        if (!bOk)
        {
            ReportFailure(strPath, strReason);
            if (m_bJson && !Interrupted())
                WriteOut(FailureRecord(m_inputs[i], strReason).dump() + "\n");
            continue;
        }
        if (found.m_nPeaks == 0)
            m_pSink->Report("orvanto-cli: " + m_inputs[i] +
                            ": no peaks (no line or data point with an m/z value and an "
                            "intensity)");
        if (m_bJson)
            WriteOut(SurveyRecord(m_inputs[i], found).dump() + "\n");
        else
            table.emplace_back(m_inputs[i], found);
    }
    if (!table.empty())
        PrintTable(table);
    return Finish();
}

bool CCliTool::DimensionOne(size_t nIndex, CDimensions& found, std::string& strPath,
                            std::string& strReason)
{
    CBinningJob job;
    InitJob(job, m_inputs[nIndex]);
    job.SetParameters(Parameters()); // the MS level whose spectra are surveyed
    Host().Prepare(m_inputs[nIndex], {}, false);
    if (RunPass(job, &CBinningJob::DimensionInput, *m_pSink, Label(nIndex)) != 1)
    {
        FailureOf(job, m_inputs[nIndex], strPath, strReason);
        return false;
    }
    found = job.Dimensions();
    return true;
}

void CCliTool::PrintTable(const std::vector<std::pair<std::string, CDimensions>>& table)
{
    // A kind of value that the input does not hold shows "-", not the empty range.
    auto range = [](float fValue, bool bPresent)
    { return bPresent ? ShortestFixedFloat(fValue) : std::string("-"); };
    std::vector<std::vector<std::string>> cells = {{"input", "m/z start", "m/z end", "scan start",
                                                    "scan end", "scans", "time start", "time end",
                                                    "times"}};
    for (const auto& [strInput, row] : table)
    {
        const bool bMz = row.m_nPeaks > 0, bScan = row.m_nScanLines > 0,
                   bTime = row.m_nTimeLines > 0;
        cells.push_back({strInput, range(row.m_fMzStart, bMz), range(row.m_fMzEnd, bMz),
                         range(row.m_fScanStart, bScan), range(row.m_fScanEnd, bScan),
                         std::to_string(row.m_nScanLines), range(row.m_fTimeStart, bTime),
                         range(row.m_fTimeEnd, bTime), std::to_string(row.m_nTimeLines)});
    }
    std::vector<size_t> widths(cells[0].size(), 0);
    for (const auto& row : cells)
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());

    std::string strText;
    for (const auto& row : cells)
    {
        // The file name to the left, the numbers to the right, so that their digits line up.
        strText += row[0] + std::string(widths[0] - row[0].size(), ' ');
        for (size_t i = 1; i < row.size(); ++i)
            strText += "  " + std::string(widths[i] - row[i].size(), ' ') + row[i];
        strText += "\n";
    }
    WriteOut(strText);
}
