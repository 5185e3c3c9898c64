#pragma once
// A window that explores matrices of one grid as heat maps: one map per run, side by side,
// zoomed, panned and pointed at together (see CMapView), with one colour scale that follows
// the view or is locked to numbers, and a map of the difference or log ratio of two runs.
// Under the maps the spectrum and the chromatogram under the mouse (the chromatogram over an
// m/z window in ppm or Da), or both summed over the view, held by a click and saved as CSV;
// a read-out names the cell under the mouse and every run's value there; "Save Picture..."
// writes the current view or the full map as the command line draws it. Files are read on a
// worker thread while the window shows how far it has come. It stands apart from the dialog,
// which only opens it.

#include "Matrix.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class CCellRange;
class CMapView;
class CProfileView;
class CRunSource;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

// What the comparison map shows of runs A and B.
enum class EComparison
{
    None,
    Difference, // A - B
    LogRatio    // log2 of A / B, where either holds a peak
};

// How the profiles are taken.
enum class EProfiles
{
    AtCursor,      // the row and the m/z bin (or window) under the mouse
    SummedOverView // every shown row and every shown m/z bin added up
};

class CMatrixWindow : public QWidget
{
    Q_OBJECT
public:
    CMatrixWindow(CMatrix matrix, const QString& strPath, QWidget* pParent = nullptr);
    ~CMatrixWindow() override;

    // Reads a matrix file (the first run of a study) and makes a window for it (not yet
    // shown); null with the reason in strError when the file cannot be read or is no matrix.
    static CMatrixWindow* FromFile(const QString& strPath, QWidget* pParent, QString& strError);
    // Shows a window at once and reads the file into it on a worker thread; a study's runs
    // are picked from a list first. A message box (over pParent) tells why a file cannot be
    // shown, and the window closes. The window has no parent: closing the dialog leaves it.
    static CMatrixWindow* Open(QWidget* pParent, const QString& strPath);
    // Offers a file chooser for a matrix, starting from strStartPath, and opens the chosen
    // file.
    static void ChooseAndShow(QWidget* pParent, const QString& strStartPath);
    // The matrix windows that are open.
    static std::vector<CMatrixWindow*> OpenWindows();

    // Adds a run beside the others; the reason when its grid is not theirs.
    QString AddRun(CMatrix matrix, const QString& strName);
    // Offers a file chooser and adds the chosen file's runs (read on a worker thread).
    void ChooseAndAddRuns();
    size_t RunCount() const { return m_runs.size(); }
    QString RunName(size_t nRun) const;

    // The comparison map of runs nA and nB, or none.
    void SetComparison(EComparison eComparison, size_t nA = 0, size_t nB = 1);
    // Locks the colour scale of every run's map to these ends, or lets it follow the view.
    void LockScale(std::optional<std::pair<double, double>> ends);
    std::optional<std::pair<double, double>> LockedScale() const { return m_locked; }
    // The chromatogram's m/z window around the cursor: a half width in ppm or in Da (0: the
    // bin alone), and whether the profiles are summed over the view.
    void SetChromatogramWindow(double dHalfWidth, bool bPpm);
    void SetProfiles(EProfiles eProfiles);

    // Writes the full map of the first run as PNG, or what its map shows now; an empty
    // string on success, else the reason.
    QString SavePicture(const QString& strPath) const;
    QString SaveView(const QString& strPath) const;

