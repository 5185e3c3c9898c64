// What a conversion's user can rely on: the input is never replaced, the record tells how a
// matrix was made and what became of every peak, inputs without a range are refused, and a
// reader that goes away is a write error.

#include "CliRun.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// Peaks of every fate on the small ranges (m/z 100 to 103, scans 1 and 2): one before the
// first scan line, one binned, one below and one above the m/z range, one without intensity,
// one line that holds no number, and one in a scan beyond the scan range.
const char FATES[] = "100\t5\n"
                     "Scan\t\t1\nRetention Time\t0.5\n100\t10\n99\t3\n104.6\t4\n101\t0\nabc\n"
                     "Scan\t\t5\nRetention Time\t1.0\n102\t7\n";

nlohmann::json ReadJson(const std::string& strText)
{
    return nlohmann::json::parse(strText);
}
} // namespace

TEST_F(CliTest, OutputIsNeverTheInput)
{
    const std::string strRun = m_dir.Write("run.txt", RUN_TEXT);
    const std::string strCsvRun = m_dir.Write("export.csv", RUN_TEXT);
    const std::string strLink = m_dir.Path("link.csv");
    std::filesystem::create_symlink(strRun, strLink);
    const struct
    {
        std::vector<std::string> m_args;
        std::string m_strInput;
    } CASES[] = {
        {{"-o", strRun, strRun}, strRun},
        {{strCsvRun}, strCsvRun}, // a text export named .csv: its default output is itself
        {{"-o", strLink, strRun}, strRun},
    };
    for (const auto& testCase : CASES)
    {
        SCOPED_TRACE(testCase.m_args.front());
        const CRun run = RunCli(Args(Args({"process", "--force"}, SMALL_RANGES), testCase.m_args));
        EXPECT_EQ(run.m_nExit, 1);
        EXPECT_TRUE(Contains(run.m_strErr, "is the input itself")) << run.m_strErr;
        EXPECT_EQ(ReadFile(testCase.m_strInput), RUN_TEXT);
    }
    EXPECT_EQ(FolderNames(m_dir.Path("")),
              (std::vector<std::string>{"export.csv", "link.csv", "run.txt"}));
}

// Every peak counted by its fate, on the axis where it fell; the record in the file and on
// standard output; clamp adds what lies beyond to the end bins, drop leaves it out.
TEST_F(CliTest, RecordSaysHowTheMatrixWasMade)
{
    const std::string strInput = m_dir.Write("fates.txt", FATES);
    const struct
    {
        std::string m_strOutside;
        uint64_t m_nBinned, m_nEmptyRows;
        std::string m_strFirstLine; // of m/z 100: scans 1 and 2
    } CASES[] = {
        {"clamp", 4, 0, "100.000000,13.000000,0.000000"}, // 10 + 3 below the range
        {"drop", 1, 1, "100.000000,10.000000,0.000000"},
    };
    for (const auto& testCase : CASES)
    {
        SCOPED_TRACE(testCase.m_strOutside);
        const std::string strOutput = m_dir.Path(testCase.m_strOutside + ".csv");
        const CRun run = RunCli(Args(Args({"process", "--json", "--outside", testCase.m_strOutside,
                                           "-o", strOutput, strInput},
                                          SMALL_RANGES),
                                     {}));
        ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
        ASSERT_EQ(Lines(run.m_strOut).size(), 1u);
        const nlohmann::json record = ReadJson(run.m_strOut);
        EXPECT_EQ(record, ReadJson(ReadFile(m_dir.Path(testCase.m_strOutside + ".json"))));
        EXPECT_EQ(Lines(ReadFile(strOutput)).at(1), testCase.m_strFirstLine);

        EXPECT_EQ(record["record_version"], 1);
        EXPECT_EQ(record["input"]["path"], strInput);
        EXPECT_EQ(record["input"]["kind"], "text");
        EXPECT_EQ(record["input"]["bytes"], sizeof FATES - 1);
        EXPECT_EQ(record["outputs"]["matrix"], strOutput);
        EXPECT_TRUE(record["outputs"]["picture"].is_null());
        const nlohmann::json& parameters = record["parameters"];
        EXPECT_EQ(parameters["mz"],
                  nlohmann::json::parse(
                      R"({"start":100.0,"end":103.0,"bins":4,"step":1.0,"unit":"m/z","kind":"count",
                     "from_survey":false})"));
        EXPECT_EQ(parameters["rows"]["unit"], "scan number");
        EXPECT_EQ(parameters["averaging"], "scan-mean");
        EXPECT_EQ(parameters["outside"], testCase.m_strOutside);
        EXPECT_EQ(parameters["ranges_from_survey"], false);

        const nlohmann::json& counts = record["counts"];
        EXPECT_EQ(counts["scan_lines"], 2);
        EXPECT_EQ(counts["time_lines"], 2);
        EXPECT_EQ(counts["row_lines_outside"], 1);
        EXPECT_EQ(counts["peaks"], 7);
        EXPECT_EQ(counts["peaks_binned"], testCase.m_nBinned);
        EXPECT_EQ(
            counts["peaks_skipped"],
            nlohmann::json::parse(
                R"({"not_a_number":1,"not_positive":1,"before_first_row_line":1,"outside_windows":0})"));
        EXPECT_EQ(
            counts["peaks_outside"],
            nlohmann::json::parse(R"({"mz_below":1,"mz_above":1,"rows_below":0,"rows_above":1})"));
        EXPECT_EQ(counts["empty_rows"], testCase.m_nEmptyRows);
    }

    const CRun bare =
        RunCli(Args(Args({"process", "-q", "--no-record", "-o", m_dir.Path("bare.csv"), strInput},
                         SMALL_RANGES),
                    {}));
    EXPECT_EQ(bare.m_nExit, 0) << bare.m_strErr;
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("bare.json")));
}

