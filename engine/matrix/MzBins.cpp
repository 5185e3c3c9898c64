#include "matrix/MzBins.h"

#include "BinningJob.h"

#include <cmath>
#include <cstring>

namespace
{
uint32_t FloatBits(float f)
{
    uint32_t nBits;
    std::memcpy(&nBits, &f, sizeof nBits);
    return nBits;
}

float BitsFloat(uint32_t nBits)
{
    float f;
    std::memcpy(&f, &nBits, sizeof f);
    return f;
}

// The largest float at or below a positive double, and the smallest at or above it.
float FloatAtOrBelow(double d)
{
    float f = float(d);
    return double(f) > d ? std::nextafter(f, 0.0f) : f;
}
float FloatAtOrAbove(double d)
{
    float f = float(d);
    return double(f) < d ? std::nextafter(f, HUGE_VALF) : f;
}

// Of the dialog's axis: one bin has step 0, so its only value is the start.
float CountStep(float fStart, float fEnd, uint32_t nBins)
{
    if (nBins <= 1)
        return 0.0f;
    return float((double(fEnd) - double(fStart)) / (double(nBins) - 1.0));
}
} // namespace

CMzBins::CMzBins(const CBinningParameters& parameters)
    : m_eKind(parameters.m_eMzKind), m_dStart(parameters.m_fMzStart)
{
    const double dEnd = parameters.m_fMzEnd;
    if (m_eKind == EMzBinKind::Count)
    {
        m_nBins = parameters.m_nMzBins;
        m_dBinsAsked = m_nBins;
        const float fStep = CountStep(parameters.m_fMzStart, parameters.m_fMzEnd, m_nBins);
        m_dStep = fStep;
        m_pCount = std::make_unique<CBinIndexer>(parameters.m_fMzStart, fStep, m_nBins);
    }
    else if (m_eKind == EMzBinKind::Width)
    {
        m_dStep = parameters.m_dMzWidth;
        if (!(m_dStep > 0.0) || !std::isfinite(m_dStep))
            return;
        // The last bin, centred on its value, ends at or beyond the end.
        const double dLast = std::ceil((dEnd - m_dStart) / m_dStep - 0.5);
        const double dBins = dLast > 0.0 ? dLast + 1.0 : 1.0;
        m_dBinsAsked = dBins;
        m_nBins = dBins <= double(MAX_DERIVED_BINS) ? uint32_t(dBins) : 0;
    }
    else
    {
        m_dRatio = 1.0 + parameters.m_dMzPpm * 1e-6;
        if (!(m_dRatio > 1.0) || !std::isfinite(m_dRatio) || !(m_dStart > 0.0))
            return;
        BuildPpmEdges(dEnd);
    }
}

double CMzBins::Value(uint32_t i) const
{
    return m_eKind == EMzBinKind::Ppm ? m_values[i] : double(i) * m_dStep + m_dStart;
}

void CMzBins::BuildPpmEdges(double dEnd)
{
    // Too many to make: refused before they are made (the estimate is off by far less than 1).
    const double dSteps = dEnd > m_dStart ? std::log(dEnd / m_dStart) / std::log(m_dRatio) : 0.0;
    m_dBinsAsked = std::ceil(dSteps) + 1.0;
    if (dSteps > MAX_DERIVED_BINS)
        return;
    // The values, each the one before times the ratio, up to the first at or beyond the end.
    m_values.push_back(m_dStart);
    while (m_values.back() < dEnd)
    {
        if (m_values.size() >= MAX_DERIVED_BINS)
        {
            m_values.clear();
            return;
        }
        m_values.push_back(m_values.back() * m_dRatio);
    }
    m_nBins = uint32_t(m_values.size());
    m_dBinsAsked = m_nBins;
    const double dRoot = std::sqrt(m_dRatio);
    m_upperEdges.resize(m_nBins - 1);
    for (uint32_t i = 0; i + 1 < m_nBins; ++i)
        m_upperEdges[i] = m_values[i] * dRoot;
    m_dLowestEdge = m_values.front() / dRoot;
    m_dHighestEdge = m_values.back() * dRoot;

    // Slots of float bit patterns (positive floats sort as their bits), about two for each
    // bin, so that the bin a slot points at is the value's or one or two before it.
    m_nFirstBits = FloatBits(FloatAtOrBelow(m_dLowestEdge));
    const uint32_t nSpan = FloatBits(FloatAtOrAbove(m_dHighestEdge)) - m_nFirstBits;
    m_nShift = 0;
    while ((nSpan >> m_nShift) > 2 * uint64_t(m_nBins) + 1024)
        ++m_nShift;
    const uint32_t nSlots = (nSpan >> m_nShift) + 1;
    m_slotBins.resize(nSlots);
    uint32_t i = 0;
    for (uint32_t s = 0; s < nSlots; ++s)
    {
        const double dSlotStart = BitsFloat(m_nFirstBits + (s << m_nShift));
        while (i + 1 < m_nBins && m_upperEdges[i] <= dSlotStart)
            ++i;
        m_slotBins[s] = i;
    }
}

uint32_t CMzBins::LinearBin(double dValue) const
{
    const double q = (dValue - m_dStart) / m_dStep + 0.5;
    if (!(q >= 1.0)) // also not a number
        return 0;
    if (q >= double(m_nBins))
        return m_nBins - 1;
    return uint32_t(q);
}

uint32_t CMzBins::PpmBin(float fValue) const
{
    const double d = fValue;
    if (!(d >= m_dLowestEdge)) // also not a number
        return 0;
    if (d >= m_dHighestEdge)
        return m_nBins - 1;
    uint32_t i = m_slotBins[(FloatBits(fValue) - m_nFirstBits) >> m_nShift];
    while (i + 1 < m_nBins && d >= m_upperEdges[i])
        ++i;
    return i;
}

int CMzBins::Side(float fValue) const
{
    if (m_eKind == EMzBinKind::Count)
        return CBinningJob::OutsideSide(fValue, float(m_dStart), float(m_dStep), m_nBins);
    if (m_eKind == EMzBinKind::Width)
    {
        const double q = (double(fValue) - m_dStart) / m_dStep + 0.5;
        return q < 0.0 ? -1 : q >= double(m_nBins) ? 1 : 0;
    }
    const double d = fValue;
    return d < m_dLowestEdge ? -1 : d >= m_dHighestEdge ? 1 : 0;
}
