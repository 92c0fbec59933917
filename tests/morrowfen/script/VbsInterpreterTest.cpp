/*
 * Tests CVbsInterpreter from the outside: source text goes in through AddCode or Execute, a named
 * function is run, and the type, value or error that comes back is compared. The table tests pass
 * one expression per row to Check, which has Evaluate wrap it in a function of a new interpreter,
 * so rows share no state. Later tests drive an interpreter directly because they need several
 * functions, arguments, global variables or limits. Oversized, endless and randomly edited sources
 * follow, for which a reported error is an acceptable or required end. The last test holds number
 * texts against those of QvVariant.
 */
#include "morrowfen/script/VbsInterpreter.h"
#include "morrowfen/objectmodel/Variant.h"

#include <QThread>

#include <gtest/gtest.h>

#include <random>

namespace
{
// Marks a row that expects a value; Check takes any other number as the expected runtime error.
constexpr int kNoError = 0;

// What one evaluation leaves behind. The error is copied out because the interpreter that held it
// is gone once Evaluate returns; value counts only when bOk is true.
struct Outcome
{
    bool bOk = false;
    CVbsValue value;
    CVbsError error;
};

Outcome Evaluate(const QString& strExpression)
{
    CVbsInterpreter interpreter;
    Outcome outcome;
    // Source that does not compile never reaches Run: bOk stays false and the compile error
    // travels in the same field as a runtime error.
    if (!interpreter.AddCode(QStringLiteral("Function T()\nT = ") + strExpression +
                             QStringLiteral("\nEnd Function")))
    {
        outcome.error = interpreter.Error();
        return outcome;
    }
    outcome.bOk = interpreter.Run(QStringLiteral("T"), {}, outcome.value);
    outcome.error = interpreter.Error();
    return outcome;
}

// One table row. A nonzero error makes Check ignore the other expectations; otherwise vt decides
// whether number, text or neither is compared. The helpers below fill the fields a row does not
// use.
struct ExpressionCase
{
    const char* expression;
    // Compared before the value, so 7 as eVtI2 and 7 as eVtR8 are different results.
    uint16_t vt;
    double number;    // numeric and Boolean results
    const char* text; // text results
    int error;        // runtime error number instead of a value
};

ExpressionCase Num(const char* e, uint16_t vt, double d)
{
    return {e, vt, d, nullptr, kNoError};
}
ExpressionCase Str(const char* e, const char* s)
{
    return {e, eVtBstr, 0, s, kNoError};
}
// True is -1 in this language, with all bits set. Check reads Booleans through IntValue, so the
// row has to expect -1 and not 1.
ExpressionCase Bool(const char* e, bool b)
{
    return {e, eVtBool, b ? -1.0 : 0.0, nullptr, kNoError};
}
// For Empty and Null, where the type is the whole result and Check compares nothing further.
ExpressionCase Kind(const char* e, uint16_t vt)
{
    return {e, vt, 0, nullptr, kNoError};
}
// The eVtEmpty here is only filler, as Check returns before it looks at the type of an error row.
ExpressionCase Err(const char* e, int n)
{
    return {e, eVtEmpty, 0, nullptr, n};
}

// The fatal assertions return from this function only, so after a failing row the caller's loop
// goes on with the next one. The trace names the expression, since the failing line is the same
// for all rows.
void Check(const ExpressionCase& c)
{
    SCOPED_TRACE(c.expression);
    const Outcome outcome = Evaluate(QString::fromUtf8(c.expression));
    if (c.error != kNoError)
    {
        EXPECT_FALSE(outcome.bOk);
        EXPECT_EQ(outcome.error.m_nNumber, c.error) << outcome.error.m_strDescription.toStdString();
        return;
    }
    ASSERT_TRUE(outcome.bOk) << outcome.error.m_strDescription.toStdString();
    // Has to be fatal: the switch below picks the accessor by the expected type, so it may only
    // run when the actual type is the same.
    ASSERT_EQ(outcome.value.VarType(), c.vt);
    switch (c.vt)
    {
    case eVtBstr:
        EXPECT_EQ(outcome.value.StringValue().toStdString(), c.text);
        break;
    case eVtR4:
    case eVtR8:
        // Allows a few units in the last place, so a computed fraction such as 3 / 40000 need not
        // match the literal 0.000075 bit for bit.
        EXPECT_DOUBLE_EQ(outcome.value.DoubleValue(), c.number);
        break;
    case eVtEmpty:
    case eVtNull:
        break;
    default:
        // Bytes, both integer widths and Booleans end up here; all of them fit the 32-bit
        // comparison.
        EXPECT_EQ(outcome.value.IntValue(), static_cast<int32_t>(c.number));
        break;
    }
}
} // namespace

