#pragma once

#include "morrowfen/objectmodel/Variant.h"

#include <QString>

#include <cstdint>

// One field of a table prototype: its key, the label shown to the user, the variant type its values are
// converted to and its flag bits. A plain value.
class CDrawingInfoField
{
public:
    enum Flags : int32_t
    {
        eKey = 1,
        eDeclaration = 2,
        eIndex = 4,
        eHidden = 8,
        eSystem = 16,
        eSignature = 32,
    };

    CDrawingInfoField() = default;
    // A system field without label takes the display label of its keyword.
    CDrawingInfoField(const QString& strName, const QString& strLabel, VARENUM vt, int nFlag);

    // Difference bits: 1 labels, 2 names, 4 types, 8 flags; 0 when equal.
    uint32_t Compare(const CDrawingInfoField& other) const;

    QString m_strName;
    QString m_strLabel;
    int32_t m_nType = VT_BSTR;
    int32_t m_nFlag = 0;
};
