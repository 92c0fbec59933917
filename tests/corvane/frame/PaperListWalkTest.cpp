#include "corvane/dialogs/output/DialogControls.h"
#include "corvane/dialogs/output/PaperListDlg.h"
#include "corvane/frame/PrintSetupDlg.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "tests/corvane/frame/ProgramFixture.h"
#include "tests/corvane/frame/UserInput.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
using DialogControls::Find;

// Two queues of different papers: "Letters" (the default, Letter by default) and "Sheets" (A4 by default).
class PaperListWalkTest : public ProgramFixture
{
protected:
    static void SetUpTestSuite()
    {
        if (!CupsTestServer::Available())
            return;
        s_pServer = new CupsTestServer;
        s_strError = s_pServer->Start();
        const std::pair<const char*, const char*> queues[] = {
            {"Letters", "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"},
            {"Sheets", "/usr/share/ppd/cupsfilters/Fuji_Xerox-DocuPrint_CM305_df-PDF.ppd"}};
        for (auto [lpszQueue, lpszPpd] : queues)
        {
            if (s_strError.empty())
                s_strError = s_pServer->Admin(std::string("-p ") + lpszQueue + " -E -v file:///dev/null -P " +
                                              lpszPpd);
        }
        if (s_strError.empty())
            s_strError = s_pServer->Admin("-d Letters");
    }

    // A new user's defaults, as a fresh program has them; the suite's others get theirs back.
    void SetUp() override
    {
        m_savedPrint = MainUserPreference::m_cPrintSettingConfig;
        m_savedPapers = MainUserPreference::m_cCandidatePaperList;
        MainUserPreference::m_cPrintSettingConfig = CPrintSettingConfig();
        MainUserPreference::m_cCandidatePaperList = CCandidatePaperList();
        ProgramFixture::SetUp();
    }
    void TearDown() override
    {
        ProgramFixture::TearDown();
        MainUserPreference::m_cPrintSettingConfig = m_savedPrint;
        MainUserPreference::m_cCandidatePaperList = m_savedPapers;
    }

    // Answers the page and print settings dialog as a user: the printer and paper chosen from their
    // lists, single sheets or roll, Enter.
    static void ChooseInPageSettings(QWidget* pDialog, const QString& strPrinter, const QString& strPaper,
                                     bool bRoll)
    {
        ChooseComboItem(Find<QComboBox>(pDialog, 1159), strPrinter);
        ChooseComboItem(Find<QComboBox>(pDialog, 1162), strPaper);
        // The media by the keyboard: the button focused, Space.
        QRadioButton* pMedia = Find<QRadioButton>(pDialog, bRoll ? 1135 : 1136);
        pMedia->setFocus();
        QTest::keyClick(pMedia, Qt::Key_Space);
        ASSERT_TRUE(pMedia->isChecked());
        QTest::keyClick(pDialog, Qt::Key_Return);
    }

    // The rows 设置 › 打印机纸张 shows, each as "printer paper width length media"; the dialog is cancelled.
    QStringList PrinterPapers()
    {
        QStringList rows;
        ModalAnswers answers;
        answers.Then(
            [&](QWidget* pDialog)
            {
                auto* pPapers = qobject_cast<CSetPageSizeDlg*>(pDialog);
                ASSERT_NE(pPapers, nullptr) << pDialog->metaObject()->className();
                const QAbstractItemModel* pModel = pPapers->Table()->model();
                for (int nRow = 0; nRow < pModel->rowCount(); ++nRow)
                {
                    QStringList cells;
                    for (int nColumn = 1; nColumn <= 5; ++nColumn)
                        cells << pModel->index(nRow, nColumn).data().toString();
                    rows << cells.join(u' ');
                }
                QTest::keyClick(pDialog, Qt::Key_Escape);
            });
        ClickMenu(Frame(), QStringLiteral("设置"), QStringLiteral("打印机纸张"));
        EXPECT_EQ(answers.Pending(), 0);
        return rows;
    }

    // The active task's own sheet as the paper list writes a row: "printer paper width length media".
    QString TaskSheet(const QString& strPaperName)
    {
        auto* pTask = dynamic_cast<CPressyardTaskDocument*>(Frame().GetActiveTaskDocument());
        if (!pTask)
            return QStringLiteral("no task");
        QvSmartPtr<CInforObject> object(
            pTask->Document().Project().PrintSettingConfig().SafeOpenObject(QvDw::eRead, false));
        auto* pSettings = dynamic_cast<CPrintSettingConfig*>(object.Get());
        if (!pSettings)
            return QStringLiteral("no settings");
        return QStringLiteral("%1 %2 %3 %4 %5")
            .arg(pSettings->m_strPrinterName, strPaperName)
            .arg(pSettings->m_nPaperWidth / 10)
            .arg(pSettings->m_nPaperLength / 10)
            .arg(pSettings->m_nMediaType ? QStringLiteral("单页纸") : QStringLiteral("卷筒纸"));
    }

