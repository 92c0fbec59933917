/*
 * Converts between the values of a watermark record and the texts, colours and file filters its
 * pages show. The functions keep no state and mostly come in pairs, one reading what a control
 * holds and one producing it, so a unit factor changed on one side must change on the other. For
 * sizes and offsets that factor is 10 per millimetre or 254 per inch. In scale and size, 0 stands
 * for the automatic text.
 */
#include "corvane/dialogs/output/WaterMarkLogic.h"

#include "corvane/dialogs/output/OutputUnits.h"
#include "morrowfen/objectmodel/QvNumber.h"

#include <algorithm>
#include <cstdint>

namespace WaterMarkLogic
{
QString NextName(const QStringList& names, const QString& strBase)
{
    // Below 0 means that no name matched, which differs from a match counting 0. With base "W",
    // the names "W", "W3" and "W3a" count 0, 3 and nothing, so the result is "W4".
    int64_t nLargest = -1;
    for (const QString& strName : names)
    {
        if (!strName.startsWith(strBase))
            continue;
        QString strRest = strName.mid(strBase.size());
        // Trailing spaces do not make a name different: "W3 " still counts 3.
        while (strRest.endsWith(u' '))
            strRest.chop(1);
        bool bDigits = true;
        for (const QChar c : strRest)
            bDigits = bDigits && c >= u'0' && c <= u'9';
        if (!bDigits)
            continue;
        // A run of digits too long for any number still counts, one below the largest so the next fits.
        nLargest = std::max(nLargest, std::min(QvNumber::LeadingInt64(strRest), INT64_MAX - 1));
    }
    return nLargest < 0 ? strBase : strBase + QString::number(nLargest + 1);
}

int CheckRename(const QStringList& labels, int nIndex, const QString& strNew)
{
    // An unchanged label is settled before the search for duplicates, so it is refused silently
    // even if another tab carries the same text.
    if (strNew.isEmpty() || strNew.compare(QStringLiteral("  +  "), Qt::CaseInsensitive) == 0 ||
        (nIndex >= 0 && nIndex < labels.size() && strNew == labels[nIndex]))
        return 1;
    for (int i = 0; i < labels.size(); ++i)
    {
        if (i != nIndex && labels[i] == strNew)
            return 2;
    }
    return 0;
}

QString PictureLabel(const QString& strPath)
{
    if (strPath.size() < 37)
        return strPath;
    QString strEnd = strPath.right(32);
    qsizetype nSeparator = -1;
    for (qsizetype i = 0; i < strEnd.size(); ++i)
    {
        if (strEnd[i] == u'/' || strEnd[i] == u'\\')
        {
            nSeparator = i;
            break;
        }
    }
    // The cut falls on the first separator within the last 32 characters. At index 5 the label is
    // "..." and the remaining 27; at index 0, or with no separator, all 32 stay.
    if (nSeparator > 0)
        strEnd = strEnd.mid(nSeparator);
    return QStringLiteral("...") + strEnd;
}

int ScaleFromText(const QString& strText, const QString& strAutomatic)
{
    if (strText == strAutomatic)
        return 0;
    QString str = strText;
    str.replace(u'%', u' ');
    return QvNumber::LeadingInt(str);
}

QString ScaleText(int nScale, const QString& strAutomatic)
{
    return nScale > 0 ? QString::asprintf("%d%%", nScale) : strAutomatic;
}

int SizeFromText(const QString& strText, int nUnits, const QString& strAutomatic)
{
    if (strText == strAutomatic)
        return 0;
    const double d = OutputUnits::TextToDouble(strText);
    // 12 mm is stored as 120, and 0.5 inch as 127.
    return QvNumber::ToInt(nUnits == OutputUnits::kMetric ? d * 10 : d * 254, 0);
}

QString SizeText(int nSize, int nUnits, const QString& strAutomatic)
{
    if (nSize <= 0)
        return strAutomatic;
    // Metric sizes show whole millimetres, so a stored 123 shows as "12"; inches keep two
    // decimals.
    return nUnits == OutputUnits::kMetric ? QString::asprintf("%.0lf", nSize / 10.0)
                                          : QString::asprintf("%.2f", nSize / 254.0);
}

int OffsetFromText(const QString& strText, int nUnits)
{
    const double d = OutputUnits::TextToDouble(strText);
    return QvNumber::ToInt(nUnits == OutputUnits::kMetric ? d * 10 : d * 254, 0);
}

QString OffsetText(int nOffset, int nUnits)
{
    return nUnits == OutputUnits::kMetric ? QString::asprintf("%.1lf", nOffset / 10.0)
                                          : QString::asprintf("%.2lf", nOffset / 254.0);
}

QString GapValueFromText(const QString& strText, int nKind, int nUnits, const QString& strSuffix)
{
    QString str = strText;
    // The unit has to go before the digit check below, which would take its letters for a text
    // that is no number.
    if (nKind == kFixedGap && str.endsWith(strSuffix))
        str.chop(strSuffix.size());
    str = str.trimmed();
    bool bNumber = true;
    for (const QChar c : str)
        bNumber = bNumber && ((c >= u'0' && c <= u'9') || c == u'.');
    if (!bNumber)
        return nKind == kFixedGap ? QStringLiteral("12") : QString::asprintf("%5.2f", 3.0);
    // Fixed gaps are stored in millimetres whatever the unit shown: 0.5 inch becomes "12.70", and
    // GapTextOf divides by 25.4 again.
    if (nKind == kFixedGap && nUnits != OutputUnits::kMetric)
        return QString::asprintf("%5.2f", OutputUnits::TextToDouble(str) * 25.4);
    return str;
}

QString GapTextOf(const QString& strValue, int nKind, int nUnits, const QString& strSuffix)
{
    if (nKind == kFixedGap)
    {
        QString str = strValue;
        if (nUnits != OutputUnits::kMetric)
            str = QString::asprintf("%5.2f", OutputUnits::TextToDouble(strValue) / 25.4);
        return str + strSuffix;
    }
    if (nKind == kMultipleGap)
        return strValue;
    return QString();
}

unsigned ColorToRgb(int nColor)
{
    const unsigned c = static_cast<unsigned>(nColor);
    // Swaps the lowest and third bytes and keeps the middle one: 0x0000ff becomes 0xff0000.
    // RgbToColor does the same swap, so the two undo each other.
    return ((c & 0xff) << 16) | (c & 0xff00) | ((c >> 16) & 0xff);
}

int RgbToColor(unsigned nRgb)
{
    return static_cast<int>(((nRgb & 0xff) << 16) | (nRgb & 0xff00) | ((nRgb >> 16) & 0xff));
}

QString QtFilter(const QString& strMfcFilter)
{
    const QStringList parts = strMfcFilter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    {
        // The closing "||" splits into empty parts, and the first empty description ends the list.
        if (parts[i].isEmpty())
            break;
        QString strDescription = parts[i];
        const qsizetype nParen = strDescription.indexOf(u'(');
        if (nParen > 0)
            strDescription = strDescription.left(nParen).trimmed();
        QString strPatterns = parts[i + 1];
        strPatterns.replace(u';', u' ');
        filters.append(strDescription + QStringLiteral(" (") + strPatterns + u')');
    }
    return filters.join(QStringLiteral(";;"));
}
} // namespace WaterMarkLogic
