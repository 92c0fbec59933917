/*
 * Builds the tree of the active task in one of four list modes and turns check marks, clicks and
 * menu commands on it into changes of the task document. A fill stores in an item's data role
 * either the database object it stands for or a small number; ClassifyItemPath later combines the
 * list mode, the item's depth and that data into a kind number, on which the collectors switch to
 * find windows, files or product nodes. Commands take their targets from the checked items or the
 * selected one, and those that change the task then rebuild the tree, so item pointers must not be
 * kept across a command. The active document, the dialogs and the starting of programs are reached
 * only through the host.
 */
#include "corvane/panes/tasktree/TaskTreeCore.h"

#include "corvane/panes/tasktree/ConfirmDialogs.h"
#include "corvane/panes/tasktree/TaskTreeHost.h"
#include "corvane/panes/tasktree/TaskTreeSort.h"
#include "corvane/shell/KestrinProgressMeter.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PressyardDoc.h"
#include "corvane/shell/ThemeIcon.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ProductStructure.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "platform/registry/RegKey.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QProcess>

#include <algorithm>
#include <array>

namespace
{
using IdList = std::list<CInforDbObjectID>;

// A null id gives an empty pointer without an open being tried, so a loop can test the result once
// for both cases. Reading is the default; only the two commands that change print flags ask for
// eWrite.
template <class T> QvSmartPtr<T> Open(const CInforDbObjectID& id, QvDw::OpenMode eMode = QvDw::eRead)
{
    if (id.IsNull())
        return QvSmartPtr<T>();
    return QvSmartPtr<T>(id.SafeOpenObject(eMode, false));
}

// An item keeps the address of the id's stub, not the opened object. The items of a document
// therefore must not be used after it has closed, which is why DocumentClosed empties the tree.
quintptr DataOf(const CInforDbObjectID& id)
{
    return reinterpret_cast<quintptr>(id.Stub());
}

// The inverse of DataOf. Use it only on items that were filled through DataOf: page items carry a
// page index and grouping items a number from 0 to 3, which would become meaningless pointers
// here.
CInforDbObjectID IdOf(quintptr nData)
{
    return CInforDbObjectID(reinterpret_cast<CInforDbStub*>(nData));
}

quintptr ItemData(const QStandardItem* pItem)
{
    return static_cast<quintptr>(pItem->data(CTaskTreeCore::eDataRole).toULongLong());
}

bool IsChecked(const QStandardItem* pItem)
{
    return pItem->checkState() == Qt::Checked;
}

// Keeps the order and compares neighbours only: A A B A becomes A B A. A caller that needs each id
// once must test membership itself, as OnRemoveFromLayout does with ContainsId.
void DropConsecutiveDuplicates(IdList& list)
{
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

bool ContainsId(const IdList& list, const CInforDbObjectID& id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

// The root item has depth 0, because Qt reports no parent for a top-level item. A window in a page
// list without paper groups has depth 2.
int Depth(const QStandardItem* pItem)
{
    int nDepth = 0;
    for (const QStandardItem* p = pItem->parent(); p; p = p->parent())
        ++nDepth;
    return nDepth;
}

// "%d" of a string-table text, in order.
QString FormatD(QString strFormat, std::initializer_list<int> values)
{
    for (int nValue : values)
    {
        // The search starts at the front for each value, so the values fill the placeholders from
        // left to right: "%d X %d" with 21 and 29 becomes "21 X 29".
        const qsizetype n = strFormat.indexOf(QStringLiteral("%d"));
        // Values beyond the last placeholder are dropped; placeholders beyond the last value stay
        // in the text.
        if (n < 0)
            break;
        strFormat.replace(n, 2, QString::number(nValue));
    }
    return strFormat;
}

// Fills the first placeholder only. A text without one gets the value appended, so a file path
// still shows up in the message.
QString FormatS(QString strFormat, const QString& strValue)
{
    const qsizetype n = strFormat.indexOf(QStringLiteral("%s"));
    return n < 0 ? strFormat + strValue : strFormat.replace(n, 2, strValue);
}

// The images of the tree by index, from the desktop's icon theme.
const QIcon& ImageIcon(int nImage)
{
    // The position in this table is the image number that NewItem receives, so entries must keep
    // their places. An empty name means that the number has no icon.
    static const std::array<const char*, 20> kNames = {"view-paged",
                                                       "view-list",
                                                       "folder",
                                                       "x-office-document",
                                                       "document-print",
                                                       "",
                                                       "",
                                                       "",
                                                       "action-unavailable",
                                                       "",
                                                       "",
                                                       "printer",
                                                       "",
                                                       "view-list-bullet",
                                                       "",
                                                       "folder-documents",
                                                       "folder",
                                                       "",
                                                       "x-office-document",
                                                       "text-x-generic"};
    static std::array<QIcon, 20> s_icons;
    static std::array<bool, 20> s_loaded{};
    static const QIcon s_none;
    // A number outside the table gives the shared empty icon, so the returned reference is valid
    // for any input.
    if (nImage < 0 || nImage >= static_cast<int>(kNames.size()))
        return s_none;
    if (!s_loaded[nImage])
    {
        // Marked before the lookup, so a number whose lookup brings no icon is not tried again for
        // each item of a long list.
        s_loaded[nImage] = true;
        if (*kNames[nImage])
        {
            const QString strName = QString::fromLatin1(kNames[nImage]);
            s_icons[nImage] = CTaskTreeCore::ThemeIcon(strName);
        }
    }
    return s_icons[nImage];
}

// Selects the list that FillSheetGroup reads; a value other than the first two is treated as the
// printed list.
enum
{
    eSourceArranged = 0,
    eSourceWaiting = 1,
    eSourcePrinted = 2,
};

// Null when there is no document, when it has no view, or when its view does not offer the tree
// services. Callers have to test the result.
CSheafrunTreeServices* ServicesOf(CPressyardDoc* pDocument)
{
    return pDocument ? dynamic_cast<CSheafrunTreeServices*>(pDocument->GetSheafrunView()) : nullptr;
}

const QString kCadServerKey = QStringLiteral("Tarnlow.Drawing\\protocol\\StdFileEditing\\server");
} // namespace

// FillTree appends a captioned root even without a document, so Root() already has an item once
// construction is over.
CTaskTreeCore::CTaskTreeCore(CTaskTreeHost* pHost) : m_pHost(pHost), m_selection(&m_model)
{
    FillTree(nullptr, 1);
}

// The state of a page list under construction. It lives on the stack for a fill in one go and in
// m_pStepFill between the calls of a fill in steps.
struct CTaskTreeCore::PageListFill
{
    CPressyardDoc* m_pDocument = nullptr;
    // Not owned by this struct: it goes to the model when the list is complete, and DropStepFill
    // deletes it when the fill is given up.
    QStandardItem* m_pRoot = nullptr;
    // Filled once in BeginPageList and read by each later step. Page items carry their index in
    // this list as data.
    std::vector<SheetPageEntry> m_pages;
    CSheafrunViewLink* m_pView = nullptr;
    // Whether some window of the pages may be printed. Without one, AddPageListItems adds no page
    // outside the paper groups.
    bool m_bPrintable = false;
    bool m_bGrouped = false;
    QvSmartPtr<CCandidatePaperList> m_papers;
    // The paper name that marks a custom size, whose caption shows the measurements instead of the
    // name. Set only for grouped lists.
    QString m_strLargestCustom;
    // The index of the first page not yet turned into items; a fill in steps resumes here.
    size_t m_nNext = 0;
    // Counts the pages handled so far, grouped ones included. It numbers the captions of pages
    // that stand directly below the root.
    int m_nNumber = 0;
};

CTaskTreeCore::~CTaskTreeCore()
{
    // A half-built root is not yet in the model, so the model's destruction would not free it.
    DropStepFill();
    // Cleared only when it points to this object, so another core registered there stays
    // registered.
    if (TheTaskTreeSlot() == this)
        TheTaskTreeSlot() = nullptr;
}

QStandardItem* CTaskTreeCore::Root() const
{
    return m_model.item(0);
}

QStandardItem* CTaskTreeCore::SelectedItem() const
{
    // The current index decides, not the set of selected rows. SelectItem sets both together, so
    // they agree after a selection made by program.
    const QModelIndex index = m_selection.currentIndex();
    return index.isValid() ? m_model.itemFromIndex(index) : nullptr;
}

void CTaskTreeCore::SelectItem(QStandardItem* pItem)
{
    if (pItem)
        m_selection.setCurrentIndex(pItem->index(), QItemSelectionModel::ClearAndSelect);
    else
        m_selection.clear();
}

// The new item has no owner yet: the caller must append it to a parent or the model, or delete it.
QStandardItem* CTaskTreeCore::NewItem(const QString& strText, int nImage, quintptr nData)
{
    auto* pItem = new QStandardItem(ImageIcon(nImage), strText);
    // The tree toggles check boxes itself, so that a click reaches the task exactly once.
    pItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    pItem->setData(static_cast<qulonglong>(nData), eDataRole);
    pItem->setData(nImage, eImageRole);
    // Setting even the unchecked state matters, because a Qt view draws a check box only for items
    // that have a check-state value.
    pItem->setCheckState(Qt::Unchecked);
    return pItem;
}

QIcon CTaskTreeCore::ThemeIcon(const QString& strName)
{
    return QvThemeIcon(strName);
}

// A true answer adds a level to the page list: root, paper, page, window instead of root, page,
// window. The readers of the tree ask again instead of storing the shape, so a change of these
// settings needs a refill before the tree is read.
bool CTaskTreeCore::IsPaperGrouped(CPressyardDoc* pDocument)
{
    if (!pDocument)
        return false;
    QvSmartPtr<CPrintSettingConfig> settings =
        Open<CPrintSettingConfig>(pDocument->Project().PrintSettingConfig());
    return settings && settings->m_nPrinterOption == 1 &&
           pDocument->Project().TaskType == QvOutputKind::Printer;
}

// Gives 0 without a document or settings. FillProductTree takes 1 as ascending and 2 as descending
// and leaves the structure's own order for other values.
int CTaskTreeCore::ArrangeSortMode(CPressyardDoc* pDocument)
{
    if (!pDocument)
        return 0;
    QvSmartPtr<CPrintSettingConfig> settings =
        Open<CPrintSettingConfig>(pDocument->Project().PrintSettingConfig());
    return settings ? settings->m_nArrangeSortMode : 0;
}

int CTaskTreeCore::InvoiceSortKey(CPressyardDoc* pDocument)
{
    if (!pDocument)
        return 0;
    QvSmartPtr<CPrintSettingConfig> settings =
        Open<CPrintSettingConfig>(pDocument->Project().PrintSettingConfig());
    return settings ? settings->m_nInvoiceSortKey : 0;
}

// ---- filling

void CTaskTreeCore::DocumentClosed(CPressyardDoc* pDocument)
{
    // Tested apart from the shown tree, because a fill in steps can belong to a document that has
    // not become the current one yet.
    if (m_pStepFill && m_pStepFill->m_pDocument == pDocument)
        DropStepFill();
    // The items hold stub addresses of the closing document, so they are replaced by a bare root.
    if (pDocument && pDocument == m_pCurrentDocument)
        FillTree(nullptr, 1);
}

// The mode values are also the command ids of the tool bar buttons, so OnCommand passes its id
// straight in.
void CTaskTreeCore::OnMode(int nMode)
{
    if (nMode == m_nListMode)
        return;
    m_nListMode = nMode;
    // Without an active document only the mode is stored; the caption of the root follows at the
    // next fill.
    if (CPressyardDoc* pDocument = m_pHost->ActiveDocument())
        FillTree(pDocument, 1);
}

void CTaskTreeCore::FillTree(CPressyardDoc* pDocument, int bForce)
{
    // An unforced call does nothing when this document is already shown; a forced one rebuilds
    // even then, as commands need after they have changed the task.
    if (!bForce && pDocument == m_pCurrentDocument && Root())
        return;
    // What is filled now is newer than a fill in steps.
    DropStepFill();
    m_pCurrentDocument = pDocument;
    // The selection does not survive a refill, since the old items are deleted. Commands therefore
    // read the selected item before they call FillTree.
    m_selection.clear();
    m_model.removeRows(0, m_model.rowCount());

    // These starting values belong to the page list. FillTreeInSteps creates its root with the
    // same caption and image, so the two places must be changed together.
    int nCaption = 32056;
    int nImage = 0;
    switch (m_nListMode)
    {
    case eModeSheetSize:
        nCaption = 32051, nImage = 1;
        break;
    case eModeFile:
        nCaption = 32052, nImage = 2;
        break;
    case eModeProduct:
        nCaption = 32055, nImage = 13;
        break;
    default:
        break;
    }
    // The tree is built apart and shown at once, so the view takes it in one step.
    QStandardItem* pRoot = NewItem(LoadResString(nCaption), nImage, 0);
    if (pDocument)
    {
        switch (m_nListMode)
        {
        case eModePage:
            FillPageList(pRoot, pDocument);
            break;
        case eModeSheetSize:
            FillSheetSizeList(pRoot, pDocument);
            break;
        case eModeFile:
            FillFileList(pRoot, pDocument);
            break;
        case eModeProduct:
            FillProductTree(pRoot, pDocument);
            break;
        default:
            break;
        }
    }
    m_model.appendRow(pRoot);
}

// Gathers what AddPageListItems needs, so that the pages can be added in one call or in several.
// The document must not be null.
void CTaskTreeCore::BeginPageList(PageListFill& fill, QStandardItem* pRoot, CPressyardDoc* pDocument)
{
    fill.m_pDocument = pDocument;
    fill.m_pRoot = pRoot;
    if (CSheafrunTreeServices* pServices = ServicesOf(pDocument))
        pServices->GetSheetPages(fill.m_pages);
    fill.m_pView = pDocument->GetSheafrunView();

    // Only whether a printable window exists matters here, so the search leaves its loops at the
    // first one found.
    bool bPrintable = false;
    for (const SheetPageEntry& page : fill.m_pages)
    {
        for (const IdList& row : page.m_rows)
        {
            for (const CInforDbObjectID& id : row)
            {
                QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
                if (!window)
                    break;
                if (window->EnablePrint())
                {
                    bPrintable = true;
                    break;
                }
            }
            if (bPrintable)
                break;
        }
        if (bPrintable)
            break;
    }
    fill.m_bPrintable = bPrintable;
    fill.m_bGrouped = IsPaperGrouped(pDocument);
    if (fill.m_bGrouped)
    {
        fill.m_papers = Open<CCandidatePaperList>(pDocument->Project().CandidatePaperList());
        fill.m_strLargestCustom = LoadResString(40058);
    }
    pRoot->setData(true, eExpandedRole);
}

// Returns true when it stopped with pages left and false when the list is complete. An empty
// fnGoOn means no limit.
bool CTaskTreeCore::AddPageListItems(PageListFill& fill, const std::function<bool()>& fnGoOn)
{
    QStandardItem* pRoot = fill.m_pRoot;
    const std::vector<SheetPageEntry>& pages = fill.m_pages;
    // At least one page each call, so that a fill in steps always moves on.
    for (const size_t nFirst = fill.m_nNext; fill.m_nNext < pages.size(); ++fill.m_nNext)
    {
        // Leaves before the counter moves on, so this page comes first in the next call. With five
        // pages and the time used up after two, m_nNext stays 2 and the next call starts with the
        // third page.
        if (fnGoOn && fill.m_nNext > nFirst && !fnGoOn())
            return true;
        const size_t i = fill.m_nNext;
        const SheetPageEntry& page = pages[i];
        ++fill.m_nNumber;
        const QvSmartPtr<CCandidatePaperList>& papers = fill.m_papers;
        // A paper index the list does not hold is taken as no candidate paper, not as a failed fill.
        if (!fill.m_bGrouped || page.m_nPaperIndex < 0 || !papers || page.m_nPaperIndex >= papers->GetSize())
        {
            // Ends the whole list and not only this page: the loop is left and the fill counts as
            // complete.
            if (!fill.m_bPrintable)
                break;
            // The data is the page's index, not an object, so it must not be passed to IdOf. The
            // number in the caption runs on over the whole list.
            QStandardItem* pPage = NewItem(FormatD(LoadResString(32054), {fill.m_nNumber}), 4, i);
            AddWindowItems(pPage, page, fill.m_pView);
            pPage->setData(true, eExpandedRole);
            pRoot->appendRow(pPage);
        }
        else
        {
            const CCandidatePaper paper = papers->GetAt(page.m_nPaperIndex);
            QString strCaption = paper.m_strPrinter + u'_';
            // Whole-number division cuts the remainder: a width of 2105 and a length of 2970 are
            // shown as 210 X 297.
            if (paper.m_strName == fill.m_strLargestCustom)
                strCaption += LoadResString(32053) +
                              FormatD(QStringLiteral("%d X %d"), {paper.m_nWidth / 10, paper.m_nLength / 10});
            else
                strCaption += paper.m_strName;
            // Groups are found by their caption, so pages with the same printer and paper text
            // share one group even when other pages lie between them.
            QStandardItem* pGroup = nullptr;
            for (int r = 0; r < pRoot->rowCount() && !pGroup; ++r)
            {
                if (pRoot->child(r)->text() == strCaption)
                    pGroup = pRoot->child(r);
            }
            if (!pGroup)
            {
                pGroup = NewItem(strCaption, 11, 0);
                pRoot->appendRow(pGroup);
            }
            // Numbering restarts in each group: the first page of a second paper is number 1
            // again, whatever its index in m_pages.
            QStandardItem* pPage = NewItem(FormatD(LoadResString(32054), {pGroup->rowCount() + 1}), 4, i);
            AddWindowItems(pPage, page, fill.m_pView);
            pGroup->appendRow(pPage);
            pPage->setData(true, eExpandedRole);
            pGroup->setData(true, eExpandedRole);
        }
    }
    // Also reached when the loop was left early, so that a complete fill has no pages pending.
    fill.m_nNext = pages.size();
    return false;
}

void CTaskTreeCore::FillPageList(QStandardItem* pRoot, CPressyardDoc* pDocument)
{
    PageListFill fill;
    BeginPageList(fill, pRoot, pDocument);
    AddPageListItems(fill, {});
}

// Returns 1 while pages are left, in which case the caller has to call again with the same
// document, and 0 when the new tree is shown. Until then the model keeps the old tree.
int CTaskTreeCore::FillTreeInSteps(CPressyardDoc* pDocument, int nBudgetMilliseconds)
{
    // A fill begun for another document is given up, since its items would point into the wrong
    // task.
    if (m_pStepFill && m_pStepFill->m_pDocument != pDocument)
        DropStepFill();
    if (!m_pStepFill)
    {
        // Only the page list is built in steps: the other lists are small or asked for by the user.
        if (!pDocument || m_nListMode != eModePage)
        {
            FillTree(pDocument, 1);
            return 0;
        }
        m_pStepFill = std::make_unique<PageListFill>();
        BeginPageList(*m_pStepFill, NewItem(LoadResString(32056), 0, 0), pDocument);
    }
    // The budget is counted anew for each call and starts after BeginPageList, whose time is not
    // included.
    QElapsedTimer clock;
    clock.start();
    if (AddPageListItems(*m_pStepFill, [&] { return clock.elapsed() < nBudgetMilliseconds; }))
        return 1;
    // The tree is built apart and shown at once, as FillTree shows it.
    std::unique_ptr<PageListFill> pFill = std::move(m_pStepFill);
    m_pCurrentDocument = pDocument;
    m_selection.clear();
    m_model.removeRows(0, m_model.rowCount());
    // The model owns the root from here on. The fill was moved out of m_pStepFill before, so a
    // later DropStepFill cannot delete the root a second time.
    m_model.appendRow(pFill->m_pRoot);
    return 0;
}

void CTaskTreeCore::DropStepFill()
{
    if (!m_pStepFill)
        return;
    // Deleting the root deletes the pages and windows below it; the struct itself would only drop
    // the pointer.
    delete m_pStepFill->m_pRoot;
    m_pStepFill.reset();
}

// Puts the windows of the page's rows as one flat list below the page, in row order. Ids that
// cannot be opened are left out.
void CTaskTreeCore::AddWindowItems(QStandardItem* pPage, const SheetPageEntry& page, CSheafrunViewLink* pView)
{
    QList<QStandardItem*> items;
    for (const IdList& row : page.m_rows)
    {
        for (const CInforDbObjectID& id : row)
        {
            QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
            if (!window)
                continue;
            QString strLabel;
            window->GetLabel(strLabel);
            QStandardItem* pItem = NewItem(strLabel, window->EnablePrint() ? 3 : 8, DataOf(id));
            // In the page list a check mark mirrors the selection in the sheet view, so the marks
            // come back after a refill.
            if (pView && pView->IsWindowSelected(window.Get()) != 0)
                pItem->setCheckState(Qt::Checked);
            items.append(pItem);
        }
    }
    for (QStandardItem* pItem : items)
        pPage->appendRow(pItem);
}

void CTaskTreeCore::FillSheetSizeList(QStandardItem* pRoot, CPressyardDoc* pDocument)
{
    // The tree has two shapes: with all windows arranged the sizes stand directly below the root,
    // otherwise below three groups. ClassifyItemPath and the collectors ask the same question to
    // know the depth of a window.
    if (pDocument->AreAllWindowsArranged())
    {
        FillSheetGroup(pRoot, eSourceArranged, pDocument);
        return;
    }
    const int kCaptions[3] = {219, 220, 221};
    QStandardItem* pGroups[3];
    for (int i = 0; i < 3; ++i)
    {
        // ClassifyItemPath adds 4 to this number, so the groups 1, 2 and 3 become the kinds 5, 6
        // and 7. The groups are added even when their list turns out empty.
        pGroups[i] = NewItem(LoadResString(kCaptions[i]), 1, static_cast<quintptr>(i + 1));
        pRoot->appendRow(pGroups[i]);
    }
    FillSheetGroup(pGroups[0], eSourceArranged, pDocument);
    FillSheetGroup(pGroups[1], eSourceWaiting, pDocument);
    FillSheetGroup(pGroups[2], eSourcePrinted, pDocument);
    pRoot->setData(true, eExpandedRole);
}

// Adds one item for each form name and the windows of that form below it. pParent is the root or
// one of the three groups, depending on the shape of the list.
void CTaskTreeCore::FillSheetGroup(QStandardItem* pParent, int nSource, CPressyardDoc* pDocument)
{
    IdList ids;
    switch (nSource)
    {
    case eSourceArranged:
        if (CSheafrunViewLink* pView = pDocument->GetSheafrunView())
            ids = pView->ArrangedWindows();
        break;
    case eSourceWaiting:
        pDocument->CollectWaitingWindows(ids);
        break;
    default:
        ids = pDocument->Project().DrawingWindowPrintedList;
        break;
    }
    // Leaves before anything is marked as expanded, so an empty group stays closed.
    if (ids.empty())
        return;
    IdList sorted;
    // The invoice sort afterwards works on the result of this one, so the two calls cannot change
    // places.
    CTaskTreeSort::SortWindowIds(ids, ArrangeSortMode(pDocument), sorted);
    CTaskTreeSort::SortWindowsByInvoice(sorted, InvoiceSortKey(pDocument));
    for (const CInforDbObjectID& id : sorted)
    {
        QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
        if (!window)
            continue;
        QString strForm;
        int bLengthened = 0;
        int bInexact = 0;
        window->GetOriginalFormName(strForm, bLengthened, bInexact);
        QStandardItem* pSize = nullptr;
        // A size item is created at the first window that has it, so the sizes appear in the order
        // of the sorted windows.
        for (int r = 0; r < pParent->rowCount() && !pSize; ++r)
        {
            if (pParent->child(r)->text() == strForm)
                pSize = pParent->child(r);
        }
        if (!pSize)
        {
            pSize = NewItem(strForm, 2, 0);
            pParent->appendRow(pSize);
        }
        QString strLabel;
        window->GetLabel(strLabel);
        // Only arranged windows can show the image for disabled printing: an arranged one that
        // does not print gets 8, while a waiting or printed one gets 3 whatever its flag says.
        const int nImage = nSource != eSourceArranged || window->EnablePrint() ? 3 : 8;
        QStandardItem* pItem = NewItem(strLabel, nImage, DataOf(id));
        if (pDocument->GetWindowCheckState(window.Get()) != 0)
            pItem->setCheckState(Qt::Checked);
        pSize->appendRow(pItem);
    }
    for (int r = 0; r < pParent->rowCount(); ++r)
        pParent->child(r)->setData(true, eExpandedRole);
    pParent->setData(true, eExpandedRole);
}

void CTaskTreeCore::FillFileList(QStandardItem* pRoot, CPressyardDoc* pDocument)
{
    CPressyardProject& project = pDocument->Project();
    IdList sorted;
    CTaskTreeSort::SortDrawingDocIds(project.DrawingDocList, ArrangeSortMode(pDocument), sorted);
    CTaskTreeSort::SortDrawingDocsByInvoice(sorted, InvoiceSortKey(pDocument));
    for (const CInforDbObjectID& id : sorted)
    {
        QvSmartPtr<CDrawingDoc> document = Open<CDrawingDoc>(id);
        if (!document)
            continue;
        QStandardItem* pItem = NewItem(CTaskTreeSort::FileTitle(document->GetFileName()), 3, DataOf(id));
        // The marks of files come from a list kept in the project, not from the selection in the
        // sheet view.
        if (ContainsId(project.m_CheckedDrawingDocs, id))
            pItem->setCheckState(Qt::Checked);
        pRoot->appendRow(pItem);
    }
    pRoot->setData(true, eExpandedRole);
}

void CTaskTreeCore::FillProductTree(QStandardItem* pRoot, CPressyardDoc* pDocument)
{
    CPressyardProject& project = pDocument->Project();
    QvSmartPtr<CProductStructure> structure = Open<CProductStructure>(project.ProductStructureID);
    // Without a product structure only the bare root is shown.
    if (!structure)
        return;
    // A std::function, because the lambda has to call itself for the children of a node.
    std::function<void(CProductStructureNode*, QStandardItem*)> add =
        [&](CProductStructureNode* pNode, QStandardItem* pParent)
    {
        QvSmartPtr<CProductUnit> unit = Open<CProductUnit>(pNode->m_productUnitID);
        // The unit's key is shown; when it is empty, the label of the unit's design drawing takes
        // its place. A node whose unit cannot be opened has an empty caption.
        QString strCaption = unit ? unit->m_strKey : QString();
        if (strCaption.isEmpty() && unit)
        {
            if (QvSmartPtr<CDrawingWindow> design = unit->GetDesignArchive())
                design->GetLabel(strCaption);
        }
        const bool bDesign = pNode->GetDesignArchive() != nullptr;
        int nImage = bDesign ? 18 : 19;
        // An assembly with a null parent id gets 13, any other assembly 15 with a design drawing
        // and 16 without one. Units that are no assembly, and nodes without a unit, keep 18 or 19.
        if (unit && unit->IsAssembly())
            nImage = pNode->m_parentID.IsNull() ? 13 : (bDesign ? 15 : 16);
        QStandardItem* pItem = NewItem(strCaption, nImage, DataOf(pNode->ObjectId()));
        // The key sorts; a node without one sorts by the design drawing's label that it shows instead.
        pItem->setData(strCaption, eSortKeyRole);
        if (project.IsProductNodeChecked(pNode))
            pItem->setCheckState(Qt::Checked);
        pParent->appendRow(pItem);
        for (const QvSmartPtr<CProductStructureNode>& child : pNode->Children())
            add(child.Get(), pItem);
        pItem->setData(true, eExpandedRole);
    };
    for (const QvSmartPtr<CProductStructureNode>& node : structure->m_rootNode.Children())
        add(node.Get(), pRoot);
    pRoot->setData(true, eExpandedRole);
    // Sorting waits until the tree is complete, since it takes rows out of their parents and puts
    // them back.
    const int nSort = ArrangeSortMode(pDocument);
    if (nSort == 1 || nSort == 2)
        SortProductTree(pRoot, nSort == 1);
}

void CTaskTreeCore::SortProductTree(QStandardItem* pItem, bool bAscending)
{
    // takeRow hands the items over to this list without deleting them; until they are appended
    // again nothing else owns them.
    QList<QList<QStandardItem*>> rows;
    while (pItem->rowCount() > 0)
        rows.append(pItem->takeRow(0));
    // Each level is sorted by itself, so children stay with their parent, and nodes with equal
    // keys keep the order of the structure.
    std::stable_sort(rows.begin(), rows.end(),
                     [bAscending](const QList<QStandardItem*>& a, const QList<QStandardItem*>& b)
                     {
                         const int n = CTaskTreeSort::Compare(a[0]->data(eSortKeyRole).toString(),
                                                              b[0]->data(eSortKeyRole).toString());
                         // Descending order tests n > 0 instead of negating the ascending test,
                         // because a comparator has to answer false for equal keys in both
                         // directions.
                         return bAscending ? n < 0 : n > 0;
                     });
    for (const QList<QStandardItem*>& row : rows)
    {
        pItem->appendRow(row);
        SortProductTree(row[0], bAscending);
    }
}

// ---- kinds and walkers

int CTaskTreeCore::ClassifyItemPath(QStandardItem* pItem, TreeItemPath& path, CPressyardDoc* pDocument)
{
    // The path runs from the item up to the root, so front() is the item itself. The result is the
    // number of entries, at least 1, or -1 without an item or a document.
    path.clear();
    if (!pItem || !pDocument)
        return -1;
    const int nDepth = Depth(pItem);
    // The shape is worked out from the present settings, not read from the tree, so it has to
    // match the settings the tree was filled with.
    const bool bGrouped = m_nListMode == eModePage        ? IsPaperGrouped(pDocument)
                          : m_nListMode == eModeSheetSize ? !pDocument->AreAllWindowsArranged()
                                                          : false;
    // Counts down along with the walk upwards and reaches 0 at the root.
    int nLevel = nDepth;
    for (QStandardItem* p = pItem; p; p = p->parent(), --nLevel)
    {
        TreeItemPathEntry entry;
        entry.m_pItem = p;
        entry.m_nData = ItemData(p);
        switch (m_nListMode)
        {
        case eModePage:
            // Kinds of the page list: 0 root, 1 paper, 2 page, 3 window. A window gives the path
            // 3, 2, 1, 0 with paper groups and 3, 2, 0 without them.
            if (nLevel == 0)
                entry.m_nKind = 0;
            else if (bGrouped)
                entry.m_nKind = nLevel == 1 ? 1 : (nLevel == 2 ? 2 : 3);
            else
                entry.m_nKind = nLevel == 1 ? 2 : 3;
            break;
        case eModeSheetSize:
            // Kinds of the sheet-size list: 4 root, 5 to 7 the groups, 9 a size, 10 a window. The
            // group with the data 2 becomes 4 + 2 = 6.
            if (nLevel == 0)
                entry.m_nKind = 4;
            else if (bGrouped)
                entry.m_nKind = nLevel == 1 ? 4 + static_cast<int>(entry.m_nData) : (nLevel == 2 ? 9 : 10);
            else
                entry.m_nKind = nLevel == 1 ? 9 : 10;
            break;
        case eModeProduct:
            // The item asked about is 13 at any depth below the root, with or without children,
            // and the nodes above it are 12. The root is 11.
            entry.m_nKind = nLevel == 0 ? 11 : (p == pItem ? 13 : 12);
            break;
        default:
            entry.m_nKind = nLevel == 0 ? 14 : 15;
            break;
        }
        path.push_back(entry);
    }
    return static_cast<int>(path.size());
}

// One matching bit is enough, and a filter of 0 lets nothing through. The window must not be null.
bool CTaskTreeCore::PassesFilter(CDrawingWindow* pWindow, int nFilter, CPressyardDoc* pDocument) const
{
    if (nFilter & eWindowAll)
        return true;
    // In the page list the window's own flag decides; in the other modes the document is asked
    // about its view port.
    if ((nFilter & eWindowNotPrinting) &&
        (m_nListMode == eModePage ? !pWindow->EnablePrint() : pDocument->IsViewPortPrintDisabled(pWindow)))
        return true;
    if ((nFilter & eWindowArranged) && pDocument->IsWindowViewPortArranged(pWindow))
        return true;
    // Waiting means neither printed nor arranged. A window that is both printed and arranged
    // passes either of those two filters, but not this one.
    if ((nFilter & eWindowWaiting) && !pDocument->IsWindowPrinted(pWindow) &&
        !pDocument->IsWindowViewPortArranged(pWindow))
        return true;
    return (nFilter & eWindowPrinted) && pDocument->IsWindowPrinted(pWindow);
}

// Goes exactly two levels down: the children of pStart are groupings and the grandchildren
// windows. A start at another height would take page indexes for objects.
void CTaskTreeCore::WalkWindows(QStandardItem* pStart, bool bCheckedOnly, int nFilter,
                                CPressyardDoc* pDocument, IdList& out)
{
    for (int r = 0; r < pStart->rowCount(); ++r)
    {
        QStandardItem* pChild = pStart->child(r);
        for (int c = 0; c < pChild->rowCount(); ++c)
        {
            QStandardItem* pItem = pChild->child(c);
            // Only the window's own mark counts, so the checked windows of a partly checked page
            // are found.
            if (bCheckedOnly && !IsChecked(pItem))
                continue;
            const CInforDbObjectID id = IdOf(ItemData(pItem));
            QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
            if (window && PassesFilter(window.Get(), nFilter, pDocument))
                out.push_back(id);
        }
    }
}

// The filter applies to the windows of a file, not to the file: a checked file contributes only
// those of its windows that pass.
void CTaskTreeCore::WalkFiles(QStandardItem* pRoot, bool bCheckedOnly, int nFilter, CPressyardDoc* pDocument,
                              IdList& out)
{
    for (int r = 0; r < pRoot->rowCount(); ++r)
    {
        QStandardItem* pItem = pRoot->child(r);
        if (bCheckedOnly && !IsChecked(pItem))
            continue;
        QvSmartPtr<CDrawingDoc> document = Open<CDrawingDoc>(IdOf(ItemData(pItem)));
        IdList windows;
        pDocument->CollectWindowsOfDrawingDoc(document.Get(), windows, 0);
        for (const CInforDbObjectID& id : windows)
        {
            QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
            if (window && PassesFilter(window.Get(), nFilter, pDocument))
                out.push_back(id);
        }
    }
}

// Adds the design drawings of the nodes below pItem, not that of pItem itself. Nodes without a
// design contribute nothing.
void CTaskTreeCore::WalkProduct(QStandardItem* pItem, bool bCheckedOnly, int nFilter,
                                CPressyardDoc* pDocument, IdList& out)
{
    for (int r = 0; r < pItem->rowCount(); ++r)
    {
        QStandardItem* pChild = pItem->child(r);
        // Runs before the check test, so checked parts below an unchecked assembly are found.
        // Children come before their parent: an assembly A with the parts B and C gives B, C, A.
        WalkProduct(pChild, bCheckedOnly, nFilter, pDocument, out);
        if (bCheckedOnly && !IsChecked(pChild))
            continue;
        QvSmartPtr<CProductStructureNode> node = Open<CProductStructureNode>(IdOf(ItemData(pChild)));
        CDrawingWindow* pDesign = node ? node->GetDesignArchive() : nullptr;
        if (pDesign && PassesFilter(pDesign, nFilter, pDocument))
            out.push_back(pDesign->ObjectId());
    }
}

// The same walk as WalkProduct, but it collects the nodes themselves. With eNodeAll even a node
// without a design drawing is taken.
void CTaskTreeCore::WalkNodes(QStandardItem* pItem, bool bCheckedOnly, int nFilter, CPressyardDoc* pDocument,
                              IdList& out)
{
    for (int r = 0; r < pItem->rowCount(); ++r)
    {
        QStandardItem* pChild = pItem->child(r);
        WalkNodes(pChild, bCheckedOnly, nFilter, pDocument, out);
        if (bCheckedOnly && !IsChecked(pChild))
            continue;
        const CInforDbObjectID id = IdOf(ItemData(pChild));
        bool bPasses = (nFilter & eNodeAll) != 0;
        if (!bPasses)
        {
            QvSmartPtr<CProductStructureNode> node = Open<CProductStructureNode>(id);
            CDrawingWindow* pDesign = node ? node->GetDesignArchive() : nullptr;
            // The node filter holds the window filter's bits ten places higher: 0x800 shifted down
            // becomes 0x2. The mask keeps bits 1 to 4.
            bPasses = pDesign && PassesFilter(pDesign, (nFilter >> 10) & 0x1E, pDocument);
        }
        if (bPasses)
            out.push_back(id);
    }
}

// Appends to the list without clearing it. The result follows the order of the tree, apart from
// the product tree, where children precede their parent.
void CTaskTreeCore::CollectCheckedWindows(IdList& out, int nFilter, CPressyardDoc* pDocument)
{
    QStandardItem* pRoot = Root();
    if (!pDocument || !pRoot)
        return;
    switch (m_nListMode)
    {
    case eModeSheetSize:
        // WalkWindows covers two levels, so with groups the walk has to start one level lower,
        // once for each group.
        if (pDocument->AreAllWindowsArranged())
            WalkWindows(pRoot, true, nFilter, pDocument, out);
        else
        {
            for (int r = 0; r < pRoot->rowCount(); ++r)
                WalkWindows(pRoot->child(r), true, nFilter, pDocument, out);
        }
        break;
    case eModePage:
        if (!IsPaperGrouped(pDocument))
            WalkWindows(pRoot, true, nFilter, pDocument, out);
        else
        {
            for (int r = 0; r < pRoot->rowCount(); ++r)
                WalkWindows(pRoot->child(r), true, nFilter, pDocument, out);
        }
        break;
    case eModeFile:
        WalkFiles(pRoot, true, nFilter, pDocument, out);
        break;
    case eModeProduct:
    {
        // Collected apart, so that dropping repeats touches only this walk's ids and not what the
        // caller already had in the list.
        IdList found;
        WalkProduct(pRoot, true, nFilter, pDocument, found);
        DropConsecutiveDuplicates(found);
        out.splice(out.end(), found);
        break;
    }
    default:
        break;
    }
}

// Only the file list has marks on files. In the other modes nothing is added, and OnRemoveFromTask
// then goes by the selected item.
void CTaskTreeCore::CollectCheckedDrawingDocs(IdList& out, CPressyardDoc* pDocument)
{
    QStandardItem* pRoot = Root();
    if (!pDocument || !pRoot || m_nListMode != eModeFile)
        return;
    for (int r = 0; r < pRoot->rowCount(); ++r)
    {
        if (IsChecked(pRoot->child(r)))
            out.push_back(IdOf(ItemData(pRoot->child(r))));
    }
}

// Without bRecursive only what the item itself stands for is added: its window, the design drawing
// of its node or the windows of its file. Roots and groupings then give nothing. Results are
// appended to the list.
void CTaskTreeCore::CollectWindowsOfItem(const TreeItemPath& path, IdList& out, CPressyardDoc* pDocument,
                                         int bRecursive)
{
    if (path.empty() || !pDocument)
        return;
    const TreeItemPathEntry& self = path.front();
    QStandardItem* pItem = self.m_pItem;
    switch (self.m_nKind)
    {
    case 3:
    case 10:
        out.push_back(IdOf(self.m_nData));
        break;
    case 12:
    case 13:
    {
        QvSmartPtr<CProductStructureNode> node = Open<CProductStructureNode>(IdOf(self.m_nData));
        if (CDrawingWindow* pDesign = node ? node->GetDesignArchive() : nullptr)
            out.push_back(pDesign->ObjectId());
        break;
    }
    case 15:
    {
        QvSmartPtr<CDrawingDoc> document = Open<CDrawingDoc>(IdOf(self.m_nData));
        pDocument->CollectWindowsOfDrawingDoc(document.Get(), out, 0);
        break;
    }
    default:
        break;
    }
    if (!bRecursive)
        return;
    // Adds what lies below the item. Kinds 3, 10, 13 and 15 have been dealt with above and fall to
    // the default, so their windows are not added a second time.
    switch (self.m_nKind)
    {
    case 2:
    case 9:
        for (int r = 0; r < pItem->rowCount(); ++r)
            out.push_back(IdOf(ItemData(pItem->child(r))));
        break;
    case 0:
        if (!IsPaperGrouped(pDocument))
            WalkWindows(pItem, false, eWindowAll, pDocument, out);
        else
        {
            for (int r = 0; r < pItem->rowCount(); ++r)
                WalkWindows(pItem->child(r), false, eWindowAll, pDocument, out);
        }
        break;
    case 1:
    case 5:
    case 6:
    case 7:
        WalkWindows(pItem, false, eWindowAll, pDocument, out);
        break;
    case 4:
        if (pDocument->AreAllWindowsArranged())
            WalkWindows(pItem, false, eWindowAll, pDocument, out);
        else
        {
            for (int r = 0; r < pItem->rowCount(); ++r)
                WalkWindows(pItem->child(r), false, eWindowAll, pDocument, out);
        }
        break;
    case 11:
    case 12:
    {
        IdList found;
        WalkProduct(pItem, false, eWindowAll, pDocument, found);
        DropConsecutiveDuplicates(found);
        out.splice(out.end(), found);
        break;
    }
    case 14:
        WalkFiles(pItem, false, eWindowAll, pDocument, out);
        break;
    default:
        break;
    }
}

// In the file list the ids are read from the items. In the other modes the way leads from the
// item's windows over their view ports to the drawing files.
void CTaskTreeCore::CollectDrawingDocsOfItem(const TreeItemPath& path, IdList& out, CPressyardDoc* pDocument)
{
    if (path.empty() || !pDocument)
        return;
    const TreeItemPathEntry& self = path.front();
    if (self.m_nKind == 15)
    {
        out.push_back(IdOf(self.m_nData));
        return;
    }
    if (self.m_nKind == 14)
    {
        for (int r = 0; r < self.m_pItem->rowCount(); ++r)
            out.push_back(IdOf(ItemData(self.m_pItem->child(r))));
        return;
    }
    IdList windows;
    CollectWindowsOfItem(path, windows, pDocument, 1);
    IdList documents;
    for (const CInforDbObjectID& id : windows)
    {
        QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
        QvSmartPtr<CViewPort> viewPort =
            window ? Open<CViewPort>(window->GetViewPort()) : QvSmartPtr<CViewPort>();
        if (viewPort)
            documents.push_back(viewPort->GetDrawingDoc());
    }
    // Windows of one file that follow each other leave one entry: the files A, A, B become A, B.
    DropConsecutiveDuplicates(documents);
    out.splice(out.end(), documents);
}

void CTaskTreeCore::CollectProductNodesOfItem(const TreeItemPath& path, IdList& out, CPressyardDoc* pDocument)
{
    if (path.empty() || !pDocument)
        return;
    const TreeItemPathEntry& self = path.front();
    if (self.m_nKind == 13 || self.m_nKind == 12)
        out.push_back(IdOf(self.m_nData));
    if (self.m_nKind == 12 || self.m_nKind == 11)
        WalkNodes(self.m_pItem, false, eNodeAll, pDocument, out);
}

// ---- checks

void CTaskTreeCore::SetCheckRecursive(QStandardItem* pItem, int bCheck, int bRecursive)
{
    pItem->setCheckState(bCheck ? Qt::Checked : Qt::Unchecked);
    if (bRecursive)
    {
        for (int r = 0; r < pItem->rowCount(); ++r)
            SetCheckRecursive(pItem->child(r), bCheck, 1);
    }
}

// Works in three steps: the mark goes to everything below the item, then the ancestors are brought
// in line, and last the document is told, but only for a change by the user or Esc.
void CTaskTreeCore::CheckItem(QStandardItem* pItem, int bCheck)
{
    CPressyardDoc* pDocument = m_pHost->ActiveDocument();
    if (!pItem || !pDocument)
        return;
    SetCheckRecursive(pItem, bCheck, 1);
    int bValue = bCheck ? 1 : 0;
    // An ancestor is checked only when its children all are, and once one level fails, the levels
    // above are unchecked without a look. Checking the last open window of a page checks the page;
    // if another page is still unchecked, the root becomes unchecked.
    for (QStandardItem* pAncestor = pItem->parent(); pAncestor; pAncestor = pAncestor->parent())
    {
        if (bValue == 1)
        {
            for (int r = 0; r < pAncestor->rowCount(); ++r)
            {
                if (!IsChecked(pAncestor->child(r)))
                {
                    bValue = 0;
                    break;
                }
            }
        }
        pAncestor->setCheckState(bValue ? Qt::Checked : Qt::Unchecked);
    }
    // Marks set by program end here. Without this test they would be passed to the task as if the
    // user had chosen them.
    if (!m_bUserChange && !m_bEscFlag)
        return;
    TreeItemPath path;
    if (ClassifyItemPath(pItem, path, pDocument) < 0)
        return;
    switch (m_nListMode)
    {
    case eModeSheetSize:
    case eModePage:
    {
        // In these two modes a mark means selection in the document, so checking a page or a size
        // selects the windows below it.
        IdList windows;
        CollectWindowsOfItem(path, windows, pDocument, 1);
        if (windows.empty())
            break;
        if (bCheck)
            pDocument->SelectWindows(windows);
        else
            pDocument->DeselectWindows(windows);
        break;
    }
    case eModeFile:
    {
        IdList documents;
        CollectDrawingDocsOfItem(path, documents, pDocument);
        IdList windows;
        // The files are recorded as checked whether or not they are arranged, while selection
        // reaches only their arranged windows.
        pDocument->CollectArrangedWindowsOfDrawingDocs(documents, windows);
        if (bCheck)
        {
            pDocument->AddCheckedDrawingDocs(documents, 0);
            pDocument->SelectWindows(windows);
        }
        else
        {
            pDocument->RemoveCheckedDrawingDocs(documents);
            pDocument->DeselectWindows(windows);
        }
        break;
    }
    case eModeProduct:
    {
        IdList nodes;
        CollectProductNodesOfItem(path, nodes, pDocument);
        if (bCheck)
            pDocument->AddCheckedProductNodes(nodes, 0);
        else
        {
            // Removal works directly on the project's list; remove() takes out each entry equal to
            // the id, so repeats go as well.
            std::list<CInforDbObjectID>& checked = pDocument->Project().m_CheckedProductNodes;
            for (const CInforDbObjectID& id : nodes)
                checked.remove(id);
        }
        break;
    }
    default:
        break;
    }
}

// The way back from the task to the tree: finds the window's item and sets its mark. Neither the
// ancestors nor the document are touched, so the call cannot set off another selection.
void CTaskTreeCore::SetWindowCheck(int bCheck, CDrawingWindow* pWindow)
{
    QStandardItem* pRoot = Root();
    CPressyardDoc* pDocument = m_pHost->ActiveDocument();
    if (!pRoot || !pWindow || !pDocument)
        return;
    const quintptr nWindow = DataOf(pWindow->ObjectId());
    QStandardItem* pFound = nullptr;
    // Looks only at items exactly nLevels below the start and stops in the whole recursion once
    // pFound is set.
    auto findBelow = [&](QStandardItem* pStart, int nLevels, quintptr nData)
    {
        std::function<void(QStandardItem*, int)> walk = [&](QStandardItem* pItem, int nLeft)
        {
            for (int r = 0; r < pItem->rowCount() && !pFound; ++r)
            {
                QStandardItem* pChild = pItem->child(r);
                // Data is compared only at the last level, since the items above carry small
                // numbers instead of objects.
                if (nLeft == 1)
                {
                    if (ItemData(pChild) == nData)
                        pFound = pChild;
                }
                else
                    walk(pChild, nLeft - 1);
            }
        };
        walk(pStart, nLevels);
    };
    switch (m_nListMode)
    {
    case eModeSheetSize:
        findBelow(pRoot, 2, nWindow);
        break;
    case eModePage:
        findBelow(pRoot, IsPaperGrouped(pDocument) ? 3 : 2, nWindow);
        break;
    case eModeFile:
    {
        QvSmartPtr<CViewPort> viewPort = Open<CViewPort>(pWindow->GetViewPort());
        // The file list has no items for windows, so the mark goes to the file that the window's
        // view port belongs to.
        if (viewPort)
            findBelow(pRoot, 1, DataOf(viewPort->GetDrawingDoc()));
        break;
    }
    default:
        break;
    }
    if (pFound)
        pFound->setCheckState(bCheck ? Qt::Checked : Qt::Unchecked);
}

// Does nothing unless the mask names the shown list, so a caller can address certain lists without
// asking for the mode. The marks go through CheckItem, with its rule on when the document is told.
void CTaskTreeCore::CheckAll(int bCheck, int nModeMask)
{
    const bool bMatch =
        ((nModeMask & eMaskPageAndSheet) && (m_nListMode == eModePage || m_nListMode == eModeSheetSize)) ||
        ((nModeMask & eMaskFiles) && m_nListMode == eModeFile) ||
        ((nModeMask & eMaskProduct) && m_nListMode == eModeProduct);
    if (bMatch)
        CheckItem(Root(), bCheck);
}

void CTaskTreeCore::CheckRoot(int bCheck)
{
    if (m_nListMode == eModePage || m_nListMode == eModeSheetSize)
        CheckItem(Root(), bCheck);
}

void CTaskTreeCore::GetCheckedWindows(IdList& out)
{
    CollectCheckedWindows(out, eWindowArranged, m_pHost->ActiveDocument());
}

void CTaskTreeCore::OnEscape()
{
    CPressyardDoc* pDocument = m_pHost->ActiveDocument();
    // The sheet view's own selection is cleared only while that view is active; the marks in the
    // tree are cleared in either case.
    if (m_pHost->ActiveViewKind() == CTaskTreeHost::eViewSheafrun)
    {
        if (CSheafrunTreeServices* pServices = ServicesOf(pDocument))
            pServices->ClearSelection(1);
    }
    // Lets CheckItem pass the unchecking on to the document although no click took place. It has
    // to be reset at once, or later marks set by program would reach the task too.
    m_bEscFlag = 1;
    CheckItem(Root(), 0);
    m_bEscFlag = 0;
}

void CTaskTreeCore::OnItemClick(QStandardItem* pItem)
{
    CPressyardDoc* pDocument = m_pHost->ActiveDocument();
    if (!pDocument)
        return;
    const bool bBrowser = m_pHost->ActiveViewKind() == CTaskTreeHost::eViewBrowser;
    TreeItemPath path;
    // No item and an item that cannot be classified both give 0, the kind of the page list's root.
    // In each of these cases the information ends up cleared.
    const int nKind = pItem && ClassifyItemPath(pItem, path, pDocument) > 0 ? path.front().m_nKind : 0;
    m_pHost->UpdateInforProperViewBar(pDocument);
    // The kinds 11 to 13 belong to the product tree and ask for type 2 of the table pane; other
    // items ask for type 1.
    m_pHost->UpdateInforTableViewBar(pDocument, nKind >= 11 && nKind <= 13 ? 2 : 1);
    if (nKind == 3 || nKind == 10 || nKind == 15)
    {
        IdList windows;
        CollectWindowsOfItem(path, windows, pDocument, 0);
        QvSmartPtr<CDrawingWindow> window;
        // A file can have several windows; the first one that can be opened stands for it in the
        // panes.
        for (const CInforDbObjectID& id : windows)
        {
            if ((window = Open<CDrawingWindow>(id)))
                break;
        }
        if (window)
        {
            m_pHost->ShowWindowInformation(pDocument, window.Get());
            if (bBrowser)
                m_pHost->ShowInBrowser(window.Get());
            return;
        }
    }
    else if (nKind == 12 || nKind == 13)
    {
        QvSmartPtr<CProductStructureNode> node = Open<CProductStructureNode>(IdOf(path.front().m_nData));
        CDrawingWindow* pDesign = node ? node->GetDesignArchive() : nullptr;
        m_pHost->ShowNodeInformation(pDocument, node.Get(), pDesign);
        if (bBrowser)
            m_pHost->ShowInBrowser(pDesign);
        return;
    }
    // Reached for roots and groupings, and also for a window or file item of which no window could
    // be opened.
    m_pHost->ClearInformation(pDocument);
    if (bBrowser)
        m_pHost->ShowInBrowser(nullptr);
}

// The document must not be null, since it is used before the other pointers are tested. A null
// window is accepted and ends the call.
void CTaskTreeCore::ScrollToWindow(CDrawingWindow* pWindow, CPressyardDoc* pDocument)
{
    CSheafrunViewLink* pView = pDocument->GetSheafrunView();
    CSheafrunTreeServices* pServices = ServicesOf(pDocument);
    if (!pView || !pServices || !pWindow)
        return;
    QvSmartPtr<CDrawingWindow> target;
    // When the view does not hold this very window, the first one it holds of the same view port
    // is shown in its place.
    if (pView->FindDrawingWindow(pWindow) == 1)
        target = pWindow;
    else
    {
        IdList same;
        pView->CollectWindowsOfViewPort(pWindow, same);
        if (same.empty())
            return;
        target = Open<CDrawingWindow>(same.front());
    }
    if (!target)
        return;
    const QRect& r = target->GetLogRectOnScreen();
    // The rectangle's right and bottom edges lie outside it.
    const int nLeft = r.left(), nTop = r.top(), nRight = r.left() + r.width(), nBottom = r.top() + r.height();
    // The centre minus half the size comes to the top left corner: left 100 and width 50 give 250
    // / 2 - 50 / 2 = 100.
    pServices->ScrollToPosition(
        QPoint((nLeft + nRight) / 2 - (nRight - nLeft) / 2, (nTop + nBottom) / 2 - (nBottom - nTop) / 2));
}

void CTaskTreeCore::LeadToItem(QStandardItem* pItem)
{
    CPressyardDoc* pDocument = m_pHost->ActiveDocument();
    if (!pItem || !pDocument || m_pHost->ActiveViewKind() != CTaskTreeHost::eViewSheafrun)
        return;
    TreeItemPath path;
    if (ClassifyItemPath(pItem, path, pDocument) <= 0)
        return;
    const int nKind = path.front().m_nKind;
    // Roots, groupings and product nodes lead nowhere, so the selection in the sheet stays as it
    // was.
    if (nKind != 3 && nKind != 10 && nKind != 15)
        return;
    IdList windows;
    CollectWindowsOfItem(path, windows, pDocument, 0);
    CSheafrunViewLink* pView = pDocument->GetSheafrunView();
    CSheafrunTreeServices* pServices = ServicesOf(pDocument);
    if (!pView || !pServices)
        return;
    // The view's own window of the invoice, or the first it shows of the invoice's page.
    QvSmartPtr<CDrawingWindow> target;
    // Each window is tried in both ways before the next one: first the window itself, then the
    // windows of the same view port. The first hit ends the search.
    for (const CInforDbObjectID& id : windows)
    {
        QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
        if (!window)
            continue;
        if (pView->FindDrawingWindow(window.Get()) == 1)
        {
            target = window;
            break;
        }
        IdList same;
        pView->CollectWindowsOfViewPort(window.Get(), same);
        // The assignment inside the condition is intended: when the open fails, target is empty
        // and the search goes on with the next window.
        if (!same.empty() && (target = Open<CDrawingWindow>(same.front())))
            break;
    }
    if (!target)
        return;
    // As a click on the invoice in the sheet: it alone is selected, which its check mark and the invoice
    // properties pane follow.
    pServices->ClearSelection(1);
    pDocument->SelectWindows({target->ObjectId()});
    ScrollToWindow(target.Get(), pDocument);
}

void CTaskTreeCore::OnItemDblClk(QStandardItem* pItem)
{
    const int nView = m_pHost->ActiveViewKind();
    CPressyardDoc* pDocument = m_pHost->ActiveDocument();
    if (!pItem || !pDocument ||
        (nView != CTaskTreeHost::eViewSheafrun && nView != CTaskTreeHost::eViewBrowser))
        return;
    TreeItemPath path;
    if (ClassifyItemPath(pItem, path, pDocument) < 0)
        return;
    IdList windows;
    CollectWindowsOfItem(path, windows, pDocument, 0);
    CSheafrunViewLink* pView = pDocument->GetSheafrunView();
    // The browser view passes the first test of this method but ends here, since there is no sheet
    // to scroll.
    if (windows.empty() || nView != CTaskTreeHost::eViewSheafrun || !pView)
        return;
    // Two passes: a window that the view holds itself wins over one shown only through its view
    // port, even when it comes later in the list.
    for (const CInforDbObjectID& id : windows)
    {
        QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
        if (window && pView->FindDrawingWindow(window.Get()) == 1)
        {
            ScrollToWindow(window.Get(), pDocument);
            return;
        }
    }
    for (const CInforDbObjectID& id : windows)
    {
        QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
        IdList same;
        if (window)
            pView->CollectWindowsOfViewPort(window.Get(), same);
        if (!same.empty())
        {
            ScrollToWindow(window.Get(), pDocument);
            return;
        }
    }
}

// ---- commands

CPressyardDoc* CTaskTreeCore::DocumentWithView()
{
    // A result that is not null guarantees a view as well, which is why the commands use
    // GetSheafrunView() without a test of their own.
    CPressyardDoc* pDocument = m_pHost->ActiveDocument();
    return pDocument && pDocument->GetSheafrunView() ? pDocument : nullptr;
}

IdList CTaskTreeCore::SelectedItemWindows(CPressyardDoc* pDocument, int bRecursive)
{
    IdList out;
    TreeItemPath path;
    if (ClassifyItemPath(SelectedItem(), path, pDocument) > 0)
        CollectWindowsOfItem(path, out, pDocument, bRecursive);
    return out;
}

// The filter applies only to checked items. When no checked item passes, the windows of the
// selected item are returned unfiltered, so callers must still test their state.
IdList CTaskTreeCore::Targets(int nFilter, CPressyardDoc* pDocument)
{
    IdList out;
    CollectCheckedWindows(out, nFilter, pDocument);
    if (out.empty())
        out = SelectedItemWindows(pDocument, 1);
    return out;
}

// Unlike Targets, this also filters the selected item's windows, so the result holds arranged
// windows in both cases.
IdList CTaskTreeCore::ArrangedTargets(CPressyardDoc* pDocument)
{
    IdList targets;
    CollectCheckedWindows(targets, eWindowArranged, pDocument);
    if (!targets.empty())
        return targets;
    for (const CInforDbObjectID& id : SelectedItemWindows(pDocument, 1))
    {
        QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
        if (window && pDocument->IsWindowViewPortArranged(window.Get()))
            targets.push_back(id);
    }
    return targets;
}

// Ids that cannot be opened count as neither arranged nor unarranged, so a list of nothing else
// gives false.
bool CTaskTreeCore::AnyUnarranged(const IdList& windows, CPressyardDoc* pDocument)
{
    for (const CInforDbObjectID& id : windows)
    {
        QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
        if (window && !pDocument->IsWindowViewPortArranged(window.Get()))
            return true;
    }
    return false;
}

int CTaskTreeCore::HasUnarrangedTarget()
{
    CPressyardDoc* pDocument = DocumentWithView();
    return pDocument && AnyUnarranged(Targets(eWindowAll, pDocument), pDocument) ? 1 : 0;
}

int CTaskTreeCore::HasRemoveTarget()
{
    CPressyardDoc* pDocument = DocumentWithView();
    if (!pDocument)
        return 0;
    IdList targets;
    CollectCheckedWindows(targets, eWindowAll, pDocument);
    if (targets.empty())
        targets = SelectedItemWindows(pDocument, 0);
    return targets.empty() ? 0 : 1;
}

int CTaskTreeCore::CanFind()
{
    CPressyardDoc* pDocument = DocumentWithView();
    if (!pDocument || m_pHost->ActiveViewKind() != CTaskTreeHost::eViewSheafrun)
        return 0;
    // Check marks play no part here; Find goes by the selected item, of which at least one window
    // has to be arranged.
    for (const CInforDbObjectID& id : SelectedItemWindows(pDocument, 0))
    {
        QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
        if (window && pDocument->IsWindowViewPortArranged(window.Get()))
            return 1;
    }
    return 0;
}

bool CTaskTreeCore::IsCommandEnabled(int nId)
{
    switch (nId)
    {
    case ID_ADD_TO_LAYOUT:
        return HasUnarrangedTarget() != 0;
    case ID_REMOVE_NODE:
        return HasRemoveTarget() != 0;
    case ID_FIND:
        return CanFind() != 0;
    // Commands without a rule of their own are shown as enabled; their handlers return when they
    // find no target.
    default:
        return true;
    }
}

QStringList CTaskTreeCore::BomDefineNames()
{
    QStringList names;
    CPressyardDoc* pDocument = m_pHost->ActiveDocument();
    if (!pDocument)
        return names;
    QvSmartPtr<CBOMConfig> config = Open<CBOMConfig>(pDocument->Project().BomConfig());
    for (int i = 0; config && i < config->GetBomDefineCount(); ++i)
    {
        CBomDefine* pDefine = config->GetBomDefineAt(i);
        // A missing definition still adds an empty name, so that the position in the list stays
        // equal to the index in the configuration.
        names.append(pDefine ? pDefine->m_strName : QString());
    }
    return names;
}

bool CTaskTreeCore::OnCommand(int nId)
{
    // Sorts the ids before anything runs: the modes and the forwarded command are dealt with at
    // once, while the listed commands go on to the test for background loading and the second
    // switch.
    switch (nId)
    {
    case eModePage:
    case eModeSheetSize:
    case eModeFile:
    case eModeProduct:
        OnMode(nId);
        return true;
    case ID_ADD_INVOICES:
        m_pHost->ForwardCommand(nId);
        return true;
    case ID_REMOVE:
    case ID_REMOVE_NODE:
    case ID_ENABLE_PRINT:
    case ID_DISABLE_PRINT:
    case ID_ONLY_PRINT:
    case ID_ONLY_NOT_PRINT:
    case ID_OPEN_IN_CAD:
    case ID_ADD_TO_LAYOUT:
    case ID_REMOVE_FROM_LAYOUT:
    case ID_REMOVE_FROM_TASK:
    case ID_FIND:
        break;
    default:
        return nId >= ID_BOM_FIRST && nId <= ID_BOM_LAST;
    }
    // The task's objects are not touched while background loading adds to them.
    if (!m_pHost->EnsureBackgroundIdle())
        return true;
    switch (nId)
    {
    case ID_REMOVE:
        OnRemove(false);
        break;
    case ID_REMOVE_NODE:
        OnRemove(true);
        break;
    case ID_ENABLE_PRINT:
    case ID_DISABLE_PRINT:
        EnablePrint(nId == ID_ENABLE_PRINT ? 1 : 0);
        break;
    case ID_ONLY_PRINT:
    case ID_ONLY_NOT_PRINT:
        EnableOnly(nId == ID_ONLY_PRINT ? 1 : 0);
        break;
    case ID_OPEN_IN_CAD:
        OnOpenInCad();
        break;
    case ID_ADD_TO_LAYOUT:
        OnAddToLayout();
        break;
    case ID_REMOVE_FROM_LAYOUT:
        OnRemoveFromLayout();
        break;
    case ID_REMOVE_FROM_TASK:
        OnRemoveFromTask();
        break;
    default:
        OnFind();
        break;
    }
    return true;
}

// Returns the number of windows changed, or -1 without a document and its view.
int CTaskTreeCore::EnablePrint(int bEnable)
{
    CPressyardDoc* pDocument = DocumentWithView();
    if (!pDocument)
        return -1;
    IdList targets = ArrangedTargets(pDocument);
    int nCount = 0;
    for (const CInforDbObjectID& id : targets)
    {
        QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id, QvDw::eWrite);
        // Comparing with 0 on both sides makes any two non-zero values equal, so only real changes
        // are counted.
        if (window && (window->EnablePrint() != 0) != (bEnable != 0))
        {
            window->SetEnablePrint(bEnable);
            ++nCount;
        }
    }
    // Both steps are needed after a change: the sheets are arranged anew, and the tree has to show
    // the new images and pages. Without a change both are left out.
    if (nCount >= 1)
    {
        pDocument->GetSheafrunView()->Arrange(nullptr);
        FillTree(pDocument, 1);
    }
    return nCount;
}

// Gives the targets the wanted flag and each other arranged window the opposite one. With A, B and
// C arranged and B as target, bEnable 1 leaves only B printing, and 0 leaves A and C printing.
int CTaskTreeCore::EnableOnly(int bEnable)
{
    CPressyardDoc* pDocument = DocumentWithView();
    if (!pDocument)
        return -1;
    IdList targets = ArrangedTargets(pDocument);
    // Without a target nothing is meant; every other window would otherwise change.
    if (targets.empty())
        return 0;
    int nCount = 0;
    CSheafrunViewLink* pView = pDocument->GetSheafrunView();
    const IdList arranged = pView->ArrangedWindows();
    for (const CInforDbObjectID& id : arranged)
    {
        // The value for a window that is not a target; it is turned round below when the id is
        // found among the targets.
        int bWanted = bEnable ? 0 : 1;
        const auto it = std::find(targets.begin(), targets.end(), id);
        if (it != targets.end())
        {
            bWanted = bEnable ? 1 : 0;
            targets.erase(it);
        }
        QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id, QvDw::eWrite);
        if (window && (window->EnablePrint() != 0) != (bWanted != 0))
        {
            window->SetEnablePrint(bWanted);
            ++nCount;
        }
    }
    if (nCount > 0)
    {
        pView->Arrange(nullptr);
        FillTree(pDocument, 1);
    }
    return nCount;
}

