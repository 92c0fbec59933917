/*
 * Checks CAppPrinter against a fake spooler: the margins worked out from a medium's unprintable
 * edges, the medium found for a paper code or size, and the paper sent to a queue and recorded
 * afterwards. Each fixture test starts with two described printers and one that cannot be read,
 * and may change that shared state between calls to act out a queue that vanishes or refuses a
 * sheet. Three units meet here: media and spooler requests are in hundredths of a millimetre,
 * paper sizes passed to the printer in tenths, and margins and task geometry in millimetres.
 */
#include "corvane/shell/AppPrinter.h"

#include "morrowfen/drawing/CandidatePaper.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "tests/support/FakeSpooler.h"

#include <gtest/gtest.h>

namespace
{
constexpr double kTolerance = 1e-10;

// Sizes and edges are in hundredths of a millimetre, so 20990 is 209.9 mm. The edges come in the
// order left, right, top, bottom, which the expected margins depend on.
QvMediaSize Media(const char* pszName, int32_t nWidth, int32_t nLength, int32_t nLeft, int32_t nRight,
                  int32_t nTop, int32_t nBottom)
{
    return {pszName, nWidth, nLength, nLeft, nRight, nTop, nBottom};
}

// An office printer listing A4 under a name of its own, with and without margins, and a roll plotter
// taking custom sizes.
class AppPrinterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The returned state is shared with the fake, so later changes to it are seen by the
        // printer's next call.
        m_pSpooler = FakeSpooler::Install();
        QvPrinterInfo office;
        office.strName = "Office";
        office.strDeviceUri = "socket://10.0.0.9";
        // The borderless twin stands before the A4 with margins on purpose: a search that took the
        // first medium of the right size would report no margins.
        office.media = {Media("na_letter_8.5x11in", 21590, 27940, 635, 635, 423, 423),
                        Media("custom_209.9x297.04mm_borderless", 20990, 29704, 0, 0, 0, 0),
                        Media("custom_209.9x297.04mm", 20990, 29704, 500, 300, 400, 600),
                        Media("iso_a3_297x420mm", 29704, 42016, 500, 500, 500, 500)};
        office.defaultMedia = office.media[0];
        office.bLandscape = true;
        m_pSpooler->printers["Office"] = office;

        QvPrinterInfo plotter;
        plotter.strName = "Plotter";
        plotter.media = {Media("iso_a1_594x841mm", 59400, 84100, 0, 0, 0, 0)};
        plotter.defaultMedia = plotter.media[0];
        plotter.bCustomSizes = true;
        // The custom range is 100 to 914 mm wide and 50 mm to 15 m long, wider than the one listed
        // sheet, so tests can tell which of the two was used.
        plotter.nCustomMinWidth = 10000;
        plotter.nCustomMinLength = 5000;
        plotter.nCustomMaxWidth = 91400;
        plotter.nCustomMaxLength = 1500000;
        plotter.customMargins = Media("", 0, 0, 0, 0, 0, 0);
        m_pSpooler->printers["Plotter"] = plotter;

        // This name has no entry among the printers; it stands for a queue that fails when it is
        // read, as opposed to one that is unknown.
        m_pSpooler->unreadable = {"Broken"};
    }
    // The factory is set through a static call, so it would otherwise stay in place for tests that
    // follow.
    void TearDown() override { QvSpooler::SetFactory(nullptr); }

    std::shared_ptr<FakeSpoolerState> m_pSpooler;
    // Built anew for each test, so no selected printer carries over from one to the next.
    CAppPrinter m_printer;
};
} // namespace

