#pragma once
// Turns the bytes of a binary data array (base64 already decoded) into float values:
// inflated first when zlib-compressed, then read as 32- or 64-bit IEEE floats of the given
// byte order, each rounded to the nearest float.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CArrayEncoding
{
public:
    unsigned m_nBits = 0; // 32 or 64; 0: not given
    bool m_bZlib = false;
    bool m_bBigEndian = false;
};

// Arrays that inflate to more than this are refused: no run holds such a spectrum, and a
// small hostile file must not make the reader take all memory.
constexpr size_t MAX_ARRAY_BYTES = size_t(256) << 20;

// False with the reason in strError. scratch is a buffer that callers keep from one array
// to the next, so that memory stays at the largest array's size.
bool DecodeArray(const std::vector<uint8_t>& bytes, const CArrayEncoding& encoding,
                 std::vector<uint8_t>& scratch, std::vector<float>& values, std::string& strError);
