/*
 * Tests the pane widget around the tree core: its toolbar, context menus, mouse and keys. The
 * fixture connects a pane to the fake host and a task of five invoices, and effects are read from
 * the tree or from what the fake view and host recorded. SetUp does not fill the tree, so tests
 * that look for invoice rows call FillTree first. Input is sent as synthetic Qt events, which are
 * handled before the sending call returns, so expectations can follow directly.
 */
#include "corvane/panes/tasktree/DrawingView.h"
#include "tests/corvane/tasktree/TaskTreeTestSupport.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace
{
class TaskTreePaneTest : public TaskTreeTestBase
{
protected:
    void SetUp() override
    {
        TaskTreeTestBase::SetUp();
        AddInvoices(5);
        m_pane.SetFrameHost(&m_host);
        // A fixed size gives the rows a steady geometry for the mouse points and the saved
        // pictures.
        m_pane.resize(320, 420);
    }
    // Flattens a menu into comparable text: "-" is a separator and a leading "!" marks a disabled
    // entry.
    QStringList MenuTexts(QMenu& menu)
    {
        QStringList texts;
        for (QAction* pAction : menu.actions())
        {
            if (pAction->isSeparator())
                texts.append(QStringLiteral("-"));
            else
                texts.append((pAction->isEnabled() ? QString() : QStringLiteral("!")) + pAction->text());
        }
        return texts;
    }
    // The menu depends on the selected item, so the selection comes first. The caller owns the
    // menu that BuildContextMenu returns.
    QStringList MenuOf(const QString& strSelected)
    {
        m_pane.Core().SelectItem(Find(m_pane.Core().Root(), strSelected));
        std::unique_ptr<QMenu> pMenu(m_pane.BuildContextMenu());
        return MenuTexts(*pMenu);
    }
    // Scrolls to the row first, because the rectangles are in viewport coordinates and a row out
    // of sight would give a point outside it. Off the box, the point lies 20 pixels right of the
    // row's centre. A release reports no button held, as Qt does once the button is up.
    void Mouse(QEvent::Type eType, QStandardItem* pItem, bool bOnBox)
    {
        CViewTree* pTree = m_pane.Tree();
        const QModelIndex index = pItem->index();
        pTree->scrollTo(index);
        const QPoint point =
            bOnBox ? pTree->CheckBoxRect(index).center() : pTree->visualRect(index).center() + QPoint(20, 0);
        QMouseEvent event(eType, point, pTree->viewport()->mapToGlobal(point), Qt::LeftButton,
                          eType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(pTree->viewport(), &event);
    }
    void Key(int nKey)
    {
        QKeyEvent event(QEvent::KeyPress, nKey, Qt::NoModifier);
        // Keys go to the tree itself, while mouse events go to its viewport, where a scroll area
        // receives them.
        QApplication::sendEvent(m_pane.Tree(), &event);
    }

    CDrawingView m_pane;
};
} // namespace

TEST_F(TaskTreePaneTest, ANewPaneShowsThePageListRootAndThreeModeButtons)
{
    CDrawingView pane;
    pane.resize(260, 160);
    EXPECT_EQ(Dump(pane.Core().Root()), QStringLiteral("[ ]发票清单\n"));
    QStringList texts;
    std::vector<int> ids;
    for (QAction* pAction : pane.ToolBar()->actions())
    {
        ids.push_back(pAction->data().toInt());
        texts.append(pAction->toolTip());
    }
    // The order matters as well: pages, sizes, files. Mode 33093 has no button.
    EXPECT_EQ(ids, (std::vector<int>{1323, 1321, 1324}));
    EXPECT_EQ(texts, (QStringList{QStringLiteral("按页面分类的发票清单"),
                                  QStringLiteral("按幅面分类的发票清单"), QStringLiteral("图纸文件清单")}));
    // The fixture's own pane already exists at this point, so the accessor must follow the pane
    // created last.
    EXPECT_EQ(TheTaskTree(), &pane.Core());
    SaveGrab(pane, QStringLiteral("tasktree-new"));
}

TEST_F(TaskTreePaneTest, EveryModeShowsItsTreeExpanded)
{
    // Set before the fill so that the pictures show a checked row, invoice-01, and in the size
    // list a group for invoice-04, which is off the layout.
    m_view.m_selection.push_back(WindowAt(1));
    m_view.m_arranged.remove(WindowAt(4));
    m_pane.Core().FillTree(&m_doc, 1);
    const struct
    {
        int nMode;
        const char* pszPicture;
    } modes[] = {{1323, "tasktree-pages"}, {1321, "tasktree-sheets"}, {1324, "tasktree-files"}};
    for (const auto& mode : modes)
    {
        SCOPED_TRACE(mode.nMode);
        if (QAction* pAction = m_pane.ToolBar()->FindAction(mode.nMode))
            pAction->trigger();
        EXPECT_EQ(m_pane.Core().ListMode(), mode.nMode);
        const QModelIndex root = m_pane.Core().Root()->index();
        EXPECT_TRUE(m_pane.Tree()->isExpanded(root));
        // The rows of the file list have no children, so there only the root's expansion is
        // checked.
        if (mode.nMode != 1324)
        {
            EXPECT_TRUE(m_pane.Tree()->isExpanded(m_pane.Core().Root()->child(0)->index()));
        }
        SaveGrab(m_pane, QString::fromLatin1(mode.pszPicture));
    }
    // The product tree has no button; its command still shows it.
    m_pane.Core().OnCommand(33093);
    SaveGrab(m_pane, QStringLiteral("tasktree-products"));
    EXPECT_EQ(m_pane.Core().Root()->text(), QStringLiteral("图纸清单"));
}

TEST_F(TaskTreePaneTest, MenusFollowTheModeAndTheirTargets)
{
    m_pane.Core().FillTree(&m_doc, 1);
    EXPECT_EQ(
        MenuOf(QStringLiteral("第1页")),
        (QStringList{QStringLiteral("添加发票(&A)"), QStringLiteral("移除发票(&R)"), QStringLiteral("-"),
                     QStringLiteral("用Tarnlow打开(&E)"), QStringLiteral("-"), QStringLiteral("不打印(&D)"),
                     QStringLiteral("允许打印(&E)"), QStringLiteral("-"), QStringLiteral("仅不打印(&O)"),
                     QStringLiteral("仅允许打印(&P)"), QStringLiteral("-"), QStringLiteral("!查找(&F)")}));
    // Searching is disabled for a page row but enabled for an invoice row.
    EXPECT_EQ(MenuOf(QStringLiteral("invoice-00")).last(), QStringLiteral("查找(&F)"));

    // Off the layout, invoice-04 gets an entry for adding it to the layout, which the page list's
    // menu lacks.
    m_view.m_arranged.remove(WindowAt(4));
    m_pane.Core().OnMode(1321);
    EXPECT_EQ(
        MenuOf(QStringLiteral("invoice-04")),
        (QStringList{QStringLiteral("添加图纸(&A)"), QStringLiteral("添加到排版打印"),
                     QStringLiteral("移除图纸(&R)"), QStringLiteral("-"), QStringLiteral("用Tarnlow打开(&E)"),
                     QStringLiteral("-"), QStringLiteral("不打印(&D)"), QStringLiteral("允许打印(&E)"),
                     QStringLiteral("-"), QStringLiteral("仅不打印(&O)"), QStringLiteral("仅允许打印(&P)"),
                     QStringLiteral("-"), QStringLiteral("!查找(&F)")}));

    m_pane.Core().OnMode(1324);
    // This invoice is on the layout, so adding it there is disabled and removing it from there is
    // enabled.
    EXPECT_EQ(MenuOf(QStringLiteral("invoice-00.pdf")),
              (QStringList{QStringLiteral("添加发票(&A)"), QStringLiteral("!添加到排版打印(&T)"),
                           QStringLiteral("从排版打印中移除(&M)"), QStringLiteral("从任务中移除(&R)"),
                           QStringLiteral("-"), QStringLiteral("用Tarnlow打开(&E)"), QStringLiteral("-"),
                           QStringLiteral("查找(&F)")}));

    m_pane.Core().OnMode(33093);
    EXPECT_EQ(
        MenuOf(QStringLiteral("图纸清单")),
        (QStringList{QStringLiteral("添加图纸(&A)"), QStringLiteral("添加到排版打印(&T)"),
                     QStringLiteral("!移除(&R)"), QStringLiteral("-"), QStringLiteral("用Tarnlow打开(&E)"),
                     QStringLiteral("-"), QStringLiteral("清单/汇总->")}));
    // Entry 2 is the removal: disabled on the root above, enabled on a part.
    EXPECT_EQ(MenuOf(QStringLiteral("invoice-02")).at(2), QStringLiteral("移除(&R)"));

    // Without a task the product tree's menu has no bill-of-materials popup.
    m_host.m_pDocument = nullptr;
    // The menu above has seven entries counting separators; without the popup six remain.
    EXPECT_EQ(MenuOf(QString()).size(), 6);

    // A right click selects the item under the point before the menu shows.
    m_host.m_pDocument = &m_doc;
    m_pane.Core().OnMode(1323);
    m_pane.Core().FillTree(&m_doc, 1);
    m_pane.show();
    QStringList shown;
    // Takes the place of showing the menu, which would wait for a user. The texts are copied out
    // during the call.
    m_pane.m_fnShowMenu = [&](QMenu& menu, const QPoint&) { shown = MenuTexts(menu); };
    QStandardItem* pItem = Find(m_pane.Core().Root(), QStringLiteral("invoice-03"));
    m_pane.ShowContextMenu(m_pane.Tree()->visualRect(pItem->index()).center(), QPoint(), false);
    EXPECT_EQ(m_pane.Core().SelectedItem(), pItem);
    EXPECT_EQ(shown.last(), QStringLiteral("查找(&F)"));
}

TEST_F(TaskTreePaneTest, ClicksOnCheckBoxesReachTheViewOnceAndKeysDoNot)
{
    m_pane.Core().FillTree(&m_doc, 1);
    m_pane.show();
    QApplication::processEvents();
    QStandardItem* pItem = Find(m_pane.Core().Root(), QStringLiteral("invoice-02"));
    Mouse(QEvent::MouseButtonPress, pItem, true);
    Mouse(QEvent::MouseButtonRelease, pItem, true);
    EXPECT_EQ(pItem->checkState(), Qt::Checked);
    EXPECT_EQ(SelectedLabels(), QStringList{QStringLiteral("invoice-02")});
    EXPECT_EQ(m_pane.Core().SelectedItem(), pItem);
    EXPECT_EQ(m_host.m_panes.first(), QStringLiteral("1"));

    // A double click on the box toggles it once.
    Mouse(QEvent::MouseButtonDblClick, pItem, true);
    Mouse(QEvent::MouseButtonRelease, pItem, true);
    EXPECT_EQ(pItem->checkState(), Qt::Unchecked);
    EXPECT_TRUE(m_view.m_selection.empty());
    EXPECT_EQ(m_pane.Core().UserChange(), 0);

    // A click beside the box leads the view to the invoice without checking it: the view scrolls to it and
    // selects it alone, as a click on it in the sheet does; a double click there scrolls the view again.
    Window(WindowAt(2))->GetLogRectOnScreen() = QRect(QPoint(7, 9), QSize(20, 30));
    Mouse(QEvent::MouseButtonPress, pItem, false);
    Mouse(QEvent::MouseButtonRelease, pItem, false);
    EXPECT_EQ(pItem->checkState(), Qt::Unchecked);
    EXPECT_EQ(m_view.m_scrolls, std::vector<QPoint>{QPoint(7, 9)});
    EXPECT_EQ(SelectedLabels(), QStringList{QStringLiteral("invoice-02")});
    // Selecting the invoice alone means clearing the view's selection first, recorded here as one
    // entry.
    EXPECT_EQ(m_view.m_clears, std::vector<int>{1});
    Mouse(QEvent::MouseButtonDblClick, pItem, false);
    EXPECT_EQ(m_view.m_scrolls, (std::vector<QPoint>{QPoint(7, 9), QPoint(7, 9)}));

    // Space never toggles; Esc unchecks everything and clears the view's selection.
    Key(Qt::Key_Space);
    EXPECT_EQ(pItem->checkState(), Qt::Unchecked);
    // Checking a page adds to the selection and does not replace it: invoice-00 and invoice-01
    // join invoice-02.
    UserCheck(m_pane.Core(), QStringLiteral("第1页"), 1);
    // The first page's two invoices besides the one the click selected.
    EXPECT_EQ(SelectedLabels().size(), 3);
    SaveGrab(m_pane, QStringLiteral("tasktree-checked"));
    Key(Qt::Key_Escape);
    EXPECT_EQ(Dump(m_pane.Core().Root()).count(QStringLiteral("[x]")), 0);
    EXPECT_TRUE(m_view.m_selection.empty());
    // One entry comes from the click beside the box and one from Esc, so the double click there
    // cleared nothing.
    EXPECT_EQ(m_view.m_clears, (std::vector<int>{1, 1}));
}
