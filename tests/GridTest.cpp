// The grid's axes and the bin rule.

#include "BinningJob.h"
#include "TestSupport.h"
#include "matrix/BinIndexer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

// Runs each case through both forms of the bin rule, the plain function and the indexer object,
// which must agree. The value's distance from the start in steps is rounded to the nearest bin and
// then kept inside the axis.
TEST(Grid, BinIndex)
{
    const float INF = std::numeric_limits<float>::infinity();
    // With start 50 and step 1, 50.5 lies 0.5 steps up and goes to bin 1, while 48.5 lies -1.5
    // steps away and is held at bin 0. On the descending axis, 9 is (9 - 10) / -1 = 1 step along.
    // A step of 0 makes the quotient infinite or not a number, and both end in bin 0.
    struct
    {
        float m_fValue, m_fFirst, m_fStep;
        uint32_t m_nBins, m_nExpected;
        const char* m_szWhy;
    } cases[] = {
        {50.49f, 50, 1, 651, 0, "nearest axis value"},
        {50.5f, 50, 1, 651, 1, "half a step above goes up"},
        {48.6f, 50, 1, 651, 0, "below the start"},
        {48.5f, 50, 1, 651, 0,
         "1.5 steps below clamps to the first bin (it used to wrap to the last)"},
        {-1e38f, 50, 1, 651, 0, "far below"},
        {700.5f, 50, 1, 651, 650, "beyond the end"},
        {1e20f, 50, 1, 651, 650, "far beyond the end (it used to wrap into a low bin)"},
        {50 + 4294967296.0f + 3, 50, 1, 651, 650, "2^32 + 3 steps above stays in the last bin"},
        {123, 7, 0, 1, 0, "one bin: step 0"},
        {5, 5, 0, 10, 0, "start equal to end: step 0"},
        {INF, 50, 1, 651, 0, "an infinite quotient goes to bin 0"},
        {std::nanf(""), 50, 1, 651, 0, "not a number goes to bin 0"},
        {9, 10, -1, 5, 1, "a descending axis"},
        {11.6f, 10, -1, 5, 0, "... beyond its start clamps to the first bin"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szWhy);
        EXPECT_EQ(CBinningJob::BinIndex(c.m_fValue, c.m_fFirst, c.m_fStep, c.m_nBins),
                  c.m_nExpected);
        EXPECT_EQ(CBinIndexer(c.m_fFirst, c.m_fStep, c.m_nBins)(c.m_fValue), c.m_nExpected);
    }
}

TEST(Grid, BinIndexerAgreesWithTheDivisionAtEveryEdge)
{
    // Values at each bin edge and a few floats either side of it, and values anywhere, on
    // axes with steps that no binary fraction holds.
    std::mt19937 random(7);
    const struct
    {
        float m_fFirst, m_fStep;
        uint32_t m_nBins;
    } axes[] = {{50, 1, 1951},
                {1, float(2999.0 / 1499.0), 1500},
                {0.05f, 0.0782828f, 100},
                {-20, 0.013f, 3001},
                {700, -0.37f, 900},
                {1e-30f, 3e-31f, 1000},
                // Axes where the inverse's product and the quotient fall either side of an
                // edge (at -27.6905117, 3.9174633 and 14.453455; at 184.810944 and 200.17395).
                {-0x1.024414p+6f, 0x1.5126d8p+3f, 2000},
                {0x1.43886ap+7f, 0x1.eb9dcp+3f, 2000}};
    for (const auto& axis : axes)
    {
        const CBinIndexer indexer(axis.m_fFirst, axis.m_fStep, axis.m_nBins);
        // An ASSERT inside a lambda leaves only the lambda, so after a mismatch the loops go on
        // and report further ones.
        auto check = [&](float fValue)
        {
            ASSERT_EQ(indexer(fValue),
                      CBinningJob::BinIndex(fValue, axis.m_fFirst, axis.m_fStep, axis.m_nBins))
                << "value " << fValue << " on the axis from " << axis.m_fFirst;
        };
        // k runs up to and including the number of bins, which covers the lower edge of the first
        // bin and the upper edge of the last.
        for (uint32_t k = 0; k <= axis.m_nBins; ++k)
        {
            // Bins are centred on their axis values, so the edges lie half a step away: on the
            // axis from 50 with step 1, k = 0 gives 49.5 and k = 1 gives 50.5.
            float fEdge = float(double(axis.m_fFirst) + (k - 0.5) * double(axis.m_fStep));
            // Four floats down, then nine checks going up: four below the edge, the edge itself
            // and four above it.
            for (int i = 0; i < 4; ++i)
                fEdge = std::nextafter(fEdge, -INFINITY);
            for (int i = 0; i < 9; ++i, fEdge = std::nextafter(fEdge, INFINITY))
                check(fEdge);
        }
        // Counted in steps, the values reach two axis lengths beyond either end, so clamping is
        // tested as well as the inside.
        std::uniform_real_distribution<double> anywhere(-2.0 * axis.m_nBins, 3.0 * axis.m_nBins);
        for (int i = 0; i < 100000; ++i)
            check(float(axis.m_fFirst + anywhere(random) * axis.m_fStep));
    }
}

