#pragma once
// What a run's spectra carry besides their peaks that a matrix of m/z by rows cannot show:
// the polarity of their scan and ion mobility. The readers note them for the spectra of the
// MS level they read, so that a survey can report them and a conversion can say what it
// summed over.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// The polarity a spectrum's scan states (mzML "positive scan" / "negative scan", mzXML's
// polarity attribute). As a parameter, Any keeps every spectrum.
enum class EPolarity
{
    Any,
    Positive,
    Negative,
};

// How a spectrum carries ion mobility: one of the arrays beside its m/z and intensity
// arrays, or one value for the whole spectrum in its scan.
enum class EMobilityKind
{
    MeanInverseReducedArray,
    MeanArray,
    RawArray,
    RawInverseReducedArray,
    Array,
    InverseReducedValue,
    DriftTimeValue,
};

// One kind of ion mobility found in a run.
class CMobilityFound
{
public:
    EMobilityKind m_eKind = EMobilityKind::Array;
    std::string m_strUnit; // as the run names it, else the term's own; empty when neither says
    double m_dLow = std::numeric_limits<double>::infinity(); // of its values that are numbers
    double m_dHigh = -std::numeric_limits<double>::infinity();
    uint64_t m_nSpectra = 0; // spectra that carry it

    bool HasRange() const { return m_dLow <= m_dHigh; }
};

class CSpectraSignals
{
public:
    // Spectra of the MS level (and isolation window) read, by the polarity they state,
    // before any polarity filter.
    uint64_t m_nPositive = 0, m_nNegative = 0, m_nNoPolarity = 0;
    uint64_t m_nSkippedForPolarity = 0; // of those, left out by the polarity filter
    // Ion mobility of the spectra that reached the passes, one entry per kind.
    std::vector<CMobilityFound> m_mobility;

    bool BothPolarities() const { return m_nPositive > 0 && m_nNegative > 0; }
};
