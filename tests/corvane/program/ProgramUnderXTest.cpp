#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "tests/corvane/program/XSession.h"
#include "tests/support/CupsTestServer.h"
#include "tests/support/InvoicePdf.h"
#include "tests/support/Patience.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The program as a new user starts it on a desktop: the real binary on an X display of the test's own,
// without and with a window manager, driven by keys and the mouse through xdotool, printing to a CUPS
// daemon of the test's own. Pictures of the screen go under the build folder.
class ProgramUnderXTest : public ::testing::TestWithParam<bool>
{
protected:
    static void SetUpTestSuite()
    {
        if (!XSession::Available(true) || !CupsTestServer::Available())
            return;
        s_pCups = new CupsTestServer;
        s_strError = s_pCups->Start();
        if (s_strError.empty())
            s_strError = s_pCups->Admin(
                "-p Office -E -v file:///dev/null -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
        if (s_strError.empty())
            s_strError = s_pCups->Admin("-d Office");
        s_pSession = new XSession;
        if (s_strError.empty())
            s_strError = s_pSession->Start();
        if (s_strError.empty())
        {
            // The test's own connection to the display, for the pictures and the invoices it writes.
            static int argc = 1;
            static char name[] = "test_corvane_program";
            static char* argv[] = {name, nullptr};
            qputenv("QT_QPA_PLATFORM", "xcb");
            s_pApp = new QGuiApplication(argc, argv);
        }
    }
    static void TearDownTestSuite()
    {
        delete s_pApp;
        s_pApp = nullptr;
        delete s_pSession;
        s_pSession = nullptr;
        delete s_pCups;
        s_pCups = nullptr;
    }
    void SetUp() override
    {
        if (!XSession::Available(GetParam()) || !CupsTestServer::Available())
            GTEST_SKIP() << "Xvfb, xdotool, openbox or cupsd is not installed";
        ASSERT_EQ(s_strError, "");
        ASSERT_TRUE(m_dir.isValid());
        if (GetParam())
        {
            ASSERT_EQ(X().StartWindowManager(), "");
        }
    }
    void TearDown() override
    {
        if (s_pSession)
            X().StopWindowManager();
    }
    XSession& X() { return *s_pSession; }
    QString Path(const QString& strName) const { return m_dir.filePath(strName); }
    void Picture(const QString& strName)
    {
        const QString strFolder = QStringLiteral(QV_TEST_OUTPUT_DIR "/pictures");
        QDir().mkpath(strFolder);
        X().Grab().save(strFolder + u'/' + strName + (GetParam() ? QStringLiteral("-wm") : QString()) +
                        QStringLiteral(".png"));
    }
    // Invoices with plain names, so that the keys typing them need no input method.
    QStringList WriteInvoices(int nCount)
    {
        QDir().mkpath(Path(QStringLiteral("invoices")));
        QStringList names;
        for (int i = 1; i <= nCount; ++i)
        {
            const QString strName = QStringLiteral("inv%1.pdf").arg(i);
            WriteInvoicePdf(Path(QStringLiteral("invoices/") + strName), i);
            names << strName;
        }
        return names;
    }
    // Starts the program as a new user, with a home folder of its own and the environment added.
    pid_t LaunchAsNewUser(std::map<std::string, std::string> environment = {},
                          const std::vector<std::string>& arguments = {})
    {
        const std::string strHome = Path(QStringLiteral("home")).toStdString();
        QDir().mkpath(QString::fromStdString(strHome));
        QDir().mkpath(Path(QStringLiteral("runtime")));
        environment.insert({{"HOME", strHome},
                            {"XDG_CONFIG_HOME", strHome + "/.config"},
                            {"XDG_DATA_HOME", strHome + "/.local/share"},
                            {"XDG_RUNTIME_DIR", Path(QStringLiteral("runtime")).toStdString()},
                            {"QT_QPA_PLATFORM", "xcb"}});
        return X().Launch(QV_PROGRAM, arguments, environment);
    }
    // 文件 › 添加发票 on the start-up task with the names typed into the file dialog, until all are read.
    void AddInvoices(pid_t pid, const QString& strMain, const QStringList& names)
    {
        X().Focus(strMain);
        X().Keys(QStringLiteral("alt+f a"));
        const QString strDialog = X().WaitForNewWindow(pid, {strMain});
        ASSERT_FALSE(strDialog.isEmpty()) << "文件 › 添加发票 opened no dialog";
        X().Focus(strDialog);
        // The files by their whole paths, so that the dialog is not loading another folder while the names
        // are typed (in a slow build the four names then once came out as one).
        QStringList paths;
        for (const QString& strName : names)
            paths << Path(QStringLiteral("invoices/") + strName);
        X().Type(QStringLiteral("\"") + paths.join(QStringLiteral("\" \"")) + QStringLiteral("\""));
        Picture(QStringLiteral("x-3-add-invoices-dialog"));
        X().Keys(QStringLiteral("Return"));
        // The task holds changes now: its name in the caption says so.
        ASSERT_TRUE(X().WaitForName(strMain, QStringLiteral("Task1* - Brelmont Corvane")))
            << X().WindowName(strMain).toStdString();
        // The files are read in the background, under the progress dialog shown before the first came in;
        // the task is whole once the main window has stayed the program's only one for a second. A search
        // that meets a window as it goes answers nothing, and is asked again.
        const QDeadlineTimer deadline(QvTestPatience::kMs);
        QStringList windows;
        for (int nAlone = 0; nAlone < 20 && !deadline.hasExpired(); QThread::msleep(50))
        {
            const QStringList found = X().Windows(pid);
            if (found.isEmpty())
                continue;
            windows = found;
            nAlone = windows == QStringList{strMain} ? nAlone + 1 : 0;
        }
        ASSERT_EQ(windows, QStringList{strMain}) << "the reading of the invoices did not end";
    }
    // Ctrl+S on a task never saved, the path typed into the save dialog; then 文件 › 退出, which ends
    // the program with nothing left unsaved. Without bFocusFirst the keys go wherever the focus is.
    void SaveAndExit(pid_t pid, const QString& strMain, const QString& strTask, bool bFocusFirst = true)
    {
        if (bFocusFirst)
            X().Focus(strMain);
        X().Keys(QStringLiteral("ctrl+s"));
        const QString strSave = X().WaitForNewWindow(pid, {strMain});
        ASSERT_FALSE(strSave.isEmpty()) << "Ctrl+S opened no dialog";
        X().Focus(strSave);
        const QString strSaveName = X().WindowName(strSave);
        X().Type(strTask);
        X().Keys(QStringLiteral("Return"));
        const QString strName = QFileInfo(strTask).completeBaseName() + QStringLiteral(" - Brelmont Corvane");
        ASSERT_TRUE(X().WaitForName(strMain, strName))
            << X().WindowName(strMain).toStdString() << "; the path was typed into \""
            << strSaveName.toStdString()
            << "\"; the program's windows now: " << X().Windows(pid).join(u' ').toStdString();
        EXPECT_TRUE(QFileInfo(strTask).isFile());
        X().Focus(strMain);
        X().Keys(QStringLiteral("alt+f x"));
        EXPECT_EQ(X().WaitForExit(pid, QvTestPatience::kMs), 0);
    }
    // The libraries mapped into the process whose file names start with one of prefixes.
    static QStringList MappedLibraries(pid_t pid, const QStringList& prefixes)
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        if (!maps.open(QIODevice::ReadOnly))
            return {QStringLiteral("(no maps)")};
        QStringList found;
        for (const QByteArray& line : maps.readAll().split('\n'))
        {
            const QString strName =
                QFileInfo(QString::fromLocal8Bit(line.mid(line.lastIndexOf(' ') + 1))).fileName();
            for (const QString& strPrefix : prefixes)
                if (strName.startsWith(strPrefix) && !found.contains(strName))
                    found.append(strName);
        }
        return found;
    }
    // The share of white above which a box of the screen shows paper.
    static constexpr double kPaperShare = 0.5;
    // The share of the box's pixels that are paper white.
    static double WhiteShare(const QImage& image, const QRect& box)
    {
        int nWhite = 0;
        int nAll = 0;
        for (int y = box.top(); y <= box.bottom(); y += 2)
        {
            for (int x = box.left(); x <= box.right(); x += 2)
            {
                const QRgb rgb = image.pixel(x, y);
                nWhite += qRed(rgb) > 245 && qGreen(rgb) > 245 && qBlue(rgb) > 245 ? 1 : 0;
                ++nAll;
            }
        }
        return nAll ? static_cast<double>(nWhite) / nAll : 0.0;
    }

