/*
 * Turns a finished binning job, or a survey of one input, into JSON, and writes and reads such
 * files. MatrixRecord copies the job's parameters, counts and steps, then builds the record
 * section by section, mostly from those copies; SurveyRecord makes a flat object from the ranges
 * found. Both pass their float values through JsonFloat, so that a non-finite one becomes null,
 * and explain gaps in a list of notes. WriteJsonFile and ReadCappedFile return an empty string on
 * success, else a reason fit to show the user.
 */
#include "Record.h"

#include "AxisRange.h"
#include "EnumNames.h"
#include "matrix/OutputFile.h"
#include "runs/CvAccessions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using json = CJson;

namespace
{
// The record's own version: raised when a field changes its meaning or goes away.
constexpr int RECORD_VERSION = 1;

// An output that was not written keeps its key, with null as the value.
json PathOrNull(const std::string& strPath)
{
    return strPath.empty() ? json(nullptr) : json(strPath);
}

json Axis(float fStart, float fEnd, uint32_t nBins, float fStep, const char* szUnit)
{
    return {{"start", JsonFloat(fStart)},
            {"end", JsonFloat(fEnd)},
            {"bins", nBins},
            {"step", JsonFloat(fStep)},
            {"unit", szUnit}};
}

// Each kind of ion mobility found: its term, unit and range (null when no value was a number),
// the values being floats as read.
json MobilityJson(const std::vector<CMobilityFound>& found)
{
    // Made as an array from the start, so that no kinds found gives [] and not null.
    json kinds = json::array();
    for (const CMobilityFound& kind : found)
    {
        const CMobilityTerm& term = MobilityTermOf(kind.m_eKind);
        kinds.push_back({{"kind", NameOf(kind.m_eKind)},
                         {"accession", std::string(term.m_accession)},
                         {"per", term.m_bArray ? "peak" : "spectrum"},
                         {"unit", kind.m_strUnit.empty() ? json(nullptr) : json(kind.m_strUnit)},
                         {"low", kind.HasRange() ? JsonFloat(float(kind.m_dLow)) : json(nullptr)},
                         {"high", kind.HasRange() ? JsonFloat(float(kind.m_dHigh)) : json(nullptr)},
                         {"spectra", kind.m_nSpectra}});
    }
    return kinds;
}

// The spectra of the MS level by the polarity they state: only the polarities found.
json PolaritiesJson(const CSpectraSignals& signals)
{
    // Made as an object from the start: when no count is above zero the result is {} and not null.
    json polarities = json::object();
    if (signals.m_nPositive > 0)
        polarities["positive"] = signals.m_nPositive;
    if (signals.m_nNegative > 0)
        polarities["negative"] = signals.m_nNegative;
    if (signals.m_nNoPolarity > 0)
        polarities["unstated"] = signals.m_nNoPolarity;
    return polarities;
}

// Six significant digits, for the text of notes only: 0.85 stays 0.85, 1234567 becomes
// 1.23457e+06. The longest such text is well within the 32 characters.
std::string ShortDouble(double dValue)
{
    char szValue[32];
    std::snprintf(szValue, sizeof szValue, "%.6g", dValue);
    return szValue;
}
} // namespace

// Gives one note for each kind of mobility found, unless mobility is an axis, and then at most one
// about polarity. The two are independent: a run may get both.
std::vector<std::string> SignalNotes(const CSpectraSignals& signals, EPolarity eKept,
                                     bool bMobilityBinned)
{
    std::vector<std::string> notes;
    for (const CMobilityFound& kind : signals.m_mobility)
    {
        // Leaves the loop only, not the function: the polarity note below still applies when
        // mobility is binned.
        if (bMobilityBinned)
            break;
        std::string strNote = "the spectra carry ion mobility (" +
                              std::string(NameOf(kind.m_eKind)) + ", " +
                              std::string(MobilityTermOf(kind.m_eKind).m_accession);
        if (kind.HasRange())
            strNote += ", " + ShortDouble(kind.m_dLow) + " to " + ShortDouble(kind.m_dHigh) +
                       (kind.m_strUnit.empty() ? "" : " " + kind.m_strUnit);
        strNote += "): each cell sums over it; the matrix has no mobility axis";
        notes.push_back(strNote);
    }
    // A chosen polarity has already kept the other one out, so only Any can mix them.
    if (eKept == EPolarity::Any && signals.BothPolarities())
        notes.push_back("the run holds spectra of both polarities (" +
                        std::to_string(signals.m_nPositive) + " positive, " +
                        std::to_string(signals.m_nNegative) +
                        " negative), binned together; --polarity positive or --polarity "
                        "negative keeps one");
    return notes;
}

