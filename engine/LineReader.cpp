#include "LineReader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr size_t BUFFER_SIZE = size_t(1) << 20;
// Bytes that must be in the buffer before a read, unless the file ends first: the longest
// piece (1023 characters, one of them an LF that was CR LF) plus one byte to see whether a
// CR is followed by an LF.
constexpr size_t LOOKAHEAD = MAX_LINE_PIECE + 2;
constexpr char CTRL_Z = 0x1A; // a text-mode stream's end of file

const char* FindOr(const char* p, const char* pEnd, char c)
{
    const void* pFound = std::memchr(p, c, size_t(pEnd - p));
    return pFound ? static_cast<const char*>(pFound) : pEnd;
}
} // namespace

CLineReader::CLineReader() = default;

CLineReader::~CLineReader()
{
    Close();
}

bool CLineReader::Open(const std::string& strPath)
{
    Close();
    if (!m_pBuffer)
        m_pBuffer.reset(new (std::nothrow) char[BUFFER_SIZE]);
    if (!m_pBuffer)
        return false;
    const int nFile = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (nFile < 0)
        return false;
    struct stat status;
    if (::fstat(nFile, &status) != 0 || S_ISDIR(status.st_mode))
    {
        ::close(nFile);
        return false;
    }
    // The size is where the end of the file is; a stream without one (a pipe) has none.
    const off_t nEnd = ::lseek(nFile, 0, SEEK_END);
    m_nSize = nEnd > 0 && ::lseek(nFile, 0, SEEK_SET) == 0 ? uint64_t(nEnd) : 0;
    ::posix_fadvise(nFile, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_nFile = nFile;
    m_nBufferOffset = 0;
    m_pPos = m_pEnd = m_pNextCr = m_pNextNul = m_pBuffer.get();
    m_bEof = m_bFailed = false;
    return true;
}

void CLineReader::Close()
{
    if (m_nFile >= 0)
        ::close(m_nFile);
    m_nFile = -1;
}

void CLineReader::Refill()
{
    char* pBuffer = m_pBuffer.get();
    const size_t nKeep = size_t(m_pEnd - m_pPos);
    m_nBufferOffset += uint64_t(m_pPos - pBuffer);
    std::memmove(pBuffer, m_pPos, nKeep);
    char* pFresh = pBuffer + nKeep;
    ssize_t nRead;
    do
        nRead = ::read(m_nFile, pFresh, BUFFER_SIZE - nKeep);
    while (nRead < 0 && errno == EINTR);
    if (nRead <= 0)
    {
        m_bEof = true;
        m_bFailed = nRead < 0;
        nRead = 0;
    }
    const char* pEnd = pFresh + nRead;
    const char* pCtrlZ = FindOr(pFresh, pEnd, CTRL_Z);
    if (pCtrlZ != pEnd)
    {
        pEnd = pCtrlZ;
        m_bEof = true;
    }
    m_pPos = pBuffer;
    m_pEnd = pEnd;
    m_pNextCr = FindOr(m_pPos, m_pEnd, '\r');
    m_pNextNul = FindOr(m_pPos, m_pEnd, '\0');
}

size_t CLineReader::Read(CLineRecord* pRecords, size_t nMax)
{
    size_t n = 0;
    while (n < nMax)
    {
        while (size_t(m_pEnd - m_pPos) < LOOKAHEAD && !m_bEof)
            Refill();
        if (m_pPos == m_pEnd)
            break;
        CLineRecord& record = pRecords[n++];
        const size_t nSearch = std::min(size_t(m_pEnd - m_pPos), MAX_LINE_PIECE);
        const char* pLf = static_cast<const char*>(std::memchr(m_pPos, '\n', nSearch));
        const char* pPieceEnd = pLf ? pLf + 1 : m_pPos + nSearch;
        if (pPieceEnd <= m_pNextNul)
        {
            if (pPieceEnd <= m_pNextCr) // the common case: the bytes are the line
            {
                ClassifyLine(m_pPos, size_t(pPieceEnd - m_pPos), record);
                m_pPos = pPieceEnd;
                continue;
            }
            if (pLf && m_pNextCr == pLf - 1) // CR LF: the CR stands in for the line feed
            {
                ClassifyLine(m_pPos, size_t(pLf - m_pPos), record);
                m_pPos = pPieceEnd;
                m_pNextCr = FindOr(m_pPos, m_pEnd, '\r');
                continue;
            }
        }
        ReadOddPiece(record);
    }
    return n;
}

// A piece that holds a zero byte or a CR that is not part of its CR LF ending, or a CR LF
// piece of exactly 1023 characters: translate it into a line buffer as the stream would.
void CLineReader::ReadOddPiece(CLineRecord& record)
{
    char szPiece[MAX_LINE_PIECE];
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
    m_pPos = p;
    ClassifyLine(szPiece, strnlen(szPiece, nLength), record);
    if (m_pNextCr < m_pPos)
        m_pNextCr = FindOr(m_pPos, m_pEnd, '\r');
    if (m_pNextNul < m_pPos)
        m_pNextNul = FindOr(m_pPos, m_pEnd, '\0');
}
