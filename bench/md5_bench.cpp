// Times QvMD5 on a large file against md5sum, measured in the same run on the same file, and checks that
// both report the same digest; then 1,000 messages of about 18 KiB in memory digested one by one and side
// by side (QvMD5::Many). Usage: md5_bench [size in MiB, default 512]

#include "bench/BenchSupport.h"
#include "morrowfen/objectmodel/QvMD5.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace
{

constexpr int kRepetitions = 3;
constexpr qint64 kMiB = 1024 * 1024;
constexpr size_t kManyMessages = 1000;
constexpr size_t kManyBytes = 18 * 1024;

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

// Best wall-clock and processor time in seconds over the repetitions, the peer's own process included; the
// digest of the last run goes to strDigest.
bench::Timing BestTime(const std::function<std::string()>& run, std::string& strDigest)
{
    return bench::BestOf(
        kRepetitions, [&] { strDigest = run(); }, bench::CpuOf::SelfAndChildren);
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
    const bench::Timing ours = BestTime([&] { return QvMD5().ToMD5(strPath); }, strOurs);
    const bench::Timing peer = BestTime([&] { return Md5sumOf(strPath); }, strPeer);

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

    // Many invoice-sized messages in memory, as an intake digests them: one after another, and side by side.
    std::vector<std::string> messages(kManyMessages);
    for (size_t i = 0; i < messages.size(); ++i)
        messages[i].assign(kManyBytes + (i * 977) % 4096, static_cast<char>(i));
    const std::vector<std::string_view> views(messages.begin(), messages.end());
    std::vector<std::string> single;
    const bench::Timing oneByOne = bench::BestOf(
        kRepetitions,
        [&]
        {
            single.clear();
            for (const std::string& strMessage : messages)
                single.push_back(QvMD5(strMessage.data(), unsigned(strMessage.size())).toString());
        });
    std::printf("%zu messages of about %zu KiB, best of %d runs\n", messages.size(), kManyBytes / 1024,
                kRepetitions);
    std::printf("one by one              %.4f s  cpu %.4f s\n", oneByOne.dWall, oneByOne.dCpu);
    // Every build of the side-by-side digest this processor runs, the one chosen for it marked.
    const struct
    {
        QvMD5::EManyCode eCode;
        const char* pszName;
    } codes[] = {{QvMD5::EManyCode::Baseline, "baseline, 8 lanes"},
                 {QvMD5::EManyCode::Avx2, "AVX2, 8 lanes"},
                 {QvMD5::EManyCode::Avx512, "AVX-512, 16 lanes"}};
    for (const auto& code : codes)
    {
        std::vector<std::string> many;
        if (!QvMD5::ManyWith(code.eCode, views, many))
            continue;
        const bench::Timing sideBySide =
            bench::BestOf(kRepetitions, [&] { QvMD5::ManyWith(code.eCode, views, many); });
        std::printf("side by side %-18s %.4f s  cpu %.4f s  ratio %.2f (processor time)%s\n", code.pszName,
                    sideBySide.dWall, sideBySide.dCpu, sideBySide.dCpu / oneByOne.dCpu,
                    code.eCode == QvMD5::ManyCode() ? "  (chosen)" : "");
        if (single != many)
        {
            std::fprintf(stderr, "digests differ\n");
            return 1;
        }
    }
    return 0;
}
