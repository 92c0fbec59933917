// The region engine against GEOS on the same operands, at sizes 1e-4, 1 and 1e6 (coordinates, offsets and
// tolerance scaled alike): random polygon pairs and hand-made hard pairs (slivers, crossings next to a
// corner, nearly parallel long edges, shared edges, touching corners, holes, a polygon against itself
// moved a little). Each result must have GEOS's area within 1e-9 of the operands' area, the same inside
// and outside at sample points clear of the edges, and a boundary whose pieces join end to end by equality.
#include "Shapes.h"

#include "orrery/kernel/EllipArc.h"
#include "tests/orrery/GeosPeer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>

namespace
{
using geospeer::Op;

constexpr double kScales[] = {1e-4, 1.0, 1e6};

std::vector<Ring> Scaled(const std::vector<Ring>& rings, double s)
{
    // Moved as well as scaled, so that the coordinates are not centred on the origin.
    std::vector<Ring> out;
    for (const Ring& r : rings)
    {
        Ring q;
        for (const Pt& p : r)
            q.push_back({(p.x + 7.0) * s, (p.y - 3.0) * s});
        out.push_back(q);
    }
    return out;
}

std::vector<geospeer::Chain> ToPeer(const std::vector<Ring>& rings, Pt shift = {0.0, 0.0})
{
    std::vector<geospeer::Chain> out;
    for (const Ring& r : rings)
    {
        geospeer::Chain c;
        for (const Pt& p : r)
            c.push_back({p.x - shift.x, p.y - shift.y});
        out.push_back(c);
    }
    return out;
}

std::string Num(double v)
{
    std::ostringstream o;
    o.precision(17);
    o << v;
    return o.str();
}

double RingsArea(const std::vector<Ring>& rings)
{
    double a = 0.0;
    for (const Ring& r : rings)
    {
        double s = 0.0;
        for (size_t i = 0; i < r.size(); ++i)
        {
            const Pt& p = r[i];
            const Pt& q = r[(i + 1) % r.size()];
            s += p.x * q.y - q.x * p.y;
        }
        a += std::fabs(s) / 2.0;
    }
    return a;
}

// The written end points that are not the start of exactly as many curves as they are the end of, compared
// bit for bit: a closed boundary has none.
int OpenEnds(const RecordingSink& sink)
{
    std::map<std::tuple<double, double, double>, int> balance;
    for (const auto& [a, b] : sink.Segments())
    {
        ++balance[{a.x, a.y, a.z}];
        --balance[{b.x, b.y, b.z}];
    }
    int open = 0;
    for (const auto& kv : balance)
        open += kv.second != 0;
    return open;
}

double EdgeDistance(double x, double y, const std::vector<Ring>& rings)
{
    double best = HUGE_VAL;
    for (const Ring& r : rings)
        for (size_t i = 0; i < r.size(); ++i)
        {
            const Pt p = r[i], q = r[(i + 1) % r.size()];
            const double dx = q.x - p.x, dy = q.y - p.y;
            const double len2 = dx * dx + dy * dy;
            double t = len2 > 0.0 ? ((x - p.x) * dx + (y - p.y) * dy) / len2 : 0.0;
            t = std::max(0.0, std::min(1.0, t));
            best = std::min(best, std::hypot(x - p.x - t * dx, y - p.y - t * dy));
        }
    return best;
}

std::unique_ptr<CBoolean> Engine(Op op, double tol, CStorage* sink)
{
    if (op == Op::Difference)
        return std::make_unique<CSubtract>(tol, sink);
    return std::make_unique<CBoolean>(op == Op::Union ? 3 : 2, tol, sink);
}

const char* Name(Op op)
{
    return op == Op::Union ? "union" : op == Op::Intersection ? "intersection" : "difference";
}

// Runs op on the operands at unit size (a, b, tolerance tol) scaled by s, and compares with GEOS; the areas
// must agree within 1e-9 of the operands' area and, where given, within slack at unit size (operands that
// lie within the tolerance of each other are taken to coincide there, which moves their boundary by up to
// the tolerance). Returns what disagrees, empty when nothing does.
std::vector<std::string> Mismatches(const std::vector<Ring>& a0, const std::vector<Ring>& b0, double tol,
                                    double s, Op op, std::mt19937& rng, double slack = 0.0)
{
    std::vector<std::string> out;
    const std::vector<Ring> a = Scaled(a0, s), b = Scaled(b0, s);
    RecordingSink sink;
    auto engine = Engine(op, tol * s, &sink);
    if (FeedOperand(*engine, a, 1) != RC_SUCCESS || FeedOperand(*engine, b, 2) != RC_SUCCESS ||
        engine->WrapUp() != RC_SUCCESS)
        return {"the engine failed"};

    const geospeer::Geom ga = geospeer::Region(ToPeer(a)), gb = geospeer::Region(ToPeer(b));
    const geospeer::Geom expected = geospeer::Boolean(op, ga.get(), gb.get());
    const double scale = RingsArea(a) + RingsArea(b);
    const double area = sink.Area(), want = geospeer::Area(expected.get());
    if (!(std::fabs(area - want) <= std::max(1e-9 * scale, slack * s * s)))
        out.push_back("area " + Num(area) + " where GEOS has " + Num(want) + ", off by " +
                      Num((area - want) / scale) + " of the operands' area");
    if (const int open = OpenEnds(sink))
        out.push_back(std::to_string(open) + " written ends do not close by equality");

    // Inside and outside where GEOS says, at points clear of every edge.
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (const auto* rings : {&a, &b})
        for (const Ring& r : *rings)
            for (const Pt& p : r)
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
                y1 = std::max(y1, p.y);
    const double size = std::max(x1 - x0, y1 - y0);
    std::uniform_real_distribution<double> fx(x0 - 0.05 * size, x1 + 0.05 * size);
    std::uniform_real_distribution<double> fy(y0 - 0.05 * size, y1 + 0.05 * size);
    int checked = 0;
    for (int i = 0; i < 300 && checked < 40; ++i)
    {
        const double x = fx(rng), y = fy(rng);
        if (std::min(EdgeDistance(x, y, a), EdgeDistance(x, y, b)) < 1e-6 * size)
            continue;
        ++checked;
        if (sink.Contains(x, y) != geospeer::Covers(expected.get(), x, y))
            out.push_back("inside and outside differ at " + Num(x) + ", " + Num(y));
    }
    return out;
}

void Compare(const std::vector<Ring>& a, const std::vector<Ring>& b, double tol, double s, Op op,
             std::mt19937& rng, double slack = 0.0)
{
    for (const std::string& m : Mismatches(a, b, tol, s, op, rng, slack))
        ADD_FAILURE() << Name(op) << " at size " << s << ": " << m;
}

void CompareAll(const std::vector<Ring>& a, const std::vector<Ring>& b, double tol, std::mt19937& rng,
                double slack = 0.0)
{
    for (double s : kScales)
        for (Op op : {Op::Union, Op::Intersection, Op::Difference})
            Compare(a, b, tol, s, op, rng, slack);
}

double Perimeter(const std::vector<Ring>& rings)
{
    double length = 0.0;
    for (const Ring& r : rings)
        for (size_t i = 0; i < r.size(); ++i)
            length += std::hypot(r[(i + 1) % r.size()].x - r[i].x, r[(i + 1) % r.size()].y - r[i].y);
    return length;
}

Ring Moved(const Ring& r, double dx, double dy)
{
    Ring out;
    for (const Pt& p : r)
        out.push_back({p.x + dx, p.y + dy});
    return out;
}
} // namespace

TEST(GeosOracleTest, RandomPolygonPairsAtEverySize)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> centre(2.0, 4.0);
    std::uniform_int_distribution<int> corners(3, 14);
    std::uniform_int_distribution<int> grid(0, 6);
    for (int trial = 0; trial < 30; ++trial)
    {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::vector<Ring> a, b;
        if (trial % 3 == 2)
        {
            // Rectangles on a coarse grid: shared edges and touching corners come by themselves, and a hole.
            const int x = grid(rng), y = grid(rng);
            a = {Rect(x, y, x + 4, y + 4), Rect(x + 1, y + 1, x + 3, y + 3)};
            const int u = grid(rng), v = grid(rng);
            b = {Rect(u, v, u + 1 + grid(rng), v + 1 + grid(rng))};
        }
        else
        {
            a = {Star(rng, centre(rng), centre(rng), 0.8, 2.5, corners(rng))};
            b = {Star(rng, centre(rng), centre(rng), 0.8, 2.5, corners(rng))};
        }
        CompareAll(a, b, 1e-9, rng);
    }
}

// Rings with their corners on a coarse grid: repeated corners, spikes that run out along an edge and back,
// rings that touch themselves, edges that lie on the other operand's edges.
TEST(GeosOracleTest, DegenerateRingsOnAGridAtEverySize)
{
    std::mt19937 rng(24);
    std::uniform_int_distribution<int> corners(6, 30);
    for (int trial = 0; trial < 20; ++trial)
    {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::vector<Ring> ops[2];
        for (std::vector<Ring>& op : ops)
        {
            Ring r = Star(rng, 4.0, 4.0, 1.0, 4.0, corners(rng));
            for (Pt& p : r)
                p = {std::round(p.x), std::round(p.y)};
            op.push_back(r);
        }
        // A spike out along the first ring's first edge and back, then the edge itself.
        Ring& r = ops[0][0];
        const Pt a = r[0], b = r[1];
        r.insert(r.begin() + 1, {{(a.x + b.x) / 2, (a.y + b.y) / 2}, a});
        CompareAll(ops[0], ops[1], 1e-9, rng);
    }
}

