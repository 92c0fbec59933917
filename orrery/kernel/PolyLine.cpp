/*
 * Treats a chain of vertices as a curve with one parameter unit per straight piece: t = 2.25 is a
 * quarter of the way from vertex 2 to vertex 3. Localize splits a parameter into piece and
 * fraction for evaluation, partial output and trimming, while distances and part lengths are
 * worked out on a CLine for the piece. The interceptor classes walk the vertices in order, detect
 * a change of side against a probe line and pass the crossing to AcceptIntercept, which counts it
 * or folds it into bounds.
 */
#include "orrery/kernel/PolyLine.h"

#include "orrery/kernel/Plane.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace
{
constexpr double kInfinity = std::numeric_limits<double>::infinity();
} // namespace

CPolyLine::CPolyLine(int n, long& status) : CCurve(), CPointArray(n, status) {}

CPolyLine::CPolyLine(const CPolyLine& other, long& status) : CCurve(other), CPointArray(other, status) {}

CPolyLine::CPolyLine(const CPolyLine& other) : CCurve(other), CPointArray(other) {}

CPolyLine& CPolyLine::operator=(const CPolyLine& other)
{
    CCurve::operator=(other);
    CPointArray::operator=(other);
    return *this;
}

// Uses the constructor with a status, so a copy whose points could not be allocated is deleted and
// reported as null.
CCurve* CPolyLine::Clone() const
{
    long status = RC_SUCCESS;
    CPolyLine* pCopy = new (std::nothrow) CPolyLine(*this, status);
    if (pCopy && status != RC_SUCCESS)
    {
        delete pCopy;
        return nullptr;
    }
    return pCopy;
}

// Replaces t by the fraction and returns the piece, clamped to 0..m_nSize - 2. With five vertices
// t = 4 gives piece 3 and fraction 1, and t = 5 gives piece 3 and fraction 2, so values off the
// curve extend the end pieces. Callers need at least two vertices, since they read vertex k + 1.
int CPolyLine::Localize(double& t) const
{
    int k = static_cast<int>(std::floor(t));
    k = std::max(0, std::min(k, m_nSize - 2));
    t -= k;
    return k;
}

long CPolyLine::Evaluate(double t, int n, C3Point* out) const
{
    const int k = Localize(t);
    out[0] = m_pPoints[k] * (1.0 - t) + m_pPoints[k + 1] * t;
    // One unit of t covers the piece, so the derivative is the whole piece vector; at an inner
    // vertex it belongs to the piece that follows.
    if (n >= 1)
        out[1] = m_pPoints[k + 1] - m_pPoints[k];
    for (int i = 2; i <= n; ++i)
        out[i] = C3Point(0.0, 0.0, 0.0);
    return RC_SUCCESS;
}

long CPolyLine::Evaluate(double t, C3Point& P, C3Point& d1) const
{
    const int k = Localize(t);
    P = m_pPoints[k] * (1.0 - t) + m_pPoints[k + 1] * t;
    d1 = m_pPoints[k + 1] - m_pPoints[k];
    return RC_SUCCESS;
}

long CPolyLine::Evaluate(double t, C3Point& P) const
{
    const int k = Localize(t);
    P = m_pPoints[k] * (1.0 - t) + m_pPoints[k + 1] * t;
    return RC_SUCCESS;
}

long CPolyLine::SnapEnd(SIDE side, const C3Point& p)
{
    if (side == SIDE_START)
        m_pPoints[0] = p;
    else
        m_pPoints[m_nSize - 1] = p;
    return RC_SUCCESS;
}

// A straight piece lies in the box of its two ends, so the vertices are enough.
long CPolyLine::UpdateExtents(int, int, CExtents& box, CAffine* transform)
{
    for (int i = 0; i < m_nSize; ++i)
        box.Update(m_pPoints[i], transform);
    return RC_SUCCESS;
}

