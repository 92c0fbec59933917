#pragma once

#include <QString>

#include <vector>

// The ordered records of a long operation: a code (0 to 23 errors, 24 and above warnings, negative for a
// plain message), a description and two details. The host's report shows them in its output pane on
// Flush. Belongs to the thread that runs the operation.
class CReport
{
public:
    struct Record
    {
        int m_nCode = 0;
        QString m_strDescription;
        QString m_strUserMessage1;
        QString m_strUserMessage2;
    };

    CReport() = default;
    CReport(const CReport&) = default;
    CReport(CReport&& other) noexcept : m_records(std::move(other.m_records)) { other.m_records.clear(); }
    CReport& operator=(const CReport&) = default;
    CReport& operator=(CReport&& other) noexcept
    {
        if (this != &other)
        {
            m_records = std::move(other.m_records);
            other.m_records.clear();
        }
        return *this;
    }
    virtual ~CReport() = default;

    // False, and no record, for a null description; null details become empty texts.
    bool addRecord(int nCode, const QString& strDescription, const QString& strUserMessage1 = QString(),
                   const QString& strUserMessage2 = QString());
    void Empty() { m_records.clear(); }
    unsigned nRecords() const { return static_cast<unsigned>(m_records.size()); }

    int recordCode(unsigned i) const { return m_records.at(i).m_nCode; }
    const QString& recordDesc(unsigned i) const { return m_records.at(i).m_strDescription; }
    const QString& recordUserMessage1(unsigned i) const { return m_records.at(i).m_strUserMessage1; }
    const QString& recordUserMessage2(unsigned i) const { return m_records.at(i).m_strUserMessage2; }

    // One line per record: the code in 8 columns, then the description, and the two details right-aligned
    // in 32, 64 and 64 columns (longer texts whole). Nothing is written when the file cannot be opened.
    void dumpRecords(const QString& strFileName) const;

    virtual void Flush() {}

private:
    std::vector<Record> m_records;
};
