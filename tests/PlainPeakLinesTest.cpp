// The quick way through plain peak lines must give every line the record the general line
// patterns give it, and leave every other line to them.

#include "text/LineScanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
// The records of a text made of whole lines (no CR, zero byte or piece longer than 1023),
// each checked against ClassifyLine on the same line, by the build of the scanner for AVX2
// (where the processor runs it) or the plain one. Returns how many lines were read.
size_t ExpectSameAsGeneralBy(const std::string& strText, bool bAvx2)
{
    std::string strPadded = strText;
    strPadded.append(NUMBER_PADDING, '\0');
    const char* const pBegin = strPadded.data();
    const char* const pEnd = pBegin + strText.size();
    CLineScanner scanner;
    scanner.UseAvx2(bAvx2);
    scanner.Reset(pBegin, pEnd);
    std::vector<CLineRecord> records(strText.size() + 1);
    size_t n = 0;
    while (scanner.Position() < pEnd)
        n += scanner.Scan(records.data() + n, 5, pEnd); // small batches end windows early

    size_t nLine = 0;
    for (const char* p = pBegin; p < pEnd; ++nLine)
    {
        const char* pLf = static_cast<const char*>(memchr(p, '\n', size_t(pEnd - p)));
        const size_t nLength = pLf ? size_t(pLf + 1 - p) : size_t(pEnd - p);
        std::string strLine(p, nLength);
        strLine.append(NUMBER_PADDING, '\0');
        CLineRecord expected;
        ClassifyLine(strLine.data(), nLength, expected);
        p += nLength;

        const std::string strWhere = std::string(bAvx2 ? "AVX2, " : "plain x86-64, ") + "line " +
                                     std::to_string(nLine) + ": \"" + strLine.substr(0, nLength) +
                                     "\"";
        EXPECT_LT(nLine, n) << strWhere;
        if (nLine >= n)
            break;
        const CLineRecord& got = records[nLine];
        EXPECT_EQ(got.m_nKind, expected.m_nKind) << strWhere;
        EXPECT_EQ(got.m_nNumbers, expected.m_nNumbers) << strWhere;
        if (expected.m_nNumbers >= 1)
        {
            EXPECT_EQ(got.m_fFirst, expected.m_fFirst) << strWhere;
        }
        if (expected.m_nNumbers >= 2)
        {
            EXPECT_EQ(got.m_fSecond, expected.m_fSecond) << strWhere;
        }
        EXPECT_EQ(got.m_nEnd, uint32_t(p - pBegin)) << strWhere;
    }
    EXPECT_EQ(n, nLine);
    return nLine;
}

size_t ExpectSameAsGeneral(const std::string& strText)
{
    const size_t nLines = ExpectSameAsGeneralBy(strText, false);
    if (ProcessorHasAvx2())
    {
        EXPECT_EQ(ExpectSameAsGeneralBy(strText, true), nLines);
    }
    return nLines;
}

// Lines around the edges of what counts as plain.
const char* const EDGE_LINES[] = {
    "50.6771\t0.0\n",
    "1999.9999\t1773.4\n",
    "12345678.12345678\t1.5\n", // 8 digits on both sides: 16 in all
    "99999996.00000001\t1.0\n", // a mantissa above 2^53, just past a halfway point
    "123456789.5\t1.5\n",       // 9 whole digits
    "1.123456789\t1.5\n",       // 9 decimals
    "1.5\t12345678.87654321\n",
    "7\t3\n",
    "0007.5000\t00.1\n",
    "5.\t3.0\n",
    ".5\t3.0\n",
    "5.0\t.3\n",
    "1.2.3\t4.0\n",
    "1.0\t\t2.0\n",
    "1.0 2.0\n",
    "1.0\t 2.0\n",
    " 1.0\t2.0\n",
    "1.0\t2.0 \n",
    "1.0\t2.0\t\n",
    "-1.0\t2.0\n",
    "1.0\t-2.0\n",
    "1e3\t2.0\n",
    "1.0\t2E3\n",
    "1.0\n",
    "1.0\t\n",
    "1.0\tx\n",
    "1\t2\n",
    "12\n",
    "\n",
    "Scan\t\t12\n",
    "Retention Time\t0.42\n",
    "1.0\t2.0 Scan\n",
    "0.1\t0.2\n",
    // Close to halfway between two floats: decided by the correctly rounded slow reader.
    "16777217\t1.0\n",
    "0.50000003\t33554433\n",
    "1.00000006\t2.00000012\n",
    "123456789012345678901234567890.5\t1.0\n",
};
} // namespace

TEST(PlainPeakLines, EdgeLinesReadAsTheGeneralPatternsReadThem)
{
    // Each edge line at every offset within a 64-byte window: between plain lines, and also
    // where the window ends or the text does.
    for (const char* szLine : EDGE_LINES)
        for (size_t nBefore = 0; nBefore < 70; nBefore += 3)
        {
            std::string strText;
            while (strText.size() < nBefore)
                strText += "100.25\t7.5\n";
            strText += szLine;
            for (int i = 0; i < 8; ++i)
                strText += "321.0625\t64.5\n";
            ExpectSameAsGeneral(strText);
            ExpectSameAsGeneral(strText.substr(0, strText.size() - 1)); // no final line feed
        }
}

TEST(PlainPeakLines, RandomLinesReadAsTheGeneralPatternsReadThem)
{
    // Mostly plain lines with their parts drawn from what exports hold, and a few lines of
    // a rougher alphabet.
    std::mt19937 random(20261216);
    auto digits = [&](int nMin, int nMax)
    {
        std::string s(size_t(std::uniform_int_distribution<int>(nMin, nMax)(random)), '0');
        for (char& c : s)
            c = char('0' + random() % 10);
        return s;
    };
    auto number = [&]
    {
        switch (random() % 6)
        {
            case 0:
                return digits(1, 10);
            case 1:
                return digits(0, 3) + "." + digits(0, 3);
            default:
                return digits(1, 9) + "." + digits(1, 9);
        }
    };
    static const char ROUGH[] = "0123456789..\t\t  -+eE";
    std::string strText;
    for (int i = 0; i < 40000; ++i)
    {
        if (random() % 50 == 0)
        {
            const size_t nLength = random() % 90;
            for (size_t k = 0; k < nLength; ++k)
                strText += ROUGH[random() % (sizeof ROUGH - 1)];
        }
        else
            strText += number() + (random() % 8 ? "\t" : " ") + number();
        strText += '\n';
    }
    EXPECT_EQ(ExpectSameAsGeneral(strText), 40000u);
}
