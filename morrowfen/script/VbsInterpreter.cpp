#include "morrowfen/script/VbsInterpreter.h"

#include <QSet>

#include <cmath>
#include <limits>

namespace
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

const QSet<QString>& Keywords()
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
const QSet<QString>& Forbidden()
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

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool IsHexDigit(QChar c)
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

CVbsError CompileError(int nNumber, const QString& strDescription, int nLine)
{
    CVbsError error(nNumber, strDescription);
    error.m_nLine = nLine;
    error.m_bLocated = true;
    return error;
}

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
} // namespace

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

namespace
{
class Parser
{
public:
    // Tokens are read one at a time so that a long text never exists as a token list.
    explicit Parser(const QString& strCode) : m_lexer(strCode) { Advance(); }

    std::vector<std::shared_ptr<VbsFunction>> Functions()
    {
        std::vector<std::shared_ptr<VbsFunction>> functions;
        QSet<QString> keys;
        for (;;)
        {
            SkipSeparators();
            if (Peek().kind == eTokEnd)
                return functions;
            if (IsWord(QStringLiteral("public")) || IsWord(QStringLiteral("private")))
                Advance();
            if (!IsWord(QStringLiteral("function")))
                Error(1015, QStringLiteral("Expected 'Function'"));
            auto function = Function();
            if (keys.contains(function->key))
                Error(1041, QStringLiteral("Name redefined"), m_nFunctionLine);
            keys.insert(function->key);
            functions.push_back(std::move(function));
        }
    }

    std::vector<VbsStatement> Statements()
    {
        std::vector<VbsStatement> statements;
        for (;;)
        {
            SkipSeparators();
            if (Peek().kind == eTokEnd)
                return statements;
            statements.push_back(Statement());
            ExpectSeparator();
        }
    }

private:
    const Token& Peek() const { return m_token; }

    void Advance() { m_token = m_lexer.Next(); }

    [[noreturn]] void Error(int nNumber, const QString& str, int nLine = 0) const
    {
        throw CompileError(nNumber, str, nLine > 0 ? nLine : Peek().line);
    }

    bool IsWord(const QString& key) const
    {
        return Peek().kind == eTokName && !Peek().bBracketed && Peek().key == key;
    }

    bool IsOp(const char* op) const { return Peek().kind == eTokOp && Peek().text == QLatin1String(op); }

    void Expect(const char* op, int nNumber, const char* description)
    {
        if (!IsOp(op))
            Error(nNumber, QString::fromLatin1(description));
        Advance();
    }

    bool IsIdentifier() const
    {
        return Peek().kind == eTokName && (Peek().bBracketed || !Keywords().contains(Peek().key));
    }

    void SkipSeparators()
    {
        while (Peek().kind == eTokNewline || Peek().kind == eTokColon)
            Advance();
    }

    void ExpectSeparator()
    {
        if (Peek().kind == eTokEnd)
            return;
        if (Peek().kind != eTokNewline && Peek().kind != eTokColon)
            Error(1025, QStringLiteral("Expected end of statement"));
        Advance();
    }

    std::shared_ptr<VbsFunction> Function()
    {
        m_nFunctionLine = Peek().line;
        Advance();
        if (!IsIdentifier())
            Error(1010, QStringLiteral("Expected identifier"));
        auto function = std::make_shared<VbsFunction>();
        function->name = Peek().text;
        function->key = Peek().key;
        Advance();
        if (IsOp("("))
        {
            Advance();
            while (!IsOp(")"))
            {
                if (!function->params.isEmpty())
                    Expect(",", 1006, "Expected ')'");
                if (IsWord(QStringLiteral("byval")) || IsWord(QStringLiteral("byref")))
                    Advance();
                if (!IsIdentifier())
                    Error(1010, QStringLiteral("Expected identifier"));
                if (function->params.contains(Peek().key) || Peek().key == function->key)
                    Error(1041, QStringLiteral("Name redefined"));
                function->params.append(Peek().key);
                Advance();
            }
            Advance();
        }
        ExpectSeparator();
        for (;;)
        {
            SkipSeparators();
            if (Peek().kind == eTokEnd)
                Error(1012, QStringLiteral("Expected 'End'"));
            if (IsWord(QStringLiteral("end")))
            {
                Advance();
                if (!IsWord(QStringLiteral("function")))
                    Error(1015, QStringLiteral("Expected 'Function'"));
                Advance();
                ExpectSeparator();
                return function;
            }
            function->body.push_back(Statement());
            ExpectSeparator();
        }
    }

    VbsStatement Statement()
    {
        VbsStatement statement;
        statement.line = Peek().line;
        if (Peek().kind == eTokName && !Peek().bBracketed && Forbidden().contains(Peek().key))
            Error(VbsErr::ePermissionDenied,
                  QStringLiteral("Permission denied: '") + Peek().text + QLatin1Char('\''));
        if (!IsIdentifier())
            Error(1024, QStringLiteral("Expected statement"));
        statement.target = Peek().text;
        statement.key = Peek().key;
        Advance();
        Expect("=", 1011, "Expected '='");
        statement.expr = Expression();
        return statement;
    }

