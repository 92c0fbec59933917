#pragma once

#include "orrery/algorithms/BoxGrid.h"
#include "orrery/kernel/Curve.h"
#include "orrery/kernel/Extents.h"
#include "orrery/kernel/GeoArray.h"

#include <cstdint>
#include <memory>
#include <vector>

class CBooleanPath;
class CJunction;
class CLine;
class CPathIndex;
class CPathList;
class CRay;

// One input curve (or one slice or split piece of it) inside the region engine: the curve, its box widened
// by the engine tolerance, the parameters at which it is still to be cut and the caller's id of the input
// curve. Owns the curve. Lives in exactly one path.
class CBooleanCurve : public CGeoObject
{
public:
    CBooleanCurve() = default;
    CBooleanCurve(CCurve* curve, double tol, int64_t id);
    CBooleanCurve(const CBooleanCurve&) = delete;
    CBooleanCurve& operator=(const CBooleanCurve&) = delete;
    ~CBooleanCurve() override;

    CCurve* Curve() const { return m_pCurve; }
    // Hands the curve to the caller (the output sink); the boolean curve is left empty.
    CCurve* DetachCurve();
    void SetCurve(CCurve* curve);
    // The curve as a line of the family (segment, ray, unbounded line), or null: known once, not asked of
    // the curve at every pair it is cut against.
    CLine* Line() const { return m_pLine; }
    const CExtents& Extents() const { return m_extents; }
    CRealArray& Splits() { return m_splits; }
    const CRealArray& Splits() const { return m_splits; }
    int64_t ID() const { return m_nID; }
    void SetID(int64_t id) { m_nID = id; }
    double Start() const { return m_pCurve->Start(); }
    double End() const { return m_pCurve->End(); }
    CURVETYPE Type() const { return m_pCurve->Type(); }
    // A point drawn as the kernel's RandomPoint draws it; refused only for a domain of no extent, so that
    // a short piece of a long edge can still be tested.
    long RandomPoint(double& t, C3Point& p) const;
    // The tolerance the box was widened by: within it, a point lies on the curve.
    double Tolerance() const { return m_dTol; }

    // The exact box of the curve widened by tol on all six bounds.
    void UpdateExtents(double tol);
    // Records a pending split at t unless it snaps to the split just below it (or to the first one).
    long RecordSplit(double t, double tol);
    // Cuts at t unless t lies within 1e-7 of an end of the domain.
    long GetNewCurve(double t, CCurve*& piece, int& kind, int& rotate);
    // The same with the margin of the ends given as a parameter step.
    long GetNewCurve(double t, double margin, CCurve*& piece, int& kind, int& rotate);
    // The parameter step at t that covers tol along the curve: a cut closer than that to an end cuts
    // nothing.
    double CutMargin(double t, double tol) const;
    long Split(int index, int lastIndex, double tol, int& kind, CBooleanCurve*& piece, int& pathClosed);
    // Brings the pending splits into the domain by whole periods after the domain moved.
    void UpdateIntersections();
    // A ray from a random point of the curve, turned 60 to 120 degrees to the left of the tangent; owned
    // by the caller.
    long CastRay(CRay*& ray) const;
    // The same ray, drawn in the same way, into a ray of the caller's.
    long CastRay(CRay& ray) const;

private:
    CCurve* m_pCurve = nullptr;
    CLine* m_pLine = nullptr;
    CExtents m_extents;
    CRealArray m_splits;
    int64_t m_nID = 0;
    double m_dTol = 0.0;
};

// The kernel's SnapParameter with the curve's speed measured in full: t becomes t0 (answer 1) when the
// stretch of the curve between them is no longer than tol.
int SnapCurveParameter(const CCurve* curve, double t0, double tol, double& t);

// Whether a point can be drawn on a domain from start to end (a finite domain of some extent).
bool CanDrawPoint(double start, double end);

// An owning list of boolean paths with an id and a box.
class CPathList : public CGeoObjectArray
{
public:
    CPathList() = default;
    CPathList(const CPathList&) = delete;
    CPathList& operator=(const CPathList&) = delete;
    ~CPathList() override = default;

    // Grows the buffer geometrically: engine lists reach tens of thousands of paths.
    long Add(CGeoObject* path) override;
    CBooleanPath* Path(int i) const;
    CBooleanPath* Pop();
    int64_t ID() const { return m_nID; }
    void SetID(int64_t id) { m_nID = id; }
    CExtents& Extents() { return m_extents; }
    // Every path's status back to 0.
    void Reset();
    void UpdateExtents(double tol);
    // The index of path, -1 when the list does not hold it.
    int Find(const CBooleanPath* path) const;
    // Detaches path from the list; 1 when it was there.
    int Detach(const CBooleanPath* path);

