#pragma once

#include "morrowfen/script/VbsValue.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

struct VbsFunction;

// Interpreter of the script language's functions: code is a sequence of `Function name(args) ... End
// Function` definitions whose bodies assign expressions to variables and to the function's own name.
// Expressions have the language's operators, value rules and a whitelist of pure built-in functions;
// nothing creates objects or reaches files, processes or other code. Definitions come from imported
// configuration, so nesting, call depth, steps per run and text lengths are bounded and every excess
// ends as an error. Owned by the script host; used by one thread at a time.
class CVbsInterpreter
{
public:
    CVbsInterpreter();
    ~CVbsInterpreter();
    CVbsInterpreter(const CVbsInterpreter&) = delete;
    CVbsInterpreter& operator=(const CVbsInterpreter&) = delete;

    // Compiles code and adds its functions; a function of a name already known replaces the old one in
    // place. On a compile error nothing is added and the error is kept.
    bool AddCode(const QString& strCode);
    // Executes assignment statements at global scope.
    bool Execute(const QString& strStatements);
    // Runs a function by name (letter case ignored) with the given arguments.
    bool Run(const QString& strName, const std::vector<CVbsValue>& arguments, CVbsValue& result);

    // Drops every function and global variable.
    void Reset();
    // Languages other than the one interpreted make every later compile fail.
    void SetLanguage(const QString& strLanguage);

    // Names of the defined functions as written in their definitions, in order of definition.
    QStringList ProcedureNames() const;

    bool HasError() const { return m_bHasError; }
    const CVbsError& Error() const { return m_error; }
    void ClearError();
    // Keeps an error found by the host as the last one; answers false.
    bool Fail(const CVbsError& error);

    // Work a single run may do (one step per evaluated expression node, more for long texts).
    void SetStepLimit(int64_t nSteps) { m_nStepLimit = nSteps; }

    static constexpr int kMaxNesting = 100;
    static constexpr int kMaxTreeDepth = 400;
    static constexpr int kMaxEvalDepth = 1200;
    static constexpr int kMaxCallDepth = 60;
    static constexpr int64_t kDefaultStepLimit = 1000000;
    // Stack that compiling or running may use, whatever the depth limits allow.
    static constexpr uintptr_t kMaxStackBytes = 1024 * 1024;

    struct Frame;

private:
    friend class VbsEvaluator;

    std::vector<std::shared_ptr<VbsFunction>> m_functions;
    QHash<QString, std::shared_ptr<VbsFunction>> m_functionsByKey;
    QHash<QString, CVbsValue> m_globals;
    bool m_bLanguageOk = true;
    QString m_strLanguage;
    bool m_bHasError = false;
    CVbsError m_error;
    int64_t m_nStepLimit = kDefaultStepLimit;
};
