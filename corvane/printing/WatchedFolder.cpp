#include "corvane/printing/WatchedFolder.h"

#include "corvane/printing/OutputNames.h"
#include "corvane/shell/HostCallbacks.h"
#include "corvane/shell/InvoiceFolderScan.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/LogManager.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/QvMD5.h"
#include "quillstone/reader/OfdTemplateAhead.h"
#include "resources/TextIds.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <signal.h>

namespace
{
const QString kDone = QStringLiteral("done");
const QString kRefused = QStringLiteral("refused");
const QString kReports = QStringLiteral("reports");
const QString kNoteSuffix = QStringLiteral(".txt");
// The watchers' own places, hidden: a hidden file or folder is left alone.
const QString kClaimed = QStringLiteral(".claimed");

QString HostName()
{
    const QString strHost = QSysInfo::machineHostName();
    return strHost.isEmpty() ? QStringLiteral("localhost") : strHost;
}

// Whether the watcher of this machine with that process id may still run: a process gone, or one that runs
// another program (the id taken again since), is no watcher.
bool WatcherAlive(qint64 nPid)
{
    if (nPid <= 0 || nPid == QCoreApplication::applicationPid())
        return nPid > 0;
    if (::kill(static_cast<pid_t>(nPid), 0) != 0 && errno == ESRCH)
        return false;
    const QString strProgram = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(nPid));
    return strProgram.isEmpty() || strProgram == QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

bool NativeExists(const QByteArray& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path.toStdString(), error));
}

// Every text of the report, the paths under the watcher's place given as the folder's.
QJsonValue Shown(const QJsonValue& value, const QString& strClaim, const QString& strFolder)
{
    if (value.isString())
        return QString(value.toString()).replace(strClaim, strFolder);
    if (value.isArray())
    {
        QJsonArray array;
        for (const QJsonValue& item : value.toArray())
            array.append(Shown(item, strClaim, strFolder));
        return array;
    }
    if (value.isObject())
    {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = Shown(it.value(), strClaim, strFolder);
        return object;
    }
    return value;
}

// The longest file name the file systems take, in bytes.
constexpr qsizetype kMaxNameBytes = 255;

qint64 NowMs()
{
    static QElapsedTimer s_clock = []
    {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
    // Never 0, which stands for "not yet".
    return s_clock.elapsed() + 1;
}

bool Fits(const QString& strName)
{
    return strName.toUtf8().size() <= kMaxNameBytes;
}

// The name cut at a character's end so that, with the suffix, it fits.
QString Fitted(const QString& strName, const QString& strSuffix)
{
    QString strCut = strName;
    while (!strCut.isEmpty() && !Fits(strCut + strSuffix))
        strCut.chop(strCut.size() >= 2 && strCut.back().isLowSurrogate() ? 2 : 1);
    return strCut + strSuffix;
}

// A name in the folder that nothing holds yet: the name itself, else "name (2).ext", "name (3).ext", ...,
// the name cut where the number would make it too long.
QString FreeName(const QDir& folder, const QString& strName)
{
    if (!QFileInfo::exists(folder.filePath(strName)))
        return strName;
    const QFileInfo info(strName);
    const QString strBase = info.completeBaseName();
    const QString strSuffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2;; ++n)
    {
        const QString strTry = Fitted(strBase, QStringLiteral(" (%1)").arg(n) + strSuffix);
        if (!QFileInfo::exists(folder.filePath(strTry)) &&
            !QFileInfo::exists(folder.filePath(strTry + kNoteSuffix)))
            return strTry;
    }
}

// The name of the note beside a refused file: its own name with ".txt", or, where that would be too long, its
// name cut to fit, under a name nothing holds yet.
QString NoteName(const QDir& folder, const QString& strName)
{
    if (Fits(strName + kNoteSuffix))
        return strName + kNoteSuffix;
    for (int n = 1;; ++n)
    {
        const QString strTry =
            Fitted(strName, (n == 1 ? QString() : QStringLiteral(" (%1)").arg(n)) + kNoteSuffix);
        if (!QFileInfo::exists(folder.filePath(strTry)))
            return strTry;
    }
}

