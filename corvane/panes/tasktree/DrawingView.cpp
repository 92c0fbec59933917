/*
 * The drawing pane: a tool bar that switches the list mode, a tree over the model of a
 * CTaskTreeCore, and the context menu of each mode. The core holds the model, the selection and
 * the commands; the tree turns mouse and keyboard input into calls on it, and tool bar and menu
 * send it command ids through OnCommand. In the other direction the pane answers the core's
 * questions with dialogs and passes documents, messages and information requests to a frame host,
 * which may be absent. Dialogs, menus, message boxes and program starts can each be replaced by a
 * function member. The pane publishes its core in TheTaskTreeSlot while it lives.
 */
#include "corvane/panes/tasktree/DrawingView.h"

#include "corvane/panes/tasktree/ConfirmDialogs.h"
#include "corvane/shell/HostCallbacks.h"
#include "corvane/shell/LanguageResources.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QUrl>
#include <QVBoxLayout>

namespace
{
// One menu line: nId is the command given to OnCommand and IsCommandEnabled, nTextId the string
// resource shown. The same command may carry a different text in another mode, as 1002 does.
struct MenuEntry
{
    int nId;
    int nTextId;
};

// The menus of the four modes; id 0 is a separator.
const MenuEntry kSheetMenu[] = {{1002, IDS_MENU_ADD_DRAWINGS},
                                {33111, IDS_MENU_ADD_TO_LAYOUT},
                                {349, IDS_MENU_REMOVE_DRAWINGS},
                                {0, 0},
                                {33112, IDS_MENU_OPEN_IN_CAD},
                                {0, 0},
                                {1326, IDS_MENU_DO_NOT_PRINT},
                                {1327, IDS_MENU_ALLOW_PRINT},
                                {0, 0},
                                {1328, IDS_MENU_ONLY_DO_NOT_PRINT},
                                {1329, IDS_MENU_ONLY_ALLOW_PRINT},
                                {0, 0},
                                {32917, IDS_MENU_FIND}};
// Also the menu for a mode that BuildContextMenu does not name. Unlike the sheet menu it has no
// 33111 entry.
const MenuEntry kPageMenu[] = {{1002, IDS_MENU_ADD_INVOICE},
                               {349, IDS_MENU_REMOVE_INVOICES},
                               {0, 0},
                               {33112, IDS_MENU_OPEN_IN_CAD},
                               {0, 0},
                               {1326, IDS_MENU_DO_NOT_PRINT},
                               {1327, IDS_MENU_ALLOW_PRINT},
                               {0, 0},
                               {1328, IDS_MENU_ONLY_DO_NOT_PRINT},
                               {1329, IDS_MENU_ONLY_ALLOW_PRINT},
                               {0, 0},
                               {32917, IDS_MENU_FIND}};
// Removal is split into two commands here, 33113 and 33114, in place of the single 349, and the
// print-permission entries are left out.
const MenuEntry kFileMenu[] = {{1002, IDS_MENU_ADD_INVOICE},
                               {33111, IDS_MENU_ADD_TO_LAYOUT_KEY},
                               {33113, IDS_MENU_REMOVE_FROM_LAYOUT},
                               {33114, IDS_MENU_REMOVE_FROM_TASK},
                               {0, 0},
                               {33112, IDS_MENU_OPEN_IN_CAD},
                               {0, 0},
                               {32917, IDS_MENU_FIND}};
// The closing separator divides off the submenu that BuildContextMenu appends when a document is
// active. Without that submenu QMenu hides it, as it does by default with trailing separators.
const MenuEntry kProductMenu[] = {{1002, IDS_MENU_ADD_DRAWINGS}, {33111, IDS_MENU_ADD_TO_LAYOUT_KEY},
                                  {33137, IDS_MENU_REMOVE},      {0, 0},
                                  {33112, IDS_MENU_OPEN_IN_CAD}, {0, 0}};

// The table's length comes from the array type, so entries can be added without a count to keep in
// step. The id stored as the action's data is what BuildContextMenu reads to enable the entry and
// to run it.
template <size_t N> void AddEntries(QMenu& menu, const MenuEntry (&entries)[N])
{
    for (const MenuEntry& entry : entries)
    {
        if (entry.nId == 0)
            menu.addSeparator();
        else
            menu.addAction(LoadResString(entry.nTextId))->setData(entry.nId);
    }
}

QIcon ModeIcon(int nMode)
{
    switch (nMode)
    {
    case CTaskTreeCore::eModePage:
        return CTaskTreeCore::ThemeIcon(QStringLiteral("view-paged"));
    case CTaskTreeCore::eModeSheetSize:
        return CTaskTreeCore::ThemeIcon(QStringLiteral("view-grid"));
    case CTaskTreeCore::eModeFile:
        return CTaskTreeCore::ThemeIcon(QStringLiteral("folder"));
    // The product mode has no case of its own and gets this icon.
    default:
        return CTaskTreeCore::ThemeIcon(QStringLiteral("view-list-bullet"));
    }
}
} // namespace

