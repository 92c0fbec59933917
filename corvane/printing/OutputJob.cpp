#include "corvane/printing/OutputJob.h"

#include "corvane/printing/PltViewDevice.h"
#include "corvane/shell/LanguageResources.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "platform/spooler/Spooler.h"
#include "quillstone/compose/PdfComposeModule.h"
#include "quillstone/compose/PdfSheetComposer.h"
#include "quillstone/compose/PdfSheetViewDevice.h"
#include "quillstone/reader/PdfViewPort.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

const QString COutputJob::kSource = QStringLiteral("CSheafrunView::OnScrollviewFilePrint");

QString InvoiceLeftOutText(const PdfPageNote& note, const std::set<int>& pagesOut)
{
    const QString strWhy = note.m_strWhy.isEmpty() ? LoadResString(IDS_PAGE_NOT_DRAWN) : note.m_strWhy;
    if (pagesOut.empty())
        return LoadResString(IDS_INVOICE_LEFT_OUT)
            .arg(QFileInfo(note.m_strPath).fileName())
            .arg(note.m_nPage + 1)
            .arg(strWhy);
    QStringList pages;
    for (const int nPage : pagesOut)
        pages << QString::number(nPage + 1);
    return LoadResString(IDS_INVOICE_REST_LEFT_OUT)
        .arg(QFileInfo(note.m_strPath).fileName())
        .arg(note.m_nPage + 1)
        .arg(pages.join(QStringLiteral("、")), strWhy);
}

QString OutputCodeText(int nCode, const char16_t* pszBuiltIn)
{
    const QString strText =
        CResourceString(CSharedGlobals::ResourceIDFromErrorWarningCode(nCode), QString()).Text();
    return strText.isEmpty() ? QString::fromUtf16(pszBuiltIn) : strText;
}

namespace
{
// Whether the composed document lacks a page it was given.
bool LeavesPagesOut(const std::vector<PdfPageNote>& notes)
{
    return std::any_of(notes.begin(), notes.end(),
                       [](const PdfPageNote& note) { return note.m_eKind == EPdfPageNote::LeftOut; });
}

std::atomic<int>& WorksBeside()
{
    static std::atomic<int> nWorks = 0;
    return nWorks;
}
} // namespace

int OutputWorksBesideEventLoop()
{
    return WorksBeside().load();
}

bool RunBesideEventLoop(const std::function<void(const std::atomic<bool>& bCancelled)>& fnWork,
                        const OutputAbortProc& abortProc)
{
    std::mutex mutex;
    std::condition_variable ended;
    bool bEnded = false;
    std::atomic<bool> bCancelled = false;
    std::exception_ptr error;
    ++WorksBeside();
    struct Done
    {
        ~Done() { --WorksBeside(); }
    } done;
    std::thread worker(
        [&]
        {
#if defined(__linux__)
            // Below the window's thread, which keeps painting while it waits for this one.
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
            try
            {
                fnWork(bCancelled);
            }
            catch (...)
            {
                error = std::current_exception();
            }
            const std::lock_guard<std::mutex> lock(mutex);
            bEnded = true;
            ended.notify_one();
        });
    try
    {
        for (;;)
        {
            // The abort procedure lets the event loop turn; once the user cancelled it is not asked again.
            if (!bCancelled && abortProc && !abortProc())
                bCancelled = true;
            std::unique_lock<std::mutex> lock(mutex);
            if (ended.wait_for(lock, std::chrono::milliseconds(8), [&] { return bEnded; }))
                break;
        }
    }
    catch (...)
    {
        // The work never outlives the call, whatever the abort procedure throws.
        bCancelled = true;
        worker.join();
        throw;
    }
    worker.join();
    if (error)
        std::rethrow_exception(error);
    return !bCancelled;
}

QString CVirtualPdfPrinter::GetPrinterName(const QString& strVirtualPrinterName)
{
    return strVirtualPrinterName.isEmpty() ? QStringLiteral("PDFCreator") : strVirtualPrinterName;
}

bool CVirtualPdfPrinter::Print(CPdfSheetComposer& composer, const QString& strPath, QString* pError)
{
    const bool bPrinted = PublishFileExclusively(
        strPath,
        [&composer](const QString& strPrivate)
        { return composer.Save(strPrivate) && !LeavesPagesOut(composer.GetPageNotes()); },
        pError);
    if (!bPrinted && pError && !composer.GetLastError().isEmpty())
        *pError += QStringLiteral(": ") + composer.GetLastError();
    return bPrinted;
}

COutputJob::COutputJob(const COutputJobRequest& request, COutputJobPages& pages, OutputAbortProc abortProc,
                       CKestrinContex* pContext)
    : m_request(request), m_pages(pages), m_abortProc(std::move(abortProc)), m_pContext(pContext)
{
}

QString COutputJob::FinalPath() const
{
    return QDir(m_request.m_strOutputFolder).filePath(m_request.m_strOutputFileName);
}

QString COutputJob::TempPath() const
{
    return QDir(m_request.m_strTempFolder).filePath(m_request.m_strTempFileName);
}

