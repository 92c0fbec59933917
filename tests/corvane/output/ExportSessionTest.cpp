#include "corvane/printing/ExportSession.h"
#include "corvane/shell/DesktopOpener.h"
#include "corvane/shell/PressyardProject.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "tests/corvane/shell/BuiltInTables.h"
#include "tests/support/Patience.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace
{
// A batch print view as the run sees it: each pass records what it ran with, offers two folders and posts
// its step-done message, which the abort procedure dispatches as the real one does.
class FakeView : public CExportSessionHost
{
public:
    CPressyardProject* GetProject() override { return m_pProject; }
    void Arrange() override { m_calls << QStringLiteral("arrange"); }
    void OnFilePrint() override
    {
        m_calls << QStringLiteral("print type %1 plt %2")
                       .arg(m_pProject->TaskType)
                       .arg(MainUserPreference::m_cPrintSettingConfig.m_bPrintToPltFile);
        m_session.AddOutputFolder(QStringLiteral("/out/%1").arg(++m_nPass));
        m_session.AddOutputFolder(QStringLiteral("/other"));
        if (m_nAbortInPass == m_nPass)
            m_bGoOn = false;
        if (!m_bSilentPass)
            ++m_nPosted;
    }
    int AbortProc() override
    {
        Dispatch();
        return m_bGoOn ? 1 : 0;
    }
    void ClearUserAbort() override { m_calls << QStringLiteral("clear abort"); }
    void OpenFolder(const QString& strFolder) override { m_opened << strFolder; }
    void OutputLine(const QString& strText) override { m_calls << QStringLiteral("line ") + strText; }

    void Dispatch()
    {
        if (m_bDispatching)
            return;
        m_bDispatching = true;
        while (m_nPosted > 0)
        {
            --m_nPosted;
            m_session.StepDone();
        }
        m_bDispatching = false;
    }

    CPressyardProject* m_pProject = nullptr;
    CExportSession m_session{this};
    QStringList m_calls;
    QStringList m_opened;
    int m_nPass = 0;
    int m_nAbortInPass = 0;
    int m_nPosted = 0;
    bool m_bGoOn = true;
    bool m_bSilentPass = false;
    bool m_bDispatching = false;
};

class ExportSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_view.m_pProject = &m_project;
        MainUserPreference::m_bClearTmpFileWhileBeginExport = false;
    }
    void TearDown() override
    {
        MainUserPreference::m_cPrintSettingConfig = m_savedPrint;
        MainUserPreference::m_cPdfConvertConfig = m_savedPdf;
        MainUserPreference::m_bClearTmpFileWhileBeginExport = m_bSavedClear;
        MainUserPreference::m_strTmpFileDirectory = m_strSavedTemp;
    }

    BuiltInTables m_tables;
    CPressyardProject m_project;
    FakeView m_view;
    CPrintSettingConfig m_savedPrint = MainUserPreference::m_cPrintSettingConfig;
    CPdfConvertConfig m_savedPdf = MainUserPreference::m_cPdfConvertConfig;
    bool m_bSavedClear = MainUserPreference::m_bClearTmpFileWhileBeginExport;
    QString m_strSavedTemp = MainUserPreference::m_strTmpFileDirectory.Value();
};
} // namespace

TEST_F(ExportSessionTest, ThePrintCommandQueuesTheKindOfTheTasksOutput)
{
    struct Case
    {
        int nTaskType;
        int bPrintToPlt;
        int nKind;
    } cases[] = {{1, 0, 3}, {1, 1, 3}, {0, 1, 1}, {0, 0, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nKind);
        m_project.TaskType = c.nTaskType;
        MainUserPreference::m_cPrintSettingConfig.m_bPrintToPltFile = c.bPrintToPlt;
        m_view.m_session.AddKind(2);
        m_view.m_session.QueueForPrintCommand();
        EXPECT_EQ(m_view.m_session.kinds, std::list<int>{c.nKind});
    }
}

TEST_F(ExportSessionTest, EachKindRunsWithItsOutputAndTheSettingsComeBack)
{
    m_project.TaskType = 0;
    MainUserPreference::m_cPrintSettingConfig.m_bPrintToPltFile = 0;
    MainUserPreference::m_cPrintSettingConfig.m_bAutoOpenPLTFilePath = 1;
    MainUserPreference::m_cPdfConvertConfig.m_bAutoOpenPDFFilePath = 0;
    for (int nKind : {1, 3, 4, 2})
        m_view.m_session.AddKind(nKind);
    const int nRuns = CExportSession::GetRunCount();
    m_view.m_session.Begin();
    // Kind 2 runs no pass: the user reads that it is passed over, and the run ends with its last kind:
    // settings back, re-arranged, the first PLT pass's folder opened once.
    EXPECT_EQ(m_view.m_calls,
              (QStringList{"clear abort", "arrange", "print type 0 plt 1", "arrange", "print type 1 plt 1",
                           "arrange", "print type 1 plt 1", "line 本程序不输出DWG文件，已跳过", "arrange"}));
    EXPECT_FALSE(m_view.m_session.IsRunning());
    EXPECT_EQ(m_project.TaskType, 0);
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_bPrintToPltFile, 0);
    EXPECT_EQ(m_view.m_opened, QStringList{"/out/1"});
    EXPECT_EQ(CExportSession::GetRunCount(), nRuns);
    EXPECT_EQ(m_view.m_session.finished, 1);
    EXPECT_TRUE(m_view.m_session.kinds.empty());
}

