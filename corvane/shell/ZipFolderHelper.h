#pragma once

#include <QString>

// Packs one folder with everything below it into a zip file and unpacks a zip file into a folder, for
// configuration and task packages. A plain local object of the thread that uses it; the last result of
// the zip library stays in the object after a failure.
class CZipFolderHelper
{
public:
    enum
    {
        ModeNone = 0,
        ModeUnzip = 1,
        ModeZip = 2,
    };
    // Results the zip library gives for a missing handle and for a handle of the other mode.
    static constexpr int ZR_ARGS = 0x10000;
    static constexpr int ZR_NOTMMAP = 0x80000;
    // Our own result for an entry whose name would leave the target folder.
    static constexpr int ZR_UNSAFENAME = 0x20000;

    CZipFolderHelper() = default;
    CZipFolderHelper(const CZipFolderHelper&) = delete;
    CZipFolderHelper& operator=(const CZipFolderHelper&) = delete;
    ~CZipFolderHelper();

    // True when the zip file exists afterwards. Entries are named by the folder's own name and the path
    // below it ("Set1/a.xml", folders with a trailing "/").
    bool ZipFolder(const QString& strFolder, const QString& strZipPath);
    // True when every item was extracted below the folder, which is created with its missing levels.
    // Leading separators and drive letters of stored names are dropped; a name with a ".." component
    // stops the extraction, so nothing is ever written outside the folder.
    bool UnzipToFolder(const QString& strZipPath, const QString& strFolder);

    int LastResult() const { return m_nLastResult; }

    static bool PathExists(const QString& strPath);
    static bool CreateFolderLevels(const QString& strFolder);
    // The relative path below the target folder for a stored name; empty when the name is unsafe or
    // names nothing.
    static QString SafeRelativeName(const QString& strStoredName);

private:
    void AddFolderContent(const QString& strFolder);
    bool AddEntry(const QString& strEntryName, const QString& strSourcePath, bool bFolder);
    bool ExtractCurrent(const QString& strBase);
    void CloseHandle();

    void* m_hZip = nullptr;
    int m_nMode = ModeNone;
    int m_nLastResult = 0;
    QString m_strFolderPath;
    QString m_strFolderName;
};