TEST(VbsInterpreter, OperatorsAndPrecedence)
{
    // On numbers the logical operators work bit by bit: 5 Imp 3 is (Not 5) Or 3, that is -6 Or 3 =
    // -5. Mod keeps the sign of the left operand. A hexadecimal literal that fits 16 bits is read
    // as a signed 16-bit number, so &HFFFF is -1, while &H10000 needs the wider type and stays
    // 65536.
    const ExpressionCase cases[] = {
        Num("1 + 2 * 3", eVtI2, 7),
        Num("(1 + 2) * 3", eVtI2, 9),
        Num("2 ^ 3 ^ 2", eVtR8, 64),
        Num("-2 ^ 2", eVtR8, -4),
        Num("2 ^ -1", eVtR8, 0.5),
        Num("7 / 2", eVtR8, 3.5),
        Num("7 \\ 2", eVtI2, 3),
        Num("8 \\ 2 * 2", eVtI2, 2),
        Num("10 \\ 3 Mod 2", eVtI2, 1),
        Num("2 + 3 Mod 2", eVtI2, 3),
        Num("7 Mod 3", eVtI2, 1),
        Num("-7 Mod 3", eVtI2, -1),
        Num("10 - 2 - 3", eVtI2, 5),
        Str("1 + 2 & 3", "33"),
        Bool("1 = 1 And 2 > 1", true),
        Bool("Not 1 = 2", true),
        Bool("True Or False And False", true),
        Bool("True Xor True Or True", false),
        Bool("False Imp False Eqv False", true),
        Bool("True Eqv False", false),
        Bool("Not True", false),
        Num("Not 0", eVtI2, -1),
        Num("5 And 3", eVtI2, 1),
        Num("5 Or 3", eVtI2, 7),
        Num("5 Xor 3", eVtI2, 6),
        Num("5 Imp 3", eVtI2, -5),
        Bool("3 >= 3 And 2 <= 1 Or 4 <> 5", true),
        Num("&HFF", eVtI2, 255),
        Num("&HFFFF", eVtI2, -1),
        Num("&H10000", eVtI4, 65536),
    };
    for (const ExpressionCase& c : cases)
        Check(c);
}

// A result that does not fit its type moves to a wider one: 32767 + 1 becomes eVtI4, 2147483647 +
// 1 becomes eVtR8, and the bytes 200 + 100 or 1 - 2 become eVtI2. A single stays single beside a
// 16-bit number but turns into a double beside a 32-bit one such as 100000.
TEST(VbsInterpreter, NumericTypesPromoteAndConvert)
{
    const ExpressionCase cases[] = {
        Num("32767 + 1", eVtI4, 32768),
        Num("2147483647 + 1", eVtR8, 2147483648.0),
        Num("40000 * 40000", eVtI4, 1600000000),
        Num("50000 * 50000", eVtR8, 2500000000.0),
        Num("True + True", eVtI2, -2),
        Num("CByte(200) + CByte(50)", eVtUi1, 250),
        Num("CByte(200) + CByte(100)", eVtI2, 300),
        Num("CByte(1) - CByte(2)", eVtI2, -1),
        Num("CSng(1.5) + 1", eVtR4, 2.5),
        Num("CSng(1.5) + 100000", eVtR8, 100001.5),
        Num("CSng(3) / 2", eVtR4, 1.5),
        Num("CSng(3) / 40000", eVtR8, 0.000075),
        Num("3 / 2", eVtR8, 1.5),
        Num("\"1\" + 1", eVtR8, 2),
        Str("\"1\" + \"1\"", "11"),
        Num("\"3\" * \"4\"", eVtR8, 12),
        Num("\" 2.5 \" - 1", eVtR8, 1.5),
        Num("Empty + Empty", eVtI2, 0),
        Num("Empty + 5", eVtI2, 5),
        Str("Empty + \"a\"", "a"),
        Num("undefinedName + 1", eVtI2, 1),
        Kind("undefinedName", eVtEmpty),
        Num("7.5 \\ 2", eVtI4, 4),
        Num("6.5 Mod 4", eVtI4, 2),
        Num("5.5 \\ 1", eVtI4, 6),
        Num("-32768 \\ -1", eVtI4, 32768),
        Num("CInt(2.5)", eVtI2, 2),
        Num("CInt(3.5)", eVtI2, 4),
        Num("CInt(-2.5)", eVtI2, -2),
        Num("CLng(\"12\")", eVtI4, 12),
        Num("CDbl(\"1E3\")", eVtR8, 1000),
        Num("CByte(255)", eVtUi1, 255),
        Bool("CBool(\"True\")", true),
        Bool("CBool(0)", false),
        Bool("CBool(-0.5)", true),
        Str("CStr(1/3)", "0.333333333333333"),
        Str("CStr(1E16)", "1E+16"),
        Str("CStr(123456789012345)", "123456789012345"),
        Str("CStr(2.5)", "2.5"),
        Str("CStr(True)", "True"),
        Str("1 & True", "1True"),
        Str("1.5 & \"\"", "1.5"),
        Num("VarType(1)", eVtI2, 2),
        Num("VarType(40000)", eVtI2, 3),
        Num("VarType(1.5)", eVtI2, 5),
        Num("VarType(Null)", eVtI2, 1),
        Str("TypeName(\"x\")", "String"),
        Str("TypeName(CByte(1))", "Byte"),
    };
    for (const ExpressionCase& c : cases)
        Check(c);
}