TEST(GeosOracleTest, HardPairsAtEverySize)
{
    // Operands about 100 across at unit size; the tolerance is 1e-7 there (1e-9 of the size).
    const double tol = 1e-7;
    Ring star;
    for (int i = 0; i < 12; ++i)
    {
        const double a = 6.283185307179586 * i / 12, r = i % 2 ? 40.0 : 100.0;
        star.push_back({150.0 + r * std::cos(a), 150.0 + r * std::sin(a)});
    }
    const Ring square = Rect(0, 0, 100, 100);
    const struct
    {
        const char* name;
        std::vector<Ring> a, b;
        // At unit size, for operands whose edges lie within the tolerance of each other (see Compare).
        double slack = 0.0;
    } cases[] = {
        {"sliver thinner than the tolerance on an edge", {square}, {Rect(0, 100, 100, 100 + 3e-8)}},
        {"sliver thinner than the tolerance inside an edge", {square}, {Rect(0, 100 - 3e-8, 100, 100)}},
        {"sliver across an edge", {square}, {Rect(-10, 100 - 3e-8, 110, 100 + 2e-8)}},
        {"crossing 8e-6 from the end of a 330-unit edge",
         {{{0, 0}, {330, 0}, {330, 50}, {0, 50}}},
         {{{330 - 8e-6, -20}, {400, -20}, {400, 20}, {330 - 8e-6 + 1e-7, 20}}}},
        {"two crossings next to a corner",
         {{{0, 0}, {330, 0}, {165, 100}}},
         {{{330 - 8e-6, -20}, {330 - 8e-6, 20}, {500, 0}}}},
        {"long edges within the tolerance of each other",
         {{{0, 0}, {1000, 0}, {500, 300}}},
         {{{0, 3e-8}, {1000, -3e-8}, {500, -300}}}},
        {"long edges crossing at a tiny angle",
         {{{0, 0}, {1000, 0}, {500, 300}}},
         {{{0, 2e-6}, {1000, -2e-6}, {500, -300}}}},
        {"long edges crossing at a tiny angle, overlapping",
         {{{0, 0}, {1000, 0}, {500, 300}}},
         {{{0, 2e-6}, {1000, -2e-6}, {500, 300}}}},
        {"shared edge", {Rect(0, 0, 10, 10)}, {Rect(10, 0, 20, 10)}},
        {"part of an edge shared", {Rect(0, 0, 10, 10)}, {Rect(10, 3, 20, 7)}},
        {"edges overlapping the same way", {Rect(0, 0, 10, 10)}, {Rect(5, 0, 15, 10)}},
        {"touching corners", {Rect(0, 0, 10, 10)}, {Rect(10, 10, 20, 20)}},
        {"corner on an edge", {Rect(0, 0, 10, 10)}, {{{10, 5}, {20, 0}, {20, 10}}}},
        {"hole crossed", {Rect(0, 0, 10, 10), Rect(3, 3, 7, 7)}, {Rect(5, -1, 12, 5)}},
        {"hole filled exactly", {Rect(0, 0, 10, 10), Rect(3, 3, 7, 7)}, {Rect(3, 3, 7, 7)}},
        {"island in a hole against a frame",
         {Rect(0, 0, 10, 10), Rect(2, 2, 8, 8)},
         {Rect(3, 3, 7, 7), Rect(1, 1, 9, 9)}},
        {"the same polygon", {star}, {star}},
        {"the same polygon moved by 1e-9", {star}, {Moved(star, 1e-9, 0.7e-9)}},
        {"the same polygon moved by 1e-6", {star}, {Moved(star, 1e-6, 0.7e-6)}},
        // A closed boundary cut where it starts, and re-started at a cut further on, must still end a piece
        // there: the other operand's pieces end at that corner too.
        {"a triangle against itself with every corner moved by about the tolerance",
         {{{213.72322996649152, 150},
           {230.49066229417224, 177.63247926825525},
           {136.58117789402417, 119.4081669702904}}},
         {{{213.72322986036366, 150.0000000341974},
           {230.49066220329505, 177.63247933422568},
           {136.58117808058122, 119.40816698819965}}},
         500 * tol},
        // Moved by 4.6 tolerances: pieces a few tolerances long, one after another along an edge next to a
        // corner, lie within the tolerance of each other end to end without overlapping.
        {"a triangle against itself moved by a few tolerances",
         {{{235.82362164205946, 150}, {150, 78.44617702644716}, {186.40427810172639, 113.59572189827361}}},
         {{{235.82362129637329, 149.99999969147578},
           {149.99999965431383, 78.446176717922938},
           {186.40427775604022, 113.59572158974939}}},
         500 * tol},
        // The long edges lie within the tolerance of each other at one end and twice as far apart at the
        // other, in opposite directions: the difference keeps the stretch from whichever operand took it.
        {"long edges in opposite directions parting from within the tolerance",
         {{{0, 0}, {1000, 0}, {511.98353899465428, 300}}},
         {{{0, 1.9769731177983302e-07}, {1000, 4.4992189934069766e-08}, {524.26869022442668, -300}}},
         4000 * tol},
        // The long edges cross at a tiny angle, and the corners at their ends lie a tolerance or two apart:
        // pieces of a few tolerances turn the corners on one side and cut across them on the other.
        {"long edges crossing at a tiny angle between corners a little apart",
         {{{0, 0}, {1000, 0}, {686.23699669109737, 300}}},
         {{{0, -5.6131428727299016e-08}, {1000, 1.5165880692555439e-07}, {609.30138528417274, 300}}},
         4000 * tol},
        // Long edges a few tolerances apart, each the side of a corner the other's corner lies a few
        // tolerances from: the pieces that turn the corners are too short to tell where they lie, and the
        // ends they leave are joined.
        {"long edges a few tolerances apart between corners a few tolerances apart",
         {{{0, 0}, {1000, 0}, {602.4786931026706, 300}}},
         {{{0, 3.8746354724935306e-07}, {1000, 1.6279582833530944e-07}, {616.08942614335695, -300}}},
         4000 * tol},
        // The long edges cross at a tiny angle; a ray from the corner of one passes a few tolerances from
        // the other's corner, across a piece of a long edge cut a few tolerances from its end.
        {"long edges crossing at a tiny angle, a ray passing next to a corner",
         {{{0, 0}, {1000, 0}, {532.12481528153842, 300}}},
         {{{0, 3.9954039417231423e-07}, {1000, -2.7006100450060914e-07}, {662.1553527984571, 300}}},
         4000 * tol},
        // As above, with the ray passing a few tolerances from the joint of two pieces of one edge: the
        // crossing beyond one piece's end is pulled onto it, and counts only once.
        {"long edges crossing at a tiny angle, a ray passing next to a joint",
         {{{0, 0}, {1000, 0}, {572.17416897442524, 300}}},
         {{{0, 1.0688282908951052e-07}, {1000, -3.4671130171715153e-07}, {627.89290068607284, 300}}},
         4000 * tol},
        // Moved by six tolerances: the copies cross next to two corners, and the stretch between runs within
        // reach of the original along its first edge and clearly apart along the next; the two are not one
        // boundary.
        {"a quadrilateral against itself moved by six tolerances",
         {{{235.13875306081937, 150},
           {169.66495179787046, 210.5224984076508},
           {82.391996804650091, 199.12008955494406},
           {80.186587328858636, 99.277586669227475}}},
         {{{235.13875316018527, 149.99999942479803},
           {169.66495189723636, 210.52249783244883},
           {82.391996904016011, 199.12008897974209},
           {80.186587428224556, 99.277586094025494}}},
         500 * tol},
        // Moved by 3.7 tolerances: the copies' edges run 1 to 3.7 tolerances apart, on one side along two
        // edges and on the other along three; the edges clearly apart are no one boundary, though their ends
        // and corners lie within a few tolerances of the other's.
        {"a pentagon against itself moved by 3.7 tolerances",
         {{{243.58779749886736, 147},
           {180.3962798172783, 219.00634522478305},
           {110.41804893257491, 180.84376848794906},
           {117.52315057448635, 118.31839002070035},
           {170.12069015300102, 106.61866791973125}}},
         {{{243.58779713758344, 146.99999992091733},
           {180.39627945599437, 219.00634514570038},
           {110.41804857129097, 180.8437684088664},
           {117.52315021320241, 118.31838994161768},
           {170.1206897917171, 106.61866784064858}}},
         500 * tol},
        // A star against itself with its corners moved: two of its edges cross their copies at an angle of
        // about 1e-8, where rounding moves the crossing along them by more than the tolerance.
        {"a star crossing its own copy at tiny angles",
         {{{239.42396734606641, 150},
           {215.1429110147123, 197.32909525025735},
           {164.37514436392775, 194.24214515337803},
           {135.19042773717428, 195.57917674590601},
           {123.43968776436562, 169.29719639628954},
           {70.253597708281291, 150},
           {119.44961074521545, 127.80384295928103},
           {131.2261188772255, 92.219935139551666},
           {163.63393623031951, 108.03905891704838},
           {224.99866800084868, 95.510278153628619}}},
         {{{239.42396752032042, 150.00000011413627},
           {215.14291108230759, 197.32909528253199},
           {164.37514431284086, 194.24214532943142},
           {135.19042792663981, 195.5791766594744},
           {123.43968768651116, 169.29719639053505},
           {70.253597687650952, 150.00000019778298},
           {119.44961061558556, 127.80384276651117},
           {131.226118874783, 92.21993501108075},
           {163.63393617690701, 108.03905901471659},
           {224.99866808922465, 95.510278076852941}}},
         500 * tol},
    };
    std::mt19937 rng(22);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CompareAll(c.a, c.b, tol, rng, c.slack);
    }
}

// A polygon against itself moved by about the tolerance, across it and along every direction: edges of the
// two lie within the tolerance of each other over some sides and just beyond it over others, and pieces a
// few tolerances long lie next to every corner. The result is the polygon's own area, give or take the
// stretch of boundary the move shifts (its length times the tolerance).
// Rings that cross each other many times: most pieces take their side from a neighbour across a crossing
// instead of by a ray of their own. Crossings inside edges, at narrow angles between the long straight
// teeth of steep zigzags, at corners of both rings (the corners on a grid), touches at corners that do not
// cross, and a run of edges one ring shares with the other must all keep their sides.
TEST(GeosOracleTest, RingsCrossingManyTimesAtEverySize)
{
    const auto wavy = [](int n, double r, int waves, double phase, double grid)
    {
        Ring ring;
        for (int i = 0; i < n; ++i)
        {
            const double a = 6.283185307179586 * i / n;
            const double rr = r * (1.0 + 0.1 * std::sin(waves * a + phase));
            Pt p{150.0 + rr * std::cos(a), 150.0 + rr * std::sin(a)};
            if (grid > 0.0)
                p = {grid * std::round(p.x / grid), grid * std::round(p.y / grid)};
            if (ring.empty() || p.x != ring.back().x || p.y != ring.back().y)
                ring.push_back(p);
        }
        return ring;
    };
    // A block whose top edge has a corner every 5 units against a comb whose teeth reach down past that
    // edge through its corners, between gaps that stop clear above it or run along it.
    Ring block{{0, 0}, {200, 0}}, comb{{0, 100}, {0, 20}};
    for (int i = 0; i <= 40; ++i)
        block.push_back({200.0 - 5.0 * i, 50});
    for (int i = 0; i < 20; ++i)
    {
        const double x = 10.0 * i, h = i % 2 ? 50.0 : 60.0;
        comb.insert(comb.end(), {{x + 5, 20}, {x + 5, h}, {x + 10, h}, {x + 10, 20}});
    }
    comb.push_back({200, 100});
    // A block whose top edge is a zigzag of n teeth, width wide and 100 high, or turned over with its base
    // above and a half tooth along, leaning by lean radians: the two cross on every tooth, at an angle of
    // about width / 50 radians, and a ray across the teeth meets many of them.
    const auto zigzag = [](int n, double width, bool over, double lean)
    {
        Ring ring;
        for (int k = 0; k < n; ++k)
            ring.push_back({width * (k + (over ? 0.5 : 0.0)), k % 2 == (over ? 0 : 1) ? 100.0 : 0.0});
        const double base = over ? 110.0 : -10.0;
        ring.push_back({ring.back().x, base});
        ring.push_back({ring.front().x, base});
        const double c = std::cos(lean), s = std::sin(lean);
        for (Pt& p : ring)
            p = {50.0 + p.x * c - p.y * s, 100.0 + p.x * s + p.y * c};
        return ring;
    };
    const struct
    {
        const char* name;
        Ring a, b;
    } cases[] = {
        {"crossings inside edges", wavy(600, 100.0, 100, 0.0, 0.0), wavy(600, 100.0, 100, 1.0, 0.0)},
        {"crossings and touches at corners on a grid", wavy(400, 100.0, 60, 0.0, 2.0),
         wavy(400, 100.0, 60, 1.0, 2.0)},
        {"a comb through corners of a block, touching and along its edge", block, comb},
        {"steep zigzags crossing on every tooth", zigzag(400, 0.5, false, 0.0), zigzag(400, 0.5, true, 0.0)},
        {"leaning steeper zigzags crossing on every tooth", zigzag(120, 0.1, false, 0.6),
         zigzag(120, 0.1, true, 0.6)},
    };
    std::mt19937 rng(27);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CompareAll({c.a}, {c.b}, 1e-7, rng);
    }
}

TEST(GeosOracleTest, PolygonAgainstItselfMovedByAboutTheTolerance)
{
    const double tol = 1e-7;
    Ring star, jagged;
    std::mt19937 rng(25);
    for (int i = 0; i < 12; ++i)
    {
        const double a = 6.283185307179586 * i / 12, r = i % 2 ? 40.0 : 100.0;
        star.push_back({150.0 + r * std::cos(a), 150.0 + r * std::sin(a)});
    }
    jagged = Star(rng, 150.0, 150.0, 30.0, 100.0, 17);
    for (const Ring* shape : {&star, &jagged})
        for (double shift : {1e-8, 3e-8, 7e-8, 1e-7, 1.5e-7, 2e-7, 3e-7, 5e-7})
            for (double angle : {0.3, 1.1, 2.0, 4.0})
            {
                SCOPED_TRACE("moved by " + std::to_string(shift / tol) + " tolerances at " +
                             std::to_string(angle));
                const std::vector<Ring> a{*shape},
                    b{Moved(*shape, shift * std::cos(angle), shift * std::sin(angle))};
                CompareAll(a, b, tol, rng, 2.0 * Perimeter(a) * tol);
            }
}

namespace
{
double LensArea(double r1, double r2, double d)
{
    const double pi = 3.14159265358979323846;
    if (d >= r1 + r2)
        return 0.0;
    if (d <= std::fabs(r1 - r2))
        return pi * std::min(r1, r2) * std::min(r1, r2);
    const double a = r1 * r1 * std::acos((d * d + r1 * r1 - r2 * r2) / (2 * d * r1));
    const double b = r2 * r2 * std::acos((d * d + r2 * r2 - r1 * r1) / (2 * d * r2));
    const double c = 0.5 * std::sqrt((-d + r1 + r2) * (d + r1 - r2) * (d - r1 + r2) * (d + r1 + r2));
    return a + b - c;
}
} // namespace

