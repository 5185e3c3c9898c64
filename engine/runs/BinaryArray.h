#pragma once
// Turns the bytes of a binary data array (base64 already decoded) into float values:
// inflated first when zlib-compressed, then read as 32- or 64-bit IEEE floats of the given
// byte order, or decoded from MS-Numpress into doubles, each rounded to the nearest float.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Bytes that an inflater overwrites: a buffer sized for its output is not zeroed first (at
// several times an array's size, zeroing cost as much as inflating it).
template <class T>
class CUninitialisedAllocator : public std::allocator<T>
{
public:
    template <class U>
    struct rebind
    {
        using other = CUninitialisedAllocator<U>;
    };
    using std::allocator<T>::allocator;
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... TArgs>
    void construct(U* p, TArgs&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<TArgs>(args)...);
    }
};
using CInflatedBytes = std::vector<uint8_t, CUninitialisedAllocator<uint8_t>>;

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
// nDecodedBytes: the array's bytes after inflating. pInflated: the bytes already inflated
// by InflateIfZlib, used in place of inflating them again when the array is zlib-compressed.
EDecodeResult DecodeArray(const std::vector<uint8_t>& bytes, const CArrayEncoding& encoding,
                          size_t nMaxBytes, CInflatedBytes& scratch, std::vector<float>& values,
                          size_t& nDecodedBytes, std::string& strError,
                          const CInflatedBytes* pInflated = nullptr);

// Inflates bytes that start as a zlib stream does, before anyone knows whether they are one
// (the run reader's look ahead): true when they inflate whole to at most nMaxBytes, into
// output. The output is then exactly what DecodeArray would inflate, and DecodeArray's result
// with it the same as without it whatever cap it is given.
bool InflateIfZlib(const std::vector<uint8_t>& bytes, size_t nMaxBytes, CInflatedBytes& output);
