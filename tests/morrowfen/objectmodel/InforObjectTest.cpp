/*
 * Checks how persistent objects, the ids that name them and the project's handle table work
 * together. An id points to a stub, the stub holds a counted reference to its object, and the
 * project hands out handles from 100 on. A small class with a text field and an id field is
 * written to XML and read back; the other tests follow an id through binding, erasing, unloading,
 * ordering and renumbering. An object has to be appended to a project, or bound by hand, before
 * its id can open it.
 */
#include "morrowfen/objectmodel/InforObject.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <gtest/gtest.h>

namespace
{
// A persistent class with one text field and one id field, written by the object XML convention.
class CKeyed : public CInforObject
{
    QV_DECLARE_DYNCREATE(CKeyed)
public:
    // Writes the base class's element first, then the own fields, and returns 0 at the first step
    // that fails. CloseElement comes last because it puts the line break and indentation before
    // the end tag, after the last child.
    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override
    {
        if (!SaveInforObjectField(element, nLevel, pContext))
            return 0;
        if (!QvXml::AppendTextField(element, "Key", m_strKey, nLevel))
            return 0;
        if (!AppendIdField(element, "PeerID", m_peer, nLevel))
            return 0;
        return QvXml::CloseElement(element, nLevel) ? 1 : 0;
    }
    // Picks fields by element name, so their order in the file does not matter. A field whose
    // element is absent keeps the value it had, and an element with another name is passed over.
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override
    {
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        {
            if (QvXml::NameIs(child, "CInforObject"))
                CInforObject::LoadFromXML(child, pContext, pData);
            else if (QvXml::NameIs(child, "Key"))
                m_strKey = QvXml::Text(child);
            else if (QvXml::NameIs(child, "PeerID"))
                m_peer = IdFromXML(child, pContext);
        }
        return 1;
    }

    QString m_strKey;
    CInforDbObjectID m_peer;
};
QV_IMPLEMENT_DYNCREATE(CKeyed, CInforObject)

QByteArray SaveAtLevel1(CInforObject& object, CKestrinContex* pContext = nullptr)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Doc");
    // This indentation goes into the parent, ahead of the element, so it is not part of the
    // returned text, which starts at "<Obj>".
    QvXml::AppendIndent(root, 1);
    pugi::xml_node element = root.append_child("Obj");
    EXPECT_EQ(object.SaveToXML(element, 1, pContext), 1);
    return QvXml::SaveString(element);
}
} // namespace

TEST(InforObjectXmlTest, WritesFieldsWithIndentationTextNodes)
{
    // The peer is appended first and gets handle 100, written as 64; the object gets 101, written
    // as 65.
    CInforProject project;
    QvSmartPtr<CKeyed> peer(new CKeyed);
    project.AppendInforObject(peer);
    QvSmartPtr<CKeyed> object(new CKeyed);
    project.AppendInforObject(object);
    object->m_strKey = QStringLiteral("图号 A&B");
    object->m_peer = peer->ObjectId();

    EXPECT_EQ(SaveAtLevel1(*object), QByteArray("<Obj>\n"
                                                "\t\t<CInforObject>\n"
                                                "\t\t\t<ObjHandle>65</ObjHandle>\n"
                                                "\t\t</CInforObject>\n"
                                                "\t\t<Key>图号 A&amp;B</Key>\n"
                                                "\t\t<PeerID>64</PeerID>\n"
                                                "\t</Obj>"));

    // An id whose object does not open is written as the null handle.
    project.RemoveInforObject(peer.Get());
    EXPECT_TRUE(SaveAtLevel1(*object).contains("<PeerID>0</PeerID>"));
}

