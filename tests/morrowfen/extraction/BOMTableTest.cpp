/*
 * Checks how detail records are grouped, summed and stored by a bill of materials. The fixture
 * builds a project whose trailer leads to a configuration with two tables, and a definition over
 * the parts list. The usual run is BeginSum, which prepares the definition, then AddDetail for
 * each record, which files it into named subtotals, then EndSum or a direct Summarize, which
 * computes the totals. The table keeps working on the definition it was given, so a change made
 * after BeginSum affects the next record. Failures show in return values, the report and the
 * global error code.
 */
#include "morrowfen/extraction/BOMTable.h"
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvTrailer.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ScriptObject.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "tests/morrowfen/extraction/ExtractionFixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
QString U(const char* psz)
{
    return QString::fromUtf8(psz);
}

// Makes the inherited trailer id settable, so that a project can be assembled in memory without
// being loaded.
class CTestProject : public CInforProject
{
public:
    void SetTrailerId(const CInforDbObjectID& id) { m_trailerId = id; }
};

// A project whose extraction configuration has a title block and a parts list, a definition over the
// parts list and an empty bill of materials.
class BOMTableTest : public ::testing::Test
{
protected:
    // Builds the chain the table walks to find its source: context, project, trailer,
    // configuration, table list. Each object is appended to the project first, because the id that
    // AppendInforObject returns is what the next link stores.
    void SetUp() override
    {
        // The script object and the last error code are global to the process. Without this reset,
        // one test's procedures and errors would show up in the next one.
        CSharedGlobals::GetScriptObject()->Reset();
        CSharedGlobals::SetLastErrorCode(0);
        QvSmartPtr<CQvTrailer> trailer(new CQvTrailer);
        m_project.SetTrailerId(m_project.AppendInforObject(trailer));
        QvSmartPtr<CInforKestrinConfig> config(new CInforKestrinConfig);
        // The title block stands first in the list, so a lookup that simply fell back to the first
        // table would be caught by the test with the missing source name.
        CInforTableConfig title(U("标题栏"));
        title.m_nFlag = CInforTableConfig::eProperty | CInforTableConfig::eTitle;
        title.m_fields.emplace_back(U("代号"), QString(), VT_BSTR, 1, DwRect());
        CInforTableConfig list(U("明细表"));
        // This order fixes the value positions used throughout: 0 is 代号, 1 名称, 2 规格, 3 数量 and 4
        // 重量. Record must fill its values in the same order.
        for (const char* pszName : {"代号", "名称", "规格", "数量", "重量"})
            list.m_fields.emplace_back(U(pszName), QString(), VT_BSTR, 0, DwRect());
        SetTables(*config, {title, list});
        trailer->m_inforKestrinConfigId = m_project.AppendInforObject(config);
        m_context.m_pProject = &m_project;
        m_context.m_pReport = &m_report;

        m_define.m_strDetailSourceName = U("明细表");
        m_define.m_strClassifyField = U("[名称],[规格]");
        // Three columns, each written as heading/source or as the source alone. The first shows
        // the group's name, the second joins two fields, and the third takes the first sum
        // expression, as -Sum1- counts from one.
        m_define.m_strTableFields = U("[类别/-Type-],[名称,规格],[数量/-Sum1-]");
        m_define.m_strSumTableMergeSeparator = U("+");
        CSumExpressionDefine count;
        // Doubling the count sets a computed sum apart from a plain addition: one record with the
        // default count of 1 totals 2.
        count.m_strExpression = U("[数量]*2");
        m_define.m_sumExpressionDefines.push_back(count);
    }

    // The defaults matter to the expected totals: the count is 1, the code begins with GB and the
    // weight is the text 0.5.
    static CTableRecord Record(const char* pszName, const char* pszSize,
                               const QvVariant& count = QvVariant(1), const char* pszCode = "GB/T 5782")
    {
        CTableRecord record;
        record.m_values = {U(pszCode), U(pszName), U(pszSize), count, QvVariant(U("0.5"))};
        return record;
    }

    // With the default source id the record refers to no drawing object. Only the round trip test
    // passes real ids.
    int Add(const CTableRecord& record, const CInforDbObjectID& source = CInforDbObjectID())
    {
        return m_table->AddDetail(&record, source, &m_context);
    }

