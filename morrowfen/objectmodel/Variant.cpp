#include "morrowfen/objectmodel/Variant.h"

#include "morrowfen/objectmodel/QvNumber.h"
#include "morrowfen/objectmodel/QvXml.h"

#include <QDate>

#include <cmath>
#include <limits>

namespace
{
// Day number of 1899-12-30, day 0 of a variant date.
constexpr int64_t kDateEpochJulianDay = 2415019;

// Booleans belong here because they are kept in m_n as -1 or 0. Currency also uses m_n but is left
// out, since its value is scaled by 10000.
bool IsIntegerType(VARENUM vt)
{
    switch (vt)
    {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
    case VT_BOOL:
        return true;
    default:
        return false;
    }
}

// A date counts as a real: its whole part is the day number and its fraction the time of day.
bool IsRealType(VARENUM vt)
{
    return vt == VT_R4 || vt == VT_R8 || vt == VT_DATE;
}

// The range of an integer type, as doubles for the range test of a rounded real.
bool IntegerRange(VARENUM vt, double& dMin, double& dMax)
{
    // The 64-bit maxima are not representable as doubles and round up to 2^63 and 2^64, so an
    // inclusive test against them is not exact. A type without a range, VT_BOOL among them, leaves
    // both outputs unset.
    switch (vt)
    {
    case VT_I1:
        dMin = -128.0, dMax = 127.0;
        return true;
    case VT_UI1:
        dMin = 0.0, dMax = 255.0;
        return true;
    case VT_I2:
        dMin = -32768.0, dMax = 32767.0;
        return true;
    case VT_UI2:
        dMin = 0.0, dMax = 65535.0;
        return true;
    case VT_I4:
    case VT_INT:
        dMin = -2147483648.0, dMax = 2147483647.0;
        return true;
    case VT_UI4:
    case VT_UINT:
        dMin = 0.0, dMax = 4294967295.0;
        return true;
    case VT_I8:
        dMin = -9223372036854775808.0, dMax = 9223372036854775807.0;
        return true;
    case VT_UI8:
        dMin = 0.0, dMax = 18446744073709551615.0;
        return true;
    default:
        return false;
    }
}

// n holds the raw 64 bits, so a negative n from an unsigned source means a value of 2^63 or more,
// which only VT_UI8 can take. The 64-bit targets are decided before the comparison in doubles,
// which is exact only for the narrower ranges.
bool FitsInteger(int64_t n, bool bUnsignedSource, VARENUM vt)
{
    if (vt == VT_UI8)
        return bUnsignedSource || n >= 0;
    if (bUnsignedSource && n < 0)
        return false;
    if (vt == VT_I8)
        return true;
    double dMin = 0, dMax = 0;
    IntegerRange(vt, dMin, dMax);
    return static_cast<double>(n) >= dMin && static_cast<double>(n) <= dMax;
}

QString DateText(double dDate)
{
    // The fraction counts forward from midnight whatever the sign of the day: 2.25 is 1900-01-01
    // 06:00:00 and -1.25 is 1899-12-29 06:00:00.
    const double dDay = std::trunc(dDate);
    int64_t nSeconds = std::llround(std::fabs(dDate - dDay) * 86400.0);
    int64_t nDay = static_cast<int64_t>(dDay);
    if (nSeconds >= 86400)
    {
        nSeconds -= 86400;
        nDay += dDate < 0 ? -1 : 1;
    }
    const QDate date = QDate::fromJulianDay(nDay + kDateEpochJulianDay);
    QString str = date.toString(QStringLiteral("yyyy-MM-dd"));
    // Midnight is written as the day alone.
    if (nSeconds != 0)
    {
        str += QString::asprintf(" %02d:%02d:%02d", int(nSeconds / 3600), int(nSeconds / 60 % 60),
                                 int(nSeconds % 60));
    }
    return str;
}

bool ParseDate(const QString& strText, double& dDate)
{
    const QString str = strText.trimmed();
    // Accepts a day, optionally followed by a time; runs of spaces between them are ignored.
    const QStringList parts = str.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 2)
        return false;
    QString strDay = parts[0];
    // Slashes are accepted as well, and month and day may have one digit: "2024/3/5" reads like
    // "2024-03-05".
    strDay.replace(QLatin1Char('/'), QLatin1Char('-'));
    const QDate date = QDate::fromString(strDay, QStringLiteral("yyyy-M-d"));
    if (!date.isValid())
        return false;
    double dTime = 0;
    if (parts.size() == 2)
    {
        const QStringList hms = parts[1].split(QLatin1Char(':'));
        if (hms.size() < 2 || hms.size() > 3)
            return false;
        // Seconds may be missing and then stay 0, so "14:30" is valid.
        int values[3] = {0, 0, 0};
        const int limits[3] = {23, 59, 59};
        for (int i = 0; i < hms.size(); ++i)
        {
            if (!QvNumber::WholeInt(hms[i], values[i]) || values[i] < 0 || values[i] > limits[i])
                return false;
        }
        dTime = (values[0] * 3600 + values[1] * 60 + values[2]) / 86400.0;
    }
    // 1899-12-29 is day -1, so with 06:00 the result is -1.25, the form that DateText reads back.
    const double dDay = static_cast<double>(date.toJulianDay() - kDateEpochJulianDay);
    // Before day 0 the time still counts forward from midnight, so it goes against the sign of the day.
    dDate = dDay < 0 ? dDay - dTime : dDay + dTime;
    return true;
}

