#pragma once
// From an intensity to a place on the colour scale. Logarithmic by default: the intensities
// of an LC-MS run span several decades, and on a linear scale all but the few largest peaks
// would share the bottom colour. The scale spans the grid's own values: logarithmic from the
// smallest positive intensity to the largest, linear from 0 to the largest.

#include "Matrix.h"
#include "Ticks.h"

#include <optional>
#include <vector>

class CIntensityScale
{
public:
    // The scale of the grid's finite intensities above 0.
    static CIntensityScale Of(const CGridView& grid, bool bLinear);
    // A linear scale of differences, symmetric about 0 to the largest finite magnitude:
    // 0 (no difference) and NaN stay empty, the sign picks the half of the colours.
    static CIntensityScale OfSigned(const CGridView& grid);

    // Sets the ends to exactly dBottom and dTop, whatever the grid holds, so that views of
    // other cells or other runs share the colours; ignored unless dTop > dBottom (and
    // dBottom > 0 on a log scale). A signed scale takes -dTop to dTop.
    void Fix(double dBottom, double dTop);

    // Moves the ends inward to dBottom and dTop where given and inside the range; a linear
    // scale then runs from dBottom rather than 0.
    void Limit(std::optional<double> dBottom, std::optional<double> dTop);

    // The place of a value from 0 (bottom) to 1 (top); negative for an empty cell: no
    // peaks (0), no number, or below 0, none of which an intensity can be. Values beyond
    // the range (an infinity) are clamped.
    double Position(double dValue) const;
    // The value at a place, for the colour bar's ticks and the read-out.
    double ValueAt(double dPosition) const;

    // The colour bar's labelled and unlabelled ticks.
    std::vector<CTick> Ticks(int nTarget) const;
    std::vector<double> MinorTicks() const;

    bool m_bLinear = false;
    bool m_bSigned = false; // differences: negative values are values too
    bool m_bEmpty = true;   // no intensity above 0 at all (no difference, when signed)
    double m_dLow = 0.0;    // the value at the bottom of the scale
    double m_dHigh = 0.0;   // and at the top
};
