/*
 * Checks the binary form of curves and point arrays byte by byte. The Put helpers build the
 * expected stream by hand, so an error shared by the library's writer and reader cannot cancel
 * itself out. Pack and the reading constructors take a cursor by reference and move it past what
 * they handled, and the tests check that position together with the status. For two-point curves
 * the written and read layouts differ: Pack emits 56 bytes with a second integer after the user
 * data, while the constructors consume 52 bytes without it.
 */
#include "orrery/kernel/FrameLine.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/Plane.h"
#include "orrery/kernel/PointArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// Little-endian encodings written independently of the library.
void PutInt(std::vector<unsigned char>& b, int32_t v)
{
    // Lowest byte first, whatever the host's byte order. The cast to unsigned before the shift
    // gives negative values their two's complement bytes: -3 becomes FD FF FF FF.
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i)));
}

void PutDouble(std::vector<unsigned char>& b, double d)
{
    // The copy moves the bit pattern unchanged into an integer, which can then be shifted; a cast
    // would convert the value instead. 1.0 comes out as six zero bytes, then F0 3F.
    uint64_t u = 0;
    std::memcpy(&u, &d, 8);
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<unsigned char>(u >> (8 * i)));
}

void PutPoint(std::vector<unsigned char>& b, const C3Point& p)
{
    // A point takes 24 bytes, and every size expected below builds on that.
    PutDouble(b, p.x);
    PutDouble(b, p.y);
    PutDouble(b, p.z);
}
} // namespace

TEST(ByteStreamTest, SegmentRecordLayout)
{
    CLine seg(C3Point(1, 2, 3), C3Point(4, 5, 6));
    seg.SetUserData(7);
    // 4 bytes of user data, 4 of the second integer and two points of 24 make 56.
    ASSERT_EQ(seg.PackingSize(), 56);
    std::vector<unsigned char> bytes(56);
    unsigned char* cursor = bytes.data();
    ASSERT_EQ(seg.Pack(cursor), 0);
    EXPECT_EQ(cursor, bytes.data() + 56);
    std::vector<unsigned char> expected;
    PutInt(expected, 7);
    PutInt(expected, 0);
    PutPoint(expected, C3Point(1, 2, 3));
    PutPoint(expected, C3Point(4, 5, 6));
    EXPECT_EQ(bytes, expected);

    // Ray, unbounded line and gap write the same record from their two points.
    const CRay ray(C3Point(1, 2, 3), C3Point(4, 5, 6));
    const CGap gap(C3Point(1, 2, 3), C3Point(4, 5, 6));
    // The comparison starts at byte 4 because the expected record holds user data 7 there, which
    // was never set on the ray or the gap. The second integer and both points must match.
    for (const CLine* line : {static_cast<const CLine*>(&ray), static_cast<const CLine*>(&gap)})
    {
        std::vector<unsigned char> other(56);
        unsigned char* c = other.data();
        line->Pack(c);
        EXPECT_TRUE(std::equal(other.begin() + 4, other.end(), expected.begin() + 4));
    }
}

