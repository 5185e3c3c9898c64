#include "runs/BinaryArray.h"

#include "AvailableMemory.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <libdeflate.h>
#include <libmsnumpress/MSNumpress.hpp>
#include <limits>
#include <memory>
#include <zlib.h>

namespace
{
EDecodeResult Inflate(const std::vector<uint8_t>& input, size_t nMaxBytes, CInflatedBytes& output,
                      std::string& strError)
{
    z_stream zlib{};
    if (inflateInit(&zlib) != Z_OK)
    {
        strError = "no memory to inflate it";
        return DECODE_FAILED;
    }
    zlib.next_in = const_cast<uint8_t*>(input.data());
    zlib.avail_in = unsigned(input.size());
    // One byte over the cap tells an array that fills it exactly from one that goes past it.
    const size_t nLimit = nMaxBytes + 1;
    output.resize(std::min(nLimit, std::max<size_t>(4096, input.size() * 4)));
    int nResult = Z_OK;
    for (;;)
    {
        zlib.next_out = output.data() + zlib.total_out;
        zlib.avail_out = unsigned(output.size() - zlib.total_out);
        nResult = inflate(&zlib, Z_FINISH);
        if (nResult != Z_BUF_ERROR || zlib.avail_out != 0)
            break;
        if (output.size() >= nLimit)
            break;
        output.resize(std::min(output.size() * 2, nLimit));
    }
    output.resize(zlib.total_out);
    EDecodeResult nDecoded = DECODE_OK;
    if (zlib.total_out > nMaxBytes)
        nDecoded = DECODE_TOO_BIG;
    else if (nResult != Z_STREAM_END)
    {
        nDecoded = DECODE_FAILED;
        if (nResult == Z_MEM_ERROR)
            strError = "there is no memory to inflate it";
        else if (nResult == Z_BUF_ERROR)
            strError = "its zlib data ends early";
        else
            strError =
                std::string("its zlib data is damaged (") + (zlib.msg ? zlib.msg : "inflate") + ")";
    }
    inflateEnd(&zlib);
    return nDecoded;
}

// libdeflate inflates a whole buffer several times faster than zlib's stream; its output
// size must be guessed (the run states it, as a rule), and a damaged stream goes to zlib,
// which tells what is wrong with it.
EDecodeResult InflateWhole(const std::vector<uint8_t>& input, size_t nExpected, size_t nMaxBytes,
                           CInflatedBytes& output)
{
    struct CFree
    {
        void operator()(libdeflate_decompressor* p) const { libdeflate_free_decompressor(p); }
    };
    thread_local std::unique_ptr<libdeflate_decompressor, CFree> pDecompressor(
        libdeflate_alloc_decompressor());
    if (!pDecompressor)
        return DECODE_FAILED;
    // One byte over the cap tells an array that fills it exactly from one that goes past it.
    const size_t nLimit = nMaxBytes + 1;
    size_t nSize = std::min(nLimit, std::max<size_t>(nExpected + 1, input.size() * 4));
    for (;;)
    {
        output.resize(nSize);
        size_t nActual = 0;
        const libdeflate_result nResult = libdeflate_zlib_decompress(
            pDecompressor.get(), input.data(), input.size(), output.data(), nSize, &nActual);
        if (nResult == LIBDEFLATE_SUCCESS)
        {
            output.resize(nActual);
            return nActual > nMaxBytes ? DECODE_TOO_BIG : DECODE_OK;
        }
        if (nResult != LIBDEFLATE_INSUFFICIENT_SPACE)
            return DECODE_FAILED;
        if (nSize >= nLimit)
            return DECODE_TOO_BIG;
        nSize = std::min(nLimit, nSize * 2);
    }
}

// The values exactly as libmsnumpress decodes them. Its decoders write at most a bound of
// values that follows from the byte count; that bound, as doubles, is held to the cap. They
// throw a C string on data they find damaged.
EDecodeResult DecodeNumpress(const uint8_t* pBytes, size_t nBytes, ENumpress nNumpress,
                             size_t nMaxBytes, std::vector<float>& values, size_t& nDecodedBytes,
                             std::string& strError)
{
    namespace np = ms::numpress::MSNumpress;
    // The two fixed-point bytes' header of linear prediction and short logged float.
    constexpr size_t FIXED_POINT_BYTES = 8;
    size_t nBound = 0;
    switch (nNumpress)
    {
        case NUMPRESS_LINEAR:
            nBound = nBytes > FIXED_POINT_BYTES ? (nBytes - FIXED_POINT_BYTES) * 2 : 2;
            break;
        case NUMPRESS_PIC:
            nBound = nBytes * 2;
            break;
        case NUMPRESS_SLOF:
            nBound = nBytes > FIXED_POINT_BYTES ? (nBytes - FIXED_POINT_BYTES) / 2 : 0;
            break;
        case NUMPRESS_NONE:
            break;
    }
    if (nBound > nMaxBytes / sizeof(double))
        return DECODE_TOO_BIG;
    thread_local std::vector<double> decoded;
    decoded.resize(nBound + 1);
    size_t nValues = 0;
    try
    {
        if (nBytes == 0)
            nValues = 0;
        else if (nNumpress == NUMPRESS_LINEAR)
            nValues = np::decodeLinear(pBytes, nBytes, decoded.data());
        else if (nNumpress == NUMPRESS_PIC)
            nValues = np::decodePic(pBytes, nBytes, decoded.data());
        else
            nValues = np::decodeSlof(pBytes, nBytes, decoded.data());
    }
    catch (...)
    {
        nValues = size_t(-1);
    }
    if (nValues > nBound)
    {
        strError = "its MS-Numpress data is damaged";
        return DECODE_FAILED;
    }
    nDecodedBytes = nValues * sizeof(double);
    values.resize(nValues);
    for (size_t i = 0; i < nValues; ++i)
        values[i] = float(decoded[i]);
    return DECODE_OK;
}

uint32_t SwapBytes(uint32_t n)
{
    return __builtin_bswap32(n);
}
uint64_t SwapBytes(uint64_t n)
{
    return __builtin_bswap64(n);
}

template <class TFloat, class TBits>
void ToFloats(const uint8_t* pBytes, size_t nValues, bool bSwap, std::vector<float>& values)
{
    values.resize(nValues);
    float* const pValues = values.data();
    for (size_t i = 0; i < nValues; ++i)
    {
        TBits nBits;
        std::memcpy(&nBits, pBytes + i * sizeof nBits, sizeof nBits);
        if (bSwap)
            nBits = SwapBytes(nBits);
        pValues[i] = float(std::bit_cast<TFloat>(nBits));
    }
}
} // namespace

