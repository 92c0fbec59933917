// Fitting and conversion: interpolation, least squares, Greville re-interpolation and the constructors built
// on them.
#include "orrery/algorithms/NURBS.h"
#include "orrery/kernel/SqArray.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace
{
// Size of the stack buffers handed to EvaluateBasis, which fills degree + 1 values, so one buffer
// fits any degree up to kMaxDegree.
constexpr int kMaxOrder = CKnots::kMaxDegree + 1;

// Maps an index into 0..n-1 for positive n. The remainder of a negative index is negative in C++,
// so n is added back: Wrap(-2, 7) gives 5.
int Wrap(int i, int n)
{
    i %= n;
    return i < 0 ? i + n : i;
}

// A square system: full when small, else banded, bordered by dense rows and columns for cyclic equations.
// Every entry starts at zero.
class CSystem
{
public:
    // Size is the total number of unknowns, border included, so the banded part has size - border
    // rows. For full systems halfWidth and border are ignored. The caller must have a RC_SUCCESS
    // result before using A().
    long Make(int size, int halfWidth, int border, bool full)
    {
        long status = RC_SUCCESS;
        if (full)
        {
            m_pFull.reset(new (std::nothrow) CFullSqArray(size, status));
            if (!m_pFull)
                return RC_NO_MEMORY;
            m_pA = m_pFull.get();
        }
        else
        {
            m_pBand.reset(new (std::nothrow) CBandedArray(size - border, halfWidth, status));
            if (!m_pBand)
                return RC_NO_MEMORY;
            m_pA = m_pBand.get();
            // The bordered array is built on top of the band, so it is tried only when the band
            // itself was constructed successfully.
            if (status == RC_SUCCESS && border > 0)
            {
                m_pAug.reset(new (std::nothrow) CAugmentedArray(m_pBand.get(), border, status));
                if (!m_pAug)
                    return RC_NO_MEMORY;
                m_pA = m_pAug.get();
            }
        }
        if (status != RC_SUCCESS)
            return status;
        const int n = m_pA->Size();
        // Only the dense parts are cleared here: the whole matrix when full, else the last border
        // rows and columns. The inner band is left as constructed, and positions outside it are
        // not written. Callers accumulate with +=, so they depend on the zero start.
        const int inner = full ? 0 : size - border;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (full || i >= inner || j >= inner)
                    m_pA->Entry(i, j) = 0.0;
        return RC_SUCCESS;
    }
    CRealSqArray& A() { return *m_pA; }

private:
    std::unique_ptr<CFullSqArray> m_pFull;
    std::unique_ptr<CBandedArray> m_pBand;
    // Built on the raw pointer of m_pBand. Members are destroyed in reverse order of declaration,
    // so keeping it after m_pBand lets it go first.
    std::unique_ptr<CAugmentedArray> m_pAug;
    // Not owned; points at whichever of the three arrays stands for the complete system.
    CRealSqArray* m_pA = nullptr;
};
} // namespace

