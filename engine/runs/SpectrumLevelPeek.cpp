/*
 * Finds the level of one spectrum element by text searches and a short walk over tags, giving 0 at
 * the first doubt. PeekSpectrumLevel cuts the span at the first binary data array tag. The head
 * before the cut must hold the level accession once, in a tag that LevelOfParam reads;
 * ArraysKeepLevel then checks the tags from the cut on. A level is returned only when both
 * succeed.
 */
#include "runs/SpectrumLevelPeek.h"

#include "runs/TextSearch.h"

namespace
{
constexpr std::string_view LEVEL_ACCESSION = "MS:1000511";

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The colon counts as part of a name, so a prefixed name such as x:cvParam is read whole and
// equals none of the plain names compared with it.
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
        // This also refuses longer element names: <cvParamX passes the prefix test above, but its
        // X follows without a space.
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
            // A repeated accession or value leaves open which one counts, so it is doubt.
            bool& bSeen = name == "value" ? bValue : bAccession;
            if (bSeen)
                return 0;
            bSeen = true;
            (name == "value" ? value : accession) = attribute;
        }
    }
    // At most three digits keep nLevel within 999, so the sum below cannot overflow: "12" goes 0,
    // 1, 12. A value of "0" gives the same 0 as doubt.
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

// Whether the binary data arrays, from nFrom to the spectrum's end tag, hold only what the
// reader applies to an array: no parameter that would count for the spectrum itself.
bool ArraysKeepLevel(std::string_view span, size_t nFrom)
{
    constexpr std::string_view ARRAY = "binaryDataArray", LIST = "binaryDataArrayList";
    constexpr std::string_view END_TAG = "</spectrum>";
    int nArrayDepth = 0;
    for (size_t p = span.find('<', nFrom); p != std::string_view::npos; p = span.find('<', p + 1))
    {
        const bool bEnd = p + 1 < span.size() && span[p + 1] == '/';
        size_t q = p + 1 + bEnd;
        const size_t nName = q;
        while (q < span.size() && IsNameChar(span[q]))
            ++q;
        const std::string_view name = span.substr(nName, q - nName);
        // The first spectrum end tag must be the last bytes of the span, with no array still open.
        if (bEnd && name == "spectrum")
            return nArrayDepth == 0 && p + END_TAG.size() == span.size();
        // An array written as an empty element raises the depth with no end tag to lower it, so
        // the walk ends in false.
        if (name == ARRAY)
            nArrayDepth += bEnd ? -1 : 1;
        else if (name == LIST ? nArrayDepth != 0
                              : nArrayDepth == 0 ||
                                    !(name == "cvParam" || name == "userParam" ||
                                      name == "binary" || name == "referenceableParamGroupRef"))
            return false;
        if (nArrayDepth < 0)
            return false;
    }
    return false;
}
} // namespace

int PeekSpectrumLevel(std::string_view span)
{
    // This matches the start of <binaryDataArrayList too, so the list tag itself falls to
    // ArraysKeepLevel. Without arrays the head is the whole span, and the walk from its end finds
    // no tag and gives 0.
    size_t nHead = FindText(span, "<binaryDataArray");
    if (nHead == std::string_view::npos)
        nHead = span.size();
    const std::string_view head = span.substr(0, nHead);
    // Whatever could hide a parameter from a search, or bring in one from elsewhere.
    if (HasAnyOf(head, '\'', '&', '!', '?'))
        return 0;
    // Searching from 1 steps over the span's own start tag.
    if (FindText(head, "ParamGroup") != std::string_view::npos ||
        FindText(head, "<spectrum", 1) != std::string_view::npos)
        return 0;
    const size_t nAccession = FindText(head, LEVEL_ACCESSION);
    if (nAccession == std::string_view::npos ||
        FindText(head, LEVEL_ACCESSION, nAccession + 1) != std::string_view::npos)
        return 0;
    // The tag that holds it.
    const size_t nTag = head.rfind('<', nAccession);
    // A '>' between the tag's start and the accession means that the accession stands in text, not
    // in an attribute. With no '>' at all, npos passes here and LevelOfParam refuses the
    // unfinished tag.
    if (nTag == std::string_view::npos || head.find('>', nTag) < nAccession)
        return 0;
    const int nLevel = LevelOfParam(head, nTag);
    return nLevel > 0 && ArraysKeepLevel(span, nHead) ? nLevel : 0;
}
