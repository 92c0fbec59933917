// The recolouring (PdfRecolour.h), in libquillstone_qpdf.so: qpdf reads the objects and tokenizes the
// content streams; colours are mapped here.

#include "quillstone/compose/BoundedCache.h"
#include "quillstone/compose/PdfObjectGraft.h"
#include "quillstone/compose/PdfPrintedLook.h"
#include "quillstone/compose/PdfRecolour.h"
#include "quillstone/reader/PdfRepair.h"
#include "quillstone/reader/PdfSyntax.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// Component j of pixel x in a row of samples of n components, nBpc bits each.
unsigned SampleOf(const unsigned char* row, int x, int j, int n, int nBpc)
{
    // Samples of a row are packed without gaps, while rows begin on whole bytes, so the caller
    // passes the start of the row and x counts from there. For x 2, j 1, three components and 4
    // bits, the offset is (2 * 3 + 1) * 4 = 28 bits: byte 3, upper half already passed.
    const std::size_t nBit = (static_cast<std::size_t>(x) * n + j) * nBpc;
    if (nBpc == 8)
        return row[nBit / 8];
    // Sixteen-bit samples are stored with the high byte first, whatever the byte order of the
    // machine.
    if (nBpc == 16)
        return (row[nBit / 8] << 8) | row[nBit / 8 + 1];
    // Here a sample has 1, 2 or 4 bits, which divide 8, so it lies within one byte and a shift and
    // a mask reach it. With the 28 bits of the case above the shift is 8 - 4 - 4 = 0, which gives
    // the lower half of byte 3. The callers refuse other depths before they come here.
    return (row[nBit / 8] >> (8 - nBpc - nBit % 8)) & ((1u << nBpc) - 1);
}

// Declared as not returning so that functions with a result, such as ResolveName, may end in it.
// Except where a caller catches it, the exception leaves RecolourPdfPages, possibly with some
// objects already turned grey, so a document whose recolouring threw is not to be written.
[[noreturn]] void Unmapped(const std::string& what)
{
    throw CPdfRecolourUnmapped(what);
}

double Clamp01(double d)
{
    // std::clamp hands a NaN back as it is, since its comparisons are false, and rounding that to
    // an integer sample gives no defined value. A NaN therefore becomes 0 first.
    return std::isnan(d) ? 0.0 : std::clamp(d, 0.0, 1.0);
}

// qpdf converts a real through the C library, as the process's locale reads it.
double NumberOf(QPDFObjectHandle number)
{
    // Integers are taken apart from reals, as isReal is false for them. What is neither, a null
    // for instance, counts as 0.
    if (number.isInteger())
        return static_cast<double>(number.getIntValue());
    return number.isReal() ? PdfSyntax::StrtodC(number.getRealValue().c_str()) : 0.0;
}

// An object that is not an array gives an empty vector, which callers read as "not given". An item
// that is not a number keeps its place as 0, so that the length still tells how many entries the
// file had and the checks on length stay true.
std::vector<double> Numbers(QPDFObjectHandle array)
{
    std::vector<double> out;
    if (!array.isArray())
        return out;
    for (QPDFObjectHandle item : array.aitems())
        out.push_back(item.isNumber() ? NumberOf(item) : 0.0);
    return out;
}

QPDFObjectHandle NumberArray(const std::vector<double>& values)
{
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    // Six decimals with trailing zeros cut: 0.299 is written as 0.299 and 1 without a row of
    // zeros.
    for (double d : values)
        array.appendItem(QPDFObjectHandle::newReal(d, 6, true));
    return array;
}

// ---- functions (sampled, exponential, stitching, PostScript calculator) ----

class CFunction
{
public:
    // Builds a function from its object and checks its shape, so that Eval can index the arrays
    // without checks of its own. Throws CPdfRecolourUnmapped for a form it does not take, and
    // never returns null. nDepth counts the stitching functions around this one.
    static std::unique_ptr<CFunction> Read(QPDFObjectHandle object, int nDepth = 0);
    int Inputs() const { return static_cast<int>(m_domain.size() / 2); }
    int Outputs() const { return m_nOut; }
    // in holds Inputs() values and out has room for Outputs() values, which Read keeps to 32 at
    // most. The object is not changed, so that one function can be evaluated for sample after
    // sample.
    void Eval(const double* in, double* out) const;

private:
    // One step of a calculator program. Inner blocks are named by their index and not by a
    // pointer, because m_blocks grows while the text is parsed and its elements move.
    struct PsOp
    {
        int m_nOp = 0; // 0: number; >0: operator; -1: if; -2: ifelse
        double m_d = 0;
        int m_nThen = -1, m_nElse = -1; // into m_blocks
    };
    void ParsePs(const std::string& text);
    void RunPs(int nBlock, std::vector<double>& stack, int& nSteps) const;

    int m_nType = 0;
    int m_nOut = 0;
    // Pairs of lower and upper bound, one pair per input in m_domain and one per output in
    // m_range. The range may be empty for exponential and stitching functions, and Eval then
    // leaves their results unclamped.
    std::vector<double> m_domain, m_range;
    // sampled
    std::vector<int> m_size;
    int m_nBps = 8;
    std::vector<double> m_encode, m_decode;
    // The decoded sample bits as the stream holds them: the outputs of one grid point lie side by
    // side, and the first input varies fastest.
    std::string m_samples;
    // exponential
    std::vector<double> m_c0, m_c1;
    double m_dN = 1;
    // stitching
    std::vector<std::unique_ptr<CFunction>> m_parts;
    // One bound fewer than there are parts. The outer ends come from the domain.
    std::vector<double> m_bounds;
    // calculator
    std::vector<std::vector<PsOp>> m_blocks;
};

// The position in this table is the operator's number in PsOp. Entry 0 is an empty name, since 0
// marks a number there, and if and ifelse are missing because they have negative codes. RunPs
// finds the operator by the name at that position, so the order may change as long as the first
// entry stays.
const char* const kPsOps[] = {"",      "abs",   "add",  "atan", "ceiling",  "cos",   "cvi",      "cvr",
                              "div",   "exp",   "floor", "idiv", "ln",      "log",   "mod",      "mul",
                              "neg",   "round", "sin",   "sqrt", "sub",     "truncate", "and",   "bitshift",
                              "eq",    "false", "ge",    "gt",   "le",      "lt",    "ne",       "not",
                              "or",    "true",  "xor",   "copy", "dup",     "exch",  "index",    "pop",
                              "roll"};

std::unique_ptr<CFunction> CFunction::Read(QPDFObjectHandle object, int nDepth)
{
    // A stitching function may name itself among its parts. The limit ends such a chain with an
    // exception where the recursion would otherwise run out of stack.
    if (nDepth > 8)
        Unmapped("functions nested too deep");
    QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
    if (!dict.isDictionary())
        Unmapped("a function that is not a dictionary");
    auto fn = std::make_unique<CFunction>();
    // A missing or odd type becomes -1 and falls to the default branch below, which refuses it.
    fn->m_nType = dict.getKey("/FunctionType").isInteger() ? dict.getKey("/FunctionType").getIntValueAsInt() : -1;
    fn->m_domain = Numbers(dict.getKey("/Domain"));
    fn->m_range = Numbers(dict.getKey("/Range"));
    // At most 32 numbers are 16 inputs, the size of the array in which Eval holds the clamped
    // inputs. An odd count would leave an input without its upper bound.
    if (fn->m_domain.empty() || fn->m_domain.size() % 2 != 0 || fn->m_domain.size() > 32)
        Unmapped("a function without its domain");
    switch (fn->m_nType)
    {
    case 0:
    {
        if (!object.isStream())
            Unmapped("a sampled function that is not a stream");
        // A size below 1 is raised to 1, so that the last grid index, size - 1, is not negative
        // and Eval's clamp has its bounds in order.
        for (double d : Numbers(dict.getKey("/Size")))
            fn->m_size.push_back(std::max(1, static_cast<int>(d)));
        fn->m_nBps = dict.getKey("/BitsPerSample").isInteger() ? dict.getKey("/BitsPerSample").getIntValueAsInt() : 8;
        fn->m_nOut = static_cast<int>(fn->m_range.size() / 2);
        if (static_cast<int>(fn->m_size.size()) != fn->Inputs() || fn->m_nOut == 0 ||
            (fn->m_nBps != 1 && fn->m_nBps != 2 && fn->m_nBps != 4 && fn->m_nBps != 8 && fn->m_nBps != 12 &&
             fn->m_nBps != 16 && fn->m_nBps != 24 && fn->m_nBps != 32))
            Unmapped("a sampled function in a form not read");
        fn->m_encode = Numbers(dict.getKey("/Encode"));
        // Without a fitting Encode array an input runs over its whole grid: a size of 256 gives
        // the pair 0 and 255.
        if (fn->m_encode.size() != 2 * fn->m_size.size())
        {
            fn->m_encode.clear();
            for (int n : fn->m_size)
                fn->m_encode.insert(fn->m_encode.end(), {0.0, double(n - 1)});
        }
        fn->m_decode = Numbers(dict.getKey("/Decode"));
        // Without a fitting Decode array the samples spread over the range itself, so a full
        // sample gives the upper bound of its output.
        if (fn->m_decode.size() != fn->m_range.size())
            fn->m_decode = fn->m_range;
        std::shared_ptr<Buffer> data = object.getStreamData(qpdf_dl_generalized);
        fn->m_samples.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        // Counted as a double, because the product of sizes taken from a file can pass the largest
        // integer. A grid of 256 points with 3 outputs of 8 bits needs 256 * 3 * 8 / 8 = 768
        // bytes, and fewer are refused here, so that Eval does not read past the end.
        double dCount = fn->m_nOut;
        for (int n : fn->m_size)
            dCount *= n;
        if (dCount * fn->m_nBps / 8 > static_cast<double>(fn->m_samples.size()))
            Unmapped("a sampled function with too few samples");
        break;
    }
    case 2:
        fn->m_c0 = Numbers(dict.getKey("/C0"));
        fn->m_c1 = Numbers(dict.getKey("/C1"));
        // The missing ends default to 0 and 1, which leaves the plain power of the input as the
        // result.
        if (fn->m_c0.empty())
            fn->m_c0 = {0.0};
        if (fn->m_c1.empty())
            fn->m_c1 = {1.0};
        if (fn->m_c0.size() != fn->m_c1.size())
            Unmapped("an exponential function with unequal ends");
        fn->m_dN = dict.getKey("/N").isNumber() ? NumberOf(dict.getKey("/N")) : 1.0;
        fn->m_nOut = static_cast<int>(fn->m_c0.size());
        break;
    case 3:
    {
        QPDFObjectHandle parts = dict.getKey("/Functions");
        // Stitching picks a part by one value, so more than one input has no meaning here.
        if (!parts.isArray() || parts.getArrayNItems() == 0 || fn->Inputs() != 1)
            Unmapped("a stitching function without its functions");
        for (QPDFObjectHandle part : parts.aitems())
            fn->m_parts.push_back(Read(part, nDepth + 1));
        fn->m_bounds = Numbers(dict.getKey("/Bounds"));
        fn->m_encode = Numbers(dict.getKey("/Encode"));
        // For three parts this asks for two bounds and six encode numbers. Eval relies on both
        // counts when it looks up the part it has chosen.
        if (fn->m_bounds.size() + 1 != fn->m_parts.size() || fn->m_encode.size() != 2 * fn->m_parts.size())
            Unmapped("a stitching function in a form not read");
        fn->m_nOut = fn->m_parts.front()->Outputs();
        // Whichever part Eval picks writes straight into the caller's array, and it is given a
        // single number. Parts that differ in outputs or take more inputs would leave results
        // unset or read beyond that number.
        for (const auto& part : fn->m_parts)
        {
            if (part->Outputs() != fn->m_nOut || part->Inputs() != 1)
                Unmapped("a stitching function of unlike parts");
        }
        break;
    }
    case 4:
    {
        if (!object.isStream())
            Unmapped("a calculator function that is not a stream");
        std::shared_ptr<Buffer> data = object.getStreamData(qpdf_dl_generalized);
        fn->ParsePs(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
        fn->m_nOut = static_cast<int>(fn->m_range.size() / 2);
        // The range is the sole place that tells how many results a calculator program leaves, so
        // it cannot be done without.
        if (fn->m_nOut == 0)
            Unmapped("a calculator function without its range");
        break;
    }
    default:
        Unmapped("a function of an unknown type");
    }
    // The cap of 32 matches the fixed arrays the results are written to, alt in GreyOf and out in
    // GreyTransfer.
    if (fn->m_nOut <= 0 || fn->m_nOut > 32)
        Unmapped("a function with no outputs");
    return fn;
}

// Turns the program text into lists of steps, one list per pair of braces, with block 0 as the
// program itself. For "{dup 0.5 gt {pop 1} if}" block 0 becomes dup, 0.5, gt and an if whose
// m_nThen is 1, and block 1 becomes pop, 1. No nesting is kept in the data: a step refers to its
// block by index.
void CFunction::ParsePs(const std::string& text)
{
    std::vector<int> open; // blocks being read
    std::size_t i = 0;
    auto skipSpace = [&]
    {
        // A percent sign begins a comment that runs to the end of its line, and counts as space
        // like the rest.
        while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '%'))
        {
            if (text[i] == '%')
            {
                while (i < text.size() && text[i] != '\n' && text[i] != '\r')
                    ++i;
            }
            else
                ++i;
        }
    };
    skipSpace();
    if (i >= text.size() || text[i] != '{')
        Unmapped("a calculator function without its braces");
    ++i;
    m_blocks.emplace_back();
    open.push_back(0);
    std::vector<int> pendingBlocks; // blocks just closed, for if / ifelse
    while (!open.empty())
    {
        skipSpace();
        if (i >= text.size())
            Unmapped("a calculator function not closed");
        // Bounds what a text of nothing but braces can make the parser allocate.
        if (m_blocks.size() > 10000)
            Unmapped("a calculator function too long");
        const char c = text[i];
        // Looked up anew for each word, because adding a block at an opening brace can move the
        // lists. The branch for that brace leaves the loop body at once, so the old reference is
        // not used afterwards.
        std::vector<PsOp>& block = m_blocks[static_cast<std::size_t>(open.back())];
        if (c == '{')
        {
            ++i;
            m_blocks.emplace_back();
            open.push_back(static_cast<int>(m_blocks.size() - 1));
            continue;
        }
        if (c == '}')
        {
            ++i;
            const int nClosed = open.back();
            open.pop_back();
            // The outermost block belongs to no if. Once it is closed, open is empty and the loop
            // ends, so text behind the last brace is ignored.
            if (!open.empty())
                pendingBlocks.push_back(nClosed);
            continue;
        }
        std::size_t j = i;
        // A brace or a percent sign ends a word as a space does, so that "gt{pop" is read as gt, a
        // brace and pop.
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j])) && text[j] != '{' &&
               text[j] != '}' && text[j] != '%')
            ++j;
        const std::string word = text.substr(i, j - i);
        i = j;
        PsOp op;
        if (word == "if" || word == "ifelse")
        {
            const std::size_t nNeeded = word == "if" ? 1 : 2;
            if (pendingBlocks.size() < nNeeded)
                Unmapped("a calculator function with if not after its blocks");
            op.m_nOp = word == "if" ? -1 : -2;
            op.m_nThen = pendingBlocks[pendingBlocks.size() - nNeeded];
            op.m_nElse = nNeeded == 2 ? pendingBlocks.back() : -1;
            pendingBlocks.resize(pendingBlocks.size() - nNeeded);
            block.push_back(op);
            continue;
        }
        pendingBlocks.clear();
        // The search starts behind the empty first entry, so that a found operator has a number
        // above 0 and cannot be taken for a plain number.
        const auto* it = std::find_if(std::begin(kPsOps) + 1, std::end(kPsOps),
                                      [&](const char* name) { return word == name; });
        if (it != std::end(kPsOps))
            op.m_nOp = static_cast<int>(it - std::begin(kPsOps));
        else
        {
            char* pEnd = nullptr;
            // The whole word has to be a number. "1x" stops the parse before its end and is
            // refused, where a lenient reading would take it as 1 and draw a wrong grey.
            op.m_d = PdfSyntax::StrtodC(word.c_str(), &pEnd);
            if (word.empty() || pEnd != word.c_str() + word.size())
                Unmapped("a calculator function with an unknown word");
        }
        block.push_back(op);
    }
}

