#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <list>
#include <vector>

class CInforDbObjectID;
class CKestrinContex;

// What the print statistics dialog shows, without the widgets: the pages of the current task by sheet
// form and its files, or the print log's rows of a time range, their counts, the sort of the row list, and
// the exported text file. User-interface thread only.
class CPrintSummary
{
public:
    enum EMode
    {
        eCurrentTask,
        eHistory,
    };
    struct FormCount
    {
        QString strName;
        int nCount = 0;
    };
    // One row of the row list: file name and path (current task), or file name, form, path and local
    // print time (history).
    using Row = QStringList;

    // The range of choice i of the range list ("最近1天" .. "最近180天"): from 00:00 local time of the day
    // that many days before now, to now. False for the user's own range (index 5) and unknown indices.
    static bool RangeOf(int nChoice, const QDateTime& now, QDateTime& from, QDateTime& to);
    // "yyyy/MM/dd HH:mm" of an instant in local time; empty for an invalid time.
    static QString FormatFileTimeLocal(const QDateTime& time);

    // The current task: every arranged window enabled for printing counts for its sheet form; the rows are
    // its files, each once.
    void FillCurrentTask(const std::list<CInforDbObjectID>& arrangedWindows);
    // The print log rows of the task type in the range (swapped when reversed) whose path holds the
    // trimmed filter, newest first. Failures are reported through the context; the code is returned.
    int FillHistory(QDateTime from, QDateTime to, int nTaskType, const QString& strFilter,
                    CKestrinContex* pContext);
    // Deletes the printing rows (event type 0) of the range whose path holds the filter, whatever the
    // task's type; the number deleted, or -1 when the log failed.
    static int DeleteRange(QDateTime from, QDateTime to, const QString& strFilter, CKestrinContex* pContext);
    // Deletes every row of the log; the number deleted, or -1.
    static int DeleteAll(CKestrinContex* pContext);

    // Sort of the row list by a clicked column: the same column again turns the direction. The memory
    // of the last column and direction is the program's.
    void SortByColumn(int nColumn);
    static void ResetSortMemory();
    static int LastSortColumn();
    static int LastSortDirection();

    // The export file's text: the current task's pages and counts, or the history rows in columns of 64.
    // Lines end in CR LF.
    QString ExportText() const;
    // Writes the text in GBK; false when the file cannot be written.
    static bool WriteGbk(const QString& strPath, const QString& strText);
    // The text in GBK; characters that GBK lacks become '?'.
    static QByteArray ToGbk(const QString& strText);

    EMode m_eMode = eCurrentTask;
    std::vector<FormCount> m_forms;
    // The summary rows after the forms: (title, count).
    std::vector<std::pair<QString, int>> m_totals;
    QStringList m_columns;
    std::vector<Row> m_rows;
    // Current task: file name and form of each enabled arranged window, in order, for the export.
    std::vector<std::pair<QString, QString>> m_pages;

private:
    void Count(const QString& strForm);
};
