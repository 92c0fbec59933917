// The small-stream compressor of grey content streams against zlib and libdeflate: each input, and the input
// laid three times end to end (long matches, at distances past the window once it is over 16 KiB), must
// inflate back through zlib's uncompress and through libdeflate to the same bytes.
#include "quillstone/compose/SmallStreamDeflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
void Check(const std::string& in)
{
    std::string stream;
    SmallStreamZlibCompress(in.data(), in.size(), stream);
    std::string back(in.size() + 1, '\0');
    uLongf nBack = back.size();
    if (uncompress(reinterpret_cast<Bytef*>(back.data()), &nBack,
                   reinterpret_cast<const Bytef*>(stream.data()), stream.size()) != Z_OK ||
        back.compare(0, nBack, in) != 0 || nBack != in.size())
        std::abort();
    static libdeflate_decompressor* s_pDecompressor = libdeflate_alloc_decompressor();
    std::size_t nOut = 0;
    if (libdeflate_zlib_decompress(s_pDecompressor, stream.data(), stream.size(), back.data(), back.size(),
                                   &nOut) != LIBDEFLATE_SUCCESS ||
        nOut != in.size() || back.compare(0, nOut, in) != 0)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string in(reinterpret_cast<const char*>(pData), nSize);
    Check(in);
    Check(in + in + in);
    // One input in eight also laid end to end past 64 KiB, where positions are kept by their low 16 bits.
    if (nSize > 0 && pData[0] % 8 == 0)
    {
        std::string tiled;
        while (tiled.size() < 70 * 1024)
            tiled += in;
        Check(tiled);
    }
    return 0;
}
