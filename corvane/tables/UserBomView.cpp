/*
 * Shows the subtotals of a bill of materials as numbered grid rows and lists the records behind
 * the row in focus. With a table and a definition set, Recalculate sums the product structure into
 * the table and, on success, has OnUpdate rebuild the rows. Each row's tree node carries a pointer
 * to its subtotal, which ShowRowInfo reads back to fill the host's panes. m_pLastShown prevents
 * showing the same subtotal twice running, and SetBomTable and OnUpdate clear it. Sorting by the
 * definition's default field follows its keyword list.
 */
#include "corvane/tables/UserBomView.h"

#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PressyardDoc.h"
#include "corvane/tables/ProductStructureView.h"
#include "morrowfen/extraction/BOMTable.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ProductStructure.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvNumber.h"
#include "morrowfen/objectmodel/Report.h"

#include <QMenu>

namespace
{
// The row colours of the fill alternate across fills and across all bill-of-materials views.
bool s_bFillBand = false;
// Renumbering has a flag of its own, so it does not shift the colours of the next fill.
bool s_bRenumberBand = false;

// An empty resource string counts as missing and gives way to the built-in text.
QString ResText(int nId, const char16_t* pszDefault)
{
    const QString strText = LoadResString(nId);
    return strText.isEmpty() ? QString::fromUtf16(pszDefault) : strText;
}

// Strings are returned as they are and other types are converted; a value that cannot be converted
// gives an empty text.
QString ValueText(const QvVariant& value)
{
    if (value.Type() == VT_BSTR)
        return value.StringValue();
    QvVariant text;
    return value.ConvertTo(VT_BSTR, text) ? text.StringValue() : QString();
}

bool IsNumber(const QString& strText, double& dValue)
{
    dValue = 0;
    return QvNumber::WholeDouble(strText, dValue);
}
} // namespace

CUserBomView::CUserBomView(CPressyardDoc* pDocument, CTableViewHost* pHost, QWidget* pParent)
    : CTableViewBase(pDocument, pHost, kGridId, pParent)
{
    m_detailTable.m_strName = ResText(186, u"小计凭证清单");
}

// Returns the shared flag itself, so a change made by the caller carries over to the other views
// of this class.
bool& CUserBomView::RenumberBand() const
{
    return s_bRenumberBand;
}

// Copies the table's bill fields and adds the path as the last one. FillDetailRecords appends the
// path value in the same place, so the two must change together. Without bill fields there is no
// path field either.
void CUserBomView::ResetDetailFields()
{
    m_detailTable.m_prototype.RemoveAll();
    if (m_pTable)
        m_detailTable.m_prototype = *m_pTable->GetBillPrototype();
    if (m_detailTable.m_prototype.GetSize() > 0)
        m_detailTable.m_prototype.m_fields.emplace_back(QStringLiteral("Path"), ResText(216, u"引用路径"),
                                                        VT_BSTR, 2);
}

void CUserBomView::SetBomDefine(CBomDefine* pDefine)
{
    m_pDefine = QvSmartPtr<CBomDefine>(pDefine);
}

// Looks the definition up again by name in the project's present configuration. When it is not
// found, the result is false and the old definition stays set.
bool CUserBomView::RebindBomDefine()
{
    if (!m_pDefine || !m_pDocument)
        return false;
    QvSmartPtr<CInforObject> object(m_pDocument->Project().BomConfig().SafeOpenObject(QvDw::eRead, false));
    auto* pConfig = dynamic_cast<CBOMConfig*>(object.Get());
    CBomDefine* pNow = pConfig ? pConfig->GetBomDefineFromName(m_pDefine->m_strName) : nullptr;
    if (!pNow)
        return false;
    SetBomDefine(pNow);
    return true;
}

void CUserBomView::SetBomTable(CBOMTable* pTable)
{
    m_pTable = pTable;
    // The pointer refers to a subtotal of the previous table; if kept, a new subtotal at the same
    // address would be taken for one already shown.
    m_pLastShown = nullptr;
    ResetDetailFields();
}

// Returns indexes into the summary fields, leaving out those with flag 0x8. The same indexes
// select values in a subtotal, and the position in the result plus 1 is the grid column: of fields
// 0 to 3 with field 1 flagged, the result is 0, 2, 3 and field 2 lands in column 2.
std::vector<int> CUserBomView::ShownFields() const
{
    std::vector<int> shown;
    const CTablePrototype* pFields = m_pTable ? m_pTable->GetSummarizePrototype() : nullptr;
    if ((!pFields || pFields->GetSize() == 0) && m_pDefine)
        pFields = m_pDefine->GetSummarizePrototype();
    if (!pFields)
        return shown;
    for (int i = 0; i < pFields->GetSize(); ++i)
        if (!(pFields->m_fields[static_cast<size_t>(i)].m_nFlag & 0x8))
            shown.push_back(i);
    return shown;
}

