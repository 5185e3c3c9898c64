/*
 * Turns a command line into one subcommand's run, and that run's outcome into the exit status.
 * DeclareOptions binds the options to members, and Main parses into them, lets CheckArguments
 * judge what a single option's check cannot, then prepares interrupts, cores, progress sink and
 * pictures before it hands over to a Run method. That order matters: errors found before the sink
 * exists are printed straight to standard error. During a run, failures gather in m_failures,
 * shared by the worker threads, and Finish makes one EOutcome of them, which ExitCode maps to a
 * number. Parameters translates the parsed members into the engine's binning parameters.
 */
#include "CliTool.h"

#include "EnumNames.h"
#include "Interrupts.h"
#include "PictureModule.h"
#include "ProgressSink.h"
#include "UsableCores.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace
{
// Scripts depend on these values, and the footer in DeclareOptions and the examples of signal
// codes there state them in words, so a change here needs the same change in that text.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
// The shell's code for a program ended by a signal: 128 plus its number (130 for SIGINT).
constexpr int EXIT_SIGNAL_BASE = 128;

// A path that ends in a separator has an empty last component: for "runs/" filename() is empty,
// and the whole path is returned so that a label never lacks a name.
std::string FileName(const std::string& strPath)
{
    const std::string strName = std::filesystem::path(strPath).filename().string();
    return strName.empty() ? strPath : strName;
}

// The values of each option with a fixed set: its check, its help's "a|b" and, through the
// help, the completion (whose test compares them) all come from these.
// The names of an enumeration, from the engine's table of them.
template <class E>
std::vector<std::string> NamesOf()
{
    // The names keep the table's order, which is thus the order in which help texts and error
    // messages list them.
    std::vector<std::string> names;
    for (const CNamed<E>& named : CNameTable<E>::NAMES)
        names.emplace_back(named.m_szName);
    return names;
}

const std::vector<std::string> AXES = NamesOf<ERowAxis>();
const std::vector<std::string> AGGREGATES = NamesOf<EAggregation>();
const std::vector<std::string> OUTSIDE_RULES = NamesOf<EOutside>();
const std::vector<std::string> FORMATS = NamesOf<EMatrixFormat>();
const std::vector<std::string> POLARITIES = NamesOf<EPolarity>();
const std::vector<std::string> STUDY_FILTERS = NamesOf<EStudyFilter>();

// The separator goes before a value only once the text holds something, so "a" and "b" with "|"
// give "a|b", one value gives itself, and an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& values, const std::string& strBetween)
{
    std::string strText;
    for (const std::string& strValue : values)
        strText += (strText.empty() ? "" : strBetween) + strValue;
    return strText;
}

// The checks of option values, in words that say what is allowed.
CLI::Validator OneOf(const std::vector<std::string>& values)
{
    // CLI11 takes an empty return as accepted and any other text as the error to show. The list is
    // captured by value because the validator is kept in the option and runs at parse time, after
    // this function has returned. The match is exact, so case counts.
    return CLI::Validator(
        [values](std::string& strValue) -> std::string
        {
            if (std::find(values.begin(), values.end(), strValue) != values.end())
                return {};
            return "'" + strValue + "' is none of " + Joined(values, ", ");
        },
        "");
}

// Builds a check for a decimal whole number with both ends included. It only judges the text;
// CLI11 converts it into the bound member afterwards, so the limits given by a caller must also
// fit that member's type.
CLI::Validator WholeNumber(unsigned long long nMin, unsigned long long nMax)
{
    return CLI::Validator(
        [nMin, nMax](std::string& strValue) -> std::string
        {
            // Digits are demanded before strtoull sees the text, because strtoull itself accepts
            // leading blanks and signs and would turn "-1" into a huge value. Twenty characters
            // are as many as 2^64 - 1 has; leading zeros count towards them.
            const bool bDigits = !strValue.empty() && strValue.size() <= 20 &&
                                 strValue.find_first_not_of("0123456789") == std::string::npos;
            // strtoull sets errno on overflow but does not clear it on success, so an older error
            // would otherwise make a good number look unreadable. A twenty-digit number above 2^64
            // - 1 passes the digit test and is caught here through errno.
            errno = 0;
            const unsigned long long nValue =
                bDigits ? std::strtoull(strValue.c_str(), nullptr, 10) : 0;
            const bool bRead = bDigits && errno == 0;
            if (bRead && nValue >= nMin && nValue <= nMax)
                return {};
            // A number that was read but is too small gets the shorter message: with a minimum of
            // 1, "0" gives "must be at least 1, not 0". Signs, letters, empty text and numbers
            // above the maximum get the message with the full range.
            if (bRead && nValue < nMin)
                return "must be at least " + std::to_string(nMin) + ", not " + strValue;
            return "must be a whole number from " + std::to_string(nMin) + " to " +
                   std::to_string(nMax) + ", not '" + strValue + "'";
        },
        "");
}

// Both ends are included. strRange is only the wording of the range for the error message and is
// not compared with dMin and dMax, so a caller that changes the limits must change the words too.
CLI::Validator NumberFromTo(double dMin, double dMax, const std::string& strRange)
{
    return CLI::Validator(
        [dMin, dMax, strRange](std::string& strValue) -> std::string
        {
            char* pEnd = nullptr;
            const double dValue = std::strtod(strValue.c_str(), &pEnd);
            // The whole text must be used up, so "445x" is refused. The empty text needs its own
            // test, because strtod then leaves pEnd at the terminator just as after a full read. A
            // NaN fails both comparisons and is refused as well.
            if (!strValue.empty() && *pEnd == '\0' && dValue >= dMin && dValue <= dMax)
                return {};
            return "must be a number from " + strRange + ", not '" + strValue + "'";
        },
        "");
}

} // namespace

