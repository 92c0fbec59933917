/*
 * Drives the plot settings page through its widgets and checks the three outcomes of OnOK:
 * eConfirmed stores, eStopped keeps the page open for correction, and eCancelled gives up without
 * storing. The page works on two things together, the print settings and the list of candidate
 * papers, and they go to MainUserPreference, to a named set's files or to the host's bundle
 * objects. The tests prepare the stored settings, call LoadPage, edit and then call OnOK. Sizes
 * are stored in tenths of a millimetre and gaps in whole millimetres, whatever unit the page
 * shows.
 */
#include "corvane/dialogs/output/PltSetDlg.h"
#include "corvane/dialogs/output/DialogControls.h"
#include "corvane/dialogs/output/PaperListDlg.h"
#include "tests/corvane/dialogs/output/DialogTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>

namespace
{
using DialogControls::Find;

class PltSetDlgTest : public DialogTestBase
{
protected:
    void SetUp() override
    {
        DialogTestBase::SetUp();
        // Code, width and length describe the same A4 sheet, 2100 by 2970 tenths of a millimetre,
        // so the page starts from a consistent printer and paper. Tests that refuse input rely on
        // the 9 to show that nothing was overwritten.
        CPrintSettingConfig& c = MainUserPreference::m_cPrintSettingConfig;
        c.m_strPrinterName = QStringLiteral("Plotter");
        c.m_nPaperSize = 9;
        c.m_nPaperWidth = 2100;
        c.m_nPaperLength = 2970;
    }
    void Type(QWidget& page, int nId, const QString& strText)
    {
        auto* pEdit = Find<QLineEdit>(&page, nId);
        pEdit->setText(strText);
        // Sent by hand because setText does not emit the signals of a user's edit, and the page
        // may react to either one.
        Q_EMIT pEdit->textEdited(strText);
        Q_EMIT pEdit->editingFinished();
    }
    void ChoosePaper(QWidget& page, const QString& strPaper)
    {
        auto* pCombo = Find<QComboBox>(&page, 1162);
        // findText gives -1 for a text that is not listed, and setCurrentIndex(-1) then clears the
        // selection. Callers therefore have to name a paper that the selected printer offers.
        pCombo->setCurrentIndex(pCombo->findText(strPaper));
    }
};
} // namespace

TEST_F(PltSetDlgTest, LoadsOnceAndOkCopiesSettingsAndPapersIntoTheDefaults)
{
    CPltSetDlg page(nullptr);
    Find<QRadioButton>(&page, 1153)->click();
    page.LoadPage();
    EXPECT_TRUE(Find<QRadioButton>(&page, 1152)->isChecked())
        << "a unit click before loading changes nothing";
    EXPECT_EQ(Find<QComboBox>(&page, 1159)->currentText(), QStringLiteral("Plotter"));
    EXPECT_EQ(Find<QLineEdit>(&page, 1164)->text(), QStringLiteral("210.0"));
    EXPECT_TRUE(Find<QRadioButton>(&page, 1156)->isChecked());
    // The page is never shown here, so isVisible would be false for every child. isVisibleTo tells
    // whether the widget would appear if the page did.
    EXPECT_FALSE(page.PaperTable()->isVisibleTo(&page));
    ASSERT_EQ(page.PaperTable()->rowCount(), 1) << "an empty list gets the chosen paper";
    EXPECT_EQ(page.PaperTable()->item(0, 1)->text(), QStringLiteral("Plotter"));
    Type(page, 1175, QStringLiteral("7"));
    Find<QCheckBox>(&page, 1273)->setChecked(true);
    // The 7 typed above has to survive this call: were the page filled again from the stored
    // settings, the edit would be lost.
    page.LoadPage();
    EXPECT_EQ(Find<QLineEdit>(&page, 1175)->text(), QStringLiteral("7")) << "a second load changes nothing";
    ASSERT_EQ(page.OnOK(), CPltSetDlg::eConfirmed);
    const CPrintSettingConfig& d = MainUserPreference::m_cPrintSettingConfig;
    EXPECT_EQ(d.m_nHGap, 7);
    EXPECT_EQ(d.m_bPrintToPltFile, 1);
    EXPECT_EQ(d.m_nPrinterOption, 0);
    EXPECT_EQ(d.m_nPaperSize, 9);
    // The candidate list began empty. The row that loading added for the chosen paper is stored by
    // OK along with the settings.
    ASSERT_EQ(MainUserPreference::m_cCandidatePaperList.GetSize(), 1);
    EXPECT_EQ(MainUserPreference::m_cCandidatePaperList.GetAt(0).m_strName, QStringLiteral("A4"));
}

