/*
 * Implements a dense row-major matrix with its arithmetic, determinant and inverse, and a solver
 * for linear systems of at most 100 equations in 100 variables. The solver runs in a fixed order:
 * Construct lays out zeroed arrays, the put methods fill in the system and the starting variables,
 * Factor sorts good rows and relevant columns to the front and records a state, and Solve picks
 * its method from that state. Factoring changes working copies and two order arrays, while the
 * coefficients as given stay untouched for residuals and checks. Matrix operators are mostly built
 * on the compound assignments, which in turn use copy assignment.
 */
#include "orrery/kernel/Matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

// Entries are left uninitialised here, unlike in Set, which zeroes them. A dimension of zero or
// less gives an empty 0 x 0 matrix without storage, which is how the minor of a 1 x 1 matrix comes
// out.
CMatrix::CMatrix(int rows, int columns)
{
    if (rows > 0 && columns > 0)
    {
        m_pEntries = new double[static_cast<size_t>(rows) * columns];
        m_nRows = rows;
        m_nColumns = columns;
    }
}

CMatrix::CMatrix(int rows, int columns, double v) : CMatrix(rows, columns)
{
    *this = v;
}

// The member initialisers have already made this matrix empty, so the assignment finds no old
// storage to free and allocates its own.
CMatrix::CMatrix(const CMatrix& other) : CGeoObject(other)
{
    *this = other;
}

CMatrix::~CMatrix()
{
    delete[] m_pEntries;
}

CMatrix& CMatrix::operator=(const CMatrix& m)
{
    if (this == &m)
        return *this;
    const int n = m.m_nRows * m.m_nColumns;
    if (n <= 0 || !m.m_pEntries)
    {
        delete[] m_pEntries;
        m_pEntries = nullptr;
        m_nRows = m_nColumns = 0;
        return *this;
    }
    // Storage is kept whenever the number of entries agrees, even if the shape differs: a 2 x 6
    // matrix assigned to a 3 x 4 one reuses the 12 entries and only the dimensions change.
    if (n != m_nRows * m_nColumns || !m_pEntries)
    {
        delete[] m_pEntries;
        m_pEntries = new double[n];
    }
    m_nRows = m.m_nRows;
    m_nColumns = m.m_nColumns;
    std::memcpy(m_pEntries, m.m_pEntries, sizeof(double) * n);
    return *this;
}

CMatrix& CMatrix::operator=(double v)
{
    for (int i = 0; i < m_nRows * m_nColumns; ++i)
        m_pEntries[i] = v;
    return *this;
}

void CMatrix::Set(int rows, int columns)
{
    // The old contents are dropped even if the size stays the same; the new entries start at zero.
    delete[] m_pEntries;
    m_pEntries = nullptr;
    m_nRows = m_nColumns = 0;
    if (rows > 0 && columns > 0)
    {
        m_pEntries = new double[static_cast<size_t>(rows) * columns]();
        m_nRows = rows;
        m_nColumns = columns;
    }
}

CVector CMatrix::Row(int r) const
{
    CVector v(m_nColumns);
    for (int c = 0; c < m_nColumns; ++c)
        v[c] = (*this)(r, c);
    return v;
}

CVector CMatrix::Column(int c) const
{
    CVector v(m_nRows);
    for (int r = 0; r < m_nRows; ++r)
        v[r] = (*this)(r, c);
    return v;
}

// A matrix that is not square gets ones on its main diagonal and zeros elsewhere; the dimensions
// stay as they are.
CMatrix& CMatrix::Identity()
{
    for (int r = 0; r < m_nRows; ++r)
    {
        for (int c = 0; c < m_nColumns; ++c)
            (*this)(r, c) = r == c ? 1.0 : 0.0;
    }
    return *this;
}

// Entries are compared exactly, without tolerance, so results that differ by rounding are unequal
// and a NaN entry makes a matrix unequal even to itself.
bool CMatrix::operator==(const CMatrix& m) const
{
    if (m_nRows != m.m_nRows || m_nColumns != m.m_nColumns)
        return false;
    for (int i = 0; i < m_nRows * m_nColumns; ++i)
    {
        if (m_pEntries[i] != m.m_pEntries[i])
            return false;
    }
    return true;
}

CMatrix& CMatrix::operator+=(const CMatrix& m)
{
    for (int i = 0; i < m_nRows * m_nColumns; ++i)
        m_pEntries[i] += m.m_pEntries[i];
    return *this;
}

CMatrix& CMatrix::operator-=(const CMatrix& m)
{
    for (int i = 0; i < m_nRows * m_nColumns; ++i)
        m_pEntries[i] -= m.m_pEntries[i];
    return *this;
}

CMatrix& CMatrix::operator*=(double s)
{
    for (int i = 0; i < m_nRows * m_nColumns; ++i)
        m_pEntries[i] *= s;
    return *this;
}