    // Nesting of parentheses, arguments and unary operators, counted so that parsing cannot exhaust the
    // stack.
    class Nest
    {
    public:
        explicit Nest(Parser& parser) : m_parser(parser)
        {
            if (++m_parser.m_nNesting > CVbsInterpreter::kMaxNesting || m_parser.m_stack.Exceeded())
                m_parser.Error(1002, QStringLiteral("Expression too complex"));
        }
        ~Nest() { --m_parser.m_nNesting; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;

    private:
        Parser& m_parser;
    };

    std::unique_ptr<VbsNode> Node(VbsNode::Kind kind, int op, std::unique_ptr<VbsNode> a,
                                  std::unique_ptr<VbsNode> b = nullptr)
    {
        auto node = std::make_unique<VbsNode>();
        node->kind = kind;
        node->op = op;
        node->depth = a->depth + 1;
        if (b)
            node->depth = std::max(node->depth, b->depth + 1);
        if (node->depth > CVbsInterpreter::kMaxTreeDepth)
            Error(1002, QStringLiteral("Expression too complex"));
        node->args.push_back(std::move(a));
        if (b)
            node->args.push_back(std::move(b));
        return node;
    }

    using Level = std::unique_ptr<VbsNode> (Parser::*)();

    std::unique_ptr<VbsNode> Binary(Level next, std::initializer_list<std::pair<const char*, int>> ops)
    {
        auto left = (this->*next)();
        for (;;)
        {
            int op = -1;
            for (const auto& [text, code] : ops)
            {
                if ((Peek().kind == eTokOp && Peek().text == QLatin1String(text)) ||
                    (Peek().kind == eTokName && !Peek().bBracketed && Peek().key == QLatin1String(text)))
                {
                    op = code;
                    break;
                }
            }
            if (op < 0)
                return left;
            Advance();
            left = Node(VbsNode::eBinary, op, std::move(left), (this->*next)());
        }
    }

    std::unique_ptr<VbsNode> Expression() { return Binary(&Parser::Eqv, {{"imp", eOpImp}}); }
    std::unique_ptr<VbsNode> Eqv() { return Binary(&Parser::Xor, {{"eqv", eOpEqv}}); }
    std::unique_ptr<VbsNode> Xor() { return Binary(&Parser::Or, {{"xor", eOpXor}}); }
    std::unique_ptr<VbsNode> Or() { return Binary(&Parser::And, {{"or", eOpOr}}); }
    std::unique_ptr<VbsNode> And() { return Binary(&Parser::NotLevel, {{"and", eOpAnd}}); }

    std::unique_ptr<VbsNode> NotLevel()
    {
        if (!IsWord(QStringLiteral("not")))
            return Comparison();
        Nest nest(*this);
        Advance();
        return Node(VbsNode::eUnary, eOpNot, NotLevel());
    }

    std::unique_ptr<VbsNode> Comparison()
    {
        if (IsWord(QStringLiteral("is")))
            Error(1002, QStringLiteral("Objects are not supported"));
        auto node =
            Binary(&Parser::Concat,
                   {{"=", eOpEq}, {"<>", eOpNe}, {"<=", eOpLe}, {">=", eOpGe}, {"<", eOpLt}, {">", eOpGt}});
        if (IsWord(QStringLiteral("is")))
            Error(1002, QStringLiteral("Objects are not supported"));
        return node;
    }

    std::unique_ptr<VbsNode> Concat() { return Binary(&Parser::Additive, {{"&", eOpConcat}}); }
    std::unique_ptr<VbsNode> Additive() { return Binary(&Parser::Modulo, {{"+", eOpAdd}, {"-", eOpSub}}); }
    std::unique_ptr<VbsNode> Modulo() { return Binary(&Parser::IntDiv, {{"mod", eOpMod}}); }
    std::unique_ptr<VbsNode> IntDiv() { return Binary(&Parser::Multiplicative, {{"\\", eOpIntDiv}}); }
    std::unique_ptr<VbsNode> Multiplicative()
    {
        return Binary(&Parser::Negation, {{"*", eOpMul}, {"/", eOpDiv}});
    }

    std::unique_ptr<VbsNode> Negation()
    {
        if (!IsOp("-") && !IsOp("+"))
            return Power();
        Nest nest(*this);
        const int op = IsOp("-") ? eOpNeg : eOpPlus;
        Advance();
        return Node(VbsNode::eUnary, op, Negation());
    }

    std::unique_ptr<VbsNode> Power()
    {
        auto left = Primary();
        while (IsOp("^"))
        {
            Advance();
            left = Node(VbsNode::eBinary, eOpPow, std::move(left), Exponent());
        }
        return left;
    }

    // The right operand of ^ may carry its own sign: 2 ^ -1.
    std::unique_ptr<VbsNode> Exponent()
    {
        if (!IsOp("-") && !IsOp("+"))
            return Primary();
        Nest nest(*this);
        const int op = IsOp("-") ? eOpNeg : eOpPlus;
        Advance();
        return Node(VbsNode::eUnary, op, Exponent());
    }

