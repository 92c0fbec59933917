// The task file's small-record compressor on arbitrary bytes: every stream inflates back to its input.
#include "corvane/shell/SmallDeflate.h"
#include "corvane/shell/TaskFile.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    nSize = std::min(nSize, SmallDeflate::kMaxInput);
    const char* pText = reinterpret_cast<const char*>(pData);
    QByteArray stream;
    if (!SmallDeflate::ZlibCompress(pText, nSize, stream))
        std::abort();
    QByteArray text;
    if (!TaskFile::Inflate(stream.constData(), stream.size(), static_cast<int64_t>(nSize), text) ||
        text != QByteArray::fromRawData(pText, static_cast<qsizetype>(nSize)))
        std::abort();
    return 0;
}
