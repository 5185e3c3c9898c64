// The main dialog, headless, with fake choosers: defaults, the exchange, the commands with
// their workers, closing, the status line, and the window menu.

#include "BinnerDialog.h"
#include "MatrixWriter.h"
#include "Resource.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <clocale>
#include <memory>

namespace
{
constexpr int FIELD_IDS[] = {IDC_MZ_START,   IDC_MZ_END,   IDC_MZ_COUNT,
                             IDC_SCAN_START, IDC_SCAN_END, IDC_SCAN_COUNT,
                             IDC_TIME_START, IDC_TIME_END, IDC_TIME_COUNT};

// The dialog variable that a field is exchanged with.
double Variable(const CBinnerDialog& dlg, int nId)
{
    switch (nId)
    {
        case IDC_MZ_START:
            return dlg.m_fMzStart;
        case IDC_MZ_END:
            return dlg.m_fMzEnd;
        case IDC_MZ_COUNT:
            return dlg.m_nMzCount;
        case IDC_SCAN_START:
            return dlg.m_fScanStart;
        case IDC_SCAN_END:
            return dlg.m_fScanEnd;
        case IDC_SCAN_COUNT:
            return dlg.m_nScanCount;
        case IDC_TIME_START:
            return dlg.m_fTimeStart;
        case IDC_TIME_END:
            return dlg.m_fTimeEnd;
        case IDC_TIME_COUNT:
            return dlg.m_nTimeCount;
    }
    return -1.0;
}
} // namespace

class CBinnerDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void DefaultsAndFirstStatus();
    void ExchangeReads_data();
    void ExchangeReads();
    void FailedReadStopsAtItsField();
    void NumbersIgnoreTheLocale();
    void OkCommand_data();
    void OkCommand();
    void AxisDecidesRowBins_data();
    void AxisDecidesRowBins();
    void DimensionFillsFields();
    void DimensionDeclinedLeavesFields();
    void ProcessWritesMatrix_data();
    void ProcessWritesMatrix();
    void AbortDuringPass_data();
    void AbortDuringPass();
    void CloseWhileWorkerRuns_data();
    void CloseWhileWorkerRuns();
    void StatusLine_data();
    void StatusLine();
    void StatusLineWritesOnlyChanges();
    void AboutBoxCommands_data();
    void AboutBoxCommands();
    void SystemMenuEndsWithAbout();
    void HelpOnF1();
    void MinimisedIconPosition();

private:
    QLineEdit* Field(int nId) { return qobject_cast<QLineEdit*>(m_pDlg->GetDlgItem(nId)); }
    QPushButton* Button(int nId) { return qobject_cast<QPushButton*>(m_pDlg->GetDlgItem(nId)); }
    QString Status() { return m_pDlg->m_editStatus->text(); }
    // Clicks a command's button and waits until its caption is back.
    void RunCommand(int nId, const QString& strCaption)
    {
        Button(nId)->click();
        QTRY_COMPARE_WITH_TIMEOUT(Button(nId)->text(), strCaption, 10000);
    }

    std::unique_ptr<CTempDir> m_pDir;
    std::unique_ptr<CFakeHost> m_pHost;
    // Hold a worker in its pass or in its chooser; opened before the dialog goes.
    std::unique_ptr<CGateObserver> m_pObserver;
    std::unique_ptr<CGate> m_pChooserGate;
    std::unique_ptr<CBinnerDialog> m_pDlg;
    std::string m_strFixture;
};

void CBinnerDialogTest::init()
{
    m_pDir = std::make_unique<CTempDir>();
    m_strFixture = m_pDir->Write("run.txt", FIXTURE_RUN);
    m_pHost = std::make_unique<CFakeHost>();
    m_pHost->m_strOpenAnswer = m_strFixture;
    m_pHost->m_strSaveAnswer = m_pDir->Path("matrix.csv");
    m_pObserver = std::make_unique<CGateObserver>();
    m_pChooserGate = std::make_unique<CGate>();
    m_pDlg = std::make_unique<CBinnerDialog>(nullptr, m_pHost.get());
    m_pDlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pDlg.get()));
}

