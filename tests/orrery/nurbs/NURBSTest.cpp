/*
 * Checks the spline curve itself: evaluation and derivatives, validation on construction, domain
 * and weight edits, the byte stream, and measures such as length and area. Values are compared
 * with closed forms for Bezier curves and circles. The stream tests go both ways: good records
 * must come back identical, byte for byte, while damaged ones must be refused with a status and
 * leave the read cursor where it was.
 */
#include "Fixtures.h"
#include "orrery/kernel/ByteStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

// At t = 0.5 the cubic weights are 1, 3, 3, 1 over 8, which gives (2, 2.25, 0.375). The
// derivatives there have closed forms too: (4.5, 0, 0.75) and (0, -18, -3).
TEST(NURBSTest, CubicBezierEvaluatesToTheDeCasteljauMidpoint)
{
    const std::vector<C3Point> P = {C3Point(0, 0, 0), C3Point(1, 3, 0), C3Point(3, 3, 1), C3Point(4, 0, 0)};
    auto c = MakeCurve(3, {0, 0, 0, 0}, 1, P);
    // Four knots are passed in and eight counted: the four at the end follow from the interval.
    EXPECT_EQ(8, c->KnotCount());
    EXPECT_EQ(4, c->LastKnot());
    EXPECT_EQ(TYPE_NURBS, c->Type());
    EXPECT_EQ(12 * 9 * 4, c->Complexity());
    C3Point m;
    ASSERT_EQ(RC_SUCCESS, c->Evaluate(0.5, m));
    ExpectNear((P[0] + P[1] * 3 + P[2] * 3 + P[3]) / 8, m, 1e-12);
    // Holds the point and two derivatives, index by order. Order 3 is refused below, before it
    // could need a fourth entry.
    C3Point out[3];
    ASSERT_EQ(RC_SUCCESS, c->Evaluate(0.5, 2, out));
    ExpectNear(((P[2] + P[3]) - (P[0] + P[1])) * 0.75, out[1], 1e-12);
    ExpectNear((P[0] - P[1] - P[2] + P[3]) * 3.0, out[2], 1e-12);
    EXPECT_EQ(RC_FAILURE, c->Evaluate(0.5, 3, out));
}

TEST(NURBSTest, RationalQuarterCircleStaysOnTheCircle)
{
    auto c = QuarterCircle();
    ASSERT_TRUE(c->Rational());
    // Sampling inside the arc matters: the ends would lie on the circle even with wrong weights.
    // The point-only overload is compared with the one giving a derivative, so that the two agree.
    for (int i = 0; i <= 20; ++i)
    {
        C3Point p, d;
        ASSERT_EQ(RC_SUCCESS, c->Evaluate(i / 20.0, p, d));
        EXPECT_NEAR(1.0, p.Norm(), 1e-12);
        EXPECT_NEAR(0.0, p * d, 1e-9); // the tangent is perpendicular to the radius
        C3Point q;
        ASSERT_EQ(RC_SUCCESS, c->Evaluate(i / 20.0, q));
        ExpectNear(p, q, 1e-12);
    }
    double k = 0;
    ASSERT_EQ(RC_SUCCESS, c->GetCurvature(0.3, k, nullptr));
    EXPECT_NEAR(1.0, k, 1e-9);
    // ControlPointGeom gives the point with its weight divided out, here the corner where the end
    // tangents meet. Its weight is cos 45 degrees, as a quarter circle in quadratic form requires.
    ExpectNear(C3Point(1, 1, 0), c->ControlPointGeom(1), 1e-12);
    EXPECT_NEAR(std::sqrt(0.5), c->Weight(1), 1e-15);
}

