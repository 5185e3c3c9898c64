// Faults on the way out: whatever happens, the run reports a write error and the chosen path
// holds exactly what it held before.

#include "BinningJob.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
class OutputFault : public CJobTest
{
protected:
    void SetUp() override
    {
        CJobTest::SetUp();
        m_host.m_strOpenAnswer = m_dir.Write("in.txt", "Scan\t\t1\n100\t5\n");
        std::filesystem::create_directory(m_dir.Path("out"));
        m_host.m_strSaveAnswer = m_dir.Path("out/matrix.csv");
    }
};
} // namespace

// A folder that the user may not write to. Root may write anywhere, so as root the run is
// made by an unprivileged child process.
TEST_F(OutputFault, FolderWithoutWritePermission)
{
    const std::string strOld = m_dir.Write("out/matrix.csv", "old");
    ASSERT_EQ(::chmod(m_dir.Path("out").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(m_dir.Path("").c_str(), 0755), 0);
    auto run = [&]
    {
        return m_job.ProcessInput() == 0 && Status() == "Processing Write Error" &&
               m_host.m_messages.size() == 1 &&
               m_host.m_messages[0].first == "Couldn't open output file - aborted!";
    };
    if (::geteuid() == 0)
    {
        const pid_t nChild = ::fork();
        ASSERT_GE(nChild, 0);
        if (nChild == 0)
            ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 && run() ? 0 : 1);
        int nStatus = 0;
        ASSERT_EQ(::waitpid(nChild, &nStatus, 0), nChild);
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    }
    else
        EXPECT_TRUE(run());
    EXPECT_EQ(ReadFile(strOld), "old");
    ::chmod(m_dir.Path("out").c_str(), 0755);
}

// The folder disappears while the save chooser is open, or while the matrix is written.
TEST_F(OutputFault, FolderDisappears)
{
    auto removeFolder = [&] { std::filesystem::remove_all(m_dir.Path("out")); };

    m_host.m_fnWhileChooserOpen = [&]
    {
        if (!m_host.m_saveCalls.empty())
            removeFolder();
    };
    EXPECT_EQ(m_job.ProcessInput(), 0);
    EXPECT_EQ(Status(), "Processing Write Error");
    EXPECT_EQ(m_host.m_messages.back().first, "Couldn't open output file - aborted!");

    std::filesystem::create_directory(m_dir.Path("out"));
    m_host.m_fnWhileChooserOpen = nullptr;
    m_observer.m_nCancelAtPoint = 0;
    class CRemover : public CRecordingObserver
    {
    public:
        std::function<void()> m_fnAtFirstLine;
        void OnProgressPoint(CBinningJob& job, float fDone) override
        {
            CRecordingObserver::OnProgressPoint(job, fDone);
            if (m_progressPoints.size() == 2) // before the first output line
                m_fnAtFirstLine();
        }
    } remover;
    remover.m_fnAtFirstLine = removeFolder;
    m_job.m_pObserver = &remover;
    EXPECT_EQ(m_job.ProcessInput(), 0);
    EXPECT_EQ(Status(), "Processing Write Error");
    EXPECT_EQ(m_host.m_messages.back().first, "Couldn't write output file - aborted!");
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("out")));
}
