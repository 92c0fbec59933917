/*
 * Tests a list of named paper forms: its built-in content, finding the form that suits a sheet,
 * naming sheets, looking up sizes, and storing the list as XML. BuiltIn supplies the list that
 * several results are compared with. Match works in the unit it is given, while QueryFormName and
 * QueryFormSize deal in millimetres and also cover the forms kept in inches. The file tests write
 * into a set folder from the fixture and check when Load uses the file and when it falls back to
 * the built-in forms.
 */
#include "morrowfen/settings/PredefineDrawingFormList.h"

#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include "tests/support/SettingsFolderFixture.h"

namespace
{
const QString kSet = QStringLiteral(" LastSettings");
const QString kFile = QStringLiteral("PredefineDrawingFormList.xml");

// Starts from a new list each time, because Initial adds to the forms already there.
CPredefineDrawingFormList BuiltIn()
{
    CPredefineDrawingFormList list;
    list.Initial();
    return list;
}

// Lets the match cases name their form instead of relying on its position. The name must match in
// letter case; -1 means absent.
int IndexOf(const CPredefineDrawingFormList& list, const char* name)
{
    for (size_t i = 0; i < list.m_forms.size(); ++i)
    {
        if (list.m_forms[i].m_strName == QLatin1String(name))
            return static_cast<int>(i);
    }
    return -1;
}
} // namespace

using PredefineDrawingFormListFileTest = SettingsFolderTest;

TEST(PredefineDrawingFormListTest, ConstructionInitialAndCopies)
{
    CPredefineDrawingFormList list;
    // Construction sets only the lengthening mark. The forms and the base paper name arrive with
    // Initial.
    EXPECT_TRUE(list.m_forms.empty());
    EXPECT_EQ(list.m_strBasePaperNameForSum, QString());
    EXPECT_EQ(list.m_strLengthenMark, QStringLiteral("+"));

    EXPECT_EQ(list.Initial(), 1);
    ASSERT_EQ(list.m_forms.size(), 11u);
    EXPECT_EQ(list.m_forms[0].m_strName, QStringLiteral("ISO A5"));
    EXPECT_EQ(list.m_forms[6].m_strName, QStringLiteral("ANSI A"));
    EXPECT_EQ(list.m_forms[6].m_dStaplingMargin, 0.38);
    EXPECT_EQ(list.m_forms[6].m_eUnit, eInches);
    EXPECT_EQ(list.m_forms[10].m_dLength, 44);
    EXPECT_EQ(list.m_strBasePaperNameForSum, QStringLiteral("ISO A4"));

    // A second call appends the 11 forms again, so code that wants a clean list must not call
    // Initial on a filled one.
    list.Initial();
    EXPECT_EQ(list.m_forms.size(), 22u);

    CPredefineDrawingFormList copy(list);
    EXPECT_EQ(copy.Compare(list), 0u);
    // The copy has its own forms: the source keeps its width of 420.
    copy.m_forms[3].m_dWidth = 1;
    EXPECT_EQ(list.m_forms[3].m_dWidth, 420);
    EXPECT_EQ(copy.Compare(list), 1u);

    CPredefineDrawingFormList assigned;
    // Puts one form into the target first, which the assignment must replace and not keep.
    assigned.m_forms.emplace_back();
    assigned = BuiltIn();
    EXPECT_EQ(assigned.Compare(BuiltIn()), 0u);
    assigned.m_strLengthenMark = QStringLiteral("x");
    EXPECT_EQ(assigned.Compare(BuiltIn()), 1u);

    // A default form is an ISO A4 sheet in millimetres with a margin of 25. Files with incomplete
    // papers rely on these values.
    CPredefineDrawingForm form;
    EXPECT_EQ(form.Compare(CPredefineDrawingForm(QStringLiteral("ISO A4"), 210, 297, 25, eMillimeters)), 0u);
    EXPECT_EQ(form.Compare(CPredefineDrawingForm(QStringLiteral("iso A4"), 210, 297, 25, eMillimeters)), 1u);
}

