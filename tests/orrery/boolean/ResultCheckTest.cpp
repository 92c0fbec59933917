#include "orrery/boolean/ResultCheck.h"
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/PolyLine.h"
#include "tests/orrery/boolean/Shapes.h"
#include "tests/orrery/nurbs/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

struct ArcSpec
{
    double cx, cy, s, e;
};

// Two circles of radius r about (o, o) and (o + r, o), and results written as arcs of radius r, shifted
// along x by shift (in units of r).
struct Lens
{
    double r, o;

    std::unique_ptr<CEllipArc> Arc(const ArcSpec& a, double shift = 0.0) const
    {
        return std::make_unique<CEllipArc>(C3Point(o + (a.cx + shift) * r, o + a.cy * r, 0), C3Point(r, 0, 0),
                                           C3Point(0, r, 0), a.s, a.e);
    }

    void Tape(CBooleanTape& tape) const
    {
        int64_t id = 1;
        for (const ArcSpec& c : {ArcSpec{0, 0, 0, 2 * kPi}, ArcSpec{1, 0, 0, 2 * kPi}})
        {
            tape.NewPath(id);
            tape.AddCurve(Arc(c), id);
            tape.EndOperand(id);
            tape.Measure(kPi * r * r, 1.5 * 2 * kPi * r);
            ++id;
        }
    }

    void Write(CHeldResult& held, const std::vector<ArcSpec>& arcs, double shift) const
    {
        held.NewShape();
        held.NewPath(0);
        for (const ArcSpec& a : arcs)
            held.AcceptCurve(Arc(a, shift).release(), 0);
        held.WrapUpShape(0, 0, 0);
    }
};
} // namespace

// Results written with arcs are measured as well: the lens two circles share, and the outline of their union,
// written in their places pass; the same loops moved across by half the radius are as closed and as large,
// and only where their windings differ from the operation of the circles tells them wrong. At every size and
// far from the origin.
TEST(ResultCheckTest, ResultsOfArcsAreProbedInsideAndOutside)
{
    const double third = kPi / 3;
    struct Case
    {
        const char* name;
        int operation;
        std::vector<ArcSpec> arcs;
    } cases[] = {
        {"intersection", 2, {{0, 0, -third, third}, {1, 0, 2 * third, 4 * third}}},
        {"union", 3, {{0, 0, third, 5 * third}, {1, 0, -2 * third, 2 * third}}},
    };
    for (double r : {1e-3, 1.0, 1e3})
        for (double o : {0.0, 1e6 * r})
            for (const Case& c : cases)
                for (double shift : {0.0, 0.5})
                {
                    SCOPED_TRACE(std::string(c.name) + " of radius " + std::to_string(r) + " at " +
                                 std::to_string(o) + ", moved by " + std::to_string(shift));
                    const Lens lens{r, o};
                    CBooleanTape tape;
                    lens.Tape(tape);
                    CHeldResult held;
                    lens.Write(held, c.arcs, shift);
                    CResultCheck check;
                    check.operation = c.operation;
                    check.tol = std::max(1e-9 * r, 16 * 2.2e-16 * o);
                    check.origin = C3Point(o + 0.5 * r, o, 0);
                    const char* why = check.Run(held, tape);
                    if (shift == 0.0)
                        EXPECT_EQ(why, nullptr) << why;
                    else
                        EXPECT_STREQ(why,
                                     "the result differs from the operands' operation by more than the band");
                }
}

