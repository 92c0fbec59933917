#include "corvane/shell/PrintSummary.h"

#include "corvane/shell/LogManager.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/Report.h"
#include "tests/corvane/document/DocTestSupport.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace
{
void Log(const QDateTime& time, int nType, const QString& strPath, int nLength = 2400, int nWidth = 1400,
         const QString& strJob = QString(), int nJobSheets = 0)
{
    QvSmartPtr<CAppEvent> event(new CAppEvent);
    event->m_EventTime = time;
    event->m_nEventType = nType;
    QvSmartPtr<CDrawingEventData> data(new CDrawingEventData);
    data->m_strFullPath = strPath;
    data->m_strHash = QStringLiteral("0123456789abcdef0123456789abcdef");
    data->m_nDrawingLength = nLength;
    data->m_nDrawingWidth = nWidth;
    data->m_strJob = strJob;
    data->m_nJobSheets = nJobSheets;
    event->SetDrawingData(data);
    ASSERT_EQ(CLogManager::AddRecord(event, nullptr), 0);
}

class PrintSummaryTest : public DocTestBase
{
protected:
    void SetUp() override
    {
        DocTestBase::SetUp();
        CPrintSummary::ResetSortMemory();
        m_now = QDateTime(QDate(2024, 5, 8), QTime(10, 30), Qt::LocalTime);
        // Printed pages (type 0) over ten days and one PDF page (type 1), in UTC as page logging stores them.
        Log(m_now.addDays(-9).toUTC(), 0, QStringLiteral("/in/old.pdf"));
        Log(m_now.addDays(-2).toUTC(), 0, QStringLiteral("/in/abc-1.pdf"));
        Log(m_now.addSecs(-3600).toUTC(), 0, QStringLiteral("/in/abc-2.pdf"), 2970, 2100);
        Log(m_now.addSecs(-60).toUTC(), 1, QStringLiteral("/in/abc-3.pdf"));
    }
    QDateTime m_now;
};
} // namespace

TEST_F(PrintSummaryTest, RangesStartAtMidnightOfTheDayTheSpanBack)
{
    const struct
    {
        int nChoice;
        QDate from;
    } cases[] = {{0, QDate(2024, 5, 7)},
                 {1, QDate(2024, 5, 5)},
                 {2, QDate(2024, 5, 1)},
                 {3, QDate(2024, 4, 8)},
                 {4, QDate(2023, 11, 10)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nChoice);
        QDateTime from;
        QDateTime to;
        ASSERT_TRUE(CPrintSummary::RangeOf(c.nChoice, m_now, from, to));
        EXPECT_EQ(from, QDateTime(c.from, QTime(0, 0), Qt::LocalTime));
        EXPECT_EQ(to, m_now);
    }
    QDateTime from;
    QDateTime to;
    EXPECT_FALSE(CPrintSummary::RangeOf(5, m_now, from, to));
}

TEST_F(PrintSummaryTest, HistoryListsTheTaskTypesRowsNewestFirstAndCountsThem)
{
    CReport report;
    CKestrinContex context;
    context.m_pReport = &report;
    CPrintSummary summary;
    QDateTime from;
    QDateTime to;
    CPrintSummary::RangeOf(2, m_now, from, to);
    // Reversed bounds query the same range.
    ASSERT_EQ(summary.FillHistory(to, from, 0, QString(), &context), 0);
    ASSERT_EQ(summary.m_rows.size(), 2u);
    EXPECT_EQ(summary.m_rows[0][0], QStringLiteral("abc-2.pdf"));
    EXPECT_EQ(summary.m_rows[0][2], QStringLiteral("/in/abc-2.pdf"));
    EXPECT_EQ(summary.m_rows[0][3], QStringLiteral("2024/05/08 09:30"));
    EXPECT_EQ(summary.m_rows[1][0], QStringLiteral("abc-1.pdf"));
    EXPECT_EQ(summary.m_rows[1][3], QStringLiteral("2024/05/06 10:30"));
    ASSERT_EQ(summary.m_totals.size(), 2u);
    EXPECT_EQ(summary.m_totals[0], std::make_pair(QStringLiteral("图纸数量"), 2));
    EXPECT_EQ(summary.m_totals[1], std::make_pair(QStringLiteral("日志数量"), 2));
    EXPECT_EQ(summary.m_forms.size(), summary.m_rows[0][1] == summary.m_rows[1][1] ? 1u : 2u);

    // The filter and the task type.
    ASSERT_EQ(summary.FillHistory(from, to, 0, QStringLiteral("  -2 "), &context), 0);
    ASSERT_EQ(summary.m_rows.size(), 1u);
    ASSERT_EQ(summary.FillHistory(from, to, 1, QString(), &context), 0);
    ASSERT_EQ(summary.m_rows.size(), 1u);
    EXPECT_EQ(summary.m_rows[0][0], QStringLiteral("abc-3.pdf"));
    EXPECT_EQ(report.nRecords(), 0u);
}

