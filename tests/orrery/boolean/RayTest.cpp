/*
 * Checks how boolean paths and path lists answer rays: counting crossings, telling the side on
 * which a ray leaves, finding the nearest loop, and using this to hit-test, orient and classify.
 * Small squares with known corners, and one circle, give results that can be worked out by hand.
 * The single-path tests call Intercept and Locate directly, while the list tests go through
 * HitTest, Orient and Classify. Those list tests seed the kernel's random generator first, so that
 * a run can be repeated.
 */
#include "orrery/boolean/BooleanPath.h"
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/QvRand.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <utility>
#include <vector>

namespace
{
using Pts = std::vector<std::pair<double, double>>;

// Joins consecutive points by lines, the last one back to the first, so pts must not repeat its
// first point. dx and dy shift the whole loop. The caller deletes the result or adds it to a list.
CBooleanPath* Loop(const Pts& pts, double dx = 0.0, double dy = 0.0)
{
    auto* p = new CBooleanPath(1, 1, 0);
    for (size_t i = 0; i < pts.size(); ++i)
    {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % pts.size()];
        p->AcceptCurve(
            new CLine(C3Point(a.first + dx, a.second + dy, 0), C3Point(b.first + dx, b.second + dy, 0)), 1e-6,
            0);
    }
    return p;
}

// The order of corners matters: edge 0 is the bottom edge running towards +x, which the side test
// and the classification test rely on. The second constant is the same square run clockwise.
const Pts kSquare = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
const Pts kSquareCw = {{0, 0}, {0, 2}, {2, 2}, {2, 0}};
} // namespace

