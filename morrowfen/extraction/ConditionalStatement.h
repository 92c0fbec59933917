#pragma once

#include "morrowfen/extraction/DrawingInfoField.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Variant.h"

#include <QString>

#include <cstdint>
#include <vector>

class CKestrinContex;
class CTablePrototype;
class CTableRecord;

// One condition on one field of a record: a wildcard, a regular expression, an equality or a numeric
// comparison with the operand. A plain value owned by its filter or classification.
class CConditionalStatement
{
public:
    // Difference bits: 1 field name, 2 judge type, 4 operand, 8 option; texts compared exactly.
    unsigned long Compare(const CConditionalStatement& other) const;
    // Appends the system fields written in brackets in the field name that the array does not yet bear.
    void GetReferedSysFields(std::vector<CDrawingInfoField>& fields) const;
    // 1 when the record satisfies the condition, else 0 (also for a field the prototype lacks, a bad
    // pattern or a value without text or number form). Throws std::out_of_range for a field beyond the
    // record's values.
    int Judge(const CTablePrototype* pPrototype, const CTableRecord* pRecord) const;

    // Longest regular expression accepted, and longest value text it is applied to; the matcher also
    // stops at a fixed amount of backtracking, so no pattern from a definition can hang the program.
    static constexpr int kMaxPatternLength = 1000;
    static constexpr int kMaxMatchedLength = 10000;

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
    CBOMFilter() = default;
    CBOMFilter(const CBOMFilter&) = default;
    CBOMFilter& operator=(const CBOMFilter&) = default;
    virtual ~CBOMFilter() = default;

    // Difference bits: 1 description, 2 condition count, 4 some condition, 8 decision.
    unsigned long Compare(const CBOMFilter& other) const;
    // Removes the conditions and empties the decision; the description stays. A compiled object also
    // resets the shared script engine; the other objects compile their code again on their next run.
    void Clear();
    void GetReferedSysFields(std::vector<CDrawingInfoField>& fields) const;
    // Compiles the decision into the shared script engine; 1 on success or when there is no decision, 0
    // (last error code 38) when the engine rejects the code.
    int InitialScript();
    // Non-zero when the record passes; 0 when it does not or when the decision failed to run (last error
    // code 39 or 40, context status -1 and one report record). The context may be null.
    int Judge(const CTablePrototype* pPrototype, const CTableRecord* pRecord, CKestrinContex* pContext);

    int32_t m_bCompiled = 0;
    QString m_strFunctionName;
    QString m_strText;
    std::vector<CConditionalStatement> m_conditions;
    QString m_strDecision;

    // The compiled function's parameters and body, to compile it again under a new name after the engine
    // dropped it, and the engine generation it was compiled in.
    QString m_strScriptArguments;
    QString m_strScriptBody;
    uint64_t m_nScriptGeneration = 0;

protected:
    virtual const char* FunctionPrefix() const { return "FilterJudge"; }
    virtual int RunErrorCode() const { return QvCode::BomFilterScriptError; }
    virtual const char* JudgeName() const { return "CBOMFilter::Judge"; }
    virtual QString ReportedText() const { return m_strDecision; }
};

// A user classification: the group name, its conditions and its decision.
class CUserClassifyDefine : public CBOMFilter
{
public:
    CUserClassifyDefine() = default;
    explicit CUserClassifyDefine(const QString& strName) { m_strText = strName; }

    // Also empties the name.
    void Clear();

protected:
    const char* FunctionPrefix() const override { return "ClassifyJudge"; }
    int RunErrorCode() const override { return QvCode::BomClassifyScriptError; }
    const char* JudgeName() const override { return "CUserClassifyDefine::Judge"; }
    QString ReportedText() const override { return m_strText; }
};

// One sum expression over the fields of a record, fields written by name in brackets ("[重量]*[数量]").
class CSumExpressionDefine
{
public:
    // 2 when the expressions differ (exactly), else 0.
    unsigned long Compare(const CSumExpressionDefine& other) const;
    void GetReferedSysFields(std::vector<CDrawingInfoField>& fields) const;
    // Prepares the expression against a prototype; 1 on success, when already prepared or when the
    // expression is empty; 0 when a referred field is missing (no error code) or the engine rejects the
    // code (last error code 38).
    int InitialScript(const CTablePrototype* pPrototype);
    // Evaluates on a record of that prototype into result; 1 on success, also for a null record or an
    // empty expression (result untouched); 0 when the script failed to run (code 41 and a report record).
    // Throws std::out_of_range for a field index outside the record.
    int Calculate(const CTableRecord* pRecord, CKestrinContex* pContext, QvVariant& result);

    int32_t m_bCompiled = 0;
    QString m_strFunctionName;
    std::vector<int32_t> m_fieldIndexes;
    QString m_strExpression;

    QString m_strScriptArguments;
    QString m_strScriptBody;
    uint64_t m_nScriptGeneration = 0;
};

// Appends a system field for each bracketed system-field name of strSource that the array does not bear.
void AppendReferedSysFields(const QString& strSource, std::vector<CDrawingInfoField>& fields);
