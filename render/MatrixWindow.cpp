/*
 * Shows one or more matrices of the same grid as linked heat maps, with profiles, a read-out and
 * scale controls below them. Build makes the widgets and ShowLoading switches between the progress
 * bar and the maps; AddPane then gives each matrix a CRun and a map and connects the map's
 * signals. Hovering, clicking and zooming in one map come back through OnCellHovered,
 * OnCellClicked and OnRangeChanged, which pass the cell or range to the other maps. Changes of
 * colour scale run through OnScaleChanged to SetScales, where a locked scale takes precedence over
 * the percentiles. The pinned cell, the locked ends and the sorted intensities are shared by all
 * of these.
 */
#include "MatrixWindow.h"

#include "FileChooser.h"
#include "MatrixPicture.h"
#include "MatrixWindowRun.h"
#include "ProfileView.h"
#include "ReadingNumbers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
const char* const TEXT_READOUT_HINT =
    "Point at the map to read the m/z, %1 and intensity of a cell.";
// Percentiles of the positive intensities offered for the colour scale's ends.
constexpr double TOP_PERCENTILES[] = {100.0, 99.9, 99.0, 95.0, 90.0};
// The outermost choices, 0 here and 100 above, stand for no percentile at all: Percentile returns
// nothing for them and leaves that end of the scale open.
constexpr double BOTTOM_PERCENTILES[] = {0.0, 1.0, 5.0, 10.0, 25.0, 50.0};
constexpr size_t MOST_SAMPLES = 1u << 20; // positive intensities kept for the percentiles
constexpr int MAP_COLUMNS_MOST = 3;       // maps side by side before another row starts

// The number travels as the item's data, where SetScales reads it back, so the wording of the item
// can change freely.
QComboBox* PercentileBox(QWidget* pParent, const double* pPercentiles, size_t nCount)
{
    auto* pBox = new QComboBox(pParent);
    for (size_t i = 0; i < nCount; ++i)
        pBox->addItem(QString("%1 %").arg(pPercentiles[i]), pPercentiles[i]);
    return pBox;
}

QString Text(const std::string& str)
{
    return QString::fromStdString(str);
}
} // namespace

// The other constructor runs first and builds the widgets, which AddPane needs. The loading page
// goes last, when there is a map to show in its place.
CMatrixWindow::CMatrixWindow(CMatrix matrix, const QString& strPath, QWidget* pParent)
    : CMatrixWindow(strPath, pParent)
{
    AddPane(std::move(matrix), QFileInfo(strPath).fileName(), false);
    ShowLoading(false);
}

CMatrixWindow::CMatrixWindow(const QString& strPath, QWidget* pParent)
    : QWidget(pParent, Qt::Window), m_strPath(strPath)
{
    // Closing the window also deletes it, so it has to be created with new, and a pointer kept
    // elsewhere dangles after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QFileInfo(strPath).fileName() + " - Matrix");
    Build();
    resize(1100, 860);
}

CMatrixWindow::~CMatrixWindow() = default;

