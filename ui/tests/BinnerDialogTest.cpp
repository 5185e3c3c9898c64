// The main dialog, headless, with fake choosers: its defaults, the exchange of its
// fields, the OK command, the status line, and the window menu, help and icon.

#include "DialogTestFixture.h"

#include <QMenu>
#include <QRadioButton>

#include <clocale>

namespace
{
// The dialog variable that a field is exchanged with.
double Variable(const CBinnerDialog& dlg, int nId)
{
    // Counts are returned as double, which holds every 32-bit integer exactly, so one expected
    // column serves both kinds of field.
    switch (nId)
    {
        case IDC_MZ_START:
            return dlg.m_parameters.m_fMzStart;
        case IDC_MZ_END:
            return dlg.m_parameters.m_fMzEnd;
        case IDC_MZ_COUNT:
            return dlg.m_parameters.m_nMzBins;
        case IDC_SCAN_START:
            return dlg.m_parameters.m_fScanStart;
        case IDC_SCAN_END:
            return dlg.m_parameters.m_fScanEnd;
        case IDC_SCAN_COUNT:
            return dlg.m_parameters.m_nScanCount;
        case IDC_TIME_START:
            return dlg.m_parameters.m_fTimeStart;
        case IDC_TIME_END:
            return dlg.m_parameters.m_fTimeEnd;
        case IDC_TIME_COUNT:
            return dlg.m_parameters.m_nTimeCount;
    }
    // No data row expects -1, so a successful read of an id without a case would fail its
    // comparison.
    return -1.0;
}
} // namespace

// Each test function and data row starts with a new dialog, so typed text and changes to the job
// do not carry over. Where a test provokes a modal window, a CModalCloser is created before the
// call that opens it, because that call does not return while the window is up; what was seen is
// then checked in m_seen.
class CBinnerDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_fixture.SetUp();
        QVERIFY(QTest::qWaitForWindowExposed(m_fixture.m_pDlg.get()));
    }
    void cleanup() { m_fixture.TearDown(); }

    void DefaultsAndFirstStatus();
    void ExchangeReads_data();
    void ExchangeReads();
    void FailedReadStopsAtItsField();
    void NumbersIgnoreTheLocale();
    void OkCommand_data();
    void OkCommand();
    void StatusLine_data();
    void StatusLine();
    void StatusLineWritesOnlyChanges();
    void AboutBoxCommands_data();
    void AboutBoxCommands();
    void SystemMenuEndsWithAboutAndShowMatrix();
    void HelpOnF1();
    void MinimisedIconPosition();

private:
    CDialogFixture m_fixture;
};

void CBinnerDialogTest::DefaultsAndFirstStatus()
{
    // The order is start, end and Number, for m/z, scan and time in turn.
    QCOMPARE(m_fixture.Fields(),
             QStringList({"50", "700", "651", "1", "150", "75", "0.05", "7.8", "100"}));
    QVERIFY(qobject_cast<QRadioButton*>(m_fixture.m_pDlg->GetDlgItem(IDC_AXIS_SCAN))->isChecked());
    QVERIFY(!qobject_cast<QRadioButton*>(m_fixture.m_pDlg->GetDlgItem(IDC_AXIS_TIME))->isChecked());
    QCOMPARE(
        qobject_cast<QAbstractButton*>(m_fixture.m_pDlg->GetDlgItem(IDC_INTEGRATE))->isChecked(),
        true);
    QCOMPARE(m_fixture.Button(IDC_DIMENSION)->text(), QString("Dimension"));
    QCOMPARE(m_fixture.Button(IDC_PROCESS)->text(), QString("Process"));
    QVERIFY(!m_fixture.Button(IDC_DIMENSION)->isChecked() &&
            !m_fixture.Button(IDC_PROCESS)->isChecked());
    QCOMPARE(m_fixture.m_pDlg->windowTitle(), QString("Orvanto"));
    QCOMPARE(m_fixture.m_pDlg->focusWidget(), m_fixture.Field(IDC_MZ_START));

    // The edit is still empty here. The first tick of the status timer comes while QTRY_COMPARE
    // runs the event loop.
    QCOMPARE(m_fixture.Status(), QString());
    QTRY_COMPARE(m_fixture.Status(), QString("Waiting..."));

    std::lock_guard guard(m_fixture.m_pDlg->m_job.m_lock);
    // The job holds the defaults before any command has run, and RowBins gives the scan count, 75,
    // because the scan axis is selected.
    QCOMPARE(m_fixture.m_pDlg->m_job.m_strLastPath, std::string("testdata.txt"));
    QCOMPARE(m_fixture.m_pDlg->m_job.m_nState, JOB_IDLE);
    QCOMPARE(m_fixture.m_pDlg->m_job.m_parameters.m_nMzBins, 651u);
    QCOMPARE(m_fixture.m_pDlg->m_job.m_parameters.RowBins(), 75u);
    QCOMPARE(m_fixture.m_pDlg->m_job.m_parameters.m_bIntegrate, 1);
}

