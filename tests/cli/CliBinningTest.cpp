// The m/z bins and the cell aggregations as the command line offers them, checked against
// values worked out here.

#include "CliRun.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace
{
// Row 1 holds two scan lines (both scan 1), row 2 one; m/z 100 gets two peaks in scan 1.
const char AGGREGATES[] = "Scan\t\t1\n100\t10\n100.2\t30\n101\t5\n"
                          "Scan\t\t1\n100\t6\n"
                          "Scan\t\t2\n100\t4\n";

// Gives six digits after the point, as the CSV has them. The buffer is ample for the m/z values
// used here; snprintf would cut a longer text short.
std::string Fixed6(double d)
{
    char szText[64];
    std::snprintf(szText, sizeof szText, "%f", d);
    return szText;
}
} // namespace

TEST_F(CliTest, AggregationsGiveWhatTheirNamesSay)
{
    const std::string strInput = m_dir.Write("run.txt", AGGREGATES);
    // Peaks 10 and 30 in one scan line and 6 in the other give, for m/z 100 in scan 1: scan-mean
    // (40 + 6) / 2 = 23, peak-mean 46 / 3 = 15.33, sum 46, max 30, count 3. At m/z 101 the one
    // peak of 5 gives scan-mean 5 / 2 = 2.5, as the line without it counts as 0, but peak-mean 5 /
    // 1 = 5.
    const struct
    {
        std::vector<std::string> m_args;
        std::string m_strLine100, m_strLine101; // m/z 100 and 101, scans 1 and 2
    } CASES[] = {
        {{}, "100.000000,23.000000,4.000000", "101.000000,2.500000,0.000000"},
        {{"--agg", "scan-mean"}, "100.000000,23.000000,4.000000", "101.000000,2.500000,0.000000"},
        {{"--per-peak"}, "100.000000,15.333333,4.000000", "101.000000,5.000000,0.000000"},
        {{"--agg", "peak-mean"}, "100.000000,15.333333,4.000000", "101.000000,5.000000,0.000000"},
        {{"--agg", "sum"}, "100.000000,46.000000,4.000000", "101.000000,5.000000,0.000000"},
        {{"--agg", "max"}, "100.000000,30.000000,4.000000", "101.000000,5.000000,0.000000"},
        {{"--agg", "count"}, "100.000000,3.000000,1.000000", "101.000000,1.000000,0.000000"},
    };
    for (const auto& testCase : CASES)
    {
        // The default case has no arguments, and back() on an empty vector is undefined, so it
        // gets a name of its own.
        SCOPED_TRACE(testCase.m_args.empty() ? "default" : testCase.m_args.back());
        const std::string strOutput = m_dir.Path("out.csv");
        const CRun run =
            RunCli(Args(Args({"process", "-q", "--force", "--no-record", "-o", strOutput, strInput},
                             SMALL_RANGES),
                        testCase.m_args));
        // The cases share out.csv, so a failed run must stop the test before the file of an
        // earlier case is read as its result.
        ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
        const std::vector<std::string> lines = Lines(ReadFile(strOutput));
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[1], testCase.m_strLine100);
        EXPECT_EQ(lines[2], testCase.m_strLine101);
    }
    // Two aggregations at once and an unknown name are wrong usage, exit code 2; a run that fails
    // on its input gives 1, as the tests below check.
    EXPECT_EQ(RunCli({"process", "--agg", "sum", "--per-peak", strInput}).m_nExit, 2);
    EXPECT_EQ(RunCli({"process", "--agg", "median", strInput}).m_nExit, 2);
}

