// The region engine against Boost.Geometry on random polygonal operands: areas of union, intersection and
// difference, and the result's inside at random sample points.
#include "Shapes.h"

#include "orrery/kernel/EllipArc.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint, false, false>;
using BMulti = bg::model::multi_polygon<BPolygon>;

namespace
{
// An operand: its rings as fed to the engine and the same region for the peer.
struct Operand
{
    std::vector<Ring> rings;
    BMulti region;
};

// Rings are passed open, with no repeated closing point, to match the last template argument of
// BPolygon. They may run either way round.
BPolygon ToPolygon(const Ring& outer, const std::vector<Ring>& holes = {})
{
    BPolygon p;
    for (const Pt& q : outer)
        p.outer().push_back(BPoint(q.x, q.y));
    for (const Ring& h : holes)
    {
        p.inners().emplace_back();
        for (const Pt& q : h)
            p.inners().back().push_back(BPoint(q.x, q.y));
    }
    // BPolygon is declared counter-clockwise, so correct turns the outer ring that way and the
    // holes the other. A hole left running the same way as its frame would add to the area instead
    // of reducing it.
    bg::correct(p);
    return p;
}

// Equal draws are widened by one, so that a rectangle has an area and no edge of zero length. With
// grid 4, two draws of 4 give the span 4 to 5, one beyond the grid.
Operand RectOperand(std::mt19937& rng, int grid)
{
    std::uniform_int_distribution<int> d(0, grid);
    int x0 = d(rng), x1 = d(rng), y0 = d(rng), y1 = d(rng);
    if (x0 == x1)
        x1 = x0 + 1;
    if (y0 == y1)
        y1 = y0 + 1;
    const Ring r = Rect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    return {{r}, {ToPolygon(r)}};
}

// One ring is drawn and used for both forms, so that engine and peer work on the same points. A
// second call to Star would draw on from rng.
Operand StarOperand(std::mt19937& rng)
{
    std::uniform_real_distribution<double> c(2.0, 4.0);
    std::uniform_int_distribution<int> n(3, 12);
    const Ring r = Star(rng, c(rng), c(rng), 0.8, 2.5, n(rng));
    return {{r}, {ToPolygon(r)}};
}

// A frame with a hole, and in some draws an island inside the hole.
Operand RingOperand(std::mt19937& rng, int grid)
{
    // The frame is 4 wide, so its corner may go up to grid - 4 to stay within the grid; grid must
    // be at least 4.
    std::uniform_int_distribution<int> d(0, grid - 4);
    const int x = d(rng), y = d(rng);
    const Ring outer = Rect(x, y, x + 4, y + 4);
    const Ring hole = Rect(x + 1, y + 1, x + 3, y + 3);
    // The frame covers 16 - 4 = 12 units of area, and the optional island adds 1. The island keeps
    // 0.5 clear of the hole's edge, so the two polygons of the region stay disjoint, as a valid
    // multi-polygon needs.
    Operand op{{outer, hole}, {ToPolygon(outer, {hole})}};
    if (rng() % 2)
    {
        const Ring island = Rect(x + 1.5, y + 1.5, x + 2.5, y + 2.5);
        op.rings.push_back(island);
        op.region.push_back(ToPolygon(island));
    }
    return op;
}

// Where an engine is built, kUnion becomes mode 3 of CBoolean, kIntersection mode 2, and
// kDifference a CSubtract.
enum Op
{
    kUnion,
    kIntersection,
    kDifference
};

// Minimum distance from a point to any edge of the operands.
double EdgeDistance(double x, double y, const Operand& a, const Operand& b)
{
    double best = 1e300;
    // The operands' edges are enough: the boundary of a union, intersection or difference runs
    // along them, so a point clear of them is clear of the result too.
    for (const Operand* op : {&a, &b})
        for (const Ring& r : op->rings)
            for (size_t i = 0; i < r.size(); ++i)
            {
                const Pt p = r[i], q = r[(i + 1) % r.size()];
                const double dx = q.x - p.x, dy = q.y - p.y;
                // t is the place of the point's projection along the edge, clamped below to its
                // ends; the edge must have some length. For the edge (0,0)-(4,0) and the point
                // (5,1), t = 20/16 = 1.25 becomes 1, and the distance is hypot(1, 1), about 1.41.
                double t = ((x - p.x) * dx + (y - p.y) * dy) / (dx * dx + dy * dy);
                t = std::max(0.0, std::min(1.0, t));
                best = std::min(best, std::hypot(x - p.x - t * dx, y - p.y - t * dy));
            }
    return best;
}

// Operand a is fed first, so a difference is a minus b. The sample points come from the caller's
// rng, so changing their number or the order of operations also changes the operands of later
// trials. A failed ASSERT leaves this function but not the caller's loop.
void Compare(const Operand& a, const Operand& b, Op op, std::mt19937& rng, const std::string& what)
{
    SCOPED_TRACE(what + (op == kUnion ? " union" : op == kIntersection ? " intersection" : " difference"));
    RecordingSink sink;
    std::unique_ptr<CBoolean> engine;
    if (op == kDifference)
        engine = std::make_unique<CSubtract>(1e-7, &sink);
    else
        engine = std::make_unique<CBoolean>(op == kUnion ? 3 : 2, 1e-7, &sink);
    ASSERT_EQ(FeedOperand(*engine, a.rings, 1), RC_SUCCESS);
    ASSERT_EQ(FeedOperand(*engine, b.rings, 2), RC_SUCCESS);
    ASSERT_EQ(engine->WrapUp(), RC_SUCCESS);

    BMulti expected;
    if (op == kUnion)
        bg::union_(a.region, b.region, expected);
    else if (op == kIntersection)
        bg::intersection(a.region, b.region, expected);
    else
        bg::difference(a.region, b.region, expected);
    EXPECT_NEAR(sink.Area(), bg::area(expected), 1e-6);

    std::uniform_real_distribution<double> coord(-0.5, 8.5);
    int checked = 0;
    // At most 400 draws are made to find 100 usable points; fewer are accepted here without
    // complaint.
    for (int i = 0; i < 400 && checked < 100; ++i)
    {
        const double x = coord(rng), y = coord(rng);
        // Points near an edge are skipped because within counts the boundary as outside and
        // rounding could tip either side. The margin is 1000 times the 1e-7 given to the engine.
        if (EdgeDistance(x, y, a, b) < 1e-4)
            continue;
        ++checked;
        EXPECT_EQ(sink.Contains(x, y), bg::within(BPoint(x, y), expected)) << "at " << x << ", " << y;
    }
}
} // namespace

