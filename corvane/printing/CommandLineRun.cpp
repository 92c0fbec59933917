#include "corvane/printing/CommandLineRun.h"

#include "corvane/printing/ExportSession.h"
#include "corvane/printing/PrintingPass.h"
#include "corvane/printing/SheafrunViewCore.h"
#include "corvane/printing/SheetOptions.h"
#include "corvane/shell/AppPrinter.h"
#include "corvane/shell/InvoiceFolderScan.h"
#include "corvane/shell/KestrinProgressMeter.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/LogManager.h"
#include "corvane/shell/OutputLine.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/QvMD5.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "morrowfen/settings/SettingConfig.h"
#include "platform/spooler/Spooler.h"
#include "resources/TextIds.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include <sys/stat.h>

namespace
{
volatile std::sig_atomic_t s_bStopRequested = 0;

// The reason of an invoice whose sheets did not reach their output.
constexpr int kNotOutput = QvCode::PdfOutputFailed;

QString Text(int nId)
{
    return LoadResString(nId);
}

// Whether the path names a file (or a link to one): not a folder, fifo, device or socket. Asked of the file
// system without opening anything; the file as listed, so that a later opening reads that file or none.
bool IsRegularFile(const QString& strPath, QvListedFile* pListed = nullptr)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(strPath).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (pListed)
        *pListed = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
}

QString IsoUtc(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODate);
}

// The text of a code as the output pane gives it.
QString CodeText(int nCode, const char16_t* lpszDefault)
{
    const QString strText =
        CResourceString(CSharedGlobals::ResourceIDFromErrorWarningCode(nCode), QString()).Text();
    return strText.isEmpty() ? QString::fromUtf16(lpszDefault) : strText;
}

// The warnings the intake gives a duplicate: printed before (by the file's bytes or by the invoice) and
// another file of the task with the same invoice.
bool IsDuplicateWarning(int nCode)
{
    return nCode == QvCode::AlreadyPrinted || nCode == QvCode::InvoicePrintedBefore ||
           nCode == QvCode::InvoiceTwiceInTask;
}

const char* ColourWord(int nMode)
{
    switch (nMode)
    {
    case QvColorMode::Colour:
        return "colour";
    case QvColorMode::Grey:
        return "grey";
    default:
        return "bw";
    }
}

template <class T> QvSmartPtr<T> OpenAs(const CInforDbObjectID& id, QvDw::OpenMode mode = QvDw::eRead)
{
    return QvSmartPtr<T>(id.SafeOpenObject(mode, false));
}

// One record the intake or the output said, kept for the invoice it was about.
struct SaidRecord
{
    int m_nCode = 0;
    QString m_strText;
};

// What the run knows of one invoice file.
struct InvoiceEntry
{
    QString m_strPath;
    QString m_strMd5;
    bool m_bRefusedBeforeIntake = false;
    // Not a file (a fifo, a device, a socket): never opened, so without a digest.
    bool m_bNotOpened = false;
    // The file the listing found under the path.
    QvListedFile m_listed;
    std::vector<SaidRecord> m_records;
    // Filled after the intake: the document read, its windows in page order.
    CInforDbObjectID m_document;
    int m_nPages = 0;
    // Left out of the output: one of its pages could not go out as it stands.
    std::optional<SaidRecord> m_leftOut;
    // The jobs ended before it was left out: its pages on their sheets went out with them.
    std::size_t m_nJobsBeforeLeftOut = 0;
    // Pages printed before a crash, left out of this run.
    int m_nPagesBefore = 0;
    // Said to be printed for good.
    bool m_bAnnounced = false;
    // Who the invoice says it is, kept for a duplicate whose document leaves the task.
    QJsonValue m_identity;
    // What the invoice duplicates: a print the log holds (by the file's bytes, or by the invoice), or an
    // invoice earlier in this run (m_nOriginal, by the invoice, or by the bytes where no invoice was read).
    enum EDuplicate : int
    {
        eNoDuplicate = 0,
        eLoggedFile,
        eLoggedInvoice,
        eInvoiceInRun,
        eFileInRun,
    };
    int m_nDuplicate = eNoDuplicate;
    std::size_t m_nOriginal = 0;
    QString m_strKey;
    // The log's first print of the invoice, for eLoggedInvoice.
    QJsonObject m_loggedInvoice;
    // Left out as a duplicate (--duplicates skip).
    bool m_bSkipped = false;
};

// One page's place, as the report gives it.
struct Placement
{
    int m_nPage = 0;
    int m_nSheet = 0; // from 1
    double m_dX = 0, m_dY = 0, m_dWidth = 0, m_dHeight = 0, m_dScale = 1;
    bool m_bTurned = false;
};

// One job of the printing pass as it ended.
struct JobResult
{
    QString m_strTo;
    QString m_strFile;
    int m_nFirstSheet = 0;
    int m_nLastSheet = 0;
    int m_nSpoolerJob = 0;
    bool m_bOutput = false;
    // Output, but still in its queue when the run ended.
    bool m_bPending = false;
    QString m_strError;
    // The job printed the summary sheets in front of its own.
    bool m_bSummary = false;
};
} // namespace

void CCommandLineRun::RequestStop()
{
    s_bStopRequested = 1;
}

bool CCommandLineRun::StopRequested()
{
    return s_bStopRequested != 0;
}

QString FolderTakesFiles(const QString& strFolder, bool bMake)
{
    std::error_code error;
    if (bMake)
        std::filesystem::create_directories(QFile::encodeName(strFolder).toStdString(), error);
    if (error)
        return QString::fromStdString(error.message());
    if (!QFileInfo(strFolder).isDir())
        return QString::fromLocal8Bit(std::strerror(QFileInfo::exists(strFolder) ? ENOTDIR : ENOENT));
    // A few bytes written through, so that a full disk shows too.
    QTemporaryFile probe(QDir(strFolder).filePath(QStringLiteral(".corvane-XXXXXX")));
    if (!probe.open() || probe.write("{}\n", 3) != 3 || !probe.flush())
        return probe.errorString();
    return QString();
}

QJsonValue InvoiceIdentityJson(const CDrawingDoc& document)
{
    const DwInvoiceIdentity& identity = document.GetInvoiceIdentity();
    if (!identity.IsKnown())
        return QJsonValue::Null;
    // Fields not read are empty strings, as the contract writes a code an invoice does not have.
    return QJsonObject{{QStringLiteral("source"), identity.m_strSource},
                       {QStringLiteral("type"), identity.m_strType},
                       {QStringLiteral("code"), identity.m_strCode},
                       {QStringLiteral("number"), identity.m_strNumber},
                       {QStringLiteral("date"), identity.DateText()},
                       {QStringLiteral("amount"), identity.AmountText()},
                       {QStringLiteral("check"), identity.m_strCheck},
                       {QStringLiteral("seller"), identity.m_strSellerName},
                       {QStringLiteral("seller_tax_id"), identity.m_strSellerTaxId}};
}

