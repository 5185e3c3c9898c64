/*
 * Cuts a label into runs of ordinary and superscript characters, then measures or draws the runs
 * from left to right. LabelWidth and DrawLabel use the same runs, fonts and advances, so a label
 * takes up the width that was measured for it.
 */
#include "LabelText.h"

#include <QFontMetrics>
#include <QPainter>

#include <vector>

namespace
{
constexpr double EXPONENT_SCALE = 0.72; // of the label's font size
constexpr double EXPONENT_RAISE = 0.42; // of the label font's ascent

// The ordinary character for a superscript one, or 0 for an ordinary character.
QChar Lowered(QChar c)
{
    static const QString SUPERSCRIPTS = QString::fromUtf8("⁰¹²³⁴⁵⁶⁷⁸⁹⁻");
    static const QString ORDINARY = QStringLiteral("0123456789-");
    // Both strings must list their characters in the same order, as the index in one picks from
    // the other.
    const qsizetype nAt = SUPERSCRIPTS.indexOf(c);
    return nAt < 0 ? QChar() : ORDINARY[nAt];
}

class CRun
{
public:
    QString m_strText;
    bool m_bRaised = false;
};

std::vector<CRun> Runs(const QString& strLabel)
{
    std::vector<CRun> runs;
    for (QChar c : strLabel)
    {
        const QChar lowered = Lowered(c);
        const bool bRaised = !lowered.isNull();
        // A new run starts where the kind changes: "10⁴" becomes "10" and a raised "4".
        if (runs.empty() || runs.back().m_bRaised != bRaised)
            runs.push_back({QString(), bRaised});
        runs.back().m_strText += bRaised ? lowered : c;
    }
    return runs;
}

QFont ExponentFont(const QFont& font)
{
    QFont smaller = font;
    // The font must be sized in pixels, since Qt reports -1 for one sized in points. 20 pixels
    // give 14; the floor of 1 keeps the size valid.
    smaller.setPixelSize(std::max(1, int(font.pixelSize() * EXPONENT_SCALE + 0.5)));
    return smaller;
}
} // namespace

int LabelWidth(const QFont& font, const QString& strLabel)
{
    const QFontMetrics normal(font), raised(ExponentFont(font));
    int nWidth = 0;
    for (const CRun& run : Runs(strLabel))
        nWidth += (run.m_bRaised ? raised : normal).horizontalAdvance(run.m_strText);
    return nWidth;
}

void DrawLabel(QPainter& painter, int nX, int nBaseline, const QString& strLabel)
{
    const QFont font = painter.font();
    const QFont exponentFont = ExponentFont(font);
    const QFontMetrics normal(font), raised(exponentFont);
    const int nRaise = int(normal.ascent() * EXPONENT_RAISE + 0.5);
    for (const CRun& run : Runs(strLabel))
    {
        painter.setFont(run.m_bRaised ? exponentFont : font);
        painter.drawText(nX, run.m_bRaised ? nBaseline - nRaise : nBaseline, run.m_strText);
        nX += (run.m_bRaised ? raised : normal).horizontalAdvance(run.m_strText);
    }
    // The caller's font goes back, or the next label would be scaled down from the exponent's
    // size.
    painter.setFont(font);
}
