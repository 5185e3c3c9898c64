/*
 * Appends the share done to the status text when the total is above 0, so 1 of 8 gives "
 * (12.50%)"; a total of 0 or below leaves the text alone.
 */
#include "StatusLine.h"

#include <charconv>

std::string FormatStatusLine(const std::string& strStatus, float fProgressDone,
                             float fProgressTotal)
{
    std::string strLine = strStatus;
    if (fProgressTotal > 0.0f)
    {
        // " (%0.02f%%)" without printf, whose decimal point follows the locale.
        char szPercent[400];
        const double dPercent = double(fProgressDone) / double(fProgressTotal) * 100.0;
        const auto result = std::to_chars(szPercent, szPercent + sizeof szPercent, dPercent,
                                          std::chars_format::fixed, 2);
        // to_chars writes no terminating zero, hence the append up to result.ptr.
        strLine += " (";
        strLine.append(szPercent, result.ptr);
        strLine += "%)";
    }
    return strLine;
}
