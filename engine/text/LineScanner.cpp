#include "text/LineScanner.h"

bool ProcessorHasAvx2()
{
#if defined(ORVANTO_AVX2_TARGET)
    static const bool bHas = []
    {
        __builtin_cpu_init(); // in case this runs before the processor was looked at
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2");
    }();
    return bHas;
#else
    return false;
#endif
}

#if defined(ORVANTO_AVX2_TARGET)
ORVANTO_AVX2_TARGET size_t CLineScanner::ScanAvx2(CLineRecord* pRecords, size_t nMax,
                                                  const char* pStartBefore)
{
    return ScanWith<true>(pRecords, nMax, pStartBefore);
}
#endif

// A piece that holds a CR that is not just its CR LF ending, or a CR LF piece of exactly
// 1023 characters: translate it into a line buffer as the stream would.
// Returns the end of the piece's bytes.
const char* CLineScanner::ScanOddPiece(CLineRecord& record)
{
    char szPiece[MAX_LINE_PIECE + NUMBER_PADDING] = {};
    size_t nLength = 0;
    const char* p = m_pPos;
    while (nLength < MAX_LINE_PIECE && p < m_pEnd)
    {
        char c = *p++;
        if (c == '\r' && p < m_pEnd && *p == '\n')
            c = *p++;
        szPiece[nLength++] = c;
        if (c == '\n')
            break;
    }
    ClassifyLine(szPiece, strnlen(szPiece, nLength), record);
    if (m_pNextCr < p)
        m_pNextCr = Find(p, '\r');
    if (m_pNextNul < p)
        m_pNextNul = Find(p, '\0');
    return p;
}
