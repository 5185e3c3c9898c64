#pragma once
// Reads an mzML run (also wrapped as indexedmzML). For each spectrum it gathers, from the
// controlled-vocabulary parameters written in the spectrum or in a parameter group that the
// spectrum refers to:
// - the MS level: "ms level" (MS:1000511), else the "MS1 spectrum" / "MSn spectrum" terms;
//   a spectrum that states none counts as MS1;
// - the scan number, from the native id: scan=N, scanId=N, spectrum=N, or index=N (N + 1);
//   for any other id, the spectrum's position in the file + 1;
// - the retention time: "scan start time" (MS:1000016) in seconds (UO:0000010) or minutes
//   (UO:0000031); seconds when no unit is given;
// - the "m/z array" (MS:1000514) and "intensity array" (MS:1000515): 32- or 64-bit floats
//   (MS:1000521, MS:1000523), uncompressed (MS:1000576) or zlib (MS:1000574), little-endian;
// - the polarity: "positive scan" (MS:1000130) or "negative scan" (MS:1000129), kept when it
//   is the one asked for;
// - ion mobility (runs/CvAccessions.h: MOBILITY_TERMS), an array or a value in its scan
//   (the array when a spectrum has both): handed on with each peak, and its kind and range
//   noted for the survey and the record.
// Only spectra of the level asked for (MS1 unless told) reach the passes; the others are
// skipped without decoding their arrays, and most of them without parsing them at all: only
// their end is looked for (runs/PassOver.h), so what is wrong inside them goes
// untold. A scan start time written as NaN gives a
// retention-time record without a number, and a NaN in an array a peak record without its
// numbers, as their text export would.
// Any other encoding of an MS1 array (MS-Numpress, integers, ...) fails the reads with a
// message that names it.

#include "runs/XmlRunSource.h"

#include <unordered_map>

class CMzmlSource : public CXmlRunSource
{
public:
    CMzmlSource();
    const char* Kind() const override { return "mzML"; }
    std::vector<double> IsolationTargets() const override { return m_isolationTargets; }

protected:
    void OnSpectrumPassedOver() override
    {
        ++m_nPosition;
        ++m_nSpectraSkipped;
    }
    void SaveSpectrumState() override { m_nSavedPosition = m_nPosition; }
    void RestoreSpectrumState() override { m_nPosition = m_nSavedPosition; }
    void OnStartElement(std::string_view name, const char** ppAttributes) override;
    void OnEndElement(std::string_view name) override;

private:
    enum EArrayKind : uint8_t
    {
        ARRAY_OTHER,
        ARRAY_MZ,
        ARRAY_INTENSITY,
        ARRAY_MOBILITY,
    };
    // A cvParam's attributes, as the parser holds them during its callback or as a group keeps
    // them.
    class CParamView
    {
    public:
        std::string_view m_accession, m_name, m_value, m_unitAccession, m_unitName;
    };
    class CParam
    {
    public:
        std::string m_strAccession, m_strName, m_strValue, m_strUnitAccession, m_strUnitName;
        CParamView View() const
        {
            return {m_strAccession, m_strName, m_strValue, m_strUnitAccession, m_strUnitName};
        }
    };

    void ApplyParam(const CParamView& param);
    void ApplyArrayParam(const CParamView& param);
    void BeginSpectrum(const char** ppAttributes);
    void EndSpectrum();
    void BeginArrayData();
    int Level() const;
    void NoteIsolationTarget();
    bool MayBeWanted() const;
    double ScanNumber() const;
    std::string SpectrumName() const;
    static std::string MobilityWords(const CMobilityFound& mobility);

    // Parameter groups that spectra may refer to, defined once at the start of the run.
    std::unordered_map<std::string, std::vector<CParam>> m_groups;
    std::vector<CParam>* m_pGroup = nullptr; // the group being defined
    size_t m_nGroupParams = 0;

    // The spectrum being read.
    bool m_bInSpectrum = false;
    uint64_t m_nPosition = 0; // spectra seen before it
    uint64_t m_nSavedPosition = 0;
    std::string m_strId;
    int m_nLevel = 0;                       // from "ms level"; 0: not given
    int m_nLevelFromTerm = 0;               // 1: "MS1 spectrum", 2: "MSn spectrum"
    double m_dIsolationTarget = 0.0;        // of the spectrum's precursor; not a number: none
    std::vector<double> m_isolationTargets; // distinct, of the spectra of the level read
    bool m_bHaveTime = false;
    double m_dMinutes = 0.0;
    std::vector<float> m_mz, m_intensity;
    EPolarity m_ePolarity = EPolarity::Any; // as its parameters state it; Any: none
    // Its ion mobility: an array (decoded when its encoding is one this reader reads) and a
    // value in its scan.
    bool m_bMobilityArray = false, m_bMobilityValue = false;
    CMobilityFound m_mobilityArray, m_mobilityValue; // their kinds and units
    std::vector<float> m_mobility;
    float m_fMobilityValue = 0.0f; // NaN when it is no number
    // The kind of the first spectrum's mobility that reached the passes.
    bool m_bFirstMobilityKnown = false;
    CMobilityFound m_firstMobility;
    size_t m_nDefaultLength = 0, m_nArrayLength = 0; // values, as the run states them

    // The binary data array being read.
    bool m_bInArray = false;
    EArrayKind m_nArrayKind = ARRAY_OTHER;
    CArrayEncoding m_encoding;
    // What the array being decoded was when its <binary> began: elements inside the binary
    // text (a well-formed but strange run) must not change how it decodes or where it goes.
    EArrayKind m_nBinaryKind = ARRAY_OTHER;
    CArrayEncoding m_binaryEncoding;
    std::string m_strUnsupported; // an encoding that this reader does not decode
};
