// Opening what Orvanto writes: .npy and .npz matrices with their records and stacked
// studies, read back cell for cell as the engine's writers wrote them; files that are not
// what they claim are refused with what is wrong.

#include "RunSource.h"
#include "EnumNames.h"

#include "TestSupport.h"
#include "matrix/ArrayFiles.h"
#include "matrix/OutputFile.h"
#include "matrix/StudyFile.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace
{
// 3 m/z bins by 2 rows: cell (i, j) = 10 i + j, one of them empty (a sparse .npz skips it).
CMatrix SmallRun(float fOffset = 0.0f)
{
    CMatrix matrix;
    matrix.m_mzAxis = {100.0f, 100.5f, 101.0f};
    matrix.m_rowAxis = {0.25f, 0.75f};
    matrix.m_eRows = ERowAxis::Time;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            matrix.m_values.push_back(i == 0 && j == 1 ? 0.0f : 10.0f * i + j + 1 + fOffset);
    return matrix;
}

std::string Written(const std::string& strPath, const CMatrix& matrix, bool bNpz)
{
    COutputFile file;
    EXPECT_TRUE(file.Open(strPath));
    const auto goOn = [](uint32_t) { return true; };
    EXPECT_EQ(bNpz ? WriteNpz(file, matrix.View(), "time", goOn)
                   : WriteNpy(file, matrix.View(), goOn),
              0);
    EXPECT_TRUE(file.Commit());
    return strPath;
}

nlohmann::json Record(const CMatrix& matrix)
{
    return {{"record", "orvanto matrix"},
            {"parameters", {{"row_axis", NameOf(matrix.m_eRows)}}},
            {"axes", {{"mz", matrix.m_mzAxis}, {"rows", matrix.m_rowAxis}}}};
}

void ExpectSame(const CMatrix& read, const CMatrix& written)
{
    EXPECT_EQ(read.m_mzAxis, written.m_mzAxis);
    EXPECT_EQ(read.m_rowAxis, written.m_rowAxis);
    EXPECT_EQ(read.m_values, written.m_values);
    EXPECT_EQ(read.m_eRows, written.m_eRows);
}

CMatrix Loaded(const std::string& strPath, size_t nRun = 0)
{
    std::string strError;
    const auto pSource = OpenRunSource(strPath, strError);
    EXPECT_TRUE(pSource) << strError;
    CMatrix matrix;
    if (pSource)
    {
        EXPECT_EQ(pSource->LoadRun(nRun, matrix, {}), "");
    }
    return matrix;
}

TEST(RunSource, NpyAndNpzReadBackWithTheirRecords)
{
    CTempDir dir;
    const CMatrix run = SmallRun();
    for (const bool bNpz : {false, true})
    {
        SCOPED_TRACE(bNpz ? "npz" : "npy");
        const std::string strMatrix = Written(dir.Path(bNpz ? "run.npz" : "run.npy"), run, bNpz);
        dir.Write(bNpz ? "run.json" : "run.json", Record(run).dump());
        ExpectSame(Loaded(strMatrix), run);
    }
    // An .npz carries its axes: it opens without a record too.
    const std::string strAlone = Written(dir.Path("alone.npz"), run, true);
    ExpectSame(Loaded(strAlone), run);
}

TEST(RunSource, StackedStudyListsAndLoadsEachRun)
{
    CTempDir dir;
    const CMatrix first = SmallRun(), second = SmallRun(100.0f);
    // As orvanto-cli stack writes it: each run's cells as its .npy holds them, runs first.
    std::string strBytes = NpyHeader("<f4", {2, 3, 2});
    for (const CMatrix* pRun : {&first, &second})
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 2; ++i)
            {
                const float f = pRun->m_values[size_t(i * 3 + j)];
                strBytes.append(reinterpret_cast<const char*>(&f), sizeof f);
            }
    const std::string strStack = dir.Write("study.npy", strBytes);
    nlohmann::json record = {{"record", "orvanto stack"},
                             {"shape", {2, 3, 2}},
                             {"dimensions", {"run", "mz", "time"}},
                             {"runs",
                              {{{"matrix", "/data/a.npy"}, {"input", "/data/BSA1.mzML"}},
                               {{"matrix", "/data/b.npy"}, {"input", "/data/BSA2.mzML"}}}},
                             {"axes", {{"mz", first.m_mzAxis}, {"rows", first.m_rowAxis}}}};
    dir.Write("study.json", record.dump());

    std::string strError;
    const auto pSource = OpenRunSource(strStack, strError);
    ASSERT_TRUE(pSource) << strError;
    ASSERT_EQ(pSource->RunCount(), 2u);
    EXPECT_EQ(pSource->RunName(0), "BSA1.mzML");
    EXPECT_EQ(pSource->RunName(1), "BSA2.mzML");
    ExpectSame(Loaded(strStack, 1), second);
    ExpectSame(Loaded(strStack, 0), first);
}