    // Returns the group names in the order the table holds them, so that comparisons check order
    // as well as content.
    std::vector<QString> Names() const
    {
        std::vector<QString> names;
        for (int i = 0; i < m_table->GetSubtotalCount(); ++i)
            names.push_back(m_table->GetSubtotalAt(i)->m_strName);
        return names;
    }

    static QString Total(const CSubtotal* pSubtotal, int i)
    {
        return pSubtotal->m_total.GetAt(i).StringValue();
    }

    CTestProject m_project;
    CKestrinContex m_context;
    CReport m_report;
    CBomDefine m_define;
    QvSmartPtr<CBOMTable> m_table{new CBOMTable};
};
} // namespace

TEST_F(BOMTableTest, PreparingNeedsTheDetailTableOfTheProject)
{
    // A copy is used so that the failed attempt leaves m_define untouched for the second half of
    // the test.
    CBomDefine missing = m_define;
    missing.m_strDetailSourceName = U("零件表");
    EXPECT_EQ(m_table->BeginSum(&missing, &m_context), 0)
        << "the title block is no stand-in for a detail table";
    // A refused BeginSum leaves no half-prepared state: the definition is not marked compiled, the
    // bill has no columns and nothing is reported.
    EXPECT_EQ(missing.m_bCompiled, 0);
    EXPECT_EQ(m_table->GetBomDefName(), U("汇总表"));
    EXPECT_EQ(m_table->GetBillPrototype()->GetSize(), 0);
    EXPECT_EQ(m_table->BeginSum(&m_define, nullptr), 0);
    EXPECT_EQ(m_report.nRecords(), 0u);

    // The filter refers to a system field that the parts list does not have, so preparing has to
    // add a column for it.
    CConditionalStatement form;
    form.m_strFieldName = U("[-FormSize-]");
    form.m_strOperand = U("A*");
    m_define.m_filter.m_conditions.push_back(form);
    ASSERT_EQ(m_table->BeginSum(&m_define, &m_context), 1);
    const CTablePrototype* pBill = m_table->GetBillPrototype();
    // Five columns come from the parts list, and the sixth is the system field that the filter
    // needs, appended after them at index 5.
    ASSERT_EQ(pBill->GetSize(), 6);
    EXPECT_EQ(pBill->m_fields[5].m_strName, U("-FormSize-"));
    EXPECT_EQ(pBill->m_fields[5].m_nFlag, CDrawingInfoField::eSystem);
    EXPECT_EQ(m_table->GetSummarizePrototype()->GetSize(), 3);
    // Counting the script procedures before and after shows that a second InitialScript returns
    // success without adding any.
    const int nProcedures = CSharedGlobals::GetScriptObject()->GetMethodsCount();
    EXPECT_EQ(m_define.InitialScript(&m_context), 1);
    EXPECT_EQ(CSharedGlobals::GetScriptObject()->GetMethodsCount(), nProcedures) << "prepared once";

    CBomDefine badSum = m_define;
    // The flag has to be cleared, since a definition marked as compiled would be passed over and
    // the broken expression never looked at.
    badSum.m_bCompiled = 0;
    badSum.m_sumExpressionDefines[0] = CSumExpressionDefine();
    badSum.m_sumExpressionDefines[0].m_strExpression = U("[数量] *");
    EXPECT_EQ(badSum.InitialScript(&m_context), 0);
    EXPECT_EQ(CSharedGlobals::GetLastErrorCode(), 38);
}