// Solves for count control points from first on so that the curve meets source at their Greville
// parameters. Control points outside that range are taken as known, so they must hold their final
// values before the call. If the knots can represent source exactly, the interpolation reproduces
// it up to rounding; otherwise the result is an approximation.
long CNURBS::Approximate(const CCurve& source, int first, int count)
{
    if (!m_pKnots || !m_pPoints)
        return RC_BAD_KNOTS;
    const int p = Degree();
    const int k = PointCount();
    // A cyclic curve couples the first and last p unknowns, which falls outside the band and needs
    // p bordered rows and columns.
    const int e = m_dPeriod != 0.0 || !m_pKnots->IsOpen() ? p : 0;
    count = std::min(count, k);
    if (count <= 0)
        return RC_SUCCESS;
    long status = RC_SUCCESS;
    CPointArray rhs(count, status);
    if (status != RC_SUCCESS)
        return status;
    CRealArray rhsW;
    if (m_pWeights && (status = rhsW.MakeRoom(0, count)) != RC_SUCCESS)
        return status;
    for (int i = 0; i < rhsW.Size(); ++i)
        rhsW[i] = 0.0;
    CSystem sys;
    // Below 2p + 1 unknowns a band of half width p would cover nearly the whole matrix, so a full
    // one is used. For a cubic this means up to 6 unknowns.
    const bool full = count < 2 * p + 1;
    status = sys.Make(count, p, full ? 0 : (e > 0 && count > e ? e : 0), full);
    if (status != RC_SUCCESS)
        return status;
    // Running sum of p consecutive knots. It starts one knot early because the loop first moves it
    // forward: for f = 0 it covers Knot(first + 1) to Knot(first + p). With cubic knots 0, 0, 0,
    // 0, 1, 2 and first = 0, the parameters begin 0, 1/3, 1.
    double sum = 0.0;
    for (int i = 0; i < p; ++i)
        sum += Knot(first + i);
    for (int f = 0; f < count; ++f)
    {
        sum += Knot(first + f + p) - Knot(first + f);
        const double t = sum / p;
        C3Point P;
        double w = 1.0;
        // With weights, the point and the weight are sampled in homogeneous form, where both
        // depend linearly on the control values. One matrix can then serve both solves.
        status = m_pWeights ? source.EvaluateHomogeneous(t, P, w) : source.Evaluate(t, P);
        if (status != RC_SUCCESS)
            return status;
        rhs.Set(f, P);
        if (m_pWeights)
            rhsW[f] = w;
        int span = 0;
        if ((status = m_pKnots->FindSpan(t, span)) != RC_SUCCESS)
            return status;
        double N[kMaxOrder];
        m_pKnots->EvaluateBasis(span, t, N);
        for (int d = 0; d <= p; ++d)
        {
            const int C = span - p + d;
            // Position of the control point among the unknowns, counted cyclically from first.
            // With k = 10, first = 2 and count = 6, control point 3 is unknown 1, while control
            // point 0 wraps to 8 and is therefore known.
            const int pos = Wrap(C - first, k);
            // Contributions are added, since on a short cyclic curve two basis functions can wrap
            // to the same column.
            if (pos < count)
                sys.A().Entry(f, pos) += N[d];
            else
            {
                // A known control point moves to the right side with its basis value as factor.
                rhs[f] -= (*m_pPoints)[C] * N[d];
                if (m_pWeights)
                    rhsW[f] -= N[d] * Weight(C);
            }
        }
    }
    if ((status = sys.A().LUFactorNoPivot()) != RC_SUCCESS ||
        (status = sys.A().LUSolveNoPivotP(rhs)) != RC_SUCCESS)
        return status;
    // Reuses the factors computed for the points; only the right side differs.
    if (m_pWeights && (status = sys.A().LUSolveNoPivotR(rhsW)) != RC_SUCCESS)
        return status;
    for (int j = 0; j < count; ++j)
    {
        m_pPoints->Set(first + j, rhs[j]);
        if (m_pWeights)
        {
            // Mod adjusts the index in place before it is used, as first + j need not lie within
            // the weight array.
            int at = first + j;
            m_pWeights->Mod(at);
            (*m_pWeights)[at] = rhsW[j];
        }
    }
    return RC_SUCCESS;
}

// On entry m_pPoints holds the data points, on success the control points. Expects a clamped cubic
// whose interior knots are params[2] to params[m - 3], so Knot(i + 2) equals params[i] in the
// middle rows. The two parameters that are no knots get rows of their own.
long CNURBS::InvertNotAKnot(CRealArray& params)
{
    const int m = PointCount();
    if (m < 4 || params.Size() < m)
        return RC_BAD_INPUT;
    long status = RC_SUCCESS;
    CBandedArray A(m, 2, status);
    if (status != RC_SUCCESS)
        return status;
    double N[kMaxOrder];
    // A clamped curve starts and ends at its outer control points, so these rows just pass the
    // data through.
    A.Entry(0, 0) = 1.0;
    A.Entry(m - 1, m - 1) = 1.0;
    auto row = [&](int r, int span, double t)
    {
        m_pKnots->EvaluateBasis(span, t, N);
        for (int d = 0; d <= 3; ++d)
            A.Entry(r, span - 3 + d) += N[d];
    };
    // params[1] lies inside the first span, 3, and params[m - 2] inside the last, m - 1. For m = 6
    // the interior knots are params[2] and params[3], and the rows use spans 3, 3, 4 and 5.
    row(1, 3, params[1]);
    // Each of these parameters is the right end of span i + 1, where the first of the four basis
    // functions vanishes. The columns i - 2 to i + 1 stay within the half width of 2.
    for (int i = 2; i <= m - 3; ++i)
        row(i, i + 1, Knot(i + 2));
    row(m - 2, m - 1, params[m - 2]);
    if ((status = A.LUFactorNoPivot()) != RC_SUCCESS)
        return status;
    return A.LUSolveNoPivotP(*m_pPoints);
}