TEST_F(PltSetDlgTest, ImperialGapStepsAndInsets)
{
    MainUserPreference::m_cPrintSettingConfig.m_nUnitsSystem = 0;
    MainUserPreference::m_cPrintSettingConfig.m_nHGap = 0;
    MainUserPreference::m_cPrintSettingConfig.m_nVGap = 78;
    CPltSetDlg page(nullptr);
    page.LoadPage();
    auto* pH = Find<QScrollBar>(&page, 1176);
    auto* pV = Find<QScrollBar>(&page, 1179);
    EXPECT_EQ(Find<QLineEdit>(&page, 1175)->text(), QStringLiteral("0.00"));
    // Raising the scroll bar value raises the gap and lowering it lowers the gap. One step up and
    // two down would end below zero, so the last one has to stop at 0.00.
    pH->setValue(pH->value() + 1);
    pH->setValue(pH->value() - 1);
    pH->setValue(pH->value() - 1);
    EXPECT_EQ(Find<QLineEdit>(&page, 1175)->text(), QStringLiteral("0.00")) << "no step below 0.00";
    Find<QLineEdit>(&page, 1178)->setText(QStringLiteral("3.15"));
    // The mirror case at the upper end: one step down and two up, where the second has to stop at
    // 3.15.
    pV->setValue(pV->value() - 1);
    pV->setValue(pV->value() + 1);
    pV->setValue(pV->value() + 1);
    EXPECT_EQ(Find<QLineEdit>(&page, 1178)->text(), QStringLiteral("3.15")) << "no step above 3.15";

    Find<QPushButton>(&page, 1056)->click();
    EXPECT_TRUE(Find<QLineEdit>(&page, 1211)->isVisibleTo(&page));
    EXPECT_FALSE(Find<QLineEdit>(&page, 1183)->isVisibleTo(&page));
    Type(page, 1211, QStringLiteral("1"));
    // 1 inch shows as 25.40 mm and comes back as 1.00, so changing the unit loses nothing here.
    // The cut to whole millimetres happens on OK, where 25.4 mm becomes 25 mm, stored as 250.
    Find<QRadioButton>(&page, 1152)->click();
    EXPECT_EQ(Find<QLineEdit>(&page, 1211)->text(), QStringLiteral("25.40"));
    Find<QRadioButton>(&page, 1153)->click();
    EXPECT_EQ(Find<QLineEdit>(&page, 1211)->text(), QStringLiteral("1.00"));
    EXPECT_EQ(Find<QLabel>(&page, 1184)->text(), QStringLiteral("inch"));
    ASSERT_EQ(page.OnOK(), CPltSetDlg::eConfirmed);
    // 3.15 * 25.4 = 80.01, cut to a gap of 80 whole millimetres.
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_nVGap, 80) << "3.15 inch";
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_nTopDeflate, 250) << "whole millimetres";
}

