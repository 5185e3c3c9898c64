#include "MapView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int VIEW_SMALLEST_PLOT = 40; // pixels each way, however small the window
constexpr int VIEW_FITTING_TRIES = 3;
constexpr int VIEW_SMALLEST_DRAG = 5;      // pixels: less is a click
constexpr double VIEW_WHEEL_FACTOR = 1.25; // per notch
constexpr double VIEW_KEY_PAN = 0.1;       // of the shown width per arrow key
constexpr int VIEW_WHEEL_NOTCH = 120;      // angle units of one notch

// A range of dCount cells about dAnchor, which keeps its relative place, inside [0, nCells).
void Rescale(uint32_t& nFirst, uint32_t& nLast, uint32_t nCells, double dAnchor, double dFactor)
{
    const double dCount = double(nLast - nFirst + 1);
    const double dNewCount = std::clamp(dCount / dFactor, 1.0, double(nCells));
    const double dShare = (dAnchor + 0.5 - nFirst) / dCount;
    const double dFirst = std::clamp(dAnchor + 0.5 - dShare * dNewCount, 0.0, nCells - dNewCount);
    nFirst = uint32_t(std::lround(dFirst));
    nLast = std::min(nCells - 1, nFirst + uint32_t(std::lround(dNewCount)) - 1);
}

// Moves [nFirst, nLast] by nCells cells, keeping its length, inside [0, nTotal).
void Shift(uint32_t& nFirst, uint32_t& nLast, uint32_t nTotal, int64_t nCells)
{
    const int64_t nLength = int64_t(nLast) - nFirst;
    const int64_t nNewFirst = std::clamp<int64_t>(nFirst + nCells, 0, nTotal - 1 - nLength);
    nFirst = uint32_t(nNewFirst);
    nLast = uint32_t(nNewFirst + nLength);
}
} // namespace

CMapView::CMapView(const CGridView& grid, const std::string& strTitle, QWidget* pParent)
    : QWidget(pParent), m_grid(grid)
{
    m_options.m_strTitle = strTitle;
    m_options.m_bFill = true;
    m_range = WholeRange();
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 240);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(COLOUR_BACKGROUND));
    setPalette(palette);
    m_pBand = new QRubberBand(QRubberBand::Rectangle, this);
    Redraw();
}

CMapView::~CMapView() = default;

void CMapView::SetLinear(bool bLinear)
{
    m_options.m_bLinear = bLinear;
    Redraw();
}

void CMapView::SetScale(std::optional<double> dBottom, std::optional<double> dTop,
                        const CColourTable* pColours)
{
    m_options.m_dBottom = dBottom;
    m_options.m_dTop = dTop;
    m_options.m_pColours = pColours;
    Redraw();
}

QSize CMapView::sizeHint() const
{
    return QSize(1000, 620);
}

QPoint CMapView::PictureOrigin() const
{
    const QSize picture = m_pPicture->Image().size();
    return QPoint(std::max(0, (width() - picture.width()) / 2),
                  std::max(0, (height() - picture.height()) / 2));
}

CCellRange CMapView::WholeRange() const
{
    CCellRange range;
    range.m_nRowLast = m_grid.m_nRows ? m_grid.m_nRows - 1 : 0;
    range.m_nMzLast = m_grid.m_nMz ? m_grid.m_nMz - 1 : 0;
    return range;
}

void CMapView::ShowRange(const CCellRange& range)
{
    const CCellRange whole = WholeRange();
    CCellRange clamped;
    clamped.m_nRowLast = std::min(range.m_nRowLast, whole.m_nRowLast);
    clamped.m_nRowFirst = std::min(range.m_nRowFirst, clamped.m_nRowLast);
    clamped.m_nMzLast = std::min(range.m_nMzLast, whole.m_nMzLast);
    clamped.m_nMzFirst = std::min(range.m_nMzFirst, clamped.m_nMzLast);
    if (clamped == m_range && m_pPicture)
        return;
    m_range = clamped;
    m_shown = CMatrix();
    if (!(m_range == whole) && !m_grid.IsEmpty())
    {
        const uint32_t nMz = m_range.m_nMzLast - m_range.m_nMzFirst + 1;
        m_shown.m_bTimeRows = m_grid.m_bTimeRows;
        m_shown.m_mzAxis.assign(m_grid.m_pMzAxis + m_range.m_nMzFirst,
                                m_grid.m_pMzAxis + m_range.m_nMzLast + 1);
        m_shown.m_rowAxis.assign(m_grid.m_pRowAxis + m_range.m_nRowFirst,
                                 m_grid.m_pRowAxis + m_range.m_nRowLast + 1);
        m_shown.m_values.reserve(size_t(nMz) * m_shown.m_rowAxis.size());
        for (uint32_t i = m_range.m_nRowFirst; i <= m_range.m_nRowLast; ++i)
        {
            const float* pRow = m_grid.m_pValues + size_t(i) * m_grid.m_nMz + m_range.m_nMzFirst;
            m_shown.m_values.insert(m_shown.m_values.end(), pRow, pRow + nMz);
        }
    }
    Redraw();
    emit RangeChanged();
}

void CMapView::Zoom(double dFactor, uint32_t nRow, uint32_t nMz)
{
    CCellRange range = m_range;
    Rescale(range.m_nRowFirst, range.m_nRowLast, m_grid.m_nRows, nRow, dFactor);
    Rescale(range.m_nMzFirst, range.m_nMzLast, m_grid.m_nMz, nMz, dFactor);
    ShowRange(range);
}