void CMatrixWindow::Build()
{
    // Reading: a line and a bar, until the first run is in.
    m_pLoading = new QWidget(this);
    m_pLoadingText =
        new QLabel(QString("Reading %1...").arg(QFileInfo(m_strPath).fileName()), m_pLoading);
    m_pLoadingText->setAlignment(Qt::AlignCenter);
    m_pLoadingBar = new QProgressBar(m_pLoading);
    m_pLoadingBar->setRange(0, 1000);
    m_pLoadingBar->setTextVisible(false);
    m_pLoadingTimer = new QTimer(this);
    // Progress in thousandths, which the timer copies to the bar. Being atomic it can be written
    // from another thread, and shared ownership lets a writer keep it beyond the window's life.
    m_pnPermille = std::make_shared<std::atomic<int>>(0);
    connect(m_pLoadingTimer, &QTimer::timeout, this,
            [this] { m_pLoadingBar->setValue(m_pnPermille->load()); });
    auto* pLoadingLayout = new QVBoxLayout(m_pLoading);
    pLoadingLayout->addStretch(1);
    pLoadingLayout->addWidget(m_pLoadingText);
    pLoadingLayout->addWidget(m_pLoadingBar);
    pLoadingLayout->addStretch(1);

    m_pMaps = new QWidget(this);
    m_pMapGrid = new QGridLayout(m_pMaps);
    m_pMapGrid->setContentsMargins(0, 0, 0, 0);

    m_pBelow = new QWidget(this);
    m_pSpectrum = new CProfileView("m/z", m_pBelow);
    m_pChromatogram = new CProfileView("scan number", m_pBelow);
    m_pReadOut = new QLabel(m_pBelow);
    m_pReadOut->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pLinear = new QCheckBox("&Linear scale", m_pBelow);
    m_pTop = PercentileBox(m_pBelow, TOP_PERCENTILES, std::size(TOP_PERCENTILES));
    m_pBottom = PercentileBox(m_pBelow, BOTTOM_PERCENTILES, std::size(BOTTOM_PERCENTILES));
    m_pColours = new QComboBox(m_pBelow);
    // The items stand in the order of COLOUR_TABLES, since SetScales uses the box's index as the
    // index into that table.
    for (const CNamedColourTable& table : COLOUR_TABLES)
        m_pColours->addItem(table.m_szName);
    m_pLock = new QCheckBox("Loc&k scale", m_pBelow);
    m_pLock->setToolTip("Keep the colour scale's ends as they are now, or as typed, for every "
                        "run and every view");
    m_pLockBottom = new QLineEdit(m_pBelow);
    m_pLockTop = new QLineEdit(m_pBelow);
    for (QLineEdit* pEdit : {m_pLockBottom, m_pLockTop})
    {
        pEdit->setValidator(new QDoubleValidator(0.0, 1e300, 6, pEdit));
        pEdit->setMaximumWidth(80);
        // The ends can be typed while the scale is locked; LockScale switches these boxes on and
        // off.
        pEdit->setEnabled(false);
    }
    auto* pSave = new QPushButton("Save &Picture...", m_pBelow);
    auto* pSaveMenu = new QMenu(pSave);
    pSaveMenu->addAction("&Current View...", this, [this] { OnSavePicture(false); });
    pSaveMenu->addAction("&Full Map...", this, [this] { OnSavePicture(true); });
    pSave->setMenu(pSaveMenu);
    auto* pWhole = new QPushButton("&Whole Map", m_pBelow);
    pWhole->setToolTip("Back to the whole map (Home)");

    m_pAddRun = new QPushButton("&Add Run...", m_pBelow);
    m_pAddRun->setToolTip("Open another matrix of the same grid, or runs of a study, beside this");
    m_pCompare = new QComboBox(m_pBelow);
    m_pCompare->addItems({"none", "A − B", "log₂ A / B"});
    m_pRunA = new QComboBox(m_pBelow);
    m_pRunB = new QComboBox(m_pBelow);
    for (QComboBox* pBox : {m_pRunA, m_pRunB})
    {
        // Run names can be long paths' ends: the list shows them whole, the box a part.
        pBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        pBox->setMinimumContentsLength(12);
    }
    m_pProfiles = new QComboBox(m_pBelow);
    // The connections below go by position: index 1 is the sum over the view, and index 0 of the
    // unit box further down is ppm. Reordering the items changes their meaning.
    m_pProfiles->addItems({"at the cursor", "summed over the view"});
    m_pWindow = new QDoubleSpinBox(m_pBelow);
    m_pWindow->setRange(0.0, 1e6);
    m_pWindow->setDecimals(4);
    m_pWindow->setToolTip("Half width of the chromatogram's m/z window; 0: the bin alone");
    m_pWindowUnit = new QComboBox(m_pBelow);
    m_pWindowUnit->addItems({"ppm", "Da"});

    auto* pProfiles = new QHBoxLayout;
    pProfiles->addWidget(m_pSpectrum, 3);
    pProfiles->addWidget(m_pChromatogram, 2);
    // The buddy makes the letter after & in the label a shortcut that moves the focus to the
    // control.
    const auto addLabelled = [this](QHBoxLayout* pRow, const char* szLabel, QWidget* pControl)
    {
        auto* pLabel = new QLabel(szLabel, m_pBelow);
        pLabel->setBuddy(pControl);
        pRow->addWidget(pLabel);
        pRow->addWidget(pControl);
    };
    auto* pScale = new QHBoxLayout;
    pScale->addWidget(pWhole);
    pScale->addWidget(m_pLinear);
    addLabelled(pScale, "&Top:", m_pTop);
    addLabelled(pScale, "B&ottom:", m_pBottom);
    addLabelled(pScale, "&Colours:", m_pColours);
    pScale->addStretch(1);
    pScale->addWidget(pSave);
    auto* pProfileControls = new QHBoxLayout;
    pProfileControls->addWidget(m_pAddRun);
    addLabelled(pProfileControls, "P&rofiles:", m_pProfiles);
    addLabelled(pProfileControls, "C&hromatogram ±", m_pWindow);
    pProfileControls->addWidget(m_pWindowUnit);
    pProfileControls->addStretch(1);
    auto* pCompare = new QHBoxLayout;
    pCompare->addWidget(m_pLock);
    pCompare->addWidget(m_pLockBottom);
    pCompare->addWidget(new QLabel("–", m_pBelow));
    pCompare->addWidget(m_pLockTop);
    addLabelled(pCompare, "Co&mpare:", m_pCompare);
    addLabelled(pCompare, "A:", m_pRunA);
    addLabelled(pCompare, "B:", m_pRunB);
    pCompare->addStretch(1);
    auto* pBelowLayout = new QVBoxLayout(m_pBelow);
    pBelowLayout->setContentsMargins(0, 0, 0, 0);
    pBelowLayout->addLayout(pProfiles, 1);
    pBelowLayout->addWidget(m_pReadOut);
    pBelowLayout->addLayout(pScale);
    pBelowLayout->addLayout(pProfileControls);
    pBelowLayout->addLayout(pCompare);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pLoading, 1);
    pLayout->addWidget(m_pMaps, 3);
    pLayout->addWidget(m_pBelow, 1);
    // Comes after all the widgets exist, since it touches the maps, the controls, the button for
    // adding runs and the timer.
    ShowLoading(true);

    // The connections are made last, so that filling the boxes above, which changes their current
    // index, does not call the handlers on a half-built window.
    connect(pWhole, &QPushButton::clicked, this,
            [this]
            {
                // View() looks up its run with at(), which throws while there are no runs.
                if (IsLoaded())
                    View().ShowAll();
            });
    connect(m_pAddRun, &QPushButton::clicked, this, &CMatrixWindow::ChooseAndAddRuns);
    connect(m_pLinear, &QCheckBox::toggled, this, &CMatrixWindow::OnScaleChanged);
    for (QComboBox* pBox : {m_pTop, m_pBottom, m_pColours})
        connect(pBox, &QComboBox::currentIndexChanged, this, &CMatrixWindow::OnScaleChanged);
    connect(m_pLock, &QCheckBox::toggled, this, &CMatrixWindow::OnLockToggled);
    // New ends are taken when both texts are numbers and the top lies above the bottom; otherwise
    // the ends in force stay. LockScale sets the texts again, which does not emit editingFinished
    // and so does not lead back here.
    for (QLineEdit* pEdit : {m_pLockBottom, m_pLockTop})
        connect(pEdit, &QLineEdit::editingFinished, this,
                [this]
                {
                    bool bBottom = false, bTop = false;
                    const double dBottom = m_pLockBottom->text().toDouble(&bBottom);
                    const double dTop = m_pLockTop->text().toDouble(&bTop);
                    if (m_locked && bBottom && bTop && dTop > dBottom)
                        LockScale(std::pair(dBottom, dTop));
                });
    // activated reports a choice by the user, unlike currentIndexChanged, so AddPane can fill
    // these boxes and set their index without starting a comparison.
    for (QComboBox* pBox : {m_pCompare, m_pRunA, m_pRunB})
        connect(pBox, &QComboBox::activated, this, &CMatrixWindow::OnComparisonChosen);
    connect(m_pProfiles, &QComboBox::currentIndexChanged, this,
            [this](int nIndex)
            { SetProfiles(nIndex == 1 ? EProfiles::SummedOverView : EProfiles::AtCursor); });
    connect(m_pWindow, &QDoubleSpinBox::valueChanged, this,
            [this](double dValue)
            { SetChromatogramWindow(dValue, m_pWindowUnit->currentIndex() == 0); });
    connect(m_pWindowUnit, &QComboBox::currentIndexChanged, this,
            [this](int nIndex) { SetChromatogramWindow(m_pWindow->value(), nIndex == 0); });
}

