/*
 * Drives the update notice with simulated mouse clicks, once per way of leaving it, and checks the
 * result code, the reminder flag and the addresses opened. Each row gets a fresh dialog whose
 * opener only records addresses in a list. The web site control is clicked first and the list
 * cleared, then the box is ticked where the row says so. The leaving action runs last, since the
 * result and flag are read after it.
 */
#include "skiffgate/ui/UpdateNoticeDlg.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
CUpdateNotice Notice()
{
    CUpdateNotice notice;
    notice.m_strName = QStringLiteral("Corvane 2026");
    notice.m_strLine1 = QStringLiteral("当前版本 : 3.1.0.0 ");
    notice.m_strLine2 = QStringLiteral("最新版本 : 3.2.0.0 ");
    notice.m_strLine3 = QStringLiteral("点击 : 更新 下载补丁,并解压缩!\n安装 : 参见 安装说明");
    notice.m_strUrl = QStringLiteral("https://update.brelmont.example/d/3.2");
    return notice;
}
} // namespace

TEST(UpdateNoticeDialog, OpensAddressesAndKeepsTheBox)
{
    enum class Action
    {
        Update,
        GiveUp,
        ClickNewest,
        Close,
    };
    struct Row
    {
        Action m_eAction;
        bool m_bTick;
        int m_nResult;
        int m_nFlag;
        QStringList m_opened;
    };
    const QString kUrl = Notice().m_strUrl;
    const QString kSite = QStringLiteral("https://www.brelmont.example/");
    // The flag follows the tick whichever way the dialog is left: GiveUp gives 1 with the tick and
    // 0 without, and Update with the tick still gives 1. Clicking the newest-version line ends
    // like Update: accepted, with kUrl opened.
    const Row rows[] = {
        {Action::Update, true, QDialog::Accepted, 1, {kUrl}},
        {Action::GiveUp, true, QDialog::Rejected, 1, {}},
        {Action::GiveUp, false, QDialog::Rejected, 0, {}},
        {Action::ClickNewest, false, QDialog::Accepted, 0, {kUrl}},
        {Action::Close, true, QDialog::Rejected, 1, {}},
    };
    for (const Row& row : rows)
    {
        CChkUpdOl dlg(Notice(), QStringLiteral("400-000-0000"), kSite);
        QStringList opened;
        dlg.SetOpener([&opened](const QString& strUrl) { opened << strUrl; });
        EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("提示"));
        dlg.show();
        EXPECT_EQ(static_cast<QLabel*>(dlg.Control(CChkUpdOl::kIdLine2))->text(), Notice().m_strLine2);
        // The maker's web site opens and the notice stays.
        QTest::mouseClick(dlg.Control(CChkUpdOl::kIdWeb), Qt::LeftButton);
        EXPECT_EQ(opened, QStringList{kSite});
        EXPECT_TRUE(dlg.isVisible());
        // Without this, kSite would still be in the list and the comparison with m_opened below
        // would fail.
        opened.clear();
        if (row.m_bTick)
            QTest::mouseClick(dlg.Control(CChkUpdOl::kIdNoRemind), Qt::LeftButton);
        // Only the first row meets both conditions, so one picture is saved, and before the click
        // that ends the dialog.
        if (row.m_eAction == Action::Update && row.m_bTick)
            dlg.grab().save(QStringLiteral(SKIFFGATE_TEST_OUTPUT) + QStringLiteral("/UpdateNotice.png"));
        switch (row.m_eAction)
        {
        case Action::Update:
            QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
            break;
        case Action::GiveUp:
            QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("2")), Qt::LeftButton);
            break;
        case Action::ClickNewest:
            QTest::mouseClick(dlg.Control(CChkUpdOl::kIdLine2), Qt::LeftButton);
            break;
        case Action::Close:
            dlg.close();
            break;
        }
        EXPECT_EQ(dlg.result(), row.m_nResult);
        EXPECT_EQ(dlg.NoRemindFlag(), row.m_nFlag);
        EXPECT_EQ(opened, row.m_opened);
    }
}
