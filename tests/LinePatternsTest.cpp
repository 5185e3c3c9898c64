// Line kinds and number patterns, as one table; and the number reader against strtof.

#include "text/LineGrammar.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace
{
// One row of the table: a line and what ClassifyLine must make of it. The reason in words names
// the row when a check fails.
struct CLineCase
{
    std::string m_strLine;
    uint8_t m_nKind;
    // How many numbers the line yields, 0 to 2. It also decides which of the two values below are
    // compared: with 0 neither is, with 1 only the first.
    int m_nNumbers;
    float m_fFirst, m_fSecond;
    const char* m_szWhy;
};

const float INF = HUGE_VALF;

// The rows fix an order of precedence: Scan beats Retention, and either word decides the kind even
// when no number can be read. Of the rest, a line of at least three characters, its line feed
// counted, is a peak line: "12\n" is one, "12" is short. Reading stops at the first character that
// doesn't fit, and what was read before it still counts, so "401.25,88.5" gives one number.
const CLineCase LINE_CASES[] = {
    {"Scan\t\t17\n", LINE_SCAN, 1, 17, 0, "the scan line"},
    {"Scan 17\n", LINE_SCAN, 1, 17, 0, "a pattern's tab matches any white space"},
    {"Scan17\n", LINE_SCAN, 1, 17, 0, "... also none"},
    {"Scans\t\t4\n", LINE_SCAN, 0, 0, 0, "after Scan, 's' is neither white space nor a number"},
    {"ScanNumber 4\n", LINE_SCAN, 0, 0, 0, "likewise"},
    {" Scan\t\t17\n", LINE_SCAN, 0, 0, 0, "nothing is skipped before the pattern's first letter"},
    {"5\t6 Scan\n", LINE_SCAN, 0, 0, 0, "Scan anywhere makes a scan line"},
    {"Retention Time and Scan 3\n", LINE_SCAN, 0, 0, 0, "both words: a scan line"},
    {"Retention Time\t2.75\n", LINE_RETENTION, 1, 2.75f, 0, "the retention-time line"},
    {"RetentionTime 2.75\n", LINE_RETENTION, 1, 2.75f, 0, "white space may be empty"},
    {"Retention Time: 2.75\n", LINE_RETENTION, 0, 0, 0, "a colon fits no pattern character"},
    {"Retention\t2.75\n", LINE_RETENTION, 0, 0, 0, "Time is missing"},
    {"5\t6 Retention\n", LINE_RETENTION, 0, 0, 0, "Retention anywhere"},
    {"scan 5\t3\n", LINE_PEAK, 0, 0, 0, "the search is case-sensitive"},
    {"401.25\t88.5\n", LINE_PEAK, 2, 401.25f, 88.5f, "the peak line"},
    {"401.25 88.5\n", LINE_PEAK, 2, 401.25f, 88.5f, "space separated"},
    {"  401.25\t\t 88.5  \n", LINE_PEAK, 2, 401.25f, 88.5f, "runs of white space"},
    {"401.25,88.5\n", LINE_PEAK, 1, 401.25f, 0, "a comma is no white space"},
    {"5\t6 S\n", LINE_PEAK, 2, 5, 6, "an 'S' alone is no header"},
    {"+401.25\t-88.5\n", LINE_PEAK, 2, 401.25f, -88.5f, "signs"},
    {"1.5e2\t2E-1\n", LINE_PEAK, 2, 150, 0.2f, "exponents"},
    {".5\t5.\n", LINE_PEAK, 2, 0.5f, 5, "digits on one side of the point suffice"},
    {"1e\t5\n", LINE_PEAK, 1, 1, 0, "an incomplete exponent is not part of the number"},
    {"1e+\t5\n", LINE_PEAK, 1, 1, 0, "likewise with its sign"},
    {".\t5\n", LINE_PEAK, 0, 0, 0, "a point without digits is no number"},
    {"-\t5\n", LINE_PEAK, 0, 0, 0, "a sign without digits is no number"},
    {"inf\t5\n", LINE_PEAK, 0, 0, 0, "no inf"},
    {"nan\t5\n", LINE_PEAK, 0, 0, 0, "no nan"},
    {"0x10\t5\n", LINE_PEAK, 1, 0, 0, "no hex: the 0 is read, the x stops the pattern"},
    {"1e39\t-1e39\n", LINE_PEAK, 2, INF, -INF, "too large: infinity with its sign"},
    {"1e-50\t-1e-50\n", LINE_PEAK, 2, 0, -0.0f, "too small: zero"},
    {"1e-40\t5\n", LINE_PEAK, 2, 1e-40f, 5, "subnormal"},
    {"1e99999999999999999999\t1e-99999999999999999999\n", LINE_PEAK, 2, INF, 0,
     "overflowing exponents"},
    {"3.4028235e38\t3.4028236e38\n", LINE_PEAK, 2, 3.4028235e38f, INF, "the edge of the range"},
    {"ab\n", LINE_PEAK, 0, 0, 0, "two letters and a line feed are not short"},
    {"12\n", LINE_PEAK, 1, 12, 0, "three characters are not short"},
    {"a\n", LINE_SHORT, 0, 0, 0, "one letter and a line feed are short"},
    {"\n", LINE_SHORT, 0, 0, 0, "an empty line is short"},
    {"12", LINE_SHORT, 0, 0, 0, "two characters without a line feed are short"},
};
} // namespace

