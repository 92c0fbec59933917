// A source readied to be copied as it prints (PdfPrintedLook.h): in libquillstone_qpdf.so.

#include "quillstone/compose/PdfPrintedLook.h"

#include "quillstone/compose/PdfObjectGraft.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>

namespace
{
// Each source's layers are listed once; a list past this is cut (no document holds so many).
constexpr std::size_t kMaxLayers = 100000;
// Points of one annotation's geometry taken, and drawn, at most: past them the rest is not drawn.
constexpr std::size_t kMaxPoints = 200000;
constexpr double kPi = 3.14159265358979323846;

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
    if (out.empty())
        out.insert(fallback);
    return out;
}

// A group's print state: 1 ON, 0 OFF, -1 none given.
int PrintState(QPDFObjectHandle group)
{
    QPDFObjectHandle usage = group.getKey("/Usage");
    QPDFObjectHandle print = usage.isDictionary() ? usage.getKey("/Print") : QPDFObjectHandle::newNull();
    QPDFObjectHandle state = print.isDictionary() ? print.getKey("/PrintState") : QPDFObjectHandle::newNull();
    return IsName(state, "/ON") ? 1 : IsName(state, "/OFF") ? 0 : -1;
}

// A visibility expression's value; nBudget bounds the terms evaluated (an expression whose terms refer to
// each other could take ever longer), past which it counts as shown.
bool ShownByExpression(QPDFObjectHandle expression, const std::set<QPDFObjGen>& hidden, int nDepth,
                       int& nBudget)
{
    if (--nBudget < 0)
        return true;
    if (expression.isIndirect() && expression.isDictionary())
        return !hidden.count(expression.getObjGen());
    if (!expression.isArray() || expression.getArrayNItems() < 2 || nDepth > 50)
        return true;
    QPDFObjectHandle op = expression.getArrayItem(0);
    if (IsName(op, "/Not"))
        return !ShownByExpression(expression.getArrayItem(1), hidden, nDepth + 1, nBudget);
    const bool bAnd = IsName(op, "/And");
    if (!bAnd && !IsName(op, "/Or"))
        return true;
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
    if (IsName(oc.getKey("/Type"), "/OCG"))
        return oc.isIndirect() && hidden.count(oc.getObjGen()) > 0;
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
    if (shown.empty())
        return false;
    const auto nShown = std::count(shown.begin(), shown.end(), true);
    QPDFObjectHandle policy = oc.getKey("/P");
    if (IsName(policy, "/AllOn"))
        return nShown != static_cast<long>(shown.size());
    if (IsName(policy, "/AnyOff"))
        return nShown == static_cast<long>(shown.size());
    if (IsName(policy, "/AllOff"))
        return nShown != 0;
    return nShown == 0;
}

std::vector<double> Numbers(QPDFObjectHandle array, std::size_t nMax = kMaxPoints)
{
    std::vector<double> out;
    if (!array.isArray())
        return out;
    for (QPDFObjectHandle item : array.aitems())
    {
        double d = 0;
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
    default:
        return std::string();
    }
}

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
        m_rect.Add(rect[0], rect[1]);
        m_rect.Add(rect[2], rect[3]);
        m_colour = Numbers(m_annot.getKey("/C"), 4);
        m_bStroke = !m_annot.hasKey("/C") || !m_colour.empty();
        m_interior = Numbers(m_annot.getKey("/IC"), 4);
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
        else
            return false;
        if (m_content.empty() || m_box.IsEmpty())
            return false;
        Finish();
        return true;
    }