// Constructor and destructor are defaulted here, where PictureModule.h and ProgressSink.h are
// included: deleting what a smart pointer such as m_pPictures owns needs the complete type.
CCliTool::CCliTool() = default;
CCliTool::~CCliTool() = default;

int CCliTool::ExitCode(EOutcome nOutcome)
{
    switch (nOutcome)
    {
        case EOutcome::Done:
            return EXIT_DONE;
        case EOutcome::Failed:
            return EXIT_FAILED;
        case EOutcome::Usage:
            return EXIT_USAGE;
        case EOutcome::Interrupted:
            // The signal caught gives the code: SIGTERM, 15, gives 143 and SIGHUP, 1, gives 129.
            // When no signal number is recorded, SIGINT stands in, which gives 130.
            return EXIT_SIGNAL_BASE + (InterruptSignal() ? InterruptSignal() : SIGINT);
    }
    // Reached only with a value outside the cases above; it counts as a failure rather than as
    // success.
    return EXIT_FAILED;
}

// Declares every subcommand and binds its options to members of this object, which must therefore
// outlive the parse. Several help texts show defaults read from those members as they are now, so
// this has to run before anything is parsed into them.
void CCliTool::DeclareOptions(CLI::App& app)
{
    app.set_version_flag("--version", std::string("orvanto-cli ") + ORVANTO_VERSION);
    // Exactly one subcommand may be given. That is what lets several commands bind the same
    // members, such as m_inputs, m_strOutput, m_bForce and m_mz: only the one command on the line
    // writes to them.
    app.require_subcommand(1);
    app.footer("Exit status: 0 every input succeeded, 1 an input failed (the others are still\n"
               "converted), 2 usage error, 130 interrupted by Ctrl-C (SIGINT), 143 by SIGTERM,\n"
               "129 by SIGHUP.");

    // Each range is read once, into its value, as its option is parsed.
    auto addRange = [](CLI::App* pCommand, const std::string& strName, CAxisRange& range,
                       const std::string& strHelp)
    {
        // The callback runs during the parse, after this lambda has returned. It therefore holds
        // strName as a copy, while range refers to the member that the caller passed in.
        pCommand
            ->add_option_function<std::string>(
                strName,
                [&range, strName](const std::string& strText)
                {
                    // --mz has a parser of its own because its BINS may also be a width in Da or a
                    // step in ppm; the other axes take a plain count.
                    const std::string strError = strName == "--mz" ? ParseMzRange(strText, range)
                                                                   : ParseAxisRange(strText, range);
                    // ValidationError is a CLI11 ParseError, so the catch in Main receives it and
                    // ends the program with the usage status before any input is opened.
                    if (!strError.empty())
                        throw CLI::ValidationError(strName, strError);
                },
                strHelp)
            ->type_name("START:END:BINS")
            ->default_str(FormatAxisRange(range));
    };

    auto addThreads = [this](CLI::App* pCommand)
    {
        pCommand->add_option("--threads", m_nThreads, "use at most N cores (default: all)")
            ->type_name("N")
            ->check(WholeNumber(1, std::numeric_limits<unsigned>::max()));
    };

    // How a study file keeps its cells (STUDY.h5 only).
    auto addStudyOptions = [this](CLI::App* pCommand)
    {
        pCommand->add_flag("--sparse", m_bSparse,
                           "keep the study file's runs as compressed sparse rows (for .npz "
                           "matrices, mostly zero) instead of dense arrays");
        pCommand
            ->add_option("--compression", m_strCompression,
                         "the study file's filter: shuffled bytes then gzip level 1, gzip level "
                         "1, or none (default: gzip for dense runs, shuffle-gzip for sparse "
                         "ones, the smaller of each in bench/README.md)")
            ->type_name(Joined(STUDY_FILTERS, "|"))
            ->check(OneOf(STUDY_FILTERS));
    };

    m_pDimensionCommand = app.add_subcommand(
        "dimension", "Survey inputs: their m/z, scan-number and retention-time ranges and the "
                     "number of scan and retention-time lines.");
    m_pDimensionCommand->add_flag("--json", m_bJson,
                                  "one JSON object per input on its own line instead of a table");
    m_pDimensionCommand->add_flag("-q,--quiet", m_bQuiet, "no progress display");
    addThreads(m_pDimensionCommand);
    m_pDimensionCommand
        ->add_option("INPUT", m_inputs,
                     "LC-MS runs: mzML or mzXML (also gzip-compressed) or text exports")
        ->type_name("")
        ->required();

    m_pProcessCommand = app.add_subcommand(
        "process", "Convert inputs into intensity matrices (CSV), one per input.");
    // A subcommand inherits the footer of the app when it is created, and setting one replaces it.
    // The app's text is put in front again so that the exit statuses stay in this command's help.
    m_pProcessCommand->footer(
        app.get_footer() +
        "\n\nExamples:\n"
        "  orvanto-cli process run.mzML.gz\n"
        "      the run binned with the default ranges into run.csv, how it was made in run.json\n"
        "  orvanto-cli process --axis time --auto -o matrices runs/*.mzML\n"
        "      rows by retention time, every range's ends from the run itself, into matrices/\n"
        "  orvanto-cli process --grid grid.json --format npy -o matrices runs/*\n"
        "      a study's runs on one grid (made by orvanto-cli grid), as NumPy arrays");
    m_pProcessCommand
        ->add_option("-o,--output", m_strOutput,
                     "output file (with one INPUT), an existing folder, or - for standard "
                     "output (no record file; --json prints the record on standard error); by "
                     "default the input's path without its extension (without .gz too), plus "
                     ".csv")
        ->type_name("PATH");
    // Process takes a range not given from the run, with the default bins.
    const auto surveyedByDefault = [this](const char* szName, const CAxisRange& range)
    {
        // Replaces the default text that addRange wrote, since START and END come from a survey
        // when the option is absent and only the bins hold. The option must already be declared:
        // get_option throws for a name it does not know.
        m_pProcessCommand->get_option(szName)->default_str("the run's range, " +
                                                           std::to_string(range.m_nBins) + " bins");
    };
    addRange(m_pProcessCommand, "--mz", m_mz,
             "m/z range and bins: BINS values from START to END; or BINS as WIDTHda, bins "
             "WIDTH Da apart, or PPMppm, each value (1 + PPM/10^6) times the one before");
    surveyedByDefault("--mz", m_mz);
    m_pProcessCommand
        ->add_option("--axis", m_strAxis,
                     "rows by scan number, retention time, or ion mobility (mzML runs: an m/z by "
                     "mobility map of the spectra within --rt-window and --scan-window)")
        ->type_name(Joined(AXES, "|"))
        ->capture_default_str()
        ->check(OneOf(AXES));
    addRange(m_pProcessCommand, "--scan", m_scan, "scan-number range and bins");
    addRange(m_pProcessCommand, "--time", m_time, "retention-time range and bins");
    addRange(m_pProcessCommand, "--mobility", m_mobility,
             "ion mobility range and bins (mzML runs), in the run's unit: the rows with --axis "
             "mobility; with --axis scan or time, a third axis (a cube of m/z, rows and "
             "mobility, written as .npy)");
    surveyedByDefault("--scan", m_scan);
    surveyedByDefault("--time", m_time);
    // This option has a text of its own because leaving it out means something else for each axis:
    // a survey with mobility rows, and no mobility axis at all with scan or time rows.
    m_pProcessCommand->get_option("--mobility")
        ->default_str("with --axis mobility, the run's range, " +
                      std::to_string(m_mobility.m_nBins) + " bins; otherwise none");
    auto addWindow = [this](const std::string& strName, float* pfEnds, const std::string& strHelp)
    {
        // pfEnds points to a member array of two, the start at 0 and the end at 1. The pointer is
        // copied into the callback and used at parse time, so it must not point to a local array.
        m_pProcessCommand
            ->add_option_function<std::string>(
                strName,
                [pfEnds, strName](const std::string& strText)
                {
                    const std::string strError = ParseWindow(strText, pfEnds[0], pfEnds[1]);
                    if (!strError.empty())
                        throw CLI::ValidationError(strName, strError);
                },
                strHelp)
            ->type_name("START:END");
    };
    addWindow("--rt-window", m_fRtWindow,
              "only the spectra whose retention time lies from START to END minutes (ends "
              "included; an end left out: no limit)");
    addWindow("--scan-window", m_fScanWindow,
              "only the spectra whose scan number lies from START to END (ends included; an "
              "end left out: no limit)");
    CLI::Option* pIntegrate = m_pProcessCommand->add_flag(
        "--integrate", m_bIntegrate, "average each cell over the scans of its row (default)");
    CLI::Option* pPerPeak =
        m_pProcessCommand->add_flag("--per-peak", m_bPerPeak, "average each cell over its peaks");
    // The two flags exclude each other, and --agg below excludes both, so Parameters receives at
    // most one of the three and needs no rule for which of them wins.
    pIntegrate->excludes(pPerPeak);
    m_pProcessCommand
        ->add_option("--agg", m_strAggregate,
                     "what a cell holds: the mean over its row's scans (= --integrate), the mean "
                     "of its peaks (= --per-peak), their sum, the largest, or how many")
        ->type_name(Joined(AGGREGATES, "|"))
        ->check(OneOf(AGGREGATES))
        ->excludes(pIntegrate)
        ->excludes(pPerPeak);
    m_pProcessCommand->add_flag("--auto", m_bAuto,
                                "take every range's start and end from a dimension pass over "
                                "the input first, bins as given; what process does anyway for "
                                "each range not given (a range given is used as given)");
    // The upper limit keeps the value well within int32_t, to which Parameters casts it.
    m_pProcessCommand
        ->add_option("--ms-level", m_nMsLevel,
                     "bin the spectra of this MS level (mzML and mzXML runs; default 1)")
        ->type_name("N")
        ->check(WholeNumber(1, 999));
    // The limit of 2^30 MiB is 2^50 bytes, so that the shift by 20 bits in Parameters stays within
    // a 64-bit count.
    m_pProcessCommand
        ->add_option("--spectrum-cap", m_nSpectrumCapMib,
                     "the most one spectrum's arrays may decode to, in MiB (mzML and mzXML runs; "
                     "default a quarter of the memory available, at least 256)")
        ->type_name("MIB")
        ->check(WholeNumber(1, 1ull << 30));
    CLI::Option* pIsolation =
        m_pProcessCommand
            ->add_option("--isolation", m_dIsolation,
                         "only the spectra whose isolation window target is CENTER (within "
                         "0.01; mzML runs, with --ms-level 2 for DIA)")
            ->type_name("CENTER")
            ->check(NumberFromTo(0.0, 1e9, "0 to 1e9"));
    // --isolation picks one window and this flag splits the run into all of them, so the two are
    // refused together. ProcessInput reads the flag to choose between one conversion and one per
    // window.
    m_pProcessCommand
        ->add_flag("--per-isolation", m_bPerIsolation,
                   "one matrix per isolation window, named by its centre (NAME_CENTRE.csv)")
        ->excludes(pIsolation);
    m_pProcessCommand
        ->add_option("--polarity", m_strPolarity,
                     "only the spectra of this polarity (mzML and mzXML runs; by default both, "
                     "with a warning when a run holds both)")
        ->type_name(Joined(POLARITIES, "|"))
        ->check(OneOf(POLARITIES));
    m_pProcessCommand
        ->add_option("--outside", m_strOutside,
                     "peaks beyond either end of either axis: added to the end bins (clamp) or "
                     "left out (drop); counted either way")
        ->type_name(Joined(OUTSIDE_RULES, "|"))
        ->capture_default_str()
        ->check(OneOf(OUTSIDE_RULES));
    m_pProcessCommand
        ->add_option("--format", m_strFormat,
                     "the matrix file: CSV text, a float32 NumPy array (.npy), or a sparse "
                     "matrix with its axes as scipy.sparse.save_npz writes one (.npz); by "
                     "default the output's extension, else csv")
        ->type_name(Joined(FORMATS, "|"))
        ->check(OneOf(FORMATS));
    m_pProcessCommand
        ->add_option("--grid", m_strGrid,
                     "take the m/z and row axes from a grid file (orvanto-cli grid), so that "
                     "the matrices of a study share them exactly; not with --mz, --scan, "
                     "--time, --axis or --auto")
        ->type_name("GRID.json");
    // Runs in one study must share their axes, which the grid file gives them; hence the need for
    // --grid. The option is looked up by its name at this point, so --grid has to be declared
    // above.
    m_pProcessCommand
        ->add_option("--study", m_strStudy,
                     "append each run, as it is converted, to this HDF5 study file (made when "
                     "it does not exist), named by its file; with --grid. No matrix file is "
                     "written unless -o names one")
        ->type_name("STUDY.h5")
        ->needs("--grid");
    addStudyOptions(m_pProcessCommand);
    m_pProcessCommand->add_flag("--force", m_bForce,
                                "replace an existing output file, record or picture");
    m_pProcessCommand->add_flag("--no-record", m_bNoRecord,
                                "no JSON record beside the matrix (NAME.json beside NAME.csv)");
    m_pProcessCommand->add_flag("--allow-empty", m_bAllowEmpty,
                                "write the matrix even when no peak was binned into it (no "
                                "spectra of the MS level or window, every peak beyond the "
                                "ranges); without it that input fails");
    m_pProcessCommand->add_flag("--json", m_bJson,
                                "print each matrix's record on standard output, one line each");
    m_pProcessCommand->add_flag("-q,--quiet", m_bQuiet, "no progress display");
    addThreads(m_pProcessCommand);
    m_pProcessCommand
        ->add_option("--jobs", m_nJobs,
                     "convert N inputs at once, sharing the cores of --threads between them")
        ->type_name("N")
        ->check(WholeNumber(1, std::numeric_limits<unsigned>::max()));
    CLI::Option* pPng =
        m_pProcessCommand
            ->add_option("--png", m_strPng,
                         "also draw each matrix as a heat-map picture (PNG): a file (with one "
                         "INPUT) or an existing folder, where it is named like its matrix")
            ->type_name("PATH");
    // In process a colour scale means something only when a picture is drawn, so the flag asks for
    // --png. The render command declares the same flag without this condition, since it draws a
    // picture anyway.
    m_pProcessCommand->add_flag("--linear", m_bLinear, "linear colour scale (default: log)")
        ->needs(pPng);
    m_pProcessCommand
        ->add_option("INPUT", m_inputs,
                     "LC-MS runs: mzML or mzXML (also gzip-compressed) or text exports")
        ->type_name("")
        ->required();

    m_pGridCommand = app.add_subcommand(
        "grid", "Survey inputs and write a grid file: per axis the lowest start and the highest "
                "end over all inputs, with the bins given, for the process command's grid "
                "option, which gives every matrix the same axes.");
    m_pGridCommand->add_option("-o,--output", m_strOutput, "the grid file")
        ->type_name("GRID.json")
        ->required();
    addRange(m_pGridCommand, "--mz", m_mz, "m/z bins (START and END are surveyed)");
    m_pGridCommand
        ->add_option("--axis", m_strAxis,
                     "rows by scan number, retention time, or ion mobility (mzML runs)")
        ->type_name(Joined(AXES, "|"))
        ->capture_default_str()
        ->check(OneOf(AXES));
    addRange(m_pGridCommand, "--scan", m_scan, "scan-number bins (START and END are surveyed)");
    addRange(m_pGridCommand, "--time", m_time, "retention-time bins (START and END are surveyed)");
    addRange(m_pGridCommand, "--mobility", m_mobility,
             "ion mobility bins (START and END are surveyed; every run in one unit): the rows "
             "with --axis mobility; with --axis scan or time, a third axis");
    m_pGridCommand->get_option("--mobility")
        ->default_str("with --axis mobility, " + std::to_string(m_mobility.m_nBins) +
                      " bins; otherwise none");
    m_pGridCommand->add_flag("--force", m_bForce, "replace an existing grid file");
    m_pGridCommand->add_flag("-q,--quiet", m_bQuiet, "no progress display");
    addThreads(m_pGridCommand);
    m_pGridCommand
        ->add_option("INPUT", m_inputs,
                     "LC-MS runs: mzML or mzXML (also gzip-compressed) or text exports")
        ->type_name("")
        ->required();

    m_pStackCommand = app.add_subcommand(
        "stack", "Stack the matrices of one grid (.npy or .npz) into one study: a NumPy array "
                 "(runs x m/z x rows, STUDY.npy) or an HDF5 study file (STUDY.h5) that keeps each "
                 "run's name and record; with a record (NAME.json) that lists the runs in order.");
    m_pStackCommand->add_option("-o,--output", m_strOutput, "the stacked array or study file")
        ->type_name("STUDY.npy|STUDY.h5")
        ->required();
    m_pStackCommand->add_flag("--force", m_bForce, "replace an existing array or record");
    m_pStackCommand->add_flag("-q,--quiet", m_bQuiet, "no progress display");
    addStudyOptions(m_pStackCommand);
    m_pStackCommand
        ->add_option("MATRIX", m_inputs,
                     "matrices written by process --format npy or npz, each with its record "
                     "beside it")
        ->type_name("")
        ->required();

    m_pRenderCommand = app.add_subcommand(
        "render", "Draw a matrix file that orvanto wrote (CSV, .npy or .npz with its record, or "
                  "one run of a stacked study) as a heat-map picture (PNG).");
    m_pRenderCommand->add_option("-o,--output", m_strOutput, "the picture")
        ->type_name("PICTURE.png")
        ->required();
    m_pRenderCommand->add_flag("--linear", m_bLinear, "linear colour scale (default: log)");
    m_pRenderCommand->add_flag("--force", m_bForce, "replace an existing picture");
    // The count starts at 1 for the user; WriteFilePicture takes 1 off before it passes the run
    // on, so 0 must be refused here.
    m_pRenderCommand
        ->add_option("--run", m_nRenderRun, "the run of a stacked study to draw, from 1")
        ->type_name("N")
        ->check(WholeNumber(1, UINT32_MAX));
    // A vector option would take any number of values. expected(1) holds it to one, and RunRender
    // relies on that when it takes the first element only.
    m_pRenderCommand
        ->add_option("MATRIX", m_inputs,
                     "a matrix written by orvanto (CSV, .npy, .npz) or a study "
                     "stacked by orvanto-cli stack")
        ->type_name("")
        ->expected(1)
        ->required();
}

