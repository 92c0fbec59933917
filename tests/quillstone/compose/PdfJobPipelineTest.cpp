#include "quillstone/compose/PdfJobPipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace
{
// What the steps saw: the calling thread's number and finish order, each job's steps in sequence, and how
// many jobs were open (prepared, not yet finished) at once.
struct Trace
{
    explicit Trace(int n) : stage(n, 0) {}

    std::mutex mutex;
    std::vector<int> numbered;
    std::vector<int> finished;
    std::vector<int> stage;
    std::atomic<int> open{0};
    std::atomic<int> mostOpen{0};
    bool bOutOfStep = false;
    bool bOffLeadThread = false;
    bool bWorkOffLeadThread = false;

    void Advance(int j, int from)
    {
        std::lock_guard lock(mutex);
        if (stage[j] != from)
            bOutOfStep = true;
        stage[j] = from + 1;
    }
};

bool RunTraced(const std::vector<int>& order, int nMaxOpen, Trace& t, int nFailNumberAt = -1,
               int nFailFinishAt = -1, int nMaxThreads = -1)
{
    const std::thread::id lead = std::this_thread::get_id();
    return CJobPipeline::Run(
        order, nMaxOpen,
        [&](int j)
        {
            t.bWorkOffLeadThread |= std::this_thread::get_id() != lead;
            t.Advance(j, 0);
            const int n = ++t.open;
            int most = t.mostOpen.load();
            while (n > most && !t.mostOpen.compare_exchange_weak(most, n))
            {
            }
            // Early jobs in the order are slow, so later ones would overtake them without the bound.
            std::this_thread::sleep_for(std::chrono::microseconds(j % 7 == 0 ? 300 : 20));
        },
        [&](int j)
        {
            t.bOffLeadThread |= std::this_thread::get_id() != lead;
            t.Advance(j, 1);
            t.numbered.push_back(j);
            return j != nFailNumberAt;
        },
        [&](int j)
        {
            t.bWorkOffLeadThread |= std::this_thread::get_id() != lead;
            t.Advance(j, 2);
        },
        [&](int j)
        {
            t.bOffLeadThread |= std::this_thread::get_id() != lead;
            t.Advance(j, 3);
            --t.open;
            t.finished.push_back(j);
            return j != nFailFinishAt;
        },
        nMaxThreads);
}

std::vector<int> Iota(int n, bool bReversed)
{
    std::vector<int> v(n);
    std::iota(v.begin(), v.end(), 0);
    if (bReversed)
        std::reverse(v.begin(), v.end());
    return v;
}

// The last nLate jobs first, then the others in order.
std::vector<int> LateFirst(int n, int nLate)
{
    std::vector<int> v;
    for (int j = n - nLate; j < n; ++j)
        v.push_back(j);
    for (int j = 0; j < n - nLate; ++j)
        v.push_back(j);
    return v;
}
} // namespace

TEST(PdfJobPipelineTest, EveryJobPassesItsStepsOnceAndIsNumberedAndFinishedInOrderWithinTheBound)
{
    const struct
    {
        const char* pszName;
        int n;
        std::vector<int> order;
        int nMaxOpen;
    } cases[] = {
        {"no jobs", 0, {}, 4},
        {"one job", 1, {0}, 1},
        {"in order, tight bound", 64, Iota(64, false), 1},
        // Like the composer's overlays: three late jobs first, holding their places to the end.
        {"late jobs first", 64, LateFirst(64, 3), 4},
        {"reversed, bound covers all", 50, Iota(50, true), 50},
    };
    // Workers as the machine allows, one (the calling thread prepares and writes as much as it), and none:
    // small runs and one core take every step on the calling thread.
    for (const int nMaxThreads : {-1, 1, 0})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.pszName + std::string(nMaxThreads == 0   ? ", calling thread only"
                                                 : nMaxThreads == 1 ? ", one worker"
                                                                    : ""));
            Trace t(c.n);
            ASSERT_TRUE(RunTraced(c.order, c.nMaxOpen, t, -1, -1, nMaxThreads));
            EXPECT_EQ(t.numbered, Iota(c.n, false));
            EXPECT_EQ(t.finished, Iota(c.n, false));
            EXPECT_FALSE(t.bOutOfStep);
            EXPECT_FALSE(t.bOffLeadThread) << "number and finish run on the calling thread";
            if (nMaxThreads == 0)
            {
                EXPECT_FALSE(t.bWorkOffLeadThread);
            }
            // The job whose turn to be numbered has come is prepared even at the bound.
            EXPECT_LE(t.mostOpen.load(), c.nMaxOpen + 1);
            EXPECT_EQ(t.open.load(), 0);
        }
    }
}

TEST(PdfJobPipelineTest, AFailedNumberOrFinishStopsTheRun)
{
    for (const int nMaxThreads : {-1, 1, 0})
    {
        SCOPED_TRACE(nMaxThreads == 0 ? "calling thread only" : nMaxThreads == 1 ? "one worker" : "workers");
        {
            Trace t(40);
            EXPECT_FALSE(RunTraced(Iota(40, false), 4, t, 9, -1, nMaxThreads));
            EXPECT_EQ(t.numbered.back(), 9);
            EXPECT_TRUE(std::all_of(t.finished.begin(), t.finished.end(), [](int j) { return j < 9; }));
        }
        {
            Trace t(40);
            EXPECT_FALSE(RunTraced(LateFirst(40, 2), 3, t, -1, 5, nMaxThreads));
            EXPECT_EQ(t.finished, Iota(6, false));
        }
    }
}

TEST(PdfJobPipelineTest, TheCallingThreadCarriesTheJobsNumberedNextWhileTheOnlyWorkerIsHeld)
{
    // The worker takes the late job first and holds it until job 0 is finished; job 0 starts once the late
    // job has. Only the calling thread can prepare and write the jobs in between.
    const int n = 40;
    const int nLate = n - 1;
    std::mutex mutex;
    std::condition_variable changed;
    bool bLateStarted = false;
    bool bFirstFinished = false;
    bool bStalled = false;
    std::vector<int> finished;
    const std::thread::id lead = std::this_thread::get_id();
    std::vector<std::thread::id> preparedOn(n);
    auto waitFor = [&](std::unique_lock<std::mutex>& lock, const bool& bFlag)
    { bStalled |= !changed.wait_for(lock, std::chrono::seconds(10), [&] { return bFlag; }); };
    const bool bGood = CJobPipeline::Run(
        LateFirst(n, 1), 4,
        [&](int j)
        {
            std::unique_lock lock(mutex);
            preparedOn[j] = std::this_thread::get_id();
            if (j == nLate)
            {
                bLateStarted = true;
                changed.notify_all();
                waitFor(lock, bFirstFinished);
            }
            else if (j == 0)
                waitFor(lock, bLateStarted);
        },
        [](int) { return true; }, [](int) {},
        [&](int j)
        {
            std::lock_guard lock(mutex);
            finished.push_back(j);
            bFirstFinished = true;
            changed.notify_all();
            return true;
        },
        1);
    EXPECT_TRUE(bGood);
    EXPECT_FALSE(bStalled) << "job 0 waited for the held worker";
    EXPECT_EQ(finished, Iota(n, false));
    EXPECT_NE(preparedOn[nLate], lead);
    EXPECT_EQ(preparedOn[0], lead);
}
