#pragma once
// The engine's door for front ends that convert without a person at the choosers: the
// command line and the Python package. A request value goes in, a result value comes out:
// the matrix in memory or the file written, the counts, the record, and on failure its kind,
// the system's error number and a message. The policy of a conversion lives here: ranges
// taken from a survey, outputs that are refused, one matrix per isolation window, the grid
// of a study, the refusals of options an input cannot take.
//
// Each call runs its passes on a worker thread and blocks its caller, which asks the control
// whether to cancel and hands on the progress, as the dialog's status timer does.

#include "BinningParameters.h"
#include "BinningResults.h"
#include "conversion/AxisRange.h"
#include "conversion/GridFile.h"
#include "conversion/Record.h"
#include "matrix/ArrayFiles.h"
#include "matrix/StudyFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CBinningJob;
class CHostServices;
class CSpooledInput;

// How a call ended. A front end words its own messages or maps each kind to its own
// errors (exit codes, exception types) from this alone.
enum class EFailureKind
{
    None,
    Cancelled,     // the control asked for it
    BadParameter,  // the request cannot be met for this input (an option it cannot take)
    OutputRefused, // an output exists (m_nError EEXIST) or is the input itself
    InputOpen,     // m_nError: ENOENT for a missing input
    InputRead,     // m_nError: the system's reason
    Malformed,     // the input's content is at fault: m_nLine and m_nColumn where known
    OutputOpen,
    OutputWrite,
    NoMemory,      // the grid does not fit
    NothingBinned, // no peak reached the matrix (no spectra of that level or window)
};

class CConversionFailure
{
public:
    EFailureKind m_eKind = EFailureKind::None;
    int m_nError = 0;      // the system's error number, 0 when none
    std::string m_strPath; // the file concerned: the input or an output
    // What went wrong, in the command line's words, without the path: "cannot open: No such
    // file or directory".
    std::string m_strReason;
    uint64_t m_nLine = 0, m_nColumn = 0; // Malformed: where, 0 when unknown

    bool Failed() const { return m_eKind != EFailureKind::None; }
    // "PATH: REASON", the one line a front end prints.
    std::string Message() const { return m_strPath + ": " + m_strReason; }
};

// Asked by the caller's thread while a pass runs, every 50 ms (conversion/PassPoller.h).
class CConversionControl
{
public:
    // True cancels the running pass; the call then ends with EFailureKind::Cancelled.
    std::function<bool()> m_fnCancelled;
    // The pass's status text ("Reading..."), how far it has come and of how much (a total of
    // 0 or less: no percentage).
    std::function<void(const std::string& strStatus, float fDone, float fTotal)> m_fnProgress;
};

// The matrix of a conversion, handed over from the grid that the engine binned into: R rows
// of M cells, the cell of row i and m/z bin j at i * M + j (so, as m/z by rows, it is the
// column-major array of shape (M, R)). A cube has K cells of ion mobility for each row and
// m/z bin, at (i * K + k) * M + j: the column-major array of shape (M, K, R).
class CBinnedMatrix
{
public:
    uint32_t m_nMz = 0;
    uint32_t m_nRows = 0;
    uint32_t m_nThird = 1; // K
    ERowAxis m_eRows = ERowAxis::Scan;
    std::unique_ptr<float[]> m_pValues;    // R * K * M
    std::unique_ptr<float[]> m_pMzAxis;    // M
    std::unique_ptr<float[]> m_pRowAxis;   // R
    std::unique_ptr<float[]> m_pThirdAxis; // K; null for a matrix

    bool IsCube() const { return m_pThirdAxis != nullptr; }
    CGridView View() const;
};

class CSurveyRequest
{
public:
    std::string m_strInput;
    CBinningParameters m_parameters; // its MS level and isolation window: the spectra surveyed
    unsigned m_nWorkers = 0;         // threads that read ahead; 0: the reader chooses
};

class CSurveyResult
{
public:
    std::string m_strInput;
    CConversionFailure m_failure;
    CDimensions m_dimensions;
    CJson Json() const; // the line of `dimension --json`
};

// An input or an output may be "-": standard input, spooled when it is a pipe (as any pipe
// or FIFO is, so that it can be surveyed first and its content tells what it is); standard
// output, written as it is, with no record file.
class CConversionRequest
{
public:
    std::string m_strInput;
    CBinningParameters m_parameters;
    // The ranges whose start and end come from a survey of the input first, their bins as
    // given: the m/z range, and the row range of the axis in use (ion mobility's too, of the
    // one kind the run carries).
    bool m_bSurveyMz = false;
    bool m_bSurveyRows = false;
    // Whether the MS level was chosen by the caller: then a text export, which has none, is
    // refused instead of converted.
    bool m_bMsLevelChosen = false;
    // The matrix file, in m_parameters.m_eFormat; empty: the matrix stays in memory only.
    std::string m_strOutput;
    std::string m_strRecord; // the record beside it; empty: none
    // A picture beside the matrix, drawn by the caller from the averaged grid once the
    // matrix is written and before the record that names it is; the drawing returns empty
    // or why it failed.
    std::string m_strPicture;
    std::function<std::string(const CGridView& grid, const CBinningParameters& parameters,
                              const std::string& strPicture)>
        m_fnDrawPicture;
    bool m_bReplace = false;    // existing outputs are replaced (never the input)
    bool m_bKeepMatrix = false; // with a file, also hand the matrix back
    bool m_bAllowEmpty = false; // a matrix into which no peak was binned is a result
    std::string m_strGrid;      // the grid file the axes came from, for the record
    // The ion mobility unit the grid states: a run whose mobility is in another is refused.
    std::string m_strMobilityUnit;
    std::string m_strProgram = "orvanto-cli"; // who made the record
    unsigned m_nWorkers = 0;                  // threads that read ahead; 0: the reader chooses
    // A study open for appending: the matrix joins it as a run, with its record, once it is
    // binned (refused before the input is read when the study holds the run's name).
    std::shared_ptr<CStudyWriter> m_pStudy;
    std::string m_strRunName; // the run's name in the study; empty: StudyRunName(m_strInput)
};

