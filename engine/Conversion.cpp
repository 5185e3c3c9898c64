// The conversion door: a request through the job's passes, each run on a worker thread and
// polled from the caller's, and every way it can end turned into a result value.

#include "Conversion.h"

#include "BinningJob.h"
#include "EnumNames.h"
#include "HostServices.h"
#include "OpenRecordSource.h"
#include "conversion/PassPoller.h"
#include "conversion/SpooledInput.h"
#include "matrix/MatrixFile.h"
#include "matrix/OutputFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace
{
// Makes two spellings of one path equal: relative paths are taken from the working directory, and
// "." and ".." are removed as text, so "out/../run.csv" and "run.csv" come out alike. The file
// need not exist, which SameFile requires; in exchange, symbolic links are not followed.
std::string ComparablePath(const std::string& strPath)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(strPath, error);
    // When the path cannot be made absolute it is compared as it was given, and no exception
    // reaches the caller.
    return error ? strPath : absolute.lexically_normal().string();
}

// Line and column keep their initial values here; CDoorHost::FileFailed fills them in afterwards
// for malformed input.
CConversionFailure Failure(EFailureKind eKind, int nError, const std::string& strPath,
                           const std::string& strReason)
{
    CConversionFailure failure;
    failure.m_eKind = eKind;
    failure.m_nError = nError;
    failure.m_strPath = strPath;
    failure.m_strReason = strReason;
    return failure;
}

// The reader's message without the message box's frame ("Couldn't read input file - ... -
// aborted!").
std::string ReadersWords(const std::string& strText)
{
    // The two ends are stripped independently, so a text with just one of them loses that one, and
    // a text with neither comes back unchanged.
    constexpr std::string_view PREFIX = "Couldn't read input file - ", SUFFIX = " - aborted!";
    std::string_view text(strText);
    if (text.substr(0, PREFIX.size()) == PREFIX)
        text.remove_prefix(PREFIX.size());
    // The size has to be tested first: for a text shorter than the suffix the subtraction would
    // wrap round, and substr would throw on a start beyond the end.
    if (text.size() >= SUFFIX.size() && text.substr(text.size() - SUFFIX.size()) == SUFFIX)
        text.remove_suffix(SUFFIX.size());
    return std::string(text);
}

// The number after szLabel in the reader's account of where it stopped ("line 12, column
// 5"); 0 when it gives none.
uint64_t PlaceNumber(const std::string& strText, const char* szLabel)
{
    const size_t nAt = strText.find(szLabel);
    uint64_t nValue = 0;
    if (nAt != std::string::npos)
    {
        const char* pFirst = strText.data() + nAt + std::strlen(szLabel);
        // from_chars leaves nValue untouched when no digit follows or the number does not fit, so
        // the result is then 0, the same as for a missing label.
        std::from_chars(pFirst, strText.data() + strText.size(), nValue);
    }
    return nValue;
}

// The door's answers to the questions the passes ask a person: the request's files, and
// every failure kept as a value instead of a message box.
class CDoorHost : public CHostServices
{
public:
    // Called by PrepareJob ahead of the passes. Clearing m_failure matters because the converter
    // keeps one host for its conversions: RunPass would otherwise report an earlier input's
    // failure as the reason why this one ended.
    void Prepare(const std::string& strInput, const std::string& strReadPath,
                 const std::string& strOutput, bool bReplace)
    {
        m_strInput = strInput;
        m_strReadPath = strReadPath;
        m_strOutput = strOutput;
        m_bReplace = bReplace;
        m_failure = {};
    }

    // Hands the pass the path to read, which for a pipe is the spooled copy, while messages go on
    // using m_strInput. The chooser's settings play no part.
    bool OpenChooser(const CChooserSettings&, std::string& strPath) override
    {
        strPath = m_strReadPath;
        return true;
    }

    // Asked again here although the door checked before the passes: the file may have
    // appeared while the input was read.
    bool SaveChooser(const CChooserSettings&, std::string& strPath) override
    {
        const std::string strRefusal = RefuseOutput(m_strOutput, m_bReplace);
        if (!strRefusal.empty())
        {
            // The pass just sees a declined chooser. RunPass finds this failure first and so
            // reports a refused output and not a cancel.
            m_failure = Failure(EFailureKind::OutputRefused, EEXIST, m_strInput, strRefusal);
            return false;
        }
        strPath = m_strOutput;
        return true;
    }

    // A message carries no system error, so the number is 0 and the kind is a failed read. The
    // title is dropped, and a later message replaces an earlier one.
    void MessageBox(const std::string& strText, const std::string&) override
    {
        m_failure = Failure(EFailureKind::InputRead, 0, m_strInput, ReadersWords(strText));
    }

    // Settles three things in turn: the error number, the kind of failure, and the path to name.
    // The wording then comes from the reader's detail when there is one, otherwise from the
    // system's text for the number.
    void FileFailed(const std::string&, const std::string&, const CFileFailure& failure) override
    {
        int nError = failure.m_nError;
        struct stat status;
        // An opening that failed without an error number is looked up once more: if the path is a
        // directory, EISDIR gives a telling message where the fallback below would say just EIO.
        if (nError == 0 && failure.m_bOpening && ::stat(failure.m_strPath.c_str(), &status) == 0 &&
            S_ISDIR(status.st_mode))
            nError = EISDIR;
        const char* szWhat = failure.m_bOpening  ? "cannot open"
                             : failure.m_bOutput ? "cannot write"
                                                 : "cannot read";
        // The two flags give four kinds. An output that fails while being opened is OutputOpen and
        // later OutputWrite; an input is InputOpen or InputRead in the same way.
        EFailureKind eKind =
            failure.m_bOutput
                ? (failure.m_bOpening ? EFailureKind::OutputOpen : EFailureKind::OutputWrite)
                : (failure.m_bOpening ? EFailureKind::InputOpen : EFailureKind::InputRead);
        // The spooled copy has a path the user never gave, so it is replaced by the input's own
        // name. A failure without a path is put down to the input too.
        const std::string strPath = failure.m_strPath.empty() || failure.m_strPath == m_strReadPath
                                        ? m_strInput
                                        : failure.m_strPath;
        if (!failure.m_strDetail.empty())
        {
            m_failure = Failure(eKind, nError, strPath,
                                std::string(szWhat) + ": " + ReadersWords(failure.m_strDetail));
            if (nError == 0 && !failure.m_bOutput)
            {
                m_failure.m_eKind = EFailureKind::Malformed;
                m_failure.m_nLine = PlaceNumber(failure.m_strDetail, "line ");
                m_failure.m_nColumn = PlaceNumber(failure.m_strDetail, "column ");
            }
            return;
        }
        // Without this, strerror(0) would describe a failure in words that mean success.
        if (nError == 0)
            nError = EIO;
        m_failure = Failure(eKind, nError, strPath,
                            eKind == EFailureKind::OutputOpen
                                ? CannotOpen(strPath, nError)
                                : std::string(szWhat) + ": " + std::strerror(nError));
    }

    std::string m_strInput;    // as the request names it, for messages
    std::string m_strReadPath; // what the passes open: the input, or its spooled copy
    std::string m_strOutput;
    bool m_bReplace = false;
    CConversionFailure m_failure; // the last one, kind None when none
};

std::string ShortFloat(float fValue)
{
    return ShortestFloat(fValue);
}

// A mobility unit in a message: the run may state none.
std::string UnitWords(const std::string& strUnit)
{
    return strUnit.empty() ? "no stated unit" : strUnit;
}

// Why a run's ion mobility cannot be binned on a grid stated in strUnit, or empty.
std::string RefuseMobilityUnit(const CSpectraSignals& signals, const std::string& strUnit)
{
    // An empty strUnit means that the grid states no unit, and nothing is compared. The test for
    // an empty list has to come before front(), which is undefined on an empty vector. The first
    // kind found stands for the run.
    if (strUnit.empty() || signals.m_mobility.empty() ||
        signals.m_mobility.front().m_strUnit == strUnit)
        return {};
    const CMobilityFound& found = signals.m_mobility.front();
    return "its ion mobility (" + std::string(NameOf(found.m_eKind)) + ") is in " +
           UnitWords(found.m_strUnit) + ", the grid's in " + strUnit +
           ": a matrix of one would not compare with the other's";
}

// Why a range that a survey found cannot be used, or empty. A survey that found no values
// leaves the range as it was given: the read then bins nothing and says why.
std::string RefuseSurveyedRange(const char* szAxis, const char* szOption, float fStart, float fEnd,
                                uint64_t nValues)
{
    // One end that is infinite or not a number is enough to refuse. The count is tested first, so
    // a survey without values passes here, and ConvertPath then leaves the given range alone.
    if (nValues > 0 && (!std::isfinite(fStart) || !std::isfinite(fEnd)))
        return std::string("the ") + szAxis + " range found, " + ShortFloat(fStart) + " to " +
               ShortFloat(fEnd) + ", is not finite; give " + szOption;
    return {};
}

