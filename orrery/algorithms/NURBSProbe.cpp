// Tessellation, extents and probes: the NURBS answers to the kernel's geometric questions.
#include "orrery/algorithms/CurvePair.h"
#include "orrery/algorithms/CurveSolvers.h"
#include "orrery/algorithms/NURBS.h"
#include "orrery/kernel/Line.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace
{
// Answers geometric questions about a spline curve by sampling it and then refining the samples
// that matter. CSpanWalker produces the samples of one knot span. LinearizePart strings spans
// together and feeds point and parameter to a CCache sink, which can stop the run by returning
// anything but RC_SUCCESS. The sinks gather extents, look for a hit or store the samples, while
// the line probes drive the walker directly and watch for changes of side. A sample is mostly a
// seed: Newton searches or CCurve's PullBack turn it into an exact parameter. The last methods
// work from knots, control points and curvature to find seeds, corners, admissible offsets and
// span pairs that cannot cross.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Sizes the fixed arrays below: a curve of degree p needs p + 1 samples, and as many differences,
// so no degree may exceed CKnots::kMaxDegree.
constexpr int kMaxOrder = CKnots::kMaxDegree + 1;

// Holds x, y and z before the division by the weight, then the weight. Differencing has to work on
// this form, because a rational curve is polynomial only before that division.
struct CHomogeneous
{
    double v[4];
};

// Only the point is mapped by xf; the parameter still belongs to the untransformed curve.
long SendPoint(CCache& sink, const C3Point& p, double t, CAffine* xf)
{
    C3Point q = p;
    if (xf)
        xf->ApplyToPoint(p, q);
    return sink.Accept(q, t);
}

// Samples of a span by direct evaluation of the first p + 1 and forward differencing after them.
class CSpanWalker
{
public:
    CSpanWalker(const CNURBS& curve) : m_curve(curve) {}

    // Calls take(point/weight in homogeneous form, parameter) for a, a + h, ..., a + (steps - 1) h.
    template <typename Take> long Walk(double a, double b, int steps, Take take)
    {
        const int p = m_curve.Degree();
        const double h = (b - a) / steps;
        CHomogeneous d[kMaxOrder];
        // With steps <= p all samples are evaluated here and no differences are built: degree 3
        // and 2 steps evaluate j = 0 and 1. The point at b is not sent, so the caller supplies it
        // through the next span or a closing evaluation.
        const int direct = std::min(p, steps - 1);
        for (int j = 0; j <= direct; ++j)
        {
            const double t = a + j * h;
            C3Point P;
            double w = 1.0;
            const long rc = m_curve.EvaluateHomogeneous(t, P, w);
            if (rc != RC_SUCCESS)
                return rc;
            d[j] = CHomogeneous{{P.x, P.y, P.z, w}};
            const long sent = take(d[j], t);
            if (sent != RC_SUCCESS)
                return sent;
        }
        if (steps <= p)
            return RC_SUCCESS;
        // D[k]: the k-th backward difference at the latest sample; the p-th is constant on a polynomial
        // piece.
        CHomogeneous D[kMaxOrder];
        // Builds the differences in place. For t * t sampled at 0, 1, 2 (p = 2) the values 0, 1, 4
        // give D = 4, 3, 2.
        D[0] = d[p];
        for (int k = 1; k <= p; ++k)
        {
            // Runs downwards so that d[j - 1] still holds the previous order when it is
            // subtracted.
            for (int j = p; j >= k; --j)
                for (int c = 0; c < 4; ++c)
                    d[j].v[c] -= d[j - 1].v[c];
            D[k] = d[p];
        }
        for (int s = p + 1; s < steps; ++s)
        {
            // Goes from the highest order down, since each difference needs the already advanced
            // one above it. D = 4, 3, 2 becomes 5 in D[1] and then 9 in D[0], the value of t * t
            // at 3.
            for (int k = p - 1; k >= 0; --k)
                for (int c = 0; c < 4; ++c)
                    D[k].v[c] += D[k + 1].v[c];
            // The parameter is computed from the index, not summed up, so it gathers no rounding
            // error along the span.
            const long sent = take(D[0], a + s * h);
            if (sent != RC_SUCCESS)
                return sent;
        }
        return RC_SUCCESS;
    }

private:
    const CNURBS& m_curve;
};

// f(t) = C'(t) . d, whose roots are the curve's extremes along d.
class CNURBSExtentDerivative : public CRealFunction
{
public:
    CNURBSExtentDerivative(const CNURBS* curve, const C3Point& d) : m_pCurve(curve), m_d(d)
    {
        // On a periodic curve the range reaches three periods past either end, and RefineExtreme
        // and UpdateDirectionExtents pull a root back into the domain. With a period of zero it is
        // the plain domain.
        m_dStart = curve->Start() - 3.0 * curve->Period();
        m_dEnd = curve->End() + 3.0 * curve->Period();
        m_dValueTolerance = 1e-12;
    }
    CRealFunction* Clone() const override { return new (std::nothrow) CNURBSExtentDerivative(*this); }
    long Evaluate(double t, double& value, double& derivative) override
    {
        C3Point out[3];
        const long rc = m_pCurve->Evaluate(t, 2, out);
        if (rc == RC_SUCCESS)
        {
            // out holds the point, the first and the second derivative, so the slope that Newton
            // needs comes from the same evaluation. On failure neither result is written.
            value = out[1] * m_d;
            derivative = out[2] * m_d;
        }
        return rc;
    }
    long Evaluate(double t, double& value) override
    {
        double d = 0.0;
        return Evaluate(t, value, d);
    }

private:
    const CNURBS* m_pCurve;
    C3Point m_d;
};

// Adds the extreme of the curve along d near the seed, when Newton finds one inside the domain.
void RefineExtreme(const CNURBS* curve, const C3Point& d, double seed, CExtents& box, CAffine* xf)
{
    CNURBSExtentDerivative f(curve, d);
    double root = seed;
    // A search that fails, or a root that cannot be brought into the domain, adds nothing; the box
    // then rests on the samples alone.
    if (f.NewtonRaphson(seed, root) != RC_SUCCESS || !curve->PullIntoDomain(root, 1e-9))
        return;
    C3Point P;
    if (curve->Evaluate(root, P) == RC_SUCCESS)
        box.Update(P, xf);
}

// Sink that grows a box by each sample and also looks for the extremes between samples. Where x or
// y turns back, the true extreme lies near the sample before the turn, and a Newton search starts
// there.
class CNURBSExtentsCache : public CCache
{
public:
    CNURBSExtentsCache(const CNURBS* curve, CAffine* xf, CExtents& box)
        : m_pCurve(curve), m_pXf(xf), m_box(box)
    {
        // The gradient of a transformed coordinate is the matching row of the linear part.
        m_dir[0] = xf ? C3Point(xf->Entry(0, 0), xf->Entry(0, 1), xf->Entry(0, 2)) : C3Point(1.0, 0.0, 0.0);
        m_dir[1] = xf ? C3Point(xf->Entry(1, 0), xf->Entry(1, 1), xf->Entry(1, 2)) : C3Point(0.0, 1.0, 0.0);
    }
    // Zero tells LinearizePart that the sink holds no point yet, so the very first sample is sent
    // too.
    int Started() override { return 0; }
    long Accept(const C3Point& q, double t) override
    {
        m_box.Update(q);
        if (m_bHave)
        {
            const double diff[2] = {q.x - m_prev.x, q.y - m_prev.y};
            for (int a = 0; a < 2; ++a)
            {
                // The sign change shows up one sample late, hence the previous parameter as seed.
                // With x running 0, 3, 5, 4 the steps are 3, 2, -1, and the search starts from the
                // sample at 5.
                if (m_bDiff && diff[a] * m_diff[a] < 0.0)
                    RefineExtreme(m_pCurve, m_dir[a], m_dPrevT, m_box, m_pXf);
                // A step that keeps the coordinate (samples symmetric about an extreme) decides no side.
                if (diff[a] != 0.0)
                    m_diff[a] = diff[a];
            }
            m_bDiff = true;
        }
        m_prev = q;
        m_dPrevT = t;
        m_bHave = true;
        return RC_SUCCESS;
    }

private:
    const CNURBS* m_pCurve;
    CAffine* m_pXf;
    CExtents& m_box;
    C3Point m_dir[2];
    C3Point m_prev;
    double m_dPrevT = 0.0;
    double m_diff[2] = {0.0, 0.0};
    bool m_bHave = false;
    bool m_bDiff = false;
};

// Sink that ends the tessellation as soon as the curve is found within tol of the point. It tests
// each sample first and then the chord from the sample before it.
class CHitTestCache : public CCache
{
public:
    CHitTestCache(const CNURBS* curve, const C3Point& p, double tol)
        : m_pCurve(curve), m_pt(p), m_dSqTol(tol * tol)
    {
    }
    int Started() override { return 0; }
    long Accept(const C3Point& q, double t) override
    {
        const C3Point d = q - m_pt;
        // Distances are compared squared and strictly, so a tolerance of zero gives no hit.
        if (d * d < m_dSqTol)
            return Hit();
        if (!m_bFirst)
        {
            const C3Point v = q - m_prev;
            const double vv = v * v;
            // A chord shorter than this has no usable direction, and vv is the divisor below.
            if (vv > 1e-9)
            {
                // s is the place of the point's foot on the chord: 0 at the previous sample, 1 at
                // this one. Feet beyond the ends are left to the sample test.
                const double s = ((m_pt - m_prev) * v) / vv;
                const C3Point off = m_prev + v * s - m_pt;
                // The chord only filters candidates. Twice the squared tolerance, about 1.41 times
                // the distance, leaves room for the curve bulging away from its chord; the search
                // on the curve itself then decides with the exact limit.
                if (s > 0.0 && s < 1.0 && off * off < 2.0 * m_dSqTol)
                {
                    C3Point foot;
                    double ft = 0.0, d2 = kInf;
                    if (m_pCurve->CCurve::PullBack(m_pt, (1.0 - s) * m_dPrevT + s * t, foot, ft, d2, 1e-9) ==
                            RC_SUCCESS &&
                        d2 < m_dSqTol)
                        return Hit();
                }
            }
        }
        m_prev = q;
        m_dPrevT = t;
        m_bFirst = false;
        return RC_SUCCESS;
    }
    int HitFlag() const { return m_bHit; }

private:
    // RC_NO_RESULT serves as the stop signal here: the walker and LinearizePart pass it straight
    // up, and the flag, not the code, tells HitTest what happened.
    long Hit()
    {
        m_bHit = 1;
        return RC_NO_RESULT;
    }
    const CNURBS* m_pCurve;
    C3Point m_pt;
    double m_dSqTol;
    C3Point m_prev;
    double m_dPrevT = 0.0;
    bool m_bFirst = true;
    int m_bHit = 0;
};

// Keeps points and parameters in step, so that one index gives both; CNURBS::PullBack depends on
// that.
class C4dPointArray : public CCache
{
public:
    int Started() override { return 0; }
    long Accept(const C3Point& q, double t) override
    {
        const long rc = m_points.Add(q);
        return rc == RC_SUCCESS ? m_params.Add(t) : rc;
    }
    CPointArray m_points;
    CRealArray m_params;
};

// Walks the curve in samples and refines each crossing of the probe line by the two-curve Newton search.
class CNURBSInterceptor
{
public:
    CNURBSInterceptor(CNURBS* curve, CLine* probe) : m_pCurve(curve), m_pProbe(probe)
    {
        // m_n is the probe's direction turned by 90 degrees in the xy plane, so m_n * P - m_dC is
        // zero on the line and its sign names the side. A probe through (0, 1) along (2, 0) has
        // m_n = (0, 2) and m_dC = 2, and the point (5, 3) gives 4.
        const C3Point v = probe->Velocity();
        m_n = C3Point(-v.y, v.x, 0.0);
        m_dC = m_n * probe->Origin();
    }
    virtual ~CNURBSInterceptor() = default;
    // Receives the parameter on the probe, not on the curve. Any result but RC_SUCCESS ends the
    // walk.
    virtual long Crossing(double lineParameter) = 0;

    long Sample(const C3Point& P, double t)
    {
        const double side = m_n * P - m_dC;
        // A sample on the line decides nothing: the crossing is found between its neighbours.
        if (side == 0.0)
            return RC_SUCCESS;
        long rc = RC_SUCCESS;
        if (m_bHave && side * m_dSide < 0.0)
        {
            const double g = std::fabs(side), f = std::fabs(m_dSide);
            // w is the share of the previous sample, larger the closer that sample lies to the
            // line. Sides of -1 and then 3 give w = 0.75, which puts the seed a quarter of the way
            // from the previous parameter to this one.
            const double w = g / (g + f);
            const double u = w * m_dPrevT + (1.0 - w) * t;
            const C3Point v = m_pProbe->Velocity();
            // Projects the interpolated point onto the probe to seed its parameter. The division
            // needs a probe with a non-zero velocity, which both UpdateIntercepts methods check
            // before they walk.
            const double seedLine = ((m_prev * w + P * (1.0 - w)) - m_pProbe->Origin()) * v / (v * v);
            double tl = 0.0, tc = 0.0;
            rc = Intersect(m_pProbe, m_pCurve, seedLine, u, tl, tc, 0.0);
            // A search that finds nothing drops this one crossing and lets the walk go on; other
            // failures end it.
            if (rc == RC_NO_RESULT)
                rc = RC_SUCCESS;
            else if (rc == RC_SUCCESS)
                rc = Crossing(tl);
        }
        m_prev = P;
        m_dPrevT = t;
        m_dSide = side;
        m_bHave = true;
        return rc;
    }

    long Walk()
    {
        const int p = m_pCurve->Degree();
        const int k = m_pCurve->PointCount();
        const int last = m_pCurve->Period() != 0.0 ? k : k - 1;
        CSpanWalker walker(*m_pCurve);
        for (int i = 0; i <= last; ++i)
        {
            const double a = m_pCurve->Knot(i), b = m_pCurve->Knot(i + 1);
            if (!(b > a))
                continue;
            // Takes three samples per degree in each non-empty span, so nine for a cubic.
            const long rc = walker.Walk(a, b, 3 * p,
                                        [this](const CHomogeneous& h, double t)
                                        {
                                            const double w = h.v[3];
                                            // The negated test also rejects a weight that is not a
                                            // number. Unlike the tessellation, it accepts negative
                                            // weights.
                                            if (!(std::fabs(w) >= 1e-9))
                                                return static_cast<long>(RC_ZERO_VECTOR);
                                            return Sample(C3Point(h.v[0] / w, h.v[1] / w, h.v[2] / w), t);
                                        });
            if (rc != RC_SUCCESS)
                return rc;
        }
        // Each span leaves out its own end, so without this last sample a crossing in the final
        // step would go unnoticed.
        const double end = m_pCurve->Knot(last + 1);
        C3Point P;
        const long rc = m_pCurve->Evaluate(end, P);
        return rc != RC_SUCCESS ? rc : Sample(P, end);
    }

protected:
    CNURBS* m_pCurve;
    CLine* m_pProbe;
    C3Point m_n;
    double m_dC = 0.0;
    C3Point m_prev;
    double m_dPrevT = 0.0;
    double m_dSide = 0.0;
    bool m_bHave = false;
};

// Collects the distinct crossings ahead of the ray's origin in the sorted array it inherits, whose
// size is the count.
class CNURBSInterceptsCounter : public CNURBSInterceptor, public CRealArray
{
public:
    CNURBSInterceptsCounter(CNURBS* curve, CLine* probe) : CNURBSInterceptor(curve, probe)
    {
        SetSorted(true);
    }
    long Crossing(double t) override
    {
        // Crossings at or behind the origin are ignored, and one within 1e-9 of a stored parameter
        // is taken as the same, such as a crossing met twice around a knot.
        if (t <= 1e-9 || Search(t, 1e-9))
            return RC_SUCCESS;
        int at = 0;
        const long rc = AddSort(t, 1e-9, at);
        return rc == RC_NO_RESULT ? RC_SUCCESS : rc;
    }
};

// Folds each crossing into up to four bounds owned by the caller, any of which may be null. The
// bounds are read as well as written, so they must hold starting values before the walk.
class CNearestIntercept : public CNURBSInterceptor
{
public:
    CNearestIntercept(CNURBS* curve, CLine* probe, int keepZero, double* minPos, double* maxPos,
                      double* maxNeg, double* minNeg)
        : CNURBSInterceptor(curve, probe), m_nKeepZero(keepZero), m_pBound{minPos, maxPos, maxNeg, minNeg}
    {
    }
    long Crossing(double b) override
    {
        // With m_nKeepZero set, a bound that already stands at zero is final: a maxPos of 0 stays
        // 0 when a crossing at 3 follows.
        auto fold = [this](double* bound, bool better)
        { return bound && better && !(m_nKeepZero && std::fabs(*bound) <= 1e-9); };
        // A crossing at exactly zero enters both halves, as the smallest positive and the largest
        // negative value.
        if (b >= 0.0)
        {
            // The null test is repeated in the argument because it is evaluated before fold runs
            // and would otherwise read through a null pointer.
            if (fold(m_pBound[0], m_pBound[0] && b < *m_pBound[0]))
                *m_pBound[0] = b;
            if (fold(m_pBound[1], m_pBound[1] && b > *m_pBound[1]))
                *m_pBound[1] = b;
        }
        if (b <= 0.0)
        {
            if (fold(m_pBound[2], m_pBound[2] && b > *m_pBound[2]))
                *m_pBound[2] = b;
            if (fold(m_pBound[3], m_pBound[3] && b < *m_pBound[3]))
                *m_pBound[3] = b;
        }
        return RC_SUCCESS;
    }

private:
    int m_nKeepZero;
    double* m_pBound[4];
};
} // namespace

