// Grey output's recolouring of plain sources as the composer copies them, alone: every file of a folder of
// generated invoices (pdf_bench generate) is read into memory once, then its first page's content streams
// and pictures are recoloured from the bytes (RecolourPlainPagesFromBytes), best of 5 rounds over all
// files. Prints wall-clock and processor time per file and the streams replaced.
// Usage: grey_walk_bench DIR

#include "bench/BenchSupport.h"
#include "quillstone/compose/PdfGreyFromBytes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: grey_walk_bench DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    std::vector<QByteArray> files;
    for (const QString& strName : dir.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
    {
        QFile file(dir.filePath(strName));
        if (file.open(QIODevice::ReadOnly))
            files.push_back(file.readAll());
    }
    if (files.empty())
    {
        std::fprintf(stderr, "no files in %s\n", argv[1]);
        return 1;
    }
    std::size_t nStreams = 0;
    int nRefused = 0;
    const bench::Timing timing = bench::BestOf(5,
                                               [&]
                                               {
                                                   nStreams = 0;
                                                   nRefused = 0;
                                                   for (const QByteArray& bytes : files)
                                                   {
                                                       const auto pGrey =
                                                           RecolourPlainPagesFromBytes(bytes, {0}, {});
                                                       if (!pGrey)
                                                           ++nRefused;
                                                       else
                                                           nStreams += pGrey->m_streams.size();
                                                   }
                                               });
    std::printf("files=%zu refused=%d streams=%zu wall_us_per_file=%.2f cpu_us_per_file=%.2f\n", files.size(),
                nRefused, nStreams, timing.dWall * 1e6 / static_cast<double>(files.size()),
                timing.dCpu * 1e6 / static_cast<double>(files.size()));
    return nRefused == 0 ? 0 : 1;
}
