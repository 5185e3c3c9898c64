/*
 * Settles every position of a matrix picture in the constructor, after which the small lookup
 * methods turn values into pixels. The axis fits come first and fix the plot's size; from it
 * follow the ticks, from their labels the margins, and from the margins the room for the title,
 * the two rectangles and the whole size. Each step reads the results of earlier ones, so the order
 * of the statements matters. XOfMz, YOfRow and YOfIntensity read the finished rectangles, fits and
 * scale and change nothing.
 */
#include "PictureLayout.h"

#include "LabelText.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int FONT_LABEL_PIXELS = 18;
constexpr int FONT_TITLE_PIXELS = 21;
constexpr const char* FONT_FAMILY = "Liberation Sans";
constexpr int TICK_SPACING_MZ = 110; // the first try; fewer when the labels need room
constexpr int TICK_SPACING_ROWS = 70;
constexpr int TICK_SPACING_BAR = 60;

QFont PictureFont(int nPixels, bool bItalic)
{
    // The size is in pixels, not points, so the layout does not vary with the screen's resolution.
    // Where the family is not installed, the style hint steers Qt to another sans serif font.
    QFont font(FONT_FAMILY);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(nPixels);
    font.setItalic(bItalic);
    return font;
}

int WidestLabel(const QFont& font, const std::vector<CTick>& ticks)
{
    // Stays 0 when there are no ticks, and the margin then reserves no label width.
    int nWidest = 0;
    for (const CTick& tick : ticks)
        nWidest = std::max(nWidest, LabelWidth(font, QString::fromStdString(tick.m_strLabel)));
    return nWidest;
}

// The ticks of an axis from the outer edge of its first cell to that of its last: a range
// of 50 to 2000 ends in a bin centred just below 2000, and its tick belongs on the axis.
// With dResolution, the spacing of the bins, ticks are a bin apart at least, and the value
// of a single bin is labelled to a tenth of the spacing.
std::vector<CTick> AxisTicks(const CAxisFit& fit, int nTarget, double dResolution)
{
    const double dLow = fit.ValueAt(0.0), dHigh = fit.ValueAt(fit.m_nPixels);
    if (dResolution > 0.0 && std::isfinite(dResolution))
    {
        if (!fit.HasScale())
        {
            // A spacing of 0.25 gives -log10 of about 0.6, rounded up to 1, plus 1: two decimals.
            // A spacing of 20 gives -1 + 1 = 0, a whole number.
            const int nDecimals = std::clamp(int(std::ceil(-std::log10(dResolution))) + 1, 0, 6);
            QString strLabel = QString::number(fit.m_dFirstValue, 'f', nDecimals);
            // Zeros are cut only while a decimal point is left: 500.10 becomes 500.1 and 500.00
            // becomes 500, which keeps its own zeros.
            while (strLabel.contains('.') && (strLabel.endsWith('0') || strLabel.endsWith('.')))
                strLabel.chop(1);
            return {CTick{fit.m_dFirstValue, strLabel.toStdString()}};
        }
        // A span of 2 with bins 0.5 apart lowers the target to at most 4 + 1 = 5.
        nTarget = std::min(nTarget, int(std::fabs(dHigh - dLow) / dResolution) + 1);
    }
    return LinearTicks(dLow, dHigh, std::max(1, nTarget));
}

// Empty when every pixel shows one cell. Otherwise the text starts with the separator, so that
// BreakTitle can move the note to a line of its own.
QString CombinedNote(const CAxisFit& mz, const CAxisFit& rows)
{
    if (mz.m_nCellsPerPixel == 1 && rows.m_nCellsPerPixel == 1)
        return {};
    const bool bUpTo = mz.m_bFilling || rows.m_bFilling;
    return QString("%1each pixel the largest of %2%3 m/z × %4 row bins")
        .arg(TITLE_SEPARATOR, bUpTo ? "up to " : "")
        .arg(mz.m_nCellsPerPixel)
        .arg(rows.m_nCellsPerPixel);
}
} // namespace

