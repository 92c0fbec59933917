#pragma once

#include "orrery/kernel/Curve.h"
#include "orrery/kernel/Vector.h"

#include <vector>

class CCompositeCurve;
class CEllipArc;
class CLine;
class CCurvePair;

// Makes the pair strategy for two curves (not owned): the curve of the lower type goes first, unless
// allowSwap is 0, which gives the generic pair in the caller's order. RC_NO_MEMORY when it cannot be made.
long GetCurvePair(CCurve* c1, CCurve* c2, int allowSwap, CCurvePair*& pair);
// Deletes a pair made by GetCurvePair.
void DeleteCurvePair(CCurvePair* pair);

// Every crossing of two curves, entry k of t1s with entry k of t2s; with coincident set, the ends of
// overlapping stretches too. Ends of either curve lying on the other within tol are added.
long Intersect(CCurve* c1, CCurve* c2, CRealArray& t1s, CRealArray& t2s, double tol, int coincident);
// Intersect for two lines of the family (segments, rays, unbounded lines), without making a pair on the
// heap, and with the end contacts found in full: the region engine cuts many thousands of segments.
long IntersectStraight(CLine* c1, CLine* c2, CRealArray& t1s, CRealArray& t2s, double tol, int coincident);
// How many crossings a segment and a circular arc, or two circular arcs, of one plane parallel to xy must
// have, by the signs of distances taken clear of rounding, of the tolerance of touching and of the arcs'
// ends: -1 where the signs do not tell (near tangency, a crossing near an arc's end, other curves).
// Intersect answers RC_UNRESOLVED rather than fewer crossings.
int CrossingsDemanded(const CCurve* c1, const CCurve* c2, double tol);
// For tests only: the next n crossing searches of a curve pair each drop their last crossing, so that the
// check can be seen at work. 0 turns it off.
void FaultCrossingsForTests(int n);
// One crossing near two seed parameters; RC_NO_RESULT when the seeds lead to none.
long Intersect(CCurve* c1, CCurve* c2, double seed1, double seed2, double& t1, double& t2, double tol);
// Apparent crossings of the curves seen along direction.
long ProjIntersect(CCurve* c1, CCurve* c2, const C3Vector& direction, CRealArray& t1s, CRealArray& t2s,
                   double tol);
// The nearest point of c to p, its foot sought to within a quarter of tol where that is finer than the 1e-9
// NearestPoint settles at: at a finer tol a curve's own points would stay farther than tol off it.
long NearestPointWithin(const CCurve* c, const C3Point& p, double tol, C3Point& q, double& t, double& dist);
// dup := 1 when three random points of one curve lie within tol of the other.
long AreDuplicates(CCurve* c1, CCurve* c2, double tol, int& dup);
// side := +1 when c2 at t2 turns left from c1 at t1 (about z), -1 when it turns right.
long RelativeDirection(CCurve& c1, CCurve& c2, double t1, double t2, int& side);
// A new fillet arc (the caller owns it) of the given radius, or less when the curves are too short,
// between the end of c1 and the start of c2, searched within the fractions frac1 of c1 and frac2 of c2
// next to the corner; c1 is trimmed to end at the arc and c2 to start at it.
long RoundCorner(CCurve* c1, double frac1, CCurve* c2, double frac2, double radius, CEllipArc*& arc);

// The intersection strategy for one pair of curve types. Holds the two curves without owning them, in the
// order its type needs; swapped says that this is the opposite of the caller's order, and every result is
// reported in the caller's order. Made and deleted by one call of the free functions above.
class CCurvePair
{
public:
    CCurve* First() const { return m_pFirst; }
    CCurve* Second() const { return m_pSecond; }
    int Swapped() const { return m_bSwapped; }
    int Coincident() const { return m_bCoincident; }

    // Parameters where the end of the first curve and the start of the second should meet a fillet arc.
    virtual long RoundCorner(double frac1, double frac2, double& radius, double& t1, double& t2);
    virtual long Intersect(CRealArray& t1s, CRealArray& t2s, double tol);
    virtual long ProjIntersect(const C3Vector& direction, CRealArray& t1s, CRealArray& t2s, double tol);
    long IntersectSeed(double s1, double s2, double& t1, double& t2, double tol);

protected:
    CCurvePair(CCurve* first, CCurve* second, int swapped);
    virtual ~CCurvePair() = default;
    CCurvePair(const CCurvePair&) = delete;
    CCurvePair& operator=(const CCurvePair&) = delete;

    // Appends one crossing in the caller's order unless either parameter is already listed within 1e-6.
    long Record(CRealArray& t1s, CRealArray& t2s, double t1, double t2) const;
    // The generic seeded search over two curves, which need not be this pair's.
    long SeededIntersect(CCurve* a, CCurve* b, CRealArray& t1s, CRealArray& t2s, double tol) const;
    // Where the first curve is a line of the family and the second is not: adds the crossings the seeded
    // search missed, from the signs of the second's distance to the line along steps of its domain.
    long CrossingsAcrossLine(CRealArray& t1s, CRealArray& t2s, double tol) const;
    // Tolerance for moving a crossing's parameter into its curve's domain.
    double DomainTol(double tol) const { return m_bCoincident ? tol : 1e-9; }

    CCurve* m_pFirst;
    CCurve* m_pSecond;
    int m_bSwapped;
    int m_bCoincident = 0;

private:
    void SetCalcCoincidident(int on) { m_bCoincident = on; }

    friend long GetCurvePair(CCurve*, CCurve*, int, CCurvePair*&);
    friend void DeleteCurvePair(CCurvePair*);
    friend long Intersect(CCurve*, CCurve*, CRealArray&, CRealArray&, double, int);
};