QString COutputJob::SpoolerTitle() const
{
    if (m_request.m_strJobKey.isEmpty())
        return m_request.m_strDocumentName;
    // CUPS keeps names of at most 255 bytes; the key, which finds the job again, is never the part cut.
    const QString strKey = QStringLiteral(" #") + m_request.m_strJobKey;
    QString strName = m_request.m_strDocumentName;
    while (!strName.isEmpty() && (strName + strKey).toUtf8().size() > 255)
        strName.chop(strName.size() >= 2 && strName.at(strName.size() - 1).isLowSurrogate() ? 2 : 1);
    return strName + strKey;
}

bool COutputJob::KeepHandOver(const HandOver& what, const QString& strWhere)
{
    if (!m_fnKeepHandOver)
        return true;
    QString strError;
    if (m_fnKeepHandOver(what, strError))
        return true;
    m_strLastError = LoadResString(IDS_HANDOVER_NOT_KEPT).arg(strWhere, strError);
    Report(QvCode::ErrorExportFile, m_strLastError, strWhere);
    return false;
}

bool COutputJob::Aborted() const
{
    return m_abortProc && !m_abortProc();
}

void COutputJob::PauseTurning(int nMilliseconds) const
{
    QElapsedTimer clock;
    clock.start();
    for (qint64 nLeft = nMilliseconds; nLeft > 0; nLeft = nMilliseconds - clock.elapsed())
    {
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(nLeft, 8)));
        if (Aborted())
            return;
    }
}

void COutputJob::Report(int nCode, const QString& strText, const QString& strPath)
{
    if (m_pContext == nullptr || m_pContext->m_pReport == nullptr)
        return;
    if (nCode < 0)
        m_pContext->m_pReport->addRecord(nCode, strText);
    else
        m_pContext->m_pReport->addRecord(nCode, strText, kSource, strPath);
    m_pContext->m_pReport->Flush();
}

void COutputJob::ReportPageNotes(const std::vector<PdfPageNote>& notes)
{
    m_pageNotes = notes;
    if (m_pContext == nullptr || m_pContext->m_pReport == nullptr || notes.empty())
        return;
    AddPdfPageNoteRecords(*m_pContext->m_pReport, notes, kSource);
    m_pContext->m_pReport->Flush();
}

void COutputJob::Cancelled()
{
    Report(QvCode::FileOutputCancelled, OutputCodeText(QvCode::FileOutputCancelled, u"文件输出被取消"),
           QString());
}

std::unique_ptr<CPdfSheetComposer> COutputJob::ComposePdf(bool& bCancelled)
{
    bCancelled = false;
    // The composer's library, opened now: an installation without it fails the job instead of the program.
    if (!PdfCompose(&m_strLastError))
        return {};
    auto pComposer =
        std::make_unique<CPdfSheetComposer>(m_request.m_nMaxOpenSources, m_request.m_nOverlayDpi);
    CPdfSheetComposer& composer = *pComposer;
    composer.SetColorMode(PdfColorModeOf(m_request.m_nColorMode));
    const double dUnitsPerMm = composer.GetOverlayDpi() / 25.4;
    for (int i = 0; i < m_pages.GetPageCount(); ++i)
    {
        if (!composer.BeginSheet(m_pages.GetPageSizeMm(i)))
        {
            m_strLastError = composer.GetLastError();
            return {};
        }
        {
            const std::unique_ptr<CViewDevice> pDevice = NewPdfSheetViewDevice(composer);
            const int nNotPrinted = CPdfViewPort::GetPagesNotPrinted();
            const int nCut = m_pages.DrawPage(i, *pDevice, dUnitsPerMm, m_request.m_nColorMode, m_pContext);
            composer.EndSheet();
            m_bPageNotDrawn = m_bPageNotDrawn || CPdfViewPort::GetPagesNotPrinted() != nNotPrinted;
            if (nCut != 0 || Aborted())
            {
                bCancelled = true;
                return {};
            }
        }
    }
    return pComposer;
}

QByteArray COutputJob::ComposePlt(bool& bCancelled)
{
    bCancelled = false;
    CPltViewDevice device(m_request.m_dUnitsPerMm, m_request.m_nColorMode);
    for (int i = 0; i < m_pages.GetPageCount(); ++i)
    {
        device.BeginSheet(m_pages.GetPageSizeMm(i));
        const int nNotPrinted = CPdfViewPort::GetPagesNotPrinted();
        const int nCut =
            m_pages.DrawPage(i, device, m_request.m_dUnitsPerMm, m_request.m_nColorMode, m_pContext);
        device.EndSheet();
        m_bPageNotDrawn = m_bPageNotDrawn || CPdfViewPort::GetPagesNotPrinted() != nNotPrinted;
        if (nCut != 0 || Aborted())
        {
            bCancelled = true;
            return {};
        }
    }
    return device.GetBytes();
}

