/*
 * Keeps points in one heap buffer, with m_nSize of them in use and room for m_nCapacity. MakeRoom
 * opens a gap that Add, Insert and Copy then fill; it may move the buffer, so references into the
 * array must not be held across such a call. Failed allocations come back as RC_NO_MEMORY, not as
 * exceptions. CControlPoints lays periodic indexing over the same buffer and adds polygon work:
 * length, planarity, projection and a change of starting point.
 */
#include "orrery/kernel/PointArray.h"

#include "orrery/kernel/ByteStream.h"
#include "orrery/kernel/Plane.h"
#include "orrery/kernel/Vector.h"

#include <algorithm>
#include <cmath>
#include <new>

CPointArray::CPointArray(int n, long& status)
{
    status = RC_SUCCESS;
    if (n <= 0)
        return;
    m_pPoints = new (std::nothrow) C3Point[n];
    if (!m_pPoints)
    {
        status = RC_NO_MEMORY;
        return;
    }
    m_nSize = m_nCapacity = n;
}

CPointArray::CPointArray(const CPointArray& other, long& status) : CGeoArray()
{
    status = CopyFrom(other);
}

CPointArray::CPointArray(const CPointArray& other) : CGeoArray()
{
    CopyFrom(other);
}

CPointArray& CPointArray::operator=(const CPointArray& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

CPointArray::CPointArray(unsigned char*& cursor, long& status)
{
    status = ReadPoints(cursor, nullptr);
}

CPointArray::CPointArray(unsigned char*& cursor, const unsigned char* end, long& status)
{
    status = ReadPoints(cursor, end);
}

// Meant for a freshly constructed array, since an old buffer is not freed. A null end turns the
// bounds checks off.
long CPointArray::ReadPoints(unsigned char*& cursor, const unsigned char* end)
{
    using namespace orrery_stream;
    if (end && Remaining(cursor, end) < 4)
        return RC_BAD_INPUT;
    // The count is read through a copy of the cursor, so a refusal leaves the caller's cursor in
    // place.
    unsigned char* p = cursor;
    const int32_t count = ReadInt32(p);
    // 24LL makes the product 64-bit, so a huge count cannot wrap round and pass. With 100 bytes
    // left a count of 4 needs 96 and is accepted, while 5 needs 120 and is refused.
    if (count < 0 || (end && Remaining(p, end) < 24LL * count))
        return RC_BAD_INPUT;
    cursor = p;
    if (count == 0)
        return RC_SUCCESS;
    m_pPoints = new (std::nothrow) C3Point[count];
    if (!m_pPoints)
        return RC_NO_MEMORY;
    for (int i = 0; i < count; ++i)
    {
        m_pPoints[i].x = ReadDouble(cursor);
        m_pPoints[i].y = ReadDouble(cursor);
        m_pPoints[i].z = ReadDouble(cursor);
    }
    m_nSize = m_nCapacity = count;
    return RC_SUCCESS;
}

// Writes the layout ReadPoints takes: the count, then 24 bytes a point. The caller supplies
// PackingSize() bytes, 76 for three points.
long CPointArray::Pack(unsigned char*& cursor) const
{
    using namespace orrery_stream;
    WriteInt32(cursor, m_nSize);
    for (int i = 0; i < m_nSize; ++i)
    {
        WriteDouble(cursor, m_pPoints[i].x);
        WriteDouble(cursor, m_pPoints[i].y);
        WriteDouble(cursor, m_pPoints[i].z);
    }
    return RC_SUCCESS;
}

CPointArray::~CPointArray()
{
    delete[] m_pPoints;
}

long CPointArray::CopyFrom(const CPointArray& other)
{
    C3Point* pNew = nullptr;
    if (other.m_nSize > 0)
    {
        pNew = new (std::nothrow) C3Point[other.m_nSize];
        if (!pNew)
        {
            // A failed copy empties the target, so its old points cannot be taken for the new
            // ones.
            RemoveAll();
            return RC_NO_MEMORY;
        }
        std::copy(other.m_pPoints, other.m_pPoints + other.m_nSize, pNew);
    }
    delete[] m_pPoints;
    m_pPoints = pNew;
    m_nSize = m_nCapacity = other.m_nSize;
    return RC_SUCCESS;
}

long CPointArray::Add(const C3Point& p)
{
    const C3Point q = p; // p may live in this array's buffer
    const long rc = MakeRoom(m_nSize, 1);
    if (rc == RC_SUCCESS)
        m_pPoints[m_nSize - 1] = q;
    return rc;
}

long CPointArray::Insert(C3Point& p, int index)
{
    // Copied first, since p may refer to a point that MakeRoom moves or frees.
    const C3Point q = p;
    const long rc = MakeRoom(index, 1);
    if (rc == RC_SUCCESS)
        m_pPoints[index] = q;
    return rc;
}

// Opens n slots at index and raises m_nSize; the slots hold leftovers or zeros until the caller
// fills them. The index must lie in 0..m_nSize. If the allocation fails, nothing has changed.
long CPointArray::MakeRoom(int index, int n)
{
    if (n <= 0)
        return RC_SUCCESS;
    if (m_nCapacity < m_nSize + n)
    {
        // Adds the larger of the step and the need: from a full capacity of 10 with a step of 4,
        // one more point gives 14 and six more give 16.
        const int nCapacity = m_nCapacity + std::max(m_nGrowBy, n);
        C3Point* pNew = new (std::nothrow) C3Point[nCapacity];
        if (!pNew)
            return RC_NO_MEMORY;
        if (m_pPoints)
        {
            std::copy(m_pPoints, m_pPoints + index, pNew);
            std::copy(m_pPoints + index, m_pPoints + m_nSize, pNew + index + n);
        }
        delete[] m_pPoints;
        m_pPoints = pNew;
        m_nCapacity = nCapacity;
    }
    else if (index < m_nSize)
    {
        // The ranges overlap and move up, so the copy has to run from the last point down.
        std::copy_backward(m_pPoints + index, m_pPoints + m_nSize, m_pPoints + m_nSize + n);
    }
    m_nSize += n;
    return RC_SUCCESS;
}

long CPointArray::Copy(const CPointArray& other, int from, int count)
{
    if (count <= 0)
        return RC_SUCCESS;
    if (&other == this)
    {
        // MakeRoom may free the buffer being read, so appending the array to itself reads from a
        // duplicate.
        const CPointArray copy(other);
        return Copy(copy, from, count);
    }
    const int at = m_nSize;
    const long rc = MakeRoom(at, count);
    if (rc == RC_SUCCESS)
        std::copy(other.m_pPoints + from, other.m_pPoints + from + count, m_pPoints + at);
    return rc;
}

// Closes the gap and keeps the capacity. index + n must not pass m_nSize.
void CPointArray::Remove(int index, int n)
{
    std::copy(m_pPoints + index + n, m_pPoints + m_nSize, m_pPoints + index);
    m_nSize -= n;
}

void CPointArray::RemoveAll()
{
    delete[] m_pPoints;
    m_pPoints = nullptr;
    m_nSize = m_nCapacity = 0;
}

long CPointArray::ReverseOrder()
{
    std::reverse(m_pPoints, m_pPoints + m_nSize);
    return RC_SUCCESS;
}

long CPointArray::setSize(int n)
{
    if (n < 0)
        n = 0;
    // Growing past the capacity throws the old points away and starts from zero points; within it,
    // the stored points stay.
    if (m_nCapacity < n)
    {
        delete[] m_pPoints;
        m_pPoints = new (std::nothrow) C3Point[n];
        if (!m_pPoints)
        {
            m_nSize = m_nCapacity = 0;
            return RC_NO_MEMORY;
        }
        m_nCapacity = n;
    }
    m_nSize = n;
    return RC_SUCCESS;
}

long CPointArray::ReallocateToSize()
{
    if (m_nCapacity == m_nSize)
        return RC_SUCCESS;
    if (m_nSize == 0)
    {
        RemoveAll();
        return RC_SUCCESS;
    }
    C3Point* pNew = new (std::nothrow) C3Point[m_nSize];
    // On failure the array stays whole, merely with more capacity than it needs.
    if (!pNew)
        return RC_NO_MEMORY;
    std::copy(m_pPoints, m_pPoints + m_nSize, pNew);
    delete[] m_pPoints;
    m_pPoints = pNew;
    m_nCapacity = m_nSize;
    return RC_SUCCESS;
}

CControlPoints& CControlPoints::operator=(double v)
{
    for (int i = 0; i < m_nSize; ++i)
        m_pPoints[i] = C3Point(v, v, v);
    return *this;
}

// With five points -1 becomes 4 and 5 becomes 0. An empty array has no range to wrap into, so the
// index passes through.
int CControlPoints::IndexInRange(int i) const
{
    if (m_nSize <= 0)
        return i;
    Mod(i);
    return i;
}

void CControlPoints::Remove(int index, int n)
{
    index = IndexInRange(index);
    const int nTail = std::min(n, m_nSize - index);
    CPointArray::Remove(index, nTail);
    // The rest of the run comes off the front. With five points, Remove(3, 4) takes points 3 and 4
    // first, then 0 and 1, and leaves the old point 2.
    const int nRest = std::min(n - nTail, m_nSize);
    if (nRest > 0)
        CPointArray::Remove(0, nRest);
}

// The leg from the last point back to the first is not counted.
double CControlPoints::DistanceSum() const
{
    double sum = 0.0;
    for (int k = 1; k < m_nSize; ++k)
        sum += PointDistance(m_pPoints[k - 1], m_pPoints[k]);
    return sum;
}

int CControlPoints::IsPlanar() const
{
    if (m_nSize < 4)
        return 1;
    const CControlPoints& P = *this;
    C3Vector n = C3Vector(P[0] - P[1]) ^ C3Vector(P[0] - P[2]);
    n.Normalized();
    for (int k = 2; k <= m_nSize - 2; ++k)
    {
        C3Vector e(P[k] - P[k + 1]);
        e.Normalized();
        // With both vectors normalized the limit is on the sine of the edge's tilt out of the
        // plane of the first three points, not on a distance.
        if (std::fabs(e * n) > 1e-6)
            return 0;
    }
    return 1;
}

CControlPoints* CControlPoints::ProjectTo(const CPlane& plane, const C3Vector& dir, bool planeCoords) const
{
    CControlPoints* pOut = new (std::nothrow) CControlPoints;
    if (!pOut)
        return nullptr;
    // Without a usable direction the points drop along the normal, which on a coordinate plane
    // just clears one component.
    const bool bDirection = dir.Size() == 3 && dir.Magnitude() > 1e-9;
    // Plane coordinates follow the cyclic order of the axes: (1,2,3) on the ZX plane gives
    // (3,1,0), and (1,0,3) when they are not asked for.
    const int type = plane.PlaneType();
    for (int i = 0; i < m_nSize; ++i)
    {
        const C3Point& p = m_pPoints[i];
        C3Point q;
        if (bDirection)
            plane.ProjectPoint(p, dir, q, planeCoords);
        else if (type == PLANE_XY)
            q = C3Point(p.x, p.y, 0.0);
        else if (type == PLANE_YZ)
            q = planeCoords ? C3Point(p.y, p.z, 0.0) : C3Point(0.0, p.y, p.z);
        else if (type == PLANE_ZX)
            q = planeCoords ? C3Point(p.z, p.x, 0.0) : C3Point(p.x, 0.0, p.z);
        else
            plane.ProjectPoint(p, C3Vector(plane.Normal()).Negate(), q, planeCoords);
        if (pOut->Add(q) != RC_SUCCESS)
        {
            delete pOut;
            return nullptr;
        }
    }
    return pOut;
}

// Moves the first point to the end, one step at a time: A B C D with i = 1 becomes B C D A. If an
// Add fails, all the points are still there, turned part of the way.
long CControlPoints::StartAt(int i)
{
    const int n = IndexInRange(i);
    for (int k = 0; k < n; ++k)
    {
        const long rc = CPointArray::Add(m_pPoints[0]);
        if (rc != RC_SUCCESS)
            return rc;
        CPointArray::Remove(0, 1);
    }
    return RC_SUCCESS;
}
