#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class QCollator;

// Text helpers shared by the extraction and bill-of-materials engines, the product structure and the
// main program's views: comparing texts whose blanks do not matter, natural sorting, field references
// of expressions, wildcard patterns, plain numbers, path splitting and number text. All are pure
// functions of their arguments and may be called from any thread.

// The text with runs of blanks (U+0020) at both ends dropped and inner runs made one blank.
QString NormalizeBlanks(const QString& str);

// 0 when the texts agree once runs of blanks (U+0020) at both ends are dropped and inner runs count as one
// blank; otherwise negative or positive. ignoreCase non-zero ignores letter case.
int MeaningCompare(const QString& a, const QString& b, int ignoreCase);

// Natural order: runs of digits compare by value, other runs by a case-insensitive collation of the
// user's locale; blanks at both ends do not count.
int BlendCompare(const QString& a, const QString& b);
// The same order with the text runs compared by the given collation.
int BlendCompare(const QString& a, const QString& b, const QCollator& collator);

// Appends the names written in square brackets, in order of first occurrence, skipping any name that the
// array already holds without regard to case.
void ExtractFields(const QString& strExpression, QStringList& fields);

// 0 for an empty text or one bracketed field reference, else 1.
int IsVBAExpression(const QString& strText);

// 1 when the name is one of the seven system field keywords (exactly, with case).
int IsSysField(const QString& strName);
// The display label of a system field keyword: its string-table text, else its built-in label; empty for
// any other name.
QString SysFieldLabel(const QString& strName);

// Pattern elements: '?' any character, '#' a digit, '*' any run, [abc] one of a set, '/' escapes the next
// character. Bit 0 of nFlags set: letters must match exactly; clear: letter case is ignored.
int WildcardMatch(const QString& strText, const QString& strPattern, uint16_t nFlags);

// 1 for an optional sign followed by digits with at most one '.'; the empty text and a lone sign count.
int IsNumericText(const QString& strText);

// Splits at the last backslash: the name after it (the whole path when there is none) and the folder
// before it (empty when there is none). Either output may be null.
void SplitPath(const QString& strPath, QString* pName, QString* pFolder);

// Fixed-point text with the given decimals (six when negative), '.' as point; trimZeros removes
// trailing zeros after the point and then a trailing point.
void DoubleToString(double dValue, QString& strText, int nDecimals, int trimZeros);
