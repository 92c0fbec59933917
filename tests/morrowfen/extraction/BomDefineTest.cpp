/*
 * Checks a single bill definition: its defaults, its exact XML form, the parsing of its column
 * text and the comparison of two definitions. Sample supplies a definition with something in each
 * section, and the Save and Load helpers carry it through XML text. The column text is kept as one
 * string and turned into a prototype by InitialSummarizePrototype, on which the sort column lookup
 * relies. After changing that string a caller must build the prototype again.
 */
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/objectmodel/QvXml.h"

#include <gtest/gtest.h>

namespace
{
QString U(const char* psz)
{
    return QString::fromUtf8(psz);
}

// Values are chosen to be awkward: repeated blanks inside headings, a regular expression with
// backslashes and a column without a source. The judge option is left at its default, which the
// expected XML shows as 2.
CBomDefine Sample()
{
    CBomDefine define(U("材料清单"));
    define.m_strDeclare = U("D");
    define.m_strDetailSourceName = U("明细表");
    define.m_filter.m_strText = U("F");
    CConditionalStatement condition;
    condition.m_strFieldName = U("[代号]");
    condition.m_nJudgeType = 1;
    condition.m_strOperand = U("(.+\\.)+.+");
    define.m_filter.m_conditions.push_back(condition);
    define.m_filter.m_strDecision = U("条件1");
    CUserClassifyDefine group(U("G"));
    // The same condition serves the filter and the group, while their decisions are opposite.
    group.m_conditions.push_back(condition);
    group.m_strDecision = U("Not 条件1");
    define.m_userClassifyDefines.push_back(group);
    CSumExpressionDefine sum;
    sum.m_strExpression = U("[重量]*[数量]");
    define.m_sumExpressionDefines.push_back(sum);
    define.m_strClassifyField = U("[材料]");
    define.m_strTableFields = U("[材    料/材料],[总 质 量/-Sum1-],[备  注/]");
    define.m_strDefaultSortField = U("[材    料/材料]");
    define.m_sortDict = QStringList{U("钢")};
    return define;
}

// The level only shifts the indentation. At level 0 the children of the element are indented by
// one tab.
QByteArray Save(CBomDefine& define, int nLevel)
{
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("BomDefine");
    EXPECT_EQ(define.SaveToXML(element, nLevel, nullptr), 1);
    return QvXml::SaveString(element);
}

// A fatal assertion leaves only this helper, so after a parse error the calling test goes on with
// an unchanged definition. Blanks are kept because a separator made of a single blank would
// otherwise be lost.
void Load(CBomDefine& define, const QByteArray& xml)
{
    pugi::xml_document doc;
    ASSERT_TRUE(QvXml::LoadStringKeepingBlanks(doc, xml));
    EXPECT_EQ(define.LoadFromXML(doc.first_child(), nullptr, nullptr), 1);
}
} // namespace

// A new definition and a cleared one are not the same. The constructor sets both numbering flags
// to 1, whereas Clear sets them to 0. Clear also keeps the name and the filter's description, but
// restores the separator to one blank.
TEST(CBomDefineTest, NewAndCleared)
{
    CBomDefine define;
    EXPECT_EQ(define.m_strName, U("汇总表"));
    EXPECT_EQ(define.m_strSumTableMergeSeparator, U(" "));
    EXPECT_EQ(define.m_nAddNoToAhead, 1);
    EXPECT_EQ(define.m_nCountForIndividual, 1);
    EXPECT_EQ(define.m_nAscendSort, 0);
    EXPECT_EQ(define.m_nSubClassifyMode, 0);

    CBomDefine sample = Sample();
    sample.m_strSumTableMergeSeparator = U(";");
    sample.Clear();
    EXPECT_EQ(sample.m_strName, U("材料清单"));
    EXPECT_EQ(sample.m_filter.m_strText, U("F"));
    EXPECT_TRUE(sample.m_filter.m_conditions.empty());
    EXPECT_TRUE(sample.m_filter.m_strDecision.isEmpty());
    EXPECT_EQ(sample.m_nAddNoToAhead, 0);
    EXPECT_EQ(sample.m_nCountForIndividual, 0);
    EXPECT_EQ(sample.m_strSumTableMergeSeparator, U(" "));
    EXPECT_TRUE(sample.m_sumExpressionDefines.empty());
    EXPECT_TRUE(sample.m_sortDict.isEmpty());
}