// A number compared with a string is not converted; the number is always the smaller, so 1 < "0"
// holds and "10" = 10 does not. Strings compare by character code, which puts "B" (66) before "a"
// (97). Empty equals both 0 and "", and True < False holds because -1 < 0.
TEST(VbsInterpreter, ComparisonsAndNull)
{
    // Null spreads through arithmetic, comparison and logic unless the other operand settles the
    // answer alone: Null And False is False, Null Or True is True, False Imp Null is True. Joining
    // with & treats Null as empty text, and only two Nulls give Null.
    const ExpressionCase cases[] = {
        Bool("1 < \"0\"", true),      Bool("\"10\" = 10", false),      Bool("\"a\" < \"b\"", true),
        Bool("\"a\" < \"B\"", false), Bool("\"abc\" = \"abc\"", true), Bool("Empty = 0", true),
        Bool("Empty = \"\"", true),   Bool("True < False", true),      Bool("2 > 1.5", true),
        Kind("Null + 1", eVtNull),    Kind("Null = Null", eVtNull),    Kind("1 < Null", eVtNull),
        Kind("Not Null", eVtNull),    Kind("Null And True", eVtNull),  Bool("Null And False", false),
        Bool("Null Or True", true),   Kind("Null Or False", eVtNull),  Kind("Null Xor True", eVtNull),
        Bool("False Imp Null", true), Bool("Null Imp True", true),     Str("Null & \"a\"", "a"),
        Kind("Null & Null", eVtNull), Kind("Len(Null)", eVtNull),      Bool("IsNull(Null)", true),
        Bool("IsEmpty(Empty)", true), Bool("IsEmpty(0)", false),
    };
    for (const ExpressionCase& c : cases)
        Check(c);
}

TEST(VbsInterpreter, RuntimeErrors)
{
    const ExpressionCase cases[] = {
        Err("1 / 0", VbsErr::eDivisionByZero),
        Err("0 / 0", VbsErr::eOverflow),
        Err("5 \\ 0", VbsErr::eDivisionByZero),
        Err("5 Mod 0", VbsErr::eDivisionByZero),
        Err("5 Mod Empty", VbsErr::eDivisionByZero),
        Err("CInt(32768)", VbsErr::eOverflow),
        Err("CInt(-32769)", VbsErr::eOverflow),
        Err("CByte(256)", VbsErr::eOverflow),
        Err("CLng(3E10)", VbsErr::eOverflow),
        Err("1E10 \\ 1", VbsErr::eOverflow),
        Err("1.5E308 * 10", VbsErr::eOverflow),
        Err("10 ^ 400", VbsErr::eOverflow),
        Err("\"a\" + 1", VbsErr::eTypeMismatch),
        Err("\"a\" * 2", VbsErr::eTypeMismatch),
        Err("CDbl(\"\")", VbsErr::eTypeMismatch),
        Err("Not \"x\"", VbsErr::eTypeMismatch),
        Err("CStr(Null)", VbsErr::eInvalidUseOfNull),
        Err("CInt(Null)", VbsErr::eInvalidUseOfNull),
        Err("Sqr(-1)", VbsErr::eInvalidCall),
        Err("Log(0)", VbsErr::eInvalidCall),
        Err("(-8) ^ 0.5", VbsErr::eInvalidCall),
        Err("Mid(\"abc\", 0)", VbsErr::eInvalidCall),
        Err("Left(\"abc\", -1)", VbsErr::eInvalidCall),
        Err("Chr(256)", VbsErr::eInvalidCall),
        Err("Len()", VbsErr::eWrongArguments),
        Err("Left(\"abc\")", VbsErr::eWrongArguments),
        Err("Space(100000000)", VbsErr::eOutOfStringSpace),
    };
    for (const ExpressionCase& c : cases)
        Check(c);
}

// An unknown name with arguments is a type mismatch that quotes the name, unlike a bare unknown
// name, which reads as Empty. Functions that would reach objects, the clock or run further code
// are refused by name, and Now is refused even without parentheses.
TEST(VbsInterpreter, ErrorDescriptionsAreTheLanguages)
{
    const struct
    {
        const char* expression;
        const char* description;
    } cases[] = {
        {"1 / 0", "Division by zero"},
        {"CInt(40000)", "Overflow"},
        {"\"x\" - 1", "Type mismatch"},
        {"NoSuchFunction(1)", "Type mismatch: 'NoSuchFunction'"},
        {"CreateObject(\"Scripting.FileSystemObject\")", "Permission denied: 'CreateObject'"},
        {"GetObject(\"x\")", "Permission denied: 'GetObject'"},
        {"Eval(\"1 + 1\")", "Permission denied: 'Eval'"},
        {"Now", "Permission denied: 'Now'"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expression);
        const Outcome outcome = Evaluate(QString::fromUtf8(c.expression));
        EXPECT_FALSE(outcome.bOk);
        EXPECT_EQ(outcome.error.m_strDescription.toStdString(), c.description);
        EXPECT_EQ(outcome.error.m_nLine, 2);
    }
}

