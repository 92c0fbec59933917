#pragma once

#include "platform/registry/RegistryStore.h"

#include <QString>

#include <cstdint>
#include <memory>

// The launcher's side of the registry contract it shares with the main program: one key per product and
// below it one GUID-named instance key per install folder. Every accessor opens the key anew, so two
// launchers and the main program may write at once (the store serialises single value writes). The
// launcher keeps one object for its run; user-interface thread only.
class CLauncherRegistry
{
public:
    // The process's current registry store unless one is given.
    explicit CLauncherRegistry(std::shared_ptr<QvRegistryStore> pStore = nullptr);

    // "Software\Brelmont\Skiffgate\" + GName.
    static QString ProductKeyPath(const QString& strGName);
    // "{XXXXXXXX-XXXX-xxxx-XXXX-XXXXXXXXXXXX}", the third group in lower case.
    static QString NewInstanceKeyName();

    bool FindOrCreateInstanceKey(const QString& strGName, const QString& strFolder);
    const QString& InstanceKeyPath() const { return m_strInstanceKeyPath; }
    // The instance key's own name (its GUID), empty without a key.
    QString InstanceKeyName() const;

    bool SetCurVer(const QString& strText) const { return SetText(QStringLiteral("CurVer"), strText); }
    bool SetIgnorVer(const QString& strText) const { return SetText(QStringLiteral("IgnorVer"), strText); }
    bool SetUserVer(const QString& strText) const { return SetText(QStringLiteral("UserVer"), strText); }
    bool SetIgnorDate(const QString& strText) const { return SetText(QStringLiteral("IgnorDate"), strText); }
    bool SetUpdateStatus(uint32_t n) const { return SetDWord(QStringLiteral("UpdateStatus"), n); }
    bool SetWorkStatus(uint32_t n) const { return SetDWord(QStringLiteral("WorkStatus"), n); }

    bool GetCurVer(QString& strOut) const { return GetText(QStringLiteral("CurVer"), strOut); }
    bool GetIgnorVer(QString& strOut) const { return GetText(QStringLiteral("IgnorVer"), strOut); }
    bool GetUserVer(QString& strOut) const { return GetText(QStringLiteral("UserVer"), strOut); }
    bool GetIgnorDate(QString& strOut) const { return GetText(QStringLiteral("IgnorDate"), strOut); }
    bool GetUpdateStatus(uint32_t& nOut) const { return GetDWord(QStringLiteral("UpdateStatus"), nOut); }
    bool GetWorkStatus(uint32_t& nOut) const { return GetDWord(QStringLiteral("WorkStatus"), nOut); }

private:
    bool SetText(const QString& strName, const QString& strText) const;
    bool SetDWord(const QString& strName, uint32_t n) const;
    bool GetText(const QString& strName, QString& strOut) const;
    bool GetDWord(const QString& strName, uint32_t& nOut) const;
    std::shared_ptr<QvRegistryStore> Store() const;

    std::shared_ptr<QvRegistryStore> m_pStore;
    QString m_strGName;
    QString m_strFolder;
    QString m_strInstanceKeyPath;
};
