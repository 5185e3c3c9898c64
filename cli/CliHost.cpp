#include "CliHost.h"

#include "ProgressSink.h"

#include <sys/stat.h>

void CCliHost::Prepare(const std::string& strInput, const std::string& strOutput, bool bForce)
{
    m_strInput = strInput;
    m_strOutput = strOutput;
    m_bForce = bForce;
    m_strRefusal.clear();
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
    m_sink.Report("orvanto-cli: " + strCaption + ": " + strText);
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
