// The map's zoom and pan: the wheel, drags, keys, and the range arithmetic behind them.

#include "MapView.h"

#include "ViewSteps.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int VIEW_SMALLEST_DRAG = 5;      // pixels: less is a click
constexpr double VIEW_WHEEL_FACTOR = 1.25; // per notch
constexpr double VIEW_KEY_PAN = 0.1;       // of the shown width per arrow key
constexpr int VIEW_WHEEL_NOTCH = 120;      // angle units of one notch

} // namespace

void CMapView::Zoom(double dFactor, uint32_t nRow, uint32_t nMz)
{
    // The range of an empty grid still runs from 0 to 0, which reads as one cell though none
    // exists.
    if (m_grid.IsEmpty())
        return;
    const CAxisSpan rows =
        RescaledSpan({m_range.m_nRowFirst, m_range.m_nRowLast}, m_grid.m_nRows, nRow, dFactor);
    const CAxisSpan mz =
        RescaledSpan({m_range.m_nMzFirst, m_range.m_nMzLast}, m_grid.m_nMz, nMz, dFactor);
    // A fraction of a cell left over from a pan belongs to the old range and must not shift the
    // new one.
    m_dPanMzRemainder = m_dPanRowRemainder = 0.0;
    ShowRange({rows.m_nFirst, rows.m_nLast, mz.m_nFirst, mz.m_nLast});
}

// Turns a distance in pixels into cells by the share of the plot it covers. The fractions go
// through the two remainders, which last from one call to the next, so that a slow drag isn't lost
// to rounding.
void CMapView::Pan(QPoint delta)
{
    if (m_grid.IsEmpty())
        return;
    const CPictureLayout& layout = m_pPicture->Layout();
    const uint32_t nMzShown = m_range.m_nMzLast - m_range.m_nMzFirst + 1;
    const uint32_t nRowsShown = m_range.m_nRowLast - m_range.m_nRowFirst + 1;
    // Dragging the content right shows cells further left; rows grow upwards.
    double dMz = -double(delta.x()) * nMzShown / std::max(1, layout.m_plot.width());
    // With 200 rows on 400 pixels, dragging down by 10 gives +5 rows: y grows downwards, so
    // content moving down uncovers higher rows.
    double dRows = double(delta.y()) * nRowsShown / std::max(1, layout.m_plot.height());
    // On a reversed axis the cells run against the pixels, so the same drag moves the range the
    // other way.
    if (layout.m_mz.m_bReversed)
        dMz = -dMz;
    if (layout.m_rows.m_bReversed)
        dRows = -dRows;
    const CAxisSpan mz =
        ShiftedSpan({m_range.m_nMzFirst, m_range.m_nMzLast}, m_grid.m_nMz, dMz, m_dPanMzRemainder);
    const CAxisSpan rows = ShiftedSpan({m_range.m_nRowFirst, m_range.m_nRowLast}, m_grid.m_nRows,
                                       dRows, m_dPanRowRemainder);
    ShowRange({rows.m_nFirst, rows.m_nLast, mz.m_nFirst, mz.m_nLast});
}

void CMapView::mousePressEvent(QMouseEvent* pEvent)
{
    // m_pressAt stays put for the whole drag, as the rectangle's corner and the click test need
    // it; m_lastAt moves on with each pan.
    m_pressAt = m_lastAt = pEvent->position().toPoint();
    m_dPanMzRemainder = m_dPanRowRemainder = 0.0;
    const bool bPan =
        pEvent->button() == Qt::RightButton || pEvent->button() == Qt::MiddleButton ||
        (pEvent->button() == Qt::LeftButton && pEvent->modifiers() & Qt::ShiftModifier);
    m_nDrag = bPan ? EDrag::PAN : pEvent->button() == Qt::LeftButton ? EDrag::ZOOM : EDrag::NONE;
}

void CMapView::mouseMoveEvent(QMouseEvent* pEvent)
{
    const QPoint at = pEvent->position().toPoint();
    m_hoverAt = at;
    if (m_nDrag == EDrag::ZOOM && (at - m_pressAt).manhattanLength() >= VIEW_SMALLEST_DRAG)
    {
        m_pBand->setGeometry(QRect(m_pressAt, at).normalized());
        m_pBand->show();
    }
    else if (m_nDrag == EDrag::PAN)
    {
        // Only the step since the last move counts, because the range has already followed the
        // earlier ones. The pan comes before CellAt below, so that the cell reported is the one
        // now under the mouse.
        Pan(at - m_lastAt);
        m_lastAt = at;
    }
    uint32_t nRow = 0, nMz = 0;
    const bool bInside = CellAt(at, nRow, nMz);
    emit CellHovered(bInside, nRow, nMz);
}

