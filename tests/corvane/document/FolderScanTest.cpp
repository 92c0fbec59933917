#include "tests/corvane/document/DocTestSupport.h"

#include <QFile>

namespace
{
class FolderScanTest : public DocTestBase
{
protected:
    // A folder of 10,000 files that are not invoices, in ten subfolders, and three invoices among them.
    QString MakeFolder()
    {
        const QString strRoot = m_dir.filePath(QStringLiteral("big"));
        for (int i = 0; i < 10000; ++i)
        {
            const QString strSub = strRoot + QStringLiteral("/d%1").arg(i % 10);
            if (i < 10)
                QDir().mkpath(strSub);
            static const char* const kNames[] = {"a%1.txt", "b%1.pdf.bak", "c%1.PDFX", "d%1", "e%1.docx"};
            QFile file(strSub + u'/' + QString::fromLatin1(kNames[i % 5]).arg(i));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        m_invoices = {strRoot + QStringLiteral("/d1/x.PDF"), strRoot + QStringLiteral("/d3/y.pdf"),
                      strRoot + QStringLiteral("/top.pdf")};
        for (const QString& strPath : m_invoices)
            QFile(strPath).open(QIODevice::WriteOnly);
        m_invoices.sort();
        return strRoot;
    }
    QStringList m_invoices;
};

TEST_F(FolderScanTest, TenThousandOtherFilesAreScannedWithProgressAndCanBeCancelled)
{
    const QString strRoot = MakeFolder();
    CountingMeter meter;
    CKestrinContex context;
    context.m_pProgressMeter = &meter;
    QStringList files{QStringLiteral("stale")};
    ASSERT_TRUE(ScanInvoiceFolder(strRoot, true, &context, files));
    EXPECT_EQ(files, m_invoices);
    EXPECT_EQ(meter.m_nLimit, 10003);
    EXPECT_EQ(meter.m_nSteps, 10003);
    EXPECT_EQ(meter.m_nStarts, 1);
    EXPECT_EQ(meter.m_nStops, 1);

    // Not recursive: only the top folder's invoice.
    ASSERT_TRUE(ScanInvoiceFolder(strRoot, false, nullptr, files));
    EXPECT_EQ(files, QStringList{strRoot + QStringLiteral("/top.pdf")});

    // Cancelled part-way: no files, the meter stopped, the context cancelled.
    CountingMeter cancelling;
    CKestrinContex cancelled;
    cancelled.m_pProgressMeter = &cancelling;
    cancelling.m_pCancel = &cancelled;
    cancelling.m_nCancelAfter = 2500;
    EXPECT_FALSE(ScanInvoiceFolder(strRoot, true, &cancelled, files));
    EXPECT_TRUE(files.isEmpty());
    EXPECT_EQ(cancelling.m_nSteps, 2500);
    EXPECT_EQ(cancelling.m_nStops, 1);
    EXPECT_EQ(cancelled.m_nStatus, QvStatus::Cancelled);
}

TEST_F(FolderScanTest, TheAddFolderCommandOfOtherFilesAddsNothingAndLeavesTheTaskAsItWas)
{
    const QString strRoot = m_dir.filePath(QStringLiteral("others"));
    QDir().mkpath(strRoot);
    for (int i = 0; i < 300; ++i)
        QFile(strRoot + QStringLiteral("/n%1.txt").arg(i)).open(QIODevice::WriteOnly);
    const QStringList good = MakeInvoices(strRoot + QStringLiteral("/good"), 0, 2);

    RecordingHost host;
    CountingMeter meter;
    host.m_pMeter = &meter;
    ListView view;
    CPressyardDoc doc(&host);
    doc.SetSheafrunView(&view);
    ASSERT_TRUE(doc.OnNewDocument());
    host.m_strFolder = strRoot;
    doc.OnAddFolder();
    EXPECT_EQ(doc.Project().DrawingDocList.size(), 2u);
    EXPECT_EQ(view.m_arranged.size(), 2u);
    EXPECT_EQ(host.m_lines.filter(QStringLiteral("加载成功！")).size(), 2);
}

TEST(InvoiceExtensionTest, TheLastFourCharactersDecideIgnoringCase)
{
    struct Case
    {
        const char* lpszPath;
        bool bAccepted;
    };
    for (const Case& c : {Case{"a.pdf", true}, Case{"a.PDF", true}, Case{"dir.pdf/a.txt", false},
                          Case{"a.pdf ", false}, Case{"a.pdfx", false}, Case{"pdf", false},
                          Case{"x.dwg", true}, Case{".pdf", true}, Case{"a.KmG", true},
                          Case{"a.p\xc3\x90"
                               "f",
                               false},
                          // The Kelvin sign lowers to an ASCII k.
                          Case{"a.\xe2\x84\xaamg", true}})
    {
        SCOPED_TRACE(c.lpszPath);
        EXPECT_EQ(IsAcceptedInvoiceExtension(QString::fromUtf8(c.lpszPath)), c.bAccepted);
    }
}
} // namespace
