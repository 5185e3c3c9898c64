#include "runs/MzxmlSource.h"

#include <cstdio>
#include <cstring>

namespace
{
bool IsDurationDigit(char c)
{
    return (c >= '0' && c <= '9') || c == '.';
}

std::string_view View(const char* sz, std::string_view fallback)
{
    return sz ? std::string_view(sz) : fallback;
}
} // namespace

CMzxmlSource::CMzxmlSource() = default;

void CMzxmlSource::OnStartElement(std::string_view name, const char** ppAttributes)
{
    if (name == "scan")
        BeginScan(ppAttributes);
    else if (name == "peaks" && m_bPending)
        BeginPeaks(ppAttributes);
}

void CMzxmlSource::OnEndElement(std::string_view name)
{
    if (name == "peaks")
    {
        if (Collecting() && FinishBinary(m_encoding, m_pairs))
        {
            if (m_pairs.size() % 2 != 0)
                Fail("the peak list of scan " + ScanName() + " holds " +
                     std::to_string(m_pairs.size()) + " values, not m/z-intensity pairs");
            else
                QueueScan(m_pairs.data(), m_pairs.size() / 2);
        }
    }
    else if (name == "scan" && m_bPending)
        QueueScan(nullptr, 0); // an MS1 scan without peaks
}

void CMzxmlSource::BeginScan(const char** ppAttributes)
{
    if (m_bPending)
        QueueScan(nullptr, 0); // a scan nested in an MS1 scan that had no peaks before it
    const uint64_t nPosition = m_nPosition++;
    double dLevel = 1.0;
    const char* szLevel = Attribute(ppAttributes, "msLevel");
    if (szLevel && !ParseNumber(szLevel, dLevel))
    {
        Fail("the msLevel of the scan at position " + std::to_string(nPosition + 1) +
             " is no number: " + Quote(szLevel));
        return;
    }
    if (dLevel != double(MsLevel()))
    {
        ++m_nSpectraSkipped;
        return;
    }
    // "+" or "-"; "any" and no attribute state none.
    const std::string_view polarity = View(Attribute(ppAttributes, "polarity"), "");
    if (!TakePolarity(polarity == "+"   ? EPolarity::Positive
                      : polarity == "-" ? EPolarity::Negative
                                        : EPolarity::Any))
        return;
    BeginSpectrumArrays();
    const char* szNum = Attribute(ppAttributes, "num");
    if (!szNum || !ParseNumber(szNum, m_dScan))
        m_dScan = double(nPosition + 1);
    const char* szTime = Attribute(ppAttributes, "retentionTime");
    m_bHaveTime = szTime != nullptr;
    if (m_bHaveTime && !ParseDuration(szTime, m_dMinutes))
    {
        Fail("the retentionTime of scan " + ScanName() + " is no duration: " + Quote(szTime));
        return;
    }
    m_bPending = true;
}

void CMzxmlSource::BeginPeaks(const char** ppAttributes)
{
    const std::string strWhat = "the peak list of scan " + ScanName();
    const std::string_view precision = View(Attribute(ppAttributes, "precision"), "32");
    const std::string_view compression = View(Attribute(ppAttributes, "compressionType"), "none");
    const std::string_view byteOrder = View(Attribute(ppAttributes, "byteOrder"), "network");
    // mzXML 3 calls the layout contentType, older versions pairOrder.
    std::string_view content = View(Attribute(ppAttributes, "contentType"), "");
    if (content.empty())
        content = View(Attribute(ppAttributes, "pairOrder"), "m/z-int");

    m_encoding = CArrayEncoding();
    m_encoding.m_bBigEndian = true;
    if (precision == "32" || precision == "64")
        m_encoding.m_nBits = precision == "32" ? 32 : 64;
    else
        return Fail(strWhat + " has precision " + Quote(precision) + ", not 32 or 64");
    if (compression == "zlib" || compression == "none")
        m_encoding.m_bZlib = compression == "zlib";
    else
        return Fail(strWhat + " uses compression " + Quote(compression) +
                    ", which cannot be read (only none and zlib)");
    if (byteOrder != "network")
        return Fail(strWhat + " is in byte order " + Quote(byteOrder) + ", not network");
    if (content != "m/z-int")
        return Fail(strWhat + " holds " + Quote(content) + ", not m/z-intensity pairs");
    BeginBinary(strWhat);
}

void CMzxmlSource::QueueScan(const float* pPairs, size_t nPairs)
{
    m_bPending = false;
    QueueSpectrum(m_dScan, m_bHaveTime ? &m_dMinutes : nullptr, pPairs,
                  pPairs ? pPairs + 1 : nullptr, nPairs, 2);
}

std::string CMzxmlSource::ScanName() const
{
    char szNumber[32];
    std::snprintf(szNumber, sizeof szNumber, "%.17g", m_dScan);
    return szNumber;
}

bool CMzxmlSource::ParseDuration(std::string_view text, double& dMinutes)
{
    // [-]P[nD][T[nH][nM][nS]], each n a decimal number; at least one part.
    bool bNegative = false;
    if (!text.empty() && text.front() == '-')
    {
        bNegative = true;
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() != 'P')
        return false;
    text.remove_prefix(1);
    double dDays = 0, dHours = 0, dMinutesPart = 0, dSeconds = 0;
    bool bTime = false, bAny = false;
    const char* szUnits = "D"; // the units still allowed, in order
    while (!text.empty())
    {
        if (text.front() == 'T' && !bTime)
        {
            bTime = true;
            szUnits = "HMS";
            text.remove_prefix(1);
            if (text.empty())
                return false; // "T" must be followed by a part
            continue;
        }
        size_t nNumber = 0;
        while (nNumber < text.size() && IsDurationDigit(text[nNumber]))
            ++nNumber;
        if (nNumber == 0 || nNumber == text.size())
            return false;
        double dValue;
        if (!ParseNumber(text.substr(0, nNumber), dValue))
            return false;
        const char* pUnit = std::strchr(szUnits, text[nNumber]);
        if (!pUnit || *pUnit == '\0')
            return false;
        switch (*pUnit)
        {
            case 'D':
                dDays = dValue;
                break;
            case 'H':
                dHours = dValue;
                break;
            case 'M':
                dMinutesPart = dValue;
                break;
            case 'S':
                dSeconds = dValue;
                break;
        }
        szUnits = pUnit + 1;
        bAny = true;
        text.remove_prefix(nNumber + 1);
    }
    if (!bAny)
        return false;
    // Seconds alone give exactly seconds / 60, as an mzML time in seconds does.
    dMinutes = (dDays * 24 + dHours) * 60 + dMinutesPart + dSeconds / 60.0;
    if (bNegative)
        dMinutes = -dMinutes;
    return true;
}
