#include "quillstone/reader/InvoiceIdentityReads.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "quillstone/reader/PDFFileAcceptHelper.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/support/Patience.h"
#include "tests/support/QrInvoicePdf.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace
{
class InvoiceIdentityReadsTest : public ::testing::Test
{
protected:
    QString Write(const QString& strName, const QrInvoice& invoice)
    {
        const QString strPath = m_dir.filePath(strName);
        EXPECT_TRUE(QrInvoicePdf::Write(strPath, invoice)) << strName.toStdString();
        return strPath;
    }
    static std::shared_ptr<CPdfSource> Open(const QString& strPath)
    {
        auto source = std::make_shared<CPdfSource>();
        EXPECT_EQ(source->Open(strPath), EPdfReadError::None) << strPath.toStdString();
        return source;
    }
    // Every result of the pool, waiting for the last.
    static std::vector<InvoiceIdentityRead> TakeAll(CInvoiceIdentityReads& reads, int nCount)
    {
        std::vector<InvoiceIdentityRead> all;
        while (static_cast<int>(all.size()) < nCount)
        {
            reads.WaitForArrival(100);
            for (InvoiceIdentityRead& read : reads.TakeArrived())
                all.push_back(std::move(read));
        }
        EXPECT_EQ(reads.Outstanding(), 0);
        return all;
    }
    QTemporaryDir m_dir;
};
} // namespace

// Taken in with the identity left for later, every invoice waits for it; the pool then reads each of them
// as the intake read them before, and hands the results over in the order they were handed in, whichever
// finished first; held, it starts none until released.
TEST_F(InvoiceIdentityReadsTest, ReadsLaterWhatTheIntakeReadBeforeInTheOrderHandedIn)
{
    QStringList files;
    std::vector<QrInvoice> invoices;
    for (int i = 0; i < 14; ++i)
    {
        invoices.push_back(QrInvoicePdf::Varied(i));
        files.append(Write(QStringLiteral("invoice-%1.pdf").arg(i), invoices.back()));
    }
    CInforProject project;
    CReport report;
    CKestrinContex context;
    context.m_pProject = &project;
    context.m_pReport = &report;
    CPDFFileAcceptHelper now;
    CPDFFileAcceptHelper later;
    later.SetInvoiceIdentityLater(true);
    std::atomic<int> nArrivals{0};
    CInvoiceIdentityReads reads(3, [&] { ++nArrivals; });
    reads.Hold(true);
    std::vector<DwInvoiceIdentity> readNow;
    for (int i = 0; i < static_cast<int>(files.size()); ++i)
    {
        SCOPED_TRACE(i);
        auto* pNow = dynamic_cast<CPdfDrawingDoc*>(now.AcceptFile(files[i], &context));
        ASSERT_TRUE(pNow);
        EXPECT_FALSE(pNow->IsInvoiceIdentityPending());
        readNow.push_back(pNow->GetInvoiceIdentity());
        auto* pLater = dynamic_cast<CPdfDrawingDoc*>(later.AcceptFile(files[i], &context));
        ASSERT_TRUE(pLater);
        EXPECT_TRUE(pLater->IsInvoiceIdentityPending());
        EXPECT_FALSE(pLater->GetInvoiceIdentity().IsKnown());
        EXPECT_EQ(reads.Submit(pLater->GetSource()), static_cast<quint64>(i + 1));
    }
    EXPECT_FALSE(reads.WaitForArrival(200));
    EXPECT_EQ(nArrivals.load(), 0);
    reads.Hold(false);
    const std::vector<InvoiceIdentityRead> all = TakeAll(reads, static_cast<int>(files.size()));
    // The last call follows its result by a moment.
    QvTestPatience::WaitUntilQuiet([&] { return nArrivals.load() >= static_cast<int>(files.size()); });
    EXPECT_EQ(nArrivals.load(), static_cast<int>(files.size()));
    for (int i = 0; i < static_cast<int>(all.size()); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[static_cast<size_t>(i)].m_nTicket, static_cast<quint64>(i + 1));
        EXPECT_FALSE(all[static_cast<size_t>(i)].m_bCancelled);
        EXPECT_TRUE(readNow[static_cast<size_t>(i)].IsKnown());
        EXPECT_EQ(all[static_cast<size_t>(i)].m_identity, readNow[static_cast<size_t>(i)]);
    }
}

// What the reader notes about an invoice (printed fields the code contradicts) travels with its result, for
// the task to say when the result arrives.
TEST_F(InvoiceIdentityReadsTest, TheReadersRecordsComeWithTheResult)
{
    QrInvoice invoice = QrInvoicePdf::Varied(0);
    invoice.m_printedDate = invoice.m_identity.m_date.addDays(3);
    CInvoiceIdentityReads reads;
    reads.Submit(Open(Write(QStringLiteral("disagreeing.pdf"), invoice)));
    const std::vector<InvoiceIdentityRead> all = TakeAll(reads, 1);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].m_identity.Key(), invoice.m_identity.Key());
    EXPECT_EQ(all[0].m_identity.m_date, invoice.m_identity.m_date);
    ASSERT_EQ(all[0].m_records.size(), 1u);
    EXPECT_EQ(all[0].m_records[0].first, QvCode::InvoiceFieldsDisagree);
    EXPECT_TRUE(all[0].m_records[0].second.startsWith(QStringLiteral("disagreeing.pdf")))
        << all[0].m_records[0].second.toStdString();
}

// A read cancelled alone or with all the others still comes, marked cancelled and saying nothing, so that
// its turn in the order is not lost; a pool that goes with reads queued and running ends them.
TEST_F(InvoiceIdentityReadsTest, CancelledReadsComeMarkedAndAPoolGoesWithReadsUnderWay)
{
    std::vector<std::shared_ptr<CPdfSource>> sources;
    for (int i = 0; i < 6; ++i)
    {
        QrInvoice invoice = QrInvoicePdf::Varied(3 + 7 * i);
        ASSERT_TRUE(invoice.m_bScan);
        sources.push_back(Open(Write(QStringLiteral("scan-%1.pdf").arg(i), invoice)));
    }
    {
        CInvoiceIdentityReads reads(2);
        const quint64 nFirst = reads.Submit(sources[0]);
        reads.Cancel(nFirst);
        for (int i = 1; i < 6; ++i)
            reads.Submit(sources[static_cast<size_t>(i)]);
        reads.CancelAll();
        const std::vector<InvoiceIdentityRead> all = TakeAll(reads, 6);
        for (const InvoiceIdentityRead& read : all)
        {
            SCOPED_TRACE(read.m_nTicket);
            EXPECT_TRUE(read.m_bCancelled);
            EXPECT_TRUE(read.m_records.empty());
        }
        EXPECT_TRUE(all[0].m_bCancelled);
        // Reads handed in after a cancel of all are read.
        const quint64 nAfter = reads.Submit(sources[1]);
        const std::vector<InvoiceIdentityRead> after = TakeAll(reads, 1);
        EXPECT_EQ(after[0].m_nTicket, nAfter);
        EXPECT_FALSE(after[0].m_bCancelled);
        EXPECT_EQ(after[0].m_identity.Key(), QrInvoicePdf::Varied(10).m_identity.Key());
    }
    CInvoiceIdentityReads going(2);
    for (const auto& source : sources)
        going.Submit(source);
    EXPECT_GT(going.Outstanding(), 0);
}
