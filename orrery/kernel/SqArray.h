#pragma once

#include "orrery/kernel/GeoArray.h"
#include "orrery/kernel/PointArray.h"

#include <cstddef>

// A rows x columns block of doubles with a table of row pointers; entries are not cleared when made.
class CReal2DArray
{
public:
    CReal2DArray() = default;
    CReal2DArray(int rows, int columns, long& status);
    CReal2DArray(const CReal2DArray& other);
    CReal2DArray& operator=(const CReal2DArray& other);
    virtual ~CReal2DArray();

    int RowCount() const { return m_nRows; }
    int ColumnCount() const { return m_nColumns; }
    double* Row(int i) const { return m_ppRows[i]; }

protected:
    void Release();
    // Obtains count doubles and rows row pointers (not yet pointing anywhere); false when out of storage.
    bool Allocate(int rows, int columns, size_t count);

    int m_nRows = 0;
    int m_nColumns = 0;
    size_t m_nCount = 0;
    double* m_pData = nullptr;
    double** m_ppRows = nullptr;
};

// A square matrix factored in place by LU without pivoting (the spline systems are diagonally dominant).
// Indices wrap around the order so periodic equations reach their neighbours across the ends.
class CRealSqArray : public CGeoObject
{
public:
    CRealSqArray() = default;
    CRealSqArray(const CRealSqArray& other) : CGeoObject(), m_nFactored(other.m_nFactored) {}
    CRealSqArray& operator=(const CRealSqArray& other)
    {
        m_nFactored = other.m_nFactored;
        return *this;
    }

    virtual int Size() const = 0;
    virtual double& Entry(int i, int j) = 0;
    virtual long LUFactorNoPivot() = 0;
    // Solves in place for Size() right-hand sides; -1 before a successful factorisation, RC_BAD_INPUT when
    // the array holds fewer values than the order.
    virtual long LUSolveNoPivotP(CPointArray& rhs) = 0;
    virtual long LUSolveNoPivotR(CRealArray& rhs) = 0;

    int IndexInRange(int i) const;
    int Factored() const { return m_nFactored; }

protected:
    int m_nFactored = 0;
};

class CFullSqArray : public CRealSqArray, public CReal2DArray
{
public:
    CFullSqArray() = default;
    CFullSqArray(int n, long& status);

    int Size() const override { return m_nRows; }
    double& Entry(int i, int j) override { return m_ppRows[IndexInRange(i)][IndexInRange(j)]; }
    long LUFactorNoPivot() override;
    long LUSolveNoPivotP(CPointArray& rhs) override;
    long LUSolveNoPivotR(CRealArray& rhs) override;

private:
    template <typename Rhs> void Solve(Rhs& y);
};

// Only the band |i - j| <= w is stored; reading outside it gives the shared zero cell.
class CBandedArray : public CRealSqArray, public CReal2DArray
{
public:
    CBandedArray() = default;
    CBandedArray(int n, int w, long& status);

    int Size() const override { return m_nRows; }
    int Width() const { return m_nWidth; }
    size_t StoredCount() const { return m_nCount; }
    double& Entry(int i, int j) override;
    long LUFactorNoPivot() override;
    long LUSolveNoPivot(CPointArray& rhs, int first);
    long LUSolveNoPivotP(CPointArray& rhs) override { return LUSolveNoPivot(rhs, 0); }
    long LUSolveNoPivotR(CRealArray& rhs) override;

private:
    friend class CAugmentedArray;
    template <typename Rhs> void Solve(Rhs& y, int first);
    double& At(int i, int j) const { return m_ppRows[i][j]; }

    int m_nWidth = 0;
    double m_dZero = 0.0;
};

// The bordered matrix [[B, C], [R, D]] of order n + e: B banded (held, not owned), R e x n, C n x e (kept
// transposed) and D e x e. The wrap-around equations of closed curves live in the border.
class CAugmentedArray : public CRealSqArray
{
public:
    CAugmentedArray() = default;
    CAugmentedArray(CBandedArray* B, int e, long& status);

    int Size() const override { return m_nOrder; }
    double& Entry(int i, int j) override;
    long LUFactorNoPivot() override;
    long LUSolveNoPivotP(CPointArray& rhs) override;
    long LUSolveNoPivotR(CRealArray& rhs) override;

private:
    template <typename Rhs> void Solve(Rhs& y);

    CBandedArray* m_pB = nullptr;
    CReal2DArray m_R;
    CReal2DArray m_C;
    CFullSqArray m_D;
    int m_nOrder = 0;
};
