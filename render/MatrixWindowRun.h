#pragma once
// A run as the matrix window holds it: its matrix, its name and its map. The map lends the
// matrix's arrays, so a run never moves once made.

#include "MapView.h"
#include "MatrixWindow.h"

class CMatrixWindow::CRun
{
public:
    CMatrix m_matrix;
    QString m_strName;
    CMapView* m_pView = nullptr;
    bool m_bComparison = false; // the difference or log ratio of two runs
};

// Whether two matrices share one grid: the same axes, value for value.
inline bool SameGrid(const CMatrix& a, const CMatrix& b)
{
    return a.m_eRows == b.m_eRows && a.m_mzAxis == b.m_mzAxis && a.m_rowAxis == b.m_rowAxis;
}
