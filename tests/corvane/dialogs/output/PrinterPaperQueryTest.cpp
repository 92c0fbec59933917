/*
 * Checks the layers under the output pages: the queries that read papers and limits from the
 * spooler, the chooser that settles a stored printer and paper against what is really there, and
 * the conversion between typed texts and stored lengths. The queries take a printer name and fill
 * output arguments. CPrinterPaperChooser keeps its state in plain fields, which have to be set
 * before FillPrinterChooser builds its lists and may be replaced by it. Paper sizes are whole
 * tenths of a millimetre, except for the custom paper limits, which are millimetres in doubles.
 */
#include "corvane/dialogs/output/PrinterPaperQuery.h"
#include "corvane/dialogs/output/OutputUnits.h"
#include "corvane/dialogs/output/PrinterPaperChooser.h"
#include "tests/corvane/dialogs/output/DialogTestSupport.h"

#include <limits>
#include <optional>

namespace
{
using Query = CPrinterPaperQuery;

// Adds nothing to the base, but TEST_F takes the suite name from the fixture class, so the tests
// need a class of their own.
class PrinterPaperQueryTest : public DialogTestBase
{
};

// Text of the closing entry in the paper chooser, the one that carries code 256 and lets the size
// be edited.
QString Custom()
{
    return QStringLiteral("最大自定义纸张");
}
} // namespace

TEST_F(PrinterPaperQueryTest, PapersCarryTheirCodesExactSizesAndReadableNames)
{
    std::vector<CDriverPaper> papers;
    ASSERT_TRUE(Query::GetDriverPapers(QStringLiteral("Office"), papers));
    // An ASSERT, because the loop below runs over papers.size() and would read past the expected
    // table if there were more than four.
    ASSERT_EQ(papers.size(), 4u);
    const struct
    {
        int nCode;
        const char* pszName;
        int nWidth;
        int nLength;
    } expected[] = {{9, "A4", 2100, 2970},
                    {8, "A3", 2970, 4200},
                    {1, "Letter", 2159, 2794},
                    {Query::kFirstOwnCode, "custom_100x150mm", 1000, 1500}};
    for (size_t i = 0; i < papers.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(papers[i].nCode, expected[i].nCode);
        EXPECT_EQ(papers[i].strName, QString::fromLatin1(expected[i].pszName));
        EXPECT_EQ(papers[i].nWidth, expected[i].nWidth);
        EXPECT_EQ(papers[i].nLength, expected[i].nLength);
    }

    int w = -1, l = -1;
    EXPECT_EQ(Query::GetPaperById(QStringLiteral("Office"), 8, w, l), QStringLiteral("A3"));
    EXPECT_EQ(w, 2970);
    EXPECT_EQ(l, 4200);
    // w and l still hold the A3 size here, so the zeros show that an unknown code resets them and
    // does not just return an empty name.
    EXPECT_EQ(Query::GetPaperById(QStringLiteral("Office"), 66, w, l), QString());
    EXPECT_EQ(w, 0);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(Query::GetPaperById(QString(), 9, w, l), QString());

    EXPECT_EQ(Query::EnumPrinterNames(), (QStringList{QStringLiteral("Office"), QStringLiteral("Plotter")}));
    EXPECT_EQ(Query::GetDefaultPrinterName(), QStringLiteral("Office"));
    QString strPort;
    EXPECT_TRUE(Query::GetPrinterPort(QStringLiteral("Plotter"), strPort));
    EXPECT_EQ(strPort, QStringLiteral("socket://10.0.0.10"));
    EXPECT_FALSE(Query::GetPrinterPort(QStringLiteral("Nowhere"), strPort));
    EXPECT_TRUE(Query::IsPdfPrinterName(QStringLiteral("my pdf writer")));
    EXPECT_FALSE(Query::IsPdfPrinterName(QStringLiteral("Office")));
}