// Estimates the steps a span needs from how sharply three successive control points bend. For (0,
// 0), (1, 1), (2, 0) with weights 1, l is 1; a tol of 0.01 gives sqrt(100) = 10, and degree 3
// makes it 13.
int CNURBS::RenderingNumber(int i, double tol) const
{
    const C3Point& A = (*m_pPoints)[i];
    const C3Point& B = (*m_pPoints)[i + 1];
    const C3Point& C = (*m_pPoints)[i + 2];
    const C3Point M = (A + C) * 0.5 - B;
    const double wi = Weight(i), w1 = Weight(i + 1), w2 = Weight(i + 2);
    // The weights bend too: control points on a straight line with uneven weights still ask for
    // more than one step.
    const double h = w1 - (wi + w2) / 2.0;
    const double l = std::sqrt(M * M + h * h);
    // Straight, or asked for nothing finer, within 1e-9 of the size of the polygon's legs here.
    const double size = std::max(std::sqrt((B - A) * (B - A)), std::sqrt((C - B) * (C - B)));
    if (l <= 1e-9 * size)
        return 1;
    const double m = std::max(w2, std::min(wi, w1)) * tol;
    if (m < 1e-9 * size)
        return 1;
    // Every caller caps the count; a polygon of huge numbers must not overflow it first.
    const double n = std::floor(std::sqrt(l / m));
    return (n < 1e6 ? static_cast<int>(n) : 1000000) + Degree();
}

