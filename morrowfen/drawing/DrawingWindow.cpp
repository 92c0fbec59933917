/*
 * Places one page on a sheet: it holds the size, turn, margins, position and scale of the window
 * and works out the rectangle the page takes up. The page itself is a viewport known only by id,
 * which OpenViewPort resolves on each call, and questions about content are passed on to it. Width
 * and length describe the window as it lies, so turning swaps them, while the margins stay tied to
 * the page's own sides. One field table drives copying, saving and loading, so these three stay in
 * step.
 */
#include "morrowfen/drawing/DrawingWindow.h"

#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/TextUtilities.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ObjectFields.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

QV_IMPLEMENT_DYNCREATE(CDrawingWindow, CInforObject)

namespace
{
using Fields = ObjectFields<CDrawingWindow>;
} // namespace

// The single list of fields for operator=, SaveToXML and LoadFromXML. A new member without an
// entry here would be neither copied nor stored, since none of the three names members one by one,
// apart from the viewport id reset before loading.
struct CDrawingWindow::FieldTable
{
    using F = ObjectField<CDrawingWindow>;
    using C = CDrawingWindow;
    static constexpr F kFields[] = {
        F::Base(),
        F::Text("Declare", &C::m_strDeclare),
        F::Text("Key", &C::m_strKey),
        F::Id("ViewPortID", &C::m_viewPort),
        // Width and length in one element; a text without a comma gives the A3 landscape size.
        F::Custom(
            "Legend",
            [](const C& window, pugi::xml_node element, const char* lpszName, int nLevel, CKestrinContex*)
            {
                return !!QvXml::AppendTextField(
                    element, lpszName, Fields::FormatPoint(DwPoint(window.m_dWidth, window.m_dLength)),
                    nLevel);
            },
            [](C& window, pugi::xml_node node, CKestrinContex*)
            {
                if (!Fields::ParsePoint(QvXml::Text(node), window.m_dWidth, window.m_dLength))
                {
                    window.m_dWidth = 420.0;
                    window.m_dLength = 297.0;
                }
            },
            [](C& target, const C& source)
            {
                target.m_dWidth = source.m_dWidth;
                target.m_dLength = source.m_dLength;
            }),
        F::Point("Position", &C::m_ptPosition),
        F::Double("AutoFitScale", &C::m_dAutoFitScale),
        F::Int("Rotated", &C::m_bRotated),
        F::Int("CanRotate", &C::m_bCanRotate),
        F::Int("EnablePrint", &C::m_bEnablePrint),
        F::Int("Arranged", &C::m_bArranged).NotStored(),
        F::Double("LeftDeflate", &C::m_dLeftDeflate),
        F::Double("RightDeflate", &C::m_dRightDeflate),
        F::Double("TopDeflate", &C::m_dTopDeflate),
        F::Double("BottomDeflate", &C::m_dBottomDeflate),
    };
};

// The base is built empty rather than from other, and the assignment then fills everything, with
// the Base entry of the table standing for the base part.
CDrawingWindow::CDrawingWindow(const CDrawingWindow& other) : CInforObject()
{
    *this = other;
}

CDrawingWindow& CDrawingWindow::operator=(const CDrawingWindow& other)
{
    if (this != &other)
        Fields::Copy(*this, other, FieldTable::kFields);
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

// Without bKeepSize the sides are swapped only when the flag really changes: 210 × 297 becomes 297
// × 210 on the first call with 1, and a second such call does nothing. bKeepSize is for a caller
// whose width and length already fit the new turn.
void CDrawingWindow::SetRotated(int bRotated, int bKeepSize)
{
    if (!bKeepSize && bRotated != m_bRotated)
        std::swap(m_dWidth, m_dLength);
    m_bRotated = bRotated;
}

// Unlike SetRotated this swaps on every call, so two calls restore the window. Position and
// margins are left as they are.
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

// Margins are taken off before scaling, so they shrink or grow together with the page. GetRect
// works the same way, and its extent equals this size.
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

// The position is the corner of the trimmed and scaled window, not of the full page. With 210 ×
// 297, no margins, scale 0.5 and position (10, 20), the rectangle runs from (10, 20) to (115,
// 168.5).
void CDrawingWindow::GetRect(double& x1, double& y1, double& x2, double& y2) const
{
    const DwSize size = GetSize(1);
    x1 = m_ptPosition.x;
    y1 = m_ptPosition.y;
    x2 = x1 + m_dAutoFitScale * size.x;
    y2 = y1 + m_dAutoFitScale * size.y;
}

// Does not depend on the turn, even when trimmed, because GetSize turns the margins along with the
// sides. The same holds for GetLonger.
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
    return Fields::SaveElement(*this, FieldTable::kFields, element, nLevel, pContext);
}

