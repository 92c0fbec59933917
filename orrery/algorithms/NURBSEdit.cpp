// Editing: knot insertion, degree elevation, splitting, restriction, joining, reversing,
// reparametrization, end snapping, appended spans and self-intersections.
#include "orrery/algorithms/CurvePair.h"
#include "orrery/algorithms/CurveSolvers.h"
#include "orrery/algorithms/NURBS.h"
#include "orrery/kernel/DerivedCurves.h"
#include "orrery/kernel/User.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();

// A new curve from knot values, homogeneous vertices and (for a rational curve) their weights.
long MakePart(const CNURBS& model, const double* knots, int n, double interval, int first, CNURBS*& out)
{
    out = nullptr;
    long status = RC_SUCCESS;
    std::unique_ptr<CKnots> k(new (std::nothrow) CKnots(model.Degree(), n, status));
    if (!k)
        return RC_NO_MEMORY;
    if (status != RC_SUCCESS)
        return status;
    for (int i = 0; i < n; ++i)
        k->Set(i, knots[i]);
    // Only n knots are stored; the p + 1 that close the curve are the first ones repeated one
    // interval later. A wrong interval would therefore move the end of the part, not just its
    // label.
    k->SetInterval(interval);
    std::unique_ptr<CControlPoints> pts(new (std::nothrow) CControlPoints(n, status));
    if (!pts)
        return RC_NO_MEMORY;
    if (status != RC_SUCCESS)
        return status;
    std::unique_ptr<CRealArray> w;
    if (model.Rational())
    {
        w.reset(new (std::nothrow) CRealArray(n, status));
        if (!w)
            return RC_NO_MEMORY;
        if (status != RC_SUCCESS)
            return status;
    }
    for (int i = 0; i < n; ++i)
    {
        pts->Set(i, model.ControlPoint(first + i));
        if (w)
            (*w)[i] = model.Weight(first + i);
    }
    CNURBS* c = new (std::nothrow) CNURBS(k.get(), pts.get(), w.get(), status);
    if (!c)
        return RC_NO_MEMORY;
    // Released only once the curve object exists: if its allocation fails, the constructor has not
    // run and the three smart pointers still free their arrays. After this, deleting c disposes of
    // everything.
    k.release();
    pts.release();
    w.release();
    if (status != RC_SUCCESS)
    {
        delete c;
        return status;
    }
    out = c;
    return RC_SUCCESS;
}
} // namespace

// All the work is done on a copy, which is swapped in as the last step, so a failure part way
// leaves this curve as it was. When no knot is added the copy is simply dropped and the knot
// vector's status is returned.
long CNURBS::InsertKnot(double& t, int smoothness, int& at, int& added)
{
    added = 0;
    long status = RC_SUCCESS;
    CNURBS work(*this, status);
    if (status != RC_SUCCESS)
        return status;
    status = work.m_pKnots->InsertKnot(t, smoothness, at, added);
    if (status != RC_SUCCESS || added <= 0)
        return status;
    const int p = Degree();
    if ((status = work.m_pPoints->CPointArray::MakeRoom(at - 1, added)) != RC_SUCCESS)
        return status;
    if (work.m_pWeights && (status = work.m_pWeights->MakeRoom(at - 1, added)) != RC_SUCCESS)
        return status;
    // Inserting knots disturbs only the points near them, and added + p - 1 of them are solved for
    // again against the unchanged curve. For a cubic and one new knot that is 1 + 3 - 1 = 3
    // points, taking the place of 2 old ones; the rest are kept exactly.
    if ((status = work.Approximate(*this, at - p, added + p - 1)) != RC_SUCCESS)
        return status;
    SwapDataWith(work);
    return RC_SUCCESS;
}

long CNURBS::InsertKnot(double& t, int smoothness)
{
    int at = 0, added = 0;
    return InsertKnot(t, smoothness, at, added);
}

