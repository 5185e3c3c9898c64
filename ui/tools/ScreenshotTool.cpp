// Takes the README's pictures: shows the main dialog as the program does, waits for its
// first status, saves it as main-dialog.png, then opens the About box from the window menu
// and saves it as about-box.png, both into the folder given as the only argument.

#include "BinnerDialog.h"
#include "Resource.h"
#include "Resources.h"
#include "Version.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

namespace
{
bool SaveGrab(QWidget& widget, const QDir& folder, const QString& strName)
{
    const QString strPath = folder.filePath(strName);
    const bool bSaved = widget.grab().save(strPath, "PNG");
    std::printf("%s %s\n", bSaved ? "wrote" : "could not write", qPrintable(strPath));
    return bSaved;
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral(ORVANTO_INTERNAL_NAME));
    QApplication::setWindowIcon(LoadIconResource(IDR_MAINICON));
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));

    CBinnerDialog dlg;
    bool bOk = true;
    QTimer::singleShot(600, &dlg,
                       [&]
                       {
                           bOk = SaveGrab(dlg, folder, QStringLiteral("main-dialog.png"));
                           // The About box is modal: grab and close it from inside its loop.
                           QTimer::singleShot(
                               600, &dlg,
                               [&]
                               {
                                   QWidget* pAbout = QApplication::activeModalWidget();
                                   bOk = pAbout && bOk &&
                                         SaveGrab(*pAbout, folder, QStringLiteral("about-box.png"));
                                   if (pAbout)
                                       pAbout->close();
                               });
                           dlg.OnSysCommand(IDM_ABOUT);
                           dlg.reject();
                       });
    dlg.DoModal();
    return bOk ? 0 : 1;
}