CMatrix& CMatrix::operator*=(const CMatrix& m)
{
    // The product is gathered in a separate matrix because the entries of this one are read until
    // the last row, and m may be this same matrix. A 2 x 3 matrix times a 3 x 4 one becomes 2 x 4,
    // so the shape can change as well.
    CMatrix r(m_nRows, m.m_nColumns, 0.0);
    for (int i = 0; i < m_nRows; ++i)
    {
        for (int k = 0; k < m_nColumns; ++k)
        {
            // A zero factor skips the whole row of m, so an infinity or NaN in that row does not
            // reach the result through it.
            const double a = (*this)(i, k);
            if (a == 0.0)
                continue;
            for (int j = 0; j < m.m_nColumns; ++j)
                r(i, j) += a * m(k, j);
        }
    }
    *this = r;
    return *this;
}

CMatrix CMatrix::Cofactor(int i, int j) const
{
    // The minor comes without the alternating sign. The counters rr and cc advance only past kept
    // rows and columns: with i = 1 in a 3 x 3 matrix, rows 0 and 2 land in rows 0 and 1. An i or j
    // out of range would skip nothing and write beyond the result.
    CMatrix r(m_nRows - 1, m_nColumns - 1);
    for (int row = 0, rr = 0; row < m_nRows; ++row)
    {
        if (row == i)
            continue;
        for (int col = 0, cc = 0; col < m_nColumns; ++col)
        {
            if (col != j)
                r(rr, cc++) = (*this)(row, col);
        }
        ++rr;
    }
    return r;
}

namespace
{
// Gaussian elimination with partial pivoting on a copy; answers the determinant (the product of the
// pivots with the sign of the row exchanges), the same value as the expansion by minors up to rounding,
// in n^3 rather than n! steps.
double EliminationDeterminant(int n, std::vector<double>& a)
{
    // For the rows (0, 2, 0), (3, 0, 0), (0, 0, 4) the first column forces an exchange, so det
    // goes to -1, then -3, -6 and -24 as the pivots 3, 2 and 4 are multiplied in.
    double det = 1.0;
    for (int k = 0; k < n; ++k)
    {
        int p = k;
        for (int r = k + 1; r < n; ++r)
        {
            if (std::fabs(a[r * n + k]) > std::fabs(a[p * n + k]))
                p = r;
        }
        if (a[p * n + k] == 0.0)
            return 0.0;
        if (p != k)
        {
            // Columns left of k are not read again, so neither the exchange nor the reduction
            // below keeps them up to date.
            for (int c = k; c < n; ++c)
                std::swap(a[k * n + c], a[p * n + c]);
            det = -det;
        }
        const double pivot = a[k * n + k];
        det *= pivot;
        for (int r = k + 1; r < n; ++r)
        {
            const double mu = a[r * n + k] / pivot;
            if (mu == 0.0)
                continue;
            for (int c = k + 1; c < n; ++c)
                a[r * n + c] -= mu * a[k * n + c];
        }
    }
    return det;
}
} // namespace

double CMatrix::Determinant() const
{
    if (m_nRows != m_nColumns)
        return 0.0;
    if (m_nRows == 0)
        return 1.0;
    if (m_nRows == 1)
        return m_pEntries[0];
    if (m_nRows == 2)
        return (*this)(0, 0) * (*this)(1, 1) - (*this)(0, 1) * (*this)(1, 0);
    // The elimination destroys its input, so it gets a copy of the entries.
    std::vector<double> a(m_pEntries, m_pEntries + m_nRows * m_nColumns);
    return EliminationDeterminant(m_nRows, a);
}

CMatrix CMatrix::Inverse() const
{
    CMatrix r(m_nRows, m_nColumns, 0.0);
    if (m_nRows != m_nColumns || m_nRows == 0)
        return r;
    // The threshold is absolute and so depends on the scale of the entries: 0.005 times the 3 x 3
    // identity has determinant 1.25e-7 and answers the zero matrix. Callers have to tell that
    // answer from an inverse themselves.
    const double d = Determinant();
    if (std::fabs(d) < 1e-6)
        return r;
    // Gauss-Jordan with partial pivoting: the adjugate over the determinant, without the n! minors.
    const int n = m_nRows;
    std::vector<double> a(m_pEntries, m_pEntries + n * n);
    r.Identity();
    for (int k = 0; k < n; ++k)
    {
        int p = k;
        for (int i = k + 1; i < n; ++i)
        {
            if (std::fabs(a[i * n + k]) > std::fabs(a[p * n + k]))
                p = i;
        }
        // By now r may hold a half-finished inverse, so a fresh zero matrix is returned in its
        // place.
        if (a[p * n + k] == 0.0)
            return CMatrix(n, n, 0.0);
        if (p != k)
        {
            for (int c = 0; c < n; ++c)
            {
                std::swap(a[k * n + c], a[p * n + c]);
                std::swap(r(k, c), r(p, c));
            }
        }
        const double inv = 1.0 / a[k * n + k];
        for (int c = 0; c < n; ++c)
        {
            a[k * n + c] *= inv;
            r(k, c) *= inv;
        }
        // The column is cleared above the pivot as well as below, so a becomes the identity and r
        // the inverse with no back substitution. Every row operation on a must be repeated on r.
        for (int i = 0; i < n; ++i)
        {
            // Taken as a copy, since the loop below sets this very entry to zero when c reaches k.
            const double mu = a[i * n + k];
            if (i == k || mu == 0.0)
                continue;
            for (int c = 0; c < n; ++c)
            {
                a[i * n + c] -= mu * a[k * n + c];
                r(i, c) -= mu * r(k, c);
            }
        }
    }
    return r;
}

