/*
 * Shows a project's product structure as rows of a tree grid and deletes nodes from it. OnUpdate
 * chooses the columns, then walks the nodes depth first, adding a row for each. A row carries a
 * plain pointer to its node, and m_nodes holds the references that keep those pointers valid, so
 * the list and the rows must be renewed together. Selecting a row sends its drawing, properties
 * and tables to the host. Deletion relinks the structure first, removes the drawing windows
 * afterwards and ends with a complete refill.
 */
#include "corvane/tables/ProductStructureView.h"

#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ProductStructure.h"
#include "morrowfen/objectmodel/ProductUnit.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <QMenu>

namespace
{
// Lives outside the class, so all views of this type share the one flag; RenumberBand hands it out
// by reference for callers to change.
bool s_bRenumberBand = false;

QString ResText(int nId, const char16_t* pszDefault)
{
    const QString strText = LoadResString(nId);
    return strText.isEmpty() ? QString::fromUtf16(pszDefault) : strText;
}

// An index outside the record, or a value that cannot be converted to a string, gives an empty
// text and not an error, so callers can pass field indexes unchecked.
QString ValueText(const CTableRecord& record, int nIndex)
{
    if (nIndex < 0 || nIndex >= record.GetSize())
        return QString();
    const QvVariant& value = record.GetAt(nIndex);
    if (value.Type() == VT_BSTR)
        return value.StringValue();
    QvVariant text;
    return value.ConvertTo(VT_BSTR, text) ? text.StringValue() : QString();
}

template <class T> QvSmartPtr<T> OpenAs(const CInforDbObjectID& id, QvDw::OpenMode mode = QvDw::eRead)
{
    QvSmartPtr<CInforObject> object(id.SafeOpenObject(mode, false));
    return QvSmartPtr<T>(dynamic_cast<T*>(object.Get()));
}

// The task's extraction configuration, else the user's default one.
CInforKestrinConfig* ExtractionConfig(CPressyardDoc* pDocument, QvSmartPtr<CInforKestrinConfig>& holder)
{
    if (pDocument)
        holder = OpenAs<CInforKestrinConfig>(pDocument->Project().InforKestrinConfig());
    // The result is a bare pointer: when it comes from the project it is valid only while the
    // caller's holder lives, so the holder must be declared in the scope that uses the
    // configuration.
    return holder ? holder.Get() : &MainUserPreference::m_cInforKestrinConfig;
}
} // namespace

CProductStructureView::CProductStructureView(CPressyardDoc* pDocument, CTableViewHost* pHost,
                                             QWidget* pParent)
    : CTableViewBase(pDocument, pHost, kGridId, pParent)
{
    m_nSortColumn = 1;
    m_nAscending = 0;
}

bool& CProductStructureView::RenumberBand() const
{
    return s_bRenumberBand;
}

void CProductStructureView::ResetTree()
{
    // The rows go before m_nodes, because their data points to nodes that m_nodes keeps open. The
    // context and last-shown pointers are cleared too, since they could refer to released nodes.
    m_pGrid->Grid().DeleteAllTreeItems();
    m_nodes.clear();
    m_nSortColumn = 1;
    m_nAscending = 1;
    m_nContextRow = -1;
    m_nContextColumn = -1;
    m_pContextNode = nullptr;
    m_pContextParent = nullptr;
    m_nRowCounter = 0;
    m_columnFlags.clear();
    m_pLastShown = nullptr;
}