// The run's task document host, batch print view and export host in one: lines go to the console, each
// intake record is kept for the file it is about, nothing is ever asked, and nothing is shown.
class CCommandLineRun::CImpl : public CSheafrunViewCore,
                               public CPressyardDocHost,
                               public CPrintingPassHost,
                               public CExportSessionHost
{
public:
    CImpl(const CCommandLineRequest& request, CCommandLineConsole& console)
        : m_request(request), m_console(console), m_document(this)
    {
    }
    ~CImpl() override
    {
        // The task goes before the view: the view lets go of it first.
        m_document.OnCloseDocument();
        AttachDocument(nullptr);
    }

    int Run();
    QJsonObject Report();

    // CPressyardDocHost
    void ShowReport(const CReport& report) override
    {
        // Skipping, the intake's duplicate warnings are said once it is known what each file duplicates,
        // as the line that leaves it out.
        CReport shown;
        for (unsigned i = 0; i < report.nRecords(); ++i)
        {
            const bool bHeld =
                m_pCurrent && m_request.m_bSkipDuplicates && IsDuplicateWarning(report.recordCode(i));
            if (!bHeld)
                shown.addRecord(report.recordCode(i), report.recordDesc(i), report.recordUserMessage1(i),
                                report.recordUserMessage2(i));
            if (report.recordCode(i) == QvCode::Message)
                continue;
            if (m_pCurrent)
                m_pCurrent->m_records.push_back({report.recordCode(i), report.recordDesc(i)});
            else if (InvoiceEntry* pEntry = report.recordCode(i) == QvCode::InvoicePrintedMeanwhile
                                                ? EntryNamedBy(report.recordDesc(i))
                                                : nullptr)
                pEntry->m_records.push_back({report.recordCode(i), report.recordDesc(i)});
            // What output says of an invoice's page (drawn as a picture, left out) names its file.
            else if (const auto it = m_byPath.find(report.recordUserMessage2(i)); it != m_byPath.end())
                m_entries[it->second].m_records.push_back({report.recordCode(i), report.recordDesc(i)});
            else if (m_bPrinted && report.recordCode(i) < QvCode::FirstWarning)
                m_outputErrors.push_back({report.recordCode(i), report.recordDesc(i)});
        }
        CPressyardDocHost::ShowReport(shown);
    }
    void ShowLogRecords(const CReport& report) override { ShowReport(report); }
    void AddOutputLine(const QString& strLine, int /*nKind*/) override { m_console.Line(strLine); }
    void IntakeFileBegins(const QString& strPath) override
    {
        auto it = m_byPath.find(strPath);
        m_pCurrent = it == m_byPath.end() ? nullptr : &m_entries[it->second];
        m_console.Progress(++m_nIntakeDone, m_nIntakeTotal, Text(IDS_CLI_READING));
    }
    void FeedIntake(const std::function<bool()>& fnStep, const std::function<void()>& fnDone) override
    {
        while (!StopRequested() && fnStep())
        {
        }
        fnDone();
    }
    bool CancelRequested() override { return StopRequested(); }
    bool IntakeStopped() override { return StopRequested(); }

    // CSheafrunViewCore, CPrintingPassHost and CExportSessionHost
    using CSheafrunViewCore::Arrange;
    CPressyardProject* GetProject() override { return &m_document.Project(); }
    void Arrange() override { CSheafrunViewCore::Arrange(nullptr); }
    void OnFilePrint() override
    {
        TakePlacements();
        CDocReport report(*this);
        CPrintingPass(*this, report).OnFilePrint();
        report.Flush();
    }
    int AbortProc() override
    {
        if (!m_bDispatching)
        {
            // The pass's step-done message, which the window's event loop would deliver.
            m_bDispatching = true;
            while (m_nPosted > 0)
            {
                --m_nPosted;
                m_session.StepDone();
            }
            m_bDispatching = false;
        }
        return StopRequested() && StopsNow() ? 0 : 1;
    }
    void ClearUserAbort() override {}
    void OpenFolder(const QString& /*strFolder*/) override {}
    void OutputLine(const QString& strText) override { m_console.Line(strText); }
    const CPrintPageList& GetPages() override { return Sheets(); }
    QString GetDocumentTitle() override
    {
        return m_document.GetTitle().isEmpty() ? QStringLiteral("corvane") : m_document.GetTitle();
    }
    CExportSession* GetExportSession() override { return &m_session; }
    bool SelectPrinterByName(const QString& strPrinter) override
    {
        return TheAppPrinter().SelectPrinterByName(strPrinter);
    }
    bool SetDefaultPrinterPaper(int nLength, int nWidth, int nPaperSize, int nOrientation,
                                int nQuality) override
    {
        return TheAppPrinter().SetDefaultPrinterPaper(nLength, nWidth, nPaperSize, nOrientation, nQuality);
    }
    void PostExportStepDone() override { ++m_nPosted; }
    void SetExportProgressRange(int nRange) override
    {
        m_nOutputTotal = nRange;
        m_nOutputDone = 0;
    }
    void StepExportProgress(const QString& /*strLabel*/) override
    {
        ++m_nOutputDone;
        m_console.Progress(m_nOutputDone, std::max(m_nOutputTotal, m_nOutputDone), Text(IDS_CLI_OUTPUTTING));
    }
    void ShowMessage(const QString& strText) override { m_console.Line(strText); }
    void JobEnded(const CPrintTask& task, const COutputJob& job) override;
    void JobNotRun(const CPrintTask& task, const QString& strWhy) override;
    void InvoiceLeftOut(const QString& strPath, int nCode, const QString& strReason) override
    {
        const auto it = m_byPath.find(strPath);
        if (it != m_byPath.end() && !m_entries[it->second].m_leftOut)
        {
            m_entries[it->second].m_leftOut = SaidRecord{nCode, strReason};
            m_entries[it->second].m_nJobsBeforeLeftOut = m_jobs.size();
        }
    }
    void SheetLeftOut(const CPrintPage* pSheet) override
    {
        const auto it = m_sheetIndex.find(pSheet);
        if (it != m_sheetIndex.end())
            m_droppedSheets.insert(it->second);
    }
    void SummaryPrinted(int nSheets) override
    {
        m_nSummarySheets += nSheets;
        m_bSummaryInNextJob = true;
    }
    bool LeaveJobsToSpooler() override { return StopRequested(); }
    bool LogEachJob() override { return m_request.m_bLogEachJob; }
    bool NoInvoicePartlyOut() override { return !AnInvoicePartlyOut(); }
    std::map<QString, QString>
    PrintedMeanwhile(const std::vector<std::pair<QString, QString>>& files) override;
    QString LoggedPath(const QString& strPath) override
    {
        const auto it = m_request.m_loggedPaths.find(strPath);
        return it == m_request.m_loggedPaths.end() ? strPath : it->second;
    }
    void InvoicesLogged() override;
    QStringList SpreadQueues() override { return m_queues.size() >= 2 ? m_queues : QStringList(); }
    void SheetsHandedOver(const QString& strFromQueue, const QStringList& toQueues) override
    {
        m_console.Line(Text(IDS_CLI_HANDED_OVER).arg(strFromQueue, toQueues.join(QStringLiteral(", "))));
    }
    COutputJob::WaitAsker JobWaitAsker() override
    {
        // Over several queues a job that waits (a stopped queue, a held job) is taken back at once, and its
        // sheets go to the other queues.
        if (m_queues.size() < 2)
            return {};
        return CQueueSpread::TakeBackWaitingJobs();
    }

private:
    // The invoice whose path a record written after the intake begins with (the print log's rows name it so).
    InvoiceEntry* EntryNamedBy(const QString& strText)
    {
        const qsizetype nEnd = strText.indexOf(QStringLiteral(":   "));
        QString strPath = nEnd > 0 ? strText.left(nEnd) : QString();
        // The log names a file read under another path by the path it keeps.
        for (const auto& [strRead, strLogged] : m_request.m_loggedPaths)
        {
            if (strLogged == strPath)
                strPath = strRead;
        }
        const auto it = nEnd > 0 ? m_byPath.find(strPath) : m_byPath.end();
        return it == m_byPath.end() ? nullptr : &m_entries[it->second];
    }
    // The inputs turned into invoice files (folders left as they are, to be read once the settings are
    // known) and the task file: false, with its line said, when an input cannot be used.
    bool ListInputs(QStringList& files, QString& strTask);
    // The folders among the files read as the add-folder command reads them (with their sub-folders, the
    // program's own output left out and said), in their places: false, said, when none gives an invoice.
    bool ReadFolders(QStringList& files, const QString& strTask);
    // The request's overrides on the task's settings: false, said, when one cannot be applied.
    bool ApplyOverrides();
    void TakeDocuments();
    void TakePlacements();
    QString OutputName();
    int EffectiveColour();
    // Each invoice's status: "printed", "checked", "skipped" or "refused" (with its reason).
    QString StatusOf(const InvoiceEntry& entry, SaidRecord& reason) const;
    bool AnInvoicePartlyOut() const;
    // Whether a job that went out holds the place's sheet.
    bool IsOutput(const Placement& place) const;
    // The pages (from 1) of the invoice that went out in this run.
    std::set<int> PagesOut(const InvoiceEntry& entry) const;
    // The reason of an invoice that went out in part: the pages that did, as an invoice left out after
    // its first pages went out says them.
    QString PartlyOutText(const InvoiceEntry& entry, int nFirstNotOut, const QString& strWhy) const;
    // Whether every page of the invoice was printed before a crash.
    static bool PrintedWhole(const InvoiceEntry& entry)
    {
        return entry.m_nPages > 0 && entry.m_nPagesBefore >= entry.m_nPages;
    }
    // A job's first and last sheet (from 1, as the pass took them), its sheets that no output holds
    // passed over; 0 and 0 for none.
    std::pair<int, int> SheetRange(const CPrintTask& task) const;
    // A sheet's number in the report: the sheets no output holds are not counted.
    int ReportedSheet(int nSheet) const;
    // A job's first and last sheet as the report and the lines number them, the summary's counted.
    std::pair<int, int> ReportedRange(const JobResult& job) const;
    // The line of a job that ended, or did not run, with strEnd ("OK" or why).
    void SayJob(const JobResult& job, const QString& strEnd);
    bool IsLeftOut(const CInforDbObjectID& document) const;
    // Which of the sheets (from 1) jobs have output.
    std::vector<bool> OutputSheets() const;
    // Skipping duplicates, a file whose log rows name only some of its pages (a crash fell between its
    // sheets) is no duplicate of itself: the pages the log names are taken as printed before.
    void ResumePartlyLogged();
    // The pages printed before a crash taken out of the arrangement.
    void LeaveOutPrintedPages();
    // A warning for each invoice read whose identity could not be read.
    void WarnOfUnknownIdentities();
    // The entries read whose digest is among the files' (path, digest).
    std::vector<InvoiceEntry*> EntriesOf(const std::vector<std::pair<QString, QString>>& files);
    // Whether a stop asked for ends the output now. It waits while an invoice is out in part whose other
    // sheets are still to come, so that a restart finds it printed whole, not half (neither losing a page
    // nor printing one twice), but never for an invoice whose other sheets failed, and never longer than
    // kStopWaitMs after the stop was first seen: a run ends within two seconds of its signal.
    bool StopsNow();
    static constexpr qint64 kStopWaitMs = 1500;
    // What each invoice read duplicates, in the task's order (the first of an invoice or of a file's bytes
    // is the original); with --duplicates skip the duplicates leave the task, each with its line.
    void SettleDuplicates();
    // The log's first row of a file's bytes: its path, time and task; empty when none.
    QJsonObject LoggedFile(const QString& strMd5) const;
    // The invoice an entry duplicates, as the report names it; empty for one that duplicates none.
    QJsonObject DuplicateOf(const InvoiceEntry& entry) const;

    const CCommandLineRequest& m_request;
    // The pages of each file printed before: as asked, and those the log names of a file cut short.
    std::map<QString, std::set<int>> m_printedPages = m_request.m_printedPages;
    CCommandLineConsole& m_console;
    CPressyardDoc m_document;
    CExportSession m_session{this};
    std::vector<InvoiceEntry> m_entries;
    std::map<QString, std::size_t> m_byPath;
    std::set<CInforDbObjectID> m_taskDocuments;
    InvoiceEntry* m_pCurrent = nullptr;
    int m_nIntakeDone = 0;
    int m_nIntakeTotal = 0;
    int m_nOutputDone = 0;
    int m_nOutputTotal = 0;
    int m_nPosted = 0;
    bool m_bDispatching = false;
    bool m_bPrinted = false;
    bool m_bStopped = false;
    // The sheets as the printing pass took them, and each window's place on them.
    std::map<const CPrintPage*, int> m_sheetIndex;
    int m_nSheets = 0;
    // The sheets that held only invoices left out: no output holds them.
    std::set<int> m_droppedSheets;
    // The summary sheets printed in front of the first job: sheet 1 onwards, the invoices' sheets after them.
    int m_nSummarySheets = 0;
    bool m_bSummaryInNextJob = false;
    std::map<CInforDbObjectID, std::vector<Placement>> m_placements; // by drawing document
    std::vector<JobResult> m_jobs;
    // The queues of --to printer:A,B,C.
    QStringList m_queues;
    // The errors output said that no job holds (a folder that cannot be made, a queue gone).
    std::vector<SaidRecord> m_outputErrors;
    bool m_bNotOutput = false;
    // Since the output first saw the stop.
    QElapsedTimer m_sinceStop;
    QDateTime m_started;
    QDateTime m_ended;
    mutable std::optional<std::map<QString, QJsonObject>> m_loggedByHash;
};

