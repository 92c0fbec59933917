#include "orrery/boolean/WindingSweep.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>

void CWindingSweep::Clear()
{
    m_points.clear();
    m_polys.clear();
    m_shared.clear();
    m_nKnown = 0;
    m_dReach = 0.0;
}

void CWindingSweep::Add(int32_t source, const Point* points, size_t count, double tie)
{
    Begin();
    m_points.insert(m_points.end(), points, points + count);
    End(source, tie);
}

void CWindingSweep::Begin()
{
    m_nBegun = m_points.size();
}

long CWindingSweep::End(int32_t source, double tie)
{
    if (m_points.size() - m_nBegun >= 2)
    {
        m_polys.push_back({m_nBegun, m_points.size() - m_nBegun, source, tie});
        return static_cast<long>(m_polys.size() - 1);
    }
    m_points.resize(m_nBegun);
    return -1;
}

double CWindingSweep::Extent() const
{
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (const Point& p : m_points)
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    return x1 >= x0 ? std::max(x1 - x0, y1 - y0) : 0.0;
}

void CWindingSweep::Share(size_t poly, size_t from, size_t count, int sense)
{
    if (count > 0 && poly < m_polys.size())
        m_shared.push_back({poly, from, count, sense});
}

namespace
{
using Point = CWindingSweep::Point;

// The segments of a chain boxed together, so that a pair of chains whose boxes lie apart is passed a box at
// a time.
constexpr uint32_t kBlock = 16;

// A run of a polyline along which the sweep's coordinate never goes back: its points from the bottom
// (lo) up, step apart in the points' array; source the operand whose parity it turns (or -1); dir what it
// adds to the result's winding number of the points right of it (+1 where the result's boundary runs
// down along it; 0 for an operand's chain the result does not share).
struct Chain
{
    size_t lo;
    uint32_t len;
    int32_t step;
    int32_t source;
    int32_t dir;
    double y0, y1;
    double tie;
    // Its first block's place in the blocks' bounds.
    size_t block;
};

struct Bounds
{
    double x0, x1;
};

// The coefficients a chain carries: the measures of the gap left of it less those of the gap right of it.
struct Coefficients
{
    int32_t mismatch = 0, misWound = 0;
    bool None() const { return mismatch == 0 && misWound == 0; }
};

// What a chain of the sweep holds while it is crossed: where its integral has come to, and its segment
// there.
struct Live
{
    uint32_t cur = 0;
    double yInt = 0.0;
    Coefficients k;
};

// The test of a pair of chains next to each other: ordered up to upTo, or passing each other at cross; the
// segments its walk had reached.
struct PairWalk
{
    double upTo, cross;
    uint32_t mp, mq;
    // The segments it passes at a time: a few at first, twice as many each time it goes on unhindered.
    int batch;
};

// The segments a pair's first walk passes, and the most any walk passes.
constexpr int kFirstBatch = 4;
constexpr int kLastBatch = 1024;
constexpr PairWalk kUnwalked{-HUGE_VAL, HUGE_VAL, 0, 0, kFirstBatch};

// The sweep's arrays, kept by their thread for its next sweep (up to kKeptBytes in all), so that a large
// check does not fault in fresh pages for them at every operation.
struct Arrays
{
    std::vector<Chain> chains;
    std::vector<Bounds> bounds;
    std::vector<Live> live;
    std::vector<uint32_t> active, order;
    std::vector<PairWalk> walks;
    std::vector<int32_t> winding;
    std::vector<uint64_t> masks, scratch, spare, swappedHere;
    std::vector<char> marks;
    // The gap right of each chain where a reach is set: since when it has stood with its right neighbour
    // and its measure.
    struct Gap
    {
        double y;
        uint32_t right;
        int32_t f;
    };
    std::vector<Gap> gaps;

    void Exchange(Arrays& o)
    {
        gaps.swap(o.gaps);
        chains.swap(o.chains), bounds.swap(o.bounds), live.swap(o.live), active.swap(o.active);
        order.swap(o.order), walks.swap(o.walks), winding.swap(o.winding), masks.swap(o.masks);
        scratch.swap(o.scratch), spare.swap(o.spare), swappedHere.swap(o.swappedHere), marks.swap(o.marks);
    }
    size_t Bytes() const
    {
        return chains.capacity() * sizeof(Chain) + bounds.capacity() * sizeof(Bounds) +
               live.capacity() * sizeof(Live) + (active.capacity() + order.capacity()) * sizeof(uint32_t) +
               walks.capacity() * sizeof(PairWalk) + winding.capacity() * sizeof(int32_t) +
               (masks.capacity() + scratch.capacity() + spare.capacity() + swappedHere.capacity()) *
                   sizeof(uint64_t) +
               marks.capacity() + gaps.capacity() * sizeof(Gap);
    }
    void Clear()
    {
        chains.clear(), bounds.clear(), live.clear(), active.clear(), order.clear(), walks.clear();
        winding.clear(), masks.clear(), scratch.clear(), spare.clear(), swappedHere.clear(), marks.clear();
        gaps.clear();
    }
};
thread_local Arrays t_kept;
constexpr size_t kKeptBytes = size_t(64) << 20;
constexpr uint32_t kNoChain = UINT32_MAX;

// Every segment of the polylines (flat ones too) in the measure's frame, for the question whether each
// point of a stretch across the plane at one height lies within a reach of one of them. Made only when a
// gap of the mismatch first needs it: a grid of cells over the segments' box, each segment listed in the
// cells its stretch of every row of cells passes.
struct NearIndex
{
    struct Seg
    {
        double ax, ay, bx, by;
    };
    std::vector<Seg> segs;
    std::vector<uint32_t> start, cells, stamp;
    std::vector<std::pair<double, double>> spans;
    uint32_t round = 0;
    size_t cols = 1, rows = 1;
    double x0 = 0.0, y0 = 0.0, cw = 1.0, ch = 1.0;
    bool built = false;
    // Where the segments come from, read when a line first needs them: most gaps are settled by their own
    // sides.
    const std::vector<Point>* points = nullptr;
    const std::vector<CWindingSweep::Poly>* polys = nullptr;
    bool swapped = false, filled = false;

    void Prepare(const std::vector<Point>& pts, const std::vector<CWindingSweep::Poly>& from, bool swap)
    {
        points = &pts, polys = &from, swapped = swap;
        filled = built = false;
        // What a large index took is not kept by the thread past the next measure.
        constexpr size_t kKept = size_t(1) << 20;
        if (segs.capacity() > kKept || cells.capacity() > kKept || start.capacity() > kKept)
        {
            std::vector<Seg>().swap(segs);
            std::vector<uint32_t>().swap(cells);
            std::vector<uint32_t>().swap(start);
            std::vector<uint32_t>().swap(stamp);
        }
    }

