/*
 * Sizes a cell vector after comparing the count with the machine's total memory and swap, and
 * reports failure as a message instead of an exception.
 */
#include "CellMemory.h"

#include <sys/sysinfo.h>

#include <new>
#include <stdexcept>

namespace
{
// The memory and swap of the machine, in bytes; none known: no limit.
uint64_t MemoryAndSwap()
{
    struct sysinfo info = {};
    if (sysinfo(&info) != 0)
        return UINT64_MAX;
    // The totals are counted in units of mem_unit bytes.
    const uint64_t nBytes = (uint64_t(info.totalram) + info.totalswap) * info.mem_unit;
    return nBytes == 0 ? UINT64_MAX : nBytes;
}
} // namespace

std::string NoMemoryFor(uint64_t nCells)
{
    // The division comes first because the product would wrap around for such a count.
    const std::string strBytes = nCells > UINT64_MAX / sizeof(float)
                                     ? "more than " + std::to_string(UINT64_MAX) + " bytes"
                                     : std::to_string(nCells * sizeof(float)) + " bytes";
    return "not enough memory for " + std::to_string(nCells) + " cells (" + strBytes + ")";
}

std::string SizeCells(std::vector<float>& cells, uint64_t nCells)
{
    // Dividing the limit, rather than multiplying nCells, keeps a huge count from overflowing past
    // the check.
    if (nCells > cells.max_size() || nCells > MemoryAndSwap() / sizeof(float))
        return NoMemoryFor(nCells);
    try
    {
        cells.assign(size_t(nCells), 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        return NoMemoryFor(nCells);
    }
    catch (const std::length_error&)
    {
        return NoMemoryFor(nCells);
    }
    return {};
}