int CDrawingWindow::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    // Cleared first so that an element without a ViewPortID does not leave the window tied to its
    // earlier viewport.
    m_viewPort.SetNull();
    Fields::LoadElement(*this, FieldTable::kFields, element, pContext, pData);
    return 1;
}

// Gives null when the id is unset or its object cannot be opened, so every caller tests the result
// before using it.
QvSmartPtr<CViewPort> CDrawingWindow::OpenViewPort() const
{
    return m_viewPort.SafeOpenObject();
}

// The page's own size, not turned, in the units system in force at the time of the call. Width and
// length are compared with it directly, so they have to be in the same units.
DwSize CDrawingWindow::RecommendedSize(const CViewPort& viewPort) const
{
    return viewPort.GetRecomendDrawingWindowSize(CSharedGlobals::GetCurrentUnitsSystem());
}

double CDrawingWindow::GetOutputScale() const
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    if (!viewPort)
        return 1.0;
    const DwSize recommended = RecommendedSize(*viewPort);
    if (recommended.x < 1e-10 || recommended.y < 1e-10)
        return 1.0;
    // Only the width is compared, on the understanding that both sides have the same ratio. On a
    // turned window the width runs along the page's length: for a page of 210 × 297, a turned
    // width of 148.5 gives 148.5 / 297 = 0.5. Margins and the auto-fit scale play no part.
    return m_bRotated ? m_dWidth / recommended.y : m_dWidth / recommended.x;
}

// The reverse of GetOutputScale. Both sides are set anew from the page, so a size with other
// proportions is lost: scale 0.5 on a turned page of 210 × 297 gives 148.5 × 105. A zero or
// negative scale changes nothing.
void CDrawingWindow::SetOutputScale(double dScale)
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    if (!viewPort || dScale < 1e-10)
        return;
    const DwSize recommended = RecommendedSize(*viewPort);
    if (recommended.x < 1e-10 || recommended.y < 1e-10)
        return;
    m_dWidth = dScale * (m_bRotated ? recommended.y : recommended.x);
    m_dLength = dScale * (m_bRotated ? recommended.x : recommended.y);
}

// Goes from the window to its viewport and on to the document; a break at either step gives an
// empty name. GetInvoiceIdentity takes the same path and gives an unknown identity instead.
QString CDrawingWindow::GetFileName() const
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    if (!viewPort)
        return QString();
    QvSmartPtr<CDrawingDoc> doc = viewPort->GetDrawingDoc().SafeOpenObject();
    return doc ? doc->GetFileName() : QString();
}

DwInvoiceIdentity CDrawingWindow::GetInvoiceIdentity() const
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    if (!viewPort)
        return {};
    QvSmartPtr<CDrawingDoc> doc = viewPort->GetDrawingDoc().SafeOpenObject();
    return doc ? doc->GetInvoiceIdentity() : DwInvoiceIdentity();
}

