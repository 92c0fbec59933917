#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <type_traits>

// The 64-bit handle of a persistent object. Its text form is upper-case hexadecimal without leading
// zeros ("0" for the null handle); task files and settings files store it.
class CInfoHandle
{
public:
    static const CInfoHandle kNull;

    CInfoHandle() = default;
    // An int argument gives the null handle; 64-bit values (and every other integer type) are taken as is.
    explicit CInfoHandle(int) {}
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, int>) CInfoHandle(I nValue)
        : m_nValue(static_cast<uint64_t>(nValue))
    {
    }
    CInfoHandle(const CInfoHandle& h, int nOffset)
        : m_nValue(h.m_nValue + static_cast<uint64_t>(int64_t(nOffset)))
    {
    }
    explicit CInfoHandle(const QString& strText) { InitHandle(strText); }
    explicit CInfoHandle(const char* lpszText) { InitHandleA(lpszText); }
    CInfoHandle(const CInfoHandle&) = default;
    CInfoHandle& operator=(const CInfoHandle&) = default;
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, int>) CInfoHandle& operator=(I nValue)
    {
        m_nValue = static_cast<uint64_t>(nValue);
        return *this;
    }

    void InitHandle(const QString& strText);
    void InitHandleA(const char* lpszText);

    QString ToAscii() const;
    std::string ToAsciiA() const;
    // Writes the text form and a terminating null into a buffer of at least 17 characters.
    void ToAsciiA(char* buffer) const;

    int64_t ToHugeInt() const { return static_cast<int64_t>(m_nValue); }
    bool isNull() const { return m_nValue == 0; }
    void Nullify() { m_nValue = 0; }

    CInfoHandle& operator++()
    {
        ++m_nValue;
        return *this;
    }

    bool operator==(const CInfoHandle& o) const { return m_nValue == o.m_nValue; }
    bool operator!=(const CInfoHandle& o) const { return m_nValue != o.m_nValue; }
    bool operator<(const CInfoHandle& o) const { return m_nValue < o.m_nValue; }
    bool operator>(const CInfoHandle& o) const { return m_nValue > o.m_nValue; }

private:
    template <class Ch> void Parse(const Ch* text, size_t nLength);

    uint64_t m_nValue = 0;
};