// During the first read the bar has the window to itself. When a further run is read, the maps
// already there stay visible beside the bar.
void CMatrixWindow::ShowLoading(bool bLoading)
{
    m_pLoading->setVisible(bLoading);
    m_pMaps->setVisible(!bLoading || IsLoaded());
    m_pBelow->setVisible(!bLoading || IsLoaded());
    // One read at a time: the reads would share the bar, and the first done would hide it.
    m_pAddRun->setEnabled(!bLoading);
    if (bLoading)
    {
        // Both the counter and the bar go back to 0 before the timer starts, or the bar would
        // begin at the end of the previous read.
        m_pnPermille->store(0);
        m_pLoadingBar->setValue(0);
        m_pLoadingTimer->start(100);
    }
    else
        m_pLoadingTimer->stop();
}

// Takes over the matrix and gives it a map, either as a further run or as the comparison. A
// comparison needs a run to be there already, as its map takes over that run's view. The caller of
// a comparison sets m_eComparison beforehand, because the map's title depends on it.
CMatrixWindow::CRun& CMatrixWindow::AddPane(CMatrix matrix, const QString& strName,
                                            bool bComparison)
{
    auto pRun = std::make_unique<CRun>();
    // The reference holds on when m_runs grows, because the vector moves the pointers and not the
    // runs. The handlers connected below rely on this, as they capture it.
    CRun& run = *pRun;
    run.m_matrix = std::move(matrix);
    run.m_strName = strName;
    run.m_bComparison = bComparison;
    // The view is given a grid that points into run.m_matrix, so the matrix has to be in its final
    // place first, and its vectors must not be resized while the view exists.
    run.m_pView = new CMapView(run.m_matrix.View(), strName.toStdString(), m_pMaps);
    run.m_pView->setToolTip("Wheel: zoom · drag: zoom to a rectangle · right or middle drag: pan "
                            "· click: pin the profiles · Home: the whole map");
    if (bComparison)
    {
        m_pComparison = std::move(pRun);
        run.m_pView->SetSigned(m_eComparison == EComparison::Difference ? "Difference (A − B)"
                                                                        : "log₂ ratio (A / B)");
    }
    else
    {
        // Asked before the run is added; afterwards the list is no longer empty.
        const bool bFirst = m_runs.empty();
        m_runs.push_back(std::move(pRun));
        // The percentiles are of every run's intensities, sampled alike.
        const size_t nCells = run.m_matrix.m_values.size();
        const size_t nStride = std::max<size_t>(1, nCells / MOST_SAMPLES);
        // A grid of 5,242,880 cells is sampled at every fifth cell, and one below 2,097,152 cells
        // is read whole. The test for above zero also drops NaN, which would break the ordering
        // that the sort relies on.
        for (size_t k = 0; k < nCells; k += nStride)
            if (run.m_matrix.m_values[k] > 0.0f)
                m_sortedValues.push_back(run.m_matrix.m_values[k]);
        std::sort(m_sortedValues.begin(), m_sortedValues.end());
        // Entry i of both boxes is run i, so the names have to be added in the order of m_runs.
        for (QComboBox* pBox : {m_pRunA, m_pRunB})
            pBox->addItem(strName);
        if (bFirst)
            m_pChromatogram->SetAxisTitle(
                QString(RowAxisWords(run.m_matrix.m_eRows).m_szTitle).toLower());
        // The boxes name the runs compared, which a new run does not change.
        m_pRunA->setCurrentIndex(int(std::min(m_nRunA, m_runs.size() - 1)));
        // The wanted run may not be there yet: with m_nRunB at 1 and a single run the box shows
        // entry 0, and it moves to entry 1 once the second run is added.
        m_pRunB->setCurrentIndex(int(std::min(m_nRunB, m_runs.size() - 1)));
    }
    // A map joins the others' view.
    if (&run != m_runs.front().get())
        run.m_pView->ShowRange(View().Range());
    run.m_pView->SetLinear(m_pLinear->isChecked(), false); // drawn with its scale below
    connect(run.m_pView, &CMapView::CellHovered, this,
            [this, &run](bool bInside, uint32_t nRow, uint32_t nMz)
            { OnCellHovered(run, bInside, nRow, nMz); });
    connect(run.m_pView, &CMapView::CellClicked, this,
            [this, &run](uint32_t nRow, uint32_t nMz) { OnCellClicked(run, nRow, nMz); });
    // Connected after the map has joined the others' view, so that joining does not count as a
    // change of range by the user.
    connect(run.m_pView, &CMapView::RangeChanged, this, [this, &run] { OnRangeChanged(run); });
    run.m_pView->SetMarker(m_pinned);
    LayOutMaps();
    // Redoes the scale of all maps, not just the new one, because several runs share ends that
    // depend on the cells of every run.
    OnScaleChanged();
    if (!m_pProfileRun)
        m_pProfileRun = &run;
    // Puts the hint back in the read-out and takes the rings off the maps; the 0, 0 is not used
    // when the mouse is outside.
    OnCellHovered(run, false, 0, 0);
    run.m_pView->setFocus();
    return run;
}

