#include "skiffgate/config/XmlRecords.h"

#include "platform/safefile/SafeFile.h"

#include <QDateTime>
#include <QFileInfo>

#include <pugixml.hpp>

#include <cstdlib>
#include <exception>

namespace
{
XmlParser::HookFn g_pfnEnter = nullptr;
XmlParser::HookFn g_pfnLeave = nullptr;

QStringList PathSteps(const QString& strPath)
{
    return strPath.split(u'/', Qt::SkipEmptyParts);
}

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
    m_root.m_strName = QStringLiteral("/");
}

XmlWriter::XmlWriter(bool bOverwrite) : XmlWriter()
{
    m_bOverwrite = bOverwrite;
}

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

const XmlWriter::Node* XmlWriter::RootElement() const
{
    for (const auto& pChild : m_root.m_children)
        if (!pChild->m_bAttribute)
            return pChild.get();
    return nullptr;
}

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

XmlReader::~XmlReader() = default;

bool XmlReader::ParseFile(const QString& strPath)
{
    QByteArray bytes;
    if (!QvReadFileNoFollow(strPath, 65536,
                            [&](const char* p, size_t n) { bytes.append(p, static_cast<qsizetype>(n)); }))
    {
        m_p->m_doc.reset();
        m_p->m_bLoaded = false;
        return false;
    }
    return ParseBuffer(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool XmlReader::ParseBuffer(const char* pBytes, size_t nLength)
{
    m_p->m_doc.reset();
    m_p->m_pQuery.reset();
    const pugi::xml_parse_result result =
        m_p->m_doc.load_buffer(pBytes, nLength, pugi::parse_default, pugi::encoding_utf8);
    m_p->m_bLoaded = static_cast<bool>(result) && m_p->m_doc.document_element();
    return m_p->m_bLoaded;
}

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
    const long long n = std::strtoll(bytes.constData(), &pEnd, 10);
    if (pEnd == bytes.constData())
        return false;
    nValue = static_cast<int32_t>(n);
    return true;
}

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
    fragment.m_p->m_doc.append_copy(nodes.first().node());
    fragment.m_p->m_bLoaded = static_cast<bool>(fragment.m_p->m_doc.document_element());
    if (!fragment.m_p->m_bLoaded)
        return false;
    record.ReadXml(fragment);
    return true;
}

int XmlReader::LoadFile(const QString& strPath, XmlSerializable& record)
{
    try
    {
        if (!QFileInfo::exists(strPath) && !QvIsSymLink(strPath))
            return 18;
        XmlReader reader;
        if (!reader.ParseFile(strPath))
            return 18;
        record.ReadXml(reader);
        return 0;
    }
    catch (const std::exception&)
    {
        return 8;
    }
}

int XmlReader::LoadBuffer(const QByteArray& bytes, XmlSerializable& record)
{
    try
    {
        XmlReader reader;
        if (!reader.ParseBuffer(bytes.constData(), static_cast<size_t>(bytes.size())))
            return 18;
        record.ReadXml(reader);
        return 0;
    }
    catch (const std::exception&)
    {
        return 8;
    }
}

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
    return QvWriteFileNoFollow(strPath, XmlFileBytes(record)) ? 0 : 19;
}

// ---------------------------------------------------------------------------------------------------------
// Records

namespace
{
void ReadTextInto(XmlReader& reader, const QString& strPath, QString& strField)
{
    QString strText;
    if (reader.ReadText(strPath, strText) && !strText.isEmpty())
        strField = strText;
}
} // namespace

void LauncherCfg::WriteXml(XmlWriter& w) const
{
    w.SetValue(QStringLiteral("/Config/Companion"), Companion);
    w.SetValue(QStringLiteral("/Config/GName"), GName);
    w.SetValue(QStringLiteral("/Config/LName"), LName);
    w.SetValue(QStringLiteral("/Config/EName"), EName);
    w.SetValue(QStringLiteral("/Config/LaunchTargetPath"), LaunchTargetPath);
    w.SetValue(QStringLiteral("/Config/AutoUpdate"), AutoUpdate);
    w.SetValue(QStringLiteral("/Config/DownloadCach"), DownloadCach);
    w.SetValue(QStringLiteral("/Config/RollBackPath"), RollBackPath);
}