    std::unique_ptr<VbsNode> Primary()
    {
        const Token& token = Peek();
        auto node = std::make_unique<VbsNode>();
        if (token.kind == eTokNumber || token.kind == eTokString)
        {
            node->value = token.value;
            Advance();
            return node;
        }
        if (IsOp("("))
        {
            Nest nest(*this);
            Advance();
            node = Expression();
            Expect(")", 1006, "Expected ')'");
            return node;
        }
        if (token.kind != eTokName)
            Error(1035, QStringLiteral("Expected expression"));
        if (!token.bBracketed)
        {
            if (token.key == QLatin1String("true") || token.key == QLatin1String("false"))
            {
                node->value = CVbsValue::Boolean(token.key == QLatin1String("true"));
                Advance();
                return node;
            }
            if (token.key == QLatin1String("empty") || token.key == QLatin1String("null"))
            {
                node->value = token.key == QLatin1String("null") ? CVbsValue::Null() : CVbsValue();
                Advance();
                return node;
            }
            if (token.key == QLatin1String("new"))
                Error(VbsErr::ePermissionDenied, QStringLiteral("Permission denied: 'New'"));
            if (token.key == QLatin1String("nothing"))
                Error(1002, QStringLiteral("Objects are not supported"));
            if (Keywords().contains(token.key))
                Error(1035, QStringLiteral("Expected expression"));
        }
        node->kind = VbsNode::eName;
        node->name = token.text;
        node->key = token.key;
        Advance();
        if (!IsOp("("))
            return node;
        Nest nest(*this);
        node->kind = VbsNode::eCall;
        Advance();
        while (!IsOp(")"))
        {
            if (!node->args.empty())
                Expect(",", 1006, "Expected ')'");
            node->args.push_back(Expression());
            node->depth = std::max(node->depth, node->args.back()->depth + 1);
            if (node->depth > CVbsInterpreter::kMaxTreeDepth)
                Error(1002, QStringLiteral("Expression too complex"));
        }
        Advance();
        return node;
    }

