/*
 * Keeps the print log of the process: it turns events into store rows and back, and inserts, looks
 * up, queries and deletes them through one shared store object. The row operations run through
 * WithDatabase, which uses the connection of a run between EnterRun and LeaveRun and opens and
 * closes the store itself outside one. A job goes through RecordHandOver, which notes its rows in
 * a ledger, then HandedOverAs and HandOverEnded, which writes them to the log, and last
 * SettleCommittedHandOvers, which strikes it from the ledger. SettleLeftHandOvers finishes the
 * jobs that an ended program left there.
 */
#include "corvane/shell/LogManager.h"

#include "corvane/shell/KestrinProgressMeter.h"
#include "corvane/shell/LanguageResources.h"
#include "morrowfen/invoice/InvoiceIdentity.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "platform/logdb/HandOverLedger.h"
#include "platform/logdb/LogDb.h"
#include "platform/spooler/Spooler.h"
#include "resources/TextIds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include <unistd.h>

namespace
{
// Open moves the state on: the first success gives ePrepared, a failure of the first opening
// eUnusable. In eUnusable further calls answer 19 without another try or report, until Shutdown
// puts a fresh LogState in place.
enum
{
    eNotPrepared = 0,
    ePrepared = 1,
    eUnusable = 2,
};

// The host's per-user version folder, the parent of the folders of each kind.
constexpr int kVersionFolder = 0;

struct LogState
{
    // Runs nested at the moment; the store is opened when this goes from 0 to 1 and closed when it
    // returns to 0.
    int nUseCount = 0;
    int nState = eNotPrepared;
    std::unique_ptr<QvLogDb> pDb;
    QString strPath;
    // Inside a batch of a run: the invoice keys and digests of its rows, known as this program's own once the
    // batch is committed.
    bool bInBatch = false;
    QSet<QString> batchPrinted;
    // The jobs this program handed over for the location, and the rows each holds until its end.
    std::unique_ptr<QvHandOverLedger> pLedger;
    std::map<QString, std::vector<QvLogRow>> handedOver;
    // Jobs output whose rows are in the open batch, and those whose rows a batch committed.
    QStringList batchJobs;
    QStringList committedJobs;
    // Hand-over ledgers of other programs already said to be damaged: a file left for later is said once.
    QSet<QString> damagedLedgers;
};

// Invoice keys and digests the program already knows as printed: found by its look-ups (and warned of
// there) or logged by itself. A row that another program committed meanwhile is news only for the others.
QSet<QString>& KnownPrinted()
{
    static QSet<QString> s_known;
    return s_known;
}

QString PrintedMark(const std::string& strKey, const std::string& strHash)
{
    // The invoice key wins over the digest, and the prefixes keep the two kinds apart in one set.
    // Digests are lower-cased, so AB12 and ab12 both give "md5:ab12"; keys keep their case.
    return strKey.empty() ? QStringLiteral("md5:") + QString::fromStdString(strHash).toLower()
                          : QStringLiteral("key:") + QString::fromStdString(strKey);
}

LogState& State()
{
    static LogState state;
    return state;
}

// The database file set for this process; empty for the user's own.
QString& ChosenDatabasePath()
{
    static QString s_strPath;
    return s_strPath;
}

std::string Utf8(const QString& strText)
{
    return strText.toStdString();
}

void ReportFailure(CKestrinContex* pContext, int nCode, const QString& strDescription,
                   const QvLogDbError& error)
{
    // Without a report the failure is told by the returned code alone, so callers need not check
    // for one. The flush below shows the record at once.
    if (pContext == nullptr || pContext->m_pReport == nullptr)
        return;
    const QString strReason =
        QStringLiteral("Reson: %1 (%2)\n\n").arg(QString::fromStdString(error.strMessage)).arg(error.nCode);
    pContext->m_pReport->addRecord(nCode, strDescription, strReason,
                                   QString::fromStdString(error.strDescription));
    pContext->m_pReport->Flush();
}

// The folder beside the version folders, where the user's own log lies and rows wait for the log's server.
QString UserLogFolder()
{
    QString strFolder;
    if (CSharedGlobals::GetPersonalWorkFoldPath(static_cast<PersonalWorkFoldType>(kVersionFolder), strFolder,
                                                1) == 0 ||
        strFolder.isEmpty())
        return QString();
    // cleanPath has to come first: it drops a trailing slash, with which absolutePath would give
    // the folder itself. /a/log/3/ becomes /a/log/3, whose parent is /a/log.
    return QFileInfo(QDir::cleanPath(strFolder)).absolutePath();
}

QString FileNameOf(const std::string& strPath)
{
    return QFileInfo(QString::fromStdString(strPath)).fileName();
}

// What the store has to say, as records of the context's report (or, without one, of the host's report,
// which goes to the output pane). An invoice logged meanwhile by another program is told only where this
// program did not know it as printed.
CLogManager::NoticeShower& InstalledNoticeShower()
{
    static CLogManager::NoticeShower s_shower;
    return s_shower;
}

// The records of a report that has no place of its own: they go to the installed shower.
class CNoticeReport : public CKestrinReport
{
public:
    // With a shower installed, each record goes to it as code and text, and the report is emptied
    // so that a later flush does not show it twice; without one the base class shows the records
    // in the output pane.
    void Flush() override
    {
        if (const CLogManager::NoticeShower& shower = InstalledNoticeShower())
        {
            for (unsigned i = 0; i < nRecords(); ++i)
                shower(recordCode(i), recordDesc(i));
            Empty();
            return;
        }
        CKestrinReport::Flush();
    }
};

void ReportNotices(QvLogDb& db, CKestrinContex* pContext)
{
    const std::vector<QvLogNotice> notices = db.TakeNotices();
    if (notices.empty())
        return;
    CNoticeReport hostReport;
    // hostReport ends with this call, so its records have to be flushed below; the context's
    // report is flushed too, along with whatever it held before.
    CReport* pReport = pContext && pContext->m_pReport ? pContext->m_pReport : &hostReport;
    const QString strLocation =
        QString::fromStdString(QvMaskLogLocation(CLogManager::DatabasePath().toStdString()));
    bool bAny = false;
    for (const QvLogNotice& notice : notices)
    {
        switch (notice.nKind)
        {
        case QvLogNotice::eRowsWaiting:
            pReport->addRecord(QvCode::LogRowsWaiting,
                               LoadResString(IDS_LOG_ROWS_WAITING).arg(strLocation).arg(notice.nRows));
            bAny = true;
            break;
        case QvLogNotice::eRowsWritten:
            pReport->addRecord(QvCode::LogRowsWritten,
                               LoadResString(IDS_LOG_ROWS_WRITTEN).arg(strLocation).arg(notice.nRows));
            bAny = true;
            break;
        case QvLogNotice::ePrintedMeanwhile:
        {
            const QString strMark = PrintedMark(notice.row.strInvoiceKey, notice.row.strHash);
            // An invoice this program has already found, logged or told of is passed over. The
            // mark goes in before the text is built, so a second notice for the same invoice stays
            // silent.
            if (KnownPrinted().contains(strMark))
                break;
            KnownPrinted().insert(strMark);
            const QvLogRow& earlier = notice.earlier;
            // Gives computer and user as PC1/li, the user alone as li when no computer is logged,
            // and the text for another program when neither is.
            QString strWhere = QString::fromStdString(earlier.strEventComputer);
            if (!earlier.strEventUser.empty())
                strWhere += (strWhere.isEmpty() ? QString() : QStringLiteral("/")) +
                            QString::fromStdString(earlier.strEventUser);
            if (strWhere.isEmpty())
                strWhere = LoadResString(IDS_LOG_ANOTHER_PROGRAM);
            const QString strTask = earlier.strTaskName.empty() ? LoadResString(IDS_INVOICE_UNKNOWN_TASK)
                                                                : QString::fromStdString(earlier.strTaskName);
            pReport->addRecord(
                QvCode::InvoicePrintedMeanwhile,
                LoadResString(IDS_LOG_PRINTED_MEANWHILE)
                    .arg(QString::fromStdString(notice.row.strFullPath),
                         QString::fromStdString(notice.row.strInvoiceKey.empty() ? notice.row.strHash
                                                                                 : notice.row.strInvoiceKey),
                         strWhere,
                         QDateTime::fromSecsSinceEpoch(earlier.nEventTime, Qt::UTC)
                             .toLocalTime()
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                         strTask, FileNameOf(earlier.strFullPath)));
            bAny = true;
            break;
        }
        }
    }
    if (bAny)
        pReport->Flush();
}

// The rows of the batch are this program's own once committed.
void BatchCommitted(LogState& state)
{
    KnownPrinted().unite(state.batchPrinted);
    state.batchPrinted.clear();
}

// The text of the code from the string table, with the log's own built-in texts as the fall-back.
QString TextOf(int nCode)
{
    // Stays in use for codes without a case of their own, such as the 23 of a failed query or
    // deletion.
    const char16_t* pszBuiltIn = u"查询日志出错";
    switch (nCode)
    {
    case 18:
        pszBuiltIn = u"创建日志数据库失败";
        break;
    case 19:
        pszBuiltIn = u"打开日志数据库失败";
        break;
    case 20:
        pszBuiltIn = u"关闭数据库失败";
        break;
    case 21:
        pszBuiltIn = u"添加日志记录失败";
        break;
    default:
        break;
    }
    const QString strText =
        CResourceString(CSharedGlobals::ResourceIDFromErrorWarningCode(nCode), QString()).Text();
    return strText.isEmpty() ? QString::fromUtf16(pszBuiltIn) : strText;
}

// Runs one operation under the shared-use rule: outside a run it opens the database first and closes it
// afterwards; inside a run it needs the open connection.
template <class Operation> int WithDatabase(CKestrinContex* pContext, Operation operation)
{
    LogState& state = State();
    // Outside a run the operation's own result is returned; a failure to close is told by Close
    // through the context and does not change it.
    if (state.nUseCount < 1)
    {
        const int nOpen = CLogManager::Open(pContext);
        if (nOpen != 0)
            return nOpen;
        const int nResult = operation(*state.pDb);
        CLogManager::Close(pContext);
        return nResult;
    }
    // The calls of a run whose EnterRun could not open the log end here too: they get 19 with no
    // further report, as the failed opening was reported when it happened.
    if (state.nState != ePrepared || !state.pDb || !state.pDb->IsOpen())
        return 19;
    return operation(*state.pDb);
}

QvLogFilter ToStoreFilter(const CLogFilter& filter)
{
    QvLogFilter storeFilter;
    storeFilter.nEventType = filter.nEventType;
    if (filter.from.isValid())
        storeFilter.nFromTime = filter.from.toSecsSinceEpoch();
    if (filter.to.isValid())
        storeFilter.nToTime = filter.to.toSecsSinceEpoch();
    storeFilter.strPathContains = Utf8(filter.strPathFilter.trimmed());
    return storeFilter;
}

// The store's rows as events, appended; 0, or 4 when memory runs out.
int AppendEvents(const std::vector<QvLogRow>& rows, CLogManager::EventList& events, int& nCount)
{
    // New events go behind those already in the list and nCount grows by one for each, so callers
    // pass a list and a count they have set up. On 4 the events appended so far remain.
    for (const QvLogRow& row : rows)
    {
        QvSmartPtr<CAppEvent> pEvent(new (std::nothrow) CAppEvent);
        QvSmartPtr<CDrawingEventData> pData(new (std::nothrow) CDrawingEventData);
        if (pEvent.isNull() || pData.isNull())
            return 4;
        pEvent->m_nID = static_cast<int>(row.nId);
        pEvent->m_nEventLevel = row.nEventLevel;
        pEvent->m_EventTime = QDateTime::fromSecsSinceEpoch(row.nEventTime, Qt::UTC);
        pEvent->m_strEventIP = QString::fromStdString(row.strEventIP);
        pEvent->m_strEventComputer = QString::fromStdString(row.strEventComputer);
        pEvent->m_strEventUser = QString::fromStdString(row.strEventUser);
        pEvent->m_nEventType = row.nEventType;
        pData->m_strDataKey = QString::fromStdString(row.strDataKey);
        pData->m_strFullPath = QString::fromStdString(row.strFullPath);
        pData->m_strHash = QString::fromStdString(row.strHash);
        pData->m_strInvoice = QString::fromStdString(row.strInvoice);
        pData->m_strTaskName = QString::fromStdString(row.strTaskName);
        pData->m_strQueue = QString::fromStdString(row.strQueue);
        pData->m_dScale = row.dScale;
        pData->m_bTurned = row.bTurned;
        pData->m_nJobSheets = row.nJobSheets;
        pData->m_nJobPages = row.nJobPages;
        pData->m_strJob = QString::fromStdString(row.strJob);
        pData->m_strSellerName = QString::fromStdString(row.strSellerName);
        pData->m_strSellerTaxId = QString::fromStdString(row.strSellerTaxId);
        pData->m_nPage = row.nPage;
        // A row without drawing data leaves length and width at the defaults of CDrawingEventData,
        // though the data object is attached to the event all the same.
        if (row.bHasDrawingData)
        {
            pData->m_nDrawingLength = row.nDrawingLength;
            pData->m_nDrawingWidth = row.nDrawingWidth;
        }
        pEvent->SetDrawingData(pData);
        events.push_back(pEvent);
        ++nCount;
    }
    return 0;
}

QvLogRow RowOf(const CAppEvent& event)
{
    QvLogRow row;
    row.nEventLevel = event.m_nEventLevel;
    // An event without a valid time is logged with 0, which AppendEvents reads back as the start
    // of 1970 in UTC.
    row.nEventTime = event.m_EventTime.isValid() ? event.m_EventTime.toSecsSinceEpoch() : 0;
    row.strEventIP = Utf8(event.m_strEventIP);
    row.strEventComputer = Utf8(event.m_strEventComputer);
    row.strEventUser = Utf8(event.m_strEventUser);
    row.nEventType = event.m_nEventType;
    if (const QvSmartPtr<CDrawingEventData> pData = event.GetDrawingData(); !pData.isNull())
    {
        row.bHasDrawingData = true;
        row.strDataKey = Utf8(pData->m_strDataKey);
        // A name that is not UTF-8 is logged as it is shown: the log holds text.
        row.strFullPath = Utf8(QvFileName::Shown(pData->m_strFullPath));
        row.strHash = Utf8(pData->m_strHash);
        row.nDrawingLength = pData->m_nDrawingLength;
        row.nDrawingWidth = pData->m_nDrawingWidth;
        row.strInvoice = Utf8(pData->m_strInvoice);
        // The key is worked out anew from the invoice text rather than carried by the event;
        // InsertRow and the notices then mark the invoice by it, or by its digest when the key is
        // empty.
        row.strInvoiceKey = Utf8(InvoiceIdentity::FromStored(pData->m_strInvoice).Key());
        row.strTaskName = Utf8(pData->m_strTaskName);
        row.strQueue = Utf8(pData->m_strQueue);
        row.dScale = pData->m_dScale;
        row.bTurned = pData->m_bTurned;
        row.nJobSheets = pData->m_nJobSheets;
        row.nJobPages = pData->m_nJobPages;
        row.strJob = Utf8(pData->m_strJob);
        row.strSellerName = Utf8(pData->m_strSellerName);
        row.strSellerTaxId = Utf8(pData->m_strSellerTaxId);
        row.nPage = pData->m_nPage;
    }
    return row;
}

// The row written (into the open batch, where one is open): 0, or 21.
int InsertRow(QvLogDb& db, const QvLogRow& row, CKestrinContex* pContext)
{
    if (!db.Insert(row))
    {
        ReportFailure(pContext, 21, TextOf(21), db.LastError());
        return 21;
    }
    // The notices are told before the row's own mark joins KnownPrinted. The other way round, an
    // invoice that another program printed meanwhile would already count as known here, and its
    // notice would be dropped.
    ReportNotices(db, pContext);
    if (row.bHasDrawingData && (!row.strInvoiceKey.empty() || !row.strHash.empty()))
        State().batchPrinted.insert(PrintedMark(row.strInvoiceKey, row.strHash));
    // Outside a batch the row stands by itself, so its mark is taken over at once; inside one it
    // waits in batchPrinted for EndBatch.
    if (!State().bInBatch)
        BatchCommitted(State());
    return 0;
}

// This program's hand-over ledger for the log's location, made at its first use; null without a folder.
QvHandOverLedger* Ledger()
{
    LogState& state = State();
    // The ledger is tied to the location it was made for. SetDatabasePath drops it through
    // Shutdown, and the next call here makes one for the new location.
    if (!state.pLedger)
    {
        const QString strFolder = UserLogFolder();
        const QString strLocation = CLogManager::DatabasePath();
        if (strFolder.isEmpty() || strLocation.isEmpty())
            return nullptr;
        state.pLedger = std::make_unique<QvHandOverLedger>(Utf8(strFolder), Utf8(strLocation));
    }
    return state.pLedger.get();
}

// Output means the rows are to be logged, NotOutput that the entry can be struck without logging,
// and Unknown that the entry stays in the ledger and its files are returned as held.
enum class EOutcome
{
    Output,
    NotOutput,
    Unknown,
};

// Whether a job that a program handed over before it ended reached its output.
// pSpooler is only asked for a job handed to a queue; a file job may come without one.
EOutcome OutcomeOf(const QvHandedOverJob& job, QvSpooler* pSpooler)
{
    if (job.strQueue.empty())
    {
        // The file was renamed into place whole, or not at all.
        const QFileInfo file(QString::fromStdString(job.strFile));
        // The file counts as output when it is there with the size recorded: 5000 bytes noted and
        // 5000 found is Output, 4200 found is NotOutput. With a negative recorded size the
        // comparison is skipped, and existing is enough.
        return !job.strFile.empty() && file.exists() && (job.nFileSize < 0 || file.size() == job.nFileSize)
                   ? EOutcome::Output
                   : EOutcome::NotOutput;
    }
    int nJob = job.nSpoolerJob;
    // Without its id (the program died between handing the job over and writing it down) the job is found
    // by its title, which holds its key.
    QvJobStatus status = nJob > 0 ? pSpooler->GetJobStatus(job.strQueue, nJob)
                                  : pSpooler->FindJob(job.strQueue, job.strTitle, nJob);
    // A job found by its title that still waits is asked about again by its id, and that answer
    // replaces the first one, so the tests below, bNoDocument among them, go by GetJobStatus for
    // it.
    if (nJob > 0 && status.bAnswered && job.nSpoolerJob <= 0 &&
        (status.state == QvJobState::Pending || status.state == QvJobState::Held))
        status = pSpooler->GetJobStatus(job.strQueue, nJob);
    // No answer from the spooler settles nothing: taken as output it could log sheets that were
    // not printed, taken as not output it could lead to printing them twice.
    if (!status.bAnswered)
        return EOutcome::Unknown;
    // With an answer given, an id still at 0 or below means that the search by title found no such
    // job.
    if (nJob <= 0 || status.state == QvJobState::Canceled || status.state == QvJobState::Aborted)
        return EOutcome::NotOutput;
    // The program died while it sent the document: the job waits for a sender that is gone, and would be
    // taken for printed. It goes, and its invoices print again.
    if (status.bNoDocument)
    {
        pSpooler->CancelJob(job.strQueue, nJob);
        return EOutcome::NotOutput;
    }
    // CUPS has it, done or to do, or took it and has forgotten it since.
    return EOutcome::Output;
}

// A log file opened and closed again as the log's first use would (made where none is there yet), before
// anything is read or printed: a path that cannot be a print log is said now, not found after the run, when
// its rows would be lost.
QString CheckFileLocation(const QString& strPath, bool bWrites)
{
    // An empty path comes from DatabasePath when no file was chosen and the host gives no folder.
    if (strPath.isEmpty())
        return LoadResString(IDS_LOG_UNUSABLE).arg(QString(), QStringLiteral("no per-user folder"));
    const QFileInfo info(strPath);
    const auto unusable = [&strPath](const QString& strWhy)
    { return LoadResString(IDS_LOG_UNUSABLE).arg(strPath, strWhy); };
    if (info.exists() && !info.isFile())
        return unusable(LoadResString(IDS_CLI_NOT_REGULAR_FILE));
    // Rows are written into the file and through a journal made beside it.
    if (bWrites && info.exists() &&
        (::access(QFile::encodeName(strPath).constData(), W_OK) != 0 ||
         ::access(QFile::encodeName(info.absolutePath()).constData(), W_OK | X_OK) != 0))
        return unusable(QString::fromLocal8Bit(std::strerror(errno)));
    // A store object of its own is used, so the check leaves the shared connection, its state and
    // an open batch alone.
    const std::unique_ptr<QvLogDb> pDb = QvLogDb::Make(Utf8(strPath), Utf8(UserLogFolder()));
    const bool bOpened = info.exists() ? pDb->Open(Utf8(strPath)) : pDb->Create(Utf8(strPath));
    if (bOpened)
    {
        pDb->Close();
        return QString();
    }
    const QvLogDbError& error = pDb->LastError();
    return unusable(
        QString::fromStdString(error.strDescription.empty() ? error.strMessage : error.strDescription)
            .simplified());
}

CLogFilter RangeFilter(const QDateTime& from, const QDateTime& to, int nEventType,
                       const QString& strPathFilter)
{
    CLogFilter filter;
    filter.nEventType = nEventType;
    filter.from = from;
    filter.to = to;
    filter.strPathFilter = strPathFilter;
    return filter;
}
} // namespace

