/*
 * Checks what the curve base class does on its own, driving it through a small curve made of a
 * plain function and a parameter range. CTestCurve supplies only evaluation, domain, cloning and a
 * box; the other calls made on it land in CCurve. Expected values come from a circle and from
 * polynomials whose derivatives, lengths and curvatures can be worked by hand. Case tables share
 * one loop body, and SCOPED_TRACE tells which row failed. Several output variables are preset to
 * odd values, which shows whether a call wrote to them or left them alone.
 */
#include "orrery/kernel/Line.h"
#include "orrery/kernel/QvRand.h"
#include "tests/orrery/kernel/CurveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// About 1.4e-14 above 2 pi, so a circle's end point misses its start by about r * 1.4e-14 in y.
// Checks of closure need a tolerance for that.
const double kTwoPi = 6.2831853071796;

// A curve that only knows how to evaluate itself: P(t) = f(t) with the first two derivatives.
class CTestCurve : public CCurve
{
public:
    using Fn = void (*)(double t, C3Point* out, double r);
    // r is handed to f at every evaluation. Circle takes it as its radius and the polynomials
    // ignore it, but UpdateExtents uses it whatever f is.
    CTestCurve(Fn f, double start, double end, double period, double r = 1.0)
        : m_f(f), m_dStart(start), m_dEnd(end), m_dPeriod(period), m_dR(r)
    {
    }
    // The caller must delete the copy. It takes the box counter along with the other fields.
    CCurve* Clone() const override { return new CTestCurve(*this); }
    double Start() const override { return m_dStart; }
    double End() const override { return m_dEnd; }
    double Period() const override { return m_dPeriod; }
    // n is the highest derivative wanted: n = 1 writes out[0] and out[1]. The loop ends with the
    // second derivative, so a larger n leaves the rest of out unwritten and still answers 0.
    long Evaluate(double t, int n, C3Point* out) const override
    {
        C3Point all[3];
        m_f(t, all, m_dR);
        for (int i = 0; i <= n && i < 3; ++i)
            out[i] = all[i];
        return 0;
    }
    long Evaluate(double t, C3Point& P, C3Point& d) const override
    {
        C3Point all[3];
        m_f(t, all, m_dR);
        P = all[0];
        d = all[1];
        return 0;
    }
    long Evaluate(double t, C3Point& P) const override
    {
        C3Point all[3];
        m_f(t, all, m_dR);
        P = all[0];
        return 0;
    }
    using CCurve::Evaluate;
    // Counts its calls, so a test can tell a computed box from a remembered one. The box is the
    // square from -r to r about the origin, which fits a full Circle; the transform is ignored.
    long UpdateExtents(int, int, CExtents& box, CAffine*) override
    {
        ++m_nBoxes;
        box.Update(C3Point(-m_dR, -m_dR, 0));
        box.Update(C3Point(m_dR, m_dR, 0));
        return 0;
    }
    int m_nBoxes = 0;

private:
    Fn m_f;
    double m_dStart, m_dEnd, m_dPeriod, m_dR;
};

// Runs counter-clockwise at constant speed r, so a length is r times the parameter range and the
// curvature is 1 / r.
void Circle(double t, C3Point* o, double r)
{
    o[0] = C3Point(r * std::cos(t), r * std::sin(t), 0);
    o[1] = C3Point(-r * std::sin(t), r * std::cos(t), 0);
    o[2] = C3Point(-r * std::cos(t), -r * std::sin(t), 0);
}

// The curvature is 2 / (1 + 4t^2)^1.5, which is 2 at t = 0, and the speed is sqrt(1 + 4t^2), which
// is sqrt(5) at t = 1.
void Parabola(double t, C3Point* o, double)
{
    o[0] = C3Point(t, t * t, 0);
    o[1] = C3Point(1, 2 * t, 0);
    o[2] = C3Point(0, 2, 0);
}

// Stops at t = 0 and turns back along the x axis: there the first derivative is zero but the
// second is (2, 0, 0).
void Square(double t, C3Point* o, double)
{
    o[0] = C3Point(t * t, 0, 0);
    o[1] = C3Point(2 * t, 0, 0);
    o[2] = C3Point(2, 0, 0);
}

// At t = 0 both derivatives vanish, so neither gives a direction there.
void CubeX(double t, C3Point* o, double)
{
    o[0] = C3Point(t * t * t, 0, 0);
    o[1] = C3Point(3 * t * t, 0, 0);
    o[2] = C3Point(6 * t, 0, 0);
}

