/*
 * Checks the functions behind the table settings: raising names, finding references to fields that
 * no table has, reading number cells, turning menu picks into references, pairing sum columns with
 * their boxes and trying out decision expressions. Most tests run a table of rows that state the
 * input and the expected output, with the input put into the trace so that a failure names its
 * row. No dialog is needed.
 */
#include "corvane/dialogs/config/TableConfigRules.h"

#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/script/VbsValue.h"

#include "ConfigDialogTestSupport.h"

#include <gtest/gtest.h>

namespace
{
TEST(TableConfigRulesTest, TrailingNumbersAreRaisedAsDecimalText)
{
    // The digits at the end are raised with a carry, so 表99 grows to 表100. The last row is 2^64 -
    // 1, whose successor no longer fits a 64-bit integer, so converting to such a number would
    // fail here. Text without digits at the end, the empty string included, gets a 1.
    const struct
    {
        const char* m_pszIn;
        const char* m_pszOut;
    } cases[] = {
        {"新配置表1", "新配置表2"},
        {"表12", "表13"},
        {"表110", "表111"},
        {"表", "表1"},
        {"表99", "表100"},
        {"a09", "a10"},
        {"", "1"},
        {"x18446744073709551615", "x18446744073709551616"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszIn);
        EXPECT_EQ(BumpTrailingNumber(QString::fromUtf8(c.m_pszIn)), QString::fromUtf8(c.m_pszOut));
    }
}

TEST(TableConfigRulesTest, UniqueTabLabelCountsEveryNamesakeButTheActiveTab)
{
    // The label is raised once for each other tab that has it. With tab 0 active two namesakes are
    // left, and 表12 becomes 表14; with tab 3 active all three count, and it becomes 表15. An empty
    // result means that the label is free and can stay.
    const QStringList labels = {QStringLiteral("表12"), QStringLiteral("表12"), QStringLiteral("表12"),
                                QStringLiteral("  +  ")};
    EXPECT_EQ(MakeUniqueTabLabel(labels, 0, QStringLiteral("表12")), QStringLiteral("表14"));
    EXPECT_EQ(MakeUniqueTabLabel(labels, 3, QStringLiteral("表12")), QStringLiteral("表15"));
    EXPECT_EQ(MakeUniqueTabLabel({QStringLiteral("明细"), QStringLiteral("明细")}, 1, QStringLiteral("明细")),
              QStringLiteral("明细1"));
    EXPECT_TRUE(MakeUniqueTabLabel(labels, 0, QStringLiteral("表13")).isEmpty());
}

CBomDefine* MakeDefine(const QString& strName, const QString& strDisplay, const QStringList& sums,
                       const QString& strClassify)
{
    auto* pDefine = new CBomDefine(strName);
    pDefine->m_strTableFields = strDisplay;
    for (const QString& strSum : sums)
    {
        CSumExpressionDefine sum;
        sum.m_strExpression = strSum;
        pDefine->m_sumExpressionDefines.push_back(sum);
    }
    pDefine->m_strClassifyField = strClassify;
    return pDefine;
}

TEST(TableConfigRulesTest, FieldReferenceCheckListsMissingFieldsPerDefinition)
{
    CInforKestrinConfig config;
    config.AppendTableConfig(MakeTable(QStringLiteral("明细表"), 0x08,
                                       {QStringLiteral("名称"), QStringLiteral("数量"),
                                        QStringLiteral("规格"), QStringLiteral("-FileName-")}));
    // In a display reference only the part after the slash is looked up, and it may list several
    // names: in [规格/规格, 型号 ] the second is trimmed and found missing. Names such as -Sum1- or
    // -Type- pass although the table lacks them. In sums and the classification field the whole
    // bracket is the name, so 重量 and 材料 are reported while 数量 is found. The prefix is there even
    // when nothing is missing.
    const struct
    {
        const char* m_pszDisplay;
        QStringList m_sums;
        const char* m_pszClassify;
        bool m_bOk;
        const char* m_pszMessage;
    } cases[] = {
        {"[名称/名称],[数量/数量],[Sum1/-Sum1-],[类型/-Type-],[文件名/-FileName-]",
         {},
         "[名称]",
         true,
         "汇总表配置中"},
        {"[名称/名称]", {QStringLiteral("[重量]*[数量]")}, "[材料]", false, "汇总表配置中 D:重量 材料  "},
        {"[规格/规格, 型号 ]", {}, "", false, "汇总表配置中 D:型号  "},
        // Listed once, where it last appears.
        {"[a/x],[b/y],[c/x]", {}, "", false, "汇总表配置中 D:y x  "},
        // A display reference without "/" names nothing.
        {"[名字]", {}, "", true, "汇总表配置中"},
        {"[名称/名称]", {QStringLiteral("[-FileDate-]")}, "[-Sum2-]", true, "汇总表配置中"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszDisplay);
        CBOMConfig boms;
        boms.AppendBomDefine(MakeDefine(QStringLiteral("D"), QString::fromUtf8(c.m_pszDisplay), c.m_sums,
                                        QString::fromUtf8(c.m_pszClassify)));
        QString strMessage;
        EXPECT_EQ(CheckBomFieldReferences(config, boms, strMessage), c.m_bOk);
        EXPECT_EQ(strMessage, QString::fromUtf8(c.m_pszMessage));
    }
}

TEST(TableConfigRulesTest, FieldReferenceCheckJoinsDefinitionsAndFindsNothingWithoutFields)
{
    CBOMConfig boms;
    boms.AppendBomDefine(MakeDefine(QStringLiteral("甲"), QStringLiteral("[A/缺一]"), {}, QString()));
    boms.AppendBomDefine(MakeDefine(QStringLiteral("乙"), QStringLiteral("[名称/名称]"), {}, QString()));
    boms.AppendBomDefine(MakeDefine(QStringLiteral("丙"), QString(), {}, QStringLiteral("[缺二]")));
    CInforKestrinConfig config;
    QString strMessage;
    // Without a table there is nothing to check against, so the result is true in spite of the
    // unknown names.
    EXPECT_TRUE(CheckBomFieldReferences(config, boms, strMessage));
    config.AppendTableConfig(MakeTable(QStringLiteral("T"), 0x02, {QStringLiteral("名称")}));
    EXPECT_FALSE(CheckBomFieldReferences(config, boms, strMessage));
    // A failing definition adds a space, its name and a colon, each missing field followed by a
    // space, and one closing space. Joined, that puts three spaces between 缺一 and 丙, while 乙 adds
    // nothing.
    EXPECT_EQ(strMessage, QStringLiteral("汇总表配置中 甲:缺一   丙:缺二  "));
}

TEST(TableConfigRulesTest, CellNumbersFormatAndParse)
{
    // One decimal is kept, and a zero there is dropped together with its point. -3.25 is exact in
    // binary and lies halfway between two results; it has to give -3.2.
    EXPECT_EQ(FormatTrimmed(10.0), QStringLiteral("10"));
    EXPECT_EQ(FormatTrimmed(2.5), QStringLiteral("2.5"));
    EXPECT_EQ(FormatTrimmed(0.04), QStringLiteral("0"));
    EXPECT_EQ(FormatTrimmed(-3.25), QStringLiteral("-3.2"));
    const struct
    {
        const char* m_pszText;
        double m_dFirst;
        double m_dSecond;
    } cases[] = {{"10, 20", 10, 20}, {" 1.5 ,2", 1.5, 2}, {"7", 0, 7},
                 {"x, 3", 0, 3},     {"", 0, 0},          {"4,y", 4, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszText);
        // Zero is the right answer for missing or unreadable parts, so the variables start at -1
        // to expose one that was not written. A lone number counts as the second: 7 gives 0 and 7.
        double dFirst = -1, dSecond = -1;
        SplitPairText(QString::fromUtf8(c.m_pszText), dFirst, dSecond);
        EXPECT_DOUBLE_EQ(dFirst, c.m_dFirst);
        EXPECT_DOUBLE_EQ(dSecond, c.m_dSecond);
    }
}

TEST(TableConfigRulesTest, PickedEntriesAreAddedAsReferences)
{
    // Target 0 stores bare names and target 6 label/name pairs, both parted by commas. Target 1 is
    // an expression: its parts are joined without a separator, and an operator is taken only after
    // something else. A summary column gets its label from its own name, -Sum1- becoming
    // [Sum1/-Sum1-]. Duplicates are found by the name after the slash, so [类别/-Type-] blocks
    // -Type- despite the other label.
    const struct
    {
        int m_nTarget;
        PickKind m_kind;
        const char* m_pszBefore;
        const char* m_pszEntry;
        bool m_bAdded;
        const char* m_pszAfter;
    } cases[] = {
        {0, PickKind::eSourceField, "", "名称", true, "[名称]"},
        {0, PickKind::eSourceField, "[名称]", "名称", false, "[名称]"},
        {0, PickKind::eSourceField, "[a]", "b", true, "[a],[b]"},
        {0, PickKind::eSystemField, "", "文件名/-FileName-", true, "[-FileName-]"},
        {0, PickKind::eSystemField, "[-FileName-]", "文件名/-FileName-", false, "[-FileName-]"},
        {6, PickKind::eSourceField, "", "名称", true, "[名称/名称]"},
        {6, PickKind::eSystemField, "[名称/名称]", "文件名/-FileName-", true,
         "[名称/名称],[文件名/-FileName-]"},
        {6, PickKind::eSummaryColumn, "", "-Sum1-", true, "[Sum1/-Sum1-]"},
        {6, PickKind::eSummaryColumn, "[Sum1/-Sum1-]", "-Sum1-", false, "[Sum1/-Sum1-]"},
        {6, PickKind::eSummaryColumn, "[类别/-Type-]", "-Type-", false, "[类别/-Type-]"},
        {1, PickKind::eOperator, "", "+", false, ""},
        {1, PickKind::eOperator, "[a]", "+", true, "[a]+"},
        {1, PickKind::eSourceField, "[a]+", "b", true, "[a]+[b]"},
        {1, PickKind::eSummaryColumn, "", "-Sum1-", false, ""},
        {0, PickKind::eOperator, "[a]", "*", false, "[a]"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_pszBefore) + " <- " + c.m_pszEntry);
        QString strText = QString::fromUtf8(c.m_pszBefore);
        EXPECT_EQ(ApplyPick(strText, c.m_nTarget, c.m_kind, QString::fromUtf8(c.m_pszEntry)), c.m_bAdded);
        EXPECT_EQ(strText, QString::fromUtf8(c.m_pszAfter));
    }
}