    Lexer m_lexer;
    Token m_token;
    StackMeter m_stack;
    int m_nNesting = 0;
    int m_nFunctionLine = 0;
};

QString SourceLine(const QStringList& lines, int nLine)
{
    if (nLine < 1 || nLine > lines.size())
        return QString();
    QString str = lines[nLine - 1];
    if (str.endsWith(QLatin1Char('\r')))
        str.chop(1);
    return str.trimmed();
}

using Args = std::vector<CVbsValue>;

bool AnyNull(const Args& args)
{
    for (const CVbsValue& v : args)
    {
        if (v.IsNull())
            return true;
    }
    return false;
}

int32_t Count(const CVbsValue& v)
{
    const int32_t n = VbsOps::ToLong(v);
    if (n < 0)
        VbsErr::Raise(VbsErr::eInvalidCall);
    return n;
}

CVbsValue FirstCodeUnit(const Args& a)
{
    const QString str = VbsOps::ToString(a[0]);
    if (str.isEmpty())
        VbsErr::Raise(VbsErr::eInvalidCall);
    return CVbsValue::Integer(static_cast<int16_t>(str[0].unicode()));
}

Qt::CaseSensitivity CompareMode(const Args& args, size_t i)
{
    if (i >= args.size())
        return Qt::CaseSensitive;
    const int32_t n = VbsOps::ToLong(args[i]);
    if (n != 0 && n != 1)
        VbsErr::Raise(VbsErr::eInvalidCall);
    return n == 1 ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

CVbsValue Text(const QString& str)
{
    VbsOps::CheckLength(str.size());
    return CVbsValue::String(str);
}

// Int, Fix and Round keep integer subtypes and round the others.
CVbsValue RoundKeep(const CVbsValue& v, double (*pfnRound)(double))
{
    switch (v.VarType())
    {
    case eVtNull:
        return v;
    case eVtEmpty:
        return CVbsValue::Integer(0);
    case eVtBool:
        return CVbsValue::Integer(static_cast<int16_t>(v.IntValue()));
    case eVtUi1:
    case eVtI2:
    case eVtI4:
        return v;
    case eVtR4:
        return CVbsValue::Single(static_cast<float>(pfnRound(v.DoubleValue())));
    default:
        return CVbsValue::Double(pfnRound(VbsOps::ToDouble(v)));
    }
}

CVbsValue Math(const Args& args, double (*pfn)(double))
{
    if (args[0].IsNull())
        return args[0];
    const double d = pfn(VbsOps::ToDouble(args[0]));
    if (!std::isfinite(d))
        VbsErr::Raise(VbsErr::eOverflow);
    return CVbsValue::Double(d);
}

struct Builtin
{
    int nMin;
    int nMax;
    CVbsValue (*pfn)(const Args&);
};

const QHash<QString, Builtin>& Builtins()
{
    using namespace VbsOps;
    static const QHash<QString, Builtin> s_builtins = {
        {QStringLiteral("cint"), {1, 1, [](const Args& a) { return ToInteger(a[0]); }}},
        {QStringLiteral("clng"), {1, 1, [](const Args& a) { return CVbsValue::Long(ToLong(a[0])); }}},
        {QStringLiteral("cdbl"), {1, 1, [](const Args& a) { return CVbsValue::Double(ToDouble(a[0])); }}},
        {QStringLiteral("csng"), {1, 1, [](const Args& a) { return ToSingle(a[0]); }}},
        {QStringLiteral("cbyte"), {1, 1, [](const Args& a) { return ToByte(a[0]); }}},
        {QStringLiteral("cbool"), {1, 1, [](const Args& a) { return CVbsValue::Boolean(ToBool(a[0])); }}},
        {QStringLiteral("cstr"), {1, 1, [](const Args& a) { return CVbsValue::String(ToString(a[0])); }}},
        {QStringLiteral("int"),
         {1, 1, [](const Args& a) { return RoundKeep(a[0], [](double d) { return std::floor(d); }); }}},
        {QStringLiteral("fix"),
         {1, 1, [](const Args& a) { return RoundKeep(a[0], [](double d) { return std::trunc(d); }); }}},
        {QStringLiteral("round"),
         {1, 2,
          [](const Args& a)
          {
              if (a[0].IsNull())
                  return a[0];
              const int32_t nPlaces = a.size() > 1 ? ToLong(a[1]) : 0;
              if (nPlaces < 0 || nPlaces > 22)
                  VbsErr::Raise(VbsErr::eInvalidCall);
              if (nPlaces == 0)
                  return RoundKeep(a[0], [](double d) { return std::nearbyint(d); });
              if (a[0].VarType() == eVtUi1 || a[0].VarType() == eVtI2 || a[0].VarType() == eVtI4)
                  return a[0];
              const double dScale = std::pow(10.0, nPlaces);
              const double d = ToDouble(a[0]);
              const double dScaled = d * dScale;
              const double dResult = std::isfinite(dScaled) ? std::nearbyint(dScaled) / dScale : d;
              return a[0].VarType() == eVtR4 ? CVbsValue::Single(static_cast<float>(dResult))
                                             : CVbsValue::Double(dResult);
          }}},
        {QStringLiteral("abs"),
         {1, 1,
          [](const Args& a)
          {
              if (a[0].IsNull())
                  return a[0];
              const CVbsValue v = a[0].IsString() ? CVbsValue::Double(ToDouble(a[0])) : a[0];
              const CVbsValue zero = CVbsValue::Integer(0);
              if (Compare(v, zero, eLt).BoolValue())
                  return Negate(v);
              return v.IsEmpty() || v.VarType() == eVtBool ? Add(v, zero) : v;
          }}},
        {QStringLiteral("sgn"),
         {1, 1,
          [](const Args& a)
          {
              if (a[0].IsNull())
                  return a[0];
              const double d = ToDouble(a[0]);
              return CVbsValue::Integer(d > 0 ? 1 : d < 0 ? -1 : 0);
          }}},
        {QStringLiteral("isnumeric"),
         {1, 1,
          [](const Args& a)
          {
              double d = 0;
              if (a[0].IsString())
                  return CVbsValue::Boolean(ParseNumber(a[0].StringValue(), d));
              return CVbsValue::Boolean(a[0].IsEmpty() || a[0].IsNumber());
          }}},
        {QStringLiteral("isempty"), {1, 1, [](const Args& a) { return CVbsValue::Boolean(a[0].IsEmpty()); }}},
        {QStringLiteral("isnull"), {1, 1, [](const Args& a) { return CVbsValue::Boolean(a[0].IsNull()); }}},
        {QStringLiteral("isarray"), {1, 1, [](const Args& a) { return CVbsValue::Boolean(a[0].IsArray()); }}},
        {QStringLiteral("vartype"),
         {1, 1,
          [](const Args& a)
          {
              const int n = a[0].VarType() & ~eVtByRef;
              return n > INT16_MAX ? CVbsValue::Long(n) : CVbsValue::Integer(static_cast<int16_t>(n));
          }}},
        {QStringLiteral("typename"), {1, 1, [](const Args& a) { return CVbsValue::String(TypeName(a[0])); }}},
        {QStringLiteral("len"),
         {1, 1,
          [](const Args& a)
          { return a[0].IsNull() ? a[0] : CVbsValue::Long(static_cast<int32_t>(ToString(a[0]).size())); }}},
        {QStringLiteral("left"),
         {2, 2,
          [](const Args& a)
          {
              const int32_t n = Count(a[1]);
              return a[0].IsNull() ? a[0] : CVbsValue::String(ToString(a[0]).left(n));
          }}},
        {QStringLiteral("right"),
         {2, 2,
          [](const Args& a)
          {
              const int32_t n = Count(a[1]);
              return a[0].IsNull() ? a[0] : CVbsValue::String(ToString(a[0]).right(n));
          }}},
        {QStringLiteral("mid"),
         {2, 3,
          [](const Args& a)
          {
              const int32_t nStart = ToLong(a[1]);
              if (nStart < 1)
                  VbsErr::Raise(VbsErr::eInvalidCall);
              const int32_t nLength = a.size() > 2 ? Count(a[2]) : -1;
              if (a[0].IsNull())
                  return a[0];
              const QString str = ToString(a[0]);
              if (nStart > str.size())
                  return CVbsValue::String(QString());
              return CVbsValue::String(str.mid(nStart - 1, nLength));
          }}},
        {QStringLiteral("instr"),
         {2, 4,
          [](const Args& a)
          {
              const bool bStart = a.size() > 2;
              const int32_t nStart = bStart ? ToLong(a[0]) : 1;
              if (nStart < 1)
                  VbsErr::Raise(VbsErr::eInvalidCall);
              const Qt::CaseSensitivity cs = CompareMode(a, 3);
              const CVbsValue& v1 = a[bStart ? 1 : 0];
              const CVbsValue& v2 = a[bStart ? 2 : 1];
              if (v1.IsNull() || v2.IsNull())
                  return CVbsValue::Null();
              const QString s1 = ToString(v1), s2 = ToString(v2);
              if (s1.isEmpty() || nStart > s1.size())
                  return CVbsValue::Long(0);
              if (s2.isEmpty())
                  return CVbsValue::Long(nStart);
              return CVbsValue::Long(static_cast<int32_t>(s1.indexOf(s2, nStart - 1, cs) + 1));
          }}},
        {QStringLiteral("instrrev"),
         {2, 4,
          [](const Args& a)
          {
              const int32_t nStart = a.size() > 2 ? ToLong(a[2]) : -1;
              if (nStart == 0 || nStart < -1)
                  VbsErr::Raise(VbsErr::eInvalidCall);
              const Qt::CaseSensitivity cs = CompareMode(a, 3);
              if (a[0].IsNull() || a[1].IsNull())
                  return CVbsValue::Null();
              const QString s1 = ToString(a[0]), s2 = ToString(a[1]);
              const qsizetype nEnd = nStart == -1 ? s1.size() : nStart;
              if (s1.isEmpty() || nEnd > s1.size())
                  return CVbsValue::Long(0);
              if (s2.isEmpty())
                  return CVbsValue::Long(static_cast<int32_t>(nEnd));
              const qsizetype nFrom = nEnd - s2.size();
              if (nFrom < 0)
                  return CVbsValue::Long(0);
              return CVbsValue::Long(static_cast<int32_t>(s1.lastIndexOf(s2, nFrom, cs) + 1));
          }}},
        {QStringLiteral("lcase"),
         {1, 1,
          [](const Args& a) { return a[0].IsNull() ? a[0] : CVbsValue::String(ToString(a[0]).toLower()); }}},
        {QStringLiteral("ucase"),
         {1, 1,
          [](const Args& a) { return a[0].IsNull() ? a[0] : CVbsValue::String(ToString(a[0]).toUpper()); }}},
        {QStringLiteral("ltrim"),
         {1, 1,
          [](const Args& a)
          {
              if (a[0].IsNull())
                  return a[0];
              const QString str = ToString(a[0]);
              qsizetype i = 0;
              while (i < str.size() && str[i] == QLatin1Char(' '))
                  ++i;
              return CVbsValue::String(str.mid(i));
          }}},
        {QStringLiteral("rtrim"),
         {1, 1,
          [](const Args& a)
          {
              if (a[0].IsNull())
                  return a[0];
              QString str = ToString(a[0]);
              while (str.endsWith(QLatin1Char(' ')))
                  str.chop(1);
              return CVbsValue::String(str);
          }}},
        {QStringLiteral("trim"),
         {1, 1,
          [](const Args& a)
          {
              if (a[0].IsNull())
                  return a[0];
              QString str = ToString(a[0]);
              while (str.endsWith(QLatin1Char(' ')))
                  str.chop(1);
              qsizetype i = 0;
              while (i < str.size() && str[i] == QLatin1Char(' '))
                  ++i;
              return CVbsValue::String(str.mid(i));
          }}},
        {QStringLiteral("replace"),
         {3, 6,
          [](const Args& a)
          {
              const QString str = ToString(a[0]);
              const QString strFind = ToString(a[1]);
              const QString strWith = ToString(a[2]);
              const int32_t nStart = a.size() > 3 ? ToLong(a[3]) : 1;
              const int32_t nCount = a.size() > 4 ? ToLong(a[4]) : -1;
              if (nStart < 1 || nCount < -1)
                  VbsErr::Raise(VbsErr::eInvalidCall);
              const Qt::CaseSensitivity cs = CompareMode(a, 5);
              if (nStart > str.size())
                  return CVbsValue::String(QString());
              const QString strFrom = str.mid(nStart - 1);
              if (strFind.isEmpty() || nCount == 0)
                  return CVbsValue::String(strFrom);
              QString strResult;
              qsizetype i = 0;
              int32_t nDone = 0;
              for (;;)
              {
                  const qsizetype j = nCount >= 0 && nDone >= nCount ? -1 : strFrom.indexOf(strFind, i, cs);
                  if (j < 0)
                      break;
                  strResult += QStringView(strFrom).mid(i, j - i);
                  strResult += strWith;
                  CheckLength(strResult.size());
                  i = j + strFind.size();
                  ++nDone;
              }
              strResult += QStringView(strFrom).mid(i);
              return Text(strResult);
          }}},
        {QStringLiteral("space"),
         {1, 1,
          [](const Args& a)
          {
              const int32_t n = Count(a[0]);
              CheckLength(n);
              return CVbsValue::String(QString(n, QLatin1Char(' ')));
          }}},
        {QStringLiteral("string"),
         {2, 2,
          [](const Args& a)
          {
              if (AnyNull(a))
                  return CVbsValue::Null();
              const int32_t n = Count(a[0]);
              CheckLength(n);
              QChar c;
              if (a[1].IsString())
              {
                  if (a[1].StringValue().isEmpty())
                      VbsErr::Raise(VbsErr::eInvalidCall);
                  c = a[1].StringValue()[0];
              }
              else
              {
                  int32_t nCode = ToLong(a[1]) % 256;
                  if (nCode < 0)
                      nCode += 256;
                  c = QChar(static_cast<char16_t>(nCode));
              }
              return CVbsValue::String(QString(n, c));
          }}},
        {QStringLiteral("strcomp"),
         {2, 3,
          [](const Args& a)
          {
              const Qt::CaseSensitivity cs = CompareMode(a, 2);
              if (a[0].IsNull() || a[1].IsNull())
                  return CVbsValue::Null();
              const int n = ToString(a[0]).compare(ToString(a[1]), cs);
              return CVbsValue::Integer(static_cast<int16_t>(n < 0 ? -1 : n > 0 ? 1 : 0));
          }}},
        // Strings are UTF-16 here, so Asc and AscW both answer the first code unit.
        {QStringLiteral("asc"), {1, 1, FirstCodeUnit}},
        {QStringLiteral("ascw"), {1, 1, FirstCodeUnit}},
        {QStringLiteral("chr"),
         {1, 1,
          [](const Args& a)
          {
              const int32_t n = ToLong(a[0]);
              if (n < 0 || n > 255)
                  VbsErr::Raise(VbsErr::eInvalidCall);
              return CVbsValue::String(QString(QChar(static_cast<char16_t>(n))));
          }}},
        {QStringLiteral("chrw"),
         {1, 1,
          [](const Args& a)
          {
              int32_t n = ToLong(a[0]);
              if (n < -32768 || n > 65535)
                  VbsErr::Raise(VbsErr::eInvalidCall);
              if (n < 0)
                  n += 65536;
              return CVbsValue::String(QString(QChar(static_cast<char16_t>(n))));
          }}},
        {QStringLiteral("sqr"),
         {1, 1,
          [](const Args& a)
          {
              if (!a[0].IsNull() && ToDouble(a[0]) < 0)
                  VbsErr::Raise(VbsErr::eInvalidCall);
              return Math(a, [](double d) { return std::sqrt(d); });
          }}},
        {QStringLiteral("exp"),
         {1, 1, [](const Args& a) { return Math(a, [](double d) { return std::exp(d); }); }}},
        {QStringLiteral("log"),
         {1, 1,
          [](const Args& a)
          {
              if (!a[0].IsNull() && ToDouble(a[0]) <= 0)
                  VbsErr::Raise(VbsErr::eInvalidCall);
              return Math(a, [](double d) { return std::log(d); });
          }}},
        {QStringLiteral("sin"),
         {1, 1, [](const Args& a) { return Math(a, [](double d) { return std::sin(d); }); }}},
        {QStringLiteral("cos"),
         {1, 1, [](const Args& a) { return Math(a, [](double d) { return std::cos(d); }); }}},
        {QStringLiteral("tan"),
         {1, 1, [](const Args& a) { return Math(a, [](double d) { return std::tan(d); }); }}},
        {QStringLiteral("atn"),
         {1, 1, [](const Args& a) { return Math(a, [](double d) { return std::atan(d); }); }}},
    };
    return s_builtins;
}
} // namespace

struct CVbsInterpreter::Frame
{
    const VbsFunction* pFunction = nullptr;
    QHash<QString, CVbsValue> locals;
};

class VbsEvaluator
{
public:
    explicit VbsEvaluator(CVbsInterpreter& interpreter) : m_interpreter(interpreter) {}

