#include "corvane/printing/OutputNames.h"

#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/TextUtilities.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/objectmodel/Variant.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The longest file name (one level of a path) in bytes.
constexpr qsizetype kFileNameMax = 255;
// Room kept in a name for the "_N" that keeps it unique.
constexpr qsizetype kCounterRoom = 8;

struct NamingState
{
    QString strLastFolder;
    QString strLastBase;
    int nCounter = 0;
    QString strLastVersionBase;
    int nVersionCounter = 0;
    std::map<QString, QString> versionFolders;
};

NamingState& State()
{
    static NamingState state;
    return state;
}

bool SameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString TwoDigits(int n)
{
    return n < 10 ? QStringLiteral("0%1").arg(n) : QString::number(n);
}

// Every character that strCharacters holds becomes "_", and so does a half of a surrogate pair standing
// alone: such a text has no file-system name, and the name checked must be the name written.
QString ReplaceEach(const QString& strIn, const QString& strCharacters)
{
    QString strOut = strIn;
    for (qsizetype i = 0; i < strOut.size(); ++i)
    {
        QChar& ch = strOut[i];
        if (ch.isHighSurrogate() && i + 1 < strOut.size() && strOut.at(i + 1).isLowSurrogate())
            ++i;
        else if (ch.isSurrogate() || strCharacters.contains(ch))
            ch = QLatin1Char('_');
    }
    return strOut;
}

// Bytes of the text in UTF-8, the encoding of file names here.
qsizetype Utf8Size(const QString& str)
{
    return str.toUtf8().size();
}

// The text cut at a character boundary to at most nBytes bytes of UTF-8.
QString CutToUtf8Bytes(const QString& str, qsizetype nBytes)
{
    qsizetype nUsed = 0;
    qsizetype i = 0;
    while (i < str.size())
    {
        const char16_t u = str.at(i).unicode();
        const bool bPair = QChar::isHighSurrogate(u) && i + 1 < str.size() && str.at(i + 1).isLowSurrogate();
        const qsizetype nLength = bPair ? 4 : u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (nUsed + nLength > nBytes)
            break;
        nUsed += nLength;
        i += bPair ? 2 : 1;
    }
    return str.left(i);
}

// Each level of a folder path cut so that it is a name the file system takes, with nReserve bytes left.
QString FitFolderLevels(const QString& strFolder, qsizetype nReserve)
{
    QStringList levels = strFolder.split(QLatin1Char('/'));
    for (QString& strLevel : levels)
        if (Utf8Size(strLevel) > kFileNameMax - nReserve)
            strLevel = CutToUtf8Bytes(strLevel, std::max<qsizetype>(1, kFileNameMax - nReserve));
    return levels.join(QLatin1Char('/'));
}

QString WithoutTrailingSeparators(QString str)
{
    while (str.size() > 1 && (str.endsWith(QLatin1Char('/')) || str.endsWith(QLatin1Char('\\'))))
        str.chop(1);
    return str;
}

QString WithoutLeadingSeparators(QString str)
{
    while (str.startsWith(QLatin1Char('/')) || str.startsWith(QLatin1Char('\\')))
        str.remove(0, 1);
    return str;
}

// A field's value as it may enter a path: one name, never a way to another folder. Values come from the
// invoices' own texts, so separators, characters names cannot hold, control characters and a value of dots
// only ("..") become "_". The source file's folder is a folder by its nature and keeps its separators.
QString CleanFieldValue(const QString& strField, const QString& strValue)
{
    QString strClean;
    if (strField == QLatin1String("-FilePath-"))
        SanitizeFolderName(strValue, strClean);
    else
        SanitizeFileName(strValue, strClean);
    for (QChar& ch : strClean)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            ch = QLatin1Char('_');
    if (!strClean.isEmpty() && strClean.count(QLatin1Char('.')) == strClean.size())
        strClean.fill(QLatin1Char('_'));
    return strClean;
}

// What the file system says of a name. Only "nothing there" makes it free; an error (a name too long, a
// folder that cannot be searched, a path through a file) says nothing about it, and a search that took it
// for "taken" would count on for ever.
enum class EPathState
{
    Free,
    Taken,
    Unknown,
};

