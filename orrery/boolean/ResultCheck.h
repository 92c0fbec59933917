#pragma once

#include "orrery/kernel/Curve.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/Sinks.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The operands of a checked engine as they were read: segments as their two points, other curves as
// copies, grouped into paths and operands. Enough to read them again and to tell inside from outside.
class CBooleanTape
{
public:
    // A segment read, or the ends of another curve: the plane's coordinates only (32 bytes), so that taping
    // a large operand writes as little as it can; ids, curves and heights off the plane are kept apart, for
    // the few items that have them.
    struct XY
    {
        double x, y;
    };
    struct Item
    {
        XY a, b;
    };
    struct Path
    {
        int64_t id = 0;
        size_t first = 0;
        size_t count = 0;
        // Whether it holds curves other than segments.
        bool curved = false;
    };
    // The box of a run of up to kRun items (their ends), so that the probes of the partners' sides pass
    // over runs they cannot meet without reading the items again.
    static constexpr size_t kRun = 32;
    struct Box
    {
        double x0, y0, x1, y1;
    };
    struct Operand
    {
        int64_t id = 0;
        size_t firstPath = 0;
        size_t pathCount = 0;
        // Its first item.
        size_t firstItem = 0;
        // The operand's area and its boundary's length along the axes, as organized; measured is false
        // when the engine had no need to organize it (nothing left to meet).
        bool measured = false;
        double area = 0.0;
        double reach = 0.0;
    };

    CBooleanTape();
    ~CBooleanTape();
    CBooleanTape(const CBooleanTape&) = delete;
    CBooleanTape& operator=(const CBooleanTape&) = delete;

    void NewPath(int64_t id);
    void AddSegment(const C3Point& a, const C3Point& b, int64_t id)
    {
        if (a.z != 0.0 || b.z != 0.0 || id != m_nLastId)
            AddOdd(a, b, id, -1);
        m_items.push_back({{a.x, a.y}, {b.x, b.y}});
        if (!m_paths.empty())
            ++m_paths.back().count;
    }
    void AddCurve(std::unique_ptr<CCurve> curve, int64_t id);
    // Ends the operand read since the last; Measure gives the last one ended its measures.
    void EndOperand(int64_t id);
    void Measure(double area, double reach);

    // The area of operand i when it is one ring of segments (about its first point, whichever way it
    // turns); false for other operands.
    bool RingArea(size_t i, double& area) const;

    const std::vector<Item>& Items() const { return m_items; }
    // The curve read as item i of Items() (or item), null for a segment; its id; its ends with their heights.
    const CCurve* Curve(size_t i) const;
    const CCurve* Curve(const Item& item) const { return Curve(static_cast<size_t>(&item - m_items.data())); }
    int64_t Id(size_t i) const;
    C3Point Start(size_t i) const;
    C3Point End(size_t i) const;
    // The items of operand i, first and one beyond the last (they lie side by side).
    void OperandItems(size_t i, size_t& from, size_t& to) const;
    const std::vector<Path>& Paths() const { return m_paths; }
    const std::vector<Operand>& Operands() const { return m_operands; }
    // Whether every curve read was a segment.
    bool Straight() const { return m_bStraight; }

private:
    // Taken apart for item index: a curve (its place in m_curves), or a height off the plane.
    struct Odd
    {
        size_t index;
        int32_t curve;
        double az, bz;
    };
    void AddOdd(const C3Point& a, const C3Point& b, int64_t id, int32_t curve);
    const Odd* FindOdd(size_t i) const;

    std::vector<Item> m_items;
    std::vector<Odd> m_odd;
    // Where the items' ids change: the first item of each run and its id (0 before the first run).
    std::vector<std::pair<size_t, int64_t>> m_idRuns;
    int64_t m_nLastId = 0;
    std::vector<std::unique_ptr<CCurve>> m_curves;
    std::vector<Path> m_paths;
    std::vector<Operand> m_operands;
    size_t m_nOperandStart = 0;
    // Where the items of the operand being read begin.
    size_t m_nOperandItem = 0;
    bool m_bStraight = true;
};

// A result held back from the caller's sink until it has been checked: shapes, paths and curves as the
// engine wrote them. Owns the curves until they are handed on.
class CHeldResult : public CStorage
{
public:
    CHeldResult();
    CHeldResult(const CHeldResult&) = delete;
    CHeldResult& operator=(const CHeldResult&) = delete;
    ~CHeldResult() override;

    long NewShape() override;
    long NewPath(int flag) override;
    long AcceptCurve(CCurve* curve, int64_t id) override;
    long WrapUpPath() override { return RC_SUCCESS; }
    long WrapUpShape(int64_t id, int a, int b) override;
    // A segment from a to b, as AcceptCurve would take a CLine of them, without the engine making one only
    // for it to be let go here.
    long AcceptSegment(const C3Point& a, const C3Point& b, int64_t id);

