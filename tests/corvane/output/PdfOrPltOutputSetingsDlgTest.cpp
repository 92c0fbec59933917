/*
 * Opens the output settings dialog on settings made up by the test and checks what it shows,
 * enables and stores. The first constructor argument picks the mode, 1 for PLT and 0 for PDF, and
 * the controls are found by their numeric ids. The first test covers the opening state and the
 * location list, the second what accept and reject leave behind. Accepting writes to the settings
 * object passed in and to the shared user preferences, which is why the fixture restores the
 * latter.
 */
#include "corvane/dialogs/output/PdfOrPltOutputSetingsDlg.h"
#include "corvane/dialogs/output/DialogControls.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

using DialogControls::Find;

namespace
{
// The copies are taken by the member initialisers, before the test body runs, and TearDown writes
// them back even after a failed expectation.
class OutputSettingsDlgTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        MainUserPreference::m_cPrintSettingConfig = m_savedPrint;
        MainUserPreference::m_cPdfConvertConfig = m_savedPdf;
        MainUserPreference::m_nFileOutputTimeout = m_nSavedTimeout;
    }

    CPrintSettingConfig m_savedPrint = MainUserPreference::m_cPrintSettingConfig;
    CPdfConvertConfig m_savedPdf = MainUserPreference::m_cPdfConvertConfig;
    int m_nSavedTimeout = MainUserPreference::m_nFileOutputTimeout;
};

// The tests never show the dialogs, so isVisible would be false for any control. isHidden tells
// whether the control itself was hidden.
bool Shown(QWidget* p)
{
    return !p->isHidden();
}
} // namespace

TEST_F(OutputSettingsDlgTest, OpensAsTheSettingsSayInEitherMode)
{
    CPrintSettingConfig plt;
    plt.m_nTaskToPLTOption = 0;
    plt.m_nPLTFilePathOption = 1;
    plt.m_bUseSubDirectory = 1;
    plt.m_strPLTFilePath = QStringLiteral("/srv/plots");
    plt.m_strIndividualPLTFileName = QStringLiteral("[-FileName-]_x");
    CPdfOrPltOutputSetingsDlg perSheet(1, &plt, nullptr, 120000);
    EXPECT_EQ(perSheet.windowTitle(), QStringLiteral("PLT文件输出设置"));
    EXPECT_TRUE(Find<QRadioButton>(&perSheet, 1302)->isChecked());
    // The list index is twice the path option plus the subdirectory flag: 2 * 1 + 1 = 3 here, and
    // 2 * 0 + 1 = 1 for the PDF settings below.
    EXPECT_EQ(Find<QComboBox>(&perSheet, 1304)->currentIndex(), 3);
    EXPECT_TRUE(Shown(Find<QLineEdit>(&perSheet, 1310)));
    EXPECT_TRUE(Find<QCheckBox>(&perSheet, 1058)->isEnabled());
    // The name for a whole task can't be chosen while output goes per sheet.
    EXPECT_FALSE(Find<QComboBox>(&perSheet, 1306)->isEnabled());
    EXPECT_EQ(Find<QLineEdit>(&perSheet, 1451)->text(), QStringLiteral("[-FileName-]_x"));
    // The constructor takes milliseconds and the field shows seconds.
    EXPECT_EQ(Find<QLineEdit>(&perSheet, 1644)->text(), QStringLiteral("120"));
    // The location list shows and hides the folder controls.
    struct Step
    {
        int nIndex;
        bool bSub;
        bool bFolder;
    } steps[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    // Starting from index 3, the steps go to 0, 1, 2 and 3, so each one really changes the index;
    // a combo box signals no change when set to its current entry.
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.nIndex);
        Find<QComboBox>(&perSheet, 1304)->setCurrentIndex(s.nIndex);
        // Odd entries show the subfolder field and entries from 2 up the folder field. Check box
        // 1058 follows the folder.
        EXPECT_EQ(Shown(Find<QLineEdit>(&perSheet, 1310)), s.bSub);
        EXPECT_EQ(Shown(Find<QLineEdit>(&perSheet, 1308)), s.bFolder);
        EXPECT_EQ(Find<QCheckBox>(&perSheet, 1058)->isEnabled(), s.bFolder);
    }

    CPdfConvertConfig pdf;
    pdf.m_nTaskToPDFOption = 1;
    pdf.m_nPDFFilePathOption = 0;
    pdf.m_bUseSubDirectory = 1;
    pdf.m_strPDFFilePath.clear();
    CPdfOrPltOutputSetingsDlg whole(0, nullptr, &pdf, 5000);
    EXPECT_EQ(whole.windowTitle(), QStringLiteral("PDF文件输出设置"));
    EXPECT_EQ(Find<QRadioButton>(&whole, 1303)->text(), QStringLiteral("整个打印任务输出为PDF"));
    EXPECT_TRUE(Find<QRadioButton>(&whole, 1303)->isChecked());
    // A whole task disables the location list, which still shows the entry the settings give.
    EXPECT_FALSE(Find<QComboBox>(&whole, 1304)->isEnabled());
    EXPECT_EQ(Find<QComboBox>(&whole, 1304)->currentIndex(), 1);
    EXPECT_FALSE(Shown(Find<QLineEdit>(&whole, 1451)));
    EXPECT_FALSE(Find<QCheckBox>(&whole, 1058)->isEnabled());
    EXPECT_EQ(Find<QComboBox>(&whole, 1306)->currentText(), QStringLiteral("与项目名相同"));
    // With no folder in the settings, the dialog offers the user's documents folder.
    EXPECT_EQ(Find<QLineEdit>(&whole, 1308)->text(),
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // A dialog that was never shown is given its preferred size before it is drawn. The pictures
    // are for looking at: no expectation depends on them, and a failed save goes unnoticed.
    whole.resize(whole.sizeHint());
    QDir().mkpath(QStringLiteral(QV_PICTURE_DIR));
    whole.grab().save(QStringLiteral(QV_PICTURE_DIR "/output-settings-pdf.png"));
    perSheet.grab().save(QStringLiteral(QV_PICTURE_DIR "/output-settings-plt.png"));
}

