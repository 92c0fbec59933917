#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>

// Why an OFD package could not be read.
enum class EOfdError
{
    None = 0,
    NotZip,     // no zip archive, or its directory is broken
    TooLarge,   // more entries or more unpacked bytes than a document may have
    NoDocument, // OFD.xml, its document body or its pages are missing
    BadXml,     // a file the document needs is not well-formed XML
    NoPages,
    BadPageSize,
    TimedOut,   // reading took longer than the caller's time
};

// The files of an OFD zip archive, held in memory and read on demand within a budget of unpacked bytes,
// found by name in any case and with either separator. Names are UTF-8 where the archive says so or where
// they decode as such, else GBK. Names that climb out of the archive (`..`) are refused. One thread.
class COfdPackage
{
public:
    // The most an archive may unpack in all and in one file, and how many files it may hold.
    static constexpr qint64 kMaxTotalBytes = qint64(256) * 1024 * 1024;
    static constexpr qint64 kMaxFileBytes = qint64(64) * 1024 * 1024;
    static constexpr int kMaxEntries = 20000;

    COfdPackage();
    ~COfdPackage();
    COfdPackage(const COfdPackage&) = delete;
    COfdPackage& operator=(const COfdPackage&) = delete;

    EOfdError Open(const QByteArray& bytes);
    // A file's name made comparable: separators '/', no leading one, `.` dropped, `..` resolved; empty when
    // it climbs out of the archive.
    static QString Normalize(const QString& strName);
    // Whether the archive holds a file of that (normalized) name.
    bool Has(const QString& strName) const;
    // The file unpacked; false when missing, damaged, encrypted, or past the budget (*pTooLarge then set).
    bool Read(const QString& strName, QByteArray& bytes, bool* pTooLarge = nullptr);
    // The first nBytes of the file (fewer when it is shorter), inflated without the rest; its checksum is
    // not checked. Counts against no budget.
    bool ReadHead(const QString& strName, int nBytes, QByteArray& head);
    // The file's data as the archive stores it, when deflated (raw, without zlib's header): false for a
    // stored file. Unchecked: the caller reads the file whole first, which checks it.
    bool ReadDeflated(const QString& strName, QByteArray& deflated);
    // The same where it lies in the archive's bytes, not copied (valid while the package lives); empty
    // where it is not read in place (ReadDeflated then reads it).
    QByteArrayView DeflatedView(const QString& strName);
    int EntryCount() const { return static_cast<int>(m_entries.size()); }
    // The bytes as minizip reads them (OfdPackage.cpp).
    struct Stream;

private:
    struct Entry
    {
        QString m_strName; // as written, after decoding
        quint64 m_nOffset = 0;
        quint64 m_nSize = 0;
        quint64 m_nCompressed = 0;
        int m_nMethod = 0;
        quint32 m_nCrc = 0;
    };
    bool Inflate(const Entry& entry, QByteArray& bytes, bool* pTooLarge);
    // A deflated file's stored data in the archive's bytes, empty for any other.
    QByteArrayView StoredView(const Entry& entry);
    QByteArray m_bytes;
    void* m_pZip = nullptr;
    std::unique_ptr<Stream> m_pStream;
    // By the lower-case normalized name.
    std::map<QString, Entry> m_entries;
    qint64 m_nUnpacked = 0;
};
