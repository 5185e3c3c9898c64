#include "SpooledInput.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// How long a wait for input lasts before the cancel is asked again.
constexpr int WAIT_MILLISECONDS = 50;
constexpr size_t PIECE = size_t(1) << 20;

std::string Folder()
{
    const char* szFolder = std::getenv("TMPDIR");
    return szFolder && *szFolder ? szFolder : "/tmp";
}

bool WriteAll(int nFile, const char* p, size_t nBytes)
{
    while (nBytes > 0)
    {
        const ssize_t n = ::write(nFile, p, nBytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        nBytes -= size_t(n);
    }
    return true;
}
} // namespace

CSpooledInput::~CSpooledInput()
{
    if (m_nCopy >= 0)
        ::close(m_nCopy);
}

int CSpooledInput::Spool(const std::string& strInput, const std::function<bool()>& fnCancelled,
                         const std::function<void(uint64_t)>& fnProgress, bool& bInput)
{
    const bool bStandard = strInput == STANDARD_INPUT;
    m_strPath = bStandard ? "/proc/self/fd/0" : strInput;
    struct stat status;
    // Files, devices and whatever cannot be looked at are read where they are, as before.
    if (bStandard ? ::fstat(STDIN_FILENO, &status) != 0 : ::stat(strInput.c_str(), &status) != 0)
        return 0;
    if (!S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode))
        return 0;

    bInput = true;
    const int nInput =
        bStandard ? STDIN_FILENO : ::open(strInput.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (nInput < 0)
        return errno;
    // Not on the other end of the pipe: an empty pipe must not block the cancel.
    const int nFlags = ::fcntl(nInput, F_GETFL);
    ::fcntl(nInput, F_SETFL, nFlags | O_NONBLOCK);
    const auto finish = [&](int nError)
    {
        ::fcntl(nInput, F_SETFL, nFlags);
        if (!bStandard)
            ::close(nInput);
        return nError;
    };

    bInput = false;
    m_nCopy = ::open(Folder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_nCopy < 0)
        return finish(errno);
    bInput = true;
    std::unique_ptr<char[]> pPiece(new char[PIECE]);
    uint64_t nCopied = 0;
    for (;;)
    {
        if (fnCancelled && fnCancelled())
            return finish(ECANCELED);
        // A read only once the pipe is readable or its writer gone: a FIFO that no writer
        // has opened yet reads as empty, but is not at its end.
        pollfd wait = {nInput, POLLIN, 0};
        const int nReady = ::poll(&wait, 1, WAIT_MILLISECONDS);
        if (nReady < 0 && errno != EINTR)
            return finish(errno);
        if (nReady <= 0)
            continue;
        const ssize_t n = ::read(nInput, pPiece.get(), PIECE);
        if (n == 0)
            break;
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n < 0)
            return finish(errno);
        if (!WriteAll(m_nCopy, pPiece.get(), size_t(n)))
        {
            bInput = false;
            return finish(errno ? errno : EIO);
        }
        nCopied += uint64_t(n);
        if (fnProgress)
            fnProgress(nCopied);
    }
    m_strPath = "/proc/self/fd/" + std::to_string(m_nCopy);
    return finish(0);
}
