#pragma once

#include <QString>

#include <functional>

class QWidget;
class QvHashStringTable;

// The modal message boxes of the print settings dialogs. Texts come from the string table by id; a test
// installs a handler that records the question and gives the answer instead of showing a box.
class COutputMessage
{
public:
    enum EButtons
    {
        eOk,
        eOkCancel,
        eYesNo,
    };
    // Answers as the boxes give them.
    enum EAnswer
    {
        eAnswerOk = 1,
        eAnswerCancel = 2,
        eAnswerYes = 6,
        eAnswerNo = 7,
    };
    using Handler = std::function<int(QWidget* pParent, const QString& strText, EButtons eButtons)>;

    static int Show(QWidget* pParent, const QString& strText, EButtons eButtons = eOk);
    // Null restores the real boxes.
    static void SetHandler(Handler handler);
};

// Texts of the print settings dialogs by string id, as the built-in string table holds them.
namespace OutputStrings
{
// The text of the current string table for an id.
QString Text(int nId);
// Puts the program's string table, these dialogs' texts among them, into a table (a test's).
void InsertInto(QvHashStringTable& table);

// Messages that these dialogs add to the system's own.
constexpr int kPrinterGone = 41001;
constexpr int kMarginsTooLarge = 41002;
constexpr int kNotANumber = 41003;
} // namespace OutputStrings
