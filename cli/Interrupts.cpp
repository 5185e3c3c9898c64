#include "Interrupts.h"

#include <csignal>

namespace
{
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
