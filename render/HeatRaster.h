#pragma once
// The plot's own pixels: each cell a crisp block of its colour, the first m/z bin at the
// left and the first row at the bottom. Where a pixel shows several cells it takes the
// largest intensity among them: a narrow peak next to empty bins must stay visible, and an
// average would dilute it into the background.

#include "AxisFit.h"
#include "ColourTable.h"
#include "IntensityScale.h"
#include "Matrix.h"

#include <QImage>

QImage DrawHeatRaster(const CGridView& grid, const CAxisFit& mz, const CAxisFit& rows,
                      const CIntensityScale& scale, const CColourTable& colours);

// The cell that a raster pixel shows (x from the left, y from the bottom): the one with
// the largest intensity among those the pixel combines (in magnitude, bSigned), the first of
// them when all are empty. False for a pixel outside the raster.
bool CellAtRasterPixel(const CGridView& grid, const CAxisFit& mz, const CAxisFit& rows, int nX,
                       int nY, uint32_t& nRow, uint32_t& nMz, bool bSigned = false);
