#include "quillstone/reader/PdfDrawing.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace
{
// The module lies beside the library holding this function.
QString ModulePath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr)
        return QStringLiteral(QV_PDF_DRAWING_MODULE);
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QLatin1Char('/') +
           QStringLiteral(QV_PDF_DRAWING_MODULE);
}
} // namespace

const PdfDrawingModule* PdfDrawing(QString* pError)
{
    static QString s_strError;
    static const PdfDrawingModule* pModule = []() -> const PdfDrawingModule*
    {
        const QByteArray path = QFile::encodeName(ModulePath());
        void* pHandle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (pHandle == nullptr)
        {
            const char* pszError = dlerror();
            s_strError = pszError ? QString::fromLocal8Bit(pszError) : QString::fromLocal8Bit(path);
            return nullptr;
        }
        using Entry = const PdfDrawingModule* (*)();
        auto pEntry = reinterpret_cast<Entry>(dlsym(pHandle, QV_PDF_DRAWING_ENTRY));
        if (pEntry == nullptr)
        {
            s_strError = QString::fromLocal8Bit(path) + QStringLiteral(": no entry point");
            return nullptr;
        }
        return pEntry();
    }();
    if (pModule == nullptr && pError)
        *pError = s_strError;
    return pModule;
}
