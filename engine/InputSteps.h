#pragma once
// What the two read passes (dimension and read) share: asking for the input and opening it,
// the line loop, and ending on an input that fails half-way.

#include "BinningJob.h"
#include "RecordSource.h"

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>

// What a read pass says when it stops early.
class CInputPassTexts
{
public:
    const char* m_szCancelled; // chooser declined or cancel request seen
    const char* m_szCaption;   // of the message box for an input that cannot be read
    const char* m_szError;     // the status after that message box
};

// The run state and "Waiting for user input", the open chooser starting from the last path,
// a cancel request made while it was open, and the open. Returns the open input with its
// path in strPath; null when the pass has ended (its final status is set).
std::unique_ptr<CRecordSource> ChooseInput(CBinningJob& job, const CInputPassTexts& texts,
                                           std::string& strPath);

// The line loop: a progress point before the first read and before every 1000th read
// after it, each read that is not a short line handed to the pass.
// Reads between two progress points, where the pass also looks for a cancel request.
constexpr size_t PROGRESS_LINES = 1000;

enum ELoopEnd
{
    LOOP_END_OF_INPUT,
    LOOP_CANCELLED, // the pass has already ended with szCancelled
    LOOP_READ_ERROR,
};

// fnHandlePeaks, when given, takes a run's spectra's peaks as arrays (CPeakArrays), in their
// place among the records; without it, every peak comes as a record.
template <class FnHandleLine, class FnHandlePeaks = std::nullptr_t>
ELoopEnd RunLineLoop(CBinningJob& job, CRecordSource& source, const char* szCancelled,
                     FnHandleLine&& fnHandleLine, FnHandlePeaks&& fnHandlePeaks = nullptr)
{
    constexpr bool bArrays = !std::is_null_pointer_v<std::remove_cvref_t<FnHandlePeaks>>;
    CLineRecord records[PROGRESS_LINES];
    CPeakArrays peaks;
    for (;;)
    {
        if (job.ProgressPoint(float(source.Position()), szCancelled))
            return LOOP_CANCELLED;
        const size_t nRead = bArrays ? source.ReadWithArrays(records, PROGRESS_LINES, peaks)
                                     : source.Read(records, PROGRESS_LINES);
        for (size_t i = 0; i < nRead; ++i)
            if (records[i].m_nKind != LINE_SHORT)
                fnHandleLine(records[i]);
        if constexpr (bArrays)
            if (peaks.m_nPeaks > 0)
            {
                fnHandlePeaks(peaks);
                continue;
            }
        if (nRead == PROGRESS_LINES)
            continue;
        if (source.Failed())
            return LOOP_READ_ERROR;
        // An input that kept the reader waiting ended on a stop request: the cancel check of
        // one more progress point honours it.
        if (source.Interrupted() && job.ProgressPoint(float(source.Position()), szCancelled))
            return LOOP_CANCELLED;
        return LOOP_END_OF_INPUT;
    }
}

// Ends a pass whose input could not be read to its end: closes it, shows what went wrong and
// sets the error status.
void FailReading(CBinningJob& job, std::unique_ptr<CRecordSource> pSource,
                 const CInputPassTexts& texts);
