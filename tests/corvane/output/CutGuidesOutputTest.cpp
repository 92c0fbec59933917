#include "corvane/printing/OutputJob.h"
#include "corvane/printing/OutputNames.h"
#include "corvane/printing/PrintPreviewCore.h"
#include "morrowfen/drawing/CutPlan.h"
#include "morrowfen/drawing/PainterViewDevice.h"
#include "morrowfen/drawing/ViewContex.h"
#include "tests/corvane/output/PassTestSupport.h"
#include "tests/corvane/output/PlotReader.h"
#include "tests/support/PdfTexts.h"
#include "tests/support/ThreeRenderers.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace ThreeRenderers;

namespace
{
constexpr int kDpi = 100;
constexpr double kPixelsPerMm = kDpi / 25.4;
// Invoices of four sizes, several to an A4 sheet, so that rows hold invoices of unequal heights.
const std::vector<QSizeF> kMixed = {QSizeF(100, 70), QSizeF(90, 55), QSizeF(60, 95), QSizeF(120, 80)};

// The arranged sheets as a print job draws them.
class ArrangedPages : public COutputJobPages
{
public:
    explicit ArrangedPages(const CPrintPageList& pages)
    {
        for (const auto& pPage : pages)
            m_pages.push_back(pPage.get());
    }
    int GetPageCount() const override { return static_cast<int>(m_pages.size()); }
    QSizeF GetPageSizeMm(int n) const override
    {
        return QSizeF(m_pages[n]->PaperAcross(), m_pages[n]->PaperDown());
    }
    int DrawPage(int n, CViewDevice& device, double dUnitsPerMm, int nColorMode,
                 CKestrinContex* pContext) override
    {
        CViewContex context;
        context.m_pProject = pContext ? pContext->m_pProject : nullptr;
        CPrintingPass::DrawSheet(*m_pages[n], device, dUnitsPerMm, nColorMode, context, nullptr, 1);
        return 0;
    }

private:
    std::vector<CPrintPage*> m_pages;
};

// Where the cut lines of a sheet lie, in millimetres from the paper's corner, and its invoices.
struct SheetGuides
{
    std::vector<QRectF> invoices;
    std::vector<QLineF> lines;
    bool bGuillotine = true;
};

SheetGuides GuidesOf(const CPrintPage& page)
{
    SheetGuides out;
    const DwPoint origin = page.ScreenOrigin();
    out.invoices = page.PlacedRects(origin);
    const CCutPlan plan = CCutPlan::Make(
        out.invoices, QRectF(origin.x, origin.y, page.AcrossExtent(), page.DownExtent()));
    out.lines = plan.Lines();
    out.bGuillotine = plan.IsGuillotine();
    return out;
}

// What adding the guides changed on a page picture: the share of each line's length that got darker,
// and the pixels that changed inside an invoice (less a pixel's slack at its edges).
struct Change
{
    std::vector<double> lineShares;
    int nOverInvoices = 0;
    int nChanged = 0;
};

bool Darker(const QImage& with, const QImage& without, int x, int y)
{
    if (x < 0 || y < 0 || x >= with.width() || y >= with.height() || x >= without.width() ||
        y >= without.height())
        return false;
    return Grey(without.pixel(x, y)) - Grey(with.pixel(x, y)) > 40;
}

Change Compare(const QImage& with, const QImage& without, const SheetGuides& guides, double dPixelsPerMm)
{
    Change change;
    const double dSlack = 1.5 / dPixelsPerMm;
    for (int y = 0; y < std::min(with.height(), without.height()); ++y)
        for (int x = 0; x < std::min(with.width(), without.width()); ++x)
        {
            if (Grey(with.pixel(x, y)) == Grey(without.pixel(x, y)))
                continue;
            ++change.nChanged;
            const QPointF mm((x + 0.5) / dPixelsPerMm, (y + 0.5) / dPixelsPerMm);
            for (const QRectF& r : guides.invoices)
                if (r.adjusted(dSlack, dSlack, -dSlack, -dSlack).contains(mm))
                    ++change.nOverInvoices;
        }
    for (const QLineF& line : guides.lines)
    {
        const int nSteps = std::max(1, static_cast<int>(line.length() * 2));
        int nDark = 0;
        for (int i = 0; i <= nSteps; ++i)
        {
            const QPointF p = line.pointAt(static_cast<double>(i) / nSteps) * dPixelsPerMm;
            bool bDark = false;
            for (int dy = -1; dy <= 1 && !bDark; ++dy)
                for (int dx = -1; dx <= 1 && !bDark; ++dx)
                    bDark = Darker(with, without, static_cast<int>(p.x()) + dx, static_cast<int>(p.y()) + dy);
            nDark += bDark ? 1 : 0;
        }
        change.lineShares.push_back(static_cast<double>(nDark) / (nSteps + 1));
    }
    return change;
}

class CutGuidesOutputTest : public PassTestBase
{
protected:
    // The sheets as one PDF file through the job that prints them.
    QString WritePdf(const QString& strName)
    {
        COutputJobRequest request;
        request.m_nKind = QvJobKind::PdfVirtual;
        request.m_strTempFolder = m_files.filePath(QStringLiteral("tmp"));
        QDir().mkpath(request.m_strTempFolder);
        request.m_strOutputFolder = m_strOut;
        request.m_strTempFileName = MakeTempFileName(request.m_strTempFolder, QStringLiteral(".pdf"));
        request.m_strOutputFileName = strName;
        request.m_nOverlayDpi = 150;
        request.m_nFileTimeoutMs = 5000;
        ArrangedPages pages(m_pages);
        CKestrinContex context;
        context.m_pProject = &m_pDoc->Project();
        context.m_pReport = &m_report;
        COutputJob job(
            request, pages, [] { return 1; }, &context);
        EXPECT_EQ(job.Run(), 1) << job.GetLastError().toStdString();
        return job.FinalPath();
    }

