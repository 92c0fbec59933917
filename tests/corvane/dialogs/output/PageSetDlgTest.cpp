/*
 * Works the page settings dialog through its controls, found by number or by object name, over the
 * static preferences. Each test seeds the preferences or the fake spooler, then opens the dialog,
 * types or clicks, and ends it with accept() or reject(). An accepted dialog is checked in the
 * preferences, in the stored XML and in places in the registry store; a refused one against the
 * snapshot taken in SetUp. The printers of the fake spooler decide which papers are offered and
 * which sizes pass.
 */
#include "corvane/dialogs/output/PageSetDlg.h"
#include "corvane/dialogs/output/DialogControls.h"
#include "corvane/printing/QueueSpread.h"
#include "corvane/shell/LogManager.h"
#include "tests/corvane/dialogs/output/DialogTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using DialogControls::Find;

// The dialog over defaults set by each test: printer "Office", A4, the given print settings.
class PageSetDlgTest : public DialogTestBase
{
protected:
    void SetUp() override
    {
        DialogTestBase::SetUp();
        CPrintSettingConfig& c = MainUserPreference::m_cPrintSettingConfig;
        c.m_strPrinterName = QStringLiteral("Office");
        // Code 9 is A4, and the sides are in tenths of a millimetre: 2100 is shown as 210.0.
        c.m_nPaperSize = 9;
        c.m_nPaperWidth = 2100;
        c.m_nPaperLength = 2970;
        // Written out first so that there are files to compare with. The change count is read
        // after this write, which therefore does not count as a change made by the dialog.
        MainUserPreference::writeToRegistry();
        m_storedPrint = Stored("PrintSettingConfig.xml");
        m_storedPapers = Stored("CandidatePaperList.xml");
        m_nChanges = m_pStore->m_nChanges;
    }
    QLineEdit* Edit(CPageSetDlg& dlg, int nId) { return Find<QLineEdit>(&dlg, nId); }
    // Enters text as a user would. Qt emits neither textEdited nor editingFinished for setText, so
    // both are sent by hand, in the order in which typing and leaving the edit produce them.
    void Type(CPageSetDlg& dlg, int nId, const QString& strText)
    {
        QLineEdit* pEdit = Edit(dlg, nId);
        pEdit->setText(strText);
        Q_EMIT pEdit->textEdited(strText);
        Q_EMIT pEdit->editingFinished();
    }
    // To be called before ChoosePaper, because the papers offered depend on the printer. A name
    // that is not in the box gives index -1, which leaves the box without a choice.
    void ChoosePrinter(CPageSetDlg& dlg, const char* pszPrinter)
    {
        auto* pCombo = Find<QComboBox>(&dlg, 1159);
        pCombo->setCurrentIndex(pCombo->findText(QString::fromLatin1(pszPrinter)));
    }
    void ChoosePaper(CPageSetDlg& dlg, const QString& strPaper)
    {
        auto* pCombo = Find<QComboBox>(&dlg, 1162);
        pCombo->setCurrentIndex(pCombo->findText(strPaper));
    }
    // Compares the files byte for byte, the store's change count and three values in memory. The
    // paper code 9 comes from SetUp, while the gap of 2 and the empty candidate list are what a
    // test has to leave alone before calling this.
    void ExpectNothingStored()
    {
        EXPECT_EQ(Stored("PrintSettingConfig.xml"), m_storedPrint);
        EXPECT_EQ(Stored("CandidatePaperList.xml"), m_storedPapers);
        EXPECT_EQ(m_pStore->m_nChanges, m_nChanges);
        EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_nPaperSize, 9);
        EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_nHGap, 2);
        EXPECT_EQ(MainUserPreference::m_cCandidatePaperList.GetSize(), 0);
    }

    QByteArray m_storedPrint;
    QByteArray m_storedPapers;
    int m_nChanges = 0;
};
} // namespace