TEST(TableConfigRulesTest, SumColumnsAreMatchedToFilledBoxes)
{
    // Columns are numbered by box: with only the third box filled, [Sum3/-Sum3-] is appended. A
    // column whose box is empty is reported and removed, while a filled box without a column is
    // added but not reported. A matched column keeps its label, here 合计.
    const struct
    {
        const char* m_pszDisplay;
        SumBoxes m_sums;
        QStringList m_unmatched;
        const char* m_pszMatched;
    } cases[] = {
        {"[Sum1/-Sum1-],[Sum2/-Sum2-]", {QStringLiteral("[a]")}, {QStringLiteral("-Sum2-")}, "[Sum1/-Sum1-]"},
        {"[名称/名称]", {QString(), QString(), QStringLiteral("[b]")}, {}, "[名称/名称],[Sum3/-Sum3-]"},
        {"", {QStringLiteral("[a]")}, {}, "[Sum1/-Sum1-]"},
        {"[Sum2/-Sum2-],[名称/名称]", {}, {QStringLiteral("-Sum2-")}, "[名称/名称]"},
        {"[合计/-Sum1-]", {QStringLiteral("[a]")}, {}, "[合计/-Sum1-]"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszDisplay);
        EXPECT_EQ(UnmatchedSumColumns(QString::fromUtf8(c.m_pszDisplay), c.m_sums), c.m_unmatched);
        EXPECT_EQ(AutoMatchSumColumns(QString::fromUtf8(c.m_pszDisplay), c.m_sums),
                  QString::fromUtf8(c.m_pszMatched));
    }
}