// ---- tool bar

CClassifyToolBar::CClassifyToolBar(QWidget* pParent) : QToolBar(pParent)
{
    setObjectName(QStringLiteral("ToolBar1333"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));
    // A mode's id serves three purposes: string resource, action data and the command sent to
    // OnCommand. The order of this list is the order of the buttons.
    for (int nId : {CTaskTreeCore::eModePage, CTaskTreeCore::eModeSheetSize, CTaskTreeCore::eModeProduct,
                    CTaskTreeCore::eModeFile})
    {
        // The resource holds the status text and the short text, divided by a line break: "A\nB"
        // gives status tip A and caption and tooltip B. Without a break, value(1, ...) falls back
        // to the first part, so "A" serves for all of them.
        const QStringList texts = LoadResString(nId).split(u'\n');
        QAction* pAction = addAction(ModeIcon(nId), texts.value(1, texts.value(0)));
        pAction->setData(nId);
        pAction->setStatusTip(texts.value(0));
        pAction->setToolTip(texts.value(1, texts.value(0)));
    }
}

// Returns null when no button carries the id, for instance after RemoveButton.
QAction* CClassifyToolBar::FindAction(int nId) const
{
    for (QAction* pAction : actions())
    {
        if (pAction->data().toInt() == nId)
            return pAction;
    }
    return nullptr;
}

void CClassifyToolBar::RemoveButton(int nId)
{
    if (QAction* pAction = FindAction(nId))
    {
        removeAction(pAction);
        // removeAction only takes the action off the bar. The bar is still its parent and would
        // keep the hidden action until its own end, so it is deleted here.
        delete pAction;
    }
}

// ---- tree control

CViewTree::CViewTree(CDrawingView* pPane) : QTreeView(pPane), m_pPane(pPane)
{
    setObjectName(QStringLiteral("2"));
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    // Turns off in-place editing of the texts by the user.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // mouseDoubleClickEvent opens and closes the items itself.
    setExpandsOnDoubleClick(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

// Finds the item at a point in viewport coordinates, or null beside the rows. The check box answer
// is set to false first, so the caller has a valid value on a miss too.
QStandardItem* CViewTree::HitTest(const QPoint& point, bool* pbOnCheckBox) const
{
    if (pbOnCheckBox)
        *pbOnCheckBox = false;
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return nullptr;
    if (pbOnCheckBox)
        *pbOnCheckBox = CheckBoxRect(index).contains(point);
    return m_pPane->Core().Model().itemFromIndex(index);
}

// Asks the style where it would place the check indicator in this row, so that the hit area
// follows the drawn box in whatever style is active. The indicator feature has to be set by hand,
// since no delegate fills the option here; without it the style has no indicator to place.
QRect CViewTree::CheckBoxRect(const QModelIndex& index) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.state |= QStyle::State_Enabled;
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

// Handles a left press in a fixed order: read the check state, tell the core about the click, let
// the base view do its part, then toggle the box or lead to the item. A press beside the rows
// still reaches the core, with a null item.
void CViewTree::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton)
    {
        QTreeView::mousePressEvent(pEvent);
        return;
    }
    bool bOnBox = false;
    QStandardItem* pItem = HitTest(pEvent->position().toPoint(), &bOnBox);
    // Read before the core and the base view see the press, so the toggle starts from the state
    // the user clicked on. Only a full check counts as 1: a partly checked item gives 0 and is
    // therefore checked by the click.
    const int bBefore = pItem && pItem->checkState() == Qt::Checked ? 1 : 0;
    CTaskTreeCore& core = m_pPane->Core();
    core.OnItemClick(pItem);
    QTreeView::mousePressEvent(pEvent);
    // The click on a check box is the one toggle; it reaches the task as the user's change.
    if (pItem && bOnBox)
    {
        // The user-change mark spans both calls and is taken back at the end, so that later
        // changes made by the program are not taken for the user's.
        core.SetUserChange(1);
        core.CheckItem(pItem, bBefore ? 0 : 1);
        core.SelectItem(pItem);
        core.SetUserChange(0);
    }
    else if (pItem)
        core.LeadToItem(pItem);
}

