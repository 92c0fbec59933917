/*
 * Composes sheets from the pages of small PDF files written on the spot, saves them, and reads the
 * result back to check its pixels, texts, page sizes and PDF objects. A test goes through
 * BeginSheet, PlacePage and the overlay calls, often EndSheet, and then Save or SaveToBytes; the
 * composer reads sources again at saving, so several tests change files or raise a flag in
 * between. The fixture supplies a temporary folder with three sources and builds the expected
 * picture by rendering the sources separately and painting them with Qt. Sheet sizes, transforms
 * and clips are in millimetres from the top left, while raw page rectangles are in points from the
 * bottom left. The later tests compose the same sheets in two ways and require identical bytes.
 */
#include "quillstone/compose/PdfSheetComposer.h"
#include "quillstone/compose/PdfObjectGraft.h"
#include "quillstone/reader/PdfSource.h"
#include "quillstone/reader/PdfSourceCache.h"
#include "tests/quillstone/PdfFixtures.h"
#include "tests/support/PdfTexts.h"
#include "tests/support/ThreeRenderers.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <set>

using namespace PdfFixtures;

namespace
{
// Expected pictures and renderings of the output share this resolution, so that pixels can be
// compared one to one. An A4 sheet becomes 827 by 1169 pixels.
constexpr double kDpi = 100;
// Mean per-channel difference (0..255) allowed between a composed region and its source rendered alike:
// only anti-aliased edges may differ.
constexpr double kPixelTolerance = 1.5;
const QSizeF kA4(210, 297);

// Every test gets a new temporary folder and its own copies of the sources, so a test may
// overwrite files without touching another's.
class PdfSheetComposerTest : public ::testing::Test
{
protected:
    // A failed ASSERT here makes GoogleTest skip the test's body, so the tests can rely on the
    // three files being there.
    void SetUp() override
    {
        m_strInvoice = m_dir.filePath("invoice.pdf");
        // Two pages of 210 by 148 mm, told apart by text and colour. With the second moved down by
        // 148.5 mm, both end at 296.5 mm and fit on one A4 sheet of 297 mm.
        ASSERT_TRUE(WriteInvoice(m_strInvoice, {{QSizeF(210, 148), "增值税电子普通发票", Qt::red, true},
                                                {QSizeF(210, 148), "第二张发票", Qt::blue, true}}));
        RawPage turned;
        turned.m_nRotate = 90;
        m_strRotated = m_dir.filePath("rotated.pdf");
        ASSERT_TRUE(WriteRaw(m_strRotated, {turned}));
        // The tests open this file without giving a password and expect success; the encryption
        // has to be dealt with by the reader and by the composer when it copies the page.
        m_strEncrypted = m_dir.filePath("owner.pdf");
        ASSERT_TRUE(WriteRaw(m_strEncrypted, {RawPage()}, EEncrypt::OwnerOnly));
    }

    // The outputs lie in the same temporary folder as the sources and are deleted with it when the
    // fixture is destroyed.
    QString Out(const QString& name) const { return m_dir.filePath(name); }

    // What the sheet should look like: each source rendered alone, drawn with the same transform and clip.
    struct Placement
    {
        // The transform maps the page's millimetres to the sheet's. The clip is in the sheet's
        // millimetres, after the transform, and an empty rectangle means no clip. These are the
        // same values a test hands to PlacePage.
        QString strPath;
        int nPage;
        QTransform transform;
        QRectF rcClip;
    };
    // Builds the reference without the composer: each page is rendered by CPdfSource at kDpi and
    // painted in the order given, so a later placement covers an earlier one. What differs from
    // the composed sheet is then the composer's doing, apart from smoothing at edges.
    static QImage Expected(const QSizeF& sheetMm, const std::vector<Placement>& placements)
    {
        // Pixels per millimetre, about 3.937 at 100 dpi.
        const double k = kDpi / 25.4;
        QImage image(qRound(sheetMm.width() * k), qRound(sheetMm.height() * k), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const Placement& p : placements)
        {
            CPdfSource source;
            EXPECT_EQ(source.Open(p.strPath), EPdfReadError::None);
            const QImage page = source.RenderPage(p.nPage, kDpi, kDpi);
            painter.save();
            // This scale serves the clip alone: the clip rectangle is given in millimetres, and
            // the setTransform below replaces the matrix while the clip already set stays where it
            // is.
            painter.scale(k, k);
            // A default QRectF is empty, and clipping to it would hide the whole page instead of
            // leaving it untrimmed.
            if (!p.rcClip.isEmpty())
                painter.setClipRect(p.rcClip);
            // Qt applies the leftmost factor first: the page's pixels become millimetres, the
            // placement acts on those, and the result becomes pixels again. A shift of 148.5 mm
            // thus moves the picture by about 584.6 pixels.
            painter.setTransform(QTransform::fromScale(1 / k, 1 / k) * p.transform *
                                 QTransform::fromScale(k, k));
            painter.drawImage(0, 0, page);
            // Drops the clip and the matrix, which would otherwise apply to the next placement
            // too.
            painter.restore();
        }
        return image;
    }
    // Reads the composed file with the same reader and resolution as Expected uses for the
    // sources, so both pictures carry the same rendering habits.
    static QImage Rendered(const QString& path, int nPage)
    {
        CPdfSource source;
        EXPECT_EQ(source.Open(path), EPdfReadError::None);
        return source.RenderPage(nPage, kDpi, kDpi);
    }

    QTemporaryDir m_dir;
    QString m_strInvoice;
    QString m_strRotated;
    QString m_strEncrypted;
};

// Joins the pieces of text with nothing between them. Blanks that were drawn are not found in the
// result, which is why the tests look for "TREE1" where "TREE 1" was drawn.
QString AllText(const QString& path, int nPage)
{
    CPdfSource source;
    EXPECT_EQ(source.Open(path), EPdfReadError::None);
    QString all;
    for (const auto& text : source.GetPageTexts(nPage))
        all += text.m_strText;
    return all;
}
} // namespace

