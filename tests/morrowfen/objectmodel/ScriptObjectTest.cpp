/*
 * Exercises the script object that compiles VBScript functions and runs them by name. Most tests
 * add generated one-line functions with AddScript and call them through RunWith, which packs the
 * arguments into an array as RunProcedure expects. They check the results, the conversion of
 * argument types and the text of errors, which GetErrorString hands out once and then clears. The
 * rest covers resetting, copying, single statements and loading from a file.
 */
#include "morrowfen/objectmodel/ScriptObject.h"

#include "morrowfen/objectmodel/SafeArrayHelper.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
const QString kDecision = QStringLiteral("Function FilterJudge3(varStatement1,varStatement2):FilterJudge3 = "
                                         "varStatement1 And varStatement2: End Function");
const QString kSum =
    QStringLiteral("Function SumExp1(fieldVar0,fieldVar1):SumExp1 = fieldVar0*fieldVar1: End Function");

// Runs a procedure with its arguments passed the way the bills of materials pass them: an array of variants.
bool RunWith(CScriptObject& script, const QString& strName, const std::vector<QvVariant>& arguments,
             QvVariant& result)
{
    // The array lives until the call returns, and RunProcedure only gets a pointer to it. An empty
    // argument list still makes an array, with count 0. The checks are EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    CSafeArrayHelper array;
    EXPECT_TRUE(array.Create(eVtVariant, 1, 0, static_cast<unsigned>(arguments.size())));
    for (size_t i = 0; i < arguments.size(); ++i)
        EXPECT_TRUE(array.PutElement(static_cast<long>(i), &arguments[i]));
    QvSafeArray* pArray = array.GetArray();
    return script.RunProcedure(strName, &pArray, &result);
}

QvVariant True()
{
    return QvVariant(true);
}

QvVariant False()
{
    return QvVariant(false);
}
} // namespace

TEST(ScriptObject, ConstructedForTheLanguageWithoutCode)
{
    CScriptObject script;
    EXPECT_EQ(script.GetLanguage(), QStringLiteral("VBScript"));
    EXPECT_EQ(script.GetMethodsCount(), 0);
    // An index outside the list gives an empty name, not an error; the same goes for -1 and for
    // the count itself in a later test.
    EXPECT_TRUE(script.GetNameAt(0).isEmpty());
    EXPECT_TRUE(script.GetErrorString().isEmpty());
}

TEST(ScriptObject, GeneratedDecisionFunctionJudges)
{
    CScriptObject script;
    ASSERT_TRUE(script.AddScript(kDecision));
    ASSERT_EQ(script.GetMethodsCount(), 1);
    EXPECT_EQ(script.GetNameAt(0), QStringLiteral("FilterJudge3"));
    const struct
    {
        QvVariant a, b;
        bool bPass;
    } cases[] = {{True(), True(), true},
                 {True(), False(), false},
                 {False(), True(), false},
                 {False(), False(), false}};
    for (const auto& c : cases)
    {
        QvVariant result;
        ASSERT_TRUE(RunWith(script, QStringLiteral("FilterJudge3"), {c.a, c.b}, result));
        EXPECT_EQ(result, QvVariant(c.bPass));
        // True is -1 in VBScript, not 1, so code that reads the result as a number must compare
        // against 0.
        EXPECT_EQ(result.IntegerValue(), c.bPass ? -1 : 0);
    }
}

TEST(ScriptObject, DecisionsCombineConditionsWithTheLanguagesOperators)
{
    CScriptObject script;
    ASSERT_TRUE(script.AddScript(
        QStringLiteral("Function FilterJudge1(varStatement1,varStatement2,varStatement3):FilterJudge1 = "
                       "varStatement1 And (varStatement2 Or Not varStatement3): End Function")));
    // A second AddScript adds to the first. Names are listed in the order of adding, so this one
    // gets index 1.
    ASSERT_TRUE(script.AddScript(QStringLiteral(
        "Function ClassifyJudge2(varStatement1):ClassifyJudge2 = Not varStatement1: End Function")));
    EXPECT_EQ(script.GetMethodsCount(), 2);
    EXPECT_EQ(script.GetNameAt(1), QStringLiteral("ClassifyJudge2"));
    // In the first two rows only the last argument differs: True And (False Or Not False) passes,
    // while True And (False Or Not True) does not.
    const struct
    {
        bool a, b, c, bPass;
    } cases[] = {{true, false, false, true},
                 {true, false, true, false},
                 {true, true, true, true},
                 {false, true, false, false}};
    for (const auto& c : cases)
    {
        QvVariant result;
        ASSERT_TRUE(RunWith(script, QStringLiteral("FilterJudge1"),
                            {QvVariant(c.a), QvVariant(c.b), QvVariant(c.c)}, result));
        EXPECT_EQ(result, QvVariant(c.bPass));
        ASSERT_TRUE(RunWith(script, QStringLiteral("ClassifyJudge2"), {QvVariant(c.a)}, result));
        EXPECT_EQ(result, QvVariant(!c.a));
    }
}