long CNURBS::Elevate()
{
    if (!m_pKnots)
        return RC_BAD_KNOTS;
    long status = RC_SUCCESS;
    // The raised curve reproduces this one exactly: interpolation at the Greville abscissae of the raised
    // knots recovers the points of the larger spline space.
    CNURBS raised(*this, Degree() + 1, status);
    if (status != RC_SUCCESS)
        return status;
    // The domain may be narrower than the knots. It is saved before the swap and written back, so
    // that a restricted curve stays restricted after its degree is raised.
    const double start = m_dStart, end = m_dEnd;
    SwapDataWith(raised);
    m_dStart = start;
    m_dEnd = end;
    return RC_SUCCESS;
}

long CNURBS::Split(double t, SIDE side, CCurve*& first, CCurve*& second) const
{
    return Split(t, side, first, second, 1e-6);
}

// Cuts at t by raising the knot there to multiplicity p, where the curve passes through a control
// point, and then dealing knots and points out to two clamped curves. A piece that was not asked
// for, or that would be empty, comes back null with RC_SUCCESS, so callers must test the pointer
// as well as the status. The pieces belong to the caller and keep the original parameter.
long CNURBS::Split(double t, SIDE side, CCurve*& first, CCurve*& second, double snap) const
{
    first = second = nullptr;
    if (!m_pKnots)
        return RC_BAD_KNOTS;
    double s0 = 0.0, s1 = 0.0;
    m_pKnots->GetDomainInterval(s0, s1);
    auto copy = [this](CCurve*& out)
    {
        out = Clone();
        return out ? RC_SUCCESS : RC_NO_MEMORY;
    };
    // Near the start nothing lies before the cut: with a snap of 1e-6, t = s0 + 5e-7 and SIDE_BOTH
    // give a null first and a full copy as second. The test uses the knots' domain, not m_dStart
    // and m_dEnd.
    if (std::fabs(t - s0) < snap)
        return side == SIDE_END || side == SIDE_BOTH ? copy(second) : RC_SUCCESS;
    if (std::fabs(t - s1) < snap)
        return side == SIDE_START || side == SIDE_BOTH ? copy(first) : RC_SUCCESS;
    // A periodic curve has no end knots to cut between.
    if (!m_pKnots->IsOpen() || t < s0 || t > s1)
        return RC_BAD_INPUT;
    long status = RC_SUCCESS;
    CNURBS work(*this, status);
    if (status != RC_SUCCESS)
        return status;
    const int p = Degree();
    int at = 0, added = 0;
    if ((status = work.InsertKnot(t, 0, at, added)) != RC_SUCCESS)
        return status;
    const CKnots& K = *work.m_pKnots;
    // r becomes the first of the p equal knots at t. The comparison is exact, which is why t goes
    // to InsertKnot by reference and the value it holds afterwards is searched for. A cubic over 0
    // to 1 cut at 0.4 then stores 0 0 0 0 0.4 0.4 0.4, so n = 7, r = 4 and N = 11.
    int r = 0;
    while (r < K.Size() && K[r] != t)
        ++r;
    const int n = K.Size();
    const int N = n + p + 1;
    std::unique_ptr<double[]> values(new (std::nothrow) double[static_cast<size_t>(n) + 1]);
    if (!values)
        return RC_NO_MEMORY;
    CNURBS* a = nullptr;
    CNURBS* b = nullptr;
    if (side == SIDE_START || side == SIDE_BOTH)
    {
        for (int i = 0; i < r; ++i)
            values[i] = K.Knot(i);
        // Knot(r + p - 1) is the last copy of t, so the interval is t minus the first knot. In the
        // example the first part takes knots 0 to 3, points 0 to 3 and an interval of 0.4.
        if ((status = MakePart(work, values.get(), r, K.Knot(r + p - 1) - K.Knot(0), 0, a)) != RC_SUCCESS)
            return status;
        first = a;
    }
    if (side == SIDE_END || side == SIDE_BOTH)
    {
        // In the example this is 11 - 4 - 3 = 4 knots with points 3 to 6. Point r - 1 lies on the
        // curve at t and goes to both parts, which is what makes them meet.
        const int count = N - r - p;
        // The insertion left p copies of t, but a clamped start needs p + 1, so the first one is
        // written twice.
        values[0] = K.Knot(r);
        for (int i = 1; i < count; ++i)
            values[i] = K.Knot(r + i - 1);
        if ((status = MakePart(work, values.get(), count, K.Knot(N - 1) - K.Knot(r), r - 1, b)) != RC_SUCCESS)
            return status;
        second = b;
    }
    return RC_SUCCESS;
}

