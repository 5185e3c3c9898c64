#pragma once
// Where the two read passes get their reads from: records, one per read of a text export's
// line. A text export is read line by line (text/LineReader.h); an mzML or mzXML run, also
// gzip-compressed, hands the passes the records that its text export would give
// (runs/XmlRunSource.h), so the passes never know what they read.

#include "SpectrumSignals.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

enum ELineKind : uint8_t
{
    LINE_SHORT,
    LINE_SCAN,
    LINE_RETENTION,
    LINE_PEAK,
};

// What one read of the input gives a pass.
class CLineRecord
{
public:
    uint8_t m_nKind;    // ELineKind
    uint8_t m_nNumbers; // how many numbers the pattern yielded: 0 to 2 (0 or 1 for headers)
    float m_fFirst;     // scan number, retention time, or m/z value
    float m_fSecond;    // intensity of a peak line
    union
    {
        // A text export's read: where it ends, as an offset into the block it was read from.
        uint32_t m_nEnd;
        // A run's peak: its ion mobility, from its spectrum's array or the one value of its
        // scan; NaN when the spectrum carries none. Runs never give m_nEnd.
        float m_fMobility;
    };
};
static_assert(sizeof(CLineRecord) == 16, "the passes read records by the thousand");

// A spectrum's peaks straight from its decoded arrays, as a run reader holds them: peak i is
// m_pMz[i * m_nStride], m_pIntensity[i * m_nStride], its ion mobility
// m_pMobility[i * m_nMobilityStride] (a stride of 0: one value for every peak; NaN: none). A
// NaN m/z or intensity reads as a text export's number that does not.
class CPeakArrays
{
public:
    const float* m_pMz = nullptr;
    const float* m_pIntensity = nullptr;
    const float* m_pMobility = nullptr;
    size_t m_nStride = 1, m_nMobilityStride = 0;
    size_t m_nPeaks = 0;
};

// How near a spectrum's isolation window target must be to the one asked for (m/z).
constexpr double ISOLATION_TOLERANCE = 0.01;

class CSourceOptions
{
public:
    unsigned m_nWorkers = 0; // threads that parse ahead; 0: the reader chooses, 1: none
    unsigned m_nMsLevel = 1; // the spectra of a run that reach the passes
    // Of those, only the ones whose isolation window's target m/z lies within
    // ISOLATION_TOLERANCE of this (mzML); not a number: every one.
    double m_dIsolationTarget = std::numeric_limits<double>::quiet_NaN();
    // The cap on the decoded bytes of one spectrum's arrays (mzML and mzXML); 0: sized from
    // the memory available (DefaultSpectrumCap in runs/BinaryArray.h).
    uint64_t m_nMaxSpectrumBytes = 0;
    // Of those, only the ones whose scan states this polarity; Any: every one.
    EPolarity m_ePolarity = EPolarity::Any;
    // Ion mobility binned as an axis: a spectrum's mobility array that cannot be decoded,
    // or does not match its m/z array, fails the reads, as do spectra whose mobility is of
    // another kind than the first one's.
    bool m_bMobilityWanted = false;
    // Asked while the input keeps the reader waiting (a pipe with nothing to read): true
    // makes the reader give up, and Interrupted() then tells why the reads ended.
    std::function<bool()> m_fnStopRequested;
};

class CRecordSource
{
public:
    virtual ~CRecordSource() = default;

    // The input's size in bytes when it was opened (0 when it has none, such as a pipe).
    virtual uint64_t Size() const = 0;
    // The offset in the input of the next byte to be read.
    virtual uint64_t Position() const = 0;
    // Reads up to nMax records and returns how many: fewer only when the reads have ended,
    // by the end of the input, a failure or an interruption.
    virtual size_t Read(CLineRecord* pRecords, size_t nMax) = 0;
    // Reads as Read does, but may end the records before a spectrum's peaks and hand those
    // peaks as arrays instead (peaks.m_nPeaks > 0), which then follow the records read and stay
    // as they are until the next read: no records per peak to write and read back. Fewer than
    // nMax records and no peaks only when the reads have ended.
    virtual size_t ReadWithArrays(CLineRecord* pRecords, size_t nMax, CPeakArrays& peaks)
    {
        peaks.m_nPeaks = 0;
        return Read(pRecords, nMax);
    }
    // The reads ended because the input could not be read (or decoded) further.
    virtual bool Failed() const = 0;
    // What went wrong, for the message box; empty for a plain read error.
    virtual std::string FailureText() const { return {}; }
    // The system's error number of a read error; 0 when the content was at fault.
    virtual int ErrorNumber() const { return 0; }
    // What the input is: "text", "mzML" or "mzXML", and whether it was gzip-compressed.
    virtual const char* Kind() const = 0;
    virtual bool Compressed() const = 0;
    // The distinct isolation window targets of the spectra of the MS level read so far.
    virtual std::vector<double> IsolationTargets() const { return {}; }
    // Spectra left out for their MS level so far (0 for a text export).
    virtual uint64_t SpectraSkipped() const { return 0; }
    // Spectra of the MS level left out for their isolation window so far.
    virtual uint64_t SpectraOutsideWindow() const { return 0; }
    // The polarities and ion mobility of the spectra read so far (none for a text export).
    virtual CSpectraSignals Signals() const { return {}; }
    // The reads ended because the stop request was granted while the input kept them waiting.
    virtual bool Interrupted() const { return false; }
    // Whether its peak records carry m_fMobility (runs) rather than m_nEnd (text exports).
    virtual bool CarriesMobility() const { return false; }
};
