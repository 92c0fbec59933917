#include "tests/corvane/arrange/ArrangeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sstream>

namespace
{
class PageOrderTest : public ArrangeTestBase
{
protected:
    struct Task
    {
        int nPaperWidth; // tenths of a millimetre
        int nPaperLength;
        int nMediaType; // 0 roll, 1 sheets
        int nArrangeMode;
        int nSortMode;
        int nVGap;
        bool bDeflate;
        // Per invoice: its page size and pages, all under one label (its file's name).
        std::vector<std::pair<QSizeF, int>> invoices;
        std::vector<QString> labels;
    };
    struct Page
    {
        size_t nInvoice;
        int nPage;
    };

    // Arranges the task; per window, its invoice and page, and the sheets listed in order.
    std::map<CInforDbObjectID, Page> Arrange(const Task& task)
    {
        for (const CInforDbObjectID& id : m_windows)
            m_pDoc->Project().DrawingWindowList.remove(id);
        m_windows.clear();
        m_print->m_nPaperSize = 256;
        m_print->m_nPaperWidth = task.nPaperWidth;
        m_print->m_nPaperLength = task.nPaperLength;
        m_print->m_nMediaType = static_cast<uint16_t>(task.nMediaType);
        m_print->m_nArrangeMode = task.nArrangeMode;
        m_print->m_nArrangeSortMode = task.nSortMode;
        m_print->m_nVGap = task.nVGap;
        m_print->m_bAutoFit = 1;
        // As a new user's settings trim the invoices.
        m_print->m_bDeflate = task.bDeflate ? 1 : 0;
        m_print->m_nLeftDeflate = m_print->m_nRightDeflate = 60;
        m_print->m_nTopDeflate = m_print->m_nBottomDeflate = 0;
        std::map<CInforDbObjectID, Page> pages;
        for (size_t i = 0; i < task.invoices.size(); ++i)
            for (int p = 0; p < task.invoices[i].second; ++p)
                pages[AddWindow(task.invoices[i].first.width(), task.invoices[i].first.height(),
                                task.labels[i])] = {i, p};
        ArrangeTestBase::Arrange();
        return pages;
    }

    // Each window's sheet, counted from 0.
    std::map<CInforDbObjectID, int> Sheets() const
    {
        std::map<CInforDbObjectID, int> sheets;
        int nSheet = 0;
        for (const auto& pPage : m_pages)
        {
            for (const CPrintPageRow* pRow : pPage->m_rows)
                for (const CInforDbObjectID& id : pRow->m_windows)
                    sheets[id] = nSheet;
            ++nSheet;
        }
        return sheets;
    }

    static std::string Describe(const Task& task)
    {
        std::ostringstream out;
        out << "paper " << task.nPaperWidth << "x" << task.nPaperLength
            << (task.nMediaType ? " sheets" : " roll") << ", mode " << task.nArrangeMode << ", sort "
            << task.nSortMode << ", gap " << task.nVGap << (task.bDeflate ? ", trimmed" : "") << ";";
        for (size_t i = 0; i < task.invoices.size(); ++i)
            out << " " << task.labels[i].toStdString() << ":" << task.invoices[i].second << "x"
                << task.invoices[i].first.width() << "x" << task.invoices[i].first.height();
        return out.str();
    }

    // The windows' order of placing (sorted, and interleaved for easy cutting) as the arrangement works it
    // out.
    std::map<CInforDbObjectID, size_t> PlacingRanks()
    {
        std::map<CInforDbObjectID, size_t> ranks;
        for (const CInforDbObjectID& id : Arranger().OrderWindows().m_ordered)
            ranks.emplace(id, ranks.size());
        return ranks;
    }

    static bool SameSize(const CInforDbObjectID& a, const CInforDbObjectID& b)
    {
        const DwSize sa = Window(a)->GetSize(1);
        const DwSize sb = Window(b)->GetSize(1);
        return (std::fabs(sa.x - sb.x) < 0.01 && std::fabs(sa.y - sb.y) < 0.01) ||
               (std::fabs(sa.x - sb.y) < 0.01 && std::fabs(sa.y - sb.x) < 0.01);
    }
};
} // namespace

