// The program run without a window, as a clerk's script runs it: the real executable, no display, a home
// folder of the test's own; its report checked against the schema, its files with the PDF tools and its
// print log with SQLite's own reader.
#include "QvVersion.h"
#include "corvane/printing/SheafrunViewCore.h"
#include "corvane/shell/LogManager.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "platform/logdb/LogDb.h"
#include "resources/TextIds.h"
#include "tests/quillstone/PdfFixtures.h"
#include "tests/quillstone/WildPdfFixtures.h"
#include "tests/quillstone/ofd/OfdTwins.h"
#include "tests/quillstone/ofd/TestZip.h"
#include "tests/support/CupsTestServer.h"
#include "tests/support/FakeSpooler.h"
#include "tests/support/Patience.h"
#include "tests/support/PostgresTestServer.h"
#include "tests/support/QrInvoicePdf.h"
#include "tests/support/TmpfsMount.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <system_error>
#include <vector>

namespace
{
// A signal for the program the test started, never for pid 0: a process that has ended has no id, and
// kill(0) would reach the test's own process group (ctest and whatever runs it).
void SignalProcess(const QProcess& process, int nSignal)
{
    const qint64 nPid = process.processId();
    if (nPid > 0)
        ::kill(static_cast<pid_t>(nPid), nSignal);
}

// Runs one of CUPS's tools on a queue of the test's daemon.
bool CupsTool(const char* pszTool, const QString& strQueue)
{
    QProcess tool;
    tool.start(QStringLiteral("/usr/sbin/") + QString::fromLatin1(pszTool), {strQueue});
    return tool.waitForFinished(QvTestPatience::kMs) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}
} // namespace

