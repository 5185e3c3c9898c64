// The map's zoom and pan along one axis, as tables: no view is a trap (one cell zooms out),
// and slow drags add up to whole cells.

#include "ViewSteps.h"

#include <gtest/gtest.h>

namespace
{
TEST(ViewSteps, ZoomChangesTheSpanFromAnyView)
{
    const struct
    {
        CAxisSpan m_span;
        uint32_t m_nCells;
        double m_dAnchor, m_dFactor;
        uint32_t m_nFirst, m_nLast;
        const char* m_szWhy;
    } CASES[] = {
        {{50, 50}, 200, 50, 1 / 1.25, 50, 51, "one cell zooms out (1 / 0.8 rounds to 1)"},
        {{50, 51}, 200, 50, 1 / 1.25, 50, 52, "two cells zoom out to three"},
        {{0, 0}, 200, 0, 1 / 1.25, 0, 1, "one cell at the start grows inwards"},
        {{199, 199}, 200, 199, 1 / 1.25, 198, 199, "one cell at the end grows inwards"},
        {{50, 50}, 200, 50, 1.25, 50, 50, "one cell stays one when zoomed in"},
        {{50, 51}, 200, 51, 1.25, 51, 51, "two cells zoom in to the anchor's"},
        {{0, 199}, 200, 100, 1 / 1.25, 0, 199, "the whole axis stays whole"},
        {{0, 199}, 200, 100, 1.25, 20, 179, "the whole axis zooms in about its middle"},
        {{0, 0}, 1, 0, 1 / 1.25, 0, 0, "an axis of one cell"},
        {{10, 13}, 200, 12, 1.0, 10, 13, "a factor of 1 keeps the span"},
    };
    for (const auto& testCase : CASES)
    {
        SCOPED_TRACE(testCase.m_szWhy);
        const CAxisSpan span = RescaledSpan(testCase.m_span, testCase.m_nCells, testCase.m_dAnchor,
                                            testCase.m_dFactor);
        EXPECT_EQ(span.m_nFirst, testCase.m_nFirst);
        EXPECT_EQ(span.m_nLast, testCase.m_nLast);
    }
}

// Repeated zooming out from one cell reaches the whole axis; zooming in from it reaches
// one cell again. No step leaves the span as it was.
TEST(ViewSteps, ZoomOutFromOneCellReachesTheWholeAxis)
{
    CAxisSpan span{70, 70};
    int nSteps = 0;
    while (span.Count() < 200 && nSteps < 100)
    {
        const CAxisSpan next = RescaledSpan(span, 200, 70, 1 / 1.25);
        ASSERT_GT(next.Count(), span.Count());
        span = next;
        ++nSteps;
    }
    EXPECT_EQ(span.Count(), 200u);
    EXPECT_LT(nSteps, 40);
}

TEST(ViewSteps, SlowPansAddUp)
{
    const struct
    {
        CAxisSpan m_span;
        double m_dStep;
        int m_nMoves;
        uint32_t m_nFirst;
        const char* m_szWhy;
    } CASES[] = {
        {{50, 59}, 0.25, 12, 53, "twelve moves of a quarter cell make 3"},
        {{50, 59}, -0.25, 12, 47, "and backwards"},
        {{50, 59}, 0.49, 2, 50, "two moves that each round to 0 make 0.98: not yet one"},
        {{50, 59}, 0.49, 3, 51, "the third makes one cell"},
        {{50, 59}, 0.2, 1000, 190, "stops at the end"},
        {{0, 9}, -0.7, 5, 0, "stops at the start"},
    };
    for (const auto& testCase : CASES)
    {
        SCOPED_TRACE(testCase.m_szWhy);
        CAxisSpan span = testCase.m_span;
        double dRemainder = 0.0;
        for (int i = 0; i < testCase.m_nMoves; ++i)
            span = ShiftedSpan(span, 200, testCase.m_dStep, dRemainder);
        EXPECT_EQ(span.m_nFirst, testCase.m_nFirst);
        EXPECT_EQ(span.Count(), testCase.m_span.Count());
    }
}

// At an end the remainder is dropped: a pan back starts at once.
TEST(ViewSteps, RemainderIsDroppedAtAnEnd)
{
    double dRemainder = 0.0;
    CAxisSpan span = ShiftedSpan({190, 199}, 200, 0.9, dRemainder);
    EXPECT_EQ(span.m_nFirst, 190u);
    EXPECT_EQ(dRemainder, 0.0);
    span = ShiftedSpan(span, 200, -1.0, dRemainder);
    EXPECT_EQ(span.m_nFirst, 189u);
}
} // namespace
