#pragma once

#include "orrery/kernel/GeoDefs.h"

// Bookkeeping shared by the growable arrays: the size in use, the capacity of the buffer and the least
// number of elements added when it must grow. Each subclass owns a buffer of its element type.
class CGeoArray : public CGeoObject
{
public:
    CGeoArray() = default;
    CGeoArray(const CGeoArray&) = default;
    CGeoArray& operator=(const CGeoArray&) = default;
    ~CGeoArray() override = default;

    int Size() const { return m_nSize; }
    void SetGrowBy(int n) { m_nGrowBy = n; }
    // Wraps index into 0 .. size-1 and answers the whole turns removed; an empty array answers 0 and leaves
    // the index as it is.
    int Mod(int& index) const;

protected:
    int m_nSize = 0;
    int m_nCapacity = 0;
    int m_nGrowBy = 10;
};

// Growable array of doubles with a sorted flag and tolerant search.
class CRealArray : public CGeoArray
{
public:
    CRealArray() = default;
    CRealArray(int n, long& status);
    CRealArray(const CRealArray& other, long& status);
    // A deep copy; a failed allocation leaves it empty.
    CRealArray(const CRealArray& other);
    CRealArray& operator=(const CRealArray& other);
    ~CRealArray() override;

    double& operator[](int i) { return m_pValues[i]; }
    double operator[](int i) const { return m_pValues[i]; }
    double& Last() { return m_pValues[m_nSize - 1]; }
    double Pop() { return m_pValues[--m_nSize]; }
    bool IsSorted() const { return m_bSorted; }
    void SetSorted(bool bSorted) { m_bSorted = bSorted; }
    double Sum() const;
    const double* GetData() const { return m_pValues; }

    long MakeRoom(int index, int count);
    void SetSize(int n);
    virtual long ReallocateToSize();
    void Reset();
    void RemoveAll();
    // Empties the array keeping its buffer and growth step, for arrays filled again and again.
    void Clear() { m_nSize = 0; }

    long Add(double x);
    long Insert(double x, int index);
    long AddSort(double x, double tol, int& index);
    long AddSort(double x);
    long Copy(const CRealArray& src, int first, int count);

    int Remove(int index);
    virtual int Remove(int index, int count);
    void Reverse();
    virtual void Sort();
    int BinarySearch(double x, int lo, int hi) const;
    int Search(double x, double tol, int& index) const;
    int Search(double x, double tol) const;
    int Search(double x) const;

protected:
    // Sorting is part of searching, which callers see as const.
    void SortInPlace() const;
    // Exchanges buffer, capacity and size (not grow-by, not the sorted flag).
    void SwapBuffers(CRealArray& other);

    mutable double* m_pValues = nullptr;
    mutable bool m_bSorted = false;
};

// Growable array of owned geometry objects; a slot may hold null after DeleteObject, and every walk skips
// null slots.
class CGeoObjectArray : public CGeoArray
{
public:
    CGeoObjectArray() = default;
    explicit CGeoObjectArray(int capacity);
    // Both arrays hold the same objects afterwards: one must RemoveAll before both are destroyed.
    CGeoObjectArray& operator=(const CGeoObjectArray& other);
    ~CGeoObjectArray() override;

    virtual void Purge();
    virtual long Add(CGeoObject* pObject);
    virtual long Insert(CGeoObject* pObject, int index);
    virtual long ReallocateToSize();
    long MakeRoom(int index, int count);
    long Copy(const CGeoObjectArray& src, int first, int count);
    void DeleteObject(int i);
    int Remove(int i);
    int Remove(int i, int count);
    void RemoveAll();
    void Reverse();
    CGeoObject* Last() const { return m_ppItems[m_nSize - 1]; }
    CGeoObject* Pop() { return m_ppItems[--m_nSize]; }
    CGeoObject** GetData() const { return m_ppItems; }
    CGeoObject* operator[](int i) const { return (i < 0 || i >= m_nSize) ? nullptr : m_ppItems[i]; }

private:
    CGeoObjectArray(const CGeoObjectArray&);

    CGeoObject** m_ppItems = nullptr;
};
