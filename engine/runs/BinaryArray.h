#pragma once
// Turns the bytes of a binary data array (base64 already decoded) into float values:
// inflated first when zlib-compressed, then read as 32- or 64-bit IEEE floats of the given
// byte order, or decoded from MS-Numpress into doubles, each rounded to the nearest float.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// MS-Numpress compressions, decoded by libmsnumpress (after zlib, when both are named).
enum ENumpress : uint8_t
{
    NUMPRESS_NONE,
    NUMPRESS_LINEAR, // linear prediction
    NUMPRESS_PIC,    // positive integer
    NUMPRESS_SLOF,   // short logged float
};

class CArrayEncoding
{
public:
    ENumpress m_nNumpress = NUMPRESS_NONE; // the bits are then the codec's, not stated
    unsigned m_nBits = 0;                  // 32 or 64; 0: not given
    bool m_bZlib = false;
    bool m_bBigEndian = false;
    size_t m_nExpectedBytes = 0; // what the run says the array holds, inflated; 0: not said
};

// The cap on the decoded bytes of one spectrum's arrays, all of them together (inflated,
// before they become floats), unless the caller sets another: a quarter of the memory
// available, and never below 256 MiB. Profile spectra of FT-ICR and Orbitrap instruments hold
// up to 8 million points (128 MiB in two 64-bit arrays); a small hostile file that decodes to
// gigabytes must still meet a cap before the machine runs out of memory. Decoding takes about
// twice the cap at most (the bytes, then the floats).
size_t DefaultSpectrumCap();

enum EDecodeResult
{
    DECODE_OK,
    DECODE_FAILED,  // the reason in strError
    DECODE_TOO_BIG, // it would decode to more than nMaxBytes
};

// nMaxBytes: what the spectrum's cap leaves for this array. scratch is a buffer that callers
// keep from one array to the next, so that memory stays at the largest array's size.
// nDecodedBytes: the array's bytes after inflating.
EDecodeResult DecodeArray(const std::vector<uint8_t>& bytes, const CArrayEncoding& encoding,
                          size_t nMaxBytes, std::vector<uint8_t>& scratch,
                          std::vector<float>& values, size_t& nDecodedBytes, std::string& strError);
