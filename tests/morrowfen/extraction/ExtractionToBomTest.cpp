/*
 * Takes invoice pages through the whole chain, from placed texts and lines to a parts list summed
 * by name. The fixture holds one project, configuration, product structure and context that the
 * steps share. For each invoice a document and its page are extracted first, then a window over
 * the page is added to the structure as an archive. The test then lets a summing table walk the
 * structure from its root and checks the subtotals it leaves.
 */
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/extraction/BOMTable.h"
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ProductStructure.h"
#include "morrowfen/objectmodel/ProductUnit.h"
#include "morrowfen/objectmodel/QvTrailer.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ScriptObject.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "tests/morrowfen/extraction/InvoicePage.h"

#include <gtest/gtest.h>

namespace
{
QString U(const char* psz)
{
    return QString::fromUtf8(psz);
}

class CTestProject : public CInforProject
{
public:
    // Writes the inherited trailer id, so that the fixture can install a trailer of its own.
    void SetTrailerId(const CInforDbObjectID& id) { m_trailerId = id; }
};

// Invoices read into a task: each page extracted, shown in a window and added to the product structure.
class ExtractionToBomTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CSharedGlobals::GetScriptObject()->Reset();
        QvSmartPtr<CQvTrailer> trailer(new CQvTrailer);
        m_project.SetTrailerId(m_project.AppendInforObject(trailer));
        m_config = new CInforKestrinConfig;
        m_config->Initial(1);
        // The trailer refers to the configuration by object id, which the configuration gets only
        // when it is appended.
        trailer->m_inforKestrinConfigId = m_project.AppendInforObject(m_config);
        m_structure = new CProductStructure;
        m_project.AppendInforObject(m_structure);
        ASSERT_EQ(m_structure->InitUsingConfig(m_config), 0);
        m_context.m_pProject = &m_project;
        m_context.m_pReport = &m_report;
    }

    // Runs before the fixture's members are destroyed, so the structure is emptied while its
    // project still exists.
    void TearDown() override { m_structure->Clear(1, nullptr); }

    void ReadInvoice(int nPage, int nItems)
    {
        QvSmartPtr<CDrawingDoc> doc(new CDrawingDoc);
        doc->SetFileName(QStringLiteral("/票据/invoice-%1.pdf").arg(nPage));
        m_project.AppendInforObject(doc);
        QvSmartPtr<CPageViewPort> page(new CPageViewPort);
        // Page and document refer to each other by id, so both are appended before they are
        // linked.
        const CInforDbObjectID pageId = m_project.AppendInforObject(page);
        page->SetDrawingDoc(doc->ObjectId());
        doc->AddViewPort(pageId, 1);
        FillInvoicePage(page->m_texts, page->m_segments, nPage, nItems);
        ASSERT_EQ(doc->DigInformation(1, m_config, &m_context), 0);
        QvSmartPtr<CDrawingWindow> window(new CDrawingWindow);
        window->SetViewPort(pageId);
        m_project.AppendInforObject(window);
        window->UpdateKey(m_config);
        window->UpdateDeclare(m_config);
        ASSERT_GE(m_structure->AddArchive(CEngineerArchive(window->ObjectId(), 1), nullptr, &m_context), 0);
    }

    // Declared first and so destroyed last, after the smart pointers to the objects appended to
    // it.
    CTestProject m_project;
    QvSmartPtr<CInforKestrinConfig> m_config;
    QvSmartPtr<CProductStructure> m_structure;
    CKestrinContex m_context;
    CReport m_report;
};
} // namespace

TEST_F(ExtractionToBomTest, PartsListsOfExtractedInvoicesSumUpByName)
{
    // The expected totals fit quantities 1, 2 and 3 on the first invoice and 1 on the second:
    // washers 1 + 3 + 1 = 5 in three bills, bolts 2 in one.
    ReadInvoice(1, 3);
    ReadInvoice(2, 1);

    CBomDefine define(U("材料汇总"));
    define.m_strDetailSourceName = U("明细表");
    define.m_strClassifyField = U("[名称]");
    // The order of the columns gives the indexes used with GetAt below: 0 name, 1 quantity, 2
    // file. -Sum1- stands for the first sum expression, the one over the quantity.
    define.m_strTableFields = U("[名称/名称],[数量/-Sum1-],[文件/-FileName-]");
    CConditionalStatement pdf;
    pdf.m_strFieldName = U("[-FileName-]");
    // The files end in small letters and still pass, so the pattern ignores case.
    pdf.m_strOperand = U("*.PDF");
    define.m_filter.m_conditions.push_back(pdf);
    define.m_filter.m_strDecision = U("条件1");
    CSumExpressionDefine count;
    count.m_strExpression = U("[数量]");
    define.m_sumExpressionDefines.push_back(count);

    QvSmartPtr<CBOMTable> table(new CBOMTable);
    ASSERT_EQ(table->BeginSum(&define, &m_context), 1);
    EXPECT_EQ(table->GetBillPrototype()->m_fields.back().m_strName, U("-FileName-"));
    EXPECT_EQ(table->AddDetail(&m_structure->m_rootNode, 1, &m_context), 1);
    EXPECT_EQ(table->EndSum(&m_context), 1);

    ASSERT_EQ(table->GetSubtotalCount(), 2);
    const CSubtotal* pWashers = table->GetSubtotalAt(0);
    const CSubtotal* pBolts = table->GetSubtotalAt(1);
    EXPECT_EQ(pWashers->m_strName, U("垫圈"));
    EXPECT_EQ(pWashers->m_bills.size(), 3u);
    EXPECT_EQ(pWashers->m_total.GetAt(1).StringValue(), U("5"));
    // The washers come from two files, so no single name fits and a slash stands in the total. The
    // bolts come from one and keep its name.
    EXPECT_EQ(pWashers->m_total.GetAt(2).StringValue(), U("/"));
    EXPECT_EQ(pBolts->m_total.GetAt(0).StringValue(), U("螺栓"));
    EXPECT_EQ(pBolts->m_total.GetAt(1).StringValue(), U("2"));
    EXPECT_EQ(pBolts->m_total.GetAt(2).StringValue(), U("invoice-1.pdf"));
    CBillRecord bolt = pBolts->m_bills[0];
    QvSmartPtr<CProductStructureNode> source(bolt.GetRefObject().SafeOpenObject());
    ASSERT_TRUE(source);
    EXPECT_EQ(m_report.nRecords(), 0u);

    // Without recursion the root, which shows no drawing, gives nothing.
    QvSmartPtr<CBOMTable> flat(new CBOMTable);
    ASSERT_EQ(flat->BeginSum(&define, &m_context), 1);
    // The result is still 1: a node that yields no rows is not a failure.
    EXPECT_EQ(flat->AddDetail(&m_structure->m_rootNode, 0, &m_context), 1);
    EXPECT_EQ(flat->GetSubtotalCount(), 0);
}
