// orvanto-cli as scripts see it: the built executable, its exit codes, standard output and
// standard error, and the files it leaves.

#include "BinningJob.h"
#include "CliRun.h"

#include <algorithm>
#include <filesystem>

namespace
{
// Each of these requests has to exit with 0 and answer on standard output, where a script or a
// pager can pick it up.
TEST_F(CliTest, VersionAndHelpSucceed)
{
    const CRun version = RunCli({"--version"});
    EXPECT_EQ(version.m_nExit, 0);
    // ORVANTO_VERSION has to be a string literal, since it is joined with its neighbours at
    // compile time. The whole output is compared, including the single newline at its end.
    EXPECT_EQ(version.m_strOut, "orvanto-cli " ORVANTO_VERSION "\n");

    const CRun help = RunCli({"--help"});
    EXPECT_EQ(help.m_nExit, 0);
    EXPECT_TRUE(Contains(help.m_strOut, "dimension") && Contains(help.m_strOut, "process"));
    const CRun processHelp = RunCli({"process", "--help"});
    EXPECT_EQ(processHelp.m_nExit, 0);
    EXPECT_TRUE(Contains(processHelp.m_strOut, "--per-peak"));
    // It ends with three examples, each a command and what it does.
    const std::vector<std::string> lines = Lines(processHelp.m_strOut);
    const auto examples = std::find(lines.begin(), lines.end(), "Examples:");
    ASSERT_NE(examples, lines.end()) << processHelp.m_strOut;
    // Seven is the heading plus three pairs of lines. This has to stop the test on failure: the
    // loop moves two lines at a time and reads line[1], which would run past the end if the count
    // were even.
    ASSERT_EQ(lines.end() - examples, 7) << processHelp.m_strOut;
    for (auto line = examples + 1; line != lines.end(); line += 2)
    {
        // rfind with position 0 can match only at the very start, so a result of 0 means "begins
        // with". The other tests use the same form for prefixes.
        EXPECT_EQ(line->rfind("  orvanto-cli process ", 0), 0u) << *line;
        EXPECT_EQ(line[1].rfind("      ", 0), 0u) << line[1];
    }
}

// Exit 2, a message naming what is wrong, and nothing converted.
TEST_F(CliTest, UsageErrorsExitTwoAndConvertNothing)
{
    // Both inputs are valid, so each refusal below is due to the arguments and not to the data.
    const std::string strInput = m_dir.Write("run.txt", RUN_TEXT);
    const std::string strOther = m_dir.Write("other.txt", RUN_TEXT);
    // Each case pairs the arguments with a piece of text that standard error must contain, usually
    // the option or the part of the range at fault. Among the BINS cases, 4294967296 is 2^32, one
    // more than an unsigned 32-bit number can hold. Among the END cases, 1e39 fits a double but
    // lies beyond the largest float, about 3.4e38.
    const struct
    {
        std::vector<std::string> m_args;
        std::string m_strMessage;
    } CASES[] = {
        {{}, "subcommand"},
        {{"process"}, "INPUT"},
        {{"process", "--bogus", strInput}, "--bogus"},
        {{"dimension", "--mz", "1:2:3", strInput}, "--mz"},
        {{"process", "--axis", "rows", strInput}, "--axis"},
        {{"process", "--integrate", "--per-peak", strInput}, "--per-peak"},
        {{"process", "-o", m_dir.Path("out.csv"), strInput, strOther}, "--output"},
        {{"process", "--mz", "50:700", strInput}, "--mz"},
        {{"process", "--mz", "50:700:651:1", strInput}, "--mz"},
        {{"process", "--mz", "50:700:0", strInput}, "BINS"},
        // BINS of 0 on the axis the run does not use is refused too.
        {{"process", "--axis", "scan", "--time", "0.05:7.8:0", strInput}, "--time"},
        {{"process", "--axis", "time", "--scan", "1:150:0", strInput}, "--scan"},
        {{"process", "--scan", "1:150:-1", strInput}, "BINS"},
        {{"process", "--scan", "1:150:+75", strInput}, "BINS"},
        {{"process", "--scan", "1:150:4294967296", strInput}, "BINS"},
        {{"process", "--scan", "1:150:75.0", strInput}, "BINS"},
        {{"process", "--scan", "1:inf:75", strInput}, "END"},
        {{"process", "--scan", "nan:150:75", strInput}, "START"},
        {{"process", "--scan", "1:1e39:75", strInput}, "END"},
        {{"process", "--scan", ":150:75", strInput}, "START"},
        {{"process", "--scan", " 1:150:75", strInput}, "START"},
        {{"process", "--scan", "1:150x:75", strInput}, "END"},
        {{"process", "--scan", "+1:150:75", strInput}, "START"},
        {{"process", "--scan", "0x1:150:75", strInput}, "START"},
        {{"process", "--png", m_dir.Path("one.png"), strInput, strOther}, "--png"},
        {{"process", "--linear", strInput}, "--png"},
        {{"render", strInput}, "--output"},
        {{"render", strInput, strOther, "-o", m_dir.Path("x.png")}, "MATRIX"},
        {{"render", "-o", m_dir.Path("x.png")}, "MATRIX"},
    };
    for (const auto& testCase : CASES)
    {
        const CRun run = RunCli(testCase.m_args);
        // The printed argument list is added to each message, since a failure inside the loop
        // would not otherwise say which case it belongs to.
        const std::string strCase = ::testing::PrintToString(testCase.m_args);
        EXPECT_EQ(run.m_nExit, 2) << strCase;
        EXPECT_TRUE(Contains(run.m_strErr, testCase.m_strMessage)) << strCase << run.m_strErr;
        EXPECT_EQ(run.m_strErr.rfind("orvanto-cli: ", 0), 0u) << strCase << run.m_strErr;
        EXPECT_EQ(run.m_strOut, "") << strCase;
    }
    // With no -o, process writes beside its input, which is this folder. Finding exactly the two
    // inputs therefore shows that none of the cases left a matrix, a picture or a partial file
    // here.
    EXPECT_EQ(FolderNames(m_dir.Path("")), (std::vector<std::string>{"other.txt", "run.txt"}));
}

// The option parser's errors in the program's words: what was wrong and what is allowed, on
// the first line, after the program's name.
TEST_F(CliTest, UsageErrorsSayWhatIsAllowed)
{
    const std::string strInput = m_dir.Write("run.txt", RUN_TEXT);
    // Here the wording itself is under test. Zero is told apart from other bad numbers: "--threads
    // 0" has to answer "must be at least 1, not 0", while -2, 1.5 and a value of twenty digits are
    // quoted back together with the permitted range. Names are matched with their case, so "Time"
    // is refused although "time" is listed.
    const struct
    {
        std::vector<std::string> m_args;
        std::string m_strLine;
    } CASES[] = {
        {{}, "a subcommand is required: dimension, process, grid, stack, render"},
        {{"proces", strInput},
         "proces: no such subcommand; the subcommands are dimension, process, grid, stack, render"},
        {{"--bogus"},
         "--bogus: no such option; a subcommand comes first: dimension, process, "
         "grid, stack, render"},
        {{"process", "--bogus", strInput}, "--bogus: no such option of process"},
        {{"process", "--threads", "0", strInput}, "--threads: must be at least 1, not 0"},
        {{"dimension", "--threads", "-2", strInput},
         "--threads: must be a whole number from 1 to 4294967295, not '-2'"},
        {{"process", "--jobs", "1.5", strInput},
         "--jobs: must be a whole number from 1 to 4294967295, not '1.5'"},
        {{"process", "--threads", "99999999999999999999", strInput},
         "--threads: must be a whole number from 1 to 4294967295, not '99999999999999999999'"},
        {{"process", "--ms-level", "0", strInput}, "--ms-level: must be at least 1, not 0"},
        {{"process", "--ms-level", "1000", strInput},
         "--ms-level: must be a whole number from 1 to 999, not '1000'"},
        {{"process", "--isolation", "x", strInput},
         "--isolation: must be a number from 0 to 1e9, not 'x'"},
        {{"process", "--axis", "rows", strInput}, "--axis: 'rows' is none of scan, time, mobility"},
        {{"grid", "-o", m_dir.Path("g.json"), "--axis", "Time", strInput},
         "--axis: 'Time' is none of scan, time, mobility"},
        {{"process", "--agg", "mean", strInput},
         "--agg: 'mean' is none of scan-mean, peak-mean, sum, max, count"},
        {{"process", "--outside", "keep", strInput}, "--outside: 'keep' is none of clamp, drop"},
        {{"process", "--format", "tsv", strInput}, "--format: 'tsv' is none of csv, npy, npz"},
    };
    for (const auto& testCase : CASES)
    {
        SCOPED_TRACE(::testing::PrintToString(testCase.m_args));
        const CRun run = RunCli(testCase.m_args);
        EXPECT_EQ(run.m_nExit, 2);
        // The check has to end the test when nothing was printed, because the next line takes
        // element 0.
        ASSERT_FALSE(Lines(run.m_strErr).empty());
        // Only the first line is compared, and in full; the program may print more lines after it.
        EXPECT_EQ(Lines(run.m_strErr)[0], "orvanto-cli: " + testCase.m_strLine);
        EXPECT_EQ(run.m_strOut, "");
    }
}

// Other spellings of the same numbers give the same matrix; a negative start is written with
// '=' so that it is not taken for an option.
TEST_F(CliTest, RangesAcceptEveryWholeNumberForm)
{
    const std::string strInput = m_dir.Write("run.txt", RUN_TEXT);
    // This run with plain numbers is the reference for the spellings below, so the test stops here
    // if it fails.
    ASSERT_EQ(RunCli(Args({"process", "-q", "-o", m_dir.Path("plain.csv"), strInput}, SMALL_RANGES))
                  .m_nExit,
              0);
    const std::string strPlain = ReadFile(m_dir.Path("plain.csv"));
    // Each of these reads as the same ranges: 1e2 and "100." are 100, 103.0 and 1030e-1 are 103,
    // 0004 is 4, and .1e1 is 1. The second set also joins option and value with '='.
    const std::vector<std::string> SPELLINGS[] = {
        {"--mz", "1e2:103.0:4", "--scan", "1:2:2"},
        {"--mz=100.:1030e-1:0004", "--scan=.1e1:2:2"},
    };
    for (const auto& spelling : SPELLINGS)
    {
        // Both spellings write to the same file, so the second run would be refused without
        // --force.
        const std::string strOutput = m_dir.Path("spelled.csv");
        const CRun run =
            RunCli(Args({"process", "-q", "--force", "-o", strOutput, strInput}, spelling));
        EXPECT_EQ(run.m_nExit, 0) << run.m_strErr;
        // The files are compared as text, so even a difference in how a label is printed would
        // show.
        EXPECT_EQ(ReadFile(strOutput), strPlain) << ::testing::PrintToString(spelling);
    }

    // None of the peaks, at 100 to 103, lies between -5 and -2; the test looks only at the labels.
    // Four m/z bins and the header make five lines, and the scan labels are the two ends, -1 and
    // 2.
    const std::string strNegative = m_dir.Path("negative.csv");
    const CRun run =
        RunCli({"process", "--mz=-5:-2:4", "--scan=-1:2:2", "-o", strNegative, strInput});
    EXPECT_EQ(run.m_nExit, 0) << run.m_strErr;
    const std::vector<std::string> lines = Lines(ReadFile(strNegative));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "ScanNum->,-1.000000,2.000000");
    EXPECT_EQ(Fields(lines[1])[0], "-5.000000");
}

