// The process run: read pass, averaging, the matrix writer and their failure paths.

#include "BinningJob.h"
#include "IoHooks.h"
#include "TestSupport.h"
#include "matrix/OutputFile.h"
#include "matrix/OutputName.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace
{
// Fixture for the tests that drive the job from end to end or one stage at a time. SmallGrid, then
// Read, then IntegrateGrid, then Cells is the path for the read and averaging stages; ExampleGrid
// fills a grid by hand so that the writer can be tested without any input.
class ProcessRun : public CJobTest
{
protected:
    // g_pfnWriteOutput is a global that FailuresAndCancels replaces with a failing function.
    // Putting ::write back here keeps a test that stops early on an ASSERT from breaking the
    // writes of the tests after it.
    void TearDown() override { g_pfnWriteOutput = ::write; }

    // Small grids for small fixtures: m/z 100 to 103 in 4 bins, scans 1 to 3 in 3 rows,
    // times 1 to 2 in 2 rows.
    void SmallGrid(int32_t nAxis, int32_t bIntegrate)
    {
        // The four m/z bins from 100 to 103 are centred on 100, 101, 102 and 103, so the peaks in
        // the fixtures fall on bin centres. Both the scan and the time range are filled in, and
        // nAxis picks which of them makes the rows.
        std::lock_guard guard(m_job.m_lock);
        CBinningParameters parameters;
        parameters.m_fMzStart = 100;
        parameters.m_fMzEnd = 103;
        parameters.m_nMzBins = 4;
        parameters.m_fScanStart = 1;
        parameters.m_fScanEnd = 3;
        parameters.m_nScanCount = 3;
        parameters.m_fTimeStart = 1;
        parameters.m_fTimeEnd = 2;
        parameters.m_nTimeCount = 2;
        parameters.m_nAxis = nAxis;
        parameters.m_bIntegrate = bIntegrate;
        m_job.SetParameters(parameters);
    }
    // Runs the read pass alone: the fake host answers the open chooser with a freshly written
    // in.txt. The grid then holds plain sums, and the caller must still run IntegrateGrid to get
    // averages.
    int Read(const std::string& strBytes)
    {
        m_host.m_strOpenAnswer = m_dir.Write("in.txt", strBytes);
        return m_job.ReadInput();
    }
    // The grid's cells, row by row: "row: cell cell cell cell".
    std::vector<std::string> Cells()
    {
        // The number before the colon is the count of header lines that fell into the row, not the
        // row's scan number or time. Cells lie row after row, so cell j of row i is at i *
        // m_nMzBins + j. Values are printed with the stream's default six digits, so expected
        // cells should be short numbers such as 2.5.
        std::vector<std::string> rows;
        for (uint32_t i = 0; i < m_job.m_nRowBins; ++i)
        {
            std::ostringstream row;
            row << m_job.m_pRowScans[i] << ":";
            for (uint32_t j = 0; j < m_job.m_nMzBins; ++j)
                row << " " << m_job.m_pIntensity[i * m_job.m_nMzBins + j];
            rows.push_back(row.str());
        }
        return rows;
    }
    // The writer's example grid: rows 10 and 20, m/z 300, 300.5 and 301.
    void ExampleGrid()
    {
        // AllocateGrid sizes the arrays from the parameters, so these must be set first. The cells
        // are given row by row: row 10 holds 12.5, 0 and 3.25, row 20 holds 7, 1.75 and 0.1. A
        // failed ASSERT_TRUE leaves only this function, not the test that called it.
        std::lock_guard guard(m_job.m_lock);
        CBinningParameters parameters;
        parameters.m_nMzBins = 3;
        parameters.m_nScanCount = 2;
        m_job.SetParameters(parameters);
        ASSERT_TRUE(m_job.AllocateGrid());
        const float fMz[] = {300, 300.5f, 301}, fRows[] = {10, 20};
        const float fCells[] = {12.5f, 0, 3.25f, 7, 1.75f, 0.1f};
        std::copy(fMz, fMz + 3, m_job.m_pMzAxis.get());
        std::copy(fRows, fRows + 2, m_job.m_pRowAxis.get());
        std::copy(fCells, fCells + 6, m_job.m_pIntensity.get());
    }
};

// The written matrix is the grid turned on its side: a line for each m/z bin and a column for each
// row of the grid. The line for 300 therefore takes the first cell of both rows, 12.5 and 7.
const char* const EXAMPLE_MATRIX = "ScanNum->,10.000000,20.000000\n"
                                   "300.000000,12.500000,7.000000\n"
                                   "300.500000,0.000000,1.750000\n"
                                   "301.000000,3.250000,0.100000\n";
} // namespace

