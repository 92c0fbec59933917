#pragma once

#include "corvane/printing/OutputJob.h"
#include "corvane/printing/PrintTask.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CPrintSettingConfig;

// The pages (a sheet's windows, at least one) of each of the sheets in order, cut into at most nParts
// contiguous ranges of about equal weight, none empty: the index of each range's first sheet.
std::vector<int> SpreadRanges(const std::vector<int>& weights, int nParts);

// One run of printer jobs spread over several queues, whether the command line or the window asked for it:
// each printer job is cut into one job per queue, contiguous ranges of its sheets weighted by their pages,
// so that each queue's stack lies in the task's order; the sheets of a job its queue refused, stopped or
// failed go to the queues still printing. Plain data; user-interface thread.
class CQueueSpread
{
public:
    // Fewer than two queues spread nothing.
    explicit CQueueSpread(QStringList queues = {});

    // The queues the print settings spread a printer job over: the printer first, then the other queues
    // chosen, each once; none when fewer than two.
    static QStringList QueuesOf(const CPrintSettingConfig& settings);
    // A job waiting in its queue (stopped, held) is taken back at once: the other queues print its sheets.
    static COutputJob::WaitAsker TakeBackWaitingJobs();

    bool IsActive() const { return m_queues.size() >= 2; }
    const QStringList& Queues() const { return m_queues; }

    // Every printer job of the array cut into one job per queue, in place; other jobs stay as they are.
    void Spread(CPrintTaskArray& tasks) const;
    // A job's sheets over the given queues, in their order (fewer jobs when there are fewer sheets).
    static std::vector<std::unique_ptr<CPrintTask>> SpreadTask(const CPrintTask& task,
                                                               const QStringList& queues);

    bool HasFailed(const QString& strQueue) const { return m_failed.contains(strQueue); }
    // Why a queue failed, as its first failed job said.
    QString FailureOf(const QString& strQueue) const { return m_failures.value(strQueue); }
    // The job's queue did not print it (strWhy: why, kept for the queue unless it has a reason already): the
    // queue takes no more sheets in this run, and the job's sheets go to the queues still printing (named
    // in left; nothing when none is left).
    std::vector<std::unique_ptr<CPrintTask>> HandOver(const CPrintTask& task, QStringList& left,
                                                      const QString& strWhy = QString());

private:
    QStringList m_queues;
    QStringList m_failed;
    QHash<QString, QString> m_failures;
};
