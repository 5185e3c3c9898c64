/*
 * Gives the engine tests a temporary folder that goes with its object, whole-file reads, and a
 * binning job ready to run. InitJobLikeDialog sets the job's fields and wires in host and observer
 * under the job's lock. Snapshot takes the same lock, so its four values belong to one moment even
 * while another thread runs the job.
 */
#include "TestSupport.h"

#include <fstream>
#include <random>
#include <sstream>

CTempDir::CTempDir()
{
    std::random_device random;
    m_path = std::filesystem::temp_directory_path() /
             ("orvanto-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(m_path);
}

CTempDir::~CTempDir()
{
    std::error_code error;
    // A test may have taken rights away, which could stop the removal. The error_code forms keep
    // the destructor from throwing.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(m_path, error);
}

std::string CTempDir::Write(const std::string& strName, const std::string& strBytes) const
{
    const std::string strPath = Path(strName);
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // the path is returned.
    std::ofstream(strPath, std::ios::binary) << strBytes;
    return strPath;
}

std::string ReadFile(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void InitJobLikeDialog(CBinningJob& job, CHostServices* pHost, CJobObserver* pObserver)
{
    std::lock_guard guard(job.m_lock);
    job.m_pDialog = pHost;
    job.m_pObserver = pObserver;
    job.m_strStatus = "Waiting...";
    job.m_fProgressTotal = -1.0f;
    job.m_fProgressDone = 1.0f;
    job.m_nState = JOB_IDLE;
    job.m_strLastPath = "testdata.txt";
    job.SetParameters(CBinningParameters());
}

CJobSnapshot Snapshot(CBinningJob& job)
{
    std::lock_guard guard(job.m_lock);
    return {job.m_nState, job.m_strStatus, job.m_fProgressTotal, job.m_fProgressDone};
}

std::string SamplePath()
{
    return ORVANTO_SOURCE_DIR "/samples/testdata.txt";
}