// Traces six records into four groups. The key joins the values of 名称 and 规格 with a blank, leaving
// out empty ones.
TEST_F(BOMTableTest, RecordsGroupByTheirKeyFields)
{
    ASSERT_EQ(m_table->BeginSum(&m_define, &m_context), 1);
    // The first record names the group, inner blanks included: the joining blank and the leading
    // blank of the size give two blanks after 螺栓. The third record differs only in blanks and
    // lands here too, which makes two bills.
    EXPECT_EQ(Add(Record("螺栓", " M10  x 40")), 1);
    EXPECT_EQ(Add(Record("垫圈", "10")), 1);
    EXPECT_EQ(Add(Record("螺栓", "M10 x 40 ")), 1);
    EXPECT_EQ(Add(Record("螺栓", "m10 x 40")), 1);
    // Both keys are empty, so no group arises, yet the call still returns 1. The next record has
    // only a size and files under 10, without a leading blank.
    EXPECT_EQ(Add(Record("", "")), 1);
    EXPECT_EQ(Add(Record("", "10")), 1);
    EXPECT_EQ(Names(),
              (std::vector<QString>{U("螺栓  M10  x 40"), U("垫圈 10"), U("螺栓 m10 x 40"), U("10")}))
        << "blanks do not part groups, letter case does; empty keys are dropped";
    EXPECT_EQ(m_table->GetSubtotalAt(0)->m_bills.size(), 2u);
    // Lookup treats a run of blanks like a single one and ignores those at the end, but a blank
    // that is missing altogether makes a different key.
    EXPECT_EQ(m_table->FindSubtotal(U("垫圈  10 ")), m_table->GetSubtotalAt(1));
    EXPECT_EQ(m_table->FindSubtotal(U("垫圈10")), nullptr);
    // The index just past the end gives null, while a negative one throws.
    EXPECT_EQ(m_table->GetSubtotalAt(m_table->GetSubtotalCount()), nullptr);
    EXPECT_THROW(m_table->GetSubtotalAt(-1), std::invalid_argument);

    // Changed after BeginSum on purpose. Key fields are recognised by their brackets, so this text
    // yields none, and the record is accepted but not filed.
    m_define.m_strClassifyField = U("名称");
    EXPECT_EQ(Add(Record("销", "3")), 1);
    EXPECT_EQ(m_table->GetSubtotalCount(), 4) << "no bracketed key files nothing";
}

TEST_F(BOMTableTest, TheFilterDecidesWhatEnters)
{
    CConditionalStatement bolts;
    bolts.m_strFieldName = U("名称");
    bolts.m_strOperand = U("螺*");
    m_define.m_filter.m_conditions.push_back(bolts);
    // 条件1 in the decision stands for the first condition of the list.
    m_define.m_filter.m_strDecision = U("条件1");
    ASSERT_EQ(m_table->BeginSum(&m_define, &m_context), 1);
    // A record that the filter turns away is not an error: the call returns 1 and no group is
    // created.
    EXPECT_EQ(Add(Record("垫圈", "10")), 1);
    EXPECT_EQ(m_table->GetSubtotalCount(), 0);
    EXPECT_EQ(Add(Record("螺母", "M10")), 1);
    EXPECT_EQ(Names(), std::vector<QString>{U("螺母 M10")});
}

TEST_F(BOMTableTest, UserClassificationsFileIntoEveryAcceptingGroup)
{
    // In this mode the groups come from the user's classifications, each with its own conditions
    // and decision, and m_strClassifyField plays no part.
    m_define.m_nSubClassifyMode = 1;
    CConditionalStatement standard;
    standard.m_strFieldName = U("代号");
    standard.m_strOperand = U("GB*");
    CUserClassifyDefine standardParts(U("标准件"));
    standardParts.m_conditions.push_back(standard);
    standardParts.m_strDecision = U("条件1");
    CUserClassifyDefine all(U("全部"));
    all.m_strDecision = U("True");
    CUserClassifyDefine others(U("其他"));
    others.m_conditions.push_back(standard);
    others.m_strDecision = U("Not 条件1");
    m_define.m_userClassifyDefines = {standardParts, all, others};
    ASSERT_EQ(m_table->BeginSum(&m_define, &m_context), 1);
    // QV-7 fails GB*, so it goes into 全部 and 其他. The second record passes and goes into 全部 and
    // 标准件. Groups appear when first needed, which is why 标准件 comes last although it is defined
    // first.
    Add(Record("螺栓", "M10", 1, "QV-7"));
    Add(Record("螺栓", "M10", 1, "GB/T 5782"));
    EXPECT_EQ(Names(), (std::vector<QString>{U("全部"), U("其他"), U("标准件")}));
    EXPECT_EQ(m_table->GetSubtotalAt(0)->m_bills.size(), 2u);

    // Without any classification there is no group to accept a record, and the mode does not fall
    // back to the key fields.
    m_define.m_userClassifyDefines.clear();
    m_table->Clear();
    EXPECT_EQ(Add(Record("螺栓", "M10")), 1);
    EXPECT_EQ(m_table->GetSubtotalCount(), 0);
}

