#pragma once
// The bin of a value exactly as CBinningJob::BinIndex gives it, for the read pass's every
// peak: a multiplication by the step's inverse stands in for the division. The two
// quotients differ by far less than a millionth of a bin, so the bin can only differ for
// a value within a hair of a bin's edge or of either end: those are divided.

#include "BinningJob.h"

#include <cmath>

class CBinIndexer
{
public:
    CBinIndexer(float fFirst, float fStep, uint32_t nBins)
        : m_fFirst(fFirst), m_fStep(fStep), m_nBins(nBins), m_dFirst(fFirst),
          m_dInverse(1.0 / double(fStep)),
          // A step of 0 or one without a finite inverse always divides.
          m_dFastBelow(fStep != 0.0f && std::isfinite(1.0 / double(fStep)) ? double(nBins) : 0.0)
    {
    }

    uint32_t operator()(float fValue) const
    {
        const double q = (double(fValue) - m_dFirst) * m_dInverse + 0.5;
        if (q >= 1.0 && q < m_dFastBelow) // not for a quotient that is no number
        {
            const uint32_t n = uint32_t(q);
            const double dFraction = q - double(n), dMargin = 1e-12 * q;
            if (dFraction > dMargin && dFraction < 1.0 - dMargin)
                return n;
        }
        return CBinningJob::BinIndex(fValue, m_fFirst, m_fStep, m_nBins);
    }

private:
    const float m_fFirst, m_fStep;
    const uint32_t m_nBins;
    const double m_dFirst, m_dInverse, m_dFastBelow;
};