// Finds the nearest point in two passes, first the pieces, then the vertices. Parameters within
// 1e-6 of except are passed over; an infinite except rules out none. With nothing found dist is
// infinite, foot and t are as they came in, and the result is RC_NO_RESULT.
long CPolyLine::PullBack(C3Point p, C3Point& foot, double& t, double& dist, double tol, double except) const
{
    dist = kInfinity;
    long result = RC_NO_RESULT;
    bool close = false;
    for (int i = 1; i < m_nSize; ++i)
    {
        const CLine piece(m_pPoints[i - 1], m_pPoints[i]);
        C3Point f;
        double u = 0.0;
        double d = 0.0;
        if (piece.PullBack(p, f, u, d, 1e-9, kInfinity) != RC_SUCCESS)
            continue;
        const double s = (i - 1) + u;
        if (d < dist && std::fabs(s - except) > 1e-6)
        {
            foot = f;
            t = s;
            dist = d;
            result = RC_SUCCESS;
            if (d < tol)
                close = true;
        }
    }
    if (close)
        return RC_SUCCESS;
    // Outside a corner the nearest place can be the vertex itself, with no perpendicular foot on
    // either piece. A foot already nearer than tol makes this pass unnecessary.
    for (int i = 0; i < m_nSize; ++i)
    {
        const double d = p.DistanceTo(m_pPoints[i]);
        if (d < dist && std::fabs(i - except) > 1e-6)
        {
            foot = m_pPoints[i];
            t = i;
            dist = d;
            result = RC_SUCCESS;
        }
    }
    return result;
}

namespace
{
long SendMapped(CCache& sink, const C3Point& p, CAffine* transform)
{
    C3Point q = p;
    if (transform)
        transform->ApplyToPoint(p, q);
    return sink.Accept(q, 0.0);
}
} // namespace

long CPolyLine::Linearize(double, CAffine* transform, CCache& sink) const
{
    if (m_nSize == 0)
        return RC_SUCCESS;
    long rc = RC_SUCCESS;
    // A sink that has started is taken to hold the joint with the curve before, so the first
    // vertex is left out.
    if (!sink.Started())
        rc = SendMapped(sink, m_pPoints[0], transform);
    for (int i = 1; i < m_nSize && rc == RC_SUCCESS; ++i)
        rc = SendMapped(sink, m_pPoints[i], transform);
    return rc;
}

// Sends the start, the vertices between and the end: from 0.5 to 2.25 that is P(0.5), V[1], V[2],
// P(2.25). The loop runs upward, so from should not exceed to.
long CPolyLine::LinearizePart(double from, double to, double, CAffine* transform, CCache& sink) const
{
    if (m_nSize < 2)
        return RC_SUCCESS;
    double u0 = from;
    double u1 = to;
    const int k0 = Localize(u0);
    const int k1 = Localize(u1);
    long rc = RC_SUCCESS;
    if (!sink.Started())
    {
        const C3Point s = u0 < 1e-9 ? m_pPoints[k0] : m_pPoints[k0] * (1.0 - u0) + m_pPoints[k0 + 1] * u0;
        rc = SendMapped(sink, s, transform);
    }
    for (int i = k0 + 1; i <= k1 && rc == RC_SUCCESS; ++i)
        rc = SendMapped(sink, m_pPoints[i], transform);
    if (rc != RC_SUCCESS)
        return rc;
    // Close to the piece's end the vertex itself is sent, free of interpolation rounding; a
    // parameter beyond the curve stops at the last vertex.
    const C3Point e =
        u1 > 0.999999999 ? m_pPoints[k1 + 1] : m_pPoints[k1] * (1.0 - u1) + m_pPoints[k1 + 1] * u1;
    return SendMapped(sink, e, transform);
}

long CPolyLine::Seeds(CRealArray& seeds, double*, double*) const
{
    for (int i = 0; i < m_nSize; ++i)
    {
        const long rc = seeds.Add(i);
        if (rc != RC_SUCCESS)
            return rc;
    }
    return RC_SUCCESS;
}

