/*
 * Turns the elements of an mzML run into queued spectra of one MS level. A spectrum's start clears
 * the per-spectrum state, the parameters after it fill that state or the current array's encoding,
 * and the binary element starts decoding with what was gathered before it. Parameter groups are
 * stored when defined and replayed where they are referenced, as though written there. The
 * spectrum's end then decides: level, isolation window, array lengths, mobility kind and polarity
 * are checked before the peaks are queued. Two flags, in a spectrum and in an array, tell where a
 * parameter belongs, so elements must arrive in document order.
 */
#include "runs/MzmlSource.h"

#include "EnumNames.h"
#include "runs/CvAccessions.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace
{
// Parameter groups belong to the run's header: a run with more is not one this reader
// should keep in memory.
constexpr size_t MAX_GROUP_PARAMS = 10000;

// Array encodings that a run may use but this reader does not decode: binary data types
// other than 32- and 64-bit floats. Any other term named as a compression is refused too,
// but for the MS-Numpress ones.
constexpr std::string_view UNSUPPORTED_ENCODINGS[] = {
    CV_INTEGER_32,
    CV_FLOAT_16,
    CV_INTEGER_64,
    CV_NULL_TERMINATED_TEXT,
};

// The MS-Numpress compressions, alone and followed by zlib.
struct CNumpressTerm
{
    std::string_view m_accession;
    ENumpress m_nNumpress;
    // True when the Numpress bytes were deflated afterwards, so that zlib has to be undone first.
    bool m_bZlib;
};
// Each Numpress form appears twice, plain and with zlib, because the combined form has an
// accession of its own rather than two separate terms.
constexpr CNumpressTerm NUMPRESS_TERMS[] = {
    {CV_NUMPRESS_LINEAR, NUMPRESS_LINEAR, false}, {CV_NUMPRESS_PIC, NUMPRESS_PIC, false},
    {CV_NUMPRESS_SLOF, NUMPRESS_SLOF, false},     {CV_NUMPRESS_LINEAR_ZLIB, NUMPRESS_LINEAR, true},
    {CV_NUMPRESS_PIC_ZLIB, NUMPRESS_PIC, true},   {CV_NUMPRESS_SLOF_ZLIB, NUMPRESS_SLOF, true},
};

// A null pointer, as for an attribute that is absent, becomes an empty view: building a
// string_view straight from null is undefined.
std::string_view Text(const char* sz)
{
    return sz ? std::string_view(sz) : std::string_view();
}
} // namespace

// Parameter groups are defined once, at the start: one inside a spectrum is left to the
// parser, so that a spectrum read twice does not count its parameters twice.
CMzmlSource::CMzmlSource()
{
    AllowFastPath([](std::string_view name) { return name != "referenceableParamGroup"; },
                  "binary");
    AllowPassOver(PeekSpectrum);
}