void CProductStructureView::OnUpdate()
{
    if (!m_pDocument)
        return;
    QvSmartPtr<CProductStructure> structure =
        OpenAs<CProductStructure>(m_pDocument->Project().ProductStructureID);
    if (!structure)
        return;
    m_nodes.clear();
    m_pLastShown = nullptr;
    QStringList headers;
    m_shown.clear();
    // The structure's own field list decides the columns. Without one, the first configuration
    // table with m_nFlag 2 supplies the headings alone, and no node rows are added.
    const bool bFields = structure->m_tablePrototype.GetSize() > 0;
    CTablePrototype fromConfig;
    if (!bFields)
    {
        QvSmartPtr<CInforKestrinConfig> holder;
        CInforKestrinConfig* pConfig = ExtractionConfig(m_pDocument, holder);
        for (int i = 0; i < pConfig->GetTableConfigsCount(); ++i)
            if (pConfig->GetTableConfigAt(i).m_nFlag == 2)
            {
                pConfig->GetTableConfigAt(i).GetTablePrototype(fromConfig);
                break;
            }
    }
    const CTablePrototype& fields = bFields ? structure->m_tablePrototype : fromConfig;
    for (int i = 0; i < fields.GetSize(); ++i)
    {
        const CDrawingInfoField& field = fields.m_fields[static_cast<size_t>(i)];
        // Fields with bit 0x8 get no column. m_shown keeps the field index of each shown column:
        // if the second of four fields is skipped it holds 0, 2, 3, and grid column 2 shows field
        // 2, because column 0 is the row number.
        if (field.m_nFlag & 0x8)
            continue;
        m_shown.push_back(i);
        headers << (field.m_strLabel.isEmpty() ? field.m_strName : field.m_strLabel);
    }
    SetUpGrid(headers);
    m_nRowCounter = 0;
    if (bFields)
        for (const QvSmartPtr<CProductStructureNode>& node : structure->m_rootNode.Children())
            AddNodeRow(node.Get(), m_pGrid->Grid().Root());
    FillColumnFlags();
    // One or two data rows are never sorted by the fill.
    if (m_pGrid->Grid().GetRowCount() - m_pGrid->Grid().GetFixedRowCount() > 2 && m_nSortColumn > 0)
        SortRows();
    m_pGrid->AutoSizeColumns();
}

void CProductStructureView::AddNodeRow(CProductStructureNode* pNode, CTreeNode* pParent)
{
    m_nodes.emplace_back(pNode);
    QvSmartPtr<CInforObject> unitObject(pNode->m_productUnitID.SafeOpenObject(QvDw::eRead, false));
    auto* pUnit = dynamic_cast<CProductUnit*>(unitObject.Get());
    // An empty record stands in for a missing unit, so values is bound in either case and the
    // cells come out empty. unitObject must live to the end of the cell loop because values refers
    // into the unit.
    static const CTableRecord kNoValues;
    const CTableRecord& values = pUnit ? pUnit->m_property : kNoValues;
    const bool bDesign = pNode->GetDesignArchive() != nullptr;
    COLORREF crBk = 0;
    int nImage = 0;
    if (pNode->IsAssembly())
    {
        crBk = 0x00FF8080;
        // An assembly restarts the banding, so the first part after it gets 0x00FFC6C6, the second
        // 0x00E0FFFF, and so on in turn. COLORREF stores blue, green and red from high to low,
        // which makes these light blue and light yellow.
        m_bPartBand = false;
        // An assembly without a parent gets image 0 whether or not it has a drawing; below that, 2
        // means with a drawing and 3 without, as 5 and 6 do for parts.
        nImage = !pNode->m_parentID.IsNull() ? 0 : (bDesign ? 2 : 3);
    }
    else
    {
        crBk = m_bPartBand ? 0x00E0FFFF : 0x00FFC6C6;
        m_bPartBand = !m_bPartBand;
        // A unit with fewer than two values shows its cells empty; the rows after it still come.
        const QString strSecond = ValueText(values, 1);
        // A second value starting with "新零件" (new part) or "新部件" (new component) replaces the band
        // colour with violet. The band has already been switched, so the alternation goes on
        // unchanged.
        if (strSecond.startsWith(QStringLiteral("新零件")) || strSecond.startsWith(QStringLiteral("新部件")))
            crBk = 0x00EE82EE;
        nImage = bDesign ? 5 : 6;
    }
    CTreeGrid& grid = m_pGrid->Grid();
    int nRow = -1;
    CTreeNode* pTreeNode = grid.InsertTreeItem(pParent, CTreeGrid::kInsertLast, &nRow);
    if (!pTreeNode)
        return;
    // RowNode casts this number back to the pointer, so both places have to name the same type.
    pTreeNode->m_data = reinterpret_cast<quintptr>(pNode);
    ++m_nRowCounter;
    for (size_t k = 0; k < m_shown.size(); ++k)
    {
        grid.SetItemText(nRow, static_cast<int>(k) + 1, ValueText(values, m_shown[k]));
        grid.SetItemBkColour(nRow, static_cast<int>(k) + 1, crBk);
    }
    grid.SetItemImage(nRow, 1, nImage);
    // The number counts rows in tree order before any sorting: an assembly with two parts takes 1,
    // 2 and 3, its next sibling 4.
    grid.SetItemText(nRow, 0, QString::asprintf("%d", m_nRowCounter));
    for (const QvSmartPtr<CProductStructureNode>& child : pNode->Children())
        AddNodeRow(child.Get(), pTreeNode);
}