TEST(ScriptObject, GeneratedSumFunctionCalculatesOnRecordValues)
{
    CScriptObject script;
    ASSERT_TRUE(script.AddScript(kSum));
    // Texts are converted to numbers, so 1.5 times 3 gives 4.5. The integer row leaves the 16-bit
    // range, as 300 times 200 is 60000, and must widen instead of overflowing. An empty value
    // counts as 0, while Null makes the whole product Null.
    const struct
    {
        const char* name;
        QvVariant a, b, expected;
    } cases[] = {
        {"numbers", QvVariant(2.5), QvVariant::FromInteger(4, VT_I2), QvVariant(10.0)},
        {"texts from the table", QvVariant(QStringLiteral("1.5")), QvVariant(QStringLiteral("3")),
         QvVariant(4.5)},
        {"integers", QvVariant::FromInteger(300, VT_I2), QvVariant::FromInteger(200, VT_I2),
         QvVariant(60000)},
        {"empty value", QvVariant(), QvVariant(7), QvVariant(0)},
        {"null value", QvVariant::Null(), QvVariant(7), QvVariant::Null()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QvVariant result;
        ASSERT_TRUE(RunWith(script, QStringLiteral("SumExp1"), {c.a, c.b}, result));
        EXPECT_EQ(result, c.expected);
    }
    QvVariant result;
    // Types the language lacks take part as numbers.
    ASSERT_TRUE(RunWith(script, QStringLiteral("SumExp1"),
                        {QvVariant::FromCurrency(25000), QvVariant::FromInteger(4000000000LL, VT_UI4)},
                        result));
    EXPECT_EQ(result, QvVariant(1e10));
    ASSERT_TRUE(RunWith(script, QStringLiteral("SumExp1"),
                        {QvVariant::FromInteger(3, VT_I8), QvVariant::FromInteger(100, VT_UI1)}, result));
    EXPECT_EQ(result, QvVariant(300));
    // A text that is not wholly a number does not convert, so the run fails. The error text joins
    // the description, the source line and the line number.
    EXPECT_FALSE(RunWith(script, QStringLiteral("SumExp1"),
                         {QvVariant(QStringLiteral("12 kg")), QvVariant::FromInteger(2, VT_I2)}, result));
    EXPECT_EQ(script.GetErrorString(),
              QStringLiteral("Error: Type mismatch, ") + kSum + QStringLiteral("; in line 1"));
}

// The argument array need not hold variants: an array of doubles works too, 1.5 times 4 giving 6.
// An array of error values is accepted by Create but refused as an argument.
TEST(ScriptObject, ArgumentArraysOfPlainElementTypes)
{
    CScriptObject script;
    ASSERT_TRUE(script.AddScript(kSum));
    CSafeArrayHelper array;
    ASSERT_TRUE(array.Create(eVtR8, 1, 0, 2));
    const double values[] = {1.5, 4};
    ASSERT_TRUE(array.PutElement(0, &values[0]));
    ASSERT_TRUE(array.PutElement(1, &values[1]));
    QvSafeArray* pArray = array.GetArray();
    QvVariant result;
    ASSERT_TRUE(script.RunProcedure(QStringLiteral("SumExp1"), &pArray, &result));
    EXPECT_EQ(result, QvVariant(6.0));

    ASSERT_TRUE(array.Create(eVtError, 1, 0, 2));
    // Create replaced the array, so the pointer taken before is stale and has to be fetched again.
    pArray = array.GetArray();
    EXPECT_FALSE(script.RunProcedure(QStringLiteral("SumExp1"), &pArray, &result));
    EXPECT_TRUE(script.GetErrorString().startsWith(QStringLiteral("Error: Type mismatch")));
}

// Procedure names are compared with their letter case here, although VBScript itself ignores case.
// A failed call leaves the caller's result untouched, which the start value 5 shows.
TEST(ScriptObject, NamesAreMatchedExactly)
{
    CScriptObject script;
    ASSERT_TRUE(script.AddScript(kDecision));
    QvVariant result = QvVariant::FromInteger(5, VT_I2);
    EXPECT_FALSE(RunWith(script, QStringLiteral("filterjudge3"), {True(), True()}, result));
    EXPECT_FALSE(RunWith(script, QStringLiteral(""), {}, result));
    EXPECT_FALSE(RunWith(script, QStringLiteral("Unknown"), {}, result));
    EXPECT_EQ(result, QvVariant::FromInteger(5, VT_I2));
    // A name that is not known never reaches the interpreter, so no error is left behind.
    EXPECT_TRUE(script.GetErrorString().isEmpty());
    EXPECT_TRUE(script.GetNameAt(-1).isEmpty());
    EXPECT_TRUE(script.GetNameAt(1).isEmpty());
}

// A script that does not compile adds no names, and what was added before stays usable by name.
TEST(ScriptObject, SyntaxErrorFailsAndKeepsTheNames)
{
    CScriptObject script;
    ASSERT_TRUE(script.AddScript(kSum));
    EXPECT_FALSE(script.AddScript(QStringLiteral("Function FilterJudge2(varStatement1):FilterJudge2 = "
                                                 "varStatement1 And : End Function")));
    EXPECT_EQ(script.GetMethodsCount(), 1);
    // Kept in a variable because reading clears the error, and two checks need the text.
    const QString strError = script.GetErrorString();
    EXPECT_TRUE(strError.startsWith(QStringLiteral("Error: "))) << strError.toStdString();
    EXPECT_EQ(strError, QStringLiteral(
                            "Error: Expected expression, Function FilterJudge2(varStatement1):FilterJudge2 = "
                            "varStatement1 And : End Function; in line 1"));
    // Reading the error clears it.
    EXPECT_TRUE(script.GetErrorString().isEmpty());

    EXPECT_FALSE(
        script.AddScript(QStringLiteral("Function A()\nA = 1\nEnd Function\nFunction B()\nB = 1 +* 2\nEnd "
                                        "Function")));
    EXPECT_EQ(script.GetErrorString(), QStringLiteral("Error: Expected expression, B = 1 +* 2; in line 5"));
    EXPECT_EQ(script.GetMethodsCount(), 1);
}

TEST(ScriptObject, RuntimeErrorsAreReported)
{
    CScriptObject script;
    // Both functions compile. The forbidden CreateObject call is found only when Bad runs, so a
    // successful AddScript does not mean that the code may do all it asks for.
    ASSERT_TRUE(script.AddScript(
        QStringLiteral("Function Ratio(a, b)\n  Ratio = a / b\nEnd Function\n"
                       "Function Bad(): Bad = CreateObject(\"WScript.Shell\"): End Function")));
    QvVariant result;
    EXPECT_FALSE(RunWith(script, QStringLiteral("Ratio"),
                         {QvVariant::FromInteger(1, VT_I2), QvVariant::FromInteger(0, VT_I2)}, result));
    EXPECT_EQ(script.GetErrorString(), QStringLiteral("Error: Division by zero, Ratio = a / b; in line 2"));
    // Two parameters and one argument: a wrong count fails the run, so missing arguments are not
    // filled with empty values.
    EXPECT_FALSE(RunWith(script, QStringLiteral("Ratio"), {QvVariant::FromInteger(1, VT_I2)}, result));
    EXPECT_TRUE(script.GetErrorString().startsWith(
        QStringLiteral("Error: Wrong number of arguments or invalid property assignment: 'Ratio'")));
    EXPECT_FALSE(RunWith(script, QStringLiteral("Bad"), {}, result));
    EXPECT_TRUE(
        script.GetErrorString().startsWith(QStringLiteral("Error: Permission denied: 'CreateObject'")));
    // A successful run leaves no error.
    ASSERT_TRUE(RunWith(script, QStringLiteral("Ratio"),
                        {QvVariant::FromInteger(1, VT_I2), QvVariant::FromInteger(4, VT_I2)}, result));
    // The slash divides as floating point even for two integers, so 1 / 4 is 0.25 and not 0.
    EXPECT_EQ(result, QvVariant(0.25));
    EXPECT_TRUE(script.GetErrorString().isEmpty());
}

TEST(ScriptObject, ErrorTextIsCappedAt256Characters)
{
    CScriptObject script;
    // The 23 characters before the name and its 255 characters already make 278, so the message
    // must be cut to 256.
    const QString strName = QString(255, QLatin1Char('x'));
    ASSERT_TRUE(script.AddScript(QStringLiteral("Function Long(): Long = ") + strName +
                                 QStringLiteral("(1): End Function")));
    QvVariant result;
    EXPECT_FALSE(RunWith(script, QStringLiteral("Long"), {}, result));
    const QString strError = script.GetErrorString();
    EXPECT_EQ(strError.size(), 256);
    EXPECT_TRUE(strError.startsWith(QStringLiteral("Error: Type mismatch: 'xxx")));
}

TEST(ScriptObject, SetLanguageAndResetDropTheCode)
{
    CScriptObject script;
    ASSERT_TRUE(script.AddScript(kDecision));
    // Setting a language drops the code even when it is the same language, so scripts have to be
    // added again afterwards.
    script.SetLanguage(QStringLiteral("VBScript"));
    EXPECT_EQ(script.GetMethodsCount(), 0);
    QvVariant result;
    EXPECT_FALSE(RunWith(script, QStringLiteral("FilterJudge3"), {True(), True()}, result));
    ASSERT_TRUE(script.AddScript(kDecision));
    // Reset empties the list of names as well as the code, so the call below fails until a script
    // is added again.
    script.Reset();
    EXPECT_EQ(script.GetMethodsCount(), 0);
    EXPECT_FALSE(RunWith(script, QStringLiteral("FilterJudge3"), {True(), True()}, result));

    // The name is cut to 40 of its 50 characters. SetLanguage itself does not refuse an unknown
    // language; the error comes with the next AddScript.
    script.SetLanguage(QString(50, QLatin1Char('L')));
    EXPECT_EQ(script.GetLanguage(), QString(40, QLatin1Char('L')));
    EXPECT_FALSE(script.AddScript(kDecision));
    EXPECT_TRUE(script.GetErrorString().startsWith(QStringLiteral("Error: Language not supported")));
    // The language name is matched without regard to letter case, unlike procedure names.
    script.SetLanguage(QStringLiteral("vbscript"));
    EXPECT_TRUE(script.AddScript(kDecision));
}

// A copy has its own list of names but uses the same interpreter. Resetting one therefore removes
// the code for the others, while their lists still show the old names.
TEST(ScriptObject, CopiesShareTheInterpreter)
{
    CScriptObject script;
    ASSERT_TRUE(script.AddScript(kDecision));
    CScriptObject copy(script);
    EXPECT_EQ(copy.GetMethodsCount(), 1);
    QvVariant result;
    ASSERT_TRUE(RunWith(copy, QStringLiteral("FilterJudge3"), {True(), True()}, result));
    copy.Reset();
    EXPECT_EQ(script.GetMethodsCount(), 1);
    // The name is still listed in script, yet the code behind it went with the copy's Reset, so
    // the run fails.
    EXPECT_FALSE(RunWith(script, QStringLiteral("FilterJudge3"), {True(), True()}, result));
    CScriptObject assigned;
    assigned = script;
    EXPECT_EQ(assigned.GetNameAt(0), QStringLiteral("FilterJudge3"));
}

TEST(ScriptObject, ExecuteStatementAcceptsOnlyAssignments)
{
    CScriptObject script;
    // The assigned variable is global to the interpreter, so the function added afterwards can
    // read it: 5 > 3 gives True.
    EXPECT_TRUE(script.ExecuteStatement(QStringLiteral("Threshold = 3")));
    ASSERT_TRUE(script.AddScript(QStringLiteral("Function Big(v): Big = v > Threshold: End Function")));
    QvVariant result;
    ASSERT_TRUE(RunWith(script, QStringLiteral("Big"), {QvVariant::FromInteger(5, VT_I2)}, result));
    EXPECT_EQ(result, True());
    // Besides statements that are no plain assignment, the last row is an assignment whose right
    // side calls CreateObject, and that is refused too.
    const char* rejected[] = {"Execute \"x = 1\"", "ExecuteGlobal \"x = 1\"", "Set o = Nothing",
                              "Do While True: Loop", "x = CreateObject(\"Scripting.FileSystemObject\")"};
    for (const char* statement : rejected)
    {
        SCOPED_TRACE(statement);
        EXPECT_FALSE(script.ExecuteStatement(QString::fromUtf8(statement)));
        EXPECT_TRUE(script.GetErrorString().startsWith(QStringLiteral("Error: ")));
    }
}

TEST(ScriptObject, LoadScriptReadsAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString strPath = dir.filePath(QStringLiteral("judge.vbs"));
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The UTF-8 byte order mark has to be skipped, or it would stand before the first keyword. The
    // file also mixes in CRLF line ends and a comment line with non-ASCII text.
    file.write("\xEF\xBB\xBF");
    file.write(kSum.toUtf8());
    file.write("\r\n' \xE6\x9D\xA1\xE4\xBB\xB6\r\nFunction Twice(x)\r\nTwice = x * 2\r\nEnd Function\r\n");
    file.close();

    CScriptObject script;
    ASSERT_TRUE(script.LoadScript(strPath)) << script.GetErrorString().toStdString();
    EXPECT_EQ(script.GetMethodsCount(), 2);
    QvVariant result;
    ASSERT_TRUE(RunWith(script, QStringLiteral("Twice"), {QvVariant::FromInteger(21, VT_I2)}, result));
    EXPECT_EQ(result, QvVariant::FromInteger(42, VT_I2));
    // A failed load leaves the two names from the earlier file in place, and so does a resource
    // that cannot be found.
    EXPECT_FALSE(script.LoadScript(dir.filePath(QStringLiteral("missing.vbs"))));
    EXPECT_FALSE(script.LoadScriptResource(QStringLiteral("missing"), QStringLiteral("SCRIPT")));
    EXPECT_EQ(script.GetMethodsCount(), 2);
}
