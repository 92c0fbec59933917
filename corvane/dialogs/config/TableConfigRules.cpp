/*
 * Holds the text rules behind the table and bill-of-materials dialogs. Most work on strings in
 * which field references stand in square brackets: ExtractFields pulls the references out, and the
 * functions then check, add or remove them. Display fields use the form "caption/field", while sum
 * expressions and the classification field use the bare name, so much of the code first decides
 * which form it has. Results go back through return values and reference parameters, and no state
 * is kept here between calls. The decision trial builds a small script function and runs it in an
 * interpreter of its own.
 */
#include "corvane/dialogs/config/TableConfigRules.h"

#include "corvane/shell/LanguageResources.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/TextUtilities.h"
#include "morrowfen/objectmodel/QvNumber.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/script/VbsInterpreter.h"

#include <charconv>

namespace
{
// Cuts at the first slash only: "A/b/c" gives "b/c". Without a slash the result is empty, which
// SkippedReference then passes over.
QString AfterFirstSlash(const QString& strReference)
{
    const qsizetype n = strReference.indexOf(QLatin1Char('/'));
    return n < 0 ? QString() : strReference.mid(n + 1);
}

// System fields and the "-Sum" and "-Type" columns do not come from a table's field list, so they
// must not be reported as missing.
bool SkippedReference(const QString& strName)
{
    return strName.isEmpty() || IsSysField(strName) || strName.startsWith(QLatin1String("-Sum")) ||
           strName.startsWith(QLatin1String("-Type"));
}

QString SumColumn(int k)
{
    return QStringLiteral("-Sum") + QString::number(k) + QLatin1Char('-');
}

// The part after the first "/" with the slashes around it dropped.
QString SumPart(const QString& strReference)
{
    QString str = AfterFirstSlash(strReference);
    // "Total//-Sum1-/" arrives here as "/-Sum1-/" and leaves as "-Sum1-", ready for an exact
    // comparison with SumColumn.
    while (str.startsWith(QLatin1Char('/')))
        str.remove(0, 1);
    while (str.endsWith(QLatin1Char('/')))
        str.chop(1);
    return str;
}

// Removes every "[reference]" and the "," before it; a first item takes the "," after it instead.
void RemoveReference(QString& strText, const QString& strReference)
{
    // Taking B out of "[A],[B],[C]" removes ",[B]" and leaves "[A],[C]"; taking A out removes
    // "[A]," instead. Either way no stray comma remains between the others.
    const QString strItem = QLatin1Char('[') + strReference + QLatin1Char(']');
    qsizetype n = strText.indexOf(strItem);
    while (n >= 0)
    {
        qsizetype nStart = n;
        qsizetype nEnd = n + strItem.size();
        if (nStart > 0 && strText[nStart - 1] == QLatin1Char(','))
            --nStart;
        else if (nEnd < strText.size() && strText[nEnd] == QLatin1Char(','))
            ++nEnd;
        strText.remove(nStart, nEnd - nStart);
        // The text has closed up at nStart, so the search goes on from there and not from the old
        // end.
        n = strText.indexOf(strItem, nStart);
    }
}
} // namespace

QString UiText(int nId, const QString& strDefault)
{
    const QString str = CResourceString(nId, strDefault).Text();
    // The second check covers an entry that exists but resolves to an empty text.
    return str.isEmpty() ? strDefault : str;
}

QString BumpTrailingNumber(const QString& strText)
{
    qsizetype nStart = strText.size();
    // Accepts only the ASCII digits, since the addition below works on those character codes.
    while (nStart > 0 && strText[nStart - 1] >= QLatin1Char('0') && strText[nStart - 1] <= QLatin1Char('9'))
        --nStart;
    if (nStart == strText.size())
        return strText + QLatin1Char('1');
    // Decimal addition on the text itself, so no run of digits can overflow.
    QString strDigits = strText.mid(nStart);
    // Carries from the right: "T19" turns its 9 into 0 and raises the 1, giving "T20". If every
    // digit was 9, a 1 goes in front, so "T99" becomes "T100".
    qsizetype i = strDigits.size() - 1;
    while (i >= 0 && strDigits[i] == QLatin1Char('9'))
        strDigits[i--] = QLatin1Char('0');
    if (i < 0)
        strDigits.prepend(QLatin1Char('1'));
    else
        strDigits[i] = QChar(strDigits[i].unicode() + 1);
    // Leading zeros are not kept: "T007" becomes "T8".
    while (strDigits.size() > 1 && strDigits[0] == QLatin1Char('0'))
        strDigits.remove(0, 1);
    return strText.left(nStart) + strDigits;
}

