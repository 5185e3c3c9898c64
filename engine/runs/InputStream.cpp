#include "runs/InputStream.h"

#include "IoHooks.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <isa-l/igzip_lib.h>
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
// Room after the input block for what ISA-L gives back at a member's end.
constexpr size_t INPUT_SLACK_BYTES = 8;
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

CInputStream::CInputStream(EGzipInflater eInflater) : m_eInflater(eInflater) {}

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
    if (m_bGzip && !m_pIsal)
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

    m_pInput.reset(new (std::nothrow) unsigned char[INPUT_BLOCK_BYTES + INPUT_SLACK_BYTES]);
    m_pZlib.reset(new (std::nothrow) z_stream_s{});
    if (!m_pInput || !m_pZlib)
        return STREAM_OPEN_FAILED;
    // The first block decides: gzip's magic, or the file's bytes as they are.
    FillInput(FIRST_BLOCK_BYTES);
    const z_stream_s& zlib = *m_pZlib;
    m_bGzip =
        zlib.avail_in >= 2 && zlib.next_in[0] == GZIP_MAGIC[0] && zlib.next_in[1] == GZIP_MAGIC[1];
    if (m_bGzip && m_eInflater == EGzipInflater::Isal)
    {
        m_pIsal.reset(new (std::nothrow) inflate_state);
        if (!m_pIsal)
            return STREAM_OPEN_FAILED;
        isal_inflate_init(m_pIsal.get());
        m_pIsal->crc_flag = ISAL_GZIP;
    }
    else if (m_bGzip && inflateInit2(m_pZlib.get(), 16 + MAX_WBITS) != Z_OK)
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
    if (!m_pZlib)
        return m_nFileRead;
    // ISA-L holds a few bytes it has taken but not yet decoded.
    const uint64_t nHeld = m_pIsal ? uint64_t(std::max(m_pIsal->read_in_length, 0) / 8) +
                                         uint64_t(std::max<int>(m_pIsal->tmp_in_size, 0))
                                   : 0;
    return m_nFileRead - std::min(m_nFileRead, m_pZlib->avail_in + nHeld);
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

// At least nBytes of input ahead, when the file holds them: the few left in the block move to
// its start and the file's next bytes follow them.
void CInputStream::TopUpInput(size_t nBytes)
{
    z_stream_s& input = *m_pZlib;
    if (input.avail_in >= nBytes || m_bEof)
        return;
    std::memmove(m_pInput.get(), input.next_in, input.avail_in);
    input.next_in = m_pInput.get();
    input.avail_in += unsigned(ReadFile(reinterpret_cast<char*>(m_pInput.get()) + input.avail_in,
                                        INPUT_BLOCK_BYTES - input.avail_in));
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
    return m_pIsal ? InflateIsal(pData, nMax) : InflateZlib(pData, nMax);
}

// Another member may follow a member's end, as concatenated gzip files hold; anything else
// after a complete member is ignored, as gzip itself does: the content ends.
bool CInputStream::NextMember()
{
    z_stream_s& input = *m_pZlib;
    TopUpInput(2); // the magic may begin at the block's last byte
    if (input.avail_in >= 2 && input.next_in[0] == GZIP_MAGIC[0] &&
        input.next_in[1] == GZIP_MAGIC[1])
        return true;
    m_bEnded = true;
    input.avail_in = 0;
    m_nFileRead = std::max(m_nFileRead, m_nSize);
    return false;
}

size_t CInputStream::InflateZlib(char* pData, size_t nMax)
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
            if (NextMember() && inflateReset(&zlib) == Z_OK)
                continue;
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

namespace
{
// ISA-L's errors in zlib's words, so that a damaged file is named as before.
const char* IsalErrorText(int nResult)
{
    switch (nResult)
    {
        case ISAL_INVALID_BLOCK:
            return "invalid block";
        case ISAL_INVALID_SYMBOL:
            return "invalid code";
        case ISAL_INVALID_LOOKBACK:
            return "invalid distance too far back";
        case ISAL_INVALID_WRAPPER:
            return "incorrect header check";
        case ISAL_UNSUPPORTED_METHOD:
            return "unknown compression method";
        case ISAL_INCORRECT_CHECKSUM:
            return "incorrect data check";
        default:
            return "inflate";
    }
}
} // namespace

