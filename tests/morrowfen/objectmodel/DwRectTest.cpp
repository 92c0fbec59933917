#include "morrowfen/objectmodel/DwRect.h"

#include <gtest/gtest.h>

#include <ostream>

void PrintTo(const DwPoint& pt, std::ostream* pStream)
{
    *pStream << "(" << pt.x << ", " << pt.y << ")";
}

void PrintTo(const DwSize& size, std::ostream* pStream)
{
    *pStream << "size (" << size.x << ", " << size.y << ")";
}

namespace
{

struct Edges
{
    double dLeft;
    double dTop;
    double dRight;
    double dBottom;
};

// Exact comparison on purpose: these operations only add and subtract values that are exact in binary.
void ExpectEdges(const DwRect& rect, Edges expected)
{
    EXPECT_EQ(rect.left(), expected.dLeft);
    EXPECT_EQ(rect.top(), expected.dTop);
    EXPECT_EQ(rect.right(), expected.dRight);
    EXPECT_EQ(rect.bottom(), expected.dBottom);
}

DwRect RectOf(Edges edges)
{
    return DwRect(edges.dLeft, edges.dTop, edges.dRight, edges.dBottom);
}

TEST(DwPointTest, EqualityHasToleranceAndAGapAtExactlyTheTolerance)
{
    struct Case
    {
        const char* pszName;
        double dX;
        double dY;
        bool bEqual;
        bool bUnequal;
    };
    const Case cases[] = {
        {"identical", 0.0, 0.0, true, false},
        {"well inside in x", 5e-11, 0.0, true, false},
        {"well inside in y", 0.0, -5e-11, true, false},
        {"exactly the tolerance in x", 1e-10, 0.0, false, false},
        {"exactly the tolerance in y", 0.0, 1e-10, false, false},
        {"beyond in x", 2e-10, 0.0, false, true},
        {"beyond in y only", 5e-11, -2e-10, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(DwPoint(0, 0) == DwPoint(c.dX, c.dY), c.bEqual);
        EXPECT_EQ(DwPoint(0, 0) != DwPoint(c.dX, c.dY), c.bUnequal);
        EXPECT_EQ(DwSize(0, 0) == DwSize(c.dX, c.dY), c.bEqual);
        EXPECT_EQ(DwSize(0, 0) != DwSize(c.dX, c.dY), c.bUnequal);
    }
}

TEST(DwSizeTest, AddingAndSubtractingSizesChangesTheLeftOperand)
{
    DwSize a(1, 2);
    const DwSize b(3, 4);
    DwSize& sum = a + b;
    EXPECT_EQ(&sum, &a);
    EXPECT_EQ(a.x, 4);
    EXPECT_EQ(a.y, 6);
    EXPECT_EQ(b.x, 3);
    EXPECT_EQ(b.y, 4);

    DwSize& difference = a - DwSize(10, 1);
    EXPECT_EQ(&difference, &a);
    EXPECT_EQ(a.x, -6);
    EXPECT_EQ(a.y, 5);

    EXPECT_EQ(&(a += b), &a);
    EXPECT_EQ(&(a -= b), &a);
    EXPECT_EQ(a.x, -6);
    EXPECT_EQ(a.y, 5);
}

TEST(DwPointTest, MixedArithmeticKeepsOperandOrderAndResultType)
{
    const DwPoint p(10, 20);
    const DwSize s(1, 2);

    const DwPoint pPlusS = p + s;
    const DwPoint sPlusP = s + p;
    const DwPoint pMinusS = p - s;
    const DwPoint sMinusP = s - p;
    const DwPoint pPlusP = p + DwPoint(3, 4);
    const DwSize pMinusP = p - DwPoint(3, 4);
    EXPECT_EQ(pPlusS, DwPoint(11, 22));
    EXPECT_EQ(sPlusP, DwPoint(11, 22));
    EXPECT_EQ(pMinusS, DwPoint(9, 18));
    EXPECT_EQ(sMinusP, DwPoint(-9, -18));
    EXPECT_EQ(pPlusP, DwPoint(13, 24));
    EXPECT_EQ(pMinusP, DwSize(7, 16));
    EXPECT_EQ(-p, DwPoint(-10, -20));
    EXPECT_EQ(-s, DwSize(-1, -2));
    EXPECT_EQ(DwPoint(s), DwPoint(1, 2));

    DwPoint q = p;
    q.Offset(1, 1);
    q.Offset(DwPoint(1, 1));
    q.Offset(DwSize(1, 1));
    q += DwPoint(1, 1);
    q += DwSize(1, 1);
    EXPECT_EQ(q, DwPoint(15, 25));
    q -= DwPoint(5, 5);
    q -= DwSize(10, 20);
    EXPECT_EQ(q, DwPoint(0, 0));

    EXPECT_EQ(s * 2.5, DwSize(2.5, 5));
    DwSize t(1, -2);
    t *= -3;
    EXPECT_EQ(t, DwSize(-3, 6));
}

TEST(DwSizeTest, PlusOrMinusARectangleMovesIt)
{
    const DwRect rect(1, 2, 3, 4);
    ExpectEdges(DwSize(10, 20) + &rect, {11, 22, 13, 24});
    ExpectEdges(DwSize(10, 20) - rect, {-9, -18, -7, -16});
}

TEST(DwRectTest, FromPointAndSizePutsTopAtTheLargerY)
{
    struct Case
    {
        DwPoint pt;
        DwSize size;
        Edges expected;
    };
    const Case cases[] = {
        {{10, 10}, {-5, -5}, {5, 10, 10, 5}},
        {{10, 10}, {5, 5}, {10, 15, 15, 10}},
        {{0, 0}, {3, -2}, {0, 0, 3, -2}},
        {{0, 0}, {-3, 2}, {-3, 2, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "size " << c.size.x << ", " << c.size.y);
        ExpectEdges(DwRect(c.pt, c.size), c.expected);
    }
}

TEST(DwRectTest, ConstructionAndCopiesKeepValuesUnchanged)
{
    ExpectEdges(DwRect(), {0, 0, 0, 0});
    ExpectEdges(DwRect(DwPoint(5, 1), DwPoint(2, 7)), {5, 1, 2, 7});
    const DwRect source(4, 3, 2, 1);
    ExpectEdges(DwRect(&source), {4, 3, 2, 1});

    DwRect rect;
    rect.CopyRect(&source);
    ExpectEdges(rect, {4, 3, 2, 1});
    rect.SetRect(DwPoint(9, 8), DwPoint(7, 6));
    ExpectEdges(rect, {9, 8, 7, 6});
    rect.SetRect(1, 2, 3, 4);
    ExpectEdges(rect, {1, 2, 3, 4});
    rect.SetRectEmpty();
    ExpectEdges(rect, {0, 0, 0, 0});
}

TEST(DwRectTest, CornersAreViewsOfTheEdges)
{
    DwRect rect(1, 2, 3, 4);
    rect.TopLeft().x = 10;
    rect.BottomRight().y = 40;
    ExpectEdges(rect, {10, 2, 3, 40});
    rect.left() = 7;
    EXPECT_EQ(rect.TopLeft().x, 7);

    const DwRect& constRect = rect;
    EXPECT_EQ(&constRect.TopLeft(), &rect.TopLeft());
    EXPECT_EQ(constRect.BottomRight(), DwPoint(3, 40));

    DwRect* pRect = rect;
    const DwRect* pConstRect = constRect;
    EXPECT_EQ(pRect, &rect);
    EXPECT_EQ(pConstRect, &rect);
}

TEST(DwRectTest, MeasuresIgnoreOrientationExceptSize)
{
    const DwRect rect(10, 2, 4, 10);
    EXPECT_EQ(rect.Width(), 6);
    EXPECT_EQ(rect.Height(), 8);
    EXPECT_EQ(rect.Size().x, -6);
    EXPECT_EQ(rect.Size().y, 8);
    EXPECT_EQ(rect.CenterPoint(), DwPoint(7, 6));
}

TEST(DwRectTest, EmptyNeedsBothSidesZeroAndNullNeedsAllValuesZero)
{
    struct Case
    {
        const char* pszName;
        Edges edges;
        bool bEmpty;
        bool bNull;
    };
    const Case cases[] = {
        {"zero height only", {0, 0, 5, 0}, false, false},
        {"zero width only", {0, 0, 0, 5}, false, false},
        {"all zero", {0, 0, 0, 0}, true, true},
        {"a point away from the origin", {3, 3, 3, 3}, true, false},
        {"within the tolerance of zero", {5e-11, 0, 0, -5e-11}, true, true},
        {"exactly the tolerance wide", {1e-10, 0, 0, 0}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(RectOf(c.edges).IsRectEmpty(), c.bEmpty);
        EXPECT_EQ(RectOf(c.edges).IsRectNull(), c.bNull);
    }
}

TEST(DwRectTest, InequalityIsTheNegationOfEquality)
{
    EXPECT_TRUE(DwRect(0, 0, 0, 0) == DwRect(5e-11, -5e-11, 5e-11, 0));
    EXPECT_FALSE(DwRect(0, 0, 0, 0) != DwRect(5e-11, -5e-11, 5e-11, 0));
    // Unlike points, there is no gap at exactly the tolerance.
    EXPECT_FALSE(DwRect(0, 0, 0, 0) == DwRect(0, 0, 0, 1e-10));
    EXPECT_TRUE(DwRect(0, 0, 0, 0) != DwRect(0, 0, 0, 1e-10));
}

TEST(DwRectTest, PtInRectTakesTopAsTheLargerYWithEdgesIncluded)
{
    const DwRect upward(0, 10, 10, 0);
    EXPECT_TRUE(upward.PtInRect(DwPoint(5, 5)));
    EXPECT_TRUE(upward.PtInRect(DwPoint(0, 0)));
    EXPECT_TRUE(upward.PtInRect(DwPoint(10, 10)));
    EXPECT_FALSE(upward.PtInRect(DwPoint(5, 10.5)));
    EXPECT_FALSE(upward.PtInRect(DwPoint(-0.5, 5)));
    // The same area with top as the smaller y contains nothing.
    EXPECT_FALSE(DwRect(0, 0, 10, 10).PtInRect(DwPoint(5, 5)));
}

TEST(DwRectTest, NormalizeRectPutsLeftAtTheSmallerXAndTopAtTheLargerY)
{
    struct Case
    {
        Edges edges;
        Edges expected;
    };
    const Case cases[] = {
        {{10, 0, 0, 20}, {0, 20, 10, 0}},
        {{0, 20, 10, 0}, {0, 20, 10, 0}},
        {{10, 20, 0, 0}, {0, 20, 10, 0}},
        {{0, 0, 10, 20}, {0, 20, 10, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.edges.dLeft << " " << c.edges.dTop << " " << c.edges.dRight
                                        << " " << c.edges.dBottom);
        DwRect rect = RectOf(c.edges);
        rect.NormalizeRect();
        ExpectEdges(rect, c.expected);
    }
}

TEST(DwRectTest, MovingAddsToBothCorners)
{
    DwRect rect(0, 1, 2, 3);
    rect.OffsetRect(1, 1);
    rect.OffsetRect(DwPoint(1, 1));
    rect.OffsetRect(DwSize(1, 1));
    rect += DwPoint(1, 1);
    rect += DwSize(1, 1);
    ExpectEdges(rect, {5, 6, 7, 8});
    rect -= DwPoint(2, 3);
    rect -= DwSize(3, 3);
    ExpectEdges(rect, {0, 0, 2, 2});

    ExpectEdges(rect + DwPoint(1, 2), {1, 2, 3, 4});
    ExpectEdges(rect + DwSize(1, 2), {1, 2, 3, 4});
    ExpectEdges(rect - DwPoint(1, 2), {-1, -2, 1, 0});
    ExpectEdges(rect - DwSize(1, 2), {-1, -2, 1, 0});
    ExpectEdges(rect, {0, 0, 2, 2});
}

TEST(DwRectTest, InflateAndDeflateByXAndYFollowTheOrientation)
{
    enum Op
    {
        Inflate,
        Deflate,
        InflateSize,
        DeflateSize
    };
    struct Case
    {
        const char* pszName;
        Edges edges;
        Op op;
        double dX;
        double dY;
        int nResult;
        Edges expected;
    };
    const Case cases[] = {
        {"inflate, top smaller", {0, 0, 10, 10}, Inflate, 1, 2, 1, {-1, -2, 11, 12}},
        {"inflate, top larger", {0, 10, 10, 0}, Inflate, 1, 2, 1, {-1, 12, 11, -2}},
        {"inflate, left larger", {10, 0, 0, 10}, Inflate, 1, 0, 1, {11, 0, -1, 10}},
        {"inflate by size", {0, 0, 10, 10}, InflateSize, 1, 2, 1, {-1, -2, 11, 12}},
        {"inflate by minus half the width", {0, 0, 10, 10}, Inflate, -5, 0, 1, {5, 0, 5, 10}},
        {"inflate by more than minus half the width", {0, 0, 10, 10}, Inflate, -6, 0, 0, {0, 0, 10, 10}},
        {"inflate by more than minus half the height", {0, 10, 10, 0}, Inflate, 0, -5.5, 0, {0, 10, 10, 0}},
        {"deflate, top smaller", {0, 0, 10, 10}, Deflate, 1, 2, 1, {1, 2, 9, 8}},
        {"deflate, top larger", {0, 10, 10, 0}, Deflate, 1, 2, 1, {1, 8, 9, 2}},
        {"deflate, left larger", {10, 0, 0, 10}, Deflate, 1, 0, 1, {9, 0, 1, 10}},
        {"deflate by size", {0, 10, 10, 0}, DeflateSize, 1, 2, 1, {1, 8, 9, 2}},
        {"deflate 5 wide by 3", {0, 0, 5, 5}, Deflate, 3, 0, 0, {0, 0, 5, 5}},
        {"deflate 5 wide by half", {0, 0, 5, 5}, Deflate, 2.5, 0, 1, {2.5, 0, 2.5, 5}},
        {"deflate beyond half the height", {0, 0, 5, 5}, Deflate, 0, 3, 0, {0, 0, 5, 5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        DwRect rect = RectOf(c.edges);
        int nResult = -1;
        switch (c.op)
        {
        case Inflate:
            nResult = rect.InflateRect(c.dX, c.dY);
            break;
        case Deflate:
            nResult = rect.DeflateRect(c.dX, c.dY);
            break;
        case InflateSize:
            nResult = rect.InflateRect(DwSize(c.dX, c.dY));
            break;
        case DeflateSize:
            nResult = rect.DeflateRect(DwSize(c.dX, c.dY));
            break;
        }
        EXPECT_EQ(nResult, c.nResult);
        ExpectEdges(rect, c.expected);
    }
}

TEST(DwRectTest, InflateAndDeflateByFourValuesTakeTopAsTheSmallerY)
{
    struct Case
    {
        const char* pszName;
        Edges edges;
        bool bInflate;
        Edges amounts;
        int nResult;
        Edges expected;
    };
    const Case cases[] = {
        {"inflate", {0, 0, 10, 10}, true, {1, 2, 3, 4}, 1, {-1, -2, 13, 14}},
        {"inflate shrinking to zero width", {0, 0, 10, 10}, true, {-5, 0, -5, 0}, 1, {5, 0, 5, 10}},
        {"inflate shrinking past zero width", {0, 0, 10, 10}, true, {-6, 0, -5, 0}, 0, {0, 0, 10, 10}},
        {"inflate, top larger", {0, 10, 10, 0}, true, {0, 1, 0, 1}, 0, {0, 10, 10, 0}},
        {"deflate", {0, 0, 10, 10}, false, {1, 2, 3, 4}, 1, {1, 2, 7, 6}},
        {"deflate to zero width", {0, 0, 10, 10}, false, {5, 0, 5, 0}, 1, {5, 0, 5, 10}},
        {"deflate past zero width", {0, 0, 10, 10}, false, {6, 0, 5, 0}, 0, {0, 0, 10, 10}},
        {"deflate past zero height", {0, 0, 10, 10}, false, {0, 6, 0, 5}, 0, {0, 0, 10, 10}},
        {"deflate, top larger", {0, 10, 10, 0}, false, {0, 1, 0, 1}, 0, {0, 10, 10, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const DwRect amounts = RectOf(c.amounts);
        const DwRect original = RectOf(c.edges);

        DwRect byValues = original;
        DwRect byPointer = original;
        DwRect byAssignment = original;
        DwRect byOperator;
        if (c.bInflate)
        {
            EXPECT_EQ(
                byValues.InflateRect(c.amounts.dLeft, c.amounts.dTop, c.amounts.dRight, c.amounts.dBottom),
                c.nResult);
            EXPECT_EQ(byPointer.InflateRect(&amounts), c.nResult);
            byAssignment += &amounts;
            byOperator = original + &amounts;
        }
        else
        {
            EXPECT_EQ(
                byValues.DeflateRect(c.amounts.dLeft, c.amounts.dTop, c.amounts.dRight, c.amounts.dBottom),
                c.nResult);
            EXPECT_EQ(byPointer.DeflateRect(&amounts), c.nResult);
            byAssignment -= &amounts;
            byOperator = original - &amounts;
        }
        ExpectEdges(byValues, c.expected);
        ExpectEdges(byPointer, c.expected);
        ExpectEdges(byAssignment, c.expected);
        ExpectEdges(byOperator, c.expected);
        ExpectEdges(original, c.edges);
    }
}

TEST(DwRectTest, RectangleOperandsConvertToPointers)
{
    DwRect rect(0, 0, 10, 10);
    DwRect margins(1, 1, 1, 1);
    ExpectEdges(rect + margins, {-1, -1, 11, 11});
    ExpectEdges(rect - margins, {1, 1, 9, 9});
    rect += margins;
    ExpectEdges(rect, {-1, -1, 11, 11});
    rect -= margins;
    ExpectEdges(rect, {0, 0, 10, 10});
}

TEST(DwRectTest, IntersectAndUnionReadRangesAndPutTopAtTheSmallerY)
{
    struct Case
    {
        const char* pszName;
        Edges a;
        Edges b;
        int nIntersect;
        Edges intersection;
        int nUnion;
        Edges unionRect;
    };
    const Case cases[] = {
        {"overlapping", {0, 0, 10, 10}, {5, 5, 15, 15}, 1, {5, 5, 10, 10}, 1, {0, 0, 15, 15}},
        {"mixed orientation", {10, 10, 0, 0}, {5, 15, 15, 5}, 1, {5, 5, 10, 10}, 1, {0, 0, 15, 15}},
        {"touching along an edge", {0, 0, 10, 10}, {10, 0, 20, 10}, 0, {10, 0, 10, 10}, 1, {0, 0, 20, 10}},
        {"disjoint", {0, 0, 1, 1}, {5, 5, 6, 6}, 0, {5, 5, 1, 1}, 1, {0, 0, 6, 6}},
        {"both points", {2, 2, 2, 2}, {2, 2, 2, 2}, 0, {2, 2, 2, 2}, 0, {2, 2, 2, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const DwRect a = RectOf(c.a);
        const DwRect b = RectOf(c.b);
        DwRect result(99, 99, 99, 99);
        EXPECT_EQ(result.IntersectRect(&a, &b), c.nIntersect);
        ExpectEdges(result, c.intersection);
        ExpectEdges(a & b, c.intersection);
        DwRect assigned = a;
        assigned &= b;
        ExpectEdges(assigned, c.intersection);

        EXPECT_EQ(result.UnionRect(&a, &b), c.nUnion);
        ExpectEdges(result, c.unionRect);
        ExpectEdges(a | b, c.unionRect);
    }
}

TEST(DwRectTest, UnionAssignmentSkipsNullRectanglesButUnionDoesNot)
{
    const DwRect null;
    const DwRect away(5, 5, 10, 10);

    DwRect rect = away;
    rect |= null;
    ExpectEdges(rect, {5, 5, 10, 10});
    ExpectEdges(away | null, {0, 0, 10, 10});

    DwRect empty;
    empty |= DwRect(10, 10, 5, 5);
    ExpectEdges(empty, {5, 5, 10, 10});

    rect = DwRect(0, 0, 1, 1);
    rect |= away;
    ExpectEdges(rect, {0, 0, 10, 10});
}

TEST(DwRectTest, SubtractRectKeepsThePartOutsideWhenItIsARectangle)
{
    struct Case
    {
        const char* pszName;
        Edges a;
        Edges b;
        int nResult;
        Edges expected;
    };
    const Edges unchanged = {99, 99, 99, 99};
    const Case cases[] = {
        {"lower half covered", {0, 0, 10, 10}, {-1, 5, 11, -1}, 1, {0, 5, 10, 10}},
        {"lower half covered, a upward", {0, 10, 10, 0}, {-1, 5, 11, -1}, 1, {0, 5, 10, 10}},
        {"upper half covered", {0, 0, 10, 10}, {-1, 11, 11, 5}, 1, {0, 0, 10, 5}},
        {"left half covered", {0, 0, 10, 10}, {-1, 11, 5, -1}, 1, {5, 0, 10, 10}},
        {"right half covered", {0, 0, 10, 10}, {5, 11, 11, -1}, 1, {0, 0, 5, 10}},
        {"no corner covered", {10, 0, 0, 10}, {2, 8, 8, 2}, 1, {10, 0, 0, 10}},
        {"one corner covered", {0, 0, 10, 10}, {-1, 2, 2, -1}, 1, {0, 0, 10, 10}},
        {"all corners covered", {0, 0, 10, 10}, {-1, 11, 11, -1}, 0, unchanged},
        {"b with top smaller covers nothing", {0, 0, 10, 10}, {-1, -1, 11, 11}, 1, {0, 0, 10, 10}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const DwRect a = RectOf(c.a);
        const DwRect b = RectOf(c.b);
        DwRect result = RectOf(unchanged);
        EXPECT_EQ(result.SubtractRect(&a, &b), c.nResult);
        ExpectEdges(result, c.expected);

        DwRect aliased = a;
        EXPECT_EQ(aliased.SubtractRect(&aliased, &b), c.nResult);
        ExpectEdges(aliased, c.nResult ? c.expected : c.a);
    }
}

TEST(DwRectTest, IntersectWithLine)
{
    struct Case
    {
        const char* pszName;
        DwPoint pt1;
        DwPoint pt2;
        int nExpected;
    };
    const Case cases[] = {
        {"vertical, ends above and below", {5, 15}, {5, -5}, 1},
        {"horizontal, ends left and right", {-5, 5}, {15, 5}, 1},
        {"one end inside", {5, 5}, {50, 70}, 1},
        {"end on the edge", {0, 5}, {-50, 70}, 1},
        {"both left", {-5, -100}, {-1, 100}, 0},
        {"both right", {11, -100}, {12, 100}, 0},
        {"both above", {-100, 11}, {100, 20}, 0},
        {"both below", {-100, -1}, {100, -20}, 0},
        {"slanted, crossing the left edge", {-5, 2}, {5, 12}, 1},
        {"slanted, crossing top and bottom", {4, -5}, {6, 15}, 1},
        {"slanted, passing outside a corner", {-5, 8}, {2, 15}, 0},
        {"slanted, through the corner only", {-5, 5}, {5, 15}, 0},
    };
    const DwRect rect(0, 10, 10, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(rect.IntersectWithLine(c.pt1, c.pt2), c.nExpected);
        EXPECT_EQ(rect.IntersectWithLine(c.pt2, c.pt1), c.nExpected);
    }
}

} // namespace
