#pragma once
// The engine's file choosers and message box, shown by the user-interface thread for a
// worker. The worker posts its question to that thread and sleeps until the answer comes;
// it never blocks inside Qt, so the user-interface thread stays free to run its event
// loop. Shutdown answers every question, asked or still to come, with "declined", which
// lets a closing window wait for its worker without any chance of both waiting on the
// other.

#include "HostServices.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>

class QWidget;

class CGuiHostServices : public QObject, public CHostServices
{
    Q_OBJECT

public:
    // The choosers are modal to pOwner; the message box is owned by it, and kept above
    // it, but not modal.
    explicit CGuiHostServices(QWidget* pOwner);

    bool OpenChooser(const CChooserSettings& settings, std::string& strPath) override;
    bool SaveChooser(const CChooserSettings& settings, std::string& strPath) override;
    void MessageBox(const std::string& strText, const std::string& strCaption) override;

    // On the user-interface thread: closes what is open and declines from now on.
    void Shutdown();

    // "Text Files (*.txt)|*.txt|...||" as the chooser's name filters.
    static QStringList NameFilters(const std::string& strFilter);

private:
    using FnShow = std::function<bool(std::string& strPath)>;
    bool AskUiThread(FnShow fnShow, std::string& strPath);
    bool ShowChooser(const CChooserSettings& settings, bool bSave, std::string& strPath);
    void ShowMessage(const std::string& strText, const std::string& strCaption);

    QWidget* m_pOwner;
    std::mutex m_mutex;
    std::condition_variable m_cvAnswered;
    bool m_bShutdown = false;        // under m_mutex
    QPointer<QWidget> m_pOpenWindow; // the chooser or box on screen; user-interface thread
};