// Text positions count from 1, and 0 means not found. A last argument of 1 compares without regard
// to case. InStrRev searches backwards from its third argument but still reports the position from
// the left: "b" in "abcabc" from 4 is 2. Replace with a start of 3 also drops what lies before it,
// so "aXbXc" gives "b-c".
TEST(VbsInterpreter, BuiltInFunctions)
{
    // Int goes down and Fix goes towards zero, so -2.5 gives -3 and -2. Round takes halves to the
    // even neighbour and leaves a whole number its type. Abs(-32768) needs eVtI4, as 32768 does
    // not fit 16 bits. Len(12.5) counts the characters of the number's text. The lower-case
    // isnumeric row checks that built-in names ignore case.
    const ExpressionCase cases[] = {
        Num("Len(\"abc\")", eVtI4, 3),
        Num("Len(12.5)", eVtI4, 4),
        Str("Left(\"abcdef\", 2)", "ab"),
        Str("Right(\"abcdef\", 2)", "ef"),
        Str("Left(\"ab\", 5)", "ab"),
        Str("Mid(\"abcdef\", 2, 3)", "bcd"),
        Str("Mid(\"abcdef\", 4)", "def"),
        Str("Mid(\"abc\", 10)", ""),
        Num("InStr(\"abcabc\", \"c\")", eVtI4, 3),
        Num("InStr(4, \"abcabc\", \"c\")", eVtI4, 6),
        Num("InStr(1, \"ABC\", \"b\", 1)", eVtI4, 2),
        Num("InStr(\"ABC\", \"b\")", eVtI4, 0),
        Num("InStrRev(\"abcabc\", \"b\")", eVtI4, 5),
        Num("InStrRev(\"abcabc\", \"b\", 4)", eVtI4, 2),
        Str("LCase(\"AbC\")", "abc"),
        Str("UCase(\"AbC\")", "ABC"),
        Str("Trim(\"  a b  \")", "a b"),
        Str("LTrim(\"  a \")", "a "),
        Str("RTrim(\" a  \")", " a"),
        Str("Replace(\"aXbXc\", \"X\", \"-\")", "a-b-c"),
        Str("Replace(\"aXbXc\", \"x\", \"-\", 1, -1, 1)", "a-b-c"),
        Str("Replace(\"aXbXc\", \"X\", \"-\", 1, 1)", "a-bXc"),
        Str("Replace(\"aXbXc\", \"X\", \"-\", 3)", "b-c"),
        Str("Space(2) & \"|\"", "  |"),
        Str("String(3, \"xy\")", "xxx"),
        Str("String(2, 65)", "AA"),
        Num("StrComp(\"a\", \"A\", 1)", eVtI2, 0),
        Num("StrComp(\"a\", \"B\")", eVtI2, 1),
        Num("Asc(\"A\")", eVtI2, 65),
        Num("AscW(\"条\")", eVtI2, 0x6761),
        Str("Chr(66)", "B"),
        Str("ChrW(26465)", "条"),
        Num("Round(2.5)", eVtR8, 2),
        Num("Round(3.5)", eVtR8, 4),
        Num("Round(1.2345, 2)", eVtR8, 1.23),
        Num("Round(7)", eVtI2, 7),
        Num("Int(-2.5)", eVtR8, -3),
        Num("Fix(-2.5)", eVtR8, -2),
        Num("Int(\"3.7\")", eVtR8, 3),
        Num("Abs(-3)", eVtI2, 3),
        Num("Abs(-32768)", eVtI4, 32768),
        Num("Abs(\"-1.5\")", eVtR8, 1.5),
        Num("Sgn(-0.5)", eVtI2, -1),
        Num("Sqr(16)", eVtR8, 4),
        Num("Exp(0)", eVtR8, 1),
        Num("Log(1)", eVtR8, 0),
        Num("Atn(0) + Sin(0) + Tan(0)", eVtR8, 0),
        Num("Cos(0)", eVtR8, 1),
        Bool("IsNumeric(\"12.5\")", true),
        Bool("IsNumeric(\"abc\")", false),
        Bool("IsNumeric(\"\")", false),
        Bool("IsNumeric(Empty)", true),
        Bool("isnumeric(5)", true),
    };
    for (const ExpressionCase& c : cases)
        Check(c);
}