namespace
{
// One of the program's own texts, as it writes it.
QString Ids(int nId)
{
    return QString::fromUtf16(ProgramTextBuiltIn(nId));
}

// A file's MD5 digest as Qt computes it, apart from the program's own digests.
QString FileMd5(const QString& strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
}

struct RunResult
{
    int m_nStatus = -1;
    QString m_strOut;
    QString m_strErr;
};

class CommandLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* pszSub : {"home", "data", "config", "runtime", "in", "out"})
            QDir().mkpath(Path(QString::fromLatin1(pszSub)));
        QFile::setPermissions(Path(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString Path(const QString& strName) const { return m_dir.filePath(strName); }

    // The program's environment as a script gives it: no display of any kind, and user folders of its own.
    QProcessEnvironment ProgramEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* pszName : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
            env.remove(QString::fromLatin1(pszName));
        env.insert(QStringLiteral("HOME"), Path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path(QStringLiteral("runtime")));
        return env;
    }

    RunResult Run(const QStringList& arguments, int nTimeoutMs = QvTestPatience::kMs) const
    {
        return Run(arguments, ProgramEnvironment(), nTimeoutMs);
    }

    RunResult Run(const QStringList& arguments, const QProcessEnvironment& env,
                  int nTimeoutMs = QvTestPatience::kMs) const
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QV_PROGRAM), arguments);
        RunResult result;
        if (!process.waitForStarted() || !process.waitForFinished(nTimeoutMs))
        {
            process.kill();
            process.waitForFinished();
            result.m_strErr = QStringLiteral("did not end");
            return result;
        }
        result.m_nStatus =
            process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -process.exitCode();
        result.m_strOut = QString::fromUtf8(process.readAllStandardOutput());
        result.m_strErr = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // The text that marks invoice n's page: letters only, which the fixture's font maps back to text.
    static QString Tag(int n, int nPage)
    {
        return QStringLiteral("INV-%1%2-%3")
            .arg(QChar(u'A' + n / 26 % 26))
            .arg(QChar(u'A' + n % 26))
            .arg(QChar(u'A' + nPage));
    }

    // Invoices whose pages show their tags; every third one has two pages.
    QStringList WriteInvoices(const QString& strFolder, int nCount, int nFirst = 0) const
    {
        QStringList paths;
        for (int i = nFirst; i < nFirst + nCount; ++i)
        {
            const QString strPath =
                QDir(strFolder).filePath(QStringLiteral("invoice%1.pdf").arg(i, 3, 10, QLatin1Char('0')));
            std::vector<PdfFixtures::InvoicePage> pages = {
                {QSizeF(210, 99), Tag(i, 0), i % 2 ? Qt::blue : Qt::red, false}};
            if (i % 3 == 2)
                pages.push_back({QSizeF(210, 99), Tag(i, 1), Qt::green, false});
            EXPECT_TRUE(PdfFixtures::WriteInvoice(strPath, pages)) << strPath.toStdString();
            paths << strPath;
        }
        return paths;
    }

    // An invoice's warnings but the one that says its identity could not be read (the generated invoices
    // carry none).
    static QJsonArray DuplicateWarnings(const QJsonValue& invoice)
    {
        QJsonArray warnings;
        for (const QJsonValue& warning : invoice[QStringLiteral("warnings")].toArray())
        {
            if (warning[QStringLiteral("code")].toInt() != 85)
                warnings.append(warning);
        }
        return warnings;
    }

    static QJsonObject ReadReport(const QString& strPath)
    {
        QFile file(strPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Empty when the schema accepts the report, otherwise why not.
    static QString SchemaComplaint(const QString& strReport)
    {
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral(QV_TEST_SOURCE_DIR "/validate_report.py"),
                      QStringLiteral(QV_TEST_SOURCE_DIR "/report.schema.json"), strReport});
        python.waitForFinished(QvTestPatience::kMs);
        if (python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0)
            return QString();
        return QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
    }

    // Rows of the print log file, read by SQLite's own Python module.
    static int LogRows(const QString& strLog)
    {
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("
                                     "'select count(*) from PrintConvertLog').fetchone()[0])"),
                      strLog});
        python.waitForFinished(QvTestPatience::kMs);
        bool bOk = false;
        const int nRows = QString::fromUtf8(python.readAllStandardOutput()).trimmed().toInt(&bOk);
        return bOk ? nRows : -1;
    }

    // The distinct queues of the print log's rows, as SQLite's own Python module reads them.
    static QString LogQueues(const QString& strLog)
    {
        QProcess python;
        python.start(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sqlite3,sys; print(','.join(sorted(str(q) for (q,) in sqlite3.connect("
                            "sys.argv[1]).execute('select distinct Queue from PrintConvertLog'))))"),
             strLog});
        python.waitForFinished(QvTestPatience::kMs);
        return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    }

    static QString PdfText(const QString& strPath)
    {
        QProcess tool;
        tool.start(QStringLiteral("pdftotext"), {strPath, QStringLiteral("-")});
        tool.waitForFinished(QvTestPatience::kMs);
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    static std::map<QString, QJsonObject> ByPath(const QJsonObject& report)
    {
        std::map<QString, QJsonObject> invoices;
        for (const QJsonValue& value : report[QStringLiteral("invoices")].toArray())
            invoices[value[QStringLiteral("path")].toString()] = value.toObject();
        return invoices;
    }

    // A named settings set holding the default settings file given with texts replaced, written where the
    // program keeps its sets (as WriteWholeTaskSet finds it).
    void WriteSettingsSet(const QString& strSet, const QString& strFile,
                          const std::vector<std::pair<QString, QString>>& replacements) const
    {
        ASSERT_EQ(Run({"--check", Path("in")}).m_nStatus, 0);
        QDirIterator it(Path(QStringLiteral("data")), {QStringLiteral("EventsLog.mdb")}, QDir::Files,
                        QDirIterator::Subdirectories);
        ASSERT_TRUE(it.hasNext());
        const QDir beside = QFileInfo(it.next()).dir();
        const QStringList versions = beside.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_FALSE(versions.isEmpty());
        const QString strSetFolder =
            beside.filePath(versions.first()) + QStringLiteral("/Settings/") + strSet;
        ASSERT_TRUE(QDir().mkpath(strSetFolder));
        QFile source(QStringLiteral(QV_TEST_DATA_DIR "/settings/") + QFileInfo(strFile).completeBaseName() +
                     QStringLiteral(".default.xml"));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QString strXml = QString::fromUtf8(source.readAll());
        for (const auto& [strFrom, strTo] : replacements)
        {
            ASSERT_TRUE(strXml.contains(strFrom)) << strFrom.toStdString();
            strXml.replace(strFrom, strTo);
        }
        QFile target(strSetFolder + u'/' + strFile);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write(strXml.toUtf8());
    }

    // How many pixels of the page (from 1) are not white, as poppler draws it in grey at a low resolution.
    static int PageInk(const QString& strPdf, int nPage)
    {
        QProcess tool;
        tool.start(QStringLiteral("pdftoppm"),
                   {QStringLiteral("-gray"), QStringLiteral("-r"), QStringLiteral("12"), QStringLiteral("-f"),
                    QString::number(nPage), QStringLiteral("-l"), QString::number(nPage), strPdf});
        tool.waitForFinished(QvTestPatience::kMs);
        const QByteArray pgm = tool.readAllStandardOutput();
        // "P5", the width and height, the largest value, one blank, then the pixels.
        const QList<QByteArray> head = pgm.left(64).simplified().split(' ');
        if (head.size() < 4 || head[0] != "P5")
            return -1;
        const qsizetype nPixels = head[1].toLongLong() * head[2].toLongLong();
        const QByteArray pixels = pgm.right(nPixels);
        return static_cast<int>(std::count_if(pixels.begin(), pixels.end(),
                                              [](char c) { return static_cast<unsigned char>(c) < 200; }));
    }

    // A named settings set whose PDF output puts the whole task into one file of that name, written where
    // the program keeps its sets: in its version folder, beside which a first check of the invoices (which
    // looks them up in the print log) makes the log.
    void WriteWholeTaskSet(const QString& strSet, const QString& strFileName) const
    {
        ASSERT_EQ(Run({"--check", Path("in")}).m_nStatus, 0);
        QDirIterator it(Path(QStringLiteral("data")), {QStringLiteral("EventsLog.mdb")}, QDir::Files,
                        QDirIterator::Subdirectories);
        QString strVersionFolder;
        if (it.hasNext())
        {
            const QDir beside = QFileInfo(it.next()).dir();
            const QStringList versions = beside.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            if (!versions.isEmpty())
                strVersionFolder = beside.filePath(versions.first());
        }
        ASSERT_FALSE(strVersionFolder.isEmpty());
        const QString strSetFolder = strVersionFolder + QStringLiteral("/Settings/") + strSet;
        ASSERT_TRUE(QDir().mkpath(strSetFolder));
        QFile source(QStringLiteral(QV_TEST_DATA_DIR "/settings/PdfConvertConfig.default.xml"));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QString strXml = QString::fromUtf8(source.readAll());
        strXml.replace(QStringLiteral("<TaskToPDFOption>0</TaskToPDFOption>"),
                       QStringLiteral("<TaskToPDFOption>1</TaskToPDFOption>"));
        strXml.replace(QStringLiteral("<WholeTaskPDFFileName/>"),
                       QStringLiteral("<WholeTaskPDFFileName>%1</WholeTaskPDFFileName>").arg(strFileName));
        QFile target(strSetFolder + QStringLiteral("/PdfConvertConfig.xml"));
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write(strXml.toUtf8());
    }

    static int PdfPages(const QString& strPath)
    {
        QProcess tool;
        tool.start(QStringLiteral("pdfinfo"), {strPath});
        tool.waitForFinished(QvTestPatience::kMs);
        for (const QString& strLine : QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n'))
        {
            if (strLine.startsWith(QLatin1String("Pages:")))
                return strLine.mid(6).trimmed().toInt();
        }
        return -1;
    }

    QStringList Names(const QString& strSub) const
    {
        return QDir(Path(strSub)).entryList(QDir::Files, QDir::Name);
    }

    static QStringList Lines(const QString& strText) { return strText.split(u'\n', Qt::SkipEmptyParts); }

    QTemporaryDir m_dir;
};
} // namespace

TEST_F(CommandLineTest, EveryCaseOfTheContractEndsWithItsStatusAndOneLine)
{
    const QStringList invoices = WriteInvoices(Path(QStringLiteral("in")), 2);
    QFile broken(Path(QStringLiteral("broken.pdf")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a PDF at all");
    broken.close();
    for (const char* pszTask : {"a.qzt", "b.qzt"})
    {
        QFile task(Path(QString::fromLatin1(pszTask)));
        ASSERT_TRUE(task.open(QIODevice::WriteOnly));
    }
    QFile plain(Path(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString strIn = Path(QStringLiteral("in"));
    const QString strBroken = Path(QStringLiteral("broken.pdf"));

    struct Case
    {
        const char* m_pszName;
        QStringList m_arguments;
        int m_nStatus;
        const char16_t* m_pszSaid; // on standard error, or (for help and version) standard output
    };
    const Case cases[] = {
        {"version", {"--version"}, 0, u"corvane 1."},
        {"help in the program's language", {"--help"}, 0, u"用法"},
        {"check of good invoices", {"--check", strIn}, 0, u"完成"},
        {"one of the invoices unreadable", {"--check", strIn, strBroken}, 1, u"broken.pdf"},
        {"nothing readable", {"--check", strBroken}, 2, u"broken.pdf"},
        {"unknown option", {"--check", "--bogus", strIn}, 2, u"--bogus"},
        {"option without its value", {"--check", strIn, "--to"}, 2, u"--to"},
        {"colour not among the choices", {"--check", "--colour", "red", strIn}, 2, u"red"},
        {"output of an unknown kind", {"--print", "--to", "fax:123", strIn}, 2, u"fax:123"},
        {"two modes", {"--check", "--print", strIn}, 2, u"--check"},
        {"no input", {"--print"}, 2, u"没有指定"},
        {"input missing", {"--check", Path("nowhere.pdf")}, 2, u"nowhere.pdf"},
        {"two task files", {"--check", Path("a.qzt"), Path("b.qzt")}, 2, u"b.qzt"},
        {"settings set unknown", {"--check", "--settings", "NoSuchSet", strIn}, 2, u"NoSuchSet"},
        {"jobs not a number", {"--check", "--jobs", "many", strIn}, 2, u"many"},
        {"sort by amount", {"--check", "--sort", "amount", strIn}, 0, u"完成"},
        {"sort by what is not offered", {"--check", "--sort", "colour", strIn}, 2, u"colour"},
        {"cut lines, order and stacks",
         {"--check", "--cut-lines=marks", "--cut-order", "--stack-order", strIn},
         0,
         u"完成"},
        {"cut lines of no kind", {"--check", "--cut-lines", "dots", strIn}, 2, u"dots"},
        {"duplex of no kind", {"--print", "--duplex", "both", strIn}, 2, u"both"},
        {"summary with a value", {"--check", "--summary=yes", strIn}, 2, u"--summary"},
        {"a queue named twice", {"--print", "--to", "printer:A,B,A", strIn}, 2, u"printer:A,B,A"},
        {"watched folder that is a file", {"--watch", Path("plain")}, 2, u"plain"},
        {"two watched folders", {"--watch", strIn, Path("home")}, 2, u"--watch"},
        {"watched folder with a report of its own", {"--watch", strIn, "--report", "-"}, 2, u"--report"},
        {"log on a server that is not there",
         {"--check", "--log", "postgresql://clerk:s3cret@/office?host=" + Path("nosocket"), strIn},
         2,
         u"无法连接打印日志服务器"},
        {"log of no kind", {"--check", "--log", "mysql://clerk:s3cret@db/office", strIn}, 2, u"mysql:"},
        {"output folders missing at every level, with format characters",
         {"--print", "--to", "pdf:" + Path("made") + "/a%d 50%/out", "--report", "-", strIn},
         0,
         u"printed"},
        {"output folder that cannot be made",
         {"--print", "--to", "pdf:" + Path("plain") + "/out", strIn},
         2,
         u"plain/out"},
        {"report that cannot be written",
         {"--check", "--report", Path("plain") + "/r.json", strIn},
         2,
         u"r.json"},
        {"mode mistyped", {"--chek", strIn}, 2, u"--chek"},
        {"options without a mode", {"--to", "pdf:" + Path("out"), strIn}, 2, u"--check"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        const RunResult result = Run(c.m_arguments);
        EXPECT_EQ(result.m_nStatus, c.m_nStatus) << result.m_strErr.toStdString();
        const QString strSaid = c.m_nStatus == 0 && !c.m_arguments.contains(QStringLiteral("--check"))
                                    ? result.m_strOut
                                    : result.m_strErr;
        EXPECT_TRUE(strSaid.contains(QString::fromUtf16(c.m_pszSaid))) << strSaid.toStdString();
        // Never a trace, never a password.
        EXPECT_FALSE(result.m_strErr.contains(QStringLiteral("s3cret")));
        EXPECT_FALSE(result.m_strErr.contains(QStringLiteral("terminate called")));
    }
}

// What a run needs besides its invoices is looked at before the first of them is read: a log, a report's
// place or an output folder that cannot be used is one line and status 2, and nothing is read, written or
// logged (before, such a log was passed over without a word and its rows lost, and a report or folder was
// found wanting only once everything had printed). The report's place is tried beside it, never itself:
// /dev/full stays a device.
TEST_F(CommandLineTest, ALogReportOrOutputFolderThatCannotBeUsedIsOneLineBeforeAnythingIsRead)
{
    WriteInvoices(Path(QStringLiteral("in")), 2);
    {
        QFile notLog(Path(QStringLiteral("notes.db")));
        ASSERT_TRUE(notLog.open(QIODevice::WriteOnly));
        notLog.write("these are notes, not a print log\n");
        QFile plain(Path(QStringLiteral("plain")));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("folder"))));
    struct Case
    {
        const char* m_pszName;
        QStringList m_arguments;         // after the run's own, which they override
        const char* m_pszStandardOutput; // a file for the program's standard output, or null
        QString m_strSaid;
    };
    const Case cases[] = {
        {"log in a folder that is missing",
         {"--log", "sqlite:" + Path("missing/log.db")},
         nullptr,
         Path("missing/log.db")},
        {"log that is no database", {"--log", "sqlite:" + Path("notes.db")}, nullptr, Path("notes.db")},
        {"log that is a folder", {"--log", "sqlite:" + Path("folder")}, nullptr, Path("folder")},
        {"report in a folder that is missing",
         {"--report", Path("missing/r.json")},
         nullptr,
         Path("missing/r.json")},
        {"report in a folder that takes no files", {"--report", "/proc/r.json"}, nullptr, "/proc/r.json"},
        {"report on a device that takes no bytes", {"--report", "/dev/full"}, nullptr, "/dev/full"},
        {"report that is a folder", {"--report", Path("folder")}, nullptr, Path("folder")},
        {"report on a standard output that takes no bytes", {"--report", "-"}, "/dev/full", "-"},
        {"output folder under a file", {"--to", "pdf:" + Path("plain/out")}, nullptr, Path("plain/out")},
        {"output folder where no folder can be made", {"--to", "plt:/proc/out"}, nullptr, "/proc/out"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        QProcess process;
        process.setProcessEnvironment(ProgramEnvironment());
        if (c.m_pszStandardOutput)
            process.setStandardOutputFile(QString::fromLatin1(c.m_pszStandardOutput));
        process.start(QStringLiteral(QV_PROGRAM),
                      QStringList{"--print", Path("in"), "--to", "pdf:" + Path("out"), "--log",
                                  "sqlite:" + Path("log.db"), "--report", Path("r.json")} +
                          c.m_arguments);
        ASSERT_TRUE(process.waitForFinished(QvTestPatience::kMs));
        const QString strErr = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 2) << strErr.toStdString();
        // One line, naming what cannot be used: no invoice was read, none said.
        ASSERT_EQ(Lines(strErr).size(), 1) << strErr.toStdString();
        EXPECT_TRUE(strErr.contains(c.m_strSaid)) << strErr.toStdString();
        EXPECT_TRUE(Names("out").isEmpty());
        EXPECT_LE(LogRows(Path("log.db")), 0);
        // A report, where its place could be used, tells of nothing done.
        if (QFileInfo::exists(Path("r.json")))
        {
            const QJsonObject report = ReadReport(Path("r.json"));
            EXPECT_TRUE(report["invoices"].toArray().isEmpty());
            EXPECT_TRUE(report["outputs"].toArray().isEmpty());
            QFile::remove(Path("r.json"));
        }
    }
    EXPECT_TRUE(QFileInfo(Path("folder")).isDir());
    EXPECT_EQ(QFileInfo(Path("notes.db")).size(), 33);
    struct stat full = {};
    ASSERT_EQ(::stat("/dev/full", &full), 0);
    EXPECT_TRUE(S_ISCHR(full.st_mode));
}

// An input that is no file (a fifo, whatever its name, or a device) is refused with a reason of its own and
// never opened: opening a fifo waits for a writer for ever, and a device such as /dev/zero never ends.
TEST_F(CommandLineTest, InputsThatAreNoFilesAreRefusedWithoutBeingOpened)
{
    const QStringList invoices = WriteInvoices(Path(QStringLiteral("in")), 1);
    for (const char* pszName : {"x.pdf", "y.txt", "z.qzt", "in/inner.pdf"})
        ASSERT_EQ(::mkfifo(Path(QString::fromLatin1(pszName)).toLocal8Bit().constData(), 0600), 0) << pszName;
    // Given by name, and one found in the folder given.
    const QStringList given = {Path("x.pdf"), Path("y.txt"), Path("z.qzt"), QStringLiteral("/dev/zero")};
    const QStringList noFiles = given + QStringList{Path("in/inner.pdf")};

    const RunResult result =
        Run(QStringList{"--check", Path("in")} + given + QStringList{"--report", Path("r.json")});
    ASSERT_EQ(result.m_nStatus, 1) << result.m_strErr.toStdString();
    EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
    const auto byPath = ByPath(ReadReport(Path("r.json")));
    ASSERT_EQ(byPath.size(), 6u);
    EXPECT_EQ(byPath.at(invoices.first())["status"].toString(), QStringLiteral("checked"));
    QSet<QString> reasons;
    for (const QString& strPath : noFiles)
    {
        SCOPED_TRACE(strPath.toStdString());
        ASSERT_TRUE(byPath.count(strPath));
        const QJsonObject entry = byPath.at(strPath);
        EXPECT_EQ(entry["status"].toString(), QStringLiteral("refused"));
        EXPECT_TRUE(entry["md5"].isNull());
        EXPECT_TRUE(entry["reason"]["code"].isDouble());
        reasons.insert(entry["reason"]["text"].toString());
        EXPECT_TRUE(result.m_strErr.contains(strPath));
    }
    // Said as what it is, not as a file that is no invoice.
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons.begin()->contains(QStringLiteral("不是普通文件"))) << reasons.begin()->toStdString();

    // A fifo alone: nothing could be done.
    EXPECT_EQ(Run({"--print", Path("x.pdf"), "--to", "pdf:" + Path("out")}).m_nStatus, 2);
}

namespace
{
// Whether the process's main thread is in a write to its standard error, as the kernel tells its parent.
bool WritesToStandardError(qint64 nPid)
{
    QFile syscall(QStringLiteral("/proc/%1/syscall").arg(nPid));
    if (!syscall.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = syscall.readAll().simplified().split(' ');
    return fields.size() >= 2 && fields[0] == QByteArray::number(SYS_write) && fields[1] == "0x2";
}

// For a failure's message where the program was not held where the test meant to hold it: how it ended (it
// is ended now) and what it said past the filler.
std::string NotHeld(QProcess& process, int nRead, qsizetype nFiller)
{
    const bool bRunning = process.state() != QProcess::NotRunning;
    process.kill();
    process.waitForFinished();
    QByteArray said;
    char block[4096];
    if (::fcntl(nRead, F_SETFL, O_NONBLOCK) == 0)
        for (ssize_t n; (n = ::read(nRead, block, sizeof block)) > 0;)
            said.append(block, n);
    const std::string strEnd =
        bRunning ? std::string("was running, not held")
                 : (process.exitStatus() == QProcess::CrashExit ? "crashed, " : "ended, ") +
                       std::to_string(process.exitCode());
    return strEnd + "; said: " + said.mid(nFiller).toStdString();
}
} // namespace

// A file listed as a file that is a fifo by the time it is read (replaced between the listing and the
// reading) is refused and the run ends: nothing opens it in a way that waits for a writer. The moment is the
// test's: the program's standard error is a pipe the test filled, so the line the listing says of a fifo
// given after the first invoice waits there, the first invoice listed and nothing read, while the test puts
// a fifo in its place.
TEST_F(CommandLineTest, AFileThatBecomesAFifoAfterTheListingIsRefusedAndTheRunEnds)
{
    const QStringList invoices = WriteInvoices(Path(QStringLiteral("in")), 3);
    const QString strListedFifo = Path(QStringLiteral("listed-fifo.pdf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(strListedFifo).constData(), 0600), 0);
    int pipe[2] = {-1, -1};
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    struct Closer
    {
        int* m_pFds;
        ~Closer()
        {
            for (int i = 0; i < 2; ++i)
                if (m_pFds[i] >= 0)
                    ::close(m_pFds[i]);
        }
    } closer{pipe};
    // Filled to the last byte, then blocking again for the program's writes.
    ASSERT_EQ(::fcntl(pipe[1], F_SETFL, O_NONBLOCK), 0);
    const QByteArray filler(4096, '\n');
    qint64 nFilled = 0;
    for (ssize_t n; (n = ::write(pipe[1], filler.constData(), static_cast<std::size_t>(filler.size()))) > 0;)
        nFilled += n;
    for (ssize_t n; (n = ::write(pipe[1], "\n", 1)) > 0;)
        nFilled += n;
    ASSERT_EQ(::fcntl(pipe[1], F_SETFL, 0), 0);

    QProcess process;
    process.setProcessEnvironment(ProgramEnvironment());
    process.setChildProcessModifier([nWrite = pipe[1]] { ::dup2(nWrite, STDERR_FILENO); });
    process.start(QStringLiteral(QV_PROGRAM),
                  {"--print", invoices[0], strListedFifo, invoices[1], invoices[2], "--to",
                   "pdf:" + Path("out"), "--log", "sqlite:" + Path("log.db"), "--report", Path("r.json")});
    ASSERT_TRUE(process.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    while (process.state() == QProcess::Running && !WritesToStandardError(process.processId()) &&
           clock.elapsed() < QvTestPatience::kMs)
        process.waitForFinished(5);
    if (process.state() != QProcess::Running || !WritesToStandardError(process.processId()))
        FAIL() << NotHeld(process, pipe[0], nFilled);
    ASSERT_TRUE(QFile::rename(invoices[0], Path("kept.pdf")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(invoices[0]).constData(), 0600), 0);

    // What the program says, read as it comes until it ends.
    ::close(pipe[1]);
    pipe[1] = -1;
    ASSERT_EQ(::fcntl(pipe[0], F_SETFL, O_NONBLOCK), 0);
    QByteArray said;
    char block[4096];
    bool bClosed = false; // by the program's end
    while (!bClosed && clock.elapsed() < QvTestPatience::kMs)
    {
        const ssize_t n = ::read(pipe[0], block, sizeof block);
        if (n > 0)
            said.append(block, n);
        bClosed = n == 0;
        if (n < 0)
            process.waitForFinished(5);
    }
    if (!bClosed ||
        (process.state() != QProcess::NotRunning && !process.waitForFinished(QvTestPatience::kMs)))
    {
        process.kill();
        process.waitForFinished();
        FAIL() << "did not end: " << said.mid(nFilled).toStdString();
    }
    const QString strSaid = QString::fromUtf8(said.mid(nFilled));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1) << strSaid.toStdString();
    // The line the program waited in: the listing had taken the first invoice as a file.
    ASSERT_FALSE(Lines(strSaid).isEmpty());
    EXPECT_TRUE(Lines(strSaid).first().contains(strListedFifo)) << strSaid.toStdString();
    EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
    const auto byPath = ByPath(ReadReport(Path("r.json")));
    ASSERT_EQ(byPath.size(), 4u);
    for (const QString& strRefused : {invoices[0], strListedFifo})
    {
        const QJsonObject refused = byPath.at(strRefused);
        EXPECT_EQ(refused["status"].toString(), QStringLiteral("refused")) << strRefused.toStdString();
        EXPECT_TRUE(refused["md5"].isNull()) << strRefused.toStdString();
        EXPECT_TRUE(refused["placements"].toArray().isEmpty());
    }
    for (const QString& strPrinted : {invoices[1], invoices[2]})
        EXPECT_EQ(byPath.at(strPrinted)["status"].toString(), QStringLiteral("printed"))
            << strPrinted.toStdString();
    const QString strOut = PdfText(Path("out/") + Names("out").value(0));
    EXPECT_TRUE(strOut.contains(Tag(1, 0)));
    EXPECT_FALSE(strOut.contains(Tag(0, 0)));
}

// A file read whole that is a fifo by the time its pages are composed (in colour, and in black and white,
// where its pages are recoloured) is left out with the reason an input that is no file is refused with, the
// others printed, and the run ends: nothing opens it in a way that waits for a writer. The moment is the
// test's: the program's standard error is a pipe of one page the test filled but for what the intake says
// (as a run of the same files said it), so the first line said after the intake (the first invoice has no
// identity the program could read) waits there while the test puts a fifo in the second invoice's place.
TEST_F(CommandLineTest, AFileThatBecomesAFifoAfterItsIntakeIsLeftOutAndTheRunEnds)
{
    for (const char* pszColour : {"colour", "bw"})
    {
        SCOPED_TRACE(pszColour);
        for (const char* pszOld : {"in", "out", "measured"})
            QDir(Path(QString::fromLatin1(pszOld))).removeRecursively();
        for (const char* pszOld : {"log.db", "measured.db", "r.json", "kept.pdf"})
            QFile::remove(Path(QString::fromLatin1(pszOld)));
        ASSERT_TRUE(QDir().mkpath(Path("in")));
        const QStringList invoices = WriteInvoices(Path(QStringLiteral("in")), 3);
        const auto arguments = [&](const QString& strName)
        {
            return QStringList{"--print",   invoices[0],
                               invoices[1], invoices[2],
                               "--to",      "pdf:" + Path(strName),
                               "--colour",  pszColour,
                               "--log",     "sqlite:" + Path(strName + ".db")};
        };
        // What the intake says before the first line after it.
        const RunResult measured = Run(arguments(QStringLiteral("measured")));
        ASSERT_EQ(measured.m_nStatus, 0) << measured.m_strErr.toStdString();
        const qsizetype nIntake = measured.m_strErr.toUtf8().indexOf("W85:");
        ASSERT_GT(nIntake, 0) << measured.m_strErr.toStdString();

        int pipe[2] = {-1, -1};
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        struct Closer
        {
            int* m_pFds;
            ~Closer()
            {
                for (int i = 0; i < 2; ++i)
                    if (m_pFds[i] >= 0)
                        ::close(m_pFds[i]);
            }
        } closer{pipe};
        // One page, filled but for the intake's lines: a write that does not fit waits whole.
        const int nPipe = ::fcntl(pipe[1], F_SETPIPE_SZ, 4096);
        ASSERT_GT(nPipe, nIntake + 200);
        const QByteArray filler(nPipe - static_cast<int>(nIntake), '\n');
        ASSERT_EQ(::write(pipe[1], filler.constData(), static_cast<std::size_t>(filler.size())),
                  filler.size());

        QProcess process;
        process.setProcessEnvironment(ProgramEnvironment());
        process.setChildProcessModifier([nWrite = pipe[1]] { ::dup2(nWrite, STDERR_FILENO); });
        process.start(QStringLiteral(QV_PROGRAM),
                      arguments(QStringLiteral("out")) + QStringList{"--report", Path("r.json")});
        ASSERT_TRUE(process.waitForStarted());
        // Held in a write to the full pipe: which line it is, is seen when the pipe is read.
        const auto held = [&]
        {
            int nQueued = 0;
            return WritesToStandardError(process.processId()) && ::ioctl(pipe[0], FIONREAD, &nQueued) == 0 &&
                   nQueued + 200 > nPipe;
        };
        QElapsedTimer clock;
        clock.start();
        while (process.state() == QProcess::Running && !held() && clock.elapsed() < QvTestPatience::kMs)
            process.waitForFinished(5);
        if (process.state() != QProcess::Running || !held())
            FAIL() << NotHeld(process, pipe[0], filler.size()) << "\nas measured: " << measured.m_strErr.toStdString();
        ASSERT_TRUE(QFile::rename(invoices[1], Path("kept.pdf")));
        ASSERT_EQ(::mkfifo(QFile::encodeName(invoices[1]).constData(), 0600), 0);

        // What the program says, read as it comes until it ends.
        ::close(pipe[1]);
        pipe[1] = -1;
        ASSERT_EQ(::fcntl(pipe[0], F_SETFL, O_NONBLOCK), 0);
        QByteArray said;
        char block[4096];
        bool bClosed = false; // by the program's end
        while (!bClosed && clock.elapsed() < QvTestPatience::kMs)
        {
            const ssize_t n = ::read(pipe[0], block, sizeof block);
            if (n > 0)
                said.append(block, n);
            bClosed = n == 0;
            if (n < 0)
                process.waitForFinished(5);
        }
        if (!bClosed ||
            (process.state() != QProcess::NotRunning && !process.waitForFinished(QvTestPatience::kMs)))
        {
            process.kill();
            process.waitForFinished();
            FAIL() << "did not end: " << said.mid(filler.size()).toStdString();
        }
        const QString strSaid = QString::fromUtf8(said.mid(filler.size()));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1) << strSaid.toStdString();
        // The line the program waited in came after the intake had read every invoice.
        const QStringList lines = Lines(strSaid);
        const auto waitedIn =
            std::find_if(lines.begin(), lines.end(), [](const QString& s) { return s.startsWith("W85:"); });
        ASSERT_NE(waitedIn, lines.end()) << strSaid.toStdString();
        EXPECT_TRUE(waitedIn->contains(invoices[0])) << strSaid.toStdString();
        EXPECT_EQ(strSaid.toUtf8().indexOf("W85:"), nIntake)
            << strSaid.toStdString() << "\nas measured: " << measured.m_strErr.toStdString();
        EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
        const auto byPath = ByPath(ReadReport(Path("r.json")));
        ASSERT_EQ(byPath.size(), 3u);
        const QJsonObject refused = byPath.at(invoices[1]);
        EXPECT_EQ(refused["status"].toString(), QStringLiteral("refused"));
        EXPECT_TRUE(refused["reason"]["text"].toString().contains(QStringLiteral("不是普通文件")))
            << refused["reason"]["text"].toString().toStdString();
        EXPECT_TRUE(refused["placements"].toArray().isEmpty());
        for (const QString& strPrinted : {invoices[0], invoices[2]})
            EXPECT_EQ(byPath.at(strPrinted)["status"].toString(), QStringLiteral("printed"))
                << strPrinted.toStdString();
        QString strOut;
        for (const QString& strName : Names("out"))
            strOut += PdfText(Path("out/") + strName);
        EXPECT_TRUE(strOut.contains(Tag(0, 0))) << strOut.toStdString();
        EXPECT_TRUE(strOut.contains(Tag(2, 0))) << strOut.toStdString();
        EXPECT_FALSE(strOut.contains(Tag(1, 0)));
        ASSERT_TRUE(QFile::remove(invoices[1]));
    }
}

// Standard output closed by whoever started the program takes no report: with --report - that is one line
// and status 2 before anything is read, not a run that prints everything and then fails. No file the
// program opens takes the closed descriptor's number, also where the report goes to a file.
TEST_F(CommandLineTest, AClosedStandardOutputTakesNoReportAndNoFileTakesItsPlace)
{
    WriteInvoices(Path(QStringLiteral("in")), 2);
    struct Case
    {
        const char* m_pszName;
        const char* m_pszClose; // the shell's redirections that close descriptors before the program runs
        QString m_strReport;
        int m_nStatus;
    };
    const Case cases[] = {
        {"standard output closed, report to it", "1>&-", "-", 2},
        {"every standard descriptor closed, report to it", "0<&- 1>&- 2>&-", "-", 2},
        {"standard output closed, report to a file", "1>&-", Path("r.json"), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        QDir(Path("out")).removeRecursively();
        QFile::remove(Path("r.json"));
        QProcess process;
        process.setProcessEnvironment(ProgramEnvironment());
        process.start(QStringLiteral("/bin/sh"),
                      {"-c", QStringLiteral("exec %1 \"$0\" \"$@\"").arg(QLatin1String(c.m_pszClose)),
                       QStringLiteral(QV_PROGRAM), "--print", Path("in"), "--to", "pdf:" + Path("out"),
                       "--log", "sqlite:" + Path("log.db"), "--report", c.m_strReport});
        ASSERT_TRUE(process.waitForFinished(QvTestPatience::kMs));
        RunResult result;
        result.m_nStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.m_strErr = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(result.m_nStatus, c.m_nStatus) << result.m_strErr.toStdString();
        if (c.m_nStatus == 2)
        {
            EXPECT_TRUE(Names("out").isEmpty());
            if (!QString::fromLatin1(c.m_pszClose).contains(QLatin1String("2>&-")))
            {
                ASSERT_EQ(Lines(result.m_strErr).size(), 1) << result.m_strErr.toStdString();
                EXPECT_TRUE(result.m_strErr.contains(QStringLiteral("-"))) << result.m_strErr.toStdString();
            }
        }
        else
        {
            EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
            EXPECT_EQ(ReadReport(Path("r.json"))["invoices"].toArray().size(), 2);
        }
    }
}

// SIGTERM while a long invoice is written: the sheets that went out before the stop are on paper, so the
// invoice is refused with a reason naming its pages that went out, and keeps the places of those pages only;
// the log holds those pages, and the files that were written hold them and no other.
TEST_F(CommandLineTest, AnInvoiceStoppedInItsMiddleIsRefusedNamingThePagesThatWentOut)
{
    const QString strLong = Path(QStringLiteral("in/long.pdf"));
    std::vector<PdfFixtures::InvoicePage> pages;
    for (int p = 0; p < 500; ++p)
        pages.push_back({QSizeF(210, 297), QStringLiteral("LONG"), p % 2 ? Qt::blue : Qt::red, true});
    ASSERT_TRUE(PdfFixtures::WriteInvoice(strLong, pages));
    QProcess process;
    process.setProcessEnvironment(ProgramEnvironment());
    process.setReadChannel(QProcess::StandardError);
    process.start(QStringLiteral(QV_PROGRAM), {"--print", Path("in"), "--to", "pdf:" + Path("out"), "--log",
                                               "sqlite:" + Path("log.db"), "--report", Path("r.json")});
    ASSERT_TRUE(process.waitForStarted());
    // Stopped once its first file is written.
    QByteArray said;
    while (!said.contains(".PDF") && process.state() == QProcess::Running)
    {
        process.waitForReadyRead(QvTestPatience::kMs);
        said += process.readAllStandardError();
    }
    ASSERT_EQ(process.state(), QProcess::Running) << said.toStdString();
    SignalProcess(process, SIGTERM);
    ASSERT_TRUE(process.waitForFinished(QvTestPatience::kMs));
    said += process.readAllStandardError();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130) << said.toStdString();
    ASSERT_EQ(SchemaComplaint(Path("r.json")), QString());
    const QJsonObject report = ReadReport(Path("r.json"));
    const QJsonObject invoice = ByPath(report).at(strLong);
    ASSERT_EQ(invoice["status"].toString(), QStringLiteral("refused")) << said.toStdString();

    // Its places are those of the pages that went out: the first ones, each on a sheet of a completed output.
    std::set<int> completedSheets;
    int nWrittenPages = 0;
    for (const QJsonValue& output : report["outputs"].toArray())
    {
        if (output["state"].toString() != QLatin1String("completed"))
            continue;
        for (int n = output["sheets"][0].toInt(); n <= output["sheets"][1].toInt(); ++n)
            completedSheets.insert(n);
        nWrittenPages += PdfPages(output["file"].toString());
    }
    const QJsonArray placements = invoice["placements"].toArray();
    ASSERT_FALSE(placements.isEmpty());
    ASSERT_LT(placements.size(), 500);
    std::set<int> pagesOut;
    for (const QJsonValue& place : placements)
    {
        EXPECT_TRUE(completedSheets.count(place["sheet"].toInt())) << place["sheet"].toInt();
        pagesOut.insert(place["page"].toInt());
    }
    const int nOut = static_cast<int>(placements.size());
    EXPECT_EQ(pagesOut.size(), placements.size());
    EXPECT_EQ(*pagesOut.begin(), 1);
    EXPECT_EQ(*pagesOut.rbegin(), nOut);
    EXPECT_EQ(nWrittenPages, nOut);
    EXPECT_EQ(LogRows(Path("log.db")), nOut);
    const QString strPages = nOut >= 3   ? QStringLiteral("1至%1").arg(nOut)
                             : nOut == 2 ? QStringLiteral("1、2")
                                         : QStringLiteral("1");
    const QString strReason = invoice["reason"]["text"].toString();
    EXPECT_TRUE(strReason.contains(QStringLiteral("发票已打印第%1页，其余各页未打印").arg(strPages)))
        << strReason.toStdString();
    EXPECT_TRUE(strReason.contains(QStringLiteral("第%1页无法输出").arg(nOut + 1)))
        << strReason.toStdString();
}

// The output's disk fills up while the run writes: the output folder is a file system of the test's own with
// room for the check a run makes before it reads anything and not for a sheet. The failed outputs' lines
// and every invoice's reason say the disk is full, in the program's words, and the status is that of an
// output that failed.
TEST_F(CommandLineTest, AnOutputDiskThatIsFullIsSaidOnItsLinesAndInEachReason)
{
    const QString strOut = Path(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(strOut));
    TmpfsMount tmpfs;
    switch (tmpfs.Mount(QFile::encodeName(strOut).toStdString(), "256k"))
    {
    case TmpfsMount::Mounted:
        break;
    case TmpfsMount::Ran:
        return;
    case TmpfsMount::Unavailable:
        GTEST_SKIP() << "no file system of the test's own to fill: " << tmpfs.Why();
    }
    ASSERT_TRUE(TmpfsMount::Fill(QFile::encodeName(strOut).toStdString(), 4096));
    QStringList invoices;
    for (int i = 0; i < 3; ++i)
    {
        invoices << Path(QStringLiteral("in/%1.pdf").arg(i));
        ASSERT_TRUE(QrInvoicePdf::Write(invoices.back(), QrInvoicePdf::Varied(i)));
    }
    const RunResult result =
        Run({"--print", Path("in"), "--to", "pdf:" + strOut, "--report", Path("r.json")});
    EXPECT_EQ(result.m_nStatus, 3) << result.m_strErr.toStdString();
    const QString strFull = QStringLiteral("输出文件失败：") + Ids(IDS_DISK_FULL);
    EXPECT_TRUE(result.m_strErr.contains(QStringLiteral("E17:") + strFull)) << result.m_strErr.toStdString();
    ASSERT_EQ(SchemaComplaint(Path("r.json")), QString());
    const QJsonObject report = ReadReport(Path("r.json"));
    const auto byPath = ByPath(report);
    for (const QString& strInvoice : invoices)
    {
        SCOPED_TRACE(strInvoice.toStdString());
        ASSERT_TRUE(byPath.count(strInvoice));
        EXPECT_EQ(byPath.at(strInvoice)["status"].toString(), QStringLiteral("refused"));
        EXPECT_EQ(byPath.at(strInvoice)["reason"]["text"].toString(), strFull);
    }
    for (const QJsonValue& output : report["outputs"].toArray())
    {
        EXPECT_EQ(output["state"].toString(), QStringLiteral("failed"));
        EXPECT_EQ(output["error"].toString(), strFull);
    }
    // Nothing of the failed files is left in the output folder.
    EXPECT_EQ(QDir(strOut).entryList(QDir::Files).size(), 0);

    // The report on that disk (of more invoices than it has room for): one line that says so, and the
    // status of an output that failed, not a report cut short where it was asked for.
    for (int i = 3; i < 8; ++i)
        ASSERT_TRUE(QrInvoicePdf::Write(Path(QStringLiteral("in/%1.pdf").arg(i)), QrInvoicePdf::Varied(i)));
    const QString strReport = strOut + QStringLiteral("/r.json");
    const RunResult reported =
        Run({"--print", Path("in"), "--to", "pdf:" + Path("out"), "--report", strReport});
    EXPECT_EQ(reported.m_nStatus, 3) << reported.m_strErr.toStdString();
    EXPECT_TRUE(reported.m_strErr.contains(Ids(IDS_CLI_REPORT_FAILED).arg(strReport, Ids(IDS_DISK_FULL))))
        << reported.m_strErr.toStdString();
    EXPECT_FALSE(QFileInfo::exists(strReport));
}

// A watched folder whose output folder cannot be used is one line and status 2, as a run's is, not a
// watcher that starts and retries every batch.
TEST_F(CommandLineTest, AWatchedFolderWhoseOutputCannotBeUsedIsOneLineAndStatus2)
{
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("watched"))));
    {
        QFile plain(Path(QStringLiteral("plain")));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    for (const QString& strTo : {"pdf:" + Path("plain/out"), QStringLiteral("plt:/proc/out")})
    {
        SCOPED_TRACE(strTo.toStdString());
        const RunResult result = Run({"--watch", Path("watched"), "--to", strTo});
        EXPECT_EQ(result.m_nStatus, 2) << result.m_strErr.toStdString();
        ASSERT_EQ(Lines(result.m_strErr).size(), 1) << result.m_strErr.toStdString();
        EXPECT_TRUE(result.m_strErr.contains(strTo.mid(4))) << result.m_strErr.toStdString();
        EXPECT_TRUE(QDir(Path("watched")).isEmpty());
    }
}

// Without a display, every start that is no run of the command line is one line and status 2, said before
// Qt looks for a display (which ends the program with lines of its own and a trace, status 134): a mistyped
// mode, options without a mode, a file for the window, no argument at all, a display that is not there
// and a platform that needs one.
TEST_F(CommandLineTest, WithoutADisplayEveryStartIsOneLineAndStatus2)
{
    QFile task(Path(QStringLiteral("task.qzt")));
    ASSERT_TRUE(task.open(QIODevice::WriteOnly));
    task.close();
    struct Case
    {
        const char* m_pszName;
        QStringList m_arguments;
        const char* m_pszVariable; // set in the environment, with its value
        const char* m_pszValue;
        const char16_t* m_pszSaid;
    };
    const Case cases[] = {
        {"a mistyped mode", {"--chek", Path("task.qzt")}, nullptr, nullptr, u"--chek"},
        {"options without a mode", {"--colour", "bw", Path("task.qzt")}, nullptr, nullptr, u"--check"},
        {"a task file for the window", {Path("task.qzt")}, nullptr, nullptr, u"--check"},
        {"a plain file for the window", {Path("plain")}, nullptr, nullptr, u"--check"},
        {"no argument", {}, nullptr, nullptr, u"--check"},
        {"a display that is not there", {Path("task.qzt")}, "DISPLAY", ":4711", u"--check"},
        {"a platform that needs a display", {}, "QT_QPA_PLATFORM", "xcb", u"--check"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        QProcessEnvironment env = ProgramEnvironment();
        if (c.m_pszVariable)
            env.insert(QString::fromLatin1(c.m_pszVariable), QString::fromLatin1(c.m_pszValue));
        const RunResult result = Run(c.m_arguments, env);
        EXPECT_EQ(result.m_nStatus, 2) << result.m_strErr.toStdString();
        ASSERT_EQ(Lines(result.m_strErr).size(), 1) << result.m_strErr.toStdString();
        EXPECT_TRUE(result.m_strErr.contains(QString::fromUtf16(c.m_pszSaid)))
            << result.m_strErr.toStdString();
        EXPECT_FALSE(result.m_strErr.contains(QStringLiteral("plugin"))) << result.m_strErr.toStdString();
    }
}

// --help names every option of the command line's contract, several queues in --to and OFD among the
// inputs; the version is one text, the one the report and the launcher's registry value show.
TEST_F(CommandLineTest, HelpNamesEveryOptionAndTheVersionIsOneText)
{
    const RunResult help = Run({"--help"});
    ASSERT_EQ(help.m_nStatus, 0);
    for (const char* pszWord : {"--check",
                                "--print",
                                "--watch",
                                "--version",
                                "--to printer:",
                                "[,",
                                "pdf:",
                                "plt:",
                                "--settings",
                                "--colour bw|grey|colour",
                                "--report",
                                "--log sqlite:",
                                "postgresql://",
                                "--duplicates print|skip",
                                "--jobs",
                                "--sort number|date|amount|name",
                                "--cut-lines off|lines|marks",
                                "--cut-order",
                                "--stack-order",
                                "--duplex off|long|short",
                                "--summary",
                                "PDF、OFD",
                                "130"})
        EXPECT_TRUE(help.m_strOut.contains(QString::fromUtf8(pszWord))) << pszWord;

    const RunResult version = Run({"--version"});
    ASSERT_EQ(version.m_nStatus, 0);
    EXPECT_EQ(version.m_strOut, QStringLiteral("corvane ") + QString::fromUtf16(QV_VERSION_FULL) + u'\n');
    WriteInvoices(Path(QStringLiteral("in")), 1);
    ASSERT_EQ(Run({"--check", Path("in"), "--report", Path("r.json")}).m_nStatus, 0);
    EXPECT_EQ(ReadReport(Path("r.json"))["program"].toString(), version.m_strOut.trimmed());
}

TEST_F(CommandLineTest, PrintToPdfWritesEverySheetOnceAndReportsEachInvoice)
{
    const QStringList invoices = WriteInvoices(Path(QStringLiteral("in")), 6);
    QFile broken(Path(QStringLiteral("in/broken.pdf")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("%PDF-1.4 cut short");
    broken.close();
    QFile note(Path(QStringLiteral("note.txt")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("not an invoice");
    note.close();
    const QString strLog = Path(QStringLiteral("log.db"));
    const QString strReport = Path(QStringLiteral("report.json"));

    const RunResult result = Run({"--print", Path("in"), Path("note.txt"), "--to", "pdf:" + Path("out"),
                                  "--log", "sqlite:" + strLog, "--report", strReport});
    ASSERT_EQ(result.m_nStatus, 1) << result.m_strErr.toStdString();
    EXPECT_TRUE(result.m_strOut.isEmpty());
    // Not a terminal: event lines, no line rewritten in place.
    EXPECT_FALSE(result.m_strErr.contains(u'\r'));
    EXPECT_EQ(SchemaComplaint(strReport), QString());

    const QJsonObject report = ReadReport(strReport);
    const auto byPath = ByPath(report);
    ASSERT_EQ(byPath.size(), 8u);
    for (const QString& strRefused : {Path("in/broken.pdf"), Path("note.txt")})
    {
        SCOPED_TRACE(strRefused.toStdString());
        ASSERT_TRUE(byPath.count(strRefused));
        const QJsonObject invoice = byPath.at(strRefused);
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("refused"));
        EXPECT_EQ(invoice["md5"].toString(), FileMd5(strRefused));
        EXPECT_FALSE(invoice["reason"]["text"].toString().isEmpty());
        EXPECT_TRUE(invoice["placements"].toArray().isEmpty());
    }

    // Each page on one sheet, each sheet in exactly one output file, and the file shows the page.
    std::map<int, QString> fileOfSheet;
    for (const QJsonValue& output : report["outputs"].toArray())
    {
        EXPECT_EQ(output["state"].toString(), QStringLiteral("completed"));
        EXPECT_EQ(output["to"].toString(), "pdf:" + Path("out"));
        for (int n = output["sheets"][0].toInt(); n <= output["sheets"][1].toInt(); ++n)
            EXPECT_TRUE(fileOfSheet.emplace(n, output["file"].toString()).second)
                << "sheet " << n << " twice";
    }
    EXPECT_EQ(static_cast<int>(fileOfSheet.size()), report["sheets"].toInt());
    int nPages = 0;
    for (int i = 0; i < invoices.size(); ++i)
    {
        SCOPED_TRACE(invoices[i].toStdString());
        const QJsonObject invoice = byPath.at(invoices[i]);
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("printed"));
        EXPECT_EQ(invoice["md5"].toString(), FileMd5(invoices[i]));
        const int nInvoicePages = i % 3 == 2 ? 2 : 1;
        EXPECT_EQ(invoice["pages"].toInt(), nInvoicePages);
        const QJsonArray placements = invoice["placements"].toArray();
        ASSERT_EQ(placements.size(), nInvoicePages);
        for (int p = 0; p < nInvoicePages; ++p)
        {
            EXPECT_EQ(placements[p]["page"].toInt(), p + 1);
            const int nSheet = placements[p]["sheet"].toInt();
            ASSERT_TRUE(fileOfSheet.count(nSheet));
            const QString strText = PdfText(fileOfSheet[nSheet]);
            EXPECT_TRUE(strText.contains(Tag(i, p))) << strText.toStdString();
        }
        nPages += nInvoicePages;
    }
    std::set<QString> files;
    for (const auto& [nSheet, strFile] : fileOfSheet)
        files.insert(strFile);
    EXPECT_EQ(QDir(Path("out")).entryList(QDir::Files).size(), static_cast<qsizetype>(files.size()));
    // One log row per printed page, by no queue.
    EXPECT_EQ(LogRows(strLog), nPages);
    EXPECT_EQ(LogQueues(strLog), QStringLiteral("None"));
}

TEST_F(CommandLineTest, CheckPlacesWithoutPrintingAndReportsOnStandardOutput)
{
    WriteInvoices(Path(QStringLiteral("in")), 7);
    // OFD files too: the workers that write them share the program's standard error.
    for (const char* pszNumber : {"26442000000012340001", "26442000000012340002"})
    {
        QFile file(Path(QStringLiteral("in/%1.ofd").arg(QLatin1String(pszNumber))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(OfdTwins::OfdTwin(OfdTwins::FullInvoice(QString::fromLatin1(pszNumber))));
    }
    const QString strLog = Path(QStringLiteral("log.db"));
    // As cron starts it: no runtime folder, about which the libraries would speak up in English.
    QProcessEnvironment env = ProgramEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const RunResult result = Run({"--check", Path("in"), "--to", "pdf:" + Path("out"), "--log",
                                  "sqlite:" + strLog, "--colour", "grey", "--report", "-"},
                                 env);
    ASSERT_EQ(result.m_nStatus, 0) << result.m_strErr.toStdString();
    QFile stdoutCopy(Path(QStringLiteral("stdout.json")));
    ASSERT_TRUE(stdoutCopy.open(QIODevice::WriteOnly));
    stdoutCopy.write(result.m_strOut.toUtf8());
    stdoutCopy.close();
    EXPECT_EQ(SchemaComplaint(stdoutCopy.fileName()), QString());
    const QJsonObject report = QJsonDocument::fromJson(result.m_strOut.toUtf8()).object();
    EXPECT_EQ(report["colour"].toString(), QStringLiteral("grey"));
    EXPECT_TRUE(report["outputs"].toArray().isEmpty());
    EXPECT_TRUE(QDir(Path("out")).entryList(QDir::Files).isEmpty());
    EXPECT_LE(LogRows(strLog), 0);
    // Pages that share a sheet do not overlap.
    std::map<int, std::vector<QRectF>> onSheet;
    for (const QJsonValue& invoice : report["invoices"].toArray())
    {
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("checked"));
        for (const QJsonValue& place : invoice["placements"].toArray())
        {
            const QRectF rect(place["x_mm"].toDouble(), place["y_mm"].toDouble(),
                              place["width_mm"].toDouble(), place["height_mm"].toDouble());
            for (const QRectF& other : onSheet[place["sheet"].toInt()])
                EXPECT_LT(rect.intersected(other).width() * rect.intersected(other).height(), 0.01);
            onSheet[place["sheet"].toInt()].push_back(rect);
        }
    }
    EXPECT_EQ(static_cast<int>(onSheet.size()), report["sheets"].toInt());
    // One line per event, the intake's summary too, whose text breaks its lines in the window's pane.
    EXPECT_TRUE(result.m_strErr.split(u'\n').contains(
        QStringLiteral("==========本次： 加载成功 文件 9 个，图纸 11 个，失败文件 0 个==========")))
        << result.m_strErr.toStdString();
    // Every line is one of the program's events, in its language.
    for (const QString& strLine : result.m_strErr.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(std::any_of(strLine.begin(), strLine.end(),
                                [](QChar c) { return c.unicode() >= 0x3000 && c.unicode() <= 0x9fff; }))
            << strLine.toStdString();
}

// A user whose locale writes numbers with a comma gets the same run: files write theirs with a point.
TEST_F(CommandLineTest, ARunUnderADecimalCommaLocaleReadsNumbersAsWritten)
{
    {
        const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
        const bool bComma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        std::setlocale(LC_NUMERIC, saved.c_str());
        if (!bComma)
            GTEST_SKIP() << "no decimal-comma locale on this machine";
    }
    // An A4 page as most producers size it, in fractions of a point.
    const std::string content = "0.9 0.1 0.1 rg 50.5 50.5 300.25 300.25 re f";
    const std::string objects[] = {
        "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.28 841.89]/Contents 4 0 R/Resources<<>>>>",
        "<</Length " + std::to_string(content.size()) + ">>stream\n" + content + "\nendstream"};
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::size(objects); ++i)
    {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t nXref = pdf.size();
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (const std::size_t nOffset : offsets)
    {
        char entry[32];
        std::snprintf(entry, sizeof(entry), "%010zu 00000 n \n", nOffset);
        pdf += entry;
    }
    pdf += "trailer\n<</Size 5/Root 1 0 R>>\nstartxref\n" + std::to_string(nXref) + "\n%%EOF\n";
    QFile file(Path("in/a4.pdf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf.data(), static_cast<qint64>(pdf.size()));
    file.close();

    QJsonObject places[2];
    for (int i = 0; i < 2; ++i)
    {
        const char* pszLocale = i ? "de_DE.UTF-8" : "C.UTF-8";
        QProcessEnvironment env = ProgramEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(pszLocale));
        const QString strReport = Path(QStringLiteral("report-%1.json").arg(QLatin1String(pszLocale)));
        const RunResult result = Run(
            {"--check", Path("in/a4.pdf"), "--log", "sqlite:" + Path("log.db"), "--report", strReport}, env);
        ASSERT_EQ(result.m_nStatus, 0) << pszLocale << ": " << result.m_strErr.toStdString();
        const QJsonArray placements =
            ReadReport(strReport)["invoices"].toArray()[0].toObject()["placements"].toArray();
        ASSERT_EQ(placements.size(), 1) << pszLocale;
        places[i] = placements[0].toObject();
    }
    EXPECT_EQ(places[1], places[0]) << QJsonDocument(places[1]).toJson().toStdString()
                                    << QJsonDocument(places[0]).toJson().toStdString();
}

// The report names each invoice by its identity where the invoice says who it is, as the contract writes it,
// and null where it does not.
TEST_F(CommandLineTest, TheReportNamesEachInvoiceByItsIdentity)
{
    ASSERT_TRUE(QDir().mkpath(Path("in")));
    QrInvoice old = QrInvoicePdf::Varied(4);     // old format, its code a picture
    QrInvoice digital = QrInvoicePdf::Varied(1); // fully digital, no code of its own
    digital.m_eCode = QrInvoice::ECode::Picture;
    digital.m_bTurned = false;
    digital.m_bScan = false;
    digital.m_strSeller = QStringLiteral("北京某某商贸有限公司");
    digital.m_strSellerTaxId = QStringLiteral("91110000MA0BCDEF12");
    ASSERT_TRUE(QrInvoicePdf::Write(Path("in/old.pdf"), old));
    ASSERT_TRUE(QrInvoicePdf::Write(Path("in/digital.pdf"), digital));
    WriteInvoices(Path("in"), 1); // an invoice that names nobody
    const RunResult result =
        Run({"--check", Path("in"), "--log", "sqlite:" + Path("log.db"), "--report", Path("report.json")});
    ASSERT_EQ(result.m_nStatus, 0) << result.m_strErr.toStdString();
    EXPECT_EQ(SchemaComplaint(Path("report.json")), QString());
    std::map<QString, QJsonValue> byName;
    for (const QJsonValue& invoice : ReadReport(Path("report.json"))["invoices"].toArray())
        byName[QFileInfo(invoice["path"].toString()).fileName()] = invoice["identity"];
    ASSERT_EQ(byName.size(), 3u);
    const struct
    {
        const char* file;
        const QrInvoice* invoice;
    } cases[] = {{"old.pdf", &old}, {"digital.pdf", &digital}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const QJsonObject identity = byName[QString::fromLatin1(c.file)].toObject();
        const DwInvoiceIdentity& expected = c.invoice->m_identity;
        EXPECT_EQ(identity["source"].toString(), QStringLiteral("qr"));
        EXPECT_EQ(identity["type"].toString(), expected.m_strType);
        EXPECT_EQ(identity["code"].toString(), expected.m_strCode);
        EXPECT_EQ(identity["number"].toString(), expected.m_strNumber);
        EXPECT_EQ(identity["date"].toString(), expected.DateText());
        EXPECT_EQ(identity["amount"].toString(), expected.AmountText());
        EXPECT_EQ(identity["check"].toString(), expected.m_strCheck);
        EXPECT_EQ(identity["seller"].toString(), c.invoice->m_strSeller);
        EXPECT_EQ(identity["seller_tax_id"].toString(), c.invoice->m_strSellerTaxId);
    }
    for (const auto& [strName, identity] : byName)
    {
        if (strName != QLatin1String("old.pdf") && strName != QLatin1String("digital.pdf"))
        {
            EXPECT_TRUE(identity.isNull()) << strName.toStdString();
        }
    }

    // Printed, each invoice's seller is in the print log's own columns, as SQLite's own module reads them.
    ASSERT_EQ(Run({"--print", Path("in/old.pdf"), Path("in/digital.pdf"), "--to", "pdf:" + Path("out"),
                   "--log", "sqlite:" + Path("log.db")})
                  .m_nStatus,
              0);
    QProcess python;
    python.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sqlite3,sys; print(';'.join(sorted('%s|%s' % r for r in sqlite3.connect("
                        "sys.argv[1]).execute('select SellerName, SellerTaxId from PrintConvertLog'))))"),
         Path("log.db")});
    ASSERT_TRUE(python.waitForFinished(QvTestPatience::kMs));
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
              digital.m_strSeller + u'|' + digital.m_strSellerTaxId + u';' + old.m_strSeller + u'|' +
                  old.m_strSellerTaxId);
}

TEST_F(CommandLineTest, DuplicatesWarnAndPrintByDefaultAndAreSkippedWhenAsked)
{
    const QStringList invoices = WriteInvoices(Path(QStringLiteral("in")), 3);
    const QString strLog = Path(QStringLiteral("log.db"));
    const QStringList common = {"--print", Path("in"),        "--to", "pdf:" + Path("out"),
                                "--log",   "sqlite:" + strLog};
    ASSERT_EQ(Run(common).m_nStatus, 0);
    const int nRows = LogRows(strLog);
    ASSERT_EQ(nRows, 4);

    const RunResult again = Run(common + QStringList{"--report", Path("again.json")});
    EXPECT_EQ(again.m_nStatus, 0) << again.m_strErr.toStdString();
    EXPECT_EQ(SchemaComplaint(Path("again.json")), QString());
    for (const auto& [strPath, invoice] : ByPath(ReadReport(Path("again.json"))))
    {
        SCOPED_TRACE(strPath.toStdString());
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("printed"));
        ASSERT_EQ(DuplicateWarnings(invoice).size(), 1);
        EXPECT_EQ(DuplicateWarnings(invoice).at(0)["duplicate_of"]["path"].toString(), strPath);
    }
    EXPECT_EQ(LogRows(strLog), 2 * nRows);
    const qsizetype nFiles = QDir(Path("out")).entryList(QDir::Files).size();

    const RunResult skipped =
        Run(common + QStringList{"--duplicates", "skip", "--report", Path("skip.json")});
    EXPECT_EQ(skipped.m_nStatus, 1) << skipped.m_strErr.toStdString();
    for (const auto& [strPath, invoice] : ByPath(ReadReport(Path("skip.json"))))
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("skipped")) << strPath.toStdString();
    EXPECT_EQ(LogRows(strLog), 2 * nRows);
    EXPECT_EQ(QDir(Path("out")).entryList(QDir::Files).size(), nFiles);
}

namespace
{
// The invoice numbers the summary sheet lists and its count, duplicates note and total, as pdftotext reads
// the first page of a PDF file.
struct SummaryRead
{
    QString m_strText;
    int m_nCount = -1;
    int m_nDuplicates = 0;
    int64_t m_nTotalCents = INT64_MIN;
};

SummaryRead ReadSummary(const QString& strPdf)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                             QStringLiteral("1"), strPdf, QStringLiteral("-")});
    tool.waitForFinished(QvTestPatience::kMs);
    SummaryRead read;
    read.m_strText = QString::fromUtf8(tool.readAllStandardOutput());
    const QRegularExpressionMatch count =
        QRegularExpression(QStringLiteral("发票张数：(\\d+)")).match(read.m_strText);
    if (count.hasMatch())
        read.m_nCount = count.captured(1).toInt();
    const QRegularExpressionMatch duplicates =
        QRegularExpression(QStringLiteral("重复文件 (\\d+) 份")).match(read.m_strText);
    if (duplicates.hasMatch())
        read.m_nDuplicates = duplicates.captured(1).toInt();
    const QRegularExpressionMatch total =
        QRegularExpression(QStringLiteral("金额合计：(-?)(\\d+)\\.(\\d\\d) 元")).match(read.m_strText);
    if (total.hasMatch())
        read.m_nTotalCents = (total.captured(2).toLongLong() * 100 + total.captured(3).toLongLong()) *
                             (total.captured(1).isEmpty() ? 1 : -1);
    return read;
}

// A red-letter invoice cancelling another: its own number, a negative amount, the cancelled one named.
QrInvoice RedLetterOf(const QrInvoice& cancelled, int n)
{
    QrInvoice red = QrInvoicePdf::Varied(n);
    red.m_identity.m_nAmountCents = -cancelled.m_identity.m_nAmountCents;
    red.m_identity.m_bRedLetter = true;
    red.m_identity.m_strCancelledCode = cancelled.m_identity.m_strCode;
    red.m_identity.m_strCancelledNumber = cancelled.m_identity.m_strNumber;
    return red;
}

// Another download of an invoice: another count printed on it and another producer, other bytes.
QrInvoice DownloadedAgain(int n, int nDownload)
{
    QrInvoice again = QrInvoicePdf::Varied(n);
    again.m_nDownload = nDownload;
    again.m_strProducer = QStringLiteral("Invoice Platform 2.3");
    return again;
}
} // namespace

// One folder holding an invoice, its byte-for-byte copy and its download again with other bytes, a red-letter
// invoice cancelling it, and an invoice without an identity with its copy. Skipping duplicates, the first of
// each in the run's order prints and the others are skipped, each with the invoice it duplicates, its own
// identity and pages; a red-letter invoice is not a duplicate of the one it cancels. Standard error counts no
// skipped file as failed. Printing duplicates, each is warned of with the invoice it duplicates; codes are
// numbers.
TEST_F(CommandLineTest, DuplicatesInsideOneRunAreSkippedAndTheFirstPrints)
{
    ASSERT_TRUE(QDir().mkpath(Path("in")));
    const QrInvoice first = QrInvoicePdf::Varied(0);
    ASSERT_TRUE(QrInvoicePdf::Write(Path("in/1-first.pdf"), first));
    ASSERT_TRUE(QrInvoicePdf::Write(Path("in/2-other.pdf"), QrInvoicePdf::Varied(1)));
    ASSERT_TRUE(QrInvoicePdf::Write(Path("in/3-downloaded-again.pdf"), DownloadedAgain(0, 2)));
    ASSERT_TRUE(QFile::copy(Path("in/1-first.pdf"), Path("in/4-copy.pdf")));
    ASSERT_TRUE(QrInvoicePdf::Write(Path("in/5-red.pdf"), RedLetterOf(first, 40)));
    ASSERT_TRUE(
        PdfFixtures::WriteInvoice(Path("in/6-plain.pdf"), {{QSizeF(210, 99), Tag(6, 0), Qt::red, false}}));
    ASSERT_TRUE(QFile::copy(Path("in/6-plain.pdf"), Path("in/7-plain-copy.pdf")));
    ASSERT_NE(FileMd5(Path("in/1-first.pdf")), FileMd5(Path("in/3-downloaded-again.pdf")));
    const QStringList common = {
        "--print",      Path("in"), "--to", "pdf:" + Path("out"), "--log", "sqlite:" + Path("log.db"),
        "--duplicates", "skip"};
    // Which of the files each is a duplicate of, and how: by the invoice, or by the bytes alone.
    const struct
    {
        const char* file;
        const char* original;
        bool bIdentity;
    } expected[] = {{"1-first.pdf", nullptr, true},
                    {"2-other.pdf", nullptr, true},
                    {"3-downloaded-again.pdf", "1-first.pdf", true},
                    {"4-copy.pdf", "1-first.pdf", true},
                    {"5-red.pdf", nullptr, true},
                    {"6-plain.pdf", nullptr, false},
                    {"7-plain-copy.pdf", "6-plain.pdf", false}};

    const RunResult result = Run(common + QStringList{"--report", Path("r.json")});
    EXPECT_EQ(result.m_nStatus, 1) << result.m_strErr.toStdString();
    EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
    auto byPath = ByPath(ReadReport(Path("r.json")));
    EXPECT_EQ(byPath.size(), std::size(expected));
    for (const auto& e : expected)
    {
        SCOPED_TRACE(e.file);
        const QJsonObject invoice = byPath[Path("in/") + QString::fromLatin1(e.file)];
        EXPECT_EQ(invoice["pages"].toInt(), 1);
        EXPECT_EQ(invoice["identity"].isObject(), e.bIdentity);
        if (!e.original)
        {
            EXPECT_EQ(invoice["status"].toString(), QStringLiteral("printed"));
            EXPECT_FALSE(invoice.contains("duplicate_of"));
            EXPECT_EQ(invoice["placements"].toArray().size(), 1);
            continue;
        }
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("skipped"));
        EXPECT_TRUE(invoice["placements"].toArray().isEmpty());
        const QString strOriginal = Path("in/") + QString::fromLatin1(e.original);
        EXPECT_EQ(invoice["duplicate_of"]["path"].toString(), strOriginal);
        // The original printed in this run, before the report was written.
        EXPECT_FALSE(invoice["duplicate_of"]["printed"].toString().isEmpty());
        EXPECT_EQ(DuplicateWarnings(invoice).size(), 1) << QJsonDocument(invoice).toJson().toStdString();
        const QJsonValue warning = DuplicateWarnings(invoice).at(0);
        EXPECT_TRUE(warning["code"].isDouble());
        EXPECT_EQ(warning["duplicate_of"]["path"].toString(), strOriginal);
        if (e.bIdentity)
        {
            EXPECT_EQ(invoice["identity"]["number"].toString(), first.m_identity.m_strNumber);
        }
    }
    EXPECT_EQ(byPath[Path("in/5-red.pdf")]["identity"].toObject()["amount"].toString(),
              RedLetterOf(first, 40).m_identity.AmountText());
    EXPECT_EQ(LogRows(Path("log.db")), 4);
    EXPECT_TRUE(result.m_strErr.contains(QStringLiteral("失败文件 0 个"))) << result.m_strErr.toStdString();
    EXPECT_TRUE(result.m_strErr.contains(QStringLiteral("跳过 3"))) << result.m_strErr.toStdString();

    // Printing them all, in a log of its own: each duplicate is warned of, naming the invoice it duplicates,
    // which a check has not printed.
    const RunResult checked =
        Run({"--check", Path("in"), "--log", "sqlite:" + Path("other.db"), "--report", Path("checked.json")});
    EXPECT_EQ(checked.m_nStatus, 0) << checked.m_strErr.toStdString();
    EXPECT_EQ(SchemaComplaint(Path("checked.json")), QString());
    byPath = ByPath(ReadReport(Path("checked.json")));
    for (const auto& e : expected)
    {
        SCOPED_TRACE(e.file);
        const QJsonObject invoice = byPath[Path("in/") + QString::fromLatin1(e.file)];
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("checked"));
        if (!e.original)
        {
            EXPECT_TRUE(DuplicateWarnings(invoice).isEmpty());
            continue;
        }
        const QString strOriginal = Path("in/") + QString::fromLatin1(e.original);
        EXPECT_EQ(invoice["duplicate_of"]["path"].toString(), strOriginal);
        EXPECT_TRUE(invoice["duplicate_of"]["printed"].isNull());
        EXPECT_EQ(DuplicateWarnings(invoice).size(), 1) << QJsonDocument(invoice).toJson().toStdString();
        EXPECT_EQ(DuplicateWarnings(invoice).at(0)["code"].toInt(), 84);
        EXPECT_EQ(DuplicateWarnings(invoice).at(0)["duplicate_of"]["path"].toString(), strOriginal);
    }
}

// Invoices printed by an earlier run, then a run skipping duplicates over another download of one of them
// (other bytes, the same invoice), a copy of it and a copy of an invoice without an identity: each is
// skipped, not refused, keeps its own identity and pages and names the invoice it repeats, by its bytes or by
// its invoice; codes are numbers, and standard error counts the skipped files as skipped, not as failed.
TEST_F(CommandLineTest, ADuplicateOfAnEarlierRunIsSkippedWithItsIdentityAndTheInvoiceItRepeats)
{
    ASSERT_TRUE(QDir().mkpath(Path("in")));
    ASSERT_TRUE(QDir().mkpath(Path("later")));
    const QrInvoice first = QrInvoicePdf::Varied(0);
    ASSERT_TRUE(QrInvoicePdf::Write(Path("in/first.pdf"), first));
    ASSERT_TRUE(
        PdfFixtures::WriteInvoice(Path("in/plain.pdf"), {{QSizeF(210, 99), Tag(6, 0), Qt::red, false}}));
    const QStringList log = {"--log", "sqlite:" + Path("log.db")};
    ASSERT_EQ(Run(QStringList{"--print", Path("in"), "--to", "pdf:" + Path("out")} + log).m_nStatus, 0);
    ASSERT_EQ(LogRows(Path("log.db")), 2);

    ASSERT_TRUE(QrInvoicePdf::Write(Path("later/downloaded-again.pdf"), DownloadedAgain(0, 2)));
    ASSERT_TRUE(QFile::copy(Path("in/first.pdf"), Path("later/copy.pdf")));
    ASSERT_TRUE(QFile::copy(Path("in/plain.pdf"), Path("later/plain-copy.pdf")));
    ASSERT_TRUE(QrInvoicePdf::Write(Path("later/new.pdf"), QrInvoicePdf::Varied(3)));
    const RunResult result = Run(QStringList{"--print", Path("later"), "--to", "pdf:" + Path("out"),
                                             "--duplicates", "skip", "--report", Path("r.json")} +
                                 log);
    EXPECT_EQ(result.m_nStatus, 1) << result.m_strErr.toStdString();
    EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
    const auto byPath = ByPath(ReadReport(Path("r.json")));
    const struct
    {
        const char* file;
        const char* original;
        int nCode;
    } expected[] = {{"downloaded-again.pdf", "first.pdf", 83},
                    {"copy.pdf", "first.pdf", 55},
                    {"plain-copy.pdf", "plain.pdf", 55}};
    for (const auto& e : expected)
    {
        SCOPED_TRACE(e.file);
        ASSERT_TRUE(byPath.count(Path("later/") + QString::fromLatin1(e.file)));
        const QJsonObject invoice = byPath.at(Path("later/") + QString::fromLatin1(e.file));
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("skipped"));
        EXPECT_FALSE(invoice.contains("reason"));
        EXPECT_EQ(invoice["pages"].toInt(), 1);
        const bool bPlain = QString::fromLatin1(e.original) == QLatin1String("plain.pdf");
        EXPECT_EQ(invoice["identity"].isNull(), bPlain);
        if (!bPlain)
        {
            EXPECT_EQ(invoice["identity"]["number"].toString(), first.m_identity.m_strNumber);
        }
        const QString strOriginal = Path("in/") + QString::fromLatin1(e.original);
        EXPECT_EQ(invoice["duplicate_of"]["path"].toString(), strOriginal);
        EXPECT_FALSE(invoice["duplicate_of"]["printed"].toString().isEmpty());
        EXPECT_EQ(DuplicateWarnings(invoice).size(), 1) << QJsonDocument(invoice).toJson().toStdString();
        EXPECT_TRUE(DuplicateWarnings(invoice).at(0)["code"].isDouble());
        EXPECT_EQ(DuplicateWarnings(invoice).at(0)["code"].toInt(), e.nCode);
        EXPECT_EQ(DuplicateWarnings(invoice).at(0)["duplicate_of"]["path"].toString(), strOriginal);
    }
    EXPECT_EQ(byPath.at(Path("later/new.pdf"))["status"].toString(), QStringLiteral("printed"));
    EXPECT_EQ(LogRows(Path("log.db")), 3);
    EXPECT_TRUE(result.m_strErr.contains(QStringLiteral("失败文件 0 个"))) << result.m_strErr.toStdString();
    EXPECT_TRUE(result.m_strErr.contains(QStringLiteral("跳过 3"))) << result.m_strErr.toStdString();
}

// The program dies (-9) between two jobs of a print to PDF: the files of the jobs before stand under their
// final names, their rows not yet committed. The same command again, skipping duplicates, settles those jobs
// into the log and skips their invoices as printed, also where the program that died lets go of its jobs
// only once the rerun has begun (as one does whose sync to the disk is still under way when it is killed).
// Nothing is written twice, and the log holds one row per page.
TEST_F(CommandLineTest, ARerunAfterACrashBetweenJobsSkipsWhatItSettled)
{
    // Invoices of one page (a job ends between two invoices, never inside one), enough that the run is still
    // printing when the test has seen its second job end.
    const int nInvoices = 100;
    QStringList invoices;
    for (int i = 0; i < nInvoices; ++i)
    {
        invoices << Path(QStringLiteral("in/invoice%1.pdf").arg(i, 3, 10, QLatin1Char('0')));
        ASSERT_TRUE(
            PdfFixtures::WriteInvoice(invoices.last(), {{QSizeF(210, 99), Tag(i, 0), Qt::red, false}}));
    }
    const QStringList arguments = {
        "--print", Path("in"), "--to", "pdf:" + Path("out"), "--log", "sqlite:" + Path("log.db")};
    QProcess first;
    first.setProcessEnvironment(ProgramEnvironment());
    first.start(QStringLiteral(QV_PROGRAM), arguments);
    ASSERT_TRUE(first.waitForStarted());
    QString strSaid;
    QElapsedTimer clock;
    clock.start();
    // Two jobs have ended (each says its file twice): their files are in place; the next one is under way.
    while (strSaid.count(QStringLiteral(".PDF")) < 4 && clock.elapsed() < QvTestPatience::kMs &&
           first.state() == QProcess::Running)
    {
        first.waitForReadyRead(100);
        strSaid += QString::fromUtf8(first.readAllStandardError());
    }
    ASSERT_GE(strSaid.count(QStringLiteral(".PDF")), 4) << strSaid.toStdString();
    SignalProcess(first, SIGKILL);
    ASSERT_TRUE(first.waitForFinished(QvTestPatience::kMs));
    ASSERT_EQ(LogRows(Path("log.db")), 0) << "the run's rows were not committed";
    QString strBefore;
    for (const QString& strName : Names("out"))
        strBefore += PdfText(Path("out/" + strName));
    std::set<int> printedBefore;
    for (int i = 0; i < invoices.size(); ++i)
    {
        if (strBefore.contains(Tag(i, 0)))
            printedBefore.insert(i);
    }
    ASSERT_FALSE(printedBefore.empty()) << strSaid.toStdString();
    ASSERT_LT(printedBefore.size(), static_cast<std::size_t>(nInvoices)) << strSaid.toStdString();

    // The test holds what was handed over until the rerun has looked for it once, before it reads its files
    // (it opens and closes the file to try it).
    std::vector<int> held;
    const int nNotify = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(nNotify, 0);
    QDirIterator ledgers(Path("data"), {QStringLiteral("PrintLogHandedOver-*")}, QDir::Files,
                         QDirIterator::Subdirectories);
    while (ledgers.hasNext())
    {
        const QByteArray path = QFile::encodeName(ledgers.next());
        const int nFd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(nFd, 0);
        ASSERT_EQ(::flock(nFd, LOCK_EX | LOCK_NB), 0);
        held.push_back(nFd);
        ASSERT_GE(::inotify_add_watch(nNotify, path.constData(), IN_CLOSE), 0);
    }
    ASSERT_EQ(held.size(), 1u);
    QProcess second;
    second.setProcessEnvironment(ProgramEnvironment());
    second.start(QStringLiteral(QV_PROGRAM),
                 arguments + QStringList{"--duplicates", "skip", "--report", Path("r.json")});
    ASSERT_TRUE(second.waitForStarted());
    for (bool bLooked = false; !bLooked;)
    {
        pollfd notified{nNotify, POLLIN, 0};
        ASSERT_EQ(::poll(&notified, 1, QvTestPatience::kMs), 1)
            << "the rerun looked for what was handed over";
        alignas(inotify_event) char events[4096];
        const ssize_t nRead = ::read(nNotify, events, sizeof events);
        for (ssize_t nAt = 0; nAt < nRead;)
        {
            const auto* pEvent = reinterpret_cast<const inotify_event*>(events + nAt);
            bLooked = bLooked || (pEvent->mask & IN_CLOSE) != 0;
            nAt += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
        }
    }
    ::close(nNotify);
    for (const int nFd : held)
        ::close(nFd);
    ASSERT_TRUE(second.waitForFinished(QvTestPatience::kMs));
    const QString strErr = QString::fromUtf8(second.readAllStandardError());
    EXPECT_EQ(second.exitCode(), 1) << strErr.toStdString();
    EXPECT_TRUE(strErr.contains(QStringLiteral("停止前交给输出的"))) << strErr.toStdString();
    EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
    const auto byPath = ByPath(ReadReport(Path("r.json")));
    for (int i = 0; i < invoices.size(); ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(byPath.count(invoices[i]));
        const QJsonObject invoice = byPath.at(invoices[i]);
        if (printedBefore.count(i))
        {
            EXPECT_EQ(invoice["status"].toString(), QStringLiteral("skipped"));
            EXPECT_TRUE(invoice["placements"].toArray().isEmpty());
            ASSERT_EQ(DuplicateWarnings(invoice).size(), 1) << QJsonDocument(invoice).toJson().toStdString();
            EXPECT_EQ(DuplicateWarnings(invoice).at(0)["code"].toInt(), 55);
        }
        else
            EXPECT_EQ(invoice["status"].toString(), QStringLiteral("printed"));
    }
    // Every page once, on paper and in the log.
    QString strAllText;
    for (const QString& strName : Names("out"))
        strAllText += PdfText(Path("out/" + strName));
    for (int i = 0; i < invoices.size(); ++i)
        EXPECT_EQ(strAllText.count(Tag(i, 0)), 1) << i;
    EXPECT_EQ(LogRows(Path("log.db")), nInvoices);
}

// A crash between the sheets of one invoice leaves a log that names some of its pages: rerun with duplicates
// skipped, that file is no duplicate of itself and prints the pages that never went out, while a file whose
// every page is logged stays left out.
TEST_F(CommandLineTest, ARerunSkippingDuplicatesPrintsThePagesACrashLeftOut)
{
    ASSERT_TRUE(QDir().mkpath(Path("in")));
    const QString strPartly = Path("in/partly.pdf");
    const QString strWhole = Path("in/whole.pdf");
    ASSERT_TRUE(PdfFixtures::WriteInvoice(strPartly, {{QSizeF(210, 297), Tag(1, 0), Qt::red, false},
                                                      {QSizeF(210, 297), Tag(1, 1), Qt::red, false}}));
    ASSERT_TRUE(PdfFixtures::WriteInvoice(strWhole, {{QSizeF(210, 297), Tag(2, 0), Qt::red, false},
                                                     {QSizeF(210, 297), Tag(2, 1), Qt::red, false}}));
    ASSERT_EQ(Run({"--check", Path("in"), "--log", "sqlite:" + Path("log.db")}).m_nStatus, 0);
    // The rows a run killed after the first sheet of the one and both of the other leaves.
    QStringList rows;
    for (const auto& [strPath, nPage] :
         {std::pair{strPartly, 1}, std::pair{strWhole, 1}, std::pair{strWhole, 2}})
        rows << QStringLiteral("('%1','%2',%3)").arg(strPath, FileMd5(strPath)).arg(nPage);
    QProcess python;
    python.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.executescript(\"INSERT INTO "
                        "PrintConvertLog(EventLevel,EventTime,EventType,FullPath,Hash,Page,Job) SELECT 0,"
                        "datetime('now'),0,p,h,n,'crashed' FROM (SELECT NULL p, NULL h, NULL n UNION ALL "
                        "VALUES %1) WHERE p IS NOT NULL\"); c.commit()")
             .arg(rows.join(u',')),
         Path("log.db")});
    ASSERT_TRUE(python.waitForFinished(QvTestPatience::kMs));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    ASSERT_EQ(LogRows(Path("log.db")), 3);

    const RunResult run =
        Run({"--print", Path("in"), "--to", "pdf:" + Path("out"), "--log", "sqlite:" + Path("log.db"),
             "--duplicates", "skip", "--report", Path("r.json")});
    EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
    const auto byPath = ByPath(ReadReport(Path("r.json")));
    ASSERT_TRUE(byPath.count(strPartly) && byPath.count(strWhole)) << run.m_strErr.toStdString();
    // The file left out is why the run says not every invoice printed.
    EXPECT_EQ(run.m_nStatus, 1) << run.m_strErr.toStdString();
    const QJsonObject partly = byPath.at(strPartly);
    EXPECT_EQ(partly["status"].toString(), QStringLiteral("printed")) << run.m_strErr.toStdString();
    EXPECT_EQ(partly["placements"].toArray().size(), 1);
    EXPECT_TRUE(DuplicateWarnings(partly).isEmpty()) << QJsonDocument(partly).toJson().toStdString();
    const QJsonObject whole = byPath.at(strWhole);
    EXPECT_EQ(whole["status"].toString(), QStringLiteral("skipped"));
    ASSERT_EQ(DuplicateWarnings(whole).size(), 1) << QJsonDocument(whole).toJson().toStdString();
    EXPECT_EQ(DuplicateWarnings(whole).at(0)["code"].toInt(), 55);

    const QStringList sheets = Names("out");
    EXPECT_EQ(sheets.size(), 1) << sheets.join(' ').toStdString();
    QString strAllText;
    for (const QString& strName : sheets)
        strAllText += PdfText(Path("out/" + strName));
    EXPECT_EQ(strAllText.count(Tag(1, 0)), 0);
    EXPECT_EQ(strAllText.count(Tag(1, 1)), 1);
    EXPECT_EQ(strAllText.count(Tag(2, 0)) + strAllText.count(Tag(2, 1)), 0);
    EXPECT_EQ(LogRows(Path("log.db")), 4);
}