// Seeds values outside their limits and types others, then checks that OK brings them all into
// range: precision 5 becomes 10, quality 3 becomes 0, the length limit 5000 becomes 3200, and the
// gaps 100 and -4 become 80 and 0.
TEST_F(PageSetDlgTest, OkLimitsAndWritesDefaultsStoreAndLastSettings)
{
    CPrintSettingConfig& c = MainUserPreference::m_cPrintSettingConfig;
    c.m_nPrintPrecision = 5;
    c.m_nPrintQuality = 3;
    c.m_nPaperLengthLimit = 5000;
    // Task type 1 is output to PDF files, which decides where the colour mode chosen below is
    // stored.
    MainUserPreference::m_nTaskType = 1;
    CPageSetDlg dlg;
    EXPECT_TRUE(Find<QRadioButton>(&dlg, 1205)->isChecked()) << "precision 5 shows as low";
    EXPECT_EQ(Find<QComboBox>(&dlg, 1200)->currentIndex(), 0);
    EXPECT_EQ(Find<QLabel>(&dlg, 1202)->text(), QStringLiteral("0.10MM"));
    EXPECT_FALSE(Edit(dlg, 1164)->isEnabled()) << "a listed paper's size is not typed";
    EXPECT_EQ(Edit(dlg, 1164)->text(), QStringLiteral("210.0"));

    Type(dlg, 1175, QStringLiteral("100"));
    Type(dlg, 1178, QStringLiteral("-4"));
    // These two check boxes together give the rehandle option 3 checked below.
    Find<QCheckBox>(&dlg, 1182)->setChecked(true);
    Find<QCheckBox>(&dlg, 1185)->setChecked(true);
    // Radio 1135 is the roll, stored as media type 0; 1136 is the sheets.
    Find<QRadioButton>(&dlg, 1135)->click();
    // The colour radios run from 1195 for mode 0 to 1197 for mode 2, so this chooses 2.
    Find<QRadioButton>(&dlg, 1197)->click();
    ChoosePaper(dlg, QStringLiteral("Letter"));
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted) << (m_messages.empty() ? "" : m_messages[0].toStdString());

    EXPECT_EQ(c.m_nHGap, 80);
    EXPECT_EQ(c.m_nVGap, 0);
    EXPECT_EQ(c.m_nPrintPrecision, 10);
    EXPECT_EQ(c.m_nPrintQuality, 0);
    EXPECT_EQ(c.m_nPaperLengthLimit, 3200);
    EXPECT_EQ(c.m_nMediaType, 0);
    // The task's output is PDF files: the colour mode chosen is theirs.
    EXPECT_EQ(MainUserPreference::m_cPdfConvertConfig.m_nColorMode, 2);
    EXPECT_EQ(c.m_nColorMode, 0);
    // Letter has code 1. The spooler gives its sides in hundredths of a millimetre, 21590 by
    // 27940, and the settings keep tenths, so 2159 by 2794.
    EXPECT_EQ(c.m_nPaperSize, 1);
    EXPECT_EQ(c.m_nPaperWidth, 2159);
    EXPECT_EQ(c.m_nPaperLength, 2794);
    EXPECT_EQ(static_cast<int>(MainUserPreference::m_nFileRehandleOption), 3);
    EXPECT_EQ(static_cast<int>(MainUserPreference::m_nTaskType), 1);
    // An empty candidate list gets the chosen printer and paper, on the chosen roll.
    ASSERT_EQ(MainUserPreference::m_cCandidatePaperList.GetSize(), 1);
    const CCandidatePaper& paper = MainUserPreference::m_cCandidatePaperList.GetAt(0);
    EXPECT_EQ(paper.m_strPrinter, QStringLiteral("Office"));
    EXPECT_EQ(paper.m_strName, QStringLiteral("Letter"));
    EXPECT_EQ(paper.m_nMediaType, 0);

    const QByteArray stored = Stored("PrintSettingConfig.xml");
    EXPECT_TRUE(stored.contains("<HGap>80</HGap>")) << stored.constData();
    EXPECT_TRUE(stored.contains("<PaperSize>1</PaperSize>"));
    EXPECT_TRUE(Stored("CandidatePaperList.xml").contains("Office"));
    QvRegValue value;
    // Only the presence of the value in the registry store is checked here, not its content.
    EXPECT_EQ(m_pStore->QueryValue(QvRegRoot::CurrentUser,
                                   QStringLiteral("Software\\Brelmont\\Profiles\\Default\\Config"),
                                   QStringLiteral("FileRehandleOption"), value),
              kRegOk);
}

