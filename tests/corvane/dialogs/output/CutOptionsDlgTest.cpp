/*
 * Drives the page settings dialog through its named child controls, once left with Cancel and once
 * with OK, over print settings seeded in the static preferences. The fixture adds nothing to
 * DialogTestBase, whose fake spooler, registry store and temporary settings folder the dialog
 * works on. Both passes make the same edits, and the values and the stored XML are checked after
 * the second.
 */
#include "corvane/dialogs/output/PageSetDlg.h"
#include "morrowfen/drawing/CutPlan.h"
#include "tests/corvane/dialogs/output/DialogTestSupport.h"

#include <QCheckBox>
#include <QComboBox>

namespace
{
class CutOptionsDlgTest : public DialogTestBase
{
};
} // namespace

// The cut guides, the stack order and two-sided printing in the page settings dialog: shown as stored, and what is chosen
// saved with the defaults on OK and dropped on Cancel.
TEST_F(CutOptionsDlgTest, PageSetDlgShowsAndSavesTheCutOptions)
{
    // A reference to the static settings, so the checks after the loop see what OK wrote.
    CPrintSettingConfig& c = MainUserPreference::m_cPrintSettingConfig;
    c.m_strPrinterName = QStringLiteral("Office");
    c.m_nPaperSize = 9;
    c.m_nPaperWidth = 2100;
    c.m_nPaperLength = 2970;
    c.m_nCutLines = CCutPlan::eCutLinesCornerMarks;
    c.m_bCutOrder = 0;
    c.m_bStackOrder = 1;
    c.m_nDuplex = 0;
    c.m_bBlankBacks = 0;
    c.m_bSummarySheet = 0;
    // Cancel has to come first: the OK pass opens by expecting the seeded values again, so
    // anything a cancelled dialog wrote would fail there.
    for (const bool bOk : {false, true})
    {
        SCOPED_TRACE(bOk ? "OK" : "Cancel");
        CPageSetDlg dlg;
        auto* pLines = dlg.findChild<QComboBox*>(QStringLiteral("CutLines"));
        auto* pOrder = dlg.findChild<QCheckBox*>(QStringLiteral("CutOrder"));
        auto* pStack = dlg.findChild<QCheckBox*>(QStringLiteral("StackOrder"));
        auto* pDuplex = dlg.findChild<QComboBox*>(QStringLiteral("Duplex"));
        auto* pBlanks = dlg.findChild<QCheckBox*>(QStringLiteral("BlankBacks"));
        auto* pSummary = dlg.findChild<QCheckBox*>(QStringLiteral("SummarySheet"));
        ASSERT_TRUE(pLines && pOrder && pStack && pDuplex && pBlanks && pSummary);
        EXPECT_FALSE(pSummary->isChecked());
        pSummary->click();
        EXPECT_EQ(pDuplex->currentIndex(), 0);
        // Blank backs mean something only with two sides.
        EXPECT_FALSE(pBlanks->isEnabled());
        // The index is the stored value: entry 2 ends as m_nDuplex 2.
        pDuplex->setCurrentIndex(2);
        EXPECT_TRUE(pBlanks->isEnabled());
        pBlanks->click();
        EXPECT_EQ(pLines->currentIndex(), CCutPlan::eCutLinesCornerMarks);
        EXPECT_FALSE(pOrder->isChecked());
        EXPECT_TRUE(pStack->isChecked());
        pLines->setCurrentIndex(CCutPlan::eCutLinesDashed);
        pOrder->click();
        // Seeded as 1, so this click takes the stack order off, while the one on the cut order
        // puts that on.
        pStack->click();
        if (bOk)
            dlg.accept();
        else
            dlg.reject();
    }
    EXPECT_EQ(c.m_nCutLines, CCutPlan::eCutLinesDashed);
    EXPECT_EQ(c.m_bCutOrder, 1);
    EXPECT_EQ(c.m_bStackOrder, 0);
    EXPECT_EQ(c.m_nDuplex, 2);
    EXPECT_EQ(c.m_bBlankBacks, 1);
    EXPECT_EQ(c.m_bSummarySheet, 1);
    const QString strStored = QString::fromUtf8(Stored("PrintSettingConfig.xml"));
    // The guides are stored as the number of the enum value, here 1 for dashed.
    EXPECT_TRUE(strStored.contains(QStringLiteral("<CutLines>1</CutLines>"))) << strStored.toStdString();
    EXPECT_TRUE(strStored.contains(QStringLiteral("<CutOrder>1</CutOrder>")));
    // Taken off again, the stack order is its default, which is not written.
    EXPECT_FALSE(strStored.contains(QStringLiteral("<StackOrder>")));
    EXPECT_TRUE(strStored.contains(QStringLiteral("<Duplex>2</Duplex>")));
    EXPECT_TRUE(strStored.contains(QStringLiteral("<SummarySheet>1</SummarySheet>")));
    c.m_nCutLines = CCutPlan::eCutLinesOff;
    c.m_bCutOrder = 0;
    c.m_nDuplex = 0;
    c.m_bBlankBacks = 0;
    c.m_bSummarySheet = 0;
}
