#pragma once

// The overlay text fuzzer's input: for each text, a byte of drawing options (face, boldness, turn,
// alignment) and a byte of height, then its code points as three bytes each (the first taken modulo 17,
// so that every plane is reached; a code point below 0x10000 is one UTF-16 unit, surrogates included),
// ended by 0xFF 0xFF 0xFF or the input's end.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace OverlayTextFuzz
{
constexpr int kMaxTexts = 8;
constexpr int kMaxUnits = 96;
constexpr unsigned char kEnd = 0xFF;

struct Text
{
    unsigned char m_nOptions = 0;
    unsigned char m_nHeight = 0;
    QString m_strText;
};

inline std::vector<Text> Decode(const QByteArray& bytes)
{
    std::vector<Text> texts;
    qsizetype i = 0;
    while (i + 2 <= bytes.size() && static_cast<int>(texts.size()) < kMaxTexts)
    {
        Text text;
        text.m_nOptions = static_cast<unsigned char>(bytes[i]);
        text.m_nHeight = static_cast<unsigned char>(bytes[i + 1]);
        i += 2;
        for (; i + 3 <= bytes.size(); i += 3)
        {
            const auto b0 = static_cast<unsigned char>(bytes[i]);
            const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
            const auto b2 = static_cast<unsigned char>(bytes[i + 2]);
            if (b0 == kEnd && b1 == kEnd && b2 == kEnd)
            {
                i += 3;
                break;
            }
            if (text.m_strText.size() >= kMaxUnits)
                continue;
            const char32_t c = char32_t((b0 % 17u) << 16 | unsigned(b1) << 8 | b2);
            if (c < 0x10000)
                text.m_strText += QChar(char16_t(c));
            else
                text.m_strText += QString::fromUcs4(&c, 1);
        }
        texts.push_back(text);
        if (i + 3 > bytes.size())
            break;
    }
    return texts;
}

// The input for texts given as UTF-16 (lone surrogates kept), each with its options and height.
inline QByteArray Encode(const std::vector<Text>& texts)
{
    QByteArray out;
    for (const Text& text : texts)
    {
        out += char(text.m_nOptions);
        out += char(text.m_nHeight);
        const QString& str = text.m_strText;
        for (qsizetype i = 0; i < str.size(); ++i)
        {
            char32_t c = str[i].unicode();
            if (str[i].isHighSurrogate() && i + 1 < str.size() && str[i + 1].isLowSurrogate())
            {
                c = QChar::surrogateToUcs4(str[i], str[i + 1]);
                ++i;
            }
            out += char(c >> 16);
            out += char((c >> 8) & 0xFF);
            out += char(c & 0xFF);
        }
        out += QByteArray(3, char(kEnd));
    }
    return out;
}
} // namespace OverlayTextFuzz
