#include "quillstone/reader/PdfBoundedWork.h"

#include "quillstone/reader/PdfModule.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto kMemoryCheckEvery = std::chrono::milliseconds(10);
constexpr int kWaitStepMs = 5;
// A new worker's start (loading the libraries), in processor time.
constexpr auto kStartAllowance = std::chrono::seconds(10);
// The least time a worker that does not run at all is waited for.
constexpr auto kStallAllowance = std::chrono::seconds(10);
// How often the worker's processor time is read.
constexpr auto kCpuCheckEvery = std::chrono::milliseconds(20);
// What the template is asked: a worker for work about to be sent, or one started ahead of its work.
constexpr char kForkForWork = 'F';
constexpr char kForkAhead = 'A';
// A worker for OFD files about to come, forked as for waiting work (no drawing library) but never cold: while
// a warm-up runs the template answers it with kNotYet and forks nothing.
constexpr char kForkIdle = 'I';
constexpr qint32 kNotYet = -1;
// How long idle workers are asked for while the template warms up, beyond the warm-up's own wall-clock
// bound: past it the warm-up is given up anyway.
constexpr auto kForkIdleBeyondWarmUp = std::chrono::milliseconds(500);
constexpr auto kForkIdleStep = std::chrono::milliseconds(10);
// A request served once before the workers are forked: its bounds (processor milliseconds, growth bytes,
// wall-clock milliseconds), then the request.
constexpr char kWarmUp = 'W';
constexpr qsizetype kWarmUpHead = 1 + 4 + 8 + 4;
constexpr qsizetype kMaxWarmUp = 32 * 1024;
// A reply larger than this is no reply of ours.
constexpr quint64 kMaxFrame = quint64(1) << 36;

struct Worker
{
    pid_t m_pid = -1;
    int m_fd = -1;
    // A worker forked by the template is no child of this process: it is signalled and watched through this
    // descriptor of it, which stays its own after it ends (its number may then be another process's).
    int m_pidFd = -1;
    // Forked ahead of the work that may take it, and not taken yet.
    bool m_bForkedAhead = false;
};

void Kill(const Worker& worker)
{
    if (worker.m_pidFd >= 0)
        ::syscall(SYS_pidfd_send_signal, worker.m_pidFd, SIGKILL, nullptr, 0);
    else
        ::kill(worker.m_pid, SIGKILL);
}

// A worker draws below the program that waits for it: a worker on each processor at the window's priority
// would take the window's turns from it while a large task prints. The threads it starts, and the workers a
// template forks, keep it.
void BelowTheWindow()
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
}

// The threads of this process.
int ThreadCount()
{
    DIR* pDir = ::opendir("/proc/self/task");
    if (pDir == nullptr)
        return -1;
    int n = 0;
    while (const dirent* pEntry = ::readdir(pDir))
        n += pEntry->d_name[0] != '.';
    ::closedir(pDir);
    return n;
}

// A descriptor sent with a byte (or, where nFd is negative, the byte alone) over a unix socket.
bool SendWithFd(int fd, const void* pData, std::size_t nBytes, int nFd)
{
    iovec io{const_cast<void*>(pData), nBytes};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    if (nFd >= 0)
    {
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr* pHeader = CMSG_FIRSTHDR(&message);
        pHeader->cmsg_level = SOL_SOCKET;
        pHeader->cmsg_type = SCM_RIGHTS;
        pHeader->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(pHeader), &nFd, sizeof(int));
    }
    for (;;)
    {
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        return n == static_cast<ssize_t>(nBytes);
    }
}

// A message and the descriptor sent with it (nFd -1 when none); 0 at the end of the stream, -1 on an error.
ssize_t ReceiveWithFd(int fd, void* pData, std::size_t nBytes, int& nFd)
{
    nFd = -1;
    iovec io{pData, nBytes};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t n = 0;
    do
        n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    for (cmsghdr* pHeader = CMSG_FIRSTHDR(&message); n >= 0 && pHeader != nullptr;
         pHeader = CMSG_NXTHDR(&message, pHeader))
    {
        if (pHeader->cmsg_level == SOL_SOCKET && pHeader->cmsg_type == SCM_RIGHTS &&
            pHeader->cmsg_len >= CMSG_LEN(sizeof(int)))
        {
            // One is sent; any more were not asked for.
            const std::size_t nFds = (pHeader->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < nFds; ++i)
            {
                int nGot = -1;
                std::memcpy(&nGot, CMSG_DATA(pHeader) + i * sizeof(int), sizeof(int));
                if (nFd < 0)
                    nFd = nGot;
                else
                    ::close(nGot);
            }
        }
    }
    if ((message.msg_flags & MSG_CTRUNC) != 0 && nFd >= 0)
    {
        ::close(nFd);
        nFd = -1;
    }
    return n;
}

enum class SendOutcome
{
    Sent,
    Retry,
    Failed
};

// What a send's result n means: bytes sent, or to be tried again (interrupted, or the socket full: waited
// until it takes more), or the end.
SendOutcome AfterSend(int fd, ssize_t n)
{
    if (n > 0)
        return SendOutcome::Sent;
    if (n < 0 && errno == EINTR)
        return SendOutcome::Retry;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
    {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR)
            return SendOutcome::Failed;
        return SendOutcome::Retry;
    }
    return SendOutcome::Failed;
}

