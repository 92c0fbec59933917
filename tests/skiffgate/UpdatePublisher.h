#pragma once

#include "skiffgate/config/XmlRecords.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>

// Files and update folders for the launcher's tests: what a release publishes on the update server.
namespace UpdatePublisher
{
inline void WriteFile(const QString& strPath, const QByteArray& bytes)
{
    QDir().mkpath(strPath.section(u'/', 0, -2));
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << strPath.toStdString();
    file.write(bytes);
}

inline QByteArray ReadAll(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every entry below the folder: a file with its permission bits and bytes, a link with what it names, a
// folder as such.
inline QMap<QString, QByteArray> Snapshot(const QString& strFolder)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(strFolder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString strPath = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray value;
        if (info.isSymLink())
            value = "<link " + info.symLinkTarget().toUtf8() + '>';
        else if (info.isDir())
            value = "<dir>";
        else
            value = QByteArray::number(static_cast<int>(info.permissions()), 8) + ':' + ReadAll(strPath);
        tree.insert(strPath.mid(strFolder.size()), value);
    }
    return tree;
}

// An Ed25519 key pair made for one test run.
struct Keys
{
    unsigned char m_pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char m_sk[crypto_sign_SECRETKEYBYTES];
    Keys()
    {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(m_pk, m_sk);
    }
    QByteArray Public() const { return QByteArray(reinterpret_cast<const char*>(m_pk), sizeof m_pk); }
    QByteArray Sign(const QByteArray& bytes) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(bytes.constData()),
                             static_cast<unsigned long long>(bytes.size()), m_sk);
        return signature;
    }
};

struct PublishedFile
{
    QString m_strSource; // as the strategy names it
    QByteArray m_content;
    int m_nMode = 2;
    QString m_strTargetPath;
    QString m_strVersion;
    QByteArray m_served; // what the server hands out, when it differs from the content
};

// Writes the update folder as a release publishes it: the files, "UpdateStrategy.xml" naming the product,
// the folder's lowest system version, from- and to-version and kind, and its signature by the keys.
inline void Publish(const QString& strFolderPath, const QString& strProduct,
                    const QList<PublishedFile>& files, const Keys& keys,
                    const std::function<void(UpdateStrategy&)>& tweak = nullptr)
{
    const QString strFolder = strFolderPath.section(u'/', -1);
    UpdateStrategy strategy;
    strategy.UpdProduct.Name = strProduct;
    strategy.UpdProduct.PrevVersion = strFolder.section(u'-', 2, 2);
    strategy.UpdProduct.Version = strFolder.section(u'-', 3, 3);
    strategy.UpdProduct.LowestSystemVersion = strFolder.section(u'-', 1, 1);
    strategy.UpdProduct.Kind = strFolder.section(u'-', 4, 4);
    for (const PublishedFile& file : files)
    {
        UpdFileInfo info;
        info.SourcePath = QStringLiteral("$(DownloadCach)") + file.m_strSource;
        info.TargetPath = file.m_strTargetPath;
        info.Version = file.m_strVersion;
        info.UpdateMode = file.m_nMode;
        info.FileState = 0;
        info.MD5 =
            QString::fromLatin1(QCryptographicHash::hash(file.m_content, QCryptographicHash::Md5).toHex())
                .toUpper();
        info.SHA256 =
            QString::fromLatin1(QCryptographicHash::hash(file.m_content, QCryptographicHash::Sha256).toHex());
        strategy.UpdFileInfos.append(info);
        QString strRelative = file.m_strSource;
        strRelative.replace(u'\\', u'/');
        if (file.m_nMode != 4 && !strRelative.contains(QStringLiteral("..")))
            WriteFile(strFolderPath + strRelative, file.m_served.isEmpty() ? file.m_content : file.m_served);
    }
    if (tweak)
        tweak(strategy);
    const QByteArray bytes = XmlFileBytes(strategy);
    WriteFile(strFolderPath + QStringLiteral("/UpdateStrategy.xml"), bytes);
    WriteFile(strFolderPath + QStringLiteral("/UpdateStrategy.xml.sig"), keys.Sign(bytes));
}
} // namespace UpdatePublisher
