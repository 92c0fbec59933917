#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// One line of the launcher's report.
struct CReportRecord
{
    int32_t m_nCode = 0;
    QString m_strDescription;
    QString m_strMessage1;
    QString m_strMessage2;
    int64_t m_nTime = 0; // seconds since 1970
};

class CReport
{
public:
    virtual ~CReport() = default;
};

// Owns the records of a run.
class CHostAppReport : public CReport
{
public:
    virtual void Clear() = 0;
    virtual bool AddRecord(int32_t nCode, const QString* pDescription, const QString* pMessage1,
                           const QString* pMessage2) = 0;
    virtual void Save(const QString* pPath, int bClear) = 0;
    virtual void GetCodeText(int32_t nCode, QString& strOut) const = 0;

    const QList<CReportRecord>& Records() const { return m_records; }

protected:
    QList<CReportRecord> m_records;
};

// The launcher's report: what the launcher and its update engine did, saved as the launcher log
// "Skiffgate.log". Owned by the launcher's entry; used from the user-interface thread.
class CDlgReport : public CHostAppReport
{
public:
    void Clear() override;
    bool AddRecord(int32_t nCode, const QString* pDescription, const QString* pMessage1,
                   const QString* pMessage2) override;
    // Writes the log to the path (the temporary folder's "Skiffgate.log" when null), then clears the
    // records when bClear is set.
    void Save(const QString* pPath, int bClear) override;
    void GetCodeText(int32_t nCode, QString& strOut) const override;

    // Convenience forms: an empty description takes the code's text.
    bool Add(int32_t nCode, const QString& strMessage1 = QString(), const QString& strMessage2 = QString());
    bool AddDescribed(int32_t nCode, const QString& strDescription, const QString& strMessage1 = QString(),
                      const QString& strMessage2 = QString());
    bool Contains(int32_t nCode) const;

    // The log's bytes for the records: one line "%s %6d %30s %16s %24s\n" each.
    QByteArray LogText() const;
    // The file is opened without following a symbolic link; nothing is written without records.
    bool WriteLogFile(const QString& strPath) const;
};

// "%04d-%02d-%02d %02d:%02d:%02d" of seconds since 1970 in local time.
QString LocalTimeText(int64_t nTime);

// The launcher's small text operations.

// Fills "%s" and "%d" of a string-table text with the arguments in order (an argument's own text is never
// scanned again); at most 1023 characters.
QString FormatResText(const QString& strPattern, const QStringList& args);
// The pieces of the text between the matches of the pattern (ECMAScript-like), in order; the piece after the
// last match only when it is not empty.
QStringList SplitByRegex(const QString& strText, const QString& strPattern);
// Local time as "%04d/%02d/%02d %02d:%02d", the form of the ignored-version date.
QString FormatIgnoreDate(const QDateTime& time);
// Reads "%d/%d/%d %d:%d" as local time (seconds 0); an invalid time when the text does not read.
QDateTime ParseIgnoreDate(const QString& strText);
// The file's last write time, local, as "%4d-%02d-%02d %02d:%02d:%02d"; empty when the file is missing.
QString FileWriteTimeText(const QString& strPath);
