/*
 * Checks CPlane against results worked out by hand: frame and type, signed distance, relations,
 * projection and copying. Plane coordinates follow from the frame (U, V = N x U, N), so a change
 * in how U is picked also changes what NearestPoint, ProjectPoint and Evaluate are expected to
 * return. Where a call should fail, its output is preset so that an unwanted write shows.
 */
#include "orrery/kernel/Plane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
void ExpectPoint(const C3Point& p, double x, double y, double z, double tol = 1e-12)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}
} // namespace

TEST(PlaneTest, FrameRuleAndTypes)
{
    struct Case
    {
        const char* name;
        CPlane plane;
        C3Point u;
        int type;
    };
    const double h = 1.0 / std::sqrt(2.0);
    // The type depends on the frame and origin as well as the normal. Normal (0, 1, 0) with U =
    // (1, 0, 0) is PLANE_OTHER, while PLANE_ZX has U = (0, 0, 1); the XY normal through (0, 0, 1)
    // is PLANE_OTHER too.
    const Case cases[] = {
        {"z normal", CPlane(C3Vector(0, 0, 1)), C3Point(1, 0, 0), PLANE_XY},
        {"x normal takes y hint", CPlane(C3Vector(1, 0, 0)), C3Point(0, 1, 0), PLANE_YZ},
        {"y normal keeps x", CPlane(C3Vector(0, 1, 0)), C3Point(1, 0, 0), PLANE_OTHER},
        {"zx type", CPlane(PLANE_ZX), C3Point(0, 0, 1), PLANE_ZX},
        {"diagonal", CPlane(C3Vector(1, 1, 0)), C3Point(h, -h, 0), PLANE_OTHER},
        {"moved origin", CPlane(C3Point(0, 0, 1), C3Vector(0, 0, 1), nullptr), C3Point(1, 0, 0), PLANE_OTHER},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const C3Point u = c.plane.GetUAxis().AsPoint();
        ExpectPoint(u, c.u.x, c.u.y, c.u.z);
        EXPECT_EQ(c.plane.PlaneType(), c.type);
    }
    // Plane coordinates of the diagonal plane are those of the frame (U, N x U, N).
    const CPlane d(C3Vector(1, 1, 0));
    double u, v, w;
    C3Point foot;
    // N = (h, h, 0) and U = (h, -h, 0), so the point (1, 0, 2) has u = h and w = h, and its foot
    // is the point minus w * N.
    ASSERT_EQ(d.NearestPoint(C3Point(1, 0, 2), foot, u, v, w), 0);
    EXPECT_NEAR(u, h, 1e-12);
    EXPECT_NEAR(w, h, 1e-12);
    EXPECT_NEAR(v, -2.0, 1e-12); // V = N x U = (0, 0, -1)
    ExpectPoint(foot, 0.5, -0.5, 2);
}

TEST(PlaneTest, DistanceMirrorAndRelations)
{
    const CPlane p(C3Point(0, 0, 1), C3Vector(0, 0, 1), C3Vector(1, 0, 0));
    // The distance is negative on the side the normal points to: plane height 1 minus point height
    // 3 gives -2.
    EXPECT_EQ(p.DistanceTo(C3Point(0, 0, 3)), -2.0);
    ExpectPoint(p.Mirror(C3Point(0, 0, 3)), 0, 0, -1);
    EXPECT_TRUE(p.IsOnPlane(C3Point(5, -3, 1)));
    EXPECT_FALSE(p.IsOnPlane(C3Point(5, -3, 1.01)));

    const CPlane up(C3Vector(0, 0, 1));
    const CPlane down(C3Vector(0, 0, -1));
    const CPlane side(C3Vector(1, 0, 0));
    EXPECT_TRUE(up.IsParallelTo(p));
    // Opposite normals do not count as parallel, while a different origin, as in p, does not
    // matter.
    EXPECT_FALSE(up.IsParallelTo(down));
    EXPECT_TRUE(up.IsPerpendicularTo(side));
    EXPECT_TRUE(up.Equal(CPlane()));
    EXPECT_FALSE(up.Equal(p));

    const CPlane x(C3Point(1, 0, 0), C3Vector(1, 0, 0), nullptr);
    const CPlane y(C3Point(0, 2, 0), C3Vector(0, 1, 0), nullptr);
    const CPlane z(C3Point(0, 0, 3), C3Vector(0, 0, 1), nullptr);
    C3Point q;
    ASSERT_EQ(x.IntersectWith(y, z, q), 1);
    ExpectPoint(q, 1, 2, 3);
    C3Point untouched(9, 9, 9);
    EXPECT_EQ(up.IntersectWith(down, side, untouched), 0);
    ExpectPoint(untouched, 9, 9, 9);
}

