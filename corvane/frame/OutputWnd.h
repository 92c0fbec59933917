#pragma once

#include "corvane/shell/OutputLine.h"

#include <QDockWidget>
#include <QListWidget>

class QTabWidget;

// The list of output lines, each drawn in the colour of its kind.
class COutputList : public QListWidget
{
    Q_OBJECT
public:
    explicit COutputList(QWidget* pParent = nullptr);

    // Appends the line and scrolls it into view.
    void AddLine(const OutputLine& line);

Q_SIGNALS:
    void HideRequested();

protected:
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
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