TEST_F(PltSetDlgTest, BadInputStopsAndNothingIsStored)
{
    // Each row is meant to fail for one reason. "Plotter" takes sheets up to 914 by 1500 mm, so
    // 400 by 300 is refused for being wider than long, not for its size. "Office" takes up to 297
    // by 420 mm, so 298 and 421 are each one millimetre too much while the other side fits. A null
    // margin leaves the margin widgets as they were loaded.
    const struct
    {
        const char* pszCase;
        const char* pszPrinter;
        const char* pszWidth;
        const char* pszLength;
        const char* pszMargin;
        int nMessage;
    } cases[] = {
        {"landscape typed", "Plotter", "400", "300", nullptr, 40753},
        {"wider than the printer takes", "Office", "298", "400", nullptr, 40749},
        {"longer than the printer takes", "Office", "200", "421", nullptr, 40750},
        {"zero width", "Plotter", "0", "300", nullptr, 40751},
        {"margins larger than the paper", "Plotter", "200", "300", "150", OutputStrings::kMarginsTooLarge},
        {"a margin no int holds, not wrapped to a small one", "Plotter", "200", "300", "-429496729.6",
         OutputStrings::kMarginsTooLarge},
        {"a margin beyond any number", "Plotter", "200", "300", "1e400", OutputStrings::kMarginsTooLarge},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.pszCase);
        m_messages.clear();
        // A new page for every row, because a page loads only once and would carry the previous
        // row's edits along.
        CPltSetDlg page(nullptr);
        page.LoadPage();
        auto* pPrinters = Find<QComboBox>(&page, 1159);
        // Printer, custom paper and sizes are set in this order, since choosing a printer or a
        // paper can bring in dimensions of its own and replace typed ones.
        pPrinters->setCurrentIndex(pPrinters->findText(QString::fromLatin1(k.pszPrinter)));
        ChoosePaper(page, QStringLiteral("最大自定义纸张"));
        Type(page, 1164, QString::fromLatin1(k.pszWidth));
        Type(page, 1166, QString::fromLatin1(k.pszLength));
        if (k.pszMargin)
        {
            Find<QCheckBox>(&page, 1181)->setChecked(true);
            Type(page, 1189, QString::fromLatin1(k.pszMargin));
            Type(page, 1192, QString::fromLatin1(k.pszMargin));
        }
        EXPECT_EQ(page.OnOK(), CPltSetDlg::eStopped);
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0], OutputStrings::Text(k.nMessage));
        // Both targets are checked, as storing the settings before a later check fails would leave
        // them out of step with the paper list.
        EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_nPaperSize, 9);
        EXPECT_EQ(MainUserPreference::m_cCandidatePaperList.GetSize(), 0);
    }

    m_messages.clear();
    CPltSetDlg page(nullptr);
    page.LoadPage();
    // The message for a malformed width comes when the edit ends, without waiting for OK.
    Type(page, 1164, QStringLiteral("2x"));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], QStringLiteral("请输入合理的宽度值！"));
    // The printer disappears after loading while the page still shows its name, so OK has to look
    // it up again instead of relying on the list it was filled from.
    m_pSpooler->printers.erase("Plotter");
    EXPECT_EQ(page.OnOK(), CPltSetDlg::eStopped);
    // The width message is still in the list, hence back() and not the first entry.
    EXPECT_EQ(m_messages.back(), QStringLiteral("打印机“Plotter”已不存在，请重新选择打印机！"));
    EXPECT_EQ(MainUserPreference::m_cCandidatePaperList.GetSize(), 0);
}

TEST_F(PltSetDlgTest, SeveralPrintersWithNoPaperCheckedAsksAndStoresNothing)
{
    CPltSetDlg page(nullptr);
    page.LoadPage();
    Find<QRadioButton>(&page, 1157)->click();
    EXPECT_TRUE(page.PaperTable()->isVisibleTo(&page));
    EXPECT_FALSE(Find<QComboBox>(&page, 1159)->isVisibleTo(&page));
    EXPECT_FALSE(Find<QCheckBox>(&page, 1181)->isEnabled());
    // The table holds a single row, so clearing its box leaves no paper chosen at all.
    page.PaperTable()->item(0, 0)->setCheckState(Qt::Unchecked);
    // m_nAnswer is the reply the message box will give. Cancel returns to the page with eStopped,
    // while OK closes it with eCancelled; neither one stores the switch to several printers.
    m_nAnswer = COutputMessage::eAnswerCancel;
    EXPECT_EQ(page.OnOK(), CPltSetDlg::eStopped);
    m_nAnswer = COutputMessage::eAnswerOk;
    EXPECT_EQ(page.OnOK(), CPltSetDlg::eCancelled);
    ASSERT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(m_messages[0], QStringLiteral("没有选择打印机，确定要关闭设置窗口吗？"));
    EXPECT_EQ(MainUserPreference::m_cCandidatePaperList.GetSize(), 0);
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_nPrinterOption, 0);
}

