#include "orrery/algorithms/BoxChains.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

void CBoxChains::Derive(const CBoxChains& from, const std::vector<Stretch>& stretches,
                        const std::vector<Box>& boxes)
{
    std::vector<Chain> old;
    if (&from == this)
        old.swap(m_chains);
    const std::vector<Chain>& source = &from == this ? old : from.m_chains;
    m_own.clear();
    m_pBoxes = &boxes;
    m_chains.clear();
    int at = 0;
    for (const Stretch& s : stretches)
    {
        if (s.first < 0)
        {
            m_chains.push_back({at, at, true, true, !Finite(boxes[static_cast<size_t>(at)]), 0});
            ++at;
            continue;
        }
        // The first chain reaching the stretch, then every chain that starts within it.
        auto c = std::lower_bound(source.begin(), source.end(), s.first,
                                  [](const Chain& chain, int i) { return chain.last < i; });
        for (; c != source.end() && c->first <= s.last; ++c)
        {
            const int a = std::max(c->first, s.first), b = std::min(c->last, s.last);
            m_chains.push_back({at + a - s.first, at + b - s.first, c->upX, c->upY, c->odd, c->side});
        }
        at += s.last - s.first + 1;
    }
    // A box that stands alone joins the chain before or after it where it moves the chain's way, so that
    // cutting a boundary leaves as few chains to search as chaining the pieces anew would.
    std::vector<Chain> joined;
    joined.reserve(m_chains.size());
    for (const Chain& c : m_chains)
        if (joined.empty() || !TryJoin(joined.back(), c))
            joined.push_back(c);
    m_chains.swap(joined);
    // How far the last chain may still move is not kept: a box appended starts a chain.
    m_nWayX = m_nWayY = 0;
}

bool CBoxChains::TryJoin(Chain& a, const Chain& b) const
{
    if (a.odd || b.odd || (a.first != a.last && b.first != b.last) || a.last + 1 != b.first)
        return false;
    const Box& p = At(a.last);
    const Box& q = At(b.first);
    // The way of the longer of the two (a single box goes any way).
    const Chain& way = a.first == a.last ? b : a;
    const int x = (way.upX ? 1 : 2) & Move(p.x0, p.x1, q.x0, q.x1);
    const int y = (way.upY ? 1 : 2) & Move(p.y0, p.y1, q.y0, q.y1);
    if (!x || !y)
        return false;
    a = {a.first, b.last, way.upX, way.upY, false, a.side};
    return true;
}

void CBoxChains::Truncate(int count)
{
    while (!m_chains.empty() && m_chains.back().first >= count)
        m_chains.pop_back();
    if (!m_chains.empty() && m_chains.back().last >= count)
        m_chains.back().last = count - 1;
    m_nWayX = m_nWayY = 0;
}

void CBoxChains::Isolate(int i)
{
    auto c = std::lower_bound(m_chains.begin(), m_chains.end(), i,
                              [](const Chain& chain, int k) { return chain.last < k; });
    if (c == m_chains.end() || c->first > i)
        return;
    const Chain whole = *c;
    std::vector<Chain> parts;
    if (whole.first < i)
        parts.push_back({whole.first, i - 1, whole.upX, whole.upY, whole.odd, whole.side});
    parts.push_back({i, i, true, true, !Finite(At(i)), whole.side});
    if (i < whole.last)
        parts.push_back({i + 1, whole.last, whole.upX, whole.upY, whole.odd, whole.side});
    // The box joins the chain before or after it again where it still moves that chain's way.
    const size_t k = static_cast<size_t>(c - m_chains.begin());
    c = m_chains.erase(c);
    m_chains.insert(c, parts.begin(), parts.end());
    size_t own = k + (whole.first < i ? 1 : 0);
    if (own > 0 && TryJoin(m_chains[own - 1], m_chains[own]))
    {
        m_chains.erase(m_chains.begin() + static_cast<std::ptrdiff_t>(own));
        --own;
    }
    if (own + 1 < m_chains.size() && TryJoin(m_chains[own], m_chains[own + 1]))
        m_chains.erase(m_chains.begin() + static_cast<std::ptrdiff_t>(own + 1));
    m_nWayX = m_nWayY = 0;
}

