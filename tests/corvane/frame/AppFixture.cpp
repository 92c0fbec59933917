/*
 * Runs the application in a sandbox and gives tests the means to wait for its background work and
 * to answer its dialogs. The fixture redirects the configuration and data folders and the registry
 * store before a test creates an application, and puts them back afterwards. The application it
 * makes shares that store, so the launcher status can be noted at each start-up step. Dialogs are
 * answered by a timer that goes on firing inside their own event loops, which lets a test queue
 * its answers before making the call that blocks.
 */
#include "tests/corvane/frame/AppFixture.h"

#include "corvane/frame/MainFrame.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/shell/AppMessage.h"
#include "corvane/shell/HostCallbacks.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "quillstone/reader/PdfViewPort.h"
#include "tests/support/Patience.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace
{
// The recording application and the fixture both look for the launcher's instance key directly
// below this one, so they must agree on it.
const QString kProductKey = QStringLiteral("Software\\Brelmont\\Skiffgate\\Corvane");
}

void RecordingApp::OnStartupStep(const char* lpszStep)
{
    m_steps.emplace_back(lpszStep);
    // Stays -1 without a store, without the value, or when there is not exactly one instance key.
    // The 64-bit type keeps -1 apart from every 32-bit status.
    int64_t nStatus = -1;
    if (m_pStore)
    {
        QStringList names;
        m_pStore->EnumSubKeys(QvRegRoot::CurrentUser, kProductKey, names);
        QvRegValue value;
        if (names.size() == 1 &&
            m_pStore->QueryValue(QvRegRoot::CurrentUser, kProductKey + u'\\' + names.first(),
                                 QStringLiteral("UpdateStatus"), value) == kRegOk)
            nStatus = value.m_nDWord;
    }
    // Pushed even when nothing was found, so that entry i always belongs to step i.
    m_statusAtStep.push_back(nStatus);
}

bool WaitForIntake(CMainFrame& frame)
{
    // The pages the screen asked for count too: the user goes on once they are on the screen, and while
    // their pictures are drawn the sources they come from are busy.
    return QvTestPatience::WaitUntil(
        [&frame]
        {
            return frame.Scheduler().IsIdle() && CAppMessenger::PendingCount() == 0 &&
                   frame.QueuedFiles() == 0 && CPdfViewPort::GetLaterPicturesWaiting() == 0;
        });
}

bool WaitForInvoiceIdentities(CMainFrame& frame)
{
    return QvTestPatience::WaitUntil(
        [&frame]
        {
            // The children are walked anew at each check, so a task opened during the wait counts
            // too; children that are not tasks are passed over.
            for (CTaskChildFrame* pChild : frame.Children())
                if (auto* pTask = dynamic_cast<CPressyardTaskDocument*>(pChild->Document());
                    pTask && pTask->Document().PendingInvoiceIdentities() > 0)
                    return false;
            return CAppMessenger::PendingCount() == 0;
        });
}

bool WaitForBackgroundIdle(CMainFrame& frame)
{
    return QvTestPatience::WaitUntil([&frame] { return frame.IsBackgroundIdle(); });
}

QString PictureFolder()
{
    // The base folder is fixed when the tests are built and lies apart from the fixture's
    // temporary folder.
    const QString strFolder = QStringLiteral(QV_TEST_OUTPUT_DIR "/pictures");
    QDir().mkpath(strFolder);
    return strFolder;
}

QString WriteOnePagePdf(const QString& strPath, const QString& strText, const QPageSize& size)
{
    QPdfWriter writer(strPath);
    // The size has to be set before the painter starts, since starting it begins the first page.
    writer.setPageSize(size);
    QPainter painter(&writer);
    painter.drawText(QPointF(100, 100), strText);
    // Ending the painter completes the PDF, so the file can be read once the path is returned.
    painter.end();
    return strPath;
}

void AppFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // Saved before being overwritten, since TearDown restores the environment of the whole test
    // process from these copies.
    m_savedConfig = qgetenv("XDG_CONFIG_HOME");
    m_savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
    QDir().mkpath(ProgramFolder());
    m_pStore = std::make_shared<FakeRegistryStore>();
    m_pSavedStore = QvRegistryStore::Current();
    QvRegistryStore::SetCurrent(m_pStore);
    InstallLanguageLibrary();
}

void AppFixture::TearDown()
{
    QvRegistryStore::SetCurrent(m_pSavedStore);
    qputenv("XDG_CONFIG_HOME", m_savedConfig);
    qputenv("XDG_DATA_HOME", m_savedData);
    // The registration is global to the process; resetting it keeps one test's launcher from
    // reaching the next.
    TheLauncherRegistration() = CLauncherRegistration();
}

