/*
 * Dense, banded and bordered square matrices, solved by LU factorisation without row exchanges.
 * The storage class keeps its numbers in one block with a table of row pointers, which lets the
 * banded form store just its band yet be indexed by true column. LUFactorNoPivot overwrites the
 * matrix with its factors and must succeed before a solve, which then replaces the right-hand side
 * by the solution. The bordered matrix builds on the other two: it reduces its borders with the
 * factors of the band and leaves a small dense system for the corner.
 */
#include "orrery/kernel/SqArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// A non-positive size gives an empty array with RC_SUCCESS, so callers that need entries must
// check the size themselves.
CReal2DArray::CReal2DArray(int rows, int columns, long& status)
{
    status = RC_SUCCESS;
    if (rows <= 0 || columns <= 0)
        return;
    if (!Allocate(rows, columns, static_cast<size_t>(rows) * columns))
    {
        status = RC_NO_MEMORY;
        return;
    }
    for (int i = 0; i < rows; ++i)
        m_ppRows[i] = m_pData + static_cast<size_t>(i) * columns;
}

CReal2DArray::CReal2DArray(const CReal2DArray& other)
{
    *this = other;
}

// An assignment has no status to return: when memory runs out the target is left empty, which
// callers detect by comparing the row count.
CReal2DArray& CReal2DArray::operator=(const CReal2DArray& other)
{
    if (this == &other)
        return *this;
    Release();
    if (!other.m_pData || !Allocate(other.m_nRows, other.m_nColumns, other.m_nCount))
        return *this;
    std::memcpy(m_pData, other.m_pData, sizeof(double) * m_nCount);
    // Row pointers are carried over by their offset in the block, not computed as i * columns,
    // because banded rows have different lengths and shifted starts.
    for (int i = 0; i < m_nRows; ++i)
        m_ppRows[i] = m_pData + (other.m_ppRows[i] - other.m_pData);
    return *this;
}

CReal2DArray::~CReal2DArray()
{
    Release();
}

void CReal2DArray::Release()
{
    delete[] m_pData;
    delete[] m_ppRows;
    m_pData = nullptr;
    m_ppRows = nullptr;
    m_nRows = m_nColumns = 0;
    m_nCount = 0;
}

// Overwrites both pointers, so earlier storage must be released first. The row table is left
// unfilled for the caller, and count is separate from rows * columns because a band needs fewer
// numbers.
bool CReal2DArray::Allocate(int rows, int columns, size_t count)
{
    m_pData = new (std::nothrow) double[count];
    m_ppRows = new (std::nothrow) double*[rows];
    if (!m_pData || !m_ppRows)
    {
        Release();
        return false;
    }
    m_nRows = rows;
    m_nColumns = columns;
    m_nCount = count;
    return true;
}

// Wraps an index cyclically: with n = 5, -1 becomes 4 and 7 becomes 2. An empty matrix returns i
// unchanged, since adding 0 would never end the loops.
int CRealSqArray::IndexInRange(int i) const
{
    const int n = Size();
    if (n <= 0)
        return i;
    while (i < 0)
        i += n;
    while (i >= n)
        i -= n;
    return i;
}

namespace
{
// Adapters so one solve serves point and number right-hand sides.
struct PointRhs
{
    CPointArray& a;
    // Position in the array of the unknown with index 0.
    int first;
    C3Point& operator()(int i) { return a[first + i]; }
};

struct RealRhs
{
    CRealArray& a;
    int first;
    double& operator()(int i) { return a[first + i]; }
};
} // namespace

CFullSqArray::CFullSqArray(int n, long& status) : CReal2DArray(n, n, status) {}