// Cuts the range at the breaks inside it, walks each knot span of each piece with a step count
// taken from the control polygon, and closes with the point at to.
long CNURBS::LinearizePart(double from, double to, double tol, CAffine* xf, CCache& sink) const
{
    if (!m_pKnots || !m_pPoints || PointCount() == 0)
        return RC_BAD_KNOTS;
    const int p = Degree();
    const int k = PointCount();
    // Shares a budget of 32767 steps over 4 * k spans: 10 control points allow 819 steps per span,
    // and more than 8191 points allow one.
    const int cap = std::max(1, 32767 / (4 * k));
    CRealArray breaks;
    m_pKnots->GetKnots(p, breaks);
    std::unique_ptr<double[]> cuts(new (std::nothrow) double[static_cast<size_t>(breaks.Size()) + 2]);
    if (!cuts)
        return RC_NO_MEMORY;
    int nCuts = 0;
    // The strict comparisons keep breaks equal to either end from making empty pieces. From 0.5 to
    // 2.5 with breaks 0, 1, 2, 3 the cuts are 0.5, 1, 2, 2.5.
    cuts[nCuts++] = from;
    for (int i = 0; i < breaks.Size(); ++i)
        if (breaks[i] > from && breaks[i] < to)
            cuts[nCuts++] = breaks[i];
    cuts[nCuts++] = to;
    // A sink that has already started holds the point where this curve begins, so the first sample
    // is then swallowed once instead of being sent twice.
    bool first = !sink.Started();
    CSpanWalker walker(*this);
    for (int c = 0; c + 1 < nCuts; ++c)
    {
        const double pa = cuts[c], pb = cuts[c + 1];
        int span = 0;
        long rc = m_pKnots->FindSpan(pa, span);
        if (rc != RC_SUCCESS)
            return rc;
        // FindSpan pulls a periodic parameter into the domain: follow the knots from pa itself.
        while (Knot(span) > pa && span > -8 * k)
            --span;
        // Holds the latest p - 1 bend counts. A span rests on p + 1 control points and so on p - 1
        // successive triples, and the sharpest of them sets its step count. The window starts anew
        // for each piece, so bends before a cut do not count after it.
        int window[kMaxOrder] = {0};
        int filled = 0;
        auto push = [&](int value)
        {
            for (int j = kMaxOrder - 1; j > 0; --j)
                window[j] = window[j - 1];
            window[0] = value;
            filled = std::min(filled + 1, std::max(1, p - 1));
        };
        // Loads all triples of the first span but the last, which the loop below pushes as it
        // enters the span.
        for (int i = span - p; i <= span - 3; ++i)
            push(RenderingNumber(i, tol));
        double a = pa;
        for (int guard = 0; a < pb && guard < 4 * k + 16; ++guard, ++span)
        {
            const double b = std::min(Knot(span + 1), pb);
            int steps = 1;
            if (p > 1)
            {
                push(RenderingNumber(span - 2, tol));
                steps = *std::max_element(window, window + filled);
                steps = std::min(steps, cap);
            }
            // A repeated knot gives an empty span. Its bend count has been pushed all the same, so
            // the window stays aligned with span.
            if (!(b > a) || steps <= 0)
            {
                a = std::max(a, b);
                continue;
            }
            rc = walker.Walk(a, b, steps,
                             [&](const CHomogeneous& h, double t)
                             {
                                 if (!first)
                                 {
                                     first = true;
                                     return static_cast<long>(RC_SUCCESS);
                                 }
                                 const double w = h.v[3];
                                 if (!(w >= 1e-9))
                                     return static_cast<long>(RC_ZERO_VECTOR);
                                 return SendPoint(sink, C3Point(h.v[0] / w, h.v[1] / w, h.v[2] / w), t, xf);
                             });
            if (rc != RC_SUCCESS)
                return rc;
            a = b;
        }
    }
    C3Point P;
    // The walker stops one step short of the end, so the final point is evaluated directly and
    // lies exactly at to.
    long rc = Evaluate(to, P);
    if (rc != RC_SUCCESS)
        return rc;
    return SendPoint(sink, P, to, xf);
}

