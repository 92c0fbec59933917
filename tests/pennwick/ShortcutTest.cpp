/*
 * Checks how desktop entries are made for an installed launcher, from the quoting of a single
 * argument up to the finished program. The text helpers are compared with tables, then read back
 * by small readers written here, so that a wrong escape shows up as a wrong argument. Install
 * builds a temporary program folder with a desktop and calls MakeShortcuts() in this process,
 * keeping the messages in a list. PennwickProgram runs the real executable with an environment of
 * its own and looks at its exit code, its error output and the files it leaves. In both, the
 * configuration has to be written before the run.
 */
#include "pennwick/Shortcut.h"
#include "pennwick/MessageBox.h"
#include "platform/shelllink/ShellLink.h"
#include "skiffgate/config/XmlRecords.h"
#include "tests/support/Patience.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace
{
// A file that cannot be opened gives the same empty result as an empty file, so a test that
// compares two files should first make sure that one of them has content.
QByteArray ReadAll(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held. It does not create folders, so the parent must exist; a short write
// counts as failure.
bool WriteAll(const QString& strPath, const QByteArray& bytes)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Sets environment variables for one test and puts the old values back.
class EnvGuard
{
public:
    // Keeps the pointer to the name, not a copy, so the name must outlive the guard; string
    // literals do.
    void Set(const char* pszName, const QString& strValue)
    {
        // A variable that was not set is kept apart from one set to an empty value, because the
        // first has to be removed again and the second put back.
        m_saved.emplace_back(pszName, qEnvironmentVariableIsSet(pszName)
                                          ? std::optional<QByteArray>(qgetenv(pszName))
                                          : std::nullopt);
        qputenv(pszName, strValue.toUtf8());
    }
    ~EnvGuard()
    {
        // Goes backwards so that a name set twice ends with its oldest value, the one from before
        // the test.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
        {
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

// A string value of an entry with its escapes resolved.
QString UnescapeValue(const QString& strRaw)
{
    QString strValue;
    for (qsizetype k = 0; k < strRaw.size(); ++k)
    {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (strRaw[k] != u'\\' || k + 1 == strRaw.size())
        {
            strValue += strRaw[k];
            continue;
        }
        // Steps over the escaped character, so that it is not read again: two backslashes and an
        // "s" give one backslash and "s", not a backslash and a blank.
        const QChar ch = strRaw[++k];
        // Any other character stands for itself, which is how a doubled backslash becomes a single
        // one.
        strValue += ch == u's'   ? QChar(u' ')
                    : ch == u'n' ? QChar(u'\n')
                    : ch == u't' ? QChar(u'\t')
                    : ch == u'r' ? QChar(u'\r')
                                 : ch;
    }
    return strValue;
}

// The keys of the "[Desktop Entry]" group with their string values unescaped, read the way a desktop
// reads them.
QMap<QString, QString> ReadEntry(const QString& strPath)
{
    QMap<QString, QString> keys;
    const QStringList lines = QString::fromUtf8(ReadAll(strPath)).split(u'\n', Qt::SkipEmptyParts);
    // The group header must be the first line that is not empty; otherwise the map stays empty and
    // the lookups in the tests fail.
    if (lines.isEmpty() || lines.front() != QStringLiteral("[Desktop Entry]"))
        return keys;
    for (qsizetype i = 1; i < lines.size(); ++i)
    {
        // Splits at the first equals sign, so a value may hold more of them. Lines without a key
        // are passed over.
        const qsizetype nEq = lines[i].indexOf(u'=');
        if (nEq <= 0)
            continue;
        keys.insert(lines[i].left(nEq), UnescapeValue(lines[i].mid(nEq + 1)));
    }
    return keys;
}

// The arguments of an Exec value, split and unquoted as a desktop does; nothing when the value breaks
// the quoting rules or holds a field code.
std::optional<QStringList> SplitExec(const QString& strExec)
{
    // Works in two passes: first blanks, quotes and backslashes, then the percent signs of each
    // finished argument. Quoted and plain pieces without a blank between them join into one
    // argument.
    QStringList args;
    QString strArg;
    bool bInArg = false;
    for (qsizetype i = 0; i < strExec.size(); ++i)
    {
        const QChar ch = strExec[i];
        if (ch == u' ')
        {
            // The flag, not the length of the text, tells whether an argument was begun, so
            // several blanks in a row add no empty ones.
            if (bInArg)
                args += strArg;
            strArg.clear();
            bInArg = false;
        }
        else if (ch == u'"')
        {
            // Set at the opening quote already, so that a pair of quotes with nothing inside still
            // gives one empty argument.
            bInArg = true;
            for (++i;; ++i)
            {
                // The value ended before the closing quote.
                if (i >= strExec.size())
                    return std::nullopt;
                if (strExec[i] == u'"')
                    break;
                if (strExec[i] == u'\\')
                {
                    // Inside quotes a backslash may stand only before a double quote, a backtick,
                    // a dollar sign or another backslash.
                    if (i + 1 >= strExec.size() || !QStringLiteral("\"`$\\").contains(strExec[i + 1]))
                        return std::nullopt;
                    ++i;
                }
                else if (QStringLiteral("`$").contains(strExec[i]))
                    return std::nullopt;
                strArg += strExec[i];
            }
        }
        else
        {
            // Outside quotes these characters are reserved; an argument that has one of them must
            // be quoted as a whole.
            if (QStringLiteral("\t\n'\\><~|&;$*?#()`").contains(ch))
                return std::nullopt;
            bInArg = true;
            strArg += ch;
        }
    }
    if (bInArg)
        args += strArg;
    for (QString& strOne : args)
    {
        QString strOut;
        for (qsizetype i = 0; i < strOne.size(); ++i)
        {
            // Only a doubled percent sign is accepted and gives one: "50%%" becomes "50%". A
            // single one would begin a field code, which these entries must not have.
            if (strOne[i] != u'%')
                strOut += strOne[i];
            else if (i + 1 < strOne.size() && strOne[i + 1] == u'%')
                strOut += strOne[++i];
            else
                return std::nullopt;
        }
        strOne = strOut;
    }
    return args;
}

// desktop-file-validate's verdict: empty when the file is valid, else its complaints.
QString Validate(const QString& strPath)
{
    QProcess process;
    // Both channels are read as one, so a complaint is seen whichever of them it is written to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("desktop-file-validate"), {strPath});
    // Also false when the tool cannot be started, so a machine without it fails the tests instead
    // of passing them unchecked.
    if (!process.waitForFinished(QvTestPatience::kMs))
        return QStringLiteral("desktop-file-validate did not run");
    const QString strOut = QString::fromUtf8(process.readAll());
    // A failure without any output still needs a text, because an empty result means valid.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return strOut.isEmpty() ? QStringLiteral("invalid") : strOut;
    // With exit code 0 there may still be remarks; they are returned, so a test that expects an
    // empty string fails on them too.
    return strOut.trimmed();
}

QFile::Permissions ExecBits()
{
    return QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
}

// An install folder with its configuration, and a user's desktop and data folders, all temporary.
class Install
{
public:
    // The folder name may hold slashes and then makes several levels. The configuration is not
    // written here, so that a test can leave it out or spoil it.
    explicit Install(const QString& strFolderName = QStringLiteral("Corvane"))
    {
        m_folders.m_strProgram = m_dir.filePath(QStringLiteral("opt/") + strFolderName);
        m_folders.m_strDesktop = m_dir.filePath(QStringLiteral("home/Desktop"));
        m_folders.m_strApplications = m_dir.filePath(QStringLiteral("home/.local/share/applications"));
        QDir().mkpath(m_folders.m_strProgram);
        // Only the desktop folder is made. The applications folder stays absent, which lets tests
        // see whether a run created it.
        QDir().mkpath(m_folders.m_strDesktop);
    }

    // The display name also decides the names of the entry files; the other names are the same for
    // each test unless given.
    bool WriteConfig(const QString& strLName, const QString& strGName = QStringLiteral("Corvane"))
    {
        LauncherCfg cfg;
        cfg.GName = strGName;
        cfg.LName = strLName;
        cfg.EName = QStringLiteral("corvane");
        return SaveXmlFile(cfg, ConfigPath()) == 0;
    }

    QString ConfigPath() const { return m_folders.m_strProgram + QStringLiteral("/LauncherCfg.xml"); }
    QString Root() const { return m_dir.path(); }
    QString DesktopFile(const QString& strName) const
    {
        return m_folders.m_strDesktop + u'/' + strName + QStringLiteral(".desktop");
    }
    QString MenuFile(const QString& strName) const
    {
        return m_folders.m_strApplications + u'/' + strName + QStringLiteral(".desktop");
    }

    // Returns the code of MakeShortcuts(): the tests expect 0 for success, 1 for an unusable
    // configuration and 2 when an entry could not be saved or there was no place for one.
    int Run()
    {
        // Stands in for the message box: each message becomes one list item, caption and text with
        // a bar between them, so no window opens.
        return MakeShortcuts(m_folders, [this](const QString& strText, const QString& strCaption)
                             { m_prompts += strCaption + u'|' + strText; });
    }

    QTemporaryDir m_dir;
    // Open to the tests, which change or empty a path before Run() to take a folder away.
    ShortcutFolders m_folders;
    QStringList m_prompts;
};

const QString kLoadFailedPrompt = QStringLiteral("提示|LauncherCfg.xml 加载不成功 快捷方式生成失败");
// Ends with a line feed because the paths of the entries that failed follow, one on each line.
const QString kSaveFailedPrompt = QStringLiteral("提示|快捷方式保存不成功 快捷方式生成失败\n");
} // namespace

TEST(DesktopExec, ArgumentsAreQuotedByTheEntryRules)
{
    // A percent sign is doubled but needs no quotes by itself. Blanks, apostrophes and shell signs
    // need the quotes, and inside them double quotes, backslashes, dollar signs and backticks also
    // get a backslash. An empty argument must be written as a pair of quotes or it would vanish.
    const struct
    {
        const char16_t* pszArgument;
        const char16_t* pszExpected;
    } cases[] = {
        {u"/opt/corvane/skiffgate", u"/opt/corvane/skiffgate"},
        {u"/opt/发票/skiffgate", u"/opt/发票/skiffgate"},
        {u"/opt/my app/skiffgate", u"\"/opt/my app/skiffgate\""},
        {u"/opt/50%/skiffgate", u"/opt/50%%/skiffgate"},
        {u"/opt/a b%c/x", u"\"/opt/a b%%c/x\""},
        {u"/opt/say \"hi\"/x", u"\"/opt/say \\\"hi\\\"/x\""},
        {u"/opt/back\\slash/x", u"\"/opt/back\\\\slash/x\""},
        {u"/opt/$HOME`id`/x", u"\"/opt/\\$HOME\\`id\\`/x\""},
        {u"/opt/it's/x", u"\"/opt/it's/x\""},
        {u"/opt/a;b|c&d/x", u"\"/opt/a;b|c&d/x\""},
        {u"", u"\"\""},
    };
    for (const auto& c : cases)
    {
        const QString strArgument = QString::fromUtf16(c.pszArgument);
        SCOPED_TRACE(strArgument.toStdString());
        EXPECT_EQ(DesktopExecArgument(strArgument), QString::fromUtf16(c.pszExpected));
        // The Exec value is a string value too: its backslashes are escaped once more.
        const auto args = SplitExec(UnescapeValue(DesktopEscapeValue(DesktopExecArgument(strArgument))));
        // One backslash in a path is two after quoting and four in the file; the readers undo the
        // two layers in reverse order, value escapes first.
        ASSERT_TRUE(args.has_value());
        EXPECT_EQ(*args, QStringList{strArgument});
    }
}

TEST(DesktopExec, ValueEscapes)
{
    // Quotes and percent signs pass unchanged, as they mean something only in an Exec value. A
    // blank is escaped only at the start or the end, not between words.
    const struct
    {
        const char16_t* pszValue;
        const char16_t* pszEscaped;
    } cases[] = {
        {u"a\\b\nc\td\re", u"a\\\\b\\nc\\td\\re"},
        {u"发票 \"x\" 100%", u"发票 \"x\" 100%"},
        // Readers drop the blanks around a value; written as "\s" they stay.
        {u" lead", u"\\slead"},
        {u"  two", u"\\s\\stwo"},
        {u"trail ", u"trail\\s"},
        {u" ", u"\\s"},
        {u"in side", u"in side"},
    };
    for (const auto& c : cases)
    {
        const QString strValue = QString::fromUtf16(c.pszValue);
        SCOPED_TRACE(strValue.toStdString());
        EXPECT_EQ(DesktopEscapeValue(strValue), QString::fromUtf16(c.pszEscaped));
        EXPECT_EQ(UnescapeValue(DesktopEscapeValue(strValue)), strValue);
    }
}

TEST(ShortcutName, IsMadeFitForAFileName)
{
    // Slashes and control characters are dropped, and so are dots and blanks at the front. For
    // "../../etc/passwd" the slashes have to go before the dots: the other way round,
    // "..etcpasswd" would remain. A name made only of such characters comes out empty, which
    // MakeShortcuts() must treat as unusable.
    const struct
    {
        const char16_t* pszName;
        const char16_t* pszExpected;
    } cases[] = {
        {u"Corvane 发票打印", u"Corvane 发票打印"},
        {u"A/B \"x\" 50%", u"AB \"x\" 50%"},
        {u"..hidden", u"hidden"},
        {u" . .x", u"x"},
        {u"tab\there\x01\x7f\u0085end", u"tabhereend"},
        {u"../../etc/passwd", u"etcpasswd"},
        {u"...", u""},
        {u"//", u""},
        {u"", u""},
    };
    for (const auto& c : cases)
    {
        const QString strName = QString::fromUtf16(c.pszName);
        SCOPED_TRACE(strName.toStdString());
        EXPECT_EQ(SanitiseShortcutName(strName), QString::fromUtf16(c.pszExpected));
    }

    // 200 three-byte characters are cut to whole characters within 255 bytes with ".desktop" and the
    // temporary name's room.
    const QString strLong = SanitiseShortcutName(QString(200, QChar(u'票')));
    // 255 - 8 - 12 leaves 235 bytes; at three bytes each that is 78 characters, or 234 bytes.
    EXPECT_EQ(strLong, QString(78, QChar(u'票')));
    // A character beyond the BMP is never split into half a surrogate pair.
    QString strWide;
    // Each of these characters takes two UTF-16 units and four bytes in UTF-8, so both the cut and
    // the length count can go wrong here.
    for (int i = 0; i < 100; ++i)
        strWide += QString::fromUtf16(u"\U0001F600");
    const QString strCut = SanitiseShortcutName(strWide);
    EXPECT_LE(strCut.toUtf8().size() + 8 + 12, 255);
    // The text consists of pairs only, so an odd number of units would mean that one was cut in
    // half.
    EXPECT_EQ(strCut.size() % 2, 0);
    // Half a pair has no UTF-8 form and would not survive the way there and back.
    EXPECT_EQ(QString::fromUtf8(strCut.toUtf8()), strCut);
}

// Install folders and display names that need quoting or escaping: the written entries are valid, start
// exactly the launcher of the install folder without arguments, and work in that folder.
TEST(Shortcut, EntriesStartTheLauncherOfTheInstallFolder)
{
    // The display names hold no slash and no dot or blank at the front, so the file names expected
    // below are the same as the names in the configuration.
    const struct
    {
        const char16_t* pszFolder;
        const char16_t* pszLName;
    } cases[] = {
        {u"Corvane", u"Corvane"},
        {u"Program Files/Corvane 1.2", u"Corvane 发票 批量打印"},
        {u"say \"hi\"/it's", u"\"Quoted\" name's"},
        {u"100% done", u"100% 打印"},
        {u"back\\slash $HOME `x`", u"back\\slash"},
        {u"发票打印", u"发票打印"},
    };
    for (const auto& c : cases)
    {
        const QString strFolderName = QString::fromUtf16(c.pszFolder);
        const QString strLName = QString::fromUtf16(c.pszLName);
        SCOPED_TRACE(strFolderName.toStdString() + " / " + strLName.toStdString());
        // A fresh set of folders for each case, so that no entry of an earlier case can be
        // mistaken for a new one.
        Install install(strFolderName);
        ASSERT_TRUE(install.WriteConfig(strLName));
        EXPECT_EQ(install.Run(), 0);
        EXPECT_TRUE(install.m_prompts.isEmpty());

        const QString strFolder = QFileInfo(install.m_folders.m_strProgram).absoluteFilePath();
        for (const QString& strFile : {install.DesktopFile(strLName), install.MenuFile(strLName)})
        {
            ASSERT_TRUE(QFileInfo(strFile).isFile()) << strFile.toStdString();
            EXPECT_EQ(Validate(strFile), QString());
            // Compares with the whole mask: owner, group and others must each have the right to
            // execute.
            EXPECT_EQ(QFileInfo(strFile).permissions() & ExecBits(), ExecBits());
            const QMap<QString, QString> keys = ReadEntry(strFile);
            EXPECT_EQ(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
            EXPECT_EQ(keys.value(QStringLiteral("Name")), strLName);
            EXPECT_EQ(keys.value(QStringLiteral("Path")), strFolder);
            EXPECT_EQ(keys.value(QStringLiteral("Comment")), QStringLiteral("批量打印电子发票"));
            EXPECT_EQ(keys.value(QStringLiteral("Categories")), QStringLiteral("Office;Finance;"));
            const auto args = SplitExec(keys.value(QStringLiteral("Exec")));
            ASSERT_TRUE(args.has_value()) << keys.value(QStringLiteral("Exec")).toStdString();
            // Comparing the whole list also fails on an extra argument. The launcher itself is
            // never put into the folder, so the entry has to be written without it.
            EXPECT_EQ(*args, QStringList{strFolder + QStringLiteral("/skiffgate")});
        }
    }
}

TEST(Shortcut, RunningTwiceReplacesTheEntryWithAnIdenticalOne)
{
    Install install;
    ASSERT_TRUE(install.WriteConfig(QStringLiteral("Corvane 发票")));
    ASSERT_EQ(install.Run(), 0);
    const QString strFile = install.DesktopFile(QStringLiteral("Corvane 发票"));
    const QByteArray first = ReadAll(strFile);
    ASSERT_FALSE(first.isEmpty());
    // The spoiled content proves that the second run writes the file again and does not just leave
    // an existing one alone.
    ASSERT_TRUE(WriteAll(strFile, "stale"));
    ASSERT_EQ(install.Run(), 0);
    EXPECT_EQ(ReadAll(strFile), first);
    // Hidden files are listed too, so a temporary file left behind would show up here.
    EXPECT_EQ(QDir(install.m_folders.m_strDesktop).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Corvane 发票.desktop")});
}

// No usable configuration: the message, and nothing written anywhere.
TEST(Shortcut, UnusableConfigurationIsReportedAndWritesNothing)
{
    // A case without content leaves the file out, while an empty array writes a file of no length.
    // The last name is well-formed XML, but nothing is left of "/../" once it is made fit for a
    // file name.
    const struct
    {
        const char* pszName;
        std::optional<QByteArray> content;
    } cases[] = {
        {"missing", std::nullopt},
        {"empty file", QByteArray()},
        {"not XML", QByteArray("LName=Corvane\n")},
        {"unclosed", QByteArray("<?xml version=\"1.0\"?><Config><LName>Corvane</LName>")},
        {"other root", QByteArray("<Other><LName>Corvane</LName></Other>")},
        {"no LName", QByteArray("<Config><GName>Corvane</GName></Config>")},
        {"unusable LName", QByteArray("<Config><LName>/../</LName></Config>")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        Install install;
        if (c.content)
        {
            ASSERT_TRUE(WriteAll(install.ConfigPath(), *c.content));
        }
        EXPECT_EQ(install.Run(), 1);
        EXPECT_EQ(install.m_prompts, QStringList{kLoadFailedPrompt});
        EXPECT_TRUE(QDir(install.m_folders.m_strDesktop)
                        .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        // Not even the folder may appear, so the configuration has to be checked before any folder
        // is made.
        EXPECT_FALSE(QFileInfo::exists(install.m_folders.m_strApplications));
    }
}

TEST(Shortcut, FoldersThatCannotTakeTheEntry)
{
    {
        SCOPED_TRACE("no desktop folder: it is not made, the menu entry still is");
        Install install;
        ASSERT_TRUE(QDir(install.m_folders.m_strDesktop).removeRecursively());
        ASSERT_TRUE(install.WriteConfig(QStringLiteral("Corvane")));
        // A missing desktop folder is passed over and is no failure as long as the menu entry can
        // be saved.
        EXPECT_EQ(install.Run(), 0);
        EXPECT_FALSE(QFileInfo::exists(install.m_folders.m_strDesktop));
        EXPECT_TRUE(QFileInfo(install.MenuFile(QStringLiteral("Corvane"))).isFile());
    }
    {
        SCOPED_TRACE("a symbolic link where the entry goes is not followed, and the user is told");
        Install install;
        ASSERT_TRUE(install.WriteConfig(QStringLiteral("Corvane")));
        const QString strVictim = install.Root() + QStringLiteral("/victim");
        ASSERT_TRUE(WriteAll(strVictim, "keep"));
        ASSERT_TRUE(QFile::link(strVictim, install.DesktopFile(QStringLiteral("Corvane"))));
        // One failed entry is enough for code 2, although the menu entry is written all the same;
        // the message names only the one that failed.
        EXPECT_EQ(install.Run(), 2);
        EXPECT_EQ(install.m_prompts,
                  QStringList{kSaveFailedPrompt + install.DesktopFile(QStringLiteral("Corvane"))});
        EXPECT_EQ(ReadAll(strVictim), QByteArray("keep"));
        EXPECT_TRUE(QFileInfo(install.DesktopFile(QStringLiteral("Corvane"))).isSymLink());
        EXPECT_TRUE(QFileInfo(install.MenuFile(QStringLiteral("Corvane"))).isFile());
    }
    {
        SCOPED_TRACE("an install folder whose name holds a line feed gives no entry and says so");
        Install install(QStringLiteral("line\nfeed"));
        ASSERT_TRUE(install.WriteConfig(QStringLiteral("Corvane")));
        EXPECT_EQ(install.Run(), 2);
        // Both entries would need the folder's path, so both fail. They share one message, with
        // the desktop path before the menu path.
        EXPECT_EQ(install.m_prompts,
                  QStringList{kSaveFailedPrompt + install.DesktopFile(QStringLiteral("Corvane")) + u'\n' +
                              install.MenuFile(QStringLiteral("Corvane"))});
        EXPECT_FALSE(QFileInfo::exists(install.DesktopFile(QStringLiteral("Corvane"))));
        EXPECT_FALSE(QFileInfo::exists(install.MenuFile(QStringLiteral("Corvane"))));
    }
    {
        SCOPED_TRACE("no folder to put an entry in");
        Install install;
        ASSERT_TRUE(QDir(install.m_folders.m_strDesktop).removeRecursively());
        // An empty path stands for no applications folder. With the desktop gone as well nothing
        // can be saved, which is a failure, unlike the first case.
        install.m_folders.m_strApplications.clear();
        ASSERT_TRUE(install.WriteConfig(QStringLiteral("Corvane")));
        EXPECT_EQ(install.Run(), 2);
        EXPECT_EQ(install.m_prompts.size(), 1);
    }
}

// Names up to the longest a file name can take: the entry's temporary name still fits beside it.
TEST(Shortcut, LongestNamesAreSaved)
{
    // 235 is the most that 255 bytes leave after ".desktop" and 12 bytes for the temporary name.
    // 247 would just fit with the ending alone (247 + 8 = 255), and 250 would not fit at all; from
    // 240 on the name is cut to 235.
    for (int nLength : {235, 240, 247, 250})
    {
        SCOPED_TRACE(nLength);
        Install install;
        ASSERT_TRUE(install.WriteConfig(QString(nLength, QChar(u'n'))));
        EXPECT_EQ(install.Run(), 0);
        EXPECT_TRUE(install.m_prompts.isEmpty());
        const QString strName = QString(std::min(nLength, 235), QChar(u'n'));
        EXPECT_TRUE(QFileInfo(install.DesktopFile(strName)).isFile());
        EXPECT_TRUE(QFileInfo(install.MenuFile(strName)).isFile());
    }
}

TEST(Shortcut, IconIsTheProductsOwnOrTheProgramWindowsIcon)
{
    const struct
    {
        const char* pszName;
        QStringList files;
        const char* pszExpected; // a file of the install folder, or "" for the theme's icon
    } cases[] = {
        {"launcher's ICO", {QStringLiteral("Corvane.ICO")}, "Corvane.ICO"},
        {"PNG before ICO", {QStringLiteral("Corvane.ICO"), QStringLiteral("Corvane.png")}, "Corvane.png"},
        {"SVG", {QStringLiteral("Corvane.svg")}, "Corvane.svg"},
        {"another product's icon", {QStringLiteral("Other.png")}, ""},
        {"none", {}, ""},
    };
    // The cases without an icon of their own count on the theme of the machine that runs the test,
    // so this is made sure of first.
    ASSERT_TRUE(IconThemeHas(QStringLiteral("document-print")));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        Install install;
        ASSERT_TRUE(install.WriteConfig(QStringLiteral("Corvane")));
        // The content is no picture, so the choice can depend only on the file's name and ending.
        for (const QString& strFile : c.files)
            ASSERT_TRUE(WriteAll(install.m_folders.m_strProgram + u'/' + strFile, "icon"));
        ASSERT_EQ(install.Run(), 0);
        const QString strIcon =
            ReadEntry(install.DesktopFile(QStringLiteral("Corvane"))).value(QStringLiteral("Icon"));
        // A file of the install folder is written with its absolute path, an icon of the theme by
        // its bare name.
        const QString strExpected = *c.pszExpected
                                        ? QFileInfo(install.m_folders.m_strProgram).absoluteFilePath() +
                                              u'/' + QLatin1String(c.pszExpected)
                                        : QStringLiteral("document-print");
        EXPECT_EQ(strIcon, strExpected);
    }

    SCOPED_TRACE("no icon anywhere: the entry goes without one");
    Install install;
    // Declared after the install folder and so destroyed before it: the variables are back to
    // normal by the time the folder they point into is removed.
    EnvGuard env;
    env.Set("HOME", install.Root());
    env.Set("XDG_DATA_HOME", install.Root() + QStringLiteral("/data"));
    env.Set("XDG_DATA_DIRS", install.Root() + QStringLiteral("/nothing"));
    // The same question was answered with yes above, in the same process, so the search has to
    // follow the environment of the moment and not keep an earlier answer.
    EXPECT_FALSE(IconThemeHas(QStringLiteral("document-print")));
    ASSERT_TRUE(install.WriteConfig(QStringLiteral("Corvane")));
    ASSERT_EQ(install.Run(), 0);
    const QString strFile = install.DesktopFile(QStringLiteral("Corvane"));
    // The key itself must be missing; an entry with an empty value would not do.
    EXPECT_FALSE(ReadEntry(strFile).contains(QStringLiteral("Icon")));
    EXPECT_EQ(Validate(strFile), QString());
}

// The program itself, copied into an install folder, run in a session of temporary folders.
class PennwickProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so the tests can rely on
        // these folders and on the copied program.
        ASSERT_TRUE(m_dir.isValid());
        m_strInstall = m_dir.filePath(QStringLiteral("opt/Corvane 1.2"));
        m_strHome = m_dir.filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(m_strInstall));
        ASSERT_TRUE(QDir().mkpath(m_strHome + QStringLiteral("/.config")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(PENNWICK_EXE), m_strInstall + QStringLiteral("/pennwick")));
    }

    // The exit code and what the program wrote to its error channel.
    std::pair<int, QString> Run(const QMap<QString, QString>& extra = {})
    {
        // Starts empty instead of from the test's own environment, so that desktop or data folders
        // of the user who runs the tests cannot leak in.
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), m_strHome);
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_strHome + QStringLiteral("/.config"));
        // Added last, so a test can also replace one of the values above.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            env.insert(it.key(), it.value());
        QProcess process;
        process.setProcessEnvironment(env);
        // Deliberately not the install folder: without arguments, the program has to find its
        // configuration from its own location.
        process.setWorkingDirectory(m_dir.path());
        process.start(m_strInstall + QStringLiteral("/pennwick"), {});
        if (!process.waitForFinished(QvTestPatience::kMs))
        {
            // Waits again after the kill, so that the process has ended before its QProcess object
            // is destroyed.
            process.kill();
            process.waitForFinished();
            return {-1, QStringLiteral("did not finish")};
        }
        // A crash gives -1, which no test here expects, so it cannot pass for one of the program's
        // own exit codes.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardError())};
    }

    QTemporaryDir m_dir;
    QString m_strInstall;
    QString m_strHome;
};

TEST_F(PennwickProgram, PutsTheLauncherOnTheDesktopTheUserDirectoriesName)
{
    const QString strDesktop = m_strHome + QStringLiteral("/桌面");
    ASSERT_TRUE(QDir().mkpath(strDesktop));
    // The folder is given relative to $HOME, so the program has to fill in the home folder that
    // Run() passes to it.
    ASSERT_TRUE(WriteAll(m_strHome + QStringLiteral("/.config/user-dirs.dirs"),
                         QByteArray("XDG_DESKTOP_DIR=\"$HOME/\xe6\xa1\x8c\xe9\x9d\xa2\"\n")));
    LauncherCfg cfg;
    cfg.GName = QStringLiteral("Corvane");
    cfg.LName = QStringLiteral("Corvane \"发票\" 100%");
    ASSERT_EQ(SaveXmlFile(cfg, m_strInstall + QStringLiteral("/LauncherCfg.xml")), 0);

    const auto [nExit, strErrors] = Run();
    EXPECT_EQ(nExit, 0) << strErrors.toStdString();
    const QString strName = QStringLiteral("Corvane \"发票\" 100%.desktop");
    const QString strFile = strDesktop + u'/' + strName;
    ASSERT_TRUE(QFileInfo(strFile).isFile());
    EXPECT_EQ(Validate(strFile), QString());
    const auto args = SplitExec(ReadEntry(strFile).value(QStringLiteral("Exec")));
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(*args, QStringList{m_strInstall + QStringLiteral("/skiffgate")});
    // Without XDG_DATA_HOME the menu entry goes below .local/share of the home folder, and it is
    // the same byte for byte as the one on the desktop.
    EXPECT_EQ(ReadAll(m_strHome + QStringLiteral("/.local/share/applications/") + strName), ReadAll(strFile));

    SCOPED_TRACE("XDG_DESKTOP_DIR and XDG_DATA_HOME in the environment win");
    const QString strOther = m_dir.filePath(QStringLiteral("other desktop"));
    ASSERT_TRUE(QDir().mkpath(strOther));
    // The user-dirs.dirs file is still there and names the first desktop, so the entry can only
    // get to the other folder through the variable.
    const auto [nExit2, strErrors2] =
        Run({{QStringLiteral("XDG_DESKTOP_DIR"), strOther},
             {QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data"))}});
    EXPECT_EQ(nExit2, 0) << strErrors2.toStdString();
    // The content does not depend on where an entry is saved, so the copy from the first run
    // serves as the expected one.
    EXPECT_EQ(ReadAll(strOther + u'/' + strName), ReadAll(strFile));
    EXPECT_EQ(ReadAll(m_dir.filePath(QStringLiteral("data/applications/")) + strName), ReadAll(strFile));
}

TEST_F(PennwickProgram, MissingConfigurationSaysSoAndEndsWithAFailure)
{
    // The desktop folder exists, so the missing configuration is the only reason left for the
    // failure.
    ASSERT_TRUE(QDir().mkpath(m_strHome + QStringLiteral("/Desktop")));
    // A display is named but the platform shows nothing: the message goes to the terminal only.
    const auto [nExit, strErrors] = Run({{QStringLiteral("DISPLAY"), QStringLiteral(":99")},
                                         {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}});
    EXPECT_EQ(nExit, 1);
    EXPECT_TRUE(strErrors.contains(QStringLiteral("LauncherCfg.xml 加载不成功 快捷方式生成失败")))
        << strErrors.toStdString();
    EXPECT_TRUE(QDir(m_strHome + QStringLiteral("/Desktop")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_strHome + QStringLiteral("/.local/share/applications")));
}

TEST_F(PennwickProgram, EntryThatCannotBeSavedSaysSoAndEndsWithAFailure)
{
    const QString strDesktop = m_strHome + QStringLiteral("/Desktop");
    ASSERT_TRUE(QDir().mkpath(strDesktop));
    LauncherCfg cfg;
    cfg.GName = QStringLiteral("Corvane");
    cfg.LName = QStringLiteral("Corvane");
    ASSERT_EQ(SaveXmlFile(cfg, m_strInstall + QStringLiteral("/LauncherCfg.xml")), 0);
    // The link points to a file that does not exist. Writing through it would create that file,
    // which the last check would notice.
    ASSERT_TRUE(QFile::link(m_strHome + QStringLiteral("/elsewhere"),
                            strDesktop + QStringLiteral("/Corvane.desktop")));

    const auto [nExit, strErrors] = Run({{QStringLiteral("XDG_DESKTOP_DIR"), strDesktop}});
    EXPECT_EQ(nExit, 2);
    EXPECT_TRUE(strErrors.contains(QStringLiteral("快捷方式保存不成功 快捷方式生成失败")))
        << strErrors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_strHome + QStringLiteral("/elsewhere")));
}

// The box the program shows: its caption, its text and one button in the program's own words.
TEST(ShortcutMessage, BoxSpeaksThePrograms)
{
    const QString strText =
        QStringLiteral("快捷方式保存不成功 快捷方式生成失败\n/home/用户/桌面/Corvane 发票.desktop");
    auto pBox = MakeShortcutMessageBox(strText, QStringLiteral("提示"));
    // Shown without waiting for an answer, as exec() would block the test until somebody pressed
    // the button. Handling the pending events lets the box take its final layout before the
    // picture is taken.
    pBox->show();
    QCoreApplication::processEvents();
    // Fatal when it fails, because the next line takes the first button of the list.
    ASSERT_EQ(pBox->buttons().size(), 1);
    EXPECT_EQ(pBox->buttons().front()->text(), QStringLiteral("确定"));
    EXPECT_EQ(pBox->windowTitle(), QStringLiteral("提示"));
    EXPECT_EQ(pBox->text(), strText);
    const QString strPicture = QStringLiteral(PENNWICK_TEST_OUTPUT) + QStringLiteral("/pennwick-message.png");
    // The picture stays in the output folder for a person to look at; the test checks only that it
    // could be saved.
    EXPECT_TRUE(pBox->grab().save(strPicture));
    pBox->close();
}
