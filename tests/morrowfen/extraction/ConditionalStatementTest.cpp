/*
 * Checks how table records are judged and summed: single conditions, filters and group definitions
 * built from them, and sum expressions. The helpers build a five-field prototype, a record with
 * values in the same order, and definitions that name those fields. Plain conditions are matched
 * directly, while decisions and sums are compiled into functions of one shared script engine and
 * then run on a record. Failures show in the return value, the shared last error code, the
 * context's status and the records of its report. Engine and error code outlive a single test, so
 * the script tests reset both before they start.
 */
#include "morrowfen/extraction/ConditionalStatement.h"
#include "morrowfen/extraction/TablePrototype.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/ScriptObject.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <gtest/gtest.h>

namespace
{
// The literals hold Chinese field names and texts, so they must go through UTF-8 decoding; a
// Latin-1 conversion would give names that match no field.
QString U(const char* psz)
{
    return QString::fromUtf8(psz);
}

// The position in this list is the field's index, counted from 0: 数量 is 2 and 重量 is 3. Record must
// keep the same order, and the expected m_fieldIndexes depend on it.
CTablePrototype Prototype()
{
    CTablePrototype prototype;
    for (const char* pszName : {"代号", "名称", "数量", "重量", "-FormSize-"})
        prototype.m_fields.emplace_back(U(pszName), QString(), VT_BSTR, 0);
    return prototype;
}

// Values are matched to fields by position alone, so the order here has to follow Prototype. The
// defaults let a test pass only the values it cares about.
CTableRecord Record(const QvVariant& code, const QvVariant& name = QvVariant(U("螺栓")),
                    const QvVariant& count = QvVariant(2), const QvVariant& weight = QvVariant(1.5),
                    const QvVariant& form = QvVariant(U("A4")))
{
    CTableRecord record;
    record.m_values = {code, name, count, weight, form};
    return record;
}

// Judge types as the cases use them: 0 wildcard, 1 regular expression, 2 equal, 3 greater, 4 at
// least, 5 less, 6 at most. With the default option 2 a regular expression must cover the whole
// value, with 0 it may match anywhere. Going from 2 to 3 makes a wildcard respect case but makes
// an equality ignore it.
CConditionalStatement Condition(const char* pszField, int nType, const QString& strOperand,
                                uint16_t nOption = 2)
{
    CConditionalStatement condition;
    condition.m_strFieldName = U(pszField);
    condition.m_nJudgeType = nType;
    condition.m_strOperand = strOperand;
    condition.m_nJudgeOption = nOption;
    return condition;
}

// Fields stand in square brackets inside the expression. Nothing is compiled here; InitialScript
// needs the prototype to turn the names into indexes.
CSumExpressionDefine Sum(const char* pszExpression)
{
    CSumExpressionDefine sum;
    sum.m_strExpression = U(pszExpression);
    return sum;
}

// The decision refers to the conditions by their position in the vector counted from 1, so 条件1 is
// conditions[0].
CBOMFilter Filter(const char* pszDecision, std::vector<CConditionalStatement> conditions)
{
    CBOMFilter filter;
    filter.m_strText = U("过滤");
    filter.m_conditions = std::move(conditions);
    filter.m_strDecision = U(pszDecision);
    return filter;
}

// Every test starts with an empty shared script engine, as a fresh process has it.
class ScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Function names carry a number taken from the engine's method count, so a function left
        // by an earlier test would turn an expected FilterJudge1 into a higher number.
        CSharedGlobals::GetScriptObject()->Reset();
        CSharedGlobals::SetLastErrorCode(0);
        // The report is declared before the context, so it is destroyed after it and the pointer
        // stays valid for the context's whole life.
        m_context.m_pReport = &m_report;
    }

    CScriptObject& Engine() { return *CSharedGlobals::GetScriptObject(); }

    CTablePrototype m_prototype = Prototype();
    CReport m_report;
    CKestrinContex m_context;
};
} // namespace

