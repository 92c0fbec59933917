#pragma once

#include <QString>

#include <string>

// Conversions between the system's multibyte code page (UTF-8 on this platform, whatever the process
// locale) and wide text, for readers of older formats. Each returns 0 or an errno value (EILSEQ for input
// that cannot be converted, ENOMEM when memory runs out) and leaves the target untouched on failure.
// The string forms size the target to hold the terminating null as well: its length is one more than the
// converted text's, and callers rely on that.
int QvMultiByteToWideChar(const char* pSource, std::wstring& strTarget);
int QvWideCharToMultiByte(const wchar_t* pSource, std::string& strTarget);
// The array forms hand over a new[] array that the caller delete[]s.
int QvMultiByteToWideChar(const char* pSource, wchar_t*& pTarget);
int QvWideCharToMultiByte(const wchar_t* pSource, char*& pTarget);

// Writes value with a fixed number of decimals, '.' as the decimal separator whatever the locale, and
// returns 1. Modes 4 to 7 and 12 and more drop the zero before the point of values below 1; modes 8 and
// more drop trailing zeros after the point, and the point when nothing follows it.
int ConvertRealToString(double dValue, int nDecimals, int nMode, QString& strText);
