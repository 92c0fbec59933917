#pragma once

#include <QString>

#include <cstdint>

// Reading and writing numbers as text, the one place for it: settings and task files, tables and dialogs
// read and write numbers through these. Always in the C locale, whatever the user's locale is.
//
// Two ways of reading:
// - Leading: the C run time's text-to-number reading that the stored files and the dialogs were written
//   for. Blanks are skipped, a sign is taken, then the longest number that starts the text; the rest is
//   ignored ("12abc" gives 12). A text that starts with no number gives 0. Doubles take what wcstod takes:
//   decimals with exponent, "inf", "infinity" and "nan" in any letter case, and hexadecimal ("0x1A").
//   Integers take decimal digits only (_wtoi: "12.7" gives 12) and are clamped to their range.
// - Whole: the text is a number and nothing else, blanks around it allowed ("12abc" is no number). Doubles
//   are decimal with exponent, or the infinities and not-a-number that FormatDouble writes.
namespace QvNumber
{
double LeadingDouble(const QString& strText);
int LeadingInt(const QString& strText);
int64_t LeadingInt64(const QString& strText);

// False, value untouched, when the text is not a whole number (or the integer is out of range).
bool WholeDouble(const QString& strText, double& dValue);
bool WholeInt(const QString& strText, int64_t& nValue);
bool WholeInt(const QString& strText, int& nValue);

// A double to an int, truncated toward zero as a C cast does. Casting NaN, an infinity or a number
// outside int is undefined behaviour, so these never do:
// - ToInt: NaN gives nFallback; beyond the range of int (the infinities too) the nearer end of it.
// - TruncateToInt: false, value untouched, for NaN and for anything whose truncation is outside int.
int ToInt(double dValue, int nFallback);
bool TruncateToInt(double dValue, int& nValue);

// "%.15G": "1", "25.4", "1E+20"; "NaN", "Infinity", "-Infinity"; negative zero as "0".
QString FormatDouble(double dValue);
// As FormatDouble with nDigits significant digits ("%.*G"; 7 for single precision).
QString FormatGeneral(double dValue, int nDigits);
QString FormatInt(int64_t nValue);
// The same texts as FormatGeneral and FormatInt, written into the caller's buffer (terminated) without
// making a string: for the writers of large files.
constexpr int kFormatBuffer = 40;
const char* FormatGeneral(double dValue, int nDigits, char (&buffer)[kFormatBuffer]);
const char* FormatInt(int64_t nValue, char (&buffer)[kFormatBuffer]);
// "%f,%f" of a point with six decimals each; false when either is not finite or the text does not fit.
bool FormatFixedPair(double x, double y, char* pBuffer, size_t nSize);
// "%.*f": nDecimals decimals.
QString FormatFixed(double dValue, int nDecimals);
// "%.*f" with trailing zeros and then a trailing point removed ("1.500" -> "1.5", "2.000" -> "2").
QString FormatTrimmed(double dValue, int nDecimals);
} // namespace QvNumber
