// The graft's side that reads and writes what qpdf holds (see PdfObjectGraft.h): in libquillstone_qpdf.so.

#include "quillstone/compose/PdfComposeQpdf.h"
#include "quillstone/compose/PdfObjectGraft.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>

namespace
{
// Bounds the climb through /Parent that SetSourceBytes makes from a page, so that a very deep tree
// cannot hold it up.
constexpr int kMaxDepth = 100;

// Reach leaves out what this accepts, and references to it become null. Without that, one /Parent
// or /Dest entry leading to a page would pull the source's page tree into the output.
bool IsDocumentStructure(QPDFObjectHandle object)
{
    if (!object.isDictionary())
        return false;
    QPDFObjectHandle type = object.getKey("/Type");
    return type.isNameAndEquals("/Page") || type.isNameAndEquals("/Pages") ||
           type.isNameAndEquals("/Catalog");
}

} // namespace

// The graft's entries in the table of PdfComposeQpdf.h.
struct PdfGraftQpdf
{
    // Takes one pending object: gives it a place in m_items and lets Scan add what it refers to.
    // An object must come here once only, since a second visit would append another item while
    // m_index kept the first place.
    static void Reach(CPdfObjectGraft& graft, CPdfObjectGraft::Pending& next,
                      std::vector<CPdfObjectGraft::Pending>& pending)
    {
        const QPDFObjGen og = next.m_og;
        // A pending entry may carry just the object's id; it is then fetched, which needs
        // m_pSource to be set.
        if (!next.m_object.isInitialized())
            next.m_object = graft.m_pSource->getObjectByObjGen(og);
        // A stream handle is not a dictionary to qpdf, so a stream's own dictionary is tested
        // separately.
        if (next.m_object.isNull() || IsDocumentStructure(next.m_object) ||
            (next.m_object.isStream() && IsDocumentStructure(next.m_object.getDict())))
        {
            // The -1 records the object as met but not copied; Unparse turns references to it into
            // null.
            graft.m_index.emplace(og, -1);
            return;
        }
        CPdfObjectGraft::Item item;
        item.m_object = next.m_object;
        item.m_bStream = next.m_object.isStream();
        // The size before push_back is the new item's index: with three items held, this one gets
        // 3.
        graft.m_index.emplace(og, static_cast<int>(graft.m_items.size()));
        graft.m_items.push_back(std::move(item));
        graft.Scan(next.m_object.isStream() ? next.m_object.getDict() : next.m_object, pending);
    }

    static void WriteObject(CPdfObjectGraft& graft, const CPdfObjectGraft::Item& item, std::string& out)
    {
        // Passing true writes the object itself; otherwise an indirect item would come out as a
        // reference to itself.
        graft.Unparse(item.m_object, out, true);
    }

    static void WriteStream(CPdfObjectGraft& graft, const CPdfObjectGraft::Item& item, int nNumber,
                            PdfChunk& chunk)
    {
        std::string entries;
        QPDFObjectHandle object = item.m_object;
        // A new stream's m_object is its dictionary, with the bytes in m_data; a source stream's
        // is the stream, which holds both.
        QPDFObjectHandle dict = item.m_bNew ? object : object.getDict();
        graft.WriteDictEntries(dict, entries, true);
        // Either key marks the data as encoded already. /DecodeParms counts alone too, as a reader
        // would apply it to a filter added later.
        bool bFiltered = dict.hasKey("/Filter") || dict.hasKey("/DecodeParms");
        // Metadata stays readable to tools that look for it without decoding.
        if (dict.getKey("/Type").isNameAndEquals("/Metadata"))
            bFiltered = true;
        if (item.m_bNew)
            graft.WriteStream(nNumber, entries, bFiltered, item.m_data.data(), item.m_data.size(), chunk);
        else
        {
            // Stored bytes, decrypted but not decoded.
            const std::shared_ptr<Buffer> data = object.getRawStreamData();
            graft.WriteStream(nNumber, entries, bFiltered, reinterpret_cast<const char*>(data->getBuffer()),
                              data->getSize(), chunk);
        }
    }

