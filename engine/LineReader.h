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

#include "LineScanner.h"

#include <cstdint>
#include <memory>
#include <string>

class CChunkPipeline;

class CLineReader
{
public:
    CLineReader();
    ~CLineReader();
    CLineReader(const CLineReader&) = delete;
    CLineReader& operator=(const CLineReader&) = delete;

    // False when the file cannot be opened for reading (missing, no permission, a folder).
    // nWorkers: threads that parse ahead; 0 chooses by the machine and the file's size,
    // 1 reads everything on the caller's thread. nChunkBytes: their share of work.
    bool Open(const std::string& strPath, unsigned nWorkers = 0,
              size_t nChunkBytes = DEFAULT_CHUNK_BYTES);
    void Close();

    // The file's size in bytes when it was opened (0 when it has none, such as a pipe).
    uint64_t Size() const { return m_nSize; }
    // The offset of the next byte to be read.
    uint64_t Position() const;

    // Reads up to nMax lines into pRecords and returns how many it read: fewer than nMax
    // only at the end of the input.
    size_t Read(CLineRecord* pRecords, size_t nMax);

    // True when a read error, not the end of the file, ended the input.
    bool Failed() const;

    static constexpr size_t DEFAULT_CHUNK_BYTES = size_t(256) << 10;

private:
    void Refill();

    int m_nFile = -1;
    uint64_t m_nSize = 0;
    std::unique_ptr<CChunkPipeline> m_pPipeline;

    // Reading on the caller's thread.
    std::unique_ptr<char[]> m_pBuffer;
    uint64_t m_nBufferOffset = 0; // file offset of m_pBuffer[0]
    const char* m_pEnd = nullptr; // end of the bytes read so far
    CLineScanner m_scanner;
    bool m_bEof = false;
    bool m_bFailed = false;
};
