#pragma once
// A window that explores a matrix file as a heat map: the map fills the window and zooms and
// pans (see CMapView); under it the spectrum of the row and the chromatogram of the m/z bin
// under the mouse, held by a click; a read-out names the cell under the mouse; the colour
// scale's ends and colours can be chosen; "Save Picture..." writes the current view or the
// full map as the command line draws it. A file is read on a worker thread while the window
// shows that it is busy. It stands apart from the dialog, which only opens it.

#include "Matrix.h"

#include <QString>
#include <QWidget>

#include <optional>

class CMapView;
class CProfileView;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class CMatrixWindow : public QWidget
{
    Q_OBJECT
public:
    CMatrixWindow(CMatrix matrix, const QString& strPath, QWidget* pParent = nullptr);

    // Reads a matrix file and makes a window for it (not yet shown); null with the reason in
    // strError when the file cannot be read or is no matrix.
    static CMatrixWindow* FromFile(const QString& strPath, QWidget* pParent, QString& strError);
    // Shows a window at once and reads the file into it on a worker thread; a message box
    // tells why a file cannot be shown, and the window closes.
    static CMatrixWindow* Open(QWidget* pParent, const QString& strPath);
    // Offers a file chooser for a matrix, starting from strStartPath, and opens the chosen
    // file.
    static void ChooseAndShow(QWidget* pParent, const QString& strStartPath);

    // Writes the full map as PNG, or what the map shows now; an empty string on success,
    // else the reason.
    QString SavePicture(const QString& strPath) const;
    QString SaveView(const QString& strPath) const;

    // For the tests.
    bool IsLoaded() const { return m_pView != nullptr; }
    QString ReadOut() const;
    CMapView& View() const { return *m_pView; }
    CProfileView& Spectrum() const { return *m_pSpectrum; }
    CProfileView& Chromatogram() const { return *m_pChromatogram; }
    QCheckBox& LinearBox() const { return *m_pLinear; }
    QComboBox& TopBox() const { return *m_pTop; }
    QComboBox& BottomBox() const { return *m_pBottom; }
    QComboBox& ColoursBox() const { return *m_pColours; }

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    explicit CMatrixWindow(const QString& strPath, QWidget* pParent);
    void Build(CMatrix matrix);
    void OnLoaded(std::optional<CMatrix> matrix, const QString& strError);
    void OnCellHovered(bool bInside, uint32_t nRow, uint32_t nMz);
    void OnCellClicked(uint32_t nRow, uint32_t nMz);
    void ShowProfiles(uint32_t nRow, uint32_t nMz, bool bPinned);
    void OnScaleChanged();
    void OnSavePicture(bool bFullMap);

    CMatrix m_matrix;
    QString m_strPath;
    std::string m_strTitle;
    std::vector<float> m_sortedValues; // the positive intensities, for the percentiles
    std::optional<std::pair<uint32_t, uint32_t>> m_pinned; // row, m/z
    QLabel* m_pLoading = nullptr;
    CMapView* m_pView = nullptr;
    CProfileView* m_pSpectrum = nullptr;
    CProfileView* m_pChromatogram = nullptr;
    QLabel* m_pReadOut = nullptr;
    QCheckBox* m_pLinear = nullptr;
    QComboBox* m_pTop = nullptr;
    QComboBox* m_pBottom = nullptr;
    QComboBox* m_pColours = nullptr;
};
