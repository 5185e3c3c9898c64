#pragma once
// The JSON of a conversion: the record beside every matrix (how it was made and
// what became of every read), and the survey's line per input. Non-finite numbers are
// written as null, with a note that names them.

#include "BinningJob.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// The program's version, as every front end reports it.
const char* OrvantoVersion();

// Keys in the order they are set, as a person reads them.
using CJson = nlohmann::ordered_json;

// Where a conversion's files went; empty for those it did not write.
class CRecordOutputs
{
public:
    std::string m_strMatrix;
    std::string m_strRecord;
    std::string m_strPicture;
};

// The record of a finished conversion, from the job that has just averaged its grid;
// strProgram names the front end that made it.
CJson MatrixRecord(CBinningJob& job, const std::string& strInput, const CRecordOutputs& outputs,
                   bool bRangesFromSurvey, const std::string& strProgram);

// A run's record as a study file keeps it: without the axes' values, which the study holds
// once for every run.
std::string StudyRecordText(const CJson& record);

// A survey's result, and an input that could not be surveyed.
CJson SurveyRecord(const std::string& strInput, const CDimensions& found);
CJson FailureRecord(const std::string& strInput, const std::string& strReason);

// A file of at most nMaxBytes (a record, a grid file): another may be anything, even
// /dev/zero. Empty or what is wrong.
std::string ReadCappedFile(const std::string& strPath, uint64_t nMaxBytes, std::string& strText);
// Warnings about what a matrix of m/z by rows leaves unseen, one line each, for a record's
// notes and for people: ion mobility summed over (when it is not an axis), both polarities
// binned together (when none was chosen).
std::vector<std::string> SignalNotes(const CSpectraSignals& spectra, EPolarity eKept,
                                     bool bMobilityBinned);

// A float as a JSON number in its shortest exact form, or null when it is not finite.
CJson JsonFloat(float fValue);

// Why an output could not be opened ("cannot open: ..."): a folder that does not exist is
// named, where the system's "No such file or directory" would leave the user guessing.
std::string CannotOpen(const std::string& strPath, int nError);
// "the folder F does not exist" when strPath's folder is missing, else empty.
std::string MissingFolder(const std::string& strPath);

// Writes JSON (a record, a grid file) as the matrix is written: complete or not at all.
// Empty, or why not ("cannot open: ...").
std::string WriteJsonFile(const CJson& json, const std::string& strPath);
