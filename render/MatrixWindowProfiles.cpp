// The profiles under the maps: the spectrum and the chromatogram at the cursor (the
// chromatogram over an m/z window, as ions are extracted), or both summed over the view.

#include "MatrixWindow.h"

#include "MatrixWindowRun.h"
#include "ProfileView.h"
#include "ReadingNumbers.h"

#include <QComboBox>
#include <QDoubleSpinBox>

#include <cmath>

namespace
{
// One part per million, as a factor on an m/z value.
constexpr double PPM = 1e-6;

QString Text(const std::string& str)
{
    return QString::fromStdString(str);
}

// A cell's intensity for a sum: a cell that is no number adds nothing.
double Addend(float fValue)
{
    return std::isfinite(fValue) ? double(fValue) : 0.0;
}
} // namespace

// A negative width counts as 0, which means the cursor's bin alone. Only a pinned profile is
// redrawn here; otherwise the new window takes effect the next time ShowProfiles runs.
void CMatrixWindow::SetChromatogramWindow(double dHalfWidth, bool bPpm)
{
    m_dWindow = std::max(0.0, dHalfWidth);
    m_bWindowPpm = bPpm;
    {
        // The controls are set without emitting their signals, so the setting made here does not
        // come back as a user's change. The exact width stays in m_dWindow even where the spin box
        // rounds it.
        const QSignalBlocker blockWidth(m_pWindow), blockUnit(m_pWindowUnit);
        m_pWindow->setValue(m_dWindow);
        m_pWindowUnit->setCurrentIndex(bPpm ? 0 : 1);
    }
    if (m_pProfileRun && m_pinned)
        ShowProfiles(*m_pProfileRun, m_pinned->first, m_pinned->second, true);
}

void CMatrixWindow::SetProfiles(EProfiles eProfiles)
{
    m_eProfiles = eProfiles;
    // Entry 0 of the box is the cursor and entry 1 the sum. It is touched only when it differs,
    // which ends the round if the box's own change led here.
    if (m_pProfiles->currentIndex() != int(eProfiles == EProfiles::SummedOverView))
        m_pProfiles->setCurrentIndex(int(eProfiles == EProfiles::SummedOverView));
    if (!m_pProfileRun)
        return;
    const CCellRange range = m_pProfileRun->m_pView->Range();
    // Without a pin there is no cell to return to, so the first shown row and bin stand in until
    // the mouse names another. Summing over the view uses neither.
    const auto [nRow, nMz] = m_pinned.value_or(std::pair(range.m_nRowFirst, range.m_nMzFirst));
    ShowProfiles(*m_pProfileRun, nRow, nMz, m_pinned.has_value());
}

