#include "LineReader.h"

#include "ChunkPipeline.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr size_t BUFFER_SIZE = size_t(1) << 20;
// Bytes that must be in the buffer before a read starts, unless the file ends first: the
// longest piece (1023 characters, one of them an LF that was CR LF) plus one byte to see
// whether a CR is followed by an LF.
constexpr size_t LOOKAHEAD = MAX_LINE_PIECE + 2;
constexpr char CTRL_Z = 0x1A; // a text-mode stream's end of file
// Below this, worker threads are not worth starting.
constexpr uint64_t PARALLEL_MIN_BYTES = uint64_t(4) << 20;
} // namespace

CLineReader::CLineReader() = default;

CLineReader::~CLineReader()
{
    Close();
}

bool CLineReader::Open(const std::string& strPath, unsigned nWorkers, size_t nChunkBytes)
{
    Close();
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

    if (nWorkers == 0)
        nWorkers = m_nSize >= PARALLEL_MIN_BYTES ? std::thread::hardware_concurrency() : 1;
    if (nWorkers >= 2 && S_ISREG(status.st_mode))
    {
        try
        {
            m_pPipeline = std::make_unique<CChunkPipeline>(m_nFile, nWorkers, nChunkBytes);
            return true;
        }
        catch (...) // no threads or no memory for them: read on this thread instead
        {
        }
    }

    if (!m_pBuffer) // the padding lets the number reader look past the end
        m_pBuffer.reset(new (std::nothrow) char[BUFFER_SIZE + NUMBER_PADDING]());
    if (!m_pBuffer)
    {
        Close();
        return false;
    }
    m_nBufferOffset = 0;
    m_pEnd = m_pBuffer.get();
    m_scanner.Reset(m_pEnd, m_pEnd);
    m_bEof = m_bFailed = false;
    return true;
}

void CLineReader::Close()
{
    m_pPipeline.reset();
    if (m_nFile >= 0)
        ::close(m_nFile);
    m_nFile = -1;
}

uint64_t CLineReader::Position() const
{
    if (m_pPipeline)
        return m_pPipeline->Position();
    return m_nBufferOffset + uint64_t(m_scanner.Position() - m_pBuffer.get());
}

bool CLineReader::Failed() const
{
    return m_pPipeline ? m_pPipeline->Failed() : m_bFailed;
}

void CLineReader::Refill()
{
    char* const pBuffer = m_pBuffer.get();
    const char* const pPos = m_scanner.Position();
    const size_t nKeep = size_t(m_pEnd - pPos);
    m_nBufferOffset += uint64_t(pPos - pBuffer);
    std::memmove(pBuffer, pPos, nKeep);
    char* const pFresh = pBuffer + nKeep;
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
    if (const void* pCtrlZ = std::memchr(pFresh, CTRL_Z, size_t(nRead)))
    {
        nRead = static_cast<const char*>(pCtrlZ) - pFresh;
        m_bEof = true;
    }
    m_pEnd = pFresh + nRead;
    std::memset(pFresh + nRead, 0, NUMBER_PADDING);
    m_scanner.Reset(pBuffer, m_pEnd);
}

size_t CLineReader::Read(CLineRecord* pRecords, size_t nMax)
{
    if (m_pPipeline)
        return m_pPipeline->Read(pRecords, nMax);
    size_t n = 0;
    while (n < nMax)
    {
        const char* const pPos = m_scanner.Position();
        if (!m_bEof && size_t(m_pEnd - pPos) < LOOKAHEAD)
        {
            Refill();
            continue;
        }
        if (pPos == m_pEnd)
            break; // the end of the input
        n += m_scanner.Scan(pRecords + n, nMax - n, m_bEof ? m_pEnd : m_pEnd - (LOOKAHEAD - 1));
    }
    return n;
}