namespace
{
// The cyclic tridiagonal system of periodic cubic interpolation, solved in place for points that start at
// the data point of Knot(2).
long SolvePeriodic(const CKnots& knots, CControlPoints& points)
{
    const int k = points.Size();
    if (k < 3)
        return RC_BAD_INPUT;
    long status = RC_SUCCESS;
    // Row i touches columns i - 1, i and i + 1. Only row 0 and row k - 1 wrap round, and their far
    // entries fall in the last column or row, so a tridiagonal band with a border of one is
    // enough.
    CBandedArray B(k - 1, 1, status);
    if (status != RC_SUCCESS)
        return status;
    CAugmentedArray A(&B, 1, status);
    if (status != RC_SUCCESS)
        return status;
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j)
            if (i >= k - 1 || j >= k - 1)
                A.Entry(i, j) = 0.0;
    double N[kMaxOrder];
    for (int i = 0; i < k; ++i)
    {
        knots.EvaluateBasis(i + 2, knots.Knot(i + 2), N);
        // At the left end of a span the fourth cubic basis function is zero, so three entries
        // suffice. For k = 5, row 0 fills columns 4, 0 and 1.
        for (int d = 0; d < 3; ++d)
            A.Entry(i, Wrap(i - 1 + d, k)) += N[d];
    }
    if ((status = A.LUFactorNoPivot()) != RC_SUCCESS)
        return status;
    return A.LUSolveNoPivotP(points);
}
} // namespace

long CNURBS::InvertPeriodic()
{
    if (!m_pKnots || !m_pPoints)
        return RC_BAD_KNOTS;
    // Row i of the system is the equation at Knot(i + 2), so the data point belonging to that knot
    // must be moved to index i before solving.
    const long rc = m_pPoints->StartAt(2);
    return rc != RC_SUCCESS ? rc : SolvePeriodic(*m_pKnots, *m_pPoints);
}

// Works on copies, so the caller keeps knots and points. The last point is left out because the
// end of the period is the start again; at least 4 points are needed to leave the 3 that
// SolvePeriodic requires. On a failure before out is assigned, it keeps its old value.
long GetPeriodicSpline(CKnots* knots, CPointArray* points, CNURBS*& out)
{
    if (!knots || !points || points->Size() < 4)
        return RC_BAD_INPUT;
    long status = RC_SUCCESS;
    CKnots* k = new (std::nothrow) CKnots(*knots, status);
    CControlPoints* p = new (std::nothrow) CControlPoints();
    if (!k || !p || status != RC_SUCCESS ||
        (status = p->Copy(*points, 0, points->Size() - 1)) != RC_SUCCESS ||
        (status = p->StartAt(2)) != RC_SUCCESS || (status = SolvePeriodic(*k, *p)) != RC_SUCCESS)
    {
        delete k;
        delete p;
        // A failed allocation can leave status at RC_SUCCESS, so it is reported separately.
        return (!k || !p) ? RC_NO_MEMORY : status;
    }
    out = new (std::nothrow) CNURBS(k, p, status);
    // Only when no curve object was created are the copies still ours to delete. Otherwise they
    // are left to the curve, and its constructor's status is returned with out set.
    if (!out)
    {
        delete k;
        delete p;
        return RC_NO_MEMORY;
    }
    return status;
}

