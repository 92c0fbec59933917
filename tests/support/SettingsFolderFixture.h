/*
 * Gives each test its own settings folder on disk and helpers to write, read and list the files in
 * it. SetUp points the shared call-back slot at FolderCallback, which answers from static members,
 * and TearDown empties the slot again. A fixture that overrides either method must call the one
 * here too.
 */
#pragma once

#include "morrowfen/objectmodel/SharedGlobals.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Installs a host folder call-back that answers a fresh temporary folder for the configuration sets, and
// clears the slot again afterwards.
class SettingsFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        s_strFolder = m_dir.filePath(QStringLiteral("Settings"));
        // Statics outlive a test, so a refusal set by an earlier one is undone here.
        s_nAnswer = 1;
        CSharedGlobals::SetPFNGetPersonalWorkFoldPath(&FolderCallback);
    }
    void TearDown() override { CSharedGlobals::SetPFNGetPersonalWorkFoldPath(nullptr); }

    static int FolderCallback(PersonalWorkFoldType type, QString& strPath, int bCreate)
    {
        // A test sets s_nAnswer to 0 to have the folder refused; strPath is then left untouched.
        if (type != eSettingsFolder || !s_nAnswer)
            return 0;
        // SetUp only names the folder, so it does not exist until it is asked for with bCreate or
        // a set file is written.
        if (bCreate)
            QDir().mkpath(s_strFolder);
        strPath = s_strFolder;
        return 1;
    }

    QString SetFile(const QString& strSet, const QString& strFile) const
    {
        return QDir(QDir(s_strFolder).filePath(strSet)).filePath(strFile);
    }
    QByteArray ReadSetFile(const QString& strSet, const QString& strFile) const
    {
        QFile file(SetFile(strSet, strFile));
        // A missing file and an empty one both give an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void WriteSetFile(const QString& strSet, const QString& strFile, const QByteArray& bytes) const
    {
        // Opening a file for writing does not create its folders.
        QDir().mkpath(QDir(s_strFolder).filePath(strSet));
        QFile file(SetFile(strSet, strFile));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Every file below the temporary folder, relative to it.
    QStringList AllFiles() const;

    QTemporaryDir m_dir;
    static inline QString s_strFolder;
    static inline int s_nAnswer = 1;
};

inline QStringList SettingsFolderTest::AllFiles() const
{
    QStringList files;
    const QDir root(m_dir.path());
    // Folders wait in a queue instead of a recursion; they are searched but not listed themselves.
    QList<QDir> pending{root};
    while (!pending.isEmpty())
    {
        const QDir dir = pending.takeFirst();
        for (const QFileInfo& info :
             dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        {
            if (info.isDir())
                pending.append(QDir(info.filePath()));
            else
                files.append(root.relativeFilePath(info.filePath()));
        }
    }
    // Sorted so that the result does not depend on the order of the search.
    files.sort();
    return files;
}
