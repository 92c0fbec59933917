/*
 * Asks a server over HTTPS for a newer version and turns the page title it answers with into a
 * checked result. BuildQueryUrl makes the address, HttpGetPageTitle fetches the page and cuts out
 * the title's raw bytes, and ParseQueryAnswer decodes and judges them. The functions share no
 * state, and each step treats its input as possibly malformed: sizes, encoding, JSON form and the
 * download host are checked before a NewVersion result is returned.
 */
#include "skiffgate/launcher/OnlineQuery.h"

#include <QUrl>

#include <curl/curl.h>
#include <json/json.h>

#include <exception>
#include <memory>

// An empty result means that the base address is not valid https or names no host.
QString BuildQueryUrl(const QString& strBaseUrl, const QString& strGName, const QString& strCurVer,
                      const QString& strPlatform, const QString& strOsVersion)
{
    const QUrl base(strBaseUrl);
    if (!base.isValid() || base.scheme() != QLatin1String("https") || base.host().isEmpty())
        return QString();
    QString strBase = strBaseUrl;
    if (!strBase.endsWith(u'/'))
        strBase += u'/';
    const auto enc = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
    // The four values go into one arg() call, which fills all places at once; chained calls could
    // take a "%20" from an encoded value for a place marker. The base address is joined outside
    // arg() for the same reason.
    return strBase + QStringLiteral("QueryNewUpgrade.aspx?&p=%1&v=%2&c=%3&r=%4")
                         .arg(enc(strGName), enc(strCurVer), enc(strPlatform), enc(strOsVersion));
}

QByteArray ExtractPageTitle(const QByteArray& body)
{
    static const char kTag[] = "title>";
    const qsizetype n = body.size();
    for (qsizetype i = 0; i < n; ++i)
    {
        if (body[i] != '<')
            continue;
        qsizetype j = 0;
        // Compares up to six bytes after the '<' and stops at the end of the body, so a page cut
        // off within the tag is not read past its end.
        while (j < 6 && i + 1 + j < n && body[i + 1 + j] == kTag[j])
            ++j;
        if (j < 6)
            continue; // the breaking byte is looked at again by the loop
        // Seven bytes are skipped: the '<' and the six of "title>". In "<title>ab</title>" found
        // at 0, the text runs from 7 to 9.
        const qsizetype nStart = i + 7;
        // Without a closing '<' the title runs to the end of the body.
        qsizetype nEnd = body.indexOf('<', nStart);
        if (nEnd < 0)
            nEnd = n;
        return body.mid(nStart, nEnd - nStart);
    }
    return QByteArray();
}

namespace
{
struct Body
{
    QByteArray m_bytes;
    int64_t m_nMax = 0;
    bool m_bTooLong = false;
};

// Collects the page for libcurl. A return value other than the number of bytes offered makes
// libcurl abort the transfer, which is how an overlong page is stopped early.
size_t OnBody(char* pData, size_t nSize, size_t nCount, void* pUser)
{
    auto* pBody = static_cast<Body*>(pUser);
    const size_t nBytes = nSize * nCount;
    // Checked before appending, so the buffer never exceeds the limit: with 65000 bytes stored and
    // a limit of 65536, a piece of 1000 is refused whole, while a page of exactly 65536 bytes
    // passes.
    if (pBody->m_bytes.size() + int64_t(nBytes) > pBody->m_nMax)
    {
        pBody->m_bTooLong = true;
        return 0;
    }
    pBody->m_bytes.append(pData, qsizetype(nBytes));
    return nBytes;
}
} // namespace

int HttpGetPageTitle(const QString& strUrl, QByteArray& title, const CPageFetchOptions& options)
{
    title.clear();
    if (!strUrl.startsWith(QLatin1String("https://")))
        return 22;
    std::unique_ptr<CURL, void (*)(CURL*)> pCurl(curl_easy_init(), curl_easy_cleanup);
    if (!pCurl)
        return 22;
    CURL* c = pCurl.get();
    Body body;
    body.m_nMax = options.m_nMaxBodyBytes;
    const QByteArray url = strUrl.toUtf8();
    const QByteArray ca = options.m_strCaFile.toLocal8Bit();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are followed, so they need their own limit to https; otherwise one could lead to
    // another scheme.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(c, CURLOPT_TIMEOUT, options.m_nTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.m_nTimeoutSeconds);
    // Keeps libcurl from using signals for its timeouts, which could disturb other threads of the
    // program.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(c);
    // Must come before the test of rc: the aborted transfer also makes rc an error, and 3 would be
    // reported as 22.
    if (body.m_bTooLong)
        return 3;
    long nStatus = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &nStatus);
    if (rc != CURLE_OK || nStatus != 200)
        return 22;
    title = ExtractPageTitle(body.m_bytes);
    return 0;
}