bool WriteAll(int fd, const char* pData, std::size_t nBytes)
{
    while (nBytes > 0)
    {
        const ssize_t n = ::send(fd, pData, nBytes, MSG_NOSIGNAL);
        if (const SendOutcome outcome = AfterSend(fd, n); outcome != SendOutcome::Sent)
        {
            if (outcome == SendOutcome::Failed)
                return false;
            continue;
        }
        pData += n;
        nBytes -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteFrame(int fd, const QByteArray& bytes)
{
    const quint64 nSize = static_cast<quint64>(bytes.size());
    char header[8];
    for (int i = 0; i < 8; ++i)
        header[i] = static_cast<char>((nSize >> (8 * i)) & 0xff);
    return WriteAll(fd, header, sizeof(header)) && WriteAll(fd, bytes.constData(), bytes.size());
}

// Several frames in one call where the socket takes them: the reply and its block go out together, so
// that the other side is woken once for both rather than for each length and each body.
bool WriteFrames(int fd, std::initializer_list<const QByteArray*> frames)
{
    std::vector<std::array<char, 8>> headers(frames.size());
    std::vector<iovec> parts;
    parts.reserve(2 * frames.size());
    std::size_t i = 0;
    for (const QByteArray* pFrame : frames)
    {
        const quint64 nSize = static_cast<quint64>(pFrame->size());
        for (int b = 0; b < 8; ++b)
            headers[i][static_cast<std::size_t>(b)] = static_cast<char>((nSize >> (8 * b)) & 0xff);
        parts.push_back({headers[i].data(), 8});
        if (nSize > 0)
            parts.push_back({const_cast<char*>(pFrame->constData()), static_cast<std::size_t>(nSize)});
        ++i;
    }
    std::size_t nPart = 0;
    while (nPart < parts.size())
    {
        msghdr message{};
        message.msg_iov = parts.data() + nPart;
        message.msg_iovlen = std::min<std::size_t>(parts.size() - nPart, IOV_MAX);
        ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (const SendOutcome outcome = AfterSend(fd, n); outcome != SendOutcome::Sent)
        {
            if (outcome == SendOutcome::Failed)
                return false;
            continue;
        }
        // Past the parts sent whole, into the one sent in part.
        while (nPart < parts.size() && static_cast<std::size_t>(n) >= parts[nPart].iov_len)
        {
            n -= static_cast<ssize_t>(parts[nPart].iov_len);
            ++nPart;
        }
        if (n > 0)
        {
            parts[nPart].iov_base = static_cast<char*>(parts[nPart].iov_base) + n;
            parts[nPart].iov_len -= static_cast<std::size_t>(n);
        }
    }
    return true;
}

// Reads frames (a length of 8 bytes, little-endian, then the bytes) as they come in.
class CFrameReader
{
public:
    explicit CFrameReader(int nFrames) : m_frames(static_cast<std::size_t>(nFrames)) {}
    // False when the stream ended or broke before every frame was read; bWouldBlock when nothing more
    // can be read now.
    bool Read(int fd, bool& bWouldBlock)
    {
        bWouldBlock = false;
        while (!Complete())
        {
            char* pTarget = nullptr;
            std::size_t nWanted = 0;
            if (m_nHeader < 8)
            {
                pTarget = m_header + m_nHeader;
                nWanted = 8 - m_nHeader;
            }
            else
            {
                QByteArray& frame = m_frames[m_nFrame];
                pTarget = frame.data() + m_nBody;
                nWanted = static_cast<std::size_t>(frame.size()) - m_nBody;
            }
            ssize_t n = nWanted == 0 ? 0 : ::read(fd, pTarget, nWanted);
            if (nWanted > 0)
            {
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                {
                    bWouldBlock = true;
                    return true;
                }
                if (n <= 0)
                    return false;
            }
            if (m_nHeader < 8)
            {
                m_nHeader += static_cast<std::size_t>(n);
                if (m_nHeader == 8)
                {
                    quint64 nSize = 0;
                    for (int i = 0; i < 8; ++i)
                        nSize |= static_cast<quint64>(static_cast<unsigned char>(m_header[i])) << (8 * i);
                    if (nSize > kMaxFrame)
                        return false;
                    m_frames[m_nFrame] = QByteArray(static_cast<qsizetype>(nSize), Qt::Uninitialized);
                    Prefault(m_frames[m_nFrame]);
                    m_nBody = 0;
                }
            }
            else
                m_nBody += static_cast<std::size_t>(n);
            if (m_nHeader == 8 && m_nBody == static_cast<std::size_t>(m_frames[m_nFrame].size()))
            {
                ++m_nFrame;
                m_nHeader = 0;
                m_nBody = 0;
            }
        }
        return true;
    }
    bool Complete() const { return m_nFrame == m_frames.size(); }
    std::size_t FramesRead() const { return m_nFrame; }
    QByteArray& Frame(std::size_t i) { return m_frames[i]; }

private:
    // A large frame's fresh memory made present in one call: the socket's copy into it otherwise took a
    // page fault for each page, most of the receiving's time (an OFD file's written PDF is kept).
    static void Prefault(QByteArray& frame)
    {
        constexpr qsizetype kMinBytes = 64 * 1024;
        if (frame.size() < kMinBytes)
            return;
        static const auto nPage = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto nFrom = (reinterpret_cast<std::uintptr_t>(frame.data()) + nPage - 1) & ~(nPage - 1);
        const auto nTo =
            (reinterpret_cast<std::uintptr_t>(frame.data()) + static_cast<std::uintptr_t>(frame.size())) &
            ~(nPage - 1);
        // Where the kernel does not know the advice, the pages come as they are first written.
        if (nTo > nFrom)
            ::madvise(reinterpret_cast<void*>(nFrom), nTo - nFrom, MADV_POPULATE_WRITE);
    }
    std::vector<QByteArray> m_frames;
    std::size_t m_nFrame = 0;
    char m_header[8] = {};
    std::size_t m_nHeader = 0;
    std::size_t m_nBody = 0;
};

// The worker processes: idle ones kept for the next work, abandoned ones killed and reaped once gone; and
// the template new workers are forked from once it is started.
class CWorkers
{
public:
    // An idle worker, or a new one; false when none can be started, or when fnCancelled (may be empty) says
    // so while the template is asked for one.
    bool Take(Worker& worker, bool& bReused, const std::function<bool()>& fnCancelled)
    {
        {
            std::lock_guard lock(m_mutex);
            ForkedLocked();
            ReapLocked();
            bReused = !m_idle.empty();
            if (bReused)
            {
                worker = m_idle.back();
                if (worker.m_bForkedAhead)
                    m_lastAheadTaken = Clock::now();
                worker.m_bForkedAhead = false;
                m_idle.pop_back();
                return true;
            }
        }
        return Start(worker, fnCancelled, false);
    }
    void Give(const Worker& worker)
    {
        std::lock_guard lock(m_mutex);
        if (m_owner != ::getpid())
            return;
        // Asked once: the count is read from a file of the kernel's, at every piece of work otherwise.
        static const std::size_t nMax = std::max(2u, std::thread::hardware_concurrency());
        if (m_idle.size() < nMax)
        {
            m_idle.push_back(worker);
            return;
        }
        // Its socket closed, it ends by itself.
        ::close(worker.m_fd);
        m_gone.push_back(worker);
    }
    void StartAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            ForkedLocked();
            if (!m_idle.empty())
                return;
        }
        Worker worker;
        if (Start(worker, {}, true))
            Give(worker);
    }
    // Workers forked from the template for work about to come, kept idle, up to nWorkers idle ones. Asked
    // again, a little later, while the template warms up; the work asking meanwhile is not held up.
    int ForkIdle(int nWorkers)
    {
        int nForked = 0;
        Clock::time_point giveUp;
        {
            std::lock_guard lock(m_mutex);
            giveUp = Clock::now() + std::chrono::milliseconds(m_nWarmUpWallMs) + kForkIdleBeyondWarmUp;
        }
        for (;;)
        {
            {
                std::lock_guard lock(m_mutex);
                ForkedLocked();
                if (static_cast<int>(m_idle.size()) >= nWorkers || m_eTemplate != ETemplate::Running)
                    return nForked;
            }
            Worker worker;
            bool bNotYet = false;
            if (!ForkFromTemplate(worker, {}, kForkIdle, bNotYet))
            {
                if (!bNotYet || Clock::now() >= giveUp)
                    return nForked;
                std::this_thread::sleep_for(kForkIdleStep);
                continue;
            }
            worker.m_bForkedAhead = true;
            Give(worker);
            ++nForked;
        }
    }
    // Ends the workers ForkIdle forked that no work has taken, unless work took one of them within recent
    // (an intake still under way, which may want the others yet); false then.
    bool EndIdleForkedAhead(std::chrono::milliseconds recent)
    {
        std::lock_guard lock(m_mutex);
        ForkedLocked();
        if (recent.count() > 0 && m_lastAheadTaken != Clock::time_point() &&
            Clock::now() - m_lastAheadTaken < recent)
            return false;
        for (auto it = m_idle.begin(); it != m_idle.end();)
        {
            if (!it->m_bForkedAhead)
            {
                ++it;
                continue;
            }
            // Its socket closed, it ends by itself.
            ::close(it->m_fd);
            m_gone.push_back(*it);
            it = m_idle.erase(it);
        }
        ReapLocked();
        return true;
    }
    void Abandon(const Worker& worker)
    {
        Kill(worker);
        ::close(worker.m_fd);
        std::lock_guard lock(m_mutex);
        if (m_owner != ::getpid())
            return;
        m_gone.push_back(worker);
        ReapLocked();
    }
    int Count()
    {
        std::lock_guard lock(m_mutex);
        ForkedLocked();
        ReapLocked();
        return static_cast<int>(m_gone.size());
    }
    QString Error()
    {
        std::lock_guard lock(m_mutex);
        return m_strError;
    }
    void StartTemplate(const QByteArray& warmUp, int nWarmUpMs, qint64 nWarmUpGrowthBytes, int nWarmUpWallMs)
    {
        {
            std::lock_guard lock(m_mutex);
            ForkedLocked();
            if (m_eTemplate != ETemplate::None)
                return;
            m_eTemplate = ETemplate::Starting;
            m_nWarmUpWallMs = std::max(1, nWarmUpWallMs);
        }
        // A sequenced socket: each fork request and each answer one message, whatever their sizes.
        int sv[2];
        pid_t pid = -1;
        bool bStarted = ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) == 0;
        if (bStarted)
        {
            bStarted = Spawn(sv[1], true, pid);
            if (!bStarted)
                ::close(sv[0]);
        }
        // Sent before any fork is asked for; it needs no answer. Too large for one message, it is left out.
        if (bStarted && !warmUp.isEmpty() && warmUp.size() <= kMaxWarmUp)
        {
            QByteArray message(kWarmUpHead, Qt::Uninitialized);
            message[0] = kWarmUp;
            const qint32 nMs = nWarmUpMs;
            const qint64 nGrowth = nWarmUpGrowthBytes;
            const qint32 nWallMs = nWarmUpWallMs;
            std::memcpy(message.data() + 1, &nMs, sizeof(nMs));
            std::memcpy(message.data() + 5, &nGrowth, sizeof(nGrowth));
            std::memcpy(message.data() + 13, &nWallMs, sizeof(nWallMs));
            message += warmUp;
            SendWithFd(sv[0], message.constData(), static_cast<std::size_t>(message.size()), -1);
        }
        std::lock_guard lock(m_mutex);
        m_eTemplate = bStarted ? ETemplate::Running : ETemplate::Failed;
        m_templateFd = bStarted ? sv[0] : -1;
        m_templatePid = pid;
    }
    bool TemplateRunning()
    {
        std::lock_guard lock(m_mutex);
        ForkedLocked();
        return m_eTemplate == ETemplate::Running;
    }

