#pragma once

#include <QByteArray>
#include <QString>

class CHostAppProgressMeter;
class CPressyardDoc;
class CReport;

// Puts one task with its files into a zip archive that can be handed on: a package folder named after the
// archive holding the task file, "readme.txt" with the user's description (code page 936 text), the
// folders "Drawing", "PDF", "PLT", "Doc" and "ETC". The package is built in a private working folder under
// the temporary folder, zipped there and copied beside the chosen location; the working folder goes in
// every case. A local object of the user-interface thread.
class CProjectPackager
{
public:
    explicit CProjectPackager(CPressyardDoc& document) : m_document(document) {}

    // Builds the package for the archive path strLocation; the task file is named by strTitle (made safe)
    // plus ".qzt". bCopyDrawings copies the task's drawing files
    // into "Drawing" and saves the task file with the paths they will have beside the unpacked archive.
    // Progress records go to the report (flushed as they come) and steps to the meter. False, with
    // LastError() saying why, when no archive was made; nothing is then left at the location.
    bool Run(const QString& strLocation, const QString& strDescription, const QString& strTitle,
             bool bCopyDrawings, CReport& report, CHostAppProgressMeter* pMeter = nullptr);

    const QString& LastError() const { return m_strError; }
    // Where the archive was copied: the location, or a renamed copy beside a file already there.
    const QString& ArchivePath() const { return m_strArchivePath; }
    // The working folder of the last run (gone after the run).
    const QString& WorkingFolder() const { return m_strWorkingFolder; }

    // The package name: the location's file name up to its first ".", made safe as a file name.
    static QString PackageName(const QString& strLocation);
    // A name usable as one file name: separators, ".." and the characters no file system takes are
    // replaced, blanks and dots trimmed at the ends; "Task" when nothing is left.
    static QString SafeFileName(const QString& strName);
    // The file name of a stored path, with either separator.
    static QString FileNameOf(const QString& strPath);
    // The description as "readme.txt" holds it: every line feed as carriage return and line feed, in
    // code page 936; characters that page lacks become "?".
    static QByteArray ReadmeBytes(const QString& strDescription);
    // A path in strFolder for strFileName that no file takes yet: the name itself, else "name (2).ext" ...
    static QString FreeNameIn(const QString& strFolder, const QString& strFileName);

private:
    bool Fail(const QString& strError);

    CPressyardDoc& m_document;
    QString m_strError;
    QString m_strArchivePath;
    QString m_strWorkingFolder;
};
