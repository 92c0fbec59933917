#pragma once

#include <QTabBar>
#include <QTabWidget>

#include <vector>

class CDrawingSetDlg;
class CTableSetDlg;
class QLineEdit;

// The tab bar of a table-configuration tab control: tells its control after a press has been handled,
// and edits a tab label in place.
class CCustomTabBar : public QTabBar
{
    Q_OBJECT
public:
    explicit CCustomTabBar(QWidget* pParent = nullptr);

    // Opens the in-place editor over the tab; false when there is no such tab.
    bool EditTabLabel(int nIndex);
    QLineEdit* LabelEditor() const { return m_pLabelEdit; }
    // Takes the editor's text as the tab's label and closes the editor.
    void FinishLabelEdit();

Q_SIGNALS:
    void pressed();
    void labelEdited();

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QLineEdit* m_pLabelEdit = nullptr;
    int m_nEditedTab = -1;
};

// The tab control of the table-configuration dialog: one tab per table page and the "  +  " tab last.
// It owns the pages added after loading and counts the new tables it made. Owned by its dialog.
class CCustomTabCtrl : public QTabWidget
{
    Q_OBJECT
public:
    explicit CCustomTabCtrl(CDrawingSetDlg* pDialog, QWidget* pParent = nullptr);

    CCustomTabBar* TabBar() const { return m_pTabBar; }
    void AddPage(CTableSetDlg* pPage) { m_addedPages.push_back(pPage); }
    void DropPage(CTableSetDlg* pPage);
    const std::vector<CTableSetDlg*>& AddedPages() const { return m_addedPages; }
    // Opens the in-place label editor over the tab, Enter committing through this control.
    bool StartLabelEdit(int nIndex);

    int m_nNewTableCounter = 0;

protected:
    // Whether the dialog is of this control's own form, which enables Enter while renaming.
    virtual bool IsOwnDialog() const;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

    CDrawingSetDlg* m_pDialog;

private:
    CCustomTabBar* m_pTabBar;
    std::vector<CTableSetDlg*> m_addedPages;
};

// The tab control of the current-task form.
class CCurCustomTabCtrl : public CCustomTabCtrl
{
    Q_OBJECT
public:
    using CCustomTabCtrl::CCustomTabCtrl;

protected:
    bool IsOwnDialog() const override;
};
