#include "corvane/frame/MainFrame.h"
#include "corvane/frame/PrintSetupDlg.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/shell/AppPrinter.h"
#include "corvane/shell/PressyardDoc.h"
#include "corvane/shell/TaskTreeLink.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "quillstone/reader/PDFUserPreference.h"

#include <QComboBox>

#include <algorithm>
#include <list>

namespace
{
// The defaults a task's settings pass through on their way back into it, given back when it goes.
class DefaultSettings
{
public:
    DefaultSettings()
        : m_nTaskType(MainUserPreference::m_nTaskType), m_bDig(MainUserPreference::m_bDigInformation),
          m_strIndustry(MainUserPreference::m_strCurrentIndustry.Value()),
          m_forms(MainUserPreference::m_cPredefineDrawingFormList),
          m_papers(MainUserPreference::m_cCandidatePaperList),
          m_print(MainUserPreference::m_cPrintSettingConfig),
          m_convert(MainUserPreference::m_cPdfConvertConfig),
          m_infor(MainUserPreference::m_cInforKestrinConfig), m_bom(MainUserPreference::m_cBomConfig),
          m_pdf(PDFUserPreference::m_cPdfSettingConfig)
    {
    }
    ~DefaultSettings()
    {
        MainUserPreference::m_nTaskType = m_nTaskType;
        MainUserPreference::m_bDigInformation = m_bDig;
        MainUserPreference::m_strCurrentIndustry = m_strIndustry;
        MainUserPreference::m_cPredefineDrawingFormList = m_forms;
        MainUserPreference::m_cCandidatePaperList = m_papers;
        MainUserPreference::m_cPrintSettingConfig = m_print;
        MainUserPreference::m_cPdfConvertConfig = m_convert;
        MainUserPreference::m_cInforKestrinConfig = m_infor;
        MainUserPreference::m_cBomConfig = m_bom;
        PDFUserPreference::m_cPdfSettingConfig = m_pdf;
    }
    DefaultSettings(const DefaultSettings&) = delete;
    DefaultSettings& operator=(const DefaultSettings&) = delete;

private:
    int m_nTaskType;
    bool m_bDig;
    QString m_strIndustry;
    CPredefineDrawingFormList m_forms;
    CCandidatePaperList m_papers;
    CPrintSettingConfig m_print;
    CPdfConvertConfig m_convert;
    CInforKestrinConfig m_infor;
    CBOMConfig m_bom;
    CPdfSettingConfig m_pdf;
};
} // namespace

void CMainFrame::OnFilePrintSetup()
{
    CTaskDocument* pDocument = GetActiveTaskDocument();
    if (pDocument && !EnsureBackgroundIdle())
        return;
    CPrintSetupDlg dialog(TheAppPrinter(), this);
    const int nResult = m_fnRunPrintSetup ? m_fnRunPrintSetup(dialog) : dialog.exec();
    if (nResult != QDialog::Accepted || !pDocument || GetActiveTaskDocument() != pDocument)
        return;
    // The printer and paper just chosen are those this task prints on next. They reach the task through
    // the defaults, which are given back afterwards: a new task starts from the defaults, not from the
    // printer of whichever task was set up last.
    const DefaultSettings kept;
    pDocument->CopySettingsToDefaults();
    const CAppPrinter& printer = TheAppPrinter();
    ApplyPrinterChoice(printer.PrinterName(), printer.PaperSize(), printer.PaperWidth(),
                       printer.PaperLength(), MainUserPreference::m_cPrintSettingConfig);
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
