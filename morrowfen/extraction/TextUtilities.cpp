#include "morrowfen/extraction/TextUtilities.h"

#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <QCollator>
#include <QLocale>

namespace
{
bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int Sign(int n)
{
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

const QCollator& UserCollator()
{
    thread_local QCollator collator = []
    {
        QCollator c(QLocale::system());
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

bool SameChar(QChar a, QChar b, bool bExact)
{
    return bExact ? a == b : a.toUpper() == b.toUpper();
}

// One element of a pattern against one character; pNext receives the position after the element. False
// when the character does not match or the element is malformed (a trailing '/', an open '[').
bool MatchElement(QChar ch, const QString& pattern, qsizetype p, bool bExact, qsizetype& pNext)
{
    const QChar c = pattern[p];
    if (c == QLatin1Char('/'))
    {
        pNext = p + 2;
        return p + 1 < pattern.size() && SameChar(ch, pattern[p + 1], bExact);
    }
    if (c == QLatin1Char('?'))
    {
        pNext = p + 1;
        return true;
    }
    if (c == QLatin1Char('#'))
    {
        pNext = p + 1;
        return IsDigit(ch);
    }
    if (c == QLatin1Char('['))
    {
        bool bMember = false;
        qsizetype q = p + 1;
        while (q < pattern.size())
        {
            QChar m = pattern[q];
            if (m == QLatin1Char(']'))
            {
                pNext = q + 1;
                return bMember;
            }
            if (m == QLatin1Char('/'))
            {
                if (++q >= pattern.size())
                    break;
                m = pattern[q];
            }
            bMember = bMember || SameChar(ch, m, bExact);
            ++q;
        }
        return false;
    }
    pNext = p + 1;
    return SameChar(ch, c, bExact);
}

// Every element but '*' takes exactly one character, so on a mismatch it is enough to let the last '*'
// take one more character: time grows with the product of the lengths, never exponentially, and patterns
// from definitions cannot exhaust the stack.
bool MatchFrom(const QString& text, const QString& pattern, bool bExact)
{
    qsizetype t = 0;
    qsizetype p = 0;
    qsizetype pStar = -1;
    qsizetype tStar = 0;
    while (t < text.size())
    {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        {
            pStar = p++;
            tStar = t;
            continue;
        }
        qsizetype pNext = 0;
        if (p < pattern.size() && MatchElement(text[t], pattern, p, bExact, pNext))
        {
            p = pNext;
            ++t;
            continue;
        }
        if (pStar < 0)
            return false;
        p = pStar + 1;
        t = ++tStar;
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}
} // namespace

QString NormalizeBlanks(const QString& str)
{
    QString out;
    out.reserve(str.size());
    bool bPendingBlank = false;
    for (QChar c : str)
    {
        if (c == QLatin1Char(' '))
        {
            bPendingBlank = !out.isEmpty();
            continue;
        }
        if (bPendingBlank)
            out += QLatin1Char(' ');
        bPendingBlank = false;
        out += c;
    }
    return out;
}

int MeaningCompare(const QString& a, const QString& b, int ignoreCase)
{
    const QString na = NormalizeBlanks(a);
    const QString nb = NormalizeBlanks(b);
    if (ignoreCase)
        return na.compare(nb, Qt::CaseInsensitive);
    return Sign(na.compare(nb, Qt::CaseSensitive));
}

int BlendCompare(const QString& a, const QString& b)
{
    return BlendCompare(a, b, UserCollator());
}

int BlendCompare(const QString& a0, const QString& b0, const QCollator& collator)
{
    // Views of the texts, not copies: sorting a task's labels compares them many times. Equal pieces
    // collate equal without asking the collator.
    const auto Collate = [&collator](QStringView x, QStringView y)
    { return x == y ? 0 : Sign(collator.compare(x, y)); };
    const QStringView a = QStringView(a0).trimmed();
    const QStringView b = QStringView(b0).trimmed();
    if (a.isEmpty())
        return b.isEmpty() ? 0 : -1;
    if (b.isEmpty())
        return 1;
    if (a.compare(b, Qt::CaseInsensitive) == 0)
        return 0;
    qsizetype i = 0, j = 0;
    for (;;)
    {
        const bool bDigitA = IsDigit(a[i]);
        const bool bDigitB = IsDigit(b[j]);
        if (bDigitA != bDigitB)
            return Collate(a.sliced(i), b.sliced(j));
        qsizetype ei = i, ej = j;
        while (ei < a.size() && IsDigit(a[ei]) == bDigitA)
            ++ei;
        while (ej < b.size() && IsDigit(b[ej]) == bDigitB)
            ++ej;
        if (bDigitA)
        {
            qsizetype si = i, sj = j;
            while (si < ei && a[si] == QLatin1Char('0'))
                ++si;
            while (sj < ej && b[sj] == QLatin1Char('0'))
                ++sj;
            if (ei - si != ej - sj)
                return ei - si > ej - sj ? 1 : -1;
            for (; si < ei; ++si, ++sj)
            {
                if (a[si] != b[sj])
                    return a[si] > b[sj] ? 1 : -1;
            }
        }
        else
        {
            const int n = Collate(a.sliced(i, ei - i), b.sliced(j, ej - j));
            if (n != 0)
                return n;
        }
        i = ei, j = ej;
        if (i >= a.size())
            return j >= b.size() ? 0 : -1;
        if (j >= b.size())
            return 1;
    }
}

void ExtractFields(const QString& strExpression, QStringList& fields)
{
    qsizetype nOpen = strExpression.indexOf(QLatin1Char('['));
    while (nOpen >= 0)
    {
        const qsizetype nClose = strExpression.indexOf(QLatin1Char(']'), nOpen + 1);
        if (nClose < 0)
            return;
        const QString strName = strExpression.mid(nOpen + 1, nClose - nOpen - 1);
        if (!fields.contains(strName, Qt::CaseInsensitive))
            fields.append(strName);
        nOpen = strExpression.indexOf(QLatin1Char('['), nClose + 1);
    }
}

int IsVBAExpression(const QString& strText)
{
    const QString str = strText.trimmed();
    if (str.isEmpty())
        return 0;
    if (str.size() >= 2 && str[0] == QLatin1Char('['))
        return str.indexOf(QLatin1Char(']'), 1) == str.size() - 1 ? 0 : 1;
    return 1;
}

int IsSysField(const QString& strName)
{
    for (int i = 0; i < CSharedGlobals::GetSysFieldsCount(); ++i)
    {
        if (strName == CSharedGlobals::GetSysFieldAt(i).m_strKeyword)
            return 1;
    }
    return 0;
}

QString SysFieldLabel(const QString& strName)
{
    for (int i = 0; i < CSharedGlobals::GetSysFieldsCount(); ++i)
    {
        const _tagSysField field = CSharedGlobals::GetSysFieldAt(i);
        if (strName == field.m_strKeyword)
        {
            const QString strLabel = CResourceString(field.m_nStringId, field.m_strDisplayText);
            return strLabel.isEmpty() ? field.m_strDisplayText : strLabel;
        }
    }
    return {};
}

int WildcardMatch(const QString& strText, const QString& strPattern, uint16_t nFlags)
{
    return MatchFrom(strText, strPattern, (nFlags & 1) != 0) ? 1 : 0;
}

int IsNumericText(const QString& strText)
{
    qsizetype i = 0;
    if (i < strText.size() && (strText[i] == QLatin1Char('+') || strText[i] == QLatin1Char('-')))
        ++i;
    bool bPoint = false;
    for (; i < strText.size(); ++i)
    {
        const QChar c = strText[i];
        if (c == QLatin1Char('.'))
        {
            if (bPoint)
                return 0;
            bPoint = true;
        }
        else if (!IsDigit(c))
        {
            return 0;
        }
    }
    return 1;
}

void SplitPath(const QString& strPath, QString* pName, QString* pFolder)
{
    const qsizetype n = strPath.lastIndexOf(QLatin1Char('\\'));
    if (pName)
        *pName = n < 0 ? strPath : strPath.mid(n + 1);
    if (pFolder)
        *pFolder = n < 0 ? QString() : strPath.left(n);
}

void DoubleToString(double dValue, QString& strText, int nDecimals, int trimZeros)
{
    strText = nDecimals >= 0 ? QString::asprintf("%.*f", nDecimals, dValue) : QString::asprintf("%f", dValue);
    if (trimZeros && strText.contains(QLatin1Char('.')))
    {
        while (strText.endsWith(QLatin1Char('0')))
            strText.chop(1);
        if (strText.endsWith(QLatin1Char('.')))
            strText.chop(1);
    }
}
