/*
 * Checks knot vectors held in cyclic form: the stored array leaves out the knots at the end of the
 * interval, and an index past either end reads a stored knot shifted by whole intervals. Helpers
 * build a vector from stored knots and an interval and read the stored part back, so edits can be
 * compared as plain lists. The global array allocation operators are replaced here as well, so
 * that arming a flag makes non-throwing allocations fail; this serves both to test running out of
 * memory and to prove that bad input is refused before allocating.
 */
#include "orrery/algorithms/Knots.h"
#include "AllocFailure.h"
#include "orrery/kernel/ByteStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

// A function-local static is initialised on first use, so an allocation made during static
// initialisation already finds a valid flag.
std::atomic<bool>& CAllocFailure::Armed()
{
    static std::atomic<bool> armed{false};
    return armed;
}

// Only the non-throwing array form obeys the flag. The throwing forms keep working, so containers
// and the test framework can still allocate while it is armed.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (CAllocFailure::Armed())
        return nullptr;
    // malloc(0) may return null, which a caller would take for a failure, so at least one byte is
    // requested.
    return std::malloc(size ? size : 1);
}

// Must pair with the malloc in both replaced forms of new[]; memory from one allocator may not be
// released by another.
void operator delete[](void* p) noexcept
{
    std::free(p);
}

// The compiler may call the sized form instead, so it has to end in the same free.
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

