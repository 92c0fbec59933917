/*
 * Opens the settings dialog of one configuration set without user input and checks what Cancel, OK
 * and bundle mode leave behind on disk and in the shared list of sheet forms. The fixture catches
 * output messages in a list instead of showing them, and resets the shared form list before each
 * test because OK replaces it. A test prepares a set folder, opens the dialog on it with Make,
 * closes it with accept() or reject(), then compares the folder byte by byte with an earlier
 * snapshot, or the number of forms with the built-in number.
 */
#include "corvane/dialogs/config/BomAllSettingDlg.h"
#include "corvane/dialogs/output/OutputMessage.h"
#include "morrowfen/settings/MainUserPreference.h"

#include "ConfigDialogTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace
{
class BomAllSettingDlgTest : public ConfigDialogTest
{
protected:
    void SetUp() override
    {
        ConfigDialogTest::SetUp();
        // The handler is static and captures this, so TearDown has to take it out before the
        // fixture is gone. It answers OK at once; the collected texts are printed when accept()
        // does not go through.
        COutputMessage::SetHandler(
            [this](QWidget*, const QString& strText, COutputMessage::EButtons)
            {
                m_outputMessages.append(strText);
                return int(COutputMessage::eAnswerOk);
            });
        MainUserPreference::m_cPredefineDrawingFormList = CPredefineDrawingFormList();
    }
    void TearDown() override
    {
        COutputMessage::SetHandler(nullptr);
        ConfigDialogTest::TearDown();
    }
    QStringList SetFiles(const QString& strSet) const
    {
        QStringList files;
        const QString strFolder = QDir(Folder()).filePath(strSet);
        QDirIterator it(strFolder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(strFolder).relativeFilePath(it.next()));
        // QDirIterator promises no order, so the names are sorted to make two listings comparable.
        files.sort();
        return files;
    }
    std::map<QString, QByteArray> Snapshot(const QString& strSet) const
    {
        std::map<QString, QByteArray> files;
        for (const QString& strFile : SetFiles(strSet))
            files[strFile] = ReadSetFile(strSet, strFile);
        return files;
    }
    std::unique_ptr<CBomAllSettingDlg> Make(const QString& strSet, bool bNewSet, bool bBundle = false)
    {
        auto pDlg = std::make_unique<CBomAllSettingDlg>();
        // The constructor takes no arguments, so the set and the two modes are filled in before
        // the window is shown.
        pDlg->m_strSetName = strSet;
        pDlg->m_bNewSet = bNewSet;
        pDlg->m_bBundle = bBundle;
        pDlg->resize(900, 640);
        pDlg->show();
        return pDlg;
    }
    // A set whose sheet forms differ from the built-in ones.
    void MakeSetWithForms(const QString& strSet)
    {
        CPredefineDrawingFormList forms;
        forms.Load(strSet);
        // Two forms are the minimum: one is erased, and the saved list must still hold at least
        // one. With n forms loaded the set is saved with n - 1, and the tests tell the two lists
        // apart by that count.
        ASSERT_GT(forms.m_forms.size(), 1u);
        forms.m_forms.erase(forms.m_forms.begin());
        ASSERT_EQ(forms.Save(strSet), 1);
        // Print settings the print page accepts without a spooler.
        CPrintSettingConfig print;
        print.m_strPrinterName = QStringLiteral("Plotter");
        print.m_nPaperSize = 9;
        print.m_nPaperWidth = 2100;
        print.m_nPaperLength = 2970;
        ASSERT_EQ(print.Save(strSet), 1);
    }

    QStringList m_outputMessages;
};
} // namespace