void CMapView::mouseReleaseEvent(QMouseEvent* pEvent)
{
    const QPoint at = pEvent->position().toPoint();
    // The drag ends before any return below, so that later mouse moves can't carry it on.
    const EDrag nDrag = std::exchange(m_nDrag, EDrag::NONE);
    m_pBand->hide();
    // A pan has been applied move by move, so nothing is left to do for it.
    if (nDrag != EDrag::ZOOM)
        return;
    uint32_t nRow = 0, nMz = 0;
    // Measured from press to release: a drag that comes back to its start counts as a click, even
    // if the band was shown.
    if ((at - m_pressAt).manhattanLength() < VIEW_SMALLEST_DRAG)
    {
        if (CellAt(at, nRow, nMz))
            emit CellClicked(nRow, nMz);
        return;
    }
    // The rectangle's corners, held inside the plot, name the cells at its edges.
    const QRect plot = m_pPicture->Layout().m_plot.translated(PictureOrigin());
    const auto inside = [&plot](QPoint point)
    {
        // QRect's right() and bottom() are the last pixels inside it, so a clamped point still
        // lies in the plot.
        return QPoint(std::clamp(point.x(), plot.left(), plot.right()),
                      std::clamp(point.y(), plot.top(), plot.bottom()));
    };
    uint32_t nRow2 = 0, nMz2 = 0;
    if (!CellAt(inside(m_pressAt), nRow, nMz) || !CellAt(inside(at), nRow2, nMz2))
        return;
    // The corners may come in any order, by the drag's direction or a reversed axis, while a range
    // needs its first cell before its last.
    ShowRange(
        {std::min(nRow, nRow2), std::max(nRow, nRow2), std::min(nMz, nMz2), std::max(nMz, nMz2)});
}

void CMapView::wheelEvent(QWheelEvent* pEvent)
{
    uint32_t nRow = 0, nMz = 0;
    if (!CellAt(pEvent->position().toPoint(), nRow, nMz))
        return;
    const double dNotches = pEvent->angleDelta().y() / double(VIEW_WHEEL_NOTCH);
    // As a power, parts of a notch add up to the same zoom: two turns of 60 units give 1.25
    // together, and a negative turn undoes a positive one.
    if (dNotches != 0.0)
        Zoom(std::pow(VIEW_WHEEL_FACTOR, dNotches), nRow, nMz);
    pEvent->accept();
}

void CMapView::keyPressEvent(QKeyEvent* pEvent)
{
    // The plot belongs to the picture, which a zoom or pan replaces, so the steps are worked out
    // from it beforehand.
    const QRect& plot = m_pPicture->Layout().m_plot;
    const int nStepX = std::max(1, int(plot.width() * VIEW_KEY_PAN));
    const int nStepY = std::max(1, int(plot.height() * VIEW_KEY_PAN));
    const uint32_t nMidRow = (m_range.m_nRowFirst + m_range.m_nRowLast) / 2;
    const uint32_t nMidMz = (m_range.m_nMzFirst + m_range.m_nMzLast) / 2;
    switch (pEvent->key())
    {
        case Qt::Key_Home:
        case Qt::Key_0:
            ShowAll();
            break;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            Zoom(VIEW_WHEEL_FACTOR, nMidRow, nMidMz);
            break;
        case Qt::Key_Minus:
            Zoom(1.0 / VIEW_WHEEL_FACTOR, nMidRow, nMidMz);
            break;
        // The arrows move the view, and Pan takes the movement of the content, hence the opposite
        // sign.
        case Qt::Key_Left:
            Pan(QPoint(nStepX, 0));
            break;
        case Qt::Key_Right:
            Pan(QPoint(-nStepX, 0));
            break;
        case Qt::Key_Up:
            Pan(QPoint(0, nStepY));
            break;
        case Qt::Key_Down:
            Pan(QPoint(0, -nStepY));
            break;
        default:
            QWidget::keyPressEvent(pEvent);
            break;
    }
}
