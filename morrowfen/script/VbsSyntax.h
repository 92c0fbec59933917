#pragma once

#include "morrowfen/script/VbsInterpreter.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

// What the lexer, the parser and the evaluator of the script language share: tokens, operators, the
// syntax tree of a compiled function and the limits' helpers.
namespace VbsSyntax
{
enum TokenKind
{
    eTokEnd,
    eTokNewline,
    eTokColon,
    eTokNumber,
    eTokString,
    eTokName,
    eTokOp
};

struct Token
{
    TokenKind kind = eTokEnd;
    QString text; // operator text, or the name as written
    QString key;  // lower-case name
    bool bBracketed = false;
    CVbsValue value;
    int line = 1;
};

enum NodeOp
{
    eOpPow,
    eOpMul,
    eOpDiv,
    eOpIntDiv,
    eOpMod,
    eOpAdd,
    eOpSub,
    eOpConcat,
    eOpEq,
    eOpNe,
    eOpLt,
    eOpGt,
    eOpLe,
    eOpGe,
    eOpAnd,
    eOpOr,
    eOpXor,
    eOpEqv,
    eOpImp,
    eOpNeg,
    eOpPlus,
    eOpNot
};

inline const QSet<QString>& Keywords()
{
    static const QSet<QString> s_keywords = {
        QStringLiteral("and"),     QStringLiteral("or"),       QStringLiteral("not"),
        QStringLiteral("xor"),     QStringLiteral("eqv"),      QStringLiteral("imp"),
        QStringLiteral("mod"),     QStringLiteral("is"),       QStringLiteral("true"),
        QStringLiteral("false"),   QStringLiteral("empty"),    QStringLiteral("null"),
        QStringLiteral("nothing"), QStringLiteral("function"), QStringLiteral("end"),
        QStringLiteral("sub"),     QStringLiteral("dim"),      QStringLiteral("if"),
        QStringLiteral("then"),    QStringLiteral("else"),     QStringLiteral("elseif"),
        QStringLiteral("for"),     QStringLiteral("next"),     QStringLiteral("do"),
        QStringLiteral("loop"),    QStringLiteral("while"),    QStringLiteral("wend"),
        QStringLiteral("until"),   QStringLiteral("select"),   QStringLiteral("case"),
        QStringLiteral("set"),     QStringLiteral("let"),      QStringLiteral("call"),
        QStringLiteral("new"),     QStringLiteral("class"),    QStringLiteral("exit"),
        QStringLiteral("const"),   QStringLiteral("private"),  QStringLiteral("public"),
        QStringLiteral("redim"),   QStringLiteral("preserve"), QStringLiteral("on"),
        QStringLiteral("option"),  QStringLiteral("each"),     QStringLiteral("in"),
        QStringLiteral("with"),    QStringLiteral("property"), QStringLiteral("byval"),
        QStringLiteral("byref"),   QStringLiteral("step"),     QStringLiteral("to"),
        QStringLiteral("goto")};
    return s_keywords;
}

// Functions of the language that the interpreter does not offer: they create objects, run other code,
// show user interface or are not pure.
inline const QSet<QString>& Forbidden()
{
    static const QSet<QString> s_forbidden = {
        QStringLiteral("createobject"), QStringLiteral("getobject"),     QStringLiteral("eval"),
        QStringLiteral("execute"),      QStringLiteral("executeglobal"), QStringLiteral("getref"),
        QStringLiteral("msgbox"),       QStringLiteral("inputbox"),      QStringLiteral("loadpicture"),
        QStringLiteral("now"),          QStringLiteral("date"),          QStringLiteral("time"),
        QStringLiteral("timer"),        QStringLiteral("rnd"),           QStringLiteral("randomize"),
        QStringLiteral("setlocale"),    QStringLiteral("getlocale")};
    return s_forbidden;
}

inline bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

inline bool IsHexDigit(QChar c)
{
    return IsDigit(c) || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
}

// Measures the stack used since its creation, so that recursion stops before a small thread stack ends.
class StackMeter
{
public:
    StackMeter() : m_nBase(Here()) {}

    bool Exceeded() const
    {
        const uintptr_t nHere = Here();
        const uintptr_t nUsed = nHere < m_nBase ? m_nBase - nHere : nHere - m_nBase;
        return nUsed > CVbsInterpreter::kMaxStackBytes;
    }

private:
    static uintptr_t Here() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

    uintptr_t m_nBase;
};

inline CVbsError CompileError(int nNumber, const QString& strDescription, int nLine)
{
    CVbsError error(nNumber, strDescription);
    error.m_nLine = nLine;
    error.m_bLocated = true;
    return error;
}

// The source line of a line number (from 1), trimmed, for error texts.
inline QString SourceLine(const QStringList& lines, int nLine)
{
    if (nLine < 1 || nLine > lines.size())
        return QString();
    QString str = lines[nLine - 1];
    if (str.endsWith(QLatin1Char('\r')))
        str.chop(1);
    return str.trimmed();
}
} // namespace VbsSyntax

struct VbsNode
{
    enum Kind
    {
        eConst,
        eName,
        eCall,
        eUnary,
        eBinary
    };
    Kind kind = eConst;
    int op = 0;
    int depth = 1;
    CVbsValue value;
    QString name;
    QString key;
    std::vector<std::unique_ptr<VbsNode>> args;
};

struct VbsStatement
{
    QString target;
    QString key;
    std::unique_ptr<VbsNode> expr;
    int line = 0;
};

struct VbsFunction
{
    QString name;
    QString key;
    QStringList params;
    std::vector<VbsStatement> body;
    std::shared_ptr<const QStringList> lines;
};