TEST(CBomDefineTest, WritesExactXml)
{
    CBomDefine define = Sample();
    // The whole text is compared, so the order of elements, the indentation and the blanks are all
    // part of the stored form. The separator carries xml:space because its value may consist of
    // blanks alone.
    EXPECT_EQ(Save(define, 0).toStdString(),
              std::string("<BomDefine>\n"
                          "\t<CInforObject>\n\t\t<ObjHandle>0</ObjHandle>\n\t</CInforObject>\n"
                          "\t<Name>材料清单</Name>\n"
                          "\t<Declare>D</Declare>\n"
                          "\t<DetailSourceName>明细表</DetailSourceName>\n"
                          "\t<Filter>\n"
                          "\t\t<Declare>F</Declare>\n"
                          "\t\t<DecisionStates>\n"
                          "\t\t\t<DecisionState>\n"
                          "\t\t\t\t<FieldName>[代号]</FieldName>\n"
                          "\t\t\t\t<JudgeType>1</JudgeType>\n"
                          "\t\t\t\t<Operand>(.+\\.)+.+</Operand>\n"
                          "\t\t\t\t<JudgeOption>2</JudgeOption>\n"
                          "\t\t\t</DecisionState>\n"
                          "\t\t</DecisionStates>\n"
                          "\t\t<Decision>条件1</Decision>\n"
                          "\t</Filter>\n"
                          "\t<SubClassifyMode>0</SubClassifyMode>\n"
                          "\t<ClassifyField>[材料]</ClassifyField>\n"
                          "\t<UserClassifyDefines>\n"
                          "\t\t<UserClassifyDefine>\n"
                          "\t\t\t<Name>G</Name>\n"
                          "\t\t\t<DecisionStates>\n"
                          "\t\t\t\t<DecisionState>\n"
                          "\t\t\t\t\t<FieldName>[代号]</FieldName>\n"
                          "\t\t\t\t\t<JudgeType>1</JudgeType>\n"
                          "\t\t\t\t\t<Operand>(.+\\.)+.+</Operand>\n"
                          "\t\t\t\t\t<JudgeOption>2</JudgeOption>\n"
                          "\t\t\t\t</DecisionState>\n"
                          "\t\t\t</DecisionStates>\n"
                          "\t\t\t<Decision>Not 条件1</Decision>\n"
                          "\t\t</UserClassifyDefine>\n"
                          "\t</UserClassifyDefines>\n"
                          "\t<SumExpressionDefines>\n"
                          "\t\t<SumExpressionDefine>\n"
                          "\t\t\t<SumExp>[重量]*[数量]</SumExp>\n"
                          "\t\t</SumExpressionDefine>\n"
                          "\t</SumExpressionDefines>\n"
                          "\t<TableFields>[材    料/材料],[总 质 量/-Sum1-],[备  注/]</TableFields>\n"
                          "\t<SumTableMergeSeparator xml:space=\"preserve\"> </SumTableMergeSeparator>\n"
                          "\t<AddNoToAhead>1</AddNoToAhead>\n"
                          "\t<CountForIndividual>1</CountForIndividual>\n"
                          "\t<DefaultSortField>[材    料/材料]</DefaultSortField>\n"
                          "\t<AscendSort>0</AscendSort>\n"
                          "\t<SortDict>\n"
                          "\t\t<SortDictRec>钢</SortDictRec>\n"
                          "\t</SortDict>\n"
                          "</BomDefine>"));

    CBomDefine empty;
    const QByteArray bytes = Save(empty, 0);
    // Empty lists are written as an opening and a closing tag on separate lines, not as one
    // self-closing element.
    EXPECT_TRUE(bytes.contains("\t<UserClassifyDefines>\n\t</UserClassifyDefines>\n"));
    EXPECT_TRUE(bytes.contains("\t\t<DecisionStates>\n\t\t</DecisionStates>\n"));
    EXPECT_TRUE(bytes.contains("\t<SortDict>\n\t</SortDict>\n"));
}

