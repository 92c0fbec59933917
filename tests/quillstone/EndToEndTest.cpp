/*
 * Checks the path from invoice PDFs on disk to printed sheets. SetUp writes the inputs, adds them
 * to one project and arranges them, so each test starts with the run and its sheets filled. The
 * first test writes the sheets as a PDF, renders that file again and compares it with the same
 * sheets drawn through a painter, then looks into its text and fonts. The second feeds in
 * unreadable files and an impossible sheet size and checks what is reported.
 */
#include "corvane/printing/SheetRun.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/PainterViewDevice.h"
#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/quillstone/PdfFixtures.h"
#include "tests/support/InvoiceObjects.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <list>

using namespace PdfFixtures;

namespace
{
// At 100 dpi a millimetre is about 3.937 pixels, so an A4 sheet of 210 by 297 mm becomes 827 by
// 1169 pixels.
constexpr int kDpi = 100;
constexpr double kUnitsPerMm = kDpi / 25.4;
constexpr int kInvoices = 4;

// Invoices read into a project, their windows arranged two to an A4 sheet, drawn with a tiled watermark,
// a picture stamp and captions: once composed as PDF, once painted into images the same way.
class EndToEndTest : public ::testing::Test
{
protected:
    // A fatal assertion here keeps the test body from running, so the tests may count on four
    // windows having been made.
    void SetUp() override
    {
        CPdfDrawingDoc::ReleaseAllSources();
        m_strSeal = m_dir.filePath("seal.png");
        ASSERT_TRUE(SetSampleDecorations(m_strSeal));

        QStringList files;
        for (int i = 0; i < kInvoices; ++i)
        {
            files << m_dir.filePath(QStringLiteral("发票%1.pdf").arg(i));
            // Each page is half a sheet: two of 148 mm stacked take 296 of the 297 mm. Titles run
            // from 1000 to 1003, and even invoices get a red block, odd ones a blue block, so
            // swapped windows show up in the comparison.
            ASSERT_TRUE(
                WriteInvoice(files.back(), {{QSizeF(210, 148), QStringLiteral("电子发票号码%1").arg(1000 + i),
                                             i % 2 ? Qt::blue : Qt::red, true}}));
            m_inputBytes += QFileInfo(files.back()).size();
        }
        const std::vector<CInforDbObjectID> windows = m_run.AddFiles(files, m_objects.m_context);
        ASSERT_EQ(windows.size(), static_cast<std::size_t>(kInvoices));
        // Two windows to each A4 sheet.
        m_sheets = m_run.ArrangeInGroups(windows, 2, QSizeF(210, 297), CArrangeHelper::eArrangeSequential);
        m_run.GetOptions().m_nOverlayDpi = kDpi;
        m_run.GetOptions().m_nMaxOpenSources = 8;
    }

    // Paints with the PDF output kind although the device is an image, and with the scale used for
    // rendering, so that both pictures can be compared pixel by pixel.
    void DrawSheet(CViewDevice& device, const CSheetRun::Sheet& sheet)
    {
        CViewContex context;
        context.m_nOutputKind = QvOutputKind::Pdf;
        m_run.DrawSheet(device, sheet, kUnitsPerMm, &context);
    }

    // Declared first and so destroyed last: the files stay on disk until the run and the project
    // are gone.
    QTemporaryDir m_dir;
    InvoiceObjects m_objects;
    // Built from m_objects, which must therefore stay declared above it.
    CSheetRun m_run{m_objects.m_project};
    QString m_strSeal;
    std::vector<CSheetRun::Sheet> m_sheets;
    qint64 m_inputBytes = 0;
};
} // namespace