long CNURBS::UpdateExtents(int exact, int, CExtents& box, CAffine* xf)
{
    CExtents hull;
    for (int i = 0; i < PointCount(); ++i)
        hull.Update(ControlPointGeom(i), xf);
    // Without exact the box of the control points is enough; it may be larger than the curve.
    if (!exact)
    {
        box.Update(hull);
        return RC_SUCCESS;
    }
    // The tessellation grows a copy, so if it fails half way box is still untouched and takes the
    // hull instead.
    CExtents grown(box);
    CNURBSExtentsCache cache(this, xf, grown);
    const double tol = std::max(hull.MaxX() - hull.MinX(), hull.MaxY() - hull.MinY()) / 100.0;
    if (tol > 0.0 && Linearize(tol, nullptr, cache) == RC_SUCCESS)
    {
        // The tessellation ran untransformed; its points are mapped here, the refinements map their own.
        box = grown;
        return RC_SUCCESS;
    }
    box.Update(hull);
    return RC_SUCCESS;
}

// Adds the points where the curve can be extreme along d: the knots repeated at least p times, and
// the roots of C' . d found from seeds near each turn of the control polygon.
long CNURBS::UpdateDirectionExtents(const C3Point& d, CExtents& box, CAffine* xf)
{
    if (!m_pKnots || !m_pPoints)
        return RC_BAD_KNOTS;
    const int p = Degree();
    const int n = m_pKnots->Size();
    for (int i = 0; i < n + p + 1; ++i)
    {
        const double v = Knot(i);
        if (v > m_dEnd + 1e-9)
            break;
        int run = 1;
        while (i + run < n + p + 1 && Knot(i + run) == v)
            ++run;
        // At a knot of this multiplicity the curve may have a corner, where an extreme need not
        // have a zero derivative and Newton would miss it.
        if (run >= p && v >= m_dStart - 1e-9)
        {
            C3Point P;
            if (Evaluate(v, P) == RC_SUCCESS)
                box.Update(P, xf);
        }
        i += run - 1;
    }
    const int k = PointCount();
    const bool periodic = m_dPeriod != 0.0;
    // A periodic polygon is closed, so its first and last points are tested too, with neighbours
    // at index -1 and k.
    const int begin = periodic ? -1 : 0;
    for (int i = begin + 1; i + 1 < k + (periodic ? 1 : 0); ++i)
    {
        const double before = (ControlPointGeom(i) - ControlPointGeom(i - 1)) * d;
        const double after = (ControlPointGeom(i + 1) - ControlPointGeom(i)) * d;
        // Steps of 2 and 3 along d keep their direction and are passed over; 2 and -1 turn, and
        // are searched. Steps that are nearly flat count as turns as well.
        if (before * after > 1e-6)
            continue;
        // Starts a search from each of p knots that point i influences. Finding the same root more
        // than once does no harm, since the box only grows.
        for (int j = i; j <= i + p - 1; ++j)
        {
            CNURBSExtentDerivative f(this, d);
            double root = Knot(j);
            const long rc = f.NewtonRaphson(Knot(j), root);
            if (rc != RC_SUCCESS && rc != RC_NO_RESULT)
                return rc;
            if (rc != RC_SUCCESS || !PullIntoDomain(root, 1e-9))
                continue;
            C3Point P;
            if (Evaluate(root, P) == RC_SUCCESS)
                box.Update(P, xf);
        }
    }
    return RC_SUCCESS;
}