// Each case composes one sheet and compares it with the picture Expected paints from the same
// placements. The cases cover two pages on a sheet, scaling, a turn on top of the page's own
// rotation, a clip and an encrypted source.
TEST_F(PdfSheetComposerTest, PlacedPagesMatchTheirSources)
{
    // Millimetres per point: 200 points are 70.56 mm.
    const double k = 25.4 / 72;
    // Qt applies the rotation first and the shift second, so a point (x, y) of the page lands at
    // (75.56 - y, 10 + x). Without the shift the turned page would lie at negative x, off the
    // sheet.
    const QTransform quarter = QTransform().translate(200 * k + 5, 10).rotate(90);
    struct Case
    {
        const char* name;
        QSizeF sheet;
        std::vector<Placement> placements;
    } cases[] = {
        {"two invoices to an A4 sheet",
         kA4,
         {{m_strInvoice, 0, QTransform(), QRectF()},
          {m_strInvoice, 1, QTransform::fromTranslate(0, 148.5), QRectF()}}},
        {"scaled and moved", kA4, {{m_strInvoice, 0, QTransform(0.5, 0, 0, 0.5, 30, 40), QRectF()}}},
        {"quarter turn of a rotated page", QSizeF(297, 210), {{m_strRotated, 0, quarter, QRectF()}}},
        {"trimmed", kA4, {{m_strInvoice, 0, QTransform::fromTranslate(0, 20), QRectF(10, 40, 100, 60)}}},
        {"encrypted source, printing allowed",
         kA4,
         {{m_strEncrypted, 0, QTransform::fromTranslate(10, 10), QRectF()}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPdfSheetComposer composer;
        ASSERT_TRUE(composer.BeginSheet(c.sheet));
        for (const Placement& p : c.placements)
            ASSERT_TRUE(composer.PlacePage(p.strPath, p.nPage, p.transform, p.rcClip))
                << qPrintable(composer.GetLastError());
        composer.EndSheet();
        // The same name serves every case, so each Save also has to replace the file of the case
        // before.
        const QString out = Out("placed.pdf");
        ASSERT_TRUE(composer.Save(out)) << qPrintable(composer.GetLastError());
        CPdfSource result;
        ASSERT_EQ(result.Open(out), EPdfReadError::None);
        // The size is checked apart from the pixels, since rounding to whole pixels of about a
        // quarter millimetre would hide a small error.
        EXPECT_NEAR(result.GetPageSizeMm(0).width(), c.sheet.width(), 0.01);
        EXPECT_NEAR(result.GetPageSizeMm(0).height(), c.sheet.height(), 0.01);
        EXPECT_LT(MeanDifference(Rendered(out, 0), Expected(c.sheet, c.placements)), kPixelTolerance);
    }
}

// Draws an overlay, a page and another overlay over one another and samples points where one, two
// or three of them lie, to show that what is drawn later ends up on top. It then checks that the
// overlay's text can be read back and that its fonts are in the file.
TEST_F(PdfSheetComposerTest, OverlaysMergeInDrawingOrderWithTextKept)
{
    CPdfSheetComposer composer;
    ASSERT_TRUE(composer.BeginSheet(kA4));
    // The painter works in the sheet's millimetres, as the samples below confirm: what is drawn at
    // 60 is found at 60 / 25.4 inches.
    QPainter* below = composer.BeginOverlay();
    ASSERT_NE(below, nullptr);
    // The page's red rectangle (70.6 to 105.8 mm across, 35.3 to 52.9 mm down) covers part of this green.
    below->fillRect(QRectF(60, 30, 40, 40), Qt::green);
    composer.EndOverlay();
    // Placed between the two overlays, so it has to cover the green and be covered by the blue.
    ASSERT_TRUE(composer.PlacePage(m_strEncrypted, 0, QTransform()));
    QPainter* above = composer.BeginOverlay();
    // Lies wholly inside the page's red rectangle, from 90 to 100 mm across and 40 to 50 mm down,
    // so blue can show there only if this overlay comes after the page.
    above->fillRect(QRectF(90, 40, 10, 10), Qt::blue);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    // In the painter's units, so the characters are 6 mm high, whatever the resolution.
    font.setPixelSize(6);
    above->setFont(font);
    above->drawText(QPointF(20, 200), QStringLiteral("文件子目录页 Caption"));
    composer.EndOverlay();
    composer.EndSheet();
    const QString out = Out("overlay.pdf");
    ASSERT_TRUE(composer.Save(out)) << qPrintable(composer.GetLastError());

    const QImage image = Rendered(out, 0);
    // Turns a position in millimetres into a pixel: 65 mm is 65 / 25.4 * 100 = 255.9, so column
    // 256. The samples lie well inside their areas, where no edge is smoothed, and can be compared
    // exactly.
    const auto px = [&](double x, double y)
    { return image.pixel(qRound(x / 25.4 * kDpi), qRound(y / 25.4 * kDpi)); };
    EXPECT_EQ(px(65, 45), qRgb(0, 255, 0)); // green, nothing above
    EXPECT_EQ(px(80, 45), qRgb(255, 0, 0)); // the page's red over green
    EXPECT_EQ(px(95, 45), qRgb(0, 0, 255)); // blue stamp over red
    EXPECT_EQ(px(150, 250), qRgb(255, 255, 255));

    const QString text = AllText(out, 0);
    EXPECT_TRUE(text.contains(QStringLiteral("HELLO"))) << qPrintable(text);
    // The same caption without its blank, because AllText does not give blanks back.
    EXPECT_TRUE(text.contains(QStringLiteral("文件子目录页Caption"))) << qPrintable(text);

    // Fonts are embedded, and the overlay's ideographs map back to themselves, not to radicals (the page
    // placed has a standard font only, so every map here is the overlay's).
    QPDF pdf;
    pdf.processFile(QFile::encodeName(out).constData());
    int nFonts = 0;
    for (auto& object : pdf.getAllObjects())
    {
        // A document holds objects of many kinds, so the type is tested before a key is asked for.
        // An absent /Type comes back as null and fails the name comparison.
        if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/FontDescriptor"))
            continue;
        ++nFonts;
        // A font program sits under one of these three keys, depending on its format; a descriptor
        // with none of them names a font that is not embedded.
        EXPECT_TRUE(object.hasKey("/FontFile") || object.hasKey("/FontFile2") || object.hasKey("/FontFile3"));
    }
    // Without this count the loop above would pass on a file that has no font descriptor at all.
    EXPECT_GT(nFonts, 0);
    for (auto& object : pdf.getAllObjects())
    {
        if (!object.isDictionary() || !object.getKey("/ToUnicode").isStream())
            continue;
        // The stream comes back decoded, so the map can be searched as text even if it is
        // compressed in the file.
        const auto data = object.getKey("/ToUnicode").getStreamData();
        const std::string cmap(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        // Looks for hexadecimal strings that begin with 2F or 2E, the ranges of the CJK radicals.
        // For example 文 is U+6587, but its look-alike radical is U+2F42; a map to the latter would
        // make searching and copying the text fail.
        EXPECT_EQ(cmap.find("<2F"), std::string::npos) << cmap;
        EXPECT_EQ(cmap.find("<2E"), std::string::npos) << cmap;
    }
}

// Grey and black-and-white sheets come out as grey pages that poppler, Ghostscript and MuPDF draw alike,
// with the greys of coloured content kept and the texts still texts; both in a file and in bytes.
TEST_F(PdfSheetComposerTest, ColourModesThatEveryRendererDrawsAlike)
{
    using namespace ThreeRenderers;
    // The comparison is between all three renderers, so the whole test is skipped if one of them
    // is not installed.
    for (ERenderer e : {ERenderer::Poppler, ERenderer::Ghostscript, ERenderer::MuPdf})
        if (!Installed(e))
            GTEST_SKIP() << Name(e) << " is not installed";
    // The colour case has to stay first: its picture is the reference that the grey cases after it
    // are measured against.
    struct Case
    {
        EPdfColorMode eMode;
        const char* name;
        bool bBytes;
    } cases[] = {{EPdfColorMode::Color, "colour", false},
                 {EPdfColorMode::Grey, "grey", false},
                 {EPdfColorMode::BlackWhite, "b/w", false},
                 {EPdfColorMode::BlackWhite, "b/w in bytes", true}};
    // Filled by the first case with the Poppler picture and kept for the cases that follow.
    QImage colour;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPdfSheetComposer composer;
        composer.SetColorMode(c.eMode);
        ASSERT_TRUE(composer.BeginSheet(kA4));
        ASSERT_TRUE(composer.PlacePage(m_strInvoice, 0, QTransform()));
        // No EndOverlay follows, so EndSheet is called with this overlay still open.
        composer.BeginOverlay()->fillRect(QRectF(100, 200, 20, 20), QColor(200, 200, 40));
        composer.EndSheet();
        const QString out = Out("colour.pdf");
        if (c.bBytes)
        {
            const QByteArray bytes = composer.SaveToBytes();
            ASSERT_FALSE(bytes.isEmpty()) << qPrintable(composer.GetLastError());
            QFile file(out);
            // The number of bytes is compared because a short write is not an error by itself. The
            // file is closed at the end of this block, before the readers below open it.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        else
            ASSERT_TRUE(composer.Save(out)) << qPrintable(composer.GetLastError());
        // Nothing of the conversion is left beside the file.
        EXPECT_EQ(QDir(m_dir.path()).entryList({".grey-*"}, QDir::Files | QDir::Hidden), QStringList());
        EXPECT_TRUE(AllText(out, 0).contains(QStringLiteral("增值税电子普通发票")));
        std::vector<QImage> pages;
        for (ERenderer e : {ERenderer::Poppler, ERenderer::Ghostscript, ERenderer::MuPdf})
        {
            // A sheet file has one page here, so each renderer has to give exactly one picture. At
            // 50 dpi an A4 sheet is about 413 by 585 pixels.
            const std::vector<QImage> drawn = Render(e, out, 50);
            ASSERT_EQ(drawn.size(), 1u) << Name(e);
            pages.push_back(drawn.front());
        }
        if (c.eMode == EPdfColorMode::Color)
        {
            colour = pages.front();
            // Proves that the reference does hold colour; otherwise the grey checks below could
            // pass without any conversion having happened.
            EXPECT_GT(ColouredShare(colour), 0.01);
            continue;
        }
        // The black-and-white cases go through the same checks as the grey one, so that mode too
        // is expected to keep shades of grey and not to reduce them to two values. The index
        // doubles as the renderer's enumerator for the label, which relies on both having the same
        // order.
        for (std::size_t r = 0; r < pages.size(); ++r)
        {
            SCOPED_TRACE(Name(static_cast<ERenderer>(r)));
            EXPECT_EQ(ColouredShare(pages[r]), 0);
            // The greys are those of the colours: the red block, the picture and the overlay stay as dark
            // as they are in colour, and white stays white.
            EXPECT_LT(GreyDifference(pages[r], colour), 0.02);
            EXPECT_NEAR(MeanGrey(pages[r]), MeanGrey(colour), 0.01);
            // Starting at r + 1 compares each pair once: 0 with 1, 0 with 2 and 1 with 2.
            for (std::size_t o = r + 1; o < pages.size(); ++o)
                EXPECT_LT(GreyDifference(pages[r], pages[o]), 0.02);
        }
    }
}

// Grey output runs no program of its own: without Ghostscript on the path, and with shell and format
// characters in the temporary folder, the output folder and the file's name, the file is written grey.
TEST_F(PdfSheetComposerTest, GreyOutputNeedsNoConverterAndTakesAnyFolderName)
{
    // Characters that a shell, a wildcard or a format string would take as its own. The same text
    // is used for the folder and for the file's name.
    const QString strOdd = QStringLiteral("50% off a%d $HOME `x` 'q' \"w\" ;&|*?");
    const QString strFolder = m_dir.filePath(strOdd);
    const QString strTemp = m_dir.filePath(QStringLiteral("tmp %s%n"));
    ASSERT_TRUE(QDir().mkpath(strFolder) && QDir().mkpath(strTemp));
    // Both variables belong to the whole test process, so they are kept here and put back before
    // anything else needs them.
    const QByteArray path = qgetenv("PATH");
    const QByteArray tmp = qgetenv("TMPDIR");
    // This folder is not created, so a program looked up through PATH would not be found.
    qputenv("PATH", m_dir.filePath(QStringLiteral("nothing-here")).toLocal8Bit());
    qputenv("TMPDIR", strTemp.toLocal8Bit());
    // The "%1" is a place marker of QString::arg, so a name passed through arg on its way to the
    // file would come out changed.
    const QString out = QDir(strFolder).filePath(strOdd + QStringLiteral(" %1.pdf"));
    bool bSaved = false, bBytes = false;
    {
        CPdfSheetComposer composer;
        composer.SetColorMode(EPdfColorMode::BlackWhite);
        // Checked with EXPECT and not ASSERT, here and to the end of the block: an ASSERT would
        // return at once and leave PATH and TMPDIR changed for the tests that follow. The result
        // is kept in bSaved and asserted after both are restored.
        EXPECT_TRUE(composer.BeginSheet(kA4));
        EXPECT_TRUE(composer.PlacePage(m_strInvoice, 0, QTransform()));
        composer.EndSheet();
        bSaved = composer.Save(out);
        EXPECT_TRUE(bSaved) << qPrintable(composer.GetLastError());
        // The second output comes from the same composer, so saving to a file must leave its
        // sheets usable for another saving.
        bBytes = !composer.SaveToBytes().isEmpty();
    }
    // Has to come before the rendering below, which needs to find Poppler's program again.
    qputenv("PATH", path);
    qputenv("TMPDIR", tmp);
    ASSERT_TRUE(bSaved);
    EXPECT_TRUE(bBytes);
    // Only the file itself, under its name, and nothing in the temporary folder.
    EXPECT_EQ(QDir(strFolder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(out).fileName()});
    EXPECT_EQ(QDir(strTemp).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(AllText(out, 0).contains(QStringLiteral("增值税电子普通发票")));
    const std::vector<QImage> drawn = ThreeRenderers::Render(ThreeRenderers::ERenderer::Poppler, out, 50);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(ThreeRenderers::ColouredShare(drawn.front()), 0);
}

// Three sheets of different sizes go into one file, then three sizes are refused. The refusals
// come before Save, so the page count also shows that a refused sheet leaves no page behind.
TEST_F(PdfSheetComposerTest, SheetsOfDifferentSizesInOneFile)
{
    CPdfSheetComposer composer;
    const QSizeF sizes[] = {kA4, QSizeF(420, 297), QSizeF(100, 50)};
    for (const QSizeF& size : sizes)
    {
        ASSERT_TRUE(composer.BeginSheet(size));
        // At a fifth of its size the invoice is 42 by 29.6 mm and fits even the smallest sheet,
        // 100 by 50 mm.
        ASSERT_TRUE(composer.PlacePage(m_strInvoice, 0, QTransform::fromScale(0.2, 0.2)));
        composer.EndSheet();
    }
    // Sheets no PDF page can be are refused, saying why in the user's language: one that a page of the
    // largest size needs with its margins names the invoice's page as the cause.
    const struct
    {
        // The largest side is 5080 mm, which is 200 inches or 14400 points. A side of 0 gives the
        // message about the range from 1 to 5080 mm, while 1000000 and 5100 mm give the one that
        // calls the invoice's page too large.
        QSizeF m_sizeMm;
        const char16_t* m_pszWhy;
    } refused[] = {
        {QSizeF(0, 297), u"纸张尺寸超出范围（宽和高须在1至5080毫米之间）"},
        {QSizeF(1e6, 297), u"发票页面过大：所需纸张超出PDF页面的最大尺寸（5080毫米），无法输出"},
        {QSizeF(420, 5080 + 20), u"发票页面过大：所需纸张超出PDF页面的最大尺寸（5080毫米），无法输出"},
    };
    for (const auto& r : refused)
    {
        EXPECT_FALSE(composer.BeginSheet(r.m_sizeMm));
        EXPECT_EQ(composer.GetLastError(), QString::fromUtf16(r.m_pszWhy));
    }
    const QString out = Out("sizes.pdf");
    ASSERT_TRUE(composer.Save(out));
    CPdfSource result;
    ASSERT_EQ(result.Open(out), EPdfReadError::None);
    ASSERT_EQ(result.GetPageCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(result.GetPageSizeMm(i).width(), sizes[i].width(), 0.01);
        EXPECT_NEAR(result.GetPageSizeMm(i).height(), sizes[i].height(), 0.01);
    }
}

// A stamp annotation of a source page must appear on the sheet as part of the drawing, and the
// sheet must carry no annotation of its own.
TEST_F(PdfSheetComposerTest, PrintableAnnotationsAreFlattened)
{
    // The annotation covers 20 to 60 points both ways, so its middle is at (40, 40), the point
    // sampled below.
    RawPage sealed;
    sealed.m_annotPt[0] = 20;
    sealed.m_annotPt[1] = 20;
    sealed.m_annotPt[2] = 60;
    sealed.m_annotPt[3] = 60;
    const QString path = m_dir.filePath("sealed.pdf");
    ASSERT_TRUE(WriteRaw(path, {sealed}));
    CPdfSheetComposer composer;
    composer.BeginSheet(kA4);
    // Placed without a shift, so the page's top left is the sheet's and the sampled point needs no
    // offset. Save is then called without an EndSheet.
    ASSERT_TRUE(composer.PlacePage(path, 0, QTransform()));
    const QString out = Out("sealed-out.pdf");
    ASSERT_TRUE(composer.Save(out));
    const QImage image = Rendered(out, 0);
    // User (40, 40) on a 200 pt high page is 160 pt from the top.
    const double k = kDpi / 72;
    // The sample is pixel (56, 222): 40 and 160 points times 100 / 72, rounded.
    EXPECT_EQ(image.pixel(qRound(40 * k), qRound(160 * k)), qRgb(0, 0, 255));
    QPDF pdf;
    pdf.processFile(QFile::encodeName(out).constData());
    // The stamp now belongs to the page's content. An /Annots entry kept beside it could make a
    // viewer draw it a second time.
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages())
        EXPECT_FALSE(page.getObjectHandle().hasKey("/Annots"));
}

// Compares what RenderPage shows of a source with what the saved sheet shows: both must draw the
// field's value and both must leave out the annotation that is not for printing.
TEST_F(PdfSheetComposerTest, PreviewAndOutputShowTheSameMarks)
{
    // A text field whose value has no stored appearance is printed; an annotation that is not marked for
    // printing is not, on screen neither.
    RawPage page;
    // With the page's own text emptied, the dark pixels counted below come from the field's value.
    page.m_strText = QString();
    // Red would count as dark in the count below, since its qGray is 87 and the limit is 128, so
    // the red rectangle must not show in the field.
    page.m_redPt[2] = 0;
    page.m_strFieldValue = QStringLiteral("WWWWWWWW");
    // Left, bottom, right and top in points. On the 200 point page this runs from 40 to 80 points
    // below the top.
    const double field[] = {20, 120, 220, 160};
    std::copy(std::begin(field), std::end(field), page.m_fieldPt);
    const double screenOnly[] = {250, 20, 290, 60};
    std::copy(std::begin(screenOnly), std::end(screenOnly), page.m_annotPt);
    // Clears the flags, and with them the one that marks an annotation for printing.
    page.m_nAnnotFlags = 0;
    const QString path = m_dir.filePath("form.pdf");
    ASSERT_TRUE(WriteRaw(path, {page}));

    CPdfSheetComposer composer;
    // The sheet is exactly as large as the page, 400 by 200 points, so the same pixel rectangle
    // serves the preview and the output.
    composer.BeginSheet(QSizeF(400 / kPdfPointsPerMm, 200 / kPdfPointsPerMm));
    ASSERT_TRUE(composer.PlacePage(path, 0, QTransform()));
    const QString out = Out("form-out.pdf");
    ASSERT_TRUE(composer.Save(out));

    CPdfSource source;
    ASSERT_EQ(source.Open(path), EPdfReadError::None);
    const double k = kDpi / 72;
    // User rectangles on a 200 pt high page, measured from the top.
    const auto Pixels = [k](const double* r)
    {
        // The y axis is turned over, so the rectangle's upper edge r[3] gives the first row. The
        // field becomes columns 28 to 306 and rows 56 to 111. A QRect made from two points
        // includes both, hence the <= in the loops below.
        return QRect(QPoint(qRound(r[0] * k), qRound((200 - r[3]) * k)),
                     QPoint(qRound(r[2] * k), qRound((200 - r[1]) * k)));
    };
    const auto DarkPixels = [](const QImage& image, const QRect& rc)
    {
        int n = 0;
        for (int y = rc.top(); y <= rc.bottom(); ++y)
            for (int x = rc.left(); x <= rc.right(); ++x)
                n += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        return n;
    };
    // Both pictures are brought to one format, so that a transparent background in either cannot
    // disturb the comparison with white.
    const QImage preview = source.RenderPage(0, kDpi, kDpi).convertToFormat(QImage::Format_RGB32);
    const QImage output = Rendered(out, 0).convertToFormat(QImage::Format_RGB32);
    for (const QImage* image : {&preview, &output})
    {
        SCOPED_TRACE(image == &preview ? "preview" : "output");
        // The limit need not be exact: it separates a drawn value from a field left blank or
        // showing a few stray pixels.
        EXPECT_GT(DarkPixels(*image, Pixels(field)), 50);
        EXPECT_EQ(image->pixel(Pixels(screenOnly).center()), qRgb(255, 255, 255));
    }
}

// A form that asks for its fields' appearances to be made anew (/NeedAppearances, as form fillers write it)
// is drawn by viewers from the fields' values, whether a field has a stored appearance or not; the sheet
// must show the same values.
TEST_F(PdfSheetComposerTest, FieldValuesShowWhereTheFormAsksForNewAppearances)
{
    // Each case names the text that has to be found and one that must not be. For the password
    // field the real value is the forbidden one, and the stored asterisks are what shows.
    struct Case
    {
        const char* pszName;
        const char* pszStoredAppearance; // content of a stored appearance; null: none
        bool bPassword;                  // a password field: viewers never show its value
        const char* pszShown;
        const char* pszNotShown;
    };
    const Case cases[] = {
        {"none stored", nullptr, false, "WWWWWWWW", "OLD"},
        {"an older value stored", "/Tx BMC BT /Helv 12 Tf 2 6 Td (OLD) Tj ET EMC", false, "WWWWWWWW", "OLD"},
        {"a password", "/Tx BMC BT /Helv 12 Tf 2 6 Td (********) Tj ET EMC", true, "********", "WWWWWWWW"},
    };
    const double field[] = {20, 120, 220, 160};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        RawPage page;
        page.m_strText = QString();
        page.m_redPt[2] = 0;
        page.m_strFieldValue = QStringLiteral("WWWWWWWW");
        std::copy(std::begin(field), std::end(field), page.m_fieldPt);
        const QString raw = m_dir.filePath("raw-form.pdf");
        ASSERT_TRUE(WriteRaw(raw, {page}));
        // The index of the case goes into the name. The altered form is written to another file
        // than the one it is read from, since qpdf may still fetch objects from its input while it
        // writes.
        const QString path = m_dir.filePath(QStringLiteral("form-%1.pdf").arg(&c - cases));
        {
            // The block ends the writer and its document before the composer opens the new file.
            QPDF pdf;
            pdf.processFile(QFile::encodeName(raw).constData());
            QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
            form.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
            // Field and widget are one dictionary here, so the field's flags and the widget's
            // appearance are both set on it.
            QPDFObjectHandle widget = form.getKey("/Fields").getArrayItem(0);
            if (c.bPassword)
                widget.replaceKey("/Ff", QPDFObjectHandle::newInteger(1 << 13));
            if (c.pszStoredAppearance)
            {
                QPDFObjectHandle stream = pdf.newStream(c.pszStoredAppearance);
                // The box of 200 by 40 points is the size of the field's rectangle, 220 - 20 by
                // 160 - 120, so the appearance fits without being scaled.
                stream.replaceDict(
                    QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 200 40] >>"));
                QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
                // The appearance's content selects its font as /Helv, a name looked up in the
                // stream's own resources, so the font of the form's defaults is entered there.
                fonts.replaceKey("/Helv", form.getKey("/DR").getKey("/Font").getKey("/Helv"));
                QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
                resources.replaceKey("/Font", fonts);
                stream.getDict().replaceKey("/Resources", resources);
                QPDFObjectHandle appearances = QPDFObjectHandle::newDictionary();
                appearances.replaceKey("/N", stream);
                widget.replaceKey("/AP", appearances);
            }
            QPDFWriter writer(pdf, QFile::encodeName(path).constData());
            writer.write();
        }

        CPdfSheetComposer composer;
        composer.BeginSheet(QSizeF(400 / kPdfPointsPerMm, 200 / kPdfPointsPerMm));
        ASSERT_TRUE(composer.PlacePage(path, 0, QTransform()));
        const QString out = Out(QStringLiteral("form-out-%1.pdf").arg(&c - cases));
        ASSERT_TRUE(composer.Save(out));

        // The source is checked as well as the sheet. That shows the expected text is what viewers
        // draw from the form itself, and that the composed sheet agrees with them.
        for (const QString& file : {path, out})
        {
            SCOPED_TRACE(qPrintable(file));
            const QString text = PdfFileTexts(file);
            EXPECT_TRUE(text.contains(QString::fromLatin1(c.pszShown))) << qPrintable(text);
            EXPECT_FALSE(text.contains(QString::fromLatin1(c.pszNotShown))) << qPrintable(text);
            for (const auto renderer :
                 {ThreeRenderers::ERenderer::Poppler, ThreeRenderers::ERenderer::Ghostscript,
                  ThreeRenderers::ERenderer::MuPdf})
            {
                SCOPED_TRACE(ThreeRenderers::Name(renderer));
                // A renderer that is not installed is passed over by itself; the text checks above
                // and the other renderers still count.
                if (!ThreeRenderers::Installed(renderer))
                    continue;
                const std::vector<QImage> drawn = ThreeRenderers::Render(renderer, file, int(kDpi));
                ASSERT_EQ(drawn.size(), 1u);
                // The field's rectangle, measured from the top of the 200 pt high page: its value is ink.
                const double k = kDpi / 72;
                const QRect rc(QPoint(qRound(field[0] * k), qRound((200 - field[3]) * k)),
                               QPoint(qRound(field[2] * k), qRound((200 - field[1]) * k)));
                int nDark = 0;
                for (int y = rc.top(); y <= rc.bottom(); ++y)
                    for (int x = rc.left(); x <= rc.right(); ++x)
                        nDark += ThreeRenderers::Grey(drawn.front().pixel(x, y)) < 128 ? 1 : 0;
                EXPECT_GT(nDark, 50);
            }
        }
    }
}

// Places the pages of ten files twice while at most three sources may be open, and counts openings
// to show that copies are reused. Each file is opened once while composing and once while saving,
// not once for each placement.
TEST_F(PdfSheetComposerTest, BoundedSourcesEachCopiedOnce)
{
    constexpr int kFiles = 10;
    std::vector<QString> files;
    for (int i = 0; i < kFiles; ++i)
    {
        files.push_back(m_dir.filePath(QStringLiteral("f%1.pdf").arg(i)));
        ASSERT_TRUE(WriteInvoice(files.back(),
                                 {{QSizeF(210, 148), QStringLiteral("发票%1").arg(i), Qt::red, true},
                                  {QSizeF(210, 148), QStringLiteral("背面%1").arg(i), Qt::blue, true}}));
    }
    // The limit of 3 is well below the ten files, so sources have to be closed and replaced
    // several times within a round.
    CPdfSourceCache cache(3);
    CPdfSheetComposer composer(3);
    composer.SetSourceCache(cache);
    std::vector<Placement> sheets[kFiles];
    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < kFiles; ++i)
        {
            composer.BeginSheet(kA4);
            for (int nPage = 0; nPage < 2; ++nPage)
            {
                const QTransform t = QTransform::fromTranslate(0, 148.5 * nPage);
                ASSERT_TRUE(composer.PlacePage(files[i], nPage, t));
                // The second round repeats the same sheets, so the placements noted in the first
                // serve as the expectation for both.
                if (round == 0)
                    sheets[i].push_back({files[i], nPage, t, QRectF()});
            }
            composer.EndSheet();
            // Checked after every sheet, since a limit exceeded for a moment in the middle would
            // not be seen at the end.
            EXPECT_LE(composer.GetOpenSourceCount(), 3);
        }
    }
    // The second round reuses what the first read, though its sources were closed meanwhile; saving reads
    // each source once more.
    EXPECT_EQ(composer.GetSourceOpenings(), kFiles);
    const QString out = Out("bounded.pdf");
    ASSERT_TRUE(composer.Save(out)) << qPrintable(composer.GetLastError());
    EXPECT_EQ(composer.GetSourceOpenings(), 2 * kFiles);
    // The first and the last file stand for the rest. The output has 20 pages, and sheet i of the
    // second round is page 10 + i, so pages 0, 10, 9 and 19 are compared.
    for (int i : {0, kFiles - 1})
    {
        SCOPED_TRACE(i);
        EXPECT_LT(MeanDifference(Rendered(out, i), Expected(kA4, sheets[i])), kPixelTolerance);
        EXPECT_LT(MeanDifference(Rendered(out, kFiles + i), Expected(kA4, sheets[i])), kPixelTolerance);
    }

    // Each source's picture and font once in the output, however often its pages were placed.
    QPDF pdf;
    pdf.processFile(QFile::encodeName(out).constData());
    int nImages = 0;
    std::set<std::string> fontFiles;
    for (auto& object : pdf.getAllObjects())
    {
        if (object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
            ++nImages;
    }
    // The ten files have two pages each and these are placed 40 times in all. More than 20 images
    // would mean that a page's picture was copied again for the second round.
    EXPECT_LE(nImages, 2 * kFiles);
}

// Saves once with the cancel flag already up and once with it down. The count of openings shows
// that the cancelled attempt read no source, and the second attempt shows that the composer's
// sheets outlived it.
TEST_F(PdfSheetComposerTest, ACancelledSaveCopiesNoSourceAndLeavesNoFile)
{
    std::vector<QString> files;
    for (int i = 0; i < 6; ++i)
    {
        files.push_back(m_dir.filePath(QStringLiteral("c%1.pdf").arg(i)));
        ASSERT_TRUE(
            WriteInvoice(files.back(), {{QSizeF(210, 148), QStringLiteral("发票%1").arg(i), Qt::red, true}}));
    }
    CPdfSourceCache cache(2);
    CPdfSheetComposer composer(2);
    composer.SetSourceCache(cache);
    for (const QString& strFile : files)
    {
        composer.BeginSheet(kA4);
        ASSERT_TRUE(composer.PlacePage(strFile, 0, QTransform()));
        composer.EndSheet();
    }
    // The layout has opened sources already, so the two savings are measured from this count and
    // not from zero.
    const int nOpenedWhileDrawing = composer.GetSourceOpenings();
    std::atomic<bool> bCancelled = true;
    // The composer is given the flag's address. Clearing the variable later is therefore enough
    // for the next Save, without setting the flag again.
    composer.SetCancelFlag(&bCancelled);
    const QString out = Out("cancelled.pdf");
    EXPECT_FALSE(composer.Save(out));
    EXPECT_TRUE(composer.GetLastError().contains(QStringLiteral("cancelled")))
        << qPrintable(composer.GetLastError());
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(composer.GetSourceOpenings(), nOpenedWhileDrawing);
    // Without the cancel the same composer writes every sheet.
    bCancelled = false;
    ASSERT_TRUE(composer.Save(out)) << qPrintable(composer.GetLastError());
    // Six more openings than after the layout, one for each source. The cancelled attempt adds
    // none.
    EXPECT_EQ(composer.GetSourceOpenings(), nOpenedWhileDrawing + static_cast<int>(files.size()));
    CPdfSource written;
    ASSERT_EQ(written.Open(out), EPdfReadError::None);
    EXPECT_EQ(written.GetPageCount(), static_cast<int>(files.size()));
}

// A refused placement must report an error and leave the open sheet as it was, so that a good page
// can still be placed on it afterwards.
TEST_F(PdfSheetComposerTest, BadSourcesAreRefusedAndTheRestIsKept)
{
    const QString junk = m_dir.filePath("junk.pdf");
    {
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a pdf at all");
    }
    CPdfSheetComposer composer;
    EXPECT_FALSE(composer.PlacePage(m_strInvoice, 0, QTransform())) << "no sheet yet";
    ASSERT_TRUE(composer.BeginSheet(kA4));
    // Pages count from 0, so the two-page invoice ends at 1, and 2 is the first page beyond it.
    // The flat transform scales the width to 0 and leaves nothing that could be drawn.
    struct Case
    {
        const char* name;
        QString path;
        int nPage;
        QTransform transform;
    } cases[] = {
        {"missing file", m_dir.filePath("none.pdf"), 0, QTransform()},
        {"not a PDF", junk, 0, QTransform()},
        {"page beyond the last", m_strInvoice, 2, QTransform()},
        {"negative page", m_strInvoice, -1, QTransform()},
        {"flat transform", m_strInvoice, 0, QTransform::fromScale(0, 1)},
    };
    // The cases share one composer and one open sheet, so anything left behind by a refusal would
    // show in the picture compared below.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(composer.PlacePage(c.path, c.nPage, c.transform));
        EXPECT_FALSE(composer.GetLastError().isEmpty());
    }
    ASSERT_TRUE(composer.PlacePage(m_strInvoice, 1, QTransform()));
    const QString out = Out("rest.pdf");
    ASSERT_TRUE(composer.Save(out));
    // The good page is expected alone, with no trace of the five refused ones.
    EXPECT_LT(MeanDifference(Rendered(out, 0), Expected(kA4, {{m_strInvoice, 1, QTransform(), QRectF()}})),
              kPixelTolerance);

    CPdfSheetComposer empty;
    EXPECT_FALSE(empty.Save(Out("empty.pdf")));
}

