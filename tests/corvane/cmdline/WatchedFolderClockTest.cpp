// The watched folder on a clock of the test's own, in the test's process: what it does with a file depends
// on how long the file has kept still, which a test cannot wait for.
#include "corvane/printing/WatchedFolder.h"
#include "corvane/shell/LogManager.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "resources/TextIds.h"
#include "tests/quillstone/PdfFixtures.h"
#include "tests/quillstone/WildPdfFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
QString s_strUserFolder;

int UserFolder(PersonalWorkFoldType type, QString& strPath, int bCreate)
{
    strPath = s_strUserFolder + QStringLiteral("/%1").arg(static_cast<int>(type));
    if (bCreate)
        QDir().mkpath(strPath);
    return 1;
}

class CLinesConsole final : public CCommandLineConsole
{
public:
    void Line(const QString& strText) override { m_lines << strText; }
    QStringList m_lines;
};

class WatchedFolderClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        s_strUserFolder = m_dir.filePath(QStringLiteral("user"));
        CSharedGlobals::SetPFNGetPersonalWorkFoldPath(&UserFolder);
        m_strSavedTemp = MainUserPreference::m_strTmpFileDirectory.Value();
        MainUserPreference::m_strTmpFileDirectory = m_dir.filePath(QStringLiteral("tmp"));
        CLogManager::SetDatabasePath(m_dir.filePath(QStringLiteral("log.db")));
        ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("watched"))));
        m_request.m_strToKind = QStringLiteral("pdf");
        m_request.m_strToTarget = Path(QStringLiteral("out"));
    }
    void TearDown() override
    {
        CLogManager::SetDatabasePath(QString());
        MainUserPreference::m_strTmpFileDirectory = m_strSavedTemp;
        CSharedGlobals::SetPFNGetPersonalWorkFoldPath(nullptr);
    }
    QString Path(const QString& strName) const { return m_dir.filePath(strName); }
    QStringList Names(const QString& strSub) const
    {
        return QDir(Path(strSub)).entryList(QDir::Files, QDir::Name);
    }
    static void Append(const QString& strPath, const QByteArray& bytes)
    {
        QFile file(strPath);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }

    QTemporaryDir m_dir;
    QString m_strSavedTemp;
    CCommandLineRequest m_request;
    CLinesConsole m_console;
};
} // namespace

