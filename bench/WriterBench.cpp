// The matrix writer against fprintf("%f") on a large matrix: 15,000 rows x 1,951 m/z bins
// (29 million values). Both write the same file; the bytes are compared.
//
//   writer_bench [ROWS [MZ_BINS [ROUNDS]]]

#include "BinningJob.h"
#include "HostServices.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Answers the save chooser with a preset path, so that the job can write without a person.
// Messages go to stderr and leave stdout to the results.
class CAnswerHost : public CHostServices
{
public:
    std::string m_strOutput;
    bool OpenChooser(const CChooserSettings&, std::string&) override { return false; }
    bool SaveChooser(const CChooserSettings&, std::string& strPath) override
    {
        strPath = m_strOutput;
        return true;
    }
    void MessageBox(const std::string& strText, const std::string&) override
    {
        std::fprintf(stderr, "%s\n", strText.c_str());
    }
};

// The steady clock does not jump when the system time is set, so a round's duration cannot be
// distorted by that.
double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The reference output. The grid is stored row bin by row bin, but the file has a line for each
// m/z bin and a column for each row bin, so the inner loop strides through memory by m_nMzBins
// cells. The newline comes before each m/z line, which is why one more is written at the end.
void WriteWithFprintf(const CBinningJob& job, const char* szPath)
{
    FILE* pFile = std::fopen(szPath, "w");
    std::fputs("ScanNum->", pFile);
    for (uint32_t i = 0; i < job.m_nRowBins; ++i)
        std::fprintf(pFile, ",%f", double(job.m_pRowAxis[i]));
    for (uint32_t j = 0; j < job.m_nMzBins; ++j)
    {
        std::fprintf(pFile, "\n%f", double(job.m_pMzAxis[j]));
        for (uint32_t i = 0; i < job.m_nRowBins; ++i)
            std::fprintf(pFile, ",%f", double(job.m_pIntensity[size_t(i) * job.m_nMzBins + j]));
    }
    std::fputs("\n", pFile);
    std::fclose(pFile);
}
} // namespace

int main(int argc, char** argv)
{
    CAnswerHost host;
    host.m_strOutput = "/tmp/orvanto-writer-bench-ours.csv";
    const char* szTheirs = "/tmp/orvanto-writer-bench-fprintf.csv";
    CBinningJob job;
    job.m_pDialog = &host;
    CBinningParameters parameters;
    parameters.m_nScanCount = argc > 1 ? uint32_t(std::atoi(argv[1])) : 15000;
    parameters.m_nMzBins = argc > 2 ? uint32_t(std::atoi(argv[2])) : 1951;
    const int nRounds = argc > 3 ? std::atoi(argv[3]) : 3;
    parameters.m_fMzStart = 50;
    parameters.m_fMzEnd = 2000;
    parameters.m_fScanStart = 1;
    // Two scan numbers per row: the default 15000 rows span scans 1 to 30000.
    parameters.m_fScanEnd = float(2 * parameters.m_nScanCount);
    job.SetParameters(parameters);
    {
        // The lock is held for the allocation alone and released at the end of the block, before
        // InitGrid runs.
        std::lock_guard guard(job.m_lock);
        if (!job.AllocateGrid())
            return 1;
    }
    job.InitGrid();
    // An averaged LC-MS matrix: half the cells empty, the rest intensities over six decades.
    std::mt19937 random(1);
    // Widened before multiplying, so that a large grid does not wrap at 32 bits. The defaults give
    // 15000 x 1951 = 29,265,000 cells.
    const size_t nCells = size_t(job.m_nRowBins) * job.m_nMzBins;
    for (size_t k = 0; k < nCells; ++k)
        job.m_pIntensity[k] =
            random() % 2 ? 0.0f
                         : float(std::pow(10.0, (random() % 6000) / 1000.0) / (1 + random() % 4));

    std::vector<double> ours, theirs;
    // Both writers run in every round, so a slow spell of the machine tends to touch both rather
    // than one.
    for (int nRound = 0; nRound < nRounds; ++nRound)
    {
        auto start = std::chrono::steady_clock::now();
        // Any result but 1 ends the benchmark, as there would be no finished file to time or
        // compare.
        if (job.WriteOutput() != 1)
            return 1;
        ours.push_back(Seconds(start));
        start = std::chrono::steady_clock::now();
        WriteWithFprintf(job, szTheirs);
        theirs.push_back(Seconds(start));
    }
    // Sorted so that the middle element is the median: index 1 of 3 rounds. An even count takes
    // the upper of the two middle values, index 2 of 4.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    // cmp -s prints nothing and exits with 0 only for identical files. It sees the files of the
    // last round, since each round writes to the same two paths.
    const std::string strCompare = std::string("cmp -s ") + host.m_strOutput + " " + szTheirs;
    const bool bSame = std::system(strCompare.c_str()) == 0;
    // The size comes from the fprintf file and serves both throughput figures, which holds as long
    // as the bytes are the same. A megabyte here is 10^6 bytes.
    FILE* pFile = std::fopen(szTheirs, "r");
    std::fseek(pFile, 0, SEEK_END);
    const double dMegabytes = double(std::ftell(pFile)) / 1e6;
    std::fclose(pFile);
    const double dOurs = ours[ours.size() / 2], dTheirs = theirs[theirs.size() / 2];
    std::printf("matrix %u x %u (%zu values, %.0f MB of CSV), medians of %d rounds\n",
                job.m_nRowBins, job.m_nMzBins, nCells, dMegabytes, nRounds);
    std::printf("  fprintf(\"%%f\")   %7.3f s  %7.1f MB/s\n", dTheirs, dMegabytes / dTheirs);
    std::printf("  Orvanto writer   %7.3f s  %7.1f MB/s  %5.1fx faster\n", dOurs,
                dMegabytes / dOurs, dTheirs / dOurs);
    std::printf("  same bytes: %s\n", bSame ? "yes" : "NO");
    ::unlink(host.m_strOutput.c_str());
    ::unlink(szTheirs);
    // Differing bytes also fail the process, so a calling script can notice without reading the
    // text.
    return bSame ? 0 : 1;
}
