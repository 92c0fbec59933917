// The grid of path boxes against a plain walk of the list: every path a walk would have to look at is
// offered, in list order, after appends beyond the grid, erasures and boxes of every shape.
#include "orrery/boolean/PathIndex.h"
#include "orrery/boolean/BooleanPath.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/QvRand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// A path of one segment; a segment of no length is refused, leaving a path without curves or box.
CBooleanPath* Segment(double x0, double y0, double x1, double y1)
{
    auto* p = new CBooleanPath(0, 0, 0);
    CCurve* line = new CLine(C3Point(x0, y0, 0), C3Point(x1, y1, 0));
    p->AcceptCurve(line, 1e-9, 0);
    if (p->Size() == 0)
        delete line;
    return p;
}

// Whether the ray meets the box, with a margin far below the index's own.
bool Meets(const C3Point& o, const C3Point& d, const CExtents& b)
{
    const double lo[2] = {b.MinX() - 1e-9, b.MinY() - 1e-9};
    const double hi[2] = {b.MaxX() + 1e-9, b.MaxY() + 1e-9};
    const double org[2] = {o.x, o.y};
    const double dir[2] = {d.x, d.y};
    double t0 = 0.0, t1 = DBL_MAX;
    for (int i = 0; i < 2; ++i)
    {
        if (dir[i] == 0.0)
        {
            if (org[i] < lo[i] || org[i] > hi[i])
                return false;
            continue;
        }
        double ta = (lo[i] - org[i]) / dir[i], tb = (hi[i] - org[i]) / dir[i];
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
    }
    return t0 <= t1;
}

// Every path of list in expected is offered, and the offer is in list order with nothing twice.
void ExpectCovers(const CPathList& list, const std::vector<CBooleanPath*>& found,
                  const std::vector<CBooleanPath*>& expected)
{
    std::vector<int> at;
    for (CBooleanPath* p : found)
        at.push_back(list.Find(p));
    for (size_t i = 0; i < at.size(); ++i)
    {
        ASSERT_GE(at[i], 0) << "a path that is not in the list";
        if (i > 0)
        {
            ASSERT_LT(at[i - 1], at[i]) << "out of list order or twice";
        }
    }
    for (CBooleanPath* p : expected)
        EXPECT_NE(std::find(found.begin(), found.end(), p), found.end()) << "missed path " << list.Find(p);
}
} // namespace

TEST(PathIndexTest, OffersEveryPathNearABoxOrAlongARayInListOrder)
{
    struct Layout
    {
        const char* name;
        double width, height; // spread of the segments' starts
        double reach;         // longest extent of a segment on each axis
    };
    // A square field, long lines over many cells, a thin horizontal strip (a grid of one row) and a single
    // point, where every path is left without a box and must be offered to every search.
    const Layout layouts[] = {{"square", 100.0, 100.0, 3.0},
                              {"long lines", 100.0, 100.0, 120.0},
                              {"strip", 100.0, 0.0, 3.0},
                              {"point", 0.0, 0.0, 3.0}};
    for (const Layout& layout : layouts)
    {
        SCOPED_TRACE(layout.name);
        std::mt19937 rng(21);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::uniform_real_distribution<double> len(-layout.reach, layout.reach);
        CPathList list;
        auto add = [&](double spread)
        {
            const double x = layout.width * spread * u(rng), y = layout.height * spread * u(rng);
            const bool flat = layout.height == 0.0;
            list.Add(Segment(x, y, x + (layout.width > 0 ? len(rng) : 0.0), flat ? y : y + len(rng)));
        };
        for (int i = 0; i < 400; ++i)
            add(1.0);
        CPathIndex index;
        index.Build(list);
        // Appended paths reach well beyond the grid built for the first ones; some paths go.
        for (int i = 0; i < 100; ++i)
        {
            add(1.6);
            index.Append(list.Path(list.Size() - 1));
        }
        for (int i = list.Size() - 1; i >= 0; i -= 7)
        {
            CBooleanPath* p = list.Path(i);
            index.Erase(p);
            list.Remove(i);
            delete p;
        }
        index.Seal(list);
        ASSERT_TRUE(index.Describes(list));

        std::uniform_real_distribution<double> at(-20.0, 180.0);
        std::vector<CBooleanPath*> found;
        for (int q = 0; q < 300; ++q)
        {
            const double x = at(rng), y = layout.height > 0 ? at(rng) : 0.0;
            CExtents box(x, x + 8.0 * u(rng), y, y + 8.0 * u(rng), 0.0, 0.0);
            index.Near(box, found);
            std::vector<CBooleanPath*> expected;
            for (int i = 0; i < list.Size(); ++i)
                if (list.Path(i)->Extents().Overlap(box, 1))
                    expected.push_back(list.Path(i));
            ExpectCovers(list, found, expected);

            // Rays in every direction, including along the axes and along the strip itself.
            const double a = q % 8 == 0 ? (q / 8 % 4) * 1.5707963267948966 : 6.283185307179586 * u(rng);
            const C3Point o(x, y, 0.0), d(std::cos(a), std::sin(a), 0.0);
            ASSERT_TRUE(index.Along(CRay(o, d), found));
            expected.clear();
            for (int i = 0; i < list.Size(); ++i)
                if (Meets(o, d, list.Path(i)->Extents()))
                    expected.push_back(list.Path(i));
            ExpectCovers(list, found, expected);
        }
        list.Purge();
    }
}

