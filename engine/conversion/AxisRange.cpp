/*
 * Turns range and window texts into floats and counts, and floats back into text. The parsers
 * split at the colons, hand each piece to a helper that must consume all of it, and collect the
 * results in locals. The caller's variables are assigned only after the last check, so an error
 * return leaves them as they were. ParseMzRange builds on ParseAxisRange for its start and end and
 * adds the width and ppm forms.
 */
#include "AxisRange.h"

#include "BinningParameters.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <system_error>

namespace
{
// Why the text is not a finite float, or empty when it is one. from_chars takes a number
// from the front of the text; only the whole text counts here. A number that is too large,
// or so small that it would round to zero, is refused rather than quietly replaced.
std::string ParseWholeFloat(const std::string& strText, float& fValue)
{
    const char* const pEnd = strText.data() + strText.size();
    const auto result = std::from_chars(strText.data(), pEnd, fValue);
    // Tested before the general case to give the clearer message: "1e50" ends up here, while
    // "1e50x" leaves text over and is called not a number.
    if (result.ec == std::errc::result_out_of_range && result.ptr == pEnd)
        return "'" + strText + "' is beyond the range of a 32-bit float";
    // from_chars accepts "inf" and "nan" without an error, so isfinite has to refuse them.
    if (strText.empty() || result.ec != std::errc() || result.ptr != pEnd || !std::isfinite(fValue))
        return "'" + strText + "' is not a finite number";
    return {};
}

// Unsigned from_chars takes no minus sign, so "-1" fails, as does 4294967296 by overflow. Zero
// passes; the caller has to refuse it.
bool ParseWholeCount(const std::string& strText, uint32_t& nValue)
{
    const char* const pEnd = strText.data() + strText.size();
    const auto result = std::from_chars(strText.data(), pEnd, nValue);
    return !strText.empty() && result.ec == std::errc() && result.ptr == pEnd;
}

std::string FormatFloat(float fValue, bool bFixed)
{
    if (std::isnan(fValue))
        return "nan";
    if (std::isinf(fValue))
        return fValue < 0.0f ? "-inf" : "inf";
    char szText[64]; // the longest fixed float, 39 digits and a sign, fits with room
    // Without a format argument to_chars picks the shorter of fixed and scientific.
    const auto result =
        bFixed ? std::to_chars(szText, szText + sizeof szText, fValue, std::chars_format::fixed)
               : std::to_chars(szText, szText + sizeof szText, fValue);
    return std::string(szText, result.ptr);
}
} // namespace

std::string ParseAxisRange(const std::string& strText, CAxisRange& range)
{
    const size_t nFirst = strText.find(':');
    // With no first colon npos is passed on, as npos + 1 would wrap to 0. "50:700:651" gives 2 and
    // 6; a third colon is refused.
    const size_t nSecond = nFirst == std::string::npos ? nFirst : strText.find(':', nFirst + 1);
    if (nSecond == std::string::npos || strText.find(':', nSecond + 1) != std::string::npos)
        return "'" + strText + "' is not START:END:BINS";

    CAxisRange parsed;
    const std::string strStart = strText.substr(0, nFirst);
    // For "50:700:651" this takes 6 - 2 - 1 = 3 characters from index 3, "700".
    const std::string strEnd = strText.substr(nFirst + 1, nSecond - nFirst - 1);
    const std::string strBins = strText.substr(nSecond + 1);
    std::string strError = ParseWholeFloat(strStart, parsed.m_fStart);
    if (!strError.empty())
        return "START " + strError;
    strError = ParseWholeFloat(strEnd, parsed.m_fEnd);
    if (!strError.empty())
        return "END " + strError;
    if (!ParseWholeCount(strBins, parsed.m_nBins) || parsed.m_nBins == 0)
        return "BINS '" + strBins + "' is not a whole number from 1 to 4294967295";
    range = parsed;
    return {};
}

