// The same curve pairs moved and scaled by powers of ten from 1e-4 to 1e6, with the tolerance in
// proportion: the crossings found, their parameters and the solvers' answers must not change.
#include "Shapes.h"
#include "orrery/algorithms/CurveSolvers.h"
#include "tests/orrery/nurbs/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A placement: x -> scale x + shift.
struct Placement
{
    // Multiplies lengths as well as positions, so tolerances, radii and expected distances must be
    // multiplied by it too.
    double scale;
    // Already in scaled units, because it is added after the multiplication.
    C3Point shift;
    // For positions only. A direction or an axis must be multiplied by scale without the shift, or
    // it would change with the place.
    C3Point operator()(double x, double y) const { return C3Point(x, y, 0) * scale + shift; }
};

// Eleven sizes at three places each give 33 placements.
std::vector<Placement> Placements()
{
    std::vector<Placement> out;
    for (int power = -4; power <= 6; ++power)
        for (const C3Point& at : {C3Point(0, 0, 0), C3Point(3.7, -1.3, 0), C3Point(-150, 420, 0)})
        {
            const double scale = std::pow(10.0, power);
            // The shift grows with the scale, so the ratio of offset to curve size, and with it
            // the relative rounding error, stays alike at every size. The place (-150, 420)
            // becomes (-0.015, 0.042) at 1e-4 and (-1.5e8, 4.2e8) at 1e6.
            out.push_back({scale, at * scale});
        }
    return out;
}

std::unique_ptr<CCurve> Segment(const Placement& P, double x1, double y1, double x2, double y2)
{
    return std::make_unique<CLine>(P(x1, y1), P(x2, y2));
}

std::unique_ptr<CCurve> EllipseAt(const Placement& P, double cx, double cy, double a, double b, double angle,
                                  double s = 0.0, double e = CEllipArc::kPeriod)
{
    const double c = std::cos(angle), n = std::sin(angle);
    // The centre is a position and takes the whole placement; the two perpendicular half axes are
    // vectors and take only the scale. The limits s and e are angles in the ellipse's own frame,
    // so they stay as given.
    return std::make_unique<CEllipArc>(P(cx, cy), C3Point(a * c, a * n, 0) * P.scale,
                                       C3Point(-b * n, b * c, 0) * P.scale, s, e);
}

std::unique_ptr<CCurve> CubicAt(const Placement& P)
{
    // Six control points make 6 - 3 = 3 cubic spans, parted at the knots 1 and 2. Only the control
    // points are placed; the knots stay, so a point of the curve keeps its parameter at every
    // size.
    return MakeCurve(3, {0, 0, 0, 0, 1, 2}, 3, {P(-2, -1), P(-1, 2), P(0, -2), P(1, 2), P(2, -1.5), P(3, 1)});
}

struct PairCase
{
    const char* name;
    std::function<std::unique_ptr<CCurve>(const Placement&)> a, b;
    // The exact number of pairs demanded, both at unit scale and in every placement.
    size_t crossings;
    double tol; // at unit scale
};

// Orders pairs by first parameter, then second, so the test does not rely on the order in which
// crossings are reported. Pairs are then compared rank by rank, so a case needs first parameters
// that differ clearly, or rounding could swap two of them.
std::vector<std::pair<double, double>> Sorted(std::vector<std::pair<double, double>> v)
{
    std::sort(v.begin(), v.end());
    return v;
}
} // namespace