// A usage error as the option parser found it, in words that say what was wrong.
std::string CCliTool::UsageError(const CLI::App& app, const CLI::ParseError& error, int argc,
                                 char** argv)
{
    // get_subcommands with an empty filter lists all declared subcommands, while the call without
    // an argument, used below, lists only those found on the command line. Exchanging the two
    // would break both the list of names and the test for a missing subcommand.
    std::vector<std::string> commands;
    for (const CLI::App* pCommand : app.get_subcommands({}))
        commands.push_back(pCommand->get_name());
    const std::string strCommands = Joined(commands, ", ");
    // With no subcommand recognised, the first argument is where the line went wrong, so the
    // message is made from argv and not from the parser's text. A first argument that starts with
    // a dash is reported as an option, another as an unknown subcommand.
    if (app.get_subcommands().empty())
    {
        // The program's own options are --help and --version only: its first argument
        // names the subcommand.
        if (argc > 1 && argv[1][0] != '-')
            return std::string(argv[1]) + ": no such subcommand; the subcommands are " +
                   strCommands;
        if (argc > 1)
            return std::string(argv[1]) +
                   ": no such option; a subcommand comes first: " + strCommands;
        return "a subcommand is required: " + strCommands;
    }
    std::string strText = error.what();
    // These are CLI11's own English phrases for one and for several leftover arguments. If the
    // library words them differently, nothing matches and its message is passed on unchanged.
    const std::string EXTRAS[] = {"The following argument was not expected: ",
                                  "The following arguments were not expected: "};
    for (const std::string& strExtras : EXTRAS)
        if (strText.rfind(strExtras, 0) == 0)
        {
            // What follows the phrase is the argument itself. After process, "--foo" becomes
            // "--foo: no such option of process", and a stray "x.csv" becomes "x.csv: not expected
            // here". With several leftovers, the first character of the list decides the wording.
            const std::string strArgument = strText.substr(strExtras.size());
            const std::string strOf = app.get_subcommands().empty()
                                          ? ""
                                          : " of " + app.get_subcommands().front()->get_name();
            return strArgument +
                   (strArgument[0] == '-' ? ": no such option" + strOf : ": not expected here");
        }
    return strText;
}

