/*
 * Keeps a source file's path, digest, invoice identity and page ids, and passes work on to the
 * pages. The document stores ids rather than pointers, so each operation opens every viewport anew
 * and passes over an id that no longer gives an object. Operations with a result fold the
 * viewports' results into one, where a negative value wins over 0. Saving writes the ids in list
 * order and loading rebuilds the list from them, so the reading order set up by AddViewPort
 * survives.
 */
#include "morrowfen/drawing/DrawingDoc.h"

#include "morrowfen/objectmodel/QvCodes.h"

#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvMD5.h"
#include "morrowfen/objectmodel/QvXml.h"

#include <algorithm>

QV_IMPLEMENT_DYNCREATE(CDrawingDoc, CInforObject)

namespace
{
constexpr double kRowTolerance = 2.0;
} // namespace

// The copy takes over the ids, so both documents refer to the same viewports, and the digest is
// carried over without reading the file.
CDrawingDoc::CDrawingDoc(const CDrawingDoc& other)
    : CInforObject(other), m_viewPorts(other.m_viewPorts), m_strFullPath(other.m_strFullPath),
      m_strHash(other.m_strHash), m_identity(other.m_identity)
{
}

CDrawingDoc& CDrawingDoc::operator=(const CDrawingDoc& other)
{
    if (this != &other)
    {
        CInforObject::operator=(other);
        m_viewPorts = other.m_viewPorts;
        m_strFullPath = other.m_strFullPath;
        m_strHash = other.m_strHash;
        m_identity = other.m_identity;
    }
    return *this;
}

// The viewport is opened even for a plain append, because that is how an id without an object is
// turned away. Duplicates are not looked for.
void CDrawingDoc::AddViewPort(CInforDbObjectID viewPort, int bReadingOrder)
{
    QvSmartPtr<CViewPort> added = viewPort.SafeOpenObject();
    if (!added)
        return;
    if (!bReadingOrder)
    {
        m_viewPorts.push_back(viewPort);
        return;
    }
    const DwPoint n = added->GetLowerLeft();
    // Inserts before the first listed viewport that the new one precedes, which relies on the list
    // already being in reading order. With (0, 100) and (210, 100) listed, a new corner at (105,
    // 101) is in the same row, passes the first and goes before the second; one at (0, 50)
    // precedes neither and is appended. Corners within the tolerance in both directions count as
    // equal, so the newcomer goes behind.
    for (auto it = m_viewPorts.begin(); it != m_viewPorts.end(); ++it)
    {
        QvSmartPtr<CViewPort> listed = it->SafeOpenObject();
        if (!listed)
            continue;
        const DwPoint p = listed->GetLowerLeft();
        if (n.y > p.y + kRowTolerance || (n.y >= p.y - kRowTolerance && p.x - kRowTolerance > n.x))
        {
            m_viewPorts.insert(it, viewPort);
            return;
        }
    }
    m_viewPorts.push_back(viewPort);
}

// SetFileName leaves the stored digest alone, so after a change of path the old one is returned
// until bRecompute is set. An empty digest is not remembered as a failure: the next call tries
// again. The returned reference shows later changes of the member.
const QString& CDrawingDoc::GetHashValue(int bRecompute)
{
    if (bRecompute || m_strHash.isEmpty())
    {
        QvMD5 md5;
        m_strHash = md5.ToMD5W(m_strFullPath);
    }
    return m_strHash;
}

void CDrawingDoc::GetHashValue(std::wstring& strOut, int bRecompute)
{
    strOut = GetHashValue(bRecompute).toStdWString();
}

void CDrawingDoc::CreateDefaultDrawingWindow(std::list<CDrawingWindow*>& out, int bInMillimetres)
{
    for (const CInforDbObjectID& id : m_viewPorts)
    {
        QvSmartPtr<CViewPort> viewPort = id.SafeOpenObject();
        if (!viewPort)
            continue;
        if (CDrawingWindow* pWindow = viewPort->CreateDefaultDrawingWindow(bInMillimetres))
            out.push_back(pWindow);
    }
}

int CDrawingDoc::DigInformation(int nMode, CInforKestrinConfig* pConfig, CKestrinContex* pContext)
{
    int nResult = 0;
    for (const CInforDbObjectID& id : m_viewPorts)
    {
        QvSmartPtr<CViewPort> viewPort = id.SafeOpenObject();
        if (!viewPort)
            continue;
        // Starting from 0, results of 3, -1 and 0 give -1, and positive results never show. The
        // cancel test comes after this line, so the result of the viewport that was interrupted
        // still counts.
        nResult = std::min(nResult, viewPort->DigInformation(nMode, pConfig, pContext));
        if (pContext && pContext->m_nStatus == QvStatus::Cancelled)
            break;
    }
    return nResult;
}

