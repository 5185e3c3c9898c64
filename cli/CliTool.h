#pragma once
// orvanto-cli: the conversion without a window, for scripts, batches and remote machines. A
// second front end over the same job record and passes as the dialog, so both always write
// the same matrix. Options are declared in one place with their defaults (the dialog's), and
// every way a command can end is turned into an exit code in one place.

#include "AxisRange.h"

#include <memory>
#include <string>
#include <vector>

namespace CLI
{
class App;
}
class CBinningJob;
class CCliHost;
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
    // What one pass over one input found, as the dimension pass leaves it in the job.
    class CDimensions
    {
    public:
        std::string m_strInput;
        float m_fMzStart, m_fMzEnd, m_fScanStart, m_fScanEnd, m_fTimeStart, m_fTimeEnd;
        uint32_t m_nScanCount, m_nTimeCount;
    };

    void DeclareOptions(CLI::App& app);
    EOutcome CheckArguments();
    EOutcome RunDimension();
    EOutcome RunProcess();
    // One input through the dimension pass or the whole conversion; true on success, else
    // strReason tells why.
    bool DimensionOne(size_t nIndex, CDimensions& dimensions, std::string& strReason);
    bool ProcessOne(size_t nIndex, std::string& strReason);

    void InitJob(CBinningJob& job, const std::string& strInput);
    int RunPass(CBinningJob& job, int (CBinningJob::*pfnPass)(), const std::string& strLabel);
    void PollJob(CBinningJob& job, const std::string& strLabel);
    std::string OutputFor(const std::string& strInput) const;
    std::string Label(size_t nIndex) const;
    void ReportFailure(const std::string& strInput, const std::string& strReason);
    EOutcome Finish();
    void PrintTable(const std::vector<CDimensions>& table);

    // The options, with their defaults.
    std::vector<std::string> m_inputs;
    bool m_bJson = false;
    std::string m_strOutput;
    std::string m_strMz = "50:700:651";
    std::string m_strAxis = "scan";
    std::string m_strScan = "1:150:75";
    std::string m_strTime = "0.05:7.8:100";
    bool m_bIntegrate = false; // only there so that it can exclude --per-peak
    bool m_bPerPeak = false;
    bool m_bAuto = false;
    bool m_bForce = false;
    bool m_bQuiet = false;

    CLI::App* m_pDimensionCommand = nullptr;
    CLI::App* m_pProcessCommand = nullptr;
    CAxisRange m_mz, m_scan, m_time; // the ranges, read from their options

    std::unique_ptr<CProgressSink> m_pSink;
    std::unique_ptr<CCliHost> m_pHost;
    std::vector<std::string> m_outputs; // written by this batch, to catch two inputs on one
    std::vector<std::pair<std::string, std::string>> m_failures; // input, reason
};
