#include "corvane/printing/PrintPage.h"
#include "corvane/shell/ErrorWarningCode.h"
#include "corvane/shell/LogManager.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "tests/corvane/document/DocTestSupport.h"
#include "tests/support/QrInvoicePdf.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>

namespace
{
class InvoiceDuplicateTest : public DocTestBase
{
protected:
    QString WriteInvoice(const QString& strName, const QrInvoice& invoice)
    {
        QDir().mkpath(m_dir.filePath(QStringLiteral("in")));
        const QString strPath = m_dir.filePath(QStringLiteral("in/") + strName);
        EXPECT_TRUE(QrInvoicePdf::Write(strPath, invoice)) << strName.toStdString();
        return strPath;
    }

    // Every window of the task logged as printed, as a print job that reached its output logs them.
    static void LogTaskPrinted(CPressyardDoc& doc)
    {
        CViewContex context;
        context.m_pProject = &doc.Project();
        for (const CInforDbObjectID& id : doc.Project().DrawingWindowList)
        {
            QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead, false));
            ASSERT_TRUE(window);
            LogPrintedWindow(*window, 0, &context);
        }
    }

    // The warning lines of an intake by code: "W82:…".
    static QStringList Warnings(const QStringList& lines, int nCode)
    {
        return lines.filter(QRegularExpression(QStringLiteral("^W%1:").arg(nCode)));
    }
};
} // namespace

