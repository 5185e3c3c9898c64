#include "runs/InputStream.h"

#include "IoHooks.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace
{
// The first read only needs the magic, and for a plain file what format detection looks at:
// a text export that goes on to the text reader costs this read and no more.
constexpr size_t FIRST_BLOCK_BYTES = size_t(8) << 10;
constexpr unsigned char GZIP_MAGIC[2] = {0x1F, 0x8B};
} // namespace

// Blocks inflated ahead: a few, so that memory stays small.
class CInputStream::CAhead
{
public:
    class CBlock
    {
    public:
        std::unique_ptr<char[]> m_pData{new char[AHEAD_BLOCK_BYTES]};
        size_t m_nBytes = 0, m_nTaken = 0;
        uint64_t m_nPosition = 0; // the file bytes read when it was made
        bool m_bLast = false;     // the content ends with it (or fails after it)
        bool m_bFailed = false;
        std::string m_strError;
    };
    static constexpr size_t AHEAD_BLOCK_BYTES = size_t(1) << 20;
    static constexpr size_t AHEAD_BLOCKS = 3;

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<CBlock>> m_full, m_empty; // under m_lock
    bool m_bStop = false;                                // under m_lock
    std::unique_ptr<CBlock> m_pCurrent;                  // the reading thread's
    std::thread m_thread;
};

CInputStream::CInputStream() = default;

CInputStream::~CInputStream()
{
    if (m_pAhead)
    {
        {
            std::lock_guard guard(m_pAhead->m_lock);
            m_pAhead->m_bStop = true;
        }
        m_pAhead->m_changed.notify_all();
        m_pAhead->m_thread.join();
    }
    if (m_bGzip)
        inflateEnd(m_pZlib.get());
    if (m_nFile >= 0)
        ::close(m_nFile);
}

EStreamOpen CInputStream::Open(const std::string& strPath)
{
    // Judged by its path first: merely opening a FIFO lets a writer that waits for a reader go
    // on, and its data would be lost when this look was over.
    struct stat status;
    if (::stat(strPath.c_str(), &status) != 0 || S_ISDIR(status.st_mode))
        return STREAM_OPEN_FAILED;
    if (!S_ISREG(status.st_mode))
        return STREAM_OPEN_NOT_REGULAR;
    // O_NONBLOCK in case the path has just become a FIFO: no wait for a writer.
    const int nFile = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (nFile < 0)
        return STREAM_OPEN_FAILED;
    m_nFile = nFile;
    if (::fstat(nFile, &status) != 0 || !S_ISREG(status.st_mode))
        return STREAM_OPEN_FAILED;
    ::fcntl(nFile, F_SETFL, ::fcntl(nFile, F_GETFL) & ~O_NONBLOCK);
    m_nSize = uint64_t(status.st_size);
    ::posix_fadvise(nFile, 0, 0, POSIX_FADV_SEQUENTIAL);

    m_pInput.reset(new (std::nothrow) unsigned char[INPUT_BLOCK_BYTES]);
    m_pZlib.reset(new (std::nothrow) z_stream_s{});
    if (!m_pInput || !m_pZlib)
        return STREAM_OPEN_FAILED;
    // The first block decides: gzip's magic, or the file's bytes as they are.
    FillInput(FIRST_BLOCK_BYTES);
    const z_stream_s& zlib = *m_pZlib;
    m_bGzip =
        zlib.avail_in >= 2 && zlib.next_in[0] == GZIP_MAGIC[0] && zlib.next_in[1] == GZIP_MAGIC[1];
    if (m_bGzip && inflateInit2(m_pZlib.get(), 16 + MAX_WBITS) != Z_OK)
    {
        m_bGzip = false;
        return STREAM_OPEN_FAILED;
    }
    Report();
    return STREAM_OPEN_OK;
}

uint64_t CInputStream::Position() const
{
    return m_nReportedPosition;
}

void CInputStream::Report()
{
    m_nReportedPosition = InflatedPosition();
    m_bReportedFailed = m_bFailed;
    m_strReportedError = m_strError;
}

uint64_t CInputStream::InflatedPosition() const
{
    return m_pZlib ? m_nFileRead - m_pZlib->avail_in : m_nFileRead;
}

void CInputStream::InflateAhead()
{
    if (!m_bGzip || m_pAhead || m_bFailed || m_bEnded)
        return;
    auto pAhead = std::make_unique<CAhead>();
    for (size_t i = 0; i < CAhead::AHEAD_BLOCKS; ++i)
        pAhead->m_empty.push_back(std::make_unique<CAhead::CBlock>());
    m_pAhead = std::move(pAhead);
    m_pAhead->m_thread = std::thread([this] { InflateBlocks(); });
}

// The inflating thread: fills empty blocks until the content ends, fails, or it is stopped.
void CInputStream::InflateBlocks()
{
    CAhead& ahead = *m_pAhead;
    for (bool bLast = false; !bLast;)
    {
        std::unique_ptr<CAhead::CBlock> pBlock;
        {
            std::unique_lock lock(ahead.m_lock);
            ahead.m_changed.wait(lock, [&] { return ahead.m_bStop || !ahead.m_empty.empty(); });
            if (ahead.m_bStop)
                return;
            pBlock = std::move(ahead.m_empty.front());
            ahead.m_empty.pop_front();
        }
        pBlock->m_nBytes = Inflate(pBlock->m_pData.get(), CAhead::AHEAD_BLOCK_BYTES);
        pBlock->m_nTaken = 0;
        pBlock->m_nPosition = InflatedPosition();
        bLast = pBlock->m_bLast = m_bEnded || m_bFailed;
        pBlock->m_bFailed = m_bFailed;
        pBlock->m_strError = m_strError;
        {
            std::lock_guard guard(ahead.m_lock);
            ahead.m_full.push_back(std::move(pBlock));
        }
        ahead.m_changed.notify_all();
    }
}

