#include "quillstone/reader/PdfOpenAhead.h"
#include "corvane/printing/SheetRun.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/objectmodel/QvMD5.h"
#include "quillstone/reader/PDFFileAcceptHelper.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/quillstone/PdfFixtures.h"
#include "tests/support/InvoiceObjects.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

using namespace PdfFixtures;

namespace
{
constexpr int kFiles = 40;

// Enough files for worker threads, each page a width of its own; every seventh file is missing and every
// eleventh is not a PDF.
class PdfOpenAheadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CPdfDrawingDoc::ReleaseAllSources();
        for (int i = 0; i < kFiles; ++i)
        {
            m_files << m_dir.filePath(QStringLiteral("f%1.pdf").arg(i));
            if (IsMissing(i))
                continue;
            if (IsJunk(i))
            {
                QFile file(m_files.back());
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("not a pdf\n");
                continue;
            }
            RawPage page;
            page.m_mediaPt[2] = WidthPt(i);
            ASSERT_TRUE(WriteRaw(m_files.back(), {page}));
        }
    }
    static bool IsMissing(int i) { return i % 7 == 3; }
    static int IsMissingIndex() { return 3; }
    static bool IsJunk(int i) { return i % 11 == 5; }
    static double WidthPt(int i) { return 200 + 10 * i; }
    static EPdfReadError ErrorOf(int i)
    {
        return IsMissing(i) ? EPdfReadError::FileMissing
                            : (IsJunk(i) ? EPdfReadError::NotPdf : EPdfReadError::None);
    }

    QTemporaryDir m_dir;
    QStringList m_files;
};
} // namespace

TEST_F(PdfOpenAheadTest, EveryFileComesInOrderWithItsOwnResult)
{
    for (int nAhead : {1, 2, 32})
    {
        SCOPED_TRACE(nAhead);
        // Digests are asked for with one of the runs only: they change nothing else.
        const bool bDigests = nAhead == 2;
        CPdfOpenAhead opener(m_files, nAhead, bDigests);
        std::vector<std::shared_ptr<CPdfSource>> sources;
        if (QThread::idealThreadCount() > 1)
        {
            EXPECT_GT(opener.GetThreadCount(), 0);
        }
        for (int i = 0; i < kFiles; ++i)
        {
            SCOPED_TRACE(i);
            const std::shared_ptr<CPdfSource> source = opener.Take(i);
            ASSERT_NE(source, nullptr);
            EXPECT_EQ(source->GetPath(), m_files[i]);
            EXPECT_EQ(source->GetError(), ErrorOf(i));
            if (ErrorOf(i) == EPdfReadError::None)
            {
                ASSERT_EQ(source->GetPageCount(), 1);
                EXPECT_NEAR(source->GetPageSizeMm(0).width(), WidthPt(i) / kPdfPointsPerMm, 0.01);
            }
            sources.push_back(source);
        }
        EXPECT_EQ(opener.Take(kFiles), nullptr);
        // Every third digest asked alone, the rest together; a missing file has none.
        for (int i = 0; i < kFiles; i += 3)
            EXPECT_EQ(sources[i]->GetDigest(), bDigests ? QvMD5().ToMD5W(m_files[i]) : QString());
        std::vector<CPdfSource*> all;
        for (const auto& source : sources)
            all.push_back(source.get());
        CPdfSource::TakeDigests(all);
        for (int i = 0; i < kFiles; ++i)
            EXPECT_EQ(sources[i]->GetDigest(), bDigests ? QvMD5().ToMD5W(m_files[i]) : QString()) << i;
    }
}

