#include "CliTool.h"

#include "BinningJob.h"
#include "CliHost.h"
#include "PassRunner.h"
#include "PictureModule.h"
#include "ProgressSink.h"
#include "matrix/OutputName.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace
{
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_INTERRUPTED = 130;

void WriteOut(const std::string& strText)
{
    std::fwrite(strText.data(), 1, strText.size(), stdout);
    std::fflush(stdout); // a script reading a pipe gets each input's line when it is done
}

std::string JsonFloat(float fValue)
{
    const std::string strNumber = ShortestFloat(fValue);
    return std::isfinite(fValue) ? strNumber : "\"" + strNumber + "\"";
}

std::string FileName(const std::string& strPath)
{
    const std::string strName = std::filesystem::path(strPath).filename().string();
    return strName.empty() ? strPath : strName;
}

std::string ComparablePath(const std::string& strPath)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(strPath, error);
    return error ? strPath : absolute.lexically_normal().string();
}
} // namespace

CCliTool::CCliTool() = default;
CCliTool::~CCliTool() = default;

int CCliTool::ExitCode(EOutcome nOutcome)
{
    switch (nOutcome)
    {
        case OUTCOME_DONE:
            return EXIT_DONE;
        case OUTCOME_FAILED:
            return EXIT_FAILED;
        case OUTCOME_USAGE:
            return EXIT_USAGE;
        case OUTCOME_INTERRUPTED:
            return EXIT_INTERRUPTED;
    }
    return EXIT_FAILED;
}

void CCliTool::DeclareOptions(CLI::App& app)
{
    app.set_version_flag("--version", std::string("orvanto-cli ") + ORVANTO_VERSION);
    app.require_subcommand(1);
    app.footer("Exit status: 0 every input succeeded, 1 an input failed (the others are still\n"
               "converted), 2 usage error, 130 interrupted by Ctrl-C.");

    // Each range is read once, into its value, as its option is parsed.
    auto addRange = [](CLI::App* pCommand, const std::string& strName, CAxisRange& range,
                       const std::string& strHelp)
    {
        pCommand
            ->add_option_function<std::string>(
                strName,
                [&range, strName](const std::string& strText)
                {
                    const std::string strError = ParseAxisRange(strText, range);
                    if (!strError.empty())
                        throw CLI::ValidationError(strName, strError);
                },
                strHelp)
            ->type_name("START:END:BINS")
            ->default_str(FormatAxisRange(range));
    };

    m_pDimensionCommand = app.add_subcommand(
        "dimension", "Survey inputs: their m/z, scan-number and retention-time ranges and the "
                     "number of scan and retention-time lines.");
    m_pDimensionCommand->add_flag("--json", m_bJson,
                                  "one JSON object per input on its own line instead of a table");
    m_pDimensionCommand->add_flag("-q,--quiet", m_bQuiet, "no progress display");
    m_pDimensionCommand
        ->add_option("INPUT", m_inputs,
                     "LC-MS runs: mzML or mzXML (also gzip-compressed) or text exports")
        ->type_name("")
        ->required();

    m_pProcessCommand = app.add_subcommand(
        "process", "Convert inputs into intensity matrices (CSV), one per input.");
    m_pProcessCommand
        ->add_option("-o,--output", m_strOutput,
                     "output file (with one INPUT) or an existing folder; by default "
                     "the input's path cut at the name's first '.', plus .csv")
        ->type_name("PATH");
    addRange(m_pProcessCommand, "--mz", m_mz, "m/z range and bins");
    m_pProcessCommand->add_option("--axis", m_strAxis, "rows by scan number or retention time")
        ->type_name("scan|time")
        ->capture_default_str()
        ->check(CLI::IsMember({"scan", "time"}).description(""));
    addRange(m_pProcessCommand, "--scan", m_scan, "scan-number range and bins");
    addRange(m_pProcessCommand, "--time", m_time, "retention-time range and bins");
    CLI::Option* pIntegrate = m_pProcessCommand->add_flag(
        "--integrate", m_bIntegrate, "average each cell over the scans of its row (default)");
    CLI::Option* pPerPeak =
        m_pProcessCommand->add_flag("--per-peak", m_bPerPeak, "average each cell over its peaks");
    pIntegrate->excludes(pPerPeak);
    m_pProcessCommand->add_flag("--auto", m_bAuto,
                                "take every range's start and end from a dimension pass over "
                                "the input first; bins as given");
    m_pProcessCommand->add_flag("--force", m_bForce, "replace an existing output file or picture");
    m_pProcessCommand->add_flag("-q,--quiet", m_bQuiet, "no progress display");
    CLI::Option* pPng =
        m_pProcessCommand
            ->add_option("--png", m_strPng,
                         "also draw each matrix as a heat-map picture (PNG): a file (with one "
                         "INPUT) or an existing folder, where it is named like its matrix")
            ->type_name("PATH");
    m_pProcessCommand->add_flag("--linear", m_bLinear, "linear colour scale (default: log)")
        ->needs(pPng);
    m_pProcessCommand
        ->add_option("INPUT", m_inputs,
                     "LC-MS runs: mzML or mzXML (also gzip-compressed) or text exports")
        ->type_name("")
        ->required();

    m_pRenderCommand = app.add_subcommand(
        "render", "Draw a matrix file that orvanto wrote as a heat-map picture (PNG).");
    m_pRenderCommand->add_option("-o,--output", m_strOutput, "the picture")
        ->type_name("PICTURE.png")
        ->required();
    m_pRenderCommand->add_flag("--linear", m_bLinear, "linear colour scale (default: log)");
    m_pRenderCommand->add_flag("--force", m_bForce, "replace an existing picture");
    m_pRenderCommand->add_option("MATRIX", m_inputs, "a matrix (CSV) written by orvanto")
        ->type_name("")
        ->expected(1)
        ->required();
}

