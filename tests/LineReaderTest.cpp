// How the reader cuts a file into reads: pieces of long lines, CR LF, zero bytes, Ctrl-Z.

#include "text/LineReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace
{
// How the reader is run: on the caller's thread, or by workers with small chunks so that
// chunk boundaries fall everywhere.
struct CReaderMode
{
    unsigned m_nWorkers;
    size_t m_nChunkBytes;
};
const CReaderMode READER_MODES[] = {{1, 0}, {2, 4096}, {3, 5000}};

// Every read of a file, as "kind:numbers:first:second" strings, and the position after
// each batch of reads.
std::vector<std::string> ReadAll(const std::string& strPath, CReaderMode mode,
                                 std::vector<uint64_t>* pPositions = nullptr)
{
    CLineReader reader;
    CSourceOptions options;
    options.m_nWorkers = mode.m_nWorkers;
    EXPECT_TRUE(reader.Open(strPath, options, mode.m_nChunkBytes));
    std::vector<std::string> reads;
    CLineRecord records[7]; // small batches: the batch boundary must not matter
    size_t n;
    do
    {
        n = reader.Read(records, 7);
        for (size_t i = 0; i < n; ++i)
        {
            const CLineRecord& r = records[i];
            std::string s = std::to_string(r.m_nKind) + ":" + std::to_string(r.m_nNumbers);
            if (r.m_nNumbers >= 1)
                s += ":" + std::to_string(r.m_fFirst);
            if (r.m_nNumbers >= 2)
                s += ":" + std::to_string(r.m_fSecond);
            reads.push_back(s);
        }
        if (pPositions)
            pPositions->push_back(reader.Position());
    } while (n == 7);
    EXPECT_FALSE(reader.Failed());
    if (strPath.find("ctrlz") == std::string::npos)
    {
        EXPECT_EQ(reader.Position(), reader.Size());
    }
    return reads;
}

std::string Padded(const std::string& strText, size_t nLength)
{
    return strText + std::string(nLength - strText.size(), ' ');
}

const std::string PEAK_1_2 = "3:2:1.000000:2.000000";
const std::string PEAK_3_4 = "3:2:3.000000:4.000000";
const std::string SCAN_17 = "1:1:17.000000";
const std::string SHORT = "0:0";
} // namespace

TEST(LineReader, CutsAFileIntoReads)
{
    const std::string strLong =
        Padded("7\t8", 1023) + Padded("9\t10", 1023) + Padded("11\t12", 453) + "\n";
    ASSERT_EQ(strLong.size(), 2500u);
    const std::string strCrLf1023 = Padded("1\t2", 1022) + "\r\n"; // 1023 characters once read

    struct
    {
        std::string m_strBytes;
        std::vector<std::string> m_reads;
        const char* m_szWhy;
    } cases[] = {
        {"", {}, "an empty file has no reads"},
        {"Scan\t\t17\n1\t2\n", {SCAN_17, PEAK_1_2}, "line feeds"},
        {"Scan\t\t17\n1\t2", {SCAN_17, PEAK_1_2}, "a missing last line feed"},
        {"Scan\t\t17\r\n1\t2\r\n", {SCAN_17, PEAK_1_2}, "CR LF reads as LF"},
        {"a\r\n1\t2\r\n", {SHORT, PEAK_1_2}, "CR LF counts as one character for short lines"},
        {"1\r2\t5\n", {"3:2:1.000000:2.000000"}, "a lone CR is white space in a line"},
        {"1\t2\r", {PEAK_1_2}, "a CR at the very end stays a character"},
        {strLong,
         {"3:2:7.000000:8.000000", "3:2:9.000000:10.000000", "3:2:11.000000:12.000000"},
         "2500 characters read as 1023, 1023 and 454"},
        {Padded("1\t2", 1023) + "\n", {PEAK_1_2, SHORT}, "1023 characters, then the LF alone"},
        {strCrLf1023 + "3\t4\n", {PEAK_1_2, PEAK_3_4}, "CR LF of a 1023-character read"},
        {"12\0 34\t5\n3\t4\n"s, {SHORT, PEAK_3_4}, "a zero byte ends the line's text"},
        {"1\t2\0 9\n3\t4\n"s, {PEAK_1_2, PEAK_3_4}, "... after the numbers"},
        {"1\t2\n\x1A"
         "3\t4\n",
         {PEAK_1_2},
         "Ctrl-Z ends the file"},
        {"1\t2\n\x1A", {PEAK_1_2}, "... also as the last byte"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szWhy);
        CTempDir dir;
        const bool bCtrlZ = c.m_strBytes.find('\x1A') != std::string::npos;
        const std::string strPath = dir.Write(bCtrlZ ? "ctrlz.txt" : "in.txt", c.m_strBytes);
        for (const CReaderMode& mode : READER_MODES)
            EXPECT_EQ(ReadAll(strPath, mode), c.m_reads) << mode.m_nWorkers << " workers";
    }
}

