/*
 * Checks a list of candidate papers from two sides: how it is stored as XML in a settings folder,
 * and how it picks a paper for a given size. The file tests run on a settings folder fixture and
 * go through Save and Load, comparing raw bytes where the layout matters and Compare results where
 * the content does. The remaining tests work in memory on small lists and expect the index of the
 * chosen paper, or -1 for none. Paper sizes are given in tenths of a millimetre, margins in
 * millimetres.
 */
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/objectmodel/QvXml.h"

#include "tests/support/SettingsFolderFixture.h"

#include <cmath>
#include <iterator>
#include <stdexcept>

namespace
{
// One value serves for the four margins in both directions, so the printable size is easy to work
// out: 2100 wide with margins of 10 gives 210 - 20 = 190 mm.
CCandidatePaper Paper(int nWidth, int nLength, int nMediaType = CCandidatePaper::eCutSheets,
                      double dMargin = 10)
{
    const double m[2] = {dMargin, dMargin};
    return CCandidatePaper(256, QStringLiteral("P"), nWidth, nLength, 1, m, m, m, m,
                           QStringLiteral("Printer"), nMediaType, 1);
}

// Gives nearly every field a value of its own, so that two fields swapped in writing or reading
// show up. Index 0 of a margin array goes to the element ending in P, index 1 to the one ending in
// L: the left margins 4.5 and 5 become LMarginP and LMarginL.
CCandidatePaper Custom()
{
    const double l[2] = {4.5, 5};
    const double r[2] = {3, 6};
    const double t[2] = {2, 7};
    const double b[2] = {1, 8.25};
    CCandidatePaper paper(9, QStringLiteral("A4 <纸>"), 2100, 2970, 0, l, r, t, b, QStringLiteral("HP"),
                          CCandidatePaper::eRollPaper, 0);
    paper.SetAdditionalMargin(1, 2, 3, 0.5);
    return paper;
}

// The exact bytes Save must write for a list holding just Custom(), down to the tabs, the blank
// line after Papers and the escaped brackets in the name. PrinterReady has no element here, so
// that flag is not stored.
const QByteArray kFile = "<?xml version=\"1.0\"?>\n"
                         "<!--Candidate paper list for information kestrin.-->\n"
                         "<PaperList>\n"
                         "\t<CInforObject>\n"
                         "\t\t<ObjHandle>0</ObjHandle>\n"
                         "\t</CInforObject>\n"
                         "\t<Papers>\n"
                         "\t\t<Paper>\n"
                         "\t\t\t<SizeId>9</SizeId>\n"
                         "\t\t\t<Name>A4 &lt;纸&gt;</Name>\n"
                         "\t\t\t<Width>2100</Width>\n"
                         "\t\t\t<Length>2970</Length>\n"
                         "\t\t\t<CanBeLandscape>0</CanBeLandscape>\n"
                         "\t\t\t<LMarginP>4.5</LMarginP>\n"
                         "\t\t\t<RMarginP>3</RMarginP>\n"
                         "\t\t\t<TMarginP>2</TMarginP>\n"
                         "\t\t\t<BMarginP>1</BMarginP>\n"
                         "\t\t\t<LMarginL>5</LMarginL>\n"
                         "\t\t\t<RMarginL>6</RMarginL>\n"
                         "\t\t\t<TMarginL>7</TMarginL>\n"
                         "\t\t\t<BMarginL>8.25</BMarginL>\n"
                         "\t\t\t<ALMargin>1</ALMargin>\n"
                         "\t\t\t<ARMargin>2</ARMargin>\n"
                         "\t\t\t<ATMargin>3</ATMargin>\n"
                         "\t\t\t<ABMargin>0.5</ABMargin>\n"
                         "\t\t\t<Printer>HP</Printer>\n"
                         "\t\t\t<MediaType>0</MediaType>\n"
                         "\t\t\t<Available>0</Available>\n"
                         "\t\t</Paper>\n"
                         "\t</Papers>\n"
                         "\n"
                         "</PaperList>\n";
} // namespace

using CandidatePaperListFileTest = SettingsFolderTest;