TEST(PeerTest, RandomRectanglesWithSharedEdgesAndTouchingCorners)
{
    // The fixed seed repeats the same operands on each run with the same standard library; the
    // distributions may give other values in another one.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 60; ++trial)
    {
        // Corners on so small a grid coincide often, which brings up shared edges, touching
        // corners and equal rectangles.
        const Operand a = RectOperand(rng, 4);
        const Operand b = RectOperand(rng, 4);
        for (Op op : {kUnion, kIntersection, kDifference})
            Compare(a, b, op, rng, "rectangles " + std::to_string(trial));
    }
}

TEST(PeerTest, RandomStarPolygons)
{
    std::mt19937 rng(12);
    for (int trial = 0; trial < 40; ++trial)
    {
        const Operand a = StarOperand(rng);
        const Operand b = StarOperand(rng);
        for (Op op : {kUnion, kIntersection, kDifference})
            Compare(a, b, op, rng, "stars " + std::to_string(trial));
    }
}

TEST(PeerTest, HolesAndNestedRingsAgainstRectangles)
{
    std::mt19937 rng(13);
    for (int trial = 0; trial < 40; ++trial)
    {
        const Operand a = RingOperand(rng, 8);
        // Odd trials use a plain rectangle, even ones a second frame. Frame corners lie in 0 to 4
        // and frames are 4 wide, so two frames overlap or at least touch.
        const Operand b = trial % 2 ? RectOperand(rng, 8) : RingOperand(rng, 8);
        for (Op op : {kUnion, kIntersection, kDifference})
            Compare(a, b, op, rng, "rings " + std::to_string(trial));
    }
}

