#pragma once

#include "platform/registry/RegKey.h"

// The key of the current user profile under which preferences live: the profile path that the host
// answers (m_pfnGetRegCurrentProfileRoot) and a named subkey below it. Used on the user-interface thread.
class PreferenceKey : public QvRegKey
{
public:
    // The profile path below the root, as the host answered it at the last Init.
    static QString m_applicationRoot;

    PreferenceKey() = default;
    PreferenceKey(QvRegRoot eRoot, const QString& strName, bool bCreate);
    PreferenceKey(PreferenceKey& other) noexcept : QvRegKey(other) {}
    PreferenceKey(PreferenceKey&& other) noexcept : QvRegKey(other) {}
    PreferenceKey& operator=(PreferenceKey& other) noexcept
    {
        QvRegKey::operator=(other);
        return *this;
    }
    PreferenceKey& operator=(PreferenceKey&& other) noexcept { return *this = other; }

    // Opens (with bCreate: creates) the subkey strName of the profile path. Without a host slot, or when a
    // step fails, the key keeps what it held.
    void Init(QvRegRoot eRoot, const QString& strName, bool bCreate);
    // Init again after a change of profile.
    void Reload(QvRegRoot eRoot, const QString& strName, bool bCreate);
    // Replaces the subkey strName of the profile path by an empty key and opens it; 0 or the store's error.
    long FlushKey(QvRegRoot eRoot, const QString& strName);
};
