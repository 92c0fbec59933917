#pragma once

#include <QString>

class CPrintSettingConfig;

// The sheet options as a caller outside the dialogs names them (the command line's --cut-lines,
// --cut-order, --stack-order and --duplex): each applied to a print settings object for one run.
namespace SheetOptions
{
// "off", "lines" or "marks" into the settings' cut lines; false, with the settings untouched, for any
// other text.
bool ApplyCutLines(CPrintSettingConfig& settings, const QString& strValue);
// The cuts numbered in the sheet's margin.
void ApplyCutOrder(CPrintSettingConfig& settings);
// Place 1 of every sheet filled before place 2.
void ApplyStackOrder(CPrintSettingConfig& settings);
// "off", "long" or "short" into the settings' two-sided printing; false, with the settings untouched, for
// any other text.
bool ApplyDuplex(CPrintSettingConfig& settings, const QString& strValue);
// A summary sheet in front of the job.
void ApplySummary(CPrintSettingConfig& settings);
} // namespace SheetOptions