void CTaskTreeCore::OnAddToLayout()
{
    CPressyardDoc* pDocument = DocumentWithView();
    if (!pDocument)
        return;
    IdList targets = Targets(eWindowAll, pDocument);
    DropConsecutiveDuplicates(targets);
    if (targets.empty())
        return;
    // The choice is finished before the first window is added, so adding one window cannot change
    // the answer for the next.
    std::vector<QvSmartPtr<CDrawingWindow>> add;
    for (const CInforDbObjectID& id : targets)
    {
        QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
        if (window && !pDocument->IsWindowViewPortArranged(window.Get()))
            add.push_back(window);
    }
    for (const QvSmartPtr<CDrawingWindow>& window : add)
        pDocument->GetSheafrunView()->AddDrawingWindow(window.Get(), 1, nullptr);
    FillTree(pDocument, 1);
}

void CTaskTreeCore::OnRemove(bool bProductTree)
{
    CPressyardDoc* pDocument = DocumentWithView();
    if (!pDocument)
        return;
    // The product tree asks before it looks for targets; the other lists only when there are any.
    if (bProductTree && !CRemoveAnswers::s_bNoAskRemoveNoPrinting && m_pHost->AskRemoveFileNoPrinting() != 1)
        return;
    IdList targets = Targets(eWindowAll, pDocument);
    DropConsecutiveDuplicates(targets);
    if (targets.empty())
        return;
    // Stays 1 for the product tree and whenever a target is not arranged. Only a list of nothing
    // but arranged windows lets the user choose between leaving the layout and leaving the task.
    int bRemoveFromTask = 1;
    if (!bProductTree)
    {
        if (!AnyUnarranged(targets, pDocument))
        {
            if (!CRemoveAnswers::s_bNoAskRemoveFile && m_pHost->AskRemoveFile() != 1)
                return;
            // Read also when the question was skipped, so the stored answer then decides.
            bRemoveFromTask = CRemoveAnswers::s_bRemoveCompletely;
        }
        else if (!CRemoveAnswers::s_bNoAskRemoveNoPrinting && m_pHost->AskRemoveFileNoPrinting() != 1)
            return;
    }

    CKestrinReport report;
    CKestrinProgressMeter meter;
    // The context holds plain pointers to the objects above, so it may be used only while this
    // method runs.
    CKestrinContex context;
    context.m_pProject = &pDocument->Project();
    context.m_pReport = &report;
    // The progress meter takes part from 21 targets on; with 20 or fewer the context has none.
    if (targets.size() > 20)
        context.m_pProgressMeter = &meter;

    CSheafrunViewLink* pView = pDocument->GetSheafrunView();
    std::vector<QvSmartPtr<CDrawingWindow>> held;
    std::vector<QvSmartPtr<CDrawingWindow>> others;
    IdList listOthers;
    for (const CInforDbObjectID& id : targets)
    {
        QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
        if (!window)
            continue;
        // Windows that the view holds are removed through the tree services, the others through
        // the document, so they are sorted into two lists first.
        if (pView->FindDrawingWindow(window.Get()) == 1)
            held.push_back(window);
        else
        {
            others.push_back(window);
            listOthers.push_back(id);
        }
    }
    IdList layoutOnly;
    for (const QvSmartPtr<CDrawingWindow>& window : held)
    {
        QvSmartPtr<CViewPort> viewPort = Open<CViewPort>(window->GetViewPort());
        // A held window whose view port one of the others refers to is left out of the layout
        // call. Without a view port there is nothing to refer to, so the window stays in.
        bool bReferenced = false;
        for (const QvSmartPtr<CDrawingWindow>& other : others)
        {
            if (viewPort && other->IsReferenced(viewPort.Get()))
            {
                bReferenced = true;
                break;
            }
        }
        if (!bReferenced)
            layoutOnly.push_back(window->ObjectId());
    }
    // Lets go of the opened windows before they are removed; from here on only ids are used.
    held.clear();
    others.clear();
    int nRemoved = 0;
    if (!layoutOnly.empty())
    {
        if (CSheafrunTreeServices* pServices = ServicesOf(pDocument))
        {
            const int n = pServices->RemoveDrawingWindows(layoutOnly, bRemoveFromTask, &context);
            // A removal from the layout alone leaves the windows in the task, so it must not count
            // towards the purge below.
            if (bRemoveFromTask)
                nRemoved += n;
        }
    }
    if (!listOthers.empty())
    {
        const int n = pDocument->RemoveDrawingWindows(listOthers, &context);
        // Only a positive result is added, so a negative one cannot cancel out the windows removed
        // through the view.
        if (n > 0)
            nRemoved += n;
    }
    // Files can lose their last window only when windows have left the task, so the purge depends
    // on the count.
    if (nRemoved > 0)
        pDocument->PurgeUnreferencedDrawingDocs();
    if (report.nRecords() > 0)
        m_pHost->ShowReport(report);
    FillTree(pDocument, 1);
}

