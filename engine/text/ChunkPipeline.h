#pragma once
// Parses a regular file on worker threads while the pass consumes the reads in file order.
// The file is cut into chunks that end where a read ends (after an LF, or after a whole
// 1023-byte piece of a long line), so each chunk can be scanned by itself and the reads are
// exactly those of the sequential reader. Memory is bounded: a fixed ring of chunks.

#include "text/LineGrammar.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CChunkPipeline
{
public:
    // Starts nWorkers threads on the open file nFile (not owned). Throws std::system_error
    // when no thread can be started.
    CChunkPipeline(int nFile, unsigned nWorkers, size_t nChunkBytes);
    ~CChunkPipeline(); // stops the workers and waits for them

    size_t Read(CLineRecord* pRecords, size_t nMax); // as CLineReader::Read
    uint64_t Position() const { return m_nPosition; }
    bool Failed() const;
    int ErrorNumber() const; // of a read error, or ENOMEM

private:
    class CChunk
    {
    public:
        std::unique_ptr<char[]> m_pText; // the chunk's bytes, then NUMBER_PADDING bytes
        size_t m_nLength = 0;
        uint64_t m_nOffset = 0; // in the file
        std::unique_ptr<CLineRecord[]> m_pRecords;
        size_t m_nRecords = 0, m_nCapacity = 0;
        bool m_bReady = false; // parsed, waiting for the consumer
    };

    void Work();
    void FillChunk(CChunk& chunk); // reads the next bytes of the file into the chunk
    static bool ParseChunk(CChunk& chunk);
    CChunk& Slot(uint64_t nSequence) { return m_chunks[nSequence % m_chunks.size()]; }

    const int m_nFile;
    const size_t m_nChunkBytes;
    std::vector<CChunk> m_chunks;

    mutable std::mutex m_mutex;
    std::condition_variable m_cvWorkers, m_cvReady;
    uint64_t m_nNextToFill = 0, m_nNextToConsume = 0; // chunk sequence numbers
    bool m_bInputDone = false, m_bFailed = false, m_bStop = false;
    int m_nError = 0;
    std::unique_ptr<char[]> m_pCarry; // bytes after the last chunk's cut
    size_t m_nCarry = 0;
    uint64_t m_nCarryOffset = 0;

    // The consumer's side, touched only by its thread.
    CChunk* m_pCurrent = nullptr;
    size_t m_nConsumed = 0;
    uint64_t m_nPosition = 0;

    std::vector<std::thread> m_workers;
};