    // Every segment of the polylines, x and y swapped where the measure swaps them.
    void Fill()
    {
        filled = true;
        segs.clear();
        for (const CWindingSweep::Poly& poly : *polys)
            for (size_t j = 0; j + 1 < poly.count; ++j)
            {
                const Point& a = (*points)[poly.first + j];
                const Point& b = (*points)[poly.first + j + 1];
                if (swapped)
                    segs.push_back({a.y, a.x, b.y, b.x});
                else
                    segs.push_back({a.x, a.y, b.x, b.y});
            }
    }

    size_t Col(double x) const
    {
        const double c = (x - x0) / cw;
        return !(c > 0.0) ? 0 : c >= static_cast<double>(cols - 1) ? cols - 1 : static_cast<size_t>(c);
    }
    size_t Row(double y) const
    {
        const double r = (y - y0) / ch;
        return !(r > 0.0) ? 0 : r >= static_cast<double>(rows - 1) ? rows - 1 : static_cast<size_t>(r);
    }

    // Calls f(cell) for each cell segment s passes, a row at a time.
    template <class F> void Cells(const Seg& s, F&& f) const
    {
        const double lo = std::min(s.ay, s.by), hi = std::max(s.ay, s.by);
        const size_t r0 = Row(lo), r1 = Row(hi);
        for (size_t r = r0; r <= r1; ++r)
        {
            double xa = std::min(s.ax, s.bx), xb = std::max(s.ax, s.bx);
            if (r0 != r1)
            {
                // Its stretch within the row's band of height.
                const double ya = std::max(lo, y0 + ch * static_cast<double>(r)),
                             yb = std::min(hi, y0 + ch * static_cast<double>(r + 1));
                const double t0 = (ya - s.ay) / (s.by - s.ay), t1 = (yb - s.ay) / (s.by - s.ay);
                const double u = s.ax + t0 * (s.bx - s.ax), v = s.ax + t1 * (s.bx - s.ax);
                xa = std::max(xa, std::min(u, v)), xb = std::min(xb, std::max(u, v));
                if (!(xa <= xb))
                    xa = xb = std::min(u, v);
            }
            for (size_t c = Col(xa), c1 = Col(xb); c <= c1; ++c)
                f(r * cols + c);
        }
    }

    void Build()
    {
        built = true;
        double x1 = -HUGE_VAL, y1 = -HUGE_VAL;
        x0 = y0 = HUGE_VAL;
        for (const Seg& s : segs)
        {
            x0 = std::min({x0, s.ax, s.bx}), y0 = std::min({y0, s.ay, s.by});
            x1 = std::max({x1, s.ax, s.bx}), y1 = std::max({y1, s.ay, s.by});
        }
        // Few segments are walked whole.
        const double side = std::sqrt(static_cast<double>(segs.size()) / 2.0);
        cols = rows = segs.size() < 64 || !(x1 > x0 && y1 > y0)
                          ? 1
                          : static_cast<size_t>(std::min(2048.0, std::max(1.0, side)));
        cw = cols > 1 ? (x1 - x0) / static_cast<double>(cols) : 1.0;
        ch = rows > 1 ? (y1 - y0) / static_cast<double>(rows) : 1.0;
        if (!(cw > 0.0) || !(ch > 0.0) || !std::isfinite(cw) || !std::isfinite(ch))
            cols = rows = 1, cw = ch = 1.0;
        start.assign(cols * rows + 1, 0);
        for (const Seg& s : segs)
            Cells(s, [&](size_t c) { ++start[c + 1]; });
        for (size_t c = 0; c < cols * rows; ++c)
            start[c + 1] += start[c];
        cells.resize(start.back());
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (uint32_t k = 0; k < segs.size(); ++k)
            Cells(segs[k], [&](size_t c) { cells[fill[c]++] = k; });
        stamp.assign(segs.size(), 0);
        round = 0;
    }

    // Where the line at height y comes within r of segment s: false where it does not.
    static bool Span(const Seg& s, double y, double r, double& lo, double& hi)
    {
        lo = HUGE_VAL, hi = -HUGE_VAL;
        for (const auto& [px, py] : {std::pair{s.ax, s.ay}, std::pair{s.bx, s.by}})
            if (std::fabs(y - py) <= r)
            {
                const double w = std::sqrt(r * r - (y - py) * (y - py));
                lo = std::min(lo, px - w), hi = std::max(hi, px + w);
            }
        const double dx = s.bx - s.ax, dy = s.by - s.ay;
        const double len2 = dx * dx + dy * dy;
        if (len2 > 0.0)
        {
            // Along it (0 to 1 of it) and across it (within r): each bound linear in x.
            double a = -HUGE_VAL, b = HUGE_VAL;
            auto within = [&](double k, double c, double from, double to)
            {
                // from <= k x + c <= to
                if (k == 0.0)
                {
                    if (!(c >= from && c <= to))
                        a = HUGE_VAL;
                    return;
                }
                const double u = (from - c) / k, v = (to - c) / k;
                a = std::max(a, std::min(u, v)), b = std::min(b, std::max(u, v));
            };
            within(dx / len2, (-s.ax * dx + (y - s.ay) * dy) / len2, 0.0, 1.0);
            const double len = std::sqrt(len2);
            within(dy / len, (-s.ax * dy - (y - s.ay) * dx) / len, -r, r);
            if (a <= b)
                lo = std::min(lo, a), hi = std::max(hi, b);
        }
        return lo <= hi;
    }

    // Whether every point from x = from to to at height y lies within r of a segment; where not, at the
    // first point that does not.
    bool Covered(double y, double from, double to, double r, double& at)
    {
        at = from;
        if (!(from <= to))
            return true;
        if (!filled)
            Fill();
        if (!built)
            Build();
        if (++round == 0)
        {
            std::fill(stamp.begin(), stamp.end(), 0);
            round = 1;
        }
        spans.clear();
        const size_t r0 = Row(y - r), r1 = Row(y + r), c0 = Col(from - r), c1 = Col(to + r);
        for (size_t row = r0; row <= r1; ++row)
            for (size_t col = c0; col <= c1; ++col)
            {
                const size_t c = row * cols + col;
                for (uint32_t k = start[c]; k < start[c + 1]; ++k)
                {
                    const uint32_t i = cells[k];
                    if (stamp[i] == round)
                        continue;
                    stamp[i] = round;
                    double lo, hi;
                    if (Span(segs[i], y, r, lo, hi) && hi >= from && lo <= to)
                        spans.push_back({lo, hi});
                }
            }
        std::sort(spans.begin(), spans.end());
        double reached = from;
        for (const auto& [lo, hi] : spans)
        {
            if (lo > reached)
                break;
            reached = std::max(reached, hi);
            if (reached >= to)
                return true;
        }
        at = reached;
        return reached >= to;
    }

    static double Distance(const Seg& s, double x, double y)
    {
        const double dx = s.bx - s.ax, dy = s.by - s.ay;
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0.0 ? ((x - s.ax) * dx + (y - s.ay) * dy) / len2 : 0.0;
        t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
        return std::hypot(x - (s.ax + t * dx), y - (s.ay + t * dy));
    }

