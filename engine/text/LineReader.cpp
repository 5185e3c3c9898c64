#include "text/LineReader.h"

#include "IoHooks.h"
#include "UsableCores.h"
#include "runs/InputStream.h"
#include "text/ChunkPipeline.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr size_t MAX_BUFFER_SIZE = size_t(1) << 20;
constexpr size_t MIN_BUFFER_SIZE = size_t(16) << 10;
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

bool CLineReader::Open(const std::string& strPath, const CSourceOptions& options,
                       size_t nChunkBytes)
{
    Close();
    // Without O_NONBLOCK, opening a FIFO would wait for a writer, beyond any stop request.
    const int nFile = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (nFile < 0)
        return false;
    struct stat status;
    if (::fstat(nFile, &status) != 0 || S_ISDIR(status.st_mode))
    {
        const int nError = S_ISDIR(status.st_mode) ? EISDIR : errno;
        ::close(nFile);
        errno = nError;
        return false;
    }
    ::fcntl(nFile, F_SETFL, ::fcntl(nFile, F_GETFL) & ~O_NONBLOCK);
    m_bRegular = S_ISREG(status.st_mode);
    m_fnStopRequested = options.m_fnStopRequested;
    m_bInterrupted = false;
    unsigned nWorkers = options.m_nWorkers;
    // The size is where the end of the file is; a stream without one (a pipe) has none.
    const off_t nEnd = ::lseek(nFile, 0, SEEK_END);
    m_nSize = nEnd > 0 && ::lseek(nFile, 0, SEEK_SET) == 0 ? uint64_t(nEnd) : 0;
    ::posix_fadvise(nFile, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_nFile = nFile;

    if (nWorkers == 0)
        nWorkers = m_nSize >= PARALLEL_MIN_BYTES ? UsableCores() : 1;
    if (nWorkers >= 2 && m_bRegular)
    {
        try
        {
            // No chunk larger than the workers' share of the file.
            const uint64_t nShare = m_nSize / (2 * nWorkers) + 1;
            m_pPipeline = std::make_unique<CChunkPipeline>(
                m_nFile, nWorkers, size_t(std::min<uint64_t>(nChunkBytes, nShare)));
            return true;
        }
        catch (...) // no threads or no memory for them: read on this thread instead
        {
        }
    }

    // A small file needs no large buffer.
    return StartReading(
        m_bRegular ? size_t(std::clamp<uint64_t>(m_nSize + 1, MIN_BUFFER_SIZE, MAX_BUFFER_SIZE))
                   : MAX_BUFFER_SIZE);
}

// Reading on the caller's thread, through a buffer of nBufferSize bytes. The padding lets the
// number reader look past the end; Refill clears it.
bool CLineReader::StartReading(size_t nBufferSize)
{
    m_nBufferSize = nBufferSize;
    m_pBuffer.reset(new (std::nothrow) char[m_nBufferSize + NUMBER_PADDING]);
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

bool CLineReader::OpenStream(std::unique_ptr<CInputStream> pStream, std::string strHead)
{
    Close();
    m_pStream = std::move(pStream);
    // A second core inflates while this one scans the lines.
    if (UsableCores() > 1)
        m_pStream->InflateAhead();
    m_strHead = std::move(strHead);
    m_nHeadUsed = 0;
    m_bRegular = true; // never keeps the reader waiting
    return StartReading(MAX_BUFFER_SIZE);
}

uint64_t CLineReader::Size() const
{
    return m_pStream ? m_pStream->Size() : m_nSize;
}

std::string CLineReader::FailureText() const
{
    const std::string strWhat = m_pStream ? m_pStream->FailureText() : std::string();
    return strWhat.empty() ? strWhat : "Couldn't read input file - " + strWhat + " - aborted!";
}

void CLineReader::Close()
{
    m_pPipeline.reset();
    m_pStream.reset();
    if (m_nFile >= 0)
        ::close(m_nFile);
    m_nFile = -1;
}

uint64_t CLineReader::Position() const
{
    if (m_pStream)
        return m_pStream->Position();
    if (m_pPipeline)
        return m_pPipeline->Position();
    return m_nBufferOffset + uint64_t(m_scanner.Position() - m_pBuffer.get());
}

bool CLineReader::Failed() const
{
    return m_pPipeline ? m_pPipeline->Failed() : m_bFailed;
}

int CLineReader::ErrorNumber() const
{
    return m_pPipeline ? m_pPipeline->ErrorNumber() : m_nError;
}

void CLineReader::Refill()
{
    char* const pBuffer = m_pBuffer.get();
    const char* const pPos = m_scanner.Position();
    const size_t nKeep = size_t(m_pEnd - pPos);
    m_nBufferOffset += uint64_t(pPos - pBuffer);
    std::memmove(pBuffer, pPos, nKeep);
    char* const pFresh = pBuffer + nKeep;
    if (!WaitForInput())
    {
        m_bEof = m_bInterrupted = true;
        m_pEnd = pFresh;
        m_scanner.Reset(pBuffer, m_pEnd);
        return;
    }
    ssize_t nRead;
    if (m_pStream)
    {
        nRead = ssize_t(ReadMore(pFresh, m_nBufferSize - nKeep));
        if (nRead == 0)
        {
            m_bEof = true;
            m_bFailed = m_pStream->Failed();
        }
    }
    else
    {
        do
            nRead = g_pfnReadInput(m_nFile, pFresh, m_nBufferSize - nKeep);
        while (nRead < 0 && errno == EINTR);
        if (nRead <= 0)
        {
            m_bEof = true;
            m_bFailed = nRead < 0;
            m_nError = nRead < 0 ? errno : 0;
            nRead = 0;
        }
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

// The bytes taken from the stream to recognise it first, then the rest of its content.
size_t CLineReader::ReadMore(char* pData, size_t nMax)
{
    if (m_nHeadUsed < m_strHead.size())
    {
        const size_t n = std::min(nMax, m_strHead.size() - m_nHeadUsed);
        std::memcpy(pData, m_strHead.data() + m_nHeadUsed, n);
        m_nHeadUsed += n;
        return n;
    }
    return m_pStream->Read(pData, nMax);
}

// A regular file never keeps a reader waiting; a pipe or a device may, for ever. Wait for
// it in steps, asking between them whether the pass is to stop. False: stop.
bool CLineReader::WaitForInput()
{
    if (m_bRegular || !m_fnStopRequested)
        return true;
    constexpr int STEP_MS = 100;
    pollfd input{m_nFile, POLLIN, 0};
    for (;;)
    {
        const int nReady = ::poll(&input, 1, STEP_MS);
        if (nReady > 0 || (nReady < 0 && errno != EINTR))
            return true; // data, the writer's end, or an error that the read will report
        if (m_fnStopRequested())
            return false;
    }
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
