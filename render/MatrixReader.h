#pragma once
// Reads back a matrix file as the writer writes it, and nothing else: the header line (the
// row axis after "ScanNum->" or "RetentionTime->"), then one line per m/z bin (the m/z
// value, then one intensity per row), every number with exactly six decimals, every line
// ended by LF. A picture of a file in another shape would show something the numbers do not
// say, so any departure is refused with the line and field where it was found.

#include "Matrix.h"
#include "NumpyReader.h"

#include <istream>
#include <string>

// Returns an empty string on success, else the reason, e.g. "line 3, field 5: ...". The
// matrix is only changed on success. fnProgress, when set, is told the share of nBytes read.
std::string ReadMatrix(std::istream& input, CMatrix& matrix, const FnReadProgress& fnProgress = {},
                       uint64_t nBytes = 0);

// The same from a file; also says when the file cannot be opened or read.
std::string ReadMatrixFile(const std::string& strPath, CMatrix& matrix,
                           const FnReadProgress& fnProgress = {});
