#pragma once
// What the mzML and mzXML readers share: the input fed to expat block by block; the MS1
// spectra turned into the records that a text export of them would give (a scan record, a
// retention-time record, then its peaks, as records or straight from its arrays); the base64
// text of a binary element decoded as it arrives; and failures told with the place where they
// happened.
// Memory stays at one input block and the largest spectrum, whatever the file's size: the
// parser is suspended after each spectrum until the passes have taken its records. Hostile
// files meet named caps (nesting depth, the length of one piece of markup, the decoded bytes
// of one spectrum), and a stop request is asked between blocks, so that a stretch without
// records cannot keep a cancel waiting. Most spectra never reach the parser: copied ahead of
// the reads as jobs, which a second thread (or the reads, rather than wait for it) does,
// those that the reader would leave out are passed over unread (runs/PassOver.h), and those
// of the plain shape are tokenised (runs/SpanScanner.h) and their arrays decoded and inflated;
// the reads replay the tokens into the reader.

#include "RecordSource.h"
#include "runs/Base64.h"
#include "runs/BinaryArray.h"
#include "runs/InputStream.h"
#include "runs/PassOver.h"
#include "runs/SpanScanner.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct XML_ParserStruct;

class CXmlRunSource : public CRecordSource
{
public:
    ~CXmlRunSource() override;
    CXmlRunSource(const CXmlRunSource&) = delete;
    CXmlRunSource& operator=(const CXmlRunSource&) = delete;

    // strHead: bytes already read from the stream, from "<?xml" on; nSkipped: the bytes
    // before them (a byte-order mark, white space), for the offsets in messages. False when
    // there is no memory for the parser.
    bool Start(std::unique_ptr<CInputStream> pStream, std::string strHead, uint64_t nSkipped,
               const CSourceOptions& options = {});

    uint64_t Size() const override { return m_pStream->Size(); }
    uint64_t Position() const override { return m_pStream->Position(); }
    size_t Read(CLineRecord* pRecords, size_t nMax) override
    {
        return ReadRecords(pRecords, nMax, nullptr);
    }
    size_t ReadWithArrays(CLineRecord* pRecords, size_t nMax, CPeakArrays& peaks) override
    {
        return ReadRecords(pRecords, nMax, &peaks);
    }
    bool Failed() const override { return m_bFailed; }
    std::string FailureText() const override { return m_strError; }
    uint64_t SpectraSkipped() const override { return m_nSpectraSkipped; }
    uint64_t SpectraOutsideWindow() const override { return m_nSpectraOutsideWindow; }
    CSpectraSignals Signals() const override { return m_signals; }
    bool Compressed() const override { return m_pStream->Compressed(); }
    bool Interrupted() const override { return m_bInterrupted; }
    bool CarriesMobility() const override { return true; }

    // Whether spectra of the plain shape may be read without the general parser (the
    // default for readers that allow it); off, every byte goes through the parser. The
    // differential fuzz target compares the two.
    void SetFastPath(bool bOn) { m_bFastPath = bOn && m_bFastPath; }
    // Whether spectra that the reader would leave out may be passed over unread (the
    // default); off, they are read in full, and a fault inside one is told.
    void SetPassOver(bool bOn) { m_bPassOverAllowed = bOn; }

protected:
    CXmlRunSource();

    // Readers whose spectra may be read without the parser call this in their constructor,
    // with the elements that such a spectrum may hold (others leave it to the parser) and the
    // one whose text is a base64 array, which the look ahead decodes.
    void AllowFastPath(bool (*pfnElementTaken)(std::string_view), std::string_view binaryElement)
    {
        m_bFastPath = true;
        m_pfnElementTaken = pfnElementTaken;
        m_binaryElement = binaryElement;
    }
    // Readers whose spectra of other MS levels may be passed over unread call this in their
    // constructor, with a look at the spectrum element that text starts with (text may run
    // past its end), not yet read: where it ends, and whether its bytes show for sure that it
    // is not of the level asked for. Asked without the parser, from either thread: a plain
    // function, not a member that a reader being destroyed takes away. OnSpectrumPassedOver
    // then stands for all the spectrum's callbacks.
    void AllowPassOver(CSpectrumPeek (*pfnPeek)(std::string_view text, unsigned nLevel))
    {
        m_pfnPeek = pfnPeek;
    }
    virtual void OnSpectrumPassedOver() {}
    // What a spectrum changes in the reader's own state, kept and put back when a spectrum
    // read without the parser fails and goes to the parser after all.
    virtual void SaveSpectrumState() {}
    virtual void RestoreSpectrumState() {}

    // Elements by their local name (any namespace prefix removed); attributes as expat
    // gives them: name, value, ..., null.
    virtual void OnStartElement(std::string_view name, const char** ppAttributes) = 0;
    virtual void OnEndElement(std::string_view name) = 0;

