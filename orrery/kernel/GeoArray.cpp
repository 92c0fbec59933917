/*
 * Implements two growable arrays, one of doubles and one of object pointers, over the same size,
 * capacity and grow-by counters. MakeRoom is the common way in for additions: it grows the buffer,
 * shifts the tail and raises the size, after which the caller must fill the opened slots. The
 * double array also carries a sorted flag that lets searches skip sorting, so code that changes
 * the order of values has to keep the flag true to them. In the pointer array, Purge deletes the
 * objects while Remove and RemoveAll only let go of the pointers.
 */
#include "orrery/kernel/GeoArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

int CGeoArray::Mod(int& index) const
{
    if (m_nSize <= 0)
        return 0;
    // Whole turns by one division: an index far out must not cost a loop per turn.
    int nTurns = 0;
    // With size 3, index 7 gives 2 turns and becomes 1; index -4 gives -2 turns and becomes 2.
    // Adding 1 before the division keeps exact multiples right: -3 is one turn back, to 0, not
    // two.
    if (index >= m_nSize)
        nTurns = index / m_nSize;
    else if (index < 0)
        nTurns = -((-(index + 1)) / m_nSize + 1);
    index -= nTurns * m_nSize;
    return nTurns;
}

// ---- CRealArray

CRealArray::CRealArray(int n, long& status)
{
    status = RC_SUCCESS;
    if (n <= 0)
        return;
    m_pValues = new (std::nothrow) double[n];
    if (!m_pValues)
    {
        status = RC_NO_MEMORY;
        return;
    }
    std::fill(m_pValues, m_pValues + n, 0.0);
    m_nSize = m_nCapacity = n;
}

CRealArray::CRealArray(const CRealArray& other, long& status) : CGeoArray()
{
    status = RC_SUCCESS;
    if (other.m_nSize <= 0)
        return;
    m_pValues = new (std::nothrow) double[other.m_nSize];
    if (!m_pValues)
    {
        status = RC_NO_MEMORY;
        return;
    }
    std::copy(other.m_pValues, other.m_pValues + other.m_nSize, m_pValues);
    m_nSize = m_nCapacity = other.m_nSize;
    m_bSorted = other.m_bSorted;
}

CRealArray::CRealArray(const CRealArray& other) : CGeoArray()
{
    long status = RC_SUCCESS;
    CRealArray copy(other, status);
    // The swap leaves the local copy with an empty buffer to destroy, and it does not carry the
    // sorted flag, which is therefore taken over separately.
    SwapBuffers(copy);
    m_bSorted = copy.m_bSorted;
}

CRealArray& CRealArray::operator=(const CRealArray& other)
{
    if (this == &other)
        return *this;
    // The old buffer goes before the new one is requested, so a failed allocation leaves this
    // array empty; it is also why self-assignment must return early.
    delete[] m_pValues;
    m_pValues = nullptr;
    m_nSize = m_nCapacity = 0;
    m_nGrowBy = other.m_nGrowBy;
    m_bSorted = false;
    if (other.m_nSize > 0)
    {
        m_pValues = new (std::nothrow) double[other.m_nSize];
        if (!m_pValues)
            return *this;
        std::copy(other.m_pValues, other.m_pValues + other.m_nSize, m_pValues);
        m_nSize = m_nCapacity = other.m_nSize;
    }
    m_bSorted = other.m_bSorted;
    return *this;
}

CRealArray::~CRealArray()
{
    delete[] m_pValues;
}

double CRealArray::Sum() const
{
    double dSum = 0.0;
    for (int i = 0; i < m_nSize; ++i)
        dSum += m_pValues[i];
    return dSum;
}

