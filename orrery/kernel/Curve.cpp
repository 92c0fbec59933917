/*
 * Builds a curve's default measurements, searches and approximations out of its point and
 * derivative evaluation, so a kind of curve that can evaluate itself gets them without further
 * code. Lengths and areas run small function objects (CSpeed, CCurl) through Integrate, and the
 * search for a point at a given length iterates on those lengths. LinearizePart steps along the
 * curve, lets ChordTest judge each trial chord and passes accepted points through Send;
 * CubicNextKnot works the same way with CubicError. The function objects borrow the curve and must
 * not outlive it. LinearizePart restarts the random sequence that ChordTest and RandomPoint draw
 * from.
 */
#include "orrery/kernel/Curve.h"

#include "orrery/kernel/ByteStream.h"
#include "orrery/kernel/QvRand.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>

namespace
{
constexpr double kInfinity = std::numeric_limits<double>::infinity();

double Cross2(const C3Point& a, const C3Point& b)
{
    return a.x * b.y - a.y * b.x;
}

// Adds the points that place(i, t, P) finds for i = 1 .. n-1, then the end point of a closed curve; the
// lists are emptied when any step fails.
long AddSpacedPoints(const CCurve& c, int n, const std::function<long(int, double&, C3Point&)>& place,
                     CPointArray& pts, CRealArray& params)
{
    // Takes the status of the step before it, so a failed evaluation skips both Adds and goes
    // straight to the clean-up. Clearing both lists together keeps them the same length, one
    // parameter per point.
    auto add = [&](long rc, const C3Point& P, double t) -> long
    {
        if (rc == RC_SUCCESS)
            rc = pts.Add(P);
        if (rc == RC_SUCCESS)
            rc = params.Add(t);
        if (rc != RC_SUCCESS)
        {
            pts.RemoveAll();
            params.RemoveAll();
        }
        return rc;
    };
    for (int i = 1; i < n; ++i)
    {
        double t = 0.0;
        C3Point P;
        long rc = place(i, t, P);
        if ((rc = add(rc, P, t)) != RC_SUCCESS)
            return rc;
    }
    // An open curve gets neither of its ends. With n = 4 it yields three interior points, while a
    // closed curve yields those three and the point where it closes.
    if (c.Closed())
    {
        C3Point P;
        const long rc = c.GetEndPoint(P);
        return add(rc, P, c.End());
    }
    return RC_SUCCESS;
}
} // namespace

// The cached box is left out: m_pExtents stays null and the copy builds its own on demand. Sharing
// the pointer would make both destructors delete the same box.
CCurve::CCurve(const CCurve& other)
    : CGeoObject(other), m_lUserData(static_cast<int32_t>(other.GetUserData())), m_b2DCurve(other.m_b2DCurve),
      m_eVisibility(other.m_eVisibility)
{
}

// Reads back what Pack writes, so the two must change together. The 2D flag and the visibility are
// not in these bytes and take their default values here.
CCurve::CCurve(unsigned char*& cursor) : m_lUserData(orrery_stream::ReadInt32(cursor)) {}

CCurve& CCurve::operator=(const CCurve& other)
{
    if (this != &other)
    {
        m_lUserData = static_cast<int32_t>(other.GetUserData());
        m_b2DCurve = other.m_b2DCurve;
        m_eVisibility = other.m_eVisibility;
    }
    return *this;
}

CCurve::~CCurve()
{
    delete m_pExtents;
}

CExtents CCurve::GetExtents()
{
    // The box is computed once and then returned as it is, so code that changes the shape has to
    // clear it with SetExtents(nullptr) or the old box comes back. When memory runs out, a default
    // box is returned and nothing is cached, so the next call tries again.
    if (!m_pExtents)
    {
        m_pExtents = new (std::nothrow) CExtents;
        if (!m_pExtents)
            return CExtents();
        UpdateExtents(1, 0, *m_pExtents, nullptr);
    }
    return *m_pExtents;
}

void CCurve::SetExtents(CExtents* e)
{
    // Handing back the box already held must not reach the delete below, which would leave
    // m_pExtents pointing at freed memory.
    if (e == m_pExtents)
        return;
    delete m_pExtents;
    m_pExtents = e;
}

