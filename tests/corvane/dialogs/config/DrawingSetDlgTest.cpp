/*
 * Drives the table configuration page and its modal counterpart through tabs, menu commands and
 * the inline label editor, over a stored set of two tables. Changes stay in the tabs until OK,
 * which first asks about BOM definitions that name missing fields and then writes to the set, the
 * bundle or the defaults passed in. Stored results are checked byte for byte against a second set
 * saved from the expected tables.
 */
#include "corvane/dialogs/config/DrawingSetDlg.h"
#include "corvane/dialogs/config/CustomTabCtrl.h"
#include "corvane/dialogs/config/EditListCtrl.h"
#include "corvane/dialogs/config/TableSetDlg.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/settings/MainUserPreference.h"

#include "ConfigDialogTestSupport.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace
{
class DrawingSetDlgTest : public ConfigDialogTest
{
protected:
    void SetUp() override
    {
        // Goes first, because it prepares the settings folder that the save below writes to.
        ConfigDialogTest::SetUp();
        m_stored.AppendTableConfig(
            MakeTable(QStringLiteral("表12"), 0x02 | 0x04, {QStringLiteral("图号"), QStringLiteral("名称")}));
        m_stored.AppendTableConfig(MakeTable(QStringLiteral("明细栏"), 0x08 | 0x20,
                                             {QStringLiteral("序号"), QStringLiteral("数量")}));
        ASSERT_EQ(m_stored.Save(m_strSetName), 1);
    }

    // The page keeps to the fixture as its owner, so the returned pointer should not outlive the
    // test body.
    std::unique_ptr<CDrawingSetDlg> MakeLoadedPage()
    {
        auto pPage = std::make_unique<CDrawingSetDlg>(this);
        pPage->resize(900, 520);
        pPage->LoadPage();
        pPage->show();
        return pPage;
    }

    static QStringList Labels(const CDrawingSetDlg& page)
    {
        QStringList labels;
        for (int i = 0; i < page.TabCtrl()->count(); ++i)
            labels.append(page.TabCtrl()->tabText(i));
        return labels;
    }

    static void ClickTab(CDrawingSetDlg& page, int nIndex)
    {
        QTabBar* pBar = page.TabCtrl()->tabBar();
        // A real click on the bar, unlike setCurrentIndex(), so the handling of the "  +  " tab is
        // exercised as a user would trigger it.
        QTest::mouseClick(pBar, Qt::LeftButton, {}, pBar->tabRect(nIndex).center());
    }

    static void RenameActiveTab(CDrawingSetDlg& page, const QString& strLabel)
    {
        // Only opens the editor over the active tab; the new label takes effect with the Return
        // key below.
        page.OnRenameTable();
        QLineEdit* pEdit = page.TabCtrl()->TabBar()->LabelEditor();
        ASSERT_NE(pEdit, nullptr);
        ASSERT_TRUE(pEdit->isVisible());
        pEdit->setText(strLabel);
        QTest::keyClick(pEdit, Qt::Key_Return);
    }

    // The bytes the configuration set's file holds after saving exactly these tables.
    std::string StoredFormOf(const CInforKestrinConfig& config)
    {
        // Saved under a set name of its own, so the set under test is not overwritten by the
        // expected form.
        CInforKestrinConfig copy = config;
        EXPECT_EQ(copy.Save(QStringLiteral("expected")), 1);
        return ReadSetFile(QStringLiteral("expected"), QString::fromLatin1(CInforKestrinConfig::kFileName))
            .toStdString();
    }

    std::string StoredSet() const
    {
        return ReadSetFile(m_strSetName, QString::fromLatin1(CInforKestrinConfig::kFileName)).toStdString();
    }

    CInforKestrinConfig m_stored;
};

TEST_F(DrawingSetDlgTest, TabsFollowTheTablesAndThePlusTabAddsNewTables)
{
    auto pPage = MakeLoadedPage();
    EXPECT_EQ(Labels(*pPage),
              (QStringList{QStringLiteral("表12"), QStringLiteral("明细栏"), QStringLiteral("  +  ")}));
    // A second load must replace the tabs rather than add to them: two tables and the "  +  " tab
    // make 3.
    pPage->LoadPage();
    EXPECT_EQ(pPage->TabCtrl()->count(), 3);

    ClickTab(*pPage, 2);
    // The first click put a table at index 2 and pushed the "  +  " tab to 3, so that is where the
    // second click goes.
    ClickTab(*pPage, 3);
    EXPECT_EQ(Labels(*pPage),
              (QStringList{QStringLiteral("表12"), QStringLiteral("明细栏"), QStringLiteral("新配置表1"),
                           QStringLiteral("新配置表2"), QStringLiteral("  +  ")}));
    EXPECT_EQ(pPage->TabCtrl()->currentIndex(), 3);
    EXPECT_EQ(pPage->TabCtrl()->AddedPages().size(), 2u);
    // The command adds a table too, sharing the counter.
    pPage->TabCtrl()->setCurrentIndex(0);
    // The new table goes behind the last one and not next to the active tab 0, so it lands at
    // index 4.
    pPage->OnNewTable();
    EXPECT_EQ(pPage->TabCtrl()->tabText(4), QStringLiteral("新配置表3"));
    EXPECT_EQ(pPage->TabCtrl()->currentIndex(), 4);
    EXPECT_EQ(pPage->TabCtrl()->tabText(5), QStringLiteral("  +  "));
    WriteGrab(pPage.get(), QStringLiteral("table_configuration_page"));

    // Renaming a new table to an existing label raises the label's number.
    pPage->TabCtrl()->setCurrentIndex(2);
    // "表12" is taken by the first tab, so its trailing number is raised to 13.
    RenameActiveTab(*pPage, QStringLiteral("表12"));
    EXPECT_EQ(pPage->TabCtrl()->tabText(2), QStringLiteral("表13"));
    pPage->TabCtrl()->setCurrentIndex(3);
    // The taken label has no number to raise, so a 1 is appended.
    RenameActiveTab(*pPage, QStringLiteral("明细栏"));
    EXPECT_EQ(pPage->TabCtrl()->tabText(3), QStringLiteral("明细栏1"));
    pPage->TabCtrl()->setCurrentIndex(4);
    RenameActiveTab(*pPage, QStringLiteral("标准件"));
    EXPECT_EQ(pPage->TabCtrl()->tabText(4), QStringLiteral("标准件"));

    ASSERT_TRUE(pPage->OnOK());
    CInforKestrinConfig expected = m_stored;
    for (const char* pszName : {"表13", "明细栏1", "标准件"})
    {
        CInforTableConfig table(QString::fromUtf8(pszName));
        // The flag and item height that the page gives a new table; the byte comparison below
        // fails if either differs.
        table.m_nFlag = 0x23;
        table.m_dItemHeight = 0;
        expected.AppendTableConfig(table);
    }
    EXPECT_EQ(StoredSet(), StoredFormOf(expected));
    // OK on the page also replaces the defaults: the two stored tables plus the three new ones.
    EXPECT_EQ(MainUserPreference::m_cInforKestrinConfig.GetTableConfigsCount(), 5);
    EXPECT_EQ(MainUserPreference::m_cInforKestrinConfig.GetTableConfigAt(4).m_strName,
              QStringLiteral("标准件"));
}

TEST_F(DrawingSetDlgTest, TabMenuShowsOnTablesOnlyAndDeletesTheActiveTab)
{
    auto pPage = MakeLoadedPage();
    QTabBar* pBar = pPage->TabCtrl()->tabBar();
    EXPECT_FALSE(pPage->ShowTabMenu(pBar->tabRect(2).center()));
    EXPECT_FALSE(pPage->TabMenu()->isVisible());
    ASSERT_TRUE(pPage->ShowTabMenu(pBar->tabRect(1).center()));
    // Opening the menu also activates the tab under the pointer, which matters because the
    // commands work on the active tab.
    EXPECT_EQ(pPage->TabCtrl()->currentIndex(), 1);
    EXPECT_TRUE(pPage->TabMenu()->isVisible());
    QStringList items;
    for (QAction* pAction : pPage->TabMenu()->actions())
        items.append(pAction->text() + QLatin1Char('=') + pAction->data().toString());
    EXPECT_EQ(items, (QStringList{QStringLiteral("新建(&N)=372"), QStringLiteral("删除(&D)=373"),
                                  QStringLiteral("重命名(&E)=374")}));
    pPage->TabMenu()->hide();

    pPage->TabCtrl()->setCurrentIndex(0);
    pPage->OnDeleteTable();
    EXPECT_EQ(Labels(*pPage), (QStringList{QStringLiteral("明细栏"), QStringLiteral("  +  ")}));
    ASSERT_TRUE(pPage->OnOK());
    CInforKestrinConfig expected;
    // The remaining table must be stored exactly as it was, although its index changed from 1 to
    // 0.
    expected.AppendTableConfig(m_stored.GetTableConfigAt(1));
    EXPECT_EQ(StoredSet(), StoredFormOf(expected));

    // Deleting every table stores a configuration without tables.
    pPage->TabCtrl()->setCurrentIndex(0);
    pPage->OnDeleteTable();
    pPage->OnDeleteTable(); // the "  +  " tab is no table
    EXPECT_EQ(Labels(*pPage), QStringList{QStringLiteral("  +  ")});
    ASSERT_TRUE(pPage->OnOK());
    EXPECT_EQ(StoredSet(), StoredFormOf(CInforKestrinConfig()));
    EXPECT_EQ(MainUserPreference::m_cInforKestrinConfig.GetTableConfigsCount(), 0);
}

TEST_F(DrawingSetDlgTest, MissingFieldReferencesAreAskedAboutBeforeSaving)
{
    CBOMConfig boms;
    auto* pDefine = new CBomDefine(QStringLiteral("零件汇总"));
    // 序号 is a field of the stored 明细栏, while no table has 重量, so the question may name only the
    // latter.
    pDefine->m_strTableFields = QStringLiteral("[序号/序号],[重量/重量]");
    boms.AppendBomDefine(pDefine);
    ASSERT_EQ(boms.Save(m_strSetName), 1);
    const std::string before = StoredSet();

    auto pPage = MakeLoadedPage();
    // Gives OK a change to save. None of this table's fields is used by the definition, so
    // deleting it adds nothing to the message.
    pPage->TabCtrl()->setCurrentIndex(0);
    pPage->OnDeleteTable();
    m_messages.Answer(QMessageBox::Cancel);
    EXPECT_FALSE(pPage->OnOK());
    ASSERT_EQ(m_messages.m_texts.size(), 1);
    EXPECT_EQ(m_messages.m_texts[0],
              QStringLiteral("汇总表配置中 零件汇总:重量  包含错误或不存在,点击确定保存"));
    EXPECT_EQ(StoredSet(), before);
    // After Cancel the configuration still has both tables, while the tabs keep the deletion: one
    // table and the "  +  " tab. The user can go on from there or press OK again.
    EXPECT_EQ(pPage->Config().GetTableConfigsCount(), 2);
    EXPECT_EQ(pPage->TabCtrl()->count(), 2);

    // The same question comes again, and with the queue empty it is answered with Ok.
    EXPECT_TRUE(pPage->OnOK());
    EXPECT_EQ(m_messages.m_texts.size(), 2);
    CInforKestrinConfig expected;
    expected.AppendTableConfig(m_stored.GetTableConfigAt(1));
    EXPECT_EQ(StoredSet(), StoredFormOf(expected));
}

TEST_F(DrawingSetDlgTest, UnloadedPageWritesNothingAndABundleTakesTheTables)
{
    const std::string before = StoredSet();
    {
        CDrawingSetDlg page(this);
        // A page that was never loaded reports success, so it does not hold up the OK of the
        // dialog around it, and leaves the file alone.
        EXPECT_TRUE(page.OnOK());
        EXPECT_EQ(StoredSet(), before);
    }
    // Set before the page is made, so that the owner offers the bundle from the start.
    m_bBundle = true;
    auto pPage = MakeLoadedPage();
    pPage->TabCtrl()->setCurrentIndex(1);
    RenameActiveTab(*pPage, QStringLiteral("明细"));
    ASSERT_TRUE(pPage->OnOK());
    EXPECT_EQ(StoredSet(), before);
    // The bundle started empty, so both tables came from the page, the untouched one included.
    ASSERT_EQ(m_bundle.GetTableConfigsCount(), 2);
    EXPECT_EQ(m_bundle.GetTableConfigAt(1).m_strName, QStringLiteral("明细"));
    // Renaming changes the label only; the fields stay with the table.
    EXPECT_EQ(m_bundle.GetTableConfigAt(1).m_fields.size(), 2u);
}

TEST_F(DrawingSetDlgTest, ProjectModeWithoutTaskViewShowsOnlyThePlusTab)
{
    // The fixture has no active project, so there is nothing to list, and the two tables of the
    // stored set must not appear instead.
    m_bProjectMode = true;
    auto pPage = MakeLoadedPage();
    EXPECT_EQ(Labels(*pPage), QStringList{QStringLiteral("  +  ")});
}

TEST_F(DrawingSetDlgTest, CurrentTaskDialogEditsTheDefaultsInPlace)
{
    CInforKestrinConfig defaults = m_stored;
    // A second "表12" at index 2. On loading, the earlier tab gives way and becomes 表13, while this
    // one keeps its label.
    defaults.AppendTableConfig(MakeTable(QStringLiteral("表12"), 0x02, {QStringLiteral("比例")}));
    CCurDrawingSetDlg dialog(defaults);
    CDrawingSetDlg* pPage = dialog.Page();
    // The duplicate first label was made unique at once.
    EXPECT_EQ(Labels(*pPage), (QStringList{QStringLiteral("表13"), QStringLiteral("明细栏"),
                                           QStringLiteral("表12"), QStringLiteral("  +  ")}));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("图形提取设置"));
    dialog.show();
    WriteGrab(&dialog, QStringLiteral("current_table_configuration_dialog"));

    // Enter in a cell edit ends the edit, not the dialog.
    CEditListCtrl* pList = pPage->TablePages()[1]->ListCtrl();
    pList->ClickCell(0, 2);
    pList->ClickCell(0, 2);
    auto* pEdit = qobject_cast<QLineEdit*>(pList->CellEditor());
    ASSERT_NE(pEdit, nullptr);
    pEdit->setText(QStringLiteral("序"));
    QTest::keyClick(pEdit, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(pList->ItemText(0, 2), QStringLiteral("序"));

    // A cancelled question leaves the defaults untouched.
    CBOMConfig boms;
    auto* pDefine = new CBomDefine(QStringLiteral("汇总"));
    // No table has a field 材料, so every OK from here on raises the question.
    pDefine->m_strClassifyField = QStringLiteral("[材料]");
    boms.AppendBomDefine(pDefine);
    // This dialog checks its tables against the definitions in the defaults; none were saved to
    // the set in this test.
    MainUserPreference::m_cBomConfig = boms;
    pPage->TabCtrl()->setCurrentIndex(1);
    pPage->OnDeleteTable();
    m_messages.Answer(QMessageBox::Cancel);
    dialog.accept();
    // result() still has its initial value, because accept() gave up before closing the dialog.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(defaults.GetTableConfigsCount(), 3);
    // Even the label made unique on loading has not reached the defaults yet.
    EXPECT_EQ(defaults.GetTableConfigAt(0).m_strName, QStringLiteral("表12"));

    // New, renamed and deleted tabs are written as shown.
    pPage->TabCtrl()->setCurrentIndex(0);
    // 表13 and 表12 are left, so the new tab comes at index 2 and is active for the rename.
    pPage->OnNewTable();
    RenameActiveTab(*pPage, QStringLiteral("附加"));
    // No answer is queued, so the question about 材料 gets Ok and the save goes through.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(defaults.GetTableConfigsCount(), 3);
    EXPECT_EQ(defaults.GetTableConfigAt(0).m_strName, QStringLiteral("表13"));
    EXPECT_EQ(defaults.GetTableConfigAt(1).m_strName, QStringLiteral("表12"));
    EXPECT_EQ(defaults.GetTableConfigAt(2).m_strName, QStringLiteral("附加"));

    // With no table tab left, OK stores the empty list and closes.
    CCurDrawingSetDlg second(defaults);
    // The "  +  " tab always remains, so a count of 1 means that no table is left.
    while (second.Page()->TabCtrl()->count() > 1)
    {
        // Needed in each round: deleting on the "  +  " tab removes nothing, and the loop would
        // not end if that tab were active.
        second.Page()->TabCtrl()->setCurrentIndex(0);
        second.Page()->OnDeleteTable();
    }
    second.accept();
    EXPECT_EQ(second.result(), QDialog::Accepted);
    EXPECT_EQ(defaults.GetTableConfigsCount(), 0);
}
} // namespace
