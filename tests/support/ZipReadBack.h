/*
 * Lists or extracts zip entries, opening and closing the archive on each call, so the two
 * functions share no state and can be called in any order.
 */
#pragma once

// Reads a written .zip back for tests: its entry names (sorted) and one entry's bytes. Header-only; link
// minizip.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <minizip/unzip.h>

// An archive that can't be opened gives an empty list, just as an empty one does.
inline QStringList ZipEntries(const QString& strZip)
{
    QStringList names;
    unzFile hZip = unzOpen64(QFile::encodeName(strZip).constData());
    if (!hZip)
        return names;
    for (int r = unzGoToFirstFile(hZip); r == UNZ_OK; r = unzGoToNextFile(hZip))
    {
        char szName[1024] = {};
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(hZip, &info, szName, sizeof szName, nullptr, 0, nullptr, 0);
        // Flag bit 0x800 marks the name as UTF-8.
        names << ((info.flag & 0x800) ? QString::fromUtf8(szName) : QString::fromLocal8Bit(szName));
    }
    unzClose(hZip);
    names.sort();
    return names;
}

// The name must match exactly, including case. A missing entry and an empty one both give an empty
// array.
inline QByteArray ZipEntry(const QString& strZip, const QString& strName)
{
    QByteArray data;
    unzFile hZip = unzOpen64(QFile::encodeName(strZip).constData());
    if (!hZip)
        return data;
    if (unzLocateFile(hZip, strName.toUtf8().constData(), 1) == UNZ_OK && unzOpenCurrentFile(hZip) == UNZ_OK)
    {
        char buffer[4096];
        for (int n; (n = unzReadCurrentFile(hZip, buffer, sizeof buffer)) > 0;)
            data.append(buffer, n);
        unzCloseCurrentFile(hZip);
    }
    unzClose(hZip);
    return data;
}
