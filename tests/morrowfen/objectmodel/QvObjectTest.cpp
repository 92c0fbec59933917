#include "morrowfen/objectmodel/QvObject.h"
#include "morrowfen/objectmodel/InforObject.h"

#include <gtest/gtest.h>

namespace
{
// Counts destructions so tests can see exactly when an object deletes itself.
int g_nDeleted = 0;

class CTestDoc : public CInforObject
{
    QV_DECLARE_DYNCREATE(CTestDoc)
public:
    ~CTestDoc() override { ++g_nDeleted; }
};
QV_IMPLEMENT_DYNCREATE(CTestDoc, CInforObject)

class CTestPage : public CInforObject
{
    QV_DECLARE_DYNCREATE(CTestPage)
};
QV_IMPLEMENT_DYNCREATE(CTestPage, CInforObject)

class CTestSpecialPage : public CTestPage
{
    QV_DECLARE_DYNCREATE(CTestSpecialPage)
};
QV_IMPLEMENT_DYNCREATE(CTestSpecialPage, CTestPage)

class ObjectTest : public ::testing::Test
{
protected:
    void SetUp() override { g_nDeleted = 0; }
};
} // namespace

TEST_F(ObjectTest, ReleaseAtZeroDeletesAndHoldersShareOneObject)
{
    (new CTestDoc)->Release();
    EXPECT_EQ(g_nDeleted, 1);

    auto* pDoc = new CTestDoc;
    {
        QvObjectPtr a(pDoc);
        QvSmartPtr<CTestDoc> b(pDoc);
        EXPECT_EQ(pDoc->NumRefs(), 2);
        a = pDoc; // the pointer it already holds: no count changes
        EXPECT_EQ(pDoc->NumRefs(), 2);
        QvObjectPtr c(a);
        EXPECT_EQ(pDoc->NumRefs(), 3);
    }
    EXPECT_EQ(g_nDeleted, 2);
}

TEST_F(ObjectTest, CopiesStartUncountedAndAssignmentKeepsTheCount)
{
    CTestDoc original;
    original.AddRef();
    original.AddRef();
    CTestDoc copy(original);
    EXPECT_EQ(copy.NumRefs(), 0);
    CTestDoc target;
    target.AddRef();
    target = original;
    EXPECT_EQ(target.NumRefs(), 1);
}

TEST_F(ObjectTest, AdoptAttachAndDetachPassTheReference)
{
    {
        // Made with count 0 and adopted: the pointer's release takes it to -1 and deletes it.
        QvObjectPtr adopted(new CTestDoc, eAdopt);
    }
    EXPECT_EQ(g_nDeleted, 1);

    QvSmartPtr<CTestDoc> p(new CTestDoc);
    EXPECT_EQ(p->NumRefs(), 1);
    CTestDoc* pRaw = p.Detach();
    EXPECT_TRUE(p.isNull());
    EXPECT_EQ(pRaw->NumRefs(), 1);
    pRaw->Release();
    EXPECT_EQ(g_nDeleted, 2);

    QvObjectPtr attached;
    auto* pDoc = new CTestDoc;
    pDoc->AddRef();
    attached.Attach(pDoc);
    EXPECT_EQ(pDoc->NumRefs(), 1);
    attached.Release();
    EXPECT_EQ(g_nDeleted, 3);
}

TEST_F(ObjectTest, DownCastChecksTheRunTimeClass)
{
    QvSmartPtr<CInforObject> empty;
    EXPECT_NO_THROW({
        QvSmartPtr<CTestPage> page(empty);
        EXPECT_TRUE(page.isNull());
    });

    QvSmartPtr<CInforObject> doc(new CTestDoc);
    try
    {
        QvSmartPtr<CTestPage> page(doc);
        FAIL() << "no exception";
    }
    catch (const QvError& e) // caught through the base class, as the host does
    {
        const auto* pError = dynamic_cast<const QvErrorNotThatKindOfClass*>(&e);
        ASSERT_NE(pError, nullptr);
        EXPECT_EQ(e.Code(), eNotThatKindOfClass);
        EXPECT_TRUE(e.Description().isEmpty());
        EXPECT_EQ(pError->FromClassName(), "CTestDoc");
        EXPECT_EQ(pError->ToClassName(), "CTestPage");

        QvErrorNotThatKindOfClass copy(*pError);
        EXPECT_EQ(copy.Code(), e.Code());
        EXPECT_EQ(copy.FromClassName(), pError->FromClassName());
        EXPECT_EQ(copy.ToClassName(), pError->ToClassName());
    }
    EXPECT_EQ(doc->NumRefs(), 1); // a failed conversion keeps no reference

    QvSmartPtr<CInforObject> special(new CTestSpecialPage);
    QvSmartPtr<CTestPage> page(special);
    EXPECT_EQ(page.Get(), special.Get());
    EXPECT_EQ(special->NumRefs(), 2);

    QvObject* pPlain = special.Get();
    QvSmartPtr<CTestSpecialPage> fromPlain(pPlain);
    EXPECT_EQ(special->NumRefs(), 3);
}

TEST_F(ObjectTest, ClassesAreFoundAndCreatedByTheirExactName)
{
    for (const char* name : {"QvObject", "CInforObject", "CInforArchive", "CTestSpecialPage"})
    {
        SCOPED_TRACE(name);
        const QvRuntimeClass* pClass = QvRuntimeClass::FromName(name);
        ASSERT_NE(pClass, nullptr);
        QvObjectPtr object(pClass->CreateObject());
        ASSERT_FALSE(object.isNull());
        EXPECT_STREQ(object->GetRuntimeClass()->m_lpszClassName, name);
        EXPECT_TRUE(object->IsKindOf(QV_RUNTIME_CLASS(QvObject)));
    }
    EXPECT_EQ(QvRuntimeClass::FromName("cinforobject"), nullptr);
    EXPECT_EQ(QvRuntimeClass::FromName("CNoSuchClass"), nullptr);
    EXPECT_TRUE(QV_RUNTIME_CLASS(CTestSpecialPage)->IsDerivedFrom(QV_RUNTIME_CLASS(CInforObject)));
    EXPECT_FALSE(QV_RUNTIME_CLASS(CTestPage)->IsDerivedFrom(QV_RUNTIME_CLASS(CTestSpecialPage)));
}

TEST(QvErrorTest, DefaultsAndCodes)
{
    EXPECT_EQ(QvError().Code(), eUnknownError);
    EXPECT_EQ(QvError(QStringLiteral("boom")).Code(), eUnknownError);
    QvError e(eErrorOpenObject, QStringLiteral("why"));
    QvError copy = e;
    EXPECT_EQ(copy.Code(), eErrorOpenObject);
    EXPECT_EQ(copy.Description(), "why");
}
