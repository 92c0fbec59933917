/*
 * Arranges many generated sets of windows and checks rules that hold for every layout instead of
 * exact places. The tests draw papers and windows, run the modes one after another over the same
 * windows and pass each result to CheckLayout. Windows start at (-1e6, -1e6), so one that the
 * first mode leaves unplaced fails the position check, and later modes start from whatever turns
 * and scales the earlier ones left. Each test sets the same seed first, so a failing run can be
 * repeated as long as the order of the draws stays the same.
 */
#include "tests/morrowfen/drawing/ArrangeFixture.h"

#include "orrery/kernel/QvRand.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
double Uniform(double lo, double hi)
{
    // The double factor is multiplied in first, which keeps the division from being an integer one
    // that gives 0 for nearly every draw.
    return lo + (hi - lo) * QvRand() / QV_RAND_MAX;
}

// Positive when the two areas share more than touching edges.
double OverlapArea(const DwRect& a, const DwRect& b)
{
    // Negative when the two lie apart in this direction: 0 to 100 and 102 to 202 give -2.
    const double w = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
    const double h = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    // Both sides are tested before multiplying, as two negative ones would give a positive area.
    // Overlaps up to 1e-6 count as rounding and return exactly 0, which lets the caller compare
    // for equality.
    return (w > 1e-6 && h > 1e-6) ? w * h : 0.0;
}
} // namespace

class ArrangePropertyTest : public ArrangeFixture
{
protected:
    // Random windows: mostly fitting, some too wide, some not turnable, some disabled, some trimmed.
    void MakeWindows(int nCount, double dPaperWidth)
    {
        for (int i = 0; i < nCount; ++i)
        {
            // About one window in eight may have sides up to 1.6 times the paper's width. Each
            // side is drawn separately from 15 upwards, so even such a window can still fit.
            const double dMax = QvRand() % 8 == 0 ? dPaperWidth * 1.6 : dPaperWidth * m_dSpread;
            CDrawingWindow* pWindow =
                AddWindow(Uniform(15, dMax), Uniform(15, dMax), QvRand() % 4 != 0, QvRand() % 10 != 0);
            if (QvRand() % 5 == 0)
                pWindow->SetDeflate(Uniform(0, 5), Uniform(0, 5), Uniform(0, 5), Uniform(0, 5));
            if (QvRand() % 6 == 0)
                pWindow->SetRotated(1, 0);
            pWindow->SetPosition(DwPoint(-1e6, -1e6));
        }
    }

    // The longest side of an ordinary window as a share of the paper's width, to be set before
    // MakeWindows. The smallest case, 0.35 of 120, gives 42 and stays above the lower bound of 15.
    double m_dSpread = 0.7;

    // Every enabled window has a place on the paper's side of the origin and no two placed windows overlap.
    void CheckLayout(const std::string& strWhat)
    {
        std::vector<DwRect> rects;
        for (const CDrawingWindow* pWindow : m_windows)
        {
            if (!pWindow->EnablePrint())
            {
                ASSERT_EQ(pWindow->GetPosition(), DwPoint(-1e6, -1e6)) << strWhat;
                continue;
            }
            // Only the near edges are bounded. A window that cannot be turned may run past the
            // paper's width, and those that do not fit are set beyond its length.
            ASSERT_GE(pWindow->GetPosition().x, 0) << strWhat;
            ASSERT_GE(pWindow->GetPosition().y, 0) << strWhat;
            ASSERT_GT(pWindow->GetAutoFitScale(), 0) << strWhat;
            rects.push_back(pWindow->GetRect());
        }
        // The indexes reported count enabled windows only, since disabled ones have no entry in
        // rects.
        for (size_t i = 0; i < rects.size(); ++i)
        {
            for (size_t j = i + 1; j < rects.size(); ++j)
                ASSERT_EQ(OverlapArea(rects[i], rects[j]), 0.0)
                    << strWhat << " windows " << i << " and " << j;
        }
    }
};

