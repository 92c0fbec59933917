#include "corvane/printing/OutputJob.h"
#include "platform/spooler/Spooler.h"
#include "quillstone/compose/PdfSheetComposer.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/corvane/output/OutputTestSupport.h"
#include "tests/support/FakeSpooler.h"
#include "tests/support/PdfTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace
{
const std::vector<QSizeF> kSizes = {QSizeF(210, 148), QSizeF(148, 210), QSizeF(240, 140)};

std::vector<int> Codes(const CReport& report)
{
    std::vector<int> codes;
    for (unsigned i = 0; i < report.nRecords(); ++i)
        codes.push_back(report.recordCode(i));
    return codes;
}

QStringList FilesIn(const QString& strFolder)
{
    return QDir(strFolder).entryList(QDir::Files | QDir::Hidden);
}

// The sheets of a sheet run, with something done to the files once, when the last sheet is first drawn:
// after every page was placed and before the job's document is written.
class ChangingPages : public SheetRunPages
{
public:
    ChangingPages(CSheetRun& run, std::vector<CSheetRun::Sheet> sheets, std::function<bool()> fnChange)
        : SheetRunPages(run, std::move(sheets)), m_fnChange(std::move(fnChange))
    {
    }
    int DrawPage(int nPage, CViewDevice& device, double dUnitsPerMm, int nColorMode,
                 CKestrinContex* pContext) override
    {
        const int nCut = SheetRunPages::DrawPage(nPage, device, dUnitsPerMm, nColorMode, pContext);
        if (nPage + 1 == GetPageCount() && !m_bChanged)
        {
            m_bChanged = true;
            EXPECT_TRUE(m_fnChange());
        }
        return nCut;
    }

    std::function<bool()> m_fnChange;
    bool m_bChanged = false;
};

class OutputJobTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        m_invoices.Make(3, kSizes);
        Reset();
    }
    void Reset()
    {
        m_report.Empty();
        m_request = COutputJobRequest();
        QDir(m_dir.filePath(QStringLiteral("tmp"))).removeRecursively();
        QDir(m_dir.filePath(QStringLiteral("out"))).removeRecursively();
        m_strTemp = m_dir.filePath(QStringLiteral("tmp"));
        m_strOut = m_dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(m_strTemp));
        ASSERT_TRUE(QDir().mkpath(m_strOut));
        m_context.m_pReport = &m_report;
        m_request.m_strTempFolder = m_strTemp;
        m_request.m_strOutputFolder = m_strOut;
        m_request.m_nOverlayDpi = 150;
        m_request.m_nFileTimeoutMs = 2000;
    }
    void TearDown() override { QvSpooler::SetFactory({}); }

    void Name(int nKind, const char* pszExtension)
    {
        m_request.m_nKind = nKind;
        m_request.m_strTempFileName =
            MakeTempFileName(m_strTemp, QString::fromLatin1(pszExtension).toLower());
        m_request.m_strOutputFileName = QStringLiteral("任务") + QString::fromLatin1(pszExtension);
    }

    InvoiceSet m_invoices;
    QTemporaryDir m_dir;
    QString m_strTemp;
    QString m_strOut;
    CReport m_report;
    CKestrinContex m_context;
    COutputJobRequest m_request;
};
} // namespace

TEST_F(OutputJobTest, VirtualPdfPrinterWritesTheJobAndItIsMovedToItsName)
{
    Name(QvJobKind::PdfVirtual, ".PDF");
    SheetRunPages pages(m_invoices.m_run, m_invoices.OnePerSheet(kSizes));
    COutputJob job(
        m_request, pages, [] { return 1; }, &m_context);
    ASSERT_EQ(job.Run(), 1) << job.GetLastError().toStdString();
    EXPECT_TRUE(job.IsOutput());
    EXPECT_EQ(Codes(m_report), std::vector<int>{-1});
    EXPECT_TRUE(m_report.recordDesc(0).contains(job.FinalPath()));
    EXPECT_TRUE(FilesIn(m_strTemp).isEmpty());
    ASSERT_EQ(FilesIn(m_strOut), QStringList{QStringLiteral("任务.PDF")});

    CPdfSource output;
    ASSERT_EQ(output.Open(job.FinalPath()), EPdfReadError::None);
    ASSERT_EQ(output.GetPageCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(output.GetPageSizeMm(i).width(), kSizes[i].width(), 0.01);
        EXPECT_NEAR(output.GetPageSizeMm(i).height(), kSizes[i].height(), 0.01);
        QString strText;
        for (const PdfTextBox& box : output.GetPageTexts(i))
            strText += box.m_strText;
        EXPECT_TRUE(strText.contains(QStringLiteral("电子发票号码%1").arg(1000 + i)))
            << strText.toStdString();
        // The invoice is placed where it was: its rendering matches the source's.
        CPdfSource source;
        ASSERT_EQ(source.Open(m_invoices.m_files[i]), EPdfReadError::None);
        EXPECT_LT(PdfFixtures::MeanDifference(output.RenderPage(i, 72, 72), source.RenderPage(0, 72, 72)),
                  2.0);
    }
}

