#include "MatrixWindow.h"

#include "FileChooser.h"
#include "MapView.h"
#include "MatrixPicture.h"
#include "MatrixReader.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
const char* const TEXT_READOUT_HINT =
    "Point at the map to read the m/z, %1 and intensity of a cell.";

QString Number(float fValue)
{
    return QString::fromStdString(ShortNumber(fValue));
}
} // namespace

CMatrixWindow::CMatrixWindow(CMatrix matrix, const QString& strPath, QWidget* pParent)
    : QWidget(pParent, Qt::Window), m_matrix(std::move(matrix)), m_strPath(strPath)
{
    setAttribute(Qt::WA_DeleteOnClose);
    const QString strName = QFileInfo(strPath).fileName();
    setWindowTitle(strName + " - Matrix");
    m_strTitle = PictureTitle(strName.toStdString(), m_matrix.View(), "");

    m_pView = new CMapView(m_matrix.View(), m_strTitle, this);
    m_pReadOut = new QLabel(this);
    m_pReadOut->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pLinear = new QCheckBox("&Linear scale", this);
    QPushButton* pSave = new QPushButton("Save &Picture...", this);

    QHBoxLayout* pBottom = new QHBoxLayout;
    pBottom->addWidget(m_pReadOut, 1);
    pBottom->addWidget(m_pLinear);
    pBottom->addWidget(pSave);
    QVBoxLayout* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pView, 1);
    pLayout->addLayout(pBottom);

    connect(m_pView, &CMapView::CellHovered, this, &CMatrixWindow::OnCellHovered);
    connect(m_pLinear, &QCheckBox::toggled, m_pView, &CMapView::SetLinear);
    connect(pSave, &QPushButton::clicked, this, &CMatrixWindow::OnSavePicture);
    OnCellHovered(false, 0, 0);
}

CMatrixWindow* CMatrixWindow::FromFile(const QString& strPath, QWidget* pParent, QString& strError)
{
    CMatrix matrix;
    const std::string strReason = ReadMatrixFile(strPath.toStdString(), matrix);
    if (!strReason.empty())
    {
        strError = QString::fromStdString(strReason);
        return nullptr;
    }
    return new CMatrixWindow(std::move(matrix), strPath, pParent);
}

void CMatrixWindow::ChooseAndShow(QWidget* pParent, const QString& strStartPath)
{
    const QString strPath = CFileChooser::OpenFile(pParent, "Show Matrix", strStartPath,
                                                   "Matrix files (*.csv);;All files (*)");
    if (strPath.isEmpty())
        return;
    QString strError;
    CMatrixWindow* pWindow = FromFile(strPath, pParent, strError);
    if (!pWindow)
    {
        QMessageBox::warning(pParent, "Show Matrix",
                             QString("%1 cannot be shown:\n%2").arg(strPath, strError));
        return;
    }
    pWindow->show();
}

QString CMatrixWindow::SavePicture(const QString& strPath) const
{
    // The picture at its full size, as the command line draws it, whatever the window's size.
    CPictureOptions options;
    options.m_strTitle = m_strTitle;
    options.m_bLinear = m_pLinear->isChecked();
    return CMatrixPicture(m_matrix.View(), options).SavePng(strPath);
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
    m_pReadOut->setText(QString("m/z %1    %2 %3%4    intensity %5")
                            .arg(Number(grid.m_pMzAxis[nMz]), strRowName,
                                 Number(grid.m_pRowAxis[nRow]), m_matrix.m_bTimeRows ? " min" : "",
                                 Number(grid.Value(nRow, nMz))));
}

void CMatrixWindow::OnSavePicture()
{
    const QFileInfo matrix(m_strPath);
    const QString strOffered = matrix.dir().filePath(matrix.completeBaseName() + ".png");
    const QString strPath =
        CFileChooser::SaveFile(this, "Save Picture", strOffered, "PNG pictures (*.png)");
    if (strPath.isEmpty())
        return;
    const QString strError = SavePicture(strPath);
    if (!strError.isEmpty())
        QMessageBox::warning(this, "Save Picture",
                             QString("%1 could not be written:\n%2").arg(strPath, strError));
}