// Gives one reason at a time: the rows are looked at when m/z has raised no objection. Each range
// is judged with the count of what it was made from, peaks for m/z and header lines for the rows.
// bTime picks the row kind and matters only with bRows.
std::string RefuseSurveyedRanges(const CDimensions& found, bool bMz, bool bRows, bool bTime)
{
    std::string strReason;
    if (bMz)
        strReason =
            RefuseSurveyedRange("m/z", "--mz", found.m_fMzStart, found.m_fMzEnd, found.m_nPeaks);
    if (strReason.empty() && bRows)
        strReason = bTime ? RefuseSurveyedRange("retention-time", "--time", found.m_fTimeStart,
                                                found.m_fTimeEnd, found.m_nTimeLines)
                          : RefuseSurveyedRange("scan-number", "--scan", found.m_fScanStart,
                                                found.m_fScanEnd, found.m_nScanLines);
    return strReason;
}

// Why a conversion binned no peak at all, from what its read pass counted.
std::string WhyNothingBinned(const CReadCounts& counts, const CBinningParameters& parameters)
{
    const bool bRun = std::strcmp(counts.m_szKind, "text") != 0;
    const std::string strLevel = std::to_string(parameters.m_nMsLevel);
    // The first case that fits gives the reason, so the order runs from particular causes to
    // general ones. A run without row lines is tested for its isolation window, then for polarity,
    // then for other MS levels, before it is said to hold no spectra at all.
    std::string strWhy;
    const bool bMobility = parameters.MobilityAxis() != EMobilityAxis::None;
    // Peaks must have been read for mobility to be blamed. The case after it blames the windows
    // when they and the skipped peaks account for every peak: of 100 peaks, 90 outside the windows
    // and 10 not positive add up to 100, while 89 and 10 leave one peak that was lost in another
    // way, and the search goes on.
    if (bRun && bMobility && counts.m_signals.m_mobility.empty() && counts.m_nPeaks > 0)
        strWhy = "the run's spectra of MS level " + strLevel + " carry no ion mobility";
    else if (counts.m_nOutsideWindows > 0 && counts.m_nOutsideWindows + counts.m_nNotNumbers +
                                                     counts.m_nNotPositive +
                                                     counts.m_nBeforeHeader ==
                                                 counts.m_nPeaks)
        strWhy = "no spectrum with peaks lies within the retention-time and scan windows";
    else if (bRun && counts.m_nRowLines == 0 && !std::isnan(parameters.m_dIsolation))
        strWhy = "no spectrum of MS level " + strLevel + " has an isolation window at " +
                 std::to_string(parameters.m_dIsolation).substr(0, 12);
    else if (bRun && counts.m_nRowLines == 0 && counts.m_signals.m_nSkippedForPolarity > 0)
        strWhy = "no spectrum of MS level " + strLevel + " is of " +
                 NameOf(parameters.m_ePolarity) + " polarity (" +
                 std::to_string(counts.m_signals.m_nSkippedForPolarity) + " of other polarities)";
    else if (bRun && counts.m_nRowLines == 0 && counts.m_nSpectraSkipped > 0)
        strWhy = "the run holds no spectra of MS level " + strLevel + " (" +
                 std::to_string(counts.m_nSpectraSkipped) + " of other levels)";
    else if (bRun && counts.m_nRowLines == 0)
        strWhy = "the run holds no spectra";
    else if (counts.m_nPeaks == 0)
        strWhy = "the input holds no peaks";
    else if (counts.m_nRowLines == 0 && !parameters.m_bMobilityRows)
        strWhy = std::string("the input holds no ") +
                 (parameters.RowAxis() == ERowAxis::Time ? "retention-time" : "scan") +
                 " lines to place its peaks in rows";
    else
        strWhy = "none of its " + std::to_string(counts.m_nPeaks) +
                 " peaks could be binned (beyond the ranges with --outside drop, not positive, "
                 "or before the first row line)";
    // ConvertPath asks for this text before its output pass, which is why it can say that nothing
    // was written.
    return "no peak was binned: " + strWhy +
           "; nothing was written (--allow-empty writes the "
           "empty matrix)";
}

// Starts from an explicit array so that an axis of no values is written as [] and not as null.
CJson AxisValues(const float* pValues, uint32_t nValues)
{
    CJson values = CJson::array();
    for (uint32_t i = 0; i < nValues; ++i)
        values.push_back(JsonFloat(pValues[i]));
    return values;
}

// The view borrows the job's buffers and owns nothing. It is good for as long as the job holds its
// grid, so it must not be used once the job has released it.
CGridView GridOf(const CBinningJob& job)
{
    CGridView grid{job.m_pMzAxis.get(), job.m_pRowAxis.get(), job.m_pIntensity.get(), job.m_nMzBins,
                   job.m_nRowBins};
    grid.m_eRows = job.m_parameters.RowAxis();
    // The third axis is set for a cube alone; for a matrix the view keeps its own initial values.
    if (job.m_parameters.MobilityAxis() == EMobilityAxis::Third)
    {
        grid.m_pThirdAxis = job.m_pThirdAxis.get();
        grid.m_nThird = job.m_nThirdBins;
    }
    return grid;
}

// The averaged grid, taken from the job: the job makes a new one for its next conversion.
std::shared_ptr<CBinnedMatrix> TakeMatrix(CBinningJob& job)
{
    // The buffers change hands by moving, so no cell is copied. The sizes and the row kind are
    // copied along with them, and the job's lock is held from the first read until the job has let
    // go of its grid.
    auto pMatrix = std::make_shared<CBinnedMatrix>();
    std::lock_guard guard(job.m_lock);
    pMatrix->m_nMz = job.m_nMzBins;
    pMatrix->m_nRows = job.m_nRowBins;
    pMatrix->m_eRows = job.m_parameters.RowAxis();
    pMatrix->m_pValues = std::move(job.m_pIntensity);
    pMatrix->m_pMzAxis = std::move(job.m_pMzAxis);
    pMatrix->m_pRowAxis = std::move(job.m_pRowAxis);
    if (job.m_parameters.MobilityAxis() == EMobilityAxis::Third)
    {
        pMatrix->m_nThird = job.m_nThirdBins;
        pMatrix->m_pThirdAxis = std::move(job.m_pThirdAxis);
    }
    job.ReleaseGrid();
    return pMatrix;
}

// Why replacing strRecord would leave another matrix without its record, or empty: it is the
// record of a matrix at another path that is still there (run.json of run.csv, when run.npy
// is written beside it).
std::string RefuseOtherMatrixRecord(const std::string& strRecord, const std::string& strMatrix)
{
    // A record is a few kilobytes, its axes a few megabytes; anything larger is not one.
    constexpr uint64_t MAX_RECORD_BYTES = uint64_t(64) << 20;
    std::string strText;
    // A record that cannot be read, is not there or exceeds the cap of 67108864 bytes is not taken
    // for another matrix's record, so it raises no objection here.
    if (!ReadCappedFile(strRecord, MAX_RECORD_BYTES, strText).empty())
        return {};
    // With these arguments a text that is not JSON gives a discarded value and throws nothing; the
    // next test picks it out.
    const CJson record = CJson::parse(strText, nullptr, false);
    // is_object has to be asked before value(), which throws on a JSON value of another type. An
    // object that is not marked as a matrix record is no concern of this check.
    if (record.is_discarded() || !record.is_object() ||
        record.value("record", "") != "orvanto matrix")
        return {};
    const auto outputs = record.find("outputs");
    if (outputs == record.end() || !outputs->is_object())
        return {};
    const auto matrix = outputs->find("matrix");
    if (matrix == outputs->end() || !matrix->is_string())
        return {};
    const std::string strOther = matrix->get<std::string>();
    // Four reasons to let the record go: this request writes no matrix, both names lead to the
    // same existing file, both are the same path as text, or the other matrix is gone. SameFile
    // sees through links, and ComparablePath covers a matrix that is not written yet.
    if (strMatrix.empty() || SameFile(strOther, strMatrix) ||
        ComparablePath(strOther) == ComparablePath(strMatrix) || !std::filesystem::exists(strOther))
        return {};
    return "record " + strRecord + " is that of the matrix " + strOther +
           ", which it would leave without one; write this matrix under another name (-o) or "
           "without a record (--no-record)";
}