// Invoices printed in one task, then their downloads again with other bytes (another download count, file
// name and producer) among new invoices and a red-letter invoice cancelling one of them, after a restart:
// exactly the downloads again are warned, each naming its first print's task and file; a red-letter
// invoice is not a duplicate of the one it cancels. Skipping leaves them out; two files of one invoice in
// one task are warned.
TEST_F(InvoiceDuplicateTest, DownloadsAgainAreWarnedByIdentityNamingTheirOriginals)
{
    constexpr int kOriginals = 40;
    constexpr int kAgain = 8;
    RegisterErrorWarningCodes();
    MainUserPreference::m_nFileRehandleOption = 2;
    QStringList originals;
    for (int i = 0; i < kOriginals; ++i)
        originals.append(WriteInvoice(QStringLiteral("invoice-%1.pdf").arg(i), QrInvoicePdf::Varied(i)));
    {
        RecordingHost host;
        CPressyardDoc doc(&host);
        ASSERT_TRUE(doc.OnNewDocument());
        doc.SetTitle(QStringLiteral("十一月报销"));
        EXPECT_EQ(doc.AddFiles(originals), kOriginals);
        ASSERT_EQ(doc.Project().DrawingDocList.size(), static_cast<size_t>(kOriginals));
        int nKnown = 0;
        for (const CInforDbObjectID& id : doc.Project().DrawingDocList)
        {
            QvSmartPtr<CDrawingDoc> document(id.SafeOpenObject(QvDw::eRead, false));
            nKnown += document->GetInvoiceIdentity().IsKnown() ? 1 : 0;
        }
        EXPECT_EQ(nKnown, kOriginals);
        EXPECT_TRUE(Warnings(host.m_lines, QvCode::InvoicePrintedBefore).isEmpty());
        LogTaskPrinted(doc);
    }
    CLogManager::Shutdown();

    // Every fifth original downloaded again, from another platform version, in another way of drawing.
    QStringList second;
    QStringList againNames;
    for (int k = 0; k < kAgain; ++k)
    {
        const int i = k * 5;
        QrInvoice again = QrInvoicePdf::Varied(i);
        again.m_nDownload = 2;
        again.m_strProducer = QStringLiteral("Invoice Platform 2.3");
        again.m_eCode = again.m_eCode == QrInvoice::ECode::Picture ? QrInvoice::ECode::Vectors
                                                                   : QrInvoice::ECode::Picture;
        const QString strName = QStringLiteral("download-%1 (2).pdf").arg(i);
        second.append(WriteInvoice(strName, again));
        againNames.append(strName);
    }
    for (int i = kOriginals; i < kOriginals + 10; ++i)
        second.append(WriteInvoice(QStringLiteral("new-%1.pdf").arg(i), QrInvoicePdf::Varied(i)));
    QrInvoice red = QrInvoicePdf::Varied(kOriginals + 100);
    red.m_identity.m_nAmountCents = -QrInvoicePdf::Varied(3).m_identity.m_nAmountCents;
    red.m_identity.m_strCancelledCode = QrInvoicePdf::Varied(3).m_identity.m_strCode;
    red.m_identity.m_strCancelledNumber = QrInvoicePdf::Varied(3).m_identity.m_strNumber;
    second.append(WriteInvoice(QStringLiteral("red.pdf"), red));
    ASSERT_NE(second[0], originals[0]);

    RecordingHost host;
    CPressyardDoc doc(&host);
    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(doc.AddFiles(second), second.size());
    const QStringList warned = Warnings(host.m_lines, QvCode::InvoicePrintedBefore);
    ASSERT_EQ(warned.size(), kAgain) << host.m_lines.join(u'\n').toStdString();
    for (int k = 0; k < kAgain; ++k)
    {
        SCOPED_TRACE(k);
        const DwInvoiceIdentity original = QrInvoicePdf::Varied(k * 5).m_identity;
        EXPECT_TRUE(warned[k].contains(againNames[k])) << warned[k].toStdString();
        EXPECT_TRUE(warned[k].contains(original.Key())) << warned[k].toStdString();
        EXPECT_TRUE(warned[k].contains(QStringLiteral("十一月报销"))) << warned[k].toStdString();
        EXPECT_TRUE(warned[k].endsWith(QStringLiteral("invoice-%1.pdf）").arg(k * 5)))
            << warned[k].toStdString();
    }
    EXPECT_TRUE(Warnings(host.m_lines, QvCode::InvoiceTwiceInTask).isEmpty());
    EXPECT_EQ(host.m_lines.filter(QStringLiteral("red.pdf")).filter(QRegularExpression(QStringLiteral("^W"))),
              QStringList());
    EXPECT_EQ(doc.Project().DrawingDocList.size(), static_cast<size_t>(second.size()));

    // The same downloads again in the same task, by other names: warned as twice in the task.
    host.m_lines.clear();
    const QString strCopy = m_dir.filePath(QStringLiteral("in/copy-of-new.pdf"));
    QrInvoice copy = QrInvoicePdf::Varied(kOriginals + 1);
    copy.m_nDownload = 3;
    ASSERT_TRUE(QrInvoicePdf::Write(strCopy, copy));
    EXPECT_EQ(doc.AddFile(strCopy), 2);
    const QStringList twice = Warnings(host.m_lines, QvCode::InvoiceTwiceInTask);
    ASSERT_EQ(twice.size(), 1) << host.m_lines.join(u'\n').toStdString();
    EXPECT_TRUE(twice[0].contains(QStringLiteral("new-%1.pdf").arg(kOriginals + 1)))
        << twice[0].toStdString();

    // Skipping: the downloads again are left out, the rest read.
    MainUserPreference::m_nFileRehandleOption = 1;
    RecordingHost skipping;
    CPressyardDoc skipped(&skipping);
    ASSERT_TRUE(skipped.OnNewDocument());
    skipped.AddFiles(second);
    EXPECT_EQ(Warnings(skipping.m_lines, QvCode::InvoicePrintedBeforeSkipped).size(), kAgain);
    EXPECT_EQ(skipped.Project().DrawingDocList.size(), static_cast<size_t>(second.size() - kAgain));
}

namespace
{
// A host with an event loop as the window's: identities are read in the background and their arrival told.
class BackgroundHost : public RecordingHost
{
public:
    bool InvoiceIdentitiesInBackground() override { return true; }
    void InvoiceIdentitiesArrived(CPressyardDoc* /*pDocument*/) override { ++m_nArrivals; }
    std::atomic<int> m_nArrivals{0};
};

// The windows of the task whose documents' files are named so.
int WindowsOfFile(CPressyardDoc& doc, const QString& strFileName)
{
    int nCount = 0;
    for (const CInforDbObjectID& id : doc.Project().DrawingWindowList)
    {
        QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead, false));
        if (window && QFileInfo(window->GetFileName()).fileName() == strFileName)
            ++nCount;
    }
    return nCount;
}
} // namespace