TEST_F(BOMTableTest, SummarizingJoinsSumsAndCommonValues)
{
    m_define.m_strClassifyField = U("[名称]");
    ASSERT_EQ(m_table->BeginSum(&m_define, &m_context), 1);
    // The counts arrive as an integer, a real, a text and, below, a short integer, and each can be
    // used in the expression. For the bolts this gives (1 + 2.5 + 0.25) * 2 = 7.5, for the washer
    // 4 * 2 = 8.
    Add(Record("螺栓", "M10", 1));
    Add(Record("螺栓", "M12", 2.5));
    Add(Record("螺栓", "M16", QvVariant(U("0.25"))));
    Add(Record("垫圈", "10", QvVariant::FromInteger(4, VT_I2)));
    EXPECT_EQ(m_table->EndSum(&m_context), 1);
    const CSubtotal* pBolts = m_table->GetSubtotalAt(0);
    ASSERT_EQ(pBolts->m_total.GetSize(), 3);
    EXPECT_EQ(Total(pBolts, 0), U("螺栓"));
    // Fields are merged one by one and then joined with the separator. The name is common to the
    // three bolts and stays, while the differing sizes become a slash.
    EXPECT_EQ(Total(pBolts, 1), U("螺栓+/"));
    EXPECT_EQ(Total(pBolts, 2), U("7.5"));
    const CSubtotal* pWashers = m_table->GetSubtotalAt(1);
    EXPECT_EQ(Total(pWashers, 1), U("垫圈+10"));
    EXPECT_EQ(Total(pWashers, 2), U("8"));
    EXPECT_EQ(m_report.nRecords(), 0u);
}

TEST_F(BOMTableTest, SummaryItemsOfEveryKind)
{
    m_define.m_strClassifyField = U("[名称]");
    // The second expression is a bare field, reached as -Sum2-.
    CSumExpressionDefine plain;
    plain.m_strExpression = U("[重量]");
    m_define.m_sumExpressionDefines.push_back(plain);
    ASSERT_EQ(m_table->BeginSum(&m_define, &m_context), 1);
    // The texts count with their leading number: 12.5 + 3 + 0 = 15.5. No failure is counted for
    // the last one, so Summarize returns 0 below.
    for (const char* pszWeight : {"12.5", "3abc", "abc"})
    {
        CTableRecord record = Record("螺栓", "M10");
        record.GetAt(4) = QvVariant(U(pszWeight));
        Add(record);
    }
    // Sum items with a number out of range or unreadable give 0, one with no number gives an empty
    // text. An empty part between or before commas still brings its separator, a trailing one does
    // not. A field unknown to the parts list gives an empty text, whereas differing values give a
    // slash.
    const struct
    {
        const char* pszSource;
        const char* pszExpected;
    } cases[] = {
        {"-Sum2-", "15.5"}, {"-Sum3-", "0"},   {"-Sum0-", "0"},    {"-Sumx-", "0"},
        {"-Sum-", ""},      {"名称,", "螺栓"}, {",名称", "+螺栓"}, {"名称,,规格", "螺栓++M10"},
        {"重量", "/"},      {"材料", ""},      {"", ""},           {"-Type-", "螺栓"},
    };
    CTablePrototype summary;
    for (const auto& c : cases)
        summary.m_fields.emplace_back(U(c.pszSource), QString(), VT_BSTR, 0);
    CSubtotal* pSubtotal = m_table->GetSubtotalAt(0);
    ASSERT_NE(pSubtotal, nullptr);
    EXPECT_EQ(pSubtotal->Summarize(&m_define, &summary, &m_context), 0);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].pszSource);
        EXPECT_EQ(Total(pSubtotal, static_cast<int>(i)), U(cases[i].pszExpected));
    }

    // The totals are rebuilt on each call, so their number follows the prototype passed last. An
    // empty prototype leaves none.
    EXPECT_EQ(pSubtotal->Summarize(&m_define, &m_define.m_billPrototype, &m_context), 0);
    CTablePrototype none;
    EXPECT_EQ(pSubtotal->Summarize(&m_define, &none, &m_context), 0);
    EXPECT_EQ(pSubtotal->m_total.GetSize(), 0);
    // This subtotal belongs to no table. Index 8 is the weight column, which gave a slash for the
    // three differing records above.
    CSubtotal single(U("单"));
    single.m_bills.emplace_back(Record("销", "3"), CInforDbObjectID());
    single.Summarize(&m_define, &summary, &m_context);
    EXPECT_EQ(Total(&single, 8), U("0.5")) << "one record gives its own value";
}