    // Whether every point of the trapezoid from height ya (x from la to ra) to yb (lb to rb), whose left
    // and right sides lie along segments left and right, is within r and a half of a segment; where not, a
    // point far from them all. The distance to a segment is convex: a trapezoid whose corners all lie within
    // r of one of its sides' segments lies so whole. Others are halved in height while taller than r, then
    // crossed by lines.
    bool Near(double ya, double yb, double la, double ra, double lb, double rb, const Seg& left,
              const Seg& right, double r, double& fx, double& fy, int depth = 48)
    {
        if (!(std::max(ra - la, rb - lb) > 2.0 * r))
            return true;
        // min(a, b) is at most (a + b) / 2, and the sum of the distances to both sides is convex too: a
        // sliver between two sides that lie within 2r of each other is near them whole.
        const double cx[4] = {la, ra, lb, rb}, cy[4] = {ya, ya, yb, yb};
        double toLeft = 0.0, toRight = 0.0, both = 0.0;
        for (int k = 0; k < 4; ++k)
        {
            const double dl = Distance(left, cx[k], cy[k]), dr = Distance(right, cx[k], cy[k]);
            toLeft = std::max(toLeft, dl), toRight = std::max(toRight, dr), both = std::max(both, dl + dr);
        }
        if (toLeft <= r || toRight <= r || both <= 2.0 * r)
            return true;
        const double h = yb - ya;
        if (h > r && depth > 0)
        {
            const double ym = ya + 0.5 * h;
            const double lm = la + 0.5 * (lb - la), rm = ra + 0.5 * (rb - ra);
            return Near(ya, ym, la, ra, lm, rm, left, right, r, fx, fy, depth - 1) &&
                   Near(ym, yb, lm, rm, lb, rb, left, right, r, fx, fy, depth - 1);
        }
        const double lines = std::ceil(h / r);
        const size_t m = lines >= 1.0 ? static_cast<size_t>(std::min(lines, 1e7)) : 1;
        for (size_t j = 0; j < m; ++j)
        {
            const double t = (static_cast<double>(j) + 0.5) / static_cast<double>(m);
            const double y = ya + t * h;
            const double l = la + t * (lb - la), rr = ra + t * (rb - ra);
            if (!(rr - l > 2.0 * r))
                continue;
            // The sides themselves reach across a gap that leans with them, without the index.
            double from = l + r, to = rr - r, lo, hi;
            if (Span(left, y, r, lo, hi) && lo <= from)
                from = std::max(from, hi);
            if (Span(right, y, r, lo, hi) && hi >= to)
                to = std::min(to, lo);
            if (!(from < to))
                continue;
            if (!Covered(y, from, to, r, fx))
            {
                fy = y;
                return false;
            }
        }
        return true;
    }
};

[[gnu::noinline]] NearIndex& KeptNear()
{
    thread_local NearIndex n;
    return n;
}

template <bool kSwapped> struct Sweep : Arrays
{
    const std::vector<Point>& pts;
    int operation;
    size_t operands;
    double tie;
    size_t words;

    // Of the arrays: winding and masks hold the state of the gap right of each chain (the result's
    // winding number, and the operands' parities); swappedHere the pairs that have passed each other at
    // swapY.
    size_t marked = 0;
    double swapY = -HUGE_VAL;
    CWindingSweep::Measures out;
    // Where mismatches are located: the reach, and the polylines for the index, filled when first asked.
    double reach = 0.0;
    const std::vector<CWindingSweep::Poly>* polys = nullptr;
    bool nearFilled = false;

    Sweep(const std::vector<Point>& p, int op, size_t n, double t)
        : pts(p), operation(op), operands(n), tie(t), words(n == 0 ? 1 : (n + 63) / 64)
    {
        Exchange(t_kept);
        Clear();
    }
    ~Sweep()
    {
        Clear();
        if (Bytes() <= kKeptBytes && Bytes() > t_kept.Bytes())
            Exchange(t_kept);
    }
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;

    Point At(size_t i) const
    {
        const Point& p = pts[i];
        return kSwapped ? Point{p.y, p.x} : p;
    }
    Point ChainPoint(const Chain& c, uint32_t m) const
    {
        return At(static_cast<size_t>(static_cast<int64_t>(c.lo) + static_cast<int64_t>(m) * c.step));
    }

    static double XAt(const Point& a, const Point& b, double y)
    {
        if (y == a.y)
            return a.x;
        if (y == b.y)
            return b.x;
        return a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x);
    }

    // A chain of points s to j of poly, going up (d > 0) or down; sense, how many times the result runs
    // along it its way (for the result's own polylines, 1).
    void AddChain(const CWindingSweep::Poly& poly, size_t s, size_t j, int d, int sense)
    {
        Chain c;
        c.len = static_cast<uint32_t>(j - s + 1);
        c.source = poly.source;
        if (d > 0)
        {
            c.lo = poly.first + s;
            c.step = 1;
            c.dir = -sense;
        }
        else
        {
            c.lo = poly.first + j;
            c.step = -1;
            c.dir = sense;
        }
        // A reflection across the diagonal turns every winding about.
        if (kSwapped)
            c.dir = -c.dir;
        c.tie = std::max(tie, poly.tie);
        c.y0 = ChainPoint(c, 0).y;
        c.y1 = ChainPoint(c, c.len - 1).y;
        c.block = bounds.size();
        // Room made first: with no call in the loop, the bounds stay in registers.
        bounds.resize(c.block + (c.len - 2) / kBlock + 1);
        Bounds* out = bounds.data() + c.block;
        for (uint32_t m = 0; m + 1 < c.len; m += kBlock)
        {
            Bounds b{HUGE_VAL, -HUGE_VAL};
            for (uint32_t k = m; k <= std::min(m + kBlock, c.len - 1); ++k)
            {
                const double x = ChainPoint(c, k).x;
                b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
            }
            *out++ = b;
        }
        chains.push_back(c);
    }

    // The chains of every polyline: runs along which y never goes back, and along which the result runs as
    // many times each way (shared tells, for each polyline, its segments' senses, or is empty).
    void Build(const std::vector<CWindingSweep::Poly>& polys, const std::vector<std::vector<int>>& shared)
    {
        for (size_t k = 0; k < polys.size(); ++k)
        {
            const auto& poly = polys[k];
            const int* sense = k < shared.size() && !shared[k].empty() ? shared[k].data() : nullptr;
            const int own = poly.source < 0 ? 1 : 0;
            const size_t n = poly.count;
            size_t i = 0;
            while (i + 1 < n)
            {
                const size_t s = i;
                int d = 0;
                const int along = sense ? sense[s] : own;
                size_t j = i;
                double y = At(poly.first + j).y;
                while (j + 1 < n)
                {
                    if (sense && sense[j] != along)
                        break;
                    const double next = At(poly.first + j + 1).y;
                    const int sd = next > y ? 1 : next < y ? -1 : 0;
                    if (sd != 0)
                    {
                        if (d == 0)
                            d = sd;
                        else if (sd != d)
                            break;
                    }
                    y = next;
                    ++j;
                }
                if (d != 0)
                    AddChain(poly, s, j, d, along);
                i = j;
            }
        }
    }

