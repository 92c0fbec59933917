/*
 * Implements straight curves that share two stored points but read them differently: a segment and
 * a gap keep start and end, while a ray and an unbounded line keep an origin in m_ptStart and a
 * direction in m_ptEnd. The unbounded line adds a parameter range whose ends may be infinite.
 * Shared queries such as PullBack work through Origin, Velocity, Start and End, whereas code that
 * touches the points directly needs its own form for the ray kinds. The linearising methods pass
 * points, rays or skips to a CCache sink that remembers whether it has started.
 */
#include "orrery/kernel/Line.h"

#include "orrery/kernel/ByteStream.h"
#include "orrery/kernel/Plane.h"
#include "orrery/kernel/SegmentEnds.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>

namespace
{
// Marks an open end of a parameter range, and as the except argument of PullBack it excludes
// nothing, since no finite parameter is near it.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The z component of the cross product, with the z of both vectors ignored; zero means parallel in
// the xy plane.
double Cross2(const C3Point& a, const C3Point& b)
{
    return a.x * b.y - a.y * b.x;
}

bool IsInfinite(double t)
{
    return std::isinf(t);
}

// o + d * s with s infinite: components along which d is zero stay at o (0 * infinity is not a number).
C3Point FarPoint(const C3Point& o, const C3Point& d, double s)
{
    auto component = [s](double oc, double dc) { return dc == 0.0 ? oc : oc + dc * s; };
    return C3Point(component(o.x, d.x), component(o.y, d.y), component(o.z, d.z));
}

long SendPoint(CCache& sink, const C3Point& p, double t, CAffine* transform)
{
    C3Point q = p;
    if (transform)
        transform->ApplyToPoint(p, q);
    // The point is transformed but t stays the parameter on the original curve.
    return sink.Accept(q, t);
}

// The first point of a linearisation, sent unless the sink has started already.
long SendStart(CCache& sink, const C3Point& p, double t, CAffine* transform)
{
    return sink.Started() ? RC_SUCCESS : SendPoint(sink, p, t, transform);
}

long SendRay(CCache& sink, const C3Point& o, const C3Point& d, CAffine* transform)
{
    C3Point mo = o;
    C3Point md = d;
    if (transform)
    {
        transform->ApplyToPoint(o, mo);
        // A direction must not pick up the translation, hence ApplyToVector and not ApplyToPoint.
        transform->ApplyToVector(d, md);
    }
    return sink.Accept(mo, md);
}
} // namespace

CLine::CLine(const CUnboundedLine* line, long& status) : CCurve()
{
    SetUserData(line->GetUserData());
    SetAs2DCurve(line->Is2DCurve());
    SetVisibility(line->Visibiity());
    // An open end makes GetStartPoint or GetEndPoint fail, so status also tells whether the line
    // is bounded; Length, Persist and others below rely on that. Origin (1,0), direction (2,0) and
    // range 0 to 3 give the segment from (1,0) to (7,0).
    status = line->GetStartPoint(m_ptStart);
    if (status == RC_SUCCESS)
        status = line->GetEndPoint(m_ptEnd);
}

CLine::CLine(unsigned char*& cursor) : CCurve(cursor)
{
    m_ptStart.Unpack(cursor);
    m_ptEnd.Unpack(cursor);
}

CLine::CLine(unsigned char*& cursor, const unsigned char* end, long& status)
{
    status = orrery_ends::Unpack(*this, cursor, end, m_ptStart, m_ptEnd);
}

long CLine::Pack(unsigned char*& cursor) const
{
    // The base part must come first, because the cursor constructor lets CCurve read before the
    // points.
    CCurve::Pack(cursor);
    orrery_ends::Pack(cursor, 0, m_ptStart, m_ptEnd);
    return RC_SUCCESS;
}

CCurve* CLine::Clone() const
{
    return new (std::nothrow) CLine(*this);
}

// The array out needs n + 1 places: the point, then n derivatives. The parameter is not limited to
// the domain, so values outside 0 to 1 give points on the extension, which ExtendTo uses.
long CLine::Evaluate(double t, int n, C3Point* out) const
{
    const C3Point v = Velocity();
    out[0] = Origin() + v * t;
    if (n >= 1)
        out[1] = v;
    for (int i = 2; i <= n; ++i)
        out[i] = C3Point(0.0, 0.0, 0.0);
    return RC_SUCCESS;
}

long CLine::Evaluate(double t, C3Point& P, C3Point& d1) const
{
    d1 = Velocity();
    P = Origin() + d1 * t;
    return RC_SUCCESS;
}

long CLine::Evaluate(double t, C3Point& P) const
{
    P = Origin() + Velocity() * t;
    return RC_SUCCESS;
}

