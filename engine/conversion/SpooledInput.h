#pragma once
// An input that can be read only once (standard input, a pipe, a FIFO), copied into an
// unnamed temporary file, so that a survey and the conversion can both read it and its
// content tells what it is, as for a file. The copy has no name: it goes with the object,
// or with the process however it ends.

#include <cstdint>
#include <functional>
#include <string>

class CSpooledInput
{
public:
    // The name that means standard input.
    static constexpr const char* STANDARD_INPUT = "-";

    CSpooledInput() = default;
    ~CSpooledInput();
    CSpooledInput(const CSpooledInput&) = delete;
    CSpooledInput& operator=(const CSpooledInput&) = delete;

    // Copies strInput when it is standard input or a pipe; any other input is read where it
    // is. fnCancelled is asked while the copy waits or runs, fnProgress told the bytes
    // copied. 0 on success; else the system's error number (ECANCELED when cancelled), and
    // bInput tells whether reading the input failed, else writing the copy.
    int Spool(const std::string& strInput, const std::function<bool()>& fnCancelled,
              const std::function<void(uint64_t)>& fnProgress, bool& bInput);

    // The path the passes read: the copy's, or the input's own.
    const std::string& Path() const { return m_strPath; }

private:
    int m_nCopy = -1;
    std::string m_strPath;
};