TEST_F(EndToEndTest, ComposedSheetsMatchTheSourcesDrawnAlike)
{
    ASSERT_EQ(m_sheets.size(), static_cast<std::size_t>(kInvoices / 2));
    const QString out = m_dir.filePath("out.pdf");
    ASSERT_TRUE(m_run.WritePdf(m_sheets, out)) << qPrintable(m_run.GetLastError());

    CPdfSource result;
    ASSERT_EQ(result.Open(out), EPdfReadError::None);
    ASSERT_EQ(result.GetPageCount(), kInvoices / 2);
    for (int nSheet = 0; nSheet < result.GetPageCount(); ++nSheet)
    {
        SCOPED_TRACE(nSheet);
        EXPECT_NEAR(result.GetPageSizeMm(nSheet).width(), 210, 0.01);
        EXPECT_NEAR(result.GetPageSizeMm(nSheet).height(), 297, 0.01);

        QImage expected(qRound(210 * kUnitsPerMm), qRound(297 * kUnitsPerMm), QImage::Format_RGB32);
        // A new QImage has undefined pixels; the white stands for the paper.
        expected.fill(Qt::white);
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&expected);
            CPainterViewDevice device(&painter, expected.rect(), 1);
            DrawSheet(device, m_sheets[nSheet]);
        }
        const QImage rendered = result.RenderPage(nSheet, kDpi, kDpi);
        // Each placed region, and the invoice's own block where no overlay lies.
        for (const CInforDbObjectID& id : m_sheets[nSheet].m_windows)
        {
            QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead));
            const DwPoint& at = window->GetPosition();
            // Positions are in millimetres on the sheet, so a window covers 827 by 583 pixels from
            // there.
            const QRect region(qRound(at.x * kUnitsPerMm), qRound(at.y * kUnitsPerMm),
                               qRound(210 * kUnitsPerMm), qRound(148 * kUnitsPerMm));
            EXPECT_LT(MeanDifference(rendered.copy(region), expected.copy(region)), 1.0);
            // Four pixels are cut from each side to leave out blended edges; about 157 by 79
            // pixels shrink to about 149 by 71. What remains is flat colour, hence the tighter
            // limit.
            const QRect block = QRectF(kBlockMm.topLeft() * kUnitsPerMm, kBlockMm.size() * kUnitsPerMm)
                                    .toRect()
                                    .translated(region.topLeft())
                                    .adjusted(4, 4, -4, -4);
            EXPECT_LT(MeanDifference(rendered.copy(block), expected.copy(block)), 0.5);
            // The watermark lies under the page and shows through it in both.
            const auto watermarkPixels = [&](const QImage& image)
            {
                int n = 0;
                for (int y = region.top(); y < region.bottom(); ++y)
                    for (int x = region.left(); x < region.right(); ++x)
                    {
                        const QRgb c = image.pixel(x, y);
                        // Counts neutral greys from 151 to 234. White paper at 255, black text at
                        // 0 and the coloured blocks fall outside.
                        n += qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qRed(c) > 150 && qRed(c) < 235;
                    }
                return n;
            };
            // Both counts are needed: if the watermark were missing from both images, the
            // differences above would still be small.
            EXPECT_GT(watermarkPixels(rendered), 500);
            EXPECT_GT(watermarkPixels(expected), 500);
        }
        QString text;
        // Joined into one string, so a title split over consecutive boxes is still found.
        for (const auto& box : result.GetPageTexts(nSheet))
            text += box.m_strText;
        for (int i = 0; i < 2; ++i)
        {
            // Sequential arrangement puts invoices 2 and 3 on sheet 1, with titles 1002 and 1003.
            const int nInvoice = nSheet * 2 + i;
            EXPECT_TRUE(text.contains(QStringLiteral("电子发票号码%1").arg(1000 + nInvoice)))
                << qPrintable(text);
            EXPECT_TRUE(text.contains(QStringLiteral("发票%1.pdf").arg(nInvoice))) << "caption";
        }
        EXPECT_TRUE(text.contains(QStringLiteral("样本"))) << "watermark";
    }

    QPDF pdf;
    pdf.processFile(QFile::encodeName(out).constData());
    int nFonts = 0;
    for (auto& object : pdf.getAllObjects())
    {
        if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/FontDescriptor"))
            continue;
        ++nFonts;
        EXPECT_TRUE(object.hasKey("/FontFile") || object.hasKey("/FontFile2") || object.hasKey("/FontFile3"));
    }
    // Without a single descriptor the loop would have checked nothing and passed.
    EXPECT_GT(nFonts, 0);
}

// Works on top of the four invoices SetUp has already added, and uses the first of them again.
TEST_F(EndToEndTest, UnreadableFilesAreReportedAndLeftOutAndGroupsEndShort)
{
    const QString junk = m_dir.filePath("junk.pdf");
    {
        // The scope closes the file, so its bytes are on disk before it is read.
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a pdf");
    }
    const QString good = m_dir.filePath("发票0.pdf");
    // Kept as a base, since the report may already hold records; it is also the index of the first
    // new one.
    const unsigned nRecords = m_objects.m_report.nRecords();
    const std::vector<CInforDbObjectID> windows =
        m_run.AddFiles({junk, good, m_dir.filePath("none.pdf"), good}, m_objects.m_context);
    // The good file is listed twice and gives two windows, so duplicates are not merged.
    EXPECT_EQ(windows.size(), 2u);
    ASSERT_EQ(m_objects.m_report.nRecords(), nRecords + 2);
    EXPECT_EQ(m_objects.m_report.recordCode(nRecords), QvCode::FileOpenError);
    EXPECT_EQ(m_objects.m_report.recordCode(nRecords + 1), QvCode::FileOpenError);

    // Two windows in groups of three give one sheet that is not full.
    const auto sheets =
        m_run.ArrangeInGroups(windows, 3, QSizeF(210, 297), CArrangeHelper::eArrangeSequential);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].m_windows.size(), 2u);
    CSheetRun::Sheet tooLarge{QSizeF(1e6, 297), {}};
    EXPECT_FALSE(m_run.WritePdf({tooLarge}, m_dir.filePath("bad.pdf")));
    EXPECT_FALSE(m_run.GetLastError().isEmpty());
}