int CNURBS::HitTest(const C3Point& p, double tol)
{
    CHitTestCache cache(this, p, tol);
    Linearize(tol, nullptr, cache);
    return cache.HitFlag();
}

long CNURBS::PullBack(C3Point p, C3Point& foot, double& t, double& dist, double tol, double exclude) const
{
    dist = kInf;
    // Small curves go to the general search. Larger ones are sampled, and only the neighbourhood
    // of the nearest sample is searched.
    if (PointCount() < 20)
        return CCurve::PullBack(p, foot, t, dist, tol, exclude);
    C4dPointArray samples;
    Linearize(0.012, nullptr, samples);
    const int count = samples.m_points.Size();
    if (count == 0)
        return RC_FAILURE;
    int best = 0;
    double bestD = kInf;
    for (int i = 0; i < count; ++i)
    {
        const double d = samples.m_points[i].DistanceTo(p);
        if (d < bestD)
        {
            bestD = d;
            best = i;
        }
    }
    foot = samples.m_points[best];
    t = samples.m_params[best];
    dist = bestD;
    long status = RC_SUCCESS;
    // The search runs on a copy because its domain is narrowed, which this const method may not do
    // to the curve itself.
    CNURBS copy(*this, status);
    if (status != RC_SUCCESS)
        return status;
    // Confines the search to the two neighbouring samples, so it cannot run off to another branch:
    // with samples at 0.2, 0.3, 0.4 and the nearest at 0.3, the domain becomes 0.2 to 0.4. The
    // comparisons keep start and end in order.
    if (best > 0 && samples.m_params[best - 1] <= copy.m_dEnd)
        copy.m_dStart = samples.m_params[best - 1];
    if (best + 1 < count && samples.m_params[best + 1] >= copy.m_dStart)
        copy.m_dEnd = samples.m_params[best + 1];
    double sq = 0.0;
    // This search returns a squared distance; until it succeeds, dist keeps the distance to the
    // sample.
    const long rc = copy.CCurve::PullBack(p, samples.m_params[best], foot, t, sq, std::min(tol, 1e-9));
    if (rc == RC_SUCCESS)
        dist = std::sqrt(sq);
    return rc;
}

