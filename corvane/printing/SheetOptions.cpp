#include "corvane/printing/SheetOptions.h"

#include "morrowfen/drawing/CutPlan.h"
#include "morrowfen/settings/PrintSettingConfig.h"

bool SheetOptions::ApplyCutLines(CPrintSettingConfig& settings, const QString& strValue)
{
    static const struct
    {
        const char* pszName;
        int nValue;
    } kValues[] = {{"off", CCutPlan::eCutLinesOff},
                   {"lines", CCutPlan::eCutLinesDashed},
                   {"marks", CCutPlan::eCutLinesCornerMarks}};
    for (const auto& v : kValues)
    {
        if (strValue == QLatin1String(v.pszName))
        {
            settings.m_nCutLines = v.nValue;
            return true;
        }
    }
    return false;
}

void SheetOptions::ApplyCutOrder(CPrintSettingConfig& settings)
{
    settings.m_bCutOrder = 1;
}

void SheetOptions::ApplyStackOrder(CPrintSettingConfig& settings)
{
    settings.m_bStackOrder = 1;
}

bool SheetOptions::ApplyDuplex(CPrintSettingConfig& settings, const QString& strValue)
{
    static const char* const kNames[] = {"off", "long", "short"};
    for (int i = 0; i < 3; ++i)
    {
        if (strValue == QLatin1String(kNames[i]))
        {
            settings.m_nDuplex = i;
            return true;
        }
    }
    return false;
}

void SheetOptions::ApplySummary(CPrintSettingConfig& settings)
{
    settings.m_bSummarySheet = 1;
}
