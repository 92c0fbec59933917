/*
 * Answers geometric questions about regions made of paths: whether a point is inside, what lies
 * nearest, how large a region is, and how two regions lie to each other. Most single-region
 * methods loop over the paths, skip null entries and combine the paths' own answers. The
 * two-region functions first compare boundaries path by path, and only when these stay apart do
 * they test containment both ways, since one region can lie wholly inside the other. Containment
 * rests on random rays, and tolerances are raised in proportion to the regions' size.
 */
#include "orrery/boolean/Region.h"

#include "orrery/boolean/Boolean.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/NoThrow.h"
#include "orrery/kernel/QvRand.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

// PathDistance answers RC_NO_RESULT when its last curve pair had no nearest points; its distance from the
// other pairs still stands, so that answer is no failure here.
namespace
{
// The least tolerance of the point and proximity tests, and the distance below which two regions touch, as
// fractions of the regions' size (at unit size, the lengths themselves).
constexpr double kMinTol = 1e-6;

// The larger side of the regions' boxes (hidden paths included), or 1 when there is none.
double RegionSize(const CRegion& a, const CRegion* b = nullptr)
{
    CExtents box;
    for (const CRegion* r : {&a, b})
        if (r)
            for (int i = 0; i < r->Size(); ++i)
                if (r->Path(i))
                    r->Path(i)->UpdateExtents(1, box, nullptr);
    // A region shrunk to a single point also gives 1, so the tolerances derived from this size
    // stay above zero.
    const double size = std::max(box.MaxX() - box.MinX(), box.MaxY() - box.MinY());
    return std::isfinite(size) && size > 0.0 ? size : 1.0;
}
// Limits both the points tried per path and the rays tried per point, so one path costs at most 25
// rays.
constexpr int kContainAttempts = 5;

// Whether region a lies in region b, judged by a random point of each of a's paths.
struct Containment
{
    // Starts at 1 and drops to 0 at the first path found outside, so it stays set only while no
    // path has been found outside.
    int inside = 1;
    // Set when the tested region has no path with a curve; inside is then 0.
    bool empty = false;
    // Set once a fillable path is found inside, and kept even if a later path turns out to lie
    // outside.
    bool fillableInside = false;
};

// One point on the first curve stands for a whole path. That is enough only when the boundaries do
// not cross, which is why the callers compare path distances first.
long Contained(CRegion& a, CRegion& b, Containment& out)
{
    out = Containment();
    long rc = RC_SUCCESS;
    bool anyCurves = false;
    for (int i = 0; i < a.Size(); ++i)
    {
        CPath* path = a.Path(i);
        if (!path || path->FirstIndex() < 0)
            continue;
        anyCurves = true;
        CCurve* first = path->Curve(path->FirstIndex());
        for (int attempt = 0; attempt < kContainAttempts; ++attempt)
        {
            double t = 0.0;
            C3Point p, tangent;
            rc = first->RandomPoint(t, p, tangent);
            // A failed draw, or a point whose rays give no answer, uses up one attempt and a new
            // point is tried.
            if (rc != RC_SUCCESS)
                continue;
            int inside = 0;
            rc = b.TestIfContained(p, kContainAttempts, inside);
            if (rc != RC_SUCCESS)
                continue;
            out.inside = inside;
            // One path outside settles the question, so the remaining paths are not tested.
            if (!inside)
                return rc;
            if (path->Fillable())
                out.fillableInside = true;
            break;
        }
    }
    // Without this, a region with no curves would keep the initial 1 and count as contained.
    if (!anyCurves)
    {
        out.inside = 0;
        out.empty = true;
    }
    return rc;
}

// Feeds every closed fillable path of the region to the engine as one operand.
long FeedRegion(CBoolean& engine, CRegion& region)
{
    for (int i = 0; i < region.Size(); ++i)
    {
        CPath* path = region.Path(i);
        if (!path)
            continue;
        long rc = engine.NewPathIn(path->Closed() ? 0x10 : 0, path->Fillable(), 0);
        // The engine does not want this path, so its curves are skipped and feeding goes on with
        // the next one.
        if (rc == RC_NO_RESULT)
            continue;
        if (rc != RC_SUCCESS)
            return rc;
        for (int k = 0; k < path->Size(); ++k)
        {
            CCurve* curve = path->Curve(k);
            if (!curve)
                continue;
            // The engine receives a clone so that the region keeps its own curves; the clone is
            // not deleted here.
            CCurve* clone = curve->Clone();
            if (!clone)
                return RC_NO_MEMORY;
            rc = engine.AcceptCurve(clone, 0);
            if (rc != RC_SUCCESS)
                return rc;
        }
        rc = engine.EndPathIn();
        if (rc != RC_SUCCESS)
            return rc;
    }
    // Closes the operand, so two calls of this function give the engine two operands.
    return engine.Operate(0);
}
} // namespace