// ppm bins: each value 1.1 times the one before, from 100 until one is at or beyond 200; a
// peak goes to the nearer value on a log scale (the edge is 100 * sqrt(1.1) = 104.88...).
// Da bins: 0.5 apart until a bin ends at or beyond the end.
TEST_F(CliTest, PpmAndWidthBinsLayOutTheMzAxis)
{
    const std::string strInput =
        m_dir.Write("run.txt", "Scan\t\t1\n104.88\t1\n104.89\t2\n199\t3\n250\t4\n");
    std::vector<std::string> ppmAxis;
    // Pushes before it tests, so the axis ends with the first value at or beyond 200: 100, 110,
    // 121 and so on to 194.87 and 214.36, nine in all.
    for (double d = 100.0;; d *= 1.1)
    {
        // Narrowed to float before printing, since six decimals show the rounding: 133.1 prints as
        // 133.100006.
        ppmAxis.push_back(Fixed6(float(d)));
        if (d >= 200.0)
            break;
    }
    ASSERT_EQ(ppmAxis.size(), 9u);
    // 100000 ppm is the factor 1.1. In the Da case all four peaks lie beyond 101, so the last bin
    // gets them all: 1 + 2 + 3 + 4 = 10.
    const struct
    {
        std::string m_strMz;
        std::vector<std::string> m_axis;
        std::vector<std::pair<size_t, std::string>> m_cells; // line, value in scan 1
    } CASES[] = {
        {"100:200:100000ppm",
         ppmAxis,
         {{0, "1.000000"}, {1, "2.000000"}, {7, "3.000000"}, {8, "4.000000"}}},
        {"100:101:0.5da",
         {"100.000000", "100.500000", "101.000000"},
         {{0, "0.000000"}, {2, "10.000000"}}},
    };
    for (const auto& testCase : CASES)
    {
        SCOPED_TRACE(testCase.m_strMz);
        const std::string strOutput = m_dir.Path("out.csv");
        // With a single scan row the second field of a line is scan 1, and with sum a cell shows
        // which peaks it took.
        const CRun run = RunCli({"process", "-q", "--force", "--no-record", "--agg", "sum", "--mz",
                                 testCase.m_strMz, "--scan", "1:1:1", "-o", strOutput, strInput});
        ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
        const std::vector<std::string> lines = Lines(ReadFile(strOutput));
        ASSERT_EQ(lines.size(), testCase.m_axis.size() + 1);
        for (size_t j = 0; j < testCase.m_axis.size(); ++j)
            EXPECT_EQ(Fields(lines[j + 1])[0], testCase.m_axis[j]);
        for (const auto& [nLine, strValue] : testCase.m_cells)
            EXPECT_EQ(Fields(lines[nLine + 1])[1], strValue) << nLine;
    }
    // Steps by a ratio never leave 0, so a ppm axis cannot start there; a zero or negative width
    // never reaches the end, and x is no number.
    for (const char* szBad : {"0:100:5ppm", "100:200:0ppm", "100:200:-1da", "100:200:xppm"})
        EXPECT_EQ(RunCli({"process", "--mz", szBad, strInput}).m_nExit, 2) << szBad;
}

