#pragma once
// The desktop program's arguments: --help and --version answer on the terminal and end
// the program; a run's path, if given, is surveyed once the dialog is up.

#include <QString>

class QCoreApplication;

// The run named on the command line, made absolute, or an empty string. Exits for --help,
// --version and arguments it does not know.
QString RunFromCommandLine(const QCoreApplication& application);