TEST_F(PageSetDlgTest, BadSizesAndMarginsAreRefusedAndNothingIsStored)
{
    // Sizes are typed in millimetres, and the message tells which check stopped the dialog. The
    // sides are first put in order, the smaller as the width: 100 by 0 becomes 0 by 100 and is
    // reported as a zero width, while -5 by 0 is already in order and is reported for its length.
    // Office takes A3 at most, about 297.0 by 420.2, so 298 and 421 are just too much.
    const struct
    {
        const char* pszCase;
        const char* pszPrinter;
        const char* pszWidth;
        const char* pszLength;
        // A null leaves the margins alone. 60 here and the 40 typed below add up to the paper's
        // whole width of 100. In tenths, -429496729.6 is -4294967296, which a 32-bit int would
        // wrap to 0, and 300000000 is three thousand million, above the largest int. 1e400 is
        // beyond a double. The range is checked even with the margins off.
        const char* pszMargin; // typed as the left margin, with the margins on or off
        bool bMarginsOn;
        int nMessage;
    } cases[] = {
        {"wider than A4", "Plotter", "220.1", "300", nullptr, false, 288},
        {"zero width", "Plotter", "0", "300", nullptr, false, 286},
        {"zero length is exchanged first and found as zero width", "Plotter", "100", "0", nullptr, false,
         286},
        {"zero length after a negative width", "Plotter", "-5", "0", nullptr, false, 285},
        {"wider than the printer takes", "Office", "298", "400", nullptr, false, 254},
        {"longer than the printer takes", "Office", "200", "421", nullptr, false, 255},
        {"margins larger than the paper", "Plotter", "100", "200", "60", true,
         OutputStrings::kMarginsTooLarge},
        {"a margin no int holds, not wrapped to a small one", "Plotter", "100", "200", "-429496729.6", true,
         OutputStrings::kMarginsTooLarge},
        {"a margin beyond any number", "Plotter", "100", "200", "1e400", true,
         OutputStrings::kMarginsTooLarge},
        {"a margin no int holds while the margins are off", "Plotter", "100", "200", "300000000", false,
         OutputStrings::kMarginsTooLarge},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.pszCase);
        m_messages.clear();
        CPageSetDlg dlg;
        ChoosePrinter(dlg, k.pszPrinter);
        // The custom entry is the one that opens the size edits; with a listed paper they are
        // disabled, as the assertion below would show.
        ChoosePaper(dlg, QStringLiteral("最大自定义纸张"));
        ASSERT_TRUE(Edit(dlg, 1164)->isEnabled());
        Type(dlg, 1164, QString::fromLatin1(k.pszWidth));
        Type(dlg, 1166, QString::fromLatin1(k.pszLength));
        if (k.pszMargin)
        {
            // Set before the margins are typed, so each case enters them with the margins already
            // on or off.
            Find<QCheckBox>(&dlg, 1181)->setChecked(k.bMarginsOn);
            Type(dlg, 1189, QString::fromLatin1(k.pszMargin));
            Type(dlg, 1192, QStringLiteral("40"));
        }
        // A valid edit beside the bad one: if a refused OK stored part of the input, the gap would
        // be 9 and no longer 2.
        Type(dlg, 1175, QStringLiteral("9"));
        dlg.accept();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        // Exactly one message, so the checks stop at the first one that fails.
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0], OutputStrings::Text(k.nMessage));
        EXPECT_FALSE(m_messages[0].isEmpty());
        // The typed values stay in the dialog.
        EXPECT_EQ(Edit(dlg, 1164)->text(), QString::fromLatin1(k.pszWidth));
        ExpectNothingStored();
    }
}

// Typed as 300 by 220, the sides are exchanged to 220 by 300. A width of 220.0 is still accepted,
// while the 220.1 of the test above is refused.
TEST_F(PageSetDlgTest, WidestAllowedCustomPaperAndSwappedSidesPass)
{
    CPageSetDlg dlg;
    ChoosePrinter(dlg, "Plotter");
    ChoosePaper(dlg, QStringLiteral("最大自定义纸张"));
    Type(dlg, 1164, QStringLiteral("300"));
    Type(dlg, 1166, QStringLiteral("220"));
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted) << (m_messages.empty() ? "" : m_messages[0].toStdString());
    // 256 is the code stored for a size that was typed.
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_nPaperSize, 256);
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_nPaperWidth, 2200);
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_nPaperLength, 3000);
}

TEST_F(PageSetDlgTest, BadSizeTextIsReported)
{
    CPageSetDlg dlg;
    ChoosePrinter(dlg, "Plotter");
    ChoosePaper(dlg, QStringLiteral("最大自定义纸张"));
    // The text is checked when the edit is left, before any OK, and is reported once although two
    // signals are sent.
    Type(dlg, 1164, QStringLiteral("2-1"));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], QStringLiteral("数据非法"));
}

TEST_F(PageSetDlgTest, UnitsConvertShownAndTypedValues)
{
    CPrintSettingConfig& c = MainUserPreference::m_cPrintSettingConfig;
    // Turned on before the dialog opens, so that the margins typed below count.
    c.m_bAdditionalMargin = 1;
    c.m_nPrintPrecision = 60;
    CPageSetDlg dlg;
    EXPECT_TRUE(Find<QRadioButton>(&dlg, 1203)->isChecked()) << "precision 60 shows as high";
    // Switches the dialog to inches: 210 / 25.4 gives 8.27, and the gap of 2 mm gives 0.08.
    Find<QRadioButton>(&dlg, 1153)->click();
    EXPECT_EQ(Edit(dlg, 1164)->text(), QStringLiteral("8.27"));
    EXPECT_EQ(Edit(dlg, 1175)->text(), QStringLiteral("0.08"));
    EXPECT_EQ(Edit(dlg, 1183)->text(), QStringLiteral("0.04"));
    EXPECT_EQ(Find<QLabel>(&dlg, 1167)->text(), QStringLiteral("inch"));
    EXPECT_EQ(Find<QCheckBox>(&dlg, 1181)->text(), QStringLiteral("附加页边距(inch)"));
    EXPECT_EQ(Find<QLabel>(&dlg, 1202)->text(), QStringLiteral("0.001inch"));
    // 0.5 inch is 12.7 mm and is kept in tenths, so 127. The gap is kept in whole millimetres, so
    // 0.2 inch, or 5.08 mm, becomes 5.
    Type(dlg, 1189, QStringLiteral("0.5"));
    Type(dlg, 1175, QStringLiteral("0.2"));
    // The label fits a step of 1/precision mm: 1/17 mm is about 0.0023 inch, shown as 0.002, and
    // 1/60 mm is about 0.0007 inch, shown as 0.001.
    Find<QRadioButton>(&dlg, 1204)->click();
    EXPECT_EQ(Find<QLabel>(&dlg, 1202)->text(), QStringLiteral("0.002inch"))
        << "a click writes in the units shown";
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(c.m_nUnitsSystem, 0);
    EXPECT_EQ(c.m_nALMargin, 127);
    EXPECT_EQ(c.m_nHGap, 5);
    EXPECT_EQ(c.m_nPrintPrecision, 17);
    EXPECT_TRUE(Stored("PrintSettingConfig.xml").contains("<UnitsSystem>0</UnitsSystem>"));
}

