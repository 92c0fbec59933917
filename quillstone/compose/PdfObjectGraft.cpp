#include "quillstone/compose/PdfObjectGraft.h"

#include <qpdf/Buffer.hh>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace
{
// As many objects per object stream as readers commonly expect; keeps the index small too.
constexpr int kObjectsPerStream = 100;
// Below this a compressed stream cannot come out shorter: zlib's header and checksum take 6 bytes, the
// filter's name in the dictionary 19.
constexpr std::size_t kMinDeflated = 26;

// One compressor per thread, reset between uses: setting one up and tearing it down for every small
// stream cost more than compressing it.
class CDeflater
{
public:
    CDeflater() = default;
    ~CDeflater()
    {
        if (m_bReady)
            deflateEnd(&m_stream);
    }
    CDeflater(const CDeflater&) = delete;
    CDeflater& operator=(const CDeflater&) = delete;

    std::string Deflate(const char* data, std::size_t nSize, int nLevel)
    {
        if (!m_bReady)
        {
            if (deflateInit(&m_stream, nLevel) != Z_OK)
                throw std::runtime_error("compression failed");
            m_bReady = true;
            m_nLevel = nLevel;
        }
        else if (deflateReset(&m_stream) != Z_OK ||
                 (nLevel != m_nLevel && deflateParams(&m_stream, nLevel, Z_DEFAULT_STRATEGY) != Z_OK))
            throw std::runtime_error("compression failed");
        m_nLevel = nLevel;
        std::string out(deflateBound(&m_stream, static_cast<uLong>(nSize)), '\0');
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_stream.avail_in = static_cast<uInt>(nSize);
        m_stream.next_out = reinterpret_cast<Bytef*>(out.data());
        m_stream.avail_out = static_cast<uInt>(out.size());
        if (deflate(&m_stream, Z_FINISH) != Z_STREAM_END)
            throw std::runtime_error("compression failed");
        out.resize(m_stream.total_out);
        return out;
    }

private:
    z_stream m_stream{};
    bool m_bReady = false;
    int m_nLevel = 0;
};

} // namespace

std::string DeflatePdfStream(const char* data, std::size_t nSize, int nLevel)
{
    thread_local CDeflater deflater;
    return deflater.Deflate(data, nSize, nLevel);
}

namespace
{
void AppendName(std::string& out, const std::string& name)
{
    out += '/';
    for (std::size_t i = name.empty() || name[0] != '/' ? 0 : 1; i < name.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 33 || c > 126 || std::strchr("#()<>[]{}/%", c))
        {
            char hex[4];
            std::snprintf(hex, sizeof hex, "#%02x", c);
            out += hex;
        }
        else
            out += static_cast<char>(c);
    }
}

bool IsDocumentStructure(QPDFObjectHandle object)
{
    if (!object.isDictionary())
        return false;
    QPDFObjectHandle type = object.getKey("/Type");
    return type.isNameAndEquals("/Page") || type.isNameAndEquals("/Pages") ||
           type.isNameAndEquals("/Catalog");
}
} // namespace

int CPdfObjectGraft::AddNew(QPDFObjectHandle dict)
{
    Item item;
    item.m_object = dict;
    item.m_bNew = true;
    const int n = static_cast<int>(m_items.size());
    m_items.push_back(std::move(item));
    Reach(dict);
    return n;
}

int CPdfObjectGraft::AddNewStream(QPDFObjectHandle dict, std::string data)
{
    const int n = AddNew(dict);
    m_items[n].m_bStream = true;
    m_items[n].m_data = std::move(data);
    return n;
}

int CPdfObjectGraft::AddRaw(std::string text)
{
    Item item;
    item.m_text = std::move(text);
    item.m_bRaw = true;
    m_items.push_back(std::move(item));
    return static_cast<int>(m_items.size()) - 1;
}

int CPdfObjectGraft::AddRawStream(std::string dictEntries, std::string data)
{
    const int n = AddRaw(std::move(dictEntries));
    m_items[n].m_bStream = true;
    m_items[n].m_data = std::move(data);
    return n;
}

void CPdfObjectGraft::Reach(QPDFObjectHandle object)
{
    std::vector<QPDFObjectHandle> pending;
    if (object.isIndirect())
        pending.push_back(object);
    else
        Scan(object, pending);
    while (!pending.empty())
    {
        QPDFObjectHandle next = pending.back();
        pending.pop_back();
        const QPDFObjGen og = next.getObjGen();
        if (m_index.count(og))
            continue;
        if (next.isNull() || IsDocumentStructure(next) ||
            (next.isStream() && IsDocumentStructure(next.getDict())))
        {
            m_index.emplace(og, -1);
            continue;
        }
        Item item;
        item.m_object = next;
        item.m_bStream = next.isStream();
        m_index.emplace(og, static_cast<int>(m_items.size()));
        m_items.push_back(std::move(item));
        Scan(next.isStream() ? next.getDict() : next, pending);
    }
}

