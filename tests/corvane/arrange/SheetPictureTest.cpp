/*
 * Checks arranged sheets by their pixels. SetUp writes seven PDFs and has them taken in as
 * windows, Arrange lays those out on the sheets in m_pages, and Drawn paints a sheet through its
 * own screen drawing. Reference builds the expected picture of the same sheet from the PDF pages;
 * both start from Canvas, so their pixels line up one to one. The cut guide test instead compares
 * two Drawn pictures of a sheet, with and without the guides. Settings must be in m_print before
 * Arrange is called, and pictures belong to the sheets of the latest call.
 */
#include "tests/corvane/arrange/ArrangeTestSupport.h"

#include "corvane/printing/SheetRun.h"
#include "morrowfen/drawing/PainterViewDevice.h"
#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "quillstone/reader/PdfSource.h"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

#include <map>

namespace
{
constexpr double kZoom = 2.0; // pixels per millimetre
// Pixels of grey left and above the paper. Drawing, reference and the conversion back to
// millimetres all use it, so they agree on where the paper begins.
constexpr int kCorner = 10;

// A task of mixed invoice sizes arranged on A4, on A3 and on a roll, each sheet drawn offscreen through the
// painter device and set beside a reference made from the invoice pages rendered by the PDF reader and put
// where the sheet says its windows lie. Both pictures are kept under the build folder.
class SheetPictureTest : public ArrangeTestBase
{
protected:
    void SetUp() override
    {
        ArrangeTestBase::SetUp();
        ASSERT_TRUE(m_files.isValid());
        // The fifth size, index 4, is the lying A4 invoice that the picture test picks out by
        // position, so the order here matters.
        const QSizeF sizes[] = {{210, 297}, {210, 148}, {100, 150}, {210, 148},
                                {297, 210}, {100, 150}, {210, 99}};
        QStringList paths;
        for (int i = 0; i < 7; ++i)
        {
            paths.append(m_files.filePath(QStringLiteral("mixed-%1.pdf").arg(i)));
            PdfFixtures::InvoicePage page;
            page.m_sizeMm = sizes[i];
            page.m_strTitle = QStringLiteral("发票 %1").arg(i);
            // Hues run from 0 to 300 in steps of 50, so each invoice has its own colour and two
            // that changed places show up in the comparison.
            page.m_colorBlock = QColor::fromHsv(i * 50, 220, 200);
            page.m_bPicture = i % 2 == 0;
            ASSERT_TRUE(PdfFixtures::WriteInvoice(paths.back(), {page}));
        }
        CKestrinContex context;
        CSheetRun run(m_pDoc->Project());
        for (const CInforDbObjectID& id : run.AddFiles(paths, context))
            m_windows.push_back(id);
        ASSERT_EQ(m_windows.size(), 7u);
        m_print->m_bAutoFit = 1;
        m_print->m_nAlignMode = 4;
    }

