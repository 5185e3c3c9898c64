// orvanto-cli dimension: the survey of each input, as a table or as JSON lines.

#include "CliTool.h"

#include "Interrupts.h"
#include "ProgressSink.h"

EOutcome CCliTool::RunDimension()
{
    std::vector<std::pair<std::string, CDimensions>> table;
    CConverter converter;
    for (size_t i = 0; i < m_inputs.size() && !Interrupted(); ++i)
    {
        CSurveyRequest request;
        request.m_strInput = m_inputs[i];
        request.m_parameters = Parameters(); // the MS level whose spectra are surveyed
        const CSurveyResult found = converter.Survey(request, Control(i));
        m_pSink->Clear();
        if (found.m_failure.Failed())
        {
            ReportFailure(i, found.m_failure);
            continue;
        }
        if (found.m_dimensions.m_nPeaks == 0)
            m_pSink->Report("orvanto-cli: " + m_inputs[i] +
                            ": no peaks (no line or data point with an m/z value and an "
                            "intensity)");
        if (m_bJson)
            WriteOut(found.Json().dump() + "\n");
        else
            table.emplace_back(m_inputs[i], found.m_dimensions);
    }
    if (!table.empty())
        PrintTable(table);
    return Finish();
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
