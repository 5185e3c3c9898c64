// Many Dimension and Process runs against one job, with cancel requests at random moments
// from another thread and a status poller beside them, as the front ends drive a job. Every
// run must end in one of its statuses, with the job idle and the grid released. Run under
// ThreadSanitizer as well (scripts/test.sh).

#include "BinningJob.h"
#include "StatusLine.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>

TEST(Stress, RunsWithRandomCancelRequests)
{
    CTempDir dir;
    std::string strInput;
    for (int nScan = 1; nScan <= 150; ++nScan)
    {
        strInput += "Scan\t\t" + std::to_string(nScan) + "\nRetention Time\t" +
                    std::to_string(nScan * 0.05) + "\n";
        for (int i = 0; i < 200; ++i)
            strInput +=
                std::to_string(50 + (i * 37 + nScan) % 650) + ".25\t" + std::to_string(i) + "\n";
    }
    CFakeHost host;
    host.m_strOpenAnswer = dir.Write("in.txt", strInput);
    host.m_strSaveAnswer = dir.Path("out.csv");
    CBinningJob job;
    InitJobLikeDialog(job, &host);

    std::atomic<bool> bPolling = true;
    std::thread poller(
        [&]
        {
            while (bPolling)
            {
                std::lock_guard guard(job.m_lock);
                FormatStatusLine(job.m_strStatus, job.m_fProgressDone, job.m_fProgressTotal);
            }
        });

    const std::set<std::string> dimensionEnds = {"Dimensioning Complete", "Dimensioning Cancelled"};
    const std::set<std::string> processEnds = {"Complete", "Processing Cancelled"};
    std::mt19937 random(2026);
    for (int nRun = 0; nRun < 60; ++nRun)
    {
        const bool bProcess = random() % 2;
        job.m_nWorkerThreads = 1 + random() % 2;
        {
            std::lock_guard guard(job.m_lock);
            job.m_nState = JOB_RUNNING;
        }
        std::thread worker(
            [&]
            {
                if (bProcess)
                {
                    job.ProcessInput();
                    job.ReleaseGrid();
                }
                else
                    job.DimensionInput();
            });
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        if (random() % 4 != 0)
        {
            std::lock_guard guard(job.m_lock);
            job.m_nState = JOB_CANCEL;
        }
        worker.join();

        std::lock_guard guard(job.m_lock);
        SCOPED_TRACE(job.m_strStatus);
        EXPECT_TRUE((bProcess ? processEnds : dimensionEnds).count(job.m_strStatus));
        // A request made after the last check may stay behind; the next start clears it.
        EXPECT_TRUE(job.m_nState == JOB_IDLE || job.m_nState == JOB_CANCEL);
        EXPECT_FALSE(job.m_pMzAxis || job.m_pRowAxis || job.m_pIntensity || job.m_pRowScans ||
                     job.m_pCellPoints);
    }
    bPolling = false;
    poller.join();
}