long CRealArray::MakeRoom(int index, int count)
{
    const int nOldSize = m_nSize;
    // An index beyond the end counts as the new end: size 4, index 6, count 1 gives size 7, and
    // slots 4 and 5 hold no defined value until written.
    const int nNewSize = std::max(m_nSize, index) + count;
    if (nNewSize > m_nCapacity)
    {
        // Grows by at least m_nGrowBy: a full array of 10 that needs 11 goes to 20. On failure
        // nothing has changed yet.
        const int nCapacity = m_nCapacity + std::max(m_nGrowBy, nNewSize - m_nCapacity);
        double* pNew = new (std::nothrow) double[nCapacity];
        if (!pNew)
            return RC_NO_MEMORY;
        if (m_pValues)
            std::copy(m_pValues, m_pValues + nOldSize, pNew);
        delete[] m_pValues;
        m_pValues = pNew;
        m_nCapacity = nCapacity;
    }
    if (index < nOldSize)
        std::copy_backward(m_pValues + index, m_pValues + nOldSize, m_pValues + nOldSize + count);
    m_nSize = nNewSize;
    return RC_SUCCESS;
}

// Growth is to exactly n without the grow-by reserve, and the added elements are given no value.
// There is no status: after a failed allocation the size is unchanged, so a caller that must know
// compares Size with n. Shrinking to a positive n keeps the buffer.
void CRealArray::SetSize(int n)
{
    if (n == m_nSize)
        return;
    if (n <= 0)
    {
        RemoveAll();
        return;
    }
    if (n > m_nCapacity)
    {
        double* pNew = new (std::nothrow) double[n];
        if (!pNew)
            return;
        if (m_pValues)
            std::copy(m_pValues, m_pValues + m_nSize, pNew);
        delete[] m_pValues;
        m_pValues = pNew;
        m_nCapacity = n;
    }
    m_nSize = n;
}

long CRealArray::ReallocateToSize()
{
    if (m_nCapacity == m_nSize)
        return RC_SUCCESS;
    if (m_nSize == 0)
    {
        delete[] m_pValues;
        m_pValues = nullptr;
        m_nCapacity = 0;
        return RC_SUCCESS;
    }
    double* pNew = new (std::nothrow) double[m_nSize];
    if (!pNew)
        return RC_NO_MEMORY;
    std::copy(m_pValues, m_pValues + m_nSize, pNew);
    delete[] m_pValues;
    m_pValues = pNew;
    m_nCapacity = m_nSize;
    return RC_SUCCESS;
}

void CRealArray::Reset()
{
    // The buffer and its capacity stay for reuse; unlike Clear, this also puts the growth step
    // back to its default.
    m_nSize = 0;
    m_nGrowBy = 10;
}

void CRealArray::RemoveAll()
{
    delete[] m_pValues;
    m_pValues = nullptr;
    m_nSize = m_nCapacity = 0;
}

long CRealArray::Add(double x)
{
    const long status = MakeRoom(m_nSize, 1);
    if (status != RC_SUCCESS)
        return status;
    m_pValues[m_nSize - 1] = x;
    // MakeRoom has already counted the new element, so its predecessor is at m_nSize - 2. An equal
    // value keeps the order.
    if (m_bSorted && m_nSize > 1 && m_pValues[m_nSize - 2] > x)
        m_bSorted = false;
    return status;
}

long CRealArray::Insert(double x, int index)
{
    const long status = MakeRoom(index, 1);
    if (status != RC_SUCCESS)
        return status;
    m_pValues[index] = x;
    if (m_bSorted && index > 0 && x < m_pValues[index - 1])
        m_bSorted = false;
    return status;
}

long CRealArray::AddSort(double x, double tol, int& index)
{
    if (m_nSize == 0)
    {
        const long status = MakeRoom(0, 1);
        if (status == RC_SUCCESS)
        {
            m_pValues[0] = x;
            index = 0;
        }
        return status;
    }
    if (!m_bSorted)
        Sort();
    // A value within tol of x counts as already present: nothing is added, index names the
    // existing element and the answer is still RC_SUCCESS.
    if (Search(x, tol, index))
        return RC_SUCCESS;
    // Search left the last element below x, or -1. For 4 in {1, 3, 5} with tol 0.1 that is 1, so
    // the value goes in at 2.
    ++index;
    const long status = MakeRoom(index, 1);
    if (status == RC_SUCCESS)
        m_pValues[index] = x;
    return status;
}