int CCliTool::Main(int argc, char** argv)
{
    CLI::App app("Orvanto: bins the peaks of LC-MS runs (mzML, mzXML or text exports) into m/z "
                 "by scan-number or retention-time matrices.",
                 "orvanto-cli");
    DeclareOptions(app);
    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& error)
    {
        // CLI11 prints the help, the version or the error itself; help and version are
        // reported as success.
        return ExitCode(app.exit(error) == 0 ? OUTCOME_DONE : OUTCOME_USAGE);
    }
    const EOutcome nChecked = CheckArguments();
    if (nChecked != OUTCOME_DONE)
        return ExitCode(nChecked);

    CatchInterrupts();
    m_pSink = CProgressSink::Choose(m_bQuiet);
    m_pHost = std::make_unique<CCliHost>(*m_pSink);
    m_pPictures = std::make_unique<CPictureModule>();
    if (m_pRenderCommand->parsed())
        return ExitCode(RunRender());
    return ExitCode(m_pDimensionCommand->parsed() ? RunDimension() : RunProcess());
}

EOutcome CCliTool::CheckArguments()
{
    std::error_code error;
    if (m_pProcessCommand->parsed() && !m_strOutput.empty() && m_inputs.size() > 1 &&
        !std::filesystem::is_directory(m_strOutput, error))
    {
        std::fprintf(stderr,
                     "orvanto-cli: --output %s is not a folder, and a file holds the matrix of "
                     "one input only\nRun with --help for more information.\n",
                     m_strOutput.c_str());
        return OUTCOME_USAGE;
    }
    if (!m_strPng.empty() && m_inputs.size() > 1 && !std::filesystem::is_directory(m_strPng, error))
    {
        std::fprintf(stderr,
                     "orvanto-cli: --png %s is not a folder, and a file holds the picture of "
                     "one input only\nRun with --help for more information.\n",
                     m_strPng.c_str());
        return OUTCOME_USAGE;
    }
    return OUTCOME_DONE;
}