    std::vector<QImage> Preview()
    {
        CPrintPreviewCore preview(m_pages, m_pDoc->Project(), m_printer);
        preview.Build();
        std::vector<QImage> pages;
        for (int n = 0; n < preview.GetPageCount(); ++n)
        {
            const QSizeF size = preview.GetSheet(n).m_size;
            QImage image(qRound(size.width() * kPixelsPerMm), qRound(size.height() * kPixelsPerMm),
                         QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            CPainterViewDevice device(&painter, image.rect());
            preview.DrawPage(n, device, kPixelsPerMm, nullptr);
            painter.end();
            pages.push_back(image);
        }
        return pages;
    }

    std::vector<QImage> Plot()
    {
        m_print->m_bPrintToPltFile = 1;
        m_print->m_nTaskToPLTOption = 1;
        m_print->m_nPrintPrecision = 10;
        QDir(m_strOut).removeRecursively();
        QDir().mkpath(m_strOut);
        EXPECT_EQ(ArrangeTestBase::Arrange(), 1);
        CPrintingPass(*this, m_report).OnFilePrint();
        m_print->m_bPrintToPltFile = 0;
        const QStringList files = QDir(m_strOut).entryList({QStringLiteral("*.PLT")}, QDir::Files);
        std::vector<QImage> pages;
        if (files.size() != 1)
        {
            ADD_FAILURE() << files.join(' ').toStdString();
            return pages;
        }
        QFile file(QDir(m_strOut).filePath(files.front()));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const PlotReader::Plot plot = PlotReader::Read(file.readAll(), kPixelsPerMm);
        EXPECT_TRUE(plot.strError.isEmpty()) << plot.strError.toStdString();
        for (const PlotReader::Page& page : plot.pages)
            pages.push_back(page.image.convertToFormat(QImage::Format_RGB32));
        return pages;
    }

    void ExpectGuides(const std::vector<QImage>& with, const std::vector<QImage>& without,
                      const std::vector<SheetGuides>& guides, const char* pszBy, int nCutLines)
    {
        ASSERT_EQ(with.size(), guides.size()) << pszBy;
        ASSERT_EQ(without.size(), guides.size()) << pszBy;
        for (std::size_t p = 0; p < guides.size(); ++p)
        {
            SCOPED_TRACE(testing::Message() << pszBy << " sheet " << p);
            const Change change = Compare(with[p], without[p], guides[p], kPixelsPerMm);
            EXPECT_EQ(change.nOverInvoices, 0);
            if (guides[p].lines.empty())
            {
                EXPECT_EQ(change.nChanged, 0);
                continue;
            }
            EXPECT_GT(change.nChanged, 0);
            for (std::size_t l = 0; l < change.lineShares.size(); ++l)
            {
                const QLineF& line = guides[p].lines[l];
                SCOPED_TRACE(testing::Message() << "line " << line.x1() << ',' << line.y1() << " to "
                                                << line.x2() << ',' << line.y2());
                if (nCutLines == CCutPlan::eCutLinesDashed)
                {
                    // Three millimetres drawn in every five.
                    EXPECT_GT(change.lineShares[l], 0.45);
                    EXPECT_LT(change.lineShares[l], 0.9);
                }
                else if (line.length() > 12)
                {
                    EXPECT_LT(change.lineShares[l], 0.9); // the ends only
                }
            }
        }
    }
};
} // namespace

// Cut lines and corner marks at every arrangement mode with invoices of mixed sizes: in the PDF a print
// job writes, as poppler, Ghostscript and MuPDF draw it, in the preview's picture and in the plot read
// back, the guides darken the gaps along every cut and change nothing over an invoice.
TEST_F(CutGuidesOutputTest, GuidesLieInTheGapsAlongEveryCutAndNeverOverAnInvoice)
{
    for (ERenderer e : {ERenderer::Poppler, ERenderer::Ghostscript, ERenderer::MuPdf})
        if (!Installed(e))
            GTEST_SKIP() << Name(e) << " is not installed";
    AddInvoices(9, kMixed);
    struct Case
    {
        const char* name;
        int nArrangeMode;
        int nCutLines;
    } cases[] = {{"save paper, lines", 0, CCutPlan::eCutLinesDashed},
                 {"easy cutting, lines", 1, CCutPlan::eCutLinesDashed},
                 {"one per row, lines", 2, CCutPlan::eCutLinesDashed},
                 {"easy cutting, corner marks", 1, CCutPlan::eCutLinesCornerMarks}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_print->m_nArrangeMode = c.nArrangeMode;
        m_print->m_nCutLines = CCutPlan::eCutLinesOff;
        ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
        std::vector<SheetGuides> guides;
        std::size_t nLines = 0;
        for (const auto& pPage : m_pages)
        {
            guides.push_back(GuidesOf(*pPage));
            nLines += guides.back().lines.size();
        }
        // One per row gives every invoice a sheet of its own: nothing to cut, nothing drawn.
        EXPECT_EQ(nLines == 0, c.nArrangeMode == 2);
        const auto Rendered = [&](const QString& strName)
        {
            const QString strFile = WritePdf(strName);
            std::vector<std::vector<QImage>> out;
            for (ERenderer e : {ERenderer::Poppler, ERenderer::Ghostscript, ERenderer::MuPdf})
                out.push_back(Render(e, strFile, kDpi));
            return out;
        };
        const std::vector<std::vector<QImage>> without = Rendered(QStringLiteral("without.pdf"));
        const std::vector<QImage> previewWithout = Preview();
        const std::vector<QImage> plotWithout = Plot();
        m_print->m_nCutLines = c.nCutLines;
        ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
        const std::vector<std::vector<QImage>> with = Rendered(QStringLiteral("with.pdf"));
        const std::vector<QImage> previewWith = Preview();
        const std::vector<QImage> plotWith = Plot();

        for (std::size_t r = 0; r < with.size(); ++r)
            ExpectGuides(with[r], without[r], guides, Name(static_cast<ERenderer>(r)), c.nCutLines);
        ExpectGuides(previewWith, previewWithout, guides, "preview", c.nCutLines);
        ExpectGuides(plotWith, plotWithout, guides, "plot", c.nCutLines);
        QDir().mkpath(QStringLiteral(QV_PICTURE_DIR));
        previewWith.front().save(QStringLiteral(QV_PICTURE_DIR "/cut-guides-mode%1-%2.png")
                                     .arg(c.nArrangeMode)
                                     .arg(c.nCutLines));
    }
}

// The cutting order: numbers in the margin, one per cut, where every cut goes through; where rows reach
// into each other, a note instead of numbers. Nothing of either lies over an invoice.
TEST_F(CutGuidesOutputTest, CutsAreNumberedInTheMarginOrTheSheetSaysTheyCannotBe)
{
    if (!Installed(ERenderer::Poppler))
        GTEST_SKIP() << "pdftoppm is not installed";
    AddInvoices(6, {QSizeF(95, 60)});
    m_print->m_nArrangeMode = 1;
    m_print->m_bCutOrder = 1;
    m_print->m_nAlignMode = 4; // centred, so that the margin left of and above the invoices is wide
    ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
    ASSERT_EQ(m_pages.size(), 1u);
    const SheetGuides guides = GuidesOf(*m_pages.front());
    ASSERT_TRUE(guides.bGuillotine);
    const QString strWith = WritePdf(QStringLiteral("numbered.pdf"));
    // Three rows of two: two cuts across, then one down each row, at the same place.
    const QString strTexts = PdfFileTexts(strWith);
    for (const char* psz : {"1", "2", "3/4/5"})
        EXPECT_TRUE(strTexts.contains(QString::fromLatin1(psz))) << psz << " in " << strTexts.toStdString();
    m_print->m_bCutOrder = 0;
    ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
    const QString strWithout = WritePdf(QStringLiteral("plain.pdf"));
    const std::vector<QImage> with = Render(ERenderer::Poppler, strWith, kDpi);
    const std::vector<QImage> without = Render(ERenderer::Poppler, strWithout, kDpi);
    ASSERT_EQ(with.size(), 1u);
    ASSERT_EQ(without.size(), 1u);
    SheetGuides noLines = guides;
    noLines.lines.clear();
    const Change change = Compare(with.front(), without.front(), noLines, kPixelsPerMm);
    EXPECT_GT(change.nChanged, 0);
    EXPECT_EQ(change.nOverInvoices, 0);
}

// A sheet whose invoices reach into each other (a pinwheel: no straight cut goes through) gets a note
// instead of numbers, and each invoice its own outline, still off every other invoice.
TEST_F(CutGuidesOutputTest, InterlockedInvoicesGetANoteInsteadOfNumbers)
{
    if (!Installed(ERenderer::Poppler))
        GTEST_SKIP() << "pdftoppm is not installed";
    const std::vector<QRectF> pinwheel = {QRectF(0, 0, 60, 20), QRectF(62, 0, 20, 60), QRectF(22, 62, 60, 20),
                                          QRectF(0, 22, 20, 60), QRectF(22, 22, 38, 38)};
    auto pPage = std::make_unique<CPrintPage>();
    pPage->m_dWidth = 210;
    pPage->m_dLength = 297;
    pPage->m_dLeftMargin = pPage->m_dRightMargin = pPage->m_dTopMargin = pPage->m_dBottomMargin = 20;
    auto* pRow = new CPrintPageRow;
    pRow->m_pDocument = m_pDoc.get();
    pRow->m_dX1 = 82;
    pRow->m_dY1 = 84;
    pRow->m_dGap = 2;
    for (const QRectF& r : pinwheel)
        pRow->m_windows.push_back(
            AddWindow(r.width(), r.height(), QStringLiteral("发票"), 0, DwPoint(r.left(), r.top())));
    pPage->m_rows.push_back(pRow);
    m_pages.push_back(std::move(pPage));

    const SheetGuides guides = GuidesOf(*m_pages.front());
    EXPECT_FALSE(guides.bGuillotine);
    ASSERT_FALSE(guides.lines.empty());
    const QString strWithout = WritePdf(QStringLiteral("plain.pdf"));
    m_print->m_nCutLines = CCutPlan::eCutLinesDashed;
    m_print->m_bCutOrder = 1;
    const QString strWith = WritePdf(QStringLiteral("note.pdf"));
    EXPECT_TRUE(PdfFileTexts(strWith).contains(QStringLiteral("不能逐刀裁通")));
    const Change change = Compare(Render(ERenderer::Poppler, strWith, kDpi).at(0),
                                  Render(ERenderer::Poppler, strWithout, kDpi).at(0), guides, kPixelsPerMm);
    EXPECT_GT(change.nChanged, 0);
    EXPECT_EQ(change.nOverInvoices, 0);
}
