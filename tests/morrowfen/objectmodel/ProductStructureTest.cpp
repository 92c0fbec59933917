/*
 * Builds product trees from drawings and checks units, nodes and the links between them. A unit
 * stands for one key and collects its drawings and sub-units; a node is a place in the tree that
 * points to a unit, so one unit can show up at several places. The fixture's Drawing makes a
 * window whose title block gives the key and name and whose parts list gives the rows, Add passes
 * it to the structure, and Tree turns the result into text to compare. SetUp must have given the
 * structure its columns first. Further tests cover editing, XML, copying and damaged links.
 */
#include "morrowfen/objectmodel/ProductStructure.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <algorithm>
#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace
{
// A page whose information tables are set by the test.
class CTablePage : public CViewPort
{
public:
    void AddTable(CInforDbObjectID id) { m_inforTables.push_back(id); }
};

// Opens the protected tree editing to the tests.
class CEditableStructure : public CProductStructure
{
public:
    using CProductStructure::AddHead;
    using CProductStructure::AddNode;
    using CProductStructure::AddTail;
    using CProductStructure::InsertBefore;
    using CProductStructure::RemoveNode;
};

CInforTableConfig TableConfig(const QString& strName, uint32_t nFlag,
                              std::vector<std::pair<QString, int>> fields)
{
    CInforTableConfig table(strName);
    table.m_nFlag = nFlag;
    for (const auto& [strField, nFieldFlag] : fields)
        table.m_fields.emplace_back(strField, strField, VT_BSTR, nFieldFlag, DwRect());
    return table;
}

// Configurations keep their tables to themselves: they read them from XML, as from their file.
void BuildConfig(CInforKestrinConfig& config, const std::vector<CInforTableConfig>& tables)
{
    pugi::xml_document xml;
    pugi::xml_node root = xml.append_child("InforKestrinConfig");
    pugi::xml_node list = root.append_child("InforTableConfigs");
    // A failed ASSERT in a helper leaves the helper alone, not the test, so a table that cannot be
    // saved would be followed by further failures in the calling test.
    for (const CInforTableConfig& table : tables)
        ASSERT_EQ(table.SaveToXML(list.append_child("InforTableConfig"), 2, nullptr), 1);
    config.LoadFromXML(root, nullptr, nullptr);
}

using Rows = std::vector<std::pair<QString, QString>>;

// A task's project with a product structure whose columns are the title block's 代号 (key) and 名称
// (name); parts lists are tables 明细表 with the same fields.
class ProductStructureTest : public ::testing::Test
{
protected:
    // Loops that call this again get a new, empty structure in the same project: handles go on
    // counting and earlier objects stay in the table, but the tree starts from nothing.
    void SetUp() override
    {
        BuildConfig(m_config, {TableConfig(QStringLiteral("明细表"), CInforTableConfig::eDetailList,
                                           {{QStringLiteral("代号"), 1}, {QStringLiteral("名称"), 2}}),
                               TableConfig(QStringLiteral("标题栏"), 6,
                                           {{QStringLiteral("代号"), 5}, {QStringLiteral("名称"), 2}})});
        // Cases that start over call SetUp again: keep the application's values from the first call.
        if (!m_bSaved)
        {
            m_savedConfig = MainUserPreference::m_cInforKestrinConfig;
            m_bSavedDig = MainUserPreference::m_bDigInformation;
            m_bSaved = true;
        }
        // Has to come before InitUsingConfig, which is passed no configuration of its own below.
        MainUserPreference::m_cInforKestrinConfig = m_config;
        m_structure = new CEditableStructure;
        m_project.AppendInforObject(m_structure);
        ASSERT_EQ(m_structure->InitUsingConfig(nullptr), 0);
        m_context.m_pProject = &m_project;
        m_context.m_pReport = &m_report;
        // Lets each round of a looping test count its own report records from zero.
        m_report.Empty();
    }
    // A test that calls this in a loop has it run once more by the framework, on a structure
    // already cleared, so each step here has to bear being repeated.
    void TearDown() override
    {
        m_structure->Clear(1, nullptr);
        MainUserPreference::m_cInforKestrinConfig = m_savedConfig;
        MainUserPreference::m_bDigInformation = m_bSavedDig;
    }

    QvSmartPtr<CInforTable> Table(const QString& strName, const Rows& rows)
    {
        QvSmartPtr<CInforTable> table(new CInforTable);
        table->m_strName = strName;
        table->m_prototype.m_fields.emplace_back(QStringLiteral("代号"), QStringLiteral("代号"), VT_BSTR, 0);
        table->m_prototype.m_fields.emplace_back(QStringLiteral("名称"), QStringLiteral("名称"), VT_BSTR, 0);
        for (const auto& [strKey, strName2] : rows)
        {
            // The values go in the order of the prototype's fields: the key at 0, the name at 1.
            CTableRecord record;
            record.m_values.emplace_back(strKey);
            record.m_values.emplace_back(strName2);
            table->m_records.push_back(record);
        }
        m_project.AppendInforObject(table);
        return table;
    }

    // A drawing of its own document: a title block with the key and name, and a parts list when given.
    QvSmartPtr<CDrawingWindow> Drawing(const QString& strKey, const Rows& partsList = {},
                                       bool bPartsList = true)
    {
        QvSmartPtr<CDrawingDoc> doc(new CDrawingDoc);
        // An empty key gives the file name 无.pdf, which the report shows where there is no key to
        // name the drawing by.
        doc->SetFileName(QStringLiteral("/发票/") + (strKey.isEmpty() ? QStringLiteral("无") : strKey) +
                         QStringLiteral(".pdf"));
        m_project.AppendInforObject(doc);
        QvSmartPtr<CTablePage> page(new CTablePage);
        // The page must be in the project before it is linked, since the document and the window
        // refer to it by id.
        const CInforDbObjectID pageId = m_project.AppendInforObject(page);
        page->SetDrawingDoc(doc->ObjectId());
        doc->AddViewPort(pageId, 0);
        // The name is made from the key, so the drawing A is called 名A in the checks.
        page->AddTable(
            Table(QStringLiteral("标题栏"), {{strKey, QStringLiteral("名") + strKey}})->ObjectId());
        // bPartsList set to false leaves the list out even if rows were given, which makes a
        // drawing that is no assembly.
        if (bPartsList && !partsList.empty())
            page->AddTable(Table(QStringLiteral("明细表"), partsList)->ObjectId());
        QvSmartPtr<CDrawingWindow> window(new CDrawingWindow);
        window->SetViewPort(pageId);
        m_project.AppendInforObject(window);
        // The window reads its key and name from the page's title block, so the tables and the
        // view port have to be in place by now.
        window->UpdateKey(&m_config);
        window->UpdateDeclare(&m_config);
        return window;
    }

    // The result tells what the drawing did: 2 when it is the first drawing of its unit, even if a
    // parts list had already made that unit; 1 when it joins a unit that has a drawing; 0 when
    // nothing was added.
    int Add(const QvSmartPtr<CDrawingWindow>& window)
    {
        return m_structure->AddArchive(CEngineerArchive(window->ObjectId(), 1), nullptr, &m_context);
    }

    static QString KeyOf(const CProductStructureNode& node)
    {
        QvSmartPtr<CProductUnit> unit = node.m_productUnitID.SafeOpenObject();
        // The question mark makes a node whose unit does not open visible in the tree text,
        // distinct from a unit with an empty key.
        return unit ? unit->m_strKey : QStringLiteral("?");
    }

    // The tree as text: "A(B(D),C),E".
    static QString Tree(const CProductStructureNode& node)
    {
        // Writes the children of node and not node itself, so the root does not appear. A child
        // with an empty key leaves an empty place between the commas.
        QStringList parts;
        for (const QvSmartPtr<CProductStructureNode>& child : node.Children())
        {
            const QString strSub = Tree(*child);
            parts << KeyOf(*child) + (strSub.isEmpty() ? QString() : u'(' + strSub + u')');
        }
        return parts.join(u',');
    }
    QString Tree() const { return Tree(m_structure->m_rootNode); }

    // Parent and sibling links agree with the child lists everywhere below node.
    static void ExpectConsistentLinks(const CProductStructureNode& node)
    {
        const auto children = node.Children();
        for (size_t i = 0; i < children.size(); ++i)
        {
            EXPECT_EQ(children[i]->m_parentID, node.ObjectId());
            // The outer ends must be null. For children B, C the link before B and the one after C
            // are null, and B and C name each other.
            EXPECT_EQ(children[i]->m_prevCusinID, i ? children[i - 1]->ObjectId() : CInforDbObjectID::kNull);
            EXPECT_EQ(children[i]->m_nextCusinID,
                      i + 1 < children.size() ? children[i + 1]->ObjectId() : CInforDbObjectID::kNull);
            ExpectConsistentLinks(*children[i]);
        }
    }

    QvSmartPtr<CProductUnit> Unit(const QString& strKey)
    {
        // The search minds upper and lower case here, and the pointer is null when no unit has the
        // key.
        return m_structure->FindProductUnit(strKey, 0).SafeOpenObject();
    }

    CInforProject m_project;
    CReport m_report;
    CKestrinContex m_context;
    CInforKestrinConfig m_config;
    CInforKestrinConfig m_savedConfig;
    bool m_bSavedDig = false;
    bool m_bSaved = false;
    QvSmartPtr<CEditableStructure> m_structure;
};

TEST_F(ProductStructureTest, FirstDrawingMakesAUnitAndATopLevelNode)
{
    auto a = Drawing(QStringLiteral("A"), {{QStringLiteral("B"), QStringLiteral("名B")}});
    EXPECT_EQ(Add(a), 2);
    EXPECT_EQ(Tree(), QStringLiteral("A(B)"));
    QvSmartPtr<CProductUnit> unit = Unit(QStringLiteral("A"));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->m_strDeclare, QStringLiteral("名A"));
    EXPECT_EQ(unit->IsAssembly(), 1);
    // The design drawing is the very window that was added, not a copy of it.
    EXPECT_EQ(unit->GetDesignArchive().Get(), a.Get());
    ASSERT_EQ(unit->m_property.GetSize(), 2);
    EXPECT_EQ(unit->m_property[0].StringValue(), QStringLiteral("A"));
    // The row's unit has the row's key, name and values.
    QvSmartPtr<CProductUnit> row = Unit(QStringLiteral("B"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->m_strDeclare, QStringLiteral("名B"));
    EXPECT_EQ(row->m_propTablePrototype.GetSize(), 2);
    // B is known from the row alone; it gets an archive when its own drawing is added.
    EXPECT_TRUE(row->m_archiveList.empty());
    EXPECT_EQ(m_structure->m_productUnits.size(), 2u);
    ExpectConsistentLinks(m_structure->m_rootNode);
    EXPECT_EQ(m_structure->IsEmpty(), 0);
}

TEST_F(ProductStructureTest, ArchivesThatAddNothing)
{
    auto a = Drawing(QStringLiteral("A"));
    // The same window with archive type 2 is turned away and leaves neither unit nor node behind.
    EXPECT_EQ(m_structure->AddArchive(CEngineerArchive(a->ObjectId(), 2), nullptr, &m_context), 0);
    EXPECT_TRUE(m_structure->m_productUnits.empty());
    EXPECT_EQ(m_structure->IsEmpty(), 1);

    EXPECT_EQ(Add(a), 2);
    // A second adding of the same window is reported as code 36 under the drawing's key, and the
    // unit keeps a single archive.
    EXPECT_EQ(Add(a), 0);
    ASSERT_EQ(m_report.nRecords(), 1u);
    EXPECT_EQ(m_report.recordCode(0), 36);
    EXPECT_EQ(m_report.recordUserMessage1(0), QStringLiteral("A"));
    EXPECT_EQ(m_report.recordUserMessage2(0), QStringLiteral("ignored!"));
    EXPECT_EQ(Unit(QStringLiteral("A"))->m_archiveList.size(), 1u);

    // An erased window is no drawing.
    auto gone = Drawing(QStringLiteral("G"));
    m_project.RemoveInforObject(gone->ObjectId());
    EXPECT_EQ(Add(gone), 0);
    EXPECT_EQ(Tree(), QStringLiteral("A"));
}

TEST_F(ProductStructureTest, TwoDrawingsOfOneKeyShareTheUnit)
{
    auto first = Drawing(QStringLiteral("A"));
    // The blanks around the key are dropped, so this drawing falls to the unit of the first one.
    auto second = Drawing(QStringLiteral(" A "));
    EXPECT_EQ(Add(first), 2);
    // The second drawing goes into the unit's archive list, and the tree gets no second node.
    EXPECT_EQ(Add(second), 1);
    EXPECT_EQ(m_structure->m_productUnits.size(), 1u);
    EXPECT_EQ(Unit(QStringLiteral("A"))->m_archiveList.size(), 2u);
    EXPECT_EQ(Tree(), QStringLiteral("A"));
    std::vector<QvSmartPtr<CProductUnit>> units;
    // Looking up by drawing instead of key finds the one unit whose archives hold this window.
    EXPECT_EQ(m_structure->FindProductUnit(CEngineerArchive(second->ObjectId(), 1), units), 1);
}

TEST_F(ProductStructureTest, DrawingWithoutKeyGetsAUnitOfItsOwn)
{
    // The codes as the program registers them, with their English texts, and its string table: the user
    // reads the string table's text.
    CSharedGlobals::AddErrorWarningCodeToStringMap(
        35, 203,
        QStringLiteral("Drawing key words is empty, maybe information kestrin configer not correct"));
    const QvHashStringTable table({{203, QStringLiteral("图纸的关键词信息为空")}});
    const QvStringTable* pSavedTable = CSharedGlobals::GetResourceInstance();
    CSharedGlobals::SetResourceInstance(&table);
    // Both rounds add to the same structure, hence the unit count is taken anew in each and the
    // top level ends up with two nodes.
    for (bool bDig : {false, true})
    {
        SCOPED_TRACE(bDig);
        m_report.Empty();
        MainUserPreference::m_bDigInformation = bDig;
        const size_t nUnits = m_structure->m_productUnits.size();
        EXPECT_EQ(Add(Drawing(QString())), 2);
        EXPECT_EQ(m_structure->m_productUnits.size(), nUnits + 1);
        // The empty key is reported just when the preference is on; the drawing is added either
        // way.
        ASSERT_EQ(m_report.nRecords(), bDig ? 1u : 0u);
        if (bDig)
        {
            EXPECT_EQ(m_report.recordCode(0), 35);
            EXPECT_EQ(m_report.recordDesc(0), QStringLiteral("图纸的关键词信息为空"));
            EXPECT_EQ(m_report.recordUserMessage1(0), QStringLiteral("无.pdf"));
        }
    }
    // The table is local to this test, so the global pointer has to go back to the saved one
    // before the table is destroyed.
    CSharedGlobals::SetResourceInstance(pSavedTable);
    EXPECT_EQ(m_structure->m_rootNode.Children().size(), 2u);
}

TEST_F(ProductStructureTest, AnyOrderOfDrawingsGivesTheSameTree)
{
    // A lists B and C, B lists D; E stands alone.
    const std::vector<std::pair<QString, Rows>> drawings = {
        {QStringLiteral("A"),
         {{QStringLiteral("B"), QStringLiteral("名B")}, {QStringLiteral("C"), QStringLiteral("名C")}}},
        {QStringLiteral("B"), {{QStringLiteral("D"), QStringLiteral("名D")}}},
        {QStringLiteral("C"), {}},
        {QStringLiteral("D"), {}},
    };
    // The indices start sorted because next_permutation stops after the last order in sequence;
    // from here it goes through all 24.
    std::vector<int> order = {0, 1, 2, 3};
    do
    {
        SetUp();
        QString strOrder;
        for (int i : order)
            strOrder += drawings[static_cast<size_t>(i)].first;
        SCOPED_TRACE(strOrder.toStdString());
        for (int i : order)
            EXPECT_EQ(
                Add(Drawing(drawings[static_cast<size_t>(i)].first, drawings[static_cast<size_t>(i)].second)),
                2);
        // Take the order D, B, A, C. D stands on top, B arrives and takes it as B(D), A arrives
        // and gives A(B(D),C) with C made from the row, and C's drawing then fills its existing
        // place. The children follow the rows of the parts list, not the order of arrival.
        EXPECT_EQ(Tree(), QStringLiteral("A(B(D),C)"));
        EXPECT_EQ(m_structure->m_productUnits.size(), 4u);
        ExpectConsistentLinks(m_structure->m_rootNode);
        TearDown();
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(ProductStructureTest, AssemblyAddedLaterTakesItsPartsFromTheTopLevel)
{
    EXPECT_EQ(Add(Drawing(QStringLiteral("B"))), 2);
    EXPECT_EQ(Add(Drawing(QStringLiteral("C"))), 2);
    // Kept so that the node can be checked after the tree has dropped it.
    const CInforDbObjectID firstNode = m_structure->m_rootNode.m_childID;
    EXPECT_EQ(Add(Drawing(QStringLiteral("A"), {{QStringLiteral("B"), QStringLiteral("名B")}})), 2);
    // C keeps its place, the new assembly goes to the end of the top level, and B now stands under
    // it through a new node.
    EXPECT_EQ(Tree(), QStringLiteral("C,A(B)"));
    // The first top-level node B went; the root's first child moved on to C.
    EXPECT_TRUE(firstNode.IsErased());
    EXPECT_EQ(KeyOf(*CProductStructureNode::Open(m_structure->m_rootNode.m_childID)), QStringLiteral("C"));
    ExpectConsistentLinks(m_structure->m_rootNode);
}

TEST_F(ProductStructureTest, PartDrawingAddedLaterReplacesItsNodeInPlace)
{
    EXPECT_EQ(Add(Drawing(QStringLiteral("A"),
                          {{QStringLiteral("B"), QString()}, {QStringLiteral("C"), QString()}})),
              2);
    // B was a leaf made from A's row. Its drawing brings the part D, so the node is replaced by
    // B(D), which must take the same place before C.
    EXPECT_EQ(Add(Drawing(QStringLiteral("B"), {{QStringLiteral("D"), QString()}})), 2);
    EXPECT_EQ(Tree(), QStringLiteral("A(B(D),C)"));
    // The last child stays last when it is replaced.
    EXPECT_EQ(Add(Drawing(QStringLiteral("C"), {{QStringLiteral("E"), QString()}})), 2);
    EXPECT_EQ(Tree(), QStringLiteral("A(B(D),C(E))"));
    ExpectConsistentLinks(m_structure->m_rootNode);
}

TEST_F(ProductStructureTest, PartsListRows)
{
    // P starts on the top level; once A lists it, it is found under A alone.
    EXPECT_EQ(Add(Drawing(QStringLiteral("P"))), 2);
    auto a = Drawing(QStringLiteral("A"), {{QStringLiteral("P"), QString()},
                                           {QStringLiteral("P"), QString()},
                                           {QString(), QStringLiteral("垫片")},
                                           {QString(), QStringLiteral("垫片")}});
    EXPECT_EQ(Add(a), 2);
    QvSmartPtr<CProductUnit> unit = Unit(QStringLiteral("A"));
    // Each row adds an entry, repeated or not, so the quantity of a part can be read from the
    // list.
    ASSERT_EQ(unit->m_subUnits.size(), 4u);
    // Rows of one key share a unit; rows without key get one each.
    EXPECT_EQ(unit->m_subUnits[0], unit->m_subUnits[1]);
    EXPECT_EQ(unit->m_subUnits[0], m_structure->FindProductUnit(QStringLiteral("P"), 0));
    EXPECT_NE(unit->m_subUnits[2], unit->m_subUnits[3]);
    // The two rows without key have units with empty keys, which print as nothing after the second
    // and third commas.
    EXPECT_EQ(Tree(), QStringLiteral("A(P,P,,)"));
    // Include looks downwards: a unit includes its sub-units and itself, but a part does not
    // include the assembly it belongs to.
    EXPECT_EQ(unit->Include(unit->m_subUnits[2]), 1);
    QvSmartPtr<CProductUnit> part = Unit(QStringLiteral("P"));
    EXPECT_EQ(part->Include(part->ObjectId()), 1);
    EXPECT_EQ(part->Include(unit->ObjectId()), 0);

    // A design drawing without a parts list.
    EXPECT_EQ(Add(Drawing(QStringLiteral("Q"), {{QStringLiteral("X"), QString()}}, false)), 2);
    EXPECT_EQ(Unit(QStringLiteral("Q"))->IsAssembly(), 0);
}

TEST_F(ProductStructureTest, CyclicPartsListsAreRefusedWithAWarning)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<QString, Rows>> drawings;
        QString tree;
        QString refusedRow;
    };
    // In the second case A gives A(B). B's drawing then lists A, which already contains B, so that
    // row is left out, B stays a leaf and the report names A. Which row is refused depends on the
    // order of arrival, as the third case shows.
    const Case cases[] = {
        {"a parts list naming its own key",
         {{QStringLiteral("A"), {{QStringLiteral("A"), QString()}, {QStringLiteral("B"), QString()}}}},
         QStringLiteral("A(B)"),
         QStringLiteral("A")},
        {"two drawings naming each other",
         {{QStringLiteral("A"), {{QStringLiteral("B"), QString()}}},
          {QStringLiteral("B"), {{QStringLiteral("A"), QString()}}}},
         QStringLiteral("A(B)"),
         QStringLiteral("A")},
        {"the other way round",
         {{QStringLiteral("B"), {{QStringLiteral("A"), QString()}}},
          {QStringLiteral("A"), {{QStringLiteral("B"), QString()}}}},
         QStringLiteral("B(A)"),
         QStringLiteral("B")},
        {"a cycle through a third",
         {{QStringLiteral("A"), {{QStringLiteral("B"), QString()}}},
          {QStringLiteral("B"), {{QStringLiteral("C"), QString()}}},
          {QStringLiteral("C"), {{QStringLiteral("A"), QString()}}}},
         QStringLiteral("A(B(C))"),
         QStringLiteral("A")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const auto& [strKey, rows] : c.drawings)
            EXPECT_EQ(Add(Drawing(strKey, rows)), 2);
        EXPECT_EQ(Tree(), c.tree);
        ASSERT_EQ(m_report.nRecords(), 1u);
        EXPECT_EQ(m_report.recordCode(0), CProductStructure::kCyclicPartsListRow);
        EXPECT_EQ(m_report.recordUserMessage1(0), c.refusedRow);
        TearDown();
    }
}

TEST_F(ProductStructureTest, FindProductUnitNormalisesBlanks)
{
    EXPECT_EQ(Add(Drawing(QStringLiteral("GB 5782"))), 2);
    EXPECT_EQ(Add(Drawing(QStringLiteral("  M8 x 20  "))), 2);
    struct Case
    {
        const char* key;
        int ignoreCase;
        bool found;
    };
    // Outer blanks are dropped and a run of blanks counts as one, so "GB  5782" matches "GB 5782".
    // A blank is not ignored altogether: "GB5782" is another key. Case matters unless ignoreCase
    // is 1.
    const Case cases[] = {
        {"GB  5782", 0, true}, {"  GB 5782 ", 0, true}, {"gb 5782", 0, false},
        {"gb 5782", 1, true},  {"M8 x 20", 0, true},    {"GB5782", 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(!m_structure->FindProductUnit(QString::fromUtf8(c.key), c.ignoreCase).IsNull(), c.found);
    }
    // The node search follows the same rules for blanks and case as the unit search.
    EXPECT_NE(m_structure->FindNode(nullptr, QStringLiteral("m8   X 20"), 1, 1), nullptr);
    // A key of blanks comes down to nothing and matches no node.
    EXPECT_EQ(m_structure->FindNode(nullptr, QStringLiteral("   "), 1, 1), nullptr);
}

TEST_F(ProductStructureTest, UnitsAreFoundByKeyAfterTheListChanged)
{
    EXPECT_EQ(Add(Drawing(QStringLiteral("A"))), 2);
    EXPECT_EQ(Add(Drawing(QStringLiteral("B"))), 2);
    const CInforDbObjectID a = m_structure->FindProductUnit(QStringLiteral("A"), 0);
    ASSERT_FALSE(a.IsNull());

    // A second unit of key A, added behind the structure's back, is found once the first one is erased.
    auto newUnit = []
    {
        return QvSmartPtr<CProductUnit>(
            dynamic_cast<CProductUnit*>(QV_RUNTIME_CLASS(CProductUnit)->CreateObject()));
    };
    QvSmartPtr<CProductUnit> other = newUnit();
    // The leading blank shows that the key in the list is compared in the same trimmed form as the
    // key asked for.
    other->m_strKey = QStringLiteral(" A");
    m_structure->m_productUnits.push_back(m_project.AppendInforObject(other));
    // With two units of one key, the earlier one in the list is found.
    EXPECT_EQ(m_structure->FindProductUnit(QStringLiteral("A"), 0), a);
    // Erasing does not touch the list, so the search has to pass over the erased unit and go on to
    // the second.
    m_project.RemoveInforObject(a);
    EXPECT_EQ(m_structure->FindProductUnit(QStringLiteral("A"), 0), other->ObjectId());

    // A list replaced by one of the same length is indexed again.
    QvSmartPtr<CProductUnit> c = newUnit();
    c->m_strKey = QStringLiteral("C");
    // Takes the second A out of the list without changing its length. The first A is erased, so no
    // unit of that key is left to find.
    m_structure->m_productUnits.back() = m_project.AppendInforObject(c);
    EXPECT_EQ(m_structure->FindProductUnit(QStringLiteral("C"), 0), c->ObjectId());
    EXPECT_TRUE(m_structure->FindProductUnit(QStringLiteral("A"), 0).IsNull());

    // After clearing, the same keys make new units and the top level starts again.
    m_structure->Clear(1, &m_project);
    EXPECT_TRUE(m_structure->FindProductUnit(QStringLiteral("B"), 0).IsNull());
    EXPECT_EQ(Add(Drawing(QStringLiteral("B"))), 2);
    EXPECT_EQ(Add(Drawing(QString())), 2);
    // The trailing blank is dropped and B already has a drawing, so this one joins it and adds no
    // node.
    EXPECT_EQ(Add(Drawing(QStringLiteral("B "))), 1);
    EXPECT_EQ(Tree(), QStringLiteral("B,"));
    ExpectConsistentLinks(m_structure->m_rootNode);
}

TEST_F(ProductStructureTest, TopLevelNodesStayInOrderAroundEdits)
{
    EXPECT_EQ(Add(Drawing(QStringLiteral("A"))), 2);
    EXPECT_EQ(Add(Drawing(QStringLiteral("B"))), 2);
    // The last top-level node goes; the next one follows the one before it.
    QvSmartPtr<CProductStructureNode> b = m_structure->FindNode(nullptr, QStringLiteral("B"), 0, 1);
    ASSERT_TRUE(b);
    // Taking the last node out must also correct what counts as the end of the top level, or C
    // would be linked behind a node that is gone.
    b->Free(nullptr);
    EXPECT_EQ(Add(Drawing(QStringLiteral("C"))), 2);
    EXPECT_EQ(Tree(), QStringLiteral("A,C"));
    // A node put after the last one by hand is passed, not overwritten.
    m_structure->AddTail(m_structure->CreateStructureTree(QStringLiteral("X"), &m_project),
                         &m_structure->m_rootNode);
    // D has to land behind X, though X did not come from a drawing.
    EXPECT_EQ(Add(Drawing(QStringLiteral("D"))), 2);
    EXPECT_EQ(Tree(), QStringLiteral("A,C,X,D"));
    ExpectConsistentLinks(m_structure->m_rootNode);
}

TEST_F(ProductStructureTest, InitUsingConfigNeedsAnActivePropertyTable)
{
    CInforKestrinConfig config;
    BuildConfig(config, {TableConfig(QStringLiteral("标题栏"), 6 | CInforTableConfig::eInactive,
                                     {{QStringLiteral("代号"), 5}})});
    // SetUp had already given the structure two columns. The sole table here is marked inactive,
    // so the call fails and leaves the column list empty instead of keeping the old one.
    EXPECT_EQ(m_structure->InitUsingConfig(&config), -1);
    EXPECT_EQ(m_structure->m_tablePrototype.GetSize(), 0);
    EXPECT_EQ(m_structure->InitUsingConfig(&m_config), 0);
    ASSERT_EQ(m_structure->m_tablePrototype.GetSize(), 2);
    EXPECT_EQ(m_structure->m_tablePrototype.m_fields[0].m_nFlag, 5);
}

TEST_F(ProductStructureTest, ClearWithAndWithoutFreeing)
{
    EXPECT_EQ(Add(Drawing(QStringLiteral("A"), {{QStringLiteral("B"), QString()}})), 2);
    const CInforDbObjectID top = m_structure->m_rootNode.m_childID;
    const CInforDbObjectID unit = m_structure->m_productUnits.front();
    // With 0 the structure forgets its nodes and units, but they stay in the project unerased.
    m_structure->Clear(0, &m_project);
    EXPECT_EQ(m_structure->IsEmpty(), 1);
    EXPECT_TRUE(m_structure->m_productUnits.empty());
    EXPECT_FALSE(top.IsErased());
    EXPECT_FALSE(unit.IsErased());

    EXPECT_EQ(Add(Drawing(QStringLiteral("C"))), 2);
    const CInforDbObjectID top2 = m_structure->m_rootNode.m_childID;
    const CInforDbObjectID unit2 = m_structure->m_productUnits.front();
    // With 1 the nodes and units are erased in the project too. Their ids were taken before, as
    // the structure no longer lists them afterwards.
    m_structure->Clear(1, &m_project);
    EXPECT_TRUE(top2.IsErased());
    EXPECT_TRUE(unit2.IsErased());
}

TEST_F(ProductStructureTest, ReferencesThroughTheArchivedWindows)
{
    auto a = Drawing(QStringLiteral("A"));
    // This drawing is not added to the structure, so its page serves as the counterexample.
    auto other = Drawing(QStringLiteral("Z"));
    EXPECT_EQ(Add(a), 2);
    QvSmartPtr<CViewPort> page = a->GetViewPort().SafeOpenObject();
    QvSmartPtr<CViewPort> otherPage = other->GetViewPort().SafeOpenObject();
    // The question goes from the unit's archive to its window and from there to the page and the
    // page's document.
    EXPECT_EQ(m_structure->IsReferenced(page.Get()), 1);
    EXPECT_EQ(m_structure->IsReferenced(otherPage.Get()), 0);
    QvSmartPtr<CDrawingDoc> doc = page->GetDrawingDoc().SafeOpenObject();
    EXPECT_EQ(m_structure->IsReferenced(doc.Get()), 1);
    const CEngineerArchive archive(a->ObjectId(), 1);
    EXPECT_EQ(archive.IsReferenced(page->ObjectId()), 1);
    // An archive answers for what its window shows, and not for the window itself.
    EXPECT_EQ(archive.IsReferenced(a->ObjectId()), 0);
    auto node = CProductStructureNode::Open(m_structure->m_rootNode.m_childID);
    // The node has no drawing of its own and answers through its unit.
    EXPECT_EQ(node->IsReferenced(doc->ObjectId()), 1);
}

TEST_F(ProductStructureTest, FullPathLeavesOutTheTopLevelKey)
{
    EXPECT_EQ(Add(Drawing(QStringLiteral("A"), {{QStringLiteral("B"), QString()}})), 2);
    EXPECT_EQ(Add(Drawing(QStringLiteral("B"), {{QStringLiteral("C"), QString()}})), 2);
    CProductStructureNode* pC = m_structure->FindNode(nullptr, QStringLiteral("C"), 0, 1);
    ASSERT_NE(pC, nullptr);
    QString strPath;
    pC->GetFullPath(strPath);
    // The chain is A, B, C. A is left out because it is the top level, which leaves B and C joined
    // by a backslash.
    EXPECT_EQ(strPath, QStringLiteral("B\\C"));
    auto top = CProductStructureNode::Open(m_structure->m_rootNode.m_childID);
    top->GetFullPath(strPath);
    // A top-level node would have an empty path by that rule, so it gives its own key.
    EXPECT_EQ(strPath, QStringLiteral("A"));
    // With 0 as the last argument the search does not go down the tree, and C lies two levels
    // below A.
    EXPECT_EQ(m_structure->FindNode(top, QStringLiteral("C"), 0, 0), nullptr);
}

TEST_F(ProductStructureTest, TreeEditing)
{
    for (const char* key : {"A", "B", "C"})
        EXPECT_EQ(Add(Drawing(QString::fromLatin1(key))), 2);
    auto* pRoot = &m_structure->m_rootNode;
    // Searches the whole tree by key, so the keys used here have to differ from one another.
    auto node = [&](const char* key)
    { return m_structure->FindNode(nullptr, QString::fromLatin1(key), 0, 1); };
    auto make = [&](const char* key)
    {
        // n lets go of the node on return; the plain pointer stays good because the project it was
        // created in holds the node as well.
        QvSmartPtr<CProductStructureNode> n(
            m_structure->CreateStructureTree(QString::fromLatin1(key), &m_project));
        return n.Get();
    };
    // Without a sibling to stand before, the node goes to the end.
    m_structure->InsertBefore(make("D"), pRoot, nullptr);
    EXPECT_EQ(Tree(), QStringLiteral("A,B,C,D"));
    m_structure->InsertBefore(make("E"), pRoot, node("B"));
    EXPECT_EQ(Tree(), QStringLiteral("A,E,B,C,D"));
    m_structure->AddHead(make("F"), pRoot);
    EXPECT_EQ(Tree(), QStringLiteral("F,A,E,B,C,D"));
    // AddNode puts the new node after the given sibling, where InsertBefore puts it ahead.
    m_structure->AddNode(make("G"), pRoot, node("A"));
    EXPECT_EQ(Tree(), QStringLiteral("F,A,G,E,B,C,D"));
    m_structure->AddTail(make("H"), node("B"));
    m_structure->AddHead(make("I"), node("B"));
    EXPECT_EQ(Tree(), QStringLiteral("F,A,G,E,B(I,H),C,D"));
    ExpectConsistentLinks(*pRoot);
    m_structure->RemoveNode(node("F"), 0);
    m_structure->RemoveNode(node("C"), 1);
    m_structure->RemoveNode(node("I"), 1);
    EXPECT_EQ(Tree(), QStringLiteral("A,G,E,B(H),D"));
    ExpectConsistentLinks(*pRoot);
    // Without a parent at all the node becomes the only top-level node.
    m_structure->AddTail(make("J"), nullptr);
    EXPECT_EQ(Tree(), QStringLiteral("J"));
}

TEST_F(ProductStructureTest, FreeRelinksTheSiblings)
{
    struct Case
    {
        const char* name;
        Rows rows;
        const char* freed;
        const char* tree;
    };
    // The three cases change different links: both neighbours for a middle child, the parent's
    // first child for the first one, and the parent left without children for the last.
    const Case cases[] = {
        {"middle child",
         {{QStringLiteral("B"), {}}, {QStringLiteral("C"), {}}, {QStringLiteral("D"), {}}},
         "C",
         "A(B,D)"},
        {"first child", {{QStringLiteral("B"), {}}, {QStringLiteral("C"), {}}}, "B", "A(C)"},
        {"only child", {{QStringLiteral("B"), {}}}, "B", "A"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        EXPECT_EQ(Add(Drawing(QStringLiteral("A"), c.rows)), 2);
        CProductStructureNode* pNode = m_structure->FindNode(nullptr, QString::fromLatin1(c.freed), 0, 1);
        ASSERT_NE(pNode, nullptr);
        // Taken before Free, since the node's pointer should not be used after it.
        const CInforDbObjectID id = pNode->ObjectId();
        pNode->Free(&m_project);
        EXPECT_TRUE(id.IsErased());
        EXPECT_EQ(Tree(), QString::fromLatin1(c.tree));
        ExpectConsistentLinks(m_structure->m_rootNode);
        TearDown();
    }
}

TEST_F(ProductStructureTest, NodesOfUnitsWithRepeatedOrUnboundSubUnits)
{
    EXPECT_EQ(Add(Drawing(QStringLiteral("A"), {{QStringLiteral("B"), {}}, {QStringLiteral("B"), {}}})), 2);
    // Both rows lead to the same unit, yet each gets a node of its own.
    EXPECT_EQ(Tree(), QStringLiteral("A(B,B)"));
    // A unit outside any project builds a leaf that still says it is an assembly.
    QvSmartPtr<CProductUnit> loose(
        static_cast<CProductUnit*>(QV_RUNTIME_CLASS(CProductUnit)->CreateObject()));
    // Being an assembly follows from the unit having sub-units, even where no child nodes could be
    // made for them.
    loose->m_subUnits.push_back(m_structure->m_productUnits.front());
    CProductStructureNode node(loose.Get());
    EXPECT_EQ(node.IsAssembly(), 1);
    EXPECT_TRUE(node.Children().empty());
    QvSmartPtr<CProductUnit> leaf = Unit(QStringLiteral("B"));
    // B has no sub-units, so its node is a plain part.
    CProductStructureNode leafNode(leaf.Get());
    EXPECT_EQ(leafNode.IsAssembly(), 0);
}

// Writes every unit, node and the structure into elements, and reads them into a second project whose
// handle table holds the same handles.
TEST_F(ProductStructureTest, XmlRoundTripRebuildsTheTree)
{
    // Keys B and D are built in two steps, so the project also holds a node that was replaced and
    // erased, which the saving loop has to skip.
    EXPECT_EQ(Add(Drawing(QStringLiteral("A"), {{QStringLiteral("B"), {}}, {QStringLiteral("C"), {}}})), 2);
    EXPECT_EQ(Add(Drawing(QStringLiteral("B"), {{QStringLiteral("D"), {}}})), 2);
    EXPECT_EQ(Add(Drawing(QStringLiteral("E"))), 2);
    m_structure->m_strName = QStringLiteral("产品结构");

    pugi::xml_document xml;
    pugi::xml_node root = xml.append_child("Objects");
    std::vector<std::pair<int64_t, QString>> saved;
    for (const auto& [nHandle, pStub] : m_project.HandleTable()->Entries())
    {
        CInforObject* pObject = pStub->Object();
        if (!pObject || pObject->IsErased())
            continue;
        const QString strClass = QString::fromLatin1(pObject->GetRuntimeClass()->m_lpszClassName);
        // The prefix picks out units, nodes and the structure; windows, pages and tables are not
        // written.
        if (!strClass.startsWith(QStringLiteral("CProduct")))
            continue;
        pugi::xml_node element = root.append_child(strClass.toLatin1().constData());
        ASSERT_EQ(pObject->SaveToXML(element, 1, &m_context), 1);
        // Saved in step with the elements, so that index i below names the class and handle of the
        // i-th element.
        saved.emplace_back(pObject->RetHandle().ToHugeInt(), strClass);
    }

    CInforProject loaded;
    for (const auto& entry : m_project.HandleTable()->Entries())
    {
        const uint64_t nHandle = entry.first;
        // Each handle gets an entry before anything is read, with -1 for no file position. An
        // element can then refer to an object that comes later in the list, because its id already
        // finds a stub.
        loaded.AppendInforObject(-1, 0, CInforDbStub::eBound, static_cast<int64_t>(nHandle));
    }
    CKestrinContex context;
    context.m_pProject = &loaded;
    QvSmartPtr<CProductStructure> structure;
    size_t i = 0;
    for (pugi::xml_node element = root.first_child(); element; element = element.next_sibling(), ++i)
    {
        // The class is created from its name as in a stored file, and the fields are filled from
        // the element afterwards.
        QvSmartPtr<CInforObject> object(
            static_cast<CInforObject*>(QvRuntimeClass::FromName(saved[i].second)->CreateObject()));
        ASSERT_EQ(object->LoadFromXML(element, &context, nullptr), 1);
        CInforDbObjectID id = loaded.FromHandle(saved[i].first);
        // Binds the object to the entry that the ids read so far already point to, so those ids
        // start to open it.
        loaded.BindInforObject(id, object);
        if (saved[i].second == QStringLiteral("CProductStructure"))
            structure = object;
    }
    ASSERT_TRUE(structure);
    EXPECT_EQ(structure->m_strName, QStringLiteral("产品结构"));
    // Compared after the whole loop, since child nodes may be bound later than the nodes that
    // refer to them.
    EXPECT_EQ(Tree(structure->m_rootNode), QStringLiteral("A(B(D),C),E"));
    EXPECT_EQ(structure->m_productUnits.size(), m_structure->m_productUnits.size());
    EXPECT_EQ(structure->m_tablePrototype.GetSize(), 2);
    // Assembly flags are not saved.
    EXPECT_EQ(CProductStructureNode::Open(structure->m_rootNode.m_childID)->IsAssembly(), 0);
    QvSmartPtr<CProductUnit> a = structure->FindProductUnit(QStringLiteral("A"), 0).SafeOpenObject();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->m_strDeclare, QStringLiteral("名A"));
    ASSERT_EQ(a->m_archiveList.size(), 1u);
    EXPECT_EQ(a->m_archiveList[0].m_nType, 1);
    ASSERT_EQ(a->m_property.GetSize(), 2);
    EXPECT_EQ(a->m_property[1].StringValue(), QStringLiteral("名A"));
    // Called with 0, so the structure drops its links and leaves the objects to their project.
    structure->Clear(0, nullptr);
}

TEST_F(ProductStructureTest, XmlOfEmptyStructureAndOfLostReferences)
{
    pugi::xml_document xml;
    pugi::xml_node element = xml.append_child("CProductStructure");
    ASSERT_EQ(m_structure->SaveToXML(element, 0, &m_context), 1);
    // Empty lists are left out of the XML, while the columns set up by SetUp are written.
    EXPECT_FALSE(element.child("ProductUnits"));
    EXPECT_FALSE(element.child("ChildTreeNodes"));
    EXPECT_TRUE(element.child("TablePrototype"));
    QvSmartPtr<CProductStructure> back(new CProductStructure);
    ASSERT_EQ(back->LoadFromXML(element, &m_context, nullptr), 1);
    EXPECT_EQ(back->IsEmpty(), 1);
    EXPECT_TRUE(back->m_productUnits.empty());

    // An archive whose window is erased keeps its type alone; an unknown sub-unit handle reads as null.
    auto a = Drawing(QStringLiteral("A"), {{QStringLiteral("B"), {}}});
    EXPECT_EQ(Add(a), 2);
    QvSmartPtr<CProductUnit> unit = Unit(QStringLiteral("A"));
    // Erases the window but not the unit, so the unit keeps an archive that points to nothing that
    // opens.
    m_project.RemoveInforObject(a->ObjectId());
    pugi::xml_node unitElement = xml.append_child("CProductUnit");
    ASSERT_EQ(unit->SaveToXML(unitElement, 0, &m_context), 1);
    EXPECT_FALSE(unitElement.child("ArchiveList").child("Archive").child("ArchiveRef"));
    // The handle is replaced in the written XML by one that has no entry in the project.
    unitElement.child("SubUnits").child("ObjHandle").text().set("7FFFFF");
    QvSmartPtr<CProductUnit> loaded(
        static_cast<CProductUnit*>(QV_RUNTIME_CLASS(CProductUnit)->CreateObject()));
    ASSERT_EQ(loaded->LoadFromXML(unitElement, &m_context, nullptr), 1);
    ASSERT_EQ(loaded->m_archiveList.size(), 1u);
    EXPECT_EQ(loaded->m_archiveList[0].m_nType, 1);
    EXPECT_TRUE(loaded->m_archiveList[0].m_archiveRef.IsNull());
    // The unknown sub-unit still takes its place in the list as a null id, so the number of rows
    // is kept.
    ASSERT_EQ(loaded->m_subUnits.size(), 1u);
    EXPECT_TRUE(loaded->m_subUnits[0].IsNull());
    EXPECT_EQ(loaded->GetDesignArchive().Get(), nullptr);
}

TEST_F(ProductStructureTest, NodesAnswerFromTheDesignDrawing)
{
    EXPECT_EQ(Add(Drawing(QStringLiteral("A"), {{QStringLiteral("B"), {}}})), 2);
    auto top = CProductStructureNode::Open(m_structure->m_rootNode.m_childID);
    CTableRecord record;
    // An old value shows that the call replaces the record's contents and does not append to them.
    record.m_values.emplace_back(QStringLiteral("stale"));
    top->GetTitleProperties(record, &m_context);
    ASSERT_EQ(record.GetSize(), 2);
    EXPECT_EQ(record[0].StringValue(), QStringLiteral("A"));
    EXPECT_EQ(record[1].StringValue(), QStringLiteral("名A"));
    top->GetGeneralProperties(record, &m_context);
    // The general properties are five values with the full file name first, and they replace the
    // two title values.
    ASSERT_EQ(record.GetSize(), 5);
    EXPECT_EQ(record[0].StringValue(), QStringLiteral("/发票/A.pdf"));
    EXPECT_NE(top->GetInforTableFromName(QStringLiteral("明细表")), nullptr);
    EXPECT_EQ(top->UpdateNodeProperties(m_structure->m_tablePrototype, &m_config), 0);
    EXPECT_NE(top->FindArchive(CEngineerArchive(top->GetDesignArchive()->ObjectId(), 1)), nullptr);
    // The part B has no drawing: no design, no properties.
    auto part = top->Children().front();
    EXPECT_EQ(part->GetDesignArchive(), nullptr);
    part->GetTitleProperties(record, &m_context);
    // The record still held the five values from above; without a drawing it is emptied, not left
    // as it was.
    EXPECT_EQ(record.GetSize(), 0);
    EXPECT_EQ(part->UpdateNodeProperties(m_structure->m_tablePrototype, &m_config), -1);
}

TEST_F(ProductStructureTest, CopiedNodeHasItsOwnSubtree)
{
    EXPECT_EQ(Add(Drawing(QStringLiteral("A"), {{QStringLiteral("B"), {}}, {QStringLiteral("C"), {}}})), 2);
    auto top = CProductStructureNode::Open(m_structure->m_rootNode.m_childID);
    // Copying a node makes new child nodes that point to the same units, so the tree is doubled
    // but the parts are not.
    QvSmartPtr<CProductStructureNode> copy(new CProductStructureNode(*top));
    m_project.AppendInforObject(copy);
    EXPECT_EQ(Tree(*copy), QStringLiteral("B,C"));
    EXPECT_EQ(copy->m_productUnitID, top->m_productUnitID);
    const auto original = top->Children();
    const auto copied = copy->Children();
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_NE(copied[0].Get(), original[0].Get());
    EXPECT_EQ(copied[0]->m_productUnitID, original[0]->m_productUnitID);
    EXPECT_FALSE(copied[0]->ObjectId().IsNull());
    // Freeing the copy must not reach into the original's children, which still show A(B,C)
    // afterwards.
    copy->Free(&m_project);
    EXPECT_EQ(Tree(), QStringLiteral("A(B,C)"));

    QvSmartPtr<CProductStructure> structureCopy(new CProductStructure(*m_structure));
    // The copied structure belongs to no project, yet it has nodes of its own, while its unit list
    // names the same units as the original.
    EXPECT_TRUE(structureCopy->ObjectId().IsNull());
    EXPECT_EQ(Tree(structureCopy->m_rootNode), QStringLiteral("A(B,C)"));
    EXPECT_NE(structureCopy->m_rootNode.m_childID, m_structure->m_rootNode.m_childID);
    EXPECT_EQ(structureCopy->m_productUnits, m_structure->m_productUnits);
}

TEST_F(ProductStructureTest, ErasedPageBehindAWindowIsNone)
{
    MainUserPreference::m_bDigInformation = true;
    auto window = Drawing(QString());
    // Takes away the page after the window has been made, so the window now points to a page that
    // does not open.
    m_project.RemoveInforObject(window->GetViewPort());
    EXPECT_EQ(Add(window), 2);
    ASSERT_EQ(m_report.nRecords(), 1u);
    // The message would be the file name, which is reached through the page. With the page gone it
    // is empty, and not 无.pdf.
    EXPECT_EQ(m_report.recordUserMessage1(0), QString());
    EXPECT_EQ(m_structure->IsReferenced(static_cast<const CViewPort*>(nullptr)), 0);
    auto top = CProductStructureNode::Open(m_structure->m_rootNode.m_childID);
    CTableRecord record;
    top->GetTitleProperties(record, &m_context);
    EXPECT_EQ(record.GetSize(), 0);
}

TEST_F(ProductStructureTest, LinksThatLoopBackEndTheWalks)
{
    EXPECT_EQ(Add(Drawing(QStringLiteral("A"), {{QStringLiteral("B"), {}}})), 2);
    auto top = CProductStructureNode::Open(m_structure->m_rootNode.m_childID);
    auto child = top->Children().front();
    // As a damaged task file could link it: the child's first child is its own parent.
    child->m_childID = top->ObjectId();
    EXPECT_EQ(m_structure->FindNode(nullptr, QStringLiteral("Z"), 0, 1), nullptr);
    EXPECT_EQ(top->IsReferenced(static_cast<const CViewPort*>(nullptr)), 0);
    // No unit Z exists, so a null unit is passed; the check is that the walk comes back without an
    // error.
    EXPECT_GE(m_structure->UpdateStructureTree(nullptr, Unit(QStringLiteral("Z")), &m_project), 0);
    // Clearing frees along the same links and must neither go round nor miss the top node.
    m_structure->Clear(1, &m_project);
    EXPECT_TRUE(top->ObjectId().IsErased());
}

TEST_F(ProductStructureTest, UnitMadeFromAKeyHasTheKeyInItsKeyFields)
{
    CProductStructureNode* pNode = m_structure->CreateStructureTree(QStringLiteral(" K-1 "), &m_project);
    ASSERT_NE(pNode, nullptr);
    QvSmartPtr<CProductStructureNode> node(pNode);
    QvSmartPtr<CProductUnit> unit = node->m_productUnitID.SafeOpenObject();
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->m_strKey, QStringLiteral("K-1"));
    // The values follow the structure's two columns: the key column gets the trimmed key and the
    // name column stays empty.
    ASSERT_EQ(unit->m_property.GetSize(), 2);
    EXPECT_EQ(unit->m_property[0].StringValue(), QStringLiteral("K-1"));
    EXPECT_EQ(unit->m_property[1].StringValue(), QString());
    // A key of blanks is empty once trimmed, and no node is made for it.
    EXPECT_EQ(m_structure->CreateStructureTree(QStringLiteral("  "), &m_project), nullptr);
}
} // namespace

namespace
{
// Counts the living units of the class below, so the test can tell whether the call freed one.
int g_nUnitsAlive = 0;
class CCountedUnit : public CProductUnit
{
public:
    CCountedUnit() { ++g_nUnitsAlive; }
    ~CCountedUnit() override { --g_nUnitsAlive; }
};
} // namespace

TEST_F(ProductStructureTest, AUnitTheCallerHoldsOutlivesAddArchive)
{
    QvSmartPtr<CDrawingWindow> window = Drawing(QStringLiteral("A"));
    g_nUnitsAlive = 0;
    // Held by a plain pointer and counted by no one: the structure must not be the one that frees it.
    auto* pUnit = new CCountedUnit;
    m_structure->AddArchive(CEngineerArchive(window->ObjectId(), 1), pUnit, &m_context);
    // Stops the test if the unit is gone, so that owner does not take hold of a freed object on
    // the next line.
    ASSERT_EQ(g_nUnitsAlive, 1);
    QvSmartPtr<CProductUnit> owner(pUnit);
}
