#include "morrowfen/drawing/ArrangeHelper.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/PainterViewDevice.h"
#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "quillstone/compose/PdfSheetComposer.h"
#include "quillstone/compose/PdfSheetViewDevice.h"
#include "quillstone/reader/PDFFileAcceptHelper.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/quillstone/PdfFixtures.h"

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
constexpr int kDpi = 100;
constexpr double kUnitsPerMm = kDpi / 25.4;
constexpr int kInvoices = 4;

// Invoices read into a project, their windows arranged two to an A4 sheet, drawn with a tiled watermark,
// a picture stamp and captions: once composed as PDF, once painted into images the same way.
class EndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CPdfDrawingDoc::ReleaseAllSources();
        m_saved = MainUserPreference::m_cPdfConvertConfig;
        CSharedGlobals::SetResourceInstance(&m_strings);
        m_context.m_pProject = &m_project;
        m_context.m_pReport = &m_report;

        QImage seal(60, 60, QImage::Format_ARGB32);
        seal.fill(Qt::transparent);
        QPainter painter(&seal);
        painter.setBrush(QColor(220, 0, 0));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRect(0, 0, 60, 60));
        painter.end();
        m_strSeal = m_dir.filePath("seal.png");
        ASSERT_TRUE(seal.save(m_strSeal, "PNG"));

        CWaterMarkConfig watermark;
        watermark.m_nWaterMarkType = 2;
        watermark.m_strWaterMarkText = QStringLiteral("样本 SAMPLE");
        watermark.m_strWaterMarkTextFont = QStringLiteral("Noto Sans CJK SC");
        watermark.m_nWaterMarkTextSize = 80;
        watermark.m_nWaterMarkTextColor = 0xC0C0C0;
        watermark.m_nWaterMarkTextRotation = 300;
        watermark.m_bWaterMarkTextTile = 1;
        watermark.m_nWaterMarkTextVGapType = 3;
        watermark.m_strWaterMarkTextVGapValue = QStringLiteral("60");
        watermark.m_nWaterMarkTextHGapType = 3;
        watermark.m_strWaterMarkTextHGapValue = QStringLiteral("80");
        CStampConfig stamp;
        stamp.m_strStampPictureName = m_strSeal;
        stamp.m_nStampScale = 100;
        stamp.m_nReferencePoint = 9;
        stamp.m_nAttachmentPoint = 9;
        stamp.m_nOffsetX = -10;
        stamp.m_nOffsetY = -10;
        MainUserPreference::m_cPdfConvertConfig.SetWaterMarkConfigs({watermark});
        MainUserPreference::m_cPdfConvertConfig.SetStampConfigs({stamp});

        for (int i = 0; i < kInvoices; ++i)
        {
            const QString path = m_dir.filePath(QStringLiteral("发票%1.pdf").arg(i));
            ASSERT_TRUE(WriteInvoice(path, {{QSizeF(210, 148), QStringLiteral("电子发票号码%1").arg(1000 + i),
                                             i % 2 ? Qt::blue : Qt::red, true}}));
            m_inputBytes += QFileInfo(path).size();
            CDrawingDoc* doc = m_reader.AcceptFile(path, &m_context);
            ASSERT_NE(doc, nullptr);
            std::list<CDrawingWindow*> windows;
            doc->CreateDefaultDrawingWindow(windows, 1);
            for (CDrawingWindow* window : windows)
                m_windows.push_back(m_project.AppendInforObject(window));
        }
        // Two windows to each A4 sheet.
        for (std::size_t i = 0; i < m_windows.size(); i += 2)
        {
            std::list<CInforDbObjectID> sheet(m_windows.begin() + i,
                                              m_windows.begin() + std::min(i + 2, m_windows.size()));
            CArrangeHelper helper;
            DwSize paper(210, 297);
            helper.InitSetting(paper, 0, 0, 1200);
            ASSERT_EQ(helper.Arrange(&sheet, CArrangeHelper::eArrangeSequential, 0), 1);
            m_sheets.push_back(sheet);
        }
    }
    void TearDown() override
    {
        MainUserPreference::m_cPdfConvertConfig = m_saved;
        CSharedGlobals::SetResourceInstance(nullptr);
    }

    void DrawSheet(CViewDevice& device, const std::list<CInforDbObjectID>& sheet)
    {
        CViewContex context;
        context.m_nOutputKind = 1;
        for (const CInforDbObjectID& id : sheet)
        {
            QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead));
            const DwPoint& at = window->GetPosition();
            window->Draw(&device, at.x * kUnitsPerMm, at.y * kUnitsPerMm, kUnitsPerMm, 1, 1, 1, 0, &context);
            window->DispMessage(&device, at.x * kUnitsPerMm, at.y * kUnitsPerMm, kUnitsPerMm);
        }
    }

    QTemporaryDir m_dir;
    CPdfConvertConfig m_saved;
    QvHashStringTable m_strings{{{137, QStringLiteral("文件名:%s")},
                                 {138, QStringLiteral("原始大小:%s; 比例：%s")},
                                 {139, QStringLiteral("输出大小:%s; 比例：%s")}}};
    CInforProject m_project;
    CReport m_report;
    CKestrinContex m_context;
    CPDFFileAcceptHelper m_reader;
    QString m_strSeal;
    std::vector<CInforDbObjectID> m_windows;
    std::vector<std::list<CInforDbObjectID>> m_sheets;
    qint64 m_inputBytes = 0;
};
} // namespace

