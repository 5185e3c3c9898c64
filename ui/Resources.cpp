/*
 * Finds strings, icon images and the help text in Qt's resource system; each call reads its file
 * afresh, and a missing file gives an empty result.
 */
#include "Resources.h"

#include <QFile>

namespace
{
QString ReadResource(const QString& strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}
} // namespace

QString LoadResString(int nId)
{
    // The tab is part of the prefix, so that id 100 does not match the line of id 1001.
    const QString strPrefix = QString::number(nId) + QLatin1Char('\t');
    for (const QString& strLine : ReadResource(QStringLiteral(":/strings.txt")).split('\n'))
    {
        if (strLine.startsWith(strPrefix))
            return strLine.mid(strPrefix.size());
    }
    return {};
}

QIcon LoadIconResource(int nId)
{
    QIcon icon;
    for (int nSize : {16, 32, 48})
    {
        const QString strPath = QStringLiteral(":/icon/%1/%2.png").arg(nId).arg(nSize);
        // Missing sizes are skipped, so an icon without any file stays null.
        if (QFile::exists(strPath))
            icon.addFile(strPath, QSize(nSize, nSize));
    }
    return icon;
}

QString LoadHelpText()
{
    return ReadResource(QStringLiteral(":/help.html"));
}