private:
    enum class ETemplate
    {
        None,
        Starting,
        Running,
        Failed, // could not start, ended, or refused to fork: workers are started anew
    };

    // bAhead: started ahead of its work, which never waits for the template to be ready (a worker is started
    // anew while it is not).
    bool Start(Worker& worker, const std::function<bool()>& fnCancelled, bool bAhead)
    {
        bool bCancelled = false;
        if (ForkFromTemplate(worker, fnCancelled, bAhead ? kForkAhead : kForkForWork, bCancelled))
            return true;
        if (bCancelled)
            return false;
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            return Failed(QStringLiteral("socketpair: ") + QString::fromLocal8Bit(std::strerror(errno)));
        pid_t pid = -1;
        if (!Spawn(sv[1], false, pid))
        {
            ::close(sv[0]);
            return false;
        }
        ::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_NONBLOCK);
        worker = {pid, sv[0], -1};
        return true;
    }
    // Starts the worker program (as the template where bTemplate) talking on nSocket, which it closes.
    bool Spawn(int nSocket, bool bTemplate, pid_t& pid)
    {
        const QByteArray program = QFile::encodeName(PdfModulePath(QV_PDF_WORKER_PROGRAM));
        // Above the standard descriptors, so that the worker's dup2 onto 3 always makes a new descriptor.
        const int nChildFd = ::fcntl(nSocket, F_DUPFD_CLOEXEC, 10);
        ::close(nSocket);
        if (nChildFd < 0)
            return Failed(QStringLiteral("fcntl: ") + QString::fromLocal8Bit(std::strerror(errno)));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, nChildFd, 3);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        sigaddset(&defaults, SIGCHLD);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        char templateArg[] = QV_PDF_WORKER_TEMPLATE_ARG;
        char* argv[] = {const_cast<char*>(program.constData()), bTemplate ? templateArg : nullptr, nullptr};
        const int nError = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(nChildFd);
        if (nError != 0)
            return Failed(QString::fromLocal8Bit(program) + QStringLiteral(": ") +
                          QString::fromLocal8Bit(std::strerror(nError)));
        return true;
    }
    // A worker forked by the template, when it runs: its socket sent to it, its process id and a descriptor
    // of the process given back. The first request waits for the template to be ready, within a worker's
    // start allowance; a template that fails is ended and workers are started anew from then on. bCancelled:
    // fnCancelled said so, or, asking for an idle worker, the template is warming up.
    bool ForkFromTemplate(Worker& worker, const std::function<bool()>& fnCancelled, char cFork,
                          bool& bCancelled);
    // Ends the template: workers are started anew from now on. False, for the caller's answer.
    bool TemplateFailed(int nTemplate)
    {
        std::lock_guard lock(m_mutex);
        if (m_templateFd != nTemplate || m_eTemplate != ETemplate::Running)
            return false;
        ::kill(m_templatePid, SIGKILL);
        ::close(m_templateFd);
        m_gone.push_back({m_templatePid, -1, -1});
        m_templateFd = -1;
        m_templatePid = -1;
        m_eTemplate = ETemplate::Failed;
        m_nOwed = 0;
        ReapLocked();
        return false;
    }
    bool Failed(const QString& strError)
    {
        std::lock_guard lock(m_mutex);
        m_strError = strError;
        return false;
    }
    // In a child made by fork the workers and the template are the parent's: leave them to it.
    void ForkedLocked()
    {
        if (m_owner == ::getpid())
            return;
        for (const Worker& worker : m_idle)
        {
            ::close(worker.m_fd);
            if (worker.m_pidFd >= 0)
                ::close(worker.m_pidFd);
        }
        for (const Worker& worker : m_gone)
        {
            if (worker.m_pidFd >= 0)
                ::close(worker.m_pidFd);
        }
        m_idle.clear();
        m_gone.clear();
        if (m_templateFd >= 0)
            ::close(m_templateFd);
        m_templateFd = -1;
        m_templatePid = -1;
        m_eTemplate = ETemplate::None;
        m_bTemplateAnswered = false;
        m_nOwed = 0;
        m_owner = ::getpid();
    }
    void ReapLocked()
    {
        for (auto it = m_gone.begin(); it != m_gone.end();)
        {
            bool bGone = false;
            if (it->m_pidFd >= 0)
            {
                // Readable once the process has ended; the template reaps it.
                pollfd p{it->m_pidFd, POLLIN, 0};
                bGone = ::poll(&p, 1, 0) != 0;
                if (bGone)
                    ::close(it->m_pidFd);
            }
            else
            {
                const pid_t reaped = ::waitpid(it->m_pid, nullptr, WNOHANG);
                bGone = reaped == it->m_pid || (reaped < 0 && errno == ECHILD);
            }
            it = bGone ? m_gone.erase(it) : std::next(it);
        }
    }

    std::mutex m_mutex;
    std::mutex m_forkMutex;
    pid_t m_owner = ::getpid();
    std::vector<Worker> m_idle;
    std::vector<Worker> m_gone;
    QString m_strError;
    ETemplate m_eTemplate = ETemplate::None;
    int m_templateFd = -1;
    pid_t m_templatePid = -1;
    int m_nWarmUpWallMs = 1000;         // the template's warm-up's wall-clock bound
    Clock::time_point m_lastAheadTaken; // when work last took a worker forked ahead
    // Whether the template has forked a worker yet (it is prepared); the answers still to come for requests
    // sent to it, those given up on a cancel first (under m_forkMutex).
    std::atomic<bool> m_bTemplateAnswered{false};
    int m_nOwed = 0;
};

