/*
 * Drives one launcher run as a state machine: it installs or rolls back updates, starts the target
 * program, then looks for newer versions. Init must come first, because it loads the configuration
 * and picks the first mode from the registry; ApplyCommandLine may then replace that mode, and Run
 * calls one handler per mode until kModeStop. Each handler chooses its successor by setting
 * m_eMode. Two registry values carry state between runs: the update status says how the last
 * update ended, and the work status says which step is in progress. m_nPendingStatus holds the
 * update status that StartTarget will write back.
 */
#include "skiffgate/launcher/LaunchController.h"

#include "skiffgate/config/Report.h"
#include "skiffgate/config/ResultCodes.h"
#include "skiffgate/launcher/OnlineQuery.h"

#include <QDir>
#include <QUrl>

#include <exception>

namespace
{
// Install also stores these same numbers as the work status, and FirstMode uses them to choose
// which kind of install to resume.
constexpr int kRegularKind = 1;
constexpr int kUserKind = 2;
constexpr int64_t kIgnoreSeconds = 2592000; // 30 days

QString Res(int nId, const QString& strBuiltIn)
{
    return LoadResString(nId, strBuiltIn);
}
QString Caption()
{
    return Res(138, QStringLiteral("tips"));
}
} // namespace

CLaunchController::CLaunchController(ILaunchEngine& engine, ILaunchPrompt& prompt, ILaunchSystem& system,
                                     std::shared_ptr<QvRegistryStore> pStore)
    : m_engine(engine), m_prompt(prompt), m_system(system), m_registry(std::move(pStore))
{
}

// Chooses the entry mode from the stored state. With another launcher active, work status 1 to 3
// (install or rollback, which change program files) stops this one, while 0 and 4 to 6 (idle,
// download, fetch, query) still let the program start. Otherwise the update status decides: 0
// rolls back, 1 asks about ready updates, 2 just starts. Any other value, such as the 3 written by
// Install, resumes an install: status 3 with work status 1 gives kModeInstallProduct, with 2
// kModeInstallUser.
LaunchMode CLaunchController::FirstMode(bool bOtherLauncher, uint32_t nUpdateStatus, uint32_t nWorkStatus)
{
    if (bOtherLauncher)
    {
        if (nWorkStatus >= 1 && nWorkStatus <= 3)
            return kModeStop;
        if (nWorkStatus == 0 || (nWorkStatus >= 4 && nWorkStatus <= 6))
            return kModeStartOnly;
        return kModeAskReady;
    }
    switch (nUpdateStatus)
    {
    case 0:
        return kModeRollback;
    case 1:
        return kModeAskReady;
    case 2:
        return kModeStartOnly;
    default:
        return nWorkStatus == 1 ? kModeInstallProduct : kModeInstallUser;
    }
}

QString CLaunchController::TargetPath() const
{
    return m_strFolder + u'/' + m_cfg.EName;
}

void CLaunchController::Init(const QString& strFolder)
{
    m_strFolder = QDir::cleanPath(QDir(strFolder).absolutePath());
    if (m_engine.UpdLoadConfig(m_cfg, m_strFolder) != kUpdOk)
    {
        m_prompt.Message(132, Res(132, QStringLiteral("LauncherCfg.xml 加载不成功! 无法启动 主程序")),
                         Caption());
        // Without a configuration Run makes a single pass and ends; m_bConfigLoaded stays unset,
        // so ApplyCommandLine cannot choose another mode and no log is saved.
        m_eMode = kModeStop;
        return;
    }
    m_bConfigLoaded = true;
    m_strOsVersion = m_system.SystemVersion();

    m_registry.FindOrCreateInstanceKey(m_cfg.GName, m_strFolder);
    const QString strKeyName = m_registry.InstanceKeyName();
    if (!strKeyName.isEmpty())
    {
        // The key belongs to this name and folder, so appending it gives each instance its own
        // subfolder for downloads and rollback data. Everything later in the run uses these
        // extended paths.
        m_cfg.DownloadCach += u'/' + strKeyName;
        m_cfg.RollBackPath += u'/' + strKeyName;
    }
    if (!m_registry.GetCurVer(m_strCurVer))
        m_strCurVer = QStringLiteral("0.0.0.0");
    if (!m_registry.GetUserVer(m_strUserVer))
        m_strUserVer = QStringLiteral("0.0.0.0");
    uint32_t nWorkStatus = 0;
    if (!m_registry.GetWorkStatus(nWorkStatus))
    {
        nWorkStatus = 0;
        m_registry.SetWorkStatus(0);
    }
    // Preset to 2, the plain start in FirstMode, because the result of the following read is not
    // checked.
    m_nPendingStatus = 2;
    m_registry.GetUpdateStatus(m_nPendingStatus);
    m_eMode = FirstMode(m_system.IsLauncherRunning(m_strFolder), m_nPendingStatus, nWorkStatus);
}

