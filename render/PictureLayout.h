#pragma once
// Where everything of a matrix picture goes: the plot (the grid's cells at whole pixels),
// the ticks and titles of both axes, the colour bar with its scale and the title line,
// measured with the fonts that will draw them, so that no label is cut or overlaps another.

#include "AxisFit.h"
#include "IntensityScale.h"
#include "Matrix.h"
#include "Ticks.h"

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

class CColourTable;

// The plot at its largest: cells of a bigger grid are combined to fit.
constexpr int PICTURE_PLOT_WIDTH = 1600;
constexpr int PICTURE_PLOT_HEIGHT = 1000;
constexpr const char* TITLE_SEPARATOR = "  ·  ";

class CPictureOptions
{
public:
    // UTF-8; its parts separated by TITLE_SEPARATOR, where it is broken when too long. A
    // note on combined cells is added when there are any.
    std::string m_strTitle;
    bool m_bLinear = false;
    // The colour scale's ends, when not the grid's own smallest and largest intensities.
    std::optional<double> m_dBottom, m_dTop;
    const CColourTable* m_pColours = nullptr; // the standard table when null
    bool m_bFill = false; // more cells than pixels fill the plot's largest size (a window)
    int m_nMaxPlotWidth = PICTURE_PLOT_WIDTH;
    int m_nMaxPlotHeight = PICTURE_PLOT_HEIGHT;
    // The spacing of the bins around the shown cells when they are part of a larger grid
    // (0: the shown grid's own): ticks are no closer and labels no finer than a bin.
    double m_dMzResolution = 0.0, m_dRowResolution = 0.0;
    // The ends are exactly m_dBottom and m_dTop (both set), not moved in to the grid's own.
    bool m_bFixedScale = false;
    // The cells are differences between runs (see CIntensityScale::OfSigned), named so.
    bool m_bSigned = false;
    std::string m_strSignedName = "Difference";
};

class CPictureLayout
{
public:
    CPictureLayout(const CGridView& grid, const CPictureOptions& options);

    // Pixel positions of values: x of an m/z value, y of a row value and of an intensity on
    // the colour bar (y grows downwards; the first row is at the bottom).
    int XOfMz(double dMz) const;
    int YOfRow(double dRow) const;
    int YOfIntensity(double dIntensity) const;

    CAxisFit m_mz, m_rows;
    CIntensityScale m_scale;
    std::vector<CTick> m_mzTicks, m_rowTicks, m_barTicks;
    std::vector<double> m_barMinorTicks;

    QFont m_titleFont, m_labelFont, m_axisTitleFont, m_mzTitleFont;
    QStringList m_titleLines; // the title line, broken at its separators where too long
    QString m_strMzTitle, m_strRowTitle, m_strBarTitle;

    QSize m_size;                // the whole picture
    int m_nWidthBesideTitle = 0; // the picture's width but for a title wider than the rest
    QRect m_plot;                // the raster, one pixel per pixel of m_mz and m_rows
    QRect m_bar;                 // the colour bar's colours
    int m_nTitleBaseline = 0;    // of the first title line

private:
    void ChooseMzTicks(double dResolution);
    void ChooseRowTicks(bool bFractionalRows, double dResolution);
    void BreakTitle(const QString& strTitle, int nWidth);
};

// Lengths of the picture's parts, in pixels.
constexpr int LAYOUT_PAD = 24;         // around everything
constexpr int LAYOUT_TICK = 8;         // a labelled tick's length
constexpr int LAYOUT_MINOR_TICK = 4;   // an unlabelled one's
constexpr int LAYOUT_TICK_GAP = 5;     // from a tick to its label
constexpr int LAYOUT_LABEL_GAP = 12;   // from the labels to the axis title
constexpr int LAYOUT_TITLE_GAP = 20;   // from the title line to the plot
constexpr int LAYOUT_BAR_GAP = 36;     // from the plot to the colour bar
constexpr int LAYOUT_BAR_WIDTH = 26;   // the colour bar's colours
constexpr int LAYOUT_LABEL_SPACE = 18; // at least this between two m/z labels
