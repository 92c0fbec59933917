#include "morrowfen/script/VbsValue.h"

#include "morrowfen/objectmodel/QvNumber.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

void VbsErr::Raise(int nNumber, const QString& strName)
{
    QString str;
    switch (nNumber)
    {
    case eInvalidCall:
        str = QStringLiteral("Invalid procedure call or argument");
        break;
    case eOverflow:
        str = QStringLiteral("Overflow");
        break;
    case eDivisionByZero:
        str = QStringLiteral("Division by zero");
        break;
    case eTypeMismatch:
        str = QStringLiteral("Type mismatch");
        break;
    case eOutOfStringSpace:
        str = QStringLiteral("Out of string space");
        break;
    case eOutOfStackSpace:
        str = QStringLiteral("Out of stack space");
        break;
    case ePermissionDenied:
        str = QStringLiteral("Permission denied");
        break;
    case eInvalidUseOfNull:
        str = QStringLiteral("Invalid use of Null");
        break;
    case eWrongArguments:
        str = QStringLiteral("Wrong number of arguments or invalid property assignment");
        break;
    case eIllegalAssignment:
        str = QStringLiteral("Illegal assignment");
        break;
    case eStepLimit:
        str = QStringLiteral("Script exceeded its step limit");
        break;
    default:
        str = QStringLiteral("Unknown runtime error");
        break;
    }
    if (!strName.isEmpty())
        str += QStringLiteral(": '") + strName + QLatin1Char('\'');
    throw CVbsError(nNumber, str);
}

CVbsValue CVbsValue::Null()
{
    CVbsValue v;
    v.m_nVt = eVtNull;
    return v;
}

CVbsValue CVbsValue::Boolean(bool b)
{
    CVbsValue v;
    v.m_nVt = eVtBool;
    v.m_n = b ? -1 : 0;
    return v;
}

CVbsValue CVbsValue::Byte(uint8_t n)
{
    CVbsValue v;
    v.m_nVt = eVtUi1;
    v.m_n = n;
    return v;
}

CVbsValue CVbsValue::Integer(int16_t n)
{
    CVbsValue v;
    v.m_nVt = eVtI2;
    v.m_n = n;
    return v;
}

CVbsValue CVbsValue::Long(int32_t n)
{
    CVbsValue v;
    v.m_nVt = eVtI4;
    v.m_n = n;
    return v;
}

CVbsValue CVbsValue::Single(float f)
{
    CVbsValue v;
    v.m_nVt = eVtR4;
    v.m_d = f;
    return v;
}

CVbsValue CVbsValue::Double(double d)
{
    CVbsValue v;
    v.m_nVt = eVtR8;
    v.m_d = d;
    return v;
}

CVbsValue CVbsValue::String(const QString& str)
{
    CVbsValue v;
    v.m_nVt = eVtBstr;
    v.m_str = str;
    return v;
}

CVbsValue CVbsValue::ArrayRef(QvSafeArray** ppArray, uint16_t nElementType)
{
    CVbsValue v;
    v.m_nVt = eVtArray | eVtByRef | nElementType;
    v.m_ppArray = ppArray;
    return v;
}

CVbsValue CVbsValue::Array(QvSafeArray* pArray, uint16_t nElementType)
{
    CVbsValue v;
    v.m_nVt = eVtArray | nElementType;
    v.m_pArray = pArray;
    return v;
}

bool CVbsValue::IsNumber() const
{
    switch (m_nVt)
    {
    case eVtUi1:
    case eVtI2:
    case eVtI4:
    case eVtR4:
    case eVtR8:
    case eVtBool:
        return true;
    default:
        return false;
    }
}

QvSafeArray* CVbsValue::ArrayValue() const
{
    if (!IsArray())
        return nullptr;
    if (m_nVt & eVtByRef)
        return m_ppArray ? *m_ppArray : nullptr;
    return m_pArray;
}

bool CVbsValue::operator==(const CVbsValue& other) const
{
    if (m_nVt != other.m_nVt)
        return false;
    switch (m_nVt)
    {
    case eVtR4:
    case eVtR8:
        return m_d == other.m_d;
    case eVtBstr:
        return m_str == other.m_str;
    default:
        return m_n == other.m_n && m_pArray == other.m_pArray && m_ppArray == other.m_ppArray;
    }
}