// MS2 maps: the MS2 spectra of a run that interleaves them with MS1 spectra, one isolation
// window of a DIA run, and every window of it at once, each the matrix of the text export
// of just those spectra.
TEST_F(CliTest, MsLevelsAndIsolationWindowsPickTheirSpectra)
{
    const std::string strFixtures = ORVANTO_MS_FIXTURES;
    // Run and export are binned on the same grid, as the outputs are compared byte for byte.
    const std::vector<std::string> GRID = {"--mz", "100:700:601", "--scan", "1:30:15"};
    // Each call overwrites m.csv, so it returns the contents, not the path. EXPECT is used because
    // a failed ASSERT returns without a value and cannot stand in a lambda that returns a string.
    auto matrix = [&](const std::vector<std::string>& args, const std::string& strInput)
    {
        const std::string strOutput = m_dir.Path("m.csv");
        const CRun run = RunCli(
            Args(Args({"process", "-q", "--force", "--no-record", "-o", strOutput, strInput}, GRID),
                 args));
        EXPECT_EQ(run.m_nExit, 0) << run.m_strErr;
        return ReadFile(strOutput);
    };
    // 400.505 still finds the window at 400.5, so the value given need not be exact.
    const struct
    {
        std::vector<std::string> m_args;
        std::string m_strRun, m_strExport;
    } CASES[] = {
        {{"--ms-level", "2"}, "run-32.mzML", "run-ms2.txt"},
        {{"--ms-level", "2"}, "run-64-zlib-nested.mzXML", "run-ms2.txt"},
        {{"--ms-level", "2", "--isolation", "500.5"}, "dia.mzML", "dia-ms2-500.5.txt"},
        {{"--ms-level", "2", "--isolation", "400.505"}, "dia.mzML", "dia-ms2-400.5.txt"},
    };
    for (const auto& testCase : CASES)
    {
        SCOPED_TRACE(testCase.m_strRun + " " + testCase.m_args.back());
        const std::string strExpected = matrix({}, strFixtures + "/" + testCase.m_strExport);
        // Compared inside EXPECT_TRUE, so a mismatch does not print two whole matrices.
        EXPECT_TRUE(matrix(testCase.m_args, strFixtures + "/" + testCase.m_strRun) == strExpected);
    }

    // One run with --per-isolation writes a file for each window, with the window added to the
    // name: dia.csv becomes dia_400.5.csv and so on.
    const CRun each = RunCli(Args(Args({"process", "-q", "--ms-level", "2", "--per-isolation", "-o",
                                        m_dir.Path("dia.csv"), strFixtures + "/dia.mzML"},
                                       GRID),
                                  {}));
    ASSERT_EQ(each.m_nExit, 0) << each.m_strErr;
    for (const char* szWindow : {"400.5", "500.5", "600.5"})
    {
        SCOPED_TRACE(szWindow);
        const std::string strExpected =
            matrix({}, strFixtures + "/dia-ms2-" + std::string(szWindow) + ".txt");
        EXPECT_TRUE(ReadFile(m_dir.Path("dia_" + std::string(szWindow) + ".csv")) == strExpected);
    }

    // These are well-formed commands that the input cannot satisfy, so they end with 1, not 2.
    // m_strWhy is a part of the message, not the whole.
    const struct
    {
        std::vector<std::string> m_args;
        std::string m_strInput, m_strWhy;
    } REFUSED[] = {
        {{"--ms-level", "2"}, "run.txt", "a text export has no MS levels"},
        {{"--per-isolation"}, "run.txt", "a text export has no MS levels"},
        {{"--isolation", "500.5"}, "run-32.mzXML", "from mzML runs only"},
        {{"--ms-level", "1", "--per-isolation"}, "dia.mzML", "have no isolation windows"},
        // Nothing to bin is a failure, not an all-zero matrix.
        {{"--ms-level", "3"}, "run-32.mzML", "no peak was binned: the run holds no spectra of MS"},
        {{"--ms-level", "2", "--isolation", "123"}, "dia.mzML", "has an isolation window at 123"},
    };
    for (const auto& testCase : REFUSED)
    {
        SCOPED_TRACE(testCase.m_strWhy);
        const CRun run = RunCli(Args({"process", "-q", "--no-record", "-o", m_dir.Path("x.csv"),
                                      strFixtures + "/" + testCase.m_strInput},
                                     testCase.m_args));
        EXPECT_EQ(run.m_nExit, 1);
        EXPECT_TRUE(Contains(run.m_strErr, testCase.m_strWhy)) << run.m_strErr;
        // A refusal must leave no output. The path is shared, so a file left by one case would
        // fail the ones after it as well.
        EXPECT_FALSE(std::filesystem::exists(m_dir.Path("x.csv")));
    }
    // ... unless the empty matrix is asked for, as a study that wants every run's may.
    const CRun empty = RunCli({"process", "-q", "--ms-level", "3", "--allow-empty", "-o",
                               m_dir.Path("x.csv"), strFixtures + "/run-32.mzML"});
    // The same request for level 3 was refused above. x.csv was absent until now, so this run made
    // it.
    EXPECT_EQ(empty.m_nExit, 0) << empty.m_strErr;
    EXPECT_TRUE(std::filesystem::exists(m_dir.Path("x.csv")));
}