TEST(NURBSTest, ValidationCases)
{
    // Equal weights are dropped and the stored points kept as they are.
    auto w2 = MakeCurve(2, {0, 0, 0}, 1, {C3Point(1, 0, 0), C3Point(1, 1, 0), C3Point(0, 1, 0)}, {2, 2, 2});
    EXPECT_FALSE(w2->Rational());
    // Points are stored multiplied by their weight, so (1, 1, 0) with weight 2 is held as (2, 2,
    // 0). Dropping the weights does not divide it back.
    ExpectNear(C3Point(2, 2, 0), w2->ControlPoint(1), 0);

    long status = 0;
    // Five stored knots for four points: the two counts have to agree for an open curve.
    MakeCurve(3, {0, 0, 0, 0, 1}, 2, {C3Point(), C3Point(), C3Point(), C3Point()}, {}, &status);
    EXPECT_EQ(RC_BAD_KNOTS, status);
    // A weight of 0 in the middle is refused at construction with the same status as a knot
    // mismatch.
    MakeCurve(2, {0, 0, 0}, 1, {C3Point(), C3Point(1, 0, 0), C3Point(2, 0, 0)}, {1, 0, 1}, &status);
    EXPECT_EQ(RC_BAD_KNOTS, status);
    long s2 = 0;
    CNURBS nothing(nullptr, nullptr, nullptr, s2);
    EXPECT_EQ(RC_BAD_INPUT, s2);
}

TEST(NURBSTest, DomainEditsAndClosure)
{
    auto c = WavyCubic();
    // A domain of length 1e-7 is too short to accept. The calls after it depend on the 0.5 to 2.5
    // set next: 0.4 lies before that start and 2.6 beyond that end.
    EXPECT_EQ(RC_FAILURE, c->SetDomain(1, 1 + 1e-7));
    EXPECT_EQ(RC_SUCCESS, c->SetDomain(0.5, 2.5));
    EXPECT_EQ(RC_FAILURE, c->ResetEnd(0.4));
    EXPECT_EQ(RC_FAILURE, c->ResetStart(2.6));
    EXPECT_EQ(RC_SUCCESS, c->ResetStart(1.0));
    EXPECT_EQ(1.0, c->Start());
    EXPECT_EQ(0, c->Closed());
    auto closed = MakeCurve(3, {0, 0, 0, 0}, 1,
                            {C3Point(0, 0, 0), C3Point(1, 1, 0), C3Point(2, 0, 0), C3Point(0, 0, 0)});
    EXPECT_EQ(1, closed->Closed());
    // Without stored weights there is nothing to set, so the curve has to be made rational first.
    // Rationalize keeps the weights even though they are all equal, unlike construction.
    EXPECT_EQ(RC_BAD_INPUT, c->SetWeight(0, 2.0));
    ASSERT_EQ(RC_SUCCESS, c->Rationalize());
    EXPECT_TRUE(c->Rational());
    // Index -1 wraps round to 5, the last of six points.
    EXPECT_EQ(RC_SUCCESS, c->SetWeight(-1, 2.0)); // cyclic index: the last point
    EXPECT_EQ(2.0, c->Weight(5));
}

TEST(NURBSTest, PointEvaluationRefusesAVanishingWeightSumLikeTheDerivatives)
{
    // The weights differ because equal ones would be dropped and the curve would not be rational.
    auto c = MakeCurve(1, {0, 0}, 1, {C3Point(0, 0, 0), C3Point(1, 0, 0)}, {1, 2});
    ASSERT_TRUE(c->Rational());
    // Make the weight sum pass through zero inside the domain.
    c->SetWeight(1, -1.0);
    C3Point p, d;
    // The weight sum is (1 - t) - t = 1 - 2t, exactly 0 at t = 0.5, where both overloads must
    // refuse instead of dividing. At t = 0.1 it is 0.8 and the point exists.
    EXPECT_EQ(RC_ZERO_DERIVATIVE, c->Evaluate(0.5, p, d));
    EXPECT_EQ(RC_ZERO_DERIVATIVE, c->Evaluate(0.5, p));
    EXPECT_EQ(RC_SUCCESS, c->Evaluate(0.1, p));
}

TEST(NURBSTest, StreamRoundTripsByteForByte)
{
    auto c = WavyCubic();
    const int size = c->PackingSize();
    // Tag and three doubles take 28 bytes; knot count, degree and interval 16; then six knots, the
    // point count and six points of 24 bytes, 240 in all.
    EXPECT_EQ(28 + 16 + 8 * 6 + 4 + 24 * 6, size);
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    unsigned char* w = bytes.data();
    ASSERT_EQ(RC_SUCCESS, c->Pack(w));
    // Pack moves the pointer past what it wrote, so this checks that the size promised and the
    // bytes written agree.
    EXPECT_EQ(bytes.data() + size, w);
    EXPECT_EQ(5, bytes[0]);
    unsigned char* r = bytes.data();
    long status = -7;
    std::unique_ptr<CNURBS> back(CNURBS::Read(r, bytes.data() + bytes.size(), status));
    ASSERT_EQ(RC_SUCCESS, status);
    ASSERT_TRUE(back);
    std::vector<unsigned char> again(bytes.size());
    w = again.data();
    back->Pack(w);
    // Comparing the bytes of a second packing catches a field that reads back wrong without
    // changing the shape, such as the period.
    EXPECT_EQ(bytes, again);
    ExpectSameShape(*c, *back, 0);
}