EPathState ProbePath(const QString& strPath, int* pError)
{
    struct stat info;
    if (::lstat(QFile::encodeName(strPath).constData(), &info) == 0)
        return EPathState::Taken;
    const int nError = errno;
    if (nError == ENOENT)
        return EPathState::Free;
    if (pError)
        *pError = nError;
    return EPathState::Unknown;
}

bool PathExists(const QString& strPath)
{
    return ProbePath(strPath, nullptr) != EPathState::Free;
}
} // namespace

COutputNameRule COutputNameRule::FromPlt(const CPrintSettingConfig& settings)
{
    COutputNameRule rule;
    rule.m_nTaskToFileOption = settings.m_nTaskToPLTOption;
    rule.m_nFilePathOption = settings.m_nPLTFilePathOption;
    rule.m_strFilePath = settings.m_strPLTFilePath;
    rule.m_bUseSubDirectory = settings.m_bUseSubDirectory;
    rule.m_strSubDirectoryName = settings.m_strSubDirectoryName;
    rule.m_strWholeTaskFileName = settings.m_strWholeTaskPLTFileName;
    rule.m_strIndividualFileName = settings.m_strIndividualPLTFileName;
    rule.m_bAppendVersionToPath = settings.m_bAppendVersionToPath;
    rule.m_strVersionSuffix = settings.m_strVersionSuffix;
    rule.m_bAppendPrinterName = settings.m_bAppendPrinterNameToPLTName;
    rule.m_bAppendTime = settings.m_bAppendTimeToPLTName;
    rule.m_strExtension = QStringLiteral(".PLT");
    return rule;
}

COutputNameRule COutputNameRule::FromPdf(const CPdfConvertConfig& settings)
{
    COutputNameRule rule;
    rule.m_nTaskToFileOption = settings.m_nTaskToPDFOption;
    rule.m_nFilePathOption = settings.m_nPDFFilePathOption;
    rule.m_strFilePath = settings.m_strPDFFilePath;
    rule.m_bUseSubDirectory = settings.m_bUseSubDirectory;
    rule.m_strSubDirectoryName = settings.m_strSubDirectoryName;
    rule.m_strWholeTaskFileName = settings.m_strWholeTaskPDFFileName;
    rule.m_strIndividualFileName = settings.m_strIndividualPDFFileName;
    rule.m_bAppendVersionToPath = settings.m_bAppendVersionToPath;
    rule.m_strVersionSuffix = settings.m_strVersionSuffix;
    rule.m_bAppendPrinterName = 0;
    rule.m_bAppendTime = settings.m_bAppendTimeToPDFName;
    rule.m_strExtension = QStringLiteral(".PDF");
    return rule;
}

void FormatTimeStamp(QString& strOut)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    strOut = QStringLiteral("_") + QString::number(date.year()) + TwoDigits(date.month()) +
             TwoDigits(date.day()) + TwoDigits(time.hour()) + TwoDigits(time.minute());
}

void SanitizeFileName(const QString& strIn, QString& strOut)
{
    strOut = ReplaceEach(strIn, QStringLiteral("\\/:*?\"<>|"));
}

void SanitizeFolderName(const QString& strIn, QString& strOut)
{
    strOut = ReplaceEach(strIn, QStringLiteral("*?\"<>|"));
}

