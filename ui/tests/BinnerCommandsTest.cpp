// The Dimension and Process commands, headless, with fake choosers: what they hand to the
// job and take back, the matrix, ABORT, one worker at a time, and closing while one runs.

#include "DialogTestFixture.h"
#include "matrix/OutputName.h"

#include <QRadioButton>

// Every test function and data row gets its own dialog: init builds it and cleanup takes it down.
// The tests press a command's button, then look at the dialog, the job and the calls the fake host
// recorded. Job fields are read under m_lock, because a worker may be using them.
class CBinnerCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_fixture.SetUp();
        // A failed check here returns from init, and Qt Test then skips the test function.
        QVERIFY(QTest::qWaitForWindowExposed(m_fixture.m_pDlg.get()));
    }
    void cleanup() { m_fixture.TearDown(); }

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

private:
    CDialogFixture m_fixture;
};

// With the default fields the scan count is 75 and the time count is 100, so the value of RowBins
// tells which axis the job was given.
void CBinnerCommandsTest::AxisDecidesRowBins_data()
{
    QTest::addColumn<int>("nAxisButton");
    QTest::addColumn<uint32_t>("nRowBins");
    QTest::newRow("Scan Number") << IDC_AXIS_SCAN << 75u;
    QTest::newRow("Retention Time") << IDC_AXIS_TIME << 100u;
}

void CBinnerCommandsTest::AxisDecidesRowBins()
{
    QFETCH(int, nAxisButton);
    QFETCH(uint32_t, nRowBins);
    // A declined chooser ends the command before any input is read, but the parameters have
    // reached the job by then and can be checked.
    m_fixture.m_pHost->m_bOpenOk = false;
    qobject_cast<QRadioButton*>(m_fixture.m_pDlg->GetDlgItem(nAxisButton))->click();
    QVERIFY(m_fixture.RunCommand(IDC_PROCESS));

    std::lock_guard guard(m_fixture.m_pDlg->m_job.m_lock);
    QCOMPARE(m_fixture.m_pDlg->m_job.m_parameters.RowBins(), nRowBins);
    QCOMPARE(m_fixture.m_pDlg->m_job.m_parameters.m_nMzBins, 651u);
    QCOMPARE(m_fixture.m_pDlg->m_job.m_strStatus, std::string("Processing Cancelled"));
}

void CBinnerCommandsTest::DimensionFillsFields()
{
    // A Number typed before the click is not handed to the job, so the m/z Number comes
    // back as the job's 651.
    m_fixture.Field(IDC_MZ_COUNT)->setText("300");
    QVERIFY(m_fixture.RunCommand(IDC_DIMENSION));

    // Start, end and Number of m/z, then of scans, then of times. Scans 1 to 3 and times 0.5 to
    // 1.5 each give a count of 3.
    const QStringList found = {"100", "102", "651", "1", "3", "3", "0.5", "1.5", "3"};
    QCOMPARE(m_fixture.Fields(), found);
    QVERIFY(!m_fixture.Button(IDC_DIMENSION)->isChecked());
    QCOMPARE(m_fixture.m_pHost->m_openCalls.size(), size_t(1));
    QCOMPARE(m_fixture.m_pHost->m_openCalls[0].m_strTitle, std::string("Input Data"));
    // The chooser starts from the job's last path, which is testdata.txt in a new dialog.
    QCOMPARE(m_fixture.m_pHost->m_openCalls[0].m_strInitialName, std::string("testdata.txt"));
    // The status edit follows the job on a timer, so its text is awaited; the fields above are
    // already final when RunCommand returns.
    QTRY_COMPARE(m_fixture.Status(), QString("Dimensioning Complete"));
}

void CBinnerCommandsTest::DimensionDeclinedLeavesFields()
{
    m_fixture.m_pHost->m_bOpenOk = false;
    // The leading blanks show that the fields are read and written back even when the chooser is
    // declined: "  140" returns as "140", and the other fields keep their defaults.
    m_fixture.Field(IDC_SCAN_END)->setText("  140");
    QVERIFY(m_fixture.RunCommand(IDC_DIMENSION));

    const QStringList kept = {"50", "700", "651", "1", "140", "75", "0.05", "7.8", "100"};
    QCOMPARE(m_fixture.Fields(), kept);
    QVERIFY(!m_fixture.Button(IDC_DIMENSION)->isChecked());
    QTRY_COMPARE(m_fixture.Status(), QString("Dimensioning Cancelled"));
}

void CBinnerCommandsTest::ProcessWritesMatrix_data()
{
    QTest::addColumn<bool>("bIntegrate");
    QTest::addColumn<QString>("strLast"); // the last line: m/z 102, twice in scan 3
    // The two readings in this cell give 10 together and 5 when integration is off.
    QTest::newRow("Integrate m/z on") << true << "102.000000,0.000000,0.000000,10.000000\n";
    QTest::newRow("Integrate m/z off") << false << "102.000000,0.000000,0.000000,5.000000\n";
}

void CBinnerCommandsTest::ProcessWritesMatrix()
{
    QFETCH(bool, bIntegrate);
    QFETCH(QString, strLast);
    // Three bins from 100 to 102 lie 1 apart, at 100, 101 and 102, and three scans from 1 to 3 at
    // 1, 2 and 3. These are the labels expected in the matrix. The time fields keep their
    // defaults, as the scan axis is selected.
    m_fixture.SetFields({"100", "102", "3", "1", "3", "3", "0.05", "7.8", "100"});
    qobject_cast<QAbstractButton*>(m_fixture.m_pDlg->GetDlgItem(IDC_INTEGRATE))
        ->setChecked(bIntegrate);

    QVERIFY(m_fixture.RunCommand(IDC_PROCESS));

    // The first line holds the scan labels, and each later line starts with its m/z.
    QCOMPARE(QString::fromStdString(ReadFile(m_fixture.m_pHost->m_strSaveAnswer)),
             "ScanNum->,1.000000,2.000000,3.000000\n"
             "100.000000,10.000000,5.000000,0.000000\n"
             "101.000000,20.000000,0.000000,0.000000\n" +
                 strLast);
    QCOMPARE(m_fixture.m_pHost->m_saveCalls.size(), size_t(1));
    QCOMPARE(m_fixture.m_pHost->m_saveCalls[0].m_strInitialName,
             DefaultOutputName(m_fixture.m_strFixture));
    QVERIFY(!m_fixture.Button(IDC_PROCESS)->isChecked());
    QTRY_COMPARE(m_fixture.Status(), QString("Complete"));
}

