// The matrix writer: ask for the output file and write the averaged grid as CSV, one line
// per m/z bin and one column per row bin, the axes as the first line and the first column.

#include "BinningJob.h"
#include "Choosers.h"
#include "HostServices.h"
#include "matrix/ArrayFiles.h"
#include "matrix/FloatFormat.h"
#include "matrix/MatrixLines.h"
#include "matrix/OutputFile.h"
#include "matrix/OutputName.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace
{
void AppendText(COutputFile& file, const char* szText)
{
    const size_t nLength = std::strlen(szText);
    char* p = file.Reserve(nLength);
    std::memcpy(p, szText, nLength);
    file.Advance(p + nLength);
}

// Appends cSeparator and the number.
void AppendNumber(COutputFile& file, char cSeparator, float fValue)
{
    char* p = file.Reserve(MAX_FIXED6_LENGTH + 1);
    *p++ = cSeparator;
    file.Advance(FormatFixed6(p, fValue));
}
} // namespace

bool CBinningJob::WriteArrays(COutputFile& file, int& nError)
{
    const CGridView grid{m_pMzAxis.get(), m_pRowAxis.get(), m_pIntensity.get(), m_nMzBins,
                         m_nRowBins};
    bool bCancelled = false;
    const FnGoOn goOn = [this, &bCancelled](uint32_t nDone)
    { return !(bCancelled = ProgressPoint(float(nDone), "Processing Cancelled")); };
    const int nResult =
        m_parameters.m_eFormat == EMatrixFormat::Npy
            ? WriteNpy(file, grid, goOn)
            : WriteNpz(file, grid, m_parameters.m_nAxis == 0 ? "scan" : "time", goOn);
    if (bCancelled)
        return false;
    nError = nResult;
    return true;
}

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
    const auto stopRequested = [this]
    {
        std::lock_guard guard(m_lock);
        return m_nState < 0;
    };
    if (!file.Open(strPath, stopRequested))
    {
        if (file.Error() == ECANCELED && CancelRequested("Processing Cancelled"))
            return 0;
        m_pDialog->FileFailed("Couldn't open output file - aborted!", "Processing Error",
                              {true, true, strPath, file.Error(), {}});
        FailWith("Processing Write Error");
        return 0;
    }
    const uint32_t nMz = m_nMzBins, nRows = m_nRowBins;
    {
        std::lock_guard guard(m_lock);
        m_strLastPath = strPath;
        SetStatus("Writing...", float(nMz));
        m_fProgressDone = 0.0f;
    }

    bool bNoMemory = false; // for a line's text: reported as a failed write
    if (m_parameters.m_eFormat == EMatrixFormat::Csv)
    {
        AppendText(file, m_parameters.m_nAxis == 0 ? "ScanNum->" : "RetentionTime->");
        for (uint32_t i = 0; i < nRows; ++i)
            AppendNumber(file, ',', m_pRowAxis[i]);

        CMatrixLines lines(m_pMzAxis.get(), m_pIntensity.get(), nMz, nRows);
        for (uint32_t j = 0; j < nMz && !file.Failed() && !bNoMemory; ++j)
        {
            if (ProgressPoint(float(j), "Processing Cancelled"))
                return 0; // the file is discarded: the chosen path keeps what it held
            const char* pText;
            size_t nLength;
            bNoMemory = !lines.Line(j, pText, nLength);
            if (!bNoMemory)
                file.Append(pText, nLength);
        }
        AppendText(file, "\n");
    }
    int nError = bNoMemory ? ENOMEM : 0;
    if (m_parameters.m_eFormat != EMatrixFormat::Csv && !WriteArrays(file, nError))
        return 0;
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
