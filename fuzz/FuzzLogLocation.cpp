// The print log's location masking against libpq's own reading of the location: whatever libpq takes for
// the password of a location is gone from the masked one (libpq reads no password there, or the stars), and
// where the location's authority is plain (one '@' at most, no bracketed address) the masked one names the
// same server, port, database and user. With several '@' libpq ends the user part at the first and the
// masking at the last, so that a password with an unescaped '@' is hidden whole.
#include "platform/logdb/LogDb.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace
{
// The options libpq reads from a location, by keyword; false when it cannot read it.
bool Read(const std::string& strLocation, std::map<std::string, std::string>& options)
{
    char* pszError = nullptr;
    PQconninfoOption* pOptions = PQconninfoParse(strLocation.c_str(), &pszError);
    PQfreemem(pszError);
    if (pOptions == nullptr)
        return false;
    for (PQconninfoOption* p = pOptions; p->keyword; ++p)
    {
        if (p->val)
            options[p->keyword] = p->val;
    }
    PQconninfoFree(pOptions);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::string strLocation(reinterpret_cast<const char*>(pData), std::min<size_t>(nSize, 2048));
    if (strLocation.find('\0') != std::string::npos)
        return 0;
    if (!QvIsServerLogLocation(strLocation))
        strLocation = "postgresql://" + strLocation;
    const std::string strMasked = QvMaskLogLocation(strLocation);
    std::map<std::string, std::string> original, masked;
    if (!Read(strLocation, original))
        return 0;
    const size_t nStart = strLocation.find("://") + 3;
    // As libpq reads it: up to the first slash, a '?' before it included.
    const std::string strAuthority = strLocation.substr(nStart, strLocation.find('/', nStart) - nStart);
    // Bracketed addresses may hold what reads as a query elsewhere: the masking may hide more there.
    const bool bPlain = std::count(strAuthority.begin(), strAuthority.end(), '@') <= 1 &&
                        strAuthority.find('[') == std::string::npos;
    if (!Read(strMasked, masked))
    {
        // Masking never makes a plain location that libpq reads one that it cannot.
        if (bPlain)
            std::abort();
        return 0;
    }
    const auto password = masked.find("password");
    if (password != masked.end() && !password->second.empty() && password->second != "***")
        std::abort();
    if (!bPlain)
        return 0;
    for (const char* pszKeyword : {"host", "hostaddr", "port", "dbname", "user", "passfile", "sslmode"})
    {
        const auto a = original.find(pszKeyword);
        const auto b = masked.find(pszKeyword);
        if ((a == original.end()) != (b == masked.end()) || (a != original.end() && a->second != b->second))
            std::abort();
    }
    // Every password libpq reads is among those the location is searched for in messages.
    if (const auto it = original.find("password"); it != original.end() && !it->second.empty())
    {
        bool bListed = false;
        for (const std::string& strSecret : QvLogLocationPasswords(strLocation))
            bListed = bListed || strSecret == it->second || strSecret.find('%') != std::string::npos;
        if (!bListed)
            std::abort();
    }
    return 0;
}
