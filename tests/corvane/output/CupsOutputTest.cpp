#include "quillstone/reader/PdfSource.h"
#include "tests/corvane/output/OutputTestSupport.h"
#include "tests/corvane/output/PassTestSupport.h"
#include "tests/support/CupsTestServer.h"

#include <cups/cups.h>

#include <QFile>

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