// Uses a suite name of its own because GoogleTest does not allow TEST and TEST_F in the same
// suite. No spooler is needed, as ComputeMargins works on the medium alone.
TEST(AppPrinterMarginsTest, MarginsFollowTheShareOfTheRemaindersAndTheCap)
{
    struct Case
    {
        const char* name;
        QvMediaSize media;
        int nRotation;
        double expected[8]; // left, right, top field, bottom field: portrait, then landscape
    };
    // The expected margins fit the edge in millimetres plus an eighth of both opposite edges
    // together, with the top field taking the bottom edge and the reverse. For 5, 3, 4 and 6 mm
    // that is 5 + 1 = 6, 3 + 1 = 4, 6 + 1.25 = 7.25 and 4 + 1.25 = 5.25. In the capped case 30 +
    // 31 / 8 = 33.875 becomes 23, while the right side is 1 + 3.875 = 4.875.
    const Case cases[] = {
        {"no unprintable area", Media("", 21000, 29700, 0, 0, 0, 0), 90, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"uneven margins keep the portrait frame in landscape",
         Media("", 21000, 29700, 500, 300, 400, 600),
         90,
         {6, 4, 7.25, 5.25, 6, 4, 7.25, 5.25}},
        {"reverse landscape",
         Media("", 21000, 29700, 500, 300, 400, 600),
         270,
         {6, 4, 7.25, 5.25, 6, 4, 7.25, 5.25}},
        // Right remainder 0 takes the left offset; bottom remainder 0 takes 1.5 times the top offset.
        {"only left and top offsets",
         Media("", 21000, 29700, 800, 0, 400, 0),
         90,
         {9, 9, 6.5, 4.5, 9, 1, 4.5, 4.5}},
        {"capped at 23 mm",
         Media("", 21000, 29700, 3000, 100, 2500, 100),
         90,
         {23, 4.875, 4.25, 23, 23, 4.875, 4.25, 23}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        double got[8];
        // Portrait fills the first four places and landscape the last four, the same order as in
        // the table.
        CAppPrinter::ComputeMargins(c.media, CAppPrinter::DMORIENT_PORTRAIT, c.nRotation, got[0], got[1],
                                    got[2], got[3]);
        CAppPrinter::ComputeMargins(c.media, CAppPrinter::DMORIENT_LANDSCAPE, c.nRotation, got[4], got[5],
                                    got[6], got[7]);
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(got[i], c.expected[i], kTolerance) << i;
    }
}

TEST_F(AppPrinterTest, MeasuresThePaperFoundBySize)
{
    CPaperMargins margins;
    // Paper code 9 is A4: the office printer calls it by another name and lists a borderless twin.
    ASSERT_TRUE(m_printer.MeasurePaperMargins("Office", 9, 0, 0, margins));
    // These are the values for edges of 5, 3, 4 and 6 mm, so the A4 with margins was chosen; its
    // borderless twin would give zeros.
    EXPECT_NEAR(margins.LMarginP, 6, kTolerance);
    EXPECT_NEAR(margins.RMarginP, 4, kTolerance);
    EXPECT_NEAR(margins.TMarginP, 7.25, kTolerance);
    EXPECT_NEAR(margins.BMarginP, 5.25, kTolerance);
    EXPECT_NEAR(margins.LMarginL, 6, kTolerance);
    EXPECT_NEAR(margins.TMarginL, 7.25, kTolerance);
    EXPECT_EQ(margins.CanBeLandscape, 1);

    // A custom size of A3 in tenths of a millimetre finds the A3 medium.
    ASSERT_TRUE(m_printer.MeasurePaperMargins("Office", CAppPrinter::kCustomPaper, 2970, 4200, margins));
    // All edges of the A3 medium are 5 mm, so the margin is 5 + 10 / 8 = 6.25.
    EXPECT_NEAR(margins.LMarginP, 6.25, kTolerance);
    // The request carries the size asked for, tenths turned into hundredths, not the listed 29704
    // x 42016. The medium is found although it differs by a few hundredths.
    EXPECT_EQ(m_pSpooler->requests.back(), std::make_pair(29700, 42000));
}

TEST_F(AppPrinterTest, PrintersThatCannotBeOpenedOrReadAreNotUsable)
{
    for (const char* pszPrinter : {"Missing", "Broken", ""})
    {
        SCOPED_TRACE(pszPrinter);
        CPaperMargins margins;
        // A value no measurement here would give: if it is still there afterwards, the failed call
        // did not write to its outputs. The -1 below serves the same purpose.
        margins.LMarginP = 99;
        EXPECT_FALSE(m_printer.MeasurePaperMargins(pszPrinter, 9, 0, 0, margins));
        EXPECT_EQ(margins.LMarginP, 99);
        std::array<double, 12> geometry{};
        int nLandscape = -1;
        EXPECT_FALSE(m_printer.MeasureTaskPrinter(pszPrinter, 9, 0, 0, geometry, nLandscape));
        EXPECT_EQ(nLandscape, -1);
    }
    ASSERT_TRUE(m_printer.SelectPrinterByName("Office"));
    // A failed selection must not disturb the earlier one, so the name is still Office after both
    // attempts.
    EXPECT_FALSE(m_printer.SelectPrinterByName("Broken"));
    EXPECT_FALSE(m_printer.SelectPrinterByName("Missing"));
    EXPECT_EQ(m_printer.PrinterName(), "Office");
    // The printer goes away after it was selected, which shows that setting the paper asks the
    // spooler again and does not rely on the selection.
    m_pSpooler->printers.erase("Office");
    EXPECT_FALSE(m_printer.SetDefaultPrinterPaper(2970, 2100, 9, 1, 1)) << "selected printer gone";
}

TEST_F(AppPrinterTest, TaskPrinterGeometryTakesTheLargestAndSmallestPaper)
{
    std::array<double, 12> geometry{};
    int nLandscape = 0;
    ASSERT_TRUE(m_printer.MeasureTaskPrinter("Office", 9, 0, 0, geometry, nLandscape));
    // The first eight values are left, right, top and bottom margins, each for portrait and then
    // landscape. Then come the largest width and length and the smallest width and length, each
    // side taken on its own: the smallest width 209.9 is from A4, the smallest length 279.4 from
    // Letter.
    const double expectedOffice[12] = {6, 6, 4, 4, 7.25, 7.25, 5.25, 5.25, 297.04, 420.16, 209.9, 279.4};
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(geometry[i], expectedOffice[i], kTolerance) << i;
    EXPECT_EQ(nLandscape, 1);

    ASSERT_TRUE(m_printer.MeasureTaskPrinter("Plotter", CAppPrinter::kCustomPaper, 6000, 20000, geometry,
                                             nLandscape));
    // A printer with custom sizes reports its range here, 91400 / 100 = 914, and not the listed A1
    // sheet.
    EXPECT_NEAR(geometry[8], 914, kTolerance);
    EXPECT_NEAR(geometry[9], 15000, kTolerance);
    EXPECT_NEAR(geometry[10], 100, kTolerance);
    EXPECT_NEAR(geometry[11], 50, kTolerance);
    // The flag was left at 1 by the office printer, so 0 must have been written by this call.
    EXPECT_EQ(nLandscape, 0);
}

TEST_F(AppPrinterTest, TaskPrintSettingsNameThePrinterAndPaperAndLearnTheOrientation)
{
    CPrintSettingConfig settings;
    settings.m_strPrinterName = "Plotter";
    settings.m_nPaperSize = CAppPrinter::kCustomPaper;
    settings.m_nPaperWidth = 5940;
    settings.m_nPaperLength = 8410;
    // Starts as the opposite of what the plotter reports, so the check below proves that the
    // settings were updated.
    settings.m_bCanBeLandscape = 1;
    std::array<double, 12> geometry{};
    ASSERT_TRUE(m_printer.MeasureTaskPrinter(settings, geometry));
    EXPECT_EQ(settings.m_bCanBeLandscape, 0);
    EXPECT_EQ(m_pSpooler->requests.back(), std::make_pair(59400, 84100));

    settings.m_strPrinterName = "Broken";
    settings.m_bCanBeLandscape = 1;
    EXPECT_FALSE(m_printer.MeasureTaskPrinter(settings, geometry));
    // An unreadable printer teaches nothing, so the earlier setting is kept.
    EXPECT_EQ(settings.m_bCanBeLandscape, 1);
}

TEST_F(AppPrinterTest, SelectingAPrinterTakesItsDefaultPaper)
{
    ASSERT_TRUE(m_printer.SelectPrinterByName("Office"));
    EXPECT_EQ(m_printer.PrinterName(), "Office");
    EXPECT_EQ(m_printer.DeviceUri(), "socket://10.0.0.9");
    EXPECT_EQ(m_printer.Media().strName, "na_letter_8.5x11in");
    // The default medium's 21590 hundredths are kept as 2159 tenths of a millimetre.
    EXPECT_EQ(m_printer.PaperWidth(), 2159);
    EXPECT_EQ(m_printer.PaperLength(), 2794);
}

TEST_F(AppPrinterTest, PaperGoesToTheDefaultPrinterWithItsQuality)
{
    // Nothing is selected and the fake has no default yet, so there is no queue to send the paper
    // to.
    EXPECT_FALSE(m_printer.SetDefaultPrinterPaper(2970, 2100, 9, 1, 0)) << "no printer at all";
    m_pSpooler->strDefault = "Office";
    // Qualities 0, 1 and 2 have their own resolution; a number outside them, such as 7, falls back
    // to medium.
    const struct
    {
        int nQuality;
        int nExpected;
    } cases[] = {{0, CAppPrinter::DMRES_HIGH},
                 {1, CAppPrinter::DMRES_MEDIUM},
                 {2, CAppPrinter::DMRES_DRAFT},
                 {7, CAppPrinter::DMRES_MEDIUM}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nQuality);
        ASSERT_TRUE(
            m_printer.SetDefaultPrinterPaper(2970, 2100, 9, CAppPrinter::DMORIENT_LANDSCAPE, c.nQuality));
        EXPECT_EQ(m_printer.PrintQuality(), c.nExpected);
    }
    EXPECT_EQ(m_printer.PrinterName(), "Office");
    EXPECT_EQ(m_printer.PaperSize(), 9);
    EXPECT_EQ(m_printer.Orientation(), CAppPrinter::DMORIENT_LANDSCAPE);
    // As with the margins, paper code 9 finds the A4 with margins, not the borderless one listed
    // before it.
    EXPECT_EQ(m_printer.Media().strName, "custom_209.9x297.04mm");
}

