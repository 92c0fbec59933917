#include "morrowfen/script/VbsInterpreter.h"

#include "morrowfen/script/VbsEvaluator.h"
#include "morrowfen/script/VbsParser.h"

using namespace VbsSyntax;

CVbsInterpreter::CVbsInterpreter() : m_strLanguage(QStringLiteral("VBScript")) {}

CVbsInterpreter::~CVbsInterpreter() = default;

bool CVbsInterpreter::Fail(const CVbsError& error)
{
    m_error = error;
    m_bHasError = true;
    return false;
}

void CVbsInterpreter::ClearError()
{
    m_error = CVbsError();
    m_bHasError = false;
}

namespace
{
CVbsError LanguageError(const QString& strLanguage)
{
    return CVbsError(VbsErr::eInvalidCall,
                     QStringLiteral("Language not supported: '") + strLanguage + QLatin1Char('\''));
}
} // namespace

bool CVbsInterpreter::AddCode(const QString& strCode)
{
    ClearError();
    if (!m_bLanguageOk)
        return Fail(LanguageError(m_strLanguage));
    auto lines = std::make_shared<const QStringList>(strCode.split(QLatin1Char('\n')));
    std::vector<std::shared_ptr<VbsFunction>> functions;
    try
    {
        functions = VbsParseFunctions(strCode);
    }
    catch (CVbsError& error)
    {
        error.m_strText = SourceLine(*lines, error.m_nLine);
        return Fail(error);
    }
    for (auto& function : functions)
    {
        function->lines = lines;
        auto existing = m_functionsByKey.find(function->key);
        if (existing != m_functionsByKey.end())
        {
            for (auto& slot : m_functions)
            {
                if (slot == *existing)
                    slot = function;
            }
            *existing = function;
        }
        else
        {
            m_functions.push_back(function);
            m_functionsByKey.insert(function->key, function);
        }
    }
    return true;
}

bool CVbsInterpreter::Execute(const QString& strStatements)
{
    ClearError();
    if (!m_bLanguageOk)
        return Fail(LanguageError(m_strLanguage));
    const QStringList lines = strStatements.split(QLatin1Char('\n'));
    try
    {
        const std::vector<VbsStatement> statements = VbsParseStatements(strStatements);
        VbsEvaluator(*this).Execute(statements, nullptr, lines);
    }
    catch (CVbsError& error)
    {
        if (error.m_strText.isEmpty())
            error.m_strText = SourceLine(lines, error.m_nLine);
        return Fail(error);
    }
    return true;
}

bool CVbsInterpreter::Run(const QString& strName, const std::vector<CVbsValue>& arguments, CVbsValue& result)
{
    ClearError();
    const auto function = m_functionsByKey.value(strName.toLower());
    if (!function)
        return Fail(CVbsError(VbsErr::eTypeMismatch,
                              QStringLiteral("Type mismatch: '") + strName + QLatin1Char('\'')));
    try
    {
        Args copy = arguments;
        result = VbsEvaluator(*this).Call(*function, copy, function->name);
    }
    catch (const CVbsError& error)
    {
        return Fail(error);
    }
    return true;
}

void CVbsInterpreter::Reset()
{
    m_functions.clear();
    m_functionsByKey.clear();
    m_globals.clear();
}

void CVbsInterpreter::SetLanguage(const QString& strLanguage)
{
    m_strLanguage = strLanguage;
    m_bLanguageOk = strLanguage.compare(QLatin1String("VBScript"), Qt::CaseInsensitive) == 0 ||
                    strLanguage.compare(QLatin1String("VBS"), Qt::CaseInsensitive) == 0;
    Reset();
}

QStringList CVbsInterpreter::ProcedureNames() const
{
    QStringList names;
    for (const auto& function : m_functions)
        names.append(function->name);
    return names;
}