    // The state of the gap right of chain ch, and its measures.
    const uint64_t* Mask(uint32_t ch) const { return masks.data() + static_cast<size_t>(ch) * words; }
    uint64_t* Mask(uint32_t ch) { return masks.data() + static_cast<size_t>(ch) * words; }

    bool Expected(const uint64_t* m) const
    {
        if (operands == 0)
            return false;
        const size_t last = (operands - 1) / 64;
        const uint64_t lastBits = (operands % 64) == 0 ? ~uint64_t(0) : (uint64_t(1) << (operands % 64)) - 1;
        switch (operation)
        {
        case 3:
            for (size_t w = 0; w < words; ++w)
                if (m[w])
                    return true;
            return false;
        case 2:
            for (size_t w = 0; w < words; ++w)
                if (m[w] != (w == last ? lastBits : ~uint64_t(0)))
                    return false;
            return true;
        default:
            if (!(m[0] & 1))
                return false;
            if (m[0] & ~uint64_t(1))
                return false;
            for (size_t w = 1; w < words; ++w)
                if (m[w])
                    return false;
            return true;
        }
    }

    Coefficients Measure(int32_t w, const uint64_t* m) const
    {
        Coefficients c;
        const int32_t e = Expected(m) ? 1 : 0;
        c.mismatch = std::abs(w - e);
        c.misWound = (w < 0 || w > 1) ? c.mismatch : 0;
        return c;
    }

    // The measures of the gap left of position i, and right of it.
    Coefficients LeftOf(size_t i) const
    {
        if (i == 0)
            return Coefficients{};
        const uint32_t ch = active[i - 1];
        return Measure(winding[ch], Mask(ch));
    }
    Coefficients RightOf(size_t i) const
    {
        const uint32_t ch = active[i];
        return Measure(winding[ch], Mask(ch));
    }

    void SetCoefficients(size_t i, double y)
    {
        const Coefficients l = LeftOf(i), r = RightOf(i);
        Coefficients& k = live[active[i]].k;
        k.mismatch = l.mismatch - r.mismatch;
        k.misWound = l.misWound - r.misWound;
        if (reach > 0.0)
        {
            if (i > 0)
                Regap(i - 1, l.mismatch, y);
            Regap(i, r.mismatch, y);
        }
    }

    // The gap right of position i, of measure f from y on: where its neighbour or its measure changed, the
    // gap that stood until y is looked at.
    void Regap(size_t i, int32_t f, double y)
    {
        const uint32_t ch = active[i];
        const uint32_t right = i + 1 < active.size() ? active[i + 1] : kNoChain;
        Gap& g = gaps[ch];
        if (g.right == right && g.f == f)
            return;
        CloseGap(ch, y);
        g.right = right;
        g.f = f;
    }
    void RegapAt(size_t i, double y)
    {
        if (reach > 0.0 && i < active.size())
            Regap(i, Measure(winding[active[i]], Mask(active[i])).mismatch, y);
    }

    // Ends the gap right of ch at y, looking at it where it held a mismatch.
    void CloseGap(uint32_t ch, double y)
    {
        Gap& g = gaps[ch];
        if (g.f != 0 && g.right != kNoChain && y > g.y && !out.far)
            Examine(ch, g.right, g.y, y);
        g.y = y;
        g.right = kNoChain;
        g.f = 0;
    }

    // Whether every point between chains l and r from ya to yb lies near a boundary (see SetReach).
    void Examine(uint32_t l, uint32_t r, double ya, double yb)
    {
        const Chain& L = chains[l];
        const Chain& R = chains[r];
        ya = std::max({ya, L.y0, R.y0});
        yb = std::min({yb, L.y1, R.y1});
        if (!(yb > ya))
            return;
        NearIndex& near = KeptNear();
        if (!nearFilled)
        {
            near.Prepare(pts, *polys, kSwapped);
            nearFilled = true;
        }
        uint32_t ml = Seek(L, 0, ya), mr = Seek(R, 0, ya);
        double y = ya;
        while (y < yb)
        {
            ml = SegmentAbove(L, ml, y);
            mr = SegmentAbove(R, mr, y);
            const Point a = ChainPoint(L, ml), b = ChainPoint(L, ml + 1);
            const Point c = ChainPoint(R, mr), d = ChainPoint(R, mr + 1);
            const double next = std::min({b.y, d.y, yb});
            if (!(next > y))
                break;
            double fx = 0.0, fy = 0.0;
            if (!near.Near(y, next, XAt(a, b, y), XAt(c, d, y), XAt(a, b, next), XAt(c, d, next),
                           {a.x, a.y, b.x, b.y}, {c.x, c.y, d.x, d.y}, reach, fx, fy))
            {
                out.far = true;
                out.farX = kSwapped ? fy : fx;
                out.farY = kSwapped ? fx : fy;
                return;
            }
            y = next;
        }
    }

    // The segment of c over y (its bottom at or below y, its top above), from segment m on: a step at a
    // time, and, from far behind, by strides that double and then a halving search.
    uint32_t Seek(const Chain& c, uint32_t m, double y) const
    {
        if (m + 2 >= c.len || ChainPoint(c, m + 1).y > y)
            return m;
        uint32_t lo = m, stride = 1;
        // The first segment whose top lies above y is beyond lo and at most at hi.
        uint32_t hi = m;
        for (;;)
        {
            hi = std::min(lo + stride, c.len - 2);
            if (hi == c.len - 2 || ChainPoint(c, hi + 1).y > y)
                break;
            lo = hi;
            stride *= 2;
        }
        while (lo + 1 < hi)
        {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (ChainPoint(c, mid + 1).y > y)
                hi = mid;
            else
                lo = mid;
        }
        return ChainPoint(c, lo + 1).y > y ? lo : hi;
    }

    // Integrates chain ch from where it stands to y with its coefficients; a chain that carries none is
    // only moved on.
    void Advance(uint32_t ch, double y)
    {
        Live& s = live[ch];
        if (!(s.yInt < y))
            return;
        const Chain& c = chains[ch];
        if (s.k.None())
        {
            s.cur = Seek(c, s.cur, y);
            s.yInt = y;
            return;
        }
        double sum = 0.0;
        double ya = s.yInt;
        uint32_t m = s.cur;
        while (ya < y && m + 1 < c.len)
        {
            const Point a = ChainPoint(c, m), b = ChainPoint(c, m + 1);
            if (b.y <= ya)
            {
                ++m;
                continue;
            }
            const double yb = std::min(b.y, y);
            sum += (XAt(a, b, ya) + XAt(a, b, yb)) * (yb - ya);
            ya = yb;
            if (yb == b.y && m + 2 < c.len)
                ++m;
        }
        s.cur = m;
        s.yInt = y;
        if (s.k.mismatch)
            out.mismatch += 0.5 * s.k.mismatch * sum;
        if (s.k.misWound)
            out.misWound += 0.5 * s.k.misWound * sum;
    }

