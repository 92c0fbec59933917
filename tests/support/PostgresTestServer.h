#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glob.h>
#include <string>
#include <thread>
#include <vector>

// A PostgreSQL server of the test's own: its data folder, its Unix socket and its log lie in a fresh
// temporary folder, it listens on no TCP port, and it runs as a user who is not root (the "postgres" user
// when the test runs as root, as servers refuse root). Logins need the password, which clients read from a
// password file in the folder. The machine's own server is never touched. Stopped by its own pid.
class PostgresTestServer
{
public:
    static constexpr const char* kUser = "corvane";
    static constexpr const char* kPassword = "Pw-7q!x";
    static constexpr const char* kDatabase = "printlog";

    PostgresTestServer() = default;
    PostgresTestServer(const PostgresTestServer&) = delete;
    PostgresTestServer& operator=(const PostgresTestServer&) = delete;
    ~PostgresTestServer()
    {
        Stop();
        if (!m_root.empty())
        {
            std::error_code ec;
            std::filesystem::remove_all(m_root, ec);
        }
    }

    // The folder of the installed server's programs; empty when none is installed.
    static std::string BinFolder()
    {
        glob_t found{};
        std::string strFolder;
        if (::glob("/usr/lib/postgresql/*/bin/postgres", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
            strFolder = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path().string();
        ::globfree(&found);
        return strFolder;
    }
    static bool Available() { return !BinFolder().empty(); }

    // Makes the cluster, its login role and database, and starts the server. Empty on success, otherwise what
    // went wrong.
    std::string Start()
    {
        m_strBin = BinFolder();
        if (m_strBin.empty())
            return "no PostgreSQL server programs under /usr/lib/postgresql";
        char szTemplate[] = "/tmp/qvpg-XXXXXX";
        if (::mkdtemp(szTemplate) == nullptr)
            return "cannot make a temporary folder";
        m_root = szTemplate;
        if (!PickServerUser())
            return "no user other than root to run the server as";
        // The server's user writes its logs and the client outputs here.
        ::chmod(szTemplate, 0755);
        ::chown(szTemplate, m_uid, m_gid);
        std::filesystem::create_directories(m_root / "sock");
        ::chown((m_root / "sock").c_str(), m_uid, m_gid);
        ::chmod((m_root / "sock").c_str(), 0777);
        const std::string strPwFile = (m_root / "initpw").string();
        std::ofstream(strPwFile) << kPassword << "\n";
        ::chown(strPwFile.c_str(), m_uid, m_gid);
        // The client's password file: libpq ignores one that others may read.
        std::ofstream(PassFile()) << "*:*:*:" << kUser << ":" << kPassword << "\n";
        ::chmod(PassFile().c_str(), 0600);
        ::mkdir(DataFolder().c_str(), 0700);
        ::chown(DataFolder().c_str(), m_uid, m_gid);
        if (RunAsServerUser({m_strBin + "/initdb", "-D", DataFolder(), "-U", kUser, "--pwfile=" + strPwFile,
                             "--auth=scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync"},
                            (m_root / "initdb.log").string()) != 0)
            return "initdb failed: see " + (m_root / "initdb.log").string();
        std::string strError = StartServer();
        if (!strError.empty())
            return strError;
        if (RunAsServerUser({m_strBin + "/createdb", "-h", SocketFolder(), "-p", std::to_string(kPort), "-U",
                             kUser, kDatabase},
                            (m_root / "createdb.log").string(), true) != 0)
            return "createdb failed: see " + (m_root / "createdb.log").string();
        return std::string();
    }

    // Starts the server again on the same data (after Stop).
    std::string StartServer()
    {
        if (m_pid > 0)
            return std::string();
        m_pid = Spawn({m_strBin + "/postgres", "-D", DataFolder(), "-k", SocketFolder(), "-p",
                       std::to_string(kPort), "-c", "listen_addresses=", "-c", "fsync=off", "-c",
                       "max_connections=40"},
                      (m_root / "server.log").string(), false);
        if (m_pid <= 0)
            return "cannot start postgres";
        const std::string strSocket = SocketFolder() + "/.s.PGSQL." + std::to_string(kPort);
        for (int i = 0; i < 300; ++i)
        {
            if (RunAsServerUser(
                    {m_strBin + "/pg_isready", "-q", "-h", SocketFolder(), "-p", std::to_string(kPort)},
                    "/dev/null") == 0)
                return std::string();
            int nStatus = 0;
            if (::waitpid(m_pid, &nStatus, WNOHANG) == m_pid)
            {
                m_pid = -1;
                return "postgres ended at start: see " + (m_root / "server.log").string();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "postgres did not answer within 15 s";
    }

    // Stops the server (fast shutdown: sessions are ended) by its pid and waits for it.
    void Stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGINT);
        int nStatus = 0;
        ::waitpid(m_pid, &nStatus, 0);
        m_pid = -1;
    }

    bool Running() const { return m_pid > 0; }

    // The URI a client logs in with: the socket folder as its host, the password from the password file.
    std::string Uri(const std::string& strDatabase = kDatabase) const
    {
        return "postgresql://" + std::string(kUser) + "@/" + strDatabase + "?host=" + SocketFolder() +
               "&port=" + std::to_string(kPort) + "&passfile=" + PassFile();
    }
    // The same with the password written into the URI.
    std::string UriWithPassword(const std::string& strPassword) const
    {
        return "postgresql://" + std::string(kUser) + ":" + strPassword + "@/" + kDatabase +
               "?host=" + SocketFolder() + "&port=" + std::to_string(kPort);
    }

    // Runs SQL with the server's own client (psql), as another program reading the log would; the output
    // unaligned, tuples only.
    std::string Psql(const std::string& strSql) const
    {
        const std::string strOut = (m_root / "psql.out").string();
        const int nStatus = RunAsServerUser(
            {m_strBin + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", SocketFolder(), "-p",
             std::to_string(kPort), "-U", kUser, "-d", kDatabase, "-c", strSql},
            strOut, true);
        std::ifstream in(strOut);
        std::string strText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        while (!strText.empty() && strText.back() == '\n')
            strText.pop_back();
        return nStatus == 0 ? strText : "<psql failed: " + strText + ">";
    }

    std::string SocketFolder() const { return (m_root / "sock").string(); }
    std::string PassFile() const { return (m_root / "pgpass").string(); }
    const std::filesystem::path& Root() const { return m_root; }

private:
    static constexpr int kPort = 55432;

    std::string DataFolder() const { return (m_root / "data").string(); }

    bool PickServerUser()
    {
        if (::geteuid() != 0)
        {
            m_uid = ::geteuid();
            m_gid = ::getegid();
            return true;
        }
        const passwd* pUser = ::getpwnam("postgres");
        if (pUser == nullptr)
            pUser = ::getpwnam("nobody");
        if (pUser == nullptr)
            return false;
        m_uid = pUser->pw_uid;
        m_gid = pUser->pw_gid;
        return true;
    }

    // A child that runs as the server's user, its output into strLog; with bPassword, the client's password
    // comes from the environment. Everything the child needs is made before the fork: tests run clients on
    // other threads meanwhile, and a child that allocates can wait forever for a lock one of them held.
    pid_t Spawn(const std::vector<std::string>& args, const std::string& strLog, bool bPassword) const
    {
        std::vector<std::string> environment;
        for (char** ppEntry = environ; *ppEntry != nullptr; ++ppEntry)
        {
            const std::string strEntry(*ppEntry);
            if (strEntry.rfind("LC_ALL=", 0) != 0 && strEntry.rfind("PGPASSFILE=", 0) != 0 &&
                strEntry.rfind("PGSERVICEFILE=", 0) != 0 && strEntry.rfind("PGPASSWORD=", 0) != 0)
                environment.push_back(strEntry);
        }
        environment.push_back("LC_ALL=C");
        if (bPassword)
            environment.push_back(std::string("PGPASSWORD=") + kPassword);
        std::vector<char*> envp;
        for (std::string& strEntry : environment)
            envp.push_back(strEntry.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (const std::string& strArg : args)
            argv.push_back(const_cast<char*>(strArg.c_str()));
        argv.push_back(nullptr);
        const int nLog = ::open(strLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (nLog >= 0 && ::geteuid() == 0)
            (void)::fchown(nLog, m_uid, m_gid);
        const pid_t pid = ::fork();
        if (pid != 0)
        {
            if (nLog >= 0)
                ::close(nLog);
            return pid;
        }
        ::prctl(PR_SET_PDEATHSIG, SIGINT);
        if (::geteuid() == 0)
        {
            if (::setgroups(0, nullptr) != 0 || ::setgid(m_gid) != 0 || ::setuid(m_uid) != 0)
                ::_exit(126);
        }
        if (::chdir(m_root.c_str()) != 0)
            ::_exit(126);
        if (nLog >= 0)
        {
            ::dup2(nLog, STDOUT_FILENO);
            ::dup2(nLog, STDERR_FILENO);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    int RunAsServerUser(const std::vector<std::string>& args, const std::string& strLog,
                        bool bPassword = false) const
    {
        const pid_t pid = Spawn(args, strLog, bPassword);
        if (pid <= 0)
            return -1;
        int nStatus = 0;
        if (::waitpid(pid, &nStatus, 0) != pid)
            return -1;
        return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    }

    std::filesystem::path m_root;
    std::string m_strBin;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    pid_t m_pid = -1;
};
