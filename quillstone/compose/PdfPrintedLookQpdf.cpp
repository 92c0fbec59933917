// A source readied to be copied as it prints (PdfPrintedLook.h): in libquillstone_qpdf.so.

#include "quillstone/compose/PdfPrintedLook.h"

#include "quillstone/compose/PdfObjectGraft.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Each source's layers are listed once; a list past this is cut (no document holds so many).
constexpr std::size_t kMaxLayers = 100000;
// Points of one annotation's geometry taken, and drawn, at most: past them the rest is not drawn.
constexpr std::size_t kMaxPoints = 200000;
constexpr double kPi = 3.14159265358979323846;

// A name's text includes its slash, so name is given with one. Null, which qpdf hands back for a
// missing key, compares as unequal, so callers need no separate test for absence.
bool IsName(QPDFObjectHandle object, const char* name)
{
    return object.isName() && object.getName() == name;
}

// A name or an array of names holds name.
bool NamesHold(QPDFObjectHandle names, const char* name)
{
    if (names.isName())
        return names.getName() == name;
    if (!names.isArray())
        return false;
    for (QPDFObjectHandle item : names.aitems())
    {
        if (IsName(item, name))
            return true;
    }
    return false;
}

// The names of a name or an array of names, a default where there are none.
std::set<std::string> NamesOf(QPDFObjectHandle names, const char* fallback)
{
    std::set<std::string> out;
    if (names.isName())
        out.insert(names.getName());
    else if (names.isArray())
    {
        for (QPDFObjectHandle item : names.aitems())
        {
            if (item.isName())
                out.insert(item.getName());
        }
    }
    // An array that holds no names counts as none given, so the set has at least one member.
    // ReadyPrintedLayers relies on this when it compares a group's intents with the
    // configuration's.
    if (out.empty())
        out.insert(fallback);
    return out;
}

// A group's print state: 1 ON, 0 OFF, -1 none given.
int PrintState(QPDFObjectHandle group)
{
    QPDFObjectHandle usage = group.getKey("/Usage");
    // The type is tested at every level before going down, so a /Usage or /Print that is not a
    // dictionary reads as no state given (-1).
    QPDFObjectHandle print = usage.isDictionary() ? usage.getKey("/Print") : QPDFObjectHandle::newNull();
    QPDFObjectHandle state = print.isDictionary() ? print.getKey("/PrintState") : QPDFObjectHandle::newNull();
    return IsName(state, "/ON") ? 1 : IsName(state, "/OFF") ? 0 : -1;
}

// A visibility expression's value; nBudget bounds the terms evaluated (an expression whose terms refer to
// each other could take ever longer), past which it counts as shown.
bool ShownByExpression(QPDFObjectHandle expression, const std::set<QPDFObjGen>& hidden, int nDepth,
                       int& nBudget)
{
    // The budget is passed by reference, so one count covers the whole tree of terms, whatever its
    // branching. It is spent on entry, before the term is looked at.
    if (--nBudget < 0)
        return true;
    // A group is a leaf of the expression. It has to be an indirect object, because hidden is
    // keyed by object number and generation. A group that is not in the set counts as shown.
    if (expression.isIndirect() && expression.isDictionary())
        return !hidden.count(expression.getObjGen());
    // An array with an operator but no operand has nothing to judge. The depth limit of 50 bounds
    // the recursion where an array contains itself, which the budget alone would allow to go 256
    // calls deep.
    if (!expression.isArray() || expression.getArrayNItems() < 2 || nDepth > 50)
        return true;
    QPDFObjectHandle op = expression.getArrayItem(0);
    // /Not takes one operand; further items in its array are not read.
    if (IsName(op, "/Not"))
        return !ShownByExpression(expression.getArrayItem(1), hidden, nDepth + 1, nBudget);
    const bool bAnd = IsName(op, "/And");
    if (!bAnd && !IsName(op, "/Or"))
        return true;
    // One loop serves both operators by stopping at the first term that decides. For /And that is
    // a hidden term, for /Or a shown one. With [/And A B] and B hidden, A yields true, which
    // equals bAnd, so the loop goes on; B yields false, and the result is false. If no term
    // decides, the result is bAnd itself.
    for (int i = 1; i < expression.getArrayNItems() && nBudget > 0; ++i)
    {
        if (ShownByExpression(expression.getArrayItem(i), hidden, nDepth + 1, nBudget) != bAnd)
            return !bAnd;
    }
    return bAnd;
}

// Whether an /OC entry (a group or a membership dictionary) hides what holds it, the groups' states given.
bool HiddenByLayer(QPDFObjectHandle oc, const std::set<QPDFObjGen>& hidden)
{
    if (!oc.isDictionary())
        return false;
    // A group written directly in the dictionary has no object number to look up, so it hides
    // nothing.
    if (IsName(oc.getKey("/Type"), "/OCG"))
        return oc.isIndirect() && hidden.count(oc.getObjGen()) > 0;
    // An expression takes precedence: when /VE is an array, /OCGs and /P are not consulted. That
    // is why ReadyPrintedLayers removes /VE when it makes these dictionaries plain.
    QPDFObjectHandle expression = oc.getKey("/VE");
    int nBudget = 256;
    if (expression.isArray())
        return !ShownByExpression(expression, hidden, 0, nBudget);
    QPDFObjectHandle groups = oc.getKey("/OCGs");
    std::vector<bool> shown;
    if (groups.isDictionary() && groups.isIndirect())
        shown.push_back(!hidden.count(groups.getObjGen()));
    else if (groups.isArray())
    {
        for (QPDFObjectHandle group : groups.aitems())
        {
            if (group.isIndirect() && group.isDictionary())
                shown.push_back(!hidden.count(group.getObjGen()));
        }
    }
    // Null or direct entries were left out above. With no group remaining, the dictionary has no
    // effect and its holder is shown, whatever the policy says.
    if (shown.empty())
        return false;
    const auto nShown = std::count(shown.begin(), shown.end(), true);
    // Each policy states when the content is visible, and the result here is the opposite. With
    // two groups, one of them hidden, nShown is 1 of 2: /AllOn hides, /AnyOff shows, /AllOff
    // hides, and the default below, visible if one group is on, shows.
    QPDFObjectHandle policy = oc.getKey("/P");
    if (IsName(policy, "/AllOn"))
        return nShown != static_cast<long>(shown.size());
    if (IsName(policy, "/AnyOff"))
        return nShown == static_cast<long>(shown.size());
    if (IsName(policy, "/AllOff"))
        return nShown != 0;
    return nShown == 0;
}

// Reads the leading numbers of an array and stops at the first item that is not a finite number,
// or at nMax. The result can thus be a mere prefix, [0 0 /X 5] giving two values, and callers that
// need a fixed count compare the size. Anything but an array gives an empty vector.
std::vector<double> Numbers(QPDFObjectHandle array, std::size_t nMax = kMaxPoints)
{
    std::vector<double> out;
    if (!array.isArray())
        return out;
    for (QPDFObjectHandle item : array.aitems())
    {
        double d = 0;
        // The limit is tested before the item is read, so nMax 0 takes nothing. Ink() uses this
        // once its allowance is spent.
        if (out.size() >= nMax || !item.getValueAsNumber(d) || !std::isfinite(d))
            break;
        out.push_back(d);
    }
    return out;
}

// A colour operator for an annotation's colour array: none for an empty or odd one.
std::string ColourOperator(const std::vector<double>& colour, bool bFill)
{
    std::string out;
    // Components outside 0 to 1 are clamped, since the colour operators take that range.
    for (double d : colour)
        out += PdfRealText(std::clamp(d, 0.0, 1.0)) + ' ';
    switch (colour.size())
    {
    case 1:
        return out + (bFill ? "g\n" : "G\n");
    case 3:
        return out + (bFill ? "rg\n" : "RG\n");
    case 4:
        return out + (bFill ? "k\n" : "K\n");
    // The components already written are discarded. Callers test for this empty string to learn
    // that there is no usable colour, and then leave out a ground or choose a different painting
    // operator.
    default:
        return std::string();
    }
}

// Advance widths, in thousandths of the size, of the standard Helvetica faces for the codes 32 to 126; other
// codes take a digit's width.
constexpr short kHelveticaWidths[] = {
    278, 278, 355, 556, 556, 889, 667, 222, 333, 333, 389, 584, 278, 333,  278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667,  611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 222, 556, 556, 500, 556, 556, 278,  556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,  500, 334, 260, 334, 584};
// Indexed by the code minus 32, like the table above: A is code 65, index 33, and is 722 wide here
// against 667 in the regular face. Both tables need all 95 entries, as lookups guard the code's
// range and not the table's length.
constexpr short kHelveticaBoldWidths[] = {
    278, 333, 474, 556, 556, 889, 722, 278, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667,
    611, 778, 722, 278, 556, 722, 611, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 333, 278, 333, 584, 556, 278, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556,
    278, 889, 611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584};
// Both are in ems. kDescent is held as a positive distance, whereas TextFont::m_dDescent is
// negative, below the baseline.
constexpr double kCapHeight = 0.729;
constexpr double kDescent = 0.207;
// The size of a line's caption.
constexpr double kCaptionSize = 9;

// A text string's characters in the fonts' encoding (WinAnsi): those it cannot hold become '?', controls
// other than line breaks are left out.
std::string WinAnsiText(QPDFObjectHandle string)
{
    std::string out;
    if (!string.isString())
        return out;
    const std::string utf8 = string.getUTF8Value();
    // The output is capped at 100000 characters, which bounds the measuring and wrapping done on
    // it later.
    for (std::size_t i = 0; i < utf8.size() && out.size() < 100000;)
    {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The number of bytes in the UTF-8 sequence follows from its first byte; a stray
        // continuation byte counts as a sequence of one so that the loop moves on. For the bytes
        // C3 A9, C3 shifted right by 5 is 6, hence two bytes, and the code point becomes 3 * 64 +
        // 41 = 233.
        const int nLength = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        unsigned int cp = nLength == 1   ? c
                          : nLength == 2 ? (c & 0x1fu)
                          : nLength == 3 ? (c & 0x0fu)
                                         : (c & 0x07u);
        // The bound on the index keeps a sequence cut off at the end of the string from being read
        // past it.
        for (int k = 1; k < nLength && i + static_cast<std::size_t>(k) < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3fu);
        i += static_cast<std::size_t>(nLength);
        // In the ranges 32 to 126 and 160 to 255 WinAnsi has the same codes as Unicode, so the
        // code point is stored as one byte. A byte order mark (FEFF) is dropped and gives no
        // question mark.
        if (cp == '\r' || cp == '\n' || (cp >= 32 && cp < 127) || (cp >= 160 && cp <= 255))
            out += static_cast<char>(cp);
        else if (cp >= 127 && cp != 0xfeff)
            out += '?';
    }
    return out;
}

// The width of WinAnsi text in the unit of dSize, without kerning. "Sold" in bold at size 10 is
// 667 + 611 + 278 + 611 = 2167 thousandths, so 21.67.
double TextWidth(const std::string& text, double dSize, bool bBold)
{
    double d = 0;
    for (char ch : text)
    {
        const unsigned char c = static_cast<unsigned char>(ch);
        d += c >= 32 && c <= 126 ? (bBold ? kHelveticaBoldWidths : kHelveticaWidths)[c - 32] : 556;
    }
    return d * dSize / 1000;
}

// Writes the text as a literal string for a content stream. Parentheses and backslashes are
// escaped, as an unpaired one would end the string early or swallow what follows; bytes outside 32
// to 126 become octal, so the stream stays printable ASCII.
std::string PdfString(const std::string& text)
{
    std::string out = "(";
    for (char ch : text)
    {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        if (c < 32 || c > 126)
        {
            // Three digits are written even for small codes: with fewer, a digit that follows in
            // the text would be read as part of the escape. Byte 233 becomes \351. The buffer
            // holds the backslash, three digits and the terminator.
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        }
        else
            out += ch;
    }
    return out + ')';
}