    // The segment of ch over y, a step at a time from position m.
    uint32_t SegmentAbove(const Chain& c, uint32_t m, double y) const
    {
        while (m + 2 < c.len && ChainPoint(c, m + 1).y <= y)
            ++m;
        return m;
    }

    // Where chain ch lies just above y: its x there and its slope.
    void Above(uint32_t ch, double y, double& x, double& slope)
    {
        Advance(ch, y);
        const Chain& c = chains[ch];
        Live& s = live[ch];
        s.cur = SegmentAbove(c, s.cur, y);
        const Point a = ChainPoint(c, s.cur), b = ChainPoint(c, s.cur + 1);
        x = XAt(a, b, y);
        slope = b.y > a.y ? (b.x - a.x) / (b.y - a.y) : 0.0;
    }

    void Invalidate(size_t i)
    {
        if (i < walks.size())
            walks[i] = kUnwalked;
    }

    // The height at which block of segment m of c ends.
    double BlockTop(const Chain& c, uint32_t m) const
    {
        return ChainPoint(c, std::min((m / kBlock + 1) * kBlock, c.len - 1)).y;
    }

    // Walks the pair at positions i and i + 1 from y up to limit, or to where the right one passes left of
    // the other by more than the tie, or over a batch of segments: a walk that an event ahead of it makes
    // useless is lost at most one batch. Where the two chains' blocks lie apart, a block at a time.
    void Walk(size_t i, double y, double limit)
    {
        PairWalk& w = walks[i];
        if (w.cross < HUGE_VAL || w.upTo >= limit)
            return;
        const uint32_t p = active[i], q = active[i + 1];
        const Chain& P = chains[p];
        const Chain& Q = chains[q];
        uint32_t mp = w.mp, mq = w.mq;
        if (w.upTo == -HUGE_VAL)
        {
            // From where both chains stand at y: their integrals are brought there first.
            Advance(p, y);
            Advance(q, y);
            mp = live[p].cur;
            mq = live[q].cur;
        }
        else
            y = std::max(y, w.upTo);
        // A pair that has passed each other at y is not passed back there: where a segment lies nearly
        // along the sweep's line, its x at a height is found only to rounding, and the two orders could
        // follow each other for ever. It passes back past y, where what that leaves out is of the order of
        // the rounding.
        const bool swapped = y == swapY && SwappedHere(p, q);
        const double apart = std::max(P.tie, Q.tie);
        for (int batch = 0;; ++batch)
        {
            mp = SegmentAbove(P, mp, y);
            mq = SegmentAbove(Q, mq, y);
            const double top = std::min({BlockTop(P, mp), BlockTop(Q, mq), limit});
            if (top > y && bounds[P.block + mp / kBlock].x1 < bounds[Q.block + mq / kBlock].x0)
            {
                y = top;
                if (!(y < limit) || batch == w.batch)
                {
                    w.upTo = y;
                    w.batch = std::min(2 * w.batch, kLastBatch);
                    break;
                }
                continue;
            }
            const Point a = ChainPoint(P, mp), b = ChainPoint(P, mp + 1);
            const Point c = ChainPoint(Q, mq), d = ChainPoint(Q, mq + 1);
            const double next = std::min({b.y, d.y, limit});
            const double d0 = XAt(c, d, y) - XAt(a, b, y);
            const double d1 = XAt(c, d, next) - XAt(a, b, next);
            if (d0 < -apart || d1 < -apart)
            {
                // The tie is a distance across the chains: along the sweep's line it grows as they lean.
                const double lean = std::max(b.y > a.y ? std::fabs(b.x - a.x) / (b.y - a.y) : 0.0,
                                             d.y > c.y ? std::fabs(d.x - c.x) / (d.y - c.y) : 0.0);
                const double near = apart * (1.0 + lean);
                if (d0 < -near && !(swapped && batch == 0))
                {
                    w.cross = y;
                    break;
                }
                if (d1 < -near)
                {
                    const double f = d0 > 0.0 ? d0 / (d0 - d1) : 0.0;
                    w.cross = std::min(next, std::max(y, y + (next - y) * f));
                    if (swapped && batch == 0 && !(w.cross > y))
                        w.cross = next;
                    break;
                }
            }
            if (!(next < limit) || batch == w.batch)
            {
                w.upTo = next;
                w.batch = std::min(2 * w.batch, kLastBatch);
                break;
            }
            y = next;
        }
        w.mp = mp;
        w.mq = mq;
    }

    void Contribute(uint32_t ch, int32_t& w, uint64_t* m) const
    {
        const Chain& c = chains[ch];
        w += c.dir;
        if (c.source >= 0)
            m[static_cast<size_t>(c.source) / 64] ^= uint64_t(1) << (static_cast<size_t>(c.source) % 64);
    }

    // Sets the gaps' states from position from on, the chains there integrated to y first, until the
    // chains marked have been passed and the states are what they were.
    void Restate(size_t from, double y)
    {
        scratch.assign(words, 0);
        int32_t w = 0;
        if (from > 0)
        {
            const uint32_t ch = active[from - 1];
            w = winding[ch];
            std::copy(Mask(ch), Mask(ch) + words, scratch.begin());
        }
        for (size_t i = from; i < active.size(); ++i)
        {
            const uint32_t ch = active[i];
            Contribute(ch, w, scratch.data());
            const bool wasMarked = marks[ch] != 0;
            if (wasMarked)
            {
                marks[ch] = 0;
                --marked;
                if (i > 0)
                    Invalidate(i - 1);
                Invalidate(i);
            }
            else if (marked == 0 && winding[ch] == w && std::equal(scratch.begin(), scratch.end(), Mask(ch)))
                break;
            Advance(ch, y);
            if (i + 1 < active.size())
                Advance(active[i + 1], y);
            winding[ch] = w;
            std::copy(scratch.begin(), scratch.end(), Mask(ch));
            SetCoefficients(i, y);
            if (i + 1 < active.size())
                SetCoefficients(i + 1, y);
        }
    }

    static uint64_t PairKey(uint32_t p, uint32_t q)
    {
        return (static_cast<uint64_t>(std::min(p, q)) << 32) | std::max(p, q);
    }
    bool SwappedHere(uint32_t p, uint32_t q) const
    {
        return std::find(swappedHere.begin(), swappedHere.end(), PairKey(p, q)) != swappedHere.end();
    }