void CViewTree::mouseReleaseEvent(QMouseEvent* pEvent)
{
    // Set by a double click on a check box, whose release is still to come. It is swallowed once,
    // so it neither selects again nor reaches the base view after the toggle is done.
    if (m_bSkipRelease)
    {
        m_bSkipRelease = false;
        pEvent->accept();
        return;
    }
    if (pEvent->button() == Qt::LeftButton)
    {
        if (QStandardItem* pItem = HitTest(pEvent->position().toPoint()))
            m_pPane->Core().SelectItem(pItem);
    }
    QTreeView::mouseReleaseEvent(pEvent);
}

// Qt sends a double click in place of the second press, so a box clicked twice quickly gets its
// second toggle here: unchecked, the first press checks it and this unchecks it again. Elsewhere
// on a row it runs the core's double-click action and then opens or closes the item.
void CViewTree::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton)
    {
        QTreeView::mouseDoubleClickEvent(pEvent);
        return;
    }
    bool bOnBox = false;
    QStandardItem* pItem = HitTest(pEvent->position().toPoint(), &bOnBox);
    CTaskTreeCore& core = m_pPane->Core();
    if (pItem && bOnBox)
    {
        core.SetUserChange(1);
        core.CheckItem(pItem, pItem->checkState() == Qt::Checked ? 0 : 1);
        core.SelectItem(pItem);
        core.SetUserChange(0);
        m_bSkipRelease = true;
        pEvent->accept();
        return;
    }
    // The core is given its selected item, not the one hit; the release of the first click has
    // already asked it to select the item under the pointer.
    core.OnItemDblClk(core.SelectedItem());
    if (pItem)
        setExpanded(pItem->index(), !isExpanded(pItem->index()));
    // The base handler is not called for the left button, so the view's doubleClicked signal is
    // not emitted either. Code that needs the double click must go through OnItemDblClk.
    pEvent->accept();
}

void CViewTree::keyPressEvent(QKeyEvent* pEvent)
{
    // In the base view Space can toggle a checkable item straight in the model, past the
    // user-change mark that the mouse handlers set. Swallowing the key keeps such a change from
    // happening unmarked.
    if (pEvent->key() == Qt::Key_Space)
    {
        pEvent->accept();
        return;
    }
    if (pEvent->key() == Qt::Key_Escape)
    {
        m_pPane->OnEscape();
        // Accepted so that Escape does not travel on to the parent widgets.
        pEvent->accept();
        return;
    }
    QTreeView::keyPressEvent(pEvent);
}

void CViewTree::contextMenuEvent(QContextMenuEvent* pEvent)
{
    const bool bKeyboard = pEvent->reason() == QContextMenuEvent::Keyboard;
    m_pPane->ShowContextMenu(pEvent->pos(), pEvent->globalPos(), bKeyboard);
    pEvent->accept();
}

// ---- pane

