#pragma once
// The matrix file in each of its formats, from a grid and its axes: what a conversion writes
// and what a saved matrix is. A new format is one case here and one name in EnumNames.h.

#include "BinningParameters.h"
#include "matrix/ArrayFiles.h"

class COutputFile;

// Writes the grid to the file in eFormat, its rows named by eRows (the CSV's first cell, the
// .npz's axis). Returns 0 when all was handed to the file, ECANCELED when fnGoOn stopped
// it, or the system's error number (ENOMEM); the file's own write errors are the file's.
int WriteMatrix(COutputFile& file, const CGridView& grid, EMatrixFormat eFormat, ERowAxis eRows,
                const FnGoOn& fnGoOn);
