#pragma once

#include "corvane/frame/IconTheme.h"
#include "corvane/shell/HostCallbacks.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

// What the program sets on its Qt application before its own start-up: its names, Qt's own texts in
// Chinese, and the icon theme. qtTexts must outlive the application's use of it.
inline void QvSetUpApplication(QTranslator& qtTexts)
{
    QApplication::setApplicationName(QString::fromUtf16(CorvaneNames::kProductName));
    QApplication::setOrganizationName(QString::fromUtf16(CorvaneNames::kMakerWord));
    QApplication::setApplicationVersion(QString::fromUtf16(CorvaneNames::kFullVersion));
    // The program speaks Chinese whatever the desktop's language, so Qt's own texts (standard buttons, file
    // dialogs) do too.
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    QvUseIconTheme();
}
