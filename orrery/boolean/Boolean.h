#pragma once

#include "orrery/algorithms/Progress.h"
#include "orrery/boolean/BooleanPath.h"
#include "orrery/boolean/PathIndex.h"
#include "orrery/boolean/ResultCheck.h"
#include "orrery/kernel/Sinks.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The region boolean engine: reads operands as paths of curves, cuts them at their mutual crossings,
// keeps the pieces the operation asks for and writes them as shapes into the caller's sink (not owned).
// Takes ownership of every curve handed to it. One thread per engine; the random sequence it reseeds is
// process-wide. An elliptical arc within t/8 of its chord, or of so large a radius that 4096 units of
// rounding of it exceed t while 64 chords hold it within t/8, is read as those chords (see
// ReadArcAsChords): evaluated about a centre far away, such an arc cannot be cut within the tolerance. A
// rational spline whose weights differ more than 64-fold is read in pieces that run about evenly along their
// parameters (AddSlice).
//
// Every result of an intersection, union or difference is checked before the caller's sink sees any of it
// (CResultCheck, ResultCheck.h), an empty one as any other. What it holds a result to, at the tolerance in
// force t (the caller's, raised where the coordinates cannot resolve it):
// - every written end meets the start of another curve within 2t on each axis, each start met once (those
//   met exactly first, then the nearest): a run of curves whose end comes back near its own start but not
//   onto it is not taken for a loop unless that start is left for it;
// - against the operands as the caller gave them (segments as read, elliptical arcs as chords straying from
//   them by at most s = max(t, 1e-9 of the operands' extent), other curves as chords halved until points at
//   a quarter, half and three quarters of each lie within s of the curve: sampled, not bounded), each ring
//   read by the even-odd rule, and the result's boundary flattened alike, a sweep over the whole plane finds
//   where the result's winding number w differs from e, 1 where the operation holds a point and 0 elsewhere:
//   - the local bound: where w differs from e, no point may lie far from every boundary of an operand or of
//     the result; the reach R is 4t, plus twice the largest stray a curve was flattened at where curves
//     were (s, or 4s, 16s... for a curve that needs more than 65,536 chords at s), plus 64 units of rounding
//     of the extent. Each gap between neighbouring chains of the sweep where w differs from e is looked at:
//     one no wider than 2R along the sweep's line passes, and so does one whose corners lie within R of one
//     of its two sides or within 2R of both together (distances to a segment are convex); any other is
//     halved in height down to R and crossed by a line in the middle of each part, every point of which
//     must lie within R of a boundary (segments in an index made when a line first needs it).
//     So a lost or added piece, a loop wound backwards or twice, an empty result of an operation that holds
//     something, is refused wherever some point of it lies farther than 1.5R from every boundary, whatever
//     its area;
//   - the total: the integral of |w - e| is at most 2t times the boundaries' length along the axes (the
//     operands' and the result's), plus twice the chords' stray along the curves and a tie along each curved
//     ring, plus rounding.
// What it does not hold: a difference that stays within 1.5R of the boundaries passes, however long (a
// boundary moved by up to R, a loop or a spike thinner than 2R lost or added, a crossing put up to R away);
// curves other than segments and arcs are compared through their sampled chords; and no decision of the
// engine is checked otherwise than through the result.
//
// Results of two operands can also be held to their partner operation (off by default;
// CheckPartnersByDefault, SetCheckPartners turn it on): when the second operand has been cut against the
// first and every piece has taken its side, and before any is dropped, the engine tallies its pieces
// (CPieceTally): their areas by operand and side, and one point on each with its side. The union and the
// intersection are faces of that one arrangement, so the partner's area (the intersection for a union or a
// difference, the union for an intersection) is a sum of the tally, and the written result is held to
// |A u B| + |A n B| = |A| + |B| or |A - B| = |A| - |A n B| within the total's band: a piece lost or doubled
// in cutting, or a loop lost or added in writing, breaks it. Sums of one arrangement cannot tell a piece put
// on the wrong side, so each piece's point that lies clear of the other operand's boundary (by 8t) is tested
// against that operand as read (even-odd: a ray along x over its runs in bands of height, or along y where a
// band lists many runs). A result that breaks either runs again as one that fails its check. Results of
// three or more operands, or of an operand cut against itself, are not held to the partners.
//
// A result that fails is not written. The operation runs again from the operands as read (kept for that:
// segments as their points, other curves as copies) on the robust path: snap rounding of the operands'
// vertices onto an integer grid, whole units of the grid counted from the operands' lower corner, the run
// taking place in those units next to the origin (where the coordinates resolve far finer than the grid),
// scaled by a power of two to about unit size where the operands measure less than 1/16 or more than 16
// (ReplayScale), and its result moved back; vertices closer than a unit become one and every decision is
// taken on points of the grid. Other curves are moved alike but not snapped. The grid's unit is t, then t/16
// and t/256 (each where the operands' extent, moved next to the origin, resolves it: at a coarse tolerance the
// engine's own answer, crossings of an operand with itself merged within t, may not close), then 4t, 16t and
// 64t; each run's result is held to the same check at t, not at the grid's unit (a coarse grid answers only
// where its result stays within those bounds), and in the checked mode to its partner on the same grid. When
// none passes, WrapUp answers RC_UNRESOLVED and writes nothing. The crossings themselves are not rounded onto
// the grid (the snapping is of the operands' vertices), and no decision is taken in exact arithmetic.
class CBoolean : public CGeoObject
{
public:
    CBoolean(int operation, double tol, CStorage* sink);
    CBoolean();
    CBoolean(const CBoolean&) = delete;
    CBoolean& operator=(const CBoolean&) = delete;
    ~CBoolean() override;

