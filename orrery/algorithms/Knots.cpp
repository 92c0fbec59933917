/*
 * Keeps a spline's knots as one stretch of stored values plus an interval, from which knots beyond
 * either end follow by adding or subtracting whole intervals. A periodic vector repeats this way,
 * and a clamped one gets its closing knots from the same rule, so its end is never stored by the
 * constructors that build it. Evaluation first calls FindSpan, which remembers the last span to
 * speed up nearby queries, and passes the span to EvaluateBasis. Editing methods that rebuild the
 * values go through Replace, which swaps the buffer only once the copy exists, and adjust degree
 * and interval afterwards.
 */
#include "orrery/algorithms/Knots.h"

#include "orrery/kernel/ByteStream.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace
{
// Absolute distance within which two knots count as one when groups are formed. IsOpen, Breaks and
// Elevate compare exactly instead and rely on equal knots being stored equal, which Sanitize
// brings about.
constexpr double kSnap = 1e-9;

bool ValidDegree(int p)
{
    return p >= 1 && p <= CKnots::kMaxDegree;
}
} // namespace

CKnots::CKnots()
{
    m_nGrowBy = 10;
}

// Makes count zero knots for the caller to fill with Set, the last call using index count to give
// the interval. On failure the vector stays empty and status tells why.
CKnots::CKnots(int degree, int count, long& status) : CKnots()
{
    status = RC_SUCCESS;
    if (count > kMaxKnots || !ValidDegree(degree))
    {
        status = RC_BAD_KNOTS;
        return;
    }
    m_nDegree = degree;
    if (count > 0)
    {
        m_pValues = new (std::nothrow) double[count]();
        if (!m_pValues)
        {
            status = RC_NO_MEMORY;
            return;
        }
        m_nSize = m_nCapacity = count;
    }
}

// The last value is the end of the domain and goes into the interval, not the buffer: 0, 0, 0.5, 1
// is stored as 0, 0, 0.5 with interval 1. This is why at least two values are needed.
CKnots::CKnots(const CRealArray& values, int degree, long& status) : CKnots()
{
    const int m = values.Size();
    if (m < 2 || m > kMaxKnots || !ValidDegree(degree))
    {
        status = RC_BAD_KNOTS;
        return;
    }
    status = Replace(values.GetData(), m - 1);
    if (status != RC_SUCCESS)
        return;
    m_nDegree = degree;
    m_dInterval = values[m - 1] - values[0];
    m_nCurrentSpan = m - 2;
}

CKnots::CKnots(const CKnots& other, long& status) : CKnots()
{
    status = Replace(other.m_pValues, other.m_nSize);
    if (status != RC_SUCCESS)
        return;
    m_nDegree = other.m_nDegree;
    m_nCurrentSpan = other.m_nCurrentSpan;
    m_dInterval = other.m_dInterval;
}

CKnots::CKnots(const CKnots& source, int degree, long& status) : CKnots()
{
    if (!ValidDegree(degree))
    {
        status = RC_BAD_KNOTS;
        return;
    }
    const int q = source.m_nDegree;
    // Multiplicities move with the degree so that smoothness at each knot is kept: from degree 2
    // to 3 a double knot becomes triple. When the degree falls, a knot still keeps one copy.
    status = Remultiply(source, degree, [q, degree](int, int m) { return std::max(1, degree + m - q); });
}

CKnots::CKnots(const CKnots& source, BEZTYPE, long& status) : CKnots()
{
    const int q = source.m_nDegree;
    // Bezier form: q + 1 copies at the start and q at each later knot, so each span has its own
    // control points. A cubic 0, 0, 0, 0, 1, 2 becomes four 0s, three 1s and three 2s.
    status = Remultiply(source, q, [q](int i, int) { return i == 0 ? q + 1 : q; });
}

