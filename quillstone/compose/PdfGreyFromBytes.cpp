#include "quillstone/compose/PdfGreyFromBytes.h"

#include "quillstone/compose/BoundedCache.h"
#include "quillstone/compose/ContentBlockClassify.h"

#include "quillstone/compose/PdfRecolour.h"
#include "quillstone/compose/SmallStreamDeflate.h"
#include "quillstone/reader/PdfPlainPages.h"
#include "quillstone/reader/PdfSyntax.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageWriter>

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

namespace
{
using Raw = CPdfObjectGraft::RawValue;
using Entry = CPdfObjectGraft::RawEntry;
using PdfSyntax::ClassOf;
using ECharClass = PdfSyntax::ECharClass;

// What one content stream may decode to here; larger ones go to the worker, whose memory is bounded.
constexpr std::size_t kMaxDecoded = 16 * 1024 * 1024;
// Pictures greyed here (a seal, a logo; a page scanned at 300 dpi is more): larger ones go to the worker,
// which bounds their decoding.
constexpr double kMaxPixels = 4.0 * 1024 * 1024;
constexpr int kMaxDepth = 32;

double Clamp01(double d)
{
    return std::isnan(d) ? 0.0 : std::clamp(d, 0.0, 1.0);
}

double GreyOfSpace(EGreySpace eSpace, const double* c)
{
    switch (eSpace)
    {
    case EGreySpace::Rgb:
        return Clamp01(GreyOfRgb(Clamp01(c[0]), Clamp01(c[1]), Clamp01(c[2])));
    case EGreySpace::Cmyk:
    {
        const double k = Clamp01(c[3]);
        return Clamp01(GreyOfRgb(1 - std::min(1.0, Clamp01(c[0]) + k), 1 - std::min(1.0, Clamp01(c[1]) + k),
                                 1 - std::min(1.0, Clamp01(c[2]) + k)));
    }
    default:
        return Clamp01(c[0]);
    }
}

// A number of a content stream (a sign, digits, at most one point) as strtod reads it in the "C" locale:
// from_chars rounds as correctly, without a copy of the text; what it does not take (a plus sign, a number
// past the range of a double) goes to strtod.
double NumberOf(std::string_view text)
{
    double d = 0;
    const auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (error == std::errc() && pEnd == text.data() + text.size())
        return d;
    return PdfSyntax::StrtodC(std::string(text).c_str());
}

int ComponentsOf(EGreySpace eSpace)
{
    return eSpace == EGreySpace::Rgb ? 3 : eSpace == EGreySpace::Cmyk ? 4 : 1;
}

// Four decimals, trailing zeros cut, whatever the locale.
std::string GreyNumber(double d)
{
    std::array<char, 32> text;
    const auto [pEnd, error] =
        std::to_chars(text.data(), text.data() + text.size(), Clamp01(d), std::chars_format::fixed, 4);
    std::string s(text.data(), error == std::errc() ? pEnd : text.data());
    while (s.size() > 1 && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s.empty() ? std::string("0") : s;
}

// Device spaces by the names colour operators and pictures give them.
EGreySpace DeviceSpaceNamed(std::string_view name, bool& bDevice)
{
    bDevice = true;
    if (name == "/DeviceGray" || name == "/G" || name == "/CalGray")
        return EGreySpace::Gray;
    if (name == "/DeviceRGB" || name == "/RGB" || name == "/CalRGB")
        return EGreySpace::Rgb;
    if (name == "/DeviceCMYK" || name == "/CMYK")
        return EGreySpace::Cmyk;
    bDevice = false;
    return EGreySpace::Other;
}

// ---- content streams ----

enum class EToken
{
    Integer,
    Real,
    Name,
    Other, // strings, brackets, booleans, null: operands whose value is never read
    Word,
    End,
    Refused, // what readers read in different ways
};

// What the lexer needs to know of a character at once, by one look-up.
enum : unsigned char
{
    kCharEnds = 1,    // white space or a delimiter: ends a word or a name
    kCharControl = 2, // read in more than one way
    kCharDigit = 4,
    kCharPoint = 8,
    kCharSign = 16,
    kCharOther = 32, // any other character of a word
    kCharHex = 64,   // a hexadecimal digit or white space, as a hexadecimal string holds them
    kCharOdd = 128,  // in a name: an escape, a control character or one a writer escapes
};
// White space is what both ends a word and may stand in a hexadecimal string.
constexpr unsigned char kCharWhite = kCharEnds | kCharHex;
struct CLexerTable
{
    unsigned char m_flags[256] = {};
    constexpr CLexerTable()
    {
        for (int c = 0; c < 256; ++c)
        {
            const ECharClass eClass = PdfSyntax::ClassOf(static_cast<char>(c));
            unsigned char flags = eClass == ECharClass::White || eClass == ECharClass::Delimiter ? kCharEnds
                                  : eClass == ECharClass::Control ? kCharControl
                                  : c >= '0' && c <= '9'          ? kCharDigit
                                  : c == '.'                      ? kCharPoint
                                  : c == '+' || c == '-'          ? kCharSign
                                                                  : kCharOther;
            if (eClass == ECharClass::White || PdfSyntax::HexValue(static_cast<char>(c)) >= 0)
                flags |= kCharHex;
            if (c == '#' || eClass == ECharClass::Control || c > 126)
                flags |= kCharOdd;
            m_flags[c] = flags;
        }
    }
};
constexpr CLexerTable kLexerTable;
inline unsigned char LexerFlags(char c)
{
    return kLexerTable.m_flags[static_cast<unsigned char>(c)];
}

// What the lexer and the mapping ask of operators at every one, by look-ups: the colour and state operators,
// which stop the reading past plain statements.
struct COperatorTable
{
    bool m_bSingle[256] = {};      // q Q g G k K
    bool m_bColourFirst[256] = {}; // the first letters of those and of true, false and null
    char m_second[256] = {};       // rg RG cs CS sc SC BI ID: one second letter to each first
    constexpr COperatorTable()
    {
        for (const char c : {'q', 'Q', 'g', 'G', 'k', 'K'})
            m_bSingle[static_cast<unsigned char>(c)] = true;
        for (const char* pPair : {"rg", "RG", "cs", "CS", "sc", "SC", "BI", "ID"})
            m_second[static_cast<unsigned char>(pPair[0])] = pPair[1];
        for (int c = 0; c < 256; ++c)
            m_bColourFirst[c] = ContentBlockClassify::IsColourFirst(static_cast<unsigned char>(c));
    }
};
constexpr COperatorTable kOperatorTable;

inline bool IsColourOrStateOperator(std::string_view op)
{
    switch (op.size())
    {
    case 1:
        return kOperatorTable.m_bSingle[static_cast<unsigned char>(op[0])];
    case 2:
        return op[1] != '\0' && kOperatorTable.m_second[static_cast<unsigned char>(op[0])] == op[1];
    case 3:
        return op == "scn" || op == "SCN";
    default:
        return false;
    }
}

// Content-stream tokens as qpdf's tokenizer reads them, for the plain forms; anything past those is Refused.
class CContentLexer
{
public:
    CContentLexer(std::string_view data, EContentScanCode eScan)
        : m_eScan(eScan), m_p(data.data()), m_pBegin(data.data()), m_pEnd(data.data() + data.size())
    {
    }

    EToken Next(std::size_t& nStart, std::size_t& nEnd)
    {
        // A local cursor stays in a register; the member is written once per token.
        const char* p = m_p;
        for (;;)
        {
            while (p < m_pEnd && (LexerFlags(*p) & kCharWhite) == kCharWhite)
                ++p;
            if (p >= m_pEnd)
            {
                m_p = p;
                return EToken::End;
            }
            if (*p != '%')
                break;
            while (p < m_pEnd && *p != '\n' && *p != '\r')
                ++p;
        }
        m_p = p;
        const char* pStart = p;
        nStart = static_cast<std::size_t>(pStart - m_pBegin);
        EToken eToken = Read();
        nEnd = static_cast<std::size_t>(m_p - m_pBegin);
        return eToken;
    }
    std::string_view Text(std::size_t nStart, std::size_t nEnd) const
    {
        return std::string_view(m_pBegin + nStart, nEnd - nStart);
    }

    // Past whole statements that leave the recolouring as it was, up to the first that may not. Sixty-four
    // bytes at a time are classified into bit masks (a bit a byte), which show where a run of such statements
    // ends without reading it token by token: white-space-parted numbers (a sign first, at most one point),
    // hexadecimal strings without white space, names of letters, digits, points and signs, then an operator
    // of letters that is neither a colour nor a state operator nor true, false or null. Anything else (a
    // string, comment, array, dictionary, a token glued to the next, any other character) stops the run
    // before its statement, which the caller reads token by token. Only where no operand is pending and no
    // array or dictionary is open. A block that holds colour statements among plain ones leaves, for the
    // position after each, where the plain statements after it end, so that the caller's next call there goes
    // on without classifying the block again. The graphics state's saves and restores (q, Q) before the first
    // colour statement of a block are handed to fnState in turn, so as not to stop the run; those after it
    // are left to the caller, to come after the colour statements before them.
    template <class FnState> void SkipPlainStatements(FnState&& fnState)
    {
        const char* p = m_p;
        if (m_nHint < m_nHints && m_hints[m_nHint].m_pFrom == p)
        {
            const CPlainHint& hint = m_hints[m_nHint++];
            p = hint.m_pTo;
            if (hint.m_bStop)
            {
                m_p = p;
                return;
            }
        }
        m_nHint = m_nHints = 0;
        // Where the run ends so far: after the last operator read past, or where it began. Blocks follow one
        // another at a fixed stride, each handing the next what it needs of its end.
        const char* pRunEnd = p;
        CContentBlockCarry carry;
        for (const char* q = p; q < m_pEnd; q += 64)
        {
            const CContentBlockScan scan = Scan(q, carry);
            const std::uint64_t ends = scan.m_ends;
            const std::uint64_t operatorEnds = scan.m_operatorEnds;
            // Colour and state operators among the operators (most are told apart by their first letter), and
            // an operator that may be one going on into the next block: the run stops before the first.
            bool bFound = false;
            bool bCrossing = false;
            const char* pStopAt = pRunEnd;
            const char* pAfterColour = nullptr;
            for (std::uint64_t operatorStarts = scan.m_colourStarts; operatorStarts;
                 operatorStarts &= operatorStarts - 1)
            {
                const int nStart = __builtin_ctzll(operatorStarts);
                if (!kOperatorTable.m_bColourFirst[static_cast<unsigned char>(q[nStart])])
                    continue;
                const std::uint64_t endsFrom = ends & (~std::uint64_t(0) << nStart);
                int nEnd = 64;
                if (!endsFrom)
                    bCrossing = true;
                else
                {
                    nEnd = __builtin_ctzll(endsFrom);
                    if (!((operatorEnds >> nEnd) & 1))
                        break;
                    const std::string_view op(q + nStart, static_cast<std::size_t>(nEnd - nStart + 1));
                    if (!IsColourOrStateOperator(op) && op != "true" && op != "false" && op != "null")
                        continue;
                    if (!bFound && (op[0] == 'q' || op[0] == 'Q') && op.size() == 1)
                    {
                        fnState(op[0]);
                        continue;
                    }
                }
                const std::uint64_t endsBefore = operatorEnds & ((std::uint64_t(1) << nStart) - 1);
                const char* pBefore = endsBefore     ? q + (64 - __builtin_clzll(endsBefore))
                                      : pAfterColour ? pAfterColour
                                                     : pRunEnd;
                if (!bFound)
                    pStopAt = pBefore;
                else if (m_nHints < std::size(m_hints))
                    m_hints[m_nHints++] = {pAfterColour, pBefore, true};
                bFound = true;
                if (bCrossing)
                    break;
                pAfterColour = q + nEnd + 1;
            }
            if (!bFound)
            {
                if (operatorEnds)
                    pRunEnd = q + (64 - __builtin_clzll(operatorEnds));
                if (scan.m_nFirstOdd < 64)
                    break;
                continue;
            }
            // What follows the last colour statement stops where the block's plain statements stop, or goes
            // on from there in a call of its own.
            if (!bCrossing && m_nHints < std::size(m_hints))
                m_hints[m_nHints++] = {pAfterColour, q + (64 - __builtin_clzll(operatorEnds)),
                                       scan.m_nFirstOdd < 64};
            pRunEnd = pStopAt;
            break;
        }
        m_p = std::min(pRunEnd, m_pEnd);
    }

private:
    // Past the stream's end, white space.
    CContentBlockScan Scan(const char* p, CContentBlockCarry& carry) const
    {
        const char* pBlock = p;
        char padded[64];
        bool bNextNonWhite = false;
        if (m_pEnd - p < 64)
        {
            const std::size_t nLeft = static_cast<std::size_t>(m_pEnd - p);
            std::memcpy(padded, p, nLeft);
            std::memset(padded + nLeft, ' ', sizeof padded - nLeft);
            pBlock = padded;
        }
        else if (m_pEnd - p > 64)
            bNextNonWhite = p[64] != ' ' && p[64] != '\n' && p[64] != '\r';
        return ContentBlockClassify::Scan(m_eScan, pBlock, bNextNonWhite, carry);
    }

    // Where the plain statements after a colour statement end, found with the colour statement's block.
    struct CPlainHint
    {
        const char* m_pFrom = nullptr; // right after the colour statement's operator
        const char* m_pTo = nullptr;
        bool m_bStop = false; // the statement at m_pTo is not plain; otherwise the next block starts there
    };
    CPlainHint m_hints[32];
    std::size_t m_nHints = 0;
    std::size_t m_nHint = 0;

    EToken Read()
    {
        const char c = *m_p;
        // Numbers and operators, most of a stream, before the delimiters' cases.
        if (!(LexerFlags(c) & kCharEnds))
            return ReadWord();
        switch (c)
        {
        case '(':
        {
            const char* pEnd = PdfSyntax::SkipLiteralString(m_p, m_pEnd);
            if (!pEnd)
                return EToken::Refused;
            m_p = pEnd;
            return EToken::Other;
        }
        case '<':
            if (m_p + 1 < m_pEnd && m_p[1] == '<')
            {
                m_p += 2;
                ++m_nDepth;
                return EToken::Other;
            }
            {
                const char* p = m_p + 1;
                for (; p < m_pEnd && *p != '>'; ++p)
                {
                    if (!(LexerFlags(*p) & kCharHex))
                    {
                        m_p = p;
                        return EToken::Refused;
                    }
                }
                m_p = p;
                if (p >= m_pEnd)
                    return EToken::Refused;
                ++m_p;
                return EToken::Other;
            }
        case '>':
            if (m_p + 1 < m_pEnd && m_p[1] == '>')
            {
                m_p += 2;
                m_nDepth = std::max(0, m_nDepth - 1);
                return EToken::Other;
            }
            return EToken::Refused;
        case '[':
            ++m_p;
            ++m_nDepth;
            return EToken::Other;
        case ']':
            ++m_p;
            m_nDepth = std::max(0, m_nDepth - 1);
            return EToken::Other;
        case '/':
        {
            const char* p = m_p + 1;
            for (; p < m_pEnd; ++p)
            {
                const unsigned char flags = LexerFlags(*p);
                if (flags & kCharEnds)
                    break;
                // Escapes, control and other characters a writer escapes are read in more than one way.
                if (flags & kCharOdd)
                {
                    m_p = p;
                    return EToken::Refused;
                }
            }
            m_p = p;
            return EToken::Name;
        }
        case ')':
        case '{':
        case '}':
            return EToken::Refused;
        default:
            break;
        }
        return ReadWord();
    }

    EToken ReadWord()
    {
        // One pass: which kinds of character the word holds (its first apart) and how many points.
        const char* pStart = m_p;
        const unsigned char first = LexerFlags(*m_p);
        unsigned rest = 0;
        unsigned nPoints = first & kCharPoint ? 1 : 0;
        const char* p = m_p + 1;
        for (; p < m_pEnd; ++p)
        {
            const unsigned char flags = LexerFlags(*p);
            if (flags & kCharEnds)
                break;
            rest |= flags;
            nPoints += flags & kCharPoint ? 1 : 0;
        }
        m_p = p;
        if ((first | rest) & kCharControl)
            return EToken::Refused;
        m_nWordFlags = static_cast<unsigned char>(first | rest);
        // Numbers: a sign, then digits with at most one point.
        const unsigned all = first | rest;
        if (!(first & kCharOther) && !(rest & (kCharOther | kCharSign)) && nPoints <= 1 && (all & kCharDigit))
            return nPoints ? EToken::Real : EToken::Integer;
        if (first & kCharOther)
        {
            const std::string_view word(pStart, static_cast<std::size_t>(m_p - pStart));
            if (word == "true" || word == "false" || word == "null")
                return EToken::Other;
        }
        return EToken::Word;
    }

public:
    int m_nDepth = 0;
    unsigned char m_nWordFlags = 0; // of the last word read: the kinds of character it holds

private:
    EContentScanCode m_eScan;
    const char* m_p;
    const char* m_pBegin;
    const char* m_pEnd;
};

struct CStopPoll
{
    const std::function<bool()>& m_fnStop;
    unsigned m_nPolls = 0;
    // Called for every token: a count alone until the 256th.
    void operator()()
    {
        if ((++m_nPolls & 255) == 0 && m_fnStop && m_fnStop())
            throw CPdfRecolourStopped();
    }
};

// Chosen once when the library is loaded; a call made before that (another library's start) finds the
// byte-by-byte build, which every processor runs.
const EContentScanCode s_eContentScan = ContentBlockClassify::Best();

// bInherits: the stream (a form's) is drawn in the colour spaces of where it is drawn; a colour given in them
// before the stream sets a space of its own is for the worker, which reads it by its numbers.
bool RecolourContent(std::string_view data, const std::vector<PdfGreyNamedSpace>& spaces, std::string& out,
                     bool& bChanged, CStopPoll& poll, EContentScanCode eScan = s_eContentScan,
                     bool bInherits = false)
{
    out.clear();
    bChanged = false;
    // Unset stands for grey, as the operators take it; Other for the space of where a form is drawn.
    struct State
    {
        EGreySpace m_fill = EGreySpace::Gray;
        EGreySpace m_stroke = EGreySpace::Gray;
    };
    struct Operand
    {
        EToken m_eType;
        std::size_t m_nStart;
        std::size_t m_nEnd;
    };
    // The operands since the last operator: their count (at most 64, as viewers keep them) and the last four,
    // all that a colour operator reads.
    class COperands
    {
    public:
        void push_back(const Operand& operand)
        {
            m_last[m_nPushed++ & 3] = operand;
            m_nCount = std::min<std::size_t>(m_nCount + 1, 64);
        }
        void clear() { m_nCount = 0; }
        std::size_t size() const { return m_nCount; }
        bool empty() const { return m_nCount == 0; }
        const Operand& back() const { return m_last[(m_nPushed - 1) & 3]; }
        // i from size() - 4 on.
        const Operand& operator[](std::size_t i) const { return m_last[(m_nPushed - m_nCount + i) & 3]; }

    private:
        Operand m_last[4] = {};
        std::size_t m_nPushed = 0;
        std::size_t m_nCount = 0;
    };
    // A colour operator's numbers: four at most.
    class CValues
    {
    public:
        void clear() { m_nSize = 0; }
        void push_back(double d) { m_values[m_nSize++] = d; }
        std::size_t size() const { return m_nSize; }
        const double* data() const { return m_values; }

    private:
        double m_values[4] = {};
        std::size_t m_nSize = 0;
    };
    State state;
    if (bInherits)
        state.m_fill = state.m_stroke = EGreySpace::Other;
    // Kept per thread from one stream to the next; a deep one is let go.
    thread_local std::vector<State> t_stack;
    std::vector<State>& stack = t_stack;
    struct CStackLetGo
    {
        std::vector<State>& m_stack;
        ~CStackLetGo()
        {
            if (m_stack.capacity() > 4096)
                std::vector<State>().swap(m_stack);
        }
    } stackLetGo{stack};
    stack.clear();
    COperands operands;
    CValues values;
    // The last colour statement turned grey, by its bytes (operands and operator) and the space its numbers
    // are read in: a stream sets the same few colours again and again, and the same bytes read in the same
    // space come out the same.
    struct CLastGrey
    {
        std::string_view m_statement;
        EGreySpace m_eSpace = EGreySpace::Other;
        std::string m_text;
        bool Holds(std::string_view statement, EGreySpace eSpace) const
        {
            return !m_text.empty() && m_eSpace == eSpace && m_statement == statement;
        }
        void Keep(std::string_view statement, EGreySpace eSpace, std::string text)
        {
            m_statement = statement;
            m_eSpace = eSpace;
            m_text = std::move(text);
        }
    } lastGrey;
    CContentLexer lexer(data, eScan);
    std::size_t nFlushed = 0;
    std::size_t nOpStart = std::string_view::npos;
    auto replace = [&](std::size_t nFrom, std::size_t nTo, const std::string& text)
    {
        if (!bChanged)
            out.reserve(data.size() + 64);
        out.append(data.substr(nFlushed, nFrom - nFlushed));
        out += text;
        nFlushed = nTo;
        bChanged = true;
    };
    for (;;)
    {
        poll();
        if (nOpStart == std::string_view::npos && lexer.m_nDepth == 0)
            lexer.SkipPlainStatements(
                [&](char op)
                {
                    if (op == 'q')
                        stack.push_back(state);
                    else if (!stack.empty())
                    {
                        state = stack.back();
                        stack.pop_back();
                    }
                });
        std::size_t nStart = 0, nEnd = 0;
        const int nDepthBefore = lexer.m_nDepth;
        EToken eType = lexer.Next(nStart, nEnd);
        // Viewers differ on where an array or dictionary left open ends.
        if (eType == EToken::End && lexer.m_nDepth > 0)
            return false;
        if (eType == EToken::End)
            break;
        if (eType == EToken::Refused)
            return false;
        const std::string_view text = lexer.Text(nStart, nEnd);
        // A closing bracket is read at the depth it closes.
        const bool bInside = std::min(nDepthBefore, lexer.m_nDepth) > 0;
        const bool bWord = eType == EToken::Word;
        const bool bBareNumber =
            bWord && text.size() <= 4 && !(lexer.m_nWordFlags & ~(kCharSign | kCharPoint));
        // Other words that begin as numbers are split by viewers into numbers and an operator: the worker's
        // recolouring reads them so.
        if (bWord && !bInside && (LexerFlags(text[0]) & (kCharDigit | kCharSign | kCharPoint)) &&
            !(text.size() == 1 && bBareNumber))
            return false;
        if (eType != EToken::Word || bInside || bBareNumber)
        {
            if (nOpStart == std::string_view::npos)
                nOpStart = nStart;
            operands.push_back({bBareNumber ? EToken::Integer : eType, nStart, bBareNumber ? 0 : nEnd});
            continue;
        }
        if (!IsColourOrStateOperator(text))
        {
            operands.clear();
            nOpStart = std::string_view::npos;
            continue;
        }
        const std::string_view op = text;
        if (op == "BI" || op == "ID")
            return false;
        const std::size_t nFrom = nOpStart == std::string_view::npos ? nStart : nOpStart;
        const bool bFill = op[0] >= 'a' && op[0] <= 'z';
        EGreySpace& current = bFill ? state.m_fill : state.m_stroke;
        auto lastNumbers = [&](std::size_t n)
        {
            values.clear();
            if (operands.size() < n)
                return false;
            for (std::size_t i = operands.size() - n; i < operands.size(); ++i)
            {
                const Operand& operand = operands[i];
                if (operand.m_eType != EToken::Integer && operand.m_eType != EToken::Real)
                    return false;
                // A bare sign or point stands for 0.
                values.push_back(
                    operand.m_nEnd == 0 ? 0.0 : NumberOf(lexer.Text(operand.m_nStart, operand.m_nEnd)));
            }
            return true;
        };
        auto lastName = [&]() -> std::string_view
        {
            if (operands.empty() || operands.back().m_eType != EToken::Name)
                return std::string_view();
            return lexer.Text(operands.back().m_nStart, operands.back().m_nEnd);
        };
        auto tooFew = [&] { return std::string(data.substr(nFrom, nStart - nFrom)) + "d1"; };
        if (op == "q")
            stack.push_back(state);
        else if (op == "Q")
        {
            if (!stack.empty())
            {
                state = stack.back();
                stack.pop_back();
            }
        }
        else if (op == "g" || op == "G")
        {
            if (lastNumbers(1))
                current = EGreySpace::Gray;
        }
        else if (op == "rg" || op == "RG" || op == "k" || op == "K")
        {
            const bool bRgb = op == "rg" || op == "RG";
            const EGreySpace eSpace = bRgb ? EGreySpace::Rgb : EGreySpace::Cmyk;
            if (lastGrey.Holds(data.substr(nFrom, nEnd - nFrom), eSpace))
            {
                replace(nFrom, nEnd, lastGrey.m_text);
                current = EGreySpace::Gray;
            }
            else if (lastNumbers(bRgb ? 3 : 4))
            {
                lastGrey.Keep(data.substr(nFrom, nEnd - nFrom), eSpace,
                              GreyNumber(GreyOfSpace(eSpace, values.data())) + (bFill ? " g" : " G"));
                replace(nFrom, nEnd, lastGrey.m_text);
                current = EGreySpace::Gray;
            }
            else if (operands.size() < (bRgb ? 3u : 4u))
                replace(nFrom, nEnd, tooFew());
            else
                replace(nFrom, nEnd, std::string());
        }
        else if ((op == "cs" || op == "CS") && operands.empty())
            replace(nFrom, nEnd, tooFew());
        else if (op == "cs" || op == "CS")
        {
            const std::string_view name = lastName();
            bool bDevice = false;
            bool bFound = false;
            EGreySpace eSpace = name.empty() ? EGreySpace::Other : DeviceSpaceNamed(name, bDevice);
            if (name == "/Pattern")
                return false;
            bFound = bDevice;
            if (!bDevice && !name.empty() && name != "/I" && name != "/Indexed")
            {
                for (const PdfGreyNamedSpace& space : spaces)
                {
                    if (space.m_name == name)
                    {
                        bFound = true;
                        eSpace = space.m_eSpace;
                    }
                }
                if (bFound && eSpace == EGreySpace::Other)
                    return false;
            }
            if (!bFound)
                replace(nFrom, nEnd, std::string()); // viewers keep the space they had
            else if (eSpace == EGreySpace::Gray)
                current = eSpace;
            else
            {
                // The space's initial colour is black in both.
                static const std::string kFill = "/DeviceGray cs 0 sc";
                static const std::string kStroke = "/DeviceGray CS 0 SC";
                replace(nFrom, nEnd, bFill ? kFill : kStroke);
                current = eSpace;
            }
        }
        else if (op == "sc" || op == "scn" || op == "SC" || op == "SCN")
        {
            if (current == EGreySpace::Other)
                return false;
            const bool bNamed = !lastName().empty();
            if (current != EGreySpace::Gray && lastGrey.Holds(data.substr(nFrom, nEnd - nFrom), current))
                replace(nFrom, nEnd, lastGrey.m_text);
            else if (bNamed || !lastNumbers(static_cast<std::size_t>(ComponentsOf(current))) ||
                     operands.size() != values.size())
                replace(nFrom, nEnd, std::string());
            else if (current != EGreySpace::Gray)
            {
                lastGrey.Keep(data.substr(nFrom, nEnd - nFrom), current,
                              GreyNumber(GreyOfSpace(current, values.data())) + (bFill ? " sc" : " SC"));
                replace(nFrom, nEnd, lastGrey.m_text);
            }
        }
        operands.clear();
        nOpStart = std::string_view::npos;
    }
    if (!bChanged)
    {
        out.clear();
        return true;
    }
    out.append(data.substr(nFlushed));
    return true;
}

// ---- pictures already greyed ----

// As the worker keeps them: invoices of one issuer carry the same seal or logo byte for byte. Found by a
// hash of its stored bytes and size, their length and form, then told apart by the bytes and the picture's
// size themselves, so that a look-up neither copies the stored bytes into a key nor hashes them a second
// time. The key is short enough to be held inside the string, without an allocation.
struct KeptGreyPicture
{
    std::string m_stored;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::shared_ptr<const std::string> m_pGrey; // shared by the grey streams of every file that holds it
};
class CGreyPictures
{
public:
    static constexpr std::size_t kMaxBytes = 8 * 1024 * 1024;
    static constexpr std::size_t kMaxPictureBytes = kMaxBytes / 32;
    static CBoundedCache<std::shared_ptr<const KeptGreyPicture>>& Instance()
    {
        static CBoundedCache<std::shared_ptr<const KeptGreyPicture>> s_pictures(kMaxBytes);
        return s_pictures;
    }
};

// The number of components a JPEG's frame header gives, or 0, and 0 for any but a sequential JPEG coded by
// Huffman tables: a progressive one may hold scans without end, whose decoding only the worker bounds.
int JpegComponents(std::string_view jpeg)
{
    const auto* p = reinterpret_cast<const unsigned char*>(jpeg.data());
    const std::size_t n = jpeg.size();
    if (n < 4 || p[0] != 0xff || p[1] != 0xd8)
        return 0;
    for (std::size_t i = 2; i + 9 < n;)
    {
        if (p[i] != 0xff)
            return 0;
        const unsigned char marker = p[i + 1];
        if (marker == 0xff)
        {
            ++i;
            continue;
        }
        const std::size_t nLength = (std::size_t(p[i + 2]) << 8) | p[i + 3];
        if (marker == 0xc0 || marker == 0xc1)
            return p[i + 9];
        // Any other start of frame (not the Huffman, arithmetic-conditioning or restart markers among C4, C8,
        // CC).
        if (marker >= 0xc2 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
            return 0;
        if (marker == 0xda || nLength < 2)
            return 0;
        i += 2 + nLength;
    }
    return 0;
}

// Inflates a zlib stream whole into buffer, which is grown and never shrunk, so that a buffer kept from
// one stream to the next is neither allocated nor cleared again; out views the decoded bytes. False where
// it does not decode whole within nMax bytes.
using Decompressor = std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)>;

bool Inflate(std::string_view in, std::size_t nMax, std::string& buffer, std::string_view& out,
             Decompressor& pDecompressor)
{
    if (!pDecompressor)
        return false;
    // Content streams shrink about tenfold: a first guess too small would decode them twice.
    std::size_t nSize = std::min(std::max<std::size_t>(in.size() * 16, 16384), nMax);
    for (;;)
    {
        if (buffer.size() < nSize)
            buffer.resize(nSize);
        std::size_t nOut = 0;
        const libdeflate_result eResult = libdeflate_zlib_decompress(pDecompressor.get(), in.data(),
                                                                     in.size(), buffer.data(), nSize, &nOut);
        if (eResult == LIBDEFLATE_SUCCESS)
        {
            out = std::string_view(buffer.data(), nOut);
            return true;
        }
        if (eResult != LIBDEFLATE_INSUFFICIENT_SPACE || nSize >= nMax)
            return false;
        nSize = std::min(nMax, nSize * 4);
    }
}

// What the recolouring of one content stream after another keeps per thread. A library's thread-local
// storage is found by a call each time it is named: it is named once a stream.
struct GreyScratch
{
    Decompressor m_pDecompressor{libdeflate_alloc_decompressor(), &libdeflate_free_decompressor};
    std::string m_decoded;
    std::string m_grey;
    std::string m_compressing;
    static GreyScratch& Get()
    {
        thread_local GreyScratch t_scratch;
        return t_scratch;
    }
};

bool Inflate(std::string_view in, std::size_t nMax, std::string& buffer, std::string_view& out)
{
    return Inflate(in, nMax, buffer, out, GreyScratch::Get().m_pDecompressor);
}

// ---- the walk over what the pages draw ----

class CGreyWalk
{
    // Room made at once for a dictionary's entries or a page's named spaces: grown one by one, the lists of a
    // walk over one invoice were allocated some twenty times.
    static constexpr std::size_t kEntriesRoom = 16;

public:
    // reader: the graft that reads the source; bKeep: it is the graft that copies it, which keeps what is
    // read of objects other than streams for the copy.
    CGreyWalk(const std::function<bool()>& fnStop, PdfReplacedStreams& out, CPdfObjectGraft& reader,
              bool bKeep)
        : m_poll{fnStop}, m_out(out), m_reader(reader), m_bKeep(bKeep)
    {
    }

    bool Pages(const QByteArray& bytes, const std::vector<int>& placed)
    {
        CPdfPlainXref xref;
        if (!xref.Read(bytes.constData(), static_cast<std::size_t>(bytes.size())))
            return false;
        std::vector<QPDFObjGen> pages;
        std::vector<Raw> pageDicts;
        if (!m_reader.SetSourceBytesWithPages(xref, bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                              pages, pageDicts))
            return false;
        return Pages(pageDicts, placed);
    }

    bool Pages(const std::vector<Raw>& pageDicts, const std::vector<int>& placed)
    {
        std::vector<Entry> entries;
        entries.reserve(kEntriesRoom);
        for (int nPage : placed)
        {
            if (nPage < 0 || nPage >= static_cast<int>(pageDicts.size()))
                return false;
            const Raw& dict = pageDicts[static_cast<std::size_t>(nPage)];
            if (!CPdfObjectGraft::SplitDictionary(dict, entries))
                return false;
            if (!GroupIsGrey(CPdfObjectGraft::EntryOf(entries, "/Group")))
                return false;
            const Entry& contents = CPdfObjectGraft::EntryOf(entries, "/Contents");
            if (contents.m_nRefs != 1 || (contents.m_text.size() != 1 && contents.m_text.size() != 3))
                return false;
            Raw resources;
            if (!ValueOf(dict, CPdfObjectGraft::EntryOf(entries, "/Resources"), resources))
                return false;
            const QPDFObjGen content = dict.m_refs[contents.m_nRef];
            std::vector<PdfGreyNamedSpace> spaces;
            spaces.reserve(kEntriesRoom);
            if (!Resources(resources, 0, spaces))
                return false;
            if (m_done.insert(content).second && !ContentStream(content, spaces))
                return false;
        }
        return true;
    }

private:
    // A value, followed through its reference; empty text where absent or null.
    bool ValueOf(const Raw& owner, const Entry& entry, Raw& value)
    {
        // Cleared, not replaced: a value read item after item keeps its room.
        value.m_text.clear();
        value.m_refs.clear();
        if (entry.m_text.size() == 1 && entry.m_text[0] == CPdfObjectGraft::kRefMark)
        {
            std::string_view data;
            if (!m_reader.ReadFromBytes(owner.m_refs[entry.m_nRef], value, &data, m_bKeep))
                return false;
            if (data.data())
                return false; // a stream where a dictionary was expected
            if (value.m_text == "null")
            {
                value.m_text.clear();
                value.m_refs.clear();
            }
            return true;
        }
        value.m_text.assign(entry.m_text);
        value.m_refs.assign(owner.m_refs.begin() + static_cast<std::ptrdiff_t>(entry.m_nRef),
                            owner.m_refs.begin() + static_cast<std::ptrdiff_t>(entry.m_nRef + entry.m_nRefs));
        return true;
    }

    // A transparency group without a colour space of its own, or none.
    static bool GroupIsGrey(const Entry& group)
    {
        if (group.m_text.empty())
            return true;
        return group.m_nRefs == 0 && group.m_text.find("/CS") == std::string_view::npos;
    }

    // A dictionary's entries, each a dictionary itself (fonts, pictures, states by name); false for a value
    // that is not one.
    bool Listed(const Raw& resources, const std::vector<Entry>& entries, const char* key, Raw& list,
                std::vector<Entry>& items)
    {
        items.clear();
        if (!ValueOf(resources, CPdfObjectGraft::EntryOf(entries, key), list))
            return false;
        return list.m_text.empty() || CPdfObjectGraft::SplitDictionary(list, items);
    }

    bool Resources(const Raw& resources, int nDepth, std::vector<PdfGreyNamedSpace>& spaces)
    {
        m_poll();
        spaces.clear();
        if (resources.m_text.empty())
            return true;
        if (nDepth > kMaxDepth)
            return false;
        std::vector<Entry> entries;
        entries.reserve(kEntriesRoom);
        if (!CPdfObjectGraft::SplitDictionary(resources, entries))
            return false;
        Raw list;
        std::vector<Entry> items;
        items.reserve(kEntriesRoom);
        // Patterns and shadings are for the worker.
        for (const char* key : {"/Pattern", "/Shading"})
        {
            if (!Listed(resources, entries, key, list, items) || !items.empty())
                return false;
        }
        if (!Listed(resources, entries, "/ColorSpace", list, items))
            return false;
        // One value and one list of entries for the items of each kind, their room kept from item to item.
        Raw value;
        std::vector<Entry> valueEntries;
        valueEntries.reserve(kEntriesRoom);
        for (const Entry& item : items)
        {
            // A default space draws device colours through a calibration of its own: for the worker.
            if (item.m_key == "/DefaultGray" || item.m_key == "/DefaultRGB" || item.m_key == "/DefaultCMYK")
                return false;
            Raw& space = value;
            if (!ValueOf(list, item, space))
                return false;
            bool bDevice = false;
            EGreySpace eSpace = DeviceSpaceNamed(space.m_text, bDevice);
            if (!bDevice)
            {
                // [/DeviceRGB] and the like; patterns and the rest refused where used.
                const std::string_view text = space.m_text;
                eSpace = text == "[/DeviceGray]" || text == "[/CalGray]" ? EGreySpace::Gray
                         : text == "[/DeviceRGB]" || text == "[/CalRGB]" ? EGreySpace::Rgb
                         : text == "[/DeviceCMYK]"                       ? EGreySpace::Cmyk
                                                                         : EGreySpace::Other;
            }
            spaces.push_back({std::string(item.m_key), eSpace});
        }
        if (!Listed(resources, entries, "/ExtGState", list, items))
            return false;
        for (const Entry& item : items)
        {
            Raw& state = value;
            std::vector<Entry>& stateEntries = valueEntries;
            stateEntries.clear();
            if (!ValueOf(list, item, state) ||
                (!state.m_text.empty() && !CPdfObjectGraft::SplitDictionary(state, stateEntries)))
                return false;
            const std::string_view mask = CPdfObjectGraft::EntryOf(stateEntries, "/SMask").m_text;
            if (!mask.empty() && mask != "/None")
                return false;
            // Transfer functions, one a channel, turn grey into colour: for the worker.
            for (const char* key : {"/TR", "/TR2"})
            {
                const std::string_view transfer = CPdfObjectGraft::EntryOf(stateEntries, key).m_text;
                if (!transfer.empty() && transfer != "/Identity" && transfer != "/Default")
                    return false;
            }
        }
        if (!Listed(resources, entries, "/Font", list, items))
            return false;
        for (const Entry& item : items)
        {
            Raw& font = value;
            std::vector<Entry>& fontEntries = valueEntries;
            fontEntries.clear();
            if (!ValueOf(list, item, font) ||
                (!font.m_text.empty() && !CPdfObjectGraft::SplitDictionary(font, fontEntries)))
                return false;
            const Entry& subtype = CPdfObjectGraft::EntryOf(fontEntries, "/Subtype");
            if (subtype.m_nRefs > 0 || subtype.m_text == "/Type3")
                return false;
        }
        if (!Listed(resources, entries, "/XObject", list, items))
            return false;
        for (const Entry& item : items)
        {
            if (item.m_text.size() != 1 || item.m_text[0] != CPdfObjectGraft::kRefMark)
                continue; // not a stream: nothing to draw
            const QPDFObjGen og = list.m_refs[item.m_nRef];
            if (!m_done.insert(og).second)
                continue;
            if (!XObject(og, resources, spaces, nDepth))
                return false;
        }
        return true;
    }

    bool XObject(QPDFObjGen og, const Raw& parentResources,
                 const std::vector<PdfGreyNamedSpace>& parentSpaces, int nDepth)
    {
        Raw dict;
        std::string_view data;
        std::vector<Entry> entries;
        entries.reserve(kEntriesRoom);
        if (!m_reader.ReadFromBytes(og, dict, &data) || !CPdfObjectGraft::SplitDictionary(dict, entries))
            return false;
        if (!data.data())
            return true;
        const std::string_view subtype = CPdfObjectGraft::EntryOf(entries, "/Subtype").m_text;
        if (subtype == "/Image")
            return Image(og, dict, entries, data);
        if (subtype != "/Form")
            return true;
        if (!GroupIsGrey(CPdfObjectGraft::EntryOf(entries, "/Group")))
            return false;
        Raw own;
        if (!ValueOf(dict, CPdfObjectGraft::EntryOf(entries, "/Resources"), own))
            return false;
        std::vector<PdfGreyNamedSpace> spaces = parentSpaces;
        if (own.m_text.compare(0, 2, "<<") == 0)
        {
            if (!Resources(own, nDepth + 1, spaces))
                return false;
        }
        else if (nDepth + 1 > kMaxDepth)
            return false;
        (void)parentResources;
        return Content(og, dict, entries, data, spaces, true);
    }

    bool ContentStream(QPDFObjGen og, const std::vector<PdfGreyNamedSpace>& spaces)
    {
        Raw dict;
        std::string_view data;
        std::vector<Entry> entries;
        entries.reserve(kEntriesRoom);
        if (!m_reader.ReadFromBytes(og, dict, &data) || !data.data() ||
            !CPdfObjectGraft::SplitDictionary(dict, entries))
            return false;
        return Content(og, dict, entries, data, spaces);
    }

    // Whether the stream is stored as it is or by Flate alone (flate set then).
    static bool PlainOrFlate(const std::vector<Entry>& entries, bool& bFlate)
    {
        const Entry& filter = CPdfObjectGraft::EntryOf(entries, "/Filter");
        const Entry& parms = CPdfObjectGraft::EntryOf(entries, "/DecodeParms");
        bFlate = filter.m_text == "/FlateDecode" || filter.m_text == "[/FlateDecode]";
        return parms.m_text.empty() && filter.m_nRefs == 0 &&
               (filter.m_text.empty() || filter.m_text == "[]" || bFlate);
    }

    bool Content(QPDFObjGen og, const Raw& dict, const std::vector<Entry>& entries, std::string_view stored,
                 const std::vector<PdfGreyNamedSpace>& spaces, bool bInherits = false)
    {
        bool bFlate = false;
        if (!PlainOrFlate(entries, bFlate))
            return false;
        // Kept per thread from one stream to the next; those over a megabyte are let go.
        GreyScratch& scratch = GreyScratch::Get();
        std::string& decoded = scratch.m_decoded;
        std::string& grey = scratch.m_grey;
        std::string_view data = stored;
        if (bFlate && !Inflate(stored, kMaxDecoded, decoded, data, scratch.m_pDecompressor))
            return false;
        struct CLetGo
        {
            std::string& m_decoded;
            std::string& m_grey;
            ~CLetGo()
            {
                constexpr std::size_t kKept = 1024 * 1024;
                if (m_decoded.size() > kKept)
                    std::string().swap(m_decoded);
                if (m_grey.capacity() > kKept)
                    std::string().swap(m_grey);
            }
        } letGo{decoded, grey};
        bool bChanged = false;
        if (!RecolourContent(data, spaces, grey, bChanged, m_poll, s_eContentScan, bInherits))
            return false;
        if (!bChanged)
            return true;
        // Content streams of a few kilobytes: a general compressor's fixed tables cost more than the
        // matching.
        // Compressed into a buffer kept per thread, then copied at its size: grey streams are kept for
        // sources placed again, bounded by what they hold, and the compressor's string keeps room for its
        // bound.
        std::string& compressing = scratch.m_compressing;
        compressing.clear();
        if (grey.size() <= kSmallStreamLimit)
            SmallStreamZlibCompress(grey.data(), grey.size(), compressing);
        else
            compressing = DeflatePdfStream(grey.data(), grey.size(), 1);
        std::string compressed(compressing);
        if (compressing.capacity() > 1024 * 1024)
            std::string().swap(compressing);
        Replace(og, dict, entries, {"/DecodeParms", "/Filter"}, {{"/Filter", "/FlateDecode"}},
                std::move(compressed));
        return true;
    }

    // A picture in device RGB of 8 bits, greyed as the worker greys it; false for any other that is not grey.
    bool Image(QPDFObjGen og, const Raw& dict, const std::vector<Entry>& entries, std::string_view stored)
    {
        auto entry = [&](const char* key) -> const Entry& { return CPdfObjectGraft::EntryOf(entries, key); };
        if (entry("/ImageMask").m_text == "true")
            return true; // painted in the fill colour
        const Entry& space = entry("/ColorSpace");
        const Entry& filter = entry("/Filter");
        if (space.m_text.empty())
            return filter.m_text.find("/JPXDecode") == std::string_view::npos;
        bool bDevice = false;
        const EGreySpace eSpace = space.m_nRefs ? EGreySpace::Other : DeviceSpaceNamed(space.m_text, bDevice);
        if (bDevice && eSpace == EGreySpace::Gray)
            return true;
        if (eSpace != EGreySpace::Rgb || space.m_text != "/DeviceRGB")
            return false;
        const bool bJpeg = filter.m_text == "/DCTDecode" || filter.m_text == "[/DCTDecode]";
        bool bFlate = false;
        if (!bJpeg && !PlainOrFlate(entries, bFlate))
            return false;
        const Entry& mask = entry("/Mask");
        if (!entry("/Decode").m_text.empty() || !entry("/DecodeParms").m_text.empty() ||
            (!mask.m_text.empty() && mask.m_text[0] == '[') || filter.m_nRefs)
            return false;
        // A soft mask's matte colour is one of the picture's: for the worker, which turns it grey with it.
        const Entry& softMask = entry("/SMask");
        if (softMask.m_nRefs > 0)
        {
            Raw maskDict;
            std::string_view maskData;
            std::vector<Entry> maskEntries;
            if (softMask.m_text.size() != 1 || softMask.m_text[0] != CPdfObjectGraft::kRefMark ||
                !m_reader.ReadFromBytes(dict.m_refs[softMask.m_nRef], maskDict, &maskData, m_bKeep) ||
                !CPdfObjectGraft::SplitDictionary(maskDict, maskEntries) ||
                !CPdfObjectGraft::EntryOf(maskEntries, "/Matte").m_text.empty())
                return false;
        }
        else if (softMask.m_text.find("/Matte") != std::string_view::npos)
            return false;
        int w = 0, h = 0, nBpc = 0;
        auto integer = [&](const char* key, int& n)
        {
            const std::string_view text = entry(key).m_text;
            return std::from_chars(text.data(), text.data() + text.size(), n).ptr ==
                       text.data() + text.size() &&
                   !text.empty();
        };
        if (!integer("/Width", w) || !integer("/Height", h) || w <= 0 || h <= 0 ||
            static_cast<double>(w) * h > kMaxPixels)
            return false;
        if (!bJpeg && (!integer("/BitsPerComponent", nBpc) || nBpc != 8))
            return false;
        std::string key;
        if (stored.size() <= CGreyPictures::kMaxPictureBytes)
        {
            // Seeded, Qt hashes with the processor's AES instructions; the key lives only in this process.
            // The size goes into the seed, so that the same bytes declared at two sizes are kept apart.
            constexpr std::size_t kSeed = 0x9e3779b97f4a7c15u;
            const std::size_t nSizeSeed = (static_cast<std::size_t>(static_cast<std::uint32_t>(w)) << 32) ^
                                          static_cast<std::uint32_t>(h);
            const std::uint64_t nHash = qHashBits(stored.data(), stored.size(), kSeed ^ nSizeSeed);
            const auto nStored = static_cast<std::uint32_t>(stored.size());
            const char cForm = bJpeg ? 'j' : bFlate ? 'f' : 'p';
            std::array<char, sizeof nHash + sizeof nStored + 1> bytes;
            std::memcpy(bytes.data(), &nHash, sizeof nHash);
            std::memcpy(bytes.data() + sizeof nHash, &nStored, sizeof nStored);
            bytes.back() = cForm;
            key.assign(bytes.data(), bytes.size());
        }
        std::shared_ptr<const KeptGreyPicture> pKept;
        std::shared_ptr<const std::string> pGrey;
        if (!key.empty() && CGreyPictures::Instance().Find(key, pKept) && pKept->m_nWidth == w &&
            pKept->m_nHeight == h && pKept->m_stored == stored)
            pGrey = pKept->m_pGrey;
        else
        {
            std::string grey;
            if (!GreyPicture(stored, w, h, bJpeg, bFlate, grey))
                return false;
            pGrey = std::make_shared<const std::string>(std::move(grey));
            // A key whose bytes differ (the hash alike) keeps the picture found first.
            if (!key.empty() && !pKept)
                CGreyPictures::Instance().Add(key,
                                              std::make_shared<const KeptGreyPicture>(
                                                  KeptGreyPicture{std::string(stored), w, h, pGrey}),
                                              stored.size() + pGrey->size());
        }
        Replace(og, dict, entries, {"/BitsPerComponent", "/ColorSpace", "/Decode", "/DecodeParms", "/Filter"},
                {{"/BitsPerComponent", "8"},
                 {"/ColorSpace", "/DeviceGray"},
                 {"/Filter", bJpeg ? "/DCTDecode" : "/FlateDecode"}},
                std::string(), std::move(pGrey));
        return true;
    }

    bool GreyPicture(std::string_view stored, int w, int h, bool bJpeg, bool bFlate, std::string& out)
    {
        std::string grey(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), '\0');
        if (bJpeg)
        {
            QImage picture;
            if (JpegComponents(stored) != 3 ||
                !picture.loadFromData(reinterpret_cast<const uchar*>(stored.data()),
                                      static_cast<int>(stored.size()), "JPEG") ||
                picture.width() != w || picture.height() != h || picture.format() != QImage::Format_RGB32)
                return false;
            for (int y = 0; y < h; ++y)
            {
                m_poll();
                const uchar* row = picture.constScanLine(y);
                char* pOut = grey.data() + static_cast<std::size_t>(w) * y;
                for (int x = 0; x < w; ++x)
                {
                    const QRgb c = reinterpret_cast<const QRgb*>(row)[x];
                    pOut[x] =
                        static_cast<char>((299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c) + 500) / 1000);
                }
            }
            QImage greyPicture(reinterpret_cast<const uchar*>(grey.data()), w, h, w,
                               QImage::Format_Grayscale8);
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(90);
            if (!writer.write(greyPicture))
                return false;
            out = jpeg.toStdString();
            return true;
        }
        const std::size_t nSamples = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3;
        std::string decoded;
        std::string_view samples = stored;
        if (bFlate && !Inflate(stored, nSamples + 1, decoded, samples))
            return false;
        if (samples.size() < nSamples)
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(samples.data());
        for (std::size_t i = 0; i < grey.size(); ++i, p += 3)
        {
            if (i % 65536 == 0)
                m_poll();
            grey[i] = static_cast<char>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
        }
        out = DeflatePdfStream(grey.data(), grey.size(), 6);
        return true;
    }