// Appends what the file gives to the input block, which must be empty. False at the end of
// the file or on a read error.
bool CInputStream::FillInput(size_t nMax)
{
    z_stream_s& zlib = *m_pZlib;
    zlib.next_in = m_pInput.get();
    zlib.avail_in = 0;
    if (m_bEof)
        return false;
    const size_t nRead = ReadFile(reinterpret_cast<char*>(m_pInput.get()), nMax);
    zlib.avail_in = unsigned(nRead);
    return nRead > 0;
}

size_t CInputStream::ReadFile(char* pData, size_t nMax)
{
    size_t nDone = 0;
    while (nDone < nMax && !m_bEof)
    {
        const ssize_t nRead = g_pfnReadInput(m_nFile, pData + nDone, nMax - nDone);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
        {
            m_bEof = true;
            if (nRead < 0)
                Fail({});
            break;
        }
        nDone += size_t(nRead);
        m_nFileRead += uint64_t(nRead);
    }
    return nDone;
}

size_t CInputStream::Read(char* pData, size_t nMax)
{
    if (m_pAhead)
    {
        // Blocks as the inflating thread made them, in order; each brings its position and,
        // the last one, how the content ended.
        CAhead& ahead = *m_pAhead;
        size_t nDone = 0;
        while (nDone < nMax && !m_bReportedFailed)
        {
            std::unique_ptr<CAhead::CBlock>& pCurrent = ahead.m_pCurrent;
            if (pCurrent && pCurrent->m_nTaken < pCurrent->m_nBytes)
            {
                const size_t nTake =
                    std::min(nMax - nDone, pCurrent->m_nBytes - pCurrent->m_nTaken);
                std::memcpy(pData + nDone, pCurrent->m_pData.get() + pCurrent->m_nTaken, nTake);
                pCurrent->m_nTaken += nTake;
                nDone += nTake;
                continue;
            }
            if (pCurrent && pCurrent->m_bLast)
            {
                m_bReportedFailed = pCurrent->m_bFailed;
                m_strReportedError = pCurrent->m_strError;
                break;
            }
            {
                std::unique_lock lock(ahead.m_lock);
                if (pCurrent)
                    ahead.m_empty.push_back(std::move(pCurrent));
                ahead.m_changed.notify_all();
                ahead.m_changed.wait(lock, [&] { return !ahead.m_full.empty(); });
                pCurrent = std::move(ahead.m_full.front());
                ahead.m_full.pop_front();
            }
            m_nReportedPosition = pCurrent->m_nPosition;
        }
        return nDone;
    }
    const size_t nRead = ReadNow(pData, nMax);
    Report();
    return nRead;
}

size_t CInputStream::ReadNow(char* pData, size_t nMax)
{
    if (m_bFailed || m_bEnded || nMax == 0)
        return 0;
    if (m_bGzip)
        return Inflate(pData, nMax);
    // What the first block took from the file comes first.
    z_stream_s& zlib = *m_pZlib;
    size_t nDone = std::min<size_t>(nMax, zlib.avail_in);
    std::memcpy(pData, zlib.next_in, nDone);
    zlib.next_in += nDone;
    zlib.avail_in -= unsigned(nDone);
    nDone += ReadFile(pData + nDone, nMax - nDone);
    if (nDone < nMax)
        m_bEnded = true;
    return nDone;
}

size_t CInputStream::Inflate(char* pData, size_t nMax)
{
    z_stream_s& zlib = *m_pZlib;
    zlib.next_out = reinterpret_cast<unsigned char*>(pData);
    zlib.avail_out = unsigned(std::min<size_t>(nMax, INPUT_BLOCK_BYTES * 16));
    const unsigned nWanted = zlib.avail_out;
    while (zlib.avail_out > 0)
    {
        if (zlib.avail_in == 0 && !FillInput())
        {
            if (!m_bFailed)
                Fail("the gzip data ends early at byte " + std::to_string(InflatedPosition()) +
                     ": the file is truncated");
            break;
        }
        const int nResult = inflate(&zlib, Z_NO_FLUSH);
        if (nResult == Z_STREAM_END)
        {
            // Another member may follow, as concatenated gzip files hold; anything else
            // after a complete member is ignored, as gzip itself does.
            if (zlib.avail_in == 0)
                FillInput();
            if (zlib.avail_in >= 2 && zlib.next_in[0] == GZIP_MAGIC[0] &&
                zlib.next_in[1] == GZIP_MAGIC[1] && inflateReset(&zlib) == Z_OK)
                continue;
            m_bEnded = true;
            zlib.avail_in = 0;
            m_nFileRead = std::max(m_nFileRead, m_nSize);
            break;
        }
        if (nResult == Z_MEM_ERROR)
        {
            Fail("no memory to inflate the gzip data");
            break;
        }
        if (nResult != Z_OK && nResult != Z_BUF_ERROR)
        {
            Fail(std::string("the gzip data is damaged (") + (zlib.msg ? zlib.msg : "inflate") +
                 ") near byte " + std::to_string(InflatedPosition()));
            break;
        }
    }
    return nWanted - zlib.avail_out;
}

void CInputStream::Fail(const std::string& strError)
{
    m_bFailed = true;
    m_strError = strError;
}
