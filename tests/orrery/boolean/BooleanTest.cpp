#include "Shapes.h"

#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/QvRand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Segments of the output lying on the line y = c (both ends), as x intervals.
std::vector<std::pair<double, double>> OnHorizontal(const RecordingSink& sink, double c)
{
    std::vector<std::pair<double, double>> out;
    for (const auto& [a, b] : sink.Segments())
        if (std::fabs(a.y - c) < 1e-9 && std::fabs(b.y - c) < 1e-9)
            out.emplace_back(std::min(a.x, b.x), std::max(a.x, b.x));
    return out;
}

double TotalLength(const RecordingSink& sink)
{
    double sum = 0.0;
    for (const auto& [a, b] : sink.Segments())
        sum += PointDistance(a, b);
    return sum;
}
} // namespace

TEST(BooleanTest, IntersectionWithAnEmptyOperandStaysEmpty)
{
    RecordingSink sink;
    CBoolean engine(2, 1e-6, &sink);
    ASSERT_EQ(engine.Operate(1), RC_SUCCESS);
    ASSERT_EQ(FeedOperand(engine, {Rect(0, 0, 1, 1)}, 2), RC_SUCCESS);
    ASSERT_EQ(FeedOperand(engine, {Rect(0, 0, 2, 2)}, 3), RC_SUCCESS);
    EXPECT_EQ(engine.EmptyIntersection(), 1);
    ASSERT_EQ(engine.WrapUp(), RC_SUCCESS);
    EXPECT_TRUE(sink.shapes.empty());
}

TEST(BooleanTest, UnionOfRectanglesSharingAnEdgeDropsTheEdge)
{
    RecordingSink sink;
    CBoolean engine(3, 1e-6, &sink);
    engine.SetID(42);
    ASSERT_EQ(FeedOperand(engine, {Rect(0, 0, 1, 1)}), RC_SUCCESS);
    ASSERT_EQ(FeedOperand(engine, {Rect(1, 0, 2, 1)}), RC_SUCCESS);
    ASSERT_EQ(engine.WrapUp(), RC_SUCCESS);

    ASSERT_EQ(sink.shapes.size(), 1u);
    EXPECT_EQ(sink.shapes[0].id, 42);
    EXPECT_EQ(sink.shapes[0].a, 0);
    EXPECT_EQ(sink.shapes[0].b, 0);
    EXPECT_NEAR(sink.Area(), 2.0, 1e-9);
    EXPECT_NEAR(TotalLength(sink), 6.0, 1e-9) << "the outline only";
    for (const auto& [a, b] : sink.Segments())
        EXPECT_FALSE(std::fabs(a.x - 1) < 1e-9 && std::fabs(b.x - 1) < 1e-9) << "no piece of the shared edge";
    for (const auto& p : sink.shapes[0].paths)
        EXPECT_EQ(p.flag, 1);
}

TEST(BooleanTest, UnionOfRectanglesWithOverlappingBottomsWritesTheOverlapOnce)
{
    RecordingSink sink;
    CBoolean engine(3, 1e-6, &sink);
    ASSERT_EQ(FeedOperand(engine, {Rect(0, 0, 2, 1)}), RC_SUCCESS);
    ASSERT_EQ(FeedOperand(engine, {Rect(1, 0, 3, 1)}), RC_SUCCESS);
    ASSERT_EQ(engine.WrapUp(), RC_SUCCESS);

    EXPECT_NEAR(sink.Area(), 3.0, 1e-9);
    double covered = 0.0;
    for (const auto& [lo, hi] : OnHorizontal(sink, 0.0))
        covered += hi - lo;
    EXPECT_NEAR(covered, 3.0, 1e-9) << "the bottom is written once over its whole length";
}

TEST(BooleanTest, CurvesKeepTheIdsOfTheirInputCurves)
{
    RecordingSink sink;
    CBoolean engine(2, 1e-6, &sink);
    ASSERT_EQ(FeedRing(engine, Rect(0, 0, 2, 2), 0, 100), RC_SUCCESS);
    ASSERT_EQ(engine.Operate(0), RC_SUCCESS);
    ASSERT_EQ(FeedRing(engine, Rect(1, 1, 3, 3), 0, 200), RC_SUCCESS);
    ASSERT_EQ(engine.Operate(0), RC_SUCCESS);
    ASSERT_EQ(engine.WrapUp(), RC_SUCCESS);

    EXPECT_NEAR(sink.Area(), 1.0, 1e-9);
    ASSERT_EQ(sink.shapes.size(), 1u);
    for (const auto& p : sink.shapes[0].paths)
        for (size_t k = 0; k < p.curves.size(); ++k)
        {
            C3Point a, b;
            p.curves[k]->GetStartPoint(a);
            p.curves[k]->GetEndPoint(b);
            // The square [1,2]^2: its right and top sides come from the first ring (ids 101, 102), its
            // left and bottom sides from the second (ids 203, 200).
            const int64_t id = p.ids[k];
            if (std::fabs(a.x - 2) < 1e-9 && std::fabs(b.x - 2) < 1e-9)
                EXPECT_EQ(id, 101);
            else if (std::fabs(a.y - 2) < 1e-9 && std::fabs(b.y - 2) < 1e-9)
                EXPECT_EQ(id, 102);
            else if (std::fabs(a.x - 1) < 1e-9 && std::fabs(b.x - 1) < 1e-9)
                EXPECT_EQ(id, 203);
            else
                EXPECT_EQ(id, 200);
        }
}

