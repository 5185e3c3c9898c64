// The line reader, differentially: reads on the caller's thread and reads by workers with
// tiny chunks must agree; the scanner's AVX2 build must give the plain build's reads; a read
// of plain bytes must give what the line patterns give the same text; and every number the
// reader takes must read the same with strtof.

#include "FuzzSupport.h"
#include "text/LineReader.h"
#include "text/LineScanner.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
std::vector<CLineRecord> ReadAll(const std::string& strPath, unsigned nWorkers, size_t nChunk,
                                 std::vector<uint64_t>& positions)
{
    CLineReader reader;
    CSourceOptions options;
    options.m_nWorkers = nWorkers;
    if (!reader.Open(strPath, options, nChunk))
        std::abort();
    std::vector<CLineRecord> records;
    CLineRecord batch[13];
    size_t n;
    do
    {
        n = reader.Read(batch, 13);
        records.insert(records.end(), batch, batch + n);
        positions.push_back(reader.Position());
    } while (n == 13);
    return records;
}

bool Same(const CLineRecord& a, const CLineRecord& b)
{
    auto sameFloat = [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return a.m_nKind == b.m_nKind && a.m_nNumbers == b.m_nNumbers &&
           (a.m_nNumbers < 1 || sameFloat(a.m_fFirst, b.m_fFirst)) &&
           (a.m_nNumbers < 2 || sameFloat(a.m_fSecond, b.m_fSecond));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* pData, size_t nSize)
{
    const CMemoryFile file(pData, nSize);
    std::vector<uint64_t> positionsAlone, positionsWorkers;
    const std::vector<CLineRecord> alone = ReadAll(file.Path(), 1, 0, positionsAlone);
    const std::vector<CLineRecord> workers = ReadAll(file.Path(), 2, 4096, positionsWorkers);
    if (alone.size() != workers.size() || positionsAlone != positionsWorkers)
        std::abort();
    for (size_t i = 0; i < alone.size(); ++i)
        if (!Same(alone[i], workers[i]))
            std::abort();

    // Each read without a CR or a zero byte, as the scanner cuts the text, against the line
    // patterns on its own bytes; every read of the AVX2 build against the plain build's.
    {
        std::string strText(reinterpret_cast<const char*>(pData), nSize);
        strText.append(NUMBER_PADDING, '\0');
        const char* const pBegin = strText.data();
        const char* const pEnd = pBegin + nSize;
        if (ProcessorHasAvx2())
        {
            CLineScanner plain, avx2;
            plain.UseAvx2(false);
            avx2.UseAvx2(true);
            plain.Reset(pBegin, pEnd);
            avx2.Reset(pBegin, pEnd);
            CLineRecord plainBatch[7], avx2Batch[7];
            while (plain.Position() < pEnd)
            {
                const size_t n = plain.Scan(plainBatch, 7, pEnd);
                if (avx2.Scan(avx2Batch, 7, pEnd) != n || avx2.Position() != plain.Position())
                    std::abort();
                for (size_t i = 0; i < n; ++i)
                    if (!Same(plainBatch[i], avx2Batch[i]) ||
                        plainBatch[i].m_nEnd != avx2Batch[i].m_nEnd)
                        std::abort();
            }
        }
        CLineScanner scanner;
        scanner.Reset(pBegin, pEnd);
        CLineRecord batch[5];
        const char* pRead = pBegin;
        while (scanner.Position() < pEnd)
        {
            const size_t n = scanner.Scan(batch, 5, pEnd);
            for (size_t i = 0; i < n; ++i)
            {
                const char* const pReadEnd = pBegin + batch[i].m_nEnd;
                const std::string strPiece(pRead, pReadEnd);
                pRead = pReadEnd;
                if (strPiece.find_first_of(std::string("\r\0", 2)) != std::string::npos)
                    continue;
                std::string strLine = strPiece;
                strLine.append(NUMBER_PADDING, '\0');
                CLineRecord expected;
                ClassifyLine(strLine.data(), strPiece.size(), expected);
                if (!Same(batch[i], expected))
                    std::abort();
            }
        }
    }

    // Numbers: what ScanFloat takes, strtof takes whole and reads to the same float.
    std::string strText(reinterpret_cast<const char*>(pData), nSize);
    strText.append(NUMBER_PADDING, '9');
    const char* const pEnd = strText.data() + nSize;
    for (const char* p = strText.data(); p < pEnd; ++p)
    {
        float fOurs;
        const char* q = ScanFloat(p, pEnd, fOurs);
        if (q == p)
            continue;
        const std::string strNumber(p, q);
        char* pStop = nullptr;
        const float fTheirs = std::strtof(strNumber.c_str(), &pStop);
        if (pStop != strNumber.c_str() + strNumber.size() ||
            std::memcmp(&fOurs, &fTheirs, sizeof fOurs) != 0)
            std::abort();
        p = q - 1;
    }
    return 0;
}
