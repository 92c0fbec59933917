/*
 * Walks a page's content operator by operator and records where straight rules and text starts
 * land on the displayed page. Run has the stream parsed; Callbacks gathers operands until an
 * operator arrives and passes both to Execute, which keeps the matrix, path and text state.
 * Painting operators send the path through Paint to AddRule, text operators reach ShowText, and Do
 * goes through DrawForm back into Run. One Interpreter serves the page and its nested forms, so
 * they share the state, the output and the limits.
 */
#include "quillstone/reader/PdfPageGraphics.h"

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>

namespace
{
// The page's own content runs at depth 0, so a chain of eight nested forms is still read.
constexpr int kMaxFormDepth = 8;
constexpr int kMaxFormsDrawn = 10000;
constexpr size_t kMaxRules = 200000;
constexpr size_t kMaxRuns = 200000;
// A rule is at least this long, and a filled rectangle at most this thick to count as one (millimetres).
constexpr double kMinRuleMm = 1.0;
constexpr double kMaxRuleThicknessMm = 1.0;
// How far off the axis a rule may lean (millimetres over its length).
constexpr double kAxisToleranceMm = 0.2;

// Points stay in user space as written; Paint maps them. The two vectors grow together, one flag
// for each point.
struct Subpath
{
    std::vector<QPointF> points;
    // Whether the piece ending at points[i] is straight (index 0 unused).
    std::vector<bool> straight;
    bool bClosed = false;
    bool bRectangle = false;
};

struct TextState
{
    QTransform tm;
    QTransform tlm;
    double dFontSize = 0;
    double dLeading = 0;
    double dScale = 1;
    double dRise = 0;
    // The start of the next show is known only after a positioning operator.
    bool bPositioned = false;
};

// An operand of the wrong type counts as 0, so a malformed number does not stop the reading.
double Num(QPDFObjectHandle h)
{
    return h.isNumber() ? h.getNumericValue() : 0.0;
}

class Interpreter
{
public:
    Interpreter(const QTransform& toDisplay, PdfPageGraphics& out, const std::function<bool()>& fnStop)
        : m_toDisplay(toDisplay), m_out(out), m_fnStop(fnStop)
    {
    }

    void Run(QPDFObjectHandle content, QPDFObjectHandle resources, int nDepth);

private:
    // Run makes a new one for each stream, so a form's operands do not mix with those of the
    // stream that draws it.
    class Callbacks : public QPDFObjectHandle::ParserCallbacks
    {
    public:
        Callbacks(Interpreter& owner, QPDFObjectHandle resources, int nDepth)
            : m_owner(owner), m_resources(resources), m_nDepth(nDepth)
        {
        }
        void handleObject(QPDFObjectHandle object) override
        {
            // Asked at every 1024th object of this stream, to keep the cost low; a shorter stream
            // does not ask.
            if ((++m_nObjects & 1023) == 0 && m_owner.m_fnStop && m_owner.m_fnStop())
            {
                terminateParsing();
                return;
            }
            if (!object.isOperator())
            {
                // Limits what content without operators can pile up. A TJ array is a single
                // operand here, however long it is.
                if (m_operands.size() < 64)
                    m_operands.push_back(object);
                return;
            }
            m_owner.Execute(object.getOperatorValue(), m_operands, m_resources, m_nDepth);
            m_operands.clear();
        }
        void handleEOF() override {}

    private:
        Interpreter& m_owner;
        QPDFObjectHandle m_resources;
        int m_nDepth;
        std::vector<QPDFObjectHandle> m_operands;
        unsigned m_nObjects = 0;
    };

    void Execute(const std::string& op, const std::vector<QPDFObjectHandle>& args, QPDFObjectHandle resources,
                 int nDepth);
    void Paint(bool bStroke, bool bFill);
    void AddRule(QPointF a, QPointF b);
    void ShowText();
    void DrawForm(QPDFObjectHandle name, QPDFObjectHandle resources, int nDepth);