bool ParseReal(const QString& strText, double& d)
{
    if (!QvXml::ParseDouble(strText, d))
        return false;
    // Infinities and NaN are refused, so a number read from text is finite. d may already hold the
    // refused value when this returns false.
    return std::isfinite(d);
}

// Besides the two words any number is accepted: "0" is false, "0.5" is true.
bool ParseBool(const QString& strText, bool& b)
{
    const QString str = strText.trimmed();
    if (str.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return b = true, true;
    if (str.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return b = false, true;
    double d = 0;
    if (!ParseReal(str, d))
        return false;
    b = d != 0.0;
    return true;
}

// Rounds half to even, the rounding of variant coercion.
double RoundHalfEven(double d)
{
    // nearbyint follows the current rounding mode, which is half to even by default: 2.5 gives 2
    // and 3.5 gives 4.
    return std::nearbyint(d);
}
} // namespace

QvVariant QvVariant::Null()
{
    QvVariant v;
    v.m_vt = VT_NULL;
    return v;
}

// A type that is not an integer type is replaced by VT_I8. Any non-zero boolean becomes -1; other
// values are stored without a range check.
QvVariant QvVariant::FromInteger(int64_t n, VARENUM vt)
{
    QvVariant v;
    v.m_vt = IsIntegerType(vt) ? vt : VT_I8;
    v.m_n = v.m_vt == VT_BOOL ? (n ? -1 : 0) : n;
    return v;
}

QvVariant QvVariant::FromDouble(double d, VARENUM vt)
{
    QvVariant v;
    v.m_vt = IsRealType(vt) ? vt : VT_R8;
    // Passing through float drops the digits a VT_R4 cannot hold, so equality compares what a
    // float would store.
    v.m_d = v.m_vt == VT_R4 ? static_cast<double>(static_cast<float>(d)) : d;
    return v;
}

// The amount is given in units of 1/10000: 125000 stands for 12.5.
QvVariant QvVariant::FromCurrency(int64_t nTenThousandths)
{
    QvVariant v;
    v.m_vt = VT_CY;
    v.m_n = nTenThousandths;
    return v;
}

void QvVariant::Clear()
{
    *this = QvVariant();
}

// Takes a plain integer so that a type number from outside can be tested before use. ConvertTo
// relies on it to refuse other types.
bool QvVariant::IsKnownType(int32_t vt)
{
    switch (vt)
    {
    case VT_EMPTY:
    case VT_NULL:
    case VT_CY:
    case VT_BSTR:
        return true;
    default:
        return IsIntegerType(static_cast<VARENUM>(vt)) || IsRealType(static_cast<VARENUM>(vt));
    }
}

// An empty value yields empty text; a null value has no text and returns false.
bool QvVariant::ToText(QString& str) const
{
    QvVariant v;
    if (!ConvertTo(VT_BSTR, v))
        return false;
    str = v.m_str;
    return true;
}

bool QvVariant::ToDouble(double& d) const
{
    QvVariant v;
    if (!ConvertTo(VT_R8, v))
        return false;
    d = v.m_d;
    return true;
}

bool QvVariant::ChangeType(VARENUM vt)
{
    QvVariant v;
    if (!ConvertTo(vt, v))
        return false;
    *this = v;
    return true;
}

bool QvVariant::ConvertTo(VARENUM vt, QvVariant& out) const
{
    // The same type is copied before any other test, so null to null succeeds, and so does a type
    // that IsKnownType refuses.
    if (vt == m_vt)
    {
        out = *this;
        return true;
    }
    if (!IsKnownType(vt) || !IsKnownType(m_vt))
        return false;
    // Tested before the null check, so a null value can still be turned into an empty one; every
    // other conversion from or to null fails.
    if (vt == VT_EMPTY)
    {
        out = QvVariant();
        return true;
    }
    if (m_vt == VT_NULL || vt == VT_NULL)
        return false;

    QvVariant v;
    v.m_vt = vt;

    if (vt == VT_BSTR)
    {
        if (m_vt == VT_EMPTY)
            v.m_str.clear();
        else if (m_vt == VT_UI8)
            v.m_str = QString::number(static_cast<qulonglong>(m_n));
        else if (IsIntegerType(m_vt))
            v.m_str = QString::number(static_cast<qlonglong>(m_n));
        else if (m_vt == VT_R8)
            v.m_str = QvNumber::FormatDouble(m_d);
        else if (m_vt == VT_R4)
            v.m_str = QvNumber::FormatGeneral(m_d, 7);
        else if (m_vt == VT_DATE)
            v.m_str = DateText(m_d);
        else if (m_vt == VT_CY)
        {
            // 125000 prints as 12.5000 and is trimmed to 12.5. The zeros stop at the point, so
            // 1000000 becomes "100." and then 100.
            QString str = QString::asprintf("%.4f", static_cast<double>(m_n) / 10000.0);
            while (str.endsWith(QLatin1Char('0')))
                str.chop(1);
            if (str.endsWith(QLatin1Char('.')))
                str.chop(1);
            v.m_str = str == QLatin1String("-0") ? QStringLiteral("0") : str;
        }
        out = v;
        return true;
    }

    // The source as an exact integer or as a real.
    bool bExact = false;
    // With bExact the value is in nSource, otherwise in dSource. bUnsigned marks nSource as the
    // bits of an unsigned 64-bit number.
    bool bUnsigned = false;
    int64_t nSource = 0;
    double dSource = 0;
    // An empty value counts as an exact zero.
    if (m_vt == VT_EMPTY)
    {
        bExact = true;
    }
    else if (IsIntegerType(m_vt))
    {
        bExact = true;
        bUnsigned = m_vt == VT_UI8;
        nSource = m_n;
    }
    else if (IsRealType(m_vt))
    {
        dSource = m_d;
    }
    else if (m_vt == VT_CY)
    {
        // Whole amounts stay exact: 50000 becomes the integer 5, while 12500 becomes the real
        // 1.25.
        if (m_n % 10000 == 0)
            bExact = true, nSource = m_n / 10000;
        else
            dSource = static_cast<double>(m_n) / 10000.0;
    }
    else if (m_vt == VT_BSTR)
    {
        // Handled apart because "True" and "False" are not numbers.
        if (vt == VT_BOOL)
        {
            bool b = false;
            if (!ParseBool(m_str, b))
                return false;
            v.m_n = b ? -1 : 0;
            out = v;
            return true;
        }
        // Text that is not a calendar date falls through to the number parsing below, so "2.25" is
        // taken as a day number.
        if (vt == VT_DATE && ParseDate(m_str, v.m_d))
        {
            out = v;
            return true;
        }
        // Whole numbers are tried first, because a double cannot hold every integer above 2^53.
        int64_t n = 0;
        if (QvXml::ParseInt(m_str, n))
            bExact = true, nSource = n;
        else if (!ParseReal(m_str, dSource))
            return false;
    }

    if (vt == VT_BOOL)
    {
        v.m_n = (bExact ? nSource != 0 : dSource != 0.0) ? -1 : 0;
    }
    else if (IsRealType(vt))
    {
        // Without the unsigned cast a VT_UI8 of 2^63 or more would turn negative.
        double d = bExact ? (bUnsigned ? static_cast<double>(static_cast<uint64_t>(nSource))
                                       : static_cast<double>(nSource))
                          : dSource;
        if (vt == VT_R4)
        {
            // Tested before the cast, because converting a double outside float's range is
            // undefined.
            if (std::fabs(d) > std::numeric_limits<float>::max())
                return false;
            d = static_cast<double>(static_cast<float>(d));
        }
        v.m_d = d;
    }
    else if (vt == VT_CY)
    {
        const double d = bExact ? static_cast<double>(nSource) : dSource;
        // An unsigned value of 2^63 or more could not fit after scaling by 10000 either.
        if (bUnsigned && nSource < 0)
            return false;
        // Four decimals are kept: 1.23456 becomes 12345.6 and is stored as 12346. The negated
        // range test also refuses NaN, and its upper bound is exclusive because 2^63 does not fit.
        const double dScaled = RoundHalfEven(d * 10000.0);
        if (!(dScaled >= -9223372036854775808.0 && dScaled < 9223372036854775808.0))
            return false;
        v.m_n = static_cast<int64_t>(dScaled);
    }
    else
    {
        if (bExact)
        {
            // Exact sources never pass through a double on their way to an integer type, so large
            // values keep all their digits.
            if (!FitsInteger(nSource, bUnsigned, vt))
                return false;
            v.m_n = nSource;
        }
        else
        {
            double dMin = 0, dMax = 0;
            IntegerRange(vt, dMin, dMax);
            // The range is tested after rounding: for VT_UI1, 255.4 becomes 255 and fits, while
            // 255.5 becomes 256 and is refused. The extra VT_I8 test is needed because its maximum
            // as a double is 2^63.
            const double d = RoundHalfEven(dSource);
            if (!(d >= dMin && d <= dMax) || (vt == VT_I8 && d >= 9223372036854775808.0))
                return false;
            // From 2^63 up a direct cast to int64_t would be out of range, so the value goes
            // through uint64_t and m_n keeps its bits.
            v.m_n = vt == VT_UI8 && d >= 9223372036854775808.0
                        ? static_cast<int64_t>(static_cast<uint64_t>(d))
                        : static_cast<int64_t>(d);
        }
    }
    out = v;
    return true;
}

bool QvVariant::operator==(const QvVariant& other) const
{
    // No conversion takes place: a VT_I4 of 5 and a VT_I8 of 5 are unequal. Types that hold
    // neither text nor a real are compared by m_n.
    if (m_vt != other.m_vt)
        return false;
    if (m_vt == VT_BSTR)
        return m_str == other.m_str;
    if (IsRealType(m_vt))
        return m_d == other.m_d;
    return m_n == other.m_n;
}