TEST(PredefineDrawingFormListTest, MatchFindsTheFormOfASheet)
{
    const CPredefineDrawingFormList list = BuiltIn();
    struct Case
    {
        double width, length;
        EPaperUnits unit;
        const char* form; // null: no form
        int lengthened, inexact;
    };
    // A sheet matches in either orientation, so 297 x 210 is still A4. 210 x 450 has the exact
    // width of A4 but is longer, which counts as lengthened and exact; 200 x 297 misses the width
    // and is inexact. Forms in another unit are not converted, so 210 x 297 in inches finds
    // nothing, and neither does a width of 0.
    const Case cases[] = {
        {210, 297, eMillimeters, "ISO A4", 0, 0}, {297, 210, eMillimeters, "ISO A4", 0, 0},
        {210, 450, eMillimeters, "ISO A4", 1, 0}, {200, 297, eMillimeters, "ISO A4", 1, 1},
        {100, 150, eMillimeters, nullptr, 0, 1},  {0, 297, eMillimeters, nullptr, 0, 1},
        {8.5, 11, eInches, "ANSI A", 0, 0},       {210, 297, eInches, nullptr, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.length << " unit " << c.unit);
        // Starting at -1 exposes a result that is never written. The lengthened flag is checked
        // only when a form was found.
        int lengthened = -1, inexact = -1;
        const int index = list.Match(c.width, c.length, c.unit, lengthened, inexact);
        EXPECT_EQ(index, c.form ? IndexOf(list, c.form) : -1);
        if (c.form)
        {
            EXPECT_EQ(lengthened, c.lengthened);
        }
        EXPECT_EQ(inexact, c.inexact);
    }
    // No forms of the asked unit at all.
    CPredefineDrawingFormList metricOnly;
    // The one form added is the metric default, so a search in inches has no candidate.
    metricOnly.m_forms.emplace_back();
    int lengthened = 0, inexact = 0;
    EXPECT_EQ(metricOnly.Match(8.5, 11, eInches, lengthened, inexact), -1);
}

