/*
 * Paints a grid with its title, axes and colour bar into one image, all of it in the constructor.
 * The layout is worked out first and gives the places, fonts and ticks, so the drawing code
 * decides little beyond the offsets of labels. Later calls read the finished image or look up
 * cells through the same layout, which keeps the cell reported for a point in step with the pixel
 * painted there.
 */
#include "MatrixPicture.h"

#include "HeatRaster.h"
#include "LabelText.h"

#include <QPainter>
#include <QSaveFile>

namespace
{
constexpr QRgb COLOUR_INK = 0xFF202020; // text, frames and ticks

std::string AxisSummary(const char* szName, const float* pAxis, uint32_t nBins, const char* szUnit)
{
    // Must come first: with no bins, nBins - 1 would wrap around and index far outside the axis.
    if (nBins == 0)
        return std::string(szName) + " no bins";
    return std::string(szName) + " " + ShortNumber(pAxis[0]) + "–" + ShortNumber(pAxis[nBins - 1]) +
           szUnit + ", " + std::to_string(nBins) + (nBins == 1 ? " bin" : " bins");
}

// A label centred on x, its top at nTop.
void DrawCentred(QPainter& painter, int nX, int nTop, const QString& strText)
{
    // DrawLabel takes a baseline, which lies one ascent below the top.
    const QFontMetrics metrics(painter.font());
    DrawLabel(painter, nX - LabelWidth(painter.font(), strText) / 2, nTop + metrics.ascent(),
              strText);
}

// A label starting (bRight false) or ending at nX, its digits centred on y.
void DrawBeside(QPainter& painter, int nX, int nY, const QString& strText, bool bRight)
{
    const QFontMetrics metrics(painter.font());
    // Puts the middle of the font's height on nY: with an ascent of 12 and a descent of 4 the
    // baseline is 4 below nY, and the text reaches from 8 above to 8 below.
    DrawLabel(painter, bRight ? nX - LabelWidth(painter.font(), strText) : nX,
              nY + (metrics.ascent() - metrics.descent()) / 2, strText);
}

// Text turned a quarter to the left (read from bottom to top), centred on y, its top (the
// left side once turned) at nLeft.
void DrawUpwards(QPainter& painter, int nLeft, int nY, const QString& strText)
{
    const QFontMetrics metrics(painter.font());
    painter.save();
    // Once turned, the text runs upwards from the origin with its ascent to the left. The origin
    // therefore lies one ascent right of nLeft and half the text's length below nY.
    painter.translate(nLeft + metrics.ascent(), nY + metrics.horizontalAdvance(strText) / 2);
    painter.rotate(-90.0);
    painter.drawText(0, 0, strText);
    painter.restore();
}
} // namespace

std::string PictureTitle(const std::string& strFileName, const CGridView& grid,
                         const std::string& strNote)
{
    std::string strTitle =
        strFileName + TITLE_SEPARATOR + AxisSummary("m/z", grid.m_pMzAxis, grid.m_nMz, "");
    // Scans are named here without a unit; the other kinds of row take both name and unit from
    // RowAxisWords.
    strTitle +=
        TITLE_SEPARATOR + (grid.m_eRows == ERowAxis::Scan
                               ? AxisSummary("scans", grid.m_pRowAxis, grid.m_nRows, "")
                               : AxisSummary(RowAxisWords(grid.m_eRows).m_szName, grid.m_pRowAxis,
                                             grid.m_nRows, RowAxisWords(grid.m_eRows).m_szUnit));
    if (!strNote.empty())
        strTitle += TITLE_SEPARATOR + strNote;
    return strTitle;
}

// The image takes its size from m_layout, so m_layout must be declared before m_image in the
// class. The grid only lends its arrays, and CellAt reads them again later, so they must outlive
// the picture.
CMatrixPicture::CMatrixPicture(const CGridView& grid, const CPictureOptions& options)
    : m_grid(grid), m_layout(grid, options),
      m_pColours(options.m_pColours ? options.m_pColours : &CColourTable::Standard()),
      m_image(m_layout.m_size, QImage::Format_RGB32)
{
    m_image.fill(COLOUR_BACKGROUND);
    QPainter painter(&m_image);
    painter.drawImage(
        m_layout.m_plot.topLeft(),
        DrawHeatRaster(grid, m_layout.m_mz, m_layout.m_rows, m_layout.m_scale, Colours()));
    // This pen also serves DrawAxes and DrawColourBar, which set fonts but no pen of their own.
    painter.setPen(QColor::fromRgb(COLOUR_INK));
    painter.setFont(m_layout.m_titleFont);
    const int nLineSpacing = QFontMetrics(m_layout.m_titleFont).lineSpacing();
    for (qsizetype i = 0; i < m_layout.m_titleLines.size(); ++i)
        painter.drawText(m_layout.m_plot.left(), m_layout.m_nTitleBaseline + int(i) * nLineSpacing,
                         m_layout.m_titleLines[i]);
    DrawAxes(painter);
    DrawColourBar(painter);
}

