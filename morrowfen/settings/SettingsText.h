#pragma once

#include <QString>

// Number reading of the settings files, as lenient as the C conversions that wrote the stored files
// expect: leading blanks skipped, the longest leading number taken, 0 when there is none. Always in the
// C locale.
class SettingsText
{
public:
    // Like wcstod: "12.5abc" gives 12.5, "abc" gives 0.
    static double ToDouble(const QString& strText);
    // Like _wtoi: "12.7" gives 12, "abc" gives 0; values beyond 32 bits are clamped.
    static int ToInt(const QString& strText);
    // Fixed-point text with trailing zeros and then a trailing point removed ("1.500" -> "1.5", "2.000" ->
    // "2").
    static QString FormatTrimmed(double dValue, int nDecimals);
};