QString CLogManager::DatabasePath()
{
    // A chosen path is used as it stands, be it a file or a server location; CheckLocation and
    // Open tell the two apart with QvIsServerLogLocation.
    if (!ChosenDatabasePath().isEmpty())
        return ChosenDatabasePath();
    QString strFolder;
    if (CSharedGlobals::GetPersonalWorkFoldPath(static_cast<PersonalWorkFoldType>(kVersionFolder), strFolder,
                                                1) == 0 ||
        strFolder.isEmpty())
        return QString();
    // Beside the version folders, so every version of the program shares one log.
    const QString strParent = QFileInfo(QDir::cleanPath(strFolder)).absolutePath();
    return strParent + QStringLiteral("/EventsLog.mdb");
}

void CLogManager::SetDatabasePath(const QString& strPath)
{
    // The marks are cleared because they speak of the old log. Shutdown also resets the use count
    // and drops an open batch and the rows of jobs handed over, so the path has to be set outside
    // a run.
    ChosenDatabasePath() = strPath;
    KnownPrinted().clear();
    Shutdown();
}

int CLogManager::Open(CKestrinContex* pContext)
{
    LogState& state = State();
    switch (state.nState)
    {
    case eNotPrepared:
    {
        state.strPath = DatabasePath();
        state.pDb = QvLogDb::Make(Utf8(state.strPath), Utf8(UserLogFolder()));
        QvLogDbError error;
        bool bOk = false;
        if (state.strPath.isEmpty())
        {
            error.strMessage = "no per-user folder";
            error.strDescription = "The host gives no folder for the print log.";
        }
        else
        {
            const std::string strPath = Utf8(state.strPath);
            // A server location goes to Open without a look at the file system; a file path is
            // opened when something is there and created when nothing is.
            bOk = QvIsServerLogLocation(strPath) || QFileInfo::exists(state.strPath)
                      ? state.pDb->Open(strPath)
                      : state.pDb->Create(strPath);
            if (!bOk)
                error = state.pDb->LastError();
            else
                ReportNotices(*state.pDb, pContext);
        }
        if (!bOk)
        {
            ReportFailure(pContext, 18, TextOf(18), error);
            // Kept as unusable, a log that failed at its first opening is reported once with 18
            // and not tried again for each row.
            state.nState = eUnusable;
            return 18;
        }
        state.nState = ePrepared;
        return 0;
    }
    case ePrepared:
        // A failure here leaves the state at ePrepared, so the next call tries again, unlike a
        // failure of the first opening.
        if (!state.pDb->Open(Utf8(state.strPath)))
        {
            ReportFailure(pContext, 19, TextOf(19), state.pDb->LastError());
            return 19;
        }
        ReportNotices(*state.pDb, pContext);
        return 0;
    default:
        return 19;
    }
}

