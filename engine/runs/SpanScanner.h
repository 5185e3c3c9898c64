#pragma once
// Reads one spectrum element of the plain shape that nearly every mzML writer gives (tags,
// attributes in quotes, ASCII text, nothing else) into the callbacks a general XML parser
// would make for it, so that the run reader can leave the parser out for most of a file.
// Anything that only a general parser reads right is refused: references, comments,
// processing instructions, CDATA, non-ASCII bytes (their meaning depends on the document's
// encoding), control characters, namespace prefixes, white space other than spaces inside
// attribute values (the parser would turn it into spaces), repeated attributes, "]]>" in
// text, and tags that do not nest.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

class CSpanSurvey
{
public:
    bool m_bOdd = false;      // bytes that only the parser reads right
    bool m_bBracket = false;  // ']' occurs: text must be searched for "]]>"
    uint64_t m_nBreaks = 0;   // line breaks as the parser counts them (CR LF, CR, LF)
    size_t m_nAfterBreak = 0; // where the text after the last line break starts
    uint64_t m_nTags = 0;     // '<' characters
    uint64_t m_nEquals = 0;   // '=' characters
};

// One pass over the bytes.
CSpanSurvey SurveySpan(const char* p, size_t n);
// The same pass for the line breaks alone (m_nBreaks, m_nAfterBreak).
CSpanSurvey CountSpanLines(const char* p, size_t n);

enum ESpanEvent : uint8_t
{
    SPAN_START,
    SPAN_END,
    SPAN_TEXT,
};

class CSpanEvent
{
public:
    ESpanEvent m_nKind;
    const char* m_pName;  // or the text
    size_t m_nAttributes; // where its attributes start in CSpanScan::m_attributes
    size_t m_nLength;     // of the name or the text
};

// A list whose room is made once per span, from counts that bound it: adding is then a
// store and an increment, with no check (a spectrum makes thousands of them).
template <class T>
class CSpanList
{
public:
    void Reserve(size_t n)
    {
        m_nSize = 0;
        if (n > m_nCapacity)
        {
            m_pItems.reset(new T[n]);
            m_nCapacity = n;
        }
    }
    void push_back(const T& item) { m_pItems[m_nSize++] = item; }
    void pop_back() { --m_nSize; }
    T& back() { return m_pItems[m_nSize - 1]; }
    T& operator[](size_t i) { return m_pItems[i]; }
    const T& operator[](size_t i) const { return m_pItems[i]; }
    size_t size() const { return m_nSize; }
    bool empty() const { return m_nSize == 0; }
    T* data() { return m_pItems.get(); }
    const T* begin() const { return m_pItems.get(); }
    const T* end() const { return m_pItems.get() + m_nSize; }

private:
    std::unique_ptr<T[]> m_pItems;
    size_t m_nSize = 0, m_nCapacity = 0;
};

class CSpanScan
{
public:
    // Tokenises the span, which must start with a "spectrum" start tag and end with its end
    // tag; false when it is not of the plain shape. Elements for which pfnElementTaken says
    // false are refused as well. The names and values end where m_patches says: zeros must
    // be written there (ApplyPatches) before the events are used.
    bool Scan(const char* pSpan, size_t nSpan, bool (*pfnElementTaken)(std::string_view));
    // Writes the zeros into pSpan, or puts the bytes back.
    void ApplyPatches(char* pSpan) const;
    void UndoPatches(char* pSpan) const;

    CSpanSurvey m_survey;
    CSpanList<CSpanEvent> m_events;
    // Per element: name, value, ..., null, null (pairs keep names at even places).
    CSpanList<const char*> m_attributes;
    CSpanList<size_t> m_attributeLengths; // of the names, by pair
    CSpanList<std::string_view> m_stack;
    CSpanList<std::pair<size_t, char>> m_patches; // offsets and the bytes zeros replace
};
