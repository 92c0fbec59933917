#pragma once

#include "orrery/kernel/Point.h"

#include <cstdint>

class CCurve;
class CNURBS;
class CLine;
class CEllipArc;
class CPolyLine;
class CGap;

// Receiver of a curve turned into a polyline. A curve asks Started() first and sends its start point only
// when it answers 0; every answer other than 0 stops the linearisation and is passed on. Callers derive
// their own; the base refuses everything.
class CCache : public CGeoObject
{
public:
    virtual long Accept(CCurve* const) { return RC_FAILURE; }
    // A ray: the point where it leaves the square -32768 .. 32767 in x and y goes to Accept(p, 0.0).
    virtual long Accept(const C3Point& origin, const C3Point& direction);
    virtual long Accept(const C3Point&, double) { return RC_FAILURE; }
    // Moves to p without drawing.
    virtual long SkipTo(const C3Point& p) { return Accept(p, 0.0); }
    virtual long Reset() { return RC_FAILURE; }
    virtual long WrapUp() { return RC_FAILURE; }
    virtual int Started() { return 1; }
};

// Receiver of whole shapes, paths and typed curves (a curve's persist operation, the region engine's
// results). Every slot of the base answers RC_FAILURE.
class CStorage : public CGeoObject
{
public:
    virtual long InitiateCurve(const CCurve*) { return RC_FAILURE; }
    virtual long InitiateNURBS(const CNURBS*) { return RC_FAILURE; }
    virtual long AcceptLine(const CLine*) { return RC_FAILURE; }
    virtual long AcceptUnboundedLine(const CLine*) { return RC_FAILURE; }
    virtual long AcceptEllipArc(const CEllipArc*) { return RC_FAILURE; }
    virtual long AcceptEllipse(const CEllipArc*) { return RC_FAILURE; }
    virtual long AcceptNURBS(const CNURBS*) { return RC_FAILURE; }
    virtual long AcceptPolyLine(const CPolyLine*) { return RC_FAILURE; }
    virtual long AcceptGap(const CGap*) { return RC_FAILURE; }
    virtual long NewShape() { return RC_FAILURE; }
    virtual long NewPath(int) { return RC_FAILURE; }
    virtual long AcceptCurve(CCurve*, int64_t) { return RC_FAILURE; }
    virtual long WrapUpPath() { return RC_FAILURE; }
    virtual long WrapUpShape(int64_t, int, int) { return RC_FAILURE; }
};