// A rename that never takes the place of a file already there, as QFile::rename, by bytes.
bool RenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // File systems that cannot say so (some network ones) are asked first.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    return !NativeExists(to) && std::rename(from.constData(), to.constData()) == 0;
}

// The bytes of the place in a folder for a file of these bytes: under its own name where that is free, else
// under a free name made from its shown one.
QByteArray PlaceIn(const QString& strFolder, const QByteArray& file)
{
    const QByteArray own = QvFileName::ToNative(strFolder) + file.mid(file.lastIndexOf('/'));
    if (!NativeExists(own))
        return own;
    const QDir folder(strFolder);
    return QFile::encodeName(
        folder.filePath(FreeName(folder, QFileInfo(QvFileName::Shown(file)).fileName())));
}

// The console of a batch's run: its lines go on to the folder's, and an invoice printed for good is moved
// at once.
class CMovingConsole final : public CCommandLineConsole
{
public:
    CMovingConsole(CCommandLineConsole& console, std::function<void(const QString&)> fnPrinted,
                   std::function<QString(const QString&, const std::set<int>&, bool)> fnPrintedBefore,
                   const QString& strClaim, const QString& strFolder)
        : m_console(console), m_fnPrinted(std::move(fnPrinted)),
          m_fnPrintedBefore(std::move(fnPrintedBefore)), m_strClaim(strClaim + QLatin1Char('/')),
          m_strFolder(strFolder + QLatin1Char('/'))
    {
    }
    // A file is named by its path in the folder, not in the watcher's place.
    void Line(const QString& strText) override
    {
        m_console.Line(QvFileName::ShownIn(strText).replace(m_strClaim, m_strFolder));
    }
    void Progress(int nDone, int nTotal, const QString& strWhat) override
    {
        m_console.Progress(nDone, nTotal, strWhat);
    }
    void InvoicePrinted(const QString& strPath) override { m_fnPrinted(strPath); }
    void PrintedBefore(const QString& strPath, const std::set<int>& pages, bool bAll) override
    {
        Line(m_fnPrintedBefore(strPath, pages, bAll));
    }

private:
    CCommandLineConsole& m_console;
    std::function<void(const QString&)> m_fnPrinted;
    std::function<QString(const QString&, const std::set<int>&, bool)> m_fnPrintedBefore;
    QString m_strClaim;
    QString m_strFolder;
};
// Written beside its place and put there whole. The flush before the commit: a write that fails in the
// file's buffer (a full disk) is lost by the commit, which would put the file there cut short.
bool WriteWhole(const QString& strPath, const QByteArray& bytes, QString& strError)
{
    QSaveFile file(strPath);
    errno = 0;
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() && file.commit())
        return true;
    const int nErrno = errno;
    strError = nErrno != 0 ? qt_error_string(nErrno) : file.errorString();
    if (NamesFullDisk(strError))
        strError = LoadResString(IDS_DISK_FULL);
    return false;
}

} // namespace

CWatchedFolder::CWatchedFolder(const QString& strFolder, const CCommandLineRequest& request,
                               CCommandLineConsole& console, Clock clock)
    : m_strFolder(QFileInfo(strFolder).absoluteFilePath()), m_request(request), m_console(console),
      m_clock(clock ? std::move(clock) : Clock(&NowMs))
{
    m_strClaim = QDir(m_strFolder)
                     .filePath(kClaimed + QLatin1Char('/') + HostName() + QLatin1Char('-') +
                               QString::number(QCoreApplication::applicationPid()));
    m_request.m_nMode = CCommandLineRequest::ePrint;
    // A watched folder never prints an invoice twice.
    m_request.m_bSkipDuplicates = true;
    m_request.m_bLogEachJob = true;
}

