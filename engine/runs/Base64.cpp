#include "runs/Base64.h"

#include "runs/Base64Blocks.h"

#include <algorithm>
#include <array>

namespace
{
constexpr uint8_t BASE64_SPACE = 0x40;
constexpr uint8_t BASE64_PAD = 0x41;
constexpr uint8_t BASE64_BAD = 0xFF;

constexpr std::array<uint8_t, 256> MakeTable()
{
    std::array<uint8_t, 256> table{};
    for (auto& value : table)
        value = BASE64_BAD;
    const char* const szAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint8_t i = 0; i < 64; ++i)
        table[uint8_t(szAlphabet[i])] = i;
    for (char c : {' ', '\t', '\r', '\n'})
        table[uint8_t(c)] = BASE64_SPACE;
    table['='] = BASE64_PAD;
    return table;
}
constexpr std::array<uint8_t, 256> BASE64_TABLE = MakeTable();
// Room that the block decoder writes beyond the bytes it decodes.
constexpr size_t BLOCK_SLACK = 8;
} // namespace

void CBase64Decoder::Reset()
{
    *this = CBase64Decoder();
}

// Whole groups of four alphabet characters from p on, written straight into the buffer;
// returns where they stop.
const uint8_t* CBase64Decoder::FeedGroups(const uint8_t* p, const uint8_t* pEnd,
                                          std::vector<uint8_t>& bytes)
{
    // In runs of a bounded length: the buffer's new part is zeroed before it is written, and
    // a line of wrapped text must not zero far beyond what it fills.
    constexpr size_t RUN_GROUPS = 256;
    while (pEnd - p >= 4)
    {
        const size_t nGroups = std::min<size_t>(size_t(pEnd - p) / 4, RUN_GROUPS);
        const size_t nOld = bytes.size();
        bytes.resize(nOld + nGroups * 3 + BLOCK_SLACK);
        uint8_t* pOut = bytes.data() + nOld;
        const uint8_t* const pRunEnd = p + nGroups * 4;
        const size_t nBlockChars = DecodeBase64Blocks(p, size_t(pRunEnd - p), pOut);
        p += nBlockChars;
        pOut += nBlockChars / 4 * 3;
        while (p < pRunEnd)
        {
            const uint8_t a = BASE64_TABLE[p[0]], b = BASE64_TABLE[p[1]], c = BASE64_TABLE[p[2]],
                          d = BASE64_TABLE[p[3]];
            if ((a | b | c | d) >= 64)
                break;
            const uint32_t n = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | d;
            pOut[0] = uint8_t(n >> 16);
            pOut[1] = uint8_t(n >> 8);
            pOut[2] = uint8_t(n);
            pOut += 3;
            p += 4;
        }
        bytes.resize(size_t(pOut - bytes.data()));
        if (p < pRunEnd)
            break;
    }
    return p;
}

bool CBase64Decoder::Feed(const char* pText, size_t nLength, std::vector<uint8_t>& bytes)
{
    if (m_bFailed)
        return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pText);
    const uint8_t* const pEnd = p + nLength;
    // Text comes in many small pieces (wrapped lines, entity references, parser blocks):
    // growing to fit each exactly would copy the whole buffer every time.
    if (const size_t nNeeded = bytes.size() + nLength / 4 * 3 + 3 + BLOCK_SLACK;
        nNeeded > bytes.capacity())
        bytes.reserve(std::max(nNeeded, std::min(bytes.capacity() * 2, m_nGrowthLimit)));
    while (p < pEnd)
    {
        if (!m_bClosed && m_nPadding == 0 && m_nChars == 0)
        {
            p = FeedGroups(p, pEnd, bytes);
            if (p == pEnd)
                break;
        }
        // One character at a time: white space, padding, or a group across pieces.
        const uint8_t value = BASE64_TABLE[*p++];
        if (value == BASE64_SPACE)
            continue;
        if (value == BASE64_PAD)
        {
            // '=' may only fill the last one or two places of a group of at least two.
            if (m_bClosed || m_nChars + m_nPadding < 2)
            {
                m_bFailed = true;
                return false;
            }
            if (++m_nPadding + m_nChars == 4)
            {
                m_bClosed = true;
                m_nChars = m_nPadding = 0;
            }
            continue;
        }
        if (value == BASE64_BAD || m_bClosed || m_nPadding > 0)
        {
            m_bFailed = true;
            return false;
        }
        // Each character after the first completes one more byte.
        m_nBits = m_nBits << 6 | value;
        switch (++m_nChars)
        {
            case 2:
                bytes.push_back(uint8_t(m_nBits >> 4));
                break;
            case 3:
                bytes.push_back(uint8_t(m_nBits >> 2));
                break;
            case 4:
                bytes.push_back(uint8_t(m_nBits));
                m_nChars = 0;
                m_nBits = 0;
                break;
        }
    }
    return true;
}

bool CBase64Decoder::Finish()
{
    return !m_bFailed && m_nChars != 1 && m_nPadding == 0;
}