    // The stream og in its new form: its entries but those dropped, with those added, in key order. The
    // reader gives each key once (it refuses a dictionary that holds one twice).
    void Replace(QPDFObjGen og, const Raw& dict, const std::vector<Entry>& entries,
                 std::initializer_list<std::string_view> dropped,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> added, std::string data,
                 std::shared_ptr<const std::string> pShared = nullptr)
    {
        // Each key with its value, sorted and sized in a list kept per thread (a walk is made for each file),
        // then written into a string of the right size at once.
        thread_local std::vector<Keyed> t_all;
        std::vector<Keyed>& all = t_all;
        all.clear();
        std::size_t nSize = 0;
        std::size_t nRefs = 0;
        for (const auto& [key, text] : added)
        {
            all.push_back({key, text, nullptr});
            nSize += key.size() + 1 + text.size();
        }
        for (const Entry& entry : entries)
        {
            if (std::find(dropped.begin(), dropped.end(), entry.m_key) != dropped.end())
                continue;
            all.push_back({entry.m_key, entry.m_text, &entry});
            nSize += entry.m_key.size() + 1 + entry.m_text.size();
            nRefs += entry.m_nRefs;
        }
        std::sort(all.begin(), all.end(), [](const Keyed& a, const Keyed& b) { return a.m_key < b.m_key; });
        PdfReplacedStreams::Stream& stream = m_out.m_streams[og];
        stream.m_entries.reserve(stream.m_entries.size() + nSize);
        stream.m_refs.reserve(stream.m_refs.size() + nRefs);
        for (const Keyed& keyed : all)
        {
            stream.m_entries += keyed.m_key;
            stream.m_entries += ' ';
            stream.m_entries += keyed.m_text;
            if (const Entry* pEntry = keyed.m_pEntry)
                stream.m_refs.insert(
                    stream.m_refs.end(), dict.m_refs.begin() + static_cast<std::ptrdiff_t>(pEntry->m_nRef),
                    dict.m_refs.begin() + static_cast<std::ptrdiff_t>(pEntry->m_nRef + pEntry->m_nRefs));
        }
        m_out.m_nBytes += data.size() + stream.m_entries.size();
        stream.m_data = std::move(data);
        stream.m_pShared = std::move(pShared);
    }

