/*
 * Turns intensities into places from 0 to 1 on a colour scale, and back. Of and OfSigned scan a
 * grid for the two ends, Fix and Limit then move them, and Position, ValueAt and the ticks only
 * read them. On a log scale a scale that isn't empty must keep both ends above 0, because values
 * are divided by the lower one.
 */
#include "IntensityScale.h"

#include <algorithm>
#include <cmath>
#include <limits>

CIntensityScale CIntensityScale::Of(const CGridView& grid, bool bLinear)
{
    CIntensityScale scale;
    scale.m_bLinear = bLinear;
    float fMin = std::numeric_limits<float>::infinity(), fMax = 0.0f;
    const size_t nCells = size_t(grid.m_nRows) * grid.m_nMz;
    for (size_t k = 0; k < nCells; ++k)
    {
        const float f = grid.m_pValues[k];
        // NaN fails both comparisons and an infinity the second, so neither can become an end of
        // the scale.
        if (f > 0.0f && f <= std::numeric_limits<float>::max())
        {
            fMin = std::min(fMin, f);
            fMax = std::max(fMax, f);
        }
    }
    scale.m_bEmpty = fMax == 0.0f;
    if (!scale.m_bEmpty)
    {
        scale.m_dLow = bLinear ? 0.0 : fMin;
        scale.m_dHigh = fMax;
    }
    return scale;
}

CIntensityScale CIntensityScale::OfSigned(const CGridView& grid)
{
    CIntensityScale scale;
    scale.m_bLinear = true;
    scale.m_bSigned = true;
    double dLargest = 0.0;
    const size_t nCells = size_t(grid.m_nRows) * grid.m_nMz;
    for (size_t k = 0; k < nCells; ++k)
        if (std::isfinite(grid.m_pValues[k]))
            dLargest = std::max(dLargest, std::fabs(double(grid.m_pValues[k])));
    scale.m_bEmpty = dLargest == 0.0;
    scale.m_dLow = -dLargest;
    scale.m_dHigh = dLargest;
    return scale;
}

void CIntensityScale::Fix(double dBottom, double dTop)
{
    if (m_bSigned)
    {
        if (dTop > 0.0 && std::isfinite(dTop))
        {
            m_dLow = -dTop;
            m_dHigh = dTop;
            m_bEmpty = false;
        }
        return;
    }
    // The first test is negated so that a NaN at either end also leaves the scale as it was.
    if (!(dTop > dBottom) || !std::isfinite(dTop) || !(m_bLinear || dBottom > 0.0))
        return;
    m_dLow = dBottom;
    m_dHigh = dTop;
    m_bEmpty = false;
}

void CIntensityScale::Limit(std::optional<double> dBottom, std::optional<double> dTop)
{
    if (m_bEmpty || m_bSigned)
        return;
    // The top moves first and the bottom is held against the new top: on a scale from 1 to 100, a
    // top of 20 and a bottom of 50 give 1 to 20.
    if (dTop && *dTop > m_dLow && *dTop < m_dHigh)
        m_dHigh = *dTop;
    if (dBottom && *dBottom > m_dLow && *dBottom < m_dHigh)
        m_dLow = *dBottom;
}

double CIntensityScale::Position(double dValue) const
{
    if (m_bSigned)
    {
        if (dValue == 0.0 || std::isnan(dValue) || m_bEmpty)
            return -1.0;
        // With m_dHigh at 4, -2 lands at 0.25, 2 at 0.75 and 6 is clamped to 1.
        return std::clamp(0.5 + 0.5 * dValue / m_dHigh, 0.0, 1.0);
    }
    if (!(dValue > 0.0)) // also not a number
        return -1.0;
    if (m_bEmpty) // only infinities: they are the largest
        return 1.0;
    // Stays 1 when both ends coincide, where the log formula would divide by log(1) = 0. From 10
    // to 1000, a value of 100 lands at 0.5.
    double dPosition = 1.0;
    if (m_bLinear)
        dPosition = m_dHigh > m_dLow ? (dValue - m_dLow) / (m_dHigh - m_dLow) : 1.0;
    else if (m_dHigh > m_dLow)
        dPosition = std::log(dValue / m_dLow) / std::log(m_dHigh / m_dLow);
    return std::clamp(dPosition, 0.0, 1.0);
}

double CIntensityScale::ValueAt(double dPosition) const
{
    if (m_bLinear)
        return m_dLow + dPosition * (m_dHigh - m_dLow);
    return m_dLow * std::pow(m_dHigh / m_dLow, dPosition);
}

std::vector<CTick> CIntensityScale::Ticks(int nTarget) const
{
    if (m_bEmpty)
        return {};
    return m_bLinear ? LinearTicks(m_dLow, m_dHigh, nTarget) : LogTicks(m_dLow, m_dHigh, nTarget);
}

std::vector<double> CIntensityScale::MinorTicks() const
{
    if (m_bEmpty || m_bLinear)
        return {};
    return LogMinorTicks(m_dLow, m_dHigh);
}
