// The matrix formats side by side on one large grid: CSV, the dense .npy and the sparse
// .npz, each written by the engine's writer through the atomic output file, alternating
// round by round. Prints each one's median time, its size and both against the CSV.
//
//   format_bench [ROWS [MZ_BINS [ROUNDS [EMPTY_PERCENT]]]]

#include "BinningJob.h"
#include "HostServices.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace
{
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
} // namespace

int main(int argc, char** argv)
{
    CAnswerHost host;
    CBinningJob job;
    job.m_pDialog = &host;
    CBinningParameters parameters;
    parameters.m_nScanCount = argc > 1 ? uint32_t(std::atoi(argv[1])) : 15000;
    parameters.m_nMzBins = argc > 2 ? uint32_t(std::atoi(argv[2])) : 1951;
    const int nRounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const unsigned nEmptyPercent = argc > 4 ? unsigned(std::atoi(argv[4])) : 50;
    parameters.m_fMzStart = 50;
    parameters.m_fMzEnd = 2000;
    parameters.m_fScanStart = 1;
    parameters.m_fScanEnd = float(2 * parameters.m_nScanCount);
    job.SetParameters(parameters);
    {
        std::lock_guard guard(job.m_lock);
        if (!job.AllocateGrid())
            return 1;
    }
    job.InitGrid();
    // An averaged LC-MS matrix: cells empty at the given share, the rest intensities over six
    // decades (as the writer benchmark's at 50 %).
    std::mt19937 random(1);
    const size_t nCells = size_t(job.m_nRowBins) * job.m_nMzBins;
    for (size_t k = 0; k < nCells; ++k)
        job.m_pIntensity[k] =
            random() % 100 < nEmptyPercent
                ? 0.0f
                : float(std::pow(10.0, (random() % 6000) / 1000.0) / (1 + random() % 4));

    const struct
    {
        const char* m_szName;
        EMatrixFormat m_eFormat;
    } FORMATS[] = {{"csv", EMatrixFormat::Csv}, {"npy", EMatrixFormat::Npy}, {"npz", EMatrixFormat::Npz}};
    std::vector<double> seconds[3];
    double megabytes[3] = {};
    for (int nRound = 0; nRound < nRounds; ++nRound)
        for (int f = 0; f < 3; ++f)
        {
            host.m_strOutput = std::string("/tmp/orvanto-format-bench.") + FORMATS[f].m_szName;
            parameters.m_eFormat = FORMATS[f].m_eFormat;
            job.m_parameters.m_eFormat = parameters.m_eFormat;
            const auto start = std::chrono::steady_clock::now();
            if (job.WriteOutput() != 1)
                return 1;
            seconds[f].push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            megabytes[f] = double(std::filesystem::file_size(host.m_strOutput)) / 1e6;
            std::filesystem::remove(host.m_strOutput);
        }
    std::printf("matrix %u x %u (%zu values, %u %% empty), medians of %d rounds\n", job.m_nMzBins,
                job.m_nRowBins, nCells, nEmptyPercent, nRounds);
    double dCsv = 0;
    for (int f = 0; f < 3; ++f)
    {
        std::sort(seconds[f].begin(), seconds[f].end());
        const double dMedian = seconds[f][seconds[f].size() / 2];
        if (f == 0)
            dCsv = dMedian;
        std::printf("  %s  %7.3f s  %8.1f MB  time %5.2fx of CSV  size %5.2fx of CSV\n",
                    FORMATS[f].m_szName, dMedian, megabytes[f], dMedian / dCsv,
                    megabytes[f] / megabytes[0]);
    }
    return 0;
}