// Each row types one text into one field. An empty strMessage marks a read that succeeds with
// dExpected; with a message, the read must fail and the 0.0 in dExpected is not looked at.
void CBinnerDialogTest::ExchangeReads_data()
{
    QTest::addColumn<int>("nId");
    QTest::addColumn<QString>("strText");
    QTest::addColumn<double>("dExpected");   // for a read that succeeds
    QTest::addColumn<QString>("strMessage"); // for one that fails

    const QString strNumber = "Please enter a number.";
    const QString strCount = "Please enter a positive integer.";
    const QString strFloatRange = "Please enter a number between -3.40282e+38 and 3.40282e+38.";
    const QString strCountRange = "Please enter a positive integer no larger than 4294967295.";
    QTest::newRow("blanks before 3.5") << IDC_MZ_START << "  \t3.5" << 3.5 << QString();
    QTest::newRow("exponent") << IDC_MZ_END << "1e3" << 1000.0 << QString();
    // Reading stops at the first character that cannot continue the number: "12abc" gives 12,
    // while "abc" below has no digits and fails.
    QTest::newRow("text after the number") << IDC_SCAN_START << "12abc" << 12.0 << QString();
    QTest::newRow("sign and hex") << IDC_TIME_END << "+0x10" << 16.0 << QString();
    // The variable is a float, so the expected value is 0.1f widened to double, which is not equal
    // to the double 0.1.
    QTest::newRow("narrowed to float") << IDC_TIME_START << "0.1" << double(0.1f) << QString();
    QTest::newRow("empty float") << IDC_MZ_START << "" << 0.0 << strNumber;
    QTest::newRow("no digits") << IDC_SCAN_END << "abc" << 0.0 << strNumber;
    // The C library's number parsing accepts "nan" and "inf", so these rows check that the fields
    // refuse them all the same.
    QTest::newRow("not a number") << IDC_MZ_END << "nan" << 0.0 << strNumber;
    QTest::newRow("infinity") << IDC_MZ_END << "inf" << 0.0 << strNumber;
    // 1e39 is finite as a double but beyond the largest float, about 3.4e38. 2e400 overflows even
    // a double and must give the same message.
    QTest::newRow("beyond float") << IDC_MZ_END << "1e39" << 0.0 << strFloatRange;
    QTest::newRow("below float") << IDC_TIME_START << " -1e40" << 0.0 << strFloatRange;
    QTest::newRow("beyond double") << IDC_SCAN_END << "2e400" << 0.0 << strFloatRange;
    // Rounds to the largest finite float, which is still allowed.
    QTest::newRow("float top") << IDC_MZ_END << "3.4028234e38" << double(3.4028234e38f)
                               << QString();
    QTest::newRow("count") << IDC_SCAN_COUNT << "300" << 300.0 << QString();
    // 4294967295 is 2^32 - 1, the largest count; one more, in a row below, gets the range message.
    QTest::newRow("count, 32-bit top") << IDC_MZ_COUNT << "4294967295" << 4294967295.0 << QString();
    QTest::newRow("empty count") << IDC_MZ_COUNT << "" << 0.0 << strCount;
    QTest::newRow("count of 0") << IDC_SCAN_COUNT << "0" << 0.0 << strCount;
    QTest::newRow("m/z count of 0") << IDC_MZ_COUNT << "0" << 0.0 << strCount;
    // The scan axis is selected, so the time count is not in use and may be 0, while a scan count
    // of 0 is refused. A negative number is refused even here.
    QTest::newRow("unused row count of 0") << IDC_TIME_COUNT << "0" << 0.0 << QString();
    QTest::newRow("unused row count, negative") << IDC_TIME_COUNT << "-1" << 0.0 << strCount;
    QTest::newRow("negative count") << IDC_MZ_COUNT << "-7" << 0.0 << strCount;
    QTest::newRow("count beyond 32 bits") << IDC_SCAN_COUNT << "4294967296" << 0.0 << strCountRange;
    // Too large for a 64-bit integer as well: it must be reported as out of range and not wrap
    // round to some smaller count.
    QTest::newRow("count beyond 64 bits")
        << IDC_MZ_COUNT << "99999999999999999999999" << 0.0 << strCountRange;
}