    virtual int Trim() { return 1; }
    virtual long NewPathIn(int closed, int fillable, int64_t id);
    virtual long AcceptCurve(CCurve* curve, int64_t id);
    virtual long Organize(int64_t id);
    virtual long Operate(int64_t id);
    virtual long AddPathToJunction(CBooleanPath* path, CJunction* junction);
    virtual long NewPathOut(CBooleanPath* path);
    virtual long WrapUp();
    virtual long Assemble(CGeoOperationContext* context);

    long EndPathIn();
    // For tests only: the next n engines made each turn one decision the wrong way, so that the check and
    // the run again can be seen at work: kSide, the side of one piece of a later operand (the first whose
    // side was found, with the pieces of its input path on its side); kLoopLost, a whole loop of the first
    // operand (the first that no crossing cut and that took a side) taken for the twin of another and
    // dropped. 0 turns it off.
    enum Fault
    {
        kSide,
        kLoopLost
    };
    static void FaultDecisionsForTests(int n, Fault kind = kSide);
    // For benchmarks only, to measure what the check and its tape cost: off, engines made from now on
    // write their results unchecked. On by default.
    static void CheckResultsForBenchmarks(bool on);
    // Whether engines made from now on hold two operands' results to their partner operation's area and
    // test the sides their pieces took (see above). On by default; SetCheckPartners sets it for one engine
    // (before its operands are read).
    static void CheckPartnersByDefault(bool on);
    void SetCheckPartners(bool on);
    long ConstructGraph(CGeoOperationContext* context);
    long CreateShape(int64_t id, int a, int b, CPathList& list, CStorage* sink);
    CJunction* GetJunction(const C3Point& p);
    // The first point written out within the tolerance of p (on each axis), or p itself, remembered.
    C3Point SharedPoint(const C3Point& p);
    // The start and end point each curve of path is written with (see CreateShape).
    long PathJoints(CBooleanPath* path, std::vector<C3Point>& starts, std::vector<C3Point>& ends);
    long Process(int classify);
    CJunction* Junction(int i) const { return static_cast<CJunction*>(m_junctions[i]); }
    int JunctionCount() const { return m_junctions.Size(); }
    int EmptyIntersection();
    long GetArea(double& area);
    void Purge();
    double RealisticTolerance() const;
    // The least tolerance the operands' coordinates can resolve: 16 units of rounding (DBL_EPSILON) of the
    // largest coordinate read so far. A caller's tolerance below it is raised to it when each operand is
    // organized (by the engines that cut; the fragment family also when it wraps up or looks for frames),
    // and the pieces read before are given it too, so that every comparison within the tolerance means the
    // same at every offset and size. Operands whose extent that least tolerance takes more than 1e-4 of (a
    // few thousand units of rounding across) are refused: RC_BAD_INPUT.
    double ResolvableTolerance() const;
    long RaiseTolerance();
    void SetID(int64_t id) { m_nID = id; }
    int64_t ID() const { return m_nID; }
    double Tolerance() const { return m_dTol; }
    // Whether the caller's tolerance was raised to what the coordinates resolve (Tolerance() is then the
    // one the result was computed and checked at).
    bool ToleranceRaised() const { return m_bToleranceRaised; }

