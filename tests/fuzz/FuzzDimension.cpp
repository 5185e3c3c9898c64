// The dimension pass on any input: it ends complete with consistent counts, or, for a run
// that does not decode, with its read error and a message.

#include "BinningJob.h"
#include "FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* pData, size_t nSize)
{
    const CMemoryFile file(pData, nSize);
    CFixedHost host;
    host.m_strInput = file.Path();
    CBinningJob job;
    job.m_pDialog = &host;
    job.m_nWorkerThreads = nSize % 2 ? 1 : 2;
    if (job.DimensionInput() != 1)
    {
        if (job.m_strStatus != "Dimensioning Error" || job.m_nState != JOB_IDLE ||
            !IsRunFailure(host.m_strMessage))
            std::abort();
        return 0;
    }
    if (job.m_strStatus != "Dimensioning Complete" || job.m_nState != JOB_IDLE)
        std::abort();
    if (job.m_dimensions.m_nScanLines == 0 &&
        (job.m_dimensions.m_fScanStart != 1000000.0f || job.m_dimensions.m_fScanEnd != 0.0f))
        std::abort();
    return 0;
}