void CLaunchController::ApplyCommandLine(const QStringList& args)
{
    m_bFromCommandLine = false;
    if (!m_bConfigLoaded)
        return;
    // One argument selects a mode, while "-F" needs a second argument naming the document. The
    // document leaves the mode from Init alone and is only handed to the program by StartTarget.
    if (args.size() == 1)
    {
        const QString& strArg = args.front();
        if (strArg == QLatin1String("-I"))
            m_eMode = kModeInstallProduct;
        else if (strArg == QLatin1String("-U"))
            m_eMode = kModeInstallUser;
        else if (strArg == QLatin1String("-B"))
            m_eMode = kModeRollback;
        // Rollback reads this flag and skips its first question, so "-B" rolls back without
        // asking.
        m_bFromCommandLine = true;
    }
    else if (args.size() >= 2 && args.front() == QLatin1String("-F"))
        m_strDocument = args.at(1);
}

void CLaunchController::Run()
{
    // A handler that left m_eMode unchanged would be run again, so each one must set the next mode
    // on every path.
    while (m_bRunning)
    {
        m_trace.append(m_eMode);
        switch (m_eMode)
        {
        case kModeAskReady:
            AskReady();
            break;
        case kModeInstallProduct:
            Install(kRegularKind);
            break;
        case kModeInstallUser:
            Install(kUserKind);
            break;
        case kModeRollback:
            Rollback();
            break;
        case kModeStartOnly:
            StartTarget(false);
            break;
        case kModeStartThenServer:
            StartTarget(true);
            break;
        case kModeFetch:
            Fetch();
            break;
        case kModeDownload:
            Download();
            break;
        case kModeOnlineQuery:
            OnlineQuery();
            break;
        case kModeStop:
        default:
            m_bRunning = false;
            break;
        }
    }
    if (m_bConfigLoaded)
        m_engine.SaveLog(m_cfg.RollBackPath + u'/' + QStringLiteral("Skiffgate.log"));
}

void CLaunchController::AskReady()
{
    // The list decides whether there is something to offer; strA only supplies the version shown
    // in the question.
    QStringList a;
    QString strA;
    m_engine.UpdListReadyUpdates(kRegularKind, a, m_cfg.DownloadCach, m_strCurVer, strA, m_strPlatform,
                                 m_strOsVersion);
    if (!a.isEmpty() &&
        m_prompt.Ask(114,
                     FormatResText(Res(114, QStringLiteral("check result avaliable version :%s !")), {strA}),
                     false))
        m_bAccepted = true;
    // The user patch is looked for from the user version, as the install looks for it: what is offered
    // is what gets installed.
    QStringList b;
    QString strB;
    m_engine.UpdListReadyUpdates(kUserKind, b, m_cfg.DownloadCach, m_strUserVer, strB, m_strPlatform,
                                 m_strOsVersion);
    // An accepted product update goes first, and the user patch is then not asked about. Declining
    // leaves m_nPendingStatus as it was, so a status of 1 is written back by StartTarget and the
    // question returns at the next start.
    if (m_bAccepted)
        m_eMode = kModeInstallProduct;
    else if (!b.isEmpty())
        m_eMode =
            m_prompt.Ask(
                167,
                FormatResText(Res(167, QStringLiteral("检查有可用的定制补丁 , 已准备 版本为: %s 是否更新?")),
                              {strB}),
                false)
                ? kModeInstallUser
                : kModeStartThenServer;
    else
        m_eMode = kModeStartThenServer;
}