CMatrix& CMatrix::Transpose()
{
    if (m_nRows == m_nColumns)
    {
        for (int i = 0; i < m_nRows; ++i)
        {
            // Starting right of the diagonal exchanges each pair once; a full loop would exchange
            // it twice and restore the original.
            for (int j = i + 1; j < m_nColumns; ++j)
                std::swap((*this)(i, j), (*this)(j, i));
        }
        return *this;
    }
    CMatrix t(m_nColumns, m_nRows);
    for (int i = 0; i < m_nRows; ++i)
    {
        for (int j = 0; j < m_nColumns; ++j)
            t(j, i) = (*this)(i, j);
    }
    *this = t;
    return *this;
}

CMatrix operator+(const CMatrix& a, const CMatrix& b)
{
    CMatrix r(a);
    r += b;
    return r;
}

CMatrix operator-(const CMatrix& a, const CMatrix& b)
{
    CMatrix r(a);
    r -= b;
    return r;
}

CMatrix operator*(const CMatrix& a, const CMatrix& b)
{
    CMatrix r(a);
    r *= b;
    return r;
}

CMatrix operator*(CMatrix m, double s)
{
    m *= s;
    return m;
}

CVector operator*(const CVector& v, const CMatrix& m)
{
    CVector r(m.ColumnNumber(), 0.0);
    for (int i = 0; i < m.ColumnNumber(); ++i)
    {
        for (int k = 0; k < m.RowNumber(); ++k)
            r[i] += v[k] * m(k, i);
    }
    return r;
}

CVector operator*(const CMatrix& m, const CVector& v)
{
    CVector r(m.RowNumber(), 0.0);
    for (int i = 0; i < m.RowNumber(); ++i)
    {
        for (int c = 0; c < m.ColumnNumber(); ++c)
            r[i] += m(i, c) * v[c];
    }
    return r;
}

C3Point operator*(const C3Point& p, const C3Matrix& m)
{
    C3Point r;
    // The point acts as a row, so component i comes from column i of the matrix. Indexing from r.x
    // relies on x, y and z lying one after another.
    for (int i = 0; i < 3; ++i)
        (&r.x)[i] = p.x * m(0, i) + p.y * m(1, i) + p.z * m(2, i);
    return r;
}

C3Point operator*(const C3Matrix& m, const C3Point& p)
{
    C3Point r;
    // Here the point acts as a column and component i comes from row i, which gives the same as
    // the product above with the matrix transposed.
    for (int i = 0; i < 3; ++i)
        (&r.x)[i] = m(i, 0) * p.x + m(i, 1) * p.y + m(i, 2) * p.z;
    return r;
}

C3Vector operator*(const C3Vector& v, const C3Matrix& m)
{
    return C3Vector(v.AsPoint() * m);
}

C3Vector operator*(const C3Matrix& m, const C3Vector& v)
{
    return C3Vector(m * v.AsPoint());
}

CLinSolver::~CLinSolver()
{
    Purge();
}

namespace
{
// The block of the last solver let go on this thread, kept for the next: a system of 100 equations needs
// about 160 KiB, which the C library's heap would hand back to the system at every free and fault in again
// at every Construct, at several times the cost of the solve.
struct SpareBlock
{
    void* block = nullptr;
    size_t size = 0;
    ~SpareBlock() { ::operator delete(block); }
};
// Each thread keeps at most one spare block. A null block means there is none, whatever size still
// says, because TakeBlock clears only the pointer.
thread_local SpareBlock t_spare;

// A spare that is too small stays where it is and a new block is allocated. A larger spare is
// handed out as it is, and Construct records only the size it asked for, so a recorded size can
// understate a block but not overstate it. Failure to allocate answers null.
void* TakeBlock(size_t size)
{
    if (t_spare.block && t_spare.size >= size)
    {
        void* block = t_spare.block;
        t_spare.block = nullptr;
        return block;
    }
    return ::operator new(size, std::nothrow);
}

// Of the spare and the returned block, the one with the larger recorded size is kept and the other
// freed.
void GiveBack(void* block, size_t size)
{
    if (!block)
        return;
    if (t_spare.block && t_spare.size >= size)
    {
        ::operator delete(block);
        return;
    }
    ::operator delete(t_spare.block);
    t_spare.block = block;
    t_spare.size = size;
}
} // namespace

