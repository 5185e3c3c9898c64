/*
 * Opens the input of a read pass and ends the pass when that input fails. ChooseInput marks the
 * job running, gets a path, checks for a cancel and opens the source with options taken from the
 * job's parameters; FailReading takes over the source once reading breaks off. Both release the
 * job's lock before the chooser or message box, which can block.
 */
#include "InputSteps.h"

#include "Choosers.h"
#include "HostServices.h"

#include "OpenRecordSource.h"
#include <cerrno>

namespace
{
// A stop request may end a wait for input that never comes (a pipe).
CSourceOptions SourceOptionsFor(CBinningJob& job)
{
    CSourceOptions options;
    options.m_nWorkers = job.m_nWorkerThreads;
    options.m_nMsLevel = unsigned(job.m_parameters.m_nMsLevel);
    options.m_dIsolationTarget = job.m_parameters.m_dIsolation;
    options.m_nMaxSpectrumBytes = job.m_parameters.m_nSpectrumCapBytes;
    options.m_ePolarity = job.m_parameters.m_ePolarity;
    options.m_bMobilityWanted = job.m_parameters.MobilityAxis() != EMobilityAxis::None;
    // Holds a reference to the job, so the job must outlive each copy of this callback. A negative
    // state counts as the stop request.
    options.m_fnStopRequested = [&job]
    {
        std::lock_guard guard(job.m_lock);
        return job.m_nState < 0;
    };
    return options;
}
} // namespace

std::unique_ptr<CRecordSource> ChooseInput(CBinningJob& job, const CInputPassTexts& texts,
                                           std::string& strPath)
{
    {
        std::lock_guard guard(job.m_lock);
        job.m_nState = JOB_RUNNING;
        job.SetStatus("Waiting for user input", -1.0f);
        strPath = job.m_strLastPath;
    }

    if (!job.m_pDialog->OpenChooser(InputChooserSettings(strPath), strPath))
    {
        job.FailWith(texts.m_szCancelled);
        return nullptr;
    }
    if (job.CancelRequested(texts.m_szCancelled))
        return nullptr;

    // Cleared so that an open that fails without setting errno reports 0, not an older error.
    errno = 0;
    std::unique_ptr<CRecordSource> pSource = OpenRecordSource(strPath, SourceOptionsFor(job));
    if (!pSource)
    {
        job.m_pDialog->FileFailed("Couldn't open input file - aborted!", texts.m_szCaption,
                                  {false, true, strPath, errno, {}});
        job.FailWith(texts.m_szError);
    }
    return pSource;
}

void FailReading(CBinningJob& job, std::unique_ptr<CRecordSource> pSource,
                 const CInputPassTexts& texts)
{
    // Text and number are fetched while the source still exists; the reset below destroys it.
    const std::string strText = pSource->FailureText();
    const int nError = pSource->ErrorNumber();
    std::string strPath;
    {
        std::lock_guard guard(job.m_lock);
        strPath = job.m_strLastPath; // the pass has set it to its input
    }
    // Closed first, so the input isn't held open while a message box waits.
    pSource.reset();
    job.m_pDialog->FileFailed(strText.empty() ? "Couldn't read input file - aborted!" : strText,
                              texts.m_szCaption, {false, false, strPath, nError, strText});
    job.FailWith(texts.m_szError);
}