// No coordinate goes above degree three, so one cubic piece can represent the curve exactly.
void Cubic(double t, C3Point* o, double)
{
    o[0] = C3Point(t, t * t * t - t, 2 * t * t);
    o[1] = C3Point(1, 3 * t * t - 1, 4 * t);
    o[2] = C3Point(0, 6 * t, 4);
}

// The period equals the length of the domain, which makes this a closed full turn.
CTestCurve CircleCurve(double r = 2.0)
{
    return CTestCurve(Circle, 0.0, kTwoPi, kTwoPi, r);
}

} // namespace

TEST(CurveTest, FieldsCopiesAndTheBoxCache)
{
    CTestCurve c = CircleCurve();
    EXPECT_EQ(c.GetUserData(), 0);
    EXPECT_EQ(c.Visibiity(), 0);
    EXPECT_FALSE(c.Is2DCurve());
    c.SetUserData(42);
    c.SetAs2DCurve(true);
    c.SetVisibility(static_cast<VISIBILITY>(3));
    // The first call computes the box through UpdateExtents; the second is answered from the
    // stored box, so the counter stays at 1.
    const CExtents first = c.GetExtents();
    const CExtents second = c.GetExtents();
    EXPECT_TRUE(first.Equal(second, 0.0, 0));
    EXPECT_EQ(c.m_nBoxes, 1);
    // A null box drops the stored one, so the next GetExtents computes again and the counter
    // reaches 2.
    c.SetExtents(nullptr);
    c.GetExtents();
    EXPECT_EQ(c.m_nBoxes, 2);

    CTestCurve copy(c);
    // The copy constructor brought the counter over as 2. Zeroing it leaves only the copy's own
    // computations to count.
    copy.m_nBoxes = 0;
    EXPECT_EQ(copy.GetUserData(), 42);
    EXPECT_TRUE(copy.Is2DCurve());
    EXPECT_EQ(copy.Visibiity(), 3);
    copy.GetExtents();
    EXPECT_EQ(copy.m_nBoxes, 1); // its own box, computed afresh

    CLine seg(C3Point(0, 0, 0), C3Point(3, 4, 0));
    EXPECT_EQ(seg.Type(), TYPE_LINE);
    const CExtents box = seg.GetExtents();
    EXPECT_EQ(box.MaxX(), 3.0);
    EXPECT_EQ(box.MaxY(), 4.0);
    // CTestCurve overrides neither Type nor Complexity, so these are the base answers.
    EXPECT_EQ(c.Type(), TYPE_OFFSET);
    EXPECT_EQ(c.Complexity(), 10000000);
}