TEST_F(PrintSummaryTest, DeletingTakesThePrintingRowsOfTheRangeWhateverTheTaskType)
{
    QDateTime from;
    QDateTime to;
    CPrintSummary::RangeOf(2, m_now, from, to);
    EXPECT_EQ(CPrintSummary::DeleteRange(from, to, QStringLiteral("abc"), nullptr), 2);
    CPrintSummary summary;
    summary.FillHistory(from.addDays(-30), to, 0, QString(), nullptr);
    ASSERT_EQ(summary.m_rows.size(), 1u);
    EXPECT_EQ(summary.m_rows[0][0], QStringLiteral("old.pdf"));
    summary.FillHistory(from, to, 1, QString(), nullptr);
    EXPECT_EQ(summary.m_rows.size(), 1u);
    EXPECT_EQ(CPrintSummary::DeleteAll(nullptr), 2);
    summary.FillHistory(from.addDays(-30), to, 0, QString(), nullptr);
    EXPECT_TRUE(summary.m_rows.empty());
}

TEST_F(PrintSummaryTest, ClickingAColumnSortsItAscendingThenDescending)
{
    CPrintSummary summary;
    summary.FillHistory(m_now.addDays(-30), m_now, 0, QString(), nullptr);
    ASSERT_EQ(summary.m_rows.size(), 3u);
    auto names = [&summary]
    {
        QStringList list;
        for (const CPrintSummary::Row& row : summary.m_rows)
            list << row[0];
        return list.join(u',');
    };
    summary.SortByColumn(0);
    EXPECT_EQ(names(), QStringLiteral("abc-1.pdf,abc-2.pdf,old.pdf"));
    summary.SortByColumn(0);
    EXPECT_EQ(names(), QStringLiteral("old.pdf,abc-2.pdf,abc-1.pdf"));
    summary.SortByColumn(3);
    EXPECT_EQ(CPrintSummary::LastSortDirection(), 1);
    EXPECT_EQ(names(), QStringLiteral("old.pdf,abc-1.pdf,abc-2.pdf"));
}

TEST_F(PrintSummaryTest, ExportIsGbkWithOneCrLfPerLine)
{
    CPrintSummary summary;
    summary.FillHistory(m_now.addSecs(-7200), m_now, 0, QString(), nullptr);
    ASSERT_EQ(summary.m_rows.size(), 1u);
    const QString strPath = m_dir.filePath(QStringLiteral("Plot.log"));
    ASSERT_TRUE(CPrintSummary::WriteGbk(strPath, summary.ExportText()));
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 3); // header, one row, the empty rest after the last line end
    EXPECT_TRUE(lines[2].isEmpty());
    // Five columns of 64 characters; the four titles are two Chinese characters (two bytes each in GBK)
    // or four.
    const QByteArray header = lines[0];
    ASSERT_TRUE(header.endsWith('\r'));
    EXPECT_FALSE(header.endsWith("\r\r"));
    QByteArray expectedHeader;
    for (const char* title : {"\xce\xc4\xbc\xfe\xc3\xfb", "\xb7\xf9\xc3\xe6",
                              "\xce\xc4\xbc\xfe\xc2\xb7\xbe\xb6", "\xb4\xf2\xd3\xa1\xca\xb1\xbc\xe4", ""})
    {
        const QByteArray gbk(title);
        expectedHeader += QByteArray(64 - gbk.size() / 2, ' ') + gbk;
    }
    EXPECT_EQ(header, expectedHeader + '\r');
    const QByteArray row = lines[1];
    EXPECT_EQ(row.size(),
              5 * 64 + 1 + (summary.m_rows[0][1].size() > 0 ? 0 : 0) +
                  (CPrintSummary::ToGbk(summary.m_rows[0][1]).size() - summary.m_rows[0][1].size()));
    EXPECT_TRUE(row.contains(QByteArray(64 - 9, ' ') + "abc-2.pdf"));
    EXPECT_TRUE(row.contains(QByteArray(64 - 13, ' ') + "/in/abc-2.pdf"));
    // A character GBK lacks becomes one question mark.
    EXPECT_EQ(CPrintSummary::ToGbk(QStringLiteral("发票😀")), QByteArray("\xb7\xa2\xc6\xb1?"));
}