TEST(BooleanTest, SubtractionCutsAHole)
{
    RecordingSink sink;
    CSubtract engine(1e-6, &sink);
    ASSERT_EQ(FeedOperand(engine, {Rect(0, 0, 4, 4)}), RC_SUCCESS);
    ASSERT_EQ(FeedOperand(engine, {Rect(1, 1, 2, 2)}), RC_SUCCESS);
    ASSERT_EQ(FeedOperand(engine, {Rect(3, 3, 5, 5)}), RC_SUCCESS);
    ASSERT_EQ(engine.WrapUp(), RC_SUCCESS);
    EXPECT_NEAR(sink.Area(), 16.0 - 1.0 - 1.0, 1e-9);
    EXPECT_TRUE(sink.Contains(0.5, 0.5));
    EXPECT_FALSE(sink.Contains(1.5, 1.5));
    EXPECT_FALSE(sink.Contains(3.5, 3.5));
}

TEST(BooleanTest, OpenAndUnfillablePathsAreRefused)
{
    RecordingSink sink;
    CBoolean engine(3, 1e-6, &sink);
    EXPECT_EQ(engine.NewPathIn(0, 1, 0), RC_NO_RESULT);
    EXPECT_EQ(engine.NewPathIn(1, 0, 0), RC_NO_RESULT);
    EXPECT_EQ(engine.AcceptCurve(new CLine(C3Point(0, 0, 0), C3Point(1, 0, 0)), 0), RC_BAD_INPUT);
}

TEST(BooleanTest, GraphDropsTinyClosedCurvesAndSharesJunctionsWithinTolerance)
{
    struct Case
    {
        const char* name;
        C3Point a;
        C3Point b;
        int junctions;
    };
    // Tolerance 0.5 is exact in binary, so "exactly the tolerance apart" is exact too.
    const Case cases[] = {
        {"closer than the tolerance", C3Point(0, 0, 0), C3Point(0.25, 0.25, 0), 3},
        {"exactly the tolerance apart in x", C3Point(0, 0, 0), C3Point(0.5, 0, 0), 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBoolean engine(3, 0.5, nullptr);
        auto* p = new CBooleanPath(0, 1, 0);
        p->AcceptCurve(new CLine(C3Point(-5, 0, 0), c.a), 0.5, 0);
        auto* q = new CBooleanPath(0, 1, 0);
        q->AcceptCurve(new CLine(c.b, C3Point(5, 0, 0)), 0.5, 0);
        engine.CurrentList()->Add(p);
        engine.CurrentList()->Add(q);
        ASSERT_EQ(engine.ConstructGraph(nullptr), RC_SUCCESS);
        EXPECT_EQ(engine.JunctionCount(), c.junctions);
    }

    CBoolean engine(3, 1e-3, nullptr);
    auto* tinyLine = new CBooleanPath(1, 1, 0);
    tinyLine->AcceptCurve(new CLine(C3Point(0, 0, 0), C3Point(5e-4, 0, 0)), 1e-3, 0);
    auto* circle = new CBooleanPath(1, 1, 0);
    circle->AcceptCurve(
        new CEllipArc(C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 1, 0), 0, 6.283185307179586), 1e-3, 0);
    engine.CurrentList()->Add(tinyLine);
    engine.CurrentList()->Add(circle);
    ASSERT_EQ(engine.ConstructGraph(nullptr), RC_SUCCESS);
    ASSERT_EQ(engine.JunctionCount(), 1) << "only the circle enters the graph";
    EXPECT_EQ(engine.Junction(0)->Size(), 1);
    EXPECT_EQ(engine.Junction(0)->Path(0), circle);
}

