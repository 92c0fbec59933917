/*
 * Represents spline curves as three parallel arrays: stored knots, control points already
 * multiplied by their weights, and an optional weight list that is null for a plain polynomial
 * curve. Construction, copying and stream reading fill these arrays, and Purge releases them on
 * every failing path, so a curve owns either a full set or none. Evaluation first finds the knot
 * span through SpanOf, gathers that span's points and weights into local arrays, blends them, and
 * divides by the blended weight if there is one. Because the span search rewrites a cache inside
 * the knots, even const evaluation of one curve must stay on one thread. The second class builds a
 * monotone function on top of such a curve, reading x as numerator and y as denominator.
 */
#include "orrery/algorithms/NURBS.h"

#include "orrery/kernel/ByteStream.h"
#include "orrery/kernel/Plane.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// A span of degree p blends p + 1 points, so local arrays of this size fit any degree that SpanOf
// lets through.
constexpr int kMaxOrder = CKnots::kMaxDegree + 1;
// The smallest weight Sanitize accepts, and also the smallest blended weight the evaluators will
// divide by.
constexpr double kTinyWeight = 1e-9;
} // namespace

CNURBS::CNURBS() = default;

// The cyclic knot form stores as many knots as there are points, so one count sizes both arrays.
// The status is tested after each part, and a failure of the second part also releases the first.
CNURBS::CNURBS(int degree, int count, long& status)
{
    m_pKnots = new (std::nothrow) CKnots(degree, count, status);
    if (!m_pKnots)
    {
        status = RC_NO_MEMORY;
        return;
    }
    if (status != RC_SUCCESS)
    {
        Purge();
        return;
    }
    m_pPoints = new (std::nothrow) CControlPoints(count, status);
    if (!m_pPoints)
        status = RC_NO_MEMORY;
    if (status != RC_SUCCESS)
    {
        Purge();
        return;
    }
    m_nPlanar = m_pPoints->IsPlanar();
}

// Ownership passes to the curve at once, even on failure: Adopt deletes whatever it was given if
// the parts are refused. The caller's pointers are not cleared, so they must not be deleted after
// this constructor has run.
CNURBS::CNURBS(CKnots*& knots, CControlPoints*& points, long& status)
{
    status = Adopt(knots, points, nullptr);
}

// With a null knot or point array nothing is adopted, and the other arrays remain the caller's to
// delete. Past that test the curve owns all three, whether or not the status is a success.
CNURBS::CNURBS(CKnots* knots, CControlPoints* points, CRealArray* weights, long& status)
{
    if (!knots || !points)
    {
        status = RC_BAD_INPUT;
        return;
    }
    // The domain is read before Adopt, because a refused set of parts has been deleted by the time
    // Adopt returns.
    m_dPeriod = knots->Period();
    knots->GetDomainInterval(m_dStart, m_dEnd);
    status = Adopt(knots, points, weights);
}

// Follows the same ownership rule as the constructor without a domain. Sanitize hands the three
// domain values by reference to the knots, so a caller that needs exactly these numbers sets them
// again afterwards, as ProjectTo does.
CNURBS::CNURBS(CKnots* knots, CControlPoints* points, CRealArray* weights, double start, double end,
               double period, long& status)
{
    if (!knots || !points)
    {
        status = RC_BAD_INPUT;
        return;
    }
    m_dStart = start;
    m_dEnd = end;
    m_dPeriod = period;
    status = Adopt(knots, points, weights);
}

CNURBS::CNURBS(const CNURBS& other, long& status) : CCurve()
{
    status = CopyFrom(other);
}

// Expects the cursor just behind the tag, at the start parameter. No length is checked and no
// weights are read, so this suits only a plain record whose bytes the caller vouches for.
CNURBS::CNURBS(unsigned char*& cursor, long& status)
{
    ReadStream(cursor, nullptr, false, status);
}

CNURBS::CNURBS(unsigned char*& cursor, const unsigned char* end, bool rational, long& status)
{
    ReadStream(cursor, end, rational, status);
}

CNURBS::~CNURBS()
{
    Purge();
}

// Works on a private copy of the cursor and moves the caller's only on success, so after a refusal
// the caller still stands at the tag. The tag decides whether a weight list is expected behind the
// points. The returned curve belongs to the caller.
CNURBS* CNURBS::Read(unsigned char*& cursor, const unsigned char* end, long& status)
{
    if (orrery_stream::Remaining(cursor, end) < 4)
    {
        status = RC_BAD_INPUT;
        return nullptr;
    }
    unsigned char* p = cursor;
    const int32_t tag = orrery_stream::ReadInt32(p);
    if (tag != kStreamTag && tag != kRationalStreamTag)
    {
        status = RC_BAD_INPUT;
        return nullptr;
    }
    CNURBS* curve = new (std::nothrow) CNURBS(p, end, tag == kRationalStreamTag, status);
    if (!curve)
    {
        status = RC_NO_MEMORY;
        return nullptr;
    }
    if (status != RC_SUCCESS)
    {
        delete curve;
        return nullptr;
    }
    cursor = p;
    return curve;
}

