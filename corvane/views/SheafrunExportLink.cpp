#include "corvane/views/SheafrunExportLink.h"

#include "corvane/shell/PressyardDoc.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/objectmodel/Report.h"

#include <QCoreApplication>

CSheafrunExportLink::CSheafrunExportLink(CSheafrunView& view) : m_view(view) {}

void CSheafrunExportLink::StartPrint()
{
    m_session.QueueForPrintCommand();
    m_view.PostExportStart();
}

void CSheafrunExportLink::OnExportStart()
{
    const std::list<int> queued = m_view.TakeExportQueue();
    if (!queued.empty())
    {
        // Kinds queued while no run is going start a run of their own.
        if (!m_session.IsRunning())
            m_session.Reset();
        for (int nKind : queued)
            m_session.AddKind(nKind);
    }
    m_session.Begin();
}

void CSheafrunExportLink::OnExportStepDone()
{
    m_session.StepDone();
}

CPressyardProject* CSheafrunExportLink::GetProject()
{
    return m_view.GetDocument() ? &m_view.GetDocument()->Project() : nullptr;
}

void CSheafrunExportLink::Arrange()
{
    m_view.Arrange(nullptr);
}

void CSheafrunExportLink::OnFilePrint()
{
    if (!m_view.GetDocument())
        return;
    CReport report;
    CPrintingPass(*this, report).OnFilePrint();
    if (report.nRecords() > 0)
        m_view.GetDocument()->Host().ShowReport(report);
}

int CSheafrunExportLink::AbortProc()
{
    QCoreApplication::processEvents();
    return m_bUserAbort ? 0 : 1;
}

void CSheafrunExportLink::OpenFolder(const QString& strFolder)
{
    OpenFolderOnDesktop(strFolder);
}

const CPrintPageList& CSheafrunExportLink::GetPages()
{
    return m_view.Sheets();
}

QString CSheafrunExportLink::GetDocumentTitle()
{
    return m_view.GetDocument() ? m_view.GetDocument()->GetTitle() : QString();
}

bool CSheafrunExportLink::SelectPrinterByName(const QString& strPrinter)
{
    return m_printer.SelectPrinterByName(strPrinter);
}

bool CSheafrunExportLink::SetDefaultPrinterPaper(int nLength, int nWidth, int nPaperSize, int nOrientation,
                                                 int nQuality)
{
    return m_printer.SetDefaultPrinterPaper(nLength, nWidth, nPaperSize, nOrientation, nQuality);
}

void CSheafrunExportLink::PostExportStepDone()
{
    QCoreApplication::postEvent(&m_view, new CSheafrunViewEvent(UM_EXPORT_STEP_DONE, 0, 0));
}
