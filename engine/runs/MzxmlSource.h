#pragma once
// Reads an mzXML run: each scan element gives its number ("num"; else its position in the
// file + 1), its MS level ("msLevel"; 1 when missing) and its retention time
// ("retentionTime", an xs:duration such as PT1500.12S), and its peaks element holds the
// m/z-intensity pairs as 32- or 64-bit floats in network byte order, uncompressed or zlib.
// Only MS1 scans reach the passes (and of those, with a polarity asked for, the ones whose
// "polarity" attribute is "+" or "-" as asked). Older files nest the MS2 scans inside their MS1
// scan, after its peaks: a scan's record is therefore made at the end of its peaks (or of the scan,
// when it has none), not at the end of the scan.

#include "runs/XmlRunSource.h"

class CMzxmlSource : public CXmlRunSource
{
public:
    CMzxmlSource();
    const char* Kind() const override { return "mzXML"; }

    // The minutes of an xs:duration (days, hours, minutes and seconds; an optional sign);
    // false when the text is none.
    static bool ParseDuration(std::string_view text, double& dMinutes);

protected:
    void OnStartElement(std::string_view name, const char** ppAttributes) override;
    void OnEndElement(std::string_view name) override;

private:
    void BeginScan(const char** ppAttributes);
    void BeginPeaks(const char** ppAttributes);
    void QueueScan(const float* pPairs, size_t nPairs);
    std::string ScanName() const;

    uint64_t m_nPosition = 0; // scans seen before the current one
    // The innermost scan whose record has not been made yet: an MS1 scan before the end of
    // its peaks.
    bool m_bPending = false;
    double m_dScan = 0.0;
    bool m_bHaveTime = false;
    double m_dMinutes = 0.0;
    CArrayEncoding m_encoding;
    std::vector<float> m_pairs;
};