// A separate tag tells the reader that weights follow the points; a plain record ends with the
// points.
TEST(NURBSTest, RationalCurveHasItsOwnStreamTagAndReadsBackTheSame)
{
    auto c = QuarterCircle();
    std::vector<unsigned char> bytes(static_cast<size_t>(c->PackingSize()));
    unsigned char* w = bytes.data();
    ASSERT_EQ(RC_SUCCESS, c->Pack(w));
    EXPECT_EQ(bytes.data() + bytes.size(), w);
    unsigned char* r = bytes.data();
    EXPECT_EQ(CNURBS::kRationalStreamTag, orrery_stream::ReadInt32(r));
    // Reading the tag moved the cursor, and Read expects to start at the tag itself.
    r = bytes.data();
    long status = -7;
    std::unique_ptr<CNURBS> back(CNURBS::Read(r, bytes.data() + bytes.size(), status));
    ASSERT_EQ(RC_SUCCESS, status);
    EXPECT_TRUE(back->Rational());
    ExpectSameShape(*c, *back, 0);
    std::vector<unsigned char> again(bytes.size());
    w = again.data();
    back->Pack(w);
    EXPECT_EQ(bytes, again);
}

// Each case overwrites one 32-bit field of a valid record or cuts it short. Offset 28 is the knot
// count, and 28 + 16 + 48 = 92 the point count behind six knots.
TEST(NURBSTest, HostileStreamsAreRefused)
{
    auto c = WavyCubic();
    std::vector<unsigned char> bytes(static_cast<size_t>(c->PackingSize()));
    unsigned char* w = bytes.data();
    c->Pack(w);
    const struct
    {
        const char* name;
        size_t offset;
        int32_t value;
        size_t size;
    } cases[] = {
        {"knot count too large", 28, 100000, bytes.size()},
        {"knot count negative", 28, -5, bytes.size()},
        {"point count too large", 28 + 16 + 48, 1 << 28, bytes.size()},
        {"truncated points", 0, 5, bytes.size() - 1},
        {"unknown tag", 0, 6, bytes.size()},
    };
    for (const auto& h : cases)
    {
        std::vector<unsigned char> b(bytes.begin(), bytes.begin() + static_cast<long>(h.size));
        unsigned char* at = b.data() + h.offset;
        orrery_stream::WriteInt32(at, h.value);
        unsigned char* r = b.data();
        long status = 0;
        std::unique_ptr<CNURBS> bad(CNURBS::Read(r, b.data() + b.size(), status));
        EXPECT_EQ(nullptr, bad) << h.name;
        EXPECT_EQ(RC_BAD_INPUT, status) << h.name;
        // A refused record leaves the cursor at its start, so a caller can tell that nothing was
        // consumed.
        EXPECT_EQ(b.data(), r) << h.name;
    }
}

namespace
{
// Counts the points it is given and keeps none, enough to show that drawing produced output.
class CCountingSink : public CCache
{
public:
    int Started() override { return 0; }
    long Accept(const C3Point&, double) override
    {
        ++count;
        return RC_SUCCESS;
    }
    int count = 0;
};

// A NURBS record written field by field (tag, start, end, period, knot record, points, weights), so that
// each field can be made hostile on its own.
struct Record
{
    int32_t tag = CNURBS::kStreamTag;
    double start = 0, end = 3, period = 0;
    int32_t degree = 3;
    double interval = 3;
    std::vector<double> knots = {0, 0, 0, 0, 1, 2};
    std::vector<C3Point> points = {C3Point(0, 0, 0), C3Point(1, 2, 0), C3Point(2, -1, 0),
                                   C3Point(3, 3, 0), C3Point(4, 0, 0), C3Point(5, 1, 0)};
    std::vector<double> weights; // written (under the rational tag) when not empty