// A range taken from the input that is not finite is refused, with the input and the axis
// named; an input with nothing to take a range from bins nothing and says why. Either way,
// with --auto or without, nothing is written.
TEST_F(CliTest, AutoRefusesInputsWithoutARange)
{
    const std::string strNoDigits(200, '\xE9'); // bytes that hold no number and no header
    const struct
    {
        std::string m_strName, m_strText;
        std::vector<std::string> m_args;
        std::string m_strWhy;
    } CASES[] = {
        {"empty.txt", "", {}, "no peak was binned: the input holds no peaks"},
        {"binary.txt", strNoDigits, {}, "no peak was binned"},
        {"huge.txt", "Scan\t\t1\n1e39\t5\n", {}, "to inf, is not finite; give --mz"},
        {"noscans.txt", "Retention Time\t1\n100\t5\n", {}, "holds no scan lines"},
        {"notimes.txt", "Scan\t\t1\n100\t5\n", {"--axis", "time"}, "no retention-time lines"},
    };
    for (const auto& testCase : CASES)
        for (const char* szAuto : {"--auto", "--quiet"})
        {
            SCOPED_TRACE(testCase.m_strName + " " + szAuto);
            const std::string strInput = m_dir.Write(testCase.m_strName, testCase.m_strText);
            const CRun run = RunCli(
                Args({"process", szAuto, "-o", m_dir.Path("out.csv"), strInput}, testCase.m_args));
            EXPECT_EQ(run.m_nExit, 1);
            EXPECT_TRUE(Contains(run.m_strErr, strInput + ": ") &&
                        Contains(run.m_strErr, testCase.m_strWhy))
                << run.m_strErr;
            EXPECT_FALSE(std::filesystem::exists(m_dir.Path("out.csv")));
        }
}

