#pragma once

#include "morrowfen/script/VbsSyntax.h"

namespace VbsSyntax
{
// Splits source text into tokens, one at a time, with line numbers.
class Lexer
{
public:
    explicit Lexer(const QString& str) : m_str(str) {}

    Token Next()
    {
        for (;;)
        {
            const QChar c = At(m_i);
            if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r'))
            {
                ++m_i;
                continue;
            }
            if (c == QLatin1Char('_'))
            {
                // A line continuation: the underscore ends its line.
                qsizetype j = m_i + 1;
                while (At(j) == QLatin1Char(' ') || At(j) == QLatin1Char('\t') || At(j) == QLatin1Char('\r'))
                    ++j;
                if (At(j) != QLatin1Char('\n'))
                    Error(1032, QStringLiteral("Invalid character"));
                m_i = j + 1;
                ++m_nLine;
                continue;
            }
            if (c == QLatin1Char('\''))
            {
                while (m_i < m_str.size() && m_str[m_i] != QLatin1Char('\n'))
                    ++m_i;
                continue;
            }
            break;
        }
        if (m_i >= m_str.size())
            return Make(eTokEnd);
        const QChar c = m_str[m_i];
        if (c == QLatin1Char('\n'))
        {
            Token token = Make(eTokNewline);
            ++m_i;
            ++m_nLine;
            return token;
        }
        if (c == QLatin1Char(':'))
        {
            ++m_i;
            return Make(eTokColon);
        }
        if (c == QLatin1Char('"'))
            return String();
        if (IsDigit(c) || (c == QLatin1Char('.') && IsDigit(At(m_i + 1))))
            return Number();
        if (c == QLatin1Char('&') &&
            (At(m_i + 1).toLower() == QLatin1Char('h') || At(m_i + 1).toLower() == QLatin1Char('o')))
            return Radix();
        if (c.isLetter())
            return Name();
        if (c == QLatin1Char('['))
        {
            const qsizetype nEnd = m_str.indexOf(QLatin1Char(']'), m_i + 1);
            const qsizetype nLineEnd = m_str.indexOf(QLatin1Char('\n'), m_i + 1);
            if (nEnd < 0 || (nLineEnd >= 0 && nLineEnd < nEnd))
                Error(1032, QStringLiteral("Invalid character"));
            Token token = Make(eTokName, m_str.mid(m_i + 1, nEnd - m_i - 1));
            token.key = token.text.toLower();
            token.bBracketed = true;
            m_i = nEnd + 1;
            return token;
        }
        static const QString s_two[] = {QStringLiteral("<>"), QStringLiteral("<="), QStringLiteral(">=")};
        for (const QString& op : s_two)
        {
            if (QStringView(m_str).mid(m_i, 2) == op)
            {
                m_i += 2;
                return Make(eTokOp, op);
            }
        }
        if (QStringLiteral("+-*/\\^&=<>(),").contains(c))
        {
            ++m_i;
            return Make(eTokOp, QString(c));
        }
        Error(1032, QStringLiteral("Invalid character"));
    }

private:
    QChar At(qsizetype i) const { return i < m_str.size() ? m_str[i] : QChar(); }

    [[noreturn]] void Error(int nNumber, const QString& str) const
    {
        throw CompileError(nNumber, str, m_nLine);
    }

    Token Make(TokenKind kind, const QString& text = QString()) const
    {
        Token token;
        token.kind = kind;
        token.text = text;
        token.line = m_nLine;
        return token;
    }

    Token String()
    {
        QString text;
        ++m_i;
        for (;;)
        {
            if (m_i >= m_str.size() || m_str[m_i] == QLatin1Char('\n'))
                Error(1033, QStringLiteral("Unterminated string constant"));
            if (m_str[m_i] == QLatin1Char('"'))
            {
                if (At(m_i + 1) != QLatin1Char('"'))
                    break;
                ++m_i;
            }
            text += m_str[m_i++];
        }
        ++m_i;
        Token token = Make(eTokString);
        token.value = CVbsValue::String(text);
        return token;
    }

    Token Number()
    {
        const qsizetype nStart = m_i;
        bool bReal = false;
        while (IsDigit(At(m_i)))
            ++m_i;
        if (At(m_i) == QLatin1Char('.'))
        {
            bReal = true;
            ++m_i;
            while (IsDigit(At(m_i)))
                ++m_i;
        }
        if (At(m_i).toLower() == QLatin1Char('e') &&
            (IsDigit(At(m_i + 1)) ||
             ((At(m_i + 1) == QLatin1Char('+') || At(m_i + 1) == QLatin1Char('-')) && IsDigit(At(m_i + 2)))))
        {
            bReal = true;
            m_i += 2;
            while (IsDigit(At(m_i)))
                ++m_i;
        }
        double d = 0;
        if (!VbsOps::ParseNumber(m_str.mid(nStart, m_i - nStart), d))
            Error(6, QStringLiteral("Overflow"));
        Token token = Make(eTokNumber);
        if (!bReal && d <= INT16_MAX)
            token.value = CVbsValue::Integer(static_cast<int16_t>(d));
        else if (!bReal && d <= INT32_MAX)
            token.value = CVbsValue::Long(static_cast<int32_t>(d));
        else
            token.value = CVbsValue::Double(d);
        return token;
    }

    Token Radix()
    {
        const bool bHex = At(m_i + 1).toLower() == QLatin1Char('h');
        m_i += 2;
        const qsizetype nStart = m_i;
        while (bHex ? IsHexDigit(At(m_i)) : (At(m_i) >= QLatin1Char('0') && At(m_i) <= QLatin1Char('7')))
            ++m_i;
        if (At(m_i) == QLatin1Char('&'))
            ++m_i;
        bool bOk = false;
        const qulonglong n =
            m_str.mid(nStart, m_i - nStart).remove(QLatin1Char('&')).toULongLong(&bOk, bHex ? 16 : 8);
        if (!bOk)
            Error(1002, QStringLiteral("Syntax error"));
        if (n > UINT32_MAX)
            Error(6, QStringLiteral("Overflow"));
        Token token = Make(eTokNumber);
        if (n <= 0xFFFF)
            token.value = CVbsValue::Integer(static_cast<int16_t>(static_cast<uint16_t>(n)));
        else
            token.value = CVbsValue::Long(static_cast<int32_t>(static_cast<uint32_t>(n)));
        return token;
    }

    Token Name()
    {
        const qsizetype nStart = m_i;
        while (At(m_i).isLetterOrNumber() || At(m_i) == QLatin1Char('_'))
            ++m_i;
        if (m_i - nStart > 255)
            Error(1002, QStringLiteral("Identifier too long"));
        Token token = Make(eTokName, m_str.mid(nStart, m_i - nStart));
        token.key = token.text.toLower();
        if (token.key == QLatin1String("rem"))
        {
            while (m_i < m_str.size() && m_str[m_i] != QLatin1Char('\n'))
                ++m_i;
            return Next();
        }
        return token;
    }

    const QString& m_str;
    qsizetype m_i = 0;
    int m_nLine = 1;
};
} // namespace VbsSyntax
