/*
 * Iterative searches on one curve or a pair, and the distance and common tangent functions built
 * on them. At the current parameter each curve is replaced by a stalled point, a straight line or
 * its osculating circle, and a correction solves that simple figure exactly. Solve drives the
 * loop: BuildElement refreshes point, tangent, speed, centre and radius, IsSatisfied tests them, a
 * Correct method leaves parameter steps in m_dStep or raises m_nStop, and the steps are added. The
 * order matters, since tests and corrections read only what BuildElement last stored. Distance
 * runs such a search from pairs of seeds and then projects corners.
 */
#include "orrery/algorithms/CurveSolvers.h"

#include "orrery/kernel/User.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();

// The z component of the cross product, positive when b lies counterclockwise of a; the z
// coordinates of a and b are ignored.
double Det(const C3Point& a, const C3Point& b)
{
    return a.x * b.y - a.y * b.x;
}

// The turn from one vector to the other, counterclockwise positive, between -pi and pi. Neither
// needs unit length: from (1, 0) to (0, 2) gives atan2(2, 0), a quarter turn.
double SignedAngle(const C3Point& from, const C3Point& to)
{
    return std::atan2(Det(from, to), from * to);
}

C3Point Left(const C3Point& u)
{
    return C3Point(-u.y, u.x, 0.0);
}

// The longest step Solve will apply: one period, or a hundred times the length of the domain, so
// 200 for a domain from 0 to 2.
double StepLimit(const CCurve* c)
{
    return c->Period() != 0.0 ? c->Period() : 100.0 * (c->End() - c->Start());
}

// Relative to t once |t| exceeds 1 and absolute below that, so a search settling near parameter
// zero can still end.
bool Negligible(double step, double t)
{
    return std::fabs(step) <= 1e-15 * std::max(1.0, std::fabs(t));
}

bool IsLineType(const CCurve* c)
{
    const CURVETYPE t = c->Type();
    return t == TYPE_LINE || t == TYPE_RAY || t == TYPE_UNBOUNDED_LINE;
}

// The osculating element of a curve at t: point, unit tangent, speed, centre and signed radius.
template <typename E>
long Osculate(const CCurve* c, double t, C3Point& P, C3Point& T, double& speed, C3Point& centre,
              double& radius, E& element, E stalled, E straight, E circle)
{
    double k = 0.0, s = 0.0;
    const long rc = c->Evaluate(t, P, T, k, &s, nullptr);
    // A curve that neither moves nor turns at t (a rational spline dwelling at a heavy weight) still has
    // its point there: it is a stalled element, not a failure of the search.
    if (rc == RC_ZERO_DERIVATIVE)
        s = 0.0;
    else if (rc != RC_SUCCESS)
        return rc;
    speed = s;
    // Written as a negation so that a speed that is not a number also counts as stalled.
    if (!(s >= 1e-9))
    {
        element = stalled;
        radius = 0.0;
        speed = 0.0;
        centre = P;
    }
    else if (!(std::fabs(k * s) > 0.001))
    {
        // k * s is the angle the tangent turns per unit of parameter. At k = 0.01 and s = 0.05 it
        // is 0.0005, which counts as straight. The centre is not set here, so a correction must
        // not read it for a straight element.
        element = straight;
        radius = kInf;
    }
    else
    {
        element = circle;
        // The radius keeps the sign of the curvature, which puts the centre on the correct side: k
        // = -0.5 gives radius -2 and a centre two units to the right of the tangent.
        radius = 1.0 / k;
        centre = P + Left(T) * radius;
    }
    return RC_SUCCESS;
}
} // namespace

long C1CurveSolver::Fail()
{
    m_dStep = 0.0;
    return RC_NO_RESULT;
}

long C1CurveSolver::BuildElement(Element& e)
{
    return Osculate(m_pCurve, m_dT, m_ptPoint, m_ptTangent, m_dSpeed, m_ptCentre, m_dRadius, e, STALLED,
                    STRAIGHT, CIRCLE);
}