int COutputJob::Run()
{
    m_bOutput = false;
    m_bLeftInQueue = false;
    m_bLeftEmpty = false;
    m_pageNotes.clear();
    m_invoicesLeftOut.clear();
    if (m_pComposed)
    {
        // What composing it ahead left out is said now, in the job's turn.
        m_invoicesLeftOut = m_pComposed->m_invoicesLeftOut;
        ReportInvoicesLeftOut(m_invoicesLeftOut);
        if (m_pComposed->m_bLeftEmpty || m_pages.GetPageCount() <= 0)
        {
            m_bLeftEmpty = true;
            DocumentEnded();
            return 1;
        }
    }
    if (m_pages.GetPageCount() <= 0)
        return 0;
    const bool bFileJob = !m_request.m_strTempFileName.isEmpty() && !m_request.m_strOutputFileName.isEmpty();
    if (m_request.m_nKind != QvJobKind::Printer && !bFileJob)
    {
        m_strLastError = QStringLiteral("the job has no file names");
        return 0;
    }
    if (m_pComposed)
    {
        m_bPageNotDrawn = false;
        const int nResult = m_request.m_nKind == QvJobKind::Printer ? RunPrinter()
                            : m_request.m_nKind == QvJobKind::Plt   ? RunPlt()
                                                                    : RunPdfFile();
        m_pComposed.reset();
        return nResult;
    }
    // Each composition that meets a page it cannot put out as it stands leaves at least one more invoice
    // out, so this ends.
    for (;;)
    {
        // A job without an invoice's page on any of its sheets would put paper out with nothing on it, or a
        // summary of nothing, reported as printed: it goes nowhere.
        bool bAnyInvoice = false;
        for (int i = 0; i < m_pages.GetPageCount() && !bAnyInvoice; ++i)
            bAnyInvoice = m_pages.HoldsInvoicePage(i);
        if (!bAnyInvoice)
        {
            m_bLeftEmpty = true;
            DocumentEnded();
            return 1;
        }
        m_bPageNotDrawn = false;
        const int nResult = m_request.m_nKind == QvJobKind::Printer ? RunPrinter()
                            : m_request.m_nKind == QvJobKind::Plt   ? RunPlt()
                                                                    : RunPdfFile();
        if (nResult != kComposeAgain)
            return nResult;
        if (m_pages.GetPageCount() <= 0)
        {
            // Every invoice of the job was left out: nothing goes anywhere, and nothing is awaited.
            m_bLeftEmpty = true;
            DocumentEnded();
            return 1;
        }
    }
}

bool COutputJob::LeaveOutInvoices(const std::vector<PdfPageNote>& notes)
{
    std::vector<PdfPageNote> invoices;
    for (const PdfPageNote& note : notes)
    {
        if (note.m_eKind != EPdfPageNote::LeftOut || note.m_strPath.isEmpty())
            continue;
        const auto same = [&](const PdfPageNote& other) { return other.m_strPath == note.m_strPath; };
        if (std::none_of(invoices.begin(), invoices.end(), same) &&
            std::none_of(m_invoicesLeftOut.begin(), m_invoicesLeftOut.end(), same))
            invoices.push_back(note);
    }
    if (invoices.empty())
        return false;
    for (const PdfPageNote& invoice : invoices)
    {
        if (!m_pages.LeaveOutInvoice(invoice.m_strPath, invoice.m_strWhy))
            return false;
    }
    // A document composed ahead says them when it runs: the pages that earlier jobs put out are known then.
    if (!m_bComposingAhead)
        ReportInvoicesLeftOut(invoices);
    m_invoicesLeftOut.insert(m_invoicesLeftOut.end(), invoices.begin(), invoices.end());
    return true;
}

void COutputJob::ReportInvoicesLeftOut(const std::vector<PdfPageNote>& invoices)
{
    if (m_pContext == nullptr || m_pContext->m_pReport == nullptr || invoices.empty())
        return;
    for (const PdfPageNote& invoice : invoices)
        m_pContext->m_pReport->addRecord(QvCode::ErrorExportFile,
                                         InvoiceLeftOutText(invoice, m_pages.PagesOutBefore(invoice.m_strPath)),
                                         kSource, invoice.m_strPath);
    m_pContext->m_pReport->Flush();
}

COutputJob::Composed::~Composed()
{
    if (!m_strFile.isEmpty())
        QFile::remove(m_strFile);
}

int COutputJob::ComposeAhead(const QString& strFolder)
{
    m_pComposed.reset();
    m_invoicesLeftOut.clear();
    if (m_pages.GetPageCount() <= 0)
        return kNotComposed;
    auto pComposed = std::make_shared<Composed>();
    {
        QTemporaryFile file(QDir(strFolder).filePath(m_request.m_nKind == QvJobKind::Plt
                                                         ? QStringLiteral("qvahead-XXXXXX.plt")
                                                         : QStringLiteral("qvahead-XXXXXX.pdf")));
        if (!file.open())
            return kNotComposed;
        file.setAutoRemove(false);
        pComposed->m_strFile = file.fileName();
    }
    m_bComposingAhead = true;
    int nResult = kComposeAgain;
    // As Run composes: each composition that meets a page it cannot put out leaves an invoice more out.
    while (nResult == kComposeAgain)
    {
        bool bAnyInvoice = false;
        for (int i = 0; i < m_pages.GetPageCount() && !bAnyInvoice; ++i)
            bAnyInvoice = m_pages.HoldsInvoicePage(i);
        if (!bAnyInvoice)
        {
            pComposed->m_bLeftEmpty = true;
            nResult = 1;
            break;
        }
        m_bPageNotDrawn = false;
        nResult = ComposeAheadOnce(pComposed->m_strFile);
    }
    m_bComposingAhead = false;
    pComposed->m_invoicesLeftOut = std::exchange(m_invoicesLeftOut, {});
    pComposed->m_pageNotes = std::exchange(m_pageNotes, {});
    if (nResult == 1)
        m_pComposed = std::move(pComposed);
    return nResult;
}