CProductStructureNode* CProductStructureView::RowNode(int nRow) const
{
    const CTreeNode* pNode = m_pGrid->Grid().GetRowTreeNode(nRow);
    return pNode ? reinterpret_cast<CProductStructureNode*>(pNode->m_data) : nullptr;
}

CDrawingWindow* CProductStructureView::GetFocusDrawingWindow()
{
    const int nRow = m_pGrid->FocusRow();
    if (nRow < 1 || nRow >= m_pGrid->Grid().GetRowCount())
        return nullptr;
    CProductStructureNode* pNode = RowNode(nRow);
    return pNode ? pNode->GetDesignArchive() : nullptr;
}

void CProductStructureView::CollectCheckedNodes(std::list<CInforDbObjectID>& nodes) const
{
    nodes.clear();
    const CTreeGrid& grid = m_pGrid->Grid();
    for (int r = grid.GetFixedRowCount(); r < grid.GetRowCount(); ++r)
        if (grid.GetCheck(r, 1))
            if (CProductStructureNode* pNode = RowNode(r))
                nodes.push_back(pNode->ObjectId());
}

void CProductStructureView::ShowRowInfo(int nRow)
{
    const CTreeGrid& grid = m_pGrid->Grid();
    QvSmartPtr<CInforKestrinConfig> holder;
    CInforKestrinConfig* pConfig = ExtractionConfig(m_pDocument, holder);
    // Calls each for the configured tables with neither bit 0x1 nor 0x2 in m_nFlag, so the table
    // with flag 2 that can supply the column headings is left out. It captures the bare pConfig,
    // which stays valid because holder lives until the function returns.
    auto shownTables = [pConfig](auto each)
    {
        for (int i = 0; i < pConfig->GetTableConfigsCount(); ++i)
            if (!(pConfig->GetTableConfigAt(i).m_nFlag & 0x3))
                each(pConfig->GetTableConfigAt(i));
    };
    if (nRow < 1 || nRow >= grid.GetRowCount())
    {
        m_pHost->ShowDrawingWindow(nullptr);
        if (m_pHost->HasInforPropertyPane())
            m_pHost->ShowNodeProperties(nullptr, nullptr);
        if (m_pHost->IsInforTablePaneVisible())
        {
            // The empty tables are all created before any address is taken: emplace_back can move
            // the elements when the vector grows, which would leave earlier pointers dangling.
            std::vector<CInforTable> empties;
            shownTables([&empties](const CInforTableConfig&) { empties.emplace_back(); });
            std::vector<CInforTable*> tables;
            for (CInforTable& table : empties)
                tables.push_back(&table);
            m_pHost->ShowInforTables(m_pDocument ? &m_pDocument->Project() : nullptr, tables, 2);
        }
        m_pLastShown = nullptr;
        return;
    }
    CProductStructureNode* pNode = RowNode(nRow);
    // Asking again for the node already shown does nothing; OnActivateView and OnUpdate clear
    // m_pLastShown to get past this test.
    if (!pNode || pNode == m_pLastShown)
        return;
    m_pLastShown = pNode;
    m_pHost->ShowDrawingWindow(pNode->GetDesignArchive());
    if (m_pDocument && m_pDocument->Project().DigInformation && m_pHost->HasInforPropertyPane())
    {
        CKestrinContex context;
        context.m_pProject = &m_pDocument->Project();
        CTableRecord general;
        CTableRecord title;
        pNode->GetGeneralProperties(general, &context);
        pNode->GetTitleProperties(title, &context);
        m_pHost->ShowNodeProperties(&general, &title);
    }
    if (m_pHost->IsInforTablePaneVisible())
    {
        std::vector<CInforTable*> tables;
        shownTables(
            [&tables, pNode](const CInforTableConfig& config)
            {
                if (CInforTable* pTable = pNode->GetInforTableFromName(config.m_strName))
                    tables.push_back(pTable);
            });
        m_pHost->ShowInforTables(m_pDocument ? &m_pDocument->Project() : nullptr, tables, 2);
    }
}