// Interpolates the points at the given parameters. Two points give a line, three a single parabola
// and four or more a cubic with not-a-knot or periodic ends. Periodic input needs at least 4
// points, the last one closing the curve.
CNURBS::CNURBS(CPointArray& points, CRealArray& params, int periodic, long& status)
{
    const int m = params.Size();
    m_pPoints = new (std::nothrow) CControlPoints();
    if (!m_pPoints || (status = m_pPoints->Copy(points, 0, points.Size())) != RC_SUCCESS)
    {
        status = RC_NO_MEMORY;
        Purge();
        return;
    }
    // Measured on the data points. The solves below produce affine combinations of them, so points
    // lying in a plane stay in it.
    m_nPlanar = m_pPoints->IsPlanar();
    // Fewer than two parameters pass through here and are turned down further on with
    // RC_BAD_KNOTS.
    if (points.Size() != m && m >= 2)
    {
        status = RC_BAD_INPUT;
        Purge();
        return;
    }
    m_pKnots = new (std::nothrow) CKnots(params, std::max(1, std::min(m - 1, 3)), status);
    if (!m_pKnots)
        status = RC_NO_MEMORY;
    if (status == RC_SUCCESS && m < 2)
        status = RC_BAD_KNOTS;
    if (status == RC_SUCCESS && periodic && m <= 3)
        status = RC_BAD_INPUT;
    const int p = Degree();
    // The parameters supply the start knot once; p more copies clamp the curve there.
    if (status == RC_SUCCESS && !periodic)
        status = m_pKnots->Insert(params[0], 0, p);
    if (status == RC_SUCCESS && m == 3)
    {
        // Solves Q1 = (1-c)^2 Q0 + 2c(1-c) P1 + c^2 Q2 for the middle control point. With
        // parameters 0, 1, 2, c is 0.5 and P1 = 2 Q1 - (Q0 + Q2) / 2. The parameters must be
        // distinct, or a divisor becomes zero.
        const double c = (params[1] - params[0]) / (params[2] - params[0]);
        const C3Point& Q0 = points[0];
        const C3Point& Q1 = points[1];
        const C3Point& Q2 = points[2];
        m_pPoints->Set(1, (Q1 - Q2 * (c * c) - Q0 * ((1.0 - c) * (1.0 - c))) / (2.0 * c * (1.0 - c)));
        // After clamping, the knots are t0, t0, t0, t1, t2. Dropping t1 leaves one Bezier span.
        m_pKnots->CRealArray::Remove(3, 1);
    }
    else if (status == RC_SUCCESS && m >= 4 && periodic)
    {
        // The closing point belongs to the same place on the curve as the first, so it would add a
        // redundant equation. It is dropped without being compared.
        m_pPoints->Remove(m - 1, 1);
        status = InvertPeriodic();
    }
    else if (status == RC_SUCCESS && m >= 4)
    {
        // Not-a-knot ends: the first and last interior parameters are no knots.
        m_pKnots->CRealArray::Remove(m + 1, 1);
        // The higher index is removed first so that this one does not shift. For six parameters
        // the clamped vector has params[1] at 4 and params[4] at 7.
        m_pKnots->CRealArray::Remove(4, 1);
        status = InvertNotAKnot(params);
    }
    if (status == RC_SUCCESS)
        status = Sanitize();
    if (status != RC_SUCCESS)
        Purge();
}

// Fits a clamped cubic that passes through the first and last data points and comes closest to the
// others in the sum of squares. The end control points are fixed, leaving nn unknowns in the
// normal equations.
long CNURBS::LeastSquares(CPointArray& points, CRealArray& params)
{
    const int m = points.Size();
    long status = RC_SUCCESS;
    if (m < 2 || params.Size() < m)
        status = RC_BAD_INPUT;
    if (status == RC_SUCCESS)
        status = m_pKnots->Insert(Knot(0), 0, 3);
    const int nn = m_pKnots->Size() - 2;
    if (status == RC_SUCCESS && nn < 1)
        status = RC_BAD_INPUT;
    CSystem sys;
    if (status == RC_SUCCESS)
        status = sys.Make(nn, 3, 0, nn <= 6);
    CPointArray rhs;
    if (status == RC_SUCCESS)
        status = rhs.setSize(nn);
    for (int g = 0; status == RC_SUCCESS && g < nn; ++g)
        rhs.Set(g, C3Point());
    const C3Point Q0 = points[0], Qm = points[m - 1];
    // The two end points are skipped, as the fixed end control points already meet them.
    for (int e = 1; status == RC_SUCCESS && e <= m - 2; ++e)
    {
        int s = 0;
        if ((status = m_pKnots->FindSpan(params[e], s)) != RC_SUCCESS)
            break;
        double N[kMaxOrder];
        m_pKnots->EvaluateBasis(s, params[e], N);
        for (int i = 0; i <= 3; ++i)
        {
            // Span s uses control points s - 3 to s, and unknown 0 is control point 1, hence the
            // offset of 4. In span 3, i = 0 gives -1, the fixed start point, which has no
            // equation.
            const int g = s + i - 4;
            if (g < 0 || g >= nn)
                continue;
            rhs[g] += points[e] * N[i];
            for (int j = 0; j <= 3; ++j)
            {
                const int h = s + j - 4;
                // Products with a fixed end point are known and go to the right side; the rest
                // build the matrix. Two basis functions overlap only if their indices differ by at
                // most 3, which gives the half width used above.
                if (h < 0)
                    rhs[g] -= Q0 * (N[i] * N[j]);
                else if (h >= nn)
                    rhs[g] -= Qm * (N[i] * N[j]);
                else
                    sys.A().Entry(g, h) += N[i] * N[j];
            }
        }
    }
    if (status == RC_SUCCESS && (status = sys.A().LUFactorNoPivot()) == RC_SUCCESS)
        status = sys.A().LUSolveNoPivotP(rhs);
    if (status == RC_SUCCESS)
    {
        // The old points are replaced only after the solve has succeeded. The new sequence is Q0,
        // the solved points, then Qm.
        delete m_pPoints;
        m_pPoints = new (std::nothrow) CControlPoints();
        C3Point first = Q0;
        if (!m_pPoints || m_pPoints->Add(first) != RC_SUCCESS ||
            m_pPoints->CPointArray::Copy(rhs, 0, nn) != RC_SUCCESS || m_pPoints->Add(Qm) != RC_SUCCESS)
            status = RC_NO_MEMORY;
    }
    if (status != RC_SUCCESS)
        Purge();
    return status;
}