// Works on a solver that was never constructed too, since null pointers pass through both
// releases. The arrays inside the block are only forgotten, while the coefficients have an
// allocation of their own. State 0 makes Solve refuse until the next Factor.
void CLinSolver::Purge()
{
    GiveBack(m_pBlock, m_nBlockSize);
    m_pBlock = nullptr;
    m_nBlockSize = 0;
    delete[] m_pCoefficients;
    m_pA = m_pB = m_pX = m_pH = m_pCoefficients = nullptr;
    m_pInvColumnScale = m_pRowScale = m_pRowMax = nullptr;
    m_ppA = m_ppH = nullptr;
    m_pColumnOrder = m_pRowOrder = nullptr;
    m_pRelevant = nullptr;
    m_nRows = m_nColumns = m_nTop = m_nCount = 0;
    m_nState = 0;
}

void CLinSolver::Initialize()
{
    for (short i = 0; i < m_nRows; ++i)
    {
        // Working rows are one entry wider than coefficient rows; Householder needs the extra
        // place to store its vector beside the diagonal of L.
        m_ppA[i] = m_pA + i * m_nColumns;
        m_ppH[i] = m_pH + i * (m_nColumns + 1);
        m_pRowOrder[i] = i;
    }
    for (short j = 0; j < m_nColumns; ++j)
    {
        m_pColumnOrder[j] = j;
        m_pRelevant[j] = 0;
    }
    // All rows count as good and all columns as relevant until factoring finds otherwise.
    m_nTop = m_nRows;
    m_nCount = m_nColumns;
    m_nState = 0;
}

long CLinSolver::Construct(short m, short n)
{
    Purge();
    // LUSolve has a fixed array of 100 unknowns, so this limit cannot be raised alone. The purge
    // comes first, so a refused call leaves an empty solver.
    if (m > 100 || n > 100 || m < 0 || n < 0)
        return -1;
    const size_t rows = m;
    const size_t cols = n;
    // All arrays in one block, widest entries first; one more of each so that an empty system still owns
    // valid arrays. The numbers start at zero.
    const size_t numbers =
        (rows * cols + 1) + (rows + 1) + (cols + 1) + (rows * (cols + 1) + 1) + (cols + 1) + 2 * (rows + 1);
    const size_t size = sizeof(double) * numbers + sizeof(double*) * 2 * (rows + 1) +
                        sizeof(int) * (cols + 1) + sizeof(short) * (cols + rows + 2);
    m_pBlock = TakeBlock(size);
    if (!m_pBlock)
        return -1;
    m_nBlockSize = size;
    double* d = static_cast<double*>(m_pBlock);
    // A reused block still holds the numbers of an earlier system. Clearing it lets callers put
    // only nonzero entries, and variables never put start from zero.
    std::fill(d, d + numbers, 0.0);
    // The steps below must add up to the count in numbers. For 2 rows and 3 columns they are 7, 3,
    // 4, 9, 4, 3 and 3, together 33 doubles, after which the row pointers begin. Going from wide
    // to narrow types keeps every array aligned without padding.
    m_pA = d;
    m_pB = m_pA + (rows * cols + 1);
    m_pX = m_pB + (rows + 1);
    m_pH = m_pX + (cols + 1);
    m_pInvColumnScale = m_pH + (rows * (cols + 1) + 1);
    m_pRowScale = m_pInvColumnScale + (cols + 1);
    m_pRowMax = m_pRowScale + (rows + 1);
    m_ppA = reinterpret_cast<double**>(d + numbers);
    m_ppH = m_ppA + (rows + 1);
    m_pRelevant = reinterpret_cast<int*>(m_ppH + (rows + 1));
    m_pColumnOrder = reinterpret_cast<short*>(m_pRelevant + (cols + 1));
    m_pRowOrder = m_pColumnOrder + (cols + 1);
    m_nRows = m;
    m_nColumns = n;
    Initialize();
    return 0;
}

// Rows and columns are numbered as the caller sees them, not by the solver's orders. An index out
// of range answers -1 and changes nothing, and the other accessors with an index do the same.
long CLinSolver::put_Entry(short r, short c, double v)
{
    if (r < 0 || r >= m_nRows || c < 0 || c >= m_nColumns)
        return -1;
    m_ppA[r][c] = v;
    return 0;
}

long CLinSolver::get_Entry(short r, short c, double* v) const
{
    if (r < 0 || r >= m_nRows || c < 0 || c >= m_nColumns)
        return -1;
    *v = m_ppA[r][c];
    return 0;
}

long CLinSolver::put_RightHandSide(short r, double v)
{
    if (r < 0 || r >= m_nRows)
        return -1;
    m_pB[r] = v;
    return 0;
}

