#pragma once

#include "corvane/printing/PrintPreviewCore.h"

#include <QDialog>

#include <functional>

class CPressyardDocHost;
class QAction;
class QLabel;
class QScrollArea;
class QSpinBox;
class QToolBar;

// The batch print view's print preview: one sheet at a time on the paper its print job uses, with the
// printer's unprintable margins, a tool bar to print, page through the sheets, zoom and close. The layout
// and drawing are CPrintPreviewCore's; the view owns the window (deleted on close) and ends its preview
// when the window is done. User-interface thread.
class DwPreviewView : public QDialog
{
    Q_OBJECT
public:
    DwPreviewView(const CPrintPageList& pages, CPressyardProject& project, CAppPrinter& printer,
                  CPressyardDocHost* pHost, QWidget* pParent = nullptr);
    ~DwPreviewView() override;

    CPrintPreviewCore& Core() { return m_core; }
    // The print button closes the preview, then runs this (the task's print command).
    void SetPrintCommand(std::function<void()> fnPrint) { m_fnPrint = std::move(fnPrint); }
    // The tool bar's commands by name: print, first, previous, next, last, zoomIn, zoomOut, fitPage, close.
    QAction* Command(const QString& strName) const;
    QSpinBox* PageBox() const { return m_pPageBox; }
    QToolBar* ToolBar() const { return m_pToolBar; }
    // The page as painted: its paper's rectangle in the page widget and the pixels per millimetre.
    QRect PaperRect() const;
    double PixelsPerMillimetre() const;
    // The page widget inside the scroll area.
    QWidget* PageWidget() const;

    // The view re-arranged its sheets while the preview is open: the pages are laid out again from them,
    // staying on the same page number where there still is one.
    void OnSheetsChanged();

    void done(int nResult) override;

private:
    void Print();
    void ShowPage(int n);
    void Relayout();
    void UpdateCommands();
    QAction* AddCommand(const QString& strName, const QString& strIcon, const QString& strText);
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

    class CPageWidget;
    class CPaperWidget;
    friend class CPageWidget;
    friend class CPaperWidget;

    CPrintPreviewCore m_core;
    CPressyardDocHost* m_pHost;
    std::function<void()> m_fnPrint;
    QToolBar* m_pToolBar = nullptr;
    QSpinBox* m_pPageBox = nullptr;
    QLabel* m_pPageCount = nullptr;
    QScrollArea* m_pScroll = nullptr;
    CPageWidget* m_pPage = nullptr;
    bool m_bDone = false;
};
