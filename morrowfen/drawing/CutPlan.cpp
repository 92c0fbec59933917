/*
 * Turns invoice rectangles into cutting lines by recursive splitting. Make copies the rectangles
 * and hands Split their indices. Split asks SplitAlong for gaps between rows, then between
 * columns, and each part found goes back to Split with its own strip of the piece. Where neither
 * direction has a gap, the invoices get outlines instead. Lines and CornerMarks read the finished
 * plan, with OffRects taking out what would run over an invoice.
 */
#include "morrowfen/drawing/CutPlan.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
double Start(const QRectF& r, bool bAcross) { return bAcross ? r.top() : r.left(); }
double End(const QRectF& r, bool bAcross) { return bAcross ? r.bottom() : r.right(); }

// How far apart two rectangles lie: the larger of their gaps across and down, 0 when they touch.
double Separation(const QRectF& a, const QRectF& b)
{
    // A negative value means an overlap along that axis. The larger gap is the right measure for
    // growing outlines: with gaps of 3 across and 4 down, growing both rectangles by 2 on every
    // side makes them meet but not overlap.
    const double dx = std::max(b.left() - a.right(), a.left() - b.right());
    const double dy = std::max(b.top() - a.bottom(), a.top() - b.bottom());
    return std::max({dx, dy, 0.0});
}
} // namespace

CCutPlan CCutPlan::Make(const std::vector<QRectF>& rects, const QRectF& area, double dTolerance)
{
    CCutPlan plan;
    // Split reads the rectangles and the tolerance from the plan, so both are set before it runs.
    plan.m_rects = rects;
    plan.m_dTolerance = dTolerance;
    std::vector<int> members(rects.size());
    std::iota(members.begin(), members.end(), 0);
    plan.Split(members, area);
    return plan;
}

void CCutPlan::Split(const std::vector<int>& members, const QRectF& piece)
{
    // This also ends the recursion: a successful SplitAlong yields at least two parts with a
    // member in each, so every part is smaller than its piece.
    if (members.size() < 2)
        return;
    if (SplitAlong(members, piece, true) || SplitAlong(members, piece, false))
        return;
    m_bGuillotine = false;
    for (int i : members)
    {
        // Halfway to the nearest neighbour, and no further than a few millimetres from the invoice.
        double dNearest = 6.0;
        for (int j : members)
            if (j != i)
                dNearest = std::min(dNearest, Separation(m_rects[i], m_rects[j]));
        // Two invoices 4 mm apart grow by 2 mm each and their outlines meet; overlapping ones have
        // distance 0 and do not grow.
        const double d = dNearest / 2;
        const QRectF r = m_rects[i].adjusted(-d, -d, d, d).intersected(piece);
        m_outlines.emplace_back(r.topLeft(), r.topRight());
        m_outlines.emplace_back(r.topRight(), r.bottomRight());
        m_outlines.emplace_back(r.bottomRight(), r.bottomLeft());
        m_outlines.emplace_back(r.bottomLeft(), r.topLeft());
    }
}

bool CCutPlan::SplitAlong(const std::vector<int>& members, const QRectF& piece, bool bAcross)
{
    std::vector<int> sorted = members;
    std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b)
                     { return Start(m_rects[a], bAcross) < Start(m_rects[b], bAcross); });
    std::vector<std::vector<int>> parts(1);
    std::vector<double> at;
    // The furthest end seen so far, not that of the previous rectangle: after 0 to 100 and 10 to
    // 40, a start at 50 is still covered and gets no cut, while a start at 110 gets one at 105.
    double dEnd = End(m_rects[sorted.front()], bAcross);
    parts.back().push_back(sorted.front());
    for (std::size_t k = 1; k < sorted.size(); ++k)
    {
        const QRectF& r = m_rects[sorted[k]];
        if (Start(r, bAcross) >= dEnd - m_dTolerance)
        {
            at.push_back((dEnd + Start(r, bAcross)) / 2);
            parts.emplace_back();
        }
        parts.back().push_back(sorted[k]);
        dEnd = std::max(dEnd, End(r, bAcross));
    }
    if (at.empty())
        return false;
    for (double d : at)
    {
        Cut cut;
        cut.m_bAcross = bAcross;
        cut.m_line = bAcross ? QLineF(piece.left(), d, piece.right(), d)
                             : QLineF(d, piece.top(), d, piece.bottom());
        // The cuts of this level are numbered before any part is split, so a cut comes before
        // those inside the strips it separates.
        cut.m_nOrder = static_cast<int>(m_cuts.size()) + 1;
        m_cuts.push_back(cut);
    }
    for (std::size_t k = 0; k < parts.size(); ++k)
    {
        const double d0 = k == 0 ? Start(piece, bAcross) : at[k - 1];
        const double d1 = k == at.size() ? End(piece, bAcross) : at[k];
        const QRectF part = bAcross ? QRectF(piece.left(), d0, piece.width(), d1 - d0)
                                    : QRectF(d0, piece.top(), d1 - d0, piece.height());
        Split(parts[k], part);
    }
    return true;
}