    void Execute(const std::vector<VbsStatement>& statements, CVbsInterpreter::Frame* pFrame,
                 const QStringList& lines)
    {
        for (const VbsStatement& statement : statements)
        {
            try
            {
                CVbsValue value = Eval(*statement.expr, pFrame);
                Assign(statement, pFrame, std::move(value));
            }
            catch (CVbsError& error)
            {
                if (!error.m_bLocated)
                {
                    error.m_nLine = statement.line;
                    error.m_strText = SourceLine(lines, statement.line);
                    error.m_bLocated = true;
                }
                throw;
            }
        }
    }

    CVbsValue Call(const VbsFunction& function, Args& arguments, const QString& strCalledAs)
    {
        if (arguments.size() != static_cast<size_t>(function.params.size()))
            VbsErr::Raise(VbsErr::eWrongArguments, strCalledAs);
        if (m_nCallDepth >= CVbsInterpreter::kMaxCallDepth)
            VbsErr::Raise(VbsErr::eOutOfStackSpace);
        ++m_nCallDepth;
        CVbsInterpreter::Frame frame;
        frame.pFunction = &function;
        for (qsizetype i = 0; i < function.params.size(); ++i)
            frame.locals.insert(function.params[i], std::move(arguments[i]));
        frame.locals.insert(function.key, CVbsValue());
        try
        {
            Execute(function.body, &frame, *function.lines);
        }
        catch (...)
        {
            --m_nCallDepth;
            throw;
        }
        --m_nCallDepth;
        return frame.locals.value(function.key);
    }

private:
    void Assign(const VbsStatement& statement, CVbsInterpreter::Frame* pFrame, CVbsValue value)
    {
        if (pFrame)
        {
            auto it = pFrame->locals.find(statement.key);
            if (it != pFrame->locals.end())
            {
                *it = std::move(value);
                return;
            }
        }
        auto it = m_interpreter.m_globals.find(statement.key);
        if (it != m_interpreter.m_globals.end())
        {
            *it = std::move(value);
            return;
        }
        if (m_interpreter.m_functionsByKey.contains(statement.key) || Builtins().contains(statement.key))
            VbsErr::Raise(VbsErr::eIllegalAssignment, statement.target);
        if (pFrame)
            pFrame->locals.insert(statement.key, std::move(value));
        else
            m_interpreter.m_globals.insert(statement.key, std::move(value));
    }