long CLinSolver::get_RightHandSide(short r, double* v) const
{
    if (r < 0 || r >= m_nRows)
        return -1;
    *v = m_pB[r];
    return 0;
}

// The value is a starting point: LQSolve changes it as little as it can, LUSolve overwrites it for
// relevant columns, and an irrelevant variable keeps it.
long CLinSolver::put_Variable(short c, double v)
{
    if (c < 0 || c >= m_nColumns)
        return -1;
    m_pX[c] = v;
    return 0;
}

long CLinSolver::get_Variable(short c, double* v) const
{
    if (c < 0 || c >= m_nColumns)
        return -1;
    *v = m_pX[c];
    return 0;
}

long CLinSolver::get_RowCount(short* p) const
{
    *p = m_nRows;
    return 0;
}

long CLinSolver::get_ColumnCount(short* p) const
{
    *p = m_nColumns;
    return 0;
}

long CLinSolver::get_GoodRowCount(short* p) const
{
    *p = m_nTop;
    return 0;
}

// After Factor this counts all dependent rows. A successful Solve moves the consistent ones among
// the good rows, so what remains are the contradictory equations.
long CLinSolver::get_RedundantCount(short* p) const
{
    *p = static_cast<short>(m_nRows - m_nTop);
    return 0;
}

long CLinSolver::get_Redundant(short k, short* row) const
{
    // Dependent rows stand behind the good ones in the row order, so k counts from m_nTop and the
    // answer is the caller's own row number.
    if (k < 0 || k >= m_nRows - m_nTop)
        return -1;
    *row = m_pRowOrder[m_nTop + k];
    return 0;
}

long CLinSolver::get_RelevantCount(short* p) const
{
    *p = m_nCount;
    return 0;
}

long CLinSolver::get_Relevant(short c, short* flag) const
{
    if (c < 0 || c >= m_nColumns)
        return -1;
    *flag = static_cast<short>(m_pRelevant[c]);
    return 0;
}

void CLinSolver::Swap(short* order, short a, short b)
{
    if (a != b)
        std::swap(order[a], order[b]);
}