// Icons drawn in a square of 24 units: M, L and C take points, Z closes, O draws a circle (centre, radius).
struct Icon
{
    const char* m_name;
    // Tokens are separated by blanks, since IconPath reads them with stream extraction. Each
    // letter must be followed by its full count of numbers: two for M and L, six for C, three for
    // O.
    const char* m_path;
};
constexpr Icon kNoteIcons[] = {
    {"/Note", "M 5.5 3 L 18.5 3 L 18.5 19 L 5.5 19 Z M 8.5 15 L 15.5 15 M 8.5 11.5 L 15.5 11.5 M 8.5 8 L "
              "15.5 8 M 8.5 5 L 13 5 M 10 19 L 10 21.5 L 14 21.5 L 14 19"},
    {"/Comment", "M 4 9 L 4 20 L 20 20 L 20 9 L 11 9 L 6 4 L 7.5 9 Z"},
    {"/Key", "O 8 15.5 5 M 11.5 12 L 20.5 3 M 17.5 6 L 20 8.5 M 15 8.5 L 17.5 11 M 12.5 11 L 14.5 13"},
    {"/Help", "M 7.5 15.5 C 7.5 21.5 16.5 21.5 16.5 15.5 C 16.5 11.5 12 11.5 12 8 L 12 6.5 M 12 3.5 L 12 3"},
    {"/NewParagraph",
     "M 12 21 L 8.5 15.5 L 15.5 15.5 Z M 5 3 L 5 11 L 10 3 L 10 11 M 13 3 L 13 11 L 16.5 11 C "
     "19.5 11 19.5 7 16.5 7 L 13 7"},
    {"/Paragraph",
     "M 11 6.5 L 11 17.5 M 14.5 6.5 L 14.5 17.5 M 16.5 17.5 L 10 17.5 C 6.5 17.5 6.5 12.5 10 12.5 L 11 12.5"},
    {"/Insert", "M 4 5 L 12 18 L 20 5 M 4 21 L 20 21"},
    {"/Cross", "M 4.5 4.5 L 19.5 19.5 M 19.5 4.5 L 4.5 19.5"},
    {"/Circle", "O 12 12 7.5"},
};
constexpr Icon kAttachmentIcons[] = {
    {"/PushPin", "M 4 4 L 10 10 M 8 15 L 15 8 M 10 15 L 15 10 L 19.5 14.5 L 14.5 19.5 Z"},
    {"/Paperclip", "M 8 7 L 8 17.5 C 8 22.5 17 22.5 17 17.5 L 17 5.5 C 17 0.5 10.5 0.5 10.5 5.5 L 10.5 16 C "
                   "10.5 18.5 14 18.5 14 16 L 14 7"},
    {"/Graph", "M 4 20 L 4 4 L 20 4 M 7 8 L 11 13 L 14 10 L 19 16 M 15.5 16 L 19 16 L 19 12.5"},
    {"/Tag",
     "M 3.5 12 L 12 20.5 L 20.5 20.5 L 20.5 12 L 12 3.5 Z O 16.5 16.5 1.5 M 9 10 L 13 6 M 11 12 L 15 8"},
};
constexpr Icon kSoundIcons[] = {
    {"/Speaker",
     "M 3.5 9 L 8 9 L 13 4 L 13 20 L 8 15 L 3.5 15 Z M 16 9 C 18 11 18 13 16 15 M 18.5 6 C 22.5 10 "
     "22.5 14 18.5 18"},
    {"/Mic", "M 9 12 L 9 17 C 9 21 15 21 15 17 L 15 12 C 15 8 9 8 9 12 Z M 6 13.5 C 6 6 18 6 18 13.5 M 12 "
             "7.5 L 12 3.5 M 8 3.5 L 16 3.5"},
};

// An icon's path in content operators, in its own units.
std::string IconPath(const char* path)
{
    // Translates the tokens one by one into path operators. The y axis points up, as in PDF, and
    // no painting operator is added, so the caller decides how the path is painted.
    std::istringstream in(path);
    std::string out, op;
    auto point = [](double x, double y) { return PdfRealText(x) + ' ' + PdfRealText(y) + ' '; };
    while (in >> op)
    {
        double a[6] = {};
        if (op == "M" || op == "L")
        {
            in >> a[0] >> a[1];
            out += point(a[0], a[1]) + (op == "M" ? "m\n" : "l\n");
        }
        else if (op == "C")
        {
            for (double& d : a)
                in >> d;
            out += point(a[0], a[1]) + point(a[2], a[3]) + point(a[4], a[5]) + "c\n";
        }
        else if (op == "Z")
            out += "h\n";
        else if (op == "O")
        {
            in >> a[0] >> a[1] >> a[2];
            // Four Bézier quarters, starting at the right and running anticlockwise, with control
            // points k from the ends of each quarter. "O 12 12 7.5" starts at (19.5, 12) with k
            // about 4.14.
            const double cx = a[0], cy = a[1], r = a[2], k = 0.5522847498 * r;
            out += point(cx + r, cy) + "m\n" + point(cx + r, cy + k) + point(cx + k, cy + r) +
                   point(cx, cy + r) + "c\n" + point(cx - k, cy + r) + point(cx - r, cy + k) +
                   point(cx - r, cy) + "c\n" + point(cx - r, cy - k) + point(cx - k, cy - r) +
                   point(cx, cy - r) + "c\n" + point(cx + k, cy - r) + point(cx + r, cy - k) +
                   point(cx + r, cy) + "c\nh\n";
        }
    }
    return out;
}

// A rectangle with rounded corners as a path.
std::string RoundedRect(double x0, double y0, double x1, double y1, double r)
{
    // The radius is cut to half the shorter side, so that opposite corners meet at most and do not
    // overlap.
    r = std::min({r, (x1 - x0) / 2, (y1 - y0) / 2});
    // Here k is measured from the corner of the rectangle, not from the end of the arc: with r = 3
    // it is about 1.34. The path runs anticlockwise from the bottom edge and is closed.
    const double k = (1 - 0.5522847498) * r;
    auto p = [](double x, double y) { return PdfRealText(x) + ' ' + PdfRealText(y) + ' '; };
    return p(x0 + r, y0) + "m\n" + p(x1 - r, y0) + "l\n" + p(x1 - k, y0) + p(x1, y0 + k) + p(x1, y0 + r) +
           "c\n" + p(x1, y1 - r) + "l\n" + p(x1, y1 - k) + p(x1 - k, y1) + p(x1 - r, y1) + "c\n" +
           p(x0 + r, y1) + "l\n" + p(x0 + k, y1) + p(x0, y1 - k) + p(x0, y1 - r) + "c\n" + p(x0, y0 + r) +
           "l\n" + p(x0, y0 + k) + p(x0 + k, y0) + p(x0 + r, y0) + "c\nh\n";
}

// Stamps' standard names, their words and colours; a name not among them is drawn as a draft.
struct StampLook
{
    const char* m_name;
    const char* m_text;
    int m_nColour; // 0 blue, 1 red, 2 grey
    bool m_bBold;
};
constexpr StampLook kStamps[] = {
    {"/Approved", "Approved", 0, false},
    {"/Experimental", "Experimental", 0, false},
    {"/NotApproved", "Not Approved", 1, false},
    {"/AsIs", "As Is", 0, true},
    {"/Expired", "Expired", 1, true},
    {"/NotForPublicRelease", "Not For Public Release", 1, false},
    {"/Confidential", "Confidential", 1, false},
    {"/Final", "Final", 0, true},
    {"/Sold", "Sold", 1, true},
    {"/Departmental", "Departmental", 0, false},
    {"/ForComment", "For Comment", 0, false},
    {"/TopSecret", "Top Secret", 1, false},
    {"/ForPublicRelease", "For Public Release", 0, false},
    {"/Draft", "Draft", 2, true},
};

// A font free text is set in: its resource name, the form's font dictionary (none for Helvetica of the
// appearance's own), its advance widths in thousandths for each code and its descent in ems.
struct TextFont
{
    // The name is written into the content as it stands, so it keeps its slash. The default
    // matches the key under which Finish() adds Helvetica to the resources.
    std::string m_key = "/Helv";
    // Left uninitialised for the built-in Helvetica. FreeText() tests this to decide whether the
    // form's own font or the standard faces go into the resources.
    QPDFObjectHandle m_dict;
    // Must hold 256 entries before Width() is called, as it indexes by byte without a check.
    // StandardFont fills it, and FormFont starts from that result.
    std::vector<double> m_widths;
    double m_dDescent = -kDescent;
    double Width(const std::string& text, double dSize) const
    {
        double d = 0;
        for (char c : text)
            d += m_widths[static_cast<unsigned char>(c)];
        return d * dSize / 1000;
    }
};

// The widths and descent of a standard face by its name, Helvetica's for faces whose widths are not known.
TextFont StandardFont(const std::string& baseFont)
{
    TextFont font;
    // The codes outside 32 to 126 keep this digit's width; the loop below sets the printable ones
    // from the tables.
    font.m_widths.assign(256, 556);
    const bool bCourier = baseFont.rfind("Courier", 0) == 0;
    const bool bBold = baseFont == "Helvetica-Bold" || baseFont == "Helvetica-BoldOblique";
    for (int c = 32; c <= 126; ++c)
        font.m_widths[static_cast<std::size_t>(c)] =
            bCourier ? 600 : (bBold ? kHelveticaBoldWidths : kHelveticaWidths)[c - 32];
    // Courier has one width for its characters, so the codes outside the loop's range are set to
    // it too.
    if (bCourier)
        std::fill(font.m_widths.begin(), font.m_widths.end(), 600);
    font.m_dDescent = bCourier ? -0.157 : baseFont.rfind("Times", 0) == 0 ? -0.217 : -kDescent;
    return font;
}

// A default appearance's font name (with its slash), size and colour (empty where it gives none).
void ReadDefaultAppearance(const std::string& da, std::string& fontName, double& dSize,
                           std::vector<double>& colour)
{
    // Walks the string as operands followed by an operator, with tokens separated by white space.
    // For "/Helv 12 Tf 0 0 1 rg" the name is remembered, 12 is collected, and Tf takes both; then
    // rg takes the three numbers as the colour. Where an operator occurs twice the later one wins,
    // and outputs the string does not set keep the caller's values.
    std::istringstream in(da);
    std::vector<double> numbers;
    std::string token, lastName;
    while (in >> token)
    {
        char* end = nullptr;
        const double d = std::strtod(token.c_str(), &end);
        // The whole token has to be a number. strtod also accepts words such as inf and nan, which
        // the finiteness test rejects.
        if (end && *end == '\0' && std::isfinite(d))
        {
            numbers.push_back(d);
            continue;
        }
        // The count of numbers the operator needs; 0 marks a token that sets nothing here.
        const std::size_t n = token == "Tf" ? 1 : token == "g" ? 1 : token == "rg" ? 3 : token == "k" ? 4 : 0;
        if (token == "Tf")
            fontName = lastName;
        if (n && numbers.size() >= n)
        {
            // The last numbers before the operator are its operands, so surplus ones in front of
            // them are ignored. With too few, the size or colour stays as it was.
            if (token == "Tf")
                dSize = numbers.back();
            else
                colour.assign(numbers.end() - static_cast<long>(n), numbers.end());
        }
        // The name counts just for the operator that follows it: any other token that is not a
        // number clears it, along with the collected numbers.
        lastName = token.size() > 1 && token[0] == '/' ? token : std::string();
        numbers.clear();
    }
}

