// Grey output's recolouring of plain sources as the composer copies them, alone: every file of a folder of
// generated invoices (pdf_bench generate) is read into memory once, then its first page's content streams
// and pictures are recoloured from the bytes (RecolourPlainPagesFromBytes), ROUNDS rounds over all files
// (default 7). Prints the median and the best round's wall-clock and processor time per file, and the
// streams replaced.
// With --content, the files are decoded content streams (qpdf --show-object=N --filtered-stream-data FILE)
// and only their tokenizing and colour mapping (RecolourContentFromBytes) is timed, 200 times a file a round.
// --scan=plain|sse2|avx2|avx512 times that build of the content scan instead of the one chosen for this
// processor (with --content).
// Usage: grey_walk_bench [--content] [--scan=NAME] DIR|FILE...

#include "bench/BenchSupport.h"
#include "quillstone/compose/PdfGreyFromBytes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    bool bContent = false;
    EContentScanCode eScan = ContentScanCode();
    std::vector<QByteArray> files;
    auto addFile = [&](const QString& strPath)
    {
        QFile file(strPath);
        if (file.open(QIODevice::ReadOnly))
            files.push_back(file.readAll());
    };
    for (int i = 1; i < argc; ++i)
    {
        const QString strArg = QString::fromLocal8Bit(argv[i]);
        if (std::strcmp(argv[i], "--content") == 0)
            bContent = true;
        else if (std::strncmp(argv[i], "--scan=", 7) == 0)
        {
            const std::string name = argv[i] + 7;
            const std::pair<const char*, EContentScanCode> names[] = {{"plain", EContentScanCode::Plain},
                                                                      {"sse2", EContentScanCode::Sse2},
                                                                      {"avx2", EContentScanCode::Avx2},
                                                                      {"avx512", EContentScanCode::Avx512}};
            bool bKnown = false;
            for (const auto& [pName, eCode] : names)
            {
                if (name == pName)
                {
                    eScan = eCode;
                    bKnown = true;
                }
            }
            if (!bKnown || !ContentScanRuns(eScan))
            {
                std::fprintf(stderr, "scan %s: unknown or not run by this processor\n", name.c_str());
                return 2;
            }
        }
        else if (QFileInfo(strArg).isDir())
        {
            const QDir dir(strArg);
            const QStringList filters = {bContent ? QStringLiteral("*") : QStringLiteral("*.pdf")};
            for (const QString& strName : dir.entryList(filters, QDir::Files, QDir::Name))
                addFile(dir.filePath(strName));
        }
        else
            addFile(strArg);
    }
    if (files.empty())
    {
        std::fprintf(stderr, "usage: grey_walk_bench [--content] [--scan=NAME] DIR|FILE...\n");
        return 2;
    }
    const char* pRounds = std::getenv("ROUNDS");
    const int nRounds = pRounds ? std::max(1, std::atoi(pRounds)) : 7;
    const int nRepeats = bContent ? 200 : 1;
    std::vector<double> walls, cpus;
    std::size_t nStreams = 0;
    int nRefused = 0;
    std::string out;
    for (int nRound = 0; nRound < nRounds; ++nRound)
    {
        nStreams = 0;
        nRefused = 0;
        const auto start = std::chrono::steady_clock::now();
        const double dCpu = bench::CpuSeconds();
        for (int r = 0; r < nRepeats; ++r)
        {
            for (const QByteArray& bytes : files)
            {
                if (bContent)
                {
                    bool bChanged = false;
                    if (!RecolourContentFromBytesWith(
                            eScan, std::string_view(bytes.constData(), bytes.size()), {}, out, bChanged, {}))
                        ++nRefused;
                    nStreams += bChanged ? 1 : 0;
                    continue;
                }
                const auto pGrey = RecolourPlainPagesFromBytes(bytes, {0}, {});
                if (!pGrey)
                    ++nRefused;
                else
                    nStreams += pGrey->m_streams.size();
            }
        }
        const double dPer = static_cast<double>(files.size()) * nRepeats;
        walls.push_back(bench::SecondsSince(start) * 1e6 / dPer);
        cpus.push_back((bench::CpuSeconds() - dCpu) * 1e6 / dPer);
    }
    std::printf("files=%zu refused=%d streams=%zu wall_us_per_file=%.2f (best %.2f) cpu_us_per_file=%.2f "
                "(best %.2f)\n",
                files.size(), nRefused / nRepeats, nStreams / static_cast<std::size_t>(nRepeats), Median(walls),
                *std::min_element(walls.begin(), walls.end()), Median(cpus),
                *std::min_element(cpus.begin(), cpus.end()));
    return nRefused == 0 ? 0 : 1;
}