    long GetIntersections(CPathList* other, double tol);
    // The same for a list indexed by index: only paths near other are looked at; near receives them, in
    // list order.
    long GetIntersections(CPathList* other, double tol, const CPathIndex& index,
                          std::vector<CBooleanPath*>& near);
    long SplitAtIntersections(double tol);
    // SplitAtIntersections for the paths of this list named in paths (in list order), when no other path
    // of the list has a cut pending.
    long SplitPaths(const std::vector<CBooleanPath*>& paths, double tol);
    // Destroys the paths that lie within tol of one point on each axis (pieces shorter than the tolerance,
    // loops smaller than it): they are points at this tolerance, and a ray cast from one would take the
    // boundaries it touches for its own. Only the paths named in among are looked at, when given (they
    // are taken out of it); index is told first.
    void DropPoints(double tol, CPathIndex* index = nullptr, std::vector<CBooleanPath*>* among = nullptr);
    long GetArea(double& area) const;
    // Destroys every path whose status is neither operation nor 1.
    void UnionOrIntersect(int operation);
    // Destroys every path whose status is neither a nor b (telling index first, when given); the others
    // keep their order.
    void KeepStatuses(int a, int b, CPathIndex* index = nullptr);

    long Classify(CPathList& other);
    // The same with other indexed by otherIndex; the paths of other struck out (status 4) are added to
    // struck when it is given.
    long Classify(CPathList& other, const CPathIndex* otherIndex,
                  std::vector<CBooleanPath*>* struck = nullptr);
    // Classify for the paths named in near (in list order, this list indexed by index) as a walk of the
    // whole list would, taking every other path to be outside other: each is clear of other's box. The
    // random draws the other paths would have taken are skipped in their places.
    long ClassifyNear(CPathList& other, const std::vector<CBooleanPath*>& near, const CPathIndex& index);
    long UpdateInOrOut(CRay* ray, int& onPath, int& crossings);
    long Orient();
    int HitTest(const C3Point& p);

private:
    int64_t m_nID = 0;
    CExtents m_extents;
};

// A chain of boolean curves: a piece of an operand's boundary, an edge of the junction graph or an
// assembled loop. Owns its curves; the links to previous, next and twin paths and to the junctions only
// refer, and are kept symmetric.
class CBooleanPath : public CGeoObject
{
public:
    CBooleanPath() = default;
    CBooleanPath(int closed, int fillable, int64_t id);
    explicit CBooleanPath(CBooleanPath* model);
    CBooleanPath(const CBooleanPath&) = delete;
    CBooleanPath& operator=(const CBooleanPath&) = delete;
    ~CBooleanPath() override;

    CBooleanPath* Previous() const { return m_pPrevious; }
    CBooleanPath* Next() const { return m_pNext; }
    void LinkTo(CBooleanPath* p);
    void Unlink();
    // Clears the previous and next links on both sides, keeping the twin.
    void UnlinkChain();
    int Size() const { return m_curves.Size(); }
    CBooleanCurve* Curve(int i) const { return static_cast<CBooleanCurve*>(m_curves[i]); }
    CCurve* FirstCurve() const;
    CCurve* LastCurve() const;
    CGeoObjectArray& Curves()
    {
        Changed();
        return m_curves;
    }
    int Status() const { return m_nStatus; }
    void SetStatus(int s) { m_nStatus = s; }
    const CExtents& Extents() const { return m_extents; }
    void SetExtents(const CExtents& e) { m_extents = e; }
    CBooleanPath* Twin() const { return m_pTwin; }
    void SetTwin(CBooleanPath* twin);
    CJunction* EndJunction() const { return m_pEndJunction; }
    void SetEndJunction(CJunction* j) { m_pEndJunction = j; }
    CJunction* StartJunction() const { return m_pStartJunction; }
    void SetStartJunction(CJunction* j) { m_pStartJunction = j; }
    int Fillable() const { return m_bFillable; }
    void SetFillable(int f) { m_bFillable = f ? 1 : 0; }
    int Closed() const { return m_bClosed; }
    void SetClosed(int c) { m_bClosed = c ? 1 : 0; }
    int64_t ID() const { return m_nID; }
    void SetID(int64_t id) { m_nID = id; }

    int Available() const { return m_nStatus == 0 || m_nStatus == 1; }
    int Good() const { return m_nStatus == 1 || m_nStatus == 2; }
    int PathHead();
    void StrikeOut();

    long AcceptCurve(CCurve* curve, double tol, int64_t id);
    long Add(CBooleanCurve* curve);
    long Length(double& len) const;
    long GetEndPoints(C3Point& start, C3Point& end) const;
    int Bounded() const;
    long Reverse();
    void UpdateExtents(double tol);
    // The path's box as the union of its curves' boxes, as they stand.
    void RecomputeExtents();
    void Update(CExtents& box) const { box.Update(m_extents); }
    void WrapUp(double tol);

