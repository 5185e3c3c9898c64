#pragma once
// The line loop that both read passes run: a progress point before the first read and
// before every 1000th read after it, each read classified and handed to the pass.

#include "BinningJob.h"
#include "RecordSource.h"

// Reads between two progress points, where the pass also looks for a cancel request.
constexpr size_t PROGRESS_LINES = 1000;

enum ELoopEnd
{
    LOOP_END_OF_INPUT,
    LOOP_CANCELLED, // the pass has already ended with szCancelled
    LOOP_READ_ERROR,
};

template <class FnHandleLine>
ELoopEnd RunLineLoop(CBinningJob& job, CRecordSource& source, const char* szCancelled,
                     FnHandleLine&& fnHandleLine)
{
    CLineRecord records[PROGRESS_LINES];
    for (;;)
    {
        if (job.ProgressPoint(float(source.Position()), szCancelled))
            return LOOP_CANCELLED;
        const size_t nRead = source.Read(records, PROGRESS_LINES);
        for (size_t i = 0; i < nRead; ++i)
            if (records[i].m_nKind != LINE_SHORT)
                fnHandleLine(records[i]);
        if (nRead == PROGRESS_LINES)
            continue;
        if (source.Failed())
            return LOOP_READ_ERROR;
        // An input that kept the reader waiting ended on a stop request: the cancel check of
        // one more progress point honours it.
        if (source.Interrupted() && job.ProgressPoint(float(source.Position()), szCancelled))
            return LOOP_CANCELLED;
        return LOOP_END_OF_INPUT;
    }
}