TEST_F(AppPrinterTest, CustomPaperCutShortIsAskedForAgain)
{
    ASSERT_TRUE(m_printer.SelectPrinterByName("Plotter"));
    struct Case
    {
        const char* name;
        bool bNoWiderThanLong;
        int nWidth;
        int nLength;
        std::vector<std::pair<int32_t, int32_t>> requests;
        int nSetLength;
    };
    // Lengths and widths are in tenths, requests in hundredths. A custom sheet that comes back
    // shorter than asked is requested once more. If it was wider than long, the length becomes the
    // width plus one millimetre: 20000 + 100 = 20100, recorded as 2010. If it was already longer,
    // the same size is asked again and the accepted 1500000 is recorded as 150000.
    const Case cases[] = {
        {"taken as asked", false, 2000, 500, {{20000, 5000}}, 500},
        {"wider than long, retried one millimetre longer than wide",
         true,
         2000,
         500,
         {{20000, 5000}, {20000, 20100}},
         2010},
        // The plotter takes at most 15 m: the paper recorded is the one the queue accepted.
        {"longer than wide, cut by the range",
         false,
         2000,
         200000,
         {{20000, 2000000}, {20000, 2000000}},
         150000},
        {"printed code, never retried", true, 0, 0, {{21000, 29700}}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Selecting the printer and earlier cases may have left requests, and the comparison below
        // covers the whole list.
        m_pSpooler->requests.clear();
        m_pSpooler->bNoWiderThanLong = c.bNoWiderThanLong;
        // A width of 0 marks the case that goes by paper code; its size then comes from the code,
        // as the request 21000 x 29700 shows.
        const int nSize = c.nWidth ? CAppPrinter::kCustomPaper : 9;
        ASSERT_TRUE(m_printer.SetDefaultPrinterPaper(c.nLength, c.nWidth, nSize, 1, 1));
        EXPECT_EQ(m_pSpooler->requests, c.requests);
        if (nSize == CAppPrinter::kCustomPaper)
        {
            EXPECT_EQ(m_printer.PaperLength(), c.nSetLength);
            EXPECT_EQ(m_printer.PaperWidth(), c.nWidth);
        }
    }
}

TEST_F(AppPrinterTest, AQueueWithoutMediaTakesAnyPaperWithoutMargins)
{
    // A raw queue: no driver, no media of its own.
    QvPrinterInfo raw;
    raw.strName = "Raw_Queue";
    m_pSpooler->printers["Raw_Queue"] = raw;
    EXPECT_TRUE(m_printer.SelectPrinterByName("Raw_Queue"));
    // With no default medium to take, the printer falls back to 210 x 297 mm.
    EXPECT_EQ(m_printer.PaperWidth(), 2100);
    EXPECT_EQ(m_printer.PaperLength(), 2970);
    CPaperMargins margins;
    ASSERT_TRUE(m_printer.MeasurePaperMargins("Raw_Queue", 9, 0, 0, margins));
    EXPECT_EQ(margins.LMarginP, 0.0);
    EXPECT_EQ(margins.BMarginL, 0.0);
    std::array<double, 12> geometry{};
    int nCanBeLandscape = 0;
    ASSERT_TRUE(m_printer.MeasureTaskPrinter("Raw_Queue", 256, 3000, 9000, geometry, nCanBeLandscape));
    EXPECT_EQ(nCanBeLandscape, 1);
    // A custom sheet of any size goes to it as it is.
    EXPECT_TRUE(m_printer.SetDefaultPrinterPaper(9000, 3000, 256, 1, 0));
    // The call takes the length before the width, so 9000, 3000 is recorded as 3000 wide and 9000
    // long.
    EXPECT_EQ(m_printer.PaperWidth(), 3000);
    EXPECT_EQ(m_printer.PaperLength(), 9000);
}

// The print set-up's printer and paper made the task's: its settings name them, the narrow side first; no
// printer chosen changes nothing.
TEST(ApplyPrinterChoice, ThePrintSettingsNameThePrinterAndPaperOfThePrintSetUp)
{
    CPrintSettingConfig settings;
    settings.m_strPrinterName = QStringLiteral("Office");
    // The larger side is passed first here; the function sorts the two, so the width becomes 2100
    // and the length 2970.
    ApplyPrinterChoice(QStringLiteral("Beta"), 9, 2970, 2100, settings);
    EXPECT_EQ(settings.m_strPrinterName, QStringLiteral("Beta"));
    EXPECT_EQ(settings.m_nPaperSize, 9);
    EXPECT_EQ(settings.m_nPaperWidth, 2100);
    EXPECT_EQ(settings.m_nPaperLength, 2970);
    ApplyPrinterChoice(QString(), 8, 2970, 4200, settings);
    EXPECT_EQ(settings.m_strPrinterName, QStringLiteral("Beta"));
    // The paper belongs to the printer chosen with it, so without a printer code 8 is not taken
    // over either.
    EXPECT_EQ(settings.m_nPaperSize, 9);
}