// The digest is the file's whatever its size: empty, small, past the size whose bytes a source keeps.
TEST_F(PdfOpenAheadTest, ADigestIsThatOfTheWholeFile)
{
    const QString strEmpty = m_dir.filePath(QStringLiteral("empty.pdf"));
    const QString strLarge = m_dir.filePath(QStringLiteral("large.pdf"));
    QFile(strEmpty).open(QIODevice::WriteOnly);
    QFile large(strLarge);
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    QByteArray bytes(3 * 1024 * 1024 / 2, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 / 5);
    large.write(bytes);
    large.close();
    const QStringList files{strEmpty, m_files[0], strLarge};
    for (bool bTogether : {false, true})
    {
        SCOPED_TRACE(bTogether);
        std::vector<std::unique_ptr<CPdfSource>> sources;
        std::vector<CPdfSource*> all;
        for (const QString& strFile : files)
        {
            sources.push_back(std::make_unique<CPdfSource>());
            sources.back()->SetDigestWanted(true);
            sources.back()->Open(strFile);
            all.push_back(sources.back().get());
        }
        if (bTogether)
            CPdfSource::TakeDigests(all);
        for (int i = 0; i < files.size(); ++i)
            EXPECT_EQ(sources[i]->GetDigest(), QvMD5().ToMD5W(files[i])) << i;
    }
    EXPECT_EQ(QvMD5().ToMD5W(strEmpty), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

TEST_F(PdfOpenAheadTest, ATakerThatStopsEarlyLeavesNoWorkerWaiting)
{
    for (int nTaken : {0, 3})
    {
        SCOPED_TRACE(nTaken);
        CPdfOpenAhead opener(m_files, 2);
        for (int i = 0; i < nTaken; ++i)
            EXPECT_EQ(opener.Take(i)->GetPath(), m_files[i]);
    }
}

TEST_F(PdfOpenAheadTest, SheetRunMakesWindowsAndRecordsInFileOrder)
{
    InvoiceObjects objects;
    CSheetRun run(objects.m_project);
    const std::vector<CInforDbObjectID> windows = run.AddFiles(m_files, objects.m_context);
    unsigned nRecord = 0;
    size_t nWindow = 0;
    for (int i = 0; i < kFiles; ++i)
    {
        SCOPED_TRACE(i);
        if (ErrorOf(i) != EPdfReadError::None)
        {
            ASSERT_LT(nRecord, objects.m_report.nRecords());
            EXPECT_TRUE(objects.m_report.recordDesc(nRecord).startsWith(QStringLiteral("f%1.pdf:").arg(i)))
                << qPrintable(objects.m_report.recordDesc(nRecord));
            EXPECT_TRUE(objects.m_report.recordDesc(nRecord).contains(CPdfSource::ErrorText(ErrorOf(i))));
            ++nRecord;
            continue;
        }
        ASSERT_LT(nWindow, windows.size());
        QvSmartPtr<CDrawingWindow> window(windows[nWindow++].SafeOpenObject(QvDw::eRead));
        ASSERT_TRUE(window);
        EXPECT_NEAR(window->GetSize(0).x, WidthPt(i) / kPdfPointsPerMm, 0.01);
    }
    EXPECT_EQ(nWindow, windows.size());
    EXPECT_EQ(nRecord, objects.m_report.nRecords());
}

// A source handed over serves the next reading of its file once, and only while the file is as it was
// read; one taken back, or refused, leaves the reading to the file.
TEST_F(PdfOpenAheadTest, AHandedOverSourceServesOneReadingOfTheUnchangedFile)
{
    CPDFFileAcceptHelper::DropHandedOver();
    const auto open = [](const QString& strPath)
    {
        auto source = std::make_shared<CPdfSource>();
        source->Open(strPath);
        return source;
    };
    const std::shared_ptr<CPdfSource> first = open(m_files[0]);
    ASSERT_TRUE(CPDFFileAcceptHelper::HandOver(first));
    EXPECT_FALSE(CPDFFileAcceptHelper::HandOver(open(m_files[0]))) << "one per file";
    EXPECT_EQ(CPDFFileAcceptHelper::OpenFile(m_files[0]), first);
    EXPECT_NE(CPDFFileAcceptHelper::OpenFile(m_files[0]), first);

    const std::shared_ptr<CPdfSource> second = open(m_files[1]);
    ASSERT_TRUE(CPDFFileAcceptHelper::HandOver(second));
    CPDFFileAcceptHelper::TakeBack(m_files[1]);
    EXPECT_NE(CPDFFileAcceptHelper::OpenFile(m_files[1]), second);

    const std::shared_ptr<CPdfSource> third = open(m_files[2]);
    ASSERT_TRUE(CPDFFileAcceptHelper::HandOver(third));
    QFile changed(m_files[2]);
    ASSERT_TRUE(changed.open(QIODevice::Append));
    changed.write("\n");
    changed.close();
    const std::shared_ptr<CPdfSource> reread = CPDFFileAcceptHelper::OpenFile(m_files[2]);
    EXPECT_NE(reread, third);
    EXPECT_EQ(reread->GetFileStamp(), PdfFileStampOf(m_files[2]));

    EXPECT_FALSE(CPDFFileAcceptHelper::HandOver(open(m_files[IsMissingIndex()])));
    CPDFFileAcceptHelper::DropHandedOver();
}