TEST_F(PrinterPaperQueryTest, NearestPaperMustBeCloserOnBothSidesAtOnce)
{
    // The papers are compared in driver order A4, A3, Letter, own code, and a later one wins only
    // if it is nearer in width and in length. For 2970 by 2100, A4 is off by 870 and 870; A3 by 0
    // and 2100, so it loses on length; Letter by 811 and 694, so it wins; the last by 1970 and
    // 600, so it loses.
    const struct
    {
        const char* pszCase;
        double dWidth;
        double dLength;
        bool bResult;
        // Filled even where bResult is false: the nearest paper is reported although it is too far
        // off to count as a match. For 1000 by 1000 that is the 1000 by 1500 sheet, still 500 too
        // long.
        int nCode;
        int nWidth;
        int nLength;
    } cases[] = {
        {"exact A4", 2100, 2970, true, 9, 2100, 2970},
        {"near Letter after A4", 2150, 2800, true, 1, 2159, 2794},
        {"landscape A4 passes A3 by, closer in one side only", 2970, 2100, false, 1, 2159, 2794},
        {"small square ends at the own-code paper", 1000, 1000, false, Query::kFirstOwnCode, 1000, 1500},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszCase);
        int nCode = -1, w = -1, l = -1;
        EXPECT_EQ(Query::FindNearestPaper(QStringLiteral("Office"), c.dWidth, c.dLength, nCode, w, l),
                  c.bResult);
        EXPECT_EQ(nCode, c.nCode);
        EXPECT_EQ(w, c.nWidth);
        EXPECT_EQ(l, c.nLength);
    }
    // Unlike GetPaperById, an unknown printer leaves the output arguments untouched here, so
    // callers have to look at the result first.
    int nCode = 7, w = 8, l = 9;
    EXPECT_FALSE(Query::FindNearestPaper(QStringLiteral("Nowhere"), 2100, 2970, nCode, w, l));
    EXPECT_EQ(nCode, 7);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(l, 9);
}

TEST_F(PrinterPaperQueryTest, DefaultPaperAndCustomLimits)
{
    // A plotter whose queue lists its default roll wider than long.
    m_pSpooler->printers["Plotter"].defaultMedia = DialogTest::Media("roll", 90000, 60000);
    int w = 0, l = 0, nCode = 0;
    // Starts as true, so the false expected for the plotter's roll must really be written by the
    // call.
    bool bHasCode = true;
    ASSERT_TRUE(Query::GetDefaultPaper(QStringLiteral("Office"), w, l, nCode, &bHasCode));
    EXPECT_EQ(nCode, 9);
    EXPECT_TRUE(bHasCode);
    ASSERT_TRUE(Query::GetDefaultPaper(QStringLiteral("Plotter"), w, l, nCode, &bHasCode));
    EXPECT_FALSE(bHasCode);
    // The roll is listed wider than long, and the query hands it back turned, with the shorter
    // side as width.
    EXPECT_LE(w, l);
    EXPECT_EQ(nCode, Query::kFirstOwnCode);
    EXPECT_FALSE(Query::GetDefaultPaper(QStringLiteral("Nowhere"), w, l, nCode));

    // The four values are smallest and largest width, then smallest and largest length, in
    // millimetres: 100 to 297 and 150 to 420 for "Office".
    double a = -1, b = -1, c = -1, d = -1;
    ASSERT_TRUE(Query::GetCustomPaperRange(QStringLiteral("Office"), a, b, c, d));
    EXPECT_DOUBLE_EQ(a, 100.0);
    EXPECT_DOUBLE_EQ(b, 297.0);
    EXPECT_DOUBLE_EQ(c, 150.0);
    EXPECT_DOUBLE_EQ(d, 420.0);
    ASSERT_TRUE(Query::GetCustomPaperRange(QStringLiteral("Plotter"), a, b, c, d));
    EXPECT_DOUBLE_EQ(a, 100.0);
    EXPECT_DOUBLE_EQ(b, 914.0);
    EXPECT_DOUBLE_EQ(d, 1500.0);
    a = b = c = d = 5;
    EXPECT_FALSE(Query::GetCustomPaperRange(QStringLiteral("Nowhere"), a, b, c, d));
    // Four untouched fives make 20. GetLargestCustomPaper below behaves differently and sets both
    // sizes to 0 for an unknown printer.
    EXPECT_EQ(a + b + c + d, 20);
    Query::GetLargestCustomPaper(QStringLiteral("Nowhere"), w, l);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(l, 0);
}

