#include "CliHost.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>

void CCliHost::Prepare(const std::string& strInput, const std::string& strOutput, bool bForce)
{
    m_strInput = strInput;
    m_strOutput = strOutput;
    m_bForce = bForce;
    m_strRefusal.clear();
    m_strFailureReason.clear();
    m_strFailedPath.clear();
}

bool CCliHost::OpenChooser(const CChooserSettings& settings, std::string& strPath)
{
    (void)settings;
    strPath = m_strInput;
    return true;
}

bool CCliHost::SaveChooser(const CChooserSettings& settings, std::string& strPath)
{
    (void)settings;
    // Asked again here although the front end checked before the run: the file may have
    // appeared while the input was read.
    m_strRefusal = RefuseOutput(m_strOutput, m_bForce);
    if (!m_strRefusal.empty())
        return false;
    strPath = m_strOutput;
    return true;
}

void CCliHost::MessageBox(const std::string& strText, const std::string& strCaption)
{
    (void)strCaption; // the dialog's caption: the command line names the file instead
    m_strFailureReason = strText;
    m_strFailedPath = m_strInput;
}

void CCliHost::FileFailed(const std::string& strText, const std::string& strCaption,
                          const CFileFailure& failure)
{
    (void)strText;
    (void)strCaption;
    int nError = failure.m_nError;
    struct stat status;
    if (nError == 0 && failure.m_bOpening && ::stat(failure.m_strPath.c_str(), &status) == 0 &&
        S_ISDIR(status.st_mode))
        nError = EISDIR;
    const char* szWhat = failure.m_bOpening  ? "cannot open"
                         : failure.m_bOutput ? "cannot write"
                                             : "cannot read";
    m_strFailedPath = failure.m_strPath.empty() ? m_strInput : failure.m_strPath;
    if (!failure.m_strDetail.empty())
        m_strFailureReason = std::string(szWhat) + ": " + ReadersWords(failure.m_strDetail);
    else if (failure.m_bOutput && failure.m_bOpening)
        m_strFailureReason = CannotOpen(m_strFailedPath, nError ? nError : EIO);
    else
        m_strFailureReason = std::string(szWhat) + ": " + std::strerror(nError ? nError : EIO);
}

// The reader's message without the message box's frame ("Couldn't read input file - ... -
// aborted!").
std::string CCliHost::ReadersWords(const std::string& strText)
{
    constexpr std::string_view PREFIX = "Couldn't read input file - ", SUFFIX = " - aborted!";
    std::string_view text(strText);
    if (text.substr(0, PREFIX.size()) == PREFIX)
        text.remove_prefix(PREFIX.size());
    if (text.size() >= SUFFIX.size() && text.substr(text.size() - SUFFIX.size()) == SUFFIX)
        text.remove_suffix(SUFFIX.size());
    return std::string(text);
}

std::string CCliHost::RefuseOutput(const std::string& strOutput, bool bForce)
{
    // lstat: a symbolic link is something the user would be asked about too, even a
    // dangling one.
    struct stat status;
    if (bForce || ::lstat(strOutput.c_str(), &status) != 0)
        return {};
    return "output " + strOutput + " exists (--force replaces it)";
}

std::string CCliHost::CannotOpen(const std::string& strOutput, int nError)
{
    const std::string strMissing = nError == ENOENT ? MissingFolder(strOutput) : std::string();
    return "cannot open: " + (strMissing.empty() ? std::string(std::strerror(nError)) : strMissing);
}

std::string CCliHost::MissingFolder(const std::string& strPath)
{
    const std::filesystem::path folder = std::filesystem::path(strPath).parent_path();
    std::error_code error; // set only when the folder's existence cannot be told
    if (folder.empty() || std::filesystem::exists(folder, error) || error)
        return {};
    return "the folder " + folder.string() + " does not exist";
}
