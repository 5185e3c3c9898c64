#pragma once
// What goes into a conversion: one value. A front end fills one CBinningParameters (its
// initial values are the dialog's defaults) and hands it to the job in one call.

#include "BinningResults.h"

#include <cmath>
#include <cstdint>
#include <limits>

// What becomes of a peak beyond either end of an axis: the end bin takes it, or it is left
// out. Either way it is counted (CReadCounts).
enum class EOutside
{
    Clamp,
    Drop,
};

// How the m/z axis is laid out (matrix/MzBins.h): m_nMzBins values from start to end, values
// m_dMzWidth apart, or each value (1 + m_dMzPpm * 10^-6) times the one before.
enum class EMzBinKind
{
    Count,
    Width,
    Ppm,
};

// What a cell holds: the mean over its row's scans (the dialog's Integrate m/z), the mean of
// its peaks, their sum, the largest of them, or how many there are. AsIntegrate takes one of
// the two means from m_bIntegrate, as the dialog hands it over.
enum class EAggregation
{
    AsIntegrate,
    ScanMean,
    PeakMean,
    Sum,
    Max,
    Count,
};

// The matrix file: CSV text, a dense NumPy array, or a sparse one with its axes.
enum class EMatrixFormat
{
    Csv,
    Npy,
    Npz,
};

// What the rows of the matrix are: scan numbers or retention times (m_nAxis 0 or not), or
// the peaks' ion mobility (m_bMobilityRows).
enum class ERowAxis
{
    Scan,
    Time,
    Mobility,
};

// Where ion mobility goes: summed over; the rows, an m/z by mobility map of the spectra within
// the windows; or a third axis after the rows, an m/z by rows by mobility cube.
enum class EMobilityAxis
{
    None,
    Rows,
    Third,
};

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
    uint32_t m_nTimeCount = 100;           // retention-time bins
    int32_t m_bIntegrate = 1;              // non-zero: average per row; zero: average per cell
    EOutside m_eOutside = EOutside::Clamp; // peaks beyond either end of either axis
    EMzBinKind m_eMzKind = EMzBinKind::Count;
    double m_dMzWidth = 0.0; // EMzBinKind::Width: Da
    double m_dMzPpm = 0.0;   // EMzBinKind::Ppm
    EAggregation m_eAggregate = EAggregation::AsIntegrate;
    int32_t m_nMsLevel = 1; // the spectra of a run that are binned; a text export has none
    // Of those, the ones whose isolation window target is within 0.01 of this (mzML); not a
    // number: every one.
    double m_dIsolation = std::numeric_limits<double>::quiet_NaN();
    // The most one spectrum's arrays may decode to, in bytes; 0: sized from the memory
    // available.
    uint64_t m_nSpectrumCapBytes = 0;
    // Of those, the ones whose scan states this polarity (runs); Any: every one.
    EPolarity m_ePolarity = EPolarity::Any;
    EMatrixFormat m_eFormat = EMatrixFormat::Csv; // of the matrix file
    // Ion mobility as an axis (runs that carry it): its range and bins, 0 bins for none. With
    // m_bMobilityRows its bins are the rows; otherwise a third axis after the rows.
    bool m_bMobilityRows = false;
    float m_fMobilityStart = 0.0f;
    float m_fMobilityEnd = 0.0f;
    uint32_t m_nMobilityBins = 0;
    // The spectra binned: those whose retention time (minutes) and scan number lie within
    // these windows, ends included; an end that is not a number: no limit on that side.
    float m_fRtWindowStart = std::numeric_limits<float>::quiet_NaN();
    float m_fRtWindowEnd = std::numeric_limits<float>::quiet_NaN();
    float m_fScanWindowStart = std::numeric_limits<float>::quiet_NaN();
    float m_fScanWindowEnd = std::numeric_limits<float>::quiet_NaN();

    EAggregation Aggregation() const
    {
        if (m_eAggregate != EAggregation::AsIntegrate)
            return m_eAggregate;
        return m_bIntegrate ? EAggregation::ScanMean : EAggregation::PeakMean;
    }
    ERowAxis RowAxis() const
    {
        return m_bMobilityRows ? ERowAxis::Mobility
               : m_nAxis == 0  ? ERowAxis::Scan
                               : ERowAxis::Time;
    }
    EMobilityAxis MobilityAxis() const
    {
        return m_bMobilityRows        ? EMobilityAxis::Rows
               : m_nMobilityBins != 0 ? EMobilityAxis::Third
                                      : EMobilityAxis::None;
    }
    bool HasSpectrumWindows() const
    {
        return !std::isnan(m_fRtWindowStart) || !std::isnan(m_fRtWindowEnd) ||
               !std::isnan(m_fScanWindowStart) || !std::isnan(m_fScanWindowEnd);
    }

    // R: grid rows, output columns; the bins of the axis in use.
    uint32_t RowBins() const
    {
        return m_bMobilityRows ? m_nMobilityBins : m_nAxis == 0 ? m_nScanCount : m_nTimeCount;
    }
    float RowStart() const
    {
        return m_bMobilityRows ? m_fMobilityStart : m_nAxis == 0 ? m_fScanStart : m_fTimeStart;
    }
    float RowEnd() const
    {
        return m_bMobilityRows ? m_fMobilityEnd : m_nAxis == 0 ? m_fScanEnd : m_fTimeEnd;
    }
    // K: the cube's third axis, 1 for a matrix.
    uint32_t ThirdBins() const
    {
        return MobilityAxis() == EMobilityAxis::Third ? m_nMobilityBins : 1;
    }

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