TEST(Grid, AxesAndClearing)
{
    CFakeHost host;
    CBinningJob job;
    InitJobLikeDialog(job, &host);
    {
        std::lock_guard guard(job.m_lock);
        // The grid is allocated under the job's lock, but InitGrid is called after the lock has
        // been released.
        ASSERT_TRUE(job.AllocateGrid());
    }
    job.m_pIntensity[5] = 3; // leftovers must be cleared
    CAxisSteps steps = job.InitGrid();
    EXPECT_EQ(steps.m_fMzStep, 1.0f);
    EXPECT_EQ(steps.m_fRowStep, 2.0135136f);
    // 75 rows from 1 to 150 have 74 gaps between them, hence 149 / 74.
    EXPECT_EQ(steps.m_fRowStep, float(149.0 / 74.0));
    EXPECT_EQ(job.m_pMzAxis[0], 50.0f);
    EXPECT_EQ(job.m_pMzAxis[650], 700.0f);
    EXPECT_EQ(job.m_pRowAxis[1], 3.0135136f);
    // Each axis value is start plus index times step, worked out in double and rounded once.
    // Adding the step up in float would let the rounding errors grow along the axis.
    EXPECT_EQ(job.m_pRowAxis[74], float(74 * double(steps.m_fRowStep) + 1));
    for (size_t k = 0; k < 75 * 651; ++k)
        ASSERT_TRUE(job.m_pIntensity[k] == 0 && job.m_pCellPoints[k] == 0);

    // The retention-time axis, and one bin: its value is the start, not a NaN.
    CBinningParameters parameters;
    // With axis 1 the number of rows comes from the time count, so this makes a grid of a single
    // cell.
    parameters.m_nAxis = 1;
    parameters.m_nTimeCount = 1;
    parameters.m_nMzBins = 1;
    job.SetParameters(parameters);
    {
        std::lock_guard guard(job.m_lock);
        // The grid has to be allocated anew, since the parameters have changed its size.
        ASSERT_TRUE(job.AllocateGrid());
    }
    steps = job.InitGrid();
    // One bin has no gap to divide by, so the step is 0 and the axis holds just the start.
    EXPECT_EQ(steps.m_fRowStep, 0.0f);
    EXPECT_EQ(job.m_pRowAxis[0], 0.05f);
    EXPECT_EQ(job.m_pMzAxis[0], 50.0f);
}