    // For the tests.
    bool IsLoaded() const { return !m_runs.empty(); }
    QString ReadOut() const;
    CMapView& View(size_t nRun = 0) const;
    CMapView* ComparisonView() const;
    CProfileView& Spectrum() const { return *m_pSpectrum; }
    CProfileView& Chromatogram() const { return *m_pChromatogram; }
    QCheckBox& LinearBox() const { return *m_pLinear; }
    QComboBox& TopBox() const { return *m_pTop; }
    QComboBox& BottomBox() const { return *m_pBottom; }
    QComboBox& ColoursBox() const { return *m_pColours; }
    QProgressBar& LoadingBar() const { return *m_pLoadingBar; }
    QPushButton& AddRunButton() const { return *m_pAddRun; }
    QCheckBox& LockBox() const { return *m_pLock; }
    QComboBox& RunABox() const { return *m_pRunA; }
    QComboBox& RunBBox() const { return *m_pRunB; }

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    class CRun;
    explicit CMatrixWindow(const QString& strPath, QWidget* pParent);
    void Build();
    CRun& AddPane(CMatrix matrix, const QString& strName, bool bComparison);
    void LayOutMaps();
    void LoadRuns(std::shared_ptr<const CRunSource> pSource, std::vector<size_t> runs,
                  const QString& strPath);
    void OnRunsLoaded(std::vector<std::pair<CMatrix, QString>> runs, const QString& strError,
                      const QString& strPath);
    void ShowLoading(bool bLoading);
    void OnCellHovered(const CRun& run, bool bInside, uint32_t nRow, uint32_t nMz);
    void OnCellClicked(const CRun& run, uint32_t nRow, uint32_t nMz);
    void OnRangeChanged(const CRun& run);
    void ShowProfiles(const CRun& run, uint32_t nRow, uint32_t nMz, bool bPinned);
    void UpdateComparison();
    void OnComparisonChosen();
    void OnLockToggled(bool bLocked);
    void OnScaleChanged();
    // Every map's colour scale, for the cells of range; bDrawNow false: drawn by their next
    // ShowRange.
    void SetScales(const CCellRange& range, bool bDrawNow);
    void OnSavePicture(bool bFullMap);
    std::optional<double> Percentile(double dPercent) const;

    void StartOpening(const QString& strPath);
    void OnSourceOpened(std::shared_ptr<const CRunSource> pSource, const QString& strError,
                        const QString& strPath);
    void FailToOpen(const QString& strPath, const QString& strError);

    QString m_strPath;
    QPointer<QWidget> m_pOpener; // the messages' parent (the dialog), while it lasts
    std::vector<std::unique_ptr<CRun>> m_runs;
    std::unique_ptr<CRun> m_pComparison;
    EComparison m_eComparison = EComparison::None;
    size_t m_nRunA = 0, m_nRunB = 1;
    std::vector<float> m_sortedValues; // every run's positive intensities, for the percentiles
    std::optional<std::pair<double, double>> m_locked;
    std::optional<std::pair<uint32_t, uint32_t>> m_pinned; // row, m/z
    const CRun* m_pProfileRun = nullptr;                   // the run whose profiles are shown
    bool m_bLinking = false; // a range is being handed to the other maps
    double m_dWindow = 0.0;
    bool m_bWindowPpm = true;
    EProfiles m_eProfiles = EProfiles::AtCursor;

    QWidget* m_pLoading = nullptr;
    QLabel* m_pLoadingText = nullptr;
    QProgressBar* m_pLoadingBar = nullptr;
    QTimer* m_pLoadingTimer = nullptr;
    std::shared_ptr<std::atomic<int>> m_pnPermille; // the worker's progress
    QWidget* m_pMaps = nullptr;
    QGridLayout* m_pMapGrid = nullptr;
    QWidget* m_pBelow = nullptr; // profiles, read-out and controls
    QPushButton* m_pAddRun = nullptr;
    CProfileView* m_pSpectrum = nullptr;
    CProfileView* m_pChromatogram = nullptr;
    QLabel* m_pReadOut = nullptr;
    QCheckBox* m_pLinear = nullptr;
    QComboBox* m_pTop = nullptr;
    QComboBox* m_pBottom = nullptr;
    QComboBox* m_pColours = nullptr;
    QCheckBox* m_pLock = nullptr;
    QLineEdit* m_pLockBottom = nullptr;
    QLineEdit* m_pLockTop = nullptr;
    QComboBox* m_pCompare = nullptr;
    QComboBox* m_pRunA = nullptr;
    QComboBox* m_pRunB = nullptr;
    QComboBox* m_pProfiles = nullptr;
    QDoubleSpinBox* m_pWindow = nullptr;
    QComboBox* m_pWindowUnit = nullptr;
};
