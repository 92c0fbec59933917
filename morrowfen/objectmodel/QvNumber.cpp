/*
 * Converts between text and numbers without depending on the user's locale. Lenient reading skips
 * leading blanks and takes what it can, while strict reading trims both ends and demands that the
 * parser stop exactly at the end of the text. General and paired formatting go through
 * std::to_chars into a character buffer. FormatFixed uses snprintf instead and repairs the decimal
 * point afterwards, and FormatTrimmed shortens its result.
 */
#include "morrowfen/objectmodel/QvNumber.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace
{
// Skips the blanks that the C conversions skip and returns the rest as Latin-1 (digits, signs, points and
// letters of "inf", "nan" and hexadecimal are all that matter; anything else ends the number).
std::string LeadingText(const QString& strText)
{
    qsizetype i = 0;
    while (i < strText.size() && (strText[i] == u' ' || (strText[i] >= u'\t' && strText[i] <= u'\r')))
        ++i;
    return strText.mid(i).toLatin1().toStdString();
}

// trimmed() strips whatever Qt counts as a space, the no-break space included, whereas LeadingText
// skips only the space and the controls from tab to carriage return.
std::string WholeText(const QString& strText)
{
    return strText.trimmed().toLatin1().toStdString();
}

// The C locale, made once: reading never depends on the locale the application set.
locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
} // namespace

double QvNumber::LeadingDouble(const QString& strText)
{
    const std::string text = LeadingText(strText);
    // A number too large for a double comes back as an infinity here, where WholeDouble refuses
    // it.
    return strtod_l(text.c_str(), nullptr, CLocale());
}

int64_t QvNumber::LeadingInt64(const QString& strText)
{
    const std::string text = LeadingText(strText);
    size_t i = 0;
    bool bNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        bNegative = text[i] == '-';
        ++i;
    }
    // Accumulated negatively so that the most negative value fits.
    int64_t n = 0;
    bool bClamped = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const int nDigit = text[i] - '0';
        // Tests the step before it can overflow. At n = -922337203685477580 a digit 8 passes and
        // gives INT64_MIN, but a 9 moves the limit to -922337203685477579 and clamps.
        if (!bClamped && n < (INT64_MIN + nDigit) / 10)
            bClamped = true;
        if (!bClamped)
            n = n * 10 - nDigit;
    }
    if (bClamped)
        return bNegative ? INT64_MIN : INT64_MAX;
    if (bNegative)
        return n;
    // "12" is held as -12 and negated here. "9223372036854775808" is held as INT64_MIN, which has
    // no positive counterpart, so it becomes INT64_MAX.
    return n == INT64_MIN ? INT64_MAX : -n;
}