void CBinnerDialogTest::ExchangeReads()
{
    QFETCH(int, nId);
    QFETCH(QString, strText);
    QFETCH(double, dExpected);
    QFETCH(QString, strMessage);

    // Kept for the failing rows, where the variable must not change.
    const double dBefore = Variable(*m_fixture.m_pDlg, nId);
    m_fixture.Field(nId)->setText(strText);
    // Has to exist before UpdateData, which does not return from its message box until the box is
    // closed.
    CModalCloser closer;
    const bool bRead = m_fixture.m_pDlg->UpdateData(true);

    QCOMPARE(bRead, strMessage.isEmpty());
    if (bRead)
    {
        QCOMPARE(Variable(*m_fixture.m_pDlg, nId), dExpected);
        QVERIFY(closer.m_seen.empty());
        return;
    }
    QCOMPARE(Variable(*m_fixture.m_pDlg, nId), dBefore);
    QCOMPARE(closer.m_seen.size(), size_t(1));
    QCOMPARE(closer.m_seen[0].m_strTitle, QString("Orvanto"));
    QCOMPARE(closer.m_seen[0].m_strText, strMessage);
    QCOMPARE(m_fixture.m_pDlg->focusWidget(), m_fixture.Field(nId));
    // The refused text is selected in the focused field, so that typing replaces it. For an empty
    // field both sides are empty.
    QCOMPARE(m_fixture.Field(nId)->selectedText(), strText);
}