// Runs the program from the raw arguments to the exit status. Nothing is converted, surveyed or
// drawn until both the parse and CheckArguments have succeeded.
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
        // CLI11 prints the help and the version; an error is told in the program's words.
        if (error.get_exit_code() == 0)
            return ExitCode(app.exit(error) == 0 ? EOutcome::Done : EOutcome::Usage);
        // The subcommand is known when the parse got as far as recognising it; the hint then names
        // that command's own help, and otherwise the program's.
        const CLI::App* pCommand =
            app.get_subcommands().empty() ? nullptr : app.get_subcommands().front();
        const std::string strHelp =
            pCommand ? "orvanto-cli " + pCommand->get_name() + " --help" : "orvanto-cli --help";
        std::fprintf(stderr, "orvanto-cli: %s\nRun '%s' for the options.\n",
                     UsageError(app, error, argc, argv).c_str(), strHelp.c_str());
        return ExitCode(EOutcome::Usage);
    }
    // The count tells a level that was typed from the default: --ms-level 1 and no option at all
    // leave the same number in m_nMsLevel. Request passes the difference on to the engine. For the
    // other subcommands the count is 0.
    m_bMsLevelGiven = m_pProcessCommand->get_option("--ms-level")->count() > 0;
    const EOutcome nChecked = CheckArguments();
    if (nChecked != EOutcome::Done)
        return ExitCode(nChecked);

    // These steps come before every Run method. The core limit in particular has to be set first,
    // because RunProcess divides UsableCores() among its jobs, and each Run method reports through
    // m_pSink.
    CatchInterrupts();
    LimitUsableCores(m_nThreads);
    m_pSink = CProgressSink::Choose(m_bQuiet);
    // The object is made for every subcommand, but RunProcess calls its Load only when --png was
    // given, so a batch without pictures does not ask for the drawing code.
    m_pPictures = std::make_unique<CPictureModule>();
    if (m_pRenderCommand->parsed())
        return ExitCode(RunRender());
    if (m_pGridCommand->parsed())
        return ExitCode(RunGrid());
    if (m_pStackCommand->parsed())
        return ExitCode(RunStack());
    // One subcommand is required and three have been ruled out above, so what is not dimension is
    // process.
    return ExitCode(m_pDimensionCommand->parsed() ? RunDimension() : RunProcess());
}

