#include "corvane/shell/ProjectPackager.h"

#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PressyardDoc.h"
#include "corvane/shell/ZipFolderHelper.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ProductStructure.h"
#include "morrowfen/objectmodel/ProductUnit.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvMD5.h"
#include "morrowfen/objectmodel/ResourceString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <iconv.h>
#include <sys/stat.h>

#include <map>
#include <vector>

namespace
{
// The longest file name (one level of a path) in bytes.
constexpr qsizetype kFileNameMax = 255;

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

// A copy of an input read through an opening that never waits (a fifo put where the file was is not
// copied), with the source's permissions, as QFile::copy makes one; false, leaving nothing, when it fails.
bool CopyInputFile(const QString& strSource, const QString& strTarget)
{
    QFile source;
    if (!OpenInputFile(source, strSource))
        return false;
    QFile target(strTarget);
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    bool bCopied = true;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (;;)
    {
        const qint64 nRead = source.read(block.data(), block.size());
        if (nRead == 0)
            break;
        if (nRead < 0 || target.write(block.constData(), nRead) != nRead)
        {
            bCopied = false;
            break;
        }
    }
    struct stat info = {};
    bCopied = bCopied && target.flush() && ::fstat(source.handle(), &info) == 0 &&
              ::fchmod(target.handle(), info.st_mode & 07777) == 0;
    target.close();
    if (!bCopied)
        target.remove();
    return bCopied;
}

QString Text(int nId, const char16_t* lpszDefault)
{
    const QString strText = CResourceString(nId, QString()).Text();
    return strText.isEmpty() ? QString::fromUtf16(lpszDefault) : strText;
}

template <class T> QvSmartPtr<T> OpenAs(const CInforDbObjectID& id, QvDw::OpenMode mode = QvDw::eRead)
{
    QvSmartPtr<CInforObject> object = id.SafeOpenObject(mode, false);
    if (!object || !object->GetRuntimeClass()->IsDerivedFrom(QV_RUNTIME_CLASS(T)))
        return QvSmartPtr<T>();
    return QvSmartPtr<T>(static_cast<T*>(object.Get()));
}

// The meter's steps, when there is a meter.
class MeterSteps
{
public:
    explicit MeterSteps(CHostAppProgressMeter* pMeter) : m_pMeter(pMeter)
    {
        if (m_pMeter)
        {
            m_pMeter->Start(QString());
            m_pMeter->SetLimit(6);
        }
    }
    ~MeterSteps()
    {
        if (m_pMeter)
            m_pMeter->Stop();
    }
    MeterSteps(const MeterSteps&) = delete;
    MeterSteps& operator=(const MeterSteps&) = delete;
    void Step()
    {
        if (m_pMeter)
            m_pMeter->MeterProgress();
    }

private:
    CHostAppProgressMeter* m_pMeter;
};

// Gives the drawing documents their remembered paths back, also when the run ends early.
class PathRestorer
{
public:
    PathRestorer() = default;
    ~PathRestorer() { Restore(); }
    PathRestorer(const PathRestorer&) = delete;
    PathRestorer& operator=(const PathRestorer&) = delete;
    void Remember(const QvSmartPtr<CDrawingDoc>& document)
    {
        m_saved.emplace_back(document, document->GetFileName());
    }
    void Restore()
    {
        for (auto& [document, strPath] : m_saved)
            document->SetFileName(strPath);
        m_saved.clear();
    }

private:
    std::vector<std::pair<QvSmartPtr<CDrawingDoc>, QString>> m_saved;
};

} // namespace

QString CProjectPackager::FileNameOf(const QString& strPath)
{
    const qsizetype nSlash = std::max(strPath.lastIndexOf(u'/'), strPath.lastIndexOf(u'\\'));
    return strPath.mid(nSlash + 1);
}