// Sets the state that later elements rely on. Elements not named here are ignored, and what they
// contain is still handled by the same flags.
void CMzmlSource::OnStartElement(std::string_view name, const char** ppAttributes)
{
    if (name == "cvParam")
    {
        // One pass over the attributes: a run holds a great many of these elements.
        CParamView param;
        // The attributes come as name and value pointers in turn, ended by a null name, hence the
        // step of two. The views point into the parser's memory, so whatever outlives this call
        // has to be copied, as the group branch below does.
        for (const char** pp = ppAttributes; *pp; pp += 2)
        {
            const std::string_view attribute(pp[0]);
            std::string_view* pValue = attribute == "accession"       ? &param.m_accession
                                       : attribute == "value"         ? &param.m_value
                                       : attribute == "name"          ? &param.m_name
                                       : attribute == "unitAccession" ? &param.m_unitAccession
                                       : attribute == "unitName"      ? &param.m_unitName
                                                                      : nullptr;
            if (pValue)
                *pValue = pp[1];
        }
        // Inside a group definition a parameter is stored, not applied. The count runs over all
        // groups of the run together and is not reset when a new one starts.
        if (!m_pGroup)
            ApplyParam(param);
        else if (++m_nGroupParams > MAX_GROUP_PARAMS)
            Fail("the run defines more than " + std::to_string(MAX_GROUP_PARAMS) +
                 " parameters in groups");
        else
            m_pGroup->push_back(CParam{std::string(param.m_accession), std::string(param.m_name),
                                       std::string(param.m_value),
                                       std::string(param.m_unitAccession),
                                       std::string(param.m_unitName)});
    }
    else if (name == "binary")
    {
        // Data of an array outside a spectrum, such as a chromatogram's, is not decoded.
        if (m_bInArray)
            BeginArrayData();
    }
    else if (name == "binaryDataArray")
    {
        // Only a guess for inflating: a wrong one costs time, never values.
        double dLength = 0.0;
        // The array's own length comes first, then the spectrum's default: with no arrayLength and
        // a defaultArrayLength of 1500, this gives 1500. The bounds keep the conversion to size_t
        // defined, and a NaN fails them as well.
        m_nArrayLength = ParseNumber(Text(Attribute(ppAttributes, "arrayLength")), dLength) &&
                                 dLength >= 0 && dLength < 1e12
                             ? size_t(dLength)
                             : m_nDefaultLength;
        // An array counts only within a spectrum. The kind, encoding and refusal text start
        // afresh, so that nothing carries over from the array before.
        m_bInArray = m_bInSpectrum;
        m_nArrayKind = ARRAY_OTHER;
        m_encoding = CArrayEncoding();
        m_strUnsupported.clear();
    }
    else if (name == "spectrum")
        BeginSpectrum(ppAttributes);
    else if (name == "referenceableParamGroupRef")
    {
        // The stored parameters go through ApplyParam in the current context: the same group sets
        // spectrum values in a spectrum and an encoding in an array. A reference to an unknown
        // group is passed over without failing.
        const auto it = m_groups.find(std::string(Text(Attribute(ppAttributes, "ref"))));
        if (it != m_groups.end())
            for (const CParam& param : it->second)
                ApplyParam(param.View());
    }
    else if (name == "referenceableParamGroup")
    {
        // While this pointer is set, parameters are collected here; the group's end element resets
        // it to null.
        m_pGroup = &m_groups[std::string(Text(Attribute(ppAttributes, "id")))];
        // A second definition with the same id replaces the first instead of adding to it.
        m_pGroup->clear();
    }
}

void CMzmlSource::OnEndElement(std::string_view name)
{
    if (name == "binary")
    {
        // The kind and encoding noted when decoding began are used here. ARRAY_OTHER never gets
        // that far, so the last choice can only mean mobility.
        if (Collecting())
            FinishBinary(m_binaryEncoding, m_nBinaryKind == ARRAY_MZ          ? m_mz
                                           : m_nBinaryKind == ARRAY_INTENSITY ? m_intensity
                                                                              : m_mobility);
    }
    else if (name == "binaryDataArray")
        m_bInArray = false;
    else if (name == "spectrum")
        EndSpectrum();
    else if (name == "referenceableParamGroup")
        m_pGroup = nullptr;
}

