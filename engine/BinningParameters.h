#pragma once
// What goes into a conversion: one value. A front end fills one CBinningParameters (its
// initial values are the dialog's defaults) and hands it to the job in one call.

#include "BinningResults.h"

#include <cstdint>
#include <limits>

// What becomes of a peak beyond either end of an axis: the end bin takes it, or it is left
// out. Either way it is counted (CReadCounts).
constexpr int32_t OUTSIDE_CLAMP = 0;
constexpr int32_t OUTSIDE_DROP = 1;

// How the m/z axis is laid out (matrix/MzBins.h): m_nMzBins values from start to end, values
// m_dMzWidth apart, or each value (1 + m_dMzPpm * 10^-6) times the one before.
constexpr int32_t MZ_BINS_COUNT = 0;
constexpr int32_t MZ_BINS_WIDTH = 1;
constexpr int32_t MZ_BINS_PPM = 2;

// What a cell holds: the mean over its row's scans (the dialog's Integrate m/z), the mean of
// its peaks, their sum, the largest of them, or how many there are. AGG_AS_INTEGRATE takes
// one of the two means from m_bIntegrate, as the dialog hands it over.
constexpr int32_t AGG_AS_INTEGRATE = 0;
constexpr int32_t AGG_SCAN_MEAN = 1;
constexpr int32_t AGG_PEAK_MEAN = 2;
constexpr int32_t AGG_SUM = 3;
constexpr int32_t AGG_MAX = 4;
constexpr int32_t AGG_COUNT = 5;

// The matrix file: CSV text, a dense NumPy array, or a sparse one with its axes.
constexpr int32_t FORMAT_CSV = 0;
constexpr int32_t FORMAT_NPY = 1;
constexpr int32_t FORMAT_NPZ = 2;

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
    uint32_t m_nTimeCount = 100;        // retention-time bins
    int32_t m_bIntegrate = 1;           // non-zero: average per row; zero: average per cell
    int32_t m_nOutside = OUTSIDE_CLAMP; // peaks beyond either end of either axis
    int32_t m_nMzKind = MZ_BINS_COUNT;
    double m_dMzWidth = 0.0; // MZ_BINS_WIDTH: Da
    double m_dMzPpm = 0.0;   // MZ_BINS_PPM
    int32_t m_nAggregate = AGG_AS_INTEGRATE;
    int32_t m_nMsLevel = 1; // the spectra of a run that are binned; a text export has none
    // Of those, the ones whose isolation window target is within 0.01 of this (mzML); not a
    // number: every one.
    double m_dIsolation = std::numeric_limits<double>::quiet_NaN();
    // The most one spectrum's arrays may decode to, in bytes; 0: sized from the memory
    // available.
    uint64_t m_nSpectrumCapBytes = 0;
    int32_t m_nFormat = FORMAT_CSV; // of the matrix file

    int32_t Aggregation() const
    {
        if (m_nAggregate != AGG_AS_INTEGRATE)
            return m_nAggregate;
        return m_bIntegrate ? AGG_SCAN_MEAN : AGG_PEAK_MEAN;
    }

    // R: grid rows, output columns; the bins of the axis in use.
    uint32_t RowBins() const { return m_nAxis == 0 ? m_nScanCount : m_nTimeCount; }
    float RowStart() const { return m_nAxis == 0 ? m_fScanStart : m_fTimeStart; }
    float RowEnd() const { return m_nAxis == 0 ? m_fScanEnd : m_fTimeEnd; }

    // Every range's start and end as a survey found them; the bins stay.
    void TakeRanges(const CDimensions& found);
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