// Each case reads one small text, averages it and compares the whole grid. In the clamping case 50
// and 98.4 lie below the first bin and add 1 + 2 = 3 to it, while 1e9 goes to the last bin with 4;
// the single scan line leaves both sums undivided.
TEST_F(ProcessRun, ReadPassBinsPeaks)
{
    struct
    {
        int32_t m_nAxis, m_bIntegrate;
        std::string m_strBytes;
        std::vector<std::string> m_rows;
        const char* m_szWhy;
    } cases[] = {
        {0, 0, "", {"0: 0 0 0 0", "0: 0 0 0 0", "0: 0 0 0 0"}, "an empty file"},
        {0,
         1,
         "Scan\t\t1\n100\t5\n101\t7\nScan\t\t3\n103\t1\n103\t2",
         {"1: 5 7 0 0", "0: 0 0 0 0", "1: 0 0 0 3"},
         "scan rows; a last line without LF counts once"},
        {0,
         0,
         "100\t5\nScan\t\t2\n101\t1\n",
         {"0: 0 0 0 0", "1: 0 1 0 0", "0: 0 0 0 0"},
         "peaks before the first header line belong to no row"},
        {0,
         0,
         "Scan\t\t1\n100\t0\n100\t-3\n101\t2\n",
         {"1: 0 2 0 0", "0: 0 0 0 0", "0: 0 0 0 0"},
         "zero and negative intensities add nothing"},
        {0,
         1,
         "Scan\t\t1\n50\t1\n98.4\t2\n1e9\t4\n",
         {"1: 3 0 0 4", "0: 0 0 0 0", "0: 0 0 0 0"},
         "m/z below and above the range clamp to the end bins"},
        {0,
         0,
         "Scan\t\t2\nRetention Time\t2\n101\t1\nMyScan\n102\t1\n",
         {"0: 0 0 0 0", "2: 0 1 1 0", "0: 0 0 0 0"},
         "a scan line without a number keeps the last scan number"},
        {0,
         0,
         "MyScan\n101\t1\n",
         {"1: 0 1 0 0", "0: 0 0 0 0", "0: 0 0 0 0"},
         "... the first row's value before any"},
        {1,
         0,
         "Scan\t\t3\nRetention Time\t2\n101\t1\nScan\t\t1\n102\t1\nScan Retention\n103\t1\n",
         {"0: 0 0 0 0", "1: 0 1 1 1"},
         "time rows: scan lines change nothing"},
        {0,
         1,
         "Scan\t\t1\n100\t4\nScan\t\t1\n100\t6\nScan\t\t1\nScan\t\t1\nScan\t\t2\n101\t3\n",
         {"4: 2.5 0 0 0", "1: 0 3 0 0", "0: 0 0 0 0"},
         "per row: 4 lines and a sum of 10 give 2.5; one line keeps its sums"},
        {0,
         0,
         "Scan\t\t1\n100\t2\n100\t4\n100\t9\n101\t3\n",
         {"1: 5 3 0 0", "0: 0 0 0 0", "0: 0 0 0 0"},
         "per cell: peaks 2, 4 and 9 give 5"},
    };
    // The cases share one job, so they also show that a read pass starts from an empty grid: sums
    // and line counts left from the case before would spoil the expected rows.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szWhy);
        SmallGrid(c.m_nAxis, c.m_bIntegrate);
        ASSERT_EQ(Read(c.m_strBytes), 1);
        EXPECT_EQ(Snapshot(m_job).m_strStatus, "Reading Complete");
        // ReadInput does not set the job back to idle, because averaging and writing still follow
        // in a full run. The return to JOB_IDLE is checked in the tests that call ProcessInput.
        EXPECT_EQ(Snapshot(m_job).m_nState, JOB_RUNNING);
        ASSERT_EQ(m_job.IntegrateGrid(), 1);
        EXPECT_EQ(Cells(), c.m_rows);
    }
}

