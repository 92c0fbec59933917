/*
 * Finds the directory of the library that holds this code through dladdr, and opens modules lying
 * there with dlopen.
 */
#include "quillstone/reader/PdfModule.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

QString PdfModulePath(const char* pszFile)
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PdfModulePath), &info) == 0 || info.dli_fname == nullptr)
        return QString::fromLocal8Bit(pszFile);
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QLatin1Char('/') +
           QString::fromLocal8Bit(pszFile);
}

void* PdfModuleSymbol(const char* pszFile, const char* pszEntry, QString& strError)
{
    const QByteArray path = QFile::encodeName(PdfModulePath(pszFile));
    // RTLD_NOW makes an unresolved symbol fail here, with its reason in dlerror, rather than at
    // some later call.
    void* pHandle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (pHandle == nullptr)
    {
        const char* pszError = dlerror();
        strError = pszError ? QString::fromLocal8Bit(pszError) : QString::fromLocal8Bit(path);
        return nullptr;
    }
    void* pEntry = dlsym(pHandle, pszEntry);
    if (pEntry == nullptr)
        strError = QString::fromLocal8Bit(path) + QStringLiteral(": no entry point");
    // The library is left open, so the address stays valid after the return.
    return pEntry;
}
