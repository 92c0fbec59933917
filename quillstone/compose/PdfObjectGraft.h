#pragma once

#include "quillstone/reader/PdfPlainPages.h"

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QByteArray>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class QPDF;
struct PdfComposeQpdf;

// Streams of a source taken in another form than stored (grey output's recoloured content streams and
// pictures): the entries of each one's dictionary as the graft's bytes reader gives them (without brackets
// and length, references marked) and its data, stored as those entries' filters say.
struct PdfReplacedStreams
{
    struct Stream
    {
        std::string m_entries;
        std::vector<QPDFObjGen> m_refs;
        std::string m_data;
        // Instead of m_data, data shared with other sources' streams (a picture greyed once for all files
        // that hold it), so that each file's kept grey streams do not hold a copy of it.
        std::shared_ptr<const std::string> m_pShared;
        std::string_view Data() const { return m_pShared ? std::string_view(*m_pShared) : m_data; }
    };
    std::map<QPDFObjGen, Stream> m_streams;
    std::size_t m_nBytes = 0; // of all the streams' data and entries, shared data not counted
};

// Objects serialised for one output file, numbered already: where each lands is told by its entries.
struct PdfChunk
{
    struct Entry
    {
        int m_nObject = 0;
        int m_nType = 1;      // 1: at m_nField2 bytes into the chunk; 2: in an object stream
        qint64 m_nField2 = 0; // offset, or the object stream's number
        int m_nField3 = 0;    // index in the object stream
    };
    QByteArray m_bytes;
    std::vector<Entry> m_entries;
};

// zlib-compressed bytes for a stream with /FlateDecode; throws if compression fails.
std::string DeflatePdfStream(const char* data, std::size_t nSize, int nLevel);
// A name (with or without its slash) as the graft writes names: escaped anew where the syntax needs it.
void AppendPdfName(std::string& out, const std::string& name);
// A number as qpdf writes the reals it makes from doubles (six decimals, trailing zeros cut), and a
// rectangle of four such as an array.
std::string PdfRealText(double d);
std::string PdfRectText(double llx, double lly, double urx, double ury);

// Streams that refer to nothing, shared by the copies written into one output file: a stream met again byte
// for byte (its dictionary's entries as written and its stored data) is written once, and every later copy
// that holds it refers to the first. Kept within a bound of bytes. Used by the one thread that numbers the
// copies, in their order, so that the same copies give the same file.
class CPdfSharedStreams
{
public:
    struct Stream
    {
        int m_nNumber = 0;
        std::string m_entries;
        bool m_bFiltered = false;
        std::string m_data;
    };
    explicit CPdfSharedStreams(std::size_t nMaxBytes = std::size_t(32) << 20) : m_nMaxBytes(nMaxBytes) {}
    // The number of the stream written first, or 0.
    int Find(std::size_t nHash, std::string_view entries, bool bFiltered, std::string_view data) const;
    // Kept unless past the bound: its index, else -1.
    int Add(std::size_t nHash, Stream stream);
    const Stream& At(int i) const { return m_streams[static_cast<std::size_t>(i)]; }

private:
    std::size_t m_nMaxBytes;
    std::size_t m_nBytes = 0;
    std::vector<Stream> m_streams;
    std::multimap<std::size_t, int> m_byHash;
};

// Copies objects of one source document into an output file, renumbered, below qpdf's writer: what the
// roots reach is collected once, then written with numbers from a base the file hands out. Streams keep
// their stored bytes; streams stored without a filter are compressed (but for those too short to gain from
// it). Objects other than streams go into compressed object streams. Pages, page trees and catalogs reached
// from a root are written as null: a copied resource never drags in its document. One graft belongs to the
// thread that uses it. What reads or writes qpdf's objects is in libquillstone_qpdf.so
// (PdfObjectGraftQpdf.cpp), reached through PdfComposeQpdf only once qpdf has read something, so that a graft
// of plain files read from their bytes never loads qpdf.
class CPdfObjectGraft
{
public:
    // Level 1 compresses the short texts of object streams and font maps nearly as tightly as 6 in far less
    // time: most of a small stream's cost is setting up its code tables, not searching for matches.
    explicit CPdfObjectGraft(int nCompressionLevel = 1) : m_nCompressionLevel(nCompressionLevel) {}

    // A value as read from the bytes: written as the graft writes it, each reference marked (kRefMark) and
    // listed in order.
    struct RawValue
    {
        std::string m_text;
        std::vector<QPDFObjGen> m_refs;
    };
    static constexpr char kRefMark = '\x01';
    static constexpr char kItemMark = '\x02';