QString MakeUniqueTabLabel(const QStringList& labels, int nActive, const QString& strLabel)
{
    QString strResult;
    for (int i = 0; i < labels.size(); ++i)
    {
        if (i == nActive || labels[i] != strLabel)
            continue;
        // Each other tab with the same label raises the number once more, starting from the last
        // result: "T1" on three tabs gives "T3".
        strResult = BumpTrailingNumber(strResult.isEmpty() ? strLabel : strResult);
    }
    return strResult;
}

bool CheckBomFieldReferences(const CInforKestrinConfig& config, const CBOMConfig& boms, QString& strMessage)
{
    QStringList known;
    for (int t = 0; t < config.GetTableConfigsCount(); ++t)
    {
        for (const CInforField& field : config.GetTableConfigAt(t).m_fields)
        {
            if (!IsSysField(field.m_strName))
                known.append(field.m_strName);
        }
    }
    strMessage = LoadResString(IDS_BOM_FIELDS_MISSING_IN);
    bool bAllFound = true;
    for (int d = 0; d < boms.GetBomDefineCount(); ++d)
    {
        const CBomDefine* pDefine = boms.GetBomDefineAt(d);
        if (!pDefine)
            continue;
        QStringList references;
        ExtractFields(pDefine->m_strTableFields, references);
        // Marks where the display references end. Those after it, from the sums and the
        // classification field, are bare names and are checked without cutting at a slash.
        const qsizetype nDisplay = references.size();
        for (const CSumExpressionDefine& sum : pDefine->m_sumExpressionDefines)
            ExtractFields(sum.m_strExpression, references);
        ExtractFields(pDefine->m_strClassifyField, references);

        QStringList missing;
        auto check = [&](const QString& strName)
        {
            // With no table fields known at all, nothing is reported as missing.
            if (SkippedReference(strName) || known.isEmpty() || known.contains(strName))
                return;
            // Listed once, where it last appears.
            missing.removeAll(strName);
            missing.append(strName);
        };
        for (qsizetype i = 0; i < references.size(); ++i)
        {
            if (i >= nDisplay)
            {
                check(references[i]);
                continue;
            }
            const QString strCut = AfterFirstSlash(references[i]);
            if (SkippedReference(strCut))
                continue;
            if (!strCut.contains(QLatin1Char(',')))
            {
                check(strCut);
                continue;
            }
            // One display column may name several fields: "Size/L, W" checks "L" and "W"
            // separately, trimmed of the space after the comma.
            for (const QString& strPart : strCut.split(QLatin1Char(',')))
                check(strPart.trimmed());
        }
        if (missing.isEmpty())
            continue;
        bAllFound = false;
        // A definition P lacking A and B adds " P:A B  " to the message; further definitions
        // follow in the same form.
        strMessage += QLatin1Char(' ') + pDefine->m_strName + QLatin1Char(':');
        for (const QString& strName : missing)
            strMessage += strName + QLatin1Char(' ');
        strMessage += QLatin1Char(' ');
    }
    return bAllFound;
}

QString FormatFixed(double dValue, int nDecimals)
{
    // printf's rounding of the exact binary value, without the user's locale.
    char buffer[400];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof(buffer), dValue, std::chars_format::fixed, nDecimals);
    // The largest double has 309 digits before the point, so the buffer still has room for a sign
    // and many decimals. If the text does not fit, the result is empty.
    return result.ec == std::errc() ? QString::fromLatin1(buffer, result.ptr - buffer) : QString();
}

QString FormatTrimmed(double dValue)
{
    QString str = FormatFixed(dValue, 1);
    // Without a point there are no decimals to trim, and stripping zeros would damage a whole
    // number.
    if (!str.contains(QLatin1Char('.')))
        return str;
    // The point stops this loop, so "100.0" becomes "100." and then "100". Rounding comes first:
    // 9.96 is "10.0" here and ends as "10".
    while (str.endsWith(QLatin1Char('0')))
        str.chop(1);
    if (str.endsWith(QLatin1Char('.')))
        str.chop(1);
    return str;
}

double ParseCellNumber(const QString& strText)
{
    double d = 0;
    return QvNumber::WholeDouble(strText, d) ? d : 0.0;
}