// Makes at most 21 corrections from the seed. RC_SUCCESS does not mean that IsSatisfied held: a
// search that stalls, stops or runs out of rounds also returns it, so the distance has to be
// checked by whoever needs it within tolerance.
long C1CurveSolver::Solve(double seed)
{
    const double limit = StepLimit(m_pCurve);
    m_dT = seed;
    m_nStop = 0;
    long status = RC_SUCCESS;
    Element e = STALLED;
    bool stepped = false;
    for (int i = 0; i <= 21; ++i)
    {
        const long rc = BuildElement(e);
        if (rc != RC_SUCCESS)
            return rc;
        stepped = false;
        // The last round only evaluates, so the loop ends with an element that matches m_dT. A
        // stalled element has no direction to step in.
        if (i == 21 || IsSatisfied() || e == STALLED)
            break;
        status = e == STRAIGHT ? CorrectLine() : CorrectArc();
        // A step beyond the limit is dropped, not shortened, which leaves m_dT at the last
        // parameter evaluated.
        if (status != RC_SUCCESS || m_nStop || std::fabs(m_dStep) > limit)
            break;
        m_dT += m_dStep;
        stepped = true;
        if (Negligible(m_dStep, m_dT))
            break;
    }
    const double before = m_dT;
    if (!m_pCurve->PullIntoDomain(m_dT, 1e-9))
        return RC_NO_RESULT;
    // Leave point and distance those of the parameter handed out.
    if (stepped || before != m_dT)
    {
        const long rc = BuildElement(e);
        if (rc != RC_SUCCESS)
            return rc;
        // Called for the squared distance it stores; its answer is not needed here.
        IsSatisfied();
    }
    return status;
}

// The offset to the target, projected on the unit tangent, is a length along the curve, and the
// speed turns it into a parameter step: 3 units at speed 2 give 1.5.
long CPullBack::CorrectLine()
{
    m_dStep = (m_ptTangent * (m_ptTarget - m_ptPoint)) / m_dSpeed;
    return RC_SUCCESS;
}

// The angle at the centre times the radius is an arc length, divided by the speed as for a line:
// radius 2, angle 0.5 and speed 4 give a step of 0.25.
long CPullBack::CorrectArc()
{
    double theta = 0.0;
    if (Angle(m_ptPoint - m_ptCentre, m_ptTarget - m_ptCentre, theta, nullptr) != RC_SUCCESS)
    {
        // Without an angle there is no step to take. The search ends at the present point, and
        // Solve still reports success.
        m_nStop = 1;
        m_dStep = 0.0;
        return RC_SUCCESS;
    }
    m_dStep = m_dRadius * theta / m_dSpeed;
    return RC_SUCCESS;
}

int CPullBack::IsSatisfied()
{
    const C3Point d = m_ptPoint - m_ptTarget;
    m_dSqDistance = d * d;
    // The comparison is strict, so with a zero tolerance the search goes on until the step is
    // negligible or the rounds run out.
    return m_dSqTol > m_dSqDistance;
}

// Works on the projection to the XY plane, where the flattened tangent has length n and the curve
// moves at speed times n. Dividing by n twice accounts for both: n = 0.5, speed 2 and a target 3
// units ahead give 1.5 / (2 * 0.25) = 3.
long CXYPullBack::CorrectLine()
{
    const C3Point T(m_ptTangent.x, m_ptTangent.y, 0.0);
    const C3Point v(m_ptTarget.x - m_ptPoint.x, m_ptTarget.y - m_ptPoint.y, 0.0);
    const double n = T.Norm();
    // A tangent almost along z gives no movement in the plane. The zero step is negligible, so
    // Solve ends here.
    if (n <= 1e-6)
    {
        m_dStep = 0.0;
        return RC_SUCCESS;
    }
    m_dStep = (T * v) / (m_dSpeed * n * n);
    return RC_SUCCESS;
}

int CXYPullBack::IsSatisfied()
{
    const double dx = m_ptPoint.x - m_ptTarget.x, dy = m_ptPoint.y - m_ptTarget.y;
    m_dSqDistance = dx * dx + dy * dy;
    return m_dSqTol > m_dSqDistance;
}

C2CurveSolver::C2CurveSolver(CCurve* c1, CCurve* c2)
{
    m_pCurve[0] = c1;
    m_pCurve[1] = c2;
}

// Solve answers with this when a step has led to a place that cannot be evaluated. RC_NO_RESULT
// lets Distance go on to its next pair of seeds.
long C2CurveSolver::Fail()
{
    m_dStep[0] = m_dStep[1] = 0.0;
    return RC_NO_RESULT;
}

