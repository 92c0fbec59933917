/*
 * Collects the coded events of a run as timestamped records and renders them as column-aligned
 * UTF-8 lines for the launcher log. Add and AddDescribed both go through AddRecord, which takes a
 * missing description from the result-code table; Save turns the list into bytes through
 * WriteLogFile and LogText and can empty it afterwards. The free functions work apart from the
 * report: they fill string-table patterns, split text by a regex and convert times to and from
 * text.
 */
#include "skiffgate/config/Report.h"

#include "platform/safefile/SafeFile.h"
#include "skiffgate/config/ResultCodes.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace
{
// Pads on the left and never cuts: "42" at width 6 gets four spaces, while a longer text passes
// whole and pushes the later columns right.
QString RightAligned(const QString& strText, int nWidth)
{
    return strText.size() >= nWidth ? strText : QString(nWidth - strText.size(), u' ') + strText;
}
} // namespace

QString LocalTimeText(int64_t nTime)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(nTime);
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void CDlgReport::Clear()
{
    m_records.clear();
}

// A null pointer means "not given": the description then comes from GetCodeText, staying empty for
// a code without a row, and a message stays empty.
bool CDlgReport::AddRecord(int32_t nCode, const QString* pDescription, const QString* pMessage1,
                           const QString* pMessage2)
{
    CReportRecord record;
    record.m_nCode = nCode;
    if (pDescription)
        record.m_strDescription = *pDescription;
    else
        GetCodeText(nCode, record.m_strDescription);
    if (pMessage1)
        record.m_strMessage1 = *pMessage1;
    if (pMessage2)
        record.m_strMessage2 = *pMessage2;
    record.m_nTime = QDateTime::currentSecsSinceEpoch();
    m_records.append(record);
    return true;
}

bool CDlgReport::Add(int32_t nCode, const QString& strMessage1, const QString& strMessage2)
{
    return AddRecord(nCode, nullptr, &strMessage1, &strMessage2);
}

bool CDlgReport::AddDescribed(int32_t nCode, const QString& strDescription, const QString& strMessage1,
                              const QString& strMessage2)
{
    return AddRecord(nCode, &strDescription, &strMessage1, &strMessage2);
}

bool CDlgReport::Contains(int32_t nCode) const
{
    for (const CReportRecord& record : m_records)
        if (record.m_nCode == nCode)
            return true;
    return false;
}

// Leaves strOut untouched when the code has no row.
void CDlgReport::GetCodeText(int32_t nCode, QString& strOut) const
{
    if (const UpdResultRow* pRow = FindResultCode(nCode))
        strOut = LoadResString(pRow->m_nStringId, QString::fromUtf16(pRow->m_pszBuiltIn));
}

QByteArray CDlgReport::LogText() const
{
    QString strText;
    for (const CReportRecord& record : m_records)
    {
        strText += LocalTimeText(record.m_nTime);
        strText += u' ';
        strText += RightAligned(QString::number(record.m_nCode), 6);
        strText += u' ';
        strText += RightAligned(record.m_strDescription, 30);
        strText += u' ';
        strText += RightAligned(record.m_strMessage1, 16);
        strText += u' ';
        strText += RightAligned(record.m_strMessage2, 24);
        strText += u'\n';
    }
    return strText.toUtf8();
}

bool CDlgReport::WriteLogFile(const QString& strPath) const
{
    if (m_records.isEmpty())
        return false;
    return QvWriteFileNoFollow(strPath, LogText());
}

void CDlgReport::Save(const QString* pPath, int bClear)
{
    const QString strPath = pPath ? *pPath : QDir::tempPath() + QStringLiteral("/Skiffgate.log");
    WriteLogFile(strPath);
    if (bClear)
        Clear();
}

// One pass from left to right that treats "%s" and "%d" alike. A placeholder beyond the last
// argument becomes nothing, so "%s -> %s" with only "a" gives "a -> "; surplus arguments are
// ignored.
QString FormatResText(const QString& strPattern, const QStringList& args)
{
    QString strOut;
    qsizetype nArg = 0;
    for (qsizetype i = 0; i < strPattern.size(); ++i)
    {
        if (strPattern[i] == u'%' && i + 1 < strPattern.size() &&
            (strPattern[i + 1] == u's' || strPattern[i + 1] == u'd'))
        {
            if (nArg < args.size())
                strOut += args[nArg];
            ++nArg;
            ++i;
            continue;
        }
        strOut += strPattern[i];
    }
    return strOut.left(1023);
}

// Splitting "a,,b," at "," gives "a", "" and "b": inner empty pieces stay, a trailing one is
// dropped. An invalid pattern returns the whole text as one piece, or no piece for an empty text.
QStringList SplitByRegex(const QString& strText, const QString& strPattern)
{
    QStringList pieces;
    const QRegularExpression pattern(strPattern);
    if (!pattern.isValid())
        return strText.isEmpty() ? pieces : QStringList{strText};
    qsizetype nFrom = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(strText);
    while (it.hasNext())
    {
        const QRegularExpressionMatch match = it.next();
        // Cutting at empty matches would split the text between characters for a pattern such as
        // "x*".
        if (match.capturedLength() == 0)
            continue;
        pieces.append(strText.mid(nFrom, match.capturedStart() - nFrom));
        nFrom = match.capturedEnd();
    }
    if (nFrom < strText.size())
        pieces.append(strText.mid(nFrom));
    return pieces;
}

QString FormatIgnoreDate(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

// Leading zeros are not needed, so "2024/1/5 7:3" reads. Five numbers that form no real date, such
// as month 13, pass sscanf but still yield an invalid time.
QDateTime ParseIgnoreDate(const QString& strText)
{
    int nYear = 0;
    int nMonth = 0;
    int nDay = 0;
    int nHour = 0;
    int nMinute = 0;
    if (std::sscanf(strText.toLatin1().constData(), "%d/%d/%d %d:%d", &nYear, &nMonth, &nDay, &nHour,
                    &nMinute) != 5)
        return QDateTime();
    return QDateTime(QDate(nYear, nMonth, nDay), QTime(nHour, nMinute));
}

QString FileWriteTimeText(const QString& strPath)
{
    const QFileInfo info(strPath);
    if (!info.exists())
    {
        std::fputs("Could not open file (error 2)\n", stderr);
        return QString();
    }
    return info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
