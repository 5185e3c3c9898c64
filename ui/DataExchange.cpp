/*
 * Moves values between variables and widgets, in the direction m_bSaveAndValidate sets. For text
 * fields, the free functions format and parse plain text without touching a widget, and the
 * CDataExchange methods add the range checks and turn a refusal into Fail's message. A variable
 * read from a text field is assigned only after its text has passed the checks, so a refused field
 * leaves it as it was.
 */
#include "DataExchange.h"

#include "Resource.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>

#include <charconv>
#include <cmath>
#include <limits>

namespace
{
// The most characters the reads look at, as the platform's exchange reads a field into a
// fixed buffer.
constexpr int MAX_FLOAT_CHARS = 399;
constexpr int MAX_COUNT_CHARS = 63;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips leading blanks and one sign; returns the position after them.
size_t SkipBlanksAndSign(std::string_view text, bool& bNegative)
{
    // One sign at most is taken, and blanks after it are not: "  -5" gives 3 and a negative sign,
    // while "- 5" stops at the blank and later fails to read.
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bNegative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    return i;
}

// Check states as the exchange counts them: 0 clear, 1 checked, 2 indeterminate.
int CheckStateValue(Qt::CheckState state)
{
    return state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0;
}

Qt::CheckState CheckStateFromValue(int nValue)
{
    return nValue == 1 ? Qt::Checked : nValue == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
}

std::string FieldText(const QLineEdit* pEdit, int nMaxChars)
{
    // The cut comes before the conversion to UTF-8, so it counts the field's characters, not
    // bytes; what lies beyond is ignored, not refused.
    return pEdit->text().left(nMaxChars).toStdString();
}

void SetFieldText(QLineEdit* pEdit, const std::string& strText)
{
    pEdit->setText(QString::fromStdString(strText));
    pEdit->setCursorPosition(0); // setText leaves the end in view, hiding a long value's start
}
} // namespace

std::string FormatFloatField(double dValue)
{
    char szText[64];
    // Six significant digits hide the noise of a float widened to double: 0.1f shows as "0.1", and
    // 1234567 as "1.23457e+06". The result has no terminator, so its length comes from result.ptr.
    const auto result =
        std::to_chars(szText, szText + sizeof szText, dValue, std::chars_format::general, 6);
    return std::string(szText, result.ptr);
}

std::string FormatUnsignedField(uint32_t nValue)
{
    return std::to_string(nValue);
}