long CLine::Evaluate(double t, C3Point& P, C3Point& T, double& k, C3Point*) const
{
    C3Point d;
    const long rc = Evaluate(t, P, d);
    if (rc != RC_SUCCESS)
        return rc;
    T = d;
    k = 0.0;
    // P and k are set by now; the answer tells whether the tangent could be brought to unit
    // length.
    return T.Unitize();
}

int CLine::Degenerate() const
{
    return m_ptStart.DistanceTo(m_ptEnd) < 1e-9;
}

long CLine::SnapEnd(SIDE side, const C3Point& p)
{
    if (side == SIDE_START)
        m_ptStart = p;
    else
        m_ptEnd = p;
    return RC_SUCCESS;
}

long CLine::UpdateExtents(int, int skipStart, CExtents& box, CAffine* transform)
{
    return orrery_ends::UpdateExtents(skipStart, box, transform, m_ptStart, m_ptEnd);
}

long CLine::Length(double& length) const
{
    length = m_ptStart.DistanceTo(m_ptEnd);
    return RC_SUCCESS;
}

long CLine::UpdateAreaIntegral(double& area, C3Point* normal) const
{
    area += Determinant(m_ptStart, m_ptEnd - m_ptStart, normal);
    return RC_SUCCESS;
}

long CLine::UpdateAreaIntegralAbout(const C3Point& origin, double& area) const
{
    const double ax = m_ptStart.x - origin.x, ay = m_ptStart.y - origin.y;
    const double bx = m_ptEnd.x - origin.x, by = m_ptEnd.y - origin.y;
    // Twice the signed area of the triangle from origin to both ends, positive when
    // counterclockwise. With origin (0,0), the side from (1,0) to (1,1) adds 1. Added up around a
    // closed outline this gives twice its area.
    area += ax * by - bx * ay;
    return RC_SUCCESS;
}

double CLine::FootParameter(const C3Point& p) const
{
    // As PullBack: a segment is a point only when it is that short beside the distance to p; a ray's
    // direction may be of any length.
    const C3Point v = Velocity();
    const C3Point w = p - Origin();
    const double vv = v * v;
    const bool segment = Type() == TYPE_LINE || Type() == TYPE_GAP;
    // Not limited to the domain: from (0,0) to (4,0), the point (6,3) gives 24 / 16 = 1.5. A line
    // that counts as a point answers 0.
    return (segment ? vv > 1e-9 * (w * w) : vv > 0.0) ? v * w / vv : 0.0;
}

// Projects p onto the line and fails with RC_NO_RESULT when the foot lies outside the domain,
// instead of taking the nearest end. For (0,0) to (4,0) and p = (1,2), t is 4 / 16 = 0.25, the
// foot (1,0) and the distance 2. The three outputs are written only on success.
long CLine::PullBack(C3Point p, C3Point& foot, double& t, double& dist, double, double except) const
{
    const C3Point v = Velocity();
    const C3Point o = Origin();
    double s = 0.0;
    C3Point f = o;
    // A segment is a point only when it is that short beside the distance to the point it is asked about.
    // A ray's or an unbounded line's velocity is only its direction, of any length: it is a line whenever
    // that direction is not null.
    const bool segment = Type() == TYPE_LINE || Type() == TYPE_GAP;
    if (segment ? v * v > 1e-9 * ((p - o) * (p - o)) : v * v > 0.0)
    {
        s = v * (p - o) / (v * v);
        if (segment)
        {
            if (!PullIntoDomain(s, 1e-9))
                return RC_NO_RESULT;
        }
        else
        {
            // A ray's parameter counts lengths of its direction: a foot is pulled onto the start only from
            // before it, never moved there from inside (a foot 1e-10 along a ray from a small drawing's edge
            // is a crossing of its own, not the ray's origin).
            if (s < Start())
            {
                if (!(s > Start() - 1e-9))
                    return RC_NO_RESULT;
                s = Start();
            }
            else if (s > End())
            {
                if (!(s < End() + 1e-9))
                    return RC_NO_RESULT;
                s = End();
            }
        }
        f = o + v * s;
    }
    // Compared after the pull onto an end, so that an excluded end is recognised even when the raw
    // foot was slightly off it.
    if (std::fabs(s - except) <= 1e-6)
        return RC_NO_RESULT;
    t = s;
    foot = f;
    dist = p.DistanceTo(f);
    return RC_SUCCESS;
}