// A file that does not read as a whole invoice (its writer paused) is not refused while it may still
// change: it is tried again once it has changed, and prints once whole. One that never becomes whole is
// tried once more after keeping still for 30 seconds, and only then refused with its note.
TEST_F(WatchedFolderClockTest, AFileNotYetWholeIsRefusedOnlyOnceItHasKeptStillForThirtySeconds)
{
    ASSERT_TRUE(PdfFixtures::WriteInvoice(Path(QStringLiteral("whole.pdf")),
                                          {{QSizeF(210, 99), QStringLiteral("PAUSED"), Qt::red, false}}));
    QFile source(Path(QStringLiteral("whole.pdf")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray whole = source.readAll();
    qint64 nNow = 1000;
    CWatchedFolder folder(Path(QStringLiteral("watched")), m_request, m_console, [&] { return nNow; });
    ASSERT_TRUE(folder.Begin());
    Append(Path(QStringLiteral("watched/paused.pdf")), whole.left(whole.size() / 2));
    Append(Path(QStringLiteral("watched/broken.pdf")), QByteArray("%PDF-1.4\n% no more\n"));
    folder.Step();

    // Both tried once they kept still two seconds; neither reads whole, neither is refused.
    nNow += CWatchedFolder::kSettleMs;
    folder.Step();
    EXPECT_EQ(Names(QStringLiteral("watched")), (QStringList{"broken.pdf", "paused.pdf"}));
    EXPECT_TRUE(Names(QStringLiteral("watched/refused")).isEmpty());
    const QString strWaits = QString::fromUtf16(ProgramTextBuiltIn(IDS_WATCH_INCOMPLETE));
    EXPECT_EQ(m_console.m_lines.filter(strWaits.section(QStringLiteral("%1"), 1)).size(), 2)
        << m_console.m_lines.join(u'\n').toStdString();

    // Twenty seconds on, unchanged, they are not tried again; then the writer sends the rest.
    nNow += 20000;
    const int nLines = static_cast<int>(m_console.m_lines.size());
    folder.Step();
    EXPECT_EQ(m_console.m_lines.size(), nLines) << m_console.m_lines.join(u'\n').toStdString();
    Append(Path(QStringLiteral("watched/paused.pdf")), whole.mid(whole.size() / 2));
    folder.Step();
    nNow += CWatchedFolder::kSettleMs;
    folder.Step();
    EXPECT_EQ(Names(QStringLiteral("watched/done")), QStringList{QStringLiteral("paused.pdf")});
    EXPECT_EQ(Names(QStringLiteral("watched")), QStringList{QStringLiteral("broken.pdf")});

    // Thirty seconds after the broken file last changed it is tried a last time, and refused.
    nNow = 1000 + CWatchedFolder::kIncompleteMs - 1;
    folder.Step();
    EXPECT_EQ(Names(QStringLiteral("watched")), QStringList{QStringLiteral("broken.pdf")});
    nNow = 1000 + CWatchedFolder::kIncompleteMs;
    folder.Step();
    EXPECT_TRUE(Names(QStringLiteral("watched")).isEmpty());
    EXPECT_EQ(Names(QStringLiteral("watched/refused")), (QStringList{"broken.pdf", "broken.pdf.txt"}));
}

// An invoice left out of its job (in black and white its page can be neither greyed nor drawn) is tried
// once more, and refused with its reason when it is left out again unchanged; a file rewritten in between
// has a try of its own again. The invoice beside it prints at the first batch.
TEST_F(WatchedFolderClockTest, AnInvoiceLeftOutAgainUnchangedIsRefusedWithItsReason)
{
    ASSERT_TRUE(PdfFixtures::WriteInvoice(Path(QStringLiteral("watched/plain.pdf")),
                                          {{QSizeF(210, 99), QStringLiteral("PLAIN"), Qt::red, false}}));
    ASSERT_TRUE(WildPdf::Write(Path(QStringLiteral("watched/bomb.pdf")),
                               WildPdf::DrawnAsPictureInGrey("BOMB", 200000)));
    m_request.m_nColour = QvColorMode::BlackWhite;
    qint64 nNow = 1000;
    CWatchedFolder folder(Path(QStringLiteral("watched")), m_request, m_console, [&] { return nNow; });
    ASSERT_TRUE(folder.Begin());
    folder.Step();
    nNow += CWatchedFolder::kSettleMs;
    folder.Step();
    EXPECT_EQ(Names(QStringLiteral("watched/done")), QStringList{QStringLiteral("plain.pdf")});
    EXPECT_EQ(Names(QStringLiteral("watched")), QStringList{QStringLiteral("bomb.pdf")});
    const QString strRetry =
        QString::fromUtf16(ProgramTextBuiltIn(IDS_WATCH_RETRY)).arg(Path(QStringLiteral("watched/bomb.pdf")));
    EXPECT_EQ(m_console.m_lines.count(strRetry), 1) << m_console.m_lines.join(u'\n').toStdString();

    // Rewritten meanwhile (the same bytes anew): its count starts again, and it is only tried again.
    ASSERT_TRUE(QFile::remove(Path(QStringLiteral("watched/bomb.pdf"))));
    ASSERT_TRUE(WildPdf::Write(Path(QStringLiteral("watched/bomb.pdf")),
                               WildPdf::DrawnAsPictureInGrey("BOMB!", 200000)));
    nNow += CWatchedFolder::kRetryMs;
    folder.Step();
    nNow += CWatchedFolder::kSettleMs;
    folder.Step();
    EXPECT_EQ(Names(QStringLiteral("watched")), QStringList{QStringLiteral("bomb.pdf")});
    EXPECT_EQ(m_console.m_lines.count(strRetry), 2) << m_console.m_lines.join(u'\n').toStdString();

    // Left out again unchanged: refused, its note saying which page and why.
    nNow += CWatchedFolder::kRetryMs;
    folder.Step();
    EXPECT_TRUE(Names(QStringLiteral("watched")).isEmpty()) << m_console.m_lines.join(u'\n').toStdString();
    EXPECT_EQ(Names(QStringLiteral("watched/refused")), (QStringList{"bomb.pdf", "bomb.pdf.txt"}));
    QFile note(Path(QStringLiteral("watched/refused/bomb.pdf.txt")));
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(note.readAll()).startsWith(QStringLiteral("bomb.pdf:   第1页无法输出")));
    EXPECT_EQ(m_console.m_lines.count(strRetry), 2);
    EXPECT_EQ(Names(QStringLiteral("watched/done")), QStringList{QStringLiteral("plain.pdf")});
}
