#include "runs/PassOver.h"

#include "runs/TextSearch.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr std::string_view LEVEL_ACCESSION = "MS:1000511";

constexpr bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':';
}

// The level written in the cvParam tag that starts at nTag, or 0.
int LevelOfParam(std::string_view text, size_t nTag)
{
    constexpr std::string_view CV_PARAM = "<cvParam";
    if (text.compare(nTag, CV_PARAM.size(), CV_PARAM) != 0)
        return 0;
    size_t p = nTag + CV_PARAM.size();
    std::string_view accession, value;
    bool bAccession = false, bValue = false;
    for (;;)
    {
        const size_t nBefore = p;
        while (p < text.size() && IsSpace(text[p]))
            ++p;
        if (p >= text.size())
            return 0;
        if (text[p] == '>' || text.compare(p, 2, "/>") == 0)
            break;
        if (p == nBefore)
            return 0; // no space before an attribute
        const size_t nName = p;
        while (p < text.size() && IsNameChar(text[p]))
            ++p;
        const std::string_view name = text.substr(nName, p - nName);
        while (p < text.size() && IsSpace(text[p]))
            ++p;
        if (name.empty() || p + 1 >= text.size() || text[p] != '=')
            return 0;
        ++p;
        while (p < text.size() && IsSpace(text[p]))
            ++p;
        if (p >= text.size() || text[p] != '"')
            return 0;
        const size_t nClose = text.find('"', p + 1);
        if (nClose == std::string_view::npos)
            return 0;
        const std::string_view attribute = text.substr(p + 1, nClose - p - 1);
        p = nClose + 1;
        if (name == "accession" || name == "value")
        {
            bool& bSeen = name == "value" ? bValue : bAccession;
            if (bSeen)
                return 0;
            bSeen = true;
            (name == "value" ? value : accession) = attribute;
        }
    }
    if (accession != LEVEL_ACCESSION || value.empty() || value.size() > 3)
        return 0;
    int nLevel = 0;
    for (const char c : value)
    {
        if (c < '0' || c > '9')
            return 0;
        nLevel = nLevel * 10 + (c - '0');
    }
    return nLevel;
}

// What the walk over the tags found.
class CShape
{
public:
    size_t m_nSpan = 0;  // 0: no end tag where a search would find it, or a fault on the way
    size_t m_nHead = 0;  // where the binary data arrays begin (or the end tag)
    bool m_bOdd = false; // something that could change the level as the reader sees it, or
                         // that the parser would refuse
};

bool IsNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

// Elements open inside a spectrum whose names are kept to check the end tags; mzML nests
// fewer than ten deep there.
constexpr size_t MAX_WALK_DEPTH = 32;
// Attributes of a tag read one by one (one with a single quote) compared with each other.
constexpr size_t MAX_WALK_ATTRIBUTES = 16;

// Byte classes for the walk: one look-up a byte where names and white space are read.
enum ECharClass : uint8_t
{
    CHAR_OTHER = 0,
    CHAR_NAME = 1,  // letters, digits, '_', '-', '.', ':'
    CHAR_HIGH = 2,  // beyond ASCII: the parser's to judge
    CHAR_SPACE = 4, // white space as XML has it
};

struct CCharClasses
{
    uint8_t m_classes[256] = {};
    constexpr CCharClasses()
    {
        for (int c = 0; c < 256; ++c)
            m_classes[c] = IsNameChar(char(c)) ? CHAR_NAME
                           : c >= 0x80         ? CHAR_HIGH
                           : IsSpace(char(c))  ? CHAR_SPACE
                                               : CHAR_OTHER;
    }
};
constexpr CCharClasses CHAR_CLASSES;

uint8_t ClassOf(char c)
{
    return CHAR_CLASSES.m_classes[uint8_t(c)];
}

