#include "platform/logdb/LogDb.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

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

namespace
{
// Where a location holds passwords: the user part's after its colon, and each password= parameter's value;
// as (start, length) in the text, in order.
std::vector<std::pair<size_t, size_t>> PasswordRanges(const std::string& strLocation)
{
    std::vector<std::pair<size_t, size_t>> ranges;
    if (!QvIsServerLogLocation(strLocation))
        return ranges;
    const size_t nStart = strLocation.find("://") + 3;
    // libpq ends the user part at the first '@' before the first slash, whatever comes between (a '?' too).
    // The password is hidden from its colon to the last '@' of the host part after it, so that one holding
    // an unescaped '@' is hidden whole.
    const size_t nSlash = strLocation.find('/', nStart);
    const size_t nAt = strLocation.find('@', nStart);
    const bool bUserPart = nAt != std::string::npos && (nSlash == std::string::npos || nAt < nSlash);
    size_t nQuery = strLocation.find('?', nStart);
    if (bUserPart)
    {
        const size_t nHostEnd = strLocation.find_first_of("/?", nAt + 1);
        const size_t nLastAt =
            strLocation.rfind('@', nHostEnd == std::string::npos ? std::string::npos : nHostEnd - 1);
        const size_t nColon = strLocation.find(':', nStart);
        if (nColon != std::string::npos && nColon < nAt)
            ranges.emplace_back(nColon + 1, nLastAt - nColon - 1);
        nQuery = strLocation.find('?', nAt + 1);
    }
    for (size_t nParam = nQuery; nParam != std::string::npos;)
    {
        const size_t nName = nParam + 1;
        const size_t nEnd = strLocation.find('&', nName);
        const size_t nEquals = strLocation.find('=', nName);
        if (nEquals != std::string::npos && (nEnd == std::string::npos || nEquals < nEnd))
        {
            std::string strName = strLocation.substr(nName, nEquals - nName);
            for (char& c : strName)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (strName == "password")
                ranges.emplace_back(nEquals + 1,
                                    (nEnd == std::string::npos ? strLocation.size() : nEnd) - nEquals - 1);
        }
        nParam = nEnd;
    }
    return ranges;
}
} // namespace

std::string QvMaskLogLocation(const std::string& strLocation)
{
    std::string strMasked = strLocation;
    const auto ranges = PasswordRanges(strLocation);
    // From the last, so that the earlier places stay where they are.
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
        strMasked.replace(it->first, it->second, "***");
    return strMasked;
}

std::vector<std::string> QvLogLocationPasswords(const std::string& strLocation)
{
    std::vector<std::string> passwords;
    for (const auto& [nStart, nLength] : PasswordRanges(strLocation))
    {
        if (nLength > 0)
            passwords.push_back(strLocation.substr(nStart, nLength));
    }
    return passwords;
}

void QvLogDb::SetFactory(Factory factory)
{
    InstalledFactory() = std::move(factory);
}