// Arcs at every size: two disks against the closed form of their lens; the pieces of arcs join within the
// tolerance (their ends are points of the arcs, not shared bit for bit).
TEST(GeosOracleTest, DisksAtEverySize)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> centre(0.0, 3.0), radius(0.3, 2.0);
    const double pi = 3.14159265358979323846;
    for (int trial = 0; trial < 12; ++trial)
    {
        const double x1 = centre(rng), y1 = centre(rng), r1 = radius(rng);
        const double x2 = centre(rng), y2 = centre(rng), r2 = radius(rng);
        const double lens = LensArea(r1, r2, std::hypot(x2 - x1, y2 - y1));
        const double want[] = {pi * (r1 * r1 + r2 * r2) - lens, lens, pi * r1 * r1 - lens};
        for (double s : kScales)
        {
            int k = 0;
            for (Op op : {Op::Union, Op::Intersection, Op::Difference})
            {
                SCOPED_TRACE("trial " + std::to_string(trial) + " " + Name(op) + " at size " +
                             std::to_string(s));
                RecordingSink sink;
                auto engine = Engine(op, 1e-9 * s, &sink);
                for (const auto& [x, y, r] : {std::tuple{x1, y1, r1}, std::tuple{x2, y2, r2}})
                {
                    ASSERT_EQ(engine->NewPathIn(1, 1, 0), RC_SUCCESS);
                    ASSERT_EQ(engine->AcceptCurve(new CEllipArc(C3Point((x + 7) * s, (y - 3) * s, 0),
                                                                C3Point(r * s, 0, 0), C3Point(0, r * s, 0),
                                                                0.0, 6.283185307179586),
                                                  0),
                              RC_SUCCESS);
                    ASSERT_EQ(engine->EndPathIn(), RC_SUCCESS);
                    ASSERT_EQ(engine->Operate(0), RC_SUCCESS);
                }
                ASSERT_EQ(engine->WrapUp(), RC_SUCCESS);
                EXPECT_NEAR(sink.Area() / (s * s), want[k++], 1e-9 * (1 + pi * (r1 * r1 + r2 * r2)));
                // Every end meets another piece's start within the tolerance.
                const auto segments = sink.Segments();
                for (const auto& [a, b] : segments)
                {
                    bool met = false;
                    for (const auto& [c, d] : segments)
                        met = met || std::hypot(b.x - c.x, b.y - c.y) <= 1e-9 * s;
                    EXPECT_TRUE(met);
                }
            }
        }
    }
}
namespace
{
struct Ellipse
{
    double x, y, a, b, angle;
};

// The ellipse's inscribed polygon of n corners.
geospeer::Chain Inscribed(const Ellipse& e, int n)
{
    geospeer::Chain out;
    const double c = std::cos(e.angle), s = std::sin(e.angle);
    for (int k = 0; k < n; ++k)
    {
        const double t = 6.283185307179586 * k / n, u = e.a * std::cos(t), v = e.b * std::sin(t);
        out.push_back({e.x + u * c - v * s, e.y + u * s + v * c});
    }
    return out;
}

// The area of op on two ellipses from GEOS on their inscribed polygons of n and 2n corners, extrapolated
// (the polygons' shortfall falls as 1 / n^2).
double SampledArea(Op op, const Ellipse& p, const Ellipse& q, int n)
{
    double area[2];
    for (int k = 0; k < 2; ++k)
    {
        const geospeer::Geom a = geospeer::Region({Inscribed(p, n << k)}),
                             b = geospeer::Region({Inscribed(q, n << k)});
        area[k] = geospeer::Area(geospeer::Boolean(op, a.get(), b.get()).get());
    }
    return (4.0 * area[1] - area[0]) / 3.0;
}
} // namespace

// Two ellipses at random angles, centres and sizes, and congruent ones turned on one centre (whose boundaries
// meet at four points that are all critical for a search from seeds), at every size: the same area as the
// sampled one and, moved and scaled, as at unit size.
TEST(GeosOracleTest, EllipsesAtEverySize)
{
    std::mt19937 rng(26);
    std::uniform_real_distribution<double> centre(0.0, 3.0), axis(0.3, 2.5), squash(0.1, 1.0),
        angle(0.0, 6.283185307179586);
    std::vector<std::pair<Ellipse, Ellipse>> pairs = {
        {{0, 0, 3, 1, 0}, {0, 0, 3, 1, 1.5707963267948966}},
        {{1, 1, 3, 1, 0.2}, {1, 1 + 1e-9, 3, 1, 0.9}},
        {{0, 0, 2, 0.5, 0.3}, {1e-9, 0, 2, 0.5, 2.8}},
        {{0, 0, 2, 1, 0}, {0, 0, 1, 2, 0}},
    };
    for (int trial = 0; trial < 12; ++trial)
    {
        const double a1 = axis(rng), a2 = axis(rng);
        pairs.push_back({{centre(rng), centre(rng), a1, a1 * squash(rng), angle(rng)},
                         {centre(rng), centre(rng), a2, a2 * squash(rng), angle(rng)}});
    }
    // Congruent ellipses a quarter turned on one centre: eight sectors of 1.5 atan(1/3).
    EXPECT_NEAR(SampledArea(Op::Intersection, pairs[0].first, pairs[0].second, 16384),
                12.0 * std::atan(1.0 / 3.0), 1e-9);
    const double pi = 3.14159265358979323846;
    for (size_t i = 0; i < pairs.size(); ++i)
    {
        const auto& [p, q] = pairs[i];
        const double total = pi * (p.a * p.b + q.a * q.b);
        for (Op op : {Op::Union, Op::Intersection, Op::Difference})
        {
            const double want = SampledArea(op, p, q, 4096);
            double unit = 0.0;
            for (double s : {1.0, 1e-4, 1e6})
            {
                SCOPED_TRACE("pair " + std::to_string(i) + " " + Name(op) + " at size " + std::to_string(s));
                RecordingSink sink;
                auto engine = Engine(op, 1e-9 * s, &sink);
                for (const Ellipse& e : {p, q})
                {
                    const double c = std::cos(e.angle), n = std::sin(e.angle);
                    ASSERT_EQ(engine->NewPathIn(1, 1, 0), RC_SUCCESS);
                    ASSERT_EQ(engine->AcceptCurve(new CEllipArc(C3Point((e.x + 7) * s, (e.y - 3) * s, 0),
                                                                C3Point(e.a * c * s, e.a * n * s, 0),
                                                                C3Point(-e.b * n * s, e.b * c * s, 0), 0.0,
                                                                6.283185307179586),
                                                  0),
                              RC_SUCCESS);
                    ASSERT_EQ(engine->EndPathIn(), RC_SUCCESS);
                    ASSERT_EQ(engine->Operate(0), RC_SUCCESS);
                }
                ASSERT_EQ(engine->WrapUp(), RC_SUCCESS);
                const double area = sink.Area() / (s * s);
                EXPECT_NEAR(area, want, 1e-9 * total);
                if (s == 1.0)
                    unit = area;
                EXPECT_NEAR(area, unit, 1e-12 * total) << "against the same at unit size";
                const auto segments = sink.Segments();
                for (const auto& [a, b] : segments)
                {
                    bool met = false;
                    for (const auto& [c, d] : segments)
                        met = met || std::hypot(b.x - c.x, b.y - c.y) <= 1e-9 * s;
                    EXPECT_TRUE(met);
                }
            }
        }
    }
}

// Random stars moved by up to a few tolerances in random directions: ends of the written pieces that lie
// within the tolerance of one another in a chain, though not all within it of each other, still meet.
TEST(GeosOracleTest, StarsMovedByAFewTolerances)
{
    const double tol = 1e-7;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> shift(0.0, 6.0 * tol), angle(0.0, 6.283);
    for (int n = 0; n < 6; ++n)
    {
        const Ring shape = Star(rng, 150.0, 150.0, 30.0, 100.0, 5 + n * 3);
        for (int k = 0; k < 10; ++k)
        {
            const double d = shift(rng), a = angle(rng);
            SCOPED_TRACE("moved by " + std::to_string(d / tol) + " tolerances at " + std::to_string(a));
            const std::vector<Ring> p{shape}, q{Moved(shape, d * std::cos(a), d * std::sin(a))};
            CompareAll(p, q, tol, rng, 2.0 * Perimeter(p) * tol);
        }
    }
}

// Random stars against themselves with every corner moved on its own by up to two tolerances on each axis:
// the edges of the two run within a few tolerances of each other, crossing and parting along the way.
TEST(GeosOracleTest, StarsWithCornersMovedByAFewTolerances)
{
    const double tol = 1e-7;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-2.0 * tol, 2.0 * tol);
    for (int n = 0; n < 6; ++n)
    {
        const Ring shape = Star(rng, 150.0, 150.0, 30.0, 100.0, 7 + n * 3);
        for (int k = 0; k < 6; ++k)
        {
            Ring moved = shape;
            for (Pt& p : moved)
                p.x += jitter(rng), p.y += jitter(rng);
            SCOPED_TRACE("star " + std::to_string(n) + ", corners moved " + std::to_string(k));
            const std::vector<Ring> p{shape}, q{moved};
            CompareAll(p, q, tol, rng, 2.0 * Perimeter(p) * tol);
        }
    }
}

// A probe over many seeds, run by hand (--gtest_also_run_disabled_tests); PROBE_SEEDS seeds from
// PROBE_FIRST (0 and 20 unless set), PROBE_FAMILY naming one family of operands. Prints every case that
// disagrees with GEOS, reduced to the fewest corners that still disagree, and the count per family.
namespace
{
struct ProbeCase
{
    std::string name;
    std::vector<Ring> a, b;
    double tol, slack;
    // Corners of a and b that correspond one to one (a polygon against itself moved), removed in pairs.
    bool paired;
};

int EnvInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

std::string Rings(const std::vector<Ring>& rings)
{
    std::string out = "{";
    for (const Ring& r : rings)
    {
        out += "{";
        for (const Pt& p : r)
            out += "{" + Num(p.x) + ", " + Num(p.y) + "}, ";
        out += "}, ";
    }
    return out + "}";
}

bool Fails(const ProbeCase& c, double s, Op op)
{
    std::mt19937 rng(5);
    return !Mismatches(c.a, c.b, c.tol, s, op, rng, c.slack).empty();
}

// Drops corners (from both operands alike when they correspond) as long as the case still fails.
ProbeCase Reduced(ProbeCase c, double s, Op op)
{
    for (bool again = true; again;)
    {
        again = false;
        for (int side = 0; side < (c.paired ? 1 : 2); ++side)
            for (size_t ri = 0; ri < (side ? c.b : c.a).size(); ++ri)
                for (size_t i = 0; i < (side ? c.b : c.a)[ri].size() && (side ? c.b : c.a)[ri].size() > 3;)
                {
                    ProbeCase t = c;
                    if (c.paired || side == 0)
                        t.a[ri].erase(t.a[ri].begin() + static_cast<long>(i));
                    if (c.paired || side == 1)
                        t.b[ri].erase(t.b[ri].begin() + static_cast<long>(i));
                    if (Fails(t, s, op))
                        c = t, again = true;
                    else
                        ++i;
                }
    }
    return c;
}

std::vector<ProbeCase> ProbeFamily(const std::string& family, unsigned seed)
{
    std::vector<ProbeCase> out;
    const double tol = 1e-7;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto slackOf = [&](const Ring& r) { return 2.0 * Perimeter({r}) * tol; };
    if (family == "corners")
    {
        // As StarsWithCornersMovedByAFewTolerances draws them.
        std::uniform_real_distribution<double> jitter(-2.0 * tol, 2.0 * tol);
        for (int n = 0; n < 6; ++n)
        {
            const Ring shape = Star(rng, 150.0, 150.0, 30.0, 100.0, 7 + n * 3);
            for (int k = 0; k < 6; ++k)
            {
                Ring moved = shape;
                for (Pt& p : moved)
                    p.x += jitter(rng), p.y += jitter(rng);
                out.push_back({"star " + std::to_string(n) + " corners " + std::to_string(k),
                               {shape},
                               {moved},
                               tol,
                               slackOf(shape),
                               true});
            }
        }
    }
    else if (family == "moved")
    {
        std::uniform_real_distribution<double> shift(0.0, 6.0 * tol), angle(0.0, 6.283);
        for (int n = 0; n < 6; ++n)
        {
            const Ring shape = Star(rng, 150.0, 150.0, 30.0, 100.0, 5 + n * 3);
            for (int k = 0; k < 6; ++k)
            {
                const double d = shift(rng), a = angle(rng);
                out.push_back({"star " + std::to_string(n) + " moved " + std::to_string(k),
                               {shape},
                               {Moved(shape, d * std::cos(a), d * std::sin(a))},
                               tol,
                               slackOf(shape),
                               true});
            }
        }
    }
    else if (family == "random")
    {
        // As RandomPolygonPairsAtEverySize and DegenerateRingsOnAGridAtEverySize draw them.
        std::uniform_real_distribution<double> centre(2.0, 4.0);
        std::uniform_int_distribution<int> corners(3, 14), grid(0, 6), many(6, 30);
        for (int trial = 0; trial < 12; ++trial)
        {
            std::vector<Ring> a, b;
            if (trial % 3 == 2)
            {
                const int x = grid(rng), y = grid(rng);
                a = {Rect(x, y, x + 4, y + 4), Rect(x + 1, y + 1, x + 3, y + 3)};
                const int u = grid(rng), v = grid(rng);
                b = {Rect(u, v, u + 1 + grid(rng), v + 1 + grid(rng))};
            }
            else
            {
                a = {Star(rng, centre(rng), centre(rng), 0.8, 2.5, corners(rng))};
                b = {Star(rng, centre(rng), centre(rng), 0.8, 2.5, corners(rng))};
            }
            out.push_back({"random " + std::to_string(trial), a, b, 1e-9, 0.0, false});
        }
        for (int trial = 0; trial < 8; ++trial)
        {
            std::vector<Ring> ops[2];
            for (std::vector<Ring>& op : ops)
            {
                Ring r = Star(rng, 4.0, 4.0, 1.0, 4.0, many(rng));
                for (Pt& p : r)
                    p = {std::round(p.x), std::round(p.y)};
                op.push_back(r);
            }
            Ring& r = ops[0][0];
            const Pt p = r[0], q = r[1];
            r.insert(r.begin() + 1, {{(p.x + q.x) / 2, (p.y + q.y) / 2}, p});
            out.push_back({"grid " + std::to_string(trial), ops[0], ops[1], 1e-9, 0.0, false});
        }
    }
    else if (family == "hard")
    {
        std::uniform_int_distribution<int> corners(5, 16);
        for (int k = 0; k < 6; ++k)
        {
            const Ring star = Star(rng, 150.0, 150.0, 30.0, 100.0, corners(rng));
            const size_t e = static_cast<size_t>(unit(rng) * star.size()) % star.size();
            const Pt p = star[e], q = star[(e + 1) % star.size()];
            const double len = std::hypot(q.x - p.x, q.y - p.y), ux = (q.x - p.x) / len,
                         uy = (q.y - p.y) / len;
            // Slivers thinner than the tolerance along an edge: on it, inside, across, and reaching past it.
            const double w = (0.1 + 0.8 * unit(rng)) * tol, off = (unit(rng) * 2.0 - 1.0) * tol;
            const double t0 = unit(rng) * 0.6 * len - 0.2 * len, t1 = t0 + (0.2 + unit(rng) * 0.6) * len;
            auto at = [&](double t, double n) { return Pt{p.x + ux * t - uy * n, p.y + uy * t + ux * n}; };
            out.push_back({"sliver " + std::to_string(k),
                           {star},
                           {{at(t0, off), at(t1, off), at(t1, off + w), at(t0, off + w)}},
                           tol,
                           slackOf(star),
                           false});
            // Shared edges: a run of the star's corners closed by a far point outside or inside.
            const size_t run = 2 + static_cast<size_t>(unit(rng) * (star.size() - 2));
            Ring shared;
            for (size_t i = 0; i < run; ++i)
                shared.push_back(star[(e + i) % star.size()]);
            shared.push_back(unit(rng) < 0.5 ? Pt{150.0, 150.0}
                                             : Pt{400.0 * unit(rng) - 50, 400.0 * unit(rng) - 50});
            out.push_back({"shared edges " + std::to_string(k), {star}, {shared}, tol, 0.0, false});
            // Touching corners: the star turned half round one of its corners.
            Ring turned;
            for (const Pt& c : star)
                turned.push_back({2 * p.x - c.x, 2 * p.y - c.y});
            out.push_back({"touching corners " + std::to_string(k), {star}, {turned}, tol, 0.0, false});
            // Nearly parallel long edges, a few tolerances apart and crossing at tiny angles.
            const double d0 = (unit(rng) * 8 - 4) * tol, d1 = (unit(rng) * 8 - 4) * tol;
            const double h = unit(rng) < 0.5 ? -300.0 : 300.0;
            out.push_back({"nearly parallel " + std::to_string(k),
                           {{{0, 0}, {1000, 0}, {500 + 200 * unit(rng), 300}}},
                           {{{0, d0}, {1000, d1}, {500 + 200 * unit(rng), h}}},
                           tol,
                           2000.0 * 4.0 * tol,
                           false});
            // Holes: a star with a smaller star inside as its hole, against the hole moved and another star.
            Ring hole = Star(rng, 150.0, 150.0, 5.0, 25.0, corners(rng));
            out.push_back({"hole against its hole moved " + std::to_string(k),
                           {star, hole},
                           {Moved(hole, 1e-9 * unit(rng), 1e-9 * unit(rng))},
                           tol,
                           slackOf(hole),
                           false});
            out.push_back({"hole against a star " + std::to_string(k),
                           {star, hole},
                           {Star(rng, 150.0 + 60 * unit(rng), 150.0, 10.0, 80.0, corners(rng))},
                           tol,
                           0.0,
                           false});
            // The same polygon moved by 1e-9.
            const double a = unit(rng) * 6.283;
            out.push_back({"moved by 1e-9 " + std::to_string(k),
                           {star},
                           {Moved(star, 1e-9 * std::cos(a), 1e-9 * std::sin(a))},
                           tol,
                           slackOf(star),
                           true});
        }
    }
    return out;
}
} // namespace

