#include "corvane/printing/WatchedFolder.h"

#include "corvane/shell/HostCallbacks.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/LogManager.h"
#include "morrowfen/objectmodel/QvCodes.h"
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

namespace
{
const QString kDone = QStringLiteral("done");
const QString kRefused = QStringLiteral("refused");
const QString kReports = QStringLiteral("reports");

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

// A name in the folder that nothing holds yet: the name itself, else "name (2).ext", "name (3).ext", ...
QString FreeName(const QDir& folder, const QString& strName)
{
    if (!QFileInfo::exists(folder.filePath(strName)))
        return strName;
    const QFileInfo info(strName);
    const QString strBase = info.completeBaseName();
    const QString strSuffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2;; ++n)
    {
        const QString strTry = QStringLiteral("%1 (%2)%3").arg(strBase).arg(n).arg(strSuffix);
        if (!QFileInfo::exists(folder.filePath(strTry)) &&
            !QFileInfo::exists(folder.filePath(strTry + ".txt")))
            return strTry;
    }
}
} // namespace

CWatchedFolder::CWatchedFolder(const QString& strFolder, const CCommandLineRequest& request,
                               CCommandLineConsole& console)
    : m_strFolder(QFileInfo(strFolder).absoluteFilePath()), m_request(request), m_console(console)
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

int CWatchedFolder::Run()
{
    if (!MakeFolders())
    {
        m_console.Line(LoadResString(IDS_WATCH_FOLDER_BAD).arg(m_strFolder));
        return CCommandLineRun::eNothingDone;
    }
    m_console.Line(LoadResString(IDS_WATCH_STARTED).arg(m_strFolder));
    QFileSystemWatcher watcher({m_strFolder});
    while (!CCommandLineRun::StopRequested())
    {
        const qint64 nNow = NowMs();
        const QStringList settled = Settled(nNow);
        if (!settled.isEmpty())
            RunBatch(settled, nNow);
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

QStringList CWatchedFolder::Settled(qint64 nNow)
{
    QStringList settled;
    QHash<QString, Seen> seen;
    const QFileInfoList entries =
        QDir(m_strFolder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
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

bool CWatchedFolder::PrintedBefore(const QString& strPath, const QString& strMd5) const
{
    if (strMd5.isEmpty())
        return false;
    CLogFilter filter;
    filter.strPathFilter = strPath;
    CLogManager::EventList events;
    int nCount = 0;
    // Rows that wait for an away server are this machine's prints too: a restart while the server is away
    // must find them.
    CLogManager::QueryWithWaiting(events, nCount, filter, nullptr);
    for (const QvSmartPtr<CAppEvent>& event : events)
    {
        const QvSmartPtr<CDrawingEventData> data =
            event ? event->GetDrawingData() : QvSmartPtr<CDrawingEventData>();
        if (data && data->m_strFullPath == strPath &&
            data->m_strHash.compare(strMd5, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void CWatchedFolder::RunBatch(const QStringList& files, qint64 nNow)
{
    QStringList batch;
    for (const QString& strPath : files)
    {
        if (PrintedBefore(strPath, QvMD5().ToMD5W(strPath)))
        {
            m_console.Line(LoadResString(IDS_WATCH_PRINTED_BEFORE).arg(strPath));
            MoveTo(strPath, kDone);
        }
        else
            batch.append(strPath);
    }
    if (batch.isEmpty())
        return;
    ++m_nBatch;
    m_console.Line(LoadResString(IDS_WATCH_BATCH).arg(m_nBatch).arg(batch.size()));

    CCommandLineRequest request = m_request;
    request.m_inputs = batch;
    QJsonObject report;
    {
        CCommandLineRun run(request, m_console);
        run.Run();
        report = run.Report();
    }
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

    for (const QJsonValue& value : report[QStringLiteral("invoices")].toArray())
    {
        const QString strPath = value[QStringLiteral("path")].toString();
        if (!batch.contains(strPath))
            continue;
        const QString strStatus = value[QStringLiteral("status")].toString();
        if (strStatus == QLatin1String("printed"))
            MoveTo(strPath, kDone);
        else if (strStatus == QLatin1String("skipped"))
            MoveTo(strPath, kRefused, LoadResString(IDS_WATCH_DUPLICATE));
        else if (strStatus == QLatin1String("refused"))
        {
            const QJsonObject reason = value[QStringLiteral("reason")].toObject();
            // The file was read but its output failed: it is tried again later, not refused.
            if (value[QStringLiteral("pages")].toInt() > 0 && !CCommandLineRun::StopRequested())
            {
                m_console.Line(LoadResString(IDS_WATCH_RETRY).arg(strPath));
                m_seen[strPath].m_nRetryAt = nNow + kRetryMs;
            }
            // A file the stop kept the intake from is read at the next start.
            else if (value[QStringLiteral("pages")].toInt() == 0 &&
                     reason[QStringLiteral("code")].toInt() != QvCode::FileOutputCancelled)
                MoveTo(strPath, kRefused, reason[QStringLiteral("text")].toString());
        }
    }
}

bool CWatchedFolder::MoveTo(const QString& strPath, const QString& strSub, const QString& strReason)
{
    const QDir target(QDir(m_strFolder).filePath(strSub));
    const QString strName = FreeName(target, QFileInfo(strPath).fileName());
    const QString strTarget = target.filePath(strName);
    // A rename within the folder's file system: the file is never copied and removed.
    if (!QFile::rename(strPath, strTarget))
    {
        m_console.Line(LoadResString(IDS_WATCH_CANNOT_MOVE).arg(strPath, strTarget));
        m_seen[strPath].m_nRetryAt = NowMs() + kRetryMs;
        return false;
    }
    m_seen.remove(strPath);
    if (!strReason.isEmpty())
    {
        QSaveFile why(strTarget + QStringLiteral(".txt"));
        if (why.open(QIODevice::WriteOnly))
        {
            why.write((strReason + QLatin1Char('\n')).toUtf8());
            why.commit();
        }
    }
    m_console.Line(LoadResString(IDS_WATCH_MOVED).arg(strPath, strTarget));
    return true;
}