void CBinnerDialogTest::cleanup()
{
    m_pObserver->m_gate.Open();
    m_pChooserGate->Open();
    m_pDlg.reset();
    m_pObserver.reset();
    m_pChooserGate.reset();
    m_pHost.reset();
    m_pDir.reset();
}

void CBinnerDialogTest::DefaultsAndFirstStatus()
{
    const QStringList defaults = {"50", "700", "651", "1", "150", "75", "0.05", "7.8", "100"};
    for (size_t i = 0; i < std::size(FIELD_IDS); ++i)
        QCOMPARE(Field(FIELD_IDS[i])->text(), defaults[int(i)]);
    QVERIFY(qobject_cast<QRadioButton*>(m_pDlg->GetDlgItem(IDC_AXIS_SCAN))->isChecked());
    QVERIFY(!qobject_cast<QRadioButton*>(m_pDlg->GetDlgItem(IDC_AXIS_TIME))->isChecked());
    QCOMPARE(qobject_cast<QAbstractButton*>(m_pDlg->GetDlgItem(IDC_INTEGRATE))->isChecked(), true);
    QCOMPARE(Button(IDC_DIMENSION)->text(), QString("Dimension"));
    QCOMPARE(Button(IDC_PROCESS)->text(), QString("Process"));
    QVERIFY(!Button(IDC_DIMENSION)->isChecked() && !Button(IDC_PROCESS)->isChecked());
    QCOMPARE(m_pDlg->windowTitle(), QString("Orvanto"));
    QCOMPARE(m_pDlg->focusWidget(), Field(IDC_MZ_START));

    QCOMPARE(Status(), QString());
    QTRY_COMPARE(Status(), QString("Waiting..."));

    std::lock_guard guard(m_pDlg->m_job.m_lock);
    QCOMPARE(m_pDlg->m_job.m_strLastPath, std::string("testdata.txt"));
    QCOMPARE(m_pDlg->m_job.m_nState, JOB_IDLE);
    QCOMPARE(m_pDlg->m_job.m_nMzBins, 651u);
    QCOMPARE(m_pDlg->m_job.m_nRowBins, 75u);
    QCOMPARE(m_pDlg->m_job.m_bIntegrate, 1);
}

void CBinnerDialogTest::ExchangeReads_data()
{
    QTest::addColumn<int>("nId");
    QTest::addColumn<QString>("strText");
    QTest::addColumn<double>("dExpected");   // for a read that succeeds
    QTest::addColumn<QString>("strMessage"); // for one that fails

    const QString strNumber = "Please enter a number.";
    const QString strCount = "Please enter a positive integer.";
    QTest::newRow("blanks before 3.5") << IDC_MZ_START << "  \t3.5" << 3.5 << QString();
    QTest::newRow("exponent") << IDC_MZ_END << "1e3" << 1000.0 << QString();
    QTest::newRow("text after the number") << IDC_SCAN_START << "12abc" << 12.0 << QString();
    QTest::newRow("sign and hex") << IDC_TIME_END << "+0x10" << 16.0 << QString();
    QTest::newRow("narrowed to float") << IDC_TIME_START << "0.1" << double(0.1f) << QString();
    QTest::newRow("empty float") << IDC_MZ_START << "" << 0.0 << strNumber;
    QTest::newRow("no digits") << IDC_SCAN_END << "abc" << 0.0 << strNumber;
    QTest::newRow("not a number") << IDC_MZ_END << "nan" << 0.0 << strNumber;
    QTest::newRow("infinity") << IDC_MZ_END << "inf" << 0.0 << strNumber;
    QTest::newRow("beyond float") << IDC_MZ_END << "1e39" << 0.0 << strNumber;
    QTest::newRow("count") << IDC_SCAN_COUNT << "300" << 300.0 << QString();
    QTest::newRow("count, 32-bit top") << IDC_MZ_COUNT << "4294967295" << 4294967295.0 << QString();
    QTest::newRow("empty count") << IDC_MZ_COUNT << "" << 0.0 << strCount;
    QTest::newRow("count of 0") << IDC_TIME_COUNT << "0" << 0.0 << strCount;
    QTest::newRow("count beyond 32 bits") << IDC_SCAN_COUNT << "4294967296" << 0.0 << strCount;
}