// Rebuilds source's knots group by group, asking copies(first index, multiplicity) how often to
// write each value. A failure leaves this vector empty.
long CKnots::Remultiply(const CKnots& source, int degree, const std::function<int(int, int)>& copies)
{
    long status = RC_SUCCESS;
    const int q = source.m_nDegree;
    const int n = source.m_nSize;
    std::vector<double> out;
    int i = 0;
    while (i < n)
    {
        const double v = source.m_pValues[i];
        int j = i + 1;
        while (j < n && std::fabs(source.m_pValues[j] - v) <= kSnap)
            ++j;
        const int m = j - i;
        // Only the group at the very start may hold q + 1 copies; a later one may hold at most q.
        // A later group of more than q knots necessarily ends beyond index q + 1.
        if (m > q && q + 1 < j)
        {
            status = RC_FAILURE;
            break;
        }
        out.insert(out.end(), static_cast<size_t>(copies(i, m)), v);
        if (out.size() > static_cast<size_t>(kMaxKnots))
        {
            status = RC_TOO_MANY;
            break;
        }
        i = j;
    }
    if (status == RC_SUCCESS)
        status = Replace(out.data(), static_cast<int>(out.size()));
    if (status != RC_SUCCESS)
    {
        RemoveAll();
        return status;
    }
    m_nDegree = degree;
    m_dInterval = source.m_dInterval;
    m_nCurrentSpan = m_nSize - 1;
    return RC_SUCCESS;
}

// Cuts out the range from..to as a clamped vector. A cubic 0, 0, 0, 0, 1, 2 with interval 3 cut to
// 0.5..2 stores four copies of 0.5 and then 1, with interval 1.5.
CKnots::CKnots(CKnots* source, double from, double to, int degree, long& status) : CKnots()
{
    if (!ValidDegree(degree) || !source)
    {
        status = RC_BAD_INPUT;
        return;
    }
    std::vector<double> out(static_cast<size_t>(degree) + 1, from);
    int s1 = 0, s2 = 0;
    status = source->FindSpan(from, s1);
    if (status == RC_SUCCESS)
        status = source->FindSpan(to, s2);
    if (status != RC_SUCCESS)
        return;
    // Starts after the span holding from, whose own knots the copies of from replace, and stops
    // short of to, which the interval supplies.
    for (int j = s1 + 1; j <= s2 + source->m_nDegree + 1; ++j)
    {
        const double k = source->Knot(j);
        if (k >= to - kSnap)
            break;
        out.push_back(k);
        if (out.size() > static_cast<size_t>(kMaxKnots))
        {
            status = RC_TOO_MANY;
            return;
        }
    }
    status = Replace(out.data(), static_cast<int>(out.size()));
    if (status != RC_SUCCESS)
        return;
    m_nDegree = degree;
    m_dInterval = to - from;
    status = Sanitize();
}

// Reads degree, interval and n values. The vector must still be empty, because m_pValues is
// overwritten without being freed.
long CKnots::ReadFrom(unsigned char*& cursor, int n)
{
    m_nDegree = orrery_stream::ReadInt32(cursor);
    m_dInterval = orrery_stream::ReadDouble(cursor);
    // A vector that could not be evaluated is refused: the degree sizes every basis array.
    if (!ValidDegree(m_nDegree) || !std::isfinite(m_dInterval))
    {
        // The values are stepped over even on refusal, so the cursor ends where the next item in
        // the stream begins.
        cursor += 8 * static_cast<size_t>(std::max(0, n));
        m_nDegree = 0;
        m_dInterval = 0.0;
        return RC_BAD_KNOTS;
    }
    if (n > 0)
    {
        m_pValues = new (std::nothrow) double[n];
        if (!m_pValues)
        {
            cursor += 8 * static_cast<size_t>(n);
            return RC_NO_MEMORY;
        }
        bool finite = true;
        for (int i = 0; i < n; ++i)
        {
            m_pValues[i] = orrery_stream::ReadDouble(cursor);
            finite = finite && std::isfinite(m_pValues[i]);
        }
        m_nSize = m_nCapacity = n;
        if (!finite)
        {
            RemoveAll();
            m_nDegree = 0;
            return RC_BAD_INPUT;
        }
    }
    m_nCurrentSpan = n - 1;
    return RC_SUCCESS;
}

CKnots::CKnots(unsigned char*& cursor, long& status) : CKnots()
{
    const int n = orrery_stream::ReadInt32(cursor);
    status = ReadFrom(cursor, n);
}

