// orvanto-cli grid: one grid for the runs of a study, and what process does with it and with
// the matrix formats.

#include "CliTool.h"

#include "EnumNames.h"
#include "Interrupts.h"
#include "ProgressSink.h"
#include "StatusLine.h"

#include <CLI/CLI.hpp>

#include <filesystem>

// A format given by name wins, then the output's extension, then CSV. For "run.npz" the dot is cut
// off and "npz" looked up; an extension that names no format falls back to CSV.
EMatrixFormat CCliTool::Format() const
{
    if (!m_strFormat.empty())
        return FromName<EMatrixFormat>(m_strFormat).value_or(EMatrixFormat::Csv);
    std::error_code error;
    // A folder's name says nothing about the format, even if it contains a dot. With the error
    // code, is_directory does not throw, and an output that does not exist yet counts as no
    // folder, so its extension is used.
    if (!m_strOutput.empty() && !std::filesystem::is_directory(m_strOutput, error))
    {
        const std::string strExtension = std::filesystem::path(m_strOutput).extension().string();
        if (!strExtension.empty())
            return FromName<EMatrixFormat>(strExtension.substr(1)).value_or(EMatrixFormat::Csv);
    }
    return EMatrixFormat::Csv;
}

// Returns a reference to the member itself: TakeGridFile stores the grid's rows through it and
// RunGrid reads them.
CAxisRange& CCliTool::RowRange(ERowAxis eRows)
{
    return eRows == ERowAxis::Time ? m_time : eRows == ERowAxis::Mobility ? m_mobility : m_scan;
}

// Replaces the axis settings with those of the grid file. All refusals come before the first
// assignment, so a usage error leaves the settings as they were.
EOutcome CCliTool::TakeGridFile()
{
    // count() tells whether the user typed the option, which the value alone could not show when
    // it equals a default.
    for (const char* szOption : {"--mz", "--scan", "--time", "--axis", "--auto"})
        if (m_pProcessCommand->count(szOption) > 0)
        {
            std::fprintf(stderr,
                         "orvanto-cli: --grid gives the axes; %s cannot be given with it\n"
                         "Run with --help for more information.\n",
                         szOption);
            return EOutcome::Usage;
        }
    CGridFile grid;
    const std::string strError = ReadGridFile(m_strGrid, grid);
    if (!strError.empty())
    {
        std::fprintf(stderr, "orvanto-cli: --grid %s: %s\nRun with --help for more information.\n",
                     m_strGrid.c_str(), strError.c_str());
        return EOutcome::Usage;
    }
    // A grid without ion mobility leaves --mobility to the command line: a cube on the grid.
    const bool bGridMobility = grid.m_eRows == ERowAxis::Mobility || grid.m_mobility.m_nBins != 0;
    if (bGridMobility && m_pProcessCommand->count("--mobility") > 0)
    {
        std::fprintf(stderr,
                     "orvanto-cli: --grid %s gives the ion mobility axis; --mobility cannot be "
                     "given with it\nRun with --help for more information.\n",
                     m_strGrid.c_str());
        return EOutcome::Usage;
    }
    m_mz = grid.m_mz;
    // Kept as a name, the form in which RunGrid also reads the axis back.
    m_strAxis = NameOf(grid.m_eRows);
    RowRange(grid.m_eRows) = grid.m_rows;
    // Bins here mean mobility is an axis besides the rows. When mobility is the row axis, RowRange
    // has already filled m_mobility, and m_bGridMobility is not set here.
    if (grid.m_mobility.m_nBins != 0)
    {
        m_mobility = grid.m_mobility;
        m_bGridMobility = true;
    }
    m_strGridMobilityUnit = grid.m_strMobilityUnit;
    return EOutcome::Done;
}

EOutcome CCliTool::RunGrid()
{
    // Checked before the survey, so that an existing output is refused without first reading all
    // the inputs.
    const std::string strRefusal = RefuseOutput(m_strOutput, m_bForce);
    if (!strRefusal.empty())
    {
        ReportFailure(m_strOutput, strRefusal);
        return Finish();
    }
    CGridRequest request;
    request.m_inputs = m_inputs;
    request.m_mz = m_mz;
    request.m_eRows = FromName<ERowAxis>(m_strAxis).value_or(ERowAxis::Scan);
    request.m_rows = RowRange(request.m_eRows);
    // Mobility becomes an additional axis only when asked for, and not when the rows already are
    // mobility.
    if (request.m_eRows != ERowAxis::Mobility && m_pGridCommand->count("--mobility") > 0)
        request.m_mobility = m_mobility;
    CConversionControl control = Control(0);
    // Replaces the progress callback from Control(0), because this one survey covers all the
    // inputs together.
    control.m_fnProgress = [this](const std::string& strStatus, float fDone, float fTotal)
    { m_pSink->Show("grid: " + FormatStatusLine(strStatus, fDone, fTotal)); };
    CConverter converter;
    const CGridResult result = converter.SurveyGrid(request, control);
    m_pSink->Clear();
    // A failure without a path belongs to no single input and is reported under the output's name.
    for (const CConversionFailure& failure : result.m_failures)
        ReportFailure(failure.m_strPath.empty() ? m_strOutput : failure.m_strPath,
                      failure.m_strReason);
    // One failed input or an interruption means no grid is written, since it would not cover the
    // whole study.
    if (!result.m_failures.empty() || Interrupted())
        return Finish();
    for (const std::string& strNote : result.m_notes)
        m_pSink->Report("orvanto-cli: warning: " + strNote);
    const std::string strReason = WriteJsonFile(result.Json(), m_strOutput);
    if (!strReason.empty())
        ReportFailure(m_strOutput, strReason);
    return Finish();
}