long CCurve::Evaluate(double t, C3Point& P, C3Point& T, double& k, double* speed, C3Point* normal) const
{
    // Set before anything can fail, so k is infinite both on an error and at a stalled point,
    // where the speed is too small to divide by.
    k = kInfinity;
    C3Point out[3];
    const long rc = Evaluate(t, 2, out);
    if (rc != RC_SUCCESS)
        return rc;
    P = out[0];
    const double s = out[1].Norm();
    if (s > 1e-9)
    {
        T = out[1] / s;
        // Curvature is (P' x P'') / |P'|^3; T already carries one division by the speed, which
        // leaves s * s. A circle of radius 2 run by its angle has s = 2 and T x P'' = 2, giving k
        // = 2 / 4 = 0.5.
        k = Determinant(T, out[2], normal) / (s * s);
    }
    else
    {
        const double a = out[2].Norm();
        if (a <= 1e-9)
            return RC_ZERO_DERIVATIVE;
        // Stalled: the curve leaves the point along its second derivative.
        T = out[2] / a;
    }
    if (speed)
        *speed = s;
    return RC_SUCCESS;
}

long CCurve::GetCurvature(double t, double& k, C3Point* normal) const
{
    C3Point P;
    C3Point T;
    return Evaluate(t, P, T, k, nullptr, normal);
}

long CCurve::EvaluateHomogeneous(double t, C3Point& P, double& w) const
{
    w = 1.0;
    return Evaluate(t, P);
}

// An end that cannot be evaluated makes the curve count as open, not as an error.
int CCurve::Closed() const
{
    C3Point a;
    C3Point b;
    if (GetStartPoint(a) != RC_SUCCESS || GetEndPoint(b) != RC_SUCCESS)
        return 0;
    return a == b;
}

int CCurve::Bounded() const
{
    return Start() > -kInfinity && End() < kInfinity;
}

// Starts from the foot point found by PullBack and lets an end point replace it when strictly
// nearer, so a tie keeps the earlier candidate. An end that wins also turns a failed PullBack into
// success; if none wins, PullBack's status is returned.
long CCurve::NearestPoint(C3Point p, C3Point& q, double& t, double& dist, int skipStart) const
{
    dist = kInfinity;
    long rc = PullBack(p, q, t, dist, 1e-9, kInfinity);
    // A failed search may have left some value in dist; infinity lets any end point beat it.
    if (rc != RC_SUCCESS)
        dist = kInfinity;
    C3Point e;
    if (!skipStart && GetStartPoint(e) == RC_SUCCESS && e.DistanceTo(p) < dist)
    {
        q = e;
        t = Start();
        dist = e.DistanceTo(p);
        rc = RC_SUCCESS;
    }
    if (GetEndPoint(e) == RC_SUCCESS && e.DistanceTo(p) < dist)
    {
        q = e;
        t = End();
        dist = e.DistanceTo(p);
        rc = RC_SUCCESS;
    }
    return rc;
}

int CCurve::HitTest(const C3Point& p, double tol)
{
    C3Point foot;
    double t = 0.0;
    double dist = 0.0;
    return PullBack(p, foot, t, dist, tol, kInfinity) == RC_SUCCESS && tol >= dist;
}

long CCurve::NextCusp(double, double& cusp)
{
    cusp = End();
    return RC_NO_RESULT;
}

// The slice is this curve itself, not a copy, so the caller must not delete it as a separate
// object.
long CCurve::NextSlice(int& index, CCurve*& slice)
{
    slice = this;
    ++index;
    return RC_NO_RESULT;
}

// Restricts the curve in place: on success out is this very object, and on failure it is null.
long CCurve::ReplaceWithRestriction(double from, double to, CCurve*& out)
{
    const long rc = SetDomain(from, to);
    out = rc == RC_SUCCESS ? this : nullptr;
    return rc;
}