// A summary sheet in front of a run over re-downloaded invoices, printed as the window prints them (with
// their warnings): each invoice listed and counted once, marked with its files, the total over distinct
// invoices with a red-letter invoice netting out the one it cancels, and the duplicates left out said.
TEST_F(CommandLineTest, TheSummarySheetCountsEachInvoiceOnce)
{
    ASSERT_TRUE(QDir().mkpath(Path("in")));
    std::vector<QrInvoice> distinct;
    for (int i = 0; i < 6; ++i)
    {
        distinct.push_back(QrInvoicePdf::Varied(i));
        ASSERT_TRUE(QrInvoicePdf::Write(Path(QStringLiteral("in/%1.pdf").arg(i)), distinct.back()));
    }
    distinct.push_back(RedLetterOf(distinct[2], 41));
    ASSERT_TRUE(QrInvoicePdf::Write(Path("in/red.pdf"), distinct.back()));
    ASSERT_TRUE(QrInvoicePdf::Write(Path("in/0 (2).pdf"), DownloadedAgain(0, 2)));
    ASSERT_TRUE(QrInvoicePdf::Write(Path("in/0 (3).pdf"), DownloadedAgain(0, 3)));
    ASSERT_TRUE(QrInvoicePdf::Write(Path("in/2 (2).pdf"), DownloadedAgain(2, 2)));
    ASSERT_TRUE(QFile::copy(Path("in/4.pdf"), Path("in/4 copy.pdf")));
    int64_t nTotal = 0;
    for (const QrInvoice& invoice : distinct)
        nTotal += invoice.m_identity.m_nAmountCents;
    ASSERT_NO_FATAL_FAILURE(WriteWholeTaskSet(QStringLiteral("Office"), QStringLiteral("whole")));
    const RunResult result = Run({"--print", "--settings", "Office", Path("in"), "--to", "pdf:" + Path("out"),
                                  "--summary", "--report", Path("r.json")});
    ASSERT_EQ(result.m_nStatus, 0) << result.m_strErr.toStdString();
    EXPECT_EQ(ReadReport(Path("r.json"))["invoices"].toArray().size(), 11);
    const SummaryRead summary = ReadSummary(Path("out/whole.PDF"));
    SCOPED_TRACE(summary.m_strText.toStdString());
    EXPECT_EQ(summary.m_nCount, static_cast<int>(distinct.size()));
    EXPECT_EQ(summary.m_nDuplicates, 4);
    EXPECT_EQ(summary.m_nTotalCents, nTotal);
    for (const QrInvoice& invoice : distinct)
    {
        const QString strNumber = invoice.m_identity.m_strNumber;
        EXPECT_EQ(summary.m_strText.count(
                      QRegularExpression(QStringLiteral("(?<![0-9])%1(?![0-9])").arg(strNumber))),
                  1)
            << strNumber.toStdString();
    }
    EXPECT_TRUE(summary.m_strText.contains(distinct[0].m_identity.m_strNumber + QStringLiteral(" ×3份")));
    EXPECT_TRUE(summary.m_strText.contains(distinct[2].m_identity.m_strNumber + QStringLiteral(" ×2份")));
    EXPECT_TRUE(summary.m_strText.contains(distinct[4].m_identity.m_strNumber + QStringLiteral(" ×2份")));
    EXPECT_FALSE(summary.m_strText.contains(distinct[1].m_identity.m_strNumber + QStringLiteral(" ×")));
}

// A summary sheet in front of a whole-task file whose composition leaves an invoice out (its second page can
// be neither recoloured nor drawn within its bounds): the summary read back from the file counts and sums
// the invoices on paper only, and names the one left out on a line of its own.
TEST_F(CommandLineTest, TheSummarySheetCountsOnlyTheInvoicesThatWentOut)
{
    std::vector<QrInvoice> printed;
    for (int i = 0; i < 4; ++i)
    {
        printed.push_back(QrInvoicePdf::Varied(i));
        ASSERT_TRUE(QrInvoicePdf::Write(Path(QStringLiteral("in/%1.pdf").arg(i)), printed.back()));
    }
    ASSERT_NO_FATAL_FAILURE(WriteWholeTaskSet(QStringLiteral("Office"), QStringLiteral("whole")));
    // The victim: an invoice's page, then a page whose picture declares gigabytes.
    const QrInvoice victim = QrInvoicePdf::Varied(7);
    const QString strVictim = Path(QStringLiteral("in/victim.pdf"));
    {
        const QString strFront = Path(QStringLiteral("front.pdf"));
        ASSERT_TRUE(QrInvoicePdf::Write(strFront, victim));
        const QByteArray bomb = WildPdf::DrawnAsPictureInGrey("BOMB", 200000);
        // qpdf keeps the names it is given: they live as long as it does.
        const QByteArray frontName = QFile::encodeName(strFront);
        const QByteArray victimName = QFile::encodeName(strVictim);
        QPDF front;
        front.processFile(frontName.constData());
        QPDF hostile;
        hostile.processMemoryFile("bomb", bomb.constData(), static_cast<size_t>(bomb.size()));
        QPDFPageDocumentHelper(front).addPage(QPDFPageDocumentHelper(hostile).getAllPages().at(0), false);
        QPDFWriter writer(front, victimName.constData());
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.write();
    }
    const RunResult result = Run({"--print", "--settings", "Office", Path("in"), "--colour", "bw", "--to",
                                  "pdf:" + Path("out"), "--summary", "--report", Path("r.json")});
    ASSERT_EQ(result.m_nStatus, 1) << result.m_strErr.toStdString();
    const auto byPath = ByPath(ReadReport(Path("r.json")));
    ASSERT_EQ(byPath.at(strVictim)["status"].toString(), QStringLiteral("refused"));
    ASSERT_EQ(byPath.at(strVictim)["identity"]["number"].toString(), victim.m_identity.m_strNumber);

    const SummaryRead summary = ReadSummary(Path("out/whole.PDF"));
    SCOPED_TRACE(summary.m_strText.toStdString());
    int64_t nTotal = 0;
    for (const QrInvoice& invoice : printed)
        nTotal += invoice.m_identity.m_nAmountCents;
    EXPECT_EQ(summary.m_nCount, static_cast<int>(printed.size()));
    EXPECT_EQ(summary.m_nTotalCents, nTotal);
    const QRegularExpressionMatch leftOut =
        QRegularExpression(QStringLiteral("未能输出、不计入张数和合计的发票 (\\d+) 张：\\s*(\\d+)"))
            .match(summary.m_strText);
    ASSERT_TRUE(leftOut.hasMatch());
    EXPECT_EQ(leftOut.captured(1), QStringLiteral("1"));
    EXPECT_EQ(leftOut.captured(2), victim.m_identity.m_strNumber);
    // Named there only, not among the numbers of the invoices on paper.
    EXPECT_EQ(summary.m_strText.count(QRegularExpression(
                  QStringLiteral("(?<![0-9])%1(?![0-9])").arg(victim.m_identity.m_strNumber))),
              1);
}

// One PDF file a sheet, each a job of its own, and an invoice of a later sheet that its job leaves out (its
// second page can be neither recoloured nor drawn within its bounds): the summary in front of the first file
// counts and sums the invoices on paper only and names the one left out, which no file holds.
TEST_F(CommandLineTest, TheSummaryInFrontOfTheFirstJobCountsOnlyWhatTheLaterJobsPutOut)
{
    std::vector<QrInvoice> printed;
    for (int i = 0; i < 4; ++i)
    {
        printed.push_back(QrInvoicePdf::Varied(i));
        ASSERT_TRUE(QrInvoicePdf::Write(Path(QStringLiteral("in/%1.pdf").arg(i)), printed.back()));
    }
    // The victim, last in the folder's order: an invoice's page, then a page whose picture declares gigabytes.
    const QrInvoice victim = QrInvoicePdf::Varied(7);
    const QString strVictim = Path(QStringLiteral("in/victim.pdf"));
    {
        const QString strFront = Path(QStringLiteral("front.pdf"));
        ASSERT_TRUE(QrInvoicePdf::Write(strFront, victim));
        const QByteArray bomb = WildPdf::DrawnAsPictureInGrey("BOMB", 200000);
        const QByteArray frontName = QFile::encodeName(strFront);
        const QByteArray victimName = QFile::encodeName(strVictim);
        QPDF front;
        front.processFile(frontName.constData());
        QPDF hostile;
        hostile.processMemoryFile("bomb", bomb.constData(), static_cast<size_t>(bomb.size()));
        QPDFPageDocumentHelper(front).addPage(QPDFPageDocumentHelper(hostile).getAllPages().at(0), false);
        QPDFWriter writer(front, victimName.constData());
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.write();
    }
    const RunResult result = Run({"--print", Path("in"), "--colour", "bw", "--to", "pdf:" + Path("out"),
                                  "--summary", "--report", Path("r.json")});
    ASSERT_EQ(result.m_nStatus, 1) << result.m_strErr.toStdString();
    const QJsonObject report = ReadReport(Path("r.json"));
    ASSERT_EQ(ByPath(report).at(strVictim)["status"].toString(), QStringLiteral("refused"));
    const QJsonArray outputs = report["outputs"].toArray();
    ASSERT_GE(outputs.size(), 2);
    EXPECT_EQ(report["summary_sheets"].toInt(), 1);
    // Each file is a job, and the victim's sheet is not the first.
    QStringList texts;
    for (const QJsonValue& output : outputs)
    {
        QProcess tool;
        tool.start(QStringLiteral("pdftotext"), {output["file"].toString(), QStringLiteral("-")});
        ASSERT_TRUE(tool.waitForFinished(QvTestPatience::kMs));
        texts << QString::fromUtf8(tool.readAllStandardOutput());
    }
    EXPECT_FALSE(texts.join(u'\n').contains(QStringLiteral("BOMB")));

    const SummaryRead summary = ReadSummary(outputs.first()["file"].toString());
    SCOPED_TRACE(summary.m_strText.toStdString());
    int64_t nTotal = 0;
    for (const QrInvoice& invoice : printed)
        nTotal += invoice.m_identity.m_nAmountCents;
    EXPECT_EQ(summary.m_nCount, static_cast<int>(printed.size()));
    EXPECT_EQ(summary.m_nTotalCents, nTotal);
    const QRegularExpressionMatch leftOut =
        QRegularExpression(QStringLiteral("未能输出、不计入张数和合计的发票 (\\d+) 张：\\s*(\\d+)"))
            .match(summary.m_strText);
    ASSERT_TRUE(leftOut.hasMatch());
    EXPECT_EQ(leftOut.captured(1), QStringLiteral("1"));
    EXPECT_EQ(leftOut.captured(2), victim.m_identity.m_strNumber);
    // The victim is in no file, but on the summary's left-out line.
    EXPECT_EQ(texts.join(u'\n').count(QRegularExpression(
                  QStringLiteral("(?<![0-9])%1(?![0-9])").arg(victim.m_identity.m_strNumber))),
              1);
}

// An invoice refused at output on the first sheet, which then goes nowhere, and one PDF file a sheet: the
// line standard error gives each file names the sheets the report gives it.
TEST_F(CommandLineTest, TheLinesNumberTheSheetsAsTheReportDoes)
{
    WriteInvoices(Path(QStringLiteral("in")), 3);
    {
        // Larger than a sheet, so that it takes one of its own, and first in the folder's order.
        const QByteArray bomb = WildPdf::DrawnAsPictureInGrey("BOMB", 200000);
        QPDF hostile;
        hostile.processMemoryFile("bomb", bomb.constData(), static_cast<size_t>(bomb.size()));
        QPDFPageObjectHelper page = QPDFPageDocumentHelper(hostile).getAllPages().at(0);
        page.getObjectHandle().replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 842 1191]"));
        // qpdf keeps the name it is given: it lives as long as the writer.
        const QByteArray name = QFile::encodeName(Path(QStringLiteral("in/000-bomb.pdf")));
        QPDFWriter writer(hostile, name.constData());
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.write();
    }
    const RunResult result = Run(
        {"--print", Path("in"), "--colour", "bw", "--to", "pdf:" + Path("out"), "--report", Path("r.json")});
    ASSERT_EQ(result.m_nStatus, 1) << result.m_strErr.toStdString();
    const QJsonObject report = ReadReport(Path("r.json"));
    ASSERT_EQ(ByPath(report).at(Path("in/000-bomb.pdf"))["status"].toString(), QStringLiteral("refused"));
    const QJsonArray outputs = report["outputs"].toArray();
    ASSERT_GE(outputs.size(), 2);
    EXPECT_EQ(outputs.first()["sheets"][0].toInt(), 1);
    for (const QJsonValue& output : outputs)
    {
        const QString strFile = output["file"].toString();
        SCOPED_TRACE(strFile.toStdString());
        const QString strLine = QStringLiteral("%1：第 %2 至 %3 张纸 OK")
                                    .arg(strFile)
                                    .arg(output["sheets"][0].toInt())
                                    .arg(output["sheets"][1].toInt());
        EXPECT_TRUE(result.m_strErr.split(u'\n').contains(strLine)) << strLine.toStdString() << "\n"
                                                                    << result.m_strErr.toStdString();
    }
}

// A run that can do nothing still reports the colour it was asked for.
TEST_F(CommandLineTest, ARunThatEndsAtOnceReportsTheColourAskedFor)
{
    for (const char* pszColour : {"colour", "grey"})
    {
        SCOPED_TRACE(pszColour);
        const RunResult result =
            Run({"--print", Path("in/missing.pdf"), "--colour", QString::fromLatin1(pszColour), "--to",
                 "pdf:" + Path("out"), "--report", Path("r.json")});
        ASSERT_EQ(result.m_nStatus, 2) << result.m_strErr.toStdString();
        EXPECT_EQ(ReadReport(Path("r.json"))["colour"].toString(), QString::fromLatin1(pszColour));
    }
}