// Where the name bytes from q on end (before nEnd): ASCII name characters, and bytes beyond
// ASCII, which set bHigh. Sixteen at a time: a tag is mostly names, and a loop that ends on a
// byte it cannot foresee costs more than the bytes.
size_t NameEnd(const char* p, size_t q, size_t nEnd, bool& bHigh)
{
#if defined(__SSE2__)
    auto inRange = [](__m128i v, char cLow, char cHigh)
    {
        const __m128i span = _mm_set1_epi8(char(cHigh - cLow));
        const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(cLow));
        return _mm_cmpeq_epi8(_mm_max_epu8(offset, span), span);
    };
    for (; q + 16 <= nEnd; q += 16)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + q));
        const __m128i name =
            _mm_or_si128(_mm_or_si128(inRange(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z'),
                                      inRange(v, '0', '9')),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')),
                                                   _mm_cmpeq_epi8(v, _mm_set1_epi8('-'))),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')),
                                                   _mm_cmpeq_epi8(v, _mm_set1_epi8(':')))));
        const unsigned nHigh = unsigned(_mm_movemask_epi8(v));
        const unsigned nOther = ~(unsigned(_mm_movemask_epi8(name)) | nHigh) & 0xFFFFu;
        if (nOther != 0)
        {
            const unsigned nAt = unsigned(__builtin_ctz(nOther));
            bHigh |= (nHigh & ((1u << nAt) - 1)) != 0;
            return q + nAt;
        }
        bHigh |= nHigh != 0;
    }
#endif
    uint8_t nClass;
    while (q < nEnd && ((nClass = ClassOf(p[q])) & (CHAR_NAME | CHAR_HIGH)))
    {
        bHigh |= nClass == CHAR_HIGH;
        ++q;
    }
    return q;
}

// How a tag ends, as far as its quotes tell.
enum class ETagEnd
{
    OPEN,         // a '<' comes first (in a value or not), or the text ends: a fault
    CLOSED,       // at nClose
    SINGLE_QUOTE, // a single quote comes first: the tag is read attribute by attribute
};

// The first '>' from q on outside double-quoted values, unless a '<' or a single quote comes
// first; sixteen bytes at a time, a value's quotes told by the parity of those before each
// byte (no loop that ends on a byte it cannot foresee).
// nNextLess: the next '<' after the tag's end when it lies in the same sixteen bytes (the line
// break and indent before the next tag), else nEnd.
ETagEnd FindTagEnd(const char* p, size_t q, size_t nEnd, size_t& nClose, size_t& nNextLess)
{
    nNextLess = nEnd;
    bool bInValue = false;
#if defined(__SSE2__)
    for (; q + 16 <= nEnd; q += 16)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + q));
        const unsigned nQuotes = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
        const unsigned nMore = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('>'))));
        const unsigned nLess = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('<'))));
        const unsigned nSingle =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\''))));
        // Bit k: an odd number of quotes at or before k, with those of earlier blocks.
        unsigned nInside = nQuotes;
        nInside ^= nInside << 1;
        nInside ^= nInside << 2;
        nInside ^= nInside << 4;
        nInside ^= nInside << 8;
        nInside = (nInside ^ (bInValue ? 0xFFFFu : 0u)) & 0xFFFFu;
        const unsigned nStop = (nMore & ~nInside) | nLess | nSingle;
        if (nStop != 0)
        {
            const unsigned nBit = 1u << unsigned(__builtin_ctz(nStop));
            if (nSingle & nBit)
                return ETagEnd::SINGLE_QUOTE;
            if (nLess & nBit)
                return ETagEnd::OPEN;
            nClose = q + unsigned(__builtin_ctz(nStop));
            const unsigned nLater = nLess & ~((nBit << 1) - 1);
            if (nLater != 0)
                nNextLess = q + unsigned(__builtin_ctz(nLater));
            return ETagEnd::CLOSED;
        }
        bInValue = (nInside >> 15) != 0;
    }
#endif
    for (; q < nEnd; ++q)
    {
        const char c = p[q];
        if (c == '\'')
            return ETagEnd::SINGLE_QUOTE;
        if (c == '<')
            return ETagEnd::OPEN;
        if (c == '>' && !bInValue)
        {
            nClose = q;
            return ETagEnd::CLOSED;
        }
        bInValue ^= c == '"';
    }
    return ETagEnd::OPEN;
}