int CLogManager::Close(CKestrinContex* pContext)
{
    LogState& state = State();
    if (state.nState != ePrepared || !state.pDb)
        return 0;
    const bool bClosed = state.pDb->Close();
    // Read after closing, so that what the store has to tell from the closing is told too. The
    // pointer stays valid, since closing ends the connection but keeps the store object for the
    // next Open.
    ReportNotices(*state.pDb, pContext);
    if (!state.bInBatch)
        BatchCommitted(state);
    if (!bClosed)
    {
        ReportFailure(pContext, 20, TextOf(20), state.pDb->LastError());
        return 20;
    }
    return 0;
}

int CLogManager::EnterRun(CKestrinContex* pContext)
{
    LogState& state = State();
    // The count goes up even when Open fails, so each EnterRun needs its LeaveRun. Nested runs go
    // 0 to 1 (opens), 1 to 2, 2 to 1, 1 to 0 (closes); the inner pair returns 0 without touching
    // the store.
    state.nUseCount = std::max(state.nUseCount, 0) + 1;
    return state.nUseCount == 1 ? Open(pContext) : 0;
}

int CLogManager::LeaveRun(CKestrinContex* pContext)
{
    LogState& state = State();
    state.nUseCount = std::max(state.nUseCount - 1, 0);
    return state.nUseCount == 0 ? Close(pContext) : 0;
}