TEST(GeosOracleTest, DISABLED_Probe)
{
    const int first = EnvInt("PROBE_FIRST", 0), seeds = EnvInt("PROBE_SEEDS", 20);
    const char* only = std::getenv("PROBE_FAMILY");
    for (const char* family : {"corners", "moved", "hard", "random"})
    {
        if (only && std::string(only) != family)
            continue;
        int failed = 0, cases = 0, seedsFailing = 0;
        for (int seed = first; seed < first + seeds; ++seed)
        {
            bool any = false;
            for (const ProbeCase& c : ProbeFamily(family, static_cast<unsigned>(seed)))
                for (double s : kScales)
                    for (Op op : {Op::Union, Op::Intersection, Op::Difference})
                    {
                        ++cases;
                        std::mt19937 rng(static_cast<unsigned>(seed));
                        const auto m = Mismatches(c.a, c.b, c.tol, s, op, rng, c.slack);
                        if (m.empty())
                            continue;
                        ++failed, any = true;
                        std::printf("%s seed %d, %s, %s at size %g: %s\n", family, seed, c.name.c_str(),
                                    Name(op), s, m.front().c_str());
                        if (Fails(c, s, op))
                        {
                            const ProbeCase r = Reduced(c, s, op);
                            std::printf("  reduced: a = %s\n  b = %s\n", Rings(r.a).c_str(),
                                        Rings(r.b).c_str());
                        }
                    }
            seedsFailing += any;
        }
        std::printf("%s: %d of %d cases fail, in %d of %d seeds\n", family, failed, cases, seedsFailing,
                    seeds);
    }
}

// Operands anywhere, of any size, with any tolerance the caller gives: a tolerance finer than the
// coordinates can resolve is raised to what they resolve (a few units in the last place of the largest
// coordinate), so that the answer is GEOS's within the band that tolerance allows, or a failing status,
// never a wrong answer with success.
namespace
{
double LargestCoordinate(const std::vector<Ring>& a, const std::vector<Ring>& b)
{
    double m = 0.0;
    for (const auto* rings : {&a, &b})
        for (const Ring& r : *rings)
            for (const Pt& p : r)
                m = std::max({m, std::fabs(p.x), std::fabs(p.y)});
    return m;
}

// The first corner of a when every coordinate of both operands less it is exact, else the origin.
Pt ExactShift(const std::vector<Ring>& a, const std::vector<Ring>& b)
{
    const Pt o = a.at(0).at(0);
    auto exact = [](double v, double by)
    {
        // The rounding error of the difference, exactly (two-sum): none when it is exact.
        const double d = v - by, bv = d - v;
        return (v - (d - bv)) + (-by - bv) == 0.0;
    };
    for (const auto* rings : {&a, &b})
        for (const Ring& r : *rings)
            for (const Pt& p : r)
                if (!exact(p.x, o.x) || !exact(p.y, o.y))
                    return {0.0, 0.0};
    return o;
}

// The area the written pieces bound, summed about a point near them: about the origin, the products of
// coordinates of 1e9 would drown areas of 1 in their rounding.
double AreaAbout(const RecordingSink& sink, double ox, double oy)
{
    double sum = 0.0;
    for (const auto& [a, b] : sink.Segments())
        sum += (a.x - ox) * (b.y - oy) - (b.x - ox) * (a.y - oy);
    return sum / 2.0;
}

struct Outcome
{
    // The engine answered a failing status (no wrong answer).
    bool refused = false;
    long status = RC_SUCCESS;
    // What is wrong with an answer given with success.
    std::vector<std::string> wrong;
};

// op on the operands as they are (no scaling), against GEOS. The area must agree within band times the
// operands' perimeter times the tolerance in force (the caller's, or what the coordinates resolve), and
// inside and outside must agree at points clear of every edge by more than a few such tolerances.
Outcome Judge(const std::vector<Ring>& a, const std::vector<Ring>& b, double tol, Op op, std::mt19937& rng,
              double band = 4.0)
{
    Outcome out;
    RecordingSink sink;
    auto engine = Engine(op, tol, &sink);
    if ((out.status = FeedOperand(*engine, a, 1)) != RC_SUCCESS ||
        (out.status = FeedOperand(*engine, b, 2)) != RC_SUCCESS || (out.status = engine->WrapUp()) != RC_SUCCESS)
    {
        out.refused = true;
        if (sink.CurveCount() != 0)
            out.wrong.push_back("a refused result was written all the same");
        return out;
    }
    const double inForce = std::max(tol, 16.0 * DBL_EPSILON * LargestCoordinate(a, b));
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (const auto* rings : {&a, &b})
        for (const Ring& r : *rings)
            for (const Pt& p : r)
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
                y1 = std::max(y1, p.y);
    const double size = std::max(x1 - x0, y1 - y0);
    // GEOS is given the operands moved next to the origin where every coordinate moves without rounding:
    // far from it, GEOS rounds the crossings of narrow angles to the coordinates' units and then takes
    // copies a few hundred units apart for one.
    const Pt shift = ExactShift(a, b);
    const geospeer::Geom ga = geospeer::Region(ToPeer(a, shift)), gb = geospeer::Region(ToPeer(b, shift));
    const geospeer::Geom expected = geospeer::Boolean(op, ga.get(), gb.get());
    // GEOS's area is found about the rings' own first points, so it stays exact far from the origin.
    const double want = geospeer::Area(expected.get()), area = AreaAbout(sink, x0, y0);
    const double slack = band * (Perimeter(a) + Perimeter(b)) * inForce + 1e-12 * size * size;
    if (!(std::fabs(area - want) <= slack))
        out.wrong.push_back("area " + Num(area) + " where GEOS has " + Num(want) + " (band " + Num(slack) +
                            ")");
    if (const int open = OpenEnds(sink))
        out.wrong.push_back(std::to_string(open) + " written ends do not close by equality");
    std::uniform_real_distribution<double> fx(x0 - 0.05 * size, x1 + 0.05 * size);
    std::uniform_real_distribution<double> fy(y0 - 0.05 * size, y1 + 0.05 * size);
    const double clear = std::max(1e-6 * size, 16.0 * inForce);
    int checked = 0;
    for (int i = 0; i < 300 && checked < 30; ++i)
    {
        const double x = fx(rng), y = fy(rng);
        if (std::min(EdgeDistance(x, y, a), EdgeDistance(x, y, b)) < clear)
            continue;
        ++checked;
        if (sink.Contains(x, y) != geospeer::Covers(expected.get(), x - shift.x, y - shift.y))
            out.wrong.push_back("inside and outside differ at " + Num(x) + ", " + Num(y));
    }
    return out;
}

void ExpectRight(const std::vector<Ring>& a, const std::vector<Ring>& b, double tol, std::mt19937& rng,
                 double band = 4.0)
{
    for (Op op : {Op::Union, Op::Intersection, Op::Difference})
    {
        const Outcome o = Judge(a, b, tol, op, rng, band);
        EXPECT_FALSE(o.refused) << Name(op) << ": the engine failed";
        for (const std::string& m : o.wrong)
            ADD_FAILURE() << Name(op) << ": " << m;
    }
}

Ring Placed(const Ring& r, double s, double ox, double oy)
{
    Ring out;
    for (const Pt& p : r)
        out.push_back({ox + p.x * s, oy + p.y * s});
    return out;
}

// A random pair of operands at unit size: stars, a star with a hole, or rectangles on a grid.
std::pair<std::vector<Ring>, std::vector<Ring>> RandomPair(std::mt19937& rng)
{
    std::uniform_real_distribution<double> centre(0.3, 0.7), unit(0.0, 1.0);
    std::uniform_int_distribution<int> corners(3, 16), kind(0, 3), grid(0, 6);
    switch (kind(rng))
    {
    case 0:
    {
        const int x = grid(rng), y = grid(rng), u = grid(rng), v = grid(rng);
        return {{Placed(Rect(x, y, x + 4, y + 4), 0.1, 0, 0),
                 Placed(Rect(x + 1, y + 1, x + 3, y + 3), 0.1, 0, 0)},
                {Placed(Rect(u, v, u + 1 + grid(rng), v + 1 + grid(rng)), 0.1, 0, 0)}};
    }
    case 1:
    {
        // A star against itself moved by a little, along a random direction.
        const Ring s = Star(rng, 0.5, 0.5, 0.15, 0.45, corners(rng));
        const double d = std::pow(10.0, -9.0 + 6.0 * unit(rng)), angle = 6.283 * unit(rng);
        return {{s}, {Moved(s, d * std::cos(angle), d * std::sin(angle))}};
    }
    default:
        return {{Star(rng, centre(rng), centre(rng), 0.1, 0.4, corners(rng))},
                {Star(rng, centre(rng), centre(rng), 0.1, 0.4, corners(rng))}};
    }
}

// A random pair at unit size whose boundaries cross at narrow angles between straight edges: a star against
// itself turned by a small angle (1e-6 to 0.03 radians) about a point near its middle, so that each edge
// crosses its copy at that angle.
std::pair<std::vector<Ring>, std::vector<Ring>> NarrowPair(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> corners(3, 16);
    const Ring s = Star(rng, 0.5, 0.5, 0.15, 0.45, corners(rng));
    const double angle = std::pow(10.0, -6.0 + 4.5 * unit(rng)) * (unit(rng) < 0.5 ? -1 : 1);
    const double cx = 0.5 + 0.1 * (unit(rng) - 0.5), cy = 0.5 + 0.1 * (unit(rng) - 0.5);
    const double c = std::cos(angle), sn = std::sin(angle);
    Ring t;
    for (const Pt& p : s)
        t.push_back({cx + (p.x - cx) * c - (p.y - cy) * sn, cy + (p.x - cx) * sn + (p.y - cy) * c});
    return {{s}, {t}};
}

bool WrongWithSuccess(const Ring& a, const Ring& b, double tol, Op op)
{
    std::mt19937 rng(5);
    return !Judge({a}, {b}, tol, op, rng).wrong.empty();
}

// Drops corresponding corners of a star and its turned copy as long as op still answers wrongly.
std::pair<Ring, Ring> ReducedPair(Ring a, Ring b, double tol, Op op)
{
    for (bool again = true; again;)
    {
        again = false;
        for (size_t i = 0; i < a.size() && a.size() > 3;)
        {
            Ring ta = a, tb = b;
            ta.erase(ta.begin() + static_cast<long>(i));
            tb.erase(tb.begin() + static_cast<long>(i));
            if (WrongWithSuccess(ta, tb, tol, op))
                a = ta, b = tb, again = true;
            else
                ++i;
        }
    }
    return {a, b};
}

struct ProbeCounts
{
    int cases = 0, refused = 0, wrong = 0;
};

// count random pairs from seed (of RandomPair, or NarrowPair when narrow), each at a random size (1e-6 to
// 1e7), offset (none, or up to 1e9, either sign) and tolerance (1e-12 to 1e-3 of the size); prints each
// wrong answer when verbose.
ProbeCounts ProbeAnywhere(unsigned seed, int count, bool verbose, bool narrow = false)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    ProbeCounts counts;
    for (int k = 0; k < count; ++k)
    {
        const auto [a0, b0] = narrow ? NarrowPair(rng) : RandomPair(rng);
        const double s = std::pow(10.0, -6.0 + 13.0 * unit(rng));
        const double o = unit(rng) < 0.2 ? 0.0 : std::pow(10.0, 9.0 * unit(rng)) * (unit(rng) < 0.5 ? -1 : 1);
        const double tol = std::pow(10.0, -12.0 + 9.0 * unit(rng)) * s;
        std::vector<Ring> a, b;
        for (const Ring& r : a0)
            a.push_back(Placed(r, s, o, o * 0.7));
        for (const Ring& r : b0)
            b.push_back(Placed(r, s, o, o * 0.7));
        bool reduced = false;
        for (Op op : {Op::Union, Op::Intersection, Op::Difference})
        {
            ++counts.cases;
            const Outcome out = Judge(a, b, tol, op, rng);
            counts.refused += out.refused;
            if (out.wrong.empty())
                continue;
            ++counts.wrong;
            if (!verbose)
                continue;
            std::printf("seed %u case %d, %s at size %g, offset %g, tolerance %s (%g of the size): %s\n  a = "
                        "%s\n  b = %s\n",
                        seed, k, Name(op), s, o, Num(tol).c_str(), tol / s, out.wrong.front().c_str(),
                        Rings(a).c_str(), Rings(b).c_str());
            if (narrow && !reduced)
            {
                reduced = true;
                const auto [ra, rb] = ReducedPair(a[0], b[0], tol, op);
                std::printf("  reduced: a = %s\n  b = %s\n", Rings({ra}).c_str(), Rings({rb}).c_str());
            }
        }
    }
    return counts;
}
} // namespace

