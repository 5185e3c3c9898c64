#pragma once
// Where the two read passes get their reads from. A text export is read line by line
// (CLineReader); an mzML or mzXML run, also gzip-compressed, hands the passes the records that
// its text export would give (XmlRunSource.h), so the passes never know what they read.

#include "LinePatterns.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CSourceOptions
{
public:
    unsigned m_nWorkers = 0; // threads that parse ahead; 0: the reader chooses, 1: none
    // Asked while the input keeps the reader waiting (a pipe with nothing to read): true
    // makes the reader give up, and Interrupted() then tells why the reads ended.
    std::function<bool()> m_fnStopRequested;
};

class CRecordSource
{
public:
    virtual ~CRecordSource() = default;

    // The input's size in bytes when it was opened (0 when it has none, such as a pipe).
    virtual uint64_t Size() const = 0;
    // The offset in the input of the next byte to be read.
    virtual uint64_t Position() const = 0;
    // Reads up to nMax records and returns how many: fewer only when the reads have ended,
    // by the end of the input, a failure or an interruption.
    virtual size_t Read(CLineRecord* pRecords, size_t nMax) = 0;
    // The reads ended because the input could not be read (or decoded) further.
    virtual bool Failed() const = 0;
    // What went wrong, for the message box; empty for a plain read error.
    virtual std::string FailureText() const { return {}; }
    // The reads ended because the stop request was granted while the input kept them waiting.
    virtual bool Interrupted() const { return false; }
};

// Opens an input for the read passes, with the reader that its first bytes call for
// (InputFormat.h); null when it cannot be opened (missing, no permission, a folder, no
// memory). Pipes and devices are read as text exports without a look at their content.
std::unique_ptr<CRecordSource> OpenRecordSource(const std::string& strPath,
                                                const CSourceOptions& options);
