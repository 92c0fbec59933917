#include "tests/corvane/arrange/ArrangeTestSupport.h"

#include "corvane/printing/SheetOptions.h"
#include "morrowfen/drawing/CutPlan.h"

#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
class StackOrderTest : public ArrangeTestBase
{
protected:
    // Invoices numbered 1 to nCount, taken into the task in a shuffled order.
    void AddNumbered(int nCount, const std::vector<QSizeF>& sizes)
    {
        std::vector<int> numbers(static_cast<std::size_t>(nCount));
        for (int i = 0; i < nCount; ++i)
            numbers[static_cast<std::size_t>(i)] = i + 1;
        std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
        for (int n : numbers)
        {
            const QSizeF& size = sizes[static_cast<std::size_t>(n) % sizes.size()];
            AddWindow(size.width(), size.height(), QStringLiteral("发票%1").arg(n, 2, 10, QLatin1Char('0')));
        }
    }

    // The sheets cut apart along the places of the first sheet and the stacks laid one on the other,
    // the first place's stack on top, and below them a sheet laid out otherwise (a lone invoice turned):
    // the invoices' numbers from the top down. Places are found by where the invoices lie, not by the
    // order the sheets list them in.
    QStringList Stacked() const
    {
        std::vector<QRectF> places = SheetRects(*m_pages.front());
        std::sort(places.begin(), places.end(), [](const QRectF& a, const QRectF& b)
                  { return std::make_pair(a.top(), a.left()) < std::make_pair(b.top(), b.left()); });
        std::vector<QStringList> stacks(places.size());
        QStringList other;
        const auto PlaceOf = [&](const QRectF& r)
        {
            return std::find_if(places.begin(), places.end(), [&](const QRectF& p)
                                { return (p.topLeft() - r.topLeft()).manhattanLength() < 0.5 &&
                                         std::fabs(p.width() - r.width()) < 0.5; });
        };
        for (const auto& pPage : m_pages)
        {
            const std::vector<QRectF> rects = SheetRects(*pPage);
            const bool bAlike = std::all_of(rects.begin(), rects.end(),
                                            [&](const QRectF& r) { return PlaceOf(r) != places.end(); });
            for (std::size_t w = 0; w < rects.size(); ++w)
            {
                const QString strKey = Window(pPage->GetWindowAt(static_cast<unsigned>(w)))->GetKey();
                if (bAlike)
                    stacks[static_cast<std::size_t>(PlaceOf(rects[w]) - places.begin())].append(strKey);
                else if (pPage == m_pages.back())
                    other.append(strKey);
                else
                    return {QStringLiteral("a sheet laid out otherwise among the stacks")};
            }
        }
        QStringList all;
        for (const QStringList& stack : stacks)
            all += stack;
        return all + other;
    }
};
} // namespace

// 37 invoices sorted by number, two and four to a sheet: with the stack order, the stacks cut from the
// sheets read in the sort order; without it they interleave. Where the invoices differ in size the order
// cannot be kept: a warning, and the sheets stay as arranged.
TEST_F(StackOrderTest, StacksCutFromTheSheetsReadInTheSortOrder)
{
    QStringList sorted;
    for (int n = 1; n <= 37; ++n)
        sorted << QStringLiteral("发票%1").arg(n, 2, 10, QLatin1Char('0'));
    struct Case
    {
        const char* name;
        std::vector<QSizeF> sizes;
        int nArrangeMode;
        int bStackOrder;
        std::size_t nPerSheet; // 0: sizes mixed
        bool bInOrder;
    } cases[] = {
        {"2-up, easy cutting", {QSizeF(190, 135)}, 1, 1, 2, true},
        {"4-up, easy cutting", {QSizeF(95, 135)}, 1, 1, 4, true},
        {"4-up, save paper", {QSizeF(95, 135)}, 0, 1, 4, true},
        {"4-up without the stack order", {QSizeF(95, 135)}, 1, 0, 4, false},
        {"mixed sizes", {QSizeF(95, 135), QSizeF(95, 100)}, 1, 1, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const CInforDbObjectID& id : m_windows)
            m_pDoc->Project().DrawingWindowList.remove(id);
        m_windows.clear();
        AddNumbered(37, c.sizes);
        m_print->m_nArrangeMode = c.nArrangeMode;
        m_print->m_nArrangeSortMode = 1;
        m_print->m_bStackOrder = c.bStackOrder;
        CReport report;
        ASSERT_EQ(Arrange(&report), 1);
        std::size_t nPlaced = 0;
        for (const auto& pPage : m_pages)
            nPlaced += SheetRects(*pPage).size();
        ASSERT_EQ(nPlaced, 37u);
        if (c.nPerSheet)
        {
            ASSERT_EQ(m_pages.size(), (37 + c.nPerSheet - 1) / c.nPerSheet);
            EXPECT_EQ(SheetRects(*m_pages.front()).size(), c.nPerSheet);
            EXPECT_EQ(report.nRecords(), 0u);
        }
        else
        {
            ASSERT_GE(report.nRecords(), 1u);
            EXPECT_EQ(report.recordCode(report.nRecords() - 1), QvCode::StackOrderNotPossible);
        }
        EXPECT_EQ(Stacked() == sorted, c.bInOrder) << Stacked().join(' ').toStdString();
        // Nothing overlaps after the invoices changed places.
        for (const auto& pPage : m_pages)
        {
            const std::vector<QRectF> rects = SheetRects(*pPage);
            for (std::size_t i = 0; i < rects.size(); ++i)
                for (std::size_t j = i + 1; j < rects.size(); ++j)
                    EXPECT_FALSE(rects[i].intersects(rects[j].adjusted(0.5, 0.5, -0.5, -0.5)));
        }
    }
}

// The options as the command line names them: each known value sets the settings, anything else is
// refused and leaves them as they were.
TEST(SheetOptions, ValuesByNameAndRefusals)
{
    const struct
    {
        const char* value;
        bool bTaken;
        int nAfter;
    } cases[] = {{"off", true, CCutPlan::eCutLinesOff},      {"lines", true, CCutPlan::eCutLinesDashed},
                 {"marks", true, CCutPlan::eCutLinesCornerMarks}, {"LINES", false, -1},
                 {"", false, -1},                              {"lines ", false, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        CPrintSettingConfig settings;
        settings.m_nCutLines = -1;
        EXPECT_EQ(SheetOptions::ApplyCutLines(settings, QString::fromLatin1(c.value)), c.bTaken);
        EXPECT_EQ(settings.m_nCutLines, c.nAfter);
    }
    const struct
    {
        const char* value;
        bool bTaken;
        int nAfter;
    } duplex[] = {{"off", true, 0}, {"long", true, 1}, {"short", true, 2}, {"both", false, -1}, {"", false, -1}};
    for (const auto& c : duplex)
    {
        SCOPED_TRACE(c.value);
        CPrintSettingConfig settings;
        settings.m_nDuplex = -1;
        EXPECT_EQ(SheetOptions::ApplyDuplex(settings, QString::fromLatin1(c.value)), c.bTaken);
        EXPECT_EQ(settings.m_nDuplex, c.nAfter);
    }
    CPrintSettingConfig settings;
    EXPECT_EQ(settings.m_bCutOrder, 0);
    EXPECT_EQ(settings.m_bStackOrder, 0);
    SheetOptions::ApplyCutOrder(settings);
    SheetOptions::ApplyStackOrder(settings);
    EXPECT_EQ(settings.m_bCutOrder, 1);
    EXPECT_EQ(settings.m_bStackOrder, 1);
}
