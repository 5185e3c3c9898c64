#pragma once
// Shared pieces of the engine tests: fake host services, a recording observer and
// temporary files.

#include "BinningJob.h"
#include "HostServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Answers every chooser with a fixed path (or declines) and records what it was shown.
class CFakeHost : public CHostServices
{
public:
    bool m_bOpenOk = true;
    std::string m_strOpenAnswer;
    bool m_bSaveOk = true;
    std::string m_strSaveAnswer;
    std::vector<CChooserSettings> m_openCalls, m_saveCalls;
    std::vector<std::pair<std::string, std::string>> m_messages; // text, caption
    std::function<void()> m_fnWhileChooserOpen;                  // e.g. a cancel request

    bool OpenChooser(const CChooserSettings& settings, std::string& strPath) override
    {
        m_openCalls.push_back(settings);
        return Answer(m_bOpenOk, m_strOpenAnswer, strPath);
    }
    bool SaveChooser(const CChooserSettings& settings, std::string& strPath) override
    {
        m_saveCalls.push_back(settings);
        return Answer(m_bSaveOk, m_strSaveAnswer, strPath);
    }
    void MessageBox(const std::string& strText, const std::string& strCaption) override
    {
        m_messages.emplace_back(strText, strCaption);
    }

private:
    bool Answer(bool bOk, const std::string& strAnswer, std::string& strPath)
    {
        if (m_fnWhileChooserOpen)
            m_fnWhileChooserOpen();
        if (bOk)
            strPath = strAnswer;
        return bOk;
    }
};

// Records progress points and status changes, and can make a cancel request at the n-th
// progress point (counted from 1) or when a given status is set.
class CRecordingObserver : public CJobObserver
{
public:
    std::vector<float> m_progressPoints;
    std::vector<std::pair<std::string, float>> m_statuses;
    size_t m_nCancelAtPoint = 0;
    std::string m_strCancelAtStatus;
    CBinningJob* m_pJob = nullptr; // for m_strCancelAtStatus

    void OnProgressPoint(CBinningJob& job, float fProgressDone) override
    {
        m_progressPoints.push_back(fProgressDone);
        if (m_progressPoints.size() == m_nCancelAtPoint)
        {
            std::lock_guard guard(job.m_lock);
            job.m_nState = JOB_CANCEL;
        }
    }
    void OnStatus(const std::string& strStatus, float fProgressTotal) override
    {
        m_statuses.emplace_back(strStatus, fProgressTotal);
        if (m_pJob && strStatus == m_strCancelAtStatus)
            m_pJob->m_nState = JOB_CANCEL; // the lock is held while a status changes
    }
};

// A fresh folder under the system's temporary folder, removed with the object.
class CTempDir
{
public:
    CTempDir();
    ~CTempDir();
    std::string Path(const std::string& strName) const { return (m_path / strName).string(); }
    // Writes the bytes to a file in the folder and returns its path.
    std::string Write(const std::string& strName, const std::string& strBytes) const;

private:
    std::filesystem::path m_path;
};

std::string ReadFile(const std::string& strPath);

// A job as the dialog initialises it, with the dialog's default parameters, wired to the
// given host and observer.
void InitJobLikeDialog(CBinningJob& job, CHostServices* pHost, CJobObserver* pObserver = nullptr);

// A job's state, status, total and done, read under its lock.
struct CJobSnapshot
{
    int32_t m_nState;
    std::string m_strStatus;
    float m_fProgressTotal;
    float m_fProgressDone;
};
CJobSnapshot Snapshot(CBinningJob& job);

// The bundled sample run.
std::string SamplePath();

// A fixture: a job as the dialog initialises it, with fake host services, a recording
// observer and a temporary folder; the save chooser answers out.csv in that folder.
class CJobTest : public ::testing::Test
{
protected:
    CTempDir m_dir;
    CFakeHost m_host;
    CRecordingObserver m_observer;
    CBinningJob m_job;

    void SetUp() override
    {
        InitJobLikeDialog(m_job, &m_host, &m_observer);
        m_host.m_strSaveAnswer = m_dir.Path("out.csv");
    }
    std::string Status() { return Snapshot(m_job).m_strStatus; }
    void RequestCancel()
    {
        std::lock_guard guard(m_job.m_lock);
        m_job.m_nState = JOB_CANCEL;
    }
};
