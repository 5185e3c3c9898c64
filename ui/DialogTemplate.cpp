/*
 * Turns a dialog's text template into live Qt widgets. Load fetches the text and Parse reads it
 * into a CDialogTemplate, still in font-relative dialog units. CreateControls sets the dialog's
 * font, measures it through CDialogUnits and scales each rectangle to pixels with it.
 * CreateControl picks the widget class and its behaviour, while geometry, focus and tab order are
 * left to CreateControls. The widgets are children of the dialog, which deletes them; the returned
 * map only points at them.
 */
#include "DialogTemplate.h"

#include "Resources.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <algorithm>

namespace
{
// The kind words a template may use; Parse passes over a control line with any other word.
const std::map<QString, EControlKind> KIND_NAMES = {
    {"edit", CTRL_EDIT},           {"number", CTRL_NUMBER}, {"status", CTRL_STATUS},
    {"pushcheck", CTRL_PUSHCHECK}, {"static", CTRL_STATIC}, {"radio", CTRL_RADIO},
    {"check", CTRL_CHECK},         {"icon", CTRL_ICON},     {"defpush", CTRL_DEFPUSH},
};

// The system's icon size, which icon controls take whatever their template says.
constexpr int ICON_SIZE = 32;

// Rounds a * b / c to the nearest integer, halves away from zero, as the unit conversion
// of the platform the templates come from does.
int MulDiv(int a, int b, int c)
{
    // The 64-bit product cannot overflow. Integer division cuts towards zero, so half the divisor
    // is added in the direction of the sign: 7 * 6 / 4 is (42 + 2) / 4 = 11, and -7 gives -11. The
    // divisor must be positive.
    const long long nProduct = static_cast<long long>(a) * b;
    const long long nHalf = c / 2;
    return static_cast<int>(nProduct >= 0 ? (nProduct + nHalf) / c : (nProduct - nHalf) / c);
}

QWidget* CreateControl(QDialog& dialog, const CControlTemplate& control)
{
    switch (control.m_nKind)
    {
        case CTRL_EDIT:
        case CTRL_NUMBER:
        case CTRL_STATUS:
        {
            auto* pEdit = new QLineEdit(&dialog);
            // Keeps typing to digits but sets no upper limit and allows an empty field, so the
            // value still needs checking when it is read. The validator belongs to the edit and
            // goes with it.
            if (control.m_nKind == CTRL_NUMBER)
                pEdit->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(QStringLiteral("[0-9]*")), pEdit));
            pEdit->setReadOnly(control.m_nKind == CTRL_STATUS);
            return pEdit;
        }
        case CTRL_PUSHCHECK:
        case CTRL_DEFPUSH:
        {
            auto* pButton = new QPushButton(control.m_strText, &dialog);
            pButton->setCheckable(control.m_nKind == CTRL_PUSHCHECK);
            // Only the default button answers Enter; elsewhere Enter is the dialog's OK.
            pButton->setAutoDefault(control.m_nKind == CTRL_DEFPUSH);
            pButton->setDefault(control.m_nKind == CTRL_DEFPUSH);
            return pButton;
        }
        case CTRL_RADIO:
            return new QRadioButton(control.m_strText, &dialog);
        case CTRL_CHECK:
            return new QCheckBox(control.m_strText, &dialog);
        case CTRL_ICON:
        {
            auto* pLabel = new QLabel(&dialog);
            // An icon's text is its resource number, not a caption; text that is no number gives
            // 0.
            pLabel->setPixmap(LoadIconResource(control.m_strText.toInt()).pixmap(ICON_SIZE));
            return pLabel;
        }
        case CTRL_STATIC:
            break;
    }
    auto* pLabel = new QLabel(control.m_strText, &dialog);
    // Without this a label would guess the format, and text that looks like markup would be shown
    // as rich text.
    pLabel->setTextFormat(Qt::PlainText);
    pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return pLabel;
}
} // namespace

CDialogTemplate CDialogTemplate::Load(int nId)
{
    QFile file(QStringLiteral(":/dialog/%1").arg(nId));
    // A template that cannot be opened gives an empty one instead of an error, so the caller gets
    // no controls.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return Parse(QString::fromUtf8(file.readAll()));
}