// With identities read in the background, the intake adds every invoice at once and says nothing of
// duplicates yet; as the identities arrive the same warnings come as from an intake that waited, in the
// intake's order, and the duplicates that the setting skips leave the task again, windows and all. Output
// waits until none is left to read; a wait given up leaves the reads going, and closing the task ends them.
TEST_F(InvoiceDuplicateTest, IdentitiesReadInTheBackgroundWarnWhenTheyArrive)
{
    constexpr int kOriginals = 12;
    constexpr int kAgain = 4;
    RegisterErrorWarningCodes();
    MainUserPreference::m_nFileRehandleOption = 2;
    QStringList originals;
    for (int i = 0; i < kOriginals; ++i)
        originals.append(WriteInvoice(QStringLiteral("original-%1.pdf").arg(i), QrInvoicePdf::Varied(i)));
    {
        RecordingHost host;
        CPressyardDoc doc(&host);
        ASSERT_TRUE(doc.OnNewDocument());
        doc.SetTitle(QStringLiteral("十二月报销"));
        ASSERT_EQ(doc.AddFiles(originals), kOriginals);
        LogTaskPrinted(doc);
    }
    CLogManager::Shutdown();

    // Every third original again with other bytes, the picture codes drawn as vectors and back; a copy of
    // a new invoice among them, twice in the task.
    QStringList second;
    QStringList againNames;
    for (int k = 0; k < kAgain; ++k)
    {
        QrInvoice again = QrInvoicePdf::Varied(k * 3);
        again.m_nDownload = 2;
        again.m_eCode = again.m_eCode == QrInvoice::ECode::Picture ? QrInvoice::ECode::Vectors
                                                                   : QrInvoice::ECode::Picture;
        againNames.append(QStringLiteral("again-%1.pdf").arg(k * 3));
        second.append(WriteInvoice(againNames.back(), again));
        second.append(
            WriteInvoice(QStringLiteral("new-%1.pdf").arg(k), QrInvoicePdf::Varied(kOriginals + k)));
    }
    QrInvoice copy = QrInvoicePdf::Varied(kOriginals + 1);
    copy.m_nDownload = 3;
    second.append(WriteInvoice(QStringLiteral("copy-of-new-1.pdf"), copy));

    for (const int nOption : {2, 1})
    {
        SCOPED_TRACE(nOption);
        MainUserPreference::m_nFileRehandleOption = nOption;
        const int nWarned = nOption == 1 ? QvCode::InvoicePrintedBeforeSkipped : QvCode::InvoicePrintedBefore;
        BackgroundHost host;
        CPressyardDoc doc(&host);
        ASSERT_TRUE(doc.OnNewDocument());
        EXPECT_EQ(doc.AddFiles(second), second.size());
        ASSERT_EQ(doc.Project().DrawingDocList.size(), static_cast<size_t>(second.size()));
        EXPECT_EQ(doc.PendingInvoiceIdentities(), second.size());
        EXPECT_TRUE(Warnings(host.m_lines, nWarned).isEmpty());
        EXPECT_TRUE(Warnings(host.m_lines, QvCode::InvoiceTwiceInTask).isEmpty());

        int nTurns = 0;
        int nLastTotal = 0;
        EXPECT_TRUE(doc.WaitForInvoiceIdentities(
            [&](int nDone, int nTotal)
            {
                ++nTurns;
                EXPECT_LE(nDone, nTotal);
                nLastTotal = nTotal;
                return true;
            }));
        EXPECT_EQ(doc.PendingInvoiceIdentities(), 0);
        EXPECT_GT(host.m_nArrivals.load(), 0);
        if (nTurns > 0)
        {
            EXPECT_EQ(nLastTotal, second.size());
        }
        const QStringList warned = Warnings(host.m_lines, nWarned);
        ASSERT_EQ(warned.size(), kAgain) << host.m_lines.join(u'\n').toStdString();
        for (int k = 0; k < kAgain; ++k)
        {
            SCOPED_TRACE(k);
            EXPECT_TRUE(warned[k].contains(againNames[k])) << warned[k].toStdString();
            EXPECT_TRUE(warned[k].contains(QStringLiteral("十二月报销"))) << warned[k].toStdString();
            EXPECT_TRUE(warned[k].contains(QStringLiteral("文件original-%1.pdf）").arg(k * 3)))
                << warned[k].toStdString();
        }
        const QStringList twice = Warnings(host.m_lines, QvCode::InvoiceTwiceInTask);
        ASSERT_EQ(twice.size(), 1) << host.m_lines.join(u'\n').toStdString();
        EXPECT_TRUE(twice[0].contains(QStringLiteral("copy-of-new-1.pdf"))) << twice[0].toStdString();
        EXPECT_TRUE(twice[0].contains(QStringLiteral("new-1.pdf"))) << twice[0].toStdString();

        int nKnown = 0;
        for (const CInforDbObjectID& id : doc.Project().DrawingDocList)
        {
            QvSmartPtr<CDrawingDoc> document(id.SafeOpenObject(QvDw::eRead, false));
            nKnown += document->GetInvoiceIdentity().IsKnown() ? 1 : 0;
        }
        const int nKept =
            nOption == 1 ? static_cast<int>(second.size()) - kAgain : static_cast<int>(second.size());
        EXPECT_EQ(nKnown, nKept);
        EXPECT_EQ(doc.Project().DrawingDocList.size(), static_cast<size_t>(nKept));
        for (const QString& strName : againNames)
            EXPECT_EQ(WindowsOfFile(doc, strName), nOption == 1 ? 0 : 1) << strName.toStdString();
        EXPECT_EQ(WindowsOfFile(doc, QStringLiteral("new-0.pdf")), 1);
    }

    // A wait given up leaves the reads to go on; closing the task ends them.
    BackgroundHost host;
    CPressyardDoc doc(&host);
    ASSERT_TRUE(doc.OnNewDocument());
    doc.AddFiles(second);
    EXPECT_FALSE(doc.WaitForInvoiceIdentities([](int, int) { return false; }));
    EXPECT_GT(doc.PendingInvoiceIdentities(), 0);
    doc.OnCloseDocument();
    EXPECT_EQ(doc.PendingInvoiceIdentities(), 0);
}

