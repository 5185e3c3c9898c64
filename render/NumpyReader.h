#pragma once
// Reads back the arrays that Orvanto writes for NumPy: a .npy file (float32, C order, two
// dimensions, or three for a stacked study) and the members of an .npz (SciPy's compressed
// sparse rows with both axes beside them). Files are untrusted: a shape that the bytes do not
// hold, or a sparse index outside the shape, is refused with what is wrong.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Told the share of the work done (0 to 1), from the reading thread.
using FnReadProgress = std::function<void(double dShare)>;

// An array's header: its type ("<f4", "<i8", ...) and shape, and where its elements start.
// Named apart from the engine's CNpyHeader (matrix/ArrayReaders.h): both libraries link into
// one program, where one name must mean one class.
class CNpyArrayHeader
{
public:
    std::string m_strDescr;
    std::vector<uint64_t> m_shape;
    uint64_t m_nDataOffset = 0;
    uint64_t Count() const;
};

// Parses the header at the start of bytes (nBytes of them); empty or what is wrong.
std::string ParseNpyHeader(const char* pBytes, size_t nBytes, CNpyArrayHeader& header);

// A .npy file's header, checked against the file's size for float32 elements.
std::string ReadNpyFileHeader(const std::string& strPath, CNpyArrayHeader& header);

// The float32 elements nFirst to nFirst + nCount of a .npy file whose header was read, handed
// to fnPiece in pieces of a whole number of nUnit elements (nUnit divides nCount), each with
// the index of its first element from nFirst.
using FnFloatPiece = std::function<void(uint64_t nAt, const float* pValues, uint64_t nValues)>;
std::string ReadNpyPieces(const std::string& strPath, const CNpyArrayHeader& header,
                          uint64_t nFirst, uint64_t nCount, uint64_t nUnit,
                          const FnFloatPiece& fnPiece, const FnReadProgress& fnProgress);

// A sparse matrix of an .npz, densified, with the axes stored beside it; the file's lines are
// m/z bins, its columns rows, and the cells are laid out as a grid's (row i, m/z bin j at
// i * m_nLines + j). strRowName is "time", "scan" or "mobility", as found.
class CNpzMatrix
{
public:
    uint64_t m_nLines = 0, m_nColumns = 0; // m/z bins, row bins
    std::vector<float> m_cells;            // m_nColumns * m_nLines
    std::vector<float> m_mzAxis, m_rowAxis;
    std::string m_strRowName;
};
std::string ReadNpz(const std::string& strPath, CNpzMatrix& matrix,
                    const FnReadProgress& fnProgress);
