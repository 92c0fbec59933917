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
    // Our own result for an archive past the entry count or unpacked size it may have.
    static constexpr int ZR_TOOLARGE = 0x40000;
    static constexpr quint64 kDefaultMaxEntries = 100000;
    static constexpr quint64 kDefaultMaxUnpackedBytes = quint64(4) << 30;

    CZipFolderHelper() = default;
    CZipFolderHelper(const CZipFolderHelper&) = delete;
    CZipFolderHelper& operator=(const CZipFolderHelper&) = delete;
    ~CZipFolderHelper();

    // True when the zip file exists afterwards. Links below the folder are left out. Entries are named by the
    // folder's own name and the path below it ("Set1/a.xml", folders with a trailing "/").
    bool ZipFolder(const QString& strFolder, const QString& strZipPath);
    // True when every item was extracted below the folder, which is created with its missing levels.
    // Leading separators and drive letters of stored names are dropped; a name with a ".." component
    // stops the extraction, and so does an existing link on the way to an entry, so nothing is ever
    // written outside the folder. An archive with more entries or more unpacked bytes than the limits
    // stops the extraction too. Names without the UTF-8 flag are in the Chinese page code (CP936).
    bool UnzipToFolder(const QString& strZipPath, const QString& strFolder);

    int LastResult() const { return m_nLastResult; }
    void SetLimits(quint64 nMaxEntries, quint64 nMaxUnpackedBytes)
    {
        m_nMaxEntries = nMaxEntries;
        m_nMaxUnpackedBytes = nMaxUnpackedBytes;
    }

    static bool PathExists(const QString& strPath);
    static bool CreateFolderLevels(const QString& strFolder);
    // The relative path below the target folder for a stored name; empty when the name is unsafe or
    // names nothing.
    static QString SafeRelativeName(const QString& strStoredName);

private:
    void AddFolderContent(const QString& strFolder);
    bool AddEntry(const QString& strEntryName, const QString& strSourcePath, bool bFolder);
    bool ExtractCurrent(const QString& strBase);
    static bool PassesNoLink(const QString& strBase, const QString& strRelative);
    static QString DecodeName(const QByteArray& rawName, bool bUtf8);
    void CloseHandle();

    void* m_hZip = nullptr;
    int m_nMode = ModeNone;
    int m_nLastResult = 0;
    QString m_strFolderPath;
    QString m_strFolderName;
    quint64 m_nMaxEntries = kDefaultMaxEntries;
    quint64 m_nMaxUnpackedBytes = kDefaultMaxUnpackedBytes;
    quint64 m_nUnpackedBytes = 0;
};