TEST_F(CandidatePaperListFileTest, WritesTheFileAndReadsItBack)
{
    CCandidatePaperList list;
    list.Add(Custom());
    ASSERT_EQ(list.Save(QStringLiteral("Shop")), 1);
    EXPECT_EQ(ReadSetFile(QStringLiteral("Shop"), QStringLiteral("CandidatePaperList.xml")), kFile);

    list.Add(CCandidatePaper());
    // Makes the flag differ from its state after loading: Compare must still report equality, and
    // the loaded paper must come back with 1.
    list.GetAt(0).PrinterReady = 0;
    ASSERT_EQ(list.Save(QString()), 1);
    CCandidatePaperList back;
    // This paper must be gone after loading: Load replaces the content and does not append to it,
    // so the size is 2 and not 3.
    back.Add(Paper(1, 1));
    ASSERT_EQ(back.Load(QString()), 1);
    EXPECT_EQ(back.Compare(list), 0ul);
    ASSERT_EQ(back.GetSize(), 2);
    EXPECT_EQ(back.GetAt(0).PrinterReady, 1);
    EXPECT_EQ(back.GetAt(0).m_strName, QStringLiteral("A4 <纸>"));
    EXPECT_EQ(back.GetAt(0).m_dBottomMargin[1], 8.25);
}

// A failed Load has to leave the list as it was, so each failure is followed by a comparison with
// the copy taken at the start. The three failures are an absent set, XML that breaks off, and a
// set name that leads out of the folder.
TEST_F(CandidatePaperListFileTest, MissingOrBrokenFilesKeepTheListAndReportFailure)
{
    CCandidatePaperList list;
    list.Add(Custom());
    const CCandidatePaperList before(list);

    EXPECT_EQ(list.Load(QStringLiteral("NoSuchSet")), 0);
    EXPECT_EQ(list.Compare(before), 0ul);

    WriteSetFile(QStringLiteral("Broken"), QStringLiteral("CandidatePaperList.xml"),
                 "<PaperList><Papers><Paper>");
    EXPECT_EQ(list.Load(QStringLiteral("Broken")), 0);
    EXPECT_EQ(list.Compare(before), 0ul);

    EXPECT_EQ(list.Load(QStringLiteral("../escape")), 0);
    EXPECT_EQ(list.Compare(before), 0ul);

    // Without a settings folder there is nothing to read: success, unchanged.
    s_nAnswer = 0;
    EXPECT_EQ(list.Load(QStringLiteral("Shop")), 1);
    EXPECT_EQ(list.Compare(before), 0ul);
    EXPECT_EQ(list.Save(QStringLiteral("Shop")), 1);
    // The file written by this test itself is the sole one present: the last Save reported success
    // without writing anything.
    EXPECT_EQ(AllFiles(), QStringList{QStringLiteral("Settings/Broken/CandidatePaperList.xml")});
}

// An element that is absent keeps the default of a new paper, while one that is present but holds
// no number gives 0: the width stays 2100 in the first paper and becomes 0 for "abc" in the
// second. Text after a number is dropped, so "2.5mm" reads as 2.5. Unknown elements are passed
// over, and NotAPaper adds no entry, which leaves two papers.
TEST_F(CandidatePaperListFileTest, ReadsPapersLeniently)
{
    WriteSetFile(QStringLiteral("S"), QStringLiteral("CandidatePaperList.xml"),
                 "<?xml version=\"1.0\"?><PaperList><Other/><Papers>"
                 "<Paper/>"
                 "<Paper><CanBeLandscape>0</CanBeLandscape><Width>abc</Width><LMarginL>2.5mm</LMarginL>"
                 "<Unknown>1</Unknown><MediaType> 0</MediaType></Paper>"
                 "<NotAPaper><Width>1</Width></NotAPaper>"
                 "</Papers></PaperList>");
    CCandidatePaperList list;
    list.Add(Custom());
    ASSERT_EQ(list.Load(QStringLiteral("S")), 1);
    ASSERT_EQ(list.GetSize(), 2);
    EXPECT_EQ(list.GetAt(0).Compare(CCandidatePaper()), 0ul);
    EXPECT_EQ(list.GetAt(0).m_nSizeId, 256);
    EXPECT_EQ(list.GetAt(0).m_strName, QStringLiteral("Customized Paper"));
    EXPECT_EQ(list.GetAt(0).m_nWidth, 2100);
    EXPECT_EQ(list.GetAt(0).m_nLength, 2970);
    EXPECT_EQ(list.GetAt(0).m_dTopMargin[1], 10.0);
    EXPECT_EQ(list.GetAt(0).m_nMediaType, 1);
    EXPECT_EQ(list.GetAt(0).m_bAvailable, 1);
    EXPECT_EQ(list.GetAt(1).m_bCanBeLandscape, 0);
    EXPECT_EQ(list.GetAt(1).m_nWidth, 0);
    EXPECT_EQ(list.GetAt(1).m_dLeftMargin[1], 2.5);
    EXPECT_EQ(list.GetAt(1).m_nMediaType, 0);
}

