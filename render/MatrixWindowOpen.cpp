// Opening a matrix file: read at once for the tests, or on a worker thread for the user while
// the window shows that it is busy and every window stays responsive.

#include "MatrixWindow.h"

#include "FileChooser.h"
#include "MatrixReader.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QThreadPool>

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

CMatrixWindow* CMatrixWindow::Open(QWidget* pParent, const QString& strPath)
{
    auto* pWindow = new CMatrixWindow(strPath, pParent);
    pWindow->setCursor(Qt::BusyCursor);
    pWindow->show();
    // The window may be closed before the file has been read: the answer then finds no one.
    const QPointer<CMatrixWindow> pAnswerTo(pWindow);
    const std::string strFile = QFile::encodeName(strPath).toStdString();
    QThreadPool::globalInstance()->start(
        [pAnswerTo, strFile]
        {
            auto pMatrix = std::make_shared<CMatrix>();
            const std::string strReason = ReadMatrixFile(strFile, *pMatrix);
            QMetaObject::invokeMethod(
                qApp,
                [pAnswerTo, pMatrix, strReason]
                {
                    if (!pAnswerTo)
                        return;
                    if (strReason.empty())
                        pAnswerTo->OnLoaded(std::move(*pMatrix), QString());
                    else
                        pAnswerTo->OnLoaded(std::nullopt, QString::fromStdString(strReason));
                },
                Qt::QueuedConnection);
        });
    return pWindow;
}

void CMatrixWindow::OnLoaded(std::optional<CMatrix> matrix, const QString& strError)
{
    unsetCursor();
    if (!matrix)
    {
        hide();
        QMessageBox::warning(parentWidget(), "Show Matrix",
                             QString("%1 cannot be shown:\n%2").arg(m_strPath, strError));
        close();
        return;
    }
    Build(std::move(*matrix));
}

void CMatrixWindow::ChooseAndShow(QWidget* pParent, const QString& strStartPath)
{
    const QString strPath = CFileChooser::OpenFile(pParent, "Show Matrix", strStartPath,
                                                   "Matrix files (*.csv);;All files (*)");
    if (!strPath.isEmpty())
        Open(pParent, strPath);
}
