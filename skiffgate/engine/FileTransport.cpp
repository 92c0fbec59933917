/*
 * Lists and downloads update files over HTTPS with libcurl. RemoteUrl turns a remote path into an
 * address below AutoUpdate, and Get does the transfer and maps curl's outcome to a result code.
 * ListRemote works in the caller's thread, while DownloadFiles starts a worker that fetches its
 * items in order and reports through a completion call. Release joins that worker, which has to
 * happen before another one starts or the object goes away.
 */
#include "skiffgate/engine/FileTransport.h"

#include "platform/safefile/SafeFile.h"
#include "skiffgate/config/ResultCodes.h"
#include "skiffgate/engine/FileOps.h"
#include "skiffgate/engine/ProgressMeter.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <cstdio>
#include <mutex>

namespace
{
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where one transfer's bytes go and how many may come. The callback can only make curl stop, so
// the two flags carry the reason back to Get.
struct Sink
{
    QByteArray* m_pBody = nullptr;
    int m_fd = -1;
    int64_t m_nMax = 0;
    int64_t m_nSoFar = 0;
    bool m_bTooLarge = false;
    bool m_bWriteFailed = false;
};

size_t OnData(char* pData, size_t nSize, size_t nCount, void* pUser)
{
    auto* pSink = static_cast<Sink*>(pUser);
    const size_t n = nSize * nCount;
    // Checked before anything is stored: with 90 bytes taken, a limit of 100 and a block of 20,
    // the whole block is refused. This also holds when the server announces no length.
    if (pSink->m_nSoFar + static_cast<int64_t>(n) > pSink->m_nMax)
    {
        pSink->m_bTooLarge = true;
        return 0;
    }
    pSink->m_nSoFar += static_cast<int64_t>(n);
    if (pSink->m_pBody)
        pSink->m_pBody->append(pData, static_cast<qsizetype>(n));
    if (pSink->m_fd >= 0 && !QvWriteAll(pSink->m_fd, pData, n))
    {
        pSink->m_bWriteFailed = true;
        return 0;
    }
    return n;
}
} // namespace

CUpdFileTransport::CUpdFileTransport(const QString& strProduct, CUpdTransportOptions options)
    : m_strProduct(strProduct), m_options(std::move(options))
{
    GlobalInit();
}

CUpdFileTransport::~CUpdFileTransport()
{
    Release();
}

void CUpdFileTransport::Release()
{
    if (m_worker.joinable())
        m_worker.join();
}

int CUpdFileTransport::Ready() const
{
    const QUrl url(m_options.m_strServerUrl);
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty() ? kUpdOk : kUpdServiceDown;
}

QString CUpdFileTransport::RemoteUrl(const QString& strRemote, bool bFolder) const
{
    QString strRelative;
    if (!NormaliseRelativePath(strRemote, strRelative))
        return QString();
    const QStringList steps = strRelative.split(u'/');
    if (steps.first() != u"AutoUpdate")
        return QString();
    QString strUrl = m_options.m_strServerUrl;
    if (!strUrl.endsWith(u'/'))
        strUrl += u'/';
    // Each step is encoded alone, so the slashes stay separators and "a b#1" becomes "a%20b%231"
    // instead of starting a fragment.
    QStringList encoded;
    for (const QString& strStep : steps)
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(strStep)));
    strUrl += encoded.join(u'/');
    if (bFolder)
        strUrl += u'/';
    return strUrl;
}

