// The dialog with its own host services, so with real choosers, each answered by a timer:
// the sample surveyed end to end, a close while the worker waits on an open chooser, and
// the matrix window opened from the context menu.

#include "BinnerDialog.h"
#include "MatrixWindow.h"
#include "Resource.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

class CDialogWithChoosersTest : public QObject
{
    Q_OBJECT

private slots:
    // The dialog with its own host: the sample surveyed through a real chooser.
    void DialogDimensionsTheSample()
    {
        CBinnerDialog dlg;
        dlg.show();
        CWindowAction<QFileDialog> action(
            [](QFileDialog& chooser)
            { AnswerChooser(chooser, QString::fromStdString(SamplePath())); });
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

    // Run as the program runs it, the dialog must not block the worker's message box, which
    // has no owner: a click on its OK reaches it, and the worker goes on.
    void WorkerMessageBoxTakesClicks()
    {
        CTempDir dir;
        const QString strUnwritable = QString::fromStdString(dir.Path("missing/matrix.csv"));
        CBinnerDialog dlg;
        QTimer driver;
        bool bEndedWhileOpen = false;
        QObject::connect(
            &driver, &QTimer::timeout,
            [&]
            {
                if (auto* pChooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
                {
                    const bool bSave = pChooser->acceptMode() == QFileDialog::AcceptSave;
                    AnswerChooser(*pChooser,
                                  bSave ? strUnwritable : QString::fromStdString(SamplePath()));
                }
                for (QWidget* pWidget : QApplication::topLevelWidgets())
                {
                    auto* pBox = qobject_cast<QMessageBox*>(pWidget);
                    if (!pBox || !pBox->isVisible())
                        continue;
                    // Through the window system, which drops clicks on blocked windows.
                    QPushButton* pOk = qobject_cast<QPushButton*>(pBox->button(QMessageBox::Ok));
                    QTest::mouseClick(pBox->windowHandle(), Qt::LeftButton, {},
                                      pOk->mapTo(pBox, pOk->rect().center()));
                }
                if (dlg.m_editStatus->text() == "Processing Write Error")
                {
                    bEndedWhileOpen = true;
                    dlg.reject();
                }
            });
        driver.start(20);
        QTimer::singleShot(0, &dlg, [&] { Button(dlg, IDC_PROCESS)->click(); });
        QTimer::singleShot(20000, &dlg, [&] { dlg.reject(); }); // a blocked box ends here
        dlg.DoModal();
        QVERIFY(bEndedWhileOpen);
    }

    // "Show Matrix..." offers the matrix just written (the job's last path) and shows the
    // chosen file in a window of its own; a file that is no matrix gets a message instead.
    void ShowMatrixStartsFromTheLastPath()
    {
        CTempDir dir;
        const std::string strGood = dir.Write("written.csv", "ScanNum->,1.000000,3.000000\n"
                                                             "100.000000,2.500000,0.000000\n");
        const std::string strBad = dir.Write("bad.csv", "ScanNum->,1.000000\n100.000000,x\n");
        // The dialog is destroyed before the test ends, as when the program's dialog closes.
        auto pDialog = std::make_unique<CBinnerDialog>();
        CBinnerDialog& dlg = *pDialog;
        dlg.show();
        {
            std::lock_guard guard(dlg.m_job.m_lock);
            dlg.m_job.m_strLastPath = strGood;
        }
        QMenu menu;
        dlg.FillSystemMenu(menu);
        QAction* pShowMatrix = menu.actions().back();

        QString strOffered;
        CWindowAction<QFileDialog> chooseGood(
            [&](QFileDialog& chooser)
            {
                strOffered = chooser.selectedFiles().value(0);
                AnswerChooser(chooser, QString::fromStdString(strGood));
            });
        pShowMatrix->trigger();
        QVERIFY(chooseGood.m_bActed);
        QCOMPARE(strOffered, QString::fromStdString(strGood));
        QTRY_COMPARE(CMatrixWindow::OpenWindows().size(), size_t(1));
        CMatrixWindow* pWindow = CMatrixWindow::OpenWindows().front();
        QVERIFY(pWindow && pWindow->isVisible());
        QCOMPARE(pWindow->windowTitle(), QString("written.csv - Matrix"));

        CWindowAction<QFileDialog> chooseBad(
            [&](QFileDialog& chooser) { AnswerChooser(chooser, QString::fromStdString(strBad)); });
        QString strMessage;
        CWindowAction<QMessageBox> closeMessage(
            [&](QMessageBox& box)
            {
                strMessage = box.text();
                box.close();
            });
        pShowMatrix->trigger();
        // The file is read on a worker: its message comes once that has ended.
        QTRY_VERIFY(chooseBad.m_bActed && closeMessage.m_bActed);
        QVERIFY2(strMessage.contains("bad.csv") && strMessage.contains("line 2, field 2"),
                 qPrintable(strMessage));
        QTRY_COMPARE(CMatrixWindow::OpenWindows().size(), size_t(1));

        // Enter and Esc end the dialog, and no matrix window with it.
        const QPointer<CMatrixWindow> pKept = CMatrixWindow::OpenWindows().front();
        QTest::keyClick(&dlg, Qt::Key_Return);
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QTRY_VERIFY(!dlg.isVisible());
        pDialog.reset();
        QVERIFY(pKept && pKept->isVisible());
        pKept->close();
        QTRY_VERIFY(pKept.isNull());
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
};

QTEST_MAIN(CDialogWithChoosersTest)
#include "DialogWithChoosersTest.moc"