int CLine::HitTest(const C3Point& p, const C3Vector& view, double tol, double& t)
{
    // The work is done on a clone, because the line is transformed and flattened below.
    std::unique_ptr<CCurve> clone(Clone());
    // A failed Clone needs no test of its own: the cast of a null pointer is null.
    CLine* pLine = dynamic_cast<CLine*>(clone.get());
    if (!pLine)
        return 0;
    C3Point q = p;
    // A view along z already looks straight down on the xy plane, so the change of frame is
    // skipped. Otherwise point and line both go through the inverse, which must treat them alike
    // for the foot to mean anything.
    if (std::fabs(view.X()) > 5e-6 || std::fabs(view.Y()) > 5e-6)
    {
        CAffine inverse;
        if (inverse.SetInverse(CAffine(view)) != RC_SUCCESS)
            return 0;
        inverse.ApplyToPoint(p, q);
        if (pLine->Transform(inverse) != RC_SUCCESS)
            return 0;
        // Flattened along the view: a ray keeps its direction's xy part as well.
        pLine->ProjectToXYPlane();
    }
    C3Point foot;
    double dist = 0.0;
    double s = 0.0;
    if (pLine->PullBack(q, foot, s, dist, 1e-9, kInfinity) != RC_SUCCESS)
        return 0;
    // The dist from PullBack includes z; on the screen just the xy offset counts, so it is
    // measured again and compared squared. An offset of exactly tol is a hit.
    const double dx = foot.x - q.x;
    const double dy = foot.y - q.y;
    if (tol * tol < dx * dx + dy * dy)
        return 0;
    // An affine map keeps the parameters along a straight line, so s holds for the untransformed
    // line too.
    t = s;
    return 1;
}

long CLine::Linearize(double, CAffine* transform, CCache& sink) const
{
    // Two points describe a segment exactly, so the tolerance is unused.
    const long rc = SendStart(sink, m_ptStart, 0.0, transform);
    if (rc != RC_SUCCESS)
        return rc;
    return SendPoint(sink, m_ptEnd, 1.0, transform);
}

long CLine::LinearizePart(double from, double to, double, CAffine* transform, CCache& sink) const
{
    C3Point P;
    Evaluate(from, P);
    const long rc = SendStart(sink, P, from, transform);
    if (rc != RC_SUCCESS)
        return rc;
    Evaluate(to, P);
    return SendPoint(sink, P, to, transform);
}

long CLine::Seeds(CRealArray& seeds, double*, double*) const
{
    return seeds.Add(0.0);
}

long CLine::ResetStart(double t)
{
    C3Point P;
    Evaluate(t, P);
    // Moving an end renumbers the line, since 0 and 1 always mean the stored points. After
    // ResetStart(0.5) on (0,0) to (4,0), parameter 0.5 is (3,0), no longer (2,0).
    m_ptStart = P;
    return RC_SUCCESS;
}

long CLine::ResetEnd(double t)
{
    C3Point P;
    Evaluate(t, P);
    m_ptEnd = P;
    return RC_SUCCESS;
}

long CLine::ReplaceWithRestriction(double from, double to, CCurve*& out)
{
    out = nullptr;
    if (from > to)
        return RC_BAD_INPUT;
    C3Point a;
    C3Point b;
    // Both points are evaluated before either is stored; storing the first at once would shift the
    // meaning of to.
    Evaluate(from, a);
    Evaluate(to, b);
    m_ptStart = a;
    m_ptEnd = b;
    // The result is this same object, changed in place, so the caller must not treat out as a
    // second one to delete. Equal from and to are accepted and leave a single point.
    out = this;
    return RC_SUCCESS;
}

long CLine::Transform(CTransform& T)
{
    return orrery_ends::Transform(T, m_ptStart, m_ptEnd);
}

long CLine::Reverse()
{
    std::swap(m_ptStart, m_ptEnd);
    return RC_SUCCESS;
}

long CLine::Move(const C3Point& delta)
{
    return orrery_ends::Move(delta, m_ptStart, m_ptEnd);
}

long CLine::GetApproximation(double, CCurve*& out)
{
    out = Clone();
    return out ? RC_SUCCESS : RC_NO_MEMORY;
}

long CLine::Offset(double dist, CCurve*& out, C3Point* normal) const
{
    return orrery_ends::Offset(*this, Velocity(), dist, normal, out);
}

int CLine::HorizontalBorder(int a, double x)
{
    if (std::fabs(m_ptEnd.y - m_ptStart.y) <= 1e-9)
        return 1;
    // With a equal to 0 a vertical line also qualifies, if it stands at x = 0 or at the given x.
    if (a == 0 && std::fabs(m_ptEnd.x - m_ptStart.x) <= 1e-9)
        return std::fabs(m_ptStart.x) <= 1e-9 || std::fabs(m_ptStart.x - x) <= 1e-9;
    return 0;
}

long CLine::GetStartPoint(C3Point& point) const
{
    point = m_ptStart;
    return RC_SUCCESS;
}

long CLine::GetEndPoint(C3Point& point) const
{
    point = m_ptEnd;
    return RC_SUCCESS;
}