// Copies path by path and reports through status, as a constructor returns nothing. Null entries
// are dropped, so indices can shift: a source holding A, null, B gives a copy with B at index 1.
// After a failure the region keeps the paths copied so far.
CRegion::CRegion(const CRegion& source, long& status)
{
    status = RC_SUCCESS;
    for (int i = 0; i < source.Size(); ++i)
    {
        const CPath* from = source.Path(i);
        if (!from)
            continue;
        CPath* copy = new (std::nothrow) CPath(*from, status);
        if (!copy)
        {
            status = RC_NO_MEMORY;
            return;
        }
        // The copy belongs to the region only after a successful Add, so both failure branches
        // delete it here.
        if (status != RC_SUCCESS)
        {
            delete copy;
            return;
        }
        status = Add(copy);
        if (status != RC_SUCCESS)
        {
            delete copy;
            return;
        }
    }
}

// Applies the even-odd rule: a point between an outer loop and its hole gives 1 crossing and is
// inside, a point in the hole gives 2 and is outside. An empty region contains nothing and
// succeeds. With maxRays at 0 no ray is cast and RC_FAILURE is returned.
long CRegion::TestIfContained(const C3Point& p, int maxRays, int& inside)
{
    return StatusOf(
        [&]() -> long
        {
            inside = 0;
            if (Size() == 0)
                return RC_SUCCESS;
            long rc = RC_FAILURE;
            for (int r = 0; r < maxRays; ++r)
            {
                // Each attempt takes a fresh direction and a fresh count, so a ray that gave no
                // answer leaves nothing behind.
                CRay ray(p, RandomRayDirection());
                int crossings = 0;
                // Hidden paths count here, unlike in the boundary tests of HitTest and
                // QuickHitTest.
                for (int i = 0; i < Size(); ++i)
                    if (Path(i))
                        rc = Path(i)->UpdateIntercepts(&ray, crossings);
                if (rc == RC_SUCCESS)
                {
                    inside = crossings % 2;
                    return RC_SUCCESS;
                }
            }
            return rc;
        });
}

// Sets where to 0 for a miss, 1 for a point within tol of a visible path and 2 for a point inside.
// If the containment test gives no answer, the boundary result stands and the call still succeeds.
long CRegion::HitTest(const C3Point& p, double tol, int& where)
{
    return StatusOf(
        [&]() -> long
        {
            // For a region 500 across, a tolerance below 5e-4 is raised to 5e-4.
            tol = std::max(tol, kMinTol * RegionSize(*this));
            // A fixed seed before the random rays makes repeated calls with the same input draw
            // the same numbers.
            QvSrand(0);
            where = 0;
            for (int i = 0; i < Size(); ++i)
            {
                CPath* path = Path(i);
                if (!path || path->Hidden())
                    continue;
                double dist = DBL_MAX;
                if (path->NearestPoint(p, nullptr, &dist, nullptr, nullptr, nullptr) == RC_SUCCESS &&
                    dist <= tol)
                {
                    where = 1;
                    break;
                }
            }
            // Runs even after a boundary hit and overrides it, so a point just inside the edge
            // gives 2, not 1.
            int inside = 0;
            if (TestIfContained(p, 5, inside) == RC_SUCCESS && inside)
                where = 2;
            return RC_SUCCESS;
        });
}

