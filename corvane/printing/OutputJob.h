#pragma once

#include "corvane/printing/OutputNames.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "quillstone/compose/PdfSheetComposer.h"

#include <QSizeF>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class CKestrinContex;
class CPdfSheetComposer;
class CReport;
class CViewDevice;
class QvSpooler;

// The kinds of print jobs: 0 a printer, 1 PLT files, 2 PDF through a queue of another name, 3 PDF through
// our virtual PDF printer.
namespace QvJobKind
{
enum : int
{
    Printer = 0,
    Plt = 1,
    PdfQueue = 2,
    PdfVirtual = 3,
};
} // namespace QvJobKind

// The sheets of one job as the job draws them: each page's size and its drawing on a device of the given
// units per millimetre. The printing pass adapts its sheet pages to it.
class COutputJobPages
{
public:
    virtual ~COutputJobPages() = default;
    virtual int GetPageCount() const = 0;
    virtual QSizeF GetPageSizeMm(int nPage) const = 0;
    // Draws the page; the context's report collects what went wrong. Non-zero when the drawing was cut
    // short by a cancel.
    virtual int DrawPage(int nPage, CViewDevice& device, double dUnitsPerMm, int nColorMode,
                         CKestrinContex* pContext) = 0;
    // Leaves the invoice of the file out of every drawing from now on, for strWhy: none of its pages is
    // drawn, and a sheet left without anything else is no longer among the pages. False where these pages
    // cannot leave an invoice out: the job then fails rather than send a sheet without its invoice.
    virtual bool LeaveOutInvoice(const QString& /*strPath*/, const QString& /*strWhy*/) { return false; }
    // The pages (file, page from 0, why) that the drawings since the last call could not put on the device
    // as they are; emptied.
    virtual std::vector<PdfPageNote> TakePagesNotDrawn() { return {}; }
    // The pages (from 0) of the file's invoice that earlier jobs already put out: leaving the invoice out
    // here keeps only its other pages from going out.
    virtual std::set<int> PagesOutBefore(const QString& /*strPath*/) const { return {}; }
    // Whether the page shows a page of an invoice (not a summary, not a blank back, not an empty sheet).
    virtual bool HoldsInvoicePage(int /*nPage*/) const { return true; }
};

// Where one job goes and how it is printed.
struct COutputJobRequest
{
    int m_nKind = QvJobKind::Printer;
    QString m_strPrinter;
    QString m_strDocumentName;
    QString m_strTempFolder;
    QString m_strTempFileName;
    QString m_strOutputFolder;
    QString m_strOutputFileName;
    int m_nCopies = 1;
    int m_nColorMode = QvColorMode::Colour;
    int m_nQuality = 0;
    int m_nSides = 0; // QvJobOptions::nSides
    double m_dUnitsPerMm = 20.0; // the print precision, for the plotter
    bool m_bLandscape = false;
    unsigned m_nFileTimeoutMs = 120000;
    // Makes the CUPS title of a printer job unique, so that the job can be found again by it.
    QString m_strJobKey;
    int m_nOverlayDpi = 1200;
    int m_nMaxOpenSources = 32;
};

// Prints one job without widgets: composes its sheets at the PDF level (printers and PDF) or as HP-GL/2
// (PLT), hands them to the CUPS queue or to our virtual PDF printer, follows a printer job through CUPS
// to its end, and for file jobs waits for the temporary file and moves it to its final name. A page that
// cannot go out as it stands (past its bounds, its file gone or changed since it was read) never goes out
// as a blank or a placeholder: its invoice is left out whole and the job composed again without it (or,
// where the pages cannot leave an invoice out, the job fails). Reports go to
// the context's report, each flushed at once. The abort procedure is called between pages and while
// waiting; an abort cancels the job and no file is left under its final name. A job is output when its
// file stands under its final name, or when CUPS took it and it was not cancelled or aborted while it was
// followed. A job held in its queue, a queue that stopped, or
// a job that does not end within the time-out is put to the user, who lets it wait or cancels it; a
// question nobody answers within the time-out leaves the job in its queue. User-interface thread; the
// composing of the file and its handing over to the queue or the file run on a thread of their own
// meanwhile (RunBesideEventLoop), so that the event loop keeps turning.
class COutputJob
{
public:
    static const QString kSource; // where the records say they come from