int CLogManager::BeginBatch(CKestrinContex* pContext)
{
    LogState& state = State();
    // Without a run or an open store this answers 0 and begins nothing; bInBatch stays false, so
    // HandOverEnded takes its way outside a batch.
    if (state.nUseCount < 1 || !state.pDb || !state.pDb->IsOpen())
        return 0;
    if (state.pDb->BeginTransaction())
    {
        state.bInBatch = true;
        return 0;
    }
    ReportFailure(pContext, 21, TextOf(21), state.pDb->LastError());
    return 21;
}

int CLogManager::EndBatch(CKestrinContex* pContext)
{
    LogState& state = State();
    if (state.nUseCount < 1 || !state.pDb || !state.pDb->IsOpen())
        return 0;
    const bool bCommitted = state.pDb->CommitTransaction();
    state.bInBatch = false;
    // Told before the batch's marks are taken over, for the same reason as in InsertRow.
    ReportNotices(*state.pDb, pContext);
    BatchCommitted(state);
    // Jobs whose rows were lost with the batch stay unsettled, for a later program to write them.
    if (bCommitted)
        state.committedJobs += state.batchJobs;
    state.batchJobs.clear();
    if (bCommitted)
        return 0;
    ReportFailure(pContext, 21, TextOf(21), state.pDb->LastError());
    return 21;
}

