/*
 * Draws a grid as a heat map and finds the cell behind a pixel of it. Both directions rely on the
 * same two axis fits: drawing reduces the cells to one value per block and then paints each block
 * as a rectangle of one colour, while the lookup searches the cells of a block for the value that
 * stands out. The lookup needs the fits and the signedness used for drawing, or it names a
 * different cell.
 */
#include "HeatRaster.h"

#include <cmath>
#include <vector>

QImage DrawHeatRaster(const CGridView& grid, const CAxisFit& mz, const CAxisFit& rows,
                      const CIntensityScale& scale, const CColourTable& colours)
{
    QImage image(mz.m_nPixels, rows.m_nPixels, QImage::Format_RGB32);
    image.fill(COLOUR_BACKGROUND);
    // A null image, as an axis of no pixels gives, has no scan lines to write to.
    if (grid.IsEmpty() || image.isNull())
        return image;

    // The largest intensity per block of combined cells; 0 stays empty. Blocks are indexed
    // by the places of their cells, so a reversed axis needs nothing more here.
    const uint32_t nBlocksX = uint32_t(mz.m_nPixels / mz.m_nPixelsPerCell);
    const uint32_t nBlocksY = uint32_t(rows.m_nPixels / rows.m_nPixelsPerCell);
    // Differences: the largest in magnitude, of either sign.
    std::vector<float> largest(size_t(nBlocksX) * nBlocksY, 0.0f);
    const bool bSigned = scale.m_bSigned;
    // The block of each column is worked out once here, which spares a division per cell in the
    // loops below.
    std::vector<uint32_t> blockOfMz(grid.m_nMz);
    for (uint32_t j = 0; j < grid.m_nMz; ++j)
        blockOfMz[j] = mz.BlockOfSlot(mz.SlotOf(j));
    for (uint32_t i = 0; i < grid.m_nRows; ++i)
    {
        float* const pBlocks = largest.data() + size_t(rows.BlockOfSlot(rows.SlotOf(i))) * nBlocksX;
        const float* const pRow = grid.m_pValues + size_t(i) * grid.m_nMz;
        if (bSigned)
        {
            // Magnitudes are compared but the value is stored with its sign: -5 replaces 3. A NaN
            // fails the comparison here too.
            for (uint32_t j = 0; j < grid.m_nMz; ++j)
                if (std::fabs(pRow[j]) > std::fabs(pBlocks[blockOfMz[j]]))
                    pBlocks[blockOfMz[j]] = pRow[j];
            continue;
        }
        for (uint32_t j = 0; j < grid.m_nMz; ++j)
            if (pRow[j] > pBlocks[blockOfMz[j]]) // a NaN never is
                pBlocks[blockOfMz[j]] = pRow[j];
    }

    const int nHeight = image.height();
    for (uint32_t nBlockY = 0; nBlockY < nBlocksY; ++nBlockY)
    {
        // One pixel line is built per block row and copied to each scan line that the block
        // covers.
        std::vector<QRgb> line(size_t(image.width()));
        for (uint32_t nBlockX = 0; nBlockX < nBlocksX; ++nBlockX)
        {
            const double dPosition = scale.Position(largest[size_t(nBlockY) * nBlocksX + nBlockX]);
            const QRgb colour = dPosition < 0.0 ? COLOUR_BACKGROUND : colours.At(dPosition);
            std::fill_n(line.begin() + nBlockX * mz.m_nPixelsPerCell, mz.m_nPixelsPerCell, colour);
        }
        // The first row at the bottom, as LC-MS maps show time running upwards.
        const int nTop = nHeight - int(nBlockY + 1) * rows.m_nPixelsPerCell;
        for (int y = nTop; y < nTop + rows.m_nPixelsPerCell; ++y)
            std::copy(line.begin(), line.end(), reinterpret_cast<QRgb*>(image.scanLine(y)));
    }
    return image;
}

// nY counts from the start of the row axis, which is drawn at the bottom, so it grows upwards,
// unlike an image's y.
bool CellAtRasterPixel(const CGridView& grid, const CAxisFit& mz, const CAxisFit& rows, int nX,
                       int nY, uint32_t& nRow, uint32_t& nMz, bool bSigned)
{
    uint32_t nFirstX, nLastX, nFirstY, nLastY;
    if (grid.IsEmpty() || !mz.SlotsAt(nX, nFirstX, nLastX) || !rows.SlotsAt(nY, nFirstY, nLastY))
        return false;
    // The first cell of the block is the answer when no value in it exceeds 0.
    nRow = rows.CellOf(nFirstY);
    nMz = mz.CellOf(nFirstX);
    float fLargest = 0.0f;
    for (uint32_t y = nFirstY; y <= nLastY; ++y)
        for (uint32_t x = nFirstX; x <= nLastX; ++x)
        {
            const float fValue = grid.Value(rows.CellOf(y), mz.CellOf(x));
            const float f = bSigned ? std::fabs(fValue) : fValue;
            if (f > fLargest)
            {
                fLargest = f;
                nRow = rows.CellOf(y);
                nMz = mz.CellOf(x);
            }
        }
    return true;
}
