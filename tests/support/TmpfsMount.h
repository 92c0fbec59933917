#pragma once

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

    EHow Mount(const std::string& strFolder)
    {
        if (::geteuid() == 0)
        {
            if (::mount("tmpfs", strFolder.c_str(), "tmpfs", 0, "size=64m,mode=0700") != 0)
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
