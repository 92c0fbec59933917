// The recoloured content streams of grey output compressed again, by libdeflate's level 1 (one compressor
// kept per thread, as the composer does) and by the small-stream compressor: every file of a folder of
// generated invoices (pdf_bench generate) is recoloured once, its content streams inflated, then each
// compressor runs over all of them in turn, interleaved, best of ROUNDS (default 7). Prints microseconds per
// stream (wall-clock and processor time) and the compressed sizes. Every stream of either is checked by
// inflating it with libdeflate. With SIZE, each stream is cut to SIZE bytes or joined with those after it up
// to SIZE bytes (streams of other lengths than the invoices' own). Usage: stream_deflate_bench DIR [ROUNDS
// [SIZE]]

#include "bench/BenchSupport.h"
#include "quillstone/compose/PdfGreyFromBytes.h"
#include "quillstone/compose/PdfObjectGraft.h"
#include "quillstone/compose/SmallStreamDeflate.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
std::string Inflate(libdeflate_decompressor* pDecompressor, const std::string& stream, std::size_t nMax)
{
    std::string out(nMax, '\0');
    std::size_t nOut = 0;
    if (libdeflate_zlib_decompress(pDecompressor, stream.data(), stream.size(), out.data(), out.size(),
                                   &nOut) != LIBDEFLATE_SUCCESS)
        return {};
    return out.substr(0, nOut);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: stream_deflate_bench DIR [ROUNDS [SIZE]]\n");
        return 2;
    }
    const int nRounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    libdeflate_decompressor* pDecompressor = libdeflate_alloc_decompressor();
    std::vector<std::string> streams;
    for (const QString& strName : dir.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
    {
        QFile file(dir.filePath(strName));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const auto pGrey = RecolourPlainPagesFromBytes(file.readAll(), {0}, {});
        if (!pGrey)
            continue;
        for (const auto& [og, stream] : pGrey->m_streams)
        {
            if (stream.m_entries.find("/Image") == std::string::npos)
                streams.push_back(Inflate(pDecompressor, stream.m_data, 1 << 20));
        }
    }
    const std::size_t nWanted = argc > 3 ? static_cast<std::size_t>(std::atol(argv[3])) : 0;
    if (nWanted > 0 && !streams.empty())
    {
        std::vector<std::string> sized;
        for (std::size_t i = 0; i < streams.size(); ++i)
        {
            std::string stream;
            for (std::size_t k = i; stream.size() < nWanted; k = (k + 1) % streams.size())
                stream += streams[k];
            stream.resize(nWanted);
            sized.push_back(std::move(stream));
        }
        streams = std::move(sized);
    }
    if (streams.empty())
    {
        std::fprintf(stderr, "no content streams in %s\n", argv[1]);
        return 1;
    }
    std::size_t nInput = 0;
    for (const std::string& stream : streams)
        nInput += stream.size();
    std::size_t nSizes[2] = {};
    bench::Timing best[2];
    std::vector<std::string> outs(streams.size());
    bool bGood = true;
    for (int nRound = 0; nRound < nRounds; ++nRound)
    {
        for (int nWay = 0; nWay < 2; ++nWay)
        {
            const bench::Timing timing =
                bench::BestOf(1,
                              [&]
                              {
                                  for (std::size_t i = 0; i < streams.size(); ++i)
                                  {
                                      const std::string& in = streams[i];
                                      if (nWay == 0)
                                          outs[i] = DeflatePdfStream(in.data(), in.size(), 1);
                                      else
                                      {
                                          outs[i].clear();
                                          SmallStreamZlibCompress(in.data(), in.size(), outs[i]);
                                      }
                                  }
                              });
            if (nRound == 0 || timing.dCpu < best[nWay].dCpu)
                best[nWay] = timing;
            nSizes[nWay] = 0;
            for (std::size_t i = 0; i < streams.size(); ++i)
            {
                nSizes[nWay] += outs[i].size();
                if (Inflate(pDecompressor, outs[i], streams[i].size() + 1) != streams[i])
                    bGood = false;
            }
        }
    }
    libdeflate_free_decompressor(pDecompressor);
    const double dCount = static_cast<double>(streams.size());
    std::printf("streams=%zu input_bytes_per_stream=%.0f\n", streams.size(),
                static_cast<double>(nInput) / dCount);
    const char* names[2] = {"libdeflate_level1", "small_stream"};
    for (int nWay = 0; nWay < 2; ++nWay)
        std::printf("%s: wall_us_per_stream=%.2f cpu_us_per_stream=%.2f bytes_per_stream=%.1f\n", names[nWay],
                    best[nWay].dWall * 1e6 / dCount, best[nWay].dCpu * 1e6 / dCount,
                    static_cast<double>(nSizes[nWay]) / dCount);
    if (!bGood)
        std::fprintf(stderr, "a stream did not inflate to its input\n");
    return bGood ? 0 : 1;
}