bool CMapView::CellAt(QPoint point, uint32_t& nRow, uint32_t& nMz) const
{
    if (!m_pPicture->CellAt(point - PictureOrigin(), nRow, nMz))
        return false;
    nRow += m_range.m_nRowFirst;
    nMz += m_range.m_nMzFirst;
    return true;
}

void CMapView::Redraw()
{
    const CGridView grid = m_shown.m_mzAxis.empty() ? m_grid : m_shown.View();
    // The margins around the plot depend on the labels, and the labels on the plot's size;
    // a few rounds settle them so that the whole picture fits the view.
    // Only the last round draws: a layout alone is much cheaper than a picture of a large grid.
    m_options.m_nMaxPlotWidth = PICTURE_PLOT_WIDTH;
    m_options.m_nMaxPlotHeight = PICTURE_PLOT_HEIGHT;
    for (int i = 0; i < VIEW_FITTING_TRIES; ++i)
    {
        const CPictureLayout layout(grid, m_options);
        const QSize excess = layout.m_size - size();
        if (excess.width() <= 0 && excess.height() <= 0)
            break;
        m_options.m_nMaxPlotWidth =
            std::max(VIEW_SMALLEST_PLOT, layout.m_plot.width() - std::max(0, excess.width()));
        m_options.m_nMaxPlotHeight =
            std::max(VIEW_SMALLEST_PLOT, layout.m_plot.height() - std::max(0, excess.height()));
    }
    m_pPicture = std::make_unique<CMatrixPicture>(grid, m_options);
    update();
}

void CMapView::Pan(QPoint delta)
{
    const CPictureLayout& layout = m_pPicture->Layout();
    const uint32_t nMzShown = m_range.m_nMzLast - m_range.m_nMzFirst + 1;
    const uint32_t nRowsShown = m_range.m_nRowLast - m_range.m_nRowFirst + 1;
    // Dragging the content right shows cells further left; rows grow upwards.
    double dMz = -double(delta.x()) * nMzShown / std::max(1, layout.m_plot.width());
    double dRows = double(delta.y()) * nRowsShown / std::max(1, layout.m_plot.height());
    if (layout.m_mz.m_bReversed)
        dMz = -dMz;
    if (layout.m_rows.m_bReversed)
        dRows = -dRows;
    CCellRange range = m_range;
    Shift(range.m_nMzFirst, range.m_nMzLast, m_grid.m_nMz, std::lround(dMz));
    Shift(range.m_nRowFirst, range.m_nRowLast, m_grid.m_nRows, std::lround(dRows));
    ShowRange(range);
}

void CMapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(PictureOrigin(), m_pPicture->Image());
}

void CMapView::resizeEvent(QResizeEvent*)
{
    Redraw();
}

void CMapView::mousePressEvent(QMouseEvent* pEvent)
{
    m_pressAt = m_lastAt = pEvent->position().toPoint();
    const bool bPan =
        pEvent->button() == Qt::RightButton || pEvent->button() == Qt::MiddleButton ||
        (pEvent->button() == Qt::LeftButton && pEvent->modifiers() & Qt::ShiftModifier);
    m_nDrag = bPan ? EDrag::PAN : pEvent->button() == Qt::LeftButton ? EDrag::ZOOM : EDrag::NONE;
}

void CMapView::mouseMoveEvent(QMouseEvent* pEvent)
{
    const QPoint at = pEvent->position().toPoint();
    if (m_nDrag == EDrag::ZOOM && (at - m_pressAt).manhattanLength() >= VIEW_SMALLEST_DRAG)
    {
        m_pBand->setGeometry(QRect(m_pressAt, at).normalized());
        m_pBand->show();
    }
    else if (m_nDrag == EDrag::PAN)
    {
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
    const EDrag nDrag = std::exchange(m_nDrag, EDrag::NONE);
    m_pBand->hide();
    if (nDrag != EDrag::ZOOM)
        return;
    uint32_t nRow = 0, nMz = 0;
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
        return QPoint(std::clamp(point.x(), plot.left(), plot.right()),
                      std::clamp(point.y(), plot.top(), plot.bottom()));
    };
    uint32_t nRow2 = 0, nMz2 = 0;
    if (!CellAt(inside(m_pressAt), nRow, nMz) || !CellAt(inside(at), nRow2, nMz2))
        return;
    ShowRange(
        {std::min(nRow, nRow2), std::max(nRow, nRow2), std::min(nMz, nMz2), std::max(nMz, nMz2)});
}

void CMapView::wheelEvent(QWheelEvent* pEvent)
{
    uint32_t nRow = 0, nMz = 0;
    if (!CellAt(pEvent->position().toPoint(), nRow, nMz))
        return;
    const double dNotches = pEvent->angleDelta().y() / double(VIEW_WHEEL_NOTCH);
    if (dNotches != 0.0)
        Zoom(std::pow(VIEW_WHEEL_FACTOR, dNotches), nRow, nMz);
    pEvent->accept();
}

void CMapView::keyPressEvent(QKeyEvent* pEvent)
{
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

void CMapView::leaveEvent(QEvent*)
{
    emit CellHovered(false, 0, 0);
}