TEST_F(BOMTableTest, FailingSumsAreCountedAndReported)
{
    m_define.m_strClassifyField = U("[名称]");
    // Sizes such as M10 cannot be multiplied, so this expression fails for some records and works
    // for others.
    m_define.m_sumExpressionDefines[0].m_strExpression = U("[规格]*2");
    ASSERT_EQ(m_table->BeginSum(&m_define, &m_context), 1);
    Add(Record("螺栓", "M10"));
    Add(Record("螺栓", "5"));
    Add(Record("螺栓", "M12"));
    CSubtotal* pSubtotal = m_table->GetSubtotalAt(0);
    // The result is the number of failed evaluations. M10 and M12 fail and add nothing, 5 gives
    // 10, and the failures do not stop the summation.
    EXPECT_EQ(pSubtotal->Summarize(&m_define, m_table->GetSummarizePrototype(), &m_context), 2);
    EXPECT_EQ(Total(pSubtotal, 2), U("10"));
    ASSERT_EQ(m_report.nRecords(), 2u);
    EXPECT_EQ(m_report.recordCode(1), 41);
    EXPECT_EQ(m_context.m_nStatus, -1);
}

TEST_F(BOMTableTest, TwoSummationsWithoutClearDoubleTheBills)
{
    // BeginSum keeps the existing subtotals. The second run therefore adds a second bill to the
    // same group, and the total becomes 2 + 2 = 4. A caller who wants a fresh result has to call
    // Clear.
    for (int nRun = 0; nRun < 2; ++nRun)
    {
        ASSERT_EQ(m_table->BeginSum(&m_define, &m_context), 1);
        Add(Record("螺栓", "M10"));
        m_table->EndSum(&m_context);
    }
    ASSERT_EQ(m_table->GetSubtotalCount(), 1);
    EXPECT_EQ(m_table->GetSubtotalAt(0)->m_bills.size(), 2u);
    EXPECT_EQ(Total(m_table->GetSubtotalAt(0), 2), U("4"));
}