TEST_F(ProcessRun, AveragingModes)
{
    SmallGrid(0, 7); // any non-zero flag averages per row
    ASSERT_EQ(Read("Scan\t\t1\n100\t1\n100\t2\nScan\t\t1\n100\t3\n"), 1);
    m_job.IntegrateGrid();
    // The row has two scan lines, and all three peaks fall into one cell. Averaging per row
    // divides by the lines and gives 3; dividing by the peaks would give 2, so the two modes
    // cannot be confused here.
    EXPECT_EQ(m_job.m_pIntensity[0], 3.0f) << "(1 + 2 + 3) / 2 lines";

    SmallGrid(0, 0);
    ASSERT_EQ(Read("Scan\t\t1\n100\t1\n100\t1\n100\t2\n"), 1);
    m_job.IntegrateGrid();
    // The cell has a sum of 4 from three peaks. The comparison is exact, so the expected value
    // takes the same path, a division in double that is then narrowed to float.
    EXPECT_EQ(m_job.m_pIntensity[0], float(4.0 / 3.0)) << "divided in double, stored as float";
    EXPECT_EQ(m_observer.m_statuses.back(),
              std::make_pair(std::string("Integrating Complete"), -1.0f));
}

TEST_F(ProcessRun, WritesTheExampleMatrix)
{
    ExampleGrid();
    // The writer needs just a filled grid and an answer from the save chooser, so it is called
    // here without a read pass.
    ASSERT_EQ(m_job.WriteOutput(), 1);
    EXPECT_EQ(ReadFile(m_host.m_strSaveAnswer), EXAMPLE_MATRIX);

    ASSERT_EQ(m_host.m_saveCalls.size(), 1u);
    const CChooserSettings& chooser = m_host.m_saveCalls[0];
    EXPECT_EQ(chooser.m_strTitle, "Output Data");
    EXPECT_EQ(chooser.m_strInitialName, "testdata.csv");
    EXPECT_EQ(chooser.m_strDefaultExt, "*.csv");
    EXPECT_EQ(chooser.m_strFilter,
              "CSV Files (*.csv)|*.csv|Text Files (*.txt)|*.txt|All Files (*.*)|*.*||");
    EXPECT_TRUE(chooser.m_bOverwritePrompt);

    CBinningParameters parameters = m_job.Parameters();
    // An axis value of 5 still gives the retention time heading, so the writer does not insist on
    // 1 for a time axis. The grid made by ExampleGrid stays in use, since only the parameters
    // change.
    parameters.m_nAxis = 5;
    m_job.SetParameters(parameters);
    ASSERT_EQ(m_job.WriteOutput(), 1);
    EXPECT_EQ(ReadFile(m_host.m_strSaveAnswer).substr(0, 16), "RetentionTime->,");
    // Two writes of three m/z lines give 0, 1, 2 twice. The heading line has no progress point of
    // its own.
    EXPECT_EQ(m_observer.m_progressPoints, (std::vector<float>{0, 1, 2, 0, 1, 2}));
}

TEST_F(ProcessRun, WritesEmptyAxes)
{
    // Commas stand before fields and not after them, so a line without cells ends right after its
    // m/z value. The progress total counts m/z lines, which is why two rows without any m/z bins
    // still give 0.
    struct
    {
        uint32_t m_nMz, m_nRows;
        std::string m_strExpected;
        float m_fTotal;
    } cases[] = {
        {0, 0, "ScanNum->\n", 0},
        {0, 2, "ScanNum->,10.000000,20.000000\n", 0},
        {2, 0, "ScanNum->\n300.000000\n300.500000\n", 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_strExpected);
        // The grid is put together by hand because ProcessInput reports a memory error for zero
        // m/z bins. Both axes get two values in every case, so it is the counts, not missing
        // arrays, that must keep the writer from printing them.
        m_job.ReleaseGrid();
        m_job.m_nMzBins = c.m_nMz;
        m_job.m_nRowBins = c.m_nRows;
        m_job.m_pMzAxis.reset(new float[2]{300, 300.5f});
        m_job.m_pRowAxis.reset(new float[2]{10, 20});
        m_observer.m_statuses.clear();
        ASSERT_EQ(m_job.WriteOutput(), 1);
        EXPECT_EQ(ReadFile(m_host.m_strSaveAnswer), c.m_strExpected);
        // Entry 0 is the wait for the save chooser, so the writing status is entry 1. This holds
        // for each case because the list is cleared before the call.
        EXPECT_EQ(m_observer.m_statuses[1], std::make_pair(std::string("Writing..."), c.m_fTotal));
    }
}