    QTemporaryDir m_dir;
    static inline CupsTestServer* s_pCups = nullptr;
    static inline XSession* s_pSession = nullptr;
    static inline QGuiApplication* s_pApp = nullptr;
    static inline std::string s_strError;
};
} // namespace

// The first steps of a new user: the settings of the task opened at start-up accepted with Enter, invoices
// added to that task from the File menu by typing their names, the sheets zoomed down to 20 % with Ctrl and
// the wheel, the task saved with Ctrl+S under a typed name, and the program left through its menu.
TEST_P(ProgramUnderXTest, FirstStepsOfANewUser)
{
    const QStringList invoices = WriteInvoices(4);
    const pid_t pid = LaunchAsNewUser();

    // The start-up task's settings, accepted with Enter wherever the focus is.
    const QString strSettings = X().WaitForWindow(pid, QStringLiteral("排版打印设置"));
    ASSERT_FALSE(strSettings.isEmpty()) << "no settings dialog at start-up";
    Picture(QStringLiteral("x-1-startup-settings"));
    X().Focus(strSettings);
    X().Keys(QStringLiteral("Return"));
    const QString strMain = X().WaitForWindow(pid, QStringLiteral("Task1 - Brelmont Corvane"));
    ASSERT_FALSE(strMain.isEmpty()) << "the main window does not name the start-up task";
    Picture(QStringLiteral("x-2-started"));
    // A start reads no invoice: the PDF libraries come when first needed (the settings dialog's printers
    // have brought CUPS and what it loads).
    EXPECT_EQ(MappedLibraries(pid, {QStringLiteral("libqpdf"), QStringLiteral("libpoppler")}), QStringList());

    // 文件 › 添加发票 on the start-up task: the names typed into the file dialog; the caption names the
    // task as changed.
    AddInvoices(pid, strMain, invoices);

    // At 100 % the first sheet fills the middle of the window, once the program has drawn it: the screen
    // may show the progress dialog or the grey ground a while after the dialog has gone.
    const QRect main = X().Geometry(strMain);
    const QRect centre(main.center() - QPoint(120, 120), QSize(240, 240));
    double dBefore = 0;
    const QDeadlineTimer drawn(QvTestPatience::kMs);
    while ((dBefore = WhiteShare(X().Grab(), centre)) < kPaperShare && !drawn.hasExpired())
        QThread::msleep(20);
    Picture(QStringLiteral("x-4-invoices-added"));
    ASSERT_GE(dBefore, kPaperShare) << "the sheets are not in view after the invoices were added";

    // Ctrl with the wheel over the sheets, three notches down: 100 % → 50 % → 30 % → 20 %.
    X().XdoTool({QStringLiteral("mousemove"), QString::number(main.center().x()),
                 QString::number(main.center().y())});
    X().XdoTool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
    for (int i = 0; i < 3; ++i)
        X().XdoTool({QStringLiteral("click"), QStringLiteral("5")});
    X().XdoTool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
    // The program answers the wheel in its own time, slower on a loaded machine.
    double dAfter = dBefore;
    const QDeadlineTimer zoomed(QvTestPatience::kMs);
    while (dAfter > dBefore / 2 && !zoomed.hasExpired())
        dAfter = WhiteShare(X().Grab(), centre);
    Picture(QStringLiteral("x-5-zoomed"));
    EXPECT_LT(dAfter, dBefore / 2) << "before " << dBefore << ", after " << dAfter;

    // The keys reach the program without a click: the frame took the focus back when the add dialog
    // closed, with or without a window manager.
    const QString strTask = Path(QStringLiteral("mytask.qzt"));
    SaveAndExit(pid, strMain, strTask, false);

    // The saved task holds the four invoices.
    CPressyardDoc task(nullptr);
    ASSERT_TRUE(task.OnOpenDocument(strTask));
    EXPECT_EQ(task.Project().DrawingDocList.size(), 4u);
}

