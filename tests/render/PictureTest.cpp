// The picture of known grids: the colour of chosen cells, where they are, and what a pixel
// shows when it stands for several cells.

#include "AxisFit.h"
#include "ColourTable.h"
#include "MatrixPicture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// 4 m/z bins by 3 scans. Values from 1 to 10000: on the log scale 100 is half way up.
CMatrix SmallMatrix()
{
    CMatrix matrix;
    matrix.m_mzAxis = {100.0f, 101.0f, 102.0f, 103.0f};
    matrix.m_rowAxis = {1.0f, 2.0f, 3.0f};
    matrix.m_values = {
        10.0f, 0.0f,   1000.0f, 1.0f,     // scan 1
        0.0f,  100.0f, 0.0f,    0.0f,     // scan 2
        5.0f,  0.0f,   0.0f,    10000.0f, // scan 3
    };
    return matrix;
}

const CColourTable& Colours()
{
    return CColourTable::Standard();
}

// The colour at the middle of cell (row, m/z) of a plot whose cells are all the same size;
// worked out from the plot's rectangle alone, so that it checks the layout's placing.
QRgb CellColour(const CMatrixPicture& picture, const CGridView& grid, uint32_t nRow, uint32_t nMz)
{
    const QRect& plot = picture.Layout().m_plot;
    const double fCellWidth = double(plot.width()) / grid.m_nMz;
    const double fCellHeight = double(plot.height()) / grid.m_nRows;
    const int nX = plot.left() + int((nMz + 0.5) * fCellWidth);
    const int nY = plot.bottom() - int((nRow + 0.5) * fCellHeight);
    return picture.Image().pixel(nX, nY);
}

TEST(Picture, CellColoursOnTheLogAndLinearScales)
{
    const CMatrix matrix = SmallMatrix();
    const CGridView grid = matrix.View();
    const struct
    {
        bool m_bLinear;
        uint32_t m_nRow, m_nMz;
        QRgb m_colour;
    } CASES[] = {
        {false, 2, 3, Colours().Entry(CColourTable::COLOUR_COUNT - 1)}, // the largest value
        {false, 0, 3, Colours().Entry(0)},                              // the smallest
        {false, 1, 1, Colours().At(0.5)},                               // 100 of 1 to 10000
        {false, 1, 0, COLOUR_BACKGROUND},                               // empty
        {true, 2, 3, Colours().Entry(CColourTable::COLOUR_COUNT - 1)},
        {true, 1, 1, Colours().At(0.01)}, // 100 of 0 to 10000
        {true, 0, 2, Colours().At(0.1)},
        {true, 0, 1, COLOUR_BACKGROUND},
    };
    for (const auto& testCase : CASES)
    {
        CPictureOptions options;
        options.m_bLinear = testCase.m_bLinear;
        const CMatrixPicture picture(grid, options);
        EXPECT_EQ(CellColour(picture, grid, testCase.m_nRow, testCase.m_nMz), testCase.m_colour)
            << "linear " << testCase.m_bLinear << ", row " << testCase.m_nRow << ", m/z bin "
            << testCase.m_nMz;
    }
    // The two scales differ where it matters: a mid-range value is far apart on them.
    EXPECT_NE(Colours().At(0.5), Colours().At(0.01));
}

// The first m/z bin at the left and the first row at the bottom, whichever way the axes were
// written; cells as large as fit whole into 1600 by 1000 pixels.
TEST(Picture, FirstBinLeftFirstRowBottom)
{
    CMatrix reversed = SmallMatrix();
    reversed.m_mzAxis = {103.0f, 102.0f, 101.0f, 100.0f};
    reversed.m_rowAxis = {3.0f, 2.0f, 1.0f};
    const CMatrix matrices[] = {SmallMatrix(), reversed};
    for (const CMatrix& matrix : matrices)
    {
        const CGridView grid = matrix.View();
        const CMatrixPicture picture(grid, CPictureOptions());
        const QRect& plot = picture.Layout().m_plot;
        EXPECT_EQ(plot.size(), QSize(4 * 400, 3 * 333));
        // The first cell written (10) is at m/z 100 and scan 1 in the first matrix, at m/z 103
        // and scan 3 in the second; the last one written (10000) the other way round.
        const bool bReversed = matrix.m_mzAxis[0] > matrix.m_mzAxis[3];
        const QRgb first = Colours().At(0.25);
        const QRgb last = Colours().Entry(CColourTable::COLOUR_COUNT - 1);
        EXPECT_EQ(picture.Image().pixel(plot.left() + 5, plot.bottom() - 5),
                  bReversed ? last : first);
        EXPECT_EQ(picture.Image().pixel(plot.right() - 5, plot.top() + 5),
                  bReversed ? first : last);
        // The m/z ticks grow to the right and the scan ticks upwards.
        const CPictureLayout& layout = picture.Layout();
        ASSERT_GE(layout.m_mzTicks.size(), 2u);
        ASSERT_GE(layout.m_rowTicks.size(), 2u);
        EXPECT_LT(layout.XOfMz(layout.m_mzTicks.front().m_dValue),
                  layout.XOfMz(layout.m_mzTicks.back().m_dValue));
        EXPECT_GT(layout.YOfRow(layout.m_rowTicks.front().m_dValue),
                  layout.YOfRow(layout.m_rowTicks.back().m_dValue));
    }
}

