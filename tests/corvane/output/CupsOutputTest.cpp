#include "corvane/printing/PrintPreviewCore.h"
#include "morrowfen/drawing/PainterViewDevice.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/corvane/output/OutputTestSupport.h"
#include "tests/corvane/output/PassTestSupport.h"
#include "tests/support/CupsTestServer.h"
#include "tests/support/ThreeRenderers.h"

#include <cups/cups.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include "tests/quillstone/compose/PdfRecolourFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace
{
std::unique_ptr<CupsTestServer> s_pServer;
std::string s_strError;

// What CUPS recorded of a job.
struct JobRecord
{
    std::string strMedia;
    int nOrientation = 0;
    int nCopies = 0;
    std::string strColor;
    std::string strScaling;
    std::string strSides;
    int nState = 0;
    int nPages = 0; // of the document kept in the spool folder
};

JobRecord ReadJob(int nJob)
{
    JobRecord record;
    ipp_t* pRequest = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char szUri[256];
    httpAssembleURIf(HTTP_URI_CODING_ALL, szUri, sizeof szUri, "ipp", nullptr, "localhost", 0, "/jobs/%d",
                     nJob);
    ippAddString(pRequest, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, szUri);
    ippAddString(pRequest, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ipp_t* pResponse = cupsDoRequest(CUPS_HTTP_DEFAULT, pRequest, "/");
    if (pResponse == nullptr)
        return record;
    if (ipp_attribute_t* p = ippFindAttribute(pResponse, "media", IPP_TAG_ZERO))
        record.strMedia = ippGetString(p, 0, nullptr);
    if (ipp_attribute_t* p = ippFindAttribute(pResponse, "orientation-requested", IPP_TAG_ENUM))
        record.nOrientation = ippGetInteger(p, 0);
    if (ipp_attribute_t* p = ippFindAttribute(pResponse, "copies", IPP_TAG_INTEGER))
        record.nCopies = ippGetInteger(p, 0);
    if (ipp_attribute_t* p = ippFindAttribute(pResponse, "print-color-mode", IPP_TAG_ZERO))
        record.strColor = ippGetString(p, 0, nullptr);
    if (ipp_attribute_t* p = ippFindAttribute(pResponse, "print-scaling", IPP_TAG_ZERO))
        record.strScaling = ippGetString(p, 0, nullptr);
    if (ipp_attribute_t* p = ippFindAttribute(pResponse, "sides", IPP_TAG_ZERO))
        record.strSides = ippGetString(p, 0, nullptr);
    if (ipp_attribute_t* p = ippFindAttribute(pResponse, "job-state", IPP_TAG_ENUM))
        record.nState = ippGetInteger(p, 0);
    ippDelete(pResponse);
    char szFile[32];
    std::snprintf(szFile, sizeof szFile, "d%05d-001", nJob);
    CPdfSource document;
    if (document.Open(QString::fromStdString((s_pServer->SpoolFolder() / szFile).string())) ==
        EPdfReadError::None)
        record.nPages = document.GetPageCount();
    return record;
}

std::vector<int> JobIds(const char* pszPrinter)
{
    std::vector<int> ids;
    cups_job_t* pJobs = nullptr;
    const int nJobs = cupsGetJobs2(CUPS_HTTP_DEFAULT, &pJobs, pszPrinter, 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < nJobs; ++i)
        ids.push_back(pJobs[i].id);
    cupsFreeJobs(nJobs, pJobs);
    std::sort(ids.begin(), ids.end());
    return ids;
}

class CupsOutputTest : public PassTestBase
{
protected:
    static void SetUpTestSuite()
    {
        if (!CupsTestServer::Available())
            return;
        s_pServer = std::make_unique<CupsTestServer>();
        s_strError = s_pServer->Start();
        if (s_strError.empty())
            s_strError = s_pServer->Admin(
                "-p Office -E -v file:///dev/null -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
    }
    static void TearDownTestSuite() { s_pServer.reset(); }
    void SetUp() override
    {
        if (!CupsTestServer::Available())
            GTEST_SKIP() << "cupsd and lpadmin are not installed";
        ASSERT_TRUE(s_strError.empty()) << s_strError;
        PassTestBase::SetUp();
        // The real spooler, on the test's own daemon; its filters may take their time on a loaded machine.
        QvSpooler::SetFactory(nullptr);
        MainUserPreference::m_nFileOutputTimeout = 120000;
    }
};
} // namespace

TEST_F(CupsOutputTest, TwentyMixedInvoicesArriveAsJobsWithTheirPaper)
{
    AddInvoices(20, {QSizeF(210, 148), QSizeF(148, 210), QSizeF(200, 100), QSizeF(100, 180)});
    m_pDoc->Project().TaskType = 0;
    m_print->m_strPrinterName = QStringLiteral("Office");
    m_print->m_nColorMode = 2;
    ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
    const std::vector<int> before = JobIds("Office");
    const std::size_t nLogged = Logged().size();

    CPrintingPass(*this, m_report).OnFilePrint();
    // One line for each job that CUPS printed, and nothing else.
    ASSERT_GT(m_report.nRecords(), 0u);
    for (unsigned i = 0; i < m_report.nRecords(); ++i)
    {
        EXPECT_EQ(m_report.recordCode(i), QvCode::Message) << m_report.recordDesc(i).toStdString();
        EXPECT_TRUE(m_report.recordDesc(i).contains(QStringLiteral("已由打印机“Office”打印完成")))
            << m_report.recordDesc(i).toStdString();
    }
    EXPECT_EQ(m_nPosted, 1);
    EXPECT_EQ(Logged().size() - nLogged, 20u);

    std::vector<int> jobs = JobIds("Office");
    jobs.erase(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(before.size()));
    ASSERT_FALSE(jobs.empty());
    int nPages = 0;
    for (int nJob : jobs)
    {
        SCOPED_TRACE(nJob);
        const JobRecord job = ReadJob(nJob);
        EXPECT_EQ(job.nState, IPP_JSTATE_COMPLETED);
        EXPECT_EQ(job.strMedia.rfind("iso_a4_210x297mm", 0), 0u) << job.strMedia;
        EXPECT_TRUE(job.nOrientation == IPP_ORIENT_PORTRAIT || job.nOrientation == IPP_ORIENT_LANDSCAPE);
        EXPECT_EQ(job.nCopies, 1);
        EXPECT_EQ(job.strColor, "monochrome");
        nPages += job.nPages;
    }
    // Every sheet of the view was printed, once.
    EXPECT_EQ(static_cast<std::size_t>(nPages), m_pages.size());
}

TEST_F(CupsOutputTest, AJobCarriesItsOptionsAndIsFollowedToItsEnd)
{
    InvoiceSet invoices;
    invoices.Make(2, {QSizeF(297, 210)});
    SheetRunPages pages(invoices.m_run, invoices.OnePerSheet({QSizeF(297, 210)}));
    COutputJobRequest request;
    request.m_nKind = QvJobKind::Printer;
    request.m_strPrinter = QStringLiteral("Office");
    request.m_strDocumentName = QStringLiteral("任务_Office");
    request.m_bLandscape = true;
    request.m_nCopies = 3;
    request.m_nColorMode = 1;
    request.m_nOverlayDpi = 150;
    CReport report;
    CKestrinContex context;
    context.m_pReport = &report;
    COutputJob job(
        request, pages, [] { return 1; }, &context);
    ASSERT_EQ(job.Run(), 1) << job.GetLastError().toStdString();
    ASSERT_GT(job.GetSpoolerJob(), 0);
    const JobRecord record = ReadJob(job.GetSpoolerJob());
    EXPECT_EQ(record.nState, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(record.strMedia.rfind("iso_a4_210x297mm", 0), 0u) << record.strMedia;
    EXPECT_EQ(record.nOrientation, IPP_ORIENT_LANDSCAPE);
    EXPECT_EQ(record.nCopies, 3);
    EXPECT_EQ(record.strColor, "color");
    // The filters keep the sheet as composed.
    EXPECT_EQ(record.strScaling, "none");
    EXPECT_EQ(record.nPages, 2);
    ASSERT_EQ(report.nRecords(), 1u);
    EXPECT_EQ(report.recordDesc(0),
              QStringLiteral("打印作业%1（2页）已由打印机“Office”打印完成").arg(job.GetSpoolerJob()));
    EXPECT_TRUE(job.IsOutput());

    // A queue that does not exist takes no job.
    request.m_strPrinter = QStringLiteral("Nowhere");
    COutputJob missing(
        request, pages, [] { return 1; }, &context);
    EXPECT_EQ(missing.Run(), 0);
    EXPECT_EQ(missing.GetSpoolerJob(), 0);
}

// A queue of a PostScript printer whose file device keeps what CUPS's own filters made of the job (the PDF
// through pdftopdf and pdftops, which renders with Ghostscript): in each colour mode the job carries the
// colour option, and its PostScript drawn by Ghostscript shows the pages as the print preview does.
TEST_F(CupsOutputTest, APostScriptPrinterPrintsEachColourModeAsThePreviewShowsIt)
{
    using namespace ThreeRenderers;
    if (!Installed(ERenderer::Ghostscript))
        GTEST_SKIP() << "gs is not installed";
    QTemporaryDir printed;
    // The daemon's filters and device may run as another user.
    ASSERT_TRUE(QFile::setPermissions(printed.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                          QFileDevice::WriteOther | QFileDevice::ExeOther));
    const QString strJobFile = printed.filePath(QStringLiteral("job.ps"));
    ASSERT_EQ(s_pServer->Admin("-p PostScript -E -v file://" + strJobFile.toStdString() +
                               " -m drv:///sample.drv/generic.ppd"),
              "");

    QStringList paths;
    for (int i = 0; i < 2; ++i)
    {
        paths << m_files.filePath(QStringLiteral("发票%1.pdf").arg(i));
        ASSERT_TRUE(WriteColourInvoice(paths.back(), i));
    }
    // An invoice in the standard Chinese font that is not embedded, with a coloured band first: its texts
    // and everything after the band are kept.
    {
        paths << m_files.filePath(QStringLiteral("宋体发票.pdf"));
        QFile file(paths.back());
        const QByteArray bytes = RecolourFixtures::DrawableFixtures().front().m_bytes;
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    CKestrinContex intake;
    CSheetRun run(m_pDoc->Project());
    for (const CInforDbObjectID& id : run.AddFiles(paths, intake))
        m_windows.push_back(id);
    ASSERT_EQ(m_windows.size(), 3u);
    m_pDoc->Project().TaskType = QvOutputKind::Printer;
    m_print->m_strPrinterName = QStringLiteral("PostScript");

    constexpr int kDpi = 50;
    struct Case
    {
        const char* name;
        int nMode;
        const char* pszOption;
    } cases[] = {{"black and white", QvColorMode::BlackWhite, "monochrome"},
                 {"colour", QvColorMode::Colour, "color"},
                 {"grey", QvColorMode::Grey, "monochrome"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_print->m_nColorMode = c.nMode;
        QFile::remove(strJobFile);
        ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
        const std::size_t nBefore = JobIds("PostScript").size();
        m_report.Empty();
        CPrintingPass(*this, m_report).OnFilePrint();
        ASSERT_EQ(m_report.nRecords(), 1u);
        EXPECT_EQ(m_report.recordCode(0), QvCode::Message) << m_report.recordDesc(0).toStdString();
        const std::vector<int> jobs = JobIds("PostScript");
        ASSERT_EQ(jobs.size(), nBefore + 1);
        const JobRecord job = ReadJob(jobs.back());
        EXPECT_EQ(job.nState, IPP_JSTATE_COMPLETED);
        EXPECT_EQ(job.strColor, c.pszOption);
        EXPECT_EQ(job.strScaling, "none");
        EXPECT_FALSE(job.strMedia.empty());

        CPrintPreviewCore preview(m_pages, m_pDoc->Project(), m_printer);
        preview.Build();
        QString strError;
        const std::vector<QImage> pages = Render(ERenderer::Ghostscript, strJobFile, kDpi, &strError);
        ASSERT_EQ(pages.size(), static_cast<std::size_t>(preview.GetPageCount())) << strError.toStdString();
        for (int n = 0; n < preview.GetPageCount(); ++n)
        {
            SCOPED_TRACE(n);
            const QSizeF size = preview.GetSheet(n).m_size;
            QImage shown(qRound(size.width() * kDpi / 25.4), qRound(size.height() * kDpi / 25.4),
                         QImage::Format_RGB32);
            shown.fill(Qt::white);
            QPainter painter(&shown);
            painter.setRenderHint(QPainter::Antialiasing);
            CPainterViewDevice device(&painter, shown.rect());
            preview.DrawPage(n, device, kDpi / 25.4, nullptr);
            painter.end();
            const QImage& page = pages[static_cast<std::size_t>(n)];
            EXPECT_NEAR(page.width(), shown.width(), 1);
            EXPECT_NEAR(page.height(), shown.height(), 1);
            EXPECT_GT(MeanGrey(shown), 0.6);
            EXPECT_NEAR(MeanGrey(page), MeanGrey(shown), 0.02);
            EXPECT_LT(GreyDifference(page, shown, 3), 0.03);
            if (c.nMode != QvColorMode::Colour)
            {
                EXPECT_LT(ColouredShare(page), 0.0005);
            }
            if (HasFailure())
            {
                shown.save(QStringLiteral("cups-colour-mode-%1-preview-%2.png").arg(c.nMode).arg(n));
                page.save(QStringLiteral("cups-colour-mode-%1-printed-%2.png").arg(c.nMode).arg(n));
            }
        }
    }
}

// Two-sided printing on a PostScript queue with a duplex unit: the job asks for the edge chosen, and with
// blank backs a sheet whose next sheet shows another invoice gets a blank back (the two pages of one
// invoice still share a sheet of paper). A queue without duplex is not asked for two sides. A summary sheet
// in front gets a blank back of its own. The print log counts the job's pages and sheets of paper as printed.
TEST_F(CupsOutputTest, TwoSidedJobsAskForTheirEdgeAndGetBlankBacksWhereAsked)
{
    QTemporaryDir printed;
    ASSERT_TRUE(QFile::setPermissions(printed.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                          QFileDevice::WriteOther | QFileDevice::ExeOther));
    ASSERT_EQ(s_pServer->Admin("-p TwoSided -E -v file://" + printed.filePath(QStringLiteral("job.ps")).toStdString() +
                               " -m drv:///sample.drv/generic.ppd"),
              "");
    // The generic PostScript printer offers two sides once its duplex unit is installed.
    ASSERT_EQ(s_pServer->Admin("-p TwoSided -o Duplex=DuplexNoTumble -o Option1=True"), "");
    QStringList paths;
    const QSizeF a4(200, 280);
    for (int i = 0; i < 3; ++i)
    {
        paths << m_files.filePath(QStringLiteral("发票%1.pdf").arg(i));
        std::vector<PdfFixtures::InvoicePage> pages(i == 0 ? 2 : 1,
                                                   {a4, QStringLiteral("电子发票号码%1").arg(i), Qt::black, false});
        ASSERT_TRUE(PdfFixtures::WriteInvoice(paths.back(), pages));
    }
    CKestrinContex intake;
    CSheetRun run(m_pDoc->Project());
    for (const CInforDbObjectID& id : run.AddFiles(paths, intake))
        m_windows.push_back(id);
    ASSERT_EQ(m_windows.size(), 4u);
    m_pDoc->Project().TaskType = QvOutputKind::Printer;
    struct Case
    {
        const char* name;
        const char* printer;
        int nDuplex;
        int bBlankBacks;
        int bSummary;
        const char* sides;
        int nPages;
        int nSheets;
    } cases[] = {
        {"one-sided", "TwoSided", 0, 0, 0, "one-sided", 4, 4},
        {"long edge", "TwoSided", 1, 0, 0, "two-sided-long-edge", 4, 2},
        // Invoice 0's two pages back to back, invoices 1 and 2 each on a sheet of its own.
        {"short edge, blank backs", "TwoSided", 2, 1, 0, "two-sided-short-edge", 5, 3},
        {"short edge, blank backs, summary", "TwoSided", 2, 1, 1, "two-sided-short-edge", 7, 4},
        {"a queue without duplex", "Office", 1, 1, 0, "one-sided", 5, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_print->m_strPrinterName = QString::fromLatin1(c.printer);
        m_print->m_nDuplex = c.nDuplex;
        m_print->m_bBlankBacks = c.bBlankBacks;
        m_print->m_bSummarySheet = c.bSummary;
        ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
        ASSERT_EQ(m_pages.size(), 4u);
        const std::size_t nBefore = JobIds(c.printer).size();
        const std::size_t nLogged = Logged().size();
        m_report.Empty();
        CPrintingPass(*this, m_report).OnFilePrint();
        const std::vector<int> jobs = JobIds(c.printer);
        ASSERT_EQ(jobs.size(), nBefore + 1);
        const JobRecord job = ReadJob(jobs.back());
        EXPECT_EQ(job.strSides.empty() ? std::string("one-sided") : job.strSides, c.sides);
        EXPECT_EQ(job.nPages, c.nPages);
        EXPECT_EQ(job.strScaling, "none");
        const CLogManager::EventList events = Logged();
        ASSERT_EQ(events.size() - nLogged, 4u);
        for (std::size_t i = nLogged; i < events.size(); ++i)
        {
            const QvSmartPtr<CDrawingEventData> data = events[i]->GetDrawingData();
            ASSERT_FALSE(data.isNull());
            EXPECT_EQ(data->m_nJobPages, c.nPages);
            EXPECT_EQ(data->m_nJobSheets, c.nSheets);
        }
    }
    m_print->m_bSummarySheet = 0;
}

// What CUPS's own filters make of a sheet, on a PostScript queue (pdftopdf and pdftops, drawn by Ghostscript)
// and on a PDF queue (pdftopdf, drawn by poppler), for a portrait and a landscape A4 sheet: every job asks
// for no scaling and names its medium, the page that comes out is an A4 page, and it shows the sheet as
// composed at its own size, turned a quarter at most where the page stands the other way.
TEST_F(CupsOutputTest, FiltersKeepTheSheetsSizeAndTurnOnPostScriptAndPdfQueues)
{
    using namespace ThreeRenderers;
    if (!Installed(ERenderer::Ghostscript) || !Installed(ERenderer::Poppler))
        GTEST_SKIP() << "gs or pdftoppm is not installed";
    QTemporaryDir printed;
    ASSERT_TRUE(QFile::setPermissions(printed.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                          QFileDevice::WriteOther | QFileDevice::ExeOther));
    const struct Queue
    {
        const char* name;
        const char* file;
        const char* model;
        ERenderer renderer;
    } queues[] = {{"PsFilters", "job.ps", "-m drv:///sample.drv/generic.ppd", ERenderer::Ghostscript},
                  {"PdfFilters", "job.pdf", "-P /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd",
                   ERenderer::Poppler}};
    for (const Queue& q : queues)
        ASSERT_EQ(s_pServer->Admin(std::string("-p ") + q.name + " -E -v file://" +
                                   printed.filePath(QString::fromLatin1(q.file)).toStdString() + " " + q.model),
                  "");
    constexpr int kDpi = 40;
    for (const bool bLandscape : {false, true})
    {
        const QSizeF sheet = bLandscape ? QSizeF(297, 210) : QSizeF(210, 297);
        InvoiceSet invoices;
        invoices.Make(1, {sheet});
        SheetRunPages pages(invoices.m_run, invoices.OnePerSheet({sheet}));
        for (const Queue& q : queues)
        {
            SCOPED_TRACE(testing::Message() << q.name << (bLandscape ? " landscape" : " portrait"));
            const QString strOut = printed.filePath(QString::fromLatin1(q.file));
            QFile::remove(strOut);
            COutputJobRequest request;
            request.m_nKind = QvJobKind::Printer;
            request.m_strPrinter = QString::fromLatin1(q.name);
            request.m_strDocumentName = QStringLiteral("纸张");
            request.m_bLandscape = bLandscape;
            request.m_nOverlayDpi = 150;
            CReport report;
            CKestrinContex context;
            context.m_pReport = &report;
            COutputJob job(
                request, pages, [] { return 1; }, &context);
            ASSERT_EQ(job.Run(), 1) << job.GetLastError().toStdString();
            const JobRecord record = ReadJob(job.GetSpoolerJob());
            EXPECT_EQ(record.nState, IPP_JSTATE_COMPLETED);
            EXPECT_EQ(record.strScaling, "none");
            EXPECT_EQ(record.strMedia.rfind("iso_a4_210x297mm", 0), 0u) << record.strMedia;
            EXPECT_EQ(record.nOrientation, bLandscape ? IPP_ORIENT_LANDSCAPE : IPP_ORIENT_PORTRAIT);

            // The sheet as sent, and the page the filters made of it.
            char szSent[32];
            std::snprintf(szSent, sizeof szSent, "d%05d-001", job.GetSpoolerJob());
            QString strError;
            const std::vector<QImage> sent =
                Render(ERenderer::Poppler, QString::fromStdString((s_pServer->SpoolFolder() / szSent).string()),
                       kDpi, &strError);
            ASSERT_EQ(sent.size(), 1u) << strError.toStdString();
            const std::vector<QImage> made = Render(q.renderer, strOut, kDpi, &strError);
            ASSERT_EQ(made.size(), 1u) << strError.toStdString() << s_pServer->ErrorLog();
            const QImage& page = made.front();
            const QSize a4(qRound(210 * kDpi / 25.4), qRound(297 * kDpi / 25.4));
            const bool bPortraitPage = page.width() < page.height();
            const QSize expected = bPortraitPage ? a4 : a4.transposed();
            EXPECT_NEAR(page.width(), expected.width(), 1);
            EXPECT_NEAR(page.height(), expected.height(), 1);
            // Turned back where the page stands the other way from the sheet, it is the sheet as sent.
            double dBest = 1.0;
            for (const int nTurn : {0, 90, 270})
            {
                const QImage turned = nTurn ? page.transformed(QTransform().rotate(nTurn)) : page;
                if (std::abs(turned.width() - sent.front().width()) > 1 ||
                    std::abs(turned.height() - sent.front().height()) > 1)
                    continue;
                dBest = std::min(dBest, GreyDifference(turned.scaled(sent.front().size()), sent.front(), 3));
            }
            EXPECT_LT(dBest, 0.03);
            // The comparison tells pages apart: a blank page, or the sheet half a turn round, is far from it.
            QImage blank(sent.front().size(), QImage::Format_RGB32);
            blank.fill(Qt::white);
            EXPECT_GT(GreyDifference(blank, sent.front(), 3), 3 * dBest);
            EXPECT_GT(GreyDifference(sent.front().transformed(QTransform().rotate(180)), sent.front(), 3), 3 * dBest);
            if (HasFailure())
            {
                page.save(QStringLiteral("cups-filters-%1-%2.png").arg(QString::fromLatin1(q.name)).arg(bLandscape));
                sent.front().save(QStringLiteral("cups-filters-sent-%1.png").arg(bLandscape));
            }
        }
    }
}
