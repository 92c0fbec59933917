#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

// A tmpfs of the test's own mounted on one of its folders, so that files moved between that folder and
// the rest of the test's tree cross file systems. As root it is mounted directly and detached when the
// object goes; otherwise the running test is started again in a user and mount namespace of its own
// (unshare -rm), where it is root and its mount is seen by no one else. Use:
//     TmpfsMount tmpfs;
//     switch (tmpfs.Mount(strFolder)) { case Ran: return; case Unavailable: GTEST_SKIP() << ...; }
class TmpfsMount
{
public:
    enum EHow
    {
        Mounted,     // the folder is a tmpfs now: go on
        Ran,         // the test ran again in a namespace of its own, and its result was checked here
        Unavailable, // neither works here: Why() says why
    };

    TmpfsMount() = default;
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    ~TmpfsMount()
    {
        if (!m_strFolder.empty())
            ::umount2(m_strFolder.c_str(), MNT_DETACH);
    }

    // strSize: the file system's size as tmpfs takes it ("64m", "512k").
    EHow Mount(const std::string& strFolder, const std::string& strSize = "64m")
    {
        if (::geteuid() == 0)
        {
            const std::string strOptions = "size=" + strSize + ",mode=0700";
            if (::mount("tmpfs", strFolder.c_str(), "tmpfs", 0, strOptions.c_str()) != 0)
            {
                m_strWhy = "mount tmpfs on " + strFolder + " failed";
                return Unavailable;
            }
            m_strFolder = strFolder;
            return Mounted;
        }
        if (std::getenv(kInside) != nullptr)
        {
            m_strWhy = "root in a namespace of its own but cannot mount";
            return Unavailable;
        }
        if (::access("/usr/bin/unshare", X_OK) != 0)
        {
            m_strWhy = "not root and no unshare to make a mount namespace";
            return Unavailable;
        }
        const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string strFilter =
            std::string("--gtest_filter=") + pInfo->test_suite_name() + "." + pInfo->name();
        // Whether namespaces can be made here at all, before the test is run in one.
        if (std::system("/usr/bin/unshare -rm true >/dev/null 2>&1") != 0)
        {
            m_strWhy = "unshare -rm is refused here (no user namespaces)";
            return Unavailable;
        }
        char szSelf[4096] = {};
        if (::readlink("/proc/self/exe", szSelf, sizeof(szSelf) - 1) <= 0)
        {
            m_strWhy = "cannot find the test program";
            return Unavailable;
        }
        // Made before the fork: the child of a process with threads only calls exec.
        std::vector<char*> environment;
        for (char** p = environ; *p != nullptr; ++p)
            environment.push_back(*p);
        std::string strInside = std::string(kInside) + "=1";
        environment.push_back(strInside.data());
        environment.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            ::execle("/usr/bin/unshare", "unshare", "-rm", "--propagation", "private", szSelf,
                     strFilter.c_str(), static_cast<char*>(nullptr), environment.data());
            ::_exit(127);
        }
        int nStatus = 0;
        EXPECT_EQ(::waitpid(pid, &nStatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0)
            << "the test in its own mount namespace failed (its output is above)";
        return Ran;
    }
    const std::string& Why() const { return m_strWhy; }

    // Fills the file system of the folder with one file until no more than nLeave bytes are free: false when
    // it cannot.
    static bool Fill(const std::string& strFolder, unsigned long long nLeave)
    {
        struct statvfs fs
        {
        };
        if (::statvfs(strFolder.c_str(), &fs) != 0)
            return false;
        const unsigned long long nFree = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
        const int fd =
            ::open((strFolder + "/.filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::vector<char> block(65536, 'x');
        unsigned long long nLeft = nFree > nLeave ? nFree - nLeave : 0;
        bool bFilled = true;
        while (nLeft > 0 && bFilled)
        {
            const ssize_t n = ::write(fd, block.data(),
                                      static_cast<size_t>(std::min<unsigned long long>(nLeft, block.size())));
            bFilled = n > 0;
            nLeft -= bFilled ? static_cast<unsigned long long>(n) : 0;
        }
        return ::close(fd) == 0 && bFilled;
    }

    // Whether two paths lie on different file systems.
    static bool Apart(const std::string& strA, const std::string& strB)
    {
        struct stat a
        {
        }, b{};
        return ::stat(strA.c_str(), &a) == 0 && ::stat(strB.c_str(), &b) == 0 && a.st_dev != b.st_dev;
    }

private:
    static constexpr const char* kInside = "QV_TEST_IN_MOUNT_NAMESPACE";
    std::string m_strFolder;
    std::string m_strWhy;
};