TEST(CurvePairScaleTest, CrossingsDoNotDependOnPlaceOrSize)
{
    // Two cases sit on a limit. The arc beside the segment ends at (1, 0), 5e-7 past the segment's
    // end, which counts as a contact only because its tolerance is 1e-6. The touching circles have
    // centres 3 = 1 + 2 apart and must give one pair, although the contact lies at parameter 0 of
    // the first circle, where its closed curve also ends.
    const PairCase cases[] = {
        {"segments", [](const Placement& P) { return Segment(P, 0, 0, 2, 1); },
         [](const Placement& P) { return Segment(P, 0, 1, 2, -0.5); }, 1, 1e-9},
        {"segment and circle", [](const Placement& P) { return Segment(P, -2, 0.3, 2, 0.5); },
         [](const Placement& P) { return EllipseAt(P, 0, 0, 1, 1, 0); }, 2, 1e-9},
        {"segment and arc end beside it", [](const Placement& P) { return Segment(P, -2, 0, 1 - 5e-7, 0); },
         [](const Placement& P) { return EllipseAt(P, 1, 1, 1, 1, 0, -kPi, -kPi / 2); }, 1, 1e-6},
        {"crossing circles", [](const Placement& P) { return EllipseAt(P, 0, 0, 1, 1, 0); },
         [](const Placement& P) { return EllipseAt(P, 1.2, 0.4, 0.8, 0.8, 0); }, 2, 1e-9},
        {"circles touching", [](const Placement& P) { return EllipseAt(P, 0, 0, 1, 1, 0); },
         [](const Placement& P) { return EllipseAt(P, 3, 0, 2, 2, 0); }, 1, 1e-9},
        {"circle and ellipse", [](const Placement& P) { return EllipseAt(P, 0, 0, 1.5, 1.5, 0); },
         [](const Placement& P) { return EllipseAt(P, 0.1, -0.05, 2, 1, 0.3); }, 4, 1e-9},
        {"ellipse and circle arc", [](const Placement& P) { return EllipseAt(P, 0, 0, 2, 0.7, -0.4); },
         [](const Placement& P) { return EllipseAt(P, 1.6, -0.5, 0.6, 0.6, 0, -3.0, 3.0); }, 2, 1e-9},
        {"ellipses turned on one centre", [](const Placement& P) { return EllipseAt(P, 0, 0, 3, 1, 0); },
         [](const Placement& P) { return EllipseAt(P, 0, 0, 3, 1, 0.7); }, 4, 1e-9},
        {"ellipses apart", [](const Placement& P) { return EllipseAt(P, 0, 0, 2, 1, 0.2); },
         [](const Placement& P) { return EllipseAt(P, 2.5, 0.5, 1.5, 0.5, -0.6); }, 2, 1e-9},
        {"arc and cubic", [](const Placement& P) { return EllipseAt(P, 0.5, 0, 1.2, 1.2, 0); },
         [](const Placement& P) { return CubicAt(P); }, 2, 1e-9},
    };
    for (const PairCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Placement unit{1.0, C3Point(0, 0, 0)};
        auto a0 = c.a(unit), b0 = c.b(unit);
        // The unit placement supplies the reference parameters, so no case needs them written out.
        const Crossings ref = Cross(*a0, *b0, c.tol);
        ASSERT_EQ(RC_SUCCESS, ref.rc);
        ASSERT_EQ(c.crossings, ref.pairs.size());
        const auto expected = Sorted(ref.pairs);
        for (const Placement& P : Placements())
        {
            SCOPED_TRACE(::testing::Message()
                         << "scale " << P.scale << " shift " << P.shift.x << ", " << P.shift.y);
            auto a = c.a(P), b = c.b(P);
            // The tolerance is a length. Left at 1e-6, it would miss the arc's end at scale 1e6,
            // where the gap of 5e-7 has grown to 0.5.
            const Crossings x = Cross(*a, *b, c.tol * P.scale);
            ASSERT_EQ(RC_SUCCESS, x.rc);
            // Must stop the test on a mismatch, since the loop below indexes expected by positions
            // in got.
            ASSERT_EQ(c.crossings, x.pairs.size());
            // A crossing moves with its curves: the same parameters, the same points in the placement.
            const auto got = Sorted(x.pairs);
            for (size_t k = 0; k < got.size(); ++k)
            {
                // Not multiplied by the scale: these parameters are angles, knot values or
                // positions relative to a segment's ends. Curves whose parameters count lengths
                // need the separate test below.
                EXPECT_NEAR(expected[k].first, got[k].first, 1e-7);
                EXPECT_NEAR(expected[k].second, got[k].second, 1e-7);
                // The two points may lie apart by about the tolerance, as at the arc's end, so the
                // bound is ten times that, in placed units.
                EXPECT_LE(At(*a, got[k].first).DistanceTo(At(*b, got[k].second)),
                          std::max(c.tol, 1e-9) * P.scale * 10);
            }
        }
    }
}