// A new user on a machine without any printer: the start-up settings, which show "<无>" for printer and
// paper, are accepted all the same, and the task takes invoices and is saved.
TEST_P(ProgramUnderXTest, ANewUserWithoutPrintersGetsATask)
{
    const QStringList invoices = WriteInvoices(3);
    const pid_t pid = LaunchAsNewUser({{"CUPS_SERVER", Path(QStringLiteral("no-cups.sock")).toStdString()}});
    const QString strSettings = X().WaitForWindow(pid, QStringLiteral("排版打印设置"));
    ASSERT_FALSE(strSettings.isEmpty()) << "no settings dialog at start-up";
    Picture(QStringLiteral("x-no-printers-1-settings"));
    X().Focus(strSettings);
    X().Keys(QStringLiteral("Return"));
    const QString strMain = X().WaitForWindow(pid, QStringLiteral("Task1 - Brelmont Corvane"));
    Picture(QStringLiteral("x-no-printers-2-started"));
    ASSERT_FALSE(strMain.isEmpty()) << "the settings were refused";
    AddInvoices(pid, strMain, invoices);
    Picture(QStringLiteral("x-no-printers-3-invoices-added"));
    const QString strTask = Path(QStringLiteral("noprinter.qzt"));
    SaveAndExit(pid, strMain, strTask);

    CPressyardDoc task(nullptr);
    ASSERT_TRUE(task.OnOpenDocument(strTask));
    EXPECT_EQ(task.Project().DrawingDocList.size(), 3u);
}

