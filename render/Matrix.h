#pragma once
// A matrix read back from a file, owning its arrays; a CGridView (the engine's) lends them.

#include "matrix/GridView.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CMatrix
{
public:
    std::vector<float> m_mzAxis;
    std::vector<float> m_rowAxis;
    std::vector<float> m_values;
    ERowAxis m_eRows = ERowAxis::Scan;

    CGridView View() const
    {
        CGridView view;
        view.m_pMzAxis = m_mzAxis.data();
        view.m_pRowAxis = m_rowAxis.data();
        view.m_pValues = m_values.data();
        view.m_nMz = uint32_t(m_mzAxis.size());
        view.m_nRows = uint32_t(m_rowAxis.size());
        view.m_eRows = m_eRows;
        return view;
    }
};
