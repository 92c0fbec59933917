// The curve byte stream: records of any bytes (NURBS curves with their knots, points and weights, knot
// vectors, control-point arrays, two-point curves), each chosen by a leading kind byte. Every record that
// reads is evaluated (also far outside its domain and at NaN), tessellated, boxed, pulled back to and
// written again; what it writes must read back to the same bytes. Arcs built from raw numbers of the
// input are pulled into their domain and crossed with a segment, so that no parameter hangs them.
#include "orrery/algorithms/CurvePair.h"
#include "orrery/algorithms/Knots.h"
#include "orrery/algorithms/NURBS.h"
#include "orrery/kernel/ByteStream.h"
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/FrameLine.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/PointArray.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace
{
// Counts what a tessellation sends; stops it after a bound so that one input stays quick.
class CCounter : public CCache
{
public:
    int Started() override { return 0; }
    long Accept(const C3Point&, double) override { return ++m_nCount > 100000 ? RC_NO_RESULT : RC_SUCCESS; }
    long SkipTo(const C3Point& p) override { return Accept(p, 0.0); }

private:
    long m_nCount = 0;
};

const double kProbes[] = {0.0,
                          1.0,
                          -1.0,
                          1e17,
                          -1e17,
                          1e300,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::denorm_min()};

void Probe(CCurve& c)
{
    const double s = c.Start(), e = c.End();
    std::vector<double> ts = {s, e, 0.5 * (s + e), s - (e - s), e + 3.5 * (e - s)};
    ts.insert(ts.end(), std::begin(kProbes), std::end(kProbes));
    for (double t : ts)
    {
        C3Point P, D, out[3];
        c.Evaluate(t, P);
        c.Evaluate(t, P, D);
        c.Evaluate(t, 2, out);
        double u = t;
        c.PullIntoDomain(u, 1e-9);
        u = t;
        c.PullIntoDomain(u, 1e-3);
    }
    CExtents box;
    c.UpdateExtents(1, 0, box, nullptr);
    CCounter sink;
    c.Linearize(1e-3, nullptr, sink);
    C3Point foot;
    double t = 0.0, dist = 0.0;
    c.PullBack(C3Point(0.5, 0.25, 0.0), foot, t, dist, 1e-9, std::numeric_limits<double>::infinity());
}

// Writes the curve, reads it back and writes it again: the two writings must be the same bytes.
void RoundTrip(const CNURBS& c)
{
    std::vector<unsigned char> first(static_cast<size_t>(c.PackingSize()));
    unsigned char* w = first.data();
    if (c.Pack(w) != RC_SUCCESS)
        return;
    if (w != first.data() + first.size())
        std::abort();
    unsigned char* r = first.data();
    long status = RC_SUCCESS;
    std::unique_ptr<CNURBS> back(CNURBS::Read(r, first.data() + first.size(), status));
    if (!back || status != RC_SUCCESS)
        std::abort();
    std::vector<unsigned char> second(static_cast<size_t>(back->PackingSize()));
    w = second.data();
    back->Pack(w);
    if (second != first)
        std::abort();
}

// Stretches of the curve as curves of their own, across a periodic curve's seam and a whole period too:
// each is refused or reads like any curve.
void Cut(const CNURBS& c)
{
    const double s = c.Start(), e = c.End();
    const double len = e - s, period = c.Period() > 0 ? c.Period() : len;
    const std::pair<double, double> stretches[] = {{s + 0.25 * len, s + 0.5 * len},
                                                   {s + 0.75 * len, e + 0.25 * len},
                                                   {s + 0.5 * len, s + 0.5 * len + period},
                                                   {s - 2 * period, s - 1.5 * period},
                                                   {s, e + period}};
    for (const auto& [from, to] : stretches)
    {
        CCurve* part = nullptr;
        if (c.Subset(from, to, part) == RC_SUCCESS && part)
            Probe(*part);
        delete part;
    }
}

double ReadNumber(unsigned char*& cursor, const unsigned char* end)
{
    if (orrery_stream::Remaining(cursor, end) < 8)
        return 0.0;
    return orrery_stream::ReadDouble(cursor);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::vector<unsigned char> bytes(pData, pData + nSize);
    unsigned char* cursor = bytes.data();
    const unsigned char* end = bytes.data() + bytes.size();
    for (int record = 0; record < 16 && orrery_stream::Remaining(cursor, end) > 0; ++record)
    {
        const unsigned char kind = *cursor++;
        long status = RC_SUCCESS;
        switch (kind % 5)
        {
        case 0:
        {
            std::unique_ptr<CNURBS> curve(CNURBS::Read(cursor, end, status));
            if (!curve)
                return 0;
            Probe(*curve);
            RoundTrip(*curve);
            Cut(*curve);
            break;
        }
        case 1:
        {
            CKnots knots(cursor, end, status);
            if (status != RC_SUCCESS)
                return 0;
            double N[10], dN[10], ddN[10];
            for (double t : kProbes)
            {
                int span = 0;
                if (knots.FindSpan(t, span) == RC_SUCCESS)
                    knots.EvaluateBasis(span, t, N, dN, ddN);
            }
            std::vector<unsigned char> again(static_cast<size_t>(knots.PackingSize()));
            unsigned char* w = again.data();
            knots.Pack(w);
            break;
        }
        case 2:
        {
            CControlPoints points(cursor, end, status);
            if (status != RC_SUCCESS)
                return 0;
            points.DistanceSum();
            points.IsPlanar();
            break;
        }
        case 3:
        {
            std::unique_ptr<CCurve> line;
            if (kind & 0x80)
                line = std::make_unique<COle2Frame>(cursor, end, status);
            else
                line = std::make_unique<CLine>(cursor, end, status);
            if (status != RC_SUCCESS)
                return 0;
            Probe(*line);
            break;
        }
        default:
        {
            // An arc and a segment from raw numbers, whatever they are.
            double v[14];
            for (double& x : v)
                x = ReadNumber(cursor, end);
            CEllipArc arc(C3Point(v[0], v[1], 0), C3Point(v[2], v[3], 0), C3Point(v[4], v[5], 0), v[6], v[7]);
            double t = v[8];
            arc.PullIntoDomain(t, 1e-9);
            CLine segment(C3Point(v[9], v[10], 0), C3Point(v[11], v[12], 0));
            CRealArray t1, t2;
            Intersect(&arc, &segment, t1, t2, std::fabs(v[13]), 0);
            long arcStatus = RC_SUCCESS;
            CEllipArc circle(C3Point(v[0], v[1], 0), v[2], arcStatus);
            if (arcStatus == RC_SUCCESS)
                Intersect(&arc, &circle, t1, t2, 1e-9, 0);
            break;
        }
        }
    }
    return 0;
}
