/*
 * Finds, downloads and checks product updates for the launcher. UpdLoadConfig makes the transport
 * and sets the product name that strategies must carry. UpdFetchStrategies then picks a chain of
 * update folders from the server and caches their signed strategies, UpdDownloadUpdate fetches the
 * files these name, and UpdListReadyUpdates checks digests and returns the folders that are
 * complete. The phases share the cache folder on disk: the working strategy file there carries
 * each file's FileState from one call to the next. A batch runs on the transport's thread while
 * the caller waits on m_pEvent.
 */
#include "skiffgate/engine/UpdEngine.h"

#include "platform/safefile/SafeFile.h"
#include "skiffgate/config/LauncherConfig.h"
#include "skiffgate/config/Report.h"
#include "skiffgate/config/ResultCodes.h"
#include "skiffgate/engine/FileOps.h"
#include "skiffgate/engine/ProgressMeter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <sodium.h>

#include <algorithm>
#include <cstdio>

#ifndef SKIFFGATE_UPDATE_SERVER
#define SKIFFGATE_UPDATE_SERVER ""
#endif
#ifndef SKIFFGATE_UPDATE_PUBLIC_KEY
#define SKIFFGATE_UPDATE_PUBLIC_KEY ""
#endif

namespace
{
// One lock for the whole process, because the parser hooks are plain functions shared by all
// engines. It is not recursive, so a thread must leave before it enters again.
std::mutex g_compileLock;

void EnterCompile()
{
    g_compileLock.lock();
}

void LeaveCompile()
{
    g_compileLock.unlock();
}

void DebugText(const QString& strText)
{
    std::fputs(strText.toUtf8().constData(), stderr);
}

// Update folder names have five fields: in "A-10-1.0-1.1-N" field 1 is the lowest system version,
// 2 the version the update starts from, 3 the version it leads to and 4 the kind letter.
// CheckStrategyFolder ties these to the signed description.
QStringList Fields(const QString& strName)
{
    return strName.split(u'-');
}

QString Strings(int nId, const char16_t* pszFallback)
{
    return LoadResString(nId, QString::fromUtf16(pszFallback));
}

QString Join(const QString& a, const QString& b)
{
    return a + u'/' + b;
}

QString StrategyPath(const QString& strFolderPath)
{
    return Join(strFolderPath, QString::fromUtf16(SkiffgateNames::kStrategyFileName));
}

bool IsCleanAbsolute(const QString& strPath)
{
    // cleanPath must change nothing, so "/a/../b", "/a//b" and "/a/" are all refused, not silently
    // corrected.
    return strPath.startsWith(u'/') && QDir::cleanPath(strPath) == strPath;
}

bool ReadSmallFile(const QString& strPath, int64_t nMax, QByteArray& bytes)
{
    bytes.clear();
    bool bTooLarge = false;
    const bool bOk = QvReadFileNoFollow(strPath, 65536,
                                        [&](const char* p, size_t n)
                                        {
                                            // A chunk that would pass the limit is dropped, so
                                            // memory use stays bounded, and the flag turns the
                                            // whole read into a failure. With nMax 1024 a file of
                                            // exactly 1024 bytes still passes. After a failure
                                            // bytes may hold part of the file.
                                            if (bytes.size() + static_cast<int64_t>(n) > nMax)
                                                bTooLarge = true;
                                            else
                                                bytes.append(p, static_cast<qsizetype>(n));
                                        });
    return bOk && !bTooLarge;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Configuration, event, version metadata

CUpdEngineConfig CUpdEngineConfig::BuiltIn()
{
    CUpdEngineConfig config;
    config.m_transport.m_strServerUrl = QStringLiteral(SKIFFGATE_UPDATE_SERVER);
    // The length of the decoded key is checked in VerifySignature; a key of any other size makes
    // every signature fail.
    config.m_publicKey = QByteArray::fromHex(QByteArrayLiteral(SKIFFGATE_UPDATE_PUBLIC_KEY));
    return config;
}

void CUpdEvent::Set()
{
    std::function<void()> wake;
    {
        std::lock_guard guard(m_lock);
        m_bSet = true;
        // Copied under the lock but called after it is released, so the call-back never runs with
        // the event locked.
        wake = m_wake;
    }
    m_cv.notify_all();
    if (wake)
        wake();
}

void CUpdEvent::Reset()
{
    std::lock_guard guard(m_lock);
    m_bSet = false;
}

bool CUpdEvent::IsSet() const
{
    std::lock_guard guard(m_lock);
    return m_bSet;
}

void CUpdEvent::Wait()
{
    // The event stays set until Reset, so a Set that comes before the Wait is not lost. On the
    // application's thread a nested event loop runs, which keeps windows alive but also lets other
    // handlers run during the wait; callers must expect re-entry. Other threads block on the
    // condition variable.
    QCoreApplication* pApp = QCoreApplication::instance();
    if (pApp && QThread::currentThread() == pApp->thread())
    {
        QEventLoop loop;
        {
            std::lock_guard guard(m_lock);
            if (m_bSet)
                return;
            // Queued because a quit() made before exec() has no effect: a Set between the unlock
            // and exec() leaves an event that the loop handles once it runs. The test of m_bSet
            // and the storing of m_wake share one lock, so no Set can slip between them.
            m_wake = [&loop] { QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection); };
        }
        loop.exec();
        std::lock_guard guard(m_lock);
        m_wake = nullptr;
        return;
    }
    std::unique_lock lock(m_lock);
    // The predicate covers spurious wake-ups and an event that was already set.
    m_cv.wait(lock, [this] { return m_bSet; });
}

int CFileVersionInfo::Load(const QString& strPath)
{
    m_strPath = strPath + QStringLiteral(".version");
    // isFile() follows links, so a link to a regular file has to be ruled out separately.
    m_bLoaded = QFileInfo(m_strPath).isFile() && !QvIsSymLink(m_strPath);
    return m_bLoaded ? 1 : 0;
}

QString CFileVersionInfo::QueryValue(const QString& strName) const
{
    if (!m_bLoaded)
        return QString();
    // The file is opened anew for each query; a missing name gives an empty string.
    QSettings settings(m_strPath, QSettings::IniFormat);
    return settings.value(strName).toString();
}

void CUpdContex::Release(CUpdEngine& engine)
{
    // After this the engine's null checks turn its reports and texts into no-ops.
    engine.SetReport(nullptr);
    engine.SetProgressMeter(nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Frame

CUpdEngine::CUpdEngine(CUpdEngineConfig config) : m_config(std::move(config))
{
    // The hooks go in before this engine parses any XML.
    XmlParser::SetCompileHooks(&EnterCompile, &LeaveCompile);
    // sodium_init returns a negative number only on failure. Clearing the key then makes
    // VerifySignature refuse everything on its size check, so the engine still runs but accepts no
    // strategy.
    if (sodium_init() < 0)
        m_config.m_publicKey.clear();
}

CUpdEngine::~CUpdEngine()
{
    UpdShutdown();
}

void CUpdEngine::Start()
{
    if (m_bStarted)
        return;
    m_bStarted = true;
    m_pEvent = std::make_shared<CUpdEvent>();
}

void CUpdEngine::UpdShutdown()
{
    Start();
    if (m_pTransport)
    {
        // The transport goes first, because its completion writes to this engine; Release waits
        // for a running batch before the members go away.
        m_pTransport->Release();
        m_pTransport.reset();
    }
    m_pEvent.reset();
    m_bStarted = false;
}

void CUpdEngine::WaitEventPumpMessages()
{
    // The local pointer keeps the event alive if UpdShutdown is called from a message handled
    // during the wait.
    if (const std::shared_ptr<CUpdEvent> pEvent = m_pEvent)
        pEvent->Wait();
}

void CUpdEngine::Record(int32_t nCode, const QString& strMessage1, const QString& strMessage2)
{
    if (m_pReport)
        m_pReport->Add(nCode, strMessage1, strMessage2);
}

void CUpdEngine::RecordDescribed(int32_t nCode, const QString& strDescription, const QString& strMessage1)
{
    if (m_pReport)
        m_pReport->AddDescribed(nCode, strDescription, strMessage1);
}

void CUpdEngine::Text2(const QString& strText)
{
    if (m_pMeter)
        m_pMeter->SetText2(strText);
}

void CUpdEngine::Text3(const QString& strText)
{
    if (m_pMeter)
        m_pMeter->SetText3(strText);
}

int CUpdEngine::UpdLoadConfig(LauncherCfg& cfg, bool bReport, const QString& strFolder)
{
    Start();
    const int nResult = LoadLauncherCfg(cfg, strFolder, bReport ? m_pReport : nullptr);
    // On failure the earlier transport, product and install folder stay in force.
    if (nResult != kUpdOk)
        return nResult;
    if (m_pTransport)
        m_pTransport->Release();
    m_pTransport = std::make_unique<CUpdFileTransport>(cfg.GName, m_config.m_transport);
    // CheckStrategyFolder compares this with the signed product name and refuses every strategy
    // while it is empty.
    m_strProduct = cfg.GName;
    m_strInstallFolder = IsCleanAbsolute(cfg.LaunchTargetPath) ? cfg.LaunchTargetPath : QString();
    return kUpdOk;
}

int CUpdEngine::UpdClearRollbackFolder(const QString& strPath)
{
    Start();
    // The deletion is recursive, so the path has to pass this check before anything is touched.
    if (!IsDeletableFolder(strPath))
        return kUpdDeleteError;
    return DeleteFolderTree(strPath) ? kUpdOk : kUpdDeleteError;
}

// ---------------------------------------------------------------------------------------------------------
// Update folders and the choice of update

bool CUpdEngine::IsUpdateFolderName(const QString& strName)
{
    // The name becomes a step of remote and local paths. The pattern leaves no room for a slash or
    // backslash, and the four hyphens it demands mean the name can't be "..".
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._]+(-[A-Za-z0-9._]+){4}$"));
    return pattern.match(strName).hasMatch();
}

int CUpdEngine::ProbeRemotePath(const QString& strCommand)
{
    // The answer when there is no transport at all; otherwise Ready or ListRemote replaces it.
    // Success is recorded as well as failure.
    int nAnswer = kUpdServiceDown;
    if (m_pTransport && (nAnswer = m_pTransport->Ready()) == kUpdOk)
    {
        std::vector<UpdFindData> entries;
        nAnswer = m_pTransport->ListRemote(strCommand, entries, 2, nullptr);
    }
    Record(nAnswer);
    return nAnswer;
}

int CUpdEngine::ListRemoteUpdateFolders(const QString& strGName, const QString& strPlatform,
                                        QStringList& names)
{
    names.clear();
    // Lists the platform's folder for this product and keeps the sub-folders that have a
    // well-formed name and a strategy file. Each well-formed folder costs one more request to the
    // server.
    const QString strRoot = QStringLiteral("AutoUpdate\\") + strPlatform + u'\\' + strGName;
    std::vector<UpdFindData> entries;
    if (!m_pTransport || m_pTransport->Ready() != kUpdOk ||
        m_pTransport->ListRemote(QStringLiteral("dir ") + strRoot + QStringLiteral("\\* -d "), entries, 2,
                                 nullptr) != kUpdOk)
    {
        DebugText(QStringLiteral("网络不可达服务器\n"));
        Text2(Strings(131, u"网络不可达服务器..."));
        Record(kUpdServiceDown);
        // Whatever code the transport gave, callers see one: the service is down. An empty but
        // answered listing gives kUpdNoVersion further down instead.
        return kUpdServiceDown;
    }
    for (const UpdFindData& entry : entries)
    {
        const qsizetype n = entry.m_strFileName.lastIndexOf(u'\\');
        if (!entry.m_bDirectory || n < 0)
            continue;
        const QString strName = entry.m_strFileName.mid(n + 1);
        if (!IsUpdateFolderName(strName))
            continue;
        // A folder whose strategy can't be found is left out here, so it never enters the choice
        // of update.
        if (ProbeRemotePath(QStringLiteral("dir ") + strRoot + u'\\' + strName +
                            QStringLiteral("\\UpdateStrategy.xml -f")) == kUpdOk)
            names.append(strName);
    }
    int nResult = kUpdOk;
    if (names.isEmpty())
    {
        DebugText(QStringLiteral("查询不到文件列表\n"));
        Text2(Strings(130, u"查询不到文件列表..."));
        Record(kUpdNoVersion);
        nResult = kUpdNoVersion;
    }
    SortLogical(names);
    return nResult;
}

void CUpdEngine::FilterByMinimumOs(QStringList& names, const QString& strOsVersion)
{
    QStringList kept;
    for (const QString& strName : names)
    {
        const QStringList fields = Fields(strName);
        // CompareVersionLogical is true when its first version is the lower one. On system 10.2 a
        // folder asking for 10.4 goes, and one asking for 10.2 stays.
        if (fields.size() < 2 || CompareVersionLogical(strOsVersion, fields[1]))
            continue;
        kept.append(strName);
    }
    names = kept;
}

QStringList CUpdEngine::PrepareCandidates(const QStringList& names, UpdateKind nKind)
{
    QStringList sorted = names;
    SortLogical(sorted);
    QStringList collected;
    for (const QString& strName : sorted)
    {
        const QStringList fields = Fields(strName);
        if (fields.size() != 5)
            continue;
        const bool bUser = fields[4].compare(QStringLiteral("U"), Qt::CaseInsensitive) == 0;
        if (nKind == 2)
        {
            // Each user folder replaces the one before, so kind 2 ends with at most one name, the
            // last in logical order. This is why the names must be sorted first. The other kinds
            // keep all folders that are not "U".
            if (bUser)
                collected = QStringList{strName};
        }
        else if (!bUser)
            collected.append(strName);
    }
    SortLogical(collected);
    return collected;
}

int CUpdEngine::SelectUpdateFolders(const QStringList& candidates, const QString& strVersion, UpdateKind,
                                    QStringList& chain, QString& strReached)
{
    // Walks from the installed version to the highest one it can reach, each step taking the first
    // candidate that starts exactly where the last one ended. From 1.0, with 1.0 to 1.1 and 1.1 to
    // 1.2 both of kind "N", the chain is both folders and strReached is 1.2. strReached is written
    // only on success.
    chain.clear();
    QList<QStringList> fields;
    for (const QString& strName : candidates)
        fields.append(Fields(strName));
    const QString strNotSupported = Strings(122, u"当前版本不支持更新!");
    if (candidates.isEmpty())
    {
        Text2(strNotSupported);
        Record(kUpdCannotUpdate);
        return kUpdCannotUpdate;
    }
    QString strWalk = strVersion;
    int nSteps = 0;
    QStringList refused;
    // As many rounds as candidates are enough: each step raises the version, so no folder can be
    // taken twice.
    for (qsizetype nStep = 0; nStep < candidates.size(); ++nStep)
    {
        qsizetype nFound = -1;
        for (qsizetype i = 0; i < fields.size(); ++i)
        {
            // The start version is compared as text, so "1.0" does not match "1.0.0".
            if (fields[i].size() != 5 || fields[i][2] != strWalk)
                continue;
            // Every step raises the version: an old update published again under a name that starts at
            // the installed version never takes the product back.
            if (!CompareVersionLogical(strWalk, fields[i][3]))
            {
                // The scan begins again at every step and may meet the same folder more than once;
                // the list keeps its report to one.
                if (!refused.contains(candidates[i]))
                {
                    refused.append(candidates[i]);
                    Record(kUpdDowngrade, candidates[i]);
                }
                continue;
            }
            nFound = i;
            break;
        }
        if (nFound < 0)
            break;
        ++nSteps;
        const QString strLetter = fields[nFound][4].toUpper();
        if (strLetter == u"N" || strLetter == u"U")
            chain.append(candidates[nFound]);
        else if (strLetter == u"M")
            chain = QStringList{candidates[nFound]};
        strWalk = fields[nFound][3];
    }
    if (nSteps == 0)
    {
        const QString strFirst = fields.first().value(2);
        const QString strLast = fields.last().value(2);
        // With no step possible, the installed version counts as the newest if it is not below the
        // start of the first or the last candidate. For starts 1.0 and 1.2, version 1.3 is up to
        // date, while 0.9 and 1.1 can't be updated.
        if (!CompareVersionLogical(strVersion, strFirst) && !CompareVersionLogical(strVersion, strLast))
        {
            Text2(Strings(124, u"当前版本最新!"));
            Record(kUpdAlreadyNew);
            return kUpdAlreadyNew;
        }
        Text2(strNotSupported);
        Record(kUpdCannotUpdate);
        return kUpdCannotUpdate;
    }
    strReached = strWalk;
    return kUpdOk;
}

int CUpdEngine::SelectUserUpdate(const QStringList& candidates, const QString& strVersion, QStringList& chain,
                                 QString& strReached)
{
    // There is no walk here, since PrepareCandidates leaves at most one folder for kind 2. Unlike
    // SelectUpdateFolders this shows and records nothing on refusal, so the return code is the
    // only sign.
    chain.clear();
    QString strLast;
    for (const QString& strName : candidates)
        if (Fields(strName).size() == 5)
            strLast = strName;
    if (strLast.isEmpty())
        return kUpdCannotUpdate;
    const QStringList fields = Fields(candidates.last());
    const QString strField3 = fields.value(2);
    // The patch must bring a newer user version, and the version it leaves must be newer too.
    if (!CompareVersionLogical(strVersion, strField3) || !CompareVersionLogical(strVersion, fields.value(3)))
        return kUpdAlreadyNew;
    chain = QStringList{candidates.last()};
    strReached = strField3;
    return kUpdOk;
}

int CUpdEngine::FindRemoteUpdates(const QString& strGName, const QString& strVersion, UpdateKind nKind,
                                  const QString& strPlatform, const QString& strOsVersion, QStringList& chain,
                                  QString& strReached)
{
    QStringList names;
    const int nList = ListRemoteUpdateFolders(strGName, strPlatform, names);
    if (nList != kUpdOk)
        return nList;
    Record(kUpdOk);
    // The system version is filtered before the chain is built, so the walk can't lead through a
    // folder that this system may not install.
    FilterByMinimumOs(names, strOsVersion);
    const QStringList candidates = PrepareCandidates(names, nKind);
    const int nResult = nKind == 2 ? SelectUserUpdate(candidates, strVersion, chain, strReached)
                                   : SelectUpdateFolders(candidates, strVersion, nKind, chain, strReached);
    if (nResult == kUpdOk)
        Record(kUpdOk);
    return nResult;
}

int CUpdEngine::UpdFetchStrategies(UpdateKind nKind, QStringList& folders, const QString& strGName,
                                   const QString& strDownloadCach, const QString& strVersion,
                                   QString& strReached, const QString& strPlatform,
                                   const QString& strOsVersion)
{
    Start();
    const int nFind =
        FindRemoteUpdates(strGName, strVersion, nKind, strPlatform, strOsVersion, folders, strReached);
    // The result is a scale of its own, not a kUpd code: 1 can't be updated, 2 already newest, 3
    // failed, 4 strategies are in the cache.
    if (nFind == kUpdCannotUpdate)
        return 1;
    if (nFind == kUpdAlreadyNew)
        return 2;
    if (nFind != kUpdOk)
        return 3;
    return DownloadStrategyFiles(folders, strGName, strDownloadCach, strPlatform) == kUpdOk ? 4 : 3;
}

// ---------------------------------------------------------------------------------------------------------
// Downloads and verification

bool CUpdEngine::VerifySignature(const QByteArray& bytes, const QByteArray& signature) const
{
    // The sizes come first because crypto_sign_verify_detached reads a fixed number of bytes from
    // both pointers and has no way to see a short buffer.
    if (m_config.m_publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(bytes.constData()),
               static_cast<unsigned long long>(bytes.size()),
               reinterpret_cast<const unsigned char*>(m_config.m_publicKey.constData())) == 0;
}

bool CUpdEngine::CheckCacheFolder(const QString& strDownloadCach, const QString& strFolder) const
{
    // The order matters: the folder name is joined to the cache path only after its form has been
    // accepted.
    return IsCleanAbsolute(strDownloadCach) && IsUpdateFolderName(strFolder) &&
           !HasSymLinkBelow(strDownloadCach, Join(strDownloadCach, strFolder));
}

bool CUpdEngine::ResolveTarget(const QString& strTargetPath, const QString& strRelative,
                               const QString& strLaunchTargetPath, QString& strBase, QString& strTarget) const
{
    // Without a target path the file goes below the launch folder under its own relative path:
    // "/opt/p" and "lib/a" give "/opt/p/lib/a". With one, the path must begin with a known path
    // variable, whose value becomes the base, and strRelative is not used.
    if (strTargetPath.isEmpty())
    {
        strBase = strLaunchTargetPath;
        strTarget = Join(strBase, strRelative);
        return IsPathBelow(strBase, strTarget);
    }
    QString strVariable;
    QString strValue;
    if (!FindPathVariable(QString::fromUtf16(SkiffgateNames::kMakerFolder), strTargetPath, strVariable,
                          strValue) ||
        !strTargetPath.startsWith(strVariable))
        return false;
    QString strRest;
    if (!NormaliseRelativePath(strTargetPath.mid(strVariable.size()), strRest))
        return false;
    strBase = QDir::cleanPath(strValue);
    strTarget = Join(strBase, strRest);
    // Checked on the joined result, so the target has to lie below the base whatever the parts
    // were.
    return IsPathBelow(strBase, strTarget);
}

int CUpdEngine::CheckStrategyFolder(const UpdateStrategy& strategy, const QString& strFolder) const
{
    // The signature covers the description, not the folder's name that the choice of update reads: the
    // two must say the same, or a signed description could be replayed under any name.
    const QStringList fields = Fields(strFolder);
    const UpdProductInfo& product = strategy.UpdProduct;
    // The kind letter is compared ignoring case, as the choice of update reads it.
    if (fields.size() != 5 || m_strProduct.isEmpty() || product.Name != m_strProduct ||
        product.LowestSystemVersion != fields[1] || product.PrevVersion != fields[2] ||
        product.Version != fields[3] || product.Kind.compare(fields[4], Qt::CaseInsensitive) != 0)
        return kUpdStrategyMismatch;
    return kUpdOk;
}

int CUpdEngine::LoadCachedStrategy(const QString& strFolderPath, UpdateStrategy& strategy)
{
    // Emptied first, so a caller that gets an error never holds a half-checked strategy. It is
    // filled only at the end, after the signature, the folder name and every path have passed.
    strategy = UpdateStrategy();
    QByteArray bytes;
    QByteArray signature;
    if (!ReadSmallFile(Join(strFolderPath, SignedStrategyName()), m_config.m_transport.m_nMaxStrategyBytes,
                       bytes) ||
        !ReadSmallFile(Join(strFolderPath, SignatureName()), 1024, signature))
        return kUpdOpenFile;
    // The signature is checked before the XML is parsed, and the parser gets the very bytes that
    // were checked, not a second read of the file.
    if (!VerifySignature(bytes, signature))
        return kUpdBadSignature;
    UpdateStrategy signedStrategy;
    if (XmlReader::LoadBuffer(bytes, signedStrategy) != 0)
        return kUpdOpenFile;
    if (const int nFolder = CheckStrategyFolder(signedStrategy, strFolderPath.section(u'/', -1));
        nFolder != kUpdOk)
        return nFolder;
    QString strCheck;
    // The product name is used as a single step of the remote path, so it may not contain a slash.
    if (!NormaliseRelativePath(signedStrategy.UpdProduct.Name, strCheck) || strCheck.contains(u'/'))
        return kUpdUnsafePath;
    for (const UpdFileInfo& info : signedStrategy.UpdFileInfos)
    {
        QString strBase;
        QString strTarget;
        // The "/" given as launch folder has no effect: ResolveTarget reads that argument only for
        // an empty target path, which is excluded here. One bad path refuses the whole strategy.
        if (!NormaliseRelativePath(StripPathVariable(info.SourcePath), strCheck) ||
            (!info.TargetPath.isEmpty() &&
             !ResolveTarget(info.TargetPath, strCheck, QStringLiteral("/"), strBase, strTarget)))
            return kUpdUnsafePath;
    }
    UpdateStrategy working;
    if (XmlReader::LoadFile(StrategyPath(strFolderPath), working) == 0)
    {
        // The working copy is not signed, so only FileState is taken from it, and only where index
        // and source path both agree. Paths and digests stay those of the signed description.
        for (qsizetype i = 0; i < signedStrategy.UpdFileInfos.size() && i < working.UpdFileInfos.size(); ++i)
            if (working.UpdFileInfos[i].SourcePath == signedStrategy.UpdFileInfos[i].SourcePath)
                signedStrategy.UpdFileInfos[i].FileState = working.UpdFileInfos[i].FileState;
    }
    strategy = signedStrategy;
    return kUpdOk;
}

int CUpdEngine::RunBatch(std::vector<UpdTransferItem> items)
{
    std::reverse(items.begin(), items.end());
    if (items.empty())
    {
        // An empty batch succeeds without a transport or an event.
        m_nDownloadResult = kUpdOk;
        return kUpdOk;
    }
    const std::shared_ptr<CUpdEvent> pEvent = m_pEvent;
    if (!pEvent)
    {
        // Without the event the batch could not be waited for: its result would be stale.
        m_nDownloadResult = kUpdGetFiles;
        Record(kUpdGetFiles);
        return kUpdGetFiles;
    }
    // Has to come before DownloadFiles: a quick batch may complete before that call returns, and a
    // later Reset would wipe out its Set and leave the wait hanging.
    pEvent->Reset();
    bool bStarted = false;
    if (m_pTransport && m_pTransport->Ready() == kUpdOk)
    {
        bStarted =
            m_pTransport->DownloadFiles(
                std::move(items),
                [this, pEvent](bool bOk)
                {
                    DebugText(bOk ? QStringLiteral("下载文件完成\n") : QStringLiteral("下载文件失败\n"));
                    m_nDownloadResult = bOk ? kUpdOk : kUpdGetFiles;
                    pEvent->Set();
                },
                7, m_pMeter) == kUpdOk;
    }
    if (!bStarted)
    {
        m_nDownloadResult = kUpdGetFiles;
        // Nothing will signal a batch that did not start, so the event is set here and the wait
        // below returns at once.
        pEvent->Set();
    }
    WaitEventPumpMessages();
    const int nResult = m_nDownloadResult.load();
    // The transport's own code goes only into the report; the caller gets the general download
    // failure.
    if (nResult != kUpdOk && m_pTransport && m_pTransport->LastError() != kUpdOk)
        Record(m_pTransport->LastError());
    return nResult;
}

int CUpdEngine::DownloadStrategyFiles(const QStringList& folders, const QString& strGName,
                                      const QString& strDownloadCach, const QString& strPlatform)
{
    std::vector<UpdTransferItem> items;
    QStringList fetched;
    for (const QString& strFolder : folders)
    {
        if (!CheckCacheFolder(strDownloadCach, strFolder))
        {
            Record(kUpdUnsafePath, Join(strDownloadCach, strFolder));
            // One refused folder ends the call before any request is made.
            return kUpdUnsafePath;
        }
        const QString strFolderPath = Join(strDownloadCach, strFolder);
        // The working copy is written only after a strategy has passed its checks, so finding it
        // means this folder was fetched before.
        if (CheckFilePresent(StrategyPath(strFolderPath), m_pReport) == kUpdOk)
            continue;
        const QString strRemote = QStringLiteral("AutoUpdate\\") + strPlatform + u'\\' + strGName + u'\\' +
                                  strFolder + QStringLiteral("\\UpdateStrategy.xml");
        // Description and signature are fetched under their own names. The working copy under
        // StrategyPath follows after LoadCachedStrategy has accepted them.
        items.push_back(
            {strRemote, Join(strFolderPath, SignedStrategyName()), m_config.m_transport.m_nMaxStrategyBytes});
        items.push_back({strRemote + QStringLiteral(".sig"), Join(strFolderPath, SignatureName()), 1024});
        fetched.append(strFolder);
    }
    int nResult = RunBatch(std::move(items));
    if (nResult != kUpdOk)
        return nResult;
    for (const QString& strFolder : fetched)
    {
        const QString strFolderPath = Join(strDownloadCach, strFolder);
        UpdateStrategy strategy;
        const int nCheck = LoadCachedStrategy(strFolderPath, strategy);
        QByteArray bytes;
        if (nCheck == kUpdOk &&
            ReadSmallFile(Join(strFolderPath, SignedStrategyName()), m_config.m_transport.m_nMaxStrategyBytes,
                          bytes) &&
            QvWriteFileNoFollow(StrategyPath(strFolderPath), bytes))
            continue;
        // A refused strategy leaves nothing behind that a later run could take for a fetched one.
        QFile::remove(Join(strFolderPath, SignedStrategyName()));
        QFile::remove(Join(strFolderPath, SignatureName()));
        QFile::remove(StrategyPath(strFolderPath));
        // rmdir removes only an empty folder, so one that already holds update files stays.
        QDir().rmdir(strFolderPath);
        const int nCode = nCheck == kUpdOk ? kUpdWriteFile : nCheck;
        Record(nCode, StrategyPath(strFolderPath));
        // The other folders are still checked; with several failures the last one's code is
        // returned.
        nResult = nCode;
    }
    return nResult;
}

int CUpdEngine::DownloadUpdateFiles(const QString& strStrategyPath, const QString& strPlatform)
{
    // Takes the path apart from the right: "/c/A-10-1.0-1.1-N/s.xml" gives the folder path
    // "/c/A-10-1.0-1.1-N", the folder name "A-10-1.0-1.1-N" and the cache "/c".
    const qsizetype nFolderEnd = strStrategyPath.lastIndexOf(u'/');
    if (nFolderEnd < 0)
        return kUpdUnknown;
    const QString strFolderPath = strStrategyPath.left(nFolderEnd);
    const qsizetype nNameStart = strFolderPath.lastIndexOf(u'/');
    if (nNameStart < 0)
        return kUpdUnknown;
    const QString strFolder = strFolderPath.mid(nNameStart + 1);
    UpdateStrategy strategy;
    if (!CheckCacheFolder(strFolderPath.left(nNameStart), strFolder) ||
        LoadCachedStrategy(strFolderPath, strategy) != kUpdOk)
        strategy = UpdateStrategy();
    const QString strRoot =
        QStringLiteral("AutoUpdate\\") + strPlatform + u'\\' + strategy.UpdProduct.Name + u'\\' + strFolder;
    std::vector<UpdTransferItem> items;
    for (const UpdFileInfo& info : strategy.UpdFileInfos)
    {
        // State 3 marks a finished file and mode 4 an entry that needs no download, so a repeated
        // run asks only for what is still lacking.
        if (info.FileState == 3 || info.UpdateMode == 4)
            continue;
        QString strRelative;
        if (!NormaliseRelativePath(StripPathVariable(info.SourcePath), strRelative))
            continue;
        const QString strLocal = Join(strFolderPath, strRelative);
        // Only the folders above the file are checked: "a/b" in "/c/F" tests "/c/F/a". A file
        // directly in the update folder has no such step, which the test for a slash accounts for.
        if (HasSymLinkBelow(strFolderPath, strLocal.section(u'/', 0, -2)) && strRelative.contains(u'/'))
        {
            Record(kUpdUnsafePath, strLocal);
            return kUpdUnsafePath;
        }
        items.push_back({strRoot + u'\\' + strRelative, strLocal, m_config.m_transport.m_nMaxFileBytes});
    }
    return RunBatch(std::move(items));
}

int CUpdEngine::PrepareDownloadTasks(const QStringList& folders, const QString& strDownloadCach,
                                     const QString& strPlatform)
{
    int nResult = kUpdOk;
    for (qsizetype i = 0; i < folders.size(); ++i)
    {
        Text3(FormatResText(Strings(139, u"准备任务( %d / %d )"),
                            {QString::number(i + 1), QString::number(folders.size())}));
        const QString strPath = StrategyPath(Join(strDownloadCach, folders[i]));
        nResult = DownloadUpdateFiles(strPath, strPlatform);
        // Folders are handled in chain order and the first failure stops the rest, because a later
        // update builds on the version the earlier one reaches.
        if (nResult != kUpdOk && nResult != kUpdDownloading)
        {
            Record(nResult, FormatResText(Strings(140, u"下载通过的配置文件路径 %s"), {strPath}));
            return nResult;
        }
    }
    Text3(QString());
    Record(nResult);
    return nResult;
}

void CUpdEngine::VerifyDownloadedUpdate(UpdateKind nKind, const QString& strVersion,
                                        const QString& strDownloadCach, QStringList& folders,
                                        QString& strReached, const QString&, const QString& strOsVersion)
{
    QDir cache(strDownloadCach);
    // Returning here leaves folders and strReached as the caller passed them.
    if (!IsCleanAbsolute(strDownloadCach) || !cache.exists() || QvIsSymLink(strDownloadCach))
        return;
    QStringList names;
    for (const QString& strName :
         cache.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort))
        if (IsUpdateFolderName(strName) && !QvIsSymLink(Join(strDownloadCach, strName)))
            names.append(strName);
    // From here the choice follows the same filter and selection as FindRemoteUpdates, but on the
    // folder names found in the cache, so it needs no server.
    FilterByMinimumOs(names, strOsVersion);
    const QStringList candidates = PrepareCandidates(names, nKind);
    if (nKind == 2)
        SelectUserUpdate(candidates, strVersion, folders, strReached);
    else
        SelectUpdateFolders(candidates, strVersion, nKind, folders, strReached);

    for (const QString& strFolder : folders)
    {
        const QString strFolderPath = Join(strDownloadCach, strFolder);
        UpdateStrategy strategy;
        const int nLoad = LoadCachedStrategy(strFolderPath, strategy);
        if (nLoad != kUpdOk)
        {
            Record(nLoad, StrategyPath(strFolderPath));
            // Later folders keep their old states; ListLocalUpdates loads the same folder again
            // and stops at it.
            return;
        }
        for (UpdFileInfo& info : strategy.UpdFileInfos)
        {
            if (info.FileState == 3)
                continue;
            if (info.UpdateMode == 4)
            {
                // Mode 4 brings no file, so the entry counts as finished; otherwise its folder
                // could never become complete.
                info.FileState = 3;
                continue;
            }
            QString strRelative;
            // The result needs no test: LoadCachedStrategy has already refused any strategy with a
            // source path that does not normalise.
            NormaliseRelativePath(StripPathVariable(info.SourcePath), strRelative);
            const QString strFile = Join(strFolderPath, strRelative);
            if (HasSymLinkBelow(strFolderPath, strFile))
            {
                Record(kUpdUnsafePath, strFile);
                // State 2 means something unusable stands at the file's own place, state 1 that
                // the file is not there. A link as the file itself gives 2, a link in a folder
                // above it gives 1.
                info.FileState = QvIsSymLink(strFile) ? 2 : 1;
                continue;
            }
            if (CheckFilePresent(strFile, m_pReport) != kUpdOk)
            {
                info.FileState = 1;
                continue;
            }
            QString strMd5;
            QString strSha;
            const bool bRead = FileDigests(strFile, strMd5, strSha);
            // Both digests must match for state 3. An entry without a SHA-256 is refused even if
            // its MD5 fits; SHA-256 is compared ignoring case, MD5 exactly.
            info.FileState = bRead && strMd5 == info.MD5 && !info.SHA256.isEmpty() &&
                                     strSha.compare(info.SHA256, Qt::CaseInsensitive) == 0
                                 ? 3
                                 : 2;
        }
        // Stores the new states in the working copy, from which LoadCachedStrategy merges them
        // into the signed description next time.
        SaveXmlFile(strategy, StrategyPath(strFolderPath));
    }
}

int CUpdEngine::ListLocalUpdates(UpdateKind, const QString& strDownloadCach, QStringList& folders,
                                 QString& strReached)
{
    QStringList kept;
    for (const QString& strFolder : folders)
    {
        const QString strFolderPath = Join(strDownloadCach, strFolder);
        UpdateStrategy strategy;
        const int nLoad = LoadCachedStrategy(strFolderPath, strategy);
        if (nLoad != kUpdOk)
        {
            Record(kUpdOpenFile, StrategyPath(strFolderPath));
            folders = kept;
            return kUpdOpenFile;
        }
        // A strategy without files counts as complete, since all_of is true for an empty range.
        const bool bComplete = std::all_of(strategy.UpdFileInfos.cbegin(), strategy.UpdFileInfos.cend(),
                                           [](const UpdFileInfo& info) { return info.FileState == 3; });
        if (!bComplete)
        {
            Record(kUpdDownloading, StrategyPath(strFolderPath));
            // Only the unbroken run of complete folders at the start can be installed. If 1.0 to
            // 1.1 is complete and 1.1 to 1.2 is not, folders keeps the first and strReached is
            // 1.1. Stopping here is no error and still returns kUpdOk, so callers have to look at
            // folders.
            break;
        }
        const QStringList fields = Fields(strFolder);
        if (fields.size() == 5)
            strReached = fields[3];
        kept.append(strFolder);
    }
    folders = kept;
    return kUpdOk;
}

int CUpdEngine::UpdDownloadUpdate(QString& strReached, UpdateKind nKind, const QString& strGName,
                                  const QString& strDownloadCach, const QString& strVersion,
                                  const QString& strPlatform, const QString& strOsVersion)
{
    Start();
    QStringList folders;
    // The chain comes from the cache, so UpdFetchStrategies must have put the strategies there
    // before. This pass also refreshes the file states that decide what PrepareDownloadTasks
    // requests. Files fetched afterwards are not checked in this call; UpdListReadyUpdates does
    // that.
    VerifyDownloadedUpdate(nKind, strVersion, strDownloadCach, folders, strReached, strPlatform,
                           strOsVersion);
    DownloadStrategyFiles(folders, strGName, strDownloadCach, strPlatform);
    return PrepareDownloadTasks(folders, strDownloadCach, strPlatform);
}

int CUpdEngine::UpdListReadyUpdates(UpdateKind nKind, QStringList& folders, const QString& strDownloadCach,
                                    const QString& strCurVer, QString& strReached, const QString& strPlatform,
                                    const QString& strOsVersion)
{
    Start();
    // Cleared first because VerifyDownloadedUpdate can return without touching the list, and old
    // names would then pass for ready updates.
    folders.clear();
    VerifyDownloadedUpdate(nKind, strCurVer, strDownloadCach, folders, strReached, strPlatform, strOsVersion);
    return ListLocalUpdates(nKind, strDownloadCach, folders, strReached);
}
