// orvanto-cli dimension: the survey of each input, as a table or as JSON lines.

#include "CliTool.h"

#include "Interrupts.h"
#include "ProgressSink.h"
#include "runs/CvAccessions.h"

#include <algorithm>

namespace
{
// "positive", "negative", "both", or "-" when no spectrum states one.
std::string PolarityCell(const CSpectraSignals& signals)
{
    if (signals.BothPolarities())
        return "both";
    return signals.m_nPositive > 0 ? "positive" : signals.m_nNegative > 0 ? "negative" : "-";
}

// Each kind by its accession with its range: "MS:1002815 0.6-1.4 Vs/cm^2"; "-" for none.
std::string MobilityCell(const CSpectraSignals& signals)
{
    std::string strCell;
    for (const CMobilityFound& kind : signals.m_mobility)
    {
        if (!strCell.empty())
            strCell += ", ";
        strCell += std::string(MobilityTermOf(kind.m_eKind).m_accession);
        if (kind.HasRange())
            strCell += " " + ShortestFixedFloat(float(kind.m_dLow)) + "-" +
                       ShortestFixedFloat(float(kind.m_dHigh)) +
                       (kind.m_strUnit.empty() ? "" : " " + kind.m_strUnit);
    }
    return strCell.empty() ? "-" : strCell;
}
} // namespace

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
    // Polarity and ion mobility only when a run states them, so that a table of text exports
    // stays as narrow as it was.
    const bool bPolarity = std::any_of(
        table.begin(), table.end(),
        [](const auto& row)
        { return row.second.m_signals.m_nPositive + row.second.m_signals.m_nNegative > 0; });
    const bool bMobility =
        std::any_of(table.begin(), table.end(),
                    [](const auto& row) { return !row.second.m_signals.m_mobility.empty(); });
    if (bPolarity)
        cells[0].push_back("polarity");
    if (bMobility)
        cells[0].push_back("mobility");
    for (const auto& [strInput, row] : table)
    {
        const bool bMz = row.m_nPeaks > 0, bScan = row.m_nScanLines > 0,
                   bTime = row.m_nTimeLines > 0;
        cells.push_back({strInput, range(row.m_fMzStart, bMz), range(row.m_fMzEnd, bMz),
                         range(row.m_fScanStart, bScan), range(row.m_fScanEnd, bScan),
                         std::to_string(row.m_nScanLines), range(row.m_fTimeStart, bTime),
                         range(row.m_fTimeEnd, bTime), std::to_string(row.m_nTimeLines)});
        if (bPolarity)
            cells.back().push_back(PolarityCell(row.m_signals));
        if (bMobility)
            cells.back().push_back(MobilityCell(row.m_signals));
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