void LauncherCfg::ReadXml(XmlReader& r)
{
    ReadTextInto(r, QStringLiteral("/Config/Companion"), Companion);
    ReadTextInto(r, QStringLiteral("/Config/GName"), GName);
    ReadTextInto(r, QStringLiteral("/Config/LName"), LName);
    ReadTextInto(r, QStringLiteral("/Config/EName"), EName);
    ReadTextInto(r, QStringLiteral("/Config/LaunchTargetPath"), LaunchTargetPath);
    ReadTextInto(r, QStringLiteral("/Config/AutoUpdate"), AutoUpdate);
    ReadTextInto(r, QStringLiteral("/Config/DownloadCach"), DownloadCach);
    ReadTextInto(r, QStringLiteral("/Config/RollBackPath"), RollBackPath);
}

void UpdProductInfo::WriteXml(XmlWriter& w) const
{
    w.SetValue(QStringLiteral("/UpdProduct/Name"), Name);
    w.SetValue(QStringLiteral("/UpdProduct/Version"), Version);
    w.SetValue(QStringLiteral("/UpdProduct/ReleaseDate"), ReleaseDate);
    w.SetValue(QStringLiteral("/UpdProduct/Declare"), Declare);
    w.SetValue(QStringLiteral("/UpdProduct/PrevVersion"), PrevVersion);
    w.SetValue(QStringLiteral("/UpdProduct/PrevReleaseDate"), PrevReleaseDate);
    w.SetValue(QStringLiteral("/UpdProduct/UserVersion"), UserVersion);
}

void UpdProductInfo::ReadXml(XmlReader& r)
{
    ReadTextInto(r, QStringLiteral("/UpdProduct/Name"), Name);
    ReadTextInto(r, QStringLiteral("/UpdProduct/Version"), Version);
    ReadTextInto(r, QStringLiteral("/UpdProduct/ReleaseDate"), ReleaseDate);
    ReadTextInto(r, QStringLiteral("/UpdProduct/Declare"), Declare);
    ReadTextInto(r, QStringLiteral("/UpdProduct/PrevVersion"), PrevVersion);
    ReadTextInto(r, QStringLiteral("/UpdProduct/PrevReleaseDate"), PrevReleaseDate);
    ReadTextInto(r, QStringLiteral("/UpdProduct/UserVersion"), UserVersion);
}

void UpdFileInfo::WriteXml(XmlWriter& w) const
{
    w.SetValue(QStringLiteral("/UpdFileInfo/SourcePath"), SourcePath);
    w.SetValue(QStringLiteral("/UpdFileInfo/Version"), Version);
    w.SetValue(QStringLiteral("/UpdFileInfo/TargetPath"), TargetPath);
    w.SetValue(QStringLiteral("/UpdFileInfo/NewFolder"), NewFolder);
    w.SetValue(QStringLiteral("/UpdFileInfo/MD5"), MD5);
    w.SetValue(QStringLiteral("/UpdFileInfo/UpdateMode"), Num(UpdateMode));
    w.SetValue(QStringLiteral("/UpdFileInfo/FileState"), Num(FileState));
    if (!SHA256.isEmpty())
        w.SetValue(QStringLiteral("/UpdFileInfo/SHA256"), SHA256);
}

void UpdFileInfo::ReadXml(XmlReader& r)
{
    ReadTextInto(r, QStringLiteral("/UpdFileInfo/SourcePath"), SourcePath);
    ReadTextInto(r, QStringLiteral("/UpdFileInfo/Version"), Version);
    ReadTextInto(r, QStringLiteral("/UpdFileInfo/TargetPath"), TargetPath);
    ReadTextInto(r, QStringLiteral("/UpdFileInfo/NewFolder"), NewFolder);
    ReadTextInto(r, QStringLiteral("/UpdFileInfo/MD5"), MD5);
    r.ReadInt(QStringLiteral("/UpdFileInfo/UpdateMode"), UpdateMode);
    r.ReadInt(QStringLiteral("/UpdFileInfo/FileState"), FileState);
    ReadTextInto(r, QStringLiteral("/UpdFileInfo/SHA256"), SHA256);
}

void UpdateStrategy::WriteXml(XmlWriter& w) const
{
    w.AddRecord(QStringLiteral("/UpdateStrategy/*"), UpdProduct);
    w.SetValue(QStringLiteral("/UpdateStrategy/DownLoadBeginEvent"), DownLoadBeginEvent);
    w.SetValue(QStringLiteral("/UpdateStrategy/DownLoadEndEvent"), DownLoadEndEvent);
    w.SetValue(QStringLiteral("/UpdateStrategy/UpdateBeginEvent"), UpdateBeginEvent);
    w.SetValue(QStringLiteral("/UpdateStrategy/UpdateEndEvent"), UpdateEndEvent);
    for (const UpdFileInfo& info : UpdFileInfos)
        w.AddRecord(QStringLiteral("/UpdateStrategy/UpdFileInfos/*"), info);
}