// Row i is reduced by all finished rows above it. The multipliers stay below the diagonal, where
// the unit diagonal of L is implied, and U fills the rest. The rows 2 1 and 4 5 become 2 1 and 2
// 3.
long CFullSqArray::LUFactorNoPivot()
{
    // Reducing the stored factors a second time would destroy them.
    if (m_nFactored)
        return RC_SUCCESS;
    const int n = m_nRows;
    if (n == 0)
        return RC_FAILURE;
    double** a = m_ppRows;
    if (std::fabs(a[0][0]) <= 1e-9)
        return RC_FAILURE;
    for (int i = 1; i < n; ++i)
    {
        for (int j = 0; j < i; ++j)
        {
            if (a[i][j] == 0.0)
                continue;
            const double mu = a[i][j] /= a[j][j];
            for (int k = j + 1; k < n; ++k)
            {
                if (a[j][k] != 0.0)
                    a[i][k] -= mu * a[j][k];
            }
        }
        // Later rows divide by this entry, and without row exchanges a tiny pivot cannot be
        // avoided, so the factorisation gives up.
        if (std::fabs(a[i][i]) <= 1e-9)
            return RC_FAILURE;
    }
    m_nFactored = 1;
    return RC_SUCCESS;
}

// Forward substitution with L, then back substitution with U, both in place. With the factors 2 1
// and 2 3, the right side (3, 9) becomes (3, 3) and then (1, 1).
template <typename Rhs> void CFullSqArray::Solve(Rhs& y)
{
    const int n = m_nRows;
    double** a = m_ppRows;
    for (int i = 1; i < n; ++i)
    {
        for (int j = 0; j < i; ++j)
            y(i) -= y(j) * a[i][j];
    }
    for (int i = n - 1; i >= 0; --i)
    {
        for (int j = i + 1; j < n; ++j)
            y(i) -= y(j) * a[i][j];
        y(i) /= a[i][i];
    }
}

long CFullSqArray::LUSolveNoPivotP(CPointArray& rhs)
{
    if (!m_nFactored)
        return RC_FAILURE;
    // A longer right-hand side is accepted; entries past the matrix order stay untouched.
    if (rhs.Size() < m_nRows)
        return RC_BAD_INPUT;
    PointRhs y{rhs, 0};
    Solve(y);
    return RC_SUCCESS;
}

long CFullSqArray::LUSolveNoPivotR(CRealArray& rhs)
{
    if (!m_nFactored)
        return RC_FAILURE;
    if (rhs.Size() < m_nRows)
        return RC_BAD_INPUT;
    RealRhs y{rhs, 0};
    Solve(y);
    return RC_SUCCESS;
}

CBandedArray::CBandedArray(int n, int w, long& status)
{
    status = RC_SUCCESS;
    if (n <= 0)
        return;
    w = std::max(0, std::min(w, n - 1));
    // The diagonal has n entries and the k-th diagonal on either side n - k. For n = 5, w = 1 this
    // gives 9 * 2 - 5 = 13 = 5 + 4 + 4.
    const size_t count = static_cast<size_t>(2 * n - w) * (w + 1) - n;
    if (!Allocate(n, n, count))
    {
        status = RC_NO_MEMORY;
        return;
    }
    std::fill(m_pData, m_pData + count, 0.0);
    m_nWidth = w;
    // Row i holds columns max(0, i - w) .. min(n - 1, i + w); its pointer is offset so that column j is
    // found at row pointer + j.
    size_t offset = 0;
    for (int i = 0; i < n; ++i)
    {
        const int lo = std::max(0, i - w);
        const int hi = std::min(n - 1, i + w);
        // For n = 5, w = 1, row 2 starts at offset 5 with column 1, so its pointer is m_pData + 4.
        m_ppRows[i] = m_pData + offset - lo;
        offset += hi - lo + 1;
    }
}

double& CBandedArray::Entry(int i, int j)
{
    // Index pairs outside the band all share m_dZero, so a write through such a reference does not
    // reach the matrix.
    if (j < i - m_nWidth || j > i + m_nWidth)
        return m_dZero;
    return m_ppRows[i][IndexInRange(j)];
}