namespace VbsOps
{
namespace
{
// Order of the numeric subtypes; an operation's result takes the larger of its operands'.
enum Rank
{
    eByte,
    eInteger,
    eLong,
    eSingle,
    eDouble
};

void CheckScalar(const CVbsValue& v)
{
    if (v.IsArray() || (!v.IsNumber() && !v.IsString() && !v.IsEmpty() && !v.IsNull()))
        VbsErr::Raise(VbsErr::eTypeMismatch);
}

Rank RankOf(const CVbsValue& v)
{
    switch (v.VarType())
    {
    case eVtEmpty:
    case eVtUi1:
        return eByte;
    case eVtI2:
    case eVtBool:
        return eInteger;
    case eVtI4:
        return eLong;
    case eVtR4:
        return eSingle;
    default:
        return eDouble;
    }
}

Rank Combine(Rank a, Rank b)
{
    if ((a == eLong && b == eSingle) || (a == eSingle && b == eLong))
        return eDouble;
    return a > b ? a : b;
}

CVbsValue FitDouble(double d, Rank rank)
{
    if (!std::isfinite(d))
        VbsErr::Raise(VbsErr::eOverflow);
    if (rank == eSingle && std::fabs(d) <= std::numeric_limits<float>::max())
        return CVbsValue::Single(static_cast<float>(d));
    return CVbsValue::Double(d);
}

// An integer result in the smallest subtype at or above the operands' that holds it.
CVbsValue FitInteger(int64_t n, Rank rank)
{
    if (rank == eByte && n >= 0 && n <= 255)
        return CVbsValue::Byte(static_cast<uint8_t>(n));
    if (rank <= eInteger && n >= INT16_MIN && n <= INT16_MAX)
        return CVbsValue::Integer(static_cast<int16_t>(n));
    if (rank <= eLong && n >= INT32_MIN && n <= INT32_MAX)
        return CVbsValue::Long(static_cast<int32_t>(n));
    return CVbsValue::Double(static_cast<double>(n));
}

// Operand of an arithmetic operator: texts become Doubles.
CVbsValue Numeric(const CVbsValue& v)
{
    CheckScalar(v);
    if (v.IsString())
        return CVbsValue::Double(ToDouble(v));
    return v;
}

int64_t IntOf(const CVbsValue& v)
{
    return v.VarType() == eVtR4 || v.VarType() == eVtR8 ? 0 : v.IntValue();
}

double DoubleOf(const CVbsValue& v)
{
    return v.VarType() == eVtR4 || v.VarType() == eVtR8 ? v.DoubleValue() : v.IntValue();
}

enum ArithOp
{
    ePlus,
    eMinus,
    eTimes
};

CVbsValue Arith(const CVbsValue& a0, const CVbsValue& b0, ArithOp op)
{
    CheckScalar(a0);
    CheckScalar(b0);
    if (a0.IsNull() || b0.IsNull())
        return CVbsValue::Null();
    if (a0.IsEmpty() && b0.IsEmpty())
        return CVbsValue::Integer(0);
    const CVbsValue a = Numeric(a0);
    const CVbsValue b = Numeric(b0);
    const Rank rank = Combine(RankOf(a), RankOf(b));
    if (rank <= eLong)
    {
        const int64_t x = IntOf(a), y = IntOf(b);
        return FitInteger(op == ePlus ? x + y : op == eMinus ? x - y : x * y, rank);
    }
    const double x = DoubleOf(a), y = DoubleOf(b);
    return FitDouble(op == ePlus ? x + y : op == eMinus ? x - y : x * y, rank);
}

// Operand of \, Mod and the logical operators: an integer with its rank (Byte, Integer or Long).
int64_t IntegerOperand(const CVbsValue& v0, Rank& rank)
{
    const CVbsValue v = Numeric(v0);
    rank = RankOf(v);
    if (rank <= eLong)
        return IntOf(v);
    rank = eLong;
    return ToLong(v);
}

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
} // namespace

void CheckLength(qsizetype n)
{
    if (n > kMaxStringLength)
        VbsErr::Raise(VbsErr::eOutOfStringSpace);
}

bool ParseNumber(const QString& strIn, double& d)
{
    const QString str = strIn.trimmed();
    if (str.isEmpty())
        return false;
    if (str.size() > 2 && str[0] == QLatin1Char('&') &&
        (str[1].toUpper() == QLatin1Char('H') || str[1].toUpper() == QLatin1Char('O')))
    {
        bool bOk = false;
        const qint64 n = str.mid(2).toLongLong(&bOk, str[1].toUpper() == QLatin1Char('H') ? 16 : 8);
        if (!bOk || n < 0 || n > UINT32_MAX)
            return false;
        d = n > INT32_MAX ? static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(n)))
                          : static_cast<double>(n);
        return true;
    }
    qsizetype i = 0;
    const qsizetype n = str.size();
    if (str[i] == QLatin1Char('+') || str[i] == QLatin1Char('-'))
        ++i;
    int nDigits = 0;
    while (i < n && IsDigit(str[i]))
        ++i, ++nDigits;
    if (i < n && str[i] == QLatin1Char('.'))
    {
        ++i;
        while (i < n && IsDigit(str[i]))
            ++i, ++nDigits;
    }
    if (nDigits == 0)
        return false;
    if (i < n && (str[i] == QLatin1Char('e') || str[i] == QLatin1Char('E')))
    {
        ++i;
        if (i < n && (str[i] == QLatin1Char('+') || str[i] == QLatin1Char('-')))
            ++i;
        int nExp = 0;
        while (i < n && IsDigit(str[i]))
            ++i, ++nExp;
        if (nExp == 0)
            return false;
    }
    if (i != n)
        return false;
    std::string text = str.toStdString();
    const char* first = text.data();
    if (*first == '+')
        ++first;
    double value = 0;
    const auto result = std::from_chars(first, text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        return false;
    if (result.ec != std::errc())
        return false;
    d = value;
    return std::isfinite(d);
}

