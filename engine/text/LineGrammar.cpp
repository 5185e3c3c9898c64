#include "text/LineGrammar.h"

#include <string_view>

void ClassifyHeaderLine(const char* pText, const char* pEnd, const char* pRest, CLineRecord& record)
{
    const std::string_view rest(pRest, size_t(pEnd - pRest));
    const bool bScan = rest.find("Scan") != std::string_view::npos;
    if (!bScan && rest.find("Retention") == std::string_view::npos)
        return; // a peak line after all

    // The header patterns are applied from the line's first character: nothing is skipped
    // before their first letter.
    const char* p = pText;
    auto matchWord = [&](std::string_view word)
    {
        if (size_t(pEnd - p) < word.size() || std::string_view(p, word.size()) != word)
            return false;
        p = SkipScanfSpace(p + word.size(), pEnd);
        return true;
    };
    record.m_nKind = bScan ? LINE_SCAN : LINE_RETENTION;
    record.m_nNumbers = 0;
    const bool bMatched = bScan ? matchWord("Scan") : matchWord("Retention") && matchWord("Time");
    if (bMatched && ScanFloat(p, pEnd, record.m_fFirst) != p)
        record.m_nNumbers = 1;
}
