#pragma once
// Cuts a block of text into reads as a text-mode stream with a 1024-byte line buffer would
// (LineReader.h tells the rules) and classifies each read. Both the sequential reader and
// the parallel chunk pipeline use it, so that both cut a file in exactly the same way.

#include "text/LineGrammar.h"
#include "text/PlainPeakLines.h"

// Whether this processor runs AVX2, BMI and BMI2, asked once.
bool ProcessorHasAvx2();

class CLineScanner
{
public:
    // The text [pBegin, pEnd) followed by NUMBER_PADDING readable bytes. pBegin must be
    // where a read starts (the file's start, after an LF, or after a full 1023-byte piece).
    void Reset(const char* pBegin, const char* pEnd)
    {
        m_pBegin = m_pPos = pBegin;
        m_pEnd = pEnd;
        m_pNextCr = Find(pBegin, '\r');
        m_pNextNul = Find(pBegin, '\0');
        m_bPlainLines = true;
    }

    // Scans at most nMax reads that start before pStartBefore (at most pEnd) into pRecords,
    // each with its end as an offset from pBegin; returns how many.
    // Three ways, each measured to pay for itself on one core (bench/README.md): runs of
    // plain peak lines 64 bytes at a time (about 20 % off a plain export); any other
    // "m/z<TAB>intensity" line read in place (about 20 % off an export that pads or signs its
    // numbers); and the general way, which takes every line the others pass over.
    // The AVX2 build of the same code is taken when the processor runs it; both give the same
    // records (the tests and the line reader's fuzz target compare them).
    size_t Scan(CLineRecord* pRecords, size_t nMax, const char* pStartBefore)
    {
#if defined(ORVANTO_AVX2_TARGET)
        if (m_bAvx2)
            return ScanAvx2(pRecords, nMax, pStartBefore);
#endif
        return ScanWith<false>(pRecords, nMax, pStartBefore);
    }

    // Off: the plain x86-64 build, as on a processor without AVX2 (for the tests).
    void UseAvx2(bool bUse)
    {
        m_bAvx2 = bUse && ProcessorHasAvx2();
    }

    const char* Position() const
    {
        return m_pPos;
    }

private:
    size_t ScanAvx2(CLineRecord* pRecords, size_t nMax, const char* pStartBefore);

    template <bool bAvx2>
    ORVANTO_HOT_INLINE size_t ScanWith(CLineRecord* pRecords, size_t nMax, const char* pStartBefore)
    {
        size_t n = 0;
        while (n < nMax && m_pPos < pStartBefore)
        {
            if (m_bPlainLines)
            {
                // Plain peak lines hold no CR and no zero byte, so the next ones stay ahead.
                const bool bRoom = m_pEnd - m_pPos >= 64;
                const size_t nPlain = ScanPlainPeakLines<bAvx2>(m_pPos, m_pEnd, pStartBefore,
                                                                m_pBegin, pRecords + n, nMax - n);
                n += nPlain;
                if (n == nMax || m_pPos >= pStartBefore)
                    break;
                // Not even the first line here is plain: the export may write its peaks another
                // way (wider spacing, signs, exponents). Look again after the next header.
                if (nPlain == 0 && bRoom)
                    m_bPlainLines = false;
            }
            CLineRecord& record = pRecords[n++];
            const size_t nSearch = std::min(size_t(m_pEnd - m_pPos), MAX_LINE_PIECE);
            // Nearly every line is "m/z<TAB>intensity<LF>": read it straight away, and find
            // its end where the numbers end, without a search.
            const char* pPeakEnd = ScanPeakLine(m_pPos, m_pPos + nSearch, record);
            if (pPeakEnd && pPeakEnd < m_pNextCr && pPeakEnd < m_pNextNul)
            {
                m_pPos = pPeakEnd + 1;
                record.m_nEnd = uint32_t(m_pPos - m_pBegin);
                continue;
            }
            const char* pLf = static_cast<const char*>(std::memchr(m_pPos, '\n', nSearch));
            const char* pPieceEnd = pLf ? pLf + 1 : m_pPos + nSearch;
            if (pPieceEnd <= m_pNextCr)
            {
                if (pPieceEnd <= m_pNextNul)
                    ClassifyLine(m_pPos, size_t(pPieceEnd - m_pPos), record); // the common case
                else
                {
                    // A zero byte ends the line's text; the read still runs to its end.
                    ClassifyLine(m_pPos, size_t(m_pNextNul - m_pPos), record);
                    m_pNextNul = Find(pPieceEnd, '\0');
                }
            }
            else if (pPieceEnd <= m_pNextNul && pLf && m_pNextCr == pLf - 1)
            {
                // CR LF: the CR stands in for the line feed.
                ClassifyLine(m_pPos, size_t(pLf - m_pPos), record);
                m_pNextCr = Find(pPieceEnd, '\r');
            }
            else
                pPieceEnd = ScanOddPiece(record);
            m_pPos = pPieceEnd;
            record.m_nEnd = uint32_t(m_pPos - m_pBegin);
            m_bPlainLines |= record.m_nKind != LINE_PEAK;
        }
        return n;
    }

    // A peak line whose two numbers, separated and preceded by spaces or tabs, end right at
    // its LF: classifies it and returns the LF; null for any other line, which then takes
    // the general way (the line kinds of LinePatterns.h give the same answer for these).
    ORVANTO_HOT_INLINE static const char* ScanPeakLine(const char* p, const char* pLimit,
                                                       CLineRecord& record)
    {
        auto skipBlanks = [pLimit](const char* q)
        {
            while (q < pLimit && (*q == '\t' || *q == ' '))
                ++q;
            return q;
        };
        p = skipBlanks(p);
        const char* q = ScanFloat(p, pLimit, record.m_fFirst);
        if (q == p)
            return nullptr;
        p = skipBlanks(q);
        q = ScanFloat(p, pLimit, record.m_fSecond);
        if (q == p || q == pLimit || *q != '\n')
            return nullptr;
        record.m_nKind = LINE_PEAK;
        record.m_nNumbers = 2;
        return q;
    }

    const char* Find(const char* p, char c) const
    {
        const void* pFound = std::memchr(p, c, size_t(m_pEnd - p));
        return pFound ? static_cast<const char*>(pFound) : m_pEnd;
    }
    const char* ScanOddPiece(CLineRecord& record);

    const char* m_pBegin = nullptr;
    const char* m_pPos = nullptr;
    const char* m_pEnd = nullptr;
    // The next CR and the next zero byte at or after m_pPos, or m_pEnd when there is none:
    // reads before them are the bytes of the file as they stand.
    const char* m_pNextCr = nullptr;
    const char* m_pNextNul = nullptr;
    // Whether plain peak lines are worth looking for here; a header line renews the look.
    bool m_bPlainLines = true;
    bool m_bAvx2 = ProcessorHasAvx2();
};