int ExpandFieldTemplate(QString& strOut, const QString& strTemplate, CDrawingWindow* pWindow,
                        CKestrinContex* pContext)
{
    strOut.clear();
    int nUnresolved = 0;
    qsizetype nAt = strTemplate.indexOf(QLatin1Char('['));
    strOut = strTemplate.left(nAt < 0 ? strTemplate.size() : nAt);
    if (nAt < 0)
        return 0;

    QvSmartPtr<CInforKestrinConfig> config;
    if (pContext && pContext->m_pProject)
        config = pContext->m_pProject->InforKestrinConfig().SafeOpenObject();
    CInforKestrinConfig* pConfig = config ? config.Get() : &MainUserPreference::m_cInforKestrinConfig;

    while (nAt >= 0)
    {
        const qsizetype nClose = strTemplate.indexOf(QLatin1Char(']'), nAt + 1);
        if (nClose < 0)
        {
            // An unclosed bracket is text, not a field.
            strOut += strTemplate.mid(nAt);
            break;
        }
        const QString strField = strTemplate.mid(nAt + 1, nClose - nAt - 1);
        QvVariant value;
        int nResult = -1;
        if (pWindow)
            nResult = IsSysField(strField) ? pWindow->GetSysProperty(strField, value, pContext)
                                           : pWindow->GetDrawingProperties(strField, value, pConfig);
        QString strValue;
        if (nResult == 0 && !value.IsEmpty() && !value.IsNull() && value.ToText(strValue))
            strOut += CleanFieldValue(strField, strValue);
        else
            ++nUnresolved;
        nAt = strTemplate.indexOf(QLatin1Char('['), nClose + 1);
        strOut += strTemplate.mid(nClose + 1, (nAt < 0 ? strTemplate.size() : nAt) - nClose - 1);
    }
    return nUnresolved;
}

bool MakeVersionFolder(const QString& strBase, QString& strOut, const QString& strSuffix, int* pError)
{
    NamingState& state = State();
    for (const auto& [strKey, strFolder] : state.versionFolders)
        if (strKey == strBase)
        {
            strOut = strFolder;
            return true;
        }
    QString strCandidate;
    if (SameText(strBase, state.strLastVersionBase))
    {
        ++state.nVersionCounter;
        strCandidate = strBase + QLatin1Char('_') + QString::number(state.nVersionCounter);
    }
    else
    {
        state.strLastVersionBase = strBase;
        state.nVersionCounter = 0;
        strCandidate = strBase;
    }
    strCandidate += strSuffix;
    for (;;)
    {
        const EPathState eState = ProbePath(strCandidate, pError);
        if (eState == EPathState::Free)
            break;
        if (eState == EPathState::Unknown)
            return false;
        ++state.nVersionCounter;
        strCandidate = strBase + QLatin1Char('_') + QString::number(state.nVersionCounter) + strSuffix;
    }
    state.versionFolders[strBase] = strCandidate;
    strOut = strCandidate;
    return true;
}

bool MakeUniqueFileName(const QString& strExtension, QString& strOut, const QString& strSuffix,
                        const QString& strFolder, const QString& strBase, int* pError)
{
    NamingState& state = State();
    QString strDir = strFolder;
    if (!strDir.endsWith(QLatin1Char('/')))
        strDir += QLatin1Char('/');
    QString strExt = strExtension;
    if (!strExt.startsWith(QLatin1Char('.')))
        strExt.prepend(QLatin1Char('.'));
    QString strName = strBase;
    if (strName.endsWith(strExt, Qt::CaseInsensitive))
        strName.chop(strExt.size());

    QString strCandidate;
    if (SameText(strDir, state.strLastFolder) && SameText(strName, state.strLastBase))
    {
        ++state.nCounter;
        strCandidate = strName + QLatin1Char('_') + QString::number(state.nCounter);
    }
    else
    {
        state.strLastFolder = strDir;
        state.strLastBase = strName;
        state.nCounter = 0;
        strCandidate = strName;
    }
    strCandidate += strSuffix + strExt;
    for (;;)
    {
        const EPathState eState = ProbePath(strDir + strCandidate, pError);
        if (eState == EPathState::Free)
            break;
        if (eState == EPathState::Unknown)
        {
            strOut = strCandidate;
            return false;
        }
        ++state.nCounter;
        strCandidate = strName + QLatin1Char('_') + QString::number(state.nCounter) + strSuffix + strExt;
    }
    strOut = strCandidate;
    return true;
}

QString PathErrorText(int nError)
{
    switch (nError)
    {
    case ENAMETOOLONG:
        return OutputText(41210, u"文件名太长");
    case EACCES:
    case EPERM:
        return OutputText(41211, u"没有访问权限");
    case ENOTDIR:
    case ELOOP:
        return OutputText(41212, u"路径中有一部分不是文件夹");
    default:
        return OutputText(41213, u"无法访问该路径");
    }
}

