// Runs a command and writes its wall-clock time, processor time (user and system, all its threads and
// children) and peak memory, finer than /usr/bin/time's hundredths, which round small jobs to nothing.
//   timed_run -o FILE command [args...]
// FILE receives "wall_s user_s system_s peak_KiB"; the exit status is the command's (127: not started).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || std::strcmp(argv[1], "-o") != 0)
    {
        std::fprintf(stderr, "usage: timed_run -o FILE command [args...]\n");
        return 2;
    }
    const double dStart = Now();
    const pid_t pid = fork();
    if (pid < 0)
    {
        std::perror("timed_run: fork");
        return 127;
    }
    if (pid == 0)
    {
        execvp(argv[3], argv + 3);
        std::fprintf(stderr, "timed_run: %s: %s\n", argv[3], std::strerror(errno));
        _exit(127);
    }
    int nStatus = 0;
    rusage usage{};
    while (wait4(pid, &nStatus, 0, &usage) < 0)
    {
        if (errno != EINTR)
        {
            std::perror("timed_run: wait");
            return 127;
        }
    }
    const double dWall = Now() - dStart;
    std::FILE* pOut = std::fopen(argv[2], "w");
    if (!pOut)
    {
        std::perror(argv[2]);
        return 127;
    }
    std::fprintf(pOut, "%.4f %.4f %.4f %ld\n", dWall, Seconds(usage.ru_utime), Seconds(usage.ru_stime),
                 usage.ru_maxrss);
    std::fclose(pOut);
    if (WIFEXITED(nStatus))
        return WEXITSTATUS(nStatus);
    return 128 + (WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0);
}