std::string ParseWindow(const std::string& strText, float& fStart, float& fEnd)
{
    // Exactly one colon is needed, and a lone ":" is refused because it would limit neither side.
    const size_t nColon = strText.find(':');
    if (nColon == std::string::npos || strText.find(':', nColon + 1) != std::string::npos ||
        strText.size() == 1)
        return "'" + strText + "' is not START:END";
    const std::string strStart = strText.substr(0, nColon), strEnd = strText.substr(nColon + 1);
    float fFirst = std::nanf(""), fLast = std::nanf("");
    std::string strError = strStart.empty() ? "" : ParseWholeFloat(strStart, fFirst);
    if (!strError.empty())
        return "START " + strError;
    strError = strEnd.empty() ? "" : ParseWholeFloat(strEnd, fLast);
    if (!strError.empty())
        return "END " + strError;
    // Comparing with NaN is false, so a window open on one side passes; equal ends pass too.
    if (fFirst > fLast)
        return "START " + strStart + " is above END " + strEnd;
    fStart = fFirst;
    fEnd = fLast;
    return {};
}

CAxisRange MzRange(const CBinningParameters& parameters)
{
    // The members not listed keep their defaults, so the range is of kind Count.
    return {parameters.m_fMzStart, parameters.m_fMzEnd, parameters.m_nMzBins};
}

CAxisRange ScanRange(const CBinningParameters& parameters)
{
    return {parameters.m_fScanStart, parameters.m_fScanEnd, parameters.m_nScanCount};
}

CAxisRange TimeRange(const CBinningParameters& parameters)
{
    return {parameters.m_fTimeStart, parameters.m_fTimeEnd, parameters.m_nTimeCount};
}

std::string FormatAxisRange(const CAxisRange& range)
{
    return ShortestFloat(range.m_fStart) + ":" + ShortestFloat(range.m_fEnd) + ":" +
           std::to_string(range.m_nBins);
}

std::string ParseMzRange(const std::string& strText, CAxisRange& range)
{
    const size_t nLast = strText.rfind(':');
    const std::string strBins = nLast == std::string::npos ? "" : strText.substr(nLast + 1);
    auto endsWith = [&](const char* szSuffix)
    {
        const size_t n = std::strlen(szSuffix);
        // The size must exceed the suffix, so a bare "ppm" without a number goes to ParseAxisRange
        // and fails there as BINS. Case is ignored: "5PPM" works.
        return strBins.size() > n &&
               strcasecmp(strBins.c_str() + strBins.size() - n, szSuffix) == 0;
    };
    const bool bPpm = endsWith("ppm"), bWidth = endsWith("da");
    if (!bPpm && !bWidth)
    {
        CAxisRange parsed;
        const std::string strError = ParseAxisRange(strText, parsed);
        if (strError.empty())
            range = parsed;
        return strError;
    }
    // A suffix was found, so nLast is a real position here. "50:700:5ppm" gives "5" as the number
    // and "50:700:1" for the parse below.
    const std::string strNumber = strBins.substr(0, strBins.size() - (bPpm ? 3 : 2));
    CAxisRange parsed;
    // The start and end as for a count, with a stand-in count.
    std::string strError = ParseAxisRange(strText.substr(0, nLast) + ":1", parsed);
    if (!strError.empty())
        return strError;
    double dPerBin = 0.0;
    const char* const pEnd = strNumber.data() + strNumber.size();
    const auto result = std::from_chars(strNumber.data(), pEnd, dPerBin);
    if (strNumber.empty() || result.ec != std::errc() || result.ptr != pEnd ||
        !std::isfinite(dPerBin) || !(dPerBin > 0.0))
        return std::string(bPpm ? "PPM" : "WIDTH") + " '" + strNumber +
               "' is not a finite number above 0";
    // Ppm bins grow by a ratio, which could never leave a start of 0. From 50 at 5 ppm the next
    // value is 50.00025.
    if (bPpm && !(parsed.m_fStart > 0.0f))
        return "START must be above 0 for ppm bins";
    parsed.m_eKind = bPpm ? EMzBinKind::Ppm : EMzBinKind::Width;
    parsed.m_dPerBin = dPerBin;
    parsed.m_nBins = 0;
    range = parsed;
    return {};
}

std::string ShortestFloat(float fValue)
{
    return FormatFloat(fValue, false);
}

std::string ShortestFixedFloat(float fValue)
{
    return FormatFloat(fValue, true);
}