// Never destroyed: the program's end closes the idle workers' sockets, and they end on that.
CWorkers& Workers()
{
    static CWorkers* s_pWorkers = new CWorkers;
    return *s_pWorkers;
}

bool ReadAll(int fd, char* pData, std::size_t nBytes)
{
    while (nBytes > 0)
    {
        const ssize_t n = ::read(fd, pData, nBytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        pData += n;
        nBytes -= static_cast<std::size_t>(n);
    }
    return true;
}

// The processor time, user and system, of every thread of the process so far; negative when it cannot be
// read (the process gone).
std::chrono::nanoseconds ProcessorTime(pid_t pid)
{
    clockid_t clock;
    timespec ts{};
    if (::clock_getcpuclockid(pid, &clock) == 0 && ::clock_gettime(clock, &ts) == 0)
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    // Clock ticks from the kernel's table, after the command (which may hold blanks) in parentheses.
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%lld/stat", static_cast<long long>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::chrono::nanoseconds(-1);
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (n <= 0)
        return std::chrono::nanoseconds(-1);
    text[n] = '\0';
    const char* p = std::strrchr(text, ')');
    // utime and stime are the 12th and 13th fields after the command.
    for (int nField = 0; p && nField < 12; ++nField)
        p = std::strchr(p + 1, ' ');
    if (!p)
        return std::chrono::nanoseconds(-1);
    char* pEnd = nullptr;
    const long long nUser = std::strtoll(p, &pEnd, 10);
    const long long nSystem = std::strtoll(pEnd, nullptr, 10);
    const long nTicks = ::sysconf(_SC_CLK_TCK);
    return std::chrono::nanoseconds((nUser + nSystem) * (1000000000LL / std::max(1L, nTicks)));
}

// The bound of one piece of work on a worker: its processor time, so that a machine busy with other work
// (a load far above its cores) does not turn slow progress into a failure, and a worker that does not run
// at all (stopped, or blocked on something that never comes) for twice its allowance, and at least the
// stall allowance, ends too. That ceiling is long because a loaded machine leaves a running worker without
// a core for a second and more.
class CWorkBound
{
public:
    CWorkBound(pid_t pid, std::chrono::milliseconds allowance) : m_pid(pid) { Restart(allowance); }
    // Counts afresh from now with the allowance given (the work proper, once the worker has started it).
    void Restart(std::chrono::milliseconds allowance)
    {
        m_allowance = allowance;
        m_stall = std::max<std::chrono::milliseconds>(2 * allowance, kStallAllowance);
        m_start = ProcessorTime(m_pid);
        m_last = m_start;
        m_lastProgress = Clock::now();
        m_nextCheck = m_lastProgress;
    }
    // Whether the work is past its bound now.
    bool Past(Clock::time_point now)
    {
        if (now < m_nextCheck)
            return false;
        m_nextCheck = now + kCpuCheckEvery;
        const std::chrono::nanoseconds used = ProcessorTime(m_pid);
        if (used.count() < 0 || m_start.count() < 0)
            return now - m_lastProgress >= m_stall;
        if (used > m_last)
        {
            m_last = used;
            m_lastProgress = now;
        }
        return used - m_start >= m_allowance || now - m_lastProgress >= m_stall;
    }
    // The processor time used since the last start, in milliseconds; -1 where it cannot be read.
    qint64 UsedMs() const
    {
        const std::chrono::nanoseconds used = ProcessorTime(m_pid);
        if (used.count() < 0 || m_start.count() < 0)
            return -1;
        return std::chrono::duration_cast<std::chrono::milliseconds>(used - m_start).count();
    }
    // Time to wait at most before the bound must be looked at again.
    std::chrono::milliseconds Left(Clock::time_point now) const
    {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(m_nextCheck - now));
    }

private:
    pid_t m_pid;
    std::chrono::milliseconds m_allowance{0};
    std::chrono::milliseconds m_stall{0};
    std::chrono::nanoseconds m_start{0};
    std::chrono::nanoseconds m_last{0};
    Clock::time_point m_lastProgress;
    Clock::time_point m_nextCheck;
};