// Changes a source after its pages were placed and before the file is saved. Saving must still
// succeed, leave out the pages of that source, record a note for each and keep the pages of the
// untouched invoice.
TEST_F(PdfSheetComposerTest, SourcesChangedBeforeSavingAreLeftOutAndTheRestWritten)
{
    const QString strChanged = QStringLiteral("排版后文件已被更改");
    // The change is a function that gets the path and returns whether it worked; the text is the
    // reason expected in the notes.
    struct Case
    {
        const char* name;
        std::function<bool(const QString&)> change;
        QString why;
    } cases[] = {
        {"page size changed",
         [](const QString& path) {
             return WriteInvoice(path, {{QSizeF(100, 100), "小", Qt::red, false}});
         },
         strChanged},
        {"page gone",
         [](const QString& path) {
             return WriteInvoice(path, {{QSizeF(210, 148), "增值税电子普通发票", Qt::red, true}});
         },
         strChanged},
        {"replaced by pages of the same sizes",
         [](const QString& path)
         {
             // Number and sizes of the pages stay the same here, so the change can't be told from
             // the pages' geometry.
             return WriteInvoice(path, {{QSizeF(210, 148), "替换一", Qt::green, false},
                                        {QSizeF(210, 148), "替换二", Qt::green, false}});
         },
         strChanged},
        {"file gone", [](const QString& path) { return QFile::remove(path); },
         QStringLiteral("排版后文件已被删除")},
        {"file damaged",
         [](const QString& path)
         {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4\ngarbage\n%%EOF\n") > 0;
         },
         strChanged},
        // Never opened: a reading would wait for a writer.
        {"replaced by a fifo",
         [](const QString& path)
         { return QFile::remove(path) && ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         QStringLiteral("不是普通文件（管道、设备或套接字），没有打开")},
    };
    // The source is written anew for each case, because the case before has changed or removed it.
    // The fifo case is the last one, so no later case has to write over the pipe.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString source = Out("changing.pdf");
        ASSERT_TRUE(WriteInvoice(source, {{QSizeF(210, 148), "第一张", Qt::red, true},
                                          {QSizeF(210, 148), "第二张", Qt::blue, true}}));
        // The changed file's second page under an invoice on the first sheet, its first page alone on the
        // second.
        CPdfSheetComposer composer;
        ASSERT_TRUE(composer.BeginSheet(kA4));
        ASSERT_TRUE(composer.PlacePage(m_strInvoice, 0, QTransform()));
        ASSERT_TRUE(composer.PlacePage(source, 1, QTransform::fromTranslate(0, 148.5)));
        // Begins the second sheet without ending the first; both must still come out, as the page
        // count below shows.
        ASSERT_TRUE(composer.BeginSheet(kA4));
        ASSERT_TRUE(composer.PlacePage(source, 0, QTransform()));
        composer.EndSheet();
        ASSERT_TRUE(c.change(source));

        const QString out = Out("kept.pdf");
        ASSERT_TRUE(composer.Save(out)) << qPrintable(composer.GetLastError());
        const std::vector<PdfPageNote>& notes = composer.GetPageNotes();
        // Two notes are expected in every case, even in "page gone", where the shorter file still
        // has a first page of the old size: a changed file loses all its placed pages. The notes
        // follow the order of placing, so page 1 comes before page 0.
        ASSERT_EQ(notes.size(), 2u);
        for (std::size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ(notes[i].m_strPath, source);
            EXPECT_EQ(notes[i].m_nPage, i == 0 ? 1 : 0);
            EXPECT_EQ(notes[i].m_eKind, EPdfPageNote::LeftOut);
            // The note counts pages from 1 and gives the file's name without its folder. Note 0 is
            // about page index 1 and reads page 2; note 1 is about index 0 and reads page 1, hence
            // 2 - i.
            EXPECT_EQ(CPdfSheetComposer::PageNoteText(notes[i]),
                      QStringLiteral("changing.pdf:   第%1页无法输出，已略去（%2）").arg(2 - i).arg(c.why));
        }

        // Both sheets are written; the first holds the invoice alone, the second nothing.
        QPDF pdf;
        pdf.processFile(QFile::encodeName(out).constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        ASSERT_EQ(pages.size(), 2u);
        // Placed pages are form objects in the sheet's resources. One entry means the invoice
        // alone, and none on the second sheet means that the left-out page has no empty form in
        // its place.
        EXPECT_EQ(pages[0].getObjectHandle().getKey("/Resources").getKey("/XObject").getKeys().size(), 1u);
        EXPECT_EQ(pages[1].getObjectHandle().getKey("/Resources").getKey("/XObject").getKeys().size(), 0u);
        const QString strFirst = AllText(out, 0);
        EXPECT_TRUE(strFirst.contains(QStringLiteral("增值税电子普通发票"))) << qPrintable(strFirst);
        // Neither the old texts of the changed file nor those of its replacements may appear on
        // either sheet.
        for (const char* text : {"第一张", "第二张", "替换", "小"})
            EXPECT_FALSE(strFirst.contains(QString::fromUtf8(text)) ||
                         AllText(out, 1).contains(QString::fromUtf8(text)))
                << text;
        EXPECT_LT(
            MeanDifference(Rendered(out, 0), Expected(kA4, {{m_strInvoice, 0, QTransform(), QRectF()}})),
            kPixelTolerance);
    }
}

// Sheets made from an ordinary source keep the base version, while a source of a newer version has
// to raise that of the output. The newer source is the rotated page written again under a forced
// version.
TEST_F(PdfSheetComposerTest, NewerSourcesRaiseTheOutputVersion)
{
    const QString newer = Out("newer.pdf");
    {
        const QByteArray in = QFile::encodeName(m_strRotated);
        // Named variables keep the bytes of the path alive for as long as the writer may use them.
        const QByteArray out = QFile::encodeName(newer);
        QPDF pdf;
        pdf.processFile(in.constData());
        QPDFWriter writer(pdf, out.constData());
        writer.forcePDFVersion("2.0");
        writer.write();
    }
    struct Case
    {
        QString path;
        // Null means that the catalog must have no /Version entry.
        const char* version; // in the catalog, overriding the header's
    } cases[] = {{m_strInvoice, nullptr}, {newer, "/2.0"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(qPrintable(c.path));
        CPdfSheetComposer composer;
        ASSERT_TRUE(composer.BeginSheet(kA4));
        ASSERT_TRUE(composer.PlacePage(c.path, 0, QTransform()));
        const QByteArray bytes = composer.SaveToBytes();
        ASSERT_FALSE(bytes.isEmpty()) << qPrintable(composer.GetLastError());
        QPDF pdf;
        // qpdf reads from this memory while it is being used, so the bytes have to live longer
        // than the document made from them.
        pdf.processMemoryFile("out", bytes.constData(), bytes.size());
        // The header stays at 1.7 in both cases, and the newer version is announced through the
        // catalog alone.
        EXPECT_EQ(pdf.getPDFVersion(), "1.7");
        QPDFObjectHandle version = pdf.getRoot().getKey("/Version");
        if (c.version)
            EXPECT_TRUE(version.isNameAndEquals(c.version)) << version.unparse();
        else
            EXPECT_TRUE(version.isNull()) << version.unparse();
    }
}

// An overlay drawn under a key can be placed again on a later sheet of the same size without being
// drawn anew. The test also goes through the states in which PlaceOverlay must refuse: no open
// sheet, an unknown key and another sheet size.
TEST_F(PdfSheetComposerTest, KeyedOverlaysArePlacedAgainOnSheetsOfTheirSize)
{
    CPdfSheetComposer composer;
    EXPECT_FALSE(composer.PlaceOverlay("seal")); // no sheet
    ASSERT_TRUE(composer.BeginSheet(kA4));
    EXPECT_FALSE(composer.PlaceOverlay("seal")); // nothing drawn under the key yet
    QPainter* painter = composer.BeginOverlay("seal");
    ASSERT_NE(painter, nullptr);
    painter->fillRect(QRectF(150, 200, 30, 30), Qt::blue);
    composer.EndOverlay();
    ASSERT_TRUE(composer.PlacePage(m_strInvoice, 0, QTransform()));
    composer.EndSheet();
    EXPECT_FALSE(composer.PlaceOverlay("seal")); // the sheet is over

    ASSERT_TRUE(composer.BeginSheet(kA4));
    EXPECT_FALSE(composer.PlaceOverlay("other"));
    // Placed before the invoice, as on the first sheet, so that both sheets stack alike and can be
    // compared exactly.
    EXPECT_TRUE(composer.PlaceOverlay("seal"));
    ASSERT_TRUE(composer.PlacePage(m_strInvoice, 0, QTransform()));
    composer.EndSheet();
    // Two sheets show the overlay, but it was drawn on one page.
    EXPECT_EQ(composer.GetOverlayPageCount(), 1);

    ASSERT_TRUE(composer.BeginSheet(QSizeF(210, 260)));
    EXPECT_FALSE(composer.PlaceOverlay("seal")); // drawn for another size
    composer.EndSheet();
    const QString out = Out("keyed.pdf");
    ASSERT_TRUE(composer.Save(out)) << qPrintable(composer.GetLastError());

    const QImage first = Rendered(out, 0);
    const QImage second = Rendered(out, 1);
    // The middle of the blue square, 165 mm across and 215 mm down, which is pixel (650, 846). It
    // lies below the invoice, whose page ends at 148 mm.
    EXPECT_EQ(first.pixel(qRound(165 / 25.4 * kDpi), qRound(215 / 25.4 * kDpi)), qRgb(0, 0, 255));
    // No tolerance is needed: both sheets are made of the same two forms in the same order.
    EXPECT_EQ(MeanDifference(first, second), 0.0);
}

TEST_F(PdfSheetComposerTest, ManyOverlaysWithOneOpenSourceAtATimeAreAllWritten)
{
    // Enough overlays drawn at saving to fill several shares, each its own job, with room for one source:
    // the sources must still flow past the overlay jobs.
    constexpr int kSheets = 600;
    CPdfSourceCache cache(1);
    CPdfSheetComposer composer(1, 150);
    composer.SetSourceCache(cache);
    for (int i = 0; i < kSheets; ++i)
    {
        ASSERT_TRUE(composer.BeginSheet(kA4));
        // Alternates between two files, so with room for one open source the composer has to
        // change sources between neighbouring sheets.
        ASSERT_TRUE(composer.PlacePage(i % 2 ? m_strRotated : m_strInvoice, 0, QTransform()));
        // The drawing function is kept and run at saving, after this loop has moved on, so it must
        // hold its own copy of i. The number also serves as the key, which makes every overlay a
        // separate one.
        ASSERT_TRUE(
            composer.AddOverlay(QByteArray::number(i), [i](QPainter& painter)
                                { painter.drawText(QPointF(100, 100), QStringLiteral("NO %1").arg(i)); }));
        composer.EndSheet();
    }
    const QString out = Out("many.pdf");
    ASSERT_TRUE(composer.Save(out)) << qPrintable(composer.GetLastError());
    // A file of sheets has more pages than an invoice may have: read without that bound.
    const PdfBounds bounds = CPdfSource::GetBounds();
    PdfBounds sheets = bounds;
    // Zero lifts the limit on pages, which the 600 sheets would exceed.
    sheets.m_nMaxPages = 0;
    CPdfSource::SetBounds(sheets);
    CPdfSource result;
    // The result is kept and asserted after the bounds are put back. They are shared by every
    // CPdfSource, and an ASSERT that returned early would leave the other tests without the limit.
    const EPdfReadError eOpened = result.Open(out);
    CPdfSource::SetBounds(bounds);
    ASSERT_EQ(eOpened, EPdfReadError::None);
    ASSERT_EQ(result.GetPageCount(), kSheets);
    // Sheets 0, 301 and 599: the first, one past the middle and the last, taken from both source
    // files.
    for (int i : {0, kSheets / 2 + 1, kSheets - 1})
    {
        QString text;
        // Unlike AllText this puts a blank after each piece, so "NO" and a number that arrive
        // separately still read as "NO 301".
        for (const auto& box : result.GetPageTexts(i))
            text += box.m_strText + ' ';
        EXPECT_TRUE(text.contains(QStringLiteral("NO %1").arg(i))) << qPrintable(text);
    }
}

TEST_F(PdfSheetComposerTest, OverlaysPlacedOnceOneAfterAnotherShareAPageAndKeepTheirOrder)
{
    // Each sheet a sequence: S the invoice page, a..d overlays drawn at saving, each its own square
    // overlapping the one before and the invoice's text, K a keyed overlay drawn at saving and placed again
    // on the next sheet, P a picture drawn at once. Only overlays drawn at saving, placed once and with
    // nothing between them may share a page; what lies over what must not change.
    struct Case
    {
        // Each letter is one call. In "SKab" the page, the keyed overlay and one page shared by a
        // and b make 3 forms; in "abPcd" the picture splits the overlays, so ab, P and cd also
        // make 3.
        const char* steps;
        int nForms; // placed on the sheet
    } cases[] = {
        {"Sab", 2},   {"aSb", 3},   {"abcd", 1}, {"SKab", 3}, {"SKabc", 3},
        {"abPcd", 3}, {"aSbcS", 4}, {"a", 1},    {"SPa", 3},
    };
    const QColor colours[] = {Qt::red, Qt::blue, Qt::green, Qt::magenta};
    // Each square moves by (60, 40) from the one before and is 200 wide and high, so neighbours
    // overlap by 140 by 160. A change of order would therefore change visible pixels. The colour
    // is copied into the function, which runs at saving.
    auto square = [&colours](int n)
    {
        return [colour = colours[n], n](QPainter& painter)
        { painter.fillRect(QRectF(100 + 60 * n, 150 + 40 * n, 200, 200), colour); };
    };
    auto compose = [&](bool bShare)
    {
        CPdfSheetComposer composer(4, 100);
        composer.SetOverlaysSharePages(bShare);
        // Counts on across the sheets, so that no two of these overlays have the same key and none
        // of them is placed a second time.
        int nOverlay = 0;
        for (const Case& c : cases)
        {
            EXPECT_TRUE(composer.BeginSheet(kA4));
            for (const char* step = c.steps; *step; ++step)
            {
                switch (*step)
                {
                case 'S':
                    EXPECT_TRUE(composer.PlacePage(m_strInvoice, 0, QTransform()));
                    break;
                case 'K':
                    // Fails on the first sheet with a K, where the overlay is then added, and
                    // succeeds on the next one. This makes it an overlay placed twice, which may
                    // not share a page.
                    if (!composer.PlaceOverlay("seal"))
                    {
                        EXPECT_TRUE(composer.AddOverlay("seal", square(3)));
                    }
                    break;
                case 'P':
                    composer.BeginOverlay(QByteArray())->drawImage(QRectF(30, 30, 60, 60), PicturePattern());
                    break;
                default:
                    // The letter picks colour and position: a is square 0 and d is square 3.
                    EXPECT_TRUE(composer.AddOverlay(QByteArray::number(nOverlay++), square(*step - 'a')));
                }
            }
            composer.EndSheet();
        }
        const QString out = Out(bShare ? "shared.pdf" : "apart.pdf");
        EXPECT_TRUE(composer.Save(out)) << qPrintable(composer.GetLastError());
        return out;
    };
    const QString shared = compose(true);
    const QString apart = compose(false);
    QPDF pdf;
    pdf.processFile(QFile::encodeName(shared).constData());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    ASSERT_EQ(pages.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].steps);
        // Overlays that share a page are one form here, so the number of entries shows how far
        // they were put together.
        QPDFObjectHandle forms = pages[i].getObjectHandle().getKey("/Resources").getKey("/XObject");
        EXPECT_EQ(static_cast<int>(forms.getKeys().size()), cases[i].nForms);
        const QImage image = Rendered(shared, static_cast<int>(i)).convertToFormat(QImage::Format_RGB32);
        // The file whose overlays were kept apart is the reference. Pixels must match exactly,
        // which shows that sharing did not change what lies over what.
        EXPECT_EQ(image, Rendered(apart, static_cast<int>(i)).convertToFormat(QImage::Format_RGB32));
        EXPECT_TRUE(AllText(shared, static_cast<int>(i)) == AllText(apart, static_cast<int>(i)));
    }
}

