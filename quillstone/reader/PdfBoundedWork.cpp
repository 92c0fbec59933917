#include "quillstone/reader/PdfBoundedWork.h"

#include "quillstone/reader/PdfModule.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
// A reply larger than this is no reply of ours.
constexpr quint64 kMaxFrame = quint64(1) << 36;

struct Worker
{
    pid_t m_pid = -1;
    int m_fd = -1;
};

bool WriteAll(int fd, const char* pData, std::size_t nBytes)
{
    while (nBytes > 0)
    {
        const ssize_t n = ::send(fd, pData, nBytes, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR)
                return false;
            continue;
        }
        if (n <= 0)
            return false;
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
    std::vector<QByteArray> m_frames;
    std::size_t m_nFrame = 0;
    char m_header[8] = {};
    std::size_t m_nHeader = 0;
    std::size_t m_nBody = 0;
};

// The worker processes: idle ones kept for the next work, abandoned ones killed and reaped once gone.
class CWorkers
{
public:
    // An idle worker, or a new one; false when none can be started.
    bool Take(Worker& worker, bool& bReused)
    {
        {
            std::lock_guard lock(m_mutex);
            ForkedLocked();
            ReapLocked();
            bReused = !m_idle.empty();
            if (bReused)
            {
                worker = m_idle.back();
                m_idle.pop_back();
                return true;
            }
        }
        return Start(worker);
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
        m_gone.push_back(worker.m_pid);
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
        if (Start(worker))
            Give(worker);
    }
    void Abandon(const Worker& worker)
    {
        ::kill(worker.m_pid, SIGKILL);
        ::close(worker.m_fd);
        std::lock_guard lock(m_mutex);
        if (m_owner != ::getpid())
            return;
        m_gone.push_back(worker.m_pid);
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

private:
    bool Start(Worker& worker)
    {
        const QByteArray program = QFile::encodeName(PdfModulePath(QV_PDF_WORKER_PROGRAM));
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            return Failed(QStringLiteral("socketpair: ") + QString::fromLocal8Bit(std::strerror(errno)));
        // Above the standard descriptors, so that the worker's dup2 onto 3 always makes a new descriptor.
        const int nChildFd = ::fcntl(sv[1], F_DUPFD_CLOEXEC, 10);
        ::close(sv[1]);
        if (nChildFd < 0)
        {
            ::close(sv[0]);
            return Failed(QStringLiteral("fcntl: ") + QString::fromLocal8Bit(std::strerror(errno)));
        }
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
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        char* argv[] = {const_cast<char*>(program.constData()), nullptr};
        pid_t pid = -1;
        const int nError = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(nChildFd);
        if (nError != 0)
        {
            ::close(sv[0]);
            return Failed(QString::fromLocal8Bit(program) + QStringLiteral(": ") +
                          QString::fromLocal8Bit(std::strerror(nError)));
        }
        ::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_NONBLOCK);
        worker = {pid, sv[0]};
        return true;
    }
    bool Failed(const QString& strError)
    {
        std::lock_guard lock(m_mutex);
        m_strError = strError;
        return false;
    }
    // In a child made by fork the workers are the parent's: leave them to it.
    void ForkedLocked()
    {
        if (m_owner == ::getpid())
            return;
        for (const Worker& worker : m_idle)
            ::close(worker.m_fd);
        m_idle.clear();
        m_gone.clear();
        m_owner = ::getpid();
    }
    void ReapLocked()
    {
        for (auto it = m_gone.begin(); it != m_gone.end();)
        {
            const pid_t reaped = ::waitpid(*it, nullptr, WNOHANG);
            if (reaped == *it || (reaped < 0 && errno == ECHILD))
                it = m_gone.erase(it);
            else
                ++it;
        }
    }

    std::mutex m_mutex;
    pid_t m_owner = ::getpid();
    std::vector<Worker> m_idle;
    std::vector<pid_t> m_gone;
    QString m_strError;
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
                                           const std::function<bool()>& fnCancelled)
{
    reply.clear();
    block.clear();
    // The time bound counts from when the worker has read the request: a new worker's start (loading the
    // libraries) is not the work's, within an allowance of its own. Both count the worker's processor time.
    const auto bound = std::chrono::milliseconds(nTimeoutMs);
    bool bStarted = false;
    Worker worker;
    bool bReused = false;
    if (!Workers().Take(worker, bReused))
        return EEnd::Failed;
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
                if (!Workers().Take(worker, bReused))
                    return EEnd::Failed;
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

void CPdfBoundedWork::ServeRequests(int fd, Serve fnServe)
{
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
        if (!WriteFrame(fd, reply) || !WriteFrame(fd, block))
            ::_exit(0);
    }
}
