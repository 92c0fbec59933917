/*
 * Evaluates syntax trees statement by statement and stores each result in a variable. Execute gets
 * a value from Eval, which charges the limits and passes the node to EvalNode; operators go on to
 * VbsOps, names to EvalName, and Assign stores the outcome. Calling a script function re-enters
 * Execute with a fresh Frame, while globals and functions stay in the interpreter. The counters
 * belong to the evaluator, so its limits cover everything run through one object. Errors travel as
 * CVbsError exceptions and gain their source line on the way out.
 */
#pragma once

#include "morrowfen/script/VbsBuiltins.h"
#include "morrowfen/script/VbsSyntax.h"

#include <cmath>
#include <limits>

// Included by the interpreter only: the evaluator is a friend of CVbsInterpreter.
struct CVbsInterpreter::Frame
{
    // Not owned, and must be set in every frame: EvalName reads its key without a null test.
    const VbsFunction* pFunction = nullptr;
    // Holds the parameters, the variables first assigned inside the function, and the result under
    // the function's own key.
    QHash<QString, CVbsValue> locals;
};

// Runs compiled statements and functions of one interpreter within its step, depth and stack limits.
class VbsEvaluator
{
public:
    explicit VbsEvaluator(CVbsInterpreter& interpreter) : m_interpreter(interpreter) {}

    // A null pFrame means top-level code, where names resolve to globals only. The lines must be
    // the source that the statements' line numbers refer to, which is why Call passes the
    // function's own.
    void Execute(const std::vector<VbsStatement>& statements, CVbsInterpreter::Frame* pFrame,
                 const QStringList& lines)
    {
        for (const VbsStatement& statement : statements)
        {
            try
            {
                // The value is complete before Assign runs, so a failing expression leaves its
                // target unchanged.
                CVbsValue value = Eval(*statement.expr, pFrame);
                Assign(statement, pFrame, std::move(value));
            }
            catch (CVbsError& error)
            {
                // An error inside a function passes through the Execute of each caller as well;
                // the flag keeps the innermost line from being overwritten.
                if (!error.m_bLocated)
                {
                    error.m_nLine = statement.line;
                    error.m_strText = VbsSyntax::SourceLine(lines, statement.line);
                    error.m_bLocated = true;
                }
                throw;
            }
        }
    }

    // Moves the values out of the arguments, so the caller must not use them afterwards.
    CVbsValue Call(const VbsFunction& function, VbsSyntax::Args& arguments, const QString& strCalledAs)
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
        // Inserted after the parameters, so the result starts out with the default value even if a
        // parameter has the same key.
        frame.locals.insert(function.key, CVbsValue());
        try
        {
            Execute(function.body, &frame, *function.lines);
        }
        catch (...)
        {
            // Restores the count on failure too; otherwise each error would use up call depth for
            // good.
            --m_nCallDepth;
            throw;
        }
        --m_nCallDepth;
        // The value last assigned to the function's name, or the default value if there was none.
        return frame.locals.value(function.key);
    }