    static bool UnparseString(const std::string& text, std::string& out)
    {
        // parse() throws on malformed text, and valid text may still be another type, such as a
        // number. Both give false with out untouched.
        try
        {
            QPDFObjectHandle string = QPDFObjectHandle::parse(text);
            if (!string.isString())
                return false;
            out += string.unparse();
        }
        catch (const std::exception&)
        {
            return false;
        }
        return true;
    }

    static bool SetSourceBytesWithPages(CPdfObjectGraft& graft, QPDF& pdf, const char* data,
                                        std::size_t nSize, std::vector<QPDFObjGen>& pages,
                                        std::vector<CPdfObjectGraft::RawValue>& pageDicts)
    {
        return graft.SetSourceBytesWithPages(pdf, data, nSize, pages, pageDicts);
    }
};

int CPdfObjectGraft::AddNew(QPDFObjectHandle dict)
{
    Item item;
    item.m_object = dict;
    item.m_bNew = true;
    // Taken before Reach, which appends the objects dict refers to behind this item.
    const int n = static_cast<int>(m_items.size());
    m_items.push_back(std::move(item));
    Reach(dict);
    return n;
}

int CPdfObjectGraft::AddNewStream(QPDFObjectHandle dict, std::string data)
{
    const int n = AddNew(dict);
    // Reached by index because AddNew may have grown m_items and moved its elements.
    m_items[n].m_bStream = true;
    m_items[n].m_data = std::move(data);
    return n;
}

// Clears the state of the last source before setting the new one. The bytes are not copied, so
// data must outlive their use here. A null m_pSource afterwards tells the callers that the bytes
// cannot be used.
void CPdfObjectGraft::UseBytes(QPDF& pdf, const char* data, std::size_t nSize)
{
    m_pSource = nullptr;
    m_pBytes = nullptr;
    m_offsets.clear();
    m_xref = CPdfPlainXref();
    m_bPlainXref = false;
    m_structure.clear();
    m_kept.clear();
    // In an encrypted file the stored strings and streams are ciphertext, so its bytes cannot be
    // copied as they stand.
    if (pdf.isEncrypted() || !data)
        return;
    for (const auto& [og, entry] : pdf.getXRefTable())
    {
        // Type 1 entries lie at a byte offset of their own; objects inside object streams do not.
        // With nSize 1000, offset 999 is kept and 1000 is dropped.
        if (entry.getType() == 1 && entry.getOffset() >= 0 &&
            static_cast<std::size_t>(entry.getOffset()) < nSize)
            m_offsets.emplace(og, entry.getOffset());
    }
    m_pSource = &pdf;
    m_pBytes = data;
    m_nBytes = nSize;
}

void CPdfObjectGraft::SetSourceBytes(QPDF& pdf, const char* data, std::size_t nSize)
{
    UseBytes(pdf, data, nSize);
    if (!m_pSource)
        return;
    // qpdf may have mended the page tree while listing the pages; what it holds is what counts there.
    m_structure.insert(pdf.getRoot().getObjGen());
    for (QPDFObjectHandle node : pdf.getAllPages())
    {
        // Climbs until a node is already known. Of two pages under one /Pages node, the first adds
        // itself and the parent, the second only itself. This also ends a loop of parents.
        for (int i = 0; i < kMaxDepth && node.isIndirect() && m_structure.insert(node.getObjGen()).second;
             ++i)
            node = node.getKey("/Parent");
    }
}