TEST_F(CommandLineTest, SignalStopsTheRunWithStatus130AndItsReport)
{
    WriteInvoices(Path(QStringLiteral("in")), 300);
    QProcess process;
    process.setProcessEnvironment(ProgramEnvironment());
    process.start(QStringLiteral(QV_PROGRAM),
                  {"--print", Path("in"), "--to", "pdf:" + Path("out"), "--report", Path("stopped.json")});
    ASSERT_TRUE(process.waitForStarted());
    // Stopped once the first file is written, well before the last: woken by each line on standard error as
    // it comes (a run of a second or two is over before a second's wait on the other channel ends).
    process.setReadChannel(QProcess::StandardError);
    QByteArray said;
    while (!said.contains(".PDF") && process.state() == QProcess::Running)
    {
        process.waitForReadyRead(QvTestPatience::kMs);
        said += process.readAllStandardError();
    }
    ASSERT_EQ(process.state(), QProcess::Running) << "ended with " << process.exitCode() << ": "
                                                  << (said + process.readAllStandardError()).toStdString();
    SignalProcess(process, SIGTERM);
    ASSERT_TRUE(process.waitForFinished(QvTestPatience::kMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130) << (said + process.readAllStandardError()).toStdString();
    EXPECT_EQ(SchemaComplaint(Path("stopped.json")), QString());
    const QJsonObject report = ReadReport(Path("stopped.json"));
    int nPrinted = 0;
    for (const QJsonValue& invoice : report["invoices"].toArray())
        nPrinted += invoice["status"].toString() == QLatin1String("printed");
    EXPECT_GT(nPrinted, 0);
    EXPECT_LT(nPrinted, 300);
    // What the report says was written is what was written, and nothing half-written stands.
    qsizetype nCompleted = 0;
    for (const QJsonValue& output : report["outputs"].toArray())
    {
        if (output["state"].toString() == QLatin1String("completed"))
        {
            ++nCompleted;
            EXPECT_TRUE(QFileInfo::exists(output["file"].toString()));
        }
    }
    EXPECT_EQ(QDir(Path("out")).entryList(QDir::Files).size(), nCompleted);
}

// SIGTERM ends a run in each of its phases with status 130 and the report of what was done, the phase
// chosen by what the program has said or made, never by a wait: reading (the log made by the check before
// the first invoice is read), arranging and composing one whole-task file (the intake's last line), and a
// watched folder in the middle of a batch. An invoice the intake had not come to is refused as stopped, not
// as a file that is no invoice; what the report says was written is what was written.
TEST_F(CommandLineTest, ASignalEndsTheRunInEachPhaseWithStatus130AndItsReport)
{
    const QStringList invoices = WriteInvoices(Path(QStringLiteral("in")), 300);
    ASSERT_NO_FATAL_FAILURE(WriteWholeTaskSet(QStringLiteral("Whole"), QStringLiteral("whole")));
    QFile::remove(Path("log.db"));
    QFile::remove(Path("print-log.db"));
    struct Case
    {
        const char* m_pszName;
        QStringList m_arguments;
        const char* m_pszSaid; // the signal goes once standard error says this, or
        const char* m_pszMade; // once this file is there
    };
    const Case cases[] = {
        {"reading", {"--check", Path("in"), "--log", "sqlite:" + Path("log.db")}, nullptr, "log.db"},
        {"reading to print",
         {"--print", Path("in"), "--to", "pdf:" + Path("out"), "--log", "sqlite:" + Path("print-log.db")},
         nullptr,
         "print-log.db"},
        {"arranging and composing a whole-task file",
         {"--print", Path("in"), "--settings", "Whole", "--to", "pdf:" + Path("out")},
         "==========累计",
         nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        QFile::remove(Path("stopped.json"));
        QProcess process;
        process.setProcessEnvironment(ProgramEnvironment());
        process.setReadChannel(QProcess::StandardError);
        process.start(QStringLiteral(QV_PROGRAM),
                      c.m_arguments + QStringList{"--report", Path("stopped.json")});
        ASSERT_TRUE(process.waitForStarted());
        QByteArray said;
        QElapsedTimer clock;
        clock.start();
        while (process.state() == QProcess::Running && clock.elapsed() < 120000 &&
               !(c.m_pszSaid ? said.contains(c.m_pszSaid) : QFileInfo::exists(Path(c.m_pszMade))))
        {
            process.waitForReadyRead(c.m_pszSaid ? 1000 : 5);
            said += process.readAllStandardError();
        }
        ASSERT_EQ(process.state(), QProcess::Running) << said.toStdString();
        SignalProcess(process, SIGTERM);
        ASSERT_TRUE(process.waitForFinished(QvTestPatience::kMs));
        said += process.readAllStandardError();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 130) << said.toStdString();
        ASSERT_EQ(SchemaComplaint(Path("stopped.json")), QString());
        const QJsonObject report = ReadReport(Path("stopped.json"));
        EXPECT_EQ(report["invoices"].toArray().size(), invoices.size());
        for (const QJsonValue& invoice : report["invoices"].toArray())
        {
            const QString strStatus = invoice["status"].toString();
            if (strStatus == QLatin1String("refused") && invoice["pages"].toInt() == 0)
            {
                EXPECT_EQ(invoice["reason"]["code"].toInt(), 53) << invoice["path"].toString().toStdString();
            }
            else
            {
                EXPECT_TRUE(strStatus == QLatin1String("checked") || strStatus == QLatin1String("printed") ||
                            strStatus == QLatin1String("refused"))
                    << strStatus.toStdString();
                // A print that was stopped checked nothing: what it did not print it refused as stopped.
                if (c.m_arguments.first() == QLatin1String("--print"))
                {
                    EXPECT_NE(strStatus, QStringLiteral("checked"))
                        << invoice["path"].toString().toStdString();
                }
            }
        }
        qsizetype nCompleted = 0;
        for (const QJsonValue& output : report["outputs"].toArray())
        {
            if (output["state"].toString() == QLatin1String("completed"))
            {
                ++nCompleted;
                EXPECT_TRUE(QFileInfo::exists(output["file"].toString()));
            }
        }
        EXPECT_EQ(Names("out").size(), nCompleted);
    }
}

// SIGTERM while the first file is read stops the reading within that file, not after it: the run ends with
// 130 and its report, and the file, whose reading began and did not end, is refused as stopped with no
// pages, as are the files after it. The moment is the program's opening of the file (seen by inotify); the
// program is held there (SIGSTOP) until the signal is on its way, so the reading has begun and not ended.
TEST_F(CommandLineTest, ASignalInTheFirstFilesIntakeStopsItsReading)
{
    const QString strLong = Path(QStringLiteral("long.pdf"));
    std::vector<PdfFixtures::InvoicePage> pages;
    for (int p = 0; p < 500; ++p)
        pages.push_back({QSizeF(210, 297), QStringLiteral("LONG%1").arg(p), Qt::red, false});
    ASSERT_TRUE(PdfFixtures::WriteInvoice(strLong, pages));
    const QStringList after = WriteInvoices(Path(QStringLiteral("in")), 2);
    const int nNotify = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(nNotify, 0);
    const auto closeNotify = qScopeGuard([nNotify] { ::close(nNotify); });
    ASSERT_GE(::inotify_add_watch(nNotify, QFile::encodeName(strLong).constData(), IN_OPEN), 0);
    QProcess process;
    process.setProcessEnvironment(ProgramEnvironment());
    process.start(QStringLiteral(QV_PROGRAM),
                  QStringList{"--print", strLong} + after +
                      QStringList{"--to", "pdf:" + Path("out"), "--report", Path("r.json")});
    ASSERT_TRUE(process.waitForStarted());
    pollfd notified{nNotify, POLLIN, 0};
    ASSERT_EQ(::poll(&notified, 1, QvTestPatience::kMs), 1) << "the program opened the first file";
    SignalProcess(process, SIGSTOP);
    SignalProcess(process, SIGTERM);
    SignalProcess(process, SIGCONT);
    ASSERT_TRUE(process.waitForFinished(QvTestPatience::kMs));
    const QString strSaid = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130) << strSaid.toStdString();
    ASSERT_EQ(SchemaComplaint(Path("r.json")), QString());
    const auto byPath = ByPath(ReadReport(Path("r.json")));
    for (const QString& strPath : QStringList{strLong} + after)
    {
        SCOPED_TRACE(strPath.toStdString());
        ASSERT_TRUE(byPath.count(strPath));
        const QJsonObject invoice = byPath.at(strPath);
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("refused"));
        EXPECT_EQ(invoice["pages"].toInt(), 0);
        EXPECT_EQ(invoice["reason"]["code"].toInt(), 53)
            << invoice["reason"]["text"].toString().toStdString();
    }
    EXPECT_TRUE(Names("out").isEmpty());
}

TEST_F(CommandLineTest, PrintToACupsQueueFollowsTheJobAndAMissingQueueIsSaidAtOnce)
{
    if (!CupsTestServer::Available())
        GTEST_SKIP() << "cupsd and lpadmin are not installed";
    CupsTestServer server;
    ASSERT_EQ(server.Start(), "");
    ASSERT_EQ(server.Admin("-p Office -E -v file:///dev/null -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"),
              "");
    WriteInvoices(Path(QStringLiteral("in")), 4);

    const RunResult missing = Run({"--print", Path("in"), "--to", "printer:Nowhere"});
    EXPECT_EQ(missing.m_nStatus, 2);
    EXPECT_TRUE(missing.m_strErr.contains(QStringLiteral("Nowhere")));

    const RunResult printed =
        Run({"--print", Path("in"), "--to", "printer:Office", "--report", Path("r.json")});
    ASSERT_EQ(printed.m_nStatus, 0) << printed.m_strErr.toStdString() << server.ErrorLog();
    EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
    const QJsonObject report = ReadReport(Path("r.json"));
    const QJsonArray outputs = report["outputs"].toArray();
    ASSERT_FALSE(outputs.isEmpty());
    int nNextSheet = 1;
    for (const QJsonValue& output : outputs)
    {
        EXPECT_EQ(output["to"].toString(), QStringLiteral("printer:Office"));
        EXPECT_GT(output["job"].toInt(), 0);
        EXPECT_EQ(output["state"].toString(), QStringLiteral("completed"));
        EXPECT_EQ(output["sheets"][0].toInt(), nNextSheet);
        nNextSheet = output["sheets"][1].toInt() + 1;
    }
    EXPECT_EQ(nNextSheet, report["sheets"].toInt() + 1);
    for (const QJsonValue& invoice : report["invoices"].toArray())
    {
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("printed"));
        for (const QJsonValue& place : invoice["placements"].toArray())
            EXPECT_EQ(place["output"].toString(), QStringLiteral("printer:Office"));
    }
}

// A new user's settings name no printer and hold the built-in size, which the queue does not offer as such:
// the run takes the queue's own default paper, as the window does, and every invoice lies whole on the
// sheets the queue is sent (before, a landscape A3 arrangement went out on portrait A3, half of it cut off).
TEST_F(CommandLineTest, ANewUsersRunTakesTheQueuesDefaultPaper)
{
    if (!CupsTestServer::Available())
        GTEST_SKIP() << "cupsd and lpadmin are not installed";
    CupsTestServer server;
    ASSERT_EQ(server.Start(), "");
    ASSERT_EQ(server.Admin("-p Letter -E -v file:///dev/null -m drv:///sample.drv/generic.ppd"), "");
    WriteInvoices(Path(QStringLiteral("in")), 2);
    const RunResult printed =
        Run({"--print", Path("in"), "--to", "printer:Letter", "--report", Path("r.json")});
    ASSERT_EQ(printed.m_nStatus, 0) << printed.m_strErr.toStdString() << server.ErrorLog();
    const QJsonObject report = ReadReport(Path("r.json"));
    // What the queue was sent, as poppler reads it.
    QStringList sizes;
    for (const QJsonValue& output : report["outputs"].toArray())
    {
        const QString strDocument = QString::fromStdString(
            (server.SpoolFolder() /
             QStringLiteral("d%1-001").arg(output["job"].toInt(), 5, 10, QLatin1Char('0')).toStdString())
                .string());
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {strDocument});
        ASSERT_TRUE(info.waitForFinished(QvTestPatience::kMs));
        for (const QString& strLine : QString::fromUtf8(info.readAllStandardOutput()).split(u'\n'))
        {
            if (strLine.startsWith(QLatin1String("Page size:")))
                sizes << strLine.section(u':', 1).simplified().section(u' ', 0, 2);
        }
    }
    ASSERT_FALSE(sizes.isEmpty());
    for (const QString& strSize : sizes)
        EXPECT_EQ(strSize, QStringLiteral("612 x 792"));
    for (const QJsonValue& invoice : report["invoices"].toArray())
    {
        for (const QJsonValue& place : invoice["placements"].toArray())
        {
            EXPECT_LE(place["x_mm"].toDouble() + place["width_mm"].toDouble(), 215.9);
            EXPECT_LE(place["y_mm"].toDouble() + place["height_mm"].toDouble(), 279.4);
        }
    }
}

// A new user's settings name no printer. Without --to a run prints where the window proposes at its first
// start, the user's CUPS default queue, and a check arranges on that queue's paper, so that it counts the
// sheets that print (before, every invoice was refused for a printer nobody named, and the check arranged
// on a sheet of the built-in size). With no default queue either, a print is one line and status 2.
TEST_F(CommandLineTest, WithoutAnOutputARunPrintsToTheDefaultQueueOnItsPaper)
{
    if (!CupsTestServer::Available())
        GTEST_SKIP() << "cupsd and lpadmin are not installed";
    CupsTestServer server;
    ASSERT_EQ(server.Start(), "");
    ASSERT_EQ(server.Admin("-p Letter -E -v file:///dev/null -m drv:///sample.drv/generic.ppd"), "");
    WriteInvoices(Path(QStringLiteral("in")), 30);

    const RunResult nowhere = Run({"--print", Path("in")});
    EXPECT_EQ(nowhere.m_nStatus, 2) << nowhere.m_strErr.toStdString();
    EXPECT_EQ(Lines(nowhere.m_strErr).size(), 1) << nowhere.m_strErr.toStdString();
    EXPECT_TRUE(nowhere.m_strErr.contains(QStringLiteral("--to"))) << nowhere.m_strErr.toStdString();

    ASSERT_EQ(server.Admin("-d Letter"), "");
    const RunResult checked = Run({"--check", Path("in"), "--report", Path("check.json")});
    ASSERT_EQ(checked.m_nStatus, 0) << checked.m_strErr.toStdString();
    const RunResult printed = Run({"--print", Path("in"), "--report", Path("print.json")});
    ASSERT_EQ(printed.m_nStatus, 0) << printed.m_strErr.toStdString() << server.ErrorLog();
    EXPECT_EQ(SchemaComplaint(Path("print.json")), QString());
    const QJsonObject check = ReadReport(Path("check.json"));
    const QJsonObject print = ReadReport(Path("print.json"));
    ASSERT_FALSE(print["outputs"].toArray().isEmpty());
    for (const QJsonValue& output : print["outputs"].toArray())
    {
        EXPECT_EQ(output["to"].toString(), QStringLiteral("printer:Letter"));
        EXPECT_EQ(output["state"].toString(), QStringLiteral("completed"));
    }
    // The check's sheets are the ones printed, each invoice's pages in the same places.
    EXPECT_EQ(check["sheets"].toInt(), print["sheets"].toInt());
    const auto checkedInvoices = ByPath(check);
    for (const auto& [strPath, invoice] : ByPath(print))
    {
        SCOPED_TRACE(strPath.toStdString());
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("printed"));
        ASSERT_TRUE(checkedInvoices.count(strPath));
        const QJsonArray places = invoice["placements"].toArray();
        const QJsonArray checkedPlaces = checkedInvoices.at(strPath)["placements"].toArray();
        ASSERT_EQ(places.size(), checkedPlaces.size());
        for (qsizetype i = 0; i < places.size(); ++i)
        {
            EXPECT_EQ(places[i]["sheet"].toInt(), checkedPlaces[i]["sheet"].toInt());
            EXPECT_NEAR(places[i]["y_mm"].toDouble(), checkedPlaces[i]["y_mm"].toDouble(), 0.01);
            EXPECT_LE(places[i]["y_mm"].toDouble() + places[i]["height_mm"].toDouble(), 279.4);
        }
    }
}

// A signal while CUPS holds a job (here on a stopped queue) leaves the job to its queue, where it prints
// once the queue goes on: the run ends with status 130 and a report that counts the job as handed over,
// rather than cancelling a job whose sheets may be coming out already.
TEST_F(CommandLineTest, ASignalWhileCupsHoldsTheJobLeavesItToTheQueue)
{
    if (!CupsTestServer::Available())
        GTEST_SKIP() << "cupsd and lpadmin are not installed";
    CupsTestServer server;
    ASSERT_EQ(server.Start(), "");
    ASSERT_EQ(server.Admin("-p Office -E -v file:///dev/null -m drv:///sample.drv/generic.ppd"), "");
    ASSERT_EQ(std::system("/usr/sbin/cupsdisable Office"), 0);
    WriteInvoices(Path(QStringLiteral("in")), 6);
    const auto activeJobs = []
    {
        cups_job_t* pJobs = nullptr;
        const int nJobs = cupsGetJobs2(CUPS_HTTP_DEFAULT, &pJobs, "Office", 0, CUPS_WHICHJOBS_ACTIVE);
        std::vector<int> ids;
        for (int i = 0; i < nJobs; ++i)
            ids.push_back(pJobs[i].id);
        cupsFreeJobs(nJobs, pJobs);
        return ids;
    };

    // CUPS holds a job whose document is still coming in ("job-incoming") as well: a signal then stops the
    // hand-over itself, and the job is cancelled. The signal waits for the job to be whole in its queue.
    const auto wholeJobs = [&activeJobs]
    {
        std::vector<int> ids;
        for (const int nJob : activeJobs())
        {
            ipp_t* pRequest = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
            const std::string strUri = "ipp://localhost/jobs/" + std::to_string(nJob);
            ippAddString(pRequest, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, strUri.c_str());
            ippAddString(pRequest, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                         "job-state-reasons");
            ipp_t* pResponse = cupsDoRequest(CUPS_HTTP_DEFAULT, pRequest, "/");
            bool bIncoming = pResponse == nullptr;
            if (ipp_attribute_t* pReasons = ippFindAttribute(pResponse, "job-state-reasons", IPP_TAG_KEYWORD))
            {
                for (int i = 0; i < ippGetCount(pReasons); ++i)
                    bIncoming =
                        bIncoming || std::strcmp(ippGetString(pReasons, i, nullptr), "job-incoming") == 0;
            }
            ippDelete(pResponse);
            if (!bIncoming)
                ids.push_back(nJob);
        }
        return ids;
    };

    QProcess process;
    process.setProcessEnvironment(ProgramEnvironment());
    process.start(QStringLiteral(QV_PROGRAM),
                  {"--print", Path("in"), "--to", "printer:Office", "--report", Path("r.json")});
    ASSERT_TRUE(process.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    while (wholeJobs().empty() && process.state() == QProcess::Running && clock.elapsed() < 120000)
        process.waitForFinished(20);
    const std::vector<int> held = wholeJobs();
    ASSERT_EQ(held.size(), 1u) << process.readAllStandardError().toStdString();
    SignalProcess(process, SIGTERM);
    ASSERT_TRUE(process.waitForFinished(QvTestPatience::kMs));
    const QString strSaid = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130) << strSaid.toStdString();
    EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
    const QJsonObject report = ReadReport(Path("r.json"));
    ASSERT_EQ(report["outputs"].toArray().size(), 1);
    EXPECT_EQ(report["outputs"][0]["job"].toInt(), held.front());
    // The queue holds it: not yet printed, and not failed either.
    EXPECT_EQ(report["outputs"][0]["state"].toString(), QStringLiteral("pending"));
    for (const QJsonValue& invoice : report["invoices"].toArray())
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("printed"));
    // Still in its queue, not cancelled.
    EXPECT_EQ(activeJobs(), held);
}

TEST_F(CommandLineTest, NamedSettingsSetIsAppliedFirstAndOptionsOverrideIt)
{
    WriteInvoices(Path(QStringLiteral("in")), 5);
    ASSERT_NO_FATAL_FAILURE(WriteWholeTaskSet(QStringLiteral("Office"), QStringLiteral("whole")));
    const RunResult result = Run({"--print", "--settings", "Office", Path("in"), "--to", "pdf:" + Path("out"),
                                  "--colour", "colour", "--report", Path("r.json")});
    ASSERT_EQ(result.m_nStatus, 0) << result.m_strErr.toStdString();
    // The set's whole-task file, in the folder the command line named.
    EXPECT_EQ(QDir(Path("out")).entryList(QDir::Files), QStringList{QStringLiteral("whole.PDF")});
    const QJsonObject report = ReadReport(Path("r.json"));
    EXPECT_EQ(report["colour"].toString(), QStringLiteral("colour"));
    ASSERT_EQ(report["outputs"].toArray().size(), 1);
    EXPECT_EQ(report["outputs"][0]["sheets"][1].toInt(), report["sheets"].toInt());
    EXPECT_EQ(PdfPages(Path("out/whole.PDF")), report["sheets"].toInt());
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(PdfText(Path("out/whole.PDF")).contains(Tag(i, 0))) << i;
}

// With --summary the whole-task file opens with the summary sheet: the report counts it among the sheets and
// numbers the invoices' sheets after it. Placed on the print settings' A4 sheets, each placement's scale and
// quarter turn are the ones the page comes out at: its size on the sheet is its own size at that scale,
// across or down as turned, and an invoice larger than the sheet is shrunk.
TEST_F(CommandLineTest, SummarySheetComesFirstAndPlacementsStateTheirRealScale)
{
    WriteInvoices(Path(QStringLiteral("in")), 3);
    const struct
    {
        const char* file;
        QSizeF size;
    } own[] = {{"big.pdf", QSizeF(420, 297)}, {"tall.pdf", QSizeF(99, 210)}};
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(PdfFixtures::WriteInvoice(Path(QStringLiteral("in/") + QString::fromLatin1(own[i].file)),
                                              {{own[i].size, Tag(20 + i, 0), Qt::black, false}}));
    ASSERT_NO_FATAL_FAILURE(WriteWholeTaskSet(QStringLiteral("Office"), QStringLiteral("whole")));
    const RunResult result = Run({"--print", "--settings", "Office", Path("in"), "--to", "pdf:" + Path("out"),
                                  "--summary", "--report", Path("r.json")});
    ASSERT_EQ(result.m_nStatus, 0) << result.m_strErr.toStdString();
    EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
    const QJsonObject report = ReadReport(Path("r.json"));
    EXPECT_EQ(report["summary_sheets"].toInt(), 1);
    const int nSheets = report["sheets"].toInt();
    EXPECT_EQ(PdfPages(Path("out/whole.PDF")), nSheets);
    ASSERT_EQ(report["outputs"].toArray().size(), 1);
    EXPECT_EQ(report["outputs"][0]["sheets"][0].toInt(), 1);
    EXPECT_EQ(report["outputs"][0]["sheets"][1].toInt(), nSheets);
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                Path("out/whole.PDF"), QStringLiteral("-")});
    ASSERT_TRUE(tool.waitForFinished(QvTestPatience::kMs));
    const QString strFirst = QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_TRUE(strFirst.contains(QStringLiteral("发票汇总单"))) << strFirst.toStdString();
    EXPECT_TRUE(strFirst.contains(QStringLiteral("发票张数：5"))) << strFirst.toStdString();
    EXPECT_FALSE(strFirst.contains(QStringLiteral("INV-"))) << strFirst.toStdString();

    // The set's print settings on A4 sheets, shrinking what does not fit.
    QDirIterator set(Path(QStringLiteral("data")), {QStringLiteral("PdfConvertConfig.xml")}, QDir::Files,
                     QDirIterator::Subdirectories);
    ASSERT_TRUE(set.hasNext());
    {
        QFile source(QStringLiteral(QV_TEST_DATA_DIR "/settings/PrintSettingConfig.default.xml"));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QString strXml = QString::fromUtf8(source.readAll());
        strXml.replace(QStringLiteral("<PaperSize>256</PaperSize>"),
                       QStringLiteral("<PaperSize>9</PaperSize>"));
        strXml.replace(QStringLiteral("<PaperWidth>4200</PaperWidth>"),
                       QStringLiteral("<PaperWidth>2100</PaperWidth>"));
        QFile target(QFileInfo(set.next()).dir().filePath(QStringLiteral("PrintSettingConfig.xml")));
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write(strXml.toUtf8());
    }
    const RunResult placed = Run({"--check", "--settings", "Office", Path("in"), "--to", "plt:" + Path("plt"),
                                  "--report", Path("placed.json")});
    ASSERT_EQ(placed.m_nStatus, 0) << placed.m_strErr.toStdString();
    std::map<QString, QSizeF> sizes = {{QStringLiteral("big.pdf"), own[0].size},
                                       {QStringLiteral("tall.pdf"), own[1].size}};
    int nPlaced = 0;
    for (const QJsonValue& invoice : ReadReport(Path("placed.json"))["invoices"].toArray())
    {
        const QString strName = QFileInfo(invoice["path"].toString()).fileName();
        SCOPED_TRACE(strName.toStdString());
        const QSizeF size = sizes.count(strName) ? sizes[strName] : QSizeF(210, 99);
        for (const QJsonValue& place : invoice["placements"].toArray())
        {
            ++nPlaced;
            const double dScale = place["scale"].toDouble();
            const double w = place["width_mm"].toDouble();
            const double h = place["height_mm"].toDouble();
            // On the sheet the page lies across or down as its own shape, or the other way when turned.
            EXPECT_EQ(place["turned"].toBool(), (w > h) != (size.width() > size.height())) << w << " x " << h;
            // Its longer side at that scale is its own longer side, less a page frame's few millimetres.
            ASSERT_GT(dScale, 0.0);
            EXPECT_NEAR(std::max(w, h) / dScale, std::max(size.width(), size.height()), 15.0);
            EXPECT_LE(std::max(w, h), 297.0);
            if (strName == QLatin1String("big.pdf"))
            {
                EXPECT_LT(dScale, 0.75);
            }
        }
    }
    EXPECT_EQ(nPlaced, 6);
    for (const QJsonValue& invoice : report["invoices"].toArray())
        for (const QJsonValue& place : invoice["placements"].toArray())
            EXPECT_GE(place["sheet"].toInt(), 2);
}

TEST_F(CommandLineTest, RunOverThreeQueuesHandsTheSheetsOfARefusingAndAStoppedQueueToTheThird)
{
    if (!CupsTestServer::Available())
        GTEST_SKIP() << "cupsd and lpadmin are not installed";
    CupsTestServer server;
    ASSERT_EQ(server.Start(), "");
    for (const char* pszQueue : {"Office_A", "Office_B", "Office_C"})
        ASSERT_EQ(server.Admin(std::string("-p ") + pszQueue +
                               " -E -v file:///dev/null -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"),
                  "");
    // B takes no jobs; C takes them and keeps them, stopped.
    for (const auto& [pszTool, pszQueue] :
         {std::pair{"cupsreject", "Office_B"}, std::pair{"cupsdisable", "Office_C"}})
    {
        QProcess tool;
        tool.start(QStringLiteral("/usr/sbin/") + QString::fromLatin1(pszTool),
                   {QString::fromLatin1(pszQueue)});
        ASSERT_TRUE(tool.waitForFinished(QvTestPatience::kMs));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }
    WriteInvoices(Path(QStringLiteral("in")), 300);

    const RunResult result = Run({"--print", Path("in"), "--to", "printer:Office_A,Office_B,Office_C",
                                  "--report", Path("r.json"), "--log", "sqlite:" + Path("log.db")},
                                 600000);
    ASSERT_EQ(result.m_nStatus, 0) << result.m_strErr.toStdString() << server.ErrorLog();
    EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
    const QJsonObject report = ReadReport(Path("r.json"));
    const int nSheets = report["sheets"].toInt();
    ASSERT_GE(nSheets, 3);

    // Each sheet in exactly one completed job, and each completed job a range of sheets in order, whose
    // document CUPS kept holds that many pages.
    std::vector<int> printedBy(static_cast<std::size_t>(nSheets) + 1, 0);
    std::set<QString> failedQueues;
    int nCompleted = 0;
    for (const QJsonValue& output : report["outputs"].toArray())
    {
        const int nFirst = output["sheets"][0].toInt();
        const int nLast = output["sheets"][1].toInt();
        ASSERT_LE(nFirst, nLast);
        if (output["state"].toString() != QLatin1String("completed"))
        {
            failedQueues.insert(output["to"].toString());
            continue;
        }
        EXPECT_EQ(output["to"].toString(), QStringLiteral("printer:Office_A"));
        ++nCompleted;
        for (int n = nFirst; n <= nLast; ++n)
            ++printedBy[static_cast<std::size_t>(n)];
        const QString strDocument =
            QString::fromStdString(server.SpoolFolder().string()) +
            QStringLiteral("/d%1-001").arg(output["job"].toInt(), 5, 10, QLatin1Char('0'));
        EXPECT_EQ(PdfPages(strDocument), nLast - nFirst + 1) << strDocument.toStdString();
    }
    for (int n = 1; n <= nSheets; ++n)
        EXPECT_EQ(printedBy[static_cast<std::size_t>(n)], 1) << "sheet " << n;
    EXPECT_EQ(failedQueues,
              (std::set<QString>{QStringLiteral("printer:Office_B"), QStringLiteral("printer:Office_C")}));

    // CUPS completed jobs on A only (what reached B or C was cancelled, never printed), and the report, the
    // placements and the print log agree.
    cups_job_t* pJobs = nullptr;
    const int nJobs = cupsGetJobs2(CUPS_HTTP_DEFAULT, &pJobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    int nCompletedOnA = 0;
    for (int i = 0; i < nJobs; ++i)
    {
        if (pJobs[i].state != IPP_JSTATE_COMPLETED)
            continue;
        EXPECT_STREQ(pJobs[i].dest, "Office_A") << "job " << pJobs[i].id;
        ++nCompletedOnA;
    }
    cupsFreeJobs(nJobs, pJobs);
    EXPECT_EQ(nCompletedOnA, nCompleted);
    int nPages = 0;
    for (const QJsonValue& invoice : report["invoices"].toArray())
    {
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("printed"));
        for (const QJsonValue& place : invoice["placements"].toArray())
        {
            EXPECT_EQ(place["output"].toString(), QStringLiteral("printer:Office_A"));
            ++nPages;
        }
    }
    EXPECT_EQ(nPages, 400);
    EXPECT_EQ(LogRows(Path("log.db")), nPages);
    EXPECT_EQ(LogQueues(Path("log.db")), QStringLiteral("Office_A"));
}

TEST_F(CommandLineTest, RunOverThreeWorkingQueuesGivesEachAContiguousRangeOfAboutAThirdOfThePages)
{
    if (!CupsTestServer::Available())
        GTEST_SKIP() << "cupsd and lpadmin are not installed";
    CupsTestServer server;
    ASSERT_EQ(server.Start(), "");
    for (const char* pszQueue : {"Office_A", "Office_B", "Office_C"})
        ASSERT_EQ(server.Admin(std::string("-p ") + pszQueue +
                               " -E -v file:///dev/null -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"),
                  "");
    WriteInvoices(Path(QStringLiteral("in")), 45);

    const RunResult result = Run(
        {"--print", Path("in"), "--to", "printer:Office_A,Office_B,Office_C", "--report", Path("r.json")});
    ASSERT_EQ(result.m_nStatus, 0) << result.m_strErr.toStdString() << server.ErrorLog();
    const QJsonObject report = ReadReport(Path("r.json"));
    // Pages per sheet, from the placements.
    std::map<int, int> pagesOnSheet;
    for (const QJsonValue& invoice : report["invoices"].toArray())
    {
        for (const QJsonValue& place : invoice["placements"].toArray())
            ++pagesOnSheet[place["sheet"].toInt()];
    }
    const QJsonArray outputs = report["outputs"].toArray();
    ASSERT_EQ(outputs.size(), 3);
    const QStringList queues = {"printer:Office_A", "printer:Office_B", "printer:Office_C"};
    int nNext = 1;
    for (int q = 0; q < 3; ++q)
    {
        SCOPED_TRACE(queues[q].toStdString());
        EXPECT_EQ(outputs[q]["to"].toString(), queues[q]);
        EXPECT_EQ(outputs[q]["state"].toString(), QStringLiteral("completed"));
        EXPECT_EQ(outputs[q]["sheets"][0].toInt(), nNext);
        int nPages = 0;
        for (int n = outputs[q]["sheets"][0].toInt(); n <= outputs[q]["sheets"][1].toInt(); ++n)
            nPages += pagesOnSheet[n];
        // 60 pages over three queues: each within a sheet's pages of a third.
        EXPECT_NEAR(nPages, 20, 2);
        nNext = outputs[q]["sheets"][1].toInt() + 1;
    }
    EXPECT_EQ(nNext, report["sheets"].toInt() + 1);
}

// In black and white, an invoice whose page can be neither recoloured nor drawn within its bounds (its
// picture declares gigabytes) is refused with the reason and takes no sheet of its own: no page goes out
// blank, and the report, the exit status, the output pane's lines and the print log agree with what was
// printed. A page drawn as a picture prints, its note among its invoice's warnings.
TEST_F(CommandLineTest, AnInvoiceThatCannotBeDrawnIsRefusedAndNoBlankSheetGoesOut)
{
    const QStringList invoices = WriteInvoices(Path(QStringLiteral("in")), 3);
    const QString strBomb = Path(QStringLiteral("in/bomb.pdf"));
    const QString strPicture = Path(QStringLiteral("in/picture.pdf"));
    ASSERT_TRUE(WildPdf::Write(strBomb, WildPdf::DrawnAsPictureInGrey("BOMB", 200000)));
    ASSERT_TRUE(WildPdf::Write(strPicture, WildPdf::DrawnAsPictureInGrey("PICTURE")));

    const RunResult result = Run({"--print", Path("in"), "--colour", "bw", "--to", "pdf:" + Path("out"),
                                  "--log", "sqlite:" + Path("log.db"), "--report", Path("r.json")});
    EXPECT_EQ(result.m_nStatus, 1) << result.m_strErr.toStdString();
    EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
    EXPECT_TRUE(result.m_strErr.contains(QStringLiteral("bomb.pdf:   第1页无法输出，整张发票未打印")))
        << result.m_strErr.toStdString();
    const QJsonObject report = ReadReport(Path("r.json"));
    const auto byPath = ByPath(report);

    const QJsonObject bomb = byPath.at(strBomb);
    EXPECT_EQ(bomb["status"].toString(), QStringLiteral("refused"));
    EXPECT_EQ(bomb["reason"]["code"].toInt(), 17);
    EXPECT_TRUE(bomb["reason"]["text"].toString().contains(QStringLiteral("整张发票未打印")))
        << bomb["reason"]["text"].toString().toStdString();
    EXPECT_TRUE(bomb["placements"].toArray().isEmpty());

    const QJsonObject picture = byPath.at(strPicture);
    EXPECT_EQ(picture["status"].toString(), QStringLiteral("printed"));
    bool bNoted = false;
    for (const QJsonValue& warning : picture["warnings"].toArray())
        bNoted = bNoted || (warning["code"].toVariant().toInt() == 43 &&
                            warning["text"].toString().contains(QStringLiteral("以图像方式输出")));
    EXPECT_TRUE(bNoted) << QJsonDocument(picture).toJson().toStdString();

    int nPrintedPages = 0;
    for (const QString& strInvoice : invoices + QStringList{strPicture})
    {
        SCOPED_TRACE(strInvoice.toStdString());
        const QJsonObject invoice = byPath.at(strInvoice);
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("printed"));
        nPrintedPages += invoice["placements"].toArray().size();
    }
    EXPECT_EQ(nPrintedPages, 5);

    // Each sheet in one completed output, each output file as many pages as its sheets, none of them blank.
    std::set<int> sheets;
    int nFilePages = 0;
    for (const QJsonValue& output : report["outputs"].toArray())
    {
        EXPECT_EQ(output["state"].toString(), QStringLiteral("completed"));
        const int nFirst = output["sheets"][0].toInt();
        const int nLast = output["sheets"][1].toInt();
        for (int n = nFirst; n <= nLast; ++n)
            EXPECT_TRUE(sheets.insert(n).second) << "sheet " << n;
        const QString strFile = output["file"].toString();
        ASSERT_EQ(PdfPages(strFile), nLast - nFirst + 1) << strFile.toStdString();
        for (int p = 1; p <= nLast - nFirst + 1; ++p)
            EXPECT_GT(PageInk(strFile, p), 0) << strFile.toStdString() << " page " << p;
        EXPECT_FALSE(PdfText(strFile).contains(QStringLiteral("BOMB")));
        nFilePages += nLast - nFirst + 1;
    }
    EXPECT_EQ(static_cast<int>(sheets.size()), report["sheets"].toInt());
    EXPECT_EQ(nFilePages, report["sheets"].toInt());
    if (!sheets.empty())
    {
        EXPECT_EQ(*sheets.rbegin(), report["sheets"].toInt());
    }
    EXPECT_EQ(QDir(Path("out")).entryList(QDir::Files).size(), report["outputs"].toArray().size());
    // One log row per page printed, none for the invoice refused.
    EXPECT_EQ(LogRows(Path("log.db")), nPrintedPages);
}

