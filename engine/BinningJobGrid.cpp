// The grid: its five arrays, the two axes and the rule that maps a value to a bin.

#include "BinningJob.h"

#include "AvailableMemory.h"
#include "matrix/MzBins.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <string>
#include <sys/mman.h>

namespace
{
// Cells cleared between two looks for a cancel request: a few milliseconds' work.
constexpr size_t CLEAR_BLOCK_CELLS = size_t(1) << 20;

std::string GridWords(double dMz, double dRows, double dThird)
{
    char szText[128];
    if (dThird > 1.0)
        std::snprintf(szText, sizeof szText, "a grid of %.0f x %.0f x %.0f cells", dMz, dRows,
                      dThird);
    else
        std::snprintf(szText, sizeof szText, "a grid of %.0f x %.0f cells", dMz, dRows);
    return szText;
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
    m_strGridFailure.clear();
    std::unique_ptr<CMzBins> pMzBins;
    try
    {
        pMzBins = std::make_unique<CMzBins>(m_parameters);
    }
    catch (const std::bad_alloc&)
    {
        ReleaseGrid();
        m_strGridFailure = "no memory for the m/z axis's bins";
        return false;
    }
    // A grid of the same size is kept for the next input: its pages are already faulted in,
    // which fresh ones are not, and InitGrid clears it anyway.
    if (m_pMzAxis && m_pRowAxis && m_pThirdAxis && m_pRowScans && m_pIntensity && m_pCellPoints &&
        m_nMzBins == pMzBins->Bins() && m_nRowBins == m_parameters.RowBins() &&
        m_nThirdBins == m_parameters.ThirdBins())
    {
        m_pMzBins = std::move(pMzBins);
        return true;
    }
    ReleaseGrid();
    m_pMzBins = std::move(pMzBins);
    m_nMzBins = m_pMzBins->Bins();
    m_nRowBins = m_parameters.RowBins();
    m_nThirdBins = m_parameters.ThirdBins();
    const uint64_t nMz = m_nMzBins, nRows = m_nRowBins, nThird = m_nThirdBins;
    const std::string strGrid = GridWords(m_pMzBins->BinsAsked(), double(nRows), double(nThird));
    // No bins leave nothing to bin into; a grid that the address space or the memory
    // available cannot hold is refused before anything is allocated, rather than left to
    // crash, to swap or to the out-of-memory killer.
    if (nMz == 0 || nRows == 0 || nThird == 0)
    {
        m_strGridFailure = m_pMzBins->BinsAsked() > double(CMzBins::MAX_DERIVED_BINS)
                               ? strGrid + ": more m/z bins than the " +
                                     std::to_string(CMzBins::MAX_DERIVED_BINS) +
                                     " a width or ppm axis may have"
                               : strGrid + ": no bins";
        return false;
    }
    // In double: a cube's cells and the bytes of 2^64 cells do not fit 64 bits.
    const double dCells = double(nMz) * double(nRows) * double(nThird);
    const double dBytes = dCells * double(sizeof(float) + sizeof(uint32_t)) +
                          double(nRows * (sizeof(float) + sizeof(uint32_t)) +
                                 (nMz + (nThird > 1 ? nThird : 0)) * sizeof(float));
    const uint64_t nAvailable = AvailableMemory();
    if (dCells > double(std::numeric_limits<size_t>::max() / 16) || dBytes > double(nAvailable))
    {
        char szBytes[48];
        std::snprintf(szBytes, sizeof szBytes, "%.0f", dBytes);
        m_strGridFailure = "not enough memory for " + strGrid + " (" + szBytes + " bytes; " +
                           std::to_string(nAvailable) + " bytes available)";
        return false;
    }
    const uint64_t nBytes = uint64_t(dBytes);
    const uint64_t nCells = nMz * nRows * nThird;

    m_pMzAxis = TryAllocate<float>(nMz);
    m_pRowAxis = TryAllocate<float>(nRows);
    m_pThirdAxis = TryAllocate<float>(nThird);
    m_pRowScans = TryAllocate<uint32_t>(nRows);
    m_pIntensity = TryAllocate<float>(nCells);
    m_pCellPoints = TryAllocate<uint32_t>(nCells);
    if (m_pMzAxis && m_pRowAxis && m_pThirdAxis && m_pRowScans && m_pIntensity && m_pCellPoints)
        return true;
    m_strGridFailure = "not enough memory for " + strGrid + " (" + std::to_string(nBytes) +
                       " bytes): the system gave less";
    return false;
}

CAxisSteps CBinningJob::InitGrid(bool* pbCancelled)
{
    CAxisSteps steps;
    const CBinningParameters& p = m_parameters;
    steps.m_fMzStep = float(m_pMzBins->Step());
    for (uint32_t j = 0; j < m_nMzBins; ++j)
        m_pMzAxis[j] = float(m_pMzBins->Value(j));

    const float fRowStart = p.RowStart();
    steps.m_fRowStep = AxisStep(fRowStart, p.RowEnd(), m_nRowBins);
    FillAxis(m_pRowAxis.get(), m_nRowBins, fRowStart, steps.m_fRowStep);
    if (p.MobilityAxis() == EMobilityAxis::Third)
    {
        steps.m_fThirdStep = AxisStep(p.m_fMobilityStart, p.m_fMobilityEnd, m_nThirdBins);
        FillAxis(m_pThirdAxis.get(), m_nThirdBins, p.m_fMobilityStart, steps.m_fThirdStep);
    }
    else
        m_pThirdAxis[0] = 0.0f;

    const size_t nCells = Cells();
    m_steps = steps;
    std::fill_n(m_pRowScans.get(), m_nRowBins, 0u);
    for (size_t nDone = 0; nDone < nCells; nDone += CLEAR_BLOCK_CELLS)
    {
        if (pbCancelled && nDone > 0)
        {
            std::lock_guard guard(m_lock);
            if (m_nState < 0)
            {
                *pbCancelled = true;
                return steps;
            }
        }
        const size_t nBlock = std::min(CLEAR_BLOCK_CELLS, nCells - nDone);
        std::fill_n(m_pIntensity.get() + nDone, nBlock, 0.0f);
        std::fill_n(m_pCellPoints.get() + nDone, nBlock, 0u);
    }
    return steps;
}
