#include "morrowfen/drawing/DrawingWindow.h"

#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/settings/SettingsText.h"

#include <algorithm>
#include <utility>

QV_IMPLEMENT_DYNCREATE(CDrawingWindow, CInforObject)

namespace
{
// "Legend" and "Position": two numbers on either side of the first comma.
bool ParsePair(const QString& strText, double& a, double& b)
{
    const qsizetype nComma = strText.indexOf(u',');
    if (nComma < 0)
        return false;
    a = SettingsText::ToDouble(strText.left(nComma));
    b = SettingsText::ToDouble(strText.mid(nComma + 1));
    return true;
}

QString FormatPair(double a, double b)
{
    return QString::asprintf("%f,%f", a, b);
}
} // namespace

CDrawingWindow::CDrawingWindow(const CDrawingWindow& other) : CInforObject()
{
    *this = other;
}

CDrawingWindow& CDrawingWindow::operator=(const CDrawingWindow& other)
{
    if (this == &other)
        return *this;
    m_strDeclare = other.m_strDeclare;
    m_strKey = other.m_strKey;
    m_viewPort = other.m_viewPort;
    m_dWidth = other.m_dWidth;
    m_dLength = other.m_dLength;
    m_ptPosition = other.m_ptPosition;
    m_dAutoFitScale = other.m_dAutoFitScale;
    m_bRotated = other.m_bRotated;
    m_bCanRotate = other.m_bCanRotate;
    m_bEnablePrint = other.m_bEnablePrint;
    m_bArranged = other.m_bArranged;
    m_dLeftDeflate = other.m_dLeftDeflate;
    m_dRightDeflate = other.m_dRightDeflate;
    m_dTopDeflate = other.m_dTopDeflate;
    m_dBottomDeflate = other.m_dBottomDeflate;
    return *this;
}

void CDrawingWindow::SetDeflate(double dLeft, double dRight, double dTop, double dBottom)
{
    m_dLeftDeflate = dLeft;
    m_dRightDeflate = dRight;
    m_dTopDeflate = dTop;
    m_dBottomDeflate = dBottom;
}

void CDrawingWindow::GetDeflate(double* pLeft, double* pRight, double* pTop, double* pBottom) const
{
    if (pLeft)
        *pLeft = m_dLeftDeflate;
    if (pRight)
        *pRight = m_dRightDeflate;
    if (pTop)
        *pTop = m_dTopDeflate;
    if (pBottom)
        *pBottom = m_dBottomDeflate;
}

void CDrawingWindow::SetRotated(int bRotated, int bKeepSize)
{
    if (!bKeepSize && bRotated != m_bRotated)
        std::swap(m_dWidth, m_dLength);
    m_bRotated = bRotated;
}

void CDrawingWindow::Rotate()
{
    m_bRotated = !m_bRotated;
    std::swap(m_dWidth, m_dLength);
}

DwSize CDrawingWindow::GetSize(int bTrimmed) const
{
    if (!bTrimmed)
        return DwSize(m_dWidth, m_dLength);
    // The margins keep their page meaning: on a turned window top and bottom trim the width.
    if (m_bRotated)
        return DwSize(m_dWidth - (m_dTopDeflate + m_dBottomDeflate),
                      m_dLength - (m_dLeftDeflate + m_dRightDeflate));
    return DwSize(m_dWidth - (m_dLeftDeflate + m_dRightDeflate),
                  m_dLength - (m_dTopDeflate + m_dBottomDeflate));
}

DwSize CDrawingWindow::GetOutputSize() const
{
    return GetSize(1) * m_dAutoFitScale;
}

DwRect CDrawingWindow::GetRect() const
{
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    GetRect(x1, y1, x2, y2);
    return DwRect(x1, y1, x2, y2);
}

void CDrawingWindow::GetRect(double& x1, double& y1, double& x2, double& y2) const
{
    const DwSize size = GetSize(1);
    x1 = m_ptPosition.x;
    y1 = m_ptPosition.y;
    x2 = x1 + m_dAutoFitScale * size.x;
    y2 = y1 + m_dAutoFitScale * size.y;
}

