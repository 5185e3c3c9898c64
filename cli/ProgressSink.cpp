#include "ProgressSink.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
// Erases from the cursor to the end of the line: what a longer line drawn before left there.
const char CLEAR_TO_END[] = "\x1b[K";

void WriteError(const std::string& strText)
{
    std::fwrite(strText.data(), 1, strText.size(), stderr);
    std::fflush(stderr);
}

// The line cut to one column less than the terminal (the cursor then stays on the line),
// never inside a UTF-8 sequence.
std::string FitToTerminal(const std::string& strLine)
{
    struct winsize size = {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2)
        return strLine;
    size_t nLength = size.ws_col - 1u;
    if (strLine.size() <= nLength)
        return strLine;
    while (nLength > 0 && (static_cast<unsigned char>(strLine[nLength]) & 0xC0) == 0x80)
        --nLength;
    return strLine.substr(0, nLength);
}
} // namespace

void CProgressSink::Report(const std::string& strLine)
{
    std::lock_guard guard(m_mutex);
    ClearLocked();
    WriteError(strLine + "\n");
}

std::unique_ptr<CProgressSink> CProgressSink::Choose(bool bQuiet)
{
    if (!bQuiet && ::isatty(STDERR_FILENO))
        return std::make_unique<CTerminalProgress>();
    return std::make_unique<CSilentProgress>();
}

void CTerminalProgress::Show(const std::string& strLine)
{
    std::lock_guard guard(m_mutex);
    const std::string strFitted = FitToTerminal(strLine);
    if (strFitted.empty() || strFitted == m_strShown)
        return;
    m_strShown = strFitted;
    WriteError("\r" + strFitted + CLEAR_TO_END);
}

void CTerminalProgress::Clear()
{
    std::lock_guard guard(m_mutex);
    ClearLocked();
}

void CTerminalProgress::ClearLocked()
{
    if (m_strShown.empty())
        return;
    m_strShown.clear();
    WriteError(std::string("\r") + CLEAR_TO_END);
}