// Lines across block and chunk boundaries: every mix of endings, long lines, zero bytes and
// lone CRs reads the same whoever reads it, with the same positions; and the CR LF form
// reads as the LF form.
TEST(LineReader, BoundariesChangeNothing)
{
    std::string strLf, strMixed;
    for (int i = 0; i < 300000; ++i)
    {
        const std::string strLine = std::to_string(i) + "\t" + std::to_string(i % 97);
        strLf += strLine + "\n";
        strMixed += strLine + (i % 3 == 0 ? "\r\n" : "\n");
        if (i % 20000 == 0)
        {
            const std::string strLong = Padded("5\t5", 1500 + i / 20000 * 700);
            strLf += strLong + "\n"; // several reads
            strMixed += strLong + "\r\n";
        }
        if (i % 30011 == 0)
        {
            strLf += "7\r8\t9\0x\n"s;
            strMixed += "7\r8\t9\0x\n"s;
        }
    }
    CTempDir dir;
    const std::string strMixedPath = dir.Write("mixed.txt", strMixed);
    std::vector<uint64_t> sequentialPositions;
    const std::vector<std::string> reads =
        ReadAll(strMixedPath, READER_MODES[0], &sequentialPositions);
    EXPECT_EQ(reads, ReadAll(dir.Write("lf.txt", strLf), READER_MODES[0]));
    for (const CReaderMode& mode : {CReaderMode{2, 4096}, CReaderMode{2, 0}, CReaderMode{3, 9999}})
    {
        SCOPED_TRACE(mode.m_nChunkBytes);
        std::vector<uint64_t> positions;
        EXPECT_EQ(ReadAll(strMixedPath, mode, &positions), reads);
        EXPECT_EQ(positions, sequentialPositions);
    }
}

// One line of many megabytes without a line feed: read in 1023-byte pieces, also by workers.
TEST(LineReader, HugeLineWithoutLineFeed)
{
    std::string strHuge(3000000, '1');
    for (size_t i = 1023 * 7; i < strHuge.size(); i += 1023 * 101)
        strHuge[i] = '\t'; // pieces that start with "\t1..." read one number, others one too
    CTempDir dir;
    const std::string strPath = dir.Write("huge.txt", strHuge + "\r");
    const std::vector<std::string> reads = ReadAll(strPath, READER_MODES[0]);
    EXPECT_EQ(reads.size(), (strHuge.size() + 1 + 1022) / 1023);
    for (const CReaderMode& mode : READER_MODES)
        EXPECT_EQ(ReadAll(strPath, mode), reads);
}

TEST(LineReader, RefusesWhatItCannotOpen)
{
    CTempDir dir;
    CLineReader reader;
    EXPECT_FALSE(reader.Open(dir.Path("missing.txt")));
    EXPECT_FALSE(reader.Open(dir.Path(""))) << "a folder is no input file";
    CSourceOptions options;
    options.m_nWorkers = 2;
    EXPECT_FALSE(reader.Open(dir.Path(""), options)) << "... for workers neither";
}
