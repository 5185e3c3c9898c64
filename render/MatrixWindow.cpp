#include "MatrixWindow.h"

#include "FileChooser.h"
#include "MapView.h"
#include "MatrixPicture.h"
#include "ProfileView.h"
#include "ReadingNumbers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
const char* const TEXT_READOUT_HINT =
    "Point at the map to read the m/z, %1 and intensity of a cell.";
// Percentiles of the positive intensities offered for the colour scale's ends.
constexpr double TOP_PERCENTILES[] = {100.0, 99.9, 99.0, 95.0, 90.0};
constexpr double BOTTOM_PERCENTILES[] = {0.0, 1.0, 5.0, 10.0, 25.0, 50.0};
constexpr size_t MOST_SAMPLES = 1u << 20; // positive intensities kept for the percentiles

QComboBox* PercentileBox(QWidget* pParent, const double* pPercentiles, size_t nCount)
{
    auto* pBox = new QComboBox(pParent);
    for (size_t i = 0; i < nCount; ++i)
        pBox->addItem(QString("%1 %").arg(pPercentiles[i]), pPercentiles[i]);
    return pBox;
}
} // namespace

CMatrixWindow::CMatrixWindow(CMatrix matrix, const QString& strPath, QWidget* pParent)
    : CMatrixWindow(strPath, pParent)
{
    Build(std::move(matrix));
}

CMatrixWindow::CMatrixWindow(const QString& strPath, QWidget* pParent)
    : QWidget(pParent, Qt::Window), m_strPath(strPath)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QFileInfo(strPath).fileName() + " - Matrix");
    m_pLoading = new QLabel(QString("Reading %1...").arg(QFileInfo(strPath).fileName()), this);
    m_pLoading->setAlignment(Qt::AlignCenter);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pLoading, 1);
    resize(1100, 860);
}

void CMatrixWindow::Build(CMatrix matrix)
{
    m_matrix = std::move(matrix);
    const CGridView grid = m_matrix.View();
    m_strTitle = ReadableTitle(QFileInfo(m_strPath).fileName().toStdString(), grid);
    const size_t nCells = m_matrix.m_values.size();
    const size_t nStride = std::max<size_t>(1, nCells / MOST_SAMPLES);
    for (size_t k = 0; k < nCells; k += nStride)
        if (m_matrix.m_values[k] > 0.0f)
            m_sortedValues.push_back(m_matrix.m_values[k]);
    std::sort(m_sortedValues.begin(), m_sortedValues.end());

    delete m_pLoading;
    m_pLoading = nullptr;
    m_pView = new CMapView(grid, m_strTitle, this);
    m_pView->setToolTip("Wheel: zoom · drag: zoom to a rectangle · right or middle drag: pan · "
                        "click: pin the profiles · Home: the whole map");
    m_pSpectrum = new CProfileView("m/z", this);
    m_pChromatogram =
        new CProfileView(m_matrix.m_bTimeRows ? "retention time (min)" : "scan number", this);
    m_pReadOut = new QLabel(this);
    m_pReadOut->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pLinear = new QCheckBox("&Linear scale", this);
    m_pTop = PercentileBox(this, TOP_PERCENTILES, std::size(TOP_PERCENTILES));
    m_pBottom = PercentileBox(this, BOTTOM_PERCENTILES, std::size(BOTTOM_PERCENTILES));
    m_pColours = new QComboBox(this);
    for (const CNamedColourTable& table : COLOUR_TABLES)
        m_pColours->addItem(table.m_szName);
    auto* pSave = new QPushButton("Save &Picture...", this);
    auto* pSaveMenu = new QMenu(pSave);
    pSaveMenu->addAction("&Current View...", this, [this] { OnSavePicture(false); });
    pSaveMenu->addAction("&Full Map...", this, [this] { OnSavePicture(true); });
    pSave->setMenu(pSaveMenu);
    auto* pWhole = new QPushButton("&Whole Map", this);
    pWhole->setToolTip("Back to the whole map (Home)");

    auto* pProfiles = new QHBoxLayout;
    pProfiles->addWidget(m_pSpectrum, 3);
    pProfiles->addWidget(m_pChromatogram, 2);
    auto* pControls = new QHBoxLayout;
    const auto addLabelled = [this, pControls](const char* szLabel, QWidget* pControl)
    {
        auto* pLabel = new QLabel(szLabel, this);
        pLabel->setBuddy(pControl);
        pControls->addWidget(pLabel);
        pControls->addWidget(pControl);
    };
    pControls->addWidget(pWhole);
    pControls->addWidget(m_pLinear);
    addLabelled("&Top:", m_pTop);
    addLabelled("B&ottom:", m_pBottom);
    addLabelled("&Colours:", m_pColours);
    pControls->addStretch(1);
    pControls->addWidget(pSave);
    auto* pLayout = static_cast<QVBoxLayout*>(layout());
    pLayout->addWidget(m_pView, 3);
    pLayout->addLayout(pProfiles, 1);
    pLayout->addWidget(m_pReadOut);
    pLayout->addLayout(pControls);

    connect(m_pView, &CMapView::CellHovered, this, &CMatrixWindow::OnCellHovered);
    connect(m_pView, &CMapView::CellClicked, this, &CMatrixWindow::OnCellClicked);
    connect(m_pView, &CMapView::RangeChanged, this,
            [this]
            {
                if (m_pinned)
                    ShowProfiles(m_pinned->first, m_pinned->second, true);
            });
    connect(pWhole, &QPushButton::clicked, m_pView, &CMapView::ShowAll);
    connect(m_pLinear, &QCheckBox::toggled, m_pView, &CMapView::SetLinear);
    for (QComboBox* pBox : {m_pTop, m_pBottom, m_pColours})
        connect(pBox, &QComboBox::currentIndexChanged, this, &CMatrixWindow::OnScaleChanged);
    OnScaleChanged();
    OnCellHovered(false, 0, 0);
    m_pView->setFocus();
}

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

