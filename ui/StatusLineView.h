#pragma once
// The dialog's status line: the job's status text with its percentage, polled from the job
// on every tick of the status timer and written into the read-only edit only when it
// differs from what was last written, so that a steady status causes no redraw.

#include <string>

class CBinningJob;
class QLineEdit;

class CStatusLineView
{
public:
    explicit CStatusLineView(QLineEdit* pEdit) : m_pEdit(pEdit) {}

    void Refresh(CBinningJob& job);

private:
    QLineEdit* m_pEdit;
    // One per status line rather than one per program, so that every dialog (tests make
    // many) writes its first status.
    std::string m_strLastStatus;
};