TEST(PathIndexTest, TellsWhenTheListChangedBehindIt)
{
    CPathList list;
    for (int i = 0; i < 10; ++i)
        list.Add(Segment(i, 0, i + 1, 1));
    CPathIndex index;
    EXPECT_FALSE(index.Active());
    index.Build(list);
    EXPECT_TRUE(index.Active());
    EXPECT_TRUE(index.Describes(list));

    // A path appended without the index.
    list.Add(Segment(20, 0, 21, 1));
    EXPECT_FALSE(index.Describes(list));
    index.Build(list);
    // The last path replaced by another (the old one outlives the check, so that its address is not
    // taken by the new one).
    CBooleanPath* last = list.Pop();
    index.Erase(last);
    list.Add(Segment(30, 0, 31, 1));
    index.Append(list.Path(list.Size() - 1));
    EXPECT_FALSE(index.Describes(list)) << "not sealed after the change";
    delete last;
    index.Seal(list);
    EXPECT_TRUE(index.Describes(list));

    index.Clear();
    EXPECT_FALSE(index.Active());
    EXPECT_FALSE(index.Describes(list));
    list.Purge();
}

namespace
{
// A long list of rings (stars, some of them repeated, some nested in others), as two separate copies.
void StarList(CPathList& list)
{
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> c(0.0, 30.0), radius(0.6, 2.0);
    std::vector<std::vector<std::pair<double, double>>> rings;
    for (int i = 0; i < 80; ++i)
    {
        std::vector<std::pair<double, double>> ring;
        const int n = 3 + static_cast<int>(rng() % 8);
        const double cx = c(rng), cy = c(rng);
        const double scale = i % 10 == 5 ? 0.3 : 1.0;
        for (int k = 0; k < n; ++k)
        {
            const double a = 6.283185307179586 * k / n, r = scale * radius(rng);
            ring.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
        }
        rings.push_back(ring);
        if (i % 10 == 3)
            rings.push_back(ring);
    }
    for (const auto& ring : rings)
    {
        auto* p = new CBooleanPath(1, 1, 0);
        for (size_t k = 0; k < ring.size(); ++k)
        {
            const auto& a = ring[k];
            const auto& b = ring[(k + 1) % ring.size()];
            p->AcceptCurve(new CLine(C3Point(a.first, a.second, 0), C3Point(b.first, b.second, 0)), 1e-9, 0);
        }
        list.Add(p);
    }
}
} // namespace

// A long list cut against itself and oriented through the grid ends as a walk of every pair and every
// path ends: the same pieces, the same directions, the same paths struck out, the same random draws.
TEST(PathIndexTest, LongListCutAndOrientedAsByAWalk)
{
    CPathList indexed, walked;
    StarList(indexed);
    StarList(walked);
    ASSERT_GE(indexed.Size(), 64);

    QvSrand(5);
    ASSERT_EQ(indexed.GetIntersections(&indexed, 1e-9), RC_SUCCESS);
    ASSERT_EQ(indexed.SplitAtIntersections(1e-9), RC_SUCCESS);
    ASSERT_EQ(indexed.Orient(), RC_SUCCESS);
    const int afterIndexed = QvRand();

    QvSrand(5);
    for (int i = 0; i < walked.Size(); ++i)
        for (int j = i; j < walked.Size(); ++j)
            if (walked.Path(i)->Extents().Overlap(walked.Path(j)->Extents(), 1))
            {
                ASSERT_EQ(walked.Path(i)->GetIntersections(walked.Path(j), 1e-9), RC_SUCCESS);
            }
    ASSERT_EQ(walked.SplitAtIntersections(1e-9), RC_SUCCESS);
    for (int i = 0; i < walked.Size(); ++i)
    {
        // A piece already struck out casts no ray (a whole loop does).
        if (walked.Path(i)->Status() == 4 && !walked.Path(i)->Closed())
            continue;
        long rc = RC_FAILURE;
        for (int attempt = 0; attempt < 50 && rc != RC_SUCCESS; ++attempt)
            rc = walked.Path(i)->Orient(walked);
        ASSERT_EQ(rc, RC_SUCCESS);
    }
    for (int i = walked.Size() - 1; i >= 0; --i)
        if (walked.Path(i)->Status() == 4)
        {
            CBooleanPath* p = walked.Path(i);
            walked.Remove(i);
            delete p;
        }
    EXPECT_EQ(afterIndexed, QvRand());

    ASSERT_EQ(indexed.Size(), walked.Size());
    for (int i = 0; i < indexed.Size(); ++i)
    {
        CBooleanPath* a = indexed.Path(i);
        CBooleanPath* b = walked.Path(i);
        ASSERT_EQ(a->Size(), b->Size()) << "path " << i;
        for (int k = 0; k < a->Size(); ++k)
        {
            C3Point p0, p1, q0, q1;
            a->Curve(k)->Curve()->GetStartPoint(p0);
            a->Curve(k)->Curve()->GetEndPoint(p1);
            b->Curve(k)->Curve()->GetStartPoint(q0);
            b->Curve(k)->Curve()->GetEndPoint(q1);
            EXPECT_TRUE(p0.x == q0.x && p0.y == q0.y && p1.x == q1.x && p1.y == q1.y)
                << "path " << i << " curve " << k;
        }
    }
    indexed.Purge();
    walked.Purge();
}