// Without the detour through text, 0.05f would be written as 0.05000000074505806. Even the
// smallest float, about 1.4e-45, lies within the range of a double, so stod does not throw on it.
json JsonFloat(float fValue)
{
    if (!std::isfinite(fValue))
        return nullptr;
    // Through its shortest text, so that 0.05f is written 0.05 and not as the double it is.
    return std::stod(ShortestFloat(fValue));
}

const char* OrvantoVersion()
{
    return ORVANTO_VERSION;
}

// Call it once the pass is over: the counts, steps and bin numbers are read as they stand, and
// nothing here waits for the job. Keys come out in the order they are assigned, so moving a block
// moves its section in the file.
json MatrixRecord(CBinningJob& job, const std::string& strInput, const CRecordOutputs& outputs,
                  bool bRangesFromSurvey, const std::string& strProgram)
{
    const CBinningParameters p = job.Parameters();
    const CReadCounts c = job.Counts();
    CAxisSteps steps;
    {
        // Held only while the steps are copied; the JSON is built after its release.
        std::lock_guard guard(job.m_lock);
        steps = job.m_steps;
    }
    const bool bTime = p.m_nAxis != 0;
    const EMobilityAxis eMobility = p.MobilityAxis();
    // The unit of the kind of mobility binned (the reads refuse a second kind).
    const CMobilityFound* pMobility =
        c.m_signals.m_mobility.empty() ? nullptr : &c.m_signals.m_mobility.front();
    // pMobility points into the local copy c, so it stays valid to the end of the function. It is
    // null when the spectra carry no mobility, and the unit is then empty.
    const std::string strMobilityUnit = pMobility ? pMobility->m_strUnit : std::string();

    json record;
    record["record"] = "orvanto matrix";
    record["record_version"] = RECORD_VERSION;
    record["program"] = {{"name", strProgram}, {"version", ORVANTO_VERSION}};
    record["input"] = {{"path", strInput},
                       {"bytes", c.m_nInputBytes},
                       {"kind", c.m_szKind},
                       {"gzip", c.m_bCompressed}};
    record["outputs"] = {{"matrix", PathOrNull(outputs.m_strMatrix)},
                         {"record", PathOrNull(outputs.m_strRecord)},
                         {"picture", PathOrNull(outputs.m_strPicture)}};
    json mz = Axis(p.m_fMzStart, p.m_fMzEnd, job.m_nMzBins, steps.m_fMzStep, "m/z");
    mz["kind"] = NameOf(p.m_eMzKind);
    // Only an axis of constant width has one step to state. At 10 ppm the value after 500 is
    // 500.005, but the one after 1000 is 1000.01, hence the null here.
    if (p.m_eMzKind == EMzBinKind::Ppm)
    {
        mz["ppm"] = p.m_dMzPpm;
        mz["step"] = nullptr; // each value the one before times 1 + ppm / 10^6
    }
    else if (p.m_eMzKind == EMzBinKind::Width)
        mz["width"] = p.m_dMzWidth;
    // The rows' unit is chosen with mobility first, since mobility rows are neither minutes nor
    // scans whatever bTime says. By the axis_values text, with start 100 and step 0.5, 100.2 goes
    // to bin 0 and 100.3 to bin 1. A NaN isolation means that none was asked for, and becomes
    // null.
    record["parameters"] = {
        {"mz", mz},
        {"rows", Axis(p.RowStart(), p.RowEnd(), p.RowBins(), steps.m_fRowStep,
                      eMobility == EMobilityAxis::Rows ? strMobilityUnit.c_str()
                      : bTime                          ? "minutes"
                                                       : "scan number")},
        {"row_axis", NameOf(p.RowAxis())},
        {"axis_values", "bin centres: start + i * step; each value goes to the nearest"},
        {"averaging", NameOf(p.Aggregation())},
        {"outside", NameOf(p.m_eOutside)},
        {"ms_level", p.m_nMsLevel},
        {"isolation", std::isnan(p.m_dIsolation) ? json(nullptr) : json(p.m_dIsolation)},
        {"polarity", p.m_ePolarity == EPolarity::Any ? json(nullptr) : json(NameOf(p.m_ePolarity))},
        {"ranges_from_survey", bRangesFromSurvey}};
    // NaN marks an end that was not set. A window from 12.5 minutes on is thus written [12.5,
    // null].
    const auto windowEnd = [](float fEnd)
    { return std::isnan(fEnd) ? json(nullptr) : JsonFloat(fEnd); };
    record["parameters"]["windows"] = {
        {"minutes", {windowEnd(p.m_fRtWindowStart), windowEnd(p.m_fRtWindowEnd)}},
        {"scans", {windowEnd(p.m_fScanWindowStart), windowEnd(p.m_fScanWindowEnd)}}};
    // Without a mobility axis the record has neither a "mobility" nor a "shape" key, so a reader
    // must allow for their absence.
    if (eMobility != EMobilityAxis::None)
    {
        // As a third axis, mobility states its own range, bins and step. As rows it gives only the
        // unit here, because the range already stands under "rows".
        json mobility = eMobility == EMobilityAxis::Third
                            ? Axis(p.m_fMobilityStart, p.m_fMobilityEnd, p.m_nMobilityBins,
                                   steps.m_fThirdStep, strMobilityUnit.c_str())
                            : json{{"unit", strMobilityUnit}};
        mobility["place"] = eMobility == EMobilityAxis::Third ? "third axis" : "rows";
        mobility["kind"] = pMobility ? json(NameOf(pMobility->m_eKind)) : json(nullptr);
        mobility["accession"] =
            pMobility ? json(std::string(MobilityTermOf(pMobility->m_eKind).m_accession))
                      : json(nullptr);
        // Replaces the empty string that either branch above has put there: an unknown unit is
        // null.
        if (strMobilityUnit.empty())
            mobility["unit"] = nullptr;
        record["parameters"]["mobility"] = mobility;
        // In the order m/z, rows, third axis, the same order in which WriteNpy declares the
        // array's shape.
        record["shape"] = eMobility == EMobilityAxis::Third
                              ? json{job.m_nMzBins, job.m_nRowBins, job.m_nThirdBins}
                              : json{job.m_nMzBins, job.m_nRowBins};
    }
    record["counts"] = {{"scan_lines", c.m_nScanLines},
                        {"time_lines", c.m_nTimeLines},
                        {"row_lines", c.m_nRowLines},
                        {"row_lines_outside", c.m_nRowLinesOutside},
                        {"spectra_skipped_for_ms_level", c.m_nSpectraSkipped},
                        {"spectra_skipped_for_isolation", c.m_nSpectraOutsideWindow},
                        {"spectra_skipped_for_polarity", c.m_signals.m_nSkippedForPolarity},
                        {"peaks", c.m_nPeaks},
                        {"peaks_binned", c.m_nBinned},
                        {"peaks_skipped",
                         {{"not_a_number", c.m_nNotNumbers},
                          {"not_positive", c.m_nNotPositive},
                          {"before_first_row_line", c.m_nBeforeHeader}}},
                        {"peaks_outside",
                         {{"mz_below", c.m_nMzBelow},
                          {"mz_above", c.m_nMzAbove},
                          {"rows_below", c.m_nRowBelow},
                          {"rows_above", c.m_nRowAbove}}},
                        {"empty_rows", c.m_nEmptyRows}};
    record["counts"]["peaks_skipped"]["outside_windows"] = c.m_nOutsideWindows;
    if (eMobility != EMobilityAxis::None)
    {
        // Peaks without mobility are counted apart from those whose mobility falls off the axis.
        record["counts"]["peaks_skipped"]["without_mobility"] = c.m_nNoMobility;
        // When mobility is the rows, these repeat rows_below and rows_above under a second name,
        // so adding up all of peaks_outside would count those peaks twice. As a third axis,
        // mobility has counts of its own.
        record["counts"]["peaks_outside"]["mobility_below"] =
            eMobility == EMobilityAxis::Rows ? c.m_nRowBelow : c.m_nMobilityBelow;
        record["counts"]["peaks_outside"]["mobility_above"] =
            eMobility == EMobilityAxis::Rows ? c.m_nRowAbove : c.m_nMobilityAbove;
    }

    // Stays in the record as [] when there is nothing to say, unlike the survey's notes, which are
    // left out when empty.
    json notes = json::array();
    if (c.m_nPeaks == 0)
        notes.push_back("the input holds no peaks");
    // Mobility rows are tested first because their emptiness is put down to the windows, not to
    // missing time or scan lines.
    if (c.m_nRowLines == 0 && eMobility == EMobilityAxis::Rows)
        notes.push_back("no spectrum lies within the windows: every row is empty");
    else if (c.m_nRowLines == 0)
        notes.push_back(std::string("the input holds no ") + (bTime ? "retention-time" : "scan") +
                        " lines: every row is empty");
    if (c.m_nNoMobility > 0)
        notes.push_back(std::to_string(c.m_nNoMobility) +
                        " peaks of spectra without ion mobility were left out");
    // Looks at the steps themselves and not at the JSON, so the null written for a ppm axis does
    // not by itself cause this note.
    if (!std::isfinite(steps.m_fMzStep) || !std::isfinite(steps.m_fRowStep))
        notes.push_back("a step is not finite (null)");
    for (const std::string& strNote :
         SignalNotes(c.m_signals, p.m_ePolarity, eMobility != EMobilityAxis::None))
        notes.push_back(strNote);
    // The notes are copied in here: one pushed after this line would not reach the record.
    record["notes"] = notes;
    return record;
}