// The source mixes the layouts the parser has to accept: comments, blank lines, a line continued
// with an underscore, statements parted by colons, Public and ByVal, and a function declared
// without parentheses.
TEST(VbsInterpreter, FunctionsCallEachOtherWithLanguageRules)
{
    CVbsInterpreter interpreter;
    ASSERT_TRUE(
        interpreter.AddCode(QStringLiteral("' helpers\n"
                                           "Function Twice(ByVal x)\n"
                                           "  Twice = x * 2 ' doubled\n"
                                           "End Function\n"
                                           "\n"
                                           "Public Function Total(a, b) : t = Twice(a) + _\n"
                                           "    TWICE(b)\n"
                                           "  Total = t + 1 : End Function\n"
                                           "Function Answer : Answer = 42 : End Function\n"
                                           "Function UsesAnswer() : UsesAnswer = answer + 1 : End Function\n"
                                           "Function Self(n) : Self = n : Self = Self + 1 : End Function")));
    // Names come back in the order of definition and in the spelling of the definition, not that
    // of a call such as TWICE.
    EXPECT_EQ(interpreter.ProcedureNames(),
              (QStringList{QStringLiteral("Twice"), QStringLiteral("Total"), QStringLiteral("Answer"),
                           QStringLiteral("UsesAnswer"), QStringLiteral("Self")}));
    CVbsValue result;
    // Looked up without regard to case. Twice(3) + Twice(4) is 6 + 8 = 14, and Total adds 1.
    ASSERT_TRUE(
        interpreter.Run(QStringLiteral("total"), {CVbsValue::Integer(3), CVbsValue::Integer(4)}, result));
    EXPECT_EQ(result, CVbsValue::Integer(15));
    // Another function's bare name in an expression calls it, so answer + 1 is 42 + 1.
    ASSERT_TRUE(interpreter.Run(QStringLiteral("UsesAnswer"), {}, result));
    EXPECT_EQ(result, CVbsValue::Integer(43));
    // Inside its own body the bare name reads the result set so far and does not recurse: Self
    // becomes 1, then 1 + 1 = 2.
    ASSERT_TRUE(interpreter.Run(QStringLiteral("Self"), {CVbsValue::Integer(1)}, result));
    EXPECT_EQ(result, CVbsValue::Integer(2));

    // Missing arguments are an error; they are not filled with Empty.
    EXPECT_FALSE(interpreter.Run(QStringLiteral("Twice"), {}, result));
    EXPECT_EQ(interpreter.Error().m_nNumber, VbsErr::eWrongArguments);

    // A later definition of a known name replaces it in place.
    ASSERT_TRUE(interpreter.AddCode(QStringLiteral("Function twice(x): twice = x * 3: End Function")));
    // The new function takes over the old position, and its own spelling with it.
    EXPECT_EQ(interpreter.ProcedureNames().first(), QStringLiteral("twice"));
    ASSERT_TRUE(
        interpreter.Run(QStringLiteral("Total"), {CVbsValue::Integer(1), CVbsValue::Integer(1)}, result));
    // Total was compiled earlier and still reaches the new body: 1 * 3 + 1 * 3 + 1 = 7.
    EXPECT_EQ(result, CVbsValue::Integer(7));
}

