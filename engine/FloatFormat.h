#pragma once
// Numbers of the matrix: "%f" of the float widened to double (fixed point, six decimals,
// rounded to nearest from the exact stored value), without printf or the locale.

#include <charconv>

// The longest text: "-340282346638528859811704183484516925440.000000".
constexpr size_t MAX_FIXED6_LENGTH = 48;

// Writes the number at p (room for MAX_FIXED6_LENGTH bytes) and returns its end.
inline char* FormatFixed6(char* p, float fValue)
{
    return std::to_chars(p, p + MAX_FIXED6_LENGTH, double(fValue), std::chars_format::fixed, 6).ptr;
}