// A null end switches off every length check. Otherwise each part is measured against the bytes
// left before it is read, starting with 24 bytes for the three domain values. The cursor moves
// even when the record is refused, which is why Read passes in a copy.
void CNURBS::ReadStream(unsigned char*& cursor, const unsigned char* end, bool rational, long& status)
{
    using namespace orrery_stream;
    if (end && Remaining(cursor, end) < 24)
    {
        status = RC_BAD_INPUT;
        return;
    }
    unsigned char* p = cursor;
    m_dStart = ReadDouble(p);
    m_dEnd = ReadDouble(p);
    m_dPeriod = ReadDouble(p);
    m_pKnots = end ? new (std::nothrow) CKnots(p, end, status) : new (std::nothrow) CKnots(p, status);
    if (!m_pKnots)
        status = RC_NO_MEMORY;
    if (status == RC_SUCCESS)
    {
        m_pPoints = end ? new (std::nothrow) CControlPoints(p, end, status)
                        : new (std::nothrow) CControlPoints(p, status);
        if (!m_pPoints)
            status = RC_NO_MEMORY;
    }
    if (status == RC_SUCCESS && rational)
    {
        // The weights follow the points: a count, then the values.
        if (end && Remaining(p, end) < 4)
            status = RC_BAD_INPUT;
        else
        {
            // The count is read through a second cursor, so a refused count leaves p in front of
            // it. The limit on n is tested before the allocation, and the product is formed in 64
            // bits so that it cannot overflow.
            unsigned char* q = p;
            const int32_t n = ReadInt32(q);
            if (n < 0 || n > CKnots::kMaxKnots || (end && Remaining(q, end) < 8LL * n))
                status = RC_BAD_INPUT;
            else
            {
                m_pWeights = new (std::nothrow) CRealArray(n, status);
                if (!m_pWeights)
                    status = RC_NO_MEMORY;
                else if (status == RC_SUCCESS)
                    for (int i = 0; i < n; ++i)
                        (*m_pWeights)[i] = ReadDouble(q);
                p = q;
            }
        }
    }
    cursor = p;
    if (status == RC_SUCCESS)
        status = CheckReadable();
    // A record refused here leaves nothing that evaluation could misread.
    if (status != RC_SUCCESS)
    {
        Purge();
        m_dStart = m_dEnd = m_dPeriod = 0.0;
    }
}

