#pragma once
// The picture of one averaged grid, as a heat map that can be shown in a talk: the plot with
// m/z across and the rows upwards, ticks and titles on both axes, a colour bar with its scale
// and a title line naming the input and its bins. Drawing text needs a QGuiApplication (the
// offscreen platform will do; see CPaintingContext).

#include "ColourTable.h"
#include "PictureLayout.h"

#include <QImage>
#include <QString>

class CMatrixPicture
{
public:
    // The grid must outlive the picture: CellAt reads it.
    CMatrixPicture(const CGridView& grid, const CPictureOptions& options);

    const QImage& Image() const { return m_image; }
    const CPictureLayout& Layout() const { return m_layout; }

    // The cell whose colour a point of the picture shows (the largest of the cells that its
    // pixel combines); false outside the plot.
    bool CellAt(QPoint point, uint32_t& nRow, uint32_t& nMz) const;

    // Writes the picture as PNG in one step: the path holds the whole picture or what it held
    // before. Returns an empty string on success, else the reason.
    QString SavePng(const QString& strPath) const;

private:
    void DrawAxes(class QPainter& painter) const;
    void DrawColourBar(class QPainter& painter) const;
    const CColourTable& Colours() const { return *m_pColours; }

    CGridView m_grid;
    CPictureLayout m_layout;
    const CColourTable* m_pColours;
    QImage m_image;
};

// The title line: the file name, then each axis's first and last value and its bins, then
// strNote (e.g. how the cells were averaged) when not empty.
std::string PictureTitle(const std::string& strFileName, const CGridView& grid,
                         const std::string& strNote);
