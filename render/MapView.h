#pragma once
// The picture of a grid inside a window: drawn anew for the space it has, so that its text
// stays crisp and its cells whole at any window size, and telling which cell the mouse is
// over. It shows a range of the grid's cells: the wheel zooms about the cell under the
// mouse, a drag with the left button zooms to a rectangle, a drag with the right or middle
// button (or with Shift) pans, and Home (or 0) returns to the whole map.

#include "MatrixPicture.h"
#include "ViewSteps.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class QRubberBand;

class CMapView : public QWidget
{
    Q_OBJECT
public:
    // The grid must outlive the view. The title line names strName and the shown ranges.
    CMapView(const CGridView& grid, const std::string& strName, QWidget* pParent = nullptr);
    ~CMapView() override;

    // A map is drawn anew when its scale changes, or, with bDrawNow false, by the next
    // ShowRange (of the same range, too): linked maps given a scale and then a range draw once.
    void SetLinear(bool bLinear, bool bDrawNow = true);
    // The colour scale's ends (absolute intensities; unset: the shown cells' own) and table;
    // bFixed: exactly these ends, whatever the shown cells hold.
    void SetScale(std::optional<double> dBottom, std::optional<double> dTop,
                  const CColourTable* pColours, bool bFixed = false, bool bDrawNow = true);
    // The cells are differences (or log ratios) of runs, strName their scale's title.
    void SetSigned(const QString& strName);
    const CPictureOptions& Options() const { return m_options; }
    const CGridView& Grid() const { return m_grid; }
    const CMatrixPicture& Picture() const { return *m_pPicture; }
    // Where the picture's top left corner is in the view.
    QPoint PictureOrigin() const;
    QSize sizeHint() const override;

    CCellRange Range() const { return m_range; }
    CCellRange WholeRange() const;
    void ShowRange(const CCellRange& range); // clamped to the grid, at least one cell
    void ShowAll() { ShowRange(WholeRange()); }
    // Zooms by dFactor (above 1: in) about a cell of the whole grid.
    void Zoom(double dFactor, uint32_t nRow, uint32_t nMz);
    // A cell of the whole grid marked by a cross (the pinned profiles'), or none; and where
    // its cross is drawn, when the cell is shown.
    void SetMarker(std::optional<std::pair<uint32_t, uint32_t>> cell); // row, m/z
    std::optional<QPoint> MarkerPoint() const;
    // The cell under the mouse in a linked view, outlined here; none when the mouse is away.
    void SetCursorCell(std::optional<std::pair<uint32_t, uint32_t>> cell); // row, m/z
    std::optional<std::pair<uint32_t, uint32_t>> CursorCell() const { return m_cursor; }
    // Where the middle of a cell of the whole grid is drawn, when the view shows it.
    std::optional<QPoint> PointOfCell(uint32_t nRow, uint32_t nMz) const;
    // The cell of the whole grid that a point of the view shows.
    bool CellAt(QPoint point, uint32_t& nRow, uint32_t& nMz) const;

signals:
    // The cell under the mouse, or bInside false when the mouse left the plot.
    void CellHovered(bool bInside, uint32_t nRow, uint32_t nMz);
    void CellClicked(uint32_t nRow, uint32_t nMz);
    // Before the new range is drawn, so that a scale set in answer is drawn with it.
    void RangeChanged();

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;

private:
    void Redraw();
    void Pan(QPoint delta); // in pixels, as the content is dragged

    CGridView m_grid;
    std::string m_strName;
    CCellRange m_range;
    CMatrix m_shown; // the cells of m_range, unless that is the whole grid
    CPictureOptions m_options;
    std::unique_ptr<CMatrixPicture> m_pPicture;
    bool m_bRedrawDue = false; // the options changed since m_pPicture was drawn
    std::optional<std::pair<uint32_t, uint32_t>> m_marker;
    std::optional<std::pair<uint32_t, uint32_t>> m_cursor;

    enum class EDrag
    {
        NONE,
        ZOOM,
        PAN
    };
    EDrag m_nDrag = EDrag::NONE;
    QPoint m_pressAt, m_lastAt;
    std::optional<QPoint> m_hoverAt; // the mouse over the view, for the read-out after a zoom
    // The parts of a cell that a drag has moved but the view not yet shown.
    double m_dPanMzRemainder = 0.0, m_dPanRowRemainder = 0.0;
    QRubberBand* m_pBand = nullptr;
};