// The form's font of a default appearance's font name where it is a simple font (its widths, else a
// standard face's by name), else Helvetica.
TextFont FormFont(QPDF& pdf, const std::string& name)
{
    QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
    QPDFObjectHandle dr = form.isDictionary() ? form.getKey("/DR") : QPDFObjectHandle::newNull();
    QPDFObjectHandle fonts = dr.isDictionary() ? dr.getKey("/Font") : QPDFObjectHandle::newNull();
    QPDFObjectHandle dict =
        fonts.isDictionary() && !name.empty() ? fonts.getKey(name) : QPDFObjectHandle::newNull();
    QPDFObjectHandle subtype = dict.isDictionary() ? dict.getKey("/Subtype") : QPDFObjectHandle::newNull();
    // Text here is written and measured one byte per character, which does not suit a composite
    // font (Type0). That subtype, a missing font and an empty name end up with the built-in
    // Helvetica, whose m_dict stays uninitialised.
    if (!IsName(subtype, "/Type1") && !IsName(subtype, "/TrueType") && !IsName(subtype, "/MMType1"))
        return StandardFont("Helvetica");
    QPDFObjectHandle base = dict.getKey("/BaseFont");
    std::string baseFont = base.isName() ? base.getName().substr(1) : std::string();
    // A subset's tag before its name.
    if (baseFont.size() > 7 && baseFont[6] == '+')
        baseFont = baseFont.substr(7);
    // The standard widths are a starting point, and they remain in force where the font gives no
    // usable /Widths and /FirstChar.
    TextFont font = StandardFont(baseFont);
    QPDFObjectHandle descriptor = dict.getKey("/FontDescriptor");
    double d = 0;
    // Descriptor values are in thousandths: -212 becomes -0.212. A positive or extreme value is
    // passed over, and the descent of the standard face remains.
    if (descriptor.isDictionary() && descriptor.getKey("/Descent").getValueAsNumber(d) && d < 0 && d > -1000)
        font.m_dDescent = d / 1000;
    const std::vector<double> widths = Numbers(dict.getKey("/Widths"), 256);
    int nFirst = 0;
    if (!widths.empty() && dict.getKey("/FirstChar").getValueAsInt(nFirst) && nFirst >= 0 && nFirst < 256)
    {
        double dMissing = 0;
        if (descriptor.isDictionary())
            descriptor.getKey("/MissingWidth").getValueAsNumber(dMissing);
        // Once the font has its own widths, the standard ones are dropped altogether: codes
        // outside its range take /MissingWidth, or 0 without one. With /FirstChar 32, widths[1]
        // then goes to code 33.
        std::fill(font.m_widths.begin(), font.m_widths.end(), std::isfinite(dMissing) ? dMissing : 0);
        for (std::size_t i = 0; i < widths.size() && static_cast<std::size_t>(nFirst) + i < 256; ++i)
            font.m_widths[static_cast<std::size_t>(nFirst) + i] = widths[i];
    }
    // Key and dictionary are set together, so that the name used in the content is the one
    // Finish() registers the font under.
    font.m_key = name;
    font.m_dict = dict;
    return font;
}

// A bounding box grown point by point. It starts inside out, so the first Add() sets all four
// sides, and IsEmpty() is true until then. A single point is not empty, though it has no width or
// height.
struct Box
{
    double m_x0 = std::numeric_limits<double>::max();
    double m_y0 = std::numeric_limits<double>::max();
    double m_x1 = std::numeric_limits<double>::lowest();
    double m_y1 = std::numeric_limits<double>::lowest();
    void Add(double x, double y)
    {
        m_x0 = std::min(m_x0, x);
        m_y0 = std::min(m_y0, y);
        m_x1 = std::max(m_x1, x);
        m_y1 = std::max(m_y1, y);
    }
    bool IsEmpty() const { return m_x0 > m_x1 || m_y0 > m_y1; }
};

// Builds one annotation's appearance. Make() reads the shared settings, then calls one drawing
// method, which appends operators to m_content and grows m_box in page coordinates; Finish() wraps
// the two into a form and stores it in the annotation. Content and box accumulate, so an instance
// serves one Make() call. The QPDF object has to outlive it.
class CAppearanceMaker
{
public:
    CAppearanceMaker(QPDF& pdf, QPDFObjectHandle annot) : m_pdf(pdf), m_annot(annot) {}

    // False for a kind viewers make no appearance for, or geometry that draws nothing.
    bool Make()
    {
        QPDFObjectHandle subtype = m_annot.getKey("/Subtype");
        if (!subtype.isName())
            return false;
        const std::string kind = subtype.getName();
        const std::vector<double> rect = Numbers(m_annot.getKey("/Rect"), 4);
        if (rect.size() != 4)
            return false;
        // Adding two opposite corners puts them in order, so m_x0 and m_y0 are the lower left
        // whichever corners /Rect names.
        m_rect.Add(rect[0], rect[1]);
        m_rect.Add(rect[2], rect[3]);
        m_colour = Numbers(m_annot.getKey("/C"), 4);
        // A missing /C and an empty one differ. Without the key the stroke is drawn in the initial
        // black, as no colour operator is written; an empty array means transparent, and nothing
        // is stroked.
        m_bStroke = !m_annot.hasKey("/C") || !m_colour.empty();
        m_interior = Numbers(m_annot.getKey("/IC"), 4);
        // Has to run before the drawing methods, which take m_dWidth and m_dash from it.
        BorderStyle();
        if (kind == "/Highlight" || kind == "/Underline" || kind == "/StrikeOut" || kind == "/Squiggly")
            TextMarkup(kind);
        else if (kind == "/Square" || kind == "/Circle")
            Shape(kind == "/Circle");
        else if (kind == "/Line")
            Line();
        else if (kind == "/Polygon" || kind == "/PolyLine")
            Path(Numbers(m_annot.getKey("/Vertices")), kind == "/Polygon");
        else if (kind == "/Ink")
            Ink();
        else if (kind == "/Text")
            IconAnnotation(kNoteIcons, "/Note", false);
        else if (kind == "/FileAttachment")
            IconAnnotation(kAttachmentIcons, "/PushPin", true);
        else if (kind == "/Sound")
            IconAnnotation(kSoundIcons, "/Speaker", true);
        else if (kind == "/Stamp")
            Stamp();
        else if (kind == "/FreeText")
            FreeText();
        else
            return false;
        // Both tests are needed. A method may write its colours and then find no geometry, as for
        // a highlight without /QuadPoints, leaving content without a box; others return before
        // they write anything. In either case the annotation is left unchanged.
        if (m_content.empty() || m_box.IsEmpty())
            return false;
        Finish();
        return true;
    }

private:
    void BorderStyle()
    {
        // /BS takes precedence and /Border is read where it is absent. With neither, the width
        // stays at its default of 1 and the line is solid.
        QPDFObjectHandle bs = m_annot.getKey("/BS");
        QPDFObjectHandle border = m_annot.getKey("/Border");
        std::vector<double> dash;
        if (bs.isDictionary())
        {
            double w = 1;
            if (bs.getKey("/W").getValueAsNumber(w) && std::isfinite(w))
                m_dWidth = std::clamp(w, 0.0, 1000.0);
            if (IsName(bs.getKey("/S"), "/D"))
            {
                // A dashed style without a usable array gets dashes and gaps of 3 points.
                dash = Numbers(bs.getKey("/D"), 16);
                if (dash.empty())
                    dash.push_back(3);
            }
        }
        else if (border.isArray())
        {
            // The third number is the width. The first two are read so that the third can be
            // reached, and are not used: corners are drawn square.
            const std::vector<double> values = Numbers(border, 3);
            if (values.size() == 3)
                m_dWidth = std::clamp(values[2], 0.0, 1000.0);
            if (border.getArrayNItems() > 3)
                dash = Numbers(border.getArrayItem(3), 16);
        }
        // A dash array with a negative entry, or with zeros alone, is not valid in PDF, so such a
        // border is drawn solid.
        const bool bDashed = !dash.empty() &&
                             std::all_of(dash.begin(), dash.end(), [](double d) { return d >= 0; }) &&
                             std::any_of(dash.begin(), dash.end(), [](double d) { return d > 0; });
        if (bDashed)
        {
            m_dash = "[";
            for (double d : dash)
                m_dash += PdfRealText(d) + ' ';
            // The trailing blank is overwritten by the bracket: "[3 " becomes "[3]", followed by
            // the phase 0.
            m_dash.back() = ']';
            m_dash += " 0 d\n";
        }
    }

    // Writes one coordinate pair and enters it into the box. What is drawn past this method, such
    // as content under a cm operator or the far corner of a re, has to be added to m_box by hand,
    // or the form's /BBox would clip it.
    std::string Point(double x, double y)
    {
        ++m_nPoints;
        m_box.Add(x, y);
        return PdfRealText(x) + ' ' + PdfRealText(y);
    }
    void MoveTo(double x, double y) { m_content += Point(x, y) + " m\n"; }
    void LineTo(double x, double y) { m_content += Point(x, y) + " l\n"; }
    // The control points enter the box as well. A Bézier curve stays within the hull of its four
    // points, so the box may be larger than the curve but does not cut it.
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
    {
        m_content += Point(x1, y1) + ' ' + Point(x2, y2) + ' ' + Point(x3, y3) + " c\n";
    }
    // The stroke's colour and width; false where nothing is stroked.
    bool StrokeStyle(double dWidth)
    {
        // Callers that only stroke use the false result to stop; Style() ignores it, since a fill
        // may still be drawn.
        if (!m_bStroke || dWidth <= 0)
            return false;
        m_content += ColourOperator(m_colour, false) + PdfRealText(dWidth) + " w\n";
        // Coordinates describe the middle of the line, so the ink reaches beyond m_box. Finish()
        // widens the box by this margin, the full width of the widest stroke.
        m_dMargin = std::max(m_dMargin, dWidth);
        return true;
    }

    // Highlights fill each quadrilateral with rounded ends, multiplied onto the page; the others draw a
    // one-point line along its bottom, through its middle, or in a zigzag.
    void TextMarkup(const std::string& kind)
    {
        const std::vector<double> q = Numbers(m_annot.getKey("/QuadPoints"));
        const bool bHighlight = kind == "/Highlight";
        if (bHighlight)
        {
            // For a highlight m_bStroke stands for "has a colour": an empty /C draws nothing,
            // although the shape is filled and not stroked.
            if (!m_bStroke)
                return;
            m_content += ColourOperator(m_colour, true);
            // Makes Finish() set the Multiply blend mode, without which the fill would cover the
            // text it marks.
            m_bMultiply = true;
        }
        else if (!StrokeStyle(1))
            return;
        else
            m_content += "[] 0 d\n";
        // Eight numbers make one quadrilateral, and an incomplete one at the end is ignored.
        // Points 1 and 2 are taken as the left and right of the top edge, 3 and 4 as those of the
        // bottom edge.
        for (std::size_t i = 0; i + 8 <= q.size(); i += 8)
        {
            const double x1 = q[i], y1 = q[i + 1], x2 = q[i + 2], y2 = q[i + 3];
            const double x3 = q[i + 4], y3 = q[i + 5], x4 = q[i + 6], y4 = q[i + 7];
            if (bHighlight)
            {
                // The ends bulge outwards by control points a quarter of the height away: 3 points
                // for a quadrilateral 12 high.
                const double h4 = std::fabs(y1 - y3) / 4;
                MoveTo(x3, y3);
                CurveTo(x3 - h4, y3 + h4, x1 - h4, y1 - h4, x1, y1);
                LineTo(x2, y2);
                CurveTo(x2 + h4, y2 - h4, x4 + h4, y4 + h4, x4, y4);
                m_content += "f\n";
            }
            else if (kind == "/Underline")
            {
                MoveTo(x3, y3);
                LineTo(x4, y4);
                m_content += "S\n";
            }
            else if (kind == "/StrikeOut")
            {
                MoveTo((x1 + x3) / 2, (y1 + y3) / 2);
                LineTo((x2 + x4) / 2, (y2 + y4) / 2);
                m_content += "S\n";
            }
            else
            {
                // The zigzag runs between the bottom edge and a sixth of the height above it, 2
                // points for a height of 12, and moves 2 points to the right with each stroke.
                const double h6 = (y1 - y3) / 6;
                double x = x1;
                MoveTo(x, y3 + h6);
                // Two points a tooth, as far as the quadrilateral reaches, within the bound of points.
                bool bDown = false;
                // The count bounds the work for a very wide quadrilateral. It also ends the loop
                // where x is so large that adding 2 no longer changes it.
                while (x < x2 && m_nPoints < kMaxPoints)
                {
                    bDown = !bDown;
                    x += 2;
                    LineTo(x, y3 + (bDown ? 0 : h6));
                }
                m_content += "S\n";
            }
        }
    }

