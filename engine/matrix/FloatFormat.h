#pragma once
// Numbers of the matrix: "%f" of the float widened to double (fixed point, six decimals,
// rounded to nearest, ties to even, from the exact stored value), without printf or the
// locale, and fast: the writer prints one number per cell.

#include <charconv>
#include <cstdint>
#include <cstring>

// The longest text: "-340282346638528859811704183484516925440.000000".
constexpr size_t MAX_FIXED6_LENGTH = 48;

namespace float_format_detail
{
inline constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930"
    "31323334353637383940414243444546474849505152535455565758596061"
    "62636465666768697071727374757677787980818283848586878889909192"
    "93949596979899";

inline constexpr uint64_t POWERS_OF_TEN[] = {1ull,
                                             10ull,
                                             100ull,
                                             1000ull,
                                             10000ull,
                                             100000ull,
                                             1000000ull,
                                             10000000ull,
                                             100000000ull,
                                             1000000000ull,
                                             10000000000ull,
                                             100000000000ull,
                                             1000000000000ull,
                                             10000000000000ull,
                                             100000000000000ull,
                                             1000000000000000ull,
                                             10000000000000000ull,
                                             100000000000000000ull,
                                             1000000000000000000ull,
                                             10000000000000000000ull};

// Writes n in decimal at p and returns the end: the digits are counted first (bit length
// times log10(2), then one comparison) so that they can be written straight into place.
inline char* FormatUnsigned(char* p, uint64_t n)
{
    const int nGuess = (64 - __builtin_clzll(n | 1)) * 1233 >> 12;
    char* const pEnd = p + nGuess + ((n | 1) >= POWERS_OF_TEN[nGuess]);
    char* q = pEnd;
    while (n >= 100)
    {
        q -= 2;
        std::memcpy(q, DIGIT_PAIRS + 2 * (n % 100), 2);
        n /= 100;
    }
    if (n >= 10)
        std::memcpy(q - 2, DIGIT_PAIRS + 2 * n, 2);
    else
        q[-1] = char('0' + n);
    return pEnd;
}

// The exactly six digits of n < 1000000.
inline char* FormatSixDigits(char* p, uint32_t n)
{
    std::memcpy(p, DIGIT_PAIRS + 2 * (n / 10000), 2);
    std::memcpy(p + 2, DIGIT_PAIRS + 2 * (n / 100 % 100), 2);
    std::memcpy(p + 4, DIGIT_PAIRS + 2 * (n % 100), 2);
    return p + 6;
}

// Eight decimal digits of n < 10^8, leading zeros included, as the bytes of a word in
// writing order (the first digit in the low byte), each still to be offset by '0'. Halves,
// quarters and digits are split in the lanes of one word, without a loop or a branch.
inline uint64_t EightDigitValues(uint32_t n)
{
    uint64_t v = uint64_t(n / 10000) | uint64_t(n % 10000) << 32;
    const uint64_t nHundreds = (v * 5243 >> 19) & 0x0000007F0000007Full; // /100 below 43699
    v = nHundreds | (v - nHundreds * 100) << 16;
    const uint64_t nTens = (v * 103 >> 10) & 0x000F000F000F000Full; // /10 below 179
    return nTens | (v - nTens * 10) << 8;
}

// The whole part below 10^8 and the six decimals of nMillionths < 10^14: all digits at
// once, then the whole part's leading zeros dropped (one digit kept).
inline char* FormatMillionthsBelow1e14(char* p, uint64_t nMillionths)
{
    const uint32_t nWhole = uint32_t(nMillionths / 1000000);
    const uint64_t nWholeDigits = EightDigitValues(nWhole);
    const unsigned nLeadingZeros = nWhole ? unsigned(__builtin_ctzll(nWholeDigits)) >> 3 : 7;
    const uint64_t nWholeText = (nWholeDigits + 0x3030303030303030ull) >> (8 * nLeadingZeros);
    std::memcpy(p, &nWholeText, 8);
    p += 8 - nLeadingZeros;
    *p = '.';
    // The fraction's eight digits start with two zeros: keep the last six.
    const uint64_t nFractionText =
        (EightDigitValues(uint32_t(nMillionths % 1000000)) + 0x3030303030303030ull) >> 16;
    std::memcpy(p + 1, &nFractionText, 8);
    return p + 7;
}
} // namespace float_format_detail

// Writes the number at p (room for MAX_FIXED6_LENGTH bytes) and returns its end.
inline __attribute__((always_inline)) char* FormatFixed6(char* p, float fValue)
{
    using namespace float_format_detail;
    uint32_t nBits;
    std::memcpy(&nBits, &fValue, sizeof nBits);
    if (nBits == 0) // most cells of a sparse matrix
    {
        std::memcpy(p, "0.000000", 8);
        return p + 8;
    }
    const uint32_t nBiased = (nBits >> 23) & 0xFF;
    if (nBiased == 0xFF) // inf and nan: rare, and spelt as printf spells them
        return std::to_chars(p, p + MAX_FIXED6_LENGTH, double(fValue), std::chars_format::fixed, 6)
            .ptr;
    if (nBits >> 31)
        *p++ = '-'; // also for -0 and for negatives that round to 0, as printf does

    // |value| = nMantissa * 2^nExponent exactly.
    uint32_t nMantissa = nBits & 0x7FFFFF;
    int nExponent = -149;
    if (nBiased != 0)
    {
        nMantissa |= 0x800000;
        nExponent = int(nBiased) - 150;
    }
    if (nExponent >= 0 && nExponent <= 40) // a whole number below 2^64
    {
        p = FormatUnsigned(p, uint64_t(nMantissa) << nExponent);
        std::memcpy(p, ".000000", 7);
        return p + 7;
    }
    if (nExponent > 40) // a whole number up to 2^128: rare, so kept simple
    {
        unsigned __int128 nWhole = static_cast<unsigned __int128>(nMantissa) << nExponent;
        char szDigits[40];
        char* q = szDigits + sizeof szDigits;
        do
        {
            *--q = char('0' + unsigned(nWhole % 10));
            nWhole /= 10;
        } while (nWhole != 0);
        const size_t nLength = size_t(szDigits + sizeof szDigits - q);
        std::memcpy(p, q, nLength);
        std::memcpy(p + nLength, ".000000", 7);
        return p + nLength + 7;
    }

    // Millionths, rounded half to even: nMantissa * 10^6 < 2^44, so a shift by 64 or more
    // leaves less than half a millionth.
    const unsigned nShift = unsigned(-nExponent);
    uint64_t nMillionths = 0;
    if (nShift < 64)
    {
        const uint64_t nScaled = uint64_t(nMantissa) * 1000000u;
        const uint64_t nRest = nScaled & ((uint64_t(1) << nShift) - 1);
        const uint64_t nHalf = uint64_t(1) << (nShift - 1);
        nMillionths = nScaled >> nShift;
        nMillionths += nRest > nHalf || (nRest == nHalf && (nMillionths & 1));
    }
    if (nMillionths < 100000000000000ull) // below 10^8: nearly every cell
        return FormatMillionthsBelow1e14(p, nMillionths);
    p = FormatUnsigned(p, nMillionths / 1000000);
    *p++ = '.';
    return FormatSixDigits(p, uint32_t(nMillionths % 1000000));
}