// The partners' identities: a union and an intersection of two squares of 2 overlapping by a square of 1,
// and a difference with that intersection, pass at their areas (7, 1 and 3) and fail when one of them is off
// by half a square, though each alone lies within the bounds the operands' areas set. The partner's area is
// summed from the pieces' tally: the intersection from the pieces inside the other operand (and those along
// it the same way), the union from those outside it.
TEST(ResultCheckTest, PartnersKeepTheirIdentities)
{
    struct Case
    {
        const char* name;
        int operation;
        double area, partnerArea;
        bool passes;
    } cases[] = {
        {"union", 3, 7.0, 1.0, true},
        {"union half a square short", 3, 6.5, 1.0, false},
        {"intersection", 2, 1.0, 7.0, true},
        {"intersection half a square over", 2, 1.5, 7.0, false},
        {"difference", 0, 3.0, 1.0, true},
        {"difference half a square over", 0, 3.5, 1.0, false},
        {"difference with an intersection half a square short", 0, 3.0, 0.5, false},
    };
    for (double s : {1e-3, 1.0, 1e3})
        for (double o : {0.0, 1e6 * s})
            for (const Case& c : cases)
                for (bool along : {false, true})
                {
                    SCOPED_TRACE(std::string(c.name) + " at size " + std::to_string(s) + ", offset " +
                                 std::to_string(o) + (along ? ", a unit square of it along both" : ""));
                    CBooleanTape tape;
                    int64_t id = 1;
                    for (double corner : {0.0, 1.0})
                    {
                        const double x0 = o + corner * s, x1 = o + (corner + 2) * s;
                        const C3Point p[4] = {{x0, x0, 0}, {x1, x0, 0}, {x1, x1, 0}, {x0, x1, 0}};
                        tape.NewPath(id);
                        for (int k = 0; k < 4; ++k)
                            tape.AddSegment(p[k], p[(k + 1) % 4], id);
                        tape.EndOperand(id);
                        tape.Measure(4 * s * s, 8 * s);
                        ++id;
                    }
                    // The partner's area split between the two operands' pieces, or a part of it along both.
                    CPieceTally tally;
                    tally.complete = true;
                    tally.reach = 16 * s;
                    const CPieceTally::Side side =
                        c.operation == 2 ? CPieceTally::kOutside : CPieceTally::kInside;
                    const double partner = c.partnerArea * s * s;
                    tally.area[0][side] = along ? partner / 2 - s * s / 2 : partner / 2;
                    tally.area[1][side] = along ? partner / 2 - s * s / 2 : partner / 2;
                    tally.area[along ? 1 : 0][CPieceTally::kAlong] = along ? s * s : 0.0;
                    // What the tally leaves out of the partner: the other sides, struck twins.
                    tally.area[0][CPieceTally::kStruck] = along ? s * s : 0.0;
                    tally.area[1][c.operation == 2 ? CPieceTally::kInside : CPieceTally::kOutside] =
                        5 * s * s;
                    // A rectangle of the given area, 1 high, measured along the axes.
                    const double area = c.area * s * s, reach = 2 * (c.area * s + s);
                    CResultCheck check;
                    check.operation = c.operation;
                    check.tol = std::max(1e-9 * s, 16 * 2.2e-16 * o);
                    check.origin = C3Point(o + 1.5 * s, o + 1.5 * s, 0);
                    const char* why = check.Partner(area, reach, tally, tape);
                    if (c.passes)
                        EXPECT_EQ(why, nullptr) << why;
                    else
                        EXPECT_NE(why, nullptr);
                }
}

