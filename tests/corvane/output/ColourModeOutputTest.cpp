#include "corvane/printing/PrintPreviewCore.h"
#include "morrowfen/drawing/PainterViewDevice.h"
#include "tests/corvane/output/PassTestSupport.h"
#include "tests/support/PdfTexts.h"
#include "tests/support/ThreeRenderers.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace ThreeRenderers;

namespace
{
constexpr int kDpi = 50;
// Compared in cells of 1.5 mm (ThreeRenderers::GreyDifference); the preview places the page's picture on
// whole pixels, so it may lie half a pixel from where the renderers draw it.
constexpr int kCell = 3;
constexpr double kRenderersAgree = 0.02;
constexpr double kLikeThePreview = 0.03;

class ColourModeOutputTest : public PassTestBase
{
protected:
    void AddColourInvoices(int nCount)
    {
        QStringList paths;
        const QString strFolder = m_files.filePath(QStringLiteral("发票"));
        QDir().mkpath(strFolder);
        for (int i = 0; i < nCount; ++i)
        {
            paths << QDir(strFolder).filePath(QStringLiteral("发票%1.pdf").arg(i));
            ASSERT_TRUE(WriteColourInvoice(paths.back(), i));
        }
        CKestrinContex context;
        CSheetRun run(m_pDoc->Project());
        for (const CInforDbObjectID& id : run.AddFiles(paths, context))
            m_windows.push_back(id);
        ASSERT_EQ(m_windows.size(), static_cast<std::size_t>(nCount));
    }

    // Each page of the print preview as its window draws it at kDpi, in the page's real size.
    std::vector<QImage> Preview()
    {
        CPrintPreviewCore preview(m_pages, m_pDoc->Project(), m_printer);
        preview.Build();
        std::vector<QImage> pages;
        for (int n = 0; n < preview.GetPageCount(); ++n)
        {
            const QSizeF size = preview.GetSheet(n).m_size;
            QImage image(qRound(size.width() * kDpi / 25.4), qRound(size.height() * kDpi / 25.4),
                         QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            CPainterViewDevice device(&painter, image.rect());
            preview.DrawPage(n, device, kDpi / 25.4, nullptr);
            painter.end();
            pages.push_back(image);
        }
        return pages;
    }
};
} // namespace

// Invoices with texts, ruled tables, a picture and a red seal, printed to a PDF file in each colour mode
// through the printing pass: poppler, Ghostscript and MuPDF draw every page alike and as the print preview
// shows it, grey pages hold no colour, and no page comes out blank or black.
TEST_F(ColourModeOutputTest, EveryRendererDrawsEachColourModeAsThePreviewShowsIt)
{
    for (ERenderer e : {ERenderer::Poppler, ERenderer::Ghostscript, ERenderer::MuPdf})
        if (!Installed(e))
            GTEST_SKIP() << Name(e) << " is not installed";
    AddColourInvoices(4);
    m_pDoc->Project().TaskType = QvOutputKind::Pdf;
    m_pdf->m_nTaskToPDFOption = 1;
    struct Case
    {
        const char* name;
        int nMode;
    } cases[] = {{"colour", QvColorMode::Colour},
                 {"black and white", QvColorMode::BlackWhite},
                 {"grey", QvColorMode::Grey}};
    // Each renderer's pages in colour: the grey pages must hold the same greys.
    std::vector<std::vector<QImage>> colour;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_pdf->m_nColorMode = c.nMode;
        QDir(m_strOut).removeRecursively();
        QDir().mkpath(m_strOut);
        ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
        CPrintingPass(*this, m_report).OnFilePrint();
        const QStringList files = QDir(m_strOut).entryList({QStringLiteral("*.PDF")}, QDir::Files);
        ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
        const QString strFile = QDir(m_strOut).filePath(files.front());
        // Texts stay texts in every mode.
        const QString strTexts = PdfFileTexts(strFile);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(strTexts.contains(QStringLiteral("发票号码：%1").arg(24000000 + i))) << i;
        EXPECT_TRUE(strTexts.contains(QStringLiteral("发票专用章")));

        const std::vector<QImage> preview = Preview();
        ASSERT_FALSE(preview.empty());
        std::vector<std::vector<QImage>> drawn;
        for (ERenderer e : {ERenderer::Poppler, ERenderer::Ghostscript, ERenderer::MuPdf})
        {
            QString strError;
            drawn.push_back(Render(e, strFile, kDpi, &strError));
            ASSERT_EQ(drawn.back().size(), preview.size()) << Name(e) << ' ' << strError.toStdString();
        }
        for (std::size_t p = 0; p < preview.size(); ++p)
        {
            SCOPED_TRACE(p);
            const double dShown = MeanGrey(preview[p]);
            // The preview itself shows a page of invoices: neither blank nor dark.
            EXPECT_GT(dShown, 0.6);
            EXPECT_LT(dShown, 0.98);
            for (std::size_t r = 0; r < drawn.size(); ++r)
            {
                const QImage& page = drawn[r][p];
                const char* pszBy = Name(static_cast<ERenderer>(r));
                EXPECT_NEAR(page.width(), preview[p].width(), 1) << pszBy;
                EXPECT_NEAR(page.height(), preview[p].height(), 1) << pszBy;
                EXPECT_NEAR(MeanGrey(page), dShown, 0.02) << pszBy;
                EXPECT_LT(GreyDifference(page, preview[p], kCell), kLikeThePreview) << pszBy;
                for (std::size_t o = r + 1; o < drawn.size(); ++o)
                    EXPECT_LT(GreyDifference(page, drawn[o][p], kCell), kRenderersAgree)
                        << pszBy << " against " << Name(static_cast<ERenderer>(o));
                if (c.nMode == QvColorMode::Colour)
                {
                    EXPECT_GT(ColouredShare(page), 0.005) << pszBy;
                }
                else
                {
                    EXPECT_LT(ColouredShare(page), 0.0005) << pszBy;
                    EXPECT_LT(GreyDifference(page, colour[r][p]), 0.005) << pszBy;
                }
            }
            if (c.nMode != QvColorMode::Colour)
            {
                EXPECT_LT(ColouredShare(preview[p]), 0.0005);
            }
        }
        if (c.nMode == QvColorMode::Colour)
            colour = drawn;
        if (HasFailure())
        {
            for (std::size_t p = 0; p < preview.size(); ++p)
                preview[p].save(QStringLiteral("colour-mode-%1-preview-%2.png").arg(c.nMode).arg(p));
            for (std::size_t r = 0; r < drawn.size(); ++r)
                for (std::size_t p = 0; p < drawn[r].size(); ++p)
                    drawn[r][p].save(QStringLiteral("colour-mode-%1-%2-%3.png")
                                         .arg(c.nMode)
                                         .arg(QString::fromLatin1(Name(static_cast<ERenderer>(r))))
                                         .arg(p));
        }
    }
}
