#pragma once

#include "corvane/frame/MainFrame.h"
#include "corvane/frame/PressyardApp.h"
#include "tests/corvane/frame/AppFixture.h"
#include "tests/support/CupsTestServer.h"

#include <QStringList>

#include <memory>

// The program as a user starts it: the real application object and its start-up, the main frame it
// builds, the printers of a CUPS daemon of the test's own (three queues, the last of them the default)
// and invoices written by the test. The settings dialog of the task opened at start-up is answered with
// Enter, as a user accepts it.
class ProgramFixture : public AppFixture
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts the program with these arguments after the program name; false when the start was given up.
    bool StartProgram(const QStringList& arguments = {});
    // Ends it as closing its window and leaving the event loop do.
    void EndProgram();
    CMainFrame& Frame() { return *m_pApp->MainFrame(); }
    QStringList Lines();
    // nCount one-page invoices "发票 1.pdf" ... in the folder, A5 landscape; their paths.
    QStringList WriteInvoices(const QString& strFolder, int nCount);
    // Saves a picture of the widget under the build folder's pictures.
    static void Picture(QWidget* pWidget, const QString& strName);

    static constexpr const char* kDefaultQueue = "Office";

    std::unique_ptr<CPressyardApp> m_pApp;
    static inline CupsTestServer* s_pServer = nullptr;
    static inline std::string s_strError;
};