// Each piece's side, at its tallied point, against the other operand as read: squares of 2 overlapping by a
// square of 1; points on the first square's boundary outside the second and inside it, and on the second's
// inside the first, pass with their own side and fail with the other; a point within the clearance of the
// other boundary (next to a crossing) tells nothing and passes either way. Each side of a square is read as
// 32 segments, a run of its own, so that a ray passes over the runs it cannot meet (towards the nearer side
// of the square: left of the middle, to the left). The areas keep the identities throughout, so that only
// the side fails. Far from the origin and at every size as well.
TEST(ResultCheckTest, PiecesTakeTheSideTheOperandsGiveThem)
{
    struct Case
    {
        const char* name;
        double x, y;
        unsigned char operand;
        bool inside;
        bool told;
    } cases[] = {
        {"the first's left edge, outside the second", 0.0, 1.0, 0, false, true},
        {"the first's top edge, inside the second's span of x", 1.5, 2.0, 0, true, true},
        {"the second's left edge, inside the first", 1.0, 1.5, 1, true, true},
        {"the second's right edge, outside the first", 3.0, 2.0, 1, false, true},
        {"the first's right edge next to the crossing at (2, 1)", 2.0, 1.0 - 1e-9, 0, true, false},
    };
    for (double s : {1e-3, 1.0, 1e3})
        for (double o : {0.0, 1e6 * s})
            for (const Case& c : cases)
                for (bool right : {true, false})
                {
                    SCOPED_TRACE(std::string(c.name) + (right ? ", its own side" : ", the other side") +
                                 " at size " + std::to_string(s) + ", offset " + std::to_string(o));
                    CBooleanTape tape;
                    int64_t id = 1;
                    for (double corner : {0.0, 1.0})
                    {
                        const double x0 = o + corner * s, x1 = o + (corner + 2) * s;
                        const C3Point p[4] = {{x0, x0, 0}, {x1, x0, 0}, {x1, x1, 0}, {x0, x1, 0}};
                        tape.NewPath(id);
                        for (int k = 0; k < 4; ++k)
                            for (int j = 0; j < 32; ++j)
                            {
                                const C3Point &a = p[k], &b = p[(k + 1) % 4];
                                tape.AddSegment(j == 0 ? a : a + (b - a) * (j / 32.0),
                                                j == 31 ? b : a + (b - a) * ((j + 1) / 32.0), id);
                            }
                        tape.EndOperand(id);
                        tape.Measure(4 * s * s, 8 * s);
                        ++id;
                    }
                    CPieceTally tally;
                    tally.complete = true;
                    tally.reach = 16 * s;
                    tally.area[0][CPieceTally::kInside] = 0.5 * s * s;
                    tally.area[1][CPieceTally::kInside] = 0.5 * s * s;
                    tally.area[0][CPieceTally::kOutside] = 3.5 * s * s;
                    tally.area[1][CPieceTally::kOutside] = 3.5 * s * s;
                    const bool inside = right ? c.inside : !c.inside;
                    tally.samples.push_back(
                        {o + c.x * s, o + c.y * s, c.operand,
                         static_cast<unsigned char>(inside ? CPieceTally::kInside : CPieceTally::kOutside)});
                    CResultCheck check;
                    check.operation = 3;
                    check.tol = std::max(1e-9 * s, 16 * 2.2e-16 * o);
                    check.origin = C3Point(o + 1.5 * s, o + 1.5 * s, 0);
                    const char* why = check.Partner(7 * s * s, 16 * s, tally, tape);
                    if (right || !c.told)
                        EXPECT_EQ(why, nullptr) << why;
                    else
                        EXPECT_STREQ(why, "a piece of an operand took the wrong side of the other");
                }
}

// Many points against a boundary of many runs: a comb of 2,000 teeth 100 high and half a unit wide on a base,
// and points between its teeth and inside them, on pieces of a long bar across it, above and below the
// middle of its height (so that their rays go either way). Every run spans the comb's height, so that the
// points go by bands of width over the boundary turned a quarter; with every side right the tally passes, and
// one point given the wrong side, first, in the middle or last, fails.
TEST(ResultCheckTest, SidesOfManyPiecesAcrossAComb)
{
    constexpr int kTeeth = 2000;
    for (double o : {0.0, 1e6})
        for (double h : {51.0, 30.0})
            for (int wrong : {-1, 0, kTeeth, 2 * kTeeth - 1})
            {
                SCOPED_TRACE("offset " + std::to_string(o) + ", bar at " + std::to_string(h) + ", point " +
                             std::to_string(wrong) + " wrong");
                CBooleanTape tape;
                std::vector<C3Point> bar = {{o - 1, o + h - 2, 0},
                                            {o + kTeeth + 1, o + h - 2, 0},
                                            {o + kTeeth + 1, o + h, 0},
                                            {o - 1, o + h, 0}};
                tape.NewPath(1);
                for (size_t k = 0; k < bar.size(); ++k)
                    tape.AddSegment(bar[k], bar[(k + 1) % bar.size()], 1);
                tape.EndOperand(1);
                tape.Measure(2.0 * (kTeeth + 2), 2.0 * (kTeeth + 4));
                std::vector<C3Point> comb = {{o, o, 0}, {o + kTeeth, o, 0}, {o + kTeeth, o + 1, 0}};
                for (int i = kTeeth - 1; i >= 0; --i)
                    for (const C3Point& p : {C3Point(o + i + 0.5, o + 1, 0), C3Point(o + i + 0.5, o + 100, 0),
                                             C3Point(o + i, o + 100, 0), C3Point(o + i, o + 1, 0)})
                        comb.push_back(p);
                tape.NewPath(2);
                for (size_t k = 0; k < comb.size(); ++k)
                    tape.AddSegment(comb[k], comb[(k + 1) % comb.size()], 2);
                tape.EndOperand(2);
                const double combArea = kTeeth + kTeeth * 0.5 * 99;
                tape.Measure(combArea, 2.0 * kTeeth + 2 * kTeeth * 99 + 2 * kTeeth);
                // The bar's pieces inside the teeth: 2 high and half a unit wide each.
                const double meet = kTeeth * 1.0;
                CPieceTally tally;
                tally.complete = true;
                tally.reach = 2 * (4.0 * kTeeth + 2 * kTeeth * 99);
                tally.area[0][CPieceTally::kInside] = meet / 2;
                tally.area[1][CPieceTally::kInside] = meet / 2;
                for (int i = 0; i < 2 * kTeeth; ++i)
                {
                    const bool inside = (i % 2 == 0) != (i == wrong);
                    tally.samples.push_back(
                        {o + i / 2 + (i % 2 ? 0.75 : 0.25), o + h, 0,
                         static_cast<unsigned char>(inside ? CPieceTally::kInside : CPieceTally::kOutside)});
                }
                CResultCheck check;
                check.operation = 3;
                check.tol = std::max(1e-9, 16 * 2.2e-16 * o);
                check.origin = C3Point(o + kTeeth / 2, o + 50, 0);
                const double area = 2.0 * (kTeeth + 2) + combArea - meet;
                const char* why = check.Partner(area, 2.0 * (kTeeth + 4) + 4.0 * kTeeth * 99, tally, tape);
                if (wrong < 0)
                    EXPECT_EQ(why, nullptr) << why;
                else
                    EXPECT_STREQ(why, "a piece of an operand took the wrong side of the other");
            }
}