// A rollback after a failed or interrupted install was declined: the program stays unstarted and the state
// stays so that the next start offers the same again.
void CLaunchController::KeepFailedState(uint32_t nUpdateStatus)
{
    m_nPendingStatus = nUpdateStatus;
    m_registry.SetUpdateStatus(nUpdateStatus);
    m_registry.SetWorkStatus(0);
    m_eMode = kModeStop;
}

void CLaunchController::Install(int nKind)
{
    // Must be read before the status is set to 3 below. A 3 found here comes from an earlier
    // install that never reached a final status.
    const bool bInterrupted = m_nPendingStatus == 3;
    if (bInterrupted)
    {
        if (!m_prompt.Ask(126, Res(126, QStringLiteral("ok to update,cancel to rollback !")), false))
        {
            // The user has just chosen the rollback, so Rollback must not ask again. Marking the
            // install as half done also keeps Rollback from starting the program if the user later
            // gives up.
            m_bFromCommandLine = true;
            m_bHalfInstalled = true;
            m_eMode = kModeRollback;
            return;
        }
    }
    // Stored before any file is touched, so that a crash during the install is recognised at the
    // next start.
    m_nPendingStatus = 3;
    m_registry.SetUpdateStatus(3);
    m_registry.SetWorkStatus(nKind == kRegularKind ? 1 : 2);

    const QString strTarget = TargetPath();
    // Repeats until the program has been closed or the user declines.
    while (m_system.IsProcessRunning(strTarget))
    {
        const QString strText = FormatResText(
            Res(164, QStringLiteral("检查到当前目录下产品:%s 正在运行 请关闭程序后重试?")), {m_cfg.LName});
        if (!m_prompt.Ask(164, strText, true))
        {
            // A fresh install has changed nothing yet, so the old program can still be started
            // with status 2. After an interrupted one the files may be mixed, so the program stays
            // unstarted.
            if (bInterrupted)
            {
                KeepFailedState(3);
                return;
            }
            m_eMode = kModeStartThenServer;
            m_nPendingStatus = 2;
            return;
        }
    }
    // A resumed install keeps the rollback data of the interrupted attempt, since Rollback may
    // still need it to restore the earlier state.
    if (!bInterrupted)
        m_engine.UpdClearRollbackFolder(m_cfg.RollBackPath);
    m_prompt.PrepareMeter(true);

    QString strProduct, strUser;
    const int r =
        m_engine.UpdInstall(strProduct, strUser, m_cfg.EName, m_strCurVer, m_strUserVer, nKind, m_strPlatform,
                            m_strOsVersion, m_cfg.DownloadCach, m_cfg.LaunchTargetPath, m_cfg.RollBackPath);
    if (r == kUpdOk)
    {
        if (!strUser.isEmpty())
            m_registry.SetUserVer(strUser);
        // The product version is not stored here: StartTarget reads it from the installed file.
        // The 2 also reaches the registry only there, replacing the 3.
        m_eMode = kModeStartThenServer;
        m_nPendingStatus = 2;
        m_registry.SetWorkStatus(0);
    }
    else
    {
        m_bHalfInstalled = true;
        m_eMode = kModeRollback;
    }
}

