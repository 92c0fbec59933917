/*
 * Drives the PDF settings page through its widgets, found by numeric id, and checks where OK puts
 * the result. The tests prepare the source first, either MainUserPreference::m_cPdfConvertConfig
 * or a named set or bundle given by a CSettingsPageHost, then call LoadPage, edit the widgets,
 * call OnOK and read the target back. Printers come from m_pSpooler and shown messages land in
 * m_messages, both inherited from DialogTestBase. An OK that is refused has to leave the stored
 * configuration as it was.
 */
#include "corvane/dialogs/output/PdfSetDlg.h"
#include "corvane/dialogs/output/DialogControls.h"
#include "corvane/dialogs/output/WaterMarkDlg.h"
#include "tests/corvane/dialogs/output/DialogTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace
{
using DialogControls::Find;

class PdfSetDlgTest : public DialogTestBase
{
protected:
    void SetUp() override
    {
        DialogTestBase::SetUp();
        for (const char* pszName : {"PDFCreator", "Cups-PDF"})
        {
            // Copying "Office" makes the new printers differ from it in name alone. The name has
            // to be set twice, as the map key and in strName.
            QvPrinterInfo pdf = m_pSpooler->printers["Office"];
            pdf.strName = pszName;
            m_pSpooler->printers[pszName] = pdf;
        }
    }
    void Type(QWidget& page, int nId, const QString& strText)
    {
        auto* pEdit = Find<QLineEdit>(&page, nId);
        pEdit->setText(strText);
        // QLineEdit::setText emits neither textEdited nor editingFinished, which Qt sends for user
        // input. Without emitting them here, slots connected to those two signals would not run.
        Q_EMIT pEdit->textEdited(strText);
        Q_EMIT pEdit->editingFinished();
    }
};
} // namespace

TEST_F(PdfSetDlgTest, LoadsTheDefaultsAndOkStoresThem)
{
    CPdfConvertConfig& d = MainUserPreference::m_cPdfConvertConfig;
    // 1234 matches no listed sheet, -50 is negative and 5 lies below the 10 that OK writes back,
    // so loading has to cope with all three.
    d.m_nPaperWidth = 1234;
    d.m_nLineWithScale = -50;
    d.m_nPrintPrecision = 5;
    CPDFSetDlg page(nullptr);
    page.LoadPage();
    auto* pPrinters = Find<QComboBox>(&page, 1154);
    ASSERT_EQ(pPrinters->count(), 2) << "only the PDF printers";
    EXPECT_EQ(pPrinters->currentText(), QStringLiteral("PDFCreator"));
    EXPECT_EQ(Find<QComboBox>(&page, 1215)->currentIndex(), 0) << "an unknown sheet shows the first";
    EXPECT_FALSE(Find<QComboBox>(&page, 1215)->isEnabled());
    EXPECT_TRUE(Find<QRadioButton>(&page, 1269)->isChecked());
    EXPECT_FALSE(Find<QLineEdit>(&page, 1271)->isEnabled());
    EXPECT_EQ(Find<QLineEdit>(&page, 1271)->text(), QStringLiteral("1.00"));
    EXPECT_TRUE(Find<QRadioButton>(&page, 1267)->isChecked());
    EXPECT_EQ(Find<QLineEdit>(&page, 1232)->text(), QStringLiteral("1.50"));

    // No scale is typed after this click, yet OK turns the stored -50 into 50: the amount stays
    // and the sign follows the chosen radio button.
    Find<QRadioButton>(&page, 1270)->click();
    Find<QRadioButton>(&page, 1213)->click();
    // Entry 19 is Letter, 8.5 by 11 inches. Sizes are stored in tenths of a millimetre: 8.5 * 254
    // = 2159 and 11 * 254 = 2794.
    Find<QComboBox>(&page, 1215)->setCurrentIndex(19);
    Find<QRadioButton>(&page, 1258)->click();
    Find<QComboBox>(&page, 1262)->setCurrentIndex(2);
    Type(page, 1238, QStringLiteral("abc"));
    ASSERT_TRUE(page.OnOK());
    EXPECT_EQ(d.m_nLineWithScale, 50);
    EXPECT_EQ(d.m_nPrintPrecision, 10);
    EXPECT_EQ(d.m_nOutputFormSizeOption, 1);
    EXPECT_EQ(d.m_nPaperWidth, 2159) << "Letter, converted from inches";
    EXPECT_EQ(d.m_nPaperLength, 2794);
    EXPECT_EQ(d.m_nColorMode, 1);
    EXPECT_EQ(d.m_nPrintQuality, 2);
    EXPECT_EQ(d.m_nLMargin, 0) << "a non-numeric margin is 0";
    EXPECT_EQ(d.m_strVirtualPrinterName, QStringLiteral("PDFCreator"));
    EXPECT_TRUE(Stored("PdfConvertConfig.xml").isEmpty()) << "without a host nothing is saved into a set";
}

