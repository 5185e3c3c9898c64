#pragma once
// The arithmetic of the map's zoom and pan along one axis, apart from any widget so that
// its traps can be tested as tables: a zoom always changes the number of cells shown while
// there is room (a view of one cell zooms out), and a pan keeps the part of a cell that a
// slow drag has moved but not yet shown.

#include <cstdint>

// A span [m_nFirst, m_nLast] of an axis of m_nCells cells (last included).
class CAxisSpan
{
public:
    uint32_t m_nFirst = 0, m_nLast = 0;
    uint32_t Count() const { return m_nLast - m_nFirst + 1; }
};

// Scales the span by 1 / dFactor (above 1: fewer cells) about the cell dAnchor, which keeps
// its place, inside [0, nCells). Whenever dFactor is not 1 and the span can change in its
// direction, it changes by one cell at least.
CAxisSpan RescaledSpan(CAxisSpan span, uint32_t nCells, double dAnchor, double dFactor);

// Moves the span by dCells plus the dRemainder that earlier moves left, keeping its length,
// inside [0, nCells). Whole cells are moved; what is left of a cell goes back into
// dRemainder, so that many small moves add up. At an end the remainder is dropped.
CAxisSpan ShiftedSpan(CAxisSpan span, uint32_t nCells, double dCells, double& dRemainder);

// A range of cells along both axes, as indices into the whole grid (last included).
class CCellRange
{
public:
    uint32_t m_nRowFirst = 0, m_nRowLast = 0;
    uint32_t m_nMzFirst = 0, m_nMzLast = 0;
    bool operator==(const CCellRange&) const = default;
    bool Holds(uint32_t nRow, uint32_t nMz) const
    {
        return nRow >= m_nRowFirst && nRow <= m_nRowLast && nMz >= m_nMzFirst && nMz <= m_nMzLast;
    }
};

// The spacing of an axis's bins next to cell nAt (ppm bins grow along the axis); 0 for an
// axis of one bin.
double BinSpacingAt(const float* pAxis, uint32_t nBins, uint32_t nAt);
