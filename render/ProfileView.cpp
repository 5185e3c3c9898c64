/*
 * Shows one profile, values along an axis, as a stepped line under a caption, and saves it as CSV
 * from a context menu. The setters only store data and ask for a repaint; paintEvent works out the
 * scales afresh from the stored vectors each time, so nothing derived can go stale. Drawing and
 * saving both go by the axis: a value missing at its end counts as 0.
 */
#include "ProfileView.h"

#include "ColourTable.h"
#include "Ticks.h"

#include "FileChooser.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include <algorithm>

namespace
{
constexpr int PROFILE_PAD = 8;
constexpr int PROFILE_TICK = 4;
constexpr int PROFILE_TICK_SPACING = 90; // pixels per labelled tick, about
const QColor PROFILE_LINE(0x3B, 0x52, 0x8B);
const QColor PROFILE_PINNED(0xB0, 0x3A, 0x2E);
} // namespace

CProfileView::CProfileView(const QString& strAxisTitle, QWidget* pParent)
    : QWidget(pParent), m_strAxisTitle(strAxisTitle)
{
    // Qt fills the widget with the palette's Window colour before paintEvent, which paints no
    // background itself.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(COLOUR_BACKGROUND));
    setPalette(palette);
}

void CProfileView::SetProfile(std::vector<double> axis, std::vector<double> values,
                              const QString& strCaption, bool bPinned)
{
    m_axis = std::move(axis);
    m_values = std::move(values);
    m_strCaption = strCaption;
    m_bPinned = bPinned;
    update();
}

void CProfileView::Clear(const QString& strHint)
{
    // The hint takes the caption's place. With an empty axis, paintEvent stops after drawing it
    // and the menu's save entry is disabled.
    SetProfile({}, {}, strHint, false);
}

int CProfileView::LabelLeft(int nTickX, int nLabelWidth, int nPanelWidth)
{
    // Centres the label on its tick, then shifts it into the panel: 40 wide in a panel of 300, a
    // tick at 295 gives 275, moved back to 260. The inner max keeps the clamp's bounds in order
    // when the label is wider than the panel.
    return std::clamp(nTickX - nLabelWidth / 2, 0, std::max(0, nPanelWidth - nLabelWidth));
}

void CProfileView::SetAxisTitle(const QString& strAxisTitle)
{
    m_strAxisTitle = strAxisTitle;
    update();
}

QString CProfileView::SaveCsv(const QString& strPath) const
{
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed save
    // leaves an existing file as it was. An empty result means success.
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // The caption first, as a comment line (pandas: comment="#"), then the header.
    QByteArray bytes = "# " + m_strCaption.toUtf8() + "\n";
    bytes += m_strAxisTitle.toUtf8() + ",intensity\n";
    for (size_t i = 0; i < m_axis.size(); ++i)
        bytes += QByteArray::number(m_axis[i], 'g', 9) + "," +
                 QByteArray::number(i < m_values.size() ? m_values[i] : 0.0, 'g', 10) + "\n";
    if (file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
}

void CProfileView::contextMenuEvent(QContextMenuEvent* pEvent)
{
    QMenu menu(this);
    QAction* pSave = menu.addAction("Save as &CSV...");
    pSave->setEnabled(!m_axis.empty());
    // Closing the menu without a choice returns null, which ends here too.
    if (menu.exec(pEvent->globalPos()) != pSave)
        return;
    const QString strPath =
        CFileChooser::SaveFile(this, "Save Profile", QString(), "CSV files (*.csv)");
    if (strPath.isEmpty())
        return;
    const QString strError = SaveCsv(strPath);
    if (!strError.isEmpty())
        QMessageBox::warning(this, "Save Profile",
                             QString("%1 could not be written:\n%2").arg(strPath, strError));
}

void CProfileView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const int nLine = metrics.height();
    painter.drawText(PROFILE_PAD, PROFILE_PAD + metrics.ascent(), m_strCaption);

    // Leaves one text line above for the caption and one below for the tick labels, beside the
    // padding and the tick length.
    const QRect plot(PROFILE_PAD, PROFILE_PAD + nLine + 2, width() - 2 * PROFILE_PAD,
                     height() - 2 * PROFILE_PAD - 2 * nLine - PROFILE_TICK - 4);
    // Must come before the minimum and maximum are read, as an empty axis has no element to point
    // to.
    if (m_axis.size() < 1 || plot.width() < 10 || plot.height() < 10)
        return;
    const auto [itLow, itHigh] = std::minmax_element(m_axis.begin(), m_axis.end());
    const double dLow = *itLow, dHigh = *itHigh;
    // Starting at 0 and stopping short of 1e300 keeps negative, NaN and infinite values from
    // setting the scale.
    double dTop = 0.0;
    for (double d : m_values)
        if (d > dTop && d < 1e300)
            dTop = d;
    // The 1.0 avoids a division by zero when all axis values are equal; a single value is placed
    // in the middle of the plot.
    const double dSpan = dHigh > dLow ? dHigh - dLow : 1.0;
    const auto xOf = [&](double d)
    { return plot.left() + (m_axis.size() > 1 ? (d - dLow) / dSpan : 0.5) * plot.width(); };
    // With a largest value of 8, a 2 is drawn at a quarter of the height. Negative values lie on
    // the baseline, and without a positive value the whole line does.
    const auto yOf = [&](double d)
    { return plot.bottom() - (dTop > 0.0 ? std::clamp(d / dTop, 0.0, 1.0) : 0.0) * plot.height(); };

    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    for (const CTick& tick :
         LinearTicks(dLow, dHigh, std::max(2, plot.width() / PROFILE_TICK_SPACING)))
    {
        const int nX = int(xOf(tick.m_dValue));
        painter.drawLine(nX, plot.bottom(), nX, plot.bottom() + PROFILE_TICK);
        const QString strLabel = QString::fromStdString(tick.m_strLabel);
        painter.drawText(LabelLeft(nX, metrics.horizontalAdvance(strLabel), width()),
                         plot.bottom() + PROFILE_TICK + metrics.ascent() + 1, strLabel);
    }
    const QString strRight = m_strAxisTitle;
    painter.drawText(plot.right() - metrics.horizontalAdvance(strRight),
                     plot.top() + metrics.ascent(), strRight);
    const QString strTop = QStringLiteral("max %1").arg(dTop, 0, 'g', 4);
    painter.drawText(plot.left() + 2, plot.top() + metrics.ascent(), strTop);

    // A profile of binned cells: each cell a step, so that a single bin reads as a peak.
    QPainterPath path;
    path.moveTo(xOf(m_axis.front()), yOf(0.0));
    // Half the mean distance between cells. For an axis of 100, 101, 102 it is 0.5, so the middle
    // step runs from 100.5 to 101.5 and the outer ones are cut at 100 and 102. With a single value
    // it is 0 and the path is a vertical line.
    const double dHalf = m_axis.size() > 1 ? (dHigh - dLow) / double(m_axis.size() - 1) / 2 : 0.0;
    for (size_t i = 0; i < m_axis.size(); ++i)
    {
        const double dY = yOf(i < m_values.size() ? m_values[i] : 0.0);
        path.lineTo(xOf(std::max(dLow, m_axis[i] - dHalf)), dY);
        path.lineTo(xOf(std::min(dHigh, m_axis[i] + dHalf)), dY);
    }
    path.lineTo(xOf(m_axis.back()), yOf(0.0));
    // Switched on only now, so that the axis line and ticks above are drawn without smoothing.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_bPinned ? PROFILE_PINNED : PROFILE_LINE, 1.2));
    painter.drawPath(path);
}
