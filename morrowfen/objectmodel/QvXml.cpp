/*
 * Builds, parses and saves the XML trees of the object model with pugixml. The Append functions
 * put each element's layout into the tree as text nodes before the element itself, so the saved
 * bytes are the tree's own. The four loaders end in one parser call each and share the same base
 * options, and the file variants only read the bytes and pass them on. SaveFile gets its bytes
 * from SaveString, and number conversion is left to QvNumber.
 */
#include "morrowfen/objectmodel/QvXml.h"

#include "morrowfen/objectmodel/QvNumber.h"

#include <QFile>
#include <QSaveFile>

#include <cstring>
#include <string>

namespace
{
// Entities other than the five predefined ones are never expanded; a DOCTYPE is skipped, not followed.
constexpr unsigned kParseOptions = pugi::parse_default & ~pugi::parse_doctype;
// Raw output keeps pugixml from adding its own indentation on top of the text nodes that already
// carry it.
constexpr unsigned kSaveOptions = pugi::format_raw;
} // namespace

bool QvXml::AppendIndent(pugi::xml_node parent, int nTabs)
{
    pugi::xml_node text = parent.append_child(pugi::node_pcdata);
    if (!text)
        return false;
    // Saving writes tens of thousands of these: the usual depths are taken from one text.
    static constexpr char kIndents[] = "\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    // The array size counts the line feed and the terminator besides the tabs, hence the 2.
    constexpr int kMostTabs = static_cast<int>(sizeof(kIndents)) - 2;
    // A negative depth counts as zero and gives a line feed alone.
    const int nCount = nTabs > 0 ? nTabs : 0;
    if (nCount <= kMostTabs)
    {
        char indent[sizeof(kIndents)];
        // The line feed and nCount tabs are copied, then ended by hand: for 3 tabs, 4 bytes are
        // copied and the terminator goes to index 4. At kMostTabs it lands on the last byte of the
        // buffer.
        std::memcpy(indent, kIndents, static_cast<size_t>(nCount) + 1);
        indent[nCount + 1] = '\0';
        return text.set_value(indent);
    }
    // Deeper levels than the constant text covers are built on the heap.
    std::string indent(1, '\n');
    indent.append(static_cast<size_t>(nCount), '\t');
    return text.set_value(indent.c_str());
}

pugi::xml_node QvXml::AppendField(pugi::xml_node parent, const char* lpszName, int nLevel)
{
    // Children of an element at nLevel stand one tab deeper, so a field of a level 2 element gets
    // a line feed and 3 tabs.
    if (!AppendIndent(parent, nLevel + 1))
        return {};
    return parent.append_child(lpszName);
}

pugi::xml_node QvXml::AppendTextField(pugi::xml_node parent, const char* lpszName, const QString& strText,
                                      int nLevel)
{
    // Most texts are numbers and names in ASCII: those skip the conversion's allocation.
    const qsizetype nLength = strText.size();
    char ascii[128];
    // The strict comparison keeps one byte for the terminator, so 127 characters is the longest
    // text that takes this path.
    if (nLength < static_cast<qsizetype>(sizeof(ascii)))
    {
        const QChar* pChars = strText.constData();
        qsizetype i = 0;
        for (; i < nLength && pChars[i].unicode() < 0x80; ++i)
            ascii[i] = static_cast<char>(pChars[i].unicode());
        // The loop stops early at the first character outside ASCII, and the whole text then goes
        // through the UTF-8 conversion below.
        if (i == nLength)
        {
            ascii[i] = '\0';
            return AppendTextField(parent, lpszName, ascii, nLevel);
        }
    }
    return AppendTextField(parent, lpszName, strText.toUtf8().constData(), nLevel);
}

pugi::xml_node QvXml::AppendTextField(pugi::xml_node parent, const char* lpszName, const char* lpszUtf8,
                                      int nLevel)
{
    pugi::xml_node field = AppendField(parent, lpszName, nLevel);
    // A null or empty text leaves the element without children. When the text node cannot be
    // added, the caller gets an empty node although the element is already in the tree.
    if (field && lpszUtf8 && *lpszUtf8)
    {
        pugi::xml_node text = field.append_child(pugi::node_pcdata);
        if (!text || !text.set_value(lpszUtf8))
            return {};
    }
    return field;
}