void C2CurveSolver::Initialize()
{
    *this = C2CurveSolver();
}

long C2CurveSolver::BuildElement(int i, Element& e)
{
    return Osculate(m_pCurve[i], m_dT[i], m_ptPoint[i], m_ptTangent[i], m_dSpeed[i], m_ptCentre[i],
                    m_dRadius[i], e, STALLED, STRAIGHT, CIRCLE);
}

long C2CurveSolver::Solve(double seed1, double seed2)
{
    const double limit[2] = {StepLimit(m_pCurve[0]), StepLimit(m_pCurve[1])};
    m_dT[0] = seed1;
    m_dT[1] = seed2;
    m_nStop = 0;
    long status = RC_SUCCESS;
    bool stepped = false;
    Element e[2] = {STALLED, STALLED};
    for (int round = 0; round <= 31; ++round)
    {
        for (int i = 0; i < 2; ++i)
        {
            const long rc = BuildElement(i, e[i]);
            // A step may leave the domain where a curve can be evaluated (a periodic spline some periods
            // away): the search leads nowhere from that seed, which is no failure of the curves.
            if (rc != RC_SUCCESS)
                return round > 0 && rc != RC_NO_MEMORY && rc != RC_CANCELLED ? Fail() : rc;
        }
        stepped = false;
        if (round == 31 || IsSatisfied())
            break;
        // Neither curve can move, so the search ends with the distance between the two points as
        // they stand.
        if (e[0] == STALLED && e[1] == STALLED)
            break;
        // The index passed first is the point or the line, the second the line or the arc.
        // Corrections write m_dStep by curve index, so nothing has to be swapped back afterwards.
        if (e[0] == STALLED)
            status = e[1] == STRAIGHT ? CorrectPointLine(0, 1) : CorrectPointArc(0, 1);
        else if (e[0] == STRAIGHT)
            status = e[1] == STALLED    ? CorrectPointLine(1, 0)
                     : e[1] == STRAIGHT ? CorrectLineLine()
                                        : CorrectLineArc(0, 1);
        else
            status = e[1] == STALLED    ? CorrectPointArc(1, 0)
                     : e[1] == STRAIGHT ? CorrectLineArc(1, 0)
                                        : CorrectArcArc();
        // If either step is too long, neither is applied; moving one curve alone would break the
        // pair the correction solved for.
        if (status != RC_SUCCESS || m_nStop || std::fabs(m_dStep[0]) > limit[0] ||
            std::fabs(m_dStep[1]) > limit[1])
            break;
        m_dT[0] += m_dStep[0];
        m_dT[1] += m_dStep[1];
        // A periodic curve stepped more than a period beyond its domain is followed from the same point
        // within one period of its start, where it is evaluated.
        for (int i = 0; i < 2; ++i)
            if (const double period = m_pCurve[i]->Period(); period > 0.0 && std::isfinite(m_dT[i]))
            {
                const double start = m_pCurve[i]->Start();
                // With a domain from 0 to 10 and period 10, parameter 27 loses two periods and
                // becomes 7, and -13 gains two and also becomes 7. Values less than a period
                // outside are left for PullIntoDomain.
                if (m_dT[i] < start - period || m_dT[i] > m_pCurve[i]->End() + period)
                    m_dT[i] -= period * std::floor((m_dT[i] - start) / period);
            }
        stepped = true;
        if (Negligible(m_dStep[0], m_dT[0]) && Negligible(m_dStep[1], m_dT[1]))
            break;
    }
    const double before[2] = {m_dT[0], m_dT[1]};
    if (!m_pCurve[0]->PullIntoDomain(m_dT[0], 1e-9) || !m_pCurve[1]->PullIntoDomain(m_dT[1], 1e-9))
        return RC_NO_RESULT;
    if (stepped || before[0] != m_dT[0] || before[1] != m_dT[1])
    {
        for (int i = 0; i < 2; ++i)
        {
            const long rc = BuildElement(i, e[i]);
            if (rc != RC_SUCCESS)
                return rc;
        }
        IsSatisfied();
    }
    return status;
}

