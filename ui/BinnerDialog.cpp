// The main dialog: its controls, the data exchange, the job's initialisation, closing, and
// the host services it forwards. The commands are in BinnerCommands.cpp, the window menu,
// painting and icon in BinnerSystemMenu.cpp.

#include "BinnerDialog.h"

#include "BinnerApp.h"
#include "DataExchange.h"
#include "DialogTemplate.h"
#include "GuiHostServices.h"
#include "Resource.h"
#include "Resources.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

CBinnerDialog::CBinnerDialog(QWidget* pParent, CHostServices* pHostServices)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      m_hIcon(LoadIconResource(IDR_MAINICON)), m_pHost(pHostServices)
{
    if (!m_pHost)
    {
        m_pGuiHost = std::make_unique<CGuiHostServices>(this);
        m_pHost = m_pGuiHost.get();
    }

    m_controls = CreateControls(*this, CDialogTemplate::Load(IDD_MAIN));
    m_btnProcess = qobject_cast<QPushButton*>(m_controls.at(IDC_PROCESS));
    m_btnDimension = qobject_cast<QPushButton*>(m_controls.at(IDC_DIMENSION));
    m_editStatus = Edit(IDC_STATUS);
    m_statusLine.emplace(m_editStatus);
    // A run dropped anywhere on the dialog is surveyed, not pasted into a field as text.
    setAcceptDrops(true);
    for (const auto& [nId, pControl] : m_controls)
    {
        if (qobject_cast<QLineEdit*>(pControl))
            pControl->setAcceptDrops(false);
    }

    connect(m_btnProcess, &QPushButton::clicked, this, &CBinnerDialog::OnProcess);
    connect(m_btnDimension, &QPushButton::clicked, this, &CBinnerDialog::OnDimension);

    OnInitDialog();
}

CBinnerDialog::~CBinnerDialog()
{
    // Closing waits for the worker; this is for a dialog destroyed without being closed.
    // Once the host services decline everything, the worker cannot be waiting on this
    // thread, so joining it here cannot deadlock.
    if (m_threadWorker.joinable())
    {
        RequestStop();
        if (m_pGuiHost)
            m_pGuiHost->Shutdown();
        m_threadWorker.join();
    }
}

int CBinnerDialog::DoModal()
{
    // Not QDialog::exec: that would make the dialog modal to the whole application, and a
    // window that it does not own could then not be used.
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    show();
    loop.exec(QEventLoop::DialogExec);
    return result();
}

bool CBinnerDialog::OnInitDialog()
{
    UpdateData(false);

    setWindowIcon(m_hIcon);

    {
        std::lock_guard guard(m_job.m_lock);
        m_job.m_pDialog = this;
        m_job.m_strStatus = "Waiting...";
        m_job.m_fProgressTotal = -1.0f;
        m_job.m_fProgressDone = 1.0f;
        m_job.m_nState = JOB_IDLE;
        m_job.m_strLastPath = "testdata.txt";
        CopyParametersToJob();
    }

    SetTimer(TIMER_STATUS, 100);

    Edit(IDC_MZ_START)->setFocus();
    return true;
}

bool CBinnerDialog::UpdateData(bool bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    return DoDataExchange(dx);
}

