/*
 * Runs the arrangement engine on generated window sets and compares the outcome with a stored
 * table of digests. BenchSets and VariedSets build a set, arrange it in three modes and hand the
 * result to Record, which puts one line into m_actual under a key naming the case. TearDown then
 * checks the whole map at once, so the test bodies hold no expected placements. Reset has to run
 * before each arrangement, because the cases of a test share the fixture's window list.
 */
#include "bench/ArrangeInputs.h"
#include "tests/morrowfen/drawing/ArrangeFixture.h"
#include "tests/support/DigestTable.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

// The placements of the benchmarks' window sets and of varied large tasks, recorded from the engine as
// it stood before it was made to scale, one digest a case: the engine must keep choosing exactly as it
// did. Built twice: the unit tests take the sets up to 1,000 windows, the slow ones 10,000.
namespace
{
using namespace arrange_inputs;

// Runs parallel to kModeNames: one index picks the mode and its word in the key, so a change of
// order or length here needs the same change there and in the loops that count to 3.
const CArrangeHelper::ArrangMode kModes[] = {CArrangeHelper::eArrangeSavePaper,
                                             CArrangeHelper::eArrangeEasyCutting,
                                             CArrangeHelper::eArrangeSequential};
const char* const kModeNames[] = {"save", "easy", "seq"};

} // namespace

class ArrangeScaleTest : public ArrangeFixture
{
protected:
    void TearDown() override
    {
        // A failed ASSERT in BenchSets or VariedSets only leaves that helper, so this still runs
        // on the cases recorded until then.
        if (!m_actual.empty())
            digest_table::Check(m_actual, QStringLiteral("arrange/scale-digests.txt"),
                                std::string("arrange_scale.") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                    ".actual.txt");
    }

    void Reset()
    {
        m_ids.clear();
        m_windows.clear();
    }

    // The length of paper used and a digest of every window's place, turn, scale and mark.
    void Record(const std::string& key)
    {
        double dUsed = 0;
        uint64_t h = digest_table::kFnvStart;
        char line[200];
        for (const CDrawingWindow* pWindow : m_windows)
        {
            // Six decimals set the resolution of the comparison: a smaller shift may leave the
            // digest unchanged.
            std::snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f %d %.6f %d\n", pWindow->GetPosition().x,
                          pWindow->GetPosition().y, pWindow->GetSize(0).x, pWindow->GetSize(0).y,
                          pWindow->IsRotated(), pWindow->GetAutoFitScale(), pWindow->IsArranged());
            // The running value is passed on, so the digest depends on the order of the windows
            // too. A window not enabled for printing counts here but not in the used length below.
            h = digest_table::Fnv(h, line);
            if (pWindow->EnablePrint())
                dUsed = std::max(dUsed, pWindow->GetRect().bottom());
        }
        std::snprintf(line, sizeof line, " used %.6f digest %016llx", dUsed,
                      static_cast<unsigned long long>(h));
        m_actual[key] = line;
    }

    void BenchSets(std::initializer_list<int> counts)
    {
        for (const char* kind : kKinds)
            for (const Paper& paper : kPapers)
                for (int n : counts)
                {
                    const std::vector<Size> sizes = MakeSizes(kind, n);
                    for (int m = 0; m < 3; ++m)
                    {
                        Reset();
                        for (const Size& s : sizes)
                            AddWindow(s.w, s.l);
                        ASSERT_EQ(Arrange(paper.width, kStrip, kModes[m], 1, kGap, kLimit), 1);
                        Record(std::string(kind) + " " + paper.name + " " + std::to_string(n) + " " +
                               kModeNames[m]);
                    }
                }
    }

    void VariedSets(uint32_t nFirstSeed, int nCases, int n)
    {
        for (uint32_t seed = nFirstSeed; seed < nFirstSeed + static_cast<uint32_t>(nCases); ++seed)
        {
            const VariedCase c = MakeVaried(seed, n);
            for (int m = 0; m < 3; ++m)
            {
                Reset();
                for (const VariedWindow& v : c.windows)
                {
                    CDrawingWindow* pWindow = AddWindow(v.w, v.l, v.bCanRotate, v.bEnablePrint);
                    pWindow->SetDeflate(v.deflate[0], v.deflate[1], v.deflate[2], v.deflate[3]);
                    if (v.bRotated)
                        pWindow->SetRotated(1, 0);
                }
                ASSERT_EQ(Arrange(c.dWidth, c.dLength, kModes[m], c.bAutoFit, c.dGap, c.dLimit), 1);
                Record("varied " + std::to_string(seed) + " " + std::to_string(n) + " " + kModeNames[m]);
            }
        }
    }

    std::map<std::string, std::string> m_actual;
};

#ifndef QV_ARRANGE_SCALE_LARGE
TEST_F(ArrangeScaleTest, BenchmarkSetsUpToAThousandWindowsArePlacedAsRecorded)
{
    BenchSets({10, 100, 1000});
}

TEST_F(ArrangeScaleTest, VariedTasksArePlacedAsRecorded)
{
    // Seeds 1 to 40 and 101 to 112, in three modes, give 120 + 36 = 156 records; seed and size in
    // the key keep them apart.
    VariedSets(1, 40, 60);
    VariedSets(101, 12, 700);
}
#else
TEST_F(ArrangeScaleTest, BenchmarkSetsOfTenThousandWindowsArePlacedAsRecorded)
{
    BenchSets({10000});
}

TEST_F(ArrangeScaleTest, LargeVariedTasksArePlacedAsRecorded)
{
    VariedSets(201, 6, 4000);
}
#endif