TEST(ByteStreamTest, TwoPointCurvesReadBack)
{
    // This is the form the constructors read: one integer and two points, 4 + 48 = 52 bytes, then
    // one byte that must stay unread.
    std::vector<unsigned char> record;
    PutInt(record, -3);
    PutPoint(record, C3Point(0.5, -1, 2));
    PutPoint(record, C3Point(1e300, 0, -7.25));
    record.push_back(0xAB); // the next record's first byte, untouched

    unsigned char* cursor = record.data();
    const CLine seg(cursor);
    EXPECT_EQ(cursor, record.data() + 52);
    EXPECT_EQ(seg.GetUserData(), -3);
    EXPECT_EQ(seg.StartPoint().y, -1.0);
    EXPECT_EQ(seg.EndPoint().x, 1e300);

    cursor = record.data();
    const CRay ray(cursor);
    // The second stored point is taken as the direction itself, not as a point to subtract the
    // origin from; a difference would have y = 1 and z = -9.25.
    EXPECT_EQ(ray.Direction(), C3Point(1e300, 0, -7.25));
    cursor = record.data();
    long status = 1;
    // This constructor also takes the end of the buffer and reports a status. One byte is left
    // over behind the record, which is not an error.
    const CUnboundedLine line(cursor, record.data() + record.size(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cursor, record.data() + 52);
    EXPECT_EQ(line.Start(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(line.End(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(line.Origin(), C3Point(0.5, -1, 2));
}

TEST(ByteStreamTest, PointArraysRoundTrip)
{
    CControlPoints pts;
    pts.Add(C3Point(1, 2, 3));
    pts.Add(C3Point(-4, 5.5, 0));
    pts.Add(C3Point(1e-300, 0, 9));
    // A 4-byte count, then three points of 24 bytes.
    ASSERT_EQ(pts.PackingSize(), 4 + 72);
    std::vector<unsigned char> bytes(pts.PackingSize());
    unsigned char* cursor = bytes.data();
    pts.Pack(cursor);
    ASSERT_EQ(cursor, bytes.data() + bytes.size());

    cursor = bytes.data();
    long status = 1;
    CControlPoints back(cursor, bytes.data() + bytes.size(), status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(back.Size(), 3);
    // Packing the array that was read and comparing the bytes demands bit-exact coordinates, so
    // even 1e-300 may not be rounded to zero.
    std::vector<unsigned char> again(back.PackingSize());
    unsigned char* c2 = again.data();
    back.Pack(c2);
    EXPECT_EQ(again, bytes);

    CPointArray empty;
    // Filled with FF so that the zeros found afterwards must have been written by Pack: an empty
    // array still writes its count.
    std::vector<unsigned char> four(4, 0xFF);
    cursor = four.data();
    empty.Pack(cursor);
    EXPECT_EQ(four, std::vector<unsigned char>(4, 0));
    cursor = four.data();
    CPointArray none(cursor, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(none.Size(), 0);
    EXPECT_EQ(cursor, four.data() + 4);
}

TEST(ByteStreamTest, TruncatedOrHostileStreamsRefused)
{
    struct Case
    {
        const char* name;
        int32_t count;
        int pointBytes;
    };
    // Two points need 48 bytes, so 47 is one short. The largest count times 24 does not fit in 32
    // bits, so a size check done in int would overflow. The last case has no room even for the
    // count.
    const Case cases[] = {
        {"count beyond the bytes", 2, 47},
        {"huge count", std::numeric_limits<int32_t>::max(), 24},
        {"negative count", -1, 24},
        {"no count", 0, -4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes;
        PutInt(bytes, c.count);
        // With -4 the unsigned sum wraps round to 0, which leaves an empty buffer.
        bytes.resize(bytes.size() + c.pointBytes, 0);
        unsigned char* cursor = bytes.data();
        long status = 0;
        const CPointArray a(cursor, bytes.data() + bytes.size(), status);
        EXPECT_EQ(status, RC_BAD_INPUT);
        EXPECT_EQ(a.Size(), 0);
        // A refused read leaves the cursor where it was, so the caller never continues from the
        // middle of a record.
        EXPECT_EQ(cursor, bytes.data());
    }
    // The caller-trusted reader still refuses a negative count instead of allocating.
    std::vector<unsigned char> negative;
    PutInt(negative, -5);
    unsigned char* cursor = negative.data();
    long status = 0;
    const CPointArray a(cursor, status);
    EXPECT_EQ(status, RC_BAD_INPUT);

    // One byte less than the 52 a two-point curve needs.
    std::vector<unsigned char> shortRecord(51, 0);
    cursor = shortRecord.data();
    const CLine seg(cursor, shortRecord.data() + shortRecord.size(), status);
    EXPECT_EQ(status, RC_BAD_INPUT);
    EXPECT_EQ(cursor, shortRecord.data());
    EXPECT_EQ(seg.EndPoint(), C3Point(0, 0, 0));

    // A whole record whose points are not numbers is refused as well.
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()})
    {
        std::vector<unsigned char> record;
        PutInt(record, 7);
        // The bad value lands in y of the second point, so checking only the first point would
        // miss it.
        for (const double v : {0.0, 1.0, 2.0, 3.0, bad, 5.0})
            PutDouble(record, v);
        cursor = record.data();
        const CLine withNaN(cursor, record.data() + record.size(), status);
        EXPECT_EQ(status, RC_BAD_INPUT);
    }
}

TEST(FrameLineTest, SegmentLikeButNotEvaluated)
{
    COle2Frame frame(C3Point(0, 0, 0), C3Point(2, 1, 0));
    frame.SetUserData(7);
    std::vector<unsigned char> bytes(frame.PackingSize());
    unsigned char* cursor = bytes.data();
    frame.Pack(cursor);
    std::vector<unsigned char> expected;
    PutInt(expected, 7);
    // The frame writes 11 in the second integer, where the plain segment writes 0.
    PutInt(expected, 11);
    PutPoint(expected, C3Point(0, 0, 0));
    PutPoint(expected, C3Point(2, 1, 0));
    EXPECT_EQ(bytes, expected);
    const CExtents box = frame.GetExtents();
    EXPECT_TRUE(box.Equal(CExtents(0, 2, 0, 1, 0, 0), 0.0, 0));
    C3Point P;
    // A frame has end points and extents but no usable parametrization, so evaluating, measuring
    // and reversing it each answer a failure status.
    EXPECT_EQ(frame.Evaluate(0.5, P), RC_FAILURE);
    double L = 0;
    EXPECT_EQ(frame.Length(L), RC_FAILURE);
    EXPECT_EQ(frame.Reverse(), RC_FAILURE);
    EXPECT_EQ(frame.Type(), TYPE_FRAME);
    EXPECT_EQ(frame.Complexity(), 10000000);

    const COle2Frame lifted(C3Point(1, 2, 3), C3Point(4, 5, 6));
    // The result is a new curve that the caller must delete. On the YZ plane y and z become the
    // new x and y: (1, 2, 3) goes to (2, 3, 0).
    std::unique_ptr<CCurve> yz(lifted.ProjectTo(CPlane(PLANE_YZ), C3Vector(0, 0, 0), true));
    ASSERT_TRUE(yz);
    EXPECT_EQ(yz->Type(), TYPE_FRAME);
    EXPECT_TRUE(yz->Is2DCurve());
    C3Point s, e;
    yz->GetStartPoint(s);
    yz->GetEndPoint(e);
    EXPECT_EQ(s, C3Point(2, 3, 0));
    EXPECT_EQ(e, C3Point(5, 6, 0));

    cursor = bytes.data();
    std::vector<unsigned char> record(bytes.begin(), bytes.begin() + 4);
    // Leaves out bytes 4 to 7, the second integer, which turns the 56 packed bytes into the
    // 52-byte form the constructor expects.
    record.insert(record.end(), bytes.begin() + 8, bytes.end());
    unsigned char* c = record.data();
    long status = 1;
    const COle2Frame back(c, record.data() + record.size(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(back.GetUserData(), 7);
    C3Point b;
    back.GetEndPoint(b);
    EXPECT_EQ(b, C3Point(2, 1, 0));
}
