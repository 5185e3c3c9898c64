/*
 * Carries a worker's question to the thread this object lives in and brings the answer back.
 * AskUiThread queues a functor there, sleeps on m_cvAnswered and hands the path out on acceptance;
 * the functor runs ShowChooser or ShowMessage, whose nested event loops keep that thread serving
 * events. The answer travels in a shared CAnswer, guarded by m_mutex together with m_bShutdown.
 * Shutdown sets the flag first, then wakes the waiters, then closes the open window so that its
 * nested loop ends.
 */
#include "GuiHostServices.h"

#include "FileChooser.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

#include <memory>

namespace
{
// One question's answer, shared by the asking worker and the user-interface thread.
class CAnswer
{
public:
    // The fields are read and written under CGuiHostServices::m_mutex. This one separates a real
    // answer from a wake-up by Shutdown.
    bool m_bDone = false;
    bool m_bOk = false;
    // Carries the caller's path in and the chosen path out.
    std::string m_strPath;
};

QString PathToQt(const std::string& strPath)
{
    // Paths are bytes in the file system's encoding, hence decodeName here and encodeName in
    // ShowChooser.
    return QFile::decodeName(QByteArray::fromStdString(strPath));
}
} // namespace

CGuiHostServices::CGuiHostServices(QWidget* pOwner) : m_pOwner(pOwner) {}

bool CGuiHostServices::OpenChooser(const CChooserSettings& settings, std::string& strPath)
{
    // The settings are captured by copy: Shutdown may let the worker return while the functor is
    // still queued, and a reference would then dangle.
    return AskUiThread([this, settings](std::string& strAnswer)
                       { return ShowChooser(settings, false, strAnswer); },
                       strPath);
}

bool CGuiHostServices::SaveChooser(const CChooserSettings& settings, std::string& strPath)
{
    return AskUiThread([this, settings](std::string& strAnswer)
                       { return ShowChooser(settings, true, strAnswer); },
                       strPath);
}

void CGuiHostServices::MessageBox(const std::string& strText, const std::string& strCaption)
{
    std::string strUnused;
    AskUiThread(
        [this, strText, strCaption](std::string&)
        {
            ShowMessage(strText, strCaption);
            return true;
        },
        strUnused);
}

void CGuiHostServices::Shutdown()
{
    {
        std::lock_guard guard(m_mutex);
        // Set under the mutex, so that a worker cannot find the flag false and then fall asleep
        // after the notification has passed.
        m_bShutdown = true;
    }
    m_cvAnswered.notify_all();
    // Closing ends the nested loop in ShowChooser or ShowMessage. The QPointer is null again once
    // that window is destroyed.
    if (m_pOpenWindow)
        m_pOpenWindow->close();
}

bool CGuiHostServices::AskUiThread(FnShow fnShow, std::string& strPath)
{
    if (QThread::currentThread() == thread())
        return fnShow(strPath); // posting to ourselves and waiting would never return

    // Shared, because a worker released by Shutdown returns while the functor may still hold the
    // answer.
    auto pAnswer = std::make_shared<CAnswer>();
    {
        std::lock_guard guard(m_mutex);
        if (m_bShutdown)
            return false;
        pAnswer->m_strPath = strPath;
    }
    QMetaObject::invokeMethod(
        this,
        [this, pAnswer, fnShow]
        {
            // The window works on a local copy, which leaves the mutex free while it is open;
            // Shutdown needs it then.
            std::string strAnswer;
            {
                std::lock_guard guard(m_mutex);
                if (m_bShutdown)
                    return; // the worker has stopped waiting
                strAnswer = pAnswer->m_strPath;
            }
            const bool bOk = fnShow(strAnswer);
            std::lock_guard guard(m_mutex);
            pAnswer->m_bDone = true;
            // An acceptance that arrives after Shutdown counts as declined.
            pAnswer->m_bOk = bOk && !m_bShutdown;
            pAnswer->m_strPath = strAnswer;
            m_cvAnswered.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(m_mutex);
    m_cvAnswered.wait(lock, [&] { return pAnswer->m_bDone || m_bShutdown; });
    if (!pAnswer->m_bDone || !pAnswer->m_bOk)
        return false;
    strPath = pAnswer->m_strPath;
    return true;
}

QStringList CGuiHostServices::NameFilters(const std::string& strFilter)
{
    // Pairs of a description and its patterns; the description's own "(...)" is replaced
    // by the patterns in Qt's spelling: ';' between patterns, and "*" for every file.
    const QStringList parts = QString::fromStdString(strFilter).split(QLatin1Char('|'));
    QStringList filters;
    // "Text (*.txt)|*.txt||" splits into "Text (*.txt)", "*.txt", "" and "": one pair is taken and
    // the empty description at index 2 ends the loop. A last part without a partner is dropped.
    for (qsizetype i = 0; i + 1 < parts.size() && !parts[i].isEmpty(); i += 2)
    {
        QString strDescription = parts[i];
        if (const qsizetype nParen = strDescription.lastIndexOf(QLatin1String(" (")); nParen > 0)
            strDescription.truncate(nParen);
        QString strPatterns = parts[i + 1];
        strPatterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        strPatterns.replace(QLatin1String("*.*"), QLatin1String("*"));
        // "Data (*.txt;*.csv)" with "*.txt;*.csv" becomes "Data (*.txt *.csv)".
        filters << strDescription + QLatin1String(" (") + strPatterns + QLatin1Char(')');
    }
    return filters;
}

bool CGuiHostServices::ShowChooser(const CChooserSettings& settings, bool bSave,
                                   std::string& strPath)
{
    CFileChooser chooser(m_pOwner, QString::fromStdString(settings.m_strTitle));
    chooser.setAcceptMode(bSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    chooser.setFileMode(bSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    chooser.setNameFilters(NameFilters(settings.m_strFilter));
    QString strSuffix = QString::fromStdString(settings.m_strDefaultExt);
    // "*.txt", ".txt" and "txt" all end up as "txt".
    strSuffix.remove(QLatin1Char('*'));
    if (strSuffix.startsWith(QLatin1Char('.')))
        strSuffix.remove(0, 1);
    chooser.setDefaultSuffix(strSuffix);
    chooser.setOption(QFileDialog::DontConfirmOverwrite, !settings.m_bOverwritePrompt);
    // A bare name such as "testdata.txt" resolves against the current directory, so the chooser
    // opens there.
    const QFileInfo initial(PathToQt(settings.m_strInitialName));
    chooser.setDirectory(initial.absolutePath());
    chooser.selectFile(initial.fileName());

    m_pOpenWindow = &chooser;
    const bool bOk = chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty();
    if (bOk)
        strPath = QFile::encodeName(chooser.selectedFiles().constFirst()).toStdString();
    return bOk;
}

void CGuiHostServices::ShowMessage(const std::string& strText, const std::string& strCaption)
{
    // Not modal: like the engine's message box, it leaves the dialog usable meanwhile. Owned
    // all the same, so that the window system keeps it above the dialog: a click on the
    // dialog must not bury a box that a worker waits on.
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(strCaption),
                    QString::fromStdString(strText), QMessageBox::Ok, m_pOwner);
    box.setWindowModality(Qt::NonModal);
    // A non-modal show() returns at once; this loop keeps the call, and the box on its stack,
    // alive until the box is finished.
    QEventLoop loop;
    connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    m_pOpenWindow = &box;
    box.show();
    loop.exec();
}