double CDrawingWindow::GetShort(int bTrimmed) const
{
    const DwSize size = GetSize(bTrimmed);
    return std::min(size.x, size.y);
}

double CDrawingWindow::GetLonger(int bTrimmed) const
{
    const DwSize size = GetSize(bTrimmed);
    return std::max(size.x, size.y);
}

int CDrawingWindow::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    if (!SaveInforObjectField(element, nLevel, pContext) ||
        !QvXml::AppendTextField(element, "Declare", m_strDeclare, nLevel) ||
        !QvXml::AppendTextField(element, "Key", m_strKey, nLevel) ||
        !AppendIdField(element, "ViewPortID", m_viewPort, nLevel) ||
        !QvXml::AppendTextField(element, "Legend", FormatPair(m_dWidth, m_dLength), nLevel) ||
        !QvXml::AppendTextField(element, "Position", FormatPair(m_ptPosition.x, m_ptPosition.y), nLevel) ||
        !QvXml::AppendTextField(element, "AutoFitScale", QvXml::FormatDouble(m_dAutoFitScale), nLevel) ||
        !QvXml::AppendTextField(element, "Rotated", QvXml::FormatInt(m_bRotated), nLevel) ||
        !QvXml::AppendTextField(element, "CanRotate", QvXml::FormatInt(m_bCanRotate), nLevel) ||
        !QvXml::AppendTextField(element, "EnablePrint", QvXml::FormatInt(m_bEnablePrint), nLevel) ||
        !QvXml::AppendTextField(element, "LeftDeflate", QvXml::FormatDouble(m_dLeftDeflate), nLevel) ||
        !QvXml::AppendTextField(element, "RightDeflate", QvXml::FormatDouble(m_dRightDeflate), nLevel) ||
        !QvXml::AppendTextField(element, "TopDeflate", QvXml::FormatDouble(m_dTopDeflate), nLevel) ||
        !QvXml::AppendTextField(element, "BottomDeflate", QvXml::FormatDouble(m_dBottomDeflate), nLevel))
        return 0;
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

int CDrawingWindow::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    m_viewPort.SetNull();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (child.type() != pugi::node_element)
            continue;
        const QString strText = QvXml::Text(child);
        if (QvXml::NameIs(child, "CInforObject"))
            CInforObject::LoadFromXML(child, pContext, pData);
        else if (QvXml::NameIs(child, "Declare"))
            m_strDeclare = strText;
        else if (QvXml::NameIs(child, "Key"))
            m_strKey = strText;
        else if (QvXml::NameIs(child, "ViewPortID"))
            m_viewPort = IdFromXML(child, pContext);
        else if (QvXml::NameIs(child, "Legend"))
        {
            if (!ParsePair(strText, m_dWidth, m_dLength))
            {
                m_dWidth = 420.0;
                m_dLength = 297.0;
            }
        }
        else if (QvXml::NameIs(child, "Position"))
        {
            if (!ParsePair(strText, m_ptPosition.x, m_ptPosition.y))
                m_ptPosition = DwPoint(0.0, 0.0);
        }
        else if (QvXml::NameIs(child, "AutoFitScale"))
            m_dAutoFitScale = SettingsText::ToDouble(strText);
        else if (QvXml::NameIs(child, "Rotated"))
            m_bRotated = SettingsText::ToInt(strText);
        else if (QvXml::NameIs(child, "CanRotate"))
            m_bCanRotate = SettingsText::ToInt(strText);
        else if (QvXml::NameIs(child, "EnablePrint"))
            m_bEnablePrint = SettingsText::ToInt(strText);
        else if (QvXml::NameIs(child, "LeftDeflate"))
            m_dLeftDeflate = SettingsText::ToDouble(strText);
        else if (QvXml::NameIs(child, "RightDeflate"))
            m_dRightDeflate = SettingsText::ToDouble(strText);
        else if (QvXml::NameIs(child, "TopDeflate"))
            m_dTopDeflate = SettingsText::ToDouble(strText);
        else if (QvXml::NameIs(child, "BottomDeflate"))
            m_dBottomDeflate = SettingsText::ToDouble(strText);
    }
    return 1;
}