// Six-point Gauss-Legendre rule, its points taken in pairs mirrored about the middle of the range.
// The three weights add up to 0.5, so a constant f = 1 gives sum = 1 and result = h. The ends
// themselves are not evaluated, a reversed range negates the result, and result is left untouched
// on failure.
long CCurve::Integrate(CRealFunction& f, double from, double to, double& result) const
{
    static const double d[3] = {0.033765242898424, 0.169395306766868, 0.380690406958402};
    static const double w[3] = {0.085662246189585, 0.18038078652407, 0.233956967286345};
    const double h = to - from;
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        double a = 0.0;
        double b = 0.0;
        long rc = f.Evaluate(from + d[i] * h, a);
        if (rc != RC_SUCCESS)
            return rc;
        rc = f.Evaluate(to - d[i] * h, b);
        if (rc != RC_SUCCESS)
            return rc;
        sum += w[i] * (a + b);
    }
    result = h * sum;
    return RC_SUCCESS;
}

long CCurve::GetLength(double from, double to, double& length) const
{
    if (from == to)
    {
        length = 0.0;
        return RC_SUCCESS;
    }
    CSpeed speed(this);
    // Ten pieces follow a varying speed more closely than one application of the rule. With to
    // below from, piece is negative and so is the length.
    const double piece = (to - from) / 10.0;
    double total = 0.0;
    for (int i = 0; i < 10; ++i)
    {
        double part = 0.0;
        const long rc = Integrate(speed, from + i * piece, from + (i + 1) * piece, part);
        if (rc != RC_SUCCESS)
            return rc;
        total += part;
    }
    length = total;
    return RC_SUCCESS;
}

long CCurve::Length(double& length) const
{
    length = 0.0;
    const double from = Start();
    const double piece = (End() - from) / 10.0;
    CSpeed speed(this);
    for (int i = 0; i < 10; ++i)
    {
        double part = 0.0;
        const long rc = Integrate(speed, from + i * piece, from + (i + 1) * piece, part);
        if (rc != RC_SUCCESS)
            return rc;
        // Adds into the caller's variable directly, so after a failure length holds the sum of the
        // pieces already done, whereas GetLength leaves its output unchanged.
        length += part;
    }
    return RC_SUCCESS;
}

// Adds to area, so the caller sets it to zero before the first edge of a loop and passes the same
// variable for each edge. About z, a straight edge from (1, 0) to (0, 1) adds 1, twice the area of
// its triangle with the origin.
long CCurve::UpdateAreaIntegral(double& area, C3Point* normal) const
{
    CCurl curl(this, normal);
    double part = 0.0;
    const long rc = Integrate(curl, Start(), End(), part);
    if (rc == RC_SUCCESS)
        area += part;
    return rc;
}

long CCurve::UpdateAreaIntegralAbout(const C3Point& origin, double& area) const
{
    // Move changes the curve it is called on, so a clone is shifted to bring origin to zero. A
    // kind that cannot move returns its failure with area unchanged.
    const std::unique_ptr<CCurve> moved(Clone());
    if (!moved)
        return RC_NO_MEMORY;
    long rc = moved->Move(C3Point(-origin.x, -origin.y, -origin.z));
    if (rc == RC_SUCCESS)
        rc = moved->UpdateAreaIntegral(area, nullptr);
    return rc;
}

long CCurve::FindPointByLength(double len, double& t, C3Point& P) const
{
    double total = 0.0;
    long rc = Length(total);
    if (rc != RC_SUCCESS)
        return rc;
    // A curve without length has no parameter to find, and lengths outside [0, total] are refused,
    // not clamped.
    if (std::fabs(total) <= 1e-9 || len < 0.0 || len > total)
        return RC_FAILURE;
    if (len == 0.0)
    {
        t = Start();
        return GetStartPoint(P);
    }
    if (len == total)
    {
        t = End();
        return GetEndPoint(P);
    }
    // First guess as if the speed were constant: on [0, 1] with total 10 and len 4 it is t = 0.4.
    t = Start() * (1.0 - len / total) + End() * (len / total);
    for (int i = 0; i < 50; ++i)
    {
        double l = 0.0;
        rc = GetLength(Start(), t, l);
        if (rc != RC_SUCCESS)
            return rc;
        C3Point d;
        rc = Evaluate(t, P, d);
        if (rc != RC_SUCCESS)
            return rc;
        const double diff = l - len;
        if (std::fabs(diff) < 1e-6)
            return RC_SUCCESS;
        // Newton step: the length up to t grows at the rate of the speed, so the excess length
        // divided by the speed is the parameter to take back. With l = 5, len = 4 and s = 10, t
        // drops by 0.1. Near a stalled point the quotient would blow up, hence the refusal.
        const double s = d.Norm();
        if (s <= 5e-6)
            return RC_FAILURE;
        t -= diff / s;
    }
    return RC_SUCCESS;
}