double ToDouble(const CVbsValue& v)
{
    switch (v.VarType())
    {
    case eVtEmpty:
        return 0;
    case eVtNull:
        VbsErr::Raise(VbsErr::eInvalidUseOfNull);
    case eVtBstr:
    {
        double d = 0;
        if (ParseNumber(v.StringValue(), d))
            return d;
        VbsErr::Raise(VbsErr::eTypeMismatch);
    }
    default:
        if (!v.IsNumber())
            VbsErr::Raise(VbsErr::eTypeMismatch);
        return DoubleOf(v);
    }
}

int32_t ToLong(const CVbsValue& v)
{
    if (v.IsNumber() && v.VarType() != eVtR4 && v.VarType() != eVtR8)
        return v.IntValue();
    const double d = std::nearbyint(ToDouble(v));
    if (!(d >= INT32_MIN && d <= INT32_MAX))
        VbsErr::Raise(VbsErr::eOverflow);
    return static_cast<int32_t>(d);
}

CVbsValue ToInteger(const CVbsValue& v)
{
    const double d = std::nearbyint(ToDouble(v));
    if (!(d >= INT16_MIN && d <= INT16_MAX))
        VbsErr::Raise(VbsErr::eOverflow);
    return CVbsValue::Integer(static_cast<int16_t>(d));
}

CVbsValue ToByte(const CVbsValue& v)
{
    const double d = std::nearbyint(ToDouble(v));
    if (!(d >= 0 && d <= 255))
        VbsErr::Raise(VbsErr::eOverflow);
    return CVbsValue::Byte(static_cast<uint8_t>(d));
}

CVbsValue ToSingle(const CVbsValue& v)
{
    const double d = ToDouble(v);
    if (std::fabs(d) > std::numeric_limits<float>::max())
        VbsErr::Raise(VbsErr::eOverflow);
    return CVbsValue::Single(static_cast<float>(d));
}

QString ToString(const CVbsValue& v)
{
    switch (v.VarType())
    {
    case eVtEmpty:
        return QString();
    case eVtNull:
        VbsErr::Raise(VbsErr::eInvalidUseOfNull);
    case eVtBool:
        return v.BoolValue() ? QStringLiteral("True") : QStringLiteral("False");
    case eVtUi1:
    case eVtI2:
    case eVtI4:
        return QString::number(v.IntValue());
    case eVtR4:
        return QvNumber::FormatGeneral(v.DoubleValue(), 7);
    case eVtR8:
        return QvNumber::FormatDouble(v.DoubleValue());
    case eVtBstr:
        return v.StringValue();
    default:
        VbsErr::Raise(VbsErr::eTypeMismatch);
    }
}