    // The bytes pdf was read from, kept unchanged while the graft lives: objects other than streams are then
    // read from them directly, which takes a fraction of qpdf's parsing of each. Only for a document whose
    // objects have not been changed since it was read, and not for an encrypted one (ignored then).
    void SetSourceBytes(QPDF& pdf, const char* data, std::size_t nSize);
    // The same for a document whose page tree is read from the bytes too rather than listed by qpdf: pages
    // gets its pages in order, with each page's dictionary as ReadFromBytes gives it in pageDicts. False,
    // with no bytes set, for a tree qpdf might read otherwise (inherited attributes, a page twice, a node
    // that is no page or tree node), and for a document with optional content, whose layers the copy
    // through qpdf carries with their print states.
    bool SetSourceBytesWithPages(QPDF& pdf, const char* data, std::size_t nSize,
                                 std::vector<QPDFObjGen>& pages, std::vector<RawValue>& pageDicts);
    // The same without qpdf, for a plain file whose cross-reference xref read from data: what the bytes'
    // reader refuses is then not read at all, and adding what reaches it throws Unread.
    bool SetSourceBytesWithPages(CPdfPlainXref xref, const char* data, std::size_t nSize,
                                 std::vector<QPDFObjGen>& pages, std::vector<RawValue>& pageDicts);
    // A graft without qpdf reached an object only qpdf could read; the graft is of no further use.
    struct Unread : std::runtime_error
    {
        Unread() : std::runtime_error("object not read") {}
    };
    // Objects changed since pdf was read: they are taken through qpdf. Set before anything is added.
    void SetChangedObjects(std::set<QPDFObjGen> changed) { m_changed = std::move(changed); }
    // Streams read from the bytes in the form replaced gives them instead; kept while the graft lives.
    void SetReplacedStreams(std::shared_ptr<const PdfReplacedStreams> replaced)
    {
        m_pReplaced = std::move(replaced);
    }
    int GetReadFromBytesCount() const { return m_nRead; }

    // Reads an object from the source's bytes (a stream: its dictionary, data gets its stored bytes), pages
    // and tree nodes too. False where only qpdf could read it. bKeep: kept for the copy, which will reach
    // it, so that it is read once.
    bool ReadFromBytes(QPDFObjGen og, RawValue& value, std::string_view* pData = nullptr, bool bKeep = false);
    // A dictionary's entries by key, as ReadFromBytes gives it; false for any other value.
    static bool SplitDictionary(const RawValue& dict, std::map<std::string, RawValue>& entries);
    // The same without copying: each entry's key and value are views into the dictionary's text, which must
    // outlive them, and its references a range of the dictionary's.
    struct RawEntry
    {
        std::string_view m_key;
        std::string_view m_text;
        std::size_t m_nRef = 0;
        std::size_t m_nRefs = 0;
    };
    static bool SplitDictionary(const RawValue& dict, std::vector<RawEntry>& entries);
    // The entry under key (the last, were there two), or an empty one.
    static const RawEntry& EntryOf(const std::vector<RawEntry>& entries, std::string_view key);

    // A new object: dict is a direct dictionary that may refer to the source's objects (collected with it),
    // or, with bRaw, text written as it stands (the caller numbers what it refers to).
    int AddNew(QPDFObjectHandle dict);
    int AddNewStream(QPDFObjectHandle dict, std::string data);
    int AddRaw(std::string text);
    // bFiltered: data is stored as its entries' filters say, not compressed by the graft.
    int AddRawStream(std::string dictEntries, std::string data, bool bFiltered = false);
    // A reference to item nItem of this graft, for the text of raw items: written as the item's number.
    static std::string ItemRef(int nItem);
    // A new stream whose dictionary's entries (without brackets, in key order) are given as ReadFromBytes
    // gives a value, references to the source's objects marked (collected with it); its data is kept by
    // the caller until written, and written as stored where bFiltered.
    int AddReadStream(RawValue dictEntries, std::string_view data, bool bFiltered);
    // A direct value without references, as the graft writes it.
    void AppendDirect(QPDFObjectHandle object, std::string& out) { Unparse(object, out); }

    // The streams read from the bytes that refer to nothing are to be shared with other copies of the same
    // file (CPdfSharedStreams): hashed here, on the thread that prepares the copy.
    void MarkShareableStreams();
    // Once numbered from nBase, before Write: each marked stream met before refers to the first and is not
    // written; the others are added to shared, their indices appended to added.
    void ShareStreams(int nBase, CPdfSharedStreams& shared, std::vector<int>& added);
    // A shared stream written as the graft writes its own, where the copy that held it first was not written.
    void WriteShared(const CPdfSharedStreams::Stream& stream, PdfChunk& chunk);