namespace
{
// Area of the lens shared by two disks.
double LensArea(double r1, double r2, double d)
{
    if (d >= r1 + r2)
        return 0.0;
    // One disk lies within the other, so the lens is the whole smaller disk. This also catches d =
    // 0, which would divide by zero below.
    if (d <= std::fabs(r1 - r2))
        return 3.14159265358979323846 * std::min(r1, r2) * std::min(r1, r2);
    // The lens is two circular sectors less the kite between the centres and the crossing points.
    // For r1 = r2 = d = 1, both sectors are acos(0.5) = 1.047, the kite is 0.866 and the lens
    // 1.228.
    const double a = r1 * r1 * std::acos((d * d + r1 * r1 - r2 * r2) / (2 * d * r1));
    const double b = r2 * r2 * std::acos((d * d + r2 * r2 - r1 * r1) / (2 * d * r2));
    const double c = 0.5 * std::sqrt((-d + r1 + r2) * (d + r1 - r2) * (d - r1 + r2) * (d + r1 + r2));
    return a + b - c;
}

// The steps run in this order, and the first failure skips the rest and is returned. The full turn
// makes a single curve that closes on itself at (x + r, y).
long FeedDisk(CBoolean& engine, double x, double y, double r)
{
    long rc = engine.NewPathIn(1, 1, 0);
    if (rc == RC_SUCCESS)
        rc = engine.AcceptCurve(
            new CEllipArc(C3Point(x, y, 0), C3Point(r, 0, 0), C3Point(0, r, 0), 0.0, 6.283185307179586), 0);
    if (rc == RC_SUCCESS)
        rc = engine.EndPathIn();
    if (rc == RC_SUCCESS)
        rc = engine.Operate(0);
    return rc;
}
} // namespace

// Arcs: two disks against the closed form of their lens, for union, intersection and difference.
TEST(PeerTest, RandomDisksAgainstTheLensArea)
{
    std::mt19937 rng(14);
    std::uniform_real_distribution<double> centre(0.0, 3.0);
    std::uniform_real_distribution<double> radius(0.3, 2.0);
    const double pi = 3.14159265358979323846;
    for (int trial = 0; trial < 40; ++trial)
    {
        const double x1 = centre(rng), y1 = centre(rng), r1 = radius(rng);
        // These are drawn even when a special trial replaces them, so that later trials see the
        // same sequence.
        double x2 = centre(rng), y2 = centre(rng), r2 = radius(rng);
        // The first draws are made special: identical disks, disks touching outside and inside.
        if (trial == 0)
            x2 = x1, y2 = y1, r2 = r1;
        else if (trial == 1)
            x2 = x1 + r1 + r2, y2 = y1;
        else if (trial == 2)
            r2 = r1 / 2, x2 = x1 + r1 - r2, y2 = y1;
        const double lens = LensArea(r1, r2, std::hypot(x2 - x1, y2 - y1));
        // The expected areas follow from the lens alone. For identical disks it is the whole disk,
        // leaving a1 for the union and 0 for the difference.
        const double a1 = pi * r1 * r1, a2 = pi * r2 * r2;
        const struct
        {
            Op op;
            double area;
        } cases[] = {{kUnion, a1 + a2 - lens}, {kIntersection, lens}, {kDifference, a1 - lens}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE("disks " + std::to_string(trial) + " op " + std::to_string(c.op));
            RecordingSink sink;
            std::unique_ptr<CBoolean> engine;
            if (c.op == kDifference)
                engine = std::make_unique<CSubtract>(1e-7, &sink);
            else
                engine = std::make_unique<CBoolean>(c.op == kUnion ? 3 : 2, 1e-7, &sink);
            ASSERT_EQ(FeedDisk(*engine, x1, y1, r1), RC_SUCCESS);
            ASSERT_EQ(FeedDisk(*engine, x2, y2, r2), RC_SUCCESS);
            ASSERT_EQ(engine->WrapUp(), RC_SUCCESS);
            // The added 1 keeps a usable tolerance of 1e-6 when the expected area is zero, as for
            // the difference of identical disks.
            EXPECT_NEAR(sink.Area(), c.area, 1e-6 * (1 + c.area));
        }
    }
}

