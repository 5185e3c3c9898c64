#include "PassRunner.h"

#include "BinningJob.h"
#include "ProgressSink.h"
#include "StatusLine.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace
{
// How often the main thread looks at a running pass: the dialog's status timer.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(100);

constexpr int INTERRUPT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The signals that came, and the first. The handler does nothing else: the polling thread
// turns the first into a cancel request under the job's lock, which a handler must not take.
volatile std::sig_atomic_t g_nInterrupts = 0;
volatile std::sig_atomic_t g_nFirstSignal = 0;

extern "C" void OnInterrupt(int nSignal)
{
    if (g_nInterrupts == 0)
        g_nFirstSignal = nSignal;
    g_nInterrupts = g_nInterrupts + 1;
    // A pass can be deaf to a request while it waits on a pipe that never delivers; a second
    // press then ends the program the ordinary way.
    if (g_nInterrupts > 1)
    {
        std::signal(nSignal, SIG_DFL);
        std::raise(nSignal);
    }
}

void PollJob(CBinningJob& job, CProgressSink& sink, const std::string& strLabel)
{
    std::string strLine;
    {
        std::lock_guard guard(job.m_lock);
        // Asked again at every poll while the pass runs: each pass that asks for a file sets
        // the running state when it starts, which drops a request made just before.
        if (Interrupted())
            job.m_nState = JOB_CANCEL;
        strLine = FormatStatusLine(job.m_strStatus, job.m_fProgressDone, job.m_fProgressTotal);
    }
    sink.Show(strLabel + strLine);
}
} // namespace

void CatchInterrupts()
{
    std::signal(SIGPIPE, SIG_IGN);
    for (const int nSignal : INTERRUPT_SIGNALS)
    {
        struct sigaction action = {};
        // A shell starts background jobs with Ctrl-C ignored; they must stay deaf to it.
        if (::sigaction(nSignal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
            continue;
        action = {};
        action.sa_handler = OnInterrupt;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(nSignal, &action, nullptr);
    }
}

bool Interrupted()
{
    return g_nInterrupts > 0;
}

int InterruptSignal()
{
    return g_nFirstSignal;
}

int RunPass(CBinningJob& job, int (CBinningJob::*pfnPass)(), CProgressSink& sink,
            const std::string& strLabel)
{
    {
        std::lock_guard guard(job.m_lock);
        job.m_nState = JOB_RUNNING;
    }
    std::mutex endMutex;
    std::condition_variable ended;
    bool bEnded = false;
    int nResult = 0;

    // The signals must reach this thread, which asks for the cancel, not the worker: a
    // worker (and every thread it starts) begun with them blocked never gets them.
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

    PollJob(job, sink, strLabel);
    std::unique_lock endLock(endMutex);
    while (!ended.wait_for(endLock, POLL_INTERVAL, [&] { return bEnded; }))
    {
        endLock.unlock();
        PollJob(job, sink, strLabel);
        endLock.lock();
    }
    endLock.unlock();
    worker.join();
    return nResult;
}