// Array parameters are handed on, and those outside a spectrum are dropped. The rest only record
// values; judging them waits for EndSpectrum, since parameters may come in any order.
void CMzmlSource::ApplyParam(const CParamView& param)
{
    if (m_bInArray)
    {
        ApplyArrayParam(param);
        return;
    }
    if (!m_bInSpectrum)
        return;
    const std::string_view accession = param.m_accession;
    double dValue = 0.0;
    // Zero means that no usable level was stated, and Level() then falls back on the spectrum type
    // term. A fraction is cut off: 2.7 gives 2.
    if (accession == CV_MS_LEVEL)
        m_nLevel =
            ParseNumber(param.m_value, dValue) && dValue >= 1 && dValue < 1000 ? int(dValue) : 0;
    else if (accession == CV_ISOLATION_TARGET)
    {
        // NaN stands for no target. If a spectrum states several, the last one applied stays.
        if (!ParseNumber(param.m_value, m_dIsolationTarget))
            m_dIsolationTarget = std::numeric_limits<double>::quiet_NaN();
    }
    else if (accession == CV_POSITIVE_SCAN)
        m_ePolarity = EPolarity::Positive;
    else if (accession == CV_NEGATIVE_SCAN)
        m_ePolarity = EPolarity::Negative;
    else if (accession == CV_MS1_SPECTRUM)
        m_nLevelFromTerm = 1;
    else if (accession == CV_MSN_SPECTRUM)
        m_nLevelFromTerm = 2;
    else if (accession == CV_SCAN_START_TIME && !m_bHaveTime)
    {
        // A NaN time reads as a text export's retention-time line without a number.
        if (IsNanText(param.m_value))
        {
            // The time counts as known although it is NaN, so a later start time in the same
            // spectrum does not replace it.
            m_dMinutes = std::nan("");
            m_bHaveTime = true;
            return;
        }
        if (!ParseNumber(param.m_value, dValue))
        {
            Fail("the scan start time of spectrum " + SpectrumName() +
                 " is no number: " + Quote(param.m_value));
            return;
        }
        const std::string_view unit = param.m_unitAccession, unitName = param.m_unitName;
        // The unit's accession decides; its name is consulted only when the accession is empty.
        // With neither, the value is taken as seconds: 90 becomes 1.5 minutes.
        if (unit == CV_UNIT_MINUTE || (unit.empty() && unitName == "minute"))
            m_dMinutes = dValue;
        else if (unit == CV_UNIT_SECOND || (unit.empty() && unitName == "second") ||
                 (unit.empty() && unitName.empty()))
            m_dMinutes = dValue / 60.0;
        else
        {
            Fail("the scan start time of spectrum " + SpectrumName() + " is in " +
                 Quote(unitName.empty() ? std::string(unit)
                                        : std::string(unitName) + " (" + std::string(unit) + ")") +
                 ", neither seconds nor minutes");
            return;
        }
        // Set only after a value was accepted; from then on the first start time of the spectrum
        // holds.
        m_bHaveTime = true;
    }
    else if (const CMobilityTerm* pTerm = MobilityTermOf(accession); pTerm && !pTerm->m_bArray)
    {
        // One value for the whole spectrum, kept apart from a mobility array because a spectrum
        // may carry both. Text that is no number still records the kind and unit, with NaN as the
        // value.
        m_bMobilityValue = true;
        m_mobilityValue.m_eKind = pTerm->m_eKind;
        m_mobilityValue.m_strUnit = MobilityUnit(*pTerm, param.m_unitAccession, param.m_unitName);
        m_fMobilityValue = ParseNumber(param.m_value, dValue) ? float(dValue) : std::nanf("");
    }
}