TEST_F(OutputJobTest, PlotterJobWritesOnePlotWithEverySheet)
{
    Name(QvJobKind::Plt, ".PLT");
    m_request.m_dUnitsPerMm = 20;
    SheetRunPages pages(m_invoices.m_run, m_invoices.OnePerSheet(kSizes));
    COutputJob job(
        m_request, pages, [] { return 1; }, &m_context);
    ASSERT_EQ(job.Run(), 1);
    EXPECT_EQ(Codes(m_report), std::vector<int>{-1});
    QFile file(job.FinalPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray plt = file.readAll();
    EXPECT_TRUE(plt.contains("PS8400,5920;"));
    EXPECT_TRUE(plt.contains("PS5920,8400;"));
    EXPECT_TRUE(plt.contains("PS9600,5600;"));
    EXPECT_EQ(plt.count("PG;"), 3);
}

TEST_F(OutputJobTest, FailuresReportTheirCodesAndLeaveNoFileUnderTheFinalName)
{
    struct Case
    {
        const char* name;
        int nKind;
        std::function<void(OutputJobTest&)> prepare;
        int nAbortAfterCalls; // 0: never
        int nResult;
        std::vector<int> codes;
    } cases[] = {
        {"cancelled while drawing", QvJobKind::PdfVirtual, [](OutputJobTest&) {}, 1, 0, {53}},
        {"cancelled plot", QvJobKind::Plt, [](OutputJobTest&) {}, 2, 0, {53}},
        {"queue that never writes the file",
         QvJobKind::PdfQueue,
         [](OutputJobTest& t) { t.m_request.m_nFileTimeoutMs = 600; },
         0,
         1,
         {52}},
        {"time-out of 0",
         QvJobKind::PdfQueue,
         [](OutputJobTest& t) { t.m_request.m_nFileTimeoutMs = 0; },
         0,
         1,
         {52}},
        // A file that was never written is reported at once, not awaited for the time-out.
        {"virtual printer cannot write",
         QvJobKind::PdfVirtual,
         [](OutputJobTest& t)
         {
             t.m_request.m_strTempFolder = t.m_dir.filePath(QStringLiteral("missing"));
             t.m_request.m_nFileTimeoutMs = 120000;
         },
         0,
         1,
         {17}},
        {"queue that refuses the job",
         QvJobKind::PdfQueue,
         [](OutputJobTest& t)
         {
             t.m_request.m_strPrinter = QStringLiteral("Nowhere");
             t.m_request.m_nFileTimeoutMs = 120000;
         },
         0,
         1,
         {17}},
        {"plot cannot be written",
         QvJobKind::Plt,
         [](OutputJobTest& t)
         {
             t.m_request.m_strTempFolder = t.m_dir.filePath(QStringLiteral("missing"));
             t.m_request.m_nFileTimeoutMs = 120000;
         },
         0,
         1,
         {17}},
        {"cancelled while waiting", QvJobKind::PdfQueue, [](OutputJobTest&) {}, 5, 0, {53}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reset();
        // A PDF queue that takes jobs, and never writes the file.
        FakeSpooler::Install()->printers["Office"] = QvPrinterInfo();
        m_request.m_strPrinter = QStringLiteral("Office");
        Name(c.nKind, c.nKind == QvJobKind::Plt ? ".PLT" : ".PDF");
        c.prepare(*this);
        SheetRunPages pages(m_invoices.m_run, m_invoices.OnePerSheet(kSizes));
        int nCalls = 0;
        COutputJob job(
            m_request, pages, [&] { return c.nAbortAfterCalls && ++nCalls >= c.nAbortAfterCalls ? 0 : 1; },
            &m_context);
        EXPECT_EQ(job.Run(), c.nResult);
        EXPECT_FALSE(job.IsOutput());
        EXPECT_EQ(Codes(m_report), c.codes);
        EXPECT_TRUE(FilesIn(m_strOut).isEmpty());
        EXPECT_TRUE(FilesIn(m_strTemp).isEmpty());
        if (c.nAbortAfterCalls == 1 || c.nAbortAfterCalls == 2)
        {
            EXPECT_LT(pages.m_nDrawn, 3);
        }
        TearDown();
    }
}

TEST_F(OutputJobTest, AFileThatCannotBeMovedIsReportedAndTheExistingOneKept)
{
    Name(QvJobKind::PdfVirtual, ".PDF");
    {
        QFile taken(QDir(m_strOut).filePath(m_request.m_strOutputFileName));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("someone else's");
    }
    SheetRunPages pages(m_invoices.m_run, m_invoices.OnePerSheet(kSizes));
    COutputJob job(
        m_request, pages, [] { return 1; }, &m_context);
    EXPECT_EQ(job.Run(), 1);
    EXPECT_FALSE(job.IsOutput());
    ASSERT_EQ(Codes(m_report), std::vector<int>{17});
    EXPECT_EQ(m_report.recordUserMessage1(0), COutputJob::kSource);
    EXPECT_EQ(m_report.recordUserMessage2(0), job.FinalPath());
    QFile kept(job.FinalPath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("someone else's"));
}

TEST(VirtualPdfPrinter, NamedByTheSettingsOrPdfCreator)
{
    EXPECT_EQ(CVirtualPdfPrinter::GetPrinterName(QString()), QStringLiteral("PDFCreator"));
    EXPECT_EQ(CVirtualPdfPrinter::GetPrinterName(QStringLiteral("Adobe PDF")), QStringLiteral("Adobe PDF"));
}

TEST_F(OutputJobTest, TheDocumentEndsOnceWhenItsFileIsWrittenAndBeforeItIsAwaited)
{
    const struct
    {
        int nKind;
        const char* extension;
    } cases[] = {{QvJobKind::PdfVirtual, ".PDF"}, {QvJobKind::Plt, ".PLT"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.extension);
        Reset();
        Name(c.nKind, c.extension);
        SheetRunPages pages(m_invoices.m_run, m_invoices.OnePerSheet(kSizes));
        COutputJob job(
            m_request, pages, [] { return 1; }, &m_context);
        int nEnded = 0;
        bool bTempThere = false;
        bool bFinalThere = true;
        job.SetDocumentEnded(
            [&]
            {
                ++nEnded;
                bTempThere = QFile::exists(job.TempPath());
                bFinalThere = QFile::exists(job.FinalPath());
            });
        ASSERT_EQ(job.Run(), 1) << job.GetLastError().toStdString();
        EXPECT_EQ(nEnded, 1);
        EXPECT_TRUE(bTempThere);
        EXPECT_FALSE(bFinalThere);
        EXPECT_TRUE(QFile::exists(job.FinalPath()));
    }
}

TEST_F(OutputJobTest, APrinterJobIsOutputOnlyWhenCupsTookItAndNobodyCancelledIt)
{
    using S = QvJobState;
    const QvJobStatus pending{S::Pending, true, false, {}};
    const QvJobStatus held{S::Held, true, false, "job-hold-until-specified"};
    const QvJobStatus stopped{S::Pending, true, true, "Paused"};
    const QvJobStatus done{S::Completed, true, false, {}};
    const QvJobStatus noAnswer{S::Unknown, false, false, {}};
    const struct
    {
        const char* name;
        bool bRefuse;
        std::vector<QvJobStatus> script;
        std::vector<int> answers; // given to the questions in turn
        int nResult;
        bool bDelivered;
        bool bCancelledInCups;
        int nQuestions;
        int nMessages;
        std::vector<int> codes;
    } cases[] = {
        {"printed", false, {pending, done}, {}, 1, true, false, 0, 0, {QvCode::Message}},
        {"refused by the queue", true, {}, {}, 0, false, false, 0, 1, {QvCode::ErrorExportFile}},
        {"cancelled in CUPS",
         false,
         {pending, {S::Canceled, true, false, {}}},
         {},
         1,
         false,
         false,
         0,
         0,
         {QvCode::ErrorExportFile}},
        {"aborted by CUPS",
         false,
         {{S::Aborted, true, false, "printer-stopped"}},
         {},
         1,
         false,
         false,
         0,
         0,
         {QvCode::ErrorExportFile}},
        {"held, the user cancels",
         false,
         {held},
         {COutputJob::eCancelJob},
         0,
         false,
         true,
         1,
         0,
         {QvCode::FileOutputCancelled}},
        {"held, the user waits, then it prints",
         false,
         {held, held, done},
         {COutputJob::eKeepWaiting},
         1,
         true,
         false,
         1,
         0,
         {QvCode::Message}},
        {"stopped queue, nobody answers",
         false,
         {stopped},
         {COutputJob::eNoAnswer},
         1,
         true,
         false,
         1,
         0,
         {QvCode::Message}},
        {"the spooler does not answer for a while",
         false,
         {noAnswer, noAnswer, done},
         {},
         1,
         true,
         false,
         0,
         0,
         {QvCode::Message}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reset();
        std::shared_ptr<FakeSpoolerState> pState = FakeSpooler::Install();
        pState->printers["Office"].strName = "Office";
        if (c.bRefuse)
            pState->refusing["Office"] = "client-error-not-accepting-jobs 纸盒维修中";
        pState->script = c.script;
        SheetRunPages pages(m_invoices.m_run, m_invoices.OnePerSheet(kSizes));
        m_request.m_nKind = QvJobKind::Printer;
        m_request.m_strPrinter = QStringLiteral("Office");
        COutputJob job(
            m_request, pages, [] { return 1; }, &m_context);
        int nQuestions = 0;
        QStringList messages;
        job.SetWaitAsker(
            [&](const QString& strQuestion, unsigned nTimeoutMs)
            {
                EXPECT_TRUE(strQuestion.contains(QStringLiteral("“Office”"))) << strQuestion.toStdString();
                EXPECT_EQ(nTimeoutMs, 2000u);
                const int nAnswer = nQuestions < static_cast<int>(c.answers.size()) ? c.answers[nQuestions]
                                                                                    : COutputJob::eNoAnswer;
                ++nQuestions;
                return nAnswer;
            });
        job.SetMessageShower([&](const QString& strText) { messages << strText; });
        EXPECT_EQ(job.Run(), c.nResult);
        EXPECT_EQ(job.IsOutput(), c.bDelivered);
        EXPECT_EQ(nQuestions, c.nQuestions);
        EXPECT_EQ(messages.size(), c.nMessages);
        EXPECT_EQ(Codes(m_report), c.codes);
        const bool bCancelledInCups = !pState->jobs.empty() && pState->jobs.begin()->second.bCancelled;
        EXPECT_EQ(bCancelledInCups, c.bCancelledInCups);
        if (c.bRefuse)
        {
            // The user reads CUPS's reason in words and the queue's own.
            ASSERT_EQ(messages.size(), 1);
            EXPECT_TRUE(messages[0].endsWith(QStringLiteral("：打印机不接受新的打印作业（纸盒维修中）")))
                << messages[0].toStdString();
            EXPECT_EQ(m_report.recordDesc(0), messages[0]);
        }
    }
}

TEST_F(OutputJobTest, AHeldJobWithoutAnyoneToAskWaitsOutTheTimeOutAndStaysQueued)
{
    std::shared_ptr<FakeSpoolerState> pState = FakeSpooler::Install();
    pState->printers["Office"].strName = "Office";
    pState->script = {{QvJobState::Held, true, false, {}}};
    SheetRunPages pages(m_invoices.m_run, m_invoices.OnePerSheet(kSizes));
    m_request.m_nKind = QvJobKind::Printer;
    m_request.m_strPrinter = QStringLiteral("Office");
    m_request.m_nFileTimeoutMs = 300;
    COutputJob job(
        m_request, pages, [] { return 1; }, &m_context);
    EXPECT_EQ(job.Run(), 1);
    EXPECT_TRUE(job.IsOutput());
    EXPECT_FALSE(pState->jobs.begin()->second.bCancelled);
    ASSERT_EQ(m_report.nRecords(), 1u);
    EXPECT_TRUE(m_report.recordDesc(0).contains(QStringLiteral("留在打印机“Office”的队列中")))
        << m_report.recordDesc(0).toStdString();
    // The user's abort while a job is followed cancels it in CUPS.
    Reset();
    m_request.m_nKind = QvJobKind::Printer;
    m_request.m_strPrinter = QStringLiteral("Office");
    pState->script = {{QvJobState::Pending, true, false, {}}};
    // The user aborts once CUPS has the job.
    COutputJob aborted(
        m_request, pages, [&] { return pState->jobs.size() < 2 ? 1 : 0; }, &m_context);
    EXPECT_EQ(aborted.Run(), 0);
    EXPECT_FALSE(aborted.IsOutput());
    ASSERT_EQ(pState->jobs.size(), 2u);
    EXPECT_TRUE(pState->jobs.rbegin()->second.bCancelled);
    EXPECT_EQ(Codes(m_report), std::vector<int>{QvCode::FileOutputCancelled});
}

// A stop that comes while a job is handed to CUPS, but is seen only once CUPS has the whole document: the
// user's cancel still cancels the job in CUPS; a stop that leaves jobs to their queues (a signal to the
// command line) leaves it there, handed over, as it does a job CUPS holds.
TEST_F(OutputJobTest, AStopSeenAfterCupsTookTheWholeJobCancelsItOnlyWhereJobsAreNotLeftToTheirQueues)
{
    for (const bool bLeave : {false, true})
    {
        SCOPED_TRACE(bLeave ? "left to the queue" : "cancelled");
        Reset();
        std::shared_ptr<FakeSpoolerState> pState = FakeSpooler::Install();
        pState->printers["Office"].strName = "Office";
        pState->script = {{QvJobState::Pending, true, false, {}}};
        // The submit returns only after the stop was seen: the stop falls between CUPS taking the document
        // and the job hearing it did.
        std::atomic<bool> bSubmitted = false;
        std::atomic<bool> bStopSeen = false;
        pState->fnSubmitted = [&](int)
        {
            bSubmitted = true;
            while (!bStopSeen)
                std::this_thread::yield();
        };
        SheetRunPages pages(m_invoices.m_run, m_invoices.OnePerSheet(kSizes));
        m_request.m_nKind = QvJobKind::Printer;
        m_request.m_strPrinter = QStringLiteral("Office");
        COutputJob job(
            m_request, pages,
            [&]
            {
                if (!bSubmitted)
                    return 1;
                bStopSeen = true;
                return 0;
            },
            &m_context);
        job.SetLeaveToSpooler([&] { return bLeave && bStopSeen.load(); });
        EXPECT_EQ(job.Run(), bLeave ? 1 : 0);
        EXPECT_EQ(job.IsOutput(), bLeave);
        ASSERT_EQ(pState->jobs.size(), 1u);
        EXPECT_EQ(pState->jobs.begin()->second.bCancelled, !bLeave);
        EXPECT_EQ(Codes(m_report), std::vector<int>{bLeave ? QvCode::Message : QvCode::FileOutputCancelled});
        if (bLeave)
        {
            EXPECT_TRUE(m_report.recordDesc(0).contains(QStringLiteral("Office")))
                << m_report.recordDesc(0).toStdString();
        }
    }
}

// An invoice removed or replaced after its page was placed, before the output is written, costs the job
// only that invoice: the others are written, by a sheet run and by an output job alike, and the report
// names the file and the page. The output job composes again without it, so that no sheet goes out
// without its invoice; a sheet run leaves its place empty.
TEST_F(OutputJobTest, AnInvoiceChangedAfterItsPageWasPlacedIsLeftOutAndNamed)
{
    const QString strVictim = m_invoices.m_files[1];
    const std::vector<InvoiceFileChange> changes = InvoiceFileChanges(strVictim, kSizes[1]);
    for (const auto& c : changes)
    {
        for (const bool bJob : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (bJob ? " in an output job" : " in a sheet run"));
            Reset();
            // The invoices as they were, read anew.
            m_invoices.Make(3, kSizes);
            QString strOut;
            if (bJob)
            {
                Name(QvJobKind::PdfVirtual, ".PDF");
                ChangingPages pages(m_invoices.m_run, m_invoices.OnePerSheet(kSizes), c.change);
                COutputJob job(
                    m_request, pages, [] { return 1; }, &m_context);
                ASSERT_EQ(job.Run(), 1) << job.GetLastError().toStdString();
                EXPECT_TRUE(job.IsOutput());
                EXPECT_TRUE(job.GetPageNotes().empty());
                ASSERT_EQ(job.GetInvoicesLeftOut().size(), 1u);
                EXPECT_EQ(job.GetInvoicesLeftOut().front().m_strPath, strVictim);
                ASSERT_EQ(pages.m_leftOut.size(), 1u);
                EXPECT_EQ(pages.m_leftOut.front().first, strVictim);
                EXPECT_EQ(Codes(m_report), (std::vector<int>{17, -1}));
                EXPECT_EQ(m_report.recordDesc(0),
                          QStringLiteral("发票01.pdf:   第1页无法输出，整张发票未打印（%1）").arg(c.why));
                strOut = job.FinalPath();
            }
            else
            {
                CSheetRun& run = m_invoices.m_run;
                run.GetOptions().m_pReport = &m_report;
                CPdfSheetComposer composer(32, run.GetOptions().m_nOverlayDpi);
                ASSERT_TRUE(run.DrawSheets(m_invoices.OnePerSheet(kSizes), composer));
                ASSERT_TRUE(c.change());
                strOut = m_dir.filePath(QStringLiteral("run.pdf"));
                EXPECT_TRUE(run.WritePdf(composer, strOut)) << run.GetLastError().toStdString();
                run.GetOptions().m_pReport = nullptr;
                EXPECT_EQ(Codes(m_report), std::vector<int>{17});
            }
            if (!bJob)
            {
                EXPECT_EQ(m_report.recordDesc(0),
                          QStringLiteral("发票01.pdf:   第1页无法输出，已略去（%1）").arg(c.why));
            }
            EXPECT_EQ(m_report.recordUserMessage2(0), strVictim);
            int nPages = 0;
            const QString strTexts = PdfFileTexts(strOut, &nPages);
            // The job's file has no sheet for the invoice left out.
            EXPECT_EQ(nPages, bJob ? 2 : 3);
            EXPECT_TRUE(strTexts.contains(QStringLiteral("电子发票号码1000"))) << strTexts.toStdString();
            EXPECT_TRUE(strTexts.contains(QStringLiteral("电子发票号码1002"))) << strTexts.toStdString();
            EXPECT_FALSE(strTexts.contains(QStringLiteral("电子发票号码1001")));
            EXPECT_FALSE(strTexts.contains(QStringLiteral("替换的发票")));
        }
    }
}

// A job that leaves an invoice out is kept once, right before the composition that goes is handed over: the
// invoice already left out and only the sheets that go among the job's pages (their rows are what is kept),
// a printer job before CUPS has any of it, a file job before its file stands under its final name.
TEST_F(OutputJobTest, AJobThatLeavesAnInvoiceOutIsKeptOnceWithOnlyTheSheetsThatGo)
{
    const QString strVictim = m_invoices.m_files[1];
    for (const auto& c : InvoiceFileChanges(strVictim, kSizes[1]))
    {
        for (const bool bPrinter : {true, false})
        {
            SCOPED_TRACE(std::string(c.name) + (bPrinter ? " in a printer job" : " in a file job"));
            Reset();
            m_invoices.Make(3, kSizes);
            std::shared_ptr<FakeSpoolerState> pState = FakeSpooler::Install();
            pState->printers["Office"].strName = "Office";
            if (bPrinter)
            {
                m_request.m_nKind = QvJobKind::Printer;
                m_request.m_strPrinter = QStringLiteral("Office");
                m_request.m_strDocumentName = QStringLiteral("任务_Office");
                m_request.m_strJobKey = QStringLiteral("0f4e2c1a-7d3b-4c5e-8a9f-1b2c3d4e5f60");
            }
            else
                Name(QvJobKind::PdfVirtual, ".PDF");
            ChangingPages pages(m_invoices.m_run, m_invoices.OnePerSheet(kSizes), c.change);
            COutputJob job(
                m_request, pages, [] { return 1; }, &m_context);
            int nKept = 0;
            std::size_t nLeftOutWhenKept = 0;
            int nPagesWhenKept = 0;
            std::size_t nJobsWhenKept = 99;
            bool bInPlaceWhenKept = true;
            job.SetHandOverKeeper(
                [&](const COutputJob::HandOver&, QString&)
                {
                    ++nKept;
                    nLeftOutWhenKept = pages.m_leftOut.size();
                    nPagesWhenKept = pages.GetPageCount();
                    nJobsWhenKept = pState->jobs.size();
                    bInPlaceWhenKept = !bPrinter && QFileInfo::exists(job.FinalPath());
                    return true;
                },
                {});
            ASSERT_EQ(job.Run(), 1) << job.GetLastError().toStdString();
            EXPECT_TRUE(job.IsOutput());
            ASSERT_EQ(job.GetInvoicesLeftOut().size(), 1u);
            EXPECT_EQ(nKept, 1);
            EXPECT_EQ(nLeftOutWhenKept, 1u);
            EXPECT_EQ(nPagesWhenKept, 2);
            EXPECT_EQ(nJobsWhenKept, 0u);
            EXPECT_FALSE(bInPlaceWhenKept);
            EXPECT_EQ(pState->jobs.size(), bPrinter ? 1u : 0u);
            if (!bPrinter)
            {
                int nPages = 0;
                const QString strTexts = PdfFileTexts(job.FinalPath(), &nPages);
                EXPECT_EQ(nPages, 2);
                EXPECT_FALSE(strTexts.contains(QStringLiteral("电子发票号码1001")));
            }
        }
    }
}

TEST(RunBesideEventLoop, TheWorkRunsOnAThreadOfItsOwnWhileTheCallerTurnsAndHearsTheCancel)
{
    // Each work waits for what only the caller's turns can give it, so that none of the cases can pass with
    // the work run on the caller's thread or without the caller turning meanwhile.
    const struct
    {
        const char* what;
        int nGoOnTurns; // the abort procedure says "go on" this many times, then "stop"
        bool bWaitForCancel;
        bool bExpected;
    } cases[] = {
        {"ends while the caller turns", 1000000, false, true},
        {"cancelled while it runs", 3, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::atomic<int> nTurns = 0;
        std::atomic<int> nTurnsInWork = -1;
        std::thread::id workThread;
        const bool bResult = RunBesideEventLoop(
            [&](const std::atomic<bool>& bCancelled)
            {
                workThread = std::this_thread::get_id();
                while (c.bWaitForCancel ? !bCancelled.load() : nTurns.load() < 3)
                    std::this_thread::yield();
                nTurnsInWork = nTurns.load();
            },
            [&] { return ++nTurns <= c.nGoOnTurns ? 1 : 0; });
        EXPECT_EQ(bResult, c.bExpected);
        EXPECT_NE(workThread, std::this_thread::get_id());
        EXPECT_GE(nTurnsInWork.load(), 3);
        // After a cancel the abort procedure is not asked again.
        if (c.bWaitForCancel)
        {
            EXPECT_EQ(nTurns.load(), c.nGoOnTurns + 1);
        }
        EXPECT_EQ(OutputWorksBesideEventLoop(), 0);
    }
    // What the work throws comes to the caller.
    EXPECT_THROW(RunBesideEventLoop([](const std::atomic<bool>&) { throw std::runtime_error("broken"); },
                                    [] { return 1; }),
                 std::runtime_error);
    EXPECT_EQ(OutputWorksBesideEventLoop(), 0);
}

// A job is kept (its rows on the machine) right before it is handed over: a printer job before CUPS has it,
// under a title holding the job's key, CUPS's id told once the queue took it; a file job before its file
// stands under its final name, with the size it has there. A job that cannot be kept does not go.
TEST_F(OutputJobTest, AJobIsKeptRightBeforeItIsHandedOverAndDoesNotGoWhereItCannotBe)
{
    for (const bool bKept : {true, false})
    {
        SCOPED_TRACE(bKept ? "kept" : "not kept");
        Reset();
        std::shared_ptr<FakeSpoolerState> pState = FakeSpooler::Install();
        pState->printers["Office"].strName = "Office";
        SheetRunPages pages(m_invoices.m_run, m_invoices.OnePerSheet(kSizes));
        m_request.m_nKind = QvJobKind::Printer;
        m_request.m_strPrinter = QStringLiteral("Office");
        m_request.m_strDocumentName = QString(120, QChar(0x4efb)) + QStringLiteral("_Office");
        m_request.m_strJobKey = QStringLiteral("6b0c3f9e-0b7d-4f0e-9a55-3e2f2b1c0d9a");
        COutputJob job(
            m_request, pages, [] { return 1; }, &m_context);
        COutputJob::HandOver kept;
        size_t nJobsWhenKept = 99;
        int nTaken = 0;
        job.SetHandOverKeeper(
            [&](const COutputJob::HandOver& what, QString& strError)
            {
                kept = what;
                nJobsWhenKept = pState->jobs.size();
                strError = QStringLiteral("disk full");
                return bKept;
            },
            [&](int nJob) { nTaken = nJob; });
        EXPECT_EQ(job.Run(), bKept ? 1 : 0);
        EXPECT_EQ(nJobsWhenKept, 0u);
        EXPECT_EQ(kept.m_strQueue, QStringLiteral("Office"));
        EXPECT_EQ(kept.m_strTitle, job.SpoolerTitle());
        // The title fits CUPS's names and ends with the key, whatever the document's name.
        EXPECT_LE(kept.m_strTitle.toUtf8().size(), 255);
        EXPECT_TRUE(kept.m_strTitle.endsWith(QStringLiteral(" #") + m_request.m_strJobKey));
        EXPECT_TRUE(kept.m_strTitle.startsWith(QString(40, QChar(0x4efb))));
        EXPECT_EQ(job.IsOutput(), bKept);
        ASSERT_EQ(pState->jobs.size(), bKept ? 1u : 0u);
        if (bKept)
        {
            EXPECT_EQ(pState->jobs.begin()->second.strTitle, kept.m_strTitle.toStdString());
            EXPECT_EQ(nTaken, pState->jobs.begin()->first);
        }
        else
        {
            EXPECT_EQ(nTaken, 0);
            EXPECT_TRUE(job.GetLastError().contains(QStringLiteral("disk full")));
            EXPECT_EQ(Codes(m_report), std::vector<int>{QvCode::ErrorExportFile});
        }

        Reset();
        Name(QvJobKind::PdfVirtual, ".PDF");
        COutputJob file(
            m_request, pages, [] { return 1; }, &m_context);
        bool bInPlaceWhenKept = true;
        file.SetHandOverKeeper(
            [&](const COutputJob::HandOver& what, QString&)
            {
                kept = what;
                bInPlaceWhenKept = QFileInfo::exists(file.FinalPath());
                return bKept;
            },
            {});
        EXPECT_EQ(file.Run(), 1);
        EXPECT_FALSE(bInPlaceWhenKept);
        EXPECT_EQ(kept.m_strFile, file.FinalPath());
        EXPECT_TRUE(kept.m_strQueue.isEmpty());
        EXPECT_EQ(file.IsOutput(), bKept);
        EXPECT_EQ(QFileInfo::exists(file.FinalPath()), bKept);
        if (bKept)
        {
            EXPECT_EQ(QFileInfo(file.FinalPath()).size(), kept.m_nFileSize);
        }
    }
}

namespace
{
// Sheets of a sheet run that hold no invoice's page: empty sheets, or a summary of nothing, as a job made of
// sheets whose pages were all printed before would be.
class NoInvoicePages : public SheetRunPages
{
public:
    using SheetRunPages::SheetRunPages;
    bool HoldsInvoicePage(int /*nPage*/) const override { return false; }
};
} // namespace

// A job none of whose sheets holds an invoice's page goes nowhere, for every kind of output: no file, no job
// in the queue, nothing handed over, and it is not output.
TEST_F(OutputJobTest, AJobWithoutAnInvoicePageOnItsSheetsIsNotSent)
{
    const struct
    {
        const char* name;
        int nKind;
        const char* pszExtension;
    } cases[] = {{"PDF file", QvJobKind::PdfVirtual, ".PDF"},
                 {"plot file", QvJobKind::Plt, ".PLT"},
                 {"printer", QvJobKind::Printer, nullptr}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reset();
        std::shared_ptr<FakeSpoolerState> pState = FakeSpooler::Install();
        pState->printers["Office"].strName = "Office";
        if (c.pszExtension)
            Name(c.nKind, c.pszExtension);
        else
        {
            m_request.m_nKind = c.nKind;
            m_request.m_strPrinter = QStringLiteral("Office");
        }
        NoInvoicePages pages(m_invoices.m_run, m_invoices.OnePerSheet(kSizes));
        COutputJob job(
            m_request, pages, [] { return 1; }, &m_context);
        int nKept = 0;
        job.SetHandOverKeeper(
            [&](const COutputJob::HandOver&, QString&)
            {
                ++nKept;
                return true;
            },
            [](int) {});
        EXPECT_EQ(job.Run(), 1);
        EXPECT_FALSE(job.IsOutput());
        EXPECT_TRUE(job.IsLeftEmpty());
        EXPECT_EQ(nKept, 0);
        EXPECT_TRUE(pState->jobs.empty());
        EXPECT_TRUE(FilesIn(m_strOut).isEmpty()) << FilesIn(m_strOut).join(' ').toStdString();
    }
}
