#pragma once

#include <QString>
#include <QStringList>

// How the watermark dialogs read and write the texts of a watermark record; no widgets here. Units: 1
// metric (millimetres shown), otherwise inches; stored sizes and offsets are tenths of a millimetre.
namespace WaterMarkLogic
{
// Spacing kinds of the gap combos.
constexpr int kFixedGap = 3;
constexpr int kMultipleGap = 4;

// The name of a new watermark: the base name, followed by one more than the largest number that any
// name made of the base name and digits carries ("" counting 0); the base name alone when none is.
QString NextName(const QStringList& names, const QString& strBase);
// The rename check of a tab label: 0 accepted, 1 refused without a word (empty, "  +  " or unchanged),
// 2 refused as a duplicate of another tab's label.
int CheckRename(const QStringList& labels, int nIndex, const QString& strNew);
// The picture path as its label shows it: whole below 37 characters, else "..." and the end from a
// folder separator on.
QString PictureLabel(const QString& strPath);
// Scale text ("自动" or "150%") to percent, 0 automatic.
int ScaleFromText(const QString& strText, const QString& strAutomatic);
QString ScaleText(int nScale, const QString& strAutomatic);
// Text size: "自动" is 0; a number is millimetres (metric) or inches, stored in tenths of a millimetre.
int SizeFromText(const QString& strText, int nUnits, const QString& strAutomatic);
QString SizeText(int nSize, int nUnits, const QString& strAutomatic);
// Offsets in tenths of a millimetre, shown "%.1lf" mm or "%.2lf" inch.
int OffsetFromText(const QString& strText, int nUnits);
QString OffsetText(int nOffset, int nUnits);
// The stored gap value of an edit's text.
QString GapValueFromText(const QString& strText, int nKind, int nUnits, const QString& strSuffix);
// The text a gap edit shows for a stored value.
QString GapTextOf(const QString& strValue, int nKind, int nUnits, const QString& strSuffix);
// A Windows colour value (red in the low byte) and back.
unsigned ColorToRgb(int nColor);
int RgbToColor(unsigned nRgb);
// An MFC file filter ("desc|patterns|...||") as a Qt name filter list.
QString QtFilter(const QString& strMfcFilter);
} // namespace WaterMarkLogic
