#include "corvane/shell/InvoiceFolderScan.h"

#include "corvane/shell/LanguageResources.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/QvMD5.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "quillstone/reader/OwnOutputMark.h"
#include "quillstone/reader/WorkerThreads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <iterator>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
const char16_t* const kAcceptedExtensions[] = {u".dwg", u".dxf", u".plt", u".emf", u".pdf", u".kmg",
                                               u".gxk", u".kmt", u".kmi", u".prj", u".bom", u".ijs",
                                               u".out", u".ksd", u".chs", u".xml", u".cha", u".ofd"};

bool Cancelled(CKestrinContex* pContext)
{
    if (!pContext)
        return false;
    if (pContext->IsSignaledCancel())
        pContext->m_nStatus = QvStatus::Cancelled;
    return pContext->m_nStatus == QvStatus::Cancelled;
}
} // namespace

bool IsAcceptedInvoiceExtension(const QString& strPath)
{
    // Names ending in plain ASCII, nearly all, are lowered in place; any other ending takes the full
    // lower-casing, which can make ASCII of other letters.
    const QStringView last = QStringView(strPath).right(4);
    if (last.size() == 4 &&
        std::all_of(last.begin(), last.end(), [](QChar ch) { return ch.unicode() < 0x80; }))
    {
        char16_t lowered[4];
        for (int i = 0; i < 4; ++i)
        {
            const char16_t ch = last[i].unicode();
            lowered[i] = ch >= u'A' && ch <= u'Z' ? char16_t(ch + (u'a' - u'A')) : ch;
        }
        // Every accepted extension has four characters: compared in place, not through a string call each.
        return std::any_of(std::begin(kAcceptedExtensions), std::end(kAcceptedExtensions),
                           [&](const char16_t* lpszExtension)
                           { return std::equal(lowered, lowered + 4, lpszExtension); });
    }
    const QString strExtension = strPath.right(4).toLower();
    for (const char16_t* lpszExtension : kAcceptedExtensions)
    {
        if (strExtension == QStringView(lpszExtension))
            return true;
    }
    return false;
}

