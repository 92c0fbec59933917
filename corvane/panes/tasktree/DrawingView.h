#pragma once

#include "corvane/panes/tasktree/TaskTreeCore.h"
#include "corvane/panes/tasktree/TaskTreeHost.h"

#include <QToolBar>
#include <QTreeView>
#include <QWidget>

#include <functional>

class CDrawingView;
class QDialog;
class QMenu;

// The pane's tool bar: the list-mode buttons, whose states the pane updates, not the main frame.
class CClassifyToolBar : public QToolBar
{
    Q_OBJECT
public:
    explicit CClassifyToolBar(QWidget* pParent = nullptr);
    QAction* FindAction(int nId) const;
    // Drops the button of a command.
    void RemoveButton(int nId);
};

// The tree control: a click on a check box is passed to the task as the user's change, a double click
// elsewhere shows the drawing in the batch print view, Space does nothing and Esc unchecks everything.
class CViewTree : public QTreeView
{
    Q_OBJECT
public:
    explicit CViewTree(CDrawingView* pPane);
    // The item at a point of the viewport, and whether the point is on its check box.
    QStandardItem* HitTest(const QPoint& point, bool* pbOnCheckBox = nullptr) const;
    // Where an item's check box lies in the viewport.
    QRect CheckBoxRect(const QModelIndex& index) const;

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
    CDrawingView* m_pPane;
    // Set while the release of a double click on a check box is pending, which must not toggle again.
    bool m_bSkipRelease = false;
};

// The task-tree pane: the tool bar of the list modes above the tree of the active task. It answers the
// tree's questions with its dialogs and starts programs; the main frame supplies the active task and view
// through its host. Lives as long as the main frame; user-interface thread.
class CDrawingView : public QWidget, private CTaskTreeHost
{
    Q_OBJECT
public:
    explicit CDrawingView(QWidget* pParent = nullptr);
    ~CDrawingView() override;

    // The frame's answers (active task, view, busy guard, routing, information panes); not owned.
    void SetFrameHost(CTaskTreeHost* pHost) { m_pFrameHost = pHost; }
    CTaskTreeCore& Core() { return m_core; }
    CViewTree* Tree() const { return m_pTree; }
    CClassifyToolBar* ToolBar() const { return m_pToolBar; }

    // The context menu of the shown mode with its enabled states; the caller owns it.
    QMenu* BuildContextMenu();
    // The context menu for a request at a point of the tree's viewport (null point: the keyboard).
    void ShowContextMenu(const QPoint& viewportPoint, const QPoint& globalPoint, bool bFromKeyboard);
    void OnEscape() { m_core.OnEscape(); }

    // How dialogs are run; exec() unless a test answers them.
    std::function<int(QDialog&)> m_fnRunDialog;
    // How programs and files are started; QProcess and the desktop's handler unless a test records them.
    std::function<bool(const QString&, const QStringList&)> m_fnStartProgram;
    std::function<bool(const QString&)> m_fnOpenWithDesktop;
    std::function<void(const QString&, const QString&)> m_fnMessageBox;
    // How a context menu is shown; exec() at the point unless a test looks at it.
    std::function<void(QMenu&, const QPoint&)> m_fnShowMenu;

protected:
    void focusInEvent(QFocusEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    // CTaskTreeHost
    CPressyardDoc* ActiveDocument() override;
    int ActiveViewKind() override;
    bool EnsureBackgroundIdle() override;
    void ForwardCommand(int nId) override;
    int AskRemoveFile() override;
    int AskRemoveFileNoPrinting() override;
    int AskTipsCadOpen(int& nResult) override;
    int AskCadOpen(int& bOpen) override;
    void MessageBox(const QString& strText, const QString& strCaption) override;
    void OutputMessage(const QString& strText, int nCode) override;
    void ShowReport(const CReport& report) override;
    bool StartProgram(const QString& strProgram, const QStringList& arguments) override;
    bool OpenWithDesktop(const QString& strPath) override;
    void UpdateInforProperViewBar(CPressyardDoc* pDocument) override;
    void UpdateInforTableViewBar(CPressyardDoc* pDocument, int nType) override;
    void ShowWindowInformation(CPressyardDoc* pDocument, CDrawingWindow* pWindow) override;
    void ShowNodeInformation(CPressyardDoc* pDocument, CProductStructureNode* pNode,
                             CDrawingWindow* pDesign) override;
    void ClearInformation(CPressyardDoc* pDocument) override;
    void ShowInBrowser(CDrawingWindow* pWindow) override;

    int RunDialog(QDialog& dialog);
    void ApplyExpansion(QStandardItem* pItem);

    CTaskTreeCore m_core;
    CTaskTreeHost* m_pFrameHost = nullptr;
    CClassifyToolBar* m_pToolBar;
    CViewTree* m_pTree;
};