int CLogManager::AddRecord(QvSmartPtr<CAppEvent> pEvent, CKestrinContex* pContext)
{
    if (pEvent.isNull())
        return 21;
    return WithDatabase(pContext, [&](QvLogDb& db) { return InsertRow(db, RowOf(*pEvent), pContext); });
}

int CLogManager::HashExists(const QString& strMd5)
{
    // 0 means not logged, but also that the log could not be opened or asked: no context is passed
    // on, so such a failure is not reported.
    int nFound = 0;
    WithDatabase(nullptr,
                 [&](QvLogDb& db)
                 {
                     bool bFound = false;
                     if (db.HashExists(Utf8(strMd5), bFound) && bFound)
                     {
                         nFound = 1;
                         // Once looked up and found, the digest is known here, and a later notice
                         // about it would tell the user nothing new.
                         KnownPrinted().insert(PrintedMark(std::string(), Utf8(strMd5)));
                     }
                     ReportNotices(db, nullptr);
                     return 0;
                 });
    return nFound;
}

std::vector<char> CLogManager::HashesExist(const QStringList& md5s)
{
    std::vector<char> found(static_cast<size_t>(md5s.size()), 0);
    WithDatabase(nullptr,
                 [&](QvLogDb& db)
                 {
                     std::vector<std::string> hashes;
                     hashes.reserve(found.size());
                     for (const QString& strMd5 : md5s)
                         hashes.push_back(Utf8(strMd5));
                     std::vector<char> answers;
                     db.HashesExist(hashes, answers);
                     // The answers may be fewer than the digests asked for; the rest keep their 0,
                     // which reads as not logged. With 3 asked and 2 answered, the third stays 0.
                     std::copy_n(answers.begin(), std::min(answers.size(), found.size()), found.begin());
                     for (size_t i = 0; i < found.size(); ++i)
                     {
                         if (found[i])
                             KnownPrinted().insert(PrintedMark(std::string(), hashes[i]));
                     }
                     ReportNotices(db, nullptr);
                     return 0;
                 });
    return found;
}

