#pragma once
// Reads an input file the way a text-mode stream with a 1024-byte line buffer reads it, and
// classifies each read (LinePatterns.h):
// - a read takes one line, up to and including its line feed, or 1023 characters of a
//   longer line (each piece then counts as a line of its own);
// - CR LF reads as LF; a lone CR is an ordinary character;
// - a 0x1A byte (Ctrl-Z) ends the file;
// - a zero byte ends the line's text (the rest of the read is ignored).
// The file is read in large blocks and lines are found with memchr; a line costs no
// allocation and no copy unless it holds a zero byte, a lone CR or is too long. A large
// regular file is parsed ahead on worker threads (ChunkPipeline.h), with the same reads.

#include "RecordSource.h"
#include "text/LineScanner.h"

#include <cstdint>
#include <memory>
#include <string>

class CChunkPipeline;
class CInputStream;

class CLineReader : public CRecordSource
{
public:
    CLineReader();
    ~CLineReader() override;
    CLineReader(const CLineReader&) = delete;
    CLineReader& operator=(const CLineReader&) = delete;

    // False when the file cannot be opened for reading (missing, no permission, a folder,
    // no memory). nChunkBytes: the workers' share of work at a time.
    bool Open(const std::string& strPath, const CSourceOptions& options = {},
              size_t nChunkBytes = DEFAULT_CHUNK_BYTES);
    // Reads the content of a stream that has been read up to strHead (a gzip-compressed text
    // export): inflated ahead on a thread of its own, scanned on the caller's. False without
    // memory for the buffer.
    bool OpenStream(std::unique_ptr<CInputStream> pStream, std::string strHead);
    void Close();

    uint64_t Size() const override;
    uint64_t Position() const override;
    size_t Read(CLineRecord* pRecords, size_t nMax) override;
    bool Failed() const override;
    int ErrorNumber() const override;
    const char* Kind() const override { return "text"; }
    bool Compressed() const override { return m_pStream != nullptr; }
    std::string FailureText() const override;
    bool Interrupted() const override { return m_bInterrupted; }

    static constexpr size_t DEFAULT_CHUNK_BYTES = size_t(256) << 10;

private:
    bool StartReading(size_t nBufferSize);
    void Refill();
    size_t ReadMore(char* pData, size_t nMax);
    bool WaitForInput();

    int m_nFile = -1;
    bool m_bRegular = false;
    uint64_t m_nSize = 0;
    std::function<bool()> m_fnStopRequested;
    bool m_bInterrupted = false;
    std::unique_ptr<CChunkPipeline> m_pPipeline;
    // A compressed export: its content, after the bytes already taken from it.
    std::unique_ptr<CInputStream> m_pStream;
    std::string m_strHead;
    size_t m_nHeadUsed = 0;

    // Reading on the caller's thread.
    std::unique_ptr<char[]> m_pBuffer;
    size_t m_nBufferSize = 0;
    uint64_t m_nBufferOffset = 0; // file offset of m_pBuffer[0]
    const char* m_pEnd = nullptr; // end of the bytes read so far
    CLineScanner m_scanner;
    bool m_bEof = false;
    bool m_bFailed = false;
    int m_nError = 0;
};
