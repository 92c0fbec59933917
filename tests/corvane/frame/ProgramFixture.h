#pragma once

#include "corvane/frame/MainFrame.h"
#include "corvane/frame/PressyardApp.h"
#include "tests/corvane/frame/AppFixture.h"
#include "tests/support/CupsTestServer.h"
#include "tests/support/Patience.h"

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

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

// The jobs the test's print server has taken, finished or not, on every queue or on the one named.
inline int JobCount(const char* lpszQueue = nullptr)
{
    cups_job_t* pJobs = nullptr;
    const int nJobs = cupsGetJobs2(CUPS_HTTP_DEFAULT, &pJobs, lpszQueue, 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(nJobs, pJobs);
    return std::max(nJobs, 0);
}

// The test's printer while a print command runs: it takes each job and drops it at once (its filters take
// many seconds over a job), counting the jobs it was sent. Jobs are cancelled, not purged, so that they
// stay in the server's history and are counted whenever the count is taken.
class DroppingPrinter
{
public:
    DroppingPrinter()
        : m_nBefore(JobCount()),
          m_thread(
              [this]
              {
                  while (!m_bStop)
                  {
                      cups_job_t* pJobs = nullptr;
                      const int nJobs =
                          cupsGetJobs2(CUPS_HTTP_DEFAULT, &pJobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
                      // A job still taking its document in stays held until it has it: dropping it then
                      // would refuse the document, not drop the job.
                      for (int i = 0; i < nJobs; ++i)
                          if (pJobs[i].state != IPP_JSTATE_HELD)
                              cupsCancelJob2(CUPS_HTTP_DEFAULT, pJobs[i].dest, pJobs[i].id, 0);
                      cupsFreeJobs(nJobs, pJobs);
                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  }
              })
    {
    }
    ~DroppingPrinter()
    {
        m_bStop = true;
        m_thread.join();
    }
    // The jobs sent to the printer since it was set up, waited for while the server is slow to list the
    // first.
    int Sent() const
    {
        int nSent = 0;
        QvTestPatience::WaitUntil([&] { return (nSent = JobCount() - m_nBefore) > 0; });
        return nSent;
    }

private:
    const int m_nBefore;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};
