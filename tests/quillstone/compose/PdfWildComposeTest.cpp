/*
 * Feeds damaged, oversized and otherwise unusual PDFs to the sheet composer and checks what
 * becomes of their pages. A test writes its sources into a temporary directory, places pages on A4
 * sheets, saves, then reopens the result and compares it with the source or with a sheet made from
 * a good copy. The composer's page notes tell which pages were partly decoded, drawn as a picture
 * or left out. The memory bound is shared state: it is set before composing and restored before
 * the results are rendered.
 */
#include "quillstone/compose/PdfSheetComposer.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/quillstone/PdfFixtures.h"
#include "tests/quillstone/WildPdfFixtures.h"

#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QFile>
#include <QTemporaryDir>

namespace
{
// At 36 dpi a page of 400 points is 200 pixels wide, the square that PageArea cuts out.
constexpr double kDpi = 36;
// Sheets of A4 with each page at the top left: 400 points of page in 210 x 297 mm.
const QSizeF kA4(210, 297);
// 400 points at 72 to the inch are about 141.1 mm, well inside the sheet's 210 x 297 mm.
constexpr double kPageMm = 400 / (72 / 25.4);

class PdfWildComposeTest : public ::testing::Test
{
protected:
    // Sources are released on both sides of a test. TearDown runs before the fixture's members are
    // destroyed, so the release comes before m_dir removes the files.
    void SetUp() override { CPdfDrawingDoc::ReleaseAllSources(); }
    void TearDown() override { CPdfDrawingDoc::ReleaseAllSources(); }
    // Writes the bytes under the given name and returns the full path. A failed write is recorded
    // without stopping the test, and a name used twice overwrites the earlier file.
    QString File(const QString& name, const QByteArray& bytes) const
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(WildPdf::Write(path, bytes));
        return path;
    }
    // Cuts the page's square from the top left, so a whole sheet and a lone page can be compared
    // at the same size.
    static QImage PageArea(const QImage& image)
    {
        const int n = qRound(kPageMm / 25.4 * kDpi);
        return image.copy(0, 0, n, n).convertToFormat(QImage::Format_RGB32);
    }
    // Looks for pure red only; one pixel inside a filled red area is enough, while smoothed edges
    // do not count.
    static bool HasRed(const QImage& image)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == qRgb(255, 0, 0))
                    return true;
        return false;
    }

    QTemporaryDir m_dir;
    WildPdf::CBoundsScope m_bounds;
};
} // namespace