    void Step(int64_t n)
    {
        m_nSteps += n;
        if (m_nSteps > m_interpreter.m_nStepLimit)
            VbsErr::Raise(VbsErr::eStepLimit);
    }

    class Depth
    {
    public:
        Depth(int& n, const StackMeter& stack) : m_n(n)
        {
            if (++m_n > CVbsInterpreter::kMaxEvalDepth || stack.Exceeded())
            {
                --m_n;
                VbsErr::Raise(VbsErr::eOutOfStackSpace);
            }
        }
        ~Depth() { --m_n; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;

    private:
        int& m_n;
    };

    CVbsValue Eval(const VbsNode& node, CVbsInterpreter::Frame* pFrame)
    {
        Depth depth(m_nDepth, m_stack);
        Step(1);
        CVbsValue result = EvalNode(node, pFrame);
        if (result.IsString())
            Step(result.StringValue().size() / 64);
        return result;
    }

    CVbsValue EvalNode(const VbsNode& node, CVbsInterpreter::Frame* pFrame)
    {
        switch (node.kind)
        {
        case VbsNode::eConst:
            return node.value;
        case VbsNode::eName:
        case VbsNode::eCall:
            return EvalName(node, pFrame);
        case VbsNode::eUnary:
        {
            const CVbsValue a = Eval(*node.args[0], pFrame);
            if (node.op == eOpNot)
                return VbsOps::Not(a);
            if (node.op == eOpNeg)
                return VbsOps::Negate(a);
            return a;
        }
        case VbsNode::eBinary:
            break;
        }
        const CVbsValue a = Eval(*node.args[0], pFrame);
        const CVbsValue b = Eval(*node.args[1], pFrame);
        switch (node.op)
        {
        case eOpPow:
            return VbsOps::Power(a, b);
        case eOpMul:
            return VbsOps::Multiply(a, b);
        case eOpDiv:
            return VbsOps::Divide(a, b);
        case eOpIntDiv:
            return VbsOps::IntDivide(a, b);
        case eOpMod:
            return VbsOps::Modulo(a, b);
        case eOpAdd:
            return VbsOps::Add(a, b);
        case eOpSub:
            return VbsOps::Subtract(a, b);
        case eOpConcat:
            return VbsOps::Concat(a, b);
        case eOpEq:
            return VbsOps::Compare(a, b, VbsOps::eEq);
        case eOpNe:
            return VbsOps::Compare(a, b, VbsOps::eNe);
        case eOpLt:
            return VbsOps::Compare(a, b, VbsOps::eLt);
        case eOpGt:
            return VbsOps::Compare(a, b, VbsOps::eGt);
        case eOpLe:
            return VbsOps::Compare(a, b, VbsOps::eLe);
        case eOpGe:
            return VbsOps::Compare(a, b, VbsOps::eGe);
        case eOpAnd:
            return VbsOps::Logic(a, b, VbsOps::eAnd);
        case eOpOr:
            return VbsOps::Logic(a, b, VbsOps::eOr);
        case eOpXor:
            return VbsOps::Logic(a, b, VbsOps::eXor);
        case eOpEqv:
            return VbsOps::Logic(a, b, VbsOps::eEqv);
        case eOpImp:
            return VbsOps::Logic(a, b, VbsOps::eImp);
        default:
            VbsErr::Raise(VbsErr::eInvalidCall);
        }
    }