// Both commands must behave alike; nOther is the button that has to stay disabled while nCommand
// runs.
void CBinnerCommandsTest::AbortDuringPass_data()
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

void CBinnerCommandsTest::AbortDuringPass()
{
    QFETCH(int, nCommand);
    QFETCH(int, nOther);
    QFETCH(QString, strCaption);
    QFETCH(QString, strCancelled);
    CGate& gate = m_fixture.m_pObserver->m_gate;
    // Attached before the click, since the worker starts with it. The observer's gate then holds
    // the worker inside the pass until Open, so that the checks in between cannot race with its
    // end.
    m_fixture.m_pDlg->m_job.m_pObserver = m_fixture.m_pObserver.get();

    m_fixture.Button(nCommand)->click();
    QTRY_VERIFY(gate.Reached());
    QCOMPARE(m_fixture.Button(nCommand)->text(), QString("ABORT"));
    QVERIFY(m_fixture.Button(nCommand)->isChecked());
    QVERIFY(!m_fixture.Button(nOther)->isEnabled());

    m_fixture.Button(nCommand)->click(); // ABORT: the button comes up at once
    QVERIFY(!m_fixture.Button(nCommand)->isChecked());
    QCOMPARE(m_fixture.Button(nCommand)->text(), QString("ABORT"));
    m_fixture.Button(nCommand)->click(); // pressed again while stopping: starts nothing
    QVERIFY(!m_fixture.Button(nCommand)->isChecked());

    gate.Open();
    // The caption returns after the worker has stopped, so this is awaited before the other button
    // is checked.
    QTRY_COMPARE(m_fixture.Button(nCommand)->text(), strCaption);
    QVERIFY(m_fixture.Button(nOther)->isEnabled());
    QTRY_COMPARE(m_fixture.Status(), strCancelled);
    // One open call shows that the press while stopping started no second command, and no save
    // call shows that the aborted pass led to no output.
    QCOMPARE(m_fixture.m_pHost->m_openCalls.size(), size_t(1));
    QVERIFY(m_fixture.m_pHost->m_saveCalls.empty());
}

// Enter accepts, while Esc and the close box reject. The result has to survive the wait for the
// worker, wherever the worker is held.
void CBinnerCommandsTest::CloseWhileWorkerRuns_data()
{
    QTest::addColumn<int>("nHow");        // 0 Esc, 1 Enter, 2 the close box
    QTest::addColumn<bool>("bInChooser"); // held in the chooser, else in the pass
    QTest::addColumn<int>("nResult");
    QTest::newRow("Esc, during the pass") << 0 << false << int(QDialog::Rejected);
    QTest::newRow("Enter, during the pass") << 1 << false << int(QDialog::Accepted);
    QTest::newRow("close box, during the pass") << 2 << false << int(QDialog::Rejected);
    QTest::newRow("Esc, chooser open") << 0 << true << int(QDialog::Rejected);
}

void CBinnerCommandsTest::CloseWhileWorkerRuns()
{
    QFETCH(int, nHow);
    QFETCH(bool, bInChooser);
    QFETCH(int, nResult);
    // The chooser and the pass have separate gates; the row decides which of them stops the
    // worker.
    CGate& gate = bInChooser ? *m_fixture.m_pChooserGate : m_fixture.m_pObserver->m_gate;
    if (bInChooser)
        m_fixture.m_pHost->m_fnWhileChooserOpen = [&gate] { gate.Wait(); };
    else
        m_fixture.m_pDlg->m_job.m_pObserver = m_fixture.m_pObserver.get();

    m_fixture.Button(IDC_DIMENSION)->click();
    QTRY_VERIFY(gate.Reached());
    if (nHow == 0)
        QTest::keyClick(m_fixture.m_pDlg.get(), Qt::Key_Escape);
    else if (nHow == 1)
        QTest::keyClick(m_fixture.Field(IDC_MZ_START), Qt::Key_Return);
    else
        m_fixture.m_pDlg->close();

    QVERIFY(m_fixture.m_pDlg->isVisible()); // still open while the worker runs
    {
        // Closing has so far only put the job into its cancel state. The guard has its own scope
        // because the lock must be free before the gate opens: the worker may need it to see the
        // state and to report.
        std::lock_guard guard(m_fixture.m_pDlg->m_job.m_lock);
        QCOMPARE(m_fixture.m_pDlg->m_job.m_nState, JOB_CANCEL);
    }
    gate.Open();
    // No second close request is sent: the dialog goes away by itself once the worker has ended.
    QTRY_VERIFY(!m_fixture.m_pDlg->isVisible());
    QCOMPARE(m_fixture.m_pDlg->result(), nResult);
    std::lock_guard guard(m_fixture.m_pDlg->m_job.m_lock);
    QCOMPARE(m_fixture.m_pDlg->m_job.m_strStatus, std::string("Dimensioning Cancelled"));
}

QTEST_MAIN(CBinnerCommandsTest)
#include "BinnerCommandsTest.moc"
