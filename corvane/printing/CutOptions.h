#pragma once

#include <QString>

class CPrintSettingConfig;

// The cut guides and the stack order as a caller outside the dialogs names them (the command line's
// --cut-lines, --cut-order and --stack-order): each applied to a print settings object for one run.
namespace CutOptions
{
// "off", "lines" or "marks" into the settings' cut lines; false, with the settings untouched, for any
// other text.
bool ApplyCutLines(CPrintSettingConfig& settings, const QString& strValue);
// The cuts numbered in the sheet's margin.
void ApplyCutOrder(CPrintSettingConfig& settings);
// Place 1 of every sheet filled before place 2.
void ApplyStackOrder(CPrintSettingConfig& settings);
} // namespace CutOptions