TEST_F(BOMTableTest, TablesRoundTripThroughTheTaskFile)
{
    QvSmartPtr<CInforTable> kept(new CInforTable);
    const CInforDbObjectID keptId = m_project.AppendInforObject(kept);
    QvSmartPtr<CInforTable> erased(new CInforTable);
    const CInforDbObjectID erasedId = m_project.AppendInforObject(erased);
    m_table->SetName(U("材料汇总"));
    ASSERT_EQ(m_table->BeginSum(&m_define, &m_context), 1);
    Add(Record("螺栓", "M10", 3), keptId);
    Add(Record("垫圈", "10", 1), erasedId);
    m_table->EndSum(&m_context);
    // The count column holds numbers once read back.
    m_table->GetSummarizePrototype()->m_fields[2].m_nType = VT_R8;
    // Erased only after its record was filed, so the table still holds the id and has to notice
    // the state while saving.
    erasedId.Stub()->m_nState = CInforDbStub::eErased;

    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("CBOMTable");
    // The level sets the indentation: at level 1 the children of the element start with two tabs,
    // as checked below.
    ASSERT_EQ(m_table->SaveToXML(element, 1, &m_context), 1);
    const QByteArray xml = QvXml::SaveString(element);
    EXPECT_NE(xml.indexOf("<RefObjID>" + kept->RetHandle().ToAscii().toUtf8() + "</RefObjID>"), -1);
    EXPECT_NE(xml.indexOf("<RefObjID>0</RefObjID>"), -1) << "an erased source is stored as the null handle";
    EXPECT_NE(xml.indexOf("\n\t\t<Subtotals>\n\t\t\t<Subtotal>\n\t\t\t\t<Name>"), -1) << xml.constData();

    QvSmartPtr<CBOMTable> loaded(new CBOMTable);
    // GetSubtotal creates the group when it is missing, unlike FindSubtotal. This one must be gone
    // after loading.
    loaded->GetSubtotal(U("旧"));
    pugi::xml_document in;
    ASSERT_TRUE(QvXml::LoadString(in, xml));
    // The context supplies the project in which the stored handles are turned back into object
    // ids.
    ASSERT_EQ(loaded->LoadFromXML(in.first_child(), &m_context, nullptr), 1);
    QString strName;
    loaded->GetName(strName);
    EXPECT_EQ(strName, U("材料汇总"));
    EXPECT_EQ(loaded->GetBomDefName(), U("汇总表"));
    // Only the definition's name is stored, so a loaded table can show its results but has no
    // definition to sum with.
    EXPECT_EQ(loaded->GetBomDefine(), nullptr);
    ASSERT_EQ(loaded->GetSubtotalCount(), 2) << "the old subtotals are replaced";
    const CSubtotal* pBolts = loaded->GetSubtotalAt(0);
    EXPECT_EQ(pBolts->m_strName, U("螺栓 M10"));
    ASSERT_EQ(pBolts->m_bills.size(), 1u);
    EXPECT_EQ(pBolts->m_bills[0].GetBillRecord().GetAt(1).StringValue(), U("螺栓"));
    CBillRecord bolt = pBolts->m_bills[0];
    EXPECT_EQ(bolt.GetRefObject(), keptId);
    CBillRecord washer = loaded->GetSubtotalAt(1)->m_bills[0];
    EXPECT_TRUE(washer.GetRefObject().IsNull());
    // 3 * 2 = 6, read back as a number because of the column type set before saving.
    EXPECT_EQ(pBolts->m_total.GetAt(2), QvVariant(6.0));
    EXPECT_EQ(pBolts->m_total.GetAt(0), QvVariant(U("螺栓 M10")));
}

TEST_F(BOMTableTest, StoredFormsWithoutSubtotalsOrWithStrangerElements)
{
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("CBOMTable");
    // A table that was never summed still writes its Subtotals element, empty.
    ASSERT_EQ(m_table->SaveToXML(element, 0, &m_context), 1);
    EXPECT_NE(QvXml::SaveString(element).indexOf("<Subtotals/>"), -1);

    // Unknown elements stand at three depths and have to be skipped without disturbing their
    // neighbours. The first record has no reference at all, the second names a handle the project
    // does not contain, and the last subtotal has neither name nor records.
    const QByteArray xml =
        "<CBOMTable><Name>T</Name><Unknown>x</Unknown><DetailPrototype><Field><Name>A</Name>"
        "<Type>8</Type></Field></DetailPrototype><Subtotals><Other/><Subtotal><Name>G</Name>"
        "<Bills><Record><BillRecord><Value>v</Value></BillRecord><Extra/></Record>"
        "<Record><BillRecord><Value>w</Value></BillRecord><RefObjID>FFFF</RefObjID></Record>"
        "</Bills></Subtotal><Subtotal><Bills/></Subtotal></Subtotals></CBOMTable>";
    pugi::xml_document in;
    ASSERT_TRUE(QvXml::LoadString(in, xml));
    ASSERT_EQ(m_table->LoadFromXML(in.first_child(), &m_context, nullptr), 1);
    // The stranger element is not counted, but the subtotal without a name is.
    ASSERT_EQ(m_table->GetSubtotalCount(), 2);
    const CSubtotal* pFirst = m_table->GetSubtotalAt(0);
    ASSERT_EQ(pFirst->m_bills.size(), 2u);
    CBillRecord first = pFirst->m_bills[0];
    CBillRecord second = pFirst->m_bills[1];
    EXPECT_TRUE(first.GetRefObject().IsNull());
    EXPECT_TRUE(second.GetRefObject().IsNull()) << "a handle of no object of the project";
    EXPECT_EQ(second.GetBillRecord().GetAt(0).StringValue(), U("w"));
    EXPECT_TRUE(m_table->GetSubtotalAt(1)->m_bills.empty());
}