// The request is checked against the curve's own domain, while the test for returning a plain copy
// uses the whole knot range. An open curve is cut at to first and the remainder at from; that
// works because a piece keeps its parameter. An empty stretch ends as RC_FAILURE, since Split then
// returns no piece.
long CNURBS::Subset(double from, double to, CCurve*& out) const
{
    out = nullptr;
    if (!m_pKnots || from < m_dStart - 1e-9 || to > m_dEnd + 1e-9)
        return RC_FAILURE;
    double s0 = 0.0, s1 = 0.0;
    m_pKnots->GetDomainInterval(s0, s1);
    if (std::fabs(from - s0) <= 1e-9 && std::fabs(to - s1) <= 1e-9)
    {
        out = Clone();
        return out ? RC_SUCCESS : RC_NO_MEMORY;
    }
    if (!m_pKnots->IsOpen())
        return PeriodicSubset(from, to, out);
    // Cut as near the ends as the knots tell apart (CKnots snaps within 1e-9).
    constexpr double kCut = 1e-9;
    CCurve* before = nullptr;
    CCurve* unused = nullptr;
    long status = Split(to, SIDE_START, before, unused, kCut);
    if (status != RC_SUCCESS || !before)
        return status != RC_SUCCESS ? status : RC_FAILURE;
    CCurve* after = nullptr;
    status = static_cast<CNURBS*>(before)->Split(from, SIDE_END, unused, after, kCut);
    delete before;
    if (status != RC_SUCCESS || !after)
    {
        delete after;
        return status != RC_SUCCESS ? status : RC_FAILURE;
    }
    out = after;
    return RC_SUCCESS;
}

