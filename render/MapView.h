#pragma once
// The picture of a grid inside a window: drawn anew for the space it has, so that its text
// stays crisp and its cells whole at any window size, and telling which cell the mouse is
// over.

#include "MatrixPicture.h"

#include <QWidget>

#include <memory>

class CMapView : public QWidget
{
    Q_OBJECT
public:
    // The grid must outlive the view.
    CMapView(const CGridView& grid, const std::string& strTitle, QWidget* pParent = nullptr);
    ~CMapView() override;

    void SetLinear(bool bLinear);
    const CMatrixPicture& Picture() const { return *m_pPicture; }
    // Where the picture's top left corner is in the view.
    QPoint PictureOrigin() const;
    QSize sizeHint() const override;

signals:
    // The cell under the mouse, or bInside false when the mouse left the plot.
    void CellHovered(bool bInside, uint32_t nRow, uint32_t nMz);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;

private:
    void Redraw();

    CGridView m_grid;
    CPictureOptions m_options;
    std::unique_ptr<CMatrixPicture> m_pPicture;
};
