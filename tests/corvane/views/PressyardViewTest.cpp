#include "corvane/views/PressyardView.h"

#include "morrowfen/extraction/BomDefine.h"
#include "tests/corvane/views/ViewTestSupport.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace
{
class PressyardViewTest : public DocTestBase
{
};
} // namespace

TEST(BomTabTitleTest, NumbersFollowTheLabelsAndTheScanEnds)
{
    const struct
    {
        QStringList labels;
        const char* name;
        const char* title;
    } cases[] = {
        {{"浏览"}, "BOM", "BOM"},
        {{"浏览", "BOM"}, "BOM", "BOM1"},
        {{"浏览", "BOM", "BOM1"}, "BOM", "BOM2"},
        {{"浏览", "BOM", "BOM7"}, "BOM", "BOM8"},
        {{"浏览", "汇总表"}, "汇总", "汇总1"},
        // Names ending in digits must not make the scan choose the same title again and again.
        {{"浏览", "T1", "T11"}, "T1", "T12"},
        {{"浏览", "T1", "T11", "T12"}, "T1", "T13"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BomTabTitle(c.labels, QString::fromUtf8(c.name)), QString::fromUtf8(c.title));
    }
}

TEST_F(PressyardViewTest, TheFixedTabsComeFirstAndOnlyBillOfMaterialsTabsCanBeDeleted)
{
    RecordingHost host;
    CPressyardDoc doc(&host);
    ASSERT_TRUE(doc.OnNewDocument());
    CPressyardView view(&doc);
    view.resize(800, 600);
    view.show();
    ASSERT_EQ(view.count(), 2);
    EXPECT_EQ(view.widget(0), view.SheafrunView());
    EXPECT_EQ(view.tabText(0), QStringLiteral("发票打印"));
    EXPECT_EQ(view.tabText(1), QStringLiteral("浏览"));
    EXPECT_EQ(doc.GetSheafrunView(), view.SheafrunView());

    CBomDefine define(QStringLiteral("BOM"));
    for (const char* title : {"BOM", "BOM1", "BOM2"})
    {
        const int nTab = view.NewBomView(&define);
        EXPECT_EQ(view.tabText(nTab), QString::fromUtf8(title));
        EXPECT_EQ(view.currentIndex(), nTab);
    }
    EXPECT_EQ(doc.Project().BomTableArray.size(), 3u);
    Grab(view, QStringLiteral("task-tabs"));

    for (int nTab : {0, 1})
        EXPECT_EQ(view.ContextMenuForTab(nTab), nullptr);
    std::unique_ptr<QMenu> pMenu(view.ContextMenuForTab(3));
    ASSERT_TRUE(pMenu);
    ASSERT_EQ(pMenu->actions().size(), 1);
    EXPECT_EQ(pMenu->actions().front()->data().toInt(), 344);
    const CInforDbObjectID table = doc.Project().BomTableArray[1];
    pMenu->actions().front()->trigger();
    EXPECT_EQ(view.count(), 4);
    EXPECT_EQ(view.currentIndex(), 2);
    EXPECT_EQ(view.tabText(3), QStringLiteral("BOM2"));
    EXPECT_EQ(doc.Project().BomTableArray.size(), 2u);
    EXPECT_FALSE(table.SafeOpenObject(QvDw::eRead, false));
    // The delete command never takes a fixed tab.
    view.OnDeleteBomTab();
    EXPECT_EQ(view.count(), 4);
}
