/*
 * Decides whether a table record passes a filter or a classification, and evaluates sum
 * expressions on it. Each condition turns one field value into 0 or 1; a filter hands these
 * outcomes as arguments to a function built from its decision, and a sum expression hands over the
 * field values in the same way. The functions live in one shared script engine, so each object
 * keeps the engine generation it compiled in and compiles again once that has moved on. A filter
 * prepares itself at its first judgement, whereas a sum expression has to be prepared against the
 * prototype before it is calculated.
 */
#include "morrowfen/extraction/ConditionalStatement.h"

#include "morrowfen/extraction/TablePrototype.h"
#include "morrowfen/extraction/TextUtilities.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvNumber.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SafeArrayHelper.h"
#include "morrowfen/objectmodel/ScriptObject.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <QRegularExpression>

#include <cmath>

namespace
{
// Numbers closer than this count as equal, so that a rounding residue such as 0.1 + 0.2 against
// 0.3 does not make an equality fail. The tolerance is absolute and does not grow with the values.
constexpr double kTolerance = 1e-10;

// A double is read directly; other types go through the variant's conversion, whose failure the
// conditions treat as not satisfied.
bool ValueToDouble(const QvVariant& value, double& d)
{
    if (value.Type() == VT_R8)
    {
        d = value.DoubleValue();
        return true;
    }
    return value.ToDouble(d);
}

// The run time's reading of a number text: what does not read is 0.
double OperandToDouble(const QString& strOperand)
{
    return QvNumber::LeadingDouble(strOperand);
}

// Option bit 2 makes the pattern cover the whole text: "ab" then accepts "ab" but not "cab", while
// without the bit a hit anywhere in the text is enough. An overlong pattern or text counts as no
// match and sets no error code.
int RegexJudge(const QString& strText, const QString& strPattern, uint16_t nOption)
{
    if (strPattern.size() > CConditionalStatement::kMaxPatternLength ||
        strText.size() > CConditionalStatement::kMaxMatchedLength)
        return 0;
    // The matcher gives up (no match) once its backtracking limit is reached.
    const QRegularExpression re((nOption & 2) ? QRegularExpression::anchoredPattern(strPattern) : strPattern,
                                QRegularExpression::UseUnicodePropertiesOption);
    if (!re.isValid())
        return 0;
    return re.match(strText).hasMatch() ? 1 : 0;
}

CScriptObject* Engine()
{
    return CSharedGlobals::GetScriptObject();
}

// The comparison ignores case because Basic procedure names do: an existing SUMEXP3 already
// occupies the name SumExp3.
bool EngineKnows(CScriptObject* pEngine, const QString& strName)
{
    for (int i = 0; i < pEngine->GetMethodsCount(); ++i)
    {
        if (pEngine->GetNameAt(i).compare(strName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Adds one function to the shared engine under the next free number. The code is compiled on its own
// first: a body that would define or replace other procedures (through a statement separator) is
// refused, so one definition can never overwrite the functions of another.
bool CompileFunction(const QString& strPrefix, const QString& strArguments, const QString& strBody,
                     QString& strName, uint64_t& nGeneration)
{
    CScriptObject* pEngine = Engine();
    // With three procedures in the engine the first number tried is 4; the loop below moves on
    // only while the name is taken.
    int n = pEngine->GetMethodsCount() + 1;
    // The caller's name is filled before the code is checked, so it is not empty after a rejection
    // either. CBOMFilter::Judge relies on this to tell a rejected decision from one that does not
    // exist.
    strName = strPrefix + QString::number(n);
    while (EngineKnows(pEngine, strName))
        strName = strPrefix + QString::number(++n);
    // For two conditions joined by "and" under the name FilterJudge4 this gives "Function
    // FilterJudge4(varStatement1,varStatement2):FilterJudge4 = varStatement1 and varStatement2:
    // End Function". The assignment to the function's own name is what returns the value.
    const QString strCode = QStringLiteral("Function ") + strName + QLatin1Char('(') + strArguments +
                            QStringLiteral("):") + strName + QStringLiteral(" = ") + strBody +
                            QStringLiteral(": End Function");
    CScriptObject scratch;
    if (!scratch.AddScript(strCode) || scratch.GetMethodsCount() != 1 || scratch.GetNameAt(0) != strName ||
        !pEngine->AddScript(strCode))
    {
        CSharedGlobals::SetLastErrorCode(QvCode::BomScriptError);
        return false;
    }
    // Taken after the code was added, so that it marks the engine state that holds the function.
    nGeneration = pEngine->GetGeneration();
    return true;
}

// A compiled function that the engine dropped since is compiled again under a new name.
bool EnsureCompiledInEngine(const QString& strPrefix, const QString& strArguments, const QString& strBody,
                            QString& strName, uint64_t& nGeneration)
{
    // An unchanged generation means the function is still there, and a run then costs one
    // comparison instead of a compilation.
    if (nGeneration == Engine()->GetGeneration())
        return true;
    return CompileFunction(strPrefix, strArguments, strBody, strName, nGeneration);
}

// Packs the arguments into a one-dimensional array that starts at index 0. Position alone ties a
// value to its parameter, so callers must pass the values in the order in which InitialScript
// wrote the parameter list.
bool RunFunction(const QString& strName, const std::vector<QvVariant>& arguments, QvVariant& result)
{
    CSafeArrayHelper array;
    if (!array.Create(eVtVariant, 1, 0, static_cast<unsigned>(arguments.size())))
        return false;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        if (!array.PutElement(static_cast<long>(i), &arguments[i]))
            return false;
    }
    QvSafeArray* pArray = array.GetArray();
    return Engine()->RunProcedure(strName, &pArray, &result);
}

// Goes as far as its arguments allow: the last error code is set in each case, the status needs a
// context, and the record needs a report as well.
void ReportRunFailure(int nCode, const QString& strDefaultText, const char* pszOperation,
                      const QString& strText, CKestrinContex* pContext)
{
    CSharedGlobals::SetLastErrorCode(nCode);
    if (!pContext)
        return;
    pContext->m_nStatus = -1;
    if (!pContext->m_pReport)
        return;
    QString strDescription =
        CResourceString(CSharedGlobals::ResourceIDFromErrorWarningCode(nCode), strDefaultText).Text();
    // Without a string table the record still needs a description to be kept.
    if (strDescription.isEmpty())
        strDescription = strDefaultText;
    pContext->m_pReport->addRecord(nCode, strDescription, QString::fromLatin1(pszOperation), strText);
}

QString DefaultRunErrorText(int nCode)
{
    switch (nCode)
    {
    case QvCode::BomFilterScriptError:
        return QStringLiteral("汇总警告-过滤判定表达式脚本错误，可能是由于过滤判定表达式书写格式不正确");
    case QvCode::BomClassifyScriptError:
        return QStringLiteral(
            "汇总警告-自定义分类判定表达式脚本错误，可能是由于分类判定表达式书写格式不正确");
    default:
        return QStringLiteral("汇总表达式脚本错误，可能是由于汇总表达式书写格式不正确，或输入参数不正确");
    }
}

// The word is read when a decision is compiled, so the decision must be written with the word that
// the string table gives at that time.
QString ConditionWord()
{
    const QString strWord = CResourceString(161, QStringLiteral("条件")).Text();
    // An empty word would be found everywhere in the decision.
    return strWord.isEmpty() ? QStringLiteral("条件") : strWord;
}
} // namespace

void AppendReferedSysFields(const QString& strSource, std::vector<CDrawingInfoField>& fields)
{
    QStringList names;
    ExtractFields(strSource, names);
    for (const QString& strName : names)
    {
        if (!IsSysField(strName))
            continue;
        bool bPresent = false;
        // The array is searched as it grows, so a keyword that occurs twice in the text is added
        // once.
        for (const CDrawingInfoField& field : fields)
            bPresent = bPresent || field.m_strName == strName;
        // The empty label makes the constructor look up the display label of the keyword.
        if (!bPresent)
            fields.emplace_back(strName, QString(), VT_BSTR, CDrawingInfoField::eSystem);
    }
}

unsigned long CConditionalStatement::Compare(const CConditionalStatement& other) const
{
    unsigned long nMask = 0;
    if (m_strFieldName != other.m_strFieldName)
        nMask |= 1;
    if (m_nJudgeType != other.m_nJudgeType)
        nMask |= 2;
    if (m_strOperand != other.m_strOperand)
        nMask |= 4;
    if (m_nJudgeOption != other.m_nJudgeOption)
        nMask |= 8;
    return nMask;
}

void CConditionalStatement::GetReferedSysFields(std::vector<CDrawingInfoField>& fields) const
{
    AppendReferedSysFields(m_strFieldName, fields);
}

unsigned long CBOMFilter::Compare(const CBOMFilter& other) const
{
    unsigned long nMask = 0;
    if (m_strText != other.m_strText)
        nMask |= 1;
    // Conditions are compared pair by pair only when the counts agree, so bits 2 and 4 do not
    // occur together. The same conditions in another order count as a difference.
    if (m_conditions.size() != other.m_conditions.size())
    {
        nMask |= 2;
    }
    else
    {
        for (size_t i = 0; i < m_conditions.size(); ++i)
        {
            if (m_conditions[i].Compare(other.m_conditions[i]) != 0)
            {
                nMask |= 4;
                break;
            }
        }
    }
    if (m_strDecision != other.m_strDecision)
        nMask |= 8;
    return nMask;
}

int CConditionalStatement::Judge(const CTablePrototype* pPrototype, const CTableRecord* pRecord) const
{
    if (!pPrototype || !pRecord)
        return 0;
    // The name may be stored with or without brackets: " [重量] " is looked up as "重量".
    QString strName = m_strFieldName.trimmed();
    while (strName.startsWith(QLatin1Char('[')))
        strName.remove(0, 1);
    while (strName.endsWith(QLatin1Char(']')))
        strName.chop(1);
    const int nIndex = pPrototype->GetFieldIndex(strName);
    if (nIndex < 0)
        return 0;
    const QvVariant value = pRecord->GetAt(nIndex);
    QString strText;
    switch (m_nJudgeType)
    {
    case 0:
        if (!value.ToText(strText))
            return 0;
        return WildcardMatch(strText, m_strOperand, m_nJudgeOption) ? 1 : 0;
    case 1:
        if (!value.ToText(strText))
            return 0;
        return RegexJudge(strText, m_strOperand, m_nJudgeOption);
    case 2:
        // The operand decides how equality is tested. With "2.50" a value of 2.5 is equal as a
        // number, and a value that has no number form fails without a second try as text; an
        // operand that is not a number is compared as text.
        if (IsNumericText(m_strOperand))
        {
            double d = 0.0;
            if (!ValueToDouble(value, d))
                return 0;
            return std::fabs(d - OperandToDouble(m_strOperand)) < kTolerance ? 1 : 0;
        }
        if (!value.ToText(strText))
            return 0;
        return MeaningCompare(m_strOperand, strText, m_nJudgeOption & 1) == 0 ? 1 : 0;
    case 3:
    case 4:
    case 5:
    case 6:
    {
        // Without this test such an operand would be read as 0 and the value compared with that.
        if (!IsNumericText(m_strOperand))
            return 0;
        double dValue = 0.0;
        if (!ValueToDouble(value, dValue))
            return 0;
        // Types 3 to 6 are greater, greater or equal, less, and less or equal. With operand 10, a
        // value 1e-11 above it counts as equal: types 4 and 6 accept it, 3 and 5 do not.
        const double d = dValue - OperandToDouble(m_strOperand);
        if (m_nJudgeType == 3)
            return d > kTolerance ? 1 : 0;
        if (m_nJudgeType == 4)
            return d > -kTolerance ? 1 : 0;
        if (m_nJudgeType == 5)
            return d < -kTolerance ? 1 : 0;
        return d < kTolerance ? 1 : 0;
    }
    default:
        return 0;
    }
}

void CBOMFilter::Clear()
{
    m_conditions.clear();
    m_strDecision.clear();
    // An object that compiled nothing leaves the engine alone, since a reset would make the other
    // objects compile again for no gain.
    if (m_bCompiled)
    {
        Engine()->Reset();
        m_bCompiled = 0;
    }
}

int CBOMFilter::InitialScript()
{
    if (m_strDecision.isEmpty())
        return 1;
    // A compiled decision is not read again: a change to the conditions or the decision takes
    // effect only once m_bCompiled is back at 0.
    if (m_bCompiled)
        return 1;
    QString strArguments;
    for (size_t i = 0; i < m_conditions.size(); ++i)
    {
        if (i > 0)
            strArguments += QLatin1Char(',');
        // Parameters are numbered from 1 because the decision counts its conditions from 1.
        strArguments += QStringLiteral("varStatement") + QString::number(i + 1);
    }
    QString strBody = m_strDecision;
    // Replacing just the word keeps the number behind it, so "条件2" becomes "varStatement2", the
    // name of the second parameter.
    strBody.replace(ConditionWord(), QStringLiteral("varStatement"));
    m_strScriptArguments = strArguments;
    m_strScriptBody = strBody;
    if (!CompileFunction(QString::fromLatin1(FunctionPrefix()), strArguments, strBody, m_strFunctionName,
                         m_nScriptGeneration))
        return 0;
    m_bCompiled = 1;
    return 1;
}

int CBOMFilter::Judge(const CTablePrototype* pPrototype, const CTableRecord* pRecord,
                      CKestrinContex* pContext)
{
    // The outcome is not looked at here: a rejected decision leaves m_bCompiled at 0, and the test
    // further down turns that into a reported failure.
    if (!m_bCompiled)
        InitialScript();
    // A filter that never had a decision has no function name; it lets the record pass without
    // looking at its conditions.
    if (m_strFunctionName.isEmpty())
        return 1;
    std::vector<QvVariant> arguments;
    arguments.reserve(m_conditions.size());
    // Each condition is judged, with no early end, because the function needs all its arguments.
    // They are passed as truth values since Not works bitwise on numbers in Basic: Not 1 is -2,
    // which still counts as true.
    for (const CConditionalStatement& condition : m_conditions)
        arguments.emplace_back(condition.Judge(pPrototype, pRecord) != 0);
    QvVariant result;
    // An uncompiled name may since belong to another object's function: it is never run.
    bool bRan =
        m_bCompiled && EnsureCompiledInEngine(QString::fromLatin1(FunctionPrefix()), m_strScriptArguments,
                                              m_strScriptBody, m_strFunctionName, m_nScriptGeneration);
    bRan = bRan && RunFunction(m_strFunctionName, arguments, result);
    // A decision that gives a number or a text of one counts by its truth value; anything else failed.
    bRan = bRan && result.ChangeType(VT_BOOL);
    if (!bRan)
    {
        // The virtual methods let a classification share this code: it reports its own error code
        // and its group name where a filter reports its decision.
        ReportRunFailure(RunErrorCode(), DefaultRunErrorText(RunErrorCode()), JudgeName(), ReportedText(),
                         pContext);
        return 0;
    }
    return result.BoolValue() ? 1 : 0;
}

void CBOMFilter::GetReferedSysFields(std::vector<CDrawingInfoField>& fields) const
{
    for (const CConditionalStatement& condition : m_conditions)
        condition.GetReferedSysFields(fields);
}

// Not virtual, so a call through a CBOMFilter reference keeps the name.
void CUserClassifyDefine::Clear()
{
    CBOMFilter::Clear();
    m_strText.clear();
}

int CSumExpressionDefine::InitialScript(const CTablePrototype* pPrototype)
{
    if (m_bCompiled || m_strExpression.isEmpty())
        return 1;
    if (!pPrototype)
        return 0;
    // An earlier attempt that stopped at a missing field may have left part of the list behind.
    m_fieldIndexes.clear();
    QStringList names;
    ExtractFields(m_strExpression, names);
    for (const QString& strName : names)
    {
        const int nIndex = pPrototype->GetFieldIndex(strName);
        if (nIndex < 0)
            return 0;
        m_fieldIndexes.push_back(nIndex);
    }
    const QString strTrimmed = m_strExpression.trimmed();
    if (strTrimmed.isEmpty() || !IsVBAExpression(strTrimmed))
    {
        // A compiled flag together with an empty function name tells Calculate to return the first
        // referred field as it stands, without the engine.
        m_strFunctionName.clear();
        m_bCompiled = 1;
        return 1;
    }
    QString strArguments;
    QString strBody = m_strExpression;
    for (size_t i = 0; i < m_fieldIndexes.size(); ++i)
    {
        if (i > 0)
            strArguments += QLatin1Char(',');
        // With 重量 at index 3 and 数量 at index 5, "[重量]*[数量]" gives the indexes 3 and 5 and the body
        // "fieldVar0*fieldVar1". The number is the position in m_fieldIndexes, not the field's
        // index in the prototype.
        const QString strVariable = QStringLiteral("fieldVar") + QString::number(i);
        strArguments += strVariable;
        const QString& strField = pPrototype->m_fields[static_cast<size_t>(m_fieldIndexes[i])].m_strName;
        // The brackets belong to the searched text, so replacing "[量]" leaves "[重量]" untouched.
        strBody.replace(QLatin1Char('[') + strField + QLatin1Char(']'), strVariable);
    }
    m_strScriptArguments = strArguments;
    m_strScriptBody = strBody;
    if (!CompileFunction(QStringLiteral("SumExp"), strArguments, strBody, m_strFunctionName,
                         m_nScriptGeneration))
        return 0;
    m_bCompiled = 1;
    return 1;
}

int CSumExpressionDefine::Calculate(const CTableRecord* pRecord, CKestrinContex* pContext, QvVariant& result)
{
    if (!pRecord || m_strExpression.isEmpty())
        return 1;
    if (m_bCompiled && m_strFunctionName.isEmpty())
    {
        // An expression of blanks only refers to nothing and yields nothing.
        if (!m_fieldIndexes.empty())
            result = pRecord->GetAt(m_fieldIndexes.front());
        return 1;
    }
    std::vector<QvVariant> arguments;
    arguments.reserve(m_fieldIndexes.size());
    for (int32_t nIndex : m_fieldIndexes)
        arguments.push_back(pRecord->GetAt(nIndex));
    QvVariant value;
    // There is no prototype here to prepare the expression with, so a call before a successful
    // InitialScript ends as a reported failure.
    const bool bRan = m_bCompiled &&
                      EnsureCompiledInEngine(QStringLiteral("SumExp"), m_strScriptArguments, m_strScriptBody,
                                             m_strFunctionName, m_nScriptGeneration) &&
                      RunFunction(m_strFunctionName, arguments, value);
    if (!bRan)
    {
        ReportRunFailure(QvCode::BomSumScriptError, DefaultRunErrorText(QvCode::BomSumScriptError),
                         "CSumExpressionDefine::Calculate", m_strExpression, pContext);
        return 0;
    }
    // Assigned only after a successful run, so a failure leaves the caller's value as it was.
    result = value;
    return 1;
}

unsigned long CSumExpressionDefine::Compare(const CSumExpressionDefine& other) const
{
    return m_strExpression != other.m_strExpression ? 2 : 0;
}

void CSumExpressionDefine::GetReferedSysFields(std::vector<CDrawingInfoField>& fields) const
{
    AppendReferedSysFields(m_strExpression, fields);
}