// The cases found to answer wrongly with success: each against GEOS or its exact area.
TEST(GeosOracleTest, TolerancesTheCoordinatesCannotResolveAndSlivers)
{
    const Ring unit = Rect(0, 0, 1, 1), moved = Rect(0.25, 0.5, 1.25, 1.5);
    const Ring sliverLow = {{0.2, 0.5}, {0.6, 0.5}, {0.4, 0.5 + 1e-10}};
    const Ring sliverHigh = {{0.2, 0.5}, {0.6, 0.5}, {0.4, 0.5 + 3e-9}};
    // Triangles whose long edges run within 2e-8 of each other, far from the origin.
    const Ring longA = {{0, 0}, {1, 0}, {0.5, 1}}, longB = {{0, 1e-8}, {1, -1e-8}, {0.5, -1}};
    const Ring longC = {{0, 2e-8}, {1, 0}, {0.5, 1}};
    const struct
    {
        const char* name;
        std::vector<Ring> a, b;
        double tol;
        // The intersection's exact area, where it is known in closed form (else NaN).
        double intersection;
    } cases[] = {
        {"unit squares at 1e8", {Placed(unit, 1, 1e8, 1e8)}, {Placed(moved, 1, 1e8, 1e8)}, 1e-9, 0.375},
        {"unit squares at 1e9", {Placed(unit, 1, 1e9, -1e9)}, {Placed(moved, 1, 1e9, -1e9)}, 1e-12, 0.375},
        {"squares of side 1e7", {Placed(unit, 1e7, 0, 0)}, {Placed(moved, 1e7, 0, 0)}, 1e-9, 3.75e13},
        {"nearly collinear edges at 1e6 crossing",
         {Placed(longA, 1, 1e6, 1e6)},
         {Placed(longB, 1, 1e6, 1e6)},
         1e-12,
         NAN},
        {"nearly collinear edges at 1e6 parting",
         {Placed(longA, 1, 1e6, 1e6)},
         {Placed(longC, 1, 1e6, 1e6)},
         1e-12,
         NAN},
        {"a sliver 1e-10 high in a square", {unit}, {sliverLow}, 1e-9, 0.2 * 1e-10},
        {"a sliver 3e-9 high in a square", {unit}, {sliverHigh}, 1e-9, 0.2 * 3e-9},
        {"a sliver 3e-9 high at 1e6",
         {Placed(unit, 1, 1e6, 1e6)},
         {Placed(sliverHigh, 1, 1e6, 1e6)},
         1e-9,
         6e-10},
    };
    std::mt19937 rng(52);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ExpectRight(c.a, c.b, c.tol, rng, 1.0);
        if (std::isnan(c.intersection))
            continue;
        RecordingSink sink;
        CBoolean engine(2, c.tol, &sink);
        ASSERT_EQ(FeedOperand(engine, c.a, 1), RC_SUCCESS);
        ASSERT_EQ(FeedOperand(engine, c.b, 2), RC_SUCCESS);
        ASSERT_EQ(engine.WrapUp(), RC_SUCCESS);
        const double inForce = std::max(c.tol, 16.0 * DBL_EPSILON * LargestCoordinate(c.a, c.b));
        const Pt& o = c.a[0][0];
        EXPECT_NEAR(AreaAbout(sink, o.x, o.y), c.intersection, Perimeter(c.b) * inForce);
    }
    // Squares 1e-6 across at 1e9 are a few hundred units of rounding across: refused, not answered.
    for (Op op : {Op::Union, Op::Intersection, Op::Difference})
    {
        RecordingSink sink;
        auto engine = Engine(op, 1e-12, &sink);
        EXPECT_EQ(FeedOperand(*engine, {Placed(unit, 1e-6, 1e9, 1e9)}, 1), RC_BAD_INPUT) << Name(op);
    }
}

// Triangles thinner than about three tolerances inside a square, at several angles and places: the
// result's area within the tolerance band of the exact one, never the square for the sliver nor the sliver
// turned inside out.
TEST(GeosOracleTest, SliversInASquare)
{
    const Ring square = Rect(0, 0, 1, 1);
    std::mt19937 rng(53);
    for (double height : {1e-10, 1e-9, 3e-9})
        for (double angle : {0.0, 0.4, 1.3, 2.9, 4.4})
            for (const Pt& at : {Pt{0.5, 0.5}, Pt{0.31, 0.72}})
            {
                SCOPED_TRACE("height " + Num(height) + " at angle " + Num(angle) + " about " + Num(at.x) +
                             ", " + Num(at.y));
                const double c = std::cos(angle), s = std::sin(angle);
                auto point = [&](double u, double v) {
                    return Pt{at.x + u * c - v * s, at.y + u * s + v * c};
                };
                const Ring sliver = {point(-0.2, 0), point(0.2, 0), point(0.05, height)};
                ExpectRight({square}, {sliver}, 1e-9, rng, 1.0);
                ExpectRight({sliver}, {square}, 1e-9, rng, 1.0);
            }
}

// Pairs the random probe found answered wrongly with success, reduced to the fewest corners that still were:
// with tolerances near 1e-3 of their size, rays cast to give pieces their sides passed within the
// tolerance of a corner or of a crossing where pieces of the other operand meet (both counted it, or
// neither), or started next to the other boundary without lying along it; or, with the tolerance raised to
// what the coordinates resolve, the ray met the other copy of a polygon moved by about that much right at
// its start.
TEST(GeosOracleTest, RaysPassingCornersAndCrossingsAtLargeTolerances)
{
    const struct
    {
        const char* name;
        std::vector<Ring> a, b;
        double tol;
    } cases[] = {
        {"4+3 corners against 4 corners at 1e+01, tolerance 8e-04 of the size",
         {{{13.753345979549007, 9.6276983449702502},
           {13.75379117865644, 9.6276983449702502},
           {13.75379117865644, 9.6281435440776857},
           {13.753345979549007, 9.6281435440776857}},
          {{13.753457279325865, 9.62780964474711},
           {13.753679878879582, 9.62780964474711},
           {13.753457279325865, 9.6280322443008277}}},
         {{{13.752900780441571, 9.6272531458628166},
           {13.753679878879582, 9.6272531458628166},
           {13.753679878879582, 9.62780964474711},
           {13.752900780441571, 9.62780964474711}}},
         7.4504108700000003e-07},
        {"3 corners against 4 corners at 6e+08, tolerance 7e-04 of the size",
         {{{594880770.31733704, 416293836.10091764},
           {592823133.16998208, 418642458.65683162},
           {589965542.91470563, 417815562.37230468}}},
         {{{594501952.28819931, 416527503.18687421},
           {593973899.67717409, 417420904.05875397},
           {592681882.32535672, 414245207.64169842},
           {594415457.01391447, 414789433.8425104}}},
         3515.0294504200001},
        {"3 corners against 3 corners, tolerance 2e-04 of the size",
         {{{127495.00827069521, 67092.148810548679},
           {100950.52251517762, 107293.89761163111},
           {62321.688803754092, 67092.148810548679}}},
         {{{98084.234007075298, 69994.471858148041},
           {44260.090995619852, 19826.848414537573},
           {64141.6637087489, 29934.482874390975}}},
         14.366923488999999},
        {"4+3 corners against 3 corners at 2e+00, tolerance 8e-04 of the size",
         {{{2.2265450335466674, 1.5596444124367832},
           {2.2287826945027014, 1.5596444124367832},
           {2.2287826945027014, 1.5618820733928171},
           {2.2265450335466674, 1.5618820733928171}},
          {{2.2282232792636929, 1.5602038276757917},
           {2.2282232792636929, 1.5613226581538087},
           {2.2271044487856759, 1.5613226581538087}}},
         {{{2.2271044487856759, 1.5602038276757917},
           {2.2282232792636929, 1.5630009038708343},
           {2.2271044487856759, 1.5630009038708343}}},
         2.6433253813999997e-06},
        {"3 corners against 3 corners at 2e+04, tolerance 2e-03 of the size",
         {{{-16914.349714337728, -11846.814094292249},
           {-16971.627476854741, -11846.814094292249},
           {-16915.084574295186, -11876.237593743957}}},
         {{{-16914.502496018245, -11873.519421532021},
           {-16938.691334032024, -11853.35509841575},
           {-16933.541182051125, -11902.604069545914}}},
         0.10649795366999999},
        {"4+4 corners against 4 corners at 6e+07, tolerance 1e-03 of the size",
         {{{57068013.122008517, 39947903.533432111},
           {57068248.600429438, 39947903.533432111},
           {57068248.600429438, 39948139.011853039},
           {57068013.122008517, 39948139.011853039}},
          {{57068071.991613746, 39947962.403037347},
           {57068189.73082421, 39947962.403037347},
           {57068189.73082421, 39948080.142247804},
           {57068071.991613746, 39948080.142247804}}},
         {{{57068013.122008517, 39947962.403037347},
           {57068189.73082421, 39947962.403037347},
           {57068189.73082421, 39948080.142247804},
           {57068013.122008517, 39948080.142247804}}},
         0.29160703142400002},
        {"4+4 corners against 3 corners at 1e+08, tolerance 5e-04 of the size",
         {{{-137710844.7516185, -96397591.273702577},
           {-137710844.541897, -96397591.273702577},
           {-137710844.541897, -96397591.063981056},
           {-137710844.7516185, -96397591.063981056}},
          {{-137710844.69918811, -96397591.2212722},
           {-137710844.59432736, -96397591.2212722},
           {-137710844.59432736, -96397591.116411433},
           {-137710844.69918811, -96397591.116411433}}},
         {{{-137710844.64675775, -96397591.168841824},
           {-137710844.2797451, -96397591.116411433},
           {-137710844.64675775, -96397591.116411433}}},
         0.00024616544673599998},
        {"3 corners against 5 corners, tolerance 2e-03 of the size",
         {{{7844.1912873895544, 4618.4603159759836},
           {4488.0938921974439, 6450.1486416449234},
           {4789.976872806039, 3309.6486506614633}}},
         {{{8030.1306425728208, 4123.4799179967786},
           {8074.1650264607351, 5318.5866763271424},
           {5445.8584652381214, 5049.5732693167874},
           {3503.8481823602597, 6155.1054475910441},
           {3681.5642065124844, 2249.2970472230527}}},
         7.7605979423699996},
        {"4+3 corners against 3 corners, tolerance 1e-03 of the size",
         {{{-944565.28462254046, -342733.40423908824},
           {-626102.98962585046, -342733.40423908824},
           {-626102.98962585046, -24271.109242398175},
           {-944565.28462254046, -24271.109242398175}},
          {{-705718.56337502296, -263117.83048991574},
           {-705718.56337502296, -103886.68299157068},
           {-864949.71087336796, -103886.68299157068}}},
         {{{-864949.71087336796, -183502.25674074318},
           {-785334.13712419546, 134960.03825594683},
           {-864949.71087336796, 134960.03825594683}}},
         607.96382934399992},
        // Moved by about the tolerance the coordinates resolve: a ray from one copy's edge meets the other's
        // next to its start, at the start by the ray's parameter and just beyond it by the point.
        {"a star against itself moved by about the tolerance at 3e6",
         {{{-2908090.9544721409, -2035663.6681153595},
           {-2908090.9544543545, -2035663.6678817158},
           {-2908090.95468821, -2035663.6679071127},
           {-2908090.9548725965, -2035663.6678245442},
           {-2908090.954905211, -2035663.6681153595},
           {-2908090.9549924009, -2035663.6682847398},
           {-2908090.9547135551, -2035663.6684346495},
           {-2908090.9546022783, -2035663.6682836046},
           {-2908090.9545085877, -2035663.6682809966}}},
         {{{-2908090.9544543638, -2035663.6678817091},
           {-2908090.9545974974, -2035663.6679261206},
           {-2908090.9546882194, -2035663.6679071062},
           {-2908090.9549052203, -2035663.6681153527},
           {-2908090.9549924103, -2035663.6682847331},
           {-2908090.9548185333, -2035663.6683383631},
           {-2908090.9546022876, -2035663.6682835978},
           {-2908090.9545085975, -2035663.6682809899},
           {-2908090.9543868946, -2035663.6682375735}}},
         4.4108913080400001e-15},
    };
    std::mt19937 rng(54);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ExpectRight(c.a, c.b, c.tol, rng, 1.0);
        ExpectRight(c.b, c.a, c.tol, rng, 1.0);
    }
}

