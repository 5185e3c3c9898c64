#pragma once
// The START:END:BINS ranges as the command line and the Python package spell them, and the
// numbers they print. Ranges are read strictly, unlike the dialog's fields: a script that
// mistypes a range gets an error, not a matrix over a range it did not mean.

#include "BinningParameters.h"

#include <cstdint>
#include <string>

class CAxisRange
{
public:
    float m_fStart = 0.0f;
    float m_fEnd = 0.0f;
    uint32_t m_nBins = 0;
    // The m/z axis only: BINS may instead be a bin width ("0.01da") or a ratio ("5ppm").
    EMzBinKind m_eKind = EMzBinKind::Count;
    double m_dPerBin = 0.0;
};

// Reads "START:END:BINS": START and END each a whole finite number, correctly rounded to a
// float; BINS a whole unsigned 32-bit integer above 0. Returns an empty string on success,
// else what is wrong (the range is then left alone).
std::string ParseAxisRange(const std::string& strText, CAxisRange& range);
// The same, or "START:END:WIDTHda" (bins WIDTH Da wide) or "START:END:PPMppm" (each bin's value
// 1 + PPM * 10^-6 times the one before; START above 0), WIDTH and PPM finite and above 0.
std::string ParseMzRange(const std::string& strText, CAxisRange& range);

// A window of the spectra binned, "START:END" (retention time in minutes, or scan numbers):
// each a whole finite number, correctly rounded to a float, START not above END; either
// may be left empty (":30" up to 30) for no limit on that side, as NaN. Empty or what is
// wrong (the ends are then left alone).
std::string ParseWindow(const std::string& strText, float& fStart, float& fEnd);

// The three ranges of a set of parameters.
CAxisRange MzRange(const CBinningParameters& parameters);
CAxisRange ScanRange(const CBinningParameters& parameters);
CAxisRange TimeRange(const CBinningParameters& parameters);
// "START:END:BINS", each number in its shortest form.
std::string FormatAxisRange(const CAxisRange& range);

// The shortest text that reads back as the same float: scientific or fixed, whichever is
// shorter (a JSON number), or fixed only (for people). Infinities and NaN give "inf",
// "-inf" and "nan".
std::string ShortestFloat(float fValue);
std::string ShortestFixedFloat(float fValue);
