#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

// The readers under test take files: each input is written to one scratch file of this process.
namespace FuzzInput
{
inline QString ScratchFolder()
{
    static const QString s_strFolder = []
    {
        const QString strFolder =
            QDir::temp().filePath(QStringLiteral("qv-fuzz-%1").arg(static_cast<qint64>(::getpid())));
        QDir().mkpath(strFolder);
        return strFolder;
    }();
    return s_strFolder;
}

inline QString WriteScratch(const uint8_t* pData, size_t nSize, const QString& strName)
{
    const QString strPath = QDir(ScratchFolder()).filePath(strName);
    QFile file(strPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(pData), static_cast<qint64>(nSize));
    return strPath;
}
} // namespace FuzzInput