    QImage Canvas(const CPrintPage& page) const
    {
        // The 30 extra pixels, with the second corner, leave 40 beyond the paper, enough for a
        // shadow shifted by at most 20 at this zoom.
        QImage image(static_cast<int>(page.PaperAcross() * kZoom) + 2 * kCorner + 30,
                     static_cast<int>(page.PaperDown() * kZoom) + 2 * kCorner + 30, QImage::Format_RGB32);
        image.fill(QColor(128, 128, 128));
        return image;
    }
    QImage Drawn(CPrintPage& page)
    {
        QImage image = Canvas(page);
        QPainter painter(&image);
        CPainterViewDevice device(&painter, image.rect(), 0);
        CViewContex context;
        context.m_pProject = &m_pDoc->Project();
        page.DrawOnScreen(kZoom, &device, kCorner, kCorner, QvColorMode::Colour, 0, &context);
        return image;
    }
    // Appends to regions one pixel rectangle per window, row by row, which the caller uses both to
    // count the placed invoices and to compare them one at a time.
    QImage Reference(const CPrintPage& page, std::vector<QRect>& regions)
    {
        QImage image = Canvas(page);
        QPainter painter(&image);
        const QRect rcPaper(kCorner, kCorner, static_cast<int>(page.PaperAcross() * kZoom),
                            static_cast<int>(page.PaperDown() * kZoom));
        // Has to match the shadow the sheet draws, or the whole-picture difference grows: 10 mm at
        // zoom 2 is 20 pixels, unless kShadowPixels is smaller.
        const int nShadow = std::min(static_cast<int>(kZoom * 10), CPrintPage::kShadowPixels);
        // The shadow goes first so that the white paper covers all but its right and lower edges.
        painter.fillRect(rcPaper.translated(nShadow, nShadow), CPrintPage::ShadowColour());
        painter.fillRect(rcPaper, Qt::white);
        const DwPoint origin = page.ScreenOrigin();
        for (const CPrintPageRow* pRow : page.m_rows)
            for (const CInforDbObjectID& id : pRow->m_windows)
            {
                QvSmartPtr<CDrawingWindow> window = Window(id);
                double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                window->GetRect(x0, y0, x1, y1);
                // A window's place within its row is moved by the row's offset and the sheet's
                // origin. With origin 0, offset 5 and a window 100 mm into the row, sx is 10 + 2 *
                // 105 = 220.
                const double sx = kCorner + kZoom * (origin.x + pRow->m_offset.x + (x0 - pRow->m_dX0));
                const double sy = kCorner + kZoom * (origin.y + pRow->m_offset.y + (y0 - pRow->m_dY0));
                // QRect includes its second corner, hence the -1: a window 100 mm wide starting at
                // pixel 30 ends at 229 and is 200 pixels wide.
                const QRect target(QPoint(static_cast<int>(sx), static_cast<int>(sy)),
                                   QPoint(static_cast<int>(sx + (x1 - x0) * kZoom) - 1,
                                          static_cast<int>(sy + (y1 - y0) * kZoom) - 1));
                CPdfSource source;
                EXPECT_EQ(source.Open(window->GetFileName()), EPdfReadError::None);
                QImage rendered = source.RenderPage(0, 200, 200);
                // The page is rendered upright, so it is turned clockwise before scaling; the
                // scaling ignores proportions and would otherwise squash it into the turned
                // rectangle.
                if (window->IsRotated())
                    rendered = rendered.transformed(QTransform().rotate(90));
                painter.drawImage(
                    target, rendered.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
                regions.push_back(target);
            }
        return image;
    }

    QTemporaryDir m_files;
};

TEST_F(SheetPictureTest, MixedInvoicesOnA4A3AndARollLookLikeTheirPages)
{
    // The cases share the windows and m_print, so each one sets every value that another case
    // changes.
    const struct
    {
        const char* name;
        int nMediaType;
        int nWidth, nLength, nSizeCode;
        int bFixed; // the lying A4 invoice may not turn: it gets a landscape sheet
    } cases[] = {{"a4", 1, 2100, 2970, 9, 0},
                 {"a3", 1, 2970, 4200, 8, 0},
                 {"roll", 0, 6100, 2970, 256, 0},
                 {"a4-landscape", 1, 2100, 2970, 9, 1}};
    const QDir out(QStringLiteral(QV_TEST_OUTPUT_DIR "/pictures"));
    ASSERT_TRUE(out.mkpath(QStringLiteral(".")));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_print->m_nMediaType = c.nMediaType;
        m_print->m_nPaperWidth = c.nWidth;
        m_print->m_nPaperLength = c.nLength;
        m_print->m_nPaperSize = c.nSizeCode;
        m_print->m_nPaperLengthLimit = 1000;
        // Set both ways, so a case does not depend on what the one before it left on the shared
        // window.
        Window(*std::next(m_windows.begin(), 4))->SetCanRotate(c.bFixed ? 0 : 1);
        ASSERT_EQ(Arrange(), 1);
        EXPECT_EQ(m_pages.back()->m_bPortrait, c.bFixed ? 0 : 1);
        ASSERT_FALSE(m_pages.empty());
        size_t nPlaced = 0;
        int nSheet = 0;
        for (const auto& pPage : m_pages)
        {
            SCOPED_TRACE(nSheet);
            std::vector<QRect> regions;
            const QImage drawn = Drawn(*pPage);
            const QImage reference = Reference(*pPage, regions);
            nPlaced += regions.size();
            const QString strBase =
                out.filePath(QStringLiteral("%1-%2").arg(QLatin1String(c.name)).arg(nSheet++));
            EXPECT_TRUE(drawn.save(strBase + QStringLiteral(".png")));
            EXPECT_TRUE(reference.save(strBase + QStringLiteral("-reference.png")));
            EXPECT_LT(PdfFixtures::MeanDifference(drawn, reference), 2.0);
            // White paper and grey border can hide a wrong small invoice in the mean of the whole
            // sheet, so each is also compared alone. Three pixels are cut from every side, 200
            // becoming 194, to keep edge rounding out of it.
            for (const QRect& region : regions)
                EXPECT_LT(PdfFixtures::MeanDifference(drawn.copy(region.adjusted(3, 3, -3, -3)),
                                                      reference.copy(region.adjusted(3, 3, -3, -3))),
                          8.0)
                    << testing::PrintToString(region);
        }
        // Counted over all sheets of the case, so an invoice left out of the arrangement fails
        // here even if every picture matches.
        EXPECT_EQ(nPlaced, m_windows.size());
    }
}
} // namespace

