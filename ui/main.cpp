// The program's entry: Qt's application object, then the one CBinnerApp.

#include "BinnerApp.h"
#include "Version.h"

#include <QApplication>

static CBinnerApp theApp;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral(ORVANTO_INTERNAL_NAME));
    QApplication::setApplicationVersion(QStringLiteral(ORVANTO_FILE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("orvanto"));
    return theApp.InitInstance() ? application.exec() : 0;
}
