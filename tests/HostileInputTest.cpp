// Inputs that are truncated, binary, enormous, blocking or plainly wrong: every pass ends in
// one of its statuses, never in a crash, a hang or a write outside its arrays.

#include "BinningJob.h"
#include "IoHooks.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
class HostileInput : public CJobTest
{
protected:
    void TearDown() override { g_pfnReadInput = ::read; }
};

// Reads succeed for the first 64 KiB of the input, then fail.
ssize_t FailAfter64KiB(int nFile, void* pData, size_t nLength)
{
    if (::lseek(nFile, 0, SEEK_CUR) >= 65536)
    {
        errno = EIO;
        return -1;
    }
    return ::read(nFile, pData, std::min<size_t>(nLength, 65536));
}

std::string Peaks(size_t nBytes)
{
    std::string s = "Scan\t\t1\n";
    while (s.size() < nBytes)
        s += "123.4567\t89.5\n";
    return s;
}
} // namespace

// A read error half-way is reported as such, never as a complete pass.
TEST_F(HostileInput, ReadErrorHalfWay)
{
    m_host.m_strOpenAnswer = m_dir.Write("in.txt", Peaks(1 << 20));
    g_pfnReadInput = FailAfter64KiB;
    for (unsigned nWorkers : {1u, 2u})
    {
        SCOPED_TRACE(nWorkers);
        m_job.m_nWorkerThreads = nWorkers;
        m_host.m_messages.clear();
        EXPECT_EQ(m_job.DimensionInput(), 0);
        EXPECT_EQ(Status(), "Dimensioning Error");
        EXPECT_EQ(m_host.m_messages,
                  (decltype(m_host.m_messages){
                      {"Couldn't read input file - aborted!", "Dimensining Error"}}));

        EXPECT_EQ(m_job.ProcessInput(), 0);
        EXPECT_EQ(Status(), "Processing Read Error");
        EXPECT_EQ(m_host.m_messages.back().second, "Processing Error");
        EXPECT_TRUE(m_host.m_saveCalls.empty());
        EXPECT_EQ(Snapshot(m_job).m_nState, JOB_IDLE);
    }
}

TEST_F(HostileInput, FolderAsInput)
{
    m_host.m_strOpenAnswer = m_dir.Path("");
    EXPECT_EQ(m_job.ProcessInput(), 0);
    EXPECT_EQ(Status(), "Processing Read Error");
    EXPECT_EQ(m_host.m_messages.at(0).first, "Couldn't open input file - aborted!");
}

// A FIFO: read to its writer's end; and one whose writer sends nothing keeps the pass
// waiting only until a cancel request.
TEST_F(HostileInput, FifoAsInput)
{
    const std::string strFifo = m_dir.Path("fifo");
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
    m_host.m_strOpenAnswer = strFifo;

    std::thread writer([&] { std::ofstream(strFifo) << "Scan\t\t4\n300.5\t2\nScan\t\t9\n"; });
    EXPECT_EQ(m_job.DimensionInput(), 1);
    writer.join();
    {
        std::lock_guard guard(m_job.m_lock);
        EXPECT_EQ(m_job.m_dimensions.m_nScanLines, 2u);
        EXPECT_EQ(m_job.m_dimensions.m_fMzStart, 300.5f);
    }

    const int nWriter = ::open(strFifo.c_str(), O_RDWR); // holds the FIFO open, silent
    ASSERT_GE(nWriter, 0);
    std::thread pass([&] { EXPECT_EQ(m_job.ProcessInput(), 0); });
    while (Status() != "Reading...")
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    RequestCancel();
    pass.join(); // returns within a wait step of the reader
    EXPECT_EQ(Status(), "Processing Cancelled");
    ::close(nWriter);
}

// Binary, NUL-only and line-feed-free inputs, and numbers at and beyond the float range.
TEST_F(HostileInput, StrangeContent)
{
    std::mt19937 random(99);
    std::string strBinary(3 << 20, '\0');
    for (char& c : strBinary)
        c = char(random());
    std::string strNumbers = "Scan\t\t1e38\nScan\t\t-1e38\nRetention Time\t1e999999\n";
    strNumbers += "1e38\t5\n-1e38\t5\n1e-999999\t1\n3e38\t1e38\n" + std::string(1000, '9') + "\t" +
                  std::string(1000, '7') + "\n0." + std::string(1000, '0') + "1\t1\n";
    struct
    {
        const char* m_szWhy;
        std::string m_strBytes;
    } cases[] = {
        {"random binary", strBinary},
        {"only zero bytes", std::string(2 << 20, '\0')},
        {"200 MB without a line feed", std::string(200 << 20, '5')},
        {"numbers at the edges of the float range", strNumbers},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.m_szWhy);
        m_host.m_strOpenAnswer = m_dir.Write("in.txt", c.m_strBytes);
        c.m_strBytes.clear();
        c.m_strBytes.shrink_to_fit();
        for (unsigned nWorkers : {1u, 2u})
        {
            m_job.m_nWorkerThreads = nWorkers;
            EXPECT_EQ(m_job.DimensionInput(), 1);
            EXPECT_EQ(m_job.ProcessInput(), 1);
            EXPECT_EQ(Status(), "Complete");
            m_job.ReleaseGrid();
        }
    }
    std::lock_guard guard(m_job.m_lock);
    EXPECT_EQ(m_job.m_dimensions.m_fScanStart, -1e38f);
    EXPECT_EQ(m_job.m_dimensions.m_fScanEnd, 1e38f);
    EXPECT_EQ(m_job.m_dimensions.m_fTimeEnd, HUGE_VALF);
    EXPECT_EQ(m_job.m_dimensions.m_fMzStart, -1e38f);
    EXPECT_EQ(m_job.m_dimensions.m_fMzEnd, HUGE_VALF) << "1000 nines";
}