long CCurve::GetPointsWithEqualArcLength(int n, CPointArray& pts, CRealArray& params) const
{
    pts.RemoveAll();
    params.RemoveAll();
    if (n == 1)
        return RC_SUCCESS;
    double total = 0.0;
    if (Length(total) != RC_SUCCESS)
        return RC_FAILURE;
    // For a closed curve of length 12 and n = 4 the points lie at lengths 3, 6 and 9, followed by
    // the end. Each one is a separate search that measures the whole curve again, so the cost
    // grows with n.
    const double step = total / n;
    return AddSpacedPoints(
        *this, n, [&](int i, double& t, C3Point& P) { return FindPointByLength(i * step, t, P); }, pts,
        params);
}

long CCurve::GetPointsWithEqualInterval(int n, CPointArray& pts, CRealArray& params) const
{
    pts.RemoveAll();
    params.RemoveAll();
    if (n == 1)
        return RC_SUCCESS;
    // Equal steps of the parameter, not of distance: where the curve runs faster, the points lie
    // further apart.
    const double step = (End() - Start()) / n;
    return AddSpacedPoints(
        *this, n,
        [&](int i, double& t, C3Point& P)
        {
            t = Start() + i * step;
            return Evaluate(t, P);
        },
        pts, params);
}

// Moves t into the domain, by whole periods if the curve has one, and snaps it to an end it nearly
// touches. Returns 1 with t updated, or 0 with t as it was.
int CCurve::PullIntoDomain(double& t, double tol) const
{
    const double s = Start();
    const double e = End();
    const double p = Period();
    if (tol > 1e-9)
    {
        C3Point P;
        C3Point d;
        if (Evaluate(t, P, d) != RC_SUCCESS)
            return 0;
        const double speed = d.Norm();
        // A tolerance above 1e-9 is a distance and is turned into a parameter tolerance by the
        // speed at t; a smaller one is used as a parameter tolerance directly. At a stalled point
        // the tiny speed itself takes its place, which avoids the division.
        tol = speed > 1e-9 ? tol / speed : speed;
    }
    double v = t;
    if (p != 0.0)
    {
        // Written as a negated less-than so that NaN is refused along with values 1000 or more
        // periods away.
        if (!(std::fabs(v - s) < 1000.0 * p))
            return 0;
        // Whole periods counted by one division, then checked: far from zero, subtracting one period at a
        // time may not change the value at all.
        if (v >= e + tol)
            v -= (std::floor((v - (e + tol)) / p) + 1.0) * p;
        if (v <= s - tol)
            v += (std::floor(((s - tol) - v) / p) + 1.0) * p;
        for (int k = 0; k < 2 && v >= e + tol; ++k)
            v -= p;
        for (int k = 0; k < 2 && v <= s - tol; ++k)
            v += p;
    }
    // The snap reaches tol outside the domain but just 1e-9 inside it, so a parameter slightly
    // beyond an end lands exactly on it and one clearly inside is not moved.
    if (v > s - tol && v < s + 1e-9)
        v = s;
    else if (v > e - 1e-9 && v < e + tol)
        v = e;
    if (v >= s && v <= e)
    {
        t = v;
        return 1;
    }
    return 0;
}

