/*
 * Builds a table field and reports as a bit mask in which of its four members two fields differ.
 */
#include "morrowfen/extraction/DrawingInfoField.h"

#include "morrowfen/extraction/TextUtilities.h"

CDrawingInfoField::CDrawingInfoField(const QString& strName, const QString& strLabel, VARENUM vt, int nFlag)
    : m_strName(strName), m_strLabel(strLabel), m_nType(vt), m_nFlag(nFlag)
{
    // The label is looked up only here, so setting the system flag afterwards does not fill an
    // empty label.
    if ((nFlag & eSystem) && strLabel.isEmpty())
        m_strLabel = SysFieldLabel(strName);
}

uint32_t CDrawingInfoField::Compare(const CDrawingInfoField& other) const
{
    uint32_t nMask = 0;
    if (m_strLabel != other.m_strLabel)
        nMask |= 1;
    if (m_strName != other.m_strName)
        nMask |= 2;
    if (m_nType != other.m_nType)
        nMask |= 4;
    if (m_nFlag != other.m_nFlag)
        nMask |= 8;
    return nMask;
}