// Tests containment first, the reverse of HitTest, and answers 1 for a point inside. Otherwise the
// first nonzero answer from a visible path is returned as it is, in list order and not by
// distance. A nonzero noContainment limits the test to the paths themselves.
int CRegion::QuickHitTest(const C3Point& p, double tol, int noContainment)
{
    if (!noContainment)
    {
        int inside = 0;
        if (TestIfContained(p, 4, inside) == RC_SUCCESS && inside)
            return 1;
    }
    tol = std::max(tol, kMinTol * RegionSize(*this));
    for (int i = 0; i < Size(); ++i)
    {
        CPath* path = Path(i);
        if (!path || path->Hidden())
            continue;
        const int hit = path->HitTest(p, tol);
        if (hit)
            return hit;
    }
    return 0;
}

long CRegion::NearestPoint(int snappableOnly, const C3Point& p, C3Point& q, double* dist, CCurve** curve,
                           double* t, int* pathIndex, int* curveIndex) const
{
    return StatusOf(
        [&]() -> long
        {
            // Cleared at the start so that a caller who gets RC_NO_RESULT sees a null curve; the
            // other outputs are written only on success.
            if (curve)
                *curve = nullptr;
            double best = DBL_MAX;
            CCurve* bestCurve = nullptr;
            C3Point bestFoot;
            double bestT = 0.0;
            int bestPath = -1;
            int bestIndex = -1;
            for (int i = 0; i < Size(); ++i)
            {
                CPath* path = Path(i);
                if (!path || (snappableOnly && !path->Snappable()))
                    continue;
                C3Point foot;
                double d = DBL_MAX;
                CCurve* c = nullptr;
                double tt = 0.0;
                int index = -1;
                // A path without a nearest point is passed over and does not end the search.
                if (path->NearestPoint(p, &foot, &d, &c, &tt, &index) != RC_SUCCESS || !c)
                    continue;
                // The strict comparison keeps the earlier path when two are equally near.
                if (d < best)
                {
                    best = d;
                    bestCurve = c;
                    bestFoot = foot;
                    bestT = tt;
                    bestPath = i;
                    bestIndex = index;
                }
            }
            if (!bestCurve)
                return RC_NO_RESULT;
            q = bestFoot;
            if (dist)
                *dist = best;
            if (curve)
                *curve = bestCurve;
            if (t)
                *t = bestT;
            if (pathIndex)
                *pathIndex = bestPath;
            if (curveIndex)
                *curveIndex = bestIndex;
            return RC_SUCCESS;
        });
}

// Does not reset box, so a caller can gather several regions in one box. Hidden paths are left
// out, while RegionSize asks the paths directly and so includes them.
long CRegion::UpdateExtents(int exact, CExtents& box, CAffine* transform) const
{
    for (int i = 0; i < Size(); ++i)
    {
        CPath* path = Path(i);
        if (!path || path->Hidden())
            continue;
        const long rc = path->UpdateExtents(exact, box, transform);
        if (rc != RC_SUCCESS)
            return rc;
    }
    return RC_SUCCESS;
}

// A null transform changes nothing and succeeds. Hidden paths are transformed too. A failure stops
// the loop, and paths before the failing one stay transformed.
long CRegion::Transform(CTransform* transform)
{
    if (!transform)
        return RC_SUCCESS;
    for (int i = 0; i < Size(); ++i)
    {
        if (!Path(i))
            continue;
        const long rc = Path(i)->Transform(transform);
        if (rc != RC_SUCCESS)
            return rc;
    }
    return RC_SUCCESS;
}

// As with Transform, a failure leaves the earlier paths moved.
long CRegion::Move(const C3Point& delta)
{
    for (int i = 0; i < Size(); ++i)
    {
        if (!Path(i))
            continue;
        const long rc = Path(i)->Move(delta);
        if (rc != RC_SUCCESS)
            return rc;
    }
    return RC_SUCCESS;
}

// Includes hidden paths. On failure length holds the sum of the paths before the failing one.
long CRegion::Length(double& length) const
{
    length = 0.0;
    for (int i = 0; i < Size(); ++i)
    {
        if (!Path(i))
            continue;
        double l = 0.0;
        const long rc = Path(i)->Length(l);
        if (rc != RC_SUCCESS)
            return rc;
        length += l;
    }
    return RC_SUCCESS;
}

int CRegion::Complexity() const
{
    int n = 0;
    for (int i = 0; i < Size(); ++i)
        if (Path(i))
            n += Path(i)->Complexity();
    return n;
}