QString OutputText(int nId, const char16_t* pszBuiltIn)
{
    const QString strText = CResourceString(nId, QString()).Text();
    return strText.isEmpty() ? QString::fromUtf16(pszBuiltIn) : strText;
}

void ResetOutputNameCounters()
{
    NamingState& state = State();
    state.strLastFolder.clear();
    state.strLastBase.clear();
    state.strLastVersionBase.clear();
    state.nCounter = 0;
    state.nVersionCounter = 0;
}

void ClearVersionFolderMap()
{
    State().versionFolders.clear();
}

void GetTempOutputFolder(QString& strOut)
{
    const QString strPreference = MainUserPreference::m_strTmpFileDirectory.Value();
    if (!strPreference.isEmpty())
    {
        QDir().mkpath(strPreference);
        strOut = strPreference;
        return;
    }
    // The user's cache (XDG), which every account has or may make; a new account has no documents folder.
    const QString strCache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!strCache.isEmpty())
    {
        const QString strFolder = strCache + QStringLiteral("/corvane/output");
        if (QDir().mkpath(strFolder))
        {
            strOut = strFolder;
            return;
        }
    }
    strOut = QDir::tempPath();
}

QString GetDocumentsFolder()
{
    const QString strDocuments = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!strDocuments.isEmpty())
        QDir().mkpath(strDocuments);
    return strDocuments;
}

namespace
{
void ReportNamingError(CKestrinContex* pContext, const QString& strPath, int nError)
{
    if (pContext == nullptr || pContext->m_pReport == nullptr)
        return;
    const QString strText =
        CResourceString(CSharedGlobals::ResourceIDFromErrorWarningCode(QvCode::OutputPathError), QString())
            .Text();
    pContext->m_pReport->addRecord(QvCode::OutputPathError,
                                   (strText.isEmpty() ? OutputText(294, u"文件输出目录错误") : strText) +
                                       QStringLiteral("：") + PathErrorText(nError),
                                   strPath);
    pContext->m_pReport->Flush();
}

// The job's page in its source file, from 1, and the number of pages the file has; 1 and 1 when unknown.
std::pair<int, int> SourcePageOf(const CDrawingWindow& window)
{
    QvSmartPtr<CViewPort> viewPort(window.GetViewPort().SafeOpenObject(QvDw::eRead, false));
    if (!viewPort)
        return {1, 1};
    QvSmartPtr<CDrawingDoc> doc(viewPort->GetDrawingDoc().SafeOpenObject(QvDw::eRead, false));
    if (!doc || !doc->GetViewPorts())
        return {1, 1};
    const std::vector<CInforDbObjectID>& pages = *doc->GetViewPorts();
    const auto it = std::find(pages.begin(), pages.end(), window.GetViewPort());
    if (it == pages.end())
        return {1, 1};
    return {static_cast<int>(it - pages.begin()) + 1, static_cast<int>(pages.size())};
}
} // namespace

