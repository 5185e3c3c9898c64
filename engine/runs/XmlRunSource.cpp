#include "runs/XmlRunSource.h"

#include "runs/TextSearch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <expat.h>
#include <limits>
#include <utility>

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
// Spectra read without the parser: their start and end tags, and the largest one held whole
// for it (a larger one goes through the parser, which streams it).
constexpr std::string_view SPECTRUM_TAG = "<spectrum";
constexpr std::string_view SPECTRUM_END_TAG = "</spectrum>";
constexpr size_t MAX_FAST_SPECTRUM_BYTES = size_t(4) << 20;
// Bytes kept back at the end of the input when looking for a start tag: it may go on in the
// next read.
constexpr size_t SPECTRUM_TAG_HOLD = 16;
constexpr size_t INPUT_BUFFER_BYTES = size_t(256) << 10;
// Spectra copied ahead for the other thread to scan: enough that it is seldom waited for,
// handed over in batches of at least a part of the input buffer while it has work.
constexpr uint64_t MAX_AHEAD_BYTES = uint64_t(4) << 20;
constexpr uint64_t MIN_BATCH_BYTES = INPUT_BUFFER_BYTES / 4;
constexpr size_t MAX_SPARE_JOBS = 256;
// The look ahead inflates an array to at most this many times its spectrum's bytes: the
// arrays decoded ahead then hold at most this many times MAX_AHEAD_BYTES, whatever a
// hostile file's zlib streams inflate to (the reads inflate larger ones themselves).
constexpr size_t MAX_AHEAD_INFLATION = 8;
// How long the reads spin for a job that the other thread is doing before they sleep.
constexpr int SPIN_ROUNDS = 4000;

void SpinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

size_t Find(const char* p, size_t n, size_t nFrom, std::string_view pattern)
{
    return FindText({p, n}, pattern, nFrom);
}

bool IsTagNameEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '>' || c == '/';
}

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
    if (m_worker.joinable())
    {
        {
            std::lock_guard guard(m_jobLock);
            m_bStopWorker = true;
        }
        m_jobQueued.notify_one();
        m_worker.join();
    }
    if (m_pParser)
        XML_ParserFree(m_pParser);
}

bool CXmlRunSource::Start(std::unique_ptr<CInputStream> pStream, std::string strHead,
                          uint64_t nSkipped, const CSourceOptions& options)
{
    m_fnStopRequested = options.m_fnStopRequested;
    m_nMsLevel = options.m_nMsLevel;
    m_dIsolationWanted = options.m_dIsolationTarget;
    m_nMaxSpectrumBytes = options.m_nMaxSpectrumBytes > 0
                              ? size_t(std::min<uint64_t>(options.m_nMaxSpectrumBytes,
                                                          std::numeric_limits<size_t>::max() / 4))
                              : DefaultSpectrumCap();
    m_ePolarityWanted = options.m_ePolarity;
    m_bMobilityWanted = options.m_bMobilityWanted;
    m_bScanAhead =
        options.m_nWorkers == 0 ? std::thread::hardware_concurrency() > 1 : options.m_nWorkers > 1;
    m_pStream = std::move(pStream);
    if (m_bScanAhead)
        m_pStream->InflateAhead();
    m_strHead = std::move(strHead);
    m_nSkipped = nSkipped;
    // No namespace processing: both formats are recognised by their elements' local names.
    m_pParser = XML_ParserCreate(nullptr);
    if (!m_pParser)
        return false;
    XML_SetUserData(m_pParser, this);
    XML_SetElementHandler(m_pParser, StartHandler, EndHandler);
    XML_SetCharacterDataHandler(m_pParser, TextHandler);
    XML_SetCdataSectionHandler(
        m_pParser, [](void* pUser) { static_cast<CXmlRunSource*>(pUser)->m_bInCdata = true; },
        [](void* pUser) { static_cast<CXmlRunSource*>(pUser)->m_bInCdata = false; });
    // A document type may give attributes defaults that only the parser knows.
    XML_SetStartDoctypeDeclHandler(m_pParser,
                                   [](void* pUser, const char*, const char*, const char*, int)
                                   { static_cast<CXmlRunSource*>(pUser)->m_bFastPath = false; });
    // UTF-16 is for the parser alone.
    const bool bUtf16 = m_strHead.size() >= 2 && (m_strHead[0] == '\0' || m_strHead[1] == '\0' ||
                                                  uint8_t(m_strHead[0]) >= 0xFE);
    m_bFastPath = m_bFastPath && !bUtf16;
    return true;
}