// Appends five evenly spaced parameters, both ends included: 0, 2, 4, 6, 8 for the range [0, 8]. A
// null from or to stands for that end of the domain, and seeds already in the list stay.
long CCurve::Seeds(CRealArray& seeds, double* from, double* to) const
{
    const double a = from ? *from : Start();
    const double b = to ? *to : End();
    for (int k = 0; k <= 4; ++k)
    {
        const long rc = seeds.Add(a + k * (b - a) / 4.0);
        if (rc != RC_SUCCESS)
            return rc;
    }
    return RC_SUCCESS;
}

// The caller owns the new list. A curve with a period gets an empty one, since its ends are not
// breaks; on failure breaks is null.
long CCurve::Breaks(int, CRealArray*& breaks) const
{
    breaks = new (std::nothrow) CRealArray;
    if (!breaks)
        return RC_NO_MEMORY;
    if (Period() != 0.0)
        return RC_SUCCESS;
    long rc = breaks->Add(Start());
    if (rc == RC_SUCCESS)
        rc = breaks->Add(End());
    if (rc != RC_SUCCESS)
    {
        delete breaks;
        breaks = nullptr;
    }
    return rc;
}

long CCurve::RandomPoint(double& t, C3Point& P, C3Point& T) const
{
    const double span = 0.8 * (End() - Start());
    if (std::fabs(span) <= 1e-9)
        return RC_FAILURE;
    // The 0.1 is scaled by span as well: on [0, 10] span is 8, so t runs from 0.8 to 8.8 and keeps
    // away from both ends.
    t = Start() + span * (static_cast<double>(QvRand()) / QV_RAND_MAX + 0.1);
    return Evaluate(t, P, T);
}

long CCurve::RandomPoint(double& t, C3Point& P) const
{
    const double span = 0.8 * (End() - Start());
    if (std::fabs(span) <= 1e-9)
        return RC_FAILURE;
    t = Start() + span * (static_cast<double>(QvRand()) / QV_RAND_MAX + 0.1);
    return Evaluate(t, P);
}

int CCurve::SnapParameter(double t0, double tol, double& t) const
{
    C3Point P;
    C3Point d;
    if (Evaluate((t + t0) / 2.0, P, d) != RC_SUCCESS)
        return 0;
    // The speed midway between the two parameters times their gap estimates the distance along the
    // curve. Speed 50 and a gap of 0.001 give 0.05, which snaps for tol = 0.1; otherwise t is
    // unchanged.
    if (d.Norm() * std::fabs(t - t0) <= tol)
    {
        t = t0;
        return 1;
    }
    return 0;
}

long CCurve::TangentThru(const C3Point& p, double seed, double& t)
{
    CAngleToTangent f(this, p);
    return f.NewtonRaphson(seed, t);
}

long CCurve::Pack(unsigned char*& cursor) const
{
    orrery_stream::WriteInt32(cursor, static_cast<int32_t>(GetUserData()));
    return RC_SUCCESS;
}

long CCurve::Send(CCache& sink, const C3Point& p, double t, CAffine* transform) const
{
    // The point is mapped but the parameter is not. Since ChordTest works on unmapped points, a
    // transform that scales up also scales up the deviation in the output.
    C3Point q = p;
    if (transform)
        transform->ApplyToPoint(p, q);
    return sink.Accept(q, t);
}