TEST_F(PdfWildComposeTest, OneBadFileNeverCostsTheOthersTheirPages)
{
    constexpr qint64 kDrawBytes = 8 * 1024 * 1024;
    // Only the memory bound changes, to 8 MiB; the time bound is passed back as it stands. The
    // bomb, asked for at 24 MiB, is three times past it.
    WildPdf::CBoundsScope::Set(PdfBounds().m_nDrawMs, kDrawBytes);
    // The troublesome files stand between two plain ones, so a failure that spread to later pages
    // would show on the last. The page counts add up to 11, the number of sheets checked below.
    struct Source
    {
        QString path;
        int nPages;
    } sources[] = {
        {File(QStringLiteral("first.pdf"), WildPdf::Plain("FIRST")), 1},
        {File(QStringLiteral("several.pdf"), WildPdf::SeveralStreamsOneUndecodable()), 1},
        {File(QStringLiteral("looped.pdf"), WildPdf::LoopedTree()), 3},
        {File(QStringLiteral("sealed.pdf"), WildPdf::AttachmentOnlyEncryption()), 1},
        {File(QStringLiteral("damaged-header.pdf"), WildPdf::HeaderDamaged()), 1},
        {File(QStringLiteral("no-header.pdf"), WildPdf::HeaderMissing()), 1},
        {File(QStringLiteral("repaired.pdf"), WildPdf::TrailerOnlyPopplerFinds()), 1},
        {File(QStringLiteral("bomb.pdf"), WildPdf::ContentBomb(24 * 1024 * 1024, "0 0 m 1 1 l ", true)), 1},
        {File(QStringLiteral("last.pdf"), WildPdf::Plain("LAST")), 1},
    };
    CPdfSheetComposer composer;
    for (const Source& source : sources)
    {
        for (int i = 0; i < source.nPages; ++i)
        {
            ASSERT_TRUE(composer.BeginSheet(kA4));
            // Placing must succeed for the bad files as well; what went wrong with a page is read
            // from the notes after saving.
            ASSERT_TRUE(composer.PlacePage(source.path, i, QTransform()))
                << qPrintable(composer.GetLastError());
            composer.EndSheet();
        }
    }
    const QString out = m_dir.filePath(QStringLiteral("out.pdf"));
    ASSERT_TRUE(composer.Save(out)) << qPrintable(composer.GetLastError());

    struct Note
    {
        QString file;
        EPdfPageNote eKind;
    } expected[] = {{QStringLiteral("several.pdf"), EPdfPageNote::PartlyDecoded},
                    {QStringLiteral("repaired.pdf"), EPdfPageNote::AsPicture},
                    {QStringLiteral("bomb.pdf"), EPdfPageNote::LeftOut}};
    const std::vector<PdfPageNote>& notes = composer.GetPageNotes();
    // Notes come in the order of placement, and only for these three. The looped, sealed and
    // header-damaged files must get through without one.
    ASSERT_EQ(notes.size(), std::size(expected));
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ(notes[i].m_strPath, m_dir.filePath(expected[i].file));
        EXPECT_EQ(notes[i].m_nPage, 0);
        EXPECT_EQ(notes[i].m_eKind, expected[i].eKind);
        // The note counts pages from 0 and its text from 1, and the text names the file without
        // its directory.
        EXPECT_TRUE(CPdfSheetComposer::PageNoteText(notes[i]).startsWith(expected[i].file +
                                                                         QStringLiteral(":   第1页")));
    }
    EXPECT_FALSE(notes.back().m_strWhy.isEmpty());

    // Every sheet is there; every page but the one left out looks as its source does.
    m_bounds.Restore();
    CPdfSource composed;
    ASSERT_EQ(composed.Open(out), EPdfReadError::None);
    ASSERT_EQ(composed.GetPageCount(), 11);
    // Runs on across the sources, as the sheets lie in the order of placement; the bomb's sheet is
    // number 9.
    int nSheet = 0;
    for (const Source& source : sources)
    {
        CPdfSource original;
        ASSERT_EQ(original.Open(source.path), EPdfReadError::None);
        for (int i = 0; i < source.nPages; ++i, ++nSheet)
        {
            SCOPED_TRACE(qPrintable(source.path));
            const QImage sheet = PageArea(composed.RenderPage(nSheet, kDpi, kDpi));
            if (source.path.endsWith(QStringLiteral("bomb.pdf")))
            {
                EXPECT_FALSE(HasRed(sheet));
                // The loop header still advances nSheet, so the last source is compared with its
                // own sheet.
                continue;
            }
            const QImage page = PageArea(original.RenderPage(i, kDpi, kDpi));
            // Guards the comparison below, which two blank pages would pass as well.
            EXPECT_TRUE(HasRed(page));
            EXPECT_LT(PdfFixtures::MeanDifference(sheet, page), 2.0) << i;
        }
    }

    // The same bytes run after run.
    WildPdf::CBoundsScope::Set(PdfBounds().m_nDrawMs, kDrawBytes);
    EXPECT_EQ(composer.SaveToBytes(),
              [&]
              {
                  QFile file(out);
                  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
              }());
    // Still three notes and not six: a second save does not add to those of the first.
    EXPECT_EQ(composer.GetPageNotes().size(), std::size(expected));
}