    // Fill and stroke of a closed path, as the interior colour and the border say.
    void Paint(bool bClosed)
    {
        // A fill needs a closed path and an interior colour with a usable number of components.
        // The stroke test repeats that of StrokeStyle(), so that the operator chosen fits the
        // state that was set.
        const bool bFill = bClosed && !ColourOperator(m_interior, true).empty();
        const bool bStroke = m_bStroke && m_dWidth > 0;
        // The operators b and s close the path themselves. Where nothing is painted, n still has
        // to end the path, since the operators that follow may not stand inside one.
        if (bFill && bStroke)
            m_content += "b\n";
        else if (bFill)
            m_content += "f\n";
        else if (bStroke)
            m_content += bClosed ? "s\n" : "S\n";
        else
            m_content += "n\n";
    }

    // Sets colours, width and dash ahead of the path, because PDF does not allow these operators
    // between building a path and painting it.
    void Style(bool bClosed)
    {
        if (bClosed)
            m_content += ColourOperator(m_interior, true);
        StrokeStyle(m_dWidth);
        m_content += m_dash;
    }

    // A rectangle or an ellipse inside the rectangle, the border within it.
    void Shape(bool bEllipse)
    {
        Style(true);
        // The path is moved in by half the border, so that the outer edge of the stroke lies on
        // the rectangle: for 0 to 100 and a width of 2 it runs from 1 to 99.
        const double b = m_dWidth / 2;
        const double x0 = m_rect.m_x0 + b, y0 = m_rect.m_y0 + b;
        const double x1 = m_rect.m_x1 - b, y1 = m_rect.m_y1 - b;
        // A border as thick as the rectangle leaves no shape. m_box is still empty then, so Make()
        // returns false despite the colours already written.
        if (x1 <= x0 || y1 <= y0)
            return;
        if (!bEllipse)
        {
            m_content += Point(x0, y0) + ' ' + PdfRealText(x1 - x0) + ' ' + PdfRealText(y1 - y0) + " re\n";
            // The operator takes a corner and a size, so Point() has seen only the first corner;
            // the opposite one is added here.
            m_box.Add(x1, y1);
        }
        else
        {
            // Four Bézier quarters.
            const double k = 0.5522847498;
            const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
            const double rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
            // Starts at the right and goes round anticlockwise, with separate radii for the two
            // axes, so a rectangle that is not square gives an ellipse.
            MoveTo(cx + rx, cy);
            CurveTo(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
            CurveTo(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
            CurveTo(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
            CurveTo(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
            m_content += "h\n";
        }
        Paint(true);
    }

    // The line and its leader lines (line endings are not drawn).
    void Line()
    {
        const std::vector<double> l = Numbers(m_annot.getKey("/L"), 4);
        // Without a visible stroke there is no line, and the caption is not drawn either.
        if (l.size() != 4 || !StrokeStyle(m_dWidth))
            return;
        m_content += m_dash;
        double dLeader = 0, dExtension = 0, dOffset = 0;
        m_annot.getKey("/LL").getValueAsNumber(dLeader);
        m_annot.getKey("/LLE").getValueAsNumber(dExtension);
        m_annot.getKey("/LLO").getValueAsNumber(dOffset);
        const double dx = l[2] - l[0], dy = l[3] - l[1];
        const double dLength = std::hypot(dx, dy);
        // A line of no length has no direction to divide by. The leader values come straight from
        // the file, so they are checked to be finite before they enter the coordinates.
        if (dLength <= 0 || !std::isfinite(dLeader) || !std::isfinite(dExtension) || !std::isfinite(dOffset))
            return;
        // The normal, to the left of the line's direction; the line moves by the leader's length along it.
        const double nx = -dy / dLength, ny = dx / dLength;
        // The offset adds to the leader's length on whichever side the leader points: /LL 10 with
        // /LLO 2 shifts the line by 12, /LL -10 by -12. Without a leader length the offset has no
        // effect.
        const double dShift = dLeader == 0 ? 0 : dLeader + (dLeader > 0 ? dOffset : -dOffset);
        // The line's own space: along it from its start, across it from the shifted line.
        const double ux = dx / dLength, uy = dy / dLength;
        const double ox = l[0] + nx * dShift, oy = l[1] + ny * dShift;
        // Maps a point given as distance along the line and distance to its left onto the page.
        // Caption, gap and endings are laid out in this space, so none of them deals with the
        // line's slant.
        const auto at = [&](double x, double y)
        { return std::make_pair(ox + ux * x + nx * y, oy + uy * x + ny * y); };
        // A caption is written over the line, or within it, the line broken around it.
        std::string caption;
        // With both at the full length there is no gap: the first stroke runs to the end and the
        // second is left out.
        double dGapFrom = dLength, dGapTo = dLength;
        QPDFObjectHandle cap = m_annot.getKey("/Cap");
        std::string text = WinAnsiText(m_annot.getKey("/Contents"));
        // The caption is shown by one operator on one line, so line breaks become blanks.
        std::replace(text.begin(), text.end(), '\r', ' ');
        std::replace(text.begin(), text.end(), '\n', ' ');
        if (cap.isBool() && cap.getBoolValue() && !text.empty())
        {
            const std::vector<double> offset = Numbers(m_annot.getKey("/CO"), 2);
            const double dAlong = offset.size() == 2 ? offset[0] : 0;
            const double dAcross = offset.size() == 2 ? offset[1] : 0;
            const double dWidth = TextWidth(text, kCaptionSize, false);
            // Centres the caption on the line, then moves it by the first number of /CO. For a
            // line of 200 and a text 40 wide it starts at 80.
            const double x = dLength / 2 + dAlong - dWidth / 2;
            const bool bTop = IsName(m_annot.getKey("/CP"), "/Top");
            // A caption above the line clears it by twice the line's width and 2.1 points. One
            // within the line has its baseline lowered by (0.729 - 0.207) * 9 / 2, about 2.35
            // points, which puts the middle of the text on the line.
            const double y =
                dAcross + (bTop ? 2 * m_dWidth + 2.1 : -(kCapHeight - kDescent) * kCaptionSize / 2);
            if (!bTop)
            {
                // The gap leaves 2 points on either side of the text: 78 to 122 in the example of
                // a text of 40 in a line of 200. Clamping keeps a caption that is long or moved
                // aside from making the line run past its ends.
                dGapFrom = std::clamp(x - 2, 0.0, dLength);
                dGapTo = std::clamp(x + dWidth + 2, 0.0, dLength);
            }
            const auto [tx, ty] = at(x, y);
            // The direction and the normal form the rotation part of the text matrix, so the text
            // follows the slope of the line. The string is kept back and appended at the end,
            // since a text object may not stand within the path under construction.
            caption = "BT /Helv " + PdfRealText(kCaptionSize) + " Tf 0 g " + PdfRealText(ux) + ' ' +
                      PdfRealText(uy) + ' ' + PdfRealText(nx) + ' ' + PdfRealText(ny) + ' ' +
                      PdfRealText(tx) + ' ' + PdfRealText(ty) + " Tm " + PdfString(text) + " Tj ET\n";
            for (const auto& [u, v] : {std::make_pair(x, y - kDescent * kCaptionSize),
                                       std::make_pair(x + dWidth, y + kCapHeight * kCaptionSize)})
            {
                const auto [px, py] = at(u, v);
                m_box.Add(px, py);
            }
            m_bFont = true;
        }
        auto moveTo = [&](double u)
        {
            const auto [px, py] = at(u, 0);
            MoveTo(px, py);
        };
        auto lineTo = [&](double u)
        {
            const auto [px, py] = at(u, 0);
            LineTo(px, py);
        };
        moveTo(0);
        lineTo(dGapFrom);
        if (dGapTo < dLength)
        {
            moveTo(dGapTo);
            lineTo(dLength);
        }
        m_content += "S\n";
        QPDFObjectHandle endings = m_annot.getKey("/LE");
        if (endings.isArray() && endings.getArrayNItems() == 2)
        {
            // An ending is six line widths long, but at most half the line, so that the two do not
            // overlap. The start gets a negative size, because there the outward direction is the
            // line's reverse.
            const double dSize = std::min(6 * m_dWidth, dLength / 2);
            // Outlines of endings are solid even on a dashed line, and the fill colour is set once
            // for both.
            m_content += "[] 0 d\n" + ColourOperator(m_interior, true);
            Ending(endings.getArrayItem(0), 0, -dSize, at);
            Ending(endings.getArrayItem(1), dLength, dSize, at);
        }
        if (dLeader != 0)
        {
            const double dSign = dLeader > 0 ? 1 : -1;
            // A leader line starts at the offset from the given end point and passes the shifted
            // line by the extension. With /LL 10, /LLO 2 and /LLE 3 it runs from 2 to 15, the line
            // itself lying at 12; a negative /LL mirrors this.
            const double dFrom = dSign * dOffset, dTo = dShift + dSign * std::fabs(dExtension);
            // The index steps through the coordinates in pairs: 0 is the start of the line, 2 its
            // end.
            for (int i = 0; i < 4; i += 2)
            {
                MoveTo(l[i] + nx * dFrom, l[i + 1] + ny * dFrom);
                LineTo(l[i] + nx * dTo, l[i + 1] + ny * dTo);
                m_content += "S\n";
            }
        }
        m_content += caption;
    }

    // A line ending at x on the line, its size signed to point away from the line; at maps the line's own
    // space onto the page.
    template <typename At> void Ending(QPDFObjectHandle style, double x, double dSize, const At& at)
    {
        // A name that matches no branch, /None among them, draws nothing.
        if (!style.isName())
            return;
        const std::string name = style.getName();
        const double h = std::fabs(dSize) / 2;
        auto moveTo = [&](double u, double v)
        {
            const auto [px, py] = at(u, v);
            MoveTo(px, py);
        };
        auto lineTo = [&](double u, double v)
        {
            const auto [px, py] = at(u, v);
            LineTo(px, py);
        };
        // The caller has already written the fill colour. This only chooses between closing with
        // fill and stroke, and closing with stroke alone.
        const bool bFill = !ColourOperator(m_interior, true).empty();
        const char* close = bFill ? "b\n" : "s\n";
        if (name == "/Square")
        {
            // The shape reaches back from the end over the line: at x = 100 with size 6 it spans
            // 94 to 100, and at the start, x = 0 with size -6, it spans 0 to 6.
            moveTo(x, h);
            lineTo(x - dSize, h);
            lineTo(x - dSize, -h);
            lineTo(x, -h);
            m_content += close;
        }
        else if (name == "/Diamond")
        {
            moveTo(x, 0);
            lineTo(x - dSize / 2, h);
            lineTo(x - dSize, 0);
            lineTo(x - dSize / 2, -h);
            m_content += close;
        }
        else if (name == "/Circle")
        {
            const double k = 0.5522847498 * h;
            // The centre lies half a size back from the end, so the circle touches the end of the
            // line. The radius h is positive for both signs of dSize.
            const double cx = x - dSize / 2;
            auto curveTo = [&](double u1, double v1, double u2, double v2, double u3, double v3)
            {
                const auto [ax, ay] = at(u1, v1);
                const auto [bx, by] = at(u2, v2);
                const auto [cx3, cy3] = at(u3, v3);
                CurveTo(ax, ay, bx, by, cx3, cy3);
            };
            moveTo(cx + h, 0);
            curveTo(cx + h, k, cx + k, h, cx, h);
            curveTo(cx - k, h, cx - h, k, cx - h, 0);
            curveTo(cx - h, -k, cx - k, -h, cx, -h);
            curveTo(cx + k, -h, cx + h, -k, cx + h, 0);
            m_content += close;
        }
        else if (name == "/OpenArrow" || name == "/ClosedArrow" || name == "/ROpenArrow" ||
                 name == "/RClosedArrow")
        {
            // The reversed arrows have their back on the far side of the end, so they open away
            // from the line.
            const double dBack = name[1] == 'R' ? -dSize : dSize;
            // Each arm makes an angle of 30 degrees with the line: for a size of 6 the arms end
            // about 3.46 to either side.
            const double dHalf = std::tan(kPi / 6) * std::fabs(dSize);
            moveTo(x - dBack, dHalf);
            lineTo(x, 0);
            lineTo(x - dBack, -dHalf);
            // An open arrow is stroked as two arms. The closed one uses the operator that also
            // draws the third side and fills it if there is a colour.
            m_content += name.find("Open") != std::string::npos ? "S\n" : close;
        }
        else if (name == "/Butt")
        {
            moveTo(x, h);
            lineTo(x, -h);
            m_content += "S\n";
        }
        else if (name == "/Slash")
        {
            // A stroke through the end of the line at 60 degrees to it, h to each side, so its
            // whole length is the size.
            moveTo(x + h * std::cos(kPi / 3), h * std::sin(kPi / 3));
            lineTo(x - h * std::cos(kPi / 3), -h * std::sin(kPi / 3));
            m_content += "S\n";
        }
    }

    void Path(const std::vector<double>& v, bool bClosed)
    {
        // Two points, four numbers, are the least that gives a segment.
        if (v.size() < 4)
            return;
        Style(bClosed);
        // An open path is not filled, so without a stroke it would be invisible. Returning before
        // MoveTo() leaves m_box empty, and Make() reports that nothing was drawn.
        if (!bClosed && (!m_bStroke || m_dWidth <= 0))
            return;
        MoveTo(v[0], v[1]);
        // A coordinate left without its partner at the end of the array is ignored.
        for (std::size_t i = 2; i + 2 <= v.size(); i += 2)
            LineTo(v[i], v[i + 1]);
        Paint(bClosed);
        QPDFObjectHandle endings = m_annot.getKey("/LE");
        if (bClosed || !endings.isArray() || endings.getArrayNItems() != 2)
            return;
        // Each end in the space of its own segment, as a line's.
        m_content += "[] 0 d\n" + ColourOperator(m_interior, true);
        // The index of the last vertex: six numbers are three vertices, so 2.
        const std::size_t nLast = v.size() / 2 - 1;
        auto ending = [&](std::size_t nFrom, std::size_t nTo, QPDFObjectHandle style, bool bStart)
        {
            const double ox = v[2 * nFrom], oy = v[2 * nFrom + 1];
            const double dx = v[2 * nTo] - ox, dy = v[2 * nTo + 1] - oy;
            const double dLength = std::hypot(dx, dy);
            // Vertices that coincide give no direction, and the ending is left out. The negated
            // comparison also catches a length that is not a number.
            if (!(dLength > 0) || !std::isfinite(dLength))
                return;
            const double ux = dx / dLength, uy = dy / dLength;
            // The same mapping as in Line(), with the origin at the first vertex of the segment
            // and the normal (-uy, ux) written out.
            const auto at = [&](double x, double y)
            { return std::make_pair(ox + ux * x - uy * y, oy + uy * x + ux * y); };
            const double dSize = std::min(6 * m_dWidth, dLength / 2);
            Ending(style, bStart ? 0 : dLength, bStart ? -dSize : dSize, at);
        };
        // The start ending uses the first segment and sits at 0 on it; the other uses the last
        // segment and sits at its full length. Each is limited by half of its own segment, so a
        // short segment gets a small ending.
        ending(0, 1, endings.getArrayItem(0), true);
        ending(nLast - 1, nLast, endings.getArrayItem(1), false);
    }

    // A note's, an attachment's or a sound's icon by its name (a name not known draws nothing): a note's at
    // its own size at the rectangle's top left corner, the others filling the rectangle. The colour, where
    // given, is the icon's ground.
    template <std::size_t N> void IconAnnotation(const Icon (&icons)[N], const char* fallback, bool bScaled)
    {
        // The fallback is for a missing name. A name that is given but not in the table leaves
        // icon null, and nothing is drawn.
        QPDFObjectHandle name = m_annot.getKey("/Name");
        const std::string wanted = name.isName() ? name.getName() : std::string(fallback);
        const Icon* icon = nullptr;
        for (const Icon& candidate : icons)
        {
            if (wanted == candidate.m_name)
                icon = &candidate;
        }
        const double sx = bScaled ? (m_rect.m_x1 - m_rect.m_x0) / 24 : 1;
        const double sy = bScaled ? (m_rect.m_y1 - m_rect.m_y0) / 24 : 1;
        if (!icon || !(sx > 0) || !(sy > 0))
            return;
        // A note's icon hangs from the top edge, 24 points square whatever the rectangle's height.
        // It may reach beyond the rectangle, which Finish() then enlarges.
        const double ox = m_rect.m_x0, oy = bScaled ? m_rect.m_y0 : m_rect.m_y1 - 24;
        // The icon's path is written in its own units under the cm operator and does not pass
        // through Point(), so its extent on the page is entered here.
        m_box.Add(ox, oy);
        m_box.Add(ox + 24 * sx, oy + 24 * sy);
        m_content += PdfRealText(sx) + " 0 0 " + PdfRealText(sy) + ' ' + PdfRealText(ox) + ' ' +
                     PdfRealText(oy) + " cm\n";
        // The ground is painted before the lines, as it would otherwise cover them.
        const std::string ground = ColourOperator(m_colour, true);
        if (!ground.empty())
            m_content += ground + RoundedRect(1, 1, 23, 23, 3) + "f\n";
        // The line width is in icon units too, so it grows with a scaled icon. The cm operator
        // stays in force up to the Q that Finish() appends.
        m_content += "0.6 G 1.8 w 1 J 1 j\n" + IconPath(icon->m_path) + "S\n";
    }

    // A stamp's standard words in a frame, drawn in a box they fit at their own width and stretched onto the
    // rectangle.
    void Stamp()
    {
        QPDFObjectHandle name = m_annot.getKey("/Name");
        // The last entry of the table, the draft, stands for a missing or unknown name, so the
        // order of kStamps matters: further stamps have to go before it.
        const StampLook* look = &kStamps[std::size(kStamps) - 1];
        for (const StampLook& candidate : kStamps)
        {
            if (name.isName() && name.getName() == candidate.m_name)
                look = &candidate;
        }
        const double w = m_rect.m_x1 - m_rect.m_x0, h = m_rect.m_y1 - m_rect.m_y0;
        if (!(w > 0) || !(h > 0))
            return;
        // The stamp is laid out 50 units high. The font size makes the capitals 55% of that: 27.5
        // / 0.729, about 37.7.
        const double dHeight = 50, dSize = dHeight * 0.55 / kCapHeight;
        const double dText = TextWidth(look->m_text, dSize, look->m_bBold);
        // Leaves 0.3 of the height, 15 units, on either side of the words, so a longer text makes
        // a wider box and not smaller letters.
        const double dWidth = dText + 0.6 * dHeight;
        const double dBorder = (look->m_bBold ? 0.08 : 0.07) * dHeight;
        static const std::vector<double> colours[] = {
            {0, 0.298, 0.431}, {0.749, 0, 0}, {0.212, 0.212, 0.212}};
        // m_nColour is the index into this array, so a value outside 0 to 2 in kStamps would read
        // past it.
        const std::vector<double>& colour = colours[look->m_nColour];
        m_box.Add(m_rect.m_x0, m_rect.m_y0);
        m_box.Add(m_rect.m_x1, m_rect.m_y1);
        // The two scales are independent, so the words are stretched where the rectangle's
        // proportions differ from the box's. Frame and text are in box units, which is why the
        // rectangle was entered into m_box directly.
        m_content += PdfRealText(w / dWidth) + " 0 0 " + PdfRealText(h / dHeight) + ' ' +
                     PdfRealText(m_rect.m_x0) + ' ' + PdfRealText(m_rect.m_y0) + " cm\n" +
                     ColourOperator(colour, false) + ColourOperator(colour, true) + PdfRealText(dBorder) +
                     " w\n" +
                     RoundedRect(dBorder / 2 + 1, dBorder / 2 + 1, dWidth - dBorder / 2 - 1,
                                 dHeight - dBorder / 2 - 1, 0.15 * dHeight) +
                     "S\nBT /" + (look->m_bBold ? "HeBo " : "Helv ") + PdfRealText(dSize) + " Tf " +
                     PdfRealText((dWidth - dText) / 2) + ' ' + PdfRealText(0.27 * dHeight) + " Td " +
                     PdfString(look->m_text) + " Tj ET\n";
        m_bFont = true;
    }

    // A free text as poppler draws it: its contents in the font its default appearance names (the form's font
    // of that name, else Helvetica), at its size and colour, wrapped within twice the border's width; the
    // border in the text's colour around the colour, where given, as ground. Callout lines and the rectangle
    // differences are not drawn, nor rich text.
    void FreeText()
    {
        double dSize = 0;
        std::vector<double> textColour;
        std::string fontName;
        QPDFObjectHandle da = m_annot.getKey("/DA");
        ReadDefaultAppearance(da.isString() ? da.getUTF8Value() : std::string(), fontName, dSize, textColour);
        // Size 0 is the viewers' automatic size, which they take as 10.
        dSize = dSize > 0 ? std::min(dSize, 1000.0) : 10;
        const TextFont font = FormFont(m_pdf, fontName);
        std::string fill = ColourOperator(textColour, true), stroke = ColourOperator(textColour, false);
        // A default appearance without a usable colour gives black, written out for both uses
        // because the border takes the text's colour.
        if (fill.empty())
        {
            fill = "0 g\n";
            stroke = "0 G\n";
        }
        const double x0 = m_rect.m_x0, y0 = m_rect.m_y0, x1 = m_rect.m_x1, y1 = m_rect.m_y1;
        if (!(x1 > x0) || !(y1 > y0))
            return;
        // The box is the whole rectangle whatever is drawn, so a free text without contents still
        // gets its ground and border.
        m_box.Add(x0, y0);
        m_box.Add(x1, y1);
        const double b = m_dWidth;
        const std::string ground = ColourOperator(m_colour, true);
        if (!ground.empty() || b > 0)
        {
            // The rectangle is moved in by half the border, so the stroke stays inside. Colour,
            // width and dash precede it, and the operator depends on what there is: S for a border
            // alone, B for both, f for the ground alone.
            m_content += (b > 0 ? stroke + PdfRealText(b) + " w\n" + m_dash : std::string()) + ground +
                         PdfRealText(x0 + b / 2) + ' ' + PdfRealText(y0 + b / 2) + ' ' +
                         PdfRealText(x1 - x0 - b) + ' ' + PdfRealText(y1 - y0 - b) + " re\n" +
                         (ground.empty() ? "S\n"
                          : b > 0        ? "B\n"
                                         : "f\n");
        }
        // Lines from the breaks in the text, then wherever the next word would pass the border's inset (a
        // word wider than a whole line where it reaches it); no more than the rectangle can show.
        const double dInset = 2 * b, dAvailable = x1 - x0 - 2 * dInset;
        // With a border of 1 the inset is 2, so a rectangle 100 wide has 96 for text. Where
        // nothing is left inside, the border and ground stand alone.
        if (!(dAvailable > 0) || !(y1 - y0 > 2 * dInset))
            return;
        // Clips the text to the area inside the inset. The clip holds until the Q from Finish(),
        // so it has to come after the border is painted.
        m_content += PdfRealText(x0 + dInset) + ' ' + PdfRealText(y0 + dInset) + ' ' +
                     PdfRealText(dAvailable) + ' ' + PdfRealText(y1 - y0 - 2 * dInset) + " re W n\n";
        const std::string text = WinAnsiText(m_annot.getKey("/Contents"));
        // Bounds the wrapping for long contents in a small rectangle: 50 points of height at size
        // 12 allow 4 + 1 = 5 lines.
        const std::size_t nMaxLines =
            std::min(text.size() + 1, static_cast<std::size_t>(std::max(0.0, (y1 - y0) / dSize)) + 1);
        const double dSpace = font.Width(" ", dSize);
        std::vector<std::string> lines;
        std::string line;
        double dLine = 0;
        const auto breakLine = [&]()
        {
            lines.push_back(line);
            line.clear();
            dLine = 0;
        };
        // The loop runs once more with i at the end of the text, which stores the last line
        // through the same branch as a line break.
        for (std::size_t i = 0; i <= text.size() && lines.size() < nMaxLines;)
        {
            if (i == text.size() || text[i] == '\r' || text[i] == '\n')
            {
                breakLine();
                // A carriage return followed by a line feed is one break. At the end of the text
                // the step of 1 takes i past it and ends the loop.
                i += i + 1 < text.size() && text.compare(i, 2, "\r\n") == 0 ? 2 : 1;
                continue;
            }
            std::size_t nEnd = text.find_first_of(" \r\n", i);
            // A word takes its one trailing blank with it, so further blanks form words of their
            // own and spacing within a line is kept. A line break is left for the next pass.
            nEnd = nEnd == std::string::npos ? text.size() : nEnd + (text[nEnd] == ' ' ? 1 : 0);
            const std::string word = text.substr(i, nEnd - i);
            const double dWord = font.Width(word, dSize);
            // The width without the trailing blank decides on the fit, so that a word which just
            // fits is not moved to the next line for the sake of a blank nobody sees.
            const double dInk = dWord - (word.back() == ' ' ? dSpace : 0);
            i = nEnd;
            if (!line.empty() && dLine + dInk > dAvailable)
                breakLine();
            // A line that still holds text has room for the word, as the test above would
            // otherwise have broken it. Past this branch the line is therefore empty and the word
            // is wider than a whole line.
            if (!line.empty() || dInk <= dAvailable)
            {
                line += word;
                dLine += dWord;
                continue;
            }
            for (char c : word)
            {
                const double dChar = font.Width(std::string(1, c), dSize);
                // The non-empty test puts at least one character on each line, without which a
                // character wider than the line would break endlessly. A blank is not carried over
                // to start a line.
                if (!line.empty() && c != ' ' && dLine + dChar > dAvailable)
                    breakLine();
                line += c;
                dLine += dChar;
            }
        }
        // Splitting one long word can pass the limit within a single turn of the loop, so the
        // surplus is cut here.
        lines.resize(std::min(lines.size(), nMaxLines));
        QPDFObjectHandle quadding = m_annot.getKey("/Q");
        const int nQuadding = quadding.isInteger() ? quadding.getIntValueAsInt() : 0;
        m_content += "BT " + font.m_key + ' ' + PdfRealText(dSize) + " Tf\n" + fill;
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            std::string shown = lines[i];
            // Trailing blanks would shift a centred or right-aligned line to the left, so they are
            // removed before it is measured.
            while (!shown.empty() && shown.back() == ' ')
                shown.pop_back();
            const double dWidth = font.Width(shown, dSize);
            const double x = x0 + dInset +
                             (nQuadding == 1   ? (dAvailable - dWidth) / 2
                              : nQuadding == 2 ? dAvailable - dWidth
                                               : 0);
            // The first line's top at the inset: its descent below the baseline taken as it is drawn.
            const double y = y1 - dInset - font.m_dDescent * dSize - dSize * static_cast<double>(i + 1);
            // Tm sets the position outright, so each line is placed without regard to the one
            // before. For a top edge at 100, a border of 1 and Helvetica at size 10, the first
            // baseline is 100 - 2 + 2.07 - 10 = 90.07 and the next is at 80.07.
            m_content +=
                "1 0 0 1 " + PdfRealText(x) + ' ' + PdfRealText(y) + " Tm " + PdfString(shown) + " Tj\n";
        }
        m_content += "ET\n";
        // A font of the form goes into the resources under the name just written. Otherwise the
        // name is /Helv, which m_bFont makes Finish() provide.
        if (font.m_dict.isInitialized())
            m_fonts.emplace_back(font.m_key, font.m_dict);
        else
            m_bFont = true;
    }

    void Ink()
    {
        QPDFObjectHandle strokes = m_annot.getKey("/InkList");
        if (!strokes.isArray() || !StrokeStyle(m_dWidth))
            return;
        // Round caps also make a stroke of no length visible, on which the dot for a single point
        // depends.
        m_content += m_dash + "1 J 1 j\n";
        std::size_t nPoints = 0;
        for (QPDFObjectHandle stroke : strokes.aitems())
        {
            // The allowance is shared by the strokes and counted in numbers, two to a point. Once
            // it is spent the limit is 0, Numbers() returns nothing and further strokes are
            // skipped.
            const std::vector<double> v = Numbers(stroke, kMaxPoints - std::min(nPoints, kMaxPoints));
            nPoints += v.size();
            if (v.size() < 2)
                continue;
            MoveTo(v[0], v[1]);
            // A single point is drawn as a dot.
            if (v.size() < 4)
                LineTo(v[0], v[1]);
            for (std::size_t i = 2; i + 2 <= v.size(); i += 2)
                LineTo(v[i], v[i + 1]);
            m_content += "S\n";
        }
    }

    // The form drawn in the page's own space over a box that holds the drawing and the rectangle: the
    // annotation's rectangle becomes that box, so that the flattening places the form as it stands.
    void Finish()
    {
        // The margin is put around the drawing alone, and the original rectangle is added after
        // it, so the annotation's area does not shrink and is not widened without need.
        Box box = m_box;
        box.Add(m_box.m_x0 - m_dMargin, m_box.m_y0 - m_dMargin);
        box.Add(m_box.m_x1 + m_dMargin, m_box.m_y1 + m_dMargin);
        box.Add(m_rect.m_x0, m_rect.m_y0);
        box.Add(m_rect.m_x1, m_rect.m_y1);
        // A box of no width or height could not be mapped onto the rectangle.
        if (box.m_x1 - box.m_x0 < 1)
            box.Add(box.m_x0 + 1, box.m_y0);
        if (box.m_y1 - box.m_y0 < 1)
            box.Add(box.m_x0, box.m_y0 + 1);
        QPDFObjectHandle rect =
            QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(box.m_x0, box.m_y0, box.m_x1, box.m_y1));
        double dOpacity = 1;
        // An opacity of 1, or a value that is missing or out of range, needs no graphics state and
        // is left out.
        const bool bOpacity = m_annot.getKey("/CA").getValueAsNumber(dOpacity) && std::isfinite(dOpacity) &&
                              dOpacity >= 0 && dOpacity < 1;
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        std::string state;
        if (bOpacity || m_bMultiply)
        {
            QPDFObjectHandle gs = QPDFObjectHandle::newDictionary();
            gs.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
            if (m_bMultiply)
                gs.replaceKey("/BM", QPDFObjectHandle::newName("/Multiply"));
            if (bOpacity)
            {
                // PDF keeps separate opacities for strokes, /CA, and for fills and text, /ca. An
                // annotation's single value applies to both.
                gs.replaceKey("/CA", QPDFObjectHandle::newReal(dOpacity, 4));
                gs.replaceKey("/ca", QPDFObjectHandle::newReal(dOpacity, 4));
            }
            QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
            states.replaceKey("/GS0", gs);
            resources.replaceKey("/ExtGState", states);
            state = "/GS0 gs\n";
        }
        if (m_bFont)
        {
            QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
            // Both faces are added whichever one the content uses, so the drawing methods need to
            // set just one flag. They are standard fonts, named without being embedded.
            for (const auto& [key, face] :
                 {std::make_pair("/Helv", "/Helvetica"), std::make_pair("/HeBo", "/Helvetica-Bold")})
            {
                QPDFObjectHandle font = QPDFObjectHandle::newDictionary();
                font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
                font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
                font.replaceKey("/BaseFont", QPDFObjectHandle::newName(face));
                font.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
                fonts.replaceKey(key, font);
            }
            resources.replaceKey("/Font", fonts);
        }
        for (const auto& [key, font] : m_fonts)
        {
            // Adds to the /Font dictionary built above, or makes one where m_bFont was not set.
            // The handle refers to the dictionary in resources, so the change shows there.
            QPDFObjectHandle fonts = resources.getKey("/Font");
            if (!fonts.isDictionary())
            {
                fonts = QPDFObjectHandle::newDictionary();
                resources.replaceKey("/Font", fonts);
            }
            fonts.replaceKey(key, font);
        }
        // The q and Q enclose the scaling, clipping and colours that the drawing methods leave
        // open.
        QPDFObjectHandle form = m_pdf.newStream("q\n" + state + m_content + "Q\n");
        QPDFObjectHandle dict = form.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        // /BBox and the new /Rect have the same coordinates and the form has no /Matrix, so
        // placing it neither scales nor moves it. This is what allows the content to be written in
        // page coordinates.
        dict.replaceKey("/BBox", rect);
        dict.replaceKey("/Resources", resources);
        QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
        ap.replaceKey("/N", form);
        m_annot.replaceKey("/AP", ap);
        // The appearance is now a single stream, with no states for /AS to choose from.
        m_annot.removeKey("/AS");
        m_annot.replaceKey("/Rect", rect);
    }

    QPDF& m_pdf;
    // A qpdf handle refers to the object and does not copy it, so what Finish() changes here is
    // changed in the document.
    QPDFObjectHandle m_annot;
    Box m_rect;
    Box m_box;
    // From /C: the stroke's colour for shapes and lines, the fill for highlights, and the ground
    // for icons and free text. Empty leaves the initial black or no ground.
    std::vector<double> m_colour;
    std::vector<double> m_interior;
    bool m_bStroke = true;
    double m_dWidth = 1;
    // How far strokes may reach beyond m_box, which holds just their middle lines.
    double m_dMargin = 0;
    bool m_bMultiply = false;
    bool m_bFont = false;
    std::vector<std::pair<std::string, QPDFObjectHandle>> m_fonts; // the form's fonts used, by name
    // Counts what passes through Point(); the zigzag under squiggly text is limited by it across
    // its quadrilaterals.
    std::size_t m_nPoints = 0;
    std::string m_dash;
    std::string m_content;
};

} // namespace

// Works in a fixed order: list the groups, settle their states, strip the entries those states
// were read from, then empty hidden forms and rewrite the membership dictionaries by the settled
// states. ReadyAnnotationsForPrint needs the resulting hidden groups, including those appended
// here, as the rewritten dictionaries name them.
std::vector<std::pair<QPDFObjGen, bool>> ReadyPrintedLayers(QPDF& pdf)
{
    std::vector<std::pair<QPDFObjGen, bool>> layers;
    QPDFObjectHandle properties = pdf.getRoot().getKey("/OCProperties");
    QPDFObjectHandle groups = properties.isDictionary() ? properties.getKey("/OCGs") : QPDFObjectHandle();
    if (!groups.isInitialized() || !groups.isArray())
        return layers;
    QPDFObjectHandle config = properties.getKey("/D");
    // An empty dictionary lets the reads below go through with the defaults: groups on, and the
    // intent /View.
    if (!config.isDictionary())
        config = QPDFObjectHandle::newDictionary();
    const bool bBaseOff = IsName(config.getKey("/BaseState"), "/OFF");
    // Gives each group's position, which is the same in layers and objects; the two have to grow
    // together.
    std::map<QPDFObjGen, std::size_t> index;
    std::vector<QPDFObjectHandle> objects;
    for (QPDFObjectHandle group : groups.aitems())
    {
        if (layers.size() >= kMaxLayers)
            break;
        // The emplace comes last in the condition, so only a usable group takes a position. It
        // fails for a group listed twice, which keeps its first place.
        if (!group.isIndirect() || !group.isDictionary() ||
            !index.emplace(group.getObjGen(), layers.size()).second)
            continue;
        layers.emplace_back(group.getObjGen(), bBaseOff);
        objects.push_back(group);
    }
    // Sets the state of the listed groups that fnTakes accepts. Groups that /OCGs does not list
    // are ignored, since they have no place in the result.
    auto setHidden =
        [&](QPDFObjectHandle list, bool bHidden, const std::function<bool(QPDFObjectHandle)>& fnTakes)
    {
        if (!list.isArray())
            return;
        for (QPDFObjectHandle group : list.aitems())
        {
            if (!group.isIndirect())
                continue;
            const auto it = index.find(group.getObjGen());
            if (it != index.end() && fnTakes(objects[it->second]))
                layers[it->second].second = bHidden;
        }
    };
    const auto any = [](QPDFObjectHandle) { return true; };
    // /ON comes before /OFF, so a group named in both ends up hidden.
    setHidden(config.getKey("/ON"), false, any);
    setHidden(config.getKey("/OFF"), true, any);
    // The configuration's automatic states for printing: each group named takes its print state.
    QPDFObjectHandle automatic = config.getKey("/AS");
    if (automatic.isArray())
    {
        for (QPDFObjectHandle entry : automatic.aitems())
        {
            if (!entry.isDictionary() || !IsName(entry.getKey("/Event"), "/Print") ||
                !NamesHold(entry.getKey("/Category"), "/Print"))
                continue;
            // Two passes, one for each state. A group without a print state is accepted by neither
            // and keeps what the configuration gave it.
            setHidden(entry.getKey("/OCGs"), false, [](QPDFObjectHandle g) { return PrintState(g) == 1; });
            setHidden(entry.getKey("/OCGs"), true, [](QPDFObjectHandle g) { return PrintState(g) == 0; });
        }
    }
    // A group meant for viewing only is never printed; one of an intent the configuration does not take is
    // no optional content at all.
    const std::set<std::string> intents = NamesOf(config.getKey("/Intent"), "/View");
    for (std::size_t i = 0; i < layers.size(); ++i)
    {
        QPDFObjectHandle group = objects[i];
        // An OFF print state hides the group even where no /AS entry names it.
        if (PrintState(group) == 0)
            layers[i].second = true;
        const std::set<std::string> own = NamesOf(group.getKey("/Intent"), "/View");
        const bool bTaken =
            intents.count("/All") ||
            std::any_of(own.begin(), own.end(), [&](const std::string& s) { return intents.count(s) > 0; });
        // Comes after the print state and overrides it: with the configuration at /View, a group
        // of intent /Design is shown even if it was switched off.
        if (!bTaken)
            layers[i].second = false;
        // Removed only now, as PrintState() and the intents were read from these entries up to
        // this point.
        group.removeKey("/Usage");
        group.removeKey("/Intent");
    }
    std::set<QPDFObjGen> hidden;
    for (const auto& [og, bHidden] : layers)
    {
        if (bHidden)
            hidden.insert(og);
    }
    // The list is taken before new groups are made, so the loops below go over the document's own
    // objects.
    const std::vector<QPDFObjectHandle> all = pdf.getAllObjects();
    // A form in a hidden layer draws nothing: some readers draw it all the same, as they do not take the
    // layer of a form (they do that of marked content and of pictures).
    std::map<QPDFObjGen, bool> judged; // membership dictionaries that many forms share, judged once
    for (QPDFObjectHandle object : all)
    {
        if (!object.isStream())
            continue;
        QPDFObjectHandle dict = object.getDict();
        QPDFObjectHandle oc = dict.getKey("/OC");
        if (!oc.isDictionary() || !IsName(dict.getKey("/Subtype"), "/Form"))
            continue;
        bool bHidden = false;
        // A direct dictionary has no object number to remember its result by, so it is judged each
        // time it is met.
        if (!oc.isIndirect())
            bHidden = HiddenByLayer(oc, hidden);
        else if (const auto it = judged.find(oc.getObjGen()); it != judged.end())
            bHidden = it->second;
        else
            bHidden = judged[oc.getObjGen()] = HiddenByLayer(oc, hidden);
        if (bHidden)
            object.replaceStreamData(std::string(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
    // Membership dictionaries made plain: each names one group of its own, printed or not as the dictionary
    // is judged, since readers differ in what they take of them (some evaluate no expressions).
    QPDFObjectHandle printed, unprinted;
    std::set<QPDFObjGen> plain;
    // An indirect dictionary can be reached from several places, so plain records those already
    // done.
    auto makePlain = [&](QPDFObjectHandle oc)
    {
        if (!oc.isDictionary() || !IsName(oc.getKey("/Type"), "/OCMD") ||
            (oc.isIndirect() && !plain.insert(oc.getObjGen()).second))
            return;
        // Judged before it is rewritten, as the outcome depends on the /VE, /OCGs and /P that are
        // replaced below.
        const bool bHidden = HiddenByLayer(oc, hidden);
        QPDFObjectHandle& group = bHidden ? unprinted : printed;
        if (!group.isInitialized())
        {
            QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
            dict.replaceKey("/Type", QPDFObjectHandle::newName("/OCG"));
            dict.replaceKey("/Name", QPDFObjectHandle::newString(bHidden ? "Not printed" : "Printed"));
            group = pdf.makeIndirectObject(dict);
            layers.emplace_back(group.getObjGen(), bHidden);
            // Keeps the set in step with layers, so that a dictionary already rewritten to name
            // this group would be judged the same again.
            if (bHidden)
                hidden.insert(group.getObjGen());
        }
        // An expression left in place would take precedence over the group. With one group and
        // /AnyOn, the dictionary is shown exactly when that group is.
        oc.removeKey("/VE");
        oc.replaceKey("/OCGs", group);
        oc.replaceKey("/P", QPDFObjectHandle::newName("/AnyOn"));
    };
    // Written in other objects, a dictionary is found as deep as a page's own resources hold one (the page,
    // its resources, their properties, the dictionary).
    const std::function<void(QPDFObjectHandle, int)> plainWithin = [&](QPDFObjectHandle dict, int nDepth)
    {
        makePlain(dict);
        if (nDepth >= 3)
            return;
        for (const std::string& key : dict.getKeys())
        {
            QPDFObjectHandle value = dict.getKey(key);
            // Indirect values are skipped, since the loop over the document's objects comes to
            // them by itself. This also keeps reference cycles out of the recursion.
            if (value.isDictionary() && !value.isIndirect())
                plainWithin(value, nDepth + 1);
        }
    };
    for (QPDFObjectHandle object : all)
    {
        QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
        if (dict.isDictionary())
            plainWithin(dict, 0);
    }
    return layers;
}

namespace
{
// A widget's background and border over the box, then a clip to the inside of the border, whose width is
// given back; empty for an empty box.
std::string FrameOf(QPDFObjectHandle widget, double x0, double y0, double dx, double dy, double& dBorder)
{
    dBorder = 0;
    QPDFObjectHandle mk = widget.getKey("/MK");
    if (!mk.isDictionary())
        mk = QPDFObjectHandle::newDictionary();
    // An empty box is the one case with an empty result, and callers take it to mean that there is
    // nothing to draw. Even a widget without border or ground otherwise gives a q and Q pair.
    if (!(dx > 0) || !(dy > 0))
        return std::string();
    const std::vector<double> background = Numbers(mk.getKey("/BG"), 4);
    std::vector<double> colour = Numbers(mk.getKey("/BC"), 4);
    // A border without a colour of its own takes the background's. With neither, no operator
    // results and the border is not drawn.
    if (colour.empty())
        colour = background;
    auto p = [](double x, double y) { return PdfRealText(x) + ' ' + PdfRealText(y) + ' '; };
    // The frame's colours and dash are enclosed, while the clip at the end is written after the Q
    // so that it stays in force for the content that follows.
    std::string out = "q\n";
    const std::string ground = ColourOperator(background, true);
    if (!ground.empty())
        out += ground + p(x0, y0) + p(dx, dy) + "re f\n";
    // The border as the border style gives it, else as the border array does; neither, none.
    double w = 0;
    std::string style = "/S";
    std::vector<double> dash;
    QPDFObjectHandle bs = widget.getKey("/BS");
    QPDFObjectHandle border = widget.getKey("/Border");
    if (bs.isDictionary())
    {
        // A border style without a width means 1; a missing /BS and /Border means no border at
        // all.
        w = 1;
        double d = 1;
        if (bs.getKey("/W").getValueAsNumber(d) && std::isfinite(d))
            w = d;
        QPDFObjectHandle s = bs.getKey("/S");
        // Any other style name is drawn as solid, the default.
        if (s.isName() &&
            (s.getName() == "/D" || s.getName() == "/B" || s.getName() == "/I" || s.getName() == "/U"))
            style = s.getName();
        if (style == "/D")
        {
            dash = Numbers(bs.getKey("/D"), 16);
            if (dash.empty() || std::any_of(dash.begin(), dash.end(), [](double v) { return v < 0; }))
                dash.assign(1, 3);
        }
    }
    else if (border.isArray() && (border.getArrayNItems() == 3 || border.getArrayNItems() == 4))
    {
        const std::vector<double> values = Numbers(border, 3);
        if (values.size() == 3)
            w = values[2];
        if (border.getArrayNItems() == 4)
        {
            dash = Numbers(border.getArrayItem(3), 16);
            if (!dash.empty() && std::all_of(dash.begin(), dash.end(), [](double v) { return v >= 0; }))
                style = "/D";
        }
    }
    // At most half the shorter side, so that opposite borders do not cross: in a box of 10 by 20 a
    // width of 12 becomes 5.
    w = std::min(w, std::min(dx, dy) / 2);
    const std::string stroke = ColourOperator(colour, false);
    if (w > 0 && !stroke.empty())
    {
        if (style == "/B" || style == "/I")
        {
            // Lighter and darker halves of the colour, the lighter above and left where it is beveled.
            auto adjusted = [&](bool bLighter)
            {
                std::vector<double> c = colour;
                // In CMYK a higher value is darker, so the direction is reversed for four
                // components. A grey of 0.4 becomes 0.7 when lighter and 0.2 when darker; 0.4 of
                // black ink becomes 0.2 when lighter.
                const bool bUp = (c.size() == 4) != bLighter;
                for (double& v : c)
                    v = bUp ? 0.5 * std::clamp(v, 0.0, 1.0) + 0.5 : 0.5 * std::clamp(v, 0.0, 1.0);
                return ColourOperator(c, true);
            };
            const bool bBeveled = style == "/B";
            // The first polygon covers the left and top edges, the second the bottom and right.
            // They meet along the diagonals of two corners, and for an inset border the shades
            // change places.
            out += adjusted(bBeveled) + p(x0, y0) + "m\n" + p(x0, y0 + dy) + "l\n" + p(x0 + dx, y0 + dy) +
                   "l\n" + p(x0 + dx - w, y0 + dy - w) + "l\n" + p(x0 + w, y0 + dy - w) + "l\n" +
                   p(x0 + w, y0 + w) + "l\nf\n";
            out += adjusted(!bBeveled) + p(x0, y0) + "m\n" + p(x0 + dx, y0) + "l\n" + p(x0 + dx, y0 + dy) +
                   "l\n" + p(x0 + dx - w, y0 + dy - w) + "l\n" + p(x0 + dx - w, y0 + w) + "l\n" +
                   p(x0 + w, y0 + w) + "l\nf\n";
        }
        else
        {
            if (style == "/D")
            {
                out += "[";
                for (double d : dash)
                    out += PdfRealText(d) + ' ';
                out.back() = ']';
                out += " 0 d\n";
            }
            out += PdfRealText(w) + " w\n" + stroke;
            // The underline runs along the bottom edge of the box itself, so half its width falls
            // outside; the full border is moved in by half its width.
            if (style == "/U")
                out += p(x0, y0) + "m\n" + p(x0 + dx, y0) + "l\nS\n";
            else
                out += p(x0 + w / 2, y0 + w / 2) + p(dx - w, dy - w) + "re\nS\n";
        }
    }
    out += "Q\n";
    // Keeps the value or caption off a border that was drawn.
    if (w > 0 && !stroke.empty())
        out += p(x0 + w, y0 + w) + p(dx - 2 * w, dy - 2 * w) + "re W n\n";
    // The width is reported even where no colour let the border be drawn, so placement still
    // allows for it. A negative width from the file counts as 0.
    dBorder = std::max(w, 0.0);
    return out;
}

// Advance widths, in thousandths of the size, of the standard ZapfDingbats face for the codes 32 to 126.
constexpr short kDingbatsWidths[] = {
    278, 974, 961, 974, 980, 719, 789, 790, 791, 690, 960, 939, 549, 855, 911, 933, 911, 945, 974,
    755, 846, 762, 761, 571, 677, 763, 760, 759, 754, 494, 552, 537, 577, 692, 786, 788, 788, 790,
    793, 794, 816, 823, 789, 841, 823, 833, 816, 831, 923, 744, 723, 749, 790, 792, 695, 776, 768,
    792, 759, 707, 708, 682, 701, 826, 815, 789, 789, 707, 687, 696, 689, 786, 787, 713, 791, 785,
    791, 873, 761, 762, 762, 759, 759, 892, 892, 788, 784, 438, 138, 277, 415, 392, 392, 668, 668};
} // namespace

std::string FieldFrame(QPDF& pdf, QPDFObjectHandle widget, const std::string& da, QPDFObjectHandle value,
                       int nQuadding, double x0, double y0, double dx, double dy)
{
    double w = 0;
    const std::string out = FrameOf(widget, x0, y0, dx, dy, w);
    if (out.empty())
        return out;
    // The value, which qpdf sets one point from the left, where viewers set it: two points inside the border,
    // centred in the box, or two points inside the border on the right.
    double dShift = std::max(w, 0.0) + 1;
    std::string fontName;
    double dSize = 0;
    std::vector<double> textColour;
    ReadDefaultAppearance(da, fontName, dSize, textColour);
    // Centring and right alignment need the text's width, which takes a known size. With the
    // automatic size 0 the value stays at the left.
    if ((nQuadding == 1 || nQuadding == 2) && dSize > 0)
    {
        const double dText = FormFont(pdf, fontName).Width(WinAnsiText(value), dSize);
        // In a box 100 wide with a border of 1, a text 40 wide is shifted by 29 when centred and
        // starts at 30. On the right the shift is 56, and the text ends at 97, two points inside
        // the border.
        dShift = nQuadding == 1 ? (dx - dText) / 2 - 1 : dx - std::max(w, 0.0) - 2 - dText - 1;
    }
    // The clip and this shift are not closed here: they act on the value that follows, so whoever
    // uses the string has to enclose both.
    return out + "1 0 0 1 " + PdfRealText(dShift) + " 0 cm\n";
}

bool MakeButtonAppearance(QPDF& pdf, QPDFObjectHandle widget, QPDFObjectHandle value, const std::string& da,
                          bool bRadio)
{
    QPDFObjectHandle ap = widget.getKey("/AP");
    QPDFObjectHandle normal = ap.isDictionary() ? ap.getKey("/N") : QPDFObjectHandle::newNull();
    // A dictionary of states counts as an appearance, even if it lacks the current state.
    if (normal.isStream() || normal.isDictionary())
        return false;
    const std::vector<double> rect = Numbers(widget.getKey("/Rect"), 4);
    if (rect.size() != 4)
        return false;
    // The corners may be given in either order. The appearance is drawn in its own space with the
    // lower left at 0, so just the size matters.
    const double dx = std::abs(rect[2] - rect[0]), dy = std::abs(rect[3] - rect[1]);
    double w = 0;
    std::string content = FrameOf(widget, 0, 0, dx, dy, w);
    if (content.empty())
        return false;
    // The state alone says whether a check box is on; a radio button is on only where its field's value
    // names its state too.
    QPDFObjectHandle state = widget.getKey("/AS");
    bool bOn = state.isName() && state.getName() != "/Off";
    if (bRadio)
        bOn = bOn && value.isName() && value.getName() == state.getName();
    QPDFObjectHandle mk = widget.getKey("/MK");
    QPDFObjectHandle caption = mk.isDictionary() ? mk.getKey("/CA") : QPDFObjectHandle::newNull();
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    auto p = [](double x, double y) { return PdfRealText(x) + ' ' + PdfRealText(y) + ' '; };
    // A radio button without a caption goes on to the dot below. A button that is off takes
    // neither branch and gets its frame alone.
    if (bOn && (caption.isString() || !bRadio))
    {
        // The caption, a check without one, in ZapfDingbats at the appearance's size, else as large as fits
        // inside the border, centred.
        const std::string text = caption.isString() ? caption.getStringValue() : std::string("3");
        double dText = 0;
        for (char ch : text)
        {
            const unsigned char c = static_cast<unsigned char>(ch);
            dText += (c >= 32 && c <= 126 ? kDingbatsWidths[c - 32] : 0) / 1000.0;
        }
        std::string fontName;
        double dSize = 0;
        std::vector<double> colour;
        ReadDefaultAppearance(da, fontName, dSize, colour);
        if (!(dSize > 0))
        {
            // The height inside the border limits the size, and so does the width with 2 points
            // kept free on each side. For a box of 12 by 12 with a border of 1 these are 10 and 6
            // / 0.755, about 7.9, so the size is 7 after rounding down.
            dSize = dy - 2 * w;
            if (dText > 0)
                dSize = std::min(dSize, (dx - 4 - 2 * w) / dText);
            dSize = std::floor(dSize);
        }
        dSize = std::min(dSize, 1000.0);
        std::string fill = ColourOperator(colour, true);
        QPDFObjectHandle font = QPDFObjectHandle::parse("<</Type/Font/Subtype/Type1/BaseFont/ZapfDingbats>>");
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/ZaDb", font);
        resources.replaceKey("/Font", fonts);
        // Centred across by the measured width. The baseline lies 0.4 of the size below the
        // middle: in the box of 12 at size 7 it is at 6 - 2.8 = 3.2.
        content += "BT\n" + (fill.empty() ? std::string("0 g\n") : fill) + "/ZaDb " + PdfRealText(dSize) +
                   " Tf\n1 0 0 1 " + p((dx - dText * dSize) / 2, 0.5 * dy - 0.4 * dSize) + "Tm\n" +
                   PdfString(text) + " Tj\nET\n";
    }
    else if (bOn && mk.isDictionary())
    {
        // A radio button without a caption: a dot in its border colour.
        const std::string fill = ColourOperator(Numbers(mk.getKey("/BC"), 4), true);
        if (!fill.empty())
        {
            // The dot's radius is a fifth of the shorter side, 2.4 in a box of 12. It is filled as
            // four Bézier quarters.
            const double cx = dx / 2, cy = dy / 2, r = 0.2 * std::min(dx, dy), c = 0.55228475 * r;
            content += fill + p(cx + r, cy) + "m\n" + p(cx + r, cy + c) + p(cx + c, cy + r) + p(cx, cy + r) +
                       "c\n" + p(cx - c, cy + r) + p(cx - r, cy + c) + p(cx - r, cy) + "c\n" +
                       p(cx - r, cy - c) + p(cx - c, cy - r) + p(cx, cy - r) + "c\n" + p(cx + c, cy - r) +
                       p(cx + r, cy - c) + p(cx + r, cy) + "c\nf\n";
        }
    }
    QPDFObjectHandle form = pdf.newStream("q\n" + content + "Q\n");
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, dx, dy)));
    dict.replaceKey("/Resources", resources);
    QPDFObjectHandle normalOf = QPDFObjectHandle::newDictionary();
    normalOf.replaceKey("/N", form);
    widget.replaceKey("/AP", normalOf);
    // A single stream now stands for the state the button had, so a later change of /AS would no
    // longer alter what is drawn.
    widget.removeKey("/AS");
    return true;
}

bool MakeAppearanceFromDictionary(QPDF& pdf, QPDFObjectHandle annot)
{
    QPDFObjectHandle ap = annot.getKey("/AP");
    QPDFObjectHandle normal = ap.isDictionary() ? ap.getKey("/N") : QPDFObjectHandle::newNull();
    // An existing appearance is left alone, a dictionary of states included; the maker would
    // otherwise replace /AP as a whole.
    if (normal.isStream() || normal.isDictionary())
        return false;
    return CAppearanceMaker(pdf, annot).Make();
}

void ReadyAnnotationsForPrint(QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages,
                              const std::set<QPDFObjGen>& hiddenLayers)
{
    for (QPDFPageObjectHelper& page : pages)
    {
        QPDFObjectHandle object = page.getObjectHandle();
        QPDFObjectHandle annots = object.getKey("/Annots");
        if (!annots.isArray())
            continue;
        std::vector<QPDFObjectHandle> kept;
        bool bDropped = false;
        for (QPDFObjectHandle annot : annots.aitems())
        {
            // Items that are not dictionaries are passed through, so that rewriting the array for
            // another annotation's sake does not lose them.
            if (!annot.isDictionary())
            {
                kept.push_back(annot);
                continue;
            }
            // With no hidden layers the test is skipped, since /OC could then be judged hidden
            // only through an expression or an off policy. An annotation that is dropped leaves
            // the page's array, while its object is untouched.
            if (!hiddenLayers.empty() && HiddenByLayer(annot.getKey("/OC"), hiddenLayers))
            {
                bDropped = true;
                continue;
            }
            // Kept before it is changed: the handle refers to the same object, so the steps below
            // show in the new array too.
            kept.push_back(annot);
            QPDFObjectHandle ap = annot.getKey("/AP");
            QPDFObjectHandle normal = ap.isDictionary() ? ap.getKey("/N") : QPDFObjectHandle::newNull();
            if (normal.isStream())
            {
                if (annot.hasKey("/AS"))
                    annot.removeKey("/AS");
            }
            else if (!normal.isDictionary())
                MakeAppearanceFromDictionary(pdf, annot);
            else if (!annot.getKey("/AS").isName() && normal.getKeys().size() == 1)
            {
                // Without a state, the only one there is.
                annot.replaceKey("/AS", QPDFObjectHandle::newName(*normal.getKeys().begin()));
            }
        }
        // The array is replaced only where an annotation was dropped, so other pages keep theirs,
        // whether it is direct or shared.
        if (bDropped)
            object.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
    }
}