// Places all maps afresh, the comparison after the runs. One to three maps share a row, four form
// a square of two by two, and from five on there are three to a row: the fifth, index 4, lands in
// row 1, column 1.
void CMatrixWindow::LayOutMaps()
{
    std::vector<CMapView*> views;
    for (const auto& pRun : m_runs)
        views.push_back(pRun->m_pView);
    if (m_pComparison)
        views.push_back(m_pComparison->m_pView);
    for (CMapView* pView : views)
        m_pMapGrid->removeWidget(pView);
    const int nCount = int(views.size());
    const int nColumns = nCount <= 2 ? nCount : nCount == 4 ? 2 : MAP_COLUMNS_MOST;
    for (int i = 0; i < nCount; ++i)
        m_pMapGrid->addWidget(views[size_t(i)], i / nColumns, i % nColumns);
}

CMapView& CMatrixWindow::View(size_t nRun) const
{
    return *m_runs.at(nRun)->m_pView;
}

CMapView* CMatrixWindow::ComparisonView() const
{
    return m_pComparison ? m_pComparison->m_pView : nullptr;
}

QString CMatrixWindow::RunName(size_t nRun) const
{
    return m_runs.at(nRun)->m_strName;
}

// Escape closes the window; other keys go on to QWidget.
void CMatrixWindow::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->key() == Qt::Key_Escape)
    {
        close();
        return;
    }
    QWidget::keyPressEvent(pEvent);
}