TEST(PredefineDrawingFormListTest, QueryFormNameAndSize)
{
    // Text 142 is the name that QueryFormName gives to a sheet without a matching form.
    QvHashStringTable table({{142, QStringLiteral("自定义大小")}});
    // The global keeps a pointer to this local table, so it must be set back to null before the
    // function ends. The checks are all EXPECT, which carry on after a failure and so still reach
    // that line.
    CSharedGlobals::SetResourceInstance(&table);
    const CPredefineDrawingFormList list = BuiltIn();

    struct Case
    {
        double width, length;
        int metricFirst;
        int result;
        const char* name;
        const char* fullName;
        double lengthening;
        int lengthened;
        int inexact;
    };
    // A sheet only slightly longer than its form is lengthened by less than an eighth: no "+" part.
    const Case cases[] = {
        {215.9, 279.4, 1, 1, "ANSI A", "ANSI A", 0, 0, 0},
        {297, 420, 1, 1, "ISO A3", "ISO A3", 0, 0, 0},
        {420, 297, 0, 1, "ISO A3", "ISO A3", 0, 0, 0},
        {297, 630, 1, 1, "ISO A3", "ISO A3+0.5", 0.5, 1, 0},
        {297, 840, 1, 1, "ISO A3", "ISO A3+1", 1, 1, 0},
        {200, 297, 1, 1, "ISO A4", "ISO A4", 0, 1, 1},
        {100, 150, 1, 0, "自定义大小", "自定义大小", 0, 0, 1},
        {0, 150, 1, 0, "自定义大小", "自定义大小", 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.length << " metricFirst " << c.metricFirst);
        QString name, fullName;
        double lengthening = -1;
        int inexact = -1;
        EXPECT_EQ(list.QueryFormName(c.width, c.length, c.metricFirst, name, fullName, lengthening, inexact),
                  c.result);
        EXPECT_EQ(name, QString::fromUtf8(c.name));
        EXPECT_EQ(fullName, QString::fromUtf8(c.fullName));
        EXPECT_DOUBLE_EQ(lengthening, c.lengthening);
        EXPECT_EQ(inexact, c.inexact);

        // The shorter overload returns a flag instead of the amount. For 200 x 297 the flag is 1
        // although the amount above is 0.
        QString shortName;
        int lengthened = -1;
        inexact = -1;
        EXPECT_EQ(list.QueryFormName(c.width, c.length, c.metricFirst, shortName, lengthened, inexact),
                  c.result);
        EXPECT_EQ(shortName, QString::fromUtf8(c.name));
        EXPECT_EQ(lengthened, c.lengthened);
    }

    double width = -1, length = -1;
    // Names are found regardless of letter case, and sizes come back in millimetres: 11 x 17
    // inches becomes 279.4 x 431.8.
    EXPECT_EQ(list.QueryFormSize(QStringLiteral("ansi b"), width, length), 1);
    EXPECT_DOUBLE_EQ(width, 279.4);
    EXPECT_DOUBLE_EQ(length, 431.8);
    // The lengthening part of a full name is ignored, so the result is the plain A3 length of 420
    // and not 630.
    EXPECT_EQ(list.QueryFormSize(QStringLiteral("ISO A3+0.5"), width, length), 1);
    EXPECT_EQ(width, 297);
    EXPECT_EQ(length, 420);
    width = length = -1;
    // A mere beginning of a name is not enough. On failure both outputs keep their earlier values.
    EXPECT_EQ(list.QueryFormSize(QStringLiteral("ISO"), width, length), 0);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(length, -1);
    CSharedGlobals::SetResourceInstance(nullptr);
}

TEST_F(PredefineDrawingFormListFileTest, SavedFileAndRoundTrip)
{
    // A list without forms still writes the Papers element as an opening and a closing line, while
    // the empty base name becomes a single tag.
    CPredefineDrawingFormList constructed;
    ASSERT_EQ(constructed.Save(QStringLiteral("Constructed")), 1);
    EXPECT_EQ(ReadSetFile(QStringLiteral("Constructed"), kFile),
              QByteArray("<?xml version=\"1.0\"?>\n"
                         "<!--Predefine paper list for information kestrin.-->\n"
                         "<PaperList>\n"
                         "\t<CInforObject>\n"
                         "\t\t<ObjHandle>0</ObjHandle>\n"
                         "\t</CInforObject>\n"
                         "\t<BasePaperNameForSum/>\n"
                         "\t<LengthenMark>+</LengthenMark>\n"
                         "\t<Papers>\n"
                         "\t</Papers>\n"
                         "\n"
                         "</PaperList>\n"));

    CPredefineDrawingFormList list;
    list.m_strBasePaperNameForSum = QStringLiteral("ISO A4");
    // Inches are stored as unit 0, and numbers are written without trailing zeros, as in 8.5 and
    // 11.
    list.m_forms.emplace_back(QStringLiteral("ANSI A"), 8.5, 11, 0.38, eInches);
    ASSERT_EQ(list.Save(), 1);
    EXPECT_EQ(ReadSetFile(kSet, kFile), QByteArray("<?xml version=\"1.0\"?>\n"
                                                   "<!--Predefine paper list for information kestrin.-->\n"
                                                   "<PaperList>\n"
                                                   "\t<CInforObject>\n"
                                                   "\t\t<ObjHandle>0</ObjHandle>\n"
                                                   "\t</CInforObject>\n"
                                                   "\t<BasePaperNameForSum>ISO A4</BasePaperNameForSum>\n"
                                                   "\t<LengthenMark>+</LengthenMark>\n"
                                                   "\t<Papers>\n"
                                                   "\t\t<Paper>\n"
                                                   "\t\t\t<Name>ANSI A</Name>\n"
                                                   "\t\t\t<Width>8.5</Width>\n"
                                                   "\t\t\t<Length>11</Length>\n"
                                                   "\t\t\t<StaplingMargin>0.38</StaplingMargin>\n"
                                                   "\t\t\t<Unit>0</Unit>\n"
                                                   "\t\t</Paper>\n"
                                                   "\t</Papers>\n"
                                                   "\n"
                                                   "</PaperList>\n"));
    CPredefineDrawingFormList loaded;
    EXPECT_EQ(loaded.Load(), 1);
    EXPECT_EQ(loaded.Compare(list), 0u);

    const CPredefineDrawingFormList builtIn = BuiltIn();
    // Saves all built-in forms, so that both units and every size survive the round trip.
    CPredefineDrawingFormList full(builtIn);
    ASSERT_EQ(full.Save(QStringLiteral("Full")), 1);
    CPredefineDrawingFormList fullLoaded;
    EXPECT_EQ(fullLoaded.Load(QStringLiteral("Full")), 1);
    EXPECT_EQ(fullLoaded.Compare(builtIn), 0u);
}

