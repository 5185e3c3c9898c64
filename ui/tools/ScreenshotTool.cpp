// Takes the README's pictures: shows the main dialog as the program does, waits for its
// first status, saves it as main-dialog.png, then opens the About box from the window menu
// and saves it as about-box.png, both into the folder given as the first argument. Given a
// matrix file as well, it shows that in the matrix window, zoomed about its most intense
// cell with the profiles there pinned, and saves matrix-window.png.

#include "BinnerDialog.h"
#include "MapView.h"
#include "MatrixWindow.h"
#include "Resource.h"
#include "Resources.h"
#include "Version.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

#include <cstdio>

namespace
{
// Draws the widget into a pixmap and writes it under the given name in the folder. A picture that
// can't be written, for instance because the folder doesn't exist, is reported on standard output
// and returned as false, which the callers carry into the exit code.
bool SaveGrab(QWidget& widget, const QDir& folder, const QString& strName)
{
    const QString strPath = folder.filePath(strName);
    const bool bSaved = widget.grab().save(strPath, "PNG");
    std::printf("%s %s\n", bSaved ? "wrote" : "could not write", qPrintable(strPath));
    return bSaved;
}
// The view point that shows a cell, or (-1, -1).
QPoint PointOf(const CMapView& view, uint32_t nRow, uint32_t nMz)
{
    // The layout places the plot within the picture, so it is shifted by the picture's origin to
    // get the view coordinates that CellAt and the mouse events use.
    const QRect plot = view.Picture().Layout().m_plot.translated(view.PictureOrigin());
    // Pixels are tried row by row from the top left, so the result is the first one that maps to
    // the cell. QRect's bottom and right are still inside the rectangle, hence the <= in both
    // loops.
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x)
        {
            uint32_t i = 0, j = 0;
            if (view.CellAt(QPoint(x, y), i, j) && i == nRow && j == nMz)
                return QPoint(x, y);
        }
    return QPoint(-1, -1);
}

// Runs its own event loop until the picture is taken: the first timer zooms and clicks, the second
// grabs and quits. The lambdas capture locals by reference, which holds because loop.exec() keeps
// this function from returning before they have run.
bool GrabMatrixWindow(const QString& strMatrix, const QDir& folder)
{
    QString strError;
    CMatrixWindow* pWindow = CMatrixWindow::FromFile(strMatrix, nullptr, strError);
    if (!pWindow)
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(strMatrix), qPrintable(strError));
        return false;
    }
    pWindow->resize(1100, 860);
    pWindow->show();
    bool bOk = false;
    QEventLoop loop;
    QTimer::singleShot(800, pWindow,
                       [&]
                       {
                           CMapView& view = pWindow->View();
                           const CCellRange whole = view.WholeRange();
                           // The most intense cell, and the region about it.
                           const CGridView& grid = view.Grid();
                           uint32_t nRow = 0, nMz = 0;
                           // The comparison is strict, so among equal maxima the first in row
                           // order wins, and a grid with no cell above the first keeps (0, 0).
                           for (uint32_t i = 0; i < grid.m_nRows; ++i)
                               for (uint32_t j = 0; j < grid.m_nMz; ++j)
                                   if (grid.Value(i, j) > grid.Value(nRow, nMz))
                                   {
                                       nRow = i;
                                       nMz = j;
                                   }
                           const auto spanAbout = [](uint32_t nAt, uint32_t nLast, uint32_t nHalf)
                           {
                               // Tested before subtracting, because unsigned values would wrap
                               // below zero. With nAt 5 and nHalf 15 the span starts at 0 and ends
                               // at 20, or at nLast if that is smaller.
                               const uint32_t nFirst = nAt > nHalf ? nAt - nHalf : 0;
                               return std::make_pair(nFirst, std::min(nLast, nAt + nHalf));
                           };
                           // At most 31 rows (15 + 1 + 15) and 161 m/z columns (80 + 1 + 80) are
                           // shown, fewer at an edge.
                           const auto [nRowFirst, nRowLast] = spanAbout(nRow, whole.m_nRowLast, 15);
                           const auto [nMzFirst, nMzLast] = spanAbout(nMz, whole.m_nMzLast, 80);
                           view.ShowRange({nRowFirst, nRowLast, nMzFirst, nMzLast});
                           // Looked up only after ShowRange, since the cell's place in the view
                           // depends on the range shown.
                           const QPoint at = PointOf(view, nRow, nMz);
                           // Pointed at and clicked: the profiles are pinned there.
                           const QPoint global = view.mapToGlobal(at);
                           QMouseEvent move(QEvent::MouseMove, at, global, Qt::NoButton,
                                            Qt::NoButton, Qt::NoModifier);
                           // sendEvent returns once the view has handled the event, so move, press
                           // and release arrive in that order.
                           QCoreApplication::sendEvent(&view, &move);
                           QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                             Qt::LeftButton, Qt::NoModifier);
                           QCoreApplication::sendEvent(&view, &press);
                           QMouseEvent release(QEvent::MouseButtonRelease, at, global,
                                               Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                           QCoreApplication::sendEvent(&view, &release);
                           // Returning to the loop for 300 ms lets the window process what the
                           // click set off before it is grabbed.
                           QTimer::singleShot(300, pWindow,
                                              [&]
                                              {
                                                  bOk =
                                                      SaveGrab(*pWindow, folder,
                                                               QStringLiteral("matrix-window.png"));
                                                  loop.quit();
                                              });
                       });
    loop.exec();
    pWindow->close();
    return bOk;
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral(ORVANTO_INTERNAL_NAME));
    QApplication::setWindowIcon(LoadIconResource(IDR_MAINICON));
    // Counted after QApplication has taken the Qt options it knows out of argc and argv, so only
    // the tool's own arguments remain.
    if (argc != 2 && argc != 3)
    {
        std::fprintf(stderr, "usage: %s FOLDER [MATRIX]\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));

    CBinnerDialog dlg;
    bool bOk = true;
    // Set before DoModal, whose loop fires it.
    QTimer::singleShot(600, &dlg,
                       [&]
                       {
                           bOk = SaveGrab(dlg, folder, QStringLiteral("main-dialog.png"));
                           // The About box is modal: grab and close it from inside its loop.
                           QTimer::singleShot(
                               600, &dlg,
                               [&]
                               {
                                   QWidget* pAbout = QApplication::activeModalWidget();
                                   // A missing box or an earlier failure makes the result false
                                   // and skips this picture.
                                   bOk = pAbout && bOk &&
                                         SaveGrab(*pAbout, folder, QStringLiteral("about-box.png"));
                                   if (pAbout)
                                       pAbout->close();
                               });
                           // Returns only when the timer above has closed the box; reject() then
                           // ends DoModal.
                           dlg.OnSysCommand(IDM_ABOUT);
                           dlg.reject();
                       });
    dlg.DoModal();
    // The matrix call stands before && bOk, so its picture is attempted even if an earlier one
    // failed.
    if (argc == 3)
        bOk = GrabMatrixWindow(QString::fromLocal8Bit(argv[2]), folder) && bOk;
    return bOk ? 0 : 1;
}
