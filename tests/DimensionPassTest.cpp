// The dimension pass: results, statuses, progress points, cancel and failure paths.

#include "BinningJob.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Feeds text through the real path of the pass: the bytes become a file, the fake host's file
// chooser answers with its path, and the job opens and reads it. The host and the observer record
// what the job showed on the way.
class DimensionPass : public CJobTest
{
protected:
    // Returns what the job returns: 1 for a completed pass, 0 for one that was cancelled or
    // failed.
    int Run(const std::string& strBytes)
    {
        m_host.m_strOpenAnswer = m_dir.Write("in.txt", strBytes);
        return m_job.DimensionInput();
    }
    // The eight results as text, for a compact comparison.
    std::string Results()
    {
        const CDimensions found = m_job.Dimensions();
        char szText[256];
        // %g keeps six significant digits, so the starting low of 1000000 prints as 1e+06. A range
        // of 1e+06..0 therefore means that no value was found.
        std::snprintf(szText, sizeof szText, "mz %g..%g scan %g..%g/%u time %g..%g/%u",
                      found.m_fMzStart, found.m_fMzEnd, found.m_fScanStart, found.m_fScanEnd,
                      found.m_nScanLines, found.m_fTimeStart, found.m_fTimeEnd, found.m_nTimeLines);
        return szText;
    }
};

// Each line is four bytes long, so 1000 lines move the progress by 4000.
std::string Lines(int nLines)
{
    std::string s;
    for (int i = 0; i < nLines; ++i)
        s += "1\t2\n";
    return s;
}
} // namespace

TEST_F(DimensionPass, FindsRangesAndCounts)
{
    // In the case of scan 17 followed by two headers without a number, the time line takes over
    // 17, giving time 17..17/1. The last line then counts as a second scan line with 17 again,
    // giving scan 17..17/2.
    struct
    {
        std::string m_strBytes;
        std::string m_strResults;
        const char* m_szWhy;
    } cases[] = {
        {"", "mz 1e+06..0 scan 1e+06..0/0 time 1e+06..0/0", "an empty file finds nothing"},
        {"Scan\t\t17\n", "mz 1e+06..0 scan 17..17/1 time 1e+06..0/0", "one scan line"},
        {"Scan\t\t3\nRetention Time\t0.5\n401.25\t88.5\n300\t0\n500\t-1\n"
         "Scan\t\t1\nRetention Time\t0.7\n200.5\t1\nx\ty\n",
         "mz 200.5..500 scan 1..3/2 time 0.5..0.7/2", "peaks count whatever their intensity"},
        {"Scan\t\t-3\nScan\t\t0\n", "mz 1e+06..0 scan -3..0/2 time 1e+06..0/0",
         "all values negative or zero: the high stays 0"},
        {"Scan\t\t2e6\n", "mz 1e+06..0 scan 1e+06..2e+06/1 time 1e+06..0/0",
         "above 1000000 never becomes the low"},
        {"Scan\t\t17\nRetention Time: 5\nMyScan\n", "mz 1e+06..0 scan 17..17/2 time 17..17/1",
         "a header without a number feeds the last header number of either kind"},
        {"MyScan\nRetention Time: 5\nScan\t\t4\n", "mz 1e+06..0 scan 4..4/2 time 1e+06..0/1",
         "before any number, such a header is only counted"},
        {"Scan\t\t1\nScan\t\t1\n", "mz 1e+06..0 scan 1..1/2 time 1e+06..0/0",
         "counts are lines, not values"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szWhy);
        ASSERT_EQ(Run(c.m_strBytes), 1);
        EXPECT_EQ(Results(), c.m_strResults);
        const CJobSnapshot s = Snapshot(m_job);
        EXPECT_EQ(s.m_strStatus, "Dimensioning Complete");
        EXPECT_EQ(s.m_nState, JOB_IDLE);
        // A total of -1 means that no progress is being shown.
        EXPECT_EQ(s.m_fProgressTotal, -1.0f);
    }
}

TEST_F(DimensionPass, StatusesChooserAndParametersUntouched)
{
    const std::string strBytes = "Scan\t\t1\n1\t2\n";
    ASSERT_EQ(Run(strBytes), 1);
    ASSERT_EQ(m_host.m_openCalls.size(), 1u);
    const CChooserSettings& chooser = m_host.m_openCalls[0];
    EXPECT_EQ(chooser.m_strTitle, "Input Data");
    EXPECT_EQ(chooser.m_strInitialName, "testdata.txt");
    EXPECT_EQ(chooser.m_strDefaultExt, "*.txt");
    EXPECT_EQ(chooser.m_strFilter,
              "Text Files (*.txt)|*.txt|CSV Files (*.csv)|*.csv|All Files (*.*)|*.*|"
              "Mass Spectrometry Files (*.mzML *.mzXML *.gz)|*.mzML;*.mzXML;*.gz||");
    EXPECT_FALSE(chooser.m_bOverwritePrompt);

    // The middle status carries the file's size in bytes, here 12, as the total that progress
    // counts up to; the others have no progress. The order of the three is checked too.
    const std::vector<std::pair<std::string, float>> statuses = {
        {"Waiting for user input", -1.0f},
        {"Dimensioning...", float(strBytes.size())},
        {"Dimensioning Complete", -1.0f}};
    EXPECT_EQ(m_observer.m_statuses, statuses);
    // The job's members are read directly here, so its lock is held for the rest of the test.
    std::lock_guard guard(m_job.m_lock);
    EXPECT_EQ(m_job.m_strLastPath, m_host.m_strOpenAnswer);
    // The pass only reports what it found. These are still the defaults: 651 m/z bins, 75 rows,
    // the scan axis and integration on.
    EXPECT_EQ(m_job.m_parameters.m_nMzBins, 651u);
    EXPECT_EQ(m_job.m_parameters.RowBins(), 75u);
    EXPECT_EQ(m_job.m_parameters.m_nAxis, 0);
    EXPECT_EQ(m_job.m_parameters.m_bIntegrate, 1);
}