void CBinnerDialogTest::ExchangeReads()
{
    QFETCH(int, nId);
    QFETCH(QString, strText);
    QFETCH(double, dExpected);
    QFETCH(QString, strMessage);

    const double dBefore = Variable(*m_pDlg, nId);
    Field(nId)->setText(strText);
    CModalCloser closer;
    const bool bRead = m_pDlg->UpdateData(true);

    QCOMPARE(bRead, strMessage.isEmpty());
    if (bRead)
    {
        QCOMPARE(Variable(*m_pDlg, nId), dExpected);
        QVERIFY(closer.m_seen.empty());
        return;
    }
    QCOMPARE(Variable(*m_pDlg, nId), dBefore);
    QCOMPARE(closer.m_seen.size(), size_t(1));
    QCOMPARE(closer.m_seen[0].m_strTitle, QString("Orvanto"));
    QCOMPARE(closer.m_seen[0].m_strText, strMessage);
    QCOMPARE(m_pDlg->focusWidget(), Field(nId));
    QCOMPARE(Field(nId)->selectedText(), strText);
}

void CBinnerDialogTest::FailedReadStopsAtItsField()
{
    Field(IDC_MZ_START)->setText("60");
    qobject_cast<QRadioButton*>(m_pDlg->GetDlgItem(IDC_AXIS_TIME))->setChecked(true);
    Field(IDC_MZ_END)->setText("x");
    for (int nId : {IDC_MZ_COUNT, IDC_SCAN_START, IDC_SCAN_END, IDC_SCAN_COUNT, IDC_TIME_START,
                    IDC_TIME_END, IDC_TIME_COUNT})
        Field(nId)->setText("9");
    qobject_cast<QAbstractButton*>(m_pDlg->GetDlgItem(IDC_INTEGRATE))->setChecked(false);

    CModalCloser closer;
    QVERIFY(!m_pDlg->UpdateData(true));

    QCOMPARE(m_pDlg->m_nAxis, 1);
    QCOMPARE(m_pDlg->m_fMzStart, 60.0f);
    QCOMPARE(m_pDlg->m_fMzEnd, 700.0f);
    QCOMPARE(m_pDlg->m_nMzCount, 651u);
    QCOMPARE(m_pDlg->m_fScanStart, 1.0f);
    QCOMPARE(m_pDlg->m_fScanEnd, 150.0f);
    QCOMPARE(m_pDlg->m_nScanCount, 75u);
    QCOMPARE(m_pDlg->m_fTimeStart, 0.05f);
    QCOMPARE(m_pDlg->m_fTimeEnd, 7.8f);
    QCOMPARE(m_pDlg->m_nTimeCount, 100u);
    QCOMPARE(m_pDlg->m_bIntegrate, 1);
    QCOMPARE(closer.m_seen.size(), size_t(1));
}

void CBinnerDialogTest::NumbersIgnoreTheLocale()
{
    // A locale whose decimal separator is a comma; scripts/setup.sh makes it.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        QSKIP("the de_DE.UTF-8 locale is not installed");
    Field(IDC_MZ_START)->setText("3.5");
    const bool bRead = m_pDlg->UpdateData(true);
    m_pDlg->m_fTimeEnd = 1e6f;
    m_pDlg->UpdateData(false);
    std::setlocale(LC_NUMERIC, "C");
    QVERIFY(bRead);
    QCOMPARE(m_pDlg->m_fMzStart, 3.5f);
    QCOMPARE(Field(IDC_TIME_START)->text(), QString("0.05"));
    QCOMPARE(Field(IDC_TIME_END)->text(), QString("1e+06"));
}

void CBinnerDialogTest::OkCommand_data()
{
    QTest::addColumn<QString>("strMzEnd");
    QTest::addColumn<bool>("bCloses");
    QTest::newRow("valid fields") << "700" << true;
    QTest::newRow("an invalid field") << "" << false;
}

void CBinnerDialogTest::OkCommand()
{
    QFETCH(QString, strMzEnd);
    QFETCH(bool, bCloses);
    Field(IDC_MZ_END)->setText(strMzEnd);
    CModalCloser closer;
    QTest::keyClick(Field(IDC_SCAN_COUNT), Qt::Key_Return);
    QCOMPARE(m_pDlg->isVisible(), !bCloses);
    QCOMPARE(closer.m_seen.size(), size_t(bCloses ? 0 : 1));
    if (bCloses)
        QCOMPARE(m_pDlg->result(), int(QDialog::Accepted));
}