// A reader that goes away mid-matrix: a write error that says so, not a silent death.
TEST_F(CliTest, ReaderThatGoesAwayIsAWriteError)
{
    const std::string strFifo = m_dir.Path("matrix.csv");
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
    std::thread reader(
        [&]
        {
            const int nFile = ::open(strFifo.c_str(), O_RDONLY);
            char c;
            if (nFile >= 0 && ::read(nFile, &c, 1) == 1)
                ::close(nFile);
        });
    const CRun run =
        RunCli({"process", "-q", "--force", "--no-record", "-o", strFifo, SamplePath()});
    // A reader still waiting for a writer (the program never opened the FIFO) is let go.
    const int nRelease = ::open(strFifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (nRelease >= 0)
        ::close(nRelease);
    reader.join();
    EXPECT_EQ(run.m_nExit, 1);
    EXPECT_EQ(run.m_strErr, "orvanto-cli: " + strFifo + ": cannot write: Broken pipe\n");
}

// A gzip-compressed text export reads as its text; the number of cores changes nothing.
TEST_F(CliTest, CompressedExportsAndCoreLimitsGiveTheSameMatrix)
{
    const std::string strPlain = m_dir.Path("sample.txt");
    std::filesystem::copy_file(SamplePath(), strPlain);
    ASSERT_EQ(std::system(("gzip -k " + strPlain).c_str()), 0);
    ASSERT_EQ(RunCli({"process", "-q", strPlain}).m_nExit, 0);
    const std::string strExpected = ReadFile(m_dir.Path("sample.csv"));
    const struct
    {
        std::vector<std::string> m_args;
        bool m_bGzip;
    } CASES[] = {
        {{strPlain + ".gz"}, true},
        {{"--threads", "1", strPlain}, false},
    };
    for (const auto& testCase : CASES)
    {
        SCOPED_TRACE(testCase.m_args.front());
        const CRun run =
            RunCli(Args({"process", "-q", "--json", "--force", "-o", m_dir.Path("other.csv")},
                        testCase.m_args));
        ASSERT_EQ(run.m_nExit, 0) << run.m_strErr;
        EXPECT_TRUE(ReadFile(m_dir.Path("other.csv")) == strExpected);
        EXPECT_EQ(ReadJson(run.m_strOut)["input"]["gzip"], testCase.m_bGzip);
    }
    EXPECT_EQ(RunCli({"process", "--threads", "0", strPlain}).m_nExit, 2);
}

// Standard input and pipes are known by their content, as files are, and can be surveyed
// first; standard output takes the matrix itself. Each gives the bytes of the file's matrix.
TEST_F(CliTest, PipesAndStandardStreamsGiveTheFilesMatrix)
{
    const std::string strFixtures = ORVANTO_MS_FIXTURES;
    const std::string strCli = ORVANTO_CLI;
    const std::string strFifo = m_dir.Path("fifo");
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
    for (const std::string& strInput :
         {SamplePath(), strFixtures + "/run-32.mzML", strFixtures + "/run-32.mzXML.gz",
          strFixtures + "/run.txt.gz"})
    {
        SCOPED_TRACE(strInput);
        const std::string strFile = m_dir.Path("file.npy");
        ASSERT_EQ(
            RunCli({"process", "-q", "--force", "--no-record", "-o", strFile, strInput}).m_nExit,
            0);
        const std::string strExpected = ReadFile(strFile);
        const struct
        {
            std::string m_strCommand, m_strOutput, m_strWhy;
        } CASES[] = {
            {"cat '" + strInput + "' | '" + strCli + "' process -q --no-record -o out.npy -",
             "out.npy", "a pipe as standard input"},
            {"'" + strCli + "' process -q --no-record -o out.npy - < '" + strInput + "'", "out.npy",
             "a file as standard input"},
            {"'" + strCli + "' process -q --format npy -o - '" + strInput + "' > stdout.npy",
             "stdout.npy", "the matrix on standard output"},
            {"(cat '" + strInput + "' > fifo &) ; '" + strCli +
                 "' process -q --no-record -o out.npy fifo",
             "out.npy", "a FIFO"},
        };
        for (const auto& c : CASES)
        {
            SCOPED_TRACE(c.m_strWhy);
            std::filesystem::remove(m_dir.Path(c.m_strOutput));
            const std::string strShell = "cd '" + m_dir.Path("") + "' && " + c.m_strCommand;
            ASSERT_EQ(std::system(strShell.c_str()), 0);
            EXPECT_TRUE(ReadFile(m_dir.Path(c.m_strOutput)) == strExpected);
        }
        EXPECT_FALSE(std::filesystem::exists(m_dir.Path("-")));
        EXPECT_FALSE(std::filesystem::exists(m_dir.Path("-.json")));
    }
    // Standard input has no name to make an output's from.
    EXPECT_EQ(RunCli({"process", "-q", "-"}).m_nExit, 2);
}

// A record belongs to its matrix: another matrix of the same name is not given it.
TEST_F(CliTest, ARecordIsNotTakenFromItsMatrix)
{
    const std::string strInput = m_dir.Write("run.txt", RUN_TEXT);
    ASSERT_EQ(RunCli(Args({"process", "-q", strInput}, SMALL_RANGES)).m_nExit, 0);
    const std::string strRecord = ReadFile(m_dir.Path("run.json"));
    const CRun npy = RunCli(
        Args({"process", "-q", "--force", "-o", m_dir.Path("run.npy"), strInput}, SMALL_RANGES));
    EXPECT_EQ(npy.m_nExit, 1);
    EXPECT_TRUE(Contains(npy.m_strErr, "is that of the matrix " + m_dir.Path("run.csv")))
        << npy.m_strErr;
    EXPECT_EQ(ReadFile(m_dir.Path("run.json")), strRecord);
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("run.npy")));
    // Its own matrix, written again, takes it back.
    EXPECT_EQ(RunCli(Args({"process", "-q", "--force", strInput}, SMALL_RANGES)).m_nExit, 0);
}

// What a conversion did not do as asked is said: clamping that piles whole scans into an end
// row (on standard error and in the record's notes), and a failed input's line with --json.
TEST_F(CliTest, ClampingAndFailuresAreSaid)
{
    const std::string strInput = m_dir.Write("late.txt", "Scan\t\t1011\n100.0\t10\nScan\t\t1012\n"
                                                         "101.0\t5\n");
    const CRun clamped = RunCli({"process", "-q", "--json", "--scan", "1:150:75", "-o",
                                 m_dir.Path(""), strInput, m_dir.Path("missing.txt")});
    EXPECT_EQ(clamped.m_nExit, 1);
    EXPECT_TRUE(Contains(clamped.m_strErr, "orvanto-cli: warning: " + strInput +
                                               ": 2 of 2 scan lines, with 100.0 % of the peaks, "
                                               "lie beyond the scan-number range 1 to 150"))
        << clamped.m_strErr;
    const std::vector<std::string> lines = Lines(clamped.m_strOut);
    ASSERT_EQ(lines.size(), 2u) << clamped.m_strOut;
    const nlohmann::json record = nlohmann::json::parse(lines[0]);
    ASSERT_EQ(record["notes"].size(), 1u);
    EXPECT_TRUE(Contains(record["notes"][0], "scan-number range 1 to 150"));
    const nlohmann::json failed = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(failed["input"], m_dir.Path("missing.txt"));
    EXPECT_TRUE(Contains(failed["error"], "No such file or directory"));

    // Ranges from the run: nothing to say.
    const CRun surveyed =
        RunCli({"process", "-q", "--force", "-o", m_dir.Path("late.csv"), strInput});
    EXPECT_EQ(surveyed.m_nExit, 0);
    EXPECT_EQ(surveyed.m_strErr, "");
}