// The batch print view's sheets with cut lines and the cutting order: drawn in the gaps and the margin,
// nothing changed over an invoice, and something drawn on every sheet of several invoices.
TEST_F(SheetPictureTest, TheViewShowsCutGuidesOffTheInvoices)
{
    m_print->m_nArrangeMode = 1;
    m_print->m_nPaperSize = 8;
    m_print->m_nPaperWidth = 2970;
    m_print->m_nPaperLength = 4200;
    ASSERT_EQ(Arrange(), 1);
    // Kept as pictures because the second Arrange below fills m_pages anew with the guides
    // switched on.
    std::vector<QImage> without;
    for (const auto& pPage : m_pages)
        without.push_back(Drawn(*pPage));
    m_print->m_nCutLines = 1;
    m_print->m_bCutOrder = 1;
    ASSERT_EQ(Arrange(), 1);
    // The loop below pairs sheets by index, so the counts must agree first.
    ASSERT_EQ(m_pages.size(), without.size());
    std::size_t nSheet = 0;
    int nSheetsWithCuts = 0;
    for (const auto& pPage : m_pages)
    {
        SCOPED_TRACE(nSheet);
        const QImage with = Drawn(*pPage);
        const std::vector<QRectF> invoices = pPage->PlacedRects(pPage->ScreenOrigin());
        int nChanged = 0;
        int nOver = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
            {
                if (with.pixel(x, y) == without[nSheet].pixel(x, y))
                    continue;
                ++nChanged;
                // The pixel's centre in millimetres from the paper's corner: x = 30 gives (30.5 -
                // 10) / 2 = 10.25.
                const QPointF mm((x + 0.5 - kCorner) / kZoom, (y + 0.5 - kCorner) / kZoom);
                // Each invoice is shrunk by 1 mm a side, so a guide running along its edge does
                // not count as drawn over it.
                for (const QRectF& r : invoices)
                    nOver += r.adjusted(1, 1, -1, -1).contains(mm) ? 1 : 0;
            }
        EXPECT_EQ(nOver, 0);
        // Holds in both directions: a sheet with a single invoice must come out unchanged.
        EXPECT_EQ(nChanged > 0, invoices.size() > 1);
        nSheetsWithCuts += invoices.size() > 1 ? 1 : 0;
        QDir().mkpath(QStringLiteral(QV_TEST_OUTPUT_DIR "/pictures"));
        with.save(QStringLiteral(QV_TEST_OUTPUT_DIR "/pictures/view-cut-guides-%1.png").arg(nSheet));
        ++nSheet;
    }
    // Without a sheet of several invoices the checks above would pass with no guide ever drawn.
    EXPECT_GT(nSheetsWithCuts, 0);
}