TEST(InforObjectXmlTest, ReadsKnownFieldsAndSkipsTheRest)
{
    CInforProject project;
    QvSmartPtr<CKeyed> peer(new CKeyed);
    project.AppendInforObject(peer);
    CKestrinContex context;
    context.m_pProject = &project;

    struct Case
    {
        const char* name;
        const char* xml;
        const char* key;
        int64_t handle;
        bool peerFound;
    };
    // Handles are hexadecimal: 1f4 is 256 + 15 * 16 + 4 = 500, and 64 is 100, the handle of the
    // peer appended above. Handle 999 has no entry in the project.
    const Case cases[] = {
        {"full",
         "<Obj><CInforObject><ObjHandle>1f4</ObjHandle></CInforObject><Key>k</Key><PeerID>64</PeerID></Obj>",
         "k", 500, true},
        {"unknown elements and case-different names skipped",
         "<Obj><Extra>x</Extra><key>no</key><Key>k2</Key><cinforobject><ObjHandle>9</ObjHandle></"
         "cinforobject></Obj>",
         "k2", 7, false},
        {"missing base element keeps the handle", "<Obj><Key>k3</Key></Obj>", "k3", 7, false},
        {"unknown handle reads as an empty id", "<Obj><PeerID>999</PeerID></Obj>", "old", 7, false},
        {"empty element", "<Obj/>", "old", 7, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        pugi::xml_document doc;
        ASSERT_TRUE(QvXml::LoadString(doc, c.xml));
        CKeyed object;
        // Handle 7 and key "old" are set beforehand, so that a field the reader left alone can be
        // told from one it filled.
        object.SetHandle(CInfoHandle(int64_t(7)));
        object.m_strKey = QStringLiteral("old");
        EXPECT_EQ(object.LoadFromXML(doc.first_child(), &context, nullptr), 1);
        EXPECT_EQ(object.m_strKey, c.key);
        EXPECT_EQ(object.RetHandle().ToHugeInt(), c.handle);
        // An id that was not read, or whose handle is unknown, stays null and so differs from the
        // peer's.
        EXPECT_EQ(object.m_peer == peer->ObjectId(), c.peerFound);
    }

    // Without a project in the context, id fields stay empty.
    pugi::xml_document doc;
    ASSERT_TRUE(QvXml::LoadString(doc, "<Obj><PeerID>64</PeerID></Obj>"));
    CKeyed object;
    object.LoadFromXML(doc.first_child(), nullptr, nullptr);
    EXPECT_TRUE(object.m_peer.IsNull());
}

TEST(InforDbObjectIDTest, OpeningFollowsTheStubState)
{
    CInforProject project;
    QvSmartPtr<CKeyed> object(new CKeyed);
    CInforDbObjectID id = project.AppendInforObject(object);

    QvSmartPtr<CInforObject> out;
    EXPECT_EQ(id.OpenObject(out, QvDw::eRead), eOk);
    EXPECT_EQ(out.Get(), object.Get());
    EXPECT_EQ(object->NumRefs(), 3); // ours, the stub's, the opened one

    // Removing marks the entry as erased, but the stub keeps the object, so it can still be opened
    // by a caller who passes true to allow erased ones.
    project.RemoveInforObject(id);
    EXPECT_TRUE(id.IsErased());
    EXPECT_TRUE(id.SafeOpenObject(QvDw::eRead, false).isNull());
    EXPECT_EQ(id.SafeOpenObject(QvDw::eRead, true).Get(), object.Get());
    // out still holds the object from the first opening; the refused call has to empty it as well
    // as return the error.
    EXPECT_EQ(id.OpenObject(out, QvDw::eRead, false), eErrorOpenObject);
    EXPECT_TRUE(out.isNull());
    EXPECT_TRUE(id.GetHandle().isNull());
    EXPECT_EQ(id.InforProject(), nullptr);

    CInforDbObjectID nullId;
    EXPECT_EQ(nullId.OpenObject(out, QvDw::eRead, true), eErrorOpenObject);
    EXPECT_TRUE(nullId.SafeOpenObject().isNull());
    EXPECT_TRUE(nullId.ObjectLeftOnDisk());
    EXPECT_FALSE(nullId.IsValid());
    EXPECT_TRUE(!nullId);
}

TEST(InforDbObjectIDTest, BindingAndDiskStates)
{
    CInforDbObjectID id;
    QvSmartPtr<CKeyed> object(new CKeyed);
    // Binding a null id makes a new stub for it. No project's handle table owns that stub, which
    // is why the test deletes it at the end.
    id.BindObject(object);
    ASSERT_FALSE(id.IsNull());
    EXPECT_FALSE(id.IsValid()); // a stub made by binding stays in state 0
    EXPECT_TRUE(id.SafeOpenObject(QvDw::eRead, true).isNull());
    EXPECT_TRUE(id.ObjectLeftOnDisk());
    EXPECT_EQ(object->NumRefs(), 2);

    CInforDbStub* pStub = id.Stub();
    pStub->m_nState = CInforDbStub::eBound;
    EXPECT_FALSE(id.ObjectLeftOnDisk()); // bound and holding its object
    // With a file position set, the stub can let go of its object: the count falls from 2 to 1,
    // and the id stays valid although it opens nothing until the object is loaded again.
    pStub->m_nFilePos = 40;
    pStub->UnLoad(nullptr);
    EXPECT_EQ(object->NumRefs(), 1);
    EXPECT_TRUE(id.IsValid());
    EXPECT_TRUE(id.ObjectLeftOnDisk()); // can be read again from the file
    EXPECT_TRUE(id.SafeOpenObject().isNull());
    // Position -1 stands for no record in the file, so there is nothing left to read and Load
    // returns -1.
    pStub->m_nFilePos = -1;
    EXPECT_FALSE(id.ObjectLeftOnDisk());
    EXPECT_EQ(pStub->Load(nullptr), -1);
    delete pStub;
}

TEST(InforDbObjectIDTest, StubCopiesShareTheObject)
{
    QvSmartPtr<CKeyed> object(new CKeyed);
    CInforDbStub a;
    a.m_nFilePos = 12;
    a.m_nState = CInforDbStub::eErased;
    a.SetObject(object);
    {
        // The copy takes its own reference, which makes three with the test's and the first
        // stub's. Leaving the block destroys the copy and brings the count back to 2.
        CInforDbStub b(a);
        EXPECT_EQ(b.m_nFilePos, 12);
        EXPECT_EQ(b.m_nState, CInforDbStub::eErased);
        EXPECT_EQ(b.Object(), object.Get());
        EXPECT_EQ(object->NumRefs(), 3);
    }
    EXPECT_EQ(object->NumRefs(), 2);
}

TEST(InforDbObjectIDTest, OrderPutsNullAndInvalidIdsFirst)
{
    CInforProject project;
    QvSmartPtr<CKeyed> first(new CKeyed);
    QvSmartPtr<CKeyed> second(new CKeyed);
    CInforDbObjectID a = project.AppendInforObject(first);
    CInforDbObjectID b = project.AppendInforObject(second);
    CInforDbObjectID nullId;
    CInforDbObjectID invalid;
    // The stub holds the single reference to this object, so deleting the stub at the end frees
    // both.
    invalid.BindObject(new CKeyed);

    // Valid ids compare by handle: a has 100 and b has 101. A null id and one whose stub is still
    // in state 0 come before both.
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < a);
    EXPECT_TRUE(nullId < a);
    EXPECT_FALSE(a < nullId);
    EXPECT_TRUE(invalid < a);
    EXPECT_FALSE(a < invalid);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a <= a);
    EXPECT_TRUE(b >= a);
    delete invalid.Stub();
}