QString CMatrixWindow::ReadOut() const
{
    return m_pReadOut->text();
}

// Updates the rings, the read-out and, unless a cell is pinned, the profiles. Outside the map the
// indices are ignored and the profiles stay as they were last drawn.
void CMatrixWindow::OnCellHovered(const CRun& run, bool bInside, uint32_t nRow, uint32_t nMz)
{
    const CMatrix& matrix = run.m_matrix;
    const QString strRowName = RowAxisWords(matrix.m_eRows).m_szName;
    // The other maps ring the same cell.
    const auto cell = bInside ? std::optional(std::pair(nRow, nMz)) : std::nullopt;
    for (const auto& pRun : m_runs)
        pRun->m_pView->SetCursorCell(pRun.get() == &run ? std::nullopt : cell);
    if (m_pComparison)
        m_pComparison->m_pView->SetCursorCell(m_pComparison.get() == &run ? std::nullopt : cell);
    if (!bInside)
    {
        m_pReadOut->setText(QString(TEXT_READOUT_HINT).arg(strRowName));
        return;
    }
    const CGridView grid = matrix.View();
    QString strValues;
    // A single map needs no name beside its value. With several, the same indices are looked up in
    // every matrix, which requires grids of equal size.
    if (m_runs.size() == 1 && !m_pComparison)
        strValues = Text(IntensityText(grid.Value(nRow, nMz)));
    else
    {
        QStringList values;
        for (const auto& pRun : m_runs)
            values << pRun->m_strName + " " +
                          Text(IntensityText(pRun->m_matrix.View().Value(nRow, nMz)));
        if (m_pComparison)
            values << m_pComparison->m_strName + " " +
                          Text(IntensityText(m_pComparison->m_matrix.View().Value(nRow, nMz)));
        strValues = values.join("  ·  ");
    }
    // All the texts go into one call of arg, which fills the places in a single pass. In a chain
    // of calls, a run name containing "%1" or the like would be taken for a place to fill.
    m_pReadOut->setText(
        QString("m/z %1    %2 %3%4    intensity %5")
            .arg(Text(AxisValueText(grid.m_pMzAxis[nMz], grid.m_pMzAxis, grid.m_nMz)), strRowName,
                 Text(AxisValueText(grid.m_pRowAxis[nRow], grid.m_pRowAxis, grid.m_nRows)),
                 RowAxisWords(matrix.m_eRows).m_szUnit, strValues));
    // A pin holds the profiles still while the read-out above goes on following the mouse.
    if (!m_pinned)
    {
        m_pProfileRun = &run;
        ShowProfiles(run, nRow, nMz, false);
    }
}

