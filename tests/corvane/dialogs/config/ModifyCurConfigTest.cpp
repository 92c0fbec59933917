/*
 * Drives the dialog for editing setting sets through its own methods, without a modal loop: a test
 * picks an entry in the combo box, calls OnModifyConfig and then accept, and looks at what was
 * recorded. Static hooks take the place of the user and the document: one answers message boxes,
 * one receives the configs to apply and one runs the settings dialog. SetUp saves the sets first
 * and then builds a document whose task uses one of them. The hooks outlive a test, so TearDown
 * clears them while the fixture they capture still exists.
 */
#include "corvane/dialogs/config/ModifyCurConfig.h"
#include "corvane/dialogs/config/BomAllSettingDlg.h"
#include "corvane/dialogs/output/OutputMessage.h"
#include "corvane/dialogs/output/ScaleListDlg.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/objectmodel/InforProject.h"

#include "ConfigDialogTestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace
{
class ModifyCurConfigTest : public ConfigDialogTest
{
protected:
    void SetUp() override
    {
        ConfigDialogTest::SetUp();
        // Each message box is recorded and takes the next scripted answer from the front of the
        // queue. With the queue empty the answer is Ok, so a test that expects no question has to
        // check m_questions.
        COutputMessage::SetHandler(
            [this](QWidget*, const QString& strText, COutputMessage::EButtons)
            {
                m_questions.append(strText);
                if (m_answers.empty())
                    return int(COutputMessage::eAnswerOk);
                const int nAnswer = m_answers.front();
                m_answers.pop_front();
                return nAnswer;
            });
        // m_applied is cleared on every call and so shows the last one, while m_nApplyCalls adds
        // up over the test. Unless m_bRealApply is set, the document stays untouched and the
        // dialog just gets 1, with which it closes as accepted.
        CModifyCurConfig::SetConfigApplier(
            [this](CPressyardDoc& doc, CSettingConfig** ppConfigs, int nCount)
            {
                m_applied.clear();
                for (int i = 0; i < nCount; ++i)
                    m_applied.push_back(ppConfigs[i]->GetRuntimeClass()->m_lpszClassName);
                ++m_nApplyCalls;
                return m_bRealApply ? doc.ApplyConfigs(ppConfigs, nCount, nullptr) : 1;
            });
        // The new task takes its settings from the set in use.
        MakeSet(QStringLiteral(" LastSettings"));
        MakeSet(QStringLiteral("机械"));
        m_pDoc = std::make_unique<CPressyardDoc>();
        m_pDoc->Project().InitNewTask();
        m_pDoc->Project().SetCurrentIndustry(QStringLiteral("机械"));
        // The project's print settings and papers as the print page accepts them without a spooler.
        CInforProject& project = m_pDoc->Project();
        // Opened for writing because Load fills both objects in place. The pointers are checked
        // before the casts below use them.
        QvSmartPtr<CInforObject> print = project.PrintSettingConfig().SafeOpenObject(QvDw::eWrite, false);
        QvSmartPtr<CInforObject> papers = project.CandidatePaperList().SafeOpenObject(QvDw::eWrite, false);
        ASSERT_TRUE(print && papers);
        static_cast<CPrintSettingConfig*>(print.Get())->Load(QStringLiteral("机械"));
        static_cast<CCandidatePaperList*>(papers.Get())->Load(QStringLiteral("机械"));
        MakeSet(QStringLiteral("电气"));
        // Makes sure that the project has at least one scale. With an empty list DeleteFirstScale
        // would have nothing to remove, and the edit tests would fail for the wrong reason.
        CConfigBundle copies;
        CopyProjectConfigs(project, copies);
        ASSERT_FALSE(copies.m_proportionList.m_proportions.empty());
    }
    void TearDown() override
    {
        // One test's runner captures local variables by reference. Left in place, it would refer
        // to a stack frame that is gone by the next test.
        CModifyCurConfig::SetSettingsRunner(nullptr);
        CModifyCurConfig::SetConfigApplier(nullptr);
        COutputMessage::SetHandler(nullptr);
        m_pDoc.reset();
        ConfigDialogTest::TearDown();
    }
    // Saves print settings, papers and scales under one set name. A failed ASSERT leaves only this
    // helper, not its caller, so SetUp would carry on without the set.
    static void MakeSet(const QString& strSet)
    {
        // Print settings the print page accepts without a spooler.
        CPrintSettingConfig print;
        print.m_strPrinterName = QStringLiteral("Plotter");
        print.m_nPaperSize = 9;
        print.m_nPaperWidth = 2100;
        print.m_nPaperLength = 2970;
        ASSERT_EQ(print.Save(strSet), 1);
        // One candidate paper, so that the print page has nothing to add of its own.
        CCandidatePaper paper;
        paper.m_strPrinter = print.m_strPrinterName;
        paper.m_strName = QStringLiteral("A4");
        paper.m_nSizeId = print.m_nPaperSize;
        paper.m_nWidth = print.m_nPaperWidth;
        paper.m_nLength = print.m_nPaperLength;
        paper.m_bAvailable = 1;
        CCandidatePaperList papers;
        papers.Add(paper);
        ASSERT_EQ(papers.Save(strSet), 1);
        CProportionList scales;
        scales.Initial();
        ASSERT_EQ(scales.Save(strSet), 1);
    }
    // The dialog is shown, not executed, so control comes back at once and isVisible can later
    // tell whether accept closed it.
    std::unique_ptr<CModifyCurConfig> Make()
    {
        auto pDlg = std::make_unique<CModifyCurConfig>(m_pDoc.get());
        pDlg->show();
        return pDlg;
    }
    static void Choose(CModifyCurConfig& dlg, const QString& strEntry)
    {
        const int nIndex = dlg.Combo()->findText(strEntry);
        ASSERT_GE(nIndex, 0) << strEntry.toStdString();
        dlg.Combo()->setCurrentIndex(nIndex);
    }
    // Runs the real all-settings dialog and deletes the first scale on its scale page before OK.
    static int DeleteFirstScale(CBomAllSettingDlg& dlg)
    {
        dlg.resize(900, 640);
        dlg.show();
        auto* pPage = dlg.findChild<CScaleListEditDlg*>();
        // A missing page or an empty list ends like a cancelled dialog, so no null page or item is
        // used and the caller's check on the edited bundles fails instead.
        if (!pPage || pPage->List()->count() == 0)
            return QDialog::Rejected;
        dlg.TabCtrl()->setCurrentWidget(pPage);
        pPage->List()->clearSelection();
        pPage->List()->item(0)->setSelected(true);
        pPage->OnDelete();
        dlg.accept();
        return dlg.result();
    }

    std::unique_ptr<CPressyardDoc> m_pDoc;
    QStringList m_questions;
    std::deque<int> m_answers;
    std::vector<QString> m_applied;
    int m_nApplyCalls = 0;
    bool m_bRealApply = false;
};

TEST_F(ModifyCurConfigTest, ListsTheTaskEntryAndEachSetOnceWithTheTaskEntryChosen)
{
    // A set folder named exactly like the task's entry is not listed twice.
    MakeSet(QStringLiteral("当前配置(机械)"));
    auto pDlg = Make();
    QStringList entries;
    for (int i = 0; i < pDlg->Combo()->count(); ++i)
        entries.append(pDlg->Combo()->itemText(i));
    EXPECT_EQ(entries.count(QStringLiteral("当前配置(机械)")), 1);
    EXPECT_TRUE(entries.contains(QStringLiteral("机械")));
    EXPECT_TRUE(entries.contains(QStringLiteral("电气")));
    // Loaded bundles run parallel to the combo entries, so the skipped namesake may not leave a
    // bundle behind either.
    EXPECT_EQ(pDlg->LoadedList().size(), size_t(pDlg->Combo()->count()));
    EXPECT_EQ(pDlg->Combo()->currentText(), QStringLiteral("当前配置(机械)"));
    EXPECT_EQ(pDlg->windowTitle(), QStringLiteral("修改项目配置"));
    WriteGrab(pDlg.get(), QStringLiteral("modify_cur_config"));
}

TEST_F(ModifyCurConfigTest, OkWithoutAnyEditAppliesNothing)
{
    auto pDlg = Make();
    Choose(*pDlg, QStringLiteral("电气"));
    pDlg->accept();
    EXPECT_EQ(pDlg->result(), QDialog::Accepted);
    EXPECT_EQ(m_nApplyCalls, 0);
    EXPECT_TRUE(m_questions.isEmpty());
}

TEST_F(ModifyCurConfigTest, AnEditThatChangesNothingRecordsNothing)
{
    // The runner confirms without touching a page. An accepted settings dialog is therefore not
    // enough to record a bundle: its contents have to differ.
    CModifyCurConfig::SetSettingsRunner(
        [](CBomAllSettingDlg& dlg)
        {
            dlg.show();
            dlg.accept();
            return dlg.result();
        });
    auto pDlg = Make();
    Choose(*pDlg, QStringLiteral("电气"));
    pDlg->OnModifyConfig();
    EXPECT_TRUE(pDlg->EditedList().empty());
}

TEST_F(ModifyCurConfigTest, ANamedSetsScaleEditIsAppliedAloneAfterYesAndTheProjectTakesTheSetsName)
{
    CModifyCurConfig::SetSettingsRunner(&DeleteFirstScale);
    auto pDlg = Make();
    Choose(*pDlg, QStringLiteral("电气"));
    pDlg->OnModifyConfig();
    ASSERT_EQ(pDlg->EditedList().size(), 1u);
    // The bundle comes from the saved set, which holds the built-in scales, so one deletion leaves
    // the built-in count less one.
    const size_t nScales = pDlg->EditedList().front()->m_proportionList.m_proportions.size();
    CProportionList builtIn;
    builtIn.Initial();
    EXPECT_EQ(nScales + 1, builtIn.m_proportions.size());

    // No keeps the dialog open with its edits.
    m_answers = {COutputMessage::eAnswerNo, COutputMessage::eAnswerYes};
    // Takes the No from the queue and leaves the Yes for the second accept.
    pDlg->accept();
    EXPECT_TRUE(pDlg->isVisible());
    EXPECT_EQ(m_nApplyCalls, 0);
    ASSERT_EQ(pDlg->EditedList().size(), 1u);
    ASSERT_EQ(m_questions.size(), 1);
    EXPECT_EQ(m_questions.front(), QStringLiteral("是否将此配置应用于当前项目"));

    // Needed for the last check, which reads the scales back from the project. The recording
    // applier alone would leave them as they were.
    m_bRealApply = true;
    pDlg->accept();
    EXPECT_EQ(pDlg->result(), QDialog::Accepted);
    EXPECT_EQ(m_nApplyCalls, 1);
    // The set also has print settings and papers, but only the config that was changed is handed
    // over.
    EXPECT_EQ(m_applied, std::vector<QString>{QStringLiteral("CProportionList")});
    EXPECT_EQ(m_pDoc->Project().GetCurrentIndustry(), QStringLiteral("电气"));
    CConfigBundle project;
    CopyProjectConfigs(m_pDoc->Project(), project);
    EXPECT_EQ(project.m_proportionList.m_proportions.size(), nScales);
}

TEST_F(ModifyCurConfigTest, TheTaskEntryEditsTheProjectsObjectsWithoutAskingAndKeepsItsName)
{
    bool bProjectMode = false;
    CModifyCurConfig::SetSettingsRunner(
        [&](CBomAllSettingDlg& dlg)
        {
            bProjectMode = dlg.m_bProject && dlg.GetActiveProject() == &m_pDoc->Project();
            const int nResult = DeleteFirstScale(dlg);
            EXPECT_EQ(nResult, QDialog::Accepted) << m_questions.join(QLatin1Char('|')).toStdString();
            return nResult;
        });
    CConfigBundle before;
    CopyProjectConfigs(m_pDoc->Project(), before);
    // Edits of one entry accumulate: two uses of modify, one edited bundle.
    auto pDlg = Make();
    pDlg->OnModifyConfig();
    pDlg->OnModifyConfig();
    EXPECT_TRUE(bProjectMode);
    ASSERT_EQ(pDlg->EditedList().size(), 1u);
    EXPECT_EQ(pDlg->EditedList().front()->m_proportionList.m_proportions.size() + 1,
              before.m_proportionList.m_proportions.size());

    pDlg->accept();
    EXPECT_TRUE(m_questions.isEmpty());
    EXPECT_EQ(pDlg->result(), QDialog::Accepted);
    EXPECT_EQ(m_applied, std::vector<QString>{QStringLiteral("CProportionList")});
    EXPECT_EQ(m_pDoc->Project().GetCurrentIndustry(), QStringLiteral("机械"));
}

TEST_F(ModifyCurConfigTest, WithoutATaskOkStaysOpenOnceSomethingWasEdited)
{
    CModifyCurConfig::SetSettingsRunner(&DeleteFirstScale);
    CModifyCurConfig dlg(nullptr);
    dlg.show();
    // The task's entry carries the industry of the document's project, so without a document it
    // cannot be listed.
    EXPECT_EQ(dlg.Combo()->findText(QStringLiteral("当前配置(机械)")), -1);
    Choose(dlg, QStringLiteral("电气"));
    dlg.OnModifyConfig();
    ASSERT_EQ(dlg.EditedList().size(), 1u);
    dlg.accept();
    // There is no project to apply the edit to. The dialog keeps it by staying open, and the
    // applier is not reached.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(m_nApplyCalls, 0);
}
} // namespace
