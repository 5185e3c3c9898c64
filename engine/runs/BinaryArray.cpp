#include "runs/BinaryArray.h"

#include <bit>
#include <cstring>
#include <zlib.h>

namespace
{
bool Inflate(const std::vector<uint8_t>& input, std::vector<uint8_t>& output, std::string& strError)
{
    z_stream zlib{};
    if (inflateInit(&zlib) != Z_OK)
    {
        strError = "no memory to inflate it";
        return false;
    }
    zlib.next_in = const_cast<uint8_t*>(input.data());
    zlib.avail_in = unsigned(input.size());
    output.resize(std::max<size_t>(4096, input.size() * 4));
    int nResult = Z_OK;
    for (;;)
    {
        zlib.next_out = output.data() + zlib.total_out;
        zlib.avail_out = unsigned(output.size() - zlib.total_out);
        nResult = inflate(&zlib, Z_FINISH);
        if (nResult != Z_BUF_ERROR || zlib.avail_out != 0)
            break;
        if (output.size() >= MAX_ARRAY_BYTES)
        {
            nResult = Z_MEM_ERROR;
            break;
        }
        output.resize(std::min(output.size() * 2, MAX_ARRAY_BYTES));
    }
    output.resize(zlib.total_out);
    if (nResult != Z_STREAM_END)
    {
        if (nResult == Z_MEM_ERROR)
            strError = "it inflates to more than " + std::to_string(MAX_ARRAY_BYTES >> 20) +
                       " MiB, or there is no memory for it";
        else if (nResult == Z_BUF_ERROR)
            strError = "its zlib data ends early";
        else
            strError =
                std::string("its zlib data is damaged (") + (zlib.msg ? zlib.msg : "inflate") + ")";
    }
    inflateEnd(&zlib);
    return nResult == Z_STREAM_END;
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

bool DecodeArray(const std::vector<uint8_t>& bytes, const CArrayEncoding& encoding,
                 std::vector<uint8_t>& scratch, std::vector<float>& values, std::string& strError)
{
    const std::vector<uint8_t>* pBytes = &bytes;
    if (encoding.m_bZlib && !bytes.empty())
    {
        if (!Inflate(bytes, scratch, strError))
            return false;
        pBytes = &scratch;
    }
    if (encoding.m_nBits != 32 && encoding.m_nBits != 64)
    {
        strError = "its precision is neither 32- nor 64-bit float";
        return false;
    }
    const size_t nWidth = encoding.m_nBits / 8;
    if (pBytes->size() % nWidth != 0)
    {
        strError = "its " + std::to_string(pBytes->size()) + " bytes are no whole number of " +
                   std::to_string(encoding.m_nBits) + "-bit values";
        return false;
    }
    const bool bSwap = encoding.m_bBigEndian != (std::endian::native == std::endian::big);
    if (nWidth == 4)
        ToFloats<float, uint32_t>(pBytes->data(), pBytes->size() / 4, bSwap, values);
    else
        ToFloats<double, uint64_t>(pBytes->data(), pBytes->size() / 8, bSwap, values);
    return true;
}
