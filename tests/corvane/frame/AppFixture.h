#pragma once

#include "corvane/frame/PressyardApp.h"
#include "platform/registry/RegistryStore.h"
#include "tests/support/FakeRegistryStore.h"

#include <QFile>
#include <QPageSize>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

// The application with its message boxes recorded instead of shown, and the launcher status read at each
// start-up step.
class RecordingApp : public CPressyardApp
{
public:
    std::vector<QString> m_messages;
    std::vector<std::string> m_steps;
    std::vector<int64_t> m_statusAtStep;
    std::shared_ptr<QvRegistryStore> m_pStore;

protected:
    void MessageBox(const QString& strText, const QString&) override { m_messages.push_back(strText); }
    void OnStartupStep(const char* lpszStep) override;
    // The new task's settings step answers without a dialog, and counts its runs.
    int RunNewTaskSettings(QWidget*) override
    {
        ++m_nNewTaskSettings;
        return m_nNewTaskSettingsAnswer;
    }

public:
    int m_nNewTaskSettings = 0;
    int m_nNewTaskSettingsAnswer = 1;
};

// A run of the program in a sandbox: its own registry store, its own data and configuration folders and a
// program folder holding the language library (unless a test takes it away).
class AppFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Copies the built language library into the sandbox's program folder.
    void InstallLanguageLibrary();
    QString ProgramFolder() const { return m_dir.filePath(QStringLiteral("program")); }
    QString SettingsFolder() const;
    // The update status of the one launcher instance key, or -1 when there is none.
    int64_t LauncherStatus() const;
    void SetLauncherStatus(uint32_t nStatus);
    std::unique_ptr<RecordingApp> MakeApp();

    QTemporaryDir m_dir;
    std::shared_ptr<FakeRegistryStore> m_pStore;
    std::shared_ptr<QvRegistryStore> m_pSavedStore;
    QByteArray m_savedConfig;
    QByteArray m_savedData;
};

class CMainFrame;

// Handles events until the frame's background intake has ended; false when it has not after a minute.
bool WaitForIntake(CMainFrame& frame);
// Until the invoices' identities, read in the background after an intake, have been applied to every task:
// each applied one changes its task, so a task saved before they are all in is changed again afterwards.
bool WaitForInvoiceIdentities(CMainFrame& frame);
// Until a command would find the background idle (the intake's last steps, the renderer): a key pressed
// earlier finds the program busy and is refused, as a user's would be.
bool WaitForBackgroundIdle(CMainFrame& frame);

// Where pictures of windows go, so anyone can look at them.
QString PictureFolder();

// Writes a one-page PDF of that size with the text on it to strPath, and answers the path.
QString WriteOnePagePdf(const QString& strPath, const QString& strText = QStringLiteral("发票"),
                        const QPageSize& size = QPageSize(QPageSize::A5));

// Answers the modal dialogs and pop-up menus a call opens, as a user would: a timer looks for the
// application's active pop-up or modal widget and hands each new one, in turn, to the next answer. The
// answers run inside the call that opened the dialog. Answers left over when the object goes are dropped.
class ModalAnswers
{
public:
    using Answer = std::function<void(QWidget* pDialog)>;
    ModalAnswers();
    ~ModalAnswers();
    ModalAnswers(const ModalAnswers&) = delete;
    ModalAnswers& operator=(const ModalAnswers&) = delete;

    void Then(Answer answer);
    // The dialogs answered so far, by window title.
    const QStringList& Titles() const { return m_titles; }
    int Pending() const { return static_cast<int>(m_answers.size()); }

private:
    void Poll();

    std::vector<Answer> m_answers;
    QStringList m_titles;
    QWidget* m_pLast = nullptr;
    class QTimer* m_pTimer;
};

// Clicks the dialog's button whose text starts with strText (mnemonics left out); false when it has none.
bool ClickButton(QWidget* pDialog, const QString& strText);