long RegionsDistance(CRegion* a, CRegion* b, double& dist)
{
    return StatusOf(
        [&]() -> long
        {
            // Stays infinite when either region has no paths: no pair is measured, and neither
            // containment test reports inside.
            dist = HUGE_VAL;
            const double touch = kMinTol * RegionSize(*a, b);
            for (int i = 0; i < a->Size(); ++i)
                for (int k = 0; k < b->Size(); ++k)
                {
                    if (!a->Path(i) || !b->Path(k))
                        continue;
                    double d = HUGE_VAL;
                    const long rc = PathDistance(a->Path(i), b->Path(k), d, 0.0);
                    if (rc != RC_SUCCESS && rc != RC_NO_RESULT)
                        return rc;
                    dist = std::min(dist, d);
                    // For regions 200 across, a distance below 2e-4 ends the search. dist keeps
                    // the measured value and is not set to zero.
                    if (d < touch)
                        return RC_SUCCESS;
                }
            QvSrand(0);
            Containment c;
            long rc = Contained(*a, *b, c);
            if (rc != RC_SUCCESS)
                return rc;
            // Boundaries that stay apart still mean distance 0 when one region encloses the other.
            // Containment of b in a is tested only if a is not inside b.
            if (c.inside)
            {
                dist = 0.0;
                return RC_SUCCESS;
            }
            rc = Contained(*b, *a, c);
            if (rc != RC_SUCCESS)
                return rc;
            if (c.inside)
                dist = 0.0;
            return RC_SUCCESS;
        });
}

// Sets result to 1 when two paths come closer than tol or one region lies in the other. If flags
// is given, it receives 1 or 0x102 for near boundaries, 0x10 for a inside b and 0x20 for b inside
// a, with 0x100 added when a fillable path was found inside. A region b with fillable paths inside
// a gives 0x120.
long TestProximity(CRegion* a, CRegion* b, double tol, int& result, short* flags)
{
    return StatusOf(
        [&]() -> long
        {
            tol = std::max(tol, kMinTol * RegionSize(*a, b));
            result = 0;
            short code = 0;
            // The returns below go through this, so flags is written on failures as well, and a
            // null flags is allowed.
            auto finish = [&](long rc)
            {
                if (flags)
                    *flags = code;
                return rc;
            };
            // Both loops stop at the first pair closer than tol; further pairs could not change
            // the result.
            for (int i = 0; i < a->Size() && !result; ++i)
                for (int k = 0; k < b->Size() && !result; ++k)
                {
                    if (!a->Path(i) || !b->Path(k))
                        continue;
                    double d = HUGE_VAL;
                    const long rc = PathDistance(a->Path(i), b->Path(k), d, tol);
                    if (rc != RC_SUCCESS && rc != RC_NO_RESULT)
                        return finish(rc);
                    if (d < tol)
                        result = 1;
                }
            // The engine run only refines the flags, so callers who pass none are spared its cost.
            if (result && flags)
            {
                COverlapDetector detector;
                CBoolean engine(2, tol, &detector);
                long rc = FeedRegion(engine, *a);
                if (rc == RC_SUCCESS)
                    rc = FeedRegion(engine, *b);
                if (rc == RC_SUCCESS)
                    rc = engine.WrapUp();
                if (rc == RC_SUCCESS)
                    code = 1;
                else if (rc == RC_NO_RESULT)
                    code = 0x102;
                else
                    return finish(rc);
                return finish(RC_SUCCESS);
            }
            if (result)
                return finish(RC_SUCCESS);

            QvSrand(0);
            Containment c;
            long rc = Contained(*a, *b, c);
            if (rc != RC_SUCCESS)
            {
                code = 0;
                return finish(rc);
            }
            // Contained resets c on each call, so this result has to be read before the reverse
            // test below overwrites it.
            result = c.inside;
            if (c.empty)
                code = 0x200;
            if (c.inside)
            {
                code = 0x10;
            }
            else
            {
                rc = Contained(*b, *a, c);
                if (rc == RC_SUCCESS)
                {
                    result = c.inside;
                    if (c.empty)
                        code = static_cast<short>(code | 0x200);
                    if (c.inside)
                        code = 0x20;
                }
            }
            // Refers to the last containment test run, which is b in a whenever a was not inside
            // b.
            if (c.fillableInside)
                code = static_cast<short>(code | 0x100);
            return finish(rc);
        });
}
