/*
 * Builds a bill of materials by filing detail records into named subtotals, computes one total
 * record per subtotal, and saves and loads the result as XML. A run is BeginSum, then AddDetail as
 * often as needed, then EndSum. The node form of AddDetail walks the product structure and widens
 * short records to the definition's columns; the record form filters and classifies each one, and
 * File puts an accepted record into its subtotal. The definition given to BeginSum is borrowed and
 * used until EndSum, while its two prototypes are copied, so that saving and loading do without
 * it.
 */
#include "morrowfen/extraction/BOMTable.h"

#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/extraction/TextUtilities.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ProductStructureNode.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvNumber.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <new>
#include <stdexcept>

QV_IMPLEMENT_DYNCREATE(CBOMTable, CInforObject)

namespace
{

QString ValueText(const QvVariant& value)
{
    QString str;
    value.ToText(str);
    return str;
}

// Turns the result of a sum expression into a number to add. Text goes through LeadingDouble, and
// a type not listed counts as 0, so it leaves the sum unchanged.
double SummandOf(const QvVariant& value)
{
    switch (value.Type())
    {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
        return static_cast<double>(value.IntegerValue());
    // Cast back to unsigned before the conversion, so that a value of 2^63 or more is not added as
    // a negative number: the bits of 2^64 - 1 read as signed would give -1.
    case VT_UI8:
        return static_cast<double>(static_cast<uint64_t>(value.IntegerValue()));
    case VT_R4:
    case VT_R8:
        return value.DoubleValue();
    case VT_BSTR:
        return QvNumber::LeadingDouble(value.StringValue());
    default:
        return 0.0;
    }
}

// Names must match exactly, case included, unlike subtotal names, which go through MeaningCompare.
// The first of two equal names wins; -1 means there is no such column.
int FieldIndexWithCase(const CTablePrototype& prototype, const QString& strName)
{
    for (int i = 0; i < prototype.GetSize(); ++i)
    {
        if (prototype.m_fields[static_cast<size_t>(i)].m_strName == strName)
            return i;
    }
    return -1;
}

void ReportOutOfMemory(CKestrinContex* pContext)
{
    // Set before the context is looked at, so the error code is there even for a caller without a
    // context or report. With a report, the context is also marked cancelled.
    CSharedGlobals::SetLastErrorCode(QvCode::MemoryAllocError);
    if (!pContext || !pContext->m_pReport)
        return;
    pContext->m_nStatus = QvStatus::Cancelled;
    const QString strDefault = QStringLiteral("内存分配错误");
    QString strText =
        CResourceString(CSharedGlobals::ResourceIDFromErrorWarningCode(QvCode::MemoryAllocError), strDefault)
            .Text();
    if (strText.isEmpty())
        strText = strDefault;
    pContext->m_pReport->addRecord(QvCode::MemoryAllocError, strText, QStringLiteral("CBOMTable::Generate"));
}
} // namespace

// Stores the source object by its handle only, not its content. LoadFromXML finds the two children
// by these element names, so both sides must change together.
int CBillRecord::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) const
{
    pugi::xml_node values = QvXml::AppendField(element, "BillRecord", nLevel);
    if (!values)
        return 0;
    m_record.SaveToXML(values, nLevel + 1, pContext);
    // An erased or missing object is stored as the null handle.
    CInfoHandle handle;
    if (!m_ref.IsNull())
    {
        if (const QvSmartPtr<CInforObject> pObject = m_ref.SafeOpenObject(QvDw::eRead, false))
            handle = pObject->RetHandle();
    }
    if (!QvXml::AppendTextField(element, "RefObjID", handle.ToAscii(), nLevel))
        return 0;
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

int CBillRecord::LoadFromXML(pugi::xml_node element, const CTablePrototype& billPrototype,
                             CKestrinContex* pContext)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "BillRecord"))
        {
            m_record = CTableRecord();
            m_record.LoadFromXML(child, billPrototype);
        }
        else if (QvXml::NameIs(child, "RefObjID"))
        {
            // Cleared first, so that a handle that is null, or a context without a project, leaves
            // a null reference and not the one held before.
            m_ref.SetNull();
            CInforProject* pProject = pContext ? pContext->m_pProject : nullptr;
            const CInfoHandle handle(QvXml::Text(child).trimmed());
            if (pProject && !handle.isNull())
                m_ref = CInforDbSoftPointerId(CInforDbObjectID(pProject->FromHandle(handle)));
        }
    }
    return 1;
}

