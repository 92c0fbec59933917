/*
 * Drives a table settings page the way a user would and checks the table description it writes
 * back. Each test but the last builds a page with MakePage, which puts a table into m_tableConfig
 * and creates the controls and row list from it. Clicks and typed texts then change the page, and
 * OnOK copies the result into the same m_tableConfig. The list ends in a placeholder row that is
 * shown but not stored, so it holds one row more than there are fields. Tests that call OnOK set
 * m_strTableName themselves before the first call.
 */
#include "corvane/dialogs/config/TableSetDlg.h"
#include "corvane/dialogs/config/EditListCtrl.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include "ConfigDialogTestSupport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// GoogleTest makes a fresh fixture for each test, so messages recorded in one test do not reach
// the next.
class TableSetDlgTest : public ::testing::Test
{
protected:
    // Qt widgets cannot be constructed before the application object exists.
    void SetUp() override { EnsureTestApplication(); }

    // A shown page over the table (or a new one when table is null).
    std::unique_ptr<CTableSetDlg> MakePage(const CInforTableConfig* pTable, bool bCurrentTask = false)
    {
        std::unique_ptr<CTableSetDlg> pPage(bCurrentTask ? new CCurTableSetDlg : new CTableSetDlg);
        // The table or the new-table mark has to be in place before Create, because the controls
        // and rows are built from it.
        if (pTable)
            pPage->m_tableConfig = *pTable;
        else
            pPage->m_bNewTable = 1;
        pPage->resize(900, 480);
        pPage->Create();
        // A child widget reports isVisible only while its parents are shown too, so the visibility
        // checks need the page itself on screen.
        pPage->show();
        return pPage;
    }

    static CInforTableConfig PropertyTable()
    {
        CInforTableConfig table(QStringLiteral("标题栏"));
        table.m_nFlag = 0x02 | 0x04;
        // DwRect takes left, top, right, bottom with y growing upwards: this field spans 10 to 40
        // across and 20 to 25 in height.
        table.m_fields.emplace_back(QStringLiteral("图号"), QStringLiteral("图样代号"), VT_BSTR, 0x01 | 0x20,
                                    DwRect(10, 25, 40, 20));
        // The empty label is deliberate input: the page shows the field name in its place, and
        // OnOK then stores that name as the label.
        table.m_fields.emplace_back(QStringLiteral("名称"), QString(), VT_BSTR, 0, DwRect(0.5, 7.25, 10, 2));
        return table;
    }

    // As a member it is constructed before SetUp runs, and it lives until the test is over, so it
    // covers every OnOK call.
    MessageRecorder m_messages;
};

TEST_F(TableSetDlgTest, NewTableShowsOnePlaceholderRowAsAnInactivePropertyTable)
{
    auto pPage = MakePage(nullptr);
    CEditListCtrl* pList = pPage->ListCtrl();
    EXPECT_EQ(pList->GetItemCount(), 1);
    EXPECT_TRUE(pPage->m_pCheck1402->isChecked());
    EXPECT_FALSE(pPage->m_pCheck1409->isChecked());
    EXPECT_EQ(pPage->m_pDockGroup->checkedButton()->text(), QStringLiteral("右下"));
    EXPECT_EQ(pPage->m_pOrientationGroup->checkedButton()->text(), QStringLiteral("横放"));
    EXPECT_EQ(pList->Model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("属性名"));
    EXPECT_EQ(pList->Model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("宽  ,  高 "));
    WriteGrab(pPage.get(), QStringLiteral("table_layout_page_new"));

    // Clearing "属性表" turns to the list layout with "明细表" chosen.
    pPage->m_pCheck1402->click();
    EXPECT_EQ(pPage->m_nLayoutMode, 0);
    EXPECT_EQ(pPage->m_pKindGroup->checkedId(), 0);
    // Both layouts share one page and swap controls: 1405 goes with the list layout and 1403 with
    // the property layout, while 1448 also waits for 1406.
    EXPECT_TRUE(pPage->m_pCheck1405->isVisible());
    EXPECT_FALSE(pPage->m_pCheck1403->isVisible());
    EXPECT_FALSE(pPage->m_pEdit1448->isVisible());
    EXPECT_EQ(pList->Model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("字段名"));
    pPage->m_pCheck1406->click();
    EXPECT_TRUE(pPage->m_pEdit1448->isVisible());
    WriteGrab(pPage.get(), QStringLiteral("table_layout_page_list"));
    pPage->m_strTableName = QStringLiteral("明细");
    pPage->OnOK();
    // 0x08 is kind 0 and 0x40 is the ticked 1406. 0x01 and 0x20 are inverse bits, set because 1409
    // and 1405 are left unticked.
    EXPECT_EQ(pPage->m_tableConfig.m_nFlag, 0x01u | 0x08u | 0x20u | 0x40u);
    EXPECT_EQ(pPage->m_tableConfig.m_strName, QStringLiteral("明细"));
    EXPECT_TRUE(pPage->m_tableConfig.m_fields.empty());
}