// Tells whether the present parameters fail to fix a single solution. It rebuilds both elements
// first, and the answer is also left in m_nStop.
int C2CurveSolver::Singular()
{
    Element e[2];
    for (int i = 0; i < 2; ++i)
        if (BuildElement(i, e[i]) != RC_SUCCESS)
            return m_nStop;
    // Two circles are singular by their radii alone: concentric circles of different radii stop the
    // iteration but have one well-defined distance.
    if (m_nStop && !(e[0] == CIRCLE && e[1] == CIRCLE))
        return m_nStop;
    if (e[0] == STALLED && e[1] == STALLED)
        m_nStop = 1;
    else if (e[0] == STRAIGHT && e[1] == STRAIGHT)
    {
        // For unit tangents the determinant is the sine of the angle between them. Tangents
        // running in opposite directions do not count as parallel here.
        const bool parallel =
            std::fabs(Det(m_ptTangent[0], m_ptTangent[1])) <= 5e-6 && m_ptTangent[0] * m_ptTangent[1] > 0.0;
        // A real line against a curve that is merely straight at this point is not singular; two
        // lines, or two such curves, are.
        const bool oneLine = IsLineType(m_pCurve[0]) != IsLineType(m_pCurve[1]);
        m_nStop = parallel && !oneLine ? 1 : 0;
    }
    else if (e[0] == CIRCLE && e[1] == CIRCLE)
    {
        // Singular only where the two osculating circles are one: equal radii alone (congruent curves
        // crossing at mirror points) leave a well-posed crossing.
        const double r1 = std::fabs(m_dRadius[0]), r2 = std::fabs(m_dRadius[1]);
        const double big = std::max(r1, r2);
        // Both tests scale with the larger radius: for radii near 1000 the radii and the centres
        // may each differ by about 0.1.
        m_nStop =
            std::fabs(r1 - r2) <= 1e-4 * big && m_ptCentre[0].DistanceTo(m_ptCentre[1]) <= 1e-4 * big ? 1 : 0;
    }
    // Mixed kinds of element arrive here with m_nStop still zero, because a nonzero value has
    // already been returned unless both are circles.
    return m_nStop;
}

// The stalled point i stays where it is and curve j moves to the foot of the perpendicular from
// it.
long CCurvesDistance::CorrectPointLine(int i, int j)
{
    m_dStep[i] = 0.0;
    m_dStep[j] = ((m_ptPoint[i] - m_ptPoint[j]) * m_ptTangent[j]) / m_dSpeed[j];
    return RC_SUCCESS;
}

long CCurvesDistance::CorrectPointArc(int i, int j)
{
    m_dStep[0] = m_dStep[1] = 0.0;
    const C3Point v = m_ptPoint[i] - m_ptCentre[j];
    // Close to the centre all points of the circle are about equally near, so no direction can be
    // chosen. The speed serves as the measure of length.
    if (v.Norm() < 0.001 * std::max(m_dSpeed[0], m_dSpeed[1]))
    {
        m_nStop = 1;
        return RC_SUCCESS;
    }
    const C3Point w = m_ptPoint[j] - m_ptCentre[j];
    // Turns the arc to face the point. The signed radius makes a counterclockwise angle a backward
    // step on a curve that runs clockwise.
    m_dStep[j] = (m_dRadius[j] / m_dSpeed[j]) * SignedAngle(w, v);
    return RC_SUCCESS;
}

long CCurvesDistance::CorrectLineLine()
{
    const C3Point e = m_ptPoint[1] - m_ptPoint[0];
    const C3Point& T1 = m_ptTangent[0];
    const C3Point& T2 = m_ptTangent[1];
    // The crossing satisfies step0 * T1 - step1 * T2 = e, solved by determinants. With T1 = (1,
    // 0), T2 = (0, 1) and e = (3, -2), the steps are 3 and 2.
    const double a = Det(T1, T2);
    if (std::fabs(a) <= 1e-9)
    {
        m_dStep[0] = e * T1;
        m_dStep[1] = -(e * T2);
    }
    else
    {
        // Every crossing pair takes the step to the lines' intersection, perpendicular ones included.
        m_dStep[0] = Det(e, T2) / a;
        m_dStep[1] = Det(e, T1) / a;
    }
    // Up to here the steps are lengths along the unit tangents; the speeds turn them into
    // parameters.
    m_dStep[0] /= m_dSpeed[0];
    m_dStep[1] /= m_dSpeed[1];
    return RC_SUCCESS;
}

