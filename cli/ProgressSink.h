#pragma once
// Where the command line's progress goes, and the one way to standard error: a message that
// arrives while a progress line is drawn must not end up in the middle of it, and messages
// come from the worker thread while the line is drawn from the main thread.

#include <memory>
#include <mutex>
#include <string>

class CProgressSink
{
public:
    virtual ~CProgressSink() = default;

    // The current progress line; the front end calls this at every poll.
    virtual void Show(const std::string& strLine) = 0;
    // Takes the progress line off the screen, before anything goes to standard output.
    virtual void Clear() = 0;
    // A whole line for standard error, from any thread.
    void Report(const std::string& strLine);

    // The terminal line when standard error is a terminal and the user did not ask for quiet,
    // else a sink that shows nothing.
    static std::unique_ptr<CProgressSink> Choose(bool bQuiet);

protected:
    virtual void ClearLocked() = 0;
    std::mutex m_mutex;
};

// Nothing: standard error is a file, a pipe or a log, where a redrawn line is only noise.
class CSilentProgress : public CProgressSink
{
public:
    void Show(const std::string&) override {}
    void Clear() override {}

protected:
    void ClearLocked() override {}
};

// One line, redrawn in place with a carriage return and cut to the terminal's width, since a
// line that wraps can no longer be redrawn.
class CTerminalProgress : public CProgressSink
{
public:
    void Show(const std::string& strLine) override;
    void Clear() override;

protected:
    void ClearLocked() override;

private:
    std::string m_strShown; // empty while no line is on the screen
};
