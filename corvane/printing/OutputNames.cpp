#include "corvane/printing/OutputNames.h"

#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/TextUtilities.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/objectmodel/Variant.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <map>
#include <system_error>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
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

QString ReplaceEach(const QString& strIn, const QString& strCharacters)
{
    QString strOut = strIn;
    for (QChar& ch : strOut)
        if (strCharacters.contains(ch))
            ch = QLatin1Char('_');
    return strOut;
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

bool PathExists(const QString& strPath)
{
    std::error_code ec;
    return std::filesystem::symlink_status(strPath.toStdString(), ec).type() !=
           std::filesystem::file_type::not_found;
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

void MakeVersionFolder(const QString& strBase, QString& strOut, const QString& strSuffix)
{
    NamingState& state = State();
    for (const auto& [strKey, strFolder] : state.versionFolders)
        if (strKey == strBase)
        {
            strOut = strFolder;
            return;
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
    while (PathExists(strCandidate))
    {
        ++state.nVersionCounter;
        strCandidate = strBase + QLatin1Char('_') + QString::number(state.nVersionCounter) + strSuffix;
    }
    state.versionFolders[strBase] = strCandidate;
    strOut = strCandidate;
}

void MakeUniqueFileName(const QString& strExtension, QString& strOut, const QString& strSuffix,
                        const QString& strFolder, const QString& strBase)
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
    while (PathExists(strDir + strCandidate))
    {
        ++state.nCounter;
        strCandidate = strName + QLatin1Char('_') + QString::number(state.nCounter) + strSuffix + strExt;
    }
    strOut = strCandidate;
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
    strOut = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

int BuildOutputNames(const COutputNameRule& rule, CDrawingWindow* pWindow, const QString& strTaskTitle,
                     const QString& strPrinterName, QString& strFolder, QString& strFileName,
                     CKestrinContex* pContext)
{
    if (pWindow == nullptr)
        return -1;
    const QFileInfo source(pWindow->GetFileName());
    const QString strSrcFolder = source.path();
    const QString strSrcBase = source.completeBaseName();

    QString strFolderPattern = strSrcFolder;
    if (rule.m_nFilePathOption == 1 && !rule.m_strFilePath.isEmpty())
        strFolderPattern = WithoutTrailingSeparators(rule.m_strFilePath);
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
    if (rule.m_bAppendVersionToPath)
        MakeVersionFolder(strCleanFolder, strFolder, rule.m_strVersionSuffix);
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
    if (rule.m_bAppendPrinterName)
    {
        QString strPrinter;
        SanitizeFileName(strPrinterName, strPrinter);
        strCleanName += strPrinter;
    }
    if (rule.m_bAppendTime)
    {
        QString strTime;
        FormatTimeStamp(strTime);
        strCleanName += strTime;
    }
    MakeUniqueFileName(rule.m_strExtension, strFileName, rule.m_strVersionSuffix, strFolder, strCleanName);
    return 0;
}

int EnsureOutputFolder(const QString& strFolder, CKestrinContex* pContext)
{
    const QFileInfo info(strFolder);
    if (info.isDir())
        return 0;
    // Only the last level is made: a deeper missing path is more likely a mistyped setting than a wish.
    if (!info.exists() && QDir().mkdir(strFolder))
        return 0;
    if (pContext && pContext->m_pReport)
    {
        const QString strText =
            CResourceString(CSharedGlobals::ResourceIDFromErrorWarningCode(QvCode::OutputPathError),
                            QString())
                .Text();
        pContext->m_pReport->addRecord(QvCode::OutputPathError,
                                       strText.isEmpty() ? QStringLiteral("文件输出目录错误") : strText,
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
    quint64 nNumber = nFileTime & 0xFFFFFFFFULL;
    for (int i = 0; i < 200; ++i, ++nNumber)
    {
        const QString strName =
            QStringLiteral("QZTmp") + QString::number(nNumber, 16).toUpper() + strExtension;
        if (!PathExists(strTempFolder + QLatin1Char('/') + strName))
            return strName;
    }
    return QString();
}

int WaitForFile(const QString& strPath, unsigned nTimeoutMs, const OutputAbortProc& abortProc)
{
    if (nTimeoutMs == 0)
        return 1;
    qint64 nRemaining = nTimeoutMs;
    for (;;)
    {
        if (abortProc && !abortProc())
            return 2;
        QFile file(strPath);
        if (file.open(QIODevice::ReadOnly))
            return 0;
        const qint64 nStep = std::min<qint64>(500, nRemaining);
        QThread::msleep(static_cast<unsigned long>(nStep));
        nRemaining -= 500;
        if (nRemaining <= 0)
            return 1;
    }
}

bool PublishFileExclusively(const QString& strPath, const QByteArray& bytes, QString* pError)
{
    return PublishFileExclusively(
        strPath,
        [&bytes](const QString& strPrivatePath)
        {
            QFile file(strPrivatePath);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
        },
        pError);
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
        strPart = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.') +
                  QString::number(QRandomGenerator::global()->generate64(), 16) + QStringLiteral(".part");
        QFile part(strPart);
        bMade = part.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (!bMade)
        return fail(QStringLiteral("cannot create a file in %1").arg(target.absolutePath()));
    bool bWritten = fnWrite(strPart);
    if (bWritten)
    {
        QFile written(strPart);
        bWritten = written.open(QIODevice::ReadWrite) && ::fsync(written.handle()) == 0;
    }
    if (!bWritten)
    {
        QFile::remove(strPart);
        return fail(QStringLiteral("cannot write %1").arg(strPart));
    }
    // link() refuses an existing name, so a file already there is never replaced.
    const bool bLinked =
        ::link(QFile::encodeName(strPart).constData(), QFile::encodeName(strPath).constData()) == 0;
    QFile::remove(strPart);
    if (!bLinked)
        return fail(QStringLiteral("cannot create %1").arg(strPath));
    ::chmod(QFile::encodeName(strPath).constData(), 0644);
    return true;
}

bool MoveOutputFile(const QString& strFrom, const QString& strTo)
{
    if (PathExists(strTo))
        return false;
    // rename() would replace a file made meanwhile; link() then unlink() cannot.
    if (::link(QFile::encodeName(strFrom).constData(), QFile::encodeName(strTo).constData()) == 0)
    {
        QFile::remove(strFrom);
        return true;
    }
    QFile source(strFrom);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    return PublishFileExclusively(strTo, source.readAll());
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
