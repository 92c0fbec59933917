#include "tests/corvane/frame/UserInput.h"

#include "corvane/frame/MainFrame.h"
#include "tests/support/Patience.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace
{
// Lets the event loop run until the condition holds, or until the test's patience is out.
template <class Condition> bool WaitFor(Condition condition)
{
    const QDeadlineTimer deadline(QvTestPatience::kMs);
    while (!condition())
    {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Types the text key by key; characters without a key of their own come as the text of a key press, as an
// input method hands them over.
void TypeText(QWidget* pWidget, const QString& strText)
{
    for (const QChar ch : strText)
    {
        if (ch.unicode() < 0x80)
            QTest::keyClick(pWidget, static_cast<char>(ch.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, pWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

QAction* FindItem(QWidget* pMenu, const QString& strItem)
{
    for (QAction* pAction : pMenu->actions())
    {
        if (!pAction->isSeparator() && PlainText(pAction->text()).startsWith(strItem))
            return pAction;
    }
    return nullptr;
}
} // namespace

QString PlainText(const QString& strText)
{
    static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)"));
    QString strPlain = strText;
    strPlain.remove(mnemonic);
    strPlain.remove(u'&');
    strPlain.remove(QStringLiteral("..."));
    return strPlain.trimmed();
}

bool ClickMenuItem(QMenu* pMenu, const QString& strItem)
{
    QAction* pAction = FindItem(pMenu, strItem);
    if (!pAction || !WaitFor([&] { return pMenu->isVisible(); }))
        return false;
    QTest::mouseClick(pMenu, Qt::LeftButton, {}, pMenu->actionGeometry(pAction).center());
    return true;
}

void ClickMenu(CMainFrame& frame, const QString& strMenu, const QString& strItem, const QString& strSubItem)
{
    QMenuBar* pBar = frame.menuBar();
    QAction* pTitle = FindItem(pBar, strMenu);
    ASSERT_NE(pTitle, nullptr) << strMenu.toStdString();
    QTest::mouseClick(pBar, Qt::LeftButton, {}, pBar->actionGeometry(pTitle).center());
    QMenu* pMenu = pTitle->menu();
    ASSERT_TRUE(WaitFor([&] { return pMenu->isVisible(); })) << strMenu.toStdString();
    QAction* pItem = FindItem(pMenu, strItem);
    ASSERT_NE(pItem, nullptr) << strItem.toStdString();
    ASSERT_TRUE(pItem->isEnabled()) << strItem.toStdString();
    if (strSubItem.isEmpty())
    {
        QTest::mouseClick(pMenu, Qt::LeftButton, {}, pMenu->actionGeometry(pItem).center());
        return;
    }
    // A sub-menu opens when the pointer rests on its item.
    QTest::mouseMove(pMenu, pMenu->actionGeometry(pItem).center());
    QMenu* pSub = pItem->menu();
    ASSERT_NE(pSub, nullptr);
    ASSERT_TRUE(WaitFor([&] { return pSub->isVisible(); })) << strItem.toStdString();
    ASSERT_TRUE(ClickMenuItem(pSub, strSubItem)) << strSubItem.toStdString();
}

void ClickToolButton(CMainFrame& frame, int nCommandId)
{
    QAction* pAction = frame.FindAction(nCommandId);
    ASSERT_NE(pAction, nullptr);
    auto* pButton = qobject_cast<QToolButton*>(frame.StandardToolBar()->widgetForAction(pAction));
    ASSERT_NE(pButton, nullptr) << nCommandId;
    ASSERT_TRUE(pButton->isEnabled()) << nCommandId;
    QTest::mouseClick(pButton, Qt::LeftButton);
}

void ChooseComboItem(QComboBox* pCombo, const QString& strItem)
{
    const int nIndex = pCombo->findText(strItem);
    ASSERT_GE(nIndex, 0) << strItem.toStdString();
    QTest::mouseClick(pCombo, Qt::LeftButton);
    QAbstractItemView* pList = pCombo->view();
    ASSERT_TRUE(WaitFor([&] { return pList->isVisible(); }));
    // The arrow keys walk the open list to the item, Enter takes it.
    for (int i = 0; i < pCombo->count() && pList->currentIndex().row() != nIndex; ++i)
        QTest::keyClick(pList, pList->currentIndex().row() < nIndex ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(pList->currentIndex().row(), nIndex);
    QTest::keyClick(pList, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !pList->isVisible(); }));
}

void ActivateWindow(QWidget* pWindow)
{
    // What a window manager does when the user clicks the window. The offscreen platform leaves a closed
    // pop-up (a combo box's list) the active window, and a window counts as active while its own pop-up
    // is: the application is told directly.
    pWindow->activateWindow();
    if (QApplication::activeWindow() != pWindow)
        QApplication::setActiveWindow(pWindow);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), pWindow);
}

void ChooseFiles(QWidget* pDialog, const QString& strFolder, const QStringList& names)
{
    auto* pName = pDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(pName, nullptr);
    if (!strFolder.isEmpty())
    {
        pName->clear();
        TypeText(pName, strFolder);
        QTest::keyClick(pName, Qt::Key_Return);
    }
    if (names.isEmpty())
    {
        // Every file of the folder: the list selects all with Ctrl+A once the folder is read.
        auto* pList = pDialog->findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(pList, nullptr);
        ASSERT_TRUE(WaitFor([&] { return pList->model()->rowCount(pList->rootIndex()) > 0; }));
        pList->setFocus();
        QTest::keyClick(pList, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(pName, Qt::Key_Return);
        return;
    }
    QString strNames;
    for (const QString& strFile : names)
        strNames += u'"' + strFile + QStringLiteral("\" ");
    pName->clear();
    TypeText(pName, strNames.trimmed());
    QTest::keyClick(pName, Qt::Key_Return);
}

void TypeFileName(QWidget* pDialog, const QString& strPath)
{
    auto* pName = pDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(pName, nullptr);
    pName->clear();
    TypeText(pName, strPath);
    QTest::keyClick(pName, Qt::Key_Return);
}
