// The registry store file: read, and when it reads, written again and read back.
#include "platform/registry/RegistryTree.h"

#include <QByteArray>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QvRegistryTree tree;
    if (!tree.FromXml(QByteArray(reinterpret_cast<const char*>(pData), static_cast<qsizetype>(nSize))))
        return 0;
    QvRegistryTree again;
    // What the store writes it must read again.
    if (!again.FromXml(tree.ToXml()))
        std::abort();
    return 0;
}
