// Takes the README's pictures of runs compared: two runs of a stacked study side by side with
// their log ratio, zoomed about the first run's most intense cell on one locked colour scale
// (matrix-compare.png), and the first run alone with the chromatogram of that cell's m/z
// over a window of PPM ppm (30 unless given), pinned (matrix-ppm-chromatogram.png).
//
//   orvanto-compare-screenshot FOLDER STUDY.npy [PPM]

#include "MapView.h"
#include "MatrixWindow.h"
#include "RunSource.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace
{
// The first run's most intense cell.
std::pair<uint32_t, uint32_t> TopCell(const CGridView& grid)
{
    uint32_t nRow = 0, nMz = 0;
    for (uint32_t i = 0; i < grid.m_nRows; ++i)
        for (uint32_t j = 0; j < grid.m_nMz; ++j)
            if (grid.Value(i, j) > grid.Value(nRow, nMz))
            {
                nRow = i;
                nMz = j;
            }
    return {nRow, nMz};
}

// Shows the cells about (row, m/z) and clicks that cell, which pins the profiles there.
void ZoomAndPin(CMapView& view, uint32_t nRow, uint32_t nMz, uint32_t nHalfRows, uint32_t nHalfMz)
{
    const CCellRange whole = view.WholeRange();
    view.ShowRange({nRow > nHalfRows ? nRow - nHalfRows : 0,
                    std::min(whole.m_nRowLast, nRow + nHalfRows), nMz > nHalfMz ? nMz - nHalfMz : 0,
                    std::min(whole.m_nMzLast, nMz + nHalfMz)});
    const QPoint at = view.PointOfCell(nRow, nMz).value_or(QPoint());
    QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    QTest::mouseClick(&view, Qt::LeftButton, {}, at);
}

bool Grab(QWidget& window, const QDir& folder, const char* szName)
{
    QTest::qWait(400);
    const QString strPath = folder.filePath(szName);
    const bool bSaved = window.grab().save(strPath, "PNG");
    std::printf("%s %s\n", bSaved ? "wrote" : "could not write", qPrintable(strPath));
    return bSaved;
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 3 && argc != 4)
    {
        std::fprintf(stderr, "usage: %s FOLDER STUDY.npy [PPM]\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const double dPpm = argc == 4 ? std::atof(argv[3]) : 30.0;
    std::string strError;
    const auto pSource = OpenRunSource(argv[2], strError);
    CMatrix first, second; // the first for its most intense cell
    if (pSource && pSource->RunCount() < 2)
        strError = "a study of two runs or more is needed";
    if (strError.empty())
        strError = pSource->LoadRun(0, first, {});
    if (strError.empty())
        strError = pSource->LoadRun(1, second, {});
    if (!strError.empty())
    {
        std::fprintf(stderr, "%s: %s\n", argv[2], strError.c_str());
        return 1;
    }
    const auto [nRow, nMz] = TopCell(first.View());

    // As the window opens a study: each run named by its input.
    QString strError2;
    CMatrixWindow* pCompare =
        CMatrixWindow::FromFile(QString::fromLocal8Bit(argv[2]), nullptr, strError2);
    if (!pCompare)
        return 1;
    CMatrixWindow& compare = *pCompare;
    compare.AddRun(second, QString::fromStdString(pSource->RunName(1)));
    compare.resize(1500, 980);
    compare.show();
    if (!QTest::qWaitForWindowExposed(&compare))
        return 1;
    compare.SetComparison(EComparison::LogRatio, 0, 1);
    ZoomAndPin(compare.View(), nRow, nMz, 40, 150);
    compare.LockScale(std::pair(compare.View().Picture().Layout().m_scale.m_dLow,
                                compare.View().Picture().Layout().m_scale.m_dHigh));
    const bool bCompared = Grab(compare, folder, "matrix-compare.png");

    delete pCompare;
    CMatrixWindow* pAlone =
        CMatrixWindow::FromFile(QString::fromLocal8Bit(argv[2]), nullptr, strError2);
    if (!pAlone)
        return 1;
    CMatrixWindow& alone = *pAlone;
    alone.resize(1100, 860);
    alone.show();
    if (!QTest::qWaitForWindowExposed(&alone))
        return 1;
    alone.SetChromatogramWindow(dPpm, true);
    ZoomAndPin(alone.View(), nRow, nMz, 60, 60);
    const bool bAlone = Grab(alone, folder, "matrix-ppm-chromatogram.png");
    delete pAlone;
    return bCompared && bAlone ? 0 : 1;
}
