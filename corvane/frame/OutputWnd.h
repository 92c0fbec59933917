#pragma once

#include "corvane/shell/OutputLine.h"

#include <QDockWidget>
#include <QListWidget>

#include <mutex>
#include <vector>

class QTabWidget;
class QTimer;

// The list of output lines, each drawn in the colour of its kind. Lines come in bursts (one or more per
// file of an intake): they are gathered and appended together, at most once a frame interval, as one
// insertion, and the last one scrolled into view then; so the list is laid out once per batch, not once
// per line. The counting and item accessors take the gathered lines in first.
class COutputList : public QListWidget
{
    Q_OBJECT
public:
    static constexpr int kFlushMilliseconds = 16;

    explicit COutputList(QWidget* pParent = nullptr);

    // Appends the line with the next batch (any thread).
    void AddLine(const OutputLine& line);
    // Appends the gathered lines now, as one insertion, and scrolls the last one into view.
    void FlushLines();
    int PendingLineCount() const;
    // The batches appended so far.
    int FlushCount() const { return m_nFlushes; }

    int count() const;
    QListWidgetItem* item(int nRow) const;
    void clear();

Q_SIGNALS:
    void HideRequested();

protected:
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
    void ArmFlush();

    mutable std::mutex m_pendingMutex;
    std::vector<OutputLine> m_pending;
    QTimer* m_pFlush;
    int m_nFlushes = 0;
};

// The output pane: one tab holding the output list. Owned by the main frame; user-interface thread.
class COutputWnd : public QDockWidget
{
    Q_OBJECT
public:
    explicit COutputWnd(const QString& strTitle, QWidget* pParent = nullptr);

    COutputList* List() const { return m_pList; }

private:
    QTabWidget* m_pTabs;
    COutputList* m_pList;
};