// A periodic curve has no end knots to split between, so its stretch from .. to (at most a period, anywhere
// along its repeating parameter) is made afresh as a clamped curve: its knots are from and to, each p + 1
// times, with the curve's own knots between, and each control point is the blossom (polar form) of the
// polynomial piece it bounds at its p knots, by de Boor's steps with one argument per step. The stretch is
// the same curve, not an approximation of it.
long CNURBS::PeriodicSubset(double from, double to, CCurve*& out) const
{
    out = nullptr;
    const int p = Degree();
    const int np = PointCount();
    // Written as !(to > from) so that a NaN bound is refused too. At least p + 1 points are needed
    // because one polynomial piece is made from that many.
    if (!m_pPoints || !(to > from) || to - from > m_dPeriod + 1e-9 || np < p + 1 || p < 1)
        return RC_BAD_INPUT;
    // The parameter's rounding at from and to: knots that near an end are the end.
    const double snap = 1e-12 * std::max({1.0, std::fabs(from), std::fabs(to), m_dPeriod});
    std::vector<double> u(static_cast<size_t>(p) + 1, from);
    int span = 0;
    long status = m_pKnots->FindSpan(from, span);
    if (status != RC_SUCCESS)
        return status;
    // FindSpan answers within a period or so; knots read from outside are not trusted to end the walk.
    const int walk = 4 * (np + p) + 8;
    for (int guard = 0; guard < walk && Knot(span) > from; ++guard)
        --span;
    for (int guard = 0; guard < walk && Knot(span + 1) <= from; ++guard)
        ++span;
    if (!(Knot(span) <= from && from < Knot(span + 1)))
        return RC_BAD_KNOTS;
    // Interior knots are collected with their multiplicity, so a corner of the original stays a
    // corner in the stretch. Those within snap of either bound are left out, as the bound itself
    // already stands there p + 1 times.
    for (int j = span + 1, guard = 0; guard < walk; ++j, ++guard)
    {
        const double k = Knot(j);
        if (k >= to - snap)
            break;
        if (k > from + snap)
            u.push_back(k);
    }
    // Taken before the closing copies of to are appended, this is both the stored knot count and
    // the number of control points. A cubic from 0.5 to 2.5 with knots at 1 and 2 has u = 0.5 four
    // times, 1, 2, so n = 6; with the four copies of 2.5 the full vector has 10 = n + p + 1
    // entries.
    const int n = static_cast<int>(u.size());
    if (n > CKnots::kMaxKnots)
        return RC_TOO_MANY;
    for (int k = 0; k <= p; ++k)
        u.push_back(to);
    struct H
    {
        C3Point P;
        double w;
    };
    const bool rational = Rational() != 0;
    auto point = [&](int i) -> H
    {
        // The remainder of a negative number is negative in C++, hence the second step: with 5
        // points, index -1 gives -1, then 4, and index -7 gives -2, then 3.
        const int m = ((i % np) + np) % np;
        return {ControlPoint(m), rational ? Weight(m) : 1.0};
    };
    std::unique_ptr<CKnots> knots(new (std::nothrow) CKnots(p, n, status));
    if (!knots)
        return RC_NO_MEMORY;
    if (status != RC_SUCCESS)
        return status;
    for (int i = 0; i < n; ++i)
        knots->Set(i, u[static_cast<size_t>(i)]);
    knots->SetInterval(to - from);
    std::unique_ptr<CControlPoints> pts(new (std::nothrow) CControlPoints(n, status));
    if (!pts)
        return RC_NO_MEMORY;
    if (status != RC_SUCCESS)
        return status;
    std::unique_ptr<CRealArray> w;
    if (rational)
    {
        w.reset(new (std::nothrow) CRealArray(n, status));
        if (!w)
            return RC_NO_MEMORY;
        if (status != RC_SUCCESS)
            return status;
    }
    std::vector<H> d(static_cast<size_t>(p) + 1);
    for (int i = 0; i < n; ++i)
    {
        // A span of the new knots that point i bounds, and the piece of the curve over it.
        int j = std::min(std::max(i, p), n - 1);
        while (j < i + p && j < n - 1 && !(u[static_cast<size_t>(j)] < u[static_cast<size_t>(j) + 1]))
            ++j;
        // The middle of the span identifies the original piece without doubt; a value on a knot
        // could fall to the piece on either side.
        const double mid = (u[static_cast<size_t>(j)] + u[static_cast<size_t>(j) + 1]) / 2.0;
        int s = 0;
        if ((status = m_pKnots->FindSpan(mid, s)) != RC_SUCCESS)
            return status;
        for (int guard = 0; guard < walk && Knot(s) > mid; ++guard)
            --s;
        for (int guard = 0; guard < walk && Knot(s + 1) <= mid; ++guard)
            ++s;
        if (!(Knot(s) <= mid && mid < Knot(s + 1)))
            return RC_BAD_KNOTS;
        // On span s the curve depends on just the p + 1 points s - p to s, which are loaded as
        // level zero of the triangle.
        for (int k = 0; k <= p; ++k)
            d[static_cast<size_t>(k)] = point(s - p + k);
        for (int r = 1; r <= p; ++r)
        {
            // An ordinary evaluation would use one parameter at all levels; here level r takes the
            // knot u[i + r]. For point 0 these arguments all equal from, so the result is the
            // curve's own start point, and for the last point they all equal to.
            const double x = u[static_cast<size_t>(i + r)];
            // Runs downwards because d[k] is overwritten from d[k - 1], which must still hold the
            // value of the previous level.
            for (int k = p; k >= r; --k)
            {
                const int idx = s - p + k;
                const double a = Knot(idx), b = Knot(idx + p + 1 - r);
                // alpha may leave 0 to 1, because the piece is extended beyond its span. If the
                // original knots are the integers, point 2 of the example has arguments 0.5, 1 and
                // 2 on the piece from 0 to 1, and the last step gives alpha = (2 - 0) / (1 - 0) =
                // 2. Clamping it would bend the curve.
                const double alpha = b > a ? (x - a) / (b - a) : 0.0;
                H& dk = d[static_cast<size_t>(k)];
                const H& dl = d[static_cast<size_t>(k) - 1];
                dk.P = dl.P * (1.0 - alpha) + dk.P * alpha;
                // The weight goes through the same combination as the weighted point. Dividing in
                // between would lose the exactness for rational curves.
                dk.w = dl.w * (1.0 - alpha) + dk.w * alpha;
            }
        }
        pts->Set(i, d[static_cast<size_t>(p)].P);
        if (w)
            (*w)[i] = d[static_cast<size_t>(p)].w;
    }
    CNURBS* c = new (std::nothrow) CNURBS(knots.release(), pts.release(), w.release(), status);
    if (!c)
        return RC_NO_MEMORY;
    if (status != RC_SUCCESS)
    {
        delete c;
        return status;
    }
    out = c;
    return RC_SUCCESS;
}