// Callbacks come from C code: nothing may be thrown through it, so any exception (no memory
// for a string or a spectrum) ends the reads as a failure.
void CXmlRunSource::StartHandler(void* pUser, const char* szName, const char** ppAttributes)
{
    static_cast<CXmlRunSource*>(pUser)->StartElement(LocalName(szName), szName, ppAttributes);
}

void CXmlRunSource::EndHandler(void* pUser, const char* szName)
{
    static_cast<CXmlRunSource*>(pUser)->EndElement(LocalName(szName));
}

// szName: the name as written, kept for messages; a spectrum read without the parser keeps
// none (it is undone before anything could be told about it).
void CXmlRunSource::StartElement(std::string_view name, const char* szName,
                                 const char** ppAttributes)
{
    if (m_bFailed)
        return;
    try
    {
        // The names' strings are kept from one element to the next: no allocation per element.
        if (++m_nDepth > MAX_NESTING_DEPTH)
        {
            Fail("elements are nested more than " + std::to_string(MAX_NESTING_DEPTH) +
                 " deep, the cap on nesting depth");
            return;
        }
        if (m_nDepth <= MAX_NAMED_DEPTH && szName)
        {
            if (m_openElements.size() < m_nDepth)
                m_openElements.emplace_back();
            m_openElements[m_nDepth - 1].assign(szName);
        }
        OnStartElement(name, ppAttributes);
    }
    catch (...)
    {
        Fail("there is no memory for it");
    }
}

void CXmlRunSource::EndElement(std::string_view name)
{
    if (m_bFailed)
        return;
    try
    {
        --m_nDepth;
        OnEndElement(name);
    }
    catch (...)
    {
        Fail("there is no memory for it");
    }
}

void CXmlRunSource::TextHandler(void* pUser, const char* pText, int nLength)
{
    auto* pThis = static_cast<CXmlRunSource*>(pUser);
    if (pThis->m_bFailed || !pThis->m_bCollecting || pThis->m_pBinaryAhead)
        return;
    try
    {
        if (!pThis->m_base64.Feed(pText, size_t(nLength), pThis->m_bytes))
            pThis->Fail(pThis->m_strBinaryWhat + " is not valid base64");
        else if (pThis->m_bytes.size() > pThis->m_nMaxSpectrumBytes - pThis->m_nSpectrumBytes)
            pThis->FailTooBig();
    }
    catch (...)
    {
        pThis->Fail("there is no memory for " + pThis->m_strBinaryWhat);
    }
}

