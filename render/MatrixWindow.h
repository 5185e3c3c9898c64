#pragma once
// A window that shows a matrix file as a heat map: the picture fills the resizable window, a
// read-out under it gives the m/z, the row value and the intensity of the cell under the
// mouse, and "Save Picture..." writes the same picture as the command line's render does.
// It stands apart from the dialog, which only opens it.

#include "Matrix.h"

#include <QString>
#include <QWidget>

class CMapView;
class QCheckBox;
class QLabel;

class CMatrixWindow : public QWidget
{
    Q_OBJECT
public:
    CMatrixWindow(CMatrix matrix, const QString& strPath, QWidget* pParent = nullptr);

    // Reads a matrix file and makes a window for it (not yet shown); null with the reason in
    // strError when the file cannot be read or is no matrix.
    static CMatrixWindow* FromFile(const QString& strPath, QWidget* pParent, QString& strError);
    // Offers a file chooser for a matrix, starting from strStartPath, and shows the chosen
    // file in a new window; a message box tells why a file cannot be shown.
    static void ChooseAndShow(QWidget* pParent, const QString& strStartPath);

    // Writes the picture as PNG; an empty string on success, else the reason.
    QString SavePicture(const QString& strPath) const;

    // For the tests: the read-out's text and the picture's view.
    QString ReadOut() const;
    CMapView& View() const { return *m_pView; }
    QCheckBox& LinearBox() const { return *m_pLinear; }

private:
    void OnCellHovered(bool bInside, uint32_t nRow, uint32_t nMz);
    void OnSavePicture();

    CMatrix m_matrix;
    QString m_strPath;
    std::string m_strTitle;
    CMapView* m_pView = nullptr;
    QLabel* m_pReadOut = nullptr;
    QCheckBox* m_pLinear = nullptr;
};
