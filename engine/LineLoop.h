#pragma once
// The line loop that both read passes run: a progress point before the first read and
// before every 1000th read after it, each read classified and handed to the pass.

#include "BinningJob.h"
#include "LineReader.h"

// Reads between two progress points, where the pass also looks for a cancel request.
constexpr size_t PROGRESS_LINES = 1000;

enum ELoopEnd
{
    LOOP_END_OF_INPUT,
    LOOP_CANCELLED, // the pass has already ended with szCancelled
};

template <class FnHandleLine>
ELoopEnd RunLineLoop(CBinningJob& job, CLineReader& reader, const char* szCancelled,
                     FnHandleLine&& fnHandleLine)
{
    CLineRecord records[PROGRESS_LINES];
    for (;;)
    {
        if (job.ProgressPoint(float(reader.Position()), szCancelled))
            return LOOP_CANCELLED;
        const size_t nRead = reader.Read(records, PROGRESS_LINES);
        for (size_t i = 0; i < nRead; ++i)
            if (records[i].m_nKind != LINE_SHORT)
                fnHandleLine(records[i]);
        if (nRead < PROGRESS_LINES)
            return LOOP_END_OF_INPUT;
    }
}
