// Runs side by side: a run joins when its grid is the others', and the comparison map holds
// the difference or the log ratio of two of them, cell by cell.

#include "MatrixWindow.h"

#include "MatrixWindowRun.h"

#include <QComboBox>

#include <cmath>
#include <limits>

namespace
{
// The comparison of a and b, cell by cell. A log ratio needs a floor under both values, or a
// peak in one run alone would be infinitely large: the smallest intensity of the two runs,
// about the noise level of the instrument. Cells empty in both have no ratio (NaN).
CMatrix Compared(const CMatrix& a, const CMatrix& b, EComparison eComparison)
{
    CMatrix compared;
    compared.m_mzAxis = a.m_mzAxis;
    compared.m_rowAxis = a.m_rowAxis;
    compared.m_eRows = a.m_eRows;
    compared.m_values.resize(a.m_values.size());
    float fFloor = std::numeric_limits<float>::max();
    for (const CMatrix* pMatrix : {&a, &b})
        for (float f : pMatrix->m_values)
            if (f > 0.0f && f < fFloor)
                fFloor = f;
    for (size_t k = 0; k < a.m_values.size(); ++k)
    {
        const float fA = a.m_values[k], fB = b.m_values[k];
        if (eComparison == EComparison::Difference)
            compared.m_values[k] = fA - fB;
        else if (fA > 0.0f || fB > 0.0f)
            compared.m_values[k] = float(std::log2((std::max(fA, 0.0f) + double(fFloor)) /
                                                   (std::max(fB, 0.0f) + double(fFloor))));
        else
            compared.m_values[k] = NAN;
    }
    return compared;
}
} // namespace

QString CMatrixWindow::AddRun(CMatrix matrix, const QString& strName)
{
    if (IsLoaded() && !SameGrid(matrix, m_runs.front()->m_matrix))
        return QString("its grid (%1 m/z by %2 rows) is not that of %3 (%4 by %5): only runs of "
                       "one grid can be compared")
            .arg(matrix.m_mzAxis.size())
            .arg(matrix.m_rowAxis.size())
            .arg(m_runs.front()->m_strName)
            .arg(m_runs.front()->m_matrix.m_mzAxis.size())
            .arg(m_runs.front()->m_matrix.m_rowAxis.size());
    AddPane(std::move(matrix), strName, false);
    if (m_eComparison != EComparison::None)
        UpdateComparison();
    return {};
}

void CMatrixWindow::SetComparison(EComparison eComparison, size_t nA, size_t nB)
{
    m_eComparison = eComparison;
    m_nRunA = nA;
    m_nRunB = nB;
    m_pCompare->setCurrentIndex(int(eComparison));
    if (nA < m_runs.size())
        m_pRunA->setCurrentIndex(int(nA));
    if (nB < m_runs.size())
        m_pRunB->setCurrentIndex(int(nB));
    UpdateComparison();
}

void CMatrixWindow::OnComparisonChosen()
{
    const int nChosen = m_pCompare->currentIndex();
    SetComparison(nChosen == 1   ? EComparison::Difference
                  : nChosen == 2 ? EComparison::LogRatio
                                 : EComparison::None,
                  size_t(std::max(0, m_pRunA->currentIndex())),
                  size_t(std::max(0, m_pRunB->currentIndex())));
}

void CMatrixWindow::UpdateComparison()
{
    if (m_pComparison)
    {
        if (m_pProfileRun == m_pComparison.get())
            m_pProfileRun = m_runs.empty() ? nullptr : m_runs.front().get();
        delete m_pComparison->m_pView;
        m_pComparison.reset();
    }
    if (m_eComparison == EComparison::None || m_nRunA >= m_runs.size() ||
        m_nRunB >= m_runs.size() || m_nRunA == m_nRunB)
    {
        LayOutMaps();
        return;
    }
    const CRun& a = *m_runs[m_nRunA];
    const CRun& b = *m_runs[m_nRunB];
    const QString strName = m_eComparison == EComparison::Difference
                                ? QString("%1 − %2").arg(a.m_strName, b.m_strName)
                                : QString("log₂(%1 / %2)").arg(a.m_strName, b.m_strName);
    AddPane(Compared(a.m_matrix, b.m_matrix, m_eComparison), strName, true);
}