// Newton's search, in the xy plane, for a zero of C' . (p - C). It starts at the curve point
// closest to near, which selects one foot where several exist.
long CNURBS::PerpendicularThru(const C3Point& p, const C3Point& near, C3Point& foot, double& t) const
{
    C3Point q;
    double d = 0.0;
    if (NearestPoint(near, q, t, d, 0) != RC_SUCCESS)
        return RC_FAILURE;
    for (int i = 0; i < 50; ++i)
    {
        C3Point out[3];
        if (Evaluate(t, 2, out) != RC_SUCCESS)
            return RC_FAILURE;
        const double vx = p.x - out[0].x, vy = p.y - out[0].y;
        // The derivative of C' . (p - C). Close to zero it gives no usable step, and the method
        // gives up.
        const double e = out[2].x * vx + out[2].y * vy - (out[1].x * out[1].x + out[1].y * out[1].y);
        if (std::fabs(e) <= 1e-6)
            return RC_FAILURE;
        double step = -(out[1].x * vx + out[1].y * vy) / e;
        // The step is limited to 0.1 in parameter and then damped by 0.9, which keeps the iterate
        // from leaping to a distant foot. Near the root each pass leaves about a tenth of the
        // error.
        step = std::max(-0.1, std::min(0.1, step));
        t += 0.9 * step;
        // A periodic iterate is kept within one period of the domain, where evaluation accepts it.
        if (m_dPeriod != 0.0)
        {
            while (t > m_dEnd)
                t -= m_dPeriod;
            while (t < m_dStart)
                t += m_dPeriod;
        }
        if (std::fabs(step) <= 1e-6)
            return Evaluate(t, foot);
    }
    return RC_FAILURE;
}