TEST(VbsInterpreter, RejectsCodeOutsideTheGrammar)
{
    const struct
    {
        const char* code;
        const char* description;
        // The line on which the parser noticed the problem. For the function without an end this
        // is 3, the empty line after the last line break.
        int line;
    } cases[] = {
        {"x = 1", "Expected 'Function'", 1},
        {"Sub S()\nEnd Sub", "Expected 'Function'", 1},
        {"Function F(: F = 1: End Function", "Expected identifier", 1},
        {"Function F()\nF = (1 +\nEnd Function", "Expected expression", 2},
        {"Function F()\nF = 1\n", "Expected 'End'", 3},
        {"Function F() F = 1 End Function", "Expected end of statement", 1},
        {"Function F(): Dim x: End Function", "Expected statement", 1},
        {"Function F(): Do: Loop: End Function", "Expected statement", 1},
        {"Function F(): For i = 1 To 2: Next: End Function", "Expected statement", 1},
        {"Function F()\n\nF = New RegExp\nEnd Function", "Permission denied: 'New'", 3},
        {"Function F(): Execute \"F = 1\": End Function", "Permission denied: 'Execute'", 1},
        {"Function F(): F = \"abc: End Function", "Unterminated string constant", 1},
        {"Function F(): F = 1 # 2: End Function", "Invalid character", 1},
        {"Function F(): F = WScript.Echo: End Function", "Invalid character", 1},
        {"Function F(): F = x Is Nothing: End Function", "Objects are not supported", 1},
        {"Function F(a, a): F = 1: End Function", "Name redefined", 1},
        {"Function F(): F = 1: End Function\nFunction f(): f = 2: End Function", "Name redefined", 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        CVbsInterpreter interpreter;
        // Defined first so that each rejected source has something it could damage.
        ASSERT_TRUE(interpreter.AddCode(QStringLiteral("Function Kept(): Kept = 1: End Function")));
        EXPECT_FALSE(interpreter.AddCode(QString::fromUtf8(c.code)));
        EXPECT_EQ(interpreter.Error().m_strDescription.toStdString(), c.description);
        EXPECT_EQ(interpreter.Error().m_nLine, c.line);
        // AddCode takes a source as a whole or not at all. In the last row the first F is valid by
        // itself, yet the second one, a duplicate within the same source, keeps both out.
        // Redefinition is allowed only by a later AddCode.
        EXPECT_EQ(interpreter.ProcedureNames(), QStringList{QStringLiteral("Kept")});
    }
}

// Covers a function calling itself, two calling each other, and one with two recursive calls. In
// the last, one operand already recurses without end, and its error must end the run without the
// other operand being tried at every level, which would double the work each time.
TEST(VbsInterpreter, RecursionIsStoppedWithAnError)
{
    const struct
    {
        const char* code;
        int error;
    } cases[] = {
        {"Function R(n): R = R(n + 1): End Function", VbsErr::eOutOfStackSpace},
        {"Function A(n): A = B(n): End Function\nFunction B(n): B = A(n) + 1: End Function",
         VbsErr::eOutOfStackSpace},
        {"Function R(n): R = R(n - 1) + R(n - 1): End Function", VbsErr::eOutOfStackSpace},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        CVbsInterpreter interpreter;
        ASSERT_TRUE(interpreter.AddCode(QString::fromUtf8(c.code)));
        CVbsValue result;
        // Starts the first function defined, so a row must list its entry function first and give
        // it one parameter.
        EXPECT_FALSE(interpreter.Run(interpreter.ProcedureNames().first(), {CVbsValue::Integer(1)}, result));
        EXPECT_EQ(interpreter.Error().m_nNumber, c.error);
    }
}

TEST(VbsInterpreter, DeepRecursionFitsASmallThreadStack)
{
    // Each call nests as deep as an expression may; the run must stop before a 2 MB stack ends.
    QString strLeftDeep = QStringLiteral("T(n)");
    // Each added term takes the whole sum so far as its left operand, so the call T(n) lies at the
    // bottom of the tree and every recursion passes through all the additions. The count stays
    // just below the limit because this body has to compile.
    for (int i = 0; i < CVbsInterpreter::kMaxTreeDepth - 2; ++i)
        strLeftDeep += QStringLiteral(" + 1");
    QString strNested = QStringLiteral("T(n)");
    // The same aim by nested calls, which are bounded by kMaxNesting; again just few enough to
    // compile.
    for (int i = 0; i < CVbsInterpreter::kMaxNesting - 5; ++i)
        strNested = QStringLiteral("Abs(") + strNested + QLatin1Char(')');
    for (const QString& strBody : {strLeftDeep, strNested})
    {
        // Start values are the opposite of what is expected below, so a thread body that never got
        // to its assignments fails the test.
        bool bCompiled = false, bRan = true;
        int nError = 0;
        // The results are written through references to these locals and read only after wait has
        // returned, so they need no lock.
        QThread* pThread = QThread::create(
            [&]
            {
                CVbsInterpreter interpreter;
                bCompiled = interpreter.AddCode(QStringLiteral("Function T(n): T = ") + strBody +
                                                QStringLiteral(": End Function"));
                CVbsValue result;
                bRan = interpreter.Run(QStringLiteral("T"), {CVbsValue::Integer(1)}, result);
                nError = interpreter.Error().m_nNumber;
            });
        // The stack size only takes effect if it is set before start.
        pThread->setStackSize(2 * 1024 * 1024);
        pThread->start();
        ASSERT_TRUE(pThread->wait(60000));
        // The caller owns a thread made by QThread::create, and it may be deleted only once it has
        // finished.
        delete pThread;
        EXPECT_TRUE(bCompiled);
        EXPECT_FALSE(bRan);
        EXPECT_EQ(nError, VbsErr::eOutOfStackSpace);
    }
}

// The call depth is only thirteen, so the limit on recursion cannot catch this; the number of
// steps has to.
TEST(VbsInterpreter, WideCallTreesRunOutOfSteps)
{
    // Twelve levels of ten calls each: far more work than any run may do.
    QString strCode = QStringLiteral("Function L12(): L12 = 1: End Function\n");
    for (int i = 11; i >= 0; --i)
    {
        QString strCalls;
        // Joins ten calls of the next level, with a plus before all but the first: level 0 gets
        // "L1() + L1() + ...".
        for (int j = 0; j < 10; ++j)
            strCalls += (j ? QStringLiteral(" + L") : QStringLiteral("L")) + QString::number(i + 1) +
                        QStringLiteral("()");
        strCode += QStringLiteral("Function L%1(): L%1 = %2: End Function\n").arg(i).arg(strCalls);
    }
    CVbsInterpreter interpreter;
    ASSERT_TRUE(interpreter.AddCode(strCode)) << interpreter.Error().m_strDescription.toStdString();
    CVbsValue result;
    // L0 would lead to 10 to the power of 12 calls of L12.
    EXPECT_FALSE(interpreter.Run(QStringLiteral("L0"), {}, result));
    EXPECT_EQ(interpreter.Error().m_nNumber, VbsErr::eStepLimit);
    // The budget is per run: a small run afterwards succeeds.
    ASSERT_TRUE(interpreter.Run(QStringLiteral("L11"), {}, result));
    // L11 adds up ten calls of L12, each giving 1.
    EXPECT_EQ(result, CVbsValue::Integer(10));
}

// Each D doubles its text, so eight of them would turn 1,000,000 characters into 256,000,000 with
// only a handful of calls. Neither depth nor call count would stop that.
TEST(VbsInterpreter, GrowingTextsRunOutOfStringSpaceOrSteps)
{
    CVbsInterpreter interpreter;
    ASSERT_TRUE(
        interpreter.AddCode(QStringLiteral("Function D(s): D = s & s: End Function\n"
                                           "Function G(): G = D(D(D(D(D(D(D(D(Space(1000000))))))))): "
                                           "End Function")));
    CVbsValue result;
    EXPECT_FALSE(interpreter.Run(QStringLiteral("G"), {}, result));
    // Which limit is reached first is left open; either one ends the run in time.
    EXPECT_TRUE(interpreter.Error().m_nNumber == VbsErr::eOutOfStringSpace ||
                interpreter.Error().m_nNumber == VbsErr::eStepLimit);
}

// The sources must be refused while compiling, before nested parsing or a deep tree can use up the
// native stack. Each row takes another road to depth: brackets, signs, Not, calls, and chains of +
// or ^, which have no brackets but still build a tree one level deeper per operator.
TEST(VbsInterpreter, DeepNestingIsRejectedWithoutCrashing)
{
    const auto Repeat = [](const char* s, int n)
    {
        QString str;
        for (int i = 0; i < n; ++i)
            str += QString::fromLatin1(s);
        return str;
    };
    const QString cases[] = {
        Repeat("(", 100000) + QStringLiteral("1") + Repeat(")", 100000),
        Repeat("-", 100000) + QStringLiteral("1"),
        Repeat("Not ", 100000) + QStringLiteral("1"),
        QStringLiteral("1") + Repeat(" + 1", 100000),
        Repeat("2 ^ ", 100000) + QStringLiteral("2"),
        Repeat("Abs(", 100000) + QStringLiteral("1") + Repeat(")", 100000),
    };
    for (const QString& strExpression : cases)
    {
        // Only the start of the text goes into the trace, since the sources run to hundreds of
        // thousands of characters.
        SCOPED_TRACE(strExpression.left(20).toStdString());
        CVbsInterpreter interpreter;
        EXPECT_FALSE(interpreter.AddCode(QStringLiteral("Function F(): F = ") + strExpression +
                                         QStringLiteral(": End Function")));
        EXPECT_EQ(interpreter.Error().m_strDescription, QStringLiteral("Expression too complex"));
    }
    // Within the bounds, nesting still works.
    const Outcome outcome = Evaluate(Repeat("(", 50) + QStringLiteral("1 + 1") + Repeat(")", 50));
    ASSERT_TRUE(outcome.bOk);
    EXPECT_EQ(outcome.value, CVbsValue::Integer(2));
}

TEST(VbsInterpreter, GlobalStatements)
{
    CVbsInterpreter interpreter;
    // Execute runs its statements at once, and the variables they set stay for functions added
    // later.
    ASSERT_TRUE(interpreter.Execute(QStringLiteral("Limit = 10 : Name = \"x\" & Limit")));
    ASSERT_TRUE(interpreter.AddCode(QStringLiteral("Function Over(v): Over = v > limit: End Function")));
    CVbsValue result;
    // The function sees the global Limit through the spelling limit, and 12 > 10 gives True.
    ASSERT_TRUE(interpreter.Run(QStringLiteral("Over"), {CVbsValue::Integer(12)}, result));
    EXPECT_EQ(result, CVbsValue::Boolean(true));
    // A function's name can be assigned only inside that function, where it sets the result.
    EXPECT_FALSE(interpreter.Execute(QStringLiteral("Over = 1")));
    EXPECT_EQ(interpreter.Error().m_nNumber, VbsErr::eIllegalAssignment);
    EXPECT_FALSE(interpreter.Execute(QStringLiteral("x = 1\ny = 1 / 0")));
    EXPECT_EQ(interpreter.Error().m_nLine, 2);
    EXPECT_EQ(interpreter.Error().m_strText, QStringLiteral("y = 1 / 0"));
    // Definitions belong to AddCode; Execute takes plain statements only.
    EXPECT_FALSE(interpreter.Execute(QStringLiteral("Function F(): F = 1: End Function")));
    EXPECT_FALSE(interpreter.Execute(QStringLiteral("CreateObject(\"WScript.Shell\")")));
    EXPECT_EQ(interpreter.Error().m_strDescription, QStringLiteral("Permission denied: 'CreateObject'"));
    interpreter.Reset();
    // Succeeds even with no variable limit left, as an unknown name reads as Empty. It shows that
    // the interpreter accepts code again after Reset.
    ASSERT_TRUE(interpreter.Execute(QStringLiteral("z = limit")));
}

// Valid sources are damaged at random and then compiled and run. No particular result is expected:
// the test asks only that the process survives and that a failure comes with a description.
TEST(VbsInterpreter, FuzzedSourcesNeverCrash)
{
    const QString seeds[] = {
        QStringLiteral("Function FilterJudge1(varStatement1,varStatement2):FilterJudge1 = varStatement1 And "
                       "(varStatement2 Or Not varStatement1): End Function"),
        QStringLiteral(
            "Function SumExp1(fieldVar0,fieldVar1):SumExp1 = fieldVar0*fieldVar1/(fieldVar0-2) ^ 2 "
            "& \"x\"\"y\" Mod 3: End Function"),
        QStringLiteral("Function A(x)\nA = Mid(x, 2, 3) + Replace(x, \"a\", \"b\") & InStr(1, x, \"c\")\nEnd "
                       "Function\nFunction B(y): B = A(y) + A(y & y) : End Function"),
        QStringLiteral(
            "Function R(n): R = R(n + 1) \\ CInt(n): End Function\nFunction S(): S = &HFF + 1.5E3 - "
            "[my field] : End Function"),
    };
    const QString alphabet = QStringLiteral("()+-*/\\^&=<>,:\"'_[]#.\n AaFfEe019nNotdMmx条");
    // The fixed seed gives the same sequence on each run, so a failing iteration can be repeated.
    std::mt19937 random(20240611);
    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        QString str = seeds[random() % std::size(seeds)];
        const int nEdits = 1 + static_cast<int>(random() % 8);
        // Stops once the deletions have emptied the text, because the remainder by its size would
        // then divide by zero.
        for (int e = 0; e < nEdits && !str.isEmpty(); ++e)
        {
            const qsizetype nAt = static_cast<qsizetype>(random() % str.size());
            // Four kinds of damage: delete up to 6 characters, insert one from the alphabet, copy
            // a piece of up to 20 to another place, or overwrite one with a code below 0x3000,
            // which lies under the surrogate range.
            switch (random() % 4)
            {
            case 0:
                str.remove(nAt, 1 + random() % 6);
                break;
            case 1:
                str.insert(nAt, alphabet[static_cast<qsizetype>(random() % alphabet.size())]);
                break;
            case 2:
                str.insert(nAt, str.mid(static_cast<qsizetype>(random() % str.size()), 1 + random() % 20));
                break;
            default:
                str[nAt] = QChar(static_cast<char16_t>(random() % 0x3000));
                break;
            }
        }
        CVbsInterpreter interpreter;
        // Keeps thousands of iterations short, since a seed or its damaged form may recurse or
        // call without end.
        interpreter.SetStepLimit(20000);
        if (!interpreter.AddCode(str))
        {
            EXPECT_FALSE(interpreter.Error().m_strDescription.isEmpty());
            continue;
        }
        // The sets hold zero, two, two and one arguments. A function with another number of
        // parameters ends in an error, which is as good an outcome here as a value.
        const std::vector<CVbsValue> argumentSets[] = {
            {},
            {CVbsValue::Boolean(true), CVbsValue::Boolean(false)},
            {CVbsValue::Double(2.5), CVbsValue::String(QStringLiteral("7"))},
            {CVbsValue::Null()},
        };
        for (const QString& strName : interpreter.ProcedureNames())
        {
            for (const auto& arguments : argumentSets)
            {
                CVbsValue result;
                if (!interpreter.Run(strName, arguments, result))
                {
                    EXPECT_FALSE(interpreter.Error().m_strDescription.isEmpty());
                }
            }
        }
    }
}

