/*
 * Worker threads take turns reading the next stretch of the file under one lock, then scan their
 * chunks into records in parallel without it. The consumer's reads take the chunks back in
 * sequence order, so records come out in file order whichever worker finishes first. Two sequence
 * numbers, the next to fill and the next to consume, map onto a fixed ring of slots; a full ring
 * holds the workers back until the consumer releases a slot. Bytes after a chunk's cut are carried
 * into the next one, which is why filling must be serial.
 */
#include "text/ChunkPipeline.h"

#include "IoHooks.h"
#include "text/LineScanner.h"

#include <cerrno>
#include <new>
#include <unistd.h>

namespace
{
constexpr char CTRL_Z = 0x1A; // a text-mode stream's end of file
constexpr size_t CHUNKS_PER_WORKER = 3;
} // namespace

// The minimum chunk size keeps a full carry, at most one line piece, well short of filling a
// chunk, so each fill has room to read more.
CChunkPipeline::CChunkPipeline(int nFile, unsigned nWorkers, size_t nChunkBytes)
    : m_nFile(nFile), m_nChunkBytes(std::max(nChunkBytes, 4 * MAX_LINE_PIECE)),
      m_chunks(nWorkers * CHUNKS_PER_WORKER)
{
    m_pCarry.reset(new char[MAX_LINE_PIECE]);
    for (CChunk& chunk : m_chunks)
        chunk.m_pText.reset(
            new char[m_nChunkBytes + NUMBER_PADDING]); // FillChunk clears the padding
    try
    {
        for (unsigned i = 0; i < nWorkers; ++i)
            m_workers.emplace_back(&CChunkPipeline::Work, this);
    }
    catch (...)
    {
        // Fewer threads than asked for are enough, since any worker can take any chunk. With none,
        // the constructor throws, and no thread is left to join.
        if (m_workers.empty())
            throw;
    }
}

