#include "quillstone/reader/PdfModule.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace
{
QString ModulePath(const char* pszFile)
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr)
        return QString::fromLocal8Bit(pszFile);
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QLatin1Char('/') +
           QString::fromLocal8Bit(pszFile);
}
} // namespace

const void* PdfOpenModule(const char* pszFile, const char* pszEntry, QString& strError)
{
    const QByteArray path = QFile::encodeName(ModulePath(pszFile));
    void* pHandle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (pHandle == nullptr)
    {
        const char* pszError = dlerror();
        strError = pszError ? QString::fromLocal8Bit(pszError) : QString::fromLocal8Bit(path);
        return nullptr;
    }
    using Entry = const void* (*)();
    auto pEntry = reinterpret_cast<Entry>(dlsym(pHandle, pszEntry));
    if (pEntry == nullptr)
    {
        strError = QString::fromLocal8Bit(path) + QStringLiteral(": no entry point");
        return nullptr;
    }
    return pEntry();
}