long CLine::PerpendicularThru(const C3Point& p, const C3Point&, C3Point& foot, double& t) const
{
    t = 0.0;
    const C3Point o = Origin();
    const C3Point v = Velocity();
    // When p is on the line there is no perpendicular direction to follow, and PullBack supplies
    // foot and parameter.
    if (Collinear(o, p, o + v, 1e-6))
    {
        double dist = 0.0;
        return PullBack(p, foot, t, dist, 1e-9, kInfinity);
    }
    t = -(v * (o - p)) / (v * v);
    // The foot is stored before the domain test, so in this branch it is written even when the
    // answer is RC_NO_RESULT.
    foot = o + v * t;
    return PullIntoDomain(t, 1e-9) ? RC_SUCCESS : RC_NO_RESULT;
}

// Counts a crossing of this line with the ray in the xy plane. RC_SUCCESS with an unchanged count
// is a clear miss, while RC_NO_RESULT says that this ray cannot decide, being parallel or passing
// through an end.
long CLine::UpdateIntercepts(CRay* ray, int& crossings)
{
    const C3Point v = Velocity();
    const C3Point w = ray->Origin() - Origin();
    const C3Point r = ray->Velocity();
    // Parallel within 1e-9 of the sine between them, and a crossing behind the ray within 1e-9 of this
    // segment's length taken as at its origin: the same at every size.
    const double lengths = std::sqrt(v * v) * std::sqrt(r * r);
    const double det = Cross2(v, r);
    if (std::fabs(det) <= 1e-9 * lengths)
        return RC_NO_RESULT;
    // Solves ray origin + r * s = Origin + v * u. For a segment from (0,-1) to (0,1) and a ray
    // from (-1,0) along (1,0), det is -2, s is 1 and u is 0.5: a hit at the middle.
    double s = Cross2(w, v) / det;
    double u = Cross2(w, r) / det;
    if (!ray->PullIntoDomain(s, 1e-9 * std::sqrt(v * v) / std::sqrt(r * r)) || !PullIntoDomain(u, 1e-9))
        return RC_SUCCESS;
    // A hit at an end also touches the neighbouring curve of an outline and could be counted twice
    // or not at all.
    if (std::fabs(u - Start()) <= 1e-9 || std::fabs(u - End()) <= 1e-9)
        return RC_NO_RESULT;
    ++crossings;
    return RC_SUCCESS;
}

long CLine::GetPolylineEdges(C3Point* pts, double* params, int& count)
{
    const C3Point d = m_ptEnd - m_ptStart;
    if (std::fabs(d.x) > 1e-6 || std::fabs(d.y) > 1e-6 || std::fabs(d.z) > 1e-6)
    {
        // Just the start point is written, as the end is the start of the next edge. A segment no
        // longer than 1e-6 along each axis adds no edge.
        pts[0] = m_ptStart;
        params[0] = 0.0;
        count = 1;
    }
    else
    {
        count = 0;
    }
    return RC_SUCCESS;
}

long CLine::NextSlice(int& index, CCurve*& slice)
{
    slice = new (std::nothrow) CUnboundedLine(this);
    // Without its slice the line stays alive: the caller's slot still holds it.
    if (!slice)
        return RC_NO_MEMORY;
    ++index;
    // The slice replaces this line, whose parameters 0 to 1 it keeps. Nothing may use this object
    // afterwards, and the caller must overwrite its pointer; slice is valid although the answer is
    // RC_NO_RESULT.
    delete this;
    return RC_NO_RESULT;
}

int CLine::CoalescedWith(CCurve* next)
{
    const CURVETYPE type = next->Type();
    if (type != TYPE_LINE && type != TYPE_RAY && type != TYPE_UNBOUNDED_LINE)
        return 0;
    return Coalesce(next);
}

int CLine::Coalesce(CCurve* next)
{
    C3Point a, b, c, d;
    if (GetStartPoint(a) != RC_SUCCESS || GetEndPoint(b) != RC_SUCCESS ||
        next->GetStartPoint(c) != RC_SUCCESS || next->GetEndPoint(d) != RC_SUCCESS)
        return 0;
    // The far end of next must lie on this line and next must not run backwards. Then (0,0)-(2,0)
    // and (2,0)-(5,0) become (0,0)-(5,0). The start of next serves for its direction alone, so
    // callers pass a curve that follows on from this one; next itself is not deleted.
    if (Collinear(a, b, d, 1e-6) && (b - a) * (d - c) >= 0.0)
    {
        SetEndPoint(d);
        return 1;
    }
    return 0;
}

CCurve* CLine::ProjectTo(const CPlane& plane, const C3Vector& dir, bool planeCoords) const
{
    // Clone, not a plain CLine, so that a derived kind such as a gap comes out as the same kind.
    CCurve* pCopy = Clone();
    CLine* pLine = dynamic_cast<CLine*>(pCopy);
    if (!pLine)
    {
        delete pCopy;
        return nullptr;
    }
    if (!orrery_ends::Project(plane, dir, planeCoords, pLine->m_ptStart, pLine->m_ptEnd))
    {
        delete pCopy;
        return nullptr;
    }
    pLine->SetAs2DCurve(planeCoords);
    return pLine;
}