    // Moves every curve held by v.
    long Move(const C3Point& v);
    // Scales every curve held by k about the origin (k a power of two, so that points scale exactly).
    long Scale(double k);
    // Writes everything held into sink, as the engine would have, the curves handed over.
    long Forward(CStorage* sink);

    struct HeldPath
    {
        int flag = 0;
        // Its curves' places in Curves(), Ids() and Segments(): first and how many.
        size_t first = 0;
        size_t count = 0;
    };
    // Every curve held, in the order written (null for a segment, which is held by value until it is handed
    // on), and the id it came with.
    const std::vector<CCurve*>& Curves() const { return m_curves; }
    const std::vector<int64_t>& Ids() const { return m_ids; }
    // The ends of each curve held, in the order written, taken as it is accepted (while the engine's
    // writing has it at hand), so that the check walks them without visiting the curves; Lines() tells
    // which of them are segments.
    struct Segment
    {
        double ax, ay, bx, by;
    };
    const std::vector<Segment>& Segments() const { return m_segments; }
    const std::vector<unsigned char>& Lines() const { return m_lines; }
    // Whether a curve without ends was written.
    bool Endless() const { return m_bEndless; }
    struct HeldShape
    {
        std::vector<HeldPath> paths;
        int64_t id = 0;
        int a = 0, b = 0;
        bool wrapped = false;
    };
    const std::vector<HeldShape>& Shapes() const { return m_shapes; }

private:
    std::vector<HeldShape> m_shapes;
    std::vector<CCurve*> m_curves;
    std::vector<int64_t> m_ids;
    std::vector<Segment> m_segments;
    std::vector<unsigned char> m_lines;
    // The heights of the ends of segments held off the plane, by their places in Segments(), in order: a
    // segment's ends are its Segment and these (0 where not listed), so that most are held in 32 bytes.
    struct Heights
    {
        size_t index;
        double az, bz;
    };
    std::vector<Heights> m_heights;
    bool m_bEndless = false;
};

// The pieces of two operands as the engine cut them and took their sides, tallied once at the merge, before
// any is kept or dropped: for each operand (0 the first, 1 the second) and each side of the other, the area
// of its pieces summed about one point, and one point on each piece with the side taken. The union and the
// intersection are faces of the same arrangement, so these sums give the partner operation's area without
// running it, and each point lets the check test the side taken against the operands as read.
struct CPieceTally
{
    enum Side
    {
        kOutside = 0,
        kInside = 1,
        // Along the other boundary the same way, the opposite way, and the twin of such a piece left out.
        kAlong = 2,
        kAgainst = 3,
        kStruck = 4,
        kSides = 5
    };
    struct Sample
    {
        double x, y;
        unsigned char operand, side;
    };
    // Areas about origin (counter-clockwise positive) and the pieces' length along the axes, for each
    // operand and side; the engine sums only the sides its partner operation is made of (inside and along
    // for a union or a difference, outside and along for an intersection).
    C3Point origin;
    double area[2][kSides] = {};
    double reach = 0.0;
    std::vector<Sample> samples;
    // False when a piece gave no area (the tally then holds nothing to check against).
    bool complete = false;

    // The points moved by v (the sums are of closed sets of loops where they are used, and do not move).
    void Move(const C3Point& v);
    // Points, lengths and areas scaled by k about the origin.
    void Scale(double k);
};

// The check every result of the region engine passes before the caller sees it. operation: 2 intersection,
// 3 union, 0 difference (the first operand less the others).
struct CResultCheck
{
    int operation = 0;
    // The tolerance the result was computed at (raised), and the further slack of a run on snapped operands.
    double tol = 0.0;
    double snap = 0.0;
    // Where areas are summed about: next to the operands; and the operands' extent (the larger side of their
    // box), 0 where the check is to find it.
    C3Point origin;
    double span = 0.0;

    // Why the check failed, empty when it passed: ends that meet no start within 2 (tol + snap); a point
    // where the result's winding differs from the operation of the operands (read even-odd) farther than
    // 4 (tol + snap), plus twice the chords' stray where curves are flattened, from every boundary (see
    // CWindingSweep::SetReach); or that difference, integrated over the plane, over 2 (tol + snap) times the
    // boundaries' length along the axes plus the chords' stray. When it passes, area and reach (when given)
    // are the result's area about origin and its boundary's length along the axes.
    const char* Run(const CHeldResult& result, const CBooleanTape& tape, double* area = nullptr,
                    double* reach = nullptr) const;
    // Why a result of area (about origin) and boundary reach breaks, with the partner operation's area
    // taken from the pieces (the intersection for a union or a difference, the union for an intersection),
    // |A u B| + |A n B| = |A| + |B| or |A - B| = |A| - |A n B| within the band of Run; or why a piece's
    // side, at a point clear of the other operand's boundary, is not the side the operands as read (even-odd)
    // give it. Empty when both hold, and for operands not both measured.
    const char* Partner(double area, double reach, const CPieceTally& tally, const CBooleanTape& tape) const;
};
