#include "MapView.h"

#include "ReadingNumbers.h"

#include <QPainter>
#include <QRubberBand>

#include <algorithm>

namespace
{
constexpr int VIEW_SMALLEST_PLOT = 40; // pixels each way, however small the window
constexpr int VIEW_FITTING_TRIES = 3;
} // namespace

CMapView::CMapView(const CGridView& grid, const std::string& strName, QWidget* pParent)
    : QWidget(pParent), m_grid(grid), m_strName(strName)
{
    m_options.m_bFill = true;
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 240);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(COLOUR_BACKGROUND));
    setPalette(palette);
    m_pBand = new QRubberBand(QRubberBand::Rectangle, this);
    ShowRange(WholeRange());
}

CMapView::~CMapView() = default;

void CMapView::SetLinear(bool bLinear, bool bDrawNow)
{
    if (m_options.m_bLinear == bLinear && m_pPicture && !m_bRedrawDue)
        return;
    m_options.m_bLinear = bLinear;
    m_bRedrawDue = true;
    if (bDrawNow)
        Redraw();
}

void CMapView::SetSigned(const QString& strName)
{
    m_options.m_bSigned = true;
    m_options.m_strSignedName = strName.toStdString();
    Redraw();
}

void CMapView::SetScale(std::optional<double> dBottom, std::optional<double> dTop,
                        const CColourTable* pColours, bool bFixed, bool bDrawNow)
{
    if (m_options.m_bFixedScale != bFixed || m_options.m_dBottom != dBottom ||
        m_options.m_dTop != dTop || m_options.m_pColours != pColours || !m_pPicture)
    {
        m_options.m_bFixedScale = bFixed;
        m_options.m_dBottom = dBottom;
        m_options.m_dTop = dTop;
        m_options.m_pColours = pColours;
        m_bRedrawDue = true;
    }
    if (m_bRedrawDue && bDrawNow)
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
    {
        if (m_bRedrawDue)
            Redraw();
        return;
    }
    m_range = clamped;
    m_shown = CMatrix();
    if (!(m_range == whole) && !m_grid.IsEmpty())
    {
        const uint32_t nMz = m_range.m_nMzLast - m_range.m_nMzFirst + 1;
        m_shown.m_eRows = m_grid.m_eRows;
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
    // The title and the ticks say the shown cells in the whole grid's resolution: a view of
    // one bin is still labelled to the bins' spacing, not to the file's six decimals.
    m_options.m_strTitle = ReadableTitle(m_strName, m_grid, m_range);
    m_options.m_dMzResolution = BinSpacingAt(m_grid.m_pMzAxis, m_grid.m_nMz, m_range.m_nMzFirst);
    m_options.m_dRowResolution =
        BinSpacingAt(m_grid.m_pRowAxis, m_grid.m_nRows, m_range.m_nRowFirst);
    m_bRedrawDue = true;
    emit RangeChanged();
    if (m_bRedrawDue) // unless drawn in answer
        Redraw();
    // The cell under a still mouse is another one now.
    uint32_t nRow = 0, nMz = 0;
    if (m_hoverAt)
    {
        const bool bInside = CellAt(*m_hoverAt, nRow, nMz);
        emit CellHovered(bInside, nRow, nMz);
    }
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
        // A title wider than the view is cut at its right edge rather than narrowing the
        // plot: maps side by side have little width, and a narrower plot a longer title.
        const CPictureLayout layout(grid, m_options);
        const QSize excess = QSize(layout.m_nWidthBesideTitle, layout.m_size.height()) - size();
        if (excess.width() <= 0 && excess.height() <= 0)
            break;
        m_options.m_nMaxPlotWidth =
            std::max(VIEW_SMALLEST_PLOT, layout.m_plot.width() - std::max(0, excess.width()));
        m_options.m_nMaxPlotHeight =
            std::max(VIEW_SMALLEST_PLOT, layout.m_plot.height() - std::max(0, excess.height()));
    }
    m_pPicture = std::make_unique<CMatrixPicture>(grid, m_options);
    m_bRedrawDue = false;
    update();
}

void CMapView::SetMarker(std::optional<std::pair<uint32_t, uint32_t>> cell)
{
    m_marker = cell;
    update();
}

std::optional<QPoint> CMapView::MarkerPoint() const
{
    if (!m_marker)
        return std::nullopt;
    return PointOfCell(m_marker->first, m_marker->second);
}

void CMapView::SetCursorCell(std::optional<std::pair<uint32_t, uint32_t>> cell)
{
    if (cell == m_cursor)
        return;
    m_cursor = cell;
    update();
}

std::optional<QPoint> CMapView::PointOfCell(uint32_t nRow, uint32_t nMz) const
{
    if (!m_range.Holds(nRow, nMz))
        return std::nullopt;
    const CPictureLayout& layout = m_pPicture->Layout();
    const int nX = layout.m_mz.PixelOfSlot(layout.m_mz.SlotOf(nMz - m_range.m_nMzFirst)) +
                   layout.m_mz.m_nPixelsPerCell / 2;
    const int nY = layout.m_rows.PixelOfSlot(layout.m_rows.SlotOf(nRow - m_range.m_nRowFirst)) +
                   layout.m_rows.m_nPixelsPerCell / 2;
    return PictureOrigin() + QPoint(layout.m_plot.left() + nX, layout.m_plot.bottom() - nY);
}

void CMapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(PictureOrigin(), m_pPicture->Image());
    // The pinned cell: a cross of two thin lines, dark and light, seen on any colour.
    if (const std::optional<QPoint> at = MarkerPoint())
    {
        const QRect plot = m_pPicture->Layout().m_plot.translated(PictureOrigin());
        painter.setClipRect(plot);
        for (const auto& [colour, nOffset] : {std::pair(QColor(Qt::black), 1), {Qt::white, 0}})
        {
            painter.setPen(QPen(colour, 1, Qt::DashLine));
            painter.drawLine(plot.left(), at->y() + nOffset, plot.right(), at->y() + nOffset);
            painter.drawLine(at->x() + nOffset, plot.top(), at->x() + nOffset, plot.bottom());
        }
    }
    // The linked cursor: a small ring, dark and light, around the cell.
    if (const std::optional<QPoint> at =
            m_cursor ? PointOfCell(m_cursor->first, m_cursor->second) : std::nullopt)
    {
        constexpr int CURSOR_RADIUS = 6;
        painter.setRenderHint(QPainter::Antialiasing);
        for (const auto& [colour, nRadius] :
             {std::pair(QColor(Qt::black), CURSOR_RADIUS + 1), {Qt::white, CURSOR_RADIUS}})
        {
            painter.setPen(QPen(colour, 1.5));
            painter.drawEllipse(*at, nRadius, nRadius);
        }
    }
}

void CMapView::resizeEvent(QResizeEvent*)
{
    Redraw();
}

void CMapView::leaveEvent(QEvent*)
{
    m_hoverAt.reset();
    emit CellHovered(false, 0, 0);
}
