#include "runs/XmlRunSource.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <expat.h>

namespace
{
constexpr size_t PARSE_BLOCK_BYTES = size_t(64) << 10;
// Deeper elements are counted but not named in the message of a file that ends early.
constexpr size_t MAX_NAMED_DEPTH = 64;
// mzML and mzXML nest fewer than 20 deep; the parser keeps every open element, so a small
// compressed file of nested elements would otherwise take gigabytes.
constexpr size_t MAX_NESTING_DEPTH = 256;
// The longest tag, comment or declaration taken: expat rescans an unfinished one from its
// start at every block, and keeps all of it in memory. Character data (the base64 arrays)
// comes in pieces and is not held to this.
constexpr uint64_t MAX_TOKEN_BYTES = uint64_t(4) << 20;

std::string MiB(uint64_t nBytes)
{
    return std::to_string(nBytes >> 20) + " MiB";
}

bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view LocalName(const char* szName)
{
    std::string_view name(szName);
    if (const size_t nColon = name.rfind(':'); nColon != std::string_view::npos)
        name.remove_prefix(nColon + 1);
    return name;
}
} // namespace

CXmlRunSource::CXmlRunSource() = default;

CXmlRunSource::~CXmlRunSource()
{
    if (m_pParser)
        XML_ParserFree(m_pParser);
}

bool CXmlRunSource::Start(std::unique_ptr<CInputStream> pStream, std::string strHead,
                          uint64_t nSkipped, const CSourceOptions& options)
{
    m_fnStopRequested = options.m_fnStopRequested;
    m_nMsLevel = options.m_nMsLevel;
    m_pStream = std::move(pStream);
    m_strHead = std::move(strHead);
    m_nSkipped = nSkipped;
    // No namespace processing: both formats are recognised by their elements' local names.
    m_pParser = XML_ParserCreate(nullptr);
    if (!m_pParser)
        return false;
    XML_SetUserData(m_pParser, this);
    XML_SetElementHandler(m_pParser, StartHandler, EndHandler);
    XML_SetCharacterDataHandler(m_pParser, TextHandler);
    return true;
}

// Callbacks come from C code: nothing may be thrown through it, so any exception (no memory
// for a string or a spectrum) ends the reads as a failure.
void CXmlRunSource::StartHandler(void* pUser, const char* szName, const char** ppAttributes)
{
    auto* pThis = static_cast<CXmlRunSource*>(pUser);
    if (pThis->m_bFailed)
        return;
    try
    {
        // The names' strings are kept from one element to the next: no allocation per element.
        std::vector<std::string>& names = pThis->m_openElements;
        if (++pThis->m_nDepth > MAX_NESTING_DEPTH)
        {
            pThis->Fail("elements are nested more than " + std::to_string(MAX_NESTING_DEPTH) +
                        " deep, the cap on nesting depth");
            return;
        }
        if (pThis->m_nDepth <= MAX_NAMED_DEPTH)
        {
            if (names.size() < pThis->m_nDepth)
                names.emplace_back();
            names[pThis->m_nDepth - 1].assign(szName);
        }
        pThis->OnStartElement(LocalName(szName), ppAttributes);
    }
    catch (...)
    {
        pThis->Fail("there is no memory for it");
    }
}

void CXmlRunSource::EndHandler(void* pUser, const char* szName)
{
    auto* pThis = static_cast<CXmlRunSource*>(pUser);
    if (pThis->m_bFailed)
        return;
    try
    {
        --pThis->m_nDepth;
        pThis->OnEndElement(LocalName(szName));
    }
    catch (...)
    {
        pThis->Fail("there is no memory for it");
    }
}

void CXmlRunSource::TextHandler(void* pUser, const char* pText, int nLength)
{
    auto* pThis = static_cast<CXmlRunSource*>(pUser);
    if (pThis->m_bFailed || !pThis->m_bCollecting)
        return;
    try
    {
        if (!pThis->m_base64.Feed(pText, size_t(nLength), pThis->m_bytes))
            pThis->Fail(pThis->m_strBinaryWhat + " is not valid base64");
        else if (pThis->m_bytes.size() > MAX_SPECTRUM_ARRAY_BYTES - pThis->m_nSpectrumBytes)
            pThis->FailTooBig();
    }
    catch (...)
    {
        pThis->Fail("there is no memory for " + pThis->m_strBinaryWhat);
    }
}

size_t CXmlRunSource::Read(CLineRecord* pRecords, size_t nMax)
{
    size_t n = 0;
    while (n < nMax)
    {
        if (m_nQueueRead < m_queue.size())
        {
            const size_t nTake = std::min(nMax - n, m_queue.size() - m_nQueueRead);
            std::memcpy(pRecords + n, m_queue.data() + m_nQueueRead, nTake * sizeof *pRecords);
            m_nQueueRead += nTake;
            n += nTake;
            continue;
        }
        if (m_nPeaksRead < m_nPeaks)
        {
            n += TakePeaks(pRecords + n, nMax - n);
            continue;
        }
        m_queue.clear();
        m_nQueueRead = 0;
        m_nPeaks = m_nPeaksRead = 0;
        if (m_bDone)
            break;
        // Asked once a block (or a spectrum): a stretch of the file that gives no records
        // still ends the reads soon after a cancel.
        if (m_fnStopRequested && m_fnStopRequested())
        {
            m_bInterrupted = true;
            break;
        }
        Advance();
    }
    return n;
}