TEST(MatrixWriter, DefaultOutputName)
{
    // The new extension replaces everything from the first dot of the file name, so sample.raw.txt
    // loses both parts. A dot that starts the name is kept, as in .hidden.txt, and dots in folder
    // names do not count, with either slash or backslash as separator. An empty file name becomes
    // matrix.csv in the same folder.
    const std::pair<std::string, std::string> cases[] = {
        {"/home/ana/runs/sample01.txt", "/home/ana/runs/sample01.csv"},
        {"sample.raw.txt", "sample.csv"},
        {"/home/ana/.local/runs/a.txt", "/home/ana/.local/runs/a.csv"},
        {"C:\\runs\\day.2\\s.txt", "C:\\runs\\day.2\\s.csv"},
        {"/data/.hidden.txt", "/data/.hidden.csv"},
        {"/data/noextension", "/data/noextension.csv"},
        {"", "matrix.csv"},
        {"/data/", "/data/matrix.csv"},
        {"run.mzML", "run.csv"},
    };
    for (const auto& [strInput, strExpected] : cases)
        EXPECT_EQ(DefaultOutputName(strInput), strExpected) << strInput;
}

// A run that succeeds shows every status in order, leaves the output path for the next
// chooser, and the matrix of the sample has the expected shape and values.
TEST_F(ProcessRun, SampleRun)
{
    // The grid is the one the fixture sets up like the dialog: 651 m/z bins from 50 to 700 and 75
    // scan rows.
    m_host.m_strOpenAnswer = SamplePath();
    ASSERT_EQ(m_job.ProcessInput(), 1);

    // The reading status carries the size of the input in bytes as its total, and the writing
    // status the number of m/z lines. Statuses without a measurable length carry -1.
    const float fSize = float(ReadFile(SamplePath()).size());
    const std::vector<std::pair<std::string, float>> statuses = {
        {"Waiting for user input", -1}, {"Allocating memory...", -1},
        {"Reading...", fSize},          {"Reading Complete", -1},
        {"Integrating...", -1},         {"Integrating Complete", -1},
        {"Waiting for user input", -1}, {"Writing...", 651},
        {"Writing Complete", -1},       {"Complete", -1}};
    EXPECT_EQ(m_observer.m_statuses, statuses);
    const CJobSnapshot s = Snapshot(m_job);
    EXPECT_EQ(s.m_nState, JOB_IDLE);
    // Progress is reported before a line is written, counted from 0, so the last of 651 lines
    // leaves 650 and not 651.
    EXPECT_EQ(s.m_fProgressDone, 650.0f);
    EXPECT_EQ(m_host.m_saveCalls[0].m_strInitialName,
              SamplePath().substr(0, SamplePath().size() - 4) + ".csv");
    {
        std::lock_guard guard(m_job.m_lock);
        EXPECT_EQ(m_job.m_strLastPath, m_host.m_strSaveAnswer);
    }

    // Independently: sum every peak into its cell in file order, average per scan line.
    std::ifstream input(SamplePath());
    std::string strLine;
    std::map<std::pair<int, int>, float> sums;
    std::map<int, int> scansPerRow;
    int nRow = -1;
    // 75 rows spread over scans 1 to 150 are 149 / 74 apart. The step is rounded to float before
    // it is used in double, as scans near the border between two rows depend on it. Scan 2 gives 1
    // / 2.0135 + 0.5 = 0.997 and so row 0; scan 3 gives 1.493 and so row 1.
    const double dRowStep = double(float(149.0 / 74.0));
    while (std::getline(input, strLine))
    {
        // The prefix is six characters long, so substr(6) starts at the scan number. Peaks ahead
        // of the first scan line would be summed under row -1, which the comparison below does not
        // look up.
        if (strLine.rfind("Scan\t\t", 0) == 0)
        {
            nRow = int(std::floor((std::stod(strLine.substr(6)) - 1) / dRowStep + 0.5));
            ++scansPerRow[nRow];
        }
        else if (strLine.rfind("Retention", 0) != 0)
        {
            const float fMz = std::strtof(strLine.c_str(), nullptr);
            const float fIntensity = std::strtof(strLine.c_str() + strLine.find('\t'), nullptr);
            if (fIntensity > 0)
                sums[{nRow, std::min(650, int(std::floor(fMz - 50 + 0.5)))}] += fIntensity;
        }
    }
    std::ifstream output(m_host.m_strSaveAnswer);
    std::vector<std::vector<std::string>> matrix;
    while (std::getline(output, strLine))
    {
        std::vector<std::string> fields;
        std::istringstream line(strLine);
        for (std::string strField; std::getline(line, strField, ',');)
            fields.push_back(strField);
        matrix.push_back(fields);
    }
    // 652 lines are the heading and 651 m/z bins; 76 fields are the label and 75 rows.
    ASSERT_EQ(matrix.size(), 652u);
    ASSERT_EQ(matrix[0].size(), 76u);
    EXPECT_EQ(matrix[0][0], "ScanNum->");
    EXPECT_EQ(matrix[0][2], "3.013514");
    EXPECT_EQ(matrix[651][0], "700.000000");
    // Counts the cells with content, so that the test cannot pass by comparing two matrices of
    // zeros.
    size_t nNonZero = 0;
    char szExpected[64];
    for (int j = 0; j < 651; ++j)
        for (int i = 0; i < 75; ++i)
        {
            const auto it = sums.find({i, j});
            const float fSum = it == sums.end() ? 0.0f : it->second;
            const int nScans = scansPerRow[i];
            // The average is formed in double, narrowed to float and printed with %f, so the check
            // can compare text with text. A row with one scan line or none keeps its sum
            // undivided.
            std::snprintf(szExpected, sizeof szExpected, "%f",
                          double(nScans > 1 ? float(double(fSum) / nScans) : fSum));
            ASSERT_EQ(matrix[j + 1][i + 1], szExpected) << "row " << i << ", m/z bin " << j;
            nNonZero += fSum != 0;
        }
    EXPECT_GT(nNonZero, 10000u);
}