TEST_F(PredefineDrawingFormListFileTest, LoadingFallsBackToTheBuiltInForms)
{
    // A missing file is not an error: Load returns 1 and supplies the built-in list.
    CPredefineDrawingFormList missing;
    EXPECT_EQ(missing.Load(QStringLiteral("NoSuchSet")), 1);
    EXPECT_EQ(missing.Compare(BuiltIn()), 0u);
    // Loading a missing file again gives the built-in list again, not the forms twice.
    EXPECT_EQ(missing.Load(QStringLiteral("NoSuchSet")), 1);
    EXPECT_EQ(missing.m_forms.size(), 11u);

    WriteSetFile(kSet, kFile,
                 "<PaperList><BasePaperNameForSum>ISO A3</BasePaperNameForSum><LengthenMark>#</LengthenMark>"
                 "<Papers></Papers></PaperList>");
    // The file is valid but has no papers, so the whole built-in list is used. Its base name ISO
    // A3 and its mark # are dropped too, as the comparison covers both.
    CPredefineDrawingFormList empty;
    EXPECT_EQ(empty.Load(), 1);
    EXPECT_EQ(empty.Compare(BuiltIn()), 0u);

    // Fields missing from a paper keep the form defaults; numbers that are no numbers read as 0.
    WriteSetFile(kSet, kFile,
                 "<PaperList><Papers><Paper><Name>Custom</Name><Width>12.5mm</Width><Unit>x</Unit></Paper>"
                 "<paper><Name>ignored</Name></paper><Paper/></Papers></PaperList>");
    CPredefineDrawingFormList partial;
    // Fills the list with 11 forms beforehand; the 2 expected after loading show that papers from
    // a file replace them.
    partial.Initial();
    EXPECT_EQ(partial.Load(), 1);
    ASSERT_EQ(partial.m_forms.size(), 2u);
    // The width 12.5mm reads as 12.5, while length 297 and margin 25 come from the default form.
    // The unit x reads as 0, which is inches. The lower-case paper element is skipped, and the
    // empty one yields a plain default form.
    EXPECT_EQ(
        partial.m_forms[0].Compare(CPredefineDrawingForm(QStringLiteral("Custom"), 12.5, 297, 25, eInches)),
        0u);
    EXPECT_EQ(partial.m_forms[1].Compare(CPredefineDrawingForm()), 0u);

    // Text that cannot be parsed is treated differently from a missing file: Load returns 0 and
    // the list stays empty, without the built-in forms.
    WriteSetFile(kSet, kFile, "<PaperList><Papers>");
    CPredefineDrawingFormList broken;
    EXPECT_EQ(broken.Load(), 0);
    EXPECT_TRUE(broken.m_forms.empty());
}
