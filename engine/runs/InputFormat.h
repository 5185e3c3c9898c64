#pragma once
// Which reader an input needs, judged by its first bytes (after inflating, for a gzip file)
// rather than by its name: an XML document whose root is an mzML, indexedmzML or mzXML
// element is a run in that format; anything else is a text export. UTF-16 documents (with a
// byte-order mark, or starting "<?") are judged by their ASCII characters.

#include <cstddef>
#include <cstdint>

enum EInputFormat : uint8_t
{
    INPUT_TEXT,
    INPUT_MZML, // mzML, also wrapped as indexedmzML
    INPUT_MZXML,
};

class CInputFormat
{
public:
    EInputFormat m_nFormat = INPUT_TEXT;
    size_t m_nXmlStart = 0; // where "<?xml" starts: a byte-order mark and white space lie before
};

// The bytes to look at: enough for a declaration, a few comments and the root's name.
constexpr size_t INPUT_HEAD_BYTES = size_t(8) << 10;

CInputFormat DetectInputFormat(const char* pHead, size_t nHead);
