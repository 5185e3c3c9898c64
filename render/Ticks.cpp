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

std::string Fixed(double fValue, int nDecimals)
{
    char szText[400];
    const auto result = std::to_chars(szText, szText + sizeof szText, fValue,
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

// The round step (1, 2 or 5 times a power of ten) nearest above fRaw.
double RoundStep(double fRaw)
{
    const double fPower = std::pow(10.0, std::floor(std::log10(fRaw)));
    for (double fFactor : {1.0, 2.0, 5.0})
        if (fFactor * fPower >= fRaw * (1.0 - TICK_EPSILON))
            return fFactor * fPower;
    return 10.0 * fPower;
}

int DecimalsOf(double fValue)
{
    return std::max(0, int(std::ceil(-std::log10(fValue) - TICK_EPSILON)));
}
} // namespace

std::string TickLabel(double fValue, double fStep)
{
    if (std::fabs(fValue) < fStep * TICK_EPSILON)
        return "0"; // not "-0" from a sum of steps that just missed zero
    if (std::fabs(fValue) >= TICK_SCIENTIFIC_FROM || fStep < TICK_SCIENTIFIC_BELOW_STEP)
    {
        const int nExponent = int(std::floor(std::log10(std::fabs(fValue)) + TICK_EPSILON));
        const double fPower = std::pow(10.0, nExponent);
        const double fMantissa = fValue / fPower;
        const std::string strMantissa = Fixed(fMantissa, DecimalsOf(fStep / fPower));
        if (strMantissa == "1")
            return PowerOfTen(nExponent);
        if (strMantissa == "-1")
            return "-" + PowerOfTen(nExponent);
        return strMantissa + "×" + PowerOfTen(nExponent);
    }
    return Fixed(fValue, DecimalsOf(fStep));
}

std::string ShortNumber(double fValue)
{
    std::string strText = Fixed(fValue, 6);
    strText.erase(strText.find_last_not_of('0') + 1);
    if (strText.back() == '.')
        strText.pop_back();
    return strText == "-0" ? "0" : strText;
}

std::vector<CTick> LinearTicks(double fLow, double fHigh, int nTarget)
{
    if (!(fHigh > fLow))
        return {{fLow, ShortNumber(fLow)}};
    double fStep = RoundStep((fHigh - fLow) / std::max(1, nTarget));
    // A narrow range between two round values would get one tick or none; shorten the step
    // until it has two (a bounded number of times: a range at the edge of double precision
    // keeps what it has).
    for (int i = 0;
         i < 64 &&
         std::floor(fHigh / fStep + TICK_EPSILON) - std::ceil(fLow / fStep - TICK_EPSILON) < 1.0;
         ++i)
        fStep = RoundStep(fStep / 2.5);
    std::vector<CTick> ticks;
    const double fFirst = std::ceil(fLow / fStep - TICK_EPSILON);
    const double fLast = std::floor(fHigh / fStep + TICK_EPSILON);
    // Counted, not stepped by 1.0 from fFirst: past 2^53 adding 1 would change nothing.
    for (int i = 0; i <= TICK_MOST && fFirst + i <= fLast; ++i)
        ticks.push_back({(fFirst + i) * fStep, TickLabel((fFirst + i) * fStep, fStep)});
    return ticks;
}

std::vector<CTick> LogTicks(double fLow, double fHigh, int nTarget)
{
    const double fDecadeLow = std::log10(fLow), fDecadeHigh = std::log10(fHigh);
    if (fDecadeHigh - fDecadeLow < TICK_DECADES_FOR_POWERS)
    {
        std::vector<CTick> ticks = LinearTicks(fLow, fHigh, nTarget);
        // Round values of a linear range crowd at the top of a logarithmic bar; keep those
        // at least a tenth of the bar's length apart, from the top down.
        std::vector<CTick> kept;
        for (auto it = ticks.rbegin(); it != ticks.rend(); ++it)
            if (it->m_fValue > 0.0 &&
                (kept.empty() || std::log10(kept.back().m_fValue / it->m_fValue) >=
                                     0.1 * (fDecadeHigh - fDecadeLow)))
                kept.push_back(*it);
        std::reverse(kept.begin(), kept.end());
        return kept;
    }
    const int nFirst = int(std::ceil(fDecadeLow - TICK_EPSILON));
    const int nLast = int(std::floor(fDecadeHigh + TICK_EPSILON));
    int nEvery = 1;
    while ((nLast - nFirst) / nEvery + 1 > std::max(2, nTarget))
        nEvery = nEvery == 1 ? 2 : nEvery == 2 ? 5 : nEvery * 2;
    std::vector<CTick> ticks;
    for (int n = nFirst; n <= nLast; ++n)
        if (n % nEvery == 0)
            ticks.push_back({std::pow(10.0, n), PowerOfTen(n)});
    return ticks;
}

std::vector<double> LogMinorTicks(double fLow, double fHigh)
{
    std::vector<double> values;
    if (std::log10(fHigh) - std::log10(fLow) < TICK_DECADES_FOR_POWERS)
        return values;
    for (int n = int(std::floor(std::log10(fLow))); n <= int(std::floor(std::log10(fHigh))); ++n)
        for (int nFactor = 2; nFactor <= 9; ++nFactor)
        {
            const double fValue = nFactor * std::pow(10.0, n);
            if (fValue >= fLow && fValue <= fHigh)
                values.push_back(fValue);
        }
    return values;
}
