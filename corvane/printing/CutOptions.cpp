#include "corvane/printing/CutOptions.h"

#include "morrowfen/drawing/CutPlan.h"
#include "morrowfen/settings/PrintSettingConfig.h"

bool CutOptions::ApplyCutLines(CPrintSettingConfig& settings, const QString& strValue)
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

void CutOptions::ApplyCutOrder(CPrintSettingConfig& settings)
{
    settings.m_bCutOrder = 1;
}

void CutOptions::ApplyStackOrder(CPrintSettingConfig& settings)
{
    settings.m_bStackOrder = 1;
}
