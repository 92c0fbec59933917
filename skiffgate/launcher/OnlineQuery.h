#pragma once

#include <QByteArray>
#include <QString>

// The online version query: the server answers in the title of a page, either a keyword or a JSON object
// naming the newest version and its download page.

struct CPageFetchOptions
{
    // Certificates to trust instead of the system's (tests trust only their own).
    QString m_strCaFile;
    long m_nTimeoutSeconds = 20;
    // A longer page is not the server's answer.
    int64_t m_nMaxBodyBytes = 64 * 1024;
};

// The query's address: the base address followed by "QueryNewUpgrade.aspx?&p=..&v=..&c=..&r=..", each value
// percent-encoded. Empty unless the base address is https.
QString BuildQueryUrl(const QString& strBaseUrl, const QString& strGName, const QString& strCurVer,
                      const QString& strPlatform, const QString& strOsVersion);

// The bytes of the first "<title>" element (lower case, exact) up to the next '<'; empty without one.
QByteArray ExtractPageTitle(const QByteArray& body);

// GETs the https page (no other scheme, also after redirects) and returns its title: 0 done (the title may
// be empty), 22 no connection or no answer, 3 the page was longer than allowed.
int HttpGetPageTitle(const QString& strUrl, QByteArray& title, const CPageFetchOptions& options = {});

// Strict UTF-8: false for a malformed, overlong or surrogate form or a code point beyond U+10FFFF;
// characters beyond the Basic Multilingual Plane become surrogate pairs.
bool Utf8ToUtf16(const QByteArray& bytes, QString& out);

// The ASCII letters of the text, in order.
QString AnswerLetters(const QString& strText);

enum class QueryAnswer
{
    None,      // empty, unreadable, not the server's answer
    Keyword,   // "NotSupport" or "AlreadyNew"
    NewVersion // a valid notice
};

struct CQueryResult
{
    QueryAnswer m_eKind = QueryAnswer::None;
    QString m_strVersion;
    QString m_strReleaseDate;
    QString m_strReleaseNote;
    QString m_strUpgradeUrl;
};

// Reads the title: a keyword, or a JSON object with a string "Version" and an https "UpgradeURL" on the
// allowed host; anything else (also what the JSON reader cannot read, however it fails) is no answer.
CQueryResult ParseQueryAnswer(const QByteArray& title, const QString& strAllowedHost);

// The longest text a title, a member or the address may have.
inline constexpr int kMaxAnswerChars = 4096;
inline constexpr int kMaxMemberChars = 259;
inline constexpr int kMaxUrlChars = 2048;
// The deepest nesting of arrays and objects the answer is read with.
inline constexpr int kMaxAnswerNesting = 16;