    std::vector<unsigned char> Bytes() const
    {
        // Sized for the weight count even when no weights are written; the buffer is cut to the
        // real length at the end. Without that, plain records would carry four stray bytes and the
        // cursor check would fail.
        std::vector<unsigned char> b(28 + 16 + 8 * knots.size() + 4 + 24 * points.size() + 4 +
                                     8 * weights.size());
        unsigned char* w = b.data();
        using namespace orrery_stream;
        // Weights switch the tag by themselves, so a case only has to fill the vector to get a
        // consistent rational record.
        WriteInt32(w, weights.empty() ? tag : CNURBS::kRationalStreamTag);
        for (double v : {start, end, period})
            WriteDouble(w, v);
        WriteInt32(w, static_cast<int32_t>(knots.size()));
        WriteInt32(w, degree);
        WriteDouble(w, interval);
        for (double k : knots)
            WriteDouble(w, k);
        WriteInt32(w, static_cast<int32_t>(points.size()));
        for (const C3Point& p : points)
            for (double v : {p.x, p.y, p.z})
                WriteDouble(w, v);
        if (!weights.empty())
        {
            WriteInt32(w, static_cast<int32_t>(weights.size()));
            for (double v : weights)
                WriteDouble(w, v);
        }
        b.resize(static_cast<size_t>(w - b.data()));
        return b;
    }
};
} // namespace

// Each case changes the valid default record in one way. Mismatched counts and unusable degrees
// give RC_BAD_KNOTS, while a NaN or infinity in another field gives RC_BAD_INPUT; the interval
// counts as a knot fault. Very large and very small finite numbers are accepted.
TEST(NURBSTest, StreamRefusesWhatItCannotEvaluate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* name;
        std::function<void(Record&)> change;
        long status;
    } cases[] = {
        {"as written", [](Record&) {}, RC_SUCCESS},
        {"huge and tiny values", [](Record& r) { r.points[2] = C3Point(1e300, -1e-300, 5e-324); },
         RC_SUCCESS},
        {"rational", [](Record& r) { r.weights = {1, 2, 0.5, 1, 3, 1}; }, RC_SUCCESS},
        {"degree 0", [](Record& r) { r.degree = 0; }, RC_BAD_KNOTS},
        {"degree 10", [](Record& r) { r.degree = 10; }, RC_BAD_KNOTS},
        {"degree 41", [](Record& r) { r.degree = 41; }, RC_BAD_KNOTS},
        {"negative degree", [](Record& r) { r.degree = -3; }, RC_BAD_KNOTS},
        {"a knot more than points + degree + 1", [](Record& r) { r.knots.push_back(2.5); }, RC_BAD_KNOTS},
        {"a knot fewer", [](Record& r) { r.knots.pop_back(); }, RC_BAD_KNOTS},
        {"a weight fewer than points",
         [](Record& r) {
             r.weights = {1, 2, 1, 1, 1};
         },
         RC_BAD_KNOTS},
        {"NaN start", [nan](Record& r) { r.start = nan; }, RC_BAD_INPUT},
        {"infinite end", [inf](Record& r) { r.end = inf; }, RC_BAD_INPUT},
        {"NaN period", [nan](Record& r) { r.period = nan; }, RC_BAD_INPUT},
        {"infinite interval", [inf](Record& r) { r.interval = -inf; }, RC_BAD_KNOTS},
        {"NaN knot", [nan](Record& r) { r.knots[4] = nan; }, RC_BAD_INPUT},
        {"infinite point", [inf](Record& r) { r.points[3].y = inf; }, RC_BAD_INPUT},
        {"NaN weight", [nan](Record& r) { r.weights = {1, 2, nan, 1, 1, 1}; }, RC_BAD_INPUT},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Record rec;
        c.change(rec);
        std::vector<unsigned char> bytes = rec.Bytes();
        // The reader that knows where the bytes end: refused records give no curve and keep the cursor.
        unsigned char* r = bytes.data();
        long status = -7;
        std::unique_ptr<CNURBS> read(CNURBS::Read(r, bytes.data() + bytes.size(), status));
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(c.status == RC_SUCCESS, read != nullptr);
        // On success the cursor must stand exactly at the end of the record, on refusal at its
        // beginning.
        EXPECT_EQ(c.status == RC_SUCCESS ? bytes.data() + bytes.size() : bytes.data(), r);
        if (read)
        {
            // Whatever numbers it holds, a curve that reads can be drawn and boxed.
            CCountingSink sink;
            EXPECT_EQ(RC_SUCCESS, read->Linearize(1e-3, nullptr, sink));
            EXPECT_GT(sink.count, 0);
            CExtents box;
            read->UpdateExtents(1, 0, box, nullptr);
        }
        // The reader that trusts the length after the caller read the plain tag: the status, and a refused
        // curve that evaluates to nothing.
        if (!rec.weights.empty())
            continue;
        // Skips the four bytes of the tag, which this constructor expects its caller to have read
        // already.
        r = bytes.data() + 4;
        status = -7;
        const CNURBS trusted(r, status);
        EXPECT_EQ(c.status, status);
        C3Point p, out[3];
        const long rc = trusted.Evaluate(1.5, p);
        if (c.status == RC_SUCCESS)
        {
            EXPECT_EQ(RC_SUCCESS, rc);
        }
        else
        {
            // Evaluation answers RC_BAD_KNOTS whatever the reason for the refusal, even where the
            // constructor reported RC_BAD_INPUT.
            EXPECT_EQ(RC_BAD_KNOTS, rc);
            EXPECT_EQ(RC_BAD_KNOTS, trusted.Evaluate(1.5, 2, out));
        }
    }
}

