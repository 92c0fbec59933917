/*
 * Checks a list of drawing scales first in memory and then through its settings file. The
 * in-memory tests start from BuiltIn, and IndexOf turns a scale name into the position that Match
 * should return. Matching also depends on a process-wide unit system, so UnitsSystem sets it for
 * one block and puts metric back at the end. The tests on ProportionListFileTest go through Save
 * and Load in the folder their fixture provides.
 */
#include "morrowfen/settings/ProportionList.h"

#include "morrowfen/objectmodel/SharedGlobals.h"

#include "tests/support/SettingsFolderFixture.h"

namespace
{
const QString kQuarterInch = QStringLiteral("1/4\" = 1'-0\"");

// Initial is needed because a new list holds only 1:1; after it the list has 38 scales.
CProportionList BuiltIn()
{
    CProportionList list;
    list.Initial();
    return list;
}

int IndexOf(const CProportionList& list, const QString& name)
{
    for (size_t i = 0; i < list.m_proportions.size(); ++i)
    {
        if (list.m_proportions[i].m_strName == name)
            return static_cast<int>(i);
    }
    return -1;
}

// Sets the unit system for one test and puts the metric default back.
class UnitsSystem
{
public:
    explicit UnitsSystem(int nUnits) { CSharedGlobals::SetCurrentUnitsSystem(nUnits); }
    // Metric (1) is written whatever was set before, so these objects must not be nested: the end
    // of the inner one would also end the outer one's setting.
    ~UnitsSystem() { CSharedGlobals::SetCurrentUnitsSystem(1); }
};
} // namespace

using ProportionListFileTest = SettingsFolderTest;

TEST(ProportionListTest, ConstructionInitialAndCopies)
{
    CProportionList list;
    ASSERT_EQ(list.m_proportions.size(), 1u);
    EXPECT_EQ(list.m_proportions[0].Compare(CDrawingProportion(QStringLiteral("1:1"), 1, 1)), 0u);

    EXPECT_EQ(list.Initial(), 1);
    // The second call shows that Initial replaces the entries; appending would leave more than 38.
    EXPECT_EQ(list.Initial(), 1);
    ASSERT_EQ(list.m_proportions.size(), 38u);
    EXPECT_EQ(list.m_proportions[10].m_strName, QStringLiteral("1:50"));
    EXPECT_EQ(list.m_proportions[29].m_strName, kQuarterInch);
    EXPECT_EQ(list.m_proportions[34].m_strName, QStringLiteral("1-1/2\" = 1'-0\""));
    EXPECT_EQ(list.m_proportions[37].m_dPaper, 12);

    CProportionList copy(list);
    EXPECT_EQ(copy.Compare(list), 0u);
    copy.m_proportions[2].m_dDrawing = 3;
    // Compare tells kinds of difference apart: 1 for one changed entry among 38, and 2 below,
    // where 1 entry meets 38. The original still has 4 afterwards, so the copy owns its entries.
    EXPECT_EQ(copy.Compare(list), 1u);
    EXPECT_EQ(list.m_proportions[2].m_dDrawing, 4);
    copy = CProportionList();
    EXPECT_EQ(copy.Compare(list), 2u);
    EXPECT_EQ(copy.m_proportions.size(), 1u);

    EXPECT_EQ(CDrawingProportion(QStringLiteral("1:2"), 1, 2).GetScale(), 2);
    // A paper size of 0 gives scale 1 instead of a division by zero.
    EXPECT_EQ(CDrawingProportion(QStringLiteral("x"), 0, 2).GetScale(), 1);
    EXPECT_EQ(CDrawingProportion(QStringLiteral("1:2"), 1, 2)
                  .Compare(CDrawingProportion(QStringLiteral("1:2 "), 1, 2)),
              2u);
}