long CLine::GetLength(double from, double to, double& length) const
{
    C3Point a;
    C3Point b;
    if (Evaluate(from, a) != RC_SUCCESS || Evaluate(to, b) != RC_SUCCESS)
        return RC_FAILURE;
    length = a.DistanceTo(b);
    return RC_SUCCESS;
}

long CLine::FindPointByLength(double length, double& t, C3Point& P) const
{
    double L = 0.0;
    Length(L);
    // Both ends are excluded, which also refuses a line of zero length before the division. On a
    // length of 4, a distance of 1 gives t = 0.25.
    if (length <= 0.0 || length >= L)
        return RC_FAILURE;
    t = length / L;
    P = m_ptStart + (m_ptEnd - m_ptStart) * t;
    return RC_SUCCESS;
}

C3Point CLine::Direction() const
{
    return orrery_ends::Direction(m_ptStart, m_ptEnd);
}

long CLine::GetEnds(C3Point& a, C3Point& b) const
{
    a = m_ptStart;
    b = m_ptEnd;
    return RC_SUCCESS;
}

int CLine::ProjectToXYPlane()
{
    m_ptStart.z = 0.0;
    m_ptEnd.z = 0.0;
    return 1;
}

int CLine::IsDegenerated() const
{
    return orrery_ends::Coincide(m_ptStart, m_ptEnd);
}

// Lengthens the line to the foot of p, not to p itself, so its direction is kept. For (0,0) to
// (4,0) and p = (6,3) the end moves to (6,0). side is 1 when the start moved and 0 when the end
// did; if the foot is already covered the answer is 0 and side is untouched.
int CLine::ExtendTo(const C3Point& p, int& side)
{
    const double t = FootParameter(p);
    C3Point foot;
    Evaluate(t, foot);
    if (t < Start() - 1e-9)
    {
        SetOrigin(foot);
        side = 1;
        return 1;
    }
    if (t > End() + 1e-9)
    {
        SetEndPoint(foot);
        side = 0;
        return 1;
    }
    return 0;
}

// Gives what ExtendTo would add as a separate segment and leaves this line alone. The piece runs
// the same way as the line and belongs to the caller. Null means either that no extension is
// needed or that memory ran out.
CLine* CLine::GetExtensionCurve(const C3Point& p, CTransform* transform)
{
    const double t = FootParameter(p);
    C3Point foot;
    Evaluate(t, foot);
    CLine* pPiece = nullptr;
    if (t < Start() - 1e-9)
        pPiece = new (std::nothrow) CLine(foot, m_ptStart);
    else if (t > End() + 1e-9)
        pPiece = new (std::nothrow) CLine(m_ptEnd, foot);
    if (pPiece && transform)
        pPiece->Transform(*transform);
    return pPiece;
}

CCurve* CRay::Clone() const
{
    return new (std::nothrow) CRay(*this);
}

double CRay::End() const
{
    return kInfinity;
}

long CRay::Evaluate(double t, int n, C3Point* out) const
{
    // Zero direction components times infinity would give values that are not numbers, so an
    // infinite parameter is refused before the outputs are touched.
    if (IsInfinite(t))
        return RC_BAD_INPUT;
    out[0] = m_ptStart + m_ptEnd * t;
    if (n > 0)
        out[1] = m_ptEnd;
    for (int i = 2; i <= n; ++i)
        out[i] = C3Point(0.0, 0.0, 0.0);
    return RC_SUCCESS;
}

long CRay::Evaluate(double t, C3Point& P, C3Point& d1) const
{
    if (IsInfinite(t))
        return RC_BAD_INPUT;
    d1 = m_ptEnd;
    P = m_ptStart + m_ptEnd * t;
    return RC_SUCCESS;
}

long CRay::Evaluate(double t, C3Point& P) const
{
    if (IsInfinite(t))
        return RC_BAD_INPUT;
    P = m_ptStart + m_ptEnd * t;
    return RC_SUCCESS;
}

long CRay::Evaluate(double t, C3Point& P, C3Point& d1, double& k) const
{
    const long rc = Evaluate(t, P, d1);
    if (rc == RC_SUCCESS)
        k = 0.0;
    return rc;
}

int CRay::PullIntoDomain(double& t, double tol) const
{
    // The caller's tol applies before the origin, where a ray's parameter may need a scaled
    // tolerance; on the inner side the reach is fixed at 1e-9. There is no upper limit to test.
    if (t > -tol && t < 1e-9)
        t = 0.0;
    return t >= 0.0;
}