// More cells than pixels: every pixel shows the largest of the same number of cells, so one
// narrow peak among empty bins stays visible and the read-out names it.
TEST(Picture, CombinedCellsShowTheirMaximum)
{
    CMatrix matrix;
    for (int j = 0; j < 8; ++j)
        matrix.m_mzAxis.push_back(100.0f + float(j));
    matrix.m_rowAxis = {1.0f, 2.0f, 3.0f, 4.0f};
    matrix.m_values.assign(8 * 4, 0.0f);
    matrix.m_values[1 * 8 + 3] = 1000.0f; // row 1, m/z bin 3: alone among empty cells
    matrix.m_values[0 * 8 + 4] = 10.0f;   // pixel (2, 0) shows rows 0-1, bins 4-5: this...
    matrix.m_values[1 * 8 + 5] = 1.0f;    // ... not this, the smaller that comes later
    matrix.m_values[3 * 8 + 7] = 100.0f;
    const CGridView grid = matrix.View();
    CPictureOptions options;
    options.m_nMaxPlotWidth = 5; // 8 bins: 2 per pixel, 4 pixels
    options.m_nMaxPlotHeight = 3;
    const CMatrixPicture picture(grid, options);
    const QRect& plot = picture.Layout().m_plot;
    ASSERT_EQ(plot.size(), QSize(4, 2));

    const struct
    {
        int m_nX, m_nY; // from the plot's bottom left
        QRgb m_colour;
        uint32_t m_nRow, m_nMz;
    } CASES[] = {
        {1, 0, Colours().Entry(CColourTable::COLOUR_COUNT - 1), 1, 3},
        {2, 0, Colours().At(1.0 / 3.0), 0, 4},
        {3, 1, Colours().At(2.0 / 3.0), 3, 7},
        {0, 1, COLOUR_BACKGROUND, 2, 0},
    };
    for (const auto& testCase : CASES)
    {
        const QPoint point(plot.left() + testCase.m_nX, plot.bottom() - testCase.m_nY);
        EXPECT_EQ(picture.Image().pixel(point), testCase.m_colour)
            << testCase.m_nX << testCase.m_nY;
        uint32_t nRow = 99, nMz = 99;
        ASSERT_TRUE(picture.CellAt(point, nRow, nMz));
        EXPECT_EQ(nRow, testCase.m_nRow);
        EXPECT_EQ(nMz, testCase.m_nMz);
    }
    EXPECT_TRUE(picture.Layout().m_titleLines.join(" ").contains("largest of 2 m/z × 2 row"));
}

// The plot's size: whole pixels per cell up to the limit, else whole cells per pixel.
TEST(Picture, AxisFitKeepsCellsWhole)
{
    const struct
    {
        uint32_t m_nCells;
        int m_nMaxPixels;
        int m_nPixelsPerCell;
        uint32_t m_nCellsPerPixel;
        int m_nPixels;
    } CASES[] = {
        {1, 1000, 1000, 1, 1000}, {4, 1600, 400, 1, 1600}, {651, 1600, 2, 1, 1302},
        {1600, 1600, 1, 1, 1600}, {1601, 1600, 1, 2, 801}, {3901, 1600, 1, 3, 1301},
    };
    for (const auto& testCase : CASES)
    {
        std::vector<float> axis(testCase.m_nCells);
        for (uint32_t i = 0; i < testCase.m_nCells; ++i)
            axis[i] = float(i);
        const CAxisFit fit = CAxisFit::Fit(axis.data(), testCase.m_nCells, testCase.m_nMaxPixels);
        EXPECT_EQ(fit.m_nPixelsPerCell, testCase.m_nPixelsPerCell) << testCase.m_nCells;
        EXPECT_EQ(fit.m_nCellsPerPixel, testCase.m_nCellsPerPixel) << testCase.m_nCells;
        EXPECT_EQ(fit.m_nPixels, testCase.m_nPixels) << testCase.m_nCells;
    }
}