void CMatrixWindow::OnCellClicked(const CRun& run, uint32_t nRow, uint32_t nMz)
{
    // A click pins the profiles; a click on the pinned cell lets them follow the mouse again.
    const std::pair<uint32_t, uint32_t> cell(nRow, nMz);
    // With cell (3, 7) pinned, a click on (3, 7) clears the pin and a click on (4, 7) moves it
    // there. With no pin the comparison is false, so the click sets one.
    m_pinned = m_pinned == cell ? std::nullopt : std::optional(cell);
    for (const auto& pRun : m_runs)
        pRun->m_pView->SetMarker(m_pinned);
    if (m_pComparison)
        m_pComparison->m_pView->SetMarker(m_pinned);
    m_pProfileRun = &run;
    ShowProfiles(run, nRow, nMz, m_pinned.has_value());
}

void CMatrixWindow::OnRangeChanged(const CRun& run)
{
    // ShowRange below can make the other maps report a change of their own; the flag ends those
    // calls here instead of letting the maps answer one another. No return may be added between
    // setting and clearing it, or the maps stay unlinked.
    if (m_bLinking)
        return;
    // Every map shows the same cells: the grid is one.
    m_bLinking = true;
    // A copy, so that the range handed to the maps stays the same while they are being changed.
    const CCellRange range = run.m_pView->Range();
    // One scale, of what the maps show now, given before the range: each map draws once.
    if (m_runs.size() > 1 && !m_locked)
        SetScales(range, false);
    for (const auto& pRun : m_runs)
        pRun->m_pView->ShowRange(range);
    if (m_pComparison)
        m_pComparison->m_pView->ShowRange(range);
    m_bLinking = false;
    if (m_pProfileRun && (m_pinned || m_eProfiles == EProfiles::SummedOverView))
    {
        // Without a pin this point is reached in the summed mode alone, and the first cell of the
        // view then fills the arguments for the cell.
        const auto [nRow, nMz] = m_pinned.value_or(std::pair(range.m_nRowFirst, range.m_nMzFirst));
        ShowProfiles(*m_pProfileRun, nRow, nMz, m_pinned.has_value());
    }
}