int COutputJob::ComposeAheadOnce(const QString& strFile)
{
    bool bCancelled = false;
    if (m_request.m_nKind == QvJobKind::Plt)
    {
        const QByteArray plt = ComposePlt(bCancelled);
        if (bCancelled)
            return 0;
        if (m_bPageNotDrawn)
            return LeaveOutInvoices(m_pages.TakePagesNotDrawn()) ? kComposeAgain : kNotComposed;
        bool bWritten = false;
        if (!RunBesideEventLoop(
                [&](const std::atomic<bool>&)
                {
                    QFile file(strFile);
                    bWritten = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                               file.write(plt) == plt.size() && file.flush();
                },
                m_abortProc))
            return 0;
        return bWritten ? 1 : kNotComposed;
    }
    std::unique_ptr<CPdfSheetComposer> pdf = ComposePdf(bCancelled);
    if (bCancelled)
        return 0;
    if (m_bPageNotDrawn)
        return LeaveOutInvoices(m_pages.TakePagesNotDrawn()) ? kComposeAgain : kNotComposed;
    if (!pdf)
        return kNotComposed;
    bool bSaved = false;
    if (!RunBesideEventLoop(
            [&](const std::atomic<bool>& bCancel)
            {
                pdf->SetCancelFlag(&bCancel);
                bSaved = pdf->Save(strFile);
                pdf->SetCancelFlag(nullptr);
            },
            m_abortProc))
        return 0;
    if (LeavesPagesOut(pdf->GetPageNotes()))
        return LeaveOutInvoices(pdf->GetPageNotes()) ? kComposeAgain : kNotComposed;
    if (!bSaved)
        return kNotComposed;
    m_pageNotes = pdf->GetPageNotes();
    return 1;
}

int COutputJob::RunPlt()
{
    bool bCancelled = false;
    QByteArray plt;
    if (m_pComposed)
    {
        QFile composed(m_pComposed->m_strFile);
        if (!composed.open(QIODevice::ReadOnly))
        {
            m_strLastError = composed.errorString();
            return FileNotWritten(TempPath());
        }
        plt = composed.readAll();
    }
    else
        plt = ComposePlt(bCancelled);
    if (bCancelled)
    {
        Cancelled();
        return 0;
    }
    if (m_bPageNotDrawn)
        return LeaveOutInvoices(m_pages.TakePagesNotDrawn()) ? kComposeAgain : PageNotDrawn(FinalPath());
    // The plotter's file, as the driver printing to a file would leave it, written beside the event loop.
    // A file that could not be written is not awaited.
    bool bWritten = false;
    QString strError;
    const QString strTemp = TempPath();
    if (!RunBesideEventLoop([&](const std::atomic<bool>&)
                            { bWritten = PublishFileExclusively(strTemp, plt, &strError); },
                            m_abortProc))
        return CancelledAfterWriting(bWritten ? strTemp : QString());
    if (!bWritten)
    {
        m_strLastError = strError;
        return FileNotWritten(strTemp);
    }
    return FinishFile();
}