int CUpdFileTransport::Get(const QString& strUrl, int64_t nMaxBytes, QByteArray* pBody, int fd,
                           bool bHeadOnly)
{
    CURL* pCurl = curl_easy_init();
    if (!pCurl)
        return kUpdMemory;
    Sink sink;
    sink.m_pBody = pBody;
    sink.m_fd = fd;
    sink.m_nMax = nMaxBytes;
    const QByteArray url = strUrl.toUtf8();
    const QByteArray ca = QFile::encodeName(m_options.m_strCaFile);
    curl_easy_setopt(pCurl, CURLOPT_URL, url.constData());
    curl_easy_setopt(pCurl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(pCurl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(pCurl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(pCurl, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(pCurl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(pCurl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_options.m_strCaFile.isEmpty())
        curl_easy_setopt(pCurl, CURLOPT_CAINFO, ca.constData());
    // Downloads run in a worker thread, where curl must not use signals for its timeouts.
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    // Without this an error page would arrive as the file's content and count as success.
    curl_easy_setopt(pCurl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(pCurl, CURLOPT_CONNECTTIMEOUT, m_options.m_nConnectTimeoutSeconds);
    curl_easy_setopt(pCurl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(pCurl, CURLOPT_LOW_SPEED_TIME, m_options.m_nStallSeconds);
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT, m_options.m_nRequestTimeoutSeconds);
    // Zero turns curl's own limit off, as for the "-f" query of ListRemote; OnData still accepts
    // no body byte then.
    curl_easy_setopt(pCurl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(nMaxBytes));
    if (bHeadOnly)
        curl_easy_setopt(pCurl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, &OnData);
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(pCurl);
    long nStatus = 0;
    curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &nStatus);
    curl_easy_cleanup(pCurl);

    int nResult = kUpdOk;
    // The sink's flags are tested ahead of the other failures because a refused block shows up in
    // rc merely as a write error.
    if (rc == CURLE_OK)
        nResult = kUpdOk;
    else if (sink.m_bTooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        nResult = kUpdAnswerTooLarge;
    else if (sink.m_bWriteFailed)
        nResult = kUpdWriteFile;
    else if (rc == CURLE_OPERATION_TIMEDOUT)
        nResult = kUpdTimedOut;
    else if (rc == CURLE_HTTP_RETURNED_ERROR && nStatus == 404)
        nResult = kUpdOpenFile;
    else if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST)
        nResult = kUpdServiceDown;
    else
        nResult = kUpdGetFiles;
    if (nResult != kUpdOk)
        m_nLastError = nResult;
    return nResult;
}

// Takes one name per line, a folder marked by a closing slash: in "AutoUpdate\x" the line "sub/"
// gives the directory "AutoUpdate\x\sub". Trimming also removes the carriage return of a CRLF line
// end.
std::vector<UpdFindData> ParseRemoteListing(const QByteArray& body, const QString& strFolder)
{
    std::vector<UpdFindData> entries;
    for (const QByteArray& line : body.split('\n'))
    {
        QString strLine = QString::fromUtf8(line).trimmed();
        if (strLine.isEmpty())
            continue;
        UpdFindData data;
        data.m_bDirectory = strLine.endsWith(u'/');
        if (data.m_bDirectory)
            strLine.chop(1);
        data.m_strFileName = strFolder + u'\\' + strLine;
        entries.push_back(data);
    }
    return entries;
}

// Understands two forms: "dir X\* -d ", with its closing blank, lists the folder X, and "dir X -f"
// asks by a HEAD request whether the file X is there and leaves entries empty.
int CUpdFileTransport::ListRemote(const QString& strCommand, std::vector<UpdFindData>& entries, int, void*)
{
    entries.clear();
    if (Ready() != kUpdOk)
        return m_nLastError = kUpdServiceDown;
    if (!strCommand.startsWith(QStringLiteral("dir ")))
        return kUpdCmdNotSupported;
    const QString strRest = strCommand.mid(4);
    if (strRest.endsWith(QStringLiteral("\\* -d ")))
    {
        const QString strFolder = strRest.chopped(6);
        const QString strUrl = RemoteUrl(strFolder, true);
        if (strUrl.isEmpty())
            return m_nLastError = kUpdUnsafePath;
        QByteArray body;
        const int nResult = Get(strUrl, m_options.m_nMaxListBytes, &body, -1, false);
        if (nResult != kUpdOk)
            return nResult;
        entries = ParseRemoteListing(body, strFolder);
        return kUpdOk;
    }
    if (strRest.endsWith(QStringLiteral(" -f")))
    {
        const QString strUrl = RemoteUrl(strRest.chopped(3), false);
        if (strUrl.isEmpty())
            return m_nLastError = kUpdUnsafePath;
        return Get(strUrl, 0, nullptr, -1, true);
    }
    return kUpdCmdNotSupported;
}

// The local name receives a file only by renaming a finished ".part", so a broken transfer leaves
// an existing local file as it was.
int CUpdFileTransport::DownloadOne(const UpdTransferItem& item)
{
    const QString strUrl = RemoteUrl(item.m_strRemote, false);
    if (strUrl.isEmpty())
        return m_nLastError = kUpdUnsafePath;
    if (CreateParentFolders(item.m_strLocal) == u"error")
        return m_nLastError = kUpdWriteFile;
    const QString strPart = item.m_strLocal + QStringLiteral(".part");
    // A part left by an interrupted download would make the exclusive creation fail.
    QFile::remove(strPart);
    const int fd = QvCreateFileExclusive(strPart);
    if (fd < 0)
        return m_nLastError = kUpdWriteFile;
    const int nResult = Get(strUrl, item.m_nMaxBytes, nullptr, fd, false);
    QvCloseFile(fd);
    // The rename is tried only after a complete transfer and with no link at the local name.
    // Unlike QFile::rename, std::rename replaces an existing file.
    if (nResult != kUpdOk || QvIsSymLink(item.m_strLocal) ||
        std::rename(QFile::encodeName(strPart).constData(), QFile::encodeName(item.m_strLocal).constData()) !=
            0)
    {
        QFile::remove(strPart);
        return nResult != kUpdOk ? nResult : (m_nLastError = kUpdWriteFile);
    }
    return kUpdOk;
}

// kUpdOk only means that the worker has started; the outcome goes to completion, called in the
// worker thread. That call must not use Release or DownloadFiles on this object, as a thread
// cannot join itself. pMeter has to stay valid until the worker ends.
int CUpdFileTransport::DownloadFiles(std::vector<UpdTransferItem> items, Completion completion, int,
                                     CHostAppProgressMeter* pMeter)
{
    if (Ready() != kUpdOk)
        return kUpdServiceDown;
    // Assigning to a thread that is still joinable would terminate the program, so this waits for
    // an earlier download.
    Release();
    m_nLastError = 0;
    m_worker = std::thread(
        [this, items = std::move(items), completion = std::move(completion), pMeter]
        {
            TransferProgressStart(pMeter, QString());
            TransferProgressSetLimit(pMeter, static_cast<int>(items.size()));
            bool bOk = true;
            for (const UpdTransferItem& item : items)
            {
                if (DownloadOne(item) != kUpdOk)
                {
                    bOk = false;
                    break;
                }
                TransferProgressStep(pMeter);
            }
            TransferProgressStop(pMeter);
            completion(bOk);
        });
    return kUpdOk;
}