// On success this object deletes itself, so it must have been made with new and must not be
// touched afterwards; out takes its place. On failure it lives on unchanged and out is null.
long CNURBS::ReplaceWithRestriction(double from, double to, CCurve*& out)
{
    out = nullptr;
    CCurve* part = nullptr;
    const long status = Subset(from, to, part);
    if (status != RC_SUCCESS)
    {
        delete part;
        return status;
    }
    out = part;
    delete this;
    return RC_SUCCESS;
}

// Appends other after this curve. Both are prepared as copies: cut to their domains, made alike in
// rationality and degree, and then merged. Success consumes other, deleting it and setting the
// caller's pointer to null, so it must be a separate curve made with new. On failure both curves
// and the pointer stay as they were.
long CNURBS::JoinWith(CNURBS*& other)
{
    if (!other || !m_pKnots || !other->m_pKnots)
        return RC_BAD_INPUT;
    long status = RC_SUCCESS;
    CNURBS W(*this, status);
    if (status != RC_SUCCESS)
        return status;
    // The other curve is worked on as a copy too: a join that does not happen leaves it as it was.
    CNURBS O(*other, status);
    if (status != RC_SUCCESS)
        return status;
    double a = 0.0, b = 0.0;
    W.m_pKnots->GetDomainInterval(a, b);
    // The join takes place at the ends of the knots, so a curve whose domain stops short of its
    // last knot has to be really cut there first; otherwise the hidden tail would come between the
    // two curves.
    if (std::fabs(W.m_dEnd - b) > 1e-9)
    {
        CCurve* part = nullptr;
        CCurve* unused = nullptr;
        if ((status = W.Split(W.m_dEnd, SIDE_START, part, unused)) != RC_SUCCESS || !part)
            return status != RC_SUCCESS ? status : RC_FAILURE;
        W.SwapDataWith(*static_cast<CNURBS*>(part));
        delete part;
    }
    if (std::fabs(O.m_dStart - O.Knot(0)) > 1e-9)
    {
        CCurve* part = nullptr;
        CCurve* unused = nullptr;
        if ((status = O.Split(O.m_dStart, SIDE_END, unused, part)) != RC_SUCCESS || !part)
            return status != RC_SUCCESS ? status : RC_FAILURE;
        O.SwapDataWith(*static_cast<CNURBS*>(part));
        delete part;
    }
    // Compared as stored, that is weighted for a rational curve. The place (1, 0, 0) with weights
    // 1 and 2 is stored as (1, 0, 0) and (2, 0, 0), which count as apart, and both points are then
    // kept.
    const bool touch = W.ControlPoint(W.PointCount() - 1).DistanceTo(O.ControlPoint(0)) <= 1e-6;
    if (W.Rational() != O.Rational())
        if ((status = W.Rational() ? O.Rationalize() : W.Rationalize()) != RC_SUCCESS)
            return status;
    // One knot vector has one degree, so the lower curve is raised. Elevation keeps the shape,
    // whereas lowering the other curve could not in general.
    while (W.Degree() < O.Degree())
        if ((status = W.Elevate()) != RC_SUCCESS)
            return status;
    while (O.Degree() < W.Degree())
        if ((status = O.Elevate()) != RC_SUCCESS)
            return status;
    if (W.GetLength() < 1e-6 || O.GetLength() < 1e-6)
        return RC_NO_RESULT;
    // The second curve's knots are moved to begin where the first ends: domains 0 to 2 and 5 to 8
    // become 0 to 2 and 2 to 5, and the joined curve ends at 2 + 3 = 5.
    if ((status = O.m_pKnots->StartAt(W.m_dEnd)) != RC_SUCCESS ||
        (status = W.m_pKnots->JoinWith(*O.m_pKnots, touch)) != RC_SUCCESS)
        return status;
    W.m_dEnd += O.m_pKnots->Interval();
    const int k = W.PointCount();
    C3Point joint = W.ControlPoint(k - 1);
    double jointW = W.Weight(k - 1);
    if (touch)
    {
        // The ends differ by at most 1e-6, so meeting halfway moves neither by more than half of
        // that.
        joint = (joint + O.ControlPoint(0)) * 0.5;
        jointW = (jointW + O.Weight(0)) * 0.5;
        W.m_pPoints->Set(k - 1, joint);
        if (W.m_pWeights)
            (*W.m_pWeights)[k - 1] = jointW;
    }
    // A shared joint is stored once: two touching curves of 4 points give 7, and 8 when they do
    // not touch.
    const int from = touch ? 1 : 0;
    if ((status = W.m_pPoints->CPointArray::Copy(*O.m_pPoints, from, O.PointCount() - from)) != RC_SUCCESS)
        return status;
    if (W.m_pWeights &&
        (status = W.m_pWeights->Copy(*O.m_pWeights, from, O.PointCount() - from)) != RC_SUCCESS)
        return status;
    SwapDataWith(W);
    delete other;
    other = nullptr;
    return RC_SUCCESS;
}

