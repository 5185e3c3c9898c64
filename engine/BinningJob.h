#pragma once
// The job record: the one place where a front end and its worker thread share a conversion.
// The front end puts parameters in and starts a worker; the worker runs one pass (an
// operation of this record) and publishes status, progress and results; the front end polls
// the status and asks for a stop by setting the run state. Every pass returns 1 for success
// and 0 for failure or cancellation, after it has set its final status.

#include "BinningParameters.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CHostServices;
class COutputFile;
class CRecordSource;
class CJobObserver;
class CMzBins;

// Run states. Any negative value is a cancel request.
constexpr int32_t JOB_RUNNING = 1;
constexpr int32_t JOB_IDLE = 2;
constexpr int32_t JOB_CANCEL = -1;

// The steps of the two axes, as InitGrid computes them.
class CAxisSteps
{
public:
    float m_fMzStep = 0.0f;
    float m_fRowStep = 0.0f;
    float m_fThirdStep = 0.0f; // of the cube's mobility axis
};

class CBinningJob
{
public:
    CBinningJob();
    ~CBinningJob();
    CBinningJob(const CBinningJob&) = delete;
    CBinningJob& operator=(const CBinningJob&) = delete;

    // Frees the grid's arrays; safe to call any number of times, also under the lock.
    void ReleaseGrid();

    // The passes. Each runs on the caller's thread and blocks in the host services.
    int DimensionInput(); // survey an input file: ranges and line counts
    int ReadInput();      // bin every peak of an input file into the grid
    int IntegrateGrid();  // turn the sums into averages; always 1
    int WriteOutput();    // write the averaged grid as the matrix file
    int ProcessInput();   // ReadInput, IntegrateGrid, WriteOutput, then "Complete"

    // The grid. AllocateGrid runs under the lock and sizes it by the parameters (keeping a
    // grid of that size); false when any array cannot be made.
    bool AllocateGrid();
    // Fills the axes and clears the grid, in blocks between which it looks for a cancel
    // request (a grid of gigabytes takes seconds to clear); pbCancelled, when given, is set
    // when one stopped it, the grid then left as it was.
    CAxisSteps InitGrid(bool* pbCancelled = nullptr);
    // The bin whose axis value is nearest; half a step above an axis value goes up. Values
    // beyond either end clamp to the end bin, and a quotient that is no number (a step of 0,
    // an infinite value) goes to bin 0. Inline: the read pass calls it for every peak.
    static uint32_t BinIndex(float fValue, float fFirst, float fStep, uint32_t nBins)
    {
        const double q = (double(fValue) - double(fFirst)) / double(fStep) + 0.5;
        if (!(q >= 1.0) || q == HUGE_VAL || nBins == 0) // also not a number
            return 0;
        if (q >= double(nBins))
            return nBins - 1;
        return uint32_t(q);
    }

    // Where a value lies against the bins of BinIndex: -1 before the first bin's lower edge
    // (half a step before its axis value), 1 at or past the last bin's upper edge, else 0.
    // A step of 0 or a quotient that is no number counts as within.
    static int OutsideSide(float fValue, float fFirst, float fStep, uint32_t nBins)
    {
        const double q = (double(fValue) - double(fFirst)) / double(fStep) + 0.5;
        if (fStep == 0.0f || nBins == 0)
            return 0;
        return q < 0.0 ? -1 : q >= double(nBins) ? 1 : 0;
    }

    // The read pass's loop, as the parameters ask for it: rows by headers or by mobility, a
    // third axis or none.
    template <EMobilityAxis eMobility, bool bWindows>
    bool BinRecords(CRecordSource& source, const CAxisSteps& steps, CReadCounts& counts,
                    const char* szCancelled, bool& bReadError);

    // The owner: the front end that answers the worker's choosers and message boxes.
    // Written once, before any worker starts; read without the lock.
    CHostServices* m_pDialog = nullptr;
    std::recursive_mutex m_lock;

    // Guarded by m_lock at all times.
    int32_t m_nState = JOB_IDLE;
    std::string m_strStatus;
    float m_fProgressTotal = -1.0f; // 0 or less: no percentage
    float m_fProgressDone = 0.0f;
    std::string m_strLastPath; // last file a pass opened; the next chooser starts from it
    // Why AllocateGrid made no grid, in words that name the bins asked for, the cells and the
    // bytes ("a grid of 170000001 x 75 cells (...)"); empty when it made one.
    std::string m_strGridFailure;

    // The parameters, handed over when no pass runs, and what the last dimension pass found.
    // Each is set and taken whole under the lock; the passes read m_parameters unlocked.
    void SetParameters(const CBinningParameters& parameters);
    CBinningParameters Parameters();
    CDimensions Dimensions();
    CReadCounts Counts();
    CBinningParameters m_parameters;
    CDimensions m_dimensions;
    CReadCounts m_counts; // of the last read pass

    // The grid: made by the read pass, released by the process worker. The cell of row i
    // and m/z bin j is element i * M + j; a cube with a third axis of K bins (ion mobility)
    // has the cell of row i, third bin k and m/z bin j at (i * K + k) * M + j. Its sizes are
    // the parameters' when it was made.
    uint32_t m_nMzBins = 0;                    // M: grid columns, output lines
    uint32_t m_nRowBins = 0;                   // R: grid rows, output columns
    uint32_t m_nThirdBins = 1;                 // K: 1 for a matrix
    CAxisSteps m_steps;                        // as InitGrid found them
    std::unique_ptr<CMzBins> m_pMzBins;        // the m/z axis's bins, made with the grid
    std::unique_ptr<float[]> m_pMzAxis;        // M
    std::unique_ptr<float[]> m_pRowAxis;       // R
    std::unique_ptr<float[]> m_pThirdAxis;     // K
    std::unique_ptr<float[]> m_pIntensity;     // R * K * M: sums, then averages
    std::unique_ptr<uint32_t[]> m_pRowScans;   // R: header lines (or spectra) per row
    std::unique_ptr<uint32_t[]> m_pCellPoints; // R * K * M: peaks per cell
    size_t Cells() const { return size_t(m_nRowBins) * m_nThirdBins * m_nMzBins; }

    // Threads that parse the input ahead of a pass: 0 lets the reader choose by the machine
    // and the file, 1 reads on the pass's own thread. The results are the same either way.
    unsigned m_nWorkerThreads = 0;

    // Test seam; null outside tests.
    CJobObserver* m_pObserver = nullptr;

    // For the passes: one locked section that changes the status text and the total
    // together, and the failure form of it (run state idle, no percentage).
    void SetStatus(const char* szStatus, float fProgressTotal);
    void FailWith(const char* szStatus);
    // Looks for a cancel request (under the lock, after the observer's hook); when one is
    // pending it ends the pass with szCancelled and returns true.
    bool CancelRequested(const char* szCancelled);
    // The same at a progress point, which first publishes how far the pass has come.
    bool ProgressPoint(float fProgressDone, const char* szCancelled);

private:
    // The grid in the matrix file's format; false once a cancel request has ended the pass.
    // nError is set for a failure that is not the file's own.
    bool WriteGrid(COutputFile& file, int& nError);
    bool LookForCancel(const float* pfProgressDone, const char* szCancelled);
};