    CPathList& FirstList() { return m_first; }
    CPathList& SecondList() { return m_second; }
    CPathList& ThirdList() { return m_third; }
    CPathList* CurrentList() const { return m_pCurrentList; }
    CBooleanPath* CurrentPath() const { return m_pCurrentPath; }
    const CExtents& InputExtents() const { return m_inputBox; }

protected:
    // Destroys the open path, if any.
    void DropCurrentPath();
    // Adds a slice of a curve read to the open path, taking it: a rational spline of very uneven weights in
    // pieces that run about evenly along their parameters (see UnevenCuts), any other curve whole.
    long AddSlice(CCurve* slice, int64_t id);
    // Reads a flat elliptical arc whose chords stray little from it as those chords (see the definition);
    // RC_NO_RESULT for any other curve, which is read as it is.
    long ReadArcAsChords(const CCurve* curve, int64_t id);
    // Takes the curve whole into the open path (engines that do not cut).
    long AcceptWholeCurve(CCurve* curve, int64_t id);
    // The lists of paths the engine holds besides the first, second and third and the current list.
    virtual void OtherLists(std::vector<CPathList*>&) const {}
    // An engine of the same operation at tol writing into sink, for a run again (checked engines).
    virtual CBoolean* NewAttempt(double tol, CStorage* sink) const;
    // The result as the engine makes it, written into m_pSink.
    long WriteResult();
    // Notes the end of an operand on the tape and, once it is organized, its measures.
    void TapeOperand(int64_t id);
    void MeasureOperand(const CPathList& list);
    // Turns one decision the wrong way when this engine was picked by FaultDecisionsForTests.
    void FaultDecision();
    // The operation run again on the robust path, after a result that failed its check.
    long RunAgain(CStorage* sink);
    // The power of two a run again on a grid scales the operands by, next to the origin, so that they
    // measure between 1/2 and 1 there (1 where they already measure between 1/16 and 16): the kernel's
    // searches stop at distances and speeds of fixed size, which a drawing of 1e-7 lies wholly within.
    double ReplayScale() const;
    // Reads the tape into engine (on a grid of *grid next to the origin and scaled by ReplayScale, or as
    // read where grid is null) and wraps it up into out, moved back.
    long Replay(CBoolean& engine, const double* grid, CHeldResult& out) const;
    // Why a result of area and reach fails against the partner operation tallied by the engine that wrote
    // it, at tol (and a grid of snap); null when it passes or partners are not checked.
    const char* CheckPartner(double area, double reach, const CPieceTally* tally, double tol,
                             double snap) const;
    // Why the result fails its check at tol, null when it passes; its area (where partners are checked) and
    // reach when it passes.
    const char* Check(const CHeldResult& result, double tol, double& area, double& reach) const;
    // Tallies the pieces of the first and the third list as they stand after a merge (the first merge only).
    void TallyPieces();

    // The operands as read, for the check and the run again; null for engines that do not check.
    std::unique_ptr<CBooleanTape> m_tape;
    int m_bFaulty = 0;
    Fault m_nFault = kSide;
    bool m_bCheckPartners = false;
    // The pieces of the first merge, where partners are checked (engines run again keep one too).
    std::unique_ptr<CPieceTally> m_tally;
    int m_nMerges = 0;