// A window's plot fills its space with more cells than pixels: every pixel shows at least
// one cell and at most m_nCellsPerPixel, every cell is in exactly one pixel, in order, and
// the cells that fit whole keep whole pixels.
// An axis of ppm bins (each value a constant ratio times the one before) is placed on a log
// scale: every cell's value lands on its own cell, as on a linear axis with linear values.
TEST(Picture, AxisValuesLandOnTheirCells)
{
    std::vector<float> linear, geometric;
    double dValue = 100.0;
    for (int i = 0; i < 300; ++i, dValue *= 1.01)
    {
        linear.push_back(float(100.0 + 0.5 * i));
        geometric.push_back(float(dValue));
    }
    for (const auto* pAxis : {&linear, &geometric})
    {
        const CAxisFit fit = CAxisFit::Fit(pAxis->data(), 300, 600);
        EXPECT_EQ(fit.m_bGeometric, pAxis == &geometric);
        for (uint32_t i = 0; i < 300; i += 37)
        {
            EXPECT_NEAR(fit.PixelOf((*pAxis)[i]), fit.PixelOfSlot(i) + 1.0, 0.01) << i;
            EXPECT_NEAR(fit.ValueAt(fit.PixelOfSlot(i) + 1.0), (*pAxis)[i], 1e-3 * (*pAxis)[i]);
        }
    }
}

TEST(Picture, FillingFitUsesEveryPixel)
{
    const struct
    {
        uint32_t m_nCells;
        int m_nMaxPixels;
        bool m_bFilling;
    } CASES[] = {{651, 600, true}, {1601, 1600, true}, {6000, 777, true}, {75, 400, false}};
    for (const auto& testCase : CASES)
    {
        std::vector<float> axis(testCase.m_nCells);
        for (uint32_t i = 0; i < testCase.m_nCells; ++i)
            axis[i] = float(i);
        const CAxisFit fit =
            CAxisFit::Fit(axis.data(), testCase.m_nCells, testCase.m_nMaxPixels, true);
        EXPECT_EQ(fit.m_bFilling, testCase.m_bFilling) << testCase.m_nCells;
        if (!testCase.m_bFilling)
        {
            EXPECT_EQ(fit.m_nPixels % int(testCase.m_nCells), 0);
            continue;
        }
        EXPECT_EQ(fit.m_nPixels, testCase.m_nMaxPixels);
        uint32_t nNext = 0;
        for (int nPixel = 0; nPixel < fit.m_nPixels; ++nPixel)
        {
            uint32_t nFirst = 0, nLast = 0;
            ASSERT_TRUE(fit.SlotsAt(nPixel, nFirst, nLast));
            EXPECT_EQ(nFirst, nNext) << nPixel;
            EXPECT_LE(nFirst, nLast) << nPixel;
            EXPECT_LE(nLast - nFirst + 1, fit.m_nCellsPerPixel) << nPixel;
            for (uint32_t nSlot = nFirst; nSlot <= nLast; ++nSlot)
                EXPECT_EQ(fit.BlockOfSlot(nSlot), uint32_t(nPixel)) << nSlot;
            nNext = nLast + 1;
        }
        EXPECT_EQ(nNext, testCase.m_nCells);
    }
}

// The scale itself: its lightness rises all the way (so it reads in grey too), from dark
// to light, and it starts blue-violet and ends yellow.
TEST(Picture, ColourScaleRisesInLightness)
{
    for (int i = 1; i < CColourTable::COLOUR_COUNT; ++i)
        EXPECT_GT(CColourTable::Lightness(Colours().Entry(i)),
                  CColourTable::Lightness(Colours().Entry(i - 1)))
            << i;
    const QRgb bottom = Colours().Entry(0), top = Colours().Entry(CColourTable::COLOUR_COUNT - 1);
    EXPECT_LT(CColourTable::Lightness(bottom), 0.35);
    EXPECT_GT(CColourTable::Lightness(top), 0.85);
    EXPECT_GT(qBlue(bottom), qGreen(bottom));
    EXPECT_GT(qRed(top), qBlue(top) + 100);
    EXPECT_GT(qGreen(top), qBlue(top) + 100);
}

// A grid without a single peak still gives a picture: all background, no scale.
TEST(Picture, EmptyGridIsAllBackground)
{
    CMatrix matrix = SmallMatrix();
    std::fill(matrix.m_values.begin(), matrix.m_values.end(), 0.0f);
    const CMatrixPicture picture(matrix.View(), CPictureOptions());
    const QImage plot = picture.Image().copy(picture.Layout().m_plot);
    QImage blank(plot.size(), plot.format());
    blank.fill(COLOUR_BACKGROUND);
    EXPECT_EQ(plot, blank);
    EXPECT_TRUE(picture.Layout().m_barTicks.empty());
}
} // namespace