void CTaskTreeCore::OnRemoveFromLayout()
{
    CPressyardDoc* pDocument = DocumentWithView();
    if (!pDocument)
        return;
    if (!CRemoveAnswers::s_bNoAskRemoveNoPrinting && m_pHost->AskRemoveFileNoPrinting() != 1)
        return;
    IdList targets = Targets(eWindowArranged, pDocument);
    DropConsecutiveDuplicates(targets);
    if (targets.empty())
        return;
    CSheafrunViewLink* pView = pDocument->GetSheafrunView();
    IdList windows;
    for (const CInforDbObjectID& id : targets)
    {
        QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
        if (!window)
            continue;
        // The removal widens from a target to the windows the view holds of the same view port.
        IdList same;
        pView->CollectWindowsOfViewPort(window.Get(), same);
        for (const CInforDbObjectID& sameId : same)
        {
            // Two targets can share a view port and bring the same ids again, and these need not
            // be neighbours, so the whole list is searched.
            if (!ContainsId(windows, sameId))
                windows.push_back(sameId);
        }
    }
    CKestrinReport report;
    CKestrinProgressMeter meter;
    CKestrinContex context;
    context.m_pProject = &pDocument->Project();
    context.m_pReport = &report;
    if (windows.size() > 20)
        context.m_pProgressMeter = &meter;
    if (!windows.empty())
    {
        // The 0 has the meaning of bRemoveFromTask in OnRemove: the windows leave the sheets but
        // stay in the task.
        if (CSheafrunTreeServices* pServices = ServicesOf(pDocument))
            pServices->RemoveDrawingWindows(windows, 0, &context);
    }
    if (report.nRecords() > 0)
        m_pHost->ShowReport(report);
    FillTree(pDocument, 1);
}

