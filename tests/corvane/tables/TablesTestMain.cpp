#include "tests/corvane/tables/TablesTestSupport.h"
#include "tests/support/GuiApplication.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QWidget>

#include <gtest/gtest.h>

// main() of the table view tests: a QApplication on the offscreen platform with the Chinese font.
int main(int argc, char** argv)
{
    QvSetOffscreenDefault();
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

QString WriteGrab(QWidget* pWidget, const QString& strName)
{
    const QString strFolder = QStringLiteral(QV_GRAB_DIR);
    QDir().mkpath(strFolder);
    const QString strPath = QDir(strFolder).filePath(strName + QStringLiteral(".png"));
    pWidget->grab().save(strPath);
    return strPath;
}
