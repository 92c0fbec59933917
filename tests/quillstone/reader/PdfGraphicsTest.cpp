/*
 * Draws ruled PDF pages with Qt and checks what the reader recovers from their graphics. The first
 * test asks CPdfSource directly for the rules and texts of a page and compares them with the drawn
 * geometry in millimetres from the top left. The second goes through the accept helper and the
 * document's DigInformation, and checks that the ruled lines decide which texts share a parts list
 * record. The drawing helpers take millimetres and multiply by ten for the painter.
 */
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "quillstone/reader/PDFFileAcceptHelper.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "quillstone/reader/PdfSource.h"
#include "quillstone/reader/PdfViewPort.h"

#include <gtest/gtest.h>

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

namespace
{
// Allowed error for rule ends and text baselines; it equals the pen width of 3 units, or 0.3 mm.
constexpr double kTolMm = 0.3;

// A page drawn in tenths of a millimetre on the displayed page (origin top left).
bool WritePage(const QString& strPath, const QSizeF& sizeMm, const std::function<void(QPainter&)>& draw)
{
    QPdfWriter writer(strPath);
    // 254 dots per inch are exactly 10 per millimetre, so painter units are tenths of a millimetre
    // without any scaling.
    writer.setResolution(254);
    writer.setPageSize(QPageSize(sizeMm, QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    // Latin from DejaVu; Qt takes the Chinese glyphs from the CJK font.
    QFont font(QStringLiteral("DejaVu Sans"));
    // 25 units make 2.5 mm, the text height that the first test expects back.
    font.setPixelSize(25);
    painter.setFont(font);
    painter.setPen(QPen(Qt::black, 3));
    draw(painter);
    return painter.end();
}

void Line(QPainter& p, double x1, double y1, double x2, double y2)
{
    p.drawLine(QPointF(x1 * 10, y1 * 10), QPointF(x2 * 10, y2 * 10));
}

// Text whose baseline starts at (x, y) and runs at the angle (degrees clockwise on the page).
void Text(QPainter& p, double x, double y, const QString& str, double dAngle = 0)
{
    p.save();
    // Moving before turning keeps the baseline start at (x, y); turned first, the offset itself
    // would be rotated. Save and restore keep the transform from piling up over later calls.
    p.translate(x * 10, y * 10);
    p.rotate(dAngle);
    p.drawText(QPointF(0, 0), str);
    p.restore();
}

// A rule has no fixed direction, so (100, 20)-(10, 20) matches an expected (10, 20)-(100, 20).
// Each end may be off by kTolMm in x and y added together: 0.2 mm in both is already too far.
bool HasRule(const std::vector<QLineF>& rules, const QLineF& expected)
{
    const auto Near = [](const QPointF& a, const QPointF& b) { return (a - b).manhattanLength() <= kTolMm; };
    return std::any_of(rules.begin(), rules.end(),
                       [&](const QLineF& r)
                       {
                           return (Near(r.p1(), expected.p1()) && Near(r.p2(), expected.p2())) ||
                                  (Near(r.p1(), expected.p2()) && Near(r.p2(), expected.p1()));
                       });
}

// Gives the first box whose whole text equals str, or null. The pointer leads into the caller's
// vector and holds only while that vector is alive and unchanged.
const PdfTextBox* Find(const std::vector<PdfTextBox>& texts, const QString& str)
{
    const auto it =
        std::find_if(texts.begin(), texts.end(), [&](const PdfTextBox& t) { return t.m_strText == str; });
    return it == texts.end() ? nullptr : &*it;
}
} // namespace

TEST(PdfGraphicsTest, RulesAndTextDirectionsComeFromThePageContent)
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("ruled.pdf"));
    ASSERT_TRUE(WritePage(strPath, QSizeF(210, 297),
                          [](QPainter& p)
                          {
                              Line(p, 10, 20, 100, 20);
                              Line(p, 50, 10, 50, 60);
                              // A bar 0.4 mm thick is a rule; a square and a slanted line are not.
                              p.fillRect(QRectF(100, 700, 900, 4), Qt::black);
                              // A square of 20 mm from y = 70 to 90 mm; it lies outside the band
                              // checked below, so the final count of rules is what catches it.
                              p.fillRect(QRectF(1200, 700, 200, 200), Qt::black);
                              Line(p, 10, 150, 60, 200);
                              p.drawEllipse(QRectF(1500, 1500, 300, 300));
                              Text(p, 20, 100, QStringLiteral("ABC"));
                              Text(p, 150, 50, QStringLiteral("DOWN"), 90);
                              Text(p, 170, 150, QStringLiteral("UP"), -90);
                              Text(p, 120, 250, QStringLiteral("BACK"), 180);
                          }));
    CPdfSource source;
    ASSERT_EQ(source.Open(strPath), EPdfReadError::None);