    // The user's answer to a job that waits in its queue.
    enum EWaitAnswer : int
    {
        eKeepWaiting = 0,
        eCancelJob = 1,
        eNoAnswer = 2,
    };
    // Asks the question with the time-out in milliseconds; without an asker nobody answers.
    using WaitAsker = std::function<int(const QString& strQuestion, unsigned nTimeoutMs)>;
    // What the job hands over: a printer job's queue and the title CUPS gets, or a file job's final path and
    // the size of the file that goes there.
    struct HandOver
    {
        QString m_strQueue;
        QString m_strTitle;
        QString m_strFile;
        qint64 m_nFileSize = -1;
    };
    // Called right before the job is handed over (the document to CUPS, the file renamed into place), its
    // page notes known: false, with the reason, keeps the job from going.
    using HandOverKeeper = std::function<bool(const HandOver& what, QString& strError)>;

    COutputJob(const COutputJobRequest& request, COutputJobPages& pages, OutputAbortProc abortProc,
               CKestrinContex* pContext);

    // 1 when the job was printed (also after a spooler or file error, which is reported), 0 when it was
    // cancelled or did not start.
    int Run();
    // Called once when the spooler or the file has the whole document, before the job is followed or its
    // file awaited.
    void SetDocumentEnded(std::function<void()> fnEnded) { m_fnDocumentEnded = std::move(fnEnded); }
    void SetWaitAsker(WaitAsker fnAsk) { m_fnAskWaiting = std::move(fnAsk); }
    // The keeper, and who hears of CUPS's id once the queue took the job.
    void SetHandOverKeeper(HandOverKeeper fnKeep, std::function<void(int nSpoolerJob)> fnTaken)
    {
        m_fnKeepHandOver = std::move(fnKeep);
        m_fnHandedOver = std::move(fnTaken);
    }
    // The title a printer job goes to CUPS with: the document's name, and the job key.
    QString SpoolerTitle() const;
    // Asked while a printer job that CUPS took is followed: true leaves the job to its queue at once (the
    // program is to end), where it prints as the queue goes on and counts as handed over, rather than
    // cancelling a job whose sheets may be coming out already.
    void SetLeaveToSpooler(std::function<bool()> fnLeave) { m_fnLeaveToSpooler = std::move(fnLeave); }
    // Shows a message that the user must see (a queue that refused the job).
    void SetMessageShower(std::function<void(const QString&)> fnShow) { m_fnShowMessage = std::move(fnShow); }
    // The CUPS job of a printer job (0 before or without one).
    int GetSpoolerJob() const { return m_nSpoolerJob; }
    // Whether the job's sheets reached their end: a file job's file under its final name, a printer job
    // taken by CUPS and not cancelled or aborted while it was followed (see the class). Nothing else of the
    // job was printed.
    bool IsOutput() const { return m_bOutput; }
    // Whether an output printer job was left to its queue before the queue had printed it (a stop while the
    // queue held it): it prints, or not, as the queue goes on.
    bool IsLeftInQueue() const { return m_bLeftInQueue; }
    // The pages the composed document holds otherwise than as they were placed, or not at all.
    const std::vector<PdfPageNote>& GetPageNotes() const { return m_pageNotes; }
    // The invoices the job left out, one note each (the first page that could not go out and why), in the
    // order they were met: none of their pages is in the job's output.
    const std::vector<PdfPageNote>& GetInvoicesLeftOut() const { return m_invoicesLeftOut; }
    // Whether nothing was left to print once those invoices were left out: nothing went anywhere, and
    // nothing failed.
    bool IsLeftEmpty() const { return m_bLeftEmpty; }
    // Why the job was not output (empty when it was, or was cancelled by the user).
    const QString& GetLastError() const { return m_strLastError; }

    // A job's document composed before its turn: the file it lies in (removed with it unless handed over),
    // and what composing it found.
    struct Composed
    {
        Composed() = default;
        Composed(const Composed&) = delete;
        Composed& operator=(const Composed&) = delete;
        ~Composed();
        QString m_strFile;
        std::vector<PdfPageNote> m_pageNotes;
        std::vector<PdfPageNote> m_invoicesLeftOut;
        bool m_bLeftEmpty = false;
    };
    // Composes the job's document now into a file of its own in strFolder, leaving out the invoices whose
    // pages cannot go out as they stand (reported only when the document is run), and holds it for
    // TakeComposed: 1 when composed or left empty, 0 when cancelled, kNotComposed when it could not be
    // composed or kept (the job is then composed at its turn, as ever).
    static constexpr int kNotComposed = -2;
    int ComposeAhead(const QString& strFolder);
    std::shared_ptr<Composed> TakeComposed() { return std::move(m_pComposed); }
    // Run hands over this document, as it stands, instead of composing one.
    void UseComposed(std::shared_ptr<Composed> pComposed) { m_pComposed = std::move(pComposed); }