long CNURBS::Reverse()
{
    if (!m_pKnots || !m_pPoints)
        return RC_BAD_KNOTS;
    // The last knot of the full vector, read before the reversal changes it. Its distance from
    // m_dEnd is the unused stretch at the end, which becomes the unused stretch at the start.
    const double a = Knot(m_pPoints->Size() + Degree());
    const double c = m_dStart, b = m_dEnd;
    // The knot reversal is the only step that needs memory; nothing has changed when it fails.
    const long rc = m_pKnots->Reverse();
    if (rc != RC_SUCCESS)
        return rc;
    m_pPoints->ReverseOrder();
    if (m_pWeights)
        m_pWeights->Reverse();
    SetInterval();
    // With knots from 0 to 10 and a domain of 2 to 7, the reversed domain starts at 0 + (10 - 7) =
    // 3 and ends at 3 + (7 - 2) = 8, given that the first knot is again 0. These lines must follow
    // SetInterval so that their values are the ones that stand.
    m_dStart = Knot(0) + (a - b);
    m_dEnd = m_dStart + (b - c);
    return RC_SUCCESS;
}

long CNURBS::Reparameterized(double start)
{
    if (!m_pKnots)
        return RC_FAILURE;
    // The domain becomes the whole knot interval, so an earlier restriction is given up: knots
    // from 0 to 10 with a domain of 2 to 7, started at 5, give 5 to 15.
    m_dStart = start;
    m_dEnd = start + m_pKnots->Interval();
    return m_pKnots->StartAt(start);
}

long CNURBS::Reparameterized(double a, double b)
{
    if (!m_pKnots)
        return RC_FAILURE;
    const long rc = m_pKnots->Stretch(a, b);
    if (rc != RC_SUCCESS)
        return rc;
    m_dStart = a;
    m_dEnd = b;
    // A period of zero marks a curve that is not periodic, so it must stay zero; otherwise the new
    // length is one period.
    if (m_dPeriod != 0.0)
        m_dPeriod = b - a;
    return RC_SUCCESS;
}