long CBandedArray::LUFactorNoPivot()
{
    if (m_nFactored)
        return RC_SUCCESS;
    const int n = m_nRows;
    const int w = m_nWidth;
    if (n == 0 || std::fabs(At(0, 0)) <= 1e-9)
        return RC_FAILURE;
    for (int i = 1; i < n; ++i)
    {
        for (int j = std::max(0, i - w); j < i; ++j)
        {
            if (At(i, j) == 0.0)
                continue;
            const double mu = At(i, j) /= At(j, j);
            // Row j of U ends at column j + w, which lies inside the band of row i. Without row
            // exchanges no entry appears outside the band, so its storage suffices.
            for (int k = j + 1; k <= std::min(j + w, n - 1); ++k)
            {
                if (At(j, k) != 0.0)
                    At(i, k) -= mu * At(j, k);
            }
        }
        if (std::fabs(At(i, i)) <= 1e-9)
            return RC_FAILURE;
    }
    m_nFactored = 1;
    return RC_SUCCESS;
}

template <typename Rhs> void CBandedArray::Solve(Rhs& y, int)
{
    const int n = m_nRows;
    const int w = m_nWidth;
    for (int i = 1; i < n; ++i)
    {
        for (int j = std::max(0, i - w); j < i; ++j)
            y(i) -= y(j) * At(i, j);
    }
    for (int i = n - 1; i >= 0; --i)
    {
        for (int j = i + 1; j <= std::min(i + w, n - 1); ++j)
            y(i) -= y(j) * At(i, j);
        y(i) /= At(i, i);
    }
}

// Solves for the n entries starting at first and leaves the others alone: with n = 3 and first =
// 1, entries 1 to 3 are replaced.
long CBandedArray::LUSolveNoPivot(CPointArray& rhs, int first)
{
    if (!m_nFactored)
        return RC_FAILURE;
    if (first < 0 || rhs.Size() - first < m_nRows)
        return RC_BAD_INPUT;
    PointRhs y{rhs, first};
    Solve(y, first);
    return RC_SUCCESS;
}

long CBandedArray::LUSolveNoPivotR(CRealArray& rhs)
{
    if (!m_nFactored)
        return RC_FAILURE;
    if (rhs.Size() < m_nRows)
        return RC_BAD_INPUT;
    RealRhs y{rhs, 0};
    Solve(y, 0);
    return RC_SUCCESS;
}

// Borders the matrix of B with e rows and columns. B is kept by pointer and later factored in
// place, so it must outlive its use here.
CAugmentedArray::CAugmentedArray(CBandedArray* B, int e, long& status)
{
    status = RC_SUCCESS;
    const int n = B ? B->Size() : 0;
    long s1 = RC_SUCCESS, s2 = RC_SUCCESS, s3 = RC_SUCCESS;
    CReal2DArray R(e, n, s1);
    CReal2DArray C(e, n, s2);
    CFullSqArray D(e, s3);
    if (!B || e <= 0 || n <= 0 || s1 != RC_SUCCESS || s2 != RC_SUCCESS || s3 != RC_SUCCESS)
    {
        status = (s1 != RC_SUCCESS || s2 != RC_SUCCESS || s3 != RC_SUCCESS) ? RC_NO_MEMORY : RC_BAD_INPUT;
        return;
    }
    m_R = R;
    m_C = C;
    m_D = D;
    // The assignments above report no failure, so a copy that ran out of memory shows only in its
    // size.
    if (m_R.RowCount() != e || m_C.RowCount() != e || m_D.Size() != e)
    {
        m_R = CReal2DArray();
        m_C = CReal2DArray();
        m_D = CFullSqArray();
        status = RC_NO_MEMORY;
        return;
    }
    m_pB = B;
    m_nOrder = n + e;
}

// With n = 4 and e = 1, (4, 2) is in m_R, (2, 4) in m_C and (4, 4) in m_D. m_C is stored
// transposed: its row c is border column c.
double& CAugmentedArray::Entry(int i, int j)
{
    i = IndexInRange(i);
    j = IndexInRange(j);
    const int n = m_pB->Size();
    if (i < n && j < n)
        return m_pB->Entry(i, j);
    if (i < n)
        return m_C.Row(j - n)[i];
    if (j < n)
        return m_R.Row(i - n)[j];
    return m_D.Entry(i - n, j - n);
}

