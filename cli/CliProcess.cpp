// orvanto-cli process: each input converted into its matrix, with the record beside it and a
// picture when asked for.

#include "CliTool.h"

#include "BinningJob.h"
#include "CliHost.h"
#include "OpenRecordSource.h"
#include "PassRunner.h"
#include "PictureModule.h"
#include "ProgressSink.h"
#include "Records.h"
#include "UsableCores.h"
#include "matrix/OutputFile.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <thread>

thread_local CCliHost* CCliTool::s_pWorkerHost = nullptr;

CCliHost& CCliTool::Host() const
{
    return s_pWorkerHost ? *s_pWorkerHost : *m_pHost;
}

namespace
{
std::string ComparablePath(const std::string& strPath)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(strPath, error);
    return error ? strPath : absolute.lexically_normal().string();
}

// Whether two paths name one file, through links too.
bool SameFile(const std::string& strFirst, const std::string& strSecond)
{
    struct stat first, second;
    return ::stat(strFirst.c_str(), &first) == 0 && ::stat(strSecond.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string Finite(float fValue)
{
    return ShortestFloat(fValue);
}

// Why a range that a survey found cannot be used, or empty.
std::string RefuseSurveyedRange(const char* szAxis, const char* szOption, float fStart, float fEnd,
                                uint64_t nValues, const char* szWhat)
{
    if (nValues == 0)
        return std::string("--auto: the input holds no ") + szWhat + " to take the " + szAxis +
               " range from; give " + szOption;
    if (!std::isfinite(fStart) || !std::isfinite(fEnd))
        return std::string("--auto: the ") + szAxis + " range found, " + Finite(fStart) + " to " +
               Finite(fEnd) + ", is not finite; give " + szOption;
    return {};
}
} // namespace

// The command line's own output name: the input's path without its last extension (its
// last two when the last is .gz), plus .csv; S1.rep1.txt gives S1.rep1.csv.
std::string CCliTool::DefaultMatrixName(const std::string& strInput)
{
    std::filesystem::path path(strInput);
    if (path.extension() == ".gz")
        path.replace_extension();
    if (path.filename().empty())
        return (path / "matrix.csv").string();
    return path.replace_extension(".csv").string();
}

std::string CCliTool::OutputFor(const std::string& strInput) const
{
    static const char* const EXTENSIONS[] = {".csv", ".npy", ".npz"};
    const std::string strDefault = std::filesystem::path(DefaultMatrixName(strInput))
                                       .replace_extension(EXTENSIONS[Format()])
                                       .string();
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
    if (m_bNoRecord)
        return {};
    std::filesystem::path record(strMatrix);
    record.replace_extension(".json");
    return record == std::filesystem::path(strMatrix) ? strMatrix + ".json" : record.string();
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
        // One job per worker, so that its grid is made once for all the inputs it converts.
        CBinningJob job;
        CCliHost host;
        if (nJobs > 1)
        {
            s_pWorkerHost = &host;
            job.m_nWorkerThreads = std::max(1u, UsableCores() / nJobs);
        }
        for (size_t i; !Interrupted() && (i = nNext++) < m_inputs.size();)
        {
            const std::string strOutput = OutputFor(m_inputs[i]);
            std::string strPath = m_inputs[i], strReason;
            if (sharedWith[i] != i)
                strReason = "output " + strOutput + " would also be the matrix of " +
                            m_inputs[sharedWith[i]] + "; convert them into different folders (-o)";
            else if (m_bPerIsolation)
            {
                ProcessEachWindow(i, strOutput, job);
                continue;
            }
            else if (ProcessOne(i, strOutput, m_dIsolation, job, strPath, strReason))
                continue;
            m_pSink->Clear();
            ReportFailure(strPath, strReason);
        }
        job.ReleaseGrid();
        s_pWorkerHost = nullptr;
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

// One matrix for each isolation window of the run's spectra of the MS level, named by the
// window's centre: run.csv gives run_445.34.csv, ...
void CCliTool::ProcessEachWindow(size_t nIndex, const std::string& strOutput, CBinningJob& job)
{
    CDimensions found;
    std::string strPath, strReason;
    if (!RefuseWithoutLevels(m_inputs[nIndex], strReason) &&
        DimensionOne(nIndex, found, strPath, strReason) && found.m_isolationTargets.empty())
        strReason = "--per-isolation: the run's spectra of MS level " + std::to_string(m_nMsLevel) +
                    " have no isolation windows";
    if (!strReason.empty())
    {
        m_pSink->Clear();
        ReportFailure(strPath.empty() ? m_inputs[nIndex] : strPath, strReason);
        return;
    }
    for (const double dCentre : found.m_isolationTargets)
    {
        if (Interrupted())
            return;
        char szCentre[32];
        const auto result = std::to_chars(szCentre, szCentre + sizeof szCentre, dCentre);
        std::filesystem::path output(strOutput);
        output.replace_filename(output.stem().string() + "_" + std::string(szCentre, result.ptr) +
                                output.extension().string());
        strPath = m_inputs[nIndex];
        if (!ProcessOne(nIndex, output.string(), dCentre, job, strPath, strReason))
        {
            m_pSink->Clear();
            ReportFailure(strPath, strReason);
        }
    }
}

// Why an input cannot take the options that choose spectra, or empty: a text export has no
// MS levels, and isolation windows are read from mzML runs only.
bool CCliTool::RefuseWithoutLevels(const std::string& strInput, std::string& strReason) const
{
    const bool bIsolation = m_bPerIsolation || !std::isnan(m_dIsolation);
    if (!m_bMsLevelGiven && !bIsolation)
        return false;
    const std::unique_ptr<CRecordSource> pSource = OpenRecordSource(strInput, {});
    const std::string strKind = pSource ? pSource->Kind() : "";
    if (strKind == "text")
        strReason = std::string(bIsolation ? "--isolation/--per-isolation" : "--ms-level") +
                    ": a text export has no MS levels (only mzML and mzXML runs)";
    else if (strKind == "mzXML" && bIsolation)
        strReason = "--isolation/--per-isolation: isolation windows are read from mzML runs only";
    return !strReason.empty();
}

bool CCliTool::ProcessOne(size_t nIndex, const std::string& strOutput, double dIsolation,
                          CBinningJob& job, std::string& strPath, std::string& strReason)
{
    const std::string& strInput = m_inputs[nIndex];
    const std::string strPicture = PictureFor(strOutput);
    const std::string strRecord = RecordFor(strOutput);
    // Refused before the input is read: a batch run again over a folder would otherwise
    // read every input only to be refused at the end.
    const std::string* const FILES[] = {&strOutput, &strPicture, &strRecord};
    for (const std::string* pFile : FILES)
    {
        if (pFile->empty())
            continue;
        if (SameFile(*pFile, strInput))
            strReason = "output " + *pFile + " is the input itself; nothing was written";
        else if (pFile != &strOutput && ComparablePath(*pFile) == ComparablePath(strOutput))
            strReason = "the output " + *pFile + " would replace the matrix";
        else
            strReason = CCliHost::RefuseOutput(*pFile, m_bForce);
        if (!strReason.empty())
            return false;
    }

    // A level or a window that the input cannot have is a mistake, not an empty matrix.
    if (RefuseWithoutLevels(strInput, strReason))
        return false;

    InitJob(job, strInput);
    Host().Prepare(strInput, strOutput, m_bForce);
    CBinningParameters parameters = Parameters();
    parameters.m_dIsolation = dIsolation;
    if (m_bAuto)
    {
        if (RunPass(job, &CBinningJob::DimensionInput, *m_pSink, Label(nIndex)) != 1)
        {
            FailureOf(job, strInput, strPath, strReason);
            return false;
        }
        const CDimensions found = job.Dimensions();
        const bool bTime = parameters.m_nAxis != 0;
        strReason = RefuseSurveyedRange("m/z", "--mz", found.m_fMzStart, found.m_fMzEnd,
                                        found.m_nPeaks, "peaks");
        if (strReason.empty())
            strReason =
                bTime ? RefuseSurveyedRange("retention-time", "--time", found.m_fTimeStart,
                                            found.m_fTimeEnd, found.m_nTimeLines,
                                            "retention-time lines")
                      : RefuseSurveyedRange("scan-number", "--scan", found.m_fScanStart,
                                            found.m_fScanEnd, found.m_nScanLines, "scan lines");
        if (!strReason.empty())
            return false;
        parameters.TakeRanges(found);
    }
    job.SetParameters(parameters);
    if (RunPass(job, &CBinningJob::ProcessInput, *m_pSink, Label(nIndex)) != 1)
    {
        job.ReleaseGrid();
        FailureOf(job, strInput, strPath, strReason);
        return false;
    }

    // The averaged grid is still in the job: the picture shows the numbers just written. Its
    // path is asked about again, as the matrix's was: a file may have appeared there while
    // the input was read.
    if (!strPicture.empty())
        strReason = CCliHost::RefuseOutput(strPicture, m_bForce);
    if (!strPicture.empty() && strReason.empty())
    {
        std::lock_guard guard(m_picturesMutex);
        strReason = WriteJobPicture(job, strInput, strPicture);
    }
    const CJson formatRecord = FormatRecord(job);
    if (!strReason.empty())
        return false;

    CJson record = MatrixRecord(job, strInput, {strOutput, strRecord, strPicture}, m_bAuto);
    record.update(formatRecord);
    if (!strRecord.empty())
    {
        strReason = CCliHost::RefuseOutput(strRecord, m_bForce);
        if (strReason.empty())
            strReason = WriteRecord(record, strRecord);
        if (!strReason.empty())
        {
            strPath = strRecord;
            return false;
        }
    }
    if (m_bJson)
    {
        m_pSink->Clear();
        WriteOut(record.dump() + "\n");
    }
    return true;
}

// A record as the matrix is written: complete or not at all.
std::string CCliTool::WriteRecord(const CJson& record, const std::string& strPath)
{
    const std::string strText = record.dump(2) + "\n";
    COutputFile file;
    if (!file.Open(strPath))
        return CCliHost::CannotOpen(strPath, file.Error());
    file.Append(strText.data(), strText.size());
    if (!file.Commit())
        return std::string("cannot write: ") + std::strerror(file.Error());
    return {};
}