// The command line and the engine driven as the dialog drives it write the same bytes, on
// the dialog's default ranges given as options.
TEST_F(CliTest, MatrixMatchesTheEnginesOnTheSample)
{
    // Both cases get all three ranges, so each run also carries one for the axis it does not use;
    // that has to be accepted as long as the range itself is valid. From 50 to 700 in 651 bins is
    // a step of exactly 1, as both ends are bins: 650 / 650.
    const std::vector<std::string> DIALOG_RANGES = {"--mz",     "50:700:651", "--scan",
                                                    "1:150:75", "--time",     "0.05:7.8:100"};
    // Each case states one choice twice: as options for the command line, and as the axis and
    // integration values for the engine. The two must be changed together. m_nRowBins is the
    // number of value columns expected, 75 for the scan axis and 100 for the time axis.
    const struct
    {
        std::vector<std::string> m_args;
        int32_t m_nAxis;
        uint32_t m_nRowBins;
        int32_t m_bIntegrate;
    } CASES[] = {
        {{}, 0, 75, 1},
        {{"--axis", "time", "--per-peak"}, 1, 100, 0},
    };
    // The run below names no output, so its matrix lands beside its input. Working on a copy keeps
    // that inside the temporary folder instead of beside the sample.
    std::filesystem::copy_file(SamplePath(), m_dir.Path("testdata.txt"));
    for (const auto& testCase : CASES)
    {
        CFakeHost host;
        CBinningJob job;
        InitJobLikeDialog(job, &host);
        {
            // The job's parameters are set with its lock held, and the inner scope releases the
            // lock before ProcessInput is called. They are set after InitJobLikeDialog so that
            // they replace what it put there.
            std::lock_guard guard(job.m_lock);
            CBinningParameters parameters;
            parameters.m_nAxis = testCase.m_nAxis;
            parameters.m_bIntegrate = testCase.m_bIntegrate;
            job.SetParameters(parameters);
        }
        // The engine gets its paths through the host: the sample to read, and engine.csv to write,
        // which is compared further down.
        host.m_strOpenAnswer = SamplePath();
        host.m_strSaveAnswer = m_dir.Path("engine.csv");
        ASSERT_EQ(job.ProcessInput(), 1);

        // No -o: the engine's default name beside the input.
        const std::string strCliOutput = m_dir.Path("testdata.csv");
        // The second case writes the same names as the first, and without --force an existing
        // output is refused. Removing a file that is not there, as in the first case, is no error.
        std::filesystem::remove(strCliOutput);
        std::filesystem::remove(m_dir.Path("testdata.json"));
        // The options follow the input name here, so this also relies on the program taking them
        // in that order.
        const CRun run = RunCli(Args(
            Args({"process", "-q", m_dir.Path("testdata.txt")}, DIALOG_RANGES), testCase.m_args));
        ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
        // With -q a successful run prints nothing on either stream, so joining the two checks both
        // at once.
        EXPECT_EQ(run.m_strOut + run.m_strErr, "");
        const std::string strMatrix = ReadFile(strCliOutput);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole matrices into the
        // test log.
        EXPECT_TRUE(strMatrix == ReadFile(m_dir.Path("engine.csv")));

        const std::vector<std::string> lines = Lines(strMatrix);
        // One line for each m/z bin, and the header.
        ASSERT_EQ(lines.size(), 651u + 1u);
        // Each line starts with a label, so a line has 76 fields on the scan axis and 101 on the
        // time axis. The header has to have the same width.
        for (const std::string& strLine : lines)
            ASSERT_EQ(Fields(strLine).size(), testCase.m_nRowBins + 1u);
    }
}