TEST_F(ProcessRun, FailuresAndCancels)
{
    const std::string strInput = m_dir.Write("in.txt", "Scan\t\t1\n100\t5\n");
    const std::string strOutput = m_dir.Write("out.csv", "old matrix");
    // A chooser blocks the run, so the request is planted from the fake host while the chooser is
    // open. The run has to look at the state again after the chooser returns, even though the
    // answer itself was OK.
    auto cancelWhileChooserOpen = [&]
    {
        std::lock_guard guard(m_job.m_lock);
        m_job.m_nState = JOB_CANCEL;
    };
    // Each case changes one thing in a run that would otherwise succeed. Progress points are
    // counted over the whole run: point 1 belongs to the read pass and point 2 comes before the
    // first of 651 output lines, so 2 + 650 comes before the last. A count of 0 save choosers
    // means that the run ended before writing; cancels and the memory error show no message box.
    struct
    {
        const char* m_szWhy;
        std::function<void()> m_fnArrange;
        const char* m_szStatus;
        size_t m_nSaveChoosers;
        std::vector<std::pair<std::string, std::string>> m_messages;
    } cases[] = {
        {"open chooser declined", [&] { m_host.m_bOpenOk = false; }, "Processing Cancelled", 0, {}},
        {"cancel while the open chooser is open",
         [&] { m_host.m_fnWhileChooserOpen = cancelWhileChooserOpen; },
         "Processing Cancelled",
         0,
         {}},
        {"input cannot be opened",
         [&] { m_host.m_strOpenAnswer = m_dir.Path("missing.txt"); },
         "Processing Read Error",
         0,
         {{"Couldn't open input file - aborted!", "Processing Error"}}},
        {"no memory for the grid",
         [&]
         {
             // Zero m/z bins make the allocation fail, which reaches the memory error without
             // using up any memory.
             CBinningParameters parameters = m_job.Parameters();
             parameters.m_nMzBins = 0;
             m_job.SetParameters(parameters);
         },
         "Processing Memory Error",
         0,
         {}},
        {"cancel while reading",
         [&] { m_observer.m_nCancelAtPoint = 1; },
         "Processing Cancelled",
         0,
         {}},
        {"save chooser declined", [&] { m_host.m_bSaveOk = false; }, "Processing Cancelled", 1, {}},
        {"cancel before the first output line",
         [&] { m_observer.m_nCancelAtPoint = 2; },
         "Processing Cancelled",
         1,
         {}},
        {"cancel before the last output line",
         [&] { m_observer.m_nCancelAtPoint = 2 + 650; },
         "Processing Cancelled",
         1,
         {}},
        {"output cannot be opened",
         [&] { m_host.m_strSaveAnswer = m_dir.Path("no/such/folder.csv"); },
         "Processing Write Error",
         1,
         {{"Couldn't open output file - aborted!", "Processing Error"}}},
        {"output file is read-only",
         [&] { ::chmod(strOutput.c_str(), 0444); },
         "Processing Write Error",
         1,
         {{"Couldn't open output file - aborted!", "Processing Error"}}},
        {"a write fails (a full disk)",
         [&]
         {
             // Behaves like ::write on a full disk: errno is set and -1 returned. The lambda must
             // capture nothing to fit the plain function pointer, and its return type is spelled
             // out because -1 alone would make it int.
             g_pfnWriteOutput = [](int, const void*, size_t) -> ssize_t
             {
                 errno = ENOSPC;
                 return -1;
             };
         },
         "Processing Write Error",
         1,
         {{"Couldn't write output file - aborted!", "Processing Error"}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szWhy);
        CBinningJob job;
        // Host, observer, write function and job are all set back to a run that succeeds. The
        // case's own change must come last, or these lines would undo it.
        m_host = CFakeHost();
        m_host.m_strOpenAnswer = strInput;
        m_host.m_strSaveAnswer = strOutput;
        m_observer = CRecordingObserver();
        g_pfnWriteOutput = ::write;
        InitJobLikeDialog(m_job, &m_host, &m_observer);
        c.m_fnArrange();

        EXPECT_EQ(m_job.ProcessInput(), 0);
        const CJobSnapshot s = Snapshot(m_job);
        EXPECT_EQ(s.m_strStatus, c.m_szStatus);
        EXPECT_EQ(s.m_nState, JOB_IDLE);
        EXPECT_EQ(s.m_fProgressTotal, -1.0f);
        EXPECT_EQ(m_host.m_saveCalls.size(), c.m_nSaveChoosers);
        EXPECT_EQ(m_host.m_messages, c.m_messages);
        // This also holds for the cancel before the last line, when 650 m/z lines have already
        // been handed to the writer: the old file is replaced only by a complete matrix.
        EXPECT_EQ(ReadFile(strOutput), "old matrix") << "the chosen path keeps what it held";
        // The two entries are in.txt and out.csv. The iterator leaves out only the dot entries, so
        // a hidden temporary file would be counted too.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Path("")),
                                std::filesystem::directory_iterator()),
                  2)
            << "no temporary file is left behind";
        ::chmod(strOutput.c_str(), 0644);
    }
}

