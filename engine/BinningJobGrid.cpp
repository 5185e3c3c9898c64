// The grid: its five arrays, the two axes and the rule that maps a value to a bin.

#include "BinningJob.h"

#include "matrix/MzBins.h"

#include <cmath>
#include <limits>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
uint64_t PhysicalMemory()
{
    const long nPages = ::sysconf(_SC_PHYS_PAGES), nPageSize = ::sysconf(_SC_PAGESIZE);
    return nPages > 0 && nPageSize > 0 ? uint64_t(nPages) * uint64_t(nPageSize)
                                       : std::numeric_limits<uint64_t>::max();
}

// Big grids are backed by huge pages where the system offers them: a fresh grid is touched
// once all over, and 4 KiB pages would cost a page fault each.
void AdviseHugePages(void* pMemory, size_t nBytes)
{
    constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
    const uintptr_t nFirst =
        (reinterpret_cast<uintptr_t>(pMemory) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t nLast = (reinterpret_cast<uintptr_t>(pMemory) + nBytes) & ~(HUGE_PAGE - 1);
    if (nLast > nFirst)
        ::madvise(reinterpret_cast<void*>(nFirst), nLast - nFirst, MADV_HUGEPAGE);
}

template <class T>
std::unique_ptr<T[]> TryAllocate(uint64_t nElements)
{
    std::unique_ptr<T[]> pArray(new (std::nothrow) T[size_t(nElements)]);
    if (pArray)
        AdviseHugePages(pArray.get(), size_t(nElements) * sizeof(T));
    return pArray;
}

// An axis of n bins from start to end; one bin has step 0, so its only value is the start.
float AxisStep(float fStart, float fEnd, uint32_t nBins)
{
    if (nBins <= 1)
        return 0.0f;
    return float((double(fEnd) - double(fStart)) / (double(nBins) - 1.0));
}

void FillAxis(float* pAxis, uint32_t nBins, float fStart, float fStep)
{
    for (uint32_t i = 0; i < nBins; ++i)
        pAxis[i] = float(double(i) * double(fStep) + double(fStart));
}
} // namespace

bool CBinningJob::AllocateGrid()
{
    std::unique_ptr<CMzBins> pMzBins;
    try
    {
        pMzBins = std::make_unique<CMzBins>(m_parameters);
    }
    catch (const std::bad_alloc&)
    {
        ReleaseGrid();
        return false;
    }
    // A grid of the same size is kept for the next input: its pages are already faulted in,
    // which fresh ones are not, and InitGrid clears it anyway.
    if (m_pMzAxis && m_pRowAxis && m_pRowScans && m_pIntensity && m_pCellPoints &&
        m_nMzBins == pMzBins->Bins() && m_nRowBins == m_parameters.RowBins())
    {
        m_pMzBins = std::move(pMzBins);
        return true;
    }
    ReleaseGrid();
    m_pMzBins = std::move(pMzBins);
    m_nMzBins = m_pMzBins->Bins();
    m_nRowBins = m_parameters.RowBins();
    const uint64_t nMz = m_nMzBins, nRows = m_nRowBins;
    // No bins leave nothing to bin into; a grid that the address space or the machine cannot
    // hold is refused here rather than left to crash or to the out-of-memory killer.
    if (nMz == 0 || nRows == 0)
        return false;
    const uint64_t nCells = nMz * nRows; // both below 2^32: no overflow
    const uint64_t nLimit = std::numeric_limits<size_t>::max() / 16;
    if (nCells > nLimit)
        return false;
    const uint64_t nBytes = nCells * (sizeof(float) + sizeof(uint32_t)) +
                            nRows * (sizeof(float) + sizeof(uint32_t)) + nMz * sizeof(float);
    if (nBytes > PhysicalMemory())
        return false;

    m_pMzAxis = TryAllocate<float>(nMz);
    m_pRowAxis = TryAllocate<float>(nRows);
    m_pRowScans = TryAllocate<uint32_t>(nRows);
    m_pIntensity = TryAllocate<float>(nCells);
    m_pCellPoints = TryAllocate<uint32_t>(nCells);
    return m_pMzAxis && m_pRowAxis && m_pRowScans && m_pIntensity && m_pCellPoints;
}

CAxisSteps CBinningJob::InitGrid()
{
    CAxisSteps steps;
    const CBinningParameters& p = m_parameters;
    steps.m_fMzStep = float(m_pMzBins->Step());
    for (uint32_t j = 0; j < m_nMzBins; ++j)
        m_pMzAxis[j] = float(m_pMzBins->Value(j));

    const float fRowStart = p.RowStart();
    steps.m_fRowStep = AxisStep(fRowStart, p.RowEnd(), m_nRowBins);
    FillAxis(m_pRowAxis.get(), m_nRowBins, fRowStart, steps.m_fRowStep);

    const size_t nCells = size_t(m_nRowBins) * m_nMzBins;
    m_steps = steps;
    std::fill_n(m_pRowScans.get(), m_nRowBins, 0u);
    std::fill_n(m_pIntensity.get(), nCells, 0.0f);
    std::fill_n(m_pCellPoints.get(), nCells, 0u);
    return steps;
}