// Each range is judged by the count of its own kind of value, so an input with scan lines but no
// times keeps its scan range and gets null for both time keys.
json SurveyRecord(const std::string& strInput, const CDimensions& found)
{
    // A kind of value that the input does not hold has no range: null, not 1000000 to 0.
    const struct
    {
        const char* m_szName;
        float m_fValue;
        bool m_bPresent;
    } RANGES[] = {
        {"mz_start", found.m_fMzStart, found.m_nPeaks > 0},
        {"mz_end", found.m_fMzEnd, found.m_nPeaks > 0},
        {"scan_start", found.m_fScanStart, found.m_nScanLines > 0},
        {"scan_end", found.m_fScanEnd, found.m_nScanLines > 0},
        {"time_start", found.m_fTimeStart, found.m_nTimeLines > 0},
        {"time_end", found.m_fTimeEnd, found.m_nTimeLines > 0},
    };
    json line = {{"input", strInput}};
    json notes = json::array();
    if (found.m_nPeaks == 0)
        notes.push_back("no peaks: the m/z range is null");
    // Null can mean two things, and the notes tell them apart: a value that was present but not
    // finite is named there with its text, while a missing one gets no note from this loop.
    for (const auto& range : RANGES)
    {
        line[range.m_szName] = range.m_bPresent ? JsonFloat(range.m_fValue) : json(nullptr);
        if (range.m_bPresent && !std::isfinite(range.m_fValue))
            notes.push_back(std::string(range.m_szName) + " is " + ShortestFloat(range.m_fValue) +
                            ", written as null");
    }
    line["scan_count"] = found.m_nScanLines;
    line["time_count"] = found.m_nTimeLines;
    line["peaks"] = found.m_nPeaks;
    // Runs only (a text export states neither); mobility only when the spectra carry it.
    const CSpectraSignals& signals = found.m_signals;
    // The sum is above zero as soon as one spectrum was counted, even if none states its polarity;
    // the object then holds only "unstated".
    if (signals.m_nPositive + signals.m_nNegative + signals.m_nNoPolarity > 0)
        line["polarities"] = PolaritiesJson(signals);
    if (!signals.m_mobility.empty())
        line["mobility"] = MobilityJson(signals.m_mobility);
    if (!notes.empty())
        line["notes"] = notes;
    return line;
}

