#pragma once
// The exchange of values between a dialog's member variables and its controls, one step
// per field. Writing (variables to controls) cannot fail. Reading validates: the first
// field that does not read shows its message in a warning box, gets the focus with all its
// text selected, and the exchange stops there, so that field's variable and every later
// one keep their values.

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QAbstractButton;
class QLineEdit;
class QRadioButton;
class QWidget;

class CDataExchange
{
public:
    CDataExchange(QWidget* pDialog, bool bSaveAndValidate)
        : m_pDialog(pDialog), m_bSaveAndValidate(bSaveAndValidate)
    {
    }

    // Each returns false when the read failed; the caller stops at the first false.
    bool Float(QLineEdit* pEdit, float& fValue);
    bool Unsigned(QLineEdit* pEdit, uint32_t& nValue);
    bool Check(QAbstractButton* pButton, int& nValue);
    // The group's buttons in template order; the variable is the index of the checked one,
    // -1 when none is.
    bool Radio(const std::vector<QRadioButton*>& group, int& nValue);

private:
    bool Fail(QLineEdit* pEdit, const QString& strMessage);

    QWidget* m_pDialog;
    bool m_bSaveAndValidate;
};

// The field formats, free of the C locale: numbers always use '.'.
std::string FormatFloatField(double dValue);      // as "%.*g" at precision 6
std::string FormatUnsignedField(uint32_t nValue); // as "%lu"
// As "%lf" reads: blanks skipped, the longest number taken, the rest ignored. False when
// the text holds no number; an overflow reads as an infinity.
bool ReadFloatField(std::string_view text, double& dValue);
// As "%lu" reads, for counts: false unless the text starts with a number from 1 to
// 4294967295.
bool ReadCountField(std::string_view text, uint32_t& nValue);