bool CWatchedFolder::MakeFolders()
{
    const QFileInfo info(m_strFolder);
    if (!info.isDir() || !info.isReadable() || !info.isWritable() || !info.isExecutable())
        return false;
    const QDir folder(m_strFolder);
    for (const QString& strSub : {kDone, kRefused, kReports})
    {
        if (!folder.mkpath(strSub))
            return false;
    }
    return QDir().mkpath(m_strClaim);
}

bool CWatchedFolder::Begin()
{
    if (!MakeFolders())
    {
        m_console.Line(LoadResString(IDS_WATCH_FOLDER_BAD).arg(m_strFolder));
        return false;
    }
    m_console.Line(LoadResString(IDS_WATCH_STARTED).arg(m_strFolder));
    TakeBackClaims();
    SettleHandedOver(m_clock());
    return true;
}

int CWatchedFolder::Run()
{
    if (!Begin())
        return CCommandLineRun::eNothingDone;
    QFileSystemWatcher watcher({m_strFolder});
    while (!CCommandLineRun::StopRequested())
    {
        Step();
        if (CCommandLineRun::StopRequested())
            break;
        // A change notice wakes the loop at once; otherwise it looks again in half a second.
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QDir().rmdir(m_strClaim);
    return CCommandLineRun::eStopped;
}

void CWatchedFolder::Step()
{
    const qint64 nNow = m_clock();
    if (!m_held.empty() && nNow >= m_nSettleAt)
        SettleHandedOver(nNow);
    const QStringList settled = Settled(nNow);
    if (!settled.isEmpty())
        RunBatch(settled, nNow);
}

void CWatchedFolder::SettleHandedOver(qint64 nNow)
{
    m_held.clear();
    for (const auto& [strPath, strMd5] : CLogManager::SettleLeftHandOvers(nullptr))
        m_held.emplace(strPath, strMd5.toLower());
    m_nSettleAt = nNow + kRetryMs;
}

QStringList CWatchedFolder::Settled(qint64 nNow)
{
    QStringList settled;
    QHash<QString, Seen> seen;
    // Listed by their bytes, so that a name that is not UTF-8 is taken like any other.
    QStringList names;
    QvFileName::ListFiles(m_strFolder, false, names);
    std::vector<std::pair<QString, QString>> sorted;
    for (const QString& strPath : std::as_const(names))
        sorted.emplace_back(QvFileName::Shown(strPath), strPath);
    std::sort(sorted.begin(), sorted.end());
    QFileInfoList entries;
    for (const auto& [strShown, strPath] : sorted)
        entries.append(QFileInfo(strPath));
    // OFD invoices about to be printed get the workers that write them ready while they settle: warmed up by
    // the first there at the start, or by the first that has held still since the last look (one still
    // being copied would only be read in part).
    QString strFirstOfd;
    for (const QFileInfo& info : entries)
    {
        const QString strPath = info.absoluteFilePath();
        Seen now = m_seen.value(strPath);
        if (now.m_nSize != info.size() || now.m_modified != info.lastModified())
        {
            now.m_nSize = info.size();
            now.m_modified = info.lastModified();
            now.m_nSteadySince = nNow;
            // A file that did not read whole is tried again once it has changed and kept still.
            if (now.m_bIncomplete)
                now.m_nRetryAt = 0;
            now.m_nLeftOut = 0;
        }
        if (strFirstOfd.isEmpty() && (!m_bLooked || now.m_nSteadySince < nNow) &&
            COfdTemplateAhead::IsOfdNamed(strPath))
            strFirstOfd = strPath;
        if (nNow - now.m_nSteadySince >= kSettleMs && nNow >= now.m_nRetryAt)
            settled.append(strPath);
        seen.insert(strPath, now);
        if (!m_bLooked)
            m_leftAtStart.insert(strPath);
    }
    m_seen.swap(seen);
    m_bLooked = true;
    if (!strFirstOfd.isEmpty() && !COfdTemplateAhead::Asked())
        COfdTemplateAhead::Start(strFirstOfd);
    return settled;
}

std::set<int> CWatchedFolder::LoggedPages(const QString& strPath, const QString& strMd5, bool& bAny,
                                          bool& bWhole) const
{
    std::set<int> pages;
    bAny = false;
    bWhole = false;
    if (strMd5.isEmpty())
        return pages;
    CLogFilter filter;
    // The log holds a name as it is shown.
    const QString strLogged = QvFileName::Shown(strPath);
    filter.strPathFilter = strLogged;
    CLogManager::EventList events;
    int nCount = 0;
    // Rows that wait for an away server are this machine's prints too: a restart while the server is away
    // must find them.
    CLogManager::QueryWithWaiting(events, nCount, filter, nullptr);
    for (const QvSmartPtr<CAppEvent>& event : events)
    {
        const QvSmartPtr<CDrawingEventData> data =
            event ? event->GetDrawingData() : QvSmartPtr<CDrawingEventData>();
        if (!data || data->m_strFullPath != strLogged ||
            data->m_strHash.compare(strMd5, Qt::CaseInsensitive) != 0)
            continue;
        bAny = true;
        if (data->m_nPage > 0)
            pages.insert(data->m_nPage);
        else
            bWhole = true;
    }
    return pages;
}

void CWatchedFolder::TakeBackClaims()
{
    const QDir claims(QDir(m_strFolder).filePath(kClaimed));
    const QDir folder(m_strFolder);
    const QString strHost = HostName();
    for (const QString& strName : claims.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
    {
        const qsizetype nDash = strName.lastIndexOf(u'-');
        bool bOk = false;
        const qint64 nPid = nDash > 0 ? strName.mid(nDash + 1).toLongLong(&bOk) : 0;
        // Another machine's watcher, or one of this machine's that still runs, keeps what it took.
        if (!bOk || strName.left(nDash) != strHost || WatcherAlive(nPid))
            continue;
        const QDir left(claims.filePath(strName));
        for (const QString& strLeft : QvFileName::ListEntries(left.path()))
        {
            const QByteArray from = QvFileName::ToNative(strLeft);
            const QByteArray to = PlaceIn(folder.path(), from);
            if (!RenameNoReplace(from, to))
                m_console.Line(
                    LoadResString(IDS_WATCH_CANNOT_MOVE).arg(QvFileName::Shown(from), QvFileName::Shown(to)));
        }
        claims.rmdir(strName);
    }
}

QString CWatchedFolder::Claim(const QString& strPath)
{
    // Taken by its bytes, under its own name where the place holds none: a file that could not go back into
    // the folder may hold it.
    const QByteArray from = QvFileName::ToNative(strPath);
    const QByteArray to = PlaceIn(m_strClaim, from);
    const QString strClaimed = QvFileName::Shown(to);
    // The place may have been removed from outside since the start.
    if (RenameNoReplace(from, to) || (QDir().mkpath(m_strClaim) && RenameNoReplace(from, to)))
    {
        const QString strTaken = QvFileName::FromNative(to);
        m_claimed.insert(strTaken, strPath);
        return strTaken;
    }
    // Another watcher took it first, or it is gone: it is no longer this watcher's to look at.
    if (!QFileInfo::exists(strPath))
        m_seen.remove(strPath);
    else
    {
        m_console.Line(LoadResString(IDS_WATCH_CANNOT_MOVE).arg(strPath, strClaimed));
        m_seen[strPath].m_nRetryAt = m_clock() + kRetryMs;
    }
    return QString();
}

void CWatchedFolder::ReleaseClaims()
{
    for (const QString& strLeft : QvFileName::ListEntries(m_strClaim))
    {
        const QByteArray from = QvFileName::ToNative(strLeft);
        const QByteArray to = PlaceIn(m_strFolder, from);
        if (!RenameNoReplace(from, to))
            m_console.Line(LoadResString(IDS_WATCH_CANNOT_MOVE)
                               .arg(QvFileName::Shown(Original(strLeft)), QvFileName::Shown(to)));
    }
    m_claimed.clear();
}

QString CWatchedFolder::Original(const QString& strPath) const
{
    const auto it = m_claimed.constFind(strPath);
    if (it != m_claimed.constEnd())
        return it.value();
    const QString strClaims = QDir(m_strFolder).filePath(kClaimed) + QLatin1Char('/');
    if (!strPath.startsWith(strClaims))
        return strPath;
    const qsizetype nSlash = strPath.indexOf(u'/', strClaims.size());
    return nSlash < 0 ? strPath : QDir(m_strFolder).filePath(strPath.mid(nSlash + 1));
}

void CWatchedFolder::RunBatch(const QStringList& files, qint64 nNow)
{
    QStringList batch, resumed;
    std::map<QString, std::set<int>> printedPages;
    // One opening of the log for the look-ups of the whole batch: a server that is away is not asked again
    // for every file.
    CLogManager::EnterRun(nullptr);
    for (const QString& strOriginal : files)
    {
        // Taken before it is read: a file another watcher took first is that watcher's.
        const QString strPath = Claim(strOriginal);
        if (strPath.isEmpty())
            continue;
        // The folder takes invoices only: a task file, or anything else, would be taken for what it is not.
        if (!IsAcceptedInvoiceExtension(strPath))
        {
            MoveTo(strPath, kRefused, LoadResString(IDS_CLI_NOT_INVOICE));
            continue;
        }
        const QString strMd5 = QvMD5().ToMD5W(strPath).toLower();
        if (m_held.count({QvFileName::Shown(strOriginal), strMd5}))
        {
            Seen& seen = m_seen[strOriginal];
            if (seen.m_nRetryAt == 0)
                m_console.Line(LoadResString(IDS_WATCH_HELD).arg(strOriginal));
            seen.m_nRetryAt = m_nSettleAt;
            continue;
        }
        bool bAny = false, bWhole = false;
        const std::set<int> pages = LoggedPages(strOriginal, strMd5, bAny, bWhole);
        if (!bAny)
            batch.append(strPath);
        else if (bWhole)
        {
            m_console.Line(PrintedBeforeLine(strPath, {}, true));
            MoveTo(strPath, kDone);
        }
        else
        {
            // Said once the run has read how many pages the file has: all of them may be among these.
            printedPages[strPath] = pages;
            resumed.append(strPath);
        }
    }
    CLogManager::LeaveRun(nullptr);
    RunFiles(batch, {}, nNow);
    RunFiles(resumed, printedPages, nNow);
    // What was held back or is to be tried again goes back into the folder.
    ReleaseClaims();
}

void CWatchedFolder::RunFiles(const QStringList& files, const std::map<QString, std::set<int>>& printedPages,
                              qint64 nNow)
{
    if (files.isEmpty())
        return;
    ++m_nBatch;
    m_console.Line(LoadResString(IDS_WATCH_BATCH).arg(m_nBatch).arg(files.size()));

    CCommandLineRequest request = m_request;
    request.m_inputs = files;
    request.m_printedPages = printedPages;
    for (const QString& strPath : files)
        request.m_loggedPaths[strPath] = Original(strPath);
    // What was printed before is no duplicate of itself: the rest of it prints.
    if (!printedPages.empty())
        request.m_bSkipDuplicates = false;
    m_running = QSet<QString>(files.begin(), files.end());
    m_moved.clear();
    CMovingConsole console(
        m_console,
        [this](const QString& strPath)
        {
            if (m_running.contains(strPath) && !m_moved.contains(strPath) && MoveTo(strPath, kDone))
                m_moved.insert(strPath);
        },
        [this](const QString& strPath, const std::set<int>& pages, bool bAll)
        { return PrintedBeforeLine(strPath, pages, bAll); },
        m_strClaim, m_strFolder);
    QJsonObject report;
    {
        CCommandLineRun run(request, console);
        run.Run();
        report = run.Report();
    }
    m_running.clear();
    report[QStringLiteral("program")] =
        QStringLiteral("corvane ") + QString::fromUtf16(CorvaneNames::kFullVersion);
    const QString strReportName =
        QStringLiteral("%1-%2.json")
            .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")))
            .arg(m_nBatch);
    const QString strReportPath = QDir(m_strFolder).filePath(kReports + QLatin1Char('/') + strReportName);
    // Its files named by their paths in the folder.
    const QByteArray reportBytes =
        QJsonDocument(Shown(report, m_strClaim + QLatin1Char('/'), m_strFolder + QLatin1Char('/')).toObject())
            .toJson(QJsonDocument::Indented);
    QString strReportError;
    if (!WriteWhole(strReportPath, reportBytes, strReportError))
        m_console.Line(LoadResString(IDS_CLI_REPORT_FAILED).arg(strReportPath, strReportError));

    QSet<QString> reported;
    for (const QJsonValue& value : report[QStringLiteral("invoices")].toArray())
    {
        const QString strPath = value[QStringLiteral("path")].toString();
        if (!files.contains(strPath))
            continue;
        reported.insert(strPath);
        if (m_moved.contains(strPath))
            continue;
        const QString strStatus = value[QStringLiteral("status")].toString();
        if (strStatus == QLatin1String("printed"))
            MoveTo(strPath, kDone);
        // Printed before under its own name (a job a program that died had handed over): printed, no
        // duplicate of another file.
        else if (strStatus == QLatin1String("skipped") &&
                 value[QStringLiteral("duplicate_of")][QStringLiteral("path")].toString() ==
                     Original(strPath))
        {
            m_console.Line(PrintedBeforeLine(strPath, {}, true));
            MoveTo(strPath, kDone);
        }
        else if (strStatus == QLatin1String("skipped"))
            MoveTo(strPath, kRefused, LoadResString(IDS_WATCH_DUPLICATE));
        else if (strStatus == QLatin1String("refused"))
        {
            const QJsonObject reason = value[QStringLiteral("reason")].toObject();
            Seen& seen = m_seen[Original(strPath)];
            const bool bLeftOut = value[QStringLiteral("pages")].toInt() > 0 &&
                                  reason[QStringLiteral("code")].toInt() == QvCode::ErrorExportFile;
            // Left out after some of its pages went out: a later try leaves those out as printed and can only
            // be refused again, saying less.
            if (bLeftOut && !value[QStringLiteral("placements")].toArray().isEmpty())
                MoveTo(strPath, kRefused, reason[QStringLiteral("text")].toString());
            // Left out of its job again, unchanged: its page will not draw at a later try either.
            else if (bLeftOut && !CCommandLineRun::StopRequested() && ++seen.m_nLeftOut >= kLeftOutTries)
                MoveTo(strPath, kRefused, reason[QStringLiteral("text")].toString());
            // The file was read but its output failed: it is tried again later, not refused.
            else if (value[QStringLiteral("pages")].toInt() > 0 && !CCommandLineRun::StopRequested())
            {
                // A full disk is said with the file: it is tried again, but only room made will print it.
                const QString strWhy = reason[QStringLiteral("text")].toString();
                m_console.Line(strWhy.contains(LoadResString(IDS_DISK_FULL))
                                   ? LoadResString(IDS_WATCH_RETRY_BECAUSE).arg(Original(strPath), strWhy)
                                   : LoadResString(IDS_WATCH_RETRY).arg(Original(strPath)));
                seen.m_nRetryAt = nNow + kRetryMs;
            }
            // A read the stop cut short, or never began, says nothing of the file: it is read at the next
            // start.
            else if (value[QStringLiteral("pages")].toInt() == 0 && CCommandLineRun::StopRequested())
                continue;
            else if (value[QStringLiteral("pages")].toInt() == 0 &&
                     nNow - seen.m_nSteadySince < kIncompleteMs)
            {
                // Not a whole invoice yet, perhaps: a writer that paused. Tried again when it changes, and
                // refused once it has kept still long enough.
                if (!seen.m_bIncomplete)
                    m_console.Line(LoadResString(IDS_WATCH_INCOMPLETE).arg(Original(strPath)));
                seen.m_bIncomplete = true;
                seen.m_nRetryAt = seen.m_nSteadySince + kIncompleteMs;
            }
            // A file the stop kept the intake from is read at the next start.
            else if (value[QStringLiteral("pages")].toInt() == 0 &&
                     reason[QStringLiteral("code")].toInt() != QvCode::FileOutputCancelled)
                MoveTo(strPath, kRefused, reason[QStringLiteral("text")].toString());
        }
    }
    // A batch that could not run (the log or the output could not be used) runs again later, not at once.
    int nNotRun = 0;
    for (const QString& strPath : files)
    {
        if (reported.contains(strPath) || m_moved.contains(strPath) || !QFileInfo::exists(strPath))
            continue;
        m_seen[Original(strPath)].m_nRetryAt = nNow + kRetryMs;
        ++nNotRun;
    }
    if (nNotRun > 0 && !CCommandLineRun::StopRequested())
        m_console.Line(LoadResString(IDS_WATCH_NOT_RUN).arg(m_nBatch).arg(nNotRun));
    m_moved.clear();
}

bool CWatchedFolder::LeftByStop(const QString& strPath) const
{
    return m_leftAtStart.contains(Original(strPath));
}

QString CWatchedFolder::PrintedBeforeLine(const QString& strPath, const std::set<int>& pages, bool bAll) const
{
    const bool bStop = LeftByStop(strPath);
    const QString strOriginal = Original(strPath);
    if (bAll)
        return LoadResString(bStop ? IDS_WATCH_PRINTED_BEFORE : IDS_WATCH_PRINTED_EARLIER).arg(strOriginal);
    QStringList numbers;
    for (int nPage : pages)
        numbers << QString::number(nPage);
    return LoadResString(bStop ? IDS_WATCH_RESUME : IDS_WATCH_RESUME_EARLIER)
        .arg(strOriginal, numbers.join(QStringLiteral("、")));
}

bool CWatchedFolder::MoveTo(const QString& strPath, const QString& strSub, const QString& strReason)
{
    const QString strOriginal = Original(strPath);
    const QDir target(QDir(m_strFolder).filePath(strSub));
    const QString strName = FreeName(target, QFileInfo(strOriginal).fileName());
    const QString strTarget = target.filePath(strName);
    // Moved by its bytes, under its own name where that is free.
    const QByteArray from = QvFileName::ToNative(strPath);
    QByteArray to = QFile::encodeName(strTarget);
    if (QvFileName::IsLinked(strPath) && strName == QFileInfo(strPath).fileName())
    {
        const QByteArray own = QvFileName::ToNative(target.path()) + from.mid(from.lastIndexOf('/'));
        if (!NativeExists(own))
            to = own;
    }
    // A rename within the folder's file system: the file is never copied and removed.
    if (!RenameNoReplace(from, to))
    {
        m_console.Line(LoadResString(IDS_WATCH_CANNOT_MOVE).arg(strOriginal, strTarget));
        m_seen[strOriginal].m_nRetryAt = m_clock() + kRetryMs;
        return false;
    }
    m_seen.remove(strOriginal);
    // A file of the same name dropped in later is not what the stop left.
    m_leftAtStart.remove(strOriginal);
    if (!strReason.isEmpty())
    {
        const QString strNoteName = NoteName(target, strName);
        QString strNote = strReason + QLatin1Char('\n');
        // A note that cannot be named after its file names it inside.
        if (strNoteName != strName + kNoteSuffix)
            strNote = LoadResString(IDS_WATCH_NOTE_FOR).arg(strName) + QLatin1Char('\n') + strNote;
        QString strNoteError;
        if (!WriteWhole(target.filePath(strNoteName), strNote.toUtf8(), strNoteError))
            m_console.Line(LoadResString(IDS_WATCH_NOTE_FAILED).arg(strTarget, strNoteName, strNoteError));
    }
    m_console.Line(LoadResString(IDS_WATCH_MOVED).arg(strOriginal, strTarget));
    return true;
}
