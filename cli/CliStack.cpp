// orvanto-cli stack: the matrices of one grid (.npy or .npz) as one study, runs first: a
// NumPy array, or an HDF5 study file that keeps each run's name and record.

#include "CliTool.h"

#include "EnumNames.h"
#include "Interrupts.h"
#include "ProgressSink.h"
#include "matrix/ArrayFiles.h"
#include "matrix/ArrayReaders.h"
#include "matrix/OutputFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>

// A matrix to stack: where its cells are, its shape (m/z lines first) and the record beside
// it. A .npy's cells are read in place; a .npz's sparse rows are read when it is stacked.
// Records hold the axes' values: only the first input's is kept whole while the others are
// checked, so that a study of thousands of runs does not hold thousands of axes.
class CStackInput
{
public:
    std::string m_strPath;
    std::string m_strRecord;
    bool m_bSparse = false;
    uint64_t m_nDataOffset = 0;
    std::vector<uint64_t> m_shape;
    CJson m_record;
    CJson m_inputPath; // the record's input.path

    uint64_t LineCells() const
    {
        return std::accumulate(m_shape.begin() + 1, m_shape.end(), uint64_t(1),
                               std::multiplies<>());
    }
};

namespace
{
std::string ShapeText(const std::vector<uint64_t>& shape)
{
    std::string strText = "(";
    for (uint64_t n : shape)
        strText += (strText.size() > 1 ? ", " : "") + std::to_string(n);
    return strText + ")";
}

// Reads the .npy header that process writes: float32 in C order. Its shape is checked by
// the caller, against the file's size and the record's axes.
std::string ReadNpyInput(std::ifstream& file, CStackInput& input)
{
    CNpyHeader header;
    std::string strError = ReadNpyHeader(file, header);
    if (!strError.empty())
        return strError;
    if (header.m_strDescr != "<f4" || header.m_bFortranOrder)
        return "not a little-endian float32 array in C order";
    input.m_nDataOffset = header.m_nDataOffset;
    input.m_shape = header.m_shape;
    return {};
}

// The record's field at the path of keys, or null with strError naming the field.
const CJson* Field(const CJson& record, std::initializer_list<const char*> keys,
                   std::string& strError)
{
    const CJson* pValue = &record;
    std::string strName;
    for (const char* szKey : keys)
    {
        if (!pValue->is_object())
        {
            strError = "its field " + strName + " is not an object";
            return nullptr;
        }
        strName += strName.empty() ? szKey : std::string(".") + szKey;
        if (!pValue->contains(szKey))
        {
            strError = "it has no field " + strName;
            return nullptr;
        }
        pValue = &(*pValue)[szKey];
    }
    return pValue;
}

// The record's fields that stack reads, each of its type; empty or what is wrong.
std::string CheckRecord(const CStackInput& input)
{
    std::string strError;
    const CJson& record = input.m_record;
    if (!record.is_object())
        return "it is not a JSON object";
    for (const char* szAxis : {"mz", "rows"})
    {
        const CJson* pAxis = Field(record, {"axes", szAxis}, strError);
        if (!pAxis)
            return strError;
        if (!pAxis->is_array() ||
            !std::all_of(pAxis->begin(), pAxis->end(),
                         [](const CJson& value) { return value.is_number() || value.is_null(); }))
            return std::string("its field axes.") + szAxis + " is not an array of numbers";
    }
    const CJson* pRowAxis = Field(record, {"parameters", "row_axis"}, strError);
    if (!pRowAxis)
        return strError;
    if (!pRowAxis->is_string())
        return "its field parameters.row_axis is not a text";
    const CJson* pInput = Field(record, {"input", "path"}, strError);
    if (!pInput)
        return strError;
    if (!pInput->is_string())
        return "its field input.path is not a text";
    return {};
}

std::string ReadStackInput(const std::string& strPath, CStackInput& input)
{
    input.m_strPath = strPath;
    std::error_code error;
    if (!std::filesystem::exists(strPath, error))
        return std::string("cannot open: ") + std::strerror(ENOENT);
    input.m_bSparse = std::filesystem::path(strPath).extension() == ".npz";
    std::string strError;
    if (input.m_bSparse)
        strError = ReadCsrShape(strPath, input.m_shape);
    else
    {
        std::ifstream file(strPath, std::ios::binary);
        if (!file)
            return std::string("cannot open: ") + std::strerror(errno);
        strError = ReadNpyInput(file, input);
    }
    if (!strError.empty())
        return strError;
    // Matrices of m/z by rows, or dense cubes of m/z by rows by ion mobility, whose record
    // names the third axis (checked below); either stacks by its m/z lines.
    if (input.m_shape.size() != 2 && (input.m_shape.size() != 3 || input.m_bSparse))
        return "its shape " + ShapeText(input.m_shape) +
               " is not that of m/z by rows (or by rows by ion mobility)";
    if (std::find(input.m_shape.begin(), input.m_shape.end(), 0) != input.m_shape.end())
        return "its shape " + ShapeText(input.m_shape) + " holds no cells";
    if (!input.m_bSparse)
    {
        const uint64_t nSize = std::filesystem::file_size(strPath, error);
        // The cells' bytes, without wrapping: a shape too large for the file is refused
        // before its product is taken.
        const uint64_t nCellBytes = nSize >= input.m_nDataOffset ? nSize - input.m_nDataOffset : 0;
        uint64_t nLeft = nCellBytes / sizeof(float);
        bool bFits = !error && nSize >= input.m_nDataOffset;
        for (uint64_t n : input.m_shape)
        {
            bFits = bFits && n <= nLeft;
            nLeft = bFits ? nLeft / n : 0;
        }
        if (!bFits || nCellBytes != input.m_shape[0] * input.LineCells() * sizeof(float))
            return "its size is not that of its shape " + ShapeText(input.m_shape);
    }

    input.m_strRecord = std::filesystem::path(strPath).replace_extension(".json").string();
    // A record holds the axes' values: some tens of bytes a value at most.
    const uint64_t nMaxRecord =
        (uint64_t(1) << 20) +
        64 * std::accumulate(input.m_shape.begin(), input.m_shape.end(), uint64_t(0));
    std::string strText;
    strError = ReadCappedFile(input.m_strRecord, nMaxRecord, strText);
    if (!strError.empty())
        return "its record " + input.m_strRecord + ": " + strError;
    input.m_record = CJson::parse(strText, nullptr, false);
    if (input.m_record.is_discarded())
        return "its record " + input.m_strRecord + " is not JSON";
    strError = CheckRecord(input);
    if (!strError.empty())
        return "its record " + input.m_strRecord + ": " + strError;
    const size_t nMzValues = input.m_record["axes"]["mz"].size();
    const size_t nRowValues = input.m_record["axes"]["rows"].size();
    if (nMzValues != input.m_shape[0] || nRowValues != input.m_shape[1])
        return "its shape " + ShapeText(input.m_shape) + " is not that of its record's axes (" +
               std::to_string(nMzValues) + " m/z by " + std::to_string(nRowValues) + " rows, " +
               input.m_strRecord + ")";
    const CJson& axes = input.m_record["axes"];
    const size_t nMobilityValues =
        axes.contains("mobility") && axes["mobility"].is_array() ? axes["mobility"].size() : 0;
    if (input.m_shape.size() == 3 && nMobilityValues != input.m_shape[2])
        return "its shape " + ShapeText(input.m_shape) + " is not that of its record's axes (" +
               std::to_string(nMobilityValues) + " mobility values, " + input.m_strRecord + ")";
    if (input.m_shape.size() == 2 && nMobilityValues != 0)
        return "its record " + input.m_strRecord + " is that of a cube, its array a matrix";
    return {};
}

// Why a matrix cannot be stacked with the first, or empty.
std::string DiffersFrom(const CStackInput& first, const CStackInput& input)
{
    const CJson& record = input.m_record;
    const CJson& firstRecord = first.m_record;
    if (record["axes"]["mz"] != firstRecord["axes"]["mz"])
        return "its m/z axis differs from that of " + first.m_strPath;
    if (record["parameters"]["row_axis"] != firstRecord["parameters"]["row_axis"] ||
        record["axes"]["rows"] != firstRecord["axes"]["rows"])
        return "its row axis differs from that of " + first.m_strPath;
    if (input.m_shape.size() != first.m_shape.size() ||
        record["axes"].value("mobility", CJson()) != firstRecord["axes"].value("mobility", CJson()))
        return "its ion mobility axis differs from that of " + first.m_strPath;
    return {};
}

// The m/z lines of one input, block by block, from its file: a .npy read in place, a .npz's
// sparse rows read whole first (they are what a sparse matrix is small for).
class CLineSource
{
public:
    // Empty or why the input's cells cannot be read.
    std::string Open(const CStackInput& input)
    {
        m_pInput = &input;
        if (input.m_bSparse)
        {
            const std::string strError = ReadCsrNpz(input.m_strPath, m_csr);
            if (strError.empty() && m_csr.m_shape != input.m_shape)
                return "its shape changed while it was stacked";
            return strError;
        }
        m_file.open(input.m_strPath, std::ios::binary);
        return m_file ? std::string() : std::string("cannot open: ") + std::strerror(errno);
    }

