#pragma once

#include <QString>

#include <cstdint>

// Value types of a variant. The numbers are stored in files (the "Type" of a table field), so they keep
// the values of the platform that defined them.
enum VARENUM : int32_t
{
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
};

// A typed value of a table cell or a script argument. Conversions between the types follow the rules of
// variant coercion: numbers are rounded half to even into integers and fail when out of range; text is
// read and written in the C locale ('.' as decimal point) whatever the user's locale, so that values
// written to files read back on any machine. Dates are days since 1899-12-30 and read and write as
// "yyyy-MM-dd" with " hh:mm:ss" when they carry a time. A Boolean true is -1, as text "-1"; text reads
// as true from "True" or a non-zero number. Null converts to nothing but empty and null.
class QvVariant
{
public:
    QvVariant() = default;
    QvVariant(const QString& str) : m_vt(VT_BSTR), m_str(str) {}
    QvVariant(const char16_t* psz) : m_vt(VT_BSTR), m_str(QString::fromUtf16(psz)) {}
    QvVariant(const char* psz) : m_vt(VT_BSTR), m_str(QString::fromUtf8(psz)) {}
    QvVariant(double d) : m_vt(VT_R8), m_d(d) {}
    QvVariant(int32_t n) : m_vt(VT_I4), m_n(n) {}
    QvVariant(bool b) : m_vt(VT_BOOL), m_n(b ? -1 : 0) {}

    static QvVariant Null();
    static QvVariant FromInteger(int64_t n, VARENUM vt);
    static QvVariant FromDouble(double d, VARENUM vt);
    // Currency counts ten-thousandths.
    static QvVariant FromCurrency(int64_t nTenThousandths);

    VARENUM Type() const { return m_vt; }
    bool IsEmpty() const { return m_vt == VT_EMPTY; }
    bool IsNull() const { return m_vt == VT_NULL; }
    void Clear();

    // The raw members; each answers for the types that keep their value there.
    int64_t IntegerValue() const { return m_n; }
    double DoubleValue() const { return m_d; }
    const QString& StringValue() const { return m_str; }
    bool BoolValue() const { return m_n != 0; }

    // Converts in place; false (the value unchanged) when the value has no form of that type.
    bool ChangeType(VARENUM vt);
    // The converted value into out; false when there is none.
    bool ConvertTo(VARENUM vt, QvVariant& out) const;
    bool ToText(QString& str) const;
    bool ToDouble(double& d) const;

    // Same type and same value (texts compared exactly).
    bool operator==(const QvVariant& other) const;
    bool operator!=(const QvVariant& other) const { return !(*this == other); }

    static bool IsKnownType(int32_t vt);

private:
    VARENUM m_vt = VT_EMPTY;
    int64_t m_n = 0;
    double m_d = 0;
    QString m_str;
};