// One file a sheet: an invoice whose first page went out on its own sheet before its second page was met is
// refused with a reason that says so, keeps the placement of the page that went out and its log row, and the
// run ends with 1.
TEST_F(CommandLineTest, AnInvoiceRefusedAfterItsFirstSheetWentOutSaysWhichPagesArePrinted)
{
    const QStringList invoices = WriteInvoices(Path(QStringLiteral("in")), 2);
    const QString strTwo = Path(QStringLiteral("in/two.pdf"));
    // Its pages too large to share a sheet.
    ASSERT_TRUE(WildPdf::Write(strTwo, WildPdf::PlainThenBomb("FIRSTPAGE", "BOMB", 200000, "[0 0 500 500]")));

    const RunResult result =
        Run({"--print", Path("in"), "--colour", "bw", "--sort", "name", "--to", "pdf:" + Path("out"), "--log",
             "sqlite:" + Path("log.db"), "--report", Path("r.json")});
    EXPECT_EQ(result.m_nStatus, 1) << result.m_strErr.toStdString();
    EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
    const QString strSaid = QStringLiteral("two.pdf:   第2页无法输出，发票已打印第1页，其余各页未打印");
    EXPECT_TRUE(result.m_strErr.contains(strSaid)) << result.m_strErr.toStdString();
    EXPECT_FALSE(result.m_strErr.contains(QStringLiteral("整张发票未打印"))) << result.m_strErr.toStdString();
    const QJsonObject report = ReadReport(Path("r.json"));
    const auto byPath = ByPath(report);

    const QJsonObject two = byPath.at(strTwo);
    EXPECT_EQ(two["status"].toString(), QStringLiteral("refused"));
    EXPECT_EQ(two["reason"]["code"].toInt(), 17);
    EXPECT_TRUE(two["reason"]["text"].toString().contains(strSaid))
        << two["reason"]["text"].toString().toStdString();
    // Its first page where it went out, and nothing of it anywhere else.
    const QJsonArray placements = two["placements"].toArray();
    ASSERT_EQ(placements.size(), 1) << QJsonDocument(two).toJson().toStdString();
    EXPECT_EQ(placements[0]["page"].toInt(), 1);
    QString strFirstPageFile;
    QString strAllText;
    for (const QJsonValue& output : report["outputs"].toArray())
    {
        EXPECT_EQ(output["state"].toString(), QStringLiteral("completed"));
        const QString strText = PdfText(output["file"].toString());
        strAllText += strText;
        const int nSheet = placements[0]["sheet"].toInt();
        if (nSheet >= output["sheets"][0].toInt() && nSheet <= output["sheets"][1].toInt())
            strFirstPageFile = output["file"].toString();
    }
    ASSERT_FALSE(strFirstPageFile.isEmpty());
    EXPECT_TRUE(PdfText(strFirstPageFile).contains(QStringLiteral("FIRSTPAGE")));
    EXPECT_FALSE(strAllText.contains(QStringLiteral("BOMB")));
    int nPrintedPages = 0;
    for (const QString& strInvoice : invoices)
    {
        const QJsonObject invoice = byPath.at(strInvoice);
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("printed"));
        nPrintedPages += invoice["placements"].toArray().size();
    }
    EXPECT_EQ(nPrintedPages, 2);
    // One log row per page printed, its first page's among them.
    EXPECT_EQ(LogRows(Path("log.db")), nPrintedPages + 1);
}

namespace
{
// An OFD file of nPages pages that all show one small page, as a generator repeating a page writes it.
QByteArray ManyPagesOfd(int nPages)
{
    QByteArray pages;
    for (int i = 0; i < nPages; ++i)
        pages +=
            "<ofd:Page ID=\"" + QByteArray::number(100 + i) + "\" BaseLoc=\"Pages/Page_0/Content.xml\"/>";
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    CTestZip zip;
    zip.Add(QStringLiteral("OFD.xml"),
            "<ofd:OFD " + ns +
                "><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>");
    zip.Add(QStringLiteral("Doc_0/Document.xml"),
            "<ofd:Document " + ns +
                "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 100 50</ofd:PhysicalBox>"
                "</ofd:PageArea><ofd:PublicRes>PublicRes.xml</ofd:PublicRes></ofd:CommonData><ofd:Pages>" +
                pages + "</ofd:Pages></ofd:Document>");
    zip.Add(QStringLiteral("Doc_0/PublicRes.xml"), "<ofd:Res " + ns +
                                                       " BaseLoc=\"Res\"><ofd:Fonts><ofd:Font ID=\"3\" "
                                                       "FontName=\"宋体\"/></ofd:Fonts></ofd:Res>");
    zip.Add(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"),
            "<ofd:Page " + ns +
                "><ofd:Content><ofd:Layer ID=\"2\"><ofd:TextObject ID=\"5\" Boundary=\"0 0 100 50\" "
                "Font=\"3\" Size=\"5\"><ofd:TextCode X=\"5\" "
                "Y=\"20\">HUGE</ofd:TextCode></ofd:TextObject></ofd:Layer>"
                "</ofd:Content></ofd:Page>");
    return zip.Bytes();
}

// A one-page OFD file with the text strText and, over most of the page, the picture picture (its name
// strName in the package).
QByteArray PictureOfd(const QString& strName, const QByteArray& picture, const QByteArray& text)
{
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    CTestZip zip;
    zip.Add(QStringLiteral("OFD.xml"),
            "<ofd:OFD " + ns +
                "><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>");
    zip.Add(QStringLiteral("Doc_0/Document.xml"),
            "<ofd:Document " + ns +
                "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 100 50</ofd:PhysicalBox>"
                "</ofd:PageArea><ofd:PublicRes>PublicRes.xml</ofd:PublicRes></ofd:CommonData><ofd:Pages>"
                "<ofd:Page ID=\"100\" BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages></ofd:Document>");
    zip.Add(
        QStringLiteral("Doc_0/PublicRes.xml"),
        "<ofd:Res " + ns +
            " BaseLoc=\"Res\"><ofd:Fonts><ofd:Font ID=\"3\" FontName=\"宋体\"/></ofd:Fonts><ofd:MultiMedias>"
            "<ofd:MultiMedia ID=\"8\" Type=\"Image\"><ofd:MediaFile>" +
            strName.toUtf8() + "</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias></ofd:Res>");
    zip.Add(QStringLiteral("Doc_0/Res/") + strName, picture);
    zip.Add(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"),
            "<ofd:Page " + ns +
                "><ofd:Content><ofd:Layer ID=\"2\"><ofd:ImageObject ID=\"6\" ResourceID=\"8\" "
                "Boundary=\"10 10 80 30\" CTM=\"80 0 0 30 0 0\"/><ofd:TextObject ID=\"5\" "
                "Boundary=\"0 0 100 50\" Font=\"3\" Size=\"5\"><ofd:TextCode X=\"5\" Y=\"47\">" +
                text + "</ofd:TextCode></ofd:TextObject></ofd:Layer></ofd:Content></ofd:Page>");
    return zip.Bytes();
}

// The jobs the test's daemon knows of, in every state.
int CupsJobCount()
{
    cups_job_t* pJobs = nullptr;
    const int nJobs = cupsGetJobs2(CUPS_HTTP_DEFAULT, &pJobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(nJobs, pJobs);
    return nJobs;
}
} // namespace

// One huge file costs only itself: an OFD file of a hundred thousand pages (a quarter of a megabyte) and a
// PDF file of a thousand are refused as they are taken in, with the bound in the reason, and the ordinary
// invoices beside them print.
TEST_F(CommandLineTest, AFileOfMorePagesThanAnInvoiceHasIsRefusedAndTheOthersPrint)
{
    const QStringList invoices = WriteInvoices(Path(QStringLiteral("in")), 2);
    const QString strOfd = Path(QStringLiteral("in/huge.ofd"));
    const QString strPdf = Path(QStringLiteral("in/huge.pdf"));
    {
        QFile file(strOfd);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ManyPagesOfd(100000));
    }
    ASSERT_TRUE(WildPdf::Write(strPdf, WildPdf::ManyPages(1000, "HUGE")));
    const RunResult result = Run({"--print", Path("in"), "--to", "pdf:" + Path("out"), "--report",
                                  Path("r.json"), "--log", "sqlite:" + Path("log.db")});
    EXPECT_EQ(result.m_nStatus, 1) << result.m_strErr.toStdString();
    EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
    const QJsonObject report = ReadReport(Path("r.json"));
    const auto byPath = ByPath(report);
    for (const QString& strHuge : {strOfd, strPdf})
    {
        SCOPED_TRACE(strHuge.toStdString());
        const QJsonObject huge = byPath.at(strHuge);
        EXPECT_EQ(huge["status"].toString(), QStringLiteral("refused"));
        EXPECT_TRUE(huge["reason"]["text"].toString().contains(QStringLiteral("超过500页")))
            << huge["reason"]["text"].toString().toStdString();
        EXPECT_TRUE(huge["placements"].toArray().isEmpty());
    }
    int nPages = 0;
    for (const QString& strInvoice : invoices)
    {
        EXPECT_EQ(byPath.at(strInvoice)["status"].toString(), QStringLiteral("printed"));
        nPages += byPath.at(strInvoice)["placements"].toArray().size();
    }
    EXPECT_EQ(nPages, 2);
    int nOutputPages = 0;
    for (const QString& strName : QDir(Path("out")).entryList(QDir::Files))
        nOutputPages += PdfPages(Path("out/") + strName);
    EXPECT_EQ(nOutputPages, report["sheets"].toInt());
    EXPECT_LE(report["sheets"].toInt(), 2);
    EXPECT_EQ(LogRows(Path("log.db")), 2);
}

// An OFD invoice whose picture is too large to decode and cannot be reduced (a GIF of 30000 pixels a side in
// a hundred bytes) is refused with the reason, in every colour mode, rather than printed without its
// picture; the ordinary invoices beside it print, and no sheet goes out for it.
TEST_F(CommandLineTest, AnOfdInvoiceWhosePictureCannotBeDecodedIsRefusedNotPrintedWithoutIt)
{
    const QStringList invoices = WriteInvoices(Path(QStringLiteral("in")), 2);
    const QString strOfd = Path(QStringLiteral("in/picture.ofd"));
    {
        const QByteArray gif = "GIF89a" + QByteArray("\x30\x75\x30\x75\x80\x00\x00", 7) +
                               QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6) + "," +
                               QByteArray("\x00\x00\x00\x00\x30\x75\x30\x75\x00", 9) +
                               QByteArray("\x02\x02\x44\x01\x00;", 6);
        QFile file(strOfd);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PictureOfd(QStringLiteral("huge.gif"), gif, "WITHOUTPICTURE"));
    }
    for (const char* pszColour : {"colour", "bw"})
    {
        SCOPED_TRACE(pszColour);
        const QString strOut = Path(QStringLiteral("out-") + QLatin1String(pszColour));
        const QString strReport =
            Path(QStringLiteral("r-") + QLatin1String(pszColour) + QStringLiteral(".json"));
        const RunResult result = Run({"--print", Path("in"), "--colour", pszColour, "--to", "pdf:" + strOut,
                                      "--report", strReport, "--log", "sqlite:" + Path("log.db")});
        EXPECT_EQ(result.m_nStatus, 1) << result.m_strErr.toStdString();
        EXPECT_EQ(SchemaComplaint(strReport), QString());
        EXPECT_TRUE(result.m_strErr.contains(
            QStringLiteral("picture.ofd:   第1页无法输出，整张发票未打印（图像所需内存超出限制）")))
            << result.m_strErr.toStdString();
        const QJsonObject report = ReadReport(strReport);
        const auto byPath = ByPath(report);
        const QJsonObject refused = byPath.at(strOfd);
        EXPECT_EQ(refused["status"].toString(), QStringLiteral("refused"));
        EXPECT_EQ(refused["reason"]["code"].toInt(), 17);
        EXPECT_TRUE(refused["reason"]["text"].toString().contains(QStringLiteral("图像所需内存超出限制")))
            << refused["reason"]["text"].toString().toStdString();
        EXPECT_TRUE(refused["placements"].toArray().isEmpty());
        for (const QString& strInvoice : invoices)
            EXPECT_EQ(byPath.at(strInvoice)["status"].toString(), QStringLiteral("printed"));
        int nOutputPages = 0;
        for (const QString& strName : QDir(strOut).entryList(QDir::Files))
        {
            nOutputPages += PdfPages(strOut + u'/' + strName);
            EXPECT_FALSE(PdfText(strOut + u'/' + strName).contains(QStringLiteral("WITHOUTPICTURE")));
        }
        EXPECT_EQ(nOutputPages, report["sheets"].toInt());
    }
}

// An invoice file removed after the intake, while the run prints, is refused with the reason, and no
// sheet goes out for it: the queue is stopped; once CUPS holds the first sheet's job, the file of an
// invoice on the last sheet goes, and the queue starts again. The report, the exit status, the print
// log and what CUPS printed agree.
TEST_F(CommandLineTest, AnInvoiceRemovedWhileTheRunPrintsIsRefusedAndNoSheetGoesOutForIt)
{
    if (!CupsTestServer::Available())
        GTEST_SKIP() << "cupsd and lpadmin are not installed";
    CupsTestServer server;
    ASSERT_EQ(server.Start(), "");
    ASSERT_EQ(server.Admin("-p Office -E -v file:///dev/null -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"),
              "");
    const QStringList invoices = WriteInvoices(Path(QStringLiteral("in")), 9);
    // A roll cut every 30 cm: each length a job of its own.
    ASSERT_NO_FATAL_FAILURE(WriteSettingsSet(
        QStringLiteral("Roll"), QStringLiteral("PrintSettingConfig.xml"),
        {{QStringLiteral("<MediaType>1</MediaType>"), QStringLiteral("<MediaType>0</MediaType>")},
         {QStringLiteral("<PaperLengthLimit>2500</PaperLengthLimit>"),
          QStringLiteral("<PaperLengthLimit>300</PaperLengthLimit>")}}));
    const QStringList arguments = {"--settings",     "Roll",     Path("in"), "--to",
                                   "printer:Office", "--colour", "bw"};
    ASSERT_EQ(Run(QStringList{"--check"} + arguments + QStringList{"--report", Path("check.json")}).m_nStatus,
              0);
    const QJsonObject checked = ReadReport(Path("check.json"));
    const int nSheets = checked["sheets"].toInt();
    ASSERT_GE(nSheets, 2);
    // The invoice that comes last on the last sheet.
    QString strVictim;
    for (const QJsonValue& invoice : checked["invoices"].toArray())
        for (const QJsonValue& place : invoice["placements"].toArray())
            if (place["sheet"].toInt() == nSheets)
                strVictim = invoice["path"].toString();
    ASSERT_FALSE(strVictim.isEmpty());
    const int nVictim = static_cast<int>(invoices.indexOf(strVictim));
    ASSERT_GE(nVictim, 0);

    ASSERT_TRUE(CupsTool("cupsdisable", QStringLiteral("Office")));
    QProcess program;
    program.setProcessEnvironment(ProgramEnvironment());
    program.start(QStringLiteral(QV_PROGRAM),
                  QStringList{"--print"} + arguments +
                      QStringList{"--report", Path("r.json"), "--log", "sqlite:" + Path("log.db")});
    ASSERT_TRUE(program.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    while (CupsJobCount() == 0 && program.state() == QProcess::Running && clock.elapsed() < 300000)
        program.waitForFinished(20);
    ASSERT_EQ(CupsJobCount(), 1) << program.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::remove(strVictim));
    ASSERT_TRUE(CupsTool("cupsenable", QStringLiteral("Office")));
    ASSERT_TRUE(program.waitForFinished(QvTestPatience::kMs));
    const QString strSaid = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(program.exitCode(), 1) << strSaid.toStdString() << server.ErrorLog();
    EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());

    const QJsonObject report = ReadReport(Path("r.json"));
    const auto byPath = ByPath(report);
    const QJsonObject victim = byPath.at(strVictim);
    EXPECT_EQ(victim["status"].toString(), QStringLiteral("refused"));
    EXPECT_TRUE(victim["reason"]["text"].toString().contains(QStringLiteral("排版后文件已被删除")))
        << victim["reason"]["text"].toString().toStdString();
    EXPECT_TRUE(victim["placements"].toArray().isEmpty());
    int nPrintedPages = 0;
    for (int i = 0; i < invoices.size(); ++i)
    {
        if (i == nVictim)
            continue;
        const QJsonObject invoice = byPath.at(invoices[i]);
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("printed")) << invoices[i].toStdString();
        nPrintedPages += invoice["placements"].toArray().size();
    }
    // What CUPS printed: every sheet of the report once, none blank, the victim's on none.
    int nPrintedSheets = 0;
    for (const QJsonValue& output : report["outputs"].toArray())
    {
        EXPECT_EQ(output["state"].toString(), QStringLiteral("completed"));
        const QString strDocument =
            QString::fromStdString(server.SpoolFolder().string()) +
            QStringLiteral("/d%1-001").arg(output["job"].toInt(), 5, 10, QLatin1Char('0'));
        const int nPages = PdfPages(strDocument);
        EXPECT_EQ(nPages, output["sheets"][1].toInt() - output["sheets"][0].toInt() + 1);
        for (int p = 1; p <= nPages; ++p)
            EXPECT_GT(PageInk(strDocument, p), 0) << strDocument.toStdString() << " page " << p;
        EXPECT_FALSE(PdfText(strDocument).contains(Tag(nVictim, 0)));
        nPrintedSheets += nPages;
    }
    EXPECT_EQ(nPrintedSheets, report["sheets"].toInt());
    EXPECT_EQ(LogRows(Path("log.db")), nPrintedPages);
}

namespace
{
// Queues of the test's daemon: each named one refuses jobs, is stopped or has a device that fails (its
// jobs are aborted); the others print.
void AddQueues(CupsTestServer& server, const std::vector<std::pair<const char*, const char*>>& queues)
{
    for (const auto& [pszQueue, pszFault] : queues)
    {
        const std::string strFault = pszFault;
        const std::string strDevice =
            strFault == "device" ? "file:///nonexistent/folder/printed" : "file:///dev/null";
        ASSERT_EQ(
            server.Admin(std::string("-p ") + pszQueue + " -E -v " + strDevice +
                         " -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd -o printer-error-policy=abort-job"),
            "");
        if (strFault == "refuses" || strFault == "stopped")
        {
            ASSERT_TRUE(CupsTool(strFault == "refuses" ? "cupsreject" : "cupsdisable",
                                 QString::fromLatin1(pszQueue)));
        }
    }
}
} // namespace

// Over four queues of which one refuses, one is stopped and one's device fails, the working one takes
// their sheets: every invoice prints, the status is 0, and each queue that failed is an output that failed
// with the reason in its own words; every sheet is in exactly one completed output.
TEST_F(CommandLineTest, QueuesThatFailWhileAnotherTakesTheirSheetsAreFailedOutputsWithTheirErrors)
{
    if (!CupsTestServer::Available())
        GTEST_SKIP() << "cupsd and lpadmin are not installed";
    CupsTestServer server;
    ASSERT_EQ(server.Start(), "");
    ASSERT_NO_FATAL_FAILURE(AddQueues(
        server,
        {{"Office_A", ""}, {"Office_B", "refuses"}, {"Office_C", "stopped"}, {"Office_D", "device"}}));
    WriteInvoices(Path(QStringLiteral("in")), 40);
    const RunResult result = Run({"--print", Path("in"), "--to",
                                  "printer:Office_A,Office_B,Office_C,Office_D", "--report", Path("r.json")},
                                 600000);
    ASSERT_EQ(result.m_nStatus, 0) << result.m_strErr.toStdString() << server.ErrorLog();
    EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
    const QJsonObject report = ReadReport(Path("r.json"));
    const int nSheets = report["sheets"].toInt();
    std::vector<int> completed(static_cast<std::size_t>(nSheets) + 1, 0);
    std::set<QString> failed;
    for (const QJsonValue& output : report["outputs"].toArray())
    {
        const QString strTo = output["to"].toString();
        SCOPED_TRACE(strTo.toStdString());
        if (output["state"].toString() == QLatin1String("completed"))
        {
            EXPECT_EQ(strTo, QStringLiteral("printer:Office_A"));
            EXPECT_FALSE(output.toObject().contains(QStringLiteral("error")));
            for (int n = output["sheets"][0].toInt(); n <= output["sheets"][1].toInt(); ++n)
                ++completed[static_cast<std::size_t>(n)];
            continue;
        }
        EXPECT_EQ(output["state"].toString(), QStringLiteral("failed"));
        // The error in the queue's own words, naming it.
        EXPECT_TRUE(output["error"].toString().contains(strTo.mid(8)))
            << output["error"].toString().toStdString();
        failed.insert(strTo);
    }
    EXPECT_EQ(failed,
              (std::set<QString>{QStringLiteral("printer:Office_B"), QStringLiteral("printer:Office_C"),
                                 QStringLiteral("printer:Office_D")}));
    for (int n = 1; n <= nSheets; ++n)
        EXPECT_EQ(completed[static_cast<std::size_t>(n)], 1) << "sheet " << n;
    for (const QJsonValue& invoice : report["invoices"].toArray())
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("printed"));
}

// When every queue fails, each sheet is in the failed output it was meant for, and each invoice refused
// gives the failure of its own sheet's queue, never another's; the status says an output failed.
TEST_F(CommandLineTest, WhenEveryQueueFailsEachSheetIsInTheFailedOutputItWasMeantFor)
{
    if (!CupsTestServer::Available())
        GTEST_SKIP() << "cupsd and lpadmin are not installed";
    CupsTestServer server;
    ASSERT_EQ(server.Start(), "");
    ASSERT_NO_FATAL_FAILURE(
        AddQueues(server, {{"Office_B", "refuses"}, {"Office_C", "stopped"}, {"Office_D", "device"}}));
    WriteInvoices(Path(QStringLiteral("in")), 40);
    const RunResult result =
        Run({"--print", Path("in"), "--to", "printer:Office_B,Office_C,Office_D", "--report", Path("r.json")},
            600000);
    ASSERT_EQ(result.m_nStatus, 3) << result.m_strErr.toStdString() << server.ErrorLog();
    EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
    const QJsonObject report = ReadReport(Path("r.json"));
    const int nSheets = report["sheets"].toInt();
    const QJsonArray outputs = report["outputs"].toArray();
    std::set<QString> queues;
    for (const QJsonValue& output : outputs)
    {
        EXPECT_EQ(output["state"].toString(), QStringLiteral("failed"));
        EXPECT_TRUE(output["error"].toString().contains(output["to"].toString().mid(8)))
            << output["error"].toString().toStdString();
        queues.insert(output["to"].toString());
    }
    EXPECT_EQ(queues.size(), 3u);
    // The last output meant to print each sheet: every sheet has one.
    std::vector<int> meantFor(static_cast<std::size_t>(nSheets) + 1, -1);
    for (int o = 0; o < outputs.size(); ++o)
        for (int n = outputs[o]["sheets"][0].toInt(); n <= outputs[o]["sheets"][1].toInt(); ++n)
            meantFor[static_cast<std::size_t>(n)] = o;
    for (int n = 1; n <= nSheets; ++n)
        EXPECT_GE(meantFor[static_cast<std::size_t>(n)], 0) << "sheet " << n << " is in no output";
    std::set<QString> reasons;
    for (const QJsonValue& invoice : report["invoices"].toArray())
    {
        SCOPED_TRACE(invoice["path"].toString().toStdString());
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("refused"));
        const QJsonArray places = invoice["placements"].toArray();
        ASSERT_FALSE(places.isEmpty());
        const int nOutput = meantFor[static_cast<std::size_t>(places[0]["sheet"].toInt())];
        ASSERT_GE(nOutput, 0);
        EXPECT_EQ(invoice["reason"]["text"].toString(), outputs[nOutput]["error"].toString());
        reasons.insert(invoice["reason"]["text"].toString());
    }
    // Not one queue's failure given for all.
    EXPECT_GE(reasons.size(), 2u);
}

namespace
{
// The program watching a folder, started and stopped by the test.
class WatchedFolderTest : public CommandLineTest
{
protected:
    void SetUp() override
    {
        CommandLineTest::SetUp();
        QDir().mkpath(Path(QStringLiteral("watched")));
        QDir().mkpath(Path(QStringLiteral("originals")));
    }
    void TearDown() override
    {
        if (m_process.state() != QProcess::NotRunning)
        {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    void Start(const QString& strLog = QString(), const QString& strTo = QString())
    {
        m_process.setProcessEnvironment(ProgramEnvironment());
        m_said.clear();
        m_process.start(QStringLiteral(QV_PROGRAM),
                        {"--watch", Path("watched"), "--to", strTo.isEmpty() ? "pdf:" + Path("out") : strTo,
                         "--log", strLog.isEmpty() ? "sqlite:" + Path("log.db") : strLog});
        ASSERT_TRUE(m_process.waitForStarted());
    }
    // Reads what the program says until the text appears or the time is up.
    bool WaitForSaid(const QString& strText, int nTimeoutMs = QvTestPatience::kMs, int nTimes = 1)
    {
        QElapsedTimer clock;
        clock.start();
        while (m_said.count(strText) < nTimes && clock.elapsed() < nTimeoutMs &&
               m_process.state() == QProcess::Running)
        {
            m_process.waitForReadyRead(200);
            m_said += QString::fromUtf8(m_process.readAllStandardError());
        }
        return m_said.count(strText) >= nTimes;
    }
    // Whether the watched folder still holds a file of its own, or one a watcher has taken in (a watcher
    // killed leaves what it took in its place).
    bool AnyWaiting() const
    {
        QDirIterator taken(Path("watched/.claimed"), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        return !QDir(Path("watched")).entryList(QDir::Files | QDir::Hidden).isEmpty() || taken.hasNext();
    }
    // Waits until the watched folder holds no file of its own any more, nor one a watcher has taken in.
    bool WaitUntilEmpty(int nTimeoutMs = QvTestPatience::kMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < nTimeoutMs)
        {
            if (!AnyWaiting())
                return true;
            m_process.waitForReadyRead(200);
            m_said += QString::fromUtf8(m_process.readAllStandardError());
        }
        return false;
    }
    int Stop()
    {
        SignalProcess(m_process, SIGTERM);
        EXPECT_TRUE(m_process.waitForFinished(QvTestPatience::kMs));
        m_said += QString::fromUtf8(m_process.readAllStandardError());
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    static QByteArray Bytes(const QString& strPath)
    {
        QFile file(strPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void Append(const QString& strPath, const QByteArray& bytes)
    {
        QFile file(strPath);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }
    QStringList Names(const QString& strSub) const
    {
        return QDir(Path(strSub)).entryList(QDir::Files, QDir::Name);
    }

    // Sixty invoices wait in the folder; the program is stopped by the signal once the first is printed,
    // and started again. Every file ends in done/, every page is logged once, and the output holds every
    // page once, whatever the moment the process died at.
    void KillAndRestart(int nSignal)
    {
        const QStringList originals = WriteInvoices(Path(QStringLiteral("originals")), 60);
        int nPages = 0;
        for (int i = 0; i < originals.size(); ++i)
        {
            ASSERT_TRUE(QFile::copy(originals[i], Path("watched/") + QFileInfo(originals[i]).fileName()));
            nPages += i % 3 == 2 ? 2 : 1;
        }
        Start();
        // Rows are committed where no invoice is out in part: by the third job's line the first rows are in.
        ASSERT_TRUE(WaitForSaid(QStringLiteral(".PDF"), QvTestPatience::kMs, 3)) << m_said.toStdString();
        SignalProcess(m_process, nSignal);
        ASSERT_TRUE(m_process.waitForFinished(QvTestPatience::kMs));
        // Some invoices printed and logged, the rest not yet.
        const int nRowsAtKill = LogRows(Path("log.db"));
        EXPECT_GT(nRowsAtKill, 0);
        EXPECT_LT(nRowsAtKill, nPages);

        Start();
        ASSERT_TRUE(WaitUntilEmpty(120000)) << m_said.toStdString();
        EXPECT_EQ(Stop(), 130);
        QStringList expected;
        for (const QString& strOriginal : originals)
            expected << QFileInfo(strOriginal).fileName();
        EXPECT_EQ(Names("watched/done"), expected);
        EXPECT_TRUE(Names("watched/refused").isEmpty()) << Names("watched/refused").join(' ').toStdString();
        EXPECT_EQ(LogRows(Path("log.db")), nPages);
        EXPECT_EQ(OutputPages(), nPages);
        QString strAllText;
        for (const QString& strName : Names("out"))
            strAllText += PdfText(Path("out/" + strName));
        for (int i = 0; i < originals.size(); ++i)
        {
            for (int nPage = 0; nPage < (i % 3 == 2 ? 2 : 1); ++nPage)
                EXPECT_EQ(strAllText.count(Tag(i, nPage)), 1) << i << "/" << nPage;
        }
    }
    int OutputPages() const
    {
        int nOutputPages = 0;
        for (const QString& strName : Names("out"))
            nOutputPages += PdfPages(Path("out/" + strName));
        return nOutputPages;
    }

    QProcess m_process;
    QString m_said;
};
} // namespace

TEST_F(WatchedFolderTest, FilesAreTakenWholeOnceAndEndInDoneOrRefusedWithTheirReason)
{
    const QStringList originals = WriteInvoices(Path(QStringLiteral("originals")), 4);
    Start();
    ASSERT_TRUE(WaitForSaid(Path("watched")));

    // A copy that pauses in the middle for less than the settling time, one in four pieces, one under a
    // hidden name renamed when complete, and a file that is no invoice.
    const QByteArray slow = Bytes(originals[0]);
    Append(Path("watched/slow.pdf"), slow.left(slow.size() / 2));
    QThread::msleep(1500);
    Append(Path("watched/slow.pdf"), slow.mid(slow.size() / 2));
    const QByteArray pieces = Bytes(originals[1]);
    for (int i = 0; i < 4; ++i)
    {
        const qsizetype nFrom = i * pieces.size() / 4;
        const qsizetype nTo = (i + 1) * pieces.size() / 4;
        Append(Path("watched/pieces.pdf"), pieces.mid(nFrom, nTo - nFrom));
        QThread::msleep(600);
    }
    ASSERT_EQ(Bytes(Path("watched/pieces.pdf")), pieces);
    ASSERT_TRUE(QFile::copy(originals[2], Path("watched/.renamed.pdf.part")));
    QThread::msleep(2500);
    ASSERT_TRUE(QFile::rename(Path("watched/.renamed.pdf.part"), Path("watched/renamed.pdf")));
    Append(Path("watched/notes.txt"), "not an invoice\n");
    ASSERT_TRUE(WaitUntilEmpty()) << m_said.toStdString();

    // The same invoice again, under another name, once the first is printed.
    ASSERT_TRUE(QFile::copy(originals[0], Path("watched/again.pdf")));
    ASSERT_TRUE(WaitUntilEmpty()) << m_said.toStdString();
    EXPECT_EQ(Stop(), 130);

    EXPECT_EQ(Names("watched/done"), (QStringList{"pieces.pdf", "renamed.pdf", "slow.pdf"}));
    EXPECT_EQ(Names("watched/refused"),
              (QStringList{"again.pdf", "again.pdf.txt", "notes.txt", "notes.txt.txt"}));
    EXPECT_EQ(Bytes(Path("watched/done/slow.pdf")), slow);
    EXPECT_EQ(Bytes(Path("watched/done/pieces.pdf")), pieces);
    for (const char* pszReason : {"watched/refused/again.pdf.txt", "watched/refused/notes.txt.txt"})
        EXPECT_FALSE(Bytes(Path(pszReason)).trimmed().isEmpty()) << pszReason;
    // Each invoice printed once, whole: its pages in the output, one log row each (invoice 2 has two pages).
    EXPECT_EQ(LogRows(Path("log.db")), 4);
    QString strAllText;
    for (const QString& strName : Names("out"))
        strAllText += PdfText(Path("out/" + strName));
    for (const auto& [nInvoice, nPage] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 0}, std::pair{2, 1}})
        EXPECT_EQ(strAllText.count(Tag(nInvoice, nPage)), 1) << nInvoice << "/" << nPage;
    const QStringList reports = Names("watched/reports");
    EXPECT_GE(reports.size(), 2);
    for (const QString& strReport : reports)
        EXPECT_EQ(SchemaComplaint(Path("watched/reports/" + strReport)), QString())
            << strReport.toStdString();
}

namespace
{
// Whether a workers' template runs under the process.
bool RunsTemplate(qint64 nPid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(nPid));
    for (const QString& strTask : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        QFile list(tasks.filePath(strTask + QStringLiteral("/children")));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QString& strChild : QString::fromLatin1(list.readAll()).split(u' ', Qt::SkipEmptyParts))
        {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(strChild));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--template"))
                return true;
        }
    }
    return false;
}
} // namespace