bool CBinnerDialog::DoDataExchange(CDataExchange& dx)
{
    // The controls exist from construction, so the template's attaching steps have
    // nothing to do. The radio group runs from Scan Number up to the next group start.
    // Only the row axis in use needs bins: a run without retention times surveys to 0.
    const std::vector<QRadioButton*> axisGroup = {
        qobject_cast<QRadioButton*>(m_controls.at(IDC_AXIS_SCAN)),
        qobject_cast<QRadioButton*>(m_controls.at(IDC_AXIS_TIME))};
    CBinningParameters& p = m_parameters;
    return dx.Radio(axisGroup, p.m_nAxis) && dx.Float(Edit(IDC_MZ_START), p.m_fMzStart) &&
           dx.Float(Edit(IDC_MZ_END), p.m_fMzEnd) && dx.Unsigned(Edit(IDC_MZ_COUNT), p.m_nMzBins) &&
           dx.Float(Edit(IDC_SCAN_START), p.m_fScanStart) &&
           dx.Float(Edit(IDC_SCAN_END), p.m_fScanEnd) &&
           dx.Unsigned(Edit(IDC_SCAN_COUNT), p.m_nScanCount, p.m_nAxis == 0 ? 1 : 0) &&
           dx.Float(Edit(IDC_TIME_START), p.m_fTimeStart) &&
           dx.Float(Edit(IDC_TIME_END), p.m_fTimeEnd) &&
           dx.Unsigned(Edit(IDC_TIME_COUNT), p.m_nTimeCount, p.m_nAxis == 0 ? 0 : 1) &&
           dx.Check(m_btnDimension, m_bDimension) && dx.Check(m_btnProcess, m_bProcess) &&
           dx.Check(qobject_cast<QAbstractButton*>(m_controls.at(IDC_INTEGRATE)), p.m_bIntegrate);
}

void CBinnerDialog::CopyParametersToJob()
{
    m_job.SetParameters(m_parameters);
}

void CBinnerDialog::OnOK()
{
    if (UpdateData(true))
        accept();
}

void CBinnerDialog::done(int nResult)
{
    // Never destroy the job under a running worker: ask it to stop, close what it has
    // open, and close for real once its thread has reported its end.
    if (m_threadWorker.joinable())
    {
        m_nCloseResult = nResult;
        RequestStop();
        if (m_pGuiHost)
            m_pGuiHost->Shutdown();
        return;
    }
    QDialog::done(nResult);
}

void CBinnerDialog::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->matches(QKeySequence::HelpContents))
    {
        CBinnerApp::OnHelp(this);
        return;
    }
    // The window menu's keys, wherever the focus is: an edit's own menu has nothing that its
    // shortcuts do not.
    if ((pEvent->key() == Qt::Key_F10 && pEvent->modifiers() == Qt::ShiftModifier) ||
        pEvent->key() == Qt::Key_Menu)
    {
        ShowSystemMenuFromKeyboard();
        return;
    }
    // Enter is the dialog's OK wherever the focus is: it has no default button.
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter)
    {
        OnOK();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

QWidget* CBinnerDialog::GetDlgItem(int nId) const
{
    const auto control = m_controls.find(nId);
    return control == m_controls.end() ? nullptr : control->second;
}

QLineEdit* CBinnerDialog::Edit(int nId) const
{
    return qobject_cast<QLineEdit*>(m_controls.at(nId));
}

void CBinnerDialog::SetTimer(int nIdEvent, int nElapse)
{
    QTimer*& pTimer = m_timers[nIdEvent];
    if (!pTimer)
    {
        pTimer = new QTimer(this);
        connect(pTimer, &QTimer::timeout, this, [this, nIdEvent] { OnTimer(nIdEvent); });
    }
    pTimer->start(nElapse);
}

void CBinnerDialog::KillTimer(int nIdEvent)
{
    if (const auto timer = m_timers.find(nIdEvent); timer != m_timers.end())
        timer->second->stop();
}

bool CBinnerDialog::OpenChooser(const CChooserSettings& settings, std::string& strPath)
{
    CChooserSettings adjusted = settings;
    adjusted.m_strFilter = RunFilterFirst(adjusted.m_strFilter);
    if (std::optional<std::string> strNamed = m_chooserPaths.BeforeOpen(adjusted))
        strPath = *strNamed;
    else if (!m_pHost->OpenChooser(adjusted, strPath))
        return false;
    m_chooserPaths.Opened(strPath);
    return true;
}

bool CBinnerDialog::SaveChooser(const CChooserSettings& settings, std::string& strPath)
{
    CChooserSettings adjusted = settings;
    m_chooserPaths.BeforeSave(adjusted);
    if (!m_pHost->SaveChooser(adjusted, strPath))
        return false;
    m_chooserPaths.Saved(strPath);
    return true;
}

void CBinnerDialog::MessageBox(const std::string& strText, const std::string& strCaption)
{
    m_pHost->MessageBox(strText, strCaption);
}
