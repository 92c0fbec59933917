#pragma once

#include "orrery/algorithms/BoxChains.h"
#include "orrery/algorithms/BoxGrid.h"
#include "orrery/kernel/Curve.h"
#include "orrery/kernel/Extents.h"
#include "orrery/kernel/GeoArray.h"
#include "orrery/kernel/Line.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

class CBooleanPath;
class CJunction;
class CPathIndex;
class CPathList;
class CRay;

// A straight piece with a bounded domain as the box and joint tests read it: origin, velocity and domain.
struct CBoundLine
{
    C3Point o, v;
    double s = 0.0, e = 0.0;
    bool straight = false;
};

// One input curve (or one slice or split piece of it) inside the region engine: the curve, its box widened
// by the engine tolerance, the parameters at which it is still to be cut and the caller's id of the input
// curve. Owns the curve. Lives in exactly one path.
class CBooleanCurve final : public CGeoObject
{
public:
    CBooleanCurve() = default;
    CBooleanCurve(CCurve* curve, double tol, int64_t id);
    // The piece a segment is read as: the unbounded line over 0 to 1 that slicing the segment gives, kept
    // in the boolean curve itself rather than on the heap of its own. segment is a plain segment (its second
    // point an end, not a direction).
    CBooleanCurve(const CLine& segment, double tol, int64_t id);
    // The same piece from the segment's start and its step to the end.
    CBooleanCurve(const C3Point& origin, const C3Point& velocity, double tol, int64_t id);
    CBooleanCurve(const CBooleanCurve&) = delete;
    CBooleanCurve& operator=(const CBooleanCurve&) = delete;
    ~CBooleanCurve() override;

    // Boolean curves come and go by the hundred thousand with a large operand: they are carved from slabs
    // of their thread in the order they are made, and a slab goes back to the heap once all of its curves
    // have gone.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, const std::nothrow_t&) noexcept;

    // Curves let go of one after another (a path's, as it is written or destroyed): their slabs are told
    // once for each run of curves in the same slab rather than once for each curve.
    class Batch
    {
    public:
        Batch() = default;
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        ~Batch() { Flush(); }
        void Flush();

    private:
        friend class CBooleanCurve;
        friend class CBooleanPath;
        void* m_pSlab = nullptr;
        int64_t m_nCount = 0;
    };
    // delete curve, its slab told through batch.
    static void Destroy(CBooleanCurve* curve, Batch& batch);

    CCurve* Curve() const { return m_pCurve; }
    // Hands the curve to the caller (the output sink), a copy on the heap when it is kept inside; the
    // boolean curve is left empty.
    CCurve* DetachCurve();
    // Lets the curve go; the boolean curve is left empty.
    void DropCurve();
    // Takes a curve (or the one kept inside again) after the former one was detached or dropped.
    void SetCurve(CCurve* curve);
    // The curve as a line of the family (segment, ray, unbounded line), or null: known once, not asked of
    // the curve at every pair it is cut against.
    CLine* Line() const { return m_pLine; }
    const CExtents& Extents() const { return m_extents; }
    // The pending splits, made on first use: most curves never hold any.
    CRealArray& Splits();
    const CRealArray& Splits() const;
    int SplitCount() const { return m_pSplits ? m_pSplits->Size() : 0; }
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
    // A new tolerance, the box widened by it.
    void SetTolerance(double tol)
    {
        m_dTol = tol;
        UpdateExtents(tol);
    }
    // A straight piece's origin, velocity and domain; false for a piece that is not straight or not bounded.
    bool BoundedLine(C3Point& origin, C3Point& velocity, double& start, double& end) const;
    bool BoundedLine(CBoundLine& line) const
    {
        if (Inside())
        {
            // The segment kept inside, the common piece, read in place: its domain is finite.
            line.s = m_line.CUnboundedLine::Start();
            line.e = m_line.CUnboundedLine::End();
            line.o = m_line.StartPoint();
            line.v = m_line.EndPoint();
            return line.straight = std::isfinite(line.s) && std::isfinite(line.e);
        }
        return line.straight = BoundedLine(line.o, line.v, line.s, line.e);
    }
    // Whether the curve is a line of the family over a finite domain; the line kept inside is asked
    // without a virtual call.
    bool Straight() const
    {
        if (Inside())
            return std::isfinite(m_line.CUnboundedLine::Start()) &&
                   std::isfinite(m_line.CUnboundedLine::End());
        return m_pLine && std::isfinite(m_pLine->Start()) && std::isfinite(m_pLine->End());
    }
    // The curve's points at the start and at the end of its domain, as Evaluate gives them; those of the
    // line kept inside are found in place (written pieces are joined by the hundred thousand).
    long EndPoints(C3Point& start, C3Point& end) const
    {
        if (!Inside())
            return CurveEndPoints(start, end);
        const double s = m_line.CUnboundedLine::Start(), e = m_line.CUnboundedLine::End();
        if (std::isinf(s) || std::isinf(e))
            return RC_BAD_INPUT;
        start = m_line.StartPoint() + m_line.EndPoint() * s;
        end = m_line.StartPoint() + m_line.EndPoint() * e;
        return RC_SUCCESS;
    }
    // Records a pending split at t unless it snaps to the split just below it (or to the first one).
    long RecordSplit(double t, double tol);
    // Cuts at t unless t lies within 1e-7 of an end of the domain.
    long GetNewCurve(double t, CCurve*& piece, int& kind, int& rotate);
    // The same with the margin of the ends given as a parameter step.
    long GetNewCurve(double t, double margin, CCurve*& piece, int& kind, int& rotate);
    // The parameter step at t that covers tol along the curve: a cut closer than that to an end cuts
    // nothing.
    double CutMargin(double t, double tol) const;
    // How far the parameter runs around once: the period of a closed periodic curve, else its span.
    double Turn() const;
    long Split(int index, int lastIndex, double tol, int& kind, CBooleanCurve*& piece, int& pathClosed);
    // Brings the pending splits into the domain by whole periods after the domain moved.
    void UpdateIntersections();
    // A ray from a random point of the curve, turned 60 to 120 degrees to the left of the tangent; owned
    // by the caller.
    long CastRay(CRay*& ray) const;
    // The same ray, drawn in the same way, into a ray of the caller's.
    long CastRay(CRay& ray) const;

private:
    bool Inside() const { return m_pCurve == &m_line; }
    // EndPoints for a curve not kept inside, asked of the curve.
    long CurveEndPoints(C3Point& start, C3Point& end) const;

