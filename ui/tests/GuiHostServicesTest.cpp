// The host services that show real choosers and message boxes for a worker thread: what
// the chooser is given, the answers that reach the worker, and a shutdown that frees a
// worker waiting on an open chooser or box; then the dialog with these services. Every
// chooser and box is answered by a timer, never by a person.

#include "GuiHostServices.h"
#include "BinnerDialog.h"
#include "Choosers.h"
#include "Resource.h"
#include "TestSupport.h"

#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

namespace
{
// A worker thread that asks the host one question. Should a test end early, the host is
// shut down first, so that the worker never waits on a loop that has stopped.
class CAsker
{
public:
    template <class Fn>
    CAsker(CGuiHostServices& host, Fn fnAsk)
        : m_host(host), m_thread(
                            [this, fnAsk]
                            {
                                m_bAnswer = fnAsk(m_strPath);
                                m_bDone = true;
                            })
    {
    }
    ~CAsker()
    {
        if (!m_bDone)
            m_host.Shutdown();
        m_thread.join();
    }

    std::string m_strPath = "unchanged";
    std::atomic<bool> m_bAnswer = false;
    std::atomic<bool> m_bDone = false;

private:
    CGuiHostServices& m_host;
    std::thread m_thread;
};

// Acts once on the first visible window of type T. A chooser or box runs its own loop, so
// the test's code cannot act while it is open: this timer's runs inside that loop.
template <class T>
class CWindowAction
{
public:
    explicit CWindowAction(std::function<void(T&)> fnAct)
    {
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this, fnAct]
                         {
                             for (QWidget* pWidget : QApplication::topLevelWidgets())
                             {
                                 auto* pWindow = qobject_cast<T*>(pWidget);
                                 if (pWindow && pWindow->isVisible() && !m_bActed)
                                 {
                                     m_bActed = true;
                                     fnAct(*pWindow);
                                 }
                             }
                         });
        m_timer.start(10);
    }
    bool m_bActed = false;

private:
    QTimer m_timer;
};

// What a chooser showed.
struct CChooserSeen
{
    QWidget* m_pParent = nullptr;
    bool m_bModal = false;
    QString m_strTitle;
    QFileDialog::AcceptMode m_nAcceptMode = QFileDialog::AcceptOpen;
    QString m_strSuffix;
    bool m_bDontConfirmOverwrite = false;
    QStringList m_filters;
    QString m_strDirectory;
};

template <class T>
bool AnyVisible()
{
    for (QWidget* pWidget : QApplication::topLevelWidgets())
    {
        if (qobject_cast<T*>(pWidget) && pWidget->isVisible())
            return true;
    }
    return false;
}
} // namespace

class CGuiHostServicesTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_pOwner = std::make_unique<QDialog>();
        m_pOwner->show();
        m_pHost = std::make_unique<CGuiHostServices>(m_pOwner.get());
    }
    void cleanup()
    {
        m_pHost.reset();
        m_pOwner.reset();
    }

    void NameFilters()
    {
        QCOMPARE(CGuiHostServices::NameFilters(InputChooserSettings("").m_strFilter),
                 QStringList({"Text Files (*.txt)", "CSV Files (*.csv)", "All Files (*)"}));
    }

    void ChooserAnswersTheWorker_data()
    {
        QTest::addColumn<bool>("bSave");
        QTest::newRow("open") << false;
        QTest::newRow("save") << true;
    }

    void ChooserAnswersTheWorker()
    {
        QFETCH(bool, bSave);
        const std::string strInput = m_dir.Write("run.txt", "Scan\t\t1\n");
        const std::string strAnswer = bSave ? m_dir.Path("new.csv") : strInput;
        const CChooserSettings settings =
            bSave ? OutputChooserSettings(m_dir.Path("run.csv")) : InputChooserSettings(strInput);
        CChooserSeen seen;
        CWindowAction<QFileDialog> action(
            [&](QFileDialog& chooser)
            {
                seen = {
                    chooser.parentWidget(),  chooser.isModal(),
                    chooser.windowTitle(),   chooser.acceptMode(),
                    chooser.defaultSuffix(), chooser.testOption(QFileDialog::DontConfirmOverwrite),
                    chooser.nameFilters(),   chooser.directory().absolutePath()};
                chooser.selectFile(QString::fromStdString(strAnswer));
                static_cast<QDialog&>(chooser).accept(); // as the chooser's own OK does
            });
        CAsker asker(*m_pHost,
                     [&](std::string& strPath)
                     {
                         return bSave ? m_pHost->SaveChooser(settings, strPath)
                                      : m_pHost->OpenChooser(settings, strPath);
                     });
        QTRY_VERIFY(asker.m_bDone);

        QVERIFY(action.m_bActed);
        QCOMPARE(seen.m_pParent, m_pOwner.get());
        QVERIFY(seen.m_bModal);
        QCOMPARE(seen.m_strTitle, QString(bSave ? "Output Data" : "Input Data"));
        QCOMPARE(seen.m_nAcceptMode, bSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        QCOMPARE(seen.m_strSuffix, QString(bSave ? "csv" : "txt"));
        QCOMPARE(seen.m_bDontConfirmOverwrite, !bSave);
        QCOMPARE(seen.m_filters.size(), 3);
        QCOMPARE(seen.m_strDirectory, QDir(QString::fromStdString(m_dir.Path(""))).absolutePath());
        QVERIFY(asker.m_bAnswer);
        QCOMPARE(asker.m_strPath, strAnswer);
    }

    void DeclinedChooser()
    {
        CWindowAction<QFileDialog> action([](QFileDialog& chooser) { chooser.reject(); });
        CAsker asker(*m_pHost, [&](std::string& strPath)
                     { return m_pHost->OpenChooser(InputChooserSettings("x.txt"), strPath); });
        QTRY_VERIFY(asker.m_bDone);
        QVERIFY(action.m_bActed);
        QVERIFY(!asker.m_bAnswer);
        QCOMPARE(asker.m_strPath, std::string("unchanged"));
    }

    void ShutdownFreesAWaitingWorker()
    {
        {
            CWindowAction<QFileDialog> action([&](QFileDialog&) { m_pHost->Shutdown(); });
            CAsker asker(*m_pHost, [&](std::string& strPath)
                         { return m_pHost->OpenChooser(InputChooserSettings("x.txt"), strPath); });
            QTRY_VERIFY(asker.m_bDone);
            QVERIFY(action.m_bActed);
            QVERIFY(!asker.m_bAnswer);
            QTRY_VERIFY(!AnyVisible<QFileDialog>());
        }
        // Afterwards every question is declined without a window.
        CWindowAction<QFileDialog> action([](QFileDialog& chooser) { chooser.reject(); });
        CAsker later(*m_pHost, [&](std::string& strPath)
                     { return m_pHost->SaveChooser(OutputChooserSettings("x.csv"), strPath); });
        QTRY_VERIFY(later.m_bDone);
        QVERIFY(!later.m_bAnswer);
        QVERIFY(!action.m_bActed);
    }

    void MessageBoxLeavesTheOwnerUsable()
    {
        QString strTitle, strText;
        QWidget* pModal = nullptr;
        bool bAnsweredEarly = true;
        CAsker* pAsker = nullptr;
        CWindowAction<QMessageBox> action(
            [&](QMessageBox& box)
            {
                strTitle = box.windowTitle();
                strText = box.text();
                pModal = QApplication::activeModalWidget();
                bAnsweredEarly = pAsker->m_bDone;
                box.button(QMessageBox::Ok)->click();
            });
        CAsker asker(*m_pHost,
                     [&](std::string&)
                     {
                         m_pHost->MessageBox("Couldn't open input file - aborted!",
                                             "Processing Error");
                         return true;
                     });
        pAsker = &asker;
        QTRY_VERIFY(asker.m_bDone);
        QVERIFY(action.m_bActed);
        QCOMPARE(strTitle, QString("Processing Error"));
        QCOMPARE(strText, QString("Couldn't open input file - aborted!"));
        QCOMPARE(pModal, nullptr);
        QVERIFY(!bAnsweredEarly);
    }

    void ShutdownClosesAMessageBox()
    {
        CWindowAction<QMessageBox> action([&](QMessageBox&) { m_pHost->Shutdown(); });
        CAsker asker(*m_pHost,
                     [&](std::string&)
                     {
                         m_pHost->MessageBox("Couldn't open output file - aborted!",
                                             "Processing Error");
                         return true;
                     });
        QTRY_VERIFY(asker.m_bDone);
        QVERIFY(action.m_bActed);
        QTRY_VERIFY(!AnyVisible<QMessageBox>());
    }

    // The dialog with its own host: the sample surveyed through a real chooser.
    void DialogDimensionsTheSample()
    {
        CBinnerDialog dlg;
        dlg.show();
        CWindowAction<QFileDialog> action(
            [](QFileDialog& chooser)
            {
                chooser.selectFile(QString::fromStdString(SamplePath()));
                static_cast<QDialog&>(chooser).accept();
            });
        Button(dlg, IDC_DIMENSION)->click();
        QTRY_COMPARE_WITH_TIMEOUT(Button(dlg, IDC_DIMENSION)->text(), QString("Dimension"), 20000);
        QVERIFY(action.m_bActed);
        QCOMPARE(Field(dlg, IDC_SCAN_COUNT)->text(), QString("150"));
        QCOMPARE(Field(dlg, IDC_TIME_START)->text(), QString("0.05"));
        QCOMPARE(Field(dlg, IDC_TIME_END)->text(), QString("7.8"));
        QTRY_COMPARE(dlg.m_editStatus->text(), QString("Dimensioning Complete"));
    }

    // Closing while the worker waits on an open chooser: the chooser goes, the worker
    // stops, and only then does the dialog close.
    void DialogClosesWhileItsChooserIsOpen()
    {
        CBinnerDialog dlg;
        dlg.show();
        bool bOpenAfterClose = false;
        CWindowAction<QFileDialog> action(
            [&](QFileDialog&)
            {
                dlg.reject();
                bOpenAfterClose = dlg.isVisible();
            });
        Button(dlg, IDC_PROCESS)->click();
        QTRY_VERIFY(!dlg.isVisible());
        QVERIFY(action.m_bActed);
        QVERIFY(bOpenAfterClose);
        QVERIFY(!AnyVisible<QFileDialog>());
        std::lock_guard guard(dlg.m_job.m_lock);
        QCOMPARE(dlg.m_job.m_strStatus, std::string("Processing Cancelled"));
    }

private:
    static QPushButton* Button(CBinnerDialog& dlg, int nId)
    {
        return qobject_cast<QPushButton*>(dlg.GetDlgItem(nId));
    }
    static QLineEdit* Field(CBinnerDialog& dlg, int nId)
    {
        return qobject_cast<QLineEdit*>(dlg.GetDlgItem(nId));
    }

    CTempDir m_dir;
    std::unique_ptr<QDialog> m_pOwner;
    std::unique_ptr<CGuiHostServices> m_pHost;
};

QTEST_MAIN(CGuiHostServicesTest)
#include "GuiHostServicesTest.moc"