// Least squares for a closed cubic. No end point is fixed, so all data points enter the normal
// equations, and indices wrap at n.
long CNURBS::PeriodicLeastSquares(CPointArray& points, CRealArray& params)
{
    const int m = points.Size();
    long status = m >= 4 && params.Size() >= m ? RC_SUCCESS : RC_BAD_INPUT;
    // Does nothing once status holds an error, so calls can be chained without checks between
    // them.
    auto insert = [&](double t)
    {
        int at = 0, added = 0;
        if (status == RC_SUCCESS)
            status = m_pKnots->InsertKnot(t, 2, at, added);
    };
    const int a = m_pKnots->Size();
    // One span is too few for a closed cubic, so knots are added at the quarter points of the
    // data. With m = 8 these are params[2], params[4] and params[6].
    if (status == RC_SUCCESS && a == 1)
    {
        insert(params[m / 4]);
        insert(params[m / 2]);
        insert(params[3 * m / 4]);
    }
    else if (status == RC_SUCCESS && a == 2)
    {
        // The existing knot lies in the last quarter, so the new ones go into the wide gap before
        // it; the next case mirrors this.
        if (Knot(1) >= params[3 * m / 4])
            insert(params[m / 4]), insert(params[m / 2]);
        else if (Knot(1) <= params[m / 4])
            insert(params[m / 2]), insert(params[3 * m / 4]);
        else
            insert(params[0]), insert(params[3 * m / 4]);
    }
    const int n = m_pKnots->Size();
    CSystem sys;
    // Cyclic coupling reaches 3 places past either end, hence the border of 3. Up to 6 unknowns
    // the full matrix is used.
    if (status == RC_SUCCESS)
        status = sys.Make(n, 3, n > 6 ? 3 : 0, n <= 6);
    delete m_pPoints;
    m_pPoints = new (std::nothrow) CControlPoints();
    if (!m_pPoints)
        status = RC_NO_MEMORY;
    if (status == RC_SUCCESS)
        status = m_pPoints->setSize(n);
    // m_pPoints first serves as the right side and is solved in place, so it must start at zero.
    for (int g = 0; status == RC_SUCCESS && g < n; ++g)
        m_pPoints->CPointArray::Set(g, C3Point());
    for (int e = 0; status == RC_SUCCESS && e < m; ++e)
    {
        int s = 0;
        if ((status = m_pKnots->FindSpan(params[e], s)) != RC_SUCCESS)
            break;
        double N[kMaxOrder];
        m_pKnots->EvaluateBasis(s, params[e], N);
        for (int h = 0; h <= 3; ++h)
        {
            const int g = Wrap(s + h - 3, n);
            (*m_pPoints)[g] += points[e] * N[h];
            // With n = 3 the first and fourth basis functions wrap to the same index, and their
            // products add up.
            for (int o = 0; o <= 3; ++o)
                sys.A().Entry(g, Wrap(s + o - 3, n)) += N[o] * N[h];
        }
    }
    if (status == RC_SUCCESS && (status = sys.A().LUFactorNoPivot()) == RC_SUCCESS)
        status = sys.A().LUSolveNoPivotP(*m_pPoints);
    if (status != RC_SUCCESS)
        Purge();
    return status;
}

