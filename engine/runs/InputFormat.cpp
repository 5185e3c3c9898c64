#include "runs/InputFormat.h"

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

CInputFormat DetectInputFormat(const char* pHead, size_t nHead)
{
    const std::string_view head(pHead, nHead);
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