long CCurvesDistance::CorrectLineArc(int i, int j)
{
    m_dStep[0] = m_dStep[1] = 0.0;
    const C3Point& Ti = m_ptTangent[i];
    const C3Point& di = m_ptPoint[i];
    const C3Point& Cj = m_ptCentre[j];
    const double Rj = m_dRadius[j];
    const C3Point r = m_ptPoint[j] - Cj;
    double lineStep = 0.0;
    double theta = 0.0;
    if (std::fabs(Det(Ti, m_ptTangent[j])) <= 1e-9 && std::fabs(Det(Ti, r)) <= 1e-9)
    {
        lineStep = (m_ptPoint[j] - di) * Ti;
        theta = SignedAngle(r, di - Cj);
    }
    else
    {
        // The foot of the perpendicular from the arc's centre lies at -g along the line. If the
        // line misses the circle, the foot and the point of the circle facing it are the nearest
        // pair.
        const double g = (di - Cj) * Ti;
        const C3Point f = di - Ti * g;
        const C3Point fc = f - Cj;
        const double fc2 = fc * fc;
        lineStep = -g;
        theta = SignedAngle(r, fc);
        if (fc2 < Rj * Rj - 1e-9)
        {
            const double h = std::sqrt(Rj * Rj - fc2);
            const double thA = SignedAngle(r, di + Ti * (-g - h) - Cj);
            const double thB = SignedAngle(r, di + Ti * (-g + h) - Cj);
            if (std::fabs(thA) <= std::fabs(thB))
            {
                theta = thA;
                lineStep = -g - h;
            }
            else
            {
                theta = thB;
                lineStep = -g + h;
            }
        }
    }
    m_dStep[i] = lineStep != 0.0 ? lineStep / m_dSpeed[i] : 0.0;
    m_dStep[j] = (Rj / m_dSpeed[j]) * theta;
    return RC_SUCCESS;
}

long CCurvesDistance::CorrectArcArc()
{
    m_dStep[0] = m_dStep[1] = 0.0;
    const C3Point r[2] = {m_ptPoint[0] - m_ptCentre[0], m_ptPoint[1] - m_ptCentre[1]};
    const C3Point D = m_ptCentre[1] - m_ptCentre[0];
    const double delta = D.Norm();
    const double R1 = std::fabs(m_dRadius[0]), R2 = std::fabs(m_dRadius[1]);
    const double big = std::max(R1, R2), small = std::min(R1, R2);
    const double h = (R1 + R2) * 1e-9;
    C3Point target[2];
    // Concentric circles are equally far apart in every direction, so there is no step to prefer.
    if (delta < h)
    {
        m_nStop = 1;
        return RC_SUCCESS;
    }
    if (delta < R1 + R2 - 1e-6)
    {
        // The circles cross only if neither lies inside the other: radii 5 and 3 cross with
        // centres 4 apart, but are nested with centres 1 apart.
        if (delta > big - small + h)
        {
            if (2.0 * big * delta < h)
            {
                m_nStop = 1;
                return RC_SUCCESS;
            }
            // The law of cosines at the larger circle's centre. Radii 5 and 3 with centres 4 apart
            // give 32 / 40 = 0.8 and a sine of 0.6, so the crossings lie 4 along the line of
            // centres and 3 to either side.
            const double cosA = (big * big - small * small + delta * delta) / (2.0 * big * delta);
            const double sinA = std::sqrt(std::max(0.0, 1.0 - cosA * cosA));
            const bool firstBig = R1 >= R2;
            const C3Point Cb = firstBig ? m_ptCentre[0] : m_ptCentre[1];
            const C3Point u = (firstBig ? D : -D) / delta;
            const C3Point X1 = Cb + (u * cosA + Left(u) * sinA) * big;
            const C3Point X2 = Cb + (u * cosA - Left(u) * sinA) * big;
            auto score = [&](const C3Point& X)
            { return (X - m_ptCentre[1]) * r[1] + (X - m_ptCentre[0]) * r[0]; };
            // Of the two crossings, the one whose directions from the centres agree better with
            // the present points wins.
            const C3Point X = score(X1) >= score(X2) ? X1 : X2;
            target[0] = X - m_ptCentre[0];
            target[1] = X - m_ptCentre[1];
        }
        else
        {
            // With one circle inside the other, both nearest points lie on the same side, in the
            // direction from the larger circle's centre to the smaller's.
            target[0] = target[1] = R1 >= R2 ? D : -D;
        }
    }
    else
    {
        // Circles apart or just touching are nearest where they face each other.
        target[0] = D;
        target[1] = -D;
    }
    for (int i = 0; i < 2; ++i)
        m_dStep[i] = (m_dRadius[i] / m_dSpeed[i]) * SignedAngle(r[i], target[i]);
    return RC_SUCCESS;
}

