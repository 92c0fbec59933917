/*
 * Opens or creates a registry key below the current profile's root, whose path comes from a
 * callback held by CSharedGlobals. That path is kept in a static member shared by all instances:
 * the constructor and Reload clear and refill it, and FlushKey relies on the last value set.
 */
#include "morrowfen/settings/PreferenceKey.h"

#include "morrowfen/objectmodel/SharedGlobals.h"

QString PreferenceKey::m_applicationRoot;

PreferenceKey::PreferenceKey(QvRegRoot eRoot, const QString& strName, bool bCreate)
{
    m_applicationRoot.clear();
    Init(eRoot, strName, bCreate);
}

void PreferenceKey::Init(QvRegRoot eRoot, const QString& strName, bool bCreate)
{
    // Nothing is reported on failure: without the callback, or when a key cannot be opened, the
    // method returns and this object's own key is not assigned.
    PFNGetRegCurrentProfileRoot pfnProfileRoot = CSharedGlobals::GetPFNGetRegCurrentProfileRoot();
    if (!pfnProfileRoot)
        return;
    QString strRoot;
    pfnProfileRoot(strRoot);
    m_applicationRoot = strRoot;

    QvRegKey profile;
    QvRegKey key;
    const long nResult =
        bCreate ? profile.Create(eRoot, m_applicationRoot) : profile.Open(eRoot, m_applicationRoot);
    if (nResult != kRegOk)
        return;
    if ((bCreate ? key.Create(profile, strName) : key.Open(profile, strName)) == kRegOk)
        QvRegKey::operator=(key);
}

void PreferenceKey::Reload(QvRegRoot eRoot, const QString& strName, bool bCreate)
{
    m_applicationRoot.clear();
    Init(eRoot, strName, bCreate);
}

long PreferenceKey::FlushKey(QvRegRoot eRoot, const QString& strName)
{
    QvRegKey profile;
    long nResult = profile.Open(eRoot, m_applicationRoot);
    if (nResult != kRegOk)
        return nResult;
    // Deletes the key with everything below it, then creates it again empty and makes this object
    // refer to the new one. The result of the deletion is not checked; the one returned is that of
    // Create.
    profile.RecurseDeleteKey(strName);
    QvRegKey key;
    nResult = key.Create(profile, strName);
    if (nResult == kRegOk)
        QvRegKey::operator=(key);
    return nResult;
}