// pPeaks: where a spectrum's peaks may go as arrays; null: every peak as a record.
size_t CXmlRunSource::ReadRecords(CLineRecord* pRecords, size_t nMax, CPeakArrays* pPeaks)
{
    if (pPeaks)
        pPeaks->m_nPeaks = 0;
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
        if (m_nPeaksRead < m_nPeaks && pPeaks)
        {
            // They stay as they are until the parser resumes, at the next read.
            pPeaks->m_pMz = m_pPeakMz + m_nPeaksRead * m_nPeakStride;
            pPeaks->m_pIntensity = m_pPeakIntensity + m_nPeaksRead * m_nPeakStride;
            pPeaks->m_pMobility = m_pPeakMobility + m_nPeaksRead * m_nPeakMobilityStride;
            pPeaks->m_nStride = m_nPeakStride;
            pPeaks->m_nMobilityStride = m_nPeakMobilityStride;
            pPeaks->m_nPeaks = m_nPeaks - m_nPeaksRead;
            m_nPeaksRead = m_nPeaks;
            break;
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
    const size_t nMobilityStride = m_nPeakMobilityStride;
    const float* pMobility = m_pPeakMobility + m_nPeaksRead * nMobilityStride;
    for (size_t i = 0; i < nTake; ++i)
    {
        const float fMz = pMz[i * nStride], fIntensity = pIntensity[i * nStride];
        const uint8_t nNumbers = std::isnan(fMz) ? 0 : std::isnan(fIntensity) ? 1 : 2;
        CLineRecord& record = pRecords[i];
        record.m_nKind = LINE_PEAK;
        record.m_nNumbers = nNumbers;
        record.m_fFirst = nNumbers > 0 ? fMz : 0.0f;
        record.m_fSecond = nNumbers > 1 ? fIntensity : 0.0f;
        record.m_fMobility = pMobility[i * nMobilityStride];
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
    if (m_bSuspended)
    {
        m_bSuspended = false;
        AfterParse(XML_ResumeParser(m_pParser));
        return;
    }
    // A block at least as long as the unfinished markup that the parser holds: rescanning it
    // costs no more than reading it, and the time stays linear in the file.
    const size_t nBlock = std::max<size_t>(PARSE_BLOCK_BYTES, m_nUnparsed);
    if (!FillInput(nBlock))
        return;
    const char* const pBegin = m_input.data() + m_nBegin;
    const size_t nAvailable = m_nEnd - m_nBegin;
    size_t nFeed = nAvailable;
    if (m_bFastPath && m_nUnparsed == 0)
    {
        if (AtSpectrumStart(pBegin, nAvailable))
        {
            if (TakeFastSpectrum())
                return;
            // Not taken: the parser reads this spectrum, up to its end when it is known.
            nFeed = m_nFastRefusedEnd > m_nBegin ? m_nFastRefusedEnd - m_nBegin : nAvailable;
        }
        else
        {
            // Up to the next spectrum's start tag, which may be taken fast once the parser
            // has come to it.
            const size_t nNext = FindSpectrumStart(pBegin, nAvailable, 1);
            if (nNext != std::string_view::npos)
                nFeed = nNext;
            else if (!m_bStreamEnded)
                nFeed = nAvailable > SPECTRUM_TAG_HOLD ? nAvailable - SPECTRUM_TAG_HOLD : 0;
            if (nFeed == 0)
                nFeed = nAvailable;
        }
    }
    // In blocks: the parser copies what it is given into a buffer of its own.
    Feed(std::min(nFeed, nBlock));
}

// The first spectrum start tag at or after nFrom, or npos.
size_t CXmlRunSource::FindSpectrumStart(const char* p, size_t n, size_t nFrom)
{
    for (size_t k = Find(p, n, nFrom, SPECTRUM_TAG); k != std::string_view::npos;
         k = Find(p, n, k + 1, SPECTRUM_TAG))
        if (k + SPECTRUM_TAG.size() < n && IsTagNameEnd(p[k + SPECTRUM_TAG.size()]))
            return k;
    return std::string_view::npos;
}

bool CXmlRunSource::AtSpectrumStart(const char* p, size_t n) const
{
    return n > SPECTRUM_TAG.size() && std::string_view(p, SPECTRUM_TAG.size()) == SPECTRUM_TAG &&
           IsTagNameEnd(p[SPECTRUM_TAG.size()]) && !m_bInCdata && m_nDepth > 0 &&
           m_nDepth <= MAX_NAMED_DEPTH && m_openElements[m_nDepth - 1] == "spectrumList";
}

// Makes at least nWant bytes available from m_nBegin, unless the input ends first. False
// when the reads have ended (a read failure).
bool CXmlRunSource::FillInput(size_t nWant)
{
    if (m_nEnd - m_nBegin >= nWant || m_bStreamEnded)
        return true;
    if (m_nBegin > 0)
    {
        std::memmove(m_input.data(), m_input.data() + m_nBegin, m_nEnd - m_nBegin);
        m_nInputBase += m_nBegin;
        m_nEnd -= m_nBegin;
        m_nFastRefusedEnd = m_nFastRefusedEnd > m_nBegin ? m_nFastRefusedEnd - m_nBegin : 0;
        m_nBegin = 0;
    }
    // Reads of a whole buffer: few calls, and little to move to its front.
    if (m_input.size() < std::max(nWant, INPUT_BUFFER_BYTES))
        m_input.resize(std::max(nWant, INPUT_BUFFER_BYTES));
    while (m_nEnd < nWant && !m_bStreamEnded)
    {
        size_t nBytes;
        if (!m_strHead.empty())
        {
            // What format detection read goes first, then the stream goes on after it.
            nBytes = std::min(m_strHead.size(), m_input.size() - m_nEnd);
            std::memcpy(m_input.data() + m_nEnd, m_strHead.data(), nBytes);
            m_strHead.erase(0, nBytes);
        }
        else
        {
            nBytes = m_pStream->Read(m_input.data() + m_nEnd, m_input.size() - m_nEnd);
            m_bStreamEnded = nBytes == 0;
        }
        m_nEnd += nBytes;
        if (m_pStream->Failed())
        {
            m_bFailed = m_bDone = true;
            const std::string& strText = m_pStream->FailureText();
            m_strError =
                strText.empty() ? "" : "Couldn't read input file - " + strText + " - aborted!";
            return false;
        }
    }
    return true;
}

// Hands the parser the next nBytes of the input; none: the input has ended.
void CXmlRunSource::Feed(size_t nBytes)
{
    // The end goes alone, as an empty block: an error in the last bytes is then told as a
    // malformed document, not as one that was cut short.
    m_bFinal = nBytes == 0;
    const char* const p = m_input.data() + m_nBegin;
    m_nBegin += nBytes;
    m_nFed += nBytes;
    AfterParse(XML_Parse(m_pParser, p, int(nBytes), m_bFinal));
}

void CXmlRunSource::AfterParse(int nStatus)
{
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

// The spectrum that starts at m_nBegin, read without the parser when it has the plain shape
// that nearly every run writes (runs/SpanScanner.h): the same callbacks as the parser would
// make, in the same order. Anything else, and a spectrum larger than the fast buffer, is
// left to the parser, and so is a spectrum that fails, so that the parser tells where.
bool CXmlRunSource::TakeFastSpectrum()
{
    m_nFastRefusedEnd = 0;
    // With nothing ahead, the input is read far enough for the look ahead to find whole
    // spectra after this one, however large they are (frames of ion mobility, profile spectra).
    if (m_bScanAhead && m_jobs.empty() && m_nLargestSpan > INPUT_BUFFER_BYTES / 4 &&
        !FillInput(std::min(3 * m_nLargestSpan, 2 * MAX_FAST_SPECTRUM_BYTES)))
        return true; // the reads have failed
    size_t nSpan = std::string_view::npos;
    // The look ahead found this spectrum's end already, by the same search.
    if (!m_jobs.empty() && m_jobs.front()->m_nStart == m_nInputBase + m_nBegin &&
        m_jobs.front()->m_nSpan <= m_nEnd - m_nBegin)
        nSpan = m_jobs.front()->m_nSpan;
    for (size_t nSearched = 0; nSpan == std::string_view::npos;)
    {
        const std::string_view text(m_input.data() + m_nBegin, m_nEnd - m_nBegin);
        const size_t nClose = Find(text.data(), text.size(), nSearched, SPECTRUM_END_TAG);
        if (nClose != std::string_view::npos)
        {
            nSpan = nClose + SPECTRUM_END_TAG.size();
            break;
        }
        nSearched =
            text.size() >= SPECTRUM_END_TAG.size() ? text.size() - SPECTRUM_END_TAG.size() : 0;
        if (m_bStreamEnded || text.size() >= MAX_FAST_SPECTRUM_BYTES)
            return false;
        if (!FillInput(std::min(text.size() * 2, MAX_FAST_SPECTRUM_BYTES)))
            return true; // the reads have failed
    }
    m_nFastRefusedEnd = m_nBegin + nSpan;
    m_nLargestSpan = std::max(m_nLargestSpan, nSpan);
    const uint64_t nStart = m_nInputBase + m_nBegin;
    char* const pInput = m_input.data() + m_nBegin;

    // Scanned ahead on the other thread, or here.
    std::unique_ptr<CSpanJob> pJob = TakeJob(nStart, nSpan);
    SubmitAhead();
    if (pJob ? pJob->m_bPassOver : Peek({pInput, nSpan}).m_bOtherLevel)
    {
        const CSpanSurvey lines = pJob ? pJob->m_lines : CountSpanLines(pInput, nSpan);
        RecycleJob(std::move(pJob));
        OnSpectrumPassedOver();
        SpliceSpan(nSpan, lines);
        return true;
    }
    CSpanScan& scan = pJob ? pJob->m_scan : m_scan;
    char* const pSpan = pJob ? pJob->m_bytes.data() : pInput;
    if (pJob ? !pJob->m_bPlain : !m_scan.Scan(pInput, nSpan, m_pfnElementTaken))
    {
        RecycleJob(std::move(pJob));
        return false;
    }
    if (!pJob)
        scan.ApplyPatches(pSpan);

    const size_t nDepth = m_nDepth;
    SaveSpectrumState();
    m_bInFastSpan = true;
    m_pReplayJob = pJob.get();
    m_nNextBinary = 0;
    for (size_t nEvent = 0; nEvent < scan.m_events.size(); ++nEvent)
    {
        const CSpanEvent& event = scan.m_events[nEvent];
        m_nReplayEvent = nEvent;
        switch (event.m_nKind)
        {
            case SPAN_START:
                StartElement({event.m_pName, event.m_nLength}, nullptr,
                             scan.m_attributes.data() + event.m_nAttributes);
                break;
            case SPAN_END:
                EndElement({event.m_pName, event.m_nLength});
                break;
            case SPAN_TEXT:
                TextHandler(this, event.m_pName, int(event.m_nLength));
                break;
        }
        if (m_bFailed)
            break;
    }
    m_bInFastSpan = false;
    m_pReplayJob = nullptr;
    m_pBinaryAhead = nullptr; // set only when the span failed within a binary element
    if (!pJob)
        scan.UndoPatches(pSpan);
    const CSpanSurvey survey = scan.m_survey;
    RecycleJob(std::move(pJob));
    if (m_bFailed)
    {
        // Undone, and read again by the parser, which knows the line and column.
        m_bFailed = false;
        m_strError.clear();
        m_bCollecting = false;
        m_nDepth = nDepth;
        m_queue.clear();
        m_nQueueRead = 0;
        m_nPeaks = m_nPeaksRead = 0;
        RestoreSpectrumState();
        return false;
    }

    SpliceSpan(nSpan, survey);
    return true;
}

// Moves past the nSpan bytes at m_nBegin, which the parser will not see: where its lines and
// columns stand against the file's from now on.
void CXmlRunSource::SpliceSpan(size_t nSpan, const CSpanSurvey& lines)
{
    const XML_Size nLine = XML_GetCurrentLineNumber(m_pParser);
    const int64_t nColumn = int64_t(XML_GetCurrentColumnNumber(m_pParser));
    const int64_t nRealColumn = nColumn + (nLine == m_nSpliceLine ? m_nSpliceShift : 0);
    const int64_t nColumnAfter =
        lines.m_nBreaks > 0 ? int64_t(nSpan - lines.m_nAfterBreak) : nRealColumn + int64_t(nSpan);
    m_nSplicedLines += lines.m_nBreaks;
    m_nSplicedBytes += nSpan;
    m_nSpliceLine = nLine;
    m_nSpliceShift = nColumnAfter - nColumn;
    m_nBegin += nSpan;
    m_nFastRefusedEnd = 0;
}

// Copies the spectra that follow in the input (as far as it has been read, and up to a few
// megabytes) for the other thread to scan, which it starts the first time.
void CXmlRunSource::SubmitAhead()
{
    if (!m_bScanAhead)
        return;
    if (!m_worker.joinable())
        m_worker = std::thread([this] { ScanJobs(); });
    // In batches, each handed over with one lock and one wake-up: a hand-over per spectrum
    // would cost more than scanning it.
    if (m_nAheadBytes > MAX_AHEAD_BYTES / 2)
        return;
    uint64_t nFrom = std::max(m_nAheadPosition, m_nInputBase + m_nBegin);
    if (!m_jobs.empty() && m_nInputBase + m_nEnd - nFrom < MIN_BATCH_BYTES)
        return;
    m_batch.clear();
    while (m_nAheadBytes < MAX_AHEAD_BYTES)
    {
        const size_t nRelative = size_t(nFrom - m_nInputBase);
        const char* const p = m_input.data() + nRelative;
        const size_t nAvailable = m_nEnd - nRelative;
        const size_t nOpen = FindSpectrumStart(p, nAvailable, 0);
        if (nOpen == std::string_view::npos)
            break;
        const size_t nClose = Find(p, nAvailable, nOpen + SPECTRUM_TAG.size(), SPECTRUM_END_TAG);
        if (nClose == std::string_view::npos)
            break;
        const size_t nSpan = nClose + SPECTRUM_END_TAG.size() - nOpen;
        std::unique_ptr<CSpanJob> pJob;
        if (m_spareJobs.empty())
            pJob = std::make_unique<CSpanJob>();
        else
        {
            pJob = std::move(m_spareJobs.back());
            m_spareJobs.pop_back();
        }
        pJob->m_nStart = nFrom + nOpen;
        pJob->m_nSpan = nSpan;
        pJob->m_bytes.assign(p + nOpen, p + nOpen + nSpan);
        m_nAheadBytes += nSpan;
        pJob->m_bDone.store(false, std::memory_order_relaxed);
        nFrom += nOpen + nSpan;
        m_batch.push_back(std::move(pJob));
    }
    m_nAheadPosition = nFrom;
    if (m_batch.empty())
        return;
    {
        std::lock_guard guard(m_jobLock);
        for (auto& pBatched : m_batch)
            m_jobs.push_back(std::move(pBatched));
    }
    m_jobQueued.notify_one();
}

// The job done for the spectrum at nStart, nSpan bytes long; null when none was made for it.
// Jobs for spectra before it are dropped. While the oldest job is not done, the reads do the
// next one that the other thread has not begun, rather than wait: the two threads share the
// work as each has time.
std::unique_ptr<CXmlRunSource::CSpanJob> CXmlRunSource::TakeJob(uint64_t nStart, size_t nSpan)
{
    while (!m_jobs.empty() && m_jobs.front()->m_nStart <= nStart)
    {
        std::unique_ptr<CSpanJob> pJob;
        {
            std::unique_lock lock(m_jobLock);
            CSpanJob& front = *m_jobs.front();
            while (!front.m_bDone.load(std::memory_order_relaxed))
            {
                if (m_nNextToScan < m_jobs.size())
                {
                    CSpanJob& job = *m_jobs[m_nNextToScan++];
                    lock.unlock();
                    DoJob(job);
                    lock.lock();
                    job.m_bDone.store(true, std::memory_order_release);
                    continue;
                }
                // The other thread's, being done now: a short spin costs less than sleeping
                // and being woken.
                lock.unlock();
                for (int i = 0; i < SPIN_ROUNDS && !front.m_bDone.load(std::memory_order_acquire);
                     ++i)
                    SpinPause();
                lock.lock();
                m_bWaiting = true;
                m_jobScanned.wait(lock,
                                  [&] { return front.m_bDone.load(std::memory_order_relaxed); });
                m_bWaiting = false;
            }
            pJob = std::move(m_jobs.front());
            m_jobs.pop_front();
            --m_nNextToScan;
        }
        m_nAheadBytes -= pJob->m_nSpan;
        if (pJob->m_nStart == nStart && pJob->m_nSpan == nSpan)
            return pJob;
        RecycleJob(std::move(pJob));
    }
    if (m_jobs.empty())
        m_nAheadPosition = std::max(m_nAheadPosition, nStart + nSpan);
    return nullptr;
}

void CXmlRunSource::RecycleJob(std::unique_ptr<CSpanJob> pJob)
{
    // Spare jobs keep their buffers, unless a large spectrum made them large.
    if (pJob && pJob->m_bytes.capacity() + pJob->m_nDecodedCapacity <= MAX_AHEAD_BYTES / 4 &&
        m_spareJobs.size() < MAX_SPARE_JOBS)
        m_spareJobs.push_back(std::move(pJob));
}

// The other thread: does the jobs in order until told to stop.
void CXmlRunSource::ScanJobs()
{
    for (;;)
    {
        CSpanJob* pJob;
        {
            std::unique_lock lock(m_jobLock);
            m_jobQueued.wait(lock, [&] { return m_bStopWorker || m_nNextToScan < m_jobs.size(); });
            if (m_bStopWorker)
                return;
            pJob = m_jobs[m_nNextToScan++].get();
        }
        DoJob(*pJob);
        bool bWake;
        {
            std::lock_guard guard(m_jobLock);
            pJob->m_bDone.store(true, std::memory_order_release);
            bWake = m_bWaiting;
        }
        if (bWake)
            m_jobScanned.notify_one();
    }
}

// A job, on either thread: a spectrum that the look shows to be left out is only counted in
// lines; any other is scanned, and its arrays decoded.
void CXmlRunSource::DoJob(CSpanJob& job)
{
    // A look that passes it over must find the end that the search found.
    const CSpectrumPeek peek = Peek({job.m_bytes.data(), job.m_nSpan});
    job.m_bPassOver = peek.m_bOtherLevel && peek.m_nSpan == job.m_nSpan;
    if (job.m_bPassOver)
    {
        job.m_lines = CountSpanLines(job.m_bytes.data(), job.m_nSpan);
        return;
    }
    // Without memory for it, a job leaves its spectrum to the parser, or its arrays to the
    // replay, which then tell what is missing.
    try
    {
        job.m_bPlain = job.m_scan.Scan(job.m_bytes.data(), job.m_nSpan, m_pfnElementTaken);
    }
    catch (...)
    {
        job.m_bPlain = false;
    }
    if (!job.m_bPlain)
        return;
    job.m_scan.ApplyPatches(job.m_bytes.data());
    try
    {
        DecodeAhead(job);
    }
    catch (...)
    {
        job.m_nBinaries = 0;
    }
}

// Decodes the base64 text of each binary element that holds text alone, and inflates it when
// it is a zlib stream. Any doubt leaves an element to the replay.
void CXmlRunSource::DecodeAhead(CSpanJob& job)
{
    job.m_nBinaries = 0;
    job.m_nDecodedCapacity = 0;
    const CSpanList<CSpanEvent>& events = job.m_scan.m_events;
    const size_t nInflateCap = std::min(m_nMaxSpectrumBytes, MAX_AHEAD_INFLATION * job.m_nSpan);
    CBase64Decoder base64;
    CDecodedBinary* pBinary = nullptr;
    bool bSound = false;
    for (size_t nEvent = 0; nEvent < events.size(); ++nEvent)
    {
        const CSpanEvent& event = events[nEvent];
        const bool bBinaryTag = event.m_nKind != SPAN_TEXT &&
                                std::string_view(event.m_pName, event.m_nLength) == m_binaryElement;
        if (event.m_nKind == SPAN_TEXT)
        {
            if (pBinary && bSound)
                bSound = base64.Feed(event.m_pName, event.m_nLength, pBinary->m_bytes) &&
                         pBinary->m_bytes.size() <= m_nMaxSpectrumBytes;
        }
        else if (pBinary && event.m_nKind == SPAN_END && bBinaryTag)
        {
            if (bSound && base64.Finish())
            {
                pBinary->m_bInflated =
                    InflateIfZlib(pBinary->m_bytes, nInflateCap, pBinary->m_inflated);
                job.m_nDecodedCapacity +=
                    pBinary->m_bytes.capacity() + pBinary->m_inflated.capacity();
                ++job.m_nBinaries;
            }
            pBinary = nullptr;
        }
        else if (event.m_nKind == SPAN_START && bBinaryTag)
        {
            if (job.m_binaries.size() == job.m_nBinaries)
                job.m_binaries.emplace_back();
            pBinary = &job.m_binaries[job.m_nBinaries];
            pBinary->m_nEvent = nEvent;
            pBinary->m_bytes.clear();
            base64.Reset();
            base64.SetGrowthLimit(m_nMaxSpectrumBytes + 1);
            bSound = true;
        }
        else
            pBinary = nullptr; // an element inside it: the reads decode it
    }
}

// The decoded bytes of the binary element whose start tag is being replayed, when the look
// ahead decoded it and the spectrum's cap leaves room for them; else null.
CXmlRunSource::CDecodedBinary* CXmlRunSource::TakeDecodedBinary()
{
    if (!m_pReplayJob)
        return nullptr;
    CSpanJob& job = *m_pReplayJob;
    while (m_nNextBinary < job.m_nBinaries &&
           job.m_binaries[m_nNextBinary].m_nEvent < m_nReplayEvent)
        ++m_nNextBinary;
    if (m_nNextBinary == job.m_nBinaries ||
        job.m_binaries[m_nNextBinary].m_nEvent != m_nReplayEvent)
        return nullptr;
    CDecodedBinary& binary = job.m_binaries[m_nNextBinary++];
    // More than the cap leaves: decoded again, to fail as the text's decoding fails.
    return binary.m_bytes.size() <= m_nMaxSpectrumBytes - m_nSpectrumBytes ? &binary : nullptr;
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

// The parser's place, moved past the spectra that were read without it.
std::string CXmlRunSource::Where() const
{
    const uint64_t nByte =
        uint64_t(XML_GetCurrentByteIndex(m_pParser)) + m_nSkipped + m_nSplicedBytes;
    const XML_Size nLine = XML_GetCurrentLineNumber(m_pParser);
    const int64_t nColumn = int64_t(XML_GetCurrentColumnNumber(m_pParser)) +
                            (nLine == m_nSpliceLine ? m_nSpliceShift : 0);
    return "line " + std::to_string(nLine + m_nSplicedLines) + ", column " +
           std::to_string(nColumn + 1) + " (byte " + std::to_string(nByte) +
           (m_pStream->Compressed() ? " of the inflated data)" : ")");
}

void CXmlRunSource::Fail(const std::string& strWhat)
{
    if (m_bFailed)
        return;
    m_bFailed = true;
    m_strError = "Couldn't read input file - " + strWhat + " at " + Where() + " - aborted!";
    if (!m_bInFastSpan)
        XML_StopParser(m_pParser, XML_FALSE);
}

void CXmlRunSource::QueueSpectrum(double dScan, const double* pdMinutes, const float* pMz,
                                  const float* pIntensity, size_t nPoints, size_t nStride,
                                  const float* pMobility, size_t nMobilityStride)
{
    // Two spectra in one piece of markup (an empty scan element closing another scan): the
    // earlier one's peaks go before the later one's header.
    MaterialisePeaks();
    m_queue.push_back(CLineRecord{LINE_SCAN, 1, float(dScan), 0.0f, {0}});
    if (pdMinutes && std::isnan(*pdMinutes))
        m_queue.push_back(CLineRecord{LINE_RETENTION, 0, 0.0f, 0.0f, {0}});
    else if (pdMinutes)
        m_queue.push_back(CLineRecord{LINE_RETENTION, 1, float(*pdMinutes), 0.0f, {0}});
    m_pPeakMz = pMz;
    m_pPeakIntensity = pIntensity;
    m_nPeakStride = nStride;
    // A spectrum without mobility gives every peak the one value that says so.
    m_pPeakMobility = pMobility ? pMobility : &NO_MOBILITY;
    m_nPeakMobilityStride = pMobility ? nMobilityStride : 0;
    m_nPeaks = nPoints;
    m_nPeaksRead = 0;
    // Wait with the rest of the input until the passes have read this spectrum. A call while
    // the parser is already suspended fails harmlessly: both spectra are queued.
    if (!m_bInFastSpan)
        XML_StopParser(m_pParser, XML_TRUE);
}

bool CXmlRunSource::TakePolarity(EPolarity eSpectrum)
{
    ++(eSpectrum == EPolarity::Positive   ? m_signals.m_nPositive
       : eSpectrum == EPolarity::Negative ? m_signals.m_nNegative
                                          : m_signals.m_nNoPolarity);
    if (m_ePolarityWanted == EPolarity::Any || eSpectrum == m_ePolarityWanted)
        return true;
    ++m_signals.m_nSkippedForPolarity;
    return false;
}

void CXmlRunSource::NoteMobility(EMobilityKind eKind, const std::string& strUnit,
                                 const float* pValues, size_t nValues)
{
    std::vector<CMobilityFound>& found = m_signals.m_mobility;
    auto it = std::find_if(found.begin(), found.end(),
                           [&](const CMobilityFound& kind) { return kind.m_eKind == eKind; });
    if (it == found.end())
    {
        found.emplace_back();
        it = found.end() - 1;
        it->m_eKind = eKind;
        it->m_strUnit = strUnit;
    }
    ++it->m_nSpectra;
    for (size_t i = 0; i < nValues; ++i)
    {
        if (std::isnan(pValues[i]))
            continue;
        it->m_dLow = std::min(it->m_dLow, double(pValues[i]));
        it->m_dHigh = std::max(it->m_dHigh, double(pValues[i]));
    }
}

void CXmlRunSource::FailTooBig()
{
    Fail(m_strBinaryWhat + " takes the decoded arrays of its spectrum past " +
         MiB(m_nMaxSpectrumBytes) +
         ", the cap on one spectrum (a quarter of the memory available unless set; "
         "--spectrum-cap MIB raises it)");
}

void CXmlRunSource::BeginBinary(std::string strWhat)
{
    m_strBinaryWhat = std::move(strWhat);
    m_bCollecting = true;
    m_pBinaryAhead = TakeDecodedBinary();
    if (m_pBinaryAhead)
    {
        m_bytes.swap(m_pBinaryAhead->m_bytes);
        return;
    }
    m_base64.Reset();
    // One byte over what the cap leaves: reaching it fails the array.
    m_base64.SetGrowthLimit(m_nMaxSpectrumBytes - m_nSpectrumBytes + 1);
    m_bytes.clear();
}

bool CXmlRunSource::FinishBinary(const CArrayEncoding& encoding, std::vector<float>& values)
{
    m_bCollecting = false;
    CDecodedBinary* const pAhead = std::exchange(m_pBinaryAhead, nullptr);
    if (!pAhead && !m_base64.Finish())
    {
        Fail(m_strBinaryWhat + " is not valid base64 (it ends in the middle of a group)");
        return false;
    }
    std::string strError;
    size_t nDecoded = 0;
    const EDecodeResult nResult = DecodeArray(
        m_bytes, encoding, m_nMaxSpectrumBytes - m_nSpectrumBytes, m_scratch, values, nDecoded,
        strError, pAhead && pAhead->m_bInflated ? &pAhead->m_inflated : nullptr);
    if (pAhead)
        m_bytes.swap(pAhead->m_bytes); // its buffer goes back with its job
    switch (nResult)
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
