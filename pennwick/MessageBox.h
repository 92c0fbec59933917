#pragma once

#include <QString>

#include <memory>

class QMessageBox;

// The shortcut program's one kind of message: an information box without owner, the given caption and
// text, and one button with the program's own text "确定".
std::unique_ptr<QMessageBox> MakeShortcutMessageBox(const QString& strText, const QString& strCaption);