TEST_F(PdfSetDlgTest, ImperialUnitsAndPrecisionLimits)
{
    MainUserPreference::m_cPdfConvertConfig.m_nPrintPrecision = 40;
    CPDFSetDlg page(nullptr);
    Find<QRadioButton>(&page, 1153)->click();
    page.LoadPage();
    EXPECT_TRUE(Find<QRadioButton>(&page, 1152)->isChecked())
        << "a unit click before loading changes nothing";
    page.LoadPage();
    EXPECT_TRUE(Find<QRadioButton>(&page, 1265)->isChecked());
    Find<QRadioButton>(&page, 1153)->click();
    EXPECT_EQ(Find<QLabel>(&page, 1233)->text(), QStringLiteral("inch"));
    EXPECT_EQ(Find<QLineEdit>(&page, 1251)->text(), QStringLiteral("0.10"));
    // 0.5 inch becomes 12.70 in the field when the unit changes to millimetres. Switching the unit
    // keeps the fraction; OK then drops it, so 12.7 mm is stored as 12 mm, which is 120 tenths.
    Type(page, 1232, QStringLiteral("0.5"));
    Find<QRadioButton>(&page, 1152)->click();
    EXPECT_EQ(Find<QLineEdit>(&page, 1232)->text(), QStringLiteral("12.70"));
    Find<QRadioButton>(&page, 1153)->click();
    ASSERT_TRUE(page.OnOK());
    EXPECT_EQ(MainUserPreference::m_cPdfConvertConfig.m_nTMargin, 120)
        << "inches are cut to whole millimetres";
    EXPECT_EQ(MainUserPreference::m_cPdfConvertConfig.m_nPrintPrecision, 40);
    EXPECT_EQ(MainUserPreference::m_cPdfConvertConfig.m_nUnitsSystem, 0);
}

TEST_F(PdfSetDlgTest, NamedSetAndWorkingBundle)
{
    CPdfConvertConfig stored;
    // Color mode 2 goes with radio button 1259, 1 with 1258 and 0 with 1257, so the checked button
    // shows which configuration was loaded.
    stored.m_nColorMode = 2;
    stored.Save(QStringLiteral("机械"));
    CSettingsPageHost host;
    host.m_strSetName = QStringLiteral("机械");
    {
        CPDFSetDlg page(&host);
        page.LoadPage();
        EXPECT_TRUE(Find<QRadioButton>(&page, 1259)->isChecked());
        Find<QRadioButton>(&page, 1257)->click();
        ASSERT_TRUE(page.OnOK());
    }
    EXPECT_TRUE(ReadSetFile(QStringLiteral("机械"), QStringLiteral("PdfConvertConfig.xml"))
                    .contains("<ColorMode>0</ColorMode>"));
    EXPECT_EQ(MainUserPreference::m_cPdfConvertConfig.m_nColorMode, 0);

    // The bundle and the host are declared before the page that reaches them by pointer, so they
    // outlive it. With m_bKeepInBundle set, OK changes the bundle to 1 while the set's file still
    // holds the 0 written by the first page.
    CPdfConvertConfig bundle;
    host.m_bKeepInBundle = true;
    host.m_pBundlePdf = &bundle;
    CPDFSetDlg page(&host);
    page.LoadPage();
    Find<QRadioButton>(&page, 1258)->click();
    ASSERT_TRUE(page.OnOK());
    EXPECT_EQ(bundle.m_nColorMode, 1);
    EXPECT_TRUE(ReadSetFile(QStringLiteral("机械"), QStringLiteral("PdfConvertConfig.xml"))
                    .contains("<ColorMode>0</ColorMode>"));
}