long CRealArray::AddSort(double x)
{
    int index = 0;
    return AddSort(x, 1e-6, index);
}

long CRealArray::Copy(const CRealArray& src, int first, int count)
{
    // Taken before MakeRoom raises the size; the new elements start here.
    const int nAt = m_nSize;
    const long status = MakeRoom(nAt, count);
    if (status != RC_SUCCESS)
        return status;
    std::copy(src.m_pValues + first, src.m_pValues + first + count, m_pValues + nAt);
    m_bSorted = src.m_bSorted;
    return status;
}

int CRealArray::Remove(int index)
{
    // Closing the gap keeps the order, so the sorted flag stays true; the answer is the new size.
    std::copy(m_pValues + index + 1, m_pValues + m_nSize, m_pValues + index);
    return --m_nSize;
}

int CRealArray::Remove(int index, int count)
{
    // A count that covers the whole size empties the array and frees the buffer, whatever the
    // index. Otherwise index + count must not exceed the size.
    if (count >= m_nSize)
    {
        RemoveAll();
        return 0;
    }
    std::copy(m_pValues + index + count, m_pValues + m_nSize, m_pValues + index);
    m_nSize -= count;
    return m_nSize;
}

void CRealArray::Reverse()
{
    std::reverse(m_pValues, m_pValues + m_nSize);
    // The next search by index sorts again and so undoes the reversal.
    m_bSorted = false;
}

void CRealArray::Sort()
{
    SortInPlace();
}

namespace
{
// Restores a max-heap in a[nStart..nEnd], nEnd included, provided the subtrees below nStart are
// heaps already. The larger child moves up until the root value is no smaller than both.
void SiftDown(double* a, int nStart, int nEnd)
{
    int nRoot = nStart;
    while (2 * nRoot + 1 <= nEnd)
    {
        int nChild = 2 * nRoot + 1;
        if (nChild + 1 <= nEnd && a[nChild] < a[nChild + 1])
            ++nChild;
        if (a[nRoot] >= a[nChild])
            return;
        std::swap(a[nRoot], a[nChild]);
        nRoot = nChild;
    }
}
} // namespace

void CRealArray::SortInPlace() const
{
    if (m_bSorted)
        return;
    double* a = m_pValues;
    const int n = m_nSize;
    // Insertion sort up to 10 elements, Shell sort up to 40 and heap sort above, all within the
    // buffer, so sorting cannot fail for lack of memory.
    if (n <= 10)
    {
        for (int i = 1; i < n; ++i)
        {
            const double v = a[i];
            int j = i - 1;
            for (; j >= 0 && a[j] > v; --j)
                a[j + 1] = a[j];
            a[j + 1] = v;
        }
    }
    else if (n <= 40)
    {
        // Builds gaps 1, 4, 13, 40 until one reaches n, then steps back before use: n = 20
        // overshoots to 40 and sorts with 13, 4 and 1.
        int h = 1;
        while (h < n)
            h = 3 * h + 1;
        do
        {
            h /= 3;
            for (int i = h; i < n; ++i)
            {
                const double v = a[i];
                int j = i;
                for (; j >= h && a[j - h] > v; j -= h)
                    a[j] = a[j - h];
                a[j] = v;
            }
        } while (h > 1);
    }
    else
    {
        // Starts at the last element that has a child; each later pass moves the largest value to
        // the end and repairs the heap in front of it.
        for (int nStart = (n - 2) / 2; nStart >= 0; --nStart)
            SiftDown(a, nStart, n - 1);
        for (int nEnd = n - 1; nEnd > 0; --nEnd)
        {
            std::swap(a[0], a[nEnd]);
            SiftDown(a, 0, nEnd - 1);
        }
    }
    m_bSorted = true;
}