TEST_F(PrinterPaperQueryTest, ChooserSettlesPrinterAndPaper)
{
    // Gives the spooler a second name that begins with "Office", which the two prefix cases need.
    m_pSpooler->printers["Office 2"] = m_pSpooler->printers["Office"];
    // The first four values after the case name are the stored state, the others what the chooser
    // must make of it. An exact stored name can lose to a longer one that starts with it, whereas
    // an empty name takes the default printer as it is. Code 256 keeps its own size when a printer
    // was stored, but for a new user the 4200 by 2970 gives way to the default paper.
    const struct
    {
        const char* pszCase;
        const char* pszStoredPrinter;
        int nCode;
        int nWidth;
        int nLength;
        const char* pszPrinter;
        int nExpectCode;
        int nExpectWidth;
        int nExpectLength;
        const char* pszPaper;
        bool bEditable;
    } cases[] = {
        {"a prefix of a longer name selects the longer one", "Office", 9, 2100, 2970, "Office 2", 9, 2100,
         2970, "A4", false},
        {"an unknown printer falls to the default, found by prefix", "Gone", 8, 2970, 4200, "Office 2", 8,
         2970, 4200, "A3", false},
        {"a code the printer lacks takes the nearest paper", "Plotter", 1, 2159, 2794, "Plotter", 9, 2100,
         2970, "A4", false},
        {"a stored custom size survives", "Plotter", 256, 3000, 5000, "Plotter", 256, 3000, 5000,
         "最大自定义纸张", true},
        {"no size takes the printer's default paper", "Plotter", 9, 0, 0, "Plotter", Query::kFirstOwnCode,
         5940, 8410, "A1", false},
        {"a new user, who chose no printer, gets the default printer itself with its default paper", "", 256,
         4200, 2970, "Office", 9, 2100, 2970, "A4", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszCase);
        CPrinterPaperChooser chooser;
        chooser.m_strPrinterName = QString::fromUtf8(c.pszStoredPrinter);
        chooser.m_nPaperSize = c.nCode;
        chooser.m_nWidth = c.nWidth;
        chooser.m_nLength = c.nLength;
        chooser.FillPrinterChooser();
        EXPECT_EQ(chooser.m_strPrinterName, QString::fromUtf8(c.pszPrinter));
        // Guards the index below, as a selection of -1 would read outside the list. The paper
        // selection is guarded in the same way.
        ASSERT_GE(chooser.m_nPrinterSel, 0);
        EXPECT_EQ(chooser.m_printerItems[chooser.m_nPrinterSel], QString::fromUtf8(c.pszPrinter));
        EXPECT_EQ(chooser.m_nPaperSize, c.nExpectCode);
        EXPECT_EQ(chooser.m_nWidth, c.nExpectWidth);
        EXPECT_EQ(chooser.m_nLength, c.nExpectLength);
        ASSERT_GE(chooser.m_nPaperSel, 0);
        EXPECT_EQ(chooser.m_paperItems[chooser.m_nPaperSel].first, QString::fromUtf8(c.pszPaper));
        // The custom entry closes the list in every case, whichever paper is selected.
        EXPECT_EQ(chooser.m_paperItems.back().first, Custom());
        EXPECT_EQ(chooser.m_paperItems.back().second, 256);
        EXPECT_EQ(chooser.m_bSizeEditable, c.bEditable);
    }
}

TEST_F(PrinterPaperQueryTest, ChangingPrinterOrPaperResizes)
{
    CPrinterPaperChooser chooser;
    chooser.m_strPrinterName = QStringLiteral("Plotter");
    chooser.m_nPaperSize = 256;
    chooser.m_nWidth = 3000;
    chooser.m_nLength = 5000;
    chooser.FillPrinterChooser();
    // The custom size becomes the new printer's largest, width not greater than length.
    chooser.OnPrinterSelected(static_cast<int>(chooser.m_printerItems.indexOf(QStringLiteral("Office"))));
    EXPECT_EQ(chooser.m_nPaperSize, 256);
    // "Office" takes at most 297 by 420 mm, so the 3000 by 5000 set for the plotter is replaced by
    // 2970 by 4200 and the code stays 256.
    EXPECT_EQ(chooser.m_nWidth, 2970);
    EXPECT_EQ(chooser.m_nLength, 4200);
    EXPECT_EQ(chooser.m_strWidthText, QStringLiteral("297.0"));
    EXPECT_TRUE(chooser.m_bSizeEditable);

    // Entry 2 is Letter, as the chooser keeps the driver's order A4, A3, Letter.
    chooser.OnPaperSelected(2);
    EXPECT_EQ(chooser.m_nPaperSize, 1);
    EXPECT_EQ(chooser.m_strPaperName, QStringLiteral("Letter"));
    EXPECT_EQ(chooser.m_nWidth, 2159);
    EXPECT_FALSE(chooser.m_bSizeEditable);
    chooser.m_nUnitsSystem = OutputUnits::kImperial;
    // The texts are built again here after the unit was changed directly in the field. 2159 / 254
    // gives 8.5 and 2794 / 254 gives 11.0; the stored sizes stay in tenths of a millimetre.
    chooser.ShowPaperSize();
    EXPECT_EQ(chooser.m_strWidthText, QStringLiteral("8.5"));
    EXPECT_EQ(chooser.m_strLengthText, QStringLiteral("11.0"));

    // An index of -1, a combo box without a selection, has to clear the name and not be used to
    // read the list.
    chooser.OnPaperSelected(-1);
    EXPECT_EQ(chooser.m_strPaperName, QString());
    chooser.OnPrinterSelected(-1);
    EXPECT_EQ(chooser.m_strPrinterName, QString());
}