bool IsOwnOutputPdf(const QString& strPath)
{
    // The composer writes its document information next to the file's end; a file that a later tool
    // rewrote whole is read as anyone's.
    constexpr qint64 kTail = 16 * 1024;
    // A fifo put where the file was listed would hold the scan at its opening.
    const int nFile = OpenInputFile(QFile::encodeName(strPath).constData());
    QFile file;
    if (nFile < 0)
        return false;
    if (!file.open(nFile, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    {
        ::close(nFile);
        return false;
    }
    const qint64 nSize = file.size();
    if (nSize > kTail && !file.seek(nSize - kTail))
        return false;
    return file.read(kTail).contains("/Creator(" + OwnOutputCreator());
}

namespace
{
QString WithoutTrailingSlashes(QString strPath)
{
    while (strPath.size() > 1 && strPath.endsWith(u'/'))
        strPath.chop(1);
    return strPath;
}
} // namespace

COwnOutputFilter::COwnOutputFilter(const CPrintSettingConfig& print, const CPdfConvertConfig& pdf)
{
    const auto add = [this](const QString& strExtension, int nPathOption, const QString& strPath,
                            int bUseSubDirectory, const QString& strSubDirectory)
    {
        // A folder made of the invoice's fields is not one folder: only its files' marks tell them.
        const QString strSub = bUseSubDirectory && !strSubDirectory.contains(u'[')
                                   ? WithoutTrailingSlashes(QDir::cleanPath(strSubDirectory))
                                   : QString();
        Rule rule;
        rule.strExtension = strExtension;
        if (nPathOption == 1)
        {
            const QString strBase = strPath.isEmpty()
                                        ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                        : strPath;
            if (strBase.isEmpty() || strBase.contains(u'['))
                return;
            rule.strFolder = QDir::cleanPath(QDir(strBase).absolutePath() +
                                             (strSub.isEmpty() ? QString() : u'/' + strSub));
        }
        else if (!strSub.isEmpty() && !strSub.startsWith(u'/'))
            rule.strSubFolder = strSub;
        else
            return;
        m_rules.push_back(rule);
    };
    add(QStringLiteral(".pdf"), pdf.m_nPDFFilePathOption, pdf.m_strPDFFilePath, pdf.m_bUseSubDirectory,
        pdf.m_strSubDirectoryName);
    add(QStringLiteral(".plt"), print.m_nPLTFilePathOption, print.m_strPLTFilePath, print.m_bUseSubDirectory,
        print.m_strSubDirectoryName);
}

bool COwnOutputFilter::IsOwnOutput(const QString& strPath) const
{
    const QString strFolder = QDir::cleanPath(QFileInfo(QvFileName::Folder(strPath)).absoluteFilePath());
    for (const Rule& rule : m_rules)
    {
        if (!strPath.endsWith(rule.strExtension, Qt::CaseInsensitive))
            continue;
        if (!rule.strFolder.isEmpty() &&
            (strFolder == rule.strFolder || strFolder.startsWith(rule.strFolder + u'/')))
            return true;
        if (!rule.strSubFolder.isEmpty() && strFolder.endsWith(u'/' + rule.strSubFolder))
            return true;
    }
    return strPath.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) && IsOwnOutputPdf(strPath);
}

void COwnOutputFilter::Split(const QStringList& paths, QStringList& kept, QStringList& skipped) const
{
    for (const QString& strPath : paths)
        (IsOwnOutput(strPath) ? skipped : kept).append(strPath);
}

bool ScanInvoiceFolder(const QString& strFolder, bool bRecursive, CKestrinContex* pContext,
                       QStringList& files, const COwnOutputFilter* pOwn, QStringList* pSkipped)
{
    files.clear();
    if (pSkipped)
        pSkipped->clear();
    CHostAppProgressMeter* pMeter = pContext ? pContext->m_pProgressMeter : nullptr;
    // Listed by their bytes: a name that is not UTF-8 would come back from QDir as one naming no file.
    QStringList all;
    if (!QvFileName::ListFiles(strFolder, bRecursive, all, [pContext] { return Cancelled(pContext); }))
        return false;
    // In the order of the names as shown: a name reached through a link sorts among its neighbours.
    std::vector<std::pair<QString, QString>> sorted;
    sorted.reserve(static_cast<std::size_t>(all.size()));
    for (const QString& strPath : all)
        sorted.emplace_back(QvFileName::Shown(strPath), strPath);
    std::sort(sorted.begin(), sorted.end());
    all.clear();
    for (const auto& [strShown, strPath] : sorted)
        all.append(strPath);
    if (pMeter)
    {
        pMeter->Start(LoadResString(IDS_SCANNING_FOLDER));
        pMeter->SetLimit(static_cast<int>(all.size()));
    }
    // Telling the program's own output reads the end of every PDF file: large folders are told side by side,
    // in shares that follow one another.
    std::vector<char> own(static_cast<std::size_t>(all.size()), 0);
    if (pOwn)
    {
        const int n = static_cast<int>(all.size());
        const auto tell = [&](int nFrom, int nTo)
        {
            for (int i = nFrom; i < nTo; ++i)
            {
                const QString& strPath = all.at(i);
                own[static_cast<std::size_t>(i)] =
                    IsAcceptedInvoiceExtension(strPath) && pOwn->IsOwnOutput(strPath);
            }
        };
        const int nThreads = QvWorkerThreadsFor(n, 64, -1);
        const int nShare = (n + nThreads) / (nThreads + 1);
        std::vector<std::thread> threads;
        for (int t = 1; t <= nThreads; ++t)
            threads.emplace_back(tell, std::min(n, t * nShare), std::min(n, (t + 1) * nShare));
        tell(0, std::min(n, nShare));
        for (std::thread& thread : threads)
            thread.join();
    }
    for (qsizetype i = 0; i < all.size(); ++i)
    {
        const QString& strPath = all.at(i);
        if (Cancelled(pContext))
        {
            files.clear();
            if (pSkipped)
                pSkipped->clear();
            if (pMeter)
                pMeter->Stop();
            return false;
        }
        if (IsAcceptedInvoiceExtension(strPath))
        {
            if (own[static_cast<std::size_t>(i)])
            {
                if (pSkipped)
                    pSkipped->append(strPath);
            }
            else
                files.append(strPath);
        }
        if (pMeter)
            pMeter->MeterProgress();
    }
    if (pMeter)
        pMeter->Stop();
    return true;
}
