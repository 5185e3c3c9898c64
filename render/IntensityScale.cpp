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
        scale.m_fLow = bLinear ? 0.0 : fMin;
        scale.m_fHigh = fMax;
    }
    return scale;
}

double CIntensityScale::Position(double fValue) const
{
    if (!(fValue > 0.0)) // also not a number
        return -1.0;
    if (m_bEmpty) // only infinities: they are the largest
        return 1.0;
    double fPosition = 1.0;
    if (m_bLinear)
        fPosition = fValue / m_fHigh;
    else if (m_fHigh > m_fLow)
        fPosition = std::log(fValue / m_fLow) / std::log(m_fHigh / m_fLow);
    return std::clamp(fPosition, 0.0, 1.0);
}

double CIntensityScale::ValueAt(double fPosition) const
{
    if (m_bLinear)
        return fPosition * m_fHigh;
    return m_fLow * std::pow(m_fHigh / m_fLow, fPosition);
}

std::vector<CTick> CIntensityScale::Ticks(int nTarget) const
{
    if (m_bEmpty)
        return {};
    return m_bLinear ? LinearTicks(m_fLow, m_fHigh, nTarget) : LogTicks(m_fLow, m_fHigh, nTarget);
}

std::vector<double> CIntensityScale::MinorTicks() const
{
    if (m_bEmpty || m_bLinear)
        return {};
    return LogMinorTicks(m_fLow, m_fHigh);
}