TEST_F(TableSetDlgTest, PropertyCellsShowCornerAndSizeAndRoundTrip)
{
    const CInforTableConfig table = PropertyTable();
    auto pPage = MakePage(&table);
    CEditListCtrl* pList = pPage->ListCtrl();
    ASSERT_EQ(pList->GetItemCount(), 3);
    EXPECT_EQ(pList->ItemText(0, 2), QStringLiteral("图样代号"));
    // Column 3 shows left and bottom, column 4 width and height: 40 - 10 = 30 and 25 - 20 = 5.
    EXPECT_EQ(pList->ItemText(0, 3), QStringLiteral("10, 20"));
    EXPECT_EQ(pList->ItemText(0, 4), QStringLiteral("30, 5"));
    EXPECT_EQ(pList->ItemText(1, 2), QStringLiteral("名称"));
    EXPECT_EQ(pList->ItemText(1, 3), QStringLiteral("0.5, 2"));
    // The height 7.25 - 2 = 5.25 is shortened to 5.2 for display, so a cell's text can hold less
    // than the stored rectangle.
    EXPECT_EQ(pList->ItemText(1, 4), QStringLiteral("9.5, 5.2"));
    EXPECT_EQ(pList->ItemImage(0, 5), CEditListCtrl::kImageSet);
    EXPECT_EQ(pList->ItemImage(0, 6), CEditListCtrl::kImageCleared);
    EXPECT_EQ(pList->ItemImage(0, 8), CEditListCtrl::kImageSet);
    EXPECT_TRUE(pPage->m_pCheck1403->isChecked());
    WriteGrab(pPage.get(), QStringLiteral("table_layout_page_property"));

    // Writing the cell text directly skips the cell editor, so only the parsing in OnOK is
    // exercised. The missing space after the comma is accepted.
    pList->SetItemText(1, 3, QStringLiteral("1.5,2"));
    pList->SetItemText(1, 4, QStringLiteral("4"));
    pPage->m_strTableName = table.m_strName;
    pPage->OnOK();
    const std::vector<CInforField>& fields = pPage->m_tableConfig.m_fields;
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].m_rect, DwRect(10, 25, 40, 20));
    EXPECT_EQ(fields[0].m_nFlag, 0x01 | 0x20);
    EXPECT_EQ(fields[0].m_strLabel, QStringLiteral("图样代号"));
    // Without "," the first number is 0 and the text the second.
    EXPECT_EQ(fields[1].m_rect, DwRect(1.5, 2 + 4, 1.5 + 0, 2));
    EXPECT_EQ(fields[1].m_strLabel, QStringLiteral("名称"));
}