TEST(TableConfigRulesTest, DecisionExpressionsAreTriedInTheInterpreter)
{
    // The decision becomes the body of ClassifyJudge1 or, for a filter, FilterJudge1, which is how
    // the recursion rows can call themselves. A code of -1 leaves the code unchecked and asks only
    // for a failure with an error text. varStatement3 passes although just two conditions are
    // declared.
    const struct
    {
        const char* m_pszDecision;
        int m_nConditions;
        bool m_bFilter;
        bool m_bOk;
        int m_nCode;
    } cases[] = {
        {"varStatement1 And varStatement2", 2, false, true, 0},
        {"条件1 Or Not 条件2", 2, true, true, 0},
        {"", 0, false, true, 0},
        {"varStatement1 And (", 1, false, false, -1},
        {"varStatement3", 2, false, true, 0},
        // Recursion into the function the decision becomes stops at the call-depth bound.
        {"ClassifyJudge1(varStatement1)", 1, false, false, VbsErr::eOutOfStackSpace},
        {"FilterJudge1(varStatement1) Or FilterJudge1(varStatement1)", 1, true, false,
         VbsErr::eOutOfStackSpace},
        // A decision may not define procedures of its own.
        {"1: End Function: Function Other(): Other = 1", 0, false, false, -1},
        {"\"abc\"", 0, false, false, VbsErr::eTypeMismatch},
        // Work beyond the step bound of one run is stopped there.
        {"Len(Space(16000000)) + Len(Space(16000000)) + Len(Space(16000000)) + Len(Space(16000000)) + "
         "Len(Space(16000000)) > 0",
         0, false, false, VbsErr::eStepLimit},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszDecision);
        const DecisionTrial trial =
            TryDecisionExpression(QString::fromUtf8(c.m_pszDecision), c.m_nConditions, c.m_bFilter);
        EXPECT_EQ(trial.m_bOk, c.m_bOk) << trial.m_strError.toStdString();
        if (c.m_nCode >= 0)
        {
            EXPECT_EQ(trial.m_nCode, c.m_nCode);
        }
        if (!c.m_bOk)
        {
            EXPECT_FALSE(trial.m_strError.isEmpty());
        }
    }
}
} // namespace
