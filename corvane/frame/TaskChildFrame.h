#pragma once

#include "corvane/shell/TaskDocument.h"

#include <QWidget>

#include <memory>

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
    // The caption: the task's title, with "*" while it has unsaved changes.
    void UpdateTitle();

private:
    std::unique_ptr<CTaskDocument> m_pDocument;
    QTabWidget* m_pTabs;
};