// The outputs of a request that would harm a file, or a failure of kind None: the input
// itself, the matrix overwritten by the record or the picture, an existing file unless it
// may be replaced.
CConversionFailure RefuseOutputs(const CConversionRequest& request, const std::string& strReadPath)
{
    // Pointers, not copies, because the loop tells by address which of the three files it is
    // looking at.
    const std::string* const FILES[] = {&request.m_strOutput, &request.m_strRecord,
                                        &request.m_strPicture};
    for (const std::string* pFile : FILES)
    {
        // An empty name is an output that was not asked for, and standard output has no file that
        // could be overwritten.
        if (pFile->empty() || *pFile == COutputFile::STANDARD_OUTPUT)
            continue;
        std::string strReason;
        int nError = EEXIST;
        // Asked first and whatever m_bReplace says, since permission to replace files does not
        // extend to the input. The comparison is by device and inode, so a link to the input is
        // caught as well.
        if (SameFile(*pFile, strReadPath))
        {
            strReason = "output " + *pFile + " is the input itself; nothing was written";
            nError = EINVAL;
        }
        else if (pFile != &request.m_strOutput && !request.m_strOutput.empty() &&
                 ComparablePath(*pFile) == ComparablePath(request.m_strOutput))
        {
            strReason = "the output " + *pFile + " would replace the matrix";
            nError = EINVAL;
        }
        else
            strReason = RefuseOutput(*pFile, request.m_bReplace);
        // Needed even when replacing is allowed: RefuseOutput then has no objection, but the
        // record may belong to another matrix that is still there.
        if (strReason.empty() && pFile == &request.m_strRecord)
        {
            strReason = RefuseOtherMatrixRecord(*pFile, request.m_strOutput);
            nError = EEXIST;
        }
        // The first refusal ends the check. The failure's path is the input, so that a batch can
        // tell which conversion it belongs to; the output is named in the reason.
        if (!strReason.empty())
            return Failure(EFailureKind::OutputRefused, nError, request.m_strInput, strReason);
    }
    return {};
}

// A file of one isolation window: run.csv gives run_445.34.csv. The centre is written in the
// shortest text that reads back as it, so distinct centres give distinct names; the record's
// name is then made from the matrix's whole name (RecordNameFor).
std::string WindowName(const std::string& strPath, double dCentre)
{
    // Room enough: the shortest text of a double that reads back exactly has at most 24
    // characters.
    char szCentre[32];
    // to_chars writes no terminating zero, so the text is bounded by the end pointer it returns.
    const auto end = std::to_chars(szCentre, szCentre + sizeof szCentre, dCentre).ptr;
    // Only the last part of the path changes and the folder stays: out/run.csv with 445.34 gives
    // out/run_445.34.csv.
    std::filesystem::path path(strPath);
    path.replace_filename(path.stem().string() + "_" + std::string(szCentre, end) +
                          path.extension().string());
    return path.string();
}

// Why an input cannot take the options that choose spectra, or empty: a text export has no
// MS levels and no polarities, and isolation windows are read from mzML runs only.
std::string RefuseWithoutLevels(const std::string& strInput, bool bLevelChosen, bool bIsolation,
                                bool bPolarity)
{
    // Returns before opening anything when no such option was given, so an ordinary conversion
    // does not pay for a look at the input's kind.
    if (!bLevelChosen && !bIsolation && !bPolarity)
        return {};
    // An input that cannot be opened has no kind and passes all the tests below; the pass that
    // reads it reports the failure with its cause.
    const std::unique_ptr<CRecordSource> pSource = OpenRecordSource(strInput, {});
    const std::string strKind = pSource ? pSource->Kind() : "";
    // Polarity is named only when it is the sole objection. Together with a level or an isolation
    // window, the next message speaks of those instead.
    if (strKind == "text" && !bLevelChosen && !bIsolation)
        return "--polarity: a text export states no polarity (only mzML and mzXML runs)";
    if (strKind == "text")
        return std::string(bIsolation ? "--isolation/--per-isolation" : "--ms-level") +
               ": a text export has no MS levels (only mzML and mzXML runs)";
    if (strKind == "mzXML" && bIsolation)
        return "--isolation/--per-isolation: isolation windows are read from mzML runs only";
    return {};
}
// Why ion mobility cannot be binned as asked, or empty: only mzML runs carry it, and a cube
// has three axes, which only a .npy file holds.
std::string RefuseMobility(const std::string& strInput, const CConversionRequest& request)
{
    // The request alone decides the first checks, and the input is opened only after they pass.
    // Without a mobility axis there is nothing to refuse.
    const CBinningParameters& p = request.m_parameters;
    if (p.MobilityAxis() == EMobilityAxis::None)
        return {};
    // The option that the user must have given: mobility as the rows comes from one, a third axis
    // from the other.
    const char* const szOption = p.m_bMobilityRows ? "--axis mobility" : "--mobility";
    if (p.MobilityAxis() == EMobilityAxis::Third && request.m_pStudy)
        return std::string(szOption) +
               " with --axis scan or time makes a cube of m/z by rows by ion mobility; a study "
               "file holds matrices";
    // The format matters only when a matrix file is written. A cube that stays in memory passes
    // whatever m_eFormat says.
    if (p.MobilityAxis() == EMobilityAxis::Third && !request.m_strOutput.empty() &&
        p.m_eFormat != EMatrixFormat::Npy)
        return std::string(szOption) +
               " with --axis scan or time makes a cube of m/z by rows by ion mobility, which "
               "is written as .npy only (not " +
               NameOf(p.m_eFormat) + ")";
    const std::unique_ptr<CRecordSource> pSource = OpenRecordSource(strInput, {});
    const std::string strKind = pSource ? pSource->Kind() : "";
    // The article is put together from two pieces: "a" with " text export", or "a" with "n mzXML
    // run", which reads "an mzXML run". As above, an input without a kind is left to the read.
    if (strKind == "text" || strKind == "mzXML")
        return std::string(szOption) + ": a" +
               (strKind == "text" ? " text export" : "n mzXML run") +
               " carries no ion mobility (only mzML runs)";
    return {};
}

// The mobility range of a survey, or why it cannot be taken.
std::string TakeSurveyedMobility(const CDimensions& found, CBinningParameters& parameters)
{
    // Changes the parameters only when it returns an empty text; with a reason the range stays as
    // it was. The empty list is ruled out first, because the later tests use its first element.
    const std::vector<CMobilityFound>& kinds = found.m_signals.m_mobility;
    if (kinds.empty())
        return "the run's spectra of MS level " + std::to_string(parameters.m_nMsLevel) +
               " carry no ion mobility";
    // The message names the first two kinds even if there are more, which is enough to show why
    // one axis will not do.
    if (kinds.size() > 1)
        return "the run carries ion mobility of more than one kind (" +
               std::string(NameOf(kinds[0].m_eKind)) + ", " + NameOf(kinds[1].m_eKind) +
               "): one axis cannot hold them";
    if (!kinds.front().HasRange())
        return "none of the run's ion mobility values is a number: give --mobility "
               "START:END:BINS";
    // The survey holds these ends as doubles and the grid's ranges are floats, so each end is
    // rounded to the nearest float.
    parameters.m_fMobilityStart = float(kinds.front().m_dLow);
    parameters.m_fMobilityEnd = float(kinds.front().m_dHigh);
    return {};
}
} // namespace

CJson CSurveyResult::Json() const
{
    return SurveyRecord(m_strInput, m_dimensions);
}

// Adds to the grid's own JSON the inputs its ranges came from, in the order they were surveyed.
CJson CGridResult::Json() const
{
    CJson json = GridJson(m_grid);
    json["surveyed"] = m_surveyed;
    return json;
}

// The job gets a plain pointer to the host, while the converter owns both. The host must therefore
// be there for as long as a pass may ask it something. PrepareJob and RunPass cast m_pHost to
// CDoorHost, which holds because it is created here and as nothing else.
CConverter::CConverter() : m_pJob(std::make_unique<CBinningJob>()), m_pHost(new CDoorHost)
{
    m_pJob->m_pDialog = m_pHost.get();
}

// Defined where CBinningJob is a complete type, which a unique_ptr needs in order to delete it.
CConverter::~CConverter() = default;

// Puts host and job back to a starting state, so that status, progress and failures of the
// previous input do not show in this one. To be called once per conversion or survey, before
// SetParameters and the first RunPass.
void CConverter::PrepareJob(const std::string& strInput, const std::string& strReadPath,
                            const std::string& strOutput, bool bReplace, unsigned nWorkers)
{
    static_cast<CDoorHost&>(*m_pHost).Prepare(strInput, strReadPath, strOutput, bReplace);
    CBinningJob& job = *m_pJob;
    std::lock_guard guard(job.m_lock);
    job.m_strStatus = "Waiting...";
    job.m_fProgressTotal = -1.0f;
    job.m_fProgressDone = 1.0f;
    job.m_nState = JOB_IDLE;
    // The job works with the path that is really read, which may be the spooled copy; the
    // request's own name goes to the host for messages.
    job.m_strLastPath = strReadPath;
    job.m_nWorkerThreads = nWorkers;
}

