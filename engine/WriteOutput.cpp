// The matrix writer: ask for the output file and write the averaged grid in the format of
// the parameters (matrix/MatrixFile.h).

#include "BinningJob.h"
#include "Choosers.h"
#include "HostServices.h"
#include "matrix/MatrixFile.h"
#include "matrix/OutputFile.h"
#include "matrix/OutputName.h"

#include <cerrno>

// Returns false only for a cancel. A failed write still returns true and leaves its error number
// in nError, so the caller must check both.
bool CBinningJob::WriteGrid(COutputFile& file, int& nError)
{
    CGridView grid{m_pMzAxis.get(), m_pRowAxis.get(), m_pIntensity.get(), m_nMzBins, m_nRowBins};
    if (m_parameters.MobilityAxis() == EMobilityAxis::Third)
    {
        grid.m_pThirdAxis = m_pThirdAxis.get();
        grid.m_nThird = m_nThirdBins;
    }
    bool bCancelled = false;
    // ProgressPoint's answer is kept in bCancelled because WriteMatrix's result alone is not used
    // to tell a cancel from a write error.
    const FnGoOn goOn = [this, &bCancelled](uint32_t nDone)
    { return !(bCancelled = ProgressPoint(float(nDone), "Processing Cancelled")); };
    const int nResult =
        WriteMatrix(file, grid, m_parameters.m_eFormat, m_parameters.RowAxis(), goOn);
    if (bCancelled)
        return false; // the file is discarded: the chosen path keeps what it held
    nError = nResult;
    return true;
}

// Returns 1 once the file is committed and 0 on every other way out. The lock is released before
// the chooser opens, so the polling thread can still read the status and set a cancel while the
// user decides.
int CBinningJob::WriteOutput()
{
    std::string strPath;
    {
        std::lock_guard guard(m_lock);
        m_nState = JOB_RUNNING; // a request made while the grid was averaged is dropped
        SetStatus("Waiting for user input", -1.0f);
        strPath = m_strLastPath;
    }

    const CChooserSettings settings = OutputChooserSettings(DefaultOutputName(strPath));
    if (!m_pDialog->SaveChooser(settings, strPath))
    {
        FailWith("Processing Cancelled");
        return 0;
    }
    if (CancelRequested("Processing Cancelled"))
        return 0;

    COutputFile file;
    // Handed to Open so that a wait there can end; it takes m_lock because RunPolled's thread
    // changes the state meanwhile.
    const auto stopRequested = [this]
    {
        std::lock_guard guard(m_lock);
        return m_nState < 0;
    };
    if (!file.Open(strPath, stopRequested))
    {
        // ECANCELED counts as a cancel only if the job was asked to stop too; otherwise it is
        // reported like any other open error.
        if (file.Error() == ECANCELED && CancelRequested("Processing Cancelled"))
            return 0;
        m_pDialog->FileFailed("Couldn't open output file - aborted!", "Processing Error",
                              {true, true, strPath, file.Error(), {}});
        FailWith("Processing Write Error");
        return 0;
    }
    const uint32_t nMz = m_nMzBins;
    {
        std::lock_guard guard(m_lock);
        m_strLastPath = strPath;
        SetStatus("Writing...", float(nMz));
        m_fProgressDone = 0.0f;
    }

    int nError = 0;
    if (!WriteGrid(file, nError))
        return 0;
    // A write error skips Commit, and its number goes before the file's own in the message below.
    if (nError != 0 || !file.Commit())
    {
        m_pDialog->FileFailed("Couldn't write output file - aborted!", "Processing Error",
                              {true, false, strPath, nError ? nError : file.Error(), {}});
        FailWith("Processing Write Error");
        return 0;
    }

    SetStatus("Writing Complete", -1.0f);
    return 1;
}
