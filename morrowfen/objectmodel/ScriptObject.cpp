#include "morrowfen/objectmodel/ScriptObject.h"

#include "morrowfen/objectmodel/SafeArrayHelper.h"
#include "morrowfen/objectmodel/VbsInterpreter.h"

#include <QFile>

#include <cstring>
#include <vector>

CScriptObject::CScriptObject()
{
    CommonConstruct();
}

CScriptObject::CScriptObject(const CScriptObject& other) = default;

CScriptObject& CScriptObject::operator=(const CScriptObject& other) = default;

CScriptObject::~CScriptObject() = default;

void CScriptObject::CommonConstruct()
{
    m_pControl = std::make_shared<CVbsInterpreter>();
    m_strLanguage = QStringLiteral("VBScript");
    m_pControl->SetLanguage(m_strLanguage);
}

void CScriptObject::SetLanguage(const QString& strLanguage)
{
    m_strLanguage = strLanguage.left(kMaxLanguageLength);
    if (!m_pControl)
        return;
    m_pControl->SetLanguage(m_strLanguage);
    m_names.clear();
}

void CScriptObject::Reset()
{
    if (!m_pControl)
        return;
    m_pControl->Reset();
    m_names.clear();
}

QString CScriptObject::GetNameAt(int i) const
{
    if (i < 0 || i >= m_names.size())
        return QString();
    return m_names[i];
}

bool CScriptObject::AddCode(const QByteArray& bytes)
{
    QString strCode = QString::fromUtf8(bytes);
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
    if (nSize < 0 || nSize > kMaxScriptFileSize)
        return false;
    const QByteArray bytes = file.read(nSize);
    if (bytes.size() != nSize)
        return false;
    return AddCode(bytes);
}

bool CScriptObject::LoadScriptResource(const QString& strName, const QString& strType)
{
    if (!m_pControl)
        return false;
    QFile file(QStringLiteral(":/") + strType + QLatin1Char('/') + strName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    const qsizetype nEnd = bytes.indexOf('\0');
    if (nEnd >= 0)
        bytes.truncate(nEnd);
    return AddCode(bytes);
}

bool CScriptObject::AddScript(const QString& strCode)
{
    if (!m_pControl)
        return false;
    if (!m_pControl->AddCode(strCode))
        return false;
    GetMethodsName();
    return true;
}

bool CScriptObject::ExecuteStatement(const QString& strStatement)
{
    if (!m_pControl)
        return false;
    return m_pControl->Execute(strStatement);
}

namespace
{
// One element of an argument array as a value of the language; false for element types it has no value for.
bool ElementValue(const QvSafeArray& array, uint32_t i, CVbsValue& value)
{
    if (array.m_nElementType == eVtVariant)
    {
        value = array.m_variants[i];
        return true;
    }
    if (array.m_nElementType == eVtBstr)
    {
        value = CVbsValue::String(array.m_strings[i]);
        return true;
    }
    const uint8_t* p = array.m_bytes.data() + static_cast<size_t>(i) * array.m_nElementSize;
    const auto Read = [p](auto n)
    {
        std::memcpy(&n, p, sizeof n);
        return n;
    };
    switch (array.m_nElementType)
    {
    case eVtI1:
        value = CVbsValue::Integer(Read(int8_t()));
        return true;
    case eVtUi1:
        value = CVbsValue::Byte(Read(uint8_t()));
        return true;
    case eVtI2:
        value = CVbsValue::Integer(Read(int16_t()));
        return true;
    case eVtUi2:
        value = CVbsValue::Long(Read(uint16_t()));
        return true;
    case eVtBool:
        value = CVbsValue::Boolean(Read(int16_t()) != 0);
        return true;
    case eVtI4:
    case eVtInt:
        value = CVbsValue::Long(Read(int32_t()));
        return true;
    case eVtUi4:
    case eVtUint:
    {
        const uint32_t n = Read(uint32_t());
        value = n > INT32_MAX ? CVbsValue::Double(n) : CVbsValue::Long(static_cast<int32_t>(n));
        return true;
    }
    case eVtR4:
        value = CVbsValue::Single(Read(float()));
        return true;
    case eVtR8:
        value = CVbsValue::Double(Read(double()));
        return true;
    default:
        return false;
    }
}
} // namespace

bool CScriptObject::RunProcedure(const QString& strName, QvSafeArray** ppArguments, CVbsValue* pResult)
{
    if (!m_pControl)
        return false;
    const QString strFunction = GetScriptFunction(strName);
    if (strFunction.isEmpty())
        return false;
    std::vector<CVbsValue> arguments;
    if (ppArguments && *ppArguments)
    {
        const QvSafeArray& array = **ppArguments;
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
    if (pResult)
        *pResult = result;
    return true;
}

const QString& CScriptObject::GetErrorString()
{
    m_strError.clear();
    if (!m_pControl || !m_pControl->HasError())
        return m_strError;
    const CVbsError& error = m_pControl->Error();
    m_strError = QStringLiteral("Error: ") + error.m_strDescription + QStringLiteral(", ") + error.m_strText +
                 QStringLiteral("; in line ") + QString::number(error.m_nLine);
    m_strError.truncate(kMaxErrorLength);
    m_pControl->ClearError();
    return m_strError;
}

void CScriptObject::GetMethodsName()
{
    m_names.clear();
    if (m_pControl)
        m_names = m_pControl->ProcedureNames();
}

QString CScriptObject::GetScriptFunction(const QString& strName) const
{
    for (const QString& name : m_names)
    {
        if (name == strName)
            return name;
    }
    return QString();
}
