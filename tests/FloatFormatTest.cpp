// The matrix's number format against printf("%f").

#include "matrix/FloatFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace
{
void ExpectLikePrintf(float f)
{
    char szOurs[MAX_FIXED6_LENGTH + 1], szTheirs[64];
    *FormatFixed6(szOurs, f) = '\0';
    std::snprintf(szTheirs, sizeof szTheirs, "%f", double(f));
    ASSERT_STREQ(szOurs, szTheirs) << "bits " << std::hex << std::bit_cast<uint32_t>(f);
}
} // namespace

TEST(FloatFormat, EdgeValues)
{
    std::setlocale(LC_NUMERIC, "C");
    const float INF = std::numeric_limits<float>::infinity();
    for (float f :
         {0.0f,        -0.0f,         0.1f,          1234.5678f,    12.5f,          0.0000005f,
          0.0000015f,  0.0000025f,    -0.0000004f,   1e-45f,        8388607.5f,     8388608.0f,
          16777217.0f, 1e19f,         1e20f,         3.4028235e38f, -3.4028235e38f, INF,
          -INF,        std::nanf(""), -std::nanf("")})
        ExpectLikePrintf(f);
}

// Around every power of ten up to 10^9, where the whole part gains a digit (also by the
// rounding of the decimals): each float in a small band either side.
TEST(FloatFormat, WholePartLengths)
{
    std::setlocale(LC_NUMERIC, "C");
    for (double dPower = 1; dPower <= 1e9; dPower *= 10)
        for (const double dEdge : {dPower, dPower - 0.0000005})
        {
            float f = float(dEdge);
            for (int i = 0; i < 40; ++i)
                f = std::nextafter(f, 0.0f);
            for (int i = 0; i < 80; ++i, f = std::nextafter(f, INFINITY))
            {
                ExpectLikePrintf(f);
                ExpectLikePrintf(-f);
            }
        }
}

// Every exponent, random mantissas, and the values near halfway between two millionths.
TEST(FloatFormat, MatchesPrintf)
{
    std::setlocale(LC_NUMERIC, "C");
    std::mt19937 random(7);
    for (int i = 0; i < 2000000; ++i)
        ExpectLikePrintf(std::bit_cast<float>((uint32_t(random()) & 0x7F7FFFFFu) | (i & 1u) << 31));
    for (int n = 0; n < 200000; ++n)
    {
        const double dHalf = (n + 0.5) / 1e6;
        const float f = float(dHalf);
        ExpectLikePrintf(f);
        ExpectLikePrintf(std::nextafter(f, 0.0f));
        ExpectLikePrintf(std::nextafter(f, 1.0f));
    }
}
