/*
 * Asks the modal questions of the print settings dialogs and looks up their texts. Show passes the
 * question to an installed handler, or else opens a Qt box and turns its button into an EAnswer
 * code. The handler is state shared by the whole program.
 */
#include "corvane/dialogs/output/OutputMessage.h"

#include "morrowfen/objectmodel/ResourceString.h"

#include <QMessageBox>

namespace
{
COutputMessage::Handler& CurrentHandler()
{
    // Built on first use, so SetHandler also works from another unit's static initialisation.
    static COutputMessage::Handler handler;
    return handler;
}
} // namespace

int COutputMessage::Show(QWidget* pParent, const QString& strText, EButtons eButtons)
{
    if (CurrentHandler())
        return CurrentHandler()(pParent, strText, eButtons);
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (eButtons == eOkCancel)
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
    else if (eButtons == eYesNo)
        buttons = QMessageBox::Yes | QMessageBox::No;
    const QMessageBox::StandardButton answer =
        eButtons == eYesNo ? QMessageBox::question(pParent, QString(), strText, buttons)
                           : QMessageBox::warning(pParent, QString(), strText, buttons);
    switch (answer)
    {
    case QMessageBox::Cancel:
        return eAnswerCancel;
    case QMessageBox::Yes:
        return eAnswerYes;
    case QMessageBox::No:
        return eAnswerNo;
    default:
        return eAnswerOk;
    }
}

void COutputMessage::SetHandler(Handler handler)
{
    CurrentHandler() = std::move(handler);
}

namespace OutputStrings
{
QString Text(int nId)
{
    return CResourceString(nId, QString()).Text();
}

void InsertInto(QvHashStringTable& table)
{
// QString::fromUtf16 reads up to a terminating zero, so each text must be a zero-terminated UTF-16
// literal.
#define QV_STRING(id, text) table.Insert(id, QString::fromUtf16(text));
#include "resources/StringTable.inc"
#undef QV_STRING
}
} // namespace OutputStrings