TEST_F(PrinterPaperQueryTest, WithoutPrintersBothChoosersHoldNone)
{
    m_pSpooler->printers.clear();
    m_pSpooler->strDefault.clear();
    CPrinterPaperChooser chooser;
    chooser.m_nPaperSize = 9;
    chooser.m_nWidth = 2100;
    chooser.m_nLength = 2970;
    chooser.FillPrinterChooser();
    // An empty chooser still offers one entry, the text for none, so that a selection has
    // something to point to.
    EXPECT_EQ(chooser.m_printerItems, QStringList{QStringLiteral("<无>")});
    ASSERT_EQ(chooser.m_paperItems.size(), 1u);
    EXPECT_EQ(chooser.m_paperItems[0].first, QStringLiteral("<无>"));
    EXPECT_EQ(chooser.m_nWidth, 0);
    EXPECT_EQ(chooser.m_nLength, 0);
    // The size is reset but the paper code is kept.
    EXPECT_EQ(chooser.m_nPaperSize, 9);
}

TEST(OutputUnitsTest, TextsAndTypedValues)
{
    using namespace OutputUnits;
    EXPECT_EQ(FormatTenths(2100, kMetric), QStringLiteral("210.0"));
    EXPECT_EQ(FormatTenths(2100, kImperial), QStringLiteral("8.27"));
    // 210.56 mm is 2105.6 tenths, which is cut to 2105 and not rounded to 2106.
    EXPECT_EQ(ReadTenths(QStringLiteral("210.56"), kMetric), 2105);
    EXPECT_EQ(ReadTenths(QStringLiteral("0.5"), kImperial), 127);
    // Gaps are whole millimetres: 2 / 25.4 = 0.079, shown as 0.08.
    EXPECT_EQ(FormatGap(2, kImperial), QStringLiteral("0.08"));
    EXPECT_EQ(ReadGap(QStringLiteral("3.15"), kImperial), 80);
    // The number counts steps per millimetre, so 20 gives 1 / 20 = 0.05 mm, and 10 gives 0.1 mm or
    // 0.0039 inch, shown as 0.004.
    EXPECT_EQ(PrecisionText(20, kMetric), QStringLiteral("0.05MM"));
    EXPECT_EQ(PrecisionText(10, kImperial), QStringLiteral("0.004inch"));
    // Reads the leading number and ignores the rest. IsSizeText below is stricter and refuses
    // letters, a sign inside the number and a second point, yet it accepts an empty text.
    EXPECT_DOUBLE_EQ(TextToDouble(QStringLiteral("12abc")), 12.0);
    EXPECT_DOUBLE_EQ(TextToDouble(QStringLiteral("abc")), 0.0);
    EXPECT_EQ(ShortNumber(297.0), QStringLiteral("297"));
    EXPECT_EQ(ShortNumber(11.25), QStringLiteral("11.25"));
    const struct
    {
        const char* pszText;
        bool bValid;
    } sizes[] = {{"210.5", true},  {"-3", true},   {"+.5", true}, {"2-1", false},
                 {"1.2.3", false}, {"12a", false}, {"", true}};
    for (const auto& s : sizes)
        EXPECT_EQ(IsSizeText(QString::fromLatin1(s.pszText)), s.bValid) << s.pszText;
}

