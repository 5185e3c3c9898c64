#pragma once
// Reads a number the way the scanf family reads "%f", correctly rounded to a float: a fast
// path for the usual few digits, and one slow reader for the rest.

#include <cstddef>
#include <cstdint>
#include <cstring>

// The per-line functions below run for every line of every file: keep them in the loop.
#define ORVANTO_HOT_INLINE inline __attribute__((always_inline))

// Readable bytes that must follow any text handed to ScanFloat or ClassifyLine.
constexpr size_t NUMBER_PADDING = 8;

inline bool IsDigit(char c)
{
    return unsigned(c - '0') < 10u;
}

// Rare numbers: too many digits, a large exponent, or a value that lies exactly halfway
// between two floats after the double-precision fast path. Correctly rounded; out-of-range
// values become a signed infinity or zero, as strtof gives them.
float ParseFloatSlow(const char* pFirst, const char* pLast, bool bNegative);

namespace number_detail
{
inline constexpr uint64_t DIGIT_SCALES[] = {1,      10,      100,      1000,     10000,
                                            100000, 1000000, 10000000, 100000000};
inline constexpr double POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr double INVERSE_POWERS_OF_TEN[] = {
    1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11,
    1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};
} // namespace number_detail

// The value of eight digit values (bytes 0 to 9), the first in the low byte: pairs, quads,
// then the octet combined in place.
ORVANTO_HOT_INLINE uint64_t EightDigitsValue(uint64_t v)
{
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
    return (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
}

// A mantissa of at most 2^53 times 10^power (|power| at most 22), both exact doubles or the
// double nearest 10^-power, gives a double within 3 units in its last place of the true
// value. Rounded to float it is the correctly rounded float, unless it lies that close to a
// point halfway between two floats (low 29 mantissa bits near 1000...0): false then, and
// the slow reader decides.
ORVANTO_HOT_INLINE bool RoundsSafelyToFloat(double d)
{
    uint64_t nBits;
    std::memcpy(&nBits, &d, sizeof nBits);
    constexpr uint64_t MIDPOINT = 0x10000000, MARGIN = 4;
    return (nBits & 0x1FFFFFFF) - (MIDPOINT - MARGIN) > 2 * MARGIN;
}

// The 8 bytes at p less '0' each: digits become their values. p[0] is the low byte.
ORVANTO_HOT_INLINE uint64_t DigitBytes(const char* p)
{
    uint64_t nWord;
    std::memcpy(&nWord, p, sizeof nWord);
    return nWord - 0x3030303030303030ull;
}

// How many of the 8 bytes at p are leading digits, and their value (SWAR: all 8 at once).
// The bytes after the digits may be anything; they must be readable.
ORVANTO_HOT_INLINE unsigned LeadingDigits8(const char* p, uint64_t& nValue)
{
    // Digits become 0..9; a byte that is none sets its high bit in one of the two terms.
    // Borrows and carries only run upwards, past the first non-digit, so they cannot hide it.
    const uint64_t x = DigitBytes(p);
    const uint64_t nNonDigits = (x | (x + 0x7676767676767676ull)) & 0x8080808080808080ull;
    const unsigned nDigits = nNonDigits ? unsigned(__builtin_ctzll(nNonDigits)) >> 3 : 8;
    if (nDigits == 0)
    {
        nValue = 0;
        return 0;
    }
    // Keep the digits, as the top bytes.
    nValue = EightDigitsValue(x << (64 - 8 * nDigits));
    return nDigits;
}

// Appends the digits at p to nMantissa (which wraps beyond 19 digits: the caller then takes
// the slow path) and counts them.
ORVANTO_HOT_INLINE const char* ReadDigits(const char* p, const char* pEnd, uint64_t& nMantissa,
                                          int& nDigits)
{
    uint64_t nChunk;
    const unsigned n = LeadingDigits8(p, nChunk);
    if (n < 8 && n <= size_t(pEnd - p))
    {
        nMantissa = nMantissa * number_detail::DIGIT_SCALES[n] + nChunk;
        nDigits += int(n);
        return p + n;
    }
    // Rare: eight digits or more, or the text ends among the eight bytes.
    for (; p < pEnd && IsDigit(*p); ++p, ++nDigits)
        nMantissa = nMantissa * 10 + uint64_t(*p - '0');
    return p;
}

// "%f" without its leading white-space skip: an optional sign, digits with an optional '.'
// (at least one digit), an optional complete exponent. No inf, nan or hex. Returns the end
// of the number, or pFirst when there is none (fValue is then left alone). Reads up to 8
// bytes past pEnd, which must be readable; what they hold does not matter.
ORVANTO_HOT_INLINE const char* ScanFloat(const char* pFirst, const char* pEnd, float& fValue)
{
    const char* p = pFirst;
    bool bNegative = false;
    if (p < pEnd && (*p == '+' || *p == '-'))
    {
        bNegative = *p == '-';
        ++p;
    }
    const char* const pDigits = p;
    uint64_t nMantissa = 0;
    int nDigits = 0;
    p = ReadDigits(p, pEnd, nMantissa, nDigits);
    int nFractionDigits = 0;
    if (p < pEnd && *p == '.')
    {
        const int nIntegerDigits = nDigits;
        p = ReadDigits(p + 1, pEnd, nMantissa, nDigits);
        nFractionDigits = nDigits - nIntegerDigits;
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

    // Fast path: see RoundsSafelyToFloat.
    using namespace number_detail;
    const int nPower = nExponent - nFractionDigits;
    if (nDigits <= 19 && nMantissa <= (uint64_t(1) << 53) && nPower >= -22 && nPower <= 22)
    {
        const double d = double(nMantissa) *
                         (nPower < 0 ? INVERSE_POWERS_OF_TEN[-nPower] : POWERS_OF_TEN[nPower]);
        if (RoundsSafelyToFloat(d))
        {
            const float f = float(d);
            fValue = bNegative ? -f : f;
            return p;
        }
    }
    fValue = ParseFloatSlow(pDigits, p, bNegative);
    return p;
}