// Results written with curves other than segments and elliptical arcs are measured too, at chords of points
// along them: an arch of a quadratic spline, or a polyline of 300 corners along the same parabola, over a
// base segment, read with a small square inside it, passes as its own union, and fails when the same loop is
// written moved down by its height (as closed and as large: only where it lies tells it wrong). At every
// size and far from the origin.
TEST(ResultCheckTest, ResultsOfSplinesAreProbedInsideAndOutside)
{
    for (bool spline : {true, false})
        for (double r : {1e-3, 1.0, 1e3})
            for (double o : {0.0, 1e6 * r})
                for (double shift : {0.0, -2.0})
                {
                    SCOPED_TRACE(std::string(spline ? "spline" : "polyline") + ", size " + std::to_string(r) +
                                 " at " + std::to_string(o) + ", moved by " + std::to_string(shift));
                    // From (2, dy) over (1, 2 + dy) to (0, dy): y = dy + 2 x (2 - x), the spline's own curve.
                    auto arch = [&](double dy) -> std::unique_ptr<CCurve>
                    {
                        if (spline)
                            return MakeCurve(2, {0, 0, 0}, 1,
                                             {C3Point(o + 2 * r, o + dy * r, 0),
                                              C3Point(o + r, o + (4 + dy) * r, 0),
                                              C3Point(o, o + dy * r, 0)});
                        auto poly = std::make_unique<CPolyLine>();
                        constexpr int kCorners = 300;
                        for (int k = 0; k <= kCorners; ++k)
                        {
                            const double x = 2.0 - 2.0 * k / kCorners;
                            poly->Add(C3Point(o + x * r, o + (dy + 2 * x * (2 - x)) * r, 0));
                        }
                        return poly;
                    };
                    CBooleanTape tape;
                    tape.NewPath(1);
                    tape.AddSegment(C3Point(o, o, 0), C3Point(o + 2 * r, o, 0), 1);
                    tape.AddCurve(arch(0.0), 1);
                    tape.EndOperand(1);
                    // The loop's own area (the polyline's a little short of the spline's 8/3).
                    double twice = 0.0;
                    ASSERT_EQ(arch(0.0)->UpdateAreaIntegralAbout(C3Point(o, o, 0), twice), RC_SUCCESS);
                    EXPECT_NEAR(twice / 2, 8.0 / 3.0 * r * r, 1e-4 * r * r);
                    tape.Measure(twice / 2, 8 * r);
                    const C3Point q[4] = {{o + 0.9 * r, o + 0.4 * r, 0},
                                          {o + 1.1 * r, o + 0.4 * r, 0},
                                          {o + 1.1 * r, o + 0.6 * r, 0},
                                          {o + 0.9 * r, o + 0.6 * r, 0}};
                    tape.NewPath(2);
                    for (int k = 0; k < 4; ++k)
                        tape.AddSegment(q[k], q[(k + 1) % 4], 2);
                    tape.EndOperand(2);
                    tape.Measure(0.04 * r * r, 0.8 * r);
                    CHeldResult held;
                    held.NewShape();
                    held.NewPath(0);
                    held.AcceptCurve(
                        new CLine(C3Point(o, o + shift * r, 0), C3Point(o + 2 * r, o + shift * r, 0)), 0);
                    held.AcceptCurve(arch(shift).release(), 0);
                    held.WrapUpShape(0, 0, 0);
                    CResultCheck check;
                    check.operation = 3;
                    check.tol = std::max(1e-9 * r, 16 * 2.2e-16 * o);
                    check.origin = C3Point(o + r, o + r, 0);
                    const char* why = check.Run(held, tape);
                    if (shift == 0.0)
                        EXPECT_EQ(why, nullptr) << why;
                    else
                        EXPECT_STREQ(why,
                                     "the result differs from the operands' operation by more than the band");
                }
}