void CTaskTreeCore::OnRemoveFromTask()
{
    CPressyardDoc* pDocument = m_pHost->ActiveDocument();
    if (!pDocument)
        return;
    if (!CRemoveAnswers::s_bNoAskRemoveNoPrinting && m_pHost->AskRemoveFileNoPrinting() != 1)
        return;
    if (!pDocument->GetSheafrunView())
        return;
    IdList documents;
    CollectCheckedDrawingDocs(documents, pDocument);
    // Checked files exist only in the file list. Otherwise the files behind the selected item are
    // taken, and without a selected item the command ends.
    if (documents.empty())
    {
        TreeItemPath path;
        if (ClassifyItemPath(SelectedItem(), path, pDocument) < 0)
            return;
        CollectDrawingDocsOfItem(path, documents, pDocument);
    }
    // Works on whole files, not on single windows. The purge comes afterwards, because the removal
    // can leave further files without a reference.
    pDocument->RemoveDrawingDocs(documents);
    pDocument->PurgeUnreferencedDrawingDocs();
    FillTree(pDocument, 1);
}

void CTaskTreeCore::OnFind()
{
    CPressyardDoc* pDocument = DocumentWithView();
    if (!pDocument)
        return;
    // Takes the windows below a grouping too. They are scrolled to one after the other, so the
    // last one reached sets where the view comes to rest.
    for (const CInforDbObjectID& id : SelectedItemWindows(pDocument, 1))
    {
        QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
        if (window && pDocument->IsWindowViewPortArranged(window.Get()))
            ScrollToWindow(window.Get(), pDocument);
    }
}

