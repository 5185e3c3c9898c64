// The mzML and mzXML readers on any bytes (inflated first when they start like gzip): no
// crash, no access outside memory, and records that a text export could give: a scan record,
// at most one retention-time record, then peaks, each with at most its count of numbers (NaN
// values give fewer). A failure always has a message (a file in memory cannot fail to read);
// reads that end without one have reached the end of the file.
//
// Differential, at MS level 1, at level 2 and at level 2 with an isolation window, each with
// a polarity filter chosen by the input's size: the mzML
// reader with spectra read without the general parser gives exactly the records and the
// message (its line, column and byte too) that it gives with every byte going through the
// parser. With spectra of other levels passed over unread as well, and peaks handed as the
// arrays that the binning reads (the spectra scanned and their arrays decoded on either of two
// threads, as each has time), the same whole sequence
// for a run read without fault; for one with a fault, the same again, or (a fault inside a
// spectrum passed over that moves nothing of its structure, such as a repeated attribute, a
// control character or a time that is no number, goes untold) reads that begin with all of
// the full read's records and end without fault or at a later one.
//
// A gzip file is inflated by ISA-L and by zlib, its reference: the same content when zlib reads
// it whole, a failure with a message when zlib fails.
//
// Large inputs: bytes that start with REPEAT_MARK are a small recipe, "MARK count(2 bytes,
// little-endian) head MARK middle MARK tail", for head + count x middle + tail (at most
// MAX_EXPANDED bytes): deep nesting, long tokens and many spectra within libFuzzer's reach.

#include "FuzzSupport.h"
#include "runs/MzmlSource.h"
#include "runs/MzxmlSource.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{
constexpr unsigned char REPEAT_MARK = 0xB7;
constexpr size_t MAX_EXPANDED = size_t(32) << 20;

class CReads
{
public:
    std::vector<CLineRecord> m_records;
    std::string m_strFailure;
    CSpectraSignals m_signals;
};

// bArrays: read as the binning reads, a spectrum's peaks handed as arrays, which are turned
// into the records that Read gives for them.
CReads Check(CXmlRunSource& source, const std::string& strPath, const CSourceOptions& options = {},
             bool bArrays = false)
{
    auto pStream = std::make_unique<CInputStream>();
    if (pStream->Open(strPath) != STREAM_OPEN_OK ||
        !source.Start(std::move(pStream), {}, 0, options))
        std::abort();
    CReads reads;
    CLineRecord records[13];
    CPeakArrays peaks;
    uint8_t nLast = LINE_SHORT;
    uint64_t nPosition = 0;
    size_t nRead;
    do
    {
        nRead = bArrays ? source.ReadWithArrays(records, 13, peaks) : source.Read(records, 13);
        for (size_t i = 0; i < nRead; ++i)
        {
            const CLineRecord& r = records[i];
            const bool bInOrder = r.m_nKind == LINE_SCAN ||
                                  (r.m_nKind == LINE_RETENTION && nLast == LINE_SCAN) ||
                                  (r.m_nKind == LINE_PEAK && nLast != LINE_SHORT);
            // A run's headers carry no end; its peaks carry their mobility there instead.
            if (!bInOrder || r.m_nNumbers > (r.m_nKind == LINE_PEAK ? 2 : 1) ||
                (r.m_nKind != LINE_PEAK && r.m_nEnd != 0))
                std::abort();
            nLast = r.m_nKind;
            reads.m_records.push_back(r);
        }
        if (bArrays && peaks.m_nPeaks > 0)
        {
            if (nLast == LINE_SHORT || !peaks.m_pMobility)
                std::abort();
            for (size_t i = 0; i < peaks.m_nPeaks; ++i)
            {
                const float fMz = peaks.m_pMz[i * peaks.m_nStride],
                            fIntensity = peaks.m_pIntensity[i * peaks.m_nStride];
                CLineRecord r{};
                r.m_nKind = LINE_PEAK;
                r.m_nNumbers = std::isnan(fMz) ? 0 : std::isnan(fIntensity) ? 1 : 2;
                r.m_fFirst = r.m_nNumbers > 0 ? fMz : 0.0f;
                r.m_fSecond = r.m_nNumbers > 1 ? fIntensity : 0.0f;
                r.m_fMobility = peaks.m_pMobility[i * peaks.m_nMobilityStride];
                reads.m_records.push_back(r);
            }
            nLast = LINE_PEAK;
        }
        if (source.Position() < nPosition || source.Position() > source.Size())
            std::abort();
        nPosition = source.Position();
    } while (nRead == 13 || (bArrays && peaks.m_nPeaks > 0));
    if (source.Failed() ? source.FailureText().rfind("Couldn't read input file - ", 0) != 0
                        : source.Position() != source.Size())
        std::abort();
    reads.m_strFailure = source.FailureText();
    reads.m_signals = source.Signals();
    return reads;
}

bool SameRecords(const CReads& a, const CReads& b, size_t nCount)
{
    for (size_t i = 0; i < nCount; ++i)
    {
        const CLineRecord &x = a.m_records[i], &y = b.m_records[i];
        if (x.m_nKind != y.m_nKind || x.m_nNumbers != y.m_nNumbers ||
            (x.m_nNumbers > 0 && std::memcmp(&x.m_fFirst, &y.m_fFirst, sizeof(float)) != 0) ||
            (x.m_nNumbers > 1 && std::memcmp(&x.m_fSecond, &y.m_fSecond, sizeof(float)) != 0) ||
            (x.m_nKind == LINE_PEAK &&
             std::memcmp(&x.m_fMobility, &y.m_fMobility, sizeof(float)) != 0))
            return false;
    }
    return true;
}