CDrawingView::CDrawingView(QWidget* pParent) : QWidget(pParent), m_core(this)
{
    setObjectName(QStringLiteral("DrawingView"));
    m_pTree = new CViewTree(this);
    m_pTree->setModel(&m_core.Model());
    // Must follow setModel, which gives the view a selection model of its own; this replaces it.
    // Core and tree then share one selection, so a change on either side shows on the other.
    m_pTree->setSelectionModel(&m_core.Selection());
    m_pToolBar = new CClassifyToolBar(this);
    // The product tree is built in but has no button.
    m_pToolBar->RemoveButton(CTaskTreeCore::eModeProduct);
    connect(m_pToolBar, &QToolBar::actionTriggered, this,
            [this](QAction* pAction) { m_core.OnCommand(pAction->data().toInt()); });
    // Expansion is a state of the view, not of the model, so it has to be applied when rows
    // arrive. Only top-level inserts are handled: ApplyExpansion walks down from there, so a
    // subtree must be complete when its top row is added. Being connected after setModel, this
    // runs after the tree's own handling of the insert.
    connect(&m_core.Model(), &QStandardItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int nFirst, int nLast)
            {
                if (parent.isValid())
                    return;
                for (int r = nFirst; r <= nLast; ++r)
                    ApplyExpansion(m_core.Model().item(r));
            });

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(0);
    pLayout->addWidget(m_pToolBar);
    auto* pInset = new QVBoxLayout;
    pInset->setContentsMargins(1, 1, 1, 1);
    pInset->addWidget(m_pTree);
    pLayout->addLayout(pInset);
    setFocusProxy(m_pTree);
    // Covers the rows that the core had already put in the model before the handler above was
    // connected.
    ApplyExpansion(m_core.Root());
    TheTaskTreeSlot() = &m_core;
}

CDrawingView::~CDrawingView()
{
    // The slot is cleared only while it still points to this core. If a newer pane has put its own
    // core there, that one stays registered.
    if (TheTaskTreeSlot() == &m_core)
        TheTaskTreeSlot() = nullptr;
}

// Expands the marked items of a subtree, children before their parent. Items without the mark are
// left as they are, so this opens items but does not close any.
void CDrawingView::ApplyExpansion(QStandardItem* pItem)
{
    if (!pItem)
        return;
    for (int r = 0; r < pItem->rowCount(); ++r)
        ApplyExpansion(pItem->child(r));
    if (pItem->data(CTaskTreeCore::eExpandedRole).toBool())
        m_pTree->setExpanded(pItem->index(), true);
}

void CDrawingView::focusInEvent(QFocusEvent* pEvent)
{
    QWidget::focusInEvent(pEvent);
    m_pTree->setFocus();
}

void CDrawingView::paintEvent(QPaintEvent* pEvent)
{
    QWidget::paintEvent(pEvent);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    // Draws the frame in the one-pixel margin that the inset layout leaves around the tree. A
    // one-pixel pen covers one pixel more than the rectangle's width: for a tree at x 1 with width
    // 100, covering pixels 1 to 100, the rectangle starts at 0 with width 101 and its sides fall
    // on pixels 0 and 101.
    painter.drawRect(m_pTree->geometry().adjusted(-1, -1, 0, 0));
}

// Builds the menu for the current list mode, with entries enabled by the core's state at this
// moment, so it has to be built anew for each showing. The pane is its parent; ShowContextMenu
// disposes of it.
QMenu* CDrawingView::BuildContextMenu()
{
    auto* pMenu = new QMenu(this);
    switch (m_core.ListMode())
    {
    case CTaskTreeCore::eModeSheetSize:
        AddEntries(*pMenu, kSheetMenu);
        break;
    case CTaskTreeCore::eModeFile:
        AddEntries(*pMenu, kFileMenu);
        break;
    case CTaskTreeCore::eModeProduct:
        AddEntries(*pMenu, kProductMenu);
        if (ActiveDocument())
        {
            QMenu* pBoms = pMenu->addMenu(LoadResString(IDS_MENU_BOMS));
            const QStringList names = m_core.BomDefineNames();
            for (int i = 0; i < names.size(); ++i)
                pBoms->addAction(names[i])->setData(CTaskTreeCore::ID_BOM_FIRST + i);
        }
        break;
    default:
        AddEntries(*pMenu, kPageMenu);
        break;
    }
    for (QAction* pAction : pMenu->actions())
    {
        // The submenu's title is skipped because it carries no command id. Its entries are not in
        // this list of actions, so they stay enabled.
        if (!pAction->isSeparator() && !pAction->menu())
            pAction->setEnabled(m_core.IsCommandEnabled(pAction->data().toInt()));
    }
    // The menu also reports choices made in a submenu opened from it, so this one connection
    // serves the BOM entries too.
    connect(pMenu, &QMenu::triggered, this,
            [this](QAction* pAction) { m_core.OnCommand(pAction->data().toInt()); });
    return pMenu;
}

