#include "corvane/printing/SheetRun.h"

#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "quillstone/compose/PdfComposeModule.h"
#include "quillstone/compose/PdfSheetComposer.h"
#include "quillstone/compose/PdfSheetViewDevice.h"
#include "quillstone/reader/PDFFileAcceptHelper.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "quillstone/reader/PdfOpenAhead.h"
#include "quillstone/reader/PdfViewPort.h"

#include <algorithm>

namespace
{
// Open files waiting to be made into documents hold their bytes and parsed structure.
constexpr int kFilesOpenAhead = 32;
} // namespace

CSheetRun::CSheetRun(CInforProject& project) : m_project(project) {}

bool CSheetRun::Fail(const QString& strError)
{
    m_strLastError = strError;
    return false;
}

std::vector<CInforDbObjectID> CSheetRun::AddFiles(const QStringList& files, CKestrinContex& context)
{
    if (!context.m_pProject)
        context.m_pProject = &m_project;
    CPDFFileAcceptHelper reader;
    reader.SetInvoiceIdentityLater(m_options.m_bIdentityLater);
    std::vector<CInforDbObjectID> windows;
    // Worker threads open the files ahead; this thread, which owns the project, makes the documents and
    // windows in order.
    CPdfOpenAhead opener(files, kFilesOpenAhead, false, !m_options.m_bIdentityLater);
    for (int i = 0; i < files.size(); ++i)
    {
        CDrawingDoc* doc = reader.AcceptOpened(opener.Take(i), &context);
        if (!doc)
            continue;
        // A readable file without pages gives nothing to print: said, not passed over.
        if (doc->GetViewPorts()->empty())
        {
            const auto* pPdf = dynamic_cast<const CPdfDrawingDoc*>(doc);
            AddPdfReadRecord(&context, files[i],
                             pPdf && pPdf->GetNoPagesReason() != EPdfReadError::None
                                 ? pPdf->GetNoPagesReason()
                                 : EPdfReadError::NoPages);
            context.m_pProject->RemoveInforObject(doc);
            continue;
        }
        std::list<CDrawingWindow*> made;
        doc->CreateDefaultDrawingWindow(made, 1);
        for (CDrawingWindow* window : made)
            windows.push_back(context.m_pProject->AppendInforObject(window));
    }
    return windows;
}

std::vector<CSheetRun::Sheet> CSheetRun::ArrangeInGroups(const std::vector<CInforDbObjectID>& windows,
                                                         int nPerSheet, const QSizeF& paperMm,
                                                         CArrangeHelper::ArrangMode eMode, double dGapMm)
{
    std::vector<Sheet> sheets;
    const std::size_t nGroup = static_cast<std::size_t>(std::max(1, nPerSheet));
    for (std::size_t i = 0; i < windows.size(); i += nGroup)
    {
        Sheet sheet{paperMm,
                    std::list<CInforDbObjectID>(windows.begin() + i,
                                                windows.begin() + std::min(i + nGroup, windows.size()))};
        CArrangeHelper helper;
        DwSize paper(paperMm.width(), paperMm.height());
        helper.InitSetting(paper, dGapMm, dGapMm, 1200);
        if (!helper.Arrange(&sheet.m_windows, eMode, 0))
        {
            Fail(QStringLiteral("out of memory while arranging"));
            return {};
        }
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}

void CSheetRun::DrawSheet(CViewDevice& device, const Sheet& sheet, double dUnitsPerMm,
                          CViewContex* pContext) const
{
    for (const CInforDbObjectID& id : sheet.m_windows)
    {
        QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead));
        if (!window)
            continue;
        const DwPoint& at = window->GetPosition();
        window->Draw(&device, at.x * dUnitsPerMm, at.y * dUnitsPerMm, dUnitsPerMm, 1, 1,
                     m_options.m_nColorMode, 0, pContext);
    }
    // Captions over every window, as the print view shows them.
    if (!m_options.m_bCaptions)
        return;
    for (const CInforDbObjectID& id : sheet.m_windows)
    {
        QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead));
        if (!window)
            continue;
        const DwPoint& at = window->GetPosition();
        window->DispMessage(&device, at.x * dUnitsPerMm, at.y * dUnitsPerMm, dUnitsPerMm);
    }
}

bool CSheetRun::DrawSheets(const std::vector<Sheet>& sheets, CPdfSheetComposer& composer)
{
    composer.SetColorMode(PdfColorModeOf(m_options.m_nColorMode));
    CViewContex context;
    context.m_pProject = &m_project;
    context.m_nOutputKind = QvOutputKind::Pdf;
    context.m_pReport = m_options.m_pReport;
    const double dUnitsPerMm = composer.GetOverlayDpi() / 25.4;
    for (const Sheet& sheet : sheets)
    {
        if (!composer.BeginSheet(sheet.m_sizeMm))
            return Fail(composer.GetLastError());
        const int nNotPrinted = CPdfViewPort::GetPagesNotPrinted();
        const std::unique_ptr<CViewDevice> pDevice = NewPdfSheetViewDevice(composer);
        DrawSheet(*pDevice, sheet, dUnitsPerMm, &context);
        composer.EndSheet();
        // A sheet that lacks a page is not written as if it were whole.
        if (CPdfViewPort::GetPagesNotPrinted() != nNotPrinted)
            return Fail(QStringLiteral("a page could not be drawn"));
    }
    return true;
}

bool CSheetRun::WritePdf(const std::vector<Sheet>& sheets, const QString& strPath)
{
    if (QString strError; !PdfCompose(&strError))
        return Fail(strError);
    CPdfSheetComposer composer(m_options.m_nMaxOpenSources, m_options.m_nOverlayDpi);
    return DrawSheets(sheets, composer) && WritePdf(composer, strPath);
}

bool CSheetRun::WritePdf(CPdfSheetComposer& composer, const QString& strPath)
{
    const bool bSaved = composer.Save(strPath);
    if (m_options.m_pReport)
    {
        AddPdfPageNoteRecords(*m_options.m_pReport, composer.GetPageNotes(),
                              QStringLiteral("CSheetRun::WritePdf"));
        m_options.m_pReport->Flush();
    }
    return bSaved || Fail(composer.GetLastError());
}