// Ends far apart next to a fine tolerance are paired in cells counted far beyond the integers: an open
// result reaching 1e30 is told open (under the sanitizers, without a cell number cast out of range).
TEST(ResultCheckTest, OpenEndsFarApartAreToldOpen)
{
    CBooleanTape tape;
    tape.NewPath(1);
    tape.AddSegment(C3Point(0, 0, 0), C3Point(1, 0, 0), 1);
    tape.AddSegment(C3Point(1, 0, 0), C3Point(0, 1, 0), 1);
    tape.AddSegment(C3Point(0, 1, 0), C3Point(0, 0, 0), 1);
    tape.EndOperand(1);
    for (double far : {1e30, -1e30})
    {
        CHeldResult held;
        held.NewShape();
        held.NewPath(0);
        held.AcceptCurve(new CLine(C3Point(0, 0, 0), C3Point(far, 0, 0)), 0);
        held.AcceptCurve(new CLine(C3Point(far, 0, 0), C3Point(far, far, 0)), 0);
        held.WrapUpShape(0, 0, 0);
        CResultCheck check;
        check.operation = 3;
        check.tol = 1e-9;
        EXPECT_STREQ(check.Run(held, tape), "an end of the written boundary meets no other");
    }
}

// A circle less itself is empty. Written instead as short arcs of it, one path each, every one ending where
// the next starts and each within the joint of its own start, the pieces are not taken for loops: the last
// end meets no start, and the check says so at every tolerance that makes them short. Empty, it passes.
TEST(ResultCheckTest, OpenArcsWhoseEndsComeNearTheirStartsAreNotTakenForLoops)
{
    for (double tol : {1e-2, 1e-4})
    {
        SCOPED_TRACE(tol);
        CBooleanTape tape;
        for (int64_t id : {1, 2})
        {
            tape.NewPath(id);
            tape.AddCurve(std::make_unique<CEllipArc>(C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 1, 0),
                                                      0.0, 2 * kPi),
                          id);
            tape.EndOperand(id);
            tape.Measure(kPi, 1.5 * 2 * kPi);
        }
        CResultCheck check;
        check.operation = 0;
        check.tol = tol;
        {
            CHeldResult empty;
            EXPECT_EQ(check.Run(empty, tape), nullptr);
        }
        // Each arc's chord is 1.2 tolerances, its ends within the joint (2 tolerances) of each other; three
        // of them span 3.6.
        const double step = 1.2 * tol;
        for (int count : {2, 3})
        {
            CHeldResult held;
            held.NewShape();
            for (int k = 0; k < count; ++k)
            {
                held.NewPath(0);
                held.AcceptCurve(new CEllipArc(C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 1, 0), k * step,
                                               (k + 1) * step),
                                 0);
            }
            held.WrapUpShape(0, 0, 0);
            EXPECT_STREQ(check.Run(held, tape), "an end of the written boundary meets no other") << count;
        }
    }
}