void CDrawingView::ShowContextMenu(const QPoint& viewportPoint, const QPoint& globalPoint, bool bFromKeyboard)
{
    // The item under the pointer is selected before the menu is built, so that the entries are
    // enabled for that item. A click beside the rows passes null. From the keyboard the selection
    // stays as it is.
    if (!bFromKeyboard)
        m_core.SelectItem(m_pTree->HitTest(viewportPoint));
    m_pTree->setFocus();
    QMenu* pMenu = BuildContextMenu();
    QPoint point = globalPoint;
    if (bFromKeyboard)
    {
        const QModelIndex current = m_core.Selection().currentIndex();
        // Without a pointer the menu opens at the middle of the current row, or at the top left
        // corner of the tree when there is no current row.
        point = m_pTree->viewport()->mapToGlobal(current.isValid() ? m_pTree->visualRect(current).center()
                                                                   : QPoint(0, 0));
    }
    if (m_fnShowMenu)
        m_fnShowMenu(*pMenu, point);
    else
        pMenu->exec(point);
    // Menus are children of the pane and would pile up with each showing. Deletion waits for the
    // event loop, so the menu outlives the signal handling of the choice just made.
    pMenu->deleteLater();
}

// The one way in which this pane runs its modal questions. A function in m_fnRunDialog answers in
// place of the user, and its return value is read like that of exec().
int CDrawingView::RunDialog(QDialog& dialog)
{
    return m_fnRunDialog ? m_fnRunDialog(dialog) : dialog.exec();
}

CPressyardDoc* CDrawingView::ActiveDocument()
{
    return m_pFrameHost ? m_pFrameHost->ActiveDocument() : nullptr;
}

int CDrawingView::ActiveViewKind()
{
    return m_pFrameHost ? m_pFrameHost->ActiveViewKind() : eViewOther;
}

// Without a host there is no background work to wait for, so the answer is yes and the caller may
// go on.
bool CDrawingView::EnsureBackgroundIdle()
{
    return !m_pFrameHost || m_pFrameHost->EnsureBackgroundIdle();
}

void CDrawingView::ForwardCommand(int nId)
{
    if (m_pFrameHost)
        m_pFrameHost->ForwardCommand(nId);
}

// Returns only yes or no. The check box answers outlive the dialog in CRemoveAnswers, where its
// accept() puts them.
int CDrawingView::AskRemoveFile()
{
    CRemoveFileDlg dialog(this);
    return RunDialog(dialog) == QDialog::Accepted ? 1 : 0;
}

int CDrawingView::AskRemoveFileNoPrinting()
{
    CRemoveFileNoPrinting dialog(this);
    return RunDialog(dialog) == QDialog::Accepted ? 1 : 0;
}