    bool Read(uint64_t nFirst, uint64_t nCount, float* pLines)
    {
        if (Interrupted())
            return false;
        if (m_pInput->m_bSparse)
        {
            m_csr.Expand(nFirst, nCount, pLines);
            return true;
        }
        const uint64_t nLineBytes = m_pInput->LineCells() * sizeof(float);
        m_file.seekg(std::streamoff(m_pInput->m_nDataOffset + nFirst * nLineBytes));
        m_file.read(reinterpret_cast<char*>(pLines), std::streamsize(nCount * nLineBytes));
        m_bFailed = m_bFailed || !m_file;
        return !m_bFailed;
    }

    bool Failed() const { return m_bFailed; }

private:
    const CStackInput* m_pInput = nullptr;
    std::ifstream m_file;
    CCsrMatrix m_csr;
    bool m_bFailed = false;
};

} // namespace

bool CCliTool::IsStudyFile(const std::string& strPath)
{
    const std::string strExtension = std::filesystem::path(strPath).extension().string();
    return strExtension == ".h5" || strExtension == ".hdf5";
}

std::shared_ptr<CStudyWriter> CCliTool::OpenStudy(const std::string& strPath, bool bReplace)
{
    auto pStudy = std::make_shared<CStudyWriter>();
    // Replaced only once the study's lock is held.
    const std::string strReason =
        pStudy->Open(strPath, m_bSparse ? EStudyLayout::Sparse : EStudyLayout::Dense,
                     FromName<EStudyFilter>(m_strCompression), bReplace);
    if (strReason.empty())
        return pStudy;
    ReportFailure(strPath, strReason);
    return nullptr;
}