// A range not given comes from the input, with the bins of the option's default; a range
// given is used as given, with --auto or without.
TEST_F(CliTest, AutoTakesStartsAndEndsFromTheInputAndBinsAsGiven)
{
    // Scans 3 and 7, times 0.5 and 2.5, and m/z 100 and 104 share no value with each other or with
    // the given range 0 to 1, so a label shows at once which source it came from.
    const std::string strInput = m_dir.Write(
        "run.txt",
        "Scan\t\t3\nRetention Time\t0.5\n100\t1\nScan\t\t7\nRetention Time\t2.5\n104\t2\n");
    // For example, "--mz 0:1:5" keeps m/z at 0 to 1 in 5 bins, which makes 6 lines, while the scan
    // range comes from the input as 3 to 7 in the default 75 bins, which makes 76 fields. With no
    // range at all both come from the input, with 75 and 651 bins.
    const struct
    {
        std::vector<std::string> m_args;
        std::string m_strFirstRow, m_strLastRow; // of the header line
        size_t m_nRows;
        std::string m_strFirstMz, m_strLastMz;
        size_t m_nMz;
    } CASES[] = {
        {{"--mz", "0:1:5"}, "3.000000", "7.000000", 75, "0.000000", "1.000000", 5},
        {{"--scan", "0:1:5"}, "0.000000", "1.000000", 5, "100.000000", "104.000000", 651},
        {{"--axis", "time", "--mz", "0:1:5"},
         "0.500000",
         "2.500000",
         100,
         "0.000000",
         "1.000000",
         5},
        {{}, "3.000000", "7.000000", 75, "100.000000", "104.000000", 651},
    };
    // Each case runs twice with the same expectations. The second run passes --quiet in the place
    // of --auto; as -q is already there, it only fills the slot.
    for (const auto& testCase : CASES)
        for (const char* szAuto : {"--auto", "--quiet"})
        {
            SCOPED_TRACE(testCase.m_args.empty() ? std::string("no ranges")
                                                 : testCase.m_args.back());
            const std::string strOutput = m_dir.Path("auto.csv");
            const CRun run = RunCli(Args(
                {"process", "-q", "--force", szAuto, "-o", strOutput, strInput}, testCase.m_args));
            ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
            const std::vector<std::string> lines = Lines(ReadFile(strOutput));
            // The sizes are asserted before the first and last elements are used, so a short file
            // ends the test instead of being read out of range.
            ASSERT_EQ(lines.size(), testCase.m_nMz + 1);
            const std::vector<std::string> header = Fields(lines[0]);
            ASSERT_EQ(header.size(), testCase.m_nRows + 1);
            EXPECT_EQ(header[1], testCase.m_strFirstRow);
            // The last label is the end of the range itself, so n bins span n - 1 steps.
            EXPECT_EQ(header.back(), testCase.m_strLastRow);
            EXPECT_EQ(Fields(lines[1])[0], testCase.m_strFirstMz);
            EXPECT_EQ(Fields(lines.back())[0], testCase.m_strLastMz);
        }
}

