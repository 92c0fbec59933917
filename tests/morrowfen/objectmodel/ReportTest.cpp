/*
 * Covers the record list of CReport and the working context with its progress functions. Records
 * are added, copied, moved and dumped to a text file of fixed columns. A logging meter then shows
 * which calls reach it and, through a counter in its destructor, that the context deletes the
 * meter it holds.
 */
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/KestrinContex.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ReportTest, RecordsNeedADescriptionAndKeepEmptyDetails)
{
    CReport report;
    EXPECT_TRUE(report.addRecord(5, QStringLiteral("text")));
    // A null description is refused and nothing is stored, so the count stays 1. The details may
    // be left out and then read as empty, not null, strings.
    EXPECT_FALSE(report.addRecord(5, QString(), QStringLiteral("a"), QStringLiteral("b")));
    ASSERT_EQ(report.nRecords(), 1u);
    EXPECT_EQ(report.recordCode(0), 5);
    EXPECT_EQ(report.recordDesc(0), "text");
    EXPECT_FALSE(report.recordUserMessage1(0).isNull());
    EXPECT_TRUE(report.recordUserMessage1(0).isEmpty());
    EXPECT_TRUE(report.recordUserMessage2(0).isEmpty());
    EXPECT_TRUE(report.addRecord(-1, QStringLiteral(""))); // an empty description is still a description

    CReport moved(std::move(report));
    EXPECT_EQ(moved.nRecords(), 2u);
    EXPECT_EQ(report.nRecords(), 0u);
    // The copy owns its records: emptying the source afterwards leaves both of them in it.
    CReport copy(moved);
    moved.Empty();
    EXPECT_EQ(copy.nRecords(), 2u);
}

TEST(ReportTest, DumpWritesFixedWidthLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("dump.txt");
    CReport report;
    report.addRecord(24, QStringLiteral("W"));
    report.addRecord(-3, QString(40, u'd'), QStringLiteral("m1"), QStringLiteral("m2"));
    report.dumpRecords(path);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The code is right-aligned in 8 places, the description in 32 and each message in 64, with
    // one blank between columns. So 24 gets 6 leading blanks and W gets 31. The description of 40
    // characters is longer than its column and is written in full.
    const QByteArray expected = QByteArray(6, ' ') + "24 " + QByteArray(31, ' ') + "W " +
                                QByteArray(64, ' ') + ' ' + QByteArray(64, ' ') + '\n' + QByteArray(6, ' ') +
                                "-3 " + QByteArray(40, 'd') + ' ' + QByteArray(62, ' ') + "m1 " +
                                QByteArray(62, ' ') + "m2\n";
    EXPECT_EQ(file.readAll(), expected);

    report.dumpRecords(dir.filePath("missing/folder/dump.txt")); // cannot be opened: nothing happens
    EXPECT_FALSE(QFile::exists(dir.filePath("missing/folder/dump.txt")));
}

namespace
{
// Writes every call into one string, so a single comparison checks order and arguments. The
// optional counter belongs to the test and must outlive the meter.
class CCountingMeter : public CHostAppProgressMeter
{
public:
    explicit CCountingMeter(int* pnDeleted = nullptr) : m_pnDeleted(pnDeleted) {}
    ~CCountingMeter() override
    {
        if (m_pnDeleted)
            ++*m_pnDeleted;
    }
    void Start(const QString& strTitle) override { m_strLog += "start:" + strTitle + ";"; }
    void Stop() override { m_strLog += "stop;"; }
    void MeterProgress() override { m_strLog += "step;"; }
    void SetLimit(int nCount) override { m_strLog += QString("limit:%1;").arg(nCount); }
    void SetPrefix(const QString& strText) override { m_strLog += "prefix:" + strText + ";"; }

    int* m_pnDeleted;
    QString m_strLog;
};
} // namespace

// The free functions take the meter as a pointer that may be null, so code without a progress
// display can call them unconditionally.
TEST(KestrinContexTest, ProgressFunctionsForwardAndIgnoreANullMeter)
{
    Start(nullptr, u"x");
    Stop(nullptr);
    MeterProgress(nullptr);
    SetLimit(nullptr, 3);
    SetPrefix(nullptr, u"p");

    CCountingMeter meter;
    SetPrefix(&meter, u"a.pdf");
    Start(&meter, u"读取");
    SetLimit(&meter, 2);
    MeterProgress(&meter);
    Stop(&meter);
    EXPECT_EQ(meter.m_strLog, "prefix:a.pdf;start:读取;limit:2;step;stop;");
}

TEST(KestrinContexTest, NewContextAndClear)
{
    CKestrinContex context;
    EXPECT_EQ(context.m_nStatus, -1);
    EXPECT_EQ(context.IsSignaledCancel(), 0);
    EXPECT_EQ(context.m_pProject, nullptr);

    int nDeleted = 0;
    context.m_pReport = new CReport;
    // Clear deletes the report and the meter, so both have to come from new. A meter on the stack,
    // as in the test above, must not be left in a context that is cleared.
    context.m_pProgressMeter = new CCountingMeter(&nDeleted);
    context.m_strBuffer = QStringLiteral("work");
    // Differs from the initial -1, so a Clear that reset the status would be noticed.
    context.m_nStatus = 0;
    context.Clear();
    EXPECT_EQ(nDeleted, 1);
    EXPECT_EQ(context.m_pReport, nullptr);
    EXPECT_EQ(context.m_pProgressMeter, nullptr);
    EXPECT_TRUE(context.m_strBuffer.isEmpty());
    EXPECT_EQ(context.m_nStatus, 0); // status, project and file state are not touched
    context.Clear();                 // nothing left to free
    EXPECT_EQ(nDeleted, 1);

    CKestrinContex copy;
    copy.m_strBuffer = QStringLiteral("shared");
    {
        CKestrinContex second(copy); // both own their text: destroying one leaves the other intact
    }
    EXPECT_EQ(copy.m_strBuffer, "shared");
}
