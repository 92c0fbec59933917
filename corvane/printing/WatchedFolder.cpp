#include "corvane/printing/WatchedFolder.h"

#include "corvane/shell/HostCallbacks.h"
#include "corvane/shell/InvoiceFolderScan.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/LogManager.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/QvMD5.h"
#include "quillstone/reader/OfdTemplateAhead.h"
#include "resources/TextIds.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace
{
const QString kDone = QStringLiteral("done");
const QString kRefused = QStringLiteral("refused");
const QString kReports = QStringLiteral("reports");
const QString kNoteSuffix = QStringLiteral(".txt");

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
    std::error_code error;
    return !std::filesystem::exists(std::filesystem::symlink_status(to.toStdString(), error)) &&
           std::rename(from.constData(), to.constData()) == 0;
}

// The console of a batch's run: its lines go on to the folder's, and an invoice printed for good is moved
// at once.
class CMovingConsole final : public CCommandLineConsole
{
public:
    CMovingConsole(CCommandLineConsole& console, std::function<void(const QString&)> fnPrinted)
        : m_console(console), m_fnPrinted(std::move(fnPrinted))
    {
    }
    void Line(const QString& strText) override { m_console.Line(strText); }
    void Progress(int nDone, int nTotal, const QString& strWhat) override
    {
        m_console.Progress(nDone, nTotal, strWhat);
    }
    void InvoicePrinted(const QString& strPath) override { m_fnPrinted(strPath); }

private:
    CCommandLineConsole& m_console;
    std::function<void(const QString&)> m_fnPrinted;
};
} // namespace

CWatchedFolder::CWatchedFolder(const QString& strFolder, const CCommandLineRequest& request,
                               CCommandLineConsole& console, Clock clock)
    : m_strFolder(QFileInfo(strFolder).absoluteFilePath()), m_request(request), m_console(console),
      m_clock(clock ? std::move(clock) : Clock(&NowMs))
{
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
    return true;
}