// An output that already exists is kept unless the user asks for its replacement. The same
// arguments run twice, and only the added --force may change the result.
TEST_F(CliTest, ExistingOutputIsRefusedUnlessForced)
{
    const std::string strInput = m_dir.Write("run.txt", RUN_TEXT);
    // The old content could not come from a conversion, so the check after the refused run can
    // tell an untouched file from a rewritten one.
    const std::string strOutput = m_dir.Write("out.csv", "not a matrix\n");
    const std::vector<std::string> args =
        Args({"process", "-q", "-o", strOutput, strInput}, SMALL_RANGES);

    const CRun refused = RunCli(args);
    EXPECT_EQ(refused.m_nExit, 1);
    // The message has to name both the file in the way and the option that overrides the refusal.
    EXPECT_TRUE(Contains(refused.m_strErr, strOutput) && Contains(refused.m_strErr, "--force"))
        << refused.m_strErr;
    EXPECT_EQ(ReadFile(strOutput), "not a matrix\n");

    const CRun forced = RunCli(Args(args, {"--force"}));
    EXPECT_EQ(forced.m_nExit, 0) << forced.m_strErr;
    // at(0) throws on an empty file, which fails the test, where [0] would be undefined. The
    // labels 1 and 2 are the scan range of SMALL_RANGES.
    EXPECT_EQ(Lines(ReadFile(strOutput)).at(0), "ScanNum->,1.000000,2.000000");
}