void CBoxChains::StartChain(int i, bool odd)
{
    m_chains.push_back({i, i, true, true, odd, 0});
    m_nWayX = m_nWayY = 3;
}

void CBoxChains::Build(const std::vector<Box>& boxes, const std::vector<int>* sides)
{
    m_own.clear();
    m_pBoxes = &boxes;
    Link(sides);
}

void CBoxChains::Build(std::vector<Box>&& boxes, const std::vector<int>* sides)
{
    m_own = std::move(boxes);
    m_pBoxes = &m_own;
    Link(sides);
}

void CBoxChains::Link(const std::vector<int>* sides)
{
    m_chains.clear();
    const int n = Size();
    const Box* box = m_pBoxes->data();
    const int* side = sides ? sides->data() : nullptr;
    int i = 0;
    while (i < n)
    {
        const int s = side ? side[i] : 0;
        if (!Finite(box[i]))
        {
            m_chains.push_back({i, i, true, true, true, s});
            ++i;
            continue;
        }
        // The ways each axis may still move: narrowed by every step until one of them is fixed.
        int wayX = 3, wayY = 3;
        int last = i;
        while (last + 1 < n)
        {
            const Box& a = box[last];
            const Box& b = box[last + 1];
            if (!Finite(b) || (side && side[last + 1] != s))
                break;
            const int x = wayX & Move(a.x0, a.x1, b.x0, b.x1);
            const int y = wayY & Move(a.y0, a.y1, b.y0, b.y1);
            if (!x || !y)
                break;
            wayX = x;
            wayY = y;
            ++last;
        }
        m_chains.push_back({i, last, (wayX & 1) != 0, (wayY & 1) != 0, false, s});
        m_nWayX = wayX;
        m_nWayY = wayY;
        i = last + 1;
    }
}

void CBoxChains::Expand(const CBoxChains& A, const Chain& a, int a0, int a1, int offsetA, const CBoxChains& B,
                        const Chain& b, int b0, int b1, int offsetB, double margin,
                        std::vector<std::pair<int, int>>& out)
{
    if (!BoxesOverlap(A.Span(a, a0, a1), B.Span(b, b0, b1), margin))
        return;
    // In 64 bits: two chains of 50,000 boxes overflow an int, which took them for a handful and tried
    // every pair.
    if (static_cast<int64_t>(a1 - a0 + 1) * (b1 - b0 + 1) <= 16)
    {
        for (int i = a0; i <= a1; ++i)
            for (int j = b0; j <= b1; ++j)
                if (BoxesOverlap(A.At(i), B.At(j), margin))
                    out.emplace_back(std::min(i + offsetA, j + offsetB), std::max(i + offsetA, j + offsetB));
        return;
    }
    if (a1 - a0 >= b1 - b0)
    {
        const int mid = a0 + (a1 - a0) / 2;
        Expand(A, a, a0, mid, offsetA, B, b, b0, b1, offsetB, margin, out);
        Expand(A, a, mid + 1, a1, offsetA, B, b, b0, b1, offsetB, margin, out);
    }
    else
    {
        const int mid = b0 + (b1 - b0) / 2;
        Expand(A, a, a0, a1, offsetA, B, b, b0, mid, offsetB, margin, out);
        Expand(A, a, a0, a1, offsetA, B, b, mid + 1, b1, offsetB, margin, out);
    }
}

