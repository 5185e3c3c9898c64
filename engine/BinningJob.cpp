/*
 * Keeps the state that a pass and its front end share, each access under the job's recursive lock,
 * so that locked methods can call one another. A pass reports through SetStatus and ProgressPoint;
 * a negative run state set by the front end is noticed at its next look, which ends the pass
 * through FailWith.
 */
#include "BinningJob.h"

#include "HostServices.h"
#include "matrix/MzBins.h"

CBinningJob::CBinningJob()
{
    std::lock_guard guard(m_lock);
    ReleaseGrid();
}

CBinningJob::~CBinningJob()
{
    ReleaseGrid();
}

// The bin counts keep their old values, so the arrays must be tested before the sizes are trusted,
// as AllocateGrid does.
void CBinningJob::ReleaseGrid()
{
    std::lock_guard guard(m_lock); // re-entrant: the read pass calls this holding the lock
    m_pMzAxis.reset();
    m_pMzBins.reset();
    m_pRowAxis.reset();
    m_pThirdAxis.reset();
    m_pIntensity.reset();
    m_pRowScans.reset();
    m_pCellPoints.reset();
}

void CBinningJob::SetParameters(const CBinningParameters& parameters)
{
    std::lock_guard guard(m_lock);
    m_parameters = parameters;
}

CBinningParameters CBinningJob::Parameters()
{
    std::lock_guard guard(m_lock);
    return m_parameters;
}

CDimensions CBinningJob::Dimensions()
{
    std::lock_guard guard(m_lock);
    return m_dimensions;
}

CReadCounts CBinningJob::Counts()
{
    std::lock_guard guard(m_lock);
    return m_counts;
}

void CBinningJob::SetStatus(const char* szStatus, float fProgressTotal)
{
    std::lock_guard guard(m_lock);
    m_strStatus = szStatus;
    m_fProgressTotal = fProgressTotal;
    if (m_pObserver)
        m_pObserver->OnStatus(m_strStatus, m_fProgressTotal);
}

void CBinningJob::FailWith(const char* szStatus)
{
    std::lock_guard guard(m_lock);
    m_nState = JOB_IDLE;
    SetStatus(szStatus, -1.0f);
}

bool CBinningJob::CancelRequested(const char* szCancelled)
{
    return LookForCancel(nullptr, szCancelled);
}

bool CBinningJob::ProgressPoint(float fProgressDone, const char* szCancelled)
{
    return LookForCancel(&fProgressDone, szCancelled);
}

bool CBinningJob::LookForCancel(const float* pfProgressDone, const char* szCancelled)
{
    // Called before the lock is taken; a cancel request made in the hook is seen by this same
    // look.
    if (m_pObserver && pfProgressDone)
        m_pObserver->OnProgressPoint(*this, *pfProgressDone);
    std::lock_guard guard(m_lock);
    if (pfProgressDone)
        m_fProgressDone = *pfProgressDone;
    if (m_nState >= 0)
        return false;
    // This sets the state to idle and so uses up the request: a second look would return false,
    // and the pass must stop at the first true.
    FailWith(szCancelled);
    return true;
}