// Members are initialised in the order the class declares them: m_scale must stay ahead of
// m_strBarTitle, which reads m_bEmpty from it.
CPictureLayout::CPictureLayout(const CGridView& grid, const CPictureOptions& options)
    : m_mz(CAxisFit::Fit(grid.m_pMzAxis, grid.m_nMz, options.m_nMaxPlotWidth, options.m_bFill)),
      m_rows(
          CAxisFit::Fit(grid.m_pRowAxis, grid.m_nRows, options.m_nMaxPlotHeight, options.m_bFill)),
      m_scale(options.m_bSigned ? CIntensityScale::OfSigned(grid)
                                : CIntensityScale::Of(grid, options.m_bLinear)),
      m_titleFont(PictureFont(FONT_TITLE_PIXELS, false)),
      m_labelFont(PictureFont(FONT_LABEL_PIXELS, false)),
      m_axisTitleFont(PictureFont(FONT_TITLE_PIXELS, false)),
      m_mzTitleFont(PictureFont(FONT_TITLE_PIXELS, true)), m_strMzTitle("m/z"),
      m_strRowTitle(RowAxisWords(grid.m_eRows).m_szTitle),
      m_strBarTitle(options.m_bSigned   ? QString::fromStdString(options.m_strSignedName)
                    : m_scale.m_bEmpty  ? "Intensity (no peaks)"
                    : options.m_bLinear ? "Intensity (linear scale)"
                                        : "Intensity (log scale)")
{
    // A fixed scale needs both ends; with one missing, the ends given act as limits instead. This
    // has to come before the bar's ticks are taken from the scale.
    if (options.m_bFixedScale && options.m_dBottom && options.m_dTop)
        m_scale.Fix(*options.m_dBottom, *options.m_dTop);
    else
        m_scale.Limit(options.m_dBottom, options.m_dTop);
    const QFontMetrics label(m_labelFont), title(m_titleFont), axisTitle(m_axisTitleFont);
    ChooseMzTicks(options.m_dMzResolution);
    ChooseRowTicks(grid.m_eRows != ERowAxis::Scan, options.m_dRowResolution);
    m_barTicks = m_scale.Ticks(std::max(2, m_rows.m_nPixels / TICK_SPACING_BAR));
    m_barMinorTicks = m_scale.MinorTicks();

    // The axis title counts with its height, not its width, as it takes up room sideways like a
    // title turned by 90 degrees.
    const int nLeft = LAYOUT_PAD + axisTitle.height() + LAYOUT_LABEL_GAP +
                      WidestLabel(m_labelFont, m_rowTicks) + LAYOUT_TICK_GAP + LAYOUT_TICK;
    const int nBottom = LAYOUT_TICK + LAYOUT_TICK_GAP + label.height() + LAYOUT_LABEL_GAP +
                        axisTitle.height() + LAYOUT_PAD;
    const int nRight = LAYOUT_BAR_GAP + LAYOUT_BAR_WIDTH + LAYOUT_TICK + LAYOUT_TICK_GAP +
                       WidestLabel(m_labelFont, m_barTicks) + LAYOUT_LABEL_GAP +
                       axisTitle.height() + LAYOUT_PAD;
    // The title starts above the plot's left edge and may use the width up to the colour
    // bar's title; a part longer than that widens the picture.
    BreakTitle(QString::fromStdString(options.m_strTitle) + CombinedNote(m_mz, m_rows),
               m_mz.m_nPixels + nRight - LAYOUT_PAD);
    int nTitleWidth = 0;
    for (const QString& strLine : m_titleLines)
        nTitleWidth = std::max(nTitleWidth, title.horizontalAdvance(strLine));

    // Each further title line pushes the plot and the bar down by one line spacing.
    const int nTop = LAYOUT_PAD + int(m_titleLines.size()) * title.lineSpacing() + LAYOUT_TITLE_GAP;
    m_plot = QRect(nLeft, nTop, m_mz.m_nPixels, m_rows.m_nPixels);
    // QRect::right() is the last column inside the plot, hence the 1 before the gap.
    m_bar = QRect(m_plot.right() + 1 + LAYOUT_BAR_GAP, nTop, LAYOUT_BAR_WIDTH, m_plot.height());
    m_nTitleBaseline = LAYOUT_PAD + title.ascent();
    m_nWidthBesideTitle = nLeft + m_plot.width() + nRight;
    m_size = QSize(std::max(nLeft + m_plot.width() + nRight, nLeft + nTitleWidth + LAYOUT_PAD),
                   nTop + m_plot.height() + nBottom);
}

