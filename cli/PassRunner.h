#pragma once
// Runs one pass of a job on a worker thread while the calling thread polls it, as the
// dialog's status timer does: it shows the status line and turns Ctrl-C into a cancel
// request under the job's lock (a signal handler must not take it).

#include <string>

class CBinningJob;
class CProgressSink;

// Ctrl-C from here on cancels the running pass; a second press ends the program. A shell's
// background job keeps Ctrl-C ignored.
void CatchInterrupts();
// Whether Ctrl-C was pressed since CatchInterrupts.
bool Interrupted();

// Sets the run state, runs the pass on a worker and returns its result (1 success, else 0).
// Every poll shows strLabel and the status line on the sink.
int RunPass(CBinningJob& job, int (CBinningJob::*pfnPass)(), CProgressSink& sink,
            const std::string& strLabel);