// Wrong answers with success that an independent probe found, each of its own class: an open sliver at a
// coarse tolerance, a whole operand lost at 1.2e6 with a tolerance of 1e-9, near-coincident operands at
// one tolerance, detailed outlines at a coarse tolerance. Every result is checked before it is written, and
// each of these fails its first check and is answered right by a run again: GEOS's answer within the band,
// closed.
TEST(GeosOracleTest, CheckedReproducersAnsweredRight)
{
    struct Case
    {
        const char* name;
        std::vector<Ring> a, b;
        double tol;
        Op op;
    };
    const Ring starA = {{-0.5901469818279995, 0.06753610610205793},   {-0.728445386518547, -0.15648902841912699},
                        {-0.8362340659386618, -0.2374964026839019},   {-0.7632737604713951, -0.27157180736766334},
                        {-0.7321667508380402, -0.2876817945483998},   {-0.8024404996908727, -0.4096868449980328},
                        {-0.5682424404209463, -0.4477787732480882},   {-0.5942589337237126, -0.7416326919446063},
                        {-0.3632979826821435, -0.48493523625541074},  {-0.34704066904261227, -0.7875022164972972},
                        {-0.2188335389925644, -0.5995526712315252},   {-0.29797500953324657, -0.907014832326024},
                        {-0.17086651643584294, -0.6627931035079072},  {-0.07442103354810427, -0.6065641468973488},
                        {-0.07553563182572237, -0.841461266062941},   {0.004693817542677233, -0.5767054375873895},
                        {0.17693150789277817, -0.7356538087773795},   {0.4997259462965091, -0.3317045456815839},
                        {0.838666574142926, -0.5181701201541384},     {0.5328240494666728, -0.30570175326743876},
                        {0.7599919239772784, -0.40374231182731335},   {0.9072556913105395, -0.08889093211472757}};
    const Ring starB = {{-0.6163009607324144, -0.11285440306867126},  {-0.7964078052533029, -0.2704446639733422},
                        {-0.7100372079142198, -0.27934486585529106},  {-0.8891009555354711, -0.4047202207063668},
                        {-0.7471045999905073, -0.38305428919097284},  {-0.8070610930530027, -0.4673321679540914},
                        {-0.4522495662105728, -0.34753541396867405},  {-0.6217976802362428, -0.5435871000210872},
                        {-0.45026280150724074, -0.4239121227961037},  {-0.4150464519005057, -0.4289040244559664},
                        {-0.44019199561693345, -0.5652750822805157},  {-0.26641159075824805, -0.5973973672507238},
                        {-0.08349144893199738, -0.8314809725824325},  {0.5247198915840503, -0.3387198393799403},
                        {0.8223655870427642, -0.10068976911534086}};
    const Ring farA = {{1239180, 1042947}, {1239171, 1042945}, {1239171.00000001, 1042945}, {1239162, 1042940},
                       {1239231, 1043176}};
    const Ring farB = {{1239300, 1042900}, {1239301, 1042900}, {1239301, 1042901}, {1239300, 1042901}};
    const Ring nearA = {{-0.760490792604003, -0.5525289029833128},
                        {0.9845901951147048, -0.166530966347587},
                        {0.5742660723099633, -0.04822246941740077}};
    const Ring nearB = {{0.5507847252628763, 0.046250683117551074},
                        {0.4886484408167293, -0.1254635980175152},
                        {0.9845901968730979, -0.16653096430514858},
                        {0.5742660728191422, -0.04822247170755666}};
    const std::vector<Case> cases = {
        {"a sliver 1e-3 high at tolerance 1e-3",
         {{{120, 100}, {120, 200}, {200, 200}, {200, 100}}},
         {{{100, 100}, {1000000, 110}, {1000000, 100}}},
         1e-3,
         Op::Intersection},
        {"an operand at 1.2e6, tolerance 1e-9, union", {farA}, {farB}, 1e-9, Op::Union},
        {"an operand at 1.2e6, tolerance 1e-9, difference", {farA}, {farB}, 1e-9, Op::Difference},
        {"near-coincident operands at 2.6e-9, intersection", {nearA}, {nearB}, 2.6e-9, Op::Intersection},
        {"near-coincident operands at 2.6e-9, union", {nearA}, {nearB}, 2.6e-9, Op::Union},
        {"detailed outlines at a coarse tolerance, difference", {starB}, {starA}, 2.6e-3, Op::Difference},
        {"detailed outlines at a coarse tolerance, intersection", {starB}, {starA}, 2.6e-3, Op::Intersection},
        {"detailed outlines at a coarse tolerance, union", {starB}, {starA}, 2.6e-3, Op::Union},
    };
    std::mt19937 rng(65);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Outcome o = Judge(c.a, c.b, c.tol, c.op, rng);
        for (const std::string& m : o.wrong)
            ADD_FAILURE() << m;
        EXPECT_FALSE(o.refused) << "status " << o.status;
    }
}

// Two circles at tolerances and offsets where arcs alone went wrong: crossing near internal tangency at a
// tolerance of 2.6e-12 (a ray's crossing 1.9e-10 from its origin was moved onto it, and an arc's ends were
// left 3.2e-6 apart), and meeting at offsets of 1e6 and 1e8 (the area summed about the coordinates'
// origin). The exact lens gives the answer.
TEST(GeosOracleTest, CheckedCirclesAnsweredRight)
{
    const double pi = 3.14159265358979323846;
    struct Case
    {
        const char* name;
        double x1, y1, r1, x2, y2, r2, tol;
    };
    const Case cases[] = {
        {"near internal tangency", 0.0, 0.0, 1e-3, -0.00017979438811003022, 5.906391842733581e-06,
         0.0008201088831625872, 2.6e-12},
        {"at an offset of 1e6", 1e6, 1e6, 1.0, 1e6 + 1.2, 1e6 + 0.3, 0.9, 1e-9},
        {"at an offset of 1e8", 1e8, 1e8, 1.0, 1e8 + 1.2, 1e8 + 0.3, 0.9, 1e-9},
    };
    for (const Case& c : cases)
    {
        const double lens = LensArea(c.r1, c.r2, std::hypot(c.x2 - c.x1, c.y2 - c.y1));
        const double want[] = {pi * (c.r1 * c.r1 + c.r2 * c.r2) - lens, lens, pi * c.r1 * c.r1 - lens};
        int k = 0;
        for (Op op : {Op::Union, Op::Intersection, Op::Difference})
        {
            SCOPED_TRACE(std::string(c.name) + ", " + Name(op));
            RecordingSink sink;
            auto engine = Engine(op, c.tol, &sink);
            long rc = RC_SUCCESS;
            for (const auto& [x, y, r] : {std::tuple{c.x1, c.y1, c.r1}, std::tuple{c.x2, c.y2, c.r2}})
            {
                ASSERT_EQ(engine->NewPathIn(1, 1, 0), RC_SUCCESS);
                ASSERT_EQ(engine->AcceptCurve(new CEllipArc(C3Point(x, y, 0), C3Point(r, 0, 0), C3Point(0, r, 0),
                                                            0.0, 6.283185307179586),
                                              0),
                          RC_SUCCESS);
                ASSERT_EQ(engine->EndPathIn(), RC_SUCCESS);
                if (rc == RC_SUCCESS)
                    rc = engine->Operate(0);
            }
            if (rc == RC_SUCCESS)
                rc = engine->WrapUp();
            const double w = want[k++];
            ASSERT_EQ(rc, RC_SUCCESS);
            const double inForce = std::max(c.tol, 16.0 * DBL_EPSILON * (std::fabs(c.x1) + 2.0));
            const double perimeter = 2.0 * pi * (c.r1 + c.r2);
            EXPECT_NEAR(sink.AreaAbout(C3Point(c.x1, c.y1, 0)), w, 4.0 * inForce * perimeter);
            // Every end meets another piece's start within the tolerance.
            const auto segments = sink.Segments();
            for (const auto& [a, b] : segments)
            {
                bool met = false;
                for (const auto& [p, q] : segments)
                    met = met || std::hypot(b.x - p.x, b.y - p.y) <= 2.0 * inForce;
                EXPECT_TRUE(met) << "an end at " << Num(b.x) << ", " << Num(b.y) << " meets nothing";
            }
        }
    }
}

// Random pairs anywhere, of any size and with any tolerance: no wrong answer with success. Wrong answers
// came about one in a thousand cases, most with tolerances near 1e-3 of the size: some two thousand cases
// (a second) find such a fault most times. DISABLED_ProbeAnywhere runs many more by hand.
TEST(GeosOracleTest, RandomPairsAnywhereWithAnyTolerance)
{
    const std::pair<unsigned, int> runs[] = {{91, 200}, {92, 200}, {93, 200}, {94, 200}};
    for (const auto& [seed, count] : runs)
    {
        const ProbeCounts c = ProbeAnywhere(seed, count, true);
        EXPECT_EQ(c.wrong, 0) << "seed " << seed << ": " << c.wrong << " of " << c.cases
                              << " cases answered wrongly with success";
    }
}

// Every result can also be held against its partner operation and its pieces' sides (off by default): random
// pairs anywhere, of any size and with any tolerance, are answered as with that turned off (no wrong answer
// with success), and sound results are not refused by the identities of the partners or the sides.
TEST(GeosOracleTest, CheckedPartnersAnywhereWithAnyTolerance)
{
    for (unsigned seed : {97u, 98u})
    {
        CBoolean::CheckPartnersByDefault(false);
        const ProbeCounts plain = ProbeAnywhere(seed, 150, false);
        CBoolean::CheckPartnersByDefault(true);
        const ProbeCounts c = ProbeAnywhere(seed, 150, true);
        EXPECT_EQ(c.wrong, 0) << "seed " << seed << ": " << c.wrong << " of " << c.cases
                              << " cases answered wrongly with success";
        EXPECT_EQ(c.refused, plain.refused) << "seed " << seed;
    }
    CBoolean::CheckPartnersByDefault(false);
}

