#pragma once
// Running orvanto-cli from a test: the built executable, spawned, with its exit code, its
// standard output and standard error; and the pieces that tests of it share.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

#include <string>
#include <vector>

class CRun
{
public:
    int m_nExit = -1; // the exit code, or 128 + the signal that ended the program
    std::string m_strOut;
    std::string m_strErr;
};

// Runs orvanto-cli. Standard error goes to a pseudo-terminal when bTerminal, else to a pipe.
// When strInterruptAt is given, the program gets one nSignal as soon as its standard error
// shows that text (which the progress line shows only once a pass runs).
CRun RunCli(const std::vector<std::string>& args, bool bTerminal = false,
            const std::string& strInterruptAt = {}, int nSignal = SIGINT);

std::vector<std::string> Lines(const std::string& strText);
std::vector<std::string> Fields(const std::string& strLine);
bool Contains(const std::string& strText, const std::string& strPart);
// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& strFolder);

// Two scans of two peaks each: a matrix of 4 m/z bins by 2 scans with the small ranges.
inline const char RUN_TEXT[] = "Scan\t\t1\nRetention Time\t0.5\n100\t10\n101\t20\n"
                               "Scan\t\t2\nRetention Time\t1.0\n102\t30\n103\t40\n";
inline const std::vector<std::string> SMALL_RANGES = {"--mz", "100:103:4", "--scan", "1:2:2"};

// first followed by rest.
std::vector<std::string> Args(std::vector<std::string> first, const std::vector<std::string>& rest);

class CliTest : public ::testing::Test
{
protected:
    CTempDir m_dir;
};