void UpdateStrategy::ReadXml(XmlReader& r)
{
    r.ReadRecord(QStringLiteral("/UpdateStrategy/*"), UpdProduct, 0);
    ReadTextInto(r, QStringLiteral("/UpdateStrategy/DownLoadBeginEvent"), DownLoadBeginEvent);
    ReadTextInto(r, QStringLiteral("/UpdateStrategy/DownLoadEndEvent"), DownLoadEndEvent);
    ReadTextInto(r, QStringLiteral("/UpdateStrategy/UpdateBeginEvent"), UpdateBeginEvent);
    ReadTextInto(r, QStringLiteral("/UpdateStrategy/UpdateEndEvent"), UpdateEndEvent);
    UpdFileInfos.clear();
    const QString strList = QStringLiteral("/UpdateStrategy/UpdFileInfos/*");
    const int n = static_cast<int>(r.Count(strList));
    for (int i = 0; i < n; ++i)
    {
        UpdFileInfo info;
        r.ReadRecord(strList, info, i);
        UpdFileInfos.append(info);
    }
}

void LogRecord::WriteXml(XmlWriter& w) const
{
    w.SetValue(QStringLiteral("/LogRecord/SourcePath"), SourcePath);
    w.SetValue(QStringLiteral("/LogRecord/BackupPath"), BackupPath);
    w.SetValue(QStringLiteral("/LogRecord/Version"), Version);
    w.SetValue(QStringLiteral("/LogRecord/TargetPath"), TargetPath);
    w.SetValue(QStringLiteral("/LogRecord/NewFolder"), NewFolder);
    w.SetValue(QStringLiteral("/LogRecord/EventMode"), Num(EventMode));
    w.SetValue(QStringLiteral("/LogRecord/Result"), Num(Result));
}

void LogRecord::ReadXml(XmlReader& r)
{
    ReadTextInto(r, QStringLiteral("/LogRecord/SourcePath"), SourcePath);
    ReadTextInto(r, QStringLiteral("/LogRecord/BackupPath"), BackupPath);
    ReadTextInto(r, QStringLiteral("/LogRecord/Version"), Version);
    ReadTextInto(r, QStringLiteral("/LogRecord/TargetPath"), TargetPath);
    ReadTextInto(r, QStringLiteral("/LogRecord/NewFolder"), NewFolder);
    r.ReadInt(QStringLiteral("/LogRecord/EventMode"), EventMode);
    r.ReadInt(QStringLiteral("/LogRecord/Result"), Result);
}

void LogFile::WriteXml(XmlWriter& w) const
{
    w.AddRecord(QStringLiteral("/LogFile/*"), UpdProduct);
    w.SetValue(QStringLiteral("/LogFile/Date"), Date);
    w.SetValue(QStringLiteral("/LogFile/CurVersion"), CurVersion);
    w.SetValue(QStringLiteral("/LogFile/UserVersion"), UserVersion);
    for (const LogRecord& record : LogRecords)
        w.AddRecord(QStringLiteral("/LogFile/LogRecords/*"), record);
    w.SetValue(QStringLiteral("/LogFile/End"), End);
}

void LogFile::ReadXml(XmlReader& r)
{
    r.ReadRecord(QStringLiteral("/LogFile/*"), UpdProduct, 0);
    ReadTextInto(r, QStringLiteral("/LogFile/Date"), Date);
    ReadTextInto(r, QStringLiteral("/LogFile/CurVersion"), CurVersion);
    ReadTextInto(r, QStringLiteral("/LogFile/UserVersion"), UserVersion);
    LogRecords.clear();
    const QString strList = QStringLiteral("/LogFile/LogRecords/*");
    const int n = static_cast<int>(r.Count(strList));
    for (int i = 0; i < n; ++i)
    {
        LogRecord record;
        r.ReadRecord(strList, record, i);
        LogRecords.append(record);
    }
    ReadTextInto(r, QStringLiteral("/LogFile/End"), End);
}

int LogFile::SaveToFile(const QString& strPath)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    Date = QString::asprintf("%4d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
    return SaveXmlFile(*this, strPath);
}