// Composes the same sheets with the overlays' pages read straight from their bytes and then read
// through qpdf, and requires the same output. A direct call at the end makes sure that the first
// way is really used.
TEST_F(PdfSheetComposerTest, OverlayPagesReadFromTheirBytesComposeAsThroughQpdf)
{
    // Overlays as sheet runs draw them: a picture stamp drawn at once and placed again, captions drawn at
    // saving in more than one share, with ideographs whose glyphs Qt maps to radicals (文), on sheets of
    // two sizes.
    constexpr int kSheets = 260;
    const QString caption = QStringLiteral("文件 %1 Caption");
    auto compose = [&](bool bFromBytes)
    {
        CPdfSheetComposer composer(4, 300);
        composer.SetOverlaysReadFromBytes(bFromBytes);
        for (int i = 0; i < kSheets; ++i)
        {
            // Sheets 0, 3, 6 and so on are the small ones, so the two sizes alternate throughout
            // the run.
            EXPECT_TRUE(composer.BeginSheet(i % 3 ? kA4 : QSizeF(148, 210)));
            EXPECT_TRUE(composer.PlacePage(m_strInvoice, i % 2, QTransform()));
            // Refused the first time and on a sheet of a size the stamp was not drawn for; it is
            // then drawn here for the current sheet.
            if (!composer.PlaceOverlay("stamp"))
            {
                QPainter* painter = composer.BeginOverlay("stamp");
                painter->drawImage(QRectF(100, 20, 30, 30), PicturePattern());
                painter->drawText(QPointF(100, 60), QStringLiteral("文 stamp"));
                composer.EndOverlay();
            }
            // The function runs at saving. It refers to the caption, which outlives the composer,
            // but copies i, which changes with the loop.
            EXPECT_TRUE(composer.AddOverlay(QByteArray::number(i),
                                            [&caption, i](QPainter& painter)
                                            {
                                                QFont font(QStringLiteral("Noto Sans CJK SC"));
                                                font.setPixelSize(40);
                                                painter.setFont(font);
                                                painter.drawText(QPointF(100, 200), caption.arg(i));
                                            }));
            composer.EndSheet();
        }
        const QByteArray bytes = composer.SaveToBytes();
        EXPECT_FALSE(bytes.isEmpty()) << qPrintable(composer.GetLastError());
        return bytes;
    };
    const QByteArray read = compose(true);
    // Compared byte for byte, so the numbering and order of the objects must agree as well as what
    // the sheets show.
    EXPECT_TRUE(read == compose(false));

    const QString out = Out("overlays-read.pdf");
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(read);
    file.close();
    for (int i : {0, 1, kSheets - 1})
    {
        const QString text = AllText(out, i);
        EXPECT_TRUE(text.contains(caption.arg(i).remove(' '))) << qPrintable(text);
    }

    // Qt's own pages are all read from the bytes, so the comparison above is one of both ways.
    QByteArray drawn;
    {
        // Painter, writer and buffer are destroyed in reverse order at the end of the block. Only
        // then is the PDF complete in its bytes, so they must not be read earlier.
        QBuffer buffer(&drawn);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 100), caption.arg(1));
        writer.newPage();
        painter.drawImage(QRectF(0, 0, 300, 300), PicturePattern());
        painter.drawText(QPointF(100, 100), caption.arg(2));
    }
    QPDF pdf;
    pdf.processMemoryFile("drawn", drawn.constData(), drawn.size());
    CPdfObjectGraft graft;
    std::vector<PdfPageGeometry> geometries;
    std::vector<int> forms;
    // The same bytes are passed twice, once as qpdf's document and once raw. For the two pages
    // drawn above the call has to give two forms.
    EXPECT_TRUE(GraftOverlayPagesFromBytes(pdf, drawn, 2, graft, geometries, forms));
    EXPECT_EQ(forms.size(), 2u);
    // More than zero shows that objects did come from the raw bytes; without this, a silent return
    // to qpdf for everything would pass the comparison.
    EXPECT_GT(graft.GetReadFromBytesCount(), 0);
}