bool ToBool(const CVbsValue& v)
{
    if (v.IsString())
    {
        if (v.StringValue().trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (v.StringValue().trimmed().compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return ToDouble(v) != 0;
}

QString TypeName(const CVbsValue& v)
{
    switch (v.VarType())
    {
    case eVtEmpty:
        return QStringLiteral("Empty");
    case eVtNull:
        return QStringLiteral("Null");
    case eVtBool:
        return QStringLiteral("Boolean");
    case eVtUi1:
        return QStringLiteral("Byte");
    case eVtI2:
        return QStringLiteral("Integer");
    case eVtI4:
        return QStringLiteral("Long");
    case eVtR4:
        return QStringLiteral("Single");
    case eVtR8:
        return QStringLiteral("Double");
    case eVtBstr:
        return QStringLiteral("String");
    default:
        return v.IsArray() ? QStringLiteral("Variant()") : QStringLiteral("Unknown");
    }
}

CVbsValue Add(const CVbsValue& a, const CVbsValue& b)
{
    CheckScalar(a);
    CheckScalar(b);
    if (a.IsNull() || b.IsNull())
        return CVbsValue::Null();
    if (a.IsString() && (b.IsString() || b.IsEmpty()))
    {
        CheckLength(a.StringValue().size() + b.StringValue().size());
        return CVbsValue::String(a.StringValue() + b.StringValue());
    }
    if (a.IsEmpty() && b.IsString())
        return b;
    return Arith(a, b, ePlus);
}

CVbsValue Subtract(const CVbsValue& a, const CVbsValue& b)
{
    return Arith(a, b, eMinus);
}

CVbsValue Multiply(const CVbsValue& a, const CVbsValue& b)
{
    return Arith(a, b, eTimes);
}

CVbsValue Divide(const CVbsValue& a0, const CVbsValue& b0)
{
    CheckScalar(a0);
    CheckScalar(b0);
    if (a0.IsNull() || b0.IsNull())
        return CVbsValue::Null();
    const CVbsValue a = Numeric(a0);
    const CVbsValue b = Numeric(b0);
    const double x = DoubleOf(a), y = DoubleOf(b);
    if (y == 0)
        VbsErr::Raise(x == 0 ? VbsErr::eOverflow : VbsErr::eDivisionByZero);
    // A Single divided by or into a Single or a short integer stays Single; anything else gives a Double.
    const Rank ra = RankOf(a), rb = RankOf(b);
    const bool bSingle =
        (ra == eSingle || rb == eSingle) && ra != eLong && rb != eLong && ra != eDouble && rb != eDouble;
    return FitDouble(x / y, bSingle ? eSingle : eDouble);
}

CVbsValue IntDivide(const CVbsValue& a, const CVbsValue& b)
{
    CheckScalar(a);
    CheckScalar(b);
    if (a.IsNull() || b.IsNull())
        return CVbsValue::Null();
    Rank ra = eByte, rb = eByte;
    const int64_t x = IntegerOperand(a, ra);
    const int64_t y = IntegerOperand(b, rb);
    if (y == 0)
        VbsErr::Raise(VbsErr::eDivisionByZero);
    return FitInteger(x / y, Combine(a.IsEmpty() && b.IsEmpty() ? eInteger : ra, rb));
}

CVbsValue Modulo(const CVbsValue& a, const CVbsValue& b)
{
    CheckScalar(a);
    CheckScalar(b);
    if (a.IsNull() || b.IsNull())
        return CVbsValue::Null();
    Rank ra = eByte, rb = eByte;
    const int64_t x = IntegerOperand(a, ra);
    const int64_t y = IntegerOperand(b, rb);
    if (y == 0)
        VbsErr::Raise(VbsErr::eDivisionByZero);
    return FitInteger(x % y, Combine(a.IsEmpty() && b.IsEmpty() ? eInteger : ra, rb));
}

CVbsValue Power(const CVbsValue& a, const CVbsValue& b)
{
    CheckScalar(a);
    CheckScalar(b);
    if (a.IsNull() || b.IsNull())
        return CVbsValue::Null();
    const double x = ToDouble(a), y = ToDouble(b);
    if ((x < 0 && y != std::trunc(y)) || (x == 0 && y < 0))
        VbsErr::Raise(VbsErr::eInvalidCall);
    return FitDouble(std::pow(x, y), eDouble);
}

CVbsValue Negate(const CVbsValue& a0)
{
    CheckScalar(a0);
    if (a0.IsNull())
        return a0;
    if (a0.IsEmpty())
        return CVbsValue::Integer(0);
    const CVbsValue a = Numeric(a0);
    const Rank rank = RankOf(a);
    if (rank <= eLong)
        return FitInteger(-IntOf(a), rank == eByte ? eInteger : rank);
    return FitDouble(-a.DoubleValue(), rank);
}

CVbsValue Concat(const CVbsValue& a, const CVbsValue& b)
{
    CheckScalar(a);
    CheckScalar(b);
    if (a.IsNull() && b.IsNull())
        return CVbsValue::Null();
    const QString x = a.IsNull() ? QString() : ToString(a);
    const QString y = b.IsNull() ? QString() : ToString(b);
    CheckLength(x.size() + y.size());
    return CVbsValue::String(x + y);
}

CVbsValue Compare(const CVbsValue& a, const CVbsValue& b, CompareOp op)
{
    CheckScalar(a);
    CheckScalar(b);
    if (a.IsNull() || b.IsNull())
        return CVbsValue::Null();
    int nOrder = 0;
    const bool bTextA = a.IsString() || (a.IsEmpty() && b.IsString());
    const bool bTextB = b.IsString() || (b.IsEmpty() && a.IsString());
    if (bTextA && bTextB)
    {
        nOrder = a.StringValue().compare(b.StringValue(), Qt::CaseSensitive);
    }
    else if (bTextA != bTextB)
    {
        // A number is less than any text.
        nOrder = bTextA ? 1 : -1;
    }
    else
    {
        const double x = DoubleOf(a), y = DoubleOf(b);
        nOrder = x < y ? -1 : x > y ? 1 : 0;
    }
    switch (op)
    {
    case eEq:
        return CVbsValue::Boolean(nOrder == 0);
    case eNe:
        return CVbsValue::Boolean(nOrder != 0);
    case eLt:
        return CVbsValue::Boolean(nOrder < 0);
    case eGt:
        return CVbsValue::Boolean(nOrder > 0);
    case eLe:
        return CVbsValue::Boolean(nOrder <= 0);
    case eGe:
        return CVbsValue::Boolean(nOrder >= 0);
    }
    return CVbsValue::Null();
}

CVbsValue Not(const CVbsValue& a)
{
    CheckScalar(a);
    if (a.IsNull())
        return a;
    if (a.VarType() == eVtBool)
        return CVbsValue::Boolean(!a.BoolValue());
    Rank rank = eByte;
    const int64_t n = IntegerOperand(a, rank);
    if (a.IsEmpty())
        rank = eInteger;
    if (rank == eByte)
        return CVbsValue::Byte(static_cast<uint8_t>(~n & 0xFF));
    return FitInteger(~n, rank);
}

CVbsValue Logic(const CVbsValue& a, const CVbsValue& b, LogicOp op)
{
    CheckScalar(a);
    CheckScalar(b);
    if (a.VarType() == eVtBool && b.VarType() == eVtBool)
    {
        const bool x = a.BoolValue(), y = b.BoolValue();
        switch (op)
        {
        case eAnd:
            return CVbsValue::Boolean(x && y);
        case eOr:
            return CVbsValue::Boolean(x || y);
        case eXor:
            return CVbsValue::Boolean(x != y);
        case eEqv:
            return CVbsValue::Boolean(x == y);
        case eImp:
            return CVbsValue::Boolean(!x || y);
        }
    }
    if (a.IsNull() && b.IsNull())
        return CVbsValue::Null();
    if (a.IsNull() || b.IsNull())
    {
        // Null is an unknown value: the result is known only where the other operand decides it.
        const CVbsValue& known = a.IsNull() ? b : a;
        Rank rank = eByte;
        const int64_t n = IntegerOperand(known, rank);
        const bool bBool = known.VarType() == eVtBool;
        const int64_t nAllBits = rank == eByte && !bBool ? 0xFF : -1;
        const auto Make = [&](int64_t v)
        { return bBool ? CVbsValue::Boolean(v != 0) : FitInteger(v, known.IsEmpty() ? eInteger : rank); };
        switch (op)
        {
        case eAnd:
            return n == 0 ? Make(0) : CVbsValue::Null();
        case eOr:
            return n == nAllBits ? Make(n) : CVbsValue::Null();
        case eImp:
            if (a.IsNull())
                return n == nAllBits ? Make(n) : CVbsValue::Null();
            return n == 0 ? (bBool ? CVbsValue::Boolean(true) : FitInteger(-1, eInteger)) : CVbsValue::Null();
        default:
            return CVbsValue::Null();
        }
    }
    Rank ra = eByte, rb = eByte;
    const int64_t x = IntegerOperand(a, ra);
    const int64_t y = IntegerOperand(b, rb);
    Rank rank = Combine(a.IsEmpty() ? eInteger : ra, b.IsEmpty() ? eInteger : rb);
    int64_t n = 0;
    switch (op)
    {
    case eAnd:
        n = x & y;
        break;
    case eOr:
        n = x | y;
        break;
    case eXor:
        n = x ^ y;
        break;
    case eEqv:
        n = ~(x ^ y);
        break;
    case eImp:
        n = ~x | y;
        break;
    }
    if (rank == eByte)
        return CVbsValue::Byte(static_cast<uint8_t>(n & 0xFF));
    if (rank == eInteger)
        return CVbsValue::Integer(static_cast<int16_t>(n));
    return CVbsValue::Long(static_cast<int32_t>(n));
}
} // namespace VbsOps