class CConversionResult
{
public:
    CConversionFailure m_failure;
    CBinningParameters m_parameters; // as used: ranges from the survey when it was asked for
    CReadCounts m_counts;
    std::string m_strOutput, m_strRecord;     // the files written
    std::shared_ptr<CBinnedMatrix> m_pMatrix; // in memory, or with m_bKeepMatrix
    CJson m_record;                           // also when no record file was asked for
    // What a person should know of a matrix that was made: peaks clamped into the end bins,
    // ion mobility summed over, both polarities binned together. Also in the record's notes.
    std::vector<std::string> m_notes;
};

// The union of a study's surveys: the grid that holds every run.
class CGridRequest
{
public:
    std::vector<std::string> m_inputs;
    CAxisRange m_mz; // its bins: by count, width or ppm
    ERowAxis m_eRows = ERowAxis::Scan;
    CAxisRange m_rows;     // its bins (ion mobility's with ERowAxis::Mobility)
    CAxisRange m_mobility; // its bins for a third axis after scan or time rows; 0: none
    unsigned m_nWorkers = 0;
};

class CGridResult
{
public:
    // One failure per input that could not be surveyed or whose ranges cannot be taken; the
    // last one, without a path of an input, when no input holds the values of an axis.
    std::vector<CConversionFailure> m_failures;
    CGridFile m_grid;
    std::vector<std::string> m_surveyed;
    // Warnings for people (rows of runs that barely overlap).
    std::vector<std::string> m_notes;
    CJson Json() const; // the grid file, with the inputs surveyed
};

// A converter keeps its grid from one conversion to the next of the same size, whose pages
// are then already faulted in; use one per thread.
class CConverter
{
public:
    CConverter();
    ~CConverter();
    CConverter(const CConverter&) = delete;
    CConverter& operator=(const CConverter&) = delete;

    CSurveyResult Survey(const CSurveyRequest& request, const CConversionControl& control);
    CConversionResult Convert(const CConversionRequest& request, const CConversionControl& control);
    // One matrix for each isolation window of the run's spectra of the MS level: the output
    // and record named NAME_CENTRE.EXT by the window's centre, with as many decimals as make
    // the names distinct. A failure before any window is the only result.
    std::vector<CConversionResult> ConvertEachWindow(const CConversionRequest& request,
                                                     const CConversionControl& control);
    CGridResult SurveyGrid(const CGridRequest& request, const CConversionControl& control);

private:
    // The input named as the request names it, read at strReadPath (its spooled copy).
    void PrepareJob(const std::string& strInput, const std::string& strReadPath,
                    const std::string& strOutput, bool bReplace, unsigned nWorkers);
    bool Spool(CSpooledInput& spooled, const std::string& strInput,
               const CConversionControl& control, CConversionFailure& failure);
    void SurveyPath(const CSurveyRequest& request, const std::string& strReadPath,
                    const CConversionControl& control, CSurveyResult& result);
    CConversionResult ConvertPath(const CConversionRequest& request, const std::string& strReadPath,
                                  const CConversionControl& control);
    bool RunPass(int (CBinningJob::*pfnPass)(), const CConversionControl& control,
                 CConversionFailure& failure);

    std::unique_ptr<CBinningJob> m_pJob;
    std::unique_ptr<CHostServices> m_pHost; // answers the job's choosers from the request
};

// The default name of a matrix: the input's path without its last extension (its last two
// when the last is .gz), with the format's.
std::string DefaultMatrixName(const std::string& strInput, EMatrixFormat eFormat);
// The record beside a matrix: NAME.json beside NAME.csv.
std::string RecordNameFor(const std::string& strMatrix);
// What a person should know of the counts of a read: a share of peaks above 1 %, or any whole
// row line, beyond an axis and clamped into its end bins (with EOutside::Clamp).
std::vector<std::string> ClampingNotes(const CReadCounts& counts,
                                       const CBinningParameters& parameters);

// Why an existing output would be refused, or empty.
std::string RefuseOutput(const std::string& strOutput, bool bReplace);
// Whether two paths name one file, through links too.
bool SameFile(const std::string& strFirst, const std::string& strSecond);

// A run's name in a study: its file name without the extensions DefaultMatrixName drops.
std::string StudyRunName(const std::string& strInput);
// The names of a study file's runs, in order; the failure says why when it cannot be read.
std::vector<std::string> StudyRunNames(const std::string& strStudy, CConversionFailure& failure);
// Run nRun of a study file as a conversion hands a matrix over: m_pMatrix with its axes, and
// m_record the run's record.
CConversionResult ReadStudyRun(const std::string& strStudy, size_t nRun);

// Writes a matrix in a format, with its record beside when strRecord is not empty, as a
// conversion writes them; a failure of kind None when all was written.
CConversionFailure SaveMatrix(const CBinnedMatrix& matrix, const CJson& record,
                              const std::string& strPath, EMatrixFormat eFormat,
                              const std::string& strRecord, bool bReplace);
