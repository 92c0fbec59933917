#include "orrery/boolean/ResultCheck.h"
#include "orrery/kernel/EllipArc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

struct ArcSpec
{
    double cx, cy, s, e;
};

// Two circles of radius r about (o, o) and (o + r, o), and results written as arcs of radius r, shifted
// along x by shift (in units of r).
struct Lens
{
    double r, o;

    std::unique_ptr<CEllipArc> Arc(const ArcSpec& a, double shift = 0.0) const
    {
        return std::make_unique<CEllipArc>(C3Point(o + (a.cx + shift) * r, o + a.cy * r, 0), C3Point(r, 0, 0),
                                           C3Point(0, r, 0), a.s, a.e);
    }

    void Tape(CBooleanTape& tape) const
    {
        int64_t id = 1;
        for (const ArcSpec& c : {ArcSpec{0, 0, 0, 2 * kPi}, ArcSpec{1, 0, 0, 2 * kPi}})
        {
            tape.NewPath(id);
            tape.AddCurve(Arc(c), id);
            tape.EndOperand(id);
            tape.Measure(kPi * r * r, 1.5 * 2 * kPi * r);
            ++id;
        }
    }

    void Write(CHeldResult& held, const std::vector<ArcSpec>& arcs, double shift) const
    {
        held.NewShape();
        held.NewPath(0);
        for (const ArcSpec& a : arcs)
            held.AcceptCurve(Arc(a, shift).release(), 0);
        held.WrapUpShape(0, 0, 0);
    }
};
} // namespace

// Results written with arcs are probed as well: the lens two circles share, and the outline of their union,
// written in their places pass; the same loops moved across by half the radius are as closed and as large,
// and only the points probed inside and outside tell them wrong. At every size and far from the origin.
TEST(ResultCheckTest, ResultsOfArcsAreProbedInsideAndOutside)
{
    const double third = kPi / 3;
    struct Case
    {
        const char* name;
        int operation;
        std::vector<ArcSpec> arcs;
    } cases[] = {
        {"intersection", 2, {{0, 0, -third, third}, {1, 0, 2 * third, 4 * third}}},
        {"union", 3, {{0, 0, third, 5 * third}, {1, 0, -2 * third, 2 * third}}},
    };
    for (double r : {1e-3, 1.0, 1e3})
        for (double o : {0.0, 1e6 * r})
            for (const Case& c : cases)
                for (double shift : {0.0, 0.5})
                {
                    SCOPED_TRACE(std::string(c.name) + " of radius " + std::to_string(r) + " at " + std::to_string(o) +
                                 ", moved by " + std::to_string(shift));
                    const Lens lens{r, o};
                    CBooleanTape tape;
                    lens.Tape(tape);
                    CHeldResult held;
                    lens.Write(held, c.arcs, shift);
                    CResultCheck check;
                    check.operation = c.operation;
                    check.tol = std::max(1e-9 * r, 16 * 2.2e-16 * o);
                    check.origin = C3Point(o + 0.5 * r, o, 0);
                    const char* why = check.Run(held, tape);
                    if (shift == 0.0)
                        EXPECT_EQ(why, nullptr) << why;
                    else
                        EXPECT_STREQ(why, "a point clear of every boundary lies on the wrong side of the result");
                }
}
