// The Dimension and Process commands: each runs its pass on a worker thread, reads "ABORT"
// while the pass runs, turns the click that lets it up into a stop request, and ends when
// the worker's signal arrives.

#include "BinnerDialog.h"

#include "Conversion.h"
#include "Resource.h"

#include <QMessageBox>
#include <QPushButton>

#include <system_error>

void CBinnerDialog::OnDimension()
{
    OnCommandClicked(IDC_DIMENSION);
}

void CBinnerDialog::OnProcess()
{
    OnCommandClicked(IDC_PROCESS);
}

void CBinnerDialog::OnCommandClicked(int nIdCommand)
{
    QPushButton* pButton = nIdCommand == IDC_DIMENSION ? m_btnDimension : m_btnProcess;
    const bool bExchanged = UpdateData(true);
    // The button's own state decides, not a variable that a failed exchange left behind.
    if (!pButton->isChecked())
    {
        if (m_nActiveCommand == nIdCommand)
            RequestStop(); // the caption stays "ABORT" until the worker has ended
        return;
    }
    if (!bExchanged || m_nActiveCommand != 0 || m_nCloseResult)
    {
        // Nothing starts on fields that did not read, beside a worker that runs, or in a
        // dialog that is about to close.
        pButton->setChecked(false);
        (nIdCommand == IDC_DIMENSION ? m_bDimension : m_bProcess) = 0;
        return;
    }
    StartCommand(nIdCommand);
}

void CBinnerDialog::StartCommand(int nIdCommand)
{
    const bool bDimension = nIdCommand == IDC_DIMENSION;
    (bDimension ? m_btnDimension : m_btnProcess)->setText(QStringLiteral("ABORT"));
    (bDimension ? m_btnProcess : m_btnDimension)->setEnabled(false);
    m_nActiveCommand = nIdCommand;
    {
        std::lock_guard guard(m_job.m_lock);
        if (!bDimension)
            CopyParametersToJob();
        m_job.m_nState = JOB_RUNNING;
    }
    if (!StartWorker(bDimension ? &DimensionThreadProc : &ProcessThreadProc))
    {
        {
            std::lock_guard guard(m_job.m_lock);
            m_job.m_nState = JOB_IDLE;
        }
        QMessageBox::warning(this, QString::fromLatin1(APP_TITLE),
                             QStringLiteral("The worker thread could not be started."));
        EndCommand(nIdCommand);
    }
}

void CBinnerDialog::EndCommand(int nIdCommand)
{
    const bool bDimension = nIdCommand == IDC_DIMENSION;
    (bDimension ? m_bDimension : m_bProcess) = 0;
    UpdateData(false);
    (bDimension ? m_btnDimension : m_btnProcess)
        ->setText(bDimension ? QStringLiteral("Dimension") : QStringLiteral("Process"));
    (bDimension ? m_btnProcess : m_btnDimension)->setEnabled(true);
    m_nActiveCommand = 0;
}

void CBinnerDialog::RequestStop()
{
    std::lock_guard guard(m_job.m_lock);
    m_job.m_nState = JOB_CANCEL;
}

bool CBinnerDialog::StartWorker(unsigned (*pfnThreadProc)(void*))
{
    // A worker whose end has been handled may still be releasing its grid. It asks
    // nothing of this thread any more, so waiting for it is short and safe.
    if (m_threadWorker.joinable())
        m_threadWorker.join();
    const unsigned nWorker = ++m_nWorker;
    try
    {
        m_threadWorker = std::thread(
            [this, pfnThreadProc, nWorker]
            {
                pfnThreadProc(&m_job);
                QMetaObject::invokeMethod(
                    this, [this, nWorker] { OnWorkerEnded(nWorker); }, Qt::QueuedConnection);
            });
    }
    catch (const std::system_error&)
    {
        return false;
    }
    return true;
}

void CBinnerDialog::OnWorkerEnded(unsigned nWorker)
{
    // A later start may already have joined this worker and started the next one.
    if (nWorker != m_nWorker || !m_threadWorker.joinable())
        return;
    m_threadWorker.join();
    if (m_nCloseResult)
        QDialog::done(*m_nCloseResult);
}

void CBinnerDialog::SignalEnd(CBinningJob* pJob, int nIdEvent)
{
    auto* pDialog = dynamic_cast<CBinnerDialog*>(pJob->m_pDialog);
    if (!pDialog)
        return;
    QMetaObject::invokeMethod(
        pDialog, [pDialog, nIdEvent] { pDialog->SetTimer(nIdEvent, 10); }, Qt::QueuedConnection);
}