// The buffer holds exactly the four knots announced, so the degree is the reason for the refusal.
// Searching a span in the refused knots has to fail as well instead of using that degree.
TEST(NURBSTest, KnotStreamRefusesDegreesItCannotEvaluate)
{
    for (int32_t degree : {0, 10, 41})
    {
        std::vector<unsigned char> bytes(16 + 8 * 4);
        unsigned char* w = bytes.data();
        orrery_stream::WriteInt32(w, 4);
        orrery_stream::WriteInt32(w, degree);
        orrery_stream::WriteDouble(w, 4.0);
        for (double k : {0.0, 1.0, 2.0, 3.0})
            orrery_stream::WriteDouble(w, k);
        unsigned char* r = bytes.data();
        long status = -7;
        const CKnots knots(r, bytes.data() + bytes.size(), status);
        EXPECT_EQ(RC_BAD_KNOTS, status) << degree;
        int span = 0;
        EXPECT_EQ(RC_BAD_KNOTS, knots.FindSpan(1.5, span)) << degree;
    }
}

TEST(NURBSTest, LengthTransformMoveAndCopies)
{
    auto line = MakeCurve(1, {0, 0, 1}, 2, {C3Point(0, 0, 0), C3Point(3, 4, 0), C3Point(3, 10, 0)});
    // Two straight pieces, a 3-4-5 triangle's long side and a vertical 6: 5 + 6 = 11.
    EXPECT_DOUBLE_EQ(11.0, line->GetLength());
    auto q = QuarterCircle();
    double len = 0;
    ASSERT_EQ(RC_SUCCESS, q->Length(len));
    // Length is held to 1e-6 and GetLength only to 1e-3, so code needing precision should use the
    // former.
    EXPECT_NEAR(M_PI / 2, len, 1e-6);
    EXPECT_NEAR(M_PI / 2, q->GetLength(), 1e-3);
    ASSERT_EQ(RC_SUCCESS, q->Move(C3Point(2, 0, 0)));
    C3Point p;
    q->Evaluate(0.0, p);
    // The edits build on each other: the start (1, 0, 0) moves to (3, 0, 0), and the quarter turn
    // about the origin then carries it to (0, 3, 0).
    ExpectNear(C3Point(3, 0, 0), p, 1e-12);
    CAffine rot;
    rot.SetRotation(M_PI / 2);
    ASSERT_EQ(RC_SUCCESS, q->Transform(rot));
    q->Evaluate(0.0, p);
    ExpectNear(C3Point(0, 3, 0), p, 1e-12);
    std::unique_ptr<CCurve> copy(q->Clone());
    ASSERT_TRUE(copy);
    ExpectSameShape(*q, *copy, 0);
    EXPECT_TRUE(copy->Rational());
    double area = 0;
    auto circle = Circle(2.0);
    ASSERT_EQ(RC_SUCCESS, circle->UpdateAreaIntegral(area, nullptr));
    EXPECT_NEAR(2 * M_PI * 4, area, 1e-6); // twice the enclosed area
}
