/*
 * Opens PDFs that are damaged, oversized or slow, and checks that each ends with a definite
 * result: read with warnings, refused with an error, or a drawing stopped at a bound. The first
 * tests drive CPdfSource directly, through Open, then GetPageTexts, RenderPage or DrawPagePart.
 * The last two go through AcceptFile and OnDraw, and through CSheetRun, to check what lands in the
 * CReport. The bounds are process-wide state set by static calls, so a test sets them before the
 * Open or draw they are meant to govern. Work stopped at a bound may still be running, which is
 * why several tests end by waiting for it.
 */
#include "corvane/printing/SheetRun.h"
#include "morrowfen/drawing/PainterViewDevice.h"
#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "quillstone/reader/PDFFileAcceptHelper.h"
#include "quillstone/reader/PdfBoundedWork.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "quillstone/reader/PdfSource.h"
#include "quillstone/reader/PdfViewPort.h"
#include "tests/quillstone/PdfFixtures.h"
#include "tests/quillstone/WildPdfFixtures.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>

namespace
{
// Sources are released on both sides of a test, so none carries over from one test to the next.
// TearDown runs before the fixture's members are destroyed, so they are also let go before m_dir
// removes its directory.
class PdfWildFilesTest : public ::testing::Test
{
protected:
    void SetUp() override { CPdfDrawingDoc::ReleaseAllSources(); }
    void TearDown() override { CPdfDrawingDoc::ReleaseAllSources(); }
    // A failed write is recorded but the path is still returned, since an ASSERT cannot be used in
    // a function that returns a value. The loops below pass the same name for each case, so only
    // the content at that path differs.
    QString File(const QString& name, const QByteArray& bytes) const
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(WildPdf::Write(path, bytes));
        return path;
    }
    // Looks for one pixel of exactly pure red, so a blended edge does not count. A null image has
    // no rows and gives false, which makes this a check that something was drawn as well.
    static bool HasRed(const QImage& image)
    {
        // RGB32 pixels are opaque, as qRgb values are, so the comparison is not upset by an alpha
        // channel.
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x)
                if (rgb.pixel(x, y) == qRgb(255, 0, 0))
                    return true;
        return false;
    }
    // Abandoned drawings end on their own soon after; none may be left running.
    static bool AbandonedEnd()
    {
        return QvTestPatience::WaitUntil([] { return CPdfBoundedWork::GetAbandonedCount() == 0; });
    }

    QTemporaryDir m_dir;
    WildPdf::CBoundsScope m_bounds;
};

// 64 bits wide, so byte bounds built from it are computed in 64 bits.
constexpr qint64 kMiB = 1024 * 1024;
} // namespace

