#pragma once
// One averaged grid as the pictures see it: the m/z axis across, the row axis (scan numbers
// or retention times) and the intensities, row i and m/z bin j at i * M + j as in the job
// record. A view lends the job's own arrays, so a picture of a run needs no copy of a grid
// that may be hundreds of megabytes; a matrix owns arrays read back from a file.

#include <cstddef>
#include <cstdint>
#include <vector>

class CGridView
{
public:
    const float* m_pMzAxis = nullptr;  // M values
    const float* m_pRowAxis = nullptr; // R values
    const float* m_pValues = nullptr;  // R * M values
    uint32_t m_nMz = 0;                // M
    uint32_t m_nRows = 0;              // R
    bool m_bTimeRows = false;          // rows are retention times, else scan numbers

    float Value(uint32_t nRow, uint32_t nMz) const { return m_pValues[size_t(nRow) * m_nMz + nMz]; }
    bool IsEmpty() const { return m_nMz == 0 || m_nRows == 0; }
};

class CMatrix
{
public:
    std::vector<float> m_mzAxis;
    std::vector<float> m_rowAxis;
    std::vector<float> m_values;
    bool m_bTimeRows = false;

    CGridView View() const
    {
        CGridView view;
        view.m_pMzAxis = m_mzAxis.data();
        view.m_pRowAxis = m_rowAxis.data();
        view.m_pValues = m_values.data();
        view.m_nMz = uint32_t(m_mzAxis.size());
        view.m_nRows = uint32_t(m_rowAxis.size());
        view.m_bTimeRows = m_bTimeRows;
        return view;
    }
};