void CTaskTreeCore::OnOpenInCad()
{
    CPressyardDoc* pDocument = DocumentWithView();
    if (!pDocument)
        return;
    IdList targets;
    CollectCheckedWindows(targets, eWindowAll, pDocument);
    if (!targets.empty())
    {
        // 1 keeps the checked windows as targets; 2, set by the dialog, replaces them with those
        // of the selected item. A dialog result other than 1 cancels the command.
        int nResult = 1;
        if (m_pHost->AskTipsCadOpen(nResult) != 1)
            return;
        if (nResult == 2)
        {
            TreeItemPath path;
            if (ClassifyItemPath(SelectedItem(), path, pDocument) < 0)
                return;
            targets.clear();
            CollectWindowsOfItem(path, targets, pDocument, 1);
        }
    }
    else
        targets = SelectedItemWindows(pDocument, 1);
    if (targets.empty())
        return;

    // CAD opens files, not windows, so the targets are turned into the files of their view ports.
    // Neighbouring windows of one file leave a single entry.
    IdList documents;
    for (const CInforDbObjectID& id : targets)
    {
        QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
        QvSmartPtr<CViewPort> viewPort =
            window ? Open<CViewPort>(window->GetViewPort()) : QvSmartPtr<CViewPort>();
        if (viewPort && !viewPort->GetDrawingDoc().IsNull())
            documents.push_back(viewPort->GetDrawingDoc());
    }
    DropConsecutiveDuplicates(documents);

    QvRegKey key;
    QvRegValue value;
    // The registered command is used only when it can be read, is not a number, is not blank and
    // takes less than 1024 bytes as UTF-8. The limit counts bytes, so text outside ASCII reaches
    // it with fewer characters.
    if (key.Open(QvRegRoot::ClassesRoot, kCadServerKey) == kRegOk &&
        key.QueryValue(QString(), value) == kRegOk && value.m_eType != QvRegType::DWord &&
        !value.m_strText.trimmed().isEmpty() && value.m_strText.toUtf8().size() < 1024)
    {
        // The targets led to no file, so the program is started with nothing but its registered
        // arguments.
        if (documents.empty())
        {
            const QStringList parts = QProcess::splitCommand(value.m_strText);
            if (!parts.isEmpty())
                m_pHost->StartProgram(parts.front(), parts.mid(1));
            return;
        }
        OpenDocuments(documents, value.m_strText);
        return;
    }
    // Without a usable registered command the files go to the desktop's handler. When the setting
    // asks for the dialog, it must be confirmed and bOpen be set, or nothing is opened.
    if (ReadShowCadDlg() == 1)
    {
        int bOpen = 0;
        if (m_pHost->AskCadOpen(bOpen) != 1 || !bOpen)
            return;
    }
    OpenDocuments(documents, QString());
}