// Asks which drawings to open and gives the answer twice: nResult is 1 for the checked ones, 2 for
// the current node and 3 for cancel, and the return value is 1 for the first two and 0 for cancel.
int CDrawingView::AskTipsCadOpen(int& nResult)
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("Dialog385"));
    dialog.setWindowTitle(QString::fromUtf16(CorvaneNames::kProductName));
    auto* pText = new QLabel(
        QStringLiteral("当前选择了多张图纸，是打开勾选的图纸还是打开当前节点对应的图纸?"), &dialog);
    pText->setWordWrap(true);
    auto* pButtons = new QDialogButtonBox(&dialog);
    QPushButton* pChecked = pButtons->addButton(QStringLiteral("勾选的"), QDialogButtonBox::AcceptRole);
    // An ActionRole button does not make the box emit accepted, so this button needs its own
    // handler below to close the dialog.
    QPushButton* pCurrent = pButtons->addButton(QStringLiteral("当前节点"), QDialogButtonBox::ActionRole);
    pButtons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    pChecked->setDefault(true);
    pCurrent->setObjectName(QStringLiteral("1041"));
    // Set before the dialog runs, so any acceptance that does not go through the current-node
    // button means the checked drawings.
    nResult = 1;
    connect(pChecked, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(pCurrent, &QPushButton::clicked, &dialog,
            [&dialog, &nResult]
            {
                // The reference to nResult is valid because the dialog, and with it this
                // connection, ends before the function returns.
                nResult = 2;
                dialog.accept();
            });
    connect(pButtons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* pLayout = new QVBoxLayout(&dialog);
    pLayout->addWidget(pText);
    pLayout->addWidget(pButtons);
    if (RunDialog(dialog) != QDialog::Accepted)
    {
        nResult = 3;
        return 0;
    }
    return 1;
}

// The return value says whether the notice was accepted, and bOpen whether that was done with
// "CAD打开". Plain confirmation gives 1 and 0, "CAD打开" gives 1 and 1, Escape gives 0 and 0. The
// ShowCadDlg setting is not looked at here, so the caller decides whether to ask.
int CDrawingView::AskCadOpen(int& bOpen)
{
    CCadOpenDlg dialog(this);
    dialog.m_bOpenInCad = 0;
    const int nResult = RunDialog(dialog);
    bOpen = dialog.m_bOpenInCad;
    return nResult == QDialog::Accepted ? 1 : 0;
}

void CDrawingView::MessageBox(const QString& strText, const QString& strCaption)
{
    if (m_fnMessageBox)
        m_fnMessageBox(strText, strCaption);
    else
        QMessageBox::information(this, strCaption, strText);
}

// Without a frame host the text is dropped; nothing is stored for later.
void CDrawingView::OutputMessage(const QString& strText, int nCode)
{
    if (m_pFrameHost)
        m_pFrameHost->OutputMessage(strText, nCode);
}

void CDrawingView::ShowReport(const CReport& report)
{
    if (m_pFrameHost)
        m_pFrameHost->ShowReport(report);
}

// The program is started detached, so it keeps running when this application ends. True means that
// it was started and says nothing about how its work turned out.
bool CDrawingView::StartProgram(const QString& strProgram, const QStringList& arguments)
{
    if (m_fnStartProgram)
        return m_fnStartProgram(strProgram, arguments);
    return QProcess::startDetached(strProgram, arguments);
}

bool CDrawingView::OpenWithDesktop(const QString& strPath)
{
    if (m_fnOpenWithDesktop)
        return m_fnOpenWithDesktop(strPath);
    // fromLocalFile builds a file URL from the path, so characters such as # in a file name stay
    // part of the name and are not read as URL syntax.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(strPath));
}

void CDrawingView::UpdateInforProperViewBar(CPressyardDoc* pDocument)
{
    if (m_pFrameHost)
        m_pFrameHost->UpdateInforProperViewBar(pDocument);
}

void CDrawingView::UpdateInforTableViewBar(CPressyardDoc* pDocument, int nType)
{
    if (m_pFrameHost)
        m_pFrameHost->UpdateInforTableViewBar(pDocument, nType);
}

// The pointers are passed on untested, so the host receives a null if the core hands one over. The
// same holds for the information calls that follow.
void CDrawingView::ShowWindowInformation(CPressyardDoc* pDocument, CDrawingWindow* pWindow)
{
    if (m_pFrameHost)
        m_pFrameHost->ShowWindowInformation(pDocument, pWindow);
}

void CDrawingView::ShowNodeInformation(CPressyardDoc* pDocument, CProductStructureNode* pNode,
                                       CDrawingWindow* pDesign)
{
    if (m_pFrameHost)
        m_pFrameHost->ShowNodeInformation(pDocument, pNode, pDesign);
}

void CDrawingView::ClearInformation(CPressyardDoc* pDocument)
{
    if (m_pFrameHost)
        m_pFrameHost->ClearInformation(pDocument);
}

void CDrawingView::ShowInBrowser(CDrawingWindow* pWindow)
{
    if (m_pFrameHost)
        m_pFrameHost->ShowInBrowser(pWindow);
}