// Runs a pass through the poller; when it fails, what the door's host heard of it or, when
// it heard nothing, the job's own end: a cancel or a grid too large.
bool CConverter::RunPass(int (CBinningJob::*pfnPass)(), const CConversionControl& control,
                         CConversionFailure& failure)
{
    bool bCancelAsked = false;
    // A pass reports success with 1, and any other value is a failure whose cause is sought below.
    // The host comes first, so a real file error is reported as such even if a cancel was asked
    // for at the same time.
    if (RunPolled(*m_pJob, pfnPass, control, bCancelAsked) == 1)
        return true;
    const CDoorHost& host = static_cast<const CDoorHost&>(*m_pHost);
    // The status and the grid failure are the job's texts, which are read under its lock.
    std::lock_guard guard(m_pJob->m_lock);
    if (host.m_failure.Failed())
        failure = host.m_failure;
    else if (bCancelAsked) // the pass's own words: "Processing Cancelled"
        failure = Failure(EFailureKind::Cancelled, ECANCELED, host.m_strInput, m_pJob->m_strStatus);
    else
    {
        // A grid that could not be allocated leaves its reason with the job and not with the host,
        // so it has to be looked for here before the end is taken for a cancel.
        if (!m_pJob->m_strGridFailure.empty())
            failure =
                Failure(EFailureKind::NoMemory, ENOMEM, host.m_strInput, m_pJob->m_strGridFailure);
        else // a pass that ends without a reason is one whose chooser was declined
            failure =
                Failure(EFailureKind::Cancelled, ECANCELED, host.m_strInput, m_pJob->m_strStatus);
    }
    return false;
}

// A conversion can read its input twice, in a survey and in the read pass, and a pipe gives its
// bytes only once. Each public entry therefore begins here and then uses spooled.Path(). The
// CSpooledInput belongs to the caller and has to outlive the passes that read from that path.
bool CConverter::Spool(CSpooledInput& spooled, const std::string& strInput,
                       const CConversionControl& control, CConversionFailure& failure)
{
    // Set by the spooling to tell whose fault an error is: the input's, or that of the place where
    // the copy is kept. The two get different messages below, because only the second is cured by
    // another TMPDIR.
    bool bInput = false;
    const auto progress = [&](uint64_t nBytes)
    {
        // The caller may have given no progress function, so it is tested before the call.
        if (control.m_fnProgress)
            control.m_fnProgress("Reading the pipe...", float(nBytes), -1.0f);
    };
    const int nError = spooled.Spool(strInput, control.m_fnCancelled, progress, bInput);
    if (nError == 0)
        return true;
    // A cancel arrives as an error number like the others and has to be sorted out before the rest
    // are worded as read failures.
    if (nError == ECANCELED)
        failure = Failure(EFailureKind::Cancelled, ECANCELED, strInput, "cancelled");
    else if (bInput)
        failure = Failure(EFailureKind::InputRead, nError, strInput,
                          std::string("cannot read: ") + std::strerror(nError));
    else
        failure = Failure(EFailureKind::InputRead, nError, strInput,
                          std::string("cannot keep a copy of the pipe to read it twice: ") +
                              std::strerror(nError) + " (the folder of TMPDIR, else /tmp)");
    return false;
}

// The spooled copy lives in this function, so the whole survey is done before it returns. When the
// spooling fails, the result carries that failure and its dimensions keep their initial values.
CSurveyResult CConverter::Survey(const CSurveyRequest& request, const CConversionControl& control)
{
    CSurveyResult result;
    result.m_strInput = request.m_strInput;
    CSpooledInput spooled;
    if (Spool(spooled, request.m_strInput, control, result.m_failure))
        SurveyPath(request, spooled.Path(), control, result);
    return result;
}

// Kept apart from Survey so that ConvertEachWindow can survey a copy it has already spooled and
// then read the same copy for each window. The output is empty and replacing is off, since this
// pass writes nothing.
void CConverter::SurveyPath(const CSurveyRequest& request, const std::string& strReadPath,
                            const CConversionControl& control, CSurveyResult& result)
{
    PrepareJob(request.m_strInput, strReadPath, {}, false, request.m_nWorkers);
    m_pJob->SetParameters(request.m_parameters); // the MS level whose spectra are surveyed
    // The dimensions are fetched only after a pass that succeeded; otherwise they stay at the
    // empty ranges and m_failure says why.
    if (RunPass(&CBinningJob::DimensionInput, control, result.m_failure))
        result.m_dimensions = m_pJob->Dimensions();
}

// The spooled copy must last until ConvertPath is done, which is why it is a local of this
// function and only its path is passed on.
CConversionResult CConverter::Convert(const CConversionRequest& request,
                                      const CConversionControl& control)
{
    CSpooledInput spooled;
    CConversionResult result;
    if (!Spool(spooled, request.m_strInput, control, result.m_failure))
        return result;
    return ConvertPath(request, spooled.Path(), control);
}

namespace
{
// The averaged grid appended to the study as a run, its m/z lines gathered from the grid's
// rows block by block.
CConversionFailure AppendToStudy(CStudyWriter& study, const std::string& strRunName,
                                 const CConversionRequest& request, CBinningJob& job, CJson& record,
                                 const CConversionControl& control)
{
    // A view on the job's buffers, so the job must still hold its grid when this runs; TakeMatrix
    // comes later in ConvertPath.
    const CGridView grid = GridOf(job);
    CStudyShape shape;
    shape.m_runShape = {grid.m_nMz, grid.m_nRows};
    shape.m_mzAxis.assign(grid.m_pMzAxis, grid.m_pMzAxis + grid.m_nMz);
    shape.m_rowAxis.assign(grid.m_pRowAxis, grid.m_pRowAxis + grid.m_nRows);
    shape.m_eRows = request.m_parameters.RowAxis();
    CGridFile gridFile;
    // ReadGridFile answers with an empty text when it succeeded. If the grid file cannot be read
    // now, the study simply gets no grid JSON from it, and the run is still appended.
    if (!request.m_strGrid.empty() && ReadGridFile(request.m_strGrid, gridFile).empty())
        shape.m_strGridJson = GridJson(gridFile).dump();
    // The record belongs to the caller and is changed in place before it is stored, so the study's
    // copy and a record file written afterwards both name the study and the run.
    record["study"] = study.Path();
    record["run"] = strRunName;
    if (request.m_strOutput.empty())
        record["format"] = nullptr; // no matrix file: the study holds the cells

    // Lets the code after Append tell a cancelled read from a failed write, since the callback
    // itself can return nothing but false for either.
    bool bCancelled = false;
    // Gathers the m/z lines nFirst to nFirst + nCount - 1 from a grid stored row by row. With 4
    // m/z bins, 3 rows, nFirst 2 and nCount 2, row 1 starts at cell 1 * 4 + 2 = 6; cells 6 and 7
    // go to pLines[1] and pLines[4], the second place of each line. pLines must hold nCount *
    // nRows values.
    const auto readLines = [&](uint64_t nFirst, uint64_t nCount, float* pLines)
    {
        // Sets the flag and returns false in one expression. The cancel is asked about once per
        // block, so a block that has begun is finished.
        if (control.m_fnCancelled && control.m_fnCancelled())
            return !(bCancelled = true);
        // Widened to size_t so that the index products below are not worked out in 32 bits.
        const size_t nMz = grid.m_nMz, nRows = grid.m_nRows;
        for (size_t i = 0; i < nRows; ++i)
        {
            const float* pCells = grid.m_pValues + i * nMz + nFirst;
            for (size_t b = 0; b < nCount; ++b)
                pLines[b * nRows + i] = pCells[b];
        }
        return true;
    };
    const std::string strReason =
        study.Append(strRunName, StudyRecordText(record), shape, readLines);
    // Comes before the reason is looked at, so that a cancel is reported as one whatever text
    // Append returned for the interrupted read.
    if (bCancelled)
        return Failure(EFailureKind::Cancelled, ECANCELED, request.m_strInput, "cancelled");
    if (!strReason.empty())
        return Failure(EFailureKind::OutputWrite, 0, study.Path(), strReason);
    return {};
}
} // namespace

