#pragma once
// Shared by the fuzz targets: the input as a file (in memory), and host services that
// answer every chooser with fixed paths.

#include "HostServices.h"

#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

// The bytes as a file that any path-taking code can open, without touching the disk.
class CMemoryFile
{
public:
    CMemoryFile(const unsigned char* pData, size_t nSize)
        : m_nFile(::memfd_create("orvanto-fuzz", 0))
    {
        for (size_t nDone = 0; nDone < nSize;)
        {
            const ssize_t n = ::write(m_nFile, pData + nDone, nSize - nDone);
            if (n <= 0)
                break;
            nDone += size_t(n);
        }
    }
    ~CMemoryFile() { ::close(m_nFile); }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(m_nFile); }

private:
    int m_nFile;
};

class CFixedHost : public CHostServices
{
public:
    std::string m_strInput, m_strOutput = "/dev/null";
    std::string m_strMessage; // the last message box's text
    bool OpenChooser(const CChooserSettings&, std::string& strPath) override
    {
        strPath = m_strInput;
        return true;
    }
    bool SaveChooser(const CChooserSettings&, std::string& strPath) override
    {
        strPath = m_strOutput;
        return true;
    }
    void MessageBox(const std::string& strText, const std::string&) override
    {
        m_strMessage = strText;
    }
};

// A file in memory cannot fail to read: a pass on it fails only when it is an mzML or mzXML
// run that does not decode, and then with a message that tells why.
inline bool IsRunFailure(const std::string& strMessage)
{
    constexpr std::string_view PREFIX = "Couldn't read input file - ", SUFFIX = " - aborted!";
    return strMessage.size() > PREFIX.size() + SUFFIX.size() && strMessage.starts_with(PREFIX) &&
           strMessage.ends_with(SUFFIX);
}