std::vector<std::optional<CLogManager::PrintedInvoice>>
CLogManager::FindPrintedInvoices(const QStringList& keys)
{
    std::vector<std::optional<PrintedInvoice>> printed(static_cast<size_t>(keys.size()));
    WithDatabase(nullptr,
                 [&](QvLogDb& db)
                 {
                     std::vector<std::string> wanted;
                     wanted.reserve(printed.size());
                     for (const QString& strKey : keys)
                         wanted.push_back(Utf8(strKey));
                     std::vector<std::optional<QvLogRow>> rows;
                     const bool bFound = db.FindInvoices(wanted, rows);
                     ReportNotices(db, nullptr);
                     // A failed look-up leaves an empty entry for each key, the same as for a key
                     // that was not found; the result keeps the order and length of keys either
                     // way.
                     if (!bFound)
                         return 0;
                     for (size_t i = 0; i < std::min(rows.size(), printed.size()); ++i)
                     {
                         if (rows[i])
                             KnownPrinted().insert(PrintedMark(wanted[i], std::string()));
                         if (rows[i])
                             printed[i] =
                                 PrintedInvoice{QDateTime::fromSecsSinceEpoch(rows[i]->nEventTime, Qt::UTC),
                                                QString::fromStdString(rows[i]->strTaskName),
                                                QString::fromStdString(rows[i]->strFullPath)};
                     }
                     return 0;
                 });
    return printed;
}

int CLogManager::QueryByType(const QDateTime& from, const QDateTime& to, int nEventType,
                             CKestrinContex* pContext, const QString& strPathFilter, EventList& events,
                             int& nCount)
{
    return Query(events, nCount, RangeFilter(from, to, nEventType, strPathFilter), pContext);
}

int CLogManager::DeleteByRange(const QDateTime& from, const QDateTime& to, int nEventType,
                               CKestrinContex* pContext, const QString& strPathFilter, int& nCount)
{
    return Delete(nCount, RangeFilter(from, to, nEventType, strPathFilter), pContext);
}

int CLogManager::Delete(int& nCount, const CLogFilter& filter, CKestrinContex* pContext)
{
    return WithDatabase(pContext,
                        [&](QvLogDb& db)
                        {
                            int nDeleted = 0;
                            if (!db.Delete(ToStoreFilter(filter), nDeleted))
                            {
                                ReportFailure(pContext, 23, TextOf(23), db.LastError());
                                return 23;
                            }
                            // Added to the caller's count, not set, so it has to come in with a
                            // value; a failed deletion leaves it as it was.
                            nCount += nDeleted;
                            return 0;
                        });
}

int CLogManager::Query(EventList& events, int& nCount, const CLogFilter& filter, CKestrinContex* pContext)
{
    return WithDatabase(pContext,
                        [&](QvLogDb& db)
                        {
                            std::vector<QvLogRow> rows;
                            // Nothing is appended when the selection fails: the code 23 comes back
                            // and the list is as it was.
                            if (!db.Select(ToStoreFilter(filter), rows))
                            {
                                ReportFailure(pContext, 23, TextOf(23), db.LastError());
                                return 23;
                            }
                            return AppendEvents(rows, events, nCount);
                        });
}

int CLogManager::QueryWithWaiting(EventList& events, int& nCount, const CLogFilter& filter,
                                  CKestrinContex* pContext)
{
    return WithDatabase(pContext,
                        [&](QvLogDb& db)
                        {
                            const QvLogFilter storeFilter = ToStoreFilter(filter);
                            std::vector<QvLogRow> rows;
                            int nResult = 0;
                            if (!db.Select(storeFilter, rows))
                            {
                                ReportFailure(pContext, 23, TextOf(23), db.LastError());
                                nResult = 23;
                                // Rows from a broken selection are thrown away, but the waiting
                                // ones are still listed below, so a server that cannot be asked
                                // does not hide what is kept here.
                                rows.clear();
                            }
                            // In the same opening: rows that waited are either written by now, and so
                            // selected above, or still waiting here.
                            db.SelectWaiting(storeFilter, rows);
                            const int nAppended = AppendEvents(rows, events, nCount);
                            // Running out of memory (4) comes before the 23 of the failed
                            // selection, as the list itself is then incomplete.
                            return nAppended != 0 ? nAppended : nResult;
                        });
}