int COutputJob::RunPdfFile()
{
    if (m_pComposed)
        return RunComposedPdfFile();
    bool bCancelled = false;
    std::unique_ptr<CPdfSheetComposer> pdf = ComposePdf(bCancelled);
    if (bCancelled)
    {
        Cancelled();
        return 0;
    }
    if (m_bPageNotDrawn)
        return LeaveOutInvoices(m_pages.TakePagesNotDrawn()) ? kComposeAgain : PageNotDrawn(FinalPath());
    if (!pdf)
    {
        if (m_strLastError.isEmpty())
            m_strLastError = OutputCodeText(QvCode::ErrorExportFile, u"文件输出错误");
        Report(QvCode::ErrorExportFile, OutputCodeText(QvCode::ErrorExportFile, u"文件输出错误"),
               FinalPath());
        return 1;
    }
    // The file is composed and handed over beside the event loop; a cancel stops the composer between its
    // sources and keeps the document from a queue. A document that lost a page while it was composed is
    // neither published nor handed over.
    CPdfSheetComposer& composer = *pdf;
    const auto leftOut = [&]
    {
        if (LeaveOutInvoices(composer.GetPageNotes()))
            return kComposeAgain;
        ReportPageNotes(composer.GetPageNotes());
        return PageNotDrawn(FinalPath());
    };
    if (m_request.m_nKind == QvJobKind::PdfVirtual)
    {
        bool bPrinted = false;
        QString strError;
        const QString strTemp = TempPath();
        const bool bGoOn = RunBesideEventLoop(
            [&](const std::atomic<bool>& bCancel)
            {
                composer.SetCancelFlag(&bCancel);
                bPrinted = CVirtualPdfPrinter::Print(composer, strTemp, &strError);
                composer.SetCancelFlag(nullptr);
            },
            m_abortProc);
        if (!bGoOn)
            return CancelledAfterWriting(bPrinted ? strTemp : QString());
        if (!bPrinted && LeavesPagesOut(composer.GetPageNotes()))
            return leftOut();
        if (!bPrinted)
        {
            m_strLastError = strError;
            ReportPageNotes(composer.GetPageNotes());
            return FileNotWritten(strTemp);
        }
    }
    else
    {
        // A PDF printer of another name is an ordinary queue: it gets the document as a print job and is
        // expected to write the temporary file.
        QTemporaryFile file(QDir::temp().filePath(QStringLiteral("qvjob-XXXXXX.pdf")));
        std::string strError;
        int nJob = 0;
        bool bWhole = true;
        if (file.open())
        {
            const std::string strFile = file.fileName().toStdString();
            const QString strFileName = file.fileName();
            const std::string strPrinter = m_request.m_strPrinter.toStdString();
            const std::string strTitle = m_request.m_strTempFileName.toStdString();
            const bool bGoOn = RunBesideEventLoop(
                [&](const std::atomic<bool>& bCancel)
                {
                    composer.SetCancelFlag(&bCancel);
                    const bool bSaved = composer.Save(strFileName);
                    composer.SetCancelFlag(nullptr);
                    bWhole = !LeavesPagesOut(composer.GetPageNotes());
                    if (!bSaved)
                        strError = composer.GetLastError().toStdString();
                    if (bSaved && bWhole && !bCancel)
                        nJob = QvSpooler::Make()->SubmitJob(strPrinter, strFile, strTitle, QvJobOptions{},
                                                            strError);
                },
                m_abortProc);
            m_nSpoolerJob = nJob;
            if (!bGoOn)
            {
                // The queue may have taken the document just before the cancel: it goes again.
                if (m_nSpoolerJob != 0)
                    QvSpooler::Make()->CancelJob(m_request.m_strPrinter.toStdString(), m_nSpoolerJob);
                return CancelledAfterWriting(QString());
            }
        }
        if (!bWhole)
            return leftOut();
        if (m_nSpoolerJob == 0)
        {
            // The queue did not take the job, so nobody will write the file.
            m_strLastError = QString::fromStdString(strError);
            ReportPageNotes(composer.GetPageNotes());
            return FileNotWritten(FinalPath());
        }
    }
    ReportPageNotes(composer.GetPageNotes());
    return FinishFile();
}

int COutputJob::RunComposedPdfFile()
{
    const QString strComposed = m_pComposed->m_strFile;
    if (m_request.m_nKind == QvJobKind::PdfVirtual)
    {
        bool bPrinted = false;
        QString strError;
        const QString strTemp = TempPath();
        const bool bGoOn = RunBesideEventLoop(
            [&](const std::atomic<bool>&)
            {
                bPrinted = PublishFileExclusively(
                    strTemp,
                    [&](const QString& strPrivate)
                    {
                        // Moved where it can be, copied where it cannot.
                        if (::rename(QFile::encodeName(strComposed).constData(),
                                     QFile::encodeName(strPrivate).constData()) == 0)
                            return true;
                        return QFile::remove(strPrivate) && QFile::copy(strComposed, strPrivate);
                    },
                    &strError);
            },
            m_abortProc);
        if (!bGoOn)
            return CancelledAfterWriting(bPrinted ? strTemp : QString());
        if (!bPrinted)
        {
            m_strLastError = strError;
            ReportPageNotes(m_pComposed->m_pageNotes);
            return FileNotWritten(strTemp);
        }
    }
    else
    {
        std::string strError;
        int nJob = 0;
        const std::string strFile = strComposed.toStdString();
        const std::string strPrinter = m_request.m_strPrinter.toStdString();
        const std::string strTitle = m_request.m_strTempFileName.toStdString();
        const bool bGoOn = RunBesideEventLoop(
            [&](const std::atomic<bool>& bCancel)
            {
                if (!bCancel)
                    nJob = QvSpooler::Make()->SubmitJob(strPrinter, strFile, strTitle, QvJobOptions{}, strError);
            },
            m_abortProc);
        m_nSpoolerJob = nJob;
        if (!bGoOn)
        {
            if (m_nSpoolerJob != 0)
                QvSpooler::Make()->CancelJob(m_request.m_strPrinter.toStdString(), m_nSpoolerJob);
            return CancelledAfterWriting(QString());
        }
        if (m_nSpoolerJob == 0)
        {
            m_strLastError = QString::fromStdString(strError);
            ReportPageNotes(m_pComposed->m_pageNotes);
            return FileNotWritten(FinalPath());
        }
    }
    ReportPageNotes(m_pComposed->m_pageNotes);
    return FinishFile();
}

