#pragma once
// Runs one pass of a job on a worker thread while the calling thread polls it, as the
// dialog's status timer does: it shows the status line and turns Ctrl-C into a cancel
// request under the job's lock (a signal handler must not take it).

#include <string>

class CBinningJob;
class CProgressSink;

// Ctrl-C (SIGINT), SIGTERM and SIGHUP from here on cancel the running pass; a second one
// ends the program. A signal that the program was started with ignored (a shell's
// background job and Ctrl-C) stays ignored. SIGPIPE is ignored: a write to a closed pipe
// then fails as a write error.
void CatchInterrupts();
// Whether one of those signals came since CatchInterrupts.
bool Interrupted();
// The first of them, 0 when none came.
int InterruptSignal();

// Sets the run state, runs the pass on a worker and returns its result (1 success, else 0).
// Every poll shows strLabel and the status line on the sink.
int RunPass(CBinningJob& job, int (CBinningJob::*pfnPass)(), CProgressSink& sink,
            const std::string& strLabel);