int CRealArray::BinarySearch(double x, int lo, int hi) const
{
    // Answers the last index in lo .. hi-1 whose value is not above x. Position hi is never read,
    // so hi may be the size. For {1, 3, 5}, x = 4, lo = 0 and hi = 3 the answer is 1; an x below
    // them all gives lo.
    SortInPlace();
    int m = (lo + hi) / 2;
    while (m != lo)
    {
        if (x >= m_pValues[m])
            lo = m;
        else
            hi = m;
        m = (lo + hi) / 2;
    }
    return lo;
}

int CRealArray::Search(double x, double tol, int& index) const
{
    index = -1;
    if (m_nSize == 0)
        return 0;
    SortInPlace();
    if (m_pValues[0] - tol > x)
        return 0;
    int lo = 0;
    int hi = m_nSize;
    // Probing the last element first settles an x at or past the end in one step.
    int m = m_nSize - 1;
    do
    {
        if (x >= m_pValues[m] - tol)
            lo = m;
        else
            hi = m;
        m = (lo + hi) / 2;
    } while (m > lo);
    // This is the last element not above x + tol. If an earlier one lies within tol of x, this one
    // does too, so one comparison decides.
    index = hi - 1;
    return std::fabs(x - m_pValues[index]) <= tol ? 1 : 0;
}

int CRealArray::Search(double x, double tol) const
{
    if (m_nSize == 0)
        return 0;
    if (m_bSorted)
    {
        if (m_pValues[0] - tol > x)
            return 0;
        int lo = 0;
        int hi = m_nSize;
        int m = m_nSize - 1;
        do
        {
            if (x >= m_pValues[m] - tol)
                lo = m;
            else
                hi = m;
            m = (lo + hi) / 2;
        } while (m > lo);
        return std::fabs(x - m_pValues[hi - 1]) <= tol ? 1 : 0;
    }
    // Unsorted values are scanned, not sorted, so this overload leaves the caller's order alone.
    for (int i = 0; i < m_nSize; ++i)
    {
        if (std::fabs(x - m_pValues[i]) <= tol)
            return 1;
    }
    return 0;
}

int CRealArray::Search(double x) const
{
    int index = -1;
    // The found flag is dropped on purpose: index is that of the last element not above x, equal
    // or not, and -1 when there is none.
    Search(x, 0.0, index);
    return index;
}

void CRealArray::SwapBuffers(CRealArray& other)
{
    std::swap(m_pValues, other.m_pValues);
    std::swap(m_nCapacity, other.m_nCapacity);
    std::swap(m_nSize, other.m_nSize);
}

// ---- CGeoObjectArray

CGeoObjectArray::CGeoObjectArray(int capacity)
{
    if (capacity <= 0)
        return;
    m_ppItems = new (std::nothrow) CGeoObject*[capacity]();
    if (m_ppItems)
        m_nCapacity = capacity;
}

CGeoObjectArray& CGeoObjectArray::operator=(const CGeoObjectArray& other)
{
    if (this == &other)
        return *this;
    // Lets go of the present pointers without deleting their objects; a caller that still owns
    // them calls Purge first.
    RemoveAll();
    m_nGrowBy = other.m_nGrowBy;
    if (other.m_nSize > 0)
    {
        m_ppItems = new (std::nothrow) CGeoObject*[other.m_nSize];
        if (!m_ppItems)
            return *this;
        std::copy(other.m_ppItems, other.m_ppItems + other.m_nSize, m_ppItems);
        m_nSize = m_nCapacity = other.m_nSize;
    }
    return *this;
}

CGeoObjectArray::~CGeoObjectArray()
{
    // Purge is virtual; within the destructor this class's own version runs, which is what is wanted.
    CGeoObjectArray::Purge();
}

void CGeoObjectArray::Purge()
{
    for (int i = 0; i < m_nSize; ++i)
        delete m_ppItems[i];
    RemoveAll();
}

