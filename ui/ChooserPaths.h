#pragma once
// Where the dialog's file choosers start. The job keeps one last path, which after a
// Process is the matrix just written: an input chooser that started there would offer a
// CSV that reads as an empty text export. So inputs start from the last input and the
// save chooser in the folder of the last output. A file named before any command (the
// command line, a drop) answers the next input chooser without showing it. Used from the
// worker thread and the user-interface thread alike.

#include "HostServices.h"

#include <mutex>
#include <optional>
#include <string>

class CChooserPaths
{
public:
    // Adjusts an input chooser's settings; returns the named file instead when there is one.
    std::optional<std::string> BeforeOpen(CChooserSettings& settings);
    void Opened(const std::string& strPath);
    void BeforeSave(CChooserSettings& settings);
    void Saved(const std::string& strPath);

    // The last matrix written, or an empty string.
    std::string LastOutput();

    void NameInput(const std::string& strPath);
    void ForgetNamedInput();

private:
    std::mutex m_mutex;
    std::string m_strLastInput, m_strLastOutput;
    std::optional<std::string> m_strNamedInput;
};

// The input chooser's filter with the runs' entry (the one that lists *.mzML) moved first,
// where the chooser selects it: a run is what the dialog is mostly given. The entries keep
// their texts; a filter without such an entry is returned as it is.
std::string RunFilterFirst(const std::string& strFilter);