// Both profiles span the range that the run's map shows now. The row and bin are indices into the
// whole matrix, not into that range.
void CMatrixWindow::ShowProfiles(const CRun& run, uint32_t nRow, uint32_t nMz, bool bPinned)
{
    const CGridView grid = run.m_matrix.View();
    const CCellRange range = run.m_pView->Range();
    const QString strPin = bPinned ? "  (pinned)" : "";
    // The run is named in the titles only when there is more than one map it could belong to.
    const QString strOf = m_runs.size() > 1 || m_pComparison ? " · " + run.m_strName : "";
    std::vector<double> mzAxis, spectrum, rowAxis, chromatogram;
    for (uint32_t j = range.m_nMzFirst; j <= range.m_nMzLast; ++j)
        mzAxis.push_back(grid.m_pMzAxis[j]);
    for (uint32_t i = range.m_nRowFirst; i <= range.m_nRowLast; ++i)
        rowAxis.push_back(grid.m_pRowAxis[i]);
    spectrum.assign(mzAxis.size(), 0.0);
    chromatogram.assign(rowAxis.size(), 0.0);

    if (m_eProfiles == EProfiles::SummedOverView)
    {
        // One pass fills both profiles: each cell is added to its bin's total and to its row's.
        // Subtracting the first index turns a matrix index into a place in the profile.
        for (uint32_t i = range.m_nRowFirst; i <= range.m_nRowLast; ++i)
            for (uint32_t j = range.m_nMzFirst; j <= range.m_nMzLast; ++j)
            {
                const double d = Addend(grid.Value(i, j));
                spectrum[j - range.m_nMzFirst] += d;
                chromatogram[i - range.m_nRowFirst] += d;
            }
        const uint32_t nRows = range.m_nRowLast - range.m_nRowFirst + 1;
        const uint32_t nBins = range.m_nMzLast - range.m_nMzFirst + 1;
        m_pSpectrum->SetProfile(
            std::move(mzAxis), std::move(spectrum),
            QString("Spectrum summed over the view's %1 rows").arg(nRows) + strOf, false);
        m_pChromatogram->SetProfile(
            std::move(rowAxis), std::move(chromatogram),
            QString("Chromatogram summed over the view's %1 m/z bins").arg(nBins) + strOf, false);
        return;
    }

    for (uint32_t j = range.m_nMzFirst; j <= range.m_nMzLast; ++j)
        spectrum[j - range.m_nMzFirst] = grid.Value(nRow, j);
    // The chromatogram's bins: those whose m/z lies within the window about the cursor's.
    const double dCentre = grid.m_pMzAxis[nMz];
    // A ppm window grows with m/z: 10 ppm at m/z 500 is 500 * 10 * 1e-6 = 0.005 to either side,
    // while a width in Da is the same everywhere.
    const double dHalf = m_bWindowPpm ? dCentre * m_dWindow * PPM : m_dWindow;
    uint32_t nFirst = nMz, nLast = nMz;
    if (m_dWindow > 0.0)
    {
        // Walks outwards from the cursor's bin and stops at the first bin too far away, which
        // relies on the m/z axis being in order. The walk is bounded by the matrix, not the view,
        // so bins outside the shown range also count. The index tests come first to keep it within
        // the axis.
        while (nFirst > 0 && std::fabs(grid.m_pMzAxis[nFirst - 1] - dCentre) <= dHalf)
            --nFirst;
        while (nLast + 1 < grid.m_nMz && std::fabs(grid.m_pMzAxis[nLast + 1] - dCentre) <= dHalf)
            ++nLast;
    }
    for (uint32_t i = range.m_nRowFirst; i <= range.m_nRowLast; ++i)
    {
        double dSum = 0.0;
        // A single bin is passed on as it is, so a cell without a number, such as an empty one of
        // a log ratio, stays one. In a sum over several bins it would spoil the whole row, so
        // there it adds nothing.
        for (uint32_t j = nFirst; j <= nLast; ++j)
            dSum += nFirst == nLast ? grid.Value(i, j) : Addend(grid.Value(i, j));
        chromatogram[i - range.m_nRowFirst] = dSum;
    }

    const QString strRowValue =
        Text(AxisValueText(grid.m_pRowAxis[nRow], grid.m_pRowAxis, grid.m_nRows));
    const QString strMz = Text(AxisValueText(dCentre, grid.m_pMzAxis, grid.m_nMz));
    QString strWindow;
    // The title also says how many bins the window caught: from bin 7 to bin 9 gives 9 - 7 + 1 = 3
    // bins. A narrow window may hold just the cursor's own.
    if (m_dWindow > 0.0)
        strWindow = QString(" ± %1 %2 (%3 %4)")
                        .arg(m_dWindow, 0, 'g', 6)
                        .arg(m_bWindowPpm ? "ppm" : "Da")
                        .arg(nLast - nFirst + 1)
                        .arg(nLast == nFirst ? "bin" : "bins");
    m_pSpectrum->SetProfile(std::move(mzAxis), std::move(spectrum),
                            (grid.m_eRows == ERowAxis::Time ? QString("Spectrum at %1 min")
                             : grid.m_eRows == ERowAxis::Mobility
                                 ? QString("Spectrum at ion mobility %1")
                                 : QString("Spectrum of scan %1"))
                                    .arg(strRowValue) +
                                strOf + strPin,
                            bPinned);
    m_pChromatogram->SetProfile(
        std::move(rowAxis), std::move(chromatogram),
        QString("Chromatogram of m/z %1").arg(strMz) + strWindow + strOf + strPin, bPinned);
}
