#pragma once
// The signals that cancel a conversion of the command line: the handler only notes them, and
// the thread that polls the running pass (engine/conversion/PassPoller.h) asks here.

// Ctrl-C (SIGINT), SIGTERM and SIGHUP from here on cancel the running pass; a second one
// ends the program. A signal that the program was started with ignored (a shell's
// background job and Ctrl-C) stays ignored. SIGPIPE is ignored: a write to a closed pipe
// then fails as a write error.
void CatchInterrupts();
// Whether one of those signals came since CatchInterrupts.
bool Interrupted();
// The first of them, 0 when none came.
int InterruptSignal();