namespace
{
// Two doubles handled as one value (SSE2 on x86-64, plain pairs elsewhere).
typedef double Pair __attribute__((vector_size(16)));

// Copying bytes puts no demand on alignment; a row can start, or a tail begin, at an address that
// is not a multiple of 16.
Pair LoadPair(const double* p)
{
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// h[k] -= m0 p0[k] + m1 p1[k] + m2 p2[k] + m3 p3[k] for k in [from, to): the bulk of the elimination, two
// entries at a time.
void ReduceTail(double* h, const double* p0, const double* p1, const double* p2, const double* p3, double m0,
                double m1, double m2, double m3, int from, int to)
{
    const Pair a = {m0, m0}, b = {m1, m1}, c = {m2, m2}, d = {m3, m3};
    int k = from;
    for (; k + 2 <= to; k += 2)
    {
        const Pair v = LoadPair(h + k) - ((a * LoadPair(p0 + k) + b * LoadPair(p1 + k)) +
                                          (c * LoadPair(p2 + k) + d * LoadPair(p3 + k)));
        std::memcpy(h + k, &v, sizeof v);
    }
    // At most one entry is left over, and its products are grouped as in the pairs above.
    for (; k < to; ++k)
        h[k] -= (m0 * p0[k] + m1 * p1[k]) + (m2 * p2[k] + m3 * p3[k]);
}
} // namespace

// During the LU step the working rows hold their entries in the order of the column order (entry k of a
// row belongs to the column at position k), so that eliminations run over contiguous entries; a pivot
// exchanges two positions in every row as well as in the column order.
void CLinSolver::Reduce(short i)
{
    // Rows at positions before i must be factored already, each with a nonzero pivot at its own
    // position. The multipliers replace the entries they eliminate, so the row ends up holding L
    // (unit diagonal implied) before position i and the reduced remainder from i on.
    double* h = m_ppH[m_pRowOrder[i]];
    const short n = m_nColumns;
    short j = 0;
    // Four pivot rows at a time: their multipliers come one after another from the first entries, and the
    // rest of the row is then reduced against all four in one pass.
    for (; j + 4 <= i; j += 4)
    {
        const double* p0 = m_ppH[m_pRowOrder[j]];
        const double* p1 = m_ppH[m_pRowOrder[j + 1]];
        const double* p2 = m_ppH[m_pRowOrder[j + 2]];
        const double* p3 = m_ppH[m_pRowOrder[j + 3]];
        const double m0 = h[j] != 0.0 ? h[j] / p0[j] : 0.0;
        h[j] = m0;
        // Entry j + 1 has not yet been reduced by the first pivot row, so that is made up for
        // before dividing, and likewise for the next two. With h = (6, 5), p0 = (3, 1) and a
        // second pivot of 2, m0 is 2, v1 is 3 and m1 is 1.5.
        const double v1 = h[j + 1] - m0 * p0[j + 1];
        const double m1 = v1 != 0.0 ? v1 / p1[j + 1] : 0.0;
        h[j + 1] = m1;
        const double v2 = h[j + 2] - m0 * p0[j + 2] - m1 * p1[j + 2];
        const double m2 = v2 != 0.0 ? v2 / p2[j + 2] : 0.0;
        h[j + 2] = m2;
        const double v3 = h[j + 3] - m0 * p0[j + 3] - m1 * p1[j + 3] - m2 * p2[j + 3];
        const double m3 = v3 != 0.0 ? v3 / p3[j + 3] : 0.0;
        h[j + 3] = m3;
        if (m0 == 0.0 && m1 == 0.0 && m2 == 0.0 && m3 == 0.0)
            continue;
        ReduceTail(h, p0, p1, p2, p3, m0, m1, m2, m3, j + 4, n);
    }
    for (; j < i; ++j)
    {
        const double* p = m_ppH[m_pRowOrder[j]];
        if (h[j] == 0.0)
            continue;
        // The multiplier is stored and used at once: (6, 5) against the pivot row (3, 1) becomes
        // (2, 3).
        const double mu = h[j] /= p[j];
        for (short k = static_cast<short>(j + 1); k < n; ++k)
            h[k] -= mu * p[k];
    }
}

void CLinSolver::SwapPositions(short a, short b)
{
    if (a == b)
        return;
    std::swap(m_pColumnOrder[a], m_pColumnOrder[b]);
    // Factored, pending and dependent rows alike must follow the column order, or their entries
    // would belong to the wrong variables.
    for (short r = 0; r < m_nRows; ++r)
        std::swap(m_ppH[r][a], m_ppH[r][b]);
}

bool CLinSolver::Pivot(short i)
{
    // Entries sit by position, so their column scale is looked up through the column order, while
    // the row scale belongs to the row itself.
    const short r = m_pRowOrder[i];
    const double* h = m_ppH[r];
    short best = i;
    double dBest = 0.0;
    // The largest entry as the equilibrated system has it.
    for (short k = i; k < m_nColumns; ++k)
    {
        const double v = std::fabs(h[k]) * m_pInvColumnScale[m_pColumnOrder[k]];
        if (v > dBest)
        {
            dBest = v;
            best = k;
        }
    }
    // The comparison includes equality so that a row of zeros, with both sides 0, is refused. When
    // i has reached the number of columns the search is empty and the row is refused as well, so
    // there are never more good rows than columns.
    if (dBest <= 1e-9 * m_pRowScale[r])
        return false;
    SwapPositions(i, best);
    return true;
}

void CLinSolver::LUFactor()
{
    // The array first gathers the largest magnitude of each column and is inverted afterwards.
    for (short c = 0; c < m_nColumns; ++c)
        m_pInvColumnScale[c] = 0.0;
    for (short r = 0; r < m_nRows; ++r)
    {
        std::memcpy(m_ppH[r], m_ppA[r], sizeof(double) * m_nColumns);
        for (short c = 0; c < m_nColumns; ++c)
            m_pInvColumnScale[c] = std::max(m_pInvColumnScale[c], std::fabs(m_ppA[r][c]));
    }
    for (short c = 0; c < m_nColumns; ++c)
        m_pInvColumnScale[c] = m_pInvColumnScale[c] > 0.0 ? 1.0 / m_pInvColumnScale[c] : 0.0;
    // For the rows (2000, 4) and (1000, 1) the column scales are 2000 and 4, so the second row
    // becomes (0.5, 0.25) with row scale 0.5, while its m_pRowMax is 1000.
    for (short r = 0; r < m_nRows; ++r)
    {
        double dScaled = 0.0, dMax = 0.0;
        for (short c = 0; c < m_nColumns; ++c)
        {
            const double v = std::fabs(m_ppA[r][c]);
            dScaled = std::max(dScaled, v * m_pInvColumnScale[c]);
            dMax = std::max(dMax, v);
        }
        m_pRowScale[r] = dScaled;
        m_pRowMax[r] = dMax;
    }
    short i = 0;
    while (i < m_nTop)
    {
        Reduce(i);
        if (Pivot(i))
        {
            ++i;
            continue;
        }
        // A row without a pivot goes behind the good ones and i stays, so the row brought in is
        // tried at the same position. With three rows, the second twice the first, the order
        // becomes 0, 2, 1 and row 2 is reduced next.
        --m_nTop;
        if (i >= m_nTop)
            break;
        Swap(m_pRowOrder, i, m_nTop);
    }
    RemoveIrrelevant();
    // State 1 means no good row, 2 as many good rows as relevant variables, 3 more variables than
    // rows, still to be factored by LQ. Fewer variables than rows cannot occur, as every good row
    // has its own pivot column.
    if (m_nTop == 0)
        m_nState = 1;
    else if (m_nTop == m_nCount)
        m_nState = 2;
    else
        m_nState = 3;
}

void CLinSolver::RemoveIrrelevant()
{
    // Positions before m_nTop hold pivots and are relevant already. A column that fails is
    // exchanged with the last candidate, so i stays to test the newcomer.
    short i = m_nTop;
    while (i < m_nCount)
    {
        bool bRelevant = false;
        const double dInvScale = m_pInvColumnScale[m_pColumnOrder[i]];
        for (short g = 0; g < m_nTop && !bRelevant; ++g)
        {
            const short r = m_pRowOrder[g];
            bRelevant = std::fabs(m_ppH[r][i]) * dInvScale > 1e-9 * m_pRowScale[r];
        }
        if (bRelevant)
        {
            ++i;
            continue;
        }
        SwapPositions(i, static_cast<short>(m_nCount - 1));
        --m_nCount;
    }
    for (short k = 0; k < m_nCount; ++k)
        m_pRelevant[m_pColumnOrder[k]] = 1;
}

long CLinSolver::ResetForLQ()
{
    delete[] m_pCoefficients;
    m_pCoefficients = new (std::nothrow) double[m_nTop + 1]();
    if (!m_pCoefficients)
        return -1;
    // LU has overwritten the working rows, so they are filled again from the given coefficients.
    // From here on working row i is the good row at position i, no longer reached through the row
    // order, as L and H expect.
    for (short i = 0; i < m_nTop; ++i)
    {
        for (short j = 0; j < m_nCount; ++j)
            m_ppH[i][j] = m_ppA[m_pRowOrder[i]][m_pColumnOrder[j]];
    }
    return 0;
}

long CLinSolver::Householder(short i)
{
    double s = 0.0;
    for (short j = i + 1; j < m_nCount; ++j)
        s += L(i, j) * L(i, j);
    const double a = L(i, i);
    // Giving beta the sign of a keeps a + beta from cancelling. For the row (3, 4), beta is 5, the
    // diagonal becomes -5, the stored vector is (8, 4) and C is 2 / 80 = 0.025.
    double beta = std::sqrt(a * a + s);
    if (a < 0.0)
        beta = -beta;
    // The row's norm left after the reflections before, against the least its equilibrated size can come to
    // in the units of the variables: the smallest scale of a relevant column.
    if (std::fabs(beta) <= 1e-9 * m_pRowScale[m_pRowOrder[i]] * m_dLeastColumnScale)
        return -1;
    L(i, i) = -beta;
    // The vector moves one place right, from the end so that nothing is overwritten before it is
    // copied. H reads with the same offset.
    for (short j = static_cast<short>(m_nCount - 1); j > i; --j)
        L(i, j + 1) = L(i, j);
    L(i, i + 1) = a + beta;
    C(i) = 2.0 / ((a + beta) * (a + beta) + s);
    // The rows below get the same reflection, which keeps L lower triangular once each row has had
    // its turn.
    for (short j = i + 1; j < m_nTop; ++j)
    {
        double t = 0.0;
        for (short k = i; k < m_nCount; ++k)
            t += H(i, k) * L(j, k);
        const double g = C(i) * t;
        for (short k = i; k < m_nCount; ++k)
            L(j, k) -= H(i, k) * g;
    }
    return 0;
}

long CLinSolver::LQFactor()
{
    if (ResetForLQ() != 0)
        return -1;
    // The largest inverse belongs to the smallest scale: columns of scale 1000 and 2 have inverses
    // 0.001 and 0.5, giving 2.
    double dLargestInverse = 0.0;
    for (short j = 0; j < m_nCount; ++j)
        dLargestInverse = std::max(dLargestInverse, m_pInvColumnScale[m_pColumnOrder[j]]);
    m_dLeastColumnScale = dLargestInverse > 0.0 ? 1.0 / dLargestInverse : 0.0;
    for (short i = 0; i < m_nTop; ++i)
    {
        if (Householder(i) != 0)
            return -1;
    }
    // Set only when every row was reflected; after a failure the state stays 3, which Solve
    // refuses.
    m_nState = 4;
    return 0;
}

long CLinSolver::Factor()
{
    LUFactor();
    if (m_nState == 3)
        return LQFactor();
    return 0;
}

void CLinSolver::LUSolve()
{
    // The unknowns in position order, contiguous like the factored rows, written back at the end.
    double y[100];
    // Forward substitution needs no division because L has a unit diagonal. For 3x + y = 4 and 6x
    // + 5y = 11 the factored rows are (3, 1) and (2, 3), so y becomes (4, 3), and going back gives
    // 3 / 3 = 1 and (4 - 1) / 3 = 1.
    for (short j = 0; j < m_nTop; ++j)
    {
        const double* h = m_ppH[m_pRowOrder[j]];
        double v = B(j);
        for (short k = 0; k < j; ++k)
            v -= h[k] * y[k];
        y[j] = v;
    }
    for (short a = static_cast<short>(m_nTop - 1); a >= 0; --a)
    {
        const double* h = m_ppH[m_pRowOrder[a]];
        double v = y[a];
        for (short k = static_cast<short>(a + 1); k < m_nTop; ++k)
            v -= h[k] * y[k];
        y[a] = v / h[a];
    }
    for (short j = 0; j < m_nTop; ++j)
        X(j) = y[j];
}

long CLinSolver::LQSolve()
{
    std::vector<double> y;
    try
    {
        y.assign(m_nCount, 0.0);
    }
    catch (const std::bad_alloc&)
    {
        return -1;
    }
    // What is solved for is the change: the right-hand side is the residual at the present
    // variables, taken from the given coefficients. Entries of y from m_nTop on stay zero, which
    // makes the change the smallest one.
    for (short i = 0; i < m_nTop; ++i)
    {
        const short r = m_pRowOrder[i];
        double v = m_pB[r];
        for (short j = 0; j < m_nCount; ++j)
            v -= m_ppA[r][m_pColumnOrder[j]] * X(j);
        for (short k = 0; k < i; ++k)
            v -= L(i, k) * y[k];
        y[i] = v / L(i, i);
    }
    // The reflections are applied last to first, turning y back into changes of the variables. For
    // 3x + 4y = 5 from (0, 0), y starts as (-1, 0), g is -0.2 and the change is (0.6, 0.8).
    for (short i = static_cast<short>(m_nTop - 1); i >= 0; --i)
    {
        double t = 0.0;
        for (short k = i; k < m_nCount; ++k)
            t += H(i, k) * y[k];
        const double g = C(i) * t;
        for (short k = i; k < m_nCount; ++k)
            y[k] -= g * H(i, k);
    }
    for (short j = 0; j < m_nCount; ++j)
        X(j) += y[j];
    return 0;
}

namespace
{
// Whether a row's residual counts as zero: within 1e-9 of its own products and right-hand side.
bool RowHolds(const double* a, double b, const double* x, short n)
{
    double residual = -b;
    double size = std::fabs(b);
    for (short c = 0; c < n; ++c)
    {
        const double t = a[c] * x[c];
        residual += t;
        size = std::max(size, std::fabs(t));
    }
    // Equality lets an equation of zeros with right-hand side 0 hold, while a NaN residual fails.
    return std::fabs(residual) <= 1e-9 * size;
}
} // namespace

bool CLinSolver::GoodRowsHold() const
{
    for (short i = 0; i < m_nTop; ++i)
    {
        const short r = m_pRowOrder[i];
        if (!RowHolds(m_ppA[r], m_pB[r], m_pX, m_nColumns))
            return false;
    }
    return true;
}

long CLinSolver::Solve()
{
    long status = 0;
    if (m_nState == 2)
        LUSolve();
    else if (m_nState == 4)
    {
        // The reflections work on the variables in their own units; when these differ by many orders the
        // first correction can miss, and the next ones, from the residual left, bring it in.
        status = LQSolve();
        for (int k = 0; k < 4 && status == 0 && !GoodRowsHold(); ++k)
            status = LQSolve();
    }
    else if (m_nState != 1)
        return -1;
    if (status != 0)
        return status;
    // An answer that does not satisfy the independent equations is no answer.
    if (m_nState != 1 && !GoodRowsHold())
        return -1;
    // Overflow in a badly scaled system must not pass as a solution.
    for (short c = 0; c < m_nColumns; ++c)
    {
        if (!std::isfinite(m_pX[c]))
            return -1;
    }
    // A residual counts as zero within 1e-9 of the size of its own equation's products and right-hand side;
    // an equation without coefficients has no size of its own and is measured against the whole system's.
    double systemSize = 0.0;
    for (short r = 0; r < m_nRows; ++r)
    {
        systemSize = std::max(systemSize, std::fabs(m_pB[r]));
        for (short c = 0; c < m_nColumns; ++c)
            systemSize = std::max(systemSize, std::fabs(m_ppA[r][c] * m_pX[c]));
    }
    // The dependent rows are tested from the back. One that holds is exchanged into the good part
    // and pos stays, since an untested row may have taken its place; a contradictory one is passed
    // over. The answer is 0 even if such rows remain, so callers ask get_RedundantCount.
    short pos = static_cast<short>(m_nRows - 1);
    while (pos >= m_nTop)
    {
        const short r = m_pRowOrder[pos];
        double residual = -m_pB[r];
        double size = std::fabs(m_pB[r]);
        for (short c = 0; c < m_nColumns; ++c)
        {
            const double t = m_ppA[r][c] * m_pX[c];
            residual += t;
            size = std::max(size, std::fabs(t));
        }
        if (m_pRowMax[r] == 0.0)
            size = systemSize;
        if (std::fabs(residual) <= 1e-9 * size)
        {
            ++m_nTop;
            Swap(m_pRowOrder, pos, static_cast<short>(m_nTop - 1));
        }
        else
        {
            --pos;
        }
    }
    return 0;
}
