// orvanto-cli stack: the .npy matrices of one grid as one array, runs first.

#include "CliTool.h"

#include "CliHost.h"
#include "PassRunner.h"
#include "ProgressSink.h"
#include "matrix/ArrayFiles.h"
#include "matrix/OutputFile.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace
{
// A matrix to stack: its cells' place in its file and the record beside it.
class CStackInput
{
public:
    std::string m_strPath;
    uint64_t m_nDataOffset = 0;
    uint64_t m_nMz = 0, m_nRows = 0;
    CJson m_record;
};

// Reads the .npy header that process writes: float32, C order, two dimensions.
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
    unsigned long long nMz = 0, nRows = 0;
    const size_t nShape = strDict.find("'shape': (");
    if (nShape == std::string::npos ||
        std::sscanf(strDict.c_str() + nShape, "'shape': (%llu, %llu)", &nMz, &nRows) != 2)
        return "not a two-dimensional array";
    input.m_nDataOffset = 10 + nLength;
    input.m_nMz = nMz;
    input.m_nRows = nRows;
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
    if (error || nSize != input.m_nDataOffset + input.m_nMz * input.m_nRows * sizeof(float))
        return "its size is not that of its shape";

    const std::string strRecord = std::filesystem::path(strPath).replace_extension(".json");
    std::ifstream record(strRecord, std::ios::binary);
    std::ostringstream text;
    text << record.rdbuf();
    input.m_record = CJson::parse(text.str(), nullptr, false);
    if (!record || input.m_record.is_discarded() || !input.m_record.contains("axes"))
        return "no record with its axes beside it (" + strRecord + ")";
    return {};
}

} // namespace

EOutcome CCliTool::RunStack()
{
    const std::string strRecord = RecordFor(m_strOutput);
    for (const std::string& strFile : {m_strOutput, strRecord})
    {
        const std::string strRefusal = CCliHost::RefuseOutput(strFile, m_bForce);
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
        ReportFailure(m_strOutput, CCliHost::CannotOpen(m_strOutput, file.Error()));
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
        runs.push_back(
            {{"matrix", input.m_strPath},
             {"input", input.m_record["input"]["path"]},
             {"record",
              std::filesystem::path(input.m_strPath).replace_extension(".json").string()}});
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
    const std::string strReason = WriteRecord(record, strRecord);
    if (!strReason.empty())
        ReportFailure(strRecord, strReason);
    return Finish();
}