bool QvXml::NameIs(pugi::xml_node node, const char* lpszName)
{
    // The match is case-sensitive. An empty node is not of element type, so it answers false, as
    // do text nodes and comments.
    return node.type() == pugi::node_element && std::strcmp(node.name(), lpszName) == 0;
}

QString QvXml::Text(pugi::xml_node node)
{
    // An element without text, or an empty node, gives an empty string, so callers cannot tell the
    // two apart here.
    return QString::fromUtf8(node.text().get());
}

QString QvXml::Name(pugi::xml_node node)
{
    return QString::fromUtf8(node.name());
}

QString QvXml::FormatDouble(double dValue)
{
    return QvNumber::FormatDouble(dValue);
}

QString QvXml::FormatInt(int64_t nValue)
{
    return QvNumber::FormatInt(nValue);
}

bool QvXml::ParseDouble(const QString& strText, double& dValue)
{
    return QvNumber::WholeDouble(strText, dValue);
}

bool QvXml::ParseInt(const QString& strText, int64_t& nValue)
{
    return QvNumber::WholeInt(strText, nValue);
}

bool QvXml::ParseInt(const QString& strText, int& nValue)
{
    return QvNumber::WholeInt(strText, nValue);
}

bool QvXml::LoadFile(pugi::xml_document& doc, const QString& strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return LoadString(doc, file.readAll());
}

bool QvXml::LoadString(pugi::xml_document& doc, const QByteArray& utf8)
{
    // The parser works on its own copy, so the byte array need not outlive the call. What the
    // document held before is discarded, even when parsing fails.
    pugi::xml_parse_result result = doc.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()),
                                                    kParseOptions, pugi::encoding_auto);
    return static_cast<bool>(result);
}

bool QvXml::LoadFileKeepingBlanks(pugi::xml_document& doc, const QString& strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return LoadStringKeepingBlanks(doc, file.readAll());
}

bool QvXml::LoadStringKeepingBlanks(pugi::xml_document& doc, const QByteArray& utf8)
{
    // For example, <a> </a> keeps its single blank, while the line feed and tabs between two
    // sibling elements are dropped.
    pugi::xml_parse_result result =
        doc.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()),
                        kParseOptions | pugi::parse_ws_pcdata_single, pugi::encoding_auto);
    return static_cast<bool>(result);
}

bool QvXml::SaveFile(const pugi::xml_document& doc, const QString& strPath)
{
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The document is printed in full before writing starts, so the byte count can be checked
    // against what was written.
    const QByteArray bytes = SaveString(doc);
    if (file.write(bytes) != bytes.size())
    {
        file.cancelWriting();
        return false;
    }
    // The bytes reach the target path only in commit, so its answer decides whether the save
    // succeeded.
    return file.commit();
}

namespace
{
// Collects the printed text straight into the bytes returned, without a stream and two copies.
class ByteArrayWriter : public pugi::xml_writer
{
public:
    explicit ByteArrayWriter(QByteArray& bytes) : m_bytes(bytes) {}
    // May be called several times for one document, so each piece is appended to the earlier ones.
    void write(const void* pData, size_t nSize) override
    {
        m_bytes.append(static_cast<const char*>(pData), static_cast<qsizetype>(nSize));
    }

private:
    // Held by reference: the byte array must outlive the writer.
    QByteArray& m_bytes;
};
} // namespace

QByteArray QvXml::SaveString(const pugi::xml_node& node)
{
    QByteArray bytes;
    ByteArrayWriter writer(bytes);
    // Unlike saving a document, print adds no XML declaration; one is written only when the tree
    // holds it as a node.
    node.print(writer, "", kSaveOptions, pugi::encoding_utf8);
    // A carriage return in a text would be read back as a line feed; as a character reference it stays.
    // Layout is written with line feeds only, so every carriage return here belongs to a text.
    if (std::memchr(bytes.constData(), '\r', static_cast<size_t>(bytes.size())))
        bytes.replace('\r', "&#13;");
    return bytes;
}