// A file that grows or shrinks while it is read: the reads go to wherever its end is then.
TEST_F(HostileInput, FileChangesWhileRead)
{
    const std::string strPath = m_dir.Write("in.txt", Peaks(4 << 20));
    m_host.m_strOpenAnswer = strPath;
    m_job.m_nWorkerThreads = 1;
    class CChanger : public CRecordingObserver
    {
    public:
        std::function<void()> m_fnAtSecondPoint;
        void OnProgressPoint(CBinningJob& job, float fDone) override
        {
            CRecordingObserver::OnProgressPoint(job, fDone);
            if (m_progressPoints.size() == 2)
                m_fnAtSecondPoint();
        }
    } changer;
    m_job.m_pObserver = &changer;

    changer.m_fnAtSecondPoint = [&] { std::ofstream(strPath, std::ios::app) << Peaks(1 << 20); };
    EXPECT_EQ(m_job.DimensionInput(), 1);
    EXPECT_GT(changer.m_progressPoints.back(), float(4 << 20));

    changer.m_progressPoints.clear();
    changer.m_fnAtSecondPoint = [&] { EXPECT_EQ(::truncate(strPath.c_str(), 3 << 20), 0); };
    EXPECT_EQ(m_job.DimensionInput(), 1);
    EXPECT_EQ(Status(), "Dimensioning Complete");
}

// A file larger than 4 GiB, sparse: positions and progress go on past 2^32 bytes.
TEST_F(HostileInput, LargerThanFourGiB)
{
    const std::string strPath = m_dir.Path("huge.txt");
    {
        std::ofstream file(strPath, std::ios::binary);
        file.seekp((uint64_t(9) << 29) - 1); // 4.5 GiB of zero bytes, costing no disk
        file << "\nScan\t\t7\n300\t2\n";
    }
    m_host.m_strOpenAnswer = strPath;
    ASSERT_EQ(m_job.DimensionInput(), 1);
    const float fSize = float((uint64_t(9) << 29) + 15);
    EXPECT_EQ(m_observer.m_statuses[1], std::make_pair(std::string("Dimensioning..."), fSize));
    EXPECT_GT(m_observer.m_progressPoints.back(), 4294967296.0f);
    std::lock_guard guard(m_job.m_lock);
    EXPECT_EQ(m_job.m_dimensions.m_fScanStart, 7.0f);
    EXPECT_EQ(m_job.m_dimensions.m_fMzEnd, 300.0f);
}

// AddressSanitizer maps terabytes of shadow memory: it cannot run with a limited address
// space.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
constexpr bool ADDRESS_SANITIZER = __has_feature(address_sanitizer);
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

// A grid too large for the machine fails cleanly, also when the address space is limited,
// and the same job works for the next run.
TEST_F(HostileInput, GridTooLargeThenNextRunWorks)
{
    if (ADDRESS_SANITIZER)
        GTEST_SKIP() << "needs a limited address space";
    m_host.m_strOpenAnswer = m_dir.Write("in.txt", Peaks(1000));
    const pid_t nChild = ::fork();
    ASSERT_GE(nChild, 0);
    if (nChild == 0)
    {
        const rlimit limit{uint64_t(1) << 30, uint64_t(1) << 30};
        ::setrlimit(RLIMIT_AS, &limit);
        int nFailures = 0;
        for (uint32_t nBins : {20000u, 4000000000u})
        {
            CBinningParameters parameters;
            parameters.m_nMzBins = parameters.m_nScanCount = nBins;
            m_job.SetParameters(parameters);
            nFailures += m_job.ProcessInput() == 0 && Status() == "Processing Memory Error";
            m_job.ReleaseGrid();
        }
        m_job.SetParameters(CBinningParameters());
        const bool bNextWorks = m_job.ProcessInput() == 1;
        ::_exit(nFailures == 2 && bNextWorks ? 0 : 1);
    }
    int nStatus = 0;
    ASSERT_EQ(::waitpid(nChild, &nStatus, 0), nChild);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
}