void CBinnerDialogTest::AxisDecidesRowBins_data()
{
    QTest::addColumn<int>("nAxisButton");
    QTest::addColumn<uint32_t>("nRowBins");
    QTest::newRow("Scan Number") << IDC_AXIS_SCAN << 75u;
    QTest::newRow("Retention Time") << IDC_AXIS_TIME << 100u;
}

void CBinnerDialogTest::AxisDecidesRowBins()
{
    QFETCH(int, nAxisButton);
    QFETCH(uint32_t, nRowBins);
    m_pHost->m_bOpenOk = false;
    qobject_cast<QRadioButton*>(m_pDlg->GetDlgItem(nAxisButton))->click();
    RunCommand(IDC_PROCESS, "Process");

    std::lock_guard guard(m_pDlg->m_job.m_lock);
    QCOMPARE(m_pDlg->m_job.m_nRowBins, nRowBins);
    QCOMPARE(m_pDlg->m_job.m_nMzBins, 651u);
    QCOMPARE(m_pDlg->m_job.m_strStatus, std::string("Processing Cancelled"));
}

void CBinnerDialogTest::DimensionFillsFields()
{
    // A Number typed before the click is not handed to the job, so the m/z Number comes
    // back as the job's 651.
    Field(IDC_MZ_COUNT)->setText("300");
    RunCommand(IDC_DIMENSION, "Dimension");

    const QStringList found = {"100", "102", "651", "1", "3", "3", "0.5", "1.5", "3"};
    for (size_t i = 0; i < std::size(FIELD_IDS); ++i)
        QCOMPARE(Field(FIELD_IDS[i])->text(), found[int(i)]);
    QVERIFY(!Button(IDC_DIMENSION)->isChecked());
    QCOMPARE(m_pHost->m_openCalls.size(), size_t(1));
    QCOMPARE(m_pHost->m_openCalls[0].m_strTitle, std::string("Input Data"));
    QCOMPARE(m_pHost->m_openCalls[0].m_strInitialName, std::string("testdata.txt"));
    QTRY_COMPARE(Status(), QString("Dimensioning Complete"));
}

void CBinnerDialogTest::DimensionDeclinedLeavesFields()
{
    m_pHost->m_bOpenOk = false;
    Field(IDC_SCAN_END)->setText("  140");
    RunCommand(IDC_DIMENSION, "Dimension");

    const QStringList kept = {"50", "700", "651", "1", "140", "75", "0.05", "7.8", "100"};
    for (size_t i = 0; i < std::size(FIELD_IDS); ++i)
        QCOMPARE(Field(FIELD_IDS[i])->text(), kept[int(i)]);
    QVERIFY(!Button(IDC_DIMENSION)->isChecked());
    QTRY_COMPARE(Status(), QString("Dimensioning Cancelled"));
}

void CBinnerDialogTest::ProcessWritesMatrix_data()
{
    QTest::addColumn<bool>("bIntegrate");
    QTest::addColumn<QString>("strLast"); // the last line: m/z 102, twice in scan 3
    QTest::newRow("Integrate m/z on") << true << "102.000000,0.000000,0.000000,10.000000\n";
    QTest::newRow("Integrate m/z off") << false << "102.000000,0.000000,0.000000,5.000000\n";
}

void CBinnerDialogTest::ProcessWritesMatrix()
{
    QFETCH(bool, bIntegrate);
    QFETCH(QString, strLast);
    const QStringList fields = {"100", "102", "3", "1", "3", "3", "0.05", "7.8", "100"};
    for (size_t i = 0; i < std::size(FIELD_IDS); ++i)
        Field(FIELD_IDS[i])->setText(fields[int(i)]);
    qobject_cast<QAbstractButton*>(m_pDlg->GetDlgItem(IDC_INTEGRATE))->setChecked(bIntegrate);

    RunCommand(IDC_PROCESS, "Process");

    QCOMPARE(QString::fromStdString(ReadFile(m_pHost->m_strSaveAnswer)),
             "ScanNum->,1.000000,2.000000,3.000000\n"
             "100.000000,10.000000,5.000000,0.000000\n"
             "101.000000,20.000000,0.000000,0.000000\n" +
                 strLast);
    QCOMPARE(m_pHost->m_saveCalls.size(), size_t(1));
    QCOMPARE(m_pHost->m_saveCalls[0].m_strInitialName, DefaultOutputName(m_strFixture));
    QVERIFY(!Button(IDC_PROCESS)->isChecked());
    QTRY_COMPARE(Status(), QString("Complete"));
}

