#pragma once
// Where the matrix window finds its runs: a file that Orvanto writes holds one run (CSV, .npy
// or .npz, each with the record beside it when there is one) or several (a stacked study, a
// study file).
// The window lists a source's runs by name and loads the one that is picked; another kind of
// study file joins by implementing this interface and being named by OpenRunSource.

#include "Matrix.h"
#include "NumpyReader.h"

#include <memory>
#include <string>

class CRunSource
{
public:
    virtual ~CRunSource() = default;
    virtual size_t RunCount() const = 0;
    // A name for the list: the run's input file, or the matrix file's own name.
    virtual std::string RunName(size_t nRun) const = 0;
    // Reads run nRun, on any thread; empty or why not. The matrix is changed only on
    // success; fnProgress, when set, is told how far the read has come.
    virtual std::string LoadRun(size_t nRun, CMatrix& matrix,
                                const FnReadProgress& fnProgress) const = 0;
};

// The source of a file by its name's ending: .npy (a matrix, or a study when its record says
// "orvanto stack"), .npz, .h5 or .hdf5 (a study file), else the CSV matrix. Null with the reason in
// strError when the file or its record cannot be read; the cells are only read by LoadRun.
std::unique_ptr<CRunSource> OpenRunSource(const std::string& strPath, std::string& strError);

// The record beside a matrix or a stack: the same name ending in .json.
std::string RecordPathOf(const std::string& strMatrix);
