#pragma once

#include <QHash>
#include <QString>

// The string table from which interface texts are loaded by id. The host sets the table of its language
// resources (or its built-in one) with CSharedGlobals::SetResourceInstance.
class QvStringTable
{
public:
    virtual ~QvStringTable() = default;
    // False when the table has no text under nId.
    virtual bool LoadString(int nId, QString& strText) const = 0;
};

// A string table held in memory.
class QvHashStringTable : public QvStringTable
{
public:
    QvHashStringTable() = default;
    explicit QvHashStringTable(QHash<int, QString> strings) : m_strings(std::move(strings)) {}

    bool LoadString(int nId, QString& strText) const override;
    void Insert(int nId, const QString& strText) { m_strings.insert(nId, strText); }

private:
    QHash<int, QString> m_strings;
};

// A text of the current string table by id, loaded on first use and kept. An id that the table lacks
// gives an empty text; the default text is kept only to document the expected wording.
class CResourceString
{
public:
    // The longest text taken from the table.
    static constexpr int kMaxLength = 999;

    CResourceString(int nId, const QString& strDefaultText) : m_strDefaultText(strDefaultText), m_nId(nId) {}

    operator QString() const { return Text(); }
    const QString& Text() const;
    int Id() const { return m_nId; }
    const QString& DefaultText() const { return m_strDefaultText; }

private:
    mutable QString m_strLoaded;
    mutable bool m_bLoaded = false;
    QString m_strDefaultText;
    int m_nId;
};