TEST_F(BomAllSettingDlgTest, ShowsTheSetNameAndTheSixTabsInOrder)
{
    auto pDlg = Make(QStringLiteral("机械"), false);
    EXPECT_EQ(pDlg->findChild<QLabel*>("1092")->text(), QStringLiteral("配置名称\t机械"));
    QStringList labels;
    for (int i = 0; i < pDlg->TabCtrl()->count(); ++i)
        labels.append(pDlg->TabCtrl()->tabText(i));
    EXPECT_EQ(labels,
              QStringList({"图纸打印/PLT", "PDF转换", "图信息提取", "汇总表", "图纸幅面", "图纸比例"}));
    // The state is 2 while only the first tab has been shown, and 1 after the loop below has gone
    // through the others. The loop starts at 1 because tab 0 is already grabbed.
    EXPECT_EQ(pDlg->m_nFrameTabState, 2);
    WriteGrab(pDlg.get(), "BomAllSettingDlg");
    for (int i = 1; i < pDlg->TabCtrl()->count(); ++i)
    {
        pDlg->TabCtrl()->setCurrentIndex(i);
        WriteGrab(pDlg.get(), QStringLiteral("BomAllSettingDlg-tab%1").arg(i + 1));
    }
    EXPECT_EQ(pDlg->m_nFrameTabState, 1);

    auto pUnnamed = Make(QString(), false);
    EXPECT_TRUE(pUnnamed->findChild<QLabel*>("1092")->text().isEmpty());
}

TEST_F(BomAllSettingDlgTest, CancelWritesANewSetWholeAndAnExistingSetNotAtAll)
{
    const auto lastBefore = Snapshot(QStringLiteral(" LastSettings"));
    auto pNew = Make(QStringLiteral("新配置"), true);
    pNew->reject();
    const QStringList files = SetFiles(QStringLiteral("新配置"));
    for (const char* lpszFile : {"InforKestrinConfig.xml", "PdfConvertConfig.xml",
                                 "PredefineDrawingFormList.xml", "ProportionList.xml"})
        EXPECT_TRUE(files.contains(QString::fromUtf8(lpszFile))) << lpszFile << files.join(',').toStdString();
    EXPECT_EQ(Snapshot(QStringLiteral(" LastSettings")), lastBefore);
    EXPECT_EQ(pNew->m_bNewSet, 1);

    MakeSetWithForms(QStringLiteral("旧"));
    const auto before = Snapshot(QStringLiteral("旧"));
    auto pOld = Make(QStringLiteral("旧"), false);
    // Going through the tabs gives each page the chance to write; one that saved on being shown or
    // left would break the snapshot comparison after reject().
    for (int i = 0; i < pOld->TabCtrl()->count(); ++i)
        pOld->TabCtrl()->setCurrentIndex(i);
    pOld->reject();
    EXPECT_EQ(Snapshot(QStringLiteral("旧")), before);
    EXPECT_EQ(MainUserPreference::m_cPredefineDrawingFormList.m_forms.size(),
              CPredefineDrawingFormList().m_forms.size());
}

TEST_F(BomAllSettingDlgTest, OkReplacesTheDefaultFormsAlsoWithTheTabNeverOpened)
{
    MakeSetWithForms(QStringLiteral("旧"));
    CPredefineDrawingFormList setForms;
    setForms.Load(QStringLiteral("旧"));
    auto pDlg = Make(QStringLiteral("旧"), false);
    pDlg->accept();
    EXPECT_EQ(pDlg->result(), QDialog::Accepted) << m_outputMessages.join('|').toStdString();
    EXPECT_EQ(MainUserPreference::m_cPredefineDrawingFormList.m_forms.size(), setForms.m_forms.size());
    // Guards the check above: with equal counts it would also pass if accept() had left the
    // default list alone.
    EXPECT_NE(setForms.m_forms.size(), CPredefineDrawingFormList().m_forms.size());
}

TEST_F(BomAllSettingDlgTest, BundleTakesTheObjectsAndTheSetStaysUntouched)
{
    MakeSetWithForms(QStringLiteral("旧"));
    const auto before = Snapshot(QStringLiteral("旧"));
    auto pDlg = Make(QStringLiteral("旧"), false, true);
    pDlg->TabCtrl()->setCurrentIndex(3);
    // In bundle mode accept() hands the result over in m_pBundle and clears m_bBundle, while the
    // files of the set stay byte for byte as they were.
    pDlg->accept();
    EXPECT_EQ(Snapshot(QStringLiteral("旧")), before);
    EXPECT_EQ(pDlg->m_pBundle->m_predefineDrawingFormList.m_forms.size(), pDlg->Forms().m_forms.size());
    EXPECT_GT(pDlg->m_pBundle->m_bomConfig.GetBomDefineCount(), 0);
    EXPECT_FALSE(pDlg->m_bBundle);
}