    const std::vector<QLineF> rules = source.GetPageRules(0);
    // The third is the centre line of the filled bar: it spans 70 to 70.4 mm, which puts its
    // middle at 70.2.
    const QLineF expected[] = {QLineF(10, 20, 100, 20), QLineF(50, 10, 50, 60), QLineF(10, 70.2, 100, 70.2)};
    for (const QLineF& line : expected)
    {
        SCOPED_TRACE(testing::Message()
                     << line.x1() << "," << line.y1() << " " << line.x2() << "," << line.y2());
        EXPECT_TRUE(HasRule(rules, line));
    }
    for (const QLineF& rule : rules)
    {
        EXPECT_TRUE(std::abs(rule.dx()) < 1e-9 || std::abs(rule.dy()) < 1e-9) << "only axis rules";
        // The slanted line spans y from 150 to 200 mm and the circle from 150 to 180, while the
        // expected rules all start above 140.
        EXPECT_FALSE(rule.y1() > 140 && rule.y1() < 210) << "nothing of the slanted line or the circle";
    }
    EXPECT_EQ(rules.size(), 3u);

    const std::vector<PdfTextBox> texts = source.GetPageTexts(0);
    // Directions are unit vectors with y growing downward, so text turned 90 degrees clockwise
    // runs along (0, 1). The base is the start of the baseline, whatever the angle.
    const struct
    {
        const char* text;
        QPointF base;
        QPointF direction;
    } cases[] = {
        {"ABC", {20, 100}, {1, 0}},
        {"DOWN", {150, 50}, {0, 1}},
        {"UP", {170, 150}, {0, -1}},
        {"BACK", {120, 250}, {-1, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const PdfTextBox* pText = Find(texts, QString::fromLatin1(c.text));
        ASSERT_NE(pText, nullptr);
        EXPECT_EQ(pText->m_direction, c.direction);
        EXPECT_NEAR(pText->m_ptBaseMm.x(), c.base.x(), kTolMm);
        EXPECT_NEAR(pText->m_ptBaseMm.y(), c.base.y(), kTolMm);
        EXPECT_NEAR(pText->m_dHeightMm, 2.5, 0.3);
    }
}

TEST(PdfGraphicsTest, ARuledPartsListRowOfTwoLinesIsOneRecord)
{
    // The built-in tables on an A3 page: the title block in the lower right corner, the parts list above it
    // with its header from 56 to 70 mm up and rows ruled above; the second row is twice as tall and holds
    // two lines in its code cell. Heights are measured upward from the bottom edge, as the tables are.
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("partslist.pdf"));
    const auto Up = [](double y) { return 297 - y; };
    ASSERT_TRUE(WritePage(strPath, QSizeF(420, 297),
                          [&](QPainter& p)
                          {
                              Line(p, 0, Up(0), 420, Up(0));
                              Line(p, 0, Up(297), 420, Up(297));
                              Line(p, 0, Up(0), 0, Up(297));
                              Line(p, 420, Up(0), 420, Up(297));
                              Line(p, 240, Up(56), 420, Up(56));
                              // Left edge of the title block cells; the two texts below start 2 mm
                              // to its right.
                              Line(p, 370, Up(0), 370, Up(56));
                              Text(p, 372, Up(6), QStringLiteral("QV-0001"));
                              Text(p, 372, Up(22), QStringLiteral("减速器"));
                              Text(p, 241, Up(60), QStringLiteral("序号"));
                              Text(p, 250, Up(60), QStringLiteral("代号"));
                              Line(p, 240, Up(70), 420, Up(70));
                              // Upper edges of the rows, giving heights of 7, 14 and 7 mm above
                              // the header's edge at 70.
                              const double tops[] = {77, 91, 98};
                              double bottom = 70;
                              for (int i = 0; i < 3; ++i)
                              {
                                  // First baselines sit 5 mm below the row's upper edge: 72, 86
                                  // and 93 mm up.
                                  const double y = tops[i] - 5;
                                  Text(p, 241, Up(y), QString::number(i + 1));
                                  Text(p, 250, Up(y), QStringLiteral("GB/T %1").arg(5780 + i));
                                  Text(p, 290, Up(y), QStringLiteral("螺栓"));
                                  Text(p, 334, Up(y), QString::number(i + 1));
                                  // The second line lies at 77 + 2 = 79 mm, 7 mm under the first
                                  // at 86. Rows of an even 7 mm would part them at 84, so one
                                  // record means that the ruled height was used.
                                  if (i == 1)
                                      Text(p, 250, Up(bottom + 2), QStringLiteral("A型"));
                                  Line(p, 240, Up(tops[i]), 420, Up(tops[i]));
                                  // Moved on last, because the second line of text is placed from
                                  // the lower edge of the current row.
                                  bottom = tops[i];
                              }
                          }));

    CInforProject project;
    CKestrinContex context;
    context.m_pProject = &project;
    CPDFFileAcceptHelper reader;
    CDrawingDoc* pDoc = reader.AcceptFile(strPath, &context);
    ASSERT_NE(pDoc, nullptr);
    CInforKestrinConfig config;
    config.Initial(1);
    ASSERT_EQ(pDoc->DigInformation(1, &config, &context), 0);
    auto* pPage = dynamic_cast<CPdfViewPort*>(pDoc->GetViewPorts()->front().Stub()->Object());
    ASSERT_NE(pPage, nullptr);
    // Ten lines are drawn: four page edges, two for the title block, the header's upper edge and
    // three row edges. The check accepts nine or more.
    EXPECT_GE(pPage->GetRules().size(), 9u);
    ASSERT_EQ(pPage->GetInforTableCount(), 2);
    QvSmartPtr<CInforTable> list(pPage->GetInforTableAt(1).SafeOpenObject());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->m_strName, QStringLiteral("明细表"));
    ASSERT_EQ(list->m_records.size(), 3u);
    const int nCode = list->m_prototype.GetFieldIndex(QStringLiteral("代号"));
    EXPECT_EQ(list->m_records[0].GetAt(nCode).StringValue(), QStringLiteral("GB/T 5780"));
    // The joined text must begin with the upper line and end with the lower one; what stands
    // between them is left open.
    const QString strTwoLines = list->m_records[1].GetAt(nCode).StringValue();
    EXPECT_TRUE(strTwoLines.startsWith(QStringLiteral("GB/T 5781"))) << strTwoLines.toStdString();
    EXPECT_TRUE(strTwoLines.endsWith(QStringLiteral("A型"))) << strTwoLines.toStdString();
    EXPECT_EQ(list->m_records[2].GetAt(nCode).StringValue(), QStringLiteral("GB/T 5782"));
    // Acts on the whole class, not just this document, and runs before the temporary directory is
    // removed at the end of the scope.
    CPdfDrawingDoc::ReleaseAllSources();
}