    CStopPoll m_poll;
    PdfReplacedStreams& m_out;
    CPdfObjectGraft& m_reader;
    const bool m_bKeep;
    std::set<QPDFObjGen> m_done;
    struct Keyed
    {
        std::string_view m_key;
        std::string_view m_text;
        const Entry* m_pEntry = nullptr; // null for an added entry
    };
};
} // namespace

bool RecolourContentFromBytes(std::string_view data, const std::vector<PdfGreyNamedSpace>& spaces,
                              std::string& out, bool& bChanged, const std::function<bool()>& fnStop)
{
    CStopPoll poll{fnStop};
    return RecolourContent(data, spaces, out, bChanged, poll);
}

bool ContentScanRuns(EContentScanCode eCode)
{
    return ContentBlockClassify::Runs(eCode);
}

EContentScanCode ContentScanCode()
{
    return s_eContentScan;
}

bool RecolourContentFromBytesWith(EContentScanCode eCode, std::string_view data,
                                  const std::vector<PdfGreyNamedSpace>& spaces, std::string& out,
                                  bool& bChanged, const std::function<bool()>& fnStop)
{
    CStopPoll poll{fnStop};
    return RecolourContent(data, spaces, out, bChanged, poll, eCode);
}

namespace
{
template <typename PageList>
std::shared_ptr<const PdfReplacedStreams> WalkPages(CPdfObjectGraft& graft, bool bKeep, const PageList& list,
                                                    const std::vector<int>& pages,
                                                    const std::function<bool()>& fnStop)
{
    auto pGrey = std::make_shared<PdfReplacedStreams>();
    CGreyWalk walk(fnStop, *pGrey, graft, bKeep);
    try
    {
        if (!walk.Pages(list, pages))
            return nullptr;
    }
    catch (const std::exception&) // the graft's Unread among them
    {
        return nullptr;
    }
    return pGrey;
}
} // namespace

std::shared_ptr<const PdfReplacedStreams> RecolourPlainPagesFromBytes(const QByteArray& bytes,
                                                                      const std::vector<int>& pages,
                                                                      const std::function<bool()>& fnStop)
{
    CPdfObjectGraft reader;
    return WalkPages(reader, false, bytes, pages, fnStop);
}

std::shared_ptr<const PdfReplacedStreams>
RecolourPlainPagesFromGraft(CPdfObjectGraft& graft, const std::vector<CPdfObjectGraft::RawValue>& pageDicts,
                            const std::vector<int>& pages, const std::function<bool()>& fnStop)
{
    return WalkPages(graft, true, pageDicts, pages, fnStop);
}