long CRay::UpdateExtents(int, int skipStart, CExtents& box, CAffine* transform)
{
    if (!skipStart)
        box.Update(m_ptStart, transform);
    if (transform)
    {
        C3Point o, d;
        transform->ApplyToPoint(m_ptStart, o);
        transform->ApplyToVector(m_ptEnd, d);
        // The direction is transformed first and carried to infinity afterwards, because a
        // transform applied to an infinite point could mix infinities into values that are not
        // numbers. Origin (1,2) with direction (0,3) opens y upwards and leaves x at 1.
        box.Update(FarPoint(o, d, kInfinity));
    }
    else
    {
        box.Update(FarPoint(m_ptStart, m_ptEnd, kInfinity));
    }
    return RC_SUCCESS;
}

long CRay::Wireframe(int skipStart, CExtents& box, CAffine* transform)
{
    if (!skipStart)
        box.Update(m_ptStart, transform);
    // A box for display must stay finite, so one length of the direction is used in place of the
    // infinite end.
    box.Update(m_ptStart + m_ptEnd, transform);
    return RC_SUCCESS;
}

long CRay::Linearize(double, CAffine* transform, CCache& sink) const
{
    const long rc = SendStart(sink, m_ptStart, 0.0, transform);
    if (rc != RC_SUCCESS)
        return rc;
    return SendRay(sink, m_ptStart, m_ptEnd, transform);
}

long CRay::LinearizePart(double from, double to, double tol, CAffine* transform, CCache& sink) const
{
    if (IsInfinite(to))
        return Linearize(tol, transform, sink);
    return CLine::LinearizePart(from, to, tol, transform, sink);
}

long CRay::ReplaceWithRestriction(double from, double to, CCurve*& out)
{
    out = nullptr;
    if (to == kInfinity)
    {
        // An open upper end keeps this a ray, changed in place from its new origin.
        ResetStart(from);
        out = this;
        return RC_SUCCESS;
    }
    // A segment with the origin and the direction as its points refuses a domain of its own.
    CLine copy(m_ptStart, m_ptEnd);
    return copy.SetDomain(from, to);
}

long CRay::Transform(CTransform& T)
{
    // Tested before anything is changed: a map that is not affine does not carry a direction to
    // one direction for the whole ray.
    if (!T.Affine())
        return RC_FAILURE;
    T.ApplyToPoint(m_ptStart, m_ptStart);
    T.ApplyToVector(m_ptEnd, m_ptEnd);
    return RC_SUCCESS;
}

long CRay::Move(const C3Point& delta)
{
    // The direction stays as it is; adding delta to it would turn the ray.
    m_ptStart += delta;
    return RC_SUCCESS;
}

namespace
{
// Projects origin and direction of a ray-like line; false when either projection fails.
bool ProjectRay(const CLine& line, const CPlane& plane, const C3Vector& dir, bool planeCoords, C3Point& o,
                C3Point& d)
{
    // A direction that is not three-dimensional or is nearly null means projection along the
    // plane's normal.
    const bool bDirection = dir.Size() == 3 && dir.Magnitude() > 1e-9;
    const C3Vector along = bDirection ? dir : plane.GetNormal();
    C3Vector projected;
    if (plane.ProjectPoint(line.Origin(), along, o, planeCoords) != RC_SUCCESS ||
        plane.ProjectVector(C3Vector(line.Velocity()), along, projected, planeCoords) != RC_SUCCESS)
        return false;
    d = projected.AsPoint();
    return true;
}
} // namespace

CCurve* CRay::ProjectTo(const CPlane& plane, const C3Vector& dir, bool planeCoords) const
{
    C3Point o, d;
    if (!ProjectRay(*this, plane, dir, planeCoords, o, d))
        return nullptr;
    CRay* pRay = new (std::nothrow) CRay(o, d);
    if (pRay)
        pRay->SetAs2DCurve(planeCoords);
    return pRay;
}

long CRay::GetEnds(C3Point& a, C3Point&) const
{
    a = m_ptStart;
    // A ray has no second end, so b is left as the caller passed it.
    return RC_NO_RESULT;
}

int CRay::ExtendTo(const C3Point& p, int& side)
{
    const double t = FootParameter(p);
    // The far side is unlimited, so only a foot before the origin calls for a change. Origin
    // (0,0), direction (2,0) and p = (-4,1) give t = -2 and a new origin of (-4,0).
    if (t >= -1e-9)
        return 0;
    SetOrigin(m_ptStart + m_ptEnd * t);
    side = 1;
    return 1;
}

CLine* CRay::GetExtensionCurve(const C3Point& p, CTransform* transform)
{
    const double t = FootParameter(p);
    if (t >= -1e-9)
        return nullptr;
    // The piece is a bounded segment from the foot to the origin, running in the ray's direction.
    CLine* pPiece = new (std::nothrow) CLine(m_ptStart + m_ptEnd * t, m_ptStart);
    if (pPiece && transform)
        pPiece->Transform(*transform);
    return pPiece;
}