bool ReadFloatField(std::string_view text, double& dValue)
{
    bool bNegative = false;
    const size_t nStart = SkipBlanksAndSign(text, bNegative);
    const char* pFirst = text.data() + nStart;
    const char* pLast = text.data() + text.size();
    // A second sign is refused here because from_chars takes a minus itself: "--5" would be
    // negated twice and read as 5.
    if (pFirst == pLast || *pFirst == '-' || *pFirst == '+')
        return false;

    double d = 0.0;
    std::from_chars_result result{};
    if (pLast - pFirst >= 2 && pFirst[0] == '0' && (pFirst[1] == 'x' || pFirst[1] == 'X'))
    {
        // A hexadecimal number; "0x" alone reads as the 0 before it.
        result = std::from_chars(pFirst + 2, pLast, d, std::chars_format::hex);
        if (result.ec == std::errc::invalid_argument)
            result = std::from_chars(pFirst, pFirst + 1, d);
    }
    else
        result = std::from_chars(pFirst, pLast, d);

    if (result.ec == std::errc::invalid_argument)
        return false;
    // On this result from_chars leaves d unchanged, so a value has to be chosen here. Where long
    // double has the wider exponent range, "1e-400" becomes 0 and "1e400" an infinity.
    if (result.ec == std::errc::result_out_of_range)
    {
        // Too large or too small for a double: a wider read tells which; a value that is
        // beyond even that is taken as too large.
        long double ld = 0.0L;
        const auto wide = std::from_chars(pFirst, pLast, ld);
        const bool bTiny = wide.ec == std::errc() && std::fabs(ld) < 1.0L;
        d = bTiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    dValue = bNegative ? -d : d;
    return true;
}

bool StartsWithNumeral(std::string_view text)
{
    bool bNegative = false;
    const size_t nStart = SkipBlanksAndSign(text, bNegative);
    // Float needs this to tell two infinities apart: "1e999" starts with a digit and is an
    // overflow, while "inf" was typed as a word.
    return nStart < text.size() &&
           ((text[nStart] >= '0' && text[nStart] <= '9') || text[nStart] == '.');
}

ECountRead ReadCountField(std::string_view text, uint32_t nLowest, uint32_t& nValue)
{
    bool bNegative = false;
    const size_t nStart = SkipBlanksAndSign(text, bNegative);
    // The 64-bit read leaves room to see a value just past the limit: 4294967296 is read whole and
    // then reported as too large.
    uint64_t n = 0;
    const auto result = std::from_chars(text.data() + nStart, text.data() + text.size(), n);
    // A minus is tolerated before zero, so "-0" counts as 0 and then has to pass nLowest.
    if (result.ec == std::errc::invalid_argument || (bNegative && n != 0))
        return ECountRead::COUNT_NOT_A_COUNT;
    // A number too long even for 64 bits leaves n at 0 and so passes the test above; its sign is
    // therefore looked at again, and a huge negative one is not called too large.
    if (result.ec == std::errc::result_out_of_range || n > UINT32_MAX)
        return bNegative ? ECountRead::COUNT_NOT_A_COUNT : ECountRead::COUNT_TOO_LARGE;
    if (n < nLowest)
        return ECountRead::COUNT_NOT_A_COUNT;
    nValue = static_cast<uint32_t>(n);
    return ECountRead::COUNT_READ;
}

bool CDataExchange::Float(QLineEdit* pEdit, float& fValue)
{
    if (!m_bSaveAndValidate)
    {
        SetFieldText(pEdit, FormatFloatField(fValue));
        return true;
    }
    const std::string strText = FieldText(pEdit, MAX_FLOAT_CHARS);
    double dValue = 0.0;
    // A typed "nan" or "inf" is no number to the user, but an overflow such as "1e999" goes on to
    // the range message below.
    if (!ReadFloatField(strText, dValue) || std::isnan(dValue) ||
        (std::isinf(dValue) && !StartsWithNumeral(strText)))
        return Fail(pEdit, QStringLiteral("Please enter a number."));
    constexpr float fLargest = std::numeric_limits<float>::max();
    // Compared as a double, before the cast, because converting a value outside float's range is
    // undefined. The message shows the limit as 3.40282e+38.
    if (std::fabs(dValue) > fLargest)
    {
        const QString strLargest = QString::fromStdString(FormatFloatField(fLargest));
        return Fail(pEdit,
                    QStringLiteral("Please enter a number between -%1 and %1.").arg(strLargest));
    }
    fValue = static_cast<float>(dValue);
    return true;
}

bool CDataExchange::Unsigned(QLineEdit* pEdit, uint32_t& nValue, uint32_t nLowest)
{
    if (!m_bSaveAndValidate)
    {
        SetFieldText(pEdit, FormatUnsignedField(nValue));
        return true;
    }
    // nValue is written only on COUNT_READ; the two refusals leave it alone.
    switch (ReadCountField(FieldText(pEdit, MAX_COUNT_CHARS), nLowest, nValue))
    {
        case ECountRead::COUNT_READ:
            return true;
        case ECountRead::COUNT_TOO_LARGE:
            return Fail(pEdit, QStringLiteral("Please enter a positive integer no larger than %1.")
                                   .arg(UINT32_MAX));
        case ECountRead::COUNT_NOT_A_COUNT:
            break;
    }
    return Fail(pEdit, QStringLiteral("Please enter a positive integer."));
}

bool CDataExchange::Check(QAbstractButton* pButton, int& nValue)
{
    auto* pCheckBox = qobject_cast<QCheckBox*>(pButton);
    if (m_bSaveAndValidate)
    {
        nValue = pCheckBox ? CheckStateValue(pCheckBox->checkState()) : int(pButton->isChecked());
        return true;
    }
    // This also resets the caller's variable, so a write can change it: 7 becomes 0 and the button
    // is cleared.
    if (nValue < 0 || nValue > 2)
        nValue = 0;
    if (pCheckBox)
        pCheckBox->setCheckState(CheckStateFromValue(nValue));
    else
        pButton->setChecked(nValue == 1);
    return true;
}

bool CDataExchange::Radio(const std::vector<QRadioButton*>& group, int& nValue)
{
    if (m_bSaveAndValidate)
    {
        // Stays -1 when no button is checked.
        nValue = -1;
        for (size_t i = 0; i < group.size(); ++i)
        {
            if (group[i]->isChecked())
                nValue = int(i);
        }
        return true;
    }
    // Exclusive buttons cannot all be cleared; the variable may ask for exactly that.
    for (size_t i = 0; i < group.size(); ++i)
    {
        group[i]->setAutoExclusive(false);
        // An nValue of -1, or one past the group's end, matches no index and clears every button.
        group[i]->setChecked(int(i) == nValue);
        group[i]->setAutoExclusive(true);
    }
    return true;
}

bool CDataExchange::Fail(QLineEdit* pEdit, const QString& strMessage)
{
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(APP_TITLE), strMessage,
                    QMessageBox::Ok, m_pDialog);
    // Blocks until the box is closed; the focus is set afterwards so that it ends in the field.
    // The constant false lets a caller return this call's result directly.
    box.exec();
    pEdit->setFocus();
    pEdit->selectAll();
    return false;
}
