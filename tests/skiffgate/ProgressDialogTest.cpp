/*
 * Runs the progress meter against a real dialog and checks that the meter's calls reach the window
 * and that a cancel travels back. The dialog is attached first, shown with ShowMeter, fed between
 * Start and Stop, then hidden and detached.
 */
#include "skiffgate/ui/ProgressBarDlg.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

TEST(ProgressDialog, MeterDrivesTheDialog)
{
    CProgressBarDlg dialog;
    CUpdProgressMeter meter;
    meter.SetDialog(&dialog);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(meter.CanContinue(), 1);

    meter.ShowMeter(true);
    EXPECT_TRUE(dialog.isVisible());
    const QString strTask = QStringLiteral("正在更新...");
    meter.Start(&strTask);
    meter.SetLimit(4);
    meter.MeterProgress();
    meter.MeterProgress();
    meter.MeterProgress();
    meter.SetText2(QStringLiteral("复制 /a/b -> /c/d 结果: 成功"));
    meter.SetText3(QStringLiteral("准备任务( 1 / 2 )"));
    QApplication::processEvents();
    // Three steps against a limit of 4 read as 50, not 75; keep this in mind when changing how
    // steps are counted.
    EXPECT_EQ(dialog.Percent(), 50);
    EXPECT_EQ(dialog.LineText(CProgressBarModel::kTaskLine), strTask);
    EXPECT_EQ(dialog.LineText(CProgressBarModel::kSideLine), QStringLiteral("准备任务( 1 / 2 )"));
    const QString strShot = QStringLiteral(SKIFFGATE_TEST_OUTPUT) + QStringLiteral("/progress-dialog.png");
    EXPECT_TRUE(dialog.grab().save(strShot));

    dialog.reject();
    // The refusal is passed on through CanContinue, which the working code has to ask.
    EXPECT_EQ(meter.CanContinue(), 0);
    EXPECT_TRUE(dialog.isVisible()) << "Cancel only asks the work to stop";
    meter.Stop();
    QApplication::processEvents();
    // Stop fills the bar and resets the task line even after a cancel at 50.
    EXPECT_EQ(dialog.Percent(), 100);
    EXPECT_EQ(dialog.LineText(CProgressBarModel::kTaskLine), QStringLiteral("就绪"));
    meter.ShowMeter(false);
    meter.SetDialog(nullptr);
}
