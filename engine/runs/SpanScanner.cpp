#include "runs/SpanScanner.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// One pass over the span's bytes: those that only the parser reads right (references,
// non-ASCII bytes of whatever encoding the document has, control characters), whether ']'
// occurs (text must then be searched for "]]>", an error), and the line breaks as the parser
// counts them (CR LF, CR and LF are one each); with bAll false, the line breaks alone. SSE2
// is part of every x86-64.
template <bool bAll>
CSpanSurvey Survey(const char* p, size_t n)
{
    CSpanSurvey survey;
    uint64_t nLf = 0, nCr = 0, nCrLf = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i amp = _mm_set1_epi8('&'), space = _mm_set1_epi8(0x20), tab = _mm_set1_epi8('\t'),
                  lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), bracket = _mm_set1_epi8(']'),
                  zero = _mm_setzero_si128();
    __m128i odd = zero, brackets = zero;
    // Counts per byte lane (a match is -1: subtracting it adds one), summed before they can
    // wrap. Plain x86-64 has no popcount instruction.
    __m128i lfs = zero, crs = zero, crlfs = zero, tags = zero, equals = zero;
    const __m128i less = _mm_set1_epi8('<'), equal = _mm_set1_epi8('=');
    auto sum = [&](__m128i& counts, uint64_t& nTotal)
    {
        const __m128i sums = _mm_sad_epu8(counts, zero);
        nTotal += uint64_t(_mm_cvtsi128_si64(sums)) +
                  uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
        counts = zero;
    };
    unsigned nBlocks = 0;
    // One byte past the block is looked at, for a CR LF across its end.
    for (; i + 17 <= n; i += 16)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const __m128i isLf = _mm_cmpeq_epi8(v, lf), isCr = _mm_cmpeq_epi8(v, cr);
        // Signed: bytes of 0x80 and above are below 0x20 too, and odd anyway.
        [[maybe_unused]] const __m128i control =
            _mm_andnot_si128(_mm_or_si128(_mm_or_si128(isLf, isCr), _mm_cmpeq_epi8(v, tab)),
                             _mm_cmplt_epi8(v, space));
        if constexpr (bAll)
        {
            odd = _mm_or_si128(odd, _mm_or_si128(control, _mm_cmpeq_epi8(v, amp)));
            brackets = _mm_or_si128(brackets, _mm_cmpeq_epi8(v, bracket));
            tags = _mm_sub_epi8(tags, _mm_cmpeq_epi8(v, less));
            equals = _mm_sub_epi8(equals, _mm_cmpeq_epi8(v, equal));
        }
        lfs = _mm_sub_epi8(lfs, isLf);
        crs = _mm_sub_epi8(crs, isCr);
        crlfs = _mm_sub_epi8(crlfs, _mm_and_si128(isCr, _mm_cmpeq_epi8(next, lf)));
        if (++nBlocks == 255)
        {
            sum(lfs, nLf);
            sum(crs, nCr);
            sum(crlfs, nCrLf);
            sum(tags, survey.m_nTags);
            sum(equals, survey.m_nEquals);
            nBlocks = 0;
        }
    }
    sum(lfs, nLf);
    sum(crs, nCr);
    sum(crlfs, nCrLf);
    sum(tags, survey.m_nTags);
    sum(equals, survey.m_nEquals);
    survey.m_bOdd = _mm_movemask_epi8(odd) != 0;
    survey.m_bBracket = _mm_movemask_epi8(brackets) != 0;
#endif
    // The rest byte by byte; a CR LF whose CR ended the blocks was counted with them.
    for (; i < n; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        survey.m_bOdd |= c >= 0x80 || c == '&' || (c < 0x20 && c != '\t' && c != '\n' && c != '\r');
        survey.m_bBracket |= c == ']';
        survey.m_nTags += c == '<';
        survey.m_nEquals += c == '=';
        nLf += c == '\n';
        nCr += c == '\r';
        nCrLf += c == '\r' && i + 1 < n && p[i + 1] == '\n';
    }
    survey.m_nBreaks = nLf + nCr - nCrLf;
    for (size_t k = n; k > 0; --k)
        if (p[k - 1] == '\n' || p[k - 1] == '\r')
        {
            survey.m_nAfterBreak = k;
            break;
        }
    return survey;
}
} // namespace

CSpanSurvey SurveySpan(const char* p, size_t n)
{
    return Survey<true>(p, n);
}

CSpanSurvey CountSpanLines(const char* p, size_t n)
{
    return Survey<false>(p, n);
}

