// The host services that show real choosers and message boxes for a worker thread: what
// the chooser is given, the answers that reach the worker, and a shutdown that frees a
// worker waiting on an open chooser or box. Every chooser and box is answered by a timer,
// never by a person.

#include "GuiHostServices.h"
#include "Choosers.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QDialog>
#include <QFileDialog>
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
