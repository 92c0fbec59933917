// The script interpreter on code from imported configurations: compile, then run every function.
#include "morrowfen/script/VbsInterpreter.h"

#include <QString>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const QString strCode =
        QString::fromUtf8(reinterpret_cast<const char*>(pData), static_cast<qsizetype>(nSize));
    CVbsInterpreter interpreter;
    interpreter.SetStepLimit(20000);
    if (!interpreter.AddCode(strCode))
        return 0;
    const std::vector<std::vector<CVbsValue>> argumentSets = {
        {},
        {CVbsValue::String(QStringLiteral("A-01"))},
        {CVbsValue::Long(2), CVbsValue::String(QStringLiteral("x"))}};
    for (const QString& strName : interpreter.ProcedureNames())
    {
        for (const std::vector<CVbsValue>& arguments : argumentSets)
        {
            CVbsValue result;
            interpreter.Run(strName, arguments, result);
            interpreter.ClearError();
        }
    }
    return 0;
}