void CMatrixWindow::OnCellHovered(bool bInside, uint32_t nRow, uint32_t nMz)
{
    const QString strRowName = m_matrix.m_bTimeRows ? "retention time" : "scan number";
    if (!bInside)
    {
        m_pReadOut->setText(QString(TEXT_READOUT_HINT).arg(strRowName));
        return;
    }
    const CGridView grid = m_matrix.View();
    const auto text = [](const std::string& str) { return QString::fromStdString(str); };
    m_pReadOut->setText(
        QString("m/z %1    %2 %3%4    intensity %5")
            .arg(text(AxisValueText(grid.m_pMzAxis[nMz], grid.m_pMzAxis, grid.m_nMz)), strRowName,
                 text(AxisValueText(grid.m_pRowAxis[nRow], grid.m_pRowAxis, grid.m_nRows)),
                 m_matrix.m_bTimeRows ? " min" : "", text(IntensityText(grid.Value(nRow, nMz)))));
    if (!m_pinned)
        ShowProfiles(nRow, nMz, false);
}

void CMatrixWindow::OnCellClicked(uint32_t nRow, uint32_t nMz)
{
    // A click pins the profiles; a click on the pinned cell lets them follow the mouse again.
    const std::pair<uint32_t, uint32_t> cell(nRow, nMz);
    m_pinned = m_pinned == cell ? std::nullopt : std::optional(cell);
    m_pView->SetMarker(m_pinned);
    ShowProfiles(nRow, nMz, m_pinned.has_value());
}

void CMatrixWindow::ShowProfiles(uint32_t nRow, uint32_t nMz, bool bPinned)
{
    const CGridView grid = m_matrix.View();
    const CCellRange range = m_pView->Range();
    const auto text = [](const std::string& str) { return QString::fromStdString(str); };
    const QString strRowValue =
        text(AxisValueText(grid.m_pRowAxis[nRow], grid.m_pRowAxis, grid.m_nRows));
    const QString strMz = text(AxisValueText(grid.m_pMzAxis[nMz], grid.m_pMzAxis, grid.m_nMz));
    const QString strPin = bPinned ? "  (pinned)" : "";

    std::vector<double> mzAxis, spectrum, rowAxis, chromatogram;
    for (uint32_t j = range.m_nMzFirst; j <= range.m_nMzLast; ++j)
    {
        mzAxis.push_back(grid.m_pMzAxis[j]);
        spectrum.push_back(grid.Value(nRow, j));
    }
    for (uint32_t i = range.m_nRowFirst; i <= range.m_nRowLast; ++i)
    {
        rowAxis.push_back(grid.m_pRowAxis[i]);
        chromatogram.push_back(grid.Value(i, nMz));
    }
    m_pSpectrum->SetProfile(
        std::move(mzAxis), std::move(spectrum),
        (m_matrix.m_bTimeRows ? QString("Spectrum at %1 min") : QString("Spectrum of scan %1"))
                .arg(strRowValue) +
            strPin,
        bPinned);
    m_pChromatogram->SetProfile(std::move(rowAxis), std::move(chromatogram),
                                QString("Chromatogram of m/z %1").arg(strMz) + strPin, bPinned);
}

void CMatrixWindow::OnScaleChanged()
{
    const auto percentile = [this](double dPercent) -> std::optional<double>
    {
        if (m_sortedValues.empty() || dPercent <= 0.0 || dPercent >= 100.0)
            return std::nullopt;
        const size_t k = size_t(dPercent / 100.0 * double(m_sortedValues.size() - 1) + 0.5);
        return m_sortedValues[k];
    };
    m_pView->SetScale(percentile(m_pBottom->currentData().toDouble()),
                      percentile(m_pTop->currentData().toDouble()),
                      &COLOUR_TABLES[std::max(0, m_pColours->currentIndex())].m_fnTable());
}

QString CMatrixWindow::SavePicture(const QString& strPath) const
{
    // The picture at its full size, as the command line draws it, whatever the window's size.
    CPictureOptions options = m_pView->Options();
    options.m_strTitle = m_strTitle;
    options.m_nMaxPlotWidth = PICTURE_PLOT_WIDTH;
    options.m_nMaxPlotHeight = PICTURE_PLOT_HEIGHT;
    return CMatrixPicture(m_matrix.View(), options).SavePng(strPath);
}

QString CMatrixWindow::SaveView(const QString& strPath) const
{
    return m_pView->Picture().SavePng(strPath);
}

void CMatrixWindow::OnSavePicture(bool bFullMap)
{
    const QFileInfo matrix(m_strPath);
    const QString strOffered =
        matrix.dir().filePath(matrix.completeBaseName() + (bFullMap ? ".png" : "-view.png"));
    const QString strPath =
        CFileChooser::SaveFile(this, "Save Picture", strOffered, "PNG pictures (*.png)");
    if (strPath.isEmpty())
        return;
    const QString strError = bFullMap ? SavePicture(strPath) : SaveView(strPath);
    if (!strError.isEmpty())
        QMessageBox::warning(this, "Save Picture",
                             QString("%1 could not be written:\n%2").arg(strPath, strError));
}