// A ray and a line of unit direction, whose parameters count lengths, across a circle a thousandth of the
// unit: both crossings at every place and size, at the distances the placement scales.
TEST(CurvePairScaleTest, UnitDirectionLinesMeetSmallCirclesTwice)
{
    const double r = 1e-3, h = 0.3 * r, lead = 5 * r;
    // Half the chord cut at height h: sqrt(1e-6 - 9e-8) is about 9.54e-4, so the crossings lie
    // about 0.00405 and 0.00595 from the start at unit scale.
    const double half = std::sqrt(r * r - h * h);
    for (const Placement& P : Placements())
    {
        SCOPED_TRACE(::testing::Message()
                     << "scale " << P.scale << " shift " << P.shift.x << ", " << P.shift.y);
        auto circle = EllipseAt(P, 0, 0, r, r, 0);
        // The direction is deliberately left unscaled, which is why the expected parameters below
        // are multiplied by the scale.
        CRay ray(P(-lead, h), C3Point(1, 0, 0));
        CUnboundedLine line(P(-lead, h), C3Point(1, 0, 0));
        for (CCurve* probe : {static_cast<CCurve*>(&ray), static_cast<CCurve*>(&line)})
        {
            const Crossings x = Cross(*probe, *circle, 1e-9 * P.scale);
            ASSERT_EQ(RC_SUCCESS, x.rc);
            ASSERT_EQ(2u, x.pairs.size());
            const auto got = Sorted(x.pairs);
            EXPECT_NEAR(got[0].first, (lead - half) * P.scale, 1e-9 * P.scale);
            EXPECT_NEAR(got[1].first, (lead + half) * P.scale, 1e-9 * P.scale);
        }
    }
}

TEST(CurvePairScaleTest, SolversDoNotDependOnPlaceOrSize)
{
    for (const Placement& P : Placements())
    {
        SCOPED_TRACE(::testing::Message()
                     << "scale " << P.scale << " shift " << P.shift.x << ", " << P.shift.y);
        // Two circles apart: their gap.
        auto small = EllipseAt(P, 0, 0, 1, 1, 0), big = EllipseAt(P, 5, 0, 2, 2, 0);
        double dist = 1e300, t1 = 0, t2 = 0;
        C3Point p1, p2;
        ASSERT_EQ(RC_SUCCESS, Distance(small.get(), big.get(), dist, t1, t2, p1, p2, 1e-9 * P.scale));
        // The centres are 5 apart and the radii 1 and 2, so the gap is 5 - 1 - 2 = 2.
        EXPECT_NEAR(2.0 * P.scale, dist, 1e-9 * P.scale);
        // Concentric circles of radii 1 and 2: not singular.
        auto ring = EllipseAt(P, 0, 0, 2, 2, 0);
        CCurvesDistance concentric(small.get(), ring.get(), 1e-9 * P.scale);
        // Equal angles put both starting points on one ray from the centre, already a nearest
        // pair. Every other pair of equal angles is as near, so no single solution stands out, yet
        // the flag must stay 0 at every size.
        concentric.Solve(0.5, 0.5);
        EXPECT_EQ(0, concentric.Singular());
        // Foot points on an ellipse and on a cubic.
        auto ellipse = EllipseAt(P, 0, 0, 3, 1, 0.4);
        C3Point foot;
        double t = 0, d = 0;
        ASSERT_EQ(RC_SUCCESS, ellipse->PullBack(P(2, 2), foot, t, d, 1e-9 * P.scale, 1e300));
        // The same ellipse at unit scale gives the reference: the foot's parameter must agree
        // unchanged, its distance after scaling.
        auto unitEllipse = EllipseAt(Placement{1.0, C3Point(0, 0, 0)}, 0, 0, 3, 1, 0.4);
        C3Point unitFoot;
        double ut = 0, ud = 0;
        ASSERT_EQ(RC_SUCCESS, unitEllipse->PullBack(C3Point(2, 2, 0), unitFoot, ut, ud, 1e-9, 1e300));
        EXPECT_NEAR(ut, t, 1e-9);
        EXPECT_NEAR(ud * P.scale, d, 1e-9 * P.scale);
        C3Point perp;
        double pt = 0;
        auto* arc = static_cast<CEllipArc*>(ellipse.get());
        ASSERT_EQ(RC_SUCCESS, arc->PerpendicularThru(P(2, 2), P(1, 1), perp, pt));
        // The perpendicular must reach the foot PullBack found, although an ellipse can have
        // several from one point. This check has to come before ut is overwritten for the cubic.
        EXPECT_NEAR(ut, pt, 1e-7);
        auto cubic = CubicAt(P);
        ASSERT_EQ(RC_SUCCESS, cubic->PullBack(P(0.3, 1.5), foot, t, d, 1e-9 * P.scale, 1e300));
        auto unitCubic = CubicAt(Placement{1.0, C3Point(0, 0, 0)});
        ASSERT_EQ(RC_SUCCESS, unitCubic->PullBack(C3Point(0.3, 1.5, 0), unitFoot, ut, ud, 1e-9, 1e300));
        EXPECT_NEAR(ut, t, 1e-7);
        EXPECT_NEAR(ud * P.scale, d, 1e-7 * P.scale);
    }
}
