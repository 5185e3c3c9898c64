// Runs compared in the matrix window, headless: a study opened and two of its runs picked,
// their maps linked in zoom, pan and cursor, one colour scale for both that can be locked,
// the difference and log-ratio maps (their runs kept as runs are added), Add Run off while a
// run is read, the read-out of every run, the chromatogram over an m/z window and the
// profiles summed over the view, saved as CSV.

#include "FileChooser.h"
#include "MapView.h"
#include "MatrixWindow.h"
#include "ProfileView.h"
#include "RunPicker.h"
#include "matrix/ArrayFiles.h"
#include "matrix/OutputFile.h"

#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
constexpr uint32_t MZ_BINS = 120, ROWS = 40;

// m/z 560 + 0.01 (j - 60) (so 50 ppm of m/z 560 are 2.8 bins either side), retention
// times 0.1 i; run r has 1 + r everywhere and a peak of 1000 (r + 1) at row 20, bin 60.
CMatrix Run(int nRun)
{
    CMatrix matrix;
    for (uint32_t j = 0; j < MZ_BINS; ++j)
        matrix.m_mzAxis.push_back(559.4f + 0.01f * float(j));
    for (uint32_t i = 0; i < ROWS; ++i)
        matrix.m_rowAxis.push_back(0.1f * float(i));
    for (uint32_t i = 0; i < ROWS; ++i)
        for (uint32_t j = 0; j < MZ_BINS; ++j)
            matrix.m_values.push_back(i == 20 && j == 60 ? 1000.0f * float(nRun + 1)
                                                         : float(1 + nRun));
    matrix.m_eRows = ERowAxis::Time;
    return matrix;
}

// A study as orvanto-cli stack writes it, with its record: the runs' cells as each .npy holds
// them (a line per m/z bin), runs first.
QString WriteStudy(const QTemporaryDir& dir, int nRuns)
{
    std::string strBytes = NpyHeader("<f4", {uint64_t(nRuns), MZ_BINS, ROWS});
    QString strRuns;
    for (int r = 0; r < nRuns; ++r)
    {
        const CMatrix run = Run(r);
        for (uint32_t j = 0; j < MZ_BINS; ++j)
            for (uint32_t i = 0; i < ROWS; ++i)
                strBytes.append(reinterpret_cast<const char*>(&run.m_values[i * MZ_BINS + j]), 4);
        strRuns += QString("%1{\"matrix\": \"/d/run%2.npy\", \"input\": \"/d/BSA%2.mzML\"}")
                       .arg(r ? "," : "")
                       .arg(r + 1);
    }
    QFile stack(dir.filePath("study.npy"));
    stack.open(QIODevice::WriteOnly);
    stack.write(strBytes.data(), qint64(strBytes.size()));
    stack.close();
    const CMatrix run = Run(0);
    QStringList mz, rows;
    for (float f : run.m_mzAxis)
        mz << QString::number(f, 'g', 9);
    for (float f : run.m_rowAxis)
        rows << QString::number(f, 'g', 9);
    QFile record(dir.filePath("study.json"));
    record.open(QIODevice::WriteOnly);
    record.write(QString("{\"record\": \"orvanto stack\", \"dimensions\": [\"run\", \"mz\", "
                         "\"time\"], \"runs\": [%1], \"axes\": {\"mz\": [%2], \"rows\": [%3]}}")
                     .arg(strRuns, mz.join(","), rows.join(","))
                     .toUtf8());
    record.close();
    return dir.filePath("study.npy");
}

// The run as process writes an .npz of it.
QString NpzOf(const QTemporaryDir& dir, const CMatrix& run)
{
    COutputFile file;
    const QString strPath = dir.filePath("run.npz");
    if (!file.Open(strPath.toStdString()) ||
        WriteNpz(file, run.View(), "time", [](uint32_t) { return true; }) != 0 || !file.Commit())
        return QString();
    return strPath;
}

QPoint PointOf(const CMapView& view, uint32_t nRow, uint32_t nMz)
{
    return view.PointOfCell(nRow, nMz).value_or(QPoint(-1, -1));
}

void Hover(CMapView& view, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
}
} // namespace

class CMatrixCompareTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_pWindow = new CMatrixWindow(Run(0), "/d/BSA1.npy");
        QCOMPARE(m_pWindow->AddRun(Run(1), "BSA2"), QString());
        m_pWindow->resize(1200, 900);
        m_pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
    }
    void cleanup() { delete m_pWindow.data(); }

    // A study opens with a list of its runs; the two picked are shown side by side.
    void StudyOpensWithTheRunsPicked()
    {
        QTemporaryDir dir;
        const QString strStudy = WriteStudy(dir, 3);
        QStringList listed;
        QTimer picker;
        connect(&picker, &QTimer::timeout,
                [&]
                {
                    auto* pPicker = qobject_cast<CRunPicker*>(QApplication::activeModalWidget());
                    if (!pPicker)
                        return;
                    for (int i = 0; i < pPicker->List().count(); ++i)
                        listed << pPicker->List().item(i)->text();
                    pPicker->List().item(0)->setSelected(true);
                    pPicker->List().item(2)->setSelected(true);
                    pPicker->accept();
                });
        picker.start(10);
        QPointer<CMatrixWindow> pWindow = CMatrixWindow::Open(nullptr, strStudy);
        QVERIFY(pWindow->LoadingBar().isVisible() || pWindow->IsLoaded());
        QTRY_COMPARE(pWindow->RunCount(), size_t(2));
        QCOMPARE(listed, QStringList({"1. BSA1.mzML", "2. BSA2.mzML", "3. BSA3.mzML"}));
        QCOMPARE(pWindow->RunName(0), QString("BSA1.mzML"));
        QCOMPARE(pWindow->RunName(1), QString("BSA3.mzML"));
        QVERIFY(!pWindow->LoadingBar().isVisible());
        QCOMPARE(pWindow->View(1).Grid().Value(20, 60), 3000.0f);
        pWindow->View(0).ShowRange({10, 29, 50, 69});
        QCOMPARE(pWindow->View(1).Range(), (CCellRange{10, 29, 50, 69}));
        delete pWindow.data();
    }

    // An .npz as process writes it opens in the window, read in the background, its axes
    // from the file itself.
    void NpzOpens()
    {
        QTemporaryDir dir;
        const CMatrix run = Run(1);
        const QString strNpz = NpzOf(dir, run);
        QVERIFY(!strNpz.isEmpty());
        QPointer<CMatrixWindow> pWindow = CMatrixWindow::Open(nullptr, strNpz);
        QTRY_VERIFY(pWindow->IsLoaded());
        QCOMPARE(pWindow->RunName(0), QString("run.npz"));
        const CGridView grid = pWindow->View().Grid();
        QCOMPARE(grid.m_nMz, MZ_BINS);
        QCOMPARE(grid.m_nRows, ROWS);
        QCOMPARE(grid.Value(20, 60), 2000.0f);
        QCOMPARE(grid.m_pMzAxis[62], run.m_mzAxis[62]);
        QVERIFY(grid.m_eRows == ERowAxis::Time);
        delete pWindow.data();
    }

    // Zoom and pan in either map show the same cells in both; the mouse in one rings its
    // cell in the other; the read-out gives both runs' values.
    void MapsAreLinked()
    {
        CMapView& first = m_pWindow->View(0);
        CMapView& second = m_pWindow->View(1);
        first.ShowRange({10, 29, 50, 69});
        QCOMPARE(second.Range(), first.Range());
        QTest::keyClick(&second, Qt::Key_Right);
        QCOMPARE(first.Range(), second.Range());
        QVERIFY(first.Range().m_nMzFirst > 50);
        first.ShowRange({10, 29, 50, 69});
        Hover(first, PointOf(first, 20, 60));
        QCOMPARE(second.CursorCell(), std::optional(std::pair(20u, 60u)));
        QVERIFY(!first.CursorCell());
        QVERIFY2(m_pWindow->ReadOut().endsWith("intensity BSA1.npy 1000  ·  BSA2 2000"),
                 qPrintable(m_pWindow->ReadOut()));
    }

    // One colour scale: both maps end at the largest value either shows; locked, it stays
    // when the view changes, and typed numbers become its ends.
    void OneScaleThatLocks()
    {
        const auto ends = [this](size_t nRun)
        {
            const CIntensityScale& scale = m_pWindow->View(nRun).Picture().Layout().m_scale;
            return std::pair(scale.m_dLow, scale.m_dHigh);
        };
        QCOMPARE(ends(0), std::pair(1.0, 2000.0));
        QCOMPARE(ends(1), ends(0));
        m_pWindow->View(0).ShowRange({0, 9, 0, 9}); // no peak: 1 and 2 alone
        QCOMPARE(ends(0), std::pair(1.0, 2.0));
        QCOMPARE(ends(1), ends(0));
        m_pWindow->View(1).ShowRange({15, 25, 55, 65}); // from either map, the peaks again
        QCOMPARE(ends(1), std::pair(1.0, 2000.0));
        QCOMPARE(ends(0), ends(1));

        m_pWindow->View(0).ShowAll();
        m_pWindow->LockScale(std::pair(1.0, 2000.0));
        m_pWindow->View(0).ShowRange({0, 9, 0, 9});
        QCOMPARE(ends(0), std::pair(1.0, 2000.0));
        QCOMPARE(ends(1), std::pair(1.0, 2000.0));
        m_pWindow->LockScale(std::pair(1.5, 1.8));
        QCOMPARE(ends(1), std::pair(1.5, 1.8));
        m_pWindow->LockScale(std::nullopt);
        QCOMPARE(ends(0), std::pair(1.0, 2.0));
    }

    // The comparison map: A − B and log2 A / B, linked like the runs; cells equal in both
    // runs are empty there.
    void DifferenceAndLogRatio()
    {
        m_pWindow->SetComparison(EComparison::Difference, 1, 0);
        CMapView* pDifference = m_pWindow->ComparisonView();
        QVERIFY(pDifference);
        QCOMPARE(pDifference->Grid().Value(20, 60), 1000.0f);
        QCOMPARE(pDifference->Grid().Value(0, 0), 1.0f);
        QVERIFY(pDifference->Picture().Layout().m_scale.m_bSigned);
        QCOMPARE(pDifference->Picture().Layout().m_scale.m_dHigh, 1000.0);
        m_pWindow->View(0).ShowRange({15, 25, 55, 65});
        QCOMPARE(pDifference->Range(), (CCellRange{15, 25, 55, 65}));

        m_pWindow->SetComparison(EComparison::LogRatio, 1, 0);
        pDifference = m_pWindow->ComparisonView();
        QCOMPARE(pDifference->Range(), (CCellRange{15, 25, 55, 65}));
        // (2000 + 1) / (1000 + 1) and (2 + 1) / (1 + 1), the floor being the smallest value.
        QCOMPARE(pDifference->Grid().Value(20, 60), float(std::log2(2001.0 / 1001.0)));
        QCOMPARE(pDifference->Grid().Value(0, 0), float(std::log2(3.0 / 2.0)));

        m_pWindow->SetComparison(EComparison::None);
        QVERIFY(!m_pWindow->ComparisonView());
    }

    // Add Run is off while a run is read: two reads would share the bar, and the first done
    // would hide it.
    void AddRunIsOffWhileReading()
    {
        QTemporaryDir dir;
        const QString strNpz = NpzOf(dir, Run(2));
        QVERIFY(!strNpz.isEmpty());
        QTimer chooser;
        connect(&chooser, &QTimer::timeout,
                [&]
                {
                    if (auto* pChooser =
                            qobject_cast<CFileChooser*>(QApplication::activeModalWidget()))
                    {
                        pChooser->selectFile(strNpz);
                        pChooser->accept();
                    }
                });
        chooser.start(10);
        QVERIFY(m_pWindow->AddRunButton().isEnabled());
        m_pWindow->ChooseAndAddRuns();
        chooser.stop();
        // The answer of the reading thread waits for the event loop.
        QVERIFY(m_pWindow->LoadingBar().isVisible());
        QVERIFY(!m_pWindow->AddRunButton().isEnabled());
        QTRY_COMPARE(m_pWindow->RunCount(), size_t(3));
        QVERIFY(m_pWindow->AddRunButton().isEnabled());
        QVERIFY(!m_pWindow->LoadingBar().isVisible());
    }

    // A run added keeps the runs compared, in the map and in the boxes that choose them.
    void ComparedRunsStayWhenARunIsAdded()
    {
        m_pWindow->SetComparison(EComparison::Difference, 1, 0);
        QCOMPARE(m_pWindow->AddRun(Run(2), "BSA3"), QString());
        QCOMPARE(m_pWindow->RunABox().currentIndex(), 1);
        QCOMPARE(m_pWindow->RunBBox().currentIndex(), 0);
        QCOMPARE(m_pWindow->ComparisonView()->Grid().Value(20, 60), 2000.0f - 1000.0f);
        // A choice in one box takes the other as it shows.
        m_pWindow->RunBBox().setCurrentIndex(2);
        emit m_pWindow->RunBBox().activated(2);
        QCOMPARE(m_pWindow->ComparisonView()->Grid().Value(20, 60), 2000.0f - 3000.0f);
    }

    // A run of another grid is refused; the window is unchanged.
    void RunOfAnotherGridIsRefused()
    {
        CMatrix other = Run(2);
        other.m_rowAxis.back() += 1.0f;
        QVERIFY(m_pWindow->AddRun(std::move(other), "other").contains("not that of"));
        QCOMPARE(m_pWindow->RunCount(), size_t(2));
    }

    // The chromatogram over a window of m/z about the cursor (bin 62, two above the peak's):
    // 50 ppm of 560 is 0.028, two bins either side; 0.025 Da likewise; 1 Da takes every bin;
    // 0 is the bin alone.
    void ChromatogramOverAnMzWindow_data()
    {
        QTest::addColumn<double>("dHalfWidth");
        QTest::addColumn<bool>("bPpm");
        QTest::addColumn<double>("dSumAtPeak"); // row 20, about bin 62 (m/z 560.02)
        QTest::newRow("bin alone") << 0.0 << true << 1.0;
        QTest::newRow("50 ppm") << 50.0 << true << 1000.0 + 4.0;
        QTest::newRow("0.025 Da") << 0.025 << false << 1000.0 + 4.0;
        QTest::newRow("1 Da") << 1.0 << false << 1000.0 + 119.0;
    }
    void ChromatogramOverAnMzWindow()
    {
        QFETCH(double, dHalfWidth);
        QFETCH(bool, bPpm);
        QFETCH(double, dSumAtPeak);
        m_pWindow->SetChromatogramWindow(dHalfWidth, bPpm);
        CMapView& view = m_pWindow->View(0);
        Hover(view, PointOf(view, 20, 62));
        const CProfileView& chromatogram = m_pWindow->Chromatogram();
        QCOMPARE(chromatogram.Values().size(), size_t(ROWS));
        QCOMPARE(chromatogram.Values()[20], dSumAtPeak);
        QVERIFY2(chromatogram.Caption().startsWith("Chromatogram of m/z 560.02"),
                 qPrintable(chromatogram.Caption()));
        QCOMPARE(chromatogram.Caption().contains(bPpm ? "ppm" : "Da"), dHalfWidth > 0.0);
    }

    // Summed over the view: the spectrum adds the shown rows, the chromatogram the shown
    // bins; either is saved as CSV.
    void ProfilesSummedOverTheViewAndSaved()
    {
        m_pWindow->SetProfiles(EProfiles::SummedOverView);
        m_pWindow->View(0).ShowRange({18, 21, 58, 61});
        const CProfileView& spectrum = m_pWindow->Spectrum();
        const CProfileView& chromatogram = m_pWindow->Chromatogram();
        QCOMPARE(spectrum.Values(), (std::vector<double>{4.0, 4.0, 1003.0, 4.0}));
        QCOMPARE(chromatogram.Values(), (std::vector<double>{4.0, 4.0, 1003.0, 4.0}));
        QVERIFY(spectrum.Caption().startsWith("Spectrum summed over the view's 4 rows"));

        QTemporaryDir dir;
        QCOMPARE(chromatogram.SaveCsv(dir.filePath("tic.csv")), QString());
        QFile file(dir.filePath("tic.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        QVERIFY(lines[0].startsWith("# Chromatogram summed over the view's 4 m/z bins"));
        QCOMPARE(lines[1], QString("retention time (min),intensity"));
        QCOMPARE(lines[4], QString("2,1003"));
    }

private:
    QPointer<CMatrixWindow> m_pWindow;
};

QTEST_MAIN(CMatrixCompareTest)
#include "MatrixCompareTest.moc"