TEST(ProportionListTest, MatchAndValidityFollowTheUnitSystem)
{
    const CProportionList list = BuiltIn();
    {
        UnitsSystem metric(1);
        // 0.02 is 1 / 50, and 0.25 / 12 is a quarter inch on paper for twelve inches drawn. The
        // list holds both, but Match finds only the one that belongs to the current unit system,
        // so the answers swap in the next block.
        EXPECT_EQ(list.Match(0.02), IndexOf(list, QStringLiteral("1:50")));
        EXPECT_EQ(list.Match(0.25 / 12), -1);
    }
    {
        UnitsSystem inches(0);
        EXPECT_EQ(list.Match(0.02), -1);
        EXPECT_EQ(list.Match(0.25 / 12), IndexOf(list, kQuarterInch));
    }
    struct Case
    {
        double ratio;
        int valid;
    };
    // The unit system is metric again here. In these cases a ratio passes when it or its inverse
    // is a whole or half number, such as 2.5 or 1 / 1.5; for 1 / 2.4 the inverse 2.4 is neither.
    const Case cases[] = {{3, 1},       {1.0 / 3, 1}, {2.5, 1}, {1 / 1.5, 1},
                          {1 / 2.4, 0}, {0, 0},       {-2, 0},  {0.02, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ratio);
        EXPECT_EQ(list.IsProportionValid(c.ratio), c.valid);
    }
}

