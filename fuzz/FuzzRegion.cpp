// The region engine on operands read from bytes (see RegionFuzzFormat.h): unions, intersections,
// differences, frame finding and combining of segments, arcs and polylines whose coordinates may be NaN,
// infinite, huge or tiny. Every call must come back with a status; nothing it writes may be left behind.
#include "fuzz/RegionFuzzFormat.h"
#include "orrery/boolean/Fragment.h"
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/PolyLine.h"

#include <memory>

namespace
{
// Takes every curve it is given and lets it go.
class DropSink : public CStorage
{
public:
    long NewShape() override { return RC_SUCCESS; }
    long NewPath(int) override { return RC_SUCCESS; }
    long AcceptCurve(CCurve* curve, int64_t) override
    {
        // Reading the curve's ends is what a caller does first with it.
        C3Point a, b;
        curve->GetStartPoint(a);
        curve->GetEndPoint(b);
        delete curve;
        return RC_SUCCESS;
    }
    long WrapUpPath() override { return RC_SUCCESS; }
    long WrapUpShape(int64_t, int, int) override { return RC_SUCCESS; }
};

// Bounds that keep one input quick: the engine's own work grows with the curves.
constexpr int kMaxCurves = 200;
constexpr int kMaxOperands = 4;
constexpr int kMaxPolyline = 40;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace regionfuzz;
    Reader in(data, size);
    const Engine kind = static_cast<Engine>(in.Byte() % kEngines);
    const double tol = Tolerance(in.Byte());
    DropSink sink;
    std::unique_ptr<CBoolean> engine;
    CFragment* fragment = nullptr;
    switch (kind)
    {
    case kUnion:
        engine = std::make_unique<CBoolean>(3, tol, &sink);
        break;
    case kIntersection:
        engine = std::make_unique<CBoolean>(2, tol, &sink);
        break;
    case kDifference:
        engine = std::make_unique<CSubtract>(tol, &sink);
        break;
    case kFrames:
        engine = std::make_unique<CFragment>(tol, &sink);
        fragment = static_cast<CFragment*>(engine.get());
        break;
    default:
        engine = std::make_unique<CCombine>(&sink);
        break;
    }
    int curves = 0, operands = 0;
    C3Point at(0.0, 0.0, 0.0);
    auto point = [&in] { return C3Point(in.Coordinate(), in.Coordinate(), 0.0); };
    while (!in.Done() && curves < kMaxCurves && operands < kMaxOperands)
    {
        switch (static_cast<Command>(in.Byte() % kCommands))
        {
        case kEndOperand:
            engine->Operate(++operands);
            break;
        case kOpenRing:
            engine->NewPathIn(1, 1, curves);
            break;
        case kOpenChain:
            engine->NewPathIn(0, 0, curves);
            break;
        case kEndPath:
            engine->EndPathIn();
            break;
        case kMoveTo:
            at = point();
            break;
        case kSegmentTo:
        {
            const C3Point next = point();
            engine->AcceptCurve(new CLine(at, next), curves++);
            at = next;
            break;
        }
        case kArc:
        {
            const C3Point centre = point();
            const double r = in.Coordinate(), a0 = in.Coordinate(), a1 = in.Coordinate();
            engine->AcceptCurve(new CEllipArc(centre, C3Point(r, 0, 0), C3Point(0, r, 0), a0, a1), curves++);
            break;
        }
        default:
        {
            const int n = 2 + in.Byte() % (kMaxPolyline - 1);
            long status = RC_SUCCESS;
            CPolyLine* poly = new CPolyLine(n, status);
            if (status != RC_SUCCESS)
            {
                delete poly;
                break;
            }
            (*poly)[0] = at;
            for (int i = 1; i < n; ++i)
                (*poly)[i] = point();
            at = (*poly)[n - 1];
            engine->AcceptCurve(poly, curves++);
            break;
        }
        }
    }
    engine->EndPathIn();
    if (fragment)
    {
        if (fragment->Organize(0) == RC_SUCCESS)
            fragment->IdentifyFrames(nullptr, tol, 0.1);
    }
    else
    {
        engine->Operate(++operands);
        engine->WrapUp();
    }
    return 0;
}
