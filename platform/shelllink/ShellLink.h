#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A shell link: a launcher for one program, saved as a freedesktop desktop entry ("Type=Application").
// The entry's name is the saved file's name without ".desktop", as a link is named by its file. A plain
// value used by one thread.
class CShellLink
{
public:
    // Answers of Save.
    enum : int
    {
        kOk = 0,
        kBadTarget = 1, // no absolute program path, or a field with a control character
        kCannotWrite = 2,
    };
    // A file name's limit in bytes, and the room the temporary name of the safe write takes beyond the
    // entry's own name (".<process id>.tmp", a process id having at most 7 digits).
    static constexpr int kMaxFileNameBytes = 255;
    static constexpr int kTempNameRoom = 12;

    void SetPath(const QString& strTarget) { m_strTarget = strTarget; }
    void SetDescription(const QString& strText) { m_strDescription = strText; }
    void SetWorkingDirectory(const QString& strFolder) { m_strWorkingDir = strFolder; }
    // An absolute icon file or an icon name of the icon theme; the index has no meaning here.
    void SetIconLocation(const QString& strIcon, int nIndex);
    void SetArguments(const QStringList& arguments) { m_arguments = arguments; }
    // The application menu's categories the entry is filed under ("Office", "Finance").
    void SetCategories(const QStringList& categories) { m_categories = categories; }

    // The entry's bytes, or an empty array when a field cannot be written.
    QByteArray EntryBytes(const QString& strName) const;
    // Writes the entry to the file (replacing it whole; a symbolic link there is never followed) with
    // the executable bits that desktops ask of trusted launchers. kCannotWrite also when the file's name
    // leaves no room for the temporary name.
    int Save(const QString& strFile) const;

private:
    QString m_strTarget;
    QString m_strDescription;
    QString m_strWorkingDir;
    QString m_strIcon;
    QStringList m_arguments;
    QStringList m_categories;
};

// One argument of an Exec line: quoted when it holds a reserved character, with "%" doubled.
QString DesktopExecArgument(const QString& strArgument);
// A string value of a desktop entry: backslash, line feed, tab and carriage return escaped, and blanks
// at either end written as "\s".
QString DesktopEscapeValue(const QString& strValue);