bool CWorkers::ForkFromTemplate(Worker& worker, const std::function<bool()>& fnCancelled, char cFork,
                                bool& bCancelled)
{
    const bool bAhead = cFork == kForkAhead;
    int nTemplate = -1;
    pid_t templatePid = -1;
    {
        std::lock_guard lock(m_mutex);
        ForkedLocked();
        if (m_eTemplate != ETemplate::Running || (bAhead && !m_bTemplateAnswered))
            return false;
        nTemplate = m_templateFd;
        templatePid = m_templatePid;
    }
    // One request at a time: the answers come in order on the one socket.
    std::lock_guard forkLock(m_forkMutex);
    {
        std::lock_guard lock(m_mutex);
        if (m_eTemplate != ETemplate::Running || m_templateFd != nTemplate)
            return false;
    }
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return false;
    const bool bSent = SendWithFd(nTemplate, &cFork, 1, sv[1]);
    ::close(sv[1]);
    if (!bSent)
    {
        ::close(sv[0]);
        return TemplateFailed(nTemplate);
    }
    ++m_nOwed;
    CWorkBound bound(templatePid, kStartAllowance);
    for (;;)
    {
        // Given up on a cancel, the answer is owed: the next request takes it first. The worker forked for it
        // ends by itself, its socket closed.
        if (fnCancelled && fnCancelled())
        {
            ::close(sv[0]);
            bCancelled = true;
            return false;
        }
        pollfd p{nTemplate, POLLIN, 0};
        const Clock::time_point now = Clock::now();
        if (::poll(&p, 1, static_cast<int>(std::min<long long>(kWaitStepMs, bound.Left(now).count() + 1))) >
            0)
        {
            qint32 nPid = 0;
            int nPidFd = -1;
            const bool bAnswer =
                ReceiveWithFd(nTemplate, &nPid, sizeof(nPid), nPidFd) == static_cast<ssize_t>(sizeof(nPid));
            if (bAnswer && nPid == kNotYet && nPidFd < 0 && cFork == kForkIdle && m_nOwed == 1)
            {
                m_nOwed = 0;
                ::close(sv[0]);
                bCancelled = true;
                return false;
            }
            if (!bAnswer || nPid <= 0 || nPidFd < 0)
            {
                if (nPidFd >= 0)
                    ::close(nPidFd);
                ::close(sv[0]);
                return TemplateFailed(nTemplate);
            }
            m_bTemplateAnswered = true;
            if (--m_nOwed > 0)
            {
                // An answer to a request given up earlier.
                ::close(nPidFd);
                continue;
            }
            ::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_NONBLOCK);
            worker = {static_cast<pid_t>(nPid), sv[0], nPidFd};
            return true;
        }
        if (bound.Past(Clock::now()))
        {
            ::close(sv[0]);
            return TemplateFailed(nTemplate);
        }
    }
}

} // namespace