void CTaskTreeCore::OpenDocuments(const IdList& documents, const QString& strProgram)
{
    if (documents.size() > 3)
        m_pHost->MessageBox(LoadResString(IDS_ONLY_FIRST_THREE_OPENED), LoadResString(IDS_TIP));
    // The registered command is split once; each file goes to it as one argument of its own.
    const QStringList parts = strProgram.isEmpty() ? QStringList() : QProcess::splitCommand(strProgram);
    int nOpened = 0;
    for (const CInforDbObjectID& id : documents)
    {
        // The count is compared before it is raised, so the fourth file ends the loop. It also
        // counts files that are missing: of five files with the second one missing, the first and
        // the third are opened.
        if (nOpened++ == 3)
            break;
        QvSmartPtr<CDrawingDoc> document = Open<CDrawingDoc>(id);
        if (!document)
            continue;
        const QString strPath = document->GetFileName();
        // A file that no longer exists is reported by its path, and the loop goes on with the next
        // one.
        if (!QFileInfo::exists(strPath))
        {
            m_pHost->OutputMessage(FormatS(LoadResString(210), strPath), 37);
            continue;
        }
        // No parts means that there is no program to start, either because none was given or
        // because splitting gave nothing; the desktop then picks the program.
        if (parts.isEmpty())
            m_pHost->OpenWithDesktop(strPath);
        else
            m_pHost->StartProgram(parts.front(), parts.mid(1) << strPath);
    }
}