// Cuts off what lies before t and numbers the rest from 0 again. With t = 2.25, V[2] becomes
// P(2.25) and the two vertices before it are dropped.
long CPolyLine::ResetStart(double t)
{
    if (t > 0.0 && m_nSize >= 2)
    {
        C3Point P;
        // Has to come first: Localize turns t into a fraction, and V[k] is about to be
        // overwritten.
        Evaluate(t, P);
        const int k = Localize(t);
        m_pPoints[k] = P;
        CPointArray::Remove(0, k);
    }
    return RC_SUCCESS;
}

long CPolyLine::ResetEnd(double t)
{
    // Below 1 the new end falls in (or before) the first piece: V[0] and P(t) remain.
    if (t < m_nSize - 1 && m_nSize >= 2)
    {
        C3Point P;
        Evaluate(t, P);
        const int k = Localize(t);
        // With five vertices and t = 2.25, V[3] becomes the new end and four vertices remain.
        m_pPoints[k + 1] = P;
        m_nSize = k + 2;
    }
    return RC_SUCCESS;
}

// Gives the starting parameter of each piece, 0 to 3 for five vertices. The caller owns the array;
// on failure breaks is null.
long CPolyLine::Breaks(int, CRealArray*& breaks) const
{
    breaks = new (std::nothrow) CRealArray;
    if (!breaks)
        return RC_NO_MEMORY;
    for (int i = 0; i + 1 < m_nSize; ++i)
    {
        const long rc = breaks->Add(i);
        if (rc != RC_SUCCESS)
        {
            delete breaks;
            breaks = nullptr;
            return rc;
        }
    }
    return RC_SUCCESS;
}

long CPolyLine::NextCusp(double t, double& cusp)
{
    // The search is strictly beyond t, so t = 1 gives 2.
    const int k = static_cast<int>(std::floor(t)) + 1;
    if (k < m_nSize - 1)
    {
        cusp = k;
        return RC_SUCCESS;
    }
    // No inner corner is left, yet the end parameter is still handed back along with RC_NO_RESULT.
    cusp = m_nSize - 1;
    return RC_NO_RESULT;
}

long CPolyLine::Transform(CTransform& T)
{
    // An affine map takes straight pieces to straight pieces, so moving the vertices is enough;
    // other maps are refused with the vertices unchanged.
    if (!T.Affine())
        return RC_BAD_INPUT;
    return T.ApplyToPointArray(*this);
}

long CPolyLine::Integrate(CRealFunction& f, double from, double to, double& result) const
{
    std::vector<double> cuts{from};
    if (from < to)
    {
        for (double k = std::floor(from) + 1; k < to; k += 1.0)
            cuts.push_back(k);
    }
    else
    {
        for (double k = std::ceil(from) - 1; k > to; k -= 1.0)
            cuts.push_back(k);
    }
    cuts.push_back(to);
    double sum = 0.0;
    for (size_t i = 1; i < cuts.size(); ++i)
    {
        double part = 0.0;
        const long rc = CCurve::Integrate(f, cuts[i - 1], cuts[i], part);
        if (rc != RC_SUCCESS)
            return rc;
        sum += part;
    }
    result = sum;
    return RC_SUCCESS;
}

long CPolyLine::Move(const C3Point& delta)
{
    for (int i = 0; i < m_nSize; ++i)
        m_pPoints[i] += delta;
    return RC_SUCCESS;
}

long CPolyLine::UpdateIntercepts(CRay* ray, int& crossings)
{
    long status = RC_SUCCESS;
    CPolyInterceptsCounter counter(ray, this, status);
    if (status != RC_SUCCESS)
        return status;
    const long rc = counter.Scan();
    // Adds to crossings instead of setting it, so the caller must start it off and can total
    // several curves.
    if (rc == RC_SUCCESS)
        crossings += counter.Size();
    return rc;
}