TEST(CBomDefineTest, RoundTripComparesEqual)
{
    // Three cases that are easily lost: a lone blank, an empty text, which must not turn into the
    // default blank, and blanks around a sign.
    for (const char* pszSeparator : {" ", "", " / "})
    {
        SCOPED_TRACE(pszSeparator);
        CBomDefine define = Sample();
        define.m_strSumTableMergeSeparator = U(pszSeparator);
        define.m_nSubClassifyMode = 1;
        CBomDefine loaded;
        // Saved at a deeper level so that indentation leaking into a value would make the
        // comparison fail.
        Load(loaded, Save(define, 2));
        EXPECT_EQ(define.Compare(loaded), 0u);
        // Loading builds the summary columns at once but leaves the scripts to be prepared later.
        EXPECT_EQ(loaded.m_bCompiled, 0);
        EXPECT_EQ(loaded.GetSummarizePrototype()->GetSize(), 3);
        EXPECT_EQ(loaded.m_strSumTableMergeSeparator, U(pszSeparator));
    }
}

TEST(CBomDefineTest, LoadDefaults)
{
    CBomDefine define;
    // The mode 2 is out of range and becomes 0. The sort keywords of both SortDict elements are
    // collected in order, and the stranger element between them is skipped.
    Load(define, "<BomDefine><SubClassifyMode>2</SubClassifyMode><Unknown/>"
                 "<SortDict><SortDictRec>a</SortDictRec><X>b</X></SortDict>"
                 "<SortDict><SortDictRec>c</SortDictRec></SortDict></BomDefine>");
    EXPECT_EQ(define.m_strName, U("汇总表"));
    // Numbers missing from the file are read as 0, although a new definition starts with 1. The
    // name and the separator keep their defaults.
    EXPECT_EQ(define.m_nAddNoToAhead, 0);
    EXPECT_EQ(define.m_nCountForIndividual, 0);
    EXPECT_EQ(define.m_nSubClassifyMode, 0);
    EXPECT_EQ(define.m_strSumTableMergeSeparator, U(" "));
    EXPECT_EQ(define.m_sortDict, QStringList({U("a"), U("c")}));

    CBomDefine one;
    // A blank before a number does no harm. 65538 is 65536 + 2, and only its low 16 bits remain,
    // which gives 2.
    Load(one, "<BomDefine><SubClassifyMode> 1</SubClassifyMode><Filter><DecisionStates><DecisionState>"
              "<JudgeOption>65538</JudgeOption></DecisionState></DecisionStates></Filter></BomDefine>");
    EXPECT_EQ(one.m_nSubClassifyMode, 1);
    ASSERT_EQ(one.m_filter.m_conditions.size(), 1u);
    EXPECT_EQ(one.m_filter.m_conditions[0].m_nJudgeOption, 2);
    EXPECT_EQ(one.m_filter.m_conditions[0].m_nJudgeType, 0);
}