    QTransform m_toDisplay;
    PdfPageGraphics& m_out;
    // Held by reference: the caller's function must outlive the interpreter.
    const std::function<bool()>& m_fnStop;
    QTransform m_ctm;
    std::vector<std::pair<QTransform, TextState>> m_stack;
    std::vector<Subpath> m_path;
    TextState m_text;
    int m_nFormsDrawn = 0;
    std::set<std::pair<int, int>> m_formsOpen;
};

void Interpreter::Run(QPDFObjectHandle content, QPDFObjectHandle resources, int nDepth)
{
    Callbacks callbacks(*this, resources, nDepth);
    try
    {
        QPDFObjectHandle::parseContentStream(content, &callbacks);
    }
    catch (const std::exception&)
    {
        // What was read so far stands.
    }
}

// Where a branch tests the operand count, a mismatch matches no branch and leaves the state as it
// was. Operators not listed here are ignored.
void Interpreter::Execute(const std::string& op, const std::vector<QPDFObjectHandle>& a,
                          QPDFObjectHandle resources, int nDepth)
{
    const size_t n = a.size();
    if (op == "q")
    {
        if (m_stack.size() < 256)
            m_stack.emplace_back(m_ctm, m_text);
    }
    else if (op == "Q")
    {
        // A Q with nothing saved is ignored.
        if (!m_stack.empty())
        {
            m_ctm = m_stack.back().first;
            m_text = m_stack.back().second;
            m_stack.pop_back();
        }
    }
    else if (op == "cm" && n == 6)
    {
        // Qt maps row vectors, so the left factor applies first: a shift by 10 under a scale of 2
        // moves the origin by 20.
        m_ctm = QTransform(Num(a[0]), Num(a[1]), Num(a[2]), Num(a[3]), Num(a[4]), Num(a[5])) * m_ctm;
    }
    else if (op == "m" && n == 2)
    {
        m_path.push_back({{QPointF(Num(a[0]), Num(a[1]))}, {true}, false, false});
    }
    else if ((op == "l" && n == 2) || ((op == "c" && n == 6) || ((op == "v" || op == "y") && n == 4)))
    {
        // A segment without a current point has no start.
        if (m_path.empty())
            return;
        // For all four operators the last two operands are the end point. Control points are
        // dropped, but a curve's end is kept because a following line starts there.
        m_path.back().points.push_back(QPointF(Num(a[n - 2]), Num(a[n - 1])));
        m_path.back().straight.push_back(op == "l");
    }
    else if (op == "re" && n == 4)
    {
        const double x = Num(a[0]), y = Num(a[1]), w = Num(a[2]), h = Num(a[3]);
        // Marked closed, so that Paint adds the fourth side, from the last point back to the
        // first.
        m_path.push_back({{QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h)},
                          {true, true, true, true},
                          true,
                          true});
    }
    else if (op == "h")
    {
        if (!m_path.empty())
            m_path.back().bClosed = true;
    }
    else if (op == "S" || op == "s")
    {
        if (op == "s" && !m_path.empty())
            m_path.back().bClosed = true;
        Paint(true, false);
    }
    else if (op == "f" || op == "F" || op == "f*")
    {
        Paint(false, true);
    }
    else if (op == "B" || op == "B*" || op == "b" || op == "b*")
    {
        if ((op == "b" || op == "b*") && !m_path.empty())
            m_path.back().bClosed = true;
        Paint(true, true);
    }
    else if (op == "n")
    {
        // Without this, a path ended unpainted would be drawn by the next painting operator.
        m_path.clear();
    }
    else if (op == "BT")
    {
        m_text.tm = QTransform();
        m_text.tlm = QTransform();
        m_text.bPositioned = true;
    }
    else if (op == "Tf" && n == 2)
    {
        m_text.dFontSize = Num(a[1]);
    }
    else if (op == "TL" && n == 1)
    {
        m_text.dLeading = Num(a[0]);
    }
    else if (op == "Tz" && n == 1)
    {
        m_text.dScale = Num(a[0]) / 100.0;
    }
    else if (op == "Ts" && n == 1)
    {
        m_text.dRise = Num(a[0]);
    }
    else if ((op == "Td" || op == "TD") && n == 2)
    {
        if (op == "TD")
            m_text.dLeading = -Num(a[1]);
        // Moves from the start of the line, not from the last text shown: two moves of 0 -12 end
        // at -24, in the units of the line matrix.
        m_text.tlm = QTransform::fromTranslate(Num(a[0]), Num(a[1])) * m_text.tlm;
        m_text.tm = m_text.tlm;
        m_text.bPositioned = true;
    }
    else if (op == "Tm" && n == 6)
    {
        m_text.tlm = QTransform(Num(a[0]), Num(a[1]), Num(a[2]), Num(a[3]), Num(a[4]), Num(a[5]));
        m_text.tm = m_text.tlm;
        m_text.bPositioned = true;
    }
    else if (op == "T*" || op == "'" || op == "\"")
    {
        // The quote operators go to the next line before they show text, so the move must come
        // before ShowText. After "0 -14 TD" the leading is 14 and the line drops by 14.
        m_text.tlm = QTransform::fromTranslate(0, -m_text.dLeading) * m_text.tlm;
        m_text.tm = m_text.tlm;
        m_text.bPositioned = true;
        if (op != "T*")
            ShowText();
    }
    else if (op == "Tj" || op == "TJ")
    {
        ShowText();
    }
    else if (op == "Do" && n == 1)
    {
        DrawForm(a[0], resources, nDepth);
    }
}