// Judges a chord by three samples: one on the whole chord, then one on each of the two chords that
// the first sample splits it into. A chord found too bent returns RC_SUCCESS with ok false, so
// callers must look at ok as well as the status; dev is the largest squared measure seen.
long CCurve::ChordTest(double a, const C3Point& A, double b, const C3Point& B, double tol2, double& dev,
                       bool& ok) const
{
    dev = 0.0;
    ok = false;
    // Samples the chord (s0, S0)-(s1, S1) at a random parameter of its middle third.
    auto sample = [&](double s0, const C3Point& S0, double s1, const C3Point& S1, double& tm,
                      C3Point& M) -> long
    {
        // The parameter lies between about one and two thirds of the way. A fixed midpoint would
        // see no bend in an S-shaped piece that crosses its chord there.
        tm = s0 + (static_cast<double>(QvRand()) / QV_RAND_MAX + 1.0) * 0.3333 * (s1 - s0);
        const long rc = Evaluate(tm, M);
        if (rc != RC_SUCCESS)
            return rc;
        const C3Point c = S1 - S0;
        const C3Point d = M - S0;
        const double dd = d * d;
        const double cross = Cross2(c, d);
        // A sample within 1e-9 of the chord's squared length from its start tells nothing of the bend: the
        // whole chord counts as the deviation (a fixed 1e-9 took every sample of a small drawing for one).
        dev = std::max(dev, dd <= 1e-9 * (c * c) ? c * c : 4.0 * cross * cross / dd);
        return RC_SUCCESS;
    };
    double t1 = 0.0;
    C3Point S;
    long rc = sample(a, A, b, B, t1, S);
    if (rc != RC_SUCCESS || dev > tol2)
        return rc;
    double t2 = 0.0;
    C3Point S2;
    rc = sample(a, A, t1, S, t2, S2);
    if (rc != RC_SUCCESS || dev > tol2)
        return rc;
    rc = sample(t1, S, b, B, t2, S2);
    if (rc != RC_SUCCESS)
        return rc;
    ok = dev <= tol2;
    return RC_SUCCESS;
}

// Walks from one accepted point to the next, looking each time for a chord whose squared deviation
// lies between lower and tol2: small enough to pass, yet not so small that points are wasted. A
// range shorter than 1e-6, or a reversed one, sends nothing.
long CCurve::LinearizePart(double from, double to, double tol, CAffine* transform, CCache& sink) const
{
    if (to < from + 1e-6)
        return RC_SUCCESS;
    const double tol2 = tol * tol;
    const double lower = 0.25 * tol2;
    const double target = 0.6 * tol2;
    double step = (to - from) / 32.0;
    // Restarting the sequence makes the same curve and tolerance give the same points on every
    // run.
    QvSrand(0);
    C3Point P0;
    long rc = Evaluate(from, P0);
    if (rc != RC_SUCCESS)
        return rc;
    // A sink that has started already holds the point where the previous piece ended, so sending
    // it again would double the joint.
    if (!sink.Started())
    {
        rc = Send(sink, P0, from, transform);
        if (rc != RC_SUCCESS)
            return rc;
    }
    double a = from;
    int sent = 1;
    while (a < to)
    {
        // The search keeps a bracket: lo is the furthest parameter that passed, hi the nearest
        // that failed, or the end of the range.
        double lo = a;
        double hi = to;
        double trial = a + step;
        double evaluated = trial;
        bool first = true;
        C3Point P1;
        for (int i = 0; i < 99; ++i)
        {
            rc = Evaluate(trial, P1);
            if (rc != RC_SUCCESS)
                return rc;
            evaluated = trial;
            double dev = 0.0;
            bool ok = false;
            rc = ChordTest(a, P0, trial, P1, tol2, dev, ok);
            if (rc != RC_SUCCESS)
                return rc;
            if (!ok)
            {
                hi = std::max(trial, a);
            }
            else
            {
                lo = trial;
                if (dev > lower)
                    break;
            }
            // No bend to scale the step by: within 1e-9 of the trial chord's squared length.
            if (dev < 1e-9 * ((P1 - P0) * (P1 - P0)))
            {
                // A straight stretch tries the far limit at once, so a line needs few trials;
                // later trials halve the bracket.
                trial = first ? hi : (lo + hi) / 2.0;
            }
            else
            {
                // Deviation grows with the square of the step and dev is squared, so dev follows
                // the fourth power. With dev = 9.6 * tol2, m is 0.0625^(1/4) = 0.5 and the step is
                // halved. A factor within 0.2 of 1 would hardly move the trial, so the bracket is
                // halved instead.
                const double m = std::pow(target / dev, 0.25);
                trial = std::fabs(m - 1.0) <= 0.2 ? (lo + hi) / 2.0 : a + m * step;
            }
            if (trial > hi || trial < lo)
                trial = (lo + hi) / 2.0;
            step = trial - a;
            if (hi < lo + 1e-9)
                break;
            first = false;
        }
        // The step carried over from the previous chord can reach past the range; the last point
        // must lie exactly at to.
        if (trial > to)
        {
            trial = to;
            step = to - a;
            rc = Evaluate(to, P1);
            if (rc != RC_SUCCESS)
                return rc;
        }
        else if (trial != evaluated)
        {
            // The search ended on a parameter it had not evaluated: the point sent must be the curve's there.
            rc = Evaluate(trial, P1);
            if (rc != RC_SUCCESS)
                return rc;
        }
        rc = Send(sink, P1, trial, transform);
        if (rc != RC_SUCCESS)
            return rc;
        // The count starts at 1 for the start point, so a run stops after 4095 further points even
        // if to is not reached.
        if (++sent > 4095)
            break;
        a = trial;
        P0 = P1;
    }
    return rc;
}