bool CSpanScan::Scan(const char* pSpan, size_t nSpan, bool (*pfnElementTaken)(std::string_view))
{
    m_survey = SurveySpan(pSpan, nSpan);
    if (m_survey.m_bOdd)
        return false;
    // Each tag makes at most two events and a text before it one more; each attribute has
    // an '=', and each element a pair of nulls.
    const size_t nTags = size_t(m_survey.m_nTags), nEquals = size_t(m_survey.m_nEquals);
    m_events.Reserve(3 * nTags + 1);
    m_attributes.Reserve(2 * (nTags + nEquals) + 2);
    m_attributeLengths.Reserve(nTags + nEquals + 1);
    m_stack.Reserve(nTags + 1);
    m_patches.Reserve(nTags + 2 * nEquals + 1);
    const bool bBracket = m_survey.m_bBracket;
    const char* p = pSpan;
    const char* const pEnd = p + nSpan;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    auto isNameStart = [](char c)
    { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    auto isNameChar = [&](char c)
    { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; };
    // A name at q (moved past it); empty when there is none.
    auto name = [&](const char*& q) -> std::string_view
    {
        if (q >= pEnd || !isNameStart(*q))
            return {};
        const char* const pName = q;
        while (q < pEnd && isNameChar(*q))
            ++q;
        return {pName, size_t(q - pName)};
    };
    auto patch = [&](const char* q) { m_patches.push_back({size_t(q - pSpan), *q}); };
    while (p < pEnd)
    {
        if (*p != '<')
        {
            const char* pText = static_cast<const char*>(std::memchr(p, '<', size_t(pEnd - p)));
            if (!pText || m_stack.empty())
                return false;
            const size_t nLength = size_t(pText - p);
            if (bBracket && std::string_view(p, nLength).find("]]>") != std::string_view::npos)
                return false;
            m_events.push_back({SPAN_TEXT, p, 0, nLength});
            p = pText;
            continue;
        }
        ++p;
        if (p < pEnd && *p == '/')
        {
            ++p;
            const std::string_view element = name(p);
            if (element.empty() || m_stack.empty() || m_stack.back() != element)
                return false;
            patch(p);
            while (p < pEnd && isSpace(*p))
                ++p;
            if (p >= pEnd || *p != '>')
                return false;
            m_stack.pop_back();
            m_events.push_back({SPAN_END, element.data(), 0, element.size()});
            ++p;
            if (m_stack.empty())
                return p == pEnd;
            continue;
        }
        const std::string_view element = name(p);
        if (element.empty() || p >= pEnd || !(isSpace(*p) || *p == '>' || *p == '/') ||
            !pfnElementTaken(element) || (m_stack.empty() && element != "spectrum"))
            return false;
        patch(p);
        const size_t nAttributes = m_attributes.size();
        for (;;)
        {
            const bool bSpace = p < pEnd && isSpace(*p);
            while (p < pEnd && isSpace(*p))
                ++p;
            if (p >= pEnd)
                return false;
            if (*p == '>' || (*p == '/' && p + 1 < pEnd && p[1] == '>'))
                break;
            const std::string_view attribute = name(p);
            if (!bSpace || attribute.empty())
                return false;
            const char* const pAttributeEnd = p;
            while (p < pEnd && isSpace(*p))
                ++p;
            if (p >= pEnd || *p != '=')
                return false;
            ++p;
            while (p < pEnd && isSpace(*p))
                ++p;
            if (p >= pEnd || (*p != '"' && *p != '\''))
                return false;
            const char cQuote = *p++;
            const char* const pValue = p;
            while (p < pEnd && *p != cQuote)
            {
                // The parser would refuse '<' and turn white space into spaces.
                if (*p == '<' || *p == '\t' || *p == '\n' || *p == '\r')
                    return false;
                ++p;
            }
            if (p >= pEnd)
                return false;
            // A repeated attribute is an error that the parser tells.
            for (size_t k = nAttributes; k < m_attributes.size(); k += 2)
                if (m_attributeLengths[k / 2] == attribute.size() &&
                    std::memcmp(m_attributes[k], attribute.data(), attribute.size()) == 0)
                    return false;
            patch(pAttributeEnd);
            patch(p);
            ++p;
            m_attributes.push_back(attribute.data());
            m_attributes.push_back(pValue);
            m_attributeLengths[m_attributes.size() / 2 - 1] = attribute.size();
        }
        const bool bEmpty = *p == '/';
        m_attributes.push_back(nullptr);
        m_attributes.push_back(nullptr); // keeps names at even places
        m_events.push_back({SPAN_START, element.data(), nAttributes, element.size()});
        p += bEmpty ? 2 : 1;
        if (bEmpty)
        {
            m_events.push_back({SPAN_END, element.data(), 0, element.size()});
            if (m_stack.empty())
                return p == pEnd;
        }
        else
            m_stack.push_back(element);
    }
    return false;
}

void CSpanScan::ApplyPatches(char* pSpan) const
{
    for (const auto& [nOffset, c] : m_patches)
        pSpan[nOffset] = '\0';
}

void CSpanScan::UndoPatches(char* pSpan) const
{
    for (const auto& [nOffset, c] : m_patches)
        pSpan[nOffset] = c;
}