// Only a top-level "axes" key is removed, from a copy, so the caller's record stays whole.
// Anything that is not an object, or has no such key, is written unchanged. The text is compact,
// on one line.
std::string StudyRecordText(const json& record)
{
    if (!record.is_object() || !record.contains("axes"))
        return record.dump();
    json kept = record;
    kept.erase("axes");
    return kept.dump();
}

// Shares the "input" key with SurveyRecord; the "error" key tells a failed input from a surveyed
// one.
json FailureRecord(const std::string& strInput, const std::string& strReason)
{
    return {{"input", strInput}, {"error", strReason}};
}

// The folder is looked at only for ENOENT. If it turns out to exist, or the error is another, the
// system's own text is used.
std::string CannotOpen(const std::string& strPath, int nError)
{
    const std::string strMissing = nError == ENOENT ? MissingFolder(strPath) : std::string();
    return "cannot open: " + (strMissing.empty() ? std::string(std::strerror(nError)) : strMissing);
}

std::string MissingFolder(const std::string& strPath)
{
    const std::filesystem::path folder = std::filesystem::path(strPath).parent_path();
    std::error_code error; // set only when the folder's existence cannot be told
    // The order matters: exists sets error, which is read after it. A bare name such as "out.json"
    // has no parent folder and names none as missing; if the check itself fails, nothing is
    // claimed either.
    if (folder.empty() || std::filesystem::exists(folder, error) || error)
        return {};
    return "the folder " + folder.string() + " does not exist";
}