TEST_F(TableSetDlgTest, ControlsAreWrittenIntoTheFlagWordAndPlacement)
{
    // Starts as a list table: 0x02 is absent, 0x08 selects kind 0 and 0x40 brings up the item
    // count field.
    CInforTableConfig table = MakeTable(QStringLiteral("明细栏"), 0x08 | 0x40 | 0x80,
                                        {QStringLiteral("序号"), QStringLiteral("代号")});
    table.m_nAlignMode = 3;
    table.m_nRotateAngle = 90;
    table.m_dXOffset = 12.5;
    table.m_dYOffset = 1234567.125;
    table.m_dTitleHeight = 8;
    table.m_dItemHeight = 7;
    table.m_nFixItemNum = 15;
    auto pPage = MakePage(&table);
    EXPECT_EQ(pPage->m_nLayoutMode, 0);
    // Alignment values start at 1 while button ids start at 0, so clicking button 3 further down
    // stores 4.
    EXPECT_EQ(pPage->m_pDockGroup->checkedButton()->text(), QStringLiteral("左上"));
    EXPECT_EQ(pPage->m_pOrientationGroup->checkedId(), 1);
    EXPECT_TRUE(pPage->m_pCheck1405->isChecked());
    EXPECT_TRUE(pPage->m_pEdit1448->isVisible());
    EXPECT_EQ(pPage->m_pEdit1448->text(), QStringLiteral("15"));
    // In the list layout columns 3 and 4 show the left and right edges with one decimal, not a
    // corner and a size.
    EXPECT_EQ(pPage->ListCtrl()->ItemText(1, 3), QStringLiteral("10.0"));
    EXPECT_EQ(pPage->ListCtrl()->ItemText(1, 4), QStringLiteral("20.0"));

    pPage->m_pKindGroup->button(1)->click();
    pPage->m_pCheck1405->click();
    pPage->m_pCheck1409->click();
    pPage->m_pDockGroup->button(3)->click();
    // The item count is a whole number, so the fraction is cut off and not rounded: 9.8 becomes 9.
    pPage->m_pEdit1448->setText(QStringLiteral("9.8"));
    pPage->m_pEdit1423->setText(QStringLiteral("6.5"));
    pPage->m_pEdit1418->setText(QStringLiteral("-3"));
    pPage->m_strTableName = QStringLiteral("零件表");
    pPage->OnOK();
    // A reference to the page's own config, so the later OnOK calls show through it without
    // fetching it again.
    const CInforTableConfig& out = pPage->m_tableConfig;
    // Kind 1 replaces 0x08 with 0x10. 1405 was ticked because 0x20 was missing, so the click
    // unticks it and sets 0x20; the click on 1409 brings in 0x01 the same way. 0x40 and 0x80 pass
    // through unchanged.
    EXPECT_EQ(out.m_nFlag, 0x01u | 0x10u | 0x20u | 0x40u | 0x80u);
    EXPECT_EQ(out.m_nAlignMode, 4u);
    // The id of the checked button is written, so the loaded 90, which selected id 1, comes back
    // as 1.
    EXPECT_EQ(out.m_nRotateAngle, 1);
    EXPECT_EQ(out.m_nFixItemNum, 9);
    EXPECT_DOUBLE_EQ(out.m_dItemHeight, 6.5);
    EXPECT_DOUBLE_EQ(out.m_dXOffset, -3);
    EXPECT_DOUBLE_EQ(out.m_dYOffset, 1234567.125);
    EXPECT_EQ(out.m_strName, QStringLiteral("零件表"));
    ASSERT_EQ(out.m_fields.size(), 2u);
    EXPECT_EQ(out.m_fields[1].m_rect, DwRect(10, 0, 20, 0));

    // Turning to the property layout keeps the list-only bits and sets the property bit.
    pPage->m_pCheck1402->click();
    pPage->m_pCheck1404->click();
    pPage->OnOK();
    EXPECT_EQ(out.m_nFlag, 0x01u | 0x02u | 0x10u | 0x20u | 0x40u | 0x80u);
    // The same field is now shown as a corner, left 10 and bottom 0, because the column's meaning
    // follows the layout.
    EXPECT_EQ(pPage->ListCtrl()->ItemText(1, 3), QStringLiteral("10, 0"));

    // A number that does not parse is reported and leaves the value as it was.
    pPage->m_pEdit1419->setText(QStringLiteral("abc"));
    pPage->OnOK();
    // Reading the first entry also proves that the two earlier OnOK calls reported nothing.
    EXPECT_EQ(m_messages.m_texts.value(0), QStringLiteral("请输入一个数字。"));
    EXPECT_DOUBLE_EQ(out.m_dYOffset, 1234567.125);
}