TEST(CurveTest, BaseAnswers)
{
    CTestCurve c = CircleCurve();
    EXPECT_FALSE(c.Degenerate());
    // A domain 1e-10 long at a speed of about 2.2 gives an arc of some 2e-10, which counts as
    // degenerate.
    EXPECT_TRUE(CTestCurve(Parabola, 1.0, 1.0 + 1e-10, 0).Degenerate());
    EXPECT_TRUE(c.Bounded());
    EXPECT_FALSE(CTestCurve(Parabola, 0.0, std::numeric_limits<double>::infinity(), 0).Bounded());
    // The odd values in foot and t must survive: the base answers 0 without writing to either.
    C3Point foot(9, 9, 9);
    double t = 5;
    EXPECT_EQ(c.PerpendicularThru(C3Point(0, 0, 0), C3Point(1, 0, 0), foot, t), 0);
    EXPECT_EQ(foot, C3Point(9, 9, 9));
    EXPECT_EQ(t, 5.0);
    // The answer is 0 although nothing moves: the start point read next is still (2, 0, 0), not
    // (5, 5, 5).
    EXPECT_EQ(c.SnapEnd(SIDE_START, C3Point(5, 5, 5)), 0);
    C3Point s;
    c.GetStartPoint(s);
    EXPECT_EQ(s, C3Point(2, 0, 0));
    EXPECT_TRUE(c.Closed());
    EXPECT_FALSE(CTestCurve(Parabola, 0, 1, 0).Closed());
    // With no cusp ahead the call still sets its output, to the end of the domain.
    double cusp = 0;
    EXPECT_EQ(c.NextCusp(0.5, cusp), RC_NO_RESULT);
    EXPECT_EQ(cusp, kTwoPi);
    // The slice handed back is the curve itself and not a copy, so it must not be deleted. The
    // index moves on from 3 to 4 even though the answer is RC_NO_RESULT.
    int index = 3;
    CCurve* slice = nullptr;
    EXPECT_EQ(c.NextSlice(index, slice), RC_NO_RESULT);
    EXPECT_EQ(slice, &c);
    EXPECT_EQ(index, 4);
    // Starting from a pointer that is not null shows that the failing call clears it.
    CCurve* out = &c;
    EXPECT_EQ(c.ReplaceWithRestriction(0, 1, out), RC_FAILURE);
    EXPECT_EQ(out, nullptr);
    CStorage storage;
    EXPECT_EQ(c.InitiatePath(&storage), -1);
    EXPECT_EQ(c.Persist(&storage), -1);

    CRealArray seeds;
    ASSERT_EQ(c.Seeds(seeds, nullptr, nullptr), 0);
    ASSERT_EQ(seeds.Size(), 5);
    // With five seeds the third sits in the middle of the domain, at half a turn.
    EXPECT_NEAR(seeds[2], kTwoPi / 2, 1e-15);
    CRealArray* breaks = nullptr;
    ASSERT_EQ(c.Breaks(0, breaks), 0);
    // The caller owns the array that Breaks hands out.
    std::unique_ptr<CRealArray> owned(breaks);
    EXPECT_EQ(breaks->Size(), 0);
    CTestCurve p(Parabola, 0, 1, 0);
    ASSERT_EQ(p.Breaks(0, breaks), 0);
    // breaks now points to a second array while owned still holds the first; reset frees the first
    // and takes over the second. The periodic circle has no breaks, the open parabola has two.
    owned.reset(breaks);
    ASSERT_EQ(breaks->Size(), 2);
    EXPECT_EQ((*breaks)[1], 1.0);

    // Four different bytes make the order visible: the lowest byte, 0x04, is written first, and
    // the cursor ends just past the fourth.
    c.SetUserData(0x01020304);
    unsigned char bytes[4] = {};
    unsigned char* cursor = bytes;
    ASSERT_EQ(c.Pack(cursor), 0);
    EXPECT_EQ(cursor, bytes + 4);
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(bytes[3], 0x01);
}