// Collects what describes the current array, in any order, because BeginArrayData looks at it only
// when the binary element starts. An encoding that cannot be read is just noted here: it is a
// failure only if the array turns out to be needed.
void CMzmlSource::ApplyArrayParam(const CParamView& param)
{
    const std::string_view accession = param.m_accession;
    if (accession == CV_MZ_ARRAY)
        m_nArrayKind = ARRAY_MZ;
    else if (accession == CV_INTENSITY_ARRAY)
        m_nArrayKind = ARRAY_INTENSITY;
    else if (accession == CV_FLOAT_32)
        m_encoding.m_nBits = 32;
    else if (accession == CV_FLOAT_64)
        m_encoding.m_nBits = 64;
    else if (accession == CV_NO_COMPRESSION)
        m_encoding.m_bZlib = false;
    else if (accession == CV_ZLIB_COMPRESSION)
        m_encoding.m_bZlib = true;
    else if (const auto it = std::find_if(std::begin(NUMPRESS_TERMS), std::end(NUMPRESS_TERMS),
                                          [&](const CNumpressTerm& term)
                                          { return term.m_accession == accession; });
             it != std::end(NUMPRESS_TERMS))
    {
        m_encoding.m_nNumpress = it->m_nNumpress;
        // Zlib stated by a separate term before this one is kept: "zlib compression" followed by a
        // plain Numpress term still inflates first.
        m_encoding.m_bZlib = m_encoding.m_bZlib || it->m_bZlib;
    }
    else if (const CMobilityTerm* pTerm = MobilityTermOf(accession); pTerm && pTerm->m_bArray)
    {
        m_nArrayKind = ARRAY_MOBILITY;
        m_bMobilityArray = true;
        m_mobilityArray.m_eKind = pTerm->m_eKind;
        m_mobilityArray.m_strUnit = MobilityUnit(*pTerm, param.m_unitAccession, param.m_unitName);
    }
    else if (std::find(std::begin(UNSUPPORTED_ENCODINGS), std::end(UNSUPPORTED_ENCODINGS),
                       accession) != std::end(UNSUPPORTED_ENCODINGS) ||
             param.m_name.find("compression") != std::string_view::npos)
        m_strUnsupported = param.m_name.empty()
                               ? std::string(accession)
                               : std::string(param.m_name) + " (" + std::string(accession) + ")";
}

// Everything a spectrum may leave unstated is reset here; otherwise a spectrum without, say, a
// start time would take over the previous one's.
void CMzmlSource::BeginSpectrum(const char** ppAttributes)
{
    m_bInSpectrum = true;
    m_bInArray = false;
    m_strId = Text(Attribute(ppAttributes, "id"));
    double dLength = 0.0;
    m_nDefaultLength = ParseNumber(Text(Attribute(ppAttributes, "defaultArrayLength")), dLength) &&
                               dLength >= 0 && dLength < 1e12
                           ? size_t(dLength)
                           : 0;
    m_nLevel = m_nLevelFromTerm = 0;
    m_dIsolationTarget = std::numeric_limits<double>::quiet_NaN();
    m_bHaveTime = false;
    m_mz.clear();
    m_intensity.clear();
    m_ePolarity = EPolarity::Any;
    m_bMobilityArray = m_bMobilityValue = false;
    m_mobility.clear();
    BeginSpectrumArrays();
}

// The arrays are decoded only when the passes will use them: the m/z and intensity arrays
// of a spectrum that is (as far as its parameters so far tell) an MS1 spectrum.
void CMzmlSource::BeginArrayData()
{
    // Skipping here saves the decoding, and also means that an unreadable encoding in an unneeded
    // array does not fail the run.
    if (m_nArrayKind == ARRAY_OTHER || !MayBeWanted())
        return;
    // Mobility summed over is only reported: an array this reader cannot decode then gives
    // its kind alone.
    if (m_nArrayKind == ARRAY_MOBILITY && !MobilityWanted() &&
        (!m_strUnsupported.empty() ||
         (m_encoding.m_nBits == 0 && m_encoding.m_nNumpress == NUMPRESS_NONE)))
        return;
    const std::string strWhat =
        std::string(m_nArrayKind == ARRAY_MZ          ? "the m/z"
                    : m_nArrayKind == ARRAY_INTENSITY ? "the intensity"
                                                      : "the ion mobility") +
        " array of spectrum " + SpectrumName();
    if (!m_strUnsupported.empty())
        Fail(strWhat + " is encoded with " + m_strUnsupported + ", which cannot be read");
    else if (m_encoding.m_nBits == 0 && m_encoding.m_nNumpress == NUMPRESS_NONE)
        Fail(strWhat + " states no precision (32- or 64-bit float)");
    else
    {
        // Copied, so that the end of the binary element works with the kind and encoding that
        // decoding began with.
        m_nBinaryKind = m_nArrayKind;
        m_binaryEncoding = m_encoding;
        // 1500 values of 64 bits give 12000 bytes. Numpress sizes depend on the values themselves,
        // so 0 is given for them.
        m_binaryEncoding.m_nExpectedBytes =
            m_encoding.m_nNumpress == NUMPRESS_NONE ? m_nArrayLength * (m_encoding.m_nBits / 8) : 0;
        BeginBinary(strWhat);
    }
}

