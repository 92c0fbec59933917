/*
 * Wraps a script interpreter: it loads code, runs statements and procedures, and reports errors as
 * text. Code from files, resources and strings all ends in AddScript, which refreshes the list of
 * procedure names after the interpreter accepts it. RunProcedure calls only names on that list, so
 * code has to be added first. It converts arguments from shared variants or array elements to
 * script values and converts the result back. Interpreter errors wait there until GetErrorString
 * fetches and clears them.
 */
#include "morrowfen/objectmodel/ScriptObject.h"

#include "morrowfen/objectmodel/SafeArrayHelper.h"
#include "morrowfen/script/VbsInterpreter.h"

#include <QFile>

#include <atomic>
#include <cstring>
#include <vector>

CScriptObject::CScriptObject()
{
    CommonConstruct();
}

// A copy shares the interpreter with its source but has its own name list, so code added through
// one object does not appear in the other's list.
CScriptObject::CScriptObject(const CScriptObject& other) = default;

CScriptObject& CScriptObject::operator=(const CScriptObject& other) = default;

CScriptObject::~CScriptObject() = default;

namespace
{
uint64_t NextGeneration()
{
    // One counter serves all objects and threads, so each call gives a number not used before in
    // this process; the first is 1.
    static std::atomic<uint64_t> s_nGeneration{0};
    return ++s_nGeneration;
}
} // namespace

void CScriptObject::CommonConstruct()
{
    m_nGeneration = NextGeneration();
    m_pControl = std::make_shared<CVbsInterpreter>();
    m_strLanguage = QStringLiteral("VBScript");
    m_pControl->SetLanguage(m_strLanguage);
}

void CScriptObject::SetLanguage(const QString& strLanguage)
{
    // The name is cut to the length limit even when there is no interpreter to receive it.
    m_strLanguage = strLanguage.left(kMaxLanguageLength);
    if (!m_pControl)
        return;
    m_pControl->SetLanguage(m_strLanguage);
    // With the list empty, RunProcedure finds nothing until code is added again.
    m_names.clear();
    m_nGeneration = NextGeneration();
}

void CScriptObject::Reset()
{
    if (!m_pControl)
        return;
    // The language stays as set; the names are dropped and a new generation begins, as after a
    // language change.
    m_pControl->Reset();
    m_names.clear();
    m_nGeneration = NextGeneration();
}

QString CScriptObject::GetNameAt(int i) const
{
    // An index outside the list gives a null string instead of failing.
    if (i < 0 || i >= m_names.size())
        return QString();
    return m_names[i];
}

bool CScriptObject::AddCode(const QByteArray& bytes)
{
    QString strCode = QString::fromUtf8(bytes);
    // A byte order mark still at the front is not script text and must not reach the interpreter.
    if (strCode.startsWith(QChar(0xFEFF)))
        strCode.remove(0, 1);
    return AddScript(strCode);
}

bool CScriptObject::LoadScript(const QString& strPath)
{
    if (!m_pControl)
        return false;
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 nSize = file.size();
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (nSize < 0 || nSize > kMaxScriptFileSize)
        return false;
    const QByteArray bytes = file.read(nSize);
    // A short read is refused, so a script cut off in the middle is not added.
    if (bytes.size() != nSize)
        return false;
    return AddCode(bytes);
}