// From '<' to '<' until the spectrum's end tag, each tag ending where the parser ends it: at
// its first '>' outside quoted values (a '<' in a value, or anywhere inside a tag, is a fault
// and ends the walk, so that the spectrum goes to the parser, which tells it); end tags must
// match their start tags. Comments, CDATA sections and processing instructions end the walk:
// what they hold is not markup.
CShape WalkTags(std::string_view text)
{
    constexpr std::string_view ARRAY = "binaryDataArray", LIST = "binaryDataArrayList";
    constexpr std::string_view END_TAG = "</spectrum>";
    CShape shape;
    bool bInArrays = false;
    int nArrayDepth = 0;
    std::string_view open[MAX_WALK_DEPTH];
    size_t nOpen = 0;
    // The names of the tag's attributes so far (made once: a tag is short work).
    std::string_view attributes[MAX_WALK_ATTRIBUTES];
    bool bNamesKept = true;
    const char* const pText = text.data();
    const size_t nText = text.size();
    auto findLess = [&](size_t nFrom)
    {
        const void* pLess =
            nFrom < nText ? std::memchr(pText + nFrom, '<', nText - nFrom) : nullptr;
        return pLess ? size_t(static_cast<const char*>(pLess) - pText) : nText;
    };
    size_t p = findLess(0);
    for (;;)
    {
        if (p >= nText)
            return {};
        // The tag runs from p to its '>', which must come before the next '<'. Names and
        // white space hold no '<': they are read up to the text's end.
        size_t nNext = nText;
        const bool bEnd = p + 1 < nNext && pText[p + 1] == '/';
        size_t q = p + 1 + bEnd;
        const size_t nName = q;
        if (q >= nNext || !IsNameStart(pText[q]))
            return {}; // "<!", "<?" or worse
        // Past a name; letters beyond ASCII are the parser's to judge, and leave doubt.
        auto skipName = [&](size_t r) { return NameEnd(pText, r, nNext, shape.m_bOdd); };
        auto skipSpace = [&](size_t r)
        {
            while (r < nNext && ClassOf(pText[r]) == CHAR_SPACE)
                ++r;
            return r;
        };
        // Element names are short: a plain loop costs less than a call.
        while (q < nNext && ClassOf(pText[q]) == CHAR_NAME)
            ++q;
        if (q < nNext && ClassOf(pText[q]) == CHAR_HIGH)
            q = skipName(q);
        // A name that goes on in bytes the walk does not take (letters beyond ASCII) is not
        // the name the reader sees: "x\xC3\xA9:spectrum" is a spectrum to it.
        const std::string_view name = text.substr(nName, q - nName);
        shape.m_bOdd |=
            q >= nNext || !(ClassOf(pText[q]) == CHAR_SPACE || pText[q] == '>' || pText[q] == '/');
        shape.m_bOdd |= name.find(':') != std::string_view::npos;
        if (bEnd)
        {
            if (name == "spectrum")
            {
                if (text.compare(p, END_TAG.size(), END_TAG) != 0)
                    return {};
                shape.m_nSpan = p + END_TAG.size();
                shape.m_nHead = bInArrays ? shape.m_nHead : p;
                shape.m_bOdd |= nArrayDepth != 0 || nOpen != 1 || !bNamesKept;
                return shape;
            }
            q = skipSpace(q);
            if (q >= nNext || pText[q] != '>')
                return {};
            if (bNamesKept)
            {
                shape.m_bOdd |= nOpen < 2 || open[nOpen - 1] != name;
                nOpen -= nOpen > 0;
            }
            if (name == ARRAY)
                shape.m_bOdd |= --nArrayDepth < 0;
            p = findLess(q + 1);
            continue;
        }
        // The end of the tag: for most tags the quotes before it tell; one with a single quote
        // is read attribute by attribute, each name once.
        size_t nAttributes = 0;
        bool bEmpty = false;
        size_t nClose = 0, nNextLess = nText;
        const ETagEnd eEnd = FindTagEnd(pText, q, nNext, nClose, nNextLess);
        if (eEnd == ETagEnd::OPEN)
            return {};
        if (eEnd == ETagEnd::CLOSED)
        {
            bEmpty = pText[nClose - 1] == '/';
            q = nClose;
        }
        else
            nNext = findLess(p + 1);
        while (eEnd == ETagEnd::SINGLE_QUOTE)
        {
            const size_t nBefore = q;
            q = skipSpace(q);
            if (q >= nNext)
                return {};
            if (pText[q] == '>')
                break;
            if (pText[q] == '/')
            {
                if (q + 1 >= nNext || pText[q + 1] != '>')
                    return {};
                bEmpty = true;
                ++q;
                break;
            }
            if (q == nBefore || !IsNameStart(pText[q]))
                return {}; // no space before an attribute, or no name
            const size_t nAttribute = q;
            q = skipName(q);
            const std::string_view attribute = text.substr(nAttribute, q - nAttribute);
            q = skipSpace(q);
            if (q >= nNext || pText[q] != '=')
                return {};
            q = skipSpace(q + 1);
            if (q >= nNext || (pText[q] != '"' && pText[q] != '\''))
                return {};
            // The value closes before the next '<', or holds one.
            const void* pClose = std::memchr(pText + q + 1, pText[q], nNext - q - 1);
            if (!pClose)
                return {};
            q = size_t(static_cast<const char*>(pClose) - pText) + 1;
            for (size_t k = 0; k < nAttributes; ++k)
                shape.m_bOdd |= attributes[k] == attribute;
            if (nAttributes < MAX_WALK_ATTRIBUTES)
                attributes[nAttributes++] = attribute;
            else
                shape.m_bOdd = true;
        }
        if (!bEmpty)
        {
            if (nOpen < MAX_WALK_DEPTH)
                open[nOpen++] = name;
            else
                bNamesKept = false;
        }
        if (p > 0)
        {
            if (name == ARRAY || name == LIST)
            {
                if (!bInArrays)
                    shape.m_nHead = p;
                bInArrays = true;
                // The reader knows only whether it is inside an array: the end of an inner one
                // would end the outer one for it.
                shape.m_bOdd |= nArrayDepth != 0;
                nArrayDepth += name == ARRAY && !bEmpty;
            }
            else if (bInArrays)
                shape.m_bOdd |=
                    nArrayDepth == 0 || !(name == "cvParam" || name == "userParam" ||
                                          name == "binary" || name == "referenceableParamGroupRef");
            else
                shape.m_bOdd |=
                    name == "spectrum" || name.find("ParamGroup") != std::string_view::npos;
        }
        else
            shape.m_bOdd |= bEmpty; // "<spectrum/>": no end tag to find
        p = nNextLess < nText ? nNextLess : findLess(q + 1);
    }
}
} // namespace

