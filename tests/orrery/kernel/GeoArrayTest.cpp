/*
 * Checks a growable array of doubles, which carries a sorted flag beside its values, and an array
 * of object pointers that deletes what it still holds when destroyed. The tests on doubles build
 * an array from a list, act on it and compare the contents as a vector. The pointer tests count
 * destructions instead, so a double delete or a leak shows as a wrong total.
 */
#include "orrery/kernel/GeoArray.h"
#include "orrery/kernel/QvRand.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
CRealArray Make(const std::vector<double>& values)
{
    CRealArray a;
    for (double v : values)
        a.Add(v);
    return a;
}

std::vector<double> Values(const CRealArray& a)
{
    return std::vector<double>(a.GetData(), a.GetData() + a.Size());
}

// Counts its own destructions so ownership mistakes show.
class CCounted : public CGeoObject
{
public:
    // The counter belongs to the caller and must outlive the object, since the destructor writes
    // through it.
    explicit CCounted(int* pDeaths) : m_pDeaths(pDeaths) {}
    ~CCounted() override { ++*m_pDeaths; }
    int* m_pDeaths;
};
} // namespace

TEST(RealArrayTest, ConstructorsReportStatusAndCopyDeeply)
{
    // Starting from -7 proves that the constructor writes the status itself.
    long status = -7;
    CRealArray zeros(3, status);
    EXPECT_EQ(status, RC_SUCCESS);
    EXPECT_EQ(Values(zeros), (std::vector<double>{0, 0, 0}));
    CRealArray none(-2, status);
    EXPECT_EQ(status, RC_SUCCESS);
    EXPECT_EQ(none.Size(), 0);

    CRealArray src = Make({3, 1, 2});
    src.Sort();
    CRealArray copy(src, status);
    EXPECT_EQ(status, RC_SUCCESS);
    EXPECT_TRUE(copy.IsSorted());
    copy[0] = 99;
    EXPECT_EQ(src[0], 1);

    CRealArray assigned;
    assigned = src;
    // Self-assignment must keep the values, so the buffer can't be released before it is read.
    assigned = assigned;
    EXPECT_EQ(Values(assigned), (std::vector<double>{1, 2, 3}));
    EXPECT_NE(assigned.GetData(), src.GetData());
}

TEST(RealArrayTest, SearchWithTolerance)
{
    // answer tells whether a value lies within tol of x. index is then that value's place,
    // otherwise that of the last value below x, or -1 if there is none: 2.5 in {1, 2, 3} gives 0
    // and 1.
    struct Case
    {
        const char* name;
        std::vector<double> values;
        double x;
        double tol;
        int answer;
        int index;
    };
    const Case cases[] = {
        {"empty", {}, 1.0, 0.1, 0, -1},
        {"below the first by more than tol", {1, 2, 3}, 0.8, 0.1, 0, -1},
        {"within tol below the first", {1, 2, 3}, 0.95, 0.1, 1, 0},
        {"between values", {1, 2, 3}, 2.5, 0.1, 0, 1},
        {"within tol of a middle value", {1, 2, 3}, 2.05, 0.1, 1, 1},
        {"above all, last within tol", {1, 2, 3}, 3.05, 0.1, 1, 2},
        {"above all, last too far", {1, 2, 3}, 3.5, 0.1, 0, 2},
        {"unsorted input is sorted first", {3, 1, 2}, 2.0, 0.0, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRealArray a = Make(c.values);
        // 42 is no valid result here, so a miss must write the index too.
        int index = 42;
        EXPECT_EQ(a.Search(c.x, c.tol, index), c.answer);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(a.Search(c.x, c.tol), c.answer);
    }
    CRealArray a = Make({1, 2, 3});
    EXPECT_EQ(a.Search(0.5), -1);
    EXPECT_EQ(a.Search(2.5), 1);
    EXPECT_EQ(a.BinarySearch(2.5, 0, 2), 1);
}

TEST(RealArrayTest, AddSortInsertsOnlyNewValues)
{
    CRealArray a = Make({1, 2, 3});
    // The value differs from 2 by 1e-7, which counts as already present: nothing is added, yet the
    // call succeeds.
    EXPECT_EQ(a.AddSort(2.0000001), RC_SUCCESS);
    EXPECT_EQ(Values(a), (std::vector<double>{1, 2, 3}));
    int index = -1;
    EXPECT_EQ(a.AddSort(2.5, 1e-6, index), RC_SUCCESS);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(Values(a), (std::vector<double>{1, 2, 2.5, 3}));
    a.AddSort(0.5, 1e-6, index);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(a[0], 0.5);

    CRealArray empty;
    EXPECT_EQ(empty.AddSort(7.0, 1e-6, index), RC_SUCCESS);
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(empty.IsSorted());
}

TEST(RealArrayTest, SortAscendsForEveryMethodSize)
{
    QvSrand(0);
    for (int n : {0, 1, 10, 11, 40, 41, 500})
    {
        SCOPED_TRACE(n);
        CRealArray a;
        for (int i = 0; i < n; ++i)
            a.Add(QvRand() % 100);
        a.Sort();
        EXPECT_TRUE(a.IsSorted());
        // 500 numbers taken modulo 100 must contain repeats, so neighbours may be equal. With n of
        // 0 or 1 the loop has no pair to compare.
        for (int i = 1; i < n; ++i)
            ASSERT_LE(a[i - 1], a[i]);
    }
}

TEST(RealArrayTest, RemovalReversalAndCopy)
{
    CRealArray five = Make({1, 2, 3, 4, 5});
    // A count equal to the size empties the array, the value at index 0 included, and releases the
    // buffer.
    EXPECT_EQ(five.Remove(1, 5), 0);
    EXPECT_EQ(five.Size(), 0);
    EXPECT_EQ(five.GetData(), nullptr);

    CRealArray a = Make({1, 2, 3, 4, 5});
    // Remove returns the size that is left: 5 - 2 = 3.
    EXPECT_EQ(a.Remove(1, 2), 3);
    EXPECT_EQ(Values(a), (std::vector<double>{1, 4, 5}));
    EXPECT_EQ(a.Remove(0), 2);
    EXPECT_EQ(a.Pop(), 5);

    CRealArray one = Make({1});
    one.SetSorted(true);
    one.Reverse();
    EXPECT_FALSE(one.IsSorted());

    CRealArray run = Make({1, 2, 3});
    run.Sort();
    CRealArray target = Make({9, 0});
    EXPECT_EQ(target.Copy(run, 1, 2), RC_SUCCESS);
    EXPECT_EQ(Values(target), (std::vector<double>{9, 0, 2, 3}));
    // The flag is recorded state, not a check of the values: here it is set after copying from a
    // sorted source.
    EXPECT_TRUE(target.IsSorted());

    CRealArray sorted = Make({1, 2});
    sorted.SetSorted(true);
    sorted.Add(0.5);
    EXPECT_FALSE(sorted.IsSorted());
    sorted.Sort();
    // Value 3 goes in at index 3, after 0.5, 1 and 2, so order holds and the flag stays set.
    sorted.Insert(3, 3);
    EXPECT_TRUE(sorted.IsSorted());
    EXPECT_DOUBLE_EQ(sorted.Sum(), 6.5);
}

TEST(RealArrayTest, GrowthAndTrimming)
{
    CRealArray a;
    a.MakeRoom(0, 1);
    a[0] = 1;
    a.MakeRoom(3, 2); // past the end: the size becomes max(size, index) + count
    EXPECT_EQ(a.Size(), 5);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a.ReallocateToSize(), RC_SUCCESS);
    a.Reset();
    EXPECT_EQ(a.Size(), 0);
    EXPECT_NE(a.GetData(), nullptr); // the buffer is kept for refilling
    a.SetSize(0);                    // equal to the size: nothing happens
    EXPECT_NE(a.GetData(), nullptr);
    // The size has to change for SetSize to act, so it goes to 2 first; the drop to 0 then frees
    // the buffer.
    a.SetSize(2);
    a.SetSize(0);
    EXPECT_EQ(a.GetData(), nullptr);
}

