#include "runs/PassOver.h"

#include "runs/TextSearch.h"

#include <cstdint>
#include <cstring>

namespace
{
constexpr std::string_view LEVEL_ACCESSION = "MS:1000511";

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsNameChar(char c)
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
// Attributes of one tag compared with each other (a repeated one is an error).
constexpr size_t MAX_WALK_ATTRIBUTES = 16;

// From '<' to '<' until the spectrum's end tag, each tag read as the parser reads it: its
// attributes' values in quotes (a '<' in one, or anywhere inside a tag, is a fault and ends
// the walk, so that the spectrum goes to the parser, which tells it), each name once, end tags
// that match their start tags. Comments, CDATA sections and processing instructions end the
// walk: what they hold is not markup.
CShape WalkTags(std::string_view text)
{
    constexpr std::string_view ARRAY = "binaryDataArray", LIST = "binaryDataArrayList";
    constexpr std::string_view END_TAG = "</spectrum>";
    CShape shape;
    bool bInArrays = false;
    int nArrayDepth = 0;
    std::string_view open[MAX_WALK_DEPTH];
    size_t nOpen = 0;
    bool bNamesKept = true;
    const char* const pText = text.data();
    const size_t nText = text.size();
    auto skipSpace = [&](size_t q)
    {
        while (q < nText && IsSpace(pText[q]))
            ++q;
        return q;
    };
    // Past a name; letters beyond ASCII are the parser's to judge, and leave doubt.
    auto skipName = [&](size_t q)
    {
        while (q < nText && (IsNameChar(pText[q]) || uint8_t(pText[q]) >= 0x80))
            shape.m_bOdd |= uint8_t(pText[q++]) >= 0x80;
        return q;
    };
    for (size_t p = 0;;)
    {
        const void* pTag = p < nText ? std::memchr(pText + p, '<', nText - p) : nullptr;
        if (!pTag)
            return {};
        p = size_t(static_cast<const char*>(pTag) - pText);
        const bool bEnd = p + 1 < nText && pText[p + 1] == '/';
        size_t q = p + 1 + bEnd;
        const size_t nName = q;
        if (q >= nText || !IsNameStart(pText[q]))
            return {}; // "<!", "<?" or worse
        q = skipName(q);
        // A name that goes on in bytes the walk does not take (letters beyond ASCII) is not
        // the name the reader sees: "x\xC3\xA9:spectrum" is a spectrum to it.
        const std::string_view name = text.substr(nName, q - nName);
        shape.m_bOdd |= q >= nText || !(IsSpace(pText[q]) || pText[q] == '>' || pText[q] == '/');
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
            if (q >= nText || pText[q] != '>')
                return {};
            if (bNamesKept)
            {
                shape.m_bOdd |= nOpen < 2 || open[nOpen - 1] != name;
                nOpen -= nOpen > 0;
            }
            if (name == ARRAY)
                shape.m_bOdd |= --nArrayDepth < 0;
            p = q + 1;
            continue;
        }
        // The attributes, up to the end of the tag.
        std::string_view attributes[MAX_WALK_ATTRIBUTES];
        size_t nAttributes = 0;
        bool bEmpty = false;
        for (;;)
        {
            const size_t nBefore = q;
            q = skipSpace(q);
            if (q >= nText)
                return {};
            if (pText[q] == '>')
                break;
            if (pText[q] == '/')
            {
                if (q + 1 >= nText || pText[q + 1] != '>')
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
            if (q >= nText || pText[q] != '=')
                return {};
            q = skipSpace(q + 1);
            if (q >= nText || (pText[q] != '"' && pText[q] != '\''))
                return {};
            const char cQuote = pText[q++];
            bool bLess = false;
            while (q < nText && pText[q] != cQuote)
                bLess |= pText[q++] == '<';
            if (q >= nText || bLess)
                return {};
            ++q;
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
        p = q + 1;
    }
}
} // namespace

CSpectrumPeek PeekSpectrum(std::string_view text, unsigned nLevel)
{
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