CSpectrumPeek PeekSpectrum(std::string_view text, unsigned nLevel)
{
    // A spectrum whose first level parameter names the level asked for is read in full,
    // whatever the walk would find: reading in full is never wrong, and it spares the walk.
    if (const size_t nFirst = FindText(text, LEVEL_ACCESSION); nFirst != std::string_view::npos)
        if (const size_t nTag = text.rfind('<', nFirst);
            nTag != std::string_view::npos && LevelOfParam(text, nTag) == int(nLevel))
            return {};
    const CShape shape = WalkTags(text);
    CSpectrumPeek peek;
    peek.m_nSpan = shape.m_nSpan;
    if (shape.m_nSpan == 0 || shape.m_bOdd)
        return peek;
    const std::string_view head = text.substr(0, shape.m_nHead);
    const size_t nAccession = FindText(head, LEVEL_ACCESSION);
    if (nAccession == std::string_view::npos ||
        FindText(head, LEVEL_ACCESSION, nAccession + 1) != std::string_view::npos)
        return peek;
    // The tag that holds it.
    const size_t nTag = head.rfind('<', nAccession);
    if (nTag == std::string_view::npos || head.find('>', nTag) < nAccession)
        return peek;
    const int nFound = LevelOfParam(head, nTag);
    // Whatever could hide another level parameter from the search.
    peek.m_bOtherLevel =
        nFound > 0 && unsigned(nFound) != nLevel && !HasAnyOf(head, '\'', '&', '!', '?');
    return peek;
}
