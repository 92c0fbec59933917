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
#include <QMdiArea>
#include <QMdiSubWindow>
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

// 打印机纸张 lists the papers the user listed, as listed: OK in the start-up's task settings, in 页面设置 and
// in 文件 › 打印设置 moves the task to another queue, paper and media, and removes no paper of the former
// queue or of no queue, nor changes a paper's media. A task saved and opened again has the same papers.
TEST_F(PaperListWalkTest, OkInTheSettingsKeepsThePapersTheUserListed)
{
    // The user's own list: a sheet of each queue and a roll of no queue.
    const struct
    {
        const char* pszPrinter;
        const char* pszName;
        int nSizeId;
        int nWidth;
        int nLength;
        int nMediaType;
    } listed[] = {{"Sheets", "A4", 9, 2100, 2970, CCandidatePaper::eCutSheets},
                  {"", "A3", 8, 2970, 4200, CCandidatePaper::eRollPaper},
                  {"Letters", "A5", 11, 1480, 2100, CCandidatePaper::eCutSheets}};
    QStringList rows;
    for (const auto& p : listed)
    {
        CCandidatePaper paper;
        paper.m_strPrinter = QString::fromLatin1(p.pszPrinter);
        paper.m_strName = QString::fromLatin1(p.pszName);
        paper.m_nSizeId = p.nSizeId;
        paper.m_nWidth = p.nWidth;
        paper.m_nLength = p.nLength;
        paper.m_nMediaType = p.nMediaType;
        paper.m_bAvailable = 1;
        MainUserPreference::m_cCandidatePaperList.Add(paper);
        rows << QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(paper.m_strPrinter, paper.m_strName)
                    .arg(p.nWidth / 10)
                    .arg(p.nLength / 10)
                    .arg(p.nMediaType == CCandidatePaper::eRollPaper ? QStringLiteral("卷筒纸")
                                                                     : QStringLiteral("单页纸"));
    }

    m_pApp = std::make_unique<CPressyardApp>();
    m_pApp->SetProgramFolder(ProgramFolder());
    m_pApp->SetProcessorCount(2);
    {
        // The start-up's task settings: the other queue, its A4, roll.
        ModalAnswers answers;
        answers.Then(
            [](QWidget* pDialog)
            { ChooseInPageSettings(pDialog, QStringLiteral("Sheets"), QStringLiteral("A4"), true); });
        ASSERT_TRUE(m_pApp->InitInstance({}));
        EXPECT_EQ(answers.Pending(), 0);
    }
    QApplication::processEvents();
    ASSERT_EQ(TaskSheet(QStringLiteral("A4")), QStringLiteral("Sheets A4 210 297 卷筒纸"));
    EXPECT_EQ(PrinterPapers(), rows);

    // 页面设置 moves the task to the default queue's A5 roll.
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
    EXPECT_EQ(PrinterPapers(), rows);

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
    EXPECT_EQ(PrinterPapers(), rows);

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
    EXPECT_EQ(PrinterPapers(), rows);
}

// A new user's empty list gets one paper at start-up: the printer and paper chosen, a roll (the media the
// task prints on is the task's own).
TEST_F(PaperListWalkTest, AnEmptyListGetsThePaperChosenAtStartUp)
{
    m_pApp = std::make_unique<CPressyardApp>();
    m_pApp->SetProgramFolder(ProgramFolder());
    m_pApp->SetProcessorCount(2);
    {
        ModalAnswers answers;
        answers.Then(
            [](QWidget* pDialog)
            { ChooseInPageSettings(pDialog, QStringLiteral("Sheets"), QStringLiteral("A4"), false); });
        ASSERT_TRUE(m_pApp->InitInstance({}));
        EXPECT_EQ(answers.Pending(), 0);
    }
    QApplication::processEvents();
    ASSERT_EQ(TaskSheet(QStringLiteral("A4")), QStringLiteral("Sheets A4 210 297 单页纸"));
    EXPECT_EQ(PrinterPapers(), QStringList{QStringLiteral("Sheets A4 210 297 卷筒纸")});
}

// A new user's start-up proposes the default queue's own default paper as the queue names it: A4 for the A4
// queue (CUPS's own default-media answer says Letter for it).
TEST_F(PaperListWalkTest, TheStartUpProposesTheQueuesOwnDefaultPaper)
{
    ASSERT_EQ(s_pServer->Admin("-d Sheets"), "");
    m_pApp = std::make_unique<CPressyardApp>();
    m_pApp->SetProgramFolder(ProgramFolder());
    m_pApp->SetProcessorCount(2);
    QString strPrinter, strPaper;
    {
        ModalAnswers answers;
        answers.Then(
            [&](QWidget* pDialog)
            {
                strPrinter = Find<QComboBox>(pDialog, 1159)->currentText();
                strPaper = Find<QComboBox>(pDialog, 1162)->currentText();
                Picture(pDialog, QStringLiteral("startup-default-paper-a4-queue"));
                QTest::keyClick(pDialog, Qt::Key_Return);
            });
        const bool bStarted = m_pApp->InitInstance({});
        EXPECT_EQ(s_pServer->Admin("-d Letters"), "");
        ASSERT_TRUE(bStarted);
        EXPECT_EQ(answers.Pending(), 0);
    }
    EXPECT_EQ(strPrinter, QStringLiteral("Sheets"));
    EXPECT_TRUE(strPaper.startsWith(QStringLiteral("A4"))) << strPaper.toStdString();
    EXPECT_EQ(TaskSheet(QStringLiteral("A4")), QStringLiteral("Sheets A4 210 297 单页纸"));
}

// The printer 文件 › 打印设置 chooses is the task's: a new task starts from the default queue, and the first
// task keeps the printer chosen for it.
TEST_F(PaperListWalkTest, ThePrintSetUpsPrinterStaysWithItsTask)
{
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(TaskSheet(QStringLiteral("Letter")).startsWith(QStringLiteral("Letters ")))
        << TaskSheet(QStringLiteral("Letter")).toStdString();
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
    CTaskDocument* pFirst = Frame().GetActiveTaskDocument();
    ASSERT_TRUE(TaskSheet(QStringLiteral("A4")).startsWith(QStringLiteral("Sheets A4 ")));

    QString strProposed;
    {
        ModalAnswers answers;
        answers.Then(
            [&](QWidget* pDialog)
            {
                strProposed = Find<QComboBox>(pDialog, 1159)->currentText();
                QTest::keyClick(pDialog, Qt::Key_Return);
            });
        ClickMenu(Frame(), QStringLiteral("文件"), QStringLiteral("新建任务"));
        EXPECT_EQ(answers.Pending(), 0);
    }
    EXPECT_EQ(strProposed, QStringLiteral("Letters"));
    ASSERT_NE(Frame().GetActiveTaskDocument(), pFirst);
    EXPECT_TRUE(TaskSheet(QStringLiteral("Letter")).startsWith(QStringLiteral("Letters ")))
        << TaskSheet(QStringLiteral("Letter")).toStdString();
    // The first task still prints on the queue chosen for it.
    for (QMdiSubWindow* pWindow : Frame().MdiArea()->subWindowList())
        if (auto* pChild = qobject_cast<CTaskChildFrame*>(pWindow->widget());
            pChild && pChild->Document() == pFirst)
            Frame().MdiArea()->setActiveSubWindow(pWindow);
    ASSERT_EQ(Frame().GetActiveTaskDocument(), pFirst);
    EXPECT_TRUE(TaskSheet(QStringLiteral("A4")).startsWith(QStringLiteral("Sheets A4 ")));
}
