#pragma once
// Reads an input file the way a text-mode stream with a 1024-byte line buffer reads it, and
// classifies each read (LinePatterns.h):
// - a read takes one line, up to and including its line feed, or 1023 characters of a
//   longer line (each piece then counts as a line of its own);
// - CR LF reads as LF; a lone CR is an ordinary character;
// - a 0x1A byte (Ctrl-Z) ends the file;
// - a zero byte ends the line's text (the rest of the read is ignored).
// The file is read in large blocks and lines are found with memchr; a line costs no
// allocation and no copy unless it holds a zero byte, a lone CR or is too long.

#include "LinePatterns.h"

#include <cstdint>
#include <memory>
#include <string>

class CLineReader
{
public:
    CLineReader();
    ~CLineReader();
    CLineReader(const CLineReader&) = delete;
    CLineReader& operator=(const CLineReader&) = delete;

    // False when the file cannot be opened for reading (missing, no permission, a folder).
    bool Open(const std::string& strPath);
    void Close();

    // The file's size in bytes when it was opened (0 when it has none, such as a pipe).
    uint64_t Size() const { return m_nSize; }
    // The offset of the next byte to be read.
    uint64_t Position() const { return m_nBufferOffset + uint64_t(m_pPos - m_pBuffer.get()); }

    // Reads up to nMax lines into pRecords and returns how many it read: fewer than nMax
    // only at the end of the input.
    size_t Read(CLineRecord* pRecords, size_t nMax);

    // True when a read error, not the end of the file, ended the input.
    bool Failed() const { return m_bFailed; }

private:
    void Refill();
    void FindSpecials();
    void ReadOddPiece(CLineRecord& record);

    int m_nFile = -1;
    uint64_t m_nSize = 0;
    std::unique_ptr<char[]> m_pBuffer;
    uint64_t m_nBufferOffset = 0; // file offset of m_pBuffer[0]
    const char* m_pPos = nullptr; // next byte to be read
    const char* m_pEnd = nullptr; // end of the bytes read so far
    // The next CR and the next zero byte at or after m_pPos, or m_pEnd when there is none:
    // lines before them take the fast path.
    const char* m_pNextCr = nullptr;
    const char* m_pNextNul = nullptr;
    bool m_bEof = false;
    bool m_bFailed = false;
};