// Runs one block on the shared stack and calls itself for the block of a condition. nSteps goes by
// reference through these calls, so the limit holds for the whole program and not per block.
// Failures are thrown as std::runtime_error, which Eval turns into zeros, so a faulty program does
// not end the recolouring.
void CFunction::RunPs(int nBlock, std::vector<double>& s, int& nSteps) const
{
    auto need = [&](std::size_t n)
    {
        if (s.size() < n)
            throw std::runtime_error("calculator stack underflow");
    };
    auto pop = [&]
    {
        need(1);
        const double d = s.back();
        s.pop_back();
        return d;
    };
    for (const PsOp& op : m_blocks[static_cast<std::size_t>(nBlock)])
    {
        // Checked before each step, so a long program run for many samples ends in bounded time,
        // and one that keeps pushing is stopped when the stack has passed 100 values.
        if (++nSteps > 100000 || s.size() > 100)
            throw std::runtime_error("calculator function too costly");
        if (op.m_nOp == 0)
        {
            s.push_back(op.m_d);
            continue;
        }
        if (op.m_nOp < 0)
        {
            // Booleans live on the stack as 1 and 0, so that a condition is true for anything but
            // 0.
            const bool b = pop() != 0;
            if (b)
                RunPs(op.m_nThen, s, nSteps);
            else if (op.m_nElse >= 0)
                RunPs(op.m_nElse, s, nSteps);
            continue;
        }
        const std::string_view name = kPsOps[op.m_nOp];
        if (name == "true" || name == "false")
        {
            s.push_back(name == "true" ? 1 : 0);
            continue;
        }
        if (name == "dup")
        {
            need(1);
            s.push_back(s.back());
            continue;
        }
        if (name == "pop")
        {
            pop();
            continue;
        }
        if (name == "exch")
        {
            need(2);
            std::swap(s[s.size() - 1], s[s.size() - 2]);
            continue;
        }
        if (name == "copy")
        {
            const int n = static_cast<int>(pop());
            if (n < 0 || static_cast<std::size_t>(n) > s.size())
                throw std::runtime_error("calculator copy");
            s.insert(s.end(), s.end() - n, s.end());
            continue;
        }
        if (name == "index")
        {
            // Position 0 is the top. With 5 6 7 on the stack, "2 index" pushes 5, the value two
            // places below the top.
            const int n = static_cast<int>(pop());
            if (n < 0 || static_cast<std::size_t>(n) >= s.size())
                throw std::runtime_error("calculator index");
            s.push_back(s[s.size() - 1 - static_cast<std::size_t>(n)]);
            continue;
        }
        if (name == "roll")
        {
            // The shift j lies on top and the count n below it, so they are popped in this order.
            const int j = static_cast<int>(pop());
            const int n = static_cast<int>(pop());
            if (n < 0 || static_cast<std::size_t>(n) > s.size())
                throw std::runtime_error("calculator roll");
            if (n > 0)
            {
                // Brings the shift into 0 to n - 1, as the remainder of a negative number is
                // negative in C++. For "3 -1 roll" k is ((-1 % 3) + 3) % 3 = 2, and a b c becomes
                // b c a. For "3 1 roll" k is 1 and the result is c a b. A count of 0 is kept out,
                // since it would divide by zero.
                const int k = ((j % n) + n) % n;
                std::rotate(s.end() - n, s.end() - k, s.end());
            }
            continue;
        }
        // Operators that take one value are told apart first, because what remains below pops two.
        // A name missing from this list would take one value too many from the stack.
        const bool bUnary = name == "abs" || name == "ceiling" || name == "cos" || name == "cvi" ||
                            name == "cvr" || name == "floor" || name == "ln" || name == "log" ||
                            name == "neg" || name == "round" || name == "sin" || name == "sqrt" ||
                            name == "truncate" || name == "not";
        if (bUnary)
        {
            // The angles of sin and cos are in degrees, and round takes halves upwards, so -6.5
            // gives -6. A logarithm or root of a negative number gives NaN, which Eval replaces by
            // 0 when it applies the range.
            const double a = pop();
            double r = 0;
            if (name == "abs")
                r = std::fabs(a);
            else if (name == "ceiling")
                r = std::ceil(a);
            else if (name == "cos")
                r = std::cos(a * M_PI / 180);
            else if (name == "cvi" || name == "truncate")
                r = std::trunc(a);
            else if (name == "cvr")
                r = a;
            else if (name == "floor")
                r = std::floor(a);
            else if (name == "ln")
                r = std::log(a);
            else if (name == "log")
                r = std::log10(a);
            else if (name == "neg")
                r = -a;
            else if (name == "round")
                r = std::floor(a + 0.5);
            else if (name == "sin")
                r = std::sin(a * M_PI / 180);
            else if (name == "sqrt")
                r = std::sqrt(a);
            else
                r = a == 0 ? 1 : 0; // booleans; bitwise not of integers is rare in tint transforms
            s.push_back(r);
            continue;
        }
        // The second operand lies on top and is popped first. For "7 2 sub" b is 2 and a is 7, and
        // the result is 5.
        const double b = pop();
        const double a = pop();
        double r = 0;
        if (name == "add")
            r = a + b;
        else if (name == "sub")
            r = a - b;
        else if (name == "mul")
            r = a * b;
        else if (name == "div")
            r = b == 0 ? 0 : a / b;
        else if (name == "idiv")
            r = b == 0 ? 0 : std::trunc(a / b);
        else if (name == "mod")
            r = b == 0 ? 0 : std::fmod(a, b);
        else if (name == "atan")
        {
            // std::atan2 gives -180 to 180 degrees, while the language counts from 0 to 360. For
            // "-1 0 atan" the -90 becomes 270.
            r = std::atan2(a, b) * 180 / M_PI;
            if (r < 0)
                r += 360;
        }
        else if (name == "exp")
            r = std::pow(a, b);
        else if (name == "eq")
            r = a == b;
        else if (name == "ne")
            r = a != b;
        else if (name == "gt")
            r = a > b;
        else if (name == "ge")
            r = a >= b;
        else if (name == "lt")
            r = a < b;
        else if (name == "le")
            r = a <= b;
        else if (name == "and")
            r = static_cast<double>(static_cast<long long>(a) & static_cast<long long>(b));
        else if (name == "or")
            r = static_cast<double>(static_cast<long long>(a) | static_cast<long long>(b));
        else if (name == "xor")
            r = static_cast<double>(static_cast<long long>(a) ^ static_cast<long long>(b));
        else if (name == "bitshift")
        {
            // A positive count shifts left and a negative one right: "3 2 bitshift" is 12 and "12
            // -2 bitshift" is 3. The count is held within 62 places, as a shift by the full width
            // of the type or more is undefined in C++.
            const long long n = static_cast<long long>(a);
            const int k = std::clamp(static_cast<int>(b), -62, 62);
            r = static_cast<double>(k >= 0 ? n << k : n >> -k);
        }
        s.push_back(r);
    }
}

// Brings the inputs into the domain, computes by type, and brings the results into the range where
// there is one. Nothing is thrown for odd values: NaN inputs count as 0, and so do the results of
// a calculator program that fails.
void CFunction::Eval(const double* in, double* out) const
{
    const int nIn = Inputs();
    double x[16];
    for (int i = 0; i < nIn && i < 16; ++i)
        x[i] = std::clamp(std::isnan(in[i]) ? 0.0 : in[i], m_domain[2 * i], m_domain[2 * i + 1]);
    switch (m_nType)
    {
    case 0:
    {
        // Multilinear between the neighbouring samples.
        std::vector<double> result(static_cast<std::size_t>(m_nOut), 0.0);
        // The largest value a sample can have: 255 for 8 bits, 4294967295 for 32. As a double it
        // holds for each depth Read takes.
        const double dMax = std::ldexp(1.0, m_nBps) - 1;
        std::vector<int> lo(static_cast<std::size_t>(nIn));
        std::vector<double> frac(static_cast<std::size_t>(nIn));
        for (int i = 0; i < nIn; ++i)
        {
            // Maps the input from its domain to a place on the grid, then splits that into the
            // lower neighbour and the distance from it. An empty domain, both bounds equal, takes
            // the start of the encode pair, since the division would be by zero.
            const double d0 = m_domain[2 * i], d1 = m_domain[2 * i + 1];
            double e = d1 == d0 ? m_encode[2 * i]
                                : m_encode[2 * i] + (x[i] - d0) * (m_encode[2 * i + 1] - m_encode[2 * i]) / (d1 - d0);
            e = std::clamp(e, 0.0, double(m_size[i] - 1));
            // The lower neighbour stops at the last but one grid point, so that the upper one
            // exists. With 256 points and an input at the end of its domain, e is 255, lo is 254
            // and frac is 1: the full weight goes to point 255.
            lo[i] = std::min(static_cast<int>(e), std::max(0, m_size[i] - 2));
            frac[i] = m_size[i] > 1 ? e - lo[i] : 0;
        }
        // Collects the value bit by bit, high bit first. That is slower than reading bytes, but it
        // serves the 12-bit samples, which begin in the middle of a byte, with the same code as
        // the others.
        auto sample = [&](std::size_t nIndex, int nOut)
        {
            const std::size_t nBit = (nIndex * m_nOut + nOut) * m_nBps;
            std::uint64_t v = 0;
            for (int b = 0; b < m_nBps; ++b)
            {
                const std::size_t k = nBit + b;
                v = (v << 1) | ((static_cast<unsigned char>(m_samples[k / 8]) >> (7 - k % 8)) & 1);
            }
            return static_cast<double>(v);
        };
        const int nCorners = 1 << std::min(nIn, 12);
        // Bit i of corner tells whether input i takes its upper or its lower neighbour, and the
        // weights are multiplied. With two inputs at fractions 0.25 and 0.5, corner 1 is high in
        // the first and low in the second and weighs 0.25 * 0.5 = 0.125.
        for (int corner = 0; corner < nCorners; ++corner)
        {
            double w = 1;
            std::size_t nIndex = 0, nStride = 1;
            for (int i = 0; i < nIn; ++i)
            {
                const bool bHigh = (corner >> i) & 1;
                // An input with a single grid point has no upper neighbour. Its low corner already
                // has the full weight.
                if (bHigh && m_size[i] == 1)
                {
                    w = 0;
                    break;
                }
                w *= bHigh ? frac[i] : 1 - frac[i];
                nIndex += static_cast<std::size_t>(lo[i] + (bHigh ? 1 : 0)) * nStride;
                // The first input varies fastest, so a step in the next one skips a whole row of
                // the inputs before it.
                nStride *= static_cast<std::size_t>(m_size[i]);
            }
            // Corners without weight are passed by before their samples are read. An input exactly
            // on a grid point halves the number of reads.
            if (w == 0)
                continue;
            for (int j = 0; j < m_nOut; ++j)
                result[j] += w * sample(nIndex, j);
        }
        // The weighted mean still lies on the scale of the samples. Dividing by the largest sample
        // and spreading over the decode pair gives the real output, so an inverted pair 1 0 gives
        // inverted results.
        for (int j = 0; j < m_nOut; ++j)
            out[j] = m_decode[2 * j] + result[j] * (m_decode[2 * j + 1] - m_decode[2 * j]) / dMax;
        break;
    }
    case 2:
        for (int j = 0; j < m_nOut; ++j)
            out[j] = m_c0[j] + std::pow(x[0], m_dN) * (m_c1[j] - m_c0[j]);
        break;
    case 3:
    {
        std::size_t k = 0;
        // A value equal to a bound belongs to the part above it. With the single bound 0.5, an
        // input of 0.5 passes it, k becomes 1 and the second part is used.
        while (k < m_bounds.size() && x[0] >= m_bounds[k])
            ++k;
        const double lo = k == 0 ? m_domain[0] : m_bounds[k - 1];
        const double hi = k == m_bounds.size() ? m_domain[1] : m_bounds[k];
        const double e0 = m_encode[2 * k], e1 = m_encode[2 * k + 1];
        // The piece between the two bounds is stretched over the part's encode pair. For a piece
        // from 0.5 to 1 with the pair 0 1, an input of 0.75 reaches the part as 0.5, and with the
        // pair 1 0 the part runs backwards. A piece of no width takes the first of the pair.
        const double t = hi == lo ? e0 : e0 + (x[0] - lo) * (e1 - e0) / (hi - lo);
        m_parts[k]->Eval(&t, out);
        break;
    }
    case 4:
    {
        // The inputs are pushed in order, so the last of them is on top when the program starts.
        std::vector<double> stack(x, x + nIn);
        int nSteps = 0;
        try
        {
            RunPs(0, stack, nSteps);
        }
        catch (const std::runtime_error&)
        {
            stack.clear();
        }
        // A program that leaves too few values is filled up with zeros on top: one value v for
        // three outputs gives v, 0, 0. One that leaves too many has its topmost values taken, in
        // the order they were pushed.
        stack.resize(static_cast<std::size_t>(m_nOut) > stack.size() ? m_nOut : stack.size(), 0.0);
        for (int j = 0; j < m_nOut; ++j)
            out[j] = stack[stack.size() - m_nOut + j];
        break;
    }
    default:
        break;
    }
    // Exponential and stitching functions may come without a range and pass here unclamped. The
    // clamps in GreyOf then keep their colours within bounds.
    if (m_range.size() >= 2 * static_cast<std::size_t>(m_nOut))
    {
        for (int j = 0; j < m_nOut; ++j)
            out[j] = std::clamp(std::isnan(out[j]) ? 0.0 : out[j], m_range[2 * j], m_range[2 * j + 1]);
    }
}

// ---- images already recoloured ----

// Invoices of one issuer carry the same picture (a seal, a logo) byte for byte: each such image is turned
// grey once per process, and later copies take the stored grey bytes. Only images whose result depends on
// nothing but their own bytes and dictionary are kept: a device colour space given by name, and filters,
// parameters and decode arrays that hold no stream.
class CGreyImageCache
{
public:
    // What replaces an image's stream: data that is already encoded, and which of the two filters
    // it was encoded for, so that a hit costs neither decoding nor compression.
    struct Grey
    {
        std::string m_stored;
        bool m_bJpeg = false;
    };
    // Bounded, so that the worker's memory bound measures the page and not the images kept from others; a
    // large picture is seldom on many invoices, and would crowd out the small ones.
    static constexpr std::size_t kMaxBytes = 8 * 1024 * 1024;
    // 256 KiB, measured on the image's stored bytes before recolouring, as GreyImageKey compares
    // it.
    static constexpr std::size_t kMaxImageBytes = kMaxBytes / 32;
    static CBoundedCache<Grey>& Instance()
    {
        // Made at the first use and kept until the process ends. It belongs to no document, which
        // is what lets a picture seen in one file serve the next.
        static CBoundedCache<Grey> s_cache(kMaxBytes);
        return s_cache;
    }
};

// True when object, followed through its references, holds no stream (and is not nested absurdly deep).
bool HoldsNoStream(QPDFObjectHandle object, int nDepth = 0)
{
    // Nesting beyond the limit is answered as if a stream were there. The image is then converted
    // without the cache, which costs time but cannot give a wrong picture.
    if (nDepth > 8 || object.isStream())
        return false;
    if (object.isArray())
    {
        for (QPDFObjectHandle item : object.aitems())
        {
            if (!HoldsNoStream(item, nDepth + 1))
                return false;
        }
    }
    else if (object.isDictionary())
    {
        for (auto& item : object.ditems())
        {
            if (!HoldsNoStream(item.second, nDepth + 1))
                return false;
        }
    }
    return true;
}

