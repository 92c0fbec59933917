#pragma once

#include <cstddef>
#include <string>

// A zlib stream of a small input (a page's content stream, a few kilobytes), made fast: greedy matching of
// eight bytes or more on a hash table sized to the input, where a general compressor clears and walks tables
// of a fixed size, larger than the stream itself, for every stream; one block with a code built from the
// input's own counts, or the fixed code or stored blocks where those come out smaller. Any zlib reads the
// stream (/FlateDecode); its header says the fastest level. Inputs of any size are taken, but it holds four
// bytes for each input byte while it works, and past kSmallStreamLimit a general compressor's better matching
// is worth its tables.
constexpr std::size_t kSmallStreamLimit = 256 * 1024;

// Appends the zlib stream of the nSize bytes at pData to out.
void SmallStreamZlibCompress(const char* pData, std::size_t nSize, std::string& out);