QString CProjectPackager::SafeFileName(const QString& strName)
{
    // Path components of the name joined by "_", those that climb or stay ("..", ".") left out.
    QStringList parts;
    for (const QString& strPart : strName.split(QRegularExpression(QStringLiteral("[/\\\\]"))))
    {
        const QString strTrimmed = strPart.trimmed();
        if (!strTrimmed.isEmpty() && strTrimmed != u'.' && strTrimmed != QStringLiteral(".."))
            parts << strPart;
    }
    QString strSafe;
    for (QChar c : parts.join(u'_'))
    {
        const bool bBad = c.unicode() < 32 || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
                          c == u'>' || c == u'|';
        strSafe.append(bBad ? QChar(u'_') : c);
    }
    // Leading dots would hide the file; trailing dots and blanks are lost on some file systems.
    while (!strSafe.isEmpty() && (strSafe.front() == u'.' || strSafe.front().isSpace()))
        strSafe.remove(0, 1);
    while (!strSafe.isEmpty() && (strSafe.back() == u'.' || strSafe.back().isSpace()))
        strSafe.chop(1);
    return strSafe.isEmpty() ? QStringLiteral("Task") : strSafe;
}

QString CProjectPackager::PackageName(const QString& strLocation)
{
    const QString strFile = FileNameOf(strLocation);
    const qsizetype nDot = strFile.indexOf(u'.');
    return SafeFileName(nDot < 0 ? strFile : strFile.left(nDot));
}

QByteArray CProjectPackager::ReadmeBytes(const QString& strDescription)
{
    QString strText = strDescription;
    strText.replace(u'\n', QStringLiteral("\r\n"));
    QByteArray out;
    iconv_t hConv = iconv_open("GBK", "UTF-8");
    if (hConv == reinterpret_cast<iconv_t>(-1))
        return out;
    // Converted one character at a time so that one the page lacks costs only itself.
    const QByteArray source = strText.toUtf8();
    char buffer[16];
    const char* pIn = source.constData();
    const char* const pEnd = pIn + source.size();
    while (pIn < pEnd)
    {
        const unsigned char lead = static_cast<unsigned char>(*pIn);
        const size_t nLength = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char* pCharIn = const_cast<char*>(pIn);
        size_t nInLeft = std::min<size_t>(nLength, static_cast<size_t>(pEnd - pIn));
        char* pOut = buffer;
        size_t nOutLeft = sizeof buffer;
        if (iconv(hConv, &pCharIn, &nInLeft, &pOut, &nOutLeft) == static_cast<size_t>(-1))
        {
            iconv(hConv, nullptr, nullptr, nullptr, nullptr);
            out.append('?');
        }
        else
        {
            out.append(buffer, static_cast<qsizetype>(pOut - buffer));
        }
        pIn += nLength;
    }
    iconv_close(hConv);
    return out;
}

QString CProjectPackager::FreeNameIn(const QString& strFolder, const QString& strFileName)
{
    const QDir folder(strFolder);
    if (!QFileInfo::exists(folder.filePath(strFileName)))
        return folder.filePath(strFileName);
    qsizetype nDot = strFileName.lastIndexOf(u'.');
    // An "extension" that leaves no room for the name is part of the name.
    if (nDot > 0 && strFileName.mid(nDot).toUtf8().size() > kFileNameMax / 2)
        nDot = -1;
    const QString strBase = nDot > 0 ? strFileName.left(nDot) : strFileName;
    const QString strExtension = nDot > 0 ? strFileName.mid(nDot) : QString();
    for (int n = 2;; ++n)
    {
        // The base is cut so that the numbered name is still one the file system takes.
        const QString strTail = QStringLiteral(" (%1)%2").arg(n).arg(strExtension);
        const QString strPath =
            folder.filePath(CutToUtf8Bytes(strBase, kFileNameMax - strTail.toUtf8().size()) + strTail);
        if (!QFileInfo::exists(strPath))
            return strPath;
    }
}

bool CProjectPackager::Fail(const QString& strError)
{
    m_strError = strError;
    return false;
}

