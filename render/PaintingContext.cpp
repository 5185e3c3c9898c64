#include "PaintingContext.h"

#include <QGuiApplication>

#include <cstdio>

namespace
{
// QGuiApplication keeps argc and argv for its whole life. "-platform" on the command line
// wins over QT_QPA_PLATFORM, so a user's setting for the desktop (xcb without a display,
// say) cannot stop the command line from drawing.
int g_nArgc = 3;
char g_szProgram[] = "orvanto";
char g_szPlatformOption[] = "-platform";
char g_szPlatform[] = "offscreen";
char* g_argv[] = {g_szProgram, g_szPlatformOption, g_szPlatform, nullptr};

// Qt's debug output and warnings (a missing XDG_RUNTIME_DIR, say) are meant for the
// developers of a windowed program; on a command line they would read like failures of the
// run, which reports its own. Critical and fatal messages still get through.
QtMessageHandler g_pfnPreviousHandler = nullptr;

void FilterMessages(QtMsgType nType, const QMessageLogContext& context, const QString& strMessage)
{
    if (nType != QtCriticalMsg && nType != QtFatalMsg)
        return;
    if (g_pfnPreviousHandler)
        g_pfnPreviousHandler(nType, context, strMessage);
    else
        std::fprintf(stderr, "%s\n", qPrintable(strMessage));
}
} // namespace

CPaintingContext::CPaintingContext()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    g_pfnPreviousHandler = qInstallMessageHandler(FilterMessages);
    m_pApplication = std::make_unique<QGuiApplication>(g_nArgc, g_argv);
}

CPaintingContext::~CPaintingContext()
{
    if (!m_pApplication)
        return;
    m_pApplication.reset();
    qInstallMessageHandler(g_pfnPreviousHandler);
}
