#pragma once

// The character classes of the PDF file syntax, for the readers that scan a file's bytes themselves.

namespace PdfSyntax
{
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
} // namespace PdfSyntax
