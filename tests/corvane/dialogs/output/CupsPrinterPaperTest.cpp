/*
 * Checks the printer paper code against real CUPS queues instead of a fake spooler. The suite
 * starts one private daemon, registers its queues and keeps the first error in s_strError; SetUp
 * then skips or fails each test accordingly. The tests go from the plain queries through the
 * chooser to the page size dialog, which stores measured margins in a candidate list and in the
 * shared user preference.
 */
#include "corvane/dialogs/output/PaperListDlg.h"
#include "corvane/dialogs/output/PrinterPaperChooser.h"
#include "corvane/dialogs/output/PrinterPaperQuery.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "platform/spooler/Spooler.h"
#include "tests/corvane/dialogs/output/DialogTestSupport.h"
#include "tests/support/CupsTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using Query = CPrinterPaperQuery;

// A private CUPS daemon with two queues of different media and margins: a PCL printer on a socket
// (Letter first, hardware margins, no custom sizes) and a file-backed PDF printer that takes custom sizes.
class CupsPrinterPaperTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Leaves s_pServer null, which the teardown can delete without harm; the skip itself
        // happens in SetUp.
        if (!CupsTestServer::Available())
            return;
        s_pServer = new CupsTestServer;
        s_strError = s_pServer->Start();
        // Each step runs only while no error is recorded, so the first failure is the one
        // reported. No test prints, so nothing has to listen on the socket.
        if (s_strError.empty())
            s_strError =
                s_pServer->Admin("-p OfficePcl -v socket://127.0.0.1:9 -m drv:///sample.drv/generpcl.ppd");
        if (s_strError.empty())
            s_strError = s_pServer->Admin("-p Cups-PDF -E -v file:///dev/null -P "
                                          "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
        // The default can only be set once the queue exists, so this comes last.
        if (s_strError.empty())
            s_strError = s_pServer->Admin("-d OfficePcl");
    }
    static void TearDownTestSuite()
    {
        delete s_pServer;
        s_pServer = nullptr;
    }
    void SetUp() override
    {
        if (!CupsTestServer::Available())
            GTEST_SKIP() << "cupsd and lpadmin are not installed";
        // A fatal failure in SetUp keeps the test body from running and prints the stored error.
        ASSERT_EQ(s_strError, "");
        // Drops a factory that another test may have installed, so the queries reach the CUPS
        // queues.
        QvSpooler::SetFactory(nullptr);
    }

    // Static because GoogleTest builds a new fixture for each test while the daemon serves the
    // whole suite.
    static inline CupsTestServer* s_pServer = nullptr;
    static inline std::string s_strError;
};

// Returns -1 when the code is missing, so callers must check the index before using it.
int IndexOfCode(const std::vector<CDriverPaper>& papers, int nCode)
{
    const auto it = std::find_if(papers.begin(), papers.end(),
                                 [nCode](const CDriverPaper& p) { return p.nCode == nCode; });
    return it == papers.end() ? -1 : static_cast<int>(it - papers.begin());
}
} // namespace

TEST_F(CupsPrinterPaperTest, QueuesPapersAndLimits)
{
    QStringList names = Query::EnumPrinterNames();
    // Sorted because the order in which the queues are listed is not part of the check.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Cups-PDF"), QStringLiteral("OfficePcl")}));
    EXPECT_EQ(Query::GetDefaultPrinterName(), QStringLiteral("OfficePcl"));
    QStringList pdf;
    for (const QString& strName : names)
    {
        if (Query::IsPdfPrinterName(strName))
            pdf.append(strName);
    }
    EXPECT_EQ(pdf, QStringList{QStringLiteral("Cups-PDF")});

    std::vector<CDriverPaper> pcl;
    ASSERT_TRUE(Query::GetDriverPapers(QStringLiteral("OfficePcl"), pcl));
    const int nA4 = IndexOfCode(pcl, 9);
    const int nLetter = IndexOfCode(pcl, 1);
    ASSERT_GE(nA4, 0);
    ASSERT_GE(nLetter, 0);
    // Sizes are in tenths of a millimetre: A4 is 210 mm, so 2100, and Letter 215.9 mm, so 2159.
    EXPECT_EQ(pcl[nA4].nWidth, 2100);
    EXPECT_EQ(pcl[nA4].nLength, 2970);
    EXPECT_EQ(pcl[nA4].strName, QStringLiteral("A4"));
    EXPECT_EQ(pcl[nLetter].nWidth, 2159);

    int nCode = 0, w = 0, l = 0;
    ASSERT_TRUE(Query::GetDefaultPaper(QStringLiteral("OfficePcl"), w, l, nCode));
    EXPECT_EQ(nCode, 1) << "the PCL sample driver defaults to Letter";
    // 2105 by 2965 is 5 units off A4 in each direction. The code comes before the sizes here,
    // unlike in GetDefaultPaper.
    EXPECT_TRUE(Query::FindNearestPaper(QStringLiteral("OfficePcl"), 2105, 2965, nCode, w, l));
    EXPECT_EQ(nCode, 9);

    // The PDF queue takes custom sizes far beyond its listed media; the PCL queue only its media.
    double a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(Query::GetCustomPaperRange(QStringLiteral("Cups-PDF"), a, b, c, d));
    double e = 0, f = 0, g = 0, h = 0;
    ASSERT_TRUE(Query::GetCustomPaperRange(QStringLiteral("OfficePcl"), e, f, g, h));
    EXPECT_GT(d, h);
    // This range is in millimetres, not tenths, so 215.9 is the Letter width seen as 2159 above.
    EXPECT_GE(f, 215.9);
}