TEST_F(PageSetDlgTest, LineWidthModes)
{
    MainUserPreference::m_cPrintSettingConfig.m_nLineWithScale = -50;
    CPageSetDlg dlg;
    EXPECT_TRUE(Find<QRadioButton>(&dlg, 1207)->isChecked());
    EXPECT_FALSE(Edit(dlg, 1209)->isEnabled());
    EXPECT_EQ(Edit(dlg, 1209)->text(), QStringLiteral("1.00"));
    Find<QRadioButton>(&dlg, 1208)->click();
    // State() is what the dialog has gathered so far, so the effect of a click can be seen without
    // OK.
    EXPECT_EQ(dlg.State().m_cPrintSettingConfig.m_nLineWithScale, 50);
    Type(dlg, 1209, QStringLiteral("1.5"));
    EXPECT_EQ(dlg.State().m_cPrintSettingConfig.m_nLineWithScale, 75);
}

TEST_F(PageSetDlgTest, CancelDiscardsEveryEdit)
{
    {
        // The dialog lives in its own block, so its destruction lies before the checks as well.
        CPageSetDlg dlg;
        Type(dlg, 1175, QStringLiteral("30"));
        ChoosePaper(dlg, QStringLiteral("A3"));
        Find<QCheckBox>(&dlg, 1182)->setChecked(true);
        Find<QRadioButton>(&dlg, 1153)->click();
        dlg.reject();
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    ExpectNothingStored();
    // The units were switched to inches, value 0, in the dialog; the stored 1 has to survive.
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_nUnitsSystem, 1);
    EXPECT_EQ(static_cast<int>(MainUserPreference::m_nFileRehandleOption),
              MainUserPreference::m_nFileRehandleOption.Default());
}

// The candidate papers are the user's own list: OK changes none of them, whatever printer, paper and media
// it chose, and removes none (the former printer's, those of no printer). Only an empty list gets its one
// paper: the chosen printer and paper, a roll.
TEST_F(PageSetDlgTest, OkKeepsTheCandidatePapersTheUserListed)
{
    struct Paper
    {
        const char* pszPrinter;
        const char* pszName;
        int nMediaType;
    };
    // One roll paper of the chosen printer, one sheet paper of no printer and one roll paper of
    // another printer.
    const std::vector<Paper> listed = {{"Office", "A4", 0}, {"", "A4", 1}, {"Plotter", "A1", 0}};
    const struct
    {
        const char* pszCase;
        std::vector<Paper> before;
        const char* pszPrinter;
        const char* pszPaper;
        bool bRoll;
        // The first two cases click the sheets and still expect media type 0, so the paper put
        // into an empty list is a roll whatever was clicked.
        std::vector<Paper> after;
    } cases[] = {
        {"an empty list, another printer chosen", {}, "Plotter", "A4", false, {{"Plotter", "A4", 0}}},
        {"an empty list, another paper chosen", {}, "Office", "Letter", false, {{"Office", "Letter", 0}}},
        {"another printer chosen", listed, "Plotter", "A4", false, listed},
        {"the same printer, a paper not listed", listed, "Office", "Letter", true, listed},
        {"a listed roll paper chosen as sheets", listed, "Office", "A4", false, listed},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.pszCase);
        // Put back in each round, because the OK of the round before may have stored the Plotter.
        MainUserPreference::m_cPrintSettingConfig.m_strPrinterName = QStringLiteral("Office");
        // A reference, so after OK it shows the list as the dialog left it.
        CCandidatePaperList& papers = MainUserPreference::m_cCandidatePaperList;
        papers = CCandidatePaperList();
        for (const Paper& p : k.before)
        {
            CCandidatePaper paper;
            paper.m_strPrinter = QString::fromLatin1(p.pszPrinter);
            paper.m_strName = QString::fromLatin1(p.pszName);
            // Converted to std::string to compare the characters; == on two char pointers would
            // compare addresses. 9 is A4, 1 is Letter, and the A1 gets 256.
            paper.m_nSizeId = p.pszName == std::string("A4")       ? 9
                              : p.pszName == std::string("Letter") ? 1
                                                                   : 256;
            paper.m_nMediaType = p.nMediaType;
            papers.Add(paper);
        }
        CPageSetDlg dlg;
        ChoosePrinter(dlg, k.pszPrinter);
        ChoosePaper(dlg, QString::fromLatin1(k.pszPaper));
        Find<QRadioButton>(&dlg, k.bRoll ? 1135 : 1136)->click();
        dlg.accept();
        ASSERT_EQ(dlg.result(), QDialog::Accepted) << (m_messages.empty() ? "" : m_messages[0].toStdString());
        // From here to the end of the round listed means these strings and hides the papers of the
        // same name above. Each paper becomes one text such as "Office A4 0", so order, count and
        // content are compared together and a failure prints readably.
        std::vector<std::string> listed, expected;
        for (int i = 0; i < papers.GetSize(); ++i)
            listed.push_back((papers.GetAt(i).m_strPrinter + u' ' + papers.GetAt(i).m_strName + u' ' +
                              QString::number(papers.GetAt(i).m_nMediaType))
                                 .toStdString());
        for (const Paper& p : k.after)
            expected.push_back(std::string(p.pszPrinter) + ' ' + p.pszName + ' ' +
                               std::to_string(p.nMediaType));
        EXPECT_EQ(listed, expected);
    }
}