qint64 CPdfBoundedWork::ResidentBytes(qint64 nPid)
{
    // One small read of the kernel's own count: this is asked while pages are drawn.
    char path[64];
    if (nPid > 0)
        std::snprintf(path, sizeof(path), "/proc/%lld/statm", static_cast<long long>(nPid));
    else
        std::snprintf(path, sizeof(path), "/proc/self/statm");
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    char* p = nullptr;
    std::strtoll(text, &p, 10);
    const long long nPages = std::strtoll(p, nullptr, 10);
    return static_cast<qint64>(nPages) * ::sysconf(_SC_PAGESIZE);
}

int CPdfBoundedWork::GetAbandonedCount()
{
    return Workers().Count();
}

QString CPdfBoundedWork::GetStartError()
{
    return Workers().Error();
}

CPdfBoundedWork::EEnd CPdfBoundedWork::Run(const QByteArray& request, QByteArray& reply, QByteArray& block,
                                           int nTimeoutMs, qint64 nMaxGrowthBytes,
                                           const std::function<bool()>& fnCancelled, qint64* pUsedMs)
{
    reply.clear();
    block.clear();
    if (pUsedMs)
        *pUsedMs = -1;
    // The time bound counts from when the worker has read the request: a new worker's start (loading the
    // libraries) is not the work's, within an allowance of its own. Both count the worker's processor time.
    const auto bound = std::chrono::milliseconds(nTimeoutMs);
    bool bStarted = false;
    Worker worker;
    bool bReused = false;
    if (!Workers().Take(worker, bReused, fnCancelled))
        return fnCancelled && fnCancelled() ? EEnd::Cancelled : EEnd::Failed;
    CWorkBound timeBound(worker.m_pid, kStartAllowance + bound);
    // The request goes out within the bounds too: a large file's bytes wait for the worker to read them.
    QByteArray framed(8, Qt::Uninitialized);
    for (int i = 0; i < 8; ++i)
        framed[i] = static_cast<char>((static_cast<quint64>(request.size()) >> (8 * i)) & 0xff);
    framed += request;
    qsizetype nSent = 0;
    // The worker's growth counts from when it has read the request (its libraries loaded, the bytes read).
    qint64 nStartBytes = 0;
    Clock::time_point nextMemoryCheck = Clock::now() + kMemoryCheckEvery;
    CFrameReader reader(3);
    EEnd eEnd = EEnd::Done;
    for (;;)
    {
        while (nSent < framed.size())
        {
            const ssize_t n = ::send(worker.m_fd, framed.constData() + nSent,
                                     static_cast<std::size_t>(framed.size() - nSent), MSG_NOSIGNAL);
            if (n > 0)
                nSent += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            else if (bReused && nSent == 0)
            {
                // An idle worker may have gone meanwhile: a new one takes the work.
                Workers().Abandon(worker);
                if (!Workers().Take(worker, bReused, fnCancelled))
                    return fnCancelled && fnCancelled() ? EEnd::Cancelled : EEnd::Failed;
                timeBound = CWorkBound(worker.m_pid, kStartAllowance + bound);
            }
            else
            {
                Workers().Abandon(worker);
                return EEnd::Failed;
            }
        }
        bool bWouldBlock = false;
        if (!reader.Read(worker.m_fd, bWouldBlock))
        {
            eEnd = EEnd::Failed;
            break;
        }
        if (reader.Complete())
            break;
        if (!bStarted && reader.FramesRead() > 0)
        {
            bStarted = true;
            timeBound.Restart(bound);
            if (nMaxGrowthBytes > 0)
                nStartBytes = ResidentBytes(worker.m_pid);
        }
        const Clock::time_point now = Clock::now();
        if (nTimeoutMs > 0 && timeBound.Past(now))
        {
            eEnd = EEnd::TimedOut;
            break;
        }
        if (nStartBytes > 0 && now >= nextMemoryCheck)
        {
            nextMemoryCheck = now + kMemoryCheckEvery;
            const qint64 nNow = ResidentBytes(worker.m_pid);
            if (nNow > 0 && nNow - nStartBytes > nMaxGrowthBytes)
            {
                eEnd = EEnd::TooLarge;
                break;
            }
        }
        if (fnCancelled && fnCancelled())
        {
            eEnd = EEnd::Cancelled;
            break;
        }
        const auto left = timeBound.Left(now).count() + 1;
        pollfd p{worker.m_fd, static_cast<short>(nSent < framed.size() ? POLLIN | POLLOUT : POLLIN), 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(kWaitStepMs, left)));
    }
    if (pUsedMs)
        *pUsedMs = timeBound.UsedMs();
    if (eEnd != EEnd::Done)
    {
        Workers().Abandon(worker);
        return eEnd;
    }
    Workers().Give(worker);
    reply = std::move(reader.Frame(1));
    block = std::move(reader.Frame(2));
    return EEnd::Done;
}

