/*
 * Turns the text of a matrix into a CMatrix, or into a message saying where the text departs from
 * the expected shape. ReadMatrixFile opens the path and hands the stream to ReadMatrix, which
 * takes the row axis from the header line and then one m/z value and its intensities from each
 * further line. A line passes CheckLine, is split by Fields and has its numbers read by
 * ParseNumber, so a fault is reported with its line and field. The values arrive grouped by m/z
 * and are regrouped by row at the end. Results collect in a local matrix and reach the caller's
 * after the last check.
 */
#include "MatrixReader.h"

#include "CellMemory.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string_view>

namespace
{
constexpr std::string_view LABEL_SCAN_ROWS = "ScanNum->";
constexpr std::string_view LABEL_TIME_ROWS = "RetentionTime->";
constexpr std::string_view LABEL_MOBILITY_ROWS = "IonMobility->";
constexpr size_t MESSAGE_FIELD_LENGTH = 24;   // longer fields are cut in messages
constexpr uint64_t PROGRESS_BYTES = 1u << 20; // read between two progress reports

std::string Where(size_t nLine, size_t nField)
{
    std::string strWhere = "line " + std::to_string(nLine);
    if (nField != 0)
        strWhere += ", field " + std::to_string(nField);
    return strWhere + ": ";
}

std::string Shown(std::string_view field)
{
    if (field.size() > MESSAGE_FIELD_LENGTH)
        return "'" + std::string(field.substr(0, MESSAGE_FIELD_LENGTH)) + "...'";
    return "'" + std::string(field) + "'";
}

// The writer's spelling of a number: "%f", an optional minus, digits, a point and six
// digits; or "inf" and "nan" with an optional minus, as printf spells the values that have no
// digits. Returns false for anything else, and for digits beyond the range of a float.
bool ParseNumber(std::string_view field, float& fValue)
{
    // The minus is taken off for the checks of the spelling; the conversion below reads the whole
    // field, as from_chars accepts a leading minus itself.
    std::string_view body = field;
    if (!body.empty() && body.front() == '-')
        body.remove_prefix(1);
    if (body == "inf" || body == "nan")
    {
        fValue = body == "inf" ? INFINITY : NAN;
        if (field.front() == '-')
            fValue = -fValue;
        return true;
    }
    // The point and six digits make seven characters: "12.500000" has its point at 2 and is 9
    // long, and 9 - 2 = 7. A point at 0 is refused, so ".500000" fails for want of a digit before
    // it.
    const size_t nPoint = body.find('.');
    if (nPoint == 0 || nPoint == std::string_view::npos || body.size() - nPoint != 7)
        return false;
    // With the spelling limited to digits around one point, a second point, a plus sign, a blank
    // or an exponent is refused here.
    for (size_t i = 0; i < body.size(); ++i)
        if (i != nPoint && (body[i] < '0' || body[i] > '9'))
            return false;
    // from_chars ignores the locale, so the point is read as a point under any language setting.
    // It reports a value out of range through ec rather than storing infinity.
    const auto result = std::from_chars(field.data(), field.data() + field.size(), fValue,
                                        std::chars_format::fixed);
    return result.ec == std::errc() && result.ptr == field.data() + field.size();
}

// Splits a line at its commas; no field is ever quoted.
std::vector<std::string_view> Fields(std::string_view line)
{
    // The fields are views into the line and die with it or when it is overwritten. There is at
    // least one field, even for an empty line, so the callers may read field 0 unchecked; a comma
    // at the end adds an empty last field.
    std::vector<std::string_view> fields;
    size_t nStart = 0;
    for (;;)
    {
        const size_t nComma = line.find(',', nStart);
        fields.push_back(line.substr(nStart, nComma - nStart));
        if (nComma == std::string_view::npos)
            return fields;
        nStart = nComma + 1;
    }
}

// The checks that every line needs before its fields are read.
std::string CheckLine(const std::string& strLine, size_t nLine, bool bEnded)
{
    // getline removes the LF but leaves a CR, which would otherwise end up in the last field and
    // be reported as a bad number.
    if (!strLine.empty() && strLine.back() == '\r')
        return Where(nLine, 0) + "ends in CR LF; a matrix line ends in LF only";
    if (!bEnded)
        return Where(nLine, 0) + "the file ends inside the line (no line end); cut short?";
    if (strLine.empty())
        return Where(nLine, 0) + "empty line";
    return {};
}

// Reads the numbers of fields[1..] into pOut; the first field is the line's axis value.
std::string ReadNumbers(const std::vector<std::string_view>& fields, size_t nLine, float* pOut)
{
    // pOut needs room for fields.size() - 1 values, which ReadMatrix ensures by comparing the
    // field counts first. Unlike axis values, intensities may be "inf" or "nan".
    for (size_t i = 1; i < fields.size(); ++i)
        if (!ParseNumber(fields[i], pOut[i - 1]))
            return Where(nLine, i + 1) + Shown(fields[i]) + " is not a number with six decimals";
    return {};
}

std::string ReadAxisValue(std::string_view field, size_t nLine, size_t nField, float& fValue)
{
    if (!ParseNumber(field, fValue))
        return Where(nLine, nField) + Shown(field) + " is not a number with six decimals";
    if (!std::isfinite(fValue))
        return Where(nLine, nField) + "an axis value must be a finite number, not " + Shown(field);
    return {};
}
} // namespace