// Progress points come before read 1, 1001, 2001, ...; a file of exactly 2000 lines has a
// third one after its last line, and a cancel request seen there still cancels.
TEST_F(DimensionPass, ProgressPointsAndCancel)
{
    ASSERT_EQ(Run(Lines(2500)), 1);
    // The points are byte offsets before reads 1, 1001 and 2001: 0, 4000 and 8000.
    EXPECT_EQ(m_observer.m_progressPoints, (std::vector<float>{0, 4000, 8000}));

    // Cleared, so that the list holds the points of the next run alone.
    m_observer.m_progressPoints.clear();
    ASSERT_EQ(Run(Lines(2000)), 1);
    EXPECT_EQ(m_observer.m_progressPoints, (std::vector<float>{0, 4000, 8000}));

    m_observer.m_progressPoints.clear();
    ASSERT_EQ(Run(""), 1);
    // Even an empty file has the point before its first read, so a cancel can be noticed there.
    EXPECT_EQ(m_observer.m_progressPoints, (std::vector<float>{0}));

    // These are the results of the empty file. A cancelled pass that still wrote its findings
    // would replace them with scan 5.
    const std::string strBefore = Results();
    for (size_t nPoint : {1, 3})
    {
        m_observer.m_progressPoints.clear();
        m_observer.m_nCancelAtPoint = nPoint;
        // One scan line and 1999 others make 2000 lines, so point 1 comes before anything is read
        // and point 3 after the last line.
        EXPECT_EQ(Run("Scan\t\t5\n" + Lines(1999)), 0);
        const CJobSnapshot s = Snapshot(m_job);
        EXPECT_EQ(s.m_strStatus, "Dimensioning Cancelled");
        EXPECT_EQ(s.m_nState, JOB_IDLE);
        EXPECT_EQ(s.m_fProgressTotal, -1.0f);
        // The progress done stays where the cancel was noticed, while the total is reset.
        EXPECT_EQ(s.m_fProgressDone, m_observer.m_progressPoints.back());
        EXPECT_EQ(Results(), strBefore) << "a cancelled pass writes no result";
    }
}

TEST_F(DimensionPass, Failures)
{
    // A good pass comes first, so that there are results and a last path for the failures below to
    // leave alone.
    ASSERT_EQ(Run("Scan\t\t5\n"), 1);
    const std::string strResults = Results();
    const std::string strGoodPath = m_host.m_strOpenAnswer;

    // Dismissing the chooser counts as a cancel, not as an error.
    m_host.m_bOpenOk = false;
    EXPECT_EQ(m_job.DimensionInput(), 0);
    EXPECT_EQ(Snapshot(m_job).m_strStatus, "Dimensioning Cancelled");

    m_host.m_bOpenOk = true;
    // The cancel arrives while the chooser is open, and the chooser is then answered with a file.
    // The request must still win over the answer.
    m_host.m_fnWhileChooserOpen = [&]
    {
        std::lock_guard guard(m_job.m_lock);
        m_job.m_nState = JOB_CANCEL;
    };
    EXPECT_EQ(m_job.DimensionInput(), 0);
    EXPECT_EQ(Snapshot(m_job).m_strStatus, "Dimensioning Cancelled");
    // Removed, or the next call would be cancelled before it tried to open the missing file.
    m_host.m_fnWhileChooserOpen = nullptr;

    m_host.m_strOpenAnswer = m_dir.Path("missing.txt");
    EXPECT_EQ(m_job.DimensionInput(), 0);
    const CJobSnapshot s = Snapshot(m_job);
    EXPECT_EQ(s.m_strStatus, "Dimensioning Error");
    EXPECT_EQ(s.m_nState, JOB_IDLE);
    EXPECT_EQ(s.m_fProgressTotal, -1.0f);
    // One message in the whole test: the two cancels before this showed none.
    ASSERT_EQ(m_host.m_messages.size(), 1u);
    EXPECT_EQ(m_host.m_messages[0].first, "Couldn't open input file - aborted!");
    EXPECT_EQ(m_host.m_messages[0].second, "Dimensining Error");

    EXPECT_EQ(Results(), strResults);
    std::lock_guard guard(m_job.m_lock);
    EXPECT_EQ(m_job.m_strLastPath, strGoodPath) << "failures keep the last path";
}