std::optional<double> CMatrixWindow::Percentile(double dPercent) const
{
    if (m_sortedValues.empty() || dPercent <= 0.0 || dPercent >= 100.0)
        return std::nullopt;
    // Rounds to the nearest position in the sorted list: of 101 values the 95th percentile is at
    // 0.95 * 100 + 0.5 = 95.5, cut to index 95. Percentages strictly between 0 and 100 keep the
    // index inside the list.
    const size_t k = size_t(dPercent / 100.0 * double(m_sortedValues.size() - 1) + 0.5);
    return m_sortedValues[k];
}

void CMatrixWindow::OnScaleChanged()
{
    if (IsLoaded())
        SetScales(View().Range(), true);
}

// Gives the runs their scale in one of three ways: the locked ends, or common ends worked out from
// the shown cells when there are several runs, or for a single run the percentiles alone. With
// bDrawNow false the maps take the scale without drawing, for a caller that changes their range
// next.
void CMatrixWindow::SetScales(const CCellRange& range, bool bDrawNow)
{
    // The index is -1 when a box has no current item; the first table then serves.
    const CColourTable* pColours =
        &COLOUR_TABLES[std::max(0, m_pColours->currentIndex())].m_fnTable();
    std::optional<double> dBottom = Percentile(m_pBottom->currentData().toDouble());
    std::optional<double> dTop = Percentile(m_pTop->currentData().toDouble());
    const bool bLinear = m_pLinear->isChecked();
    bool bFixed = false;
    if (m_locked)
    {
        dBottom = m_locked->first;
        dTop = m_locked->second;
        bFixed = true;
    }
    else if (m_runs.size() > 1)
    {
        // One scale for all runs: the ends of the cells that all the maps show, moved in
        // to the chosen percentiles.
        double dLow = HUGE_VAL, dHigh = 0.0;
        // Goes through all shown cells of all runs, so its cost grows with the view and the number
        // of runs. Zeros, negative values, NaN and infinity do not count towards the ends.
        for (const auto& pRun : m_runs)
        {
            const CGridView grid = pRun->m_matrix.View();
            for (uint32_t i = range.m_nRowFirst; i <= range.m_nRowLast; ++i)
                for (uint32_t j = range.m_nMzFirst; j <= range.m_nMzLast; ++j)
                {
                    const float f = grid.Value(i, j);
                    if (f > 0.0f && std::isfinite(f))
                    {
                        dLow = std::min(dLow, double(f));
                        dHigh = std::max(dHigh, double(f));
                    }
                }
        }
        // If the view has no positive cell, the percentiles stand as they are and the scale is not
        // fixed.
        if (dHigh > 0.0)
        {
            dLow = bLinear ? 0.0 : dLow;
            // A percentile counts if it lies inside the span of the shown cells. For cells from 10
            // to 1000 on a logarithmic scale, percentiles of 5 and 800 give a scale from 10 to
            // 800; on a linear one the span starts at 0, so the 5 is kept.
            dBottom = dBottom && *dBottom > dLow && *dBottom < dHigh ? *dBottom : dLow;
            dTop = dTop && *dTop > *dBottom && *dTop < dHigh ? *dTop : dHigh;
            // When the shown cells all hold one value on a logarithmic scale, both ends meet, and
            // the maps are not held to a scale without span.
            bFixed = *dTop > *dBottom;
        }
    }
    for (const auto& pRun : m_runs)
    {
        pRun->m_pView->SetLinear(bLinear, false);
        pRun->m_pView->SetScale(dBottom, dTop, pColours, bFixed, bDrawNow);
    }
    // The comparison has signed values, so it gets the diverging colours and open ends; the
    // percentiles, the lock and the chosen colour table do not apply to it.
    if (m_pComparison)
        m_pComparison->m_pView->SetScale(std::nullopt, std::nullopt, &CColourTable::Diverging(),
                                         false, bDrawNow);
}

