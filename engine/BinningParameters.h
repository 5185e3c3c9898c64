#pragma once
// What goes into a conversion and what a survey brings out: the engine's two values. A front
// end fills one CBinningParameters (its initial values are the dialog's defaults) and hands it
// to the job in one call; a dimension pass leaves one CDimensions.

#include <cstdint>

class CBinningParameters
{
public:
    float m_fMzStart = 50.0f;
    float m_fMzEnd = 700.0f;
    uint32_t m_nMzBins = 651; // M: grid columns, output lines
    int32_t m_nAxis = 0;      // 0: rows are scan numbers; otherwise retention times
    float m_fScanStart = 1.0f;
    float m_fScanEnd = 150.0f;
    uint32_t m_nScanCount = 75; // scan-number bins
    float m_fTimeStart = 0.05f;
    float m_fTimeEnd = 7.8f;
    uint32_t m_nTimeCount = 100; // retention-time bins
    int32_t m_bIntegrate = 1;    // non-zero: average per row; zero: average per cell

    // R: grid rows, output columns; the bins of the axis in use.
    uint32_t RowBins() const { return m_nAxis == 0 ? m_nScanCount : m_nTimeCount; }
    float RowStart() const { return m_nAxis == 0 ? m_fScanStart : m_fTimeStart; }
    float RowEnd() const { return m_nAxis == 0 ? m_fScanEnd : m_fTimeEnd; }

    // Every range's start and end as a survey found them; the bins stay.
    void TakeRanges(const class CDimensions& found);
};

// What a dimension pass found: the lowest and highest value of each kind and the number of
// scan and retention-time lines. A kind with no value keeps the empty range 1000000 to 0.
class CDimensions
{
public:
    float m_fMzStart = 1000000.0f;
    float m_fMzEnd = 0.0f;
    float m_fScanStart = 1000000.0f;
    float m_fScanEnd = 0.0f;
    uint32_t m_nScanLines = 0;
    float m_fTimeStart = 1000000.0f;
    float m_fTimeEnd = 0.0f;
    uint32_t m_nTimeLines = 0;
};

inline void CBinningParameters::TakeRanges(const CDimensions& found)
{
    m_fMzStart = found.m_fMzStart;
    m_fMzEnd = found.m_fMzEnd;
    m_fScanStart = found.m_fScanStart;
    m_fScanEnd = found.m_fScanEnd;
    m_fTimeStart = found.m_fTimeStart;
    m_fTimeEnd = found.m_fTimeEnd;
}