int COutputJob::CancelledAfterWriting(const QString& strWritten)
{
    // What the job wrote before the cancel took effect is nobody's output.
    if (!strWritten.isEmpty())
        QFile::remove(strWritten);
    Cancelled();
    return 0;
}

int COutputJob::PageNotDrawn(const QString& strWhere)
{
    // The page's own record says which page and why; nothing of the job goes out.
    DocumentEnded();
    Report(QvCode::ErrorExportFile,
           LoadResString(IDS_OUTPUT_PAGE_NOT_DRAWN).replace(QStringLiteral("%1"), strWhere), strWhere);
    return 1;
}

int COutputJob::FileNotWritten(const QString& strPath)
{
    DocumentEnded();
    Report(QvCode::ErrorExportFile, WriteFailed(m_strLastError), strPath);
    return 1;
}

QString COutputJob::WriteFailed(const QString& strCause)
{
    const QString strText = OutputCodeText(QvCode::ErrorExportFile, u"文件输出错误");
    if (!NamesFullDisk(strCause))
        return strText;
    // Said in the program's words, for the line, the report and whoever frees the disk.
    m_strLastError = strText + QStringLiteral("：") + LoadResString(IDS_DISK_FULL);
    return m_strLastError;
}

void COutputJob::DocumentEnded()
{
    if (std::function<void()> fnEnded = std::exchange(m_fnDocumentEnded, {}))
        fnEnded();
}

int COutputJob::FinishFile()
{
    DocumentEnded();
    const QString strFinal = FinalPath();
    switch (WaitForFile(TempPath(), m_request.m_nFileTimeoutMs, m_abortProc))
    {
    case 0:
    {
        if (!KeepHandOver({QString(), QString(), strFinal, QFileInfo(TempPath()).size()}, strFinal))
            return 1;
        QString strMoveError;
        if (MoveOutputFile(TempPath(), strFinal, &strMoveError))
        {
            m_bOutput = true;
            QString strLine = CResourceString(252, QString()).Text();
            if (strLine.isEmpty())
                strLine = QStringLiteral("文件%s输出成功");
            Report(QvCode::Message, strLine.replace(QLatin1String("%s"), strFinal), strFinal);
        }
        else
        {
            // What could not reach its place is nobody's output, and takes no room where it was made.
            QFile::remove(TempPath());
            Report(QvCode::ErrorExportFile, WriteFailed(strMoveError), strFinal);
        }
        return 1;
    }
    case 1:
        Report(QvCode::FileOutputTimeout, OutputCodeText(QvCode::FileOutputTimeout, u"文件输出超时"),
               strFinal);
        if (m_request.m_nKind == QvJobKind::PdfVirtual)
            Report(QvCode::VirtualPrinterNotInstalled,
                   OutputCodeText(QvCode::VirtualPrinterNotInstalled,
                                  u"PDFCreator没有被正确的安装，要求安装PDFCreator 1.6 或 "
                                  u"版本号大于等于3.5 的版本"),
                   QString());
        return 1;
    default:
        Cancelled();
        return 0;
    }
}

namespace
{
QString Arg(QString strText, const QStringList& args)
{
    for (int i = 0; i < args.size(); ++i)
        strText.replace(QStringLiteral("%") + QString::number(i + 1), args[i]);
    return strText;
}

// What the spooler gives as a refusal, for the user: CUPS's status in words, then the queue's own reason.
QString RefusalText(const QString& strReason)
{
    static const struct
    {
        const char* lpszKeyword;
        int nTextId;
    } kWords[] = {
        {"client-error-not-accepting-jobs", IDS_CUPS_NOT_ACCEPTING},
        {"server-error-not-accepting-jobs", IDS_CUPS_NOT_ACCEPTING},
        {"client-error-not-found", IDS_CUPS_NOT_FOUND},
        {"client-error-not-authorized", IDS_CUPS_NOT_ALLOWED},
        {"client-error-forbidden", IDS_CUPS_NOT_ALLOWED},
        {"client-error-not-authenticated", IDS_CUPS_NOT_ALLOWED},
        {"client-error-document-format-not-supported", IDS_CUPS_FORMAT_NOT_SUPPORTED},
        {"client-error-request-entity-too-large", IDS_CUPS_JOB_TOO_LARGE},
        {"server-error-service-unavailable", IDS_CUPS_UNAVAILABLE},
        {"server-error-busy", IDS_CUPS_BUSY},
    };
    const qsizetype nBlank = strReason.indexOf(u' ');
    const QString strKeyword = nBlank < 0 ? strReason : strReason.left(nBlank);
    const QString strMessage = nBlank < 0 ? QString() : strReason.mid(nBlank + 1).trimmed();
    QString strText = LoadResString(IDS_CUPS_REFUSED);
    for (const auto& word : kWords)
        if (strKeyword == QLatin1String(word.lpszKeyword))
            strText = LoadResString(word.nTextId);
    return strMessage.isEmpty() ? strText
                                : strText + QStringLiteral("（") + strMessage + QStringLiteral("）");
}
} // namespace