int CCurvesDistance::IsSatisfied()
{
    const C3Point d = m_ptPoint[0] - m_ptPoint[1];
    m_dSqDist = d * d;
    // Equality counts, so even a zero tolerance is met by points that coincide exactly.
    return m_dSqTol >= m_dSqDist;
}

int CCurvesXYDistance::IsSatisfied()
{
    const double dx = m_ptPoint[0].x - m_ptPoint[1].x, dy = m_ptPoint[0].y - m_ptPoint[1].y;
    m_dSqDist = dx * dx + dy * dy;
    return m_dSqTol > m_dSqDist;
}

// Moves both points to the contacts of a line touching both circles. In the frame of the line of
// centres, s and c are the sine and cosine of each point's direction, sigma the side its contact
// is on, and kappa whether the contact leans along that line or against it.
long CCommonTangent::CorrectArcArc()
{
    m_dStep[0] = m_dStep[1] = 0.0;
    const double R[2] = {std::fabs(m_dRadius[0]), std::fabs(m_dRadius[1])};
    const C3Point q = m_ptCentre[1] - m_ptCentre[0];
    const double delta = q.Norm();
    if (delta <= std::max(R[0], R[1]) * 1e-9)
        return RC_NO_RESULT;
    const C3Point qh = q / delta;
    double s[2], c[2], sigma[2], kappa[2] = {1.0, 1.0};
    C3Point u[2];
    for (int i = 0; i < 2; ++i)
    {
        u[i] = m_ptPoint[i] - m_ptCentre[i];
        if (u[i].Unitize() != RC_SUCCESS)
            return RC_NO_RESULT;
        s[i] = Det(qh, u[i]);
        c[i] = qh * u[i];
        sigma[i] = s[i] >= 0.0 ? 1.0 : -1.0;
    }
    double h = 0.0;
    // Points on the same side of the line of centres seek an outer tangent, whose contacts share
    // one direction. For radii 5 and 3 with centres 10 apart, cosPhi is 0.2.
    if (s[0] * s[1] >= 0.0)
    {
        h = R[0] - R[1];
        if (delta < std::fabs(h))
            return RC_NO_RESULT;
    }
    else
    {
        // Points on opposite sides seek the tangent that passes between the circles, whose
        // contacts face opposite ways; the same circles give cosPhi 0.8.
        h = R[0] + R[1];
        kappa[1] = -1.0;
        if (delta < h)
        {
            // Overlapping circles have no tangent between them. The search falls back to an outer
            // one and moves the smaller circle's point to the other side.
            h = R[0] - R[1];
            kappa[1] = 1.0;
            if (delta < std::fabs(h))
                return RC_NO_RESULT;
            if (h < 0.0)
                sigma[0] = -sigma[0];
            else
                sigma[1] = -sigma[1];
        }
    }
    const double cosPhi = h / delta;
    const double sinPhi = std::sqrt(std::max(0.0, 1.0 - cosPhi * cosPhi));
    for (int i = 0; i < 2; ++i)
    {
        double theta = std::atan2(c[i] * sigma[i] * sinPhi - s[i] * kappa[i] * cosPhi,
                                  c[i] * kappa[i] * cosPhi + s[i] * sigma[i] * sinPhi);
        // R holds absolute radii, so the direction of travel is taken from the tangent instead: on
        // a clockwise curve a counterclockwise turn is a backward step.
        if (Det(u[i], m_ptTangent[i]) < 0.0)
            theta = -theta;
        m_dStep[i] = (R[i] / m_dSpeed[i]) * theta;
    }
    return RC_SUCCESS;
}