namespace
{
// A two-page file as some writers make it, written plainly: the first page's box and resources inherited from
// the page tree, or (bTwoContents) drawn by two content streams.
bool WriteTreeFile(const QString& strPath, bool bInherited, bool bTwoContents)
{
    QPDF pdf;
    pdf.emptyPDF();
    // An indirect object, so both pages, or the page tree, refer to one font and do not hold
    // copies of it.
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", QPDFObjectHandle::newDictionary({{"/F1", font}}));
    QPDFObjectHandle tree = pdf.getRoot().getKey("/Pages");
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (int i = 0; i < 2; ++i)
    {
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/Parent", tree);
        // A green rectangle and a line of text with the page's index, by which a sheet can later
        // be matched to its page.
        const std::string text =
            "0 1 0 rg 30 30 100 60 re f BT /F1 20 Tf 40 150 Td (TREE " + std::to_string(i) + ") Tj ET";
        if (bTwoContents && i == 0)
        {
            QPDFObjectHandle both = QPDFObjectHandle::newArray();
            // The two streams are run as one content, so the first restores its state with Q; its
            // blue would otherwise still be set when the second begins.
            both.appendItem(QPDFObjectHandle::newStream(&pdf, "q 0 0 1 rg 150 30 40 40 re f Q"));
            both.appendItem(QPDFObjectHandle::newStream(&pdf, text));
            page.replaceKey("/Contents", both);
        }
        else
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, text));
        // In the inherited form page 0 goes without a box and resources and depends on the tree's,
        // while page 1 has its own. One file thus holds both kinds.
        if (!bInherited || i == 1)
        {
            page.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 300 200]"));
            page.replaceKey("/Resources", resources);
        }
        kids.appendItem(page);
    }
    tree.replaceKey("/Kids", kids);
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(2));
    if (bInherited)
    {
        tree.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 300 200]"));
        tree.replaceKey("/Resources", resources);
    }
    const QByteArray name = QFile::encodeName(strPath); // the writer keeps the pointer
    QPDFWriter writer(pdf, name.constData());
    // Without object streams and compression, every object stands as plain text in the file, where
    // it can be read without qpdf.
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.setCompressStreams(false);
    writer.write();
    return true;
}