// Exit 1 and one line that names the file that failed and the system's reason, as command
// line tools say it; no dialog caption.
TEST_F(CliTest, FailedConversionsExitOneWithTheFileAndTheReason)
{
    const std::string strInput = m_dir.Write("run.txt", RUN_TEXT);
    const std::string strFolder = m_dir.Path("folder");
    // This folder serves twice: as an input that cannot be read as a file, and as an existing
    // place for the matrix in the case where only the picture's folder is missing.
    std::filesystem::create_directory(strFolder);
    const std::string strNoFolder = m_dir.Path("no/such/folder.csv");
    // Each expected line begins with the path at fault, which is not always the input: a missing
    // output folder is reported against the output, and a picture that cannot be written against
    // the input it belongs to. The last entry also writes bad.mzML while the table is being built.
    const struct
    {
        std::vector<std::string> m_args;
        std::string m_strLine;
    } CASES[] = {
        {{"process", m_dir.Path("missing.txt")},
         m_dir.Path("missing.txt") + ": cannot open: No such file or directory"},
        {{"dimension", m_dir.Path("missing.txt")},
         m_dir.Path("missing.txt") + ": cannot open: No such file or directory"},
        {{"process", strFolder}, strFolder + ": cannot open: Is a directory"},
        // An output whose folder is missing names the folder.
        {{"process", "-o", strNoFolder, strInput},
         strNoFolder + ": cannot open: the folder " + m_dir.Path("no/such") + " does not exist"},
        {{"grid", "-o", m_dir.Path("no/grid.json"), strInput},
         m_dir.Path("no/grid.json") + ": cannot open: the folder " + m_dir.Path("no") +
             " does not exist"},
        {{"process", "-o", m_dir.Path("folder/run.csv"), "--png", m_dir.Path("no/run.png"),
          strInput},
         strInput + ": cannot write the picture " + m_dir.Path("no/run.png") + ": the folder " +
             m_dir.Path("no") + " does not exist"},
        {{"dimension", m_dir.Write("bad.mzML", "<?xml version=\"1.0\"?><mzML><run>")},
         m_dir.Path("bad.mzML") + ": cannot read: "},
    };
    for (const auto& testCase : CASES)
    {
        SCOPED_TRACE(testCase.m_strLine);
        const CRun run = RunCli(testCase.m_args);
        EXPECT_EQ(run.m_nExit, 1);
        // One line in total, so a single input must not bring the closing list of failures that a
        // batch prints.
        ASSERT_EQ(Lines(run.m_strErr).size(), 1u) << run.m_strErr;
        // Only the beginning is compared. That leaves the text after "cannot read: " open for the
        // broken mzML, where the test does not fix the reason.
        EXPECT_EQ(run.m_strErr.rfind("orvanto-cli: " + testCase.m_strLine, 0), 0u) << run.m_strErr;
        EXPECT_FALSE(Contains(run.m_strErr, "Error")) << run.m_strErr;
    }
    // The names at the top level are the two written inputs and the folder, so no failed run left
    // an output beside them. What is inside the folder is not listed.
    EXPECT_EQ(FolderNames(m_dir.Path("")),
              (std::vector<std::string>{"bad.mzML", "folder", "run.txt"}));
}

