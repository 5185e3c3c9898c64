/*
 * Reads the arguments with Qt's parser and lets through at most one run, ending the program with
 * exit code 1 when there are more.
 */
#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

QString RunFromCommandLine(const QCoreApplication& application)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Bins an LC-MS run (mzML, mzXML, a text export, or any of them "
                       "gzipped) into an m/z by scan or retention-time intensity matrix."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("RUN"),
                                 QStringLiteral("A run to survey at once, as Dimension does."),
                                 QStringLiteral("[RUN]"));
    // Handles the help and version options and unknown ones by exiting, so the lines below see
    // only accepted arguments.
    parser.process(application);
    const QStringList runs = parser.positionalArguments();
    if (runs.size() > 1)
    {
        std::fputs("orvanto: give at most one run; see orvanto --help\n", stderr);
        std::exit(1);
    }
    // Resolved against the current directory now; the file need not exist.
    return runs.isEmpty() ? QString() : QFileInfo(runs[0]).absoluteFilePath();
}
