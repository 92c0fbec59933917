/*
 * Translates between stored lengths and dialog texts, and between print precisions and their texts
 * and levels. The functions keep no state: the caller passes the unit system with each length, and
 * a value other than kImperial counts as metric.
 */
#include "corvane/dialogs/output/OutputUnits.h"

#include "morrowfen/objectmodel/QvNumber.h"

#include <cmath>

namespace OutputUnits
{
QString FormatTenths(int nTenths, int nUnits)
{
    // Two decimals of an inch are coarser than a tenth of a millimetre: 2970 shows as 11.69, which
    // ReadTenths takes back as 2969.
    if (nUnits == kImperial)
        return QvNumber::FormatFixed(nTenths * 0.1 / 25.4, 2);
    return QvNumber::FormatFixed(nTenths * 0.1, 1);
}

int ReadTenths(const QString& strText, int nUnits)
{
    const double d = TextToDouble(strText);
    return QvNumber::ToInt(nUnits == kImperial ? d * 254.0 : d * 10.0, 0);
}

bool ReadMarginTenths(const QString& strText, int nUnits, int& nTenths)
{
    const double d = TextToDouble(strText);
    return QvNumber::TruncateToInt(nUnits == kImperial ? d * 254.0 : d * 10.0, nTenths);
}

bool ReadMillimetreMarginTenths(const QString& strText, int nUnits, int& nTenths)
{
    const double d = TextToDouble(strText);
    // Half an inch is 12.7 mm, cut to 12 and stored as 120; ReadMarginTenths would give 127.
    const double dMillimetres = nUnits == kImperial ? std::trunc(d * 25.4) : d;
    return QvNumber::TruncateToInt(dMillimetres * 10.0, nTenths);
}

QString FormatGap(int nMillimetres, int nUnits)
{
    if (nUnits == kImperial)
        return QvNumber::FormatFixed(nMillimetres / 25.4, 2);
    return QvNumber::FormatInt(nMillimetres);
}

int ReadGap(const QString& strText, int nUnits)
{
    const double d = TextToDouble(strText);
    return QvNumber::ToInt(nUnits == kImperial ? d * 25.4 : d, 0);
}

QString UnitLabel(int nUnits)
{
    return nUnits == kImperial ? QStringLiteral("inch") : QStringLiteral("mm");
}

QString PrecisionText(int nPrecision, int nUnits)
{
    if (nPrecision <= 0)
        nPrecision = 1;
    if (nUnits == kImperial)
        return QvNumber::FormatFixed(1.0 / (nPrecision * 25.4), 3) + QStringLiteral("inch");
    return QvNumber::FormatFixed(1.0 / nPrecision, 2) + QStringLiteral("MM");
}

bool IsSizeText(const QString& strText)
{
    int nPoints = 0;
    for (qsizetype i = 0; i < strText.size(); ++i)
    {
        const QChar c = strText.at(i);
        // isDigit also accepts digits of other scripts, hence the ASCII bound.
        if (c.isDigit() && c.unicode() < 128)
            continue;
        if (c == u'.')
        {
            if (++nPoints > 1)
                return false;
            continue;
        }
        if ((c == u'+' || c == u'-') && i == 0)
            continue;
        return false;
    }
    // An empty text passes too and is later read as 0.
    return true;
}

double TextToDouble(const QString& strText)
{
    return QvNumber::LeadingDouble(strText);
}

bool IsNumber(const QString& strText)
{
    double d = 0;
    return QvNumber::WholeDouble(strText, d) && std::isfinite(d);
}

QString ShortNumber(double dValue)
{
    return QvNumber::FormatTrimmed(dValue, 6);
}

int PrecisionLevel(int nPrecision)
{
    // The bounds lie between the values of PrecisionOfLevel, so 32, 17 and 10 map back to levels
    // 0, 1 and 2.
    if (nPrecision <= 13)
        return 2;
    if (nPrecision <= 25)
        return 1;
    return 0;
}

int PrecisionOfLevel(int nLevel)
{
    static const int kPrecisions[] = {32, 17, 10};
    return nLevel >= 0 && nLevel < 3 ? kPrecisions[nLevel] : 17;
}
} // namespace OutputUnits
