/*
 * Cuts the sheets of printer jobs into contiguous ranges, one per queue, balanced by page count.
 * The same splitter serves the first distribution of a run and the redistribution after a queue
 * fails. Failed queues are remembered by name for the object's lifetime, so hand-overs choose from
 * a shrinking set until none is left.
 */
#include "corvane/printing/QueueSpread.h"

#include "morrowfen/settings/PrintSettingConfig.h"

#include <algorithm>

std::vector<int> SpreadRanges(const std::vector<int>& weights, int nParts)
{
    const int nSheets = static_cast<int>(weights.size());
    // No more parts than sheets, or the clamp below would get a lower bound above its upper one.
    nParts = std::min(nParts, nSheets);
    std::vector<int> starts;
    if (nParts <= 0)
        return starts;
    // before[c]: the pages of the sheets before sheet c.
    std::vector<double> before(1, 0.0);
    // A sheet without windows weighs one page, so the sums rise strictly.
    for (int nWeight : weights)
        before.push_back(before.back() + std::max(nWeight, 1));
    starts.push_back(0);
    for (int j = 1; j < nParts; ++j)
    {
        // The ideal cut moves to the nearer sheet boundary, the later one on a tie. Weights 1, 1,
        // 6 in two parts: the sums are 0, 1, 2, 8 and the target 4; 2 is nearer than 8, so the
        // second range starts at sheet 2.
        const double dTarget = before.back() * j / nParts;
        int nCut = static_cast<int>(std::lower_bound(before.begin(), before.end(), dTarget) - before.begin());
        if (nCut > 0 && dTarget - before[nCut - 1] < before[std::min(nCut, nSheets)] - dTarget)
            --nCut;
        // Every range keeps at least one sheet.
        starts.push_back(std::clamp(nCut, starts.back() + 1, nSheets - (nParts - j)));
    }
    return starts;
}

CQueueSpread::CQueueSpread(QStringList queues) : m_queues(std::move(queues))
{
    if (m_queues.size() < 2)
        m_queues.clear();
}

QStringList CQueueSpread::QueuesOf(const CPrintSettingConfig& settings)
{
    QStringList queues;
    if (settings.m_bPrintToPltFile || settings.m_spreadQueues.isEmpty())
        return queues;
    if (!settings.m_strPrinterName.isEmpty())
        queues.append(settings.m_strPrinterName);
    for (const QString& strQueue : settings.m_spreadQueues)
    {
        // A queue named twice would get two ranges of the same job.
        if (!strQueue.isEmpty() && !queues.contains(strQueue))
            queues.append(strQueue);
    }
    return queues.size() >= 2 ? queues : QStringList();
}

COutputJob::WaitAsker CQueueSpread::TakeBackWaitingJobs()
{
    return [](const QString&, unsigned) { return static_cast<int>(COutputJob::eCancelJob); };
}

std::vector<std::unique_ptr<CPrintTask>> CQueueSpread::SpreadTask(const CPrintTask& task,
                                                                  const QStringList& queues)
{
    const std::vector<CPrintPage*> pages(task.m_pages.begin(), task.m_pages.end());
    std::vector<int> weights;
    for (const CPrintPage* pPage : pages)
    {
        int nWindows = 0;
        for (const CPrintPageRow* pRow : pPage->m_rows)
            nWindows += static_cast<int>(pRow->m_windows.size());
        weights.push_back(nWindows);
    }
    // At most one start per queue, so the index into queues stays in range; a task without sheets
    // yields no parts.
    const std::vector<int> starts = SpreadRanges(weights, static_cast<int>(queues.size()));
    std::vector<std::unique_ptr<CPrintTask>> spread;
    for (std::size_t r = 0; r < starts.size(); ++r)
    {
        // The parts point to the task's own sheets; a field not copied here keeps its default.
        auto pPart = std::make_unique<CPrintTask>();
        pPart->m_nKind = task.m_nKind;
        pPart->m_nPaperIndex = task.m_nPaperIndex;
        pPart->m_strPrinterName = queues[static_cast<qsizetype>(r)];
        const int nEnd = r + 1 < starts.size() ? starts[r + 1] : static_cast<int>(pages.size());
        pPart->m_pages.assign(pages.begin() + starts[r], pages.begin() + nEnd);
        spread.push_back(std::move(pPart));
    }
    return spread;
}

void CQueueSpread::Spread(CPrintTaskArray& tasks) const
{
    if (!IsActive())
        return;
    CPrintTaskArray spread;
    for (std::unique_ptr<CPrintTask>& pTask : tasks)
    {
        if (pTask->m_nKind != CPrintTask::ePrinter)
        {
            spread.push_back(std::move(pTask));
            continue;
        }
        for (std::unique_ptr<CPrintTask>& pPart : SpreadTask(*pTask, m_queues))
            spread.push_back(std::move(pPart));
    }
    // The printer jobs that were cut up are freed with the old array, so earlier pointers to them
    // dangle.
    tasks.swap(spread);
}

std::vector<std::unique_ptr<CPrintTask>> CQueueSpread::HandOver(const CPrintTask& task, QStringList& left,
                                                                const QString& strWhy)
{
    if (!m_failed.contains(task.m_strPrinterName))
        m_failed.append(task.m_strPrinterName);
    // The first reason that is not empty stays; a failure without one leaves room for a later
    // reason.
    if (!strWhy.isEmpty() && m_failures.value(task.m_strPrinterName).isEmpty())
        m_failures.insert(task.m_strPrinterName, strWhy);
    left.clear();
    for (const QString& strQueue : m_queues)
    {
        if (!m_failed.contains(strQueue))
            left.append(strQueue);
    }
    // Also the outcome when spreading is inactive, as m_queues is then empty.
    if (left.isEmpty())
        return {};
    return SpreadTask(task, left);
}
