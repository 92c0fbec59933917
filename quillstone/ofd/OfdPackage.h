#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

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
    TimedOut,     // reading took longer than the caller's time
    TooManyPages, // more pages than the caller's bound (COfdReader::SetMaxPages)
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
    // The name's key as Normalize(name).toLower() makes it: the file's own key, shared, where the archive
    // holds the file.
    QString Key(const QString& strName) const;
    // The file unpacked; false when missing, damaged, encrypted, or past the budget (*pTooLarge then set).
    bool Read(const QString& strName, QByteArray& bytes, bool* pTooLarge = nullptr);
    // The first nBytes of the file (fewer when it is shorter): of the whole file where it inflates whole to
    // the directory's size and checksum (kept a thread as Read keeps it), else inflated without the rest,
    // its checksum then not checked. Counts against no budget.
    bool ReadHead(const QString& strName, int nBytes, QByteArray& head);
    // The file's data as the archive stores it, when deflated (raw, without zlib's header): false for a
    // stored file. Unchecked: the caller reads the file whole first, which checks it.
    bool ReadDeflated(const QString& strName, QByteArray& deflated);
    // The same where it lies in the archive's bytes, not copied (valid while the package lives); empty
    // where it is not read in place (ReadDeflated then reads it).
    QByteArrayView DeflatedView(const QString& strName);
    // The stored data of the file as kept on this thread (shared, not copied) once this package has read
    // the file and found it kept, or kept it: empty before. Buffers shared this way are the same bytes
    // when their data is the same memory (OfdSameBytes).
    QByteArray KeptStored(const QString& strName) const;
    int EntryCount() const { return static_cast<int>(m_entries.size()); }
    // The bytes as minizip reads them (OfdPackage.cpp).
    struct Stream;

    // A file as the archive's directory lists it, its name not yet decoded.
    struct DirectoryEntry
    {
        QByteArray m_name;     // up to its first NUL, at most 1023 bytes
        quint64 m_nRecord = 0; // its record in the directory, as minizip's offsets count
        quint64 m_nLocal = 0;  // its local header
        quint64 m_nSize = 0;
        quint64 m_nCompressed = 0;
        int m_nMethod = 0;
        int m_nFlags = 0;
        quint32 m_nCrc = 0;
        int m_nNameLength = 0; // as the directory gives it
        qint64 m_nData = -1;   // where its stored data begins, -1 when minizip would not open it
    };
    // The directory of a plain archive read where it lies: false for any other (ZIP64, several disks, data
    // before the archive, a directory or record out of place), which minizip then lists. Where this reads
    // an archive, minizip lists the same files at the same places (fuzz_ofd_reader compares the two).
    static bool ReadPlainDirectory(QByteArrayView bytes, std::vector<DirectoryEntry>& entries);
    // minizip's listing of the same, for that comparing: false where minizip refuses the archive.
    static bool ReadDirectoryWithMinizip(const QByteArray& bytes, std::vector<DirectoryEntry>& entries);

private:
    struct Entry
    {
        QString m_strName; // as written, after decoding
        quint64 m_nOffset = 0;
        quint64 m_nSize = 0;
        quint64 m_nCompressed = 0;
        int m_nMethod = 0;
        quint32 m_nCrc = 0;
        // Where the stored data begins when the directory was read in place; -1 where minizip finds it.
        qint64 m_nData = -1;
    };
    // Names compared as the lower-case keys are, a name of plain ASCII lowered as it is compared.
    struct KeyLess
    {
        using is_transparent = void;
        struct Ascii
        {
            QStringView m_name;
        };
        bool operator()(const QString& a, const QString& b) const { return a < b; }
        bool operator()(const QString& a, Ascii b) const;
        bool operator()(Ascii a, const QString& b) const;
    };
    using Entries = std::map<QString, Entry, KeyLess>;
    Entries::const_iterator Find(const QString& strName) const;
    bool OpenZip();
    // minizip's listing, each file given to add, which stops it when the archive holds too many (TooLarge).
    bool ListWithMinizip(const std::function<bool(const DirectoryEntry&)>& add, EOfdError& eError);
    // False when the archive now holds more files than it may.
    bool AddEntry(const DirectoryEntry& entry);
    bool Inflate(const Entry& entry, QByteArray& bytes, bool* pTooLarge);
    // Deflated data inflated in one call to the directory's size and checksum; false for any other.
    static bool InflateWhole(const Entry& entry, QByteArrayView stored, QByteArray& bytes);
    // The same, or as unpacked lately on this thread, counting against no budget.
    bool ReadWhole(const Entry& entry, QByteArray& bytes);
    // A file found kept on this thread (or kept): its stored data and bytes, shared with what is kept. A
    // file read again (the check and the drawing both read a font) is not compared whole again; what the
    // package holds of it is freed with the package.
    struct Matched
    {
        QByteArray m_stored;
        QByteArray m_bytes;
    };
    // Kept on this thread for the archives after, found by its stored data.
    static Matched Keep(QByteArrayView stored, const Entry& entry, const QByteArray& bytes);
    // A deflated file's stored data in the archive's bytes, empty for any other.
    QByteArrayView StoredView(const Entry& entry);
    QByteArray m_bytes;
    // The directory was read in place: minizip is opened only where it must read a file.
    bool m_bPlain = false;
    void* m_pZip = nullptr;
    std::unique_ptr<Stream> m_pStream;
    // By the lower-case normalized name.
    Entries m_entries;
    qint64 m_nUnpacked = 0;
    // The files this package has found kept on this thread (or kept), by their offset.
    std::map<quint64, Matched> m_matched;
    const Matched* MatchedOf(const Entry& entry) const;
    // The file found among those kept on this thread, by its stored data compared whole.
    bool FindKept(const Entry& entry, QByteArrayView stored, QByteArray& bytes);
};

// Whether two byte strings are alike: at once where both share one buffer (the buffers of QByteArray are
// never changed while shared), else compared whole.
inline bool OfdSameBytes(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && (a.data() == b.data() || a == b);
}