void CDrawingDoc::PrepareInformation()
{
    for (const CInforDbObjectID& id : m_viewPorts)
    {
        if (QvSmartPtr<CViewPort> viewPort = id.SafeOpenObject())
            viewPort->PrepareInformation();
    }
}

// Folds the results as DigInformation does, but has no cancel test, so every viewport that opens
// is signed even after one reports a failure.
int CDrawingDoc::Sign(int nMode, CInforTableConfig* pTable, const QString& strText, CKestrinContex* pContext)
{
    int nResult = 0;
    for (const CInforDbObjectID& id : m_viewPorts)
    {
        QvSmartPtr<CViewPort> viewPort = id.SafeOpenObject();
        if (viewPort)
            nResult = std::min(nResult, viewPort->Sign(nMode, pTable, strText, pContext));
    }
    return nResult;
}

void CDrawingDoc::ClearInforTables(CKestrinContex* pContext)
{
    for (const CInforDbObjectID& id : m_viewPorts)
    {
        QvSmartPtr<CViewPort> viewPort = id.SafeOpenObject();
        if (viewPort)
            viewPort->ClearInforTables(pContext);
    }
}

void CDrawingDoc::AssignHandle(CInforProject* pProject, int bRenew)
{
    for (const CInforDbObjectID& id : m_viewPorts)
    {
        QvSmartPtr<CViewPort> viewPort = id.SafeOpenObject();
        if (viewPort)
            viewPort->AssignHandle(pProject, bRenew);
    }
    CInforObject::AssignHandle(pProject, bRenew);
}

int CDrawingDoc::LoadDoc(CKestrinContex*)
{
    return 0;
}

// Returns 0 at the first field that cannot be written, leaving what was already added in the
// element. FullPath is written before Hash and InvoiceIdentity, and LoadFromXML depends on that
// order.
int CDrawingDoc::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    if (!SaveInforObjectField(element, nLevel, pContext) ||
        !QvXml::AppendTextField(element, "FullPath", m_strFullPath, nLevel) ||
        !QvXml::AppendTextField(element, "Hash", m_strHash, nLevel))
        return 0;
    // Only documents whose identity was read get the field, so that other tasks are written as before.
    if (m_identity.IsKnown())
    {
        pugi::xml_node identity =
            QvXml::AppendTextField(element, "InvoiceIdentity", InvoiceIdentity::ToStored(m_identity), nLevel);
        if (!identity)
            return 0;
        // The seller as attributes, which earlier versions pass over.
        if (!m_identity.m_strSellerName.isEmpty())
            identity.append_attribute("SellerName")
                .set_value(m_identity.m_strSellerName.toUtf8().constData());
        if (!m_identity.m_strSellerTaxId.isEmpty())
            identity.append_attribute("SellerTaxId")
                .set_value(m_identity.m_strSellerTaxId.toUtf8().constData());
    }
    pugi::xml_node list = QvXml::AppendField(element, "ViewPortList", nLevel);
    if (!list)
        return 0;
    for (const CInforDbObjectID& id : m_viewPorts)
    {
        if (!AppendIdField(list, "ObjHandle", id, nLevel + 1))
            return 0;
    }
    if (!m_viewPorts.empty() && !QvXml::CloseElement(list, nLevel + 1))
        return 0;
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

int CDrawingDoc::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    // Only the viewport list is reset; a field whose element is absent keeps its present value.
    m_viewPorts.clear();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "CInforObject"))
            CInforObject::LoadFromXML(child, pContext, pData);
        else if (QvXml::NameIs(child, "FullPath"))
        {
            // The path must be set before LoadDoc, which has no other argument to find the file
            // by. Stored fields that follow then replace what the reading has set. The result is
            // not used, so a file that cannot be read does not stop the loading.
            m_strFullPath = QvXml::Text(child);
            // A reader's document reads its file again before the rest of the element.
            LoadDoc(pContext);
        }
        else if (QvXml::NameIs(child, "Hash"))
            m_strHash = QvXml::Text(child);
        else if (QvXml::NameIs(child, "InvoiceIdentity"))
        {
            m_identity = InvoiceIdentity::FromStored(QvXml::Text(child));
            if (m_identity.IsKnown())
            {
                // An absent attribute reads as an empty text, so tasks stored without a seller
                // load with both seller fields empty.
                m_identity.m_strSellerName =
                    QString::fromUtf8(child.attribute("SellerName").value()).simplified();
                m_identity.m_strSellerTaxId =
                    InvoiceIdentity::TaxIdOf(QString::fromUtf8(child.attribute("SellerTaxId").value()));
            }
        }
        else if (QvXml::NameIs(child, "ViewPortList"))
        {
            for (pugi::xml_node item = child.first_child(); item; item = item.next_sibling())
            {
                if (QvXml::NameIs(item, "ObjHandle"))
                    m_viewPorts.push_back(IdFromXML(item, pContext));
            }
        }
    }
    return 1;
}