unsigned CBinnerDialog::DimensionThreadProc(void* pParam)
{
    if (!pParam)
        return 0;
    auto* pJob = static_cast<CBinningJob*>(pParam);
    const int nResult = pJob->DimensionInput();
    SignalEnd(pJob, nResult == 1 ? TIMER_DIMENSION_DONE : TIMER_DIMENSION_FAILED);
    return 0;
}

unsigned CBinnerDialog::ProcessThreadProc(void* pParam)
{
    if (!pParam)
        return 0;
    auto* pJob = static_cast<CBinningJob*>(pParam);
    const int nResult = pJob->ProcessInput();
    SignalEnd(pJob, nResult == 1 ? TIMER_PROCESS_DONE : TIMER_PROCESS_FAILED);
    pJob->ReleaseGrid();
    return 0;
}

void CBinnerDialog::OnTimer(int nIdEvent)
{
    switch (nIdEvent)
    {
        case TIMER_STATUS:
            m_statusLine->Refresh(m_job);
            break;
        case TIMER_DIMENSION_DONE:
        {
            KillTimer(nIdEvent);
            std::string strNoPeaks;
            {
                // The ranges and line counts found, and the m/z Number last handed over.
                std::lock_guard guard(m_job.m_lock);
                const CDimensions found = m_job.Dimensions();
                if (found.m_nPeaks == 0)
                {
                    // Nothing was found: the fields keep what they held rather than take the
                    // empty survey's 1000000 to 0, and the survey ends as the failure it is.
                    m_job.SetStatus("Dimensioning Error", -1.0f);
                    strNoPeaks = m_job.m_strLastPath;
                }
                else
                {
                    m_parameters.TakeRanges(found);
                    m_parameters.m_nMzBins = m_job.m_parameters.m_nMzBins;
                    m_parameters.m_nScanCount = found.m_nScanLines;
                    m_parameters.m_nTimeCount = found.m_nTimeLines;
                }
            }
            EndCommand(IDC_DIMENSION);
            if (!strNoPeaks.empty())
                ShowNote(QStringLiteral("noPeaks"),
                         QStringLiteral("No peaks were found in %1, so it has no ranges; the "
                                        "fields keep their values.")
                             .arg(QString::fromStdString(strNoPeaks)));
            break;
        }
        case TIMER_DIMENSION_FAILED:
            KillTimer(nIdEvent);
            EndCommand(IDC_DIMENSION);
            break;
        case TIMER_PROCESS_DONE:
            KillTimer(nIdEvent);
            EndCommand(IDC_PROCESS);
            ShowClampingWarning();
            break;
        case TIMER_PROCESS_FAILED:
        {
            KillTimer(nIdEvent);
            std::string strGridFailure;
            {
                std::lock_guard guard(m_job.m_lock);
                if (m_job.m_strStatus == "Processing Memory Error")
                    strGridFailure = m_job.m_strGridFailure;
            }
            EndCommand(IDC_PROCESS);
            // The status names the failure; the box says how large the grid asked for was.
            if (!strGridFailure.empty())
                ShowNote(QStringLiteral("memoryError"),
                         QStringLiteral("Processing Memory Error: %1.")
                             .arg(QString::fromStdString(strGridFailure)));
            break;
        }
        default:
            break;
    }
}

// A matrix whose end bins took many peaks from beyond the ranges (the fields' defaults are
// the sample's ranges, not the run's) is said to be so, beside the status's "Complete": in a
// box of its own that does not hold up the dialog.
void CBinnerDialog::ShowClampingWarning()
{
    const std::vector<std::string> notes = ClampingNotes(m_job.Counts(), m_job.Parameters());
    if (notes.empty())
        return;
    QString strText = QStringLiteral("The matrix was written, but:");
    for (const std::string& strNote : notes)
        strText += QStringLiteral("\n\n") + QString::fromStdString(strNote);
    strText += QStringLiteral("\n\nDimension before Process takes the ranges from the run.");
    ShowNote(QStringLiteral("clampingWarning"), strText);
}

void CBinnerDialog::ShowNote(const QString& strName, const QString& strText)
{
    auto* pBox = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(APP_TITLE), strText,
                                 QMessageBox::Ok, this);
    pBox->setObjectName(strName);
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->setModal(false);
    pBox->show();
}