void SplitPairText(const QString& strText, double& dFirst, double& dSecond)
{
    const qsizetype n = strText.indexOf(QLatin1Char(','));
    if (n < 0)
    {
        dFirst = 0;
        dSecond = ParseCellNumber(strText);
        return;
    }
    // Only the first comma separates; everything after it goes to the second number. "10,20" gives
    // 10 and 20, while "20" alone gives 0 and 20.
    dFirst = ParseCellNumber(strText.left(n));
    dSecond = ParseCellNumber(strText.mid(n + 1));
}

QStringList SystemFieldEntries()
{
    QStringList entries;
    for (int i = 0; i < CSharedGlobals::GetSysFieldsCount(); ++i)
    {
        const _tagSysField field = CSharedGlobals::GetSysFieldAt(i);
        // The keyword comes last because ApplyPick takes it from behind the last slash.
        entries.append(SysFieldLabel(field.m_strKeyword) + QLatin1Char('/') + field.m_strKeyword);
    }
    return entries;
}

QString MakeColumnReference(const QString& strField)
{
    // The size test keeps a lone "-" out, which both starts and ends with the dash. "-Sum1-"
    // becomes "Sum1/-Sum1-", a plain field "L" becomes "L/L".
    if (strField.startsWith(QLatin1Char('-')) && strField.endsWith(QLatin1Char('-')) && strField.size() > 1)
    {
        QString strCaption = strField;
        strCaption.remove(QLatin1Char('-'));
        return strCaption + QLatin1Char('/') + strField;
    }
    return strField + QLatin1Char('/') + strField;
}

bool ApplyPick(QString& strText, int nTarget, PickKind kind, const QString& strEntry)
{
    QStringList references;
    ExtractFields(strText, references);
    // The display box stores "caption/field"; the other boxes store the bare name.
    const bool bDisplay = nTarget == 6;
    QString strAdded;
    switch (kind)
    {
    case PickKind::eSourceField:
        if (references.contains(strEntry, Qt::CaseSensitive))
            return false;
        strAdded = bDisplay ? MakeColumnReference(strEntry) : strEntry;
        break;
    case PickKind::eSystemField:
    {
        const QString strKeyword = strEntry.mid(strEntry.lastIndexOf(QLatin1Char('/')) + 1);
        if (references.contains(strKeyword, Qt::CaseSensitive))
            return false;
        strAdded = bDisplay ? strEntry : strKeyword;
        break;
    }
    case PickKind::eSummaryColumn:
        if (!bDisplay)
            return false;
        for (const QString& strReference : references)
        {
            // Compares only the part behind the last slash, so a column whose caption was changed
            // still counts as present.
            if (strReference.mid(strReference.lastIndexOf(QLatin1Char('/')) + 1) == strEntry)
                return false;
        }
        strAdded = MakeColumnReference(strEntry);
        break;
    case PickKind::eOperator:
        // Operators belong to the sum boxes and need a reference already there. They are appended
        // as they are, without brackets or comma.
        if (nTarget < 1 || nTarget > 5 || references.isEmpty())
            return false;
        strText += strEntry;
        return true;
    }
    // The comma goes in only directly after a reference: picking B turns "[A]" into "[A],[B]", but
    // "[A]+" into "[A]+[B]".
    if (!references.isEmpty() && strText.endsWith(QLatin1Char(']')))
        strText += QLatin1Char(',');
    strText += QLatin1Char('[') + strAdded + QLatin1Char(']');
    return true;
}

QStringList UnmatchedSumColumns(const QString& strDisplay, const SumBoxes& sums)
{
    QStringList references;
    ExtractFields(strDisplay, references);
    QStringList unmatched;
    for (const QString& strReference : references)
    {
        const QString strPart = SumPart(strReference);
        for (int k = 1; k <= 5; ++k)
        {
            // Box k sits at index k - 1. A column that appears twice in the display text is also
            // listed twice.
            if (strPart == SumColumn(k) && sums[static_cast<size_t>(k - 1)].isEmpty())
                unmatched.append(SumColumn(k));
        }
    }
    return unmatched;
}

