#pragma once
// Every read of an input and every write of an output goes through these two pointers, so
// that tests can make a read or a write fail half-way. They point at read() and write().

#include <cstddef>
#include <sys/types.h>

extern ssize_t (*g_pfnReadInput)(int nFile, void* pData, size_t nLength);
extern ssize_t (*g_pfnWriteOutput)(int nFile, const void* pData, size_t nLength);