// Checks the length before reading. The cursor moves only if the whole vector fits before end, and
// then also when its contents are refused.
CKnots::CKnots(unsigned char*& cursor, const unsigned char* end, long& status) : CKnots()
{
    unsigned char* p = cursor;
    if (orrery_stream::Remaining(p, end) < 16)
    {
        status = RC_BAD_INPUT;
        return;
    }
    const int n = orrery_stream::ReadInt32(p);
    // Of the 16 header bytes the count has been read, so 12 remain, then 8 for each knot: 5 knots
    // need 52 more. The long long factor keeps the product from overflowing.
    if (n < 0 || n > kMaxKnots || orrery_stream::Remaining(p, end) < 12 + 8LL * n)
    {
        status = RC_BAD_INPUT;
        return;
    }
    status = ReadFrom(p, n);
    cursor = p;
}

CKnots::CKnots(CKnots&& other) noexcept : CKnots()
{
    SwapBuffers(other);
    m_nDegree = other.m_nDegree;
    m_nCurrentSpan = other.m_nCurrentSpan;
    m_dInterval = other.m_dInterval;
}

CKnots& CKnots::operator=(const CKnots& other)
{
    if (this == &other)
        return *this;
    // If memory runs out, the buffer, degree and interval all keep their old values and so still
    // belong together.
    if (Replace(other.m_pValues, other.m_nSize) == RC_SUCCESS)
    {
        m_nDegree = other.m_nDegree;
        m_nCurrentSpan = other.m_nCurrentSpan;
        m_dInterval = other.m_dInterval;
    }
    return *this;
}

// Copies before it frees, so values may point into this vector's own buffer and a failed
// allocation changes nothing. Degree and interval are left to the caller.
long CKnots::Replace(const double* values, int count)
{
    double* p = nullptr;
    if (count > 0)
    {
        p = new (std::nothrow) double[count];
        if (!p)
            return RC_NO_MEMORY;
        std::copy(values, values + count, p);
    }
    delete[] m_pValues;
    m_pValues = p;
    m_nSize = m_nCapacity = std::max(0, count);
    if (m_nCurrentSpan >= m_nSize)
        m_nCurrentSpan = std::max(0, m_nSize - 1);
    return RC_SUCCESS;
}

int CKnots::Remove(int i, int count)
{
    if (m_nSize <= 0 || count <= 0)
        return m_nSize;
    count = std::min(count, m_nSize);
    // The index wraps into the stored range and so does the removal: with 6 knots, removing 3 from
    // index 4 takes 4 and 5, then index 0.
    Mod(i);
    const int tail = std::min(count, m_nSize - i);
    CRealArray::Remove(i, tail);
    if (count > tail && m_nSize > 0)
        CRealArray::Remove(0, count - tail);
    m_nCurrentSpan = std::max(0, m_nSize - 1);
    return m_nSize;
}

// Accepts an index on either side of the stored range. With knots 0, 1, 2 and interval 3, Knot(4)
// is 1 + 3 = 4 and Knot(-1) is 2 - 3 = -1. An empty vector answers 0.
double CKnots::Knot(int i) const
{
    if (m_nSize <= 0)
        return 0.0;
    const int w = Mod(i);
    return m_pValues[i] + w * m_dInterval;
}

void CKnots::GatherKnots(int first, int count, double* out) const
{
    // Plain copying when no index wraps, which spares the reduction of each index in the common
    // inner spans.
    if (first >= 0 && first + count <= m_nSize)
    {
        std::copy(m_pValues + first, m_pValues + first + count, out);
        return;
    }
    for (int k = 0; k < count; ++k)
        out[k] = Knot(first + k);
}

// Index m_nSize stands for the end of the domain and changes only the interval, which is measured
// from knot 0; set knot 0 first. Other indices must lie within the stored range.
void CKnots::Set(int i, double x)
{
    if (i == m_nSize)
        m_dInterval = x - (m_nSize > 0 ? m_pValues[0] : 0.0);
    else
        m_pValues[i] = x;
}

// Clamped means that knot p equals knot 0 exactly, giving p + 1 equal knots at the start.
bool CKnots::IsOpen() const
{
    if (m_nSize <= 0)
        return true;
    return m_dInterval == 0.0 || Knot(m_nDegree) == m_pValues[0];
}

// A clamped vector counts its p + 1 implied end knots as well: a cubic storing 0, 0, 0, 0, 1 has 9
// in all.
int CKnots::KnotCount() const
{
    return IsOpen() ? m_nSize + m_nDegree + 1 : m_nSize;
}

double CKnots::Period() const
{
    return IsOpen() ? 0.0 : m_dInterval;
}