// OFD invoices in the watched folder, there at its start or arriving later, get the workers that write them
// ready while they settle: a workers' template runs under the program, which a batch of a few files would
// not start by itself; a folder that sees only PDF invoices starts none. Every invoice is printed.
TEST_F(WatchedFolderTest, OfdInvoicesGetTheirWorkersReadyWhileTheySettle)
{
    const QStringList pdfs = WriteInvoices(Path(QStringLiteral("originals")), 2);
    const auto ofd = [this](const char* pszNumber)
    {
        const QString strPath = Path(QStringLiteral("originals/%1.ofd").arg(QLatin1String(pszNumber)));
        QFile file(strPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(OfdTwins::OfdTwin(OfdTwins::FullInvoice(QString::fromLatin1(pszNumber))));
        return strPath;
    };
    const QStringList ofds = {ofd("26442000000012350001"), ofd("26442000000012350002")};
    struct Case
    {
        const char* m_pszName;
        QStringList m_there; // in the folder when the program starts
        QStringList m_later; // copied in once it watches
        bool m_bTemplate;
    };
    const Case cases[] = {
        {"PDF invoices only", {pdfs[0]}, {pdfs[1]}, false},
        {"OFD invoices there at the start", {ofds[0], pdfs[0]}, {}, true},
        {"an OFD invoice arriving later", {pdfs[1]}, {ofds[1]}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        QDir(Path("watched/done")).removeRecursively();
        for (const QString& strFile : c.m_there)
            ASSERT_TRUE(QFile::copy(strFile, Path("watched/") + QFileInfo(strFile).fileName()));
        Start();
        ASSERT_TRUE(WaitForSaid(Path("watched"))) << m_said.toStdString();
        for (const QString& strFile : c.m_later)
            ASSERT_TRUE(QFile::copy(strFile, Path("watched/") + QFileInfo(strFile).fileName()));
        ASSERT_TRUE(WaitUntilEmpty(120000)) << m_said.toStdString();
        EXPECT_EQ(RunsTemplate(m_process.processId()), c.m_bTemplate);
        EXPECT_EQ(Stop(), 130);
        EXPECT_EQ(Names("watched/done").size(), c.m_there.size() + c.m_later.size());
        EXPECT_TRUE(Names("watched/refused").isEmpty()) << Names("watched/refused").join(' ').toStdString();
    }
}

TEST_F(WatchedFolderTest, AStopInTheMiddleAndARestartPrintNothingTwiceAndLoseNothing)
{
    KillAndRestart(SIGTERM);
}

// The job in flight at the crash (its file in place, its rows not yet committed), and the earlier part of an
// invoice it finishes, are settled at the restart: nothing repeats, nothing is lost.
TEST_F(WatchedFolderTest, ACrashInTheMiddleAndARestartLoseNothingAndRepeatNothing)
{
    KillAndRestart(SIGKILL);
}

// SIGTERM in the middle of a batch, while its invoices are read and while its sheets are written, ends the
// watched folder with status 130 and the batch's report; what printed is in done/, and what the stop kept
// from printing stays in the folder for the next start, not refused (a file the intake had not come to is
// no file that is not an invoice).
TEST_F(WatchedFolderTest, ASignalInEachPhaseOfABatchEndsItWith130AndItsReport)
{
    const QStringList originals = WriteInvoices(Path(QStringLiteral("originals")), 300);
    struct Case
    {
        const char* m_pszName;
        const char16_t* m_pszSaid; // the signal goes once standard error says this
    };
    const Case cases[] = {{"reading", u"第 1 批"}, {"writing sheets", u".PDF"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        QDir(Path("watched")).removeRecursively();
        QDir(Path("out")).removeRecursively();
        QFile::remove(Path("log.db"));
        ASSERT_TRUE(QDir().mkpath(Path("watched")));
        for (const QString& strOriginal : originals)
            ASSERT_TRUE(QFile::copy(strOriginal, Path("watched/") + QFileInfo(strOriginal).fileName()));
        Start();
        ASSERT_TRUE(WaitForSaid(QString::fromUtf16(c.m_pszSaid), 300000)) << m_said.toStdString();
        ASSERT_EQ(m_process.state(), QProcess::Running) << m_said.toStdString();
        SignalProcess(m_process, SIGTERM);
        ASSERT_TRUE(m_process.waitForFinished(QvTestPatience::kMs)) << m_said.toStdString();
        m_said += QString::fromUtf8(m_process.readAllStandardError());
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 130) << m_said.toStdString();

        const QStringList reports = Names("watched/reports");
        ASSERT_EQ(reports.size(), 1) << m_said.toStdString();
        const QString strReport = Path("watched/reports/" + reports.first());
        ASSERT_EQ(SchemaComplaint(strReport), QString());
        QStringList printed, notPrinted;
        for (const auto& [strPath, invoice] : ByPath(ReadReport(strReport)))
            (invoice["status"].toString() == QLatin1String("printed") ? printed : notPrinted)
                << QFileInfo(strPath).fileName();
        EXPECT_EQ(printed.size() + notPrinted.size(), originals.size());
        EXPECT_LT(printed.size(), originals.size());
        std::sort(printed.begin(), printed.end());
        std::sort(notPrinted.begin(), notPrinted.end());
        EXPECT_EQ(Names("watched/done"), printed);
        EXPECT_EQ(Names("watched"), notPrinted);
        EXPECT_TRUE(Names("watched/refused").isEmpty()) << Names("watched/refused").join(' ').toStdString();
        // Whole invoices the stop kept from being read are no files still being written.
        EXPECT_FALSE(m_said.contains(Ids(IDS_WATCH_INCOMPLETE).section(QStringLiteral("%1"), 1)))
            << m_said.toStdString();
    }
}

namespace
{
QString s_strTaskUserFolder;

int TaskUserFolder(PersonalWorkFoldType type, QString& strPath, int bCreate)
{
    strPath = s_strTaskUserFolder + QStringLiteral("/%1").arg(static_cast<int>(type));
    if (bCreate)
        QDir().mkpath(strPath);
    return 1;
}
} // namespace

TEST_F(CommandLineTest, TaskFileIsTakenAsItWasSavedWithTheInvoicesGivenBesideIt)
{
    const QStringList inTask = WriteInvoices(Path(QStringLiteral("in")), 3);
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("more"))));
    const QStringList beside = WriteInvoices(Path(QStringLiteral("more")), 1, 3);
    // The task as the window saves it: read through the task document into the batch print view's core.
    {
        s_strTaskUserFolder = Path(QStringLiteral("builder"));
        CSharedGlobals::SetPFNGetPersonalWorkFoldPath(&TaskUserFolder);
        const auto spooler = FakeSpooler::Install();
        MainUserPreference::m_bShowSettingDlgWhileNewTask = false;
        // Looked up in the print log, so that the task keeps each file's digest.
        MainUserPreference::m_nFileRehandleOption = 2;
        CPressyardDoc doc;
        CSheafrunViewCore view;
        view.AttachDocument(&doc);
        ASSERT_TRUE(doc.OnNewDocument());
        ASSERT_EQ(doc.AddFiles(inTask), 3);
        ASSERT_EQ(view.ArrangedWindows().size(), 4u);
        ASSERT_TRUE(doc.SaveTaskFile(Path("task.qzt")));
        view.AttachDocument(nullptr);
        CLogManager::Shutdown();
        QvSpooler::SetFactory(nullptr);
        CSharedGlobals::SetPFNGetPersonalWorkFoldPath(nullptr);
    }
    // A file of the task changed since it was saved: the report gives the digest of the file as it is now,
    // not the one the task kept.
    {
        QFile changed(inTask[1]);
        ASSERT_TRUE(changed.open(QIODevice::Append));
        changed.write("% changed after the task was saved\n");
    }

    const RunResult result = Run({"--print", Path("task.qzt"), beside.first(), "--to", "pdf:" + Path("out"),
                                  "--report", Path("r.json")});
    ASSERT_EQ(result.m_nStatus, 0) << result.m_strErr.toStdString();
    EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
    const auto byPath = ByPath(ReadReport(Path("r.json")));
    ASSERT_EQ(byPath.size(), 4u);
    QString strAllText;
    for (const QString& strName : Names("out"))
        strAllText += PdfText(Path("out/" + strName));
    for (int i = 0; i < 4; ++i)
    {
        const QString strPath = i < 3 ? inTask[i] : beside.first();
        SCOPED_TRACE(strPath.toStdString());
        ASSERT_TRUE(byPath.count(strPath));
        EXPECT_EQ(byPath.at(strPath)["status"].toString(), QStringLiteral("printed"));
        EXPECT_EQ(byPath.at(strPath)["md5"].toString(), FileMd5(strPath));
        EXPECT_EQ(strAllText.count(Tag(i, 0)), 1);
    }
}

TEST_F(CommandLineTest, OnATerminalProgressIsOneLineRewrittenInPlace)
{
    WriteInvoices(Path(QStringLiteral("in")), 6);
    // script(1) gives the program a terminal; what it wrote comes back in its bytes.
    QProcess script;
    script.setProcessEnvironment(ProgramEnvironment());
    script.start(QStringLiteral("script"),
                 {"-q", "-e", "-c",
                  QStringLiteral("'%1' --print '%2' --to 'pdf:%3'").arg(QV_PROGRAM, Path("in"), Path("out")),
                  "/dev/null"});
    ASSERT_TRUE(script.waitForFinished(QvTestPatience::kMs));
    EXPECT_EQ(script.exitCode(), 0);
    const QString strSaid = QString::fromUtf8(script.readAllStandardOutput());
    // The progress line: rewritten for every invoice read and every sheet output, and cleared before each
    // event line and at the end.
    EXPECT_GE(strSaid.count(QStringLiteral("\r\033[K")), 12) << strSaid.toStdString();
    EXPECT_TRUE(strSaid.contains(QStringLiteral("6/6"))) << strSaid.toStdString();
    EXPECT_TRUE(strSaid.contains(QStringLiteral("完成"))) << strSaid.toStdString();
}

TEST_F(CommandLineTest, JobsKeepTheRunAndItsWorkersToThatManyProcessors)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one processor";
    QProcess process;
    process.setProcessEnvironment(ProgramEnvironment());
    // Its lines come on standard error: the wait below is for them.
    process.setReadChannel(QProcess::StandardError);
    // A watched folder runs long enough to be looked at.
    process.start(QStringLiteral(QV_PROGRAM),
                  {"--watch", Path("in"), "--jobs", "1", "--to", "pdf:" + Path("out")});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray said;
    while (!said.contains(Path("in").toUtf8()) && process.state() == QProcess::Running)
    {
        process.waitForReadyRead(QvTestPatience::kMs);
        said += process.readAllStandardError();
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QString strStatus = QString::fromUtf8(status.readAll());
    SignalProcess(process, SIGTERM);
    ASSERT_TRUE(process.waitForFinished(QvTestPatience::kMs));
    EXPECT_EQ(process.exitCode(), 130);
    const qsizetype nAt = strStatus.indexOf(QStringLiteral("Cpus_allowed_list:"));
    ASSERT_GE(nAt, 0);
    const QString strAllowed = strStatus.mid(nAt + 18).section(u'\n', 0, 0).trimmed();
    EXPECT_FALSE(strAllowed.contains(u'-') || strAllowed.contains(u',')) << strAllowed.toStdString();
}

namespace
{
// The office's print log on a PostgreSQL server of the test's own.
class SharedLogTest : public CommandLineTest
{
protected:
    void SetUp() override
    {
        if (!PostgresTestServer::Available())
            GTEST_SKIP() << "the PostgreSQL server programs are not installed (/usr/lib/postgresql/*/bin)";
        CommandLineTest::SetUp();
        const std::string strError = m_server.Start();
        ASSERT_EQ(strError, "");
    }

    QString Uri() const { return QString::fromStdString(m_server.Uri()); }
    int ServerRows(const std::string& strWhere = "true") const
    {
        bool bOk = false;
        const int nRows =
            QString::fromStdString(m_server.Psql("SELECT count(*) FROM PrintConvertLog WHERE " + strWhere))
                .toInt(&bOk);
        return bOk ? nRows : -1;
    }
    static QStringList Lines(const QString& strText) { return strText.split(u'\n', Qt::SkipEmptyParts); }

    // Two machines print the same invoices (six files alike, and one invoice with a code scanned on each)
    // into the log at once. Every invoice is warned of by exactly one of them, and the log holds both
    // machines' rows.
    void PrintTheSameInvoicesOnTwoMachines(bool bCommitsMeet)
    {
        QrInvoice qr = QrInvoicePdf::Varied(4);
        // The same bytes on both machines: a PDF written a second later carries another creation time and
        // so another digest, and would be no duplicate at all.
        ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("in-a"))));
        ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("in-b"))));
        for (const QString& strPath : WriteInvoices(Path(QStringLiteral("in-a")), 6))
            ASSERT_TRUE(QFile::copy(strPath, Path("in-b/") + QFileInfo(strPath).fileName()));
        ASSERT_TRUE(QrInvoicePdf::Write(Path("in-a/qr.pdf"), qr));
        ASSERT_TRUE(QFile::copy(Path("in-a/qr.pdf"), Path("in-b/qr.pdf")));
        // Machine b's copy of the invoice with a code differs in its bytes, so only its identity is the same.
        {
            QFile file(Path("in-b/qr.pdf"));
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write("\n% scanned again on machine b\n");
        }
        ASSERT_EQ(Run({"--check", Path("in-a"), "--log", Uri()}).m_nStatus, 0) << "the schema is made";

        // With bCommitsMeet the log's write lock is held from a session of the test's own until both programs
        // wait for it: both have looked up every invoice, neither has written, and the second to write must
        // hear of the first's rows at its commit.
        PGconn* pHolder = nullptr;
        if (bCommitsMeet)
        {
            pHolder = PQconnectdb(m_server.Uri().c_str());
            ASSERT_EQ(PQstatus(pHolder), CONNECTION_OK) << PQerrorMessage(pHolder);
            PQclear(PQexec(pHolder,
                           ("SELECT pg_advisory_lock(" + std::to_string(kQvLogWriteLockKey) + ")").c_str()));
        }
        QProcess machines[2];
        for (int i = 0; i < 2; ++i)
        {
            const QString strName = QString::fromLatin1(i ? "b" : "a");
            // Each machine with its user's folders of its own.
            QProcessEnvironment env = ProgramEnvironment();
            for (const char* pszName : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
            {
                const QString strFolder =
                    Path(QStringLiteral("machine-%1/%2").arg(strName, QLatin1String(pszName)));
                ASSERT_TRUE(QDir().mkpath(strFolder));
                QFile::setPermissions(strFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                env.insert(QString::fromLatin1(pszName), strFolder);
            }
            machines[i].setProcessEnvironment(env);
            machines[i].start(QStringLiteral(QV_PROGRAM),
                              {"--print", Path("in-" + strName), "--to", "pdf:" + Path("out-" + strName),
                               "--log", Uri(), "--report", Path("report-" + strName + ".json")});
        }
        if (pHolder)
        {
            QElapsedTimer clock;
            clock.start();
            QString strWaiting;
            for (QProcess& machine : machines)
                ASSERT_TRUE(machine.waitForStarted());
            while (strWaiting != QLatin1String("2") && clock.elapsed() < 180000 &&
                   machines[0].state() == QProcess::Running && machines[1].state() == QProcess::Running)
            {
                for (QProcess& machine : machines)
                    machine.waitForFinished(100);
                strWaiting = QString::fromStdString(m_server.Psql(
                    "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted"));
            }
            EXPECT_EQ(strWaiting, QStringLiteral("2")) << "both programs wait to write";
            EXPECT_EQ(ServerRows(), 0);
            PQclear(PQexec(
                pHolder, ("SELECT pg_advisory_unlock(" + std::to_string(kQvLogWriteLockKey) + ")").c_str()));
            PQfinish(pHolder);
        }
        for (QProcess& machine : machines)
        {
            ASSERT_TRUE(machine.waitForFinished(QvTestPatience::kMs));
            EXPECT_EQ(machine.exitCode(), 0) << machine.readAllStandardError().toStdString();
        }
        std::map<QString, int> warnedBy; // by file name: a bit for each machine that warned
        for (int i = 0; i < 2; ++i)
        {
            const QString strReport =
                Path(QStringLiteral("report-%1.json").arg(QLatin1String(i ? "b" : "a")));
            EXPECT_EQ(SchemaComplaint(strReport), QString());
            for (const auto& [strPath, invoice] : ByPath(ReadReport(strReport)))
            {
                EXPECT_EQ(invoice["status"].toString(), QStringLiteral("printed")) << strPath.toStdString();
                int& nBits = warnedBy[QFileInfo(strPath).fileName()];
                for (const QJsonValue& warning : invoice["warnings"].toArray())
                {
                    const int nCode = warning["code"].toInt();
                    if (nCode == 54 || nCode == 82 || nCode == 110)
                        nBits |= 1 << i;
                }
            }
        }
        ASSERT_EQ(warnedBy.size(), 7u);
        for (const auto& [strName, nBits] : warnedBy)
            EXPECT_TRUE(nBits == 1 || nBits == 2) << strName.toStdString() << " warned by " << nBits;
        // Six invoices with eight pages and the invoice with a code, on each machine.
        EXPECT_EQ(ServerRows(), 2 * 9);
        EXPECT_EQ(ServerRows("InvoiceKey IS NOT NULL"), 2);
    }

    PostgresTestServer m_server;
};
} // namespace

TEST_F(SharedLogTest, ALogThatCannotBeUsedIsOneLineAndNothingIsDone)
{
    WriteInvoices(Path(QStringLiteral("in")), 1);
    const struct
    {
        const char* m_pszName;
        QString m_strLog;
        const char16_t* m_pszSaid;
    } cases[] = {
        {"location libpq cannot read", QStringLiteral("postgresql://corvane:s3cret@/printlog?keyonly"),
         u"打印日志地址无效"},
        {"wrong password", QString::fromStdString(m_server.UriWithPassword("s3cret")),
         u"打印日志服务器拒绝登录"},
        {"database missing", QString::fromStdString(m_server.Uri("nosuchdb")), u"打印日志数据库不存在"},
        // Only a watched folder starts without its server.
        {"server away", QStringLiteral("postgresql://corvane@/printlog?host=%1").arg(Path("no-server")),
         u"无法连接打印日志服务器"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        const RunResult result = Run({"--print", Path("in"), "--to", "pdf:" + Path("out"), "--log",
                                      c.m_strLog, "--report", Path("r.json")});
        EXPECT_EQ(result.m_nStatus, 2);
        ASSERT_EQ(Lines(result.m_strErr).size(), 1) << result.m_strErr.toStdString();
        EXPECT_TRUE(result.m_strErr.contains(QString::fromUtf16(c.m_pszSaid)))
            << result.m_strErr.toStdString();
        EXPECT_FALSE(result.m_strErr.contains(QStringLiteral("s3cret"))) << result.m_strErr.toStdString();
        EXPECT_FALSE(QFileInfo::exists(Path("r.json")));
        EXPECT_TRUE(Names("out").isEmpty());
    }
    // Nor does the password reach the program's own log file.
    QDirIterator logs(Path("data"), {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (logs.hasNext())
    {
        QFile file(logs.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("s3cret")) << file.fileName().toStdString();
    }
}

// Two machines print the same invoices at the same moment into one log: every invoice is warned of by
// exactly one of them (at its intake, or at its commit when both looked before either wrote), and the log
// holds both machines' rows.
TEST_F(SharedLogTest, TwoProgramsPrintingTheSameInvoicesAtOnceSeeEachOthersRows)
{
    PrintTheSameInvoicesOnTwoMachines(false);
}

// The same, with both programs' look-ups made before either writes (their commits held at the write lock
// until both wait there): each invoice is then warned of at the second one's commit.
TEST_F(SharedLogTest, TwoProgramsWhoseCommitsMeetAtTheWriteLockWarnOfEachInvoiceOnce)
{
    PrintTheSameInvoicesOnTwoMachines(true);
}

namespace
{
class SharedLogWatchTest : public WatchedFolderTest
{
protected:
    void SetUp() override
    {
        if (!PostgresTestServer::Available())
            GTEST_SKIP() << "the PostgreSQL server programs are not installed (/usr/lib/postgresql/*/bin)";
        WatchedFolderTest::SetUp();
        ASSERT_EQ(m_server.Start(), "");
    }
    void Drop(const QStringList& originals, int nFrom, int nCount)
    {
        for (int i = nFrom; i < nFrom + nCount; ++i)
            ASSERT_TRUE(QFile::copy(originals[i], Path("watched/") + QFileInfo(originals[i]).fileName()));
    }
    int ServerRows() const
    {
        bool bOk = false;
        const int nRows =
            QString::fromStdString(m_server.Psql("SELECT count(*) FROM PrintConvertLog")).toInt(&bOk);
        return bOk ? nRows : -1;
    }

    PostgresTestServer m_server;
};
} // namespace

// The log's server stops and starts again while the folder is watched: what is printed meanwhile waits on
// the machine, the program says so, and once the server is back every row is there once.
TEST_F(SharedLogWatchTest, AServerStoppedAndStartedAgainInTheMiddleCostsNoRow)
{
    const QStringList originals = WriteInvoices(Path(QStringLiteral("originals")), 9);
    Start(QString::fromStdString(m_server.Uri()));
    ASSERT_TRUE(WaitForSaid(Path("watched")));
    Drop(originals, 0, 3);
    ASSERT_TRUE(WaitUntilEmpty()) << m_said.toStdString();
    EXPECT_EQ(ServerRows(), 4);

    m_server.Stop();
    Drop(originals, 3, 3);
    ASSERT_TRUE(WaitUntilEmpty()) << m_said.toStdString();
    ASSERT_TRUE(WaitForSaid(QStringLiteral("条记录暂存在本机"))) << m_said.toStdString();

    ASSERT_EQ(m_server.StartServer(), "");
    EXPECT_EQ(ServerRows(), 4);
    Drop(originals, 6, 3);
    ASSERT_TRUE(WaitUntilEmpty()) << m_said.toStdString();
    ASSERT_TRUE(WaitForSaid(QStringLiteral("条暂存的记录已写入"))) << m_said.toStdString();
    EXPECT_EQ(Stop(), 130);

    QStringList expected;
    for (const QString& strOriginal : originals)
        expected << QFileInfo(strOriginal).fileName();
    EXPECT_EQ(Names("watched/done"), expected);
    // Nine invoices, every third of two pages: twelve rows, one for each page.
    EXPECT_EQ(ServerRows(), 12);
    EXPECT_EQ(
        m_server.Psql("SELECT string_agg(n::text, ',' ORDER BY p) FROM (SELECT FullPath p, count(*) n FROM "
                      "PrintConvertLog GROUP BY FullPath) r"),
        "1,1,2,1,1,2,1,1,2");
    EXPECT_FALSE(m_said.contains(QString::fromLatin1(PostgresTestServer::kPassword)));
}

// The log's server is away when the program dies in the middle of a batch, and still away when it starts
// again: what it printed before the crash waits on this machine, and the restart takes it for printed (to
// done/, not printed again, not refused as a duplicate). Once the server is back every page is there once.
TEST_F(SharedLogWatchTest, ACrashAndARestartWhileTheServerIsAwayPrintNothingTwice)
{
    // Enough invoices that a loaded machine, slow to pass the program's lines to the test, still kills it
    // in the middle of the batch.
    const int nInvoices = 180;
    const QStringList originals = WriteInvoices(Path(QStringLiteral("originals")), nInvoices);
    int nPages = 0;
    for (int i = 0; i < originals.size(); ++i)
        nPages += i % 3 == 2 ? 2 : 1;
    Start(QString::fromStdString(m_server.Uri()));
    ASSERT_TRUE(WaitForSaid(Path("watched")));
    m_server.Stop();
    for (const QString& strOriginal : originals)
        ASSERT_TRUE(QFile::copy(strOriginal, Path("watched/") + QFileInfo(strOriginal).fileName()));
    // By the third job's line the first jobs' rows wait on the machine and their files are not yet moved.
    ASSERT_TRUE(WaitForSaid(QStringLiteral(".PDF"), QvTestPatience::kMs, 3)) << m_said.toStdString();
    SignalProcess(m_process, SIGKILL);
    ASSERT_TRUE(m_process.waitForFinished(QvTestPatience::kMs));
    int nWaiting = 0;
    QDirIterator waitFiles(Path("data"), {QStringLiteral("PrintLogWaiting*")}, QDir::Files,
                           QDirIterator::Subdirectories);
    while (waitFiles.hasNext())
        nWaiting += static_cast<int>(Bytes(waitFiles.next()).count('\n'));
    EXPECT_GT(nWaiting, 0);
    EXPECT_LT(nWaiting, nPages);
    EXPECT_TRUE(AnyWaiting());

    Start(QString::fromStdString(m_server.Uri()));
    ASSERT_TRUE(WaitForSaid(QStringLiteral("无法连接打印日志服务器"))) << m_said.toStdString();
    ASSERT_TRUE(WaitUntilEmpty(120000)) << m_said.toStdString();
    QStringList expected;
    for (const QString& strOriginal : originals)
        expected << QFileInfo(strOriginal).fileName();
    EXPECT_EQ(Names("watched/done"), expected);
    EXPECT_TRUE(Names("watched/refused").isEmpty()) << Names("watched/refused").join(' ').toStdString();
    // Nothing again, not even the job in flight at the crash.
    EXPECT_EQ(OutputPages(), nPages);

    // The server back, one more invoice takes the log up again: the waiting rows go in with its own.
    ASSERT_EQ(m_server.StartServer(), "");
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("late"))));
    const QStringList late = WriteInvoices(Path(QStringLiteral("late")), 1, nInvoices);
    ASSERT_TRUE(QFile::copy(late[0], Path("watched/") + QFileInfo(late[0]).fileName()));
    ASSERT_TRUE(WaitUntilEmpty()) << m_said.toStdString();
    ASSERT_TRUE(WaitForSaid(QStringLiteral("条暂存的记录已写入"))) << m_said.toStdString();
    EXPECT_EQ(Stop(), 130);
    EXPECT_EQ(ServerRows(), nPages + 1);
    // Each invoice's pages once: every third invoice has two.
    QStringList perInvoice;
    for (int i = 0; i <= nInvoices; ++i)
        perInvoice << QString::number(i % 3 == 2 ? 2 : 1);
    EXPECT_EQ(QString::fromStdString(m_server.Psql(
                  "SELECT string_agg(n::text, ',' ORDER BY p) FROM (SELECT FullPath p, count(*) n FROM "
                  "PrintConvertLog GROUP BY FullPath) r")),
              perInvoice.join(u','));
}

// The log's server goes away after the first jobs' rows reached it, and the program dies (-9); it starts
// again with the server still away. Nothing that reached the server before it went away prints again: each
// file went to done/ as soon as its own output completed, and what the crashed program had handed over since
// is settled on this machine. Once the server is back every page is there once.
TEST_F(SharedLogWatchTest, ACrashAfterTheServerWentAwayReprintsNothingThatReachedIt)
{
    const int nInvoices = 120;
    const QStringList originals = WriteInvoices(Path(QStringLiteral("originals")), nInvoices);
    int nPages = 0;
    for (int i = 0; i < originals.size(); ++i)
        nPages += i % 3 == 2 ? 2 : 1;
    Start(QString::fromStdString(m_server.Uri()));
    ASSERT_TRUE(WaitForSaid(Path("watched")));
    Drop(originals, 0, nInvoices);
    QElapsedTimer clock;
    clock.start();
    // Twelve invoices are out, in the middle of their batch.
    while (Names("out").size() < 12 && clock.elapsed() < 300000 && m_process.state() == QProcess::Running)
    {
        m_process.waitForReadyRead(100);
        m_said += QString::fromUtf8(m_process.readAllStandardError());
    }
    ASSERT_GE(Names("out").size(), 12) << m_said.toStdString();
    m_server.Stop();
    SignalProcess(m_process, SIGKILL);
    ASSERT_TRUE(m_process.waitForFinished(QvTestPatience::kMs));
    EXPECT_TRUE(AnyWaiting()) << "the batch was not over";

    Start(QString::fromStdString(m_server.Uri()));
    ASSERT_TRUE(WaitForSaid(QStringLiteral("无法连接打印日志服务器"))) << m_said.toStdString();
    ASSERT_TRUE(WaitUntilEmpty(300000)) << m_said.toStdString();
    QStringList expected;
    for (const QString& strOriginal : originals)
        expected << QFileInfo(strOriginal).fileName();
    EXPECT_EQ(Names("watched/done"), expected);
    EXPECT_TRUE(Names("watched/refused").isEmpty()) << Names("watched/refused").join(' ').toStdString();
    EXPECT_EQ(OutputPages(), nPages);

    ASSERT_EQ(m_server.StartServer(), "");
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("late"))));
    const QStringList late = WriteInvoices(Path(QStringLiteral("late")), 1, nInvoices);
    ASSERT_TRUE(QFile::copy(late[0], Path("watched/") + QFileInfo(late[0]).fileName()));
    ASSERT_TRUE(WaitUntilEmpty()) << m_said.toStdString();
    ASSERT_TRUE(WaitForSaid(QStringLiteral("条暂存的记录已写入"))) << m_said.toStdString();
    EXPECT_EQ(Stop(), 130);
    EXPECT_EQ(ServerRows(), nPages + 1);
    QStringList perInvoice;
    for (int i = 0; i <= nInvoices; ++i)
        perInvoice << QString::number(i % 3 == 2 ? 2 : 1);
    EXPECT_EQ(QString::fromStdString(m_server.Psql(
                  "SELECT string_agg(n::text, ',' ORDER BY p) FROM (SELECT FullPath p, count(*) n FROM "
                  "PrintConvertLog GROUP BY FullPath) r")),
              perInvoice.join(u','));
}