int QvNumber::LeadingInt(const QString& strText)
{
    const int64_t n = LeadingInt64(strText);
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

bool QvNumber::WholeDouble(const QString& strText, double& dValue)
{
    const std::string text = WholeText(strText);
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars accepts no leading plus, so one is stepped over. "+-5" and a lone "+" keep theirs
    // and therefore fail.
    if (first != last && *first == '+' && first + 1 != last && first[1] != '-')
        ++first;
    double d = 0;
    auto result = std::from_chars(first, last, d, std::chars_format::general);
    // The end check refuses "0x1A": the parser reads the 0 and stops at the x.
    if (first == last || result.ec != std::errc() || result.ptr != last)
        return false;
    dValue = d;
    return true;
}

bool QvNumber::WholeInt(const QString& strText, int64_t& nValue)
{
    const std::string text = WholeText(strText);
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+' && first + 1 != last && first[1] != '-')
        ++first;
    int64_t n = 0;
    auto result = std::from_chars(first, last, n, 10);
    if (first == last || result.ec != std::errc() || result.ptr != last)
        return false;
    nValue = n;
    return true;
}

bool QvNumber::WholeInt(const QString& strText, int& nValue)
{
    int64_t n = 0;
    // "3000000000" parses as 64 bits but is refused here, where LeadingInt would give INT_MAX.
    if (!WholeInt(strText, n) || n < INT_MIN || n > INT_MAX)
        return false;
    nValue = static_cast<int>(n);
    return true;
}

int QvNumber::ToInt(double dValue, int nFallback)
{
    if (std::isnan(dValue))
        return nFallback;
    int n = 0;
    if (TruncateToInt(dValue, n))
        return n;
    return dValue < 0 ? INT_MIN : INT_MAX;
}

bool QvNumber::TruncateToInt(double dValue, int& nValue)
{
    // Truncating before the comparison lets -2147483648.5 through as INT_MIN.
    const double d = std::trunc(dValue);
    // Both ends of int are exact doubles; NaN fails both comparisons.
    if (!(d >= static_cast<double>(INT_MIN) && d <= static_cast<double>(INT_MAX)))
        return false;
    nValue = static_cast<int>(d);
    return true;
}

QString QvNumber::FormatDouble(double dValue)
{
    // With 15 digits 25.4 prints as "25.4"; with 17 it would print as "25.399999999999999".
    return FormatGeneral(dValue, 15);
}

QString QvNumber::FormatGeneral(double dValue, int nDigits)
{
    char buffer[kFormatBuffer];
    // Use the returned pointer, not the buffer: for NaN, the infinities and negative zero it
    // points to a constant and the buffer does not hold that text.
    return QString::fromLatin1(FormatGeneral(dValue, nDigits, buffer));
}

const char* QvNumber::FormatGeneral(double dValue, int nDigits, char (&buffer)[kFormatBuffer])
{
    if (std::isnan(dValue))
        return "NaN";
    if (std::isinf(dValue))
        return dValue > 0 ? "Infinity" : "-Infinity";
    // At most 17 digits, a sign, a point and "e-308": well inside the buffer.
    auto result = std::to_chars(buffer, buffer + kFormatBuffer - 1, dValue, std::chars_format::general,
                                std::clamp(nDigits, 1, 17));
    *result.ptr = '\0';
    for (char* p = buffer; p != result.ptr; ++p)
    {
        if (*p == 'e')
            *p = 'E';
    }
    if (std::strcmp(buffer, "-0") == 0)
        return "0";
    return buffer;
}

QString QvNumber::FormatInt(int64_t nValue)
{
    return QString::number(static_cast<qlonglong>(nValue));
}

const char* QvNumber::FormatInt(int64_t nValue, char (&buffer)[kFormatBuffer])
{
    *std::to_chars(buffer, buffer + kFormatBuffer - 1, nValue).ptr = '\0';
    return buffer;
}

bool QvNumber::FormatFixedPair(double x, double y, char* pBuffer, size_t nSize)
{
    if (!std::isfinite(x) || !std::isfinite(y) || nSize == 0)
        return false;
    // to_chars writes fixed notation as printf's "%f" does in the C locale.
    char* pEnd = pBuffer + nSize - 1;
    auto first = std::to_chars(pBuffer, pEnd, x, std::chars_format::fixed, 6);
    // The comma needs a place before pEnd, and pEnd itself is kept for the terminator. The point
    // (1, 2.5) gives "1.000000,2.500000", 17 characters, so nSize must be at least 18.
    if (first.ec != std::errc() || first.ptr == pEnd)
        return false;
    *first.ptr = ',';
    auto second = std::to_chars(first.ptr + 1, pEnd, y, std::chars_format::fixed, 6);
    if (second.ec != std::errc())
        return false;
    *second.ptr = '\0';
    return true;
}

QString QvNumber::FormatFixed(double dValue, int nDecimals)
{
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), "%.*f", nDecimals, dValue);
    // snprintf follows the C locale of the process, which an application may have set: keep the point.
    for (char* p = buffer; *p; ++p)
    {
        // This format asks for no digit grouping, so a comma can only be the decimal point.
        if (*p == ',')
            *p = '.';
    }
    return QString::fromLatin1(buffer);
}

QString QvNumber::FormatTrimmed(double dValue, int nDecimals)
{
    QString str = FormatFixed(dValue, nDecimals);
    // Without this test "100", written with no decimals, would be cut down to "1".
    if (str.contains(u'.'))
    {
        while (str.endsWith(u'0'))
            str.chop(1);
        if (str.endsWith(u'.'))
            str.chop(1);
    }
    return str;
}
