#include "runs/InputFormat.h"

#include <cstring>
#include <string>
#include <string_view>

namespace
{
bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The end of the first occurrence of strEnd at or after nFrom, or npos.
size_t After(std::string_view head, size_t nFrom, std::string_view strEnd)
{
    const size_t n = head.find(strEnd, nFrom);
    return n == std::string_view::npos ? n : n + strEnd.size();
}
} // namespace

namespace
{
CInputFormat DetectNarrow(std::string_view head);

constexpr unsigned char UTF16_LE_BOM[2] = {0xFF, 0xFE};
constexpr unsigned char UTF16_BE_BOM[2] = {0xFE, 0xFF};
// "<?" in UTF-16 without a byte-order mark, as expat recognises it.
constexpr char UTF16_LE_START[4] = {'<', 0, '?', 0};
constexpr char UTF16_BE_START[4] = {0, '<', 0, '?'};
// Stands for a character outside ASCII in the narrowed head: no name or markup holds it.
constexpr char NOT_ASCII = '\x80';

// A UTF-16 document is looked at through its ASCII characters; expat reads the whole of it
// from its first byte (byte-order mark included), so the XML starts there.
bool DetectUtf16(std::string_view head, CInputFormat& result)
{
    const auto starts = [&](const void* p, size_t n)
    { return head.size() >= n && std::memcmp(head.data(), p, n) == 0; };
    bool bBigEndian;
    size_t nFirst = 0;
    if (starts(UTF16_LE_BOM, 2) || starts(UTF16_BE_BOM, 2))
    {
        bBigEndian = starts(UTF16_BE_BOM, 2);
        nFirst = 2;
    }
    else if (starts(UTF16_LE_START, 4) || starts(UTF16_BE_START, 4))
        bBigEndian = starts(UTF16_BE_START, 4);
    else
        return false;
    std::string narrow;
    narrow.reserve(head.size() / 2);
    for (size_t i = nFirst; i + 1 < head.size(); i += 2)
    {
        const unsigned nUnit = bBigEndian ? unsigned(uint8_t(head[i])) << 8 | uint8_t(head[i + 1])
                                          : unsigned(uint8_t(head[i + 1])) << 8 | uint8_t(head[i]);
        narrow.push_back(nUnit < 0x80 ? char(nUnit) : NOT_ASCII);
    }
    result = DetectNarrow(narrow);
    result.m_nXmlStart = 0;
    return true;
}
} // namespace

CInputFormat DetectInputFormat(const char* pHead, size_t nHead)
{
    const std::string_view head(pHead, nHead);
    CInputFormat result;
    if (DetectUtf16(head, result))
        return result;
    return DetectNarrow(head);
}

namespace
{
CInputFormat DetectNarrow(std::string_view head)
{
    CInputFormat result;
    size_t p = head.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (p < head.size() && IsXmlSpace(head[p]))
        ++p;
    if (head.substr(p, 5) != "<?xml")
        return result;
    const size_t nXmlStart = p;
    p = After(head, p, "?>");

    // Comments, processing instructions and a document type may stand before the root.
    while (p != std::string_view::npos)
    {
        while (p < head.size() && IsXmlSpace(head[p]))
            ++p;
        if (head.substr(p, 4) == "<!--")
            p = After(head, p + 4, "-->");
        else if (head.substr(p, 2) == "<?")
            p = After(head, p + 2, "?>");
        else if (head.substr(p, 9) == "<!DOCTYPE")
        {
            const size_t nClose = head.find('>', p);
            const size_t nSubset = head.find('[', p);
            p = nSubset < nClose ? After(head, nSubset, "]") : nClose;
            p = p == std::string_view::npos ? p : After(head, p, ">");
        }
        else
            break;
    }
    if (p == std::string_view::npos || p >= head.size() || head[p] != '<')
        return result;

    size_t nEnd = p + 1;
    while (nEnd < head.size() && !IsXmlSpace(head[nEnd]) && head[nEnd] != '>' && head[nEnd] != '/')
        ++nEnd;
    if (nEnd == head.size())
        return result; // the name runs past what was read
    std::string_view name = head.substr(p + 1, nEnd - p - 1);
    if (const size_t nColon = name.find(':'); nColon != std::string_view::npos)
        name.remove_prefix(nColon + 1); // a namespace prefix
    if (name == "mzML" || name == "indexedmzML")
        result.m_nFormat = INPUT_MZML;
    else if (name == "mzXML")
        result.m_nFormat = INPUT_MZXML;
    if (result.m_nFormat != INPUT_TEXT)
        result.m_nXmlStart = nXmlStart;
    return result;
}
} // namespace
