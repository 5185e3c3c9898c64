// orvanto-cli process: each input converted into its matrix through the engine's door, with
// the record beside it and a picture when asked for.

#include "CliTool.h"

#include "EnumNames.h"
#include "Interrupts.h"
#include "PictureModule.h"
#include "ProgressSink.h"
#include "StatusLine.h"
#include "UsableCores.h"
#include "matrix/OutputFile.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

namespace
{
std::string ComparablePath(const std::string& strPath)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(strPath, error);
    return error ? strPath : absolute.lexically_normal().string();
}
} // namespace

std::string CCliTool::OutputFor(const std::string& strInput) const
{
    const std::string strDefault = DefaultMatrixName(strInput, Format());
    if (m_strOutput.empty())
        return strDefault;
    std::error_code error;
    if (!std::filesystem::is_directory(m_strOutput, error))
        return m_strOutput;
    return (std::filesystem::path(m_strOutput) / std::filesystem::path(strDefault).filename())
        .string();
}

std::string CCliTool::RecordFor(const std::string& strMatrix) const
{
    if (m_bNoRecord || strMatrix == COutputFile::STANDARD_OUTPUT)
        return {};
    return RecordNameFor(strMatrix);
}

CConversionControl CCliTool::Control(size_t nIndex) const
{
    CConversionControl control;
    control.m_fnCancelled = [] { return Interrupted(); };
    control.m_fnProgress =
        [this, strLabel = Label(nIndex)](const std::string& strStatus, float fDone, float fTotal)
    { m_pSink->Show(strLabel + FormatStatusLine(strStatus, fDone, fTotal)); };
    return control;
}

CConversionRequest CCliTool::Request(size_t nIndex, const std::string& strOutput) const
{
    CConversionRequest request;
    request.m_strInput = m_inputs[nIndex];
    request.m_parameters = Parameters();
    // A range not given comes from a survey of the input, as the dialog's Dimension then
    // Process does: the dialog's defaults are the bundled sample's ranges, not the run's.
    // Bins stay as the options give them.
    const bool bGrid = !m_strGrid.empty();
    const bool bTime = request.m_parameters.RowAxis() == ERowAxis::Time;
    request.m_bSurveyMz = !bGrid && m_pProcessCommand->count("--mz") == 0;
    const bool bMobilityRows = request.m_parameters.m_bMobilityRows;
    request.m_bSurveyRows = !bGrid && m_pProcessCommand->count(bMobilityRows ? "--mobility"
                                                               : bTime       ? "--time"
                                                                             : "--scan") == 0;
    request.m_bMsLevelChosen = m_bMsLevelGiven;
    request.m_strOutput = strOutput;
    request.m_strRecord = RecordFor(strOutput);
    request.m_strPicture = PictureFor(strOutput);
    request.m_bReplace = m_bForce;
    request.m_bAllowEmpty = m_bAllowEmpty;
    request.m_strGrid = m_strGrid;
    request.m_strMobilityUnit = m_strGridMobilityUnit;
    request.m_pStudy = m_pStudyWriter;
    if (strOutput.empty()) // the run goes to the study only
    {
        request.m_strRecord.clear();
        request.m_strPicture.clear();
    }
    return request;
}

EOutcome CCliTool::RunProcess()
{
    if (!m_strPng.empty())
    {
        // Load the drawing on the main thread, before any pass: a module that cannot load
        // stops the batch before anything is converted.
        const std::string strError = m_pPictures->Load();
        if (!strError.empty())
        {
            ReportFailure(m_inputs.front(), strError);
            return Finish();
        }
    }
    if (!m_strStudy.empty())
    {
        m_pStudyWriter = OpenStudy(m_strStudy, false); // process appends
        if (!m_pStudyWriter)
            return Finish();
    }
    // Every input's output, decided before any is read: inputs whose names differ only in
    // their extension would share one, and the later one is refused, even with --force.
    std::map<std::string, size_t> firstWith;
    std::vector<size_t> sharedWith(m_inputs.size());
    for (size_t i = 0; i < m_inputs.size(); ++i)
        sharedWith[i] = firstWith.emplace(ComparablePath(OutputFor(m_inputs[i])), i).first->second;

    const unsigned nJobs = unsigned(std::min<size_t>(m_nJobs, m_inputs.size()));
    std::atomic<size_t> nNext = 0;
    const auto work = [&]
    {
        // One converter per worker, so that its grid is made once for all the inputs it
        // converts.
        CConverter converter;
        const unsigned nWorkers = nJobs > 1 ? std::max(1u, UsableCores() / nJobs) : 0;
        for (size_t i; !Interrupted() && (i = nNext++) < m_inputs.size();)
        {
            if (sharedWith[i] == i)
            {
                ProcessInput(i, converter, nWorkers);
                continue;
            }
            m_pSink->Clear();
            ReportFailure(m_inputs[i], "output " + OutputFor(m_inputs[i]) +
                                           " would also be the matrix of " +
                                           m_inputs[sharedWith[i]] +
                                           "; convert them into different folders (-o)");
        }
    };
    if (nJobs <= 1)
        work();
    else
    {
        std::vector<std::thread> workers;
        for (unsigned n = 0; n < nJobs; ++n)
            workers.emplace_back(work);
        for (std::thread& worker : workers)
            worker.join();
    }
    m_pSink->Clear();
    return Finish();
}

// One input: its matrix, or with --per-isolation one matrix per isolation window, named by
// the window's centre (run_445.34.csv).
void CCliTool::ProcessInput(size_t nIndex, CConverter& converter, unsigned nWorkers)
{
    // With --study, a matrix file only where -o names one.
    const bool bMatrixFile = m_strStudy.empty() || !m_strOutput.empty();
    CConversionRequest request =
        Request(nIndex, bMatrixFile ? OutputFor(m_inputs[nIndex]) : std::string());
    request.m_nWorkers = nWorkers;
    request.m_fnDrawPicture = [this, nIndex](const CGridView& grid, const CBinningParameters& p,
                                             const std::string& strPicture)
    {
        std::lock_guard guard(m_picturesMutex);
        return DrawGridPicture(grid, p, m_inputs[nIndex], strPicture);
    };
    std::vector<CConversionResult> results;
    if (m_bPerIsolation)
        results = converter.ConvertEachWindow(request, Control(nIndex));
    else
        results.push_back(converter.Convert(request, Control(nIndex)));
    // A run's warnings once, though each of its windows' matrices has them.
    std::vector<std::string> warned;
    for (const CConversionResult& result : results)
    {
        m_pSink->Clear();
        for (const std::string& strNote : result.m_notes)
            if (std::find(warned.begin(), warned.end(), strNote) == warned.end())
            {
                warned.push_back(strNote);
                m_pSink->Report("orvanto-cli: warning: " + m_inputs[nIndex] + ": " + strNote);
            }
        if (result.m_failure.Failed())
        {
            ReportFailure(nIndex, result.m_failure);
            continue;
        }
        // The matrix itself may be on standard output: its record then goes to standard
        // error, where it cannot be taken for a line of the matrix.
        if (m_bJson && m_strOutput == COutputFile::STANDARD_OUTPUT)
            m_pSink->Report(result.m_record.dump());
        else if (m_bJson)
            WriteOut(result.m_record.dump() + "\n");
    }
}