TEST_F(CandidatePaperListFileTest, SaveLoadSaveKeepsEveryPaperAsItWas)
{
    // Names and printers as drivers and users give them: blanks only, line breaks of either kind; margins
    // that are no plain numbers.
    const QString texts[] = {QStringLiteral("  "),   QStringLiteral("\t"),  QStringLiteral("a\r\nb"),
                             QStringLiteral("a\rb"), QStringLiteral(" x "), QStringLiteral("<&>\"'")};
    const double margins[] = {std::nan(""), INFINITY, -INFINITY, 1e-320, -0.0, 12.5};
    CCandidatePaperList list;
    // The shifted indices pair each text and margin with different neighbours. Paper 0 gets two
    // blanks as name, a tab as printer, NaN as left margin and minus infinity as additional top.
    // The margins array must be at least as long as texts.
    for (size_t i = 0; i < std::size(texts); ++i)
    {
        CCandidatePaper paper = Custom();
        paper.m_strName = texts[i];
        paper.m_strPrinter = texts[(i + 1) % std::size(texts)];
        paper.m_dLeftMargin[0] = margins[i];
        paper.m_dAdditionalTop = margins[(i + 2) % std::size(margins)];
        list.Add(paper);
    }
    ASSERT_EQ(list.Save(QStringLiteral("R")), 1);
    const QByteArray first = ReadSetFile(QStringLiteral("R"), QStringLiteral("CandidatePaperList.xml"));
    CCandidatePaperList back;
    ASSERT_EQ(back.Load(QStringLiteral("R")), 1);
    ASSERT_EQ(back.GetSize(), list.GetSize());
    for (int i = 0; i < list.GetSize(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.GetAt(i).m_strName, list.GetAt(i).m_strName);
        EXPECT_EQ(back.GetAt(i).m_strPrinter, list.GetAt(i).m_strPrinter);
    }
    // The margins are checked through the bytes of a second save, since NaN is unequal to itself
    // and would fail a comparison by value.
    ASSERT_EQ(back.Save(QStringLiteral("R")), 1);
    EXPECT_EQ(ReadSetFile(QStringLiteral("R"), QStringLiteral("CandidatePaperList.xml")), first);
}

TEST(CandidatePaperTest, PrintableSizeAndComparison)
{
    CCandidatePaper paper;
    EXPECT_DOUBLE_EQ(paper.GetPrintableWidth(0), 190.0);
    paper.SetAdditionalMargin(5, 5, 1, 2);
    EXPECT_DOUBLE_EQ(paper.GetPrintableWidth(0), 180.0);
    paper.m_dTopMargin[1] = 20;
    // Top and bottom each add their additional margin: 297 - (10 + 1) - (10 + 2) = 274. The
    // argument 2 below takes the margins at index 1, where the top is 20, and gives 264.
    EXPECT_DOUBLE_EQ(paper.GetPrintableLength(0), 297 - 11 - 12);
    EXPECT_DOUBLE_EQ(paper.GetPrintableLength(2), 297 - 21 - 12);
    double l = 0, r = 0, t = 0, b = 0;
    paper.GetAdditionalMargin(l, r, t, b);
    EXPECT_EQ(l + r + t + b, 13);

    CCandidatePaper other = paper;
    other.PrinterReady = 0;
    EXPECT_EQ(paper.Compare(other), 0ul);
    other.m_strPrinter = QStringLiteral("printer");
    EXPECT_EQ(paper.Compare(other), 2ul);
    other = paper;
    // Compare has no tolerance: a change of 1e-12 in one margin already counts as a difference,
    // reported as 2.
    other.m_dBottomMargin[1] += 1e-12;
    EXPECT_EQ(paper.Compare(other), 2ul);

    CCandidatePaperList a;
    CCandidatePaperList b2;
    a.Add(paper);
    EXPECT_EQ(a.Compare(b2), 2ul);
    b2.Add(other);
    EXPECT_EQ(a.Compare(b2), 2ul);
    b2 = a;
    EXPECT_EQ(a.Compare(b2), 0ul);
    EXPECT_THROW(a.GetAt(1), std::out_of_range);
    EXPECT_THROW(a.GetAt(-1), std::out_of_range);
}

