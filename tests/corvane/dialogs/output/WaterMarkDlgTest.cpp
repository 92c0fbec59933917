/*
 * Checks the watermark settings at three levels: the plain functions of WaterMarkLogic, a single
 * CWaterMarkSetDlg page, and the whole CWaterMarkSettingsDlg with its row of tabs. A page takes a
 * CWaterMarkConfig, shows it in widgets that the tests look up by number, and writes the widgets
 * back to m_record on Store(). The tabbed dialog takes a list of such records, and the tests read
 * the outcome from m_list after accept() or reject(). The unit system and the picture and colour
 * choosers are static state shared by all pages, so a test sets them before the step that uses
 * them.
 */
#include "corvane/dialogs/output/WaterMarkDlg.h"
#include "corvane/dialogs/output/DialogControls.h"
#include "corvane/dialogs/output/OutputUnits.h"
#include "corvane/dialogs/output/WaterMarkLogic.h"
#include "tests/corvane/dialogs/output/DialogTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

namespace
{
using DialogControls::Find;
using namespace WaterMarkLogic;

class WaterMarkDlgTest : public DialogTestBase
{
protected:
    // Puts back what outlives a test. The choosers must go because one of them captures a local
    // variable of its test by reference, which a later click would reach after that variable is
    // gone.
    void TearDown() override
    {
        CSharedGlobals::SetCurrentUnitsSystem(1);
        CWaterMarkSetDlg::SetPictureChooser(nullptr);
        CWaterMarkSetDlg::SetColorChooser(nullptr);
        DialogTestBase::TearDown();
    }
    // Builds a text record (type 2). nSize is in the stored unit, tenths of a millimetre, so 100
    // shows as "10" in metric; 0 stands for the automatic size.
    static CWaterMarkConfig Text(const char* pszName, int nSize)
    {
        CWaterMarkConfig record;
        record.m_strConfigName = QString::fromUtf8(pszName);
        record.m_nWaterMarkType = 2;
        record.m_strWaterMarkText = QStringLiteral("审阅样本");
        record.m_nWaterMarkTextSize = nSize;
        return record;
    }
};
} // namespace

TEST(WaterMarkLogicTest, NamesAndRenames)
{
    const QString base = QStringLiteral("新配置");
    // The new name takes the highest number found after the base, plus one, and gaps are not
    // filled: with 新配置 and 新配置3 the next is 新配置4. A trailing space does not hide a number, a
    // suffix that is no number does not count, and an unused base comes back unchanged.
    const struct
    {
        QStringList names;
        const char* pszExpected;
    } names[] = {
        {{}, "新配置"},
        {{QStringLiteral("新配置")}, "新配置1"},
        {{QStringLiteral("新配置"), QStringLiteral("新配置3")}, "新配置4"},
        {{QStringLiteral("新配置2 "), QStringLiteral("新配置x")}, "新配置3"},
        {{QStringLiteral("水印")}, "新配置"},
    };
    for (const auto& c : names)
        EXPECT_EQ(NextName(c.names, base), QString::fromUtf8(c.pszExpected)) << c.pszExpected;

    const QStringList labels{QStringLiteral("甲"), QStringLiteral("乙")};
    // 1 covers an empty name, the plus tab's label and the tab's own present name; 2 means another
    // tab has the name; 0 lets the rename through.
    EXPECT_EQ(CheckRename(labels, 0, QString()), 1);
    EXPECT_EQ(CheckRename(labels, 0, QStringLiteral("  +  ")), 1);
    EXPECT_EQ(CheckRename(labels, 0, QStringLiteral("甲")), 1);
    EXPECT_EQ(CheckRename(labels, 0, QStringLiteral("乙")), 2);
    EXPECT_EQ(CheckRename(labels, 0, QStringLiteral("丙")), 0);

    EXPECT_EQ(PictureLabel(QStringLiteral("/short/pic.png")), QStringLiteral("/short/pic.png"));
    // A long path keeps only its last folder and file name behind the dots.
    EXPECT_EQ(PictureLabel(QStringLiteral("/home/user/pictures/watermarks/company/logo-large.png")),
              QStringLiteral(".../company/logo-large.png"));
}