TEST(InforObjectTest, AssignHandleKeepsRenewsAndAdvancesTheCounter)
{
    CInforProject project;
    // Draws handles 100 to 119, so that the handle 500 set below lies well ahead of the counter.
    for (int i = 0; i < 20; ++i)
        project.AssignHandle(); // counter at 120

    QvSmartPtr<CKeyed> kept(new CKeyed);
    kept->SetHandle(CInfoHandle(int64_t(500)));
    // With 0 an object that already has a handle keeps it, and the counter moves just past it to
    // 501, so a later draw cannot hand out 500 again.
    kept->AssignHandle(&project, 0);
    EXPECT_EQ(kept->RetHandle().ToHugeInt(), 500);
    EXPECT_EQ(project.NextHandle(), 501u);
    EXPECT_EQ(kept->InforProject(), &project);
    EXPECT_EQ(kept->ObjectId().Stub(), project.FromHandle(int64_t(500)));

    QvSmartPtr<CKeyed> fresh(new CKeyed);
    // This object has no handle yet, so it draws 501 from the counter even though the argument is
    // 0.
    fresh->AssignHandle(&project, 0);
    EXPECT_EQ(fresh->RetHandle().ToHugeInt(), 501);

    kept->AssignHandle(&project, 1); // the old entry is erased, a new handle drawn
    EXPECT_EQ(kept->RetHandle().ToHugeInt(), 502);
    EXPECT_TRUE(CInforDbObjectID(project.FromHandle(int64_t(500))).IsErased());
    EXPECT_FALSE(CInforDbObjectID(project.FromHandle(int64_t(502))).IsErased());
}

TEST(InforObjectTest, CopiesNameTheSameEntry)
{
    CInforProject project;
    QvSmartPtr<CKeyed> object(new CKeyed);
    project.AppendInforObject(object);
    // Set before copying, because the copy is expected to carry the modified flag along with the
    // handle, the id and the project. The reference count is not copied: the copy starts at 0.
    object->SetModified(1);
    CKeyed copy(*object);
    EXPECT_EQ(copy.RetHandle(), object->RetHandle());
    EXPECT_EQ(copy.ObjectId(), object->ObjectId());
    EXPECT_EQ(copy.InforProject(), &project);
    EXPECT_EQ(copy.IsModified(), 1);
    EXPECT_EQ(copy.NumRefs(), 0);
}
