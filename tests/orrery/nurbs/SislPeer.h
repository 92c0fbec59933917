#pragma once

// NURBS curves handed over to SISL, the peer that the NURBS tests and the benchmark compare with: the same
// control points and every knot, the end runs written out, as a polynomial curve in three dimensions.

#include "orrery/algorithms/NURBS.h"

#ifndef SISLNEEDPROTOTYPES
#define SISLNEEDPROTOTYPES
#endif
#include <sisl.h>

#include <vector>

namespace peer
{
// A SISL curve freed when the holder ends.
struct SislCurve
{
    SISLCurve* c = nullptr;
    ~SislCurve() { freeCurve(c); }
};

// A new SISL curve (the caller frees it) equal to the curve.
inline SISLCurve* ToSisl(const CNURBS& n)
{
    CRealArray* all = n.Knots()->GetAllKnots();
    std::vector<double> et(all->GetData(), all->GetData() + all->Size());
    delete all;
    std::vector<double> coef;
    for (int i = 0; i < n.PointCount(); ++i)
        for (int d = 0; d < 3; ++d)
            coef.push_back(n.ControlPoint(i).Coordinate(d));
    return newCurve(n.PointCount(), n.Degree() + 1, et.data(), coef.data(), 1, 3, 1);
}
} // namespace peer