// The bounds are input as well as output, so those passed need starting values before the first
// scan.
long CPolyLine::UpdateIntercepts(CLine* line, int keepZero, double* minPos, double* maxPos, double* maxNeg,
                                 double* minNeg)
{
    long status = RC_SUCCESS;
    CNearestPolyIntercept nearest(line, this, minPos, maxPos, maxNeg, minNeg, keepZero, status);
    if (status != RC_SUCCESS)
        return status;
    return nearest.Scan();
}

// Hands out one piece a call as a new line, with index as the place kept between calls. The
// polyline must have been made with new, because the call that gives the last piece deletes it and
// returns RC_NO_RESULT although slice is set. The caller must not touch the polyline after that.
long CPolyLine::NextSlice(int& index, CCurve*& slice)
{
    if (m_nSize < 2)
        return CCurve::NextSlice(index, slice);
    const CLine piece(m_pPoints[index], m_pPoints[index + 1]);
    slice = new (std::nothrow) CUnboundedLine(&piece);
    const bool bLast = index + 1 >= m_nSize - 1;
    ++index;
    if (!slice)
        return RC_NO_MEMORY;
    if (bLast)
    {
        delete this;
        return RC_NO_RESULT;
    }
    return RC_SUCCESS;
}

CCurve* CPolyLine::ProjectTo(const CPlane& plane, const C3Vector& dir, bool planeCoords) const
{
    // The clone brings the state of the CCurve base with it; its vertices are then overwritten one
    // by one.
    CPolyLine* pOut = static_cast<CPolyLine*>(Clone());
    if (!pOut)
        return nullptr;
    const bool bDirection = dir.Size() == 3 && dir.Magnitude() > 1e-9;
    const int type = plane.PlaneType();
    for (int i = 0; i < m_nSize; ++i)
    {
        const C3Point p = m_pPoints[i];
        C3Point& q = pOut->m_pPoints[i];
        if (bDirection || type == PLANE_OTHER)
        {
            const C3Vector d = bDirection ? dir : C3Vector(plane.Normal()).Negate();
            if (plane.ProjectPoint(p, d, q, planeCoords) != RC_SUCCESS)
            {
                delete pOut;
                return nullptr;
            }
        }
        else if (type == PLANE_XY)
            q = C3Point(p.x, p.y, 0.0);
        else if (type == PLANE_YZ)
            q = planeCoords ? C3Point(p.y, p.z, 0.0) : C3Point(0.0, p.y, p.z);
        else
            q = planeCoords ? C3Point(p.z, p.x, 0.0) : C3Point(p.x, 0.0, p.z);
    }
    pOut->SetAs2DCurve(planeCoords);
    return pOut;
}

long CPolyLine::GetLength(double from, double to, double& length) const
{
    if (from == to || m_nSize < 2)
    {
        length = 0.0;
        return RC_SUCCESS;
    }
    // The length is signed: a reversed range is measured forwards and negated.
    if (from > to)
    {
        const long rc = GetLength(to, from, length);
        length = -length;
        return rc;
    }
    // Gives the piece counted from 1, or 0 for a parameter off the curve, which is left to the
    // base class. A vertex belongs to the piece that ends there, so t = 1 gives 1.
    auto pieceOf = [this](double t)
    {
        for (int i = 1; i < m_nSize; ++i)
        {
            const double u = t - (i - 1);
            if (u >= 0.0 && u <= 1.0)
                return i;
        }
        return 0;
    };
    const int a = pieceOf(from);
    const int b = pieceOf(to);
    if (a == 0 || b == 0)
        return CCurve::GetLength(from, to, length);
    const CLine first(m_pPoints[a - 1], m_pPoints[a]);
    if (a == b)
        return first.GetLength(from - (a - 1), to - (a - 1), length);
    double total = 0.0;
    double part = 0.0;
    // From 0.5 to 2.25 this is the second half of piece 1; the loop adds piece 2 whole, and a
    // quarter of piece 3 follows.
    long rc = first.GetLength(from - (a - 1), 1.0, part);
    if (rc != RC_SUCCESS)
        return rc;
    total += part;
    for (int i = a + 1; i < b; ++i)
        total += m_pPoints[i - 1].DistanceTo(m_pPoints[i]);
    const CLine last(m_pPoints[b - 1], m_pPoints[b]);
    rc = last.GetLength(0.0, to - (b - 1), part);
    if (rc != RC_SUCCESS)
        return rc;
    length = total + part;
    return RC_SUCCESS;
}

