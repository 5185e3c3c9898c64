// The m/z axis's three kinds of bins, checked against bins computed here another way: the
// values from their definition, and each peak's bin by a search through all edges.

#include "matrix/MzBins.h"
#include "BinningJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
CBinningParameters MzParameters(EMzBinKind eKind, float fStart, float fEnd, double dPerBin,
                                uint32_t nBins = 0)
{
    CBinningParameters parameters;
    parameters.m_eMzKind = eKind;
    parameters.m_fMzStart = fStart;
    parameters.m_fMzEnd = fEnd;
    parameters.m_nMzBins = nBins;
    parameters.m_dMzPpm = eKind == EMzBinKind::Ppm ? dPerBin : 0.0;
    parameters.m_dMzWidth = eKind == EMzBinKind::Width ? dPerBin : 0.0;
    return parameters;
}

// The lower edge of every bin and the upper edge of the last, by the definitions.
std::vector<double> Edges(const CBinningParameters& p)
{
    std::vector<double> values;
    if (p.m_eMzKind == EMzBinKind::Ppm)
    {
        const double dRatio = 1.0 + p.m_dMzPpm * 1e-6;
        for (double d = p.m_fMzStart;; d *= dRatio)
        {
            values.push_back(d);
            if (d >= p.m_fMzEnd)
                break;
        }
        std::vector<double> edges = {values.front() / std::sqrt(dRatio)};
        for (const double d : values)
            edges.push_back(d * std::sqrt(dRatio));
        return edges;
    }
    const double dStep = p.m_dMzWidth;
    std::vector<double> edges;
    for (double i = 0;; ++i)
    {
        edges.push_back(double(p.m_fMzStart) + (i - 0.5) * dStep);
        if (double(p.m_fMzStart) + i * dStep + 0.5 * dStep >= p.m_fMzEnd)
            break;
    }
    edges.push_back(edges.back() + dStep);
    return edges;
}

// The bin by the edges: the last bin whose lower edge is at or below the value, clamped.
uint32_t BinByEdges(const std::vector<double>& edges, float fValue, int& nSide)
{
    const double d = fValue;
    const uint32_t nBins = uint32_t(edges.size() - 1);
    nSide = d < edges.front() ? -1 : d >= edges.back() ? 1 : 0;
    if (std::isnan(d) || nSide < 0)
        return 0;
    if (nSide > 0)
        return nBins - 1;
    return uint32_t(std::upper_bound(edges.begin(), edges.end(), d) - edges.begin()) - 1;
}
} // namespace

TEST(MzBins, KnownValues)
{
    // Ratio 2 from 1 to 8: values 1, 2, 4, 8; edges at 1 / sqrt 2, sqrt 2, 2 sqrt 2, ...
    const CMzBins octaves(MzParameters(EMzBinKind::Ppm, 1.0f, 8.0f, 1e6));
    ASSERT_EQ(octaves.Bins(), 4u);
    EXPECT_EQ(octaves.Value(3), 8.0);
    EXPECT_EQ(octaves.Step(), 0.0);
    // Up to the first value at or beyond the end: 100 * 1.5^k, 5 values to pass 500.
    EXPECT_EQ(CMzBins(MzParameters(EMzBinKind::Ppm, 100.0f, 500.0f, 5e5)).Bins(), 5u);
    const CMzBins width(MzParameters(EMzBinKind::Width, 100.0f, 700.0f, 0.5));
    EXPECT_EQ(width.Bins(), 1201u); // the last centred on 700, ending at 700.25
    EXPECT_EQ(width.Value(1200), 700.0);
    EXPECT_EQ(CMzBins(MzParameters(EMzBinKind::Width, 100.0f, 100.2f, 1.0)).Bins(), 1u);
    // Nothing to bin into: no bins.
    EXPECT_EQ(CMzBins(MzParameters(EMzBinKind::Ppm, 0.0f, 100.0f, 5.0)).Bins(), 0u);
    EXPECT_EQ(CMzBins(MzParameters(EMzBinKind::Ppm, 100.0f, 1e30f, 1e-3)).Bins(), 0u);
    EXPECT_EQ(CMzBins(MzParameters(EMzBinKind::Width, 100.0f, 700.0f, 0.0)).Bins(), 0u);
    // The count kind is the dialog's axis, bin for bin.
    const CMzBins count(MzParameters(EMzBinKind::Count, 50.0f, 700.0f, 0.0, 651));
    for (float f : {49.4f, 49.5f, 50.0f, 300.49f, 300.5f, 699.5f, 700.6f, NAN, HUGE_VALF})
    {
        int nSide = 0;
        EXPECT_EQ(count(f), CBinningJob::BinIndex(f, 50.0f, 1.0f, 651)) << f;
        nSide = CBinningJob::OutsideSide(f, 50.0f, 1.0f, 651);
        EXPECT_EQ(count.Side(f), nSide) << f;
    }
}

// At, just below and just above every edge, at both ends, far beyond them, NaN, and random
// values: the table's bin is the search's.
TEST(MzBins, EveryEdgeAndRandomValues)
{
    const CBinningParameters cases[] = {
        MzParameters(EMzBinKind::Ppm, 100.0f, 2000.0f, 5.0),
        MzParameters(EMzBinKind::Ppm, 50.0f, 3000.0f, 1.0),
        MzParameters(EMzBinKind::Ppm, 0.001f, 1e6f, 20000.0),
        MzParameters(EMzBinKind::Width, 100.0f, 2000.0f, 0.01),
        MzParameters(EMzBinKind::Width, -5.0f, 5.0f, 0.3),
    };
    std::mt19937 random(7);
    for (const CBinningParameters& p : cases)
    {
        SCOPED_TRACE(std::to_string(p.m_fMzStart) + " " + std::to_string(p.m_dMzPpm) + "ppm " +
                     std::to_string(p.m_dMzWidth) + "da");
        const CMzBins bins(p);
        const std::vector<double> edges = Edges(p);
        ASSERT_EQ(bins.Bins(), edges.size() - 1);
        std::vector<float> values = {
            NAN,   -HUGE_VALF, HUGE_VALF, 0.0f,
            -1.0f, 1e30f,      -1e30f,    std::numeric_limits<float>::denorm_min()};
        for (const double dEdge : edges)
        {
            const float f = float(dEdge);
            values.insert(values.end(),
                          {f, std::nextafter(f, -HUGE_VALF), std::nextafter(f, HUGE_VALF)});
        }
        std::uniform_real_distribution<double> inRange(edges.front() * 0.99, edges.back() * 1.01);
        for (int i = 0; i < 200000; ++i)
            values.push_back(float(inRange(random)));
        for (const float f : values)
        {
            int nSide = 0;
            const uint32_t nExpected = BinByEdges(edges, f, nSide);
            ASSERT_EQ(bins(f), nExpected) << f;
            ASSERT_EQ(bins.Side(f), std::isnan(f) ? 0 : nSide) << f;
        }
    }
}