// Builds the total with one text per summary field, in field order, so a column's index is also
// its index in m_total. A field name is a comma-separated list of pieces: "-Type-" gives the
// subtotal's name, "-SumN-" a sum over the bills, and anything else a bill column. Without a
// definition or summary columns the total stays empty.
int CSubtotal::Summarize(CBomDefine* pDefine, const CTablePrototype* pSummaryPrototype,
                         CKestrinContex* pContext)
{
    m_total.m_values.clear();
    if (!pDefine || !pSummaryPrototype || pSummaryPrototype->GetSize() == 0)
        return 0;
    const CTablePrototype& billPrototype = *pDefine->GetBillPrototype();
    int nFailures = 0;
    for (const CDrawingInfoField& field : pSummaryPrototype->m_fields)
    {
        QStringList pieces = field.m_strName.split(QLatin1Char(','));
        // One trailing comma is tolerated: "A,B," splits into "A", "B" and "", and the last is
        // dropped. An empty field name splits into a single empty piece, which is kept and gives
        // an empty text.
        if (pieces.size() > 1 && pieces.back().isEmpty())
            pieces.removeLast();
        QString strOutput;
        for (qsizetype p = 0; p < pieces.size(); ++p)
        {
            // Written before every piece but the first, even when the piece itself turns out to
            // add nothing.
            if (p > 0)
                strOutput += pDefine->m_strSumTableMergeSeparator;
            const QString strPiece = pieces[p].trimmed();
            if (strPiece == QLatin1String("-Type-"))
            {
                strOutput += m_strName;
                continue;
            }
            // The length test asks for at least one character between "-Sum" and the closing "-";
            // "-Sum-" itself has 5 and is looked up as a column name instead.
            if (strPiece.size() > 5 && strPiece.startsWith(QLatin1String("-Sum")) &&
                strPiece.endsWith(QLatin1Char('-')))
            {
                // Expressions are numbered from 1 in the name and from 0 in the list: "-Sum3-" has
                // 6 characters, mid(4, 1) is "3", and n becomes 2. A number outside the list is
                // not an error; the sum stays 0 and is still written.
                const long long n = QvNumber::LeadingInt64(strPiece.mid(4, strPiece.size() - 5)) - 1;
                double dSum = 0.0;
                if (n >= 0 && n < static_cast<long long>(pDefine->m_sumExpressionDefines.size()))
                {
                    CSumExpressionDefine& sum = pDefine->m_sumExpressionDefines[static_cast<size_t>(n)];
                    for (const CBillRecord& bill : m_bills)
                    {
                        QvVariant value;
                        if (sum.Calculate(&bill.GetBillRecord(), pContext, value))
                            dSum += SummandOf(value);
                        else
                            ++nFailures;
                    }
                }
                strOutput += ValueText(QvVariant(dSum));
                continue;
            }
            const int nIndex = strPiece.isEmpty() ? -1 : FieldIndexWithCase(billPrototype, strPiece);
            if (nIndex < 0 || m_bills.empty())
                continue;
            const QvVariant& first = m_bills.front().GetBillRecord().GetAt(nIndex);
            // A column's value is shown only if all bills agree on it: "steel", "steel" gives
            // "steel", while "steel", "brass" gives "/". The loop stops at the first difference.
            bool bSame = true;
            for (size_t i = 1; i < m_bills.size() && bSame; ++i)
                bSame = m_bills[i].GetBillRecord().GetAt(nIndex) == first;
            strOutput += bSame ? ValueText(first) : QStringLiteral("/");
        }
        m_total.m_values.emplace_back(strOutput);
    }
    return nFailures;
}