TEST(BooleanTest, CombineWritesWholeCurvesWithTheirFillableFlag)
{
    RecordingSink sink;
    CCombine engine(&sink);
    ASSERT_EQ(engine.NewPathIn(0, 0, 0), RC_SUCCESS);
    ASSERT_EQ(engine.AcceptCurve(new CLine(C3Point(0, 0, 0), C3Point(1, 0, 0)), 9), RC_SUCCESS);
    ASSERT_EQ(engine.EndPathIn(), RC_SUCCESS);
    ASSERT_EQ(FeedRing(engine, Rect(3, 3, 4, 4)), RC_SUCCESS);
    ASSERT_EQ(engine.Operate(0), RC_SUCCESS);
    ASSERT_EQ(engine.WrapUp(), RC_SUCCESS);

    ASSERT_EQ(sink.shapes.size(), 1u);
    ASSERT_EQ(sink.shapes[0].paths.size(), 2u);
    EXPECT_EQ(sink.shapes[0].paths[0].flag, 0);
    EXPECT_EQ(sink.shapes[0].paths[1].flag, 1);
    EXPECT_EQ(sink.shapes[0].paths[0].curves[0]->Type(), TYPE_LINE) << "whole curves, not slices";
    EXPECT_EQ(sink.shapes[0].paths[0].ids[0], 9);
}

TEST(BooleanTest, SinkRefusalStopsTheWriting)
{
    RecordingSink sink;
    sink.refuseShapes = true;
    CBoolean engine(3, 1e-6, &sink);
    ASSERT_EQ(FeedOperand(engine, {Rect(0, 0, 1, 1)}), RC_SUCCESS);
    ASSERT_EQ(FeedOperand(engine, {Rect(2, 0, 3, 1)}), RC_SUCCESS);
    EXPECT_EQ(engine.WrapUp(), RC_NO_RESULT);
    EXPECT_EQ(sink.CurveCount(), 0);
}

TEST(BooleanTest, AreaOfAnOperand)
{
    CBoolean engine(3, 1e-6, nullptr);
    ASSERT_EQ(FeedRing(engine, {{0, 0}, {0, 3}, {4, 3}, {4, 0}}), RC_SUCCESS);
    ASSERT_EQ(FeedRing(engine, Rect(1, 1, 2, 2)), RC_SUCCESS);
    double area = 0.0;
    ASSERT_EQ(engine.GetArea(area), RC_SUCCESS);
    EXPECT_NEAR(area, 11.0, 1e-9) << "the outline is oriented and the inner ring is a hole";
}

TEST(BooleanTest, BadInputGivesAStatus)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        CCurve* curve;
        long rc;
    };
    const Case cases[] = {
        {"NaN", new CLine(C3Point(0, nan, 0), C3Point(1, 0, 0)), RC_BAD_INPUT},
        {"infinity", new CLine(C3Point(0, 0, 0), C3Point(inf, 0, 0)), RC_BAD_INPUT},
        {"zero length", new CLine(C3Point(1, 1, 0), C3Point(1, 1, 0)), RC_SUCCESS},
        {"a coordinate whose square overflows", new CLine(C3Point(0, 0, 0), C3Point(1e200, 0, 0)),
         RC_BAD_INPUT},
        {"an arc of such a radius",
         new CEllipArc(C3Point(0, 0, 0), C3Point(1e200, 0, 0), C3Point(0, 1e200, 0), 0.0, 1.0), RC_BAD_INPUT},
        {"an arc around five times",
         new CEllipArc(C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 1, 0), 0.0, 10 * 3.14159265358979),
         RC_BAD_INPUT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        CBoolean engine(3, 1e-6, &sink);
        ASSERT_EQ(engine.NewPathIn(1, 1, 0), RC_SUCCESS);
        EXPECT_EQ(engine.AcceptCurve(c.curve, 0), c.rc);
        ASSERT_EQ(engine.EndPathIn(), RC_SUCCESS);
        ASSERT_EQ(engine.Operate(0), RC_SUCCESS);
        EXPECT_EQ(engine.FirstList().Size(), 0);
        EXPECT_EQ(engine.WrapUp(), RC_SUCCESS);
    }
}

TEST(BooleanTest, SelfOverlappingPathsEndWithAStatus)
{
    // A ring run twice over, and a spike that doubles back on itself: the engine must finish.
    const std::vector<Ring> operands = {
        {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 2}, {0, 2}},
        {{0, 0}, {2, 0}, {2, 2}, {1, 2}, {1, 4}, {1, 2}, {0, 2}},
        {{0, 0}, {4, 0}, {1, 0}, {1, 1}},
    };
    for (const Ring& r : operands)
    {
        RecordingSink sink;
        CBoolean engine(3, 1e-6, &sink);
        const long rc1 = FeedOperand(engine, {r});
        const long rc2 = FeedOperand(engine, {Rect(1, 1, 3, 3)});
        const long rc3 = engine.WrapUp();
        EXPECT_TRUE(rc1 == RC_SUCCESS || rc1 > 0);
        EXPECT_TRUE(rc2 == RC_SUCCESS || rc2 > 0);
        EXPECT_TRUE(rc3 == RC_SUCCESS || rc3 > 0);
        EXPECT_TRUE(std::isfinite(sink.Area()));
    }
}