TEST_F(TableSetDlgTest, FlagColumnsToggleByClick)
{
    const CInforTableConfig table = PropertyTable();
    auto pPage = MakePage(&table);
    CEditListCtrl* pList = pPage->ListCtrl();
    // Flag cells toggle on the first click, whereas text cells need a second one to open.
    pList->ClickCell(1, 6);
    pList->ClickCell(1, 7);
    pList->ClickCell(0, 5);
    pList->ClickCell(2, 5); // the placeholder row has no flags
    EXPECT_EQ(pList->ItemImage(1, 6), CEditListCtrl::kImageSet);
    EXPECT_EQ(pList->ItemImage(0, 5), CEditListCtrl::kImageCleared);
    EXPECT_EQ(pList->ItemImage(2, 5), 0);
    pPage->m_strTableName = table.m_strName;
    pPage->OnOK();
    // The field started as 0x21; the click on column 5 removes 0x01 and leaves 0x20, which column
    // 8 shows.
    EXPECT_EQ(pPage->m_tableConfig.m_fields[0].m_nFlag, 0x20);
    EXPECT_EQ(pPage->m_tableConfig.m_fields[1].m_nFlag, 0x04 | 0x08);
}

TEST_F(TableSetDlgTest, NameChooserNamesAndAddsFields)
{
    const CInforTableConfig table = PropertyTable();
    auto pPage = MakePage(&table);
    CEditListCtrl* pList = pPage->ListCtrl();
    QComboBox* pCombo = pPage->FieldNameCombo();

    // The placeholder's name cell opens the chooser at once; a system field keeps its keyword.
    pList->ClickCell(2, 1);
    ASSERT_TRUE(pCombo->isVisible());
    EXPECT_EQ(pCombo->count(), CSharedGlobals::GetSysFieldsCount());
    // Entries have the form label/keyword. On commit the part after the slash becomes the name
    // and, for an added row, the part before it becomes the label.
    EXPECT_GE(pCombo->findText(QStringLiteral("发票号码/-InvoiceNumber-")), 0);
    EXPECT_EQ(pList->m_bEditing, 1);
    pCombo->setCurrentIndex(pCombo->findText(QStringLiteral("文件名/-FileName-")));
    WriteGrab(pPage.get(), QStringLiteral("table_layout_page_chooser"));
    pPage->CommitFieldNameCombo();
    EXPECT_FALSE(pCombo->isVisible());
    EXPECT_EQ(pList->m_bEditing, 0);
    // Committing on the placeholder turns it into a field and appends a new empty placeholder, so
    // three rows become four.
    ASSERT_EQ(pList->GetItemCount(), 4);
    EXPECT_EQ(pList->ItemText(2, 1), QStringLiteral("-FileName-"));
    EXPECT_EQ(pList->ItemText(2, 2), QStringLiteral("文件名"));
    EXPECT_EQ(pList->ItemText(2, 3), QStringLiteral("0, 0"));
    EXPECT_TRUE(pList->ItemText(3, 1).isEmpty());

    // An emptied chooser keeps a row's name and adds nothing on the placeholder.
    pList->ClickCell(1, 1);
    pList->ClickCell(1, 1);
    ASSERT_TRUE(pCombo->isVisible());
    pCombo->setEditText(QString());
    pPage->CommitFieldNameCombo();
    EXPECT_EQ(pList->ItemText(1, 1), QStringLiteral("名称"));
    pList->ClickCell(3, 1);
    pCombo->setEditText(QString());
    pPage->CommitFieldNameCombo();
    EXPECT_EQ(pList->GetItemCount(), 4);

    // Typed text names a row; Enter commits the chooser.
    pList->ClickCell(0, 1);
    pList->ClickCell(0, 1);
    pCombo->setEditText(QStringLiteral("图纸/代号"));
    // The key goes to the combo's inner line edit, which holds the focus while text is typed.
    QTest::keyClick(pCombo->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(pCombo->isVisible());
    EXPECT_EQ(pList->ItemText(0, 1), QStringLiteral("代号"));

    pPage->m_strTableName = table.m_strName;
    pPage->OnOK();
    const std::vector<CInforField>& fields = pPage->m_tableConfig.m_fields;
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].m_strName, QStringLiteral("代号"));
    EXPECT_EQ(fields[2].m_strName, QStringLiteral("-FileName-"));
    EXPECT_EQ(fields[2].m_strLabel, QStringLiteral("文件名"));
    // No flag column was clicked in this test, so 0x10 comes from adding the field through the
    // chooser. The type 8 below is the value of VT_BSTR.
    EXPECT_EQ(fields[2].m_nFlag, 0x10);
    EXPECT_EQ(fields[2].m_nType, 8);
}

