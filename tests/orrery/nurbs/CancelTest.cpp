/*
 * Exercises cancellation by two routes: a host callback registered with the global user object,
 * which curve searches poll, and an operation context, which a stage asks before each item. Both
 * fakes count the questions put to them, so a test can cancel at a chosen moment and check how far
 * the work got and that results and inputs stayed as they were. The host registration is
 * process-wide state, so a scope object installs it and clears it again.
 */
#include "Fixtures.h"
#include "orrery/algorithms/Progress.h"
#include "orrery/kernel/User.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace
{
// A host whose keyboard queue the cancel query drains, as a desktop host would: Esc is key 27.
struct CKeyHost
{
    std::deque<int> keys;
    int polls = 0;
    int cancelAfter = -1; // answer yes from this poll on, when not negative

    // Static because registration takes a plain function and a pointer; p must be the CKeyHost
    // that was registered with it.
    static int Query(void* p)
    {
        auto* host = static_cast<CKeyHost*>(p);
        ++host->polls;
        // The poll is counted before the comparison, so cancelAfter = 5 answers no five times and
        // yes on the sixth. This return leaves the queued keys unread.
        if (host->cancelAfter >= 0 && host->polls > host->cancelAfter)
            return 1;
        bool esc = false;
        // Draining goes on after an Esc is found, so several presses waiting together count as one
        // cancel.
        while (!host->keys.empty())
        {
            esc = esc || host->keys.front() == 27;
            host->keys.pop_front();
        }
        return esc ? 1 : 0;
    }
};

// Registers the host's address, so the host must be declared before the scope and outlive it. The
// destructor also runs when an ASSERT leaves the test early, which keeps the callback and the flag
// from reaching later tests.
struct CHostScope
{
    explicit CHostScope(CKeyHost& host) { GetUser()->SetCancelQuery(&CKeyHost::Query, &host); }
    ~CHostScope()
    {
        GetUser()->SetCancelQuery(nullptr, nullptr);
        GetUser()->SetIsDoingReactorUpdate(false);
    }
};

// A long curve that loops over itself many times.
std::unique_ptr<CNURBS> Coil(int turns)
{
    std::vector<C3Point> pts;
    std::vector<double> knots = {0, 0, 0, 0};
    const int n = turns * 8;
    for (int i = 0; i < n; ++i)
    {
        // Eight points make a turn of radius 3 while the centre drifts 8 * 0.2 = 1.6, less than
        // the diameter, so neighbouring loops cross.
        const double a = i * M_PI / 4;
        pts.push_back(C3Point(std::cos(a) * 3 + i * 0.2, std::sin(a) * 3, 0));
    }
    // For 12 turns n is 96: four zeros and the knots 1 to 92 make 96 stored knots, one per control
    // point. The end of the interval, 93, is not stored.
    for (int i = 1; i < n - 3; ++i)
        knots.push_back(i);
    return MakeCurve(3, knots, n - 3, pts);
}
} // namespace

TEST(CancelTest, EscPressesAndTheReactorUpdateFlag)
{
    CKeyHost host;
    CHostScope scope(host);
    host.keys = {27, 27};
    EXPECT_EQ(1, GetUser()->Canceled());
    EXPECT_EQ(0, GetUser()->Canceled());
    host.keys = {65, 27, 66};
    GetUser()->SetIsDoingReactorUpdate(true);
    EXPECT_EQ(0, GetUser()->Canceled());
    EXPECT_EQ(3u, host.keys.size()); // nothing read while the flag is set
    GetUser()->SetIsDoingReactorUpdate(false);
    EXPECT_EQ(1, GetUser()->Canceled());
}