bool CScriptObject::LoadScriptResource(const QString& strName, const QString& strType)
{
    if (!m_pControl)
        return false;
    // Type and name form a Qt resource path: type "scripts" and name "main.vbs" give
    // ":/scripts/main.vbs".
    QFile file(QStringLiteral(":/") + strType + QLatin1Char('/') + strName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    // The text ends at the first zero byte, and anything after it is dropped.
    const qsizetype nEnd = bytes.indexOf('\0');
    if (nEnd >= 0)
        bytes.truncate(nEnd);
    return AddCode(bytes);
}

bool CScriptObject::AddScript(const QString& strCode)
{
    if (!m_pControl)
        return false;
    // When the interpreter refuses the code, the name list keeps its former contents.
    if (!m_pControl->AddCode(strCode))
        return false;
    GetMethodsName();
    return true;
}

bool CScriptObject::ExecuteStatement(const QString& strStatement)
{
    if (!m_pControl)
        return false;
    // The name list is not refreshed here, unlike in AddScript.
    return m_pControl->Execute(strStatement);
}

namespace
{
// A shared variant as a value of the language; false for types the language has no value for.
bool FromVariant(const QvVariant& v, CVbsValue& value)
{
    // Read ahead for all types, but used only in the integer cases.
    const int64_t n = v.IntegerValue();
    switch (v.Type())
    {
    case VT_EMPTY:
        value = CVbsValue();
        return true;
    case VT_NULL:
        value = CVbsValue::Null();
        return true;
    case VT_BOOL:
        value = CVbsValue::Boolean(v.BoolValue());
        return true;
    case VT_UI1:
        value = CVbsValue::Byte(static_cast<uint8_t>(n));
        return true;
    // Signed bytes widen to Integer, because the language's Byte is built from an unsigned value
    // and could not hold -5.
    case VT_I1:
    case VT_I2:
        value = CVbsValue::Integer(static_cast<int16_t>(n));
        return true;
    case VT_R4:
        value = CVbsValue::Single(static_cast<float>(v.DoubleValue()));
        return true;
    case VT_R8:
        value = CVbsValue::Double(v.DoubleValue());
        return true;
    case VT_BSTR:
        value = CVbsValue::String(v.StringValue());
        return true;
    case VT_UI2:
    case VT_I4:
    case VT_INT:
    case VT_UI4:
    case VT_UINT:
    case VT_I8:
        // These types become Long only when the value fits 32 bits. A VT_UI4 of 3000000000 exceeds
        // 2147483647, so it leaves the switch and becomes a Double; beyond 2^53 a Double can no
        // longer hold every integer exactly.
        if (n >= INT32_MIN && n <= INT32_MAX)
        {
            value = CVbsValue::Long(static_cast<int32_t>(n));
            return true;
        }
        break;
    default:
        break;
    }
    // Currency, dates and wide integers take part as numbers.
    QvVariant converted;
    // Error values are turned away before the conversion is tried, so an error code is not passed
    // on as a number.
    if (v.Type() == VT_ERROR || !v.ConvertTo(VT_R8, converted))
        return false;
    value = CVbsValue::Double(converted.DoubleValue());
    return true;
}

bool ToVariant(const CVbsValue& value, QvVariant& v)
{
    // Covers every type that FromVariant produces, so those values can make the round trip. Any
    // other type answers false, which RunProcedure reports as a type mismatch.
    switch (value.VarType())
    {
    case eVtEmpty:
        v = QvVariant();
        return true;
    case eVtNull:
        v = QvVariant::Null();
        return true;
    case eVtBool:
        v = QvVariant(value.BoolValue());
        return true;
    case eVtUi1:
        v = QvVariant::FromInteger(value.IntValue(), VT_UI1);
        return true;
    case eVtI2:
        v = QvVariant::FromInteger(value.IntValue(), VT_I2);
        return true;
    case eVtI4:
        v = QvVariant(value.IntValue());
        return true;
    case eVtR4:
        v = QvVariant::FromDouble(value.DoubleValue(), VT_R4);
        return true;
    case eVtR8:
        v = QvVariant(value.DoubleValue());
        return true;
    case eVtBstr:
        v = QvVariant(value.StringValue());
        return true;
    default:
        return false;
    }
}

// One element of an argument array as a value of the language; false for element types it has no value for.
bool ElementValue(const QvSafeArray& array, uint32_t i, CVbsValue& value)
{
    // The caller keeps i below m_nCount; it is a storage position from 0, not an index counted
    // from the lower bound.
    if (array.m_nElementType == eVtVariant)
        return FromVariant(array.m_variants[i], value);
    if (array.m_nElementType == eVtBstr)
    {
        value = CVbsValue::String(array.m_strings[i]);
        return true;
    }
    const uint8_t* p = array.m_bytes.data() + static_cast<size_t>(i) * array.m_nElementSize;
    // The argument only selects the type to read. Copying the bytes avoids reading a number
    // through a pointer that may not be aligned for it.
    const auto Read = [p](auto n)
    {
        std::memcpy(&n, p, sizeof n);
        return n;
    };
    switch (array.m_nElementType)
    {
    case eVtI1:
        return FromVariant(QvVariant::FromInteger(Read(int8_t()), VT_I1), value);
    case eVtUi1:
        return FromVariant(QvVariant::FromInteger(Read(uint8_t()), VT_UI1), value);
    case eVtI2:
        return FromVariant(QvVariant::FromInteger(Read(int16_t()), VT_I2), value);
    case eVtUi2:
        return FromVariant(QvVariant::FromInteger(Read(uint16_t()), VT_UI2), value);
    // Booleans are stored in 16 bits, and any nonzero value, such as -1, counts as true.
    case eVtBool:
        return FromVariant(QvVariant(Read(int16_t()) != 0), value);
    case eVtI4:
    case eVtInt:
        return FromVariant(QvVariant::FromInteger(Read(int32_t()), VT_I4), value);
    case eVtUi4:
    case eVtUint:
        return FromVariant(QvVariant::FromInteger(Read(uint32_t()), VT_UI4), value);
    case eVtI8:
        return FromVariant(QvVariant::FromInteger(Read(int64_t()), VT_I8), value);
    case eVtR4:
        return FromVariant(QvVariant::FromDouble(Read(float()), VT_R4), value);
    case eVtR8:
        return FromVariant(QvVariant::FromDouble(Read(double()), VT_R8), value);
    case eVtDate:
        return FromVariant(QvVariant::FromDouble(Read(double()), VT_DATE), value);
    case eVtCy:
        return FromVariant(QvVariant::FromCurrency(Read(int64_t())), value);
    // An eVtError array can be created, but its elements have no case here and so cannot be
    // arguments.
    default:
        return false;
    }
}
} // namespace

bool CScriptObject::RunProcedure(const QString& strName, QvSafeArray** ppArguments, QvVariant* pResult)
{
    if (!m_pControl)
        return false;
    // An unknown name returns false without recording an error, so GetErrorString has nothing new
    // to report for it.
    const QString strFunction = GetScriptFunction(strName);
    if (strFunction.isEmpty())
        return false;
    std::vector<CVbsValue> arguments;
    // A null pointer and a null array both mean a call without arguments.
    if (ppArguments && *ppArguments)
    {
        const QvSafeArray& array = **ppArguments;
        // Arguments follow storage order whatever the lower bound: in an array starting at 1,
        // element 1 is the first argument.
        arguments.resize(array.m_nCount);
        for (uint32_t i = 0; i < array.m_nCount; ++i)
        {
            if (!ElementValue(array, i, arguments[i]))
                return m_pControl->Fail(CVbsError(VbsErr::eTypeMismatch, QStringLiteral("Type mismatch")));
        }
    }
    CVbsValue result;
    if (!m_pControl->Run(strFunction, arguments, result))
        return false;
    QvVariant variant;
    // The result is converted even when the caller passes no pResult, so an unsupported result
    // type fails the call either way. By then the procedure has already run. On failure *pResult
    // is left untouched.
    if (!ToVariant(result, variant))
        return m_pControl->Fail(CVbsError(VbsErr::eTypeMismatch, QStringLiteral("Type mismatch")));
    if (pResult)
        *pResult = variant;
    return true;
}

const QString& CScriptObject::GetErrorString()
{
    // The answer refers to this member, so the next call overwrites it. Fetching also clears the
    // error, and a second call in a row gives an empty text.
    m_strError.clear();
    if (!m_pControl || !m_pControl->HasError())
        return m_strError;
    const CVbsError& error = m_pControl->Error();
    m_strError = QStringLiteral("Error: ") + error.m_strDescription + QStringLiteral(", ") + error.m_strText +
                 QStringLiteral("; in line ") + QString::number(error.m_nLine);
    m_strError.truncate(kMaxErrorLength);
    // Cleared only after the text is built, because error refers to the interpreter's own record.
    m_pControl->ClearError();
    return m_strError;
}

void CScriptObject::GetMethodsName()
{
    // The list is rebuilt from all procedures the interpreter reports, not just those added last.
    m_names.clear();
    if (m_pControl)
        m_names = m_pControl->ProcedureNames();
}

QString CScriptObject::GetScriptFunction(const QString& strName) const
{
    for (const QString& name : m_names)
    {
        // The comparison is case-sensitive, so callers must spell the name as the interpreter
        // lists it. No match gives a null string, which RunProcedure takes as not found.
        if (name == strName)
            return name;
    }
    return QString();
}