TEST_F(TableSetDlgTest, TextCellsOpenOnTheSecondClickAndCommitOnEnterOrScroll)
{
    CInforTableConfig table = MakeTable(QStringLiteral("明细"), 0x08, {});
    // Sixty rows are more than the page height can show, which gives the scroll step further down
    // a real range.
    for (int i = 0; i < 60; ++i)
        table.m_fields.emplace_back(QStringLiteral("F%1").arg(i), QString(), VT_BSTR, 0,
                                    DwRect(i, 0, i + 1, 0));
    auto pPage = MakePage(&table);
    CEditListCtrl* pList = pPage->ListCtrl();

    pList->ClickCell(0, 2);
    EXPECT_EQ(pList->CellEditor(), nullptr);
    pList->ClickCell(0, 2);
    auto* pEdit = qobject_cast<QLineEdit*>(pList->CellEditor());
    ASSERT_NE(pEdit, nullptr);
    EXPECT_EQ(pList->m_bEditing, 1);
    pEdit->setText(QStringLiteral("第一"));
    QTest::keyClick(pEdit, Qt::Key_Return);
    EXPECT_EQ(pList->ItemText(0, 2), QStringLiteral("第一"));
    EXPECT_EQ(pList->CellEditor(), nullptr);
    EXPECT_EQ(pList->m_bEditing, 0);
    // Return ends the cell edit only; it must not go on to close the page.
    EXPECT_TRUE(pPage->isVisible());

    // Text cells of the placeholder row are not edited.
    pList->ClickCell(60, 3);
    pList->ClickCell(60, 3);
    EXPECT_EQ(pList->CellEditor(), nullptr);

    // Scrolling commits an open edit.
    pList->DoubleClickCell(1, 3);
    pEdit = qobject_cast<QLineEdit*>(pList->CellEditor());
    ASSERT_NE(pEdit, nullptr);
    pEdit->setText(QStringLiteral("42.5"));
    // With a range of 0 setValue would change nothing, no scroll would happen and the editor would
    // stay open.
    ASSERT_GT(pList->verticalScrollBar()->maximum(), 0);
    pList->verticalScrollBar()->setValue(pList->verticalScrollBar()->maximum());
    // Checked before OnOK, so the 42.5 found in the config is known to have been committed by the
    // scroll.
    EXPECT_EQ(pList->CellEditor(), nullptr);
    EXPECT_EQ(pList->m_bEditing, 0);
    pPage->m_strTableName = table.m_strName;
    pPage->OnOK();
    EXPECT_EQ(pPage->m_tableConfig.m_fields[0].m_strLabel, QStringLiteral("第一"));
    EXPECT_DOUBLE_EQ(pPage->m_tableConfig.m_fields[1].m_rect.left(), 42.5);
}

TEST_F(TableSetDlgTest, MouseClicksReachTheClickRules)
{
    const CInforTableConfig table = PropertyTable();
    auto pPage = MakePage(&table);
    CEditListCtrl* pList = pPage->ListCtrl();
    QWidget* pViewport = pList->viewport();
    // visualRect gives viewport coordinates, so the events must be sent to the viewport and not to
    // the list widget.
    auto centre = [pList](int nRow, int nColumn)
    { return pList->visualRect(pList->Model()->index(nRow, nColumn)).center(); };

    QTest::mouseClick(pViewport, Qt::LeftButton, {}, centre(1, 7));
    EXPECT_EQ(pList->ItemImage(1, 7), CEditListCtrl::kImageSet);
    QTest::mouseClick(pViewport, Qt::LeftButton, {}, centre(0, 2));
    EXPECT_EQ(pList->CellEditor(), nullptr);
    QTest::mouseClick(pViewport, Qt::LeftButton, {}, centre(0, 2));
    EXPECT_NE(pList->CellEditor(), nullptr);
    // Row 2 is the placeholder, which offers no menu; a right click on a real row opens it and
    // moves the selection mark there.
    QTest::mouseClick(pViewport, Qt::RightButton, {}, centre(2, 1));
    EXPECT_FALSE(pList->ContextMenu()->isVisible());
    QTest::mouseClick(pViewport, Qt::RightButton, {}, centre(1, 1));
    EXPECT_TRUE(pList->ContextMenu()->isVisible());
    EXPECT_EQ(pList->m_nSelectionMark, 1);
    // An open popup menu grabs the input, so it is closed before the page is destroyed.
    pList->ContextMenu()->hide();
}

