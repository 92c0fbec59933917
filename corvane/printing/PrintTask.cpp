/*
 * Sorts the sheets of a view into print jobs. One output kind, taken from the task type and
 * settings, holds for the whole pass; after that each sheet opens a job or joins one, depending on
 * its paper index and the media type of that paper. The jobs only point to the sheets, so the page
 * list must outlive them. Both the printing pass and the preview start from this result.
 */
#include "corvane/printing/PrintTask.h"

#include "corvane/shell/PressyardProject.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"

#include <new>

namespace
{
const QString kPdfCreator = QStringLiteral("PDFCreator");

std::unique_ptr<CPrintTask> NewTask(int nKind, int nPaperIndex, const QString& strPrinter)
{
    auto pTask = std::make_unique<CPrintTask>();
    pTask->m_nKind = nKind;
    pTask->m_nPaperIndex = nPaperIndex;
    pTask->m_strPrinterName = strPrinter;
    return pTask;
}
} // namespace

void ClassifyPrintTask(const CPrintPageList& pages, CPressyardProject& project, CPrintTaskArray& tasks,
                       CReport* pReport)
{
    tasks.clear();
    QvSmartPtr<CPrintSettingConfig> print(project.PrintSettingConfig().SafeOpenObject(QvDw::eRead, false));
    QvSmartPtr<CPdfConvertConfig> pdf(project.PdfConvertConfig().SafeOpenObject(QvDw::eRead, false));
    QvSmartPtr<CCandidatePaperList> papers(project.CandidatePaperList().SafeOpenObject(QvDw::eRead, false));
    // These stand in for missing settings records. They are locals of the function because ps and
    // pc may refer to them until it returns.
    const CPrintSettingConfig defaultPrint;
    const CPdfConvertConfig defaultPdf;
    const CPrintSettingConfig& ps = print ? *print : defaultPrint;
    const CPdfConvertConfig& pc = pdf ? *pdf : defaultPdf;
    // A missing paper list ends the same way as an index outside it, with std::out_of_range.
    const auto Paper = [&](int i) -> const CCandidatePaper&
    {
        if (!papers)
            throw std::out_of_range("no candidate paper list");
        return papers->GetAt(i);
    };

    int K = CPrintTask::ePrinter;
    QString strPrinter;
    if (project.TaskType != QvOutputKind::Printer)
    {
        strPrinter = pc.m_strVirtualPrinterName.isEmpty() ? kPdfCreator : pc.m_strVirtualPrinterName;
        K = strPrinter.compare(kPdfCreator, Qt::CaseInsensitive) == 0 ? CPrintTask::ePdfCreator
                                                                      : CPrintTask::ePdfPrinter;
    }
    else
    {
        K = ps.m_bPrintToPltFile ? CPrintTask::ePltFile : CPrintTask::ePrinter;
        // This printer serves only sheets without a paper of their own; the others print on the
        // printer named by their paper.
        if (ps.m_nPrinterOption == 1 && !pages.empty() && pages.front()->m_nPaperIndex >= 0)
            strPrinter = Paper(pages.front()->m_nPaperIndex).m_strPrinter;
        else
            strPrinter = ps.m_strPrinterName;
    }

    const bool bPdfKind = K == CPrintTask::ePdfPrinter || K == CPrintTask::ePdfCreator;
    // Applies to sheets with a negative paper index. PDF output looks at its own option alone, a
    // printer needs media type 1, and PLT needs both its option and media type 1.
    const bool bWholeTask =
        (bPdfKind && pc.m_nTaskToPDFOption == 1) ||
        ((K == CPrintTask::ePrinter || (K == CPrintTask::ePltFile && ps.m_nTaskToPLTOption == 1)) &&
         ps.m_nMediaType == 1);
    try
    {
        for (const std::unique_ptr<CPrintPage>& pPage : pages)
        {
            const int nIndex = pPage->m_nPaperIndex;
            if (nIndex < 0)
            {
                if (!bWholeTask)
                    tasks.push_back(NewTask(K, -1, strPrinter));
                else if (tasks.empty())
                    tasks.push_back(NewTask(K, -1, strPrinter));
                // Three such sheets give one job of three when the whole task goes together,
                // otherwise three jobs of one.
                tasks[bWholeTask ? 0 : tasks.size() - 1]->m_pages.push_back(pPage.get());
                continue;
            }
            const CCandidatePaper& paper = Paper(nIndex);
            CPrintTask* pJoin = nullptr;
            // Sheets on media type 0 each get their own job. On other types a sheet joins the
            // earlier job with the same paper, even across sheets in between: indexes 2, 5, 2 give
            // two jobs, the first holding sheets one and three.
            if (paper.m_nMediaType != 0)
            {
                for (const std::unique_ptr<CPrintTask>& pTask : tasks)
                {
                    if (pTask->m_nPaperIndex == nIndex)
                    {
                        pJoin = pTask.get();
                        break;
                    }
                }
            }
            if (!pJoin)
            {
                tasks.push_back(NewTask(K, nIndex, paper.m_strPrinter));
                pJoin = tasks.back().get();
            }
            pJoin->m_pages.push_back(pPage.get());
        }
    }
    catch (const std::bad_alloc&)
    {
        // The remaining sheets end up in no job, and a job added just before the failure may be
        // empty, so callers must skip jobs without sheets. Other exceptions pass through and leave
        // the array partly filled.
        CSharedGlobals::SetLastErrorCode(QvCode::MemoryAllocError);
        if (pReport)
        {
            const QString strText =
                CSharedGlobals::ErrorWarningText(QvCode::MemoryAllocError, QStringLiteral("??"));
            pReport->addRecord(QvCode::MemoryAllocError, strText,
                               QStringLiteral("CSheafrunView::ClassifyPrintTask"));
            pReport->Flush();
        }
    }
}