// A bad input does not stop the batch; the failures are listed again at the end.
TEST_F(CliTest, BatchGoesOnPastABadInputAndListsTheFailures)
{
    const std::string strFolder = m_dir.Path("out");
    std::filesystem::create_directory(strFolder);
    // The missing file stands between two good ones, so the outputs of c.txt can exist only if the
    // run continued after the failure.
    const std::vector<std::string> inputs = {
        m_dir.Write("a.txt", RUN_TEXT), m_dir.Path("missing.txt"), m_dir.Write("c.txt", RUN_TEXT)};

    // As -o names an existing folder, each output takes the name of its input: a.txt gives a.csv
    // and a.json there. One failed input is enough for exit code 1.
    const CRun process = RunCli(Args(Args({"process", "-o", strFolder}, SMALL_RANGES), inputs));
    EXPECT_EQ(process.m_nExit, 1);
    EXPECT_EQ(FolderNames(strFolder),
              (std::vector<std::string>{"a.csv", "a.json", "c.csv", "c.json"}));
    const std::vector<std::string> errors = Lines(process.m_strErr);
    // Without this check, size() - 2 would wrap around to a huge index when fewer than two lines
    // were printed.
    ASSERT_GE(errors.size(), 2u);
    // The list is the last thing printed, so it is found from the end; with one failure it takes
    // two lines, the count and the indented entry.
    EXPECT_EQ(errors[errors.size() - 2], "orvanto-cli: 1 of 3 inputs failed:");
    EXPECT_EQ(errors.back(), "  " + inputs[1] + ": cannot open: No such file or directory");

    const CRun dimension = RunCli(Args({"dimension", "--json"}, inputs));
    EXPECT_EQ(dimension.m_nExit, 1);
    const std::vector<std::string> lines = Lines(dimension.m_strOut);
    // The failed input has its own line as well, so line n of the output always belongs to input n
    // and a script can match them by position.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "{\"input\":\"" + inputs[1] +
                            "\",\"error\":\"cannot open: No such file or directory\"}");
    // The reason goes to standard error too, for a person to read, which leaves standard output as
    // JSON only.
    EXPECT_EQ(Lines(dimension.m_strErr).back(),
              "  " + inputs[1] + ": cannot open: No such file or directory");
}

