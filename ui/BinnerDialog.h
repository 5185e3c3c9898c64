#pragma once
// The main dialog: nine parameter fields, the row-axis choice, "Integrate m/z", the
// Dimension and Process commands and the status line. It owns the one job record, runs
// each command's pass on a worker thread of its own, and answers that worker's choosers
// and message boxes through its host services.

#include "BinningJob.h"
#include "ChooserPaths.h"
#include "HostServices.h"
#include "StatusLineView.h"

#include <QDialog>
#include <QIcon>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <thread>

class CDataExchange;
class CGuiHostServices;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTimer;

// Timers on the dialog: the status poll, and the one-shot signals of a worker's end.
constexpr int TIMER_STATUS = 1;
constexpr int TIMER_DIMENSION_DONE = 2;
constexpr int TIMER_DIMENSION_FAILED = 3;
constexpr int TIMER_PROCESS_DONE = 4;
constexpr int TIMER_PROCESS_FAILED = 5;

// Where the icon goes in a minimised window's client area.
QPoint MinimisedIconPosition(const QSize& sizeClient, const QSize& sizeIcon);

class CBinnerDialog : public QDialog, public CHostServices
{
    Q_OBJECT

public:
    // pHostServices answers the worker's choosers and message boxes; by default the
    // dialog shows real ones.
    explicit CBinnerDialog(QWidget* pParent = nullptr, CHostServices* pHostServices = nullptr);
    ~CBinnerDialog() override;

    // Shows the dialog and returns its result once it has closed.
    int DoModal();
    bool UpdateData(bool bSaveAndValidate = true);
    QWidget* GetDlgItem(int nId) const; // the control with that id, or null
    void CopyParametersToJob();         // the caller holds m_job.m_lock

    // Surveys a run as Dimension does, without asking for it; false when a command runs or
    // the fields do not read.
    bool SurveyFile(const QString& strPath);

    void OnTimer(int nIdEvent);
    void OnDimension();
    void OnProcess();
    void OnSysCommand(unsigned nId);
    void OnPaint();
    QIcon OnQueryDragIcon() const;
    // The window's commands and the About entry, as the right-click menu offers them.
    void FillSystemMenu(QMenu& menu);
    // The same menu by Shift+F10, under the control that has the focus.
    void ShowSystemMenuFromKeyboard();

    static unsigned DimensionThreadProc(void* pParam);
    static unsigned ProcessThreadProc(void* pParam);

    // The host services that the job calls from the worker thread.
    bool OpenChooser(const CChooserSettings& settings, std::string& strPath) override;
    bool SaveChooser(const CChooserSettings& settings, std::string& strPath) override;
    void MessageBox(const std::string& strText, const std::string& strCaption) override;

    QIcon m_hIcon;
    QPushButton* m_btnProcess = nullptr;
    int m_bProcess = 0;
    QPushButton* m_btnDimension = nullptr;
    int m_bDimension = 0;
    QLineEdit* m_editStatus = nullptr;
    // The fields' values: the axis, the three ranges with their Numbers, Integrate m/z.
    CBinningParameters m_parameters;
    CBinningJob m_job;

protected:
    bool OnInitDialog();
    bool DoDataExchange(CDataExchange& dx);
    void OnOK();
    void done(int nResult) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    // After a Process: a warning of its own when the ranges clamped many peaks.
    void ShowClampingWarning();
    // A note beside the status in a box of its own that holds nothing up.
    void ShowNote(const QString& strName, const QString& strText);
    QLineEdit* Edit(int nId) const;
    void SetTimer(int nIdEvent, int nElapse);
    void KillTimer(int nIdEvent);
    static void SignalEnd(CBinningJob* pJob, int nIdEvent);

    // The commands: a click that presses a button starts it, one that lets it up stops it.
    void OnCommandClicked(int nIdCommand);
    void StartCommand(int nIdCommand);
    void EndCommand(int nIdCommand);
    bool StartWorker(unsigned (*pfnThreadProc)(void*));
    void OnWorkerEnded(unsigned nWorker);
    void RequestStop();

    std::map<int, QWidget*> m_controls;
    std::map<int, QTimer*> m_timers;
    std::optional<CStatusLineView> m_statusLine;
    std::unique_ptr<CGuiHostServices> m_pGuiHost; // null when the services were given
    CHostServices* m_pHost = nullptr;
    CChooserPaths m_chooserPaths;

    // The worker: one at a time, from the click that starts a command until its thread
    // has reported its end. m_nActiveCommand lasts until the end has been handled.
    std::thread m_threadWorker;
    unsigned m_nWorker = 0;
    int m_nActiveCommand = 0;
    std::optional<int> m_nCloseResult; // a close that waits for the worker
};