TEST(GeoArrayTest, ModWrapsIndexes)
{
    CRealArray a = Make({0, 0, 0, 0});
    int index = 9;
    // Mod returns how many whole turns were taken off and leaves the remainder in index: 9 = 2 * 4
    // + 1, and -1 = -1 * 4 + 3. An empty array has no length to divide by, so index stays as it
    // was.
    EXPECT_EQ(a.Mod(index), 2);
    EXPECT_EQ(index, 1);
    index = -1;
    EXPECT_EQ(a.Mod(index), -1);
    EXPECT_EQ(index, 3);
    CRealArray empty;
    index = 5;
    EXPECT_EQ(empty.Mod(index), 0);
    EXPECT_EQ(index, 5);
}

TEST(GeoObjectArrayTest, OwnsItsObjectsAndSkipsNullSlots)
{
    int nDeaths = 0;
    {
        // The 5 reserves room only; the size starts at 0.
        CGeoObjectArray a(5);
        EXPECT_EQ(a.Size(), 0);
        CGeoObject* const* pBuffer = a.GetData();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(a.Add(new CCounted(&nDeaths)), RC_SUCCESS);
        EXPECT_EQ(a.GetData(), pBuffer); // no reallocation for the first five
        // Deleting an object leaves its slot in place as null, so later indexes do not shift.
        a.DeleteObject(2);
        EXPECT_EQ(nDeaths, 1);
        EXPECT_EQ(a.Size(), 5);
        EXPECT_EQ(a[2], nullptr);
        EXPECT_EQ(a[-1], nullptr);
        EXPECT_EQ(a[5], nullptr);
        int nRejectedDeaths = 0;
        // This object is on the stack. The failed Insert must not keep the pointer, or the array
        // would delete it at the end of the block.
        CCounted rejected(&nRejectedDeaths);
        EXPECT_EQ(a.Insert(&rejected, -1), RC_FAILURE);
        EXPECT_EQ(a.Size(), 5);
    }
    // One death comes from DeleteObject and four from the array's destructor, which passes over
    // the null slot.
    EXPECT_EQ(nDeaths, 5);
}

TEST(GeoObjectArrayTest, RemovalDetachesWithoutDeleting)
{
    int nDeaths = 0;
    // These live on the stack, so no array may still hold them when it is destroyed.
    CCounted a(&nDeaths);
    CCounted b(&nDeaths);
    CCounted c(&nDeaths);
    {
        CGeoObjectArray array;
        array.Add(&a);
        array.Add(&b);
        array.Insert(&c, 0);
        EXPECT_EQ(array[0], &c);
        // The order was c, a, b; taking out a leaves two entries and moves b to index 1.
        EXPECT_EQ(array.Remove(1), 2);
        EXPECT_EQ(array[1], &b);

        CGeoObjectArray shared;
        shared = array;
        EXPECT_EQ(shared.Size(), 2);
        // Both arrays are emptied by removal before the block ends, because a destroyed array
        // deletes what it holds. The count of 9 below exceeds the size and simply takes
        // everything.
        shared.RemoveAll();
        EXPECT_EQ(array.Remove(0, 9), 0);
    }
    EXPECT_EQ(nDeaths, 0);
}
