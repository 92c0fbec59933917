/*
 * Collects records in the order they are added and writes them as a plain text table on request.
 */
#include "morrowfen/objectmodel/Report.h"

#include <QFile>

bool CReport::addRecord(int nCode, const QString& strDescription, const QString& strUserMessage1,
                        const QString& strUserMessage2)
{
    // Only a null description is refused; an empty one is recorded.
    if (strDescription.isNull())
        return false;
    m_records.push_back({nCode, strDescription,
                         strUserMessage1.isNull() ? QStringLiteral("") : strUserMessage1,
                         strUserMessage2.isNull() ? QStringLiteral("") : strUserMessage2});
    return true;
}

void CReport::dumpRecords(const QString& strFileName) const
{
    QFile file(strFileName);
    // Each dump replaces the previous contents of the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    for (const Record& r : m_records)
    {
        // Padding goes on the left: code 24 becomes six blanks and "24". A longer text is not cut,
        // so it pushes the later columns right.
        const QString line = QString::number(r.m_nCode).rightJustified(8) + u' ' +
                             r.m_strDescription.rightJustified(32) + u' ' +
                             r.m_strUserMessage1.rightJustified(64) + u' ' +
                             r.m_strUserMessage2.rightJustified(64) + u'\n';
        file.write(line.toUtf8());
    }
}