// Pairs crossing at narrow angles between straight edges, anywhere and with any tolerance: pieces take
// their side from a neighbour across such a crossing only where their edges run clearly apart within their
// length.
TEST(GeosOracleTest, NarrowCrossingsAnywhereWithAnyTolerance)
{
    const std::pair<unsigned, int> runs[] = {{95, 150}, {96, 150}};
    for (const auto& [seed, count] : runs)
    {
        const ProbeCounts c = ProbeAnywhere(seed, count, true, true);
        EXPECT_EQ(c.wrong, 0) << "seed " << seed << ": " << c.wrong << " of " << c.cases
                              << " cases answered wrongly with success";
    }
}

// Stars crossing a copy turned by about a fiftieth of a radian, at tolerances near 5e-4 of their size, which
// the probe of narrow crossings found answered wrongly with success: a piece took the side opposite its
// neighbour's across crossings whose pieces were a few reaches of a joint long, and two pieces on either side
// of a crossing came out on one side of the other operand.
TEST(GeosOracleTest, SidesNotCarriedAlongShortPiecesAtLargeTolerances)
{
    const struct
    {
        const char* name;
        Ring a, b;
        double tol;
    } cases[] = {
        {"7 corners at 1e-6, tolerance 3e-4 of the size",
         {{1.1554806662276295e-06, 7.4167513161133907e-07},
          {1.0943173469522413e-06, 1.1838744830343409e-06},
          {6.896892520443586e-07, 9.6944015186386989e-07},
          {1.7110182979003796e-07, 1.0164487519376852e-06},
          {2.4425969111524517e-07, 5.0213248046545372e-07},
          {6.0215758817027461e-07, 1.3040883445281055e-07},
          {1.03751512403666e-06, 3.7070351481555185e-07}},
         {{1.1543351431302375e-06, 7.3405562986868911e-07},
          {1.1029670893134266e-06, 1.1774995846936248e-06},
          {6.9369524274707091e-07, 9.7206703327716753e-07},
          {1.7627438565526172e-07, 1.0305339439844942e-06},
          {2.3803900803798157e-07, 5.1472542215037738e-07},
          {5.8762779244845187e-07, 1.3517693310615127e-07},
          {1.0281935268510165e-06, 3.6578385216239303e-07}},
         4.521199533558179e-10},
        {"15 corners at 2e5, tolerance 6e-4 of the size",
         {{175530.90995529038, 100206.57665562384},
          {139710.21212910107, 117794.72834238777},
          {124233.47635216294, 126891.15215114589},
          {111808.32584584691, 135913.08914080969},
          {92267.020988325952, 175746.40287888443},
          {77377.920845000466, 139746.96838812603},
          {72545.424997048816, 120303.57970918462},
          {43638.546295633198, 112230.48268938887},
          {12157.090015890413, 81491.080518671573},
          {46053.295189607568, 60861.914639518538},
          {79493.0989721636, 64329.780906426669},
          {96073.984831548616, 60887.591900832012},
          {120739.77609144594, 37011.886786457908},
          {150458.92444945357, 44395.690296247398},
          {169682.65666362277, 69273.832893271814}},
         {{175436.43690431205, 101626.00175019313},
          {139243.67889009768, 118435.21766992897},
          {123573.80368620185, 127194.74320000364},
          {110956.41097119274, 135945.80674824194},
          {90558.062412711006, 175347.11199282933},
          {76451.13271555824, 139034.04105064695},
          {72040.338335092441, 119490.6720377539},
          {43314.848273514064, 110794.19272302238},
          {12505.66721667869, 79381.021951615185},
          {46840.161598524202, 59489.875539420616},
          {80197.129771509586, 63680.251151158656},
          {96848.592621674034, 60597.520870744265},
          {122025.05707232667, 37260.936053115074},
          {151577.53653058608, 45285.85295396838},
          {170258.64358539757, 70573.994414475921}},
         112.51827005111748},
        {"5 corners against 6 corners at 2e4, tolerance 2e-4 of the size",
         {{17335.380676244269, 12134.789408284143},
          {17335.342431317953, 12134.823126986328},
          {17335.315463478481, 12134.801041660578},
          {17335.292017015709, 12134.760740055372},
          {17335.339050875911, 12134.76609351277}},
         {{17335.389199208908, 12134.754687897575},
          {17335.345097977155, 12134.805114770914},
          {17335.295392520813, 12134.790353400036},
          {17335.291599452557, 12134.754687897575},
          {17335.306003489713, 12134.737401132368},
          {17335.353098593823, 12134.690403549675}},
         3.7398459858162885e-05},
        {"15 corners against 16 corners at 3e4, tolerance 1e-4 of the size",
         {{80756.88403734095, 65391.8677335019},
          {84400.50724960287, 68592.12527972672},
          {82304.48450201628, 71046.96604125063},
          {80979.5434303018, 76985.29330652153},
          {76662.26459824744, 70628.06506826085},
          {72394.22844812981, 73737.55132251412},
          {72553.22482237175, 68777.11002936892},
          {69961.32801291658, 66933.17553733788},
          {65800.66261073887, 62966.18319751961},
          {71104.83507648035, 60954.3086901179},
          {73935.50485834232, 59715.75319548513},
          {76372.53727768615, 57399.099078577456},
          {78347.2063709449, 61899.94259236131},
          {83181.27346566803, 58762.996629857436},
          {88134.34899233744, 60529.19673700924}},
         {{85782.78604531064, 61136.897681663206},
          {85115.00370903278, 64561.45436236205},
          {81869.84578528503, 66159.350941574},
          {80687.43598537153, 70407.58268289077},
          {76847.39252537425, 70914.45278594526},
          {74928.1718145348, 65770.30635095914},
          {69340.48894402597, 68643.80126301148},
          {72363.84496956524, 62994.04388682404},
          {70415.48882428482, 61136.897681663206},
          {70952.81520144618, 58695.2838096353},
          {67937.14119954963, 52226.64635583859},
          {72851.77812083147, 51490.63119620276},
          {76847.39252537425, 57545.74459017646},
          {80594.49599604706, 52090.58966314962},
          {83578.50063823776, 54405.789568799686},
          {83163.06791134489, 58520.85928124823}},
         3.6190114527773916},
    };
    std::mt19937 rng(57);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (Op op : {Op::Union, Op::Intersection, Op::Difference})
            for (const std::string& m : Judge({c.a}, {c.b}, c.tol, op, rng).wrong)
                ADD_FAILURE() << Name(op) << ": " << m;
    }
}

// Triangles crossing a copy turned by about 1e-6 radians, at tolerances near 1e-12 of their size, which the
// probe of narrow crossings found answered with written ends that do not close: each edge and its copy were
// cut at their crossing at two points several tolerances apart along them (the rounding of the
// coordinates over the sine of their angle), and the writer joins only ends within the tolerance. The last,
// tiny and far from the origin, the engine answered rightly; GEOS, given the coordinates as they are, took
// the two copies for one.
TEST(GeosOracleTest, NarrowCrossingsCutAtOnePoint)
{
    const struct
    {
        const char* name;
        Ring a, b;
        double tol;
    } cases[] = {
        {"at 1e6, tolerance 3e-12 of the size",
         {{1339181.7605040525, 815240.35181322647},
          {842149.42622940801, 1094777.0084502485},
          {858803.90869719605, 564550.10498417891}},
         {{1339181.805939489, 815240.80249610962},
          {842149.07531523239, 1094776.7543994407},
          {858804.30958240991, 564549.87454800203}},
         2.3120881963636933e-06},
        {"at -2e6, tolerance 1e-12 of the size",
         {{-1544293.1219109814, -1127913.2005356108},
          {-1859653.3184525429, -963714.40905503253},
          {-1622038.1560630412, -1375275.942962379}},
         {{-1544293.0759931533, -1127912.9236468121},
          {-1859653.4862652668, -963714.54265778128},
          {-1622037.7881632308, -1375275.7672708868}},
         8.1909442111158792e-07},
        {"at 3e6, tolerance 1e-12 of the size",
         {{3081591.1244673245, 4818681.7643252462},
          {1074093.555808624, 3081569.5045770351},
          {3081591.124467324, 1289348.2740173284}},
         {{3081594.0403206344, 4818681.7831024639},
          {1074093.330675764, 3081573.1532483967},
          {3081587.6586954962, 1289348.2928003154}},
         7.1512178004468154e-06},
        {"at 1e3, tolerance 2e-12 of the size",
         {{1083.099606816995, 552.24777860655422},
          {685.97592666746777, 909.77311365376659},
          {693.58239972999058, 181.54764574864825}},
         {{1083.0996090052704, 552.24693381482643},
          {685.97646017912712, 909.77285903219331},
          {693.58185101651634, 181.54737982380286}},
         3.2484143301211481e-09},
        {"at 1e-2, tolerance 1e-12 of the size",
         {{0.013884695376882557, 0.008139703256459711},
          {0.0098591637242263757, 0.010295838485218067},
          {0.010955021030226825, 0.0046094064302388887}},
         {{0.013884695263257333, 0.0081396970020701162},
          {0.0098591663441754008, 0.010295837334438281},
          {0.010955016440856358, 0.0046094038901242076}},
         2.1889108722793393e-14},
        {"at 4e6, tolerance 1e-12 of the size",
         {{4729423.4055581121, 2690239.9640598786},
          {3484340.5309871798, 4065662.4922972131},
          {3269629.1305748518, 1686708.4903009608}},
         {{4729423.4057352589, 2690237.379591349},
          {3484342.4631164041, 4065661.6567000314},
          {3269627.721169516, 1686707.9562948113}},
         5.5386079088464994e-06},
        {"1e-6 across at 4e3, tolerance raised to what the coordinates resolve",
         {{4286.262056670791, 3000.383438634236},
          {4286.2620574158882, 3000.383439733057},
          {4286.2620579357872, 3000.383440089734}},
         {{4286.2620566715032, 3000.3834386342264},
          {4286.2620574162356, 3000.3834397332953},
          {4286.2620579360155, 3000.3834400901451}},
         3.1103035996200204e-17},
    };
    std::mt19937 rng(58);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (Op op : {Op::Union, Op::Intersection, Op::Difference})
            for (const std::string& m : Judge({c.a}, {c.b}, c.tol, op, rng).wrong)
                ADD_FAILURE() << Name(op) << ": " << m;
    }
}

// A star against a copy turned by about 4e-3 radians at a tolerance of 4e-4 of its size, so that their edges
// run within a few tolerances of each other, which the probe of narrow crossings found answered wrongly with
// success: a piece a few tolerances beside the other boundary met it next to the start of every ray it cast,
// which used up the refusals, and its last ray, passing within the tolerance of a corner of the other
// boundary, counted both of its curves there and put the piece inside.
TEST(GeosOracleTest, RaysFromBesideTheOtherBoundaryRefusedPastCorners)
{
    const struct
    {
        const char* name;
        Ring a, b;
        double tol;
    } cases[] = {
        {"10 corners at 3e6, tolerance 4e-4 of the size",
         {{4448573.9305495201, 3008101.0916251368},
          {4918836.358303017, 4111264.6121917223},
          {3008101.0916251368, 4366462.8527341047},
          {1689028.3353203533, 5292802.1244249437},
          {877814.36191765743, 4238022.7084728368},
          {1119571.5013140759, 3008101.0916251368},
          {1886651.3594260628, 1065693.1773218317},
          {3008101.0916251363, 639899.07354916364},
          {3543444.3462208374, 2080859.3751761031},
          {4264427.4660769999, 2282760.7211453263}},
         {{4448854.8590862388, 3015112.5766909174},
          {4913607.3406991856, 4120608.6802119035},
          {3001622.5780633306, 4366270.3759457488},
          {1677944.3893522562, 5286016.7732927464},
          {872003.19963176071, 4227203.0381759563},
          {1119893.8659179418, 2998502.9463689299},
          {1896655.5711609251, 1059946.4556941718},
          {3020215.7897113571, 639752.98127096181},
          {3548362.8944252362, 2083366.3737304052},
          {4268329.6793597676, 2288862.4593689004}},
         2516.0968387691896},
    };
    std::mt19937 rng(59);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (Op op : {Op::Union, Op::Intersection, Op::Difference})
            for (const std::string& m : Judge({c.a}, {c.b}, c.tol, op, rng).wrong)
                ADD_FAILURE() << Name(op) << ": " << m;
    }
}