CNURBS::CNURBS(CPointArray& points, CRealArray& params, CRealArray& knots, int periodic, long& status)
{
    m_pKnots = new (std::nothrow) CKnots(knots, 3, status);
    if (!m_pKnots)
        status = RC_NO_MEMORY;
    if (status == RC_SUCCESS)
        status = periodic ? PeriodicLeastSquares(points, params) : LeastSquares(points, params);
    if (status == RC_SUCCESS)
    {
        m_nPlanar = m_pPoints->IsPlanar();
        status = Sanitize();
    }
    if (status != RC_SUCCESS)
        Purge();
}

// Converts a bounded curve to a cubic: CubicKnots picks the knots for tol, the ends take position
// and tangent from the curve, and the inner control points come from interpolation.
CNURBS::CNURBS(CCurve& curve, double tol, long& status)
{
    status = RC_SUCCESS;
    if (!curve.Bounded())
    {
        status = RC_BAD_INPUT;
        return;
    }
    m_nPlanar = curve.Planar();
    status = curve.CubicKnots(tol, m_pKnots);
    if (status != RC_SUCCESS)
    {
        Purge();
        return;
    }
    // The ends are clamped below, so a vector with a double start knot (a closed smooth curve) is clamped
    // first.
    if (!m_pKnots->IsOpen())
        status = m_pKnots->Insert(Knot(0), 0, 2);
    const int n = m_pKnots->Size();
    if (status == RC_SUCCESS)
        m_pPoints = new (std::nothrow) CControlPoints(n, status);
    if (status == RC_SUCCESS && !m_pPoints)
        status = RC_NO_MEMORY;
    C3Point P, D;
    if (status == RC_SUCCESS && (status = curve.Evaluate(curve.Start(), P, D)) == RC_SUCCESS)
    {
        m_pPoints->Set(0, P);
        // A clamped cubic has start derivative 3 (P1 - P0) / (Knot(4) - start), solved here for
        // P1. With start 0, Knot(4) = 0.25 and D = (12, 0, 0), P1 lies 1 unit along x.
        m_pPoints->Set(1, P + D * ((Knot(4) - curve.Start()) / 3.0));
    }
    if (status == RC_SUCCESS && (status = curve.Evaluate(curve.End(), P, D)) == RC_SUCCESS)
    {
        m_pPoints->Set(n - 1, P);
        // Knot(n - 1) is below the end parameter, so the factor is negative and the point is set
        // back against the tangent.
        m_pPoints->Set(n - 2, P + D * ((Knot(n - 1) - curve.End()) / 3.0));
    }
    SetInterval();
    // The four end points are now fixed, and Approximate treats them as known. With n = 4 they are
    // the complete curve.
    if (status == RC_SUCCESS && n >= 5)
        status = Approximate(curve, 2, n - 4);
    if (status == RC_SUCCESS)
        SetInterval();
    else
        Purge();
}

namespace
{
// Allocates points, and weights if other is rational, to match the new knots. Approximate reads
// the presence of weights to choose homogeneous sampling, so they must exist before it runs.
// Results go straight into the caller's members, so its Purge can release them after a failure.
long Regrade(CNURBS& self, const CNURBS& other, CKnots* knots, CControlPoints*& points, CRealArray*& weights)
{
    long status = RC_SUCCESS;
    const int n = knots->Size();
    points = new (std::nothrow) CControlPoints(n, status);
    if (!points)
        return RC_NO_MEMORY;
    if (status == RC_SUCCESS && other.Rational())
    {
        weights = new (std::nothrow) CRealArray(n, status);
        if (!weights)
            return RC_NO_MEMORY;
        for (int i = 0; i < weights->Size(); ++i)
            (*weights)[i] = 1.0;
    }
    (void)self;
    return status;
}
} // namespace