// Two watchers, each with its user's folders of its own as on two machines, watch one folder and print into
// one log on its server. Invoices copied in while both watch are each taken by one of them only: every
// invoice is printed once, and the log holds each page once.
TEST_F(SharedLogWatchTest, TwoWatchersOfOneFolderPrintEachInvoiceOnce)
{
    const int nInvoices = 40;
    const QStringList originals = WriteInvoices(Path(QStringLiteral("originals")), nInvoices);
    int nPages = 0;
    for (int i = 0; i < nInvoices; ++i)
        nPages += i % 3 == 2 ? 2 : 1;
    ASSERT_EQ(Run({"--check", Path("originals"), "--log", QString::fromStdString(m_server.Uri())}).m_nStatus,
              0)
        << "the schema is made";
    QProcess watchers[2];
    QString said[2];
    for (int i = 0; i < 2; ++i)
    {
        const QString strName = QString::fromLatin1(i ? "b" : "a");
        QProcessEnvironment env = ProgramEnvironment();
        for (const char* pszName : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        {
            const QString strFolder =
                Path(QStringLiteral("machine-%1/%2").arg(strName, QLatin1String(pszName)));
            ASSERT_TRUE(QDir().mkpath(strFolder));
            QFile::setPermissions(strFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            env.insert(QString::fromLatin1(pszName), strFolder);
        }
        watchers[i].setProcessEnvironment(env);
        watchers[i].start(QStringLiteral(QV_PROGRAM),
                          {"--watch", Path("watched"), "--to", "pdf:" + Path("out-" + strName), "--log",
                           QString::fromStdString(m_server.Uri())});
        ASSERT_TRUE(watchers[i].waitForStarted());
    }
    const auto hear = [&](int nWaitMs)
    {
        for (int i = 0; i < 2; ++i)
        {
            watchers[i].waitForReadyRead(nWaitMs);
            said[i] += QString::fromUtf8(watchers[i].readAllStandardError());
        }
    };
    QElapsedTimer clock;
    clock.start();
    while ((!said[0].contains(Path("watched")) || !said[1].contains(Path("watched"))) &&
           clock.elapsed() < QvTestPatience::kMs)
        hear(100);
    ASSERT_TRUE(said[0].contains(Path("watched")) && said[1].contains(Path("watched")))
        << said[0].toStdString() << said[1].toStdString();
    for (const QString& strOriginal : originals)
        ASSERT_TRUE(QFile::copy(strOriginal, Path("watched/") + QFileInfo(strOriginal).fileName()));
    // Every file ends in done/ or refused/.
    const auto ended = [&]
    {
        return Names("watched/done").size() +
                   Names("watched/refused").filter(QRegularExpression(QStringLiteral("\\.pdf$"))).size() >=
               nInvoices;
    };
    clock.restart();
    while (!ended() && clock.elapsed() < 300000)
        hear(100);
    for (QProcess& watcher : watchers)
    {
        SignalProcess(watcher, SIGTERM);
        EXPECT_TRUE(watcher.waitForFinished(QvTestPatience::kMs));
        EXPECT_EQ(watcher.exitCode(), 130);
    }
    hear(0);
    const std::string strSaid = said[0].toStdString() + "\n----\n" + said[1].toStdString();
    QStringList expected;
    for (const QString& strOriginal : originals)
        expected << QFileInfo(strOriginal).fileName();
    EXPECT_EQ(Names("watched/done"), expected) << strSaid;
    EXPECT_TRUE(Names("watched/refused").isEmpty()) << Names("watched/refused").join(' ').toStdString();
    EXPECT_TRUE(Names("watched").isEmpty());
    QString strAllText;
    for (const char* pszOut : {"out-a", "out-b"})
    {
        for (const QString& strName : Names(QString::fromLatin1(pszOut)))
            strAllText += PdfText(Path(QString::fromLatin1(pszOut) + u'/' + strName));
    }
    for (int i = 0; i < nInvoices; ++i)
    {
        for (int nPage = 0; nPage < (i % 3 == 2 ? 2 : 1); ++nPage)
            EXPECT_EQ(strAllText.count(Tag(i, nPage)), 1) << i << "/" << nPage;
    }
    EXPECT_EQ(ServerRows(), nPages);
    // The log and the reports name each file by its path in the folder.
    EXPECT_EQ(m_server.Psql("SELECT count(*) FROM PrintConvertLog WHERE FullPath LIKE '%.claimed%'"), "0");
    for (const QString& strReport : Names("watched/reports"))
    {
        for (const auto& [strPath, invoice] : ByPath(ReadReport(Path("watched/reports/" + strReport))))
            EXPECT_EQ(QFileInfo(strPath).absolutePath(), Path("watched")) << strPath.toStdString();
    }
}

// The program dies (-9) while the rows of a job whose file is in place wait for the log's write lock (held
// by a session of the test's own): the restart finds the file under its final name and prints none of the
// job's invoices again.
TEST_F(SharedLogWatchTest, ACrashWhileAJobsRowsWaitForTheLogPrintsThatJobOnce)
{
    const QStringList originals = WriteInvoices(Path(QStringLiteral("originals")), 9);
    const int nPages = 12;
    Start(QString::fromStdString(m_server.Uri()));
    ASSERT_TRUE(WaitForSaid(Path("watched")));
    PGconn* pHolder = PQconnectdb(m_server.Uri().c_str());
    ASSERT_EQ(PQstatus(pHolder), CONNECTION_OK) << PQerrorMessage(pHolder);
    PQclear(PQexec(pHolder, ("SELECT pg_advisory_lock(" + std::to_string(kQvLogWriteLockKey) + ")").c_str()));
    Drop(originals, 0, 9);
    QElapsedTimer clock;
    clock.start();
    QString strWaiting;
    while (strWaiting != QLatin1String("1") && clock.elapsed() < 300000 &&
           m_process.state() == QProcess::Running)
    {
        m_process.waitForReadyRead(100);
        m_said += QString::fromUtf8(m_process.readAllStandardError());
        strWaiting = QString::fromStdString(
            m_server.Psql("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted"));
    }
    ASSERT_EQ(strWaiting, QStringLiteral("1")) << m_said.toStdString();
    EXPECT_GT(OutputPages(), 0) << "a job is out";
    SignalProcess(m_process, SIGKILL);
    ASSERT_TRUE(m_process.waitForFinished(QvTestPatience::kMs));
    PQfinish(pHolder);
    EXPECT_EQ(ServerRows(), 0);

    Start(QString::fromStdString(m_server.Uri()));
    ASSERT_TRUE(WaitUntilEmpty(300000)) << m_said.toStdString();
    EXPECT_EQ(Stop(), 130);
    EXPECT_EQ(Names("watched/done").size(), originals.size());
    EXPECT_EQ(OutputPages(), nPages);
    EXPECT_EQ(ServerRows(), nPages);
}

// A job handed over to a queue, and the program killed (-9) while it follows the job (the queue stopped, so
// that the job waits there): the restart finds the job in CUPS and prints none of its invoices again. Once
// the queue goes on, CUPS has printed every page once.
TEST_F(WatchedFolderTest, ACrashJustAfterAQueueTookAJobPrintsThatJobOnce)
{
    if (!CupsTestServer::Available())
        GTEST_SKIP() << "cupsd and lpadmin are not installed";
    CupsTestServer server;
    ASSERT_EQ(server.Start(), "");
    ASSERT_EQ(server.Admin("-p Office -E -v file:///dev/null -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"),
              "");
    const auto tool = [](const char* pszTool)
    {
        QProcess process;
        process.start(QStringLiteral("/usr/sbin/") + QString::fromLatin1(pszTool),
                      {QStringLiteral("Office")});
        return process.waitForFinished(QvTestPatience::kMs) && process.exitCode() == 0;
    };
    ASSERT_TRUE(tool("cupsdisable"));
    const auto jobs = []
    {
        std::map<int, int> states;
        cups_job_t* pJobs = nullptr;
        const int nJobs = cupsGetJobs2(CUPS_HTTP_DEFAULT, &pJobs, "Office", 0, CUPS_WHICHJOBS_ALL);
        for (int i = 0; i < nJobs; ++i)
            states[pJobs[i].id] = pJobs[i].state;
        cupsFreeJobs(nJobs, pJobs);
        return states;
    };
    const QStringList originals = WriteInvoices(Path(QStringLiteral("originals")), 6);
    const int nPages = 8;
    for (const QString& strOriginal : originals)
        ASSERT_TRUE(QFile::copy(strOriginal, Path("watched/") + QFileInfo(strOriginal).fileName()));
    Start(QString(), QStringLiteral("printer:Office"));
    QElapsedTimer clock;
    clock.start();
    while (jobs().empty() && clock.elapsed() < 300000 && m_process.state() == QProcess::Running)
    {
        m_process.waitForReadyRead(100);
        m_said += QString::fromUtf8(m_process.readAllStandardError());
    }
    ASSERT_FALSE(jobs().empty()) << m_said.toStdString();
    SignalProcess(m_process, SIGKILL);
    ASSERT_TRUE(m_process.waitForFinished(QvTestPatience::kMs));
    EXPECT_EQ(LogRows(Path("log.db")), 0) << "the job's rows were not committed";
    ASSERT_TRUE(tool("cupsenable"));

    Start(QString(), QStringLiteral("printer:Office"));
    ASSERT_TRUE(WaitUntilEmpty(300000)) << m_said.toStdString();
    EXPECT_EQ(Stop(), 130);
    QStringList expected;
    for (const QString& strOriginal : originals)
        expected << QFileInfo(strOriginal).fileName();
    EXPECT_EQ(Names("watched/done"), expected);
    EXPECT_EQ(LogRows(Path("log.db")), nPages);
    // Every job CUPS has ends printed; their documents hold every invoice's page once.
    clock.restart();
    std::map<int, int> states = jobs();
    while (clock.elapsed() < 300000 &&
           std::any_of(states.begin(), states.end(),
                       [](const auto& job) { return job.second < IPP_JSTATE_CANCELED; }))
    {
        QThread::msleep(100);
        states = jobs();
    }
    QString strAllText;
    for (const auto& [nJob, nState] : states)
    {
        // A job the kill cut off while its document was being sent holds none, and the restart cancels it.
        if (nState == IPP_JSTATE_CANCELED && nJob == states.begin()->first)
            continue;
        EXPECT_EQ(nState, IPP_JSTATE_COMPLETED) << "job " << nJob;
        strAllText += PdfText(QString::fromStdString(server.SpoolFolder().string()) +
                              QStringLiteral("/d%1-001").arg(nJob, 5, 10, QLatin1Char('0')));
    }
    for (int i = 0; i < originals.size(); ++i)
    {
        for (int nPage = 0; nPage < (i % 3 == 2 ? 2 : 1); ++nPage)
            EXPECT_EQ(strAllText.count(Tag(i, nPage)), 1) << i << "/" << nPage << "\n"
                                                          << m_said.toStdString();
    }
}

namespace
{
// A watched folder whose program was killed (-9) while CUPS held its job, and whose hand-over ledger was cut
// short or deleted from outside before the restart.
class CutLedgerTest : public WatchedFolderTest
{
protected:
    // Six invoices handed over to a stopped queue, the program killed, its ledger cut where fnCutAt says
    // (given the file's bytes; kDeleted deletes it), the queue started and the program again until the
    // folder is empty. The ledger's path and the job's key are kept for the checks.
    void CrashCutAndRestart(const std::function<qsizetype(const QByteArray&)>& fnCutAt)
    {
        if (!CupsTestServer::Available())
            GTEST_SKIP() << "cupsd and lpadmin are not installed";
        ASSERT_EQ(m_server.Start(), "");
        ASSERT_EQ(
            m_server.Admin("-p Office -E -v file:///dev/null -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"),
            "");
        ASSERT_TRUE(CupsTool("cupsdisable", QStringLiteral("Office")));
        m_originals = WriteInvoices(Path(QStringLiteral("originals")), 6);
        for (const QString& strOriginal : m_originals)
            ASSERT_TRUE(QFile::copy(strOriginal, Path("watched/") + QFileInfo(strOriginal).fileName()));
        Start(QString(), QStringLiteral("printer:Office"));
        // The queue holds the job and the program has written down its id, which it does once the queue
        // took the document whole: a job killed while its document was being sent is no job handed over.
        const auto handedOver = [this]
        {
            QDirIterator ledgers(m_dir.path(), {QStringLiteral("PrintLogHandedOver-*")},
                                 QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            return !Jobs().empty() && ledgers.hasNext() && Bytes(ledgers.next()).contains("\nS\t");
        };
        QElapsedTimer clock;
        clock.start();
        while (!handedOver() && clock.elapsed() < 300000 && m_process.state() == QProcess::Running)
        {
            m_process.waitForReadyRead(100);
            m_said += QString::fromUtf8(m_process.readAllStandardError());
        }
        ASSERT_TRUE(handedOver()) << m_said.toStdString();
        SignalProcess(m_process, SIGKILL);
        ASSERT_TRUE(m_process.waitForFinished(QvTestPatience::kMs));
        ASSERT_EQ(LogRows(Path("log.db")), 0);

        QDirIterator ledgers(m_dir.path(), {QStringLiteral("PrintLogHandedOver-*")},
                             QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        ASSERT_TRUE(ledgers.hasNext());
        m_strLedger = ledgers.next();
        ASSERT_FALSE(ledgers.hasNext());
        const QByteArray bytes = Bytes(m_strLedger);
        const qsizetype nJob = bytes.indexOf("\nJ\t") + 3;
        m_strKey = QString::fromUtf8(bytes.mid(nJob, bytes.indexOf('\t', nJob) - nJob));
        const qsizetype nCut = fnCutAt(bytes);
        if (nCut == kDeleted)
            ASSERT_TRUE(QFile::remove(m_strLedger));
        else
        {
            ASSERT_GT(nCut, nJob);
            ASSERT_TRUE(QFile::resize(m_strLedger, nCut));
        }

        ASSERT_TRUE(CupsTool("cupsenable", QStringLiteral("Office")));
        Start(QString(), QStringLiteral("printer:Office"));
        ASSERT_TRUE(WaitUntilEmpty(300000)) << m_said.toStdString();
        EXPECT_EQ(Stop(), 130);
        QStringList expected;
        for (const QString& strOriginal : m_originals)
            expected << QFileInfo(strOriginal).fileName();
        EXPECT_EQ(Names("watched/done"), expected);
    }
    static constexpr qsizetype kDeleted = -1;
    // The offset just past the nth line of the text that begins with strStart.
    static qsizetype After(const QByteArray& text, const char* pszStart, int nTimes)
    {
        qsizetype nAt = 0;
        for (int i = 0; i < nTimes; ++i)
            nAt = text.indexOf(QByteArray("\n") + pszStart, nAt) + 1;
        return text.indexOf('\n', nAt) + 1;
    }
    static std::map<int, int> Jobs()
    {
        std::map<int, int> states;
        cups_job_t* pJobs = nullptr;
        const int nJobs = cupsGetJobs2(CUPS_HTTP_DEFAULT, &pJobs, "Office", 0, CUPS_WHICHJOBS_ALL);
        for (int i = 0; i < nJobs; ++i)
            states[pJobs[i].id] = pJobs[i].state;
        cupsFreeJobs(nJobs, pJobs);
        return states;
    }

    CupsTestServer m_server;
    QStringList m_originals;
    QString m_strLedger;
    QString m_strKey;
};
} // namespace

// A ledger cut inside the rows of the job CUPS holds is said; the job is found in its queue, the rows that
// are left are logged and the loss of the others is said, and every invoice ends printed and logged.
TEST_F(CutLedgerTest, ALedgerCutInsideItsJobsRowsIsSaidAndTheRowsLeftAreSettled)
{
    CrashCutAndRestart([](const QByteArray& bytes) { return After(bytes, "R\t", 2) + 7; });
    if (HasFatalFailure() || IsSkipped())
        return;
    EXPECT_TRUE(m_said.contains(Ids(IDS_HANDOVER_DAMAGED).arg(m_strLedger))) << m_said.toStdString();
    EXPECT_TRUE(m_said.contains(Ids(IDS_HANDOVER_ROWS_LOST).arg(QStringLiteral("Office"), m_strKey)))
        << m_said.toStdString();
    EXPECT_TRUE(m_said.contains(Ids(IDS_HANDOVER_SETTLED).arg(1).arg(1).arg(0))) << m_said.toStdString();
    EXPECT_EQ(LogRows(Path("log.db")), 8);
}

// A ledger cut right after the job's own line, none of its rows left, is said, and the job CUPS holds under
// its title counts as output, not as a job that never went.
TEST_F(CutLedgerTest, ALedgerCutBeforeItsJobsRowsIsSaidAndTheJobIsFoundByItsTitle)
{
    CrashCutAndRestart([](const QByteArray& bytes) { return After(bytes, "J\t", 1); });
    if (HasFatalFailure() || IsSkipped())
        return;
    EXPECT_TRUE(m_said.contains(Ids(IDS_HANDOVER_DAMAGED).arg(m_strLedger))) << m_said.toStdString();
    EXPECT_TRUE(m_said.contains(Ids(IDS_HANDOVER_ROWS_LOST).arg(QStringLiteral("Office"), m_strKey)))
        << m_said.toStdString();
    EXPECT_TRUE(m_said.contains(Ids(IDS_HANDOVER_SETTLED).arg(1).arg(1).arg(0))) << m_said.toStdString();
    EXPECT_EQ(LogRows(Path("log.db")), 8);
}

// A ledger deleted after the crash is said; the job CUPS holds is settled from what the program kept beside
// the ledger, its rows logged, and none of its invoices goes to the queue again: every page is on paper once.
TEST_F(CutLedgerTest, ADeletedLedgerIsSaidAndItsJobIsNotPrintedAgain)
{
    CrashCutAndRestart([](const QByteArray&) { return kDeleted; });
    if (HasFatalFailure() || IsSkipped())
        return;
    EXPECT_TRUE(m_said.contains(Ids(IDS_HANDOVER_LEDGER_GONE).arg(m_strLedger))) << m_said.toStdString();
    EXPECT_TRUE(m_said.contains(Ids(IDS_HANDOVER_SETTLED).arg(1).arg(1).arg(0))) << m_said.toStdString();
    EXPECT_EQ(LogRows(Path("log.db")), 8);
    QElapsedTimer clock;
    clock.start();
    std::map<int, int> states = Jobs();
    while (clock.elapsed() < 300000 &&
           std::any_of(states.begin(), states.end(),
                       [](const auto& job) { return job.second < IPP_JSTATE_CANCELED; }))
    {
        QThread::msleep(100);
        states = Jobs();
    }
    QString strAllText;
    for (const auto& [nJob, nState] : states)
    {
        // A job the kill cut off while its document was being sent holds none, and the restart cancels it.
        if (nState == IPP_JSTATE_CANCELED && nJob == states.begin()->first)
            continue;
        EXPECT_EQ(nState, IPP_JSTATE_COMPLETED) << "job " << nJob;
        strAllText += PdfText(QString::fromStdString(m_server.SpoolFolder().string()) +
                              QStringLiteral("/d%1-001").arg(nJob, 5, 10, QLatin1Char('0')));
    }
    for (int i = 0; i < m_originals.size(); ++i)
    {
        for (int nPage = 0; nPage < (i % 3 == 2 ? 2 : 1); ++nPage)
            EXPECT_EQ(strAllText.count(Tag(i, nPage)), 1) << i << "/" << nPage << "\n"
                                                          << m_said.toStdString();
    }
}

// A crash (-9) while a stopped queue holds the watched folder's job, and a restart: the job is settled as
// printed, and its invoices, every page of them logged, go to done/ unprinted. No job goes to the queue for
// them (a job of nothing would be a blank sheet reported printed): every page CUPS was given carries ink.
TEST_F(WatchedFolderTest, InvoicesWhoseEveryPageWasSettledGoToDoneWithoutABlankSheet)
{
    if (!CupsTestServer::Available())
        GTEST_SKIP() << "cupsd and lpadmin are not installed";
    CupsTestServer server;
    ASSERT_EQ(server.Start(), "");
    ASSERT_EQ(server.Admin("-p Office -E -v file:///dev/null -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"),
              "");
    ASSERT_TRUE(CupsTool("cupsdisable", QStringLiteral("Office")));
    const auto jobs = []
    {
        std::map<int, int> states;
        cups_job_t* pJobs = nullptr;
        const int nJobs = cupsGetJobs2(CUPS_HTTP_DEFAULT, &pJobs, "Office", 0, CUPS_WHICHJOBS_ALL);
        for (int i = 0; i < nJobs; ++i)
            states[pJobs[i].id] = pJobs[i].state;
        cupsFreeJobs(nJobs, pJobs);
        return states;
    };
    // One-page invoices, and one of two pages.
    const QStringList originals = WriteInvoices(Path(QStringLiteral("originals")), 5);
    const int nPages = 6;
    for (const QString& strOriginal : originals)
        ASSERT_TRUE(QFile::copy(strOriginal, Path("watched/") + QFileInfo(strOriginal).fileName()));
    Start(QString(), QStringLiteral("printer:Office"));
    QElapsedTimer clock;
    clock.start();
    while (jobs().empty() && clock.elapsed() < 300000 && m_process.state() == QProcess::Running)
    {
        m_process.waitForReadyRead(100);
        m_said += QString::fromUtf8(m_process.readAllStandardError());
    }
    ASSERT_EQ(jobs().size(), 1u) << m_said.toStdString();
    SignalProcess(m_process, SIGKILL);
    ASSERT_TRUE(m_process.waitForFinished(QvTestPatience::kMs));
    ASSERT_EQ(LogRows(Path("log.db")), 0) << "the job's rows were not committed";
    ASSERT_TRUE(CupsTool("cupsenable", QStringLiteral("Office")));

    Start(QString(), QStringLiteral("printer:Office"));
    ASSERT_TRUE(WaitUntilEmpty(300000)) << m_said.toStdString();
    EXPECT_EQ(Stop(), 130);
    QStringList expected;
    for (const QString& strOriginal : originals)
        expected << QFileInfo(strOriginal).fileName();
    EXPECT_EQ(Names("watched/done"), expected);
    EXPECT_TRUE(Names("watched/refused").isEmpty()) << Names("watched/refused").join(' ').toStdString();
    EXPECT_EQ(LogRows(Path("log.db")), nPages);
    for (const QString& strName : expected)
        EXPECT_TRUE(m_said.contains(Ids(IDS_WATCH_PRINTED_BEFORE).arg(Path("watched/") + strName)))
            << strName.toStdString() << "\n"
            << m_said.toStdString();
    // The job of before is the only one, and every page of it carries ink.
    clock.restart();
    std::map<int, int> states = jobs();
    while (clock.elapsed() < 300000 &&
           std::any_of(states.begin(), states.end(),
                       [](const auto& job) { return job.second < IPP_JSTATE_CANCELED; }))
    {
        QThread::msleep(100);
        states = jobs();
    }
    EXPECT_EQ(states.size(), 1u) << m_said.toStdString();
    for (const auto& [nJob, nState] : states)
    {
        SCOPED_TRACE(nJob);
        EXPECT_EQ(nState, IPP_JSTATE_COMPLETED);
        const QString strDocument = QString::fromStdString(server.SpoolFolder().string()) +
                                    QStringLiteral("/d%1-001").arg(nJob, 5, 10, QLatin1Char('0'));
        const int nDocumentPages = PdfPages(strDocument);
        EXPECT_GT(nDocumentPages, 0);
        for (int nPage = 1; nPage <= nDocumentPages; ++nPage)
            EXPECT_GT(PageInk(strDocument, nPage), 0) << "page " << nPage;
    }
    // Nothing the restart ran put an invoice on paper.
    for (const QString& strReport : Names("watched/reports"))
    {
        const QJsonObject report = ReadReport(Path("watched/reports/" + strReport));
        EXPECT_EQ(SchemaComplaint(Path("watched/reports/" + strReport)), QString());
        EXPECT_TRUE(report["outputs"].toArray().isEmpty()) << strReport.toStdString();
        for (const auto& [strPath, invoice] : ByPath(report))
        {
            EXPECT_EQ(invoice["status"].toString(), QStringLiteral("printed")) << strPath.toStdString();
            EXPECT_TRUE(invoice["placements"].toArray().isEmpty()) << strPath.toStdString();
        }
    }
}

// What a watcher of this machine that died left in its own place is taken back by the next start and
// printed; what a watcher of another machine sharing the folder holds is left to it.
TEST_F(WatchedFolderTest, AClaimOfADeadWatcherIsTakenBackAndAnotherMachinesIsLeftAlone)
{
    const QStringList originals = WriteInvoices(Path(QStringLiteral("originals")), 3);
    // A process id no process can have: ids stay below the largest the system gives.
    QFile pidMax(QStringLiteral("/proc/sys/kernel/pid_max"));
    ASSERT_TRUE(pidMax.open(QIODevice::ReadOnly));
    const QString strDead =
        QStringLiteral("watched/.claimed/%1-%2")
            .arg(QSysInfo::machineHostName(), QString::fromLatin1(pidMax.readAll().trimmed()));
    const QString strOther = QStringLiteral("watched/.claimed/another-machine-%1").arg(::getpid());
    for (const QString& strPlace : {strDead, strOther})
        ASSERT_TRUE(QDir().mkpath(Path(strPlace)));
    ASSERT_TRUE(QFile::copy(originals[0], Path(strDead + "/") + QFileInfo(originals[0]).fileName()));
    ASSERT_TRUE(QFile::copy(originals[1], Path(strOther + "/") + QFileInfo(originals[1]).fileName()));
    ASSERT_TRUE(QFile::copy(originals[2], Path("watched/") + QFileInfo(originals[2]).fileName()));

    Start();
    QElapsedTimer clock;
    clock.start();
    while (Names("watched/done").size() < 2 && clock.elapsed() < QvTestPatience::kMs &&
           m_process.state() == QProcess::Running)
    {
        m_process.waitForReadyRead(200);
        m_said += QString::fromUtf8(m_process.readAllStandardError());
    }
    EXPECT_EQ(Stop(), 130);
    EXPECT_EQ(Names("watched/done"),
              (QStringList{QFileInfo(originals[0]).fileName(), QFileInfo(originals[2]).fileName()}))
        << m_said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path(strDead)));
    EXPECT_EQ(Names(strOther), QStringList{QFileInfo(originals[1]).fileName()});
    EXPECT_EQ(LogRows(Path("log.db")), 3); // invoice 2 has two pages
    // The watcher's own place goes with it.
    EXPECT_EQ(QDir(Path("watched/.claimed")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(Path(strOther)).fileName()});
}

// A file whose log rows name some of its pages (printed before a crash, the rest not) prints only the rest,
// and one whose every page is logged prints nothing; both end in done/.
TEST_F(WatchedFolderTest, AFileWhosePagesWerePartlyPrintedPrintsOnlyTheRest)
{
    const QStringList originals = WriteInvoices(Path(QStringLiteral("originals")), 6);
    ASSERT_EQ(Run({"--check", Path("originals"), "--log", "sqlite:" + Path("log.db")}).m_nStatus, 0);
    // Invoices 2 and 5 have two pages: 2's first was printed, both of 5's.
    QStringList rows;
    for (const auto& [nInvoice, nPage] : {std::pair{2, 1}, std::pair{5, 1}, std::pair{5, 2}})
    {
        const QString strPath = Path("watched/") + QFileInfo(originals[nInvoice]).fileName();
        if (!QFileInfo::exists(strPath))
        {
            ASSERT_TRUE(QFile::copy(originals[nInvoice], strPath));
        }
        rows << QStringLiteral("('%1','%2',%3)").arg(strPath, FileMd5(strPath)).arg(nPage);
    }
    QProcess python;
    python.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.executescript(\"INSERT INTO "
                        "PrintConvertLog(EventLevel,EventTime,EventType,FullPath,Hash,Page,Job) SELECT 0,"
                        "datetime('now'),0,p,h,n,'crashed' FROM (SELECT NULL p, NULL h, NULL n UNION ALL "
                        "VALUES %1) WHERE p IS NOT NULL\"); c.commit()")
             .arg(rows.join(u',')),
         Path("log.db")});
    ASSERT_TRUE(python.waitForFinished(QvTestPatience::kMs));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    ASSERT_EQ(LogRows(Path("log.db")), 3);
    ASSERT_TRUE(QFile::copy(originals[0], Path("watched/") + QFileInfo(originals[0]).fileName()));

    Start();
    ASSERT_TRUE(WaitUntilEmpty()) << m_said.toStdString();
    EXPECT_EQ(Stop(), 130);
    EXPECT_EQ(Names("watched/done"),
              (QStringList{QFileInfo(originals[0]).fileName(), QFileInfo(originals[2]).fileName(),
                           QFileInfo(originals[5]).fileName()}));
    EXPECT_TRUE(Names("watched/refused").isEmpty()) << Names("watched/refused").join(' ').toStdString();
    QString strAllText;
    for (const QString& strName : Names("out"))
        strAllText += PdfText(Path("out/" + strName));
    EXPECT_EQ(strAllText.count(Tag(0, 0)), 1);
    EXPECT_EQ(strAllText.count(Tag(2, 0)), 0);
    EXPECT_EQ(strAllText.count(Tag(2, 1)), 1);
    EXPECT_EQ(strAllText.count(Tag(5, 0)) + strAllText.count(Tag(5, 1)), 0);
    EXPECT_EQ(LogRows(Path("log.db")), 5);
}

// A file dropped again after it printed goes to done/ unprinted with a line that speaks of no stop: after
// this watcher printed it, and after an earlier watcher printed it and moved it to done/. A file found in
// the folder at the start whose pages the log holds is what a stop left there, and is said so.
TEST_F(WatchedFolderTest, AFileDroppedAgainAfterItPrintedIsSaidPrintedWithoutAStop)
{
    // The third invoice has two pages.
    const QStringList originals = WriteInvoices(Path(QStringLiteral("originals")), 3);
    QStringList paths;
    for (const QString& strOriginal : originals)
        paths << Path("watched/") + QFileInfo(strOriginal).fileName();
    const auto drop = [&](int i) { return QFile::copy(originals[i], paths[i]); };
    const QString strStop = Ids(IDS_WATCH_PRINTED_BEFORE).section(QStringLiteral("%1"), 1);
    const QString strStopResume = Ids(IDS_WATCH_RESUME).section(QStringLiteral("%1"), 1).section(u'%', 0, 0);

    Start();
    ASSERT_TRUE(WaitForSaid(Path("watched")));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(drop(i));
    ASSERT_TRUE(WaitUntilEmpty()) << m_said.toStdString();
    // Dropped again, the watcher running throughout.
    ASSERT_TRUE(drop(0));
    ASSERT_TRUE(drop(2));
    ASSERT_TRUE(WaitUntilEmpty()) << m_said.toStdString();
    EXPECT_EQ(Stop(), 130);
    for (int i : {0, 2})
        EXPECT_EQ(m_said.count(Ids(IDS_WATCH_PRINTED_EARLIER).arg(paths[i])), 1) << i << m_said.toStdString();
    EXPECT_FALSE(m_said.contains(strStop)) << m_said.toStdString();
    EXPECT_FALSE(m_said.contains(strStopResume)) << m_said.toStdString();

    // The next watcher finds one of them in the folder, as a stop leaves it; another is dropped in while it
    // runs.
    ASSERT_TRUE(drop(1));
    Start();
    ASSERT_TRUE(WaitForSaid(Ids(IDS_WATCH_PRINTED_BEFORE).arg(paths[1]))) << m_said.toStdString();
    ASSERT_TRUE(drop(0));
    ASSERT_TRUE(WaitUntilEmpty()) << m_said.toStdString();
    EXPECT_EQ(Stop(), 130);
    EXPECT_EQ(m_said.count(Ids(IDS_WATCH_PRINTED_EARLIER).arg(paths[0])), 1) << m_said.toStdString();
    EXPECT_EQ(m_said.count(strStop), 1) << m_said.toStdString();

    EXPECT_EQ(Names("watched/done").size(), 7);
    EXPECT_TRUE(Names("watched/refused").isEmpty()) << Names("watched/refused").join(' ').toStdString();
    EXPECT_EQ(OutputPages(), 4);
    EXPECT_EQ(LogRows(Path("log.db")), 4);
}

// A task file, and any other file that is no invoice, dropped into the watched folder is refused with its
// note; the invoices beside it print, and the folder goes on. (A task file that could not be opened used to
// stop the folder for good: its batch ran again and again, twice a second.)
TEST_F(WatchedFolderTest, ATaskFileOrAnyFileThatIsNoInvoiceIsRefusedAndTheRestPrints)
{
    const QStringList originals = WriteInvoices(Path(QStringLiteral("originals")), 2);
    Start();
    ASSERT_TRUE(WaitForSaid(Path("watched")));
    Append(Path("watched/task.qzt"), "not a task\n");
    Append(Path("watched/notes.txt"), "not an invoice\n");
    for (const QString& strOriginal : originals)
        ASSERT_TRUE(QFile::copy(strOriginal, Path("watched/") + QFileInfo(strOriginal).fileName()));
    ASSERT_TRUE(WaitUntilEmpty()) << m_said.toStdString();
    EXPECT_EQ(Stop(), 130);
    EXPECT_EQ(Names("watched/refused"),
              (QStringList{"notes.txt", "notes.txt.txt", "task.qzt", "task.qzt.txt"}));
    EXPECT_EQ(Bytes(Path("watched/refused/task.qzt.txt")).trimmed(), Ids(IDS_CLI_NOT_INVOICE).toUtf8());
    EXPECT_EQ(Names("watched/done"),
              (QStringList{QFileInfo(originals[0]).fileName(), QFileInfo(originals[1]).fileName()}));
    EXPECT_EQ(LogRows(Path("log.db")), 2);
    const QStringList reports = Names("watched/reports");
    EXPECT_GE(reports.size(), 1);
    EXPECT_LE(reports.size(), 2);
}

// An invoice whose page cannot go out (in black and white its picture can be neither greyed nor drawn) is
// never printed for good beside the invoices that share its sheet: it stays in the folder, said to be tried
// again, and has no log row and no page in the output; the others print and go to done/.
TEST_F(WatchedFolderTest, AnInvoiceLeftOutOfASheetThatWentOutStaysToBeTriedAgain)
{
    const QStringList originals = WriteInvoices(Path(QStringLiteral("originals")), 4);
    // In the middle of the order of names: its sheet, shared or not, lies among those that go out.
    const QString strBomb = Path(QStringLiteral("originals/invoice001b.pdf"));
    ASSERT_TRUE(WildPdf::Write(strBomb, WildPdf::DrawnAsPictureInGrey("BOMB", 200000)));
    m_process.setProcessEnvironment(ProgramEnvironment());
    m_process.start(QStringLiteral(QV_PROGRAM),
                    {"--watch", Path("watched"), "--colour", "bw", "--sort", "name", "--to",
                     "pdf:" + Path("out"), "--log", "sqlite:" + Path("log.db")});
    ASSERT_TRUE(m_process.waitForStarted());
    ASSERT_TRUE(WaitForSaid(Path("watched")));
    for (const QString& strFile : originals + QStringList{strBomb})
        ASSERT_TRUE(QFile::copy(strFile, Path("watched/") + QFileInfo(strFile).fileName()));
    ASSERT_TRUE(WaitForSaid(Ids(IDS_WATCH_RETRY).arg(Path("watched/invoice001b.pdf")), QvTestPatience::kMs))
        << m_said.toStdString();
    EXPECT_EQ(Stop(), 130);

    QStringList expected;
    for (const QString& strOriginal : originals)
        expected << QFileInfo(strOriginal).fileName();
    EXPECT_EQ(Names("watched/done"), expected);
    EXPECT_EQ(Names("watched"), QStringList{"invoice001b.pdf"});
    // Four invoices, the third of two pages.
    EXPECT_EQ(LogRows(Path("log.db")), 5);
    EXPECT_GT(OutputPages(), 0);
    for (const QString& strName : Names("out"))
        EXPECT_FALSE(PdfText(Path("out/" + strName)).contains(QStringLiteral("BOMB")));
}

// An invoice left out after its first page went out on a sheet of its own is refused at once with its reason,
// which names that page: never tried again, where it would only be left out again with the printed page
// forgotten. Its first page is printed and logged once.
TEST_F(WatchedFolderTest, AnInvoiceLeftOutAfterItsFirstPageWentOutIsRefusedAtOnce)
{
    const QStringList originals = WriteInvoices(Path(QStringLiteral("originals")), 2);
    const QString strTwo = Path(QStringLiteral("originals/two.pdf"));
    // Its pages too large to share a sheet.
    ASSERT_TRUE(WildPdf::Write(strTwo, WildPdf::PlainThenBomb("FIRSTPAGE", "BOMB", 200000, "[0 0 500 500]")));
    m_process.setProcessEnvironment(ProgramEnvironment());
    m_process.start(QStringLiteral(QV_PROGRAM),
                    {"--watch", Path("watched"), "--colour", "bw", "--sort", "name", "--to",
                     "pdf:" + Path("out"), "--log", "sqlite:" + Path("log.db")});
    ASSERT_TRUE(m_process.waitForStarted());
    ASSERT_TRUE(WaitForSaid(Path("watched")));
    for (const QString& strFile : originals + QStringList{strTwo})
        ASSERT_TRUE(QFile::copy(strFile, Path("watched/") + QFileInfo(strFile).fileName()));
    ASSERT_TRUE(WaitUntilEmpty()) << m_said.toStdString();
    EXPECT_EQ(Stop(), 130);

    EXPECT_FALSE(m_said.contains(Ids(IDS_WATCH_RETRY).arg(Path("watched/two.pdf")))) << m_said.toStdString();
    EXPECT_EQ(Names("watched/done"), (QStringList{"invoice000.pdf", "invoice001.pdf"}));
    EXPECT_EQ(Names("watched/refused"), (QStringList{"two.pdf", "two.pdf.txt"}));
    QFile note(Path("watched/refused/two.pdf.txt"));
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(note.readAll()).contains(QStringLiteral("第2页无法输出，发票已打印第1页")));
    // Its first page once, in the output and in the log.
    QString strTexts;
    for (const QString& strName : Names("out"))
        strTexts += PdfText(Path("out/" + strName));
    EXPECT_EQ(strTexts.count(QStringLiteral("FIRSTPAGE")), 1) << strTexts.toStdString();
    EXPECT_FALSE(strTexts.contains(QStringLiteral("BOMB")));
    EXPECT_EQ(LogRows(Path("log.db")), 3);
}

// A watched folder whose output's disk is full: the file's line says so, and the file stays to be tried again
// once there is room, neither done nor refused.
TEST_F(WatchedFolderTest, AnOutputDiskThatIsFullIsSaidAndTheFileIsTriedAgain)
{
    const QString strOut = Path(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(strOut));
    TmpfsMount tmpfs;
    switch (tmpfs.Mount(QFile::encodeName(strOut).toStdString(), "256k"))
    {
    case TmpfsMount::Mounted:
        break;
    case TmpfsMount::Ran:
        return;
    case TmpfsMount::Unavailable:
        GTEST_SKIP() << "no file system of the test's own to fill: " << tmpfs.Why();
    }
    ASSERT_TRUE(TmpfsMount::Fill(QFile::encodeName(strOut).toStdString(), 4096));
    ASSERT_TRUE(QrInvoicePdf::Write(Path("originals/invoice000.pdf"), QrInvoicePdf::Varied(0)));
    ASSERT_TRUE(QFile::rename(Path("originals/invoice000.pdf"), Path("watched/invoice000.pdf")));
    Start(QString(), "pdf:" + strOut);
    const QString strFull = QStringLiteral("输出文件失败：") + Ids(IDS_DISK_FULL);
    ASSERT_TRUE(WaitForSaid(Ids(IDS_WATCH_RETRY_BECAUSE).arg(Path("watched/invoice000.pdf"), strFull)))
        << m_said.toStdString();
    EXPECT_TRUE(m_said.contains(QStringLiteral("E17:") + strFull)) << m_said.toStdString();
    EXPECT_EQ(Stop(), 130);
    EXPECT_TRUE(Names("watched/done").isEmpty());
    EXPECT_TRUE(Names("watched/refused").isEmpty());
    EXPECT_EQ(QDir(strOut).entryList(QDir::Files).size(), 0);
}