int CSubtotal::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) const
{
    if (!QvXml::AppendTextField(element, "Name", m_strName, nLevel))
        return 0;
    pugi::xml_node bills = QvXml::AppendField(element, "Bills", nLevel);
    if (!bills)
        return 0;
    for (const CBillRecord& bill : m_bills)
    {
        pugi::xml_node record = QvXml::AppendField(bills, "Record", nLevel + 1);
        if (!record)
            return 0;
        bill.SaveToXML(record, nLevel + 2, pContext);
    }
    // CloseElement takes the level of the element's children, here that of "Record", and is
    // skipped when there are none.
    if (!m_bills.empty() && !QvXml::CloseElement(bills, nLevel + 1))
        return 0;
    pugi::xml_node total = QvXml::AppendField(element, "TotalResult", nLevel);
    if (!total)
        return 0;
    m_total.SaveToXML(total, nLevel + 1, pContext);
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

// Appends to m_bills without emptying it, so it is meant for a new subtotal. The prototypes must
// already be loaded, since the bills and the total are read against them.
int CSubtotal::LoadFromXML(pugi::xml_node element, const CTablePrototype& billPrototype,
                           const CTablePrototype& summaryPrototype, CKestrinContex* pContext)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "Name"))
        {
            m_strName = QvXml::Text(child);
        }
        else if (QvXml::NameIs(child, "Bills"))
        {
            for (pugi::xml_node item = child.first_child(); item; item = item.next_sibling())
            {
                if (!QvXml::NameIs(item, "Record"))
                    continue;
                CBillRecord bill;
                bill.LoadFromXML(item, billPrototype, pContext);
                m_bills.push_back(std::move(bill));
            }
        }
        else if (QvXml::NameIs(child, "TotalResult"))
        {
            m_total = CTableRecord();
            m_total.LoadFromXML(child, summaryPrototype);
        }
    }
    return 1;
}

CBOMTable::~CBOMTable()
{
    Clear();
}

CSubtotal* CBOMTable::GetSubtotalAt(int nIndex) const
{
    // Must come before the cast to size_t: a negative index would pass the test against the count
    // and then turn into a huge one.
    if (nIndex < 0)
        throw std::invalid_argument("CBOMTable::GetSubtotalAt");
    if (nIndex >= GetSubtotalCount())
        return nullptr;
    return m_subtotals[static_cast<size_t>(nIndex)];
}

CSubtotal* CBOMTable::FindSubtotal(const QString& strName) const
{
    for (CSubtotal* pSubtotal : m_subtotals)
    {
        if (MeaningCompare(pSubtotal->m_strName, strName, 0) == 0)
            return pSubtotal;
    }
    return nullptr;
}

// The subtotal keeps the spelling of the name that created it; later names that mean the same join
// it. The table owns the object, and the pointer stays valid while others are added, until Clear
// or a load.
CSubtotal* CBOMTable::GetSubtotal(const QString& strName)
{
    if (CSubtotal* pFound = FindSubtotal(strName))
        return pFound;
    CSubtotal* pNew = new (std::nothrow) CSubtotal(strName);
    if (!pNew)
    {
        CSharedGlobals::SetLastErrorCode(QvCode::MemoryAllocError);
        return nullptr;
    }
    m_subtotals.push_back(pNew);
    return pNew;
}

void CBOMTable::Clear()
{
    for (CSubtotal* pSubtotal : m_subtotals)
        delete pSubtotal;
    m_subtotals.clear();
}

// Subtotals already in the table are kept, so a table used again needs Clear first. If the scripts
// cannot be prepared, the prototypes keep their former content although m_pDefine and the
// definition's name are already the new ones.
int CBOMTable::BeginSum(CBomDefine* pDefine, CKestrinContex* pContext)
{
    m_pDefine = pDefine;
    if (!pDefine)
        return 0;
    m_strBomDefName = pDefine->m_strName;
    if (!pDefine->InitialScript(pContext))
        return 0;
    m_billPrototype = *pDefine->GetBillPrototype();
    m_summaryPrototype = *pDefine->GetSummarizePrototype();
    return 1;
}