// The default output drops the last extension only (the last two for .gz); inputs that
// still share one: the second must not replace the first's matrix, not even with --force,
// and the message names both.
TEST_F(CliTest, BatchNamesOutputsByTheLastExtensionAndNeverWritesOneTwice)
{
    // These names tell the two rules apart: dropping only ".txt" gives S1.rep1.csv and
    // S1.rep2.csv, while cutting at the first dot would give S1.csv for both.
    const std::vector<std::string> distinct = {m_dir.Write("S1.rep1.txt", RUN_TEXT),
                                               m_dir.Write("S1.rep2.txt", RUN_TEXT)};
    const CRun run = RunCli(Args(Args({"process", "-q"}, SMALL_RANGES), distinct));
    EXPECT_EQ(run.m_nExit, 0) << run.m_strErr;
    // The outputs stand beside their inputs because no -o is given, and each matrix comes with a
    // .json of the same name.
    EXPECT_EQ(FolderNames(m_dir.Path("")),
              (std::vector<std::string>{"S1.rep1.csv", "S1.rep1.json", "S1.rep1.txt", "S1.rep2.csv",
                                        "S1.rep2.json", "S1.rep2.txt"}));

    // Both names lose their only extension and end as a.csv, so the second collides with the
    // first.
    const std::vector<std::string> sharing = {m_dir.Write("a.txt", RUN_TEXT),
                                              m_dir.Write("a.mzML", RUN_TEXT)};
    // --force permits replacing a file from before the run, but not one that belongs to another
    // input of the same run. The later input is the one that fails, with exit code 1.
    const CRun shared = RunCli(Args(Args({"process", "--force"}, SMALL_RANGES), sharing));
    EXPECT_EQ(shared.m_nExit, 1);
    EXPECT_TRUE(Contains(shared.m_strErr, sharing[1] + ": output " + m_dir.Path("a.csv")) &&
                Contains(shared.m_strErr, "also be the matrix of " + sharing[0]))
        << shared.m_strErr;
}

// An input without peaks or with unusable ranges is still a success here: the missing values
// become null, a note says why, and the exit code stays 0.
TEST_F(CliTest, DimensionPrintsOneJsonObjectPerInput)
{
    // The ranges have to be the smallest and largest values, not the first and last: in run.txt
    // the m/z start of 99.5 comes from the second scan and the end of 100.25 from the first. In
    // huge.txt the scan numbers of 1e39 and -1e39 are too large for a float, and the expected
    // notes call them inf and -inf.
    const std::vector<std::string> inputs = {
        m_dir.Write("run.txt", "Scan\t\t3\nRetention Time\t0.1\n100.25\t5\n"
                               "Scan\t\t7\nRetention Time\t0.3\n99.5\t1\n"),
        m_dir.Write("empty.txt", ""),
        m_dir.Write("huge.txt", "Scan\t\t-1e39\nScan\t\t1e39\n"),
    };
    const CRun run = RunCli(Args({"dimension", "--json"}, inputs));
    EXPECT_EQ(run.m_nExit, 0) << run.m_strErr;
    // The output is compared as a whole, so the order of the keys, the line ends and the number
    // format are all fixed. Range values keep a decimal part even when whole, as in 3.0, while
    // counts have none. The two scans of huge.txt are counted although their range is null.
    EXPECT_EQ(run.m_strOut,
              "{\"input\":\"" + inputs[0] +
                  "\",\"mz_start\":99.5,\"mz_end\":100.25,\"scan_start\":3.0,"
                  "\"scan_end\":7.0,\"time_start\":0.1,\"time_end\":0.3,\"scan_count\":2,"
                  "\"time_count\":2,\"peaks\":2}\n"
                  // Nothing found: no ranges.
                  "{\"input\":\"" +
                  inputs[1] +
                  "\",\"mz_start\":null,\"mz_end\":null,\"scan_start\":null,\"scan_end\":null,"
                  "\"time_start\":null,\"time_end\":null,\"scan_count\":0,\"time_count\":0,"
                  "\"peaks\":0,\"notes\":[\"no peaks: the m/z range is null\"]}\n"
                  // JSON has no number for an infinity: null, and a note.
                  "{\"input\":\"" +
                  inputs[2] +
                  "\",\"mz_start\":null,\"mz_end\":null,\"scan_start\":null,\"scan_end\":null,"
                  "\"time_start\":null,\"time_end\":null,\"scan_count\":2,\"time_count\":0,"
                  "\"peaks\":0,\"notes\":[\"no peaks: the m/z range is null\",\"scan_start is "
                  "-inf, written as null\",\"scan_end is inf, written as null\"]}\n");
    // The lack of peaks is also told on standard error, with the name of the input.
    EXPECT_TRUE(Contains(run.m_strErr, inputs[1] + ": no peaks")) << run.m_strErr;

    // Without --json the same command prints a table for people, a header and one row per input.
    // Only a few cells are looked for, so the column layout is free to change.
    const CRun table = RunCli({"dimension", inputs[0]});
    EXPECT_EQ(table.m_nExit, 0);
    const std::vector<std::string> lines = Lines(table.m_strOut);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(Contains(lines[0], "m/z start")) << lines[0];
    EXPECT_TRUE(Contains(lines[1], inputs[0]) && Contains(lines[1], "100.25")) << lines[1];
}