// strFrom with an update appended to it, in a cross-reference section chained by /Prev: each object of
// fnObjects (given the file read by qpdf) written anew at the end.
bool WriteUpdated(const QString& strFrom, const QString& strTo,
                  const std::function<std::vector<std::pair<QPDFObjGen, std::string>>(QPDF&)>& fnObjects)
{
    QFile in(strFrom);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    QPDF pdf;
    pdf.processMemoryFile("from", bytes.constData(), bytes.size());
    // The last one counts: a file that was updated before has several, and the newest section is
    // the one to chain to.
    const qsizetype nStart = bytes.lastIndexOf("startxref");
    if (nStart < 0)
        return false;
    // Skips the 9 letters of "startxref" and takes the first line after it, the offset of the
    // section in force until now.
    const long long nPrev = bytes.mid(nStart + 9).trimmed().split('\n').front().toLongLong();
    std::string section = "xref\n";
    for (const auto& [og, text] : fnObjects(pdf))
    {
        // An entry has exactly 20 characters: 10 for the offset, 5 for the generation, the letter
        // n, three blanks and the line end. The extra place is for the closing zero.
        char entry[21];
        // The offset is the length of the file before the object is appended, so the entry has to
        // be made first.
        std::snprintf(entry, sizeof entry, "%010lld %05d n \n", static_cast<long long>(bytes.size()),
                      og.getGen());
        // A subsection of its own for each object, so the numbers need not follow one another.
        section += std::to_string(og.getObj()) + " 1\n" + entry;
        bytes += QByteArray::fromStdString(std::to_string(og.getObj()) + ' ' + std::to_string(og.getGen()) +
                                           " obj\n" + text + "\nendobj\n");
    }
    QPDFObjectHandle trailer = pdf.getTrailer();
    // Taken after the last object was appended: this is where the new section begins and what the
    // new startxref has to name.
    const long long nSection = bytes.size();
    // /Size is carried over unchanged, which holds as long as the update rewrites existing objects
    // and adds no new numbers. Objects not listed in the new section are found through /Prev.
    bytes += QByteArray::fromStdString(section + "trailer\n<< /Size " +
                                       std::to_string(trailer.getKey("/Size").getIntValue()) + " /Root " +
                                       trailer.getKey("/Root").unparse() + " /Prev " + std::to_string(nPrev) +
                                       " >>\nstartxref\n" + std::to_string(nSection) + "\n%%EOF\n");
    QFile out(strTo);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}
} // namespace

