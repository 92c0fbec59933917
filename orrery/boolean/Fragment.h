#pragma once

#include "orrery/boolean/Boolean.h"

// Breaks a set of curves into closed loops and sorts them into shapes (an outer loop followed by the loops
// inside it); also answers which loops surround a picked point and finds rectangular frames. Owns its
// groups and shapes; the picked, inside and unlocated lists only refer to paths of its other lists.
// A tolerance finer than the coordinates resolve is raised, not used: Organize, Operate, WrapUp,
// WrapUpWithPick and IdentifyFrames (and the trim's and the join's) raise it for every path read so far as
// the region engine does (CBoolean::ResolvableTolerance), and refuse with RC_BAD_INPUT curves only a few
// thousand units of rounding across.
class CFragment : public CBoolean
{
public:
    CFragment(double tol, CStorage* sink);
    CFragment();
    ~CFragment() override;

    long NewPathIn(int closed, int fillable, int64_t id) override;
    long Organize(int64_t id) override;
    long Operate(int64_t id) override;
    long AddPathToJunction(CBooleanPath* path, CJunction* junction) override;
    long WrapUp() override;
    virtual long ProduceResults();

    int ShapArraySize() const { return m_shapes.Size(); }
    CPathList* Shape(int i) const { return static_cast<CPathList*>(m_shapes[i]); }
    CBooleanPath* ShapeBoundary(int i) const;
    CPathList& Picked() { return m_picked; }
    CPathList& Inside() { return m_inside; }
    CPathList& Unlocated() { return m_unlocated; }
    int GroupCount() const { return m_groups.Size(); }
    CPathList* Group(int i) const { return static_cast<CPathList*>(m_groups[i]); }

    long GraphAndAssemble(CGeoOperationContext* context);
    long CreateTwins(CGeoOperationContext* context);
    long SortOut();
    long Locate(CBooleanPath* path);
    int GetPickedPathNum(const C3Point& point);
    long PreSort();
    long WrapUpWithPick();
    long CotinueWrapUpWithPick(const C3Point& point);
    void SetIsDoingReactorUpdate(bool on);

    long NewGroupIn(int64_t id);
    long EndGroupIn();
    long GroupExtends(int64_t id, CExtents& box);
    long GroupInfo(CGeoObjectArray& out);
    void SetPathID(CPathList* list);
    long IdentifyFrames(CGeoOperationContext* context, double duplicateTol, double minRatio);
    long FilterCandidate(double duplicateTol, double minRatio);
    long SortCandidate(CGeoOperationContext* context);
    void SortPathList(CPathList* list);

protected:
    // Empties the referring lists without destroying what they refer to.
    void ClearReferences();
    void OtherLists(std::vector<CPathList*>& lists) const override;

    CGeoObjectArray m_groups;
    CPathList m_picked;
    CPathList m_inside;
    CGeoObjectArray m_shapes;
    CPathList m_unlocated;
};

// Writes only the shape under the pick point (not owned; null for none).
class CDrawRegion : public CFragment
{
public:
    CDrawRegion(double tol, CStorage* sink, C3Point* pick);
    CDrawRegion();
    long ProduceResults() override;

private:
    C3Point* m_pPick = nullptr;
};

// Cuts every batch against the batches before it and writes every bounded piece as a shape of its own.
// The pending batch is the engine's current list, owned by the trim; stored batches live in the shapes.
class CTrim : public CFragment
{
public:
    CTrim(double tol, CStorage* sink);
    ~CTrim() override;
    long NewPathIn(int closed, int fillable, int64_t id) override;
    long Operate(int64_t id) override;
    long NewPathOut(CBooleanPath*) override { return m_pSink->NewPath(0); }
    long WrapUp() override;
    CPathList* Pop();
};

// Joins the input into the smoothest chains and writes them as one shape.
class CJoin : public CFragment
{
public:
    CJoin(double tol, CStorage* sink);
    int Trim() override { return 0; }
    long AcceptCurve(CCurve* curve, int64_t id) override;
    long Operate(int64_t) override { return RC_SUCCESS; }
    long NewPathOut(CBooleanPath* path) override { return m_pSink->NewPath(path->Closed()); }
    long WrapUp() override;
    using CFragment::Assemble;
    long Assemble();
};