// The key comes first, then the declare text, then the file name without its last extension, so a
// shown name of scan.v2.pdf gives scan.v2. A name whose only dot is its first character gives an
// empty label.
void CDrawingWindow::GetLabel(QString& strOut) const
{
    if (!m_strKey.isEmpty())
    {
        strOut = m_strKey;
        return;
    }
    if (!m_strDeclare.isEmpty())
    {
        strOut = m_strDeclare;
        return;
    }
    const QString strName = QvFileName::ShownFileName(GetFileName());
    const qsizetype nDot = strName.lastIndexOf(u'.');
    strOut = nDot >= 0 ? strName.left(nDot) : strName;
}

// Looks up the form for the page's own size, whereas GetOutputFormName uses the window's width and
// length, untrimmed and without the auto-fit scale. Without a viewport it returns 0 and leaves the
// three outputs untouched.
int CDrawingWindow::GetOriginalFormName(QString& strName, int& bLengthened, int& bInexact) const
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    if (!viewPort)
        return 0;
    const DwSize size = RecommendedSize(*viewPort);
    return CSharedGlobals::QueryFormName(size.x, size.y, strName, bLengthened, bInexact);
}

int CDrawingWindow::GetOutputFormName(QString& strName, int& bLengthened, int& bInexact) const
{
    return CSharedGlobals::QueryFormName(m_dWidth, m_dLength, strName, bLengthened, bInexact);
}

// Finds out the object's class first and then picks the matching overload. An object that is
// neither a document nor a viewport counts as not referenced.
bool CDrawingWindow::IsReferenced(CInforDbObjectID id) const
{
    QvSmartPtr<CInforObject> object = id.SafeOpenObject();
    if (!object)
        return false;
    if (object->IsKindOf(QV_RUNTIME_CLASS(CDrawingDoc)))
        return IsReferenced(static_cast<const CDrawingDoc*>(object.Get()));
    if (object->IsKindOf(QV_RUNTIME_CLASS(CViewPort)))
        return IsReferenced(static_cast<const CViewPort*>(object.Get()));
    return false;
}

bool CDrawingWindow::IsReferenced(const CDrawingDoc* pDoc) const
{
    if (!pDoc)
        return false;
    const std::vector<CInforDbObjectID>& ids = *pDoc->GetViewPorts();
    // Compares ids without opening the viewport, so the answer holds even when the viewport can no
    // longer be opened.
    return std::find(ids.begin(), ids.end(), m_viewPort) != ids.end();
}

bool CDrawingWindow::IsReferenced(const CViewPort* pViewPort) const
{
    // The null test matters: without it a null argument would match a window that has no viewport.
    return pViewPort && OpenViewPort().Get() == pViewPort;
}

// Returns -1 for a window without a viewport, as do the other forwarding calls with a status or an
// index. CDrawingDoc passes over a missing viewport instead, so there it does not lower the
// result.
int CDrawingWindow::DigInformation(int nMode, CInforKestrinConfig* pConfig, CKestrinContex* pContext)
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    return viewPort ? viewPort->DigInformation(nMode, pConfig, pContext) : -1;
}

int CDrawingWindow::GetDrawingDeclare(QString& strOut, CInforKestrinConfig* pConfig)
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    return viewPort ? viewPort->GetDrawingDeclare(strOut, pConfig) : -1;
}

int CDrawingWindow::GetDrawingKey(QString& strOut, CInforKestrinConfig* pConfig)
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    return viewPort ? viewPort->GetDrawingKey(strOut, pConfig) : -1;
}

int CDrawingWindow::GetDrawingProperties(CTablePrototype& prototype, std::vector<QvVariant>& values,
                                         CInforKestrinConfig* pConfig)
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    return viewPort ? viewPort->GetDrawingProperties(prototype, values, pConfig) : -1;
}

int CDrawingWindow::GetDrawingProperties(const QString& strName, QvVariant& value,
                                         CInforKestrinConfig* pConfig)
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    return viewPort ? viewPort->GetDrawingProperties(strName, value, pConfig) : -1;
}

int CDrawingWindow::GetSubListTableIndex(CInforKestrinConfig* pConfig)
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    return viewPort ? viewPort->GetSubListTableIndex(pConfig) : -1;
}

