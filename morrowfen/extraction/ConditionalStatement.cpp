#include "morrowfen/extraction/ConditionalStatement.h"

#include "morrowfen/extraction/TextUtilities.h"

void AppendReferedSysFields(const QString& strSource, std::vector<CDrawingInfoField>& fields)
{
    QStringList names;
    ExtractFields(strSource, names);
    for (const QString& strName : names)
    {
        if (!IsSysField(strName))
            continue;
        bool bPresent = false;
        for (const CDrawingInfoField& field : fields)
            bPresent = bPresent || field.m_strName == strName;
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

void CBOMFilter::Clear()
{
    m_conditions.clear();
    m_strDecision.clear();
}

void CBOMFilter::GetReferedSysFields(std::vector<CDrawingInfoField>& fields) const
{
    for (const CConditionalStatement& condition : m_conditions)
        condition.GetReferedSysFields(fields);
}

void CUserClassifyDefine::Clear()
{
    CBOMFilter::Clear();
    m_strText.clear();
}

unsigned long CSumExpressionDefine::Compare(const CSumExpressionDefine& other) const
{
    return m_strExpression != other.m_strExpression ? 2 : 0;
}

void CSumExpressionDefine::GetReferedSysFields(std::vector<CDrawingInfoField>& fields) const
{
    AppendReferedSysFields(m_strExpression, fields);
}
