/*
 * Formats the line under the job's lock but compares and writes it after release, so a worker does
 * not wait for the edit.
 */
#include "StatusLineView.h"

#include "BinningJob.h"
#include "StatusLine.h"

#include <QLineEdit>

void CStatusLineView::Refresh(CBinningJob& job)
{
    std::string strLine;
    {
        std::lock_guard guard(job.m_lock);
        strLine = FormatStatusLine(job.m_strStatus, job.m_fProgressDone, job.m_fProgressTotal);
    }
    if (strLine == m_strLastStatus)
        return;
    m_strLastStatus = strLine;
    m_pEdit->setText(QString::fromStdString(strLine));
}