// Takes piece lengths off len until the rest falls within one piece. With pieces of length 3 and
// 4, len = 5 leaves 2 on the second, halfway along, so t is 1.5. A negative len or one beyond the
// total gives RC_FAILURE.
long CPolyLine::FindPointByLength(double len, double& t, C3Point& P) const
{
    double total = 0.0;
    const long rc = Length(total);
    if (rc != RC_SUCCESS)
        return rc;
    if (len < 0.0 || len > total)
        return RC_FAILURE;
    if (len == 0.0)
    {
        t = 0.0;
        return GetStartPoint(P);
    }
    if (len == total)
    {
        t = m_nSize - 1;
        return GetEndPoint(P);
    }
    for (int i = 1; i < m_nSize; ++i)
    {
        const CLine piece(m_pPoints[i - 1], m_pPoints[i]);
        double s = 0.0;
        piece.Length(s);
        if (len > s)
        {
            len -= s;
            continue;
        }
        if (len == s)
        {
            P = m_pPoints[i];
            t = i;
            return RC_SUCCESS;
        }
        double u = 0.0;
        const long r = piece.FindPointByLength(len, u, P);
        if (r == RC_SUCCESS)
            t = (i - 1) + u;
        return r;
    }
    return RC_FAILURE;
}

// Sums twice the signed area between the pieces and the x axis, positive for a clockwise loop:
// (0,0), (0,1), (1,1), (1,0), (0,0) gives 2. No closing piece is added, so the last vertex should
// repeat the first.
int CPolyLine::IsClockwiseProjection() const
{
    if (m_nSize < 2)
        return 0;
    double s = 0.0;
    for (int i = 1; i < m_nSize; ++i)
        s += (m_pPoints[i].y + m_pPoints[i - 1].y) * (m_pPoints[i].x - m_pPoints[i - 1].x);
    return s > 0.0;
}

// Counts how often a ray from P towards +x crosses the outline; an odd count means inside. A point
// found on an edge returns 1 at once, and z is ignored.
int CPolyLine::IsPointInside(const C3Point& P) const
{
    if (m_nSize < 2)
        return 0;
    // The last vertex is taken as a repeat of the first, so indices wrap at one less than the
    // size.
    const int n = m_nSize - 1;
    const double e = 1e-9;
    int count = 0;
    for (int i = 0; i < n; ++i)
    {
        const C3Point& A = m_pPoints[i];
        const C3Point& B = m_pPoints[(i + 1) % n];
        if (std::fabs(P.x - A.x) <= e && std::fabs(P.x - B.x) <= e && P.y >= std::min(A.y, B.y) - e &&
            P.y <= std::max(A.y, B.y) + e)
            return 1;
        if (std::fabs(P.y - A.y) <= e && std::fabs(P.y - B.y) <= e && P.x >= std::min(A.x, B.x) - e &&
            P.x <= std::max(A.x, B.x) + e)
            return 1;
        const double dxP = P.x - A.x;
        const double dyP = P.y - A.y;
        const double dx = B.x - A.x;
        const double dy = B.y - A.y;
        const double rx = dxP / dx;
        const double ry = dyP / dy;
        // Equal slopes put P on the edge's line, and the two ratios keep it between the ends.
        // Upright and level edges have their own tests above, because a quotient here would divide
        // by 0.
        if (std::fabs(dyP / dxP - dy / dx) <= e && rx >= 0.0 && rx <= 1.0 && ry >= 0.0 && ry <= 1.0)
            return 1;
        // A level edge adds no crossing of its own, and the division by dy below needs it out of
        // the way.
        if (std::fabs(dy) <= e)
            continue;
        if ((A.y > P.y + e && B.y > P.y + e) || (A.y < P.y - e && B.y < P.y - e))
            continue;
        const bool bUpperIsB = B.y > A.y;
        const C3Point& upper = bUpperIsB ? B : A;
        const C3Point& lower = bUpperIsB ? A : B;
        // A ray through a vertex is counted at the upper end of an edge, not at the lower, so an
        // outline passing through counts once. far is the neighbour beyond that vertex: if it lies
        // below as well, the ray merely touches a peak and nothing is counted.
        if (std::fabs(upper.y - P.y) <= e && upper.x > P.x)
        {
            const C3Point& far = bUpperIsB ? m_pPoints[(i + 2) % n] : m_pPoints[(i - 1 + n) % n];
            const bool bothBelow = lower.y < P.y - e && far.y < P.y - e;
            const bool bothAbove = lower.y > P.y + e && far.y > P.y + e;
            if (!bothBelow && !bothAbove)
                ++count;
        }
        else if (std::fabs(lower.y - P.y) > e && A.x + dx * (P.y - A.y) / dy > P.x)
        {
            ++count;
        }
    }
    return count % 2 == 1;
}

