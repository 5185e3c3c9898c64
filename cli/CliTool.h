#pragma once
// orvanto-cli: the conversion without a window, for scripts, batches and remote machines. A
// thin front end over the engine's conversion door (Conversion.h), which runs the same passes
// as the dialog, so both always write the same matrix. Options are declared in one place with
// their defaults (the dialog's), and every way a command can end is turned into an exit code
// in one place.

#include "Conversion.h"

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
class CPictureModule;
class CStackInput;
class CProgressSink;

// How a command ended.
enum class EOutcome
{
    Done,        // every input succeeded (or help or the version was asked for)
    Failed,      // at least one input failed; the others were still converted
    Usage,       // the arguments were wrong; nothing was run
    Interrupted, // Ctrl-C: the running pass was cancelled and the batch stopped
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
    // The control of a conversion of input nIndex: Ctrl-C cancels, the sink shows progress.
    CConversionControl Control(size_t nIndex) const;
    // The request of input nIndex into strOutput, as the options give it.
    CConversionRequest Request(size_t nIndex, const std::string& strOutput) const;
    // Reports a failure of input nIndex (also as a JSON line with --json).
    void ReportFailure(size_t nIndex, const CConversionFailure& failure);
    void ProcessInput(size_t nIndex, CConverter& converter, unsigned nWorkers);
    static void WriteOut(const std::string& strText);

    // The picture beside a matrix (CliPicture.cpp): its path for --png, empty without it;
    // the picture of a grid just averaged; the picture of a matrix file. Each drawing returns
    // an empty string or the reason.
    std::string PictureFor(const std::string& strMatrix) const;
    std::string DrawGridPicture(const CGridView& grid, const CBinningParameters& parameters,
                                const std::string& strInput, const std::string& strPicture);
    std::string WriteFilePicture(const std::string& strMatrix, const std::string& strPicture);

    std::string OutputFor(const std::string& strInput) const;
    std::string RecordFor(const std::string& strMatrix) const; // empty with --no-record
    std::string Label(size_t nIndex) const;
    void ReportFailure(const std::string& strInput, const std::string& strReason);
    EOutcome Finish();
    // The parameters of a conversion, as the options give them.
    CBinningParameters Parameters() const;
    // The matrix format (CliGrid.cpp): --format, else the output's extension, else CSV; the
    // grid file of --grid read into the ranges.
    EMatrixFormat Format() const;
    EOutcome TakeGridFile();
    // The range option of a row axis: --scan, --time or --mobility.
    CAxisRange& RowRange(ERowAxis eRows);
    // Whether an output is an HDF5 study file (.h5 or .hdf5), and the study file of process
    // --study opened for appending (CliStack.cpp); null with a failure reported.
    static bool IsStudyFile(const std::string& strPath);
    std::shared_ptr<CStudyWriter> OpenStudy(const std::string& strPath, bool bReplace);
    // The checked inputs appended to the study file -o, in order; false with a failure
    // reported (the study keeps the runs before it).
    bool StackStudy(const std::vector<CStackInput>& inputs);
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
    uint32_t m_nRenderRun = 1; // render: the run of a study, from 1
    std::string m_strOutside = "clamp";
    std::string m_strAggregate; // empty: as --integrate or --per-peak say
    unsigned m_nMsLevel = 1;
    bool m_bMsLevelGiven = false;
    uint64_t m_nSpectrumCapMib = 0; // 0: sized from the memory available
    double m_dIsolation = std::numeric_limits<double>::quiet_NaN(); // not a number: any
    bool m_bPerIsolation = false;
    std::string m_strPolarity; // empty: every polarity
    bool m_bNoRecord = false;
    bool m_bAllowEmpty = false;
    unsigned m_nThreads = 0;      // 0: every usable core
    std::string m_strFormat;      // empty: by the output's extension
    std::string m_strGrid;        // a grid file: its axes instead of the range options
    unsigned m_nJobs = 1;         // inputs converted at once
    std::string m_strStudy;       // process: the study file each run is appended to
    bool m_bSparse = false;       // a new study file's runs as sparse rows
    std::string m_strCompression; // empty: as the layout measured best

    CLI::App* m_pDimensionCommand = nullptr;
    CLI::App* m_pProcessCommand = nullptr;
    CLI::App* m_pRenderCommand = nullptr;
    CLI::App* m_pGridCommand = nullptr;
    CLI::App* m_pStackCommand = nullptr;
    // The ranges, read from their options; by default the dialog's.
    CAxisRange m_mz = MzRange(CBinningParameters());
    CAxisRange m_scan = ScanRange(CBinningParameters());
    CAxisRange m_time = TimeRange(CBinningParameters());
    CAxisRange m_mobility = {0.0f, 0.0f, 200}; // ion mobility, when it is binned
    bool m_bGridMobility = false;              // a third axis of mobility from --grid
    std::string m_strGridMobilityUnit;         // the unit --grid states for mobility
    // The spectra binned: retention times (minutes) and scan numbers, NaN for no limit.
    float m_fRtWindow[2] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::quiet_NaN()};
    float m_fScanWindow[2] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::quiet_NaN()};

    std::shared_ptr<CStudyWriter> m_pStudyWriter; // process --study
    std::unique_ptr<CProgressSink> m_pSink;
    std::unique_ptr<CPictureModule> m_pPictures;                 // loaded when a picture is drawn
    std::vector<std::pair<std::string, std::string>> m_failures; // input, reason
    std::mutex m_failuresMutex;                                  // --jobs workers report
    std::mutex m_picturesMutex;                                  // one picture at a time
};
