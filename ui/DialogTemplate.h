#pragma once
// Dialog templates: a dialog's caption, size and controls as a table in dialog units, kept
// in the program's resources, and the conversion of dialog units into pixels. A dialog
// unit is a quarter of the dialog font's average character width across and an eighth of
// its height down, so a dialog keeps its proportions whatever font it gets.

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

#include <map>
#include <vector>

class QDialog;
class QWidget;

enum EControlKind
{
    CTRL_EDIT,      // an edit for any text
    CTRL_NUMBER,    // an edit that takes digits only
    CTRL_STATUS,    // a read-only edit
    CTRL_PUSHCHECK, // a check box that looks like a push button
    CTRL_STATIC,    // text, left-aligned
    CTRL_RADIO,     // an automatic radio button
    CTRL_CHECK,     // an automatic check box
    CTRL_ICON,      // an icon resource, at the system's icon size
    CTRL_DEFPUSH,   // the default push button
};

class CControlTemplate
{
public:
    int m_nId = -1;
    EControlKind m_nKind = CTRL_STATIC;
    QRect m_rectUnits;
    bool m_bTabStop = false;
    bool m_bGroup = false;
    QString m_strText;
};

class CDialogTemplate
{
public:
    int m_nId = 0;
    QString m_strCaption;
    QSize m_sizeUnits;
    std::vector<CControlTemplate> m_controls;

    // The template with the given id; an empty one (no controls) when it is missing.
    static CDialogTemplate Load(int nId);
    static CDialogTemplate Parse(const QString& strText);
};

class CDialogUnits
{
public:
    CDialogUnits(int nBaseX, int nBaseY) : m_nBaseX(nBaseX), m_nBaseY(nBaseY) {}
    static CDialogUnits FromFont(const QFont& font);

    int ToPixelsX(int nUnits) const;
    int ToPixelsY(int nUnits) const;
    QRect ToPixels(const QRect& rectUnits) const;

    int m_nBaseX; // average character width, pixels
    int m_nBaseY; // character height, pixels
};

// Liberation Sans at 8 points, whose widths match the font the layout was drawn with;
// the default sans-serif font at 8 points where it is not installed.
QFont DialogFont();

// Gives the dialog the template's font, caption and fixed size, and creates the controls
// in template order, which is also the tab order. Returns the controls that have an id.
std::map<int, QWidget*> CreateControls(QDialog& dialog, const CDialogTemplate& dlgTemplate);
