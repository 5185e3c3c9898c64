#pragma once
// The names of the engine's enumerations, as the command line's options, the records, the
// grid files and the Python package spell them: one table per enumeration, so that each name
// is written once and every front end reads the same table.

#include "BinningParameters.h"
#include "matrix/StudyFile.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

template <class E>
class CNamed
{
public:
    E m_eValue;
    const char* m_szName;
};

// The table of an enumeration: NAMES, in the order front ends list them.
template <class E>
class CNameTable;

template <>
class CNameTable<ERowAxis>
{
public:
    static constexpr std::array<CNamed<ERowAxis>, 3> NAMES = {{
        {ERowAxis::Scan, "scan"},
        {ERowAxis::Time, "time"},
        {ERowAxis::Mobility, "mobility"},
    }};
};

// AsIntegrate has no name of its own: it is how the dialog hands over one of the two means.
template <>
class CNameTable<EAggregation>
{
public:
    static constexpr std::array<CNamed<EAggregation>, 5> NAMES = {{
        {EAggregation::ScanMean, "scan-mean"},
        {EAggregation::PeakMean, "peak-mean"},
        {EAggregation::Sum, "sum"},
        {EAggregation::Max, "max"},
        {EAggregation::Count, "count"},
    }};
};

template <>
class CNameTable<EOutside>
{
public:
    static constexpr std::array<CNamed<EOutside>, 2> NAMES = {{
        {EOutside::Clamp, "clamp"},
        {EOutside::Drop, "drop"},
    }};
};

// Also the files' extensions, after a dot.
template <>
class CNameTable<EMatrixFormat>
{
public:
    static constexpr std::array<CNamed<EMatrixFormat>, 3> NAMES = {{
        {EMatrixFormat::Csv, "csv"},
        {EMatrixFormat::Npy, "npy"},
        {EMatrixFormat::Npz, "npz"},
    }};
};

// The study file's filters, as --compression names them.
template <>
class CNameTable<EStudyFilter>
{
public:
    static constexpr std::array<CNamed<EStudyFilter>, 3> NAMES = {{
        {EStudyFilter::Deflate, "gzip"},
        {EStudyFilter::ShuffleDeflate, "shuffle-gzip"},
        {EStudyFilter::None, "none"},
    }};
};

template <>
class CNameTable<EMzBinKind>
{
public:
    static constexpr std::array<CNamed<EMzBinKind>, 3> NAMES = {{
        {EMzBinKind::Count, "count"},
        {EMzBinKind::Width, "width"},
        {EMzBinKind::Ppm, "ppm"},
    }};
};

// Any has no name: it is the absence of the option.
template <>
class CNameTable<EPolarity>
{
public:
    static constexpr std::array<CNamed<EPolarity>, 2> NAMES = {{
        {EPolarity::Positive, "positive"},
        {EPolarity::Negative, "negative"},
    }};
};

// The controlled vocabulary's names of the terms (runs/CvAccessions.h has their accessions).
template <>
class CNameTable<EMobilityKind>
{
public:
    static constexpr std::array<CNamed<EMobilityKind>, 7> NAMES = {{
        {EMobilityKind::MeanInverseReducedArray, "mean inverse reduced ion mobility array"},
        {EMobilityKind::MeanArray, "mean ion mobility array"},
        {EMobilityKind::RawArray, "raw ion mobility array"},
        {EMobilityKind::RawInverseReducedArray, "raw inverse reduced ion mobility array"},
        {EMobilityKind::Array, "ion mobility array"},
        {EMobilityKind::InverseReducedValue, "inverse reduced ion mobility"},
        {EMobilityKind::DriftTimeValue, "ion mobility drift time"},
    }};
};

// The name of a value; "" for one without a name.
template <class E>
const char* NameOf(E eValue)
{
    for (const CNamed<E>& named : CNameTable<E>::NAMES)
        if (named.m_eValue == eValue)
            return named.m_szName;
    return "";
}

// The value of a name, exactly as the table spells it; none for any other text.
template <class E>
std::optional<E> FromName(std::string_view name)
{
    for (const CNamed<E>& named : CNameTable<E>::NAMES)
        if (name == named.m_szName)
            return named.m_eValue;
    return std::nullopt;
}

// Every name, joined by strSeparator: "csv|npy|npz" for a usage line, ", " for a message.
template <class E>
std::string NameList(std::string_view separator = "|")
{
    std::string strList;
    for (const CNamed<E>& named : CNameTable<E>::NAMES)
    {
        if (!strList.empty())
            strList += separator;
        strList += named.m_szName;
    }
    return strList;
}