    void Swap(size_t i, double y)
    {
        const uint32_t p = active[i], q = active[i + 1];
        if (y != swapY)
        {
            swapY = y;
            swappedHere.clear();
        }
        swappedHere.push_back(PairKey(p, q));
        Advance(p, y);
        Advance(q, y);
        std::swap(active[i], active[i + 1]);
        // Left of both, then q, then p: the gap right of p is what was right of q.
        const int32_t right = winding[q];
        spare.assign(Mask(q), Mask(q) + words);
        int32_t w = 0;
        scratch.assign(words, 0);
        if (i > 0)
        {
            w = winding[active[i - 1]];
            std::copy(Mask(active[i - 1]), Mask(active[i - 1]) + words, scratch.begin());
        }
        Contribute(q, w, scratch.data());
        winding[q] = w;
        std::copy(scratch.begin(), scratch.end(), Mask(q));
        winding[p] = right;
        std::copy(spare.begin(), spare.end(), Mask(p));
        SetCoefficients(i, y);
        SetCoefficients(i + 1, y);
        if (i > 0)
            Invalidate(i - 1);
        Invalidate(i);
        Invalidate(i + 1);
    }

    void Run()
    {
        live.assign(chains.size(), Live{});
        winding.assign(chains.size(), 0);
        masks.assign(chains.size() * words, 0);
        marks.assign(chains.size(), 0);
        if (reach > 0.0)
            gaps.assign(chains.size(), Gap{-HUGE_VAL, kNoChain, 0});
        order.resize(chains.size());
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](uint32_t a, uint32_t b) { return chains[a].y0 < chains[b].y0; });
        size_t next = 0;
        double y = -HUGE_VAL;
        // Each step passes a chain's end or start or a crossing; a bound on them against a loop that would
        // not end.
        size_t steps = 0;
        const size_t most = 64 * (pts.size() + chains.size()) + (size_t(1) << 20);
        while (next < order.size() || !active.empty())
        {
            if (++steps > most)
            {
                out.finite = false;
                return;
            }
            const double starts = next < order.size() ? chains[order[next]].y0 : HUGE_VAL;
            double ends = HUGE_VAL;
            for (uint32_t ch : active)
                ends = std::min(ends, chains[ch].y1);
            const double limit = std::min(starts, ends);
            // The first crossing of a pair below the limit: every pair walked until it has passed the
            // crossing found so far or found its own.
            double cross = HUGE_VAL;
            size_t at = 0;
            for (bool walked = true; walked;)
            {
                walked = false;
                const double upTo = std::min(cross, limit);
                for (size_t i = 0; i + 1 < active.size(); ++i)
                {
                    PairWalk& w = walks[i];
                    if (w.cross == HUGE_VAL && w.upTo < upTo)
                    {
                        Walk(i, y, upTo);
                        walked = true;
                    }
                    if (w.cross < cross)
                        cross = w.cross, at = i;
                }
            }
            if (cross < limit)
            {
                y = std::max(y, cross);
                Swap(at, y);
                continue;
            }
            y = limit;
            // Chains ending here leave; chains starting here come in at their places just above. The chain
            // that takes a leaving one's place, and each one that comes in, are marked: the gaps from the
            // first such place on are set again.
            size_t low = active.size();
            for (size_t i = active.size(); i-- > 0;)
            {
                const uint32_t ch = active[i];
                if (!(chains[ch].y1 <= y))
                    continue;
                Advance(ch, y);
                if (reach > 0.0)
                    CloseGap(ch, y);
                active.erase(active.begin() + static_cast<long>(i));
                if (i > 0)
                    RegapAt(i - 1, y);
                if (!walks.empty())
                    walks.erase(walks.begin() + static_cast<long>(std::min(i, walks.size() - 1)));
                if (i < active.size() && !marks[active[i]])
                    marks[active[i]] = 1, ++marked;
                low = std::min(low, i);
            }
            while (next < order.size() && chains[order[next]].y0 <= y)
            {
                const uint32_t ch = order[next++];
                live[ch].cur = 0;
                live[ch].yInt = chains[ch].y0;
                live[ch].k = Coefficients{};
                if (reach > 0.0)
                    gaps[ch] = Gap{y, kNoChain, 0};
                double x = 0.0, slope = 0.0;
                Above(ch, y, x, slope);
                size_t lo = 0, hi = active.size();
                while (lo < hi)
                {
                    const size_t mid = (lo + hi) / 2;
                    double mx = 0.0, ms = 0.0;
                    Above(active[mid], y, mx, ms);
                    if (mx < x || (mx == x && ms < slope))
                        lo = mid + 1;
                    else
                        hi = mid;
                }
                active.insert(active.begin() + static_cast<long>(lo), ch);
                if (lo > 0)
                    RegapAt(lo - 1, y);
                if (active.size() > 1)
                    walks.insert(walks.begin() + static_cast<long>(std::min(lo, walks.size())), kUnwalked);
                marks[ch] = 1;
                ++marked;
                low = std::min(low, lo);
            }
            walks.resize(active.size() > 0 ? active.size() - 1 : 0, kUnwalked);
            if (marked > 0 && low < active.size())
                Restate(low, y);
            marked = 0;
        }
    }
};

template <bool kSwapped>
CWindingSweep::Measures RunSweep(const std::vector<Point>& points,
                                 const std::vector<CWindingSweep::Poly>& polys,
                                 const std::vector<std::vector<int>>& shared, int operation, size_t operands,
                                 double tie, double reach)
{
    Sweep<kSwapped> sweep(points, operation, operands, tie);
    sweep.reach = reach;
    sweep.polys = &polys;
    sweep.Build(polys, shared);
    sweep.Run();
    CWindingSweep::Measures m = sweep.out;
    m.finite = m.finite && std::isfinite(m.mismatch) && std::isfinite(m.misWound);
    return m;
}
} // namespace

namespace
{
// A segment of the slabs' way, from its lower end up: dir and source as a chain's.
struct SlabSegment
{
    double x0, y0, x1, y1;
    int32_t dir, source;
};

// A segment over a slab: where it crosses the slab's bottom and top.
struct Cut
{
    double xa, xb;
    uint32_t seg;
};

// The thread's kept T, its address found by one call: in a shared library the address of a thread's
// variable costs a call, which the compiler would otherwise make again at each use.
template <class T> [[gnu::noinline]] T& Kept()
{
    thread_local T t;
    return t;
}

// The slabs' arrays, kept by the thread, so that a small measure allocates nothing.
struct SlabArrays
{
    std::vector<SlabSegment> segs;
    std::vector<uint32_t> byLow;
    std::vector<Cut> cuts;
    std::vector<int> senses;
    std::vector<size_t> senseAt;
};

// As the sweep finds a chain's x at a height, from its lower end.
inline double SlabX(const SlabSegment& s, double y)
{
    if (y == s.y0)
        return s.x0;
    if (y == s.y1)
        return s.x1;
    return s.x0 + (y - s.y0) / (s.y1 - s.y0) * (s.x1 - s.x0);
}

struct Slabs
{
    SlabArrays& a;
    int operation;
    uint64_t all;
    CWindingSweep::Measures out;
    // Where mismatches are located (see SetReach): the reach and the polylines for the index.
    double reach = 0.0;
    const std::vector<Point>* points = nullptr;
    const std::vector<CWindingSweep::Poly>* polys = nullptr;
    bool nearFilled = false;

