/*
 * Opens the input as a stream, reads its head and lets the detected format choose the reader.
 * Plain text is reopened by path; compressed text and XML runs keep the stream and take the head
 * along, since those bytes are already consumed. A failed open or start gives null.
 */
#include "OpenRecordSource.h"

#include "runs/InputFormat.h"
#include "runs/MzmlSource.h"
#include "runs/MzxmlSource.h"
#include "text/LineReader.h"

namespace
{
std::unique_ptr<CRecordSource> OpenTextExport(const std::string& strPath,
                                              const CSourceOptions& options)
{
    auto pReader = std::make_unique<CLineReader>();
    if (!pReader->Open(strPath, options))
        return nullptr;
    return pReader;
}
} // namespace

std::unique_ptr<CRecordSource> OpenRecordSource(const std::string& strPath,
                                                const CSourceOptions& options)
{
    auto pStream = std::make_unique<CInputStream>();
    switch (pStream->Open(strPath))
    {
        case STREAM_OPEN_FAILED:
            return nullptr;
        case STREAM_OPEN_NOT_REGULAR:
            // A pipe cannot be read twice, and looking into one could wait for ever: pipes
            // carry text exports only.
            pStream.reset();
            return OpenTextExport(strPath, options);
        case STREAM_OPEN_OK:
            break;
    }

    std::string strHead(INPUT_HEAD_BYTES, '\0');
    // Cut to the bytes read, so a 10-byte input is judged on 10 bytes without zero padding.
    strHead.resize(pStream->Read(strHead.data(), strHead.size()));
    const CInputFormat format = DetectInputFormat(strHead.data(), strHead.size());
    if (format.m_nFormat == INPUT_TEXT && !pStream->Compressed())
    {
        // The text reader opens it afresh, to read it in parallel.
        pStream.reset();
        return OpenTextExport(strPath, options);
    }
    // Only compressed text gets here, so it must come through the stream already open.
    if (format.m_nFormat == INPUT_TEXT)
    {
        auto pReader = std::make_unique<CLineReader>();
        if (!pReader->OpenStream(std::move(pStream), std::move(strHead)))
            return nullptr;
        return pReader;
    }

    std::unique_ptr<CXmlRunSource> pSource;
    if (format.m_nFormat == INPUT_MZML)
        pSource = std::make_unique<CMzmlSource>();
    else
        pSource = std::make_unique<CMzxmlSource>();
    // With m_nXmlStart 3, the head loses bytes 0 to 2 and Start gets 3 as the offset of the rest.
    strHead.erase(0, format.m_nXmlStart);
    if (!pSource->Start(std::move(pStream), std::move(strHead), format.m_nXmlStart, options))
        return nullptr;
    return pSource;
}
