/*
 * Converts a 64-bit handle to and from hexadecimal text: both InitHandle forms pass their
 * characters to Parse, and the two forms that return a string wrap the one that fills a buffer.
 */
#include "morrowfen/objectmodel/InfoHandle.h"

#include <cstring>

const CInfoHandle CInfoHandle::kNull;

template <class Ch> void CInfoHandle::Parse(const Ch* text, size_t nLength)
{
    m_nValue = 0;
    // Sixteen digits fill the 64 bits, so a longer text gives the null handle, as do null and
    // empty ones.
    if (!text || nLength == 0 || nLength > 16)
        return;
    for (size_t i = 0; i < nLength; ++i)
    {
        const unsigned c = static_cast<unsigned>(text[i]);
        unsigned nDigit = 0; // a character that is not a hexadecimal digit counts as 0
        if (c >= '0' && c <= '9')
            nDigit = c - '0';
        else if (c >= 'A' && c <= 'F')
            nDigit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            nDigit = c - 'a' + 10;
        // Each digit moves the earlier ones up four bits: "1A3" goes 0x1, 0x1A, 0x1A3.
        m_nValue = (m_nValue << 4) | nDigit;
    }
}

void CInfoHandle::InitHandle(const QString& strText)
{
    Parse(strText.utf16(), static_cast<size_t>(strText.size()));
}

void CInfoHandle::InitHandleA(const char* lpszText)
{
    Parse(lpszText, lpszText ? std::strlen(lpszText) : 0);
}

void CInfoHandle::ToAsciiA(char* buffer) const
{
    static const char kDigits[] = "0123456789ABCDEF";
    char reversed[16];
    int n = 0;
    uint64_t v = m_nValue;
    // Testing after the first digit lets zero yield "0"; 0x1A3 is collected as 3, A, 1 and turned
    // round below.
    do
    {
        reversed[n++] = kDigits[v & 0xF];
        v >>= 4;
    } while (v != 0);
    for (int i = 0; i < n; ++i)
        buffer[i] = reversed[n - 1 - i];
    buffer[n] = '\0';
}

std::string CInfoHandle::ToAsciiA() const
{
    char buffer[17];
    ToAsciiA(buffer);
    return buffer;
}

QString CInfoHandle::ToAscii() const
{
    char buffer[17];
    ToAsciiA(buffer);
    return QString::fromLatin1(buffer);
}