TEST_F(EndToEndTest, ComposedSheetsMatchTheSourcesDrawnAlike)
{
    ASSERT_EQ(m_sheets.size(), static_cast<std::size_t>(kInvoices / 2));
    CPdfSheetComposer composer(8, kDpi);
    for (const auto& sheet : m_sheets)
    {
        ASSERT_TRUE(composer.BeginSheet(QSizeF(210, 297)));
        CPdfSheetViewDevice device(composer);
        DrawSheet(device, sheet);
        composer.EndSheet();
    }
    const QString out = m_dir.filePath("out.pdf");
    ASSERT_TRUE(composer.Save(out)) << qPrintable(composer.GetLastError());

    CPdfSource result;
    ASSERT_EQ(result.Open(out), EPdfReadError::None);
    ASSERT_EQ(result.GetPageCount(), kInvoices / 2);
    for (int nSheet = 0; nSheet < result.GetPageCount(); ++nSheet)
    {
        SCOPED_TRACE(nSheet);
        EXPECT_NEAR(result.GetPageSizeMm(nSheet).width(), 210, 0.01);
        EXPECT_NEAR(result.GetPageSizeMm(nSheet).height(), 297, 0.01);

        QImage expected(qRound(210 * kUnitsPerMm), qRound(297 * kUnitsPerMm), QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            CPainterViewDevice device(&painter, expected.rect(), 1);
            DrawSheet(device, m_sheets[nSheet]);
        }
        const QImage rendered = result.RenderPage(nSheet, kDpi, kDpi);
        // Each placed region, and the invoice's own block where no overlay lies.
        for (const CInforDbObjectID& id : m_sheets[nSheet])
        {
            QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead));
            const DwPoint& at = window->GetPosition();
            const QRect region(qRound(at.x * kUnitsPerMm), qRound(at.y * kUnitsPerMm),
                               qRound(210 * kUnitsPerMm), qRound(148 * kUnitsPerMm));
            EXPECT_LT(MeanDifference(rendered.copy(region), expected.copy(region)), 1.0);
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
                        n += qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qRed(c) > 150 && qRed(c) < 235;
                    }
                return n;
            };
            EXPECT_GT(watermarkPixels(rendered), 500);
            EXPECT_GT(watermarkPixels(expected), 500);
        }
        QString text;
        for (const auto& box : result.GetPageTexts(nSheet))
            text += box.m_strText;
        for (int i = 0; i < 2; ++i)
        {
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
    EXPECT_GT(nFonts, 0);
}