int CDrawingWindow::GetInforTableCount()
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    // 0 rather than -1, so that a loop over the tables simply does not run.
    return viewPort ? viewPort->GetInforTableCount() : 0;
}

CInforDbObjectID CDrawingWindow::GetInforTableAt(int i)
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    if (!viewPort)
        throw std::out_of_range("CDrawingWindow::GetInforTableAt");
    return viewPort->GetInforTableAt(i);
}

int CDrawingWindow::GetInforTableSize(int nTable)
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    if (!viewPort)
        throw std::out_of_range("CDrawingWindow::GetInforTableSize");
    return viewPort->GetInforTableSize(nTable);
}

int CDrawingWindow::GetTableRecordAt(CTablePrototype& prototype, int nTable, int nRecord,
                                     std::vector<QvVariant>& values)
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    if (!viewPort)
        throw std::out_of_range("CDrawingWindow::GetTableRecordAt");
    return viewPort->GetTableRecordAt(prototype, nTable, nRecord, values);
}

CInforTable* CDrawingWindow::GetInforTableFromName(const QString& strName)
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    return viewPort ? viewPort->GetInforTableFromName(strName) : nullptr;
}

int CDrawingWindow::GetSysProperty(const QString& strField, QvVariant& value, CKestrinContex* pContext)
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    return viewPort ? viewPort->GetSysProperty(strField, value, pContext) : -1;
}

void CDrawingWindow::GetGeneralProperties(CTableRecord& record, CKestrinContex* pContext)
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    if (viewPort)
        viewPort->GetGeneralProperties(record, pContext);
}

int CDrawingWindow::GetTitleProperties(CTableRecord& record, CKestrinContex* pContext)
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    if (!viewPort)
        return -1;
    // Without a context or a project the configuration stays null and is passed on as such.
    QvSmartPtr<CInforKestrinConfig> config;
    if (pContext && pContext->m_pProject)
        config = pContext->m_pProject->InforKestrinConfig().SafeOpenObject();
    CTablePrototype prototype;
    std::vector<QvVariant> values;
    const int nResult = viewPort->GetDrawingProperties(prototype, values, config.Get());
    // Only the values reach the record; the prototype describing them is dropped here. They
    // replace the record's earlier values even when the result reports a failure.
    record.m_values = values;
    return nResult;
}

// Writes straight into the member that GetLabel reads, and the text stays as it was when there is
// no viewport. UpdateKey does the same for the key.
int CDrawingWindow::UpdateDeclare(CInforKestrinConfig* pConfig)
{
    return GetDrawingDeclare(m_strDeclare, pConfig);
}

int CDrawingWindow::UpdateKey(CInforKestrinConfig* pConfig)
{
    return GetDrawingKey(m_strKey, pConfig);
}

int CDrawingWindow::Sign(int nMode, CInforTableConfig* pTable, const QString& strText,
                         CKestrinContex* pContext)
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    if (!viewPort)
        return -1;
    // The flag belongs to the viewport, so windows showing the same page share it. A repeated
    // signing is reported under this window's key when there is a report, and returns 0 because it
    // is passed over rather than failed. CDrawingDoc::Sign calls the viewports directly and does
    // not come through here.
    if (viewPort->GetFlage() & CViewPort::eSigned)
    {
        if (pContext && pContext->m_pReport)
        {
            const QString strMessage = CSharedGlobals::ErrorWarningText(QvCode::DuplicateSignIgnored,
                                                                        QStringLiteral("图纸重复签字被忽略"));
            pContext->m_pReport->addRecord(QvCode::DuplicateSignIgnored, strMessage, m_strKey);
            pContext->m_pReport->Flush();
        }
        return 0;
    }
    return viewPort->Sign(nMode, pTable, strText, pContext);
}

// The cache is the viewport's, so releasing it also affects other windows on the same page.
void CDrawingWindow::ReleaseDispCach()
{
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    if (viewPort)
        viewPort->ReleaseDispCach();
}
