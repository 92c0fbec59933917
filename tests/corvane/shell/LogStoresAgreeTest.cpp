/*
 * Writes one fixed set of page records through CLogManager twice, first with a database file as
 * the store and then with a PostgreSQL server, and turns each answer read back into plain text.
 * Page rows become CAppEvent objects, which the fixture logs in the order of a printing run: enter
 * the run, begin and end each batch, leave the run. The texts are kept per store under the
 * question's name and compared at the end, and some answers from the file are also checked against
 * known numbers. The log manager's state is static, so the fixture resets it before and after the
 * test.
 */
#include "corvane/shell/InvoiceTotals.h"
#include "corvane/shell/LogManager.h"
#include "corvane/shell/PrintSummary.h"

#include "morrowfen/invoice/InvoiceIdentity.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "platform/logdb/LogDb.h"
#include "tests/support/PostgresTestServer.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

// The same day of printing logged into the user's own file and into the office's server: the statistics,
// the paper count and the totals by seller read from either are the same, so that a column one store does
// not keep shows as a difference.
namespace
{
// Year and month are fixed, so callers pick only a day of March 2026. UTC keeps the instants
// independent of the time zone of the machine running the test.
QDateTime Utc(int nDay, int nHour, int nMinute = 0)
{
    return QDateTime(QDate(2026, 3, nDay), QTime(nHour, nMinute), Qt::UTC);
}

// Type and code are the same for each invoice made here, so the number is what tells two of them
// apart. The amount is in cents: 2050 stands for 20.50, and a red-letter invoice is passed with a
// negative amount.
DwInvoiceIdentity Invoice(const char* pszNumber, const QDate& date, int64_t nCents, bool bRed = false)
{
    DwInvoiceIdentity identity;
    identity.m_strType = QStringLiteral("01");
    identity.m_strCode = QStringLiteral("044031900111");
    identity.m_strNumber = QString::fromLatin1(pszNumber);
    identity.m_date = date;
    identity.m_nAmountCents = nCents;
    // Whether an amount is known is a flag of its own, so zero or a negative number still counts
    // as an amount.
    identity.m_bAmount = true;
    identity.m_strSource = QString::fromLatin1(InvoiceIdentity::kSourceQr);
    identity.m_bRedLetter = bRed;
    return identity;
}

// Flush does nothing, so the report only has to live as long as the fixture and can be asked at
// the end how many records it holds.
class QuietReport : public CReport
{
public:
    void Flush() override {}
};

// One logged page, and how it came out of its job.
struct Page
{
    // Rows below are filled by position, so a new field belongs at the end or every row has to
    // change. Trailing fields left out keep these defaults; the pointers default to empty strings,
    // not null, because EventOf builds strings from them directly.
    QDateTime time;
    int nType = 0;
    const char* pszPath = "";
    DwInvoiceIdentity invoice;
    const char16_t* pszSeller = u"";
    const char* pszTaxId = "";
    double dScale = 0.0;
    bool bTurned = false;
    const char* pszJob = "";
    // The job's figures are repeated on each of its pages and do not follow from the pages logged:
    // job-a says 5 pages although three records carry it.
    int nJobSheets = 0;
    int nJobPages = 0;
    const char* pszQueue = "";
};

// Builds a fresh event for each call, so the two stores never share an event object. Computer,
// user, key, task name and drawing size are the same for all pages; the rest comes from the row.
QvSmartPtr<CAppEvent> EventOf(const Page& page)
{
    QvSmartPtr<CAppEvent> pEvent(new CAppEvent);
    pEvent->m_EventTime = page.time;
    pEvent->m_nEventType = page.nType;
    pEvent->m_strEventComputer = QStringLiteral("pc-07");
    pEvent->m_strEventUser = QStringLiteral(u"王芳");
    QvSmartPtr<CDrawingEventData> pData(new CDrawingEventData);
    pData->m_strDataKey = QStringLiteral("key");
    pData->m_strFullPath = QString::fromUtf8(page.pszPath);
    char szHash[40];
    // The hash is made from the path alone, so both pages of /in/b.pdf get the same one and,
    // within one process, so do both stores. Padding with zeros gives 32 hex digits, which fit the
    // 40-byte buffer with the terminator.
    std::snprintf(szHash, sizeof szHash, "%032zx", std::hash<std::string>()(page.pszPath));
    pData->m_strHash = QString::fromLatin1(szHash);
    pData->m_nDrawingLength = 2400;
    pData->m_nDrawingWidth = 1400;
    pData->m_strInvoice = InvoiceIdentity::ToStored(page.invoice);
    pData->m_strTaskName = QStringLiteral(u"三月发票");
    pData->m_strQueue = QString::fromLatin1(page.pszQueue);
    pData->m_dScale = page.dScale;
    pData->m_bTurned = page.bTurned;
    pData->m_strJob = QString::fromLatin1(page.pszJob);
    pData->m_nJobSheets = page.nJobSheets;
    pData->m_nJobPages = page.nJobPages;
    pData->m_strSellerName = QString::fromUtf16(page.pszSeller);
    pData->m_strSellerTaxId = QString::fromLatin1(page.pszTaxId);
    pEvent->SetDrawingData(pData);
    return pEvent;
}

class LogStoresAgreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here leaves SetUp at once and the test body is not run, but TearDown still is, so
        // TearDown must cope with a server that was never started.
        if (!PostgresTestServer::Available())
            GTEST_SKIP() << "the PostgreSQL server programs are not installed (/usr/lib/postgresql/*/bin)";
        ASSERT_TRUE(m_dir.isValid());
        s_strVersionFolder = m_dir.filePath(QStringLiteral("Brelmont/Corvane/1.2"));
        // The folder must be redirected before anything is logged, so that whatever asks for the
        // personal work folder gets one inside the temporary directory.
        CSharedGlobals::SetPFNGetPersonalWorkFoldPath(&FolderCallback);
        QvLogDb::SetFactory(nullptr);
        CLogManager::Shutdown();
        // Start answers with a text, and an empty one is taken as success; otherwise the text
        // appears in the failure message.
        ASSERT_EQ(m_server.Start(), "");
        m_context.m_pReport = &m_report;
    }
    void TearDown() override
    {
        // This runs before the fixture's members are destroyed, so the log manager is shut down
        // before the temporary directory with the database file is removed.
        CLogManager::SetDatabasePath(QString());
        CLogManager::Shutdown();
        CSharedGlobals::SetPFNGetPersonalWorkFoldPath(nullptr);
    }

    // Answers only for the folder type with value 0 and returns 0 for others, leaving strPath
    // untouched. The folder is created only on request.
    static int FolderCallback(PersonalWorkFoldType type, QString& strPath, int bCreate)
    {
        if (static_cast<int>(type) != 0)
            return 0;
        if (bCreate)
            QDir().mkpath(s_strVersionFolder);
        strPath = s_strVersionFolder;
        return 1;
    }

    // Two jobs of a run, logged batch by batch as the printing pass logs them, and pages logged alone
    // outside a run: a conversion to PDF, a page of before (no job, no seller) and one of another month.
    void LogTheDay()
    {
        const QDate march3(2026, 3, 3);
        const QDate feb27(2026, 2, 27);
        const std::vector<std::vector<Page>> batches = {
            {
                {Utc(5, 9), 0, "/in/a.pdf", Invoice("00000001", march3, 10000), u"深圳市示例科技有限公司",
                 "91440300MA5F000001", 0.5, false, "job-a", 3, 5, "Office_A"},
                // Two pages of one invoice: it counts once, its second page names the seller's id.
                {Utc(5, 9, 1), 0, "/in/b.pdf", Invoice("00000002", march3, 2050), u"深圳市示例科技有限公司",
                 "", 0.7071067811865476, true, "job-a", 3, 5, "Office_A"},
                {Utc(5, 9, 1), 0, "/in/b.pdf", Invoice("00000002", march3, 2050), u"", "91440300MA5F000001",
                 0.7071067811865476, true, "job-a", 3, 5, "Office_A"},
            },
            {
                // Another spelling of the same seller, a red-letter invoice, a seller without an id and a
                // page whose invoice was not read.
                {Utc(5, 10), 0, "/in/c.pdf", Invoice("00000003", feb27, 99999), u"深圳示例科技",
                 "91440300MA5F000001", 1.0, false, "job-b", 2, 4, "Office_B"},
                {Utc(5, 10, 1), 0, "/in/d.pdf", Invoice("00000004", feb27, -5000, true), u"北京某某商贸", "",
                 1.0 / 3.0, false, "job-b", 2, 4, "Office_B"},
                {Utc(5, 10, 2), 0, "/in/scan.pdf", DwInvoiceIdentity(), u"", "", 1.0, false, "job-b", 2, 4,
                 "Office_B"},
            },
        };
        // The ASSERT macros return from the enclosing function, which is why this one returns
        // void. A failure ends the logging for this store, not the whole test.
        ASSERT_EQ(CLogManager::EnterRun(&m_context), 0);
        for (const std::vector<Page>& batch : batches)
        {
            ASSERT_EQ(CLogManager::BeginBatch(&m_context), 0);
            for (const Page& page : batch)
                ASSERT_EQ(CLogManager::AddRecord(EventOf(page), &m_context), 0);
            ASSERT_EQ(CLogManager::EndBatch(&m_context), 0);
        }
        ASSERT_EQ(CLogManager::LeaveRun(&m_context), 0);
        // These three go in without a run or batch around them and out of time order: 11:00, then
        // 08:00, then the 20th. The last lies outside the day asked about, so a store that ignored
        // the time range would give itself away.
        for (const Page& page :
             {Page{Utc(5, 11), 1, "/in/e.pdf", Invoice("00000005", march3, 700), u"广州甲公司",
                   "91440101MA5F000002", 0.25, true, "job-c", 1, 1},
              Page{Utc(5, 8), 0, "/in/before.pdf", Invoice("00000006", march3, 100)},
              Page{Utc(20, 8), 0, "/in/late.pdf", Invoice("00000007", QDate(2026, 3, 20), 300), u"广州甲公司",
                   "91440101MA5F000002", 1.0, false, "job-d", 1, 2}})
            ASSERT_EQ(CLogManager::AddRecord(EventOf(page), &m_context), 0);
    }

    // Members are destroyed in reverse order, so the context goes before the report it points to,
    // and the directory goes last.
    QTemporaryDir m_dir;
    PostgresTestServer m_server;
    QuietReport m_report;
    CKestrinContex m_context;
    // Static because the folder callback is a plain function pointer and has no fixture object to
    // ask.
    static inline QString s_strVersionFolder;
};