// The language's text of a number is the automation conversion's, the variant's: the same texts from both.
TEST(VbsInterpreter, NumbersPrintAsTheVariantPrintsThem)
{
    // A single keeps 7 digits, so larger numbers switch to an exponent sooner. 16777217 is 2 to
    // the power of 24 plus 1, which a single cannot hold; it becomes 16777216 and prints as
    // 1.677722E+07. 0.1 + 0.2 is slightly more than 0.3, but the excess lies beyond 15 digits.
    // Negative zero prints without its sign.
    const struct
    {
        double value;
        const char* pszDouble; // 15 significant digits
        const char* pszSingle; // 7 significant digits of the value as a single
    } cases[] = {
        {1, "1", "1"},
        {25.4, "25.4", "25.4"},
        {-0.0, "0", "0"},
        {0.1 + 0.2, "0.3", "0.3"},
        {1.0 / 3.0, "0.333333333333333", "0.3333333"},
        {1e20, "1E+20", "1E+20"},
        {1e-5, "1E-05", "1E-05"},
        {-2.5e-10, "-2.5E-10", "-2.5E-10"},
        {123456789012345, "123456789012345", "1.234568E+14"},
        {1234567.89, "1234567.89", "1234568"},
        {16777217, "16777217", "1.677722E+07"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszDouble);
        QString strVariant;
        ASSERT_TRUE(QvVariant(c.value).ToText(strVariant));
        EXPECT_EQ(strVariant, QString::fromLatin1(c.pszDouble));
        EXPECT_EQ(VbsOps::ToString(CVbsValue::Double(c.value)), QString::fromLatin1(c.pszDouble));
        // strVariant is used again, so the fatal check keeps the text of the double from being
        // compared by mistake if the conversion fails.
        ASSERT_TRUE(QvVariant::FromDouble(c.value, VT_R4).ToText(strVariant));
        EXPECT_EQ(strVariant, QString::fromLatin1(c.pszSingle));
        EXPECT_EQ(VbsOps::ToString(CVbsValue::Single(static_cast<float>(c.value))),
                  QString::fromLatin1(c.pszSingle));
    }
    // The same rules reached through script code: a single divided by a small integer stays single
    // and so shows 7 digits, and a negative zero that arises from arithmetic loses its sign as
    // well.
    EXPECT_EQ(Evaluate(QStringLiteral("CStr(CSng(1) / 3)")).value.StringValue(), QStringLiteral("0.3333333"));
    EXPECT_EQ(Evaluate(QStringLiteral("CStr(-1 * 0.0)")).value.StringValue(), QStringLiteral("0"));
}
