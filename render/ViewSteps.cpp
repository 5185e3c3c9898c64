/*
 * Works out which cells of an axis are in view after a zoom or a pan, and how far apart bins lie
 * at a cell. Spans include both ends and are kept within 0 to nCells - 1.
 */
#include "ViewSteps.h"

#include <algorithm>
#include <cmath>

CAxisSpan RescaledSpan(CAxisSpan span, uint32_t nCells, double dAnchor, double dFactor)
{
    if (nCells == 0 || !(dFactor > 0.0))
        return span;
    const double dCount = span.Count();
    double dNewCount = std::round(std::clamp(dCount / dFactor, 1.0, double(nCells)));
    // Rounding would keep a narrow view as it is: 1 cell / 0.8 is still 1 cell.
    if (dFactor < 1.0)
        dNewCount = std::min(double(nCells), std::max(dNewCount, dCount + 1.0));
    else if (dFactor > 1.0)
        dNewCount = std::max(1.0, std::min(dNewCount, dCount - 1.0));
    // Keeps the anchor cell's centre at the same share of the view. Zooming 100 to 199 of 1000
    // cells by 2 at cell 150 gives a share of 0.505 and 125 to 174.
    const double dShare = (dAnchor + 0.5 - span.m_nFirst) / dCount;
    const double dFirst = std::clamp(dAnchor + 0.5 - dShare * dNewCount, 0.0, nCells - dNewCount);
    CAxisSpan scaled;
    scaled.m_nFirst = uint32_t(std::lround(std::min(dFirst, nCells - dNewCount)));
    scaled.m_nLast = scaled.m_nFirst + uint32_t(dNewCount) - 1;
    return scaled;
}

CAxisSpan ShiftedSpan(CAxisSpan span, uint32_t nCells, double dCells, double& dRemainder)
{
    if (nCells == 0)
        return span;
    // Fractions carry over between calls: three moves of 0.4 shift by one cell and leave 0.2.
    const double dMove = dCells + dRemainder;
    const double dWhole = std::trunc(dMove);
    const int64_t nLength = int64_t(span.m_nLast) - span.m_nFirst;
    const int64_t nWanted = int64_t(span.m_nFirst) + int64_t(dWhole);
    const int64_t nLastFirst = int64_t(nCells) - 1 - nLength;
    const int64_t nFirst = std::clamp<int64_t>(nWanted, 0, nLastFirst);
    // Pushing against an end leaves nothing to add up: a pan back starts at once.
    const bool bAtEnd = (nFirst == nLastFirst && dMove > 0.0) || (nFirst == 0 && dMove < 0.0);
    dRemainder = bAtEnd ? 0.0 : dMove - dWhole;
    return {uint32_t(nFirst), uint32_t(nFirst + nLength)};
}

double BinSpacingAt(const float* pAxis, uint32_t nBins, uint32_t nAt)
{
    if (nBins < 2)
        return 0.0;
    // The last bin has no right neighbour and takes the spacing before it.
    const uint32_t k = std::min(nAt, nBins - 2);
    return std::fabs(double(pAxis[k + 1]) - double(pAxis[k]));
}