void CMatrixWindow::OnLockToggled(bool bLocked)
{
    if (!bLocked || !IsLoaded())
    {
        LockScale(std::nullopt);
        return;
    }
    // The ends are those the map is drawn with now, so ticking the box does not change the picture
    // of an ordinary view.
    const CIntensityScale& scale = View().Picture().Layout().m_scale;
    if (scale.m_bEmpty || !(scale.m_dHigh > 0.0))
    {
        LockScale(std::nullopt); // nothing to keep
        return;
    }
    // A view of one value has no span to keep: the scale then reaches down from that
    // value, which keeps its colour, the top one (a decade on a logarithmic scale).
    const double dLow = scale.m_dLow < scale.m_dHigh ? scale.m_dLow
                        : scale.m_bLinear            ? 0.0
                                                     : scale.m_dHigh / 10.0;
    // A view showing just the value 500 is locked from 50 to 500 on a logarithmic scale and from 0
    // to 500 on a linear one.
    LockScale(std::pair(dLow, scale.m_dHigh));
}

// Sets or clears the lock and brings the tick, the two boxes and the maps into line with it. An
// empty argument unlocks, which also takes back a tick that found nothing to keep.
void CMatrixWindow::LockScale(std::optional<std::pair<double, double>> ends)
{
    m_locked = ends;
    {
        // Without the blocker, a tick changed here would call OnLockToggled, which would replace
        // the ends just given by those of the map. The braces let signals through again right
        // after.
        const QSignalBlocker blocker(m_pLock);
        m_pLock->setChecked(ends.has_value());
    }
    for (QLineEdit* pEdit : {m_pLockBottom, m_pLockTop})
        pEdit->setEnabled(ends.has_value());
    // The boxes show four significant digits, so 12345.6 reads 1.235e+04, while m_locked holds the
    // ends as given.
    m_pLockBottom->setText(ends ? QString::number(ends->first, 'g', 4) : QString());
    m_pLockTop->setText(ends ? QString::number(ends->second, 'g', 4) : QString());
    // Last, because SetScales reads m_locked.
    OnScaleChanged();
}

// Draws the first run anew with the options of its map, replacing the title, the size limits and
// the resolutions. There must be at least one run. An empty string means the file was written,
// else it holds the reason.
QString CMatrixWindow::SavePicture(const QString& strPath) const
{
    // The picture at its full size, as the command line draws it, whatever the window's size.
    const CRun& run = *m_runs.front();
    CPictureOptions options = run.m_pView->Options();
    options.m_strTitle = ReadableTitle(run.m_strName.toStdString(), run.m_matrix.View());
    options.m_nMaxPlotWidth = PICTURE_PLOT_WIDTH;
    options.m_nMaxPlotHeight = PICTURE_PLOT_HEIGHT;
    options.m_dMzResolution = options.m_dRowResolution = 0.0;
    return CMatrixPicture(run.m_matrix.View(), options).SavePng(strPath);
}

// Writes the picture the map already holds instead of drawing another, so the file matches what is
// on the screen.
QString CMatrixWindow::SaveView(const QString& strPath) const
{
    return View().Picture().SavePng(strPath);
}

void CMatrixWindow::OnSavePicture(bool bFullMap)
{
    const QFileInfo matrix(m_strPath);
    // The name offered lies in the matrix's own folder and loses just the last suffix:
    // "run.matrix.csv" gives "run.matrix.png" for the full map and "run.matrix-view.png" for the
    // view, so the two do not overwrite each other.
    const QString strOffered =
        matrix.dir().filePath(matrix.completeBaseName() + (bFullMap ? ".png" : "-view.png"));
    const QString strPath =
        CFileChooser::SaveFile(this, "Save Picture", strOffered, "PNG pictures (*.png)");
    // With no path there is nothing to write and nothing to report.
    if (strPath.isEmpty())
        return;
    const QString strError = bFullMap ? SavePicture(strPath) : SaveView(strPath);
    if (!strError.isEmpty())
        QMessageBox::warning(this, "Save Picture",
                             QString("%1 could not be written:\n%2").arg(strPath, strError));
}