long CAugmentedArray::LUFactorNoPivot()
{
    if (m_nFactored)
        return RC_SUCCESS;
    if (!m_pB)
        return RC_FAILURE;
    // Both border reductions below read the factors of B, so it has to be factored first.
    const long rc = m_pB->LUFactorNoPivot();
    if (rc != RC_SUCCESS)
        return rc;
    const int n = m_pB->Size();
    const int w = m_pB->Width();
    const int e = m_nOrder - n;
    const CBandedArray& B = *m_pB;
    for (int c = 0; c < e; ++c)
    {
        // Forward substitution turns the border column into L^-1 times itself.
        double* col = m_C.Row(c);
        for (int j = 1; j < n; ++j)
        {
            for (int k = std::max(0, j - w); k < j; ++k)
                col[j] -= col[k] * B.At(j, k);
        }
    }
    for (int r = 0; r < e; ++r)
    {
        // The border row is multiplied by U^-1 from the right, hence the division by the pivot of
        // each column.
        double* row = m_R.Row(r);
        for (int k = 0; k < n; ++k)
        {
            for (int l = std::max(0, k - w); l < k; ++l)
                row[k] -= row[l] * B.At(l, k);
            row[k] /= B.At(k, k);
        }
    }
    // Subtracts the part of the corner already explained by the band. For the rows 2 4 and 6 15,
    // the border row becomes 3, the column stays 4 and the corner is 15 - 3 * 4 = 3.
    for (int i = 0; i < e; ++i)
    {
        for (int c = 0; c < e; ++c)
        {
            double s = 0.0;
            for (int j = 0; j < n; ++j)
                s += m_R.Row(i)[j] * m_C.Row(c)[j];
            m_D.Entry(i, c) -= s;
        }
    }
    const long rcD = m_D.LUFactorNoPivot();
    m_nFactored = 1;
    return rcD;
}

// The first n entries belong to the band and the last e to the border. Continuing that example,
// (10, 33) becomes (10, 3) going forward, then 3 / 3 = 1 and (10 - 1 * 4) / 2 = 3.
template <typename Rhs> void CAugmentedArray::Solve(Rhs& y)
{
    const CBandedArray& B = *m_pB;
    const int n = B.Size();
    const int w = B.Width();
    const int e = m_nOrder - n;
    for (int i = 1; i < n; ++i)
    {
        for (int j = std::max(0, i - w); j < i; ++j)
            y(i) -= y(j) * B.At(i, j);
    }
    for (int i = 0; i < e; ++i)
    {
        for (int j = 0; j < n; ++j)
            y(n + i) -= y(j) * m_R.Row(i)[j];
        for (int c = 0; c < i; ++c)
            y(n + i) -= y(n + c) * m_D.Row(i)[c];
    }
    // The border unknowns must be final before the band's back substitution, which subtracts their
    // share from each row.
    for (int i = e - 1; i >= 0; --i)
    {
        for (int c = i + 1; c < e; ++c)
            y(n + i) -= y(n + c) * m_D.Row(i)[c];
        y(n + i) /= m_D.Row(i)[i];
    }
    for (int j = n - 1; j >= 0; --j)
    {
        for (int k = j + 1; k <= std::min(j + w, n - 1); ++k)
            y(j) -= y(k) * B.At(j, k);
        for (int c = 0; c < e; ++c)
            y(j) -= y(n + c) * m_C.Row(c)[j];
        y(j) /= B.At(j, j);
    }
}

long CAugmentedArray::LUSolveNoPivotP(CPointArray& rhs)
{
    if (!m_nFactored || !m_pB)
        return RC_FAILURE;
    if (rhs.Size() < m_nOrder)
        return RC_BAD_INPUT;
    PointRhs y{rhs, 0};
    Solve(y);
    return RC_SUCCESS;
}

long CAugmentedArray::LUSolveNoPivotR(CRealArray& rhs)
{
    if (!m_nFactored || !m_pB)
        return RC_FAILURE;
    if (rhs.Size() < m_nOrder)
        return RC_BAD_INPUT;
    RealRhs y{rhs, 0};
    Solve(y);
    return RC_SUCCESS;
}
