#pragma once
// One averaged grid as its writers and the pictures see it: the m/z axis across, the row axis
// (scan numbers or retention times) and the cells, row i and m/z bin j at i * M + j as in the
// job. A view lends arrays it does not own, so that a grid of hundreds of megabytes is
// written or drawn without a copy.

#include "BinningParameters.h"

#include <cstddef>
#include <cstdint>

class CGridView
{
public:
    const float* m_pMzAxis = nullptr;  // M values
    const float* m_pRowAxis = nullptr; // R values
    const float* m_pValues = nullptr;  // R * M values
    uint32_t m_nMz = 0;                // M
    uint32_t m_nRows = 0;              // R
    ERowAxis m_eRows = ERowAxis::Scan; // what the rows are
    // A cube's third axis (ion mobility), K values, the cell of row i, third bin k and m/z
    // bin j at (i * K + k) * M + j; null for a matrix, whose K is 1.
    const float* m_pThirdAxis = nullptr;
    uint32_t m_nThird = 1; // K

    float Value(uint32_t nRow, uint32_t nMz) const { return m_pValues[size_t(nRow) * m_nMz + nMz]; }
    bool IsEmpty() const { return m_nMz == 0 || m_nRows == 0; }
    bool IsCube() const { return m_pThirdAxis != nullptr; }
};

// How people read a row axis: its name, its title on a picture, the unit after a value.
class CRowAxisWords
{
public:
    const char* m_szName;
    const char* m_szTitle;
    const char* m_szUnit;
};

inline CRowAxisWords RowAxisWords(ERowAxis eRows)
{
    switch (eRows)
    {
        case ERowAxis::Time:
            return {"retention time", "Retention time (min)", " min"};
        case ERowAxis::Mobility:
            return {"ion mobility", "Ion mobility", ""};
        case ERowAxis::Scan:
            break;
    }
    return {"scan number", "Scan number", ""};
}