TEST(CConditionalStatementTest, JudgesOneFieldOfARecord)
{
    const CTablePrototype prototype = Prototype();
    // Some cases mark limits. 10.00000000001 equals 10 but 10.001 does not, so numbers are
    // compared with a small tolerance. "AB." fails the whole regular expression because something
    // must follow the last point, while "xA.B." passes the search through its part "xA.B". An
    // ordering against a text that is no number gives 0, as do unknown types and a field the
    // prototype lacks.
    const struct
    {
        const char* pszName;
        CConditionalStatement condition;
        QvVariant value;
        int nExpected;
    } cases[] = {
        {"any form", Condition("[-FormSize-]", 0, U("?*")), U("A3"), 1},
        {"empty form", Condition(" [[-FormSize-]] ", 0, U("?*")), U(""), 0},
        {"wildcard ignoring case", Condition("代号", 0, U("GB*")), U("gb/t 5782"), 1},
        {"wildcard with case", Condition("代号", 0, U("GB*"), 3), U("gb/t 5782"), 0},
        {"whole regex", Condition("代号", 1, U("(.+\\.)+.+")), U("A.B"), 1},
        {"whole regex, trailing point", Condition("代号", 1, U("(.+\\.)+.+")), U("AB."), 0},
        {"regex anywhere", Condition("代号", 1, U("(.+\\.)+.+"), 0), U("xA.B."), 1},
        {"regex anywhere, no point", Condition("代号", 1, U("(.+\\.)+.+"), 0), U("AB"), 0},
        {"bad regex", Condition("代号", 1, U("(a")), U("(a"), 0},
        {"equal number", Condition("代号", 2, U("10")), U("10.0"), 1},
        {"equal double", Condition("代号", 2, U("10")), 10.00000000001, 1},
        {"unequal number", Condition("代号", 2, U("10")), U("10.001"), 0},
        {"equal text, blanks at the ends", Condition("代号", 2, U("ABC")), U(" ABC "), 1},
        {"equal text, case", Condition("代号", 2, U("ABC")), U("abc"), 0},
        {"equal text, case ignored", Condition("代号", 2, U("ABC"), 3), U("abc"), 1},
        {"equal text, inner blank", Condition("代号", 2, U("ABC")), U("A BC"), 0},
        {"greater than a text", Condition("代号", 3, U("abc")), U("zzz"), 0},
        {"greater, equal value", Condition("代号", 3, U("5")), 5, 0},
        {"greater", Condition("代号", 3, U("5")), U("5.1"), 1},
        {"at least", Condition("代号", 4, U("5")), 5, 1},
        {"less", Condition("代号", 5, U("5")), 4.9, 1},
        {"at most", Condition("代号", 6, U("5")), 5.1, 0},
        {"number against a text value", Condition("代号", 3, U("5")), U("many"), 0},
        {"type 7", Condition("代号", 7, U("x")), U("x"), 0},
        {"type -1", Condition("代号", -1, U("x")), U("x"), 0},
        {"missing field", Condition("规格", 0, U("*")), U("x"), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // The value goes into all five fields, so the condition meets it whichever existing field
        // it names.
        const CTableRecord record = Record(c.value, c.value, c.value, c.value, c.value);
        EXPECT_EQ(c.condition.Judge(&prototype, &record), c.nExpected);
    }
}

TEST(CConditionalStatementTest, RegularExpressionsFromADefinitionCannotHang)
{
    const CTablePrototype prototype = Prototype();
    // Nested quantifiers over a long subject that almost matches: without the matcher's backtracking limit
    // each of these would run for ages.
    const CTableRecord record = Record(QString(5000, QLatin1Char('a')) + U("!"));
    for (const char* pszPattern : {"(a+)+$", "^(a|a)*$", "^(\\w+\\s?)*$"})
    {
        SCOPED_TRACE(pszPattern);
        EXPECT_EQ(Condition("代号", 1, U(pszPattern), 0).Judge(&prototype, &record), 0);
    }

    // Pattern and value are the same text, one character over the pattern limit. They would match
    // if tried, so the 0 comes from the limit.
    const CConditionalStatement longPattern =
        Condition("代号", 1, QString(CConditionalStatement::kMaxPatternLength + 1, QLatin1Char('a')), 0);
    const CTableRecord longValue =
        Record(QString(CConditionalStatement::kMaxPatternLength + 1, QLatin1Char('a')));
    EXPECT_EQ(longPattern.Judge(&prototype, &longValue), 0);
    // Here the pattern is tiny and would match the first character; only the value's length, one
    // over its limit, makes the result 0.
    const CTableRecord hugeValue =
        Record(QString(CConditionalStatement::kMaxMatchedLength + 1, QLatin1Char('a')));
    EXPECT_EQ(Condition("代号", 1, U("a"), 0).Judge(&prototype, &hugeValue), 0);
}

TEST(CConditionalStatementTest, WildcardsFromADefinitionCannotHangEither)
{
    const CTablePrototype prototype = Prototype();
    const CTableRecord record = Record(QString(200, QLatin1Char('a')));
    // The value has no b, so a matcher that tries each way of sharing the letters among the stars
    // would explode. The next pattern differs only in its end and must match, which shows that
    // many stars are not simply refused.
    EXPECT_EQ(Condition("代号", 0, U("*a*a*a*a*a*a*a*a*a*a*a*a*b")).Judge(&prototype, &record), 0);
    EXPECT_EQ(Condition("代号", 0, U("*a*a*a*a*a*a*a*a*a*a*a*a*")).Judge(&prototype, &record), 1);
    EXPECT_EQ(Condition("代号", 0, QString(1000000, QLatin1Char('*')) + U("b")).Judge(&prototype, &record),
              0);
}

TEST_F(ScriptTest, FunctionsAreNamedAfterTheEngineCountAndRunThroughIt)
{
    CBOMFilter first =
        Filter("条件1 And 条件2", {Condition("代号", 0, U("GB*")), Condition("数量", 3, U("1"))});
    CBOMFilter second = Filter("Not 条件1", {Condition("代号", 0, U("GB*"))});
    CSumExpressionDefine weight = Sum("[重量]*[数量]");
    // Filters and sums draw their numbers from the same count, so the order of these three calls
    // decides the names: 1, 2, then 3.
    ASSERT_EQ(first.InitialScript(), 1);
    ASSERT_EQ(second.InitialScript(), 1);
    ASSERT_EQ(weight.InitialScript(&m_prototype), 1);
    EXPECT_EQ(first.m_strFunctionName, U("FilterJudge1"));
    EXPECT_EQ(second.m_strFunctionName, U("FilterJudge2"));
    EXPECT_EQ(weight.m_strFunctionName, U("SumExp3"));
    // Indexes follow the order of the references in the expression, not that of the prototype: 重量
    // (3) comes first, then 数量 (2).
    EXPECT_EQ(weight.m_fieldIndexes, (std::vector<int32_t>{3, 2}));
    ASSERT_EQ(Engine().GetMethodsCount(), 3);
    EXPECT_EQ(Engine().GetNameAt(2), U("SumExp3"));
    EXPECT_EQ(first.InitialScript(), 1) << "compiled once";
    EXPECT_EQ(Engine().GetMethodsCount(), 3);

    // The code matches GB* and the count 4 is above 1, so both conditions hold; the sum is 2.5 * 4
    // = 10. The other record differs only in its code.
    const CTableRecord gb = Record(U("GB/T 5782"), U("螺栓"), 4, 2.5);
    const CTableRecord other = Record(U("QV-1"), U("螺栓"), 4, 2.5);
    // A true decision is checked as non-zero, because Judge's result is not promised to be 1.
    EXPECT_NE(first.Judge(&m_prototype, &gb, &m_context), 0);
    EXPECT_EQ(first.Judge(&m_prototype, &other, &m_context), 0);
    EXPECT_EQ(second.Judge(&m_prototype, &gb, &m_context), 0);
    EXPECT_NE(second.Judge(&m_prototype, &other, &m_context), 0);
    QvVariant result;
    EXPECT_EQ(weight.Calculate(&gb, &m_context, result), 1);
    EXPECT_DOUBLE_EQ(result.DoubleValue(), 10.0);
    // A record that a filter rejects is a normal result and leaves nothing in the report.
    EXPECT_EQ(m_report.nRecords(), 0u);
}

TEST_F(ScriptTest, EmptyDecisionsAndSingleReferencesNeedNoScript)
{
    // An empty decision accepts the record even though its only condition does not match, and
    // nothing is compiled for it.
    CBOMFilter all = Filter("", {Condition("代号", 0, U("nothing matches"))});
    const CTableRecord record = Record(U("x"), U("螺栓"), QvVariant::FromInteger(7, VT_I2));
    EXPECT_NE(all.Judge(&m_prototype, &record, &m_context), 0);
    EXPECT_EQ(all.m_bCompiled, 0);
    EXPECT_TRUE(all.m_strFunctionName.isEmpty());

    // A lone reference, blanks around it allowed, is answered by copying the field's value. That
    // keeps the VT_I2 type, which a trip through a script expression need not do.
    CSumExpressionDefine count = Sum(" [数量] ");
    ASSERT_EQ(count.InitialScript(&m_prototype), 1);
    EXPECT_TRUE(count.m_strFunctionName.isEmpty());
    EXPECT_EQ(Engine().GetMethodsCount(), 0);
    QvVariant result(U("untouched"));
    EXPECT_EQ(count.Calculate(&record, &m_context, result), 1);
    EXPECT_EQ(result, QvVariant::FromInteger(7, VT_I2)) << "copied with its own type";
    // A null record is accepted for a lone reference and still counts as success.
    EXPECT_EQ(count.Calculate(nullptr, &m_context, result), 1);

    CSumExpressionDefine blanks = Sum("   ");
    ASSERT_EQ(blanks.InitialScript(&m_prototype), 1);
    // An expression of blanks succeeds without writing the result, so a caller has to give it a
    // starting value.
    result = QvVariant(U("untouched"));
    EXPECT_EQ(blanks.Calculate(&record, &m_context, result), 1);
    EXPECT_EQ(result, QvVariant(U("untouched")));

    CSumExpressionDefine missing = Sum("[规格]*2");
    // Only the return value tells of an unknown field, so a caller that looks at the error code
    // alone would miss it.
    EXPECT_EQ(missing.InitialScript(&m_prototype), 0);
    EXPECT_EQ(CSharedGlobals::GetLastErrorCode(), 0) << "a missing field sets no code";
}

TEST_F(ScriptTest, FailingScriptsGiveTheirCodesAndOneRecordPerRun)
{
    // The replacement table is a local object, so the old pointer is kept and put back before the
    // table goes out of scope.
    const QvStringTable* pOldTable = CSharedGlobals::GetResourceInstance();
    QvHashStringTable table({{5039, U("过滤判定表达式脚本错误，可能是由于过滤判定表达式书写格式不正确")}});
    // Code 39 is tied to string 5039. The description expected below is the table's text for that
    // id, not the text given here.
    CSharedGlobals::AddErrorWarningCodeToStringMap(39, 5039, U("filter script error"));
    CSharedGlobals::SetResourceInstance(&table);

    CBOMFilter broken = Filter("条件1 And And", {Condition("代号", 0, U("*"))});
    // Compiling sets code 38 and Judge sets 39, so the code tells at which stage a filter failed.
    EXPECT_EQ(broken.InitialScript(), 0);
    EXPECT_EQ(CSharedGlobals::GetLastErrorCode(), 38);
    EXPECT_EQ(broken.m_bCompiled, 0);
    const CTableRecord record = Record(U("x"), U("螺栓"));
    for (unsigned n = 1; n <= 2; ++n)
    {
        // Clearing the status each time proves that this very run sets it to -1. The second run
        // must fail and report again rather than stay silent.
        m_context.m_nStatus = 0;
        EXPECT_EQ(broken.Judge(&m_prototype, &record, &m_context), 0);
        EXPECT_EQ(CSharedGlobals::GetLastErrorCode(), 39);
        EXPECT_EQ(m_context.m_nStatus, -1);
        ASSERT_EQ(m_report.nRecords(), n);
    }
    EXPECT_EQ(m_report.recordCode(0), 39);
    EXPECT_EQ(m_report.recordDesc(0), U("过滤判定表达式脚本错误，可能是由于过滤判定表达式书写格式不正确"));
    EXPECT_EQ(m_report.recordUserMessage1(0), U("CBOMFilter::Judge"));
    EXPECT_EQ(m_report.recordUserMessage2(0), U("条件1 And And"));
    CSharedGlobals::SetResourceInstance(pOldTable);

    CUserClassifyDefine group(U("标准件"));
    group.m_conditions.push_back(Condition("代号", 0, U("*")));
    group.m_strDecision = U("条件1 +");
    // Without a context the code is still set but no record can be written. The next call has one,
    // so the total goes from 2 to 3.
    EXPECT_EQ(group.Judge(&m_prototype, &record, nullptr), 0);
    EXPECT_EQ(CSharedGlobals::GetLastErrorCode(), 40);
    EXPECT_EQ(group.Judge(&m_prototype, &record, &m_context), 0);
    ASSERT_EQ(m_report.nRecords(), 3u) << "no context, no record";
    EXPECT_EQ(m_report.recordCode(2), 40);
    EXPECT_EQ(m_report.recordUserMessage1(2), U("CUserClassifyDefine::Judge"));
    // A group reports its name here, where a filter reports its decision text.
    EXPECT_EQ(m_report.recordUserMessage2(2), U("标准件"));
    EXPECT_FALSE(m_report.recordDesc(2).isEmpty());

    CSumExpressionDefine product = Sum("[名称]*[数量]");
    // The syntax is valid, so compiling succeeds; the failure comes at run time, when 螺栓 is
    // multiplied by 2. The result must then keep its old value.
    ASSERT_EQ(product.InitialScript(&m_prototype), 1);
    QvVariant result(U("untouched"));
    EXPECT_EQ(product.Calculate(&record, &m_context, result), 0) << "a text times a number";
    EXPECT_EQ(result, QvVariant(U("untouched")));
    EXPECT_EQ(CSharedGlobals::GetLastErrorCode(), 41);
    ASSERT_EQ(m_report.nRecords(), 4u);
    EXPECT_EQ(m_report.recordCode(3), 41);
    EXPECT_EQ(m_report.recordDesc(3),
              U("汇总表达式脚本错误，可能是由于汇总表达式书写格式不正确，或输入参数不正确"));
    EXPECT_EQ(m_report.recordUserMessage1(3), U("CSumExpressionDefine::Calculate"));
    EXPECT_EQ(m_report.recordUserMessage2(3), U("[名称]*[数量]"));
}

TEST_F(ScriptTest, ScriptsThatRecurseOrReachOutsideAreStoppedWithACode)
{
    const CTableRecord record = Record(U("x"));
    const struct
    {
        const char* pszName;
        const char* pszDecision;
    } cases[] = {
        {"calls itself", "FilterJudge1(条件1)"},
        {"creates an object", "IsObject(CreateObject(\"WScript.Shell\"))"},
        {"evaluates code", "Eval(\"1=1\")"},
        {"runs code", "Execute(\"x=1\")"},
        {"text without end", "Len(Space(2000000000)) > 0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // The reset makes each filter FilterJudge1, which is what turns the first case into a call
        // to itself.
        Engine().Reset();
        m_report.Empty();
        CBOMFilter filter = Filter(c.pszDecision, {Condition("代号", 0, U("*"))});
        // No InitialScript call comes first: Judge compiles on demand, and whichever stage stops
        // the script, the caller sees code 39 and one record.
        EXPECT_EQ(filter.Judge(&m_prototype, &record, &m_context), 0);
        const int nCode = CSharedGlobals::GetLastErrorCode();
        EXPECT_EQ(nCode, 39);
        ASSERT_EQ(m_report.nRecords(), 1u);
        EXPECT_EQ(m_report.recordCode(0), 39);
    }

    // A sum that recurses through another procedure's name never ends the process either.
    Engine().Reset();
    // After the reset this sum is itself compiled as SumExp1, so it calls itself without end.
    // Compiling cannot notice that; Calculate has to stop it and return code 41.
    CSumExpressionDefine looping = Sum("SumExp1([数量]) + 1");
    ASSERT_EQ(looping.InitialScript(&m_prototype), 1);
    QvVariant result;
    EXPECT_EQ(looping.Calculate(&record, &m_context, result), 0);
    EXPECT_EQ(CSharedGlobals::GetLastErrorCode(), 41);
}

TEST_F(ScriptTest, ADefinitionCannotReplaceTheFunctionsOfAnother)
{
    CSumExpressionDefine weight = Sum("[重量]*[数量]");
    ASSERT_EQ(weight.InitialScript(&m_prototype), 1);
    ASSERT_EQ(weight.m_strFunctionName, U("SumExp1"));
    // The text would close its own function early and declare a second one under the name that
    // weight already holds, returning 0. The compile must refuse it and leave the method count at
    // 1.
    CBOMFilter hostile = Filter("True: End Function: Function SumExp1(fieldVar0, fieldVar1): SumExp1 = 0",
                                {Condition("代号", 0, U("*"))});
    EXPECT_EQ(hostile.InitialScript(), 0);
    EXPECT_EQ(CSharedGlobals::GetLastErrorCode(), 38);
    EXPECT_EQ(Engine().GetMethodsCount(), 1);
    QvVariant result;
    const CTableRecord record = Record(U("x"), U("螺栓"), 4, 2.5);
    // 2.5 * 4 = 10 proves that the first function still runs; a replaced one would give 0.
    ASSERT_EQ(weight.Calculate(&record, &m_context, result), 1);
    EXPECT_DOUBLE_EQ(result.DoubleValue(), 10.0);
}

TEST_F(ScriptTest, ClearingOneDefinitionKeepsTheOthersRunning)
{
    CSumExpressionDefine weight = Sum("[重量]*[数量]");
    CBOMFilter kept = Filter("条件1", {Condition("数量", 3, U("3"))});
    CBOMFilter cleared = Filter("Not 条件1", {Condition("代号", 0, U("*"))});
    ASSERT_EQ(weight.InitialScript(&m_prototype), 1);
    ASSERT_EQ(kept.InitialScript(), 1);
    ASSERT_EQ(cleared.InitialScript(), 1);
    // The copy is taken after compiling, so it carries a function name from before the reset.
    const CSumExpressionDefine copy = weight;

    // Clearing drops the conditions and the compiled state but keeps m_strText. It also empties
    // the shared engine, which takes away the functions of weight and kept as well.
    cleared.Clear();
    EXPECT_EQ(cleared.m_bCompiled, 0);
    EXPECT_TRUE(cleared.m_conditions.empty());
    EXPECT_EQ(cleared.m_strText, U("过滤"));

    // A filter compiled now takes a name that the others held before the reset.
    CBOMFilter fresh = Filter("False", {});
    ASSERT_EQ(fresh.InitialScript(), 1);
    EXPECT_EQ(fresh.m_strFunctionName, U("FilterJudge1"));

    const CTableRecord record = Record(U("x"), U("螺栓"), 4, 2.5);
    QvVariant result;
    // Calculate gets no prototype, so the sum has to recover from the field indexes and the
    // expression it already holds.
    EXPECT_EQ(weight.Calculate(&record, &m_context, result), 1);
    EXPECT_DOUBLE_EQ(result.DoubleValue(), 10.0);
    CSumExpressionDefine copied = copy;
    EXPECT_EQ(copied.Calculate(&record, &m_context, result), 1);
    EXPECT_DOUBLE_EQ(result.DoubleValue(), 10.0);
    // The count 4 is above 3, so the filter's own decision is true.
    EXPECT_NE(kept.Judge(&m_prototype, &record, &m_context), 0) << "not the fresh filter's False";
    EXPECT_EQ(fresh.Judge(&m_prototype, &record, &m_context), 0);
    EXPECT_EQ(m_report.nRecords(), 0u);
}

TEST_F(ScriptTest, AFailedCompileNeverRunsAnotherObjectsFunction)
{
    CBOMFilter broken = Filter("条件1 Or", {Condition("代号", 0, U("*"))});
    EXPECT_EQ(broken.InitialScript(), 0);
    // The name is assigned although the compile failed, and the failed function does not raise the
    // engine's count. The next filter therefore gets the same name, and a name alone does not show
    // whose function it is.
    ASSERT_EQ(broken.m_strFunctionName, U("FilterJudge1"));
    CBOMFilter other = Filter("True", {});
    ASSERT_EQ(other.InitialScript(), 1);
    ASSERT_EQ(other.m_strFunctionName, U("FilterJudge1"));
    const CTableRecord record = Record(U("x"));
    // Running FilterJudge1 by name would return the other filter's True; the broken one must fail
    // with its own code instead.
    EXPECT_EQ(broken.Judge(&m_prototype, &record, &m_context), 0);
    EXPECT_EQ(CSharedGlobals::GetLastErrorCode(), 39);
}

TEST(CConditionalStatementTest, ReferredSystemFieldsAreBracketedOnly)
{
    // Only the first condition has its field in brackets, so -FileName- is not collected although
    // it looks like a system field.
    CBOMFilter filter =
        Filter("条件1", {Condition("[-FormSize-]", 0, U("*")), Condition("-FileName-", 0, U("*"))});
    std::vector<CDrawingInfoField> fields;
    filter.GetReferedSysFields(fields);
    // The sum adds to the same vector. -FormSize- is there already and is not added twice, so two
    // fields remain in the order they were first met.
    Sum("[-Proportion-]*[-FormSize-]").GetReferedSysFields(fields);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].m_strName, U("-FormSize-"));
    EXPECT_EQ(fields[1].m_strName, U("-Proportion-"));
    EXPECT_EQ(fields[1].m_nFlag, CDrawingInfoField::eSystem);
}
