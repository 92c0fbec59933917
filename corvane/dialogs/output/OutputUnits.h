#pragma once

#include <QString>

// Conversions between stored lengths and the texts the print settings dialogs show and read: stored
// lengths are tenths of a millimetre (sizes, margins) or whole millimetres (gaps); the dialogs show
// millimetres or inches. Typed values are truncated toward zero, as the stored settings expect.
namespace OutputUnits
{
// Unit systems as the settings store them.
constexpr int kImperial = 0;
constexpr int kMetric = 1;

// "%.1f" millimetres, or "%.2f" inches.
QString FormatTenths(int nTenths, int nUnits);
// Typed value times 10 (metric) or times 254 (imperial), truncated.
int ReadTenths(const QString& strText, int nUnits);
// "%d" millimetres, or "%.2f" inches.
QString FormatGap(int nMillimetres, int nUnits);
// Typed value (metric) or times 25.4 (imperial), truncated.
int ReadGap(const QString& strText, int nUnits);
// "mm" or "inch".
QString UnitLabel(int nUnits);
// The precision text: "%.2fMM" of 1/precision, or "%.3finch" of 1/(precision * 25.4).
QString PrecisionText(int nPrecision, int nUnits);
// Digits, ".", "+" and "-" only; a sign only first; at most one ".".
bool IsSizeText(const QString& strText);
// The leading number of a text, 0 when it starts with none (the C library's reading).
double TextToDouble(const QString& strText);
// True when the whole text, blanks around it aside, is a number.
bool IsNumber(const QString& strText);
// "%f" with trailing zeros and then a trailing point removed: 210.000000 -> 210, 8.500000 -> 8.5.
QString ShortNumber(double dValue);
// The precision radio for a stored precision already limited to 10..50: 0 high, 1 medium, 2 low.
int PrecisionLevel(int nPrecision);
// Lines per millimetre of the precision radios high, medium and low.
int PrecisionOfLevel(int nLevel);
} // namespace OutputUnits