TEST_F(PrintSummaryTest, ExportedCellsKeepTheirRowWhateverTheirTexts)
{
    // Paths as they may come from a user's disk: line breaks of every kind and other control characters.
    const QString hostile[] = {QStringLiteral("/in/a\r\nb.pdf"), QStringLiteral("/in/c\nd.pdf"),
                               QStringLiteral("/in/e\rf\x0bg\tx.pdf"),
                               QStringLiteral("/in/h") + QChar(0x2028) + QChar(0x85) +
                                   QStringLiteral("i.pdf")};
    for (const QString& strPath : hostile)
        Log(m_now.addSecs(-30).toUTC(), 0, strPath);
    CPrintSummary summary;
    summary.FillHistory(m_now.addSecs(-7200), m_now, 0, QString(), nullptr);
    ASSERT_EQ(summary.m_rows.size(), 5u);
    const QString strPath = m_dir.filePath(QStringLiteral("Plot.log"));
    ASSERT_TRUE(CPrintSummary::WriteGbk(strPath, summary.ExportText()));
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 7); // header, five rows, the empty rest
    lines.removeLast();
    for (const QByteArray& line : lines)
    {
        // Every line ends once, with nothing else below a blank in it.
        ASSERT_TRUE(line.endsWith('\r'));
        EXPECT_FALSE(std::any_of(line.begin(), line.end() - 1, [](char c) { return uchar(c) < 0x20; }))
            << line.constData();
    }
    for (const QString& strWritten : hostile)
    {
        // Each path stands whole in its own 64 columns of one row, its control characters and line
        // separators shown as blanks.
        QByteArray shown = strWritten.toUtf8();
        shown.replace("\xe2\x80\xa8", " ");
        shown.replace("\xc2\x85", " ");
        for (char& c : shown)
            if (uchar(c) < 0x20)
                c = ' ';
        const QByteArray cell = QByteArray(64 - shown.size(), ' ') + shown;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const QByteArray& line) { return line.contains(cell); }),
                  1)
            << shown.constData();
    }
}

// The sheets of paper the range printed: each job's once, whatever number of its pages are in the log, so
// that a summary sheet or a blank back counts as paper and not as an invoice; rows that name no job (the
// setup's, as earlier versions logged them) add none.
TEST_F(PrintSummaryTest, HistoryCountsEachJobsSheetsOnce)
{
    for (int i = 0; i < 3; ++i)
        Log(m_now.addSecs(-30 + i).toUTC(), 0, QStringLiteral("/in/job-a-%1.pdf").arg(i), 2400, 1400,
            QStringLiteral("a"), 3);
    Log(m_now.addSecs(-20).toUTC(), 0, QStringLiteral("/in/job-b.pdf"), 2400, 1400, QStringLiteral("b"), 2);
    CPrintSummary summary;
    QDateTime from;
    QDateTime to;
    CPrintSummary::RangeOf(2, m_now, from, to);
    ASSERT_EQ(summary.FillHistory(from, to, 0, QString(), nullptr), 0);
    ASSERT_EQ(summary.m_totals.size(), 3u);
    EXPECT_EQ(summary.m_totals[0], std::make_pair(QStringLiteral("图纸数量"), 6));
    EXPECT_EQ(summary.m_totals[2], std::make_pair(QStringLiteral("用纸张数"), 5));
    // A range holding only the rows of before has no such count.
    ASSERT_EQ(summary.FillHistory(from, m_now.addSecs(-3000), 0, QString(), nullptr), 0);
    EXPECT_EQ(summary.m_totals.size(), 2u);
}