TEST_F(TableSetDlgTest, RowsAreInsertedAndDeletedThroughTheMenu)
{
    const CInforTableConfig table = PropertyTable();
    auto pPage = MakePage(&table);
    CEditListCtrl* pList = pPage->ListCtrl();
    EXPECT_FALSE(pList->ShowContextMenu(2, QPoint()));
    ASSERT_TRUE(pList->ShowContextMenu(1, QPoint()));
    pList->ContextMenu()->hide();
    // Each new row goes in at the marked row 1, so the second pushes the first down to row 2 and
    // the existing field to row 3.
    pList->OnInsertItem();
    pList->OnInsertItem();
    ASSERT_EQ(pList->GetItemCount(), 5);
    const QString strFirst = pList->ItemText(2, 1);
    const QString strSecond = pList->ItemText(1, 1);
    ASSERT_TRUE(strFirst.startsWith(QStringLiteral("属性名")));
    // mid(3) drops the three-character prefix and leaves the number. It is compared relatively
    // because the counter outlives a page, and other tests may have advanced it.
    EXPECT_EQ(strSecond, QStringLiteral("属性名") + QString::number(strFirst.mid(3).toInt() + 1));
    EXPECT_EQ(pList->ItemText(3, 1), QStringLiteral("名称"));

    // A later page continues the numbering; the current-task list counts on its own.
    auto pOther = MakePage(&table);
    ASSERT_TRUE(pOther->ListCtrl()->ShowContextMenu(0, QPoint()));
    pOther->ListCtrl()->OnInsertItem();
    EXPECT_EQ(pOther->ListCtrl()->ItemText(0, 1),
              QStringLiteral("属性名") + QString::number(strFirst.mid(3).toInt() + 2));
    auto pCurrent = MakePage(&table, true);
    ASSERT_TRUE(pCurrent->ListCtrl()->ShowContextMenu(0, QPoint()));
    pCurrent->ListCtrl()->OnInsertItem();
    // A fixed 1 holds only while nothing earlier in the process has inserted into a current-task
    // list.
    EXPECT_EQ(pCurrent->ListCtrl()->ItemText(0, 1), QStringLiteral("属性名1"));

    pPage->m_strTableName = table.m_strName;
    pPage->OnOK();
    ASSERT_EQ(pPage->m_tableConfig.m_fields.size(), 4u);
    EXPECT_EQ(pPage->m_tableConfig.m_fields[1].m_strName, strSecond);
    EXPECT_EQ(pPage->m_tableConfig.m_fields[3].m_strName, QStringLiteral("名称"));

    // Deleting every row stores no field at all.
    while (pList->GetItemCount() > 1)
    {
        // The menu is opened again for each deletion, since it is what marks the row to delete;
        // the loop ends when only the placeholder is left.
        ASSERT_TRUE(pList->ShowContextMenu(0, QPoint()));
        pList->OnDeleteItem();
    }
    EXPECT_FALSE(pList->ShowContextMenu(0, QPoint()));
    pPage->OnOK();
    EXPECT_TRUE(pPage->m_tableConfig.m_fields.empty());
    EXPECT_TRUE(pPage->FieldMap().empty());
}

TEST_F(TableSetDlgTest, ListInAnotherParentIsAPlainList)
{
    // Declared before the list so that the list is destroyed first and detaches itself; in the
    // other order the parent would delete a stack object.
    QWidget parent;
    CEditListCtrl list(&parent);
    list.Model()->insertRows(0, 2);
    list.SetItemText(0, 1, QStringLiteral("名称"));
    // Gives the cell a known image, so that a toggle by the click below would show up.
    list.SetItemImage(0, 5, CEditListCtrl::kImageCleared);
    list.ClickCell(0, 5);
    list.ClickCell(0, 2);
    list.ClickCell(0, 2);
    EXPECT_EQ(list.ItemImage(0, 5), CEditListCtrl::kImageCleared);
    EXPECT_EQ(list.CellEditor(), nullptr);
    EXPECT_EQ(list.m_bEditing, 0);
    ASSERT_TRUE(list.ShowContextMenu(0, QPoint()));
    list.ContextMenu()->hide();
    list.OnInsertItem();
    list.OnDeleteItem();
    EXPECT_EQ(list.GetItemCount(), 2);
}
} // namespace