TEST_F(CupsPrinterPaperTest, ChooserOnTheRealSpooler)
{
    CPrinterPaperChooser chooser;
    chooser.m_strPrinterName = QStringLiteral("cups");
    chooser.m_nPaperSize = 9;
    chooser.m_nWidth = 2100;
    chooser.m_nLength = 2970;
    chooser.FillPrinterChooser();
    EXPECT_EQ(chooser.m_strPrinterName, QStringLiteral("Cups-PDF")) << "prefix search, case ignored";
    ASSERT_GE(chooser.m_nPaperSel, 0);
    EXPECT_EQ(chooser.m_paperItems[chooser.m_nPaperSel].second, 9);

    chooser.OnPrinterSelected(static_cast<int>(chooser.m_printerItems.indexOf(QStringLiteral("OfficePcl"))));
    // The PCL queue has A4 as well, so changing the printer keeps the chosen paper.
    EXPECT_EQ(chooser.m_nPaperSize, 9);
    // The last entry is the custom size, code 256, and it unlocks the size fields.
    chooser.OnPaperSelected(static_cast<int>(chooser.m_paperItems.size()) - 1);
    EXPECT_EQ(chooser.m_nPaperSize, 256);
    EXPECT_TRUE(chooser.m_bSizeEditable);
    EXPECT_LE(chooser.m_nWidth, chooser.m_nLength);
    EXPECT_GT(chooser.m_nWidth, 0);
}

TEST_F(CupsPrinterPaperTest, PaperListOkMeasuresEachQueuesMargins)
{
    DialogTest::App();
    CCandidatePaperList list;
    {
        // The dialog works on the caller's list, which therefore has to outlive it.
        CSetPageSizeDlg dlg(&list);
        dlg.Editor().Add();
        dlg.Editor().Add();
        dlg.Editor().CommitPrinter(1, QStringLiteral("Cups-PDF"));
        dlg.Editor().CommitPaper(1, QStringLiteral("A4"), 9);
        EXPECT_EQ(dlg.Editor().Paper(0).m_strPrinter, QStringLiteral("OfficePcl")) << "the default printer";
        dlg.accept();
    }
    ASSERT_EQ(list.GetSize(), 2);
    const CCandidatePaper& pcl = list.GetAt(0);
    const CCandidatePaper& pdf = list.GetAt(1);
    // The first row was left as added, so it has the default printer's own default paper, Letter.
    EXPECT_EQ(pcl.m_nSizeId, 1);
    EXPECT_EQ(pdf.m_nWidth, 2100);
    // The PCL driver has hardware margins; the PDF printer prints to the edge.
    EXPECT_GT(pcl.m_dLeftMargin[0], 0.0);
    EXPECT_GT(pcl.m_dLeftMargin[0], pdf.m_dLeftMargin[0]);
    EXPECT_NE(pcl.m_dLeftMargin[0], 10.0);
    // A result of 0 means no difference: accept has also updated the shared preference.
    EXPECT_EQ(MainUserPreference::m_cCandidatePaperList.Compare(list), 0u);
    // The preference is static and would carry this list into later tests.
    MainUserPreference::m_cCandidatePaperList = CCandidatePaperList();
}