// A read takes the fields in order and stops at the first bad one. The axis and the m/z start come
// before the bad m/z end and are stored; what comes after it keeps its default.
void CBinnerDialogTest::FailedReadStopsAtItsField()
{
    m_fixture.Field(IDC_MZ_START)->setText("60");
    qobject_cast<QRadioButton*>(m_fixture.m_pDlg->GetDlgItem(IDC_AXIS_TIME))->setChecked(true);
    m_fixture.Field(IDC_MZ_END)->setText("x");
    // 9 is valid in all of these fields, so a variable that keeps its default shows that its field
    // was not reached, rather than refused.
    for (int nId : {IDC_MZ_COUNT, IDC_SCAN_START, IDC_SCAN_END, IDC_SCAN_COUNT, IDC_TIME_START,
                    IDC_TIME_END, IDC_TIME_COUNT})
        m_fixture.Field(nId)->setText("9");
    qobject_cast<QAbstractButton*>(m_fixture.m_pDlg->GetDlgItem(IDC_INTEGRATE))->setChecked(false);

    CModalCloser closer;
    QVERIFY(!m_fixture.m_pDlg->UpdateData(true));

    // Axis 1 is Retention Time. The default is Scan Number, so this value must come from the read.
    QCOMPARE(m_fixture.m_pDlg->m_parameters.m_nAxis, 1);
    QCOMPARE(m_fixture.m_pDlg->m_parameters.m_fMzStart, 60.0f);
    QCOMPARE(m_fixture.m_pDlg->m_parameters.m_fMzEnd, 700.0f);
    QCOMPARE(m_fixture.m_pDlg->m_parameters.m_nMzBins, 651u);
    QCOMPARE(m_fixture.m_pDlg->m_parameters.m_fScanStart, 1.0f);
    QCOMPARE(m_fixture.m_pDlg->m_parameters.m_fScanEnd, 150.0f);
    QCOMPARE(m_fixture.m_pDlg->m_parameters.m_nScanCount, 75u);
    QCOMPARE(m_fixture.m_pDlg->m_parameters.m_fTimeStart, 0.05f);
    QCOMPARE(m_fixture.m_pDlg->m_parameters.m_fTimeEnd, 7.8f);
    QCOMPARE(m_fixture.m_pDlg->m_parameters.m_nTimeCount, 100u);
    QCOMPARE(m_fixture.m_pDlg->m_parameters.m_bIntegrate, 1);
    QCOMPARE(closer.m_seen.size(), size_t(1));
}

void CBinnerDialogTest::NumbersIgnoreTheLocale()
{
    // A locale whose decimal separator is a comma; scripts/setup.sh makes it.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        QSKIP("the de_DE.UTF-8 locale is not installed");
    // A parser that followed this locale would stop at the point and read 3.
    m_fixture.Field(IDC_MZ_START)->setText("3.5");
    const bool bRead = m_fixture.m_pDlg->UpdateData(true);
    m_fixture.m_pDlg->m_parameters.m_fTimeEnd = 1e6f;
    m_fixture.m_pDlg->UpdateData(false);
    // Restored before the first check, because a failing QVERIFY or QCOMPARE returns at once and
    // would leave the comma locale to the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
    QVERIFY(bRead);
    QCOMPARE(m_fixture.m_pDlg->m_parameters.m_fMzStart, 3.5f);
    QCOMPARE(m_fixture.Field(IDC_TIME_START)->text(), QString("0.05"));
    // 1000000 has more than six significant digits, so it is written with an exponent.
    QCOMPARE(m_fixture.Field(IDC_TIME_END)->text(), QString("1e+06"));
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
    m_fixture.Field(IDC_MZ_END)->setText(strMzEnd);
    CModalCloser closer;
    // Enter is pressed in the scan count while the bad field is the m/z end, so the OK command
    // must read more than the field with the focus. A failed read leaves the dialog open with one
    // message; a good one closes it with none.
    QTest::keyClick(m_fixture.Field(IDC_SCAN_COUNT), Qt::Key_Return);
    QCOMPARE(m_fixture.m_pDlg->isVisible(), !bCloses);
    QCOMPARE(closer.m_seen.size(), size_t(bCloses ? 0 : 1));
    if (bCloses)
        QCOMPARE(m_fixture.m_pDlg->result(), int(QDialog::Accepted));
}

// The percentage has two rounded decimals: 1 of 3 gives 33.33 and 2 of 3 gives 66.67. A total of 0
// or less gives no percentage, so nothing is divided by zero.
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
        // The lock must be released before OnTimer, since refreshing the status line takes it
        // again on this same thread.
        std::lock_guard guard(m_fixture.m_pDlg->m_job.m_lock);
        m_fixture.m_pDlg->m_job.m_strStatus = "Dimensioning...";
        m_fixture.m_pDlg->m_job.m_fProgressDone = fDone;
        m_fixture.m_pDlg->m_job.m_fProgressTotal = fTotal;
    }
    // Called directly instead of waiting for the timer; no events run between this and the check.
    m_fixture.m_pDlg->OnTimer(TIMER_STATUS);
    QCOMPARE(m_fixture.Status(), strLine);
}

