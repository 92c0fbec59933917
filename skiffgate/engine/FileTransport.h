#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CHostAppProgressMeter;

// One entry of a remote listing: the engine reads the directory flag and the name after the last "\".
struct UpdFindData
{
    bool m_bDirectory = false;
    QString m_strFileName;
};

// One file of a download batch. The engine checks both paths before it makes the item; the transport
// writes nothing beyond m_nMaxBytes.
struct UpdTransferItem
{
    QString m_strRemote;
    QString m_strLocal;
    int64_t m_nMaxBytes = 0;
};

// The entries of a folder listing as the server answers it: one name a line, folders ending in "/"; each
// entry's name is the folder, "\" and the line.
std::vector<UpdFindData> ParseRemoteListing(const QByteArray& body, const QString& strFolder);

struct CUpdTransportOptions
{
    // "https://host[:port]/path/": the update area that holds "AutoUpdate".
    QString m_strServerUrl;
    // Certificates to trust instead of the system's (tests trust only their own).
    QString m_strCaFile;
    int64_t m_nMaxListBytes = 1 << 20;
    int64_t m_nMaxStrategyBytes = 1 << 20;
    int64_t m_nMaxFileBytes = int64_t(1) << 31;
    long m_nConnectTimeoutSeconds = 20;
    // A transfer slower than one byte per second for this long is abandoned.
    long m_nStallSeconds = 60;
    // The longest one request may take; 0 for no bound beyond the stall rule.
    long m_nRequestTimeoutSeconds = 0;
};

// The update-file transport: HTTPS GET of listings and files from the update server, with peer and host
// verification, https-only redirects, time-outs and size limits. A listing is the server's plain-text
// answer for a folder URL, one name a line, folders ending in "/"; a file probe is a HEAD request. A
// batch runs on a thread of the transport, which calls the completion once; files are written beside their
// local path and renamed into place when complete. Made by the engine on the user-interface thread.
class CUpdFileTransport
{
public:
    using Completion = std::function<void(bool bOk)>;

    CUpdFileTransport(const QString& strProduct, CUpdTransportOptions options);
    ~CUpdFileTransport();
    CUpdFileTransport(const CUpdFileTransport&) = delete;
    CUpdFileTransport& operator=(const CUpdFileTransport&) = delete;

    // 0 when requests can be made; 4 without a usable https server address.
    int Ready() const;
    // "dir <remote folder>\* -d " lists sub-folders; "dir <remote file> -f" tests a file. 0 on success;
    // 25 for any other command; otherwise the failure's code (4, 5, 20, 27, 28, 29).
    int ListRemote(const QString& strCommand, std::vector<UpdFindData>& entries, int nMode, void* pContext);
    // Starts the batch; 0 when started. The completion runs on the transport's thread.
    int DownloadFiles(std::vector<UpdTransferItem> items, Completion completion, int nMode,
                      CHostAppProgressMeter* pMeter);
    // Waits for a running batch and frees what the transport holds.
    void Release();
    // The code of the last failed request (4, 5, 20, 27, 28, 29), 0 when none failed.
    int LastError() const { return m_nLastError.load(); }

    // The URL of a remote path ("AutoUpdate\..."): each step checked and percent-encoded; empty when a step
    // is unsafe.
    QString RemoteUrl(const QString& strRemote, bool bFolder) const;

private:
    int Get(const QString& strUrl, int64_t nMaxBytes, QByteArray* pBody, int fd, bool bHeadOnly);
    int DownloadOne(const UpdTransferItem& item);

    QString m_strProduct;
    CUpdTransportOptions m_options;
    std::thread m_worker;
    std::atomic<int> m_nLastError{0};
};