int COutputJob::RunPrinter()
{
    bool bCancelled = false;
    std::unique_ptr<CPdfSheetComposer> pdf;
    if (!m_pComposed)
    {
        pdf = ComposePdf(bCancelled);
        if (bCancelled)
        {
            Cancelled();
            return 0;
        }
        if (m_bPageNotDrawn)
            return LeaveOutInvoices(m_pages.TakePagesNotDrawn()) ? kComposeAgain
                                                                 : PageNotDrawn(m_request.m_strPrinter);
        if (!pdf)
            return 0;
    }
    std::unique_ptr<QvSpooler> spooler = QvSpooler::Make();
    const std::string strPrinter = m_request.m_strPrinter.toStdString();
    {
        // CUPS copies the document into its spool when the job is submitted.
        QTemporaryFile file(QDir::temp().filePath(QStringLiteral("qvjob-XXXXXX.pdf")));
        if (!m_pComposed && !file.open())
        {
            m_strLastError = file.errorString();
            return 0;
        }
        const QSizeF sizeMm = m_pages.GetPageSizeMm(0);
        QvJobOptions options;
        options.nWidth =
            static_cast<int32_t>(std::ceil(std::min(sizeMm.width(), sizeMm.height()) * 100.0 - 1e-6));
        options.nLength =
            static_cast<int32_t>(std::ceil(std::max(sizeMm.width(), sizeMm.height()) * 100.0 - 1e-6));
        options.bLandscape = m_request.m_bLandscape;
        options.nCopies = m_request.m_nCopies;
        options.nColorMode = m_request.m_nColorMode;
        options.nQuality = m_request.m_nQuality;
        options.nSides = m_request.m_nSides;
        const QString strFileName = m_pComposed ? m_pComposed->m_strFile : file.fileName();
        const std::string strFile = strFileName.toStdString();
        const QString strTitle = SpoolerTitle();
        int nJob = 0;
        std::string strError;
        if (m_pComposed)
            ReportPageNotes(m_pComposed->m_pageNotes);
        else
        {
            CPdfSheetComposer& composer = *pdf;
            bool bSaved = false;
            bool bWhole = true;
            // Composed and handed to CUPS beside the event loop: the window keeps answering, and a cancel
            // stops the composer between its sources and keeps the document from the queue. A document that
            // lost a page while it was composed does not go to the queue.
            const bool bComposed = RunBesideEventLoop(
                [&](const std::atomic<bool>& bCancel)
                {
                    composer.SetCancelFlag(&bCancel);
                    bSaved = composer.Save(strFileName);
                    composer.SetCancelFlag(nullptr);
                    bWhole = !LeavesPagesOut(composer.GetPageNotes());
                },
                m_abortProc);
            if (!bComposed)
            {
                Cancelled();
                return 0;
            }
            if (!bSaved)
            {
                m_strLastError = pdf->GetLastError().isEmpty() ? file.errorString() : pdf->GetLastError();
                // A full disk is said as the file jobs say it: nothing else could make the document go.
                if (NamesFullDisk(m_strLastError))
                    Report(QvCode::ErrorExportFile, WriteFailed(m_strLastError), m_request.m_strPrinter);
                return 0;
            }
            if (!bWhole)
            {
                if (LeaveOutInvoices(composer.GetPageNotes()))
                    return kComposeAgain;
                ReportPageNotes(composer.GetPageNotes());
                return PageNotDrawn(m_request.m_strPrinter);
            }
            ReportPageNotes(pdf->GetPageNotes());
        }
        if (!KeepHandOver({m_request.m_strPrinter, strTitle, QString(), -1}, m_request.m_strPrinter))
            return 0;
        const bool bGoOn = RunBesideEventLoop(
            [&](const std::atomic<bool>& bCancel)
            {
                if (!bCancel)
                    nJob = spooler->SubmitJob(strPrinter, strFile, strTitle.toStdString(), options, strError);
            },
            m_abortProc);
        m_nSpoolerJob = nJob;
        if (m_nSpoolerJob != 0 && m_fnHandedOver)
            m_fnHandedOver(m_nSpoolerJob);
        if (!bGoOn)
        {
            // A stop that leaves jobs to their queues (a signal to the command line) that came once the queue
            // had the whole document leaves this one too, as if it had come a moment later.
            if (m_nSpoolerJob != 0 && m_fnLeaveToSpooler && m_fnLeaveToSpooler())
            {
                DocumentEnded();
                return FollowPrinterJob(*spooler);
            }
            // The queue may have taken the document just before the cancel: it goes again.
            if (m_nSpoolerJob != 0)
                spooler->CancelJob(strPrinter, m_nSpoolerJob);
            Cancelled();
            return 0;
        }
        if (m_nSpoolerJob == 0)
        {
            // The document did not start: the user hears why from CUPS, and nothing counts as printed.
            const QString strText =
                Arg(LoadResString(IDS_JOB_REFUSED),
                    {m_request.m_strPrinter, RefusalText(QString::fromStdString(strError))});
            m_strLastError = strText;
            Report(QvCode::ErrorExportFile, strText, m_request.m_strPrinter);
            if (m_fnShowMessage)
                m_fnShowMessage(strText);
            return 0;
        }
    }
    DocumentEnded();
    return FollowPrinterJob(*spooler);
}

