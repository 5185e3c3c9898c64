/*
 * Lays the cells of an axis out over pixels and converts between pixels, cells and axis values.
 * Fit fixes the layout and the value scale once, and the const methods then only read them. Pixels
 * lead to slots, the cells' places in ascending order, which CellOf turns back into cell indices.
 */
#include "AxisFit.h"

#include <algorithm>
#include <cmath>

CAxisFit CAxisFit::Fit(const float* pAxis, uint32_t nCells, int nMaxPixels, bool bFill)
{
    CAxisFit fit;
    fit.m_nCells = nCells;
    // Without cells pAxis is not read, and the length of 0 makes SlotsAt refuse every pixel.
    if (nCells == 0)
        return fit;
    const uint32_t nMax = uint32_t(std::max(1, nMaxPixels));
    if (nCells <= nMax)
    {
        fit.m_nPixelsPerCell = int(nMax / nCells);
        fit.m_nPixels = int(nCells) * fit.m_nPixelsPerCell;
    }
    else
    {
        // Rounded up so that all cells fit: 2500 cells in 1000 pixels give 3 per pixel and 834
        // pixels, the last showing 1 cell.
        fit.m_nCellsPerPixel = (nCells + nMax - 1) / nMax;
        fit.m_nPixels = int((nCells + fit.m_nCellsPerPixel - 1) / fit.m_nCellsPerPixel);
        if (bFill)
        {
            fit.m_bFilling = true;
            fit.m_nPixels = int(nMax);
        }
    }
    fit.m_bReversed = pAxis[nCells - 1] < pAxis[0];
    fit.m_dFirstValue = pAxis[fit.m_bReversed ? nCells - 1 : 0];
    fit.m_dLastValue = pAxis[fit.m_bReversed ? 0 : nCells - 1];
    fit.m_bGeometric = IsGeometric(pAxis, nCells);
    return fit;
}

int CAxisFit::PixelOfSlot(uint32_t nSlot) const
{
    return int(BlockOfSlot(nSlot)) * m_nPixelsPerCell;
}

bool CAxisFit::SlotsAt(int nPixel, uint32_t& nFirst, uint32_t& nLast) const
{
    if (nPixel < 0 || nPixel >= m_nPixels)
        return false;
    const uint32_t nBlock = uint32_t(nPixel / m_nPixelsPerCell);
    if (m_bFilling)
    {
        // The slots s with s * pixels / cells == nBlock.
        const uint64_t nPixels = uint64_t(m_nPixels);
        // Both bounds round up to invert BlockOfSlot, which rounds down: with 2500 cells on 1000
        // pixels, block 1 runs from slot 3 to slot 4.
        nFirst = uint32_t((nBlock * uint64_t(m_nCells) + nPixels - 1) / nPixels);
        nLast = uint32_t(((nBlock + 1) * uint64_t(m_nCells) + nPixels - 1) / nPixels) - 1;
        return true;
    }
    nFirst = nBlock * m_nCellsPerPixel;
    nLast = std::min(m_nCells - 1, nFirst + m_nCellsPerPixel - 1);
    return true;
}

double CAxisFit::PixelOf(double dValue) const
{
    if (!HasScale())
        return 0.5 * m_nPixels;
    const double dShare =
        m_bGeometric ? std::log(dValue / m_dFirstValue) / std::log(m_dLastValue / m_dFirstValue)
                     : (dValue - m_dFirstValue) / (m_dLastValue - m_dFirstValue);
    // The half slot leads to the middle: with 5 slots of 10 pixels, a share of 0.25 is slot 1, at
    // pixel 15.
    return (dShare * (m_nCells - 1) + 0.5) * PixelsPerSlot();
}

double CAxisFit::ValueAt(double dPixel) const
{
    if (!HasScale())
        return m_dFirstValue;
    const double dShare = (dPixel / PixelsPerSlot() - 0.5) / (m_nCells - 1);
    if (m_bGeometric)
        return m_dFirstValue * std::pow(m_dLastValue / m_dFirstValue, dShare);
    return m_dFirstValue + dShare * (m_dLastValue - m_dFirstValue);
}

// Whether the middle value is nearer the one that a constant ratio gives than the one that a
// constant step gives (values above 0 only).
bool CAxisFit::IsGeometric(const float* pAxis, uint32_t nCells)
{
    // The negated tests also turn away a NaN at either end.
    if (nCells < 3 || !(pAxis[0] > 0.0f) || !(pAxis[nCells - 1] > 0.0f))
        return false;
    const uint32_t nMiddle = nCells / 2;
    const double dShare = double(nMiddle) / (nCells - 1);
    const double dFirst = pAxis[0], dLast = pAxis[nCells - 1], dMiddle = pAxis[nMiddle];
    const double dLinear = dFirst + dShare * (dLast - dFirst);
    const double dGeometric = dFirst * std::pow(dLast / dFirst, dShare);
    // For 100, 200, 400 the ratio predicts 200 and the step 250, so the axis is geometric; a tie
    // counts as linear.
    return std::fabs(dMiddle - dGeometric) < std::fabs(dMiddle - dLinear);
}