// Checks that need several options together or a look at the file system, which the validators of
// single options cannot make. It returns Done when the run may start. Its messages go to stderr
// directly, since m_pSink does not exist yet.
EOutcome CCliTool::CheckArguments()
{
    std::error_code error;
    // Only process is held to a folder here: stack also takes many inputs but writes them into one
    // output. With several inputs "-" is refused too unless a folder has that name, as standard
    // output can hold only one matrix.
    if (m_pProcessCommand->parsed() && !m_strOutput.empty() && m_inputs.size() > 1 &&
        !std::filesystem::is_directory(m_strOutput, error))
    {
        std::fprintf(stderr,
                     "orvanto-cli: --output %s is not a folder, and a file holds the matrix of "
                     "one input only\nRun with --help for more information.\n",
                     m_strOutput.c_str());
        return EOutcome::Usage;
    }
    // No test for the subcommand is needed, because only process declares --png.
    if (!m_strPng.empty() && m_inputs.size() > 1 && !std::filesystem::is_directory(m_strPng, error))
    {
        std::fprintf(stderr,
                     "orvanto-cli: --png %s is not a folder, and a file holds the picture of "
                     "one input only\nRun with --help for more information.\n",
                     m_strPng.c_str());
        return EOutcome::Usage;
    }
    // OutputFor derives the default output from the input's path, and "-" gives it nothing to work
    // with, so an explicit -o is required. The search covers all inputs, as "-" may stand anywhere
    // among them.
    const bool bStandardInput = std::find(m_inputs.begin(), m_inputs.end(), "-") != m_inputs.end();
    if (m_pProcessCommand->parsed() && bStandardInput && m_strOutput.empty())
    {
        std::fprintf(stderr, "orvanto-cli: standard input (-) has no name to make the "
                             "output's from: give -o PATH, or -o - for standard output\n"
                             "Run with --help for more information.\n");
        return EOutcome::Usage;
    }
    // process names its study with --study, whereas stack decides by the extension of -o, .h5 or
    // .hdf5. For the remaining subcommands the value has no effect, because the next condition
    // leaves them out.
    const bool bStudyFile =
        m_pProcessCommand->parsed() ? !m_strStudy.empty() : IsStudyFile(m_strOutput);
    // Refuses study settings that would otherwise be ignored silently, as in stack --sparse -o
    // all.npy. Both commands are asked for --compression because each has its own option object;
    // the one not on the command line counts 0.
    if ((m_pProcessCommand->parsed() || m_pStackCommand->parsed()) && !bStudyFile &&
        (m_bSparse || m_pStackCommand->count("--compression") > 0 ||
         m_pProcessCommand->count("--compression") > 0))
    {
        std::fprintf(stderr,
                     "orvanto-cli: --sparse and --compression are for a study file "
                     "(%s)\nRun with --help for more information.\n",
                     m_pProcessCommand->parsed() ? "--study STUDY.h5" : "-o STUDY.h5");
        return EOutcome::Usage;
    }
    // This comes last, so the grid file is taken only after the cheaper checks have passed. Its
    // outcome becomes the result of this method, and anything but Done ends the program.
    if (m_pProcessCommand->parsed() && !m_strGrid.empty())
        return TakeGridFile();
    return EOutcome::Done;
}