QString CLogManager::CheckLocation(bool* pbUnreachable, bool bWrites)
{
    if (pbUnreachable)
        *pbUnreachable = false;
    const QString strPath = DatabasePath();
    const std::string strLocation = Utf8(strPath);
    // bWrites matters for a file alone; a server location is probed the same way in both cases.
    if (!QvIsServerLogLocation(strLocation))
        return CheckFileLocation(strPath, bWrites);
    std::unique_ptr<QvLogDb> pDb = QvLogDb::Make(strLocation, Utf8(UserLogFolder()));
    // Probe works on a store object made for this check, and its notices go to the host's report,
    // as no context is at hand.
    if (pDb->Probe(strLocation))
    {
        ReportNotices(*pDb, nullptr);
        return QString();
    }
    const QvLogDbError& error = pDb->LastError();
    const QString strShown = QString::fromStdString(QvMaskLogLocation(strLocation));
    // libpq writes its hints on lines of their own; the user gets one line.
    const QString strDetail = QString::fromStdString(error.strDescription).simplified();
    // The text is chosen by the store's code; only Unreachable sets pbUnreachable, so a caller can
    // tell a server that is away from a location that is wrong.
    switch (error.nCode)
    {
    case QvLogDbFailure::BadLocation:
        return LoadResString(IDS_LOG_BAD_LOCATION).arg(strShown, strDetail);
    case QvLogDbFailure::LoginRefused:
        return LoadResString(IDS_LOG_LOGIN_REFUSED).arg(strShown);
    case QvLogDbFailure::NoDatabase:
        return LoadResString(IDS_LOG_NO_DATABASE).arg(strShown);
    case QvLogDbFailure::Unreachable:
        if (pbUnreachable)
            *pbUnreachable = true;
        return LoadResString(IDS_LOG_UNREACHABLE).arg(strShown, strDetail);
    default:
        return LoadResString(IDS_LOG_UNUSABLE).arg(strShown, strDetail);
    }
}

int CLogManager::RecordHandOver(const HandOver& job, QString& strError, const DiskWait& fnWait)
{
    QvHandedOverJob kept;
    kept.strKey = Utf8(job.strKey);
    kept.strQueue = Utf8(job.strQueue);
    kept.strTitle = Utf8(job.strTitle);
    kept.strFile = Utf8(job.strFile);
    kept.nFileSize = job.nFileSize;
    for (const QvSmartPtr<CAppEvent>& pEvent : job.rows)
    {
        if (pEvent)
            kept.rows.push_back(RowOf(*pEvent));
    }
    // Without a per-user folder there is no log of the user's to keep the rows for either: they are held
    // here only, as they were before they were kept.
    std::string strWhy;
    if (QvHandOverLedger* pLedger = Ledger())
    {
        bool bKept = false;
        const auto record = [&] { bKept = pLedger->Record(kept, strWhy); };
        // fnWait has to have run the function by the time it returns: bKept is set inside it, is
        // read right after, and would else still be false.
        fnWait ? fnWait(record) : record();
        if (!bKept)
        {
            // The rows are then not put into handedOver either, so no log rows come from this
            // hand-over; the caller gets the reason in strError, as no report is made.
            strError = QString::fromStdString(strWhy);
            return 21;
        }
    }
    State().handedOver[job.strKey] = std::move(kept.rows);
    return 0;
}

void CLogManager::HandedOverAs(const QString& strKey, int nSpoolerJob, const DiskWait& fnWait)
{
    // Uses the ledger only if one has been made already, as RecordHandOver does. With the id
    // written down, a later program can ask for the job directly instead of searching by title; an
    // id of 0 or less is not written.
    if (QvHandOverLedger* pLedger = State().pLedger.get(); pLedger && nSpoolerJob > 0)
    {
        const std::string strKept = Utf8(strKey);
        const auto record = [&] { pLedger->SetSpoolerJob(strKept, nSpoolerJob); };
        fnWait ? fnWait(record) : record();
    }
}

int CLogManager::HandOverEnded(const QString& strKey, bool bOutput, CKestrinContex* pContext)
{
    LogState& state = State();
    const auto it = state.handedOver.find(strKey);
    // A key that is not held gives 0, so a second call for the same job writes nothing.
    if (it == state.handedOver.end())
        return 0;
    const std::vector<QvLogRow> rows = std::move(it->second);
    state.handedOver.erase(it);
    if (!bOutput)
    {
        // Nothing is to be logged, so the entry can go at once, without waiting for a commit.
        if (state.pLedger)
            state.pLedger->Settle(Utf8(strKey));
        return 0;
    }
    if (state.bInBatch)
    {
        const int nResult = WithDatabase(pContext,
                                         [&](QvLogDb& db)
                                         {
                                             for (const QvLogRow& row : rows)
                                             {
                                                 if (const int n = InsertRow(db, row, pContext); n != 0)
                                                     return n;
                                             }
                                             return 0;
                                         });
        // The rows are only in the open transaction yet, so the key waits in batchJobs until
        // EndBatch knows whether they were committed.
        if (nResult == 0)
            state.batchJobs.append(strKey);
        return nResult;
    }
    const int nResult = WithDatabase(pContext,
                                     [&](QvLogDb& db)
                                     {
                                         // Outside a batch the job's rows go to the store in one
                                         // call. If it fails, the key does not reach
                                         // committedJobs, and the ledger entry stays for a later
                                         // program to log.
                                         const bool bWritten = db.InsertJobOnce(rows);
                                         ReportNotices(db, pContext);
                                         if (!bWritten)
                                         {
                                             ReportFailure(pContext, 21, TextOf(21), db.LastError());
                                             return 21;
                                         }
                                         return 0;
                                     });
    if (nResult == 0)
        state.committedJobs.append(strKey);
    return nResult;
}

void CLogManager::SettleCommittedHandOvers()
{
    LogState& state = State();
    // Settling comes after the commit: an entry struck earlier would be lost together with its
    // rows if the program ended in between.
    if (state.pLedger && !state.committedJobs.isEmpty())
    {
        std::vector<std::string> keys;
        keys.reserve(static_cast<size_t>(state.committedJobs.size()));
        for (const QString& strKey : std::as_const(state.committedJobs))
            keys.push_back(Utf8(strKey));
        state.pLedger->Settle(keys);
    }
    state.committedJobs.clear();
}