bool CProjectPackager::Run(const QString& strLocation, const QString& strDescription, const QString& strTitle,
                           bool bCopyDrawings, CReport& report, CHostAppProgressMeter* pMeter)
{
    m_strError.clear();
    m_strArchivePath.clear();
    m_strWorkingFolder.clear();
    if (strLocation.trimmed().isEmpty())
        return Fail(QStringLiteral("failed!"));
    const QFileInfo location(strLocation);
    const QFileInfo target(location.absolutePath());
    if (!target.isDir() || !target.isWritable())
        return Fail(LoadResString(IDS_PACKAGE_CANNOT_WRITE).replace(QStringLiteral("%1"), target.filePath()));
    if (location.isDir())
        return Fail(
            LoadResString(IDS_PACKAGE_LOCATION_IS_FOLDER).replace(QStringLiteral("%1"), location.filePath()));

    // A private folder (owner only) with an unguessable name; removed with everything in it at the end.
    QTemporaryDir working(QDir::tempPath() + QStringLiteral("/~paXXXXXX"));
    if (!working.isValid())
        return Fail(LoadResString(IDS_PACKAGE_NO_TEMPORARY_FOLDER)
                        .replace(QStringLiteral("%1"), working.errorString()));
    m_strWorkingFolder = working.path();
    const QString strName = PackageName(strLocation);
    const QString strPackage = QDir(working.path()).filePath(strName);
    for (const char* pszSub : {"", "/Drawing", "/PDF", "/PLT", "/Doc", "/ETC"})
        QDir().mkpath(strPackage + QLatin1String(pszSub));

    MeterSteps meter(pMeter);
    report.addRecord(QvCode::Message, Text(40760, u"开始项目打包..."));
    report.Flush();
    meter.Step();

    CPressyardProject& project = m_document.Project();
    // Each file is packed once, under its own name, or under "name (2).ext" ... when another file of that
    // name is packed in the same folder already: files of one name from different folders are all kept.
    std::map<QString, QString> packed; // source path -> path in the package
    QString strNotCopied;              // why the first file that should be packed was not
    auto copyInto = [&report, &strPackage, &packed, &strNotCopied](const QString& strSource,
                                                                   const char* pszFolder) -> QString
    {
        const QString strFile = FileNameOf(strSource);
        if (strFile.isEmpty())
            return QString();
        if (!QFileInfo(strSource).isFile())
        {
            report.addRecord(
                -1, LoadResString(IDS_PACKAGE_FILE_MISSING).replace(QStringLiteral("%1"), strSource));
            return QString();
        }
        const QString strKey =
            QLatin1String(pszFolder) + QLatin1Char('|') + QFileInfo(strSource).absoluteFilePath();
        if (const auto it = packed.find(strKey); it != packed.end())
            return it->second;
        const QString strTarget =
            FreeNameIn(strPackage + QLatin1Char('/') + QLatin1String(pszFolder), strFile);
        if (!CopyInputFile(strSource, strTarget))
        {
            // A package without a file it should hold is no package: the run fails, saying which.
            const QString strWhy =
                LoadResString(IDS_PACKAGE_FILE_NOT_COPIED).replace(QStringLiteral("%1"), strSource);
            report.addRecord(-1, strWhy);
            if (strNotCopied.isEmpty())
                strNotCopied = strWhy;
            return QString();
        }
        packed.emplace(strKey, strTarget);
        return strTarget;
    };

    // Output archives of every product unit, by kind.
    if (QvSmartPtr<CProductStructure> structure = OpenAs<CProductStructure>(project.ProductStructureID))
    {
        for (const CInforDbObjectID& unitId : structure->m_productUnits)
        {
            QvSmartPtr<CProductUnit> unit = OpenAs<CProductUnit>(unitId);
            if (!unit)
                continue;
            for (const CEngineerArchive& archive : unit->m_archiveList)
            {
                const int nType = archive.GetType();
                const char* pszFolder = nType == 4   ? "PDF"
                                        : nType == 5 ? "PLT"
                                        : nType == 0 ? "ETC"
                                                     : nullptr;
                if (!pszFolder)
                    continue;
                if (QvSmartPtr<CDrawingDoc> document = OpenAs<CDrawingDoc>(archive.m_archiveRef))
                    copyInto(document->GetFileName(), pszFolder);
            }
        }
    }
    // The PDF and PLT files the task wrote, where they still are.
    for (const QString& strOutput : project.m_arrPdfOutputFiles)
        if (QFileInfo(strOutput).isFile())
            copyInto(strOutput, "PDF");
    for (const QString& strOutput : project.m_arrPltOutputFiles)
        if (QFileInfo(strOutput).isFile())
            copyInto(strOutput, "PLT");

    PathRestorer restorer;
    if (bCopyDrawings)
    {
        QString strBase = location.absoluteFilePath();
        if (strBase.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
            strBase.chop(4);
        for (const CInforDbObjectID& id : project.DrawingDocList)
        {
            QvSmartPtr<CDrawingDoc> document = OpenAs<CDrawingDoc>(id, QvDw::eWrite);
            if (!document)
                continue;
            const QString strSource = document->GetFileName();
            const QString strPacked = copyInto(strSource, "Drawing");
            if (strPacked.isEmpty())
                continue;
            // The task file points at the copy, under the name it has in the package.
            restorer.Remember(document);
            document->SetFileName(strBase + QStringLiteral("/Drawing/") + FileNameOf(strPacked));
        }
    }
    report.Flush();
    if (!strNotCopied.isEmpty())
        return Fail(strNotCopied);

    meter.Step();
    QFile readme(strPackage + QStringLiteral("/readme.txt"));
    if (!readme.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        readme.write(ReadmeBytes(strDescription)) < 0 || !readme.flush())
        return Fail(LoadResString(IDS_PACKAGE_README_NOT_WRITTEN)
                        .replace(QStringLiteral("%1"), readme.errorString()));
    readme.close();
    meter.Step();

    const QString strTaskFile =
        strPackage + QLatin1Char('/') + SafeFileName(strTitle) + QStringLiteral(".qzt");
    const bool bSaved = m_document.SaveTaskFile(strTaskFile) && QFileInfo(strTaskFile).isFile();
    restorer.Restore();
    // The user may cancel the writing of the task file, which ends the packaging.
    if (!bSaved && m_document.WasCancelled())
        return Fail(Text(163, u"任务被取消"));
    if (!bSaved)
        return Fail(LoadResString(IDS_PACKAGE_TASK_NOT_SAVED).replace(QStringLiteral("%1"), strTaskFile));
    meter.Step();
    report.addRecord(QvCode::Message, Text(40761, u"结束项目打包"));
    report.Flush();

    const QString strZip = strPackage + QStringLiteral(".zip");
    CZipFolderHelper zip;
    if (!zip.ZipFolder(strPackage, strZip) || !QFileInfo(strZip).isFile())
        return Fail(LoadResString(IDS_PACKAGE_ZIP_NOT_MADE).replace(QStringLiteral("%1"), strZip));

    // The copy lands under a hidden name first, so that the final name never holds a partial archive.
    const QString strFinal = FreeNameIn(target.absoluteFilePath(), location.fileName());
    QTemporaryFile part(QDir(target.absoluteFilePath()).filePath(QStringLiteral(".~packXXXXXX.part")));
    QFile zipFile(strZip);
    if (!part.open() || !zipFile.open(QIODevice::ReadOnly))
        return Fail(LoadResString(IDS_PACKAGE_CANNOT_WRITE).arg(target.absoluteFilePath()));
    while (!zipFile.atEnd())
    {
        const QByteArray chunk = zipFile.read(1 << 20);
        if (chunk.isEmpty() || part.write(chunk) != chunk.size())
            return Fail(LoadResString(IDS_PACKAGE_CANNOT_WRITE).arg(target.absoluteFilePath()));
    }
    if (!part.flush() || !part.rename(strFinal))
        return Fail(LoadResString(IDS_PACKAGE_CANNOT_WRITE).arg(strFinal));
    part.setAutoRemove(false);
    m_strArchivePath = strFinal;
    return true;
}