    CPathList m_first;
    CPathList m_second;
    CPathList m_third;
    CBooleanPath* m_pCurrentPath = nullptr;
    CPathList* m_pCurrentList = nullptr;
    CGeoObjectArray m_junctions;
    int m_nOperation = 0;
    double m_dTol = 0.0;
    bool m_bToleranceRaised = false;
    CExtents m_inputBox;
    int64_t m_nID = 0;
    int m_bEmpty = 0;
    CStorage* m_pSink = nullptr;
    // Whether the first list's paths outside a later operand are kept (union, difference).
    int m_bFarKept = 0;
    // The first list's paths by place, kept while later operands are merged into a long first list.
    CPathIndex m_firstIndex;
    // From this many paths on, the first list is indexed (below it, walking the list costs less).
    int m_nIndexFrom = 64;
    // After an indexed merge that classified only the paths near the operand: those paths (the others
    // are outside it and keep status 0).
    std::vector<CBooleanPath*> m_touched;
    int m_bTouchedOnly = 0;

    // Destroys the first list's paths whose status is neither a nor b, keeping the index in step.
    void KeepFirst(int a, int b);
    // Moves every path of the third list to the end of the first, keeping the index in step.
    long MoveThirdToFirst();
    // Every status of the first list back to 0.
    void ResetFirst();
    // Drops the index and what the last indexed merge noted, when the first list is changed otherwise.
    void ForgetFirstIndex();

private:
    long ProcessIndexed();
    // Into list order, each path once (paths of the indexed first list).
    void SortByPosition(std::vector<CBooleanPath*>& paths) const;

    // Junction indices by grid cell of the tolerance's size, so that finding the first junction near a
    // point looks at the few cells around it instead of every junction.
    std::unordered_map<uint64_t, std::vector<int>> m_junctionCells;
    // The end points written so far in order, chained by grid cell of twice the tolerance's size (the
    // head is the last point of a cell, each point names the one before it in its cell).
    std::vector<C3Point> m_sharedPoints;
    std::vector<int> m_sharedNext;
    std::unordered_map<uint64_t, int> m_sharedHead;
    // Points that a written path's first or last straight piece is to start or end at instead of its own,
    // so that it meets the other ends it lies next to as one point (see JoinLooseEnds).
    std::unordered_map<const CBooleanPath*, C3Point> m_startAt, m_endAt;
    // Spurs left by such pieces, not written.
    std::unordered_set<const CBooleanPath*> m_unwritten;
    // Writes a path whose curves are all straight pieces over finite domains (CreateShape with shared
    // points), in one walk along it.
    long WriteStraightPath(CBooleanPath* path, CStorage* sink);
    // Gathers the ends of the list's paths that lie within the tolerance of one another into one point, drops
    // pieces of a few tolerances that lead nowhere, and pairs ends that meet no other path, nearest first,
    // within a few tolerances: the stretch of boundary between them was a piece too short to tell where it
    // lies.
    void JoinLooseEnds(CPathList& list);
};

// Subtracts the second and later operands from the first.
class CSubtract : public CBoolean
{
public:
    CSubtract(double tol, CStorage* sink);
    long Operate(int64_t id) override;

protected:
    CBoolean* NewAttempt(double tol, CStorage* sink) const override;
};

// Gathers paths (open or closed, whole curves) and writes them out as one shape.
class CCombine : public CBoolean
{
public:
    explicit CCombine(CStorage* sink);
    CCombine();
    int Trim() override { return 0; }
    long NewPathIn(int closed, int fillable, int64_t id) override;
    long AcceptCurve(CCurve* curve, int64_t id) override;
    long Operate(int64_t) override { return RC_SUCCESS; }
    long NewPathOut(CBooleanPath* path) override;
    long WrapUp() override;
};

// RC_BAD_INPUT for a curve with a NaN coordinate, or an infinite one on a bounded curve: such curves would
// poison every box and crossing count of the engine; for one with a coordinate beyond 1e150, whose square
// would overflow; and for a periodic curve (an arc) whose domain runs around more than twice.
long CheckInputCurve(CCurve* curve);
