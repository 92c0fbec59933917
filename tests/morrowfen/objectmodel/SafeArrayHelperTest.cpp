/*
 * Tests a holder for one-dimensional arrays with typed elements. Create or an attach call gives it
 * an array, elements go in and out by index through untyped pointers, and a lock blocks
 * destruction. The last test follows one array through several holders and checks that only one of
 * them has it at a time.
 */
#include "morrowfen/objectmodel/SafeArrayHelper.h"

#include <gtest/gtest.h>

TEST(SafeArrayHelper, WithoutArrayEveryOperationFails)
{
    CSafeArrayHelper helper;
    EXPECT_EQ(helper.GetDimension(), 0u);
    EXPECT_EQ(helper.GetArray(), nullptr);
    EXPECT_EQ(helper.Detach(), nullptr);
    EXPECT_TRUE(helper.GetAsVariant().IsEmpty());
    void* pData = nullptr;
    EXPECT_FALSE(helper.AccessData(&pData));
    EXPECT_FALSE(helper.UnaccessData());
    EXPECT_FALSE(helper.Lock());
    EXPECT_FALSE(helper.Unlock());
    QvVariant value;
    EXPECT_FALSE(helper.PutElement(0, &value));
    EXPECT_FALSE(helper.GetElement(0, &value));
    EXPECT_FALSE(helper.Attach(nullptr));
    // Destroying nothing counts as success, unlike the other operations on an empty holder.
    EXPECT_TRUE(helper.Destroy());
}

// The arguments after the type are the number of dimensions, the lower bound and the element
// count. Lower bound 1 with count 3 allows the indexes 1 to 3, so 0 and 4 are refused.
TEST(SafeArrayHelper, CreateChecksTypeDimensionsAndBounds)
{
    CSafeArrayHelper helper;
    EXPECT_FALSE(helper.Create(eVtVariant, 2, 0, 3));
    EXPECT_FALSE(helper.Create(eVtDispatch, 1, 0, 3));
    EXPECT_FALSE(helper.Create(eVtVariant, 1, 0, CSafeArrayHelper::kMaxCount + 1));
    ASSERT_TRUE(helper.Create(eVtVariant, 1, 1, 3));
    EXPECT_EQ(helper.GetDimension(), 1u);

    const QvVariant values[] = {QvVariant(QStringLiteral("a")), QvVariant(2.5), QvVariant(true)};
    EXPECT_FALSE(helper.PutElement(0, &values[0]));
    EXPECT_FALSE(helper.PutElement(4, &values[0]));
    EXPECT_FALSE(helper.PutElement(1, nullptr));
    for (long i = 0; i < 3; ++i)
        ASSERT_TRUE(helper.PutElement(i + 1, &values[i]));
    for (long i = 0; i < 3; ++i)
    {
        QvVariant value;
        ASSERT_TRUE(helper.GetElement(i + 1, &value));
        EXPECT_EQ(value, values[i]);
    }
    // Creating again replaces the array.
    ASSERT_TRUE(helper.Create(eVtR8, 1, 0, 2));
    const double d = 7.25;
    // The pointer is untyped, so the caller must pass the type that fits the array: a double here,
    // a QString for the text array below.
    ASSERT_TRUE(helper.PutElement(1, &d));
    double dOut = 0;
    ASSERT_TRUE(helper.GetElement(1, &dOut));
    EXPECT_EQ(dOut, 7.25);
    ASSERT_TRUE(helper.Create(eVtBstr, 1, 0, 1));
    const QString str = QStringLiteral("条件");
    ASSERT_TRUE(helper.PutElement(0, &str));
    QString strOut;
    ASSERT_TRUE(helper.GetElement(0, &strOut));
    EXPECT_EQ(strOut, str);
}

// The expected type is the element type with VT_ARRAY (0x2000) and VT_BYREF (0x4000) added: a
// double, type 5, gives 0x6005. The variant points to the holder's own array and copies nothing.
TEST(SafeArrayHelper, VariantRefersToTheHeldArray)
{
    const struct
    {
        uint16_t type;
        uint16_t variantType;
    } cases[] = {{eVtVariant, 0x600C}, {eVtBstr, 0x6008}, {eVtUi1, 0x6011}, {eVtUi2, 0x6012},
                 {eVtUi4, 0x6013},     {eVtR8, 0x6005},   {eVtI4, 0x6003},  {eVtI2, 0x6002}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        CSafeArrayHelper helper;
        ASSERT_TRUE(helper.Create(c.type, 1, 0, 2));
        const CVbsValue variant = helper.GetAsVariant();
        EXPECT_EQ(variant.VarType(), c.variantType);
        EXPECT_EQ(variant.ArrayValue(), helper.GetArray());
    }
}

TEST(SafeArrayHelper, LockedArrayIsNotDestroyed)
{
    CSafeArrayHelper helper;
    ASSERT_TRUE(helper.Create(eVtVariant, 1, 0, 2));
    EXPECT_FALSE(helper.AccessData(nullptr));
    void* pData = nullptr;
    ASSERT_TRUE(helper.AccessData(&pData));
    // Direct access counts from the start of the data. With lower bound 0, offset 1 is also index
    // 1, which GetElement reads below.
    static_cast<QvVariant*>(pData)[1] = QvVariant(9);
    // AccessData holds a lock until UnaccessData, and Destroy refuses while it lasts, so pData
    // stays valid. A second UnaccessData finds no lock and fails.
    EXPECT_FALSE(helper.Destroy());
    EXPECT_NE(helper.GetArray(), nullptr);
    ASSERT_TRUE(helper.UnaccessData());
    EXPECT_FALSE(helper.UnaccessData());
    QvVariant value;
    ASSERT_TRUE(helper.GetElement(1, &value));
    EXPECT_EQ(value, QvVariant(9));
    ASSERT_TRUE(helper.Lock());
    EXPECT_FALSE(helper.Destroy());
    ASSERT_TRUE(helper.Unlock());
    EXPECT_TRUE(helper.Destroy());
    EXPECT_EQ(helper.GetDimension(), 0u);
}

TEST(SafeArrayHelper, OwnershipMovesBetweenHolders)
{
    CSafeArrayHelper first;
    ASSERT_TRUE(first.Create(eVtVariant, 1, 0, 1));
    QvSafeArray* pArray = first.GetArray();

    CVbsValue variant = first.GetAsVariant();
    CSafeArrayHelper second;
    ASSERT_TRUE(second.AttachFromVariant(&variant));
    EXPECT_EQ(second.GetArray(), pArray);
    // One owner only: the first holder and the variant let go.
    EXPECT_EQ(first.GetArray(), nullptr);
    EXPECT_TRUE(variant.IsEmpty());

    CVbsValue notArray = CVbsValue::Integer(1);
    // A refused attach leaves the array already held in place.
    EXPECT_FALSE(second.AttachFromVariant(&notArray));
    EXPECT_FALSE(second.AttachFromVariant(nullptr));
    EXPECT_EQ(second.GetArray(), pArray);

    // Detach hands the array to the caller without destroying it. Until another holder attaches
    // it, nobody frees it.
    QvSafeArray* pDetached = second.Detach();
    EXPECT_EQ(pDetached, pArray);
    EXPECT_EQ(second.GetDimension(), 0u);
    ASSERT_TRUE(first.Attach(pDetached));
    EXPECT_EQ(first.GetArray(), pArray);
}
