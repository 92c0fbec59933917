/*
 * Builds the figures of the print statistics, either from the windows arranged in the current task
 * or from the print log, and sorts, exports and deletes them. Each fill clears the previous forms,
 * totals, rows and pages and sets the mode, which ExportText later uses to choose its layout, so a
 * fill comes before sorting or exporting. The export text is Unicode; WriteGbk converts it to GBK
 * and writes it to disk. The sort column and direction are kept for the whole program and not per
 * summary, so they outlast a single object.
 */
#include "corvane/shell/PrintSummary.h"

#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/LogManager.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/objectmodel/InforObject.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <QFileInfo>
#include <QSaveFile>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <map>

namespace
{
// -1 stands for no column sorted yet; the direction is 1 for ascending and -1 for descending.
int s_nSortColumn = -1;
int s_nSortDirection = 1;

QString TableText(int nId, const char16_t* lpszDefault)
{
    const QString strText = CResourceString(nId, QString()).Text();
    return strText.isEmpty() ? QString::fromUtf16(lpszDefault) : strText;
}

// A cell of the log file: file names and paths may hold line breaks and other control characters, which
// would start a row of their own or shift the columns; each becomes one blank.
QString CellText(QString strText)
{
    // Each character is replaced one for one, so the length stays the same: a name of "a", a line
    // feed and "b" becomes "a b". Tabs are replaced too, since they lie below 0x20.
    for (QChar& c : strText)
    {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            c = u' ';
    }
    return strText;
}

// Right-aligned in 64 characters; longer texts whole.
QString Column64(const QString& strText)
{
    return CellText(strText).rightJustified(64, u' ');
}

// Only the name is used; the two flags are there because QueryFormName needs somewhere to put
// them.
QString FormName(double dLength, double dWidth)
{
    QString strName;
    int bLengthened = 0;
    int bApproximate = 0;
    CSharedGlobals::QueryFormName(dLength, dWidth, strName, bLengthened, bApproximate);
    return strName;
}
} // namespace

// Turns a choice from 0 to 4 into a range that ends now and starts at local midnight some days
// back. Choice 2 at 10:00 on the 20th gives the 13th, 00:00, to the 20th, 10:00. Any other choice
// returns false and leaves both ends untouched.
bool CPrintSummary::RangeOf(int nChoice, const QDateTime& now, QDateTime& from, QDateTime& to)
{
    static const int kDays[] = {1, 3, 7, 30, 180};
    if (nChoice < 0 || nChoice >= 5)
        return false;
    const QDateTime local = now.toLocalTime();
    to = local;
    from = QDateTime(local.date().addDays(-kDays[nChoice]), QTime(0, 0), Qt::LocalTime);
    return true;
}