void CUserBomView::OnUpdate()
{
    if (!m_pTable)
        return;
    const CTablePrototype* pFields = m_pTable->GetSummarizePrototype();
    // Must pick the same field list as ShownFields, because the indexes from there are applied to
    // this one.
    if (pFields->GetSize() == 0 && m_pDefine)
        pFields = m_pDefine->GetSummarizePrototype();
    const std::vector<int> shown = ShownFields();
    QStringList headers;
    for (int i : shown)
    {
        const CDrawingInfoField& field = pFields->m_fields[static_cast<size_t>(i)];
        headers << (field.m_strLabel.isEmpty() ? field.m_strName : field.m_strLabel);
    }
    m_pLastShown = nullptr;
    if (!SetUpGrid(headers))
        return;
    CTreeGrid& grid = m_pGrid->Grid();
    for (size_t k = 0; k < shown.size(); ++k)
        grid.SetColumnKind(static_cast<int>(k) + 1,
                           ColumnKindOfField(pFields->m_fields[static_cast<size_t>(shown[k])].m_strName));
    for (int n = 0; n < m_pTable->GetSubtotalCount(); ++n)
    {
        CSubtotal* pSubtotal = m_pTable->GetSubtotalAt(n);
        int nRow = -1;
        CTreeNode* pNode = grid.InsertTreeItem(CTreeGrid::kRootParent, CTreeGrid::kInsertLast, &nRow);
        if (!pNode)
            break;
        // A subtotal without values shows empty cells; the rows after it still come.
        for (size_t k = 0; k < shown.size(); ++k)
        {
            const int nValue = shown[k];
            // A subtotal can hold fewer values than there are fields, so the index is checked and
            // the rest stay empty.
            grid.SetItemText(nRow, static_cast<int>(k) + 1,
                             nValue < pSubtotal->m_total.GetSize()
                                 ? ValueText(pSubtotal->m_total.GetAt(nValue))
                                 : QString());
        }
        grid.SetItemText(nRow, 0, QString::asprintf("%d", n + 1));
        const COLORREF cr = s_bFillBand ? 0x00FFC6C6 : 0x00E0FFFF;
        // The flag flips once per row and is not reset, so after a fill of three rows the next
        // fill starts with the other colour.
        s_bFillBand = !s_bFillBand;
        for (int c = 0; c < grid.GetColumnCount(); ++c)
            grid.SetItemBkColour(nRow, c, cr);
        // The row keeps a plain pointer into the table and does not own the subtotal, so it is
        // usable only as long as the table keeps that subtotal.
        pNode->m_data = reinterpret_cast<quintptr>(pSubtotal);
    }
    FillColumnFlags();
    // One or two subtotals are never sorted by the fill.
    if (grid.GetRowCount() - grid.GetFixedRowCount() > 2 && m_nSortColumn > 0)
        SortRows();
    // Columns are sized last, when their texts are in place.
    m_pGrid->AutoSizeColumns();
}

// Compares in steps: blanks first, then keyword groups, then numbers by value, then the natural
// text order. Blanks come before other texts when ascending, and since their result is not
// adjusted for direction, they come last when descending.
int CUserBomView::CompareByDictionary(const QString& strFirstIn, const QString& strSecondIn,
                                      const QStringList& dictionary, bool bAscending)
{
    const QString strFirst = strFirstIn.trimmed();
    const QString strSecond = strSecondIn.trimmed();
    if (strFirst.isEmpty() || strSecond.isEmpty())
        return strFirst.isEmpty() ? (strSecond.isEmpty() ? 0 : -1) : 1;
    if (strFirst == strSecond)
        return 0;
    // The rank is the position of the longest keyword that starts the text, or the dictionary's
    // size when none does, which puts unmatched texts last. With the keywords M and M10, M8 gets
    // 0, M10x20 gets 1 and Nut gets 2.
    auto rank = [&dictionary](const QString& strText)
    {
        qsizetype nBest = dictionary.size();
        qsizetype nLength = 0;
        for (qsizetype i = 0; i < dictionary.size(); ++i)
            if (!dictionary[i].isEmpty() && dictionary[i].size() > nLength &&
                strText.startsWith(dictionary[i]))
            {
                nBest = i;
                nLength = dictionary[i].size();
            }
        return nBest;
    };
    const qsizetype nFirst = rank(strFirst);
    const qsizetype nSecond = rank(strSecond);
    // The grid reverses a descending comparison, so keyword groups keep the dictionary's order both ways.
    if (nFirst != nSecond)
        return (nFirst < nSecond) == bAscending ? -1 : 1;
    double dFirst = 0;
    double dSecond = 0;
    if (IsNumber(strFirst, dFirst) && IsNumber(strSecond, dSecond))
        return dFirst > dSecond ? 1 : -1;
    return CTreeGrid::CompareNatural(strFirst, strSecond, true);
}

