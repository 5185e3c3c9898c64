// orvanto-cli grid: one grid for the runs of a study, and what process does with it and with
// the matrix formats.

#include "CliTool.h"

#include "BinningJob.h"
#include "CliHost.h"
#include "PassRunner.h"
#include "ProgressSink.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace
{
// The lowest start and the highest end over the inputs that hold the axis's values.
class CUnion
{
public:
    bool m_bAny = false;
    float m_fStart = 0.0f, m_fEnd = 0.0f;

    // Empty, or why the input's range cannot be taken.
    std::string Take(float fStart, float fEnd, uint64_t nValues, const char* szAxis)
    {
        if (nValues == 0)
            return {};
        if (!std::isfinite(fStart) || !std::isfinite(fEnd))
            return std::string("its ") + szAxis + " range, " + ShortestFloat(fStart) + " to " +
                   ShortestFloat(fEnd) + ", is not finite";
        m_fStart = m_bAny ? std::min(m_fStart, fStart) : fStart;
        m_fEnd = m_bAny ? std::max(m_fEnd, fEnd) : fEnd;
        m_bAny = true;
        return {};
    }
};

CJson AxisValues(const float* pValues, uint32_t nValues)
{
    CJson values = CJson::array();
    for (uint32_t i = 0; i < nValues; ++i)
        values.push_back(JsonFloat(pValues[i]));
    return values;
}
} // namespace

int32_t CCliTool::Format() const
{
    std::string strFormat = m_strFormat;
    std::error_code error;
    if (strFormat.empty() && !m_strOutput.empty() &&
        !std::filesystem::is_directory(m_strOutput, error))
    {
        const std::string strExtension = std::filesystem::path(m_strOutput).extension().string();
        if (strExtension == ".npy" || strExtension == ".npz")
            strFormat = strExtension.substr(1);
    }
    return strFormat == "npy" ? EMatrixFormat::Npy : strFormat == "npz" ? EMatrixFormat::Npz : EMatrixFormat::Csv;
}

EOutcome CCliTool::TakeGridFile()
{
    for (const char* szOption : {"--mz", "--scan", "--time", "--axis", "--auto"})
        if (m_pProcessCommand->count(szOption) > 0)
        {
            std::fprintf(stderr,
                         "orvanto-cli: --grid gives the axes; %s cannot be given with it\n"
                         "Run with --help for more information.\n",
                         szOption);
            return OUTCOME_USAGE;
        }
    CGridFile grid;
    const std::string strError = ReadGridFile(m_strGrid, grid);
    if (!strError.empty())
    {
        std::fprintf(stderr, "orvanto-cli: --grid %s: %s\nRun with --help for more information.\n",
                     m_strGrid.c_str(), strError.c_str());
        return OUTCOME_USAGE;
    }
    m_mz = grid.m_mz;
    m_strAxis = grid.m_bTime ? "time" : "scan";
    (grid.m_bTime ? m_time : m_scan) = grid.m_rows;
    return OUTCOME_DONE;
}

CJson CCliTool::FormatRecord(CBinningJob& job) const
{
    static const char* const NAMES[] = {"csv", "npy", "npz"};
    const int32_t nFormat = Format();
    CJson fields = {{"format", NAMES[nFormat]},
                    {"grid", m_strGrid.empty() ? CJson(nullptr) : CJson(m_strGrid)}};
    // The binary matrices hold no axes of their own (.npy) or keep them out of scipy's way
    // (.npz): their exact values are here too.
    if (nFormat != EMatrixFormat::Csv)
    {
        std::lock_guard guard(job.m_lock);
        fields["axes"] = {{"mz", AxisValues(job.m_pMzAxis.get(), job.m_nMzBins)},
                          {"rows", AxisValues(job.m_pRowAxis.get(), job.m_nRowBins)}};
    }
    return fields;
}

EOutcome CCliTool::RunGrid()
{
    const std::string strRefusal = CCliHost::RefuseOutput(m_strOutput, m_bForce);
    if (!strRefusal.empty())
    {
        ReportFailure(m_strOutput, strRefusal);
        return Finish();
    }
    const bool bTime = m_strAxis == "time";
    CUnion mz, rows;
    CJson inputs = CJson::array();
    for (size_t i = 0; i < m_inputs.size() && !Interrupted(); ++i)
    {
        CDimensions found;
        std::string strPath, strReason;
        const bool bOk = DimensionOne(i, found, strPath, strReason);
        m_pSink->Clear();
        if (bOk)
            strReason = mz.Take(found.m_fMzStart, found.m_fMzEnd, found.m_nPeaks, "m/z");
        if (bOk && strReason.empty())
            strReason = bTime ? rows.Take(found.m_fTimeStart, found.m_fTimeEnd, found.m_nTimeLines,
                                          "retention-time")
                              : rows.Take(found.m_fScanStart, found.m_fScanEnd, found.m_nScanLines,
                                          "scan-number");
        if (!strReason.empty())
            ReportFailure(bOk ? m_inputs[i] : strPath, strReason);
        else
            inputs.push_back(m_inputs[i]);
    }
    if (!m_failures.empty() || Interrupted())
        return Finish(); // a grid that leaves out a run of the study would not hold it
    if (!mz.m_bAny || !rows.m_bAny)
    {
        ReportFailure(m_strOutput,
                      std::string("no input holds ") +
                          (!mz.m_bAny ? "peaks to take the m/z range from; no grid written"
                           : bTime    ? "retention-time lines to take the row range from"
                                      : "scan lines to take the row range from") +
                          (mz.m_bAny ? "; no grid written" : ""));
        return Finish();
    }

    CGridFile grid;
    grid.m_mz = m_mz; // its bins, by count, width or ppm
    grid.m_mz.m_fStart = mz.m_fStart;
    grid.m_mz.m_fEnd = mz.m_fEnd;
    grid.m_bTime = bTime;
    grid.m_rows = {rows.m_fStart, rows.m_fEnd, (bTime ? m_time : m_scan).m_nBins};
    CJson json = GridJson(grid);
    json["surveyed"] = inputs;
    const std::string strReason = WriteRecord(json, m_strOutput);
    if (!strReason.empty())
        ReportFailure(m_strOutput, strReason);
    return Finish();
}