EOutcome CCliTool::RunDimension()
{
    std::vector<std::pair<std::string, CDimensions>> table;
    for (size_t i = 0; i < m_inputs.size() && !Interrupted(); ++i)
    {
        CDimensions found;
        std::string strReason;
        const bool bOk = DimensionOne(i, found, strReason);
        m_pSink->Clear();
        if (!bOk)
            ReportFailure(m_inputs[i], strReason);
        else if (!m_bJson)
            table.emplace_back(m_inputs[i], found);
        else
            WriteOut("{\"mz_start\":" + JsonFloat(found.m_fMzStart) +
                     ",\"mz_end\":" + JsonFloat(found.m_fMzEnd) +
                     ",\"scan_start\":" + JsonFloat(found.m_fScanStart) +
                     ",\"scan_end\":" + JsonFloat(found.m_fScanEnd) +
                     ",\"scan_count\":" + std::to_string(found.m_nScanLines) +
                     ",\"time_start\":" + JsonFloat(found.m_fTimeStart) +
                     ",\"time_end\":" + JsonFloat(found.m_fTimeEnd) +
                     ",\"time_count\":" + std::to_string(found.m_nTimeLines) + "}\n");
    }
    if (!table.empty())
        PrintTable(table);
    return Finish();
}

EOutcome CCliTool::RunProcess()
{
    if (!m_strPng.empty())
    {
        // Load the drawing on the main thread, before any pass: a module that cannot load
        // stops the batch before anything is converted.
        const std::string strError = m_pPictures->Load();
        if (!strError.empty())
        {
            ReportFailure(m_inputs.front(), strError);
            return Finish();
        }
    }
    for (size_t i = 0; i < m_inputs.size() && !Interrupted(); ++i)
    {
        std::string strReason;
        const bool bOk = ProcessOne(i, strReason);
        m_pSink->Clear();
        if (!bOk)
            ReportFailure(m_inputs[i], strReason);
    }
    return Finish();
}

bool CCliTool::DimensionOne(size_t nIndex, CDimensions& found, std::string& strReason)
{
    CBinningJob job;
    InitJob(job, m_inputs[nIndex]);
    m_pHost->Prepare(m_inputs[nIndex], {}, false);
    if (RunPass(job, &CBinningJob::DimensionInput, *m_pSink, Label(nIndex)) != 1)
    {
        std::lock_guard guard(job.m_lock);
        strReason = job.m_strStatus;
        return false;
    }
    found = job.Dimensions();
    return true;
}

bool CCliTool::ProcessOne(size_t nIndex, std::string& strReason)
{
    const std::string& strInput = m_inputs[nIndex];
    const std::string strOutput = OutputFor(strInput);
    const std::string strPicture = PictureFor(strOutput);
    // Refused before the input is read: a batch run again over a folder would otherwise
    // read every input only to be refused at the end.
    strReason = CCliHost::RefuseOutput(strOutput, m_bForce);
    if (strReason.empty() && !strPicture.empty())
        strReason = ComparablePath(strPicture) == ComparablePath(strOutput)
                        ? "the picture " + strPicture + " would replace the matrix"
                        : CCliHost::RefuseOutput(strPicture, m_bForce);
    if (!strReason.empty())
        return false;
    // Two inputs whose names differ only after the first '.' share a default output; with
    // --force the second would silently replace the first one's matrix.
    const std::string strComparable = ComparablePath(strOutput);
    if (std::find(m_outputs.begin(), m_outputs.end(), strComparable) != m_outputs.end())
    {
        strReason = "output " + strOutput + " was already written for another input";
        return false;
    }

    CBinningJob job;
    InitJob(job, strInput);
    m_pHost->Prepare(strInput, strOutput, m_bForce);
    CBinningParameters parameters = Parameters();
    if (m_bAuto)
    {
        if (RunPass(job, &CBinningJob::DimensionInput, *m_pSink, Label(nIndex)) != 1)
        {
            std::lock_guard guard(job.m_lock);
            strReason = job.m_strStatus;
            return false;
        }
        parameters.TakeRanges(job.Dimensions());
    }
    job.SetParameters(parameters);
    const int nResult = RunPass(job, &CBinningJob::ProcessInput, *m_pSink, Label(nIndex));
    if (nResult != 1)
    {
        job.ReleaseGrid();
        std::lock_guard guard(job.m_lock);
        strReason = m_pHost->Refusal().empty() ? job.m_strStatus : m_pHost->Refusal();
        return false;
    }
    m_outputs.push_back(strComparable);
    // The averaged grid is still in the job: the picture shows the numbers just written. The
    // picture's path is asked about again, as the matrix's was: a file may have appeared
    // there while the input was read.
    if (!strPicture.empty())
        strReason = CCliHost::RefuseOutput(strPicture, m_bForce);
    if (!strPicture.empty() && strReason.empty())
        strReason = WriteJobPicture(job, strInput, strPicture);
    job.ReleaseGrid();
    return strReason.empty();
}

