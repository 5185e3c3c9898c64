#pragma once
// The text of the matrix's m/z lines, formatted ahead of the writer, a block of lines at a
// time, on threads of their own: the writer then only checks for a cancel request before
// each line and hands its text to the file, in order. A line is a column of the grid, so a
// block gathers its columns first and reads the grid a cache line per row.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CMatrixLines
{
public:
    // The grid (R rows of M cells) and the m/z axis (M values) must outlive the object.
    CMatrixLines(const float* pMzAxis, const float* pIntensity, uint32_t nMz, uint32_t nRows);
    ~CMatrixLines(); // stops the threads, also while lines are still being formatted

    // The text of m/z line j: "\n", the m/z value, then a comma and a cell per row. Lines are
    // asked for in order, 0, 1, ... Returns false when there was no memory for the text.
    bool Line(uint32_t j, const char*& pText, size_t& nLength);

    static constexpr uint32_t LINES_PER_BLOCK = 16;

private:
    class CBlock
    {
    public:
        // Room for the longest text the block can have, of which only what is written is
        // ever touched: left uninitialised, it costs no memory beyond that.
        std::unique_ptr<char[]> m_pText;
        size_t m_nCapacity = 0;
        std::vector<size_t> m_lineEnds;
        bool m_bReady = false;
        bool m_bFailed = false; // no memory
    };

    void Work();
    void Format(uint32_t nBlock, CBlock& block) const;
    CBlock& Slot(uint32_t nBlock) { return m_blocks[nBlock % m_blocks.size()]; }

    const float* const m_pMzAxis;
    const float* const m_pIntensity;
    const uint32_t m_nMz, m_nRows, m_nBlocks;
    std::vector<CBlock> m_blocks; // a ring: block b in slot b % size

    std::mutex m_mutex;
    std::condition_variable m_cvWorkers, m_cvReady;
    uint32_t m_nNextToFormat = 0, m_nCurrent = 0; // block numbers
    bool m_bStop = false;
    std::vector<std::thread> m_workers;
};
