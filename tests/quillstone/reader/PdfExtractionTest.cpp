/*
 * Draws small invoices with Qt into a temporary PDF and checks that the PDF reader and the
 * extraction engine turn their texts back into table records. The first test runs the stages by
 * hand: the page collects its texts, the driver is set up with the page corners and the
 * configuration, takes the texts, analyses the table definitions and sorts out the tables. The
 * second calls the page's DigInformation instead and reads the result from the page. Both call the
 * static ReleaseAllSources before opening their file.
 */
#include "morrowfen/extraction/InforKestrin.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/Report.h"
#include "quillstone/reader/PDFFileAcceptHelper.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "quillstone/reader/PdfViewPort.h"

#include <gtest/gtest.h>

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <memory>

namespace
{
struct PlacedText
{
    double x;
    double y; // millimetres up from the bottom of the page
    QString text;
};

// An A3 landscape invoice drawn with Qt's PDF writer, texts 3.5 mm high on their baselines.
bool WriteA3(const QString& strPath, const std::vector<PlacedText>& texts)
{
    QPdfWriter writer(strPath);
    writer.setResolution(1200);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // ExactMatch keeps Qt from swapping the size for a nearby standard one; 420 wide by 297 high
    // is landscape without setting an orientation.
    writer.setPageSize(QPageSize(QSizeF(420, 297), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    // From here one painter unit is one millimetre: at 1200 dots per inch a millimetre is about
    // 47.24 dots.
    painter.scale(1200 / 25.4, 1200 / 25.4);
    // Latin text in the CJK font loses its digits from the text layer; Chinese falls back to the CJK font.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(3);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The painter's y grows downward while PlacedText counts upward, hence the flip: y = 8 is
    // drawn 289 mm below the top edge.
    for (const PlacedText& text : texts)
        painter.drawText(QPointF(text.x, 297 - text.y), text.text);
    // The painter has to end before the PDF is complete, so its result decides whether the file
    // can be read back.
    return painter.end();
}
} // namespace

// The page texts that the PDF reader gives go through the extraction engine into the configured tables.
TEST(PdfExtractionTest, TitleBlockAndPartsListOfAGeneratedInvoice)
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("invoice.pdf"));
    std::vector<PlacedText> texts = {
        {375, 8, QStringLiteral("QV-0042")},
        {375, 26, QStringLiteral("减速器")},
        {322, 40, QStringLiteral("HT200")},
    };
    // Narrow literals, decoded with fromUtf8 both when drawn and when compared, so the compiler
    // must emit them as UTF-8.
    const char* names[] = {"垫圈", "螺栓", "螺钉"};
    for (int i = 0; i < 3; ++i)
    {
        // Baselines lie 2.5 mm above the bottom of rows 7 mm high that start at 70 mm: 72.5, 79.5
        // and 86.5.
        const double y = 70 + 7 * i + 2.5;
        texts.push_back({242, y, QString::number(i + 1)});
        texts.push_back({250, y, QStringLiteral("GB/T %1").arg(5780 + i)});
        texts.push_back({290, y, QString::fromUtf8(names[i])});
        // The quantity is one more than the row number, so a mix-up of the two columns would show.
        texts.push_back({334, y, QString::number(i + 2)});
    }
    ASSERT_TRUE(WriteA3(strPath, texts));

    CPdfDrawingDoc::ReleaseAllSources();
    CInforProject project;
    CReport report;
    // The context holds plain pointers to the project and the report; both are declared before it
    // and so outlive it.
    CKestrinContex context;
    context.m_pProject = &project;
    context.m_pReport = &report;
    CPDFFileAcceptHelper reader;
    CDrawingDoc* pDoc = reader.AcceptFile(strPath, &context);
    ASSERT_NE(pDoc, nullptr);
    ASSERT_EQ(pDoc->GetViewPorts()->size(), 1u);
    // The cast yields null for a view port of another class, and the assertion then ends the test
    // before the page is used.
    auto* pPage = dynamic_cast<CPdfViewPort*>(pDoc->GetViewPorts()->front().Stub()->Object());
    ASSERT_NE(pPage, nullptr);
    ASSERT_EQ(pPage->CollectTexts(&context), 0);