long CNURBS::Normalized()
{
    if (!m_pKnots)
        return RC_FAILURE;
    m_dStart = 0.0;
    m_dEnd = 1.0;
    if (m_dPeriod != 0.0)
        m_dPeriod = 1.0;
    m_pKnots->Normalized();
    return RC_SUCCESS;
}

long CNURBS::SnapEnd(SIDE side, const C3Point& p)
{
    if (PointCount() == 0)
        return RC_SUCCESS;
    m_pPoints->Set(side == SIDE_START ? 0 : PointCount() - 1, p);
    return RC_SUCCESS;
}

long CNURBS::SnapClosed(double tol)
{
    // A periodic curve closes through its knots and a single point has no partner, so both count
    // as success with nothing to do.
    if (m_dPeriod != 0.0 || PointCount() < 2)
        return RC_SUCCESS;
    const C3Point first = ControlPointGeom(0);
    if (first.DistanceTo(ControlPointGeom(PointCount() - 1)) < tol)
        m_pPoints->Set(PointCount() - 1, first);
    return RC_SUCCESS;
}

long CNURBS::AddSpan(double t, const C3Point& p)
{
    if (!m_pKnots || !m_pPoints)
        return RC_BAD_KNOTS;
    // Tested before the knot goes in, so that a full curve is refused unchanged.
    if (PointCount() >= CKnots::kMaxKnots)
        return RC_TOO_MANY;
    long rc = m_pKnots->AddAsLast(t);
    if (rc != RC_SUCCESS)
        return rc;
    ResetEnd(t);
    return m_pPoints->Add(p);
}

// Starts a two-parameter solver from a grid of seeds on pairs of spans, then tests the ends of the
// domain against the rest of the curve. A crossing enters the list as two parameters, one for each
// passage. Entries already in params are kept, and on an error or cancellation the list is left
// untouched.
long CNURBS::SelfIntersect(CRealArray& params, double tol)
{
    if (!m_pKnots || !m_pPoints)
        return RC_BAD_KNOTS;
    const int p = Degree();
    const int n = m_pKnots->Size();
    // Crossings reach the caller's list only when the whole search succeeds.
    CRealArray found(params);
    struct Span
    {
        int index;
        double a, b;
    };
    std::unique_ptr<Span[]> spans(new (std::nothrow) Span[static_cast<size_t>(2 * n + p + 2)]);
    if (!spans)
        return RC_NO_MEMORY;
    int count = 0;
    // Knot indices run from a period before the stored knots to beyond the one after, so a domain
    // that does not begin at the first knot is still covered. Spans are clipped to the domain, and
    // empty ones are dropped.
    for (int i = -n; i < 2 * n + p && count < 2 * n + p + 2; ++i)
    {
        const double a = std::max(Knot(i), m_dStart), b = std::min(Knot(i + 1), m_dEnd);
        if (b > a && Knot(i + 1) > Knot(i))
            spans[count++] = Span{i, a, b};
    }
    for (int x = 0; x < count; ++x)
    {
        if (GetUser()->Canceled())
            return RC_CANCELLED;
        for (int y = x + 1; y < count; ++y)
        {
            const Span& s = spans[x];
            const Span& u = spans[y];
            if (DisjointSpans(s.index, u.index))
                continue;
            // Seeds sit at equal steps inside the spans, away from the knots: a cubic uses 1/4,
            // 1/2 and 3/4 on each, making 9 starts per pair. A start that finds nothing is passed
            // over; any other failure ends the search.
            for (int i = 1; i <= p; ++i)
                for (int j = 1; j <= p; ++j)
                {
                    double t1 = 0.0, t2 = 0.0;
                    const long rc = Intersect(this, this, s.a + i * (s.b - s.a) / (p + 1),
                                              u.a + j * (u.b - u.a) / (p + 1), t1, t2, tol);
                    if (rc == RC_NO_RESULT)
                        continue;
                    if (rc != RC_SUCCESS)
                        return rc;
                    // The curve trivially meets itself wherever t1 = t2, and the solver may slide
                    // into that answer. Such pairs are no crossing and are dropped. The snapping
                    // works on a copy, so t2 keeps its value for the list.
                    double snapped = t2;
                    if (SnapParameter(t1, tol, snapped))
                        continue;
                    int at = 0;
                    // Several seeds can arrive at the same crossing, hence the tolerance of 1e-6
                    // when adding to the list.
                    long add = found.AddSort(t1, 1e-6, at);
                    if (add == RC_SUCCESS)
                        add = found.AddSort(t2, 1e-6, at);
                    if (add != RC_SUCCESS)
                        return add;
                }
        }
    }
    // The ends of a full period are one and the same seam point and would be reported falsely, so
    // only open curves and partial periods are tested.
    if (m_dPeriod == 0.0 || m_dEnd - m_dStart < m_dPeriod)
    {
        // An end lying on the curve elsewhere; its own parameter is excluded from the foot search, so an
        // end that only meets itself is no self-intersection.
        for (const double e : {m_dStart, m_dEnd})
        {
            C3Point P, foot;
            // If the search leaves dist alone, the infinite value fails the test against tol and
            // the end is passed over.
            double ft = 0.0, dist = kInf;
            if (Evaluate(e, P) != RC_SUCCESS)
                continue;
            if (CCurve::PullBack(P, foot, ft, dist, tol, e) != RC_SUCCESS || !(dist < tol))
                continue;
            if (std::fabs(ft - e) <= 1e-6)
                continue;
            int at = 0;
            long add = found.AddSort(e, 1e-6, at);
            if (add == RC_SUCCESS)
                add = found.AddSort(ft, 1e-6, at);
            if (add != RC_SUCCESS)
                return add;
        }
    }
    params = found;
    return RC_SUCCESS;
}