TEST_F(PageSetDlgTest, PrinterThatVanishedBeforeOkIsReported)
{
    CPageSetDlg dlg;
    ChoosePaper(dlg, QStringLiteral("Letter"));
    // Removed while the dialog is open: its boxes still offer the printer, and only the check made
    // on OK can find it gone.
    m_pSpooler->printers.erase("Office");
    dlg.accept();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], QStringLiteral("打印机“Office”已不存在，请重新选择打印机！"));
    // The Letter chosen above would have changed the paper code from 9 to 1.
    ExpectNothingStored();
}

// Without a printer to read (none installed, or the stored one gone) the paper shows "<无>" and cannot be
// chosen: OK keeps the stored paper instead of refusing sizes the user cannot change.
TEST_F(PageSetDlgTest, WithoutAPrinterOkKeepsTheStoredPaper)
{
    // The first case would fail the usual checks, as its width of 420.0 is above the 220.0 allowed
    // and is also the longer side. It has to come back as it was, neither refused nor exchanged.
    const struct
    {
        const char* pszCase;
        const char* pszStoredPrinter;
        int nCode;
        int nWidth;
        int nLength;
    } cases[] = {
        {"a new user on a machine without printers: the built-in custom paper, wider than A4", "", 256, 4200,
         2970},
        {"the user's printer gone with every other", "Office", 9, 2100, 2970},
    };
    // The default queue's name is cleared as well, so that nothing points to a printer that no
    // longer exists.
    m_pSpooler->printers.clear();
    m_pSpooler->strDefault.clear();
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.pszCase);
        m_messages.clear();
        CPrintSettingConfig& c = MainUserPreference::m_cPrintSettingConfig;
        c.m_strPrinterName = QString::fromLatin1(k.pszStoredPrinter);
        c.m_nPaperSize = k.nCode;
        c.m_nPaperWidth = k.nWidth;
        c.m_nPaperLength = k.nLength;
        CPageSetDlg dlg;
        EXPECT_EQ(Find<QComboBox>(&dlg, 1162)->currentText(), QStringLiteral("<无>"));
        // An edit that has nothing to do with the paper, to show that OK still stores the rest.
        Type(dlg, 1175, QStringLiteral("9"));
        dlg.accept();
        ASSERT_EQ(dlg.result(), QDialog::Accepted) << (m_messages.empty() ? "" : m_messages[0].toStdString());
        EXPECT_EQ(c.m_strPrinterName, QString::fromLatin1(k.pszStoredPrinter));
        EXPECT_EQ(c.m_nPaperSize, k.nCode);
        EXPECT_EQ(c.m_nPaperWidth, k.nWidth);
        EXPECT_EQ(c.m_nPaperLength, k.nLength);
        EXPECT_EQ(c.m_nHGap, 9);
    }
}

TEST_F(PageSetDlgTest, PictureWithChineseTexts)
{
    CPageSetDlg dlg;
    DialogTest::Grab(dlg, QStringLiteral("PageSetDlg"));
}

// The dialog fits a 1366 x 768 screen with room for the title bar and a panel: every option shown without
// scrolling, none of them squeezed below what it asks for.
TEST_F(PageSetDlgTest, FitsAScreen768PixelsHigh)
{
    CPageSetDlg dlg;
    const QSize hint = dlg.sizeHint();
    // 80 pixels are kept for the title bar and the panel, which leaves 688 for the dialog.
    EXPECT_LE(hint.height(), 768 - 80) << hint.height();
    EXPECT_LE(hint.width(), 1366) << hint.width();
    EXPECT_LE(dlg.minimumSizeHint().height(), hint.height());
    dlg.resize(hint);
    // Grab also shows the dialog and runs the pending events, so the children have their final
    // places before they are measured below.
    DialogTest::Grab(dlg, QStringLiteral("PageSetDlg-768"));
    for (QWidget* pChild : dlg.findChildren<QWidget*>())
    {
        // Skips what is hidden inside the dialog and widgets without a minimum size of their own,
        // for which the comparison would say nothing.
        if (!pChild->isVisibleTo(&dlg) || pChild->minimumSizeHint().isEmpty())
            continue;
        SCOPED_TRACE(pChild->objectName().toStdString());
        // The smaller of the two hints is asked for, since a widget's minimum hint can be larger
        // than its preferred one.
        EXPECT_GE(pChild->height(), std::min(pChild->minimumSizeHint().height(), pChild->sizeHint().height()));
        // Inside the dialog, not cut off at its edge.
        const QRect rc(pChild->mapTo(&dlg, QPoint(0, 0)), pChild->size());
        EXPECT_TRUE(dlg.rect().contains(rc)) << rc.x() << "," << rc.y() << " " << rc.width() << "x" << rc.height();
    }
}