// The key under which an image's grey form is kept, or empty when it is not to be kept.
std::string GreyImageKey(QPDFObjectHandle dict, QPDFObjectHandle space, const std::shared_ptr<Buffer>& raw)
{
    // A space given as an array can lead to a profile or a tint function in other objects, whose
    // contents the key would not show. An empty key makes Image neither look up nor store.
    if (!space.isName() || raw->getSize() > CGreyImageCache::kMaxImageBytes)
        return {};
    std::string key = space.getName();
    for (const char* name : {"/Width", "/Height", "/BitsPerComponent", "/Filter", "/DecodeParms", "/Decode"})
    {
        QPDFObjectHandle value = dict.getKey(name);
        if (!HoldsNoStream(value))
            return {};
        // The key's name stands before its value even when the value is null, so that two
        // dictionaries with the same values under different keys give different texts.
        key += name;
        key += value.unparseResolved();
    }
    // The stored bytes themselves, not a digest of them: no two images can share a key without being the
    // same, whatever a file is made to hold.
    key += '#';
    key.append(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    return key;
}

// The decode parameters with those of JPEG stages dropped where they hold no /ColorTransform: viewers read
// no other key of a JPEG's parameters, and qpdf decodes a JPEG only without any.
QPDFObjectHandle JpegParmsDropped(QPDFObjectHandle filter, QPDFObjectHandle parms)
{
    auto isJpeg = [](QPDFObjectHandle name)
    { return name.isNameAndEquals("/DCTDecode") || name.isNameAndEquals("/DCT"); };
    auto dropped = [](QPDFObjectHandle one)
    { return one.isDictionary() && !one.hasKey("/ColorTransform") ? QPDFObjectHandle::newNull() : one; };
    if (filter.isName())
        return isJpeg(filter) ? dropped(parms) : parms;
    if (!filter.isArray() || !parms.isArray())
        return parms;
    QPDFObjectHandle out = QPDFObjectHandle::newArray();
    // Parameters and filters are matched by position, so a dropped entry becomes null and is not
    // taken out. For the filters /ASCII85Decode and /DCTDecode, the second entry turns null while
    // the first stays where it was. Parameters with a /ColorTransform are kept.
    for (int i = 0; i < parms.getArrayNItems(); ++i)
    {
        QPDFObjectHandle one = parms.getArrayItem(i);
        out.appendItem(i < filter.getArrayNItems() && isJpeg(filter.getArrayItem(i)) ? dropped(one) : one);
    }
    return out;
}

// ---- colour spaces ----

// An ICC profile's colours to sRGB, as viewers that manage colour show them (relative colorimetric, their
// default intent).
class CIccToSrgb
{
public:
    // Null where lcms2 does not take the profile, or its colours are not of n components.
    static std::shared_ptr<CIccToSrgb> Make(const std::string& profile, int n)
    {
        // The profile comes from the document and may hold anything. A null handle sends the
        // caller back to the device family of the same number of components.
        cmsHPROFILE hIn = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
        if (!hIn)
            return nullptr;
        const cmsColorSpaceSignature space = cmsGetColorSpace(hIn);
        cmsUInt32Number nFormat = 0;
        // The number of components the document declares has to agree with the profile's own
        // colour model. A mismatch leaves nFormat at 0 and gives null, because a transform fed
        // with the wrong layout would read the wrong number of values.
        if (n == 3 && space == cmsSigRgbData)
            nFormat = TYPE_RGB_DBL;
        else if (n == 4 && space == cmsSigCmykData)
            nFormat = TYPE_CMYK_DBL;
        else if (n == 3 && space == cmsSigLabData)
            nFormat = TYPE_Lab_DBL;
        std::shared_ptr<CIccToSrgb> pIcc;
        if (nFormat != 0)
        {
            cmsHPROFILE hOut = cmsCreate_sRGBProfile();
            // Without lcms2's cache of the last pixel, a transform keeps no colour between two
            // calls. Both sides use doubles, so the rounding to 8 or 16 bits happens once, in the
            // code that stores the grey.
            cmsHTRANSFORM hTransform = cmsCreateTransform(hIn, nFormat, hOut, TYPE_RGB_DBL,
                                                          INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
            // The transform no longer needs the profiles once it is made, so both are closed here
            // and below, whether or not it could be made.
            cmsCloseProfile(hOut);
            if (hTransform)
            {
                pIcc = std::make_shared<CIccToSrgb>();
                pIcc->m_hTransform = hTransform;
                pIcc->m_bCmyk = nFormat == TYPE_CMYK_DBL;
                pIcc->m_bLab = nFormat == TYPE_Lab_DBL;
            }
        }
        cmsCloseProfile(hIn);
        return pIcc;
    }
    ~CIccToSrgb()
    {
        // The object owns the transform. It is passed about by shared_ptr and not copied, so that
        // the transform is deleted once, when the last colour space using it goes.
        if (m_hTransform)
            cmsDeleteTransform(m_hTransform);
    }
    // c as the PDF gives it (0 to 1; Lab as it stands).
    double Grey(const double* c) const
    {
        // The fourth value is read for inks alone, since callers with three components may pass an
        // array of three.
        double in[4] = {c[0], c[1], c[2], m_bCmyk ? c[3] : 0.0};
        if (m_bCmyk) // lcms2 takes inks in per cent
        {
            for (double& d : in)
                d = std::clamp(d, 0.0, 1.0) * 100;
        }
        else if (!m_bLab)
        {
            // Lab values skip this clamp, as their lightness reaches 100 and the other two may be
            // negative.
            for (int i = 0; i < 3; ++i)
                in[i] = std::clamp(in[i], 0.0, 1.0);
        }
        double rgb[3] = {};
        cmsDoTransform(m_hTransform, in, rgb, 1);
        return std::clamp(GreyOfRgb(rgb[0], rgb[1], rgb[2]), 0.0, 1.0);
    }

private:
    cmsHTRANSFORM m_hTransform = nullptr;
    bool m_bCmyk = false;
    bool m_bLab = false;
};

// A colour space reduced to what GreyOf needs. The fields beyond the kind and the number of
// components have meaning for some kinds only. An object left at its defaults is device grey,
// which GreyState relies on. Where m_pIcc is set it decides the grey, and the kind still serves
// for defaults such as the initial colour.
struct CColourSpace
{
    enum EKind
    {
        Gray,
        CalGray, // grey in a tone of its own, which some viewers also tint by its white point
        Rgb,
        Cmyk,
        Lab,
        Indexed,
        Tinted, // Separation or DeviceN: the tint transform into the alternate space
        Pattern,
    };
    EKind m_eKind = Gray;
    int m_nComponents = 1;
    std::vector<double> m_whitePoint{0.9505, 1.0, 1.089};
    std::vector<double> m_range{-100, 100, -100, 100}; // Lab's a and b
    // CalGray's and CalRGB's exponents and CalRGB's matrix (empty: an RGB space taken as the device's).
    std::vector<double> m_gamma;
    std::vector<double> m_matrix;
    std::shared_ptr<CColourSpace> m_pBase;                // indexed, tinted, pattern (may be null)
    // The highest index the palette has an entry for, so there are m_nHival + 1 entries.
    int m_nHival = 0;
    // Palette bytes, one per component of the base space: with three components entry 2 begins at
    // byte 6.
    std::string m_lookup;
    std::shared_ptr<CFunction> m_pTint;
    bool m_bNone = false; // a Separation named None paints nothing
    std::shared_ptr<CIccToSrgb> m_pIcc; // an ICC profile's colours, where lcms2 takes it
};
using ColourSpacePtr = std::shared_ptr<CColourSpace>;

// CIE XYZ to sRGB, as viewers show calibrated colours, then its grey.
double GreyOfXyz(double X, double Y, double Z)
{
    // The sRGB tone curve, linear near black and a power above. The value is clamped first because
    // the matrix below gives negative values for colours outside sRGB. The white 0.9505, 1, 1.089
    // comes out as about 1 in the three channels and so as grey 1.
    auto gamma = [](double v)
    {
        v = Clamp01(v);
        return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    };
    return Clamp01(GreyOfRgb(gamma(3.2406 * X - 1.5372 * Y - 0.4986 * Z),
                             gamma(-0.9689 * X + 1.8758 * Y + 0.0415 * Z),
                             gamma(0.0557 * X - 0.2040 * Y + 1.0570 * Z)));
}

// A CalRGB matrix's primaries (X, Y, Z of each in turn) carried from the space's white point to D65's by
// the Bradford transform, as viewers carry them to the screen's white: spaces alike but for their white
// point show different colours.
void AdaptToD65(const std::vector<double>& whitePoint, std::vector<double>& matrix)
{
    static const double kBradford[3][3] = {
        {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
    static const double kInverse[3][3] = {{0.9869929, -0.1470543, 0.1599627},
                                          {0.4323053, 0.5183603, 0.0492912},
                                          {-0.0085287, 0.0400428, 0.9684867}};
    static const double kD65[3] = {0.9505, 1.0, 1.089};
    // Arrays of another length leave the matrix as it was, as the loops below index all three and
    // nine values.
    if (whitePoint.size() != 3 || matrix.size() != 9)
        return;
    double scale[3];
    for (int i = 0; i < 3; ++i)
    {
        double from = 0, to = 0;
        for (int k = 0; k < 3; ++k)
        {
            from += kBradford[i][k] * whitePoint[k];
            to += kBradford[i][k] * kD65[k];
        }
        // Written as a negation so that a NaN is caught along with a value near zero. The return
        // comes before the matrix is touched, so the primaries are carried over together or not at
        // all.
        if (!(std::fabs(from) > 1e-9))
            return;
        scale[i] = to / from;
    }
    // Carries one primary per round: into cone responses, scaled by the ratio of the two whites,
    // and back. The three cone values are complete before the matrix is written, since the row
    // being read is the row being replaced. A space whose white is D65 already has ratios of 1 and
    // keeps its primaries but for rounding.
    for (int j = 0; j < 3; ++j)
    {
        double cone[3];
        for (int i = 0; i < 3; ++i)
        {
            cone[i] = 0;
            for (int k = 0; k < 3; ++k)
                cone[i] += kBradford[i][k] * matrix[3 * j + k];
            cone[i] *= scale[i];
        }
        for (int i = 0; i < 3; ++i)
            matrix[3 * j + i] =
                kInverse[i][0] * cone[0] + kInverse[i][1] * cone[1] + kInverse[i][2] * cone[2];
    }
}

// c holds as many values as the space has components. The result lies within 0 and 1 in each
// branch, so callers multiply it by 255 or 65535 without a clamp. Palettes, tints and pattern
// bases are followed by calling this function again on the base space.
double GreyOf(const CColourSpace& cs, const double* c)
{
    if (cs.m_pIcc)
        return cs.m_pIcc->Grey(c);
    switch (cs.m_eKind)
    {
    case CColourSpace::Gray:
        return Clamp01(c[0]);
    case CColourSpace::CalGray:
    {
        // The gamma gives the luminance, and GreyOfXyz then applies the screen's curve. With a
        // gamma of 2.2 and the default white, 0.5 becomes 0.5 to the power 2.2 = 0.218, and the
        // screen's curve brings that back to about 0.504.
        const double y = std::pow(Clamp01(c[0]), cs.m_gamma.empty() ? 1.0 : cs.m_gamma[0]);
        return GreyOfXyz(cs.m_whitePoint[0] * y, cs.m_whitePoint[1] * y, cs.m_whitePoint[2] * y);
    }
    case CColourSpace::Rgb:
    {
        // Nine matrix numbers mark a calibrated space. Without them the values are taken as the
        // device's and only weighted: pure red is 0.299.
        if (cs.m_matrix.size() != 9)
            return Clamp01(GreyOfRgb(Clamp01(c[0]), Clamp01(c[1]), Clamp01(c[2])));
        double v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = std::pow(Clamp01(c[i]), cs.m_gamma.size() == 3 ? cs.m_gamma[i] : 1.0);
        // The matrix lists X, Y and Z of the first primary, then of the second and the third, so a
        // sum for X takes entries 0, 3 and 6.
        const std::vector<double>& m = cs.m_matrix;
        return GreyOfXyz(m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
                         m[2] * v[0] + m[5] * v[1] + m[8] * v[2]);
    }
    case CColourSpace::Cmyk:
    {
        // Black is added to each ink and the sum stops at full cover. Pure cyan leaves red 0,
        // green 1 and blue 1, which is a grey of 0.587 + 0.114 = 0.701.
        const double k = Clamp01(c[3]);
        return Clamp01(GreyOfRgb(1 - std::min(1.0, Clamp01(c[0]) + k), 1 - std::min(1.0, Clamp01(c[1]) + k),
                                 1 - std::min(1.0, Clamp01(c[2]) + k)));
    }
    case CColourSpace::Lab:
    {
        // To sRGB through XYZ, as viewers show Lab colours.
        const double L = std::clamp(c[0], 0.0, 100.0);
        const double a = std::clamp(c[1], cs.m_range[0], cs.m_range[1]);
        const double b = std::clamp(c[2], cs.m_range[2], cs.m_range[3]);
        auto g = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
        // The three values of the CIE formula, undone by g: a cube above 6/29 and a straight line
        // below it. A lightness of 50 gives fy = 66 / 116 = 0.569 and a luminance of about 0.184
        // times that of the white.
        const double fy = (L + 16) / 116;
        return GreyOfXyz(cs.m_whitePoint[0] * g(fy + a / 500), cs.m_whitePoint[1] * g(fy),
                         cs.m_whitePoint[2] * g(fy - b / 200));
    }
    case CColourSpace::Indexed:
    {
        const int n = cs.m_pBase->m_nComponents;
        // An index outside the palette takes the nearest entry, and bytes the palette lacks count
        // as 0, so a short palette is not read past its end.
        const int i = std::clamp(static_cast<int>(std::lround(c[0])), 0, cs.m_nHival);
        double base[32];
        for (int j = 0; j < n; ++j)
        {
            const std::size_t k = static_cast<std::size_t>(i * n + j);
            base[j] = k < cs.m_lookup.size() ? static_cast<unsigned char>(cs.m_lookup[k]) / 255.0 : 0.0;
        }
        // Palette bytes have just been scaled to 0 to 1. Lab needs its own units: byte 255 is a
        // lightness of 100, and with the range -100 to 100, byte 128 is about 0.4 on an axis.
        if (cs.m_pBase->m_eKind == CColourSpace::Lab)
        {
            base[0] *= 100;
            base[1] = cs.m_pBase->m_range[0] + base[1] * (cs.m_pBase->m_range[1] - cs.m_pBase->m_range[0]);
            base[2] = cs.m_pBase->m_range[2] + base[2] * (cs.m_pBase->m_range[3] - cs.m_pBase->m_range[2]);
        }
        return GreyOf(*cs.m_pBase, base);
    }
    case CColourSpace::Tinted:
    {
        // Grey 1 is white, the nearest a colour can come to not painting. The tint transform is
        // not asked.
        if (cs.m_bNone)
            return 1;
        double alt[32] = {};
        // The tint transform writes as many values as the alternate space has components, a match
        // that Resolve checks when it builds the space.
        cs.m_pTint->Eval(c, alt);
        return GreyOf(*cs.m_pBase, alt);
    }
    case CColourSpace::Pattern:
        return cs.m_pBase ? GreyOf(*cs.m_pBase, c) : 0;
    }
    return 0;
}

// The initial colour a colour space sets.
std::vector<double> InitialColour(const CColourSpace& cs)
{
    // Inks begin as black alone and tints at full strength. The other kinds begin at 0, which is
    // the first entry for a palette. Content writes the grey of this colour where a stream selects
    // a colour space, since the page may paint before it sets a colour.
    switch (cs.m_eKind)
    {
    case CColourSpace::Cmyk:
        return {0, 0, 0, 1};
    case CColourSpace::Tinted:
        return std::vector<double>(static_cast<std::size_t>(cs.m_nComponents), 1.0);
    default:
        return std::vector<double>(static_cast<std::size_t>(cs.m_nComponents), 0.0);
    }
}

// Walks a document from its pages through resources, forms, patterns and annotations, and changes
// the objects where they lie. One object serves the whole document, because its sets remember what
// is grey already: an object reached along two paths is turned once, and a form that refers back
// to itself does not loop.
class CRecolourer
{
public:
    CRecolourer(QPDF& pdf, const std::function<bool()>& fnStop) : m_pdf(pdf), m_fnStop(fnStop) {}
    void Page(QPDFPageObjectHelper page);
    // The document's interactive form: the default appearance its fields' appearances are made from, and the
    // resources flattening lends to their appearances.
    void InteractiveForm(QPDFObjectHandle form)
    {
        // Run before the pages, so the resources fields share are grey when the fields' own
        // appearances are reached. They begin at depth 1, as they hang below the form.
        DefaultAppearance(form);
        Resources(form.getKey("/DR"), 1);
    }

private:
    // The current colour spaces; null where a stream takes them from where it is drawn (a form, a glyph, an
    // appearance), whose space the recolouring cannot know.
    struct State
    {
        ColourSpacePtr m_fill, m_stroke;
    };
    // The state a page or a pattern cell begins in: grey.
    static State GreyState()
    {
        State state;
        // Fill and stroke may share one object, because Content exchanges the pointers and does
        // not write into the space behind them.
        state.m_fill = state.m_stroke = std::make_shared<CColourSpace>();
        return state;
    }

    void Poll()
    {
        // The counter is looked at first, so that the caller's function runs once in 256 polls and
        // the frequent calls in inner loops stay cheap.
        if (m_fnStop && ++m_nPolls % 256 == 0 && m_fnStop())
            throw CPdfRecolourStopped();
    }
    // True when the object is to be worked on now. The mark is set before the work, so that a loop
    // of references ends at the second arrival. Objects written in place have no number to be
    // remembered by and count as new each time, so the steps behind this must bear a repeat.
    bool FirstVisit(QPDFObjectHandle object)
    {
        if (!object.isIndirect())
            return true;
        return m_done.insert(object.getObjGen()).second;
    }
    ColourSpacePtr Resolve(QPDFObjectHandle space, QPDFObjectHandle resources, int nDepth = 0);
    ColourSpacePtr ResolveName(const std::string& name, QPDFObjectHandle resources);
    // The grey form of an indexed space, whose values can stay as they are.
    QPDFObjectHandle GreySpaceKeepingValues(const CColourSpace& cs);
    void Resources(QPDFObjectHandle resources, int nDepth);
    void XObject(QPDFObjectHandle xobject, QPDFObjectHandle parentResources, int nDepth);
    void Form(QPDFObjectHandle form, QPDFObjectHandle parentResources, int nDepth);
    void Image(QPDFObjectHandle image, QPDFObjectHandle resources);
    // Stores an image's grey samples (8 bits, Flate or JPEG) in place of its own.
    static void SetGreyImage(QPDFObjectHandle image, const std::string& stored, bool bJpeg);
    static void GreyMatte(QPDFObjectHandle dict, const CColourSpace& cs);
    // The stencil mask that leaves unpainted the pixels whose every sample lies in its colour-key range.
    QPDFObjectHandle ColourKeyStencil(const std::string& samples, int w, int h, int nBpc, int n,
                                      const std::vector<double>& ranges);
    void Shading(QPDFObjectHandle shading, QPDFObjectHandle resources);
    void Pattern(QPDFObjectHandle pattern, QPDFObjectHandle parentResources, int nDepth);
    void ExtGState(QPDFObjectHandle gs, QPDFObjectHandle parentResources, int nDepth);
    // A state's transfer functions (key /TR or /TR2) made to keep grey grey.
    void GreyTransfer(QPDFObjectHandle gs, const char* key);
    void Group(QPDFObjectHandle owner);
    void Annotation(QPDFObjectHandle annot, int nDepth);
    void DefaultAppearance(QPDFObjectHandle owner);
    // Recolours one content stream (several for a page, sharing their state); true when changed.
    std::string Content(const std::shared_ptr<Buffer>& buffer, QPDFObjectHandle resources, State& state,
                        bool& bChanged);
    // bInherits: the stream is drawn in the colour spaces of where it is drawn.
    void ContentStream(QPDFObjectHandle stream, QPDFObjectHandle resources, bool bInherits);
    // The same, in the state earlier streams of the page left.
    void ContentStream(QPDFObjectHandle stream, QPDFObjectHandle resources, State& state);
    std::string InlineImage(const std::string& dictText, const std::string& data, QPDFObjectHandle resources);
    // Decoded samples of an image to 8-bit grey.
    std::string GreySamples(const std::string& data, int w, int h, int nBpc, const CColourSpace& cs,
                            const std::vector<double>& decode);

    QPDF& m_pdf;
    // Held by reference: the caller's function has to live as long as this object does.
    const std::function<bool()>& m_fnStop;
    unsigned m_nPolls = 0;
    std::set<QPDFObjGen> m_done;
    std::set<QPDFObjGen> m_fields; // annotations and fields whose default appearance is grey
    // Spaces that are objects of their own, so that a large palette or tint transform named by
    // many images is read once.
    std::map<QPDFObjGen, ColourSpacePtr> m_spaces;
    // A null entry means that the profile was tried and not taken, so that it is not decoded again
    // for the next space.
    std::map<QPDFObjGen, std::shared_ptr<CIccToSrgb>> m_profiles;
};

// Makes a new object on each call, so that Resolve can fill in palette, matrix or profile without
// changing a space in use elsewhere.
ColourSpacePtr DeviceSpace(CColourSpace::EKind eKind, int n)
{
    auto cs = std::make_shared<CColourSpace>();
    cs->m_eKind = eKind;
    cs->m_nComponents = n;
    return cs;
}

ColourSpacePtr CRecolourer::ResolveName(const std::string& name, QPDFObjectHandle resources)
{
    // Inline images write the device spaces short, and both spellings are taken here. A calibrated
    // space given by its bare name has no dictionary to calibrate by, so it is read as the
    // device's.
    if (name == "/DeviceGray" || name == "/G" || name == "/CalGray")
        return DeviceSpace(CColourSpace::Gray, 1);
    if (name == "/DeviceRGB" || name == "/RGB" || name == "/CalRGB")
        return DeviceSpace(CColourSpace::Rgb, 3);
    if (name == "/DeviceCMYK" || name == "/CMYK")
        return DeviceSpace(CColourSpace::Cmyk, 4);
    if (name == "/Pattern")
        return DeviceSpace(CColourSpace::Pattern, 0);
    if (name == "/I" || name == "/Indexed")
        Unmapped("an indexed space without its palette");
    if (resources.isDictionary())
    {
        QPDFObjectHandle spaces = resources.getKey("/ColorSpace");
        // The entry is resolved without resources. A name that leads to another name therefore
        // goes no further than the device names, and an entry that names itself ends in the
        // exception below and not in endless recursion.
        if (spaces.isDictionary() && spaces.hasKey(name))
            return Resolve(spaces.getKey(name), QPDFObjectHandle::newNull());
    }
    Unmapped("a colour space not found: " + name);
}

ColourSpacePtr CRecolourer::Resolve(QPDFObjectHandle space, QPDFObjectHandle resources, int nDepth)
{
    if (nDepth > 8)
        Unmapped("colour spaces nested too deep");
    if (space.isName())
        return ResolveName(space.getName(), resources);
    if (space.isIndirect())
    {
        // Names were handled above, so this concerns array spaces. What is found here has passed
        // the checks below in an earlier call.
        if (auto it = m_spaces.find(space.getObjGen()); it != m_spaces.end())
            return it->second;
    }
    if (!space.isArray() || space.getArrayNItems() == 0 || !space.getArrayItem(0).isName())
        Unmapped("a colour space in a form not read");
    const std::string family = space.getArrayItem(0).getName();
    ColourSpacePtr cs;
    // A calibrated space without its dictionary is read as the device's, as the recolouring from bytes reads
    // it.
    const bool bCalibrated = (family == "/CalGray" || family == "/CalRGB") && space.getArrayNItems() > 1 &&
                             space.getArrayItem(1).isDictionary();
    if (family == "/DeviceGray" || (family == "/CalGray" && !bCalibrated))
        cs = DeviceSpace(CColourSpace::Gray, 1);
    else if (family == "/DeviceRGB" || (family == "/CalRGB" && !bCalibrated))
        cs = DeviceSpace(CColourSpace::Rgb, 3);
    else if (bCalibrated)
    {
        // Their colours through CIE XYZ, as viewers that follow the calibration show them.
        const bool bGray = family == "/CalGray";
        // The calibrated RGB space keeps the kind of the device's. The matrix set below is what
        // sends GreyOf through XYZ.
        cs = bGray ? DeviceSpace(CColourSpace::CalGray, 1) : DeviceSpace(CColourSpace::Rgb, 3);
        QPDFObjectHandle dict = space.getArrayItem(1);
        std::vector<double> wp = Numbers(dict.getKey("/WhitePoint"));
        // Scaled so that its Y is 1, as the sums in GreyOfXyz expect: 0.475, 0.5, 0.5445 becomes
        // 0.95, 1, 1.089. A Y of zero or less would spoil the division and leaves the default
        // white.
        if (wp.size() == 3 && wp[1] > 0)
            cs->m_whitePoint = {wp[0] / wp[1], 1.0, wp[2] / wp[1]};
        QPDFObjectHandle gamma = dict.getKey("/Gamma");
        // CalGray gives one number and CalRGB an array of three, so both forms are read. A wrong
        // count, or an exponent outside 0 to 100, empties the list, and GreyOf then uses an
        // exponent of 1.
        cs->m_gamma = gamma.isNumber() ? std::vector<double>{NumberOf(gamma)} : Numbers(gamma);
        if (cs->m_gamma.size() != (bGray ? 1u : 3u) ||
            std::any_of(cs->m_gamma.begin(), cs->m_gamma.end(), [](double d) { return !(d > 0 && d < 100); }))
            cs->m_gamma.clear();
        if (!bGray)
        {
            cs->m_matrix = Numbers(dict.getKey("/Matrix"));
            // The identity stands in for a matrix not given. The field is filled either way, since
            // GreyOf takes an empty one for a device space.
            if (cs->m_matrix.size() != 9)
                cs->m_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            // Comes after the white point has been read, because the primaries are carried from
            // that white.
            AdaptToD65(cs->m_whitePoint, cs->m_matrix);
        }
    }
    else if (family == "/DeviceCMYK")
        cs = DeviceSpace(CColourSpace::Cmyk, 4);
    else if (family == "/Lab")
    {
        cs = DeviceSpace(CColourSpace::Lab, 3);
        QPDFObjectHandle dict = space.getArrayItem(1);
        if (dict.isDictionary())
        {
            std::vector<double> wp = Numbers(dict.getKey("/WhitePoint"));
            if (wp.size() == 3)
                cs->m_whitePoint = wp;
            std::vector<double> range = Numbers(dict.getKey("/Range"));
            if (range.size() == 4)
                cs->m_range = range;
        }
    }
    else if (family == "/ICCBased")
    {
        QPDFObjectHandle stream = space.getArrayItem(1);
        // 0 stands for a profile object or a component count that cannot be read, and leads to the
        // exception at the end of the branches.
        const int n = stream.isStream() && stream.getDict().getKey("/N").isInteger()
                          ? stream.getDict().getKey("/N").getIntValueAsInt()
                          : 0;
        // The profile's own device family, as viewers fall back to it; where lcms2 takes the profile, its
        // colours go through it (greys stay greys: a grey profile only bends their tone).
        if (n == 1)
            cs = DeviceSpace(CColourSpace::Gray, 1);
        else if (n == 3)
        {
            QPDFObjectHandle alternate = stream.getDict().getKey("/Alternate");
            // The alternate is copied because the profile is attached to the result below. Written
            // into the shared object, it would colour other uses of the alternate space, which may
            // sit in m_spaces.
            cs = alternate.isNull() ? DeviceSpace(CColourSpace::Rgb, 3)
                                    : std::make_shared<CColourSpace>(*Resolve(alternate, resources, nDepth + 1));
            // An alternate with another number of components contradicts the profile, and GreyOf
            // would read a colour of the wrong length, so plain RGB is used.
            if (cs->m_nComponents != 3)
                cs = DeviceSpace(CColourSpace::Rgb, 3);
        }
        else if (n == 4)
            cs = DeviceSpace(CColourSpace::Cmyk, 4);
        else
            Unmapped("an ICC profile of an unknown number of components");
        if (n == 3 || n == 4)
        {
            const QPDFObjGen og = stream.getObjGen();
            auto it = m_profiles.find(og);
            // Looked up by the stream and not by the array around it, as several arrays may name
            // the same profile. The result is stored even when it is null.
            if (it == m_profiles.end())
            {
                std::shared_ptr<CIccToSrgb> pIcc;
                try
                {
                    std::shared_ptr<Buffer> profile = stream.getStreamData(qpdf_dl_generalized);
                    pIcc = CIccToSrgb::Make(
                        std::string(reinterpret_cast<const char*>(profile->getBuffer()), profile->getSize()), n);
                }
                catch (const std::exception&)
                {
                    // A profile that does not decode: its device family, as viewers take it.
                }
                it = m_profiles.emplace(og, std::move(pIcc)).first;
            }
            cs->m_pIcc = it->second;
        }
    }
    else if (family == "/Indexed" || family == "/I")
    {
        if (space.getArrayNItems() < 4)
            Unmapped("an indexed space without its palette");
        cs = DeviceSpace(CColourSpace::Indexed, 1);
        cs->m_pBase = Resolve(space.getArrayItem(1), resources, nDepth + 1);
        // The palette bytes are read as components between 0 and 1 of the base, which an index or
        // a pattern name is not.
        if (cs->m_pBase->m_eKind == CColourSpace::Indexed || cs->m_pBase->m_eKind == CColourSpace::Pattern)
            Unmapped("an indexed space over an indexed or pattern space");
        // Indexes go up to 255 at most. The clamp keeps the new palette in GreySpaceKeepingValues
        // between 1 and 256 entries.
        cs->m_nHival = space.getArrayItem(2).isNumber()
                           ? std::clamp(static_cast<int>(NumberOf(space.getArrayItem(2))), 0, 255)
                           : 0;
        QPDFObjectHandle lookup = space.getArrayItem(3);
        // Palettes come as a string in the array or as a stream. Their length is not checked here,
        // since GreyOf takes missing bytes as 0.
        if (lookup.isString())
            cs->m_lookup = lookup.getStringValue();
        else if (lookup.isStream())
        {
            std::shared_ptr<Buffer> data = lookup.getStreamData(qpdf_dl_generalized);
            cs->m_lookup.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        }
        else
            Unmapped("an indexed space's palette in a form not read");
    }
    else if (family == "/Separation" || family == "/DeviceN")
    {
        if (space.getArrayNItems() < 4)
            Unmapped("a separation space without its tint transform");
        cs = DeviceSpace(CColourSpace::Tinted, 1);
        QPDFObjectHandle names = space.getArrayItem(1);
        if (family == "/DeviceN")
            cs->m_nComponents = names.isArray() ? names.getArrayNItems() : 0;
        // The limit of 32 is the size of the arrays colours are gathered in, such as c in
        // GreySamples and base in GreyOf.
        if (cs->m_nComponents <= 0 || cs->m_nComponents > 32)
            Unmapped("a DeviceN space of no or too many colourants");
        cs->m_bNone = family == "/Separation" && names.isNameAndEquals("/None");
        cs->m_pBase = Resolve(space.getArrayItem(2), resources, nDepth + 1);
        if (cs->m_pBase->m_eKind == CColourSpace::Indexed || cs->m_pBase->m_eKind == CColourSpace::Pattern ||
            cs->m_pBase->m_eKind == CColourSpace::Tinted)
            Unmapped("a separation space over an unusual alternate space");
        cs->m_pTint = CFunction::Read(space.getArrayItem(3));
        // This is what allows GreyOf to hand a colour straight to the tint transform and its
        // result straight to the alternate space, without looking at lengths.
        if (cs->m_pTint->Inputs() != cs->m_nComponents || cs->m_pTint->Outputs() != cs->m_pBase->m_nComponents)
            Unmapped("a tint transform not matching its space");
    }
    else if (family == "/Pattern")
    {
        cs = DeviceSpace(CColourSpace::Pattern, 0);
        if (space.getArrayNItems() > 1)
        {
            cs->m_pBase = Resolve(space.getArrayItem(1), resources, nDepth + 1);
            // The count is that of the colour given before a pattern's name: 3 for a pattern space
            // over RGB, and 0 for one without a base.
            cs->m_nComponents = cs->m_pBase->m_nComponents;
        }
    }
    else
        Unmapped("an unknown colour space " + family);
    // Stored once it is complete, so that a space that threw halfway is not found later.
    if (space.isIndirect())
        m_spaces[space.getObjGen()] = cs;
    return cs;
}

QPDFObjectHandle CRecolourer::GreySpaceKeepingValues(const CColourSpace& cs)
{
    // Makes a palette of the same length with one grey byte per entry, so that indexes in the
    // samples keep their meaning. A pure red entry over RGB becomes 0.299 * 255 = 76.2, stored as
    // 76. Other kinds give null.
    if (cs.m_eKind == CColourSpace::Indexed)
    {
        std::string grey;
        grey.reserve(static_cast<std::size_t>(cs.m_nHival) + 1);
        for (int i = 0; i <= cs.m_nHival; ++i)
        {
            const double c = i;
            grey += static_cast<char>(std::lround(GreyOf(cs, &c) * 255));
        }
        QPDFObjectHandle array = QPDFObjectHandle::newArray();
        array.appendItem(QPDFObjectHandle::newName("/Indexed"));
        array.appendItem(QPDFObjectHandle::newName("/DeviceGray"));
        array.appendItem(QPDFObjectHandle::newInteger(cs.m_nHival));
        array.appendItem(QPDFObjectHandle::newString(grey));
        return array;
    }
    return QPDFObjectHandle::newNull();
}

// Four decimals, trailing zeros cut, whatever the locale (printf would write a decimal comma in some).
std::string GreyNumber(double d)
{
    std::array<char, 32> text;
    // The clamp keeps the text short: one digit, the point and four decimals, well within the 32
    // characters.
    const auto [pEnd, error] =
        std::to_chars(text.data(), text.data() + text.size(), Clamp01(d), std::chars_format::fixed, 4);
    std::string s(text.data(), error == std::errc() ? pEnd : text.data());
    // Zeros go first and the point after them: "0.2990" becomes "0.299", and "1.0000" becomes "1."
    // and then "1". Numbers below 1 keep the zero before the point, as the cutting stops there.
    while (s.size() > 1 && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s.empty() ? std::string("0") : s;
}

// Maps samples to one grey byte per pixel, w * h in all, without padding between rows. Three ways
// lead there: an integer sum for plain 8-bit RGB, a table for one component of up to 8 bits, and
// GreyOf per pixel for the rest. A space that goes through XYZ or a profile costs far more by the
// last way.
std::string CRecolourer::GreySamples(const std::string& data, int w, int h, int nBpc, const CColourSpace& cs,
                                     const std::vector<double>& decode)
{
    const int n = cs.m_nComponents;
    const std::size_t nRowBits = static_cast<std::size_t>(w) * n * nBpc;
    // Rows are filled up to whole bytes: five pixels of three components at 1 bit are 15 bits and
    // take 2 bytes.
    const std::size_t nRowBytes = (nRowBits + 7) / 8;
    // Samples beyond the last row are ignored, while missing ones would be read past the end of
    // the data.
    if (data.size() < nRowBytes * static_cast<std::size_t>(h))
        Unmapped("an image with fewer samples than it declares");
    const double dMax = std::ldexp(1.0, nBpc) - 1;
    std::vector<double> dmin(static_cast<std::size_t>(n)), dspan(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
    {
        // A Decode array of the wrong length is passed over, and the defaults of the space hold.
        const bool bGiven = decode.size() == 2 * static_cast<std::size_t>(n);
        double d0 = 0, d1 = 1;
        if (cs.m_eKind == CColourSpace::Lab)
        {
            d0 = j == 0 ? 0 : cs.m_range[2 * (j - 1)];
            d1 = j == 0 ? 100 : cs.m_range[2 * (j - 1) + 1];
        }
        // Indexed samples are palette indexes, by default as they are stored.
        else if (cs.m_eKind == CColourSpace::Indexed)
            d1 = dMax;
        if (bGiven)
        {
            d0 = decode[2 * j];
            d1 = decode[2 * j + 1];
        }
        dmin[j] = d0;
        // The step in colour for one step in the sample. By default 8 bits give 0 and 1/255. The
        // array 1 0 gives 1 and -1/255, so that sample 0 is full and 255 is none. For palette
        // indexes the step is 1 and the value is the index.
        dspan[j] = (d1 - d0) / dMax;
    }
    std::string grey(static_cast<std::size_t>(w) * h, '\0');
    // Images of 8 bits per component, the common case, are mapped through a table per component where
    // the mapping is a weighted sum.
    const bool bLinear8 = nBpc == 8 && decode.empty() && !cs.m_pIcc && cs.m_matrix.empty() &&
                          (cs.m_eKind == CColourSpace::Rgb || cs.m_eKind == CColourSpace::Gray);
    // One component of up to 8 bits (separations, mostly): each of its few values mapped once.
    std::vector<char> table;
    // Filled in the order of the sample values, so that the sample itself is the index: 2 entries
    // for 1 bit and 256 for 8. An expensive tint transform then runs at most 256 times, however
    // large the image is.
    if (n == 1 && nBpc <= 8)
    {
        for (unsigned v = 0; v <= (1u << nBpc) - 1; ++v)
        {
            const double d = dmin[0] + v * dspan[0];
            table.push_back(static_cast<char>(std::lround(GreyOf(cs, &d) * 255)));
        }
    }
    double c[32];
    for (int y = 0; y < h; ++y)
    {
        Poll();
        const unsigned char* row = reinterpret_cast<const unsigned char*>(data.data()) + nRowBytes * y;
        char* out = grey.data() + static_cast<std::size_t>(w) * y;
        // The integer sum is right for plain device values only. A Decode array, a matrix or a
        // profile sends an image to the slower ways.
        if (bLinear8 && n == 3)
        {
            for (int x = 0; x < w; ++x)
            {
                const unsigned char* p = row + 3 * x;
                // The weights times 1000, with 500 added so that the division rounds to nearest.
                // Full red gives (299 * 255 + 500) / 1000 = 76, and white gives exactly 255.
                out[x] = static_cast<char>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
            }
            continue;
        }
        if (!table.empty())
        {
            for (int x = 0; x < w; ++x)
            {
                const std::size_t nBit = static_cast<std::size_t>(x) * nBpc;
                const unsigned v = nBpc == 8 ? row[x] : (row[nBit / 8] >> (8 - nBpc - nBit % 8)) & ((1u << nBpc) - 1);
                out[x] = table[v];
            }
            continue;
        }
        for (int x = 0; x < w; ++x)
        {
            // A poll per row is too rare for wide images on this slow way, so there is one within
            // the row as well.
            if (x % 256 == 255)
                Poll();
            for (int j = 0; j < n; ++j)
            {
                const unsigned v = SampleOf(row, x, j, n, nBpc);
                c[j] = dmin[j] + v * dspan[j];
            }
            out[x] = static_cast<char>(std::lround(GreyOf(cs, c) * 255));
        }
    }
    return grey;
}

void CRecolourer::Image(QPDFObjectHandle image, QPDFObjectHandle resources)
{
    // Pages often share an image, and it is converted at the first place that draws it. The
    // resources of that place resolve its colour space if it is a name.
    if (!FirstVisit(image))
        return;
    QPDFObjectHandle dict = image.getDict();
    if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue())
        return; // painted in the fill colour, which the operators set
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    QPDFObjectHandle filter = dict.getKey("/Filter");
    auto hasFilter = [&](const char* name)
    {
        if (filter.isName())
            return filter.getName() == name;
        if (filter.isArray())
        {
            for (QPDFObjectHandle f : filter.aitems())
            {
                if (f.isName() && f.getName() == name)
                    return true;
            }
        }
        return false;
    };
    if (space.isNull())
    {
        // JBIG2 and CCITT images are one bit of grey; a JPEG 2000 image names its own colours.
        if (hasFilter("/JPXDecode"))
            Unmapped("a JPEG 2000 image");
        return;
    }
    const ColourSpacePtr cs = Resolve(space, resources);
    // Device grey and one-component profiles stay byte for byte as they are. A CalGray image goes
    // on and comes out in device grey.
    if (cs->m_eKind == CColourSpace::Gray)
        return;
    if (cs->m_eKind == CColourSpace::Pattern)
        Unmapped("an image in a pattern space");
    if (cs->m_eKind == CColourSpace::Indexed)
    {
        // Only the palette changes; the samples stay. Separations are turned grey sample by sample: a
        // device with their inks would still print them in colour.
        dict.replaceKey("/ColorSpace", GreySpaceKeepingValues(*cs));
        return;
    }
    // Colour-key ranges name the colour samples left unpainted; grey samples cannot, so those become a
    // stencil mask of their own.
    const bool bColourKey = dict.getKey("/Mask").isArray();
    const std::vector<double> keyRanges = Numbers(dict.getKey("/Mask"));
    if (bColourKey && keyRanges.size() != 2 * static_cast<std::size_t>(cs->m_nComponents))
        Unmapped("colour-key ranges not matching the image's colours");
    if (hasFilter("/JPXDecode"))
        Unmapped("a JPEG 2000 image in colour");
    const bool bJpeg = hasFilter("/DCTDecode");
    // Fetched before anything is replaced, as the stored bytes are part of the cache key.
    const std::shared_ptr<Buffer> raw = image.getRawStreamData();
    // An image with colour-key ranges also needs a mask made from its own samples, which the cache
    // does not hold, so it gets no key. The key is made before the decode parameters are altered
    // below and thus describes the dictionary as the file gave it.
    const std::string key = bColourKey ? std::string() : GreyImageKey(dict, space, raw);
    CGreyImageCache::Grey kept;
    if (!key.empty() && CGreyImageCache::Instance().Find(key, kept))
    {
        SetGreyImage(image, kept.m_stored, kept.m_bJpeg);
        // cs was resolved before the dictionary was changed and still describes the space in which
        // the matte colour is given.
        GreyMatte(dict, *cs);
        return;
    }
    std::shared_ptr<Buffer> decoded;
    try
    {
        // Has to come before the decoding, which reads the parameters from the dictionary.
        if (dict.hasKey("/DecodeParms"))
            dict.replaceKey("/DecodeParms", JpegParmsDropped(filter, dict.getKey("/DecodeParms")));
        // The highest decode level includes JPEG. The lower one used for content streams would
        // leave such an image undecoded.
        decoded = image.getStreamData(qpdf_dl_all);
    }
    catch (const std::exception& e)
    {
        Unmapped(std::string("an image not decoded: ") + e.what());
    }
    const int w = dict.getKey("/Width").isInteger() ? dict.getKey("/Width").getIntValueAsInt() : 0;
    const int h = dict.getKey("/Height").isInteger() ? dict.getKey("/Height").getIntValueAsInt() : 0;
    // A decoded JPEG has 8 bits per sample whatever the dictionary says. For other images a
    // missing depth is taken as 8.
    const int nBpc = bJpeg ? 8
                           : dict.getKey("/BitsPerComponent").isInteger()
                                 ? dict.getKey("/BitsPerComponent").getIntValueAsInt()
                                 : 8;
    // The depths that SampleOf can read. This check must precede GreySamples, which computes row
    // lengths from these numbers.
    if (w <= 0 || h <= 0 || (nBpc != 1 && nBpc != 2 && nBpc != 4 && nBpc != 8 && nBpc != 16))
        Unmapped("an image of an unusual size or depth");
    std::vector<double> decode = Numbers(dict.getKey("/Decode"));
    // A JPEG of four components from Adobe's programs stores its inks inverted.
    if (bJpeg && cs->m_eKind == CColourSpace::Cmyk && decode.empty())
    {
        const std::string head(reinterpret_cast<const char*>(raw->getBuffer()),
                               std::min<std::size_t>(raw->getSize(), 4096));
        if (head.find("Adobe") != std::string::npos)
            decode = {1, 0, 1, 0, 1, 0, 1, 0};
    }
    const std::string samples(reinterpret_cast<const char*>(decoded->getBuffer()), decoded->getSize());
    const std::string grey = GreySamples(samples, w, h, nBpc, *cs, decode);
    // Made from the colour samples, before they are given up. The ranges compare stored values, so
    // the Decode array plays no part in it.
    if (bColourKey)
        dict.replaceKey("/Mask", ColourKeyStencil(samples, w, h, nBpc, cs->m_nComponents, keyRanges));
    std::string stored;
    if (bJpeg)
    {
        // The picture uses the bytes of grey without a copy, so grey must outlive it. The row
        // length is given as w because rows here are not padded to 4 bytes, as Qt would otherwise
        // assume.
        QImage picture(reinterpret_cast<const uchar*>(grey.data()), w, h, w, QImage::Format_Grayscale8);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        if (!writer.write(picture))
            Unmapped("a grey JPEG not written");
        stored = jpeg.toStdString();
    }
    else
        stored = DeflatePdfStream(grey.data(), grey.size(), 6);
    if (!key.empty())
        CGreyImageCache::Instance().Add(key, {stored, bJpeg}, stored.size());
    SetGreyImage(image, stored, bJpeg);
    GreyMatte(dict, *cs);
}

QPDFObjectHandle CRecolourer::ColourKeyStencil(const std::string& samples, int w, int h, int nBpc, int n,
                                               const std::vector<double>& ranges)
{
    const std::size_t nRowBytes = (static_cast<std::size_t>(w) * n * nBpc + 7) / 8;
    if (samples.size() < nRowBytes * static_cast<std::size_t>(h))
        Unmapped("an image with fewer samples than it declares");
    // A set bit leaves its pixel unpainted, as the ranges did.
    const std::size_t nMaskRowBytes = (static_cast<std::size_t>(w) + 7) / 8;
    std::string mask(nMaskRowBytes * static_cast<std::size_t>(h), '\0');
    for (int y = 0; y < h; ++y)
    {
        Poll();
        const auto* row = reinterpret_cast<const unsigned char*>(samples.data()) + nRowBytes * y;
        for (int x = 0; x < w; ++x)
        {
            bool bInside = true;
            for (int j = 0; j < n && bInside; ++j)
            {
                const unsigned v = SampleOf(row, x, j, n, nBpc);
                // A pixel is left out when each component lies in its pair of bounds, ends
                // included. With 250 255 three times, the pixel 252 255 251 is left out, while 252
                // 100 251 is painted, because the loop stops at its second component.
                bInside = v >= ranges[2 * j] && v <= ranges[2 * j + 1];
            }
            // The leftmost pixel is the highest bit. For x 10 this sets 0x20 in the second byte of
            // the row.
            if (bInside)
                mask[nMaskRowBytes * y + x / 8] |= static_cast<char>(0x80 >> (x % 8));
        }
    }
    QPDFObjectHandle stencil = QPDFObjectHandle::newStream(&m_pdf, DeflatePdfStream(mask.data(), mask.size(), 6));
    QPDFObjectHandle sd = stencil.getDict();
    sd.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    sd.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    sd.replaceKey("/Width", QPDFObjectHandle::newInteger(w));
    sd.replaceKey("/Height", QPDFObjectHandle::newInteger(h));
    // As an image mask the stencil needs no colour space and is one bit deep. The caller puts it
    // under /Mask in place of the ranges.
    sd.replaceKey("/ImageMask", QPDFObjectHandle::newBool(true));
    sd.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
    sd.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    return stencil;
}

void CRecolourer::GreyMatte(QPDFObjectHandle dict, const CColourSpace& cs)
{
    // A soft mask's matte colour is one of the image's, which is grey now; a mask shared by several images
    // is turned once.
    QPDFObjectHandle mask = dict.getKey("/SMask");
    if (!mask.isStream())
        return;
    QPDFObjectHandle maskDict = mask.getDict();
    const std::vector<double> matte = Numbers(maskDict.getKey("/Matte"));
    if (matte.empty() || matte.size() == 1)
        return;
    // A matte whose length does not fit the image's space cannot be mapped and is dropped. One
    // number or none was passed over above, which also covers a mask that was turned for another
    // image.
    if (matte.size() == static_cast<std::size_t>(cs.m_nComponents))
        maskDict.replaceKey("/Matte", NumberArray({GreyOf(cs, matte.data())}));
    else
        maskDict.removeKey("/Matte");
}

void CRecolourer::SetGreyImage(QPDFObjectHandle image, const std::string& stored, bool bJpeg)
{
    // Sets the data and its filter together and clears the decode parameters of the old filter,
    // which would not fit the new one.
    image.replaceStreamData(stored, QPDFObjectHandle::newName(bJpeg ? "/DCTDecode" : "/FlateDecode"),
                            QPDFObjectHandle::newNull());
    QPDFObjectHandle dict = image.getDict();
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    // The samples were mapped with the Decode array applied. Left in place, an array such as 1 0 1
    // 0 1 0 would act a second time on grey values.
    dict.removeKey("/Decode");
    dict.removeKey("/DecodeParms");
}

void CRecolourer::Shading(QPDFObjectHandle shading, QPDFObjectHandle resources)
{
    if (!FirstVisit(shading))
        return;
    // Mesh shadings are streams and the others plain dictionaries. The entries read here are the
    // same for both.
    QPDFObjectHandle dict = shading.isStream() ? shading.getDict() : shading;
    if (!dict.isDictionary())
        return;
    const ColourSpacePtr cs = Resolve(dict.getKey("/ColorSpace"), resources);
    if (cs->m_eKind == CColourSpace::Gray)
        return;
    if (cs->m_eKind == CColourSpace::Pattern)
        Unmapped("a shading in a pattern space");
    const int nType = dict.getKey("/ShadingType").isInteger() ? dict.getKey("/ShadingType").getIntValueAsInt() : 0;
    QPDFObjectHandle function = dict.getKey("/Function");
    std::vector<double> background = Numbers(dict.getKey("/Background"));
    if (!function.isNull())
    {
        // Colours come from the function: it becomes one giving the grey.
        std::vector<double> domain = Numbers(dict.getKey("/Domain"));
        // A shading of type 1 computes its colour from a place with two coordinates, the others
        // from one value along their course.
        const int nIn = nType == 1 ? 2 : 1;
        if (domain.size() != 2 * static_cast<std::size_t>(nIn))
            domain = nType == 1 ? std::vector<double>{0, 1, 0, 1} : std::vector<double>{0, 1};
        if (nType >= 4)
        {
            // Meshes give a parametric value t; its range is the shading's Decode's last pair.
            std::vector<double> decode = Numbers(dict.getKey("/Decode"));
            // The pairs for x and y come before the one for t, so six numbers are the least. The
            // new function has to cover the range of t found in the mesh data, which stays
            // unchanged.
            if (decode.size() < 6)
                Unmapped("a mesh shading without its decode ranges");
            domain = {decode[decode.size() - 2], decode[decode.size() - 1]};
        }
        std::vector<std::unique_ptr<CFunction>> parts;
        // A shading gives one function for the whole colour or one per component. Both are handled
        // as a list of parts whose results are set one behind the other.
        if (function.isArray())
        {
            for (QPDFObjectHandle part : function.aitems())
                parts.push_back(CFunction::Read(part));
        }
        else
            parts.push_back(CFunction::Read(function));
        // The parts together give the space's components.
        int nOut = 0;
        for (const auto& part : parts)
            nOut += part->Outputs();
        // The check keeps the combined colour at the length GreyOf reads, 32 values at most, which
        // fits in out.
        if (nOut != cs->m_nComponents)
            Unmapped("a shading function not matching its space");
        // Sampled into one function of the grey, 16 bits a sample.
        const int nPerSide = nIn == 1 ? 256 : 64;
        std::string samples;
        double out[64] = {};
        for (int k = 0; k < (nIn == 1 ? nPerSide : nPerSide * nPerSide); ++k)
        {
            if (k % 1024 == 0)
                Poll();
            double x[2];
            // The first coordinate varies fastest, the order in which a sampled function is read.
            // The division by nPerSide - 1 puts the last sample on the end of the domain: k 255
            // gives exactly domain[1].
            x[0] = domain[0] + (domain[1] - domain[0]) * (k % nPerSide) / (nPerSide - 1);
            if (nIn == 2)
                x[1] = domain[2] + (domain[3] - domain[2]) * (k / nPerSide) / (nPerSide - 1);
            int nAt = 0;
            for (const auto& part : parts)
            {
                part->Eval(x, out + nAt);
                nAt += part->Outputs();
            }
            // Two bytes per sample, the high one first: 0.5 gives 32768 and is stored as 0x80
            // 0x00. With 8 bits a long, slow gradient would show steps.
            const int v = static_cast<int>(std::lround(GreyOf(*cs, out) * 65535));
            samples += static_cast<char>(v >> 8);
            samples += static_cast<char>(v & 0xff);
        }
        QPDFObjectHandle sampled = QPDFObjectHandle::newStream(
            &m_pdf, DeflatePdfStream(samples.data(), samples.size(), 6));
        QPDFObjectHandle sd = sampled.getDict();
        sd.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
        sd.replaceKey("/FunctionType", QPDFObjectHandle::newInteger(0));
        // The new function has the domain it was sampled over, so that positions along the shading
        // keep their colours.
        sd.replaceKey("/Domain", NumberArray(domain));
        // With no Decode entry the samples spread over this range, so 65535 means white.
        sd.replaceKey("/Range", NumberArray({0, 1}));
        QPDFObjectHandle size = QPDFObjectHandle::newArray();
        for (int i = 0; i < nIn; ++i)
            size.appendItem(QPDFObjectHandle::newInteger(nPerSide));
        sd.replaceKey("/Size", size);
        sd.replaceKey("/BitsPerSample", QPDFObjectHandle::newInteger(16));
        dict.replaceKey("/Function", sampled);
    }
    else if (nType >= 4)
        Unmapped("a mesh shading with colours at its vertices");
    else
        Unmapped("a shading without its function");
    // Mapped with the old space, like the function. A background of the wrong length has no grey
    // and is removed.
    if (!background.empty())
    {
        if (background.size() != static_cast<std::size_t>(cs->m_nComponents))
            dict.removeKey("/Background");
        else
            dict.replaceKey("/Background", NumberArray({GreyOf(*cs, background.data())}));
    }
    // Function, background and space have to change together, as a function with one result fits
    // only a space of one component.
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
}

void CRecolourer::Group(QPDFObjectHandle owner)
{
    // A form is a stream with a dictionary, while a page is a dictionary itself, and both come
    // here.
    QPDFObjectHandle group = owner.isStream() ? owner.getDict().getKey("/Group") : owner.getKey("/Group");
    // Transparency is blended in the group's colour space, so a grey group keeps the blending in
    // grey. A group without the entry is left without one.
    if (group.isDictionary() && group.hasKey("/CS"))
        group.replaceKey("/CS", QPDFObjectHandle::newName("/DeviceGray"));
}

void CRecolourer::Form(QPDFObjectHandle form, QPDFObjectHandle parentResources, int nDepth)
{
    // Marked before its resources are walked, since a form can be listed in the very resources it
    // uses.
    if (!FirstVisit(form))
        return;
    if (nDepth > 64)
        Unmapped("forms nested too deep");
    QPDFObjectHandle own = form.getDict().getKey("/Resources");
    // A form without resources of its own uses those of the place that draws it. If several places
    // do, the first one reached counts, because the form is rewritten once.
    QPDFObjectHandle resources = own.isDictionary() ? own : parentResources;
    Group(form);
    Resources(resources, nDepth + 1);
    // Passed as inheriting: a form begins with the colours in force where it is drawn, which may
    // differ from place to place.
    ContentStream(form, resources, true);
}

void CRecolourer::XObject(QPDFObjectHandle xobject, QPDFObjectHandle parentResources, int nDepth)
{
    if (!xobject.isStream())
        return;
    QPDFObjectHandle subtype = xobject.getDict().getKey("/Subtype");
    if (subtype.isNameAndEquals("/Image"))
        Image(xobject, parentResources);
    else if (subtype.isNameAndEquals("/Form"))
        Form(xobject, parentResources, nDepth);
}

void CRecolourer::Pattern(QPDFObjectHandle pattern, QPDFObjectHandle parentResources, int nDepth)
{
    if (!FirstVisit(pattern))
        return;
    QPDFObjectHandle dict = pattern.isStream() ? pattern.getDict() : pattern;
    if (!dict.isDictionary())
        return;
    const int nType = dict.getKey("/PatternType").isInteger() ? dict.getKey("/PatternType").getIntValueAsInt() : 0;
    if (nType == 2)
    {
        // The shading is reached through the pattern here, and possibly through the resources too.
        // Its own mark keeps it from being turned twice.
        Shading(dict.getKey("/Shading"), parentResources);
        if (dict.getKey("/ExtGState").isDictionary())
            ExtGState(dict.getKey("/ExtGState"), parentResources, nDepth);
        return;
    }
    if (nType == 1 && pattern.isStream())
    {
        QPDFObjectHandle own = dict.getKey("/Resources");
        QPDFObjectHandle resources = own.isDictionary() ? own : parentResources;
        // Done for uncoloured patterns too, whose content stream stays as it is.
        Resources(resources, nDepth + 1);
        // An uncoloured pattern's cell takes the colour it is used with; its own operators are ignored.
        if (!dict.getKey("/PaintType").isInteger() || dict.getKey("/PaintType").getIntValueAsInt() != 2)
            ContentStream(pattern, resources, false);
    }
}

void CRecolourer::ExtGState(QPDFObjectHandle gs, QPDFObjectHandle parentResources, int nDepth)
{
    if (!gs.isDictionary() || !FirstVisit(gs))
        return;
    // Handled before the soft mask, because a state without one returns just below.
    for (const char* key : {"/TR", "/TR2"})
        GreyTransfer(gs, key);
    QPDFObjectHandle mask = gs.getKey("/SMask");
    if (!mask.isDictionary())
        return;
    // A luminosity mask's group drawn in grey with the same weights gives the same luminosity.
    QPDFObjectHandle group = mask.getKey("/G");
    // Form also turns the group's colour space grey, and the backdrop below then has to be a
    // single number to fit it.
    if (group.isStream())
        Form(group, parentResources, nDepth + 1);
    std::vector<double> backdrop = Numbers(mask.getKey("/BC"));
    // The number of values decides how the backdrop is read, three as RGB and four as inks. A
    // single number is left as it is.
    if (backdrop.size() == 3)
        mask.replaceKey("/BC", NumberArray({GreyOfRgb(backdrop[0], backdrop[1], backdrop[2])}));
    else if (backdrop.size() == 4)
    {
        const CColourSpace cmyk = *DeviceSpace(CColourSpace::Cmyk, 4);
        mask.replaceKey("/BC", NumberArray({GreyOf(cmyk, backdrop.data())}));
    }
}

void CRecolourer::GreyTransfer(QPDFObjectHandle gs, const char* key)
{
    // One function (or a name) bends every channel alike, and grey stays grey. Viewers apply a function per
    // channel to grey as to any colour: a grey drawn through them comes out in colour. They become one
    // function, the grey of what the three would give.
    QPDFObjectHandle transfer = gs.getKey(key);
    if (!transfer.isArray())
        return;
    // Four functions are one per channel and a last one, and the loop below samples the first
    // three.
    if (transfer.getArrayNItems() != 4)
        Unmapped("transfer functions neither one nor four");
    std::vector<std::unique_ptr<CFunction>> channels;
    for (int i = 0; i < 3; ++i)
    {
        QPDFObjectHandle item = transfer.getArrayItem(i);
        if (item.isNameAndEquals("/Identity"))
        {
            // A null entry stands for a channel that is passed through unchanged.
            channels.push_back(nullptr);
            continue;
        }
        channels.push_back(CFunction::Read(item));
        if (channels.back()->Inputs() != 1)
            Unmapped("a transfer function of more than one input");
    }
    constexpr int kSamples = 256;
    std::string samples;
    samples.reserve(2 * kSamples);
    double out[32] = {};
    for (int k = 0; k < kSamples; ++k)
    {
        const double x = static_cast<double>(k) / (kSamples - 1);
        double rgb[3];
        for (int i = 0; i < 3; ++i)
        {
            // The input is put in the result first, so a channel without a function gives it back,
            // while one with a function overwrites it.
            out[0] = x;
            if (channels[static_cast<std::size_t>(i)])
                channels[static_cast<std::size_t>(i)]->Eval(&x, out);
            rgb[i] = Clamp01(out[0]);
        }
        // If the first channel inverts and the others pass through, an input of 1 gives 0.299 * 0
        // + 0.587 + 0.114 = 0.701. A channel that acts on red alone thus still changes the grey by
        // red's weight.
        const int v = static_cast<int>(std::lround(Clamp01(GreyOfRgb(rgb[0], rgb[1], rgb[2])) * 65535));
        samples += static_cast<char>(v >> 8);
        samples += static_cast<char>(v & 0xff);
    }
    QPDFObjectHandle sampled =
        QPDFObjectHandle::newStream(&m_pdf, DeflatePdfStream(samples.data(), samples.size(), 6));
    QPDFObjectHandle sd = sampled.getDict();
    sd.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    sd.replaceKey("/FunctionType", QPDFObjectHandle::newInteger(0));
    sd.replaceKey("/Domain", NumberArray({0, 1}));
    sd.replaceKey("/Range", NumberArray({0, 1}));
    sd.replaceKey("/Size", QPDFObjectHandle::parse("[" + std::to_string(kSamples) + "]"));
    sd.replaceKey("/BitsPerSample", QPDFObjectHandle::newInteger(16));
    gs.replaceKey(key, sampled);
}

void CRecolourer::Resources(QPDFObjectHandle resources, int nDepth)
{
    // Marked before the walk, as resources can lead back to themselves through a form. Pages that
    // share one dictionary have it walked at the first of them.
    if (!resources.isDictionary() || !FirstVisit(resources))
        return;
    Poll();
    if (nDepth > 64)
        Unmapped("resources nested too deep");
    // Every colour is device grey now: a default space would draw it through a calibration of its own, which
    // some viewers tint by its white point.
    QPDFObjectHandle spaces = resources.getKey("/ColorSpace");
    // Only the defaults are taken out. The named spaces stay in colour on purpose: content streams
    // are read after this and look up in them what their numbers mean.
    if (spaces.isDictionary())
    {
        for (const char* key : {"/DefaultGray", "/DefaultRGB", "/DefaultCMYK"})
            spaces.removeKey(key);
    }
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (xobjects.isDictionary())
    {
        // getKeys returns a set of its own, so the walk does not depend on the dictionary staying
        // unchanged.
        for (const std::string& key : xobjects.getKeys())
            XObject(xobjects.getKey(key), resources, nDepth);
    }
    QPDFObjectHandle patterns = resources.getKey("/Pattern");
    if (patterns.isDictionary())
    {
        for (const std::string& key : patterns.getKeys())
            Pattern(patterns.getKey(key), resources, nDepth);
    }
    QPDFObjectHandle shadings = resources.getKey("/Shading");
    if (shadings.isDictionary())
    {
        for (const std::string& key : shadings.getKeys())
            Shading(shadings.getKey(key), resources);
    }
    QPDFObjectHandle states = resources.getKey("/ExtGState");
    if (states.isDictionary())
    {
        for (const std::string& key : states.getKeys())
            ExtGState(states.getKey(key), resources, nDepth);
    }
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (fonts.isDictionary())
    {
        for (const std::string& key : fonts.getKeys())
        {
            QPDFObjectHandle font = fonts.getKey(key);
            // Only Type 3 fonts draw their glyphs with content streams. The other fonts take the
            // colour of the text and hold none of their own.
            if (!font.isDictionary() || !font.getKey("/Subtype").isNameAndEquals("/Type3") || !FirstVisit(font))
                continue;
            QPDFObjectHandle own = font.getKey("/Resources");
            QPDFObjectHandle fontResources = own.isDictionary() ? own : resources;
            Resources(fontResources, nDepth + 1);
            QPDFObjectHandle procs = font.getKey("/CharProcs");
            if (!procs.isDictionary())
                continue;
            for (const std::string& glyph : procs.getKeys())
            {
                QPDFObjectHandle proc = procs.getKey(glyph);
                // A glyph begins in the colour the text is drawn in, so its stream is read as
                // inheriting. Several glyph names may share one stream, hence the mark.
                if (proc.isStream() && FirstVisit(proc))
                    ContentStream(proc, fontResources, true);
            }
        }
    }
}


// Inline images name their keys and filters short.
std::string FullKey(const std::string& key)
{
    static const std::map<std::string, std::string> full = {
        {"/W", "/Width"},  {"/H", "/Height"},       {"/BPC", "/BitsPerComponent"}, {"/CS", "/ColorSpace"},
        {"/D", "/Decode"}, {"/F", "/Filter"},       {"/DP", "/DecodeParms"},      {"/IM", "/ImageMask"},
        {"/I", "/Interpolate"}, {"/L", "/Length"}};
    const auto it = full.find(key);
    // Long names and unknown keys pass through unchanged. The table is for keys: /I means
    // /Interpolate here, while as the name of a colour space it means an indexed one, which
    // ResolveName handles.
    return it == full.end() ? key : it->second;
}

QPDFObjectHandle FullFilter(QPDFObjectHandle filter)
{
    static const std::map<std::string, std::string> full = {
        {"/AHx", "/ASCIIHexDecode"}, {"/A85", "/ASCII85Decode"}, {"/LZW", "/LZWDecode"},
        {"/Fl", "/FlateDecode"},     {"/RL", "/RunLengthDecode"}, {"/CCF", "/CCITTFaxDecode"},
        {"/DCT", "/DCTDecode"}};
    auto one = [&](QPDFObjectHandle name)
    {
        // A missing filter arrives as null and goes back as null, by which InlineImage sees that
        // the data is not encoded.
        if (!name.isName())
            return name;
        const auto it = full.find(name.getName());
        return it == full.end() ? name : QPDFObjectHandle::newName(it->second);
    };
    if (!filter.isArray())
        return one(filter);
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    for (QPDFObjectHandle item : filter.aitems())
        array.appendItem(one(item));
    return array;
}

// Returns the text that is to stand in place of everything from BI to EI, or an empty string when
// the image can stay as it is. dictText is what stands between BI and ID, and data the bytes after
// them.
std::string CRecolourer::InlineImage(const std::string& dictText, const std::string& data,
                                     QPDFObjectHandle resources)
{
    // The entries of an inline image are a dictionary without its brackets, so with brackets added
    // qpdf can parse them. Their keys are then written out in full, so the code below asks for one
    // spelling.
    QPDFObjectHandle parsed = QPDFObjectHandle::parse("<<" + dictText + ">>", "inline image");
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    for (const std::string& key : parsed.getKeys())
        dict.replaceKey(FullKey(key), parsed.getKey(key));
    if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue())
        return std::string();
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    if (space.isNull())
        return std::string();
    const ColourSpacePtr cs = Resolve(space, resources);
    if (cs->m_eKind == CColourSpace::Gray)
        return std::string();
    if (cs->m_eKind == CColourSpace::Pattern)
        Unmapped("an inline image in a pattern space");
    const int w = dict.getKey("/Width").isInteger() ? dict.getKey("/Width").getIntValueAsInt() : 0;
    const int h = dict.getKey("/Height").isInteger() ? dict.getKey("/Height").getIntValueAsInt() : 0;
    QPDFObjectHandle filter = FullFilter(dict.getKey("/Filter"));
    const bool bJpeg = filter.isNameAndEquals("/DCTDecode");
    const int nBpc = bJpeg ? 8
                           : dict.getKey("/BitsPerComponent").isInteger()
                                 ? dict.getKey("/BitsPerComponent").getIntValueAsInt()
                                 : 8;
    // The limit on the area, 67108864 pixels, is computed as a double, since the product of two
    // integers from the file could overflow.
    if (w <= 0 || h <= 0 || (nBpc != 1 && nBpc != 2 && nBpc != 4 && nBpc != 8 && nBpc != 16) ||
        static_cast<double>(w) * h > 64.0 * 1024 * 1024)
        Unmapped("an inline image of an unusual size or depth");
    std::string samples = data;
    if (!filter.isNull())
    {
        // qpdf decodes streams and not loose bytes, so the data is put in a stream made for this
        // purpose. Nothing in the document refers to it, so the writer leaves it out.
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&m_pdf, data);
        stream.getDict().replaceKey("/Filter", filter);
        if (!dict.getKey("/DecodeParms").isNull())
            stream.getDict().replaceKey("/DecodeParms", JpegParmsDropped(filter, dict.getKey("/DecodeParms")));
        try
        {
            std::shared_ptr<Buffer> decoded = stream.getStreamData(qpdf_dl_all);
            samples.assign(reinterpret_cast<const char*>(decoded->getBuffer()), decoded->getSize());
        }
        catch (const std::exception& e)
        {
            Unmapped(std::string("an inline image not decoded: ") + e.what());
        }
    }
    std::vector<double> decode = Numbers(dict.getKey("/Decode"));
    // Indexed samples are palette indexes: the palette maps them, not the decode ranges of a colour.
    const std::string grey = GreySamples(samples, w, h, nBpc, *cs, decode);
    // Written as hexadecimal, so that no run of the samples reads as the end of the image.
    static const char kHex[] = "0123456789abcdef";
    // The samples are 8-bit device grey with the Decode array already applied, so none is written.
    // Of the other entries only the wish for interpolation is carried over.
    std::string text = "BI /W " + std::to_string(w) + " /H " + std::to_string(h) + " /BPC 8 /CS /G";
    if (dict.getKey("/Interpolate").isBool() && dict.getKey("/Interpolate").getBoolValue())
        text += " /I true";
    text += " /F /AHx ID\n";
    // Two digits per sample, a line break after 40 samples and the end marks. The reserve is
    // slightly generous and saves the string from growing step by step.
    text.reserve(text.size() + grey.size() * 2 + grey.size() / 32 + 8);
    for (std::size_t i = 0; i < grey.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(grey[i]);
        text += kHex[c >> 4];
        text += kHex[c & 15];
        // Breaks the line after 80 digits. White space between hexadecimal digits is skipped by
        // the decoder.
        if (i % 40 == 39)
            text += '\n';
    }
    // The angle bracket ends the hexadecimal data, and EI stands on a line of its own so that it
    // is read as a word.
    text += ">\nEI";
    return text;
}

// The operators the recolouring looks at: colours, the state's saves and inline images.
bool IsColourOrStateOperator(const std::string& op)
{
    // Sorted by length first, as this is asked for each operator of a page and most differ there
    // already. EI is missing because the branch for ID reads it together with the data.
    switch (op.size())
    {
    case 1:
        return std::strchr("qQgGkK", op[0]) != nullptr;
    case 2:
        return op == "rg" || op == "RG" || op == "cs" || op == "CS" || op == "sc" || op == "SC" || op == "BI" ||
               op == "ID";
    case 3:
        return op == "scn" || op == "SCN";
    default:
        return false;
    }
}

// A word that begins with a digit, a sign or a point, as viewers' lexers read it: numbers one after
// another, each an optional sign or point, digits, a point and more digits (signs there skipped), then what
// is left as an operator of its own, so that "0.0.1" is 0.0 and .1, "0.4k" is 0.4 and k, and a lone sign or
// point is 0. False for a word that begins otherwise.
bool SplitNumbers(const std::string& word, std::vector<std::string>& numbers, std::string& rest)
{
    numbers.clear();
    rest.clear();
    const auto starts = [&](std::size_t i)
    { return i < word.size() && ((word[i] >= '0' && word[i] <= '9') || word[i] == '+' || word[i] == '-' || word[i] == '.'); };
    const auto digit = [&](std::size_t i) { return i < word.size() && word[i] >= '0' && word[i] <= '9'; };
    if (!starts(0))
        return false;
    std::size_t i = 0;
    // Takes one number per round for as long as the next character can begin one. "1-2" gives 1
    // and then -2, because the minus ends the digits before a point but can begin the next number.
    while (starts(i))
    {
        std::string whole, fraction;
        bool bNegative = false, bReal = false;
        const char c = word[i++];
        if (c == '-')
            bNegative = true;
        else if (c == '.')
            bReal = true;
        else if (c != '+')
            whole += c;
        if (!bReal)
        {
            while (digit(i))
                whole += word[i++];
            if (i < word.size() && word[i] == '.')
            {
                ++i;
                bReal = true;
            }
        }
        // After the point a minus is skipped and the digits go on, so "1.5-3" is the single number
        // 1.53. A second point ends the number and begins the next.
        while (bReal && i < word.size() && (digit(i) || word[i] == '-'))
        {
            if (word[i] != '-')
                fraction += word[i];
            ++i;
        }
        // A sign or point without digits is 0, never -0.
        if (whole.empty() && fraction.empty())
            numbers.push_back("0");
        else
            numbers.push_back((bNegative ? "-" : "") + (whole.empty() ? std::string("0") : whole) +
                              (fraction.empty() ? std::string() : "." + fraction));
    }
    rest = word.substr(i);
    return true;
}

// Reads the stream token by token and gathers the operands before each operator. Where a colour is
// set, the bytes from the first operand to the operator's end are replaced, and the rest is copied
// as it stands: "1 0 0 rg" becomes "0.299 g". The state is left as the stream ends, for the next
// stream of the page. The returned text counts only when bChanged is true, and the callers set
// that to false first.
std::string CRecolourer::Content(const std::shared_ptr<Buffer>& buffer, QPDFObjectHandle resources,
                                 State& state, bool& bChanged)
{
    // Read where qpdf decoded it, without copies.
    const std::string_view data(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    // The input source does not own the buffer, which the caller's pointer keeps alive through the
    // call. The view above refers to the same bytes.
    auto input = std::make_shared<BufferInputSource>("content", buffer.get(), false);
    static const std::string kContext = "content";
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    std::string out;
    // How far the input has been dealt with, copied or replaced. Bytes from here on are still owed
    // to the output.
    std::size_t nFlushed = 0;
    struct Operand
    {
        QPDFTokenizer::token_type_e m_eType;
        std::string m_value;
    };
    std::vector<Operand> operands;
    std::vector<std::string> bareNumbers;
    // Where the first operand of the coming operator begins, or -1 when there is none yet.
    qpdf_offset_t nOpStart = -1;
    qpdf_offset_t nInlineStart = -1, nInlineDictStart = -1;
    std::vector<State> stack;
    // Copies what was passed over since the last change, then writes the new text in place of the
    // bytes from nFrom up to nTo. Calls have to come in the order of the stream and must not
    // overlap, since nothing before nFlushed is looked at again. An empty text takes the operator
    // out with its operands.
    auto replace = [&](qpdf_offset_t nFrom, qpdf_offset_t nTo, const std::string& text)
    {
        out.append(data.substr(nFlushed, static_cast<std::size_t>(nFrom) - nFlushed));
        out += text;
        nFlushed = static_cast<std::size_t>(nTo);
        bChanged = true;
    };
    std::vector<double> values;
    int nDepth = 0;
    for (;;)
    {
        Poll();
        // The last argument makes qpdf return a bad token instead of throwing, so the cases below
        // can be told apart.
        QPDFTokenizer::Token token = tokenizer.readToken(input, kContext, true);
        const QPDFTokenizer::token_type_e eType = token.getType();
        // Viewers differ on where an array or dictionary left open ends: what follows is not mapped.
        if (eType == QPDFTokenizer::tt_eof && nDepth > 0)
            Unmapped("a content stream ending inside an array or a dictionary");
        if (eType == QPDFTokenizer::tt_eof)
            break;
        // Where qpdf finds a bad token, other readers end it elsewhere (poppler reads a hexadecimal string up
        // to its '>', whatever it holds): what they read after it may be painted in colour. One the stream
        // ends in (a comment, a string cut off) hides nothing.
        if (eType == QPDFTokenizer::tt_bad && static_cast<std::size_t>(input->tell()) < data.size())
            Unmapped("a token readers read in different ways");
        // The tokenizer notes where the token began, after any white space, and the read position
        // is where it ended. Together they give the bytes that replace works on.
        const qpdf_offset_t nStart = input->getLastOffset();
        const qpdf_offset_t nEnd = input->tell();
        if (eType == QPDFTokenizer::tt_array_open || eType == QPDFTokenizer::tt_dict_open)
            ++nDepth;
        else if ((eType == QPDFTokenizer::tt_array_close || eType == QPDFTokenizer::tt_dict_close) && nDepth > 0)
            --nDepth;
        // Viewers read a word that begins with a digit, sign or point ("+", "0.0.1", "0.4k") as numbers, and
        // what follows them as an operator.
        std::string opAfterNumbers;
        const bool bNumbers = eType == QPDFTokenizer::tt_word && nDepth == 0 &&
                              SplitNumbers(token.getValue(), bareNumbers, opAfterNumbers);
        // Ordinary numbers come as number tokens and take the other branch. This one is for words
        // such as "0.4k", whose numbers become operands while the "k" goes on as the operator.
        if (bNumbers)
        {
            if (nOpStart < 0)
                nOpStart = nStart;
            for (const std::string& number : bareNumbers)
            {
                // nOpStart still points at the first operand, so a replacement also takes away
                // those dropped from the list here.
                if (operands.size() >= 64)
                    operands.erase(operands.begin()); // only the last few count for a colour operator
                operands.push_back({number.find('.') == std::string::npos ? QPDFTokenizer::tt_integer
                                                                           : QPDFTokenizer::tt_real,
                                    number});
            }
            if (opAfterNumbers.empty())
                continue;
        }
        // Inside an array or a dictionary a word is a value, not an operator, as viewers read it.
        else if (eType != QPDFTokenizer::tt_word || nDepth > 0)
        {
            if (nOpStart < 0)
                nOpStart = nStart;
            if (operands.size() >= 64)
                operands.erase(operands.begin()); // only the last few count for a colour operator
            // Only names and numbers are read back; a string's value is never needed.
            operands.push_back({eType, eType == QPDFTokenizer::tt_name ? token.getValue()
                                       : eType == QPDFTokenizer::tt_string ? std::string()
                                                                           : token.getRawValue()});
            continue;
        }
        const std::string op = bNumbers ? opAfterNumbers : token.getValue();
        // Viewers pass over an operator inside an inline image's dictionary, or begin the dictionary again at
        // it: what they paint differs.
        if (nInlineStart >= 0 && op != "ID")
            Unmapped("an inline image whose dictionary holds an operator");
        // Most operators of a page (text, paths, transforms) have nothing to do with colour: passed by at once.
        if (!IsColourOrStateOperator(op))
        {
            // Nothing is copied at this point. The bytes stay behind nFlushed and are taken over
            // whole at the next change or at the end.
            operands.clear();
            nOpStart = -1;
            continue;
        }
        const qpdf_offset_t nFrom = nOpStart < 0 ? nStart : nOpStart;
        // Small letters set the fill colour and capitals the stroke colour. For q, Q, BI and ID
        // the choice has no effect.
        const bool bFill = !op.empty() && std::islower(static_cast<unsigned char>(op[0]));
        // A reference, so that an assignment to it changes the state itself.
        ColourSpacePtr& current = bFill ? state.m_fill : state.m_stroke;
        // Viewers take an operator's last operands when it is given more, and ignore it when they are too
        // few or of the wrong kind: a colour operator they would ignore is left out, so that none paints
        // its colour.
        auto lastNumbers = [&](std::size_t n)
        {
            values.clear();
            if (operands.size() < n)
                return false;
            for (std::size_t i = operands.size() - n; i < operands.size(); ++i)
            {
                const Operand& operand = operands[i];
                if (operand.m_eType != QPDFTokenizer::tt_integer && operand.m_eType != QPDFTokenizer::tt_real)
                    return false;
                values.push_back(PdfSyntax::StrtodC(operand.m_value.c_str()));
            }
            return true;
        };
        // Too few operands end the content stream for poppler: an operator that also takes more than are
        // given, and paints nothing, ends it at the same place.
        auto tooFew = [&]
        { return std::string(data.substr(static_cast<std::size_t>(nFrom), static_cast<std::size_t>(nStart - nFrom))) + "d1"; };
        if (op == "q")
        {
            // Saves the two pointers, not the spaces behind them. The operator itself stays in the
            // stream, so the output saves and restores at the same places.
            stack.push_back(state);
        }
        else if (op == "Q")
        {
            // A restore without a save changes nothing here, and the colour spaces stay as they
            // were.
            if (!stack.empty())
            {
                state = stack.back();
                stack.pop_back();
            }
        }
        else if (op == "g" || op == "G")
        {
            if (lastNumbers(1))
                current = DeviceSpace(CColourSpace::Gray, 1);
        }
        else if (op == "rg" || op == "RG" || op == "k" || op == "K")
        {
            const bool bRgb = op == "rg" || op == "RG";
            if (lastNumbers(bRgb ? 3 : 4))
            {
                const ColourSpacePtr cs = DeviceSpace(bRgb ? CColourSpace::Rgb : CColourSpace::Cmyk, bRgb ? 3 : 4);
                replace(nFrom, nEnd, GreyNumber(GreyOf(*cs, values.data())) + (bFill ? " g" : " G"));
                // The operator written also selects device grey. The state follows it, so that a
                // later sc is read with one number.
                current = DeviceSpace(CColourSpace::Gray, 1);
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
            ColourSpacePtr cs;
            if (!operands.empty() && operands.back().m_eType == QPDFTokenizer::tt_name)
            {
                try
                {
                    cs = ResolveName(operands.back().m_value, resources);
                }
                catch (const CPdfRecolourUnmapped&)
                {
                }
            }
            if (!cs)
            {
                // Not found: viewers keep the space they had, and so does the grey page.
                replace(nFrom, nEnd, std::string());
            }
            else if (cs->m_eKind == CColourSpace::Pattern)
            {
                std::string name;
                AppendPdfName(name, operands.back().m_value);
                // A pattern space over a colour space takes that space's numbers before the
                // pattern's name. The grey output writes one number there, so it needs a pattern
                // space over device grey. It is added to the resources once, and the streams that
                // use these resources share it.
                if (cs->m_pBase && resources.isDictionary())
                {
                    QPDFObjectHandle spaces = resources.getKey("/ColorSpace");
                    if (!spaces.isDictionary())
                    {
                        spaces = QPDFObjectHandle::newDictionary();
                        resources.replaceKey("/ColorSpace", spaces);
                    }
                    if (!spaces.hasKey("/QvGreyPattern"))
                        spaces.replaceKey("/QvGreyPattern", QPDFObjectHandle::parse("[/Pattern /DeviceGray]"));
                    name = "/QvGreyPattern";
                }
                // A plain pattern space with its name alone is already what the output needs, so
                // its bytes are left as they are.
                if (operands.size() > 1 || name == "/QvGreyPattern")
                    replace(nFrom, nEnd, name + (bFill ? " cs" : " CS"));
                // The state keeps the space the file named, not the grey one written. The numbers
                // of the following scn are still given in the old space and have to be read by it.
                current = cs;
            }
            else if (cs->m_eKind == CColourSpace::Gray)
                current = cs; // grey already
            else
            {
                // Selecting a space also sets a colour, which has to be written in grey as well.
                // For a separation whose full tint is pure cyan ink this gives "/DeviceGray cs
                // 0.701 sc".
                const std::vector<double> initial = InitialColour(*cs);
                const double g = GreyOf(*cs, initial.data());
                replace(nFrom, nEnd,
                        std::string(bFill ? "/DeviceGray cs " : "/DeviceGray CS ") + GreyNumber(g) +
                            (bFill ? " sc" : " SC"));
                current = cs;
            }
        }
        else if ((op == "sc" || op == "scn" || op == "SC" || op == "SCN") && !current)
        {
            // In the space of where the stream is drawn, which the grey output has turned grey or left a
            // pattern space: three or four numbers were a colour of the sort rg or k gives, grey now, and a
            // pattern keeps its name.
            const bool bNamed = !operands.empty() && operands.back().m_eType == QPDFTokenizer::tt_name;
            // The name is set aside first, so that what remains in operands are the colour's
            // numbers alone.
            std::string name;
            if (bNamed)
            {
                AppendPdfName(name, operands.back().m_value);
                operands.pop_back();
            }
            const std::size_t nNumbers = operands.size();
            // With one number the operator stays as it is, as it does when one of three or four
            // operands is not a number.
            if ((nNumbers == 3 || nNumbers == 4) && lastNumbers(nNumbers))
            {
                const ColourSpacePtr cs = DeviceSpace(nNumbers == 3 ? CColourSpace::Rgb : CColourSpace::Cmyk,
                                                      static_cast<int>(nNumbers));
                const std::string strTail =
                    bNamed ? ' ' + name + (bFill ? " scn" : " SCN") : (bFill ? " sc" : " SC");
                replace(nFrom, nEnd, GreyNumber(GreyOf(*cs, values.data())) + strTail);
            }
        }
        else if (op == "sc" || op == "scn" || op == "SC" || op == "SCN")
        {
            const ColourSpacePtr cs = current;
            const bool bNamed = !operands.empty() && operands.back().m_eType == QPDFTokenizer::tt_name;
            if (cs->m_eKind == CColourSpace::Pattern)
            {
                // A pattern's name, after the colour of an uncoloured pattern's base space.
                const std::size_t nBase = cs->m_pBase ? static_cast<std::size_t>(cs->m_pBase->m_nComponents) : 0;
                // Numbers alone select no pattern, so the operator is taken out.
                if (!bNamed)
                    replace(nFrom, nEnd, std::string());
                else if (nBase > 0)
                {
                    // Over an RGB base, "0 0.5 0 /P1 scn" becomes "0.2935 /P1 scn", which fits the
                    // grey pattern space written at the cs before it.
                    std::string name;
                    AppendPdfName(name, operands.back().m_value);
                    operands.pop_back();
                    // Without the base's colour viewers paint the pattern all the same: a coloured one (or a
                    // shading) in its own colours, an uncoloured one in the colour the base had.
                    if (lastNumbers(nBase))
                        replace(nFrom, nEnd, GreyNumber(GreyOf(*cs->m_pBase, values.data())) + ' ' + name +
                                                 (bFill ? " scn" : " SCN"));
                    else
                        replace(nFrom, nEnd, name + (bFill ? " scn" : " SCN"));
                }
            }
            else if (bNamed || !lastNumbers(static_cast<std::size_t>(cs->m_nComponents)) ||
                     operands.size() != values.size())
                replace(nFrom, nEnd, std::string());
            else if (cs->m_eKind != CColourSpace::Gray)
                replace(nFrom, nEnd, GreyNumber(GreyOf(*cs, values.data())) + (bFill ? " sc" : " SC"));
        }
        else if (op == "BI")
        {
            // Both places are noted, because the image is replaced from BI on, while its
            // dictionary is parsed from behind that word.
            nInlineStart = nStart;
            nInlineDictStart = nEnd;
        }
        else if (op == "ID")
        {
            // The image's data follows the one white-space character after ID.
            char c = 0;
            input->read(&c, 1);
            // The data can hold any bytes. Without this call qpdf would read them as tokens, and a
            // chance "rg" among them would be taken for an operator.
            tokenizer.expectInlineImage(input);
            QPDFTokenizer::Token image = tokenizer.readToken(input, kContext, true);
            if (image.getType() != QPDFTokenizer::tt_inline_image)
                Unmapped("an inline image without its end");
            // EI is read here, so that it does not come up as an operator of its own in the main
            // loop.
            QPDFTokenizer::Token end = tokenizer.readToken(input, kContext, true);
            if (!end.isWord("EI"))
                Unmapped("an inline image without its end");
            const qpdf_offset_t nImageEnd = input->tell();
            // Data after an ID without a BI is stepped over and left as it is.
            if (nInlineStart >= 0)
            {
                const std::string text =
                    InlineImage(std::string(data.substr(static_cast<std::size_t>(nInlineDictStart),
                                            static_cast<std::size_t>(nStart - nInlineDictStart))),
                                image.getValue(), resources);
                // An empty text means that the image is grey, a mask or without a colour space,
                // and its bytes stay.
                if (!text.empty())
                    replace(nInlineStart, nImageEnd, text);
            }
            nInlineStart = -1;
        }
        // Operands belong to one operator. Left in the list they would be taken for those of the
        // next.
        operands.clear();
        nOpStart = -1;
    }
    if (!bChanged)
        return std::string();
    // The rest of the stream behind the last change.
    out.append(data.substr(nFlushed));
    return out;
}

void CRecolourer::ContentStream(QPDFObjectHandle stream, QPDFObjectHandle resources, bool bInherits)
{
    // An inheriting stream starts with null pointers, which Content handles in a branch of its
    // own. The others start in device grey.
    State state = bInherits ? State() : GreyState();
    ContentStream(stream, resources, state);
}

namespace
{
// Collects what a stream decodes to, up to where its decoding fails.
class CPartPipeline : public Pipeline
{
public:
    // The end of the chain, so there is no next pipeline to pass the data to.
    explicit CPartPipeline(std::string& out) : Pipeline("decoded", nullptr), m_out(out) {}
    void write(unsigned char const* data, size_t len) override
    {
        m_out.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}

private:
    std::string& m_out;
};
} // namespace

void CRecolourer::ContentStream(QPDFObjectHandle stream, QPDFObjectHandle resources, State& state)
{
    std::string decoded;
    bool bAttempted = false;
    {
        CPartPipeline pipeline(decoded);
        try
        {
            // Decodes through the filters without loss and writes the pieces to the pipeline as
            // they come, so what was decoded before a failure is in decoded by then. That is why
            // the exception needs no handling. Warnings about the damage are not reported from
            // here.
            stream.pipeStreamData(&pipeline, &bAttempted, 0, qpdf_dl_generalized, true, false);
        }
        catch (const std::exception&)
        {
        }
    }
    // Filters qpdf cannot undo at all: viewers draw nothing of the stream, and the copy leaves it out as it
    // does in colour.
    if (!bAttempted)
        return;
    auto buffer = std::make_shared<Buffer>(decoded.size());
    // An empty buffer may have no memory behind it, and copying from or to a null pointer is
    // undefined even for no bytes.
    if (!decoded.empty())
        std::memcpy(buffer->getBuffer(), decoded.data(), decoded.size());
    // Content sets this when it replaces something, so it starts as false. A stream without
    // colours is then not touched and keeps its stored bytes.
    bool bChanged = false;
    const std::string out = Content(buffer, resources, state, bChanged);
    // A stream that decodes only in part keeps its damage (and the copy's note of it) unless what decodes
    // held colours: that part is written again, recoloured, as viewers draw it.
    if (bChanged)
        stream.replaceStreamData(DeflatePdfStream(out.data(), out.size(), 1),
                                 QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
}

// A colour array of an annotation or a field's look, grey.
QPDFObjectHandle GreyColourArray(const std::vector<double>& colour)
{
    // The length tells the kind of colour, three for RGB and four for inks. Null is returned for
    // other lengths, among them a single number, which is grey already, and an empty array, which
    // means transparent. The caller leaves the entry alone then.
    if (colour.size() == 3)
        return NumberArray({GreyOfRgb(colour[0], colour[1], colour[2])});
    if (colour.size() == 4)
        return NumberArray({GreyOf(*DeviceSpace(CColourSpace::Cmyk, 4), colour.data())});
    return QPDFObjectHandle::newNull();
}

void CRecolourer::DefaultAppearance(QPDFObjectHandle owner)
{
    // Appearances made later from a field's default appearance string take its colours.
    QPDFObjectHandle da = owner.getKey("/DA");
    if (!da.isString())
        return;
    auto buffer = std::make_shared<Buffer>(da.getStringValue().size());
    std::memcpy(buffer->getBuffer(), da.getStringValue().data(), da.getStringValue().size());
    // The string sets a colour without first choosing a space, so it is read with unknown spaces,
    // like a stream that inherits. A string such as "/Helv 12 Tf 0 0 1 rg" becomes "/Helv 12 Tf
    // 0.114 g".
    State state;
    bool bChanged = false;
    // No resources are given, so spaces other than the device names are not found, and selecting
    // one is taken out of the string.
    const std::string grey = Content(buffer, QPDFObjectHandle::newNull(), state, bChanged);
    if (bChanged)
        owner.replaceKey("/DA", QPDFObjectHandle::newString(grey));
}

void CRecolourer::Annotation(QPDFObjectHandle annot, int nDepth)
{
    if (!annot.isDictionary() || !FirstVisit(annot))
        return;
    // A pop-up's parent is the annotation it belongs to, which may come after it in the page's list: the
    // parents are marked in a set of their own, so that the annotation is still recoloured whole.
    for (QPDFObjectHandle field = annot;
         field.isDictionary() && (!field.isIndirect() || m_fields.insert(field.getObjGen()).second);
         field = field.getKey("/Parent"))
        DefaultAppearance(field);
    // The look printed for an annotation without one is made here, in colour, to be recoloured as others
    // are: some kinds' looks have colours of their own that no entry of the dictionary gives.
    MakeAppearanceFromDictionary(m_pdf, annot);
    QPDFObjectHandle look = annot.getKey("/MK");
    if (look.isDictionary())
    {
        // The background and border colours, from which a viewer may build a field's look again.
        for (const char* key : {"/BG", "/BC"})
        {
            QPDFObjectHandle grey = GreyColourArray(Numbers(look.getKey(key)));
            if (!grey.isNull())
                look.replaceKey(key, grey);
        }
    }
    for (const char* key : {"/C", "/IC"})
    {
        // An array turned already has one number and matches neither length, so a repeat does no
        // harm.
        std::vector<double> colour = Numbers(annot.getKey(key));
        if (colour.size() == 3)
            annot.replaceKey(key, NumberArray({GreyOfRgb(colour[0], colour[1], colour[2])}));
        else if (colour.size() == 4)
            annot.replaceKey(key, NumberArray({GreyOf(*DeviceSpace(CColourSpace::Cmyk, 4), colour.data())}));
    }
    // Read after the missing appearance has been made, so that one is walked like those the file
    // brought.
    QPDFObjectHandle ap = annot.getKey("/AP");
    if (!ap.isDictionary())
        return;
    // The entries are the looks for the different states of the pointer. Each is either one stream
    // or a dictionary with a stream per state of the annotation, such as on and off for a check
    // box.
    for (const std::string& kind : ap.getKeys())
    {
        QPDFObjectHandle appearance = ap.getKey(kind);
        // No parent resources are handed on, so a stream without its own finds no named colour
        // spaces.
        if (appearance.isStream())
            Form(appearance, QPDFObjectHandle::newNull(), nDepth);
        else if (appearance.isDictionary())
        {
            // A state that is not a stream draws nothing.
            for (const std::string& state : appearance.getKeys())
            {
                if (appearance.getKey(state).isStream())
                    Form(appearance.getKey(state), QPDFObjectHandle::newNull(), nDepth);
            }
        }
    }
}

void CRecolourer::Page(QPDFPageObjectHelper page)
{
    QPDFObjectHandle object = page.getObjectHandle();
    // Page resources may be inherited from a node above. The false leaves a shared dictionary
    // shared, so that it is changed once for the pages that use it and the marks hold.
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    Group(object);
    // The resources come before the contents, though the contents still find their colour spaces
    // there, as Resources leaves the named ones unchanged.
    Resources(resources, 0);
    QPDFObjectHandle contents = object.getKey("/Contents");
    std::vector<QPDFObjectHandle> streams;
    if (contents.isStream())
        streams.push_back(contents);
    else if (contents.isArray())
    {
        // Items that are not streams, such as nulls, are passed over, and the order of the rest is
        // kept because the state runs through it.
        for (QPDFObjectHandle item : contents.aitems())
        {
            if (item.isStream())
                streams.push_back(item);
        }
    }
    // One state through the page's streams, as viewers draw them as one.
    State state = GreyState();
    for (QPDFObjectHandle stream : streams)
    {
        // A stream can be shared by several pages. It is rewritten where it is first met, since a
        // second pass would read grey output as if it were the file's colours.
        if (FirstVisit(stream))
            ContentStream(stream, resources, state);
    }
    QPDFObjectHandle annots = object.getKey("/Annots");
    if (annots.isArray())
    {
        // Appearances begin at depth 1, as they hang below the page.
        for (QPDFObjectHandle annot : annots.aitems())
            Annotation(annot, 1);
    }
}

} // namespace

void RecolourPdfPages(QPDF& pdf, const std::vector<int>& pages, const std::function<bool()>& fnStop)
{
    std::vector<QPDFPageObjectHelper> all = ListPdfPages(pdf);
    // One object for the pages together, so that what they share, such as a letterhead or a font,
    // is turned once and the profiles read for one page serve the others.
    CRecolourer recolourer(pdf, fnStop);
    QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
    // Done whichever pages are listed, because the fields of the form are not tied to a page.
    if (form.isDictionary())
        recolourer.InteractiveForm(form);
    if (pages.empty())
    {
        for (QPDFPageObjectHelper& page : all)
            recolourer.Page(page);
        return;
    }
    for (int nPage : pages)
    {
        // Numbers outside the document are passed over without an error.
        if (nPage >= 0 && nPage < static_cast<int>(all.size()))
            recolourer.Page(all[static_cast<std::size_t>(nPage)]);
    }
}

QByteArray RecolourPdfDocument(const QString& strPath, const QByteArray& bytes, bool bInMemory,
                               const std::vector<int>& pages, const std::function<bool()>& fnStop)
{
    // Declared before the QPDF object and therefore destroyed after it, so the bytes are there for
    // as long as qpdf may still read streams from them.
    QByteArray held = bytes;
    std::unique_ptr<QPDF> pdf = ProcessPdf(strPath, held, bInMemory);
    // An exception from here leaves the function before anything is written, so the caller gets no
    // half-recoloured document.
    RecolourPdfPages(*pdf, pages, fnStop);
    QPDFWriter writer(*pdf);
    writer.setOutputMemory();
    // What was not recoloured keeps its stored bytes; what was is compressed already.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    // Without object streams the writer makes a classic cross-reference table, and each object
    // stands in the file as plain text.
    writer.setObjectStreamMode(qpdf_o_disable);
    // The copy is written without the encryption of its source.
    writer.setPreserveEncryption(false);
    writer.write();
    // The buffer exists only after write has run. Its bytes are copied into the result, which does
    // not depend on the writer afterwards.
    std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(written->getBuffer()),
                      static_cast<qsizetype>(written->getSize()));
}