// A held result hands on what it was written, moved as asked: segments in and off the plane (the few off it
// held apart from the rest), between curves and on either side of a move along the normal, each with its
// ends, id and place.
TEST(ResultCheckTest, AHeldResultHandsOnItsSegmentsWithTheirHeights)
{
    struct Written
    {
        C3Point a, b;
        int64_t id;
        bool line;
    };
    const std::vector<Written> written = {
        {C3Point(0, 0, 0), C3Point(2, 0, 0), 1, true},
        {C3Point(2, 0, 0), C3Point(2, 2, 0.5), 2, true},
        {C3Point(2, 2, 0.5), C3Point(1, 3, 0.5), 3, false},
        {C3Point(1, 3, 0.5), C3Point(0, 2, -0.25), 4, true},
        {C3Point(0, 2, -0.25), C3Point(0, 0, 0), 5, true},
    };
    for (const C3Point move : {C3Point(0, 0, 0), C3Point(3, -1, 0), C3Point(3, -1, 0.125)})
    {
        SCOPED_TRACE("moved by " + std::to_string(move.x) + ", " + std::to_string(move.y) + ", " +
                     std::to_string(move.z));
        CHeldResult held;
        held.NewShape();
        held.NewPath(0);
        for (const Written& w : written)
            held.AcceptCurve(
                w.line ? static_cast<CCurve*>(new CLine(w.a, w.b))
                       : new CEllipArc(C3Point(1, 2, 0.5), C3Point(1, 0, 0), C3Point(0, 1, 0), 0, kPi / 2),
                w.id);
        held.NewPath(0);
        held.AcceptSegment(C3Point(5, 5, 1), C3Point(6, 5, 1), 6);
        held.WrapUpShape(9, 1, 2);
        ASSERT_EQ(held.Move(move), RC_SUCCESS);
        RecordingSink sink;
        ASSERT_EQ(held.Forward(&sink), RC_SUCCESS);
        ASSERT_EQ(sink.shapes.size(), 1u);
        ASSERT_EQ(sink.shapes[0].paths.size(), 2u);
        std::vector<Written> expected = written;
        expected.push_back({C3Point(5, 5, 1), C3Point(6, 5, 1), 6, true});
        std::vector<Written> got;
        for (const auto& p : sink.shapes[0].paths)
            for (size_t k = 0; k < p.curves.size(); ++k)
            {
                Written w{{}, {}, p.ids[k], p.curves[k]->Type() == TYPE_LINE};
                p.curves[k]->GetStartPoint(w.a);
                p.curves[k]->GetEndPoint(w.b);
                got.push_back(w);
            }
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            SCOPED_TRACE("curve " + std::to_string(i));
            const C3Point a = expected[i].a + move, b = expected[i].b + move;
            EXPECT_EQ(got[i].id, expected[i].id);
            EXPECT_EQ(got[i].line, expected[i].line);
            EXPECT_NEAR(got[i].a.x, a.x, 1e-12);
            EXPECT_NEAR(got[i].a.y, a.y, 1e-12);
            EXPECT_NEAR(got[i].a.z, a.z, 1e-12);
            EXPECT_NEAR(got[i].b.x, b.x, 1e-12);
            EXPECT_NEAR(got[i].b.y, b.y, 1e-12);
            EXPECT_NEAR(got[i].b.z, b.z, 1e-12);
        }
    }
}