// Runs one conversion on a path that can be read repeatedly: refusals first, then an optional
// survey, the read, the averaging, the matrix, the picture, the record, the study and the record
// file. Each stage that fails returns at once with the reason in the result. Without a matrix file
// and a study, or when asked to keep it, the grid itself is handed over at the end.
CConversionResult CConverter::ConvertPath(const CConversionRequest& request,
                                          const std::string& strReadPath,
                                          const CConversionControl& control)
{
    CConversionResult result;
    // A copy, because a survey fills in its ranges. The caller thus gets back the parameters that
    // were really used.
    result.m_parameters = request.m_parameters;
    // An alias into the result, so every early return below carries the failure along.
    CConversionFailure& failure = result.m_failure;
    const std::string& strInput = request.m_strInput;

    // Refused before the input is read: a batch run again over a folder would otherwise read
    // every input only to be refused at the end.
    failure = RefuseOutputs(request, strReadPath);
    if (failure.Failed())
        return result;
    // Made from the input's name and not from the path read, so that a spooled copy does not give
    // the run its temporary name.
    const std::string strRunName =
        request.m_strRunName.empty() ? StudyRunName(strInput) : request.m_strRunName;
    // Asked before the input is read, for the same reason as the outputs: the name would otherwise
    // be found taken only at the end.
    if (request.m_pStudy && request.m_pStudy->Holds(strRunName))
    {
        failure = Failure(EFailureKind::OutputRefused, EEXIST, strInput,
                          "the study " + request.m_pStudy->Path() + " holds a run named " +
                              strRunName + " already");
        return result;
    }
    // A level or a window that the input cannot have is a mistake, not an empty matrix.
    const std::string strRefusal = RefuseWithoutLevels(
        strReadPath, request.m_bMsLevelChosen, !std::isnan(request.m_parameters.m_dIsolation),
        request.m_parameters.m_ePolarity != EPolarity::Any);
    // Asked only when the first check had no objection; each of the two may open the input to
    // learn its kind.
    const std::string strMobilityRefusal =
        strRefusal.empty() ? RefuseMobility(strReadPath, request) : std::string();
    if (!strRefusal.empty() || !strMobilityRefusal.empty())
    {
        failure = Failure(EFailureKind::BadParameter, EINVAL, strInput,
                          strRefusal.empty() ? strMobilityRefusal : strRefusal);
        return result;
    }

    PrepareJob(strInput, strReadPath, request.m_strOutput, request.m_bReplace, request.m_nWorkers);
    CBinningJob& job = *m_pJob;
    // A reference to the result's copy: ranges written through it below reach the caller, but the
    // job learns of them only through another SetParameters.
    CBinningParameters& parameters = result.m_parameters;
    job.SetParameters(parameters); // the survey reads the spectra that will be binned
    // One survey serves both axes. What it finds is taken over below only for the axis that asked
    // for it.
    if (request.m_bSurveyMz || request.m_bSurveyRows)
    {
        if (!RunPass(&CBinningJob::DimensionInput, control, failure))
            return result;
        const CDimensions found = job.Dimensions();
        const bool bTime = parameters.RowAxis() == ERowAxis::Time;
        // With mobility as the rows, the rows' range is the mobility's.
        const bool bSurveyMobility = request.m_bSurveyRows && parameters.m_bMobilityRows;
        std::string strReason =
            RefuseSurveyedRanges(found, request.m_bSurveyMz,
                                 request.m_bSurveyRows && !parameters.m_bMobilityRows, bTime);
        // The mobility range is taken only after the m/z range has passed, and this call already
        // writes it into the parameters.
        if (strReason.empty() && bSurveyMobility)
            strReason = TakeSurveyedMobility(found, parameters);
        if (!strReason.empty())
        {
            failure = Failure(EFailureKind::BadParameter, EINVAL, strInput, strReason);
            return result;
        }
        // Without peaks the survey still holds its empty range of 1000000 to 0, which must not
        // replace the range that was given.
        if (request.m_bSurveyMz && found.m_nPeaks > 0)
        {
            parameters.m_fMzStart = found.m_fMzStart;
            parameters.m_fMzEnd = found.m_fMzEnd;
        }
        // Rows of scans or times; rows of mobility were taken with it above.
        const bool bSurveyHeaderRows = request.m_bSurveyRows && !parameters.m_bMobilityRows;
        // Only the kind of row in use is updated, and only if its lines were found. With retention
        // times as rows, the scan range in the parameters stays as it was even though the survey
        // measured it too.
        if (bSurveyHeaderRows && bTime && found.m_nTimeLines > 0)
        {
            parameters.m_fTimeStart = found.m_fTimeStart;
            parameters.m_fTimeEnd = found.m_fTimeEnd;
        }
        else if (bSurveyHeaderRows && !bTime && found.m_nScanLines > 0)
        {
            parameters.m_fScanStart = found.m_fScanStart;
            parameters.m_fScanEnd = found.m_fScanEnd;
        }
        // The read pass lays out its axes from the job's parameters, so the surveyed ranges have
        // to be handed over before it starts.
        job.SetParameters(parameters);
    }

    // The averaging runs only if the read succeeded. After either failure the half-made grid is
    // dropped, so that its memory is not held until the next conversion.
    if (!RunPass(&CBinningJob::ReadInput, control, failure) ||
        !RunPass(&CBinningJob::IntegrateGrid, control, failure))
    {
        job.ReleaseGrid();
        return result;
    }
    result.m_counts = job.Counts();
    // Can be asked only now, because the unit is known from the spectra that were read. It still
    // comes before the output pass, so no matrix in the wrong unit is written.
    if (parameters.MobilityAxis() != EMobilityAxis::None)
        if (const std::string strReason =
                RefuseMobilityUnit(result.m_counts.m_signals, request.m_strMobilityUnit);
            !strReason.empty())
        {
            failure = Failure(EFailureKind::BadParameter, EINVAL, strInput, strReason);
            return result;
        }
    if (result.m_counts.m_nBinned == 0 && !request.m_bAllowEmpty)
    {
        failure = Failure(EFailureKind::NothingBinned, 0, strInput,
                          WhyNothingBinned(result.m_counts, parameters));
        return result;
    }
    result.m_notes = ClampingNotes(result.m_counts, parameters);
    // The path is not passed here: the output pass asks for it through CDoorHost::SaveChooser,
    // which checks once more that it may be written.
    if (!request.m_strOutput.empty() && !RunPass(&CBinningJob::WriteOutput, control, failure))
    {
        job.ReleaseGrid();
        return result;
    }

    // The picture beside the matrix shows the numbers just written, before the record that
    // names it. Its path is asked about again, as the matrix's was.
    if (!request.m_strPicture.empty())
    {
        std::string strReason = RefuseOutput(request.m_strPicture, request.m_bReplace);
        if (strReason.empty() && request.m_fnDrawPicture)
            strReason = request.m_fnDrawPicture(GridOf(job), parameters, request.m_strPicture);
        if (!strReason.empty())
        {
            failure = Failure(EFailureKind::OutputWrite, 0, strInput, strReason);
            return result;
        }
    }

    // The record holds the notes of what the matrix leaves unseen (SignalNotes); those of
    // clamping are the door's.
    result.m_record = MatrixRecord(
        job, strInput, {request.m_strOutput, request.m_strRecord, request.m_strPicture},
        request.m_bSurveyMz && request.m_bSurveyRows, request.m_strProgram);
    // Kept for each axis separately, as one range may be surveyed while the other was given;
    // MatrixRecord above is only told whether both were.
    result.m_record["parameters"]["mz"]["from_survey"] = request.m_bSurveyMz;
    result.m_record["parameters"]["rows"]["from_survey"] = request.m_bSurveyRows;
    // Copies the clamping notes before the loop below adds the signal notes to the result. In the
    // other order the signal notes, which the record already has, would be in it twice.
    for (const std::string& strNote : result.m_notes)
        result.m_record["notes"].push_back(strNote);
    for (std::string& strNote : SignalNotes(result.m_counts.m_signals, parameters.m_ePolarity,
                                            parameters.MobilityAxis() != EMobilityAxis::None))
        result.m_notes.push_back(std::move(strNote));
    // Set before the study step, which replaces it by null when no matrix file was written.
    result.m_record["format"] = NameOf(parameters.m_eFormat);
    result.m_record["grid"] = request.m_strGrid.empty() ? CJson(nullptr) : CJson(request.m_strGrid);
    // The binary matrices hold no axes of their own (.npy) or keep them out of scipy's way
    // (.npz): their exact values are here too.
    if (parameters.m_eFormat != EMatrixFormat::Csv)
    {
        // The axes are read from the job's own buffers, so its lock is held while they are copied
        // into the record.
        std::lock_guard guard(job.m_lock);
        result.m_record["axes"] = {{"mz", AxisValues(job.m_pMzAxis.get(), job.m_nMzBins)},
                                   {"rows", AxisValues(job.m_pRowAxis.get(), job.m_nRowBins)}};
        if (parameters.MobilityAxis() == EMobilityAxis::Third)
            result.m_record["axes"]["mobility"] =
                AxisValues(job.m_pThirdAxis.get(), job.m_nThirdBins);
    }
    // Set only here, after the output pass has succeeded, so a result that failed earlier names no
    // output.
    result.m_strOutput = request.m_strOutput;
    if (request.m_pStudy)
    {
        // Placed between the two uses of the record: it is complete enough to be stored with the
        // run, and the study and run names added to it still reach the record file below.
        failure =
            AppendToStudy(*request.m_pStudy, strRunName, request, job, result.m_record, control);
        if (failure.Failed())
            return result;
    }
    if (!request.m_strRecord.empty())
    {
        // Asked again as for the matrix, since time has passed since the check at the start. The
        // record file comes last, when the files it names have been dealt with.
        std::string strReason = RefuseOutput(request.m_strRecord, request.m_bReplace);
        if (strReason.empty())
            strReason = WriteJsonFile(result.m_record, request.m_strRecord);
        if (!strReason.empty())
        {
            failure = Failure(EFailureKind::OutputWrite, 0, request.m_strRecord, strReason);
            return result;
        }
        result.m_strRecord = request.m_strRecord;
    }
    // A run appended to a study is there: the grid stays with the converter for the next.
    if ((request.m_strOutput.empty() && !request.m_pStudy) || request.m_bKeepMatrix)
        result.m_pMatrix = TakeMatrix(job);
    return result;
}