QString CPrintSummary::FormatFileTimeLocal(const QDateTime& time)
{
    if (!time.isValid())
        return QString();
    return time.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

// A linear search over exact names. New forms are appended, so the counts keep the order in which
// the forms were first met, and the export lists them in that order.
void CPrintSummary::Count(const QString& strForm)
{
    for (FormCount& form : m_forms)
    {
        if (form.strName == strForm)
        {
            ++form.nCount;
            return;
        }
    }
    m_forms.push_back({strForm, 1});
}

void CPrintSummary::FillCurrentTask(const std::list<CInforDbObjectID>& arrangedWindows)
{
    m_eMode = eCurrentTask;
    m_forms.clear();
    m_totals.clear();
    m_rows.clear();
    m_pages.clear();
    m_columns = {TableText(40877, u"文件名"), TableText(40878, u"文件路径"), QString()};
    QStringList files;
    for (const CInforDbObjectID& id : arrangedWindows)
    {
        QvSmartPtr<CInforObject> object = id.SafeOpenObject(QvDw::eRead, false);
        // An object that cannot be opened is skipped, while one of another class throws. The lists
        // were cleared above, so after a throw they hold only what was gathered up to then.
        if (!object)
            continue;
        if (!object->GetRuntimeClass()->IsDerivedFrom(QV_RUNTIME_CLASS(CDrawingWindow)))
            throw QvErrorNotThatKindOfClass(object->GetRuntimeClass(), QV_RUNTIME_CLASS(CDrawingWindow));
        auto* pWindow = static_cast<CDrawingWindow*>(object.Get());
        if (!pWindow->EnablePrint())
            continue;
        QString strForm;
        int bLengthened = 0;
        int bInexact = 0;
        pWindow->GetOriginalFormName(strForm, bLengthened, bInexact);
        // Each printable window adds an entry to files, pages and the form counts. Three windows
        // from two files give 3 pages and, once duplicates are removed, 2 files and 2 rows.
        files.append(pWindow->GetFileName());
        m_pages.emplace_back(pWindow->GetFileName(), strForm);
        Count(strForm);
    }
    int nSum = 0;
    for (const FormCount& form : m_forms)
        nSum += form.nCount;
    m_totals.emplace_back(TableText(40879, u"图纸数量"), nSum);
    // Files, not pages: a file of several pages counts once, as it is listed once.
    files.removeDuplicates();
    m_totals.emplace_back(TableText(40883, u"文件数量"), static_cast<int>(files.size()));
    for (const QString& strPath : files)
    {
        const QFileInfo info(strPath);
        m_rows.push_back({info.fileName(), info.path(), QString()});
    }
}

int CPrintSummary::FillHistory(QDateTime from, QDateTime to, int nTaskType, const QString& strFilter,
                               CKestrinContex* pContext)
{
    m_eMode = eHistory;
    m_forms.clear();
    m_totals.clear();
    m_rows.clear();
    m_pages.clear();
    m_columns = {TableText(40877, u"文件名"), TableText(40546, u"幅面"), TableText(40878, u"文件路径"),
                 TableText(282, u"打印时间"), QString()};
    // The ends may come in either order. They are passed by value, so the swap does not reach the
    // caller's variables.
    if (from > to)
        std::swap(from, to);
    CLogManager::EventList events;
    int nCount = 0;
    const int nResult =
        CLogManager::QueryByType(from, to, nTaskType, pContext, strFilter.trimmed(), events, nCount);
    // Sheets of paper, each job's once: its summary sheet and blank backs are sheets, not invoices.
    std::map<QString, int> jobSheets;
    for (const QvSmartPtr<CAppEvent>& event : events)
    {
        // An event without drawing data still gets a row and is counted, with empty path and form,
        // so the counts add up to the number of events.
        QvSmartPtr<CDrawingEventData> data = event->GetDrawingData();
        // Every event of a job carries the job's sheet total, so it is assigned and not added:
        // three events of one job with 5 sheets give 5, not 15. Events without a job name or with
        // no sheets are left out.
        if (data && !data->m_strJob.isEmpty() && data->m_nJobSheets > 0)
            jobSheets[data->m_strJob] = data->m_nJobSheets;
        const QString strPath = data ? data->m_strFullPath : QString();
        // The stored sizes are scaled by a tenth before the lookup: 2970 by 2100 is looked up as
        // 297 by 210.
        const QString strForm =
            data ? FormName(data->m_nDrawingLength * 0.1, data->m_nDrawingWidth * 0.1) : QString();
        // Stored paths may come from either kind of system; one of this system keeps the backslashes of a
        // shown name's escapes.
        const QString strName = QvFileName::ShownFileName(strPath);
        // Each row goes on top: the newest ends first.
        m_rows.insert(m_rows.begin(),
                      {strName, strForm, strPath, FormatFileTimeLocal(event->m_EventTime), QString()});
        Count(strForm);
    }
    int nSum = 0;
    for (const FormCount& form : m_forms)
        nSum += form.nCount;
    m_totals.emplace_back(TableText(40879, u"图纸数量"), nSum);
    m_totals.emplace_back(TableText(283, u"日志数量"), static_cast<int>(events.size()));
    // Logs of earlier versions know no jobs; only rows that do are counted.
    if (!jobSheets.empty())
    {
        int nSheets = 0;
        for (const auto& [strJob, nJobSheets] : jobSheets)
            nSheets += nJobSheets;
        m_totals.emplace_back(LoadResString(IDS_STATS_SHEETS), nSheets);
    }
    // The query's result is passed on as it came; the lists are filled from whatever events it
    // delivered.
    return nResult;
}

int CPrintSummary::DeleteRange(QDateTime from, QDateTime to, const QString& strFilter,
                               CKestrinContex* pContext)
{
    if (from > to)
        std::swap(from, to);
    int nCount = 0;
    // Gives the number of deleted entries or -1 on failure, so 0 means success with nothing to
    // delete. nCount is read only after the call has filled it.
    return CLogManager::DeleteByRange(from, to, 0, pContext, strFilter.trimmed(), nCount) == 0 ? nCount : -1;
}

int CPrintSummary::DeleteAll(CKestrinContex* pContext)
{
    int nCount = 0;
    return CLogManager::Delete(nCount, CLogFilter(), pContext) == 0 ? nCount : -1;
}

// Sorting the same column again turns the direction round; another column starts ascending. The
// memory belongs to the program, so the first sort of a new summary also turns round if it names
// the last column used.
void CPrintSummary::SortByColumn(int nColumn)
{
    if (nColumn == s_nSortColumn)
        s_nSortDirection = -s_nSortDirection;
    else
    {
        s_nSortColumn = nColumn;
        s_nSortDirection = 1;
    }
    const int nDirection = s_nSortDirection;
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [nColumn, nDirection](const Row& a, const Row& b)
                     {
                         // The comparison is reversed for descending order, not the sorted result,
                         // so rows with equal cells keep their earlier order both ways and the
                         // comparison stays strict, as stable_sort requires.
                         const int nCompare = a.value(nColumn).compare(b.value(nColumn), Qt::CaseSensitive);
                         return nDirection > 0 ? nCompare < 0 : nCompare > 0;
                     });
}

