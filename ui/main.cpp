// The program's entry: Qt's application object, then the one CBinnerApp.

#include "BinnerApp.h"
#include "CommandLine.h"
#include "Version.h"

#include <QApplication>

#include <cstring>

static CBinnerApp theApp;

namespace
{
void NameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral(ORVANTO_INTERNAL_NAME));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANTO_FILE_VERSION));
}

// --help and --version answer without a display, so before the window system is opened.
bool AsksForText(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
    {
        for (const char* szOption : {"-h", "--help", "--help-all", "-v", "--version"})
        {
            if (std::strcmp(argv[i], szOption) == 0)
                return true;
        }
    }
    return false;
}
} // namespace

int main(int argc, char* argv[])
{
    if (AsksForText(argc, argv))
    {
        QCoreApplication application(argc, argv);
        NameApplication();
        RunFromCommandLine(application); // exits
        return 0;
    }
    QApplication application(argc, argv);
    NameApplication();
    QApplication::setDesktopFileName(QStringLiteral("orvanto"));
    const QString strRun = RunFromCommandLine(application);
    return theApp.InitInstance(strRun) ? application.exec() : 0;
}