int BuildOutputNames(const COutputNameRule& rule, CDrawingWindow* pWindow, const QString& strTaskTitle,
                     const QString& strPrinterName, QString& strFolder, QString& strFileName,
                     CKestrinContex* pContext)
{
    if (pWindow == nullptr)
        return -1;
    const QFileInfo source(pWindow->GetFileName());
    const QString strSrcFolder = QvFileName::Folder(pWindow->GetFileName());
    const QString strSrcBase = source.completeBaseName();

    QString strFolderPattern = strSrcFolder;
    // The chosen folder; left empty, it is the documents folder that the settings dialog shows for it.
    if (rule.m_nFilePathOption == 1)
        strFolderPattern = WithoutTrailingSeparators(rule.m_strFilePath.isEmpty() ? GetDocumentsFolder()
                                                                                  : rule.m_strFilePath);
    if (strFolderPattern.isEmpty())
        strFolderPattern = strSrcFolder;
    if (rule.m_bUseSubDirectory)
        strFolderPattern = WithoutTrailingSeparators(strFolderPattern + QLatin1Char('/') +
                                                     WithoutLeadingSeparators(rule.m_strSubDirectoryName));

    QString strNamePattern = strSrcBase;
    if (rule.m_nTaskToFileOption)
        strNamePattern = rule.m_strWholeTaskFileName.isEmpty() ? strTaskTitle : rule.m_strWholeTaskFileName;
    else if (!rule.m_strIndividualFileName.isEmpty())
        strNamePattern = rule.m_strIndividualFileName;

    QString strExpanded;
    ExpandFieldTemplate(strExpanded, strFolderPattern, pWindow, pContext);
    if (strExpanded.isEmpty())
        strExpanded = strSrcFolder;
    QString strCleanFolder;
    SanitizeFolderName(WithoutTrailingSeparators(strExpanded), strCleanFolder);
    // Each level a name the file system takes, with room for a version number and its suffix.
    const qsizetype nVersionRoom =
        rule.m_bAppendVersionToPath ? kCounterRoom + Utf8Size(rule.m_strVersionSuffix) : 0;
    strCleanFolder = FitFolderLevels(strCleanFolder, nVersionRoom);
    int nError = 0;
    if (rule.m_bAppendVersionToPath)
    {
        if (!MakeVersionFolder(strCleanFolder, strFolder, rule.m_strVersionSuffix, &nError))
        {
            ReportNamingError(pContext, strCleanFolder, nError);
            return -1;
        }
    }
    else
        strFolder = strCleanFolder;

    QString strName;
    ExpandFieldTemplate(strName, strNamePattern, pWindow, pContext);
    if (strName.isEmpty())
        strName = strSrcBase;
    if (strName.endsWith(rule.m_strExtension, Qt::CaseInsensitive))
        strName.chop(rule.m_strExtension.size());
    QString strCleanName;
    SanitizeFileName(strName, strCleanName);
    // A sheet from a later page of a file of several pages says which page it is, in a form that no copy
    // number takes ("_1" is the second file of a name, "_p2" the second page).
    QString strTail;
    if (!rule.m_nTaskToFileOption)
    {
        const auto [nPage, nPages] = SourcePageOf(*pWindow);
        if (nPages > 1)
            strTail += QStringLiteral("_p%1").arg(nPage);
    }
    if (rule.m_bAppendPrinterName)
    {
        QString strPrinter;
        SanitizeFileName(strPrinterName, strPrinter);
        strTail += strPrinter;
    }
    if (rule.m_bAppendTime)
    {
        QString strTime;
        FormatTimeStamp(strTime);
        strTail += strTime;
    }
    // The name is cut, not the page, printer or time that follow it, so that the whole fits one file
    // name with its "_N", suffix and extension.
    const qsizetype nBudget = kFileNameMax - kCounterRoom - Utf8Size(strTail) -
                              Utf8Size(rule.m_strVersionSuffix) - Utf8Size(rule.m_strExtension);
    if (nBudget < 1)
    {
        ReportNamingError(pContext, strFolder + QLatin1Char('/') + strCleanName + strTail, ENAMETOOLONG);
        return -1;
    }
    strCleanName = CutToUtf8Bytes(strCleanName, nBudget) + strTail;
    if (!MakeUniqueFileName(rule.m_strExtension, strFileName, rule.m_strVersionSuffix, strFolder,
                            strCleanName, &nError))
    {
        ReportNamingError(pContext, strFolder + QLatin1Char('/') + strFileName, nError);
        return -1;
    }
    return 0;
}

int EnsureOutputFolder(const QString& strFolder, CKestrinContex* pContext, bool* pCreated)
{
    if (pCreated)
        *pCreated = false;
    const QFileInfo info(strFolder);
    if (info.isDir())
        return 0;
    // Only the last level is made: a deeper missing path is more likely a mistyped setting than a wish.
    if (!info.exists() && QDir().mkdir(strFolder))
    {
        if (pCreated)
            *pCreated = true;
        return 0;
    }
    if (pContext && pContext->m_pReport)
    {
        const QString strText =
            CResourceString(CSharedGlobals::ResourceIDFromErrorWarningCode(QvCode::OutputPathError),
                            QString())
                .Text();
        pContext->m_pReport->addRecord(QvCode::OutputPathError,
                                       strText.isEmpty() ? OutputText(294, u"文件输出目录错误") : strText,
                                       strFolder + QLatin1Char('/'));
        pContext->m_pReport->Flush();
    }
    return -1;
}

