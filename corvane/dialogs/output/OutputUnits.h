#pragma once

#include <QString>

// Conversions between stored lengths and the texts the print settings dialogs show and read: stored
// lengths are tenths of a millimetre (sizes, margins) or whole millimetres (gaps); the dialogs show
// millimetres or inches. Typed values are read as the C run time reads them (QvNumber's leading reading)
// and truncated toward zero, as the stored settings expect; a value beyond what an int holds is never
// cast: sizes and gaps take the nearer end of the range (and are then refused or limited by the dialog's
// own checks), margins are refused.
namespace OutputUnits
{
// Unit systems as the settings store them.
constexpr int kImperial = 0;
constexpr int kMetric = 1;

// "%.1f" millimetres, or "%.2f" inches.
QString FormatTenths(int nTenths, int nUnits);
// Typed value times 10 (metric) or times 254 (imperial), truncated; not-a-number gives 0.
int ReadTenths(const QString& strText, int nUnits);
// A margin as ReadTenths reads it. False, nTenths untouched, when it does not fit an int or is not a
// number.
bool ReadMarginTenths(const QString& strText, int nUnits, int& nTenths);
// A margin as the PLT and PDF pages read it: the typed millimetres, or inches times 25.4 truncated to whole
// millimetres; then times 10, truncated. False, nTenths untouched, as ReadMarginTenths.
bool ReadMillimetreMarginTenths(const QString& strText, int nUnits, int& nTenths);
// "%d" millimetres, or "%.2f" inches.
QString FormatGap(int nMillimetres, int nUnits);
// Typed value (metric) or times 25.4 (imperial), truncated; not-a-number gives 0.
int ReadGap(const QString& strText, int nUnits);
// "mm" or "inch".
QString UnitLabel(int nUnits);
// The precision text: "%.2fMM" of 1/precision, or "%.3finch" of 1/(precision * 25.4).
QString PrecisionText(int nPrecision, int nUnits);
// Digits, ".", "+" and "-" only; a sign only first; at most one ".".
bool IsSizeText(const QString& strText);
// The leading number of a text, 0 when it starts with none (the C library's reading: "inf", "nan" and
// "1e400" give an infinity or not-a-number, which callers storing a length refuse).
double TextToDouble(const QString& strText);
// True when the whole text, blanks around it aside, is a finite number.
bool IsNumber(const QString& strText);
// "%f" with trailing zeros and then a trailing point removed: 210.000000 -> 210, 8.500000 -> 8.5.
QString ShortNumber(double dValue);
// The precision radio for a stored precision already limited to 10..50: 0 high, 1 medium, 2 low.
int PrecisionLevel(int nPrecision);
// Lines per millimetre of the precision radios high, medium and low.
int PrecisionOfLevel(int nLevel);
} // namespace OutputUnits