CChunkPipeline::~CChunkPipeline()
{
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_cvWorkers.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

// Can turn true while earlier chunks still wait to be consumed, so it tells of the whole input
// only once Read has come up short.
bool CChunkPipeline::Failed() const
{
    std::lock_guard lock(m_mutex);
    return m_bFailed;
}

int CChunkPipeline::ErrorNumber() const
{
    std::lock_guard lock(m_mutex);
    return m_nError;
}

void CChunkPipeline::Work()
{
    for (;;)
    {
        std::unique_lock lock(m_mutex);
        m_cvWorkers.wait(lock,
                         [&] {
                             // With 6 slots, chunk 6 shares slot 0 with chunk 0 and waits until
                             // that one is consumed.
                             return m_bStop || m_bInputDone ||
                                    m_nNextToFill < m_nNextToConsume + m_chunks.size();
                         });
        if (m_bStop || m_bInputDone)
            return;
        CChunk& chunk = Slot(m_nNextToFill++);
        FillChunk(chunk); // under the lock: the file is read in order
        lock.unlock();

        const bool bParsed = ParseChunk(chunk);

        lock.lock();
        if (!bParsed) // no memory for the records: end the input here, as a failure
        {
            chunk.m_nRecords = 0;
            m_bFailed = m_bInputDone = true;
            m_nError = ENOMEM;
        }
        chunk.m_bReady = true;
        m_cvReady.notify_all();
    }
}

void CChunkPipeline::FillChunk(CChunk& chunk)
{
    char* const pText = chunk.m_pText.get();
    chunk.m_nOffset = m_nCarryOffset;
    std::memcpy(pText, m_pCarry.get(), m_nCarry);
    size_t nLength = m_nCarry;
    while (nLength < m_nChunkBytes && !m_bInputDone)
    {
        ssize_t nRead = g_pfnReadInput(m_nFile, pText + nLength, m_nChunkBytes - nLength);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
        {
            m_bInputDone = true;
            m_bFailed = nRead < 0;
            m_nError = nRead < 0 ? errno : 0;
            break;
        }
        // Only the new bytes are searched, as the carried ones were searched when they were read.
        // The Ctrl-Z and what follows it are dropped.
        if (const void* pCtrlZ = std::memchr(pText + nLength, CTRL_Z, size_t(nRead)))
        {
            nRead = static_cast<const char*>(pCtrlZ) - (pText + nLength);
            m_bInputDone = true;
        }
        nLength += size_t(nRead);
    }

    // Cut where a read ends: after the last LF, plus the whole 1023-byte pieces of the line
    // that follows it. The last byte stays for the next chunk: a CR there may pair with an LF.
    size_t nCut = nLength;
    if (!m_bInputDone)
    {
        const void* pLastLf = ::memrchr(pText, '\n', nLength);
        const size_t nLineStart =
            pLastLf ? size_t(static_cast<const char*>(pLastLf) - pText) + 1 : 0;
        const size_t nTail = nLength - nLineStart;
        // With 1023-byte pieces, a tail of 1023 bytes is carried whole, while one of 1024 gives up
        // 1023 and carries 1. The carry thus never outgrows its buffer.
        nCut = nLineStart + (nTail > 0 ? (nTail - 1) / MAX_LINE_PIECE * MAX_LINE_PIECE : 0);
    }
    m_nCarry = nLength - nCut;
    std::memcpy(m_pCarry.get(), pText + nCut, m_nCarry);
    m_nCarryOffset = chunk.m_nOffset + nCut;
    chunk.m_nLength = nCut;
    // Must follow the copy to the carry, as the padding overwrites the bytes after the cut.
    std::memset(pText + nCut, 0, NUMBER_PADDING);
}

bool CChunkPipeline::ParseChunk(CChunk& chunk)
{
    constexpr size_t BATCH = 4096;
    CLineScanner scanner;
    const char* const pEnd = chunk.m_pText.get() + chunk.m_nLength;
    scanner.Reset(chunk.m_pText.get(), pEnd);
    size_t n = 0;
    while (scanner.Position() < pEnd)
    {
        if (chunk.m_nCapacity < n + BATCH)
        {
            const size_t nCapacity = std::max(2 * chunk.m_nCapacity, n + BATCH);
            // A plain new would throw out of the worker thread and end the process; null lets Work
            // report the failure.
            std::unique_ptr<CLineRecord[]> pGrown(new (std::nothrow) CLineRecord[nCapacity]);
            if (!pGrown)
                return false;
            std::copy_n(chunk.m_pRecords.get(), n, pGrown.get());
            chunk.m_pRecords = std::move(pGrown);
            chunk.m_nCapacity = nCapacity;
        }
        n += scanner.Scan(chunk.m_pRecords.get() + n, BATCH, pEnd);
    }
    chunk.m_nRecords = n;
    return true;
}

size_t CChunkPipeline::Read(CLineRecord* pRecords, size_t nMax)
{
    size_t n = 0;
    while (n < nMax)
    {
        if (!m_pCurrent)
        {
            std::unique_lock lock(m_mutex);
            m_cvReady.wait(lock,
                           [&] {
                               return Slot(m_nNextToConsume).m_bReady ||
                                      (m_bInputDone && m_nNextToConsume == m_nNextToFill);
                           });
            if (!Slot(m_nNextToConsume).m_bReady)
                break; // the end of the input
            m_pCurrent = &Slot(m_nNextToConsume);
            m_nConsumed = 0;
        }
        // Copied without the lock: no worker refills this slot until m_nNextToConsume moves past
        // it. A chunk without records takes nothing here and is released below.
        const size_t nTake = std::min(nMax - n, m_pCurrent->m_nRecords - m_nConsumed);
        if (nTake > 0)
        {
            std::copy_n(m_pCurrent->m_pRecords.get() + m_nConsumed, nTake, pRecords + n);
            m_nConsumed += nTake;
            n += nTake;
            m_nPosition = m_pCurrent->m_nOffset + pRecords[n - 1].m_nEnd;
        }
        if (m_nConsumed == m_pCurrent->m_nRecords)
        {
            m_nPosition = m_pCurrent->m_nOffset + m_pCurrent->m_nLength;
            {
                std::lock_guard lock(m_mutex);
                m_pCurrent->m_bReady = false;
                ++m_nNextToConsume;
            }
            m_cvWorkers.notify_all();
            m_pCurrent = nullptr;
        }
    }
    return n;
}
