#pragma once

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

// Writes a picture of the shown widget under the build folder, for anyone to look at.
inline QImage GrabPicture(QWidget& widget, const QString& strName)
{
    widget.show();
    QApplication::processEvents();
    QDir().mkpath(QStringLiteral(QV_PICTURE_DIR));
    const QPixmap picture = widget.grab();
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(
        picture.save(QDir(QStringLiteral(QV_PICTURE_DIR)).filePath(strName + QStringLiteral(".png"))));
    return picture.toImage();
}