std::vector<QLineF> CCutPlan::Lines() const
{
    std::vector<QLineF> lines;
    const auto Add = [&](const QLineF& line)
    {
        for (const QLineF& part : OffRects(line, m_rects, m_dTolerance))
            lines.push_back(part);
    };
    for (const Cut& cut : m_cuts)
        Add(cut.m_line);
    for (const QLineF& line : m_outlines)
        Add(line);
    return lines;
}

std::vector<QLineF> CCutPlan::CornerMarks(double dLength) const
{
    std::vector<QLineF> marks;
    for (const QLineF& line : Lines())
    {
        const double d = std::min(dLength, line.length() / 2);
        if (d <= 0)
            continue;
        const QPointF step = (line.p2() - line.p1()) * (d / line.length());
        marks.emplace_back(line.p1(), line.p1() + step);
        marks.emplace_back(line.p2() - step, line.p2());
    }
    return marks;
}

std::vector<QLineF> CCutPlan::Dashes(const QLineF& line, double dDash, double dGap)
{
    std::vector<QLineF> dashes;
    const double dLength = line.length();
    if (dLength <= 0 || dDash <= 0)
        return dashes;
    // The last dash is cut off at the line's end: length 7 with dash 3 and gap 2 gives 0 to 3 and
    // 5 to 7. A positive dDash keeps the loop advancing.
    for (double d = 0; d < dLength; d += dDash + std::max(dGap, 0.0))
        dashes.emplace_back(line.pointAt(d / dLength), line.pointAt(std::min(d + dDash, dLength) / dLength));
    return dashes;
}

std::vector<QLineF> CCutPlan::OffRects(const QLineF& line, const std::vector<QRectF>& rects, double dTolerance)
{
    const bool bAcross = std::fabs(line.dy()) <= std::fabs(line.dx());
    const double c = bAcross ? line.y1() : line.x1();
    double a = bAcross ? line.x1() : line.y1();
    double b = bAcross ? line.x2() : line.y2();
    if (a > b)
        std::swap(a, b);
    // The stretches of the line inside some rectangle, then what lies between them.
    std::vector<std::pair<double, double>> covered;
    for (const QRectF& r : rects)
    {
        const double c0 = bAcross ? r.top() : r.left();
        const double c1 = bAcross ? r.bottom() : r.right();
        if (c <= c0 + dTolerance || c >= c1 - dTolerance)
            continue;
        covered.emplace_back(bAcross ? r.left() : r.top(), bAcross ? r.right() : r.bottom());
    }
    std::sort(covered.begin(), covered.end());
    std::vector<QLineF> out;
    const auto Emit = [&](double s, double e)
    {
        if (e - s > dTolerance)
            out.push_back(bAcross ? QLineF(s, c, e, c) : QLineF(c, s, c, e));
    };
    // s is where the uncovered rest begins. For a line from 0 to 100 covered at 20 to 40 and 30 to
    // 60, this emits 0 to 20, drops the negative stretch from 40 to 30, moves s to 60 and ends
    // with 60 to 100.
    double s = a;
    for (const auto& [c0, c1] : covered)
    {
        if (c1 <= s)
            continue;
        if (c0 >= b)
            break;
        Emit(s, std::min(c0, b));
        s = std::max(s, c1);
    }
    Emit(s, b);
    return out;
}
