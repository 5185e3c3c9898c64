/*
 * Searches text 16 bytes at a time where SSE2 is there, and byte by byte for the rest or without
 * it. Both functions read only inside the given view and keep no state; FindText gives the first
 * match at or after nFrom, or npos.
 */
#include "runs/TextSearch.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

size_t FindText(std::string_view text, std::string_view pattern, size_t nFrom)
{
    const size_t nPattern = pattern.size();
    // The order matters: once nFrom is known to be within the text, the subtraction cannot wrap.
    if (nFrom > text.size() || nPattern > text.size() - nFrom)
        return std::string_view::npos;
    // The code below needs a first and a last character, and nPattern - 2 would wrap for a single
    // one.
    if (nPattern < 2)
        return text.find(pattern, nFrom);
    const char* const p = text.data();
    // The last place a match may start.
    const size_t nLast = text.size() - nPattern;
    size_t i = nFrom;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(pattern.front()), last = _mm_set1_epi8(pattern.back());
    // All 16 starts must be possible ones, which also keeps the second load inside the text. With
    // 40 bytes and a pattern of 10, nLast is 30: one block covers starts 0 to 15, the loop below
    // 16 to 30.
    for (; i + 16 <= nLast + 1; i += 16)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + nPattern - 1));
        // Each set bit is a start where both end characters fit; the lowest is tried first and
        // then cleared, so the earliest match wins.
        for (unsigned nMask = unsigned(_mm_movemask_epi8(
                 _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
             nMask != 0; nMask &= nMask - 1)
        {
            const size_t k = i + size_t(__builtin_ctz(nMask));
            if (std::memcmp(p + k + 1, pattern.data() + 1, nPattern - 2) == 0)
                return k;
        }
    }
#endif
    for (; i <= nLast; ++i)
        if (p[i] == pattern.front() &&
            std::memcmp(p + i + 1, pattern.data() + 1, nPattern - 1) == 0)
            return i;
    return std::string_view::npos;
}

bool HasAnyOf(std::string_view text, char a, char b, char c, char d)
{
    const char* const p = text.data();
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c),
                  vd = _mm_set1_epi8(d);
    for (; i + 16 <= text.size(); i += 16)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i any =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, vc), _mm_cmpeq_epi8(v, vd)));
        if (_mm_movemask_epi8(any) != 0)
            return true;
    }
#endif
    for (; i < text.size(); ++i)
        if (p[i] == a || p[i] == b || p[i] == c || p[i] == d)
            return true;
    return false;
}