bool CCommandLineRun::CImpl::ListInputs(QStringList& files, QString& strTask)
{
    for (const QString& strInput : m_request.m_inputs)
    {
        const QFileInfo info(strInput);
        const QString strPath = info.absoluteFilePath();
        if (!info.exists())
        {
            m_console.Line(Text(IDS_CLI_INPUT_MISSING).arg(strInput));
            return false;
        }
        if (info.isDir())
        {
            if (!info.isReadable() || !info.isExecutable())
            {
                m_console.Line(Text(IDS_CLI_FOLDER_UNREADABLE).arg(strInput));
                return false;
            }
            files.append(strPath);
            continue;
        }
        // Anything else than a file (a fifo, a device) is refused with the invoices, never opened.
        if (strPath.endsWith(QLatin1String(".qzt"), Qt::CaseInsensitive) && IsRegularFile(strPath))
        {
            if (!strTask.isEmpty())
            {
                m_console.Line(Text(IDS_CLI_TWO_TASKS).arg(strInput));
                return false;
            }
            strTask = strPath;
            continue;
        }
        files.append(strPath);
    }
    if (files.isEmpty() && strTask.isEmpty())
    {
        m_console.Line(Text(IDS_CLI_NO_INPUT));
        return false;
    }
    return true;
}

bool CCommandLineRun::CImpl::ReadFolders(QStringList& files, const QString& strTask)
{
    CPressyardProject& project = m_document.Project();
    QvSmartPtr<CPrintSettingConfig> print = OpenAs<CPrintSettingConfig>(project.PrintSettingConfig());
    QvSmartPtr<CPdfConvertConfig> pdf = OpenAs<CPdfConvertConfig>(project.PdfConvertConfig());
    const COwnOutputFilter own(print ? *print : MainUserPreference::m_cPrintSettingConfig,
                               pdf ? *pdf : MainUserPreference::m_cPdfConvertConfig);
    QStringList read;
    for (const QString& strPath : files)
    {
        if (!QFileInfo(strPath).isDir())
        {
            read.append(strPath);
            continue;
        }
        QStringList found, skipped;
        if (!ScanInvoiceFolder(strPath, true, nullptr, found, &own, &skipped))
        {
            m_console.Line(Text(IDS_CLI_FOLDER_UNREADABLE).arg(strPath));
            return false;
        }
        read += found;
        if (found.isEmpty())
            m_console.Line(Text(IDS_CLI_FOLDER_EMPTY).arg(strPath));
        // A fifo, socket or device in the folder is no invoice, but it is the run's too: refused, never
        // opened.
        QDirIterator special(strPath, QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (special.hasNext())
        {
            const QString strSpecial = special.next();
            const QFileInfo info = special.fileInfo();
            if (!info.isDir() && !IsRegularFile(strSpecial))
                read.append(strSpecial);
        }
        // Said as the add-folder command says it: once for each folder that held output.
        QStringList folders;
        for (const QString& strSkipped : skipped)
        {
            const QString strFolder = QFileInfo(strSkipped).absolutePath();
            if (!folders.contains(strFolder))
                folders.append(strFolder);
        }
        for (const QString& strFolder : folders)
        {
            const auto nCount = std::count_if(skipped.begin(), skipped.end(),
                                              [&](const QString& strSkipped)
                                              { return QFileInfo(strSkipped).absolutePath() == strFolder; });
            m_console.Line(Text(IDS_OWN_OUTPUT_SKIPPED).arg(strFolder).arg(nCount));
        }
    }
    files = read;
    // Folders that held no invoice were said each.
    return !files.isEmpty() || !strTask.isEmpty();
}

bool CCommandLineRun::CImpl::ApplyOverrides()
{
    CPressyardProject& project = m_document.Project();
    QvSmartPtr<CPrintSettingConfig> print =
        OpenAs<CPrintSettingConfig>(project.PrintSettingConfig(), QvDw::eWrite);
    QvSmartPtr<CPdfConvertConfig> pdf = OpenAs<CPdfConvertConfig>(project.PdfConvertConfig(), QvDw::eWrite);
    if (!print || !pdf)
    {
        m_console.Line(Text(IDS_CLI_TASK_FAILED).arg(m_document.GetPathName()));
        return false;
    }
    // Nobody is there to look at an opened folder.
    pdf->m_bAutoOpenPDFFilePath = 0;
    print->m_bAutoOpenPLTFilePath = 0;
    if (m_request.m_nColour >= 0)
    {
        print->m_nColorMode = m_request.m_nColour;
        pdf->m_nColorMode = m_request.m_nColour;
    }
    if (m_request.m_nSortMode >= 0)
        print->m_nArrangeSortMode = m_request.m_nSortMode;
    if (m_request.m_nInvoiceSortKey >= 0)
        print->m_nInvoiceSortKey = m_request.m_nInvoiceSortKey;
    // The values were checked when the arguments were read.
    if (!m_request.m_strCutLines.isEmpty())
        SheetOptions::ApplyCutLines(*print, m_request.m_strCutLines);
    if (m_request.m_bCutOrder)
        SheetOptions::ApplyCutOrder(*print);
    if (m_request.m_bStackOrder)
        SheetOptions::ApplyStackOrder(*print);
    if (m_request.m_bSummary)
        SheetOptions::ApplySummary(*print);
    if (!m_request.m_strDuplex.isEmpty())
        SheetOptions::ApplyDuplex(*print, m_request.m_strDuplex);
    const QString& strTarget = m_request.m_strToTarget;
    QStringList queues;
    if (m_request.m_strToKind == QLatin1String("printer"))
        queues = strTarget.split(u',');
    else if (m_request.m_strToKind.isEmpty() && project.TaskType == QvOutputKind::Printer &&
             !print->m_bPrintToPltFile && print->m_nPrinterOption == 0)
    {
        // Settings that name no printer yet (a new user's) print where the window proposes at its first
        // start, the user's CUPS default queue, and a check arranges on that queue's paper. The queue the
        // settings name is looked for before anything is read, as one named on the command line.
        if (print->m_strPrinterName.isEmpty())
        {
            const QString strDefault = QString::fromStdString(QvSpooler::Make()->DefaultPrinter());
            if (!strDefault.isEmpty())
                queues = QStringList{strDefault};
            else if (m_request.m_nMode == CCommandLineRequest::ePrint)
            {
                m_console.Line(Text(IDS_CLI_NO_PRINTER));
                return false;
            }
        }
        else if (m_request.m_nMode == CCommandLineRequest::ePrint)
            queues = QStringList{print->m_strPrinterName};
    }
    if (!queues.isEmpty())
    {
        std::unique_ptr<QvSpooler> pSpooler = QvSpooler::Make();
        m_queues = queues;
        QvMediaSize firstDefault;
        for (QString& strQueue : m_queues)
        {
            strQueue = strQueue.trimmed();
            QvPrinterInfo info;
            if (pSpooler->GetPrinter(strQueue.toStdString(), info) != QvPrinterStatus::Ok)
            {
                m_console.Line(Text(IDS_CLI_NO_QUEUE).arg(strQueue));
                return false;
            }
            if (&strQueue == &m_queues.first())
                firstDefault = info.defaultMedia;
        }
        project.TaskType = QvOutputKind::Printer;
        print->m_bPrintToPltFile = 0;
        print->m_nPrinterOption = 0;
        // Settings that name no printer yet hold no paper a printer was asked for: the queue's own default
        // paper, as the window takes it for a new user, and not the built-in size, which no queue may offer
        // as such.
        if (print->m_strPrinterName.isEmpty() && firstDefault.nWidth > 0 && firstDefault.nLength > 0)
        {
            print->m_nPaperSize = CAppPrinter::kCustomPaper;
            print->m_nPaperWidth = std::min(firstDefault.nWidth, firstDefault.nLength) / 10;
            print->m_nPaperLength = std::max(firstDefault.nWidth, firstDefault.nLength) / 10;
        }
        print->m_strPrinterName = m_queues.first();
    }
    else if (m_request.m_strToKind == QLatin1String("pdf"))
    {
        project.TaskType = QvOutputKind::Pdf;
        pdf->m_nPDFFilePathOption = 1;
        pdf->m_strPDFFilePath = QFileInfo(strTarget).absoluteFilePath();
        pdf->m_bUseSubDirectory = 0;
    }
    else if (m_request.m_strToKind == QLatin1String("plt"))
    {
        project.TaskType = QvOutputKind::Printer;
        print->m_bPrintToPltFile = 1;
        print->m_nPLTFilePathOption = 1;
        print->m_strPLTFilePath = QFileInfo(strTarget).absoluteFilePath();
        print->m_bUseSubDirectory = 0;
    }
    // The folder named on the command line is made whole where missing (the window's settings make only
    // its last level), and must take files before anything is read.
    if (m_request.m_strToKind == QLatin1String("pdf") || m_request.m_strToKind == QLatin1String("plt"))
    {
        const QString strFolder = QFileInfo(strTarget).absoluteFilePath();
        const QString strProblem = FolderTakesFiles(strFolder, true);
        if (!strProblem.isEmpty())
        {
            m_console.Line(Text(IDS_CLI_OUTPUT_FOLDER_BAD).arg(strFolder, strProblem));
            return false;
        }
    }
    print.Release();
    pdf.Release();
    if (project.TaskType == QvOutputKind::Printer)
        CheckPrinters(project);
    return true;
}

int CCommandLineRun::CImpl::Run()
{
    m_started = QDateTime::currentDateTimeUtc();
    struct Ended
    {
        QDateTime& time;
        ~Ended() { time = QDateTime::currentDateTimeUtc(); }
    } ended{m_ended};

    QStringList files;
    QString strTask;
    if (!ListInputs(files, strTask))
        return eNothingDone;

    // What the command line asks of the intake overrides the preferences for this run; they are never
    // written back.
    MainUserPreference::m_bShowSettingDlgWhileNewTask = false;
    MainUserPreference::m_nShowPrintOptionDlg = 0;
    // Every file is read and warned of, also one that will be skipped: the report keeps a skipped invoice's
    // identity and pages, and only the whole run shows which of two files comes first.
    MainUserPreference::m_nFileRehandleOption = 2;

    AttachDocument(&m_document);
    if (!strTask.isEmpty())
    {
        if (!m_document.OnOpenDocument(strTask) || m_document.GetPathName().isEmpty())
        {
            m_console.Line(Text(IDS_CLI_TASK_FAILED).arg(strTask));
            return eNothingDone;
        }
    }
    else if (!m_document.OnNewDocument())
    {
        m_console.Line(Text(IDS_CLI_TASK_FAILED).arg(QString()));
        return eNothingDone;
    }
    if (!m_request.m_strSettings.isNull())
    {
        const QString strFolder =
            QFileInfo(CSettingConfig::SettingsFilePath(m_request.m_strSettings, "PrintSettingConfig.xml", 0))
                .absolutePath();
        if (m_request.m_strSettings.trimmed().isEmpty() || !QFileInfo(strFolder).isDir())
        {
            m_console.Line(Text(IDS_CLI_NO_SETTINGS).arg(m_request.m_strSettings));
            return eNothingDone;
        }
        m_document.ApplySettingsSet(m_request.m_strSettings);
    }
    if (!ApplyOverrides())
        return eNothingDone;
    if (!ReadFolders(files, strTask))
        return eNothingDone;
    // A path given twice is one invoice.
    for (const QString& strPath : files)
    {
        if (m_byPath.count(strPath))
            continue;
        m_byPath.emplace(strPath, m_entries.size());
        InvoiceEntry entry;
        entry.m_strPath = strPath;
        // The digest of a file the intake reads is taken from what it read (TakeDocuments), not read here
        // once more before the intake starts.
        if (!IsRegularFile(strPath, &entry.m_listed))
        {
            // A fifo or a device would hold the run at its opening, or never end: it is not opened at all.
            entry.m_bRefusedBeforeIntake = true;
            entry.m_bNotOpened = true;
            entry.m_records.push_back({QvCode::CannotReadFromFile, Text(IDS_CLI_NOT_REGULAR)});
            m_console.Line(FormatOutputMessage(strPath + QStringLiteral(":   ") + Text(IDS_CLI_NOT_REGULAR),
                                               QvCode::CannotReadFromFile)
                               .m_strText);
        }
        else if (!IsAcceptedInvoiceExtension(strPath))
        {
            entry.m_strMd5 = QvMD5().ToMD5W(strPath, entry.m_listed);
            entry.m_bRefusedBeforeIntake = true;
            entry.m_records.push_back({QvCode::CannotReadFromFile, Text(IDS_CLI_NOT_INVOICE)});
            m_console.Line(FormatOutputMessage(strPath + QStringLiteral(":   ") + Text(IDS_CLI_NOT_INVOICE),
                                               QvCode::CannotReadFromFile)
                               .m_strText);
        }
        m_entries.push_back(std::move(entry));
    }

    // What a program that died had handed over is in the log before the intake looks for duplicates.
    if (m_request.m_nMode == CCommandLineRequest::ePrint)
        CLogManager::SettleLeftHandOvers(nullptr);
    // The task file's own documents, whose stored digests may be older than their files.
    for (const CInforDbObjectID& id : m_document.Project().DrawingDocList)
        m_taskDocuments.insert(id);
    QStringList intake;
    for (const InvoiceEntry& entry : m_entries)
    {
        if (!entry.m_bRefusedBeforeIntake)
            intake.append(entry.m_strPath);
    }
    m_nIntakeTotal = static_cast<int>(intake.size());
    if (!intake.isEmpty())
        m_document.AddFiles(intake);
    else
        CSheafrunViewCore::Arrange(nullptr);
    m_pCurrent = nullptr;
    TakeDocuments();
    ResumePartlyLogged();
    LeaveOutPrintedPages();
    WarnOfUnknownIdentities();
    if (StopRequested())
    {
        m_bStopped = true;
        m_console.Line(Text(IDS_CLI_STOPPED));
        return eStopped;
    }
    SettleDuplicates();

    // An invoice printed whole before a crash has nothing left to go on a sheet.
    bool bAnyRead = false;
    for (const InvoiceEntry& entry : m_entries)
        bAnyRead = bAnyRead || (entry.m_nPages > 0 && !PrintedWhole(entry));
    if (m_request.m_nMode == CCommandLineRequest::eCheck)
        TakePlacements();
    else if (bAnyRead)
    {
        m_bPrinted = true;
        m_session.QueueForPrintCommand();
        m_session.Begin();
        while (m_nPosted > 0 && !m_bDispatching)
            AbortProc();
    }
    if (StopRequested())
    {
        m_bStopped = true;
        m_console.Line(Text(IDS_CLI_STOPPED));
        return eStopped;
    }

    int nDone = 0, nRefused = 0, nSkipped = 0;
    for (const InvoiceEntry& entry : m_entries)
    {
        SaidRecord reason;
        const QString strStatus = StatusOf(entry, reason);
        if (strStatus == QLatin1String("refused"))
        {
            ++nRefused;
            m_bNotOutput = m_bNotOutput || reason.m_nCode == kNotOutput;
        }
        else if (strStatus == QLatin1String("skipped"))
            ++nSkipped;
        else
            ++nDone;
    }
    m_console.Line(Text(IDS_CLI_SUMMARY)
                       .arg(m_entries.size())
                       .arg(nDone)
                       .arg(nRefused)
                       .arg(nSkipped)
                       .arg(ReportedSheet(m_nSheets + 1) - 1 + m_nSummarySheets));
    // A job that failed while its sheets went out elsewhere cost no invoice.
    if (m_bNotOutput)
        return eOutputFailed;
    // Duplicates left out as asked are not a run that could do nothing.
    if (nDone == 0)
        return nSkipped > 0 && nRefused == 0 ? eSomeLeftOut : eNothingDone;
    return nRefused + nSkipped > 0 ? eSomeLeftOut : eAllDone;
}

void CCommandLineRun::CImpl::TakeDocuments()
{
    // Each file's document: the first of its name in the task.
    std::map<QString, CInforDbObjectID> byName;
    for (const CInforDbObjectID& id : m_document.Project().DrawingDocList)
    {
        QvSmartPtr<CDrawingDoc> document = OpenAs<CDrawingDoc>(id);
        if (!document)
            continue;
        const QString strPath = document->GetFileName();
        if (byName.count(strPath))
            continue;
        byName.emplace(strPath, id);
        // The invoices of a task file are the run's too, after the files given.
        if (!m_byPath.count(strPath))
        {
            m_byPath.emplace(strPath, m_entries.size());
            InvoiceEntry entry;
            entry.m_strPath = strPath;
            m_entries.push_back(std::move(entry));
        }
        InvoiceEntry& entry = m_entries[m_byPath[strPath]];
        entry.m_document = id;
        entry.m_nPages = static_cast<int>(document->GetViewPorts()->size());
        // A document this intake read holds the digest of the bytes it read.
        if (entry.m_strMd5.isEmpty() && !m_taskDocuments.count(id))
            entry.m_strMd5 = document->GetHashValue(0);
    }
    for (InvoiceEntry& entry : m_entries)
    {
        if (entry.m_strMd5.isEmpty() && !entry.m_bNotOpened)
            entry.m_strMd5 = QvMD5().ToMD5W(entry.m_strPath, entry.m_listed);
    }
}

void CCommandLineRun::CImpl::TakePlacements()
{
    m_sheetIndex.clear();
    m_placements.clear();
    m_droppedSheets.clear();
    int nSheet = 0;
    for (const std::unique_ptr<CPrintPage>& pPage : Sheets())
    {
        ++nSheet;
        m_sheetIndex[pPage.get()] = nSheet;
        // As a job draws the sheet: its origin at the paper's top-left corner.
        const DwPoint screen = pPage->ScreenOrigin();
        const DwPoint origin(pPage->PrintOrigin().x + screen.x - pPage->m_dAddLeftMargin,
                             pPage->PrintOrigin().y + screen.y - pPage->m_dAddTopMargin);
        for (const CPrintPageRow* pRow : pPage->m_rows)
        {
            for (const CInforDbObjectID& id : pRow->m_windows)
            {
                QvSmartPtr<CDrawingWindow> window = OpenWindow(id);
                if (!window)
                    continue;
                QvSmartPtr<CViewPort> viewPort = OpenAs<CViewPort>(window->GetViewPort());
                if (!viewPort)
                    continue;
                const CInforDbObjectID document = viewPort->GetDrawingDoc();
                QvSmartPtr<CDrawingDoc> pDocument = OpenAs<CDrawingDoc>(document);
                Placement place;
                if (pDocument)
                {
                    const std::vector<CInforDbObjectID>& pages = *pDocument->GetViewPorts();
                    const auto it = std::find(pages.begin(), pages.end(), window->GetViewPort());
                    place.m_nPage = it == pages.end() ? 0 : static_cast<int>(it - pages.begin()) + 1;
                }
                double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                window->GetRect(x0, y0, x1, y1);
                place.m_nSheet = nSheet;
                place.m_dX = (x0 - pRow->m_dX0) * pRow->m_dScale + origin.x + pRow->m_offset.x;
                place.m_dY = (y0 - pRow->m_dY0) * pRow->m_dScale + origin.y + pRow->m_offset.y;
                place.m_dWidth = (x1 - x0) * pRow->m_dScale;
                place.m_dHeight = (y1 - y0) * pRow->m_dScale;
                place.m_dScale = pRow->m_dScale * window->GetAutoFitScale();
                place.m_bTurned = window->IsRotated() != 0;
                m_placements[document].push_back(place);
            }
        }
    }
    m_nSheets = nSheet;
}

void CCommandLineRun::CImpl::JobEnded(const CPrintTask& task, const COutputJob& job)
{
    JobResult result;
    result.m_strTo = OutputName();
    if (task.m_nKind == CPrintTask::ePrinter)
        result.m_strTo = QStringLiteral("printer:") + task.m_strPrinterName;
    else
        result.m_strFile = job.FinalPath();
    std::tie(result.m_nFirstSheet, result.m_nLastSheet) = SheetRange(task);
    result.m_nSpoolerJob = job.GetSpoolerJob();
    result.m_bSummary = std::exchange(m_bSummaryInNextJob, false);
    result.m_bOutput = job.IsOutput();
    result.m_bPending = job.IsOutput() && job.IsLeftInQueue();
    result.m_strError = job.GetLastError();
    // Every output that failed says why.
    if (!result.m_bOutput && result.m_strError.isEmpty() && !StopRequested())
        result.m_strError = Text(IDS_CLI_NOT_OUTPUT);
    m_jobs.push_back(result);
    SayJob(m_jobs.back(), result.m_bOutput ? QStringLiteral("OK") : result.m_strError);
}

void CCommandLineRun::CImpl::JobNotRun(const CPrintTask& task, const QString& strWhy)
{
    JobResult result;
    result.m_strTo = task.m_nKind == CPrintTask::ePrinter ? QStringLiteral("printer:") + task.m_strPrinterName
                                                          : OutputName();
    std::tie(result.m_nFirstSheet, result.m_nLastSheet) = SheetRange(task);
    if (result.m_nFirstSheet == 0)
        return;
    result.m_strError = strWhy.isEmpty() ? Text(IDS_CLI_NOT_OUTPUT) : strWhy;
    m_jobs.push_back(result);
    SayJob(m_jobs.back(), result.m_strError);
}

std::pair<int, int> CCommandLineRun::CImpl::SheetRange(const CPrintTask& task) const
{
    int nFirst = 0, nLast = 0;
    for (const CPrintPage* pPage : task.m_pages)
    {
        const auto it = m_sheetIndex.find(pPage);
        if (it == m_sheetIndex.end() || m_droppedSheets.count(it->second))
            continue;
        nFirst = nFirst ? std::min(nFirst, it->second) : it->second;
        nLast = std::max(nLast, it->second);
    }
    return {nFirst, nLast};
}

int CCommandLineRun::CImpl::ReportedSheet(int nSheet) const
{
    return nSheet -
           static_cast<int>(std::distance(m_droppedSheets.begin(), m_droppedSheets.lower_bound(nSheet)));
}

std::pair<int, int> CCommandLineRun::CImpl::ReportedRange(const JobResult& job) const
{
    return {job.m_bSummary ? 1 : ReportedSheet(job.m_nFirstSheet) + m_nSummarySheets,
            ReportedSheet(job.m_nLastSheet) + m_nSummarySheets};
}

void CCommandLineRun::CImpl::SayJob(const JobResult& job, const QString& strEnd)
{
    const auto [nFirst, nLast] = ReportedRange(job);
    m_console.Line(Text(IDS_CLI_JOB_DONE)
                       .arg(job.m_strFile.isEmpty() ? job.m_strTo : job.m_strFile)
                       .arg(nFirst)
                       .arg(nLast)
                       .arg(strEnd));
}

bool CCommandLineRun::CImpl::IsLeftOut(const CInforDbObjectID& document) const
{
    for (const InvoiceEntry& entry : m_entries)
    {
        if (entry.m_document == document)
            return entry.m_leftOut.has_value();
    }
    return false;
}

QString CCommandLineRun::CImpl::OutputName()
{
    if (!m_request.m_strToKind.isEmpty())
        return m_request.m_strToKind + QLatin1Char(':') + m_request.m_strToTarget;
    CPressyardProject& project = m_document.Project();
    if (project.TaskType == QvOutputKind::Pdf)
    {
        QvSmartPtr<CPdfConvertConfig> pdf = OpenAs<CPdfConvertConfig>(project.PdfConvertConfig());
        return QStringLiteral("pdf:") + (pdf ? pdf->m_strPDFFilePath : QString());
    }
    QvSmartPtr<CPrintSettingConfig> print = OpenAs<CPrintSettingConfig>(project.PrintSettingConfig());
    if (print && print->m_bPrintToPltFile)
        return QStringLiteral("plt:") + print->m_strPLTFilePath;
    return QStringLiteral("printer:") + (print ? print->m_strPrinterName : QString());
}

int CCommandLineRun::CImpl::EffectiveColour()
{
    // Asked for, it is the run's colour also where the run ended before the settings took it.
    if (m_request.m_nColour >= 0)
        return m_request.m_nColour;
    CPressyardProject& project = m_document.Project();
    if (project.TaskType == QvOutputKind::Pdf)
    {
        QvSmartPtr<CPdfConvertConfig> pdf = OpenAs<CPdfConvertConfig>(project.PdfConvertConfig());
        return pdf ? pdf->m_nColorMode : QvColorMode::BlackWhite;
    }
    QvSmartPtr<CPrintSettingConfig> print = OpenAs<CPrintSettingConfig>(project.PrintSettingConfig());
    return print ? print->m_nColorMode : QvColorMode::BlackWhite;
}

std::vector<bool> CCommandLineRun::CImpl::OutputSheets() const
{
    std::vector<bool> output(static_cast<std::size_t>(m_nSheets) + 1, false);
    for (const JobResult& job : m_jobs)
    {
        for (int nSheet = std::max(job.m_nFirstSheet, 1); job.m_bOutput && nSheet <= job.m_nLastSheet &&
                                                          nSheet < static_cast<int>(output.size());
             ++nSheet)
            output[static_cast<std::size_t>(nSheet)] = true;
    }
    return output;
}

void CCommandLineRun::CImpl::InvoicesLogged()
{
    const std::vector<bool> output = OutputSheets();
    for (InvoiceEntry& entry : m_entries)
    {
        const auto it = entry.m_document.IsNull() ? m_placements.end() : m_placements.find(entry.m_document);
        // An invoice left out is not on the sheets that went out, though its places are.
        if (entry.m_bAnnounced || entry.m_leftOut || it == m_placements.end() ||
            static_cast<int>(it->second.size()) < entry.m_nPages - entry.m_nPagesBefore)
            continue;
        const bool bWhole = std::all_of(it->second.begin(), it->second.end(),
                                        [&](const Placement& place)
                                        {
                                            return place.m_nSheet > 0 &&
                                                   place.m_nSheet < static_cast<int>(output.size()) &&
                                                   output[static_cast<std::size_t>(place.m_nSheet)];
                                        });
        if (!bWhole)
            continue;
        entry.m_bAnnounced = true;
        m_console.InvoicePrinted(entry.m_strPath);
    }
}

void CCommandLineRun::CImpl::ResumePartlyLogged()
{
    // A watched folder's run is told what was printed before.
    if (m_request.m_nMode != CCommandLineRequest::ePrint || !m_request.m_bSkipDuplicates ||
        !m_request.m_printedPages.empty())
        return;
    for (InvoiceEntry& entry : m_entries)
    {
        const auto logged = [&entry]
        {
            return std::any_of(entry.m_records.begin(), entry.m_records.end(),
                               [](const SaidRecord& record)
                               { return record.m_nCode == QvCode::AlreadyPrinted; });
        };
        if (entry.m_document.IsNull() || entry.m_strMd5.isEmpty() || entry.m_nPages <= 0 || !logged())
            continue;
        CLogFilter filter;
        const QString strLogged = QvFileName::Shown(LoggedPath(entry.m_strPath));
        filter.strPathFilter = strLogged;
        CLogManager::EventList events;
        int nCount = 0;
        CLogManager::QueryWithWaiting(events, nCount, filter, nullptr);
        std::set<int> pages;
        bool bWhole = false;
        for (const QvSmartPtr<CAppEvent>& event : events)
        {
            const QvSmartPtr<CDrawingEventData> data =
                event ? event->GetDrawingData() : QvSmartPtr<CDrawingEventData>();
            if (!data || data->m_strFullPath != strLogged ||
                data->m_strHash.compare(entry.m_strMd5, Qt::CaseInsensitive) != 0)
                continue;
            if (data->m_nPage >= 1 && data->m_nPage <= entry.m_nPages)
                pages.insert(data->m_nPage);
            else
                bWhole = true;
        }
        if (bWhole || pages.empty() || static_cast<int>(pages.size()) >= entry.m_nPages)
            continue;
        m_printedPages[entry.m_strPath] = pages;
        // What the log holds of it is itself, not another print.
        entry.m_records.erase(std::remove_if(entry.m_records.begin(), entry.m_records.end(),
                                             [](const SaidRecord& record)
                                             { return IsDuplicateWarning(record.m_nCode); }),
                              entry.m_records.end());
    }
}

void CCommandLineRun::CImpl::LeaveOutPrintedPages()
{
    if (m_printedPages.empty())
        return;
    std::map<CInforDbObjectID, const std::set<int>*> byDocument;
    for (InvoiceEntry& entry : m_entries)
    {
        const auto it = m_printedPages.find(entry.m_strPath);
        if (it == m_printedPages.end() || entry.m_document.IsNull())
            continue;
        byDocument[entry.m_document] = &it->second;
        entry.m_nPagesBefore = static_cast<int>(std::count_if(
            it->second.begin(), it->second.end(), [&](int n) { return n >= 1 && n <= entry.m_nPages; }));
        if (entry.m_nPagesBefore > 0)
            m_console.PrintedBefore(entry.m_strPath, it->second, PrintedWhole(entry));
    }
    if (byDocument.empty())
        return;
    for (const CInforDbObjectID& id : ArrangedWindows())
    {
        QvSmartPtr<CDrawingWindow> window = OpenAs<CDrawingWindow>(id, QvDw::eWrite);
        if (!window)
            continue;
        QvSmartPtr<CViewPort> viewPort = OpenAs<CViewPort>(window->GetViewPort());
        const auto it = viewPort ? byDocument.find(viewPort->GetDrawingDoc()) : byDocument.end();
        if (it == byDocument.end())
            continue;
        QvSmartPtr<CDrawingDoc> document = OpenAs<CDrawingDoc>(it->first);
        if (!document)
            continue;
        const std::vector<CInforDbObjectID>& pages = *document->GetViewPorts();
        const auto page = std::find(pages.begin(), pages.end(), window->GetViewPort());
        if (page != pages.end() && it->second->count(static_cast<int>(page - pages.begin()) + 1))
            window->SetEnablePrint(0);
    }
    CSheafrunViewCore::Arrange(nullptr);
}

std::vector<InvoiceEntry*>
CCommandLineRun::CImpl::EntriesOf(const std::vector<std::pair<QString, QString>>& files)
{
    std::set<QString> digests;
    for (const auto& [strPath, strMd5] : files)
    {
        if (!strMd5.isEmpty())
            digests.insert(strMd5.toLower());
    }
    std::vector<InvoiceEntry*> entries;
    for (InvoiceEntry& entry : m_entries)
    {
        if (!entry.m_document.IsNull() && !entry.m_bSkipped && digests.count(entry.m_strMd5.toLower()))
            entries.push_back(&entry);
    }
    return entries;
}

std::map<QString, QString>
CCommandLineRun::CImpl::PrintedMeanwhile(const std::vector<std::pair<QString, QString>>& files)
{
    // A program that died was still ending when the run began (a sync to the disk holds it until it is
    // done), and let go of its jobs only now, after what each file duplicates was decided: what they printed
    // is printed. Skipping, those files leave the pass as the duplicates did before it; otherwise they print
    // with the warning the intake gives.
    std::map<QString, QString> leftOut;
    for (InvoiceEntry* pEntry : EntriesOf(files))
    {
        InvoiceEntry& entry = *pEntry;
        SaidRecord said{QvCode::AlreadyPrinted, entry.m_strPath + QStringLiteral(":   ") +
                                                    CodeText(QvCode::AlreadyPrinted, u"发票已经打印过")};
        if (m_request.m_bSkipDuplicates)
        {
            said = {QvCode::AlreadyPrintedSkipped,
                    entry.m_strPath + QStringLiteral(":   ") +
                        CodeText(QvCode::AlreadyPrintedSkipped, u"文件被打印过，忽略")};
            entry.m_nDuplicate = InvoiceEntry::eLoggedFile;
            entry.m_bSkipped = true;
            entry.m_document = CInforDbObjectID();
            leftOut.emplace(entry.m_strPath, said.m_strText);
        }
        else if (std::any_of(entry.m_records.begin(), entry.m_records.end(),
                             [](const SaidRecord& record)
                             { return record.m_nCode == QvCode::AlreadyPrinted; }))
            continue;
        else if (entry.m_nDuplicate == InvoiceEntry::eNoDuplicate)
            entry.m_nDuplicate = InvoiceEntry::eLoggedFile;
        entry.m_records.push_back(said);
        m_console.Line(FormatOutputMessage(said.m_strText, said.m_nCode).m_strText);
    }
    return leftOut;
}

void CCommandLineRun::CImpl::WarnOfUnknownIdentities()
{
    for (InvoiceEntry& entry : m_entries)
    {
        QvSmartPtr<CDrawingDoc> document =
            entry.m_document.IsNull() ? QvSmartPtr<CDrawingDoc>() : OpenAs<CDrawingDoc>(entry.m_document);
        if (!document || document->GetInvoiceIdentity().IsKnown())
            continue;
        const QString strText = Text(IDS_INVOICE_NO_IDENTITY);
        entry.m_records.push_back({QvCode::InvoiceIdentityUnknown, strText});
        m_console.Line(FormatOutputMessage(entry.m_strPath + QStringLiteral(":   ") + strText,
                                           QvCode::InvoiceIdentityUnknown)
                           .m_strText);
    }
}

bool CCommandLineRun::CImpl::IsOutput(const Placement& place) const
{
    for (const JobResult& job : m_jobs)
    {
        if (job.m_bOutput && place.m_nSheet >= job.m_nFirstSheet && place.m_nSheet <= job.m_nLastSheet)
            return true;
    }
    return false;
}

std::set<int> CCommandLineRun::CImpl::PagesOut(const InvoiceEntry& entry) const
{
    std::set<int> pages;
    const auto it = entry.m_document.IsNull() ? m_placements.end() : m_placements.find(entry.m_document);
    if (it == m_placements.end())
        return pages;
    for (const Placement& place : it->second)
    {
        if (place.m_nPage > 0 && IsOutput(place))
            pages.insert(place.m_nPage);
    }
    return pages;
}

QString CCommandLineRun::CImpl::PartlyOutText(const InvoiceEntry& entry, int nFirstNotOut,
                                              const QString& strWhy) const
{
    std::set<int> pages = PagesOut(entry);
    if (const auto before = m_printedPages.find(entry.m_strPath); before != m_printedPages.end())
        pages.insert(before->second.begin(), before->second.end());
    // Runs of pages as first to last: a long invoice stopped in its middle names hundreds of them.
    QStringList runs;
    for (auto page = pages.begin(); page != pages.end();)
    {
        const int nFirst = *page;
        int nLast = nFirst;
        while (++page != pages.end() && *page == nLast + 1)
            ++nLast;
        if (nLast - nFirst >= 2)
            runs << Text(IDS_PAGE_RUN).arg(nFirst).arg(nLast);
        else
        {
            for (int nPage = nFirst; nPage <= nLast; ++nPage)
                runs << QString::number(nPage);
        }
    }
    return Text(IDS_INVOICE_REST_LEFT_OUT)
        .arg(QFileInfo(entry.m_strPath).fileName())
        .arg(nFirstNotOut)
        .arg(runs.join(QStringLiteral("、")), strWhy);
}

bool CCommandLineRun::CImpl::AnInvoicePartlyOut() const
{
    const std::vector<bool> output = OutputSheets();
    for (const auto& [document, places] : m_placements)
    {
        // An invoice left out is never out whole: a stop need not wait for it.
        if (IsLeftOut(document))
            continue;
        bool bAnyOut = false, bAnyNot = false;
        for (const Placement& place : places)
        {
            const bool bOut = place.m_nSheet > 0 && place.m_nSheet < static_cast<int>(output.size()) &&
                              output[static_cast<std::size_t>(place.m_nSheet)];
            (bOut ? bAnyOut : bAnyNot) = true;
        }
        if (bAnyOut && bAnyNot)
            return true;
    }
    return false;
}

bool CCommandLineRun::CImpl::StopsNow()
{
    if (!m_sinceStop.isValid())
        m_sinceStop.start();
    if (m_sinceStop.elapsed() >= kStopWaitMs)
        return true;
    // Each sheet: 0 not tried yet, 1 in a job that failed, 2 output.
    std::vector<char> state(static_cast<std::size_t>(m_nSheets) + 1, 0);
    for (const JobResult& job : m_jobs)
    {
        for (int nSheet = std::max(job.m_nFirstSheet, 1); nSheet <= job.m_nLastSheet && nSheet <= m_nSheets;
             ++nSheet)
        {
            char& cState = state[static_cast<std::size_t>(nSheet)];
            cState = job.m_bOutput ? 2 : std::max<char>(cState, 1);
        }
    }
    for (const auto& [document, places] : m_placements)
    {
        bool bAnyOut = false, bAnyToCome = false;
        for (const Placement& place : places)
        {
            const char cState = place.m_nSheet > 0 && place.m_nSheet <= m_nSheets
                                    ? state[static_cast<std::size_t>(place.m_nSheet)]
                                    : 1;
            bAnyOut = bAnyOut || cState == 2;
            bAnyToCome = bAnyToCome || cState == 0;
        }
        if (bAnyOut && bAnyToCome)
            return false;
    }
    return true;
}

QString CCommandLineRun::CImpl::StatusOf(const InvoiceEntry& entry, SaidRecord& reason) const
{
    if (entry.m_bSkipped)
        return QStringLiteral("skipped");
    if (entry.m_document.IsNull())
    {
        // A file the intake had not come to when the run was stopped is no file that is not an invoice.
        reason = m_bStopped && entry.m_records.empty() && !entry.m_bRefusedBeforeIntake
                     ? SaidRecord{QvCode::FileOutputCancelled, Text(IDS_CLI_STOPPED)}
                     : SaidRecord{QvCode::FileOpenError, Text(IDS_CLI_NOT_INVOICE)};
        for (const SaidRecord& record : entry.m_records)
        {
            if (record.m_nCode >= QvCode::NoError)
            {
                reason = record;
                break;
            }
        }
        return QStringLiteral("refused");
    }
    // Pages printed before a crash are printed, also where nothing else of the run was.
    if (m_request.m_nMode == CCommandLineRequest::ePrint && PrintedWhole(entry))
        return QStringLiteral("printed");
    if (!m_bPrinted && m_request.m_nMode == CCommandLineRequest::eCheck)
        return QStringLiteral("checked");
    // A print stopped before its output began printed none of it.
    if (!m_bPrinted)
    {
        reason = {QvCode::FileOutputCancelled, Text(IDS_CLI_STOPPED)};
        return QStringLiteral("refused");
    }
    if (entry.m_leftOut)
    {
        reason = *entry.m_leftOut;
        return QStringLiteral("refused");
    }
    const auto it = m_placements.find(entry.m_document);
    if (it == m_placements.end() ||
        static_cast<int>(it->second.size()) < entry.m_nPages - entry.m_nPagesBefore)
    {
        reason = {QvCode::OutputPathError, Text(IDS_CLI_NOT_PLACED)};
        return QStringLiteral("refused");
    }
    const std::set<int> pagesOut = PagesOut(entry);
    for (const Placement& place : it->second)
    {
        if (!IsOutput(place))
        {
            // Why its own output failed: the last job meant to print its sheet; only where no job held the
            // sheet, the first error output said.
            reason = {kNotOutput, Text(IDS_CLI_NOT_OUTPUT)};
            bool bHeld = false;
            for (const JobResult& job : m_jobs)
            {
                if (place.m_nSheet < job.m_nFirstSheet || place.m_nSheet > job.m_nLastSheet)
                    continue;
                bHeld = true;
                reason.m_strText = job.m_strError.isEmpty() ? Text(IDS_CLI_NOT_OUTPUT) : job.m_strError;
            }
            if (!bHeld && !m_outputErrors.empty())
                reason.m_strText = m_outputErrors.front().m_strText;
            // Where no output said why, the stop is why.
            if (m_bStopped && (!bHeld || reason.m_strText == Text(IDS_CLI_NOT_OUTPUT)))
                reason.m_strText = Text(IDS_CLI_STOPPED);
            // Sheets of it that went out are on paper: the reason names their pages, so that nobody prints
            // them again.
            if (!pagesOut.empty())
                reason.m_strText = PartlyOutText(entry, place.m_nPage, reason.m_strText);
            return QStringLiteral("refused");
        }
    }
    return QStringLiteral("printed");
}

void CCommandLineRun::CImpl::SettleDuplicates()
{
    std::map<CInforDbObjectID, std::size_t> byDocument;
    for (std::size_t i = 0; i < m_entries.size(); ++i)
    {
        if (!m_entries[i].m_document.IsNull())
            byDocument.emplace(m_entries[i].m_document, i);
    }
    // The entry that carried each invoice and each file's bytes first.
    std::map<QString, std::size_t> firstOfKey;
    std::map<QString, std::size_t> firstOfMd5;
    std::vector<std::pair<std::size_t, QString>> loggedInvoices;
    std::vector<std::size_t> duplicates;
    for (const CInforDbObjectID& id : m_document.Project().DrawingDocList)
    {
        const auto it = byDocument.find(id);
        QvSmartPtr<CDrawingDoc> document =
            it == byDocument.end() ? QvSmartPtr<CDrawingDoc>() : OpenAs<CDrawingDoc>(id);
        if (!document)
            continue;
        const std::size_t nEntry = it->second;
        InvoiceEntry& entry = m_entries[nEntry];
        entry.m_identity = InvoiceIdentityJson(*document);
        // A red-letter invoice has a number of its own: it is never the one it cancels.
        const QString strKey = document->GetInvoiceIdentity().Key();
        entry.m_strKey = strKey;
        const auto said = [&entry](int nCode)
        {
            return std::any_of(entry.m_records.begin(), entry.m_records.end(),
                               [nCode](const SaidRecord& record) { return record.m_nCode == nCode; });
        };
        if (said(QvCode::AlreadyPrinted))
            entry.m_nDuplicate = InvoiceEntry::eLoggedFile;
        else if (said(QvCode::InvoicePrintedBefore) && !strKey.isEmpty())
        {
            entry.m_nDuplicate = InvoiceEntry::eLoggedInvoice;
            loggedInvoices.emplace_back(nEntry, strKey);
        }
        else if (const auto first = firstOfKey.find(strKey); !strKey.isEmpty() && first != firstOfKey.end())
        {
            entry.m_nDuplicate = InvoiceEntry::eInvoiceInRun;
            entry.m_nOriginal = first->second;
        }
        else if (const auto same = firstOfMd5.find(entry.m_strMd5);
                 !entry.m_strMd5.isEmpty() && same != firstOfMd5.end())
        {
            entry.m_nDuplicate = InvoiceEntry::eFileInRun;
            entry.m_nOriginal = same->second;
        }
        if (!strKey.isEmpty())
            firstOfKey.emplace(strKey, nEntry);
        if (!entry.m_strMd5.isEmpty())
            firstOfMd5.emplace(entry.m_strMd5, nEntry);
        if (entry.m_nDuplicate != InvoiceEntry::eNoDuplicate)
            duplicates.push_back(nEntry);
    }
    if (!loggedInvoices.empty())
    {
        QStringList keys;
        for (const auto& [nEntry, strKey] : loggedInvoices)
            keys.append(strKey);
        const std::vector<std::optional<CLogManager::PrintedInvoice>> printed =
            CLogManager::FindPrintedInvoices(keys);
        for (std::size_t i = 0; i < loggedInvoices.size() && i < printed.size(); ++i)
        {
            if (const std::optional<CLogManager::PrintedInvoice>& first = printed[i])
                m_entries[loggedInvoices[i].first].m_loggedInvoice =
                    QJsonObject{{QStringLiteral("path"), first->m_strFullPath},
                                {QStringLiteral("printed"), IsoUtc(first->m_time)},
                                {QStringLiteral("task"), first->m_strTaskName}};
        }
    }

    bool bRemoved = false;
    for (const std::size_t nEntry : duplicates)
    {
        InvoiceEntry& entry = m_entries[nEntry];
        const QString strFileName = QFileInfo(entry.m_strPath).fileName();
        const QString strOriginal = entry.m_nDuplicate == InvoiceEntry::eInvoiceInRun ||
                                            entry.m_nDuplicate == InvoiceEntry::eFileInRun
                                        ? QFileInfo(m_entries[entry.m_nOriginal].m_strPath).fileName()
                                        : QString();
        SaidRecord said;
        if (!m_request.m_bSkipDuplicates)
        {
            // The intake warned of the others; the same bytes under another name it cannot know of alone.
            if (entry.m_nDuplicate != InvoiceEntry::eFileInRun)
                continue;
            said = {QvCode::InvoiceTwiceInTask,
                    strFileName + QStringLiteral(":   ") + Text(IDS_FILE_TWICE_IN_TASK).arg(strOriginal)};
        }
        else
        {
            switch (entry.m_nDuplicate)
            {
            case InvoiceEntry::eLoggedFile:
                said = {QvCode::AlreadyPrintedSkipped,
                        entry.m_strPath + QStringLiteral(":   ") +
                            CodeText(QvCode::AlreadyPrintedSkipped, u"文件被打印过，忽略")};
                break;
            case InvoiceEntry::eLoggedInvoice:
            {
                const QJsonObject& first = entry.m_loggedInvoice;
                const QString strTask = first.value(QStringLiteral("task")).toString();
                said = {QvCode::InvoicePrintedBeforeSkipped,
                        strFileName + QStringLiteral(":   ") +
                            Text(IDS_INVOICE_PRINTED_BEFORE_SKIPPED)
                                .arg(entry.m_strKey,
                                     QDateTime::fromString(first.value(QStringLiteral("printed")).toString(),
                                                           Qt::ISODate)
                                         .toLocalTime()
                                         .toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                     strTask.isEmpty() ? Text(IDS_INVOICE_UNKNOWN_TASK) : strTask,
                                     QFileInfo(first.value(QStringLiteral("path")).toString()).fileName())};
                // The log that told the intake of the first print may be away now: its warning says it.
                for (const SaidRecord& record : entry.m_records)
                {
                    if (first.isEmpty() && record.m_nCode == QvCode::InvoicePrintedBefore)
                        said.m_strText = record.m_strText;
                }
                break;
            }
            case InvoiceEntry::eInvoiceInRun:
                said = {QvCode::InvoiceTwiceInTask,
                        strFileName + QStringLiteral(":   ") +
                            Text(IDS_INVOICE_TWICE_SKIPPED).arg(entry.m_strKey, strOriginal)};
                break;
            default:
                said = {QvCode::InvoiceTwiceInTask,
                        strFileName + QStringLiteral(":   ") + Text(IDS_FILE_TWICE_SKIPPED).arg(strOriginal)};
                break;
            }
            // The warnings held back give way to the line that leaves the file out.
            entry.m_records.erase(std::remove_if(entry.m_records.begin(), entry.m_records.end(),
                                                 [](const SaidRecord& record)
                                                 { return IsDuplicateWarning(record.m_nCode); }),
                                  entry.m_records.end());
            entry.m_bSkipped = true;
            QvSmartPtr<CDrawingDoc> document = OpenAs<CDrawingDoc>(entry.m_document);
            int nWindows = 0;
            if (document)
                m_document.RemoveDrawingDocument(document.Get(), &nWindows, 1);
            entry.m_document = CInforDbObjectID();
            bRemoved = true;
        }
        entry.m_records.push_back(said);
        m_console.Line(FormatOutputMessage(said.m_strText, said.m_nCode).m_strText);
    }
    if (bRemoved)
        CSheafrunViewCore::Arrange(nullptr);
}

QJsonObject CCommandLineRun::CImpl::LoggedFile(const QString& strMd5) const
{
    if (!m_loggedByHash)
    {
        // The log's earliest row of each digest, read once and only when a duplicate was said.
        m_loggedByHash.emplace();
        CLogManager::EventList events;
        int nCount = 0;
        CLogManager::Query(events, nCount, CLogFilter(), nullptr);
        for (const QvSmartPtr<CAppEvent>& event : events)
        {
            QvSmartPtr<CDrawingEventData> data =
                event ? event->GetDrawingData() : QvSmartPtr<CDrawingEventData>();
            if (!data || data->m_strHash.isEmpty() || m_loggedByHash->count(data->m_strHash))
                continue;
            QJsonObject row;
            row[QStringLiteral("path")] = data->m_strFullPath;
            row[QStringLiteral("printed")] = IsoUtc(event->m_EventTime);
            row[QStringLiteral("task")] = data->m_strTaskName;
            m_loggedByHash->emplace(data->m_strHash, row);
        }
    }
    const auto it = m_loggedByHash->find(strMd5);
    return it == m_loggedByHash->end() ? QJsonObject() : it->second;
}

QJsonObject CCommandLineRun::CImpl::DuplicateOf(const InvoiceEntry& entry) const
{
    switch (entry.m_nDuplicate)
    {
    case InvoiceEntry::eLoggedFile:
        return LoggedFile(entry.m_strMd5);
    case InvoiceEntry::eLoggedInvoice:
        return entry.m_loggedInvoice;
    case InvoiceEntry::eInvoiceInRun:
    case InvoiceEntry::eFileInRun:
    {
        // An invoice of this run: printed when its own row was logged, null while it has not been.
        const InvoiceEntry& original = m_entries[entry.m_nOriginal];
        const QJsonObject logged = m_bPrinted ? LoggedFile(original.m_strMd5) : QJsonObject();
        return QJsonObject{{QStringLiteral("path"), QvFileName::Shown(original.m_strPath)},
                           {QStringLiteral("printed"), logged.contains(QStringLiteral("printed"))
                                                           ? logged.value(QStringLiteral("printed"))
                                                           : QJsonValue(QJsonValue::Null)},
                           {QStringLiteral("task"), m_document.TaskName()}};
    }
    default:
        return QJsonObject();
    }
}

QJsonObject CCommandLineRun::CImpl::Report()
{
    QJsonObject report;
    report[QStringLiteral("version")] = 1;
    report[QStringLiteral("started")] = IsoUtc(m_started);
    report[QStringLiteral("ended")] = IsoUtc(m_ended.isValid() ? m_ended : QDateTime::currentDateTimeUtc());
    report[QStringLiteral("colour")] = QLatin1String(ColourWord(EffectiveColour()));
    const QString strOutput = OutputName();
    QJsonArray invoices;
    for (const InvoiceEntry& entry : m_entries)
    {
        QJsonObject invoice;
        invoice[QStringLiteral("path")] = QvFileName::Shown(entry.m_strPath);
        invoice[QStringLiteral("md5")] = entry.m_strMd5.isEmpty() ? QJsonValue() : QJsonValue(entry.m_strMd5);
        invoice[QStringLiteral("pages")] = entry.m_nPages;
        invoice[QStringLiteral("format")] = QFileInfo(entry.m_strPath).suffix().toLower();
        QvSmartPtr<CDrawingDoc> document =
            entry.m_document.IsNull() ? QvSmartPtr<CDrawingDoc>() : OpenAs<CDrawingDoc>(entry.m_document);
        invoice[QStringLiteral("identity")] = document                      ? InvoiceIdentityJson(*document)
                                              : entry.m_identity.isObject() ? entry.m_identity
                                                                            : QJsonValue();
        const QJsonObject original = DuplicateOf(entry);
        if (!original.isEmpty())
            invoice[QStringLiteral("duplicate_of")] = original;
        SaidRecord reason;
        invoice[QStringLiteral("status")] = StatusOf(entry, reason);
        if (invoice[QStringLiteral("status")] == QLatin1String("refused"))
            invoice[QStringLiteral("reason")] =
                QJsonObject{{QStringLiteral("code"), reason.m_nCode},
                            {QStringLiteral("text"), QvFileName::ShownIn(reason.m_strText)}};
        QJsonArray warnings;
        for (const SaidRecord& record : entry.m_records)
        {
            if (record.m_nCode < QvCode::FirstWarning)
                continue;
            QJsonObject warning{{QStringLiteral("code"), record.m_nCode},
                                {QStringLiteral("text"), QvFileName::ShownIn(record.m_strText)}};
            if (IsDuplicateWarning(record.m_nCode) || record.m_nCode == QvCode::AlreadyPrintedSkipped ||
                record.m_nCode == QvCode::InvoicePrintedBeforeSkipped)
            {
                if (!original.isEmpty())
                    warning[QStringLiteral("duplicate_of")] = original;
            }
            else if (record.m_nCode == QvCode::InvoicePrintedMeanwhile)
            {
                const QJsonObject logged = LoggedFile(entry.m_strMd5);
                if (!logged.isEmpty())
                    warning[QStringLiteral("duplicate_of")] = logged;
            }
            warnings.append(warning);
        }
        invoice[QStringLiteral("warnings")] = warnings;
        QJsonArray placements;
        const auto it = m_placements.find(entry.m_document);
        // An invoice left out has only the pages that jobs ended before put out; one that went out in part
        // only those that went out.
        const bool bPartlyOut = !entry.m_leftOut &&
                                invoice[QStringLiteral("status")] == QLatin1String("refused") &&
                                !PagesOut(entry).empty();
        if (!entry.m_document.IsNull() && it != m_placements.end())
        {
            for (const Placement& place : it->second)
            {
                QString strTo = strOutput;
                bool bOut = false;
                for (std::size_t j = 0; j < m_jobs.size(); ++j)
                {
                    const JobResult& job = m_jobs[j];
                    if (job.m_bOutput && place.m_nSheet >= job.m_nFirstSheet &&
                        place.m_nSheet <= job.m_nLastSheet &&
                        (!entry.m_leftOut || j < entry.m_nJobsBeforeLeftOut))
                    {
                        strTo = job.m_strTo;
                        bOut = true;
                    }
                }
                if ((entry.m_leftOut || bPartlyOut) && !bOut)
                    continue;
                placements.append(
                    QJsonObject{{QStringLiteral("page"), place.m_nPage},
                                {QStringLiteral("sheet"), ReportedSheet(place.m_nSheet) + m_nSummarySheets},
                                {QStringLiteral("output"), strTo},
                                {QStringLiteral("x_mm"), place.m_dX},
                                {QStringLiteral("y_mm"), place.m_dY},
                                {QStringLiteral("width_mm"), place.m_dWidth},
                                {QStringLiteral("height_mm"), place.m_dHeight},
                                {QStringLiteral("scale"), place.m_dScale},
                                {QStringLiteral("turned"), place.m_bTurned}});
            }
        }
        invoice[QStringLiteral("placements")] = placements;
        invoices.append(invoice);
    }
    report[QStringLiteral("invoices")] = invoices;
    report[QStringLiteral("sheets")] = ReportedSheet(m_nSheets + 1) - 1 + m_nSummarySheets;
    if (m_nSummarySheets > 0)
        report[QStringLiteral("summary_sheets")] = m_nSummarySheets;
    QJsonArray outputs;
    for (const JobResult& job : m_jobs)
    {
        const auto [nFirst, nLast] = ReportedRange(job);
        QJsonObject output{
            {QStringLiteral("to"), job.m_strTo},
            {QStringLiteral("sheets"), QJsonArray{nFirst, nLast}},
            {QStringLiteral("job"), job.m_nSpoolerJob > 0 ? QJsonValue(job.m_nSpoolerJob) : QJsonValue()},
            {QStringLiteral("state"), job.m_bPending  ? QStringLiteral("pending")
                                      : job.m_bOutput ? QStringLiteral("completed")
                                      : m_bStopped    ? QStringLiteral("cancelled")
                                                      : QStringLiteral("failed")}};
        if (!job.m_strFile.isEmpty())
            output[QStringLiteral("file")] = job.m_strFile;
        if (!job.m_bOutput && !job.m_strError.isEmpty())
            output[QStringLiteral("error")] = job.m_strError;
        outputs.append(output);
    }
    report[QStringLiteral("outputs")] = outputs;
    return report;
}

CCommandLineRun::CCommandLineRun(const CCommandLineRequest& request, CCommandLineConsole& console)
    : m_pImpl(std::make_unique<CImpl>(request, console))
{
}

CCommandLineRun::~CCommandLineRun() = default;

int CCommandLineRun::Run()
{
    return m_pImpl->Run();
}

QJsonObject CCommandLineRun::Report()
{
    return m_pImpl->Report();
}
