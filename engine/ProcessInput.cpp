// The whole conversion: read, average, write, then "Complete".

#include "BinningJob.h"

int CBinningJob::ProcessInput()
{
    if (ReadInput() != 1)
        return 0;
    if (IntegrateGrid() != 1)
        return 0;
    if (WriteOutput() != 1)
        return 0;

    std::lock_guard guard(m_lock);
    SetStatus("Complete", m_fProgressTotal);
    m_nState = JOB_IDLE;
    return 1;
}