// Puts one line per group, then the grand total, then the unread pages and the invoice count into
// one text, so a single string comparison covers them all. Group order counts too, since lines are
// not sorted here.
QString TotalsText(const CInvoiceTotals& totals, CInvoiceTotals::EGroup eGroup)
{
    QStringList lines;
    for (const CInvoiceTotals::Line& line : totals.Lines(eGroup))
        lines << CInvoiceTotals::Texts(line, eGroup).join(u'|') + u'|' + QString::number(line.nWithoutAmount);
    lines << CInvoiceTotals::Texts(totals.Total(), eGroup).join(u'|');
    lines << QStringLiteral("unread %1, invoices %2").arg(totals.UnreadPages()).arg(totals.InvoiceCount());
    return lines.join(u'\n');
}
} // namespace

TEST_F(LogStoresAgreeTest, StatisticsPaperCountAndSellerTotalsAreTheSameFromTheFileAndTheServer)
{
    using Answer = std::function<QString()>;
    const QDateTime from = Utc(5, 0);
    const QDateTime to = Utc(5, 23);
    const struct
    {
        const char* pszName;
        Answer answer;
    } questions[] = {
        {"every row with every field",
         []
         {
             CLogManager::EventList events;
             int nCount = 0;
             // A default filter sets no condition of its own here. The rows are joined in the
             // order returned, so the stores must agree on order as well as on content.
             const int nResult = CLogManager::Query(events, nCount, CLogFilter(), nullptr);
             QStringList rows{QString::number(nResult)};
             for (const QvSmartPtr<CAppEvent>& event : events)
             {
                 const QvSmartPtr<CDrawingEventData> data = event->GetDrawingData();
                 // ISODate writes a UTC time with a trailing Z, so a store that gave the same
                 // clock time back as local time would differ.
                 rows << QStringList{event->m_EventTime.toString(Qt::ISODate),
                                     QString::number(event->m_nEventType),
                                     event->m_strEventComputer,
                                     event->m_strEventUser,
                                     data->m_strFullPath,
                                     data->m_strHash,
                                     data->m_strInvoice,
                                     data->m_strTaskName,
                                     data->m_strQueue,
                                     QString::number(data->m_dScale, 'g', 17),
                                     data->m_bTurned ? QStringLiteral("turned") : QString(),
                                     QString::number(data->m_nJobSheets),
                                     QString::number(data->m_nJobPages),
                                     data->m_strJob,
                                     data->m_strSellerName,
                                     data->m_strSellerTaxId}
                             .join(u'|');
             }
             return rows.join(u'\n');
         }},
        {"print statistics of the day (打印统计)",
         [&]
         {
             CPrintSummary summary;
             // The result code goes into the text first, so a query failing in one store only is a
             // difference too.
             const int nResult = summary.FillHistory(from, to, 0, QString(), nullptr);
             QStringList lines{QString::number(nResult)};
             for (const auto& [strTitle, nCount] : summary.m_totals)
                 lines << strTitle + u'=' + QString::number(nCount);
             for (const CPrintSummary::Row& row : summary.m_rows)
                 lines << row.join(u'|');
             return lines.join(u'\n');
         }},
        {"print statistics of one job's files",
         [&]
         {
             CPrintSummary summary;
             // Leading blanks and capitals are deliberate: the text has to find /in/c.pdf all the
             // same.
             summary.FillHistory(from, to, 0, QStringLiteral("  /IN/C"), nullptr);
             QStringList lines;
             for (const auto& [strTitle, nCount] : summary.m_totals)
                 lines << strTitle + u'=' + QString::number(nCount);
             return lines.join(u'\n');
         }},
    };
    const struct
    {
        const char* pszName;
        bool bByIssueDate;
        CInvoiceTotals::EGroup eGroup;
    } totals[] = {
        {"totals by seller, printed that day", false, CInvoiceTotals::eBySeller},
        {"totals by month, printed that day", false, CInvoiceTotals::eByMonth},
        {"totals by seller and month, printed that day", false, CInvoiceTotals::eBySellerAndMonth},
        {"totals by seller, issued in March", true, CInvoiceTotals::eBySeller},
    };

    std::map<std::string, QString> answers[2];
    const QString strLocations[2] = {m_dir.filePath(QStringLiteral("EventsLog.mdb")),
                                     QString::fromStdString(m_server.Uri())};
    for (int nStore = 0; nStore < 2; ++nStore)
    {
        SCOPED_TRACE(strLocations[nStore].toStdString());
        CLogManager::SetDatabasePath(strLocations[nStore]);
        LogTheDay();
        for (const auto& question : questions)
            answers[nStore][question.pszName] = question.answer();
        for (const auto& total : totals)
        {
            CInvoiceTotals invoices;
            // By issue date the range covers March, which takes in the invoice printed on the 20th
            // and leaves out the two dated 27 February. By print date the range is the 5th.
            const int nResult = total.bByIssueDate
                                    ? invoices.FillFromLog(QDateTime(QDate(2026, 3, 1), QTime(0, 0)),
                                                           QDateTime(QDate(2026, 3, 31), QTime(23, 59)), true,
                                                           0, QString(), nullptr)
                                    : invoices.FillFromLog(from, to, false, 0, QString(), nullptr);
            answers[nStore][total.pszName] =
                QString::number(nResult) + u'\n' + TotalsText(invoices, total.eGroup);
        }
    }
    // Both passes share one report, so this covers the logging into the file and into the server.
    EXPECT_EQ(m_report.nRecords(), 0u);

    for (const auto& [strName, strFromFile] : answers[0])
    {
        SCOPED_TRACE(strName);
        // Both maps were filled under the same names by the same loops, so no key is missing on
        // the server's side.
        EXPECT_EQ(answers[1][strName].toStdString(), strFromFile.toStdString());
    }
    // What the file answers is itself right: seven pages printed that day, two jobs of them on three and
    // two sheets, and one seller under its two spellings.
    const QString& strDay = answers[0]["print statistics of the day (打印统计)"];
    EXPECT_TRUE(strDay.startsWith(QStringLiteral("0\n"))) << strDay.toStdString();
    // Three pages of each job and the one from 08:00 make 7; the conversion, of type 1, would make
    // it 8. The equals sign and line break keep 17 or 70 from matching.
    EXPECT_TRUE(strDay.contains(QStringLiteral("=7\n"))) << strDay.toStdString();
    // Sheets count once per job, 3 + 2 = 5. Adding the figure of each page would give 3 × 3 + 3 ×
    // 2 = 15.
    EXPECT_TRUE(strDay.contains(QStringLiteral("=5\n"))) << strDay.toStdString();
    // One page matches the path, yet the last total is 2, the sheets of the job it belongs to.
    EXPECT_TRUE(answers[0]["print statistics of one job's files"].endsWith(QStringLiteral("=2")))
        << answers[0]["print statistics of one job's files"].toStdString();
    const QString& strBySeller = answers[0]["totals by seller, printed that day"];
    // Invoices 00000001, 00000002 and 00000003 make 3. The second has two pages, one without the
    // id and one without the name, and the third uses the other spelling, so grouping by name
    // would split them.
    EXPECT_TRUE(strBySeller.contains(QStringLiteral(u"91440300MA5F000001|3|"))) << strBySeller.toStdString();
    // A seller without an id still gets its own line, with the id column left empty.
    EXPECT_TRUE(strBySeller.contains(QStringLiteral(u"北京某某商贸||1|"))) << strBySeller.toStdString();
}
