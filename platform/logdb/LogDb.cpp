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

bool QvLogDb::InsertJobOnce(const std::vector<QvLogRow>& rows)
{
    if (rows.empty())
        return true;
    const std::string& strJob = rows.front().strJob;
    if (!strJob.empty())
    {
        std::vector<QvLogRow> logged;
        if (!Select(QvLogFilter(), logged) || !SelectWaiting(QvLogFilter(), logged))
            return false;
        if (std::any_of(logged.begin(), logged.end(),
                        [&](const QvLogRow& row) { return row.strJob == strJob; }))
            return true;
    }
    return InsertTogether(rows);
}

bool QvIsServerLogLocation(const std::string& strLocation)
{
    return strLocation.rfind("postgresql://", 0) == 0 || strLocation.rfind("postgres://", 0) == 0;
}

namespace
{
// Where libpq takes a location's query to begin, its host list read from nHosts on: a bracketed address
// may hold a '?' that is not the query's.
size_t QueryStart(const std::string& strLocation, size_t nHosts)
{
    size_t n = nHosts;
    do
    {
        if (n < strLocation.size() && strLocation[n] == ',')
            ++n;
        if (n < strLocation.size() && strLocation[n] == '[')
        {
            n = strLocation.find(']', n);
            if (n == std::string::npos)
                return strLocation.find('?', nHosts);
            ++n;
        }
        else
        {
            n = strLocation.find_first_of(":/?,", n);
        }
        if (n != std::string::npos && strLocation[n] == ':')
            n = strLocation.find_first_of("/?,", n);
    } while (n != std::string::npos && strLocation[n] == ',');
    if (n != std::string::npos && strLocation[n] == '/')
        n = strLocation.find('?', n);
    if (n != std::string::npos && strLocation[n] != '?')
        return std::string::npos;
    return n;
}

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
    size_t nHosts = nStart;
    if (bUserPart)
    {
        const size_t nHostEnd = strLocation.find_first_of("/?", nAt + 1);
        const size_t nLastAt =
            strLocation.rfind('@', nHostEnd == std::string::npos ? std::string::npos : nHostEnd - 1);
        const size_t nColon = strLocation.find(':', nStart);
        if (nColon != std::string::npos && nColon < nAt)
            ranges.emplace_back(nColon + 1, nLastAt - nColon - 1);
        nHosts = nAt + 1;
    }
    const size_t nQuery = QueryStart(strLocation, nHosts);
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
    // Hiding a password that holds '@' or '[' can change how the rest is read: mask again until nothing
    // more is found.
    std::string strMasked = strLocation;
    // Without a user part, a '/' hidden in a password can have been what kept a later '@' from starting one:
    // such '@' are then written as libpq decodes them back.
    const size_t nStart = strLocation.find("://") + 3;
    const size_t nAt = strLocation.find('@', nStart);
    if (QvIsServerLogLocation(strLocation) && nAt != std::string::npos && strLocation.find('/', nStart) < nAt)
    {
        const auto ranges = PasswordRanges(strLocation);
        const bool bSlashHidden = std::any_of(ranges.begin(), ranges.end(), [&](const auto& range) {
            return strLocation.find('/', range.first) < range.first + range.second;
        });
        const size_t nQuery = QueryStart(strLocation, nStart);
        if (bSlashHidden && nQuery != std::string::npos)
        {
            strMasked = strLocation.substr(0, nQuery);
            for (size_t n = nQuery; n < strLocation.size(); ++n)
                strMasked += strLocation[n] == '@' ? std::string("%40") : std::string(1, strLocation[n]);
        }
    }
    for (int nRound = 0; nRound < 4; ++nRound)
    {
        std::string strNext = strMasked;
        const auto ranges = PasswordRanges(strMasked);
        // From the last, so that the earlier places stay where they are.
        for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
            strNext.replace(it->first, it->second, "***");
        if (strNext == strMasked)
            break;
        strMasked = std::move(strNext);
    }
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