// Estimates how far a span is from a cubic by fourth differences of evenly spaced points, which
// vanish for a cubic. pts needs nine entries, and pts[0] must already hold the point at from, as
// it is not evaluated here. RC_NO_RESULT means the error exceeds tol; other failures come from
// evaluation.
long CCurve::CubicError(double from, double span, double tol, C3Point* pts, double& err)
{
    // The even points come first, so a span that is clearly too long is rejected after four
    // evaluations instead of eight.
    for (int k = 2; k <= 8; k += 2)
    {
        const long rc = Evaluate(from + k * span / 8.0, pts[k]);
        if (rc != RC_SUCCESS)
            return rc;
    }
    err = (pts[0] - pts[2] * 4.0 + pts[4] * 6.0 - pts[6] * 4.0 + pts[8]).Norm();
    if (err > tol)
        return RC_NO_RESULT;
    for (int k = 1; k <= 7; k += 2)
    {
        const long rc = Evaluate(from + k * span / 8.0, pts[k]);
        if (rc != RC_SUCCESS)
            return rc;
    }
    // Half the spacing divides a fourth difference by 2^4, and the factor 16 makes both levels
    // comparable. For t^4 and a span of 8, spacing 2 gives 24 * 16 = 384, and spacing 1 gives 24,
    // times 16 again 384.
    err = std::max(err, 16.0 * (pts[0] - pts[1] * 4.0 + pts[2] * 6.0 - pts[3] * 4.0 + pts[4]).Norm());
    if (err > tol)
        return RC_NO_RESULT;
    err = std::max(err, 16.0 * (pts[4] - pts[5] * 4.0 + pts[6] * 6.0 - pts[7] * 4.0 + pts[8]).Norm());
    return err > tol ? RC_NO_RESULT : RC_SUCCESS;
}

// Looks for the longest step from t whose error lies between lower and tol, with good the furthest
// end accepted and bad the nearest rejected. h is both the first guess and, on return, the step
// for the next call to begin with.
long CCurve::CubicNextKnot(double tol, double minStep, double& t, C3Point* pts, double& h, int& atEnd)
{
    const double lower = 0.7 * tol;
    const double target = 0.85 * tol;
    atEnd = 0;
    double good = t;
    double bad = kInfinity;
    double trial = t + h;
    long rc = RC_SUCCESS;
    for (int n = 1; n <= 100; ++n)
    {
        double err = 0.0;
        rc = CubicError(t, h, tol, pts, err);
        if (rc == RC_SUCCESS)
        {
            good = t + h;
            if (err > lower)
                break;
        }
        else if (rc == RC_NO_RESULT)
        {
            bad = t + h;
            rc = RC_SUCCESS;
        }
        else
        {
            break;
        }
        if (End() <= good || bad - good < minStep)
            break;
        if (err >= 1e-9)
        {
            // The error follows the fourth power of the step: err = 13.6 * tol gives a factor of
            // 0.0625^(1/4) = 0.5. An error near zero offers nothing to scale by, so the rest of
            // the domain is tried in one step.
            h *= std::pow(target / err, 0.25);
            trial = t + h;
        }
        else
        {
            h = End() - t;
            trial = End();
        }
        if (trial > bad - minStep || trial < good + minStep)
        {
            trial = (good + bad) / 2.0;
            h = trial - t;
        }
    }
    if (good - t >= 1e-9)
    {
        atEnd = End() <= good;
        // A step accepted beyond the domain is cut back, so the last knot is exactly End().
        t = atEnd ? End() : good;
    }
    else
    {
        t = trial;
    }
    pts[0] = pts[8];
    return rc;
}

