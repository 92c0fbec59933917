#include "quillstone/reader/PdfOpenAhead.h"
#include "corvane/printing/SheetRun.h"
#include "morrowfen/drawing/DrawingWindow.h"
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
        CPdfOpenAhead opener(m_files, nAhead);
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
        }
        EXPECT_EQ(opener.Take(kFiles), nullptr);
    }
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
