#include "platform/logdb/HandOverLedger.h"

#include "platform/logdb/LogRowText.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace
{
// Lines: "J" key queue title file size, "N" key count of rows (in files written since rows were counted),
// then one "R" key row for each row, "S" key job-id, "E" key; each
// line ends with a field of its own, so that a line a crash cut short is known, and each write begins a line
// of its own, so that nothing written after a cut line is taken into it.
constexpr const char* kEnd = ".";
constexpr const char* kJob = "J";
constexpr const char* kRow = "R";
constexpr const char* kRowCount = "N";
constexpr const char* kSpoolerJob = "S";
constexpr const char* kSettled = "E";

bool WriteAll(int nFd, const std::string& strBytes)
{
    for (size_t nDone = 0; nDone < strBytes.size();)
    {
        const ssize_t n = ::write(nFd, strBytes.data() + nDone, strBytes.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += static_cast<size_t>(n);
    }
    return true;
}

std::string Line(std::initializer_list<std::string> fields)
{
    std::string strLine;
    for (const std::string& strField : fields)
        QvLogRowText::AppendField(strLine, strField);
    QvLogRowText::AppendField(strLine, kEnd);
    return strLine + "\n";
}

// The jobs a file holds that are not settled, in the order they were recorded; nUnread counts the lines of
// unsettled jobs that could not be read.
std::vector<QvHandedOverJob> ReadJobs(int nFd, int& nUnread)
{
    nUnread = 0;
    std::string strText;
    char buffer[65536];
    ::lseek(nFd, 0, SEEK_SET);
    for (;;)
    {
        const ssize_t n = ::read(nFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        strText.append(buffer, static_cast<size_t>(n));
    }
    // A last line without its end is read as a line, so that it is counted with the others cut short.
    if (!strText.empty() && strText.back() != '\n')
        strText += '\n';
    // A job settled is read no further than its key: a file of thousands of settled jobs is one quick pass
    // for their ends, and one for what is left.
    const std::string_view text(strText);
    const auto Lead = [&](size_t nStart, size_t nEnd)
    {
        std::vector<std::string> lead = QvLogRowText::SplitFields(text.substr(nStart, nEnd - nStart), 2);
        lead.resize(2);
        return lead;
    };
    std::unordered_map<std::string, size_t> lastSettled;
    size_t nLine = 0;
    for (size_t nStart = 0, nEnd; (nEnd = strText.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1)
    {
        ++nLine;
        if (Lead(nStart, nEnd)[0] != kSettled)
            continue;
        // Only a whole line settles: one a crash cut short leaves its job open.
        const std::vector<std::string> f = QvLogRowText::SplitFields(text.substr(nStart, nEnd - nStart));
        if (f.size() >= 3 && !f[1].empty() && f.back() == kEnd)
            lastSettled[f[1]] = nLine;
    }
    std::vector<QvHandedOverJob> jobs;
    std::unordered_map<std::string, size_t> index;
    // The rows each job was recorded with, where the file says.
    std::unordered_map<std::string, size_t> expected;
    const auto find = [&](const std::string& strJobKey) -> QvHandedOverJob*
    {
        const auto it = index.find(strJobKey);
        return it == index.end() ? nullptr : &jobs[it->second];
    };
    nLine = 0;
    for (size_t nStart = 0, nEnd; (nEnd = strText.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1)
    {
        ++nLine;
        const std::vector<std::string> lead = Lead(nStart, nEnd);
        // Lines up to a job's last settling are that job's, gone; one recorded again with its key after it is
        // another.
        if (lead[0] == kSettled)
            continue;
        if (const auto it = lastSettled.find(lead[1]); it != lastSettled.end() && it->second > nLine)
            continue;
        if (nEnd == nStart)
            continue;
        std::vector<std::string> f = QvLogRowText::SplitFields(text.substr(nStart, nEnd - nStart));
        if (f.size() < 3 || f[1].empty() || f.back() != kEnd)
        {
            ++nUnread;
            continue;
        }
        f.pop_back();
        if (f[0] == kJob && f.size() == 6 && !find(f[1]))
        {
            QvHandedOverJob job;
            job.strKey = f[1];
            job.strQueue = f[2];
            job.strTitle = f[3];
            job.strFile = f[4];
            job.nFileSize = std::strtoll(f[5].c_str(), nullptr, 10);
            index[job.strKey] = jobs.size();
            jobs.push_back(std::move(job));
        }
        else if (f[0] == kRowCount && f.size() == 3)
        {
            if (find(f[1]))
                expected[f[1]] = std::strtoull(f[2].c_str(), nullptr, 10);
            else
                ++nUnread;
        }
        else if (f[0] == kRow)
        {
            QvLogRow row;
            QvHandedOverJob* pJob = find(f[1]);
            if (pJob && QvLogRowText::ReadRow(f, 2, f.size() - 2, row))
                pJob->rows.push_back(std::move(row));
            else
                ++nUnread;
        }
        else if (f[0] == kSpoolerJob && f.size() == 3)
        {
            if (QvHandedOverJob* pJob = find(f[1]))
                pJob->nSpoolerJob = static_cast<int32_t>(std::strtol(f[2].c_str(), nullptr, 10));
            else
                ++nUnread;
        }
    }
    // Without its count (a file written before rows were counted, or one cut right after the job's own
    // line) a job is taken for whole when it has rows.
    for (QvHandedOverJob& job : jobs)
    {
        const auto it = expected.find(job.strKey);
        job.bRowsWhole = it != expected.end() ? job.rows.size() >= it->second : !job.rows.empty();
    }
    return jobs;
}

// Another program's file, locked, when that program has ended and the file is still in its folder; -1
// otherwise.
int TakeFile(const std::string& strPath)
{
    const int nFd = ::open(strPath.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (nFd < 0)
        return -1;
    // A program that runs holds its file; another that settles it at this moment holds it too.
    struct stat info = {};
    if (::flock(nFd, LOCK_EX | LOCK_NB) != 0 || ::fstat(nFd, &info) != 0 || info.st_nlink == 0)
    {
        ::close(nFd);
        return -1;
    }
    return nFd;
}

// A new file of this program's, locked for its life, so that whoever gets the lock later knows that the
// program has ended; -1 (errno set) when it cannot be made.
int MakeOwnFile(const std::string& strPath)
{
    const int nFd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (nFd >= 0 && ::flock(nFd, LOCK_EX | LOCK_NB) != 0)
    {
        const int nError = errno;
        ::close(nFd);
        ::unlink(strPath.c_str());
        errno = nError;
        return -1;
    }
    return nFd;
}

std::string UniqueSuffix()
{
    std::mt19937_64 random(
        std::random_device{}() ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    char sz[48];
    std::snprintf(sz, sizeof sz, "%d-%016llx", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(random()));
    return sz;
}
} // namespace

std::string QvHandOverLedger::FilePrefix(const std::string& strLocation)
{
    // One set of files per log location, named without a password it may hold.
    char sz[24];
    std::snprintf(sz, sizeof sz, "%016llx",
                  static_cast<unsigned long long>(std::hash<std::string>()(QvMaskLogLocation(strLocation))));
    return std::string("PrintLogHandedOver-") + sz + "-";
}

QvHandOverLedger::QvHandOverLedger(std::string strFolder, const std::string& strLocation)
    : m_strFolder(std::move(strFolder)), m_strPrefix(FilePrefix(strLocation)),
      m_strTracePrefix("PrintLogHandOverTrace-" + m_strPrefix.substr(m_strPrefix.find('-') + 1))
{
}

std::string QvHandOverLedger::TraceName(const std::string& strLedgerName) const
{
    return m_strTracePrefix + strLedgerName.substr(m_strPrefix.size());
}

QvHandOverLedger::~QvHandOverLedger()
{
    if (m_nTraceFd >= 0)
    {
        if (m_open.empty())
            ::unlink(m_strTracePath.c_str());
        ::close(m_nTraceFd);
    }
    if (m_nFd < 0)
        return;
    if (m_open.empty())
        ::unlink(m_strPath.c_str());
    ::close(m_nFd);
}

bool QvHandOverLedger::Append(const std::string& strLines, std::string& strError)
{
    if (m_strFolder.empty())
    {
        strError = "no folder for the print log";
        return false;
    }
    if (m_nFd < 0)
    {
        std::error_code ec;
        std::filesystem::create_directories(m_strFolder, ec);
        const std::string strName = m_strPrefix + UniqueSuffix() + ".txt";
        const std::string strPath = (std::filesystem::path(m_strFolder) / strName).string();
        // The trace is made first, so that no ledger of a running program is without one. Without it the
        // ledger still keeps the jobs; only its deletion would go unnoticed.
        const std::string strTrace = (std::filesystem::path(m_strFolder) / TraceName(strName)).string();
        const int nTrace = MakeOwnFile(strTrace);
        const int nFd = MakeOwnFile(strPath);
        if (nFd < 0)
        {
            strError = strPath + ": " + std::strerror(errno);
            if (nTrace >= 0)
            {
                ::unlink(strTrace.c_str());
                ::close(nTrace);
            }
            return false;
        }
        m_nTraceFd = nTrace;
        m_strTracePath = nTrace >= 0 ? strTrace : std::string();
        // The new name in its folder outlives a crash too.
        if (const int nDir = ::open(m_strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); nDir >= 0)
        {
            ::fsync(nDir);
            ::close(nDir);
        }
        m_nFd = nFd;
        m_strPath = strPath;
    }
    // Not synced: the trace stands for a ledger deleted while the machine ran, not one a power cut lost. A
    // trace that missed lines could tell of jobs wrongly, so it goes.
    if (m_nTraceFd >= 0 && !WriteAll(m_nTraceFd, "\n" + strLines))
    {
        ::unlink(m_strTracePath.c_str());
        ::close(m_nTraceFd);
        m_nTraceFd = -1;
    }
    if (!WriteAll(m_nFd, "\n" + strLines) || ::fdatasync(m_nFd) != 0)
    {
        strError = m_strPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool QvHandOverLedger::Record(const QvHandedOverJob& job, std::string& strError)
{
    std::string strLines =
        Line({kJob, job.strKey, job.strQueue, job.strTitle, job.strFile, std::to_string(job.nFileSize)}) +
        Line({kRowCount, job.strKey, std::to_string(job.rows.size())});
    for (const QvLogRow& row : job.rows)
    {
        std::string strLine;
        QvLogRowText::AppendField(strLine, kRow);
        QvLogRowText::AppendField(strLine, job.strKey);
        QvLogRowText::AppendRow(strLine, row);
        QvLogRowText::AppendField(strLine, kEnd);
        strLines += strLine + "\n";
    }
    if (!Append(strLines, strError))
        return false;
    m_open.push_back(job.strKey);
    return true;
}

bool QvHandOverLedger::SetSpoolerJob(const std::string& strKey, int32_t nJob)
{
    std::string strError;
    return m_nFd >= 0 && Append(Line({kSpoolerJob, strKey, std::to_string(nJob)}), strError);
}

bool QvHandOverLedger::Settle(const std::string& strKey)
{
    return Settle(std::vector<std::string>{strKey});
}

bool QvHandOverLedger::Settle(const std::vector<std::string>& keys)
{
    std::unordered_set<std::string> settling;
    std::string strLines;
    for (const std::string& strKey : keys)
    {
        if (std::find(m_open.begin(), m_open.end(), strKey) != m_open.end() && settling.insert(strKey).second)
            strLines += Line({kSettled, strKey});
    }
    if (settling.empty())
        return true;
    std::string strError;
    if (!Append(strLines, strError))
        return false;
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(),
                                [&](const std::string& strKey) { return settling.count(strKey) != 0; }),
                 m_open.end());
    return true;
}

std::vector<QvHandOverLedger::Left> QvHandOverLedger::TakeLeft()
{
    std::vector<Left> taken;
    std::error_code ec;
    if (m_strFolder.empty() || !std::filesystem::is_directory(m_strFolder, ec))
        return taken;
    std::vector<std::string> names, traces;
    for (const auto& entry : std::filesystem::directory_iterator(m_strFolder, ec))
    {
        const std::string strName = entry.path().filename().string();
        if (strName.rfind(m_strPrefix, 0) == 0 && entry.path().string() != m_strPath)
            names.push_back(strName);
        else if (strName.rfind(m_strTracePrefix, 0) == 0 && entry.path().string() != m_strTracePath)
            traces.push_back(strName);
    }
    std::sort(names.begin(), names.end());
    std::sort(traces.begin(), traces.end());
    const std::filesystem::path folder(m_strFolder);
    for (const std::string& strName : names)
    {
        const std::string strPath = (folder / strName).string();
        const int nFd = TakeFile(strPath);
        if (nFd < 0)
            continue;
        Left left;
        left.strPath = strPath;
        left.nFd = nFd;
        left.jobs = ReadJobs(nFd, left.nUnreadLines);
        left.strTracePath = (folder / TraceName(strName)).string();
        left.nTraceFd = TakeFile(left.strTracePath);
        taken.push_back(std::move(left));
    }
    for (const std::string& strTrace : traces)
    {
        const std::string strLedger =
            (folder / (m_strPrefix + strTrace.substr(m_strTracePrefix.size()))).string();
        struct stat info = {};
        if (::lstat(strLedger.c_str(), &info) == 0 || errno != ENOENT)
            continue;
        const int nFd = TakeFile((folder / strTrace).string());
        if (nFd < 0)
            continue;
        // Its program has ended: a ledger missing now was deleted, not yet to be made.
        if (::lstat(strLedger.c_str(), &info) == 0 || errno != ENOENT)
        {
            ::close(nFd);
            continue;
        }
        Left left;
        left.strPath = (folder / strTrace).string();
        left.nFd = nFd;
        left.strGone = strLedger;
        left.jobs = ReadJobs(nFd, left.nUnreadLines);
        taken.push_back(std::move(left));
    }
    return taken;
}

bool QvHandOverLedger::Left::IsWhole() const
{
    return nUnreadLines == 0 &&
           std::all_of(jobs.begin(), jobs.end(), [](const QvHandedOverJob& job) { return job.bRowsWhole; });
}

void QvHandOverLedger::Release(Left& left, const std::vector<std::string>& settled)
{
    if (left.nFd < 0)
        return;
    std::string strLines;
    for (const std::string& strKey : settled)
        strLines += Line({kSettled, strKey});
    const bool bWritten =
        strLines.empty() || (WriteAll(left.nFd, "\n" + strLines) && ::fdatasync(left.nFd) == 0);
    if (left.nTraceFd >= 0 && !strLines.empty())
        WriteAll(left.nTraceFd, "\n" + strLines);
    const bool bAllSettled =
        std::all_of(left.jobs.begin(), left.jobs.end(),
                    [&](const QvHandedOverJob& job)
                    { return std::find(settled.begin(), settled.end(), job.strKey) != settled.end(); });
    // The files go while they are still locked, so that nobody takes them in between; the trace first, so
    // that it never stands alone for a ledger that is settled.
    if (bWritten && bAllSettled)
    {
        if (left.nTraceFd >= 0)
            ::unlink(left.strTracePath.c_str());
        ::unlink(left.strPath.c_str());
    }
    if (left.nTraceFd >= 0)
        ::close(left.nTraceFd);
    left.nTraceFd = -1;
    ::close(left.nFd);
    left.nFd = -1;
}