bool SameSignals(const CSpectraSignals& a, const CSpectraSignals& b)
{
    auto same = [](const CMobilityFound& x, const CMobilityFound& y)
    {
        return x.m_eKind == y.m_eKind && x.m_strUnit == y.m_strUnit &&
               x.m_nSpectra == y.m_nSpectra &&
               (x.HasRange() ? y.HasRange() && x.m_dLow == y.m_dLow && x.m_dHigh == y.m_dHigh
                             : !y.HasRange());
    };
    return a.m_nPositive == b.m_nPositive && a.m_nNegative == b.m_nNegative &&
           a.m_nNoPolarity == b.m_nNoPolarity &&
           a.m_nSkippedForPolarity == b.m_nSkippedForPolarity &&
           std::equal(a.m_mobility.begin(), a.m_mobility.end(), b.m_mobility.begin(),
                      b.m_mobility.end(), same);
}

bool SameReads(const CReads& a, const CReads& b)
{
    return a.m_strFailure == b.m_strFailure && a.m_records.size() == b.m_records.size() &&
           SameRecords(a, b, a.m_records.size()) &&
           (!a.m_strFailure.empty() || SameSignals(a.m_signals, b.m_signals));
}

// Whether a's records begin with all of b's.
bool StartsWith(const CReads& a, const CReads& b)
{
    return a.m_records.size() >= b.m_records.size() && SameRecords(a, b, b.m_records.size());
}

// The three reads of the mzML reader, with these options, against each other.
void CompareReads(const std::string& strPath, const CSourceOptions& options)
{
    CMzmlSource fast;
    fast.SetPassOver(false);
    const CReads fastReads = Check(fast, strPath, options);
    CMzmlSource general;
    general.SetFastPath(false);
    const CReads generalReads = Check(general, strPath, options);
    if (!SameReads(fastReads, generalReads))
        std::abort();
    CMzmlSource passing;
    const CReads passingReads = Check(passing, strPath, options, true);
    if (!SameReads(passingReads, generalReads) &&
        (generalReads.m_strFailure.empty() || !StartsWith(passingReads, generalReads)))
        std::abort();
}

std::string Expand(std::string_view data)
{
    if (data.size() < 3 || uint8_t(data[0]) != REPEAT_MARK)
        return std::string(data);
    const size_t nCount = uint8_t(data[1]) | size_t(uint8_t(data[2])) << 8;
    data.remove_prefix(3);
    const size_t nFirst = data.find(char(REPEAT_MARK));
    const size_t nSecond =
        nFirst == std::string_view::npos ? nFirst : data.find(char(REPEAT_MARK), nFirst + 1);
    if (nSecond == std::string_view::npos)
        return std::string(data);
    const std::string_view head = data.substr(0, nFirst),
                           middle = data.substr(nFirst + 1, nSecond - nFirst - 1),
                           tail = data.substr(nSecond + 1);
    std::string s(head);
    for (size_t i = 0; i < nCount && s.size() + middle.size() <= MAX_EXPANDED; ++i)
        s += middle;
    s += tail;
    return s;
}
} // namespace

namespace
{
void CompareInflaters(const std::string& strPath)
{
    std::string contents[2];
    bool failed[2] = {};
    const EGzipInflater inflaters[2] = {EGzipInflater::Zlib, EGzipInflater::Isal};
    for (int i = 0; i < 2; ++i)
    {
        CInputStream stream(inflaters[i]);
        if (stream.Open(strPath) != STREAM_OPEN_OK)
            std::abort();
        if (!stream.Compressed())
            return;
        if (i == 1 && contents[0].size() % 2 == 1)
            stream.InflateAhead();
        char buffer[4099];
        for (size_t n = 1; n > 0;)
        {
            n = stream.Read(buffer, sizeof buffer);
            contents[i].append(buffer, n);
        }
        failed[i] = stream.Failed();
        if (failed[i] && stream.FailureText().empty())
            std::abort();
    }
    if (failed[0] != failed[1] || (!failed[0] && contents[0] != contents[1]))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* pData, size_t nSize)
{
    const std::string strBytes = Expand({reinterpret_cast<const char*>(pData), nSize});
    const CMemoryFile file(reinterpret_cast<const unsigned char*>(strBytes.data()),
                           strBytes.size());
    CompareInflaters(file.Path());
    CSourceOptions options;
    options.m_ePolarity = EPolarity(nSize % 3);
    CompareReads(file.Path(), options);
    options.m_nMsLevel = 2;
    CompareReads(file.Path(), options);
    // The window of the seeds' MS2 spectra.
    options.m_dIsolationTarget = 445.34;
    CompareReads(file.Path(), options);
    // Mobility binned: arrays that do not match, or kinds that change, fail the reads.
    options = {};
    options.m_bMobilityWanted = true;
    CompareReads(file.Path(), options);
    // mzXML's peaks, as records and as arrays of pairs.
    CMzxmlSource mzxml, mzxmlArrays;
    if (!SameReads(Check(mzxml, file.Path()), Check(mzxmlArrays, file.Path(), {}, true)))
        std::abort();
    return 0;
}