EOutcome CCliTool::RunStack()
{
    const std::string strRecord = RecordFor(m_strOutput);
    for (const std::string& strFile : {m_strOutput, strRecord})
    {
        // Not even with --force: an input, or its record, would be lost while it is read.
        for (const std::string& strInput : m_inputs)
            for (const std::string& strRead :
                 {strInput, std::filesystem::path(strInput).replace_extension(".json").string()})
                if (!strFile.empty() && SameFile(strFile, strRead))
                {
                    ReportFailure(strFile, "output " + strFile + " is the input " + strRead +
                                               " itself; nothing was written");
                    return Finish();
                }
        const std::string strRefusal = RefuseOutput(strFile, m_bForce);
        if (!strRefusal.empty())
        {
            ReportFailure(strFile, strRefusal);
            return Finish();
        }
    }
    // Every matrix is checked before a byte is written: a study stacked on mixed axes is
    // refused whole.
    std::vector<CStackInput> inputs(m_inputs.size());
    for (size_t i = 0; i < m_inputs.size(); ++i)
    {
        std::string strReason = ReadStackInput(m_inputs[i], inputs[i]);
        if (strReason.empty() && i > 0)
            strReason = DiffersFrom(inputs[0], inputs[i]);
        if (!strReason.empty())
        {
            ReportFailure(m_inputs[i], strReason);
            return Finish();
        }
        inputs[i].m_inputPath = inputs[i].m_record["input"]["path"];
        if (i > 0)
            inputs[i].m_record = CJson(); // read again when it joins a study file
    }

    const CStackInput& first = inputs[0];
    const uint64_t nLineBytes = first.LineCells() * sizeof(float);
    CJson runs = CJson::array();
    for (const CStackInput& input : inputs)
        runs.push_back({{"matrix", input.m_strPath},
                        {"input", input.m_inputPath},
                        {"record", input.m_strRecord}});
    if (IsStudyFile(m_strOutput) && first.m_shape.size() == 3)
    {
        ReportFailure(m_inputs[0], "a cube of m/z by rows by ion mobility; a study file holds "
                                   "matrices (stack cubes into a .npy)");
        return Finish();
    }
    if (IsStudyFile(m_strOutput))
    {
        if (!StackStudy(inputs))
            return Finish();
    }
    else
    {
        COutputFile file;
        if (!file.Open(m_strOutput))
        {
            ReportFailure(m_strOutput, CannotOpen(m_strOutput, file.Error()));
            return Finish();
        }
        std::vector<uint64_t> shape{inputs.size()};
        shape.insert(shape.end(), first.m_shape.begin(), first.m_shape.end());
        const std::string strHeader = NpyHeader("<f4", shape);
        file.Append(strHeader.data(), strHeader.size());
        // Whole m/z lines at a time, as many as half the file's buffer holds (one at least).
        const uint64_t nBlock = std::max<uint64_t>(1, COutputFile::BUFFER_SIZE / 2 / nLineBytes);
        std::unique_ptr<float[]> pBlock(new float[nBlock * first.LineCells()]);
        for (const CStackInput& input : inputs)
        {
            CLineSource source;
            std::string strError = source.Open(input);
            for (uint64_t j0 = 0; strError.empty() && j0 < input.m_shape[0] && !file.Failed();
                 j0 += nBlock)
            {
                const uint64_t nCount = std::min(nBlock, input.m_shape[0] - j0);
                if (!source.Read(j0, nCount, pBlock.get()))
                    strError = Interrupted() ? "" : "cannot read its cells";
                if (!strError.empty() || Interrupted())
                    break;
                file.Append(reinterpret_cast<const char*>(pBlock.get()), nCount * nLineBytes);
            }
            if (!strError.empty())
            {
                ReportFailure(input.m_strPath, strError);
                return Finish(); // the output is discarded
            }
            if (Interrupted())
                return Finish();
        }
        if (!file.Commit())
        {
            ReportFailure(m_strOutput, std::string("cannot write: ") + std::strerror(file.Error()));
            return Finish();
        }
    }
    if (strRecord.empty())
        return Finish();
    CJson record;
    record["record"] = "orvanto stack";
    record["program"] = {{"name", "orvanto-cli"}, {"version", ORVANTO_VERSION}};
    record["stack"] = m_strOutput;
    std::vector<uint64_t> shape{inputs.size()};
    shape.insert(shape.end(), first.m_shape.begin(), first.m_shape.end());
    record["shape"] = shape;
    record["dimensions"] = {"run", "mz", first.m_record["parameters"]["row_axis"]};
    if (first.m_shape.size() == 3)
        record["dimensions"].push_back("mobility");
    record["grid"] = first.m_record.value("grid", CJson(nullptr));
    record["runs"] = runs;
    record["axes"] = first.m_record["axes"];
    const std::string strReason = WriteJsonFile(record, strRecord);
    if (!strReason.empty())
        ReportFailure(strRecord, strReason);
    return Finish();
}