TEST(CurveTest, EvaluationWithCurvature)
{
    struct Case
    {
        const char* name;
        CTestCurve curve;
        double t;
        long rc;
        C3Point tangent;
        double k;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The tangent is the unit first derivative where that is not zero. Square has none at t = 0,
    // so its second derivative (2, 0, 0) gives the direction (1, 0, 0) and the curvature is
    // infinite. CubeX has neither, so the call fails and T keeps its preset (7, 7, 7), though k is
    // still set to infinity.
    const Case cases[] = {
        {"circle", CircleCurve(2.0), 0.0, 0, C3Point(0, 1, 0), 0.5},
        {"parabola vertex", CTestCurve(Parabola, -1, 1, 0), 0.0, 0, C3Point(1, 0, 0), 2.0},
        {"stalled, leaves along the second derivative", CTestCurve(Square, -1, 1, 0), 0.0, 0,
         C3Point(1, 0, 0), inf},
        {"stalled flat", CTestCurve(CubeX, -1, 1, 0), 0.0, RC_ZERO_DERIVATIVE, C3Point(7, 7, 7), inf},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        C3Point P, T(7, 7, 7);
        double k = 0, speed = -1;
        EXPECT_EQ(c.curve.Evaluate(c.t, P, T, k, &speed, nullptr), c.rc);
        EXPECT_EQ(T, c.tangent);
        EXPECT_EQ(k, c.k);
    }
    double k = 0;
    const C3Point down(0, 0, -1);
    C3Point n = down;
    // The normal gives the curvature its sign. Against (0, 0, -1) the counter-clockwise circle
    // turns clockwise, so 1 / 2 becomes -0.5.
    ASSERT_EQ(CircleCurve(2.0).GetCurvature(1.0, k, &n), 0);
    EXPECT_NEAR(k, -0.5, 1e-15);
}

TEST(CurveTest, LengthsAgainstClosedForms)
{
    // The integral of sqrt(1 + 4t^2) from 0 to 1, about 1.47894.
    const double parabola = std::sqrt(5.0) / 2 + std::asinh(2.0) / 4;
    struct Case
    {
        const char* name;
        const CCurve* curve;
        double length;
        double tol;
        double reversed; // sign of a length measured backwards: the segment measures a distance
    };
    const CLine seg(C3Point(1, 1, 1), C3Point(4, 5, 1));
    const CTestCurve circle = CircleCurve(2.0);
    const CTestCurve par(Parabola, 0, 1, 0);
    const Case cases[] = {
        {"segment", &seg, 5.0, 1e-14, 1.0},
        {"circle", &circle, 2 * kTwoPi, 1e-12, -1.0},
        {"parabola", &par, parabola, 1e-12, -1.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        double L = 0;
        ASSERT_EQ(c.curve->Length(L), 0);
        EXPECT_NEAR(L, c.length, c.tol);
        double half = 0;
        // Despite its name, half receives the length of the whole domain with its ends swapped:
        // about -12.566 for the circle, but +5 for the segment.
        ASSERT_EQ(c.curve->GetLength(c.curve->End(), c.curve->Start(), half), 0);
        EXPECT_NEAR(half, c.reversed * c.length, c.tol);
    }
    double zero = 1;
    EXPECT_EQ(par.GetLength(0.3, 0.3, zero), 0);
    EXPECT_EQ(zero, 0.0);
    double area = 0;
    // The integral gives twice the enclosed area, here 2 * pi * 2^2, about 25.13.
    ASSERT_EQ(circle.UpdateAreaIntegral(area, nullptr), 0);
    EXPECT_NEAR(area, 2 * 3.14159265358979 * 4, 1e-9);
}

TEST(CurveTest, PointsByLength)
{
    const CTestCurve par(Parabola, 0, 1, 0);
    double total = 0;
    par.Length(total);
    struct Case
    {
        double len;
        long rc;
    };
    // Both ends of the range 0 to total, about 1.4789, are accepted; a length outside it is
    // refused even when it is only 1e-6 too long.
    for (const Case& c : {Case{0.0, 0}, Case{total, 0}, Case{0.4, 0}, Case{1.2, 0}, Case{-0.1, RC_FAILURE},
                          Case{total + 1e-6, RC_FAILURE}})
    {
        SCOPED_TRACE(c.len);
        double t = -1;
        C3Point P;
        ASSERT_EQ(par.FindPointByLength(c.len, t, P), c.rc);
        if (c.rc != 0)
            continue;
        double l = 0;
        par.GetLength(0, t, l);
        EXPECT_NEAR(l, c.len, 1e-6);
        EXPECT_EQ(P, C3Point(t, t * t, 0));
    }
    double t = -1;
    C3Point P;
    // At the two ends the parameter must be the exact domain bound, not merely close to it.
    par.FindPointByLength(0, t, P);
    EXPECT_EQ(t, 0.0);
    par.FindPointByLength(total, t, P);
    EXPECT_EQ(t, 1.0);

    CPointArray pts;
    CRealArray params;
    // An open curve cut into four pieces gives only the three inner points, so params[0] and
    // params[1] bound one whole piece.
    ASSERT_EQ(par.GetPointsWithEqualArcLength(4, pts, params), 0);
    ASSERT_EQ(pts.Size(), 3);
    double l = 0;
    par.GetLength(params[0], params[1], l);
    // Both bounds of the piece come from a search, so the tolerance is twice the 1e-6 allowed for
    // one point above.
    EXPECT_NEAR(l, total / 4, 2e-6);

    const CTestCurve circle = CircleCurve(1.0);
    // A closed curve also gets its end point, hence four points for four pieces: the first at a
    // quarter turn, (0, 1), and the last at the full turn.
    ASSERT_EQ(circle.GetPointsWithEqualArcLength(4, pts, params), 0);
    ASSERT_EQ(pts.Size(), 4);
    EXPECT_NEAR(pts[0].y, 1.0, 1e-6);
    EXPECT_EQ(params[3], kTwoPi);
    ASSERT_EQ(circle.GetPointsWithEqualInterval(4, pts, params), 0);
    ASSERT_EQ(pts.Size(), 4);
    EXPECT_NEAR(pts[1].x, -1.0, 1e-12);
    // Asking for a single piece empties the arrays, which still held four points from the call
    // before.
    ASSERT_EQ(circle.GetPointsWithEqualInterval(1, pts, params), 0);
    EXPECT_EQ(pts.Size(), 0);
}

TEST(CurveTest, PullIntoDomain)
{
    const CTestCurve circle = CircleCurve(1.0);
    struct Case
    {
        const char* name;
        double t, tol;
        int answer;
        double result;
    };
    // A periodic parameter is moved by whole periods: -0.5 becomes 2 pi - 0.5. One that lies 1001
    // periods out is refused and left as it was. One just past the end, within the tolerance, goes
    // to the end itself and is not wrapped to 1e-10 at the start.
    const Case cases[] = {
        {"three periods beyond", kTwoPi + 3 * kTwoPi + 0.5, 1e-9, 1, 0.5},
        {"below start", -0.5, 1e-9, 1, kTwoPi - 0.5},
        {"too far", 1001 * kTwoPi + 0.5, 1e-9, 0, 1001 * kTwoPi + 0.5},
        {"snaps to end", kTwoPi + 1e-10, 1e-9, 1, kTwoPi},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        double t = c.t;
        EXPECT_EQ(circle.PullIntoDomain(t, c.tol), c.answer);
        EXPECT_NEAR(t, c.result, 1e-9);
    }
    const CTestCurve par(Parabola, 0, 1, 0);
    // The speed near t = 1 is about 2.236, so a length of 0.01 allows about 0.0045 in the
    // parameter: 1.0005 is pulled to 1, while 1.1 is refused and unchanged.
    double t = 1.0005;
    EXPECT_EQ(par.PullIntoDomain(t, 0.01), 1); // a length tolerance divided by the speed
    EXPECT_EQ(t, 1.0);
    t = 1.1;
    EXPECT_EQ(par.PullIntoDomain(t, 0.01), 0);
    EXPECT_EQ(t, 1.1);
}

TEST(CurveTest, LinearizationKeepsChordsWithinTolerance)
{
    struct Case
    {
        const char* name;
        double r, tol;
    };
    for (const Case& c : {Case{"coarse", 10.0, 0.1}, Case{"fine", 10.0, 0.001}, Case{"small", 0.01, 0.001}})
    {
        SCOPED_TRACE(c.name);
        const CTestCurve circle = CircleCurve(c.r);
        CPoints sink(0);
        ASSERT_EQ(circle.Linearize(c.tol, nullptr, sink), 0);
        ASSERT_GE(sink.points.size(), 3u);
        EXPECT_EQ(sink.params.front(), 0.0);
        EXPECT_EQ(sink.params.back(), kTwoPi);
        for (size_t i = 1; i < sink.points.size(); ++i)
        {
            ASSERT_GT(sink.params[i], sink.params[i - 1]);
            const C3Point mid = (sink.points[i] + sink.points[i - 1]) * 0.5;
            // For a circle about the origin the chord's middle lies nearer the centre by exactly
            // the sagitta; the factor leaves room for rounding.
            EXPECT_LE(c.r - mid.Norm(), c.tol * 1.0001); // the sagitta
            EXPECT_NEAR(sink.points[i].Norm(), c.r, 1e-12);
        }
        // Not wastefully fine: sagittas are mostly above a quarter of the tolerance.
        const double chord = 2 * std::sqrt(2 * c.r * c.tol);
        // A chord whose sagitta equals the tolerance is about 2 * sqrt(2 * r * tol) long. The
        // coarse case gives 2.83, so 22.2 chords go round and fewer than 71 points are allowed.
        EXPECT_LT(sink.points.size(), 3 * kTwoPi * c.r / chord + 4);

        // A second run must choose the same parameters, so nothing carried over from the first may
        // influence it.
        CPoints again(0);
        circle.Linearize(c.tol, nullptr, again);
        EXPECT_EQ(again.params, sink.params);
    }
}

TEST(CurveTest, LinearizationSinkContract)
{
    const CTestCurve par(Parabola, 0, 1, 0);
    // This sink says it already holds a start point. The tiny part is about 1.4e-7 long and adds
    // no point, so the sink is still empty for the next call.
    CPoints started(1);
    ASSERT_EQ(par.LinearizePart(0.5, 0.5 + 1e-7, 0.01, nullptr, started), 0);
    EXPECT_TRUE(started.points.empty());
    ASSERT_EQ(par.Linearize(0.01, nullptr, started), 0);
    EXPECT_GT(started.params.front(), 0.0); // no start point for a sink that already has one

    CAffine move;
    move.SetMove(C3Point(0, 0, 5));
    CPoints moved(0);
    ASSERT_EQ(par.Linearize(0.01, &move, moved), 0);
    EXPECT_EQ(moved.points.front(), C3Point(0, 0, 5));
    EXPECT_EQ(moved.points.back(), C3Point(1, 1, 5));

    // The third Accept answers 77. Linearize must stop there and pass that code on, leaving the
    // two points already taken.
    CPoints failing(0, 2);
    EXPECT_EQ(par.Linearize(0.001, nullptr, failing), 77);
    EXPECT_EQ(failing.points.size(), 2u);

    CPoints bounded(0);
    // Keeping this tolerance would take chords of about 0.0028, over two million of them. The
    // count stops at 4096 points and the call still succeeds.
    ASSERT_EQ(CircleCurve(1000.0).Linearize(1e-9, nullptr, bounded), 0);
    EXPECT_EQ(bounded.points.size(), 4096u);
}

TEST(CurveTest, TangentsSnapsAndRandomPoints)
{
    CTestCurve circle = CircleCurve(1.0);
    double t = 0;
    // From (2, 0, 0) the unit circle is touched at plus and minus 60 degrees, as acos(1 / 2) is
    // 60. The guess 1.0 selects the positive one.
    ASSERT_EQ(circle.TangentThru(C3Point(2, 0, 0), 1.0, t), 0);
    EXPECT_NEAR(t, kTwoPi / 6, 1e-12);

    // A parameter within the tolerance becomes exactly the target; one farther away is left
    // untouched.
    double snapped = 1.0 + 1e-7;
    EXPECT_TRUE(circle.SnapParameter(1.0, 1e-6, snapped));
    EXPECT_EQ(snapped, 1.0);
    snapped = 1.01;
    EXPECT_FALSE(circle.SnapParameter(1.0, 1e-6, snapped));
    EXPECT_EQ(snapped, 1.01);

    QvSrand(0);
    for (int i = 0; i < 200; ++i)
    {
        C3Point P, T;
        ASSERT_EQ(circle.RandomPoint(t, P, T), 0);
        // Draws keep away from the ends, between 8 and 88 percent of the domain, with a little
        // room for rounding.
        ASSERT_GE(t, 0.08 * kTwoPi - 1e-12);
        ASSERT_LE(t, 0.88 * kTwoPi + 1e-12);
    }
    // The same seed must give the same parameter again.
    QvSrand(0);
    double again = 0;
    C3Point P;
    circle.RandomPoint(again, P);
    QvSrand(0);
    circle.RandomPoint(t, P);
    EXPECT_EQ(t, again);
    // A domain of a single parameter leaves nothing to draw from.
    EXPECT_EQ(CTestCurve(Parabola, 1, 1, 0).RandomPoint(t, P), RC_FAILURE);
}

TEST(CurveTest, CubicKnotSteps)
{
    // A cubic has no fourth difference: one step covers the whole domain.
    CTestCurve cubic(Cubic, 0, 2, 0);
    C3Point pts[9];
    // pts[0] holds the point at the start of the step and is filled before the step is measured;
    // pts[8] receives the point at its end.
    cubic.GetStartPoint(pts[0]);
    double err = -1;
    EXPECT_EQ(cubic.CubicError(0, 2, 1e-9, pts, err), 0);
    EXPECT_NEAR(err, 0.0, 1e-12);
    // h is the step to try first. Here it spans the whole domain and is accepted at once, so t
    // lands on 2 and atEnd is set.
    double t = 0, h = 2;
    int atEnd = 0;
    ASSERT_EQ(cubic.CubicNextKnot(1e-6, 2e-4, t, pts, h, atEnd), 0);
    EXPECT_EQ(atEnd, 1);
    EXPECT_EQ(t, 2.0);

    // On a circle each step lands where the error is between 0.7 and 1 times the tolerance.
    CTestCurve circle = CircleCurve(1.0);
    const double tol = 1e-4;
    t = 0;
    // A whole turn is far too long a first step for this tolerance, so the step has to shrink and
    // atEnd stays 0.
    h = kTwoPi;
    circle.GetStartPoint(pts[0]);
    ASSERT_EQ(circle.CubicNextKnot(tol, kTwoPi / 10000, t, pts, h, atEnd), 0);
    EXPECT_EQ(atEnd, 0);
    ASSERT_GT(t, 0.0);
    C3Point check[9];
    circle.Evaluate(0.0, check[0]);
    // Measures the accepted step again in a separate buffer, because pts has already been made
    // ready for the next step.
    EXPECT_EQ(circle.CubicError(0.0, t, tol, check, err), 0);
    EXPECT_GT(err, 0.7 * tol * 0.99);
    EXPECT_LE(err, tol);
    // The end point of this step has moved to pts[0], where the next step expects its start.
    EXPECT_EQ(pts[0], check[8]);
}
