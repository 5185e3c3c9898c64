#pragma once
// The matrices that process writes, read back for a stack: a .npy header of any rank, and the
// compressed sparse rows of a .npz (ours, or scipy.sparse.save_npz's, stored or deflated).

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

class CNpyHeader
{
public:
    std::string m_strDescr; // "<f4"
    bool m_bFortranOrder = false;
    std::vector<uint64_t> m_shape;
    uint64_t m_nDataOffset = 0; // where the elements start
};

// Reads a .npy header (format 1.0) at the stream's position; empty or what is wrong.
std::string ReadNpyHeader(std::istream& in, CNpyHeader& header);

class CCsrMatrix
{
public:
    std::vector<uint64_t> m_shape; // (lines, cells of a line)
    std::vector<int64_t> m_indptr; // lines + 1
    std::vector<int64_t> m_indices;
    std::vector<float> m_data;

    // Lines [nFirst, nFirst + nCount) as dense float cells into pLines.
    void Expand(uint64_t nFirst, uint64_t nCount, float* pLines) const;
};

// The shape of a .npz's sparse matrix alone (its shape member); empty or what is wrong.
std::string ReadCsrShape(const std::string& strPath, std::vector<uint64_t>& shape);
// The whole sparse matrix, checked: its pointers rise within its values, its indices are
// inside a line. Empty or what is wrong.
std::string ReadCsrNpz(const std::string& strPath, CCsrMatrix& matrix);