// Existing columns of filled boxes keep their place and caption, and missing ones are appended in
// order of k. With only box 2 filled, "[L/L],[Sum1/-Sum1-]" first gains "[Sum2/-Sum2-]", then
// loses the Sum1 column and ends as "[L/L],[Sum2/-Sum2-]".
QString AutoMatchSumColumns(const QString& strDisplay, const SumBoxes& sums)
{
    QStringList references;
    ExtractFields(strDisplay, references);
    QStringList sumReferences;
    for (const QString& strReference : references)
    {
        if (AfterFirstSlash(strReference).startsWith(QLatin1String("-Sum")))
            sumReferences.append(strReference);
    }
    QString strResult = strDisplay;
    QStringList kept;
    for (int k = 1; k <= 5; ++k)
    {
        if (sums[static_cast<size_t>(k - 1)].isEmpty())
            continue;
        bool bFound = false;
        for (const QString& strReference : sumReferences)
        {
            if (strReference.endsWith(SumColumn(k)))
            {
                kept.append(strReference);
                bFound = true;
            }
        }
        if (!bFound)
        {
            if (!strResult.isEmpty())
                strResult += QLatin1Char(',');
            strResult += QLatin1Char('[') + MakeColumnReference(SumColumn(k)) + QLatin1Char(']');
        }
    }
    // Works on the columns found before the additions, so newly added ones are not affected. A sum
    // column numbered outside 1 to 5 is never in kept and goes too.
    for (const QString& strReference : sumReferences)
    {
        if (!kept.contains(strReference))
            RemoveReference(strResult, strReference);
    }
    return strResult;
}

DecisionTrial TryDecisionExpression(const QString& strDecision, int nConditions, bool bFilter)
{
    DecisionTrial trial;
    // An empty decision counts as passed, with the default result.
    if (strDecision.isEmpty())
        return trial;
    QString strWord = CResourceString(161, QStringLiteral("条件")).Text();
    // The word must not be empty, because replacing an empty string would insert varStatement
    // around every character.
    if (strWord.isEmpty())
        strWord = QStringLiteral("条件");
    QString strBody = strDecision;
    strBody.replace(strWord, QStringLiteral("varStatement"));
    QString strArguments;
    for (int i = 0; i < nConditions; ++i)
    {
        if (i > 0)
            strArguments += QLatin1Char(',');
        strArguments += QStringLiteral("varStatement") + QString::number(i + 1);
    }
    // The name a definition's first function runs under, so a decision that calls it recurses here too.
    const QString strName = QString::fromLatin1(bFilter ? "FilterJudge1" : "ClassifyJudge1");
    // Colons separate the statements on one line. For "条件1 And 条件2" with two conditions and no
    // filter this gives "Function ClassifyJudge1(varStatement1,varStatement2):ClassifyJudge1 =
    // varStatement1 And varStatement2: End Function".
    const QString strCode = QStringLiteral("Function ") + strName + QLatin1Char('(') + strArguments +
                            QStringLiteral("):") + strName + QStringLiteral(" = ") + strBody +
                            QStringLiteral(": End Function");
    CVbsInterpreter interpreter;
    // Reads the interpreter's current error, so it is called straight after the call that failed.
    auto fail = [&trial, &interpreter]()
    {
        trial.m_bOk = false;
        trial.m_nCode = interpreter.Error().m_nNumber;
        trial.m_strError = interpreter.Error().m_strDescription;
        return trial;
    };
    if (!interpreter.AddCode(strCode))
        return fail();
    if (interpreter.ProcedureNames() != QStringList{strName})
    {
        // A body that defines further procedures is refused when the definition runs.
        trial.m_bOk = false;
        trial.m_nCode = VbsErr::eIllegalAssignment;
        trial.m_strError = QStringLiteral("Function in expression");
        return trial;
    }
    for (bool bValue : {true, false})
    {
        // Passes one value for each declared parameter, so nConditions must not be negative.
        const std::vector<CVbsValue> arguments(static_cast<size_t>(nConditions), CVbsValue::Boolean(bValue));
        CVbsValue result;
        if (!interpreter.Run(strName, arguments, result))
            return fail();
        // A run without error is not enough: the result must also convert to a Boolean. The
        // conversion throws otherwise, and the error is turned into a failed trial here so that it
        // does not reach the caller.
        try
        {
            (void)VbsOps::ToBool(result);
        }
        catch (const CVbsError& error)
        {
            trial.m_bOk = false;
            trial.m_nCode = error.m_nNumber;
            trial.m_strError = error.m_strDescription;
            return trial;
        }
    }
    return trial;
}
