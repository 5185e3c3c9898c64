// The matrix window, headless: it fits its picture to its size, reads out the cell under the
// mouse and saves the full-size picture.

#include "MatrixWindow.h"
#include "MapView.h"
#include "MatrixPicture.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// 4 m/z bins by 3 retention times; the largest value at the last m/z and the last time.
CMatrix SmallMatrix()
{
    CMatrix matrix;
    matrix.m_mzAxis = {100.0f, 100.5f, 101.0f, 101.5f};
    matrix.m_rowAxis = {0.5f, 1.0f, 1.5f};
    // Stored row by row with m/z running fastest: row 2, m/z bin 3 is at index 2 * 4 + 3 = 11, the
    // 12345.5.
    matrix.m_values = {
        10.0f, 0.0f,   1000.0f, 1.0f,     // 0.5 min
        0.0f,  100.0f, 0.0f,    0.0f,     // 1 min
        5.0f,  0.0f,   0.0f,    12345.5f, // 1.5 min
    };
    matrix.m_eRows = ERowAxis::Time;
    return matrix;
}

// sendEvent delivers the move before it returns, so callers can check the read-out straight away.
// It doesn't take ownership, which is why the event can live on the stack.
void MoveMouse(QWidget& widget, QPoint point)
{
    QMouseEvent move(QEvent::MouseMove, point, widget.mapToGlobal(point), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &move);
}

// The middle of cell (row, m/z) in view coordinates.
QPoint CellInView(const CMapView& view, uint32_t nRow, uint32_t nMz)
{
    const QRect& plot = view.Picture().Layout().m_plot;
    // The 4 and the 3 below are the bin counts of SmallMatrix, so this suits only that grid. In a
    // plot 800 pixels wide, m/z bin 3 gives 3.5 * 800 / 4 = 700. Rows count upwards from the
    // bottom edge, hence the subtraction.
    const int nX = plot.left() + int((nMz + 0.5) * plot.width() / 4);
    const int nY = plot.bottom() - int((nRow + 0.5) * plot.height() / 3);
    // The plot's rectangle is relative to the picture, so the picture's place in the view is
    // added.
    return view.PictureOrigin() + QPoint(nX, nY);
}
} // namespace

class CMatrixWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void PictureFollowsTheWindowSize()
    {
        CMatrixWindow window(SmallMatrix(), "/data/run.csv");
        // The same window is first large and then small, so a picture that failed to shrink with
        // it would no longer fit.
        for (const QSize size : {QSize(1400, 1000), QSize(700, 500)})
        {
            window.resize(size);
            window.show();
            // Lets the pending show and resize events be handled before the picture is measured.
            QCoreApplication::processEvents();
            const QSize picture = window.View().Picture().Image().size();
            QVERIFY2(picture.width() <= window.View().width() &&
                         picture.height() <= window.View().height(),
                     qPrintable(QString("%1x%2").arg(picture.width()).arg(picture.height())));
            // Not a shrunken copy: the plot takes most of the view.
            QVERIFY(window.View().Picture().Layout().m_plot.width() > window.View().width() / 2);
        }
        QCOMPARE(window.windowTitle(), QString("run.csv - Matrix"));
    }

    void ReadOutNamesTheCellUnderTheMouse()
    {
        CMatrixWindow window(SmallMatrix(), "/data/run.csv");
        window.resize(900, 700);
        window.show();
        QCoreApplication::processEvents();
        CMapView& view = window.View();

        MoveMouse(view, CellInView(view, 2, 3));
        QCOMPARE(window.ReadOut(),
                 QString("m/z 101.5    retention time 1.5 min    intensity 12345.5"));
        // A cell holding zero is still read out, as intensity 0, not treated as lying off the map.
        MoveMouse(view, CellInView(view, 1, 0));
        QCOMPARE(window.ReadOut(), QString("m/z 100    retention time 1 min    intensity 0"));
        // This corner is outside the plot, so the hint must replace the read-out of the previous
        // cell.
        MoveMouse(view, QPoint(1, 1));
        QVERIFY(window.ReadOut().startsWith("Point at the map"));
    }

    void SavesTheFullSizePicture()
    {
        CMatrixWindow window(SmallMatrix(), "/data/run.csv");
        // The expected picture below is built without any window size, so saving must not depend
        // on this one.
        window.resize(700, 500);
        window.LinearBox().setChecked(true);
        QTemporaryDir dir;
        const QString strPath = dir.filePath("run.png");
        QCOMPARE(window.SavePicture(strPath), QString());

        const CMatrix matrix = SmallMatrix();
        CPictureOptions options;
        // The title is drawn into the image, so it must match the window's own for the pixels to
        // be equal.
        options.m_strTitle = PictureTitle("run.csv", matrix.View(), "");
        options.m_bLinear = true;
        options.m_pColours = &CColourTable::Viridis(); // the window's first table
        const CMatrixPicture expected(matrix.View(), options);
        QImage saved(strPath);
        // A loaded PNG may come back in another pixel format, which would make equal pictures
        // compare as different. If the load failed, the null image would fail here too.
        QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), expected.Image());

        QVERIFY(window.SavePicture(dir.filePath("no/such/folder.png")) != QString());
        QVERIFY(window.findChild<QPushButton*>() != nullptr);
        QCOMPARE(window.findChild<QPushButton*>()->text(), QString("Save &Picture..."));
    }

    void RefusesAFileThatIsNoMatrix()
    {
        QTemporaryDir dir;
        const QString strPath = dir.filePath("bad.csv");
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("ScanNum->,1.000000\n100.000000,x\n");
        // Closing flushes the text to disk before FromFile opens the path.
        file.close();
        QString strError;
        QVERIFY(CMatrixWindow::FromFile(strPath, nullptr, strError) == nullptr);
        QVERIFY2(strError.startsWith("line 2, field 2:"), qPrintable(strError));
    }
};

// Supplies main with the application object that widgets need, then runs the private slots as
// tests. The moc include after it is needed because the Q_OBJECT class is defined in a source
// file.
QTEST_MAIN(CMatrixWindowTest)
#include "MatrixWindowTest.moc"
