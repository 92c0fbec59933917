#include "corvane/frame/FrameSettings.h"

#include "corvane/shell/HostCallbacks.h"
#include "platform/registry/RegKey.h"

namespace
{
QString KeyPath(const char* lpszSubKey)
{
    QString strRoot;
    GetFullRegistryBrelmontSoftRoot(strRoot, false);
    return strRoot + u'\\' + QString::fromLatin1(lpszSubKey);
}
} // namespace

QStringList FrameSettings::LoadRecentFiles()
{
    QStringList files;
    QvRegKey key;
    if (key.Open(QvRegRoot::CurrentUser, KeyPath("Recent File List")) != kRegOk)
        return files;
    for (int i = 1; i <= kRecentFileCount; ++i)
    {
        QvRegValue value;
        if (key.QueryValue(QStringLiteral("File%1").arg(i), value) == kRegOk &&
            value.m_eType != QvRegType::DWord && !value.m_strText.isEmpty() &&
            !files.contains(value.m_strText))
            files << value.m_strText;
    }
    return files;
}

void FrameSettings::SaveRecentFiles(const QStringList& files)
{
    QvRegKey key;
    if (key.Create(QvRegRoot::CurrentUser, KeyPath("Recent File List")) != kRegOk)
        return;
    for (int i = 1; i <= kRecentFileCount; ++i)
    {
        const QString strName = QStringLiteral("File%1").arg(i);
        if (i <= files.size())
            key.SetStringValue(strName, files.at(i - 1));
        else
            key.DeleteValue(strName);
    }
}

QByteArray FrameSettings::LoadLayout(const char* lpszName)
{
    QvRegKey key;
    QvRegValue value;
    if (key.Open(QvRegRoot::CurrentUser, KeyPath("Workspace")) != kRegOk ||
        key.QueryValue(QString::fromLatin1(lpszName), value) != kRegOk || value.m_eType == QvRegType::DWord)
        return {};
    return QByteArray::fromBase64(value.m_strText.toLatin1());
}

void FrameSettings::SaveLayout(const char* lpszName, const QByteArray& data)
{
    QvRegKey key;
    if (key.Create(QvRegRoot::CurrentUser, KeyPath("Workspace")) == kRegOk)
        key.SetStringValue(QString::fromLatin1(lpszName), QString::fromLatin1(data.toBase64()));
}
