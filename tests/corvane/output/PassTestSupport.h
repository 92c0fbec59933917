/*
 * Puts a test in the place of the batch print view, so that the printing pass and the export run
 * can be driven without a window. AddInvoices fills the task, and the pass then asks the fixture
 * for its project, pages, title and session. Progress calls, printer requests and opened folders
 * end up in fields a test can compare afterwards. Posted step messages are only counted, and
 * AbortProc plays the message loop by handing them to the session. The preferences and output
 * options that SetUp changes point into a temporary folder, and TearDown puts the shared
 * preferences back.
 */
#pragma once

#include "corvane/printing/ExportSession.h"
#include "corvane/printing/PrintingPass.h"
#include "corvane/printing/SheetRun.h"
#include "corvane/shell/AppPrinter.h"
#include "corvane/shell/LogManager.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "tests/corvane/arrange/ArrangeTestSupport.h"
#include "tests/quillstone/PdfFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <map>

// A batch print view as the printing pass and the export run see it: the arranged sheets of a task made of
// real invoices, the application's printer, and a record of the progress calls and posted messages.
class PassTestBase : public ArrangeTestBase, public CPrintingPassHost, public CExportSessionHost
{
protected:
    void SetUp() override
    {
        ArrangeTestBase::SetUp();
        ASSERT_TRUE(m_files.isValid());
        // The preferences are static and outlive the test, so their values are kept before the
        // lines below overwrite them.
        m_nSavedTimeout = MainUserPreference::m_nFileOutputTimeout;
        m_strSavedTemp = MainUserPreference::m_strTmpFileDirectory.Value();
        m_bSavedDialog = MainUserPreference::m_bShowDrawingExportProgressDlg;
        // Only the name of this folder is set here; unlike the output folder below, it is not
        // created.
        MainUserPreference::m_strTmpFileDirectory = m_files.filePath(QStringLiteral("tmp"));
        // The preference counts milliseconds, so this is five seconds.
        MainUserPreference::m_nFileOutputTimeout = 5000;
        MainUserPreference::m_bShowDrawingExportProgressDlg = true;
        m_strOut = m_files.filePath(QStringLiteral("out"));
        QDir().mkpath(m_strOut);
        // Path option 1 without a subdirectory means the folder named next, and task option 0
        // means output per sheet, not one file for the whole task. PDF and PLT share the same
        // folder.
        m_pdf->m_nPDFFilePathOption = 1;
        m_pdf->m_strPDFFilePath = m_strOut;
        m_pdf->m_bUseSubDirectory = 0;
        m_pdf->m_nTaskToPDFOption = 0;
        m_pdf->m_nOutputFormSizeOption = 0;
        m_print->m_nPLTFilePathOption = 1;
        m_print->m_strPLTFilePath = m_strOut;
        m_print->m_bUseSubDirectory = 0;
        m_print->m_nTaskToPLTOption = 0;
    }
    void TearDown() override
    {
        // Restored while m_files still exists: its folder goes with the fixture, and a preference
        // left pointing there would mislead the next test.
        MainUserPreference::m_nFileOutputTimeout = m_nSavedTimeout;
        MainUserPreference::m_strTmpFileDirectory = m_strSavedTemp;
        MainUserPreference::m_bShowDrawingExportProgressDlg = m_bSavedDialog;
        ArrangeTestBase::TearDown();
    }

    // Invoices of the sizes in turn, read into the task as the view's windows; those named in own are files
    // of the bytes given instead.
    void AddInvoices(int nCount, const std::vector<QSizeF>& sizes, const std::map<int, QByteArray>& own = {})
    {
        // Invoice i takes size i modulo the list: with two sizes, 发票00.pdf and 发票02.pdf share the
        // first. The list needs an entry unless own covers each index.
        QStringList paths;
        for (int i = 0; i < nCount; ++i)
        {
            paths.append(m_files.filePath(QStringLiteral("发票%1.pdf").arg(i, 2, 10, QLatin1Char('0'))));
            if (own.count(i))
            {
                QFile file(paths.back());
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                // A failed or short write ends the setup here, so a test does not go on with a
                // truncated file.
                ASSERT_EQ(file.write(own.at(i)), own.at(i).size());
                continue;
            }
            ASSERT_TRUE(PdfFixtures::WriteInvoice(
                paths.back(), {{sizes[i % sizes.size()], QStringLiteral("电子发票号码%1").arg(1000 + i),
                                i % 2 ? Qt::blue : Qt::red, false}}));
        }
        CKestrinContex context;
        // The run works on the document's own project, the one GetProject hands to the pass, so
        // the new windows belong to it.
        CSheetRun run(m_pDoc->Project());
        for (const CInforDbObjectID& id : run.AddFiles(paths, context))
            m_windows.push_back(id);
        // Counts all windows of the view, so invoices can be added once per test: two and then one
        // more would give three against an expected one. A file from own must also yield exactly
        // one window.
        ASSERT_EQ(m_windows.size(), static_cast<std::size_t>(nCount));
        m_paths = paths;
    }