// A peak whose value is NaN reads as a text export's peak line whose number does not.
size_t CXmlRunSource::TakePeaks(CLineRecord* pRecords, size_t nMax)
{
    const size_t nTake = std::min(nMax, m_nPeaks - m_nPeaksRead);
    const size_t nStride = m_nPeakStride;
    const float* pMz = m_pPeakMz + m_nPeaksRead * nStride;
    const float* pIntensity = m_pPeakIntensity + m_nPeaksRead * nStride;
    for (size_t i = 0; i < nTake; ++i)
    {
        const float fMz = pMz[i * nStride], fIntensity = pIntensity[i * nStride];
        const uint8_t nNumbers = std::isnan(fMz) ? 0 : std::isnan(fIntensity) ? 1 : 2;
        pRecords[i] = CLineRecord{LINE_PEAK, nNumbers, nNumbers > 0 ? fMz : 0.0f,
                                  nNumbers > 1 ? fIntensity : 0.0f, 0};
    }
    m_nPeaksRead += nTake;
    return nTake;
}

void CXmlRunSource::MaterialisePeaks()
{
    const size_t nFirst = m_queue.size();
    m_queue.resize(nFirst + m_nPeaks - m_nPeaksRead);
    TakePeaks(m_queue.data() + nFirst, m_queue.size() - nFirst);
    m_nPeaks = m_nPeaksRead = 0;
}

// Parses on until a spectrum has been queued, the input has ended, or the reads fail.
void CXmlRunSource::Advance()
{
    XML_Status nStatus;
    if (m_bSuspended)
    {
        m_bSuspended = false;
        nStatus = XML_ResumeParser(m_pParser);
    }
    else
    {
        // A block at least as long as the unfinished markup that the parser holds: rescanning
        // it costs no more than reading it, and the time stays linear in the file.
        const size_t nBlock = std::max<size_t>(PARSE_BLOCK_BYTES, m_nUnparsed);
        void* pBlock = XML_GetBuffer(m_pParser, int(nBlock));
        if (!pBlock)
        {
            Fail("there is no memory for it");
            m_bDone = true;
            return;
        }
        size_t nBytes = 0;
        if (!m_strHead.empty())
        {
            // What format detection read goes first, then the stream goes on after it.
            nBytes = std::min(m_strHead.size(), nBlock);
            std::memcpy(pBlock, m_strHead.data(), nBytes);
            m_strHead.erase(0, nBytes);
        }
        else
            nBytes = m_pStream->Read(static_cast<char*>(pBlock), nBlock);
        m_nFed += nBytes;
        if (m_pStream->Failed())
        {
            m_bFailed = m_bDone = true;
            const std::string& strText = m_pStream->FailureText();
            m_strError =
                strText.empty() ? "" : "Couldn't read input file - " + strText + " - aborted!";
            return;
        }
        m_bFinal = nBytes == 0;
        nStatus = XML_ParseBuffer(m_pParser, int(nBytes), m_bFinal);
    }

    if (m_bFailed)
    {
        m_bDone = true;
        return;
    }
    if (nStatus == XML_STATUS_SUSPENDED)
    {
        m_bSuspended = true;
        return;
    }
    if (nStatus == XML_STATUS_ERROR)
    {
        FailWithParserError();
        m_bDone = true;
        return;
    }
    m_bDone = m_bFinal;
    // The parser stopped at the start of the markup that the block ended in.
    const XML_Index nParsed = XML_GetCurrentByteIndex(m_pParser);
    m_nUnparsed = nParsed >= 0 && uint64_t(nParsed) < m_nFed ? m_nFed - uint64_t(nParsed) : 0;
    if (m_nUnparsed > MAX_TOKEN_BYTES && !m_bDone)
    {
        Fail("a tag, comment or declaration runs on for more than " + MiB(MAX_TOKEN_BYTES) +
             ", the cap on one piece of markup");
        m_bDone = true;
    }
}

void CXmlRunSource::FailWithParserError()
{
    if (m_nDepth > 0 && m_bFinal)
    {
        // Still inside an element when the bytes ran out: the file was cut short.
        const std::string strElement =
            m_nDepth <= MAX_NAMED_DEPTH ? "<" + m_openElements[m_nDepth - 1] + ">" : "an element";
        m_bFailed = true;
        m_strError = "Couldn't read input file - it ends inside " + strElement + " at " + Where() +
                     ": the file is truncated - aborted!";
        return;
    }
    Fail(std::string("the XML is not well-formed (") +
         XML_ErrorString(XML_GetErrorCode(m_pParser)) + ")");
}