// The number shown starts at 1: index 0 of three inputs, runs/a.mzML, gives "[1/3] a.mzML: ".
// Control puts it in front of each progress line, which tells inputs apart when several are
// converted at once.
std::string CCliTool::Label(size_t nIndex) const
{
    return "[" + std::to_string(nIndex + 1) + "/" + std::to_string(m_inputs.size()) + "] " +
           FileName(m_inputs[nIndex]) + ": ";
}

// Takes a complete line, its line break included, and writes it with one call. Workers under
// --jobs may print at the same time, and a line break written separately could end up after
// another worker's record.
void CCliTool::WriteOut(const std::string& strText)
{
    std::fwrite(strText.data(), 1, strText.size(), stdout);
    std::fflush(stdout); // a script reading a pipe gets each input's line when it is done
}

// The message names the path that the failure carries, if it has one, and the input otherwise. The
// JSON line is always made for the input, so that a script can match it to its argument. After an
// interrupt no JSON failure is written.
void CCliTool::ReportFailure(size_t nIndex, const CConversionFailure& failure)
{
    ReportFailure(failure.m_strPath.empty() ? m_inputs[nIndex] : failure.m_strPath,
                  failure.m_strReason);
    if (m_bJson && !Interrupted())
        WriteOut(FailureRecord(m_inputs[nIndex], failure.m_strReason).dump() + "\n");
}