// Walks what object holds: indirect parts are left for Reach, which numbers each once.
void CPdfObjectGraft::Scan(QPDFObjectHandle object, std::vector<QPDFObjectHandle>& pending)
{
    if (object.isArray())
    {
        for (auto& item : object.aitems())
        {
            if (item.isIndirect())
                pending.push_back(item);
            else if (item.isArray() || item.isDictionary())
                Scan(item, pending);
        }
    }
    else if (object.isDictionary())
    {
        for (auto& [key, value] : object.getDictAsMap())
        {
            if (value.isIndirect())
                pending.push_back(value);
            else if (value.isArray() || value.isDictionary())
                Scan(value, pending);
        }
    }
}

void CPdfObjectGraft::Unparse(QPDFObjectHandle object, std::string& out, bool bValue)
{
    if (!bValue && object.isIndirect())
    {
        const auto it = m_index.find(object.getObjGen());
        if (it == m_index.end() || it->second < 0)
            out += "null";
        else
            out += std::to_string(m_nBase + it->second) + " 0 R";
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
        out += object.unparse();
        break;
    case ::ot_name:
        AppendName(out, object.getName());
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
        WriteDictEntries(object, out, false);
        out += ">>";
        break;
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
        AppendName(out, key);
        out += ' ';
        Unparse(value, out);
    }
}

void CPdfObjectGraft::WriteStream(int nNumber, const std::string& dictEntries, bool bFiltered,
                                  const char* data, std::size_t nSize, PdfChunk& chunk)
{
    chunk.m_entries.push_back({nNumber, 1, chunk.m_bytes.size(), 0});
    std::string compressed;
    const bool bDeflate = !bFiltered && nSize >= kMinDeflated;
    if (bDeflate)
    {
        compressed = DeflatePdfStream(data, nSize, m_nCompressionLevel);
        data = compressed.data();
        nSize = compressed.size();
    }
    std::string head = std::to_string(nNumber) + " 0 obj\n<<" + dictEntries;
    if (bDeflate)
        head += "/Filter/FlateDecode";
    head += "/Length " + std::to_string(nSize) + ">>\nstream\n";
    chunk.m_bytes.append(head.data(), static_cast<qsizetype>(head.size()));
    chunk.m_bytes.append(data, static_cast<qsizetype>(nSize));
    chunk.m_bytes.append("\nendstream\nendobj\n");
}

int CPdfObjectGraft::GetObjectStreamCount() const
{
    int nPlain = 0;
    for (const Item& item : m_items)
        nPlain += item.m_bStream ? 0 : 1;
    return (nPlain + kObjectsPerStream - 1) / kObjectsPerStream;
}

void CPdfObjectGraft::Write(int nBase, int nStreamBase, PdfChunk& chunk)
{
    m_nBase = nBase;
    std::string header;
    std::string body;
    int nInStream = 0;
    int nStream = 0;
    auto flushObjectStream = [&]
    {
        if (nInStream == 0)
            return;
        header += '\n';
        const std::string data = header + body;
        const std::string entries =
            "/Type/ObjStm/N " + std::to_string(nInStream) + "/First " + std::to_string(header.size());
        WriteStream(nStreamBase + nStream, entries, false, data.data(), data.size(), chunk);
        ++nStream;
        nInStream = 0;
        header.clear();
        body.clear();
    };

    for (std::size_t i = 0; i < m_items.size(); ++i)
    {
        Item& item = m_items[i];
        const int nNumber = nBase + static_cast<int>(i);
        if (!item.m_bStream)
        {
            chunk.m_entries.push_back({nNumber, 2, nStreamBase + nStream, nInStream});
            header += (nInStream ? " " : "") + std::to_string(nNumber) + ' ' + std::to_string(body.size());
            if (item.m_bRaw)
                body += item.m_text;
            else
                Unparse(item.m_object, body, true);
            body += '\n';
            if (++nInStream == kObjectsPerStream)
                flushObjectStream();
            continue;
        }
        std::string entries;
        bool bFiltered = false;
        if (item.m_bRaw)
            entries = item.m_text;
        else
        {
            QPDFObjectHandle dict = item.m_bNew ? item.m_object : item.m_object.getDict();
            WriteDictEntries(dict, entries, true);
            bFiltered = dict.hasKey("/Filter") || dict.hasKey("/DecodeParms");
            // Metadata stays readable to tools that look for it without decoding.
            if (dict.getKey("/Type").isNameAndEquals("/Metadata"))
                bFiltered = true;
        }
        if (item.m_bNew || item.m_bRaw)
            WriteStream(nNumber, entries, bFiltered, item.m_data.data(), item.m_data.size(), chunk);
        else
        {
            // Stored bytes, decrypted but not decoded.
            const std::shared_ptr<Buffer> data = item.m_object.getRawStreamData();
            WriteStream(nNumber, entries, bFiltered, reinterpret_cast<const char*>(data->getBuffer()),
                        data->getSize(), chunk);
        }
    }
    flushObjectStream();
}