CUnboundedLine::CUnboundedLine(const C3Point& origin, const C3Point& direction)
    : CRay(origin, direction), m_dStart(-kInfinity), m_dEnd(kInfinity)
{
}

// No range is read from the stream, so a line read back is open at both ends.
CUnboundedLine::CUnboundedLine(unsigned char*& cursor) : CRay(cursor), m_dStart(-kInfinity), m_dEnd(kInfinity)
{
}

CUnboundedLine::CUnboundedLine(unsigned char*& cursor, const unsigned char* end, long& status)
    : CRay(cursor, end, status), m_dStart(-kInfinity), m_dEnd(kInfinity)
{
}

// With the segment's velocity as direction, the range 0 to 1 covers exactly the segment and its
// parameters keep their meaning.
CUnboundedLine::CUnboundedLine(const CLine* segment)
    : CRay(segment->Origin(), segment->Velocity()), m_dStart(0.0), m_dEnd(1.0)
{
}

CCurve* CUnboundedLine::Clone() const
{
    return new (std::nothrow) CUnboundedLine(*this);
}

long CUnboundedLine::UpdateExtents(int, int, CExtents& box, CAffine* transform)
{
    C3Point o = m_ptStart;
    C3Point d = m_ptEnd;
    if (transform)
    {
        transform->ApplyToPoint(m_ptStart, o);
        transform->ApplyToVector(m_ptEnd, d);
    }
    // Both ends are added whatever skipStart says; a finite end is a plain point, an infinite one
    // opens the box along the direction.
    for (const double s : {m_dEnd, m_dStart})
        box.Update(IsInfinite(s) ? FarPoint(o, d, s) : o + d * s);
    return RC_SUCCESS;
}

long CUnboundedLine::Length(double& length) const
{
    long status = RC_SUCCESS;
    const CLine segment(this, status);
    if (status != RC_SUCCESS)
    {
        length = kInfinity;
        return status;
    }
    return segment.Length(length);
}

long CUnboundedLine::UpdateAreaIntegral(double& area, C3Point* normal) const
{
    long status = RC_SUCCESS;
    const CLine segment(this, status);
    if (status != RC_SUCCESS)
    {
        // Replaces the running sum instead of adding to it, as the area beside an open line has no
        // finite value.
        area = kInfinity;
        return status;
    }
    return segment.UpdateAreaIntegral(area, normal);
}

long CUnboundedLine::Linearize(double, CAffine* transform, CCache& sink) const
{
    if (Bounded())
    {
        C3Point P;
        Evaluate(m_dStart, P);
        const long rc = SendStart(sink, P, 0.0, transform);
        if (rc != RC_SUCCESS)
            return rc;
        Evaluate(m_dEnd, P);
        return SendPoint(sink, P, 0.0, transform);
    }
    // Two opposite rays from the origin together cover the line.
    const long rc = SendRay(sink, m_ptStart, m_ptEnd, transform);
    if (rc != RC_SUCCESS)
        return rc;
    return SendRay(sink, m_ptStart, -m_ptEnd, transform);
}

long CUnboundedLine::LinearizePart(double from, double to, double tol, CAffine* transform, CCache& sink) const
{
    if (IsInfinite(from) || IsInfinite(to))
        return Linearize(tol, transform, sink);
    return CLine::LinearizePart(from, to, tol, transform, sink);
}

long CUnboundedLine::SetDomain(double a, double b)
{
    // Needs a to be below b by more than 1e-9. Infinite ends pass, and written as a negation the
    // test also refuses values that are not numbers.
    if (!(a < b - 1e-9))
        return RC_FAILURE;
    m_dStart = a;
    m_dEnd = b;
    return RC_SUCCESS;
}

long CUnboundedLine::ResetStart(double t)
{
    if (t > m_dEnd)
        return RC_FAILURE;
    // Unlike on a segment, just the limit moves: origin and direction stay, so parameters found
    // earlier remain valid.
    m_dStart = t;
    return RC_SUCCESS;
}

long CUnboundedLine::ResetEnd(double t)
{
    if (t < m_dStart)
        return RC_FAILURE;
    m_dEnd = t;
    return RC_SUCCESS;
}

long CUnboundedLine::Reverse()
{
    // Negating the direction negates the parameters, so the limits swap places and signs: 1 to 3
    // becomes -3 to -1 and covers the same points.
    m_ptEnd = -m_ptEnd;
    const double s = m_dStart;
    m_dStart = -m_dEnd;
    m_dEnd = -s;
    return RC_SUCCESS;
}

long CUnboundedLine::InitiatePath(CStorage* sink) const
{
    return Bounded() ? sink->InitiateCurve(this) : RC_SUCCESS;
}