// Tests every second vertex against the chord of its neighbours, drops those nearer than tol, and
// repeats until a pass drops nothing. Five vertices on a line become three, then two; the two ends
// stay. Distances are to the chord of the current pass, so after several passes a dropped vertex
// can lie farther than tol from the result.
void CPolyLine::Simplified(double tol)
{
    for (;;)
    {
        const int n = m_nSize;
        if (n < 3)
            return;
        int kept = 1; // V[0] stays in place
        bool bRemoved = false;
        for (int k = 1; k + 1 <= n - 1; k += 2)
        {
            // Read the chord before anything of this pair is written.
            const C3Point a = m_pPoints[k - 1];
            const C3Point v = m_pPoints[k];
            const C3Point b = m_pPoints[k + 1];
            const CLine chord(a, b);
            C3Point foot;
            double t = 0.0;
            double dist = 0.0;
            if (chord.PullBack(v, foot, t, dist, 1e-9, kInfinity) == RC_SUCCESS && dist < tol)
                bRemoved = true;
            else
                m_pPoints[kept++] = v;
            // kept is at most k + 1 here, so the writes do not run ahead of the vertices still to
            // be read.
            m_pPoints[kept++] = b;
        }
        // With an even count the last vertex belongs to no pair and is carried over.
        if (n % 2 == 0)
            m_pPoints[kept++] = m_pPoints[n - 1];
        m_nSize = kept;
        if (!bRemoved)
            return;
    }
}

// Prepares the side test: m_n is the probe's velocity turned left, so m_n * P - m_dC is positive
// for P on the left and negative on the right. FindIntercept divides by m_dVV, hence the check on
// it.
CInterceptor::CInterceptor(CLine* probe, long& status) : m_pProbe(probe)
{
    const C3Point v = probe->Velocity();
    m_n = v;
    m_n.TurnLeft(nullptr);
    m_dC = m_n * probe->Origin();
    m_dVV = v * v;
    // The probe's direction may be of any length; only none at all is refused.
    status = m_dVV > 0.0 && std::isfinite(m_dVV) ? RC_SUCCESS : RC_ZERO_DERIVATIVE;
}