    CVbsValue EvalName(const VbsNode& node, CVbsInterpreter::Frame* pFrame)
    {
        const bool bCall = node.kind == VbsNode::eCall;
        // Inside a function its own name is the result variable, unless it is called with arguments.
        const bool bOwnCall = bCall && pFrame && pFrame->pFunction->key == node.key;
        if (!bOwnCall)
        {
            const CVbsValue* pValue = nullptr;
            if (pFrame)
            {
                auto it = pFrame->locals.constFind(node.key);
                if (it != pFrame->locals.constEnd())
                    pValue = &*it;
            }
            if (!pValue)
            {
                auto it = m_interpreter.m_globals.constFind(node.key);
                if (it != m_interpreter.m_globals.constEnd())
                    pValue = &*it;
            }
            if (pValue)
            {
                if (bCall)
                    VbsErr::Raise(VbsErr::eTypeMismatch, node.name);
                return *pValue;
            }
        }
        const auto function = m_interpreter.m_functionsByKey.value(node.key);
        const auto builtin = Builtins().constFind(node.key);
        if (!function && builtin == Builtins().constEnd())
        {
            if (Forbidden().contains(node.key))
                VbsErr::Raise(VbsErr::ePermissionDenied, node.name);
            if (bCall)
                VbsErr::Raise(VbsErr::eTypeMismatch, node.name);
            return CVbsValue();
        }
        Args arguments;
        arguments.reserve(node.args.size());
        for (const auto& arg : node.args)
            arguments.push_back(Eval(*arg, pFrame));
        if (function)
            return Call(*function, arguments, node.name);
        if (static_cast<int>(arguments.size()) < builtin->nMin ||
            static_cast<int>(arguments.size()) > builtin->nMax)
            VbsErr::Raise(VbsErr::eWrongArguments, node.name);
        return builtin->pfn(arguments);
    }