private:
    void BorderStyle()
    {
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
                dash = Numbers(bs.getKey("/D"), 16);
                if (dash.empty())
                    dash.push_back(3);
            }
        }
        else if (border.isArray())
        {
            const std::vector<double> values = Numbers(border, 3);
            if (values.size() == 3)
                m_dWidth = std::clamp(values[2], 0.0, 1000.0);
            if (border.getArrayNItems() > 3)
                dash = Numbers(border.getArrayItem(3), 16);
        }
        const bool bDashed = !dash.empty() &&
                             std::all_of(dash.begin(), dash.end(), [](double d) { return d >= 0; }) &&
                             std::any_of(dash.begin(), dash.end(), [](double d) { return d > 0; });
        if (bDashed)
        {
            m_dash = "[";
            for (double d : dash)
                m_dash += PdfRealText(d) + ' ';
            m_dash.back() = ']';
            m_dash += " 0 d\n";
        }
    }

    std::string Point(double x, double y)
    {
        ++m_nPoints;
        m_box.Add(x, y);
        return PdfRealText(x) + ' ' + PdfRealText(y);
    }
    void MoveTo(double x, double y) { m_content += Point(x, y) + " m\n"; }
    void LineTo(double x, double y) { m_content += Point(x, y) + " l\n"; }
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
    {
        m_content += Point(x1, y1) + ' ' + Point(x2, y2) + ' ' + Point(x3, y3) + " c\n";
    }
    // The stroke's colour and width; false where nothing is stroked.
    bool StrokeStyle(double dWidth)
    {
        if (!m_bStroke || dWidth <= 0)
            return false;
        m_content += ColourOperator(m_colour, false) + PdfRealText(dWidth) + " w\n";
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
            if (!m_bStroke)
                return;
            m_content += ColourOperator(m_colour, true);
            m_bMultiply = true;
        }
        else if (!StrokeStyle(1))
            return;
        else
            m_content += "[] 0 d\n";
        for (std::size_t i = 0; i + 8 <= q.size(); i += 8)
        {
            const double x1 = q[i], y1 = q[i + 1], x2 = q[i + 2], y2 = q[i + 3];
            const double x3 = q[i + 4], y3 = q[i + 5], x4 = q[i + 6], y4 = q[i + 7];
            if (bHighlight)
            {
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
                const double h6 = (y1 - y3) / 6;
                double x = x1;
                MoveTo(x, y3 + h6);
                // Two points a tooth, as far as the quadrilateral reaches, within the bound of points.
                bool bDown = false;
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
        const bool bFill = bClosed && !ColourOperator(m_interior, true).empty();
        const bool bStroke = m_bStroke && m_dWidth > 0;
        if (bFill && bStroke)
            m_content += "b\n";
        else if (bFill)
            m_content += "f\n";
        else if (bStroke)
            m_content += bClosed ? "s\n" : "S\n";
        else
            m_content += "n\n";
    }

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
        const double b = m_dWidth / 2;
        const double x0 = m_rect.m_x0 + b, y0 = m_rect.m_y0 + b;
        const double x1 = m_rect.m_x1 - b, y1 = m_rect.m_y1 - b;
        if (x1 <= x0 || y1 <= y0)
            return;
        if (!bEllipse)
        {
            m_content += Point(x0, y0) + ' ' + PdfRealText(x1 - x0) + ' ' + PdfRealText(y1 - y0) + " re\n";
            m_box.Add(x1, y1);
        }
        else
        {
            // Four Bézier quarters.
            const double k = 0.5522847498;
            const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
            const double rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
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
        if (l.size() != 4 || !StrokeStyle(m_dWidth))
            return;
        m_content += m_dash;
        double dLeader = 0, dExtension = 0, dOffset = 0;
        m_annot.getKey("/LL").getValueAsNumber(dLeader);
        m_annot.getKey("/LLE").getValueAsNumber(dExtension);
        m_annot.getKey("/LLO").getValueAsNumber(dOffset);
        const double dx = l[2] - l[0], dy = l[3] - l[1];
        const double dLength = std::hypot(dx, dy);
        if (dLength <= 0 || !std::isfinite(dLeader) || !std::isfinite(dExtension) || !std::isfinite(dOffset))
            return;
        // The normal, to the left of the line's direction; the line moves by the leader's length along it.
        const double nx = -dy / dLength, ny = dx / dLength;
        const double dShift = dLeader == 0 ? 0 : dLeader + (dLeader > 0 ? dOffset : -dOffset);
        MoveTo(l[0] + nx * dShift, l[1] + ny * dShift);
        LineTo(l[2] + nx * dShift, l[3] + ny * dShift);
        m_content += "S\n";
        QPDFObjectHandle endings = m_annot.getKey("/LE");
        if (endings.isArray() && endings.getArrayNItems() == 2)
        {
            // Drawn in the line's own space: along it from its start, across it from the shifted line.
            const double ux = dx / dLength, uy = dy / dLength;
            const double ox = l[0] + nx * dShift, oy = l[1] + ny * dShift;
            const auto at = [&](double x, double y)
            { return std::make_pair(ox + ux * x + nx * y, oy + uy * x + ny * y); };
            const double dSize = std::min(6 * m_dWidth, dLength / 2);
            m_content += "[] 0 d\n" + ColourOperator(m_interior, true);
            Ending(endings.getArrayItem(0), 0, -dSize, at);
            Ending(endings.getArrayItem(1), dLength, dSize, at);
        }
        if (dLeader != 0)
        {
            const double dSign = dLeader > 0 ? 1 : -1;
            const double dFrom = dSign * dOffset, dTo = dShift + dSign * std::fabs(dExtension);
            for (int i = 0; i < 4; i += 2)
            {
                MoveTo(l[i] + nx * dFrom, l[i + 1] + ny * dFrom);
                LineTo(l[i] + nx * dTo, l[i + 1] + ny * dTo);
                m_content += "S\n";
            }
        }
    }

    // A line ending at x on the line, its size signed to point away from the line; at maps the line's own
    // space onto the page.
    template <typename At> void Ending(QPDFObjectHandle style, double x, double dSize, const At& at)
    {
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
        const bool bFill = !ColourOperator(m_interior, true).empty();
        const char* close = bFill ? "b\n" : "s\n";
        if (name == "/Square")
        {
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
            const double dBack = name[1] == 'R' ? -dSize : dSize;
            const double dHalf = std::tan(kPi / 6) * std::fabs(dSize);
            moveTo(x - dBack, dHalf);
            lineTo(x, 0);
            lineTo(x - dBack, -dHalf);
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
            moveTo(x + h * std::cos(kPi / 3), h * std::sin(kPi / 3));
            lineTo(x - h * std::cos(kPi / 3), -h * std::sin(kPi / 3));
            m_content += "S\n";
        }
    }

    void Path(const std::vector<double>& v, bool bClosed)
    {
        if (v.size() < 4)
            return;
        Style(bClosed);
        if (!bClosed && (!m_bStroke || m_dWidth <= 0))
            return;
        MoveTo(v[0], v[1]);
        for (std::size_t i = 2; i + 2 <= v.size(); i += 2)
            LineTo(v[i], v[i + 1]);
        Paint(bClosed);
    }

    void Ink()
    {
        QPDFObjectHandle strokes = m_annot.getKey("/InkList");
        if (!strokes.isArray() || !StrokeStyle(m_dWidth))
            return;
        m_content += m_dash + "1 J 1 j\n";
        std::size_t nPoints = 0;
        for (QPDFObjectHandle stroke : strokes.aitems())
        {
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
                gs.replaceKey("/CA", QPDFObjectHandle::newReal(dOpacity, 4));
                gs.replaceKey("/ca", QPDFObjectHandle::newReal(dOpacity, 4));
            }
            QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
            states.replaceKey("/GS0", gs);
            resources.replaceKey("/ExtGState", states);
            state = "/GS0 gs\n";
        }
        QPDFObjectHandle form = m_pdf.newStream("q\n" + state + m_content + "Q\n");
        QPDFObjectHandle dict = form.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        dict.replaceKey("/BBox", rect);
        dict.replaceKey("/Resources", resources);
        QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
        ap.replaceKey("/N", form);
        m_annot.replaceKey("/AP", ap);
        m_annot.removeKey("/AS");
        m_annot.replaceKey("/Rect", rect);
    }

    QPDF& m_pdf;
    QPDFObjectHandle m_annot;
    Box m_rect;
    Box m_box;
    std::vector<double> m_colour;
    std::vector<double> m_interior;
    bool m_bStroke = true;
    double m_dWidth = 1;
    double m_dMargin = 0;
    bool m_bMultiply = false;
    std::size_t m_nPoints = 0;
    std::string m_dash;
    std::string m_content;
};

} // namespace

