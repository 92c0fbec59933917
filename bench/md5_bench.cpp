// Times QvMD5 on a large file against md5sum, measured in the same run on the same file, and checks that
// both report the same digest. Usage: md5_bench [size in MiB, default 512]

#include "morrowfen/objectmodel/QvMD5.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{

constexpr int kRepetitions = 3;
constexpr qint64 kMiB = 1024 * 1024;

bool WriteTestFile(const QString& strPath, qint64 nMiB)
{
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::vector<char> block(kMiB);
    uint64_t nState = 0x9e3779b97f4a7c15u;
    for (qint64 nBlock = 0; nBlock < nMiB; ++nBlock)
    {
        for (char& ch : block)
        {
            nState ^= nState << 13;
            nState ^= nState >> 7;
            nState ^= nState << 17;
            ch = static_cast<char>(nState);
        }
        if (file.write(block.data(), kMiB) != kMiB)
            return false;
    }
    return true;
}

std::string Md5sumOf(const QString& strPath)
{
    QProcess process;
    process.start(QStringLiteral("md5sum"), {strPath});
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return std::string();
    return process.readAllStandardOutput().left(32).toStdString();
}

// Processor time of this process and of its finished children, in seconds.
double CpuSeconds()
{
    double dSeconds = 0;
    for (int nWho : {RUSAGE_SELF, RUSAGE_CHILDREN})
    {
        rusage usage{};
        getrusage(nWho, &usage);
        dSeconds += usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return dSeconds;
}

struct Timing
{
    double dWall = 1e300;
    double dCpu = 1e300;
};

// Best wall-clock and processor time in seconds over the repetitions; the digest of the last run goes to
// strDigest.
Timing BestTime(const std::function<std::string()>& run, std::string& strDigest)
{
    Timing best;
    for (int i = 0; i < kRepetitions; ++i)
    {
        const double dCpu = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        strDigest = run();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best.dWall = std::min(best.dWall, elapsed.count());
        best.dCpu = std::min(best.dCpu, CpuSeconds() - dCpu);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 nMiB = argc > 1 ? std::atoll(argv[1]) : 512;
    if (nMiB <= 0)
    {
        std::fprintf(stderr, "usage: md5_bench [size in MiB, default 512]\n");
        return 2;
    }

    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("md5_bench.bin"));
    if (!dir.isValid() || !WriteTestFile(strPath, nMiB))
    {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
        return 1;
    }

    std::string strOurs;
    std::string strPeer;
    const Timing ours = BestTime([&] { return QvMD5().ToMD5(strPath); }, strOurs);
    const Timing peer = BestTime([&] { return Md5sumOf(strPath); }, strPeer);

    std::printf("file     %lld MiB, best of %d runs\n", static_cast<long long>(nMiB), kRepetitions);
    std::printf("QvMD5    %.3f s  cpu %.3f s  %8.1f MiB/s  %s\n", ours.dWall, ours.dCpu,
                double(nMiB) / ours.dWall, strOurs.c_str());
    std::printf("md5sum   %.3f s  cpu %.3f s  %8.1f MiB/s  %s\n", peer.dWall, peer.dCpu,
                double(nMiB) / peer.dWall, strPeer.c_str());
    std::printf("ratio    %.2f (QvMD5 / md5sum, wall-clock)  %.2f (processor time)\n",
                ours.dWall / peer.dWall, ours.dCpu / peer.dCpu);
    if (strOurs.empty() || strOurs != strPeer)
    {
        std::fprintf(stderr, "digests differ\n");
        return 1;
    }
    return 0;
}
