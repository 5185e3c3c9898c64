#pragma once
// How the cells along one axis of the grid become pixels. Every cell gets the same whole
// number of pixels, as many as fit; when there are more cells than pixels, every pixel shows
// the same whole number of adjacent cells instead (combined by their maximum elsewhere), so
// the picture never stretches some cells and not others. Cells are placed in ascending order
// of their axis values: an axis written from high to low is shown the other way round. An
// axis whose values grow by a constant ratio (m/z bins of so many ppm) is placed on a log
// scale, so that its ticks fall where their values are.

#include <cstdint>

class CAxisFit
{
public:
    // Fits nCells cells, whose axis values are pAxis, into at most nMaxPixels pixels. With
    // bFill, more cells than pixels take all nMaxPixels: each pixel then shows the one or
    // the few cells whose places fall into it, as a window that fills its space needs.
    static CAxisFit Fit(const float* pAxis, uint32_t nCells, int nMaxPixels, bool bFill = false);
    static bool IsGeometric(const float* pAxis, uint32_t nCells);

    uint32_t m_nCells = 0;
    int m_nPixelsPerCell = 1;      // above 1 only when every cell has a pixel of its own
    uint32_t m_nCellsPerPixel = 1; // above 1 only when the cells outnumber the pixels; filling,
                                   // the most that one pixel shows
    bool m_bFilling = false;       // the cells outnumber the pixels, which they all fill
    int m_nPixels = 0;             // the length of the axis in pixels
    bool m_bReversed = false;      // the axis values descend; the last cell is shown first
    double m_dFirstValue = 0.0;    // the axis value of the cell shown first (the lowest)
    double m_dLastValue = 0.0;     // and of the cell shown last
    bool m_bGeometric = false;     // the values grow by a ratio (ppm bins), not by a step

    // The place of a cell along the axis, counted from the axis start, and back.
    uint32_t SlotOf(uint32_t nCell) const { return m_bReversed ? m_nCells - 1 - nCell : nCell; }
    uint32_t CellOf(uint32_t nSlot) const { return SlotOf(nSlot); }
    // The first pixel of a slot's block, and the slots shown at a pixel (nLast included);
    // false for a pixel outside the axis.
    int PixelOfSlot(uint32_t nSlot) const;
    // The block of combined slots (one pixel when combining) that a slot belongs to.
    uint32_t BlockOfSlot(uint32_t nSlot) const
    {
        return m_bFilling ? uint32_t(uint64_t(nSlot) * uint32_t(m_nPixels) / m_nCells)
                          : nSlot / m_nCellsPerPixel;
    }
    bool SlotsAt(int nPixel, uint32_t& nFirst, uint32_t& nLast) const;

    // Where an axis value lies, in pixels from the axis start (a cell's value at its middle),
    // and the value at a pixel position. A single cell, or cells all of one value, have no
    // scale: their value is at the middle.
    double PixelOf(double dValue) const;
    double ValueAt(double dPixel) const;
    bool HasScale() const { return m_dLastValue > m_dFirstValue; }
    double PixelsPerSlot() const
    {
        return m_bFilling ? double(m_nPixels) / m_nCells
                          : double(m_nPixelsPerCell) / m_nCellsPerPixel;
    }
};
