#include "platform/logdb/LogDb.h"

#include <utility>

namespace
{
QvLogDb::Factory& InstalledFactory()
{
    static QvLogDb::Factory factory;
    return factory;
}
} // namespace

std::unique_ptr<QvLogDb> QvLogDb::Make()
{
    const Factory& factory = InstalledFactory();
    return factory ? factory() : QvMakeSqliteLogDb();
}

void QvLogDb::SetFactory(Factory factory)
{
    InstalledFactory() = std::move(factory);
}
