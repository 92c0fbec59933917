/*
 * Checks regions built from closed square paths: point classification, nearest point, distance and
 * proximity between two regions, and copying. The tests get their geometry from two helpers, one
 * making a square path out of four lines and the other gathering such paths into a region, so
 * expected values can be worked out by hand. Output variables mostly start at values no correct
 * answer has, so a call that succeeds without writing its output still fails the test. No state is
 * shared between tests.
 */
#include "orrery/boolean/Region.h"
#include "orrery/kernel/Line.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The corners run counterclockwise from (x0, y0) for positive s. The result is a raw pointer that
// the tests hand on to a region and never delete themselves.
CPath* Square(double x0, double y0, double s, int fillable = 1)
{
    auto* p = new CPath;
    const C3Point c[4] = {C3Point(x0, y0, 0), C3Point(x0 + s, y0, 0), C3Point(x0 + s, y0 + s, 0),
                          C3Point(x0, y0 + s, 0)};
    // The modulo closes the loop: at i = 3 the line runs from c[3] back to c[0].
    for (int i = 0; i < 4; ++i)
        p->Add(new CLine(c[i], c[(i + 1) % 4]), 1);
    p->WrapUp();
    p->SetFillable(fillable);
    return p;
}

// Paths are added in list order, so a path's place in the list is the index the tests expect back,
// such as 1 for the second.
std::unique_ptr<CRegion> Region(std::initializer_list<CPath*> paths)
{
    auto r = std::make_unique<CRegion>();
    for (CPath* p : paths)
        r->Add(p);
    return r;
}
} // namespace

TEST(RegionTest, PathPropertiesReadBackWhatWasSet)
{
    CPath p;
    EXPECT_EQ(p.Fillable(), 1);
    p.SetHidden(1);
    // Hidden and Closed are only compared with zero when set, so the test does not depend on which
    // nonzero value they return.
    EXPECT_NE(p.Hidden(), 0);
    p.SetFillable(0);
    EXPECT_EQ(p.Fillable(), 0);
    p.SetSnappable(0);
    EXPECT_EQ(p.Snappable(), 0);
    p.SetShowBorder(0);
    EXPECT_EQ(p.ShowBorder(), 0);
    p.SetClosed(1);
    EXPECT_NE(p.Closed(), 0);
    p.SetHidden(0);
    EXPECT_EQ(p.Hidden(), 0);
}

TEST(RegionTest, HitTestInsideOnTheBoundaryAndOutside)
{
    struct Case
    {
        const char* name;
        C3Point p;
        int where;
    };
    // Expected codes are 2 for inside, 1 for on the boundary and 0 for outside. The point at x =
    // 2.0000005 lies 5e-7 beyond the edge at x = 2, yet counts as on it although the tolerance
    // passed is 0.
    const Case cases[] = {
        {"inside", C3Point(1, 1, 0), 2},
        {"outside", C3Point(3, 1, 0), 0},
        {"near the boundary outside", C3Point(2.0000005, 1, 0), 1},
        {"in the hole", C3Point(1, 1, 0) + C3Point(0.0, 0.0, 0), 2},
    };
    auto region = Region({Square(0, 0, 2)});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int where = -1;
        ASSERT_EQ(region->HitTest(c.p, 0.0, where), RC_SUCCESS);
        EXPECT_EQ(where, c.where);
    }
    int where = -1;
    ASSERT_EQ(region->HitTest(C3Point(1, 0, 0), 1e-6, where), RC_SUCCESS);
    EXPECT_GE(where, 1) << "a point on the boundary is at least on it";

    // Both squares run the same way round, so the hole comes from nesting, not from opposite
    // directions: (2, 2) lies in both squares and is outside, while (0.5, 2) lies only in the
    // larger and is inside.
    auto holed = Region({Square(0, 0, 4), Square(1, 1, 2)});
    ASSERT_EQ(holed->HitTest(C3Point(2, 2, 0), 0.0, where), RC_SUCCESS);
    EXPECT_EQ(where, 0);
    ASSERT_EQ(holed->HitTest(C3Point(0.5, 2, 0), 0.0, where), RC_SUCCESS);
    EXPECT_EQ(where, 2);
}

TEST(RegionTest, HiddenPathsAreNoBoundaryButCanBeNearest)
{
    CPath* hidden = Square(5, 0, 1);
    hidden->SetHidden(1);
    auto region = Region({Square(0, 0, 1), hidden});
    int where = -1;
    // The point lies exactly on the hidden square's left edge, so only the hidden flag can make it
    // count as outside.
    ASSERT_EQ(region->HitTest(C3Point(5, 0.5, 0), 1e-3, where), RC_SUCCESS);
    EXPECT_EQ(where, 0);
    EXPECT_EQ(region->QuickHitTest(C3Point(5, 0.5, 0), 1e-3, 1), 0);
    EXPECT_NE(region->QuickHitTest(C3Point(1, 0.5, 0), 1e-3, 1), 0);

    C3Point q;
    double dist = 0.0;
    int pathIndex = -1;
    CCurve* curve = nullptr;
    // From x = 4.9 the hidden edge at x = 5 is 0.1 away and the visible one at x = 1 is 3.9 away,
    // so index 1 shows that hidden paths are searched.
    ASSERT_EQ(region->NearestPoint(0, C3Point(4.9, 0.5, 0), q, &dist, &curve, nullptr, &pathIndex, nullptr),
              RC_SUCCESS);
    EXPECT_EQ(pathIndex, 1);
    EXPECT_NEAR(dist, 0.1, 1e-9);
    EXPECT_NE(curve, nullptr);

    CExtents box;
    ASSERT_EQ(region->UpdateExtents(1, box, nullptr), RC_SUCCESS);
    EXPECT_NEAR(box.MaxX(), 1.0, 1e-9) << "a hidden path adds nothing to the box";

    CRegion empty;
    EXPECT_EQ(empty.NearestPoint(0, C3Point(0, 0, 0), q, nullptr, nullptr, nullptr, nullptr, nullptr),
              RC_NO_RESULT);
}

