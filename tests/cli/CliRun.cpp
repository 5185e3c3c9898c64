/*
 * Spawns the command-line program for a test, gathers its two output streams until both have
 * closed, and reports how the process ended. RunCli prepares the descriptors and signal settings,
 * starts the child, reads both streams in one poll loop, and reaps the child last. The parent has
 * to close its own write ends before that loop, because the loop stops on end of file. The
 * remaining helpers join argument lists, cut captured text into lines and fields, and list what a
 * run left in a folder.
 */
#include "CliRun.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// How long a run may take before the test gives up on it and kills it: only a guard against
// a hang, well inside the test runner's own limit.
constexpr auto HANG_GUARD = std::chrono::seconds(30);
} // namespace

CRun RunCli(const std::vector<std::string>& args, bool bTerminal, const std::string& strInterruptAt,
            int nSignal)
{
    // Close-on-exec keeps these descriptors out of the spawned program; only the copies made as 1
    // and 2 by the dup2 actions outlive the exec.
    int outPipe[2];
    EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
    int nErrRead, nErrWrite;
    if (bTerminal)
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // runner. The master side is read here; the other side becomes the child's standard error.
        nErrRead = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(nErrRead, 0);
        EXPECT_EQ(::grantpt(nErrRead), 0);
        EXPECT_EQ(::unlockpt(nErrRead), 0);
        nErrWrite = ::open(::ptsname(nErrRead), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    else
    {
        int errPipe[2];
        EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
        nErrRead = errPipe[0];
        nErrWrite = errPipe[1];
    }

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, nErrWrite, 2);
    // The signals as a terminal or a scheduler delivers them, whatever this test runner
    // inherited.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none, interrupt;
    sigemptyset(&none);
    sigemptyset(&interrupt);
    // An ignored signal stays ignored across exec, so without this reset a runner that ignores
    // SIGINT would hand that on to the child.
    for (const int nDefault : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&interrupt, nDefault);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &interrupt);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> command = {ORVANTO_CLI};
    command.insert(command.end(), args.begin(), args.end());
    // These pointers lead into the strings of command, which must therefore be complete before the
    // loop and stay alive until the spawn.
    std::vector<char*> argv;
    for (std::string& strArg : command)
        argv.push_back(strArg.data());
    argv.push_back(nullptr);
    pid_t nPid = -1;
    const int nSpawn =
        ::posix_spawn(&nPid, ORVANTO_CLI, &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(outPipe[1]);
    ::close(nErrWrite);
    CRun run;
    if (nSpawn != 0)
    {
        ADD_FAILURE() << "cannot start " << ORVANTO_CLI;
        ::close(outPipe[0]);
        ::close(nErrRead);
        // m_nExit is still -1 here, a value that no finished run yields.
        return run;
    }

    pollfd files[2] = {{outPipe[0], POLLIN, 0}, {nErrRead, POLLIN, 0}};
    std::string* texts[2] = {&run.m_strOut, &run.m_strErr};
    // An empty text counts as already sent, so such a run gets no signal.
    bool bInterrupted = strInterruptAt.empty();
    const auto deadline = std::chrono::steady_clock::now() + HANG_GUARD;
    while (files[0].fd >= 0 || files[1].fd >= 0)
    {
        // The poll below wakes after a second at the latest, so a silent program still reaches
        // this check.
        if (std::chrono::steady_clock::now() > deadline)
        {
            ADD_FAILURE() << "orvanto-cli still runs; killed";
            ::kill(nPid, SIGKILL);
            break;
        }
        if (::poll(files, 2, 1000) <= 0)
            continue;
        for (int i = 0; i < 2; ++i)
        {
            // poll skips negative descriptors, so one stream can end while the other is still
            // read.
            if (files[i].fd < 0 || files[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t nRead = ::read(files[i].fd, buffer, sizeof buffer);
            if (nRead <= 0) // a terminal's reader gets EIO once the program has closed it
            {
                ::close(files[i].fd);
                files[i].fd = -1;
                continue;
            }
            texts[i]->append(buffer, size_t(nRead));
        }
        // The whole text so far is searched, not the last chunk, so a text split between two reads
        // is still found.
        if (!bInterrupted && run.m_strErr.find(strInterruptAt) != std::string::npos)
        {
            ::kill(nPid, nSignal);
            bInterrupted = true;
        }
    }
    for (pollfd& file : files)
        if (file.fd >= 0)
            ::close(file.fd);

    int nStatus = 0;
    ::waitpid(nPid, &nStatus, 0);
    // Exit code 2 gives 2; death by SIGINT, signal 2, gives 130.
    run.m_nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
    return run;
}

std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> lines;
    std::istringstream stream(strText);
    // A final newline adds no empty line: "a\nb\n" gives two lines. Blank lines in between are
    // kept.
    for (std::string strLine; std::getline(stream, strLine);)
        lines.push_back(strLine);
    return lines;
}

std::vector<std::string> Fields(const std::string& strLine)
{
    std::vector<std::string> fields;
    std::istringstream stream(strLine);
    for (std::string strField; std::getline(stream, strField, ',');)
        fields.push_back(strField);
    return fields;
}

bool Contains(const std::string& strText, const std::string& strPart)
{
    return strText.find(strPart) != std::string::npos;
}

std::vector<std::string> FolderNames(const std::string& strFolder)
{
    std::vector<std::string> names;
    // The iterator's order is unspecified, hence the sort. Subfolders appear by name and are not
    // entered.
    for (const auto& entry : std::filesystem::directory_iterator(strFolder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Args(std::vector<std::string> first, const std::vector<std::string>& rest)
{
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}