std::vector<std::pair<QPDFObjGen, bool>> ReadyPrintedLayers(QPDF& pdf)
{
    std::vector<std::pair<QPDFObjGen, bool>> layers;
    QPDFObjectHandle properties = pdf.getRoot().getKey("/OCProperties");
    QPDFObjectHandle groups = properties.isDictionary() ? properties.getKey("/OCGs") : QPDFObjectHandle();
    if (!groups.isInitialized() || !groups.isArray())
        return layers;
    QPDFObjectHandle config = properties.getKey("/D");
    if (!config.isDictionary())
        config = QPDFObjectHandle::newDictionary();
    const bool bBaseOff = IsName(config.getKey("/BaseState"), "/OFF");
    std::map<QPDFObjGen, std::size_t> index;
    std::vector<QPDFObjectHandle> objects;
    for (QPDFObjectHandle group : groups.aitems())
    {
        if (layers.size() >= kMaxLayers)
            break;
        if (!group.isIndirect() || !group.isDictionary() ||
            !index.emplace(group.getObjGen(), layers.size()).second)
            continue;
        layers.emplace_back(group.getObjGen(), bBaseOff);
        objects.push_back(group);
    }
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
        if (PrintState(group) == 0)
            layers[i].second = true;
        const std::set<std::string> own = NamesOf(group.getKey("/Intent"), "/View");
        const bool bTaken =
            intents.count("/All") ||
            std::any_of(own.begin(), own.end(), [&](const std::string& s) { return intents.count(s) > 0; });
        if (!bTaken)
            layers[i].second = false;
        group.removeKey("/Usage");
        group.removeKey("/Intent");
    }
    std::set<QPDFObjGen> hidden;
    for (const auto& [og, bHidden] : layers)
    {
        if (bHidden)
            hidden.insert(og);
    }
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
    auto makePlain = [&](QPDFObjectHandle oc)
    {
        if (!oc.isDictionary() || !IsName(oc.getKey("/Type"), "/OCMD") ||
            (oc.isIndirect() && !plain.insert(oc.getObjGen()).second))
            return;
        const bool bHidden = HiddenByLayer(oc, hidden);
        QPDFObjectHandle& group = bHidden ? unprinted : printed;
        if (!group.isInitialized())
        {
            QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
            dict.replaceKey("/Type", QPDFObjectHandle::newName("/OCG"));
            dict.replaceKey("/Name", QPDFObjectHandle::newString(bHidden ? "Not printed" : "Printed"));
            group = pdf.makeIndirectObject(dict);
            layers.emplace_back(group.getObjGen(), bHidden);
            if (bHidden)
                hidden.insert(group.getObjGen());
        }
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
            if (!annot.isDictionary())
            {
                kept.push_back(annot);
                continue;
            }
            if (!hiddenLayers.empty() && HiddenByLayer(annot.getKey("/OC"), hiddenLayers))
            {
                bDropped = true;
                continue;
            }
            kept.push_back(annot);
            QPDFObjectHandle ap = annot.getKey("/AP");
            QPDFObjectHandle normal = ap.isDictionary() ? ap.getKey("/N") : QPDFObjectHandle::newNull();
            if (normal.isStream())
            {
                if (annot.hasKey("/AS"))
                    annot.removeKey("/AS");
            }
            else if (!normal.isDictionary())
                CAppearanceMaker(pdf, annot).Make();
            else if (!annot.getKey("/AS").isName() && normal.getKeys().size() == 1)
            {
                // Without a state, the only one there is.
                annot.replaceKey("/AS", QPDFObjectHandle::newName(*normal.getKeys().begin()));
            }
        }
        if (bDropped)
            object.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
    }
}