void CPdfBoundedWork::StartAhead()
{
    Workers().StartAhead();
}

void CPdfBoundedWork::StartTemplate(const QByteArray& warmUp, int nWarmUpMs, qint64 nWarmUpGrowthBytes,
                                    int nWarmUpWallMs)
{
    Workers().StartTemplate(warmUp, nWarmUpMs, nWarmUpGrowthBytes, nWarmUpWallMs);
}

bool CPdfBoundedWork::IsTemplateRunning()
{
    return Workers().TemplateRunning();
}

int CPdfBoundedWork::ForkIdleFromTemplate(int nWorkers)
{
    return Workers().ForkIdle(nWorkers);
}

bool CPdfBoundedWork::EndIdleForkedAhead(std::chrono::milliseconds recent)
{
    return Workers().EndIdleForkedAhead(recent);
}

void CPdfBoundedWork::ServeRequests(int fd, Serve fnServe)
{
    BelowTheWindow();
    // The other side gone (the program ended or abandoned the work) while a request is worked on: nothing
    // is left to do it for.
    std::thread(
        [fd]
        {
            pollfd p{fd, POLLRDHUP, 0};
            for (;;)
            {
                if (::poll(&p, 1, -1) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
                    ::_exit(0);
            }
        })
        .detach();
    for (;;)
    {
        char header[8];
        if (!ReadAll(fd, header, sizeof(header)))
            ::_exit(0);
        quint64 nSize = 0;
        for (int i = 0; i < 8; ++i)
            nSize |= static_cast<quint64>(static_cast<unsigned char>(header[i])) << (8 * i);
        if (nSize > kMaxFrame)
            ::_exit(1);
        QByteArray request(static_cast<qsizetype>(nSize), Qt::Uninitialized);
        if (!ReadAll(fd, request.data(), static_cast<std::size_t>(nSize)))
            ::_exit(0);
        // Started: the other side measures the growth from here.
        if (!WriteFrame(fd, QByteArray()))
            ::_exit(0);
        QByteArray reply, block;
        try
        {
            fnServe(request, reply, block);
        }
        catch (...)
        {
            // An empty reply is no answer: the other side takes it as a failure.
            reply.clear();
            block.clear();
        }
        if (!WriteFrames(fd, {&reply, &block}))
            ::_exit(0);
    }
}

namespace
{
// How many workers are forked cold while a warm-up runs: the first file's own, so that it does not wait for
// the warm-up; the rest wait for it.
constexpr int kColdForksWhileWarming = 1;

// The template's child that serves the warm-up request and forks the workers once it is done, so that they
// inherit what the warm-up left kept on the forking thread. Bounded as a worker: past its processor time,
// memory growth or a wall-clock time of its own it is killed, and the template forks cold as without it.
class CWarmChild
{
public:
    enum class EState
    {
        None,
        Warming,
        Ready,
        Gone,
    };
    EState State() const { return m_eState; }
    int Fd() const { return m_fd; }
    // Forks the child; nTemplateFd is closed in it.
    void Start(int nTemplateFd, CPdfBoundedWork::WorkerEntry fnWorker, CPdfBoundedWork::WarmUp fnWarmUp,
               const QByteArray& request, int nMs, qint64 nGrowthBytes, int nWallMs)
    {
        m_eState = EState::Gone;
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
            return;
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            ::close(nTemplateFd);
            ::close(sv[0]);
            try
            {
                fnWarmUp(request);
            }
            catch (...)
            {
                ::_exit(0);
            }
            // A warm-up that left a thread cannot fork: the template forks cold.
            const char cReady = 'R';
            if (ThreadCount() != 1 || !SendWithFd(sv[1], &cReady, 1, -1))
                ::_exit(0);
            CPdfBoundedWork::ServeForks(sv[1], fnWorker, nullptr);
        }
        ::close(sv[1]);
        m_fd = sv[0];
        m_pid = pid;
        m_pidFd = pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
        if (pid <= 0 || m_pidFd < 0)
        {
            if (pid > 0)
                ::kill(pid, SIGKILL);
            End();
            return;
        }
        m_eState = EState::Warming;
        m_cpuLimit = std::chrono::milliseconds(std::max(1, nMs));
        m_cpuStart = ProcessorTime(pid);
        m_nGrowthBytes = nGrowthBytes;
        m_nStartBytes = nGrowthBytes > 0 ? CPdfBoundedWork::ResidentBytes(pid) : 0;
        m_deadline = Clock::now() + std::chrono::milliseconds(std::max(1, nWallMs));
    }
    // While warming: the child's word read, or its bounds looked at.
    void Watch(bool bReadable)
    {
        if (bReadable)
        {
            char c = 0;
            ssize_t n = 0;
            do
                n = ::recv(m_fd, &c, 1, 0);
            while (n < 0 && errno == EINTR);
            if (n == 1 && c == 'R')
                m_eState = EState::Ready;
            else
                End();
            return;
        }
        const std::chrono::nanoseconds used = ProcessorTime(m_pid);
        const qint64 nBytes = m_nGrowthBytes > 0 ? CPdfBoundedWork::ResidentBytes(m_pid) : 0;
        if (Clock::now() >= m_deadline || used.count() < 0 || used - m_cpuStart >= m_cpuLimit ||
            (nBytes > 0 && nBytes - m_nStartBytes > m_nGrowthBytes))
            End();
    }
    // A worker forked by the ready child; false (the child ended) when it gives none.
    bool Fork(char cRequest, int nSocket, qint32& nPid, int& nPidFd)
    {
        nPid = 0;
        nPidFd = -1;
        if (SendWithFd(m_fd, &cRequest, 1, nSocket))
        {
            pollfd p{m_fd, POLLIN, 0};
            int nReady = 0;
            do
                nReady = ::poll(&p, 1, 2000);
            while (nReady < 0 && errno == EINTR);
            if (nReady > 0 && ReceiveWithFd(m_fd, &nPid, sizeof(nPid), nPidFd) == sizeof(nPid) && nPid > 0 &&
                nPidFd >= 0)
                return true;
        }
        if (nPidFd >= 0)
            ::close(nPidFd);
        nPid = 0;
        nPidFd = -1;
        End();
        return false;
    }

private:
    // Killed through its descriptor (its number may be another's once reaped); reaped with the workers.
    void End()
    {
        if (m_pidFd >= 0)
        {
            ::syscall(SYS_pidfd_send_signal, m_pidFd, SIGKILL, nullptr, 0);
            ::close(m_pidFd);
        }
        if (m_fd >= 0)
            ::close(m_fd);
        m_pidFd = -1;
        m_fd = -1;
        m_eState = EState::Gone;
    }

    EState m_eState = EState::None;
    pid_t m_pid = -1;
    int m_pidFd = -1;
    int m_fd = -1;
    std::chrono::nanoseconds m_cpuLimit{0};
    std::chrono::nanoseconds m_cpuStart{0};
    qint64 m_nGrowthBytes = 0;
    qint64 m_nStartBytes = 0;
    Clock::time_point m_deadline;
};
} // namespace