TEST_F(PdfSetDlgTest, MarginsLargerThanTheSheetAreRefused)
{
    CPDFSetDlg page(nullptr);
    page.LoadPage();
    Find<QRadioButton>(&page, 1213)->click();
    Type(page, 1238, QStringLiteral("150"));
    Type(page, 1241, QStringLiteral("60"));
    // A copy, not a reference, so that Compare can show with 0 that a refused OK changed no
    // compared field.
    const CPdfConvertConfig before = MainUserPreference::m_cPdfConvertConfig;
    EXPECT_FALSE(page.OnOK());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], OutputStrings::Text(OutputStrings::kMarginsTooLarge));
    EXPECT_EQ(MainUserPreference::m_cPdfConvertConfig.Compare(before), 0u);
    // Without a given sheet the margins cannot be checked against one, but a margin that no stored value
    // holds is refused all the same rather than wrapped.
    Find<QRadioButton>(&page, 1214)->click();
    // 1e400 is beyond the range of a double. -429496729.6 mm is -4294967296 tenths, exactly -2^32,
    // which would wrap to a harmless looking 0 in 32 bits.
    for (const char* pszText : {"1e400", "-429496729.6"})
    {
        SCOPED_TRACE(pszText);
        m_messages.clear();
        Type(page, 1238, QString::fromLatin1(pszText));
        EXPECT_FALSE(page.OnOK());
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0], OutputStrings::Text(OutputStrings::kMarginsTooLarge));
        EXPECT_EQ(MainUserPreference::m_cPdfConvertConfig.Compare(before), 0u);
    }
    // The 60 typed into 1241 is still there. The same pair of margins that was refused with a
    // given sheet passes now that 1214 is chosen.
    Type(page, 1238, QStringLiteral("150"));
    EXPECT_TRUE(page.OnOK());
}

TEST_F(PdfSetDlgTest, WatermarksAreTakenOnlyAfterOk)
{
    CPDFSetDlg page(nullptr);
    page.LoadPage();
    // Rejecting comes first, so the count has to stay 0 and then reach 1. If a rejected dialog
    // left its watermark behind, the second round would find 2.
    for (const bool bAccept : {false, true})
    {
        // The click below does not return until the modal dialog is closed, so the closing step is
        // queued beforehand and runs inside the dialog's own event loop. Queued after the click,
        // it would never be reached.
        QTimer::singleShot(0,
                           [bAccept]
                           {
                               auto* pDlg =
                                   qobject_cast<CWaterMarkSettingsDlg*>(QApplication::activeModalWidget());
                               ASSERT_NE(pDlg, nullptr);
                               pDlg->Tabs()->AddWaterMark();
                               bAccept ? pDlg->accept() : pDlg->reject();
                           });
        Find<QPushButton>(&page, 1274)->click();
        EXPECT_EQ(page.Config().GetWaterMarkListSize(), bAccept ? 1 : 0);
    }
    ASSERT_TRUE(page.OnOK());
    // This has to be an ASSERT, as the next check reads entry 0.
    ASSERT_EQ(MainUserPreference::m_cPdfConvertConfig.GetWaterMarkListSize(), 1);
    EXPECT_EQ(MainUserPreference::m_cPdfConvertConfig.GetWaterMarkAt(0)->m_strConfigName,
              QStringLiteral("新配置"));
}

TEST_F(PdfSetDlgTest, PictureWithChineseTexts)
{
    CPDFSetDlg page(nullptr);
    page.LoadPage();
    DialogTest::Grab(page, QStringLiteral("PDFSetDlg"));
}
