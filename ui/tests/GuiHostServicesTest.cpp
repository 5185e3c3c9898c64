// The host services that show real choosers and message boxes for a worker thread: what
// the chooser is given, the answers that reach the worker, and a shutdown that frees a
// worker waiting on an open chooser or box. Every chooser and box is answered by a timer,
// never by a person.

#include "GuiHostServices.h"
#include "ChooserPaths.h"
#include "Choosers.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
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

// Ends the whole test program when the user-interface thread has not come back in time: a
// test of a freeze must not freeze the test run.
class CWatchdog
{
public:
    explicit CWatchdog(std::chrono::seconds timeout)
        : m_thread(
              [this, timeout]
              {
                  std::unique_lock lock(m_mutex);
                  if (!m_cv.wait_for(lock, timeout, [this] { return m_bDone; }))
                  {
                      std::fputs("the user-interface thread is stuck\n", stderr);
                      std::abort();
                  }
              })
    {
    }
    ~CWatchdog()
    {
        {
            std::lock_guard guard(m_mutex);
            m_bDone = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bDone = false;
    std::thread m_thread;
};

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
                 QStringList({"Text Files (*.txt)", "CSV Files (*.csv)", "All Files (*)",
                              "Mass Spectrometry Files (*.mzML *.mzXML *.gz)"}));
        // The dialog moves the runs' entry first, where the chooser selects it; the texts
        // stay as they are.
        QCOMPARE(
            CGuiHostServices::NameFilters(RunFilterFirst(InputChooserSettings("").m_strFilter)),
            QStringList({"Mass Spectrometry Files (*.mzML *.mzXML *.gz)", "Text Files (*.txt)",
                         "CSV Files (*.csv)", "All Files (*)"}));
        QCOMPARE(RunFilterFirst(OutputChooserSettings("").m_strFilter),
                 OutputChooserSettings("").m_strFilter);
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
                AnswerChooser(chooser, QString::fromStdString(strAnswer));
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
        QCOMPARE(seen.m_filters.size(), bSave ? 3 : 4);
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

    // A typed name is taken as it is when that file exists, else with the default suffix.
    void OpenChooserTakesTheNameAsTyped_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("strTyped");
        QTest::addColumn<QString>("strChosen");
        QTest::newRow("no extension") << QStringList{"noext"} << "noext"
                                      << "noext";
        QTest::newRow("suffix added") << QStringList{"run.txt"} << "run"
                                      << "run.txt";
        QTest::newRow("both exist") << QStringList{"run", "run.txt"} << "run"
                                    << "run";
        QTest::newRow("other extension") << QStringList{"run.mzML"} << "run.mzML"
                                         << "run.mzML";
    }
    void OpenChooserTakesTheNameAsTyped()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, strTyped);
        QFETCH(QString, strChosen);
        for (const QString& strFile : files)
            m_dir.Write(strFile.toStdString(), "Scan\t\t1\n");
        const QString strFolder = QString::fromStdString(m_dir.Path(""));
        QString strText;
        // Typed, with the focus in the name's field, as a person types it.
        CWindowAction<QFileDialog> action(
            [&](QFileDialog& chooser)
            {
                auto* pName = chooser.findChild<QLineEdit*>("fileNameEdit");
                QApplication::setActiveWindow(&chooser);
                pName->setFocus();
                pName->clear();
                QTest::keyClicks(pName, strFolder + strTyped);
                strText = pName->text();
                static_cast<QDialog&>(chooser).accept(); // as the Open button does
            });
        CAsker asker(
            *m_pHost, [&](std::string& strPath)
            { return m_pHost->OpenChooser(InputChooserSettings(m_dir.Path("x.txt")), strPath); });
        QTRY_VERIFY(asker.m_bDone);
        QCOMPARE(strText, strFolder + strTyped); // the list's choice did not replace it
        QVERIFY(asker.m_bAnswer);
        QCOMPARE(QString::fromStdString(asker.m_strPath), strFolder + strChosen);
    }

    // The chooser tells a file's type by its name: reading a file such as /proc/kmsg to
    // find it would never return.
    void ChooserTellsTypesByNameOnly()
    {
        const QFileInfo png(QString::fromStdString(
            m_dir.Write("picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16))));
        QVERIFY(QFileIconProvider().type(png).contains("PNG")); // Qt's own reads the bytes
        QString strType;
        CWindowAction<QFileDialog> action(
            [&](QFileDialog& chooser)
            {
                strType = chooser.iconProvider()->type(png);
                chooser.reject();
            });
        CAsker asker(*m_pHost, [&](std::string& strPath)
                     { return m_pHost->OpenChooser(InputChooserSettings("x.txt"), strPath); });
        QTRY_VERIFY(asker.m_bDone);
        QVERIFY(action.m_bActed);
        QVERIFY2(!strType.contains("PNG"), qPrintable(strType));
    }

    // /proc typed into a chooser in its detail view, twice: the chooser lists it, closes,
    // and the next one opens. Qt's own type lookup reads /proc/kmsg, which blocks until the
    // kernel logs something, and a chooser's end waits for that read.
    void ChooserInProcStaysResponsive()
    {
        CWatchdog watchdog(std::chrono::seconds(60));
        for (int nRound = 0; nRound < 2; ++nRound)
        {
            int nListed = 0;
            CWindowAction<QFileDialog> action(
                [&](QFileDialog& chooser)
                {
                    chooser.setViewMode(QFileDialog::Detail);
                    chooser.selectFile(QStringLiteral("/proc/"));
                    QTest::qWait(1500);
                    chooser.selectFile(QStringLiteral("/proc/kmsg"));
                    QTest::qWait(500);
                    nListed = int(chooser.directory().entryList().size());
                    chooser.reject();
                });
            CAsker asker(*m_pHost, [&](std::string& strPath)
                         { return m_pHost->OpenChooser(InputChooserSettings("x.txt"), strPath); });
            QTRY_VERIFY_WITH_TIMEOUT(asker.m_bDone, 20000);
            QVERIFY(action.m_bActed);
            QVERIFY(nListed > 0);
        }
    }

    // The worker's box is owned by the dialog, so the window system keeps it above it, yet
    // leaves the dialog usable.
    void MessageBoxStaysAboveItsOwner()
    {
        QWidget* pParent = nullptr;
        QWindow* pTransient = nullptr;
        Qt::WindowModality nModality = Qt::ApplicationModal;
        CWindowAction<QMessageBox> action(
            [&](QMessageBox& box)
            {
                pParent = box.parentWidget();
                pTransient = box.windowHandle()->transientParent();
                nModality = box.windowModality();
                box.button(QMessageBox::Ok)->click();
            });
        CAsker asker(*m_pHost,
                     [&](std::string&)
                     {
                         m_pHost->MessageBox("Couldn't read input file - aborted!",
                                             "Processing Error");
                         return true;
                     });
        QTRY_VERIFY(asker.m_bDone);
        QVERIFY(action.m_bActed);
        QCOMPARE(pParent, m_pOwner.get());
        QCOMPARE(pTransient, m_pOwner->windowHandle());
        QCOMPARE(nModality, Qt::NonModal);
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

private:
    CTempDir m_dir;
    std::unique_ptr<QDialog> m_pOwner;
    std::unique_ptr<CGuiHostServices> m_pHost;
};

QTEST_MAIN(CGuiHostServicesTest)
#include "GuiHostServicesTest.moc"