// Gives the keyword comparison only while the sort column is the definition's default field, where
// field 2 means column 3 because column 0 holds the row number. Otherwise it returns null.
CTreeGrid::CompareTexts CUserBomView::Comparison() const
{
    if (!m_pDefine || m_pDefine->GetDefaultSortFieldIndex() == -1 ||
        m_nSortColumn != m_pDefine->GetDefaultSortFieldIndex() + 1)
        return nullptr;
    // The keywords and the direction are copied into the function, so it stays valid if the
    // definition is replaced later.
    const QStringList dictionary = m_pDefine->m_sortDict;
    const bool bAscending = m_nAscending != 0;
    return [dictionary, bAscending](const QString& a, const QString& b)
    { return CompareByDictionary(a, b, dictionary, bAscending); };
}

// Runs BeginSum, AddDetail and EndSum in that order and stops at the first one that returns 0. The
// result is 0 on failure; it is 1 without doing anything when the definition, table or document is
// not set.
int CUserBomView::Recalculate()
{
    if (!m_pDefine || !m_pTable || !m_pDocument)
        return 1;
    CReport report;
    CKestrinContex context;
    context.m_pProject = &m_pDocument->Project();
    context.m_pReport = &report;
    int nResult = m_pTable->BeginSum(m_pDefine.Get(), &context);
    // A definition whose scripts do not compile sums nothing, and the report says so; the rows stay.
    if (!nResult)
        report.addRecord(QvCode::BomScriptError,
                         ResText(160, u"判别表达式脚本错误，可能是由于判别表达式书写格式不正确"),
                         m_pDefine->m_strName);
    else
    {
        std::list<CInforDbObjectID> checked;
        // Nodes checked in the structure view limit the sum to themselves. With none checked, or
        // no such view, the whole structure is summed from its root.
        if (CProductStructureView* pStructureView = m_pHost->GetProductStructureView())
            pStructureView->CollectCheckedNodes(checked);
        if (!checked.empty())
        {
            for (const CInforDbObjectID& id : checked)
            {
                QvSmartPtr<CProductStructureNode> node = CProductStructureNode::Open(id);
                // A node that cannot be opened counts as a failure and ends the run, so EndSum is
                // not reached and the rows are not rebuilt.
                nResult = node ? m_pTable->AddDetail(node.Get(), 0, &context) : 0;
                if (!nResult)
                    break;
            }
        }
        else
        {
            // The root node is part of this object, so the object is held open until AddDetail has
            // returned.
            QvSmartPtr<CInforObject> object(
                m_pDocument->Project().ProductStructureID.SafeOpenObject(QvDw::eWrite, false));
            auto* pStructure = dynamic_cast<CProductStructure*>(object.Get());
            nResult = pStructure ? m_pTable->AddDetail(&pStructure->m_rootNode, 1, &context) : 0;
        }
        if (nResult)
        {
            nResult = m_pTable->EndSum(&context);
            if (nResult)
            {
                // A successful run drops the sort chosen before and returns to the definition's
                // default. A default index of -1 gives column 0, which OnUpdate does not sort.
                m_nSortColumn = m_pDefine->GetDefaultSortFieldIndex() + 1;
                m_nAscending = m_pDefine->m_nAscendSort;
                m_columnFlags.clear();
                OnUpdate();
            }
        }
    }
    ResetDetailFields();
    m_detailTable.m_strName = ResText(186, u"小计凭证清单");
    // The report is shown after a failed run as well as a successful one.
    m_pHost->ShowReport(report);
    return nResult;
}

void CUserBomView::FillDetailRecords(const CSubtotal* pSubtotal)
{
    m_detailTable.m_records.clear();
    for (const CBillRecord& bill : pSubtotal->m_bills)
    {
        // The record is a copy, so the added path does not end up in the subtotal's own bills.
        CTableRecord record = bill.GetBillRecord();
        QString strPath;
        CBillRecord copy = bill;
        QvSmartPtr<CInforObject> source(copy.GetRefObject().SafeOpenObject());
        if (auto* pNode = dynamic_cast<CProductStructureNode*>(source.Get()))
            pNode->GetFullPath(strPath);
        // The path is appended even when it is empty because the source is not a structure node,
        // so that each record gets its path value.
        record.m_values.emplace_back(strPath);
        m_detailTable.m_records.push_back(record);
    }
}

