// Runs handed to the dialog without its chooser: dropped onto it, or named on the command
// line. Either is surveyed as Dimension surveys a chosen one.

#include "BinnerDialog.h"

#include "Resource.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>

namespace
{
// The one local file a drop carries, or an empty string.
QString DroppedFile(const QMimeData* pData)
{
    const QList<QUrl> urls = pData ? pData->urls() : QList<QUrl>();
    return urls.size() == 1 && urls[0].isLocalFile() ? urls[0].toLocalFile() : QString();
}
} // namespace

bool CBinnerDialog::SurveyFile(const QString& strPath)
{
    if (m_nActiveCommand != 0 || m_nCloseResult)
        return false;
    m_chooserPaths.NameInput(QFile::encodeName(strPath).toStdString());
    m_btnDimension->click();
    if (m_nActiveCommand == IDC_DIMENSION)
        return true;
    m_chooserPaths.ForgetNamedInput();
    return false;
}

void CBinnerDialog::dragEnterEvent(QDragEnterEvent* pEvent)
{
    if (m_nActiveCommand == 0 && !DroppedFile(pEvent->mimeData()).isEmpty())
        pEvent->acceptProposedAction();
}

void CBinnerDialog::dropEvent(QDropEvent* pEvent)
{
    const QString strPath = DroppedFile(pEvent->mimeData());
    if (strPath.isEmpty())
        return;
    pEvent->acceptProposedAction();
    // Not from inside the drop: a failed read of the fields shows a modal box.
    QMetaObject::invokeMethod(
        this, [this, strPath] { SurveyFile(strPath); }, Qt::QueuedConnection);
}