TEST_F(ExportSessionTest, APdfTaskIsNotReArrangedWhenNothingChanged)
{
    m_project.TaskType = 1;
    MainUserPreference::m_cPdfConvertConfig.m_bAutoOpenPDFFilePath = 1;
    m_view.m_session.QueueForPrintCommand();
    m_view.m_session.Begin();
    EXPECT_EQ(m_view.m_calls, (QStringList{"clear abort", "arrange", "print type 1 plt 0"}));
    EXPECT_EQ(m_view.m_opened, QStringList{"/out/1"});
    EXPECT_EQ(m_view.m_session.finished, 1);
}

TEST_F(ExportSessionTest, AnAbortEndsTheRunWithoutOpeningFolders)
{
    MainUserPreference::m_cPrintSettingConfig.m_bAutoOpenPLTFilePath = 1;
    m_view.m_nAbortInPass = 1;
    const int nRuns = CExportSession::GetRunCount();
    m_view.m_session.AddKind(1);
    m_view.m_session.AddKind(3);
    m_view.m_session.Begin();
    EXPECT_EQ(m_view.m_nPass, 1);
    EXPECT_TRUE(m_view.m_opened.isEmpty());
    EXPECT_EQ(m_view.m_session.finished, 1);
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_bPrintToPltFile, 0);
    EXPECT_EQ(CExportSession::GetRunCount(), nRuns);
}

TEST_F(ExportSessionTest, TwoViewsKeepTheRunCountUntilBothEnd)
{
    FakeView other;
    other.m_pProject = &m_project;
    m_view.m_bSilentPass = true;
    other.m_bSilentPass = true;
    const int nRuns = CExportSession::GetRunCount();
    m_view.m_session.AddKind(4);
    other.m_session.AddKind(4);
    m_view.m_session.Begin();
    other.m_session.Begin();
    EXPECT_EQ(CExportSession::GetRunCount(), nRuns + 2);
    m_view.m_session.StepDone();
    EXPECT_EQ(CExportSession::GetRunCount(), nRuns + 1);
    other.m_session.StepDone();
    EXPECT_EQ(CExportSession::GetRunCount(), nRuns);
}

TEST_F(ExportSessionTest, StartingARunClearsOnlyTheProgramsTemporaryFiles)
{
    QTemporaryDir dir;
    MainUserPreference::m_strTmpFileDirectory = dir.path();
    MainUserPreference::m_bClearTmpFileWhileBeginExport = true;
    for (const char* pszName : {"QZTmp1.plt", "QZTmpAB.pdf", "QZTmpC.log", "QZTmpD.txt", "keep.pdf"})
    {
        QFile file(dir.filePath(QString::fromLatin1(pszName)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    m_view.m_session.Begin();
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{"QZTmpD.txt", "keep.pdf"}));
    EXPECT_EQ(m_view.m_session.finished, 1);
}

namespace
{
class FolderOpener : public QObject
{
    Q_OBJECT
public:
    QStringList m_opened;
public Q_SLOTS:
    void Open(const QUrl& url) { m_opened << url.toLocalFile(); }
};
} // namespace

// The output folder opens through the desktop's opener; when there is none, or the opener finds nothing to
// open with (as xdg-open without a file manager: "no method available", status 3), the user is told, by name,
// once the opener has ended. An opener that opens says nothing.
TEST(OpenFolderOnDesktop, OpensThroughTheDesktopOrSaysWhyNot)
{
    QTemporaryDir dir;
    QObject context;
    QStringList whyNot;
    const auto open = [&]
    { OpenFolderOnDesktop(dir.path(), &context, [&](const QString& strWhyNot) { whyNot << strWhyNot; }); };
    // Until something is said, or for the time given.
    const auto settle = [&](int nMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < nMs && whyNot.isEmpty())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };

    // The test's platform has no opener of its own.
    open();
    ASSERT_EQ(whyNot.size(), 1);
    EXPECT_EQ(whyNot.first(), QStringLiteral("无法打开文件夹%1：没有可以打开文件夹的程序").arg(dir.path()));

    FolderOpener opener;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "Open");
    whyNot.clear();
    open();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_TRUE(whyNot.isEmpty());
    EXPECT_EQ(opener.m_opened, QStringList{dir.path()});

    const struct
    {
        const char* pszCase;
        const char* pszScript;
        bool bSaid;
    } openers[] = {
        {"an opener without a method", "echo 'xdg-open: no method available' >&2; exit 3", true},
        {"an opener that is killed", "kill -9 $$", true},
        {"an opener that opens", "echo \"$1\" > \"$0.part\" && mv \"$0.part\" \"$0.url\"", false},
    };
    for (const auto& k : openers)
    {
        SCOPED_TRACE(k.pszCase);
        const QString strScript = dir.filePath(QStringLiteral("opener-%1").arg(&k - openers));
        QFile script(strScript);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QByteArray("#!/bin/sh\n") + k.pszScript + "\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        SetDesktopOpenerProgram(strScript);
        whyNot.clear();
        open();
        // Nothing is said before the opener has ended.
        EXPECT_TRUE(whyNot.isEmpty());
        if (k.bSaid)
            settle(QvTestPatience::kMs);
        else
        {
            QvTestPatience::WaitUntil([&] { return QFile::exists(strScript + QStringLiteral(".url")); });
            QFile url(strScript + QStringLiteral(".url"));
            ASSERT_TRUE(url.open(QIODevice::ReadOnly));
            EXPECT_EQ(url.readAll().trimmed(), QUrl::fromLocalFile(dir.path()).toEncoded());
            settle(300);
        }
        EXPECT_EQ(whyNot.size(), k.bSaid ? 1 : 0);
    }
    // An opener that is not there at all.
    SetDesktopOpenerProgram(dir.filePath(QStringLiteral("no-such-opener")));
    whyNot.clear();
    open();
    settle(5000);
    EXPECT_EQ(whyNot.size(), 1);
    SetDesktopOpenerProgram(QString());
}

#include "ExportSessionTest.moc"
