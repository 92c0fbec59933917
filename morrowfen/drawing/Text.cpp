/*
 * Builds and copies texts. Copy construction and assignment share CopyFields, but only assignment
 * also copies the persistent base part.
 */
#include "morrowfen/drawing/Text.h"

QV_IMPLEMENT_DYNCREATE(CText, CInforObject)

CText::CText(const DwPoint& ptAttach, const QString& strContents, double dHeight, char cHAlign, char cVAlign)
    : m_ptAttach(ptAttach), m_dHeight(dHeight), m_cHAlign(cHAlign), m_cVAlign(cVAlign),
      m_strContents(strContents)
{
}

CText::CText(const CText& other) : CInforObject()
{
    CopyFields(other);
}

CText& CText::operator=(const CText& other)
{
    if (this != &other)
    {
        CInforObject::operator=(other);
        CopyFields(other);
    }
    return *this;
}

// A field added to the class must be added here too, or both ways of copying will lose it.
void CText::CopyFields(const CText& other)
{
    m_ptAttach = other.m_ptAttach;
    m_dHeight = other.m_dHeight;
    m_ptXDirect = other.m_ptXDirect;
    m_cHAlign = other.m_cHAlign;
    m_cVAlign = other.m_cVAlign;
    m_strContents = other.m_strContents;
    m_box = other.m_box;
    m_pSourceObj = other.m_pSourceObj;
}