// A cancel request made while the grid is averaged is overwritten by the writer, and one
// made after the writer's last check does not stop the run.
TEST_F(ProcessRun, LateCancelRequestsAreOverwritten)
{
    for (const char* szStatus : {"Integrating...", "Writing Complete"})
    {
        SCOPED_TRACE(szStatus);
        m_host.m_saveCalls.clear();
        m_observer.m_strCancelAtStatus = szStatus;
        m_host.m_strOpenAnswer = m_dir.Write("in.txt", "Scan\t\t1\n100\t5\n");
        ASSERT_EQ(m_job.ProcessInput(), 1);
        // The save chooser must have opened even when the request came during averaging, which
        // shows that the run went on into the writer. The list is cleared for each pass so that
        // the count is for one run.
        EXPECT_EQ(m_host.m_saveCalls.size(), 1u);
        EXPECT_EQ(Snapshot(m_job).m_strStatus, "Complete");
        EXPECT_EQ(Snapshot(m_job).m_nState, JOB_IDLE);
    }
}

// The output written over the input; and in place over a node that is no regular file.
TEST_F(ProcessRun, SpecialOutputPaths)
{
    SmallGrid(0, 1);
    m_host.m_strOpenAnswer = m_dir.Write("in.txt", "Scan\t\t1\n100\t5\n");
    m_host.m_strSaveAnswer = m_host.m_strOpenAnswer;
    ASSERT_EQ(m_job.ProcessInput(), 1);
    EXPECT_EQ(ReadFile(m_host.m_strOpenAnswer).substr(0, 10), "ScanNum->,");

    // The run above has replaced in.txt with its matrix, so the input must be written again.
    m_host.m_strOpenAnswer = m_dir.Write("in.txt", "Scan\t\t1\n100\t5\n");
    m_host.m_strSaveAnswer = "/dev/null";
    ASSERT_EQ(m_job.ProcessInput(), 1);
    // With root's rights, a writer that renamed a finished file over the path would replace the
    // device node by a regular file. Such a path must be opened and written in place.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

    if (::geteuid() != 0)
        GTEST_SKIP() << "a full device node needs root to make";
    const std::string strFull = m_dir.Path("full");
    // Device 1, 7 is Linux's full device: it opens normally and fails each write with ENOSPC. The
    // run therefore reports that it couldn't write, not that it couldn't open, and the node must
    // still be there afterwards.
    ASSERT_EQ(::mknod(strFull.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    m_host.m_strSaveAnswer = strFull;
    m_host.m_messages.clear();
    EXPECT_EQ(m_job.ProcessInput(), 0);
    EXPECT_EQ(Snapshot(m_job).m_strStatus, "Processing Write Error");
    ASSERT_EQ(m_host.m_messages.size(), 1u);
    EXPECT_EQ(m_host.m_messages[0].first, "Couldn't write output file - aborted!");
    EXPECT_TRUE(std::filesystem::is_character_file(strFull));
}

// While the matrix is written no file of it can be seen in its folder: it gets its name only
// once complete, so a process killed half-way leaves nothing (where the file system offers
// unnamed files; elsewhere a hidden temporary name is seen and removed on a cancel).
TEST_F(ProcessRun, MatrixHasNoNameUntilComplete)
{
    // Lists the folder at each progress point and gathers the names seen. These points fall in the
    // read pass and before each m/z line, so the last look comes while the matrix still lacks its
    // last line.
    class CFolderWatch : public CRecordingObserver
    {
    public:
        std::string m_strFolder;
        std::set<std::string> m_seen;
        void OnProgressPoint(CBinningJob& job, float fProgressDone) override
        {
            CRecordingObserver::OnProgressPoint(job, fProgressDone);
            for (const auto& entry : std::filesystem::directory_iterator(m_strFolder))
                m_seen.insert(entry.path().filename().string());
        }
    } watch;
    watch.m_strFolder = m_dir.Path("");
    m_job.m_pObserver = &watch;
    SmallGrid(0, 1);
    m_host.m_strOpenAnswer = m_dir.Write("in.txt", "Scan\t\t1\n100\t5\n");
    m_host.m_strSaveAnswer = m_dir.Path("out.csv");
    ASSERT_EQ(m_job.ProcessInput(), 1);
    // The finished file must be missing from the set although it exists after the run, as the next
    // check shows.
    EXPECT_EQ(watch.m_seen, std::set<std::string>{"in.txt"});
    EXPECT_EQ(ReadFile(m_dir.Path("out.csv")).substr(0, 10), "ScanNum->,");
}

// A FIFO with no reader: the writer waits for one, and a cancel request ends the wait.
TEST_F(ProcessRun, CancelEndsTheWaitForAFifoReader)
{
    SmallGrid(0, 1);
    m_host.m_strOpenAnswer = m_dir.Write("in.txt", "Scan\t\t1\n100\t5\n");
    m_host.m_strSaveAnswer = m_dir.Path("fifo.csv");
    ASSERT_EQ(::mkfifo(m_host.m_strSaveAnswer.c_str(), 0600), 0);
    std::thread canceller(
        [&]
        {
            // The delay lets the run get through reading and averaging to the wait for the FIFO. A
            // request that came during averaging would be overwritten by the writer, as
            // LateCancelRequestsAreOverwritten shows, and the wait would then have nothing to end
            // it.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::lock_guard guard(m_job.m_lock);
            m_job.m_nState = JOB_CANCEL;
        });
    EXPECT_EQ(m_job.ProcessInput(), 0);
    // The thread uses m_job by reference and must be joined before the test ends; destroying a
    // std::thread that is still joinable would terminate the program.
    canceller.join();
    EXPECT_EQ(Snapshot(m_job).m_strStatus, "Processing Cancelled");
    EXPECT_TRUE(m_host.m_messages.empty());
}