TEST(Grid, RefusesGridsItCannotHold)
{
    CBinningJob job;
    // The bytes in the fourth case are 8 for each of the 40000000000 cells plus 2400000 more. In
    // the last case the width decides instead of the given count of 0: 1700 / 0.00001 is 170000000
    // steps, and so 170000001 bins.
    struct
    {
        uint32_t m_nMz, m_nRows;
        const char* m_szWhy;
        double m_dWidth; // > 0: m/z bins of this width from 300 to 2000 instead
        const char* m_szFailure;
    } cases[] = {
        {0, 75, "no m/z bins", 0.0, "a grid of 0 x 75 cells: no bins"},
        {651, 0, "no rows", 0.0, "a grid of 651 x 0 cells: no bins"},
        {4000000000u, 4000000000u, "more bytes than the address space", 0.0,
         "not enough memory for a grid of 4000000000 x 4000000000 cells ("},
        {200000, 200000, "more than the machine's memory", 0.0,
         "not enough memory for a grid of 200000 x 200000 cells (320002400000 bytes; "},
        {0, 75, "more bins than a width axis may have: the bins asked for are told", 0.00001,
         "a grid of 170000001 x 75 cells: more m/z bins than the 16777216 a width or ppm axis "
         "may have"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szWhy);
        CBinningParameters parameters;
        parameters.m_nMzBins = c.m_nMz;
        parameters.m_nScanCount = c.m_nRows;
        if (c.m_dWidth > 0.0)
        {
            parameters.m_eMzKind = EMzBinKind::Width;
            parameters.m_dMzWidth = c.m_dWidth;
            parameters.m_fMzStart = 300.0f;
            parameters.m_fMzEnd = 2000.0f;
        }
        job.SetParameters(parameters);
        // Held to the end of the case, so AllocateGrid and ReleaseGrid both run while the caller
        // has the lock.
        std::lock_guard guard(job.m_lock);
        EXPECT_FALSE(job.AllocateGrid());
        // rfind from position 0 tests for a prefix. Where a text goes on after it, the rest can
        // depend on the machine.
        EXPECT_EQ(job.m_strGridFailure.rfind(c.m_szFailure, 0), 0u) << job.m_strGridFailure;
        job.ReleaseGrid();
        job.ReleaseGrid(); // twice, under the lock: no effect, no deadlock
        EXPECT_FALSE(job.m_pMzAxis || job.m_pIntensity || job.m_pCellPoints);
    }
}

// Clearing a grid looks for a cancel request between blocks: a grid of gigabytes must not
// keep a cancel waiting for seconds. With one pending, it stops after the first block.
TEST(Grid, ClearingStopsAtACancelRequest)
{
    CFakeHost host;
    CBinningJob job;
    InitJobLikeDialog(job, &host);
    CBinningParameters parameters;
    parameters.m_nMzBins = 4000;
    parameters.m_nScanCount = 2000; // 8 million cells: several blocks
    job.SetParameters(parameters);
    {
        std::lock_guard guard(job.m_lock);
        ASSERT_TRUE(job.AllocateGrid());
    }
    // A mark in the cell that clearing reaches last: it survives if clearing stops early and turns
    // to 0 if it finishes.
    job.m_pIntensity[size_t(4000) * 2000 - 1] = 3; // the last cell: left as it was
    {
        std::lock_guard guard(job.m_lock);
        // A cancel request is nothing more than this state, set under the lock.
        job.m_nState = JOB_CANCEL;
    }
    bool bCancelled = false;
    job.InitGrid(&bCancelled);
    EXPECT_TRUE(bCancelled);
    EXPECT_EQ(job.m_pIntensity[size_t(4000) * 2000 - 1], 3.0f);
    {
        std::lock_guard guard(job.m_lock);
        // Without this the request would still be pending and the second clearing would stop early
        // as well.
        job.m_nState = JOB_RUNNING;
    }
    // Reset, so that the true of the first call cannot be taken for an answer of the second.
    bCancelled = false;
    job.InitGrid(&bCancelled);
    EXPECT_FALSE(bCancelled);
    EXPECT_EQ(job.m_pIntensity[size_t(4000) * 2000 - 1], 0.0f);
}