bool CPdfObjectGraft::SetSourceBytesWithPages(QPDF& pdf, const char* data, std::size_t nSize,
                                              std::vector<QPDFObjGen>& pages,
                                              std::vector<RawValue>& pageDicts)
{
    UseBytes(pdf, data, nSize);
    QPDFObjectHandle root = pdf.getTrailer().getKey("/Root");
    if (m_pSource && root.isIndirect() && ReadPageTree(root.getObjGen(), pages, pageDicts))
        return true;
    // Null data makes UseBytes stop after clearing, so a failed read leaves no source set.
    UseBytes(pdf, nullptr, 0);
    return false;
}

void CPdfObjectGraft::Reach(QPDFObjectHandle object)
{
    std::vector<Pending> pending;
    if (object.isIndirect())
        pending.push_back({object.getObjGen(), object});
    else
        Scan(object, pending);
    Reach(pending);
}

// Walks what object holds: indirect parts are left for Reach, which numbers each once.
void CPdfObjectGraft::Scan(QPDFObjectHandle object, std::vector<Pending>& pending)
{
    if (object.isArray())
    {
        for (auto& item : object.aitems())
        {
            // Tested first because isArray() and isDictionary() look through a reference:
            // recursing there would copy shared objects twice and never end on a cycle.
            if (item.isIndirect())
                pending.push_back({item.getObjGen(), item});
            else if (item.isArray() || item.isDictionary())
                Scan(item, pending);
        }
    }
    else if (object.isDictionary())
    {
        for (auto& [key, value] : object.getDictAsMap())
        {
            if (value.isIndirect())
                pending.push_back({value.getObjGen(), value});
            else if (value.isArray() || value.isDictionary())
                Scan(value, pending);
        }
    }
}

void CPdfObjectGraft::Unparse(QPDFObjectHandle object, std::string& out, bool bValue)
{
    // bValue covers the outermost object alone; the nested calls omit it, so indirect parts become
    // references in the output's numbering.
    if (!bValue && object.isIndirect())
    {
        const auto it = m_index.find(object.getObjGen());
        if (it == m_index.end() || it->second < 0)
            out += "null";
        else
            out += std::to_string(NumberOf(it->second)) + " 0 R";
        return;
    }
    switch (object.getTypeCode())
    {
    case ::ot_boolean:
        out += object.getBoolValue() ? "true" : "false";
        break;
    case ::ot_integer:
        out += std::to_string(object.getIntValue());
        break;
    case ::ot_real:
    case ::ot_string:
        // unparse() of an indirect object is a reference to it, which would be the source's number.
        out += object.unparseResolved();
        break;
    case ::ot_name:
        AppendPdfName(out, object.getName());
        break;
    case ::ot_array:
    {
        out += '[';
        bool bFirst = true;
        for (auto& item : object.aitems())
        {
            if (!bFirst)
                out += ' ';
            bFirst = false;
            Unparse(item, out);
        }
        out += ']';
        break;
    }
    case ::ot_dictionary:
        out += "<<";
        // Outside a stream's dictionary /Length is ordinary data, so it is kept.
        WriteDictEntries(object, out, false);
        out += ">>";
        break;
    // Null ends here, as does a stream, which cannot be written inside another object.
    default:
        out += "null";
        break;
    }
}

void CPdfObjectGraft::WriteDictEntries(QPDFObjectHandle dict, std::string& out, bool bStream)
{
    for (auto& [key, value] : dict.getDictAsMap())
    {
        // A stream's length is the writer's; null means the key is absent.
        if ((bStream && key == "/Length") || (!value.isIndirect() && value.isNull()))
            continue;
        AppendPdfName(out, key);
        out += ' ';
        Unparse(value, out);
    }
}

void FillGraftQpdf(PdfComposeQpdf& table)
{
    table.Reach = &PdfGraftQpdf::Reach;
    table.WriteObject = &PdfGraftQpdf::WriteObject;
    table.WriteStream = &PdfGraftQpdf::WriteStream;
    table.UnparseString = &PdfGraftQpdf::UnparseString;
    table.SetSourceBytesWithPages = &PdfGraftQpdf::SetSourceBytesWithPages;
}