void CMatrixPicture::DrawAxes(QPainter& painter) const
{
    const QRect& plot = m_layout.m_plot;
    // The frame lies just outside the plot, so that no cell is hidden under it.
    painter.drawRect(plot.adjusted(-1, -1, 0, 0));

    painter.setFont(m_layout.m_labelFont);
    const QFontMetrics label(m_layout.m_labelFont);
    // The row of pixels just below the plot, where the frame's lower line runs; the ticks start
    // from it.
    const int nBelow = plot.bottom() + 1;
    for (const CTick& tick : m_layout.m_mzTicks)
    {
        const int nX = m_layout.XOfMz(tick.m_dValue);
        // Both end points are drawn, hence the -1: a tick length of 6 would cover nBelow to nBelow
        // + 5.
        painter.drawLine(nX, nBelow, nX, nBelow + LAYOUT_TICK - 1);
        DrawCentred(painter, nX, nBelow + LAYOUT_TICK + LAYOUT_TICK_GAP,
                    QString::fromStdString(tick.m_strLabel));
    }
    int nWidestRowLabel = 0;
    for (const CTick& tick : m_layout.m_rowTicks)
    {
        const int nY = m_layout.YOfRow(tick.m_dValue);
        const QString strLabel = QString::fromStdString(tick.m_strLabel);
        // The widest label is kept because the row title is placed to the left of all of them.
        nWidestRowLabel = std::max(nWidestRowLabel, LabelWidth(m_layout.m_labelFont, strLabel));
        painter.drawLine(plot.left() - LAYOUT_TICK - 1, nY, plot.left() - 2, nY);
        DrawBeside(painter, plot.left() - 1 - LAYOUT_TICK - LAYOUT_TICK_GAP, nY, strLabel, true);
    }

    painter.setFont(m_layout.m_mzTitleFont);
    DrawCentred(painter, plot.center().x(),
                nBelow + LAYOUT_TICK + LAYOUT_TICK_GAP + label.height() + LAYOUT_LABEL_GAP,
                m_layout.m_strMzTitle);
    painter.setFont(m_layout.m_axisTitleFont);
    const QFontMetrics axisTitle(m_layout.m_axisTitleFont);
    // DrawUpwards wants the left side of the turned text, so the title's own height is taken off
    // as well.
    DrawUpwards(painter,
                plot.left() - 1 - LAYOUT_TICK - LAYOUT_TICK_GAP - nWidestRowLabel -
                    LAYOUT_LABEL_GAP - axisTitle.height(),
                plot.center().y(), m_layout.m_strRowTitle);
}

void CMatrixPicture::DrawColourBar(QPainter& painter) const
{
    const QRect& bar = m_layout.m_bar;
    const CColourTable& colours = Colours();
    for (int y = 0; y < bar.height(); ++y)
    {
        // Each line takes the colour at its middle: in a bar of 200 pixels the lowest is at 0.0025
        // and the highest at 0.9975.
        const double dPosition = (y + 0.5) / bar.height();
        painter.fillRect(
            bar.left(), bar.bottom() - y, bar.width(), 1,
            QColor::fromRgb(m_layout.m_scale.m_bEmpty ? COLOUR_BACKGROUND : colours.At(dPosition)));
    }
    painter.drawRect(bar.adjusted(-1, -1, 0, 0));

    // The column of the frame's right line, from which both kinds of tick run outwards.
    const int nRight = bar.right() + 1;
    for (double dValue : m_layout.m_barMinorTicks)
    {
        const int nY = m_layout.YOfIntensity(dValue);
        painter.drawLine(nRight, nY, nRight + LAYOUT_MINOR_TICK - 1, nY);
    }
    painter.setFont(m_layout.m_labelFont);
    int nWidest = 0;
    for (const CTick& tick : m_layout.m_barTicks)
    {
        const int nY = m_layout.YOfIntensity(tick.m_dValue);
        const QString strLabel = QString::fromStdString(tick.m_strLabel);
        nWidest = std::max(nWidest, LabelWidth(m_layout.m_labelFont, strLabel));
        painter.drawLine(nRight, nY, nRight + LAYOUT_TICK - 1, nY);
        DrawBeside(painter, nRight + LAYOUT_TICK + LAYOUT_TICK_GAP, nY, strLabel, false);
    }
    painter.setFont(m_layout.m_axisTitleFont);
    // Placed by the widest label drawn above, so the title must come after the loop.
    DrawUpwards(painter, nRight + LAYOUT_TICK + LAYOUT_TICK_GAP + nWidest + LAYOUT_LABEL_GAP,
                bar.center().y(), m_layout.m_strBarTitle);
}

bool CMatrixPicture::CellAt(QPoint point, uint32_t& nRow, uint32_t& nMz) const
{
    const QRect& plot = m_layout.m_plot;
    // The point is in the image's own pixels. The raster counts rows of pixels from the bottom, so
    // y is turned over: the plot's lowest line becomes 0.
    return plot.contains(point) &&
           CellAtRasterPixel(m_grid, m_layout.m_mz, m_layout.m_rows, point.x() - plot.left(),
                             plot.bottom() - point.y(), nRow, nMz, m_layout.m_scale.m_bSigned);
}

// Returns an empty string on success and otherwise a text for the user. QSaveFile writes to a
// temporary file, so a failure before the commit leaves a file already at strPath as it was.
QString CMatrixPicture::SavePng(const QString& strPath) const
{
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Making the PNG can fail without any error on the file, whose own text would then say nothing
    // useful.
    if (!m_image.save(&file, "PNG"))
        return file.error() != QFileDevice::NoError ? file.errorString()
                                                    : QString("the PNG could not be made");
    // Only here does the new file take the place of the old one, and this step can fail even after
    // every write went well.
    if (!file.commit())
        return file.errorString();
    return {};
}
