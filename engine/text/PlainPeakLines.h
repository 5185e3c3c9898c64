#pragma once
// The quick way through the lines that make up nearly all of an export: plain peak lines,
// "m/z<blank>intensity<LF>", each number digits with at most one '.' between digits (at most
// 8 digits on either side), one tab or space between them and nothing else. The line ends of
// 64 bytes at a time and the kinds of their characters are found at once, so a line's numbers
// are read from known places without searching for their ends digit by digit. Every other
// line, and a number close to a point halfway between two floats, is left to the general way
// (LinePatterns.h), which gives these lines the same records.

#include "text/LineGrammar.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define ORVANTO_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2")))
#endif

// Which of 64 bytes are digits, '.', blanks (tab, space) and line feeds: bit i for byte i.
class CByteKinds
{
public:
    ORVANTO_HOT_INLINE explicit CByteKinds(const char* p)
    {
#if defined(__SSE2__)
        const __m128i nBeforeZero = _mm_set1_epi8('0' - 1), nAfterNine = _mm_set1_epi8('9' + 1);
        const __m128i nDot = _mm_set1_epi8('.'), nTab = _mm_set1_epi8('\t'),
                      nSpace = _mm_set1_epi8(' '), nLf = _mm_set1_epi8('\n');
        for (unsigned i = 0; i < 64; i += 16)
        {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            // Signed compares: bytes of 0x80 and above are negative, so never digits.
            const __m128i digit =
                _mm_and_si128(_mm_cmpgt_epi8(v, nBeforeZero), _mm_cmpgt_epi8(nAfterNine, v));
            const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, nTab), _mm_cmpeq_epi8(v, nSpace));
            m_nDigits |= uint64_t(uint16_t(_mm_movemask_epi8(digit))) << i;
            m_nDots |= uint64_t(uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nDot)))) << i;
            m_nBlanks |= uint64_t(uint16_t(_mm_movemask_epi8(blank))) << i;
            m_nLineFeeds |= uint64_t(uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nLf)))) << i;
        }
#else
        for (unsigned i = 0; i < 64; ++i)
        {
            const uint64_t nBit = uint64_t(1) << i;
            m_nDigits |= IsDigit(p[i]) ? nBit : 0;
            m_nDots |= p[i] == '.' ? nBit : 0;
            m_nBlanks |= p[i] == '\t' || p[i] == ' ' ? nBit : 0;
            m_nLineFeeds |= p[i] == '\n' ? nBit : 0;
        }
#endif
    }

    CByteKinds() = default;

    uint64_t m_nDigits = 0, m_nDots = 0, m_nBlanks = 0, m_nLineFeeds = 0;
};

#if defined(ORVANTO_AVX2_TARGET)
// The same with 32 bytes a step, for a caller compiled for AVX2 (chosen when the program runs).
// Not forced inline: the templates that call it are built for plain x86-64 first; once they
// are inlined into the caller built for AVX2, so is this.
ORVANTO_AVX2_TARGET inline CByteKinds ByteKindsAvx2(const char* p)
{
    const __m256i nBeforeZero = _mm256_set1_epi8('0' - 1), nAfterNine = _mm256_set1_epi8('9' + 1);
    const __m256i nDot = _mm256_set1_epi8('.'), nTab = _mm256_set1_epi8('\t'),
                  nSpace = _mm256_set1_epi8(' '), nLf = _mm256_set1_epi8('\n');
    CByteKinds kinds;
    for (unsigned i = 0; i < 64; i += 32)
    {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i digit =
            _mm256_and_si256(_mm256_cmpgt_epi8(v, nBeforeZero), _mm256_cmpgt_epi8(nAfterNine, v));
        const __m256i blank =
            _mm256_or_si256(_mm256_cmpeq_epi8(v, nTab), _mm256_cmpeq_epi8(v, nSpace));
        kinds.m_nDigits |= uint64_t(uint32_t(_mm256_movemask_epi8(digit))) << i;
        kinds.m_nDots |= uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, nDot)))) << i;
        kinds.m_nBlanks |= uint64_t(uint32_t(_mm256_movemask_epi8(blank))) << i;
        kinds.m_nLineFeeds |= uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, nLf))))
                              << i;
    }
    return kinds;
}
#endif

