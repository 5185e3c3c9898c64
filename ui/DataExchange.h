#pragma once
// The exchange of values between a dialog's member variables and its controls, one step
// per field. Writing (variables to controls) cannot fail. Reading validates: the first
// field that does not read shows its message in a warning box, gets the focus with all its
// text selected, and the exchange stops there, so that field's variable and every later
// one keep their values. A value written to a field shows its start, as a native edit does.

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
    // nLowest is 1 for a count in use; 0 for one the job ignores, which a survey may have
    // set to 0.
    bool Unsigned(QLineEdit* pEdit, uint32_t& nValue, uint32_t nLowest = 1);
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
// True when the text, past blanks and a sign, starts as a numeral does (not "inf" or
// "nan"): an infinity it reads to is an overflow.
bool StartsWithNumeral(std::string_view text);

enum class ECountRead
{
    COUNT_READ,
    COUNT_NOT_A_COUNT, // no number, a negative one, or one below the lowest allowed
    COUNT_TOO_LARGE,   // above 4294967295
};
// As "%lu" reads, for counts: read when the text starts with a number from nLowest to
// 4294967295.
ECountRead ReadCountField(std::string_view text, uint32_t nLowest, uint32_t& nValue);
