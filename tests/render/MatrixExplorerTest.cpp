// The matrix window as an explorer, headless, with synthetic wheel, drag, key and mouse
// events against the range its map shows: zoom, pan, the whole map again, the profiles under
// the cursor, the colour scale, the read-out, reading in the background, and saving the view.

#include "ColourTable.h"
#include "MapView.h"
#include "MatrixWindow.h"
#include "ProfileView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
constexpr uint32_t MZ_BINS = 200, ROWS = 60;

// m/z 100 + 0.5 j, retention times with the float noise of a written axis; value 1 + i + j
// everywhere and one peak of 1e6 at bin 150 of row 40 (of a shorter grid, its last row).
CMatrix GeneratedMatrix(uint32_t nMz = MZ_BINS, uint32_t nRows = ROWS)
{
    CMatrix matrix;
    for (uint32_t j = 0; j < nMz; ++j)
        matrix.m_mzAxis.push_back(100.0f + 0.5f * float(j));
    for (uint32_t i = 0; i < nRows; ++i)
        matrix.m_rowAxis.push_back(0.05f + 0.13f * float(i) + 1e-6f);
    for (uint32_t i = 0; i < nRows; ++i)
        for (uint32_t j = 0; j < nMz; ++j)
            matrix.m_values.push_back(i == std::min(40u, nRows - 1) && j == 150 ? 1e6f
                                                                                : float(1 + i + j));
    matrix.m_eRows = ERowAxis::Time;
    return matrix;
}

// The view point that shows cell (row, m/z), found by asking the view.
QPoint PointOf(const CMapView& view, uint32_t nRow, uint32_t nMz)
{
    const QRect plot = view.Picture().Layout().m_plot.translated(view.PictureOrigin());
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x)
        {
            uint32_t i = 0, j = 0;
            if (view.CellAt(QPoint(x, y), i, j) && i == nRow && j == nMz)
                return QPoint(x, y);
        }
    return QPoint(-1, -1);
}

void Wheel(CMapView& view, QPoint at, int nNotches)
{
    QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120 * nNotches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
}

void Drag(CMapView& view, Qt::MouseButton button, QPoint from, QPoint to)
{
    QTest::mousePress(&view, button, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, view.mapToGlobal(to), Qt::NoButton, button,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, button, {}, to);
}

void Hover(CMapView& view, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
}

// A drag made of nSteps moves of one pixel each, as a slow hand makes it.
void SlowDrag(CMapView& view, Qt::MouseButton button, QPoint from, QPoint step, int nSteps)
{
    QTest::mousePress(&view, button, {}, from);
    QPoint at = from;
    for (int i = 0; i < nSteps; ++i)
    {
        at += step;
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, button,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
    }
    QTest::mouseRelease(&view, button, {}, at);
}

uint32_t Width(const CCellRange& range)
{
    return range.m_nMzLast - range.m_nMzFirst + 1;
}
} // namespace

class CMatrixExplorerTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_pWindow = new CMatrixWindow(GeneratedMatrix(), "/data/run.csv");
        m_pWindow->resize(1100, 860);
        m_pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
    }
    void cleanup() { delete m_pWindow.data(); }

    // The map fills most of the window at its default size, whatever the grid's shape; the
    // title rounds the axis ends for reading.
    void MapFillsTheWindow_data()
    {
        QTest::addColumn<uint32_t>("nMz");
        QTest::addColumn<uint32_t>("nRows");
        QTest::newRow("200 x 60") << 200u << 60u;
        QTest::newRow("651 x 75") << 651u << 75u;
        QTest::newRow("6000 x 8") << 6000u << 8u;
        QTest::newRow("651 x 75, narrow") << 651u << 75u;
    }
    void MapFillsTheWindow()
    {
        QFETCH(uint32_t, nMz);
        QFETCH(uint32_t, nRows);
        CMatrixWindow window(GeneratedMatrix(nMz, nRows), "/data/run.csv");
        if (QString(QTest::currentDataTag()).endsWith("narrow"))
            window.resize(760, 860); // fewer pixels across than m/z bins
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect& plot = window.View().Picture().Layout().m_plot;
        QCOMPARE(window.View().Picture().Layout().m_mz.m_bFilling,
                 QString(QTest::currentDataTag()).endsWith("narrow") || nMz == 6000);
        QVERIFY2(plot.width() >= window.View().width() / 2 &&
                     plot.height() >= window.View().height() / 2,
                 qPrintable(QString("%1x%2 in %3x%4")
                                .arg(plot.width())
                                .arg(plot.height())
                                .arg(window.View().width())
                                .arg(window.View().height())));
        QVERIFY(window.View().Options().m_strTitle.find(QString("retention time 0.05–%1 min")
                                                            .arg(0.05 + 0.13 * (nRows - 1))
                                                            .toStdString()) != std::string::npos);
    }

    // The wheel zooms about the cell under the mouse, which stays under it.
    void WheelZoomsAboutTheCell_data()
    {
        QTest::addColumn<int>("nNotches");
        QTest::addColumn<uint32_t>("nWidth"); // m/z bins shown afterwards
        QTest::newRow("one notch in") << 1 << uint32_t(160);
        QTest::newRow("three notches in") << 3 << uint32_t(102);
        QTest::newRow("out at the whole map") << -1 << MZ_BINS;
    }
    void WheelZoomsAboutTheCell()
    {
        QFETCH(int, nNotches);
        QFETCH(uint32_t, nWidth);
        const QPoint at = PointOf(View(), 20, 60);
        Wheel(View(), at, nNotches);
        QCOMPARE(Width(View().Range()), nWidth);
        uint32_t nRow = 0, nMz = 0;
        QVERIFY(View().CellAt(PointOf(View(), 20, 60), nRow, nMz));
        const QPoint after = PointOf(View(), 20, 60);
        QVERIFY2((after - at).manhattanLength() <= 2 * View().width() / int(nWidth) + 2,
                 qPrintable(QString("moved from %1,%2 to %3,%4")
                                .arg(at.x())
                                .arg(at.y())
                                .arg(after.x())
                                .arg(after.y())));
    }

    // A left drag zooms to its rectangle; a short one is a click and zooms nothing.
    void DragZoomsToTheRectangle()
    {
        Drag(View(), Qt::LeftButton, PointOf(View(), 10, 120), PointOf(View(), 30, 40));
        QCOMPARE(View().Range(), (CCellRange{10, 30, 40, 120}));
        Drag(View(), Qt::LeftButton, PointOf(View(), 20, 80),
             PointOf(View(), 20, 80) + QPoint(1, 1));
        QCOMPARE(View().Range(), (CCellRange{10, 30, 40, 120}));
    }

    // A right or middle drag, or Shift with the left button, pans: the cell under the press
    // follows the mouse; the range keeps its size and stops at the grid's edges.
    void DragPans_data()
    {
        QTest::addColumn<int>("nButton");
        QTest::newRow("right") << int(Qt::RightButton);
        QTest::newRow("middle") << int(Qt::MiddleButton);
    }
    void DragPans()
    {
        QFETCH(int, nButton);
        View().ShowRange({20, 39, 50, 99});
        const QPoint from = PointOf(View(), 30, 60);
        const QPoint to = PointOf(View(), 30, 70);
        Drag(View(), Qt::MouseButton(nButton), to, from); // drag bin 70 to where 60 was
        const CCellRange range = View().Range();
        QCOMPARE(Width(range), 50u);
        QVERIFY2(range.m_nMzFirst >= 59 && range.m_nMzFirst <= 61,
                 qPrintable(QString::number(range.m_nMzFirst)));
        for (int i = 0; i < 20; ++i)
            QTest::keyClick(&View(), Qt::Key_Right);
        QCOMPARE(View().Range().m_nMzLast, MZ_BINS - 1);
        QCOMPARE(Width(View().Range()), 50u);
    }

    // Home, 0 and the Whole Map button show the whole map again.
    void BackToTheWholeMap_data()
    {
        QTest::addColumn<int>("nKey"); // 0: the button
        QTest::newRow("Home") << int(Qt::Key_Home);
        QTest::newRow("0") << int(Qt::Key_0);
        QTest::newRow("button") << 0;
    }
    void BackToTheWholeMap()
    {
        QFETCH(int, nKey);
        View().ShowRange({5, 9, 5, 9});
        if (nKey)
            QTest::keyClick(&View(), Qt::Key(nKey));
        else
        {
            for (QPushButton* pButton : m_pWindow->findChildren<QPushButton*>())
                if (pButton->text() == "&Whole Map")
                    pButton->click();
        }
        QCOMPARE(View().Range(), View().WholeRange());
    }

    // The read-out and the profiles follow the view; values are rounded for reading.
    void ReadOutAndProfilesFollowTheView()
    {
        View().ShowRange({30, 49, 140, 159});
        Hover(View(), PointOf(View(), 40, 150));
        QCOMPARE(m_pWindow->ReadOut(),
                 QString("m/z 175    retention time 5.25 min    intensity 1e+06"));
        const CProfileView& spectrum = m_pWindow->Spectrum();
        QCOMPARE(spectrum.Axis().size(), size_t(20));
        QCOMPARE(spectrum.Axis().front(), 170.0);
        QCOMPARE(spectrum.Values()[10], 1e6);
        QCOMPARE(spectrum.Values()[0], 1.0 + 40 + 140);
        const CProfileView& chromatogram = m_pWindow->Chromatogram();
        QCOMPARE(chromatogram.Values().size(), size_t(20));
        QCOMPARE(chromatogram.Values()[10], 1e6);
        QVERIFY(chromatogram.Caption().startsWith("Chromatogram of m/z 175"));
        QVERIFY(spectrum.Caption().startsWith("Spectrum at 5.25 min"));
    }

    // A click pins the profiles; the mouse moving on leaves them; a click on the same cell
    // lets them follow again.
    void ClickPinsTheProfiles()
    {
        const QPoint at = PointOf(View(), 40, 150);
        QTest::mouseClick(&View(), Qt::LeftButton, {}, at);
        QVERIFY(m_pWindow->Spectrum().Pinned());
        // The cross marks the pinned cell.
        uint32_t nRow = 0, nMz = 0;
        QVERIFY(View().MarkerPoint() && View().CellAt(*View().MarkerPoint(), nRow, nMz));
        QCOMPARE(nRow, 40u);
        QCOMPARE(nMz, 150u);
        Hover(View(), PointOf(View(), 3, 3));
        QVERIFY(m_pWindow->Chromatogram().Caption().startsWith("Chromatogram of m/z 175"));
        QTest::mouseClick(&View(), Qt::LeftButton, {}, PointOf(View(), 40, 150));
        QVERIFY(!m_pWindow->Spectrum().Pinned());
        QVERIFY(!View().MarkerPoint());
        Hover(View(), PointOf(View(), 3, 3));
        QVERIFY(m_pWindow->Chromatogram().Caption().startsWith("Chromatogram of m/z 101.5"));
    }

    // The colour scale's top and bottom by percentile of the intensities, and the tables,
    // viridis first and chosen at the start.
    void ColourScaleEndsAndTables()
    {
        QCOMPARE(m_pWindow->ColoursBox().itemText(0), QString("viridis"));
        QCOMPARE(View().Options().m_pColours, &CColourTable::Viridis());
        QCOMPARE(CColourTable::Viridis().Entry(0), qRgb(0x44, 0x01, 0x54));
        QCOMPARE(CColourTable::Viridis().Entry(255), qRgb(0xFD, 0xE7, 0x25));
        QVERIFY(!View().Options().m_dTop && !View().Options().m_dBottom);

        m_pWindow->TopBox().setCurrentIndex(m_pWindow->TopBox().findData(99.0));
        m_pWindow->BottomBox().setCurrentIndex(m_pWindow->BottomBox().findData(50.0));
        QVERIFY(View().Options().m_dTop && View().Options().m_dBottom);
        // 99 % of 12000 values of about 1 + i + j lie below about 250.
        QVERIFY2(*View().Options().m_dTop > 230 && *View().Options().m_dTop < 260,
                 qPrintable(QString::number(*View().Options().m_dTop)));
        QVERIFY(*View().Options().m_dBottom > 100 && *View().Options().m_dBottom < 140);
        QCOMPARE(View().Picture().Layout().m_scale.m_dHigh, *View().Options().m_dTop);

        m_pWindow->ColoursBox().setCurrentIndex(2);
        QCOMPARE(View().Options().m_pColours, &CColourTable::Grey());
    }

    // Locked on a view of one value, the scale keeps a span: a decade below the value, which
    // keeps its colour; a view of the whole map then shows those ends.
    void LockingOneValueKeepsASpan()
    {
        View().ShowRange({5, 5, 5, 5}); // 11 alone
        QCOMPARE(View().Picture().Layout().m_scale.m_dHigh, 11.0);
        m_pWindow->LockBox().setChecked(true);
        QCOMPARE(m_pWindow->LockedScale(), std::optional(std::pair(1.1, 11.0)));
        View().ShowAll();
        const CIntensityScale& scale = View().Picture().Layout().m_scale;
        QCOMPARE(std::pair(scale.m_dLow, scale.m_dHigh), std::pair(1.1, 11.0));
        m_pWindow->LockBox().setChecked(false);
        QVERIFY(!m_pWindow->LockedScale());
        QCOMPARE(View().Picture().Layout().m_scale.m_dHigh, 1e6);
    }

    // Where a pixel shows several cells, the read-out names the one that gives it its
    // colour: the largest.
    void ReadOutNamesTheColouringCell()
    {
        auto* pWide = new CMatrixWindow(GeneratedMatrix(6000, 8), "/data/wide.csv");
        pWide->resize(800, 700);
        pWide->show();
        QVERIFY(QTest::qWaitForWindowExposed(pWide));
        QVERIFY(pWide->View().Picture().Layout().m_mz.m_nCellsPerPixel > 1);
        const QPoint at = PointOf(pWide->View(), 7, 150);
        QVERIFY(at.x() >= 0);
        Hover(pWide->View(), at);
        QCOMPARE(pWide->ReadOut(),
                 QString("m/z 175    retention time 0.96 min    intensity 1e+06"));
        // The pixel has the top colour of the scale: the peak's.
        const QImage image = pWide->View().Picture().Image();
        QCOMPARE(image.pixel(at - pWide->View().PictureOrigin()),
                 CColourTable::Viridis().Entry(255));
        delete pWide;
    }

    // Esc closes the window.
    void EscCloses()
    {
        QTest::keyClick(&View(), Qt::Key_Escape);
        QTRY_VERIFY(m_pWindow.isNull());
    }

    // Save Picture writes the view as shown (the current zoom) or the full map.
    void SavesTheViewAndTheFullMap()
    {
        View().ShowRange({30, 49, 140, 159});
        QTemporaryDir dir;
        QCOMPARE(m_pWindow->SaveView(dir.filePath("view.png")), QString());
        QCOMPARE(QImage(dir.filePath("view.png")).convertToFormat(QImage::Format_RGB32),
                 View().Picture().Image());
        QCOMPARE(m_pWindow->SavePicture(dir.filePath("map.png")), QString());
        const QImage map(dir.filePath("map.png"));
        QVERIFY(map.width() > View().Picture().Image().width());
    }

    // A file is read on a worker: the window shows at once, busy, and fills in later; a file
    // that is no matrix closes it with a message.
    void ReadsInTheBackground_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("bGood");
        QTest::newRow("a matrix") << QByteArray("RetentionTime->,0.500000,1.000000\n"
                                                "100.000000,1.000000,2.000000\n")
                                  << true;
        QTest::newRow("no matrix")
            << QByteArray("RetentionTime->,0.500000\n100.000000,x\n") << false;
    }
    void ReadsInTheBackground()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, bGood);
        QTemporaryDir dir;
        QFile file(dir.filePath("m.csv"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        QWidget parent;
        QString strMessage;
        QTimer closer;
        connect(&closer, &QTimer::timeout,
                [&]
                {
                    if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    {
                        strMessage = pBox->text();
                        pBox->close();
                    }
                });
        closer.start(10);
        QPointer<CMatrixWindow> pWindow = CMatrixWindow::Open(&parent, dir.filePath("m.csv"));
        QVERIFY(pWindow->isVisible());
        QCOMPARE(pWindow->cursor().shape(), Qt::BusyCursor);
        if (bGood)
        {
            QTRY_VERIFY(pWindow->IsLoaded());
            QCOMPARE(pWindow->cursor().shape(), Qt::ArrowCursor);
            QCOMPARE(pWindow->View().WholeRange(), (CCellRange{0, 1, 0, 0}));
        }
        else
        {
            QTRY_VERIFY(pWindow.isNull());
            QVERIFY2(strMessage.contains("line 2, field 2"), qPrintable(strMessage));
        }
    }

    // Zoomed in, a drag of one pixel at a time pans as far as one fast move would: the
    // parts of a cell add up. A table of zooms, each cell many pixels wide.
    void SlowDragsPan_data()
    {
        QTest::addColumn<uint32_t>("nBins"); // m/z bins shown
        QTest::addColumn<int>("nPixels");    // dragged, one at a time
        QTest::newRow("10 bins, 300 px") << 10u << 300;
        QTest::newRow("4 bins, 500 px") << 4u << 500;
        QTest::newRow("1 bin, 900 px") << 1u << 900;
    }
    void SlowDragsPan()
    {
        QFETCH(uint32_t, nBins);
        QFETCH(int, nPixels);
        View().ShowRange({20, 20 + nBins - 1, 100, 100 + nBins - 1});
        const double dPixelsPerBin = double(View().Picture().Layout().m_plot.width()) / nBins;
        const QPoint from =
            View().Picture().Layout().m_plot.translated(View().PictureOrigin()).center();
        SlowDrag(View(), Qt::RightButton, from, QPoint(-1, 0), nPixels);
        const int nExpected = int(nPixels / dPixelsPerBin);
        const int nMoved = int(View().Range().m_nMzFirst) - 100;
        QVERIFY2(std::abs(nMoved - nExpected) <= 1,
                 qPrintable(QString("moved %1 bins, expected %2").arg(nMoved).arg(nExpected)));
        QVERIFY(nMoved >= 1);
        QCOMPARE(Width(View().Range()), nBins);
    }

    // No view is a trap: from a single cell the wheel and the minus key zoom out; its ticks
    // and title name the cell as the bins' spacing resolves it.
    void OneCellZoomsOut_data()
    {
        QTest::addColumn<bool>("bWheel");
        QTest::newRow("wheel") << true;
        QTest::newRow("minus key") << false;
    }
    void OneCellZoomsOut()
    {
        QFETCH(bool, bWheel);
        View().ShowRange({40, 40, 150, 150});
        const CPictureLayout& layout = View().Picture().Layout();
        QCOMPARE(layout.m_mzTicks.size(), size_t(1));
        QCOMPARE(QString::fromStdString(layout.m_mzTicks[0].m_strLabel), QString("175"));
        QCOMPARE(QString::fromStdString(layout.m_rowTicks[0].m_strLabel), QString("5.25"));
        QVERIFY2(View().Options().m_strTitle.find("m/z 175–175, 1 bin") != std::string::npos,
                 View().Options().m_strTitle.c_str());
        if (bWheel)
            Wheel(View(), PointOf(View(), 40, 150), -1);
        else
            QTest::keyClick(&View(), Qt::Key_Minus);
        QVERIFY(Width(View().Range()) > 1);
        QVERIFY(View().Range().m_nRowLast > View().Range().m_nRowFirst);
        QVERIFY(View().Range().Holds(40, 150));
    }

    // The title names the cells shown, not the whole file's.
    void TitleNamesTheView()
    {
        View().ShowRange({30, 49, 140, 159});
        const std::string& strTitle = View().Options().m_strTitle;
        QVERIFY2(strTitle.find("m/z 170–179.5, 20 bins") != std::string::npos, strTitle.c_str());
        QVERIFY2(strTitle.find("retention time 3.95–6.42 min, 20 bins") != std::string::npos,
                 strTitle.c_str());
    }

    // A zoom under a still mouse: the read-out names the cell now under it, inside the view.
    void ReadOutFollowsAZoom()
    {
        const QPoint at = PointOf(View(), 3, 3);
        Hover(View(), at);
        QVERIFY(m_pWindow->ReadOut().startsWith("m/z 101.5 "));
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(&View(), Qt::Key_Plus);
        QVERIFY(!View().Range().Holds(3, 3));
        uint32_t nRow = 0, nMz = 0;
        QVERIFY(View().CellAt(at, nRow, nMz));
        QVERIFY(View().Range().Holds(nRow, nMz));
        const QString strMz = QString::number(100.0 + 0.5 * nMz);
        QVERIFY2(m_pWindow->ReadOut().startsWith("m/z " + strMz + " "),
                 qPrintable(m_pWindow->ReadOut() + " for " + strMz));
    }

    // Every table's top colour differs from the empty cells' (the grey ramp ran to white).
    void EveryTableTopIsNotEmpty()
    {
        for (const CNamedColourTable& table : COLOUR_TABLES)
        {
            const QRgb top = table.m_fnTable().Entry(CColourTable::COLOUR_COUNT - 1);
            QVERIFY2(top != COLOUR_BACKGROUND, table.m_szName);
            // Far enough to be seen: lightness 0.05 below white's at least.
            QVERIFY2(CColourTable::Lightness(top) <
                         CColourTable::Lightness(COLOUR_BACKGROUND) - 0.05,
                     table.m_szName);
        }
        for (double dPosition : {0.0, 0.25, 0.5, 0.75, 1.0})
            QVERIFY(CColourTable::Diverging().At(dPosition) != COLOUR_BACKGROUND);
    }

    // A profile's tick labels stay inside its panel: the last tick sits at the plot's right
    // end, which a centred label would overrun.
    void ProfileLabelsStayInside_data()
    {
        QTest::addColumn<int>("nTickX");
        QTest::addColumn<int>("nPanel"); // the label is 40 pixels wide
        QTest::addColumn<int>("nLeft");
        QTest::newRow("middle: centred") << 200 << 400 << 180;
        QTest::newRow("right end: moved in") << 392 << 400 << 360;
        QTest::newRow("left end: moved in") << 8 << 400 << 0;
        QTest::newRow("wider than the panel: from its left") << 15 << 30 << 0;
    }
    void ProfileLabelsStayInside()
    {
        QFETCH(int, nTickX);
        QFETCH(int, nPanel);
        QFETCH(int, nLeft);
        QCOMPARE(CProfileView::LabelLeft(nTickX, 40, nPanel), nLeft);
    }

private:
    CMapView& View() { return m_pWindow->View(); }
    QPointer<CMatrixWindow> m_pWindow;
};

QTEST_MAIN(CMatrixExplorerTest)
#include "MatrixExplorerTest.moc"