std::string WriteJsonFile(const CJson& json, const std::string& strPath)
{
    // Made before the file is opened: dump throws on a string that is not valid UTF-8, and then no
    // output has been begun.
    const std::string strText = json.dump(2) + "\n";
    COutputFile file;
    if (!file.Open(strPath))
        return CannotOpen(strPath, file.Error());
    file.Append(strText.data(), strText.size());
    if (!file.Commit())
        return std::string("cannot write: ") + std::strerror(file.Error());
    return {};
}

// Exactly nMaxBytes is still accepted. The size is checked after each piece and not asked of the
// file system, since a device may state none; at most one buffer beyond the limit is held. On
// failure strText may keep what was read so far.
std::string ReadCappedFile(const std::string& strPath, uint64_t nMaxBytes, std::string& strText)
{
    strText.clear();
    std::ifstream file(strPath, std::ios::binary);
    if (!file)
        return std::string("cannot open: ") + std::strerror(errno);
    char buffer[65536];
    while (file)
    {
        file.read(buffer, sizeof buffer);
        // The last read usually falls short and sets the fail state, yet its bytes count. A file
        // of 70000 bytes arrives as 65536 and then 4464, which gcount reports.
        strText.append(buffer, size_t(file.gcount()));
        if (strText.size() > nMaxBytes)
            return "it is larger than " + std::to_string(nMaxBytes) +
                   " bytes, the most this program reads of such a file";
    }
    // Tests bad and not fail, because reaching the end of the file sets fail as well.
    if (file.bad())
        return "cannot read";
    return {};
}