QString MakeTempFileName(const QString& strTempFolder, const QString& strExtension)
{
    // The low 32 bits of the time in 100 ns steps since 1601, as the temporary names have always been.
    const qint64 nMs = QDateTime::currentMSecsSinceEpoch();
    const quint64 nFileTime = (static_cast<quint64>(nMs) + 11644473600000ULL) * 10000ULL;
    // Mixed with the process id: two programs starting a job in the same moment look at different names.
    quint64 nNumber = (nFileTime ^ (static_cast<quint64>(::getpid()) * 0x9E3779B1ULL)) & 0xFFFFFFFFULL;
    for (int i = 0; i < 200; ++i, ++nNumber)
    {
        const QString strName =
            QStringLiteral("QZTmp") + QString::number(nNumber, 16).toUpper() + strExtension;
        const EPathState eState = ProbePath(strTempFolder + QLatin1Char('/') + strName, nullptr);
        if (eState == EPathState::Free)
            return strName;
        // A folder that cannot be searched has no free name.
        if (eState == EPathState::Unknown)
            break;
    }
    return QString();
}

int WaitForFile(const QString& strPath, unsigned nTimeoutMs, const OutputAbortProc& abortProc)
{
    if (nTimeoutMs == 0)
        return 1;
    // The abort procedure turns the caller's event loop: it is called every few milliseconds, the file
    // looked for every half second.
    QElapsedTimer clock;
    clock.start();
    qint64 nNextLook = 0;
    for (;;)
    {
        if (abortProc && !abortProc())
            return 2;
        const qint64 nNow = clock.elapsed();
        if (nNow >= nNextLook)
        {
            QFile file(strPath);
            if (file.open(QIODevice::ReadOnly))
                return 0;
            if (nNow >= static_cast<qint64>(nTimeoutMs))
                return 1;
            nNextLook = std::min<qint64>(nNow + 500, nTimeoutMs);
        }
        QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(nNextLook - nNow, 1, 8)));
    }
}

bool NamesFullDisk(const QString& strError)
{
    for (const int nErrno : {ENOSPC, EDQUOT})
    {
        // Qt's own word for a file's error, and the C library's, which may differ.
        for (const QString& strWord :
             {qt_error_string(nErrno), QString::fromLocal8Bit(std::strerror(nErrno))})
        {
            if (!strWord.isEmpty() && strError.contains(strWord))
                return true;
        }
    }
    return false;
}

bool PublishFileExclusively(const QString& strPath, const QByteArray& bytes, QString* pError)
{
    QString strWriteError;
    const bool bPublished = PublishFileExclusively(
        strPath,
        [&bytes, &strWriteError](const QString& strPrivatePath)
        {
            QFile file(strPrivatePath);
            if (!file.open(QIODevice::WriteOnly))
            {
                strWriteError = file.errorString();
                return false;
            }
            // The system's reason, taken at once: the file's own error text may not name it.
            errno = 0;
            if (file.write(bytes) == bytes.size() && file.flush())
                return true;
            const int nErrno = errno;
            strWriteError = nErrno != 0 ? qt_error_string(nErrno) : file.errorString();
            return false;
        },
        pError);
    if (!bPublished && pError && !strWriteError.isEmpty())
        *pError += QStringLiteral(": ") + strWriteError;
    return bPublished;
}