// Polarity and ion mobility: --polarity keeps the spectra of one polarity (the matrix of
// their text export); a run holding both, or carrying mobility, is converted as before with
// one warning per run on standard error; the option means nothing for a text export.
TEST_F(CliTest, PolarityIsChosenAndMobilityIsNeverSilent)
{
    const std::string strFixtures = ORVANTO_MS_FIXTURES;
    const std::vector<std::string> GRID = {"--mz", "100:700:601", "--scan", "1:30:15"};
    // Returns the whole run, since the checks need standard error and the exit code too; the
    // matrix stays in m.csv until the next call.
    auto convert = [&](const std::vector<std::string>& args, const std::string& strInput)
    {
        return RunCli(Args(Args({"process", "-q", "--force", "--no-record", "-o",
                                 m_dir.Path("m.csv"), strFixtures + "/" + strInput},
                                GRID),
                           args));
    };
    const struct
    {
        std::vector<std::string> m_args;
        std::string m_strRun;
        std::string m_strExport;  // whose matrix it is
        std::string m_strWarning; // the one warning after "INPUT: "; empty: none
    } CASES[] = {
        {{"--polarity", "positive"}, "polarity.mzML", "polarity-positive.txt", ""},
        {{"--polarity", "negative"}, "polarity.mzXML", "polarity-negative.txt", ""},
        {{},
         "mobility-array.mzML",
         "mobility.txt",
         "the spectra carry ion mobility (mean inverse reduced ion mobility array, MS:1003006, "
         "0.625 to 1.375 Vs/cm^2): each cell sums over it; the matrix has no mobility axis"},
        {{},
         "mobility-value.mzML",
         "mobility.txt",
         "the spectra carry ion mobility (inverse reduced ion mobility, MS:1002815, 0.625 to "
         "1.375 Vs/cm^2): each cell sums over it; the matrix has no mobility axis"},
    };
    for (const auto& testCase : CASES)
    {
        SCOPED_TRACE(testCase.m_strRun);
        // The export goes first and its matrix is read at once, as the second run writes to the
        // same file.
        ASSERT_EQ(convert({}, testCase.m_strExport).m_nExit, 0);
        const std::string strExpected = ReadFile(m_dir.Path("m.csv"));
        const CRun run = convert(testCase.m_args, testCase.m_strRun);
        ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
        EXPECT_TRUE(ReadFile(m_dir.Path("m.csv")) == strExpected);
        // All of standard error is compared, so a case without a warning must print nothing and
        // the others exactly one line, even under -q.
        EXPECT_EQ(run.m_strErr, testCase.m_strWarning.empty()
                                    ? std::string()
                                    : "orvanto-cli: warning: " + strFixtures + "/" +
                                          testCase.m_strRun + ": " + testCase.m_strWarning + "\n");
    }

    // Both polarities binned together, as before, with the warning and the record's note.
    const std::string strInput = strFixtures + "/polarity.mzML";
    const CRun both = RunCli(Args(
        Args({"process", "-q", "--json", "--no-record", "-o", m_dir.Path("both.csv"), strInput},
             GRID),
        {}));
    ASSERT_EQ(both.m_nExit, 0) << both.m_strErr;
    const std::string strWarning = "the run holds spectra of both polarities (4 positive, 4 "
                                   "negative), binned together; --polarity positive or "
                                   "--polarity negative keeps one";
    EXPECT_EQ(both.m_strErr, "orvanto-cli: warning: " + strInput + ": " + strWarning + "\n");
    // The report on standard output repeats the warning's text, so a caller that drops standard
    // error still learns of it.
    EXPECT_TRUE(Contains(both.m_strOut, "\"notes\":[\"" + strWarning + "\"]")) << both.m_strOut;
    const CRun chosen = RunCli(Args(Args({"process", "-q", "--json", "--no-record", "--polarity",
                                          "negative", "-o", m_dir.Path("neg.csv"), strInput},
                                         GRID),
                                    {}));
    EXPECT_TRUE(Contains(chosen.m_strOut, "\"polarity\":\"negative\"")) << chosen.m_strOut;
    // Of the 4 positive and 4 negative spectra, keeping the negative ones skips 4.
    EXPECT_TRUE(Contains(chosen.m_strOut, "\"spectra_skipped_for_polarity\":4")) << chosen.m_strOut;

    // The survey's table and lines say what was found.
    const CRun table = RunCli({"dimension", "-q", strInput, strFixtures + "/mobility-value.mzML"});
    ASSERT_EQ(table.m_nExit, 0) << table.m_strErr;
    const std::vector<std::string> lines = Lines(table.m_strOut);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(Contains(lines[0], "polarity") && Contains(lines[0], "mobility")) << lines[0];
    EXPECT_TRUE(Contains(lines[1], "both")) << lines[1];
    EXPECT_TRUE(Contains(lines[2], "positive  MS:1002815 0.625-1.375 Vs/cm^2")) << lines[2];
    const CRun json = RunCli({"dimension", "--json", strInput});
    EXPECT_TRUE(Contains(json.m_strOut, "\"polarities\":{\"positive\":4,\"negative\":4}"))
        << json.m_strOut;

    const CRun text = convert({"--polarity", "positive"}, "run.txt");
    EXPECT_EQ(text.m_nExit, 1);
    EXPECT_TRUE(Contains(text.m_strErr, "--polarity: a text export states no polarity"))
        << text.m_strErr;
    // "both" is no value of the option, hence 2; leaving the option out is what bins both. The
    // text export above gives 1, as the option is valid there but the input cannot answer it.
    EXPECT_EQ(RunCli({"process", "--polarity", "both", strInput}).m_nExit, 2);
}
