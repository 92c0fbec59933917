/*
 * Implements the built-in functions of the script language and the table that finds them by
 * lower-case name. A built-in receives its evaluated arguments as a vector and indexes the
 * required ones without a size test, so the caller must check the count against the table entry
 * first; optional arguments are recognised by the vector's size. Conversion and arithmetic are
 * left to VbsOps, and bad input ends in VbsErr::Raise, after which the code relies on control not
 * coming back. The functions share no state apart from the table, which is built once.
 */
#include "morrowfen/script/VbsBuiltins.h"

#include <cmath>
#include <limits>

namespace VbsSyntax
{
namespace
{

// Lets StringOf answer Null before it converts any argument, so a Null count or character never
// reaches the conversions.
bool AnyNull(const Args& args)
{
    for (const CVbsValue& v : args)
    {
        if (v.IsNull())
            return true;
    }
    return false;
}

// Converts a length or repeat count, zero allowed. Negative values must be stopped here:
// QString::left and right would take one as a request for the whole string.
int32_t Count(const CVbsValue& v)
{
    const int32_t n = VbsOps::ToLong(v);
    if (n < 0)
        VbsErr::Raise(VbsErr::eInvalidCall);
    return n;
}

// Code units from 0x8000 up come back negative because of the 16-bit cast: 0xFFFF gives -1, which
// ChrW turns back into the same unit. A character outside the basic plane answers with its high
// surrogate.
CVbsValue FirstCodeUnit(const Args& a)
{
    const QString str = VbsOps::ToString(a[0]);
    if (str.isEmpty())
        VbsErr::Raise(VbsErr::eInvalidCall);
    return CVbsValue::Integer(static_cast<int16_t>(str[0].unicode()));
}

// Reads the optional compare argument at position i: absent or 0 is case-sensitive, 1 ignores
// case, and other numbers raise an error. InStr, InStrRev and StrComp call it before their Null
// tests, so a bad mode raises even when a text is Null.
Qt::CaseSensitivity CompareMode(const Args& args, size_t i)
{
    if (i >= args.size())
        return Qt::CaseSensitive;
    const int32_t n = VbsOps::ToLong(args[i]);
    if (n != 0 && n != 1)
        VbsErr::Raise(VbsErr::eInvalidCall);
    return n == 1 ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

// Replace ends with this because the tail it appends after the loop has not been counted by the
// length checks inside the loop.
CVbsValue Text(const QString& str)
{
    VbsOps::CheckLength(str.size());
    return CVbsValue::String(str);
}

// Int, Fix and Round keep integer subtypes and round the others.
CVbsValue RoundKeep(const CVbsValue& v, double (*pfnRound)(double))
{
    // The callback decides how halves and negatives go: for -2.5 floor gives -3, while trunc and
    // nearbyint give -2.
    switch (v.VarType())
    {
    case eVtNull:
        return v;
    case eVtEmpty:
        return CVbsValue::Integer(0);
    case eVtBool:
        return CVbsValue::Integer(static_cast<int16_t>(v.IntValue()));
    case eVtUi1:
    case eVtI2:
    case eVtI4:
        return v;
    case eVtR4:
        return CVbsValue::Single(static_cast<float>(pfnRound(v.DoubleValue())));
    // Text also lands here and so comes back as a Double, not as text.
    default:
        return CVbsValue::Double(pfnRound(VbsOps::ToDouble(v)));
    }
}

// Applies a function to the argument as a Double, passing Null through. An infinite or NaN result
// counts as overflow, as with exp(1000), so functions with a limited domain must reject bad input
// before they call this.
CVbsValue Math(const Args& args, double (*pfn)(double))
{
    if (args[0].IsNull())
        return args[0];
    const double d = pfn(VbsOps::ToDouble(args[0]));
    if (!std::isfinite(d))
        VbsErr::Raise(VbsErr::eOverflow);
    return CVbsValue::Double(d);
}

// The built-ins whose rules take more than a line, one function each.
using namespace VbsOps;

// Strips only the space character; tabs and line breaks stay, unlike with QString::trimmed.
QString TrimLeft(const QString& str)
{
    qsizetype i = 0;
    while (i < str.size() && str[i] == QLatin1Char(' '))
        ++i;
    return str.mid(i);
}

QString TrimRight(const QString& text)
{
    QString str = text;
    while (str.endsWith(QLatin1Char(' ')))
        str.chop(1);
    return str;
}

CVbsValue Round(const Args& a)
{
    if (a[0].IsNull())
        return a[0];
    const int32_t nPlaces = a.size() > 1 ? ToLong(a[1]) : 0;
    if (nPlaces < 0 || nPlaces > 22)
        VbsErr::Raise(VbsErr::eInvalidCall);
    // nearbyint rounds halves to even in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
    if (nPlaces == 0)
        return RoundKeep(a[0], [](double d) { return std::nearbyint(d); });
    // Integer subtypes have no decimals to round, so they keep both value and type.
    if (a[0].VarType() == eVtUi1 || a[0].VarType() == eVtI2 || a[0].VarType() == eVtI4)
        return a[0];
    const double dScale = std::pow(10.0, nPlaces);
    const double d = ToDouble(a[0]);
    const double dScaled = d * dScale;
    // Scales, rounds and scales back: 2.125 to 2 places becomes 212.5, then 212, then 2.12. If
    // scaling overflows, as for 1e300 with 22 places, the number is returned unrounded instead of
    // as infinity.
    const double dResult = std::isfinite(dScaled) ? std::nearbyint(dScaled) / dScale : d;
    return a[0].VarType() == eVtR4 ? CVbsValue::Single(static_cast<float>(dResult))
                                   : CVbsValue::Double(dResult);
}

CVbsValue Abs(const Args& a)
{
    if (a[0].IsNull())
        return a[0];
    // Text becomes a Double first, so that the comparison with zero is between numbers.
    const CVbsValue v = a[0].IsString() ? CVbsValue::Double(ToDouble(a[0])) : a[0];
    const CVbsValue zero = CVbsValue::Integer(0);
    if (Compare(v, zero, eLt).BoolValue())
        return Negate(v);
    // Adding an Integer zero sends Empty and Boolean through the numeric rules of Add instead of
    // returning them as they stand.
    return v.IsEmpty() || v.VarType() == eVtBool ? Add(v, zero) : v;
}

CVbsValue Sgn(const Args& a)
{
    if (a[0].IsNull())
        return a[0];
    const double d = ToDouble(a[0]);
    return CVbsValue::Integer(d > 0 ? 1 : d < 0 ? -1 : 0);
}

// Text counts as numeric when ParseNumber accepts it; the parsed number itself is dropped. Empty
// counts as numeric too.
CVbsValue IsNumeric(const Args& a)
{
    double d = 0;
    if (a[0].IsString())
        return CVbsValue::Boolean(ParseNumber(a[0].StringValue(), d));
    return CVbsValue::Boolean(a[0].IsEmpty() || a[0].IsNumber());
}

CVbsValue VarTypeOf(const Args& a)
{
    // The by-reference flag is masked out, so a script sees the type of the value itself. A number
    // too large for an Integer is answered as a Long rather than cut by the cast.
    const int n = a[0].VarType() & ~eVtByRef;
    return n > INT16_MAX ? CVbsValue::Long(n) : CVbsValue::Integer(static_cast<int16_t>(n));
}

// Counts UTF-16 code units, so a character outside the basic plane counts as two.
CVbsValue Len(const Args& a)
{
    return a[0].IsNull() ? a[0] : CVbsValue::Long(static_cast<int32_t>(ToString(a[0]).size()));
}

CVbsValue Left(const Args& a)
{
    // Converted before the Null test, so a negative count raises even for Null text. A count
    // beyond the length gives the whole text.
    const int32_t n = Count(a[1]);
    return a[0].IsNull() ? a[0] : CVbsValue::String(ToString(a[0]).left(n));
}

CVbsValue Right(const Args& a)
{
    const int32_t n = Count(a[1]);
    return a[0].IsNull() ? a[0] : CVbsValue::String(ToString(a[0]).right(n));
}

CVbsValue Mid(const Args& a)
{
    const int32_t nStart = ToLong(a[1]);
    if (nStart < 1)
        VbsErr::Raise(VbsErr::eInvalidCall);
    // -1 makes QString::mid take the rest of the text; Count keeps a script from passing it
    // itself.
    const int32_t nLength = a.size() > 2 ? Count(a[2]) : -1;
    if (a[0].IsNull())
        return a[0];
    const QString str = ToString(a[0]);
    if (nStart > str.size())
        return CVbsValue::String(QString());
    // Script positions start at 1 and QString's at 0: Mid("abcdef", 3, 2) reads mid(2, 2) and
    // gives "cd".
    return CVbsValue::String(str.mid(nStart - 1, nLength));
}

CVbsValue InStr(const Args& a)
{
    // The optional start comes first, so its presence moves both texts one place on. A compare
    // mode therefore needs all four arguments.
    const bool bStart = a.size() > 2;
    const int32_t nStart = bStart ? ToLong(a[0]) : 1;
    if (nStart < 1)
        VbsErr::Raise(VbsErr::eInvalidCall);
    const Qt::CaseSensitivity cs = CompareMode(a, 3);
    const CVbsValue& v1 = a[bStart ? 1 : 0];
    const CVbsValue& v2 = a[bStart ? 2 : 1];
    if (v1.IsNull() || v2.IsNull())
        return CVbsValue::Null();
    const QString s1 = ToString(v1), s2 = ToString(v2);
    // Tested before the empty search text, so searching an empty text gives 0 even when both are
    // empty.
    if (s1.isEmpty() || nStart > s1.size())
        return CVbsValue::Long(0);
    if (s2.isEmpty())
        return CVbsValue::Long(nStart);
    // Adding 1 makes the index 1-based and turns indexOf's -1 into 0 for "not found". InStr(3,
    // "banana", "an") searches from index 2, finds index 3 and answers 4.
    return CVbsValue::Long(static_cast<int32_t>(s1.indexOf(s2, nStart - 1, cs) + 1));
}

CVbsValue InStrRev(const Args& a)
{
    const int32_t nStart = a.size() > 2 ? ToLong(a[2]) : -1;
    if (nStart == 0 || nStart < -1)
        VbsErr::Raise(VbsErr::eInvalidCall);
    const Qt::CaseSensitivity cs = CompareMode(a, 3);
    if (a[0].IsNull() || a[1].IsNull())
        return CVbsValue::Null();
    const QString s1 = ToString(a[0]), s2 = ToString(a[1]);
    // The start is the 1-based position at or before which a match must end; -1 stands for the end
    // of the text.
    const qsizetype nEnd = nStart == -1 ? s1.size() : nStart;
    if (s1.isEmpty() || nEnd > s1.size())
        return CVbsValue::Long(0);
    if (s2.isEmpty())
        return CVbsValue::Long(static_cast<int32_t>(nEnd));
    // Last index at which a match can begin. For InStrRev("banana", "an", 4) it is 4 - 2 = 2, the
    // match is found at index 1, and the answer is 2. A negative value must not reach lastIndexOf,
    // which would count it from the end.
    const qsizetype nFrom = nEnd - s2.size();
    if (nFrom < 0)
        return CVbsValue::Long(0);
    return CVbsValue::Long(static_cast<int32_t>(s1.lastIndexOf(s2, nFrom, cs) + 1));
}

// LCase, UCase and the trims: Null passes through, anything else is taken as text.
template <QString (*pfn)(const QString&)> CVbsValue TextOf(const Args& a)
{
    // The text function is a template argument, so each instance is a plain function that fits the
    // table's pointer type.
    return a[0].IsNull() ? a[0] : CVbsValue::String(pfn(ToString(a[0])));
}

// TextOf needs a free function, which the QString member is not; Upper exists for the same reason.
QString Lower(const QString& str)
{
    return str.toLower();
}

QString Upper(const QString& str)
{
    return str.toUpper();
}

QString TrimBoth(const QString& str)
{
    return TrimLeft(TrimRight(str));
}

CVbsValue Replace(const Args& a)
{
    const QString str = ToString(a[0]);
    const QString strFind = ToString(a[1]);
    const QString strWith = ToString(a[2]);
    const int32_t nStart = a.size() > 3 ? ToLong(a[3]) : 1;
    const int32_t nCount = a.size() > 4 ? ToLong(a[4]) : -1;
    if (nStart < 1 || nCount < -1)
        VbsErr::Raise(VbsErr::eInvalidCall);
    const Qt::CaseSensitivity cs = CompareMode(a, 5);
    if (nStart > str.size())
        return CVbsValue::String(QString());
    // Text before the start position is dropped from the result: Replace("abcabc", "b", "x", 4)
    // gives "axc".
    const QString strFrom = str.mid(nStart - 1);
    // An empty search text must leave here, since it would match at the same index again and again
    // without moving the loop on.
    if (strFind.isEmpty() || nCount == 0)
        return CVbsValue::String(strFrom);
    QString strResult;
    qsizetype i = 0;
    int32_t nDone = 0;
    for (;;)
    {
        // A count of -1 means no limit; otherwise reaching the count acts like finding no further
        // match.
        const qsizetype j = nCount >= 0 && nDone >= nCount ? -1 : strFrom.indexOf(strFind, i, cs);
        if (j < 0)
            break;
        strResult += QStringView(strFrom).mid(i, j - i);
        strResult += strWith;
        // Checked on each round, so a growing result is stopped early and not only once complete.
        CheckLength(strResult.size());
        // Goes on behind the match and never searches inserted text: replacing "aa" by "a" in
        // "aaa" gives "aa".
        i = j + strFind.size();
        ++nDone;
    }
    strResult += QStringView(strFrom).mid(i);
    return Text(strResult);
}

CVbsValue Space(const Args& a)
{
    const int32_t n = Count(a[0]);
    // Checked before the string is allocated.
    CheckLength(n);
    return CVbsValue::String(QString(n, QLatin1Char(' ')));
}

CVbsValue StringOf(const Args& a)
{
    if (AnyNull(a))
        return CVbsValue::Null();
    const int32_t n = Count(a[0]);
    CheckLength(n);
    QChar c;
    if (a[1].IsString())
    {
        if (a[1].StringValue().isEmpty())
            VbsErr::Raise(VbsErr::eInvalidCall);
        c = a[1].StringValue()[0];
    }
    else
    {
        // The remainder keeps the sign of the number, so negatives are shifted into 0 to 255: 321
        // gives 65 and -1 gives 255.
        int32_t nCode = ToLong(a[1]) % 256;
        if (nCode < 0)
            nCode += 256;
        c = QChar(static_cast<char16_t>(nCode));
    }
    return CVbsValue::String(QString(n, c));
}

CVbsValue StrComp(const Args& a)
{
    const Qt::CaseSensitivity cs = CompareMode(a, 2);
    if (a[0].IsNull() || a[1].IsNull())
        return CVbsValue::Null();
    const int n = ToString(a[0]).compare(ToString(a[1]), cs);
    // compare promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return CVbsValue::Integer(static_cast<int16_t>(n < 0 ? -1 : n > 0 ? 1 : 0));
}

CVbsValue Chr(const Args& a)
{
    const int32_t n = ToLong(a[0]);
    if (n < 0 || n > 255)
        VbsErr::Raise(VbsErr::eInvalidCall);
    // The number is used directly as a UTF-16 code unit, without a code page, so 128 to 255 are
    // the Latin-1 characters.
    return CVbsValue::String(QString(QChar(static_cast<char16_t>(n))));
}

CVbsValue ChrW(const Args& a)
{
    int32_t n = ToLong(a[0]);
    if (n < -32768 || n > 65535)
        VbsErr::Raise(VbsErr::eInvalidCall);
    // Signed and unsigned forms of a code unit are both accepted: -1 and 65535 give the same
    // character.
    if (n < 0)
        n += 65536;
    return CVbsValue::String(QString(QChar(static_cast<char16_t>(n))));
}

CVbsValue Sqr(const Args& a)
{
    // Checked here because Math would report the NaN of a negative root as overflow. Null skips
    // the conversion and is returned by Math.
    if (!a[0].IsNull() && ToDouble(a[0]) < 0)
        VbsErr::Raise(VbsErr::eInvalidCall);
    return Math(a, [](double d) { return std::sqrt(d); });
}

CVbsValue Log(const Args& a)
{
    // Zero is refused as well, since its logarithm is minus infinity.
    if (!a[0].IsNull() && ToDouble(a[0]) <= 0)
        VbsErr::Raise(VbsErr::eInvalidCall);
    return Math(a, [](double d) { return std::log(d); });
}
} // namespace

// Built on the first call and unchanged afterwards, so references and iterators into it stay
// valid. Keys must be lower case, and the two numbers must match what the function indexes. A name
// added here can no longer be created as a variable by a script, because the evaluator refuses the
// assignment.
const QHash<QString, Builtin>& Builtins()
{
    static const QHash<QString, Builtin> s_builtins = {
        {QStringLiteral("cint"), {1, 1, [](const Args& a) { return ToInteger(a[0]); }}},
        {QStringLiteral("clng"), {1, 1, [](const Args& a) { return CVbsValue::Long(ToLong(a[0])); }}},
        {QStringLiteral("cdbl"), {1, 1, [](const Args& a) { return CVbsValue::Double(ToDouble(a[0])); }}},
        {QStringLiteral("csng"), {1, 1, [](const Args& a) { return ToSingle(a[0]); }}},
        {QStringLiteral("cbyte"), {1, 1, [](const Args& a) { return ToByte(a[0]); }}},
        {QStringLiteral("cbool"), {1, 1, [](const Args& a) { return CVbsValue::Boolean(ToBool(a[0])); }}},
        {QStringLiteral("cstr"), {1, 1, [](const Args& a) { return CVbsValue::String(ToString(a[0])); }}},
        {QStringLiteral("int"),
         {1, 1, [](const Args& a) { return RoundKeep(a[0], [](double d) { return std::floor(d); }); }}},
        {QStringLiteral("fix"),
         {1, 1, [](const Args& a) { return RoundKeep(a[0], [](double d) { return std::trunc(d); }); }}},
        {QStringLiteral("round"), {1, 2, Round}},
        {QStringLiteral("abs"), {1, 1, Abs}},
        {QStringLiteral("sgn"), {1, 1, Sgn}},
        {QStringLiteral("isnumeric"), {1, 1, IsNumeric}},
        {QStringLiteral("isempty"), {1, 1, [](const Args& a) { return CVbsValue::Boolean(a[0].IsEmpty()); }}},
        {QStringLiteral("isnull"), {1, 1, [](const Args& a) { return CVbsValue::Boolean(a[0].IsNull()); }}},
        {QStringLiteral("isarray"), {1, 1, [](const Args& a) { return CVbsValue::Boolean(a[0].IsArray()); }}},
        {QStringLiteral("vartype"), {1, 1, VarTypeOf}},
        {QStringLiteral("typename"), {1, 1, [](const Args& a) { return CVbsValue::String(TypeName(a[0])); }}},
        {QStringLiteral("len"), {1, 1, Len}},
        {QStringLiteral("left"), {2, 2, Left}},
        {QStringLiteral("right"), {2, 2, Right}},
        {QStringLiteral("mid"), {2, 3, Mid}},
        {QStringLiteral("instr"), {2, 4, InStr}},
        {QStringLiteral("instrrev"), {2, 4, InStrRev}},
        {QStringLiteral("lcase"), {1, 1, TextOf<Lower>}},
        {QStringLiteral("ucase"), {1, 1, TextOf<Upper>}},
        {QStringLiteral("ltrim"), {1, 1, TextOf<TrimLeft>}},
        {QStringLiteral("rtrim"), {1, 1, TextOf<TrimRight>}},
        {QStringLiteral("trim"), {1, 1, TextOf<TrimBoth>}},
        {QStringLiteral("replace"), {3, 6, Replace}},
        {QStringLiteral("space"), {1, 1, Space}},
        {QStringLiteral("string"), {2, 2, StringOf}},
        {QStringLiteral("strcomp"), {2, 3, StrComp}},
        // Strings are UTF-16 here, so Asc and AscW both answer the first code unit.
        {QStringLiteral("asc"), {1, 1, FirstCodeUnit}},
        {QStringLiteral("ascw"), {1, 1, FirstCodeUnit}},
        {QStringLiteral("chr"), {1, 1, Chr}},
        {QStringLiteral("chrw"), {1, 1, ChrW}},
        {QStringLiteral("sqr"), {1, 1, Sqr}},
        {QStringLiteral("exp"),
         {1, 1, [](const Args& a) { return Math(a, [](double d) { return std::exp(d); }); }}},
        {QStringLiteral("log"), {1, 1, Log}},
        {QStringLiteral("sin"),
         {1, 1, [](const Args& a) { return Math(a, [](double d) { return std::sin(d); }); }}},
        {QStringLiteral("cos"),
         {1, 1, [](const Args& a) { return Math(a, [](double d) { return std::cos(d); }); }}},
        {QStringLiteral("tan"),
         {1, 1, [](const Args& a) { return Math(a, [](double d) { return std::tan(d); }); }}},
        {QStringLiteral("atn"),
         {1, 1, [](const Args& a) { return Math(a, [](double d) { return std::atan(d); }); }}},
    };
    return s_builtins;
}
} // namespace VbsSyntax