void CCliTool::ReportFailure(const std::string& strInput, const std::string& strReason)
{
    m_pSink->Report("orvanto-cli: " + strInput + ": " + strReason);
    // Workers of RunProcess may fail at the same moment, and the lock keeps their additions to
    // m_failures apart. A failure seen after an interrupt is reported but not recorded, since the
    // stop itself may have caused it.
    std::lock_guard guard(m_failuresMutex);
    if (!Interrupted())
        m_failures.emplace_back(strInput, strReason);
}

// Each Run method ends here, on success as well as on failure. An interrupt outranks recorded
// failures. m_failures is read without its lock, so worker threads must have been joined before,
// as RunProcess does.
EOutcome CCliTool::Finish()
{
    if (Interrupted())
        return EOutcome::Interrupted;
    if (m_failures.empty())
        return EOutcome::Done;
    // With a single input the report just printed says it all, so the summary is left out.
    if (m_inputs.size() > 1)
    {
        // Listed again at the end: in a long batch the first reports have scrolled away.
        m_pSink->Report("orvanto-cli: " + std::to_string(m_failures.size()) + " of " +
                        std::to_string(m_inputs.size()) + " inputs failed:");
        for (const auto& [strInput, strReason] : m_failures)
            m_pSink->Report("  " + strInput + ": " + strReason);
    }
    return EOutcome::Failed;
}