// Composes pages of many kinds of files with sources read from their bytes and again through qpdf,
// and requires the same output. Two counters tell how many sources took the direct way and how
// many of those did without qpdf altogether.
TEST_F(PdfSheetComposerTest, SourcePagesReadFromTheirBytesComposeAsThroughQpdf)
{
    RawPage cropped;
    cropped.m_cropPt[0] = 20;
    cropped.m_cropPt[1] = 10;
    cropped.m_cropPt[2] = 380;
    cropped.m_cropPt[3] = 190;
    // Each unit of this page counts for two points, so its crop box of 360 by 180 units is 720 by
    // 360 points large.
    cropped.m_dUserUnit = 2;
    RawPage sealed;
    sealed.m_annotPt[0] = 20;
    sealed.m_annotPt[1] = 20;
    sealed.m_annotPt[2] = 60;
    sealed.m_annotPt[3] = 60;
    const QString strCropped = m_dir.filePath("cropped.pdf");
    const QString strSealed = m_dir.filePath("sealed.pdf");
    const QString strInherited = m_dir.filePath("inherited.pdf");
    const QString strTwoContents = m_dir.filePath("two-contents.pdf");
    ASSERT_TRUE(WriteRaw(strCropped, {RawPage(), cropped}));
    ASSERT_TRUE(WriteRaw(strSealed, {sealed}));
    ASSERT_TRUE(WriteTreeFile(strInherited, true, false));
    ASSERT_TRUE(WriteTreeFile(strTwoContents, false, true));
    // A page cropped off its origin, then one of the same size on it: each form has its own box.
    RawPage sameSize;
    // 360 by 180 is the size of the crop box above, 380 - 20 by 190 - 10, but this box begins at
    // the origin. Taking the one box for the other would shift the page.
    sameSize.m_mediaPt[2] = 360;
    sameSize.m_mediaPt[3] = 180;
    const QString strSameSize = m_dir.filePath("same-size.pdf");
    ASSERT_TRUE(WriteRaw(strSameSize, {cropped, sameSize}));
    // Plain files changed by an update: the page drawn anew with its resources written in it, read without
    // qpdf; a font the bytes' reader leaves to qpdf (a key given twice), so qpdf reads the file after all.
    auto pageOf = [](QPDF& pdf) { return pdf.getAllPages().at(0); };
    const QString strUpdated = m_dir.filePath("updated.pdf");
    ASSERT_TRUE(WriteUpdated(m_strRotated, strUpdated,
                             [&](QPDF& pdf)
                             {
                                 QPDFObjectHandle page = pageOf(pdf);
                                 QPDFObjectHandle contents = page.getKey("/Contents");
                                 const std::string drawing = "0 0 1 rg 20 20 300 150 re f";
                                 // A stream is an indirect object, so it has a number under which
                                 // the update can replace it. /Length is computed from the new
                                 // drawing and has to match it exactly.
                                 return std::vector<std::pair<QPDFObjGen, std::string>>{
                                     {contents.getObjGen(), "<< /Length " + std::to_string(drawing.size()) +
                                                                " >>\nstream\n" + drawing + "\nendstream"}};
                             }));
    const QString strOddFont = m_dir.filePath("odd-font.pdf");
    ASSERT_TRUE(WriteUpdated(m_strRotated, strOddFont,
                             [&](QPDF& pdf)
                             {
                                 QPDFObjectHandle font = pageOf(pdf).getKey("/Resources").getKey("/Font");
                                 font = font.getKey(font.getKeys().begin()->c_str());
                                 return std::vector<std::pair<QPDFObjGen, std::string>>{
                                     {font.getObjGen(), "<< /Type /Font /Subtype /Type1 /BaseFont /Courier "
                                                        "/BaseFont /Helvetica >>"}};
                             }));
    // Cross-reference and object streams: qpdf reads the file.
    const QString strStreams = m_dir.filePath("streams.pdf");
    {
        QPDF pdf;
        pdf.processFile(QFile::encodeName(m_strRotated).constData());
        const QByteArray name = QFile::encodeName(strStreams);
        QPDFWriter writer(pdf, name.constData());
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
    }
    // Each source's pages in an order of their own, some left out or placed twice; the plain ones are read
    // from their bytes without qpdf, the others (annotations to flatten, encryption, attributes inherited
    // from the page tree, several content streams, object streams) through qpdf, and a plain one with an
    // object only qpdf reads, from its bytes after qpdf read the file.
    const std::vector<std::pair<QString, int>> placements = {
        {m_strInvoice, 1}, {m_strRotated, 0},   {strCropped, 1},     {m_strInvoice, 0},
        {strCropped, 1},   {strSealed, 0},      {m_strEncrypted, 0}, {strInherited, 1},
        {strInherited, 0}, {strTwoContents, 0}, {strTwoContents, 1}, {strSameSize, 0},
        {strSameSize, 1},  {strUpdated, 0},     {strOddFont, 0},     {strStreams, 0},
    };
    // Starting at -1 keeps a count that was not taken from passing for a real count of zero.
    int nReadFromBytes = -1;
    int nWithoutQpdf = -1;
    auto compose = [&](bool bFromBytes)
    {
        CPdfSheetComposer composer;
        composer.SetSourcesReadFromBytes(bFromBytes);
        for (const auto& [strPath, nPage] : placements)
        {
            EXPECT_TRUE(composer.BeginSheet(kA4));
            EXPECT_TRUE(composer.PlacePage(strPath, nPage, QTransform::fromTranslate(5, 10)))
                << qPrintable(composer.GetLastError());
            composer.EndSheet();
        }
        const QByteArray bytes = composer.SaveToBytes();
        EXPECT_FALSE(bytes.isEmpty()) << qPrintable(composer.GetLastError());
        nReadFromBytes = composer.GetSourcesReadFromBytes();
        nWithoutQpdf = composer.GetSourcesReadWithoutQpdf();
        return bytes;
    };
    const QByteArray read = compose(true);
    // The invoice, the rotated page, the cropped pages, the pages of the same size, the updated file and
    // the one with the odd font; all but that without qpdf.
    EXPECT_EQ(nReadFromBytes, 6);
    // One less than above, for the file with the odd font.
    EXPECT_EQ(nWithoutQpdf, 5);
    // Composing the second way overwrites both counters, so those of the first way had to be
    // checked before. Reading through qpdf must then leave both at 0.
    EXPECT_TRUE(read == compose(false));
    EXPECT_EQ(nReadFromBytes, 0);
    EXPECT_EQ(nWithoutQpdf, 0);

    const QString out = Out("sources-read.pdf");
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(read);
    file.close();
    // Sheets 7 and 8 hold the pages of the inherited file in reverse: sheet 7 shows page 1 and
    // sheet 8 page 0, hence 8 - nSheet.
    for (const int nSheet : {7, 8})
        EXPECT_TRUE(AllText(out, nSheet).contains(QStringLiteral("TREE%1").arg(8 - nSheet)))
            << qPrintable(AllText(out, nSheet));
    // One sheet compared with its source shows that the output is right and not merely equal in
    // both ways.
    EXPECT_LT(MeanDifference(Rendered(out, 0),
                             Expected(kA4, {{m_strInvoice, 1, QTransform::fromTranslate(5, 10), QRectF()}})),
              kPixelTolerance);
}