TEST_F(ArrangePropertyTest, PlacesEveryEnabledWindowWithoutOverlap)
{
    QvSrand(0);
    for (int nRun = 0; nRun < 3000; ++nRun)
    {
        m_ids.clear();
        m_windows.clear();
        // Alternately few large windows and many small ones, which interlock more.
        const bool bSmall = nRun % 2 == 1;
        m_dSpread = bSmall ? 0.35 : 0.7;
        const double dWidth = Uniform(120, 900);
        // Half of the runs get a length that no layout reaches: 40 windows with the longest
        // possible side, 1.6 x 900 = 1440, and gaps of 6 come to 57840.
        const double dLength = QvRand() % 2 ? 65535.0 : Uniform(100, 1500);
        const double dGap = QvRand() % 5 == 0 ? 0.0 : Uniform(0.5, 6);
        const double dLimit = Uniform(150, 1500);
        MakeWindows(1 + QvRand() % (bSmall ? 40 : 24), dWidth);
        for (auto mode : {CArrangeHelper::eArrangeSavePaper, CArrangeHelper::eArrangeEasyCutting,
                          CArrangeHelper::eArrangeSequential})
        {
            std::ostringstream what;
            what << "run " << nRun << " mode " << mode << " paper " << dWidth << " x " << dLength << " gap "
                 << dGap << " limit " << dLimit;
            ASSERT_EQ(Arrange(dWidth, dLength, mode, QvRand() % 2, dGap, dLimit), 1) << what.str();
            CheckLayout(what.str());
            // A failed ASSERT inside CheckLayout leaves only that method, so the test has to stop
            // itself here.
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_F(ArrangePropertyTest, ManyEqualInvoicesPackWithoutOverlap)
{
    QvSrand(0);
    for (int nRun = 0; nRun < 30; ++nRun)
    {
        m_ids.clear();
        m_windows.clear();
        const double dWidth = Uniform(200, 900);
        const int nKinds = 1 + QvRand() % 3;
        const int nCount = 20 + QvRand() % 60;
        for (int i = 0; i < nCount; ++i)
        {
            const int k = i % nKinds;
            // The kinds are 240 x 140, 210 x 130 and 180 x 120, taken in turn. On paper less than
            // 240 wide the first fits only when turned.
            AddWindow(240.0 - 30 * k, 140.0 - 10 * k, 1)->SetPosition(DwPoint(-1e6, -1e6));
        }
        for (auto mode : {CArrangeHelper::eArrangeSavePaper, CArrangeHelper::eArrangeEasyCutting})
        {
            std::ostringstream what;
            what << "run " << nRun << " mode " << mode << " width " << dWidth;
            ASSERT_EQ(Arrange(dWidth, 65535, mode), 1) << what.str();
            CheckLayout(what.str());
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_F(ArrangePropertyTest, FewKindsOfWindowInterlockWithoutOverlap)
{
    // Repeated sizes make rows whose rectangles reach the first one's bottom, beside shorter ones.
    QvSrand(0);
    for (int nRun = 0; nRun < 5000; ++nRun)
    {
        m_ids.clear();
        m_windows.clear();
        // Widths, sizes and gaps are whole numbers in this test, so edges line up exactly and fit
        // checks meet equality, such as three windows of 50 on a width of 150 without gaps.
        const double dWidth = 100 + QvRand() % 500;
        const int nKinds = 1 + QvRand() % 3;
        double w[3] = {};
        double l[3] = {};
        int bRotate[3] = {};
        for (int k = 0; k < nKinds; ++k)
        {
            w[k] = 10 + QvRand() % 150;
            l[k] = 10 + QvRand() % 150;
            bRotate[k] = QvRand() % 2;
        }
        const int nCount = 2 + QvRand() % 12;
        for (int i = 0; i < nCount; ++i)
        {
            const int k = QvRand() % nKinds;
            AddWindow(w[k], l[k], bRotate[k])->SetPosition(DwPoint(-1e6, -1e6));
        }
        const double dGap = QvRand() % 3;
        const double dLimit = 100 + QvRand() % 1000;
        for (auto mode : {CArrangeHelper::eArrangeSavePaper, CArrangeHelper::eArrangeEasyCutting})
        {
            std::ostringstream what;
            what << "run " << nRun << " mode " << mode << " width " << dWidth << " gap " << dGap;
            ASSERT_EQ(Arrange(dWidth, 65535, mode, 1, dGap, dLimit), 1) << what.str();
            CheckLayout(what.str());
            if (HasFatalFailure())
                return;
        }
    }
}