// Needs knots and points to be present. The sizes are compared first because the loops after that
// run to the point count over all three arrays. The degree bound protects the fixed local arrays
// of the evaluators, and one value that is not finite refuses the whole record.
long CNURBS::CheckReadable() const
{
    const int n = m_pPoints->Size();
    if (m_pKnots->Degree() < 1 || m_pKnots->Degree() > CKnots::kMaxDegree || m_pKnots->Size() != n ||
        (m_pWeights && m_pWeights->Size() != n))
        return RC_BAD_KNOTS;
    auto finite = [](const double* v, int count)
    {
        for (int i = 0; i < count; ++i)
            if (!std::isfinite(v[i]))
                return false;
        return true;
    };
    const double domain[4] = {m_dStart, m_dEnd, m_dPeriod, m_pKnots->Interval()};
    if (!finite(domain, 4) || (n > 0 && !finite(m_pKnots->GetData(), n)) ||
        (m_pWeights && n > 0 && !finite(m_pWeights->GetData(), n)))
        return RC_BAD_INPUT;
    for (int i = 0; i < n; ++i)
    {
        const C3Point& p = (*m_pPoints)[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return RC_BAD_INPUT;
    }
    return RC_SUCCESS;
}

// Overwrites the three pointers without freeing earlier ones, so it is meant for a curve that
// holds nothing yet. Null points are tolerated here, since Sanitize refuses them and Purge then
// frees the rest.
long CNURBS::Adopt(CKnots* knots, CControlPoints* points, CRealArray* weights)
{
    m_pKnots = knots;
    m_pPoints = points;
    m_pWeights = weights;
    m_nPlanar = m_pPoints ? m_pPoints->IsPlanar() : 1;
    const long rc = Sanitize();
    if (rc != RC_SUCCESS)
        Purge();
    return rc;
}

// Expects an empty target, as nothing already held is released. Each part is copied only while the
// status is still good, and any failure leaves the target empty with a zero domain and is reported
// as RC_NO_MEMORY.
long CNURBS::CopyFrom(const CNURBS& other)
{
    long status = RC_SUCCESS;
    m_dStart = other.m_dStart;
    m_dEnd = other.m_dEnd;
    m_dPeriod = other.m_dPeriod;
    m_nPlanar = other.m_nPlanar;
    if (other.m_pKnots)
    {
        m_pKnots = new (std::nothrow) CKnots(*other.m_pKnots, status);
        if (!m_pKnots)
            status = RC_NO_MEMORY;
    }
    if (status == RC_SUCCESS && other.m_pPoints)
    {
        m_pPoints = new (std::nothrow) CControlPoints(*other.m_pPoints, status);
        if (!m_pPoints)
            status = RC_NO_MEMORY;
    }
    if (status == RC_SUCCESS && other.m_pWeights)
    {
        m_pWeights = new (std::nothrow) CRealArray(*other.m_pWeights, status);
        if (!m_pWeights)
            status = RC_NO_MEMORY;
    }
    if (status != RC_SUCCESS)
    {
        Purge();
        m_dStart = m_dEnd = m_dPeriod = 0.0;
        return RC_NO_MEMORY;
    }
    return RC_SUCCESS;
}

// Clears the pointers after deleting, so a second call, such as the destructor's after a failed
// constructor, does nothing. The domain and the planar flag stay as they are; callers that need
// them reset do so themselves.
void CNURBS::Purge()
{
    delete m_pKnots;
    delete m_pPoints;
    delete m_pWeights;
    m_pKnots = nullptr;
    m_pPoints = nullptr;
    m_pWeights = nullptr;
}

// Forgets the arrays without deleting them. On a curve that still owns its parts they would be
// lost, so Purge is the one to call there.
void CNURBS::Initialize()
{
    m_pKnots = nullptr;
    m_pPoints = nullptr;
    m_pWeights = nullptr;
    m_nPlanar = 1;
    m_dStart = m_dEnd = m_dPeriod = 0.0;
}

long CNURBS::SwapDataWith(CNURBS& other)
{
    std::swap(m_dStart, other.m_dStart);
    std::swap(m_dEnd, other.m_dEnd);
    std::swap(m_dPeriod, other.m_dPeriod);
    std::swap(m_nPlanar, other.m_nPlanar);
    std::swap(m_pKnots, other.m_pKnots);
    std::swap(m_pPoints, other.m_pPoints);
    // Weights go both ways too: a one-sided exchange would leave the other curve's list behind.
    std::swap(m_pWeights, other.m_pWeights);
    return RC_SUCCESS;
}

// Checks the parts against each other before anything indexes them together: the cyclic form needs
// exactly one stored knot per control point, and one weight per point when there are weights.
long CNURBS::Sanitize()
{
    if (!m_pKnots || !m_pPoints || m_pKnots->Size() != m_pPoints->Size())
        return RC_BAD_KNOTS;
    if (m_pKnots->Sanitize() != RC_SUCCESS)
        return RC_BAD_KNOTS;
    const int n = m_pPoints->Size();
    if (m_pWeights)
    {
        if (m_pWeights->Size() != n)
            return RC_BAD_KNOTS;
        // The negated comparison refuses NaN as well as zero, negative and tiny weights.
        for (int i = 0; i < n; ++i)
            if (!((*m_pWeights)[i] >= kTinyWeight))
                return RC_BAD_KNOTS;
    }
    // This overload is const on the knots and takes references, so it can change the curve's
    // domain but not the knots' own. The constructor without a domain relies on this call, having
    // set none of the three values itself.
    m_pKnots->SetInterval(m_dStart, m_dEnd, m_dPeriod);
    if (m_pWeights)
    {
        bool same = true;
        for (int i = 1; i < n && same; ++i)
            same = (*m_pWeights)[i] == (*m_pWeights)[0];
        if (same)
        {
            delete m_pWeights;
            m_pWeights = nullptr;
        }
        else if (m_pWeights->ReallocateToSize() != RC_SUCCESS)
            return RC_NO_MEMORY;
    }
    long rc = m_pPoints->ReallocateToSize();
    if (rc == RC_SUCCESS)
        rc = m_pKnots->ReallocateToSize();
    return rc;
}

// Returns null both when the object cannot be allocated and when one of its arrays cannot be
// copied; a half-made copy is deleted here.
CCurve* CNURBS::Clone() const
{
    long status = RC_SUCCESS;
    CNURBS* copy = new (std::nothrow) CNURBS(*this, status);
    if (copy && status != RC_SUCCESS)
    {
        delete copy;
        copy = nullptr;
    }
    return copy;
}

// A cost figure that grows with the square of the degree: degree 3 with a LastKnot of 10 gives 12
// * 9 * 10 = 1080.
int CNURBS::Complexity() const
{
    const int p = Degree();
    return 12 * p * p * LastKnot();
}

// Stored points are premultiplied, so the weight is divided out to get the position in space:
// stored (4, 6, 0) with weight 2 is the point (2, 3, 0).
C3Point CNURBS::ControlPointGeom(int i) const
{
    const C3Point& v = (*m_pPoints)[i];
    return m_pWeights ? v / Weight(i) : v;
}

// The optional w only scales the point being stored. The weight list is not touched, so a caller
// that passes a new weight must also give it to SetWeight.
void CNURBS::SetControlPoint(int i, C3Point p, double* w)
{
    m_pPoints->Set(i, p * (w ? *w : Weight(i)));
}

// A curve without weights answers 1, which lets callers multiply and divide without asking whether
// it is rational. GatherSpan passes indices below zero or beyond the last, hence the Mod before
// the access.
double CNURBS::Weight(int i) const
{
    if (!m_pWeights || m_pWeights->Size() == 0)
        return 1.0;
    m_pWeights->Mod(i);
    return (*m_pWeights)[i];
}

// Needs an existing weight list; Rationalize makes one. The stored point is not rescaled, so the
// position shifts: stored (4, 6, 0) going from weight 2 to 4 moves from (2, 3, 0) to (1, 1.5, 0).
long CNURBS::SetWeight(int i, double w)
{
    if (!m_pWeights || m_pWeights->Size() == 0)
        return RC_BAD_INPUT;
    m_pWeights->Mod(i);
    (*m_pWeights)[i] = w;
    return RC_SUCCESS;
}

// Unit weights leave the premultiplied points valid as they are, so the shape does not change. A
// curve that is already rational, or has no points, counts as success and stays as it is.
long CNURBS::Rationalize()
{
    if (m_pWeights || !m_pPoints || m_pPoints->Size() == 0)
        return RC_SUCCESS;
    long status = RC_SUCCESS;
    CRealArray* w = new (std::nothrow) CRealArray(m_pPoints->Size(), status);
    if (!w || status != RC_SUCCESS)
    {
        delete w;
        return RC_NO_MEMORY;
    }
    for (int i = 0; i < w->Size(); ++i)
        (*w)[i] = 1.0;
    m_pWeights = w;
    return RC_SUCCESS;
}

int CNURBS::GetNormal(C3Point& n) const
{
    n = C3Point(0.0, 0.0, 1.0);
    return 1;
}

void CNURBS::SetInterval()
{
    if (m_pKnots)
        m_pKnots->SetInterval(m_dStart, m_dEnd, m_dPeriod);
}

long CNURBS::SpanOf(double t, int& span) const
{
    // The span's points, knots and basis values live in arrays sized for the highest degree.
    if (!m_pKnots || !m_pPoints || m_pPoints->Size() == 0 || m_pKnots->Degree() < 1 ||
        m_pKnots->Degree() > CKnots::kMaxDegree)
        return RC_BAD_KNOTS;
    return m_pKnots->FindSpan(t, span);
}

void CNURBS::GatherSpan(int first, int count, C3Point* pts, double* w) const
{
    const int n = m_pPoints->Size();
    const C3Point* P = m_pPoints->GetData();
    const double* W = m_pWeights ? m_pWeights->GetData() : nullptr;
    // A periodic curve's span may reach past either end; its points are read around.
    if (first >= 0 && first + count <= n)
    {
        std::copy(P + first, P + first + count, pts);
        if (W)
            std::copy(W + first, W + first + count, w);
        return;
    }
    for (int j = 0; j < count; ++j)
    {
        pts[j] = (*m_pPoints)[first + j];
        if (W)
            w[j] = Weight(first + j);
    }
}

// Returns the blended point and weight without dividing, so unlike Evaluate it does not fail on a
// vanishing weight.
long CNURBS::EvaluateHomogeneous(double t, C3Point& p, double& w) const
{
    int s = 0;
    const long rc = SpanOf(t, s);
    if (rc != RC_SUCCESS)
        return rc;
    const int deg = Degree();
    C3Point v[kMaxOrder];
    double wt[kMaxOrder];
    GatherSpan(s - deg, deg + 1, v, wt);
    // u[k] is Knot(s - deg + 1 + k); de Boor's triangle works on the local copies.
    double u[2 * CKnots::kMaxDegree];
    m_pKnots->GatherKnots(s - deg + 1, 2 * deg, u);
    const bool rational = m_pWeights != nullptr;
    // Each round blends neighbouring points, and after deg rounds the result stands in v[deg]. The
    // index j runs downwards because v[j] needs the value v[j - 1] had in the previous round. For
    // degree 2 in round 1, j = 2 uses u[1] = Knot(s) and u[3] = Knot(s + 2).
    for (int r = 1; r <= deg; ++r)
        for (int j = deg; j >= r; --j)
        {
            const double lo = u[j - 1], hi = u[j + deg - r];
            // Coinciding knots would divide by zero; the ratio is set to 0, which keeps the
            // left-hand point.
            const double a = hi != lo ? (t - lo) / (hi - lo) : 0.0;
            const double b = 1.0 - a;
            v[j].x = b * v[j - 1].x + a * v[j].x;
            v[j].y = b * v[j - 1].y + a * v[j].y;
            v[j].z = b * v[j - 1].z + a * v[j].z;
            if (rational)
                wt[j] = b * wt[j - 1] + a * wt[j];
        }
    p = v[deg];
    w = rational ? wt[deg] : 1.0;
    return RC_SUCCESS;
}

long CNURBS::Evaluate(double t, C3Point& p) const
{
    int s = 0;
    const long rc = SpanOf(t, s);
    if (rc != RC_SUCCESS)
        return rc;
    const int deg = Degree();
    double N[kMaxOrder];
    m_pKnots->EvaluateBasis(s, t, N);
    const int first = s - deg;
    const int n = m_pPoints->Size();
    const C3Point* P = m_pPoints->GetData();
    double x = 0.0, y = 0.0, z = 0.0, w = 0.0;
    if (first >= 0 && s < n && !m_pWeights)
    {
        // The common case: stored points of an open curve, no weights.
        for (int j = 0; j <= deg; ++j)
        {
            x += N[j] * P[first + j].x;
            y += N[j] * P[first + j].y;
            z += N[j] * P[first + j].z;
        }
        p = C3Point(x, y, z);
        return RC_SUCCESS;
    }
    C3Point v[kMaxOrder];
    double wt[kMaxOrder];
    GatherSpan(first, deg + 1, v, wt);
    for (int j = 0; j <= deg; ++j)
    {
        x += N[j] * v[j].x;
        y += N[j] * v[j].y;
        z += N[j] * v[j].z;
        if (m_pWeights)
            w += N[j] * wt[j];
    }
    p = C3Point(x, y, z);
    if (m_pWeights)
    {
        // The same test as the derivatives: a vanishing weight sum has no point.
        if (w < kTinyWeight)
            return RC_ZERO_DERIVATIVE;
        p = p / w;
    }
    return RC_SUCCESS;
}

// The array out must hold three points whatever the count is. With a count below 2 the second
// basis derivatives are not computed, and out[2] then carries no usable second derivative.
long CNURBS::EvaluateDerivatives(double t, int count, C3Point* out) const
{
    int s = 0;
    const long rc = SpanOf(t, s);
    if (rc != RC_SUCCESS)
        return rc;
    const int deg = Degree();
    double N[kMaxOrder], dN[kMaxOrder], ddN[kMaxOrder];
    const bool second = count >= 2;
    m_pKnots->EvaluateBasis(s, t, N, dN, second ? ddN : nullptr);
    C3Point v[kMaxOrder];
    double wt[kMaxOrder];
    GatherSpan(s - deg, deg + 1, v, wt);
    double A[3] = {0, 0, 0}, A1[3] = {0, 0, 0}, A2[3] = {0, 0, 0};
    double W = 0.0, W1 = 0.0, W2 = 0.0;
    for (int j = 0; j <= deg; ++j)
    {
        const double c[3] = {v[j].x, v[j].y, v[j].z};
        for (int k = 0; k < 3; ++k)
        {
            A[k] += c[k] * N[j];
            A1[k] += c[k] * dN[j];
        }
        if (second)
            for (int k = 0; k < 3; ++k)
                A2[k] += c[k] * ddN[j];
        if (m_pWeights)
        {
            W += N[j] * wt[j];
            W1 += dN[j] * wt[j];
            if (second)
                W2 += ddN[j] * wt[j];
        }
    }
    const C3Point P(A[0], A[1], A[2]), P1(A1[0], A1[1], A1[2]), P2(A2[0], A2[1], A2[2]);
    if (!m_pWeights)
    {
        out[0] = P;
        out[1] = P1;
        out[2] = P2;
        return RC_SUCCESS;
    }
    if (W < kTinyWeight)
        return RC_ZERO_DERIVATIVE;
    // The quotient rule solved in ascending order, each line using the results above it. For one
    // coordinate with P = 2, P1 = 3, P2 = 0, W = 2, W1 = 1 and W2 = 0, the value is 1, the first
    // derivative (3 - 1) / 2 = 1 and the second (0 - 2) / 2 = -1.
    out[0] = P / W;
    out[1] = (P1 - out[0] * W1) / W;
    out[2] = (P2 - out[1] * (2.0 * W1) - out[0] * W2) / W;
    return RC_SUCCESS;
}

long CNURBS::Evaluate(double t, C3Point& p, C3Point& d) const
{
    // The results go through a local array, so p and d keep their old values when evaluation
    // fails.
    C3Point out[3];
    const long rc = EvaluateDerivatives(t, 1, out);
    if (rc == RC_SUCCESS)
    {
        p = out[0];
        d = out[1];
    }
    return rc;
}

// Fills all three entries for any accepted count, so out needs room for three. They are zeroed
// first and stay zero if the evaluation fails.
long CNURBS::Evaluate(double t, int count, C3Point* out) const
{
    if (count > 2)
        return RC_FAILURE;
    out[0] = out[1] = out[2] = C3Point();
    return EvaluateDerivatives(t, 2, out);
}

int CNURBS::Closed() const
{
    if (m_dPeriod != 0.0)
        return 1;
    // Without a period the first and last control points are compared as positions in space, since
    // their premultiplied forms could differ through the weights alone.
    if (PointCount() >= 2)
        return ControlPointGeom(0) == ControlPointGeom(PointCount() - 1) ? 1 : 0;
    return 0;
}

// Changes the curve's own limits and leaves the knots alone. The interval must be longer than
// 1e-6, and the negated test also refuses NaN.
long CNURBS::SetDomain(double a, double b)
{
    if (!(a < b - 1e-6))
        return RC_FAILURE;
    m_dStart = a;
    m_dEnd = b;
    return RC_SUCCESS;
}

// A start equal to the end is accepted here, unlike in SetDomain, and gives a domain of zero
// length.
long CNURBS::ResetStart(double t)
{
    if (!(t <= m_dEnd))
        return RC_FAILURE;
    m_dStart = t;
    return RC_SUCCESS;
}

long CNURBS::ResetEnd(double t)
{
    if (!(t >= m_dStart))
        return RC_FAILURE;
    m_dEnd = t;
    return RC_SUCCESS;
}

long CNURBS::Breaks(int smoothness, CRealArray*& out) const
{
    if (!m_pKnots)
    {
        out = nullptr;
        return RC_BAD_KNOTS;
    }
    return m_pKnots->Breaks(m_dStart, m_dEnd, smoothness, out);
}

double CNURBS::GetLength(double from, double to) const
{
    if (!m_pKnots || !m_pPoints)
        return 0.0;
    if (Degree() == 1)
        return m_pPoints->DistanceSum();
    // Simpson's rule on the speed over twelve equal steps. The factors 1, 4, 2, ..., 4, 1 add up
    // to 36, so a constant speed of 2 over a range of 3 gives 3 / 36 * 72 = 6. A sample that
    // cannot be evaluated counts as zero speed.
    double sum = 0.0;
    for (int i = 0; i <= 12; ++i)
    {
        C3Point p, d;
        const double f = Evaluate(from + i / 12.0 * (to - from), p, d) == RC_SUCCESS ? d.Norm() : 0.0;
        const double w = (i == 0 || i == 12) ? 1.0 : (i % 2 ? 4.0 : 2.0);
        sum += w * f;
    }
    return (to - from) / 36.0 * sum;
}

long CNURBS::GetLength(double from, double to, double& length) const
{
    return CCurve::GetLength(from, to, length);
}

// Integrates knot span by knot span, so that no single call to the base class rule crosses a knot,
// where the curve may lose smoothness. An open curve accepts only its own knot range, a periodic
// one any range up to one period long, each with a margin of 1e-9. An empty or reversed range
// gives 0.
long CNURBS::Integrate(CRealFunction& f, double from, double to, double& result) const
{
    result = 0.0;
    if (!m_pKnots)
        return RC_BAD_KNOTS;
    const int n = m_pKnots->Size();
    if (m_dPeriod == 0.0)
    {
        if (from < Knot(0) - 1e-9 || to > Knot(n) + 1e-9)
            return RC_BAD_INPUT;
    }
    else if (to > from + m_dPeriod + 1e-9)
        return RC_BAD_INPUT;
    int span = 0;
    long rc = m_pKnots->FindSpan(from, span);
    if (rc != RC_SUCCESS || to <= from)
        return rc;
    // FindSpan pulls a periodic parameter into the domain: follow the same knots from the true from.
    while (Knot(span) > from + 1e-12)
        --span;
    // Steps over repeated knots, and also climbs to a start lying beyond the domain, which works
    // because Knot continues past the stored range by adding whole domain lengths.
    while (Knot(span + 1) <= from)
        ++span;
    double a = from;
    // With knots at the integers, a period of 4 and the range 3.5 to 5.25, the pieces are [3.5,
    // 4], [4, 5] and [5, 5.25]. Spans of zero length fail the b > a test and add nothing; the
    // guard bounds the loop in terms of the knot count.
    for (int guard = 0; a < to && guard < 4 * n + 8; ++guard, ++span)
    {
        const double b = std::min(Knot(span + 1), to);
        if (b > a)
        {
            double piece = 0.0;
            rc = CCurve::Integrate(f, a, b, piece);
            if (rc != RC_SUCCESS)
                return rc;
            result += piece;
            a = b;
        }
    }
    return RC_SUCCESS;
}

// The transform acts on positions in space, so the weight is divided out before it and multiplied
// back after it. The weights themselves do not change.
long CNURBS::Transform(CTransform& t)
{
    for (int i = 0; i < PointCount(); ++i)
    {
        C3Point q;
        const long rc = t.ApplyToPoint(ControlPointGeom(i), q);
        if (rc != RC_SUCCESS)
            return rc;
        m_pPoints->Set(i, q * Weight(i));
    }
    return RC_SUCCESS;
}

long CNURBS::Move(const C3Point& delta)
{
    // Adding delta straight to a stored point of weight 2 would move it by only half of delta.
    for (int i = 0; i < PointCount(); ++i)
        m_pPoints->Set(i, (ControlPointGeom(i) + delta) * Weight(i));
    return RC_SUCCESS;
}

// The curve already has the wanted form, so the tolerance is ignored and the result is an exact
// copy that the caller owns.
long CNURBS::GetApproximation(double, CCurve*& out)
{
    out = Clone();
    return out ? RC_SUCCESS : RC_NO_MEMORY;
}

CCurve* CNURBS::ProjectTo(const CPlane& plane, const C3Vector& dir, bool flag) const
{
    if (!m_pKnots || !m_pPoints)
        return nullptr;
    long status = RC_SUCCESS;
    CKnots* knots = new (std::nothrow) CKnots(*m_pKnots, status);
    CControlPoints* points = m_pPoints->ProjectTo(plane, dir, flag);
    CRealArray* weights = nullptr;
    if (m_pWeights)
    {
        long ws = RC_SUCCESS;
        weights = new (std::nothrow) CRealArray(*m_pWeights, ws);
        if (!weights || ws != RC_SUCCESS)
            status = RC_NO_MEMORY;
    }
    if (!knots || !points || status != RC_SUCCESS)
    {
        delete knots;
        delete points;
        delete weights;
        return nullptr;
    }
    // Once this object exists it owns the three arrays. They are deleted by hand only when its
    // allocation fails; on a bad status deleting the curve is enough, and freeing them again would
    // be a double delete.
    CNURBS* out = new (std::nothrow) CNURBS(knots, points, weights, m_dStart, m_dEnd, m_dPeriod, status);
    if (!out)
    {
        delete knots;
        delete points;
        delete weights;
        return nullptr;
    }
    if (status != RC_SUCCESS)
    {
        delete out;
        return nullptr;
    }
    // Sanitize may have rewritten the domain from the knots during construction, so the source's
    // limits, which SetDomain can move independently, are put back.
    out->m_dStart = m_dStart;
    out->m_dEnd = m_dEnd;
    out->m_dPeriod = m_dPeriod;
    out->SetAs2DCurve(flag);
    out->m_nPlanar = 1;
    return out;
}

// Must match what Pack writes: 28 bytes for tag and domain, then knots, points and optional
// weights. Five knots and five points take 28 + 56 + 124 = 208 bytes, and five weights add 44.
int CNURBS::PackingSize() const
{
    const int n = LastKnot(), k = PointCount();
    int size = 28 + (16 + 8 * n) + (4 + 24 * k);
    if (m_pWeights)
        size += 4 + 8 * m_pWeights->Size();
    return size;
}

// The buffer must have room for PackingSize bytes, as nothing is checked here. A curve without
// knots or points fails before the first byte is written. The order of the fields is the one
// ReadStream expects.
long CNURBS::Pack(unsigned char*& cursor) const
{
    using namespace orrery_stream;
    if (!m_pKnots || !m_pPoints)
        return RC_FAILURE;
    // A rational curve has its own tag: under the plain tag it would read back as another curve.
    WriteInt32(cursor, m_pWeights ? kRationalStreamTag : kStreamTag);
    WriteDouble(cursor, m_dStart);
    WriteDouble(cursor, m_dEnd);
    WriteDouble(cursor, m_dPeriod);
    long rc = m_pKnots->Pack(cursor);
    const long rcPoints = m_pPoints->Pack(cursor);
    if (rc == RC_SUCCESS)
        rc = rcPoints;
    if (m_pWeights)
    {
        WriteInt32(cursor, m_pWeights->Size());
        for (int i = 0; i < m_pWeights->Size(); ++i)
            WriteDouble(cursor, (*m_pWeights)[i]);
    }
    return rc;
}

// Builds a monotone function through the given values with the given slopes. Every interval is
// split at its middle into two linear pieces in (numerator, denominator), so n samples need 2n - 1
// points. Parameters must increase, and all slopes and value steps must share the sign of the
// first slope.
CRationalFunction::CRationalFunction(const CRealArray& params, const CRealArray& values,
                                     const CRealArray& slopes, long& status)
{
    const int n = params.Size();
    if (values.Size() < n || slopes.Size() < n || n < 2)
    {
        status = RC_BAD_INPUT;
        return;
    }
    status = RC_SUCCESS;
    CKnots* knots = new (std::nothrow) CKnots(1, 2 * n - 1, status);
    if (!knots)
    {
        status = RC_NO_MEMORY;
        return;
    }
    CControlPoints* points = nullptr;
    if (status == RC_SUCCESS)
    {
        points = new (std::nothrow) CControlPoints(2 * n - 1, status);
        if (!points)
            status = RC_NO_MEMORY;
    }
    auto fail = [&]()
    {
        delete knots;
        delete points;
    };
    if (status != RC_SUCCESS)
    {
        fail();
        return;
    }
    if (std::fabs(slopes[0]) <= 1e-9)
    {
        status = RC_BAD_INPUT;
        fail();
        return;
    }
    const double sigma = slopes[0] > 0.0 ? 1.0 : -1.0;
    double W = 1.0;
    knots->Set(0, params[0]);
    knots->Set(1, params[0]);
    points->Set(0, C3Point(values[0], 1.0, 0.0));
    for (int i = 1; i < n; ++i)
    {
        const double dt = params[i] - params[i - 1];
        const double dv = values[i] - values[i - 1];
        // Equal signs of slope and value step make F positive, and the square root gives a
        // positive Wi. The denominator therefore never reaches zero between control points.
        if (sigma * slopes[i] < 1e-9 || sigma * dv < 1e-9 || dt < 1e-9)
        {
            status = RC_BAD_INPUT;
            fail();
            return;
        }
        // For the last sample this index equals the stored knot count, one past the stored knots,
        // which in the cyclic form is the end of the domain.
        knots->Set(2 * i + 1, params[i]);
        // This ratio of denominators lets the single middle point meet the slopes at both ends.
        // For parameters 0 and 1, values 0 and 1 and slopes 1 and 4, Wi is 0.5, F is 1.5 and the
        // middle point is (0.5, 1.5), a value of 1/3; the quotient then has slope 1 at the start
        // and 4 at the end.
        const double Wi = W * std::sqrt(slopes[i - 1] / slopes[i]);
        points->Set(2 * i, C3Point(values[i] * Wi, Wi, 0.0));
        const double F = (slopes[i - 1] * W + slopes[i] * Wi) * dt / (2.0 * dv);
        points->Set(2 * i - 1, C3Point(F * (values[i - 1] * W + values[i] * Wi) / (W + Wi), F, 0.0));
        knots->Set(2 * i, (params[i - 1] + params[i]) / 2.0);
        W = Wi;
    }
    CNURBS* curve = new (std::nothrow) CNURBS(knots, points, status);
    if (!curve)
    {
        status = RC_NO_MEMORY;
        fail();
        return;
    }
    // The arrays went to the curve, which has already released them after a failure, so fail must
    // not run here.
    if (status != RC_SUCCESS)
    {
        delete curve;
        return;
    }
    m_pCurve = curve;
    m_dStart = curve->Start();
    m_dEnd = curve->End();
}

CRationalFunction::~CRationalFunction()
{
    delete m_pCurve;
}

// Copies the limits and search settings as well as the curve, and returns null rather than a
// function without its curve when the inner copy fails.
CRealFunction* CRationalFunction::Clone() const
{
    CRationalFunction* copy = new (std::nothrow) CRationalFunction();
    if (!copy)
        return nullptr;
    copy->m_dStart = m_dStart;
    copy->m_dEnd = m_dEnd;
    copy->m_dValueTolerance = m_dValueTolerance;
    copy->m_dStepTolerance = m_dStepTolerance;
    copy->m_nIterationLimit = m_nIterationLimit;
    if (m_pCurve)
    {
        copy->m_pCurve = m_pCurve->Clone();
        if (!copy->m_pCurve)
        {
            delete copy;
            return nullptr;
        }
    }
    return copy;
}

// Unlike the overload that returns only the value, this one does not clamp t to the domain.
long CRationalFunction::Evaluate(double t, double& value, double& derivative)
{
    if (!m_pCurve)
        return RC_FAILURE;
    C3Point P, D;
    const long rc = m_pCurve->Evaluate(t, P, D);
    if (rc != RC_SUCCESS)
        return rc;
    if (std::fabs(P.y) <= 1e-9)
        return RC_ZERO_VECTOR;
    value = P.x / P.y;
    // The quotient rule with the value already known: at the start of the slope 1 and 4 example, P
    // = (0, 1) and D = (1, 1) give value 0 and derivative 1.
    derivative = (D.x - value * D.y) / P.y;
    return RC_SUCCESS;
}

long CRationalFunction::Evaluate(double t, double& value)
{
    if (!m_pCurve)
        return RC_FAILURE;
    // Parameters outside the domain take the value at the nearer end.
    t = std::max(m_dStart, std::min(m_dEnd, t));
    C3Point P;
    const long rc = m_pCurve->Evaluate(t, P);
    if (rc != RC_SUCCESS)
        return rc;
    if (std::fabs(P.y) <= 1e-9)
        return 1;
    value = P.x / P.y;
    return RC_SUCCESS;
}