void Interpreter::AddRule(QPointF a, QPointF b)
{
    if (m_out.m_rules.size() >= kMaxRules)
        return;
    const double dx = std::abs(b.x() - a.x()), dy = std::abs(b.y() - a.y());
    // Broken matrices can give infinite or NaN ends, which must not reach the output.
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::max(dx, dy) < kMinRuleMm)
        return;
    if (dy <= kAxisToleranceMm)
    {
        // A slight lean is levelled to the mean: ends at y 50.0 and 50.1 give a rule at 50.05,
        // stored left to right whichever way it was drawn.
        const double y = (a.y() + b.y()) / 2;
        m_out.m_rules.emplace_back(std::min(a.x(), b.x()), y, std::max(a.x(), b.x()), y);
    }
    else if (dx <= kAxisToleranceMm)
    {
        const double x = (a.x() + b.x()) / 2;
        m_out.m_rules.emplace_back(x, std::min(a.y(), b.y()), x, std::max(a.y(), b.y()));
    }
}

void Interpreter::Paint(bool bStroke, bool bFill)
{
    // Applied from left to right: user space, the current matrix, then display millimetres, in
    // which the limits for rules are given.
    const QTransform toDisplay = m_ctm * m_toDisplay;
    for (const Subpath& sub : m_path)
    {
        std::vector<QPointF> pts;
        pts.reserve(sub.points.size());
        for (const QPointF& p : sub.points)
            pts.push_back(toDisplay.map(p));
        // A path both stroked and filled is taken by its outline alone; the bar test below is for
        // fills without a stroke.
        if (bStroke)
        {
            for (size_t i = 1; i < pts.size(); ++i)
            {
                if (sub.straight[i])
                    AddRule(pts[i - 1], pts[i]);
            }
            // With two points the closing side would run back over the same line and record the
            // rule twice.
            if (sub.bClosed && pts.size() > 2)
                AddRule(pts.back(), pts.front());
        }
        else if (bFill && pts.size() == 4 && (sub.bRectangle || sub.bClosed) &&
                 std::all_of(sub.straight.begin() + 1, sub.straight.end(), [](bool b) { return b; }))
        {
            // A thin filled bar along an axis is a rule drawn as a rectangle.
            const QRectF box = QPolygonF(QVector<QPointF>(pts.begin(), pts.end())).boundingRect();
            const bool bAxisAligned = std::abs(pts[0].x() - pts[1].x()) <= kAxisToleranceMm ||
                                      std::abs(pts[0].y() - pts[1].y()) <= kAxisToleranceMm;
            if (!bAxisAligned)
                continue;
            // A bar 80 mm wide and 0.5 mm high becomes one line along its middle. A spot under 1
            // mm both ways gives nothing.
            if (box.height() <= kMaxRuleThicknessMm && box.width() >= kMinRuleMm)
                AddRule(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
            else if (box.width() <= kMaxRuleThicknessMm && box.height() >= kMinRuleMm)
                AddRule(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
        }
    }
    // Painting ends the path; kept, it would be recorded again by the next painting operator.
    m_path.clear();
}

void Interpreter::ShowText()
{
    // Glyph widths are not read, so where a second Tj in a row starts is unknown: it adds no run
    // until an operator sets the position again.
    if (!m_text.bPositioned || m_out.m_runs.size() >= kMaxRuns)
        return;
    m_text.bPositioned = false;
    // The rise is a shift in text space, so it comes before the text matrix.
    const QTransform toDisplay = QTransform::fromTranslate(0, m_text.dRise) * m_text.tm * m_ctm * m_toDisplay;
    const QPointF origin = toDisplay.map(QPointF(0, 0));
    // Subtracting the mapped origin removes the translation and leaves the direction and scale of
    // the text axes.
    QPointF dir = toDisplay.map(QPointF(1, 0)) - origin;
    const QPointF up = toDisplay.map(QPointF(0, 1)) - origin;
    const double dLen = std::hypot(dir.x(), dir.y());
    const double dUp = std::hypot(up.x(), up.y());
    // Written as a negation so that NaN is refused too; a zero length would break the division
    // below.
    if (!(dLen > 0) || !std::isfinite(dLen) || !std::isfinite(origin.x()) || !std::isfinite(origin.y()))
        return;
    dir /= dLen;
    // Size 12 with unscaled matrices and user unit 1 gives about 4.23 mm. The length of the up
    // vector leaves rotation out, and a negative font size counts by its magnitude.
    m_out.m_runs.push_back({origin, dir, std::abs(m_text.dFontSize) * dUp});
}

void Interpreter::DrawForm(QPDFObjectHandle name, QPDFObjectHandle resources, int nDepth)
{
    // The count covers the whole page and is not reset per form: forms that each draw several
    // others multiply quickly even within the depth limit.
    if (!name.isName() || nDepth >= kMaxFormDepth || ++m_nFormsDrawn > kMaxFormsDrawn ||
        !resources.isDictionary())
        return;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary())
        return;
    QPDFObjectHandle form = xobjects.getKey(name.getName());
    if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
        return;
    // Holds the forms being drawn now, not those already seen: a form may be drawn twice in a row
    // but not inside itself. Number 0 means a direct object, which has no identity to compare.
    const std::pair<int, int> id(form.getObjectID(), form.getGeneration());
    if (id.first != 0 && m_formsOpen.count(id))
        return;
    m_formsOpen.insert(id);
    const QTransform savedCtm = m_ctm;
    // The form builds its own path; the caller's unfinished one is set aside and put back
    // afterwards.
    const std::vector<Subpath> savedPath = std::move(m_path);
    m_path.clear();
    QPDFObjectHandle matrix = form.getDict().getKey("/Matrix");
    if (matrix.isMatrix())
    {
        const QPDFObjectHandle::Matrix mx = matrix.getArrayAsMatrix();
        // The form's matrix applies first, then the one in force at Do.
        m_ctm = QTransform(mx.a, mx.b, mx.c, mx.d, mx.e, mx.f) * m_ctm;
    }
    QPDFObjectHandle own = form.getDict().getKey("/Resources");
    // A form without resources of its own looks names up in those of the stream that draws it.
    Run(form, own.isDictionary() ? own : resources, nDepth + 1);
    // Run catches standard exceptions, so this is reached even when the form's content breaks off.
    m_ctm = savedCtm;
    m_path = savedPath;
    m_formsOpen.erase(id);
}
} // namespace

PdfPageGraphics ReadPageGraphics(QPDFObjectHandle page, const PdfPageGeometry& geometry,
                                 const std::function<bool()>& fnStop)
{
    // Declared outside the try block and filled by reference, so what was found before an
    // exception is still returned.
    PdfPageGraphics graphics;
    try
    {
        QPDFPageObjectHelper helper(page);
        Interpreter interpreter(geometry.DisplayFromUser(), graphics, fnStop);
        // A page without contents gives an empty result. Resources may be inherited from the page
        // tree, hence the helper.
        QPDFObjectHandle contents = page.getKey("/Contents");
        if (contents.isStream() || contents.isArray())
            interpreter.Run(contents, helper.getAttribute("/Resources", false), 0);
    }
    catch (const std::exception&)
    {
    }
    return graphics;
}