// Identities that arrive after the task was saved change it only where one was learnt: an invoice without
// a readable identity leaves the saved task unchanged, so closing it asks nothing; one with an identity
// makes it changed again.
TEST_F(InvoiceDuplicateTest, AnIdentityReadThatFindsNoneLeavesASavedTaskUnchanged)
{
    QrInvoice plain = QrInvoicePdf::Varied(1);
    plain.m_eCode = QrInvoice::ECode::None;
    plain.m_bFields = false;
    const struct
    {
        const char* m_pszName;
        QrInvoice m_invoice;
        bool m_bChanged;
    } cases[] = {
        {"plain.pdf", plain, false},
        {"coded.pdf", QrInvoicePdf::Varied(2), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        const QString strPath = WriteInvoice(QString::fromLatin1(c.m_pszName), c.m_invoice);
        BackgroundHost host;
        CPressyardDoc doc(&host);
        ASSERT_TRUE(doc.OnNewDocument());
        doc.HoldInvoiceIdentityReads(true);
        ASSERT_EQ(doc.AddFiles({strPath}), 1);
        ASSERT_EQ(doc.PendingInvoiceIdentities(), 1);
        // Saved meanwhile.
        doc.SetModifiedFlag(0);
        EXPECT_TRUE(doc.WaitForInvoiceIdentities());
        QvSmartPtr<CDrawingDoc> document(
            doc.Project().DrawingDocList.front().SafeOpenObject(QvDw::eRead, false));
        ASSERT_TRUE(document);
        EXPECT_EQ(document->GetInvoiceIdentity().IsKnown(), c.m_bChanged);
        EXPECT_EQ(doc.IsModified() != 0, c.m_bChanged);
    }
}