EDecodeResult DecodeArray(const std::vector<uint8_t>& bytes, const CArrayEncoding& encoding,
                          size_t nMaxBytes, CInflatedBytes& scratch, std::vector<float>& values,
                          size_t& nDecodedBytes, std::string& strError,
                          const CInflatedBytes* pInflated)
{
    const uint8_t* pBytes = bytes.data();
    size_t nBytes = bytes.size();
    if (encoding.m_bZlib && pInflated)
    {
        // More than the cap is told below, as inflating would tell it.
        pBytes = pInflated->data();
        nBytes = pInflated->size();
    }
    else if (encoding.m_bZlib && !bytes.empty())
    {
        EDecodeResult nResult = InflateWhole(bytes, encoding.m_nExpectedBytes, nMaxBytes, scratch);
        if (nResult == DECODE_FAILED)
            nResult = Inflate(bytes, nMaxBytes, scratch, strError);
        if (nResult != DECODE_OK)
            return nResult;
        pBytes = scratch.data();
        nBytes = scratch.size();
    }
    nDecodedBytes = nBytes;
    if (nDecodedBytes > nMaxBytes)
        return DECODE_TOO_BIG;
    if (encoding.m_nNumpress != NUMPRESS_NONE)
        return DecodeNumpress(pBytes, nBytes, encoding.m_nNumpress, nMaxBytes, values,
                              nDecodedBytes, strError);
    if (encoding.m_nBits != 32 && encoding.m_nBits != 64)
    {
        strError = "its precision is neither 32- nor 64-bit float";
        return DECODE_FAILED;
    }
    const size_t nWidth = encoding.m_nBits / 8;
    if (nBytes % nWidth != 0)
    {
        strError = "its " + std::to_string(nBytes) + " bytes are no whole number of " +
                   std::to_string(encoding.m_nBits) + "-bit values";
        return DECODE_FAILED;
    }
    const bool bSwap = encoding.m_bBigEndian != (std::endian::native == std::endian::big);
    if (nWidth == 4)
        ToFloats<float, uint32_t>(pBytes, nBytes / 4, bSwap, values);
    else
        ToFloats<double, uint64_t>(pBytes, nBytes / 8, bSwap, values);
    return DECODE_OK;
}

bool InflateIfZlib(const std::vector<uint8_t>& bytes, size_t nMaxBytes, CInflatedBytes& output)
{
    // A zlib header: deflate, a window of at most 32 KiB, no preset dictionary, and the check
    // bits that make its two bytes a multiple of 31. Anything else is surely not zlib.
    if (bytes.size() < 2 || (bytes[0] & 0x0F) != 8 || (bytes[0] >> 4) > 7 ||
        (bytes[1] & 0x20) != 0 || ((bytes[0] << 8) | bytes[1]) % 31 != 0)
        return false;
    return InflateWhole(bytes, 0, nMaxBytes, output) == DECODE_OK;
}

size_t DefaultSpectrumCap()
{
    constexpr uint64_t FLOOR = uint64_t(256) << 20;
    const uint64_t nQuarter = AvailableMemory() / 4;
    const uint64_t nCap = nQuarter > FLOOR ? nQuarter : FLOOR;
    return size_t(std::min<uint64_t>(nCap, std::numeric_limits<size_t>::max() / 4));
}