// A sink that refuses a curve stops the handing on there: its refusal is returned, the curves before it
// and the one refused are the sink's, none after it is handed on, and the one made while the refused was
// being handed goes with the held result (the sanitizers' build would show it lost).
TEST(ResultCheckTest, AHeldResultStopsAtTheCurveItsSinkRefuses)
{
    class RefusingSink : public RecordingSink
    {
    public:
        size_t refuse = 0;
        long AcceptCurve(CCurve* curve, int64_t id) override
        {
            RecordingSink::AcceptCurve(curve, id);
            return static_cast<size_t>(CurveCount()) == refuse ? RC_NO_RESULT : RC_SUCCESS;
        }
    };
    for (size_t refuse = 1; refuse <= 4; ++refuse)
    {
        SCOPED_TRACE("refused curve " + std::to_string(refuse));
        CHeldResult held;
        held.NewShape();
        held.NewPath(0);
        held.AcceptSegment(C3Point(0, 0, 0), C3Point(2, 0, 0), 1);
        held.AcceptCurve(
            new CEllipArc(C3Point(2, 1, 0), C3Point(1, 0, 0), C3Point(0, 1, 0), -kPi / 2, kPi / 2), 2);
        held.AcceptSegment(C3Point(2, 2, 0), C3Point(0, 2, 0), 3);
        held.AcceptSegment(C3Point(0, 2, 0), C3Point(0, 0, 0), 4);
        held.WrapUpShape(0, 0, 0);
        RefusingSink sink;
        sink.refuse = refuse;
        EXPECT_EQ(held.Forward(&sink), RC_NO_RESULT);
        ASSERT_EQ(sink.shapes.size(), 1u);
        ASSERT_EQ(sink.shapes[0].paths.size(), 1u);
        const auto& got = sink.shapes[0].paths[0];
        ASSERT_EQ(got.curves.size(), refuse);
        for (size_t k = 0; k < refuse; ++k)
        {
            EXPECT_EQ(got.ids[k], static_cast<int64_t>(k + 1));
            EXPECT_EQ(got.curves[k]->Type() == TYPE_LINE, k != 1);
        }
        EXPECT_FALSE(sink.shapes[0].wrapped);
    }
}

// A point of an operand that is not finite fails the check, whichever way the measure reads the rings: a
// ring of a few points (slabs) or of many (the sweep, which takes the rings' extent from their writing),
// the point not a number or infinite. The result written is the operands' union as if the point were where
// it should be.
TEST(ResultCheckTest, AnOperandPointThatIsNotFiniteFailsTheCheck)
{
    for (const size_t corners : {size_t(12), size_t(400)})
        for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
            for (const bool inX : {true, false})
            {
                SCOPED_TRACE(std::to_string(corners) + " corners, " + std::to_string(bad) +
                             (inX ? " in x" : " in y"));
                std::vector<C3Point> ring;
                for (size_t k = 0; k < corners; ++k)
                {
                    const double t = 2 * kPi * static_cast<double>(k) / static_cast<double>(corners);
                    ring.emplace_back(std::cos(t), std::sin(t), 0);
                }
                CBooleanTape tape;
                tape.NewPath(1);
                for (size_t k = 0; k < corners; ++k)
                {
                    C3Point a = ring[k], b = ring[(k + 1) % corners];
                    // The third corner, as the end of one segment and the start of the next.
                    if (k == 3)
                        (inX ? a.x : a.y) = bad;
                    if (k == 2)
                        (inX ? b.x : b.y) = bad;
                    tape.AddSegment(a, b, 1);
                }
                tape.EndOperand(1);
                tape.NewPath(2);
                const C3Point square[] = {C3Point(3, 0, 0), C3Point(4, 0, 0), C3Point(4, 1, 0),
                                          C3Point(3, 1, 0)};
                for (int k = 0; k < 4; ++k)
                    tape.AddSegment(square[k], square[(k + 1) % 4], 2);
                tape.EndOperand(2);
                CHeldResult held;
                held.NewShape();
                held.NewPath(0);
                for (size_t k = 0; k < corners; ++k)
                    held.AcceptSegment(ring[k], ring[(k + 1) % corners], 1);
                held.NewPath(0);
                for (int k = 0; k < 4; ++k)
                    held.AcceptSegment(square[k], square[(k + 1) % 4], 2);
                held.WrapUpShape(0, 0, 0);
                CResultCheck check;
                check.operation = 3;
                check.tol = 1e-9;
                check.origin = C3Point(1, 0, 0);
                EXPECT_NE(check.Run(held, tape), nullptr);
                // The same operands with the point where it should be pass.
                CBooleanTape good;
                good.NewPath(1);
                for (size_t k = 0; k < corners; ++k)
                    good.AddSegment(ring[k], ring[(k + 1) % corners], 1);
                good.EndOperand(1);
                good.NewPath(2);
                for (int k = 0; k < 4; ++k)
                    good.AddSegment(square[k], square[(k + 1) % 4], 2);
                good.EndOperand(2);
                const char* why = check.Run(held, good);
                EXPECT_EQ(why, nullptr) << why;
            }
}
