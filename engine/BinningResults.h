#pragma once
// What the passes bring out: a survey's ranges and what the read pass did with every read.

#include "SpectrumSignals.h"

#include <cstdint>
#include <vector>

// What a dimension pass found: the lowest and highest value of each kind and the number of
// scan and retention-time lines. A kind with no value keeps the empty range 1000000 to 0.
class CDimensions
{
public:
    float m_fMzStart = 1000000.0f;
    float m_fMzEnd = 0.0f;
    float m_fScanStart = 1000000.0f;
    float m_fScanEnd = 0.0f;
    uint32_t m_nScanLines = 0;
    float m_fTimeStart = 1000000.0f;
    float m_fTimeEnd = 0.0f;
    uint32_t m_nTimeLines = 0;
    uint64_t m_nPeaks = 0; // peak lines with both numbers: the m/z range is theirs
    // The isolation window targets of the spectra of the MS level read (mzML).
    std::vector<double> m_isolationTargets;
    CSpectraSignals m_signals; // polarities and ion mobility of those spectra (runs)
};

// What the read pass did with the input's reads. A peak is one peak line (one data point of
// a spectrum); headers are scan and retention-time lines (a spectrum gives one of each).
class CReadCounts
{
public:
    const char* m_szKind = "";  // of the input: "text", "mzML" or "mzXML"
    bool m_bCompressed = false; // gzip
    uint64_t m_nInputBytes = 0; // its size (compressed)
    uint64_t m_nScanLines = 0;
    uint64_t m_nTimeLines = 0;
    uint64_t m_nRowLines = 0;             // headers of the row axis's kind
    uint64_t m_nRowLinesOutside = 0;      // of those, beyond either end of the row range
    uint64_t m_nSpectraSkipped = 0;       // spectra of other MS levels (runs only)
    uint64_t m_nSpectraOutsideWindow = 0; // of the level, but of another isolation window
    uint64_t m_nPeaks = 0;                // peak lines read
    uint64_t m_nNotNumbers = 0;           // without two numbers: skipped
    uint64_t m_nNotPositive = 0;          // intensity 0 or below: skipped
    uint64_t m_nBeforeHeader = 0;         // before the first header of the row kind: skipped
    uint64_t m_nMzBelow = 0;              // beyond the m/z range, below and above
    uint64_t m_nMzAbove = 0;
    uint64_t m_nRowBelow = 0; // in a header beyond the row range, below and above
    uint64_t m_nRowAbove = 0;
    uint64_t m_nOutsideWindows = 0; // of spectra beyond the retention-time or scan window
    // Ion mobility binned: peaks whose spectrum carries none (skipped), and those beyond the
    // third axis's range (beyond the rows when mobility is the rows: m_nRowBelow, above).
    uint64_t m_nNoMobility = 0;
    uint64_t m_nMobilityBelow = 0;
    uint64_t m_nMobilityAbove = 0;
    uint64_t m_nBinned = 0;    // added to the grid
    uint64_t m_nEmptyRows = 0; // row bins without a binned peak
    CSpectraSignals m_signals; // polarities and ion mobility of the run's spectra
};