TEST(CandidatePaperListTest, MatchPicksTheLeastWaste)
{
    // Printable sizes with 10 mm margins: A4 190 x 277, A3 277 x 400, A5 128 x 190.
    CCandidatePaperList list;
    list.Add(Paper(2970, 4200));                              // 0: A3
    list.Add(Paper(2100, 2970));                              // 1: A4
    list.Add(Paper(2100, 2970));                              // 2: A4 again
    list.Add(Paper(1480, 2100));                              // 3: A5
    list.Add(Paper(6100, 1000, CCandidatePaper::eRollPaper)); // 4: roll 590 wide

    struct Case
    {
        const char* name;
        double a;
        double b;
        int allowNear;
        int expected;
    };
    // With near allowed, 195 x 280 goes on A4 although it exceeds 190 x 277 by 5 and 3 mm; without
    // it, A3 is the choice. For 100 x 150 the A5 sheet wastes 128 x 190 - 15000 = 9320 and A4
    // 37630, so A5 wins.
    const Case cases[] = {
        {"zero side", 0, 100, 1, -1},
        {"sides in either order", 277, 190, 0, 1},
        {"first of equal papers", 180, 250, 0, 1},
        {"smallest that holds", 100, 150, 0, 3},
        {"longer than any sheet goes on the roll", 200, 5000, 0, 4},
        {"too large for all, no near: widest", 600, 9000, 0, 4},
        {"slightly too large for A4, near allowed", 195, 280, 1, 1},
        {"slightly too large for A4, near not allowed", 195, 280, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list.Match(c.a, c.b, 0, c.allowNear), c.expected);
    }

    // A roll wastes (b + 1e-10) x w - a x b; it wins when the sheets waste more.
    CCandidatePaperList roll;
    roll.Add(Paper(2100, 2970));
    roll.Add(Paper(2100, 1000, CCandidatePaper::eRollPaper));
    // Even with the 150 side along the roll the waste is 150 x 190 - 15000 = 13500, well below the
    // 190 x 277 - 15000 = 37630 of the sheet.
    EXPECT_EQ(roll.Match(150, 100, 0, 0), 1);

    EXPECT_EQ(CCandidatePaperList().Match(100, 100, 0, 1), -1);

    // A paper whose printer is not ready, or which is not available, drops out of the choice. The
    // twin at index 2 takes over first; once that is out too, A3 wastes 110800 - 45000 = 65800 and
    // is taken.
    list.GetAt(1).PrinterReady = 0;
    EXPECT_EQ(list.Match(180, 250, 0, 0), 2);
    list.GetAt(2).m_bAvailable = 0;
    EXPECT_EQ(list.Match(180, 250, 0, 0), 0);
}

// Width decides first, then length, then roll before sheet; on a full tie the earlier entry stays.
// So the roll at index 2 beats the equal sheet at 1 but loses to the longer sheet at 3. The
// argument 1 leaves out papers whose printer is not ready, the argument 0 does not.
TEST(CandidatePaperListTest, MaxWidthPaperPrefersWiderLongerThenRoll)
{
    CCandidatePaperList list;
    list.Add(Paper(2100, 2970));
    list.Add(Paper(2970, 4200, CCandidatePaper::eCutSheets));
    list.Add(Paper(2970, 4200, CCandidatePaper::eRollPaper));
    EXPECT_EQ(list.MaxWidthPaper(1), 2);
    list.Add(Paper(2970, 5000));
    EXPECT_EQ(list.MaxWidthPaper(1), 3);
    list.Add(Paper(2970, 5000));
    EXPECT_EQ(list.MaxWidthPaper(1), 3);
    list.GetAt(3).PrinterReady = 0;
    EXPECT_EQ(list.MaxWidthPaper(1), 4);
    EXPECT_EQ(list.MaxWidthPaper(0), 3);
    EXPECT_EQ(list.GetAt(2).m_nWidth, 2970);
    EXPECT_EQ(CCandidatePaperList().MaxWidthPaper(1), -1);
}