// Takes a grid row, or -1 for the row in focus. If there is no focus row either, or the row is the
// header, the panes are emptied and the next valid row is shown afresh.
void CUserBomView::ShowRowInfo(int nRow)
{
    if (nRow == -1)
        nRow = m_pGrid->FocusRow();
    const CTreeGrid& grid = m_pGrid->Grid();
    if (nRow < 1 || nRow >= grid.GetRowCount())
    {
        m_pHost->ShowDrawingWindow(nullptr);
        if (m_pHost->IsInforTablePaneVisible())
        {
            CInforTable empty;
            m_pHost->ShowInforTables(m_pDocument ? &m_pDocument->Project() : nullptr, {&empty}, 0);
        }
        m_pLastShown = nullptr;
        return;
    }
    CTreeNode* pNode = grid.GetRowTreeNode(nRow);
    const auto* pSubtotal = pNode ? reinterpret_cast<const CSubtotal*>(pNode->m_data) : nullptr;
    if (!pSubtotal || pSubtotal == m_pLastShown)
        return;
    m_pLastShown = pSubtotal;
    if (m_pHost->IsInforTablePaneVisible())
    {
        FillDetailRecords(pSubtotal);
        m_pHost->ShowInforTables(m_pDocument ? &m_pDocument->Project() : nullptr, {&m_detailTable}, 0);
    }
    if (m_pHost->HasInforPropertyPane())
        m_pHost->ShowNodeProperties(nullptr, nullptr);
}

void CUserBomView::OnActivateView(bool bActivate)
{
    if (bActivate)
        ShowRowInfo(-1);
    else
        m_pLastShown = nullptr;
}

const CTableViewBase::SharedCommands& CUserBomView::Commands() const
{
    // Built on the first call and then reused. The values are positional and must follow the
    // member order of SharedCommands.
    static const SharedCommands ids = {
        ID_SORT_COLUMN_BASE, ID_SORT_ASCENDING, ID_SORT_DESCENDING, ID_SELECT_ALL,
        ID_DESELECT_ALL,     ID_TABLE_OUTPUT,   ID_MODIFY_CONFIG,   false};
    return ids;
}

void CUserBomView::BuildContextMenu(QMenu& menu)
{
    menu.setTitle(QStringLiteral("汇总清单控制"));
    AddSortMenu(menu);
    AddCommand(menu, IDS_MENU_ADD_ITEM, ID_ADD_ITEM, false);
    AddCommand(menu, IDS_MENU_SELECT_ALL, ID_SELECT_ALL);
    AddCommand(menu, IDS_MENU_DESELECT, ID_DESELECT_ALL);
    AddCommand(menu, IDS_MENU_DELETE, ID_DELETE, false);
    menu.addSeparator();
    AddCommand(menu, IDS_MENU_TABLE_OUTPUT, ID_TABLE_OUTPUT);
    AddCommand(menu, IDS_MENU_RESUMMARISE, ID_RESUMMARISE);
    AddCommand(menu, IDS_MENU_MODIFY_CONFIG, ID_MODIFY_CONFIG);
}

// Shared commands are tried first. True means the command was recognised, even when no matching
// definition was found and nothing happened.
bool CUserBomView::OnCommand(int nId)
{
    if (OnSharedCommand(nId))
        return true;
    switch (nId)
    {
    case ID_RESUMMARISE:
    {
        // The definition named exactly like the active tab; a tab with a number suffix matches none.
        const QString strLabel = m_pHost->ActiveTabLabel();
        if (!m_pDocument || !m_pHost->FindUserBomView(strLabel))
            return true;
        QvSmartPtr<CInforObject> object(
            m_pDocument->Project().BomConfig().SafeOpenObject(QvDw::eRead, false));
        if (auto* pConfig = dynamic_cast<CBOMConfig*>(object.Get()))
            for (int i = 0; i < pConfig->GetBomDefineCount(); ++i)
                if (CBomDefine* pDefine = pConfig->GetBomDefineAt(i);
                    pDefine && pDefine->m_strName == strLabel)
                {
                    // The definition comes from the configuration held by object, which stays open
                    // during this call. Only the first definition with the name is used.
                    m_pHost->NewBomView(pDefine);
                    break;
                }
        return true;
    }
    default:
        return false;
    }
}