long CGeoObjectArray::MakeRoom(int index, int count)
{
    const int nOldSize = m_nSize;
    const int nNewSize = std::max(m_nSize, index) + count;
    if (nNewSize > m_nCapacity)
    {
        const int nCapacity = m_nCapacity + std::max(m_nGrowBy, nNewSize - m_nCapacity);
        CGeoObject** ppNew = new (std::nothrow) CGeoObject*[nCapacity]();
        if (!ppNew)
            return RC_NO_MEMORY;
        if (m_ppItems)
            std::copy(m_ppItems, m_ppItems + nOldSize, ppNew);
        delete[] m_ppItems;
        m_ppItems = ppNew;
        m_nCapacity = nCapacity;
    }
    if (index < nOldSize)
        std::copy_backward(m_ppItems + index, m_ppItems + nOldSize, m_ppItems + nOldSize + count);
    // Slots skipped by an index past the end may hold stale pointers from removed elements; null
    // keeps Purge from deleting those.
    for (int i = nOldSize; i < index; ++i)
        m_ppItems[i] = nullptr;
    m_nSize = nNewSize;
    return RC_SUCCESS;
}

long CGeoObjectArray::Add(CGeoObject* pObject)
{
    // Paths are read an object at a time, most of them into room already made.
    if (m_nSize < m_nCapacity)
    {
        m_ppItems[m_nSize++] = pObject;
        return RC_SUCCESS;
    }
    const long status = MakeRoom(m_nSize, 1);
    if (status == RC_SUCCESS)
        m_ppItems[m_nSize - 1] = pObject;
    return status;
}

long CGeoObjectArray::Insert(CGeoObject* pObject, int index)
{
    if (index < 0)
        return RC_FAILURE;
    const long status = MakeRoom(index, 1);
    // When no room can be made the object is not stored and stays the caller's to delete.
    if (status == RC_SUCCESS)
        m_ppItems[index] = pObject;
    return status;
}

long CGeoObjectArray::ReallocateToSize()
{
    if (m_nCapacity == m_nSize)
        return RC_SUCCESS;
    if (m_nSize == 0)
    {
        delete[] m_ppItems;
        m_ppItems = nullptr;
        m_nCapacity = 0;
        return RC_SUCCESS;
    }
    CGeoObject** ppNew = new (std::nothrow) CGeoObject*[m_nSize];
    if (!ppNew)
        return RC_NO_MEMORY;
    std::copy(m_ppItems, m_ppItems + m_nSize, ppNew);
    delete[] m_ppItems;
    m_ppItems = ppNew;
    m_nCapacity = m_nSize;
    return RC_SUCCESS;
}

long CGeoObjectArray::Copy(const CGeoObjectArray& src, int first, int count)
{
    const int nAt = m_nSize;
    const long status = MakeRoom(nAt, count);
    // Copies pointers, not objects, so both arrays refer to the same ones and one must let go
    // before both are purged.
    if (status == RC_SUCCESS)
        std::copy(src.m_ppItems + first, src.m_ppItems + first + count, m_ppItems + nAt);
    return status;
}

void CGeoObjectArray::DeleteObject(int i)
{
    delete m_ppItems[i];
    // The slot stays, so other indices do not move, and null makes the later delete in Purge
    // harmless.
    m_ppItems[i] = nullptr;
}

int CGeoObjectArray::Remove(int i)
{
    // The object itself is not deleted; a caller who wants it gone uses DeleteObject first.
    std::copy(m_ppItems + i + 1, m_ppItems + m_nSize, m_ppItems + i);
    return --m_nSize;
}

int CGeoObjectArray::Remove(int i, int count)
{
    if (count >= m_nSize)
    {
        RemoveAll();
        return 0;
    }
    std::copy(m_ppItems + i + count, m_ppItems + m_nSize, m_ppItems + i);
    m_nSize -= count;
    return m_nSize;
}

void CGeoObjectArray::RemoveAll()
{
    delete[] m_ppItems;
    m_ppItems = nullptr;
    m_nSize = m_nCapacity = 0;
}

void CGeoObjectArray::Reverse()
{
    std::reverse(m_ppItems, m_ppItems + m_nSize);
}