    long GetIntersections(CBooleanPath* other, double tol);
    long Split(double tol, CBooleanPath*& piece);
    // Split without finding this path's box again (the piece's is found).
    long SplitOnce(double tol, CBooleanPath*& piece);
    long TestForDuplicate(CBooleanPath* other, double tol, int& dup);
    long CreateTwin(double tol);
    void Append(CBooleanPath* other);
    int Closes(CBooleanPath* p) const;
    long AddClosedPath(CPathList& list, CBooleanPath*& current);
    long Extend(CBooleanPath* other);

    long Intercept(CRay* ray, int countOnPath, int& crossings, int& onPath);
    long Locate(CRay* ray, double& nearest, int& where);
    long Locate(CRay* ray, double& nearest, int& where, int& inside);
    long Classify(CPathList& other);
    long Orient(CPathList& list);
    long Orientation(int& sign) const;

private:
    // Whether a crossing at the end of curve index (at rayParam along the ray) is met again at the start of
    // the curve that follows it, so that it counts there and not twice.
    bool MetAgainAtJoint(CRay* ray, int index, double rayParam);
    // The index of the curve to cast the k-th ray attempt from.
    int CastOrder(int k) const;
    // The crossings of the ray with one curve after dropping joints and grazing hits.
    long CurveCrossings(CRay* ray, int index, int sameCount, CRealArray& rayParams, CRealArray& curveParams);
    long LocateImpl(CRay* ray, double& nearest, int& where, int* inside);
    friend class CPathList;
    // Orient, asking only the paths that index (of list) puts along each ray, when it is given.
    long OrientIn(CPathList& list, const CPathIndex* index, std::vector<CBooleanPath*>& found);
    // Classify against other, whose paths all lie in box (when given); index, when given, indexes other.
    long ClassifyIn(CPathList& other, const CExtents* box, const CPathIndex* index,
                    std::vector<CBooleanPath*>& found, std::vector<CBooleanPath*>* struck);

    // Marks the curves as changed, so that what is known of them is found again.
    void Changed() { ++m_nRevision; }
    // The grid of the curves' boxes that rays look up along a long path (null for a short one).
    const CBoxGrid* RayGrid() const;
    // The indices of the curves whose boxes the ray may meet, ascending.
    void CurvesAlong(CRay* ray, std::vector<int>& indices) const;

    CBooleanPath* m_pPrevious = nullptr;
    CBooleanPath* m_pNext = nullptr;
    CGeoObjectArray m_curves;
    long m_nRevision = 0;
    mutable std::unique_ptr<CBoxGrid> m_rayGrid;
    mutable long m_nGridRevision = -1;
    mutable long m_nRaysRevision = -1;
    mutable int m_nRays = 0;
    mutable int m_nLargest = 0;
    mutable long m_nLargestRevision = -1;
    int m_nStatus = 0;
    CExtents m_extents;
    CBooleanPath* m_pTwin = nullptr;
    CJunction* m_pEndJunction = nullptr;
    CJunction* m_pStartJunction = nullptr;
    int m_bFillable = 0;
    int m_bClosed = 0;
    int64_t m_nID = 0;
};

// A node of the junction graph: a point and the paths that start there (owned while they are listed).
class CJunction : public CGeoObject
{
public:
    CJunction() = default;
    explicit CJunction(const C3Point& p) : m_point(p) {}
    CJunction(const CJunction&) = delete;
    CJunction& operator=(const CJunction&) = delete;
    ~CJunction() override = default;

    const C3Point& Point() const { return m_point; }
    int Size() const { return m_paths.Size(); }
    CBooleanPath* Path(int i) const { return m_paths.Path(i); }
    CBooleanPath* Pop();
    CPathList& Paths() { return m_paths; }
    long Add(CBooleanPath* path);
    // Takes the path out of the list and unlinks it; the caller owns it afterwards.
    void Remove(CBooleanPath* path);

    // Chooses the right-angle continuation of incoming; 1 when a cycle has closed (incoming then names
    // the path from which it was entered).
    long Forward(CBooleanPath*& incoming, CBooleanPath*& chosen);
    // Continues path with its smoothest continuation here.
    long Extend(CBooleanPath* path);
    long YieldPaths(CPathList& list);

private:
    CPathList m_paths;
    C3Point m_point;
};

// Unit tangent of a curve at t from its point and first derivative.
long UnitTangent(const CCurve* curve, double t, C3Point& tangent);

// A unit direction in the xy plane at a random angle from the library's sequence.
C3Point RandomRayDirection();