TEST(ProportionListTest, NormalizeProportion)
{
    const CProportionList list = BuiltIn();
    struct Case
    {
        double paper, drawing;
        int result;
        const char* name;
        double newPaper, newDrawing;
    };
    // Both sides are divided by the smaller one and the name is rebuilt: 2:7 becomes 1:3.5 and 3:2
    // becomes 1.5:1. A side of 0, or one as near to it as 1e-12, gives result 0 and leaves name
    // and sizes alone.
    const Case cases[] = {
        {2, 100, 1, "1:50", 1, 50}, {1, 3, 1, "1:3", 1, 3},          {3, 2, 1, "1.5:1", 1.5, 1},
        {2, 7, 1, "1:3.5", 1, 3.5}, {7, 1, 1, "7:1", 7, 1},          {0, 5, 0, "keep", 0, 5},
        {5, 0, 0, "keep", 5, 0},    {1e-12, 1, 0, "keep", 1e-12, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDrawingProportion scale(QStringLiteral("keep"), c.paper, c.drawing);
        EXPECT_EQ(list.NormalizeProportion(scale), c.result);
        EXPECT_EQ(scale.m_strName, QString::fromUtf8(c.name));
        EXPECT_DOUBLE_EQ(scale.m_dPaper, c.newPaper);
        EXPECT_DOUBLE_EQ(scale.m_dDrawing, c.newDrawing);
    }
}

TEST(ProportionListTest, ParseProportion)
{
    const CProportionList list = BuiltIn();
    struct Case
    {
        const char* text;
        int result;
        double paper, drawing; // after parsing; 9 and 9 mean unchanged
        const char* name;      // the name afterwards
    };
    // Feet and inches are turned into inches: 2'-6" is 2 * 12 + 6 = 30, 2-1/2" is 2.5 and 1'-0" is
    // 12. Parsing does not reduce the scale or tidy the name, so " 2 : 7 " keeps its blanks and
    // gives 2 and 7.
    const Case cases[] = {
        {"1:50", 1, 1, 50, "1:50"},
        {"1/4\" = 1'-0\"", 1, 0.25, 12, "1/4\" = 1'-0\""},
        {"1:2.5", 1, 1, 2.5, "1:2.5"},
        {" 2 : 7 ", 1, 2, 7, " 2 : 7 "},
        {"3/8\"=1'-0\"", 1, 0.375, 12, "3/8\"=1'-0\""},
        {"2'-6\" = 1'-0\"", 1, 30, 12, "2'-6\" = 1'-0\""},
        {"3\"=1'", 1, 3, 12, "3\"=1'"},
        {"2-1/2\" = 1'-0\"", 1, 2.5, 12, "2-1/2\" = 1'-0\""},
        {"2 = 0", 0, 9, 9, "2 = 0"},
        {"1/0\" = 1'", 0, 9, 9, "1/0\" = 1'"},
        // A side of a metric scale that is not a positive number makes the text no scale.
        {"1:abc", 0, 9, 9, "1:abc"},
        {"abc:1", 0, 9, 9, "abc:1"},
        {"1:0", 0, 9, 9, "1:0"},
        {"-1:5", 0, 9, 9, "-1:5"},
        {"1:", 0, 9, 9, "1:"},
        {"1:2:3", 0, 9, 9, "1:2:3"},
        {"50", 0, 9, 9, "50"},
        {"", 0, 9, 9, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CDrawingProportion scale(QString::fromUtf8(c.text), 9, 9);
        EXPECT_EQ(list.ParseProportion(scale), c.result);
        EXPECT_DOUBLE_EQ(scale.m_dPaper, c.paper);
        EXPECT_DOUBLE_EQ(scale.m_dDrawing, c.drawing);
        EXPECT_EQ(scale.m_strName, QString::fromUtf8(c.name));
    }
    // A listed name is found whatever its letter case and gives the listed text.
    CDrawingProportion upper(QStringLiteral("1/4\" = 1'-0\"").toUpper(), 9, 9);
    EXPECT_EQ(list.ParseProportion(upper), 1);
    EXPECT_EQ(upper.m_strName, kQuarterInch);
}

TEST_F(ProportionListFileTest, SavedFileAndRoundTrip)
{
    CProportionList list;
    // Initial was not called, so the file has the single 1:1 entry. The bytes are compared whole,
    // including tabs and the blank line before the closing tag.
    ASSERT_EQ(list.Save(), 1);
    EXPECT_EQ(ReadSetFile(QStringLiteral(" LastSettings"), QStringLiteral("ProportionList.xml")),
              QByteArray("<?xml version=\"1.0\"?>\n"
                         "<!--Proportion list for information kestrin.-->\n"
                         "<ProportionList>\n"
                         "\t<CInforObject>\n"
                         "\t\t<ObjHandle>0</ObjHandle>\n"
                         "\t</CInforObject>\n"
                         "\t<Proportions>\n"
                         "\t\t<Proportion>\n"
                         "\t\t\t<Name>1:1</Name>\n"
                         "\t\t\t<Paper>1</Paper>\n"
                         "\t\t\t<Drawing>1</Drawing>\n"
                         "\t\t</Proportion>\n"
                         "\t</Proportions>\n"
                         "\n"
                         "</ProportionList>\n"));

    const CProportionList builtIn = BuiltIn();
    CProportionList full(builtIn);
    // The name consists of markup characters, so the round trip works only if saving escapes them
    // and loading turns them back.
    full.m_proportions[0].m_strName = QStringLiteral("<&>");
    ASSERT_EQ(full.Save(QStringLiteral("Full")), 1);
    CProportionList loaded;
    EXPECT_EQ(loaded.Load(QStringLiteral("Full")), 1);
    EXPECT_EQ(loaded.Compare(full), 0u);
}

TEST_F(ProportionListFileTest, LoadingFallsBackToTheBuiltInScales)
{
    CProportionList missing;
    EXPECT_EQ(missing.Load(), 1);
    EXPECT_EQ(missing.Compare(BuiltIn()), 0u);

    WriteSetFile(QStringLiteral(" LastSettings"), QStringLiteral("ProportionList.xml"),
                 "<ProportionList><Proportions/></ProportionList>");
    CProportionList empty;
    EXPECT_EQ(empty.Load(), 1);
    EXPECT_EQ(empty.Compare(BuiltIn()), 0u);

    WriteSetFile(QStringLiteral(" LastSettings"), QStringLiteral("ProportionList.xml"),
                 "<ProportionList><Proportions><Proportion><Name>1:3</Name><Drawing>3x</Drawing></Proportion>"
                 "</Proportions></ProportionList>");
    CProportionList partial;
    EXPECT_EQ(partial.Load(), 1);
    // One entry is enough to prevent the fallback. Its missing Paper ends as 1, and Drawing takes
    // the leading 3 of 3x.
    ASSERT_EQ(partial.m_proportions.size(), 1u);
    EXPECT_EQ(partial.m_proportions[0].Compare(CDrawingProportion(QStringLiteral("1:3"), 1, 3)), 0u);

    // A file holding only its comment leaves even a list emptied by hand as it was.
    WriteSetFile(QStringLiteral(" LastSettings"), QStringLiteral("ProportionList.xml"),
                 "<?xml version=\"1.0\"?><!--Proportion list for information kestrin.-->");
    CProportionList untouched;
    // Clearing sets this apart from the other outcomes: a new list would have 1 entry and the
    // fallback 38.
    untouched.m_proportions.clear();
    EXPECT_EQ(untouched.Load(), 1);
    EXPECT_TRUE(untouched.m_proportions.empty());
}