void CBinnerDialogTest::AbortDuringPass_data()
{
    QTest::addColumn<int>("nCommand");
    QTest::addColumn<int>("nOther");
    QTest::addColumn<QString>("strCaption");
    QTest::addColumn<QString>("strCancelled");
    QTest::newRow("Dimension") << IDC_DIMENSION << IDC_PROCESS << "Dimension"
                               << "Dimensioning Cancelled";
    QTest::newRow("Process") << IDC_PROCESS << IDC_DIMENSION << "Process"
                             << "Processing Cancelled";
}

void CBinnerDialogTest::AbortDuringPass()
{
    QFETCH(int, nCommand);
    QFETCH(int, nOther);
    QFETCH(QString, strCaption);
    QFETCH(QString, strCancelled);
    CGate& gate = m_pObserver->m_gate;
    m_pDlg->m_job.m_pObserver = m_pObserver.get();

    Button(nCommand)->click();
    QTRY_VERIFY(gate.Reached());
    QCOMPARE(Button(nCommand)->text(), QString("ABORT"));
    QVERIFY(Button(nCommand)->isChecked());
    QVERIFY(!Button(nOther)->isEnabled());

    Button(nCommand)->click(); // ABORT: the button comes up at once
    QVERIFY(!Button(nCommand)->isChecked());
    QCOMPARE(Button(nCommand)->text(), QString("ABORT"));
    Button(nCommand)->click(); // pressed again while stopping: starts nothing
    QVERIFY(!Button(nCommand)->isChecked());

    gate.Open();
    QTRY_COMPARE(Button(nCommand)->text(), strCaption);
    QVERIFY(Button(nOther)->isEnabled());
    QTRY_COMPARE(Status(), strCancelled);
    QCOMPARE(m_pHost->m_openCalls.size(), size_t(1));
    QVERIFY(m_pHost->m_saveCalls.empty());
}

void CBinnerDialogTest::CloseWhileWorkerRuns_data()
{
    QTest::addColumn<int>("nHow");        // 0 Esc, 1 Enter, 2 the close box
    QTest::addColumn<bool>("bInChooser"); // held in the chooser, else in the pass
    QTest::addColumn<int>("nResult");
    QTest::newRow("Esc, during the pass") << 0 << false << int(QDialog::Rejected);
    QTest::newRow("Enter, during the pass") << 1 << false << int(QDialog::Accepted);
    QTest::newRow("close box, during the pass") << 2 << false << int(QDialog::Rejected);
    QTest::newRow("Esc, chooser open") << 0 << true << int(QDialog::Rejected);
}

void CBinnerDialogTest::CloseWhileWorkerRuns()
{
    QFETCH(int, nHow);
    QFETCH(bool, bInChooser);
    QFETCH(int, nResult);
    CGate& gate = bInChooser ? *m_pChooserGate : m_pObserver->m_gate;
    if (bInChooser)
        m_pHost->m_fnWhileChooserOpen = [&gate] { gate.Wait(); };
    else
        m_pDlg->m_job.m_pObserver = m_pObserver.get();

    Button(IDC_DIMENSION)->click();
    QTRY_VERIFY(gate.Reached());
    if (nHow == 0)
        QTest::keyClick(m_pDlg.get(), Qt::Key_Escape);
    else if (nHow == 1)
        QTest::keyClick(Field(IDC_MZ_START), Qt::Key_Return);
    else
        m_pDlg->close();

    QVERIFY(m_pDlg->isVisible()); // still open while the worker runs
    {
        std::lock_guard guard(m_pDlg->m_job.m_lock);
        QCOMPARE(m_pDlg->m_job.m_nState, JOB_CANCEL);
    }
    gate.Open();
    QTRY_VERIFY(!m_pDlg->isVisible());
    QCOMPARE(m_pDlg->result(), nResult);
    std::lock_guard guard(m_pDlg->m_job.m_lock);
    QCOMPARE(m_pDlg->m_job.m_strStatus, std::string("Dimensioning Cancelled"));
}