TEST(CBomDefineTest, SummaryColumns)
{
    CBomDefine define;
    // Gives one source field a numeric type, so that the second half can see whether a column
    // takes over the type of its source.
    define.m_billPrototype.m_fields.emplace_back(U("材料"), QString(), VT_R8, 0);
    struct Case
    {
        const char* m_pszTableFields;
        std::vector<std::pair<const char*, const char*>> m_columns; // source, label
    };
    // The text before the slash is the heading, the text after it the source. Without a slash the
    // whole text is the source, and a slash in first place does not divide. An opening bracket
    // that is never closed adds no column.
    const Case cases[] = {
        {"[材    料/材料],[总 质 量/-Sum1-],[备  注/]",
         {{"材料", "材    料"}, {"-Sum1-", "总 质 量"}, {"", "备  注"}}},
        {"[数量]", {{"数量", ""}}},
        {"[/数量]", {{"/数量", ""}}},
        {"[a],[b/c],[", {{"a", ""}, {"c", "b"}}},
        {"[-Type-],[x/-Sum-]", {{"-Type-", ""}, {"-Sum-", "x"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszTableFields);
        define.m_strTableFields = U(c.m_pszTableFields);
        // The same definition is used for each case, so the exact size also shows that the old
        // columns are discarded first.
        define.InitialSummarizePrototype();
        const CTablePrototype& p = *define.GetSummarizePrototype();
        ASSERT_EQ(p.GetSize(), int(c.m_columns.size()));
        for (size_t i = 0; i < c.m_columns.size(); ++i)
        {
            EXPECT_EQ(p.m_fields[i].m_strName, U(c.m_columns[i].first));
            EXPECT_EQ(p.m_fields[i].m_strLabel, U(c.m_columns[i].second));
        }
    }
    define.m_strTableFields = U("[材    料/材料],[-Type-],[-Sum1-]");
    define.InitialSummarizePrototype();
    const CTablePrototype& p = *define.GetSummarizePrototype();
    // The first column inherits the numeric type of 材料. The group name is marked as a system
    // column with flag 16, while a sum has no flag and is text by default.
    EXPECT_EQ(p.m_fields[0].m_nType, VT_R8);
    EXPECT_EQ(p.m_fields[1].m_nFlag, 16);
    EXPECT_EQ(p.m_fields[2].m_nFlag, 0);
    EXPECT_EQ(p.m_fields[2].m_nType, VT_BSTR);
}

TEST(CBomDefineTest, DefaultSortColumn)
{
    CBomDefine define;
    define.m_strTableFields = U("[名    称/名称],[代    号/代号]");
    // Needed before the lookup, which searches the built columns and not the text.
    define.InitialSummarizePrototype();
    // The match is on the source, with or without brackets and heading. An empty text, empty
    // brackets and a source that is no column give -1.
    const std::pair<const char*, int> cases[] = {
        {"[代    号/代号]", 1}, {"代号", 1}, {"", -1}, {"[]", -1}, {"[x/备注]", -1}, {"[名称]", 0},
    };
    for (const auto& [pszField, nIndex] : cases)
    {
        SCOPED_TRACE(pszField);
        define.m_strDefaultSortField = U(pszField);
        EXPECT_EQ(define.GetDefaultSortFieldIndex(), nIndex);
    }
}

TEST(CBomDefineTest, CompareBits)
{
    const CBomDefine base = Sample();
    struct Case
    {
        const char* m_pszName;
        void (*m_pfnChange)(CBomDefine&);
        unsigned long m_nMask;
    };
    // Each row changes one thing and expects one bit. The base is in mode 0, so its
    // classifications are not in use and a change there gives only the general bit 0x1, which also
    // stands for names and descriptions. The compiled state is no part of the content and gives
    // nothing.
    const Case cases[] = {
        {"name", [](CBomDefine& d) { d.m_strName = U("x"); }, 0x1},
        {"filter description", [](CBomDefine& d) { d.m_filter.m_strText = U("x"); }, 0x1},
        {"source", [](CBomDefine& d) { d.m_strDetailSourceName = U("x"); }, 0x2},
        {"filter decision", [](CBomDefine& d) { d.m_filter.m_strDecision = U("x"); }, 0x4},
        {"mode", [](CBomDefine& d) { d.m_nSubClassifyMode = 1; }, 0x8},
        {"classify field in mode 0", [](CBomDefine& d) { d.m_strClassifyField = U("x"); }, 0x10},
        {"classification name", [](CBomDefine& d) { d.m_userClassifyDefines[0].m_strText = U("x"); }, 0x1},
        {"classification decision", [](CBomDefine& d) { d.m_userClassifyDefines[0].m_strDecision = U("x"); },
         0x1},
        {"sum count", [](CBomDefine& d) { d.m_sumExpressionDefines.clear(); }, 0x80},
        {"sum text", [](CBomDefine& d) { d.m_sumExpressionDefines[0].m_strExpression = U("[x]"); }, 0x100},
        {"columns", [](CBomDefine& d) { d.m_strTableFields = U("[x]"); }, 0x200},
        {"add number", [](CBomDefine& d) { d.m_nAddNoToAhead = 0; }, 0x400},
        {"individual", [](CBomDefine& d) { d.m_nCountForIndividual = 0; }, 0x800},
        {"sort field", [](CBomDefine& d) { d.m_strDefaultSortField = U("x"); }, 0x1000},
        {"ascend", [](CBomDefine& d) { d.m_nAscendSort = 1; }, 0x2000},
        {"sort keywords", [](CBomDefine& d) { d.m_sortDict.append(U("x")); }, 0x4000},
        {"separator", [](CBomDefine& d) { d.m_strSumTableMergeSeparator = U(","); }, 0x8000},
        {"compiled state", [](CBomDefine& d) { d.m_bCompiled = 1; }, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        // A fresh copy for each row, so that the changes do not add up.
        CBomDefine changed = base;
        c.m_pfnChange(changed);
        EXPECT_EQ(base.Compare(changed), c.m_nMask);
    }

    CBomDefine byClasses = base;
    // In mode 1 the roles are swapped: the classify field now gives only 0x1, and the
    // classifications get bits of their own.
    byClasses.m_nSubClassifyMode = 1;
    CBomDefine changed = byClasses;
    changed.m_strClassifyField = U("x");
    EXPECT_EQ(byClasses.Compare(changed), 0x1u);
    changed = byClasses;
    changed.m_userClassifyDefines[0].m_strDecision = U("x");
    EXPECT_EQ(byClasses.Compare(changed), 0x40u);
    // A different number of classifications gives 0x20 alone, without 0x40 for their content.
    changed.m_userClassifyDefines.clear();
    EXPECT_EQ(byClasses.Compare(changed), 0x20u);
}

TEST(CBomDefineTest, ReferredSystemFields)
{
    CBomDefine define;
    CConditionalStatement condition;
    condition.m_strFieldName = U("[-FormSize-]");
    define.m_filter.m_conditions.push_back(condition);
    // Written without brackets, and not among the fields collected at the end.
    condition.m_strFieldName = U("-Signed-");
    define.m_filter.m_conditions.push_back(condition);
    CSumExpressionDefine sum;
    sum.m_strExpression = U("[-Proportion-]*[数量]");
    define.m_sumExpressionDefines.push_back(sum);
    define.m_strClassifyField = U("[-FileName-],[-FormSize-]");
    define.m_strTableFields = U("[折A4/-NormalFormSize-, -FilePath-],[x/代号]");
    std::vector<CDrawingInfoField> fields;
    // Already present before the call. The column text refers to it again, but it is not added a
    // second time.
    fields.emplace_back(U("-FilePath-"), U("mine"), VT_BSTR, 16);
    define.GetReferedSysFields(fields);
    // One field was there and four are added, in the order sums, filter, classify fields, columns.
    // -FormSize- occurs in two places and is listed once, and ordinary fields such as 数量 are left
    // out.
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[1].m_strName, U("-Proportion-"));
    // This label appears nowhere in the definition, so it has to come with the system field
    // itself.
    EXPECT_EQ(fields[1].m_strLabel, U("比例"));
    EXPECT_EQ(fields[2].m_strName, U("-FormSize-"));
    EXPECT_EQ(fields[3].m_strName, U("-FileName-"));
    EXPECT_EQ(fields[4].m_strName, U("-NormalFormSize-"));
    EXPECT_EQ(fields[4].m_strLabel, U("折A4"));
    EXPECT_EQ(fields[4].m_nFlag, 16);
}
