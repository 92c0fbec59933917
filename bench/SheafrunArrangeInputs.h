#pragma once

// The tasks the re-arrangement benchmark measures, shared with the test that holds their sheets fixed:
// n one-page invoices of mixed sizes with shuffled keys, and the settings of each measured case.

#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "orrery/kernel/QvRand.h"

#include <QString>

#include <functional>
#include <list>

namespace sheafrun_inputs
{
// n one-page invoices as intake makes them (a document, its page and a window each), of mixed sizes, with
// keys in shuffled order so that sorting has work to do.
inline std::list<CInforDbObjectID> BuildTask(CPressyardProject& project, int n)
{
    static const double kSizes[][2] = {{240, 140}, {210, 148}, {210, 297}, {80, 160}, {241, 93}};
    QvSrand(7);
    std::list<CInforDbObjectID> windows;
    for (int i = 0; i < n; ++i)
    {
        QvSmartPtr<CDrawingDoc> doc(new CDrawingDoc);
        doc->SetFileName(QStringLiteral("/invoices/%1.pdf").arg(i));
        const CInforDbObjectID docId = project.AppendInforObject(doc.Get());
        QvSmartPtr<CViewPort> viewPort(new CViewPort);
        const CInforDbObjectID viewPortId = project.AppendInforObject(viewPort.Get());
        viewPort->SetDrawingDoc(docId);
        const auto& size = kSizes[QvRand() % 5];
        viewPort->SetUpperRight(DwPoint(size[0], size[1]));
        doc->GetViewPorts()->push_back(viewPortId);
        project.DrawingDocList.push_back(docId);
        QvSmartPtr<CDrawingWindow> window(new CDrawingWindow);
        window->SetViewPort(viewPortId);
        window->SetSize(DwSize(size[0], size[1]));
        window->SetKey(QStringLiteral("发票-%1").arg(QvRand() % 100000, 5, 10, QChar(u'0')));
        const CInforDbObjectID id = project.AppendInforObject(window.Get());
        project.DrawingWindowList.push_back(id);
        windows.push_back(id);
    }
    return windows;
}

using Setup =
    std::function<void(CPrintSettingConfig&, CPdfConvertConfig&, CCandidatePaperList&, CPressyardProject&)>;

struct Scenario
{
    const char* name;
    Setup setup;
};

// Cut A4 sheets, one printer, shrinking and deflates on, keys ascending; then the case's own settings.
// False when the task has no settings objects.
inline bool Prepare(CPressyardProject& project, const Scenario& scenario)
{
    project.m_dPrinterGeometry.fill(5.0);
    QvSmartPtr<CPrintSettingConfig> print(project.PrintSettingConfig().SafeOpenObject(QvDw::eWrite, false));
    QvSmartPtr<CPdfConvertConfig> pdf(project.PdfConvertConfig().SafeOpenObject(QvDw::eWrite, false));
    QvSmartPtr<CCandidatePaperList> papers(project.CandidatePaperList().SafeOpenObject(QvDw::eWrite, false));
    if (!print || !pdf || !papers)
        return false;
    print->m_nPrinterOption = 0;
    print->m_nMediaType = 1;
    print->m_bAutoFit = 1;
    print->m_bDeflate = 1;
    print->m_nArrangeSortMode = 1;
    print->m_nPaperLengthLimit = 2500;
    papers->RemoveAll();
    scenario.setup(*print, *pdf, *papers, project);
    return true;
}

// The edit measured: one window in the middle changes its page size, as a form change does.
inline void Edit(CDrawingWindow& window, bool bFlip)
{
    window.SetRotated(0, 0);
    window.SetSize(bFlip ? DwSize(210, 297) : DwSize(240, 140));
}

inline std::vector<Scenario> Scenarios()
{
    return {
        {"A4 save paper",
         [](auto& p, auto&, auto&, auto&) { p.m_nPaperWidth = 2100, p.m_nPaperLength = 2970; }},
        {"A3 easy cutting",
         [](auto& p, auto&, auto&, auto&)
         {
             p.m_nPaperWidth = 2970, p.m_nPaperLength = 4200;
             p.m_nArrangeMode = 1;
         }},
        {"A4 sequential", [](auto& p, auto&, auto&, auto&) { p.m_nArrangeMode = 2; }},
        {"roll 610 save paper",
         [](auto& p, auto&, auto&, auto&)
         {
             p.m_nMediaType = 0;
             p.m_nPaperWidth = 6100;
             p.m_nPaperSize = 256;
         }},
        {"A4+A3 candidates",
         [](auto& p, auto&, auto& papers, auto&)
         {
             p.m_nPrinterOption = 1;
             CCandidatePaper a4;
             CCandidatePaper a3;
             a3.m_nWidth = 2970;
             a3.m_nLength = 4200;
             papers.Add(a4);
             papers.Add(a3);
         }},
        {"PDF task",
         [](auto&, auto& pdf, auto&, auto& project)
         {
             project.TaskType = 1;
             pdf.m_nOutputFormSizeOption = 1;
         }},
    };
}
} // namespace sheafrun_inputs