// The domain is copied at construction, so a later change of the curve's domain is not followed.
CSpeed::CSpeed(const CCurve* curve) : m_pCurve(curve)
{
    m_dStart = curve->Start();
    m_dEnd = curve->End();
}

CRealFunction* CSpeed::Clone() const
{
    return new (std::nothrow) CSpeed(*this);
}

long CSpeed::Evaluate(double t, double& value)
{
    C3Point P;
    C3Point d;
    const long rc = m_pCurve->Evaluate(t, P, d);
    if (rc == RC_SUCCESS)
        value = d.Norm();
    return rc;
}

long CSpeed::Evaluate(double t, double& value, double& derivative)
{
    C3Point out[3];
    const long rc = m_pCurve->Evaluate(t, 2, out);
    if (rc != RC_SUCCESS)
        return rc;
    value = out[1].Norm();
    // The derivative of |P'| is P' . P'' / |P'|: (3, 4) with (1, 0) gives 3 / 5 = 0.6. At a
    // stalled point that quotient is undefined and 0 stands in.
    derivative = value > 1e-9 ? (out[1] * out[2]) / value : 0.0;
    return RC_SUCCESS;
}

long CSpeed::EvaluateInverse(double t, double& r)
{
    double s = 0.0;
    const long rc = Evaluate(t, s);
    if (rc != RC_SUCCESS)
        return rc;
    if (s <= 1e-9)
        return RC_FAILURE;
    r = 1.0 / s;
    return RC_SUCCESS;
}

CCurl::CCurl(const CCurve* curve, const C3Point* normal) : m_pCurve(curve), m_normal(normal)
{
    m_dStart = curve->Start();
    m_dEnd = curve->End();
}

CRealFunction* CCurl::Clone() const
{
    return new (std::nothrow) CCurl(*this);
}

long CCurl::Evaluate(double t, double& value)
{
    C3Point P;
    C3Point d;
    const long rc = m_pCurve->Evaluate(t, P, d);
    if (rc == RC_SUCCESS)
        value = Determinant(P, d, &m_normal);
    return rc;
}

long CCurl::Evaluate(double t, double& value, double& derivative)
{
    C3Point out[3];
    const long rc = m_pCurve->Evaluate(t, 2, out);
    if (rc != RC_SUCCESS)
        return rc;
    value = Determinant(out[0], out[1], &m_normal);
    // The full derivative is P' x P' + P x P'', and the first term is zero.
    derivative = Determinant(out[0], out[2], &m_normal);
    return RC_SUCCESS;
}

CAngleToTangent::CAngleToTangent(const CCurve* curve, const C3Point& p) : m_pCurve(curve), m_pt(p)
{
    m_dStart = curve->Start();
    m_dEnd = curve->End();
}

CRealFunction* CAngleToTangent::Clone() const
{
    return new (std::nothrow) CAngleToTangent(*this);
}

long CAngleToTangent::Evaluate(double t, double& value, double& derivative)
{
    C3Point out[3];
    const long rc = m_pCurve->Evaluate(t, 2, out);
    if (rc != RC_SUCCESS)
        return rc;
    // For the parabola (t, t^2) and the point (0, -1) the value is t^2 - 1, zero at t = 1 where
    // the tangent passes through the point. The derivative below loses its P' x P' term and comes
    // to 2t, which is what the Newton search in TangentThru divides by.
    value = Cross2(out[0] - m_pt, out[1]);
    derivative = Cross2(out[0] - m_pt, out[2]);
    return RC_SUCCESS;
}

long CAngleToTangent::Evaluate(double t, double& value)
{
    // Goes through the full form, so even the value alone needs a curve that supplies second
    // derivatives.
    double derivative = 0.0;
    return Evaluate(t, value, derivative);
}