TEST_F(OutputSettingsDlgTest, OkStoresTheValuesAndCancelNothing)
{
    struct Case
    {
        const char* timeout;
        // Seconds typed become milliseconds, 30 giving 30000, and text that is no number counts as
        // 0.
        int nMs;
    } cases[] = {{"30", 30000}, {"0", 0}, {"abc", 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.timeout);
        CPdfConvertConfig pdf;
        pdf.m_nTaskToPDFOption = 1;
        pdf.m_strPDFFilePath.clear();
        pdf.m_strWholeTaskPDFFileName.clear();
        // Opened with 120000, a value none of the cases expects, so a timeout left unchanged would
        // fail.
        CPdfOrPltOutputSetingsDlg dialog(0, nullptr, &pdf, 120000);
        Find<QLineEdit>(&dialog, 1644)->setText(QString::fromLatin1(c.timeout));
        Find<QCheckBox>(&dialog, 1311)->setChecked(true);
        dialog.accept();
        EXPECT_EQ(dialog.GetTimeoutMs(), c.nMs);
        EXPECT_EQ(int(MainUserPreference::m_nFileOutputTimeout), c.nMs);
        // The project-name entry is stored empty; the shown documents folder is stored.
        EXPECT_TRUE(pdf.m_strWholeTaskPDFFileName.isEmpty());
        EXPECT_EQ(pdf.m_strPDFFilePath, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        EXPECT_EQ(pdf.m_bAppendTimeToPDFName, 1);
        // The same value must reach both the object passed in and the shared preferences.
        EXPECT_EQ(MainUserPreference::m_cPdfConvertConfig.m_bAppendTimeToPDFName, 1);
    }

    CPrintSettingConfig plt;
    plt.m_nTaskToPLTOption = 0;
    CPdfOrPltOutputSetingsDlg dialog(1, &plt, nullptr, 9000);
    Find<QRadioButton>(&dialog, 1303)->click();
    Find<QComboBox>(&dialog, 1306)->setCurrentText(QStringLiteral("全部"));
    Find<QLineEdit>(&dialog, 1644)->setText(QStringLiteral("1"));
    // Three values are kept apart: 9000 from opening, 1000 typed as one second, and 4000 set now.
    // After reject the preference must still be 4000 and the dialog must still report 9000, so
    // neither took the typed value.
    MainUserPreference::m_nFileOutputTimeout = 4000;
    dialog.reject();
    EXPECT_EQ(plt.m_nTaskToPLTOption, 0);
    EXPECT_TRUE(plt.m_strWholeTaskPLTFileName.isEmpty());
    EXPECT_EQ(int(MainUserPreference::m_nFileOutputTimeout), 4000);
    EXPECT_EQ(dialog.GetTimeoutMs(), 9000);

    // The same settings again, still per sheet after the reject, so the click below is a real
    // switch to the whole task.
    CPdfOrPltOutputSetingsDlg again(1, &plt, nullptr, 9000);
    Find<QRadioButton>(&again, 1303)->click();
    EXPECT_TRUE(Find<QComboBox>(&again, 1306)->isEnabled());
    // The name pattern for single sheets disappears once the whole task goes into one file.
    EXPECT_FALSE(Shown(Find<QLineEdit>(&again, 1451)));
    Find<QComboBox>(&again, 1306)->setCurrentText(QStringLiteral("全部"));
    again.accept();
    EXPECT_EQ(plt.m_nTaskToPLTOption, 1);
    EXPECT_EQ(plt.m_strWholeTaskPLTFileName, QStringLiteral("全部"));
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_strWholeTaskPLTFileName, QStringLiteral("全部"));
}