void CProductStructureView::OnActivateView(bool bActivate)
{
    if (bActivate)
    {
        m_pLastShown = nullptr;
        ShowRowInfo(m_pGrid->FocusRow());
    }
    else
        m_pLastShown = nullptr;
}

const CTableViewBase::SharedCommands& CProductStructureView::Commands() const
{
    // The values are matched to the fields of SharedCommands by position, so their order matters.
    // The object is static because the method returns a reference to it.
    static const SharedCommands ids = {
        ID_SORT_COLUMN_BASE, ID_SORT_ASCENDING, ID_SORT_DESCENDING, ID_SELECT_ALL,
        ID_DESELECT_ALL,     ID_TABLE_OUTPUT,   ID_MODIFY_CONFIG,   true};
    return ids;
}

void CProductStructureView::BuildContextMenu(QMenu& menu)
{
    menu.setTitle(QStringLiteral("树状结构控制"));
    AddSortMenu(menu);
    AddCommand(menu, IDS_MENU_ADD_NEW_PART, ID_ADD_NEW_PART);
    AddCommand(menu, IDS_MENU_ADD_NEW_ASSEMBLY, ID_ADD_NEW_ASSEMBLY);
    AddCommand(menu, IDS_MENU_ADD_EXISTING, ID_ADD_EXISTING);
    menu.addSeparator();
    AddCommand(menu, IDS_MENU_SELECT_ALL, ID_SELECT_ALL);
    AddCommand(menu, IDS_MENU_DESELECT, ID_DESELECT_ALL);
    AddCommand(menu, IDS_MENU_DELETE, ID_DELETE);
    menu.addSeparator();
    QMenu* pBusiness = menu.addMenu(LoadResString(IDS_MENU_BUSINESS));
    AddCommand(*pBusiness, IDS_MENU_TABLE_OUTPUT, ID_TABLE_OUTPUT);
    AddCommand(*pBusiness, IDS_MENU_OUTPUT_PDF, ID_OUTPUT_PDF, false);
    AddCommand(*pBusiness, IDS_MENU_OUTPUT_PLT, ID_OUTPUT_PLT, false);
    AddCommand(menu, IDS_MENU_MODIFY_CONFIG, ID_MODIFY_CONFIG);
}

bool CProductStructureView::OnCommand(int nId)
{
    if (OnSharedCommand(nId))
        return true;
    switch (nId)
    {
    case ID_ADD_NEW_PART:
    case ID_ADD_NEW_ASSEMBLY:
        OnUpdate();
        return true;
    case ID_ADD_EXISTING:
        m_pHost->AddInvoices();
        return true;
    case ID_DELETE:
        DeleteNodes();
        return true;
    default:
        return false;
    }
}

