#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// File names as the file system holds them: bytes. A name that is UTF-8 is its own QString; any other (GBK
// from archives made on Chinese Windows, Latin-1 from old shares) has no QString that Qt, poppler or qpdf
// could open it by, so it is reached through a symbolic link in a folder of the user's cache, named as the
// file is shown and pointing at its bytes. Every QString-based open, in this process and in the reading
// workers, then opens the file itself; a name is shown, logged and reported in its shown form, and moved
// by its bytes. Any thread.
class QvFileName
{
public:
    // How a path is shown to a person: each part that is UTF-8 as it is, else decoded as GB18030 where that
    // is valid, else with each byte that is not UTF-8 written as \xNN.
    static QString Shown(const QByteArray& native);
    // The shown form of a path this class gave out; any other path as it is.
    static QString Shown(const QString& strPath);
    // A text with every path this class gave out in it replaced by its shown form.
    static QString ShownIn(const QString& strText);
    // The last part of a path as shown. A path of this system (from '/') is parted at '/' alone, its names
    // holding '\' as they may (a shown name's \xNN escapes); any other, as Windows stores them, at either
    // kind of slash.
    static QString ShownFileName(const QString& strPath);

    // A path that opens the file the bytes name (relative ones taken from the current folder): the bytes
    // themselves where they are UTF-8, else a link to them; the shown form where no link can be made.
    static QString FromNative(const QByteArray& native);
    // The bytes of the file a path names, through the link where it is one of this class's.
    static QByteArray ToNative(const QString& strPath);
    // The folder holding the file a path names: for a link, the folder of the file it points to, so that
    // what goes beside the file goes beside it and not into the links' folder.
    static QString Folder(const QString& strPath);
    // Whether the path is, or lies under, a link this class made.
    static bool IsLinked(const QString& strPath);

    // The files of a folder (and, with bRecursive, of its subfolders), by their bytes: what QDirIterator
    // lists with QDir::Files (regular files and links to them, no hidden names, no links to folders
    // followed), each as FromNative gives it. Stops, answering false, when fnCancelled says so.
    static bool ListFiles(const QString& strFolder, bool bRecursive, QStringList& files,
                          const std::function<bool()>& fnCancelled = {});
    // Every entry of a folder but hidden ones, files, folders and others, in the order the folder holds
    // them (as QDirIterator gives them), each as FromNative gives it.
    static QStringList ListEntries(const QString& strFolder);
    // The names in a folder that are not UTF-8, which QDir and QFileSystemModel leave out, by their bytes in
    // the order the folder holds them; hidden ones left out.
    static QList<QByteArray> NamesNotUtf8(const QString& strFolder);
};