    static CLogManager::EventList Logged()
    {
        CLogManager::EventList events;
        int nCount = 0;
        CLogManager::Query(events, nCount, CLogFilter(), nullptr);
        return events;
    }
    std::vector<int> Codes() const
    {
        // Kept in the order of the report's records, so a test can compare the whole sequence.
        std::vector<int> codes;
        for (unsigned i = 0; i < m_report.nRecords(); ++i)
            codes.push_back(m_report.recordCode(i));
        return codes;
    }

    // The printing pass's view.
    CPressyardProject* GetProject() override { return &m_pDoc->Project(); }
    const CPrintPageList& GetPages() override { return m_pages; }
    QString GetDocumentTitle() override { return QStringLiteral("任务"); }
    CExportSession* GetExportSession() override { return &m_session; }
    int AbortProc() override
    {
        // With m_nAbortAt at 3, calls one and two return 1 and the third returns 0. Zero never
        // aborts.
        ++m_nAbortCalls;
        if (m_nAbortAt && m_nAbortCalls >= m_nAbortAt)
            m_bAborted = true;
        // A call that comes from inside StepDone finds the flag set and delivers nothing, so steps
        // do not nest.
        if (!m_bDispatching)
        {
            m_bDispatching = true;
            while (m_nPosted > 0 && !m_bHoldMessages)
            {
                // Taken off before the step runs; a step that posts another message raises the
                // count again and the loop delivers that one too.
                --m_nPosted;
                m_session.StepDone();
            }
            m_bDispatching = false;
        }
        return m_bAborted ? 0 : 1;
    }
    void ShowExportProgress(const QString& strTitle) override
    {
        // The progress calls share one list, each with its own prefix, so their order relative to
        // each other can be checked.
        m_progress << QStringLiteral("show ") + strTitle;
    }
    void SetExportProgressRange(int nRange) override { m_progress << QStringLiteral("range %1").arg(nRange); }
    void SetExportProgressWaiting(const QString& strText) override
    {
        m_progress << QStringLiteral("wait ") + strText;
    }
    void StepExportProgress(const QString& strLabel) override
    {
        // Steps are counted and kept out of m_progress. The callback runs within the step, which
        // lets a test act between two windows.
        ++m_nSteps;
        if (m_fnOnWindowPrinted)
            m_fnOnWindowPrinted(strLabel);
    }
    bool SelectPrinterByName(const QString& strPrinter) override
    {
        return m_printer.SelectPrinterByName(strPrinter);
    }
    bool SetDefaultPrinterPaper(int nLength, int nWidth, int nPaperSize, int nOrientation,
                                int nQuality) override
    {
        // Recorded before the printer is asked, so a refused paper is listed as well. The quality
        // is passed on but not recorded.
        m_papersSet.push_back({nLength, nWidth, nPaperSize, nOrientation});
        return m_printer.SetDefaultPrinterPaper(nLength, nWidth, nPaperSize, nOrientation, nQuality);
    }
    void Arrange() override
    {
        ++m_nArranged;
        ArrangeTestBase::Arrange();
    }
    // Nothing runs here: the message waits until AbortProc is called with m_bHoldMessages off.
    void PostExportStepDone() override { ++m_nPosted; }
    // The export run's view.
    void OnFilePrint() override { CPrintingPass(*this, m_report).OnFilePrint(); }
    // The call count stays, so once m_nAbortAt is reached the next AbortProc aborts again.
    void ClearUserAbort() override { m_bAborted = false; }
    void OpenFolder(const QString& strFolder) override { m_opened << strFolder; }

    QTemporaryDir m_files;
    QString m_strOut;
    QStringList m_paths;
    CReport m_report;
    CAppPrinter m_printer;
    // Receives the fixture while it is still being built; the fields declared below are not
    // initialised at that moment.
    CExportSession m_session{this};
    QStringList m_progress;
    QStringList m_opened;
    std::vector<std::array<int, 4>> m_papersSet;
    int m_nSteps = 0;
    // Called with each window's label once the window is printed (when the progress goes window by window).
    std::function<void(const QString&)> m_fnOnWindowPrinted;
    int m_nPosted = 0;
    int m_nArranged = 0;
    int m_nAbortCalls = 0;
    int m_nAbortAt = 0;
    bool m_bAborted = false;
    bool m_bDispatching = false;
    // Messages are held unless a test clears this.
    bool m_bHoldMessages = true;
    int m_nSavedTimeout = 0;
    QString m_strSavedTemp;
    bool m_bSavedDialog = true;
};