int CBOMTable::File(const CTableRecord& record, const CInforDbObjectID& source, const QString& strName,
                    CKestrinContex* pContext)
{
    CSubtotal* pSubtotal = GetSubtotal(strName);
    if (!pSubtotal)
    {
        ReportOutOfMemory(pContext);
        return 0;
    }
    pSubtotal->m_bills.emplace_back(record, source);
    return 1;
}

int CBOMTable::AddDetail(CProductStructureNode* pNode, int bRecursive, CKestrinContex* pContext)
{
    // The set lives for one call only: it ends loops within a walk, but a second call with the
    // same node files its records again.
    std::set<const CProductStructureNode*> visited;
    return AddNode(pNode, bRecursive, pContext, visited);
}

int CBOMTable::AddNode(CProductStructureNode* pNode, int bRecursive, CKestrinContex* pContext,
                       std::set<const CProductStructureNode*>& visited)
{
    // The tests run in this order so that a null node is not put into the set. Without a
    // definition the result is 0; a null or already visited node counts as success and lets the
    // walk go on.
    if (!m_pDefine || !pNode || !visited.insert(pNode).second)
        return m_pDefine ? 1 : 0;
    const CTablePrototype& bill = *m_pDefine->GetBillPrototype();
    if (CInforTable* pTable = pNode->GetInforTableFromName(m_pDefine->m_strDetailSourceName))
    {
        QvSmartPtr<CViewPort> page;
        bool bPageLooked = false;
        for (const CTableRecord& source : pTable->m_records)
        {
            CTableRecord record(source);
            // The record's size is also the index of the next missing column: with 5 values and 7
            // bill columns, the loop asks the page for columns 5 and 6. A value is pushed even
            // without a page or for an unknown name, which keeps the columns aligned and ends the
            // loop.
            while (record.GetSize() < bill.GetSize())
            {
                // The page is opened at most once per node, and only when a record is too short.
                // The flag also remembers a failed attempt, so it is not repeated for each record.
                if (!bPageLooked)
                {
                    bPageLooked = true;
                    if (CDrawingWindow* pWindow = pNode->GetDesignArchive())
                        page =
                            QvSmartPtr<CViewPort>(pWindow->GetViewPort().SafeOpenObject(QvDw::eRead, false));
                }
                QvVariant value;
                if (page)
                    page->GetSysProperty(bill.m_fields[static_cast<size_t>(record.GetSize())].m_strName,
                                         value, pContext);
                record.m_values.push_back(value);
            }
            // The bill refers back to the node, not to its table or page.
            if (!AddDetail(&record, pNode->ObjectId(), pContext))
                return 0;
        }
    }
    if (!bRecursive)
        return 1;
    for (const QvSmartPtr<CProductStructureNode>& child : pNode->Children())
    {
        if (!AddNode(child.Get(), bRecursive, pContext, visited))
            return 0;
    }
    return 1;
}

int CBOMTable::AddDetail(const CTableRecord* pRecord, const CInforDbObjectID& source,
                         CKestrinContex* pContext)
{
    if (!m_pDefine || !pRecord)
        return 0;
    CTablePrototype* pBill = m_pDefine->GetBillPrototype();
    // A record the filter turns down is not a failure, so the caller's walk continues.
    if (!m_pDefine->m_filter.Judge(pBill, pRecord, pContext))
        return 1;
    // In this mode a record goes into every group whose condition it meets, so it can count in
    // several subtotals, or in none.
    if (m_pDefine->m_nSubClassifyMode == 1)
    {
        for (CUserClassifyDefine& group : m_pDefine->m_userClassifyDefines)
        {
            if (group.Judge(pBill, pRecord, pContext) && !File(*pRecord, source, group.m_strText, pContext))
                return 0;
        }
        return 1;
    }
    QStringList names;
    ExtractFields(m_pDefine->m_strClassifyField, names);
    QString strKey;
    for (const QString& strName : names)
    {
        QString strText;
        // The index is also checked against the record, which may be narrower than the prototype
        // when it is passed in directly. A missing column gives an empty text.
        const int nIndex = FieldIndexWithCase(*pBill, strName);
        if (nIndex >= 0 && nIndex < pRecord->GetSize())
            strText = ValueText(pRecord->GetAt(nIndex));
        // No blank is written while the key is still empty: "", "M8" gives "M8". Empty texts
        // further on do leave extra blanks, as in "M8", "", "zinc", but FindSubtotal ignores those
        // when it compares names.
        if (!strKey.isEmpty())
            strKey += QLatin1Char(' ');
        strKey += strText;
    }
    // With no classifying field, or only empty texts, there is no group to file under, and the
    // record is left out without an error.
    if (strKey.isEmpty())
        return 1;
    return File(*pRecord, source, strKey, pContext);
}

