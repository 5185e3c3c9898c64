/*
 * Static initialization sets both pointers, before any constructor can run.
 */
#include "IoHooks.h"

#include <unistd.h>

ssize_t (*g_pfnReadInput)(int, void*, size_t) = ::read;
ssize_t (*g_pfnWriteOutput)(int, const void*, size_t) = ::write;