namespace
{
// Many operands closed one after another: every later operand is cut against and classified against the
// whole running result, so this is where an index that misses a piece would show.
struct ManyCase
{
    const char* name;
    Op op;
    // Draws the operands in feeding order; the first one starts the running result. The cases
    // share one generator, so reordering them changes their shapes.
    std::vector<Operand> (*make)(std::mt19937&);
};

std::vector<Operand> GridRectangles(std::mt19937& rng)
{
    // Integer corners on a small grid: shared edges, overlapping edges and touching corners abound.
    std::uniform_int_distribution<int> corner(0, 30);
    std::uniform_int_distribution<int> side(1, 4);
    std::vector<Operand> ops;
    for (int i = 0; i < 300; ++i)
    {
        const int x = corner(rng), y = corner(rng);
        const Ring r = Rect(x, y, x + side(rng), y + side(rng));
        ops.push_back({{r}, {ToPolygon(r)}});
    }
    return ops;
}

std::vector<Operand> ScatteredStars(std::mt19937& rng)
{
    std::uniform_real_distribution<double> c(0.0, 34.0);
    std::uniform_int_distribution<int> n(3, 10);
    std::vector<Operand> ops;
    for (int i = 0; i < 300; ++i)
    {
        const Ring r = Star(rng, c(rng), c(rng), 0.6, 2.0, n(rng));
        ops.push_back({{r}, {ToPolygon(r)}});
    }
    return ops;
}

std::vector<Operand> SheetMinusStars(std::mt19937& rng)
{
    std::vector<Operand> ops = ScatteredStars(rng);
    // The full 300 stars are drawn before the list is cut down to 200.
    ops.resize(200);
    const Ring sheet = Rect(0, 0, 34, 34);
    // The sheet has to come first, since a difference takes the later operands away from the
    // first.
    ops.insert(ops.begin(), Operand{{sheet}, {ToPolygon(sheet)}});
    return ops;
}

std::vector<Operand> CrowdedStars(std::mt19937& rng)
{
    // Large stars around one point, so that the running intersection stays non-empty.
    std::uniform_real_distribution<double> c(16.0, 18.0);
    std::uniform_int_distribution<int> n(5, 12);
    std::vector<Operand> ops;
    for (int i = 0; i < 120; ++i)
    {
        const Ring r = Star(rng, c(rng), c(rng), 3.0, 6.0, n(rng));
        ops.push_back({{r}, {ToPolygon(r)}});
    }
    return ops;
}
} // namespace

TEST(PeerTest, ManyOperandsAgainstThePeerOneAtATime)
{
    const ManyCase cases[] = {
        {"rectangles on a grid", kUnion, GridRectangles},
        {"scattered stars", kUnion, ScatteredStars},
        {"sheet minus stars", kDifference, SheetMinusStars},
        {"crowded stars", kIntersection, CrowdedStars},
    };
    std::mt19937 rng(15);
    for (const ManyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<Operand> ops = c.make(rng);
        RecordingSink sink;
        std::unique_ptr<CBoolean> engine;
        if (c.op == kDifference)
            engine = std::make_unique<CSubtract>(1e-7, &sink);
        else
            engine = std::make_unique<CBoolean>(c.op == kUnion ? 3 : 2, 1e-7, &sink);
        // The peer starts from the first operand, so the loop below only feeds that one to the
        // engine and combines from the second on.
        BMulti expected = ops.front().region;
        for (size_t i = 0; i < ops.size(); ++i)
        {
            ASSERT_EQ(FeedOperand(*engine, ops[i].rings, static_cast<int64_t>(i)), RC_SUCCESS) << i;
            if (i == 0)
                continue;
            // The new result needs its own object, because expected is still being read as an
            // input.
            BMulti next;
            if (c.op == kUnion)
                bg::union_(expected, ops[i].region, next);
            else if (c.op == kIntersection)
                bg::intersection(expected, ops[i].region, next);
            else
                bg::difference(expected, ops[i].region, next);
            expected.swap(next);
        }
        ASSERT_EQ(engine->WrapUp(), RC_SUCCESS);
        const double area = bg::area(expected);
        // An empty or nearly empty result would make the comparisons below say little, and the
        // relative tolerance would shrink with it.
        ASSERT_GT(area, 1.0);
        EXPECT_NEAR(sink.Area(), area, 1e-6 * area);

        // Inside and outside at sample points clear of every edge.
        const std::vector<std::pair<C3Point, C3Point>> segments = sink.Segments();
        std::uniform_real_distribution<double> coord(-1.0, 36.0);
        int checked = 0;
        for (int i = 0; i < 2000 && checked < 300; ++i)
        {
            const double x = coord(rng), y = coord(rng);
            bool clear = true;
            // EdgeDistance takes two operands, so the same one is passed twice. Edges swallowed by
            // the result are avoided as well, which is stricter than needed but simple.
            for (size_t k = 0; k < ops.size() && clear; ++k)
                clear = EdgeDistance(x, y, ops[k], ops[k]) >= 1e-4;
            if (!clear)
                continue;
            ++checked;
            EXPECT_EQ(sink.Contains(x, y), bg::within(BPoint(x, y), expected)) << "at " << x << ", " << y;
        }
        // Too few usable points among the 2000 draws would weaken the check unnoticed, so the full
        // count is demanded.
        EXPECT_EQ(checked, 300);
    }
}
