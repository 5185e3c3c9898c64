// The whole process run on a small grid whose shape and ranges come from the input's first
// bytes: no crash, no access outside the arrays, a complete run (or, for a run that does not
// decode, its read error and a message), the grid released after.

#include "BinningJob.h"
#include "FuzzSupport.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* pData, size_t nSize)
{
    if (nSize < 12)
        return 0;
    CBinningJob job;
    CBinningParameters parameters;
    parameters.m_nMzBins = 1 + pData[0] % 40;
    parameters.m_nAxis = pData[1] % 2;
    parameters.m_nScanCount = 1 + pData[2] % 20;
    parameters.m_nTimeCount = 1 + pData[3] % 20;
    parameters.m_bIntegrate = pData[4] % 2;
    int8_t nRanges[6];
    std::memcpy(nRanges, pData + 5, sizeof nRanges);
    parameters.m_fMzStart = 10.0f * nRanges[0];
    parameters.m_fMzEnd = 10.0f * nRanges[1];
    parameters.m_fScanStart = nRanges[2];
    parameters.m_fScanEnd = nRanges[3];
    parameters.m_fTimeStart = 0.1f * nRanges[4];
    parameters.m_fTimeEnd = 0.1f * nRanges[5];
    job.SetParameters(parameters);
    job.m_nWorkerThreads = pData[11] % 2 ? 1 : 2;

    const CMemoryFile file(pData + 12, nSize - 12);
    CFixedHost host;
    host.m_strInput = file.Path();
    job.m_pDialog = &host;
    const bool bAsExpected = job.ProcessInput() == 1 ? job.m_strStatus == "Complete"
                                                     : job.m_strStatus == "Processing Read Error" &&
                                                           IsRunFailure(host.m_strMessage);
    if (!bAsExpected || job.m_nState != JOB_IDLE)
        std::abort();
    job.ReleaseGrid();
    return 0;
}