    // What letting a written or dropped curve go, or meeting it with a ray, reads comes first, so that it
    // lies on the curve's first cache lines together with the line kept inside.
    CCurve* m_pCurve = nullptr;
    CLine* m_pLine = nullptr;
    std::unique_ptr<CRealArray> m_pSplits;
    int64_t m_nID = 0;
    double m_dTol = 0.0;
    CUnboundedLine m_line;
    CExtents m_extents;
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
    // Destroys the loops of straight pieces thinner than tol (their area at most tol times half their
    // length): every point of such a loop lies within about the tolerance of its other side, so that it
    // bounds nothing the tolerance can tell, and its area is within the tolerance band of none.
    void DropSlivers(double tol);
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
    // The same for a ray cast from the path from: a path the ray starts on is struck out only where it lies
    // along from (see CBooleanPath::InterceptFrom).
    long UpdateInOrOut(CRay* ray, int& onPath, int& crossings, const CBooleanPath* from);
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
    // Curve i, made first when it is a segment read and not asked for since.
    CBooleanCurve* Curve(int i) const
    {
        CGeoObject* item = m_curves[i];
        if (reinterpret_cast<uintptr_t>(item) & kUnmade) [[unlikely]]
            return MakeCurve(i);
        return static_cast<CBooleanCurve*>(item);
    }
    // Curve i's ends as CBooleanCurve::EndPoints gives them, and its id, without making a segment read
    // into its curve.
    long CurveEndPoints(int i, C3Point& start, C3Point& end) const
    {
        if (const SegmentRecord* r = RecordOf(m_curves[i]))
        {
            start = r->o + r->v * 0.0;
            end = r->o + r->v * 1.0;
            return RC_SUCCESS;
        }
        return Curve(i)->EndPoints(start, end);
    }
    // Curve i's box and straight line (BoundedLine's answer), the same without making a segment read.
    CExtents CurveExtents(int i) const;
    // Curve i's box in x and y, the bounds of CurveExtents.
    CBoxGrid::Box CurveBox(int i) const
    {
        if (const SegmentRecord* r = RecordOf(m_curves[i]))
        {
            const C3Point a = r->o + r->v * 0.0, b = r->o + r->v * 1.0;
            return {std::min(a.x, b.x) - r->tol, std::min(a.y, b.y) - r->tol, std::max(a.x, b.x) + r->tol,
                    std::max(a.y, b.y) + r->tol};
        }
        const CExtents& e = Curve(i)->Extents();
        return {e.MinX(), e.MinY(), e.MaxX(), e.MaxY()};
    }
    bool CurveLine(int i, CBoundLine& line) const;
    // Whether curve i is made (false for a segment read and not asked for since).
    bool CurveMade(int i) const { return !RecordOf(m_curves[i]); }
    // CurveLine for a segment read whose curve is not made; false for a curve.
    bool UnmadeLine(int i, CBoundLine& line) const
    {
        const SegmentRecord* r = RecordOf(m_curves[i]);
        if (r)
            RecordLine(*r, line);
        return r != nullptr;
    }
    int64_t CurveID(int i) const
    {
        if (const SegmentRecord* r = RecordOf(m_curves[i]))
            return r->id;
        return Curve(i)->ID();
    }
    CCurve* FirstCurve() const;
    CCurve* LastCurve() const;
    // The array itself, every curve made first: its caller reads and changes the curves as objects.
    CGeoObjectArray& Curves()
    {
        for (int i = 0; i < Size(); ++i)
            Curve(i);
        Changed();
        Forget();
        return m_curves;
    }
    // The curves' boxes in x and y, in path order, kept beside the curves so that a search along the path
    // reads one array instead of visiting every curve.
    const std::vector<CBoxGrid::Box>& CurveBoxes() const;
    // The chains of the curves' boxes (null for a short path), kept until the curves change.
    const CBoxChains* CurveChains() const { return RayChains(); }
    // Whether curve i is straight (a line of the family).
    bool StraightCurve(int i) const
    {
        if (!m_bSummary)
            Summarize();
        return (m_facts[static_cast<size_t>(i)].flags & kLineCurve) != 0;
    }
    // Whether the summary, as it stands, says that every curve is a line over a finite domain (false
    // without a summary to ask).
    bool KnownStraight() const
    {
        if (!m_bSummary)
            return false;
        for (const CurveFacts& f : m_facts)
            if (!(f.flags & kBoundedLine))
                return false;
        return true;
    }
    // Whether a point can be drawn on curve i (a finite domain of some extent).
    bool DrawableCurve(int i) const;
    // Whether the joint of curve i with the next one (the first, for the last) is all the two straight
    // pieces can have in common: their ends within tol and no turn back along each other.
    bool PlainJoint(int i, double tol) const
    {
        if (i + 1 < Size())
        {
            if (!m_bSummary || !m_bJoints)
                Summarize();
            const CurveFacts& f = m_facts[static_cast<size_t>(i)];
            return (f.flags & kSmoothJoint) && f.joint <= tol;
        }
        return LastJointPlain(tol);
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
    // Add for a segment just read (the line over 0 to 1 kept inside the curve): what the summary holds of
    // it is known without asking the curve, since a large operand is read by the hundred thousand.
    long AddSegment(CBooleanCurve* curve);
    // A segment read: its boolean curve made (with tol and id) and added as AddSegment adds it, in one call;
    // RC_NO_MEMORY when the curve cannot be made.
    long ReadSegment(const CLine& segment, double tol, int64_t id);
    // Chains the curves' boxes as they are added from now on, for an empty path about to be read, so
    // that its first search does not chain them again.
    void ChainAsRead();
    long Length(double& len) const;
    long GetEndPoints(C3Point& start, C3Point& end) const;
    int Bounded() const;
    long Reverse();
    void UpdateExtents(double tol);
    // Every curve's tolerance (and box) set to tol, the path's box found again.
    void SetTolerance(double tol);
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
    // Destroys curve i once it has been written, while it is at hand, leaving its place empty: the path is
    // only to be destroyed afterwards.
    void DropWrittenCurve(int i)
    {
        CBooleanCurve::Batch batch;
        DropWrittenCurve(i, batch);
    }
    void DropWrittenCurve(int i, CBooleanCurve::Batch& batch)
    {
        DestroyItem(m_curves.GetData()[i], batch);
        m_curves.GetData()[i] = nullptr;
    }

    // Records a split of curve i at t (CBooleanCurve::RecordSplit): splits of a path's curves are recorded
    // through the path, which notes which curves hold any.
    long RecordSplit(int i, double t, double tol)
    {
        NoteSplit(i);
        return Curve(i)->RecordSplit(t, tol);
    }
    // Whether any curve may hold a pending split: read from the summary while it stands, so that the curves
    // of a long path with nothing to cut are not visited.
    bool MayHoldSplits() const;
    // Notes that curve i may have been given splits.
    void NoteSplit(int i)
    {
        if (m_bSummary)
            m_facts[static_cast<size_t>(i)].flags |= kSplits;
    }

    long Intercept(CRay* ray, int countOnPath, int& crossings, int& onPath);
    // With plainStart, crossings where the ray starts count as any other, when they lie ahead on the ray.
    long Intercept(CRay* ray, int countOnPath, bool plainStart, int& crossings, int& onPath);
    // Intercept for a ray cast from the path from (none: as Intercept): the ray starting on this path sets
    // onPath only where the two lie along each other within the tolerance; elsewhere that crossing counts
    // as any other.
    long InterceptFrom(CRay* ray, const CBooleanPath* from, int& crossings, int& onPath);
    // While a list is classified against this path's list: the box and largest tolerance of the pieces
    // joined end to end with it into whole loops, so that a ray starting clear of that box passes over all
    // of them (their crossings are even in number). Cleared when the pass ends (CLoopGroups).
    void SetLoopGroup(const CExtents& box, double tol)
    {
        m_loopBox = box;
        m_dLoopGroupTol = tol;
        m_bLoopGroup = true;
    }
    void ClearLoopGroup() { m_bLoopGroup = false; }
    // Where the path stood in its list when a pass of rays across the list began.
    void SetPassPlace(int place) { m_nPassPlace = place; }
    int PassPlace() const { return m_nPassPlace; }
    // Whether a ray tells nothing about this path's side: it is a whole loop, or one of a marked group, that
    // the ray starts clearly outside the box of.
    bool PassedOver(const CRay* ray) const;
    long Locate(CRay* ray, double& nearest, int& where);
    long Locate(CRay* ray, double& nearest, int& where, int& inside);
    long Classify(CPathList& other);
    long Orient(CPathList& list);
    long Orientation(int& sign) const;
    // The signed area (counter-clockwise positive) of a closed path of bounded straight pieces, and when
    // asked its length measured along the axes (|dx| + |dy|, between its length and 1.42 times that); false
    // for any other path.
    bool StraightLoopArea(double& area, double* length) const;

private:
    // Whether a crossing at the end of curve index (at rayParam along the ray) is met again at the start of
    // the curve that follows it, so that it counts there and not twice.
    bool MetAgainAtJoint(CRay* ray, int index, double rayParam);
    // The index of the curve to cast the k-th ray attempt from.
    int CastOrder(int k) const;
    // The crossings of the ray with one curve after dropping joints and grazing hits.
    // boxMet: the ray is known to meet the curve's box.
    long CurveCrossings(CRay* ray, int index, int sameCount, CRealArray& rayParams, CRealArray& curveParams,
                        bool boxMet = false);
    long LocateImpl(CRay* ray, double& nearest, int& where, int* inside);
    friend class CPathList;
    // Orient, asking only the paths that index (of list) puts along each ray, when it is given.
    long OrientIn(CPathList& list, const CPathIndex* index, std::vector<CBooleanPath*>& found);
    // Classify against other, whose paths all lie in box (when given); index, when given, indexes other.
    long ClassifyIn(CPathList& other, const CExtents* box, const CPathIndex* index,
                    std::vector<CBooleanPath*>& found, std::vector<CBooleanPath*>* struck);

    // A segment read is kept as its origin, its step to the end, its id and tolerance until its boolean
    // curve is asked for: most of a large operand's segments are only boxed, joined and written, never cut.
    // It lies in the curve slabs, and its place among the curves holds its address with kUnmade set.
    struct SegmentRecord
    {
        C3Point o, v;
        int64_t id;
        double tol;
    };
    static constexpr uintptr_t kUnmade = 1;
    static SegmentRecord* RecordOf(CGeoObject* item)
    {
        const uintptr_t bits = reinterpret_cast<uintptr_t>(item);
        return (bits & kUnmade) ? reinterpret_cast<SegmentRecord*>(bits & ~kUnmade) : nullptr;
    }
    // Makes the boolean curve of the segment read at i and puts it in its place; throws std::bad_alloc
    // when it cannot be made (the engine's entry points turn that into RC_NO_MEMORY).
    CBooleanCurve* MakeCurve(int i) const;
    // Lets a curve or a segment read go, its slab told through batch.
    static void DestroyItem(CGeoObject* item, CBooleanCurve::Batch& batch);
    // AddSegment's work for a straight piece over 0 to 1 with box e, item being its curve or its record.
    long AppendSegment(CGeoObject* item, const CExtents& e, const CBoundLine& line);
    // Add for a curve or a segment read (moved from another path), the segment's curve not made.
    long AddItem(CGeoObject* item);
    // The straight line of a segment read, as its curve's BoundedLine gives it; of item i, either kind.
    static void RecordLine(const SegmentRecord& r, CBoundLine& line);

    // Marks the curves as changed, so that what is known of them is found again.
    void Changed() { ++m_nRevision; }

    // What the searches read of each curve besides its box in x and y.
    struct CurveFacts
    {
        double z0 = 0.0, z1 = 0.0;
        // The distance from the curve's end to the next curve's start, when both are straight and bounded
        // and do not turn back along each other (flag kSmoothJoint).
        double joint = 0.0;
        unsigned char flags = 0;
    };
    // kSplits: the curve may hold splits (it surely holds none without it), so that a split need not visit
    // every curve of a long path.
    static constexpr unsigned char kLineCurve = 1, kBoundedLine = 2, kDrawable = 4, kSmoothJoint = 8,
                                   kSplits = 16;
    // PlainJoint for the last curve and the first, asked of the two curves.
    bool LastJointPlain(double tol) const;
    // Drops the summary: it is found again from the curves when next asked for.
    void Forget() const
    {
        m_bSummary = false;
        m_bJoints = false;
    }
    // The summary as it stands, found again from the curves when it was dropped.
    void Summarize() const;
    // Appends the facts of the last curve, just added.
    void SummarizeLast();
    // Appends a curve's box and facts to the summary, with its joint to the curve before it.
    void AppendFacts(const CBoxGrid::Box& box, const CurveFacts& f, const CBoundLine& line);
    // The facts and box of curve i as it stands, in place.
    void Resummarize(int i);
    // CurveFactsOf's facts of a segment read, whose curve's box is e.
    static CurveFacts RecordFacts(const CExtents& e);
    // The facts of one curve but its joint, and its straight line when it is one.
    static void CurveFactsOf(const CBooleanCurve* c, CBoundLine& line, CurveFacts& f);
    // The joint facts between two straight pieces.
    static void JointFacts(const CBoundLine& a, const CBoundLine& b, CurveFacts& f);
    // Moves the curves first..first + count - 1 of from to the end of this path, with their facts.
    long TakeCurves(CBooleanPath* from, int first, int count);
    // Lets every curve go (to another owner) and empties the summary.
    void LetCurvesGo();
    // The grid of the curves' boxes that rays look up along a long path (null for a short one).
    const CBoxGrid* RayGrid() const;
    // The chains of the curves' boxes that rays look at before there is a grid (null for a short path).
    const CBoxChains* RayChains() const;
    // The indices of the curves whose boxes the ray may meet, ascending.
    void CurvesAlong(CRay* ray, std::vector<int>& indices) const;

    CBooleanPath* m_pPrevious = nullptr;
    CBooleanPath* m_pNext = nullptr;
    CGeoObjectArray m_curves;
    mutable long m_nRevision = 0;
    mutable std::vector<CBoxGrid::Box> m_boxes;
    mutable std::vector<CurveFacts> m_facts;
    // Whether m_boxes and m_facts describe the curves; whether their joint facts do, and m_lastLine the last
    // curve.
    mutable bool m_bSummary = true;
    mutable bool m_bJoints = true;
    mutable CBoundLine m_lastLine;
    mutable std::unique_ptr<CBoxGrid> m_rayGrid;
    mutable long m_nGridRevision = -1;
    mutable std::unique_ptr<CBoxChains> m_rayChains;
    mutable long m_nChainsRevision = -1;
    mutable long m_nRaysRevision = -1;
    mutable int m_nRays = 0;
    mutable int m_nLargest = 0;
    mutable long m_nLargestRevision = -1;
    // StraightLoopArea's answer while the curves stand as they were (revision and count).
    mutable double m_dLoopArea = 0.0;
    mutable double m_dLoopReach = 0.0;
    mutable long m_nLoopRevision = -1;
    mutable int m_nLoopSize = -1;
    mutable bool m_bLoopStraight = false;
    mutable C3Point m_loopOrigin;
    int m_nStatus = 0;
    CExtents m_extents;
    CBooleanPath* m_pTwin = nullptr;
    CJunction* m_pEndJunction = nullptr;
    CJunction* m_pStartJunction = nullptr;
    int m_bFillable = 0;
    int m_bClosed = 0;
    int64_t m_nID = 0;
    CExtents m_loopBox;
    double m_dLoopGroupTol = 0.0;
    bool m_bLoopGroup = false;
    int m_nPassPlace = 0;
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