    // Whether the gap between cuts l and r over the slab from ya to yb lies near a boundary.
    void Examine(const Cut& l, const Cut& r, double ya, double yb)
    {
        NearIndex& near = KeptNear();
        if (!nearFilled)
        {
            near.Prepare(*points, *polys, false);
            nearFilled = true;
        }
        double fx = 0.0, fy = 0.0;
        const SlabSegment& ls = a.segs[l.seg];
        const SlabSegment& rs = a.segs[r.seg];
        if (!near.Near(ya, yb, l.xa, r.xa, l.xb, r.xb, {ls.x0, ls.y0, ls.x1, ls.y1},
                       {rs.x0, rs.y0, rs.x1, rs.y1}, reach, fx, fy))
            out.far = true, out.farX = fx, out.farY = fy;
    }

    bool Expected(uint64_t m) const
    {
        if (all == 0)
            return false;
        switch (operation)
        {
        case 3:
            return m != 0;
        case 2:
            return m == all;
        default:
            return m == 1;
        }
    }

    // Cuts of slabs where segments pass each other still allowed; out of them, the slabs give up (and the
    // sweep measures instead).
    size_t budget = 0;
    bool exhausted = false;

    // The slab from ya to yb, every segment of cuts over it; where two of them pass each other inside it by
    // more than their coordinates' rounding, the slab is cut at their crossing, up to depth times.
    void Integrate(double ya, double yb, int depth)
    {
        std::vector<Cut>& cuts = a.cuts;
        const size_t n = cuts.size();
        // Where they cross ya is known: the top of the slab below, or where they begin.
        for (Cut& c : cuts)
            c.xb = SlabX(a.segs[c.seg], yb);
        // By their middles; the order of the slab below mostly holds.
        for (size_t i = 1; i < n; ++i)
        {
            const Cut c = cuts[i];
            const double mid = c.xa + c.xb;
            size_t j = i;
            while (j > 0 && cuts[j - 1].xa + cuts[j - 1].xb > mid)
            {
                cuts[j] = cuts[j - 1];
                --j;
            }
            cuts[j] = c;
        }
        for (size_t i = 0; i + 1 < n; ++i)
        {
            const Cut &l = cuts[i], &r = cuts[i + 1];
            const double d0 = r.xa - l.xa, d1 = r.xb - l.xb;
            if (!(d0 < 0.0 || d1 < 0.0))
                continue;
            // Ordered by their middles, one end apart the other way: they cross inside, unless only by the
            // rounding of where they are.
            const double rounding =
                16.0 * DBL_EPSILON *
                std::max({std::fabs(l.xa), std::fabs(l.xb), std::fabs(r.xa), std::fabs(r.xb)});
            if (!(std::min(d0, d1) < -rounding))
                continue;
            const double yc = ya + (yb - ya) * (d0 / (d0 - d1));
            if (!(yc > ya && yc < yb) || depth == 0)
                continue;
            if (budget == 0)
            {
                exhausted = true;
                return;
            }
            --budget;
            Integrate(ya, yc, depth - 1);
            if (exhausted)
                return;
            for (Cut& c : cuts)
                c.xa = c.xb;
            Integrate(yc, yb, depth - 1);
            return;
        }
        const double h = 0.5 * (yb - ya);
        int32_t w = 0;
        uint64_t m = 0;
        double mismatch = 0.0, misWound = 0.0;
        for (size_t i = 0; i + 1 < n; ++i)
        {
            const SlabSegment& s = a.segs[cuts[i].seg];
            w += s.dir;
            if (s.source >= 0)
                m ^= uint64_t(1) << s.source;
            const int32_t f = std::abs(w - (Expected(m) ? 1 : 0));
            if (f == 0)
                continue;
            const double width = (cuts[i + 1].xa - cuts[i].xa) + (cuts[i + 1].xb - cuts[i].xb);
            mismatch += f * width;
            // Most gaps of a right result are slivers narrower than twice the reach: settled here.
            if (reach > 0.0 && !out.far &&
                std::max(cuts[i + 1].xa - cuts[i].xa, cuts[i + 1].xb - cuts[i].xb) > 2.0 * reach)
                Examine(cuts[i], cuts[i + 1], ya, yb);
            if (w < 0 || w > 1)
                misWound += f * width;
        }
        out.mismatch += h * mismatch;
        out.misWound += h * misWound;
    }
};

CWindingSweep::Measures MeasureSlabs(const std::vector<Point>& points,
                                     const std::vector<CWindingSweep::Poly>& polys,
                                     const std::vector<CWindingSweep::Shared>& shared, int operation,
                                     size_t operands, double reach, bool& exhausted)
{
    exhausted = false;
    SlabArrays& a = Kept<SlabArrays>();
    // Each shared polyline's segments' senses, side by side.
    a.senses.clear();
    a.senseAt.assign(polys.size(), SIZE_MAX);
    for (const CWindingSweep::Shared& r : shared)
    {
        const size_t segments = polys[r.poly].count - 1;
        if (a.senseAt[r.poly] == SIZE_MAX)
        {
            a.senseAt[r.poly] = a.senses.size();
            a.senses.resize(a.senses.size() + segments, 0);
        }
        int* s = a.senses.data() + a.senseAt[r.poly];
        const size_t from = r.from % segments, count = std::min(r.count, segments);
        const size_t first = std::min(count, segments - from);
        for (size_t k = 0; k < first; ++k)
            s[from + k] += r.sense;
        for (size_t k = 0; k < count - first; ++k)
            s[k] += r.sense;
    }
    a.segs.clear();
    for (size_t k = 0; k < polys.size(); ++k)
    {
        const CWindingSweep::Poly& poly = polys[k];
        const Point* p = points.data() + poly.first;
        const int* sense = a.senseAt[k] != SIZE_MAX ? a.senses.data() + a.senseAt[k] : nullptr;
        const int own = poly.source < 0 ? 1 : 0;
        for (size_t j = 0; j + 1 < poly.count; ++j)
        {
            const Point& u = p[j];
            const Point& v = p[j + 1];
            const int along = sense ? sense[j] : own;
            // A flat segment bounds no slab; one that turns no winding and no parity is not there.
            if (u.y == v.y || (along == 0 && poly.source < 0))
                continue;
            if (v.y > u.y)
                a.segs.push_back({u.x, u.y, v.x, v.y, -along, poly.source});
            else
                a.segs.push_back({v.x, v.y, u.x, u.y, along, poly.source});
        }
    }
    Slabs slabs{a, operation, operands >= 64 ? ~uint64_t(0) : (uint64_t(1) << operands) - 1, {}};
    slabs.reach = reach;
    slabs.points = &points;
    slabs.polys = &polys;
    // As many cuts as pairs of segments: each cut is a crossing of two, found once but for the rounding.
    slabs.budget = a.segs.size() * a.segs.size() / 2 + 64;
    a.byLow.resize(a.segs.size());
    for (uint32_t i = 0; i < a.byLow.size(); ++i)
        a.byLow[i] = i;
    std::sort(a.byLow.begin(), a.byLow.end(),
              [&](uint32_t l, uint32_t r) { return a.segs[l].y0 < a.segs[r].y0; });
    a.cuts.clear();
    size_t next = 0;
    // Each slab cut at most this many times where its segments cross: crossings closer than that are of
    // the order of the rounding.
    constexpr int kDepth = 48;
    // From the lowest point up, slab by slab: each ends where the next segment begins or one over it ends.
    double ya = a.byLow.empty() ? 0.0 : a.segs[a.byLow[0]].y0;
    while (next < a.byLow.size() || !a.cuts.empty())
    {
        // Those going on cross ya where they left the slab below; those beginning, at their lower ends.
        double yb = HUGE_VAL;
        size_t kept = 0;
        for (size_t i = 0; i < a.cuts.size(); ++i)
            if (const double top = a.segs[a.cuts[i].seg].y1; top > ya)
            {
                a.cuts[kept] = a.cuts[i];
                a.cuts[kept++].xa = a.cuts[i].xb;
                yb = std::min(yb, top);
            }
        a.cuts.resize(kept);
        while (next < a.byLow.size() && a.segs[a.byLow[next]].y0 <= ya)
        {
            const uint32_t seg = a.byLow[next++];
            a.cuts.push_back({a.segs[seg].x0, 0.0, seg});
            yb = std::min(yb, a.segs[seg].y1);
        }
        if (next < a.byLow.size())
            yb = std::min(yb, a.segs[a.byLow[next]].y0);
        if (a.cuts.size() >= 2)
            slabs.Integrate(ya, yb, kDepth);
        else
            for (Cut& c : a.cuts)
                c.xb = SlabX(a.segs[c.seg], yb);
        if (slabs.exhausted)
        {
            CWindingSweep::Measures m;
            m.finite = false;
            exhausted = true;
            return m;
        }
        ya = yb;
    }
    CWindingSweep::Measures m = slabs.out;
    m.finite = std::isfinite(m.mismatch) && std::isfinite(m.misWound);
    return m;
}
} // namespace

