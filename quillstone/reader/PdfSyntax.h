#pragma once

// The character classes of the PDF file syntax, for the readers that scan a file's bytes themselves.

#include <cstdlib>
#include <locale.h>

namespace PdfSyntax
{
// strtod as the "C" locale reads numbers, whatever locale the process runs in: Qt takes the user's at start,
// and one that writes a decimal comma would read "0.5" as 0.
inline double StrtodC(const char* p, char** ppEnd = nullptr)
{
    static const locale_t s_c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(p, ppEnd, s_c);
}

// Control: characters below '!' other than white space, and DEL. They are regular characters to the syntax,
// but readers differ on some of them (vertical tab).
enum class ECharClass : unsigned char
{
    Regular,
    White,
    Delimiter,
    Control,
};

struct CharClasses
{
    ECharClass m_class[256] = {};
    constexpr CharClasses()
    {
        for (int c = 0; c < 256; ++c)
            m_class[c] = (c < 0x21 || c == 0x7f) ? ECharClass::Control : ECharClass::Regular;
        for (const char c : {' ', '\n', '\r', '\t', '\f', '\0'})
            m_class[static_cast<unsigned char>(c)] = ECharClass::White;
        for (const char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'})
            m_class[static_cast<unsigned char>(c)] = ECharClass::Delimiter;
    }
};
inline constexpr CharClasses kCharClasses;

constexpr ECharClass ClassOf(char c)
{
    return kCharClasses.m_class[static_cast<unsigned char>(c)];
}

// Past white space and comments, up to pEnd.
inline const char* SkipWhite(const char* p, const char* pEnd)
{
    while (p < pEnd)
    {
        if (ClassOf(*p) == ECharClass::White)
            ++p;
        else if (*p == '%')
        {
            while (p < pEnd && *p != '\n' && *p != '\r')
                ++p;
        }
        else
            break;
    }
    return p;
}
// The digit's value, or -1 for a character that is no hexadecimal digit.
constexpr int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Past a literal string starting at p's '(' (nested brackets balanced, escaped characters skipped); null
// when it does not end before pEnd.
inline const char* SkipLiteralString(const char* p, const char* pEnd)
{
    int nDepth = 0;
    for (; p < pEnd; ++p)
    {
        if (*p == '\\')
            ++p;
        else if (*p == '(')
            ++nDepth;
        else if (*p == ')' && --nDepth == 0)
            return p + 1;
    }
    return nullptr;
}

// Past a hexadecimal string starting at p's '<'; null when it holds anything but digits and white space
// or does not end before pEnd.
inline const char* SkipHexString(const char* p, const char* pEnd)
{
    for (++p; p < pEnd && *p != '>'; ++p)
    {
        if (HexValue(*p) < 0 && ClassOf(*p) != ECharClass::White)
            return nullptr;
    }
    return p < pEnd ? p + 1 : nullptr;
}
} // namespace PdfSyntax