    CPrintSettingConfig m_savedPrint;
    CCandidatePaperList m_savedPapers;
};
} // namespace

// 打印机纸张 lists the papers of the task's queue with the sheet the task prints on: from the settings the
// new task was made with at start-up, after 页面设置 and 打印设置 change its queue, and in a task opened from
// its file.
TEST_F(PaperListWalkTest, ThePrinterPapersAreThoseOfTheTasksQueue)
{
    m_pApp = std::make_unique<CPressyardApp>();
    m_pApp->SetProgramFolder(ProgramFolder());
    m_pApp->SetProcessorCount(2);
    {
        // The start-up's task settings: the other queue, its A4, single sheets.
        ModalAnswers answers;
        answers.Then(
            [](QWidget* pDialog)
            { ChooseInPageSettings(pDialog, QStringLiteral("Sheets"), QStringLiteral("A4"), false); });
        ASSERT_TRUE(m_pApp->InitInstance({}));
        EXPECT_EQ(answers.Pending(), 0);
    }
    QApplication::processEvents();
    const QString strA4Sheets = QStringLiteral("Sheets A4 210 297 单页纸");
    ASSERT_EQ(TaskSheet(QStringLiteral("A4")), strA4Sheets);
    EXPECT_EQ(PrinterPapers(), QStringList{strA4Sheets});

    // 页面设置 moves the task to the default queue's A5 roll: the papers of the former queue give way.
    {
        ModalAnswers answers;
        answers.Then(
            [](QWidget* pDialog)
            { ChooseInPageSettings(pDialog, QStringLiteral("Letters"), QStringLiteral("A5"), true); });
        ClickMenu(Frame(), QStringLiteral("设置"), QStringLiteral("打印设置"));
        EXPECT_EQ(answers.Pending(), 0);
    }
    const QString strA5Roll = QStringLiteral("Letters A5 148 210 卷筒纸");
    ASSERT_EQ(TaskSheet(QStringLiteral("A5")), strA5Roll);
    EXPECT_EQ(PrinterPapers(), QStringList{strA5Roll});

    // Saved as it is.
    const QString strTaskFile = m_dir.filePath(QStringLiteral("a5.qzt"));
    {
        ModalAnswers answers;
        answers.Then([&](QWidget* pDialog) { TypeFileName(pDialog, strTaskFile); });
        ClickMenu(Frame(), QStringLiteral("文件"), QStringLiteral("任务另存为"));
        EXPECT_EQ(answers.Pending(), 0);
    }
    ASSERT_TRUE(QFileInfo(strTaskFile).isFile());

    // 文件 › 打印设置 moves it to the other queue's A4.
    {
        ModalAnswers answers;
        answers.Then(
            [](QWidget* pDialog)
            {
                auto* pSetup = qobject_cast<CPrintSetupDlg*>(pDialog);
                ASSERT_NE(pSetup, nullptr) << pDialog->metaObject()->className();
                ChooseComboItem(pSetup->PrinterBox(), QStringLiteral("Sheets"));
                ChooseComboItem(pSetup->PaperBox(), QStringLiteral("A4"));
                QTest::keyClick(pDialog, Qt::Key_Return);
            });
        ClickMenu(Frame(), QStringLiteral("文件"), QStringLiteral("打印设置"));
        EXPECT_EQ(answers.Pending(), 0);
    }
    // The print set-up's A4 is the queue's own size (209.9 mm across); the roll stays the task's.
    const QString strA4Roll = TaskSheet(QStringLiteral("A4"));
    ASSERT_TRUE(strA4Roll.startsWith(QStringLiteral("Sheets A4 ")) &&
                strA4Roll.endsWith(QStringLiteral("卷筒纸")))
        << strA4Roll.toStdString();
    EXPECT_EQ(PrinterPapers(), QStringList{strA4Roll});

    // Closed without saving, then opened from its file: the papers it was saved with.
    {
        ModalAnswers answers;
        answers.Then([](QWidget* pDialog) { ClickButton(pDialog, QStringLiteral("不保存")); });
        ClickMenu(Frame(), QStringLiteral("文件"), QStringLiteral("关闭"));
        EXPECT_EQ(answers.Pending(), 0);
    }
    ASSERT_EQ(Frame().Children().size(), 0);
    {
        ModalAnswers answers;
        answers.Then([&](QWidget* pDialog) { TypeFileName(pDialog, strTaskFile); });
        ClickMenu(Frame(), QStringLiteral("文件"), QStringLiteral("打开任务"));
        EXPECT_EQ(answers.Pending(), 0);
    }
    ASSERT_EQ(Frame().Children().size(), 1);
    ASSERT_EQ(TaskSheet(QStringLiteral("A5")), strA5Roll);
    EXPECT_EQ(PrinterPapers(), QStringList{strA5Roll});
}
