#pragma once

#include <QByteArray>

#include <cstddef>

// A zlib stream (deflate, one block) of a small input, made with tables sized to the input. A general
// compressor clears tables of a fixed size, hundreds of kilobytes, for every stream: for the task file's
// records, a few hundred bytes each, that clearing was most of the save. Any zlib reads the stream; its
// header says the default level.
namespace SmallDeflate
{
// Inputs up to this size; larger ones are left to a general compressor.
constexpr std::size_t kMaxInput = 16 * 1024;

// Appends the stream of nSize bytes (at most kMaxInput) to out; false when the input is too large.
bool ZlibCompress(const char* pData, std::size_t nSize, QByteArray& out);
} // namespace SmallDeflate
