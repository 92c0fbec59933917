#pragma once

#include "orrery/kernel/Point.h"
#include "orrery/kernel/Vector.h"

#include <cstddef>

// A dense real matrix, row-major, owning its entries. Accessors and entrywise operations do not check
// dimensions: callers keep operands of matching sizes.
class CMatrix : public CGeoObject
{
public:
    CMatrix() = default;
    CMatrix(int rows, int columns);
    CMatrix(int rows, int columns, double v);
    CMatrix(const CMatrix& other);
    CMatrix& operator=(const CMatrix& m);
    CMatrix& operator=(double v);
    ~CMatrix() override;

    CMatrix* Clone() const { return new CMatrix(*this); }
    void Set(int rows, int columns);

    double& operator()(int r, int c) { return m_pEntries[r * m_nColumns + c]; }
    double operator()(int r, int c) const { return m_pEntries[r * m_nColumns + c]; }
    int RowNumber() const { return m_nRows; }
    int ColumnNumber() const { return m_nColumns; }
    bool IsSquare() const { return m_nRows == m_nColumns; }
    CVector Row(int r) const;
    CVector Column(int c) const;
    CMatrix& Identity();

    bool operator==(const CMatrix& m) const;
    CMatrix& operator+=(const CMatrix& m);
    CMatrix& operator-=(const CMatrix& m);
    CMatrix& operator*=(double s);
    CMatrix& operator*=(const CMatrix& m);

    // The minor: this matrix without row i and column j.
    CMatrix Cofactor(int i, int j) const;
    // Equal to the expansion by minors, computed by elimination with partial pivoting. A 1 x 1 matrix
    // answers its entry, an empty one 1, and a matrix that is not square 0.
    double Determinant() const;
    // The zero matrix of this shape when |det| < 1e-6 (or the matrix is not square).
    CMatrix Inverse() const;
    // Square matrices in place; other shapes are transposed with their dimensions exchanged.
    CMatrix& Transpose();

protected:
    int m_nColumns = 0;
    int m_nRows = 0;
    double* m_pEntries = nullptr;
};

CMatrix operator+(const CMatrix& a, const CMatrix& b);
CMatrix operator-(const CMatrix& a, const CMatrix& b);
CMatrix operator*(const CMatrix& a, const CMatrix& b);
CMatrix operator*(CMatrix m, double s);
CVector operator*(const CVector& v, const CMatrix& m);
CVector operator*(const CMatrix& m, const CVector& v);

class C3Matrix : public CMatrix
{
public:
    C3Matrix() : CMatrix(3, 3) {}
    C3Matrix(const C3Matrix& other) = default;
    C3Matrix& operator=(const C3Matrix& other)
    {
        CMatrix::operator=(other);
        return *this;
    }
    C3Matrix& operator=(double v)
    {
        CMatrix::operator=(v);
        return *this;
    }
};

C3Vector operator*(const C3Vector& v, const C3Matrix& m);
C3Vector operator*(const C3Matrix& m, const C3Vector& v);
C3Point operator*(const C3Point& p, const C3Matrix& m);
C3Point operator*(const C3Matrix& m, const C3Point& p);

// Solver of small linear systems (up to 100 equations in up to 100 variables): finds redundant equations
// and irrelevant variables, solves square systems by LU with column pivoting and under-determined ones by
// LQ (Householder), giving the smallest change from the variables put before. Works in place on blocks
// obtained once per Construct; used by one thread, never copied.
class CLinSolver
{
public:
    CLinSolver() = default;
    CLinSolver(const CLinSolver&) = delete;
    CLinSolver& operator=(const CLinSolver&) = delete;
    virtual ~CLinSolver();

    long Construct(short m, short n);
    long put_Entry(short r, short c, double v);
    long get_Entry(short r, short c, double* v) const;
    long put_RightHandSide(short r, double v);
    long get_RightHandSide(short r, double* v) const;
    long put_Variable(short c, double v);
    long get_Variable(short c, double* v) const;
    long Factor();
    long Solve();

    long get_RowCount(short* p) const;
    long get_ColumnCount(short* p) const;
    long get_GoodRowCount(short* p) const;
    long get_RedundantCount(short* p) const;
    long get_Redundant(short k, short* row) const;
    long get_RelevantCount(short* p) const;
    long get_Relevant(short c, short* flag) const;

protected:
    // During the LU step a working row holds its entries in position order (see Reduce).
    double& A(short i, short j) { return m_ppH[m_pRowOrder[i]][j]; }
    double& B(short i) { return m_pB[m_pRowOrder[i]]; }
    double& X(short j) { return m_pX[m_pColumnOrder[j]]; }
    double& L(short i, short j) { return m_ppH[i][j]; }
    double& H(short i, short j) { return m_ppH[i][j + 1]; }
    double& C(short i) { return m_pCoefficients[i]; }

    void Initialize();
    void Purge();
    void LUFactor();
    void Reduce(short i);
    bool Pivot(short i);
    void RemoveIrrelevant();
    long ResetForLQ();
    long LQFactor();
    long Householder(short i);
    void LUSolve();
    long LQSolve();
    void Swap(short* order, short a, short b);
    // Exchanges two column positions in the order and in every working row.
    void SwapPositions(short a, short b);
    // Whether every good row holds for the variables, within 1e-9 of its own size.
    bool GoodRowsHold() const;

private:
    short m_nRows = 0;
    short m_nColumns = 0;
    short m_nTop = 0;
    short m_nCount = 0;
    // One block holds every array below but the coefficients.
    void* m_pBlock = nullptr;
    size_t m_nBlockSize = 0;
    double* m_pA = nullptr;
    double** m_ppA = nullptr;
    double* m_pB = nullptr;
    double* m_pX = nullptr;
    double* m_pH = nullptr;
    double** m_ppH = nullptr;
    double* m_pCoefficients = nullptr;
    short* m_pColumnOrder = nullptr;
    short* m_pRowOrder = nullptr;
    int* m_pRelevant = nullptr;
    int m_nState = 0;
    // Zero is judged per row and column, as on the system equilibrated (each column divided by its largest
    // entry, then each row by its largest): a pivot or a relevant entry of column c in row r counts when
    // |entry| / colScale(c) > 1e-9 * rowScale(r), so that no equation or variable is lost because another
    // one is measured in other units. Inverse column scales (0 for a zero column), row scales of the
    // equilibrated rows, and each row's largest coefficient as given.
    double* m_pInvColumnScale = nullptr;
    double* m_pRowScale = nullptr;
    double* m_pRowMax = nullptr;
    // The smallest scale of the relevant columns, for the LQ step's norms.
    double m_dLeastColumnScale = 0.0;
};