// Plain files whose pages hold values of many forms (reals, escaped names, a group, filters and their
// parameters, crop boxes, turns, units, a turn written as a real that only qpdf reads) copy into the same
// bytes read without qpdf as through it.
TEST_F(PdfSheetComposerTest, PlainPagesOfEveryFormCopyAsThroughQpdf)
{
    const std::string drawing = "0 0 1 rg 10 10 80 40 re f";
    std::string hex;
    // Writes each byte as two hexadecimal digits, so "0" becomes 30. The loop variable is unsigned
    // to keep a byte from being widened to a negative number with more digits.
    for (const unsigned char c : drawing)
    {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", c);
        hex += pair;
    }
    // Marks the end of the data for the hexadecimal filter.
    hex += '>';
    // Some rows spell a plain value in an unusual way: #52 is an escaped R, so the group's colour
    // space is /DeviceRGB, and a turn of -450 degrees equals 270. The crop box of the "turned" row
    // reaches beyond its media box, of which it leaves 280 by 170 points.
    const struct
    {
        const char* m_pszName;
        std::string m_page;     // the page's own entries
        std::string m_contents; // the content stream's entries but its length
        std::string m_data;
    } cases[] = {
        {"group", "/MediaBox [0 0 300 200] /Group << /S /Transparency /CS /Device#52GB /I true >>", "",
         drawing},
        {"filters", "/MediaBox [0 0 300 200]", "/Filter [/ASCIIHexDecode] /DecodeParms [null]", hex},
        {"filter named", "/MediaBox [0 0 300 200]", "/DecodeParms << /Z 1 >> /Filter /ASCIIHexDecode", hex},
        {"reals", "/MediaBox [0.0 -0.5 595.2756 841.89] /CropBox [10 10.25 500.5 800] /UserUnit 1.5", "",
         drawing},
        {"turned", "/MediaBox [-20 -30 280 170] /CropBox [0 0 400 400] /Rotate -450", "", drawing},
        {"turn written as a real", "/MediaBox [0 0 300 200] /Rotate 90.0", "", drawing},
    };
    QStringList files;
    for (const auto& each : cases)
    {
        const std::string file = HandWrittenFile({
            {"1 0 obj", "<< /Type /Catalog /Pages 2 0 R >>"},
            {"2 0 obj", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {"3 0 obj",
             "<< /Type /Page /Parent 2 0 R " + each.m_page + " /Contents 4 0 R /Resources << >> >>"},
            {"4 0 obj", "<< " + each.m_contents + " /Length " + std::to_string(each.m_data.size()) +
                            " >>\nstream\n" + each.m_data + "\nendstream"},
        });
        files << m_dir.filePath(QString::fromLatin1(each.m_pszName) + QStringLiteral(".pdf"));
        QFile out(files.back());
        // The file is closed at the end of each round, before the composer opens it below.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file.data(), static_cast<qint64>(file.size()));
    }
    int nWithoutQpdf = -1;
    auto compose = [&](bool bFromBytes)
    {
        CPdfSheetComposer composer;
        composer.SetSourcesReadFromBytes(bFromBytes);
        for (const QString& strPath : files)
        {
            EXPECT_TRUE(composer.BeginSheet(kA4));
            EXPECT_TRUE(composer.PlacePage(strPath, 0, QTransform::fromTranslate(5, 10)))
                << qPrintable(strPath + composer.GetLastError());
            composer.EndSheet();
        }
        const QByteArray bytes = composer.SaveToBytes();
        EXPECT_FALSE(bytes.isEmpty()) << qPrintable(composer.GetLastError());
        // A page that could not be copied would be left out with a note while saving still
        // succeeded, so the notes have to be empty for the comparison to mean anything.
        EXPECT_TRUE(composer.GetPageNotes().empty());
        nWithoutQpdf = composer.GetSourcesReadWithoutQpdf();
        return bytes;
    };
    const QByteArray read = compose(true);
    // All six files have to be read without qpdf, the one whose turn is written as a real among
    // them. The count is checked before the second call replaces it.
    EXPECT_EQ(nWithoutQpdf, static_cast<int>(files.size()));
    EXPECT_TRUE(read == compose(false));
    EXPECT_EQ(nWithoutQpdf, 0);
}