// Filters first, then checks, then queues. A spectrum of another level or outside the window is
// only counted, so mismatched arrays in it do no harm.
void CMzmlSource::EndSpectrum()
{
    m_bInSpectrum = false;
    // Taken before the position moves on, because an id without a usable key falls back on that
    // position.
    const double dScan = ScanNumber();
    ++m_nPosition;
    if (HasFailed())
        return;
    if (Level() != int(MsLevel()))
    {
        ++m_nSpectraSkipped;
        return;
    }
    // Noted before the window filter, so the list also holds the targets of spectra that the
    // filter then leaves out.
    NoteIsolationTarget();
    // Written as a negated "within tolerance" so that a spectrum without a target (NaN) counts as
    // outside; a plain "greater than" would let it through.
    if (!std::isnan(IsolationWanted()) &&
        !(std::fabs(m_dIsolationTarget - IsolationWanted()) <= ISOLATION_TOLERANCE))
    {
        ++m_nSpectraOutsideWindow;
        return;
    }
    if (m_mz.size() != m_intensity.size())
    {
        Fail("the m/z array of spectrum " + SpectrumName() + " holds " +
             std::to_string(m_mz.size()) + " values, its intensity array " +
             std::to_string(m_intensity.size()));
        return;
    }
    // Binned, a spectrum's array holds a value for each peak, and all spectra hold one kind.
    if (MobilityWanted() && m_bMobilityArray && m_mobility.size() != m_mz.size())
    {
        Fail("the ion mobility array of spectrum " + SpectrumName() + " holds " +
             std::to_string(m_mobility.size()) + " values, its m/z array " +
             std::to_string(m_mz.size()));
        return;
    }
    // The array is preferred when a spectrum has both an array and a single value.
    const CMobilityFound* pBinned = m_bMobilityArray   ? &m_mobilityArray
                                    : m_bMobilityValue ? &m_mobilityValue
                                                       : nullptr;
    // Kind and unit must both match those of the first spectrum that carried mobility. A spectrum
    // without any mobility passes this check.
    if (MobilityWanted() && pBinned && m_bFirstMobilityKnown &&
        (pBinned->m_eKind != m_firstMobility.m_eKind ||
         pBinned->m_strUnit != m_firstMobility.m_strUnit))
    {
        Fail("spectrum " + SpectrumName() + " carries ion mobility as " + MobilityWords(*pBinned) +
             ", earlier spectra as " + MobilityWords(m_firstMobility) +
             ": one axis cannot hold both");
        return;
    }
    // Counted after the last failure a spectrum can meet: one read without the parser that
    // fails is read again by it.
    if (!TakePolarity(m_ePolarity))
        return;
    if (pBinned && !m_bFirstMobilityKnown)
    {
        m_bFirstMobilityKnown = true;
        m_firstMobility = *pBinned;
    }
    if (m_bMobilityArray)
        NoteMobility(m_mobilityArray.m_eKind, m_mobilityArray.m_strUnit, m_mobility.data(),
                     m_mobility.size());
    if (m_bMobilityValue)
        NoteMobility(m_mobilityValue.m_eKind, m_mobilityValue.m_strUnit, &m_fMobilityValue, 1);
    // An array of another length (not binned, so not refused) gives no peak a value.
    const float* pMobility = m_bMobilityArray && m_mobility.size() == m_mz.size()
                                 ? m_mobility.data()
                             : m_bMobilityValue && !m_bMobilityArray ? &m_fMobilityValue
                                                                     : nullptr;
    // A missing time is passed as null. The last argument is 0 for the spectrum's single mobility
    // value, which serves all its peaks, and 1 for an array with a value for each peak.
    QueueSpectrum(dScan, m_bHaveTime ? &m_dMinutes : nullptr, m_mz.data(), m_intensity.data(),
                  m_mz.size(), 1, pMobility, pMobility == &m_fMobilityValue ? 0 : 1);
}