namespace
{
// Engines that walk the whole first list for every operand, as the indexed merge must seem to.
struct PlainBoolean : CBoolean
{
    PlainBoolean(int operation, double tol, CStorage* sink) : CBoolean(operation, tol, sink)
    {
        m_nIndexFrom = std::numeric_limits<int>::max();
    }
};
struct PlainSubtract : CSubtract
{
    PlainSubtract(double tol, CStorage* sink) : CSubtract(tol, sink)
    {
        m_nIndexFrom = std::numeric_limits<int>::max();
    }
};

struct Operand
{
    std::vector<Ring> rings;
    // A disk instead of rings when its radius is positive.
    double cx = 0, cy = 0, r = 0;
};

Ring RandomStar(std::mt19937& rng, double spread, double rmin, double rmax)
{
    std::uniform_real_distribution<double> c(0.0, spread), radius(rmin, rmax);
    const int n = 3 + static_cast<int>(rng() % 8);
    const double cx = c(rng), cy = c(rng);
    Ring ring;
    for (int i = 0; i < n; ++i)
    {
        const double a = 6.283185307179586 * i / n, rr = radius(rng);
        ring.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    return ring;
}

long Feed(CBoolean& engine, const Operand& op, int64_t id)
{
    if (op.r <= 0)
        return FeedOperand(engine, op.rings, id);
    long rc = engine.NewPathIn(1, 1, id);
    if (rc == RC_SUCCESS)
        rc = engine.AcceptCurve(new CEllipArc(C3Point(op.cx, op.cy, 0), C3Point(op.r, 0, 0),
                                              C3Point(0, op.r, 0), 0.0, 6.283185307179586),
                                id);
    if (rc == RC_SUCCESS)
        rc = engine.EndPathIn();
    return rc == RC_SUCCESS ? engine.Operate(id) : rc;
}
} // namespace

// Merging into a long first list through its index gives the very pieces, ids and random draws of a walk
// of the whole list, for every operation and for curved pieces.
TEST(BooleanTest, IndexedMergeWritesWhatAWalkOfTheWholeListWrites)
{
    enum Kind
    {
        kUnion,
        kIntersection,
        kDifference
    };
    struct Case
    {
        const char* name;
        Kind kind;
        std::vector<Operand> (*make)(std::mt19937&);
    };
    const Case cases[] = {
        {"scattered stars", kUnion,
         [](std::mt19937& rng)
         {
             std::vector<Operand> ops;
             for (int i = 0; i < 400; ++i)
                 ops.push_back({{RandomStar(rng, 60.0, 0.6, 2.0)}});
             return ops;
         }},
        {"rectangles sharing edges and corners", kUnion,
         [](std::mt19937& rng)
         {
             std::vector<Operand> ops;
             for (int i = 0; i < 400; ++i)
             {
                 const double x = rng() % 40, y = rng() % 40;
                 ops.push_back({{Rect(x, y, x + 1 + rng() % 3, y + 1 + rng() % 3)}});
             }
             return ops;
         }},
        {"disks and stars", kUnion,
         [](std::mt19937& rng)
         {
             std::vector<Operand> ops;
             std::uniform_real_distribution<double> c(0.0, 50.0), r(0.5, 1.5);
             for (int i = 0; i < 300; ++i)
             {
                 if (i % 3)
                     ops.push_back({{RandomStar(rng, 50.0, 0.6, 2.0)}});
                 else
                     ops.push_back({{}, c(rng), c(rng), r(rng)});
             }
             return ops;
         }},
        {"sheet minus stars", kDifference,
         [](std::mt19937& rng)
         {
             std::vector<Operand> ops{{{Rect(0, 0, 60, 60)}}};
             for (int i = 0; i < 300; ++i)
                 ops.push_back({{RandomStar(rng, 60.0, 0.6, 2.0)}});
             return ops;
         }},
        {"crowded stars", kIntersection,
         [](std::mt19937& rng)
         {
             // A first operand of many stars, so that the list is long when the others cut it.
             std::vector<Operand> ops(1);
             for (int i = 0; i < 150; ++i)
                 ops[0].rings.push_back(RandomStar(rng, 40.0, 0.6, 2.0));
             for (int i = 0; i < 5; ++i)
                 ops.push_back({{RandomStar(rng, 40.0, 25.0, 30.0)}});
             return ops;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(31);
        const std::vector<Operand> ops = c.make(rng);
        RecordingSink sinks[2];
        int draws[2] = {0, 0};
        for (int plain = 0; plain < 2; ++plain)
        {
            std::unique_ptr<CBoolean> engine;
            RecordingSink* sink = &sinks[plain];
            if (c.kind == kDifference)
                engine = plain ? std::make_unique<PlainSubtract>(1e-9, sink)
                               : std::make_unique<CSubtract>(1e-9, sink);
            else
            {
                const int op = c.kind == kUnion ? 3 : 2;
                engine = plain ? std::make_unique<PlainBoolean>(op, 1e-9, sink)
                               : std::make_unique<CBoolean>(op, 1e-9, sink);
            }
            for (size_t i = 0; i < ops.size(); ++i)
                ASSERT_EQ(Feed(*engine, ops[i], static_cast<int64_t>(i)), RC_SUCCESS) << i;
            ASSERT_EQ(engine->WrapUp(), RC_SUCCESS);
            // Where the random sequence stands tells whether every draw was taken or skipped in its place.
            draws[plain] = QvRand() * (QV_RAND_MAX + 1) + QvRand();
        }
        ASSERT_EQ(sinks[0].shapes.size(), sinks[1].shapes.size());
        ASSERT_EQ(sinks[0].shapes.size(), 1u);
        const auto& a = sinks[0].shapes[0].paths;
        const auto& b = sinks[1].shapes[0].paths;
        EXPECT_GT(a.size(), 64u) << "too few pieces for the first list to be indexed";
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
        {
            ASSERT_EQ(a[i].curves.size(), b[i].curves.size()) << "path " << i;
            EXPECT_EQ(a[i].ids, b[i].ids) << "path " << i;
            for (size_t k = 0; k < a[i].curves.size(); ++k)
            {
                C3Point p0, p1, q0, q1;
                a[i].curves[k]->GetStartPoint(p0);
                a[i].curves[k]->GetEndPoint(p1);
                b[i].curves[k]->GetStartPoint(q0);
                b[i].curves[k]->GetEndPoint(q1);
                EXPECT_TRUE(p0.x == q0.x && p0.y == q0.y && p1.x == q1.x && p1.y == q1.y)
                    << "path " << i << " curve " << k;
            }
        }
        EXPECT_EQ(draws[0], draws[1]);
    }
}

namespace
{
// The union of two wavy rings of n vertices each (crossing about 2k times), as the written segments.
std::vector<std::pair<C3Point, C3Point>> WavyUnion(int n, int k)
{
    auto wavy = [n, k](double phase)
    {
        Ring ring;
        for (int i = 0; i < n; ++i)
        {
            const double a = 2 * 3.14159265358979323846 * i / n;
            const double r = 100.0 * (1.0 + 0.1 * std::sin(k * a + phase));
            ring.push_back({r * std::cos(a), r * std::sin(a)});
        }
        return ring;
    };
    RecordingSink sink;
    CBoolean engine(3, 1e-7, &sink);
    EXPECT_EQ(FeedOperand(engine, {wavy(0.0)}), RC_SUCCESS);
    EXPECT_EQ(FeedOperand(engine, {wavy(1.0)}), RC_SUCCESS);
    EXPECT_EQ(engine.WrapUp(), RC_SUCCESS);
    return sink.Segments();
}
} // namespace

// Long paths take the memory that earlier long paths of their thread left (curve slabs, summary arrays):
// what a run writes must not depend on what ran before it, on this thread or another.
TEST(BooleanTest, LongOperandsWriteTheSameWhateverRanBefore)
{
    const auto first = WavyUnion(6000, 1000);
    ASSERT_GT(first.size(), 6000u);
    auto again = WavyUnion(6000, 1000);
    std::vector<std::pair<C3Point, C3Point>> elsewhere;
    std::thread other([&] { elsewhere = WavyUnion(6000, 1000); });
    other.join();
    auto after = WavyUnion(6000, 1000);
    for (const std::vector<std::pair<C3Point, C3Point>>* run : {&again, &elsewhere, &after})
    {
        ASSERT_EQ(run->size(), first.size());
        for (size_t i = 0; i < first.size(); ++i)
        {
            const auto& [a, b] = (*run)[i];
            ASSERT_TRUE(a.x == first[i].first.x && a.y == first[i].first.y && b.x == first[i].second.x &&
                        b.y == first[i].second.y)
                << "segment " << i;
        }
    }
}

// Out of memory is a status, never an exception: the engine run in a child process whose address space
// is limited a little above what it holds before the run answers RC_NO_MEMORY (or, at the largest limit,
// finishes), and never dies. Sanitizers reserve more address space than any such limit allows.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QV_SANITIZED 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(QV_SANITIZED)
namespace
{
size_t AddressSpaceInUse()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f)
    {
        if (std::fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The child's exit status: 0 finished, 2 out of memory, 3 another status, 4 an exception.
int RunLimited(const std::vector<Ring>& a, const std::vector<Ring>& b, size_t headroom)
{
    const pid_t child = fork();
    if (child == 0)
    {
        RecordingSink sink;
        const rlimit limit{AddressSpaceInUse() + headroom, RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
        long rc = RC_SUCCESS;
        try
        {
            CBoolean engine(3, 1e-9, &sink);
            rc = FeedOperand(engine, a, 1);
            if (rc == RC_SUCCESS)
                rc = FeedOperand(engine, b, 2);
            if (rc == RC_SUCCESS)
                rc = engine.WrapUp();
        }
        catch (...)
        {
            _exit(4);
        }
        _exit(rc == RC_SUCCESS ? 0 : rc == RC_NO_MEMORY ? 2 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}
} // namespace

TEST(BooleanTest, OutOfMemoryIsTheNoMemoryStatus)
{
    std::mt19937 rng(4);
    const std::vector<Ring> a{Star(rng, 0, 0, 1, 3, 60000)}, b{Star(rng, 0.5, 0, 1, 3, 60000)};
    int noMemory = 0;
    for (size_t headroom : {size_t{1} << 20, size_t{8} << 20, size_t{32} << 20, size_t{96} << 20})
    {
        SCOPED_TRACE(std::to_string(headroom >> 20) + " MB of headroom");
        const int result = RunLimited(a, b, headroom);
        EXPECT_TRUE(result == 0 || result == 2) << "exit " << result;
        noMemory += result == 2;
    }
    EXPECT_GT(noMemory, 0);
}
#endif

// One decision turned the wrong way on purpose (the side of one piece of the second operand): the check
// catches the result before it is written, and the run again on the snapped grid answers right; when every
// run is made faulty, nothing is written and the status says the result could not be resolved.
TEST(BooleanTest, AWrongDecisionIsCaughtAndRunAgainOrRefused)
{
    struct Case
    {
        int operation;
        double area;
    };
    // Squares of 2 overlapping by a square of 1.
    const Case cases[] = {{3, 7.0}, {2, 1.0}, {0, 3.0}};
    const std::vector<Ring> a = {Rect(0, 0, 2, 2)}, b = {Rect(1, 1, 3, 3)};
    auto run = [&](const Case& c, RecordingSink& sink)
    {
        std::unique_ptr<CBoolean> engine = c.operation == 0
                                               ? std::make_unique<CSubtract>(1e-9, &sink)
                                               : std::make_unique<CBoolean>(c.operation, 1e-9, &sink);
        long rc = FeedOperand(*engine, a, 1);
        if (rc == RC_SUCCESS)
            rc = FeedOperand(*engine, b, 2);
        return rc == RC_SUCCESS ? engine->WrapUp() : rc;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("operation " + std::to_string(c.operation));
        {
            // The first engine only: the runs again are sound.
            CBoolean::FaultDecisionsForTests(1);
            RecordingSink sink;
            EXPECT_EQ(run(c, sink), RC_SUCCESS);
            EXPECT_NEAR(sink.Area(), c.area, 1e-9);
        }
        {
            CBoolean::FaultDecisionsForTests(1000);
            RecordingSink sink;
            EXPECT_EQ(run(c, sink), RC_UNRESOLVED);
            EXPECT_EQ(sink.shapes.size(), 0u);
        }
        CBoolean::FaultDecisionsForTests(0);
        RecordingSink sink;
        EXPECT_EQ(run(c, sink), RC_SUCCESS);
        EXPECT_NEAR(sink.Area(), c.area, 1e-9);
    }
}

// A run again reads the operands back from what the checked engine kept of them: every curve's id, its
// height off the plane and the curves other than segments come back as the caller gave them, so that the
// run again writes what the first run would have. Ids change from segment to segment and back, the operands
// lie at a height off the plane, the second holds an arc.
TEST(BooleanTest, ARunAgainWritesTheIdsHeightsAndCurvesTheCallerGave)
{
    auto feed = [](CBoolean& engine)
    {
        const double z = 0.5;
        const C3Point square[] = {C3Point(0, 0, z), C3Point(2, 0, z), C3Point(2, 2, z), C3Point(0, 2, z)};
        const int64_t ids[] = {7, 7, 101, 7};
        long rc = engine.NewPathIn(1, 1, 1);
        for (int i = 0; i < 4 && rc == RC_SUCCESS; ++i)
            rc = engine.AcceptCurve(new CLine(square[i], square[(i + 1) % 4]), ids[i]);
        if (rc == RC_SUCCESS)
            rc = engine.EndPathIn();
        if (rc == RC_SUCCESS)
            rc = engine.Operate(1);
        // A half disc over (1.5, 1) of radius 1, its arc bulging to the right out of the square.
        if (rc == RC_SUCCESS)
            rc = engine.NewPathIn(1, 1, 2);
        if (rc == RC_SUCCESS)
            rc = engine.AcceptCurve(new CEllipArc(C3Point(1.5, 1, z), C3Point(1, 0, 0), C3Point(0, 1, 0),
                                                  -M_PI / 2.0, M_PI / 2.0),
                                    300);
        if (rc == RC_SUCCESS)
            rc = engine.AcceptCurve(new CLine(C3Point(1.5, 2, z), C3Point(1.5, 0, z)), 301);
        if (rc == RC_SUCCESS)
            rc = engine.EndPathIn();
        if (rc == RC_SUCCESS)
            rc = engine.Operate(2);
        return rc == RC_SUCCESS ? engine.WrapUp() : rc;
    };
    struct Written
    {
        int64_t id;
        int type;
        C3Point a, b;
    };
    auto written = [](const RecordingSink& sink)
    {
        std::vector<Written> out;
        for (const auto& s : sink.shapes)
            for (const auto& p : s.paths)
                for (size_t k = 0; k < p.curves.size(); ++k)
                {
                    Written w{p.ids[k], p.curves[k]->Type(), {}, {}};
                    p.curves[k]->GetStartPoint(w.a);
                    p.curves[k]->GetEndPoint(w.b);
                    out.push_back(w);
                }
        return out;
    };
    for (const int operation : {3, 0})
    {
        SCOPED_TRACE("operation " + std::to_string(operation));
        RecordingSink sinks[2];
        for (int faulty = 0; faulty < 2; ++faulty)
        {
            // The first engine alone turned wrong: its result fails the check and is run again.
            CBoolean::FaultDecisionsForTests(faulty);
            std::unique_ptr<CBoolean> engine =
                operation == 0 ? std::make_unique<CSubtract>(1e-9, &sinks[faulty])
                               : std::make_unique<CBoolean>(operation, 1e-9, &sinks[faulty]);
            EXPECT_EQ(feed(*engine), RC_SUCCESS);
        }
        CBoolean::FaultDecisionsForTests(0);
        EXPECT_NEAR(sinks[1].Area(), sinks[0].Area(), 1e-6);
        const std::vector<Written> clean = written(sinks[0]), again = written(sinks[1]);
        ASSERT_EQ(clean.size(), again.size());
        ASSERT_FALSE(clean.empty());
        std::set<int64_t> ids;
        bool high = false;
        for (size_t i = 0; i < clean.size(); ++i)
        {
            SCOPED_TRACE("curve " + std::to_string(i));
            EXPECT_EQ(again[i].id, clean[i].id);
            EXPECT_EQ(again[i].type, clean[i].type);
            EXPECT_NEAR(again[i].a.x, clean[i].a.x, 1e-8);
            EXPECT_NEAR(again[i].a.y, clean[i].a.y, 1e-8);
            EXPECT_EQ(again[i].a.z, clean[i].a.z);
            EXPECT_NEAR(again[i].b.x, clean[i].b.x, 1e-8);
            EXPECT_NEAR(again[i].b.y, clean[i].b.y, 1e-8);
            EXPECT_EQ(again[i].b.z, clean[i].b.z);
            ids.insert(clean[i].id);
            high = high || clean[i].a.z != 0.0;
        }
        // What the comparison rests on: the written curves carry several ids, a height and the arc (the
        // union) or the half disc's side (the difference).
        EXPECT_GE(ids.size(), 3u);
        EXPECT_TRUE(high);
        EXPECT_EQ(ids.count(operation == 3 ? 300 : 301), 1u);
    }
}

// Faults that leave the result closed, turned the right way and within the bounds the operands' areas set:
// a small square inside a large one taken for outside it (the union gains it, the intersection and the
// difference lose it), and a small ring of the first operand, clear of the second, dropped as a twin (the
// union and the difference lose it; in the intersection, a small ring inside the second). Unchecked, the
// result goes through wrong; checked, with the partners or without them, the result's windings against the
// operands as read tell it wrong, the run again answers right, and with every run faulty the status says
// the result could not be resolved.
TEST(BooleanTest, FaultsThatKeepTheBoundsAreCaughtWithOrWithoutThePartners)
{
    struct Case
    {
        const char* name;
        CBoolean::Fault fault;
        int operation;
        std::vector<Ring> a, b;
        double area, faulty;
    };
    const std::vector<Ring> big = {Rect(0, 0, 10, 10)}, small = {Rect(4, 4, 5, 5)};
    const std::vector<Ring> twoRings = {Rect(0, 0, 4, 4), Rect(10, 1, 10.5, 1.5)};
    const Case cases[] = {
        {"union, the inner square's side", CBoolean::kSide, 3, big, small, 100.0, 101.0},
        {"intersection, the inner square's side", CBoolean::kSide, 2, big, small, 1.0, 0.0},
        {"difference, the inner square's side", CBoolean::kSide, 0, big, small, 99.0, 100.0},
        {"union, a ring lost", CBoolean::kLoopLost, 3, twoRings, {Rect(2, 0, 6, 4)}, 24.25, 24.0},
        {"difference, a ring lost", CBoolean::kLoopLost, 0, twoRings, {Rect(2, 0, 6, 4)}, 8.25, 8.0},
        {"intersection, a ring lost", CBoolean::kLoopLost, 2, twoRings, {Rect(2, 0, 12, 4)}, 8.25, 8.0},
    };
    auto run = [&](const Case& c, RecordingSink& sink)
    {
        std::unique_ptr<CBoolean> engine = c.operation == 0
                                               ? std::make_unique<CSubtract>(1e-9, &sink)
                                               : std::make_unique<CBoolean>(c.operation, 1e-9, &sink);
        long rc = FeedOperand(*engine, c.a, 1);
        if (rc == RC_SUCCESS)
            rc = FeedOperand(*engine, c.b, 2);
        return rc == RC_SUCCESS ? engine->WrapUp() : rc;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            CBoolean::CheckResultsForBenchmarks(false);
            CBoolean::FaultDecisionsForTests(1, c.fault);
            RecordingSink sink;
            EXPECT_EQ(run(c, sink), RC_SUCCESS);
            EXPECT_NEAR(sink.Area(), c.faulty, 1e-9) << "the fault, unchecked";
            CBoolean::FaultDecisionsForTests(0);
            CBoolean::CheckResultsForBenchmarks(true);
        }
        for (bool partners : {false, true})
        {
            CBoolean::CheckPartnersByDefault(partners);
            CBoolean::FaultDecisionsForTests(1, c.fault);
            RecordingSink sink;
            EXPECT_EQ(run(c, sink), RC_SUCCESS);
            EXPECT_NEAR(sink.Area(), c.area, 1e-9)
                << (partners ? "with the partners" : "without the partners");
            CBoolean::CheckPartnersByDefault(false);
        }
        {
            CBoolean::FaultDecisionsForTests(1000, c.fault);
            RecordingSink sink;
            EXPECT_EQ(run(c, sink), RC_UNRESOLVED);
            EXPECT_EQ(sink.shapes.size(), 0u);
        }
        CBoolean::FaultDecisionsForTests(0);
        RecordingSink sink;
        EXPECT_EQ(run(c, sink), RC_SUCCESS);
        EXPECT_NEAR(sink.Area(), c.area, 1e-9);
    }
}

// The area of a disk of two half circles whose ends meet only within rounding, far from the origin: summed
// about the operand, not about the coordinates' origin, where products of 1e8 lose it.
TEST(BooleanTest, AreaOfAnOperandFarFromTheOrigin)
{
    const double pi = 3.14159265358979323846;
    for (double offset : {0.0, 1e6, 1e8})
    {
        SCOPED_TRACE(offset);
        CBoolean engine(3, 1e-9, nullptr);
        ASSERT_EQ(engine.NewPathIn(1, 1, 0), RC_SUCCESS);
        const C3Point centre(offset + 0.3, offset - 0.7, 0);
        ASSERT_EQ(
            engine.AcceptCurve(new CEllipArc(centre, C3Point(1, 0, 0), C3Point(0, 1, 0), 0.1, 0.1 + pi), 0),
            RC_SUCCESS);
        // Its centre a few units of rounding away, as a crossing found from either curve is.
        const C3Point moved = centre + C3Point(2e-9, -3e-9, 0);
        ASSERT_EQ(engine.AcceptCurve(
                      new CEllipArc(moved, C3Point(1, 0, 0), C3Point(0, 1, 0), 0.1 + pi, 0.1 + 2.0 * pi), 1),
                  RC_SUCCESS);
        ASSERT_EQ(engine.EndPathIn(), RC_SUCCESS);
        double area = 0.0;
        ASSERT_EQ(engine.GetArea(area), RC_SUCCESS);
        EXPECT_NEAR(area, pi, 1e-8);
    }
}