void CBinnerDialogTest::StatusLine_data()
{
    QTest::addColumn<float>("fDone");
    QTest::addColumn<float>("fTotal");
    QTest::addColumn<QString>("strLine");
    QTest::newRow("half") << 1024.0f << 2048.0f << "Dimensioning... (50.00%)";
    QTest::newRow("nothing yet") << 0.0f << 2048.0f << "Dimensioning... (0.00%)";
    QTest::newRow("a third") << 1.0f << 3.0f << "Dimensioning... (33.33%)";
    QTest::newRow("two thirds") << 2.0f << 3.0f << "Dimensioning... (66.67%)";
    QTest::newRow("a total of 0") << 5.0f << 0.0f << "Dimensioning...";
    QTest::newRow("no total") << 5.0f << -1.0f << "Dimensioning...";
}

void CBinnerDialogTest::StatusLine()
{
    QFETCH(float, fDone);
    QFETCH(float, fTotal);
    QFETCH(QString, strLine);
    {
        std::lock_guard guard(m_pDlg->m_job.m_lock);
        m_pDlg->m_job.m_strStatus = "Dimensioning...";
        m_pDlg->m_job.m_fProgressDone = fDone;
        m_pDlg->m_job.m_fProgressTotal = fTotal;
    }
    m_pDlg->OnTimer(TIMER_STATUS);
    QCOMPARE(Status(), strLine);
}

void CBinnerDialogTest::StatusLineWritesOnlyChanges()
{
    m_pDlg->OnTimer(TIMER_STATUS);
    QCOMPARE(Status(), QString("Waiting..."));
    m_pDlg->m_editStatus->setText("untouched");
    m_pDlg->OnTimer(TIMER_STATUS);
    QCOMPARE(Status(), QString("untouched"));
}

void CBinnerDialogTest::AboutBoxCommands_data()
{
    QTest::addColumn<unsigned>("nCommand");
    QTest::addColumn<bool>("bOpens");
    QTest::newRow("16") << 16u << true;
    QTest::newRow("17") << 17u << true;
    QTest::newRow("31") << 31u << true;
    QTest::newRow("15") << 15u << false;
    QTest::newRow("32") << 32u << false;
}

void CBinnerDialogTest::AboutBoxCommands()
{
    QFETCH(unsigned, nCommand);
    QFETCH(bool, bOpens);
    CModalCloser closer;
    m_pDlg->OnSysCommand(nCommand);
    QCOMPARE(closer.m_seen.size(), size_t(bOpens ? 1 : 0));
    if (bOpens)
    {
        QCOMPARE(closer.m_seen[0].m_strClass, QString("CAboutDialog"));
        QCOMPARE(closer.m_seen[0].m_strTitle, QString("About Orvanto"));
    }
    QVERIFY(m_pDlg->isVisible());
}

void CBinnerDialogTest::SystemMenuEndsWithAbout()
{
    QMenu menu;
    m_pDlg->FillSystemMenu(menu);
    const QList<QAction*> actions = menu.actions();
    QVERIFY(actions.size() >= 2);
    QVERIFY(actions[actions.size() - 2]->isSeparator());
    QCOMPARE(actions.back()->text(), QString("&About Orvanto..."));
}

void CBinnerDialogTest::HelpOnF1()
{
    CModalCloser closer;
    QTest::keyClick(Field(IDC_SCAN_END), Qt::Key_F1);
    QCOMPARE(closer.m_seen.size(), size_t(1));
    QCOMPARE(closer.m_seen[0].m_strTitle, QString("Orvanto Help"));
    QVERIFY(closer.m_seen[0].m_strText.contains("Retention Time&lt;tab&gt;minutes"));
    QVERIFY(m_pDlg->isVisible());
}

void CBinnerDialogTest::MinimisedIconPosition()
{
    QCOMPARE(::MinimisedIconPosition(QSize(100, 60), QSize(32, 32)), QPoint(34, 14));
}

QTEST_MAIN(CBinnerDialogTest)
#include "BinnerDialogTest.moc"
