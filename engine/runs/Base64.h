#pragma once
// Decodes base64 text that arrives in pieces (an XML parser hands character data over as it
// goes), appending the bytes to a buffer. White space may stand anywhere; the final padding
// may be left out, as some writers do.

#include <cstddef>
#include <cstdint>
#include <vector>

class CBase64Decoder
{
public:
    void Reset();
    // The buffer grows by doubling up to this size, and only as needed beyond it: a caller
    // that refuses more than a cap keeps memory at the cap.
    void SetGrowthLimit(size_t nBytes) { m_nGrowthLimit = nBytes; }
    // False at the first character that cannot stand where it stands; the decoder then
    // stays failed until Reset.
    bool Feed(const char* pText, size_t nLength, std::vector<uint8_t>& bytes);
    // False when the text ended in the middle of a group (a single character left over).
    bool Finish();

private:
    static const uint8_t* FeedGroups(const uint8_t* p, const uint8_t* pEnd,
                                     std::vector<uint8_t>& bytes);

    size_t m_nGrowthLimit = SIZE_MAX;
    uint32_t m_nBits = 0;
    unsigned m_nChars = 0;   // characters of the current group of four
    unsigned m_nPadding = 0; // '=' seen: only padding and white space may follow
    bool m_bClosed = false;  // a padded group has ended the text
    bool m_bFailed = false;
};
