#include "text/FloatReader.h"

#include <charconv>
#include <cmath>

namespace
{
// Only for a number that from_chars finds out of range: the power of ten of its first
// significant digit decides between overflow (above 1) and underflow.
bool IsOverflow(const char* pFirst, const char* pLast)
{
    long nMagnitude = 0;
    bool bPoint = false, bSignificant = false;
    const char* p = pFirst;
    for (; p < pLast && (IsDigit(*p) || *p == '.'); ++p)
    {
        if (*p == '.')
            bPoint = true;
        else if (!bSignificant && *p != '0')
        {
            bSignificant = true;
            nMagnitude = bPoint ? nMagnitude - 1 : 0;
        }
        else if (bSignificant && !bPoint)
            ++nMagnitude;
        else if (!bSignificant && bPoint)
            --nMagnitude;
    }
    long nExponent = 0;
    if (p < pLast) // the exponent, which ScanFloat has checked to be complete
    {
        ++p;
        const bool bNegative = *p == '-';
        if (*p == '+' || *p == '-')
            ++p;
        for (; p < pLast; ++p)
            if (nExponent < 1000000)
                nExponent = nExponent * 10 + (*p - '0');
        if (bNegative)
            nExponent = -nExponent;
    }
    return nMagnitude + nExponent > 0;
}
} // namespace

float ParseFloatSlow(const char* pFirst, const char* pLast, bool bNegative)
{
    float f = 0.0f;
    const auto result = std::from_chars(pFirst, pLast, f, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        f = IsOverflow(pFirst, pLast) ? HUGE_VALF : 0.0f;
    return bNegative ? -f : f;
}
