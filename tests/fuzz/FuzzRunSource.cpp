// The mzML and mzXML readers on any bytes (inflated first when they start like gzip): no
// crash, no access outside memory, and records that a text export could give: a scan record,
// at most one retention-time record, then peaks, each with at most its count of numbers (NaN
// values give fewer). A failure
// always has a message (a file in memory cannot fail to read); reads that end without one
// have reached the end of the file.

#include "FuzzSupport.h"
#include "runs/MzmlSource.h"
#include "runs/MzxmlSource.h"

#include <cstdlib>

namespace
{
void Check(CXmlRunSource& source, const std::string& strPath)
{
    auto pStream = std::make_unique<CInputStream>();
    if (pStream->Open(strPath) != STREAM_OPEN_OK || !source.Start(std::move(pStream), {}, 0))
        std::abort();
    CLineRecord records[13];
    uint8_t nLast = LINE_SHORT;
    uint64_t nPosition = 0;
    size_t nRead;
    do
    {
        nRead = source.Read(records, 13);
        for (size_t i = 0; i < nRead; ++i)
        {
            const CLineRecord& r = records[i];
            const bool bInOrder = r.m_nKind == LINE_SCAN ||
                                  (r.m_nKind == LINE_RETENTION && nLast == LINE_SCAN) ||
                                  (r.m_nKind == LINE_PEAK && nLast != LINE_SHORT);
            if (!bInOrder || r.m_nNumbers > (r.m_nKind == LINE_PEAK ? 2 : 1) || r.m_nEnd != 0)
                std::abort();
            nLast = r.m_nKind;
        }
        if (source.Position() < nPosition || source.Position() > source.Size())
            std::abort();
        nPosition = source.Position();
    } while (nRead == 13);
    if (source.Failed() ? source.FailureText().rfind("Couldn't read input file - ", 0) != 0
                        : source.Position() != source.Size())
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* pData, size_t nSize)
{
    const CMemoryFile file(pData, nSize);
    CMzmlSource mzml;
    Check(mzml, file.Path());
    CMzxmlSource mzxml;
    Check(mzxml, file.Path());
    return 0;
}
