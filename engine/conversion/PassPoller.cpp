#include "PassPoller.h"

#include "BinningJob.h"
#include "Conversion.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace
{
// The signals a front end may turn into a cancel: they must reach the polling thread, not
// the worker. A worker (and every thread it starts) begun with them blocked never gets them.
constexpr int INTERRUPT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void Poll(CBinningJob& job, const CConversionControl& control, bool& bCancelAsked)
{
    // Asked outside the job's lock: the control may call into its front end (Python).
    if (!bCancelAsked && control.m_fnCancelled && control.m_fnCancelled())
        bCancelAsked = true;
    std::string strStatus;
    float fDone, fTotal;
    {
        std::lock_guard guard(job.m_lock);
        // Asked again at every poll while the pass runs: each pass that asks for a file sets
        // the running state when it starts, which drops a request made just before.
        if (bCancelAsked)
            job.m_nState = JOB_CANCEL;
        strStatus = job.m_strStatus;
        fDone = job.m_fProgressDone;
        fTotal = job.m_fProgressTotal;
    }
    if (control.m_fnProgress)
        control.m_fnProgress(strStatus, fDone, fTotal);
}
} // namespace

int RunPolled(CBinningJob& job, int (CBinningJob::*pfnPass)(), const CConversionControl& control,
              bool& bCancelAsked)
{
    {
        std::lock_guard guard(job.m_lock);
        job.m_nState = JOB_RUNNING;
    }
    std::mutex endMutex;
    std::condition_variable ended;
    bool bEnded = false;
    int nResult = 0;

    sigset_t interrupt, previous;
    sigemptyset(&interrupt);
    for (const int nSignal : INTERRUPT_SIGNALS)
        sigaddset(&interrupt, nSignal);
    ::pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
    std::thread worker(
        [&]
        {
            const int n = (job.*pfnPass)();
            std::lock_guard guard(endMutex);
            nResult = n;
            bEnded = true;
            ended.notify_one();
        });
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    Poll(job, control, bCancelAsked);
    std::unique_lock endLock(endMutex);
    while (!ended.wait_for(endLock, std::chrono::milliseconds(POLL_MILLISECONDS),
                           [&] { return bEnded; }))
    {
        endLock.unlock();
        Poll(job, control, bCancelAsked);
        endLock.lock();
    }
    endLock.unlock();
    worker.join();
    return nResult;
}
