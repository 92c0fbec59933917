/*
 * Runs the real application against a private CUPS daemon, one daemon per test suite. Suite set-up
 * records the first daemon or queue error in a shared string, and each test's set-up fails on it
 * before touching the program. Starting the program queues answers for its modal dialogs first,
 * because initialisation does not return while one is open. Tear-down ends the program before the
 * base fixture is torn down, and copes with a test that never started one.
 */
#include "tests/corvane/frame/ProgramFixture.h"

#include "corvane/frame/OutputWnd.h"
#include "platform/spooler/Spooler.h"
#include "tests/support/InvoicePdf.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QTest>

void ProgramFixture::SetUpTestSuite()
{
    if (!CupsTestServer::Available())
        return;
    s_pServer = new CupsTestServer;
    s_strError = s_pServer->Start();
    // Two queues sort before the default one, so that taking the first or second listed is seen.
    for (const char* lpszQueue : {"Alpha", "Beta", kDefaultQueue})
    {
        // The first error sticks: if adding "Alpha" fails, "Beta", the default queue and the "-d"
        // step are skipped, and SetUp reports that message.
        if (s_strError.empty())
            s_strError =
                s_pServer->Admin(std::string("-p ") + lpszQueue +
                                 " -E -v file:///dev/null -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
    }
    if (s_strError.empty())
        s_strError = s_pServer->Admin(std::string("-d ") + kDefaultQueue);
}

void ProgramFixture::TearDownTestSuite()
{
    delete s_pServer;
    // The pointer is static and shared with derived suites, so it must not keep naming the deleted
    // server.
    s_pServer = nullptr;
}

void ProgramFixture::SetUp()
{
    // A skip returns from SetUp but TearDown still runs, so EndProgram has to accept a null
    // m_pApp.
    if (!CupsTestServer::Available())
        GTEST_SKIP() << "cupsd and lpadmin are not installed";
    ASSERT_EQ(s_strError, "");
    AppFixture::SetUp();
    // The program's own spooler, on the test's daemon.
    QvSpooler::SetFactory(nullptr);
}

void ProgramFixture::TearDown()
{
    EndProgram();
    AppFixture::TearDown();
}

bool ProgramFixture::StartProgram(const QStringList& arguments)
{
    m_pApp = std::make_unique<CPressyardApp>();
    m_pApp->SetProgramFolder(ProgramFolder());
    m_pApp->SetProcessorCount(2);
    ModalAnswers answers;
    // Becomes null by itself if the dialog is destroyed before the second answer looks at it.
    QPointer<QWidget> settings;
    answers.Then(
        [&](QWidget* pDialog)
        {
            settings = pDialog;
            Picture(pDialog, QStringLiteral("startup-task-settings"));
            QTest::keyClick(pDialog, Qt::Key_Return);
        });
    // A message instead of the task means the dialog refused what it showed.
    answers.Then(
        [&](QWidget* pDialog)
        {
            auto* pBox = qobject_cast<QMessageBox*>(pDialog);
            ADD_FAILURE() << "the settings were refused: "
                          << (pBox ? pBox->text().toStdString() : std::string());
            QTest::keyClick(pDialog, Qt::Key_Escape);
            // The message is closed first, then the settings dialog beneath it, so that
            // InitInstance can return instead of waiting for input.
            if (settings)
                QTest::keyClick(settings, Qt::Key_Escape);
        });
    const bool bStarted = m_pApp->InitInstance(arguments);
    if (bStarted)
        QApplication::processEvents();
    return bStarted;
}

void ProgramFixture::EndProgram()
{
    if (!m_pApp)
        return;
    if (m_pApp->MainFrame())
    {
        // Tasks left with changes are not saved.
        ModalAnswers answers;
        // One answer per open task, queued before close() because the questions come up inside
        // that call.
        for (int i = 0; i < m_pApp->MainFrame()->Children().size(); ++i)
            answers.Then([](QWidget* pDialog) { ClickButton(pDialog, QStringLiteral("不保存")); });
        m_pApp->MainFrame()->close();
    }
    m_pApp->ExitInstance();
    m_pApp.reset();
}

QStringList ProgramFixture::Lines()
{
    QStringList lines;
    for (int i = 0; i < Frame().OutputList()->count(); ++i)
        lines << Frame().OutputList()->item(i)->text();
    return lines;
}

QStringList ProgramFixture::WriteInvoices(const QString& strFolder, int nCount)
{
    QDir().mkpath(strFolder);
    QStringList paths;
    for (int i = 1; i <= nCount; ++i)
    {
        // Numbering starts at 1, so nCount 2 gives "发票 1.pdf" and "发票 2.pdf"; 0 gives an empty
        // list.
        const QString strPath = QDir(strFolder).filePath(QStringLiteral("发票 %1.pdf").arg(i));
        WriteInvoicePdf(strPath, i);
        paths << strPath;
    }
    return paths;
}

void ProgramFixture::Picture(QWidget* pWidget, const QString& strName)
{
    // Lets pending layout and updates finish, so the grab shows the widget's current state.
    QApplication::processEvents();
    pWidget->grab().save(PictureFolder() + u'/' + strName + QStringLiteral(".png"));
}