// Lines, rays and unbounded lines, in closed form.
class CLineLine : public CCurvePair
{
public:
    CLine* Line1() const;
    CLine* Line2() const;
    long Intersect(CRealArray& t1s, CRealArray& t2s, double tol) override;
    long RoundCorner(double frac1, double frac2, double& radius, double& t1, double& t2) override;
    // IntersectStraight's work, with a pair on the stack.
    static long Straight(CLine* c1, CLine* c2, CRealArray& t1s, CRealArray& t2s, double tol, int coincident);
    // The pair's own intersection of two lines of the family, on the stack; lines tells whether both curves
    // are such lines (nothing is done otherwise).
    static long OnStack(CCurve* c1, CCurve* c2, CRealArray& t1s, CRealArray& t2s, double tol, int coincident,
                        bool& lines);

protected:
    using CCurvePair::CCurvePair;
    friend long GetCurvePair(CCurve*, CCurve*, int, CCurvePair*&);

private:
    // The ends of the stretch two coincident lines share, when line 2's origin lies within tol of line 1.
    long OverlapWithin(CRealArray& t1s, CRealArray& t2s, double tol);
    // Two bounded lines in one plane parallel to xy, within the tolerance of each other or not.
    long IntersectWithin(CRealArray& t1s, CRealArray& t2s, double tol);
    static int FlatAndBounded(const CLine* L1, const CLine* L2);
    // Two flat bounded lines whose ends lie strictly on either side of the other's line (an exact
    // orientation test): f1 and f2 are where they cross, as fractions of each domain.
    bool ProperCrossing(double& f1, double& f2) const;
};

// A line, ray or unbounded line against an elliptical arc, in closed form.
class CLineEllipArc : public CCurvePair
{
public:
    CLine* Line() const;
    CEllipArc* Arc() const;
    long Intersect(CRealArray& t1s, CRealArray& t2s, double tol) override;

protected:
    using CCurvePair::CCurvePair;
    friend long GetCurvePair(CCurve*, CCurve*, int, CCurvePair*&);
};

// Two elliptical arcs: circles in closed form, a circle and an ellipse through a quartic, two ellipses as
// two conics through the quartic of one's points in the other's equation.
class CEllipArcEllipArc : public CCurvePair
{
public:
    CEllipArc* First() const;
    CEllipArc* Second() const;
    long Intersect(CRealArray& t1s, CRealArray& t2s, double tol) override;

protected:
    using CCurvePair::CCurvePair;
    friend long GetCurvePair(CCurve*, CCurve*, int, CCurvePair*&);

private:
    long Circles(CEllipArc& A, double rA, CEllipArc& B, double rB, CRealArray& t1s, CRealArray& t2s,
                 double tol);
    long CoincidentCircles(CEllipArc& A, CEllipArc& B, CRealArray& t1s, CRealArray& t2s);
    long CircleEllipse(CEllipArc& A, CEllipArc& B, int circleFirst, const CAffine& planeFrame,
                       CRealArray& t1s, CRealArray& t2s, double tol);
    // Two ellipses of one plane (planeFrame carries the plane's coordinates to the world's) as two conics.
    long Ellipses(const CAffine& planeFrame, CRealArray& t1s, CRealArray& t2s, double tol);
    // The ends of open arcs of one ellipse lying on the other arc.
    long CoincidentEnds(CRealArray& t1s, CRealArray& t2s, double tol);
};

// A polyline against a polyline or a line of the family, segment against segment: the segment pairs to try
// are those whose boxes meet, found by a sweep, so that chains of any length are cut without seeds (the
// generic pair refuses more than 80,000 seed pairs). A ray or an unbounded line is cut to the stretch that
// can reach the polyline.
class CPolyLinePolyLine : public CCurvePair
{
public:
    long Intersect(CRealArray& t1s, CRealArray& t2s, double tol) override;

protected:
    using CCurvePair::CCurvePair;
    friend long GetCurvePair(CCurve*, CCurve*, int, CCurvePair*&);
};

// A curve that is not a composite against a composite, segment by segment. Both lists are sorted, each on
// its own, so their entries need not pair up.
class CCurveCompositeCurve : public CCurvePair
{
public:
    CCurve* First() const { return m_pFirst; }
    CCompositeCurve* Second() const;
    long Intersect(CRealArray& t1s, CRealArray& t2s, double tol) override;
    long ProjIntersect(const C3Vector& direction, CRealArray& t1s, CRealArray& t2s, double tol) override;

protected:
    using CCurvePair::CCurvePair;
    friend long GetCurvePair(CCurve*, CCurve*, int, CCurvePair*&);
};

// Two composites: each segment of the first against the whole second. Lists sorted as above.
class CCurveCompositeCompositeCurve : public CCurvePair
{
public:
    CCompositeCurve* First() const;
    CCompositeCurve* Second() const;
    long Intersect(CRealArray& t1s, CRealArray& t2s, double tol) override;
    long ProjIntersect(const C3Vector& direction, CRealArray& t1s, CRealArray& t2s, double tol) override;

protected:
    using CCurvePair::CCurvePair;
    friend long GetCurvePair(CCurve*, CCurve*, int, CCurvePair*&);
};

// The real crossings of two axis-aligned ellipses (x - x1)^2/a1^2 + (y - y1)^2/b1^2 = 1 and the same with
// index 2, in the plane z = 0.
void AxisAlignedEllipsesIntersect(double x1, double y1, double a1, double b1, double x2, double y2, double a2,
                                  double b2, std::vector<C3Point>& points);
