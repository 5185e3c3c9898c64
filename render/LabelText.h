#pragma once
// Labels with powers of ten. The tick code spells an exponent with Unicode superscript
// digits ("10⁴"), but most fonts draw those glyphs tiny; here they are drawn as ordinary
// digits in a smaller size, raised, so that an exponent stays readable from the back of a
// lecture hall.

#include <QFont>
#include <QString>

class QPainter;

// The width of a label drawn in font.
int LabelWidth(const QFont& font, const QString& strLabel);

// Draws a label in the painter's font, its left end at nX and its baseline at nBaseline.
void DrawLabel(QPainter& painter, int nX, int nBaseline, const QString& strLabel);
