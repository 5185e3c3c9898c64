// Reading matrices back: every number of a file the writer wrote, and a clear refusal, with
// line and field, of anything in another shape.

#include "MatrixReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace
{
// The writer's numbers have six decimals; a value read back is the nearest float to them.
bool SameToSixDecimals(float fWritten, float fRead)
{
    // The writer's rounding to six decimals is off by up to half of the last digit, 5e-7; the
    // second term leaves room for rounding to a float, which grows with the value. At 1000 the
    // allowance is about 1e-4. Infinity and NaN fail here even against themselves, because their
    // difference is NaN.
    return std::fabs(double(fWritten) - double(fRead)) <= 5e-7 + 1e-7 * std::fabs(double(fWritten));
}

TEST(MatrixReader, ReadsBackWhatTheWriterWrote)
{
    const struct
    {
        int32_t m_nAxis;
        uint32_t m_nRowBins;
        int32_t m_bIntegrate;
    } CASES[] = {{0, 75, 1}, {1, 100, 0}};
    for (const auto& testCase : CASES)
    {
        CTempDir dir;
        // The job gets a pointer to the host, so the host is declared first and destroyed after
        // it.
        CFakeHost host;
        CBinningJob job;
        InitJobLikeDialog(job, &host);
        CBinningParameters parameters;
        parameters.m_nAxis = testCase.m_nAxis;
        parameters.m_bIntegrate = testCase.m_bIntegrate;
        job.SetParameters(parameters);
        host.m_strOpenAnswer = SamplePath();
        // The reader below opens this same path, so the round trip holds only if ProcessInput
        // writes its file here.
        host.m_strSaveAnswer = dir.Path("sample.csv");
        ASSERT_EQ(job.ProcessInput(), 1);

        CMatrix matrix;
        ASSERT_EQ(ReadMatrixFile(dir.Path("sample.csv"), matrix), "");
        EXPECT_EQ(matrix.m_eRows, testCase.m_nAxis != 0 ? ERowAxis::Time : ERowAxis::Scan);
        // Both axis lengths are asserted before the loops, which index the job's arrays and the
        // matrix by the job's own counts.
        ASSERT_EQ(matrix.m_mzAxis.size(), job.m_nMzBins);
        ASSERT_EQ(matrix.m_rowAxis.size(), job.m_nRowBins);
        for (uint32_t j = 0; j < job.m_nMzBins; ++j)
            ASSERT_TRUE(SameToSixDecimals(job.m_pMzAxis[j], matrix.m_mzAxis[j])) << j;
        for (uint32_t i = 0; i < job.m_nRowBins; ++i)
            ASSERT_TRUE(SameToSixDecimals(job.m_pRowAxis[i], matrix.m_rowAxis[i])) << i;
        size_t nNonZero = 0;
        // One flat index serves both grids, so this checks the order of the cells as well as their
        // values: a transposed read would fail.
        for (size_t k = 0; k < matrix.m_values.size(); ++k)
        {
            ASSERT_TRUE(SameToSixDecimals(job.m_pIntensity[k], matrix.m_values[k])) << k;
            nNonZero += matrix.m_values[k] != 0.0f;
        }
        EXPECT_GT(nNonZero, matrix.m_values.size() / 10); // not a grid of zeros
    }
}

// A map of m/z by ion mobility names its rows so, and they are labelled so.
TEST(MatrixReader, ReadsRowsOfIonMobility)
{
    // The header's first field names the kind of row and its other fields are the row values. A
    // later line holds an m/z and then one intensity per row, so this is one m/z bin, 100, with
    // two rows.
    std::istringstream input("IonMobility->,0.600000,1.600000\n100.000000,1.000000,2.000000\n");
    CMatrix matrix;
    ASSERT_EQ(ReadMatrix(input, matrix), "");
    EXPECT_EQ(matrix.m_eRows, ERowAxis::Mobility);
    // Exact comparison works because the text 0.600000 and the literal 0.6f both become the same
    // nearest float.
    EXPECT_EQ(matrix.m_rowAxis, (std::vector<float>{0.6f, 1.6f}));
    EXPECT_STREQ(RowAxisWords(matrix.m_eRows).m_szTitle, "Ion mobility");
}

// The spellings printf gives the numbers without digits are the writer's too.
TEST(MatrixReader, AcceptsEveryNumberTheWriterSpells)
{
    std::istringstream input("RetentionTime->,-0.500000,1.250000\n"
                             "100.000000,inf,-0.000000\n"
                             "100.500000,nan,12345678901234567890.000000\n");
    CMatrix matrix;
    ASSERT_EQ(ReadMatrix(input, matrix), "");
    EXPECT_EQ(matrix.m_eRows, ERowAxis::Time);
    EXPECT_EQ(matrix.m_rowAxis, (std::vector<float>{-0.5f, 1.25f}));
    EXPECT_EQ(matrix.m_mzAxis, (std::vector<float>{100.0f, 100.5f}));
    // The size is asserted first because the checks below index all four cells. The line of m/z
    // 100 holds inf and -0, which land at indexes 0 and 2; the line of m/z 100.5 fills 1 and 3.
    ASSERT_EQ(matrix.m_values.size(), 4u);
    // Row-major by row bin, as the job keeps its grid: the file's columns become rows.
    EXPECT_TRUE(std::isinf(matrix.m_values[0]));
    EXPECT_TRUE(std::isnan(matrix.m_values[1]));
    // Negative zero compares equal to zero, so this accepts either sign.
    EXPECT_EQ(matrix.m_values[2], 0.0f);
    // The number is larger than a signed 64-bit integer can hold, so a reader that parsed the
    // whole part into one would fail here.
    EXPECT_EQ(matrix.m_values[3], 12345678901234567890.0f);
}

TEST(MatrixReader, RefusesOtherShapesSayingWhere)
{
    // Two row values make three header fields, so a data line needs exactly three: the m/z and two
    // intensities.
    const std::string HEADER = "ScanNum->,1.000000,2.000000\n";
    // Lines and fields are counted from 1, and field 1 of a data line is its m/z. Infinity and NaN
    // are refused on both axes, although the test above accepts them as intensities.
    const struct
    {
        std::string m_strText;
        std::string m_strWhere; // the message starts with this
        std::string m_strWhat;  // and holds this
    } CASES[] = {
        {"", "line 1: ", "empty"},
        {"Scan->,1.000000\n100.000000,1.000000\n", "line 1, field 1: ", "'Scan->'"},
        {"ScanNum->\n100.000000\n", "line 1: ", "no row values"},
        {HEADER, "line 2: ", "no m/z lines"},
        {HEADER + "100.000000,1.000000\n", "line 2, field 2: ", "header line has 3 fields"},
        {HEADER + "100.000000,1.000000,2.000000,3.000000\n", "line 2, field 4: ", "more fields"},
        {HEADER + "100.000000,1.00000,2.000000\n", "line 2, field 2: ", "'1.00000'"},
        {HEADER + "100.000000,1.0000000,2.000000\n", "line 2, field 2: ", "six decimals"},
        {HEADER + "100.000000,1.000000,1e3\n", "line 2, field 3: ", "'1e3'"},
        {HEADER + "100.000000, 1.000000,2.000000\n", "line 2, field 2: ", "' 1.000000'"},
        {HEADER + "100.000000,+1.000000,2.000000\n", "line 2, field 2: ", "six decimals"},
        {HEADER + "100.000000,.000000,2.000000\n", "line 2, field 2: ", "six decimals"},
        {HEADER + "100.000000,\"1.000000\",2.000000\n", "line 2, field 2: ", "six decimals"},
        {HEADER + "100.000000,1.000000,\n", "line 2, field 3: ", "''"},
        {HEADER + "inf,1.000000,2.000000\n", "line 2, field 1: ", "finite"},
        {"ScanNum->,nan,2.000000\n100.000000,1.000000,2.000000\n", "line 1, field 2: ", "finite"},
        {"ScanNum->,1.000000,2.000000\r\n100.000000,1.000000,2.000000\r\n", "line 1: ", "CR LF"},
        {HEADER + "100.000000,1.000000,2.000000", "line 2: ", "no line end"},
        {HEADER + "100.000000,1.000000,2.000000\n\n", "line 3: ", "empty line"},
        {HEADER + "100.000000,1.000000,2.000000\n101.000000;1.000000;2.000000\n",
         "line 3, field 1: ", "ends here"},
    };
    for (const auto& testCase : CASES)
    {
        std::istringstream input(testCase.m_strText);
        CMatrix matrix;
        // A marker value that none of the inputs contains, to show whether a refused read touched
        // the caller's matrix.
        matrix.m_mzAxis = {42.0f};
        const std::string strError = ReadMatrix(input, matrix);
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix. It also fails on the empty string that means success.
        EXPECT_EQ(strError.rfind(testCase.m_strWhere, 0), 0u) << testCase.m_strText << strError;
        EXPECT_NE(strError.find(testCase.m_strWhat), std::string::npos)
            << testCase.m_strText << strError;
        EXPECT_EQ(matrix.m_mzAxis, std::vector<float>{42.0f}); // left alone
    }
}

// The two failures must be told apart by their messages. Only a part of each is compared, which
// leaves the rest of the wording free to change.
TEST(MatrixReader, SaysWhyAFileCannotBeRead)
{
    CTempDir dir;
    CMatrix matrix;
    EXPECT_NE(ReadMatrixFile(dir.Path("missing.csv"), matrix).find("cannot open"),
              std::string::npos);
    EXPECT_NE(ReadMatrixFile(dir.Path(""), matrix).find("folder"), std::string::npos);
}
} // namespace