void AppFixture::InstallLanguageLibrary()
{
    QDir().mkpath(ProgramFolder() + QStringLiteral("/Language"));
    const QString strTarget = ProgramFolder() + QStringLiteral("/Language/CorvaneRes.so");
    // QFile::copy does not overwrite, so an earlier copy has to go first; this also lets a test
    // install the library again.
    QFile::remove(strTarget);
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_LANGUAGE_LIBRARY), strTarget));
}

QString AppFixture::SettingsFolder() const
{
    QString strFolder;
    GetPersonalWorkFoldPath(eSettingsFolder, strFolder, 0);
    return strFolder;
}

int64_t AppFixture::LauncherStatus() const
{
    QStringList names;
    m_pStore->EnumSubKeys(QvRegRoot::CurrentUser, kProductKey, names);
    QvRegValue value;
    // The count is tested first, so names.first() is never reached on an empty list.
    if (names.size() != 1 || m_pStore->QueryValue(QvRegRoot::CurrentUser, kProductKey + u'\\' + names.first(),
                                                  QStringLiteral("UpdateStatus"), value) != kRegOk)
        return -1;
    return value.m_nDWord;
}

void AppFixture::SetLauncherStatus(uint32_t nStatus)
{
    QString strAppPath;
    CSharedGlobals::GetAppPath(strAppPath);
    // The key name is fixed, so a second call updates the same key. A second instance key would
    // make LauncherStatus answer -1.
    const QString strKey = kProductKey + QStringLiteral("\\{00000000-0000-0000-0000-000000000001}");
    m_pStore->CreateKey(QvRegRoot::CurrentUser, strKey);
    m_pStore->SetValue(QvRegRoot::CurrentUser, strKey, QStringLiteral("TargetPath"),
                       QvRegValue::Text(strAppPath));
    m_pStore->SetValue(QvRegRoot::CurrentUser, strKey, QStringLiteral("UpdateStatus"),
                       QvRegValue::DWord(nStatus));
}

std::unique_ptr<RecordingApp> AppFixture::MakeApp()
{
    auto pApp = std::make_unique<RecordingApp>();
    // Without the shared store, each start-up step would record -1.
    pApp->m_pStore = m_pStore;
    pApp->SetProgramFolder(ProgramFolder());
    pApp->SetProcessorCount(2);
    return pApp;
}

ModalAnswers::ModalAnswers() : m_pTimer(new QTimer)
{
    m_pTimer->setInterval(5);
    QObject::connect(m_pTimer, &QTimer::timeout, [this] { Poll(); });
    m_pTimer->start();
}

ModalAnswers::~ModalAnswers()
{
    // Deleting the timer also ends its connections and drops an answer still queued on it, so none
    // of the lambdas can run with a dangling this.
    delete m_pTimer;
}

void ModalAnswers::Then(Answer answer)
{
    m_answers.push_back(std::move(answer));
}

void ModalAnswers::Poll()
{
    // A pop-up menu shown with exec() waits like a modal dialog.
    QWidget* pModal = QApplication::activePopupWidget();
    if (!pModal)
        pModal = QApplication::activeModalWidget();
    // Once the answers are used up, a further dialog is left open and the call that opened it
    // keeps waiting.
    if (!pModal || pModal == m_pLast || m_answers.empty() || !pModal->isVisible())
        return;
    // A dialog is answered once; the next one may open at the same address once this one is gone.
    m_pLast = pModal;
    QObject::connect(pModal, &QObject::destroyed, m_pTimer,
                     [this, pModal]
                     {
                         if (m_pLast == pModal)
                             m_pLast = nullptr;
                     });
    Answer answer = std::move(m_answers.front());
    // Taken off the list before it runs, so that a dialog opened by this answer gets the next one.
    m_answers.erase(m_answers.begin());
    m_titles << pModal->windowTitle();
    // The answer runs after this poll, so that a dialog it opens in turn can be found and answered too.
    QPointer<QWidget> guard(pModal);
    QMetaObject::invokeMethod(
        m_pTimer,
        [this, guard, answer = std::move(answer)]
        {
            // The dialog may have been destroyed between the poll and this queued call.
            if (!guard)
                return;
            answer(guard);
            // A dialog that was closed but not destroyed may be shown again as the same object;
            // forgetting it here lets that second showing have its own answer.
            if (guard && !guard->isVisible() && m_pLast == guard)
                m_pLast = nullptr;
        },
        Qt::QueuedConnection);
}

bool ClickButton(QWidget* pDialog, const QString& strText)
{
    for (QAbstractButton* pButton : pDialog->findChildren<QAbstractButton*>())
    {
        // "&Save" matches "Save", but so does "Save as": the first visible match wins, so the text
        // must be long enough to tell the buttons apart.
        if (pButton->isVisible() && QString(pButton->text()).remove(u'&').startsWith(strText))
        {
            QTest::mouseClick(pButton, Qt::LeftButton);
            // Returns at once, because the click may have closed the dialog and destroyed the
            // remaining buttons.
            return true;
        }
    }
    return false;
}
