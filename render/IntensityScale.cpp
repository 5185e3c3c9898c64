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

void CIntensityScale::Limit(std::optional<double> dBottom, std::optional<double> dTop)
{
    if (m_bEmpty)
        return;
    if (dTop && *dTop > m_dLow && *dTop < m_dHigh)
        m_dHigh = *dTop;
    if (dBottom && *dBottom > m_dLow && *dBottom < m_dHigh)
        m_dLow = *dBottom;
}

double CIntensityScale::Position(double dValue) const
{
    if (!(dValue > 0.0)) // also not a number
        return -1.0;
    if (m_bEmpty) // only infinities: they are the largest
        return 1.0;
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
