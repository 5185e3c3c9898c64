#pragma once
// The steps that the two read passes (dimension and read) share: asking for the input and
// opening it, and ending on an input that fails half-way.

#include "BinningJob.h"
#include "RecordSource.h"

#include <memory>
#include <string>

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

// Ends a pass whose input could not be read to its end: closes it, shows what went wrong and
// sets the error status.
void FailReading(CBinningJob& job, std::unique_ptr<CRecordSource> pSource,
                 const CInputPassTexts& texts);