TEST(CancelTest, CancelStopsALongSelfIntersectionAndLeavesTheInputsAlone)
{
    auto coil = Coil(12);
    CRealArray full;
    // The uncancelled run shows that there are many crossings to find, so the cancelled one below
    // really stops part way.
    ASSERT_EQ(RC_SUCCESS, coil->SelfIntersect(full, 1e-7));
    ASSERT_GT(full.Size(), 10);

    CKeyHost host;
    host.cancelAfter = 5;
    CHostScope scope(host);
    CRealArray params;
    // A marker value: a cancelled search must neither clear the caller's array nor append partial
    // results to it.
    params.Add(-7.0);
    const int before = coil->PointCount();
    EXPECT_EQ(RC_CANCELLED, coil->SelfIntersect(params, 1e-7));
    // Five answers of no and one of yes; after the yes the search must not ask again.
    EXPECT_EQ(6, host.polls);
    ASSERT_EQ(1, params.Size());
    EXPECT_EQ(-7.0, params[0]);
    EXPECT_EQ(before, coil->PointCount());
    auto fresh = Coil(12);
    ExpectSameShape(*fresh, *coil, 0);

    // The generic search over seed pairs polls the same way.
    CRealArray generic;
    // The count still stands at 6, so without the reset the very first poll would exceed
    // cancelAfter = 2.
    host.polls = 0;
    host.cancelAfter = 2;
    // The qualified call bypasses the CNURBS version and runs the base class search.
    EXPECT_EQ(RC_CANCELLED, coil->CCurve::SelfIntersect(generic, 1e-7));
    EXPECT_EQ(0, generic.Size());
}

namespace
{
struct CFakeMeter : CGeoProgressMeter
{
    std::vector<std::string> log;
    void Start(const char* text) override { log.push_back(std::string("start ") + text); }
    void Stop() override { log.push_back("stop"); }
    void MeterProgress() override { log.push_back("step"); }
    void SetLimit(int limit) override { log.push_back("limit " + std::to_string(limit)); }
};

struct CFakeContext : CGeoOperationContext
{
    int cancelAt = -1;
    int asked = 0;
    int status = 0;
    CFakeMeter* meter = nullptr;
    // Compares the number of earlier questions, so cancelAt = 0 cancels at the first one and -1
    // never matches.
    bool IsSignaledCancel() override { return asked++ == cancelAt; }
    void SetStatus(int s) override { status = s; }
    CGeoProgressMeter* Meter() override { return meter; }
};

// A stage of n items run by the protocol; answers its status and how many items were done.
long RunStage(CGeoOperationContext* context, int n, int& done)
{
    CStage stage(context, kStageAssemble, n);
    done = 0;
    for (int i = 0; i < n; ++i)
    {
        // Checking comes before the work, so a cancelled item is not counted in done. The early
        // return skips Stop(), yet the meter log expected below still ends with one stop.
        const long rc = stage.Check();
        if (rc != RC_SUCCESS)
            return rc;
        ++done;
        stage.Step();
    }
    stage.Stop();
    return RC_SUCCESS;
}
} // namespace

TEST(CancelTest, StageProtocolWithAndWithoutContext)
{
    CFakeMeter meter;
    CFakeContext context;
    context.meter = &meter;
    int done = 0;
    EXPECT_EQ(RC_SUCCESS, RunStage(&context, 2, done));
    EXPECT_EQ((std::vector<std::string>{"start Assemble...", "limit 2", "step", "step", "stop"}), meter.log);
    EXPECT_EQ(0, context.status);

    CFakeMeter m2;
    CFakeContext cancelFirst;
    cancelFirst.meter = &m2;
    cancelFirst.cancelAt = 0;
    EXPECT_EQ(RC_CANCELLED, RunStage(&cancelFirst, 5, done));
    EXPECT_EQ(0, done);
    EXPECT_EQ(kGeoStatusCancelled, cancelFirst.status);
    EXPECT_EQ((std::vector<std::string>{"start Assemble...", "limit 5", "stop"}), m2.log);

    CFakeContext noMeter;
    noMeter.cancelAt = 3;
    // Questions 0, 1 and 2 pass and question 3 cancels, leaving three items done; a context
    // without a meter is allowed.
    EXPECT_EQ(RC_CANCELLED, RunStage(&noMeter, 5, done));
    EXPECT_EQ(3, done);
    EXPECT_EQ(RC_SUCCESS, RunStage(nullptr, 5, done));
    EXPECT_EQ(5, done);
    EXPECT_STREQ("Construct Graph...", kStageConstructGraph);
    EXPECT_STREQ("Create Twins...", kStageCreateTwins);
    EXPECT_STREQ("Sort Candidate...", kStageSortCandidate);
}