// A study file as stack writes it from .npy matrices: its runs listed by name, each loaded
// with the cells and axes that its .npy gives.
TEST(RunSource, StudyFileListsAndLoadsEachRun)
{
    CTempDir dir;
    const CMatrix runs[] = {SmallRun(), SmallRun(100.0f)};
    CStudyShape shape;
    shape.m_runShape = {3, 2};
    shape.m_mzAxis = runs[0].m_mzAxis;
    shape.m_rowAxis = runs[0].m_rowAxis;
    shape.m_eRows = ERowAxis::Time;
    {
        CStudyWriter writer;
        ASSERT_EQ(writer.Open(dir.Path("study.h5"), EStudyLayout::Dense, EStudyFilter::Deflate),
                  "");
        for (const auto& [szName, run] : {std::pair("a", runs[0]), {"b", runs[1]}})
        {
            // The study's lines are the .npy's: one per m/z bin.
            const auto fnLines = [&run](uint64_t nFirst, uint64_t nCount, float* pLines)
            {
                for (uint64_t j = nFirst; j < nFirst + nCount; ++j)
                    for (uint64_t i = 0; i < 2; ++i)
                        *pLines++ = run.m_values[size_t(i * 3 + j)];
                return true;
            };
            ASSERT_EQ(writer.Append(szName, Record(run).dump(), shape, fnLines), "");
        }
    }

    std::string strError;
    const auto pSource = OpenRunSource(dir.Path("study.h5"), strError);
    ASSERT_TRUE(pSource) << strError;
    ASSERT_EQ(pSource->RunCount(), 2u);
    EXPECT_EQ(pSource->RunName(0), "a");
    EXPECT_EQ(pSource->RunName(1), "b");
    for (size_t nRun : {1, 0})
    {
        const std::string strNpy =
            Written(dir.Path("run" + std::to_string(nRun) + ".npy"), runs[nRun], false);
        dir.Write("run" + std::to_string(nRun) + ".json", Record(runs[nRun]).dump());
        const CMatrix fromNpy = Loaded(strNpy);
        ExpectSame(fromNpy, runs[nRun]);
        ExpectSame(Loaded(dir.Path("study.h5"), nRun), fromNpy);
    }
}