void CLaunchController::Rollback()
{
    if (!m_bFromCommandLine &&
        !m_prompt.Ask(163, Res(163, QStringLiteral("检查到上次更新后程序异常退出,是否需要回滚?")), false))
    {
        // After a half-done install, declining keeps status 0, so the next start comes back to
        // rollback. Otherwise the program starts and status 2 ends the offer.
        if (m_bHalfInstalled)
        {
            KeepFailedState(0);
            return;
        }
        m_eMode = kModeStartThenServer;
        m_nPendingStatus = 2;
        return;
    }
    // While this is 3, FirstMode makes a second launcher for the same folder stop.
    m_registry.SetWorkStatus(3);
    m_prompt.PrepareMeter(true);
    const QString strTarget = TargetPath();
    while (m_system.IsProcessRunning(strTarget))
    {
        const QString strText =
            FormatResText(Res(164, QStringLiteral("%s 正在运行 请关闭程序后重试?")), {m_cfg.LName});
        if (!m_prompt.Ask(164, strText, true))
        {
            if (m_bHalfInstalled)
            {
                KeepFailedState(0);
                return;
            }
            m_eMode = kModeStartThenServer;
            m_nPendingStatus = 2;
            return;
        }
    }
    QString strProduct, strUser;
    const int r = m_engine.UpdRollback(strProduct, strUser, m_cfg.RollBackPath);
    m_registry.SetWorkStatus(0);
    if (r == kUpdOk)
    {
        m_bHalfInstalled = false;
        if (!strUser.isEmpty())
            m_registry.SetUserVer(strUser);
        m_eMode = kModeStartThenServer;
        m_nPendingStatus = 2;
    }
    else
    {
        m_prompt.Message(121, Res(121, QStringLiteral("RollBack error!")), QStringLiteral("RollBack error"));
        m_eMode = kModeStop;
        m_nPendingStatus = 0;
        // Written directly because StartTarget, which normally stores the pending status, is not
        // reached. The 0 leads the next start to rollback again.
        m_registry.SetUpdateStatus(0);
    }
}

// Stores the pending status, launches the program, and goes on to Fetch or stops. The version is
// read from the file itself, after any install or rollback, so Fetch, Download and OnlineQuery
// work from what is really on disk.
void CLaunchController::StartTarget(bool bThenServer)
{
    m_registry.SetUpdateStatus(m_nPendingStatus);
    const QString strTarget = TargetPath();
    QString strVersion;
    m_strCurVer = m_system.FileVersion(strTarget, strVersion) ? strVersion : QStringLiteral("0,0,0,0");
    m_registry.SetCurVer(m_strCurVer);
    m_system.LaunchTarget(strTarget, m_strDocument);
    m_eMode = bThenServer ? kModeFetch : kModeStop;
}

void CLaunchController::Fetch()
{
    m_prompt.PrepareMeter(false);
    m_registry.SetWorkStatus(5);
    const auto fetch = [this](int nKind, const QString& strVersion)
    {
        // Without a system version the engine is not called; 1 is among the results that applies()
        // rejects.
        if (m_strOsVersion.isEmpty())
            return 1;
        QStringList folders;
        QString strReached;
        return m_engine.UpdFetchStrategies(nKind, folders, m_cfg.GName, m_cfg.DownloadCach, strVersion,
                                           strReached, m_strPlatform, m_strOsVersion);
    };
    const auto applies = [](int r) { return r != 1 && r != 2 && r != 3; };
    // Serves as a "nothing found yet" marker. Both kinds are always fetched, and one usable result
    // is enough for Download; with none the run goes to OnlineQuery.
    m_eMode = kModeFetch;
    if (applies(fetch(kRegularKind, m_strCurVer)))
        m_eMode = kModeDownload;
    if (applies(fetch(kUserKind, m_strUserVer)))
        m_eMode = kModeDownload;
    else if (m_eMode != kModeDownload)
        m_eMode = kModeOnlineQuery;
}

