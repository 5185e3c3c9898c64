// Tick values and labels: round values, as many decimals as their spacing needs, powers of
// ten on a logarithmic scale.

#include "Ticks.h"

#include <gtest/gtest.h>

namespace
{
std::vector<std::string> Labels(const std::vector<CTick>& ticks)
{
    std::vector<std::string> labels;
    for (const CTick& tick : ticks)
        labels.push_back(tick.m_strLabel);
    return labels;
}

// The last argument steers the number of labels without fixing it: 2 gives three labels for 0 to
// 4.2e6, and 4 gives three for 0.025 to 7.825.
TEST(Ticks, RoundValuesWithTheDecimalsTheyNeed)
{
    using L = std::vector<std::string>;
    const struct
    {
        // From 0.9 to 1.6, 3 gives steps of 0.5 and 4 gives steps of 0.2. A range of no width
        // keeps its one value, and a logarithmic range inside one decade gets evenly spaced
        // labels, not powers of ten.
        std::vector<CTick> m_ticks;
        L m_labels;
    } CASES[] = {
        {LinearTicks(49.5, 700.5, 7), L{"100", "200", "300", "400", "500", "600", "700"}},
        {LinearTicks(0.025, 7.825, 4), L{"2", "4", "6"}},
        {LinearTicks(0.9, 1.6, 3), L{"1.0", "1.5"}},
        {LinearTicks(0.9, 1.6, 4), L{"1.0", "1.2", "1.4", "1.6"}},
        {LinearTicks(0.0, 4.2e6, 2), L{"0", "2×10⁶", "4×10⁶"}},
        {LinearTicks(523.25, 523.25, 5), L{"523.25"}},
        {LogTicks(0.05, 3e6, 10), L{"10⁻¹", "10⁰", "10¹", "10²", "10³", "10⁴", "10⁵", "10⁶"}},
        {LogTicks(0.05, 3e6, 4), L{"10⁰", "10²", "10⁴", "10⁶"}},
        {LogTicks(150.0, 900.0, 4), L{"200", "400", "600", "800"}},
    };
    for (const auto& testCase : CASES)
        EXPECT_EQ(Labels(testCase.m_ticks), testCase.m_labels);
}
} // namespace