// Tasks of invoices of several pages, in the sizes invoices come in, on A3 and A4 sheets and on a roll, in
// every arrangement mode and label order. A sort keeps the pages of one file in their order (they share its
// label), and windows of one size reach the sheets in the order they are placed in, however the paper-saving
// packing fits them into the room beside rows above: each invoice's pages in their own order, page 1 first
// (in easy cutting, in the interleaved order of its two halves). The first task is a new user's: save paper,
// sorted by name, A3 sheets, a 14-page paper beside a 3-page file.
TEST_F(PageOrderTest, WindowsOfOneSizeReachTheSheetsInTheOrderTheyArePlaced)
{
    const QSizeF sizes[] = {QSizeF(210, 148),     QSizeF(241, 140), QSizeF(210, 297),
                            QSizeF(215.9, 279.4), QSizeF(190, 99),  QSizeF(100, 60)};
    const int papers[][3] = {
        {4200, 2970, 1}, {2100, 2970, 1}, {2970, 4200, 1}, {6100, 2970, 0}, {2100, 2970, 0}};
    std::vector<Task> tasks;
    tasks.push_back({4200,
                     2970,
                     1,
                     0,
                     1,
                     10,
                     true,
                     {{QSizeF(210, 297), 3}, {QSizeF(215.9, 279.4), 14}},
                     {QStringLiteral("three"), QStringLiteral("fourteen")}});
    std::mt19937 random(5);
    while (tasks.size() < 400)
    {
        const auto& paper = papers[random() % 5];
        Task task{paper[0],
                  paper[1],
                  paper[2],
                  static_cast<int>(random() % 3),
                  static_cast<int>(random() % 3),
                  random() % 2 ? 10 : 2,
                  random() % 2 == 0,
                  {},
                  {}};
        // Now and then every invoice of one size.
        const bool bOneSize = random() % 3 == 0;
        const QSizeF one = sizes[random() % 6];
        const int nInvoices = 1 + static_cast<int>(random() % 5);
        for (int i = 0; i < nInvoices; ++i)
        {
            task.invoices.push_back(
                {bOneSize ? one : sizes[random() % 6], 1 + static_cast<int>(random() % 8)});
            task.labels.push_back(QStringLiteral("发票%1").arg(random() % 3));
        }
        tasks.push_back(task);
    }
    int nFailed = 0;
    for (const Task& task : tasks)
    {
        const std::map<CInforDbObjectID, Page> pages = Arrange(task);
        const std::map<CInforDbObjectID, int> sheets = Sheets();
        const std::map<CInforDbObjectID, size_t> ranks = PlacingRanks();
        ASSERT_EQ(sheets.size(), pages.size()) << Describe(task);
        bool bInOrder = true;
        int nSaid = 0;
        std::ostringstream why;
        for (const auto& [a, pageA] : pages)
            for (const auto& [b, pageB] : pages)
            {
                if (pageA.nInvoice == pageB.nInvoice && pageA.nPage < pageB.nPage && task.nArrangeMode != 1 &&
                    ranks.at(a) > ranks.at(b))
                {
                    bInOrder = false;
                    if (++nSaid <= 5)
                        why << " invoice " << pageA.nInvoice << " page " << pageB.nPage + 1
                            << " placed before page " << pageA.nPage + 1 << ";";
                }
                if (ranks.at(a) < ranks.at(b) && SameSize(a, b) && sheets.at(a) > sheets.at(b))
                {
                    bInOrder = false;
                    if (++nSaid <= 5)
                        why << " invoice " << pageA.nInvoice << " page " << pageA.nPage + 1 << " on sheet "
                            << sheets.at(a) + 1 << ", invoice " << pageB.nInvoice << " page "
                            << pageB.nPage + 1 << " placed after it on sheet " << sheets.at(b) + 1 << ";";
                }
            }
        EXPECT_TRUE(bInOrder) << Describe(task) << why.str();
        if (!bInOrder && ++nFailed == 5)
            break;
    }
}