std::vector<std::pair<QString, QString>>
CLogManager::SettleLeftHandOvers(CKestrinContex* pContext, std::vector<std::pair<QString, QString>>* pSettled)
{
    // Gets path and digest of the files whose jobs stay unsettled, once per pair; those of jobs
    // found to be output go to pSettled.
    std::vector<std::pair<QString, QString>> held;
    QvHandOverLedger* pLedger = Ledger();
    if (pLedger == nullptr)
        return held;
    std::vector<QvHandOverLedger::Left> lefts = pLedger->TakeLeft();
    int nOutput = 0, nNotOutput = 0;
    // Made at the first job that went to a queue and then used for the rest, so file jobs alone
    // need no spooler.
    std::unique_ptr<QvSpooler> pSpooler;
    CNoticeReport hostReport;
    CReport* pReport = pContext && pContext->m_pReport ? pContext->m_pReport : &hostReport;
    for (QvHandOverLedger::Left& left : lefts)
    {
        // Cut or changed from outside: the jobs whose lines are left are asked of their queues by their
        // titles, also those with no row left, rather than taken as never handed over.
        const QString strLedger = QString::fromStdString(left.strPath);
        // The set is part of LogState, so a damaged ledger is told once until Shutdown, however
        // often this runs.
        if (!left.IsWhole() && !State().damagedLedgers.contains(strLedger))
        {
            State().damagedLedgers.insert(strLedger);
            pReport->addRecord(QvCode::ErrorExportFile, LoadResString(IDS_HANDOVER_DAMAGED).arg(strLedger));
        }
        // Deleted from outside: its jobs are settled from its trace, which a ledger holding nothing unsettled
        // leaves nothing to say of.
        const QString strGone = QString::fromStdString(left.strGone);
        if (!left.strGone.empty() && (!left.jobs.empty() || left.nUnreadLines > 0) &&
            !State().damagedLedgers.contains(strGone))
        {
            State().damagedLedgers.insert(strGone);
            pReport->addRecord(QvCode::ErrorExportFile, LoadResString(IDS_HANDOVER_LEDGER_GONE).arg(strGone));
        }
        std::vector<std::string> settled;
        for (const QvHandedOverJob& job : left.jobs)
        {
            EOutcome outcome = EOutcome::NotOutput;
            // A job with no rows and none missing has nothing to log; it stays NotOutput and is
            // struck without asking the spooler.
            if (!job.rows.empty() || !job.bRowsWhole)
            {
                if (!pSpooler && !job.strQueue.empty())
                    pSpooler = QvSpooler::Make();
                outcome = OutcomeOf(job, pSpooler.get());
            }
            if (outcome == EOutcome::Output && !job.rows.empty())
            {
                const int nWritten =
                    WithDatabase(pContext,
                                 [&](QvLogDb& db)
                                 {
                                     const bool bWritten = db.InsertJobOnce(job.rows);
                                     ReportNotices(db, pContext);
                                     if (!bWritten)
                                         ReportFailure(pContext, 21, TextOf(21), db.LastError());
                                     return bWritten ? 0 : 21;
                                 });
                // The job was output but its log rows are not written, so it is treated as
                // unsettled and its entry stays for a later try.
                if (nWritten != 0)
                    outcome = EOutcome::Unknown;
            }
            if (outcome == EOutcome::Unknown)
            {
                pReport->addRecord(
                    QvCode::ErrorExportFile,
                    LoadResString(IDS_HANDOVER_UNSETTLED)
                        .arg(QString::fromStdString(job.strQueue.empty() ? job.strFile : job.strQueue),
                             QString::fromStdString(job.strKey)));
                for (const QvLogRow& row : job.rows)
                {
                    std::pair<QString, QString> file(QString::fromStdString(row.strFullPath),
                                                     QString::fromStdString(row.strHash));
                    if (std::find(held.begin(), held.end(), file) == held.end())
                        held.push_back(std::move(file));
                }
                // Left out of settled, the key is not handed to Release as done, and the job is
                // not counted below.
                continue;
            }
            (outcome == EOutcome::Output ? nOutput : nNotOutput) += 1;
            // Output, but with rows missing from the ledger: the rows still there were logged
            // above, and the record says that the others are lost.
            if (outcome == EOutcome::Output && !job.bRowsWhole)
                pReport->addRecord(
                    QvCode::ErrorExportFile,
                    LoadResString(IDS_HANDOVER_ROWS_LOST)
                        .arg(QString::fromStdString(job.strQueue.empty() ? job.strFile : job.strQueue),
                             QString::fromStdString(job.strKey)));
            if (outcome == EOutcome::Output)
            {
                for (const QvLogRow& row : job.rows)
                {
                    // Marked as known, so that a notice about the same invoice is not told later.
                    if (row.bHasDrawingData)
                        KnownPrinted().insert(PrintedMark(row.strInvoiceKey, row.strHash));
                    if (pSettled && row.bHasDrawingData)
                        pSettled->emplace_back(QString::fromStdString(row.strFullPath),
                                               QString::fromStdString(row.strHash));
                }
            }
            settled.push_back(job.strKey);
        }
        // Called once the jobs of this ledger have been gone through, with the keys that are done;
        // rows logged for them are in the store by then.
        QvHandOverLedger::Release(left, settled);
    }
    // Counts settled jobs alone: two output and one not gives 3, 2 and 1 in the text.
    if (nOutput + nNotOutput > 0)
        pReport->addRecord(
            QvCode::Message,
            LoadResString(IDS_HANDOVER_SETTLED).arg(nOutput + nNotOutput).arg(nOutput).arg(nNotOutput));
    pReport->Flush();
    return held;
}

void CLogManager::SetNoticeShower(NoticeShower shower)
{
    InstalledNoticeShower() = std::move(shower);
}

void CLogManager::Shutdown()
{
    LogState& state = State();
    if (state.pDb)
        state.pDb->Close();
    // A fresh state also drops the ledger object, the use count and the job lists, and brings Open
    // back to its first case. KnownPrinted and the notice shower are statics of their own and
    // stay.
    state = LogState();
}