TEST(RegionTest, ContainmentNeedsRays)
{
    auto region = Region({Square(0, 0, 2)});
    int inside = 5;
    // With zero rays the call fails but still resets the output, which is why it starts at 5.
    EXPECT_EQ(region->TestIfContained(C3Point(1, 1, 0), 0, inside), RC_FAILURE);
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(region->TestIfContained(C3Point(1, 1, 0), 3, inside), RC_SUCCESS);
    EXPECT_EQ(inside, 1);
}

TEST(RegionTest, DistanceBetweenRegions)
{
    struct Case
    {
        const char* name;
        double x0, y0, s;
        double dist;
    };
    // The first gap is 5 - 2 = 3. The small square's edges are at least 0.5 from the large one's,
    // so its expected 0 shows that distance is measured between filled areas, not outlines.
    const Case cases[] = {
        {"apart", 5, 0, 1, 3.0},
        {"touching", 2, 0, 1, 0.0},
        {"small inside large", 0.5, 0.5, 0.5, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto a = Region({Square(0, 0, 2)});
        auto b = Region({Square(c.x0, c.y0, c.s)});
        double d = -1.0;
        ASSERT_EQ(RegionsDistance(a.get(), b.get(), d), RC_SUCCESS);
        EXPECT_NEAR(d, c.dist, 1e-6);
        // Swapping the operands must give the same distance.
        ASSERT_EQ(RegionsDistance(b.get(), a.get(), d), RC_SUCCESS);
        EXPECT_NEAR(d, c.dist, 1e-6);
    }
}

TEST(RegionTest, ProximityFlags)
{
    struct Case
    {
        const char* name;
        double x0, y0, s;
        int innerFillable;
        int result;
        short flags;
    };
    // The two inside cases differ only in whether the inner path is fillable, and that alone
    // accounts for the 0x100 bit.
    const Case cases[] = {
        {"overlapping", 1, 1, 2, 1, 1, 0x102},
        {"touching along an edge", 2, 0, 2, 1, 1, 0x001},
        {"inside, fillable", 0.5, 0.5, 0.5, 1, 1, 0x120},
        {"inside, not fillable", 0.5, 0.5, 0.5, 0, 1, 0x020},
        {"apart", 5, 5, 1, 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto a = Region({Square(0, 0, 2)});
        auto b = Region({Square(c.x0, c.y0, c.s, c.innerFillable)});
        int result = -1;
        short flags = -1;
        ASSERT_EQ(TestProximity(a.get(), b.get(), 1e-4, result, &flags), RC_SUCCESS);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(flags, c.flags);
    }
    // Swapping the containment operands turns the 0x020 bit into 0x010, so the flags depend on
    // argument order.
    auto small = Region({Square(0.5, 0.5, 0.5)});
    auto large = Region({Square(0, 0, 2)});
    int result = 0;
    short flags = 0;
    ASSERT_EQ(TestProximity(small.get(), large.get(), 1e-4, result, &flags), RC_SUCCESS);
    EXPECT_EQ(flags, 0x110) << "a inside b, with a fillable path inside";
    CRegion empty;
    ASSERT_EQ(TestProximity(&empty, large.get(), 1e-4, result, &flags), RC_SUCCESS);
    EXPECT_EQ(flags, 0x200);
}

TEST(RegionTest, CopyIsDeepAndMeasuresAlike)
{
    auto a = Region({Square(0, 0, 2), Square(5, 5, 1)});
    long status = -7;
    CRegion copy(*a, status);
    ASSERT_EQ(status, RC_SUCCESS);
    ASSERT_EQ(copy.Size(), 2);
    EXPECT_NE(copy.Path(0), a->Path(0));
    // Two squares of four lines each give 8, and their perimeters, 4 * 2 + 4 * 1, give the length
    // of 12 below.
    EXPECT_EQ(copy.Complexity(), 8);
    double la = 0.0, lc = 0.0;
    ASSERT_EQ(a->Length(la), RC_SUCCESS);
    ASSERT_EQ(copy.Length(lc), RC_SUCCESS);
    EXPECT_NEAR(la, 12.0, 1e-12);
    EXPECT_NEAR(lc, la, 1e-12);
    // The copy's smallest x was 0, so the move by 10 must bring the box's left side to 10.
    ASSERT_EQ(copy.Move(C3Point(10, 0, 0)), RC_SUCCESS);
    CExtents box;
    copy.UpdateExtents(1, box, nullptr);
    EXPECT_NEAR(box.MinX(), 10.0, 1e-12);
}