long CUnboundedLine::Persist(CStorage* sink) const
{
    long status = RC_SUCCESS;
    const CLine segment(this, status);
    // A bounded line is handed on as an ordinary segment; the conversion fails for an open one,
    // which then goes out as it is.
    return status == RC_SUCCESS ? sink->AcceptLine(&segment) : sink->AcceptUnboundedLine(this);
}

long CUnboundedLine::GetStartPoint(C3Point& p) const
{
    if (m_dStart == -kInfinity)
        return RC_NO_RESULT;
    p = m_ptStart + m_ptEnd * m_dStart;
    return RC_SUCCESS;
}

long CUnboundedLine::GetEndPoint(C3Point& p) const
{
    if (m_dEnd == kInfinity)
        return RC_NO_RESULT;
    p = m_ptStart + m_ptEnd * m_dEnd;
    return RC_SUCCESS;
}

long CUnboundedLine::GetPolylineEdges(C3Point* pts, double* params, int& count)
{
    long status = RC_SUCCESS;
    CLine segment(this, status);
    if (status != RC_SUCCESS)
    {
        count = 0;
        return status;
    }
    return segment.GetPolylineEdges(pts, params, count);
}

CCurve* CUnboundedLine::ProjectTo(const CPlane& plane, const C3Vector& dir, bool planeCoords) const
{
    C3Point o, d;
    if (!ProjectRay(*this, plane, dir, planeCoords, o, d))
        return nullptr;
    // The projected line is open at both ends, whatever range this one has.
    CUnboundedLine* pLine = new (std::nothrow) CUnboundedLine(o, d);
    if (pLine)
        pLine->SetAs2DCurve(planeCoords);
    return pLine;
}

long CUnboundedLine::GetEnds(C3Point& a, C3Point& b) const
{
    if (m_dStart > -kInfinity)
        a = m_ptStart + m_ptEnd * m_dStart;
    if (m_dEnd < kInfinity)
    {
        b = m_ptStart + m_ptEnd * m_dEnd;
        // The status speaks of the second end alone; with an open start, a keeps the value it came
        // with.
        return RC_SUCCESS;
    }
    return RC_NO_RESULT;
}

int CUnboundedLine::IsDegenerated() const
{
    // Measures the width of the range in parameters, not a distance, so the length of the
    // direction has no influence.
    return std::fabs(m_dStart - m_dEnd) <= 1e-6;
}

CCurve* CGap::Clone() const
{
    return new (std::nothrow) CGap(*this);
}

long CGap::Linearize(double, CAffine* transform, CCache& sink) const
{
    const long rc = SendStart(sink, m_ptStart, 0.0, transform);
    if (rc != RC_SUCCESS)
        return rc;
    C3Point q = m_ptEnd;
    if (transform)
        transform->ApplyToPoint(m_ptEnd, q);
    // A gap takes the sink to its end without a line; apart from that it linearises like a
    // segment.
    return sink.SkipTo(q);
}

long CGap::LinearizePart(double from, double to, double, CAffine* transform, CCache& sink) const
{
    C3Point P;
    Evaluate(from, P);
    const long rc = SendStart(sink, P, from, transform);
    if (rc != RC_SUCCESS)
        return rc;
    Evaluate(to, P);
    if (transform)
        transform->ApplyToPoint(P, P);
    return sink.SkipTo(P);
}

int CGap::CoalescedWith(CCurve* next)
{
    // A gap merges with another gap only, since joining it to a drawn line would draw or erase a
    // piece.
    if (next->Type() != TYPE_GAP)
        return 0;
    return Coalesce(next);
}

long IntersectLines(const C3Point& p1, const C3Point& d1, const C3Point& p2, const C3Point& d2, C3Point& out)
{
    // Works in xy, and the limit on det is not scaled by the lengths of the directions, unlike in
    // UpdateIntercepts.
    const double det = d1.x * d2.y - d1.y * d2.x;
    if (std::fabs(det) <= 1e-9)
        return RC_NO_RESULT;
    const C3Point w = p2 - p1;
    const double s = (w.x * d2.y - w.y * d2.x) / det;
    // For p1 = (0,0), d1 = (1,0), p2 = (2,-1) and d2 = (0,1), det is 1 and s is 2, giving (2,0).
    // The z comes from the first line, and neither line is limited to a range.
    out = p1 + d1 * s;
    return RC_SUCCESS;
}

const CLine* AsLine(const CCurve* curve)
{
    // Must come first, because typeid on a dereferenced null pointer throws.
    if (!curve)
        return nullptr;
    // The addresses of the type records, without comparing their names: a mismatch falls to the full
    // search, which is right in any case.
    const std::type_info* t = &typeid(*curve);
    if (t == &typeid(CUnboundedLine) || t == &typeid(CLine) || t == &typeid(CRay) || t == &typeid(CGap))
        return static_cast<const CLine*>(curve);
    // Reached for classes derived further from these, and for curves that are no line, which give
    // null.
    return dynamic_cast<const CLine*>(curve);
}