void CBinnerDialogTest::StatusLineWritesOnlyChanges()
{
    m_fixture.m_pDlg->OnTimer(TIMER_STATUS);
    QCOMPARE(m_fixture.Status(), QString("Waiting..."));
    // This text bypasses the status line, which still remembers "Waiting...". As the job's status
    // has not changed, the next tick must write nothing and the text survives.
    m_fixture.m_pDlg->m_editStatus->setText("untouched");
    m_fixture.m_pDlg->OnTimer(TIMER_STATUS);
    QCOMPARE(m_fixture.Status(), QString("untouched"));
}

// With the low four bits cleared, 17 and 31 become 16, the About command, while 15 becomes 0 and
// 48 stays 48.
void CBinnerDialogTest::AboutBoxCommands_data()
{
    QTest::addColumn<unsigned>("nCommand");
    QTest::addColumn<bool>("bOpens");
    QTest::newRow("16") << 16u << true;
    QTest::newRow("17") << 17u << true;
    QTest::newRow("31") << 31u << true;
    QTest::newRow("15") << 15u << false;
    QTest::newRow("48") << 48u << false; // 32 to 47 is Show Matrix
}

void CBinnerDialogTest::AboutBoxCommands()
{
    QFETCH(unsigned, nCommand);
    QFETCH(bool, bOpens);
    CModalCloser closer;
    m_fixture.m_pDlg->OnSysCommand(nCommand);
    QCOMPARE(closer.m_seen.size(), size_t(bOpens ? 1 : 0));
    if (bOpens)
    {
        QCOMPARE(closer.m_seen[0].m_strClass, QString("CAboutDialog"));
        QCOMPARE(closer.m_seen[0].m_strTitle, QString("About Orvanto"));
    }
    QVERIFY(m_fixture.m_pDlg->isVisible());
}

void CBinnerDialogTest::SystemMenuEndsWithAboutAndShowMatrix()
{
    QMenu menu;
    m_fixture.m_pDlg->FillSystemMenu(menu);
    const QList<QAction*> actions = menu.actions();
    // The entries are counted from the end, so whatever precedes the separator does not matter.
    // The size is checked first to keep size() - 3 from going negative.
    QVERIFY(actions.size() >= 3);
    QVERIFY(actions[actions.size() - 3]->isSeparator());
    QCOMPARE(actions[actions.size() - 2]->text(), QString("&About Orvanto..."));
    QCOMPARE(actions.back()->text(), QString("Show &Matrix..."));
}

void CBinnerDialogTest::HelpOnF1()
{
    CModalCloser closer;
    QTest::keyClick(m_fixture.Field(IDC_SCAN_END), Qt::Key_F1);
    QCOMPARE(closer.m_seen.size(), size_t(1));
    QCOMPARE(closer.m_seen[0].m_strTitle, QString("Orvanto Help"));
    // The help is rich text, so the angle brackets around "tab" must be entities, or they would be
    // taken for markup.
    QVERIFY(closer.m_seen[0].m_strText.contains("Retention Time&lt;tab&gt;minutes"));
    QVERIFY(m_fixture.m_pDlg->isVisible());
}

void CBinnerDialogTest::MinimisedIconPosition()
{
    // The icon is centred: (100 - 32) / 2 = 34 across and (60 - 32) / 2 = 14 down. The leading ::
    // selects the free function, which this test function's own name would otherwise hide.
    QCOMPARE(::MinimisedIconPosition(QSize(100, 60), QSize(32, 32)), QPoint(34, 14));
}

QTEST_MAIN(CBinnerDialogTest)
#include "BinnerDialogTest.moc"