long CNURBS::UpdateIntercepts(CRay* ray, int& crossings)
{
    if (!m_pKnots || !m_pPoints || ray->Velocity() * ray->Velocity() < 1e-9)
        return RC_ZERO_DERIVATIVE;
    CNURBSInterceptsCounter counter(this, ray);
    const long rc = counter.Walk();
    // Adds to the caller's running count, and only after a complete walk; a failed one leaves it
    // unchanged.
    if (rc == RC_SUCCESS)
        crossings += counter.Size();
    return rc;
}

long CNURBS::UpdateIntercepts(CUnboundedLine* line, int keepZero, double* minPos, double* maxPos,
                              double* maxNeg, double* minNeg)
{
    if (!m_pKnots || !m_pPoints || line->Velocity() * line->Velocity() < 1e-9)
        return RC_ZERO_DERIVATIVE;
    // The bounds are updated while the walk runs, so after a failure they may already include
    // earlier crossings.
    CNearestIntercept nearest(this, line, keepZero, minPos, maxPos, maxNeg, minNeg);
    return nearest.Walk();
}

// Lists starting parameters for searches over the range: p evenly spaced ones inside each
// non-empty knot span, and two more for each side on which the range passes the knots of an open
// curve.
long CNURBS::Seeds(CRealArray& seeds, double* from, double* to) const
{
    if (!m_pKnots)
        return RC_BAD_KNOTS;
    const int p = Degree();
    const int n = m_pKnots->Size();
    const double L = m_pKnots->Interval();
    const double lo = from ? *from : m_dStart;
    const double hi = to ? *to : m_dEnd;
    const bool open = m_dPeriod == 0.0;
    const double f = Knot(0);
    const double limit = open ? Knot(n) : lo + m_dPeriod;
    long rc = RC_SUCCESS;
    if (open && lo < f)
    {
        if ((rc = seeds.Add(f - L / 2.0)) != RC_SUCCESS || (rc = seeds.Add(f)) != RC_SUCCESS)
            return rc;
    }
    double pos = open ? std::max(f, lo) : lo;
    const double stop = std::min(limit, hi);
    int j = 1;
    // Goes back to a knot at or before lo, so that the first span is cut at the right knot when a
    // periodic range starts elsewhere.
    if (!open)
        while (Knot(j) > lo && j > -8 * n)
            --j;
    for (int guard = 0; guard < 20 * n + 20 && pos < stop; ++guard, ++j)
    {
        const double m = std::min(Knot(j), stop);
        if (m > pos)
        {
            // The ends of the span are left out: for p = 3 between 0 and 1 the seeds are 0.25, 0.5
            // and 0.75.
            for (int s = 1; s <= p; ++s)
                if ((rc = seeds.Add(pos + s * (m - pos) / (p + 1))) != RC_SUCCESS)
                    return rc;
            pos = m;
        }
    }
    const double g = Knot(n);
    if (open && hi > g)
    {
        if ((rc = seeds.Add(g)) != RC_SUCCESS || (rc = seeds.Add(g + L / 2.0)) != RC_SUCCESS)
            return rc;
    }
    return RC_SUCCESS;
}