// Needs the definition of BeginSum to be alive still, and runs after the last AddDetail, because
// totals are not updated as records are filed. Calling it again rebuilds them.
int CBOMTable::EndSum(CKestrinContex* pContext)
{
    for (CSubtotal* pSubtotal : m_subtotals)
        pSubtotal->Summarize(m_pDefine, &m_summaryPrototype, pContext);
    return 1;
}

int CBOMTable::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    if (!SaveInforObjectField(element, nLevel, pContext))
        return 0;
    if (!QvXml::AppendTextField(element, "Name", m_strName, nLevel) ||
        !QvXml::AppendTextField(element, "BomDefName", m_strBomDefName, nLevel))
        return 0;
    // Both prototypes are written before the subtotals because LoadFromXML takes the elements in
    // document order and needs them to read the bills and totals.
    pugi::xml_node detail = QvXml::AppendField(element, "DetailPrototype", nLevel);
    if (!detail || !m_billPrototype.SaveToXML(detail, nLevel + 1, pContext))
        return 0;
    pugi::xml_node sum = QvXml::AppendField(element, "SumPrototype", nLevel);
    if (!sum || !m_summaryPrototype.SaveToXML(sum, nLevel + 1, pContext))
        return 0;
    pugi::xml_node subtotals = QvXml::AppendField(element, "Subtotals", nLevel);
    if (!subtotals)
        return 0;
    for (const CSubtotal* pSubtotal : m_subtotals)
    {
        pugi::xml_node node = QvXml::AppendField(subtotals, "Subtotal", nLevel + 1);
        if (!node)
            return 0;
        pSubtotal->SaveToXML(node, nLevel + 2, pContext);
    }
    if (!m_subtotals.empty() && !QvXml::CloseElement(subtotals, nLevel + 1))
        return 0;
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

// Replaces the subtotals but does not restore m_pDefine, so a loaded table needs BeginSum before
// more details can be filed. Elements with other names are skipped. When memory runs out it
// returns 0 and keeps the subtotals read so far.
int CBOMTable::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    Clear();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "CInforObject"))
        {
            CInforObject::LoadFromXML(child, pContext, pData);
        }
        else if (QvXml::NameIs(child, "Name"))
        {
            m_strName = QvXml::Text(child);
        }
        else if (QvXml::NameIs(child, "BomDefName"))
        {
            m_strBomDefName = QvXml::Text(child);
        }
        else if (QvXml::NameIs(child, "DetailPrototype"))
        {
            m_billPrototype.RemoveAll();
            m_billPrototype.LoadFromXML(child);
        }
        else if (QvXml::NameIs(child, "SumPrototype"))
        {
            m_summaryPrototype.RemoveAll();
            m_summaryPrototype.LoadFromXML(child);
        }
        else if (QvXml::NameIs(child, "Subtotals"))
        {
            for (pugi::xml_node item = child.first_child(); item; item = item.next_sibling())
            {
                if (!QvXml::NameIs(item, "Subtotal"))
                    continue;
                CSubtotal* pSubtotal = new (std::nothrow) CSubtotal;
                if (!pSubtotal)
                {
                    CSharedGlobals::SetLastErrorCode(QvCode::MemoryAllocError);
                    return 0;
                }
                if (!pSubtotal->LoadFromXML(item, m_billPrototype, m_summaryPrototype, pContext))
                {
                    delete pSubtotal;
                    continue;
                }
                m_subtotals.push_back(pSubtotal);
            }
        }
    }
    return 1;
}