// Each file is a wrong one of its kind; the message says what is wrong.
TEST(RunSource, RefusesWhatItCannotShow)
{
    CTempDir dir;
    const CMatrix run = SmallRun();
    nlohmann::json shortAxis = Record(run);
    shortAxis["axes"]["mz"] = {100.0, 100.5};
    const std::string strNpy = Written(dir.Path("good.npy"), run, false);
    const std::string strCells = ReadFile(strNpy);
    const struct
    {
        const char* m_szName;
        std::string m_strBytes;
        std::string m_strRecord; // none when empty
        const char* m_szSaid;
        const char* m_szWhy;
    } CASES[] = {
        {"norecord.npy", strCells, "", "record", "a .npy's axes are in its record"},
        {"short.npy", strCells.substr(0, strCells.size() - 4), Record(run).dump(),
         "size is not that of its shape", "cut short"},
        {"axes.npy", strCells, shortAxis.dump(), "2 values for 3 bins", "axes of another grid"},
        {"stack.npy", strCells, nlohmann::json({{"record", "orvanto stack"}}).dump(),
         "three dimensions", "a matrix with a stack's record"},
        {"text.npy", "RetentionTime->,1.000000\n", Record(run).dump(), "not a NumPy array",
         "a CSV named .npy"},
        {"text.npz", "RetentionTime->,1.000000\n", "", "not an .npz", "a CSV named .npz"},
        {"", "", "", "cannot open: No such file", "a missing .npz (the file is not written)"},
    };
    for (const auto& testCase : CASES)
    {
        SCOPED_TRACE(testCase.m_szWhy);
        const std::string strPath = *testCase.m_szName
                                        ? dir.Write(testCase.m_szName, testCase.m_strBytes)
                                        : dir.Path("missing.npz");
        if (*testCase.m_szName && !testCase.m_strRecord.empty())
            dir.Write(
                std::string(testCase.m_szName).replace(strlen(testCase.m_szName) - 3, 3, "json"),
                testCase.m_strRecord);
        std::string strError;
        auto pSource = OpenRunSource(strPath, strError);
        CMatrix matrix;
        if (pSource)
            strError = pSource->LoadRun(0, matrix, {});
        EXPECT_NE(strError.find(testCase.m_szSaid), std::string::npos) << strError;
    }
}

// A header whose shape no memory holds, over a file as large as it says (sparse: it takes
// no room on the disk), is refused with the size; nothing that large is asked for.
TEST(RunSource, ShapeBeyondTheMemoryIsRefused)
{
    CTempDir dir;
    constexpr uint64_t BINS = 1u << 20; // each way: 4 TiB of cells
    const std::string strHeader = NpyHeader("<f4", {BINS, BINS});
    const std::string strPath = dir.Write("huge.npy", strHeader);
    std::error_code error;
    std::filesystem::resize_file(strPath, strHeader.size() + BINS * BINS * 4, error);
    if (error)
        GTEST_SKIP() << "no sparse file of 4 TiB here: " << error.message();
    std::string strAxis = "[0";
    for (uint64_t k = 1; k < BINS; ++k)
        strAxis += ",0";
    strAxis += "]";
    dir.Write("huge.json", R"({"record": "orvanto matrix", "axes": {"mz": )" + strAxis +
                               R"(, "rows": )" + strAxis + "}}");
    std::string strError;
    const auto pSource = OpenRunSource(strPath, strError);
    ASSERT_TRUE(pSource) << strError;
    CMatrix matrix;
    EXPECT_EQ(pSource->LoadRun(0, matrix, {}),
              "not enough memory for 1099511627776 cells (4398046511104 bytes)");
    EXPECT_TRUE(matrix.m_values.empty());
}

// A sparse matrix's indices are untrusted: one outside the shape is refused, not written
// outside the cells.
TEST(RunSource, NpzIndexOutsideItsShapeIsRefused)
{
    CTempDir dir;
    const std::string strGood = Written(dir.Path("good.npz"), SmallRun(), true);
    std::string strBytes = ReadFile(strGood);
    // The members are stored, not deflated: the indices' elements are in the file as written.
    // Row 1 of m/z bin 0 is the first index of value 1; it becomes 7.
    const std::string strHeader = NpyHeader("<i4", {5});
    const size_t nAt = strBytes.find(strHeader);
    ASSERT_NE(nAt, std::string::npos);
    const int32_t nOutside = 7;
    std::memcpy(strBytes.data() + nAt + strHeader.size() + 4, &nOutside, 4);
    const std::string strBad = dir.Write("bad.npz", strBytes);
    CNpzMatrix matrix;
    const std::string strError = ReadNpz(strBad, matrix, {});
    // libzip checks the member's CRC, or the index is found outside.
    EXPECT_FALSE(strError.empty());
}
} // namespace