TEST(WaterMarkLogicTest, StoredValuesOfTexts)
{
    using OutputUnits::kImperial;
    using OutputUnits::kMetric;
    const QString autoText = QStringLiteral("自动");
    // Sizes are stored in tenths of a millimetre whatever the unit shown: 10 mm gives 100, and 0.5
    // inch is 12.7 mm, giving 127.
    EXPECT_EQ(SizeFromText(QStringLiteral("10"), kMetric, autoText), 100);
    EXPECT_EQ(SizeFromText(QStringLiteral("0.5"), kImperial, autoText), 127);
    EXPECT_EQ(SizeFromText(autoText, kMetric, autoText), 0);
    // Text that is no number falls back to 0, the same value as automatic.
    EXPECT_EQ(SizeFromText(QStringLiteral("big"), kMetric, autoText), 0);
    EXPECT_EQ(SizeText(100, kMetric, autoText), QStringLiteral("10"));
    EXPECT_EQ(OffsetFromText(QStringLiteral("2.5"), kMetric), 25);
    EXPECT_EQ(OffsetText(10, kMetric), QStringLiteral("1.0"));
    EXPECT_EQ(ScaleFromText(QStringLiteral("150%"), autoText), 150);
    EXPECT_EQ(ScaleFromText(autoText, autoText), 0);
    // A fixed gap is stored as text in millimetres, so 1 inch becomes "25.40"; a multiple has no
    // unit and stays as typed.
    EXPECT_EQ(GapValueFromText(QStringLiteral("1 inch"), kFixedGap, kImperial, QStringLiteral(" inch")),
              QStringLiteral("25.40"));
    EXPECT_EQ(GapValueFromText(QStringLiteral("2"), kMultipleGap, kImperial, QStringLiteral(" inch")),
              QStringLiteral("2"));
    // Unreadable text gives a default that depends on the gap type, and the leading space of "
    // 3.00" is part of the value.
    EXPECT_EQ(GapValueFromText(QStringLiteral("x1"), kMultipleGap, kMetric, QStringLiteral(" mm")),
              QStringLiteral(" 3.00"));
    EXPECT_EQ(GapValueFromText(QStringLiteral("x1 mm"), kFixedGap, kMetric, QStringLiteral(" mm")),
              QStringLiteral("12"));
    // Red and blue trade places between the stored colour and the RGB value.
    EXPECT_EQ(ColorToRgb(0x0000ff), 0xff0000u);
    EXPECT_EQ(RgbToColor(ColorToRgb(8421504)), 8421504);
    EXPECT_EQ(QtFilter(QStringLiteral("图片(*.png;*.jpg)|*.png;*.jpg|所有文件 (*.*)|*.*||")),
              QStringLiteral("图片 (*.png *.jpg);;所有文件 (*.*)"));
}

TEST_F(WaterMarkDlgTest, EmptyListOpensWithThePlusTabOnly)
{
    CWaterMarkSettingsDlg dlg({});
    ASSERT_EQ(dlg.Tabs()->count(), 1);
    EXPECT_EQ(dlg.Tabs()->tabText(0), QStringLiteral("  +  "));
    // The plus tab is a real tab of the control, but it must not turn into a record.
    dlg.accept();
    EXPECT_TRUE(dlg.m_list.empty());
}

TEST_F(WaterMarkDlgTest, AddRenameDeleteAndOkMakeTheList)
{
    CWaterMarkSettingsDlg dlg({Text("新配置", 0), Text("新配置3", 0)});
    CWaterMarkTabCtrl* pTabs = dlg.Tabs();
    // The new tab goes in before the plus tab, which moves from index 2 to 3, and becomes the
    // current one.
    pTabs->AddWaterMark();
    EXPECT_EQ(pTabs->tabText(2), QStringLiteral("新配置4"));
    EXPECT_EQ(pTabs->currentIndex(), 2);
    EXPECT_EQ(pTabs->tabText(3), QStringLiteral("  +  "));

    EXPECT_FALSE(pTabs->RenameTab(2, QStringLiteral("新配置")));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], QStringLiteral("名称重复"));
    // The plus label is refused silently, so the message count stays at the one from the duplicate
    // name.
    EXPECT_FALSE(pTabs->RenameTab(2, QStringLiteral("  +  ")));
    EXPECT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(pTabs->RenameTab(2, QStringLiteral("公司水印")));
    // DeleteActive() works on the current tab, so 新配置3 has to be selected first.
    pTabs->setCurrentIndex(1);
    pTabs->DeleteActive();
    dlg.accept();
    ASSERT_EQ(dlg.m_list.size(), 2u);
    EXPECT_EQ(dlg.m_list.front().m_strConfigName, QStringLiteral("新配置"));
    EXPECT_EQ(dlg.m_list.back().m_strConfigName, QStringLiteral("公司水印"));
    EXPECT_EQ(dlg.m_list.back().m_nWaterMarkType, 0);
}

