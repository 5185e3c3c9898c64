#pragma once
// Runs one pass of a job on a worker thread while the calling thread polls it, as the
// dialog's status timer does: it hands on the status and the progress, and turns the
// control's cancel into a request under the job's lock.

class CBinningJob;
class CConversionControl;

// How often the calling thread looks at a running pass: a cancel is seen within this.
constexpr int POLL_MILLISECONDS = 50;

// Sets the run state, runs the pass on a worker and returns its result (1 success, else 0).
// bCancelAsked tells whether the control asked for a cancel while it ran.
int RunPolled(CBinningJob& job, int (CBinningJob::*pfnPass)(), const CConversionControl& control,
              bool& bCancelAsked);
