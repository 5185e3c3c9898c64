#include "Ticks.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace
{
constexpr double TICK_SCIENTIFIC_FROM = 1e6;
constexpr double TICK_SCIENTIFIC_BELOW_STEP = 1e-4;
constexpr double TICK_EPSILON = 1e-9; // relative: a value this close to a tick is on it
constexpr double TICK_DECADES_FOR_POWERS = 2.0;
constexpr int TICK_MOST = 200; // far more than any axis asks for

std::string Fixed(double dValue, int nDecimals)
{
    char szText[400];
    const auto result = std::to_chars(szText, szText + sizeof szText, dValue,
                                      std::chars_format::fixed, std::max(0, nDecimals));
    return std::string(szText, result.ptr);
}

std::string Superscript(int nExponent)
{
    static const char* const DIGITS[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
    std::string strText = nExponent < 0 ? "⁻" : "";
    for (char c : std::to_string(std::abs(nExponent)))
        strText += DIGITS[c - '0'];
    return strText;
}

std::string PowerOfTen(int nExponent)
{
    return "10" + Superscript(nExponent);
}

// The round step (1, 2 or 5 times a power of ten) nearest above dRaw.
double RoundStep(double dRaw)
{
    const double dPower = std::pow(10.0, std::floor(std::log10(dRaw)));
    for (double dFactor : {1.0, 2.0, 5.0})
        if (dFactor * dPower >= dRaw * (1.0 - TICK_EPSILON))
            return dFactor * dPower;
    return 10.0 * dPower;
}

int DecimalsOf(double dValue)
{
    return std::max(0, int(std::ceil(-std::log10(dValue) - TICK_EPSILON)));
}
} // namespace

std::string TickLabel(double dValue, double dStep)
{
    if (std::fabs(dValue) < dStep * TICK_EPSILON)
        return "0"; // not "-0" from a sum of steps that just missed zero
    if (std::fabs(dValue) >= TICK_SCIENTIFIC_FROM || dStep < TICK_SCIENTIFIC_BELOW_STEP)
    {
        const int nExponent = int(std::floor(std::log10(std::fabs(dValue)) + TICK_EPSILON));
        const double dPower = std::pow(10.0, nExponent);
        const double dMantissa = dValue / dPower;
        const std::string strMantissa = Fixed(dMantissa, DecimalsOf(dStep / dPower));
        if (strMantissa == "1")
            return PowerOfTen(nExponent);
        if (strMantissa == "-1")
            return "-" + PowerOfTen(nExponent);
        return strMantissa + "×" + PowerOfTen(nExponent);
    }
    return Fixed(dValue, DecimalsOf(dStep));
}

std::string ShortNumber(double dValue)
{
    std::string strText = Fixed(dValue, 6);
    strText.erase(strText.find_last_not_of('0') + 1);
    if (strText.back() == '.')
        strText.pop_back();
    return strText == "-0" ? "0" : strText;
}

std::vector<CTick> LinearTicks(double dLow, double dHigh, int nTarget)
{
    if (!(dHigh > dLow))
        return {{dLow, ShortNumber(dLow)}};
    double dStep = RoundStep((dHigh - dLow) / std::max(1, nTarget));
    // A narrow range between two round values would get one tick or none; shorten the step
    // until it has two (a bounded number of times: a range at the edge of double precision
    // keeps what it has).
    for (int i = 0;
         i < 64 &&
         std::floor(dHigh / dStep + TICK_EPSILON) - std::ceil(dLow / dStep - TICK_EPSILON) < 1.0;
         ++i)
        dStep = RoundStep(dStep / 2.5);
    std::vector<CTick> ticks;
    const double dFirst = std::ceil(dLow / dStep - TICK_EPSILON);
    const double dLast = std::floor(dHigh / dStep + TICK_EPSILON);
    // Counted, not stepped by 1.0 from dFirst: past 2^53 adding 1 would change nothing.
    for (int i = 0; i <= TICK_MOST && dFirst + i <= dLast; ++i)
        ticks.push_back({(dFirst + i) * dStep, TickLabel((dFirst + i) * dStep, dStep)});
    return ticks;
}

std::vector<CTick> LogTicks(double dLow, double dHigh, int nTarget)
{
    const double dDecadeLow = std::log10(dLow), dDecadeHigh = std::log10(dHigh);
    if (dDecadeHigh - dDecadeLow < TICK_DECADES_FOR_POWERS)
    {
        std::vector<CTick> ticks = LinearTicks(dLow, dHigh, nTarget);
        // Round values of a linear range crowd at the top of a logarithmic bar; keep those
        // at least a tenth of the bar's length apart, from the top down.
        std::vector<CTick> kept;
        for (auto it = ticks.rbegin(); it != ticks.rend(); ++it)
            if (it->m_dValue > 0.0 &&
                (kept.empty() || std::log10(kept.back().m_dValue / it->m_dValue) >=
                                     0.1 * (dDecadeHigh - dDecadeLow)))
                kept.push_back(*it);
        std::reverse(kept.begin(), kept.end());
        return kept;
    }
    const int nFirst = int(std::ceil(dDecadeLow - TICK_EPSILON));
    const int nLast = int(std::floor(dDecadeHigh + TICK_EPSILON));
    int nEvery = 1;
    while ((nLast - nFirst) / nEvery + 1 > std::max(2, nTarget))
        nEvery = nEvery == 1 ? 2 : nEvery == 2 ? 5 : nEvery * 2;
    std::vector<CTick> ticks;
    for (int n = nFirst; n <= nLast; ++n)
        if (n % nEvery == 0)
            ticks.push_back({std::pow(10.0, n), PowerOfTen(n)});
    return ticks;
}

std::vector<double> LogMinorTicks(double dLow, double dHigh)
{
    std::vector<double> values;
    if (std::log10(dHigh) - std::log10(dLow) < TICK_DECADES_FOR_POWERS)
        return values;
    for (int n = int(std::floor(std::log10(dLow))); n <= int(std::floor(std::log10(dHigh))); ++n)
        for (int nFactor = 2; nFactor <= 9; ++nFactor)
        {
            const double dValue = nFactor * std::pow(10.0, n);
            if (dValue >= dLow && dValue <= dHigh)
                values.push_back(dValue);
        }
    return values;
}
