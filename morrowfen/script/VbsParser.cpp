#include "morrowfen/script/VbsParser.h"

#include "morrowfen/script/VbsLexer.h"

using namespace VbsSyntax;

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
} // namespace

std::vector<std::shared_ptr<VbsFunction>> VbsParseFunctions(const QString& strCode)
{
    return Parser(strCode).Functions();
}

std::vector<VbsStatement> VbsParseStatements(const QString& strCode)
{
    return Parser(strCode).Statements();
}