// Spools and surveys the input once, then converts it once per isolation window found, each with
// its own file names. The results are in the order of the survey's targets. A failure before the
// first window gives a single result that holds it.
std::vector<CConversionResult> CConverter::ConvertEachWindow(const CConversionRequest& request,
                                                             const CConversionControl& control)
{
    // Starts with one result as a place for the failures that precede the windows; failure refers
    // into it.
    std::vector<CConversionResult> results(1);
    CConversionFailure& failure = results.front().m_failure;
    CSpooledInput spooled;
    if (!Spool(spooled, request.m_strInput, control, failure))
        return results;
    // Isolation is passed as chosen whatever the request says, because windows are what this call
    // is about. Text exports and mzXML runs are thus refused before the survey.
    const std::string strRefusal =
        RefuseWithoutLevels(spooled.Path(), request.m_bMsLevelChosen, true,
                            request.m_parameters.m_ePolarity != EPolarity::Any);
    if (!strRefusal.empty())
    {
        failure = Failure(EFailureKind::BadParameter, EINVAL, request.m_strInput, strRefusal);
        return results;
    }
    CSurveyRequest survey;
    survey.m_strInput = request.m_strInput;
    survey.m_parameters = request.m_parameters;
    survey.m_nWorkers = request.m_nWorkers;
    CSurveyResult found;
    SurveyPath(survey, spooled.Path(), control, found);
    failure = found.m_failure;
    // A survey that succeeded without finding targets would otherwise give an empty list of
    // results and no explanation.
    if (!failure.Failed() && found.m_dimensions.m_isolationTargets.empty())
        failure = Failure(EFailureKind::BadParameter, EINVAL, request.m_strInput,
                          "--per-isolation: the run's spectra of MS level " +
                              std::to_string(request.m_parameters.m_nMsLevel) +
                              " have no isolation windows");
    if (failure.Failed())
        return results;

    // Destroys the element that failure refers to, so failure must not be used from here on.
    results.clear();
    for (const double dCentre : found.m_dimensions.m_isolationTargets)
    {
        // A cancel between two windows adds one cancelled result and ends the loop; the windows
        // already converted stay in the list.
        if (control.m_fnCancelled && control.m_fnCancelled())
        {
            results.emplace_back().m_failure =
                Failure(EFailureKind::Cancelled, ECANCELED, request.m_strInput, "cancelled");
            break;
        }
        // Each window works on a fresh copy of the request, so nothing set for one window carries
        // over to the next. If ranges are to be surveyed, ConvertPath does it again for each
        // window.
        CConversionRequest window = request;
        window.m_parameters.m_dIsolation = dCentre;
        if (!request.m_strOutput.empty())
            window.m_strOutput = WindowName(request.m_strOutput, dCentre);
        // The request's record name only tells that a record is wanted. Its actual name follows
        // the window's matrix: run_445.34.csv gets run_445.34.json.
        if (!request.m_strRecord.empty())
            window.m_strRecord = RecordNameFor(window.m_strOutput);
        if (!request.m_strPicture.empty())
            window.m_strPicture = WindowName(request.m_strPicture, dCentre);
        // A window that fails is kept as its own result and the loop goes on with the next one.
        results.push_back(ConvertPath(window, spooled.Path(), control));
    }
    return results;
}