    CInforKestrinConfig config;
    config.Initial(1);
    CInforKestrin driver;
    driver.InitUsingConfig(pPage->GetLowerLeft(), pPage->GetUpperRight(), 1.0, &config, 1);
    for (const QvSmartPtr<CText>& text : pPage->GetTexts())
        EXPECT_GE(driver.Accept(*text, 0), 0);
    // Comes after the last Accept and before SortOut, so the analysis has the texts of the whole
    // page.
    driver.AnalysisTableDefine();
    std::vector<CInforTable*> tables;
    ASSERT_EQ(driver.SortOut(tables, 1), 1);
    // Takes ownership of the raw pointers before the count is checked, so a wrong count still
    // frees the tables.
    std::vector<std::unique_ptr<CInforTable>> owned(tables.begin(), tables.end());
    ASSERT_EQ(owned.size(), 2u);

    const CInforTable& title = *owned[0];
    ASSERT_EQ(title.m_records.size(), 1u);
    // Fields are found by name through the table's prototype, so the check doesn't depend on the
    // column order.
    EXPECT_EQ(title.m_records[0].GetAt(title.m_prototype.GetFieldIndex(QStringLiteral("代号"))).StringValue(),
              QStringLiteral("QV-0042"));
    EXPECT_EQ(title.m_records[0].GetAt(title.m_prototype.GetFieldIndex(QStringLiteral("名称"))).StringValue(),
              QStringLiteral("减速器"));
    EXPECT_EQ(title.m_records[0].GetAt(title.m_prototype.GetFieldIndex(QStringLiteral("材料"))).StringValue(),
              QStringLiteral("HT200"));

    const CInforTable& list = *owned[1];
    ASSERT_EQ(list.m_records.size(), 3u);
    const int nCode = list.m_prototype.GetFieldIndex(QStringLiteral("代号"));
    const int nName = list.m_prototype.GetFieldIndex(QStringLiteral("名称"));
    const int nCount = list.m_prototype.GetFieldIndex(QStringLiteral("数量"));
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const CTableRecord& record = list.m_records[static_cast<size_t>(i)];
        // Records run from the lowest row upward: i = 1 is the row at 79.5 mm, with GB/T 5781 and
        // quantity 3.
        EXPECT_EQ(record.GetAt(nCode).StringValue(), QStringLiteral("GB/T %1").arg(5780 + i));
        EXPECT_EQ(record.GetAt(nName).StringValue(), QString::fromUtf8(names[i]));
        EXPECT_EQ(record.GetAt(nCount).StringValue(), QString::number(i + 2));
    }
}

// Asked by its document, the PDF page extracts its tables into the project by itself.
TEST(PdfExtractionTest, DocumentDigsTheTablesOfItsPages)
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("invoice.pdf"));
    ASSERT_TRUE(WriteA3(strPath, {{375, 8, QStringLiteral("QV-0042")}, {375, 26, QStringLiteral("减速器")}}));

    CPdfDrawingDoc::ReleaseAllSources();
    CInforProject project;
    CReport report;
    CKestrinContex context;
    context.m_pProject = &project;
    context.m_pReport = &report;
    CPDFFileAcceptHelper reader;
    CDrawingDoc* pDoc = reader.AcceptFile(strPath, &context);
    ASSERT_NE(pDoc, nullptr);
    auto* pPage = dynamic_cast<CPdfViewPort*>(pDoc->GetViewPorts()->front().Stub()->Object());
    ASSERT_NE(pPage, nullptr);

    CInforKestrinConfig config;
    config.Initial(1);
    // No CollectTexts call precedes this: the page has to gather its texts itself.
    EXPECT_EQ(pPage->DigInformation(0, &config, &context), 0);
    CInforTable* pTitle = pPage->GetInforTableFromName(config.GetTableConfigAt(0).m_strName);
    ASSERT_NE(pTitle, nullptr);
    ASSERT_EQ(pTitle->m_records.size(), 1u);
    EXPECT_EQ(
        pTitle->m_records[0].GetAt(pTitle->m_prototype.GetFieldIndex(QStringLiteral("代号"))).StringValue(),
        QStringLiteral("QV-0042"));
    EXPECT_TRUE(pPage->GetInforTableAt(0).IsValid()); // the tables are objects of the project
}
