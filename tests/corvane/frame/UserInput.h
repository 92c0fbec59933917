#pragma once

#include <QString>
#include <QStringList>

class CMainFrame;
class QComboBox;
class QMenu;
class QWidget;

// A user's hands on the program, through synthetic mouse and key events: menus opened and items clicked
// by their texts (mnemonics, "..." and "(&X)" left out), tool bar buttons, combo box items chosen in their
// pop-up list, and file dialogs answered by typing.

// The text of a menu item or button without mnemonic and ellipsis.
QString PlainText(const QString& strText);
// Opens the menu bar's menu and clicks the item (in the sub-menu, when one is named).
void ClickMenu(CMainFrame& frame, const QString& strMenu, const QString& strItem,
               const QString& strSubItem = QString());
// Clicks the item of an open pop-up menu; false when it has none.
bool ClickMenuItem(QMenu* pMenu, const QString& strItem);
// Clicks the button of the command on the standard tool bar.
void ClickToolButton(CMainFrame& frame, int nCommandId);
// Makes the window the active one, as the user's click on it does.
void ActivateWindow(QWidget* pWindow);
// Opens the combo box's list and takes the item.
void ChooseComboItem(QComboBox* pCombo, const QString& strItem);
// Answers a file dialog: types the folder (when given) and Enter, then the names (all files of the
// folder when none are given) and Enter.
void ChooseFiles(QWidget* pDialog, const QString& strFolder, const QStringList& names);
// Answers a file dialog with one typed path and Enter.
void TypeFileName(QWidget* pDialog, const QString& strPath);