// Surveys the inputs one after the other and spans one grid over all of them. Failures are
// collected so that the user sees them together, and a single one is enough for no grid to be
// made. The bins come from the request, and only the ranges from the runs.
CGridResult CConverter::SurveyGrid(const CGridRequest& request, const CConversionControl& control)
{
    CGridResult result;
    // The lowest start and the highest end over the inputs that hold the axis's values, and
    // the highest start and lowest end: the rows that every run has.
    bool bAnyMz = false, bAnyRows = false, bAnyMobility = false;
    float fMzStart = 0.0f, fMzEnd = 0.0f, fRowStart = 0.0f, fRowEnd = 0.0f;
    float fCommonStart = 0.0f, fCommonEnd = 0.0f, fMobilityStart = 0.0f, fMobilityEnd = 0.0f;
    std::string strMobilityUnit, strMobilityInput;
    // The first values found set the range and later ones widen it: 50 to 700 followed by 80 to
    // 900 gives 50 to 900. The flag keeps the initial zeros out of it, which would otherwise pull
    // every start down to 0.
    const auto take = [](bool& bAny, float& fStart, float& fEnd, float fFoundStart, float fFoundEnd)
    {
        fStart = bAny ? std::min(fStart, fFoundStart) : fFoundStart;
        fEnd = bAny ? std::max(fEnd, fFoundEnd) : fFoundEnd;
        bAny = true;
    };
    const bool bTime = request.m_eRows == ERowAxis::Time;
    const bool bMobilityRows = request.m_eRows == ERowAxis::Mobility;
    // True for both uses of mobility, as the rows or as a third axis, since the runs have to agree
    // on kind and unit in either case.
    const bool bMobility = bMobilityRows || request.m_mobility.m_nBins != 0;
    const char* const szRows = bTime ? "retention-time" : "scan-number";
    for (const std::string& strInput : request.m_inputs)
    {
        if (control.m_fnCancelled && control.m_fnCancelled())
        {
            result.m_failures.push_back(
                Failure(EFailureKind::Cancelled, ECANCELED, strInput, "cancelled"));
            return result;
        }
        CSurveyRequest survey;
        survey.m_strInput = strInput;
        survey.m_nWorkers = request.m_nWorkers;
        const CSurveyResult found = Survey(survey, control);
        if (found.m_failure.Failed())
        {
            result.m_failures.push_back(found.m_failure);
            // A cancel ends the whole survey, while another failure only ends this input, so that
            // the remaining ones are still examined.
            if (found.m_failure.m_eKind == EFailureKind::Cancelled)
                return result;
            continue;
        }
        const CDimensions& d = found.m_dimensions;
        const float fFoundStart = bTime ? d.m_fTimeStart : d.m_fScanStart;
        const float fFoundEnd = bTime ? d.m_fTimeEnd : d.m_fScanEnd;
        // Zero when the rows are mobility, which switches off both the check and the taking of the
        // scan or time range below.
        const uint64_t nRowLines = bMobilityRows ? 0 : bTime ? d.m_nTimeLines : d.m_nScanLines;
        std::string strReason;
        if (d.m_nPeaks > 0 && (!std::isfinite(d.m_fMzStart) || !std::isfinite(d.m_fMzEnd)))
            strReason = "its m/z range, " + ShortFloat(d.m_fMzStart) + " to " +
                        ShortFloat(d.m_fMzEnd) + ", is not finite";
        else if (nRowLines > 0 && (!std::isfinite(fFoundStart) || !std::isfinite(fFoundEnd)))
            strReason = std::string("its ") + szRows + " range, " + ShortFloat(fFoundStart) +
                        " to " + ShortFloat(fFoundEnd) + ", is not finite";
        const std::vector<CMobilityFound>& kinds = d.m_signals.m_mobility;
        // The order of the tests matters, as all but the first rely on a list that is not empty.
        // The unit is compared with that of the first input that was accepted, and the message
        // names that input.
        if (strReason.empty() && bMobility)
        {
            // One axis holds one kind of mobility in one unit, in every run of the study.
            if (kinds.empty())
                strReason = "its spectra carry no ion mobility";
            else if (kinds.size() > 1)
                strReason = "it carries ion mobility of more than one kind (" +
                            std::string(NameOf(kinds[0].m_eKind)) + ", " +
                            NameOf(kinds[1].m_eKind) + "): one axis cannot hold them";
            else if (!kinds.front().HasRange())
                strReason = "none of its ion mobility values is a number";
            else if (!strMobilityInput.empty() && kinds.front().m_strUnit != strMobilityUnit)
                strReason = "its ion mobility is in " + UnitWords(kinds.front().m_strUnit) +
                            ", that of " + strMobilityInput + " in " + UnitWords(strMobilityUnit) +
                            ": one axis cannot hold both";
        }
        if (!strReason.empty())
        {
            result.m_failures.push_back(
                Failure(EFailureKind::BadParameter, EINVAL, strInput, strReason));
            continue;
        }
        // An input without peaks leaves the m/z range alone but is not an error by itself.
        if (d.m_nPeaks > 0)
            take(bAnyMz, fMzStart, fMzEnd, d.m_fMzStart, d.m_fMzEnd);
        if (nRowLines > 0)
        {
            // The part that all runs share: the highest start and the lowest end. It has to be
            // worked out before take(), which sets bAnyRows; afterwards even the first input would
            // be compared with the initial zeros. Runs of 0 to 10 and 4 to 12 share 4 to 10 and
            // span 0 to 12.
            fCommonStart = bAnyRows ? std::max(fCommonStart, fFoundStart) : fFoundStart;
            fCommonEnd = bAnyRows ? std::min(fCommonEnd, fFoundEnd) : fFoundEnd;
            take(bAnyRows, fRowStart, fRowEnd, fFoundStart, fFoundEnd);
        }
        if (bMobility)
        {
            // Using front() is allowed here because an input without mobility was turned away
            // above.
            take(bAnyMobility, fMobilityStart, fMobilityEnd, float(kinds.front().m_dLow),
                 float(kinds.front().m_dHigh));
            if (strMobilityInput.empty())
            {
                strMobilityInput = strInput;
                strMobilityUnit = kinds.front().m_strUnit;
            }
        }
        result.m_surveyed.push_back(strInput);
    }
    if (!result.m_failures.empty())
        return result; // a grid that leaves out a run of the study would not hold it
    // Reached when each input was surveyed without error and yet none had values for an axis. Rows
    // of mobility need no header lines, so only the peaks count for them.
    if (!bAnyMz || (!bMobilityRows && !bAnyRows))
    {
        result.m_failures.push_back(
            Failure(EFailureKind::BadParameter, EINVAL, {},
                    std::string("no input holds ") +
                        (!bAnyMz ? "peaks to take the m/z range from; no grid written"
                         : bTime ? "retention-time lines to take the row range from"
                                 : "scan lines to take the row range from") +
                        (bAnyMz ? "; no grid written" : "")));
        return result;
    }

    CGridFile& grid = result.m_grid;
    // Brings over how the m/z bins are laid out; the two ends are then replaced by those of the
    // runs.
    grid.m_mz = request.m_mz; // its bins, by count, width or ppm
    grid.m_mz.m_fStart = fMzStart;
    grid.m_mz.m_fEnd = fMzEnd;
    grid.m_eRows = request.m_eRows;
    grid.m_rows = bMobilityRows ? CAxisRange{fMobilityStart, fMobilityEnd, request.m_rows.m_nBins}
                                : CAxisRange{fRowStart, fRowEnd, request.m_rows.m_nBins};
    if (bMobility && !bMobilityRows)
        grid.m_mobility = {fMobilityStart, fMobilityEnd, request.m_mobility.m_nBins};
    grid.m_strMobilityUnit = strMobilityUnit;
    // The check that follows compares ranges of header lines, which are not collected when the
    // rows are mobility.
    if (bMobilityRows)
        return result;

    // Scan numbers of different runs rarely mean the same time: runs whose rows share less
    // than half of the grid's are most likely not meant to be compared row by row.
    const double dSpan = double(fRowEnd) - double(fRowStart);
    // Runs that do not overlap have a common end below the common start; the negative width counts
    // as 0.
    const double dCommon = std::max(0.0, double(fCommonEnd) - double(fCommonStart));
    // Runs of 0 to 10 and 7 to 20 share 3 of 20, which gives a note of 15 %. Runs of 0 to 10 and 4
    // to 12 share 6 of 12, exactly half, and give none. The test of dSpan also keeps the
    // percentage from dividing by zero.
    if (request.m_inputs.size() > 1 && dSpan > 0.0 && dCommon < 0.5 * dSpan)
        result.m_notes.push_back(std::string("the runs' ") + szRows + " ranges share " +
                                 std::to_string(int(std::lround(100.0 * dCommon / dSpan))) +
                                 " % of the grid's rows" +
                                 (bTime ? ""
                                        : ": scan numbers of different runs rarely mean the same "
                                          "time; --axis time compares them by retention time"));
    return result;
}

// Puts the matrix beside its input: run.mzML.gz first loses .gz, then .mzML gives way to the
// format's name. Without the first step the result would keep .mzML in the middle.
std::string DefaultMatrixName(const std::string& strInput, EMatrixFormat eFormat)
{
    std::filesystem::path path(strInput);
    if (path.extension() == ".gz")
        path.replace_extension();
    // A path that ends in a separator has no file name to build on, so "data/" gives a file called
    // matrix in that folder.
    if (path.filename().empty())
        path /= "matrix";
    return path.replace_extension(std::string(".") + NameOf(eFormat)).string();
}

// Turns run.csv into run.json, and appends to a name whose extension is no matrix format:
// run_445.34 becomes run_445.34.json. That keeps the records of windows 445.34 and 445.51 apart,
// which would both be run_445.json if the ending were replaced.
std::string RecordNameFor(const std::string& strMatrix)
{
    std::filesystem::path record(strMatrix);
    const std::string strExtension = record.extension().string();
    // Only a matrix format's extension is replaced: "run_445.34" keeps its ".34".
    const bool bMatrixExtension =
        strExtension.size() > 1 && FromName<EMatrixFormat>(strExtension.substr(1)).has_value();
    if (!bMatrixExtension && !strExtension.empty())
        return strMatrix + ".json";
    record.replace_extension(".json");
    // Keeps the record from ever getting the matrix's own name, which would make one overwrite the
    // other.
    return record == std::filesystem::path(strMatrix) ? strMatrix + ".json" : record.string();
}

std::vector<std::string> ClampingNotes(const CReadCounts& counts,
                                       const CBinningParameters& parameters)
{
    std::vector<std::string> notes;
    // With peaks dropped beyond the ends there is no pile-up in the end bins to warn of. The test
    // for no peaks also protects the division in share.
    if (parameters.m_eOutside != EOutside::Clamp || counts.m_nPeaks == 0)
        return notes;
    const auto share = [&](uint64_t nPart)
    {
        char szShare[32];
        std::snprintf(szShare, sizeof szShare, "%.1f %%",
                      100.0 * double(nPart) / double(counts.m_nPeaks));
        return std::string(szShare);
    };
    const auto range = [](float fStart, float fEnd)
    { return ShortestFloat(fStart) + " to " + ShortestFloat(fEnd); };
    // A share above 1 %: a few peaks beyond the ends of a chosen range are to be expected.
    const uint64_t nMz = counts.m_nMzBelow + counts.m_nMzAbove;
    // Compared in whole numbers, without rounding: of 1000 peaks, 10 outside give 1000 against
    // 1000 and no note, while 11 give 1100 and one that says 1.1 %.
    if (nMz * 100 > counts.m_nPeaks)
        notes.push_back(share(nMz) + " of the peaks (" + std::to_string(nMz) + " of " +
                        std::to_string(counts.m_nPeaks) + ") lie beyond the m/z range " +
                        range(parameters.m_fMzStart, parameters.m_fMzEnd) +
                        " and were added to its end bins: leave --mz out to take the range "
                        "from the run, give one that holds them, or --outside drop");
    // Mobility, as the rows or a third axis: a share of peaks, as for m/z.
    const bool bMobilityRows = parameters.m_bMobilityRows;
    // When mobility is the rows, its peaks beyond the range are counted with the rows; as a third
    // axis it has counters of its own.
    const uint64_t nMobility = bMobilityRows ? counts.m_nRowBelow + counts.m_nRowAbove
                                             : counts.m_nMobilityBelow + counts.m_nMobilityAbove;
    if (nMobility * 100 > counts.m_nPeaks)
        notes.push_back(share(nMobility) + " of the peaks (" + std::to_string(nMobility) + " of " +
                        std::to_string(counts.m_nPeaks) + ") lie beyond the ion mobility range " +
                        range(parameters.m_fMobilityStart, parameters.m_fMobilityEnd) +
                        " and were added to its end bins: give --mobility a range that holds "
                        "them" +
                        (bMobilityRows ? " (or leave it out to take the run's range)" : "") +
                        ", or --outside drop");
    // The row counters have then been reported as mobility already, and the text below speaks of
    // scan or retention-time lines.
    if (bMobilityRows)
        return notes;
    // Any whole row line beyond the range piles a whole spectrum into an end row.
    const bool bTime = parameters.RowAxis() == ERowAxis::Time;
    const uint64_t nRows = counts.m_nRowBelow + counts.m_nRowAbove;
    // Stricter than the share of peaks used above: a single header line beyond the range is enough
    // for a note, even if its spectrum holds few peaks.
    if (counts.m_nRowLinesOutside > 0 || nRows * 100 > counts.m_nPeaks)
        notes.push_back(std::to_string(counts.m_nRowLinesOutside) + " of " +
                        std::to_string(counts.m_nRowLines) + (bTime ? " retention-time" : " scan") +
                        " lines, with " + share(nRows) + " of the peaks, lie beyond the " +
                        (bTime ? "retention-time" : "scan-number") + " range " +
                        range(parameters.RowStart(), parameters.RowEnd()) +
                        " and were added to its end rows: leave " + (bTime ? "--time" : "--scan") +
                        " out to take the range from the run, give one that holds them, or "
                        "--outside drop");
    return notes;
}