bool CWatchedFolder::Begin()
{
    if (!MakeFolders())
    {
        m_console.Line(LoadResString(IDS_WATCH_FOLDER_BAD).arg(m_strFolder));
        return false;
    }
    m_console.Line(LoadResString(IDS_WATCH_STARTED).arg(m_strFolder));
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

void CWatchedFolder::RunBatch(const QStringList& files, qint64 nNow)
{
    QStringList batch, resumed;
    std::map<QString, std::set<int>> printedPages;
    // One opening of the log for the look-ups of the whole batch: a server that is away is not asked again
    // for every file.
    CLogManager::EnterRun(nullptr);
    for (const QString& strPath : files)
    {
        // The folder takes invoices only: a task file, or anything else, would be taken for what it is not.
        if (!IsAcceptedInvoiceExtension(strPath))
        {
            MoveTo(strPath, kRefused, LoadResString(IDS_CLI_NOT_INVOICE));
            continue;
        }
        const QString strMd5 = QvMD5().ToMD5W(strPath).toLower();
        if (m_held.count({QvFileName::Shown(strPath), strMd5}))
        {
            Seen& seen = m_seen[strPath];
            if (seen.m_nRetryAt == 0)
                m_console.Line(LoadResString(IDS_WATCH_HELD).arg(strPath));
            seen.m_nRetryAt = m_nSettleAt;
            continue;
        }
        bool bAny = false, bWhole = false;
        const std::set<int> pages = LoggedPages(strPath, strMd5, bAny, bWhole);
        if (!bAny)
            batch.append(strPath);
        else if (bWhole)
        {
            m_console.Line(LoadResString(IDS_WATCH_PRINTED_BEFORE).arg(strPath));
            MoveTo(strPath, kDone);
        }
        else
        {
            QStringList numbers;
            for (int nPage : pages)
                numbers << QString::number(nPage);
            m_console.Line(LoadResString(IDS_WATCH_RESUME).arg(strPath, numbers.join(QStringLiteral("、"))));
            printedPages[strPath] = pages;
            resumed.append(strPath);
        }
    }
    CLogManager::LeaveRun(nullptr);
    RunFiles(batch, {}, nNow);
    RunFiles(resumed, printedPages, nNow);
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
    // What was printed before is no duplicate of itself: the rest of it prints.
    if (!printedPages.empty())
        request.m_bSkipDuplicates = false;
    m_running = QSet<QString>(files.begin(), files.end());
    m_moved.clear();
    CMovingConsole console(m_console,
                           [this](const QString& strPath)
                           {
                               if (m_running.contains(strPath) && !m_moved.contains(strPath) &&
                                   MoveTo(strPath, kDone))
                                   m_moved.insert(strPath);
                           });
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
    QSaveFile reportFile(QDir(m_strFolder).filePath(kReports + QLatin1Char('/') + strReportName));
    if (reportFile.open(QIODevice::WriteOnly))
    {
        reportFile.write(QJsonDocument(report).toJson(QJsonDocument::Indented));
        reportFile.commit();
    }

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
        else if (strStatus == QLatin1String("skipped"))
            MoveTo(strPath, kRefused, LoadResString(IDS_WATCH_DUPLICATE));
        else if (strStatus == QLatin1String("refused"))
        {
            const QJsonObject reason = value[QStringLiteral("reason")].toObject();
            Seen& seen = m_seen[strPath];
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
                m_console.Line(LoadResString(IDS_WATCH_RETRY).arg(strPath));
                seen.m_nRetryAt = nNow + kRetryMs;
            }
            else if (value[QStringLiteral("pages")].toInt() == 0 &&
                     nNow - seen.m_nSteadySince < kIncompleteMs)
            {
                // Not a whole invoice yet, perhaps: a writer that paused. Tried again when it changes, and
                // refused once it has kept still long enough.
                if (!seen.m_bIncomplete)
                    m_console.Line(LoadResString(IDS_WATCH_INCOMPLETE).arg(strPath));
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
        m_seen[strPath].m_nRetryAt = nNow + kRetryMs;
        ++nNotRun;
    }
    if (nNotRun > 0 && !CCommandLineRun::StopRequested())
        m_console.Line(LoadResString(IDS_WATCH_NOT_RUN).arg(m_nBatch).arg(nNotRun));
    m_moved.clear();
}

bool CWatchedFolder::MoveTo(const QString& strPath, const QString& strSub, const QString& strReason)
{
    const QDir target(QDir(m_strFolder).filePath(strSub));
    const QString strName = FreeName(target, QFileInfo(strPath).fileName());
    const QString strTarget = target.filePath(strName);
    // Moved by its bytes, under its own name where that is free.
    const QByteArray from = QvFileName::ToNative(strPath);
    QByteArray to = QFile::encodeName(strTarget);
    if (QvFileName::IsLinked(strPath) && strName == QFileInfo(strPath).fileName())
    {
        const QByteArray own = QvFileName::ToNative(target.path()) + from.mid(from.lastIndexOf('/'));
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(own.toStdString(), error)))
            to = own;
    }
    // A rename within the folder's file system: the file is never copied and removed.
    if (!RenameNoReplace(from, to))
    {
        m_console.Line(LoadResString(IDS_WATCH_CANNOT_MOVE).arg(strPath, strTarget));
        m_seen[strPath].m_nRetryAt = m_clock() + kRetryMs;
        return false;
    }
    m_seen.remove(strPath);
    if (!strReason.isEmpty())
    {
        const QString strNoteName = NoteName(target, strName);
        QString strNote = strReason + QLatin1Char('\n');
        // A note that cannot be named after its file names it inside.
        if (strNoteName != strName + kNoteSuffix)
            strNote = LoadResString(IDS_WATCH_NOTE_FOR).arg(strName) + QLatin1Char('\n') + strNote;
        QSaveFile why(target.filePath(strNoteName));
        if (!why.open(QIODevice::WriteOnly) || why.write(strNote.toUtf8()) < 0 || !why.commit())
            m_console.Line(
                LoadResString(IDS_WATCH_NOTE_FAILED).arg(strTarget, strNoteName, why.errorString()));
    }
    m_console.Line(LoadResString(IDS_WATCH_MOVED).arg(strPath, strTarget));
    return true;
}