std::string CXmlRunSource::Where() const
{
    const uint64_t nByte = uint64_t(XML_GetCurrentByteIndex(m_pParser)) + m_nSkipped;
    return "line " + std::to_string(XML_GetCurrentLineNumber(m_pParser)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(m_pParser) + 1) + " (byte " +
           std::to_string(nByte) + (m_pStream->Compressed() ? " of the inflated data)" : ")");
}

void CXmlRunSource::Fail(const std::string& strWhat)
{
    if (m_bFailed)
        return;
    m_bFailed = true;
    m_strError = "Couldn't read input file - " + strWhat + " at " + Where() + " - aborted!";
    XML_StopParser(m_pParser, XML_FALSE);
}

void CXmlRunSource::QueueSpectrum(double dScan, const double* pdMinutes, const float* pMz,
                                  const float* pIntensity, size_t nPoints, size_t nStride)
{
    // Two spectra in one piece of markup (an empty scan element closing another scan): the
    // earlier one's peaks go before the later one's header.
    MaterialisePeaks();
    m_queue.push_back(CLineRecord{LINE_SCAN, 1, float(dScan), 0.0f, 0});
    if (pdMinutes && std::isnan(*pdMinutes))
        m_queue.push_back(CLineRecord{LINE_RETENTION, 0, 0.0f, 0.0f, 0});
    else if (pdMinutes)
        m_queue.push_back(CLineRecord{LINE_RETENTION, 1, float(*pdMinutes), 0.0f, 0});
    m_pPeakMz = pMz;
    m_pPeakIntensity = pIntensity;
    m_nPeakStride = nStride;
    m_nPeaks = nPoints;
    m_nPeaksRead = 0;
    // Wait with the rest of the input until the passes have read this spectrum. A call while
    // the parser is already suspended fails harmlessly: both spectra are queued.
    XML_StopParser(m_pParser, XML_TRUE);
}

void CXmlRunSource::FailTooBig()
{
    Fail(m_strBinaryWhat + " takes the decoded arrays of its spectrum past " +
         MiB(MAX_SPECTRUM_ARRAY_BYTES) + ", the cap on one spectrum");
}

void CXmlRunSource::BeginBinary(std::string strWhat)
{
    m_strBinaryWhat = std::move(strWhat);
    m_base64.Reset();
    m_bytes.clear();
    m_bCollecting = true;
}

bool CXmlRunSource::FinishBinary(const CArrayEncoding& encoding, std::vector<float>& values)
{
    m_bCollecting = false;
    if (!m_base64.Finish())
    {
        Fail(m_strBinaryWhat + " is not valid base64 (it ends in the middle of a group)");
        return false;
    }
    std::string strError;
    size_t nDecoded = 0;
    switch (DecodeArray(m_bytes, encoding, MAX_SPECTRUM_ARRAY_BYTES - m_nSpectrumBytes, m_scratch,
                        values, nDecoded, strError))
    {
        case DECODE_OK:
            m_nSpectrumBytes += nDecoded;
            return true;
        case DECODE_TOO_BIG:
            FailTooBig();
            return false;
        case DECODE_FAILED:
            break;
    }
    Fail(m_strBinaryWhat + " does not decode: " + strError);
    return false;
}

const char* CXmlRunSource::Attribute(const char** ppAttributes, const char* szName)
{
    for (const char** pp = ppAttributes; *pp; pp += 2)
        if (std::strcmp(pp[0], szName) == 0)
            return pp[1];
    return nullptr;
}

namespace
{
std::string_view TrimXmlSpace(std::string_view text)
{
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}
} // namespace

bool CXmlRunSource::ParseNumber(std::string_view text, double& dValue)
{
    text = TrimXmlSpace(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // Digits or a point must begin it (after a sign): no "nan" or "inf".
    const size_t nFirst = !text.empty() && text.front() == '-' ? 1 : 0;
    if (nFirst >= text.size() || !(IsAsciiDigit(text[nFirst]) || text[nFirst] == '.'))
        return false;
    const char* const pEnd = text.data() + text.size();
    const auto result = std::from_chars(text.data(), pEnd, dValue);
    if (result.ptr != pEnd)
        return false;
    if (result.ec == std::errc::result_out_of_range)
    {
        // Beyond a double's range: the infinity or zero that strtod gives, as a text export's
        // reader gives them.
        const std::string strCopy(text);
        dValue = std::strtod(strCopy.c_str(), nullptr);
        return true;
    }
    return result.ec == std::errc();
}

bool CXmlRunSource::IsNanText(std::string_view text)
{
    text = TrimXmlSpace(text);
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    return text.size() == 3 && (text[0] | 0x20) == 'n' && (text[1] | 0x20) == 'a' &&
           (text[2] | 0x20) == 'n';
}

std::string CXmlRunSource::Quote(std::string_view text)
{
    constexpr size_t MAX_QUOTED = 80;
    return "'" + std::string(text.substr(0, MAX_QUOTED)) +
           (text.size() > MAX_QUOTED ? "...'" : "'");
}