std::string RefuseOutput(const std::string& strOutput, bool bReplace)
{
    // lstat: a symbolic link is something the user would be asked about too, even a
    // dangling one.
    struct stat status;
    // Any failure of lstat counts as no file in the way. If the path cannot be used for another
    // reason, such as a missing folder, opening it will tell.
    if (bReplace || ::lstat(strOutput.c_str(), &status) != 0)
        return {};
    return "output " + strOutput + " exists (--force replaces it)";
}

// Compares device and inode after following links, so two names of one file match. It is false
// when either file does not exist, which is why callers that deal with files still to be written
// use ComparablePath as well.
bool SameFile(const std::string& strFirst, const std::string& strSecond)
{
    struct stat first, second;
    return ::stat(strFirst.c_str(), &first) == 0 && ::stat(strSecond.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The view points into this matrix and must not outlive it.
CGridView CBinnedMatrix::View() const
{
    CGridView grid{m_pMzAxis.get(), m_pRowAxis.get(), m_pValues.get(), m_nMz, m_nRows};
    grid.m_eRows = m_eRows;
    grid.m_pThirdAxis = m_pThirdAxis.get();
    grid.m_nThird = m_nThird;
    return grid;
}

// Writes a matrix that was kept in memory, and a record if strRecord is not empty. Both names are
// checked before either file is touched, so a record that may not be replaced does not leave a new
// matrix without one.
CConversionFailure SaveMatrix(const CBinnedMatrix& matrix, const CJson& record,
                              const std::string& strPath, EMatrixFormat eFormat,
                              const std::string& strRecord, bool bReplace)
{
    for (const std::string* pFile : {&strPath, &strRecord})
    {
        const std::string strReason = pFile->empty() ? "" : RefuseOutput(*pFile, bReplace);
        if (!strReason.empty())
            return Failure(EFailureKind::OutputRefused, EEXIST, *pFile, strReason);
    }
    COutputFile file;
    if (!file.Open(strPath))
        return Failure(EFailureKind::OutputOpen, file.Error(), strPath,
                       CannotOpen(strPath, file.Error()));
    const int nError =
        WriteMatrix(file, matrix.View(), eFormat, matrix.m_eRows, [](uint32_t) { return true; });
    // Commit is reached only when all of the matrix was written without error, and its own failure
    // counts as a failed write too.
    if (nError != 0 || !file.Commit())
    {
        // The number comes from the writing if that failed, otherwise from the file, which knows
        // why the commit did not succeed.
        const int n = nError ? nError : file.Error();
        return Failure(EFailureKind::OutputWrite, n, strPath,
                       std::string("cannot write: ") + std::strerror(n));
    }
    if (!strRecord.empty())
    {
        // A copy, so the caller's record stays as it is and can be saved again under another name.
        CJson saved = record;
        // A record read from a study can be a discarded value when its text did not parse
        // (ReadStudyRun). Setting a key on something that is not an object throws, so such a value
        // is passed on without the new names.
        if (saved.is_object())
        {
            // The new path has to be in the record: RefuseOtherMatrixRecord goes by it when it
            // decides whether a later matrix may take over this record's name.
            saved["outputs"]["matrix"] = strPath;
            saved["outputs"]["record"] = strRecord;
            saved["format"] = NameOf(eFormat);
        }
        const std::string strReason = WriteJsonFile(saved, strRecord);
        if (!strReason.empty())
            return Failure(EFailureKind::OutputWrite, 0, strRecord, strReason);
    }
    return {};
}

// The Npy format only serves as an ending to take off again: data/run.mzML.gz becomes
// data/run.npy, then run.npy, then run. Inputs that differ only in folder or ending therefore get
// the same run name.
std::string StudyRunName(const std::string& strInput)
{
    return std::filesystem::path(DefaultMatrixName(strInput, EMatrixFormat::Npy))
        .filename()
        .replace_extension()
        .string();
}

// On failure the list is empty and failure is filled in; on success failure is left untouched. The
// caller has to look at failure to tell a study without runs from one that could not be read.
std::vector<std::string> StudyRunNames(const std::string& strStudy, CConversionFailure& failure)
{
    CStudyReader reader;
    const std::string strReason = reader.Open(strStudy);
    if (!strReason.empty())
    {
        failure = Failure(EFailureKind::InputRead, 0, strStudy, strReason);
        return {};
    }
    return reader.Names();
}

// Gives a run of a study the form of a finished conversion, so that it can be shown or saved with
// SaveMatrix like one that was kept in memory.
CConversionResult ReadStudyRun(const std::string& strStudy, size_t nRun)
{
    CConversionResult result;
    CStudyReader reader;
    std::string strReason = reader.Open(strStudy);
    std::vector<float> lines;
    std::string strRecord;
    // The run is read only from a study that opened; otherwise the reason for the failed opening
    // is kept.
    if (strReason.empty())
        strReason = reader.ReadRun(nRun, lines, strRecord);
    if (!strReason.empty())
    {
        result.m_failure = Failure(EFailureKind::InputRead, 0, strStudy, strReason);
        return result;
    }
    // The study keeps m/z lines; a handed-over matrix is row by row (CBinnedMatrix).
    auto pMatrix = std::make_shared<CBinnedMatrix>();
    const uint32_t nMz = uint32_t(reader.MzAxis().size()),
                   nRows = uint32_t(reader.RowAxis().size());
    pMatrix->m_nMz = nMz;
    pMatrix->m_nRows = nRows;
    pMatrix->m_eRows = reader.Rows();
    // The product is taken in size_t: 70000 by 70000 cells are 4900000000, which does not fit 32
    // bits.
    pMatrix->m_pValues.reset(new float[size_t(nMz) * nRows]);
    // Turns the lines back into rows, the reverse of what AppendToStudy does. With 4 m/z bins and
    // 3 rows, the value of m/z 2 in row 1 is lines[2 * 3 + 1], the eighth, and goes to cell 1 * 4
    // + 2 = 6.
    for (size_t j = 0; j < nMz; ++j)
        for (size_t i = 0; i < nRows; ++i)
            pMatrix->m_pValues[i * nMz + j] = lines[j * nRows + i];
    pMatrix->m_pMzAxis.reset(new float[nMz]);
    pMatrix->m_pRowAxis.reset(new float[nRows]);
    std::copy(reader.MzAxis().begin(), reader.MzAxis().end(), pMatrix->m_pMzAxis.get());
    std::copy(reader.RowAxis().begin(), reader.RowAxis().end(), pMatrix->m_pRowAxis.get());
    result.m_pMatrix = std::move(pMatrix);
    // A record that does not parse gives a discarded value and no exception, so the matrix can
    // still be used without it.
    result.m_record = CJson::parse(strRecord, nullptr, false);
    // The study stands for the output here, as this run has no matrix file of its own.
    result.m_strOutput = strStudy;
    return result;
}