void CBoxChains::Pairs(double margin, const std::vector<int>* sides,
                       std::vector<std::pair<int, int>>& out) const
{
    out.clear();
    const double m = std::isfinite(margin) && margin > 0.0 ? margin : 0.0;
    auto sameSide = [sides](int i, int j)
    { return sides && (*sides)[static_cast<size_t>(i)] == (*sides)[static_cast<size_t>(j)]; };
    // Within a chain a box meets the boxes after it until its bounds have moved past it on one axis; they
    // never come back.
    if (!sides)
        for (const Chain& c : m_chains)
        {
            if (c.odd)
                continue;
            for (int i = c.first; i < c.last; ++i)
            {
                const Box& a = At(i);
                for (int j = i + 1; j <= c.last; ++j)
                {
                    const Box& b = At(j);
                    const bool pastX =
                        c.upX ? (b.x0 - m > a.x1 && b.x0 > a.x1 + m) : (a.x0 > b.x1 + m && a.x0 - m > b.x1);
                    const bool pastY =
                        c.upY ? (b.y0 - m > a.y1 && b.y0 > a.y1 + m) : (a.y0 > b.y1 + m && a.y0 - m > b.y1);
                    if (pastX || pastY)
                        break;
                    out.emplace_back(i, j);
                }
            }
        }
    // Between chains: the chains whose spans meet, then the halves of each pair that meet, down to boxes.
    std::vector<Box> spans;
    std::vector<int> chainOf, chainSides;
    std::vector<int> odd;
    for (size_t k = 0; k < m_chains.size(); ++k)
    {
        const Chain& c = m_chains[k];
        if (c.odd)
        {
            odd.push_back(c.first);
            continue;
        }
        spans.push_back(Span(c, c.first, c.last));
        chainOf.push_back(static_cast<int>(k));
        chainSides.push_back(c.side);
    }
    std::vector<std::pair<int, int>> met;
    SweptPairs(spans, m, sides ? &chainSides : nullptr, met);
    for (const auto& [p, q] : met)
    {
        const Chain& a = m_chains[static_cast<size_t>(chainOf[static_cast<size_t>(p)])];
        const Chain& b = m_chains[static_cast<size_t>(chainOf[static_cast<size_t>(q)])];
        Expand(*this, a, a.first, a.last, 0, *this, b, b.first, b.last, 0, m, out);
    }
    // Boxes that are not finite are paired with every other box.
    const int n = Size();
    for (int i : odd)
        for (int j = 0; j < n; ++j)
        {
            if (j == i || sameSide(i, j))
                continue;
            if (!Finite(At(j)) && j < i)
                continue;
            out.emplace_back(std::min(i, j), std::max(i, j));
        }
}

void CBoxChains::PairsAcross(const std::vector<Part>& parts, double margin,
                             std::vector<std::pair<int, int>>& out)
{
    out.clear();
    const double m = std::isfinite(margin) && margin > 0.0 ? margin : 0.0;
    // The chains of all parts whose spans meet across sides, then the halves of each such pair, as Pairs.
    std::vector<Box> spans;
    std::vector<int> spanSides;
    std::vector<std::pair<size_t, size_t>> spanOf;
    std::vector<std::pair<size_t, int>> odd;
    for (size_t p = 0; p < parts.size(); ++p)
    {
        const CBoxChains& c = *parts[p].chains;
        for (size_t k = 0; k < c.m_chains.size(); ++k)
        {
            const Chain& chain = c.m_chains[k];
            if (chain.odd)
            {
                odd.emplace_back(p, chain.first);
                continue;
            }
            spans.push_back(c.Span(chain, chain.first, chain.last));
            spanSides.push_back(parts[p].side);
            spanOf.emplace_back(p, k);
        }
    }
    std::vector<std::pair<int, int>> met;
    SweptPairs(spans, m, &spanSides, met);
    for (const auto& [s, t] : met)
    {
        const Part& pa = parts[spanOf[static_cast<size_t>(s)].first];
        const Part& pb = parts[spanOf[static_cast<size_t>(t)].first];
        const Chain& a = pa.chains->m_chains[spanOf[static_cast<size_t>(s)].second];
        const Chain& b = pb.chains->m_chains[spanOf[static_cast<size_t>(t)].second];
        Expand(*pa.chains, a, a.first, a.last, pa.offset, *pb.chains, b, b.first, b.last, pb.offset, m, out);
    }
    // Boxes that are not finite are paired with every box on another side; two such boxes once.
    for (const auto& [p, i] : odd)
    {
        const int gi = parts[p].offset + i;
        for (const Part& q : parts)
        {
            if (q.side == parts[p].side)
                continue;
            for (int j = 0; j < q.chains->Size(); ++j)
            {
                const int gj = q.offset + j;
                if (!Finite(q.chains->At(j)) && gj < gi)
                    continue;
                out.emplace_back(std::min(gi, gj), std::max(gi, gj));
            }
        }
    }
}
