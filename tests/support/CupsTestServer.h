#pragma once

#include <cups/cups.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// A CUPS daemon of the test's own: configuration, spool, cache, state, logs and its listening socket all
// lie in a fresh temporary folder, and clients of this process and its children reach it through
// CUPS_SERVER. The machine's own CUPS is never touched. Stopped by its own pid.
class CupsTestServer
{
public:
    CupsTestServer() = default;
    CupsTestServer(const CupsTestServer&) = delete;
    CupsTestServer& operator=(const CupsTestServer&) = delete;
    ~CupsTestServer() { Stop(); }

    static bool Available()
    {
        return ::access("/usr/sbin/cupsd", X_OK) == 0 && ::access("/usr/sbin/lpadmin", X_OK) == 0;
    }

    // Empty on success, otherwise what went wrong.
    std::string Start()
    {
        char szTemplate[] = "/tmp/qvcups-XXXXXX";
        if (::mkdtemp(szTemplate) == nullptr)
            return "cannot make a temporary folder";
        m_root = szTemplate;
        // The daemon runs its helpers as another user, who must reach the folder.
        ::chmod(szTemplate, 0755);
        for (const char* pszSub : {"spool", "cache", "state", "log", "home"})
            std::filesystem::create_directories(m_root / pszSub);
        m_strSocket = (m_root / "cups.sock").string();

        std::ofstream files(m_root / "cups-files.conf");
        files << "ServerRoot " << m_root.string() << "\n"
              << "RequestRoot " << (m_root / "spool").string() << "\n"
              << "TempDir " << (m_root / "spool").string() << "\n"
              << "CacheDir " << (m_root / "cache").string() << "\n"
              << "StateDir " << (m_root / "state").string() << "\n"
              << "AccessLog " << (m_root / "log/access_log").string() << "\n"
              << "ErrorLog " << (m_root / "log/error_log").string() << "\n"
              << "PageLog " << (m_root / "log/page_log").string() << "\n"
              << "FileDevice Yes\n";
        files.close();
        std::ofstream conf(m_root / "cupsd.conf");
        conf << "Listen " << m_strSocket << "\n"
             << "Browsing No\nWebInterface No\nLogLevel warn\nDefaultAuthType None\n"
             // Tests read the documents of finished jobs back from the spool folder.
             << "PreserveJobFiles Yes\n"
             << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
             << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
        conf.close();

        const std::string strConf = (m_root / "cupsd.conf").string();
        const std::string strFiles = (m_root / "cups-files.conf").string();
        m_pid = ::fork();
        if (m_pid < 0)
            return "cannot fork";
        if (m_pid == 0)
        {
            // A test that crashes takes its daemon with it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", strConf.c_str(), "-s", strFiles.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setenv("CUPS_SERVER", m_strSocket.c_str(), 1);
        // No user's lpoptions may choose another default printer.
        ::setenv("HOME", (m_root / "home").string().c_str(), 1);
        ::unsetenv("LPDEST");
        ::unsetenv("PRINTER");
        cupsSetServer(nullptr);

        for (int i = 0; i < 200; ++i)
        {
            int nStatus = 0;
            if (::waitpid(m_pid, &nStatus, WNOHANG) == m_pid)
            {
                m_pid = -1;
                return "cupsd ended at start: " + ErrorLog();
            }
            if (std::filesystem::exists(m_strSocket))
            {
                http_t* pHttp = httpConnect2(m_strSocket.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER,
                                             1, 1000, nullptr);
                if (pHttp)
                {
                    httpClose(pHttp);
                    return {};
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "cupsd did not answer: " + ErrorLog();
    }

    // Runs lpadmin against this daemon; empty on success, otherwise its output.
    std::string Admin(const std::string& strArguments) const
    {
        const std::string strOut = (m_root / "log/lpadmin.out").string();
        const std::string strCommand = "/usr/sbin/lpadmin " + strArguments + " >" + strOut + " 2>&1";
        const int nResult = std::system(strCommand.c_str());
        if (nResult == 0)
            return {};
        std::ifstream in(strOut);
        std::stringstream text;
        text << in.rdbuf();
        return "lpadmin " + strArguments + ": " + text.str();
    }

    void Stop()
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGTERM);
            int nStatus = 0;
            for (int i = 0; i < 100 && ::waitpid(m_pid, &nStatus, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (::waitpid(m_pid, &nStatus, WNOHANG) == 0)
            {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &nStatus, 0);
            }
            m_pid = -1;
        }
        if (!m_root.empty())
        {
            std::error_code ec;
            std::filesystem::remove_all(m_root, ec);
            m_root.clear();
        }
    }

    // The spool folder, where finished jobs leave their documents as d<job>-<document>.
    std::filesystem::path SpoolFolder() const { return m_root / "spool"; }

    std::string ErrorLog() const
    {
        std::ifstream in(m_root / "log/error_log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path m_root;
    std::string m_strSocket;
    pid_t m_pid = -1;
};