// The sine of the angle between the chord and each tangent must stay below 1e-4 times the chord's
// length, so 2e-4 for points 2 apart. Coincident points never pass, as they define no line.
int CCommonTangent::IsSatisfied()
{
    const C3Point e = m_ptPoint[0] - m_ptPoint[1];
    const double e2 = e * e;
    return std::fabs(Det(m_ptTangent[0], e)) < 1e-4 * e2 && std::fabs(Det(m_ptTangent[1], e)) < 1e-4 * e2;
}

// The seeds decide which of the possible tangents is found, since the corrections keep to the
// sides the points start on where they can. t1 and t2 are written only on success.
long CommonTangent(CCurve* c1, CCurve* c2, double seed1, double seed2, double& t1, double& t2)
{
    CCommonTangent solver(c1, c2);
    const long rc = solver.Solve(seed1, seed2);
    if (rc == RC_SUCCESS)
    {
        t1 = solver.Parameter(0);
        t2 = solver.Parameter(1);
    }
    return rc;
}

namespace
{
// Projects the corners of a onto b; answers whether a foot was found, or an error.
long ProjectCorners(CCurve* a, CCurve* b, bool aFirst, double& dist, double& t1, double& t2, C3Point& p1,
                    C3Point& p2, double tol, bool& found, bool& done)
{
    double t = a->Start();
    double cusp = t;
    for (int guard = 0; guard < 100000; ++guard)
    {
        const long rc = a->NextCusp(t, cusp);
        // The cusp must lie strictly beyond t, otherwise the loop would keep projecting the same
        // corner.
        if (rc != RC_SUCCESS || !(cusp > t))
            break;
        t = cusp;
        C3Point P, foot;
        double ft = 0.0, fd = kInf;
        if (a->Evaluate(t, P) != RC_SUCCESS)
            continue;
        if (b->PullBack(P, foot, ft, fd, 1e-9, kInf) != RC_SUCCESS)
            continue;
        // A foot counts as found even when it is no nearer than the best pair so far.
        found = true;
        if (fd < dist)
        {
            dist = fd;
            (aFirst ? t1 : t2) = t;
            (aFirst ? t2 : t1) = ft;
            (aFirst ? p1 : p2) = P;
            (aFirst ? p2 : p1) = foot;
        }
        if (tol > dist)
        {
            done = true;
            return RC_SUCCESS;
        }
    }
    return RC_SUCCESS;
}
} // namespace

// dist is read as well as written: only a pair closer than its incoming value is recorded. If none
// is closer, the outputs stay as they were although the call may succeed.
long Distance(CCurve* c1, CCurve* c2, double& dist, double& t1, double& t2, C3Point& p1, C3Point& p2,
              double tol)
{
    CRealArray s1, s2;
    if (c1->Seeds(s1, nullptr, nullptr) != RC_SUCCESS || c2->Seeds(s2, nullptr, nullptr) != RC_SUCCESS)
        return RC_NO_RESULT;
    CCurvesDistance solver(c1, c2, tol);
    bool found = false;
    for (int i = 0; i < s1.Size(); ++i)
        for (int j = 0; j < s2.Size(); ++j)
        {
            const long rc = solver.Solve(s1[i], s2[j]);
            // One pair of seeds leading nowhere says nothing about the others.
            if (rc == RC_NO_RESULT)
                continue;
            if (rc != RC_SUCCESS)
                return found ? rc : RC_NO_RESULT;
            found = true;
            if (solver.SqDist() < dist * dist)
            {
                dist = std::sqrt(solver.SqDist());
                t1 = solver.Parameter(0);
                t2 = solver.Parameter(1);
                p1 = solver.Point(0);
                p2 = solver.Point(1);
            }
            if (tol > dist)
                return RC_SUCCESS;
        }
    bool done = false;
    // At a corner the nearest point need not have a perpendicular, so the search from seeds can
    // step past it. The corners of each curve are therefore projected onto the other.
    ProjectCorners(c1, c2, true, dist, t1, t2, p1, p2, tol, found, done);
    if (done)
        return RC_SUCCESS;
    ProjectCorners(c2, c1, false, dist, t1, t2, p1, p2, tol, found, done);
    if (done)
        return RC_SUCCESS;
    return found ? RC_SUCCESS : RC_NO_RESULT;
}
