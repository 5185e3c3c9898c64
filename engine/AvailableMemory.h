#pragma once
// How much memory the system can give this program now without swapping or killing: what the
// kernel estimates as available (MemAvailable), not the machine's physical memory, of which
// other programs and the page cache hold a part.

#include <cstdint>

// In bytes; where the system does not tell, the free pages (sysconf), and failing that the
// largest value (no limit can be told).
uint64_t AvailableMemory();