// Compares P with the vertex of the call before, so vertices must come in path order and one
// object serves one path. While m_bFirst is set there is no earlier vertex, and the call just
// records P.
int CInterceptor::FindIntercept(C3Point& P, double& t, double& w)
{
    const double a = m_n * P - m_dC;
    int found = 0;
    if (!m_bFirst && m_dPrevious * a < 0.0)
    {
        const C3Point v = m_pProbe->Velocity();
        const double d0 = m_ptPrevious * v;
        const double d1 = P * v;
        const double g = std::fabs(a);
        const double f = std::fabs(m_dPrevious);
        // The two sides differ in sign, so g + f is never 0: a fixed floor put short steps, or steps
        // measured against a short probe, at their middle.
        w = g / (g + f);
        const double w1 = f / (g + f);
        // w weighs the earlier vertex and w1 the new one: side values of -1 and 3 give 0.75 and
        // 0.25, so the crossing lies nearer the earlier vertex. t counts in probe velocities from
        // the probe's origin.
        t = (w * d0 + w1 * d1 - m_pProbe->Origin() * v) / m_dVV;
        found = 1;
    }
    else
    {
        t = 0.0;
        w = 0.0;
    }
    m_ptPrevious = P;
    m_dPrevious = a;
    m_bFirst = false;
    return found;
}

CPolyInterceptor::CPolyInterceptor(CLine* probe, const CPolyLine* polyline, long& status)
    : CInterceptor(probe, status), m_pPolyLine(polyline)
{
}

long CPolyInterceptor::Scan()
{
    for (int i = 0; i < m_pPolyLine->Size(); ++i)
    {
        C3Point P = m_pPolyLine->Vertex(i);
        double t = 0.0;
        double w = 0.0;
        if (!FindIntercept(P, t, w))
            continue;
        const long rc = AcceptIntercept(t, w);
        if (rc != RC_SUCCESS)
            return rc;
    }
    return RC_SUCCESS;
}

CPolyInterceptsCounter::CPolyInterceptsCounter(CLine* probe, const CPolyLine* polyline, long& status)
    : CPolyInterceptor(probe, polyline, status)
{
    SetSorted(true);
}

long CPolyInterceptsCounter::AcceptIntercept(double t, double w)
{
    // Skips a crossing that falls on a vertex (w near 0 or 1) and one at or behind the ray's
    // start.
    if (std::fabs(w) <= 1e-9 || std::fabs(w - 1.0) <= 1e-9 || t < 1e-9)
        return RC_SUCCESS;
    // Pieces that cross the ray at the same parameter count as one.
    if (Search(t, 1e-9))
        return RC_SUCCESS;
    int index = 0;
    const long rc = AddSort(t, 1e-9, index);
    // RC_NO_RESULT is turned into success, since Scan would otherwise stop there.
    return rc == RC_NO_RESULT ? RC_SUCCESS : rc;
}

CNearestPolyIntercept::CNearestPolyIntercept(CLine* probe, const CPolyLine* polyline, double* minPos,
                                             double* maxPos, double* maxNeg, double* minNeg, int keepZero,
                                             long& status)
    : CPolyInterceptor(probe, polyline, status), m_pMinPos(minPos), m_pMaxPos(maxPos), m_pMaxNeg(maxNeg),
      m_pMinNeg(minNeg), m_nKeepZero(keepZero)
{
}

// Widens or tightens the caller's bounds: with *m_pMinPos at 5 and *m_pMaxPos at 0, hits at 2 and
// 7 leave them at 2 and 7. A parameter of exactly 0 is offered to both the positive and the
// negative side.
long CNearestPolyIntercept::AcceptIntercept(double b, double)
{
    auto fold = [this](double* bound, double v, bool better)
    {
        if (!bound || !better)
            return;
        // With m_nKeepZero set, a bound that has reached 0 stays there.
        if (m_nKeepZero && std::fabs(*bound) <= 1e-9)
            return;
        *bound = v;
    };
    if (b >= 0.0)
    {
        // The null test has to stand in the argument, which is evaluated before fold can look at
        // the pointer.
        fold(m_pMinPos, b, m_pMinPos && b < *m_pMinPos);
        fold(m_pMaxPos, b, m_pMaxPos && b > *m_pMaxPos);
    }
    if (b <= 0.0)
    {
        fold(m_pMaxNeg, b, m_pMaxNeg && b > *m_pMaxNeg);
        fold(m_pMinNeg, b, m_pMinNeg && b < *m_pMinNeg);
    }
    return RC_SUCCESS;
}
