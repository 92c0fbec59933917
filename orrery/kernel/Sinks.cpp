#include "orrery/kernel/Sinks.h"

#include <algorithm>
#include <cmath>

namespace
{
// The factor that takes the ray's component from o to the square's bound along d.
double ExitFactor(double o, double d)
{
    if (std::fabs(d) <= 1e-9)
        return 32767.0;
    const double bound = d < 0.0 ? -32768.0 : 32767.0;
    return (bound - o) / d;
}
} // namespace

long CCache::Accept(const C3Point& origin, const C3Point& direction)
{
    const double s = std::min(ExitFactor(origin.y, direction.y), ExitFactor(origin.x, direction.x));
    return Accept(origin + direction * s, 0.0);
}
