/*
 * Opens a matrix or study file and reads one run of it at a time into a dense grid. OpenRunSource
 * picks a source class by the file's ending. For .npy and study files its Open collects the run
 * names, so a bad header or record is reported at once, while the .npz and CSV sources only keep
 * the path and report from LoadRun. Errors travel as strings, empty for success, and a later step
 * runs only while the string is still empty. Runs from .npy and study files are laid out with row
 * i and m/z bin j at i * M + j.
 */
#include "RunSource.h"

#include "CellMemory.h"
#include "Conversion.h"
#include "EnumNames.h"
#include "MatrixReader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

namespace
{
using CJson = nlohmann::json;

constexpr const char* RECORD_STACK = "orvanto stack";
constexpr uint64_t RECORD_MOST_BYTES = 1ull << 30; // a record of a billion-bin axis is not one

// Lower-cased, so that RUN.NPY and run.npy open alike; the dot stays part of the result.
std::string Extension(const std::string& strPath)
{
    std::string strExtension = std::filesystem::path(strPath).extension().string();
    // The cast is needed because std::tolower is undefined for negative values, which a plain char
    // of a non-ASCII name can be.
    for (char& c : strExtension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return strExtension;
}

std::string FileName(const std::string& strPath)
{
    return std::filesystem::path(strPath).filename().string();
}

// The record as JSON; bNeeded makes a missing record an error.
std::string ReadRecord(const std::string& strRecord, bool bNeeded, CJson& record)
{
    std::error_code error;
    // A missing record that is not needed leaves record null without an error; the .npz source
    // tells by that null whether there was one.
    if (!std::filesystem::exists(strRecord, error))
        return bNeeded ? "its record " + strRecord + " is missing: it holds the axes" : "";
    // On failure file_size returns the largest value of its type, so a size that cannot be read
    // ends here too, before the text is taken into memory.
    if (std::filesystem::file_size(strRecord, error) > RECORD_MOST_BYTES || error)
        return "its record " + strRecord + " is too large";
    std::ifstream file(strRecord, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    // With exceptions off, a syntax error comes back as a discarded value. Insisting on an object
    // lets the callers use value(), which throws on other JSON types.
    record = CJson::parse(text.str(), nullptr, false);
    if (record.is_discarded() || !record.is_object())
        return "its record " + strRecord + " is not JSON";
    return {};
}

// An axis of the record ("mz" or "rows") of nBins values; null values (not finite) as NaN.
std::string RecordAxis(const CJson& record, const char* szAxis, uint64_t nBins,
                       std::vector<float>& axis)
{
    const auto itAxes = record.find("axes");
    if (itAxes == record.end() || !itAxes->is_object() || !itAxes->contains(szAxis) ||
        !(*itAxes)[szAxis].is_array())
        return std::string("its record has no axis values axes.") + szAxis;
    const CJson& values = (*itAxes)[szAxis];
    // The count must match the array's dimension, because the .npy source later sizes and indexes
    // its cells by the lengths of the axes.
    if (values.size() != nBins)
        return std::string("its record's axes.") + szAxis + " has " +
               std::to_string(values.size()) + " values for " + std::to_string(nBins) + " bins";
    axis.clear();
    for (const CJson& value : values)
    {
        if (!value.is_number() && !value.is_null())
            return std::string("its record's axes.") + szAxis + " holds a value that is no number";
        axis.push_back(value.is_number() ? value.get<float>() : NAN);
    }
    return {};
}

// Looks at parameters.row_axis first, then at the third of three dimensions; a missing or unknown
// name means scans. A row_axis that is a string decides alone: when its name is unknown, the
// dimensions are not consulted.
ERowAxis RowsOf(const CJson& record)
{
    const auto itParameters = record.find("parameters");
    if (itParameters != record.end() && itParameters->is_object())
    {
        const auto itAxis = itParameters->find("row_axis");
        if (itAxis != itParameters->end() && itAxis->is_string())
            return FromName<ERowAxis>(itAxis->get<std::string>()).value_or(ERowAxis::Scan);
    }
    // A stack names its dimensions instead.
    const auto itDimensions = record.find("dimensions");
    if (itDimensions != record.end() && itDimensions->is_array() && itDimensions->size() == 3 &&
        (*itDimensions)[2].is_string())
        return FromName<ERowAxis>((*itDimensions)[2].get<std::string>()).value_or(ERowAxis::Scan);
    return ERowAxis::Scan;
}

// A cube of m/z, rows and ion mobility, which the window does not show.
bool IsCube(const CJson& record)
{
    return record.value("record", "") == "orvanto matrix" && record.contains("axes") &&
           record["axes"].is_object() && record["axes"].contains("mobility");
}

class CCsvSource : public CRunSource
{
public:
    explicit CCsvSource(std::string strPath) : m_strPath(std::move(strPath)) {}
    size_t RunCount() const override { return 1; }
    std::string RunName(size_t) const override { return FileName(m_strPath); }
    std::string LoadRun(size_t, CMatrix& matrix, const FnReadProgress& fnProgress) const override
    {
        return ReadMatrixFile(m_strPath, matrix, fnProgress);
    }

private:
    std::string m_strPath;
};

// A .npy of one matrix (two dimensions) or of a study's runs (three, runs first).
class CNpySource : public CRunSource
{
public:
    // Reads the header and the record but no cells. A cube is refused before the dimensions are
    // compared, so that the message speaks of mobility and not of a missing stack record. Names
    // are added only after both axes have passed.
    std::string Open(const std::string& strPath)
    {
        m_strPath = strPath;
        std::string strError = ReadNpyFileHeader(strPath, m_header);
        CJson record;
        if (strError.empty())
            strError = ReadRecord(RecordPathOf(strPath), true, record);
        if (!strError.empty())
            return strError;
        if (IsCube(record))
            return "a cube of m/z, rows and ion mobility; the window shows matrices (convert "
                   "with --axis mobility, or without --mobility)";
        const bool bStack = record.value("record", "") == RECORD_STACK;
        if (bStack != (m_header.m_shape.size() == 3))
            return bStack ? "its record is a stack's, but the array is not of three dimensions"
                          : "an array of three dimensions without a stack's record";
        // The m/z dimension is the first of a matrix and the second of a stack: a shape of (500,
        // 300) gives 0 and one of (4, 500, 300) gives 1, both with 500 m/z bins and 300 rows.
        const size_t nAxes = m_header.m_shape.size() - 2;
        strError = RecordAxis(record, "mz", m_header.m_shape[nAxes], m_mzAxis);
        if (strError.empty())
            strError = RecordAxis(record, "rows", m_header.m_shape[nAxes + 1], m_rowAxis);
        if (!strError.empty())
            return strError;
        m_eRows = RowsOf(record);
        const uint64_t nRuns = bStack ? m_header.m_shape[0] : 1;
        const auto itRuns = record.find("runs");
        for (uint64_t r = 0; r < nRuns; ++r)
        {
            // In a stack this is the fallback, counted from 1, for a run whose record entry is
            // absent or names no file.
            std::string strName = bStack ? "run " + std::to_string(r + 1) : FileName(strPath);
            if (bStack && itRuns != record.end() && itRuns->is_array() && r < itRuns->size() &&
                (*itRuns)[r].is_object())
            {
                const CJson& run = (*itRuns)[r];
                // The order matters: input is preferred, and matrix is used only when input is
                // absent or not a string.
                for (const char* szKey : {"input", "matrix"})
                    if (run.contains(szKey) && run[szKey].is_string())
                    {
                        strName = FileName(run[szKey].get<std::string>());
                        break;
                    }
            }
            m_names.push_back(strName);
        }
        return {};
    }
    size_t RunCount() const override { return m_names.size(); }
    std::string RunName(size_t nRun) const override { return m_names.at(nRun); }
    std::string LoadRun(size_t nRun, CMatrix& matrix,
                        const FnReadProgress& fnProgress) const override
    {
        // The cells are read into a local vector and handed over at the end, so that a failed read
        // leaves matrix as it was.
        const uint64_t nMz = m_mzAxis.size(), nRows = m_rowAxis.size();
        std::vector<float> cells;
        std::string strError = SizeCells(cells, nMz * nRows);
        if (!strError.empty())
            return strError;
        // The file's lines (m/z bins) of rows, straight into the grid's rows of m/z bins.
        strError = ReadNpyPieces(
            m_strPath, m_header, nRun * nMz * nRows, nMz * nRows, nRows,
            [&cells, nMz, nRows](uint64_t nAt, const float* pValues, uint64_t nValues)
            {
                // nAt counts from the run's first value. A piece must start on a line and hold
                // whole lines, or the unsigned nValues would wrap below 0 instead of ending the
                // loop. With 3 m/z bins and 2 rows, a piece at nAt 4 starts at j = 2, and its two
                // values go to cells 2 and 5.
                for (uint64_t j = nAt / nRows; nValues > 0; ++j, nValues -= nRows)
                    for (uint64_t i = 0; i < nRows; ++i)
                        cells[size_t(i * nMz + j)] = *pValues++;
            },
            fnProgress);
        if (!strError.empty())
            return strError;
        matrix.m_values = std::move(cells);
        matrix.m_mzAxis = m_mzAxis;
        matrix.m_rowAxis = m_rowAxis;
        matrix.m_eRows = m_eRows;
        return {};
    }

private:
    std::string m_strPath;
    CNpyArrayHeader m_header;
    // Shared by all runs of a stack, so LoadRun copies them and does not move them; it can then be
    // called again for another run.
    std::vector<float> m_mzAxis, m_rowAxis;
    ERowAxis m_eRows = ERowAxis::Scan;
    std::vector<std::string> m_names;
};

// A sparse matrix; its axes are in the file, and the record's, when there is one, must agree.
class CNpzSource : public CRunSource
{
public:
    explicit CNpzSource(std::string strPath) : m_strPath(std::move(strPath)) {}
    size_t RunCount() const override { return 1; }
    std::string RunName(size_t) const override { return FileName(m_strPath); }
    std::string LoadRun(size_t, CMatrix& matrix, const FnReadProgress& fnProgress) const override
    {
        CNpzMatrix npz;
        std::string strError = ReadNpz(m_strPath, npz, fnProgress);
        CJson record;
        if (strError.empty())
            strError = ReadRecord(RecordPathOf(m_strPath), false, record);
        if (!strError.empty())
            return strError;
        // The file's own row name counts only when there is no record; an unknown one is taken as
        // scans.
        ERowAxis eRows = FromName<ERowAxis>(npz.m_strRowName).value_or(ERowAxis::Scan);
        if (!record.is_null())
        {
            // The agreement asked for is in length: RecordAxis compares the number of values with
            // the file's lines and columns. The record's values then replace the file's, and the
            // kind of row axis follows the record as well.
            std::vector<float> mz, rows;
            strError = RecordAxis(record, "mz", npz.m_nLines, mz);
            if (strError.empty())
                strError = RecordAxis(record, "rows", npz.m_nColumns, rows);
            if (!strError.empty())
                return strError;
            npz.m_mzAxis = std::move(mz);
            npz.m_rowAxis = std::move(rows);
            eRows = RowsOf(record);
        }
        matrix.m_values = std::move(npz.m_cells);
        matrix.m_mzAxis = std::move(npz.m_mzAxis);
        matrix.m_rowAxis = std::move(npz.m_rowAxis);
        matrix.m_eRows = eRows;
        return {};
    }

private:
    std::string m_strPath;
};
} // namespace

std::string RecordPathOf(const std::string& strMatrix)
{
    // Only the last ending is replaced: the record of run.a.npz is run.a.json.
    return std::filesystem::path(strMatrix).replace_extension(".json").string();
}

// A study file (HDF5): its runs' names, and one run at a time, through the engine's door.
class CStudyFileSource : public CRunSource
{
public:
    // Fetches only the names. LoadRun goes back to the file by its path, so the file has to stay
    // in place while the source is used.
    std::string Open(const std::string& strPath)
    {
        m_strPath = strPath;
        CConversionFailure failure;
        m_names = StudyRunNames(strPath, failure);
        if (failure.Failed())
            return failure.m_strReason;
        return m_names.empty() ? "a study file without runs" : "";
    }
    size_t RunCount() const override { return m_names.size(); }
    // Unlike at() in the .npy source, this does not check the range: nRun must be below
    // RunCount().
    std::string RunName(size_t nRun) const override { return m_names[nRun]; }
    std::string LoadRun(size_t nRun, CMatrix& matrix,
                        const FnReadProgress& fnProgress) const override
    {
        CConversionResult result;
        // A run too large for memory becomes a message like the other failures, instead of an
        // exception leaving LoadRun; the run is counted from 1 as in the picker's list.
        try
        {
            result = ReadStudyRun(m_strPath, nRun);
        }
        catch (const std::bad_alloc&)
        {
            return "not enough memory to read run " + std::to_string(nRun + 1);
        }
        // Has to come before m_pMatrix is dereferenced below.
        if (result.m_failure.Failed())
            return result.m_failure.m_strReason;
        const CBinnedMatrix& read = *result.m_pMatrix;
        const uint64_t nCells = uint64_t(read.m_nMz) * read.m_nRows;
        // The same layout as the engine's: row i and m/z bin j at i * M + j.
        const std::string strError = SizeCells(matrix.m_values, nCells);
        if (!strError.empty())
            return strError;
        std::copy_n(read.m_pValues.get(), nCells, matrix.m_values.begin());
        matrix.m_mzAxis.assign(read.m_pMzAxis.get(), read.m_pMzAxis.get() + read.m_nMz);
        matrix.m_rowAxis.assign(read.m_pRowAxis.get(), read.m_pRowAxis.get() + read.m_nRows);
        matrix.m_eRows = read.m_eRows;
        // There are no steps to tell of in between, so the progress is reported once, after
        // everything is copied; fnProgress may be unset.
        if (fnProgress)
            fnProgress(1.0);
        return {};
    }

private:
    std::string m_strPath;
    std::vector<std::string> m_names;
};

// strError is written only for folders, .npy and study files, so success is told by the pointer
// and not by the string. Any other ending, or none, is taken as CSV.
std::unique_ptr<CRunSource> OpenRunSource(const std::string& strPath, std::string& strError)
{
    std::error_code error;
    // The overload with an error_code does not throw; a path that does not exist counts as no
    // folder and goes on to the sources below.
    if (std::filesystem::is_directory(strPath, error))
    {
        strError = "a folder, not a matrix file";
        return nullptr;
    }
    const std::string strExtension = Extension(strPath);
    if (strExtension == ".npy")
    {
        auto pSource = std::make_unique<CNpySource>();
        strError = pSource->Open(strPath);
        return strError.empty() ? std::move(pSource) : nullptr;
    }
    if (strExtension == ".npz")
        return std::make_unique<CNpzSource>(strPath);
    if (strExtension == ".h5" || strExtension == ".hdf5")
    {
        auto pSource = std::make_unique<CStudyFileSource>();
        strError = pSource->Open(strPath);
        return strError.empty() ? std::move(pSource) : nullptr;
    }
    return std::make_unique<CCsvSource>(strPath);
}