int COutputJob::FollowPrinterJob(QvSpooler& spooler)
{
    const std::string strPrinter = m_request.m_strPrinter.toStdString();
    const QString strJob = QString::number(m_nSpoolerJob);
    const QString strPages = QString::number(m_pages.GetPageCount());
    QElapsedTimer clock;
    clock.start();
    qint64 nDeadline = m_request.m_nFileTimeoutMs;
    // A job held or on a stopped queue is put to the user at once; after "wait" it is asked again only
    // when the time-out has passed once more.
    bool bAskedThisWait = false;
    for (;;)
    {
        const QvJobStatus status = spooler.GetJobStatus(strPrinter, m_nSpoolerJob);
        switch (status.state)
        {
        case QvJobState::Completed:
            Report(QvCode::Message,
                   Arg(LoadResString(IDS_JOB_PRINTED), {strJob, strPages, m_request.m_strPrinter}),
                   m_request.m_strPrinter);
            Output();
            return 1;
        case QvJobState::Unknown:
            // A spooler that did not answer is asked again.
            if (!status.bAnswered)
                break;
            // A queue that keeps no history of finished jobs: CUPS took the job and has done with it.
            Report(QvCode::Message,
                   Arg(LoadResString(IDS_JOB_HANDED_OVER), {strJob, strPages, m_request.m_strPrinter}),
                   m_request.m_strPrinter);
            Output();
            return 1;
        case QvJobState::Canceled:
        case QvJobState::Aborted:
            // The queue's own reason, where it gives one, is part of the text.
            m_strLastError = Arg(LoadResString(IDS_JOB_NOT_PRINTED),
                                 {m_request.m_strPrinter, strJob,
                                  status.state == QvJobState::Canceled ? LoadResString(IDS_JOB_CANCELLED)
                                                                       : LoadResString(IDS_JOB_ABORTED)}) +
                             (status.strReason.empty()
                                  ? QString()
                                  : QStringLiteral("（%1）").arg(QString::fromStdString(status.strReason)));
            Report(QvCode::ErrorExportFile, m_strLastError, m_request.m_strPrinter);
            return 1;
        default:
            break;
        }
        if (m_fnLeaveToSpooler && m_fnLeaveToSpooler())
        {
            Report(QvCode::Message,
                   Arg(LoadResString(IDS_JOB_HANDED_OVER), {strJob, strPages, m_request.m_strPrinter}),
                   m_request.m_strPrinter);
            Output();
            m_bLeftInQueue = true;
            return 1;
        }
        if (Aborted())
        {
            spooler.CancelJob(strPrinter, m_nSpoolerJob);
            Cancelled();
            return 0;
        }
        const bool bHeld = status.state == QvJobState::Held;
        const bool bStopped = status.state == QvJobState::Stopped || status.bQueueStopped;
        const bool bLate = clock.elapsed() >= nDeadline;
        if (((bHeld || bStopped) && !bAskedThisWait) || bLate)
        {
            const QString strReason =
                status.strReason.empty()
                    ? QString()
                    : QStringLiteral("（%1）").arg(QString::fromStdString(status.strReason));
            const QString strState =
                bHeld ? Arg(LoadResString(IDS_JOB_HELD), {m_request.m_strPrinter, strJob, strReason})
                : bStopped
                    ? Arg(LoadResString(IDS_PRINTER_STOPPED), {m_request.m_strPrinter, strJob, strReason})
                    : Arg(LoadResString(IDS_JOB_LATE),
                          {m_request.m_strPrinter, strJob, QString::number(nDeadline / 1000)});
            const QString strQuestion = strState + LoadResString(IDS_WAIT_OR_CANCEL);
            int nAnswer = eNoAnswer;
            if (m_fnAskWaiting)
                nAnswer = m_fnAskWaiting(strQuestion, m_request.m_nFileTimeoutMs);
            else if (!bLate)
            {
                // Nobody to ask: the job waits out the time-out.
                bAskedThisWait = true;
                PauseTurning(50);
                continue;
            }
            if (nAnswer == eCancelJob)
            {
                spooler.CancelJob(strPrinter, m_nSpoolerJob);
                // Why the job did not print: the state it was cancelled in.
                m_strLastError = strState;
                Cancelled();
                return 0;
            }
            if (nAnswer == eNoAnswer)
            {
                // CUPS holds the job: it prints when the queue goes on, and counts as printed.
                Report(QvCode::Message,
                       Arg(LoadResString(IDS_JOB_LEFT_WAITING), {strJob, strPages, m_request.m_strPrinter}),
                       m_request.m_strPrinter);
                Output();
                return 1;
            }
            bAskedThisWait = true;
            nDeadline = clock.elapsed() + m_request.m_nFileTimeoutMs;
        }
        PauseTurning(50);
    }
}