// Finds the next corner strictly after t and before the end of the domain. Without one, cusp stays
// equal to t.
long CNURBS::NextCusp(double t, double& cusp)
{
    cusp = t;
    int span = 0;
    if (!m_pKnots || m_pKnots->FindSpan(t, span) != RC_SUCCESS || t >= m_dEnd)
        return RC_NO_RESULT;
    const int p = Degree();
    const int n = m_pKnots->Size();
    int j = span + 1;
    for (int guard = 0; guard < 2 * n + p + 2; ++guard)
    {
        const double v = Knot(j);
        if (v >= m_dEnd)
            return RC_NO_RESULT;
        int run = 1;
        while (run <= p + 1 && Knot(j + run) == v)
            ++run;
        // Multiplicity p only permits a corner. The curve passes through control point j - 1
        // there, and it bends sharply only if that point and its neighbours are not in line.
        if (v > t && run >= p &&
            !Collinear(ControlPointGeom(j), ControlPointGeom(j - 2), ControlPointGeom(j - 1), 1e-6))
        {
            cusp = v;
            return RC_SUCCESS;
        }
        j += run;
    }
    return RC_NO_RESULT;
}

// Cuts the curve at its corners, one piece per call. On RC_SUCCESS slice is a new object and this
// curve keeps the rest; on RC_NO_RESULT slice is this curve itself, so the two cases must not be
// released alike.
long CNURBS::NextSlice(int& count, CCurve*& slice)
{
    ++count;
    double cusp = m_dStart;
    if (NextCusp(m_dStart, cusp) == RC_SUCCESS)
    {
        // The clone is taken before ResetStart, while the curve still covers the part to be cut
        // off; if cloning fails, the curve is unchanged.
        CCurve* piece = Clone();
        if (!piece)
            return RC_NO_MEMORY;
        ResetStart(cusp);
        piece->ResetEnd(cusp);
        slice = piece;
        return RC_SUCCESS;
    }
    slice = this;
    return RC_NO_RESULT;
}

long CNURBS::AdmitOffset(double dist, double, C3Point* normal)
{
    if (Degree() == 0)
        return RC_BAD_INPUT;
    // A zero offset is admitted at once, which also protects the division below.
    if (std::fabs(dist) <= 1e-9)
        return RC_SUCCESS;
    const double kappa = 1.0 / dist;
    auto test = [&](double t)
    {
        if (t < m_dStart || t > m_dEnd)
            return static_cast<long>(RC_SUCCESS);
        double k = 0.0;
        const long rc = GetCurvature(t, k, normal);
        if (rc != RC_SUCCESS)
            return rc;
        // The offset fails where the curve bends towards it with a radius smaller than dist. For
        // dist = 2, kappa is 0.5: a curvature of 1 is refused, one of -1 passes.
        if (k * kappa > 0.0 && std::fabs(k) > std::fabs(kappa))
            return static_cast<long>(RC_OFFSET_TOO_LARGE);
        return static_cast<long>(RC_SUCCESS);
    };
    long rc = test(Knot(0));
    const int p = Degree();
    const int n = m_pKnots->Size();
    const int last = m_dPeriod != 0.0 ? n : n - 1;
    for (int i = 0; rc == RC_SUCCESS && i <= last + p; ++i)
    {
        const double a = Knot(i), b = Knot(i + 1);
        if (b - a < 1e-9)
            continue;
        // Curvature is sampled at 10 * p places per span, and test passes over those outside the
        // domain.
        for (int s = 0; rc == RC_SUCCESS && s < 10 * p; ++s)
            rc = test(a + s * (b - a) / (10 * p));
    }
    return rc;
}

// True means that the pair needs no search for a crossing.
bool CNURBS::DisjointSpans(int i, int j) const
{
    const int p = Degree();
    // Spans next to each other meet at their common knot, where a search from either finds that point
    // again; spans further apart may cross wherever their control points' boxes meet, also where they
    // share control points (a cubic traced over a pentagram crosses itself between spans two apart).
    if (std::abs(i - j) <= 1)
        return true;
    double box[2][4];
    for (int b = 0; b < 2; ++b)
    {
        const int last = b == 0 ? i : j;
        box[b][0] = box[b][2] = kInf;
        box[b][1] = box[b][3] = -kInf;
        // Span last depends on control points last - p to last, and their box stands in for the
        // curve piece.
        for (int c = last - p; c <= last; ++c)
        {
            const C3Point P = ControlPointGeom(c);
            box[b][0] = std::min(box[b][0], P.x);
            box[b][1] = std::max(box[b][1], P.x);
            box[b][2] = std::min(box[b][2], P.y);
            box[b][3] = std::max(box[b][3], P.y);
        }
    }
    const double e = 1e-6;
    // Boxes closer than 1e-6 count as meeting, so rounding cannot rule out a crossing at their
    // edge. Only x and y are compared.
    return box[0][1] + e < box[1][0] || box[1][1] + e < box[0][0] || box[0][3] + e < box[1][2] ||
           box[1][3] + e < box[0][2];
}
