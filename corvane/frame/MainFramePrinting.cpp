#include "corvane/frame/MainFrame.h"
#include "corvane/frame/PrintSetupDlg.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/shell/AppPrinter.h"
#include "corvane/shell/PressyardDoc.h"
#include "corvane/shell/TaskTreeLink.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <QComboBox>

#include <algorithm>
#include <list>

void CMainFrame::OnFilePrintSetup()
{
    CTaskDocument* pDocument = GetActiveTaskDocument();
    if (pDocument && !EnsureBackgroundIdle())
        return;
    CPrintSetupDlg dialog(TheAppPrinter(), this);
    const int nResult = m_fnRunPrintSetup ? m_fnRunPrintSetup(dialog) : dialog.exec();
    if (nResult != QDialog::Accepted || !pDocument || GetActiveTaskDocument() != pDocument)
        return;
    // The printer and paper just chosen are those the task prints on next: its print settings take them, and
    // the papers it had on its former printer move with it.
    pDocument->CopySettingsToDefaults();
    const CAppPrinter& printer = TheAppPrinter();
    ApplyPrinterChoice(printer.PrinterName(), dialog.PaperBox()->currentText(), printer.PaperSize(),
                       printer.PaperWidth(), printer.PaperLength(), MainUserPreference::m_cPrintSettingConfig,
                       MainUserPreference::m_cCandidatePaperList);
    pDocument->ApplySettingsSet(QString());
}

bool CMainFrame::HasCheckedWindows()
{
    CTaskTreeLink* pTree = TheTaskTree();
    if (!pTree)
        return false;
    std::list<CInforDbObjectID> checked;
    pTree->GetCheckedWindows(checked);
    return !checked.empty();
}

void CMainFrame::OnLocate()
{
    CTaskTreeLink* pTree = TheTaskTree();
    CTaskChildFrame* pChild = ActiveChild();
    CSheafrunView* pView = pChild ? pChild->SheafrunView() : nullptr;
    CPressyardDoc* pDocument = pView ? pView->GetDocument() : nullptr;
    if (!pTree || !pDocument)
        return;
    std::list<CInforDbObjectID> checked;
    pTree->GetCheckedWindows(checked);
    for (const CInforDbObjectID& id : checked)
    {
        // An id of anything but a drawing window throws the object model's wrong-class error.
        QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead, false));
        if (!window || !pDocument->IsWindowViewPortArranged(window.Get()))
            continue;
        // The tree may name the task's window; the view draws its own copy of it.
        QRect rc = window->GetLogRectOnScreen();
        const std::list<CInforDbObjectID>& arranged = pView->ArrangedWindows();
        if (std::find(arranged.begin(), arranged.end(), id) == arranged.end())
        {
            std::list<CInforDbObjectID> copies;
            pView->CollectWindowsOfViewPort(window.Get(), copies);
            if (!copies.empty())
            {
                if (QvSmartPtr<CDrawingWindow> copy(copies.front().SafeOpenObject(QvDw::eRead, false)); copy)
                    rc = copy->GetLogRectOnScreen();
            }
        }
        const int nLeft = rc.left(), nTop = rc.top(), nRight = rc.right() + 1, nBottom = rc.bottom() + 1;
        pView->ScrollToPosition(
            QPoint((nLeft + nRight) / 2 - (nRight - nLeft) / 2, (nTop + nBottom) / 2 - (nBottom - nTop) / 2));
        return;
    }
}