// Builds a fresh set of parameters from the option members for each call and changes nothing in
// the object, so workers can call it for their inputs side by side. Ranges that are to be surveyed
// still go in; Request marks them for the survey.
CBinningParameters CCliTool::Parameters() const
{
    CBinningParameters parameters;
    parameters.m_fMzStart = m_mz.m_fStart;
    parameters.m_fMzEnd = m_mz.m_fEnd;
    parameters.m_nMzBins = m_mz.m_nBins;
    // The option's check admits only known names, so the fallback to Scan is a safeguard. Time
    // gives m_nAxis 1; scan and mobility both give 0, and only m_bMobilityRows tells those two
    // apart.
    const ERowAxis eRows = FromName<ERowAxis>(m_strAxis).value_or(ERowAxis::Scan);
    parameters.m_nAxis = eRows == ERowAxis::Time ? 1 : 0;
    // Mobility is binned as the rows, or as a third axis when its range is given.
    parameters.m_bMobilityRows = eRows == ERowAxis::Mobility;
    // The mobility range is copied only when asked for. Copied always, the default bins in
    // m_mobility would reach the engine in a plain scan or time run, where the option's absence
    // means no third axis. The pointer is tested first because it is set only by DeclareOptions.
    if (parameters.m_bMobilityRows || m_bGridMobility ||
        (m_pProcessCommand && m_pProcessCommand->count("--mobility") > 0))
    {
        parameters.m_fMobilityStart = m_mobility.m_fStart;
        parameters.m_fMobilityEnd = m_mobility.m_fEnd;
        parameters.m_nMobilityBins = m_mobility.m_nBins;
    }
    parameters.m_fRtWindowStart = m_fRtWindow[0];
    parameters.m_fRtWindowEnd = m_fRtWindow[1];
    parameters.m_fScanWindowStart = m_fScanWindow[0];
    parameters.m_fScanWindowEnd = m_fScanWindow[1];
    parameters.m_fScanStart = m_scan.m_fStart;
    parameters.m_fScanEnd = m_scan.m_fEnd;
    parameters.m_nScanCount = m_scan.m_nBins;
    parameters.m_fTimeStart = m_time.m_fStart;
    parameters.m_fTimeEnd = m_time.m_fEnd;
    parameters.m_nTimeCount = m_time.m_nBins;
    const std::optional<EAggregation> eAggregate = FromName<EAggregation>(m_strAggregate);
    // The condition groups as (per peak or PeakMean) ? 0 : 1. Without --agg the optional is empty
    // and equals no value, so the default is 1, the mean over the row's scans.
    parameters.m_bIntegrate = m_bPerPeak || eAggregate == EAggregation::PeakMean ? 0 : 1;
    parameters.m_nMsLevel = int32_t(m_nMsLevel);
    parameters.m_dIsolation = m_dIsolation;
    // From MiB to bytes: 256 becomes 268435456.
    parameters.m_nSpectrumCapBytes = m_nSpectrumCapMib << 20;
    parameters.m_ePolarity = FromName<EPolarity>(m_strPolarity).value_or(EPolarity::Any);
    parameters.m_eMzKind = m_mz.m_eKind;
    // m_dPerBin is in Da or in ppm depending on m_eKind. It goes into the one field that matches
    // and the other gets 0; with a plain count of bins both are 0.
    parameters.m_dMzWidth = m_mz.m_eKind == EMzBinKind::Width ? m_mz.m_dPerBin : 0.0;
    parameters.m_dMzPpm = m_mz.m_eKind == EMzBinKind::Ppm ? m_mz.m_dPerBin : 0.0;
    // The two means go over as the dialog hands them over, through m_bIntegrate.
    if (eAggregate != EAggregation::ScanMean && eAggregate != EAggregation::PeakMean)
        parameters.m_eAggregate = eAggregate.value_or(EAggregation::AsIntegrate);
    parameters.m_eOutside = FromName<EOutside>(m_strOutside).value_or(EOutside::Clamp);
    // OutputFor asks the same Format() for the default file name, so the extension and the content
    // written are decided in one place.
    parameters.m_eFormat = Format();
    return parameters;
}
