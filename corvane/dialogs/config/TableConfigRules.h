#pragma once

#include <QString>
#include <QStringList>

#include <array>

class CBOMConfig;
class CInforKestrinConfig;

// The rules of the table-configuration and bill-of-materials definition dialogs that need no widget:
// tab labels, the field-reference check, cell texts, picked references, sum columns and the trial of a
// decision expression. Pure functions, called on the user-interface thread.

// A text of the string table, or the built-in text when the table has none under that id.
QString UiText(int nId, const QString& strDefault);

// A text ending in decimal digits gets that number raised by one (any length); any other gets "1".
QString BumpTrailingNumber(const QString& strText);
// A new label for the tab nActive labelled strLabel when another tab carries that label, else empty.
QString MakeUniqueTabLabel(const QStringList& labels, int nActive, const QString& strLabel);

// Checks that the fields named by the definitions exist among the tables' fields; false with the
// message ("汇总表配置中 name:missing ... ") when some do not.
bool CheckBomFieldReferences(const CInforKestrinConfig& config, const CBOMConfig& boms, QString& strMessage);

// "%.<n>f" of the value, '.' as point whatever the locale.
QString FormatFixed(double dValue, int nDecimals);
// "%.1f" without trailing zeros and point: 10.0 gives "10", 2.5 "2.5".
QString FormatTrimmed(double dValue);
// "a, b" into two numbers; without "," the first is 0 and the whole text the second; unreadable is 0.
void SplitPairText(const QString& strText, double& dFirst, double& dSecond);
double ParseCellNumber(const QString& strText);

// The seven system fields as "display text/keyword".
QStringList SystemFieldEntries();
// Caption "/" field; a summary column's caption is its name without "-".
QString MakeColumnReference(const QString& strField);

// What a pick menu inserts, and into which box (0 classification field, 1 to 5 Sum1 to Sum5, 6 the
// display fields).
enum class PickKind
{
    eSourceField,
    eSystemField,
    eSummaryColumn,
    eOperator,
};
// Applies one picked entry to the box text; false when nothing was added.
bool ApplyPick(QString& strText, int nTarget, PickKind kind, const QString& strEntry);

using SumBoxes = std::array<QString, 5>;
// "-SumK-" of each display column of sum K whose box is empty, in display order.
QStringList UnmatchedSumColumns(const QString& strDisplay, const SumBoxes& sums);
// The display fields with one sum column per filled box and no column of an empty box.
QString AutoMatchSumColumns(const QString& strDisplay, const SumBoxes& sums);

// The result of trying a decision expression the way a definition runs it.
struct DecisionTrial
{
    bool m_bOk = true;
    int m_nCode = 0; // the interpreter's error number
    QString m_strError;
};
// Compiles the decision over varStatement1..N (the condition word standing for varStatement) in a private
// interpreter and runs it with every condition true and every condition false, so code that does not
// compile, recurses or runs past the step bound is found before it is stored. bFilter picks the
// function name prefix a filter runs under.
DecisionTrial TryDecisionExpression(const QString& strDecision, int nConditions, bool bFilter);