TEST_F(PdfWildComposeTest, SeveralDecodableStreamsAreJoinedAsQpdfJoinsThem)
{
    // The first stream ends in "f" with no line break and the next starts with "0 g", so plain
    // concatenation would fuse them into "f0 g". An empty stream and a mix of packed and plain
    // ones test the joining further.
    std::vector<WildPdf::Object> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /Font << /F1 4 0 R >> >> "
            "/Contents [5 0 R 6 0 R 7 0 R 8 0 R] >>"},
        {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {5, WildPdf::Stream(WildPdf::Deflate("1 0 0 rg 100 100 200 100 re f"), "/Filter /FlateDecode ")},
        {6, WildPdf::Stream("0 g BT /F1 20 Tf 50 300 Td (JOINED) Tj ET\n")},
        {7, WildPdf::Stream("")},
        {8, WildPdf::Stream(WildPdf::Deflate("0 0 1 rg 250 250 50 50 re f"), "/Filter /FlateDecode ")},
    };
    const QString path = File(QStringLiteral("joined.pdf"), WildPdf::Build(objects));
    CPdfSheetComposer composer;
    ASSERT_TRUE(composer.BeginSheet(kA4));
    ASSERT_TRUE(composer.PlacePage(path, 0, QTransform()));
    const QByteArray bytes = composer.SaveToBytes();
    ASSERT_FALSE(bytes.isEmpty()) << qPrintable(composer.GetLastError());
    EXPECT_TRUE(composer.GetPageNotes().empty());

    // Returns the joined content of the first page: from the form /Fx0 in the composed file, or
    // from the form qpdf itself builds for the source page.
    auto joined = [](QPDF& pdf, bool bComposed)
    {
        QPDFPageObjectHelper page = QPDFPageDocumentHelper(pdf).getAllPages().at(0);
        QPDFObjectHandle form =
            bComposed ? page.getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Fx0")
                      : page.getFormXObjectForPage(false);
        // Decoding first means that the drawing operators are compared, not how either side packed
        // them.
        const std::shared_ptr<Buffer> data = form.getStreamData(qpdf_dl_generalized);
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    };
    QPDF source, output;
    const QByteArray name = QFile::encodeName(path);
    source.processFile(name.constData());
    // qpdf reads from this buffer without copying it, so bytes has to outlive output.
    output.processMemoryFile("composed", bytes.constData(), bytes.size());
    EXPECT_EQ(joined(output, true), joined(source, false));
}