// Fills lines greedily: a part joins the last line while the joined text fits nWidth, else it
// starts a new one. A single part wider than nWidth is kept whole. Even an empty title gives one
// line, since split returns one empty part.
void CPictureLayout::BreakTitle(const QString& strTitle, int nWidth)
{
    const QFontMetrics metrics(m_titleFont);
    for (const QString& strPart : strTitle.split(TITLE_SEPARATOR))
    {
        const QString strJoined =
            m_titleLines.isEmpty() ? QString() : m_titleLines.back() + TITLE_SEPARATOR + strPart;
        if (!m_titleLines.isEmpty() && metrics.horizontalAdvance(strJoined) <= nWidth)
            m_titleLines.back() = strJoined;
        else
            m_titleLines.push_back(strPart);
    }
}

void CPictureLayout::ChooseMzTicks(double dResolution)
{
    // Fewer ticks until neighbouring labels keep their distance.
    for (int nTarget = std::max(2, m_mz.m_nPixels / TICK_SPACING_MZ);; --nTarget)
    {
        m_mzTicks = AxisTicks(m_mz, nTarget, dResolution);
        bool bFits = true;
        for (size_t i = 1; i < m_mzTicks.size() && bFits; ++i)
        {
            const double dSpace =
                m_mz.PixelOf(m_mzTicks[i].m_dValue) - m_mz.PixelOf(m_mzTicks[i - 1].m_dValue);
            // Labels are centred on their ticks, so two neighbours need half of each width plus
            // the gap: 60 and 70 pixels wide, they need 65 + 18 = 83 between ticks.
            const int nNeeded =
                (LabelWidth(m_labelFont, QString::fromStdString(m_mzTicks[i].m_strLabel)) +
                 LabelWidth(m_labelFont, QString::fromStdString(m_mzTicks[i - 1].m_strLabel))) /
                    2 +
                LAYOUT_LABEL_SPACE;
            bFits = std::fabs(dSpace) >= nNeeded;
        }
        // At a target of 1 the ticks are kept whatever their spacing, which also ends the loop.
        if (bFits || nTarget <= 1)
            return;
    }
}

void CPictureLayout::ChooseRowTicks(bool bFractionalRows, double dResolution)
{
    // Under 70 pixels of height the division gives 0, which AxisTicks raises to 1.
    m_rowTicks = AxisTicks(m_rows, m_rows.m_nPixels / TICK_SPACING_ROWS, dResolution);
    // A lone tick stays even when it is not whole, so that the axis keeps a label.
    if (bFractionalRows || m_rowTicks.size() < 2)
        return;
    // A scan number is whole; a tick between two scans would name none.
    std::erase_if(m_rowTicks,
                  [](const CTick& tick) { return tick.m_dValue != std::floor(tick.m_dValue); });
}

int CPictureLayout::XOfMz(double dMz) const
{
    // Values off the axis land on the nearest edge column. In a plot 1600 wide, position 1600 is
    // one past the end and becomes 1599.
    const int nX = int(std::floor(m_mz.PixelOf(dMz)));
    return m_plot.left() + std::clamp(nX, 0, m_plot.width() - 1);
}

int CPictureLayout::YOfRow(double dRow) const
{
    // Counted up from QRect::bottom(), the last line inside the plot, so position 0 is the lowest
    // line and height - 1 the top one.
    const int nY = int(std::floor(m_rows.PixelOf(dRow)));
    return m_plot.bottom() - std::clamp(nY, 0, m_plot.height() - 1);
}

int CPictureLayout::YOfIntensity(double dIntensity) const
{
    // A difference of 0 is empty in the plot but has its place in the bar's middle.
    const double dPosition =
        m_scale.m_bSigned && dIntensity == 0.0 ? 0.5 : m_scale.Position(dIntensity);
    // The top of the scale, position 1.0, would fall one line above the bar; the clamp keeps it on
    // the bar's first line.
    const int nY = int(std::floor(dPosition * m_bar.height()));
    return m_bar.bottom() - std::clamp(nY, 0, m_bar.height() - 1);
}
