// The dialog with fake choosers, where a new user used to trip: a survey without retention
// times, long values, where the choosers start and what they list first, runs handed over
// without a chooser, the window menu from the keyboard, and the help.

#include "BinnerApp.h"
#include "DialogTestFixture.h"
#include "Resources.h"

#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QRadioButton>

#include <filesystem>

namespace
{
// A run with scan lines only: its survey finds no retention-time line.
const char* const RUN_WITHOUT_TIMES = "Scan\t\t1\n"
                                      "100.0\t10\n"
                                      "Scan\t\t2\n"
                                      "101.0\t5\n";
} // namespace

class CDialogRoughEdgesTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_fixture.SetUp();
        QVERIFY(QTest::qWaitForWindowExposed(m_fixture.m_pDlg.get()));
    }
    void cleanup() { m_fixture.TearDown(); }

    // Only the Number of the axis in use must be above 0.
    void SurveyWithoutTimesThenProcess_data()
    {
        QTest::addColumn<int>("nAxisButton");
        QTest::addColumn<bool>("bProcesses");
        QTest::newRow("Scan Number") << IDC_AXIS_SCAN << true;
        QTest::newRow("Retention Time") << IDC_AXIS_TIME << false;
    }
    void SurveyWithoutTimesThenProcess()
    {
        QFETCH(int, nAxisButton);
        QFETCH(bool, bProcesses);
        m_fixture.m_pHost->m_strOpenAnswer =
            m_fixture.m_pDir->Write("scans.txt", RUN_WITHOUT_TIMES);
        QVERIFY(m_fixture.RunCommand(IDC_DIMENSION));
        QCOMPARE(m_fixture.Field(IDC_TIME_COUNT)->text(), QString("0"));
        QCOMPARE(m_fixture.Field(IDC_SCAN_COUNT)->text(), QString("2"));

        qobject_cast<QRadioButton*>(m_fixture.m_pDlg->GetDlgItem(nAxisButton))->click();
        CModalCloser closer;
        QVERIFY(m_fixture.RunCommand(IDC_PROCESS));
        if (bProcesses)
        {
            QVERIFY(closer.m_seen.empty());
            QTRY_COMPARE(m_fixture.Status(), QString("Complete"));
            QVERIFY(ReadFile(m_fixture.m_pHost->m_strSaveAnswer).starts_with("ScanNum->,1.0"));
            return;
        }
        QCOMPARE(closer.m_seen.size(), size_t(1));
        QCOMPARE(closer.m_seen[0].m_strText, QString("Please enter a positive integer."));
        QCOMPARE(m_fixture.m_pDlg->focusWidget(), m_fixture.Field(IDC_TIME_COUNT));
        QVERIFY(m_fixture.m_pHost->m_saveCalls.empty());
    }

    // Process on the fields' defaults with a run beyond them: the matrix is written and
    // "Complete" stays, and a box of its own, which holds nothing up, says what the ends
    // took.
    void ClampingIsSaidBesideComplete()
    {
        m_fixture.m_pHost->m_strOpenAnswer = m_fixture.m_pDir->Write(
            "late.txt", "Scan\t\t1011\n100.0\t10\nScan\t\t1012\n101.0\t5\n");
        QVERIFY(m_fixture.RunCommand(IDC_PROCESS));
        QTRY_COMPARE(m_fixture.Status(), QString("Complete"));
        QMessageBox* pBox = nullptr;
        QTRY_VERIFY((pBox = m_fixture.m_pDlg->findChild<QMessageBox*>("clampingWarning")));
        QVERIFY(!pBox->isModal());
        QVERIFY(pBox->text().contains("2 of 2 scan lines"));
        QVERIFY(pBox->text().contains("scan-number range 1 to 150"));
        pBox->close();

        // Within the ranges, nothing is said.
        m_fixture.m_pHost->m_strOpenAnswer =
            m_fixture.m_pDir->Write("early.txt", "Scan\t\t1\n100.0\t10\nScan\t\t2\n101.0\t5\n");
        QVERIFY(m_fixture.RunCommand(IDC_PROCESS));
        QTRY_COMPARE(m_fixture.Status(), QString("Complete"));
        QTest::qWait(50);
        QVERIFY(!m_fixture.m_pDlg->findChild<QMessageBox*>("clampingWarning"));
    }

    // A survey that finds no peaks is no success: the status says an error, the fields keep
    // their values instead of 1e+06 to 0, and a box says why.
    void SurveyWithoutPeaksSaysSo()
    {
        const QStringList before = m_fixture.Fields();
        m_fixture.m_pHost->m_strOpenAnswer =
            m_fixture.m_pDir->Write("nopeaks.txt", "Scan\t\t1\nScan\t\t2\n");
        QVERIFY(m_fixture.RunCommand(IDC_DIMENSION));
        QTRY_COMPARE(m_fixture.Status(), QString("Dimensioning Error"));
        QMessageBox* pBox = nullptr;
        QTRY_VERIFY((pBox = m_fixture.m_pDlg->findChild<QMessageBox*>("noPeaks")));
        QVERIFY(!pBox->isModal());
        QVERIFY2(pBox->text().contains("No peaks were found in") &&
                     pBox->text().contains("nopeaks.txt"),
                 qPrintable(pBox->text()));
        QCOMPARE(m_fixture.Fields(), before);
        pBox->close();
    }

    // A grid too large for the memory: the status names the failure, a box its size.
    void MemoryErrorNamesTheGridsSize()
    {
        m_fixture.m_pHost->m_strOpenAnswer =
            m_fixture.m_pDir->Write("small.txt", "Scan\t\t1\n100.0\t10\n");
        m_fixture.Field(IDC_MZ_COUNT)->setText("4000000000");
        m_fixture.Field(IDC_SCAN_COUNT)->setText("4000000000");
        m_fixture.Field(IDC_TIME_COUNT)->setText("4000000000");
        QVERIFY(m_fixture.RunCommand(IDC_PROCESS));
        QTRY_COMPARE(m_fixture.Status(), QString("Processing Memory Error"));
        QMessageBox* pBox = nullptr;
        QTRY_VERIFY((pBox = m_fixture.m_pDlg->findChild<QMessageBox*>("memoryError")));
        QVERIFY2(pBox->text().contains("4000000000"), qPrintable(pBox->text()));
        pBox->close();
    }

    // A written value shows its start, however narrow the field.
    void LongValueShowsItsStart_data()
    {
        QTest::addColumn<int>("nId");
        QTest::newRow("Number") << IDC_TIME_COUNT;
        QTest::newRow("float") << IDC_MZ_END;
    }
    void LongValueShowsItsStart()
    {
        QFETCH(int, nId);
        m_fixture.m_pDlg->m_parameters.m_nTimeCount = 4294967295u;
        m_fixture.m_pDlg->m_parameters.m_fMzEnd = -1.23456e-30f;
        m_fixture.m_pDlg->UpdateData(false);
        QLineEdit* pField = m_fixture.Field(nId);
        QCOMPARE(pField->cursorPosition(), 0);
        // The cursor is drawn where the text starts, so the first digits are in view.
        QVERIFY(pField->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() <
                pField->width() / 4);
    }

    // Inputs start from the last input, the save chooser in the folder of the last output;
    // the matrix just written is never offered as an input.
    void ChoosersStartFromTheirLastFile()
    {
        const std::string strOutFolder = m_fixture.m_pDir->Path("out");
        std::filesystem::create_directories(strOutFolder);
        m_fixture.m_pHost->m_strSaveAnswer = strOutFolder + "/matrix.csv";
        QVERIFY(m_fixture.RunCommand(IDC_PROCESS));
        QTRY_COMPARE(m_fixture.Status(), QString("Complete"));
        QVERIFY(m_fixture.RunCommand(IDC_PROCESS));
        QVERIFY(m_fixture.RunCommand(IDC_DIMENSION));

        const auto& opens = m_fixture.m_pHost->m_openCalls;
        const auto& saves = m_fixture.m_pHost->m_saveCalls;
        QCOMPARE(opens.size(), size_t(3));
        QCOMPARE(opens[0].m_strInitialName, std::string("testdata.txt"));
        QCOMPARE(opens[1].m_strInitialName, m_fixture.m_strFixture);
        QCOMPARE(opens[2].m_strInitialName, m_fixture.m_strFixture);
        // Every input chooser lists the runs' entry first, where it is selected; the others
        // follow in their order.
        for (const CChooserSettings& open : opens)
            QCOMPARE(open.m_strFilter,
                     std::string("Mass Spectrometry Files (*.mzML *.mzXML *.gz)|*.mzML;*.mzXML;"
                                 "*.gz|Text Files (*.txt)|*.txt|CSV Files (*.csv)|*.csv|"
                                 "All Files (*.*)|*.*||"));
        QCOMPARE(saves.size(), size_t(2));
        // The first offer is the engine's: beside the run; then in the last output's folder,
        // still named after the run.
        QCOMPARE(saves[0].m_strInitialName, m_fixture.m_pDir->Path("run.csv"));
        QCOMPARE(saves[1].m_strInitialName, strOutFolder + "/run.csv");
    }

    // Show Matrix offers the last matrix written, even after a survey since.
    void ShowMatrixOffersTheLastMatrix()
    {
        QVERIFY(m_fixture.RunCommand(IDC_PROCESS));
        QVERIFY(m_fixture.RunCommand(IDC_DIMENSION));
        QString strOffered;
        CWindowAction<QFileDialog> action(
            [&](QFileDialog& chooser)
            {
                strOffered = chooser.selectedFiles().value(0);
                chooser.reject();
            });
        m_fixture.m_pDlg->OnSysCommand(IDM_SHOW_MATRIX);
        QVERIFY(action.m_bActed);
        QCOMPARE(strOffered, QString::fromStdString(m_fixture.m_pHost->m_strSaveAnswer));
    }

    // A run named on the command line or dropped onto the dialog is surveyed without a
    // chooser; the next chooser starts from it.
    void HandedRunIsSurveyed_data()
    {
        QTest::addColumn<bool>("bDrop");
        QTest::newRow("named") << false;
        QTest::newRow("dropped") << true;
    }
    void HandedRunIsSurveyed()
    {
        QFETCH(bool, bDrop);
        const QString strRun = QString::fromStdString(m_fixture.m_strFixture);
        if (bDrop)
        {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(strRun)});
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(m_fixture.m_pDlg.get(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(m_fixture.m_pDlg.get(), &drop);
            QVERIFY(drop.isAccepted());
        }
        else
            QVERIFY(m_fixture.m_pDlg->SurveyFile(strRun));
        QTRY_COMPARE(m_fixture.Status(), QString("Dimensioning Complete"));
        QCOMPARE(m_fixture.Fields(),
                 QStringList({"100", "102", "651", "1", "3", "3", "0.5", "1.5", "3"}));
        QVERIFY(m_fixture.m_pHost->m_openCalls.empty());

        m_fixture.m_pHost->m_bOpenOk = false;
        QVERIFY(m_fixture.RunCommand(IDC_DIMENSION));
        QCOMPARE(m_fixture.m_pHost->m_openCalls.size(), size_t(1));
        QCOMPARE(m_fixture.m_pHost->m_openCalls[0].m_strInitialName, m_fixture.m_strFixture);
    }

    // The program given a run (orvanto RUN) surveys it once its dialog is up.
    void ProgramSurveysTheRunItIsGiven()
    {
        QStringList found;
        QTimer driver;
        connect(&driver, &QTimer::timeout,
                [&]
                {
                    for (QWidget* pWidget : QApplication::topLevelWidgets())
                    {
                        auto* pDlg = qobject_cast<CBinnerDialog*>(pWidget);
                        if (!pDlg || pDlg == m_fixture.m_pDlg.get() || !pDlg->isVisible())
                            continue;
                        if (pDlg->m_editStatus->text() == "Dimensioning Complete" ||
                            driver.property("ticks").toInt() > 500)
                        {
                            for (int nId : FIELD_IDS)
                                found << qobject_cast<QLineEdit*>(pDlg->GetDlgItem(nId))->text();
                            pDlg->reject();
                        }
                    }
                    driver.setProperty("ticks", driver.property("ticks").toInt() + 1);
                });
        driver.start(20);
        CBinnerApp program;
        QVERIFY(!program.InitInstance(QString::fromStdString(m_fixture.m_strFixture)));
        QCOMPARE(found, QStringList({"100", "102", "651", "1", "3", "3", "0.5", "1.5", "3"}));
    }

    // While a command runs, a handed run is refused and the chooser is asked as before.
    void HandedRunWaitsForNoCommand()
    {
        CGate& gate = m_fixture.m_pObserver->m_gate;
        m_fixture.m_pDlg->m_job.m_pObserver = m_fixture.m_pObserver.get();
        m_fixture.Button(IDC_DIMENSION)->click();
        QTRY_VERIFY(gate.Reached());
        QVERIFY(!m_fixture.m_pDlg->SurveyFile(QString::fromStdString(m_fixture.m_strFixture)));
        gate.Open();
        QTRY_COMPARE(m_fixture.Button(IDC_DIMENSION)->text(), QString("Dimension"));
        m_fixture.m_pHost->m_bOpenOk = false;
        QVERIFY(m_fixture.RunCommand(IDC_DIMENSION));
        QCOMPARE(m_fixture.m_pHost->m_openCalls.size(), size_t(2));
    }

    // Shift+F10 opens the window menu wherever the focus is, as the Menu key does outside
    // an edit.
    void WindowMenuFromTheKeyboard_data()
    {
        QTest::addColumn<int>("nFocus");
        QTest::addColumn<int>("nKey");
        QTest::addColumn<int>("nModifiers");
        QTest::newRow("Shift+F10 in an edit")
            << IDC_SCAN_END << int(Qt::Key_F10) << int(Qt::ShiftModifier);
        QTest::newRow("Shift+F10 on a button")
            << IDC_PROCESS << int(Qt::Key_F10) << int(Qt::ShiftModifier);
        QTest::newRow("Menu key on a button") << IDC_DIMENSION << int(Qt::Key_Menu) << 0;
        QTest::newRow("Menu key in an edit") << IDC_MZ_COUNT << int(Qt::Key_Menu) << 0;
    }
    void WindowMenuFromTheKeyboard()
    {
        QFETCH(int, nFocus);
        QFETCH(int, nKey);
        QFETCH(int, nModifiers);
        QWidget* pFocus = m_fixture.m_pDlg->GetDlgItem(nFocus);
        pFocus->setFocus();
        QStringList entries;
        CWindowAction<QMenu> action(
            [&](QMenu& menu)
            {
                for (QAction* pAction : menu.actions())
                    entries << pAction->text();
                menu.close();
            });
        // Through the window system, as a real key press comes.
        QTest::keyClick(m_fixture.m_pDlg->windowHandle(), Qt::Key(nKey),
                        Qt::KeyboardModifiers(nModifiers));
        QTRY_VERIFY(action.m_bActed);
        QVERIFY(entries.contains("&About Orvanto..."));
        QVERIFY(entries.contains("Show &Matrix..."));
    }

    void HelpTellsWhatTheProgramDoes_data()
    {
        QTest::addColumn<QString>("strText");
        for (const char* szText : {"mzML", "mzXML", "gzip", "Right-click", "Shift+F10",
                                   "Show Matrix...", "Enter", "Esc", "orvanto RUN", "dropped"})
            QTest::newRow(szText) << QString(szText);
    }
    void HelpTellsWhatTheProgramDoes()
    {
        QFETCH(QString, strText);
        QVERIFY(LoadHelpText().contains(strText));
    }

private:
    CDialogFixture m_fixture;
};

QTEST_MAIN(CDialogRoughEdgesTest)
#include "DialogRoughEdgesTest.moc"
