/*
 * Holds the process's one current store behind a mutex. Callers receive shared ownership, so a
 * replaced store lives on while someone still holds it.
 */
#include "platform/registry/RegistryStore.h"

#include "platform/registry/FileRegistryStore.h"

#include <mutex>

namespace
{
std::mutex& CurrentLock()
{
    static std::mutex s_lock;
    return s_lock;
}
std::shared_ptr<QvRegistryStore>& CurrentStore()
{
    static std::shared_ptr<QvRegistryStore> s_pStore;
    return s_pStore;
}
} // namespace

std::shared_ptr<QvRegistryStore> QvRegistryStore::Current()
{
    std::lock_guard<std::mutex> guard(CurrentLock());
    if (!CurrentStore())
        CurrentStore() = std::make_shared<QvFileRegistryStore>(QvFileRegistryStore::DefaultPath());
    return CurrentStore();
}

void QvRegistryStore::SetCurrent(std::shared_ptr<QvRegistryStore> pStore)
{
    std::lock_guard<std::mutex> guard(CurrentLock());
    // A null pointer here makes the next Current() build the default file store afresh.
    CurrentStore() = std::move(pStore);
}