CWindingSweep::Measures CWindingSweep::Measure(int operation, size_t operands, double tie, Way way)
{
    if (way == Way::kSlabs || (way == Way::kChosen && m_points.size() <= kSlabPoints && operands <= 64))
    {
        if (operands > 64)
            return Measure(operation, operands, tie, Way::kSweep);
        double nan = 0.0;
        for (const Point& p : m_points)
            nan += (p.x - p.x) + (p.y - p.y);
        if (!std::isfinite(nan))
        {
            Measures bad;
            bad.finite = false;
            return m_polys.empty() ? Measures{} : bad;
        }
        if (m_polys.empty())
            return Measures{};
        bool exhausted = false;
        const Measures m =
            MeasureSlabs(m_points, m_polys, m_shared, operation, operands, m_dReach, exhausted);
        // Segments passing each other too often for the slabs: the sweep's walks bound that work.
        if (exhausted && way == Way::kChosen)
            return Measure(operation, operands, tie, Way::kSweep);
        return m;
    }
    // Along the axis that passes fewer boundaries at a time: the work of each step grows with the chains
    // under way, and teeth side by side are one chain along the other axis.
    double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
    // Every point for the extent and for coordinates that are not finite (x - x is then not a number)...
    double nan = 0.0;
    size_t from = 0;
    if (m_nKnown > 0 && m_nKnown <= m_points.size())
    {
        x0 = m_known[0], y0 = m_known[1], x1 = m_known[2], y1 = m_known[3];
        from = m_nKnown;
    }
    for (size_t i = from; i < m_points.size(); ++i)
    {
        const Point& p = m_points[i];
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        nan += (p.x - p.x) + (p.y - p.y);
    }
    // ...but where there are many, the chains and spans from runs of 256 points out of every 2,048 only:
    // the axis chosen moves the time the sweep takes, never what it measures, and runs keep the turns of
    // teeth side by side.
    constexpr size_t kSampled = 256, kStride = 2048, kSampledFrom = size_t(1) << 16;
    const bool sampled = m_points.size() >= kSampledFrom;
    double spanX = 0.0, spanY = 0.0;
    size_t turnsX = 0, turnsY = 0;
    for (const Poly& poly : m_polys)
    {
        const Point* p = m_points.data() + poly.first;
        for (size_t from = 1; from < poly.count; from += sampled ? kStride : poly.count)
        {
            const size_t to = sampled ? std::min(poly.count, from + kSampled) : poly.count;
            bool upX = false, upY = false;
            for (size_t i = from; i < to; ++i)
            {
                const double dx = p[i].x - p[i - 1].x, dy = p[i].y - p[i - 1].y;
                spanX += std::fabs(dx);
                spanY += std::fabs(dy);
                // A chain begins where a coordinate turns back (a flat step turns nothing).
                turnsX += (dx > 0.0 && !upX) || (dx < 0.0 && upX);
                turnsY += (dy > 0.0 && !upY) || (dy < 0.0 && upY);
                upX = dx > 0.0 || (upX && !(dx < 0.0));
                upY = dy > 0.0 || (upY && !(dy < 0.0));
            }
        }
    }
    // A coordinate that is not finite makes the spans so.
    if (!std::isfinite(nan) || !std::isfinite(spanX) || !std::isfinite(spanY) || !std::isfinite(x1 - x0) ||
        !std::isfinite(y1 - y0))
    {
        Measures bad;
        bad.finite = false;
        return m_polys.empty() ? Measures{} : bad;
    }
    if (m_polys.empty())
        return Measures{};
    // Steps (chains begun) times the chains under way at a time.
    const double alongY = static_cast<double>(turnsY) * (y1 > y0 ? spanY / (y1 - y0) : 0.0);
    const double alongX = static_cast<double>(turnsX) * (x1 > x0 ? spanX / (x1 - x0) : 0.0);
    // Each shared polyline's segments' senses: how many times the result runs along each its way.
    std::vector<std::vector<int>> shared;
    if (!m_shared.empty())
    {
        shared.resize(m_polys.size());
        for (const Shared& r : m_shared)
        {
            std::vector<int>& sense = shared[r.poly];
            const size_t segments = m_polys[r.poly].count - 1;
            if (sense.empty())
                sense.assign(segments, 0);
            // Round the ring: up to its last segment, then on from its first.
            const size_t from = r.from % segments, count = std::min(r.count, segments);
            const size_t first = std::min(count, segments - from);
            int* s = sense.data();
            for (size_t k = 0; k < first; ++k)
                s[from + k] += r.sense;
            for (size_t k = 0; k < count - first; ++k)
                s[k] += r.sense;
        }
    }
    if (alongX < alongY)
        return RunSweep<true>(m_points, m_polys, shared, operation, operands, tie, m_dReach);
    return RunSweep<false>(m_points, m_polys, shared, operation, operands, tie, m_dReach);
}
