/*
 * Builds exact CGAL objects from raw coordinates, intersects them and returns the result by value,
 * keeping no state between calls. Segment pairs use the general kernel and unpack their single
 * optional result on the spot. The circle functions use the circular kernel, which writes a list
 * of variants that Collect turns into an Answer. No points and no overlap means the curves do not
 * meet.
 */
#pragma once

// Exact crossings of segments and circles by CGAL, the peer that the curve-pair tests and the benchmark
// compare with. Inputs are doubles, taken exactly; answers are rounded to doubles.

#include <CGAL/Circular_kernel_intersections.h>
#include <CGAL/Exact_circular_kernel_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/intersections.h>

#include <iterator>
#include <vector>

namespace peer
{
using Epeck = CGAL::Exact_predicates_exact_constructions_kernel;
using CK = CGAL::Exact_circular_kernel_2;

struct Point
{
    double x, y;
    // 1 for a plain crossing, 2 where the curves are tangent.
    unsigned multiplicity;
};

struct Answer
{
    std::vector<Point> points;
    // The curves share a stretch: the stretch's ends are in points.
    bool overlap = false;
};

inline Answer Segments(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4)
{
    Answer out;
    const Epeck::Segment_2 a(Epeck::Point_2(x1, y1), Epeck::Point_2(x2, y2));
    const Epeck::Segment_2 b(Epeck::Point_2(x3, y3), Epeck::Point_2(x4, y4));
    const auto res = CGAL::intersection(a, b);
    if (!res)
        return out;
    if (const Epeck::Point_2* p = boost::get<Epeck::Point_2>(&*res))
        out.points.push_back({CGAL::to_double(p->x()), CGAL::to_double(p->y()), 1});
    else if (const Epeck::Segment_2* s = boost::get<Epeck::Segment_2>(&*res))
    {
        // Segments from x = 0 to 2 and 1 to 3 on one line give the points 1 and 2; collinear
        // segments sharing just an end take the point branch.
        out.overlap = true;
        for (const auto& p : {s->source(), s->target()})
            out.points.push_back({CGAL::to_double(p.x()), CGAL::to_double(p.y()), 1});
    }
    return out;
}

template <typename Result> void Collect(const std::vector<Result>& res, Answer& out)
{
    for (const auto& r : res)
        if (const auto* p = boost::get<std::pair<CK::Circular_arc_point_2, unsigned>>(&r))
            out.points.push_back({CGAL::to_double(p->first.x()), CGAL::to_double(p->first.y()), p->second});
        else
            out.overlap = true;
}

inline CK::Circle_2 Circle(double cx, double cy, double r)
{
    // Converted before squaring, because r * r in doubles would round and could turn a tangency
    // into a crossing or a miss.
    const CK::FT R(r);
    return CK::Circle_2(CK::Point_2(cx, cy), R * R);
}

inline Answer SegmentCircle(double x1, double y1, double x2, double y2, double cx, double cy, double r)
{
    Answer out;
    const CK::Line_arc_2 seg(CK::Segment_2(CK::Point_2(x1, y1), CK::Point_2(x2, y2)));
    std::vector<CGAL::CK2_Intersection_traits<CK, CK::Circle_2, CK::Line_arc_2>::type> res;
    CGAL::intersection(Circle(cx, cy, r), seg, std::back_inserter(res));
    Collect(res, out);
    return out;
}

// Takes whole circles, so a caller with arcs must filter the points by angle. Unit circles 1 apart
// give two points of multiplicity 1; 2 apart, one of multiplicity 2.
inline Answer Circles(double cx1, double cy1, double r1, double cx2, double cy2, double r2)
{
    Answer out;
    std::vector<CGAL::CK2_Intersection_traits<CK, CK::Circle_2, CK::Circle_2>::type> res;
    CGAL::intersection(Circle(cx1, cy1, r1), Circle(cx2, cy2, r2), std::back_inserter(res));
    Collect(res, out);
    return out;
}
} // namespace peer