// Decodes one character per round; the lead byte sets the number of continuation bytes and the
// smallest value that length may carry. On false, out may hold the characters decoded so far.
bool Utf8ToUtf16(const QByteArray& bytes, QString& out)
{
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;)
    {
        const unsigned char b = p[i];
        int nMore = 0;
        char32_t cp = 0;
        char32_t nMin = 0;
        if (b < 0x80)
        {
            out.append(QChar(b));
            ++i;
            continue;
        }
        if ((b & 0xE0) == 0xC0)
            nMore = 1, cp = b & 0x1F, nMin = 0x80;
        else if ((b & 0xF0) == 0xE0)
            nMore = 2, cp = b & 0x0F, nMin = 0x800;
        else if ((b & 0xF8) == 0xF0)
            nMore = 3, cp = b & 0x07, nMin = 0x10000;
        else
            return false; // a continuation byte or a 5- or 6-byte lead
        // The last continuation byte sits at i + nMore and must lie inside the buffer; a sequence
        // cut off at the end fails here.
        if (i + nMore >= n)
            return false;
        for (int k = 1; k <= nMore; ++k)
        {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            // Each byte adds six bits: E2 82 AC starts with 0x2, grows to 0x82 and ends as 0x20AC.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // The nMin test refuses overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes
        // must reach.
        if (cp < nMin || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x10000)
        {
            out.append(QChar::highSurrogate(cp));
            out.append(QChar::lowSurrogate(cp));
        }
        else
            out.append(QChar(char16_t(cp)));
        i += nMore + 1;
    }
    return true;
}

QString AnswerLetters(const QString& strText)
{
    QString strLetters;
    for (const QChar ch : strText)
        if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z'))
            strLetters.append(ch);
    return strLetters;
}

namespace
{
// Reads one text member. A missing member and a JSON null look alike: both pass when the member is
// optional, leaving out as it was. Another type, bad UTF-8 or too many UTF-16 units fails.
bool MemberText(const Json::Value& root, const char* pszName, bool bRequired, QString& out)
{
    const Json::Value& v = root[pszName];
    if (v.isNull())
        return !bRequired;
    if (!v.isString())
        return false;
    const std::string s = v.asString();
    if (!Utf8ToUtf16(QByteArray(s.data(), qsizetype(s.size())), out))
        return false;
    return out.size() <= (std::string_view(pszName) == "UpgradeURL" ? kMaxUrlChars : kMaxMemberChars);
}
} // namespace

CQueryResult ParseQueryAnswer(const QByteArray& title, const QString& strAllowedHost)
{
    CQueryResult result;
    QString strText;
    if (!Utf8ToUtf16(title, strText) || strText.size() > kMaxAnswerChars)
        return result;
    // Keywords are compared by letters alone, so spaces, digits or punctuation around them do not
    // matter: " Already-New. " still reads as "AlreadyNew". A JSON answer keeps its member names
    // as letters and so goes on to the reader.
    const QString strLetters = AnswerLetters(strText);
    if (strLetters.isEmpty())
        return result;
    if (strLetters == QLatin1String("NotSupport") || strLetters == QLatin1String("AlreadyNew"))
    {
        result.m_eKind = QueryAnswer::Keyword;
        return result;
    }
    Json::CharReaderBuilder builder;
    builder["strictRoot"] = true;
    builder["allowComments"] = false;
    builder["failIfExtra"] = true;
    builder["rejectDupKeys"] = true;
    // The answer is one flat object; the reader throws rather than fails on deeper nesting.
    builder["stackLimit"] = kMaxAnswerNesting;
    std::unique_ptr<Json::CharReader> pReader(builder.newCharReader());
    Json::Value root;
    std::string strErrors;
    try
    {
        // strictRoot still lets an array through; isObject() refuses it here, since looking up a
        // member by name in an array would throw outside this try block.
        if (!pReader->parse(title.constData(), title.constData() + title.size(), &root, &strErrors) ||
            !root.isObject())
            return result;
    }
    catch (const std::exception&)
    {
        return result;
    }
    // Filled apart from result, so a refusal halfway returns None with all texts empty.
    CQueryResult found;
    if (!MemberText(root, "Version", true, found.m_strVersion) || found.m_strVersion.trimmed().isEmpty() ||
        !MemberText(root, "UpgradeURL", true, found.m_strUpgradeUrl) ||
        !MemberText(root, "ReleaseDate", false, found.m_strReleaseDate) ||
        !MemberText(root, "ReleaseNote", false, found.m_strReleaseNote))
        return result;
    const QUrl url(found.m_strUpgradeUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty() ||
        url.host().compare(strAllowedHost, Qt::CaseInsensitive) != 0 || strAllowedHost.isEmpty())
        return result;
    found.m_eKind = QueryAnswer::NewVersion;
    return found;
}