// Ctrl-C, SIGTERM and SIGHUP cancel the running pass: its cancelled status, the shell's
// exit code for the signal, and no file left behind (nor the temporary one the matrix is
// written to). /dev/zero never ends, so the pass is still running whenever the signal
// arrives.
TEST_F(CliTest, InterruptCancelsTheRunningPassAndLeavesNothing)
{
    const std::string strOutput = m_dir.Path("zero.csv");
    // m_strRunning is the text that RunCli waits for before it sends the signal, and it also shows
    // which pass was reached; m_strCancelled is the status that this pass must then report.
    const struct
    {
        std::vector<std::string> m_args;
        std::string m_strRunning;
        std::string m_strCancelled;
        int m_nSignal;
    } CASES[] = {
        // With both ranges given, process reads at once; without, it surveys first.
        {{"process", "--mz", "50:700:10", "--scan", "1:150:5", "-o", strOutput, "/dev/zero"},
         "Reading...",
         "Processing Cancelled",
         SIGINT},
        {{"dimension", "/dev/zero"}, "Dimensioning...", "Dimensioning Cancelled", SIGINT},
        {{"process", "--auto", "-o", strOutput, "/dev/zero"},
         "Dimensioning...",
         "Dimensioning Cancelled",
         SIGINT},
        {{"process", "--mz", "50:700:10", "-o", strOutput, "/dev/zero"},
         "Dimensioning...",
         "Dimensioning Cancelled",
         SIGTERM},
        {{"process", "--mz", "50:700:10", "--scan", "1:150:5", "-o", strOutput, "/dev/zero"},
         "Reading...",
         "Processing Cancelled",
         SIGHUP},
    };
    for (const auto& testCase : CASES)
    {
        // The terminal is needed: the progress text is drawn only there, and RunCli sends the
        // signal once it sees that text. Through a pipe the text would not appear, and the endless
        // input would run until the hang guard killed it.
        const CRun run = RunCli(testCase.m_args, true, testCase.m_strRunning, testCase.m_nSignal);
        // The codes are 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP. RunCli reports the
        // same numbers for a program that the signal simply killed, so it is the cancelled message
        // checked next that shows an orderly stop.
        ASSERT_EQ(run.m_nExit, 128 + testCase.m_nSignal) << run.m_strErr;
        EXPECT_TRUE(Contains(run.m_strErr, "/dev/zero: " + testCase.m_strCancelled))
            << run.m_strErr;
        EXPECT_EQ(run.m_strOut, "");
        // The input lies outside this folder, so the folder has to be completely empty after each
        // case, which covers the output, its .json and temporary files under whatever name.
        EXPECT_TRUE(FolderNames(m_dir.Path("")).empty());
    }
}

// The progress line is drawn only for a person: on a terminal and without -q. It is erased
// when the input is done.
TEST_F(CliTest, ProgressOnlyOnATerminalWithoutQuiet)
{
    const std::string strInput = m_dir.Write("run.txt", RUN_TEXT);
    // The first case is the only one that expects progress; each of the others takes away one
    // condition, first by adding -q and then by using a pipe.
    const struct
    {
        bool m_bTerminal;
        bool m_bQuiet;
        bool m_bProgress;
    } CASES[] = {
        {true, false, true},
        {true, true, false},
        {false, false, false},
    };
    for (const auto& testCase : CASES)
    {
        // Each turn writes run.csv beside the same input, so --force is needed from the second
        // turn on.
        std::vector<std::string> args = Args({"process", "--force"}, SMALL_RANGES);
        if (testCase.m_bQuiet)
            args.push_back("-q");
        args.push_back(strInput);
        const CRun run = RunCli(args, testCase.m_bTerminal);
        EXPECT_EQ(run.m_nExit, 0);
        if (testCase.m_bProgress)
        {
            // The carriage return moves to the start of the line so that each update can draw over
            // the one before. "[1/1]" is the position of the input in the batch, here the first of
            // one.
            EXPECT_EQ(run.m_strErr.rfind("\r[1/1] run.txt: ", 0), 0u) << run.m_strErr;
            // The carriage return followed by ESC [K clears the line from its start to its end. As
            // this must be the last thing written, the line is gone when the program ends.
            EXPECT_TRUE(run.m_strErr.ends_with("\r\x1b[K")) << run.m_strErr;
        }
        else
            EXPECT_EQ(run.m_strErr, "");
    }
}
} // namespace