std::string ReadMatrix(std::istream& input, CMatrix& matrix, const FnReadProgress& fnProgress,
                       uint64_t nBytes)
{
    uint64_t nRead = 0, nReported = 0;
    // Filled instead of the caller's matrix, so that every early return below leaves that one as
    // it was.
    CMatrix read;
    std::string strLine;
    size_t nLine = 1;
    if (!std::getline(input, strLine))
        return Where(1, 0) + (input.bad() ? "the file could not be read"
                                          : "the file is empty; a matrix starts with " +
                                                std::string(LABEL_SCAN_ROWS) + ", " +
                                                std::string(LABEL_TIME_ROWS) + " or " +
                                                std::string(LABEL_MOBILITY_ROWS));
    // getline sets eof when it runs into the end of the input before an LF, which is how an
    // unfinished line is told from a finished one.
    std::string strError = CheckLine(strLine, nLine, !input.eof());
    if (!strError.empty())
        return strError;

    // These views point into strLine, which the loop below overwrites. From there on header may be
    // asked for its size but not for its text.
    const std::vector<std::string_view> header = Fields(strLine);
    if (header[0] != LABEL_SCAN_ROWS && header[0] != LABEL_TIME_ROWS &&
        header[0] != LABEL_MOBILITY_ROWS)
        return Where(1, 1) + Shown(header[0]) + " is none of " + std::string(LABEL_SCAN_ROWS) +
               ", " + std::string(LABEL_TIME_ROWS) + " and " + std::string(LABEL_MOBILITY_ROWS);
    read.m_eRows = header[0] == LABEL_TIME_ROWS       ? ERowAxis::Time
                   : header[0] == LABEL_MOBILITY_ROWS ? ERowAxis::Mobility
                                                      : ERowAxis::Scan;
    if (header.size() < 2)
        return Where(1, 0) + "no row values after the label";
    read.m_rowAxis.resize(header.size() - 1);
    for (size_t i = 1; i < header.size(); ++i)
    {
        strError = ReadAxisValue(header[i], 1, i + 1, read.m_rowAxis[i - 1]);
        if (!strError.empty())
            return strError;
    }

    const size_t nRows = read.m_rowAxis.size();
    std::vector<float> line(nRows);
    while (std::getline(input, strLine))
    {
        ++nLine;
        nRead += strLine.size() + 1;
        // Reports come at least 1 MiB of text apart, and none are made when nBytes is 0, the value
        // for an unknown size.
        if (fnProgress && nBytes > 0 && nRead - nReported >= PROGRESS_BYTES)
        {
            nReported = nRead;
            fnProgress(std::min(1.0, double(nRead) / double(nBytes)));
        }
        strError = CheckLine(strLine, nLine, !input.eof());
        if (!strError.empty())
            return strError;
        const std::vector<std::string_view> fields = Fields(strLine);
        // The position named is the last field present: with five fields in the header and three
        // in the line, the message says field 3. For a line that is too long it is the first
        // surplus field.
        if (fields.size() < header.size())
            return Where(nLine, fields.size()) + "the line ends here; the header line has " +
                   std::to_string(header.size()) + " fields";
        if (fields.size() > header.size())
            return Where(nLine, header.size() + 1) + "more fields than the header line's " +
                   std::to_string(header.size());
        float fMz = 0.0f;
        strError = ReadAxisValue(fields[0], nLine, 1, fMz);
        if (strError.empty())
            strError = ReadNumbers(fields, nLine, line.data());
        if (!strError.empty())
            return strError;
        // The number of lines is unknown beforehand, so the vectors grow as the lines come in, and
        // running out of memory becomes a message with the line reached.
        try
        {
            read.m_mzAxis.push_back(fMz);
            read.m_values.insert(read.m_values.end(), line.begin(), line.end());
        }
        catch (const std::bad_alloc&)
        {
            return Where(nLine, 0) + NoMemoryFor(uint64_t(read.m_mzAxis.size()) * nRows);
        }
    }
    // The loop ends alike at the end of the input and on a read error; without this test a failed
    // read would pass for a shorter matrix.
    if (input.bad())
        return Where(nLine + 1, 0) + "the file could not be read";
    if (read.m_mzAxis.empty())
        return Where(2, 0) + "no m/z lines after the header line";

    // The file holds one line per m/z bin; the grid holds one row per row bin.
    const size_t nMz = read.m_mzAxis.size();
    std::vector<float> values;
    strError = SizeCells(values, uint64_t(nRows) * nMz);
    if (!strError.empty())
        return strError;
    // With 2 rows and 3 m/z bins, the value of row 1 at bin 0 moves from index 0 * 2 + 1 = 1 to
    // index 1 * 3 + 0 = 3. Both copies exist during this step, so it needs memory for twice the
    // cells.
    for (size_t j = 0; j < nMz; ++j)
        for (size_t i = 0; i < nRows; ++i)
            values[i * nMz + j] = read.m_values[j * nRows + i];
    matrix.m_values = std::move(values);
    matrix.m_mzAxis = std::move(read.m_mzAxis);
    matrix.m_rowAxis = std::move(read.m_rowAxis);
    matrix.m_eRows = read.m_eRows;
    return {};
}

std::string ReadMatrixFile(const std::string& strPath, CMatrix& matrix,
                           const FnReadProgress& fnProgress)
{
    // A folder opens like a file on Linux and only fails when read.
    std::error_code error;
    // An error here, such as a path that does not exist, yields false and is left for the opening
    // below to report.
    if (std::filesystem::is_directory(strPath, error))
        return "a folder, not a matrix file";
    std::ifstream file(strPath, std::ios::binary);
    if (!file)
        return "cannot open: " + std::string(std::strerror(errno));
    const uint64_t nBytes = std::filesystem::file_size(strPath, error);
    // A size that cannot be told is passed as 0, which turns off the progress reports but not the
    // reading.
    return ReadMatrix(file, matrix, fnProgress, error ? 0 : nBytes);
}
