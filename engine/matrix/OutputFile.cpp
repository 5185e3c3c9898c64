#include "matrix/OutputFile.h"

#include "IoHooks.h"
#include "UsableCores.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
// A fresh name beside the target: ".name.orvanto-<random>", hidden from a folder listing.
std::string TemporaryName(const std::string& strPath, unsigned nAttempt)
{
    const size_t nSlash = strPath.find_last_of('/');
    const size_t nNameStart = nSlash == std::string::npos ? 0 : nSlash + 1;
    uint64_t nMix = uint64_t(::getpid()) * 0x9E3779B97F4A7C15ull ^ uint64_t(::time(nullptr)) ^
                    (uint64_t(nAttempt) << 32) ^ uint64_t(reinterpret_cast<uintptr_t>(&strPath));
    nMix ^= nMix >> 29;
    static const char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string strSuffix;
    for (int i = 0; i < 8; ++i, nMix /= 36)
        strSuffix += DIGITS[nMix % 36];
    return strPath.substr(0, nNameStart) + "." + strPath.substr(nNameStart) + ".orvanto-" +
           strSuffix;
}
} // namespace

COutputFile::COutputFile() = default;

COutputFile::~COutputFile()
{
    Discard();
}

bool COutputFile::Open(const std::string& strPath, const std::function<bool()>& fnStopRequested)
{
    m_pBuffer.reset(new (std::nothrow) char[BUFFER_SIZE]);
    if (!m_pBuffer || strPath.empty())
    {
        Fail(strPath.empty() ? ENOENT : ENOMEM);
        return false;
    }
    m_strPath = strPath;
    if (strPath == STANDARD_OUTPUT)
    {
        m_nFile = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (m_nFile < 0)
        {
            Fail(errno);
            return false;
        }
        StartWriter();
        return true;
    }
    struct stat status;
    if (::lstat(strPath.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
    {
        // Replace the file the link points at, not the link.
        char szTarget[PATH_MAX];
        if (::realpath(strPath.c_str(), szTarget))
            m_strPath = szTarget;
    }

    mode_t nMode = 0666; // a new file: the umask decides
    const bool bExists = ::stat(m_strPath.c_str(), &status) == 0;
    if (!bExists && errno != ENOENT)
    {
        Fail(errno);
        return false;
    }
    if (bExists && !S_ISREG(status.st_mode))
        return OpenInPlace(fnStopRequested);
    if (bExists)
    {
        // A file without write permission is not replaced, whoever runs the program.
        if ((status.st_mode & 0222) == 0 || ::access(m_strPath.c_str(), W_OK) != 0)
        {
            Fail(EACCES);
            return false;
        }
        nMode = status.st_mode & 07777;
    }
    if (!OpenUnnamed(nMode))
    {
        for (unsigned nAttempt = 0; nAttempt < 100 && m_nFile < 0; ++nAttempt)
        {
            m_strTempPath = TemporaryName(m_strPath, nAttempt);
            m_nFile = ::open(m_strTempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, nMode);
            if (m_nFile < 0 && errno != EEXIST)
                break;
        }
        if (m_nFile < 0)
        {
            Fail(errno);
            m_strTempPath.clear();
            return false;
        }
    }
    if (bExists)
        ::fchmod(m_nFile, nMode); // the umask may have narrowed the old file's bits
    StartWriter();
    return true;
}

// An unnamed file in the target's folder; false where the file system has none (the caller
// then makes a named one).
bool COutputFile::OpenUnnamed(mode_t nMode)
{
    const size_t nSlash = m_strPath.find_last_of('/');
    const std::string strFolder = nSlash == std::string::npos ? "."
                                  : nSlash == 0               ? "/"
                                                              : m_strPath.substr(0, nSlash);
    m_nFile = ::open(strFolder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, nMode);
    m_bUnnamed = m_nFile >= 0;
    return m_bUnnamed;
}

// Devices and FIFOs are written where they are. A FIFO's open waits for a reader, which may
// never come: it is tried without waiting, again and again, until a reader is there or the
// pass is asked to stop.
bool COutputFile::OpenInPlace(const std::function<bool()>& fnStopRequested)
{
    constexpr useconds_t RETRY_MICROSECONDS = 20000;
    for (;;)
    {
        m_nFile = ::open(m_strPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
        if (m_nFile >= 0 || errno != ENXIO) // ENXIO: a FIFO without a reader
            break;
        if (fnStopRequested && fnStopRequested())
        {
            Fail(ECANCELED);
            return false;
        }
        ::usleep(RETRY_MICROSECONDS);
    }
    if (m_nFile < 0)
    {
        Fail(errno);
        return false;
    }
    ::fcntl(m_nFile, F_SETFL, ::fcntl(m_nFile, F_GETFL) & ~O_NONBLOCK);
    StartWriter();
    return true;
}

void COutputFile::Append(const char* pText, size_t nLength)
{
    while (nLength > 0)
    {
        const size_t nPiece = std::min(nLength, BUFFER_SIZE / 2);
        std::memcpy(Reserve(nPiece), pText, nPiece);
        m_nUsed += nPiece;
        pText += nPiece;
        nLength -= nPiece;
    }
}

void COutputFile::StartWriter()
{
    if (UsableCores() < 2) // nothing to overlap with on one core
        return;
    m_pSpare.reset(new (std::nothrow) char[BUFFER_SIZE]);
    if (!m_pSpare)
        return;
    m_bStop = false;
    try
    {
        m_writer = std::thread(&COutputFile::WriteInBackground, this);
    }
    catch (...) // no thread: Flush writes itself
    {
    }
}

void COutputFile::WriteAll(const char* pText, size_t nLength)
{
    while (nLength > 0 && !Failed())
    {
        const ssize_t nWritten = g_pfnWriteOutput(m_nFile, pText, nLength);
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten <= 0)
            Fail(nWritten < 0 ? errno : EIO);
        else
        {
            pText += nWritten;
            nLength -= size_t(nWritten);
        }
    }
}

void COutputFile::WriteInBackground()
{
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        m_cvWriter.wait(lock, [&] { return m_nPending > 0 || m_bStop; });
        if (m_nPending == 0)
            return;
        const char* const pText = m_pSpare.get();
        const size_t nLength = m_nPending;
        lock.unlock();
        WriteAll(pText, nLength);
        lock.lock();
        m_nPending = 0;
        m_cvWriter.notify_all();
    }
}

void COutputFile::Flush()
{
    if (!m_writer.joinable())
    {
        WriteAll(m_pBuffer.get(), m_nUsed);
        m_nUsed = 0;
        return;
    }
    std::unique_lock lock(m_mutex);
    m_cvWriter.wait(lock, [&] { return m_nPending == 0; });
    std::swap(m_pBuffer, m_pSpare);
    m_nPending = m_nUsed;
    m_nUsed = 0;
    m_cvWriter.notify_all();
}

// Lets the writing thread finish what it was given, and ends it.
void COutputFile::StopWriter()
{
    if (!m_writer.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_cvWriter.notify_all();
    m_writer.join();
}

void COutputFile::Fail(int nError)
{
    int nNone = 0;
    m_nError.compare_exchange_strong(nNone, nError, std::memory_order_relaxed);
    m_bFailed = true;
}

// Gives the unnamed file a temporary name beside the target; Commit renames it from there.
bool COutputFile::PlaceUnnamed()
{
    const std::string strFile = "/proc/self/fd/" + std::to_string(m_nFile);
    for (unsigned nAttempt = 0; nAttempt < 100; ++nAttempt)
    {
        m_strTempPath = TemporaryName(m_strPath, nAttempt);
        if (::linkat(AT_FDCWD, strFile.c_str(), AT_FDCWD, m_strTempPath.c_str(),
                     AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    m_strTempPath.clear();
    Fail(errno);
    return false;
}

bool COutputFile::Commit()
{
    Flush();
    StopWriter();
    // On the disk before it takes the target's name: a matrix reported complete survives a
    // crash of the machine.
    if (!m_bFailed && m_nFile >= 0 && (m_bUnnamed || !m_strTempPath.empty()) &&
        ::fsync(m_nFile) != 0)
        Fail(errno);
    if (!m_bFailed && m_bUnnamed)
        PlaceUnnamed();
    const int nFile = m_nFile;
    m_nFile = -1;
    if (nFile >= 0 && ::close(nFile) != 0)
        Fail(errno);
    if (!m_bFailed && !m_strTempPath.empty() &&
        ::rename(m_strTempPath.c_str(), m_strPath.c_str()) != 0)
        Fail(errno);
    if (m_bFailed)
    {
        Discard();
        return false;
    }
    m_strTempPath.clear();
    return true;
}

void COutputFile::Discard()
{
    StopWriter();
    if (m_nFile >= 0)
        ::close(m_nFile);
    m_nFile = -1;
    if (!m_strTempPath.empty())
        ::unlink(m_strTempPath.c_str());
    m_strTempPath.clear();
}
