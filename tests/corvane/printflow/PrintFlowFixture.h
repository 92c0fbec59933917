#pragma once

#include "corvane/frame/MainFrame.h"
#include "corvane/frame/OutputWnd.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/printing/ExportSession.h"
#include "corvane/shell/LogManager.h"
#include "corvane/views/SheafrunExportLink.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "tests/corvane/frame/AppFixture.h"
#include "tests/support/Patience.h"
#include "tests/support/UserTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>
#include <QTimer>

#include <functional>

// The program with a task open in its main frame, output preferences pointing into the sandbox, and a
// way to write invoices and run the view's export to its end.
class PrintFlowFixture : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The print log of this sandbox, not of a test before.
        CLogManager::Shutdown();
        m_nSavedTimeout = MainUserPreference::m_nFileOutputTimeout;
        m_strSavedTemp = MainUserPreference::m_strTmpFileDirectory.Value();
        m_bSavedDialog = MainUserPreference::m_bShowDrawingExportProgressDlg;
        m_pApp = MakeApp();
        ASSERT_TRUE(m_pApp->InitInstance({}));
        MainUserPreference::m_strTmpFileDirectory = m_dir.filePath(QStringLiteral("tmp"));
        MainUserPreference::m_nFileOutputTimeout = 10000;
        MainUserPreference::m_bShowDrawingExportProgressDlg = true;
        m_strOut = m_dir.filePath(QStringLiteral("out"));
        QDir().mkpath(m_strOut);
        ASSERT_NE(Frame().ActiveChild(), nullptr);
        m_pView = Frame().ActiveChild()->SheafrunView();
        ASSERT_NE(m_pView, nullptr);
    }
    void TearDown() override
    {
        // Every line the output pane showed is one a user reads.
        if (m_pApp && m_pApp->MainFrame())
        {
            EXPECT_EQ(ForeignLines(OutputLines()), QStringList()) << OutputLines().join(u'\n').toStdString();
        }
        m_pApp->ExitInstance();
        MainUserPreference::m_nFileOutputTimeout = m_nSavedTimeout;
        MainUserPreference::m_strTmpFileDirectory = m_strSavedTemp;
        MainUserPreference::m_bShowDrawingExportProgressDlg = m_bSavedDialog;
        CLogManager::Shutdown();
        AppFixture::TearDown();
    }
    void AddInvoices(int nCount)
    {
        QStringList paths;
        for (int i = 0; i < nCount; ++i)
        {
            const QString strPath = m_dir.filePath(QStringLiteral("invoice-%1.pdf").arg(i));
            QPdfWriter writer(strPath);
            writer.setPageSize(QPageSize(i % 2 ? QPageSize::A5 : QPageSize::A4));
            QPainter painter(&writer);
            painter.fillRect(QRect(200, 200, 3000, 800), QColor(40, 40, 200));
            painter.drawText(QPointF(300, 1500), QStringLiteral("发票 %1").arg(i));
            painter.end();
            paths << strPath;
        }
        Frame().OnDropFiles(paths);
        ASSERT_TRUE(WaitForIntake(Frame()));
        ASSERT_EQ(m_pView->ArrangedWindows().size(), static_cast<size_t>(nCount));
    }
    // A PDF task writing into the sandbox's output folder; bWholeTask puts every sheet in one file.
    void MakePdfTask(bool bWholeTask)
    {
        m_pView->GetDocument()->Project().TaskType = 1;
        QvSmartPtr<CPdfConvertConfig> pdf(
            m_pView->GetDocument()->Project().PdfConvertConfig().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(pdf);
        pdf->m_nPDFFilePathOption = 1;
        pdf->m_strPDFFilePath = m_strOut;
        pdf->m_bUseSubDirectory = 0;
        pdf->m_nTaskToPDFOption = bWholeTask ? 1 : 0;
    }
    // Runs the print command to the end of its export run, calling fnDuringPass at every turn of the
    // event loop while the run goes on.
    void RunPrint(const std::function<void()>& fnDuringPass)
    {
        // The run may go from its start to its end inside one turn of this loop; the ticker sees it.
        bool bStarted = false;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&]
                         {
                             bStarted = bStarted || m_pView->ExportLink().Session().IsRunning();
                             fnDuringPass();
                         });
        ticker.start();
        ASSERT_TRUE(m_pView->OnCommand(57607));
        WaitForRunEnd(bStarted);
        ticker.stop();
        QCoreApplication::processEvents();
    }
    // Waits for the export run a print command started to end (bStarted: seen running already). The run
    // starts from a posted message, once what it waits for (the invoices' identities) is in, and ends with
    // the step-done message after the last pass. One that has not started a while after nothing is left for
    // it to wait for never will.
    void WaitForRunEnd(bool& bStarted)
    {
        QElapsedTimer timer;
        timer.start();
        QvTestPatience::WaitUntil(
            [&]
            {
                const bool bRunning =
                    m_pView->ExportLink().Session().IsRunning() || CExportSession::GetRunCount() != 0;
                bStarted = bStarted || bRunning;
                if (bStarted)
                    return !bRunning;
                if (m_pView->GetDocument()->PendingInvoiceIdentities() > 0 || !Frame().IsBackgroundIdle())
                    timer.restart();
                return timer.elapsed() > 5000;
            });
    }
    QStringList OutputLines() const
    {
        QStringList lines;
        COutputList* pList = Frame().OutputList();
        for (int i = 0; pList && i < pList->count(); ++i)
            lines << pList->item(i)->text();
        return lines;
    }
    QStringList OutputFiles() const
    {
        return QDir(m_strOut).entryList({QStringLiteral("*.pdf"), QStringLiteral("*.PDF")}, QDir::Files);
    }
    CMainFrame& Frame() const { return *m_pApp->MainFrame(); }

    std::unique_ptr<RecordingApp> m_pApp;
    CSheafrunView* m_pView = nullptr;
    QString m_strOut;
    int m_nSavedTimeout = 0;
    QString m_strSavedTemp;
    bool m_bSavedDialog = false;
};
