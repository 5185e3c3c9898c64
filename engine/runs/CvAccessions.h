#pragma once
// The controlled-vocabulary terms that the mzML reader acts on: PSI-MS (MS:) and the Unit
// Ontology (UO:), by accession, as mzML names them.

#include "SpectrumSignals.h"

#include <string>
#include <string_view>

// Spectrum terms.
constexpr std::string_view CV_MS_LEVEL = "MS:1000511";         // ms level (value: 1, 2, ...)
constexpr std::string_view CV_MS1_SPECTRUM = "MS:1000579";     // MS1 spectrum
constexpr std::string_view CV_MSN_SPECTRUM = "MS:1000580";     // MSn spectrum
constexpr std::string_view CV_SCAN_START_TIME = "MS:1000016";  // scan start time
constexpr std::string_view CV_ISOLATION_TARGET = "MS:1000827"; // isolation window target m/z
constexpr std::string_view CV_UNIT_MINUTE = "UO:0000031";      // minute
constexpr std::string_view CV_UNIT_SECOND = "UO:0000010";      // second
constexpr std::string_view CV_POSITIVE_SCAN = "MS:1000130";    // positive scan
constexpr std::string_view CV_NEGATIVE_SCAN = "MS:1000129";    // negative scan

// Ion mobility: arrays beside the m/z and intensity arrays, values in a spectrum's scan, and
// their units.
constexpr std::string_view CV_MEAN_INVERSE_REDUCED_MOBILITY_ARRAY = "MS:1003006";
constexpr std::string_view CV_MEAN_MOBILITY_ARRAY = "MS:1002816";
constexpr std::string_view CV_RAW_MOBILITY_ARRAY = "MS:1003007";
constexpr std::string_view CV_RAW_INVERSE_REDUCED_MOBILITY_ARRAY = "MS:1003008";
constexpr std::string_view CV_MOBILITY_ARRAY = "MS:1002893";
constexpr std::string_view CV_INVERSE_REDUCED_MOBILITY = "MS:1002815";
constexpr std::string_view CV_MOBILITY_DRIFT_TIME = "MS:1002476";
constexpr std::string_view CV_UNIT_VOLT_SECOND_PER_SQUARE_CM = "MS:1002814"; // Vs/cm^2
constexpr std::string_view CV_UNIT_MILLISECOND = "UO:0000028";               // ms

// Each kind of ion mobility by its term, and the unit it is in when the run names none (the
// generic array has none of its own).
class CMobilityTerm
{
public:
    EMobilityKind m_eKind;
    std::string_view m_accession;
    std::string_view m_unit;
    bool m_bArray;
};
constexpr CMobilityTerm MOBILITY_TERMS[] = {
    {EMobilityKind::MeanInverseReducedArray, CV_MEAN_INVERSE_REDUCED_MOBILITY_ARRAY, "Vs/cm^2",
     true},
    {EMobilityKind::MeanArray, CV_MEAN_MOBILITY_ARRAY, "ms", true},
    {EMobilityKind::RawArray, CV_RAW_MOBILITY_ARRAY, "ms", true},
    {EMobilityKind::RawInverseReducedArray, CV_RAW_INVERSE_REDUCED_MOBILITY_ARRAY, "Vs/cm^2", true},
    {EMobilityKind::Array, CV_MOBILITY_ARRAY, "", true},
    {EMobilityKind::InverseReducedValue, CV_INVERSE_REDUCED_MOBILITY, "Vs/cm^2", false},
    {EMobilityKind::DriftTimeValue, CV_MOBILITY_DRIFT_TIME, "ms", false},
};

// The term of an accession, or null.
constexpr const CMobilityTerm* MobilityTermOf(std::string_view accession)
{
    for (const CMobilityTerm& term : MOBILITY_TERMS)
        if (term.m_accession == accession)
            return &term;
    return nullptr;
}

constexpr const CMobilityTerm& MobilityTermOf(EMobilityKind eKind)
{
    for (const CMobilityTerm& term : MOBILITY_TERMS)
        if (term.m_eKind == eKind)
            return term;
    return MOBILITY_TERMS[4]; // every kind has a term
}

// A unit as a run names it: the two that mobility comes in by their short names.
inline std::string MobilityUnit(const CMobilityTerm& term, std::string_view unitAccession,
                                std::string_view unitName)
{
    if (unitAccession == CV_UNIT_VOLT_SECOND_PER_SQUARE_CM)
        return "Vs/cm^2";
    if (unitAccession == CV_UNIT_MILLISECOND)
        return "ms";
    return std::string(unitName.empty() ? term.m_unit : unitName);
}

// Binary data array terms.
constexpr std::string_view CV_MZ_ARRAY = "MS:1000514";             // m/z array
constexpr std::string_view CV_INTENSITY_ARRAY = "MS:1000515";      // intensity array
constexpr std::string_view CV_FLOAT_32 = "MS:1000521";             // 32-bit float
constexpr std::string_view CV_FLOAT_64 = "MS:1000523";             // 64-bit float
constexpr std::string_view CV_NO_COMPRESSION = "MS:1000576";       // no compression
constexpr std::string_view CV_ZLIB_COMPRESSION = "MS:1000574";     // zlib compression
constexpr std::string_view CV_INTEGER_32 = "MS:1000519";           // 32-bit integer
constexpr std::string_view CV_FLOAT_16 = "MS:1000520";             // 16-bit float
constexpr std::string_view CV_INTEGER_64 = "MS:1000522";           // 64-bit integer
constexpr std::string_view CV_NULL_TERMINATED_TEXT = "MS:1001479"; // null-terminated ASCII
constexpr std::string_view CV_NUMPRESS_LINEAR = "MS:1002312";      // MS-Numpress linear prediction
constexpr std::string_view CV_NUMPRESS_PIC = "MS:1002313";         // MS-Numpress positive integer
constexpr std::string_view CV_NUMPRESS_SLOF = "MS:1002314";        // MS-Numpress short logged float
constexpr std::string_view CV_NUMPRESS_LINEAR_ZLIB = "MS:1002746"; // linear prediction, zlib
constexpr std::string_view CV_NUMPRESS_PIC_ZLIB = "MS:1002747";    // positive integer, zlib
constexpr std::string_view CV_NUMPRESS_SLOF_ZLIB = "MS:1002748";   // short logged float, zlib