private:
    // Looks for an existing local, then an existing global, and otherwise creates the variable in
    // the current scope. A function can thus change a global that already exists, but its new
    // names stay local.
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
        // Tested only after the lookups, so a function can still assign its own result and a
        // parameter may carry the name of a built-in.
        if (m_interpreter.m_functionsByKey.contains(statement.key) ||
            VbsSyntax::Builtins().contains(statement.key))
            VbsErr::Raise(VbsErr::eIllegalAssignment, statement.target);
        if (pFrame)
            pFrame->locals.insert(statement.key, std::move(value));
        else
            m_interpreter.m_globals.insert(statement.key, std::move(value));
    }

    void Step(int64_t n)
    {
        m_nSteps += n;
        // Reaching the limit exactly is allowed: with a limit of 100, step 101 raises.
        if (m_nSteps > m_interpreter.m_nStepLimit)
            VbsErr::Raise(VbsErr::eStepLimit);
    }

    // Counts nested Eval calls for as long as the guard lives, and also asks the stack meter,
    // since nesting alone doesn't tell how much stack is used.
    class Depth
    {
    public:
        Depth(int& n, const VbsSyntax::StackMeter& stack) : m_n(n)
        {
            if (++m_n > CVbsInterpreter::kMaxEvalDepth || stack.Exceeded())
            {
                // A constructor that throws gets no destructor call, so the count has to be taken
                // back by hand.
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
        // Long text costs extra, one step per 64 code units: 6400 units add 100 steps. Without
        // this, a few concatenations could build huge strings for almost nothing.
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
            if (node.op == VbsSyntax::eOpNot)
                return VbsOps::Not(a);
            if (node.op == VbsSyntax::eOpNeg)
                return VbsOps::Negate(a);
            // Other unary operators hand the operand through unchanged.
            return a;
        }
        case VbsNode::eBinary:
            break;
        }
        // Both sides are evaluated, left first, before the operator is looked at. And and Or
        // therefore do not short-circuit, and an error on the right side surfaces whatever the
        // left side gave.
        const CVbsValue a = Eval(*node.args[0], pFrame);
        const CVbsValue b = Eval(*node.args[1], pFrame);
        switch (node.op)
        {
        case VbsSyntax::eOpPow:
            return VbsOps::Power(a, b);
        case VbsSyntax::eOpMul:
            return VbsOps::Multiply(a, b);
        case VbsSyntax::eOpDiv:
            return VbsOps::Divide(a, b);
        case VbsSyntax::eOpIntDiv:
            return VbsOps::IntDivide(a, b);
        case VbsSyntax::eOpMod:
            return VbsOps::Modulo(a, b);
        case VbsSyntax::eOpAdd:
            return VbsOps::Add(a, b);
        case VbsSyntax::eOpSub:
            return VbsOps::Subtract(a, b);
        case VbsSyntax::eOpConcat:
            return VbsOps::Concat(a, b);
        case VbsSyntax::eOpEq:
            return VbsOps::Compare(a, b, VbsOps::eEq);
        case VbsSyntax::eOpNe:
            return VbsOps::Compare(a, b, VbsOps::eNe);
        case VbsSyntax::eOpLt:
            return VbsOps::Compare(a, b, VbsOps::eLt);
        case VbsSyntax::eOpGt:
            return VbsOps::Compare(a, b, VbsOps::eGt);
        case VbsSyntax::eOpLe:
            return VbsOps::Compare(a, b, VbsOps::eLe);
        case VbsSyntax::eOpGe:
            return VbsOps::Compare(a, b, VbsOps::eGe);
        case VbsSyntax::eOpAnd:
            return VbsOps::Logic(a, b, VbsOps::eAnd);
        case VbsSyntax::eOpOr:
            return VbsOps::Logic(a, b, VbsOps::eOr);
        case VbsSyntax::eOpXor:
            return VbsOps::Logic(a, b, VbsOps::eXor);
        case VbsSyntax::eOpEqv:
            return VbsOps::Logic(a, b, VbsOps::eEqv);
        case VbsSyntax::eOpImp:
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
        // An own call with arguments skips the variables, otherwise recursion would find the
        // result variable and raise a type mismatch.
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
                // Variables can't be called or indexed, so arguments after a variable's name are
                // an error.
                if (bCall)
                    VbsErr::Raise(VbsErr::eTypeMismatch, node.name);
                return *pValue;
            }
        }
        // Both tables are searched, but a script function wins over a built-in of the same name.
        const auto function = m_interpreter.m_functionsByKey.value(node.key);
        const auto builtin = VbsSyntax::Builtins().constFind(node.key);
        if (!function && builtin == VbsSyntax::Builtins().constEnd())
        {
            // Consulted only when no variable, function or built-in has the name, so a script may
            // use a forbidden name for its own.
            if (VbsSyntax::Forbidden().contains(node.key))
                VbsErr::Raise(VbsErr::ePermissionDenied, node.name);
            if (bCall)
                VbsErr::Raise(VbsErr::eTypeMismatch, node.name);
            // An unknown name without arguments reads as the default value and raises nothing.
            return CVbsValue();
        }
        VbsSyntax::Args arguments;
        arguments.reserve(node.args.size());
        // Arguments are evaluated left to right before their number is checked, so an error in one
        // of them comes before a wrong count.
        for (const auto& arg : node.args)
            arguments.push_back(Eval(*arg, pFrame));
        if (function)
            return Call(*function, arguments, node.name);
        // Built-ins index their arguments unchecked and depend on this test; Call does its own for
        // script functions.
        if (static_cast<int>(arguments.size()) < builtin->nMin ||
            static_cast<int>(arguments.size()) > builtin->nMax)
            VbsErr::Raise(VbsErr::eWrongArguments, node.name);
        return builtin->pfn(arguments);
    }

    CVbsInterpreter& m_interpreter;
    VbsSyntax::StackMeter m_stack;
    // Only grows, so the step limit applies to the evaluator's whole life and not to a single
    // statement.
    int64_t m_nSteps = 0;
    // Runs on across function calls, since a called body is evaluated inside the caller's Eval;
    // m_nCallDepth counts the calls alone.
    int m_nDepth = 0;
    int m_nCallDepth = 0;
};