// Builds a table of matching entries: the parameter in u, the length run since from in s, and the
// speed's inverse in w, from which the mapped curve is made. The three arrays must grow together.
// There are p steps to a knot span, so a cubic with one span from 0 to 1 is sampled at 0, 1/3, 2/3
// and 1.
long CNURBS::ArcLengthCopy(double from, double to, CCurve*& out)
{
    out = nullptr;
    if (!m_pKnots)
        return RC_BAD_KNOTS;
    const int p = Degree();
    CRealArray u, s, w;
    CSpeed speed(this);
    double inverse = 0.0;
    long rc = speed.EvaluateInverse(from, inverse);
    if (rc != RC_SUCCESS)
        return rc;
    if ((rc = u.Add(from)) != RC_SUCCESS || (rc = s.Add(0.0)) != RC_SUCCESS ||
        (rc = w.Add(inverse)) != RC_SUCCESS)
        return rc;
    int span = 0;
    if ((rc = m_pKnots->FindSpan(from, span)) != RC_SUCCESS)
        return rc;
    while (Knot(span) > from && span > -8 * LastKnot())
        --span;
    double a = from;
    for (int guard = 0; a < to && guard < 4 * LastKnot() + 16; ++guard, ++span)
    {
        const double b = std::min(Knot(span + 1), to);
        // Passes over repeated knots and spans already behind a. Taking the larger value keeps a
        // from moving backwards.
        if (b - a < 1e-9)
        {
            a = std::max(a, b);
            continue;
        }
        const double h = (b - a) / p;
        for (int j = 1; j <= p; ++j)
        {
            // The last step ends on b itself rather than on a + p * h, whose rounding could leave
            // a gap or an overlap at the knot. No step crosses a knot, where the speed may have a
            // kink that would spoil the integration.
            const double x = a + (j - 1) * h, y = j == p ? b : a + j * h;
            double piece = 0.0;
            if ((rc = CCurve::Integrate(speed, x, y, piece)) != RC_SUCCESS ||
                (rc = speed.EvaluateInverse(y, inverse)) != RC_SUCCESS)
                return rc;
            if ((rc = u.Add(y)) != RC_SUCCESS || (rc = s.Add(s.Last() + piece)) != RC_SUCCESS ||
                (rc = w.Add(inverse)) != RC_SUCCESS)
                return rc;
        }
        a = b;
    }
    return CMappedCurve::Make(this, s, u, w, out);
}