TEST_F(WaterMarkDlgTest, PageLoadsAndStoresItsRecord)
{
    CWaterMarkConfig record = Text("文字", 100);
    record.m_bWaterMarkTextTile = 0;
    record.m_nOffsetX = 25;
    record.m_nAttachmentPoint = 5;
    record.m_nWaterMarkTextColor = 0x0000ff;
    CWaterMarkSetDlg page(record);
    EXPECT_EQ(Find<QComboBox>(&page, 1055)->currentText(), QStringLiteral("10"));
    EXPECT_EQ(Find<QLineEdit>(&page, 1634)->text(), QStringLiteral("2.5"));
    EXPECT_EQ(Find<QComboBox>(&page, 1038)->currentText(), QStringLiteral("正中"));
    EXPECT_TRUE(Find<QGroupBox>(&page, 1630)->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(&page, 1050)->isEnabled()) << "no picture controls for a text";

    // Stands in for the colour dialog, handing its choice back through nRgb; it has to be in place
    // before the click on 1066.
    CWaterMarkSetDlg::SetColorChooser(
        [](QWidget*, unsigned& nRgb)
        {
            nRgb = 0x00ff00;
            return true;
        });
    Find<QPushButton>(&page, 1066)->click();
    // The scale field is offered among the texts, for each invoice to show the scale it prints at.
    EXPECT_GE(Find<QComboBox>(&page, 1054)->findText(QStringLiteral("缩放{缩放}")), 0);
    Find<QComboBox>(&page, 1054)->setCurrentText(QStringLiteral("禁止带出"));
    Find<QComboBox>(&page, 1051)->setCurrentText(QStringLiteral("150%"));
    Find<QCheckBox>(&page, 1056)->setChecked(true);
    Find<QRadioButton>(&page, 1058)->setChecked(true);
    page.Store();
    // Size, offset and position were not edited, so they must survive the trip through the
    // widgets: 25 is shown as "2.5" and read back as 25.
    EXPECT_EQ(page.m_record.m_nWaterMarkTextSize, 100);
    EXPECT_EQ(page.m_record.m_nOffsetX, 25);
    EXPECT_EQ(page.m_record.m_nAttachmentPoint, 5);
    EXPECT_EQ(page.m_record.m_nWaterMarkTextColor, 0x00ff00);
    EXPECT_EQ(page.m_record.m_strWaterMarkText, QStringLiteral("禁止带出"));
    EXPECT_EQ(page.m_record.m_nWaterMarkScale, 150);
    EXPECT_EQ(page.m_record.m_nWaterMarkTextTransparency, 76);
    EXPECT_EQ(page.m_record.m_nWaterMarkTextRotation, 0);
    EXPECT_EQ(page.m_record.m_bWaterMarkTextTile, 0);

    // An automatic size cannot be placed or tiled.
    Find<QComboBox>(&page, 1055)->setCurrentIndex(0);
    // The controls follow the change of size at once, without Store().
    EXPECT_FALSE(Find<QRadioButton>(&page, 1637)->isEnabled());
    EXPECT_FALSE(Find<QGroupBox>(&page, 1630)->isEnabled());
}

TEST_F(WaterMarkDlgTest, ImperialPageAndPictureChoice)
{
    // Set before the page is built, because the page formats its values while loading: the stored
    // 25.4 mm appears as " 1.00 inch".
    CSharedGlobals::SetCurrentUnitsSystem(0);
    CWaterMarkConfig record;
    record.m_nWaterMarkType = 1;
    record.m_nWaterMarkTextVGapType = kFixedGap;
    record.m_strWaterMarkTextVGapValue = QStringLiteral("25.4");
    CWaterMarkSetDlg page(record);
    EXPECT_EQ(Find<QLineEdit>(&page, 1072)->text(), QStringLiteral(" 1.00 inch"));
    EXPECT_EQ(Find<QLabel>(&page, 1067)->text(), QStringLiteral("inch"));
    QString strFolderAsked;
    CWaterMarkSetDlg::SetPictureChooser(
        [&strFolderAsked](QWidget*, const QString& strFolder, const QString& strFilter)
        {
            strFolderAsked = strFolder;
            EXPECT_TRUE(strFilter.startsWith(QStringLiteral("所有图片 (*.emf")));
            return QStringLiteral("/pictures/a/logo.png");
        });
    Find<QPushButton>(&page, 1050)->click();
    EXPECT_TRUE(strFolderAsked.endsWith(QStringLiteral("/WaterMark")));
    EXPECT_EQ(Find<QLabel>(&page, 1064)->text(), QStringLiteral("/pictures/a/logo.png"));
    Find<QComboBox>(&page, 1055)->setCurrentText(QStringLiteral("0.5"));
    Find<QLineEdit>(&page, 1072)->setText(QStringLiteral("1 inch"));
    page.Store();
    EXPECT_EQ(page.m_record.m_strWaterMarkPictureName, QStringLiteral("/pictures/a/logo.png"));
    // Both entries were typed in inches but are stored metrically: 0.5 becomes 127 tenths of a
    // millimetre, and "1 inch" becomes "25.40".
    EXPECT_EQ(page.m_record.m_nWaterMarkTextSize, 127);
    EXPECT_EQ(page.m_record.m_strWaterMarkTextVGapValue, QStringLiteral("25.40"));
}

TEST_F(WaterMarkDlgTest, CancelKeepsTheGivenList)
{
    const std::list<CWaterMarkConfig> given{Text("甲", 50)};
    CWaterMarkSettingsDlg dlg(given);
    dlg.Tabs()->AddWaterMark();
    dlg.Tabs()->RenameTab(0, QStringLiteral("乙"));
    // Adding and renaming touch only the tabs until the dialog is accepted, so m_list still holds
    // the one record under its first name.
    dlg.reject();
    ASSERT_EQ(dlg.m_list.size(), 1u);
    EXPECT_EQ(dlg.m_list.front().m_strConfigName, QStringLiteral("甲"));
}

TEST_F(WaterMarkDlgTest, PictureWithChineseTexts)
{
    CWaterMarkSettingsDlg dlg({Text("公司水印", 100)});
    DialogTest::Grab(dlg, QStringLiteral("WaterMarkSettingsDlg"));
}