    CVbsInterpreter& m_interpreter;
    StackMeter m_stack;
    int64_t m_nSteps = 0;
    int m_nDepth = 0;
    int m_nCallDepth = 0;
};

CVbsInterpreter::CVbsInterpreter() : m_strLanguage(QStringLiteral("VBScript")) {}

CVbsInterpreter::~CVbsInterpreter() = default;

bool CVbsInterpreter::Fail(const CVbsError& error)
{
    m_error = error;
    m_bHasError = true;
    return false;
}

void CVbsInterpreter::ClearError()
{
    m_error = CVbsError();
    m_bHasError = false;
}

namespace
{
CVbsError LanguageError(const QString& strLanguage)
{
    return CVbsError(VbsErr::eInvalidCall,
                     QStringLiteral("Language not supported: '") + strLanguage + QLatin1Char('\''));
}
} // namespace

bool CVbsInterpreter::AddCode(const QString& strCode)
{
    ClearError();
    if (!m_bLanguageOk)
        return Fail(LanguageError(m_strLanguage));
    auto lines = std::make_shared<const QStringList>(strCode.split(QLatin1Char('\n')));
    std::vector<std::shared_ptr<VbsFunction>> functions;
    try
    {
        functions = Parser(strCode).Functions();
    }
    catch (CVbsError& error)
    {
        error.m_strText = SourceLine(*lines, error.m_nLine);
        return Fail(error);
    }
    for (auto& function : functions)
    {
        function->lines = lines;
        auto existing = m_functionsByKey.find(function->key);
        if (existing != m_functionsByKey.end())
        {
            for (auto& slot : m_functions)
            {
                if (slot == *existing)
                    slot = function;
            }
            *existing = function;
        }
        else
        {
            m_functions.push_back(function);
            m_functionsByKey.insert(function->key, function);
        }
    }
    return true;
}

bool CVbsInterpreter::Execute(const QString& strStatements)
{
    ClearError();
    if (!m_bLanguageOk)
        return Fail(LanguageError(m_strLanguage));
    const QStringList lines = strStatements.split(QLatin1Char('\n'));
    try
    {
        const std::vector<VbsStatement> statements = Parser(strStatements).Statements();
        VbsEvaluator(*this).Execute(statements, nullptr, lines);
    }
    catch (CVbsError& error)
    {
        if (error.m_strText.isEmpty())
            error.m_strText = SourceLine(lines, error.m_nLine);
        return Fail(error);
    }
    return true;
}

bool CVbsInterpreter::Run(const QString& strName, const std::vector<CVbsValue>& arguments, CVbsValue& result)
{
    ClearError();
    const auto function = m_functionsByKey.value(strName.toLower());
    if (!function)
        return Fail(CVbsError(VbsErr::eTypeMismatch,
                              QStringLiteral("Type mismatch: '") + strName + QLatin1Char('\'')));
    try
    {
        Args copy = arguments;
        result = VbsEvaluator(*this).Call(*function, copy, function->name);
    }
    catch (const CVbsError& error)
    {
        return Fail(error);
    }
    return true;
}

void CVbsInterpreter::Reset()
{
    m_functions.clear();
    m_functionsByKey.clear();
    m_globals.clear();
}

void CVbsInterpreter::SetLanguage(const QString& strLanguage)
{
    m_strLanguage = strLanguage;
    m_bLanguageOk = strLanguage.compare(QLatin1String("VBScript"), Qt::CaseInsensitive) == 0 ||
                    strLanguage.compare(QLatin1String("VBS"), Qt::CaseInsensitive) == 0;
    Reset();
}

QStringList CVbsInterpreter::ProcedureNames() const
{
    QStringList names;
    for (const auto& function : m_functions)
        names.append(function->name);
    return names;
}