// Replaced too, because its blocks are released by the operators above.
void* operator new[](std::size_t size)
{
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

namespace
{
// A vector of the given stored knots, degree and interval.
CKnots Make(std::vector<double> stored, int degree, double L)
{
    CRealArray values;
    for (double v : stored)
        values.Add(v);
    // The constructor takes the end of the interval as the last value and does not store it. The
    // list must not be empty, since front() is read.
    values.Add(stored.front() + L);
    long status = -7;
    CKnots k(values, degree, status);
    EXPECT_EQ(RC_SUCCESS, status);
    return k;
}

std::vector<double> Stored(const CKnots& k)
{
    return std::vector<double>(k.GetData(), k.GetData() + k.Size());
}
} // namespace

TEST(KnotsTest, OpenAndPeriodicVectorsInTheCyclicForm)
{
    const CKnots open = Make({2, 2, 2, 2}, 3, 3);
    // Four stored knots at 2 plus four implied ones at the end, 2 + 3 = 5, make eight. A period of
    // 0 marks an open vector.
    EXPECT_EQ(8, open.KnotCount());
    EXPECT_EQ(0.0, open.Period());
    for (int i = 4; i <= 7; ++i)
        EXPECT_EQ(5.0, open.Knot(i)) << i;
    EXPECT_EQ(2.0, open.Knot(0));
    EXPECT_EQ(4, open.Order());

    const CKnots periodic = Make({0, 1, 2, 3}, 3, 4);
    EXPECT_EQ(4, periodic.KnotCount());
    EXPECT_EQ(4.0, periodic.Period());
    EXPECT_EQ(4.0, periodic.Knot(4));
    EXPECT_EQ(-3.0, periodic.Knot(-3)); // s[1] one period back
    double a = 0, b = 0, period = 0;
    // Despite its name, this three-argument form writes the start, end and period into its
    // arguments.
    periodic.SetInterval(a, b, period);
    EXPECT_EQ(0.0, a);
    EXPECT_EQ(4.0, b);
    EXPECT_EQ(4.0, period);
}

TEST(KnotsTest, ConstructorsRefuseBadDegreesAndCounts)
{
    const struct
    {
        // The cases sit on both sides of the limits: degree 9 passes and 10 fails, 1640 knots pass
        // and 1641 fail.
        int degree, count;
        long status;
    } cases[] = {{0, 4, RC_BAD_KNOTS},  {10, 4, RC_BAD_KNOTS}, {3, 1641, RC_BAD_KNOTS},
                 {3, 1640, RC_SUCCESS}, {3, 0, RC_SUCCESS},    {9, 1, RC_SUCCESS}};
    for (const auto& c : cases)
    {
        long status = -7;
        CKnots k(c.degree, c.count, status);
        EXPECT_EQ(c.status, status) << c.degree << " " << c.count;
    }
    // The last value of the list is the end of the interval, so a single value leaves no knot to
    // start from.
    CRealArray one;
    one.Add(1.0);
    long status = -7;
    CKnots k(one, 3, status);
    EXPECT_EQ(RC_BAD_KNOTS, status);
}

TEST(KnotsTest, FindSpanWorkedCases)
{
    const CKnots open = Make({0, 0, 0, 0, 1, 2}, 3, 3);
    const struct
    {
        // A parameter on a knot belongs to the span that begins there: 1.0 gives 4, and 0.0 gives
        // 3, the last of the four zeros. The end 3.0 has no span after it and stays in the last
        // one, 5.
        double t;
        int span;
    } cases[] = {{0.0, 3}, {0.5, 3}, {1.0, 4}, {1.5, 4}, {2.0, 5}, {3.0, 5}, {0.99, 3}, {2.5, 5}};
    for (const auto& c : cases)
    {
        int span = -1;
        EXPECT_EQ(RC_SUCCESS, open.FindSpan(c.t, span));
        EXPECT_EQ(c.span, span) << c.t;
    }
    const CKnots periodic = Make({0, 1, 2, 3}, 3, 4);
    int near = -1, far = -1;
    ASSERT_EQ(RC_SUCCESS, periodic.FindSpan(2.0, near)); // 0.5 L
    // 14 is 2 plus three periods of 4, and each period adds its four knots to the index, hence 12
    // more.
    ASSERT_EQ(RC_SUCCESS, periodic.FindSpan(3.5 * 4, far));
    EXPECT_EQ(near + 3 * 4, far);
    EXPECT_EQ(RC_FAILURE, periodic.FindSpan(9.5 * 4, far));
    CKnots empty;
    EXPECT_EQ(RC_BAD_KNOTS, empty.FindSpan(0.0, far));
}

TEST(KnotsTest, PeriodicSpansFarOutHoldTheirParameter)
{
    // Up to eight periods out, the span answered for t is the span of t's place in the first period plus
    // whole periods of knots, and it holds t itself, also where taking off the periods rounds.
    const struct
    {
        const char* name;
        std::vector<double> stored;
        double L;
    } cases[] = {
        {"unit knots", {0, 1, 2, 3}, 4},
        {"tenths", {0, 0.1, 0.2, 0.3}, 0.4},
        {"uneven, off zero", {5, 5.25, 7, 8.5}, 4},
        {"far from zero", {1e6, 1e6 + 0.3, 1e6 + 0.7}, 1.1},
    };
    for (const auto& c : cases)
        for (double f : {0.5, 3.5, -2.5, 3.37, -2.61, 7.75, 1.0 / 3.0 + 5.0, -7.9})
        {
            SCOPED_TRACE(::testing::Message() << c.name << " " << f << " periods");
            const CKnots k = Make(c.stored, 3, c.L);
            const double t = c.stored[0] + f * c.L;
            int span = 0;
            ASSERT_EQ(RC_SUCCESS, k.FindSpan(t, span));
            EXPECT_LE(k.Knot(span), t);
            EXPECT_LE(t, k.Knot(span + 1));
            const int n = static_cast<int>(c.stored.size());
            // floor, not truncation, keeps the remainder in the first period for negative f too.
            // With unit knots and f = -2.61, whole is -3 and inFirst is 0.39 * 4 = 1.56 in span 1,
            // so the expected span is 1 - 12 = -11, which holds t = -10.44.
            const double whole = std::floor(f);
            const double inFirst = c.stored[0] + (f - whole) * c.L;
            // On a knot itself rounding may answer either neighbouring span; both hold t.
            bool onKnot = false;
            for (double s : c.stored)
                onKnot = onKnot || std::fabs(s - inFirst) < 1e-9 * c.L;
            int first = 0;
            ASSERT_EQ(RC_SUCCESS, k.FindSpan(inFirst, first));
            if (!onKnot)
            {
                EXPECT_EQ(first + static_cast<int>(whole) * n, span);
            }
        }
}

TEST(KnotsTest, BasisIsAPartitionOfUnityWithMatchingDerivatives)
{
    const CKnots k = Make({0, 0, 0, 0, 1, 1.5, 3, 3}, 3, 5);
    for (double t : {0.0, 0.3, 1.0, 1.2, 2.9, 3.0, 4.5, 5.0})
    {
        int span = 0;
        ASSERT_EQ(RC_SUCCESS, k.FindSpan(t, span));
        // Ten entries suffice for the highest degree, 9; the cubic here fills the first four.
        double N[10], dN[10], ddN[10];
        k.EvaluateBasis(span, t, N, dN, ddN);
        // The basis values add up to 1 at every parameter, so their first and second derivatives
        // must add up to 0.
        double sum = 0, dsum = 0, ddsum = 0;
        for (int i = 0; i <= 3; ++i)
        {
            sum += N[i];
            dsum += dN[i];
            ddsum += ddN[i];
        }
        EXPECT_NEAR(1.0, sum, 1e-12) << t;
        EXPECT_NEAR(0.0, dsum, 1e-9) << t;
        EXPECT_NEAR(0.0, ddsum, 1e-9) << t;
        // Derivatives against differences of the values, within the span.
        const double h = 1e-6;
        // Moves the test point inwards so that t0 - h and t0 + h stay in the same span: at t = 0
        // it becomes 2e-6. Across a knot the difference would mix two polynomial pieces.
        const double t0 = std::min(std::max(t, k.Knot(span) + 2 * h), k.Knot(span + 1) - 2 * h);
        double Np[10], Nm[10];
        k.EvaluateBasis(span, t0, N, dN, ddN);
        k.EvaluateBasis(span, t0 + h, Np);
        k.EvaluateBasis(span, t0 - h, Nm);
        for (int i = 0; i <= 3; ++i)
            EXPECT_NEAR((Np[i] - Nm[i]) / (2 * h), dN[i], 1e-5) << t << " " << i;
    }
}

TEST(KnotsTest, InsertKnotRaisesMultiplicityToDegreeMinusSmoothness)
{
    CKnots k = Make({0, 0, 0, 0, 1, 2}, 3, 3);
    double t = 1.0 + 5e-10;
    int at = -1, added = -1;
    // Smoothness 0 at degree 3 needs multiplicity 3 - 0 = 3; the knot 1 is there once, so two are
    // added. Repeating the call finds it complete and adds none.
    ASSERT_EQ(RC_SUCCESS, k.InsertKnot(t, 0, at, added));
    EXPECT_EQ(2, added);
    EXPECT_EQ(1.0, t); // snapped onto the knot
    EXPECT_EQ((std::vector<double>{0, 0, 0, 0, 1, 1, 1, 2}), Stored(k));
    ASSERT_EQ(RC_SUCCESS, k.InsertKnot(t, 0, at, added));
    EXPECT_EQ(0, added);
    EXPECT_EQ(8, k.Size());
    double u = 2.5;
    // Smoothness 2 needs just one knot, and 2.5 lies behind all stored ones, so it lands at index
    // 8.
    ASSERT_EQ(RC_SUCCESS, k.InsertKnot(u, 2, at, added));
    EXPECT_EQ(1, added);
    EXPECT_EQ(8, at);
    EXPECT_EQ(2.5, k[8]);
}

TEST(KnotsTest, InsertBeyondTheLimitChangesNothing)
{
    long status = 0;
    CKnots k(3, 1639, status);
    ASSERT_EQ(RC_SUCCESS, status);
    // Two more would make 1641, one above the limit, and the call is refused whole instead of
    // inserting the one that fits.
    EXPECT_EQ(RC_TOO_MANY, k.Insert(0.5, 4, 2));
    EXPECT_EQ(1639, k.Size());
    EXPECT_EQ(RC_BAD_KNOTS, k.Insert(0.5, 4, -1));
    EXPECT_EQ(RC_SUCCESS, k.Insert(0.5, 4, 1));
    EXPECT_EQ(1640, k.Size());
}

TEST(KnotsTest, SanitizeSnapsNearKnotsAndRefusesBadVectors)
{
    CKnots k = Make({0, 0, 0, 0, 1, 1 + 5e-10, 2}, 3, 3);
    EXPECT_EQ(RC_SUCCESS, k.Sanitize());
    EXPECT_EQ(1.0, k[5]);
    const struct
    {
        const char* name;
        std::vector<double> stored;
        int degree;
        double L;
    } bad[] = {
        {"decreasing pair", {0, 0, 0, 0, 1.5, 1, 2}, 3, 3},
        {"run longer than p+1", {0, 0, 0, 0, 1, 1, 1, 1, 1}, 3, 3},
        {"last knot at the end", {0, 0, 0, 0, 3}, 3, 3},
        {"interval too short", {0, 0, 0, 0}, 3, 1e-10},
    };
    for (const auto& c : bad)
    {
        // Building these vectors succeeds, as Make expects: order, multiplicity and interval
        // length are left to Sanitize.
        CKnots v = Make(c.stored, c.degree, c.L);
        EXPECT_EQ(RC_BAD_KNOTS, v.Sanitize()) << c.name;
    }
}

TEST(KnotsTest, ReverseMirrorsTheVector)
{
    CKnots k = Make({0, 0, 0, 0, 1}, 3, 4);
    // Each interior knot is mirrored in the interval, so 1 in [0, 4] becomes 3, while the fourfold
    // start is kept as the start.
    ASSERT_EQ(RC_SUCCESS, k.Reverse());
    EXPECT_EQ((std::vector<double>{0, 0, 0, 0, 3}), Stored(k));
    EXPECT_EQ(4.0, k.Interval());
    ASSERT_EQ(RC_SUCCESS, k.Reverse());
    EXPECT_EQ((std::vector<double>{0, 0, 0, 0, 1}), Stored(k));
}

TEST(KnotsTest, ReverseOutOfMemoryReportsAndChangesNothing)
{
    CKnots k = Make({0, 0, 0, 0, 1}, 3, 4);
    long rc = 0;
    {
        // Armed for this one call only; the braces disarm it before the checks.
        CAllocFailure failing;
        rc = k.Reverse();
    }
    EXPECT_EQ(RC_NO_MEMORY, rc);
    EXPECT_EQ((std::vector<double>{0, 0, 0, 0, 1}), Stored(k));
}

TEST(KnotsTest, ElevateJoinRegradeBezierAndRestriction)
{
    CKnots e = Make({0, 0, 0, 0, 1}, 3, 2);
    // Each knot gains one copy, which keeps the smoothness there while the degree rises: 0 goes
    // from four to five copies and 1 from one to two.
    ASSERT_EQ(RC_SUCCESS, e.Elevate());
    EXPECT_EQ(4, e.Degree());
    EXPECT_EQ((std::vector<double>{0, 0, 0, 0, 0, 1, 1}), Stored(e));

    CKnots a = Make({0, 0, 0, 0}, 3, 1);
    CKnots b = Make({5, 5, 5, 5, 6}, 3, 2);
    // Shifts b to begin where a ends, at 1, so its inner knot 6 becomes 2. The join keeps three
    // knots at 1, the degree, and the intervals add up to 1 + 2 = 3.
    ASSERT_EQ(RC_SUCCESS, b.StartAt(1.0));
    ASSERT_EQ(RC_SUCCESS, a.JoinWith(b, true));
    EXPECT_EQ((std::vector<double>{0, 0, 0, 0, 1, 1, 1, 2}), Stored(a));
    EXPECT_EQ(3.0, a.Interval());

    long status = -7;
    const CKnots src = Make({0, 0, 0, 0, 1, 1, 2}, 3, 3);
    // Going down from degree 3 to 2 takes one copy from each knot but keeps at least one: the
    // double knot 1 becomes single and the single knot 2 stays.
    CKnots quad(src, 2, status);
    ASSERT_EQ(RC_SUCCESS, status);
    EXPECT_EQ((std::vector<double>{0, 0, 0, 1, 2}), Stored(quad));
    // Raises each inner knot to multiplicity 3, the degree, so every span stands as a separate
    // Bezier piece.
    CKnots bez(src, BEZIER, status);
    ASSERT_EQ(RC_SUCCESS, status);
    EXPECT_EQ((std::vector<double>{0, 0, 0, 0, 1, 1, 1, 2, 2, 2}), Stored(bez));
    CKnots src2 = Make({0, 0, 0, 0, 1, 2}, 3, 3);
    // The new start 0.5 is repeated degree + 1 times, the inner knots 1 and 2 are kept, and the
    // end 2.5 shows only in the interval of 2.
    CKnots part(&src2, 0.5, 2.5, 3, status);
    ASSERT_EQ(RC_SUCCESS, status);
    EXPECT_EQ((std::vector<double>{0.5, 0.5, 0.5, 0.5, 1, 2}), Stored(part));
    EXPECT_DOUBLE_EQ(2.0, part.Interval());
    CKnots badDegree(&src2, 0.5, 2.5, 0, status);
    EXPECT_EQ(RC_BAD_INPUT, status);
}

TEST(KnotsTest, GetKnotsAndAllKnots)
{
    const CKnots k = Make({0, 0, 0, 0, 1, 1, 1, 2}, 3, 3);
    CRealArray out;
    // Lists the distinct knots that occur at least three times, the implied end 3 included; 2
    // occurs once and is left out. The return value is not the length of the list.
    EXPECT_EQ(4, k.GetKnots(3, out));
    ASSERT_EQ(3, out.Size());
    EXPECT_EQ(0.0, out[0]);
    EXPECT_EQ(1.0, out[1]);
    EXPECT_EQ(3.0, out[2]);
    CRealArray none;
    EXPECT_EQ(0, k.GetKnots(5, none));
    // The array holds the eight stored knots and the four implied at the end, and the caller must
    // delete it.
    CRealArray* all = k.GetAllKnots();
    ASSERT_NE(nullptr, all);
    EXPECT_EQ(12, all->Size());
    EXPECT_EQ(3.0, (*all)[11]);
    delete all;
}

TEST(KnotsTest, RemoveIsCyclicAndStretchMapsTheDomain)
{
    CKnots k = Make({0, 1, 2, 3, 4}, 3, 5);
    EXPECT_EQ(2, k.Remove(4, 3)); // 4, then 0 and 1 from the front
    EXPECT_EQ((std::vector<double>{2, 3}), Stored(k));
    CKnots s = Make({0, 0, 0, 0, 1}, 3, 2);
    // Maps [0, 2] linearly onto [10, 14], so the knot 1 goes to 10 + 1 * 4 / 2 = 12.
    ASSERT_EQ(RC_SUCCESS, s.Stretch(10, 14));
    EXPECT_EQ((std::vector<double>{10, 10, 10, 10, 12}), Stored(s));
    EXPECT_EQ(4.0, s.Interval());
    // Works in place and scales the domain to [0, 1]: 12 becomes (12 - 10) / 4 = 0.5.
    s.Normalized();
    EXPECT_EQ((std::vector<double>{0, 0, 0, 0, 0.5}), Stored(s));
    CKnots z = Make({0, 0}, 1, 1);
    // An interval of zero length gives no scale factor, so stretching has to fail.
    z.SetInterval(0.0);
    EXPECT_EQ(RC_FAILURE, z.Stretch(0, 1));
}

TEST(KnotsTest, StreamIsExactAndRefusesHostileCounts)
{
    CKnots k = Make({0.25, 0.25, 1.5}, 2, 3);
    // Two four-byte integers, count and degree, then four doubles: three knots and the interval, 8
    // + 32 = 40.
    EXPECT_EQ(40, k.PackingSize());
    std::vector<unsigned char> bytes(40);
    unsigned char* w = bytes.data();
    // Pack moves the cursor it is given to the end of what it wrote, so w must be set again before
    // the next use.
    ASSERT_EQ(RC_SUCCESS, k.Pack(w));
    EXPECT_EQ(bytes.data() + 40, w);
    const unsigned char head[] = {3, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_TRUE(std::equal(head, head + 8, bytes.begin()));
    unsigned char* r = bytes.data();
    long status = -7;
    CKnots back(r, bytes.data() + bytes.size(), status);
    ASSERT_EQ(RC_SUCCESS, status);
    EXPECT_EQ(bytes.data() + 40, r);
    std::vector<unsigned char> again(40);
    w = again.data();
    back.Pack(w);
    EXPECT_EQ(bytes, again);

    const struct
    {
        const char* name;
        int32_t count;
        // The buffer size isolates the reason for refusal: 40000 bytes would hold 1641 knots, so
        // only the limit can refuse them, while four knots need 48 bytes and 40 are there.
        size_t size;
    } hostile[] = {{"negative", -1, 40},
                   {"above the limit", 1641, 40000},
                   {"larger than the bytes", 4, 40},
                   {"huge", 0x7fffffff, 40},
                   {"truncated header", 3, 10}};
    for (const auto& h : hostile)
    {
        std::vector<unsigned char> b(bytes.begin(), bytes.end());
        b.resize(h.size);
        unsigned char* c = b.data();
        orrery_stream::WriteInt32(c, h.count);
        unsigned char* cur = b.data();
        long s = -7;
        {
            // Refused before anything is allocated: an allocation would fail and say so.
            CAllocFailure failing;
            CKnots bad(cur, b.data() + b.size(), s);
        }
        EXPECT_EQ(RC_BAD_INPUT, s) << h.name;
        // A refused read leaves the cursor at the start of the record.
        EXPECT_EQ(b.data(), cur) << h.name;
    }
}