// Two stored values make up one choice of three: task type 1 is PDF, and task type 0 is the
// printer or, with the flag set, PLT files. Each row ends in the state from which the next one
// starts, so all three are both shown and chosen.
TEST_F(PageSetDlgTest, TheOutputKindIsTheTaskTypeAndPltFiles)
{
    const struct
    {
        int nTaskType;
        int bPlt;
        const char* shown;
        const char* chosen;
        int nTaskTypeAfter;
        int bPltAfter;
    } cases[] = {
        {0, 0, "OutputToPrinter", "OutputToPdf", 1, 0},
        {1, 0, "OutputToPdf", "OutputToPlt", 0, 1},
        {0, 1, "OutputToPlt", "OutputToPrinter", 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shown);
        MainUserPreference::m_nTaskType = c.nTaskType;
        MainUserPreference::m_cPrintSettingConfig.m_bPrintToPltFile = c.bPlt;
        CPageSetDlg dlg;
        auto* pShown = dlg.findChild<QRadioButton*>(QString::fromLatin1(c.shown));
        ASSERT_NE(pShown, nullptr);
        EXPECT_TRUE(pShown->isChecked());
        auto* pChosen = dlg.findChild<QRadioButton*>(QString::fromLatin1(c.chosen));
        ASSERT_NE(pChosen, nullptr);
        pChosen->click();
        dlg.accept();
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(MainUserPreference::m_nTaskType, c.nTaskTypeAfter);
        EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_bPrintToPltFile, c.bPltAfter);
    }
    MainUserPreference::m_nTaskType = 0;
    MainUserPreference::m_cPrintSettingConfig.m_bPrintToPltFile = 0;
}

// Each row opens the dialog on one output kind, clicks another and then clicks a colour. In the
// first, the printer's mode 1 shows radio 1196, the change to PDF shows 1195 for its mode 0, and
// the click on 1196 stores 1 for PDF while the printer's 1 stays. In the last the kind clicked is
// the one already set, so the radio shown must not change.
TEST_F(PageSetDlgTest, TheColourModeShownAndChosenIsTheOneOfTheOutputKindChosen)
{
    // Printers and PLT files print in the print settings' colour mode, PDF files in the PDF settings'.
    const struct
    {
        const char* what;
        int nTaskType;
        int nPrintMode;
        int nPdfMode;
        int nShownFirst; // radio id
        const char* chosenKind;
        int nShownAfterKind;
        int nClicked;
        int nPrintModeAfter;
        int nPdfModeAfter;
    } cases[] = {
        {"printer to PDF, colour", 0, 1, 0, 1196, "OutputToPdf", 1195, 1196, 1, 1},
        {"PDF to printer, colour", 1, 0, 2, 1197, "OutputToPrinter", 1195, 1196, 1, 2},
        {"PDF to PLT, grey", 1, 1, 0, 1195, "OutputToPlt", 1196, 1197, 2, 0},
        {"PDF kept, colour", 1, 0, 0, 1195, "OutputToPdf", 1195, 1196, 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MainUserPreference::m_nTaskType = c.nTaskType;
        // Cleared for each row, since the row that chooses PLT leaves it set.
        MainUserPreference::m_cPrintSettingConfig.m_bPrintToPltFile = 0;
        MainUserPreference::m_cPrintSettingConfig.m_nColorMode = c.nPrintMode;
        MainUserPreference::m_cPdfConvertConfig.m_nColorMode = c.nPdfMode;
        {
            // Ends before the settings are read and before the second dialog opens on them.
            CPageSetDlg dlg;
            EXPECT_TRUE(Find<QRadioButton>(&dlg, c.nShownFirst)->isChecked());
            dlg.findChild<QRadioButton*>(QString::fromLatin1(c.chosenKind))->click();
            EXPECT_TRUE(Find<QRadioButton>(&dlg, c.nShownAfterKind)->isChecked());
            Find<QRadioButton>(&dlg, c.nClicked)->click();
            dlg.accept();
            ASSERT_EQ(dlg.result(), QDialog::Accepted);
        }
        EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_nColorMode, c.nPrintModeAfter);
        EXPECT_EQ(MainUserPreference::m_cPdfConvertConfig.m_nColorMode, c.nPdfModeAfter);
        // The mode is expected in the file even when it is 0, as in the PLT row.
        EXPECT_TRUE(
            Stored("PdfConvertConfig.xml")
                .contains(QByteArray("<ColorMode>") + QByteArray::number(c.nPdfModeAfter) + "</ColorMode>"))
            << Stored("PdfConvertConfig.xml").constData();
        // Opened again, the dialog shows what the chosen output will be printed in.
        CPageSetDlg again;
        EXPECT_TRUE(Find<QRadioButton>(&again, c.nClicked)->isChecked());
    }
    MainUserPreference::m_nTaskType = 0;
    MainUserPreference::m_cPrintSettingConfig.m_bPrintToPltFile = 0;
    MainUserPreference::m_cPrintSettingConfig.m_nColorMode = 0;
    MainUserPreference::m_cPdfConvertConfig.m_nColorMode = 0;
}

