/*
 * Checks the default behaviour of the kernel's point and curve sinks, the copying rules of text
 * objects, and the cancel query of the shared user object. A recorder overrides just the sink
 * callback that takes a point and a parameter, so what the base class forwards there can be read
 * back. The plain base sinks are then shown to refuse their input.
 */
#include "orrery/kernel/Sinks.h"
#include "orrery/kernel/Text.h"
#include "orrery/kernel/User.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cwchar>
#include <vector>

namespace
{
// The using declaration keeps the base overload for a point and a direction visible; overriding
// one Accept would otherwise hide it.
class CRecorder : public CCache
{
public:
    using CCache::Accept;
    long Accept(const C3Point& p, double t) override
    {
        points.push_back(p);
        params.push_back(t);
        return 0;
    }
    std::vector<C3Point> points;
    std::vector<double> params;
};
} // namespace

TEST(SinksTest, RayLeavesTheSquare)
{
    struct Case
    {
        const char* name;
        C3Point dir;
        C3Point expected;
    };
    // A ray is replaced by the point where it leaves the range -32768..32767. For (-1, -2, 0), y
    // reaches -32768 at a factor of 16384, which puts x at -16384.
    const Case cases[] = {
        {"along x", C3Point(1, 0, 0), C3Point(32767, 0, 0)},
        {"down and left", C3Point(-1, -2, 0), C3Point(-16384, -32768, 0)},
        {"along z", C3Point(0, 0, 1), C3Point(0, 0, 32767)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRecorder r;
        ASSERT_EQ(r.Accept(C3Point(0, 0, 0), c.dir), 0);
        ASSERT_EQ(r.points.size(), 1u);
        EXPECT_EQ(r.points[0], c.expected);
        EXPECT_EQ(r.params[0], 0.0);
    }
    CRecorder skip;
    EXPECT_EQ(skip.SkipTo(C3Point(1, 2, 3)), 0);
    EXPECT_EQ(skip.points.at(0), C3Point(1, 2, 3));
}

TEST(SinksTest, BaseSinksRefuse)
{
    CCache cache;
    EXPECT_EQ(cache.Started(), 1);
    EXPECT_EQ(cache.Accept(C3Point(1, 1, 0), 0.5), -1);
    EXPECT_EQ(cache.Accept(C3Point(0, 0, 0), C3Point(1, 0, 0)), -1);
    EXPECT_EQ(cache.Reset(), -1);
    EXPECT_EQ(cache.WrapUp(), -1);
    CStorage s;
    // The base storage answers -1 to each of these calls, null arguments included, so a derived
    // class must override whatever it wants to receive.
    const long answers[] = {s.InitiateCurve(nullptr),
                            s.InitiateNURBS(nullptr),
                            s.AcceptLine(nullptr),
                            s.AcceptUnboundedLine(nullptr),
                            s.AcceptEllipArc(nullptr),
                            s.AcceptEllipse(nullptr),
                            s.AcceptNURBS(nullptr),
                            s.AcceptPolyLine(nullptr),
                            s.AcceptGap(nullptr),
                            s.NewShape(),
                            s.NewPath(0),
                            s.AcceptCurve(nullptr, 7),
                            s.WrapUpPath(),
                            s.WrapUpShape(7, 0, 0)};
    for (const long a : answers)
        EXPECT_EQ(a, -1);
}

TEST(TextTest, CopyAndAssign)
{
    CText t;
    t.SetAttachPoint(C3Point(5, 5, 0));
    t.SetHAlignMode('c');
    ASSERT_EQ(t.SetContents(L"发票 12"), 1);
    // The box is created here and not deleted here: the test counts on the text to take it over.
    t.SetExtents(new CExtents(0, 10, 0, 2, 0, 0));

    // Copy construction and assignment differ: the constructor leaves the attach point at the
    // origin, while assignment below carries it over. Both duplicate the string, so changing one
    // text leaves the other's contents alone.
    CText copy(t);
    EXPECT_EQ(copy.GetAttachPoint(), C3Point(0, 0, 0));
    EXPECT_STREQ(copy.GetContents(), L"发票 12");
    EXPECT_NE(copy.GetContents(), t.GetContents());
    EXPECT_TRUE(copy.GetExtents().Equal(t.GetExtents(), 0.0, 0));

    CText assigned;
    assigned = t;
    EXPECT_EQ(assigned.GetAttachPoint(), C3Point(5, 5, 0));
    EXPECT_EQ(assigned.GetHAlignMode(), 'c');
    EXPECT_STREQ(assigned.GetContents(), L"发票 12");
    t.SetContents(nullptr);
    EXPECT_EQ(t.GetContents(), nullptr);
    EXPECT_STREQ(assigned.GetContents(), L"发票 12");

    CText bare;
    // Without a box of its own a text reports an inverted one, minimum above maximum, which marks
    // it as empty.
    const CExtents e = bare.GetExtents();
    EXPECT_EQ(e.MinX(), DBL_MAX);
    EXPECT_EQ(e.MaxY(), -DBL_MAX);
    bare.SetExtents(new CExtents(1, 2, 1, 2, 0, 0));
    EXPECT_EQ(bare.GetExtents().MaxX(), 2.0);
    CExtents box;
    EXPECT_EQ(bare.UpdateExtents(1, 0, box, nullptr), -1);
}

TEST(UserTest, CancelQueryFromTheHost)
{
    // The user object is shared by all callers, so what this test sets on it would outlast the
    // test unless put back.
    CUser* user = GetUser();
    ASSERT_EQ(user, GetUser());
    EXPECT_EQ(user->Canceled(), 0);
    int calls = 0;
    user->SetCancelQuery(
        [](void* p)
        {
            ++*static_cast<int*>(p);
            return 1;
        },
        &calls);
    EXPECT_EQ(user->Canceled(), 1);
    // During a reactor update the query isn't even called, which is why the call count stays at 1.
    user->SetIsDoingReactorUpdate(true);
    EXPECT_EQ(user->Canceled(), 0);
    EXPECT_EQ(calls, 1);
    user->SetIsDoingReactorUpdate(false);
    // The query holds the address of the local counter, so it has to be removed before the test
    // returns.
    user->SetCancelQuery(nullptr, nullptr);
    EXPECT_EQ(user->Canceled(), 0);
}