void CPdfBoundedWork::ServeForks(int fd, WorkerEntry fnWorker, WarmUp fnWarmUp)
{
    BelowTheWindow();
    // A fork copies the calling thread alone: a template with other threads could hand its workers locks
    // those threads held. It then refuses, and the other side starts its workers anew.
    const bool bAlone = ThreadCount() == 1;
    CWarmChild warm;
    int nColdWhileWarming = 0;
    std::vector<char> message(kWarmUpHead + kMaxWarmUp + 1);
    for (;;)
    {
        // The workers that ended are reaped here; the other side watches each through its descriptor.
        while (::waitpid(-1, nullptr, WNOHANG) > 0)
        {
        }
        const bool bWarming = warm.State() == CWarmChild::EState::Warming;
        const bool bListen = !bWarming || nColdWhileWarming < kColdForksWhileWarming;
        pollfd p[2] = {{bListen ? fd : -1, POLLIN, 0}, {bWarming ? warm.Fd() : -1, POLLIN, 0}};
        const int nReady = ::poll(p, 2, bWarming ? kWaitStepMs : 1000);
        if (nReady < 0 && errno != EINTR)
            ::_exit(1);
        if (bWarming)
            warm.Watch(nReady > 0 && p[1].revents != 0);
        if (nReady <= 0 || p[0].revents == 0)
            continue;
        int nSocket = -1;
        const ssize_t n = ReceiveWithFd(fd, message.data(), message.size(), nSocket);
        // The other side gone: the program ended, or gave the template up. The warm child ends with it.
        if (n <= 0)
            ::_exit(0);
        const char cRequest = message[0];
        if (cRequest == kWarmUp)
        {
            if (nSocket >= 0)
                ::close(nSocket);
            if (bAlone && fnWarmUp && warm.State() == CWarmChild::EState::None && n >= kWarmUpHead &&
                n < static_cast<ssize_t>(message.size()))
            {
                qint32 nMs = 0;
                qint64 nGrowth = 0;
                qint32 nWallMs = 0;
                std::memcpy(&nMs, message.data() + 1, sizeof(nMs));
                std::memcpy(&nGrowth, message.data() + 5, sizeof(nGrowth));
                std::memcpy(&nWallMs, message.data() + 13, sizeof(nWallMs));
                warm.Start(fd, fnWorker, fnWarmUp,
                           QByteArray(message.data() + kWarmUpHead, static_cast<qsizetype>(n - kWarmUpHead)),
                           nMs, nGrowth, nWallMs);
            }
            continue;
        }
        qint32 nPid = 0;
        int nPidFd = -1;
        if (cRequest == kForkIdle && warm.State() == CWarmChild::EState::Warming)
            nPid = kNotYet;
        else if (nSocket >= 0 && bAlone &&
                 (cRequest == kForkForWork || cRequest == kForkAhead || cRequest == kForkIdle))
        {
            if (warm.State() == CWarmChild::EState::Ready)
                warm.Fork(cRequest, nSocket, nPid, nPidFd);
            if (nPid == 0)
            {
                const pid_t pid = ::fork();
                if (pid == 0)
                {
                    ::close(fd);
                    if (warm.Fd() >= 0)
                        ::close(warm.Fd());
                    fnWorker(nSocket, cRequest == kForkAhead);
                    ::_exit(0);
                }
                // Taken before the child can be reaped, so that it is the child's whatever its number
                // becomes.
                if (pid > 0)
                    nPidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
                if (pid > 0 && nPidFd >= 0)
                    nPid = pid;
                else if (pid > 0)
                    ::kill(pid, SIGKILL);
                nColdWhileWarming += bWarming;
            }
        }
        if (nSocket >= 0)
            ::close(nSocket);
        const bool bAnswered = SendWithFd(fd, &nPid, sizeof(nPid), nPidFd);
        if (nPidFd >= 0)
            ::close(nPidFd);
        if (!bAnswered)
            ::_exit(0);
    }
}