// The input block's place is kept in m_pZlib's next_in and avail_in for both inflaters.
size_t CInputStream::InflateIsal(char* pData, size_t nMax)
{
    z_stream_s& input = *m_pZlib;
    inflate_state& isal = *m_pIsal;
    if (!m_bIsalStarted)
    {
        m_bIsalStarted = true;
        if (!IsalMemberStarts())
            return 0;
    }
    isal.next_out = reinterpret_cast<uint8_t*>(pData);
    isal.avail_out = uint32_t(std::min<size_t>(nMax, INPUT_BLOCK_BYTES * 16));
    const uint32_t nWanted = isal.avail_out;
    while (isal.avail_out > 0)
    {
        if (input.avail_in == 0)
            FillInput(); // nothing at the file's end: ISA-L may still hold bytes to decode
        if (m_bFailed)
            break;
        isal.next_in = input.next_in;
        isal.avail_in = input.avail_in;
        const uint32_t nOutBefore = isal.avail_out, nInBefore = isal.avail_in;
        const int nResult = isal_inflate(&isal);
        input.next_in = isal.next_in;
        input.avail_in = isal.avail_in;
        if (nResult < 0)
        {
            // ISA-L checks the trailer whole; zlib the CRC as soon as it is taken, then the
            // length, and names the two apart.
            uint64_t nPosition = InflatedPosition();
            std::string strWhat = IsalErrorText(nResult);
            if (nResult == ISAL_INCORRECT_CHECKSUM && nPosition >= 4)
            {
                uint32_t nStoredCrc = 0;
                if (isal.read_in_length == 0 && input.next_in - m_pInput.get() >= 8)
                    for (int i = 5; i <= 8; ++i) // the CRC, little-endian, before the length
                        nStoredCrc = nStoredCrc << 8 | input.next_in[-i];
                if (nStoredCrc == isal.crc)
                    strWhat = "incorrect length check";
                else
                    nPosition -= 4;
            }
            Fail("the gzip data is damaged (" + strWhat + ") near byte " +
                 std::to_string(nPosition));
            break;
        }
        if (isal.block_state == ISAL_BLOCK_FINISH)
        {
            ReturnIsalBits();
            if (!NextMember() || !IsalMemberStarts())
                break;
            continue;
        }
        if (isal.avail_out == nOutBefore && input.avail_in == nInBefore)
        {
            // No progress: the input has run out before the member's end. Every byte of the
            // file counts as taken, as zlib counts them.
            isal.read_in_length = 0;
            isal.tmp_in_size = 0;
            if (nInBefore == 0)
                Fail("the gzip data ends early at byte " + std::to_string(InflatedPosition()) +
                     ": the file is truncated");
            else
                Fail(std::string("the gzip data is damaged (") + IsalErrorText(nResult) +
                     ") near byte " + std::to_string(InflatedPosition()));
            break;
        }
    }
    return nWanted - isal.avail_out;
}

// A member begins at the input's next byte: ISA-L starts on it, unless its header sets flags
// that gzip reserves, which zlib refuses and ISA-L would pass over. False on that failure.
bool CInputStream::IsalMemberStarts()
{
    z_stream_s& input = *m_pZlib;
    TopUpInput(4);
    constexpr unsigned char RESERVED_FLAGS = 0xE0;
    if (input.avail_in >= 4 && (input.next_in[3] & RESERVED_FLAGS) != 0)
    {
        // zlib takes the magic, the method and the flags before it refuses them.
        Fail("the gzip data is damaged (unknown header flags set) near byte " +
             std::to_string(InflatedPosition() + 4));
        return false;
    }
    isal_inflate_reset(m_pIsal.get());
    m_pIsal->crc_flag = ISAL_GZIP;
    return true;
}

// At a member's end ISA-L may hold a few bytes past it in its bit buffer: they go back in
// front of the input, which has room for them (INPUT_SLACK_BYTES).
void CInputStream::ReturnIsalBits()
{
    z_stream_s& input = *m_pZlib;
    inflate_state& isal = *m_pIsal;
    const unsigned nHeld = unsigned(std::max(isal.read_in_length, 0) / 8);
    if (nHeld == 0)
        return;
    unsigned char held[8];
    uint64_t nBits = isal.read_in >> (isal.read_in_length % 8);
    for (unsigned i = 0; i < nHeld && i < sizeof held; ++i, nBits >>= 8)
        held[i] = static_cast<unsigned char>(nBits);
    if (size_t(input.next_in - m_pInput.get()) < nHeld)
    {
        std::memmove(m_pInput.get() + nHeld, input.next_in, input.avail_in);
        input.next_in = m_pInput.get() + nHeld;
    }
    input.next_in -= nHeld;
    std::memcpy(input.next_in, held, nHeld);
    input.avail_in += nHeld;
    isal.read_in = 0;
    isal.read_in_length = 0;
}

void CInputStream::Fail(const std::string& strError)
{
    m_bFailed = true;
    m_strError = strError;
}