void CKnots::SetInterval(double& start, double& end, double& period) const
{
    start = m_nSize > 0 ? m_pValues[0] : 0.0;
    end = start + m_dInterval;
    period = Period();
}

void CKnots::GetDomainInterval(double& a, double& b) const
{
    a = Knot(0);
    b = a + m_dInterval;
}

// Brings t into the closed domain and returns the index shift that undoes the move. With knots 0,
// 1, 2 and interval 3, t = 7 becomes 1 with offset 6, and span 1 + 6 starts at Knot(7) = 7. More
// than 8 periods away is a failure, with t already changed.
long CKnots::PullToInterval(double& t, int& offset) const
{
    offset = 0;
    if (m_nSize <= 0 || !(m_dInterval > 0.0))
        return RC_SUCCESS;
    const double s0 = m_pValues[0];
    int wraps = 0;
    while (t > s0 + m_dInterval)
    {
        t -= m_dInterval;
        if (++wraps > 8)
            return RC_FAILURE;
    }
    while (t < s0)
    {
        t += m_dInterval;
        if (--wraps < -8)
            return RC_FAILURE;
    }
    offset = wraps * m_nSize;
    return RC_SUCCESS;
}

// Finds the span k with Knot(k) <= t < Knot(k + 1). Clamped vectors answer a parameter outside the
// domain with the first or last span, so the basis extrapolates. Although const, it writes
// m_nCurrentSpan, so threads sharing one vector must take turns.
long CKnots::FindSpan(double t, int& span) const
{
    const int n = m_nSize;
    // Every user of a span works on arrays sized for the highest degree.
    if (n <= 0 || !ValidDegree(m_nDegree))
        return RC_BAD_KNOTS;
    int offset = 0;
    const double t0 = t;
    if (!IsOpen() && PullToInterval(t, offset) != RC_SUCCESS)
        return RC_FAILURE;
    const double* s = m_pValues;
    auto search = [s, t](int lo, int hi)
    {
        while (hi > lo)
        {
            const int mid = (lo + hi + 1) / 2;
            if (s[mid] <= t)
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    };
    // The remembered span and its neighbours are tried before the binary search, since successive
    // parameters tend to lie close together. The clamp keeps the memory usable after the size has
    // changed.
    int c = std::min(std::max(m_nCurrentSpan, 0), n - 1);
    int k;
    bool searched = false;
    if (t >= s[c])
    {
        if (c == n - 1 || t < s[c + 1])
            k = c;
        else if (c + 1 == n - 1 || t < s[c + 2])
            k = c + 1;
        else
        {
            k = search(c + 2, n - 1);
            searched = true;
        }
    }
    else if (c == 0)
        k = 0;
    else if (c - 1 == 0 || t >= s[c - 1])
        k = c - 1;
    else
    {
        k = search(0, c - 1);
        searched = true;
    }
    if (searched)
    {
        if (t > s[n - 1])
            k = n - 1;
        else if (t < s[0])
            k = 0;
    }
    // Moves past empty spans between equal knots. In a cubic starting 0, 0, 0, 0, 1 a parameter
    // before the start first gives 0 and ends at 3, the first span with width. The last stored
    // knot needs no test, as its span closes at the end of the domain.
    while (k < n - 1 && !(s[k] < s[k + 1]))
        ++k;
    m_nCurrentSpan = k;
    span = k + offset;
    // Whole periods taken off far out can round a parameter across a knot: the span answered must hold
    // the parameter as given.
    if (offset != 0)
    {
        for (int guard = 0; guard < n && Knot(span + 1) < t0; ++guard)
            ++span;
        for (int guard = 0; guard < n && Knot(span) > t0; ++guard)
            --span;
    }
    return RC_SUCCESS;
}

// Writes the p + 1 basis functions that are nonzero on the span, for control points span - p to
// span, with first and second derivatives where a pointer is given. Each array needs p + 1 places.
long CKnots::EvaluateBasis(int span, double t, double* N, double* dN, double* ddN) const
{
    const int p = m_nDegree;
    if (!ValidDegree(p))
        return RC_BAD_KNOTS;
    // u[k] is Knot(span - p + 1 + k): the 2p knots the span's basis functions depend on.
    double u[2 * kMaxDegree];
    GatherKnots(span - p + 1, 2 * p, u);
    double left[kMaxDegree + 1], right[kMaxDegree + 1];
    if (!dN && !ddN)
    {
        // Values only: the triangle of the recurrence in place.
        N[0] = 1.0;
        for (int j = 1; j <= p; ++j)
        {
            left[j] = t - u[p - j];
            right[j] = u[p - 1 + j] - t;
            double saved = 0.0;
            for (int r = 0; r < j; ++r)
            {
                // left and right are distances from t to knots on either side, so den is a knot
                // difference; where it is zero the term counts as 0. Degree 2 over 0, 0, 1, 1 at t
                // = 0.5 goes from 0.5, 0.5 to 0.25, 0.5, 0.25.
                const double den = right[r + 1] + left[j - r];
                const double temp = den != 0.0 ? N[r] / den : 0.0;
                N[r] = saved + right[r + 1] * temp;
                saved = left[j - r] * temp;
            }
            N[j] = saved;
        }
        return RC_SUCCESS;
    }
    // ndu[j][r]: basis values of degree j in the upper triangle, knot differences in the lower.
    double ndu[kMaxDegree + 1][kMaxDegree + 1];
    ndu[0][0] = 1.0;
    for (int j = 1; j <= p; ++j)
    {
        left[j] = t - u[p - j];
        right[j] = u[p - 1 + j] - t;
        double saved = 0.0;
        for (int r = 0; r < j; ++r)
        {
            ndu[j][r] = right[r + 1] + left[j - r];
            const double temp = ndu[j][r] != 0.0 ? ndu[r][j - 1] / ndu[j][r] : 0.0;
            ndu[r][j] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        ndu[j][j] = saved;
    }
    for (int j = 0; j <= p; ++j)
        N[j] = ndu[j][p];
    const int nd = ddN ? 2 : 1;
    // Two rows of coefficients take turns: the row of derivative k is built from that of k - 1,
    // and the swap at the end of each pass makes the new row the old one.
    double a[2][kMaxDegree + 1];
    for (int r = 0; r <= p; ++r)
    {
        int s1 = 0, s2 = 1;
        a[0][0] = 1.0;
        for (int k = 1; k <= nd; ++k)
        {
            double d = 0.0;
            const int rk = r - k, pk = p - k;
            if (r >= k)
            {
                a[s2][0] = ndu[pk + 1][rk] != 0.0 ? a[s1][0] / ndu[pk + 1][rk] : 0.0;
                d = a[s2][0] * ndu[rk][pk];
            }
            const int j1 = rk >= -1 ? 1 : -rk;
            const int j2 = (r - 1 <= pk) ? k - 1 : p - r;
            for (int j = j1; j <= j2; ++j)
            {
                a[s2][j] = ndu[pk + 1][rk + j] != 0.0 ? (a[s1][j] - a[s1][j - 1]) / ndu[pk + 1][rk + j] : 0.0;
                d += a[s2][j] * ndu[rk + j][pk];
            }
            if (r <= pk)
            {
                a[s2][k] = ndu[pk + 1][r] != 0.0 ? -a[s1][k - 1] / ndu[pk + 1][r] : 0.0;
                d += a[s2][k] * ndu[r][pk];
            }
            // The first derivative is worked out even when only the second is wanted, because the
            // second builds on its coefficients.
            if (k == 1 && dN)
                dN[r] = d * p;
            if (k == 2)
                ddN[r] = d * p * (p - 1);
            std::swap(s1, s2);
        }
    }
    if (ddN && p < 2)
        std::fill(ddN, ddN + p + 1, 0.0);
    return RC_SUCCESS;
}

long CKnots::EvaluateBasis(double t, double* N) const
{
    int span = 0;
    const long rc = FindSpan(t, span);
    if (rc != RC_SUCCESS)
        return rc;
    return EvaluateBasis(span, t, N, nullptr, nullptr);
}

// Within kSnap of a knot, t is moved onto it and first..last spans its copies. Otherwise
// multiplicity is 0 and first and last are the knots on either side. Both ends of the span are
// tested, since t just below a knot falls in the span before it.
long CKnots::GetKnot(double& t, int& first, int& last, int& multiplicity) const
{
    int s = 0;
    const long rc = FindSpan(t, s);
    if (rc != RC_SUCCESS)
        return rc;
    multiplicity = 0;
    if (std::fabs(t - Knot(s)) <= kSnap)
        t = Knot(s);
    else if (std::fabs(t - Knot(s + 1)) <= kSnap)
    {
        t = Knot(s + 1);
        ++s;
    }
    else
    {
        first = s;
        last = s + 1;
        return RC_SUCCESS;
    }
    // Knot answers for any index, so the walk over equal knots needs a bound of its own.
    const int limit = m_nSize + m_nDegree + 1;
    first = last = s;
    while (first - 1 > s - limit && std::fabs(Knot(first - 1) - t) <= kSnap)
        --first;
    while (last + 1 < s + limit && std::fabs(Knot(last + 1) - t) <= kSnap)
        ++last;
    multiplicity = last - first + 1;
    return RC_SUCCESS;
}

int CKnots::GetKnots(int minMultiplicity, CRealArray& out) const
{
    const int p = m_nDegree;
    // A knot has at most p + 1 copies, so nothing can qualify.
    if (minMultiplicity > p + 1)
        return 0;
    const int n = m_nSize;
    int i = 0;
    while (i < n)
    {
        const double v = m_pValues[i];
        int j = i + 1;
        while (j < n && std::fabs(m_pValues[j] - v) <= kSnap)
            ++j;
        const int len = j - i;
        if (len >= minMultiplicity && (j < n || len > 1))
            if (out.Add(v) != RC_SUCCESS)
                return 0;
        i = j;
    }
    // The end of a clamped vector is not among the stored values and is added whatever
    // multiplicity was asked for.
    if (IsOpen() && n > 0)
        if (out.Add(m_pValues[0] + m_dInterval) != RC_SUCCESS)
            return 0;
    return out.Size() + 1;
}

// Writes out the p + 1 end knots a clamped vector only implies; a periodic one gives just its
// stored values. The caller owns the array, and null means that memory ran out.
CRealArray* CKnots::GetAllKnots() const
{
    CRealArray* all = new (std::nothrow) CRealArray();
    if (!all)
        return nullptr;
    const int extra = IsOpen() && m_nSize > 0 ? m_nDegree + 1 : 0;
    if (all->MakeRoom(0, m_nSize + extra) != RC_SUCCESS)
    {
        delete all;
        return nullptr;
    }
    for (int i = 0; i < m_nSize; ++i)
        (*all)[i] = m_pValues[i];
    for (int i = 0; i < extra; ++i)
        (*all)[m_nSize + i] = m_pValues[0] + m_dInterval;
    return all;
}

// Lists the parameters in from..to where the spline is less smooth than asked. The caller owns
// out, which is null after a failure.
long CKnots::Breaks(double from, double to, int smoothness, CRealArray*& out) const
{
    out = new (std::nothrow) CRealArray();
    if (!out)
        return RC_NO_MEMORY;
    const int p = m_nDegree;
    long rc = RC_SUCCESS;
    if (from > Knot(p))
        rc = out->Add(from);
    int run = 0;
    double value = 0.0;
    // A knot with run copies leaves p - run continuous derivatives, so it is listed when that is
    // below smoothness: for a cubic and smoothness 2, double knots count and simple ones do not.
    // The comparison with Last keeps from from being entered twice when it is a knot itself.
    auto flush = [&]()
    {
        if (rc == RC_SUCCESS && run > p - smoothness && (out->Size() == 0 || out->Last() != value))
            rc = out->Add(value);
    };
    for (int j = 1; j <= m_nSize && rc == RC_SUCCESS; ++j)
    {
        const double k = Knot(j);
        if (k < from)
            continue;
        if (k > to)
            break;
        if (run > 0 && k == value)
        {
            ++run;
            continue;
        }
        flush();
        value = k;
        run = 1;
    }
    flush();
    if (rc == RC_SUCCESS && to > Knot(p) + m_dInterval)
        rc = out->Add(to);
    if (rc != RC_SUCCESS)
    {
        delete out;
        out = nullptr;
    }
    return rc;
}

// Puts count copies of value before index at, which is clamped to the stored range. The order of
// the knots is the caller's duty, and the interval does not change.
long CKnots::Insert(double value, int at, int count)
{
    if (count < 0)
        return RC_BAD_KNOTS;
    if (m_nSize + count > kMaxKnots)
        return RC_TOO_MANY;
    if (count == 0)
        return RC_SUCCESS;
    at = std::min(std::max(at, 0), m_nSize);
    const long rc = MakeRoom(at, count);
    if (rc != RC_SUCCESS)
        return rc;
    for (int i = 0; i < count; ++i)
        m_pValues[at + i] = value;
    return RC_SUCCESS;
}

long CKnots::InsertKnot(double& t, int smoothness, int& at, int& added)
{
    int first = 0, last = 0, multiplicity = 0;
    long rc = GetKnot(t, first, last, multiplicity);
    if (rc != RC_SUCCESS)
        return rc;
    // A knot may have p - smoothness copies, and only those still lacking are added: a cubic asked
    // for smoothness 1 gets one more at a simple knot and two at a new parameter. Nothing is added
    // where there are enough already.
    added = m_nDegree - multiplicity - smoothness;
    if (added <= 0)
    {
        added = 0;
        at = first;
        return RC_SUCCESS;
    }
    // A periodic parameter found beyond the stored range goes in at its place within it.
    int index = last;
    if (index > m_nSize || index < 0)
    {
        const int wraps = Mod(index);
        t -= wraps * m_dInterval;
        if (index == 0)
            index = m_nSize;
    }
    rc = Insert(t, index, added);
    if (rc != RC_SUCCESS)
        return rc;
    at = index;
    return RC_SUCCESS;
}

// Extends the domain to x: the old end becomes a stored knot and the interval grows. Knots 0, 1
// with interval 2 and x = 5 become 0, 1, 2 with interval 5. An x before the present end is
// refused.
long CKnots::AddAsLast(double x)
{
    if (m_nSize == 0)
        return Add(x);
    if (x - m_pValues[0] < m_dInterval)
        return RC_BAD_KNOTS;
    if (m_nSize + 1 > kMaxKnots)
        return RC_TOO_MANY;
    const long rc = Add(m_pValues[0] + m_dInterval);
    if (rc == RC_SUCCESS)
        m_dInterval = x - m_pValues[0];
    return rc;
}

// Gives each distinct knot one more copy, as raising the degree by one requires. Degree 1 with 0,
// 0, 1 and interval 2 becomes 0, 0, 0, 1, 1 at degree 2. The limits are tested before anything is
// replaced.
long CKnots::Elevate()
{
    if (!m_pValues || m_nSize == 0)
        return RC_FAILURE;
    std::vector<double> out;
    out.reserve(2 * static_cast<size_t>(m_nSize));
    for (int i = 0; i < m_nSize; ++i)
    {
        out.push_back(m_pValues[i]);
        const double follower = i + 1 < m_nSize ? m_pValues[i + 1] : m_pValues[0] + m_dInterval;
        // Strict increase marks the last copy of a group, so the extra one is written once; the
        // last stored knot is compared with the end of the domain.
        if (m_pValues[i] < follower)
            out.push_back(m_pValues[i]);
    }
    if (out.size() > static_cast<size_t>(kMaxKnots) || m_nDegree >= kMaxDegree)
        return RC_TOO_MANY;
    const long rc = Replace(out.data(), static_cast<int>(out.size()));
    if (rc == RC_SUCCESS)
        ++m_nDegree;
    return rc;
}

// Appends other's knots unshifted, so other must already start where this vector ends;
// StartAt(double) can arrange that. With touch its first knot is dropped: a clamped cubic then
// leaves three copies at the joint instead of four.
long CKnots::JoinWith(const CKnots& other, bool touch)
{
    const int from = touch ? 1 : 0;
    const int count = m_nSize + std::max(0, other.m_nSize - from);
    if (count > kMaxKnots)
        return RC_TOO_MANY;
    std::vector<double> out(m_pValues, m_pValues + m_nSize);
    for (int i = from; i < other.m_nSize; ++i)
        out.push_back(other.m_pValues[i]);
    const long rc = Replace(out.data(), static_cast<int>(out.size()));
    if (rc == RC_SUCCESS)
        m_dInterval += other.m_dInterval;
    return rc;
}

// Mirrors the knots so that the new vector starts at 0 with the same interval. A cubic 0, 0, 0, 0,
// 1 with interval 3 becomes 0, 0, 0, 0, 2. Knot reads the old buffer, which must therefore live
// until the new one is full.
long CKnots::Reverse()
{
    const int n = m_nSize, p = m_nDegree;
    if (n <= 0)
        return RC_SUCCESS;
    double* out = new (std::nothrow) double[n];
    if (!out)
        return RC_NO_MEMORY;
    const double top = Knot(n + p);
    for (int i = 0; i < n; ++i)
        out[i] = top - Knot(n + p - i);
    delete[] m_pValues;
    m_pValues = out;
    m_nCapacity = n;
    m_nCurrentSpan = n - 1;
    return RC_SUCCESS;
}

// Makes knot i the first one. Indices past the end wrap with the interval added, so the order
// stays ascending: 0, 1, 2 with interval 3 becomes 1, 2, 3 for i = 1.
long CKnots::StartAt(int i)
{
    if (i == 0 || m_nSize <= 0)
        return RC_SUCCESS;
    std::vector<double> out(static_cast<size_t>(m_nSize));
    for (int j = 0; j < m_nSize; ++j)
        out[static_cast<size_t>(j)] = Knot(i + j);
    return Replace(out.data(), m_nSize);
}

// Shifts all knots so the first is x; the interval is relative and stays.
long CKnots::StartAt(double x)
{
    if (m_nSize <= 0)
        return RC_SUCCESS;
    const double shift = x - m_pValues[0];
    for (int i = 0; i < m_nSize; ++i)
        m_pValues[i] += shift;
    return RC_SUCCESS;
}

// Maps the domain linearly onto a..b. Knots 0, 1, 3 with interval 4 moved to 10..12 become 10,
// 10.5, 11.5 with interval 2. A domain or target of no width is refused, as the scale would be
// meaningless.
long CKnots::Stretch(double a, double b)
{
    if (!(std::fabs(m_dInterval) > 1e-15) || !(std::fabs(b - a) > 1e-15) || m_nSize <= 0)
        return RC_FAILURE;
    const double s0 = m_pValues[0];
    const double f = (b - a) / m_dInterval;
    for (int i = 0; i < m_nSize; ++i)
        m_pValues[i] = a + (m_pValues[i] - s0) * f;
    m_dInterval = b - a;
    return RC_SUCCESS;
}

// Rescales in place to start 0 and interval 1. The pointer returned is this same vector, not a
// copy, so it must not be freed as a second object.
CKnots* CKnots::Normalized()
{
    if (m_nSize > 0 && m_dInterval != 0.0)
    {
        const double s0 = m_pValues[0];
        for (int i = 0; i < m_nSize; ++i)
            m_pValues[i] = (m_pValues[i] - s0) / m_dInterval;
        m_dInterval = 1.0;
    }
    return this;
}

// Checks that the vector can be evaluated and makes nearly equal knots exactly equal. Values may
// already have been changed when it refuses.
long CKnots::Sanitize()
{
    const int p = m_nDegree, n = m_nSize;
    if (!ValidDegree(p) || !(m_dInterval >= kSnap) || n < std::min(p, 3) || n <= 0)
        return RC_BAD_KNOTS;
    int i = 0;
    while (i < n)
    {
        const double v = m_pValues[i];
        int j = i + 1;
        // Each knot is compared with the first of its group, not with its neighbour, so a chain of
        // tiny steps cannot merge into one long group.
        while (j < n && std::fabs(m_pValues[j] - v) <= kSnap)
            m_pValues[j++] = v;
        if (j - i > p + 1)
            return RC_BAD_KNOTS;
        if (j < n && v > m_pValues[j])
            return RC_BAD_KNOTS;
        i = j;
    }
    // The last stored knot must stay clearly below the end of the domain, or its span would have
    // no width.
    if (m_pValues[n - 1] + kSnap > m_pValues[0] + m_dInterval || n > kMaxKnots)
        return RC_BAD_KNOTS;
    m_nCurrentSpan = n - 1;
    return RC_SUCCESS;
}

// Writes count, degree, interval and values in the order the reading constructors expect. The
// buffer needs 16 + 8 * m_nSize bytes, 56 for 5 knots.
long CKnots::Pack(unsigned char*& cursor) const
{
    orrery_stream::WriteInt32(cursor, m_nSize);
    orrery_stream::WriteInt32(cursor, m_nDegree);
    orrery_stream::WriteDouble(cursor, m_dInterval);
    for (int i = 0; i < m_nSize; ++i)
        orrery_stream::WriteDouble(cursor, m_pValues[i]);
    return RC_SUCCESS;
}