    // Numbers the file must hand out: objects first, then object streams.
    int GetObjectCount() const { return static_cast<int>(m_items.size()); }
    int GetObjectStreamCount() const;
    // Writes every object: item i becomes nBase + i, object stream k becomes nStreamBase + k.
    void Write(int nBase, int nStreamBase, PdfChunk& chunk);
    // Once numbered: the number a source object copied was written as, or 0 where it was not written.
    int NumberOfSource(QPDFObjGen og) const;

private:
    friend struct PdfComposeQpdf;
    friend struct PdfGraftQpdf;

    struct Item
    {
        QPDFObjectHandle m_object; // an indirect source object, or a new direct dictionary
        std::string m_text;        // raw items: the object or the stream dictionary's entries; objects read
                                   // from the bytes: the object, each reference marked by kRefMark
        std::vector<QPDFObjGen> m_refs; // objects read from the bytes: what each mark refers to
        std::string m_data;             // new streams
        bool m_bNew = false;
        bool m_bRaw = false;
        bool m_bStream = false;
        bool m_bRead = false;          // read from the source's bytes
        bool m_bFiltered = false;      // such a stream's filters, or metadata, keep it as stored
        const char* m_pData = nullptr; // such a stream's stored bytes, in the source's
        std::size_t m_nData = 0;
        bool m_bShareable = false;     // a stream read from the bytes, referring to nothing
        std::size_t m_nShareHash = 0;
        int m_nSameAs = 0;             // the number of the same stream written before, or 0
    };
    // The number an item is written as.
    int NumberOf(int nItem) const
    {
        const int nSame = m_items[static_cast<std::size_t>(nItem)].m_nSameAs;
        return nSame ? nSame : m_nBase + nItem;
    }

    struct Pending
    {
        QPDFObjGen m_og;
        QPDFObjectHandle m_object; // unset when reached from the bytes
    };

    void Reach(QPDFObjectHandle object);
    void Reach(std::vector<Pending>& pending);
    // Where og is stored uncompressed in the source's bytes, or -1.
    qpdf_offset_t OffsetOf(QPDFObjGen og) const;
    bool ReadPageTree(QPDFObjGen root, std::vector<QPDFObjGen>& pages, std::vector<RawValue>& pageDicts);
    void Scan(QPDFObjectHandle object, std::vector<Pending>& pending);
    // Reads og from the source's bytes into item; false when only qpdf can (a stream, an unusual form).
    // bAny: pages and tree nodes too, and not counted.
    bool ReadFromBytes(QPDFObjGen og, Item& item, std::vector<QPDFObjGen>& reach, bool& bNull,
                       bool bAny = false);
    void UseBytes(QPDF& pdf, const char* data, std::size_t nSize);
    void WriteRead(const Item& item, std::string& out) const;
    // Raw text with its item references numbered.
    std::string WithItemRefs(const std::string& text) const;
    // bValue: the object's value even if it is indirect, not a reference to it.
    void Unparse(QPDFObjectHandle object, std::string& out, bool bValue = false);
    void WriteDictEntries(QPDFObjectHandle dict, std::string& out, bool bStream);
    void WriteStream(int nNumber, const std::string& dictEntries, bool bFiltered, const char* data,
                     std::size_t nSize, PdfChunk& chunk);

    int m_nCompressionLevel;
    int m_nBase = 0;
    std::vector<Item> m_items;
    std::map<QPDFObjGen, int> m_index; // -1: written as null
    QPDF* m_pSource = nullptr;         // with bytes to read from:
    const char* m_pBytes = nullptr;
    std::size_t m_nBytes = 0;
    std::map<QPDFObjGen, qpdf_offset_t> m_offsets; // of objects stored uncompressed, or:
    CPdfPlainXref m_xref;                          // without qpdf
    bool m_bPlainXref = false;
    std::set<QPDFObjGen> m_structure; // the catalog and page tree, as qpdf holds them
    std::set<QPDFObjGen> m_changed;
    struct Kept
    {
        Item m_item;
        std::vector<QPDFObjGen> m_reach;
        bool m_bNull = false;
    };
    std::map<QPDFObjGen, Kept> m_kept; // read ahead for the copy
    std::shared_ptr<const PdfReplacedStreams> m_pReplaced;
    int m_nRead = 0;
};