TEST_F(PageSetDlgTest, AFreshUsersRawQueueIsAPrinterToo)
{
    // A raw queue lists no media of its own; it is the only printer and the default.
    m_pSpooler->printers.clear();
    // Indexing the map creates the queue with its name only, so it has no media and no default
    // medium.
    m_pSpooler->printers["Raw_Queue"].strName = "Raw_Queue";
    m_pSpooler->strDefault = "Raw_Queue";
    // Without a stored printer the dialog has to pick the default queue itself, and OK then stores
    // that name.
    MainUserPreference::m_cPrintSettingConfig.m_strPrinterName.clear();
    CPageSetDlg dlg;
    EXPECT_EQ(Find<QComboBox>(&dlg, 1159)->currentText(), QStringLiteral("Raw_Queue"));
    // There are papers to choose from although the queue reports none.
    EXPECT_GT(Find<QComboBox>(&dlg, 1162)->count(), 1);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted) << (m_messages.empty() ? "" : m_messages[0].toStdString());
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_strPrinterName, QStringLiteral("Raw_Queue"));
}

// Queues that share the printer's jobs are checked in a list of every queue beside the printer box: the
// printer itself always takes part, the choice is stored only when made, a chosen queue that is gone stays
// chosen, and PLT or PDF output leaves the list aside.
TEST_F(PageSetDlgTest, QueuesCheckedBesideThePrinterShareItsJobs)
{
    // A copy of Office under another name, so both take the same papers.
    QvPrinterInfo spare = m_pSpooler->printers["Office"];
    spare.strName = "Spare";
    m_pSpooler->printers["Spare"] = spare;
    // Turns each row into one text: the queue's name, + or - for its check mark, and (fixed) when
    // the row is disabled. Without the list widget the result is empty, and the size assertion
    // below fails instead of a null pointer being used.
    const auto items = [](CPageSetDlg& dlg)
    {
        auto* pList = dlg.findChild<QListWidget*>(QStringLiteral("SpreadQueues"));
        std::vector<std::string> shown;
        for (int i = 0; pList && i < pList->count(); ++i)
        {
            const QListWidgetItem* pItem = pList->item(i);
            shown.push_back(pItem->text().toStdString() + (pItem->checkState() == Qt::Checked ? "+" : "-") +
                            ((pItem->flags() & Qt::ItemIsEnabled) ? "" : "(fixed)"));
        }
        return shown;
    };
    // Sets the mark of the one row with exactly this name. The assertion leaves only this lambda
    // when it fails, not the test.
    const auto check = [](CPageSetDlg& dlg, const char* pszQueue, bool bChecked)
    {
        auto* pList = dlg.findChild<QListWidget*>(QStringLiteral("SpreadQueues"));
        const QList<QListWidgetItem*> found = pList->findItems(QString::fromUtf8(pszQueue), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << pszQueue;
        found.front()->setCheckState(bChecked ? Qt::Checked : Qt::Unchecked);
    };
    const CPrintSettingConfig& c = MainUserPreference::m_cPrintSettingConfig;
    {
        CPageSetDlg dlg;
        // The queue that cannot be read is a queue all the same.
        const std::vector<std::string> fresh = items(dlg);
        // Office, Plotter and Spare at the least.
        ASSERT_GE(fresh.size(), 3u);
        EXPECT_NE(std::find(fresh.begin(), fresh.end(), "Office+(fixed)"), fresh.end());
        EXPECT_NE(std::find(fresh.begin(), fresh.end(), "Spare-"), fresh.end());
        dlg.accept();
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        // With no queue checked nothing is kept, and the file has no element for it either.
        EXPECT_TRUE(c.m_spreadQueues.isEmpty());
        EXPECT_FALSE(Stored("PrintSettingConfig.xml").contains("SpreadQueues")) << "older bytes kept";
    }
    {
        CPageSetDlg dlg;
        check(dlg, "Spare", true);
        check(dlg, "Plotter", true);
        DialogTest::Grab(dlg, QStringLiteral("PageSetDlgQueues"));
        dlg.accept();
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        // Stored without the printer itself and not in the order of the clicks, as Spare was
        // checked first. QueuesOf puts the printer in front, and the file joins the names with a
        // slash.
        EXPECT_EQ(c.m_spreadQueues, (QStringList{"Plotter", "Spare"}));
        EXPECT_EQ(CQueueSpread::QueuesOf(c), (QStringList{"Office", "Plotter", "Spare"}));
        EXPECT_TRUE(Stored("PrintSettingConfig.xml").contains("<SpreadQueues>Plotter/Spare</SpreadQueues>"));
    }
    // Removed only after it has been stored as chosen, so the next dialog meets a name the spooler
    // no longer knows.
    m_pSpooler->printers.erase("Spare");
    {
        CPageSetDlg dlg;
        EXPECT_EQ(items(dlg).back(), "Spare+") << "a chosen queue that is gone is still shown";
        // Another printer: it is fixed in its turn, and the one before becomes a queue like the others.
        ChoosePrinter(dlg, "Plotter");
        const std::vector<std::string> shown = items(dlg);
        EXPECT_NE(std::find(shown.begin(), shown.end(), "Plotter+(fixed)"), shown.end());
        EXPECT_NE(std::find(shown.begin(), shown.end(), "Office-"), shown.end());
        check(dlg, "Spare", false);
        dlg.accept();
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(c.m_strPrinterName, QStringLiteral("Plotter"));
        // Plotter was a checked queue before and is now the printer. With Spare unchecked no
        // second queue is left, and the result is empty and not a list of one.
        EXPECT_TRUE(CQueueSpread::QueuesOf(c).isEmpty()) << "the printer alone spreads nothing";
    }
    {
        CPageSetDlg dlg;
        auto* pList = dlg.findChild<QListWidget*>(QStringLiteral("SpreadQueues"));
        EXPECT_TRUE(pList->isEnabled());
        dlg.findChild<QRadioButton*>(QStringLiteral("OutputToPlt"))->click();
        // The list is disabled for PLT output and comes back with the printer, within the same
        // dialog.
        EXPECT_FALSE(pList->isEnabled());
        dlg.findChild<QRadioButton*>(QStringLiteral("OutputToPrinter"))->click();
        EXPECT_TRUE(pList->isEnabled());
    }
}

// The print log's place: the user's own file or an office's server, kept with the preferences and taken by
// the log at its next opening; a location with a password (which would be stored as it stands) or of another
// kind is refused with its message and changes nothing.
TEST_F(PageSetDlgTest, PrintLogLocationIsSavedWithThePreferencesAndNeverWithAPassword)
{
    // Taken before any change, to be compared when the user's own file is chosen again.
    const QString strOwnPath = CLogManager::DatabasePath();
    // This location names a file that holds the password and not the password itself, so it is
    // accepted.
    const QString strServer =
        QStringLiteral("postgresql://clerk@db.office/printlog?passfile=/home/clerk/.pgpass");
    // The order matters: the first case stores the server, the three refused ones must leave
    // exactly that in place, and the last goes back to the user's own file, which is stored as an
    // empty text.
    const struct
    {
        const char* name;
        bool bServer;
        QString strTyped;
        bool bAccepted;
        QString strStored;
    } cases[] = {
        {"a server with a password file", true, strServer, true, strServer},
        {"a password in the user part", true, QStringLiteral("postgresql://clerk:s3cret@db/printlog"), false,
         strServer},
        {"a password parameter", true, QStringLiteral("postgresql://db/printlog?password=s3cret"), false,
         strServer},
        {"not a server's location", true, QStringLiteral("mysql://db/printlog"), false, strServer},
        {"the user's own file again", false, strServer, true, QString()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        CPageSetDlg dlg;
        Find<QRadioButton>(&dlg, c.bServer ? 1392 : 1391)->click();
        EXPECT_EQ(Edit(dlg, 1393)->isEnabled(), c.bServer);
        // In the last case the edit is disabled but still holds the server's location; the radio
        // button decides, and the text is not stored.
        Edit(dlg, 1393)->setText(c.strTyped);
        dlg.accept();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.bAccepted);
        EXPECT_EQ(m_messages.size(), c.bAccepted ? 0u : 1u);
        // The message for a refused location must not repeat the password that was typed.
        for (const QString& strMessage : m_messages)
            EXPECT_FALSE(strMessage.contains(QStringLiteral("s3cret"))) << strMessage.toStdString();
        EXPECT_EQ(MainUserPreference::m_strPrintLogLocation.Value(), c.strStored);
        EXPECT_EQ(CLogManager::DatabasePath(), c.strStored.isEmpty() ? strOwnPath : c.strStored);
    }
    // Stored: the preferences read back name the server, and the dialog opens on it.
    CPageSetDlg first;
    Find<QRadioButton>(&first, 1392)->click();
    Edit(first, 1393)->setText(strServer);
    first.accept();
    // Empties the value in memory, so that the server found after reading can only come from the
    // store.
    MainUserPreference::m_strPrintLogLocation = QString();
    MainUserPreference::readFromRegistry();
    EXPECT_EQ(MainUserPreference::m_strPrintLogLocation.Value(), strServer);
    CPageSetDlg again;
    EXPECT_TRUE(Find<QRadioButton>(&again, 1392)->isChecked());
    EXPECT_EQ(Edit(again, 1393)->text(), strServer);
    // The log's path is static and the base TearDown does not reset it, so it is cleared here for
    // the tests that follow.
    CLogManager::SetDatabasePath(QString());
}