std::string CMzmlSource::MobilityWords(const CMobilityFound& mobility)
{
    std::string strWords = std::string("the ") + NameOf(mobility.m_eKind);
    if (!mobility.m_strUnit.empty())
        strWords += " (" + mobility.m_strUnit + ")";
    return strWords;
}

// Targets within the tolerance of one already seen are the same window.
void CMzmlSource::NoteIsolationTarget()
{
    if (std::isnan(m_dIsolationTarget))
        return;
    // Compared with the first target seen of each window, which stays as it is; later ones within
    // the tolerance do not shift it.
    for (const double dTarget : m_isolationTargets)
        if (std::fabs(dTarget - m_dIsolationTarget) <= ISOLATION_TOLERANCE)
            return;
    m_isolationTargets.push_back(m_dIsolationTarget);
}

// A stated level wins over the spectrum type term, and a spectrum with neither counts as MS1. "MSn
// spectrum" alone counts as level 2.
int CMzmlSource::Level() const
{
    if (m_nLevel != 0)
        return m_nLevel;
    return m_nLevelFromTerm != 0 ? m_nLevelFromTerm : 1;
}

// As far as the spectrum's parameters so far tell: "MSn spectrum" alone leaves any level
// above 1 open.
bool CMzmlSource::MayBeWanted() const
{
    // Looser than Level(): with level 3 wanted, a spectrum known only as "MSn spectrum" has its
    // arrays decoded, since its level may still follow. EndSpectrum settles the matter with
    // Level().
    const int nWanted = int(MsLevel());
    if (m_nLevel != 0)
        return m_nLevel == nWanted;
    if (m_nLevelFromTerm == 0)
        return true;
    return nWanted == 1 ? m_nLevelFromTerm == 1 : m_nLevelFromTerm == 2;
}

double CMzmlSource::ScanNumber() const
{
    // Native ids are white-space separated key=value pairs, such as Thermo's
    // "controllerType=0 controllerNumber=1 scan=17"; the keys are tried in this order.
    constexpr std::string_view KEYS[] = {"scan", "scanId", "spectrum", "index"};
    const std::string_view id(m_strId);
    // The keys form the outer loop, so a preferred key wins wherever it stands: "index=4 scan=17"
    // gives 17. An index counts from zero, so "index=4" alone gives 5. With no usable key, the
    // spectrum's place in the run, counted from one, is the number.
    for (const std::string_view key : KEYS)
    {
        for (size_t nStart = 0; nStart < id.size();)
        {
            size_t nEnd = id.find_first_of(" \t\r\n", nStart);
            if (nEnd == std::string_view::npos)
                nEnd = id.size();
            const std::string_view token = id.substr(nStart, nEnd - nStart);
            double dValue;
            // The "=" must follow the key directly, or "scan" would also match "scanId=5". A value
            // that is no number is passed over and the search goes on.
            if (token.size() > key.size() && token.substr(0, key.size()) == key &&
                token[key.size()] == '=' && ParseNumber(token.substr(key.size() + 1), dValue))
                return key == "index" ? dValue + 1 : dValue;
            // Two separators in a row give an empty token, which is too short to match a key.
            nStart = nEnd + 1;
        }
    }
    return double(m_nPosition + 1);
}

std::string CMzmlSource::SpectrumName() const
{
    return m_strId.empty() ? "number " + std::to_string(m_nPosition + 1) : Quote(m_strId);
}
