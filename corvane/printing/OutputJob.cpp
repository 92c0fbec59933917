#include "corvane/printing/OutputJob.h"

#include "corvane/printing/PltViewDevice.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "platform/spooler/Spooler.h"
#include "quillstone/compose/PdfSheetComposer.h"
#include "quillstone/compose/PdfSheetViewDevice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QThread>

#include <cmath>
#include <utility>

const QString COutputJob::kSource = QStringLiteral("CSheafrunView::OnScrollviewFilePrint");

QString OutputCodeText(int nCode, const char16_t* pszBuiltIn)
{
    const QString strText =
        CResourceString(CSharedGlobals::ResourceIDFromErrorWarningCode(nCode), QString()).Text();
    return strText.isEmpty() ? QString::fromUtf16(pszBuiltIn) : strText;
}

QString CVirtualPdfPrinter::GetPrinterName(const QString& strVirtualPrinterName)
{
    return strVirtualPrinterName.isEmpty() ? QStringLiteral("PDFCreator") : strVirtualPrinterName;
}

bool CVirtualPdfPrinter::Print(CPdfSheetComposer& composer, const QString& strPath, QString* pError)
{
    const bool bPrinted = PublishFileExclusively(
        strPath, [&composer](const QString& strPrivate) { return composer.Save(strPrivate); }, pError);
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

bool COutputJob::Aborted() const
{
    return m_abortProc && !m_abortProc();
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

void COutputJob::ReportPageNotes(const CPdfSheetComposer& composer)
{
    m_pageNotes = composer.GetPageNotes();
    if (m_pContext == nullptr || m_pContext->m_pReport == nullptr || composer.GetPageNotes().empty())
        return;
    AddPdfPageNoteRecords(*m_pContext->m_pReport, composer.GetPageNotes(), kSource);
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
            CPdfSheetViewDevice device(composer);
            const int nCut = m_pages.DrawPage(i, device, dUnitsPerMm, m_request.m_nColorMode, m_pContext);
            composer.EndSheet();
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
    CPltViewDevice device(m_request.m_dUnitsPerMm);
    for (int i = 0; i < m_pages.GetPageCount(); ++i)
    {
        device.BeginSheet(m_pages.GetPageSizeMm(i));
        const int nCut =
            m_pages.DrawPage(i, device, m_request.m_dUnitsPerMm, m_request.m_nColorMode, m_pContext);
        device.EndSheet();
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
    m_pageNotes.clear();
    if (m_pages.GetPageCount() <= 0)
        return 0;
    if (m_request.m_nKind == QvJobKind::Printer)
        return RunPrinter();

    const bool bFileJob = !m_request.m_strTempFileName.isEmpty() && !m_request.m_strOutputFileName.isEmpty();
    if (!bFileJob)
    {
        m_strLastError = QStringLiteral("the job has no file names");
        return 0;
    }
    bool bCancelled = false;
    if (m_request.m_nKind == QvJobKind::Plt)
    {
        const QByteArray plt = ComposePlt(bCancelled);
        if (bCancelled)
        {
            Cancelled();
            return 0;
        }
        // The plotter's file, as the driver printing to a file would leave it.
        if (!PublishFileExclusively(TempPath(), plt, &m_strLastError))
            Report(QvCode::ErrorExportFile, OutputCodeText(QvCode::ErrorExportFile, u"文件输出错误"),
                   FinalPath());
        return FinishFile();
    }

    std::unique_ptr<CPdfSheetComposer> pdf = ComposePdf(bCancelled);
    if (bCancelled)
    {
        Cancelled();
        return 0;
    }
    if (!pdf)
    {
        Report(QvCode::ErrorExportFile, OutputCodeText(QvCode::ErrorExportFile, u"文件输出错误"),
               FinalPath());
        return 1;
    }
    if (m_request.m_nKind == QvJobKind::PdfVirtual)
    {
        if (!CVirtualPdfPrinter::Print(*pdf, TempPath(), &m_strLastError))
            Report(QvCode::ErrorExportFile, OutputCodeText(QvCode::ErrorExportFile, u"文件输出错误"),
                   TempPath());
    }
    else
    {
        // A PDF printer of another name is an ordinary queue: it gets the document as a print job and is
        // expected to write the temporary file.
        QTemporaryFile file(QDir::temp().filePath(QStringLiteral("qvjob-XXXXXX.pdf")));
        std::string strError;
        if (file.open() && pdf->Save(file.fileName()))
            m_nSpoolerJob = QvSpooler::Make()->SubmitJob(
                m_request.m_strPrinter.toStdString(), file.fileName().toStdString(),
                m_request.m_strTempFileName.toStdString(), QvJobOptions{}, strError);
        if (m_nSpoolerJob == 0)
            m_strLastError = QString::fromStdString(strError);
    }
    ReportPageNotes(*pdf);
    return FinishFile();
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
        if (MoveOutputFile(TempPath(), strFinal))
        {
            m_bOutput = true;
            QString strLine = CResourceString(252, QString()).Text();
            if (strLine.isEmpty())
                strLine = QStringLiteral("文件%s输出成功");
            Report(QvCode::Message, strLine.replace(QLatin1String("%s"), strFinal), strFinal);
        }
        else
            Report(QvCode::ErrorExportFile, OutputCodeText(QvCode::ErrorExportFile, u"文件输出错误"),
                   strFinal);
        return 1;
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

int COutputJob::RunPrinter()
{
    bool bCancelled = false;
    std::unique_ptr<CPdfSheetComposer> pdf = ComposePdf(bCancelled);
    if (bCancelled)
    {
        Cancelled();
        return 0;
    }
    if (!pdf)
        return 0;
    std::unique_ptr<QvSpooler> spooler = QvSpooler::Make();
    const std::string strPrinter = m_request.m_strPrinter.toStdString();
    {
        // CUPS copies the document into its spool when the job is submitted.
        QTemporaryFile file(QDir::temp().filePath(QStringLiteral("qvjob-XXXXXX.pdf")));
        if (!file.open() || !pdf->Save(file.fileName()))
        {
            m_strLastError = pdf->GetLastError().isEmpty() ? file.errorString() : pdf->GetLastError();
            return 0;
        }
        ReportPageNotes(*pdf);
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
        std::string strError;
        m_nSpoolerJob = spooler->SubmitJob(strPrinter, file.fileName().toStdString(),
                                           m_request.m_strDocumentName.toStdString(), options, strError);
        if (m_nSpoolerJob == 0)
        {
            // The document did not start: as when the spooler refuses a document.
            m_strLastError = QString::fromStdString(strError);
            return 0;
        }
    }
    DocumentEnded();
    // The job is followed until CUPS says it has ended; the user may cancel it meanwhile.
    for (;;)
    {
        const QvJobState state = spooler->GetJobState(strPrinter, m_nSpoolerJob);
        if (QvSpooler::IsFinal(state) || state == QvJobState::Unknown)
        {
            if (state == QvJobState::Aborted || state == QvJobState::Canceled)
            {
                m_strLastError = QStringLiteral("the spooler ended the job");
                Report(QvCode::ErrorExportFile, OutputCodeText(QvCode::ErrorExportFile, u"文件输出错误"),
                       m_request.m_strPrinter + QLatin1Char('-') + QString::number(m_nSpoolerJob));
            }
            else
                m_bOutput = true;
            return 1;
        }
        if (Aborted())
        {
            spooler->CancelJob(strPrinter, m_nSpoolerJob);
            Cancelled();
            return 0;
        }
        QThread::msleep(100);
    }
}
