#pragma once
// The matrix as NumPy loads it: a dense float32 array (.npy), or a compressed sparse row
// matrix with both axes (.npz, as scipy.sparse.save_npz writes one). Either holds the exact
// float cells, in the CSV's orientation: one row per m/z bin, one column per row bin.

#include "matrix/GridView.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class COutputFile;

// Told before each block of m/z bins how many are written; false stops the writer.
using FnGoOn = std::function<bool(uint32_t nDone)>;

// The header of a .npy file (format 1.0, padded to 64 bytes) of a C-ordered array.
std::string NpyHeader(const char* szDescr, const std::vector<uint64_t>& shape);

// Each returns 0 when all was handed to the file, ECANCELED when fnGoOn stopped it, or
// the system's error number (ENOMEM). The file's own write errors are the file's.
// A cube is written as an array of shape (M, R, K).
int WriteNpy(COutputFile& file, const CGridView& grid, const FnGoOn& fnGoOn);
// The axes go in as "mz" and szRowName ("scan" or "time"); scipy.sparse.load_npz reads the
// matrix and leaves them alone.
int WriteNpz(COutputFile& file, const CGridView& grid, const char* szRowName, const FnGoOn& fnGoOn);