// A ray through a corner meets both edges that join there, yet has to count 1, or the parity that
// tells inside from outside would be wrong. From (-1,-1) along the diagonal it passes two corners
// and counts 2.
TEST(RayTest, InterceptCountsJointsOnceAndGrazingNotAtAll)
{
    struct Case
    {
        const char* name;
        C3Point origin;
        C3Point dir;
        int crossings;
    };
    const Case cases[] = {
        {"through the middle of an edge", C3Point(1, 1, 0), C3Point(1, 0, 0), 1},
        {"through a corner", C3Point(1, 1, 0), C3Point(1, 1, 0), 1},
        {"from outside through two edges", C3Point(-1, 1, 0), C3Point(1, 0, 0), 2},
        {"from outside through two corners", C3Point(-1, -1, 0), C3Point(1, 1, 0), 2},
        {"missing the square", C3Point(-1, 3, 0), C3Point(1, 0, 0), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBooleanPath* square = Loop(kSquare);
        CRay ray(c.origin, c.dir);
        int crossings = 0;
        // Starting from 5 shows that Intercept itself sets the value to 0.
        int onPath = 5;
        ASSERT_EQ(square->Intercept(&ray, 1, crossings, onPath), RC_SUCCESS);
        EXPECT_EQ(crossings, c.crossings);
        EXPECT_EQ(onPath, 0);
        delete square;
    }
}

// The circle has its centre at (0,1) and radius 1, so the ray along the x axis touches it at the
// origin. The arc begins and ends at (1,1), so the touch is not at its joint.
TEST(RayTest, TangentialTouchOfAnArcIsNoCrossing)
{
    CBooleanPath circle(1, 1, 0);
    circle.AcceptCurve(
        new CEllipArc(C3Point(0, 1, 0), C3Point(1, 0, 0), C3Point(0, 1, 0), 0.0, 6.283185307179586), 1e-6, 0);
    CRay ray(C3Point(-3, 0, 0), C3Point(1, 0, 0));
    int crossings = 0;
    int onPath = 0;
    ASSERT_EQ(circle.Intercept(&ray, 1, crossings, onPath), RC_SUCCESS);
    EXPECT_EQ(crossings, 0);
}

TEST(RayTest, RayStartingOnAPathDecidesItsSide)
{
    struct Case
    {
        const char* name;
        C3Point dir;
        long rc;
        int onPath;
    };
    // The bottom edge runs towards +x: leaving to its left is the same way round as the edge.
    const Case cases[] = {
        {"to the left", C3Point(0, 1, 0), RC_SUCCESS, 1},
        {"to the right", C3Point(0, -1, 0), RC_SUCCESS, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBooleanPath* square = Loop(kSquare);
        CRay ray(C3Point(1, 0, 0), c.dir);
        int crossings = 0;
        int onPath = 0;
        // With 0 as second argument onPath carries the side: 1 to the left of the edge, -1 to the
        // right.
        EXPECT_EQ(square->Intercept(&ray, 0, crossings, onPath), c.rc);
        EXPECT_EQ(onPath, c.onPath);
        int counted = 0;
        // With 1 as second argument the same ray reports 1 for both directions, so the sign cannot
        // be read from this form.
        ASSERT_EQ(square->Intercept(&ray, 1, crossings, counted), RC_SUCCESS);
        EXPECT_EQ(counted, 1);
        delete square;
    }
}

TEST(RayTest, HitTestOfPointsInsideOutsideAndOnTheBoundary)
{
    struct Case
    {
        const char* name;
        C3Point p;
        int inside;
    };
    // The second and third loops form a ring: (5,1) lies within both and is outside, (4.25,1) lies
    // within the outer one alone and is inside. A point on an edge counts as outside.
    const Case cases[] = {
        {"inside", C3Point(1, 1, 0), 1},         {"outside", C3Point(3, 1, 0), 0},
        {"on an edge", C3Point(1, 0, 0), 0},     {"in the hole", C3Point(1, 1, 0) + C3Point(4, 0, 0), 0},
        {"in the ring", C3Point(4.25, 1, 0), 1},
    };
    CPathList list;
    list.Add(Loop(kSquare));
    list.Add(Loop({{4, 0}, {6, 0}, {6, 2}, {4, 2}}));
    list.Add(Loop({{4.5, 0.5}, {5.5, 0.5}, {5.5, 1.5}, {4.5, 1.5}}));
    QvSrand(0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list.HitTest(c.p), c.inside);
    }
}

TEST(RayTest, OrientPutsEveryRegionOnTheLeftAndStrikesDuplicates)
{
    struct Case
    {
        const char* name;
        std::vector<Pts> loops;
        int kept;
        // One expected orientation for each kept loop, in list order, 1 for counter-clockwise and
        // -1 for clockwise. There must be as many as kept says, since they are indexed without a
        // check.
        std::vector<int> signs;
    };
    const Pts hole = {{0.5, 0.5}, {1.5, 0.5}, {1.5, 1.5}, {0.5, 1.5}};
    // Coinciding loops are all struck out, whichever way they run; even with three of them no odd
    // one is left over.
    const Case cases[] = {
        {"counter-clockwise stays", {kSquare}, 1, {1}},
        {"clockwise is reversed", {kSquareCw}, 1, {1}},
        {"a hole runs clockwise", {kSquare, hole}, 2, {1, -1}},
        {"two identical loops", {kSquare, kSquare}, 0, {}},
        {"three identical loops", {kSquare, kSquareCw, kSquare}, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QvSrand(0);
        CPathList list;
        for (const Pts& l : c.loops)
            list.Add(Loop(l));
        ASSERT_EQ(list.Orient(), RC_SUCCESS);
        ASSERT_EQ(list.Size(), c.kept);
        for (int i = 0; i < list.Size(); ++i)
        {
            // Zero is neither expected value, so a sign left unset would fail.
            int sign = 0;
            list.Path(i)->Orientation(sign);
            EXPECT_EQ(sign, c.signs[i]);
        }
    }
}

TEST(RayTest, LocateReportsTheNearestLoopAndTies)
{
    CBooleanPath* a = Loop({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    CBooleanPath* b = Loop({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 1e-4, 0.0);
    CBooleanPath* far = Loop({{-1, -1}, {9, -1}, {9, 9}, {-1, 9}});
    CRay ray(C3Point(1, 1, 0), C3Point(1, 0, 0));

    // nearest and where carry over from call to call: nearest goes in as the best distance so far
    // and comes out lowered when a loop is closer. The order far, a, b therefore matters, with
    // distances 8, 3 and 3.0001.
    double nearest = DBL_MAX;
    int where = -1;
    int inside = 0;
    ASSERT_EQ(far->Locate(&ray, nearest, where, inside), RC_SUCCESS);
    EXPECT_EQ(where, 1);
    EXPECT_EQ(inside, 1);
    EXPECT_NEAR(nearest, 8.0, 1e-12);
    ASSERT_EQ(a->Locate(&ray, nearest, where, inside), RC_SUCCESS);
    EXPECT_EQ(where, 1) << "a nearer loop";
    EXPECT_NEAR(nearest, 3.0, 1e-12);
    ASSERT_EQ(b->Locate(&ray, nearest, where, inside), RC_SUCCESS);
    EXPECT_EQ(where, 2) << "a tie within 3e-4";

    // Loop b is met at 3.0001, which is not below 3.0, so this form reports nothing where the
    // other one reported a tie.
    double nearest3 = 3.0;
    ASSERT_EQ(b->Locate(&ray, nearest3, where), RC_SUCCESS);
    EXPECT_EQ(where, 0) << "the three-argument form takes only a strictly nearer loop";

    CRay onPath(C3Point(4, 1, 0), C3Point(1, 0, 0));
    // The earlier best of about 3 is dropped, so that it cannot influence this separate check.
    nearest = DBL_MAX;
    inside = 0;
    ASSERT_EQ(a->Locate(&onPath, nearest, where, inside), RC_SUCCESS);
    EXPECT_EQ(where, 0);
    EXPECT_EQ(inside, 0) << "a ray starting on the path decides nothing";
    delete a;
    delete b;
    delete far;
}

TEST(RayTest, ClassifyAgainstAnotherOperand)
{
    struct Case
    {
        const char* name;
        Pts piece;
        // Expected status of the piece: 2 inside, 3 outside, 1 or -1 on the boundary along or
        // against the other edge. otherStatus belongs to the matching part of the square, which
        // becomes 4 when the piece lies on it and stays 0 otherwise.
        int status;
        int otherStatus;
    };
    // Open pieces: one edge each, classified against the square.
    const Case cases[] = {
        {"inside", {{0.5, 0.5}, {1.5, 0.5}}, 2, 0},
        {"outside", {{3, 0}, {4, 0}}, 3, 0},
        {"on the boundary the same way", {{0.5, 0}, {1.5, 0}}, 1, 4},
        {"on the boundary the other way", {{1.5, 0}, {0.5, 0}}, -1, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QvSrand(0);
        CPathList other;
        // The square as four separate pieces, as after splitting.
        for (int i = 0; i < 4; ++i)
        {
            auto* edge = new CBooleanPath(0, 1, 0);
            const auto& a = kSquare[i];
            const auto& b = kSquare[(i + 1) % 4];
            // Cutting at 0.5 and 1.5 lets the boundary pieces coincide with a whole path of the
            // square instead of a part of one.
            if (i == 0)
            {
                // The bottom edge cut where the piece lies.
                edge->AcceptCurve(new CLine(C3Point(0, 0, 0), C3Point(0.5, 0, 0)), 1e-6, 0);
                other.Add(edge);
                edge = new CBooleanPath(0, 1, 0);
                edge->AcceptCurve(new CLine(C3Point(0.5, 0, 0), C3Point(1.5, 0, 0)), 1e-6, 0);
                other.Add(edge);
                edge = new CBooleanPath(0, 1, 0);
                edge->AcceptCurve(new CLine(C3Point(1.5, 0, 0), C3Point(2, 0, 0)), 1e-6, 0);
                other.Add(edge);
                continue;
            }
            edge->AcceptCurve(new CLine(C3Point(a.first, a.second, 0), C3Point(b.first, b.second, 0)), 1e-6,
                              0);
            other.Add(edge);
        }
        CPathList mine;
        auto* piece = new CBooleanPath(0, 1, 0);
        piece->AcceptCurve(new CLine(C3Point(c.piece[0].first, c.piece[0].second, 0),
                                     C3Point(c.piece[1].first, c.piece[1].second, 0)),
                           1e-6, 0);
        mine.Add(piece);
        ASSERT_EQ(mine.Classify(other), RC_SUCCESS);
        EXPECT_EQ(piece->Status(), c.status);
        // Path(1) is the part from 0.5 to 1.5, because the bottom edge is added first and in three
        // parts. Changing the order of the Add calls would make this look at another edge.
        EXPECT_EQ(other.Path(1)->Status(), c.otherStatus);
    }
}
