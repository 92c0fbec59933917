#include "morrowfen/settings/SettingsText.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

namespace
{
// Skips the blanks that the C conversions skip and returns the rest as Latin-1 (digits, signs and points
// are all that matter; anything else ends the number).
std::string Tail(const QString& strText)
{
    qsizetype i = 0;
    while (i < strText.size() && (strText[i] == u' ' || (strText[i] >= u'\t' && strText[i] <= u'\r')))
        ++i;
    return strText.mid(i).toLatin1().toStdString();
}
} // namespace

double SettingsText::ToDouble(const QString& strText)
{
    const std::string text = Tail(strText);
    const char* first = text.data();
    const char* last = first + text.size();
    bool bNegative = false;
    if (first != last && (*first == '+' || *first == '-'))
    {
        bNegative = *first == '-';
        ++first;
    }
    if (first == last || *first == '+' || *first == '-')
        return 0;
    double d = 0;
    auto result = std::from_chars(first, last, d, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument)
        return 0;
    return bNegative ? -d : d;
}

int SettingsText::ToInt(const QString& strText)
{
    const std::string text = Tail(strText);
    size_t i = 0;
    bool bNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        bNegative = text[i] == '-';
        ++i;
    }
    int64_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        n = n * 10 + (text[i] - '0');
        if (n > int64_t(INT_MAX) + 1)
            n = int64_t(INT_MAX) + 1;
    }
    if (bNegative)
        n = -n;
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

QString SettingsText::FormatTrimmed(double dValue, int nDecimals)
{
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), "%.*f", nDecimals, dValue);
    std::string text(buffer);
    // snprintf follows the C locale of the process; the library never changes it, but be sure of '.'.
    for (char& c : text)
    {
        if (c == ',')
            c = '.';
    }
    if (text.find('.') != std::string::npos)
    {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
    }
    return QString::fromLatin1(text.c_str());
}
