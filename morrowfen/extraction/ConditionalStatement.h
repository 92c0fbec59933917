#pragma once

#include "morrowfen/extraction/DrawingInfoField.h"

#include <QString>

#include <cstdint>
#include <vector>

// One condition on one field of a record: a wildcard, a regular expression, an equality or a numeric
// comparison with the operand. A plain value owned by its filter or classification.
class CConditionalStatement
{
public:
    // Difference bits: 1 field name, 2 judge type, 4 operand, 8 option; texts compared exactly.
    unsigned long Compare(const CConditionalStatement& other) const;
    // Appends the system fields written in brackets in the field name that the array does not yet bear.
    void GetReferedSysFields(std::vector<CDrawingInfoField>& fields) const;

    QString m_strFieldName;
    int32_t m_nJudgeType = 0;
    QString m_strOperand;
    uint16_t m_nJudgeOption = 2;
};

// The filter of a bill-of-materials definition: a description, conditions and a decision that combines
// their outcomes (a script expression naming condition n as the condition word followed by n). The
// compiled state belongs to the script engine and is copied with the object.
class CBOMFilter
{
public:
    // Difference bits: 1 description, 2 condition count, 4 some condition, 8 decision.
    unsigned long Compare(const CBOMFilter& other) const;
    // Removes the conditions and empties the decision; the description stays.
    void Clear();
    void GetReferedSysFields(std::vector<CDrawingInfoField>& fields) const;

    int32_t m_bCompiled = 0;
    QString m_strFunctionName;
    QString m_strText;
    std::vector<CConditionalStatement> m_conditions;
    QString m_strDecision;
};

// A user classification: the group name, its conditions and its decision.
class CUserClassifyDefine : public CBOMFilter
{
public:
    CUserClassifyDefine() = default;
    explicit CUserClassifyDefine(const QString& strName) { m_strText = strName; }

    // Also empties the name.
    void Clear();
};

// One sum expression over the fields of a record, fields written by name in brackets ("[重量]*[数量]").
class CSumExpressionDefine
{
public:
    // 2 when the expressions differ (exactly), else 0.
    unsigned long Compare(const CSumExpressionDefine& other) const;
    void GetReferedSysFields(std::vector<CDrawingInfoField>& fields) const;

    int32_t m_bCompiled = 0;
    QString m_strFunctionName;
    std::vector<int32_t> m_fieldIndexes;
    QString m_strExpression;
};

// Appends a system field for each bracketed system-field name of strSource that the array does not bear.
void AppendReferedSysFields(const QString& strSource, std::vector<CDrawingInfoField>& fields);