CDialogTemplate CDialogTemplate::Parse(const QString& strText)
{
    // "dialog id w h "caption"", then per control "id kind x y w h styles ["text"]".
    static const QRegularExpression reDialog(
        QStringLiteral(R"re(^dialog\s+(\d+)\s+(\d+)\s+(\d+)\s+"(.*)"$)re"));
    // The styles are one word without blanks, joined by commas. The text runs to the last quote on
    // the line, so quotes inside it are kept, and it is empty when left out.
    static const QRegularExpression reControl(QStringLiteral(
        R"re(^(-?\d+)\s+(\w+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\S+)(?:\s+"(.*)")?$)re"));

    CDialogTemplate dlgTemplate;
    for (const QString& strRawLine : strText.split(QLatin1Char('\n')))
    {
        const QString strLine = strRawLine.trimmed();
        if (strLine.isEmpty() || strLine.startsWith(QLatin1Char('#')))
            continue;
        // A later dialog line replaces the id, size and caption of an earlier one, but the
        // controls gathered so far stay.
        if (const auto match = reDialog.match(strLine); match.hasMatch())
        {
            dlgTemplate.m_nId = match.captured(1).toInt();
            dlgTemplate.m_sizeUnits = QSize(match.captured(2).toInt(), match.captured(3).toInt());
            dlgTemplate.m_strCaption = match.captured(4);
            continue;
        }
        const auto match = reControl.match(strLine);
        const auto kind = KIND_NAMES.find(match.captured(2));
        // A line that does not fit is skipped and the rest still load. After a failed match the
        // captured kind is empty, which is no key of the map, so the lookup above does no harm.
        if (!match.hasMatch() || kind == KIND_NAMES.end())
            continue;
        CControlTemplate control;
        control.m_nId = match.captured(1).toInt();
        control.m_nKind = kind->second;
        control.m_rectUnits = QRect(match.captured(3).toInt(), match.captured(4).toInt(),
                                    match.captured(5).toInt(), match.captured(6).toInt());
        const QStringList styles = match.captured(7).split(QLatin1Char(','));
        // Whole items are compared, so a style that merely contains the word does not count.
        control.m_bTabStop = styles.contains(QLatin1String("tabstop"));
        control.m_bGroup = styles.contains(QLatin1String("group"));
        control.m_strText = match.captured(8);
        dlgTemplate.m_controls.push_back(control);
    }
    return dlgTemplate;
}

CDialogUnits CDialogUnits::FromFont(const QFont& font)
{
    // The platform's own rule: the extent of the 52 letters, averaged and rounded, rather
    // than the font file's average width, which some fonts report wrongly.
    const QFontMetrics metrics(font);
    const int nLetters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Dividing by 26, adding 1 and halving rounds the average over 52 letters: an extent of 340
    // gives 13, then 14 / 2 = 7, where plain division by 52 would give 6.
    return CDialogUnits((nLetters / 26 + 1) / 2, metrics.height());
}

int CDialogUnits::ToPixelsX(int nUnits) const
{
    // A horizontal unit is a quarter of the base width: 50 units at a base of 6 are 300 / 4 = 75
    // pixels.
    return MulDiv(nUnits, m_nBaseX, 4);
}

int CDialogUnits::ToPixelsY(int nUnits) const
{
    // A vertical unit is an eighth of the font's height: 14 units at a height of 13 are 22.75,
    // rounded to 23.
    return MulDiv(nUnits, m_nBaseY, 8);
}

QRect CDialogUnits::ToPixels(const QRect& rectUnits) const
{
    // Position and size are rounded separately, so edges can shift by a pixel: at a base width of
    // 6, x 1 and width 1 become 2 and 2, though 2 units alone are 3.
    return QRect(ToPixelsX(rectUnits.x()), ToPixelsY(rectUnits.y()), ToPixelsX(rectUnits.width()),
                 ToPixelsY(rectUnits.height()));
}

QFont DialogFont()
{
    QFont font(QStringLiteral("Liberation Sans"), 8);
    // QFont keeps the name it was asked for even when the font is missing; QFontInfo tells which
    // one was really matched.
    if (QFontInfo(font).family() == QLatin1String("Liberation Sans"))
        return font;
    QFont fallback;
    fallback.setStyleHint(QFont::SansSerif);
    fallback.setFamily(QStringLiteral("Sans Serif"));
    fallback.setPointSize(8);
    return fallback;
}

std::map<int, QWidget*> CreateControls(QDialog& dialog, const CDialogTemplate& dlgTemplate)
{
    // This has to come first: the units are measured from this font, and the controls inherit it,
    // so their size hints below depend on it too.
    dialog.setFont(DialogFont());
    dialog.setWindowTitle(dlgTemplate.m_strCaption);
    const CDialogUnits units = CDialogUnits::FromFont(dialog.font());
    dialog.setFixedSize(units.ToPixelsX(dlgTemplate.m_sizeUnits.width()),
                        units.ToPixelsY(dlgTemplate.m_sizeUnits.height()));

    std::map<int, QWidget*> controls;
    // The last tab stop so far; each new one is linked behind it, so Tab follows the template's
    // order.
    QWidget* pPrevious = nullptr;
    for (const CControlTemplate& control : dlgTemplate.m_controls)
    {
        QWidget* pWidget = CreateControl(dialog, control);
        QRect rect = units.ToPixels(control.m_rectUnits);
        if (control.m_nKind == CTRL_ICON)
            rect.setSize(QSize(ICON_SIZE, ICON_SIZE));
        // Text wider than its box would be cut off, as this font's letters are not the
        // widths the layout was drawn for; a static shows all of its text instead.
        if (control.m_nKind == CTRL_STATIC)
            rect.setWidth(std::max(rect.width(), pWidget->sizeHint().width()));
        pWidget->setGeometry(rect);
        // Labels take no focus at all and controls without the tab stop style take it by a click
        // only; tab stops keep their widget's own policy.
        if (control.m_nKind == CTRL_STATIC || control.m_nKind == CTRL_ICON)
            pWidget->setFocusPolicy(Qt::NoFocus);
        else if (!control.m_bTabStop)
            pWidget->setFocusPolicy(Qt::ClickFocus);
        else
        {
            if (pPrevious)
                QWidget::setTabOrder(pPrevious, pWidget);
            pPrevious = pWidget;
        }
        // Controls numbered -1 are left out of the map but still live in the dialog. For a
        // repeated id the map keeps the last widget.
        if (control.m_nId != -1)
            controls[control.m_nId] = pWidget;
    }
    return controls;
}