// Every kind of typed length read from the same texts: sizes (tenths) and gaps clamp what no int holds
// and read not-a-number as 0; margins refuse both (nullopt), the PLT and PDF pages' after truncating inches
// to whole millimetres.
TEST(OutputUnitsTest, TypedTextsPerKindOfValue)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    using namespace OutputUnits;
    // Typing 12 shows the factors: 12 mm is 120 tenths, 12 inches are 12 * 254 = 3048 tenths, and
    // as a gap 12 * 25.4 = 304.8 is cut to 304.
    const struct
    {
        const char* pszText;
        int nTenths;
        int nTenthsInches;
        // 300000000 still fits an int as a gap in millimetres, but times 10 or times 25.4 it
        // exceeds 2147483647, so the other columns clamp or refuse it.
        int nGap;
        int nGapInches;
        std::optional<int> margin;
        std::optional<int> marginInches;
        // Cut to whole millimetres before it is scaled to tenths: 12 inches are 304.8 mm, then
        // 304, then 3040. The cut goes toward zero for negative values too, so -1.55 inches are
        // -39.37 mm, then -39, then -390.
        std::optional<int> millimetreMarginInches;
    } cases[] = {
        {"12", 120, 3048, 12, 304, 120, 3048, 3040},
        {"12abc", 120, 3048, 12, 304, 120, 3048, 3040},
        {"abc", 0, 0, 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0, 0},
        {" 7", 70, 1778, 7, 177, 70, 1778, 1770},
        {"-0", 0, 0, 0, 0, 0, 0, 0},
        {"-1.55", -15, -393, -1, -39, -15, -393, -390},
        {"inf", kMax, kMax, kMax, kMax, std::nullopt, std::nullopt, std::nullopt},
        {"-inf", kMin, kMin, kMin, kMin, std::nullopt, std::nullopt, std::nullopt},
        {"nan", 0, 0, 0, 0, std::nullopt, std::nullopt, std::nullopt},
        {"1e400", kMax, kMax, kMax, kMax, std::nullopt, std::nullopt, std::nullopt},
        {"99999999999", kMax, kMax, kMax, kMax, std::nullopt, std::nullopt, std::nullopt},
        {"300000000", kMax, kMax, 300000000, kMax, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszText);
        const QString strText = QString::fromLatin1(c.pszText);
        EXPECT_EQ(ReadTenths(strText, kMetric), c.nTenths);
        EXPECT_EQ(ReadTenths(strText, kImperial), c.nTenthsInches);
        EXPECT_EQ(ReadGap(strText, kMetric), c.nGap);
        EXPECT_EQ(ReadGap(strText, kImperial), c.nGapInches);
        // Takes the reader as a function pointer so that both margin readers go through the same
        // check, and turns a refusal into nullopt to match the table.
        const auto margin = [&strText](bool (*pfnRead)(const QString&, int, int&), int nUnits)
        {
            // No margin in the table equals -12345, so finding it afterwards means that the reader
            // did not write.
            int n = -12345;
            const bool bRead = pfnRead(strText, nUnits, n);
            EXPECT_EQ(bRead, n != -12345) << "a refused margin leaves the value untouched";
            return bRead ? std::optional<int>(n) : std::nullopt;
        };
        EXPECT_EQ(margin(ReadMarginTenths, kMetric), c.margin);
        EXPECT_EQ(margin(ReadMarginTenths, kImperial), c.marginInches);
        // In metric both readers must agree, so the same column serves twice; the cut to whole
        // millimetres applies to inches alone.
        EXPECT_EQ(margin(ReadMillimetreMarginTenths, kMetric), c.margin);
        EXPECT_EQ(margin(ReadMillimetreMarginTenths, kImperial), c.millimetreMarginInches);
    }
    // Blanks around the number are accepted, but the whole text has to be one finite number. That
    // is stricter than TextToDouble, which would take 12 from 12abc.
    EXPECT_TRUE(IsNumber(QStringLiteral(" 2.5 ")));
    for (const char* pszText : {"12abc", "", "inf", "nan", "1e400"})
        EXPECT_FALSE(IsNumber(QString::fromLatin1(pszText))) << pszText;
}

TEST_F(PrinterPaperQueryTest, PaperChosenInThePrinterPropertiesIsTaken)
{
    CPrinterPaperChooser chooser;
    chooser.m_strPrinterName = QStringLiteral("Office");
    chooser.m_nPaperSize = 9;
    chooser.m_nWidth = 2100;
    chooser.m_nLength = 2970;
    chooser.FillPrinterChooser();
    // The chooser is filled first, since the code is looked up among its entries. Taking code 8
    // has to change selection, size and texts together.
    chooser.TakeDriverPaper(8);
    EXPECT_EQ(chooser.m_nPaperSize, 8);
    EXPECT_EQ(chooser.m_paperItems[chooser.m_nPaperSel].first, QStringLiteral("A3"));
    EXPECT_EQ(chooser.m_nWidth, 2970);
    EXPECT_EQ(chooser.m_strLengthText, QStringLiteral("420.0"));
    // A code the printer does not list falls to the first entry.
    chooser.TakeDriverPaper(66);
    // The selection moves to entry 0, so code and size become those of A4 and the unknown 66 is
    // not kept.
    EXPECT_EQ(chooser.m_nPaperSel, 0);
    EXPECT_EQ(chooser.m_nPaperSize, 9);
    EXPECT_EQ(chooser.m_nWidth, 2100);
}
