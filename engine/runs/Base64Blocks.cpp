#include "runs/Base64Blocks.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace
{
// Each character is classified by its two halves: a table for each half gives bits that have
// none in common for an alphabet character, and the character's value is its code plus an
// offset found from its high half ('/' has one of its own).
__attribute__((target("avx2"))) size_t DecodeAvx2(const uint8_t* p, size_t nChars, uint8_t* pOut)
{
    const __m256i lowTable =
        _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i highTable =
        _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i offsets =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                         -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i halfMask = _mm256_set1_epi8(0x0F), slash = _mm256_set1_epi8('/');
    // Four 6-bit values to three bytes: pairs into 12 bits, then pairs of those into 24.
    const __m256i pairs = _mm256_set1_epi32(0x01400140), quads = _mm256_set1_epi32(0x00011000);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    size_t i = 0;
    for (; i + 32 <= nChars; i += 32)
    {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), halfMask);
        const __m256i low = _mm256_and_si256(text, halfMask);
        if (!_mm256_testz_si256(_mm256_shuffle_epi8(lowTable, low),
                                _mm256_shuffle_epi8(highTable, high)))
            break;
        const __m256i values = _mm256_add_epi8(
            text,
            _mm256_shuffle_epi8(offsets, _mm256_add_epi8(_mm256_cmpeq_epi8(text, slash), high)));
        const __m256i packed = _mm256_madd_epi16(_mm256_maddubs_epi16(values, pairs), quads);
        const __m256i bytes =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(packed, order), lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + i / 4 * 3), bytes);
    }
    return i;
}

bool HasAvx2()
{
    static const bool bAvx2 = __builtin_cpu_supports("avx2");
    return bAvx2;
}
} // namespace

size_t DecodeBase64Blocks(const uint8_t* p, size_t nChars, uint8_t* pOut)
{
    return HasAvx2() ? DecodeAvx2(p, nChars, pOut) : 0;
}

#else

size_t DecodeBase64Blocks(const uint8_t*, size_t, uint8_t*)
{
    return 0;
}

#endif