// A page whose copy fails is drawn as a picture where the page itself would have been, whatever its turn
// and its crop: its sheet looks as the same sheet made from a good copy of the page.
TEST_F(PdfWildComposeTest, APageDrawnAsAPictureLandsWhereThePageWould)
{
    // The copy joins the page's content streams within the drawing's memory bound, the same stream as
    // often as the page names it; drawing counts each stream once. A page naming a large blank stream four
    // times is past the bound for the copy and within it for the drawing.
    constexpr qint64 kDrawBytes = 1024 * 1024;
    // A third of the bound is 349525 bytes. Counted once it fits into 1048576, but named four
    // times it comes to 1398100 and is past it.
    const QByteArray blank =
        WildPdf::Stream(WildPdf::Deflate(QByteArray(kDrawBytes / 3, ' ')), "/Filter /FlateDecode ");
    // Builds the same visible page either way; the failing variant only names the blank stream
    // four more times, so the two sheets can be compared directly.
    auto file = [&](const QString& name, int nRotate, const QByteArray& crop, bool bCopyFails)
    {
        const QByteArray contents = bCopyFails ? "[5 0 R 6 0 R 6 0 R 6 0 R 6 0 R]" : "5 0 R";
        std::vector<WildPdf::Object> objects = {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] " + crop + " /Rotate " +
                    QByteArray::number(nRotate) + " /Resources << /Font << /F1 4 0 R >> >> /Contents " +
                    contents + " >>"},
            {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
            // Red at the lower left, blue at the upper right, text between: any turn or shift shows.
            {5, WildPdf::Stream("1 0 0 rg 60 50 120 60 re f 0 0 1 rg 250 180 60 40 re f "
                                "0 g BT /F1 24 Tf 80 140 Td (PICTURE) Tj ET")},
        };
        if (bCopyFails)
            objects.push_back({6, blank});
        return File(name, WildPdf::Build(objects));
    };
    // Leaves 320 x 240 points of the page, with both coloured blocks inside, and moves the visible
    // corner away from the page's origin.
    const QByteArray kCrop = "/CropBox [40 30 360 270]";
    // The third case turns twice, once by the page's own /Rotate and once on the sheet, where the
    // transform takes (x, y) to (190 - y, 40 + x).
    const struct
    {
        const char* name;
        int nRotate;
        QByteArray crop;
        QTransform sheetFromPage;
    } cases[] = {
        {"turned 90, cropped", 90, kCrop, QTransform::fromTranslate(15, 20)},
        {"turned 270, cropped", 270, kCrop, QTransform::fromTranslate(15, 20)},
        {"turned 90, cropped, placed a quarter turn", 90, kCrop,
         QTransform::fromTranslate(190, 40).rotate(90)},
        {"upright, cropped", 0, kCrop, QTransform::fromTranslate(30, 60)},
        {"turned 270, whole", 270, QByteArray(), QTransform::fromTranslate(10, 150)},
    };
    int nCase = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Goes into the source names, so no case writes over a file that an earlier one has read.
        ++nCase;
        std::vector<QImage> sheets;
        // The order matters: sheets[0] is the picture and sheets[1] the good copy.
        for (const bool bCopyFails : {true, false})
        {
            const QString path =
                file(QStringLiteral("%1-%2.pdf")
                         .arg(bCopyFails ? QStringLiteral("picture") : QStringLiteral("copy"))
                         .arg(nCase),
                     c.nRotate, c.crop, bCopyFails);
            // Set anew on each pass, since the pass before ended with the bounds restored.
            WildPdf::CBoundsScope::Set(PdfBounds().m_nDrawMs, kDrawBytes);
            CPdfSheetComposer composer;
            ASSERT_TRUE(composer.BeginSheet(kA4));
            ASSERT_TRUE(composer.PlacePage(path, 0, c.sheetFromPage)) << qPrintable(composer.GetLastError());
            const QByteArray bytes = composer.SaveToBytes();
            ASSERT_FALSE(bytes.isEmpty()) << qPrintable(composer.GetLastError());
            const std::vector<PdfPageNote>& notes = composer.GetPageNotes();
            if (bCopyFails)
            {
                ASSERT_EQ(notes.size(), 1u);
                EXPECT_EQ(notes.front().m_eKind, EPdfPageNote::AsPicture);
            }
            else
                EXPECT_TRUE(notes.empty());
            // The sheet is drawn without the bound, which the picture on it is past.
            m_bounds.Restore();
            const QString out = m_dir.filePath(QStringLiteral("sheet-%1.pdf").arg(sheets.size()));
            ASSERT_TRUE(WildPdf::Write(out, bytes));
            CPdfSource sheet;
            ASSERT_EQ(sheet.Open(out), EPdfReadError::None);
            sheets.push_back(sheet.RenderPage(0, 100, 100).convertToFormat(QImage::Format_RGB32));
        }
        // Where each block lies, and how much of the sheet differs at all.
        auto box = [](const QImage& image, QRgb colour)
        {
            QRect rc;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                {
                    const QRgb p = image.pixel(x, y);
                    if (std::abs(qRed(p) - qRed(colour)) < 48 && std::abs(qGreen(p) - qGreen(colour)) < 48 &&
                        std::abs(qBlue(p) - qBlue(colour)) < 48)
                        rc |= QRect(x, y, 1, 1);
                }
            return rc;
        };
        for (const QRgb colour : {qRgb(255, 0, 0), qRgb(0, 0, 255)})
        {
            const QRect picture = box(sheets[0], colour);
            const QRect copy = box(sheets[1], colour);
            // Without this, a colour missing from both sheets would compare as two equal empty
            // boxes.
            ASSERT_FALSE(copy.isEmpty());
            // Two pixels at 100 dpi are about half a millimetre. Checking both corners catches a
            // wrong size as well as a shift.
            EXPECT_LE((picture.topLeft() - copy.topLeft()).manhattanLength(), 2)
                << picture.x() << "," << picture.y() << " against " << copy.x() << "," << copy.y();
            EXPECT_LE((picture.bottomRight() - copy.bottomRight()).manhattanLength(), 2)
                << picture.right() << "," << picture.bottom() << " against " << copy.right() << ","
                << copy.bottom();
        }
        // Covers what the boxes do not look at, such as the black text between the blocks.
        EXPECT_LT(PdfFixtures::MeanDifference(sheets[0], sheets[1]), 1.0);
    }
}
