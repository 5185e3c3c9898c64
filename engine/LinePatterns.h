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

#include <cstddef>
#include <cstdint>
#include <cstring>

enum ELineKind : uint8_t
{
    LINE_SHORT,
    LINE_SCAN,
    LINE_RETENTION,
    LINE_PEAK,
};

// What one read of the input gives a pass.
class CLineRecord
{
public:
    uint8_t m_nKind;    // ELineKind
    uint8_t m_nNumbers; // how many numbers the pattern yielded: 0 to 2 (0 or 1 for headers)
    float m_fFirst;     // scan number, retention time, or m/z value
    float m_fSecond;    // intensity of a peak line
};

// The longest piece of a line that one read takes: a 1024-byte buffer less its zero.
constexpr size_t MAX_LINE_PIECE = 1023;

// scanf's white space: space, \t, \n, \v, \f, \r.
inline bool IsScanfSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool IsDigit(char c)
{
    return unsigned(c - '0') < 10u;
}

inline const char* SkipScanfSpace(const char* p, const char* pEnd)
{
    while (p < pEnd && IsScanfSpace(*p))
        ++p;
    return p;
}

// Rare numbers: too many digits, a large exponent, or a value that lies exactly halfway
// between two floats after the double-precision fast path. Correctly rounded; out-of-range
// values become a signed infinity or zero, as strtof gives them.
float ParseFloatSlow(const char* pFirst, const char* pLast, bool bNegative);

// "%f" without its leading white-space skip: an optional sign, digits with an optional '.'
// (at least one digit), an optional complete exponent. No inf, nan or hex. Returns the end
// of the number, or pFirst when there is none (fValue is then left alone).
inline const char* ScanFloat(const char* pFirst, const char* pEnd, float& fValue)
{
    const char* p = pFirst;
    bool bNegative = false;
    if (p < pEnd && (*p == '+' || *p == '-'))
    {
        bNegative = *p == '-';
        ++p;
    }
    const char* pDigits = p;
    uint64_t nMantissa = 0;
    while (p < pEnd && IsDigit(*p))
        nMantissa = nMantissa * 10 + uint64_t(*p++ - '0');
    int nDigits = int(p - pDigits);
    int nFractionDigits = 0;
    if (p < pEnd && *p == '.')
    {
        const char* pFraction = ++p;
        while (p < pEnd && IsDigit(*p))
            nMantissa = nMantissa * 10 + uint64_t(*p++ - '0');
        nFractionDigits = int(p - pFraction);
        nDigits += nFractionDigits;
    }
    if (nDigits == 0)
        return pFirst;

    int nExponent = 0;
    if (p < pEnd && (*p == 'e' || *p == 'E'))
    {
        // "1e" and "1e+" end before the 'e': an incomplete exponent is no part of the number.
        const char* q = p + 1;
        bool bExponentNegative = false;
        if (q < pEnd && (*q == '+' || *q == '-'))
            bExponentNegative = *q++ == '-';
        if (q < pEnd && IsDigit(*q))
        {
            while (q < pEnd && IsDigit(*q))
            {
                if (nExponent < 100000) // saturate: a line holds at most 1023 digits
                    nExponent = nExponent * 10 + (*q - '0');
                ++q;
            }
            if (bExponentNegative)
                nExponent = -nExponent;
            p = q;
        }
    }

    // Fast path (Clinger): a mantissa of at most 2^53 and a power of ten of at most 22 are
    // exact doubles, so one multiplication or division gives the correctly rounded double.
    // Rounding that double to float is correct unless it lies exactly halfway between two
    // floats (low 29 mantissa bits 1000...0); that case takes the slow path.
    static constexpr double POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const int nPower = nExponent - nFractionDigits;
    if (nDigits <= 19 && nMantissa <= (uint64_t(1) << 53) && nPower >= -22 && nPower <= 22)
    {
        double d = double(nMantissa);
        d = nPower < 0 ? d / POWERS_OF_TEN[-nPower] : d * POWERS_OF_TEN[nPower];
        uint64_t nBits;
        std::memcpy(&nBits, &d, sizeof nBits);
        if ((nBits & 0x1FFFFFFF) != 0x10000000)
        {
            const float f = float(d);
            fValue = bNegative ? -f : f;
            return p;
        }
    }
    fValue = ParseFloatSlow(pDigits, p, bNegative);
    return p;
}

// The header patterns and the search for "Scan"/"Retention" in the rest of a line.
void ClassifyHeaderLine(const char* pText, const char* pEnd, const char* pRest,
                        CLineRecord& record);

// Classifies one line as read: the nLength characters before its first zero byte, the line
// feed included when there is one. A '\r' may stand in for the final line feed (both are
// white space at the end of the line, so only the length sees the difference).
inline void ClassifyLine(const char* pText, size_t nLength, CLineRecord& record)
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