// The number of texts in a case is also its expected page count: the looped tree lists three words
// and must yield three pages, not more from going round the loop. Refused cases list none, so they
// must report zero pages.
TEST_F(PdfWildFilesTest, FilesViewersReadAreReadAndWhatNoReaderUsesIsRefused)
{
    using W = EPdfReadWarning;
    struct Case
    {
        const char* name;
        QByteArray bytes;
        EPdfReadError eError;
        std::vector<QString> texts; // each page's first word
        std::vector<W> warnings;
        bool bDrawnOnly;
    } cases[] = {
        {"several content streams, one undecodable",
         WildPdf::SeveralStreamsOneUndecodable(),
         EPdfReadError::None,
         {"SEVERAL"},
         {},
         false},
        {"looped page tree",
         WildPdf::LoopedTree(),
         EPdfReadError::None,
         {"ONE", "TWO", "THREE"},
         {W::PageTreeLoop},
         false},
        {"attachments only encrypted",
         WildPdf::AttachmentOnlyEncryption(),
         EPdfReadError::None,
         {"SEALED"},
         {},
         false},
        {"header damaged",
         WildPdf::HeaderDamaged(),
         EPdfReadError::None,
         {"HEADER"},
         {W::HeaderRepaired},
         false},
        {"header missing",
         WildPdf::HeaderMissing(),
         EPdfReadError::None,
         {"NOHEADER"},
         {W::HeaderRepaired},
         false},
        {"structure only poppler repairs",
         WildPdf::TrailerOnlyPopplerFinds(),
         EPdfReadError::None,
         {"REPAIRED"},
         {W::DrawnOnly},
         true},
        {"page of 0 x 0", WildPdf::ZeroSizePage(), EPdfReadError::BadPageSize, {}, {}, false},
        {"no pages", WildPdf::NoPages(), EPdfReadError::NoPages, {}, {}, false},
        {"text", QByteArray("no PDF here\n").repeated(200), EPdfReadError::NotPdf, {}, {}, false},
        {"header and garbage",
         "%PDF-1.7\n" + QByteArray("garbage ").repeated(200) + "\n%%EOF\n",
         EPdfReadError::Damaged,
         {},
         {},
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPdfSource source;
        EXPECT_EQ(source.Open(File(QStringLiteral("wild.pdf"), c.bytes)), c.eError);
        EXPECT_EQ(source.GetWarnings(), c.warnings);
        EXPECT_EQ(source.IsDrawnOnly(), c.bDrawnOnly);
        // Has to stop the test on a mismatch, because the loop below uses the page number as an
        // index into c.texts.
        ASSERT_EQ(source.GetPageCount(), static_cast<int>(c.texts.size()));
        for (int i = 0; i < source.GetPageCount(); ++i)
        {
            // Pages of a file that can only be drawn must pass this and the text check too, like
            // those of the other readable files.
            EXPECT_TRUE(HasRed(source.RenderPage(i, 24, 24))) << i;
            const std::vector<PdfTextBox> texts = source.GetPageTexts(i);
            ASSERT_FALSE(texts.empty()) << i;
            EXPECT_EQ(texts.front().m_strText, c.texts[static_cast<std::size_t>(i)]);
        }
    }
    // A password that opens the pages is still asked for.
    const QString locked = m_dir.filePath(QStringLiteral("locked.pdf"));
    // Unlike the file above whose encryption covers only attachments, which opens without a
    // password.
    ASSERT_TRUE(PdfFixtures::WriteRaw(locked, {PdfFixtures::RawPage()}, PdfFixtures::EEncrypt::User));
    CPdfSource source;
    EXPECT_EQ(source.Open(locked), EPdfReadError::PasswordRequired);
}

TEST_F(PdfWildFilesTest, OpeningPastItsBoundIsRefusedClearly)
{
    const QString path = File(QStringLiteral("long.pdf"), WildPdf::LongRepair(16 * kMiB));
    // Only the opening bound is cut, to 1 ms; the two drawing bounds are passed at their default
    // values.
    WildPdf::CBoundsScope::Set(PdfBounds().m_nDrawMs, PdfBounds().m_nDrawBytes, 1);
    CPdfSource source;
    EXPECT_EQ(source.Open(path), EPdfReadError::TimedOut);
    EXPECT_EQ(source.GetPageCount(), 0);
    EXPECT_FALSE(CPdfSource::ErrorText(EPdfReadError::TimedOut).isEmpty());
    EXPECT_TRUE(AbandonedEnd());
}

// A file of more pages than an invoice has is refused when it is opened, whichever way its pages are read,
// with a reason that names the bound; one of as many pages as the bound allows is read.
TEST_F(PdfWildFilesTest, AFileOfMorePagesThanAnInvoiceHasIsRefusedWhenOpened)
{
    // Taken from the bounds in force rather than written as a number, so the cases sit exactly at
    // the limit and one past it whatever it is set to.
    const int nMax = CPdfSource::GetBounds().m_nMaxPages;
    ASSERT_GT(nMax, 0);
    const struct
    {
        const char* name;
        QByteArray bytes;
        EPdfReadError eError;
    } cases[] = {
        {"as many as the bound, read from its bytes", WildPdf::ManyPages(nMax), EPdfReadError::None},
        {"one more, read from its bytes", WildPdf::ManyPages(nMax + 1), EPdfReadError::TooManyPages},
        {"one more, read by the libraries", WildPdf::ManyPages(nMax + 1, "MANY", true),
         EPdfReadError::TooManyPages},
        {"two hundred thousand", WildPdf::ManyPages(200000), EPdfReadError::TooManyPages},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPdfSource source;
        EXPECT_EQ(source.Open(File(QStringLiteral("many.pdf"), c.bytes)), c.eError);
        // A refused file reports no pages at all, not the first nMax of them.
        EXPECT_EQ(source.GetPageCount(), c.eError == EPdfReadError::None ? nMax : 0);
    }
    // Asked while nMax is still the bound in force, before it is lowered below.
    EXPECT_TRUE(CPdfSource::ErrorText(EPdfReadError::TooManyPages).contains(QString::number(nMax)));
    // The bound is the process's, as the others are.
    PdfBounds bounds = CPdfSource::GetBounds();
    // Starting from a copy of the current bounds leaves the other limits as they were.
    bounds.m_nMaxPages = 3;
    CPdfSource::SetBounds(bounds);
    CPdfSource few;
    // Four pages exceed a bound of three, and three just meet it. The same source is opened twice,
    // so a refusal must not keep it from reading the next file.
    EXPECT_EQ(few.Open(File(QStringLiteral("four.pdf"), WildPdf::ManyPages(4))), EPdfReadError::TooManyPages);
    EXPECT_EQ(few.Open(File(QStringLiteral("three.pdf"), WildPdf::ManyPages(3))), EPdfReadError::None);
}

// The limits of each case are chosen so that one of them is the cause of the end. The picture
// declares 200000 x 200000 pixels, which at one bit each is 5,000,000,000 bytes against 16 MiB
// allowed. In the last case the 24 MiB of content fits the 64 MiB allowed and ten minutes are
// given, which leaves the growth limit of 32 MiB to end it.
TEST_F(PdfWildFilesTest, EveryDrawingEndsWithinItsBound)
{
    // Far below what any of these pages takes without a bound (minutes, gigabytes): that each drawing ends
    // as the bound ends it shows the bound held.
    constexpr int kDrawMs = 300;
    struct Case
    {
        const char* name;
        QByteArray bytes;
        EPdfDrawEnd eEnd;
        int nDrawMs;
        qint64 nDrawBytes;   // what the page may declare
        qint64 nGrowthBytes; // how much the process may grow while it draws
    } cases[] = {
        {"JBIG2 picture declaring 5 GB", WildPdf::Jbig2Bomb(200000, 200000), EPdfDrawEnd::TooLarge, kDrawMs,
         16 * kMiB, 1024 * kMiB},
        // The estimate that refuses it reads the whole content: time enough for that on a loaded machine.
        {"content inflating to 24 MB", WildPdf::ContentBomb(24 * kMiB, "0 0 m 1 1 l "), EPdfDrawEnd::TooLarge,
         10000, 16 * kMiB, 1024 * kMiB},
        {"content of 10^8 fills", WildPdf::SlowPage(10000, 10000), EPdfDrawEnd::TimedOut, kDrawMs, 16 * kMiB,
         1024 * kMiB},
        {"a path of two million pieces never painted", WildPdf::ContentBomb(24 * kMiB, "0 0 m 1 1 l "),
         EPdfDrawEnd::TooLarge, 600000, 64 * kMiB, 32 * kMiB},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WildPdf::CBoundsScope::Set(c.nDrawMs, c.nDrawBytes, PdfBounds().m_nOpenMs, c.nGrowthBytes);
        CPdfSource source;
        // Opening must succeed: these pages are stopped when drawn, not when the file is read.
        ASSERT_EQ(source.Open(File(QStringLiteral("bomb.pdf"), c.bytes)), EPdfReadError::None);
        QImage image;
        EXPECT_EQ(source.DrawPagePart(0, 72, 72, QRect(), false, true, image), c.eEnd);
        EXPECT_TRUE(image.isNull());
        // Known to go past its bound: not tried again at that size, nor are its texts read.
        EXPECT_EQ(source.DrawPagePart(0, 72, 72, QRect(), false, true, image), c.eEnd);
        EXPECT_TRUE(source.GetPageTexts(0).empty());
    }
    EXPECT_TRUE(AbandonedEnd());
}

TEST_F(PdfWildFilesTest, ADrawingIsCancelledByItsCaller)
{
    // Ten minutes of drawing time, so that the caller's cancel and not the time bound ends it.
    WildPdf::CBoundsScope::Set(600000, 16 * kMiB);
    CPdfSource source;
    ASSERT_EQ(source.Open(File(QStringLiteral("slow.pdf"), WildPdf::SlowPage(10000, 10000))),
              EPdfReadError::None);
    // Atomic, so the count holds whichever thread asks the question.
    std::atomic<int> nAsked{0};
    QImage image;
    // The first 20 questions are answered no and the 21st yes, so the cancel arrives while the
    // drawing is under way rather than before it starts.
    const EPdfDrawEnd eEnd =
        source.DrawPagePart(0, 72, 72, QRect(), false, true, image, [&nAsked] { return ++nAsked > 20; });
    EXPECT_EQ(eEnd, EPdfDrawEnd::Cancelled);
    // A cancel is no fault of the page: the next drawing tries again (and is cancelled at once here).
    EXPECT_EQ(source.DrawPagePart(0, 72, 72, QRect(), false, true, image, [] { return true; }),
              EPdfDrawEnd::Cancelled);
    EXPECT_TRUE(AbandonedEnd());
    // The page drawn small enough ends within the bound after all.
    WildPdf::CBoundsScope::Set(600000, 16 * kMiB);
    // 2 x 100 makes 200 fills instead of 10^8, and no cancel function is passed, so the drawing
    // runs to its end.
    CPdfSource small;
    ASSERT_EQ(small.Open(File(QStringLiteral("small.pdf"), WildPdf::SlowPage(2, 100))), EPdfReadError::None);
    EXPECT_EQ(small.DrawPagePart(0, 24, 24, QRect(), false, true, image), EPdfDrawEnd::Drawn);
    EXPECT_TRUE(HasRed(image));
}

// Takes the path a user's file takes: the helper makes the document, its first view port draws,
// and the report attached to the view context receives the message.
TEST_F(PdfWildFilesTest, APagePastItsBoundShowsWhyAndPrintingSaysSo)
{
    WildPdf::CBoundsScope::Set(300, 16 * kMiB);
    const QString path = File(QStringLiteral("bomb.pdf"), WildPdf::Jbig2Bomb(200000, 200000));
    CInforProject project;
    CReport report;
    CKestrinContex context;
    context.m_pProject = &project;
    context.m_pReport = &report;
    CPDFFileAcceptHelper reader;
    CDrawingDoc* doc = reader.AcceptFile(path, &context);
    ASSERT_NE(doc, nullptr);
    auto* viewPort = dynamic_cast<CPdfViewPort*>(doc->GetViewPorts()->front().Stub()->Object());
    ASSERT_NE(viewPort, nullptr);

    QImage image(500, 500, QImage::Format_RGB32);
    image.fill(Qt::white);
    // One painter serves both devices, so the image is filled with white again between them;
    // otherwise the screen's placeholder could be mistaken for the printed one.
    QPainter painter(&image);
    // A screen shows the placeholder and says nothing more.
    CPainterViewDevice screen(&painter, image.rect());
    CViewContex onScreen;
    onScreen.m_pReport = &report;
    viewPort->OnDraw(&screen, QRect(0, 0, 10, 10), QRect(0, 0, 10, 10), 0, 1, 1, 1, 0, 0, 0, 0, &onScreen);
    EXPECT_EQ(report.nRecords(), 0u);
    image.fill(Qt::white);
    // The third argument is what sets this device apart from the screen above, and with it the
    // draw is expected to leave a record.
    CPainterViewDevice device(&painter, image.rect(), 1);
    CViewContex printing;
    printing.m_pReport = &report;
    const QRect rcPage(50, 50, 400, 400);
    viewPort->OnDraw(&device, rcPage, rcPage, 0, 1, 1, 1, 0, 0, 0, 0, &printing);
    // Drawn again in the same run (a preview painted anew): said once.
    viewPort->OnDraw(&device, rcPage, rcPage, 0, 1, 1, 1, 0, 0, 0, 0, &printing);
    // Painting must be finished before the image is saved and its pixels are read.
    painter.end();
    QDir().mkpath(QStringLiteral(QV_PICTURE_DIR));
    image.save(QStringLiteral(QV_PICTURE_DIR "/wild-placeholder.png"));
    // A grey sheet in place of the page, the reason written on it, nothing outside it.
    EXPECT_EQ(image.pixel(60, 60), qRgb(232, 232, 232));
    EXPECT_EQ(image.pixel(20, 20), qRgb(255, 255, 255));
    // Counts dark pixels in a band across the middle of the sheet. The grey of 232 and the white
    // of 255 both lie above 128, so only the writing is counted.
    int nDark = 0;
    for (int x = rcPage.left(); x < rcPage.right(); ++x)
        for (int y = 200; y < 300; ++y)
            nDark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    EXPECT_GT(nDark, 50);
    ASSERT_EQ(report.nRecords(), 1u);
    EXPECT_EQ(report.recordCode(0), QvCode::ErrorExportFile);
    // The page is numbered from 1 in the message, though the drawing calls count it from 0.
    EXPECT_TRUE(report.recordDesc(0).startsWith(QStringLiteral("bomb.pdf:   第1页")));
    EXPECT_TRUE(report.recordDesc(0).endsWith(CPdfSource::DrawEndText(EPdfDrawEnd::TooLarge)));
    EXPECT_EQ(report.recordUserMessage2(0), path);
}

// Five files go in and five results come back, refused ones included, but only four records are
// made: the good file adds none. Files that were read with a workaround are recorded as
// ErrorsWhileLoading, refused ones as FileOpenError.
TEST_F(PdfWildFilesTest, IntakeWarnsOfWhatItWorkedAroundAndSaysWhatItRefused)
{
    const QStringList files = {
        File(QStringLiteral("looped.pdf"), WildPdf::LoopedTree()),
        File(QStringLiteral("repaired.pdf"), WildPdf::TrailerOnlyPopplerFinds()),
        File(QStringLiteral("zero.pdf"), WildPdf::ZeroSizePage()),
        File(QStringLiteral("empty.pdf"), WildPdf::NoPages()),
        File(QStringLiteral("good.pdf"), WildPdf::Plain()),
    };
    CInforProject project;
    CReport report;
    CKestrinContex context;
    context.m_pProject = &project;
    context.m_pReport = &report;
    CSheetRun run(project);
    EXPECT_EQ(run.AddFiles(files, context).size(), 5u);
    // Listed in the order of the files above, since records are compared by position. The refusal
    // for a bad page size also names the page, while the one for a file without pages has none to
    // name.
    struct Expected
    {
        int nCode;
        QString text;
    } expected[] = {
        {QvCode::ErrorsWhileLoading,
         QStringLiteral("looped.pdf:   ") + CPdfSource::WarningText(EPdfReadWarning::PageTreeLoop)},
        {QvCode::ErrorsWhileLoading,
         QStringLiteral("repaired.pdf:   ") + CPdfSource::WarningText(EPdfReadWarning::DrawnOnly)},
        {QvCode::FileOpenError, QStringLiteral("zero.pdf:   ") +
                                    CPdfSource::ErrorText(EPdfReadError::BadPageSize) +
                                    QStringLiteral("（第1页）")},
        {QvCode::FileOpenError,
         QStringLiteral("empty.pdf:   ") + CPdfSource::ErrorText(EPdfReadError::NoPages)},
    };
    // Stops on a different count, so that the loop cannot index past the end of expected.
    ASSERT_EQ(report.nRecords(), std::size(expected));
    for (unsigned i = 0; i < report.nRecords(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(report.recordCode(i), expected[i].nCode);
        EXPECT_EQ(report.recordDesc(i), expected[i].text);
    }
}
