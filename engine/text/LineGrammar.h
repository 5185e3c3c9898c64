#pragma once
// The kinds of input line and the numbers their patterns yield, read the way the scanf
// family reads "%f": a pattern's white space matches any run of white space (also none),
// its other characters must match exactly, and matching stops at the first misfit.
//
//   kind            test, in this order                     pattern
//   short           fewer than 3 characters (LF included)   none: skipped
//   scan            "Scan" anywhere in the line             "Scan\t\t%f"
//   retention time  "Retention" anywhere in the line        "Retention Time\t%f"
//   peak            any other line                          "%f\t%f" (m/z, intensity)

#include "RecordSource.h"
#include "text/FloatReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The longest piece of a line that one read takes: a 1024-byte buffer less its zero.
constexpr size_t MAX_LINE_PIECE = 1023;

// scanf's white space: space, \t, \n, \v, \f, \r.
inline bool IsScanfSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

ORVANTO_HOT_INLINE const char* SkipScanfSpace(const char* p, const char* pEnd)
{
    while (p < pEnd && IsScanfSpace(*p))
        ++p;
    return p;
}

// The header patterns and the search for "Scan"/"Retention" in the rest of a line.
void ClassifyHeaderLine(const char* pText, const char* pEnd, const char* pRest,
                        CLineRecord& record);

// Classifies one line as read: the nLength characters before its first zero byte, the line
// feed included when there is one, followed by NUMBER_PADDING readable bytes. A '\r' may stand in
// for the final line feed (both are white space at the end of the line, so only the length sees the
// difference).
ORVANTO_HOT_INLINE void ClassifyLine(const char* pText, size_t nLength, CLineRecord& record)
{
    record.m_nNumbers = 0;
    if (nLength < 3)
    {
        record.m_nKind = LINE_SHORT;
        return;
    }
    const char* pEnd = pText + nLength;
    // Try the peak pattern first: nearly every line is a peak, and what the pattern takes
    // (white space, digits, signs, '.', 'e') holds no "Scan" or "Retention", so only the
    // rest of the line has to be searched for them.
    const char* p = SkipScanfSpace(pText, pEnd);
    const char* q = ScanFloat(p, pEnd, record.m_fFirst);
    if (q != p)
    {
        record.m_nNumbers = 1;
        p = SkipScanfSpace(q, pEnd);
        q = ScanFloat(p, pEnd, record.m_fSecond);
        if (q != p)
        {
            record.m_nNumbers = 2;
            p = q;
        }
    }
    record.m_nKind = LINE_PEAK;
    // Only 'S' or 'R' can start a header word: skip the search when the rest holds neither.
    for (const char* r = p; r < pEnd; ++r)
    {
        if (*r == 'S' || *r == 'R')
        {
            ClassifyHeaderLine(pText, pEnd, r, record);
            return;
        }
    }
}
