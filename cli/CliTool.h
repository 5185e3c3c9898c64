#pragma once
// orvanto-cli: the conversion without a window, for scripts, batches and remote machines. A
// second front end over the same job record and passes as the dialog, so both always write
// the same matrix. Options are declared in one place with their defaults (the dialog's), and
// every way a command can end is turned into an exit code in one place.

#include "AxisRange.h"
#include "BinningParameters.h"
#include "GridFile.h"
#include "Records.h"

#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace CLI
{
class App;
class ParseError;
} // namespace CLI
class CBinningJob;
class CCliHost;
class CPictureModule;
class CProgressSink;

// How a command ended.
enum EOutcome
{
    OUTCOME_DONE,        // every input succeeded (or help or the version was asked for)
    OUTCOME_FAILED,      // at least one input failed; the others were still converted
    OUTCOME_USAGE,       // the arguments were wrong; nothing was run
    OUTCOME_INTERRUPTED, // Ctrl-C: the running pass was cancelled and the batch stopped
};

class CCliTool
{
public:
    CCliTool();
    ~CCliTool();

    int Main(int argc, char** argv);

    // The exit codes that scripts rely on: 0, 1, 2 and 130 (the shell's code for SIGINT).
    static int ExitCode(EOutcome nOutcome);

private:
    void DeclareOptions(CLI::App& app);
    static std::string UsageError(const CLI::App& app, const CLI::ParseError& error, int argc,
                                  char** argv);
    EOutcome CheckArguments();
    EOutcome RunDimension();
    EOutcome RunProcess();
    EOutcome RunRender();
    EOutcome RunGrid();  // CliGrid.cpp
    EOutcome RunStack(); // CliStack.cpp
    // One input through the dimension pass or the whole conversion; true on success, else
    // strReason tells why and strPath names the file that failed (the input or an output).
    bool DimensionOne(size_t nIndex, CDimensions& found, std::string& strPath,
                      std::string& strReason);
    // job is the worker's: its grid is kept for the worker's next input.
    bool ProcessOne(size_t nIndex, const std::string& strOutput, double dIsolation,
                    CBinningJob& job, std::string& strPath, std::string& strReason);
    void ProcessEachWindow(size_t nIndex, const std::string& strOutput, CBinningJob& job);
    bool RefuseWithoutLevels(const std::string& strInput, std::string& strReason) const;
    // The host services of the calling thread: a --jobs worker's own, else the tool's.
    CCliHost& Host() const;
    // Why a pass of job over strInput failed, and which file, in the command line's words.
    void FailureOf(CBinningJob& job, const std::string& strInput, std::string& strPath,
                   std::string& strReason);
    // A record, a grid file: complete or not at all.
    static std::string WriteRecord(const CJson& record, const std::string& strPath);
    static void WriteOut(const std::string& strText);

    // The picture beside a matrix (CliPicture.cpp): its path for --png, empty without it;
    // the picture of the averaged grid still held by a job that has just written the
    // matrix; the picture of a matrix file. Each returns an empty string or the reason.
    std::string PictureFor(const std::string& strMatrix) const;
    std::string WriteJobPicture(CBinningJob& job, const std::string& strInput,
                                const std::string& strPicture);
    std::string WriteFilePicture(const std::string& strMatrix, const std::string& strPicture);

    void InitJob(CBinningJob& job, const std::string& strInput);
    std::string OutputFor(const std::string& strInput) const;
    std::string RecordFor(const std::string& strMatrix) const; // empty with --no-record
    static std::string DefaultMatrixName(const std::string& strInput);
    std::string Label(size_t nIndex) const;
    void ReportFailure(const std::string& strInput, const std::string& strReason);
    EOutcome Finish();
    // The parameters of a conversion, as the options give them.
    CBinningParameters Parameters() const;
    // The matrix format (CliGrid.cpp): --format, else the output's extension, else CSV; the
    // grid file of --grid read into the ranges; what the record adds for the format and the
    // grid, taken while the job still holds its grid.
    int32_t Format() const;
    EOutcome TakeGridFile();
    CJson FormatRecord(CBinningJob& job) const;
    void PrintTable(const std::vector<std::pair<std::string, CDimensions>>& table);

    // The options, with their defaults.
    std::vector<std::string> m_inputs;
    bool m_bJson = false;
    std::string m_strOutput;
    std::string m_strAxis = "scan";
    bool m_bIntegrate = false; // only there so that it can exclude --per-peak
    bool m_bPerPeak = false;
    bool m_bAuto = false;
    bool m_bForce = false;
    bool m_bQuiet = false;
    std::string m_strPng;
    bool m_bLinear = false;
    std::string m_strOutside = "clamp";
    std::string m_strAggregate; // empty: as --integrate or --per-peak say
    unsigned m_nMsLevel = 1;
    bool m_bMsLevelGiven = false;
    double m_dIsolation = std::numeric_limits<double>::quiet_NaN(); // not a number: any
    bool m_bPerIsolation = false;
    bool m_bNoRecord = false;
    unsigned m_nThreads = 0; // 0: every usable core
    std::string m_strFormat; // empty: by the output's extension
    std::string m_strGrid;   // a grid file: its axes instead of the range options
    unsigned m_nJobs = 1;    // inputs converted at once

    CLI::App* m_pDimensionCommand = nullptr;
    CLI::App* m_pProcessCommand = nullptr;
    CLI::App* m_pRenderCommand = nullptr;
    CLI::App* m_pGridCommand = nullptr;
    CLI::App* m_pStackCommand = nullptr;
    // The ranges, read from their options; by default the dialog's.
    CAxisRange m_mz = MzRange(CBinningParameters());
    CAxisRange m_scan = ScanRange(CBinningParameters());
    CAxisRange m_time = TimeRange(CBinningParameters());

    std::unique_ptr<CProgressSink> m_pSink;
    std::unique_ptr<CCliHost> m_pHost;
    std::unique_ptr<CPictureModule> m_pPictures;                 // loaded when a picture is drawn
    std::vector<std::pair<std::string, std::string>> m_failures; // input, reason
    std::mutex m_failuresMutex;                                  // --jobs workers report
    std::mutex m_picturesMutex;                                  // one picture at a time
    static thread_local CCliHost* s_pWorkerHost;
};