    // The final path of a file job.
    QString FinalPath() const;
    QString TempPath() const;

private:
    bool Aborted() const;
    // Waits, the abort procedure letting the event loop turn every few milliseconds; ends early on an abort.
    void PauseTurning(int nMilliseconds) const;
    // The job's sheets composed; null after an abort (bCancelled set) or a failure.
    std::unique_ptr<CPdfSheetComposer> ComposePdf(bool& bCancelled);
    QByteArray ComposePlt(bool& bCancelled);
    // One composition of each kind of job; kComposeAgain once an invoice was left out.
    static constexpr int kComposeAgain = -1;
    int RunPrinter();
    int RunPlt();
    int RunPdfFile();
    // A file job's document composed ahead, handed over as it stands.
    int RunComposedPdfFile();
    // One composition ahead into strFile; kComposeAgain once an invoice was left out.
    int ComposeAheadOnce(const QString& strFile);
    // Leaves out the invoices of the pages that did not go out as they are: whether the job is to be
    // composed again (false where the pages cannot leave them out, or none is new).
    bool LeaveOutInvoices(const std::vector<PdfPageNote>& notes);
    // Said once for each invoice, with the page that could not go out.
    void ReportInvoicesLeftOut(const std::vector<PdfPageNote>& invoices);
    int FinishFile();
    // Ends a file job whose file was never made: reported at once, never awaited.
    int FileNotWritten(const QString& strPath);
    // The text of an output whose file could not be written for strCause; a full disk is named, and is
    // then why the job was not output.
    QString WriteFailed(const QString& strCause);
    // A page of the job drawn without its picture (past its bounds, or not at all): the job fails, said
    // for strWhere (its file or printer).
    int PageNotDrawn(const QString& strWhere);
    void Report(int nCode, const QString& strText, const QString& strPath);
    // Pages the composed document holds otherwise than as they are, or not at all.
    void ReportPageNotes(const std::vector<PdfPageNote>& notes);
    void Cancelled();
    // Cancelled once its file was (or was not: empty) written: the file goes, and the cancel is reported.
    int CancelledAfterWriting(const QString& strWritten);
    void DocumentEnded();
    void Output() { m_bOutput = true; }
    // Follows a printer job that CUPS took until it ends, is cancelled or is left in its queue.
    int FollowPrinterJob(QvSpooler& spooler);
    // The keeper asked; false when it keeps the job from going, the reason reported for strWhere.
    bool KeepHandOver(const HandOver& what, const QString& strWhere);

    COutputJobRequest m_request;
    COutputJobPages& m_pages;
    OutputAbortProc m_abortProc;
    std::function<void()> m_fnDocumentEnded;
    WaitAsker m_fnAskWaiting;
    std::function<bool()> m_fnLeaveToSpooler;
    std::function<void(const QString&)> m_fnShowMessage;
    HandOverKeeper m_fnKeepHandOver;
    std::function<void(int)> m_fnHandedOver;
    CKestrinContex* m_pContext;
    int m_nSpoolerJob = 0;
    bool m_bOutput = false;
    bool m_bLeftInQueue = false;
    bool m_bPageNotDrawn = false;
    bool m_bLeftEmpty = false;
    std::vector<PdfPageNote> m_pageNotes;
    std::vector<PdfPageNote> m_invoicesLeftOut;
    QString m_strLastError;
    // The document composed ahead (by ComposeAhead, or handed to Run).
    std::shared_ptr<Composed> m_pComposed;
    bool m_bComposingAhead = false;
};

// Our virtual PDF printer: the printer that PDF settings name ("PDFCreator" when they name none). Printing
// a job on it writes the job's PDF to the temporary file that the printing pass waits for.
class CVirtualPdfPrinter
{
public:
    static QString GetPrinterName(const QString& strVirtualPrinterName);
    // Writes the document under strPath; false when the file exists or cannot be written, or when a page
    // had to be left out of it (the composer's notes say which): nothing stands under strPath then.
    static bool Print(CPdfSheetComposer& composer, const QString& strPath, QString* pError = nullptr);
};

// Runs fnWork on a thread of its own while the calling thread keeps its event loop turning through the abort
// procedure (called every few milliseconds until the user cancels). A cancel sets the flag fnWork is given,
// for it to stop at its next chance; the call returns only when fnWork has ended, false when the user
// cancelled meanwhile. What fnWork throws is thrown again here. fnWork reaches no widget.
bool RunBesideEventLoop(const std::function<void(const std::atomic<bool>& bCancelled)>& fnWork,
                        const OutputAbortProc& abortProc);
// How many such works run at this moment.
int OutputWorksBesideEventLoop();

// The line that says an invoice was left out of output, naming the page that could not go out and why, and
// the pages of it that earlier jobs put out, if any.
QString InvoiceLeftOutText(const PdfPageNote& note, const std::set<int>& pagesOut = {});

// The text of an error or warning code from the string table, or the built-in text.
QString OutputCodeText(int nCode, const char16_t* pszBuiltIn);
