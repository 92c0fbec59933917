#include "morrowfen/drawing/CutPlan.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
QString Describe(const CCutPlan::Cut& cut)
{
    return QStringLiteral("%1%2@%3")
        .arg(cut.m_nOrder)
        .arg(cut.m_bAcross ? QLatin1Char('-') : QLatin1Char('|'))
        .arg(cut.m_bAcross ? cut.m_line.y1() : cut.m_line.x1());
}

// Whether a point lies strictly inside a rectangle, by more than a hair.
bool Inside(const QRectF& r, const QPointF& p)
{
    constexpr double kHair = 1e-6;
    return p.x() > r.left() + kHair && p.x() < r.right() - kHair && p.y() > r.top() + kHair &&
           p.y() < r.bottom() - kHair;
}
} // namespace

// Sheets of the shapes the arrangement makes: the cuts, in the order a guillotine takes them (each one
// written as order, direction and place), whether every cut goes through, and every line to draw lying
// off every invoice.
TEST(CutPlan, CutsFollowTheGapsInGuillotineOrder)
{
    const QRectF area(0, 0, 200, 280);
    struct Case
    {
        const char* name;
        std::vector<QRectF> rects;
        QStringList cuts;
        bool bGuillotine;
    } cases[] = {
        {"one invoice", {QRectF(0, 0, 100, 70)}, {}, true},
        {"two rows", {QRectF(0, 0, 200, 100), QRectF(0, 104, 200, 100)}, {"1-@102"}, true},
        // Rows first, then each row's invoices; cuts of one line in separate rows are separate cuts.
        {"two by two",
         {QRectF(0, 0, 98, 60), QRectF(102, 0, 98, 60), QRectF(0, 64, 98, 60), QRectF(102, 64, 98, 60)},
         {"1-@62", "2|@100", "3|@100"},
         true},
        // A row of a tall invoice and, beside it, two short ones one above the other (easy cutting).
        {"tall beside two short",
         {QRectF(0, 0, 80, 120), QRectF(84, 0, 100, 58), QRectF(84, 62, 100, 58), QRectF(0, 124, 90, 50)},
         {"1-@122", "2|@82", "3-@60"},
         true},
        // Touching invoices are still parted, on their shared edge.
        {"touching", {QRectF(0, 0, 50, 50), QRectF(50, 0, 50, 50)}, {"1|@50"}, true},
        // A pinwheel: every straight line through the sheet crosses an invoice.
        {"pinwheel",
         {QRectF(0, 0, 60, 20), QRectF(62, 0, 20, 60), QRectF(22, 62, 60, 20), QRectF(0, 22, 20, 60),
          QRectF(22, 22, 38, 38)},
         {},
         false},
        // Interlocked rows below a row that cuts off cleanly: the clean cut stays, the rest is not one.
        {"clean row above a pinwheel",
         {QRectF(0, 0, 82, 30), QRectF(0, 34, 60, 20), QRectF(62, 34, 20, 60), QRectF(22, 96, 60, 20),
          QRectF(0, 56, 20, 60), QRectF(22, 56, 38, 38)},
         {"1-@32"},
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CCutPlan plan = CCutPlan::Make(c.rects, area);
        QStringList cuts;
        for (const CCutPlan::Cut& cut : plan.Cuts())
            cuts << Describe(cut);
        EXPECT_EQ(cuts, c.cuts);
        EXPECT_EQ(plan.IsGuillotine(), c.bGuillotine);
        // A cut spans the piece it parts: the first one the whole area.
        if (!plan.Cuts().empty())
        {
            const QLineF first = plan.Cuts().front().m_line;
            EXPECT_DOUBLE_EQ(std::fabs(first.dx()) + std::fabs(first.dy()),
                             plan.Cuts().front().m_bAcross ? area.width() : area.height());
        }
        const std::vector<QLineF> lines = plan.Lines();
        EXPECT_EQ(lines.empty(), c.rects.size() < 2);
        for (const QLineF& line : lines)
            for (int i = 0; i <= 100; ++i)
                for (const QRectF& r : c.rects)
                    ASSERT_FALSE(Inside(r, line.pointAt(i / 100.0)))
                        << line.x1() << ',' << line.y1() << ' ' << line.x2() << ',' << line.y2();
        for (const QLineF& mark : plan.CornerMarks(4.0))
            EXPECT_LE(mark.length(), 4.0 + 1e-9);
    }
}

// The stretches of a line off a set of rectangles, and a line cut into dashes.
TEST(CutPlan, LinesAreCutAroundRectanglesAndIntoDashes)
{
    const std::vector<QRectF> rects = {QRectF(10, 0, 10, 10), QRectF(15, 0, 10, 10), QRectF(40, 0, 5, 10)};
    struct Case
    {
        const char* name;
        QLineF line;
        std::vector<QLineF> off;
    } cases[] = {
        {"through overlapping and separate rectangles",
         QLineF(0, 5, 50, 5),
         {QLineF(0, 5, 10, 5), QLineF(25, 5, 40, 5), QLineF(45, 5, 50, 5)}},
        {"along an edge", QLineF(0, 10, 50, 10), {QLineF(0, 10, 50, 10)}},
        {"drawn backwards, down", QLineF(12, 20, 12, -5), {QLineF(12, -5, 12, 0), QLineF(12, 10, 12, 20)}},
        {"wholly inside", QLineF(11, 5, 24, 5), {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CCutPlan::OffRects(c.line, rects, 0.01), c.off);
    }

    const std::vector<QLineF> dashes = CCutPlan::Dashes(QLineF(0, 0, 0, 12), 3, 2);
    EXPECT_EQ(dashes, (std::vector<QLineF>{QLineF(0, 0, 0, 3), QLineF(0, 5, 0, 8), QLineF(0, 10, 0, 12)}));
    EXPECT_TRUE(CCutPlan::Dashes(QLineF(1, 1, 1, 1), 3, 2).empty());
}
