#pragma once

#include <QString>

#include <cstdint>

struct QvSafeArray;

// Variant type numbers as automation uses them; the script host and its arrays speak these.
enum VbsVarType : uint16_t
{
    eVtEmpty = 0,
    eVtNull = 1,
    eVtI2 = 2,
    eVtI4 = 3,
    eVtR4 = 4,
    eVtR8 = 5,
    eVtCy = 6,
    eVtDate = 7,
    eVtBstr = 8,
    eVtDispatch = 9,
    eVtError = 10,
    eVtBool = 11,
    eVtVariant = 12,
    eVtUnknown = 13,
    eVtI1 = 16,
    eVtUi1 = 17,
    eVtUi2 = 18,
    eVtUi4 = 19,
    eVtI8 = 20,
    eVtUi8 = 21,
    eVtInt = 22,
    eVtUint = 23,
    eVtRecord = 36,
    eVtArray = 0x2000,
    eVtByRef = 0x4000,
};

// A script error: its number and description as the script language reports them, and where it happened
// (the line of code, 1-based within the text that was added, and that line's text).
class CVbsError
{
public:
    CVbsError() = default;
    CVbsError(int nNumber, const QString& strDescription)
        : m_nNumber(nNumber), m_strDescription(strDescription)
    {
    }

    int m_nNumber = 0;
    QString m_strDescription;
    QString m_strText;
    int m_nLine = 0;
    bool m_bLocated = false;
};

// Error numbers and texts of the script language that the interpreter raises.
namespace VbsErr
{
constexpr int eInvalidCall = 5;
constexpr int eOverflow = 6;
constexpr int eDivisionByZero = 11;
constexpr int eTypeMismatch = 13;
constexpr int eOutOfStringSpace = 14;
constexpr int eOutOfStackSpace = 28;
constexpr int ePermissionDenied = 70;
constexpr int eInvalidUseOfNull = 94;
constexpr int eWrongArguments = 450;
constexpr int eIllegalAssignment = 501;
constexpr int eStepLimit = 1;

[[noreturn]] void Raise(int nNumber, const QString& strName = QString());
} // namespace VbsErr

// One value of the script language: Empty, Null, Boolean, Byte, Integer, Long, Single, Double or String,
// plus a reference to an array that only passes through the host. Booleans hold -1 for true as the
// language does.
class CVbsValue
{
public:
    CVbsValue() = default;

    static CVbsValue Null();
    static CVbsValue Boolean(bool b);
    static CVbsValue Byte(uint8_t n);
    static CVbsValue Integer(int16_t n);
    static CVbsValue Long(int32_t n);
    static CVbsValue Single(float f);
    static CVbsValue Double(double d);
    static CVbsValue String(const QString& str);
    static CVbsValue ArrayRef(QvSafeArray** ppArray, uint16_t nElementType);
    static CVbsValue Array(QvSafeArray* pArray, uint16_t nElementType);

    uint16_t VarType() const { return m_nVt; }
    bool IsEmpty() const { return m_nVt == eVtEmpty; }
    bool IsNull() const { return m_nVt == eVtNull; }
    bool IsString() const { return m_nVt == eVtBstr; }
    bool IsArray() const { return (m_nVt & eVtArray) != 0; }
    // Byte, Integer, Long, Single, Double or Boolean.
    bool IsNumber() const;

    int32_t IntValue() const { return m_n; }
    double DoubleValue() const { return m_d; }
    const QString& StringValue() const { return m_str; }
    bool BoolValue() const { return m_n != 0; }
    QvSafeArray* ArrayValue() const;
    QvSafeArray** ArrayRefValue() const { return m_ppArray; }

    bool operator==(const CVbsValue& other) const;

private:
    uint16_t m_nVt = eVtEmpty;
    int32_t m_n = 0;
    double m_d = 0;
    QString m_str;
    QvSafeArray* m_pArray = nullptr;
    QvSafeArray** m_ppArray = nullptr;
};

// The language's conversions and operators on values. Each raises a CVbsError exception on failure.
namespace VbsOps
{
// Text to number as the language reads it: blanks around, sign, digits, point, exponent, or &H/&O.
bool ParseNumber(const QString& str, double& d);

double ToDouble(const CVbsValue& v);
// Rounds half to even into the range of a Long (Overflow outside it).
int32_t ToLong(const CVbsValue& v);
QString ToString(const CVbsValue& v);
bool ToBool(const CVbsValue& v);
CVbsValue ToInteger(const CVbsValue& v);
CVbsValue ToByte(const CVbsValue& v);
CVbsValue ToSingle(const CVbsValue& v);
QString TypeName(const CVbsValue& v);

CVbsValue Add(const CVbsValue& a, const CVbsValue& b);
CVbsValue Subtract(const CVbsValue& a, const CVbsValue& b);
CVbsValue Multiply(const CVbsValue& a, const CVbsValue& b);
CVbsValue Divide(const CVbsValue& a, const CVbsValue& b);
CVbsValue IntDivide(const CVbsValue& a, const CVbsValue& b);
CVbsValue Modulo(const CVbsValue& a, const CVbsValue& b);
CVbsValue Power(const CVbsValue& a, const CVbsValue& b);
CVbsValue Negate(const CVbsValue& a);
CVbsValue Concat(const CVbsValue& a, const CVbsValue& b);

enum CompareOp
{
    eEq,
    eNe,
    eLt,
    eGt,
    eLe,
    eGe
};
CVbsValue Compare(const CVbsValue& a, const CVbsValue& b, CompareOp op);

CVbsValue Not(const CVbsValue& a);
enum LogicOp
{
    eAnd,
    eOr,
    eXor,
    eEqv,
    eImp
};
CVbsValue Logic(const CVbsValue& a, const CVbsValue& b, LogicOp op);

// Longest text the interpreter builds; beyond it "Out of string space".
constexpr qsizetype kMaxStringLength = 1 << 24;
void CheckLength(qsizetype n);
} // namespace VbsOps
