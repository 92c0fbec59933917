#include "platform/logdb/LogDb.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace
{
QvLogDb::Factory& InstalledFactory()
{
    static QvLogDb::Factory factory;
    return factory;
}
} // namespace

std::unique_ptr<QvLogDb> QvLogDb::Make(const std::string& strLocation, const std::string& strWaitFolder)
{
    const Factory& factory = InstalledFactory();
    if (factory)
        return factory();
    return QvIsServerLogLocation(strLocation) ? QvMakePostgresLogDb(strWaitFolder) : QvMakeSqliteLogDb();
}

bool QvIsServerLogLocation(const std::string& strLocation)
{
    return strLocation.rfind("postgresql://", 0) == 0 || strLocation.rfind("postgres://", 0) == 0;
}

std::string QvMaskLogLocation(const std::string& strLocation)
{
    if (!QvIsServerLogLocation(strLocation))
        return strLocation;
    std::string strMasked = strLocation;
    const size_t nStart = strMasked.find("://") + 3;
    const size_t nQuery = strMasked.find('?', nStart);
    // The authority ends at the first slash or question mark; its user part at the last '@' before it.
    const size_t nAuthorityEnd = std::min(strMasked.find('/', nStart), nQuery);
    const size_t nAt = strMasked.rfind('@', nAuthorityEnd == std::string::npos ? std::string::npos
                                                                                 : nAuthorityEnd - 1);
    if (nAt != std::string::npos && nAt >= nStart)
    {
        const size_t nColon = strMasked.find(':', nStart);
        if (nColon != std::string::npos && nColon < nAt)
            strMasked.replace(nColon + 1, nAt - nColon - 1, "***");
    }
    size_t nParam = strMasked.find('?', nStart);
    while (nParam != std::string::npos)
    {
        const size_t nName = nParam + 1;
        const size_t nEnd = strMasked.find('&', nName);
        const size_t nEquals = strMasked.find('=', nName);
        if (nEquals != std::string::npos && (nEnd == std::string::npos || nEquals < nEnd))
        {
            std::string strName = strMasked.substr(nName, nEquals - nName);
            for (char& c : strName)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (strName == "password")
            {
                strMasked.replace(nEquals + 1, (nEnd == std::string::npos ? strMasked.size() : nEnd) - nEquals - 1,
                                  "***");
            }
        }
        nParam = strMasked.find('&', nName);
    }
    return strMasked;
}

void QvLogDb::SetFactory(Factory factory)
{
    InstalledFactory() = std::move(factory);
}