    // Hands one spectrum to the passes; pdMinutes null when it has no retention time, NaN
    // when its time does not read. Peak i is pMz[i * nStride], pIntensity[i * nStride], its
    // ion mobility pMobility[i * nMobilityStride] (a stride of 0 for one value of the whole
    // spectrum; null: none): the arrays must stay as they are until the parser resumes.
    void QueueSpectrum(double dScan, const double* pdMinutes, const float* pMz,
                       const float* pIntensity, size_t nPoints, size_t nStride,
                       const float* pMobility = nullptr, size_t nMobilityStride = 0);
    // The m_fMobility of a peak whose spectrum carries none.
    static constexpr float NO_MOBILITY = std::numeric_limits<float>::quiet_NaN();

    // A new spectrum: its arrays get the whole cap on decoded bytes again.
    void BeginSpectrumArrays() { m_nSpectrumBytes = 0; }
    // The MS level whose spectra reach the passes.
    unsigned MsLevel() const { return m_nMsLevel; }
    double IsolationWanted() const { return m_dIsolationWanted; }
    bool MobilityWanted() const { return m_bMobilityWanted; }
    // Counts a spectrum of the MS level (and window) by the polarity it states; false when
    // the polarity asked for leaves it out, which is counted too. A spectrum that states
    // none is left out by either polarity.
    bool TakePolarity(EPolarity eSpectrum);
    // Notes the ion mobility of a spectrum that reaches the passes: nValues values (NaN
    // ones not in the range), a value per spectrum being an array of one.
    void NoteMobility(EMobilityKind eKind, const std::string& strUnit, const float* pValues,
                      size_t nValues);

    // Decodes the character data from now until FinishBinary as base64; strWhat names the
    // array in messages ("the m/z array of spectrum 'scan=7'").
    void BeginBinary(std::string strWhat);
    bool Collecting() const { return m_bCollecting; }
    // The array's values; false (and failed) when it does not decode.
    bool FinishBinary(const CArrayEncoding& encoding, std::vector<float>& values);

    // Spectra of other MS levels, left out.
    uint64_t m_nSpectraSkipped = 0;
    uint64_t m_nSpectraOutsideWindow = 0; // of the MS level, but of another isolation window
    CSpectraSignals m_signals;

    // Ends the reads with a message that tells what is wrong and where.
    void Fail(const std::string& strWhat);
    bool HasFailed() const { return m_bFailed; }

    // The value of an attribute, null when it is missing. The attributes that both formats
    // define carry no namespace prefix.
    static const char* Attribute(const char** ppAttributes, const char* szName);
    // A decimal number that fills the text (white space around it allowed), read as a text
    // export reads its numbers: "nan" and "inf" are none, a value beyond the range of a
    // double becomes a signed infinity (or zero).
    static bool ParseNumber(std::string_view text, double& dValue);
    // "nan" in any case, with an optional sign and white space around it: what a writer puts
    // for a NaN.
    static bool IsNanText(std::string_view text);
    // At most the first 80 characters, for a message.
    static std::string Quote(std::string_view text);

private:
    static void StartHandler(void* pUser, const char* szName, const char** ppAttributes);
    static void EndHandler(void* pUser, const char* szName);
    static void TextHandler(void* pUser, const char* pText, int nLength);
    void StartElement(std::string_view name, const char* szName, const char** ppAttributes);
    void EndElement(std::string_view name);
    void Advance();
    bool FillInput(size_t nWant);
    void Feed(size_t nBytes);
    void AfterParse(int nStatus);
    static size_t FindSpectrumStart(const char* p, size_t n, size_t nFrom);
    bool AtSpectrumStart(const char* p, size_t n) const;
    bool TakeFastSpectrum();
    CSpectrumPeek Peek(std::string_view text) const
    {
        return m_bPassOverAllowed && m_pfnPeek ? m_pfnPeek(text, m_nMsLevel) : CSpectrumPeek();
    }
    void SpliceSpan(size_t nSpan, const CSpanSurvey& lines);
    class CSpanJob;
    class CDecodedBinary;
    void SubmitAhead();
    std::unique_ptr<CSpanJob> TakeJob(uint64_t nStart, size_t nSpan);
    void RecycleJob(std::unique_ptr<CSpanJob> pJob);
    void ScanJobs();
    void DoJob(CSpanJob& job);
    void DecodeAhead(CSpanJob& job);
    CDecodedBinary* TakeDecodedBinary();
    bool StopRequested();
    size_t ReadRecords(CLineRecord* pRecords, size_t nMax, CPeakArrays* pPeaks);
    size_t TakePeaks(CLineRecord* pRecords, size_t nMax);
    void MaterialisePeaks();
    void FailWithParserError();
    void FailTooBig();
    std::string Where() const;

    XML_ParserStruct* m_pParser = nullptr;
    std::unique_ptr<CInputStream> m_pStream;
    std::string m_strHead;
    uint64_t m_nSkipped = 0;

