/*
 * Turns the grid's columns into lines of text, in blocks that worker threads format ahead into a
 * ring of slots while one caller collects the lines in order. Block counters and ready flags are
 * shared under one mutex; the text itself is handled outside it, because a block belongs to its
 * worker until marked ready and then to the caller until it moves to a later block. Without
 * workers, Line does the formatting itself.
 */
#include "matrix/MatrixLines.h"

#include "UsableCores.h"
#include "matrix/FloatFormat.h"

#include <algorithm>
#include <memory>
#include <new>

CMatrixLines::CMatrixLines(const float* pMzAxis, const float* pIntensity, uint32_t nMz,
                           uint32_t nRows)
    : m_pMzAxis(pMzAxis), m_pIntensity(pIntensity), m_nMz(nMz), m_nRows(nRows),
      m_nBlocks((nMz + LINES_PER_BLOCK - 1) / LINES_PER_BLOCK)
{
    // On one core, formatting ahead would only take turns with the writer.
    const unsigned nWorkers = UsableCores();
    // Sized before a thread starts, because the workers hold references into it.
    m_blocks.resize(2 * nWorkers);
    try
    {
        for (unsigned i = 0; i < nWorkers && nWorkers > 1 && m_nBlocks > 1; ++i)
            m_workers.emplace_back(&CMatrixLines::Work, this);
    }
    catch (...) // no threads: Line formats each block itself
    {
    }
}

CMatrixLines::~CMatrixLines()
{
    {
        // Taken so that a worker between testing its condition and going to sleep cannot miss the
        // wake-up; one that is formatting finishes its block first.
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_cvWorkers.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void CMatrixLines::Work()
{
    for (;;)
    {
        std::unique_lock lock(m_mutex);
        // With 4 slots and the caller on block 3, blocks up to 6 may be formatted; block 7 would
        // overwrite slot 3 while it is being read.
        m_cvWorkers.wait(lock,
                         [&]
                         {
                             return m_bStop || (m_nNextToFormat < m_nBlocks &&
                                                m_nNextToFormat < m_nCurrent + m_blocks.size());
                         });
        if (m_bStop)
            return;
        const uint32_t nBlock = m_nNextToFormat++;
        lock.unlock();
        Format(nBlock, Slot(nBlock));
        lock.lock();
        // Set after a failed Format too, or Line would wait for ever.
        Slot(nBlock).m_bReady = true;
        m_cvReady.notify_all();
    }
}

void CMatrixLines::Format(uint32_t nBlock, CBlock& block) const
{
    const uint32_t nFirst = nBlock * LINES_PER_BLOCK;
    const uint32_t nLines = std::min(LINES_PER_BLOCK, m_nMz - nFirst);
    block.m_bFailed = false;
    try
    {
        // Gather the block's columns into contiguous lines.
        std::unique_ptr<float[]> pColumns(new float[size_t(m_nRows) * nLines]);
        // Rows lie a whole grid line apart, too far for the hardware to guess: fetch ahead.
        constexpr size_t AHEAD = 8;
        for (size_t i = 0; i < m_nRows; ++i)
        {
            const float* const pRow = m_pIntensity + i * m_nMz + nFirst;
            if (i + AHEAD < m_nRows)
            {
                __builtin_prefetch(pRow + AHEAD * m_nMz);
                __builtin_prefetch(pRow + AHEAD * m_nMz + nLines - 1);
            }
            for (uint32_t k = 0; k < nLines; ++k)
                pColumns[k * size_t(m_nRows) + i] = pRow[k];
        }

        // A separator and a longest number for the m/z value and for each row: 16 lines of 999
        // rows take 16 * 1000 * 49 = 784000 bytes.
        const size_t nCapacity = size_t(nLines) * (m_nRows + 1) * (MAX_FIXED6_LENGTH + 1);
        if (block.m_nCapacity < nCapacity)
        {
            block.m_pText.reset(new char[nCapacity]);
            block.m_nCapacity = nCapacity;
        }
        block.m_lineEnds.resize(nLines);
        char* const pStart = block.m_pText.get();
        char* p = pStart;
        for (uint32_t k = 0; k < nLines; ++k)
        {
            *p++ = '\n';
            p = FormatFixed6(p, m_pMzAxis[nFirst + k]);
            const float* const pLine = pColumns.get() + k * size_t(m_nRows);
            for (uint32_t i = 0; i < m_nRows; ++i)
            {
                *p++ = ',';
                p = FormatFixed6(p, pLine[i]);
            }
            block.m_lineEnds[k] = size_t(p - pStart);
        }
    }
    catch (const std::bad_alloc&)
    {
        // Kept as a flag, because an exception leaving a worker's function would end the program.
        block.m_bFailed = true;
    }
}

bool CMatrixLines::Line(uint32_t j, const char*& pText, size_t& nLength)
{
    const uint32_t nBlock = j / LINES_PER_BLOCK;
    CBlock& block = Slot(nBlock);
    if (nBlock != m_nCurrent) // the last block is done with: its slot may be formatted again
    {
        std::lock_guard lock(m_mutex);
        // Left set, the flag would pass this block's text off as that of the next block to use the
        // slot.
        Slot(m_nCurrent).m_bReady = false;
        m_nCurrent = nBlock;
        m_cvWorkers.notify_all();
    }
    if (m_workers.empty())
    {
        // Only a block's first line triggers the formatting, so lines must be asked for in order.
        if (j % LINES_PER_BLOCK == 0)
            Format(nBlock, block);
    }
    else
    {
        std::unique_lock lock(m_mutex);
        m_cvReady.wait(lock, [&] { return block.m_bReady; });
    }
    if (block.m_bFailed)
        return false;
    const uint32_t k = j % LINES_PER_BLOCK;
    const size_t nStart = k == 0 ? 0 : block.m_lineEnds[k - 1];
    pText = block.m_pText.get() + nStart;
    nLength = block.m_lineEnds[k] - nStart;
    return true;
}