// The same probes over many more pairs, run by hand: PROBE_CASES pairs (3000 unless set) from PROBE_SEED,
// crossing at narrow angles when PROBE_NARROW is set.
TEST(GeosOracleTest, DISABLED_ProbeAnywhere)
{
    const int count = EnvInt("PROBE_CASES", 3000);
    const unsigned seed = static_cast<unsigned>(EnvInt("PROBE_SEED", 1));
    // PROBE_PARTNERS=0 probes with the partners turned off, to compare what each refuses.
    CBoolean::CheckPartnersByDefault(EnvInt("PROBE_PARTNERS", 1) != 0);
    const ProbeCounts c = ProbeAnywhere(seed, count, true, EnvInt("PROBE_NARROW", 0) != 0);
    CBoolean::CheckPartnersByDefault(false);
    std::printf("%d cases: %d wrong with success, %d refused with a status\n", c.cases, c.wrong, c.refused);
    EXPECT_EQ(c.wrong, 0);
}

// The probe widened with the families an independent probe found wrong answers in: a star against a copy
// whose vertices are shifted by 1e-16 to 1e-4 of the size; a star with a spike that comes back within a
// tolerance of its own edge; stars anywhere out to 1e9 with the caller's tolerance fixed at 1e-9. No wrong
// answer with success: a refusal must be RC_UNRESOLVED.
namespace
{
Ring Shifted(const Ring& r, double size, std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Ring out;
    for (const Pt& p : r)
    {
        const double by = size * std::pow(10.0, -16.0 + 12.0 * unit(rng)), angle = 6.283185307179586 * unit(rng);
        out.push_back({p.x + by * std::cos(angle), p.y + by * std::sin(angle)});
    }
    return out;
}

// A spike out from the middle of edge k and back to a point beside the edge, within tol of it.
Ring Spiked(const Ring& r, size_t k, double tol, std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const Pt p = r[k], q = r[(k + 1) % r.size()];
    const double dx = q.x - p.x, dy = q.y - p.y, len = std::hypot(dx, dy);
    const double nx = -dy / len, ny = dx / len;
    const double at = 0.3 + 0.2 * unit(rng), back = at + 0.1 * unit(rng);
    const double out = (unit(rng) < 0.5 ? -1.0 : 1.0) * (0.05 + 0.2 * unit(rng)) * len;
    const double beside = (2.0 * unit(rng) - 1.0) * tol;
    Ring s(r.begin(), r.begin() + static_cast<long>(k) + 1);
    s.push_back({p.x + dx * at, p.y + dy * at});
    s.push_back({p.x + dx * (at + back) / 2 + nx * out, p.y + dy * (at + back) / 2 + ny * out});
    s.push_back({p.x + dx * back + nx * beside, p.y + dy * back + ny * beside});
    s.insert(s.end(), r.begin() + static_cast<long>(k) + 1, r.end());
    return s;
}
} // namespace

TEST(GeosOracleTest, CheckedProbeOfNewFamilies)
{
    std::mt19937 rng(6501);
    std::uniform_real_distribution<double> unit(0.0, 1.0), centre(0.3, 0.7);
    std::uniform_int_distribution<int> corners(3, 16);
    int cases = 0, wrong = 0, unresolved = 0;
    auto judge = [&](const std::vector<Ring>& a, const std::vector<Ring>& b, double tol, const char* family)
    {
        for (Op op : {Op::Union, Op::Intersection, Op::Difference})
        {
            ++cases;
            const Outcome o = Judge(a, b, tol, op, rng);
            if (o.refused)
            {
                ++unresolved;
                EXPECT_EQ(o.status, RC_UNRESOLVED) << family;
            }
            if (o.wrong.empty())
                continue;
            ++wrong;
            ADD_FAILURE() << family << ", " << Name(op) << " at tolerance " << Num(tol) << ": " << o.wrong.front()
                          << "\n  a = " << Rings(a) << "\n  b = " << Rings(b);
        }
    };
    for (int k = 0; k < 400; ++k)
    {
        const double s = std::pow(10.0, -3.0 + 6.0 * unit(rng));
        const double tol = std::pow(10.0, -12.0 + 9.0 * unit(rng)) * s;
        const Ring star = Placed(Star(rng, centre(rng), centre(rng), 0.1, 0.4, corners(rng)), s, 0.0, 0.0);
        judge({star}, {Shifted(star, s, rng)}, tol, "vertices shifted");
        const Ring other = Placed(Star(rng, centre(rng), centre(rng), 0.1, 0.4, corners(rng)), s, 0.0, 0.0);
        judge({Spiked(star, static_cast<size_t>(k) % star.size(), tol, rng)}, {other}, tol, "spike back to its edge");
        const double o = std::pow(10.0, 9.0 * unit(rng)) * (unit(rng) < 0.5 ? -1 : 1);
        const auto [a0, b0] = RandomPair(rng);
        std::vector<Ring> a, b;
        // From 0.1 across: smaller operands at 1e9 are only a few thousand units of rounding across, and
        // refused as bad input.
        const double size = std::pow(10.0, -1.0 + 4.0 * unit(rng));
        for (const Ring& r : a0)
            a.push_back(Placed(r, size, o, 0.7 * o));
        for (const Ring& r : b0)
            b.push_back(Placed(r, size, o, 0.7 * o));
        judge(a, b, 1e-9, "offset with the tolerance at 1e-9");
    }
    EXPECT_EQ(wrong, 0) << wrong << " of " << cases << " answered wrongly with success (" << unresolved
                        << " unresolved)";    std::printf("new families: %d of %d unresolved\n", unresolved, cases);
}

// Small circles crossing near tangency, inside and outside, at tolerances from 1e-13 to 1e-6 of the radius:
// the exact areas (within the band and the lens formula's rounding) and closed boundaries, or RC_UNRESOLVED.
TEST(GeosOracleTest, CheckedProbeOfCirclesNearTangency)
{
    const double pi = 3.14159265358979323846;
    std::mt19937 rng(6502);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int cases = 0, unresolved = 0;
    for (int k = 0; k < 400; ++k)
    {
        const double r1 = std::pow(10.0, -4.0 + 4.0 * unit(rng)), r2 = r1 * (0.3 + 0.6 * unit(rng));
        const double gap = r1 * std::pow(10.0, -12.0 + 9.0 * unit(rng)) * (unit(rng) < 0.5 ? -1 : 1);
        const double d = (k % 2 ? r1 + r2 : r1 - r2) + gap, angle = 6.283185307179586 * unit(rng);
        const double x2 = d * std::cos(angle), y2 = d * std::sin(angle);
        const double tol = r1 * std::pow(10.0, -13.0 + 7.0 * unit(rng));
        const double lens = LensArea(r1, r2, std::hypot(x2, y2));
        const double want[] = {pi * (r1 * r1 + r2 * r2) - lens, lens, pi * r1 * r1 - lens};
        int n = 0;
        for (Op op : {Op::Union, Op::Intersection, Op::Difference})
        {
            ++cases;
            SCOPED_TRACE("circles " + Num(r1) + " and " + Num(r2) + " at " + Num(x2) + ", " + Num(y2) +
                         ", tolerance " + Num(tol) + ", " + Name(op));
            RecordingSink sink;
            auto engine = Engine(op, tol, &sink);
            long rc = RC_SUCCESS;
            for (const auto& [x, y, r] : {std::tuple{0.0, 0.0, r1}, std::tuple{x2, y2, r2}})
            {
                ASSERT_EQ(engine->NewPathIn(1, 1, 0), RC_SUCCESS);
                ASSERT_EQ(engine->AcceptCurve(new CEllipArc(C3Point(x, y, 0), C3Point(r, 0, 0), C3Point(0, r, 0),
                                                            0.0, 6.283185307179586),
                                              0),
                          RC_SUCCESS);
                ASSERT_EQ(engine->EndPathIn(), RC_SUCCESS);
                if (rc == RC_SUCCESS)
                    rc = engine->Operate(0);
            }
            if (rc == RC_SUCCESS)
                rc = engine->WrapUp();
            const double w = want[n++];
            if (rc != RC_SUCCESS)
            {
                ++unresolved;
                EXPECT_EQ(rc, RC_UNRESOLVED);
                EXPECT_EQ(sink.CurveCount(), 0);
                continue;
            }
            EXPECT_NEAR(sink.AreaAbout(C3Point(0, 0, 0)), w, 4.0 * tol * 2.0 * pi * (r1 + r2) + 1e-7 * r1 * r1);
            const auto segments = sink.Segments();
            for (const auto& [a, b] : segments)
            {
                bool met = false;
                for (const auto& [p, q] : segments)
                    met = met || std::hypot(b.x - p.x, b.y - p.y) <= 2.0 * tol;
                EXPECT_TRUE(met) << "an end at " << Num(b.x) << ", " << Num(b.y) << " meets nothing";
            }
        }
    }
    std::printf("circles near tangency: %d of %d unresolved\n", unresolved, cases);
}

// Two grids of small squares, each square of one over four of the other, at every size: the pieces of one
// operand are classified against the many rings of the other through an index of their boxes.
TEST(GeosOracleTest, GridsOfSmallSquaresAtEverySize)
{
    for (int k : {6, 12})
    {
        std::vector<Ring> a, b;
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < k; ++j)
            {
                a.push_back(Rect(i, j, i + 0.6, j + 0.6));
                b.push_back(Rect(i + 0.5, j + 0.5, i + 1.1, j + 1.1));
            }
        std::mt19937 rng(k);
        SCOPED_TRACE(std::to_string(k * k) + " squares each");
        CompareAll(a, b, 1e-9, rng);
    }
}

// Fields of many rings where a ray may pass over a ring only when it starts clear of its box: rings
// inside rings and holes in a frame (the start lies in the boxes of the rings around it), rings touching
// at corners (four ends meet at one point), rings no other ring touches beside rings cut into pieces, and
// a long ring that every ray's box test meets.
TEST(GeosOracleTest, FieldsOfRingsInsideTouchingAndApart)
{
    constexpr int k = 7;
    struct Field
    {
        const char* name;
        std::vector<Ring> a, b;
    };
    std::vector<Field> fields(5);
    fields[0].name = "squares with a square inside each, over a grid";
    fields[1].name = "a frame with a hole for each square, over a grid";
    fields[2].name = "squares touching at their corners, over a grid";
    fields[3].name = "a grid over every other square moved clear of it";
    fields[4].name = "a grid and a long comb crossing every row";
    fields[1].a.push_back(Rect(-0.5, -0.5, k + 0.5, k + 0.5));
    Ring comb = {{-0.3, -0.3}, {k + 0.3, -0.3}};
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j)
        {
            const Ring grid = Rect(i + 0.5, j + 0.5, i + 1.1, j + 1.1);
            fields[0].a.push_back(Rect(i, j, i + 0.8, j + 0.8));
            fields[0].a.push_back(Rect(i + 0.2, j + 0.2, i + 0.6, j + 0.6));
            fields[0].b.push_back(Rect(i + 0.4, j + 0.1, i + 1.0, j + 0.7));
            fields[1].a.push_back(Rect(i, j, i + 0.6, j + 0.6));
            fields[1].b.push_back(grid);
            if ((i + j) % 2 == 0)
                fields[2].a.push_back(Rect(i, j, i + 1, j + 1));
            fields[2].b.push_back(grid);
            fields[3].a.push_back(Rect(i, j, i + 0.6, j + 0.6));
            fields[3].b.push_back((i + j) % 2 ? Rect(i + 0.1, j + 0.1, i + 0.3, j + 0.3) : grid);
            fields[4].a.push_back(Rect(i, j, i + 0.6, j + 0.6));
        }
    for (int j = 0; j < k; ++j)
    {
        comb.push_back({k + 0.3, j + 0.3});
        comb.push_back({-0.1, j + 0.3});
        comb.push_back({-0.1, j + 0.4});
        comb.push_back({k + 0.3, j + 0.4});
    }
    comb.push_back({k + 0.3, k + 0.3});
    comb.push_back({-0.3, k + 0.3});
    fields[4].b.push_back(comb);
    for (const Field& f : fields)
    {
        SCOPED_TRACE(f.name);
        std::mt19937 rng(7);
        CompareAll(f.a, f.b, 1e-9, rng);
        CompareAll(f.b, f.a, 1e-9, rng);
    }
}

// Fields of random stars, each apart from the others of its operand, the two fields on grids of different
// pitch, so that some stars cross several of the other's, some one and some none, at a fine and at a
// coarse tolerance.
TEST(GeosOracleTest, RandomFieldsOfStars)
{
    for (unsigned seed : {1u, 2u, 3u})
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> jitter(-0.1, 0.1);
        std::vector<Ring> a, b;
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
            {
                a.push_back(Star(rng, i + jitter(rng), j + jitter(rng), 0.15, 0.38, 7));
                b.push_back(Star(rng, 0.3 + 0.9 * i + jitter(rng), 0.4 + 0.9 * j + jitter(rng), 0.1, 0.33, 6));
            }
        for (double tol : {1e-9, 1e-4})
        {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", tolerance " + Num(tol));
            CompareAll(a, b, tol, rng, tol);
        }
    }
}