TEST_F(PltSetDlgTest, NamedSetIsSavedAndBundleTakesTheEdits)
{
    // "Office" with Letter differs from the fixture's "Plotter" with A4, so seeing it on the page
    // proves that the set was loaded and not the defaults.
    CPrintSettingConfig stored;
    stored.m_strPrinterName = QStringLiteral("Office");
    stored.m_nPaperSize = 1;
    stored.m_nPaperWidth = 2159;
    stored.m_nPaperLength = 2794;
    stored.Save(QStringLiteral("机械"));
    CSettingsPageHost host;
    host.m_strSetName = QStringLiteral("机械");
    CPrintSettingConfig bundlePrint;
    // m_bKeepInBundle is not set yet: loading fills this bundle all the same, but OK still writes
    // the set's files and the defaults.
    host.m_pBundlePrint = &bundlePrint;
    {
        CPltSetDlg page(&host);
        page.LoadPage();
        EXPECT_EQ(bundlePrint.m_strPrinterName, QStringLiteral("Office"))
            << "the bundle gets the loaded settings";
        EXPECT_EQ(Find<QComboBox>(&page, 1162)->currentText(), QStringLiteral("Letter"));
        Find<QRadioButton>(&page, 1196)->click();
        ASSERT_EQ(page.OnOK(), CPltSetDlg::eConfirmed);
    }
    EXPECT_TRUE(ReadSetFile(QStringLiteral("机械"), QStringLiteral("PrintSettingConfig.xml"))
                    .contains("<ColorMode>1</ColorMode>"));
    EXPECT_TRUE(
        ReadSetFile(QStringLiteral("机械"), QStringLiteral("CandidatePaperList.xml")).contains("Letter"));
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_nColorMode, 1);

    // From here on OK changes the two bundle objects. Color mode 2 goes into the bundle, and the
    // set's file keeps the 1 that the first page wrote.
    CCandidatePaperList bundlePapers;
    host.m_bKeepInBundle = true;
    host.m_pBundlePapers = &bundlePapers;
    CPltSetDlg page(&host);
    page.LoadPage();
    Find<QRadioButton>(&page, 1197)->click();
    ASSERT_EQ(page.OnOK(), CPltSetDlg::eConfirmed);
    EXPECT_EQ(bundlePrint.m_nColorMode, 2);
    EXPECT_EQ(bundlePapers.GetSize(), 1);
    EXPECT_TRUE(ReadSetFile(QStringLiteral("机械"), QStringLiteral("PrintSettingConfig.xml"))
                    .contains("<ColorMode>1</ColorMode>"));
}

TEST_F(PltSetDlgTest, PaperListDialogRowsComeBackInInches)
{
    MainUserPreference::m_cPrintSettingConfig.m_nUnitsSystem = 0;
    CPltSetDlg page(nullptr);
    page.LoadPage();
    for (const bool bAccept : {false, true})
    {
        // EditPaperList blocks while its modal dialog is open, so the steps inside the dialog have
        // to be queued before the call.
        QTimer::singleShot(0,
                           [bAccept]
                           {
                               auto* pDlg = qobject_cast<CSetPageSizeDlg*>(QApplication::activeModalWidget());
                               ASSERT_NE(pDlg, nullptr);
                               pDlg->Editor().Add();
                               bAccept ? pDlg->accept() : pDlg->reject();
                           });
        page.EditPaperList();
        // The table starts with one row. A rejected dialog must not add the new paper, an accepted
        // one adds exactly one.
        EXPECT_EQ(page.PaperTable()->rowCount(), bAccept ? 2 : 1);
    }
    EXPECT_EQ(page.PaperTable()->horizontalHeaderItem(3)->text(), QStringLiteral("宽(inch)"));
    // The added row is 210 mm wide: 210 / 25.4 = 8.268, shown with two decimals.
    EXPECT_EQ(page.PaperTable()->item(1, 3)->text(), QStringLiteral("8.27"));
}

TEST_F(PltSetDlgTest, PictureWithChineseTexts)
{
    CPltSetDlg page(nullptr);
    page.LoadPage();
    DialogTest::Grab(page, QStringLiteral("PltSetDlg"));
}
