// orvanto-cli stack: the .npy matrices of one grid as one array, runs first.

#include "CliTool.h"

#include "Interrupts.h"
#include "ProgressSink.h"
#include "matrix/ArrayFiles.h"
#include "matrix/OutputFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace
{
// A matrix to stack: its cells' place in its file and the record beside it.
class CStackInput
{
public:
    std::string m_strPath;
    std::string m_strRecord;
    uint64_t m_nDataOffset = 0;
    uint64_t m_nMz = 0, m_nRows = 0;
    CJson m_record;
};

// A whole number of digits alone at text[p] (spaces before it), moved past; false when there
// is none or it does not fit 64 bits.
bool ReadDimension(const std::string& strText, size_t& p, uint64_t& nValue)
{
    while (p < strText.size() && strText[p] == ' ')
        ++p;
    const char* const pEnd = strText.data() + strText.size();
    const auto result = std::from_chars(strText.data() + p, pEnd, nValue);
    if (result.ec != std::errc() || result.ptr == strText.data() + p)
        return false;
    p = size_t(result.ptr - strText.data());
    return true;
}

// Reads the .npy header that process writes: float32, C order, two dimensions, each a whole
// number of digits (no sign).
std::string ReadNpyHeader(std::ifstream& file, CStackInput& input)
{
    char prefix[10];
    if (!file.read(prefix, sizeof prefix) || std::memcmp(prefix, "\x93NUMPY", 6) != 0)
        return "not a NumPy array (.npy)";
    if (prefix[6] != 1)
        return "a .npy file of a version other than 1.0";
    const size_t nLength = size_t(uint8_t(prefix[8])) | size_t(uint8_t(prefix[9])) << 8;
    std::string strDict(nLength, '\0');
    if (!file.read(strDict.data(), std::streamsize(nLength)))
        return "its .npy header is cut short";
    if (strDict.find("'descr': '<f4'") == std::string::npos ||
        strDict.find("'fortran_order': False") == std::string::npos)
        return "not a little-endian float32 array in C order";
    constexpr std::string_view SHAPE = "'shape': (";
    uint64_t nMz = 0, nRows = 0;
    size_t p = strDict.find(SHAPE);
    bool bRead = p != std::string::npos;
    if (bRead)
    {
        p += SHAPE.size();
        bRead = ReadDimension(strDict, p, nMz) && p < strDict.size() && strDict[p] == ',' &&
                ReadDimension(strDict, ++p, nRows);
        while (bRead && p < strDict.size() && strDict[p] == ' ')
            ++p;
        bRead = bRead && p < strDict.size() && strDict[p] == ')';
    }
    if (!bRead)
        return "its .npy header gives no shape of two whole numbers";
    if (nMz == 0 || nRows == 0)
        return "its shape (" + std::to_string(nMz) + ", " + std::to_string(nRows) +
               ") holds no cells";
    input.m_nDataOffset = 10 + nLength;
    input.m_nMz = nMz;
    input.m_nRows = nRows;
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
    std::ifstream file(strPath, std::ios::binary);
    if (!file)
        return std::string("cannot open: ") + std::strerror(errno);
    std::string strError = ReadNpyHeader(file, input);
    if (!strError.empty())
        return strError;
    std::error_code error;
    const uint64_t nSize = std::filesystem::file_size(strPath, error);
    // The cells' bytes, without wrapping: a shape too large for the file is refused before
    // its product is taken.
    const uint64_t nCellBytes = nSize >= input.m_nDataOffset ? nSize - input.m_nDataOffset : 0;
    if (error || nSize < input.m_nDataOffset || input.m_nMz > nCellBytes / sizeof(float) ||
        input.m_nRows > nCellBytes / sizeof(float) / input.m_nMz ||
        nCellBytes != input.m_nMz * input.m_nRows * sizeof(float))
        return "its size is not that of its shape (" + std::to_string(input.m_nMz) + ", " +
               std::to_string(input.m_nRows) + ")";

    input.m_strRecord = std::filesystem::path(strPath).replace_extension(".json").string();
    // A record holds the axes' values: some tens of bytes a value at most.
    const uint64_t nMaxRecord = (uint64_t(1) << 20) + 64 * (input.m_nMz + input.m_nRows);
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
    if (nMzValues != input.m_nMz || nRowValues != input.m_nRows)
        return "its shape (" + std::to_string(input.m_nMz) + ", " + std::to_string(input.m_nRows) +
               ") is not that of its record's axes (" + std::to_string(nMzValues) + " m/z by " +
               std::to_string(nRowValues) + " rows, " + input.m_strRecord + ")";
    return {};
}

} // namespace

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
        {
            const CJson& first = inputs[0].m_record;
            const CJson& record = inputs[i].m_record;
            if (record["axes"]["mz"] != first["axes"]["mz"])
                strReason = "its m/z axis differs from that of " + m_inputs[0];
            else if (record["parameters"]["row_axis"] != first["parameters"]["row_axis"] ||
                     record["axes"]["rows"] != first["axes"]["rows"])
                strReason = "its row axis differs from that of " + m_inputs[0];
        }
        if (!strReason.empty())
        {
            ReportFailure(m_inputs[i], strReason);
            return Finish();
        }
    }

    const CStackInput& first = inputs[0];
    const size_t nBytes = size_t(first.m_nMz * first.m_nRows * sizeof(float));
    COutputFile file;
    if (!file.Open(m_strOutput))
    {
        ReportFailure(m_strOutput, CannotOpen(m_strOutput, file.Error()));
        return Finish();
    }
    const std::string strHeader = NpyHeader("<f4", {inputs.size(), first.m_nMz, first.m_nRows});
    file.Append(strHeader.data(), strHeader.size());
    constexpr size_t PIECE = COutputFile::BUFFER_SIZE / 2;
    CJson runs = CJson::array();
    for (const CStackInput& input : inputs)
    {
        std::ifstream in(input.m_strPath, std::ios::binary);
        in.seekg(std::streamoff(input.m_nDataOffset));
        for (size_t nDone = 0; nDone < nBytes && in && !file.Failed() && !Interrupted();)
        {
            const size_t nPiece = std::min(PIECE, nBytes - nDone);
            char* p = file.Reserve(nPiece);
            in.read(p, std::streamsize(nPiece));
            file.Advance(p + in.gcount());
            nDone += size_t(in.gcount());
        }
        if (!in)
        {
            ReportFailure(input.m_strPath, "cannot read its cells");
            return Finish(); // the output is discarded
        }
        runs.push_back({{"matrix", input.m_strPath},
                        {"input", input.m_record["input"]["path"]},
                        {"record", input.m_strRecord}});
    }
    if (Interrupted())
        return Finish();
    if (!file.Commit())
    {
        ReportFailure(m_strOutput, std::string("cannot write: ") + std::strerror(file.Error()));
        return Finish();
    }
    if (strRecord.empty())
        return Finish();
    CJson record;
    record["record"] = "orvanto stack";
    record["program"] = {{"name", "orvanto-cli"}, {"version", ORVANTO_VERSION}};
    record["stack"] = m_strOutput;
    record["shape"] = {inputs.size(), first.m_nMz, first.m_nRows};
    record["dimensions"] = {"run", "mz", first.m_record["parameters"]["row_axis"]};
    record["grid"] = first.m_record.value("grid", CJson(nullptr));
    record["runs"] = runs;
    record["axes"] = first.m_record["axes"];
    const std::string strReason = WriteJsonFile(record, strRecord);
    if (!strReason.empty())
        ReportFailure(strRecord, strReason);
    return Finish();
}
