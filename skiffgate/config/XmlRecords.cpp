/*
 * Turns configuration, update and journal records into XML and back. For writing, a record sets
 * values by slash-separated paths in an XmlWriter, which builds a node tree that is then
 * serialized as UTF-8. For reading, XmlReader parses the bytes with pugixml and the record fetches
 * its values through XPath expressions built from the same paths. Field tables pair each element
 * name with a member and serve both directions, while nested records and lists travel as whole
 * elements through AddRecord and ReadRecord. Loading and saving report result codes instead of
 * throwing parse errors.
 */
#include "skiffgate/config/XmlRecords.h"

#include "platform/safefile/SafeFile.h"
#include "skiffgate/config/ResultCodes.h"

#include <QDateTime>
#include <QFileInfo>

#include <pugixml.hpp>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <limits>
#include <vector>

namespace
{
// Shared by all readers in the process and called around each XPath compilation; null means no
// hook.
XmlParser::HookFn g_pfnEnter = nullptr;
XmlParser::HookFn g_pfnLeave = nullptr;

QStringList PathSteps(const QString& strPath)
{
    return strPath.split(u'/', Qt::SkipEmptyParts);
}

// An XPath result is either an attribute or a node. For an element, pugixml's value() is empty, so
// the expression has to select its text node.
QString NodeText(const pugi::xpath_node& node)
{
    if (node.attribute())
        return QString::fromUtf8(node.attribute().value());
    return QString::fromUtf8(node.node().value());
}

QString Num(int32_t n)
{
    return QString::number(static_cast<long long>(n));
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Writer

XmlWriter::XmlWriter()
{
    // This node is only a container: RootElement looks among its children, and its own name is
    // never written out.
    m_root.m_strName = QStringLiteral("/");
}

XmlWriter::XmlWriter(bool bOverwrite) : XmlWriter()
{
    m_bOverwrite = bOverwrite;
}

// Takes the first child element of that name and passes over an attribute with the same name.
// Children are held by unique_ptr, so the returned pointer stays valid when more siblings are
// added.
XmlWriter::Node* XmlWriter::FindOrMake(Node* pParent, const QString& strName)
{
    for (auto& pChild : pParent->m_children)
        if (!pChild->m_bAttribute && pChild->m_strName == strName)
            return pChild.get();
    auto pNode = std::make_unique<Node>();
    pNode->m_strName = strName;
    pParent->m_children.push_back(std::move(pNode));
    return pParent->m_children.back().get();
}

// Steps before the last are reused or created. A last step such as "@id" sets an attribute, which
// is always replaced because an element can't hold two of one name. For an element, the overwrite
// flag decides: setting "/R/A" to "1" and then "2" leaves one A with it and two A siblings without
// it.
void XmlWriter::SetValue(const QString& strPath, const QString& strText, bool bOverwrite)
{
    const QStringList steps = PathSteps(strPath);
    if (steps.isEmpty())
        return;
    Node* pNode = &m_root;
    for (qsizetype i = 0; i + 1 < steps.size(); ++i)
        pNode = FindOrMake(pNode, steps[i]);
    const QString& strLast = steps.last();
    if (strLast.startsWith(u'@'))
    {
        const QString strName = strLast.mid(1);
        for (auto& pChild : pNode->m_children)
        {
            if (pChild->m_bAttribute && pChild->m_strName == strName)
            {
                if (pChild->m_strText != strText)
                    pChild->m_strText = strText;
                return;
            }
        }
        auto pAttr = std::make_unique<Node>();
        pAttr->m_strName = strName;
        pAttr->m_strText = strText;
        pAttr->m_bHasText = true;
        pAttr->m_bAttribute = true;
        pNode->m_children.push_back(std::move(pAttr));
        return;
    }
    if (bOverwrite || m_bOverwrite)
    {
        Node* pChild = FindOrMake(pNode, strLast);
        pChild->m_strText = strText;
        pChild->m_bHasText = true;
        return;
    }
    auto pChild = std::make_unique<Node>();
    pChild->m_strName = strLast;
    pChild->m_strText = strText;
    pChild->m_bHasText = true;
    pNode->m_children.push_back(std::move(pChild));
}

void XmlWriter::AddRecord(const QString& strPath, const XmlSerializable& record)
{
    XmlWriter inner;
    record.WriteXml(inner);
    if (inner.m_root.m_children.empty())
        return;
    std::unique_ptr<Node> pElement;
    for (auto& pChild : inner.m_root.m_children)
    {
        if (!pChild->m_bAttribute)
        {
            pElement = std::move(pChild);
            // The move leaves a null pointer in the inner list, so the loop must not go on to use
            // it.
            break;
        }
    }
    if (!pElement)
        return;
    QStringList steps = PathSteps(strPath);
    if (!steps.isEmpty() && steps.last() == u"*")
        steps.removeLast();
    Node* pNode = &m_root;
    for (const QString& strStep : steps)
        pNode = FindOrMake(pNode, strStep);
    pNode->m_children.push_back(std::move(pElement));
}

// XML allows one root, so only the first element counts and later siblings are not written.
const XmlWriter::Node* XmlWriter::RootElement() const
{
    for (const auto& pChild : m_root.m_children)
        if (!pChild->m_bAttribute)
            return pChild.get();
    return nullptr;
}

// Attributes go first because they belong inside the opening tag; child elements follow, and the
// node's own text comes last. An empty element is written as a pair of tags.
void XmlWriter::WriteElement(const Node& node, QByteArray& sink)
{
    sink += '<';
    sink += node.m_strName.toUtf8();
    for (const auto& pChild : node.m_children)
    {
        if (!pChild->m_bAttribute)
            continue;
        sink += ' ';
        sink += pChild->m_strName.toUtf8();
        sink += "=\"";
        sink += XmlEscapeText(pChild->m_strText).toUtf8();
        sink += '"';
    }
    sink += '>';
    for (const auto& pChild : node.m_children)
        if (!pChild->m_bAttribute)
            WriteElement(*pChild, sink);
    sink += XmlEscapeText(node.m_strText).toUtf8();
    sink += "</";
    sink += node.m_strName.toUtf8();
    sink += '>';
}

// Each source character is handled once, so the "&" of an inserted entity is not escaped again:
// "a&<" becomes "a&amp;&lt;". Both quote characters are covered because attribute values use this
// too.
QString XmlEscapeText(const QString& strText)
{
    QString strOut;
    strOut.reserve(strText.size());
    for (const QChar c : strText)
    {
        switch (c.unicode())
        {
        case u'"':
            strOut += QStringLiteral("&quot;");
            break;
        case u'&':
            strOut += QStringLiteral("&amp;");
            break;
        case u'\'':
            strOut += QStringLiteral("&apos;");
            break;
        case u'<':
            strOut += QStringLiteral("&lt;");
            break;
        case u'>':
            strOut += QStringLiteral("&gt;");
            break;
        default:
            strOut += c;
        }
    }
    return strOut;
}

// ---------------------------------------------------------------------------------------------------------
// Reader

void XmlParser::SetCompileHooks(HookFn pfnEnter, HookFn pfnLeave)
{
    g_pfnEnter = pfnEnter;
    g_pfnLeave = pfnLeave;
}

void XmlParser::EnterCompile()
{
    if (g_pfnEnter)
        g_pfnEnter();
}

void XmlParser::LeaveCompile()
{
    if (g_pfnLeave)
        g_pfnLeave();
}

struct XmlReader::Impl
{
    pugi::xml_document m_doc;
    bool m_bLoaded = false;
    std::unique_ptr<pugi::xpath_query> m_pQuery;
};

XmlReader::XmlReader() : m_p(std::make_unique<Impl>()) {}

// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
XmlReader::~XmlReader() = default;

bool XmlReader::ParseFile(const QString& strPath)
{
    QByteArray bytes;
    if (!QvReadFileNoFollow(strPath, 65536,
                            [&](const char* p, size_t n) { bytes.append(p, static_cast<qsizetype>(n)); }))
    {
        // Drops an earlier document, so that a failed load can't be mistaken for the previous
        // file's content.
        m_p->m_doc.reset();
        m_p->m_bLoaded = false;
        return false;
    }
    return ParseBuffer(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// load_buffer works on its own copy, so the caller's bytes may go away afterwards. The bytes are
// taken as UTF-8 whatever the declaration says, and with parse_default text made only of
// whitespace is discarded.
bool XmlReader::ParseBuffer(const char* pBytes, size_t nLength)
{
    m_p->m_doc.reset();
    m_p->m_pQuery.reset();
    const pugi::xml_parse_result result =
        m_p->m_doc.load_buffer(pBytes, nLength, pugi::parse_default, pugi::encoding_utf8);
    m_p->m_bLoaded = static_cast<bool>(result) && m_p->m_doc.document_element();
    return m_p->m_bLoaded;
}

// Compiles the expression into the reader's single query slot, replacing the previous one, so a
// caller must evaluate before selecting again. A syntax error ends as a false return, and catching
// it here lets LeaveCompile still balance EnterCompile.
bool XmlReader::Select(const QString& strExpression)
{
    m_p->m_pQuery.reset();
    EnterCompile();
    try
    {
        m_p->m_pQuery = std::make_unique<pugi::xpath_query>(strExpression.toUtf8().constData());
    }
    catch (const pugi::xpath_exception&)
    {
        m_p->m_pQuery.reset();
    }
    LeaveCompile();
    return m_p->m_pQuery && *m_p->m_pQuery;
}

// "/Config/GName" is queried as "/Config/GName/text()", while a path ending in an "@" step is used
// as it is. An element without text has no text node and so returns false, just like a missing
// one; strText is then empty. Of several matches the first is taken.
bool XmlReader::ReadText(const QString& strPath, QString& strText)
{
    strText.clear();
    if (!m_p->m_bLoaded)
        return false;
    const QStringList steps = PathSteps(strPath);
    const bool bAttribute = !steps.isEmpty() && steps.last().startsWith(u'@');
    if (!Select(bAttribute ? strPath : strPath + QStringLiteral("/text()")))
        return false;
    const pugi::xpath_node_set nodes = m_p->m_pQuery->evaluate_node_set(m_p->m_doc);
    if (nodes.empty())
        return false;
    strText = NodeText(nodes.first());
    return true;
}

// The output is zeroed before any check, so a false return leaves 0 and not the caller's earlier
// value. Parsing stops at the first character that is no digit: "12ab" gives 12, while "ab" and
// "3000000000" fail.
bool XmlReader::ReadInt(const QString& strPath, int32_t& nValue)
{
    nValue = 0;
    if (StringLength(strPath) <= 0)
        return false;
    QString strText;
    if (!ReadText(strPath, strText))
        return false;
    const QByteArray bytes = strText.toLatin1();
    char* pEnd = nullptr;
    // strtoll sets errno only on failure, so a stale ERANGE would reject a good number.
    errno = 0;
    const long long n = std::strtoll(bytes.constData(), &pEnd, 10);
    // A number beyond the field's range would wrap into another, possibly meaningful, value.
    if (pEnd == bytes.constData() || errno == ERANGE || n < std::numeric_limits<int32_t>::min() ||
        n > std::numeric_limits<int32_t>::max())
        return false;
    nValue = static_cast<int32_t>(n);
    return true;
}

// Returns 0 both for no match and for an expression that does not compile.
double XmlReader::Count(const QString& strPath)
{
    if (!m_p->m_bLoaded || !Select(QStringLiteral("count(%1)").arg(strPath)))
        return 0;
    return m_p->m_pQuery->evaluate_number(m_p->m_doc);
}

double XmlReader::StringLength(const QString& strPath)
{
    if (!m_p->m_bLoaded || !Select(QStringLiteral("string-length(%1)").arg(strPath)))
        return 0;
    return m_p->m_pQuery->evaluate_number(m_p->m_doc);
}

bool XmlReader::ReadRecord(const QString& strPath, XmlSerializable& record, int nIndex)
{
    if (!m_p->m_bLoaded)
        return false;
    QString strExpression = strPath;
    if (nIndex > 0)
        strExpression += QStringLiteral("[%1]").arg(nIndex + 1);
    if (!strPath.endsWith(u'*'))
        strExpression += QStringLiteral("/*");
    if (!Select(strExpression))
        return false;
    const pugi::xpath_node_set nodes = m_p->m_pQuery->evaluate_node_set(m_p->m_doc);
    if (nodes.empty() || !nodes.first().node())
        return false;
    XmlReader fragment;
    // A deep copy into its own document makes the element the root, so the record's paths can
    // start at its own name wherever it was nested.
    fragment.m_p->m_doc.append_copy(nodes.first().node());
    fragment.m_p->m_bLoaded = static_cast<bool>(fragment.m_p->m_doc.document_element());
    if (!fragment.m_p->m_bLoaded)
        return false;
    record.ReadXml(fragment);
    return true;
}

// A file that is missing, unreadable or not well-formed gives kUpdLoadStrategy; an exception while
// the record reads gives kUpdReadXml. ReadXml reports nothing, so kUpdOk does not show that the
// expected fields were present.
int XmlReader::LoadFile(const QString& strPath, XmlSerializable& record)
{
    try
    {
        // exists() follows links and is false for a dangling one; the second test sends such a
        // path on to ParseFile.
        if (!QFileInfo::exists(strPath) && !QvIsSymLink(strPath))
            return kUpdLoadStrategy;
        XmlReader reader;
        if (!reader.ParseFile(strPath))
            return kUpdLoadStrategy;
        record.ReadXml(reader);
        return kUpdOk;
    }
    catch (const std::exception&)
    {
        return kUpdReadXml;
    }
}

int XmlReader::LoadBuffer(const QByteArray& bytes, XmlSerializable& record)
{
    try
    {
        XmlReader reader;
        if (!reader.ParseBuffer(bytes.constData(), static_cast<size_t>(bytes.size())))
            return kUpdLoadStrategy;
        record.ReadXml(reader);
        return kUpdOk;
    }
    catch (const std::exception&)
    {
        return kUpdReadXml;
    }
}

// Returns no bytes at all, not even the declaration, when the record writes no element.
QByteArray XmlFileBytes(const XmlSerializable& record)
{
    XmlWriter writer;
    record.WriteXml(writer);
    QByteArray bytes;
    if (const XmlWriter::Node* pRoot = writer.RootElement())
    {
        bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        XmlWriter::WriteElement(*pRoot, bytes);
    }
    return bytes;
}

int SaveXmlFile(const XmlSerializable& record, const QString& strPath)
{
    // 0 and 19 are the values of kUpdOk and kUpdSaveStrategy.
    return QvWriteFileNoFollow(strPath, XmlFileBytes(record)) ? 0 : 19;
}

// ---------------------------------------------------------------------------------------------------------
// Records

namespace
{
// One element of a record: a text or a whole number, under the record's root element. Written in table
// order; read, an absent or empty text keeps the field's value and an unreadable number keeps its value too.
template <class T> struct Field
{
    const char* pszName;
    // Exactly one of the two member pointers is set, which Text and Number ensure. WriteFields
    // tests pText and ReadFields tests pNumber, so a field with neither would dereference null.
    QString T::*pText;
    int32_t T::*pNumber;
};

template <class T> Field<T> Text(const char* pszName, QString T::*pText)
{
    return Field<T>{pszName, pText, nullptr};
}

template <class T> Field<T> Number(const char* pszName, int32_t T::*pNumber)
{
    return Field<T>{pszName, nullptr, pNumber};
}

QString FieldPath(const char* pszRoot, const char* pszName)
{
    return QStringLiteral("/%1/%2").arg(QLatin1String(pszRoot), QLatin1String(pszName));
}

template <class T>
void WriteFields(XmlWriter& w, const char* pszRoot, const T& record, const std::vector<Field<T>>& fields)
{
    for (const Field<T>& f : fields)
        w.SetValue(FieldPath(pszRoot, f.pszName), f.pText ? record.*f.pText : Num(record.*f.pNumber));
}

// Fields are found by path, so their order in the file does not matter. Text missing from the file
// leaves the member as it was, including a value from an earlier read into the same object.
template <class T>
void ReadFields(XmlReader& r, const char* pszRoot, T& record, const std::vector<Field<T>>& fields)
{
    for (const Field<T>& f : fields)
    {
        if (f.pNumber)
        {
            // The member is passed directly, so ReadInt's initial zeroing applies to it.
            r.ReadInt(FieldPath(pszRoot, f.pszName), record.*f.pNumber);
            continue;
        }
        // ReadText clears its output first; the local string keeps that away from the member.
        QString strText;
        if (r.ReadText(FieldPath(pszRoot, f.pszName), strText) && !strText.isEmpty())
            record.*f.pText = strText;
    }
}

// A list of records, each an element under strList ("/Root/List/*"), replacing what the list held.
template <class T> void ReadRecordList(XmlReader& r, const QString& strList, QList<T>& list)
{
    list.clear();
    const int n = static_cast<int>(r.Count(strList));
    for (int i = 0; i < n; ++i)
    {
        // A fresh record for each position, so nothing carries over from the one before. It is
        // appended whatever ReadRecord returns, which keeps the list as long as the count.
        T record;
        r.ReadRecord(strList, record, i);
        list.append(record);
    }
}

// The tables of the records' plain elements, in the order they are written.
const std::vector<Field<LauncherCfg>>& LauncherFields()
{
    using R = LauncherCfg;
    // The strings are the element names in the file. Changing a spelling, even "DownloadCach",
    // would leave that field unread in files already written.
    static const std::vector<Field<R>> fields = {
        Text("Companion", &R::Companion),
        Text("GName", &R::GName),
        Text("LName", &R::LName),
        Text("EName", &R::EName),
        Text("LaunchTargetPath", &R::LaunchTargetPath),
        Text("AutoUpdate", &R::AutoUpdate),
        Text("DownloadCach", &R::DownloadCach),
        Text("RollBackPath", &R::RollBackPath),
    };
    return fields;
}

const std::vector<Field<UpdProductInfo>>& ProductFields()
{
    using R = UpdProductInfo;
    static const std::vector<Field<R>> fields = {
        Text("Name", &R::Name),
        Text("Version", &R::Version),
        Text("ReleaseDate", &R::ReleaseDate),
        Text("Declare", &R::Declare),
        Text("PrevVersion", &R::PrevVersion),
        Text("PrevReleaseDate", &R::PrevReleaseDate),
        Text("UserVersion", &R::UserVersion),
    };
    return fields;
}

// SHA256 is not in the table: it is written only when present.
const std::vector<Field<UpdFileInfo>>& FileFields()
{
    using R = UpdFileInfo;
    static const std::vector<Field<R>> fields = {
        Text("SourcePath", &R::SourcePath),
        Text("Version", &R::Version),
        Text("TargetPath", &R::TargetPath),
        Text("NewFolder", &R::NewFolder),
        Text("MD5", &R::MD5),
        Number("UpdateMode", &R::UpdateMode),
        Number("FileState", &R::FileState),
    };
    return fields;
}

const std::vector<Field<UpdateStrategy>>& StrategyFields()
{
    using R = UpdateStrategy;
    static const std::vector<Field<R>> fields = {
        Text("DownLoadBeginEvent", &R::DownLoadBeginEvent),
        Text("DownLoadEndEvent", &R::DownLoadEndEvent),
        Text("UpdateBeginEvent", &R::UpdateBeginEvent),
        Text("UpdateEndEvent", &R::UpdateEndEvent),
    };
    return fields;
}

const std::vector<Field<LogRecord>>& LogRecordFields()
{
    using R = LogRecord;
    static const std::vector<Field<R>> fields = {
        Text("SourcePath", &R::SourcePath), Text("BackupPath", &R::BackupPath),
        Text("Version", &R::Version),       Text("TargetPath", &R::TargetPath),
        Text("NewFolder", &R::NewFolder),   Number("EventMode", &R::EventMode),
        Number("Result", &R::Result),
    };
    return fields;
}

// End is not in the table: it follows the list of records.
const std::vector<Field<LogFile>>& LogFileFields()
{
    using R = LogFile;
    static const std::vector<Field<R>> fields = {
        Text("Date", &R::Date),
        Text("CurVersion", &R::CurVersion),
        Text("UserVersion", &R::UserVersion),
    };
    return fields;
}
} // namespace

void LauncherCfg::WriteXml(XmlWriter& w) const
{
    WriteFields(w, "Config", *this, LauncherFields());
}

void LauncherCfg::ReadXml(XmlReader& r)
{
    ReadFields(r, "Config", *this, LauncherFields());
}

void UpdProductInfo::WriteXml(XmlWriter& w) const
{
    WriteFields(w, "UpdProduct", *this, ProductFields());
    // Not in the table: written only when present, so journals and older descriptions keep their layout.
    if (!Kind.isEmpty())
        w.SetValue(QStringLiteral("/UpdProduct/Kind"), Kind);
    if (!LowestSystemVersion.isEmpty())
        w.SetValue(QStringLiteral("/UpdProduct/LowestSystemVersion"), LowestSystemVersion);
}

void UpdProductInfo::ReadXml(XmlReader& r)
{
    ReadFields(r, "UpdProduct", *this, ProductFields());
    // The same two names as in WriteXml; a file without them leaves both members unchanged.
    ReadFields(r, "UpdProduct", *this,
               {Text("Kind", &UpdProductInfo::Kind),
                Text("LowestSystemVersion", &UpdProductInfo::LowestSystemVersion)});
}

void UpdFileInfo::WriteXml(XmlWriter& w) const
{
    WriteFields(w, "UpdFileInfo", *this, FileFields());
    if (!SHA256.isEmpty())
        w.SetValue(QStringLiteral("/UpdFileInfo/SHA256"), SHA256);
}

void UpdFileInfo::ReadXml(XmlReader& r)
{
    ReadFields(r, "UpdFileInfo", *this, FileFields());
    ReadFields(r, "UpdFileInfo", *this, {Text("SHA256", &UpdFileInfo::SHA256)});
}

// The product must be written first: ReadXml takes the first child of the root as the product.
// Were a plain field first, its element would be handed to UpdProduct, which would find none of
// its paths there and keep its old values.
void UpdateStrategy::WriteXml(XmlWriter& w) const
{
    w.AddRecord(QStringLiteral("/UpdateStrategy/*"), UpdProduct);
    WriteFields(w, "UpdateStrategy", *this, StrategyFields());
    // An empty list writes no UpdFileInfos element; on reading the count is then 0 and the list
    // ends up empty.
    for (const UpdFileInfo& info : UpdFileInfos)
        w.AddRecord(QStringLiteral("/UpdateStrategy/UpdFileInfos/*"), info);
}

void UpdateStrategy::ReadXml(XmlReader& r)
{
    r.ReadRecord(QStringLiteral("/UpdateStrategy/*"), UpdProduct, 0);
    ReadFields(r, "UpdateStrategy", *this, StrategyFields());
    ReadRecordList(r, QStringLiteral("/UpdateStrategy/UpdFileInfos/*"), UpdFileInfos);
}

void LogRecord::WriteXml(XmlWriter& w) const
{
    WriteFields(w, "LogRecord", *this, LogRecordFields());
}

void LogRecord::ReadXml(XmlReader& r)
{
    ReadFields(r, "LogRecord", *this, LogRecordFields());
}

// As in UpdateStrategy, the product has to be the first child because ReadXml picks it by
// position.
void LogFile::WriteXml(XmlWriter& w) const
{
    w.AddRecord(QStringLiteral("/LogFile/*"), UpdProduct);
    WriteFields(w, "LogFile", *this, LogFileFields());
    for (const LogRecord& record : LogRecords)
        w.AddRecord(QStringLiteral("/LogFile/LogRecords/*"), record);
    w.SetValue(QStringLiteral("/LogFile/End"), End);
}

void LogFile::ReadXml(XmlReader& r)
{
    r.ReadRecord(QStringLiteral("/LogFile/*"), UpdProduct, 0);
    ReadFields(r, "LogFile", *this, LogFileFields());
    ReadRecordList(r, QStringLiteral("/LogFile/LogRecords/*"), LogRecords);
    // Read by name, so its place after the records matters only to the written layout.
    ReadFields(r, "LogFile", *this, {Text("End", &LogFile::End)});
}

// Date and time come from one clock reading, so a save at midnight can't pair the old day with the
// new hour.
void LogFile::StampDate()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    Date = QString::asprintf("%4d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
}

// Each save replaces Date, so a value loaded from a file does not survive being saved again.
int LogFile::SaveToFile(const QString& strPath)
{
    StampDate();
    return SaveXmlFile(*this, strPath);
}