// A batch report that does not fit on its disk is said, and never left there cut short; the invoice went out.
TEST_F(WatchedFolderTest, ABatchReportThatFindsItsDiskFullIsSaidNotLeftCutShort)
{
    const QString strReports = Path(QStringLiteral("watched/reports"));
    ASSERT_TRUE(QDir().mkpath(strReports));
    TmpfsMount tmpfs;
    switch (tmpfs.Mount(QFile::encodeName(strReports).toStdString(), "256k"))
    {
    case TmpfsMount::Mounted:
        break;
    case TmpfsMount::Ran:
        return;
    case TmpfsMount::Unavailable:
        GTEST_SKIP() << "no file system of the test's own to fill: " << tmpfs.Why();
    }
    ASSERT_TRUE(TmpfsMount::Fill(QFile::encodeName(strReports).toStdString(), 0));
    ASSERT_TRUE(QrInvoicePdf::Write(Path("originals/invoice000.pdf"), QrInvoicePdf::Varied(0)));
    ASSERT_TRUE(QFile::rename(Path("originals/invoice000.pdf"), Path("watched/invoice000.pdf")));
    Start();
    ASSERT_TRUE(WaitForSaid(QStringLiteral("：") + Ids(IDS_DISK_FULL))) << m_said.toStdString();
    EXPECT_EQ(Stop(), 130);
    EXPECT_TRUE(
        m_said.contains(Ids(IDS_CLI_REPORT_FAILED).arg(strReports + QLatin1Char('/'), QString()).chopped(1)))
        << m_said.toStdString();
    EXPECT_EQ(Names("watched/done"), QStringList{QStringLiteral("invoice000.pdf")});
    for (const QString& strName : QDir(strReports).entryList(QDir::Files))
        EXPECT_FALSE(strName.endsWith(QLatin1String(".json"))) << strName.toStdString();
}

// Refused files whose names leave no room for ".txt" get their note under a name that fits, which names the
// file inside; a second file of such a name goes beside the first under a number, cut to fit too.
TEST_F(WatchedFolderTest, RefusedFilesWithLongNamesGetTheirNoteUnderANameThatFits)
{
    Start();
    ASSERT_TRUE(WaitForSaid(Path("watched")));
    const QString strLatin = QString(249, u'n') + QStringLiteral(".doc");
    const QString strChinese = QString(83, QChar(0x6587)) + QStringLiteral(".doc");
    ASSERT_EQ(strLatin.toUtf8().size(), 253);
    ASSERT_EQ(strChinese.toUtf8().size(), 253);
    for (const QString& strName : {strLatin, strChinese, strLatin})
    {
        Append(Path("watched/") + strName, "not an invoice\n");
        ASSERT_TRUE(WaitUntilEmpty()) << m_said.toStdString();
    }
    EXPECT_EQ(Stop(), 130);
    const QStringList refused = Names("watched/refused");
    ASSERT_EQ(refused.size(), 6) << refused.join(u'\n').toStdString();
    QStringList files, notes;
    for (const QString& strName : refused)
    {
        EXPECT_LE(strName.toUtf8().size(), 255);
        (strName.endsWith(QLatin1String(".txt")) ? notes : files) << strName;
    }
    ASSERT_EQ(files.size(), 3);
    EXPECT_TRUE(files.contains(strLatin));
    EXPECT_TRUE(files.contains(strChinese));
    for (const QString& strFile : files)
    {
        int nNaming = 0;
        for (const QString& strNote : notes)
        {
            const QString strText = QString::fromUtf8(Bytes(Path("watched/refused/") + strNote));
            if (strText.startsWith(Ids(IDS_WATCH_NOTE_FOR).arg(strFile) + QLatin1Char('\n')) &&
                strText.contains(Ids(IDS_CLI_NOT_INVOICE)))
                ++nNaming;
        }
        EXPECT_EQ(nNaming, 1) << strFile.toStdString();
    }
}

// A writer that pauses longer than the settling time (a copy over the network) does not lose its file: the
// part that is there does not read as a whole invoice, and the file is tried again once the rest has come.
TEST_F(WatchedFolderTest, AFileWrittenWithAPauseIsTriedAgainOnceWhole)
{
    const QStringList originals = WriteInvoices(Path(QStringLiteral("originals")), 1);
    Start();
    ASSERT_TRUE(WaitForSaid(Path("watched")));
    const QByteArray whole = Bytes(originals[0]);
    const QString strPath = Path("watched/paused.pdf");
    Append(strPath, whole.left(whole.size() / 2));
    // The program has tried the part: it waits for the rest (or, as it did, refuses the file).
    const QString strWaits = Ids(IDS_WATCH_INCOMPLETE).arg(strPath);
    const QString strMoved = Ids(IDS_WATCH_MOVED).section(QStringLiteral("%2"), 0, 0).arg(strPath);
    QElapsedTimer clock;
    clock.start();
    while (!m_said.contains(strWaits) && !m_said.contains(strMoved) && clock.elapsed() < 120000 &&
           m_process.state() == QProcess::Running)
    {
        m_process.waitForReadyRead(200);
        m_said += QString::fromUtf8(m_process.readAllStandardError());
    }
    ASSERT_TRUE(m_said.contains(strWaits) || m_said.contains(strMoved)) << m_said.toStdString();
    Append(strPath, whole.mid(whole.size() / 2));
    ASSERT_TRUE(WaitUntilEmpty()) << m_said.toStdString();
    EXPECT_EQ(Stop(), 130);
    EXPECT_EQ(Names("watched/done"), QStringList{QStringLiteral("paused.pdf")});
    EXPECT_TRUE(Names("watched/refused").isEmpty()) << Names("watched/refused").join(' ').toStdString();
    EXPECT_EQ(Bytes(Path("watched/done/paused.pdf")), whole);
}

// A folder that holds no invoice says so (not that no input was given), for --check and --print as for the
// watched folder's runs; a file without an invoice identity (a manual) prints, with a warning line and a
// report warning that says no identity was read, where an invoice with its code has none.
TEST_F(CommandLineTest, AFolderWithoutInvoicesAndAFileWithoutAnIdentityAreSaid)
{
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("empty/sub"))));
    const RunResult empty = Run({"--check", Path("empty")});
    EXPECT_EQ(empty.m_nStatus, 2);
    EXPECT_TRUE(empty.m_strErr.contains(Ids(IDS_CLI_FOLDER_EMPTY).arg(Path("empty"))))
        << empty.m_strErr.toStdString();
    EXPECT_FALSE(empty.m_strErr.contains(Ids(IDS_CLI_NO_INPUT))) << empty.m_strErr.toStdString();

    std::vector<PdfFixtures::InvoicePage> manual;
    for (int i = 0; i < 10; ++i)
        manual.push_back(
            {QSizeF(210, 297), QStringLiteral("MANUAL-%1").arg(QChar(u'A' + i)), Qt::gray, false});
    ASSERT_TRUE(PdfFixtures::WriteInvoice(Path("in/manual.pdf"), manual));
    ASSERT_TRUE(QrInvoicePdf::Write(Path("in/qr.pdf"), QrInvoicePdf::Varied(3)));
    const RunResult printed =
        Run({"--print", Path("in"), Path("empty"), "--to", "pdf:" + Path("out"), "--report", Path("r.json")});
    EXPECT_EQ(printed.m_nStatus, 0) << printed.m_strErr.toStdString();
    EXPECT_TRUE(printed.m_strErr.contains(Ids(IDS_CLI_FOLDER_EMPTY).arg(Path("empty"))));
    const QStringList warned = printed.m_strErr.split(u'\n').filter(QStringLiteral("W85:"));
    ASSERT_EQ(warned.size(), 1) << printed.m_strErr.toStdString();
    EXPECT_TRUE(warned[0].contains(Path("in/manual.pdf"))) << warned[0].toStdString();
    EXPECT_EQ(SchemaComplaint(Path("r.json")), QString());
    const auto byPath = ByPath(ReadReport(Path("r.json")));
    ASSERT_EQ(byPath.size(), 2u);
    for (const auto& [strPath, invoice] : byPath)
    {
        SCOPED_TRACE(strPath.toStdString());
        const bool bManual = strPath.endsWith(QLatin1String("manual.pdf"));
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("printed"));
        EXPECT_EQ(invoice["identity"].isNull(), bManual);
        int nNoIdentity = 0;
        for (const QJsonValue& warning : invoice["warnings"].toArray())
            nNoIdentity += warning["code"].toVariant().toInt() == 85;
        EXPECT_EQ(nNoIdentity, bManual ? 1 : 0);
    }
    QString strAllText;
    for (const QString& strName : Names("out"))
        strAllText += PdfText(Path("out/" + strName));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(strAllText.count(QStringLiteral("MANUAL-%1").arg(QChar(u'A' + i))), 1) << i;
}

// A folder on the command line is read as the add-folder command reads it when its sub-folders are taken:
// the invoices of every level, and not the program's own output, which is left out with a line.
TEST_F(CommandLineTest, FoldersAreReadWithTheirSubFoldersAndWithoutTheProgramsOwnOutput)
{
    const QStringList top = WriteInvoices(Path(QStringLiteral("in")), 2);
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("in/2026-12/late"))));
    const QStringList deep = WriteInvoices(Path(QStringLiteral("in/2026-12/late")), 1, 2);
    // A link back up the tree is not followed.
    ASSERT_EQ(
        ::symlink(Path("in").toLocal8Bit().constData(), Path("in/2026-12/up").toLocal8Bit().constData()), 0);
    // The first run writes its output into a folder inside the one it reads.
    const RunResult first = Run({"--print", Path("in"), "--to", "pdf:" + Path("in/printed"), "--log",
                                 "sqlite:" + Path("log.db"), "--report", Path("first.json")});
    ASSERT_EQ(first.m_nStatus, 0) << first.m_strErr.toStdString();
    std::set<QString> expected;
    for (const QString& strPath : top + deep)
        expected.insert(QFileInfo(strPath).absoluteFilePath());
    std::set<QString> read;
    for (const auto& [strPath, invoice] : ByPath(ReadReport(Path("first.json"))))
        read.insert(strPath);
    EXPECT_EQ(read, expected);
    ASSERT_FALSE(Names("in/printed").isEmpty());

    // Read again with the output beside the invoices: the output is no invoice, in either place.
    const RunResult second =
        Run({"--check", Path("in"), "--log", "sqlite:" + Path("log.db"), "--report", Path("second.json")});
    ASSERT_EQ(second.m_nStatus, 0) << second.m_strErr.toStdString();
    read.clear();
    for (const auto& [strPath, invoice] : ByPath(ReadReport(Path("second.json"))))
        read.insert(strPath);
    EXPECT_EQ(read, expected);
    EXPECT_TRUE(second.m_strErr.contains(Path("in/printed"))) << second.m_strErr.toStdString();
}

namespace
{
// Names that are not UTF-8, made of bytes: GBK from an archive made on Chinese Windows (发票, "invoice"),
// and Latin-1 from an old share, which is no GB18030 either; each with how it is shown and the invoice it
// holds.
struct ByteName
{
    const char* m_pszBytes;
    const char16_t* m_pszShown;
    int m_nInvoice;
};
const ByteName kByteNames[] = {
    {"\xb7\xa2\xc6\xb1_1.pdf", u"发票_1.pdf", 1},
    {"factur\xe9.pdf", u"factur\\xe9.pdf", 2},
};

// A file of the folder under a name of bytes, as no QString can name it.
std::string BytePath(const QString& strFolder, const char* pszName)
{
    return QFile::encodeName(strFolder).toStdString() + '/' + pszName;
}

// Files under the folder whose names are not UTF-8, which QTemporaryDir cannot see to remove, removed.
void RemoveByteNames(const QString& strFolder)
{
    std::error_code error;
    std::vector<std::filesystem::path> found;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(QFile::encodeName(strFolder).toStdString(), error))
    {
        const std::string strName = entry.path().filename().native();
        if (QString::fromUtf8(strName.data(), static_cast<qsizetype>(strName.size())).toStdString() !=
            strName)
            found.push_back(entry.path());
    }
    for (const std::filesystem::path& path : found)
        std::filesystem::remove(path, error);
}

// The names of a folder's files, as bytes.
std::set<std::string> ByteNames(const QString& strFolder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(QFile::encodeName(strFolder).toStdString(), error))
    {
        if (entry.is_regular_file())
            names.insert(entry.path().filename().native());
    }
    return names;
}
} // namespace

// A file name is bytes: invoices whose names are not UTF-8 are read from a folder and given by name like any
// other, checked and printed with their identities, and reported under their names as shown.
TEST_F(CommandLineTest, InvoicesWhoseNamesAreNotUtf8AreCheckedAndPrintedFromAFolderAndByName)
{
    const auto removeByteNames = qScopeGuard([this] { RemoveByteNames(m_dir.path()); });
    ASSERT_TRUE(QrInvoicePdf::Write(Path("in/ordinary.pdf"), QrInvoicePdf::Varied(3)));
    std::map<QString, DwInvoiceIdentity> expected{
        {Path("in/ordinary.pdf"), QrInvoicePdf::Varied(3).m_identity}};
    std::vector<QByteArray> byName{QFile::encodeName(Path("in/ordinary.pdf"))};
    for (const ByteName& name : kByteNames)
    {
        const QrInvoice invoice = QrInvoicePdf::Varied(name.m_nInvoice);
        ASSERT_TRUE(QrInvoicePdf::Write(Path("fixture.pdf"), invoice));
        ASSERT_TRUE(std::filesystem::copy_file(QFile::encodeName(Path("fixture.pdf")).toStdString(),
                                               BytePath(Path("in"), name.m_pszBytes)));
        ASSERT_TRUE(QFile::remove(Path("fixture.pdf")));
        expected[Path("in/") + QString::fromUtf16(name.m_pszShown)] = invoice.m_identity;
        byName.push_back(QByteArray::fromStdString(BytePath(Path("in"), name.m_pszBytes)));
    }

    // The program started with the names' own bytes, as a shell passes them.
    const auto runBytes = [this](const std::vector<QByteArray>& arguments)
    {
        QStringList hex{QStringLiteral("-c"),
                        QStringLiteral("import os,sys; a=[bytes.fromhex(x) for x in sys.argv[1:]]; "
                                       "os.execv(a[0], a)"),
                        QString::fromLatin1(QByteArray(QV_PROGRAM).toHex())};
        for (const QByteArray& argument : arguments)
            hex << QString::fromLatin1(argument.toHex());
        QProcess process;
        process.setProcessEnvironment(ProgramEnvironment());
        process.start(QStringLiteral("python3"), hex);
        RunResult result;
        if (process.waitForStarted() && process.waitForFinished(QvTestPatience::kMs))
            result.m_nStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.m_strErr = QString::fromUtf8(process.readAllStandardError());
        return result;
    };
    const struct
    {
        const char* m_pszCase;
        const char* m_pszMode;
        std::vector<QByteArray> m_inputs;
    } cases[] = {{"folder", "--print", {QFile::encodeName(Path("in"))}},
                 {"names", "--print", byName},
                 {"check", "--check", {QFile::encodeName(Path("in"))}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszCase);
        const QString strCase = QString::fromLatin1(c.m_pszCase);
        const bool bPrint = std::strcmp(c.m_pszMode, "--print") == 0;
        std::vector<QByteArray> arguments{c.m_pszMode};
        arguments.insert(arguments.end(), c.m_inputs.begin(), c.m_inputs.end());
        for (const QString& strArgument :
             {QStringLiteral("--to"), "pdf:" + Path("out-" + strCase), QStringLiteral("--log"),
              "sqlite:" + Path(strCase + ".db"), QStringLiteral("--report"), Path(strCase + ".json")})
            arguments.push_back(QFile::encodeName(strArgument));
        const RunResult result = runBytes(arguments);
        ASSERT_EQ(result.m_nStatus, 0) << result.m_strErr.toStdString();
        EXPECT_FALSE(result.m_strErr.contains(u'\xfffd')) << result.m_strErr.toStdString();
        EXPECT_EQ(SchemaComplaint(Path(strCase + ".json")), QString());
        const auto byPath = ByPath(ReadReport(Path(strCase + ".json")));
        ASSERT_EQ(byPath.size(), expected.size()) << result.m_strErr.toStdString();
        for (const auto& [strPath, identity] : expected)
        {
            SCOPED_TRACE(strPath.toStdString());
            ASSERT_TRUE(byPath.count(strPath));
            const QJsonObject& invoice = byPath.at(strPath);
            EXPECT_EQ(invoice["status"].toString(),
                      bPrint ? QStringLiteral("printed") : QStringLiteral("checked"));
            EXPECT_EQ(invoice["identity"]["number"].toString(), identity.m_strNumber);
            EXPECT_EQ(invoice["placements"].toArray().size(), 1);
            // Its lines name it as it is shown, escapes and all.
            EXPECT_TRUE(result.m_strErr.contains(
                QStringLiteral("正在处理文件%1... 加载成功！").arg(QFileInfo(strPath).fileName())))
                << result.m_strErr.toStdString();
        }
        if (!bPrint)
            continue;
        // The log holds each name as it is shown.
        QProcess python;
        python.start(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sqlite3,sys; print('\\n'.join(sorted(p for (p,) in sqlite3.connect("
                            "sys.argv[1]).execute('select FullPath from PrintConvertLog'))))"),
             Path(strCase + ".db")});
        ASSERT_TRUE(python.waitForFinished(QvTestPatience::kMs));
        QStringList logged;
        for (const auto& [strPath, identity] : expected)
            logged << strPath;
        logged.sort();
        EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), logged.join(u'\n'));
    }
}

// Files whose names are not UTF-8 are taken from a watched folder, printed with their identities, reported
// under their names as shown and moved to done/ under their own bytes.
TEST_F(WatchedFolderTest, InvoicesWhoseNamesAreNotUtf8AreTakenPrintedAndMovedByTheirBytes)
{
    const auto removeByteNames = qScopeGuard([this] { RemoveByteNames(m_dir.path()); });
    std::map<QString, DwInvoiceIdentity> expected;
    std::set<std::string> bytes;
    for (const ByteName& name : kByteNames)
    {
        const QrInvoice invoice = QrInvoicePdf::Varied(name.m_nInvoice);
        ASSERT_TRUE(QrInvoicePdf::Write(Path("fixture.pdf"), invoice));
        ASSERT_TRUE(std::filesystem::copy_file(QFile::encodeName(Path("fixture.pdf")).toStdString(),
                                               BytePath(Path("originals"), name.m_pszBytes)));
        ASSERT_TRUE(QFile::remove(Path("fixture.pdf")));
        expected[QString::fromUtf16(name.m_pszShown)] = invoice.m_identity;
        bytes.insert(name.m_pszBytes);
    }
    Start();
    ASSERT_TRUE(WaitForSaid(Path("watched")));
    for (const ByteName& name : kByteNames)
        std::filesystem::rename(BytePath(Path("originals"), name.m_pszBytes),
                                BytePath(Path("watched"), name.m_pszBytes));
    // A file that is no invoice (说明, "notes", in GBK) is refused under its own bytes, its note beside it.
    std::ofstream(BytePath(Path("watched"), "\xcb\xb5\xc3\xf7.txt")) << "not an invoice\n";
    // QDir does not list such names: the folder, and the place the watcher takes files into, are looked at by
    // their bytes.
    const auto waiting = [this]
    {
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator
                 it(QFile::encodeName(Path("watched/.claimed")).toStdString(), error),
             end;
             !error && it != end; it.increment(error))
        {
            if (it->is_regular_file())
                return true;
        }
        return !ByteNames(Path("watched")).empty();
    };
    QElapsedTimer clock;
    clock.start();
    while (waiting() && clock.elapsed() < QvTestPatience::kMs && m_process.state() == QProcess::Running)
    {
        m_process.waitForReadyRead(200);
        m_said += QString::fromUtf8(m_process.readAllStandardError());
    }
    ASSERT_FALSE(waiting()) << m_said.toStdString();
    EXPECT_EQ(Stop(), 130);

    EXPECT_EQ(ByteNames(Path("watched/done")), bytes);
    EXPECT_EQ(ByteNames(Path("watched/refused")),
              (std::set<std::string>{"\xcb\xb5\xc3\xf7.txt", "说明.txt.txt"}));
    EXPECT_FALSE(Bytes(Path("watched/refused/说明.txt.txt")).trimmed().isEmpty());
    EXPECT_FALSE(m_said.contains(u'\xfffd')) << m_said.toStdString();
    std::map<QString, QJsonObject> reported;
    for (const QString& strReport : Names("watched/reports"))
    {
        EXPECT_EQ(SchemaComplaint(Path("watched/reports/" + strReport)), QString())
            << strReport.toStdString();
        for (const auto& [strPath, invoice] : ByPath(ReadReport(Path("watched/reports/" + strReport))))
            reported[QFileInfo(strPath).fileName()] = invoice;
    }
    ASSERT_EQ(reported.size(), expected.size()) << m_said.toStdString();
    for (const auto& [strName, identity] : expected)
    {
        SCOPED_TRACE(strName.toStdString());
        ASSERT_TRUE(reported.count(strName));
        const QJsonObject& invoice = reported.at(strName);
        EXPECT_EQ(invoice["status"].toString(), QStringLiteral("printed"));
        EXPECT_EQ(invoice["identity"]["number"].toString(), identity.m_strNumber);
        EXPECT_TRUE(m_said.contains(strName)) << m_said.toStdString();
    }
    EXPECT_EQ(LogRows(Path("log.db")), static_cast<int>(expected.size()));
}

namespace
{
// A page of the order test: its file's letter and its page number, in letters, which the fixture's font maps
// back to text.
QString PageTag(int nFile, int nPage)
{
    return QStringLiteral("DOC-%1-PAGE-%2").arg(QChar(u'A' + nFile)).arg(QChar(u'A' + nPage));
}

// The pages of a report's invoices, from the first on, and the sheets they went on.
std::map<QString, std::vector<int>> SheetsOfPages(const QJsonObject& report)
{
    std::map<QString, std::vector<int>> sheets;
    for (const QJsonValue& invoice : report["invoices"].toArray())
    {
        std::vector<int>& pages = sheets[QFileInfo(invoice["path"].toString()).fileName()];
        pages.assign(static_cast<size_t>(invoice["pages"].toInt()), 0);
        for (const QJsonValue& place : invoice["placements"].toArray())
        {
            const int nPage = place["page"].toInt();
            if (nPage >= 1 && nPage <= static_cast<int>(pages.size()))
                pages[static_cast<size_t>(nPage - 1)] = place["sheet"].toInt();
        }
    }
    return sheets;
}
} // namespace

// Invoices of several pages and sizes, some with their identity in a QR code on the first page: on every
// run, each invoice's pages reach the sheets in their own order, page 1 first, whatever the order of the
// invoices (by name, by number), in the settings of a new user (save paper, sorted by name), in one-a-row
// sheets, and with the stack order, whose stacks read in that order. The report says where each page went,
// and the sheets sent to a queue hold the pages it says.
TEST_F(CommandLineTest, EachInvoicesPagesReachTheSheetsInTheirOwnOrder)
{
    struct File
    {
        QString strName;
        QSizeF size;
        int nPages;
        int nNumber; // 0: no QR code
    };
    // Names and numbers in opposite orders, so that each order of the invoices is seen to be taken.
    const std::vector<File> files = {
        {QStringLiteral("a-paper.pdf"), QSizeF(215.9, 279.4), 14, 0},
        {QStringLiteral("b-three.pdf"), QSizeF(210, 297), 3, 0},
        {QStringLiteral("c-qr.pdf"), QSizeF(210, 148), 6, 30},
        {QStringLiteral("d-qr.pdf"), QSizeF(210, 148), 5, 20},
        {QStringLiteral("e-qr.pdf"), QSizeF(210, 148), 4, 10},
        {QStringLiteral("f-wide.pdf"), QSizeF(241, 140), 7, 0},
        {QStringLiteral("g-one.pdf"), QSizeF(190, 99), 1, 0},
    };
    for (size_t f = 0; f < files.size(); ++f)
    {
        const File& file = files[f];
        std::vector<PdfFixtures::InvoicePage> pages;
        for (int p = file.nNumber ? 1 : 0; p < file.nPages; ++p)
            pages.push_back({file.size, PageTag(static_cast<int>(f), p), p % 2 ? Qt::blue : Qt::red, false});
        const QString strPath = Path("in/" + file.strName);
        if (!file.nNumber)
        {
            ASSERT_TRUE(PdfFixtures::WriteInvoice(strPath, pages));
            continue;
        }
        // The invoice's own page with its code, then the pages that follow it.
        QrInvoice invoice = QrInvoicePdf::Varied(file.nNumber);
        invoice.m_bTurned = false;
        invoice.m_bScan = false;
        invoice.m_bStSong = false;
        ASSERT_TRUE(QrInvoicePdf::Write(Path(file.strName + ".first.pdf"), invoice));
        ASSERT_TRUE(PdfFixtures::WriteInvoice(Path(file.strName + ".rest.pdf"), pages));
        QProcess qpdf;
        qpdf.start(QStringLiteral("qpdf"),
                   {QStringLiteral("--empty"), QStringLiteral("--pages"), Path(file.strName + ".first.pdf"),
                    Path(file.strName + ".rest.pdf"), QStringLiteral("--"), strPath});
        ASSERT_TRUE(qpdf.waitForFinished(QvTestPatience::kMs));
        ASSERT_EQ(qpdf.exitCode(), 0) << qpdf.readAllStandardError().toStdString();
    }

    // Each invoice's pages on sheets in their order; the run's sheets hold each page once.
    const auto ExpectPagesInOrder = [&](const QJsonObject& report)
    {
        const std::map<QString, std::vector<int>> sheets = SheetsOfPages(report);
        ASSERT_EQ(sheets.size(), files.size());
        for (const File& file : files)
        {
            SCOPED_TRACE(file.strName.toStdString());
            ASSERT_TRUE(sheets.count(file.strName));
            const std::vector<int>& pages = sheets.at(file.strName);
            ASSERT_EQ(static_cast<int>(pages.size()), file.nPages);
            EXPECT_TRUE(std::all_of(pages.begin(), pages.end(), [](int n) { return n > 0; }));
            std::string strSheets;
            for (int n : pages)
                strSheets += ' ' + std::to_string(n);
            EXPECT_TRUE(std::is_sorted(pages.begin(), pages.end())) << "sheets of its pages:" << strSheets;
        }
    };

    // The new user's settings: save paper, sorted by name; also by name and by number when asked.
    for (const QStringList& options :
         {QStringList(), QStringList{"--sort", "name"}, QStringList{"--sort", "number"}})
    {
        SCOPED_TRACE(options.join(u' ').toStdString());
        const RunResult result =
            Run(QStringList{"--check", Path("in"), "--report", Path("r.json")} + options);
        ASSERT_EQ(result.m_nStatus, 0) << result.m_strErr.toStdString();
        const QJsonObject report = ReadReport(Path("r.json"));
        ExpectPagesInOrder(report);
        if (options.contains(QStringLiteral("number")))
        {
            // The invoices with numbers first, the smallest number first, each whole before the next.
            const std::map<QString, std::vector<int>> sheets = SheetsOfPages(report);
            for (const char* pszName : {"e-qr.pdf", "d-qr.pdf", "c-qr.pdf"})
                ASSERT_TRUE(sheets.count(QString::fromLatin1(pszName)));
            EXPECT_LE(sheets.at(QStringLiteral("e-qr.pdf")).back(),
                      sheets.at(QStringLiteral("d-qr.pdf")).front());
            EXPECT_LE(sheets.at(QStringLiteral("d-qr.pdf")).back(),
                      sheets.at(QStringLiteral("c-qr.pdf")).front());
            for (const QJsonValue& invoice : report["invoices"].toArray())
            {
                if (QFileInfo(invoice["path"].toString()).fileName().contains(QLatin1String("qr")))
                {
                    EXPECT_EQ(invoice["identity"]["source"].toString(), QStringLiteral("qr"));
                }
            }
        }
    }

    // The sheets as a queue gets them: each page's tag on the sheet the report names.
    if (CupsTestServer::Available())
    {
        CupsTestServer server;
        ASSERT_EQ(server.Start(), "");
        ASSERT_EQ(
            server.Admin("-p Office -E -v file:///dev/null -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"), "");
        const RunResult printed =
            Run({"--print", Path("in"), "--to", "printer:Office", "--report", Path("printed.json")});
        ASSERT_EQ(printed.m_nStatus, 0) << printed.m_strErr.toStdString() << server.ErrorLog();
        const QJsonObject report = ReadReport(Path("printed.json"));
        ExpectPagesInOrder(report);
        std::map<QString, int> sheetOfTag;
        for (const QJsonValue& output : report["outputs"].toArray())
        {
            const QString strDocument = QString::fromStdString(
                (server.SpoolFolder() /
                 QStringLiteral("d%1-001").arg(output["job"].toInt(), 5, 10, QLatin1Char('0')).toStdString())
                    .string());
            const int nFirst = output["sheets"][0].toInt();
            for (int nSheet = nFirst; nSheet <= output["sheets"][1].toInt(); ++nSheet)
            {
                QProcess tool;
                const QString strPage = QString::number(nSheet - nFirst + 1);
                tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), strPage, QStringLiteral("-l"),
                                                         strPage, strDocument, QStringLiteral("-")});
                ASSERT_TRUE(tool.waitForFinished(QvTestPatience::kMs));
                static const QRegularExpression kTag(QStringLiteral("DOC-[A-Z]-PAGE-[A-Z]"));
                const QString strText = QString::fromUtf8(tool.readAllStandardOutput());
                for (auto it = kTag.globalMatch(strText); it.hasNext();)
                    EXPECT_TRUE(sheetOfTag.emplace(it.next().captured(), nSheet).second);
            }
        }
        const std::map<QString, std::vector<int>> sheets = SheetsOfPages(report);
        for (size_t f = 0; f < files.size(); ++f)
            for (int p = files[f].nNumber ? 1 : 0; p < files[f].nPages; ++p)
            {
                const QString strTag = PageTag(static_cast<int>(f), p);
                SCOPED_TRACE(strTag.toStdString());
                ASSERT_TRUE(sheetOfTag.count(strTag));
                EXPECT_EQ(sheetOfTag.at(strTag), sheets.at(files[f].strName)[static_cast<size_t>(p)]);
            }
    }

    // One a row, sorted by name, from a named set of settings.
    {
        ASSERT_EQ(Run({"--check", Path("in")}).m_nStatus, 0);
        QDirIterator it(Path(QStringLiteral("data")), {QStringLiteral("EventsLog.mdb")}, QDir::Files,
                        QDirIterator::Subdirectories);
        ASSERT_TRUE(it.hasNext());
        const QDir beside = QFileInfo(it.next()).dir();
        const QStringList versions = beside.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_FALSE(versions.isEmpty());
        const QString strSetFolder = beside.filePath(versions.first()) + QStringLiteral("/Settings/Rows");
        ASSERT_TRUE(QDir().mkpath(strSetFolder));
        QFile source(QStringLiteral(QV_TEST_DATA_DIR "/settings/PrintSettingConfig.default.xml"));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QString strXml = QString::fromUtf8(source.readAll());
        strXml.replace(QStringLiteral("<ArrangeMode>0</ArrangeMode>"),
                       QStringLiteral("<ArrangeMode>2</ArrangeMode>"));
        strXml.replace(QStringLiteral("<ArrangeSortMode>0</ArrangeSortMode>"),
                       QStringLiteral("<ArrangeSortMode>1</ArrangeSortMode>"));
        QFile target(strSetFolder + QStringLiteral("/PrintSettingConfig.xml"));
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write(strXml.toUtf8());
        target.close();
        const RunResult result =
            Run({"--check", "--settings", "Rows", Path("in"), "--report", Path("rows.json")});
        ASSERT_EQ(result.m_nStatus, 0) << result.m_strErr.toStdString();
        const QJsonObject report = ReadReport(Path("rows.json"));
        ExpectPagesInOrder(report);
        int nPlaced = 0;
        for (const QJsonValue& invoice : report["invoices"].toArray())
            nPlaced += invoice["placements"].toArray().size();
        EXPECT_EQ(nPlaced, 40);
    }

    // With the stack order, invoices of one size: cut apart along the places of the sheets and the stacks
    // laid one on the other, place 1's on top, the pages read in order.
    {
        const std::vector<std::pair<QString, int>> same = {{QStringLiteral("s-one.pdf"), 6},
                                                           {QStringLiteral("s-two.pdf"), 5},
                                                           {QStringLiteral("s-three.pdf"), 4}};
        ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("same"))));
        QStringList expected;
        for (size_t f = 0; f < same.size(); ++f)
        {
            std::vector<PdfFixtures::InvoicePage> pages;
            for (int p = 0; p < same[f].second; ++p)
            {
                pages.push_back({QSizeF(190, 135), PageTag(static_cast<int>(10 + f), p), Qt::red, false});
                expected << same[f].first + u'#' + QString::number(p + 1);
            }
            ASSERT_TRUE(PdfFixtures::WriteInvoice(Path("same/" + same[f].first), pages));
        }
        // Sorted by name: one, three, two.
        std::rotate(expected.begin() + 6, expected.begin() + 11, expected.end());
        const RunResult result =
            Run({"--check", Path("same"), "--stack-order", "--report", Path("stack.json")});
        ASSERT_EQ(result.m_nStatus, 0) << result.m_strErr.toStdString();
        EXPECT_FALSE(result.m_strErr.contains(QStringLiteral("叠裁"))) << result.m_strErr.toStdString();
        // Places by their corner on the sheet; each stack from the first sheet down.
        std::map<std::pair<int, int>, std::vector<std::pair<int, QString>>> places;
        for (const QJsonValue& invoice : ReadReport(Path("stack.json"))["invoices"].toArray())
            for (const QJsonValue& place : invoice["placements"].toArray())
                places[{qRound(place["y_mm"].toDouble()), qRound(place["x_mm"].toDouble())}].push_back(
                    {place["sheet"].toInt(), QFileInfo(invoice["path"].toString()).fileName() + u'#' +
                                                 QString::number(place["page"].toInt())});
        EXPECT_GE(places.size(), 2u);
        QStringList stacked;
        for (auto& [corner, pages] : places)
        {
            std::sort(pages.begin(), pages.end());
            for (const auto& page : pages)
                stacked << page.second;
        }
        EXPECT_EQ(stacked, expected);
    }
}
