#include "corvane/dialogs/output/OutputUnits.h"

#include <QRegularExpression>

namespace OutputUnits
{
QString FormatTenths(int nTenths, int nUnits)
{
    if (nUnits == kImperial)
        return QString::asprintf("%.2f", nTenths * 0.1 / 25.4);
    return QString::asprintf("%.1f", nTenths * 0.1);
}

int ReadTenths(const QString& strText, int nUnits)
{
    const double d = TextToDouble(strText);
    return static_cast<int>(nUnits == kImperial ? d * 254.0 : d * 10.0);
}

QString FormatGap(int nMillimetres, int nUnits)
{
    if (nUnits == kImperial)
        return QString::asprintf("%.2f", nMillimetres / 25.4);
    return QString::asprintf("%d", nMillimetres);
}

int ReadGap(const QString& strText, int nUnits)
{
    const double d = TextToDouble(strText);
    return static_cast<int>(nUnits == kImperial ? d * 25.4 : d);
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
        return QString::asprintf("%.3finch", 1.0 / (nPrecision * 25.4));
    return QString::asprintf("%.2fMM", 1.0 / nPrecision);
}

bool IsSizeText(const QString& strText)
{
    int nPoints = 0;
    for (qsizetype i = 0; i < strText.size(); ++i)
    {
        const QChar c = strText.at(i);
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
    return true;
}

double TextToDouble(const QString& strText)
{
    // The leading number only, whatever the user's locale.
    static const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    const QRegularExpressionMatch match = number.match(strText);
    return match.hasMatch() ? match.captured(0).trimmed().toDouble() : 0.0;
}

bool IsNumber(const QString& strText)
{
    bool bOk = false;
    strText.trimmed().toDouble(&bOk);
    return bOk;
}

QString ShortNumber(double dValue)
{
    QString str = QString::asprintf("%f", dValue);
    if (str.contains(u'.'))
    {
        while (str.endsWith(u'0'))
            str.chop(1);
        if (str.endsWith(u'.'))
            str.chop(1);
    }
    return str;
}

int PrecisionLevel(int nPrecision)
{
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