TEST(LinePatterns, KindsAndNumbers)
{
    for (const CLineCase& c : LINE_CASES)
    {
        SCOPED_TRACE(c.m_szWhy);
        // A fresh, zeroed record for each row, so no number left from the row before can satisfy a
        // check.
        CLineRecord record{};
        // Digits after the line must not be read as part of it.
        const std::string strPadded = c.m_strLine + "98765432";
        // The length passed is that of the line without its padding. For the row "12" the buffer
        // holds "1298765432", which would no longer be short if the length were ignored.
        ClassifyLine(strPadded.data(), c.m_strLine.size(), record);
        EXPECT_EQ(record.m_nKind, c.m_nKind);
        EXPECT_EQ(record.m_nNumbers, c.m_nNumbers);
        if (c.m_nNumbers >= 1)
        {
            EXPECT_EQ(record.m_fFirst, c.m_fFirst);
        }
        if (c.m_nNumbers >= 2)
        {
            EXPECT_EQ(record.m_fSecond, c.m_fSecond);
            // -0.0f == 0.0f holds, so the comparison above can't see a lost sign; the row with
            // -1e-50 needs this one.
            EXPECT_EQ(std::signbit(record.m_fSecond), std::signbit(c.m_fSecond));
        }
    }
}

TEST(LinePatterns, LongNumbersAreRoundedCorrectly)
{
    // 1e999 and 1e-999, far outside the range of a float and of a double too.
    const std::string strHuge = "1" + std::string(999, '0');
    const std::string strTiny = "0." + std::string(998, '0') + "1";
    // The final 1 lies below the precision of a double. A reader that went through double would
    // land exactly on the midpoint 1 + 2^-24 and then round to even, giving 1 instead of the next
    // float.
    const std::string strLong = "1.00000005960464477539062500000000000000000000000000001";
    struct
    {
        std::string m_strNumber;
        float m_fExpected;
    } cases[] = {
        {strHuge, INF},
        {strTiny, 0},
        {"0." + std::string(40, '0') + "1e46", 100000},
        // Just above the midpoint of 1 and the next float: rounds up.
        {strLong, 1.00000012f},
        // Exactly the midpoint: ties to even, so 1.
        {"1.000000059604644775390625", 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_strNumber.substr(0, 60));
        // No case expects -1, so a result that was never written shows up.
        float f = -1;
        const std::string strPadded = c.m_strNumber + "98765432";
        const char* pEnd = strPadded.data() + c.m_strNumber.size();
        // The returned pointer must be the number's own end: stopping early would leave digits
        // unread, going on would take in the padding.
        EXPECT_EQ(ScanFloat(strPadded.data(), pEnd, f), pEnd);
        EXPECT_EQ(f, c.m_fExpected);
    }
}

// The fast path must give strtof's correctly rounded result for every kind of decimal,
// halfway cases between two floats included.
TEST(LinePatterns, NumbersMatchStrtof)
{
    // Both snprintf and strtof follow the locale's decimal point; with a decimal comma the texts
    // and the reference would change.
    std::setlocale(LC_NUMERIC, "C");
    std::mt19937_64 random(12345);
    char szText[128];
    for (int i = 0; i < 400000; ++i)
    {
        std::memset(szText, '7', sizeof szText); // digits after the number's end
        switch (i % 4)
        {
            case 0: // m/z and intensity shapes
                // Zero to eight decimals of a value up to 99999.999, so some texts have no point
                // and others end in zeros.
                std::snprintf(szText, sizeof szText, "%.*f", int(random() % 9),
                              double(random() % 100000000) / 1000.0);
                break;
            case 1: // many digits and exponents
                // Up to 17 digits, more than a double holds exactly, with exponents from -60 to
                // 19. The largest stay below 1e36 and so never overflow, while the smallest
                // underflow to zero.
                std::snprintf(szText, sizeof szText, "%llue%d",
                              static_cast<unsigned long long>(random() % 100000000000000000ull),
                              int(random() % 80) - 60);
                break;
            case 2: // exact midpoints of two neighbouring floats
            {
                const float f =
                    float(random() % 16777216) * std::ldexp(1.0f, int(random() % 40) - 20);
                // The midpoint needs one bit more than a float has, which a double holds exactly.
                // For f = 1 it is 1.000000059604644775390625.
                const double dMid = (double(f) + double(std::nextafter(f, INF))) / 2;
                // In full, and cut to 16 or 17 digits: just off the midpoint, on either side.
                const int nDigits = i % 3 == 0 ? 40 : 16 + i % 2;
                std::snprintf(szText, sizeof szText, "%.*g", nDigits, dMid);
                break;
            }
            default: // random bit patterns printed in full
            {
                uint32_t nBits = uint32_t(random());
                float f;
                std::memcpy(&f, &nBits, sizeof f);
                // Infinity and NaN would be printed as words, which the reader doesn't take as
                // numbers.
                if (!std::isfinite(f))
                    f = 1.5f;
                // Nine significant digits are enough to tell any two floats apart, so the text
                // must read back to the very same bits, for negative and subnormal values as well.
                std::snprintf(szText, sizeof szText, "%.9g", double(f));
            }
        }
        float fOurs = 0;
        const char* pEnd = szText + std::strlen(szText);
        ASSERT_EQ(ScanFloat(szText, pEnd, fOurs), pEnd) << szText;
        const float fTheirs = std::strtof(szText, nullptr);
        // Comparing bits instead of values also tells -0 from 0. ASSERT ends the test at the first
        // mismatch, whose text is printed, rather than reporting up to 400000 of them.
        ASSERT_EQ(std::memcmp(&fOurs, &fTheirs, sizeof fOurs), 0)
            << szText << ": " << fOurs << " vs " << fTheirs;
    }
}
