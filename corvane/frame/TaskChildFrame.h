#pragma once

#include "corvane/shell/TaskDocument.h"

#include <QWidget>

#include <functional>
#include <memory>

class CBrowserView;
class CSheafrunView;
class QTabWidget;

// The child window of one task in the frame's multi-document area: it owns the task document and holds the
// task's tab view, whose first tab is the batch print view's place and whose second is the browser's.
class CTaskChildFrame : public QWidget
{
    Q_OBJECT
public:
    explicit CTaskChildFrame(std::unique_ptr<CTaskDocument> pDocument, QWidget* pParent = nullptr);
    ~CTaskChildFrame() override;

    CTaskDocument* Document() const { return m_pDocument.get(); }
    QTabWidget* TabView() const { return m_pTabs; }
    // The task's batch print view; null for a document without one.
    CSheafrunView* SheafrunView() const;
    // The caption: the task's title, with "*" while it has unsaved changes.
    void UpdateTitle();
    // 1 while the browser's tab is shown, 2 while a summary table's tab is, else 0.
    int ActiveViewKind() const;
    // The task's drawing browser, the second tab.
    CBrowserView* BrowserView() const { return m_pBrowser; }
    // Tells the browser that it became the active view when its tab is the current one.
    void ActivateCurrentView();
    // Asked before the user switches tabs; a false answer keeps the current tab.
    void SetTabChangeGuard(std::function<bool()> guard) { m_guard = std::move(guard); }
    // Asked before the task closes (its tab's button, the close command); a false answer keeps it open.
    void SetCloseGuard(std::function<bool()> guard) { m_closeGuard = std::move(guard); }

Q_SIGNALS:
    void ActiveViewChanged();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;

private:
    std::unique_ptr<CTaskDocument> m_pDocument;
    QTabWidget* m_pTabs;
    std::function<bool()> m_guard;
    std::function<bool()> m_closeGuard;
    CBrowserView* m_pBrowser = nullptr;
    int m_nLastTab = 0;
};