void CProductStructureView::DeleteNodes()
{
    if (!m_pDocument || !m_pHost->EnsureBackgroundIdle())
        return;
    const CTreeGrid& grid = m_pGrid->Grid();
    // Nodes are gathered before anything is deleted, and m_nodes keeps these plain pointers valid
    // until OnUpdate at the end releases them. Checked rows take precedence; the row of the
    // context menu counts only when nothing is checked.
    std::vector<CProductStructureNode*> doomed;
    for (int r = grid.GetFixedRowCount(); r < grid.GetRowCount(); ++r)
        if (grid.GetCheck(r, 1))
            if (CProductStructureNode* pNode = RowNode(r))
                doomed.push_back(pNode);
    if (!doomed.empty())
    {
        if (!m_pHost->AskOkCancel(this, ResText(40758, u"确定要删除所有选中项？")))
            return;
    }
    else if (m_nContextRow >= 1 && m_nContextRow < grid.GetRowCount())
    {
        if (!m_pHost->AskOkCancel(this, ResText(40759, u"确定要删除当前项？")))
            return;
        if (CProductStructureNode* pNode = RowNode(m_nContextRow))
            doomed.push_back(pNode);
    }
    // The windows go after the tree is settled, so that no rebuild of the structure runs in between.
    std::vector<QvSmartPtr<CDrawingWindow>> windows;
    // The window is fetched before DeleteNode frees its node, and the smart pointer holds it for
    // the removal below. If a parent is deleted before its child that is also listed, the child is
    // first handed to the grandparent, so its links are right when its turn comes.
    for (CProductStructureNode* pNode : doomed)
    {
        if (CDrawingWindow* pWindow = pNode->GetDesignArchive())
            windows.emplace_back(pWindow);
        DeleteNode(pNode);
    }
    if (!windows.empty())
    {
        CKestrinContex context;
        context.m_pProject = &m_pDocument->Project();
        // The flags of all removals are merged, so the other view is told to re-arrange at most
        // once, after the last window has gone and the unreferenced documents are purged.
        int nFlags = 0;
        for (const QvSmartPtr<CDrawingWindow>& window : windows)
            nFlags |= m_pDocument->RemoveDrawingWindow(window.Get(), 1, &context, 0);
        m_pDocument->PurgeUnreferencedDrawingDocs();
        if ((nFlags & CPressyardDoc::kRemoveRearrange) && m_pDocument->GetSheafrunView())
            m_pDocument->GetSheafrunView()->PostReArrange();
        m_pDocument->SetModifiedFlag(1);
    }
    else if (!doomed.empty())
        m_pDocument->SetModifiedFlag(1);
    OnUpdate();
}

// Relinks the neighbours by hand in both directions. With siblings A, N, B and N's children X, Y,
// the row becomes A, X, Y, B: X and Y take over N's parent, and their outer links point to A and
// B.
void CProductStructureView::DeleteNode(CProductStructureNode* pNode)
{
    // Opened for writing because a node without a parent hangs below m_rootNode, whose m_childID
    // may change here.
    QvSmartPtr<CProductStructure> structure =
        OpenAs<CProductStructure>(m_pDocument->Project().ProductStructureID, QvDw::eWrite);
    QvSmartPtr<CProductStructureNode> keep(pNode);
    QvSmartPtr<CProductStructureNode> parent = CProductStructureNode::Open(pNode->m_parentID);
    CProductStructureNode* pParent = parent ? parent.Get() : (structure ? &structure->m_rootNode : nullptr);
    QvSmartPtr<CProductStructureNode> prev = CProductStructureNode::Open(pNode->m_prevCusinID);
    QvSmartPtr<CProductStructureNode> next = CProductStructureNode::Open(pNode->m_nextCusinID);
    const std::vector<QvSmartPtr<CProductStructureNode>> children = pNode->Children();
    // What takes the node's place: its children, or its next sibling when it has none.
    CInforDbObjectID first = pNode->m_nextCusinID;
    if (!children.empty())
    {
        for (const QvSmartPtr<CProductStructureNode>& child : children)
            child->m_parentID = pNode->m_parentID;
        children.front()->m_prevCusinID = pNode->m_prevCusinID;
        children.back()->m_nextCusinID = pNode->m_nextCusinID;
        first = children.front()->ObjectId();
        if (next)
            next->m_prevCusinID = children.back()->ObjectId();
    }
    else if (next)
        next->m_prevCusinID = pNode->m_prevCusinID;
    // The node is reached either from its previous sibling or, as first child, from the parent's
    // m_childID, so only one of the two is changed. With no children and no next sibling, first is
    // null and the chain ends there.
    if (prev)
        prev->m_nextCusinID = first;
    else if (pParent && pParent->m_childID == pNode->ObjectId())
        pParent->m_childID = first;
    pNode->m_childID.SetNull();
    pNode->m_parentID.SetNull();
    pNode->m_prevCusinID.SetNull();
    pNode->m_nextCusinID.SetNull();
    pNode->Free(&m_pDocument->Project());
}