TEST(PlaneTest, ProjectPoints)
{
    const CPlane xy;
    struct Case
    {
        const char* name;
        C3Vector dir;
        long rc;
        C3Point expected;
    };
    // From (1, 2, 5) the slanted direction reaches z = 0 at parameter 5 and its negative at -5, so
    // both land on (6, 2, 0). The parallel case must leave the preset (7, 7, 7).
    const Case cases[] = {
        {"straight down", C3Vector(0, 0, -1), 0, C3Point(1, 2, 0)},
        {"slanted", C3Vector(1, 0, -1), 0, C3Point(6, 2, 0)},
        {"slanted upward", C3Vector(-1, 0, 1), 0, C3Point(6, 2, 0)},
        {"parallel", C3Vector(1, 0, 0), -1, C3Point(7, 7, 7)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        C3Point out(7, 7, 7);
        EXPECT_EQ(xy.ProjectPoint(C3Point(1, 2, 5), c.dir, out, false), c.rc);
        ExpectPoint(out, c.expected.x, c.expected.y, c.expected.z);
    }
    const CPlane raised(C3Point(0, 0, 1), C3Vector(0, 0, 1), C3Vector(0, 1, 0));
    C3Point pc;
    ASSERT_EQ(raised.ProjectPoint(C3Point(1, 2, 5), C3Vector(0, 0, 1), pc, true), 0);
    ExpectPoint(pc, 2, -1, 0); // U = +y, V = N x U = -x
    C3Vector v;
    // A vector has no position, so the result has z = 0 and not the plane's height 1.
    ASSERT_EQ(raised.ProjectVector(C3Vector(1, 0, 3), C3Vector(0, 0, -1), v, false), 0);
    ExpectPoint(v.AsPoint(), 1, 0, 0);
}

TEST(PlaneTest, TransformAndCopies)
{
    CPlane p(C3Point(0, 0, 1), C3Vector(0, 0, 1), nullptr);
    CAffine move;
    move.SetMove(C3Point(0, 0, 2));
    CSurface* out = nullptr;
    ASSERT_EQ(p.TransformCopy(move, out), 0);
    std::unique_ptr<CSurface> owned(out);
    EXPECT_EQ(static_cast<CPlane*>(out)->GetOrigin(), C3Point(0, 0, 3));
    EXPECT_EQ(p.GetOrigin(), C3Point(0, 0, 1));
    // The copy was moved after its cache was dropped: projections see the new origin.
    C3Point q;
    ASSERT_EQ(static_cast<CPlane*>(out)->ProjectPoint(C3Point(1, 1, 9), C3Vector(0, 0, 1), q, false), 0);
    ExpectPoint(q, 1, 1, 3);

    CPlane copy(p);
    // If projection data from the old origin survived in the copy, the hit would stay at z = 1.
    copy.SetOrigin(C3Point(0, 0, -4));
    ASSERT_EQ(copy.ProjectPoint(C3Point(1, 1, 9), C3Vector(0, 0, 1), q, false), 0);
    ExpectPoint(q, 1, 1, -4);
    C3Point e;
    ASSERT_EQ(p.Evaluate(2, 3, e), 0);
    ExpectPoint(e, 2, 3, 1);
}