// A task file whose name is not UTF-8 (GBK from an archive made on Chinese Windows, Latin-1 from an old
// share), given to the program at its start, is opened; the caption names it as its name is shown.
TEST_P(ProgramUnderXTest, ATaskFileWhoseNameIsNotUtf8OpensFromTheCommandLine)
{
    const struct
    {
        const char* m_pszBytes;
        const char16_t* m_pszTitle;
    } names[] = {{"\xb7\xa2\xc6\xb1\xc8\xce\xce\xf1.qzt", u"发票任务"}, {"factur\xe9.qzt", u"factur\\xe9"}};
    for (const auto& name : names)
    {
        SCOPED_TRACE(QString::fromUtf16(name.m_pszTitle).toStdString());
        const QString strFixture = Path(QStringLiteral("fixture.qzt"));
        {
            const bool bAsk = MainUserPreference::m_bShowSettingDlgWhileNewTask;
            MainUserPreference::m_bShowSettingDlgWhileNewTask = false;
            CPressyardDoc task(nullptr);
            ASSERT_TRUE(task.OnNewDocument());
            ASSERT_TRUE(task.SaveTaskFile(strFixture));
            MainUserPreference::m_bShowSettingDlgWhileNewTask = bAsk;
        }
        // Out of QTemporaryDir's sight: taken away by its bytes.
        const std::string strTask = QFile::encodeName(m_dir.path()).toStdString() + '/' + name.m_pszBytes;
        ASSERT_EQ(std::rename(QFile::encodeName(strFixture).constData(), strTask.c_str()), 0);
        const pid_t pid = LaunchAsNewUser({}, {strTask});
        const QString strMain = X().WaitForWindow(pid, QString::fromUtf16(name.m_pszTitle) +
                                                           QStringLiteral(" - Brelmont Corvane"));
        Picture(QStringLiteral("x-task-by-bytes"));
        std::remove(strTask.c_str());
        ASSERT_FALSE(strMain.isEmpty()) << "the main window does not name the task given";
        X().Focus(strMain);
        X().Keys(QStringLiteral("alt+f x"));
        EXPECT_EQ(X().WaitForExit(pid, QvTestPatience::kMs), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManager, ProgramUnderXTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? std::string("Openbox") : std::string("None"); });