void CLaunchController::Download()
{
    m_registry.SetWorkStatus(4);
    m_strReady1.clear();
    m_engine.UpdDownloadUpdate(m_strReady1, kRegularKind, m_cfg.GName, m_cfg.DownloadCach, m_strCurVer,
                               m_strPlatform, m_strOsVersion);
    m_strReady2.clear();
    m_engine.UpdDownloadUpdate(m_strReady2, kUserKind, m_cfg.GName, m_cfg.DownloadCach, m_strUserVer,
                               m_strPlatform, m_strOsVersion);
    // The download results do not affect the flow: the online query follows either way.
    m_eMode = kModeOnlineQuery;
}

void CLaunchController::OnlineQuery()
{
    m_registry.SetWorkStatus(6);
    m_eMode = kModeStop;
    const QString strUrl =
        BuildQueryUrl(m_strQueryServer, m_cfg.GName, m_strCurVer, m_strPlatform, m_strOsVersion);
    QByteArray title;
    CQueryResult answer;
    try
    {
        if (!strUrl.isEmpty() && m_system.GetPageTitle(strUrl, title) == 0)
            answer = ParseQueryAnswer(title, QUrl(m_strQueryServer).host());
    }
    catch (const std::exception&)
    {
        // Whatever the server sent, an answer that cannot be read is no answer.
        answer = CQueryResult();
    }
    if (answer.m_eKind != QueryAnswer::NewVersion)
    {
        m_registry.SetWorkStatus(0);
        return;
    }
    const QDateTime now = m_system.Now();
    QString strIgnorVer, strIgnorDate;
    m_registry.GetIgnorVer(strIgnorVer);
    const bool bHasDate = m_registry.GetIgnorDate(strIgnorDate);
    const QDateTime ignored = bHasDate ? ParseIgnoreDate(strIgnorDate) : QDateTime();
    // The reminder is suppressed only for the very version that was declined, and for less than 30
    // days. Declined 29 days ago gives 2505600 seconds, below 2592000, so it stays hidden; at
    // exactly 30 days it appears again.
    const bool bIgnored =
        strIgnorVer == answer.m_strVersion && ignored.isValid() && ignored.secsTo(now) < kIgnoreSeconds;
    QStringList ready;
    QString strReady;
    m_engine.UpdListReadyUpdates(kRegularKind, ready, m_cfg.DownloadCach, m_strCurVer, strReady,
                                 m_strPlatform, m_strOsVersion);
    // With no update ready, the installed version is compared instead. If the ready updates
    // already lead to the announced version, no notice is needed.
    if (strReady.isEmpty())
        strReady = m_strCurVer;
    if (!bIgnored && strReady != answer.m_strVersion)
    {
        const QString strText = FormatResText(
            Res(166,
                QStringLiteral(
                    "当前版本 : %s #最新版本 : %s #点击 : 更新 下载补丁,并解压缩!\n安装 : 参见 安装说明 ")),
            {m_strCurVer, answer.m_strVersion});
        // The versions are filled in first, then "#" separates the three notice lines. A text with
        // fewer parts yields empty lines, because value() returns an empty string for a missing
        // index.
        const QStringList lines = SplitByRegex(strText, QStringLiteral("#"));
        CUpdateNotice notice;
        notice.m_strName = m_cfg.LName;
        notice.m_strLine1 = lines.value(0);
        notice.m_strLine2 = lines.value(1);
        notice.m_strLine3 = lines.value(2);
        notice.m_strUrl = answer.m_strUpgradeUrl;
        bool bNoRemind = false;
        // The choice is remembered only when the notice was declined with the no-reminder option
        // set. Date and version are stored together because the check above needs both.
        if (!m_prompt.ShowNotice(notice, bNoRemind) && bNoRemind)
        {
            m_registry.SetIgnorDate(FormatIgnoreDate(now));
            m_registry.SetIgnorVer(answer.m_strVersion);
        }
    }
    m_registry.SetWorkStatus(0);
}
