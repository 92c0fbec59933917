#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class XmlWriter;
class XmlReader;

// A record that is the image of one XML element tree: it writes itself by absolute element paths and
// reads itself back by absolute XPath expressions. Records are plain values owned by their callers.
class XmlSerializable
{
public:
    virtual ~XmlSerializable() = default;
    virtual void WriteXml(XmlWriter& writer) const = 0;
    virtual void ReadXml(XmlReader& reader) = 0;
};

// The tree a record writes into. The root node "/" is never written; a saved file holds its first child
// element. Used by one thread for one save.
class XmlWriter
{
public:
    struct Node
    {
        QString m_strName;
        QString m_strText;
        bool m_bHasText = false;
        bool m_bAttribute = false;
        std::vector<std::unique_ptr<Node>> m_children;
    };

    XmlWriter();
    explicit XmlWriter(bool bOverwrite);

    void SetValue(const QString& strPath, const QString& strText, bool bOverwrite = false);
    void AddRecord(const QString& strPath, const XmlSerializable& record);
    // The first child element of the root, or null when nothing was written.
    const Node* RootElement() const;
    // The element and everything below it, as UTF-8.
    static void WriteElement(const Node& node, QByteArray& sink);

private:
    Node* FindOrMake(Node* pParent, const QString& strName);

    Node m_root;
    bool m_bOverwrite = false;
};

// Replaces the five XML special characters by their entity references.
QString XmlEscapeText(const QString& strText);

// Compiles XPath expressions. In the launcher every compilation is serialised by the hooks, which the
// update engine installs; the desktop-shortcut program, single-threaded, leaves them unset.
class XmlParser
{
public:
    virtual ~XmlParser() = default;
    // True when the expression compiles; it is then the one the next evaluation uses.
    virtual bool Select(const QString& strExpression) = 0;

    using HookFn = void (*)();
    static void SetCompileHooks(HookFn pfnEnter, HookFn pfnLeave);

protected:
    static void EnterCompile();
    static void LeaveCompile();
};

// A parsed document (or a fragment of one) read by XPath 1.0. External entities are never resolved.
class XmlReader : public XmlParser
{
public:
    XmlReader();
    ~XmlReader() override;

    bool ParseFile(const QString& strPath);
    bool ParseBuffer(const char* pBytes, size_t nLength);
    bool Select(const QString& strExpression) override;

    // The text of the first node that path selects (an attribute's value when the last step starts with
    // "@"); false and an empty text when nothing matches.
    bool ReadText(const QString& strPath, QString& strText);
    // The text parsed as a decimal number; value 0 and false when it is missing, empty or no number.
    bool ReadInt(const QString& strPath, int32_t& nValue);
    double Count(const QString& strPath);
    double StringLength(const QString& strPath);
    // The element that path (with the predicate index + 1 when index > 0) selects, read as a document of
    // its own by the record.
    bool ReadRecord(const QString& strPath, XmlSerializable& record, int nIndex);

    // kUpdOk read; kUpdLoadStrategy the file is missing or does not parse; kUpdReadXml reading raised an
    // exception.
    static int LoadFile(const QString& strPath, XmlSerializable& record);
    // The same from bytes in memory.
    static int LoadBuffer(const QByteArray& bytes, XmlSerializable& record);

private:
    struct Impl;
    std::unique_ptr<Impl> m_p;
};

// 0 written; 19 the file cannot be written (a symbolic link at the path is never followed).
int SaveXmlFile(const XmlSerializable& record, const QString& strPath);
// The file's bytes as SaveXmlFile writes them.
QByteArray XmlFileBytes(const XmlSerializable& record);

// "LauncherCfg.xml".
class LauncherCfg : public XmlSerializable
{
public:
    void WriteXml(XmlWriter& writer) const override;
    void ReadXml(XmlReader& reader) override;

    QString Companion;
    QString GName;
    QString LName;
    QString EName;
    QString LaunchTargetPath;
    QString AutoUpdate;
    QString DownloadCach;
    QString RollBackPath;
};

// The product an update is for. Kind (the update's kind letter) and LowestSystemVersion (the lowest
// operating-system version it may be installed on) bind a signed description to its folder's name; they
// are written only when present.
class UpdProductInfo : public XmlSerializable
{
public:
    void WriteXml(XmlWriter& writer) const override;
    void ReadXml(XmlReader& reader) override;

    QString Name;
    QString Version;
    QString ReleaseDate;
    QString Declare;
    QString PrevVersion;
    QString PrevReleaseDate;
    QString UserVersion;
    QString Kind;
    QString LowestSystemVersion;
};

// One file of an update. SHA256 is the digest the engine trusts; it is written only when present, so
// strategies without it keep their layout.
class UpdFileInfo : public XmlSerializable
{
public:
    void WriteXml(XmlWriter& writer) const override;
    void ReadXml(XmlReader& reader) override;

    QString SourcePath;
    QString Version;
    QString TargetPath;
    QString NewFolder;
    QString MD5;
    int32_t UpdateMode = 1;
    int32_t FileState = 1;
    QString SHA256;
};

// "UpdateStrategy.xml".
class UpdateStrategy : public XmlSerializable
{
public:
    void WriteXml(XmlWriter& writer) const override;
    void ReadXml(XmlReader& reader) override;

    UpdProductInfo UpdProduct;
    QString DownLoadBeginEvent;
    QString DownLoadEndEvent;
    QString UpdateBeginEvent;
    QString UpdateEndEvent;
    QList<UpdFileInfo> UpdFileInfos;
};

class LogRecord : public XmlSerializable
{
public:
    void WriteXml(XmlWriter& writer) const override;
    void ReadXml(XmlReader& reader) override;

    QString SourcePath;
    QString BackupPath;
    QString Version;
    QString TargetPath;
    QString NewFolder;
    int32_t EventMode = 0;
    int32_t Result = 0;
};

// "LogFile.xml", the install journal.
class LogFile : public XmlSerializable
{
public:
    void WriteXml(XmlWriter& writer) const override;
    void ReadXml(XmlReader& reader) override;
    // Date := now (local time), then written as SaveXmlFile does: 0 or 19.
    int SaveToFile(const QString& strPath);
    // Date := now (local time).
    void StampDate();

    UpdProductInfo UpdProduct;
    QString Date;
    QString CurVersion;
    QString UserVersion;
    QList<LogRecord> LogRecords;
    QString End;
};
