#pragma once
// The program's own resources: strings by id, the icon and the short help.

#include <QIcon>
#include <QString>

// The string with the given id from the string table; empty when there is none.
QString LoadResString(int nId);

// The icon with the given id in all the sizes it is drawn in; null when it is missing.
QIcon LoadIconResource(int nId);

// What F1 shows: the fields and the input format, as rich text.
QString LoadHelpText();