// Changes the degree by interpolating other at the Greville parameters of the new knots. An equal
// degree needs no solve and is copied.
CNURBS::CNURBS(const CNURBS& other, int degree, long& status) : CCurve()
{
    if (degree <= 0 || !other.m_pKnots)
    {
        status = RC_BAD_INPUT;
        return;
    }
    if (degree == other.Degree())
    {
        status = CopyFrom(other);
        if (status == RC_SUCCESS)
            status = Sanitize();
        if (status != RC_SUCCESS)
            Purge();
        return;
    }
    m_pKnots = new (std::nothrow) CKnots(*other.m_pKnots, degree, status);
    if (!m_pKnots)
        status = RC_NO_MEMORY;
    if (status == RC_SUCCESS)
        status = Regrade(*this, other, m_pKnots, m_pPoints, m_pWeights);
    if (status == RC_SUCCESS)
    {
        SetInterval();
        // The range covers the whole curve, so no control point counts as known and the unset ones
        // from Regrade are never read.
        status = Approximate(other, 0, m_pKnots->Size());
    }
    if (status == RC_SUCCESS)
    {
        m_nPlanar = m_pPoints->IsPlanar();
        status = Sanitize();
    }
    if (status != RC_SUCCESS)
        Purge();
}

// Same procedure as the degree change, but with knots derived for the given kind.
CNURBS::CNURBS(const CNURBS& other, BEZTYPE kind, long& status) : CCurve()
{
    if (!other.m_pKnots)
    {
        status = RC_BAD_INPUT;
        return;
    }
    m_pKnots = new (std::nothrow) CKnots(*other.m_pKnots, kind, status);
    if (!m_pKnots)
        status = RC_NO_MEMORY;
    if (status == RC_SUCCESS)
        status = Regrade(*this, other, m_pKnots, m_pPoints, m_pWeights);
    if (status == RC_SUCCESS)
    {
        SetInterval();
        status = Approximate(other, 0, m_pKnots->Size());
    }
    if (status == RC_SUCCESS)
    {
        m_nPlanar = other.m_nPlanar;
        status = Sanitize();
    }
    if (status != RC_SUCCESS)
        Purge();
}

// Replaces the last c control points so that the end of the cubic interpolates points at params,
// while the b control points before them stay. With 10 control points and c = 4, b is 6: points 6
// to 9 are recomputed and point 5 enters as known.
long CNURBS::ReDoEnd(CRealArray& params, CPointArray& points)
{
    if (!m_pKnots || !m_pPoints)
        return RC_BAD_KNOTS;
    const int c = points.Size();
    const int b = PointCount() - c;
    const int n = m_pKnots->Size();
    if (c < 4 || b < 0 || params.Size() < c)
        return RC_BAD_INPUT;
    m_pKnots->Set(n, params[c - 1]);
    ResetEnd(params[c - 1]);
    // Starts at params[c - 3] because params[c - 2] must not become a knot (not-a-knot end). For n
    // = 10 and c = 4, Knot(9) = params[1] and Knot(8) = params[0]. The bound i >= 4 protects the
    // clamped start.
    for (int i = n - 1, j = c - 3; i >= 4 && j >= 0; --i, --j)
        m_pKnots->Set(i, params[j]);
    long status = RC_SUCCESS;
    // With nothing kept in front, this is the ordinary interpolation of all points.
    if (b == 0)
    {
        for (int i = 0; i < c; ++i)
            m_pPoints->Set(i, points[i]);
        return InvertNotAKnot(params);
    }
    // One row more than the data: unknown 0 is the kept control point b - 1, and unknown i is
    // control point b - 1 + i.
    CBandedArray A(c + 1, 2, status);
    CPointArray rhs;
    if (status == RC_SUCCESS)
        status = rhs.setSize(c + 1);
    if (status != RC_SUCCESS)
        return status;
    rhs.Set(0, (*m_pPoints)[b - 1]);
    for (int i = 0; i < c; ++i)
        rhs.Set(i + 1, points[i]);
    A.Entry(0, 0) = 1.0;
    A.Entry(c, c) = 1.0;
    double N[kMaxOrder];
    for (int j = 1; j <= c - 1; ++j)
    {
        // The parameter is the right end of span b + j, but for j = 1 that span would begin at
        // column -1. The next span starts at the same parameter and uses columns 0 to 3.
        const int span = j == 1 ? b + 2 : b + j;
        m_pKnots->EvaluateBasis(span, params[j - 1], N);
        for (int d = 0; d <= 3; ++d)
            A.Entry(j, span - b - 2 + d) += N[d];
    }
    if ((status = A.LUFactorNoPivot()) != RC_SUCCESS || (status = A.LUSolveNoPivotP(rhs)) != RC_SUCCESS)
        return status;
    // Row 0 is skipped, since control point b - 1 has not changed.
    for (int i = 1; i <= c; ++i)
        m_pPoints->Set(b + i - 1, rhs[i]);
    return RC_SUCCESS;
}
