/*
 * Checks the operations that change or cut a spline curve: inserting knots, raising the degree,
 * splitting, joining, reversing, snapping, finding self-crossings and copying by arc length. Where
 * the shape must survive, a test builds the same curve twice, edits one and compares it with its
 * untouched twin. Cut pieces keep the parameters of their source, so they are compared with it at
 * equal t. New curves come back through pointer arguments and belong to the caller, while a join
 * that succeeds takes over the curve handed to it.
 */
#include "AllocFailure.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

// Smoothness is what remains at the knot, so a cubic ends with multiplicity 3 - smoothness there,
// and only the shortfall is added. At t = 1.0, already a simple knot, smoothness 0 wants 3 and
// adds 2; at t = 2.0, smoothness 2 wants the one that is there and adds none.
TEST(NURBSEditTest, InsertKnotKeepsTheShape)
{
    const struct
    {
        const char* name;
        double t;
        int smoothness, added;
    } cases[] = {{"new cubic knot to multiplicity 3", 0.5, 0, 3},
                 {"existing simple knot to multiplicity 3", 1.0, 0, 2},
                 {"simple knot", 2.5, 2, 1},
                 {"nothing at a simple knot asked simple", 2.0, 2, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto before = WavyCubic();
        auto after = WavyCubic();
        double t = c.t;
        // Starting from -1 makes the last case mean something: a call that adds nothing still has
        // to write 0 here.
        int at = 0, added = -1;
        ASSERT_EQ(RC_SUCCESS, after->InsertKnot(t, c.smoothness, at, added));
        EXPECT_EQ(c.added, added);
        // Each inserted knot brings one control point, on top of the six of the wavy cubic.
        EXPECT_EQ(6 + c.added, after->PointCount());
        ExpectSameShape(*before, *after, 1e-12);
    }
    // On a rational curve the weights have to be refined together with the points, or the circle
    // would bulge near the new knot. The short overload gives back no count, so the number of
    // points is the evidence that knots went in.
    auto rational = Circle(3.0);
    auto copy = Circle(3.0);
    double t = 0.5;
    ASSERT_EQ(RC_SUCCESS, rational->InsertKnot(t, 0));
    EXPECT_EQ(11, rational->PointCount());
    ExpectSameShape(*copy, *rational, 1e-12);
}

// Raising a quadratic Bezier by one degree has a closed form, so the new points can be checked one
// by one. Here (P0 + 2 P1) / 3 = (2, 4, 0) and (2 P1 + P2) / 3 = (4, 4, 1), with the end points
// unchanged. The circle repeats the shape check where weights are involved.
TEST(NURBSEditTest, ElevateQuadraticBezierGivesTheKnownCubic)
{
    const C3Point P0(0, 0, 0), P1(3, 6, 0), P2(6, 0, 3);
    auto c = MakeCurve(2, {0, 0, 0}, 1, {P0, P1, P2});
    auto before = MakeCurve(2, {0, 0, 0}, 1, {P0, P1, P2});
    ASSERT_EQ(RC_SUCCESS, c->Elevate());
    EXPECT_EQ(3, c->Degree());
    ASSERT_EQ(4, c->PointCount());
    ExpectNear(P0, c->ControlPoint(0), 1e-12);
    ExpectNear((P0 + P1 * 2) / 3, c->ControlPoint(1), 1e-12);
    ExpectNear((P1 * 2 + P2) / 3, c->ControlPoint(2), 1e-12);
    ExpectNear(P2, c->ControlPoint(3), 1e-12);
    ExpectSameShape(*before, *c, 1e-12);
    auto circle = Circle(1.0);
    auto ref = Circle(1.0);
    ASSERT_EQ(RC_SUCCESS, circle->Elevate());
    ExpectSameShape(*ref, *circle, 1e-12);
}

// Split cuts at one parameter and Subset keeps a stretch between two; both leave the source curve
// as it was, which is why c can go on serving as the reference after each cut.
TEST(NURBSEditTest, SplitAndSubset)
{
    auto c = WavyCubic();
    CCurve* first = nullptr;
    CCurve* second = nullptr;
    ASSERT_EQ(RC_SUCCESS, c->Split(1.7, SIDE_BOTH, first, second));
    // Ownership is taken at once, so a failed assertion below does not leak the pieces. The raw
    // pointers keep their values and are reused by the second Split.
    std::unique_ptr<CCurve> a(first), b(second);
    ASSERT_TRUE(a && b);
    C3Point at, endA, startB;
    c->Evaluate(1.7, at);
    a->GetEndPoint(endA);
    b->GetStartPoint(startB);
    ExpectNear(at, endA, 1e-12);
    ExpectNear(at, startB, 1e-12);
    // The pieces are not moved back to start at 0: they cover 0 to 1.7 and 1.7 to 3. A period of 0
    // marks them as open curves.
    EXPECT_DOUBLE_EQ(0.0, a->Start());
    EXPECT_DOUBLE_EQ(1.7, a->End());
    EXPECT_DOUBLE_EQ(1.7, b->Start());
    EXPECT_DOUBLE_EQ(3.0, b->End());
    EXPECT_EQ(0.0, static_cast<CNURBS*>(a.get())->Period());
    EXPECT_EQ(0.0, static_cast<CNURBS*>(b.get())->Period());
    // 1.69 here and 1.71 below lie just either side of the cut, in the span from knot 1 to knot 2
    // that had to be divided.
    for (double t : {0.2, 1.0, 1.69})
    {
        C3Point p, q;
        c->Evaluate(t, p);
        a->Evaluate(t, q);
        ExpectNear(p, q, 1e-12);
    }
    for (double t : {1.71, 2.0, 2.9})
    {
        C3Point p, q;
        c->Evaluate(t, p);
        b->Evaluate(t, q);
        ExpectNear(p, q, 1e-12);
    }
    // A cut 1e-7 from the start counts as a cut at the start, so nothing lies before it and no
    // first piece is made. Since first still held the address owned by a, the null check also
    // shows that Split clears its outputs.
    ASSERT_EQ(RC_SUCCESS, c->Split(1e-7, SIDE_END, first, second));
    EXPECT_EQ(nullptr, first);
    ASSERT_NE(nullptr, second);
    delete second;

    CCurve* part = nullptr;
    // Subset does not round its limits to the domain: an end only 1e-8 past 3.0 is refused, and
    // the output stays null.
    EXPECT_EQ(RC_FAILURE, c->Subset(0.5, 3.0 + 1e-8, part));
    EXPECT_EQ(nullptr, part);
    ASSERT_EQ(RC_SUCCESS, c->Subset(0.5, 2.5, part));
    std::unique_ptr<CCurve> sub(part);
    EXPECT_DOUBLE_EQ(0.5, sub->Start());
    EXPECT_DOUBLE_EQ(2.5, sub->End());
    for (double t : {0.5, 1.3, 2.5})
    {
        C3Point p, q;
        c->Evaluate(t, p);
        sub->Evaluate(t, q);
        ExpectNear(p, q, 1e-12);
    }
}

// Stretches reaching within a millionth of the parameter of an end, of a cubic whose control point next to
// that end weighs 1e4 (the curve runs a long way in that millionth): each is the curve from its from to its
// to, not refused and not run on to the end. A t that near an end is still that end for Split.
TEST(NURBSEditTest, SubsetsNextToAnEndOfAHeavilyWeightedCurve)
{
    const std::vector<C3Point> pts = {C3Point(0, 0, 0), C3Point(1, 2, 0), C3Point(2, -1, 0),
                                      C3Point(3, 3, 0), C3Point(4, 0, 0), C3Point(5, 1, 0)};
    // Weight 1 is the ordinary curve and must pass the same checks, so the handling of the heavy
    // one cannot be a special case that spoils the usual one.
    for (const double weight : {1.0, 1e4})
    {
        auto c = MakeCurve(3, {0, 0, 0, 0, 1, 2}, 3, pts, {1, 1, 1, 1, weight, 1});
        // Two stretches touch the last 5e-7 of the domain and two the first 4e-7. Treating such a
        // limit as the end itself would make the first and third empty, and would let the second
        // run on to 3.0.
        const double cases[][2] = {{3.0 - 5e-7, 3.0}, {0.5, 3.0 - 5e-7}, {0.0, 4e-7}, {4e-7, 2.5}};
        for (const auto& ft : cases)
        {
            SCOPED_TRACE("weight " + std::to_string(weight) + ", from " + std::to_string(ft[0]) + " to " +
                         std::to_string(ft[1]));
            CCurve* part = nullptr;
            ASSERT_EQ(RC_SUCCESS, c->Subset(ft[0], ft[1], part));
            std::unique_ptr<CCurve> sub(part);
            C3Point p, q, s, e;
            c->Evaluate(ft[0], p);
            c->Evaluate(ft[1], q);
            sub->GetStartPoint(s);
            sub->GetEndPoint(e);
            // Both ends are compared with the source at the exact limits asked for. With the heavy
            // weight, replacing 3.0 - 5e-7 by 3.0 would miss by far more than 1e-9.
            ExpectNear(p, s, 1e-9);
            ExpectNear(q, e, 1e-9);
        }
        C3Point a, b;
        c->Evaluate(3.0 - 5e-7, a);
        c->Evaluate(3.0, b);
        // Guards the premise of the test. The end speed is about 3 * 1e4 * |P5 - P4| / (3 - 2),
        // roughly 42000, so 5e-7 of parameter covers about 0.02. With weight 1 it is about 2e-6,
        // which is why the check is limited to the heavy curve.
        if (weight > 1.0)
        {
            EXPECT_GT(a.DistanceTo(b), 1e-3);
        }
        CCurve* first = nullptr;
        CCurve* second = nullptr;
        // The same parameter that Subset must honour is still taken as the end by Split, so there
        // is no second piece and first carries the curve. The two methods therefore cannot share
        // one rounding rule.
        ASSERT_EQ(RC_SUCCESS, c->Split(3.0 - 5e-7, SIDE_BOTH, first, second));
        EXPECT_EQ(nullptr, second);
        delete first;
    }
}

// Joins two cubics that meet, two with a gap, and a line with a cubic. What happens to the
// touching points decides the point count, and the multiplicity of the joint knot follows from it.
TEST(NURBSEditTest, JoinTouchingAndApartCurves)
{
    auto a = MakeCurve(3, {0, 0, 0, 0}, 1,
                       {C3Point(0, 0, 0), C3Point(1, 1, 0), C3Point(2, 1, 0), C3Point(3, 0, 0)});
    CNURBS* b = MakeCurve(3, {0, 0, 0, 0}, 1,
                          {C3Point(3, 0, 0), C3Point(4, -1, 0), C3Point(5, -1, 0), C3Point(6, 0, 0)})
                    .release();
    ASSERT_EQ(RC_SUCCESS, a->JoinWith(b));
    // The pointer is passed by reference and nulled on success: the joined curve has taken b over,
    // so the caller must not delete it.
    EXPECT_EQ(nullptr, b);
    // The shared point (3, 0, 0) is stored once: 4 + 4 - 1 = 7. The second curve's domain of
    // length 1 is appended after the first, which moves the end from 1 to 2.
    EXPECT_EQ(7, a->PointCount());
    EXPECT_EQ(2.0, a->End());
    CRealArray knots;
    a->Knots()->GetKnots(3, knots);
    ASSERT_EQ(3, knots.Size()); // 0, the joint at multiplicity 3, 2
    EXPECT_EQ(1.0, knots[1]);
    C3Point p;
    a->Evaluate(1.0, p);
    ExpectNear(C3Point(3, 0, 0), p, 1e-12);

    // With a gap of 1 between the ends, both end points are kept and 4 + 4 = 8 remain.
    auto c = MakeCurve(3, {0, 0, 0, 0}, 1,
                       {C3Point(0, 0, 0), C3Point(1, 1, 0), C3Point(2, 1, 0), C3Point(3, 0, 0)});
    CNURBS* d = MakeCurve(3, {0, 0, 0, 0}, 1,
                          {C3Point(4, 0, 0), C3Point(5, 1, 0), C3Point(6, 1, 0), C3Point(7, 0, 0)})
                    .release();
    ASSERT_EQ(RC_SUCCESS, c->JoinWith(d));
    EXPECT_EQ(8, c->PointCount());
    // The closing end knots are not stored, so Size() is 8: four at 0 and four at the joint.
    // Multiplicity degree + 1 is what allows a cubic to jump there.
    EXPECT_EQ(4, c->Knots()->Size() - 4); // multiplicity 4 at the joint
    // Tolerance 0: the two sides of the jump must be the original points exactly, not moved toward
    // each other.
    ExpectNear(C3Point(3, 0, 0), c->ControlPoint(3), 0);
    ExpectNear(C3Point(4, 0, 0), c->ControlPoint(4), 0);

    // Both parts need a common degree, so the line is raised to 3 before the cubic is attached.
    auto e = MakeCurve(1, {0, 0}, 1, {C3Point(-3, 0, 0), C3Point(0, 0, 0)});
    CNURBS* f = MakeCurve(3, {0, 0, 0, 0}, 1,
                          {C3Point(0, 0, 0), C3Point(1, 1, 0), C3Point(2, 1, 0), C3Point(3, 0, 0)})
                    .release();
    ASSERT_EQ(RC_SUCCESS, e->JoinWith(f));
    EXPECT_EQ(3, e->Degree());
}

// The second curve has both points at (3, 0, 0) and so no length to add. RC_NO_RESULT differs from
// success in ownership too: the pointer stays set and the caller still has to delete it.
TEST(NURBSEditTest, JoinThatJoinsNothingSaysSoAndLeavesTheOtherAlone)
{
    auto a = MakeCurve(3, {0, 0, 0, 0}, 1,
                       {C3Point(0, 0, 0), C3Point(1, 1, 0), C3Point(2, 1, 0), C3Point(3, 0, 0)});
    CNURBS* dot = MakeCurve(1, {0, 0}, 1, {C3Point(3, 0, 0), C3Point(3, 0, 0)}).release();
    EXPECT_EQ(RC_NO_RESULT, a->JoinWith(dot));
    ASSERT_NE(nullptr, dot);
    // Matching the degrees and weights comes before joining, so a refusal could leave the argument
    // altered. These checks require that it is not.
    EXPECT_EQ(1, dot->Degree()); // not elevated
    EXPECT_FALSE(dot->Rational());
    EXPECT_EQ(4, a->PointCount());
    delete dot;
}

// Reversal keeps the domain and maps t to start + end - t, so on 0 to 3 the value at 0.7 is the
// old one at 2.3. Reparametrizing maps the knots linearly and leaves the control points to trace
// the same path.
TEST(NURBSEditTest, ReverseTwiceRestoresAndReparametrize)
{
    auto c = WavyCubic();
    auto ref = WavyCubic();
    ASSERT_EQ(RC_SUCCESS, c->Reverse());
    C3Point p, q;
    c->Evaluate(0.0, p);
    ref->Evaluate(3.0, q);
    ExpectNear(q, p, 1e-12);
    c->Evaluate(0.7, p);
    ref->Evaluate(2.3, q);
    ExpectNear(q, p, 1e-12);
    ASSERT_EQ(RC_SUCCESS, c->Reverse());
    ExpectSameShape(*ref, *c, 1e-12);
    EXPECT_EQ(ref->Start(), c->Start());
    EXPECT_EQ(ref->End(), c->End());

    // Knot 4 is the only interior knot, at the middle of the domain, so it shows the mapping: 2 +
    // 0.5 * 3 = 3.5 on 2 to 5, back to 0.5 when normalized, then 10.5 when only a new start is
    // given and the length 1 is kept.
    auto d = MakeCurve(3, {0, 0, 0, 0, 0.5}, 1,
                       {C3Point(), C3Point(1, 1, 0), C3Point(2, 0, 0), C3Point(3, 1, 0), C3Point(4, 0, 0)});
    ASSERT_EQ(RC_SUCCESS, d->Reparameterized(2, 5));
    EXPECT_EQ(2.0, d->Start());
    EXPECT_EQ(5.0, d->End());
    EXPECT_DOUBLE_EQ(3.5, d->Knot(4));
    ASSERT_EQ(RC_SUCCESS, d->Normalized());
    EXPECT_DOUBLE_EQ(0.5, d->Knot(4));
    ASSERT_EQ(RC_SUCCESS, d->Reparameterized(10.0));
    EXPECT_DOUBLE_EQ(10.5, d->Knot(4));
    EXPECT_EQ(11.0, d->End());
}

// Both curves are built before allocations start to fail, so the only memory refused is what
// Reverse asks for.
TEST(NURBSEditTest, ReverseOutOfMemoryReportsAndChangesNothing)
{
    auto c = WavyCubic();
    auto ref = WavyCubic();
    long rc = 0;
    {
        CAllocFailure failing;
        rc = c->Reverse();
    }
    EXPECT_EQ(RC_NO_MEMORY, rc);
    // Tolerance 0, because a reversal abandoned halfway would leave points or knots out of step.
    ExpectSameShape(*ref, *c, 0);
}

TEST(NURBSEditTest, SnapAndAddSpan)
{
    auto c = MakeCurve(3, {0, 0, 0, 0}, 1,
                       {C3Point(0, 0, 0), C3Point(1, 1, 0), C3Point(2, 1, 0), C3Point(0.001, 0, 0)});
    // The end gap is 0.001, inside the 0.01 allowed, so the ends are made to meet.
    ASSERT_EQ(RC_SUCCESS, c->SnapClosed(0.01));
    EXPECT_EQ(1, c->Closed());
    // Moving the start away opens the curve again; only the one control point is set, and exactly.
    ASSERT_EQ(RC_SUCCESS, c->SnapEnd(SIDE_START, C3Point(-1, 0, 0)));
    ExpectNear(C3Point(-1, 0, 0), c->ControlPoint(0), 0);
    // One more span means one more control point and a domain that now ends at the parameter
    // given, 2 instead of 1.
    ASSERT_EQ(RC_SUCCESS, c->AddSpan(2.0, C3Point(5, 5, 0)));
    EXPECT_EQ(5, c->PointCount());
    EXPECT_EQ(2.0, c->End());
    long status = 0;
    // The curve itself can be built at this size, as the status shows, but it has no room for
    // another span. The refusal comes as a code of its own, apart from lack of memory.
    CNURBS big(1, 1640, status);
    ASSERT_EQ(RC_SUCCESS, status);
    EXPECT_EQ(RC_TOO_MANY, big.AddSpan(2.0, C3Point()));
}

TEST(NURBSEditTest, SelfIntersectFindsTheLoopCrossingAndNotTheEnds)
{
    // Along the x axis, round a loop and back down through the first stretch: one crossing, between spans
    // far apart.
    std::vector<C3Point> pts = {C3Point(0, 0, 0),   C3Point(1, 0, 0), C3Point(2, 0, 0),   C3Point(3, 0, 0),
                                C3Point(4, 0, 0),   C3Point(5, 1, 0), C3Point(5, 3, 0),   C3Point(4, 4, 0),
                                C3Point(2, 4, 0),   C3Point(1, 3, 0), C3Point(1.5, 1, 0), C3Point(2, -1, 0),
                                C3Point(2.5, -3, 0)};
    std::vector<double> knots = {0, 0, 0, 0};
    for (int i = 1; i <= 9; ++i)
        knots.push_back(i);
    auto loop = MakeCurve(3, knots, 10, pts);
    CRealArray params;
    ASSERT_EQ(RC_SUCCESS, loop->SelfIntersect(params, 1e-7));
    // One crossing gives two entries, the parameters at which the curve passes through the same
    // point, smaller one first.
    ASSERT_EQ(2, params.Size());
    C3Point p, q;
    loop->Evaluate(params[0], p);
    loop->Evaluate(params[1], q);
    ExpectNear(p, q, 1e-6);
    // A near-equal pair would satisfy the point comparison trivially, since any point meets
    // itself, so the two parameters also have to lie well apart.
    EXPECT_GT(params[1] - params[0], 0.5);

    CRealArray none;
    auto plain = WavyCubic();
    ASSERT_EQ(RC_SUCCESS, plain->SelfIntersect(none, 1e-7));
    EXPECT_EQ(0, none.Size()); // an open curve's own ends are no crossing
}

// Closed cubics through points about the origin, a simple one and a figure eight, at unit size and scaled
// by 2^-23 with the tolerance in proportion: the same crossings found at both sizes. A search from some seed
// pairs of the small one stepped periods away, where the spline is not evaluated, and that failed the whole
// search.
TEST(NURBSEditTest, SelfIntersectOfASmallClosedSplineFindsWhatTheLargeOneDoes)
{
    const std::vector<C3Point> shell = {
        C3Point(1.0983738073422042, -0.041187335447307405, 0), C3Point(0.85577835638482258, 0.30180997070519688, 0),
        C3Point(0.48082712955900497, 0.36303859091527363, 0),  C3Point(0.072495839308197585, 0.20212904195583908, 0),
        C3Point(-0.14129914335058452, -0.061741445433263528, 0), C3Point(-0.21326285952028423, -0.51357966749031059, 0),
        C3Point(0.031333137320418147, -0.7444276780846919, 0), C3Point(0.54865391942408448, -0.985496035525111, 0),
        C3Point(0.99102131503663893, -0.66423411182944925, 0)};
    std::vector<C3Point> eight;
    for (int k = 0; k < 10; ++k)
        eight.push_back(C3Point(std::sin(2 * M_PI * k / 10), 0.6 * std::sin(4 * M_PI * k / 10), 0));
    // The shell has no crossing. The figure eight passes through the origin at k = 0 and again at
    // k = 5, so its single crossing gives two parameters.
    for (const bool crossed : {false, true})
    {
        const std::vector<C3Point>& pts = crossed ? eight : shell;
        // Simple knots 0 to n - 1 with interval n make the curve periodic, closing without a
        // repeated point.
        std::vector<double> knots;
        for (size_t k = 0; k < pts.size(); ++k)
            knots.push_back(static_cast<double>(k));
        std::vector<C3Point> small;
        // Scaling by a power of two is exact in floating point, so the small curve has precisely
        // the same shape and any difference in the result comes from the search.
        for (const C3Point& p : pts)
            small.push_back(p * std::ldexp(1.0, -23));
        auto large = MakeCurve(3, knots, static_cast<double>(pts.size()), pts);
        auto tiny = MakeCurve(3, knots, static_cast<double>(pts.size()), small);
        CRealArray expected, found;
        ASSERT_EQ(RC_SUCCESS, large->SelfIntersect(expected, 1.9e-6));
        EXPECT_EQ(crossed ? 2 : 0, expected.Size());
        ASSERT_EQ(RC_SUCCESS, tiny->SelfIntersect(found, 1.9e-6 * std::ldexp(1.0, -23)));
        ASSERT_EQ(expected.Size(), found.Size());
        // Scaling the points leaves the knots alone, so the parameters of both curves can be
        // compared directly.
        for (int k = 0; k < found.Size(); ++k)
            EXPECT_NEAR(expected[k], found[k], 1e-6);
    }
}

// On a unit circle the arc length equals the angle, so a copy run by length s must be at (cos s,
// sin s) with a derivative of norm 1, over a domain of length pi / 2.
TEST(NURBSEditTest, ArcLengthCopyRunsAtUnitSpeed)
{
    auto q = QuarterCircle();
    CCurve* out = nullptr;
    ASSERT_EQ(RC_SUCCESS, q->ArcLengthCopy(0.0, 1.0, out));
    std::unique_ptr<CCurve> copy(out);
    ASSERT_EQ(TYPE_MAPPED, copy->Type());
    EXPECT_NEAR(M_PI / 2, copy->End(), 1e-9);
    for (int i = 0; i <= 10; ++i)
    {
        const double s = copy->End() * i / 10;
        C3Point p, d;
        ASSERT_EQ(RC_SUCCESS, copy->Evaluate(s, p, d));
        // The map samples each span at degree-many steps only: close to arc length, not exact.
        ExpectNear(C3Point(std::cos(s), std::sin(s), 0), p, 1e-3);
        EXPECT_NEAR(1.0, d.Norm(), 1e-2);
    }
    C3Point end;
    copy->Evaluate(copy->End(), end);
    // The end is held far more tightly than the inside: the map may drift between its samples but
    // has to arrive at the true end.
    ExpectNear(C3Point(0, 1, 0), end, 1e-12);
}

// A stretch of a periodic curve is made as a clamped curve that is the same curve over the same parameters:
// within a span, across knots, across the seam of the stored knots, a whole period from the middle of a
// span, and beyond the first period (the domain turned as the region engine turns a closed path), for
// polynomial and rational curves of degree 2 and 3.
TEST(NURBSEditTest, StretchesOfPeriodicCurves)
{
    // Builds a closed curve with period n. Point 3 sits at knot 3.4 to make the spacing uneven,
    // and the rising z makes the closing stretch unlike the others, so a stretch taken from the
    // wrong place or period shows up.
    auto periodic = [](int degree, int n, bool rational)
    {
        std::vector<C3Point> pts;
        std::vector<double> knots, weights;
        for (int k = 0; k < n; ++k)
        {
            const double a = 6.283185307179586 * k / n;
            pts.push_back(C3Point((1 + 0.2 * std::cos(3 * a)) * std::cos(a), std::sin(a), 0.1 * k));
            knots.push_back(k == 3 ? 3.4 : k);
            if (rational)
                weights.push_back(1.0 + 0.5 * (k % 3));
        }
        return MakeCurve(degree, knots, n, pts, weights);
    };
    const struct
    {
        // start turns the domain to start .. start + 9, while the stored knots keep their seam at
        // multiples of 9. So 7.0 to 11.5 crosses the seam at 9, and 13.0 to 19.0 crosses the one
        // at 18.
        double start, from, to;
    } stretches[] = {{0, 1.2, 1.7},    {0, 0.5, 6.25},      {0, 6.5, 9.0},
                     {4.6, 7.0, 11.5}, {4.6, 4.6, 4.6 + 9}, {12.3, 13.0, 19.0}};
    for (int degree : {2, 3})
        for (bool rational : {false, true})
            for (const auto& s : stretches)
            {
                SCOPED_TRACE("degree " + std::to_string(degree) + (rational ? " rational" : "") + " from " +
                             std::to_string(s.from) + " to " + std::to_string(s.to));
                auto c = periodic(degree, 9, rational);
                ASSERT_GT(c->Period(), 0.0);
                ASSERT_EQ(RC_SUCCESS, c->SetDomain(s.start, s.start + 9));
                CCurve* part = nullptr;
                ASSERT_EQ(RC_SUCCESS, c->Subset(s.from, s.to, part));
                std::unique_ptr<CCurve> sub(part);
                ASSERT_NE(nullptr, sub);
                EXPECT_EQ(0.0, sub->Period());
                EXPECT_NEAR(s.from, sub->Start(), 1e-12);
                EXPECT_NEAR(s.to, sub->End(), 1e-12);
                for (int k = 0; k <= 40; ++k)
                {
                    const double t = s.from + (s.to - s.from) * k / 40;
                    C3Point p, q;
                    ASSERT_EQ(RC_SUCCESS, c->Evaluate(t, p));
                    // At k = 40 rounding can put t a hair past the end of the piece, which unlike
                    // its periodic source has nothing beyond, so t is held to the end.
                    ASSERT_EQ(RC_SUCCESS, sub->Evaluate(std::min(t, sub->End()), q));
                    ExpectNear(p, q, 1e-12);
                }
                // Cut further as any clamped curve.
                CCurve* first = nullptr;
                CCurve* second = nullptr;
                const double mid = (s.from + s.to) / 2;
                ASSERT_EQ(RC_SUCCESS, static_cast<CNURBS*>(sub.get())->Split(mid, SIDE_BOTH, first, second));
                std::unique_ptr<CCurve> a(first), b(second);
                C3Point p, q;
                c->Evaluate(mid, p);
                b->GetStartPoint(q);
                ExpectNear(p, q, 1e-12);
            }
    // More than a period is no stretch of the curve.
    auto c = periodic(2, 9, false);
    // The domain is made two periods long so that 1 to 11 lies inside it. The refusal then comes
    // from the length 10 exceeding the period 9, not from the limits.
    ASSERT_EQ(RC_SUCCESS, c->SetDomain(0, 18));
    CCurve* part = nullptr;
    EXPECT_NE(RC_SUCCESS, c->Subset(1.0, 11.0, part));
    EXPECT_EQ(nullptr, part);
}
