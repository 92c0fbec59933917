#pragma once

#include "morrowfen/settings/DrawingProportion.h"
#include "morrowfen/settings/SettingConfig.h"

#include <vector>

// The scales offered to the user, metric ("1:50") and imperial (1/4" = 1'-0"). Turns the numbers of a
// scale into its text, preferring a listed scale, and a text into its numbers. Copied by value; used on
// the user-interface thread.
class CProportionList : public CSettingConfig
{
    QV_DECLARE_DYNCREATE(CProportionList)

public:
    CProportionList();
    CProportionList(const CProportionList& other);
    CProportionList& operator=(const CProportionList& other);

    using CSettingConfig::Compare;
    // 2 when the counts differ, 1 when a scale differs, 0 when equal.
    unsigned long Compare(const CProportionList& other) const;

    // Empties the list and fills it with the 38 built-in scales; returns 1.
    int Initial();

    int Load(const QString& strSetName = QString()) override;
    int Save(const QString& strSetName = QString()) override;
    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

    // Index of the listed scale of the current unit system with this paper/drawing ratio, or -1.
    int Match(double dRatio) const;
    // 1 for a listed ratio or a whole or half-whole one (3:1, 1:1.5).
    int IsProportionValid(double dRatio) const;
    // Gives the scale its canonical numbers and text; 0 (scale unchanged) for unusable numbers.
    int NormalizeProportion(CDrawingProportion& scale) const;
    // Reads the numbers of a scale from its text; 0 (scale unchanged) for a text that is no scale.
    int ParseProportion(CDrawingProportion& scale) const;

    std::vector<CDrawingProportion> m_proportions;
};
