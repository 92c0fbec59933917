/*
 * Runs the BOM definition list, once as a settings page and once as a modal dialog, against a set
 * of three definitions saved in a temporary folder. Edit() applies the same scripted changes to
 * either one, and each test then ends it by OK or by cancelling. What must have changed is read
 * back from the set's BOMs folder, from the defaults in MainUserPreference and, if one is given,
 * from a bundle. The definition dialog is not run modally: a runner installed in SetUp answers for
 * it from a queue.
 */
#include "corvane/dialogs/config/BomTableSetDlg.h"
#include "morrowfen/settings/MainUserPreference.h"

#include "ConfigDialogTestSupport.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace
{
// The definition dialog's answers: the name it gives the definition, or empty for Cancel.
class BomTableSetDlgTest : public ConfigDialogTest
{
protected:
    void SetUp() override
    {
        ConfigDialogTest::SetUp();
        MainUserPreference::m_strCurrentIndustry = m_strSetName;
        // The runner is static and captures this, so TearDown has to clear it before the fixture
        // goes away.
        CBomDefineListPanel::SetDefineRunner(
            [this](CTableDefineDlg& dlg, CBomDefine& define)
            {
                dlg.InitDialog();
                // Kept for every opening, cancelled ones included, so that a test can check which
                // set the dialog was opened for.
                m_dialogSets.append(dlg.SetName());
                if (m_answers.empty() || m_answers.front().isEmpty())
                {
                    // An empty answer uses up its turn, while an exhausted queue just goes on
                    // rejecting. With {"新表", "", "材料"} the second opening is cancelled and the
                    // third still gets "材料".
                    if (!m_answers.empty())
                        m_answers.pop_front();
                    return int(QDialog::Rejected);
                }
                define.m_strName = m_answers.front();
                m_answers.pop_front();
                return int(QDialog::Accepted);
            });
        CBOMConfig boms;
        for (const char* lpszName : {"零件汇总", "材料汇总", "Std"})
            boms.AppendBomDefine(new CBomDefine(QString::fromUtf8(lpszName)));
        // The save has to come before the WriteBom calls, because QFile::open creates no
        // directories.
        ASSERT_EQ(boms.Save(m_strSetName), 1);
        MainUserPreference::m_cBomConfig = CBOMConfig();
        // The defaults differ from the stored set on purpose: "默认" is gone from them only if
        // something replaced them.
        MainUserPreference::m_cBomConfig.AppendBomDefine(new CBomDefine(QStringLiteral("默认")));
        // Files that share a prefix with a definition's name must survive its deletion.
        WriteBom("零件汇总.xml.bak");
        WriteBom("零件汇总2.xml");
    }
    void TearDown() override
    {
        CBomDefineListPanel::SetDefineRunner(nullptr);
        MainUserPreference::m_strCurrentIndustry = QString();
        MainUserPreference::m_cBomConfig = CBOMConfig();
        ConfigDialogTest::TearDown();
    }
    QString BomsFolder() const { return QDir(QDir(Folder()).filePath(m_strSetName)).filePath("BOMs"); }
    void WriteBom(const QString& strFile)
    {
        QFile file(QDir(BomsFolder()).filePath(strFile));
        // A failed assertion leaves only this helper; the caller runs on with the failure
        // recorded.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // Sorted by name, so a test can compare the whole folder with one fixed list.
    QStringList BomFiles() const { return QDir(BomsFolder()).entryList(QDir::Files, QDir::Name); }
    static QStringList Names(const CBOMConfig& boms)
    {
        QStringList names;
        for (int i = 0; i < boms.GetBomDefineCount(); ++i)
            names.append(boms.GetBomDefineAt(i)->m_strName);
        return names;
    }
    static QStringList Entries(const CBomDefineListPanel& panel) { return panel.GetDefineNames(); }
    // New "新表", a cancelled new, rename 材料汇总 to "材料", delete 零件汇总 (after one refusal).
    void Edit(CBomDefineListPanel& panel)
    {
        // The panel shows the definitions sorted by name, not in the order SetUp appended them.
        ASSERT_EQ(Entries(panel), QStringList({"Std", "材料汇总", "零件汇总"}));
        // Used up in this order: the first new, the second new, which is cancelled, and the
        // rename.
        m_answers = {QStringLiteral("新表"), QString(), QStringLiteral("材料")};
        panel.OnNewBomDefine();
        panel.OnNewBomDefine();
        // The new definition went to the end of the list, so rows 1 and 2 are still 材料汇总 and 零件汇总.
        panel.List()->setCurrentRow(1);
        panel.OnEditBomDefine();
        panel.List()->setCurrentRow(2);
        m_messages.Answer(QMessageBox::Cancel);
        panel.OnDeleteBomDefine();
        EXPECT_EQ(Entries(panel).size(), 4);
        // The Cancel was taken by the first attempt, so this one finds the queue empty and gets
        // the recorder's Ok.
        panel.OnDeleteBomDefine();
        EXPECT_EQ(Entries(panel), QStringList({"Std", "材料", "新表"}));
        // Row 2 of four was deleted, and the selection moves to the row before it.
        EXPECT_EQ(panel.List()->currentRow(), 1);
        EXPECT_EQ(m_messages.m_texts.last(),
                  QStringLiteral("确定要删除 “零件汇总” 配置吗？注：此选项不可恢复！"));
    }

    CBOMConfig* GetBundleBomConfig() override { return m_pBundleBoms; }

    // Not owned. Null means that the page has no bundle and works on the named set.
    CBOMConfig* m_pBundleBoms = nullptr;
    std::deque<QString> m_answers;
    QStringList m_dialogSets;
    const QStringList m_filesBefore = {"Std.xml", "材料汇总.xml", "零件汇总.xml", "零件汇总.xml.bak",
                                       "零件汇总2.xml"};
};
} // namespace

TEST_F(BomTableSetDlgTest, PageCancelDiscardsEveryEditAndKeepsEveryFile)
{
    CBomTableSetDlg page(this);
    page.resize(600, 400);
    page.show();
    page.LoadPage();
    WriteGrab(&page, "BomTableSetDlg");
    Edit(page);
    // The all-settings dialog is cancelled: the page goes without OK.
    EXPECT_EQ(BomFiles(), m_filesBefore);
    EXPECT_EQ(Names(MainUserPreference::m_cBomConfig), QStringList({"默认"}));
    // Three openings: two for new and one for the rename.
    EXPECT_EQ(m_dialogSets, QStringList({m_strSetName, m_strSetName, m_strSetName}));
    CBOMConfig reread;
    reread.Load(m_strSetName);
    EXPECT_EQ(Names(reread), QStringList({"Std", "材料汇总", "零件汇总"}));
}

TEST_F(BomTableSetDlgTest, PageOkSavesTheSetRemovesExactlyTheDeletedFileAndSetsTheDefaults)
{
    CBomTableSetDlg page(this);
    page.LoadPage();
    Edit(page);
    page.OnOK();
    // The rename adds 材料.xml and leaves 材料汇总.xml in place; only the file of the deleted definition
    // goes.
    EXPECT_EQ(BomFiles(), QStringList({"Std.xml", "新表.xml", "材料.xml", "材料汇总.xml", "零件汇总.xml.bak",
                                       "零件汇总2.xml"}));
    EXPECT_EQ(Names(MainUserPreference::m_cBomConfig), QStringList({"Std", "材料", "新表"}));
}

TEST_F(BomTableSetDlgTest, PageInABundleWritesTheBundleOnly)
{
    CBOMConfig bundle;
    m_pBundleBoms = &bundle;
    CBomTableSetDlg page(this);
    // OK before LoadPage must not replace the target with the empty list of a page that was never
    // filled.
    page.OnOK();
    EXPECT_EQ(bundle.GetBomDefineCount(), 0) << "a page never shown writes nothing";
    page.LoadPage();
    Edit(page);
    page.OnOK();
    EXPECT_EQ(Names(bundle), QStringList({"Std", "材料", "新表"}));
    EXPECT_FALSE(BomFiles().contains("新表.xml"));
    // New definitions go to the bundle alone, but the deleted one loses its file in the set's
    // folder here too.
    EXPECT_FALSE(BomFiles().contains("零件汇总.xml"));
    // The bundle is local to this test, while the fixture lives on through TearDown.
    m_pBundleBoms = nullptr;
}

TEST_F(BomTableSetDlgTest, ModalListEditsTheDefaultsOnlyOnOk)
{
    // The dialog edits the defaults, so they need the three stored definitions that Edit() expects
    // to start from.
    MainUserPreference::m_cBomConfig.Load(m_strSetName);
    {
        CCurBomTableSetDlg dlg;
        dlg.show();
        WriteGrab(&dlg, "CurBomTableSetDlg");
        Edit(*dlg.Panel());
        dlg.reject();
    }
    EXPECT_EQ(Names(MainUserPreference::m_cBomConfig), QStringList({"Std", "材料汇总", "零件汇总"}));
    EXPECT_EQ(BomFiles(), m_filesBefore);

    CCurBomTableSetDlg dlg;
    EXPECT_EQ(dlg.Panel()->GetSetName(), m_strSetName);
    Edit(*dlg.Panel());
    dlg.accept();
    // Accepting replaces the defaults and also removes the deleted definition's file, as OK on the
    // page does.
    EXPECT_EQ(Names(MainUserPreference::m_cBomConfig), QStringList({"Std", "材料", "新表"}));
    EXPECT_FALSE(BomFiles().contains("零件汇总.xml"));
    EXPECT_TRUE(BomFiles().contains("零件汇总2.xml"));
}
