// The window menu with the About and Show Matrix entries, the minimised window's picture and
// the drag icon.
// A window manager's own menu cannot be extended from here, so the dialog offers the
// same entries when its background is right-clicked, and on Shift+F10.

#include "BinnerDialog.h"

#include "AboutDialog.h"
#include "MatrixWindow.h"
#include "Resource.h"
#include "Resources.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

namespace
{
// The system's icon size for a minimised window's picture.
constexpr int ICON_SIZE = 32;
// The window system keeps its own flags in a command's low four bits.
constexpr unsigned SC_COMMAND_MASK = 0xFFF0;
} // namespace

QPoint MinimisedIconPosition(const QSize& sizeClient, const QSize& sizeIcon)
{
    return QPoint((sizeClient.width() - sizeIcon.width() + 1) / 2,
                  (sizeClient.height() - sizeIcon.height() + 1) / 2);
}

void CBinnerDialog::FillSystemMenu(QMenu& menu)
{
    menu.addAction(QStringLiteral("Mi&nimise"), this, [this] { OnSysCommand(SC_MINIMIZE); });
    menu.addAction(QStringLiteral("&Close"), this, [this] { OnSysCommand(SC_CLOSE); });
    const QString strAboutMenu = LoadResString(IDS_ABOUT);
    const QString strMatrixMenu = LoadResString(IDS_SHOW_MATRIX);
    if (!strAboutMenu.isEmpty() || !strMatrixMenu.isEmpty())
        menu.addSeparator();
    if (!strAboutMenu.isEmpty())
        menu.addAction(strAboutMenu, this, [this] { OnSysCommand(IDM_ABOUT); });
    if (!strMatrixMenu.isEmpty())
        menu.addAction(strMatrixMenu, this, [this] { OnSysCommand(IDM_SHOW_MATRIX); });
}

void CBinnerDialog::contextMenuEvent(QContextMenuEvent* pEvent)
{
    QMenu menu(this);
    FillSystemMenu(menu);
    menu.exec(pEvent->globalPos());
}

void CBinnerDialog::ShowSystemMenuFromKeyboard()
{
    const QWidget* pAnchor = focusWidget() ? focusWidget() : this;
    QMenu menu(this);
    FillSystemMenu(menu);
    menu.exec(pAnchor->mapToGlobal(QPoint(0, pAnchor->height())));
}

void CBinnerDialog::OnSysCommand(unsigned nId)
{
    switch (nId & SC_COMMAND_MASK)
    {
        case IDM_ABOUT:
        {
            CAboutDialog dlgAbout(this);
            dlgAbout.exec();
            break;
        }
        case IDM_SHOW_MATRIX:
        {
            // The chooser starts from the last matrix written, even after a later survey;
            // before any, from the file the last pass opened.
            std::string strLastPath = m_chooserPaths.LastOutput();
            if (strLastPath.empty())
            {
                std::lock_guard guard(m_job.m_lock);
                strLastPath = m_job.m_strLastPath;
            }
            CMatrixWindow::ChooseAndShow(this, QString::fromStdString(strLastPath));
            break;
        }
        case SC_MINIMIZE:
            showMinimized();
            break;
        case SC_CLOSE:
            close();
            break;
        default:
            break;
    }
}

void CBinnerDialog::paintEvent(QPaintEvent* pEvent)
{
    if (isMinimized())
        OnPaint();
    else
        QDialog::paintEvent(pEvent);
}

void CBinnerDialog::OnPaint()
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QSize sizeIcon(ICON_SIZE, ICON_SIZE);
    m_hIcon.paint(&painter, QRect(MinimisedIconPosition(size(), sizeIcon), sizeIcon));
}

QIcon CBinnerDialog::OnQueryDragIcon() const
{
    return m_hIcon;
}