namespace plain_peak_detail
{
// The value of the n digits at p, 1 <= n <= 8; 8 bytes at p must be readable.
ORVANTO_HOT_INLINE uint64_t DigitsValue(const char* p, unsigned n)
{
    return EightDigitsValue(DigitBytes(p) << (64 - 8 * n));
}

// The number in bytes [a, b) of the window at w, which hold only digits and dots and start
// with a digit. False when it is not plain or lies too close to a halfway point; the general
// way then reads the line. The float is the one ScanFloat gives.
ORVANTO_HOT_INLINE bool ReadPlainNumber(const char* w, unsigned a, unsigned b, uint64_t nDots,
                                        float& fValue)
{
    using namespace number_detail;
    const uint64_t nDot = nDots & ((~uint64_t(0) << a) & ((uint64_t(1) << b) - 1));
    unsigned nWhole = b - a, nFraction = 0;
    uint64_t nMantissa;
    if (nDot == 0)
    {
        if (nWhole > 8)
            return false;
        nMantissa = DigitsValue(w + a, nWhole);
    }
    else
    {
        const unsigned k = unsigned(__builtin_ctzll(nDot));
        nWhole = k - a;
        nFraction = b - k - 1;
        // One dot, with digits after it: "5." and "1.2.3" take the general way.
        if ((nDot & (nDot - 1)) != 0 || nFraction == 0 || nWhole > 8 || nFraction > 8)
            return false;
        if (nWhole + nFraction <= 8) // the usual case: both parts as one word of digits
            nMantissa =
                EightDigitsValue((DigitBytes(w + a) << (64 - 8 * nWhole)) >> (8 * nFraction) |
                                 DigitBytes(w + k + 1) << (64 - 8 * nFraction));
        else
            nMantissa = DigitsValue(w + a, nWhole) * DIGIT_SCALES[nFraction] +
                        DigitsValue(w + k + 1, nFraction);
    }
    // With the mantissa an exact double, the same product as ScanFloat's fast path.
    if (nMantissa > (uint64_t(1) << 53))
        return false;
    const double d = double(nMantissa) * INVERSE_POWERS_OF_TEN[nFraction];
    if (!RoundsSafelyToFloat(d))
        return false;
    fValue = float(d);
    return true;
}
} // namespace plain_peak_detail

// Reads the plain peak lines that start at p, as long as they do, at most nMax of them and
// only those that start before pStartBefore, into pRecords (each m_nEnd an offset from
// pBase). At least 72 bytes from p on must be readable. Returns the count; p moves to the
// first line not read. bAvx2: only in a caller compiled for AVX2.
template <bool bAvx2 = false>
ORVANTO_HOT_INLINE size_t ScanPlainPeakLines(const char*& p, const char* pTextEnd,
                                             const char* pStartBefore, const char* pBase,
                                             CLineRecord* pRecords, size_t nMax)
{
    using namespace plain_peak_detail;
    size_t n = 0;
    // The window of 64 bytes must lie within the text; the padding after it covers the reads
    // of up to 8 bytes at a number's digits.
    while (n < nMax && p < pStartBefore && pTextEnd - p >= 64)
    {
        const char* const w = p;
        CByteKinds kinds;
#if defined(ORVANTO_AVX2_TARGET)
        if constexpr (bAvx2)
            kinds = ByteKindsAvx2(w);
        else
#endif
            kinds = CByteKinds(w);
        uint64_t nLineFeeds = kinds.m_nLineFeeds;
        unsigned nStart = 0;
        while (nLineFeeds != 0 && n < nMax && w + nStart < pStartBefore)
        {
            const unsigned nLf = unsigned(__builtin_ctzll(nLineFeeds));
            const uint64_t nLine = (~uint64_t(0) << nStart) & ((uint64_t(1) << nLf) - 1);
            const uint64_t nBlank = kinds.m_nBlanks & nLine;
            const uint64_t nDots = kinds.m_nDots & nLine;
            // Digits, dots and exactly one blank, a digit first and a digit after the blank.
            if ((~kinds.m_nDigits & nLine) != (nBlank | nDots) || nBlank == 0 ||
                (nBlank & (nBlank - 1)) != 0)
                break;
            const unsigned nSeparator = unsigned(__builtin_ctzll(nBlank));
            if (!((kinds.m_nDigits >> nStart) & 1) || !((kinds.m_nDigits >> (nSeparator + 1)) & 1))
                break;
            CLineRecord& record = pRecords[n];
            if (!ReadPlainNumber(w, nStart, nSeparator, nDots, record.m_fFirst) ||
                !ReadPlainNumber(w, nSeparator + 1, nLf, nDots, record.m_fSecond))
                break;
            record.m_nKind = LINE_PEAK;
            record.m_nNumbers = 2;
            nStart = nLf + 1;
            record.m_nEnd = uint32_t(w + nStart - pBase);
            ++n;
            nLineFeeds &= nLineFeeds - 1;
        }
        p = w + nStart;
        if (nLineFeeds != 0 || nStart == 0)
            break; // a line of another kind, or longer than the window: the general way
    }
    return n;
}