void CCliTool::InitJob(CBinningJob& job, const std::string& strInput)
{
    std::lock_guard guard(job.m_lock);
    job.m_pDialog = m_pHost.get();
    job.m_strStatus = "Waiting...";
    job.m_fProgressTotal = -1.0f;
    job.m_fProgressDone = 1.0f;
    job.m_nState = JOB_IDLE;
    job.m_strLastPath = strInput;
}

std::string CCliTool::OutputFor(const std::string& strInput) const
{
    const std::string strDefault = DefaultOutputName(strInput);
    if (m_strOutput.empty())
        return strDefault;
    std::error_code error;
    if (!std::filesystem::is_directory(m_strOutput, error))
        return m_strOutput;
    return (std::filesystem::path(m_strOutput) / std::filesystem::path(strDefault).filename())
        .string();
}

std::string CCliTool::Label(size_t nIndex) const
{
    return "[" + std::to_string(nIndex + 1) + "/" + std::to_string(m_inputs.size()) + "] " +
           FileName(m_inputs[nIndex]) + ": ";
}

void CCliTool::ReportFailure(const std::string& strInput, const std::string& strReason)
{
    m_pSink->Report("orvanto-cli: " + strInput + ": " + strReason);
    if (!Interrupted())
        m_failures.emplace_back(strInput, strReason);
}

EOutcome CCliTool::Finish()
{
    if (Interrupted())
        return OUTCOME_INTERRUPTED;
    if (m_failures.empty())
        return OUTCOME_DONE;
    if (m_inputs.size() > 1)
    {
        // Listed again at the end: in a long batch the first reports have scrolled away.
        m_pSink->Report("orvanto-cli: " + std::to_string(m_failures.size()) + " of " +
                        std::to_string(m_inputs.size()) + " inputs failed:");
        for (const auto& [strInput, strReason] : m_failures)
            m_pSink->Report("  " + strInput + ": " + strReason);
    }
    return OUTCOME_FAILED;
}

CBinningParameters CCliTool::Parameters() const
{
    CBinningParameters parameters;
    parameters.m_fMzStart = m_mz.m_fStart;
    parameters.m_fMzEnd = m_mz.m_fEnd;
    parameters.m_nMzBins = m_mz.m_nBins;
    parameters.m_nAxis = m_strAxis == "scan" ? 0 : 1;
    parameters.m_fScanStart = m_scan.m_fStart;
    parameters.m_fScanEnd = m_scan.m_fEnd;
    parameters.m_nScanCount = m_scan.m_nBins;
    parameters.m_fTimeStart = m_time.m_fStart;
    parameters.m_fTimeEnd = m_time.m_fEnd;
    parameters.m_nTimeCount = m_time.m_nBins;
    parameters.m_bIntegrate = m_bPerPeak ? 0 : 1;
    return parameters;
}

void CCliTool::PrintTable(const std::vector<std::pair<std::string, CDimensions>>& table)
{
    std::vector<std::vector<std::string>> cells = {{"input", "m/z start", "m/z end", "scan start",
                                                    "scan end", "scans", "time start", "time end",
                                                    "times"}};
    for (const auto& [strInput, row] : table)
        cells.push_back({strInput, ShortestFixedFloat(row.m_fMzStart),
                         ShortestFixedFloat(row.m_fMzEnd), ShortestFixedFloat(row.m_fScanStart),
                         ShortestFixedFloat(row.m_fScanEnd), std::to_string(row.m_nScanLines),
                         ShortestFixedFloat(row.m_fTimeStart), ShortestFixedFloat(row.m_fTimeEnd),
                         std::to_string(row.m_nTimeLines)});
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
