#pragma once

#include "morrowfen/objectmodel/Variant.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class CVbsInterpreter;
struct QvSafeArray;

// Host of the bills of materials' script procedures: adds code to one interpreter of the script
// language, keeps the names of the procedures the code defines, runs a procedure with an array of
// arguments and reports the last error as text. The library shares one instance, used by the thread that
// created it; copies share the interpreter.
class CScriptObject
{
public:
    CScriptObject();
    CScriptObject(const CScriptObject& other);
    CScriptObject& operator=(const CScriptObject& other);
    ~CScriptObject();

    const QString& GetLanguage() const { return m_strLanguage; }
    void SetLanguage(const QString& strLanguage);
    void Reset();

    int GetMethodsCount() const { return static_cast<int>(m_names.size()); }
    // Changes whenever the procedures are dropped (Reset, SetLanguage); unique in the process, so a holder
    // of a procedure name can tell that it must compile its code again.
    uint64_t GetGeneration() const { return m_nGeneration; }
    QString GetNameAt(int i) const;

    bool LoadScript(const QString& strPath);
    // Code held in the application's resources under ":/<type>/<name>".
    bool LoadScriptResource(const QString& strName, const QString& strType);
    bool AddScript(const QString& strCode);
    bool ExecuteStatement(const QString& strStatement);
    // The arguments are the elements of a one-dimensional array (null for none); the procedure's value
    // goes to pResult.
    bool RunProcedure(const QString& strName, QvSafeArray** ppArguments, QvVariant* pResult);

    // "Error: <description>, <code line>; in line <n>" of the last failure, then forgets that failure.
    const QString& GetErrorString();

    static constexpr int kMaxLanguageLength = 40;
    static constexpr int kMaxErrorLength = 256;
    // Largest script file that LoadScript reads.
    static constexpr qint64 kMaxScriptFileSize = 16 * 1024 * 1024;

protected:
    void CommonConstruct();
    void GetMethodsName();
    QString GetScriptFunction(const QString& strName) const;

private:
    bool AddCode(const QByteArray& bytes);

    std::shared_ptr<CVbsInterpreter> m_pControl;
    QStringList m_names;
    QString m_strLanguage;
    QString m_strError;
    uint64_t m_nGeneration = 0;
};