    // Records of parsed spectra not yet read: the headers in m_queue, then the peaks of the
    // last spectrum made from its arrays as they are read (16 bytes a record would be
    // several times the arrays' size).
    std::vector<CLineRecord> m_queue;
    size_t m_nQueueRead = 0;
    const float* m_pPeakMz = nullptr;
    const float* m_pPeakIntensity = nullptr;
    const float* m_pPeakMobility = &NO_MOBILITY;
    size_t m_nPeakStride = 1, m_nPeakMobilityStride = 0, m_nPeaks = 0, m_nPeaksRead = 0;
    bool m_bSuspended = false;
    bool m_bFinal = false; // the last block has been handed to the parser
    bool m_bDone = false;
    bool m_bFailed = false;
    bool m_bInterrupted = false;
    std::string m_strError;
    std::function<bool()> m_fnStopRequested;
    unsigned m_nMsLevel = 1;
    double m_dIsolationWanted = 0.0;
    EPolarity m_ePolarityWanted = EPolarity::Any;
    bool m_bMobilityWanted = false;
    uint64_t m_nFed = 0;      // bytes handed to the parser
    uint64_t m_nUnparsed = 0; // of those, the unfinished markup that it holds

    // The binary element being collected.
    bool m_bCollecting = false;
    std::string m_strBinaryWhat;
    CBase64Decoder m_base64;
    std::vector<uint8_t> m_bytes;
    CInflatedBytes m_scratch;
    size_t m_nSpectrumBytes = 0;    // decoded bytes of the current spectrum's arrays so far
    size_t m_nMaxSpectrumBytes = 0; // the cap on them

    // The input read so far and not yet handed on: m_input[m_nBegin, m_nEnd).
    std::vector<char> m_input;
    size_t m_nBegin = 0, m_nEnd = 0;
    bool m_bStreamEnded = false;

    // Spectra read without the parser.
    bool m_bFastPath = false;
    bool m_bPassOverAllowed = true;
    bool m_bInFastSpan = false;
    bool m_bInCdata = false;
    size_t m_nFastRefusedEnd = 0; // the end of a spectrum left to the parser, in m_input
    bool (*m_pfnElementTaken)(std::string_view) = nullptr;
    CSpectrumPeek (*m_pfnPeek)(std::string_view, unsigned) = nullptr;
    std::string_view m_binaryElement;
    CSpanScan m_scan; // of a spectrum scanned here

    // A binary element's text decoded by the look ahead (and inflated, when it is a zlib
    // stream), which the reads take instead of decoding it: the same bytes, from a pure
    // function of the same text.
    class CDecodedBinary
    {
    public:
        size_t m_nEvent = 0; // its start tag's place among its span's events
        std::vector<uint8_t> m_bytes;
        bool m_bInflated = false;
        CInflatedBytes m_inflated;
    };

    // Spectra done ahead, in file order, on the second thread or by the reads: jobs hold
    // copies, so that the input can move on. A job that is not the spectrum the reads come
    // to is dropped (the parser took a different way than the look ahead).
    class CSpanJob
    {
    public:
        uint64_t m_nStart = 0;    // its offset in the input
        size_t m_nSpan = 0;       // its length
        bool m_bPassOver = false; // then it is not scanned, its lines only counted
        CSpanSurvey m_lines;      // of a spectrum passed over
        std::vector<char> m_bytes;
        CSpanScan m_scan;
        bool m_bPlain = false;
        // Done: set under m_jobLock, also read without it while the reads spin.
        std::atomic<bool> m_bDone{false};
        // Its binary elements decoded, the first m_nBinaries of m_binaries (which keeps
        // spent ones for their buffers), and what all of their buffers hold.
        std::vector<CDecodedBinary> m_binaries;
        size_t m_nBinaries = 0;
        size_t m_nDecodedCapacity = 0;
    };
    bool m_bScanAhead = false;
    std::thread m_worker;
    std::mutex m_jobLock;
    std::condition_variable m_jobQueued, m_jobScanned;
    std::deque<std::unique_ptr<CSpanJob>> m_jobs; // changed under m_jobLock, by this thread
    // Jobs at the front that either thread has begun (under m_jobLock).
    size_t m_nNextToScan = 0;
    bool m_bStopWorker = false; // under m_jobLock
    // This thread sleeps until the oldest job is done (under m_jobLock).
    bool m_bWaiting = false;
    // This thread's own: where the look ahead stands, what it holds, spent jobs.
    uint64_t m_nAheadPosition = 0, m_nAheadBytes = 0;
    uint64_t m_nInputBase = 0; // the input's offset of m_input[0]
    size_t m_nLargestSpan = 0; // of the spectra read without the parser so far
    std::vector<std::unique_ptr<CSpanJob>> m_spareJobs, m_batch;
    // The job whose events are being replayed, the event, the next of its decoded binary
    // elements, and the one whose bytes the reads hold in m_bytes.
    CSpanJob* m_pReplayJob = nullptr;
    size_t m_nReplayEvent = 0, m_nNextBinary = 0;
    CDecodedBinary* m_pBinaryAhead = nullptr;

    // The file's lines, columns and bytes against the parser's, which has not seen them.
    uint64_t m_nSplicedLines = 0, m_nSplicedBytes = 0;
    uint64_t m_nSpliceLine = 0; // the parser's line where the last one was left out
    int64_t m_nSpliceShift = 0; // the columns it added on that line

    // The names of the open elements (the first m_nDepth, up to a limit), for the message of
    // a file that ends early.
    std::vector<std::string> m_openElements;
    size_t m_nDepth = 0;
};