void CPrintSummary::ResetSortMemory()
{
    s_nSortColumn = -1;
    s_nSortDirection = 1;
}

int CPrintSummary::LastSortColumn()
{
    return s_nSortColumn;
}

int CPrintSummary::LastSortDirection()
{
    return s_nSortDirection;
}

QString CPrintSummary::ExportText() const
{
    QString strText;
    const QString strEnd = QStringLiteral("\r\n");
    if (m_eMode == eCurrentTask)
    {
        // One line per page, so a file with three pages appears three times here, though once in
        // m_rows.
        for (const auto& [strFile, strForm] : m_pages)
            strText += CellText(strFile) + u' ' + CellText(strForm) + strEnd;
        int nSum = 0;
        for (const FormCount& form : m_forms)
            nSum += form.nCount;
        QString strTotal = TableText(40882, u"共计%d个文件 其中:");
        strTotal.replace(QLatin1String("%d"), QString::number(nSum));
        strText += strTotal + strEnd;
        for (const FormCount& form : m_forms)
            strText += u'\t' + CellText(form.strName) + u':' + QString::number(form.nCount) + strEnd;
        return strText;
    }
    for (const QString& strTitle : m_columns)
        strText += Column64(strTitle.left(256));
    strText += strEnd;
    for (const Row& row : m_rows)
    {
        for (int i = 0; i < m_columns.size(); ++i)
            strText += Column64(row.value(i).left(256));
        strText += strEnd;
    }
    return strText;
}

QByteArray CPrintSummary::ToGbk(const QString& strText)
{
    QByteArray input = strText.toUtf8();
    QByteArray output;
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return output;
    // Ample room: ASCII takes one byte in both encodings, and a two-byte GBK character comes from
    // at least two bytes of UTF-8, so the output does not outgrow the input.
    output.resize(input.size() * 2 + 16);
    char* pIn = input.data();
    size_t nIn = static_cast<size_t>(input.size());
    char* pOut = output.data();
    size_t nOut = static_cast<size_t>(output.size());
    while (nIn > 0)
    {
        // iconv moves both pointers and lowers both counts as it goes. After a character it cannot
        // convert, pIn stands at that character and everything before it is already written, so
        // the loop resumes from there.
        if (iconv(cd, &pIn, &nIn, &pOut, &nOut) != static_cast<size_t>(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // A character GBK does not have: one '?' for the whole UTF-8 sequence.
        size_t nSkip = 1;
        // Continuation bytes have the form 10xxxxxx. For a four-byte emoji nSkip grows from 1 to
        // 4, so "A", the emoji and "B" come out as "A?B" and not with four question marks.
        while (nSkip < nIn && (static_cast<unsigned char>(pIn[nSkip]) & 0xC0) == 0x80)
            ++nSkip;
        pIn += nSkip;
        nIn -= nSkip;
        if (nOut == 0)
            break;
        *pOut++ = '?';
        --nOut;
    }
    iconv_close(cd);
    // nOut is the space left over; cutting it off leaves just the bytes written.
    output.resize(static_cast<qsizetype>(output.size() - static_cast<qsizetype>(nOut)));
    return output;
}

bool CPrintSummary::WriteGbk(const QString& strPath, const QString& strText)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves an existing file as it was.
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = ToGbk(strText);
    if (file.write(bytes) != bytes.size())
    {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