bool PublishFileExclusively(const QString& strPath,
                            const std::function<bool(const QString& strPrivatePath)>& fnWrite,
                            QString* pError)
{
    auto fail = [&](const QString& strWhy)
    {
        if (pError)
            *pError = strWhy;
        return false;
    };
    const QFileInfo target(strPath);
    // The private file takes a name no one else can guess or have made, and only the owner may read it.
    QString strPart;
    bool bMade = false;
    for (int i = 0; i < 20 && !bMade; ++i)
    {
        // Its name kept within the longest name a file may have, however long the target's is.
        const QString strTail =
            QLatin1Char('.') +
            QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')) +
            QStringLiteral(".part");
        strPart = target.absolutePath() + QStringLiteral("/.") +
                  CutToUtf8Bytes(target.fileName(), kFileNameMax - 1 - strTail.size()) + strTail;
        QFile part(strPart);
        bMade = part.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (!bMade)
        return fail(
            QStringLiteral("cannot create a file in %1: %2").arg(target.absolutePath(), qt_error_string()));
    bool bWritten = fnWrite(strPart);
    // The system's reason, where the failure was the sync's: a disk that fills up late says so here.
    QString strWhy;
    if (bWritten)
    {
        QFile written(strPart);
        bWritten = written.open(QIODevice::ReadWrite) && ::fsync(written.handle()) == 0;
        if (!bWritten)
            strWhy = QStringLiteral(": ") + qt_error_string();
    }
    if (!bWritten)
    {
        QFile::remove(strPart);
        return fail(QStringLiteral("cannot write %1").arg(strPart) + strWhy);
    }
    // link() refuses an existing name, so a file already there is never replaced.
    const bool bLinked =
        ::link(QFile::encodeName(strPart).constData(), QFile::encodeName(strPath).constData()) == 0;
    if (!bLinked)
        strWhy = QStringLiteral(": ") + qt_error_string();
    QFile::remove(strPart);
    if (!bLinked)
        return fail(QStringLiteral("cannot create %1").arg(strPath) + strWhy);
    ::chmod(QFile::encodeName(strPath).constData(), 0644);
    return true;
}

bool MoveOutputFile(const QString& strFrom, const QString& strTo, QString* pError)
{
    if (PathExists(strTo))
    {
        if (pError)
            *pError = QStringLiteral("%1 exists").arg(strTo);
        return false;
    }
    // rename() would replace a file made meanwhile; link() then unlink() cannot.
    if (::link(QFile::encodeName(strFrom).constData(), QFile::encodeName(strTo).constData()) == 0)
    {
        QFile::remove(strFrom);
        return true;
    }
    // Another file system: a copy, and the temporary file goes as a move would take it.
    QFile source(strFrom);
    if (!source.open(QIODevice::ReadOnly))
    {
        if (pError)
            *pError = strFrom + QStringLiteral(": ") + source.errorString();
        return false;
    }
    if (!PublishFileExclusively(strTo, source.readAll(), pError))
        return false;
    source.close();
    QFile::remove(strFrom);
    return true;
}

int ClearTempOutputFiles(const QString& strTempFolder)
{
    static const QRegularExpression own(QStringLiteral("^QZTmp[0-9A-F]+\\.(plt|pdf|log)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (strTempFolder.isEmpty())
        return 0;
    const QDir dir(strTempFolder);
    int nCleared = 0;
    const QFileInfoList entries =
        dir.entryInfoList({QStringLiteral("QZTmp*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries)
    {
        if (!own.match(entry.fileName()).hasMatch() || entry.ownerId() != ::getuid())
            continue;
        const QString strPath = entry.absoluteFilePath();
        if (QFile::moveToTrash(strPath) || QFile::remove(strPath))
            ++nCleared;
    }
    return nCleared;
}

int ShareTempOutputFolder(const QString& strTempFolder, bool bClear)
{
    if (strTempFolder.isEmpty())
        return 0;
    // One open lock file per folder for the life of the process: its shared lock tells other programs that
    // temporary files there may be this one's.
    static std::mutex s_mutex;
    static std::map<QString, int> s_locks;
    const std::lock_guard<std::mutex> guard(s_mutex);
    int& fd = s_locks[QDir(strTempFolder).absolutePath()];
    if (fd <= 0)
    {
        const QByteArray path = QFile::encodeName(strTempFolder + QStringLiteral("/.QZTmp.lock"));
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
        {
            fd = 0;
            return bClear ? ClearTempOutputFiles(strTempFolder) : 0;
        }
    }
    int nCleared = 0;
    if (bClear)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            nCleared = ClearTempOutputFiles(strTempFolder);
        else
            nCleared = -1;
    }
    ::flock(fd, LOCK_SH);
    return nCleared;
}
