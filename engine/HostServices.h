#pragma once
// The engine's only way out: the file choosers and the message box that a front end
// shows for the worker. All of them are called from the worker thread, never while the
// job's lock is held, and each blocks until it has its answer.

#include <string>

// What a pass hands to a file chooser.
class CChooserSettings
{
public:
    std::string m_strTitle;       // "Input Data", "Output Data"
    std::string m_strInitialName; // the file offered first (a path, possibly relative)
    std::string m_strDefaultExt;  // "*.txt", "*.csv"
    // Pairs of a description and a pattern separated by '|', ended by "||"; the first entry
    // is the selected one.
    std::string m_strFilter;
    bool m_bOverwritePrompt = false; // save chooser: ask before replacing an existing file
};

// What a pass knows of a file it could not open, read or write, for a front end that words
// its own messages.
class CFileFailure
{
public:
    bool m_bOutput = false;  // the output file, else the input
    bool m_bOpening = false; // opening it failed, else reading or writing
    std::string m_strPath;
    int m_nError = 0;        // the system's error number, 0 when unknown
    std::string m_strDetail; // what the reader found wrong in the content, else empty
};

class CHostServices
{
public:
    virtual ~CHostServices() = default;

    // Each chooser returns true for OK and stores the full path of the chosen file;
    // false when the user declined (the path is then left alone).
    virtual bool OpenChooser(const CChooserSettings& settings, std::string& strPath) = 0;
    virtual bool SaveChooser(const CChooserSettings& settings, std::string& strPath) = 0;

    // An OK-only message box; returns once the user has closed it.
    virtual void MessageBox(const std::string& strText, const std::string& strCaption) = 0;

    // A file failed: the message box, unless the host words it itself.
    virtual void FileFailed(const std::string& strText, const std::string& strCaption,
                            const CFileFailure& failure)
    {
        (void)failure;
        MessageBox(strText, strCaption);
    }
};

// Test seam: lets a test act at exact points of a pass instead of at moments in time.
// Front ends leave it unset.
class CBinningJob;
class CJobObserver
{
public:
    virtual ~CJobObserver() = default;
    // At every progress point (each one of the line loop, and before every output line),
    // with the progress it is about to publish, just before the pass looks for a cancel
    // request; outside the lock.
    virtual void OnProgressPoint(CBinningJob& job, float fProgressDone)
    {
        (void)job;
        (void)fProgressDone;
    }
    // At every change of the status text, with the lock held.
    virtual void OnStatus(const std::string& strStatus, float fProgressTotal)
    {
        (void)strStatus;
        (void)fProgressTotal;
    }
};
