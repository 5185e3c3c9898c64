#pragma once
// The m/z axis of a grid in any of its three kinds, and the bin of a peak on it:
// - count: BINS values from START to END, evenly spaced (the dialog's axis);
// - width: values WIDTH apart from START, until a bin ends at or beyond END;
// - ppm: each value (1 + PPM * 10^-6) times the one before, from START until a value is at
//   or beyond END. A peak goes to the nearest value on a log scale: the edge between two
//   values is the first times the square root of the ratio, and a peak exactly on an edge
//   goes up.
// Every value and edge is computed in double by multiplications, which IEEE arithmetic rounds
// the same way on every machine; the edges are looked up through a table indexed by the
// float's top bits, so that a peak costs one or two comparisons.

#include "BinningParameters.h"
#include "matrix/BinIndexer.h"

#include <cstdint>
#include <memory>
#include <vector>

class CMzBins
{
public:
    // The axis of the parameters; Bins() is 0 when they give none (a ppm of 0 or below, a
    // start of 0 or below with ppm, a width of 0 or below, more bins than a grid may have).
    explicit CMzBins(const CBinningParameters& parameters);

    uint32_t Bins() const { return m_nBins; }
    // The bins the parameters ask for, also when there are too many to make (an estimate
    // for ppm bins, off by far less than one); 0 when they give none.
    double BinsAsked() const { return m_dBinsAsked; }
    // The axis value of bin i, and the linear step (0 for ppm bins).
    double Value(uint32_t i) const;
    double Step() const { return m_dStep; }

    // The bin of a value, clamped to the end bins; a value that is no number goes to bin 0.
    uint32_t operator()(float fValue) const
    {
        if (m_eKind == EMzBinKind::Count)
            return (*m_pCount)(fValue);
        if (m_eKind == EMzBinKind::Width)
            return LinearBin(double(fValue));
        return PpmBin(fValue);
    }
    // -1 before the first bin's lower edge, 1 at or past the last bin's upper edge, else 0.
    int Side(float fValue) const;

    // The most bins a ppm or width axis may have (a ppm axis keeps two tables of them).
    static constexpr uint32_t MAX_DERIVED_BINS = uint32_t(1) << 24;

private:
    uint32_t LinearBin(double dValue) const;
    uint32_t PpmBin(float fValue) const;
    void BuildPpmEdges(double dEnd);

    EMzBinKind m_eKind;
    uint32_t m_nBins = 0;
    double m_dBinsAsked = 0.0;
    double m_dStart = 0.0;
    double m_dStep = 0.0;  // count (as the float the dialog's axis uses) and width
    double m_dRatio = 1.0; // ppm
    std::unique_ptr<CBinIndexer> m_pCount;

    // ppm: the values, the upper edge of every bin but the last, and for each slot of float bit
    // patterns from the lowest edge on, the first bin whose upper edge lies above the slot's
    // start.
    std::vector<double> m_values;
    std::vector<double> m_upperEdges;
    double m_dLowestEdge = 0.0, m_dHighestEdge = 0.0;
    uint32_t m_nFirstBits = 0;
    unsigned m_nShift = 0;
    std::vector<uint32_t> m_slotBins;
};
