#include "MapView.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace
{
constexpr int VIEW_SMALLEST_PLOT = 40; // pixels each way, however small the window
constexpr int VIEW_FITTING_TRIES = 3;
} // namespace

CMapView::CMapView(const CGridView& grid, const std::string& strTitle, QWidget* pParent)
    : QWidget(pParent), m_grid(grid)
{
    m_options.m_strTitle = strTitle;
    setMouseTracking(true);
    setMinimumSize(320, 240);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(COLOUR_BACKGROUND));
    setPalette(palette);
    Redraw();
}

CMapView::~CMapView() = default;

void CMapView::SetLinear(bool bLinear)
{
    m_options.m_bLinear = bLinear;
    Redraw();
}

QSize CMapView::sizeHint() const
{
    return QSize(1100, 760);
}

QPoint CMapView::PictureOrigin() const
{
    const QSize picture = m_pPicture->Image().size();
    return QPoint(std::max(0, (width() - picture.width()) / 2),
                  std::max(0, (height() - picture.height()) / 2));
}

void CMapView::Redraw()
{
    // The margins around the plot depend on the labels, and the labels on the plot's size;
    // a few rounds settle them so that the whole picture fits the view.
    m_options.m_nMaxPlotWidth = PICTURE_PLOT_WIDTH;
    m_options.m_nMaxPlotHeight = PICTURE_PLOT_HEIGHT;
    for (int i = 0; i < VIEW_FITTING_TRIES; ++i)
    {
        m_pPicture = std::make_unique<CMatrixPicture>(m_grid, m_options);
        const QSize excess = m_pPicture->Image().size() - size();
        if (excess.width() <= 0 && excess.height() <= 0)
            break;
        const QRect& plot = m_pPicture->Layout().m_plot;
        m_options.m_nMaxPlotWidth =
            std::max(VIEW_SMALLEST_PLOT, plot.width() - std::max(0, excess.width()));
        m_options.m_nMaxPlotHeight =
            std::max(VIEW_SMALLEST_PLOT, plot.height() - std::max(0, excess.height()));
    }
    update();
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

void CMapView::mouseMoveEvent(QMouseEvent* pEvent)
{
    uint32_t nRow = 0, nMz = 0;
    const bool bInside =
        m_pPicture->CellAt(pEvent->position().toPoint() - PictureOrigin(), nRow, nMz);
    emit CellHovered(bInside, nRow, nMz);
}

void CMapView::leaveEvent(QEvent*)
{
    emit CellHovered(false, 0, 0);
}