bool CCliTool::StackStudy(const std::vector<CStackInput>& inputs)
{
    const std::shared_ptr<CStudyWriter> pStudy = OpenStudy(m_strOutput, m_bForce);
    if (!pStudy)
        return false;
    const CStackInput& first = inputs[0];
    CStudyShape shape;
    shape.m_runShape = first.m_shape;
    for (const CJson& value : first.m_record["axes"]["mz"])
        shape.m_mzAxis.push_back(value.is_number() ? value.get<float>() : NAN);
    for (const CJson& value : first.m_record["axes"]["rows"])
        shape.m_rowAxis.push_back(value.is_number() ? value.get<float>() : NAN);
    shape.m_eRows =
        first.m_record["parameters"]["row_axis"].is_string()
            ? FromName<ERowAxis>(first.m_record["parameters"]["row_axis"].get<std::string>())
                  .value_or(ERowAxis::Scan)
            : ERowAxis::Scan;
    // The grid the matrices were made on, when its file is still there; the axes are kept
    // either way.
    const CJson& grid = first.m_record.value("grid", CJson(nullptr));
    CGridFile gridFile;
    if (grid.is_string() && ReadGridFile(grid.get<std::string>(), gridFile).empty())
        shape.m_strGridJson = GridJson(gridFile).dump();
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        m_pSink->Show("stack: [" + std::to_string(i + 1) + "/" + std::to_string(inputs.size()) +
                      "] " + inputs[i].m_strPath);
        // Each input's record is read again, and checked again: it may have changed since.
        CStackInput input;
        std::string strError = ReadStackInput(inputs[i].m_strPath, input);
        if (strError.empty() && i > 0)
            strError = DiffersFrom(first, input);
        CLineSource source;
        if (strError.empty())
            strError = source.Open(input);
        if (strError.empty())
        {
            const std::string strName =
                std::filesystem::path(input.m_strPath).filename().replace_extension().string();
            strError = pStudy->Append(strName, StudyRecordText(input.m_record), shape,
                                      [&source](uint64_t nFirst, uint64_t nCount, float* pLines)
                                      { return source.Read(nFirst, nCount, pLines); });
            if (source.Failed())
                strError = "cannot read its cells";
        }
        m_pSink->Clear();
        if (Interrupted())
            return false;
        if (!strError.empty())
        {
            ReportFailure(input.m_strPath, strError);
            return false; // the study keeps the runs before it
        }
    }
    return true;
}
