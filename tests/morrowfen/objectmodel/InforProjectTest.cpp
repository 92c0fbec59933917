/*
 * Checks the project as the owner of objects and handles: how it numbers them, removes and purges
 * them, and walks its handle table to save, to write the cross-reference section and to load. A
 * derived project replaces the per-object steps, records the handles or file positions it was
 * asked for, and answers with results set by the test, while a recording meter logs the progress
 * calls. The fixture counts living objects and expects none after each test. Other tests cover the
 * lock, used from several threads, and the refusal of a handle that is taken.
 */
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace
{
// Atomic because the lock test creates objects from four threads at once.
std::atomic<int> g_nAlive{0};

class CTracked : public CInforObject
{
public:
    CTracked() { ++g_nAlive; }
    ~CTracked() override { --g_nAlive; }
};

// Logs start, limit and stop as text in the order they come, but merely counts the steps, so a
// test can check both apart.
class CRecordingMeter : public CHostAppProgressMeter
{
public:
    void Start(const QString& strTitle) override { m_calls.push_back("Start " + strTitle.toStdString()); }
    void Stop() override { m_calls.push_back("Stop"); }
    void MeterProgress() override { ++m_nSteps; }
    void SetLimit(int nCount) override { m_calls.push_back("SetLimit " + std::to_string(nCount)); }
    void SetPrefix(const QString&) override {}

    std::vector<std::string> m_calls;
    int m_nSteps = 0;
};

// A host project that records what the walks ask of it and answers with scripted results.
class CRecordingProject : public CInforProject
{
public:
    using CInforProject::LoadObjects;
    using CInforProject::SaveObjects;
    using CInforProject::SaveXrefSection;
    using CInforProject::SetTrailer;

    // The result stands for the file position of the written record: by default 1000 plus the
    // handle, so 100 gives 1100. A test sets a negative number to play a failure.
    long SaveObject(const CInforDbObjectID& id, CKestrinContex*) override
    {
        const int64_t h = id.Stub()->Object()->RetHandle().ToHugeInt();
        m_saved.push_back(h);
        auto it = m_saveResults.find(h);
        return it == m_saveResults.end() ? 1000 + h : it->second;
    }
    long SaveXrefSectionRec(long, unsigned short, unsigned char, int64_t nHandle, CKestrinContex*) override
    {
        m_xref.push_back(nHandle);
        auto it = m_xrefResults.find(nHandle);
        return it == m_xrefResults.end() ? 0 : it->second;
    }
    // Notes the file position, which shows the order of the walk, and binds a fresh object so that
    // the id can be opened afterwards.
    void LoadObject(CInforDbObjectID& id, CKestrinContex*) override
    {
        m_loaded.push_back(id.Stub()->m_nFilePos);
        BindInforObject(id, new CTracked);
    }

    std::vector<int64_t> m_saved;
    std::vector<int64_t> m_xref;
    std::vector<int32_t> m_loaded;
    std::map<int64_t, long> m_saveResults;
    std::map<int64_t, long> m_xrefResults;
};

class ProjectTest : public ::testing::Test
{
protected:
    void SetUp() override { g_nAlive = 0; }
    // Runs after the test body's own projects and pointers are gone, so an object still counted
    // here was leaked.
    void TearDown() override { EXPECT_EQ(g_nAlive, 0); }

    CInforDbObjectID Add(CInforProject& project)
    {
        // Nothing else refers to the new object, so the project's stub holds it alone and a purge
        // can free it.
        auto* pObject = new CTracked;
        return project.AppendInforObject(pObject);
    }
};
} // namespace

TEST_F(ProjectTest, HandlesCountUpFrom100AndStoredRecordsMoveTheCounter)
{
    CInforProject project;
    EXPECT_EQ(Add(project).GetHandle().ToHugeInt(), 100);
    EXPECT_EQ(Add(project).GetHandle().ToHugeInt(), 101);
    EXPECT_EQ(project.AppendInforObject(nullptr), nullptr);

    CInforProject loaded;
    // Moves the counter to 120, so the stored handle 500 lies above it and 50 below.
    for (int i = 0; i < 20; ++i)
        loaded.AssignHandle();
    // The arguments are file position, type, state and handle. The entry has no object until the
    // record is loaded, but its handle already pushes the counter to 501.
    CInforDbStub* pStub = loaded.AppendInforObject(77, 3, CInforDbStub::eBound, 500);
    ASSERT_NE(pStub, nullptr);
    EXPECT_EQ(pStub->m_nFilePos, 77);
    EXPECT_EQ(pStub->m_nType, 3);
    EXPECT_EQ(pStub->m_nState, CInforDbStub::eBound);
    EXPECT_EQ(pStub->Object(), nullptr);
    EXPECT_EQ(loaded.NextHandle(), 501u);
    // A handle below the counter gets its entry without moving the counter back.
    loaded.AppendInforObject(78, 0, CInforDbStub::eBound, 50);
    EXPECT_EQ(loaded.NextHandle(), 501u);
    EXPECT_EQ(loaded.FromHandle(int64_t(50)), loaded.HandleTable()->Find(int64_t(50)));
    EXPECT_EQ(loaded.FromHandle(int64_t(51)), nullptr);
}

TEST_F(ProjectTest, RemovedObjectsStayUntilPurgeAndEntriesStayForever)
{
    CInforProject project;
    CInforDbObjectID a = Add(project);
    CInforDbObjectID b = Add(project);
    QvSmartPtr<CInforObject> bObject = b.SafeOpenObject();
    // Lets go of the test's own reference, leaving b to its stub alone, so the purge shows that it
    // spares objects that are not erased.
    bObject.Release();

    EXPECT_EQ(project.RemoveInforObject(a), 0);
    EXPECT_EQ(project.GetObjectNum(), 1);
    EXPECT_EQ(project.HandleTable()->GetSize(), 2);
    EXPECT_EQ(project.FromHandle(int64_t(100)), a.Stub());
    EXPECT_EQ(g_nAlive, 2);

    // The purge frees the erased object but keeps its entry, so the handle table still has two
    // entries and id a still has a stub to ask.
    project.Purge();
    EXPECT_EQ(g_nAlive, 1);
    EXPECT_EQ(a.Stub()->Object(), nullptr);
    EXPECT_FALSE(b.SafeOpenObject().isNull());
    EXPECT_EQ(project.HandleTable()->GetSize(), 2);

    // Handles are never reused.
    EXPECT_EQ(Add(project).GetHandle().ToHugeInt(), 102);

    EXPECT_EQ(project.RemoveInforObject(CInforDbObjectID()), -1);
    EXPECT_EQ(project.RemoveInforObject(static_cast<CInforObject*>(nullptr)), -1);
    project.RemoveHandle(CInfoHandle::kNull);
    project.RemoveHandle(int64_t(999));
    // The count is b plus the object just added; the removals of null and unknown handles changed
    // nothing.
    EXPECT_EQ(project.GetObjectNum(), 2);

    // The held reference keeps the object alive, so its project pointer can be read after the
    // removal: it has been cleared.
    QvSmartPtr<CInforObject> object = b.SafeOpenObject();
    EXPECT_EQ(project.RemoveInforObject(object.Get()), 0);
    EXPECT_EQ(object->InforProject(), nullptr);
    EXPECT_TRUE(b.IsErased());
}

TEST_F(ProjectTest, SaveWalkSkipsErasedEntriesButMetersThem)
{
    CRecordingProject project;
    CRecordingMeter meter;
    CKestrinContex context;
    context.m_pProgressMeter = &meter;
    Add(project);
    CInforDbObjectID erased = Add(project);
    Add(project);
    // A known position on the erased entry shows that the walk leaves it alone; the saved entries
    // get the result of SaveObject instead.
    erased.Stub()->m_nFilePos = 33;
    project.RemoveInforObject(erased);

    EXPECT_EQ(project.SaveObjects(&context), 0);
    EXPECT_EQ(project.m_saved, (std::vector<int64_t>{100, 102}));
    EXPECT_EQ(meter.m_nSteps, 3);
    // The limit counts the whole table, erased entry included, so the three steps fill the meter.
    EXPECT_EQ(meter.m_calls, (std::vector<std::string>{"Start Saving Objects", "SetLimit 3", "Stop"}));
    EXPECT_EQ(project.FromHandle(int64_t(100))->m_nFilePos, 1100);
    EXPECT_EQ(erased.Stub()->m_nFilePos, 33);

    project.m_saveResults[100] = -4;
    project.m_saveResults[102] = -2;
    // Handle 102 is saved after 100, so its -2 replaces the -4. The walk goes on after a failure,
    // which makes 2 + 2 = 4 saves in all.
    EXPECT_EQ(project.SaveObjects(&context), -2); // the last failure, after all were tried
    EXPECT_EQ(project.m_saved.size(), 4u);
}

TEST_F(ProjectTest, XrefWalkReturnsTheFirstRecordOrFailure)
{
    CRecordingProject project;
    Add(project);
    Add(project);
    Add(project);
    project.m_xrefResults[100] = 77;
    // The result is that of the first entry, 77 for handle 100; the zeros of the two later ones do
    // not replace it.
    EXPECT_EQ(project.SaveXrefSection(nullptr), 77);
    EXPECT_EQ(project.m_xref, (std::vector<int64_t>{100, 101, 102}));

    project.m_xrefResults[101] = -3;
    // A failure of any record is returned as -1, not as its own -3, and it wins over the 77 of the
    // first record.
    EXPECT_EQ(project.SaveXrefSection(nullptr), -1);
    EXPECT_EQ(project.m_xref.size(), 6u); // every record still written

    project.m_xrefResults.erase(101);
    project.RemoveHandle(int64_t(100));
    EXPECT_EQ(project.SaveXrefSection(nullptr), 0); // the first entry is erased
}

TEST_F(ProjectTest, LoadWalkBindsStoredRecordsAndFindsTheTrailer)
{
    CRecordingProject project;
    CRecordingMeter meter;
    CKestrinContex context;
    context.m_pProgressMeter = &meter;
    // The entries are added out of order on purpose. The walk goes by handle, so 0x64 at position
    // 30 is loaded before 0x65 at 10; the erased 0x66 is metered but not loaded.
    project.AppendInforObject(10, 0, CInforDbStub::eBound, 0x65);
    project.AppendInforObject(20, 0, CInforDbStub::eErased, 0x66);
    project.AppendInforObject(30, 0, CInforDbStub::eBound, 0x64);

    project.LoadObjects(&context);
    EXPECT_EQ(project.m_loaded, (std::vector<int32_t>{30, 10}));
    EXPECT_EQ(meter.m_nSteps, 3);
    EXPECT_EQ(meter.m_calls.front(), "Start Loading Objects");
    CInforDbObjectID first(project.FromHandle(int64_t(0x64)));
    ASSERT_FALSE(first.SafeOpenObject().isNull());
    EXPECT_EQ(first.SafeOpenObject()->InforProject(), &project);

    EXPECT_TRUE(project.TrailerId().IsNull());
    // The trailer becomes the first entry in handle order, 0x64, although it was appended last.
    project.SetTrailer();
    EXPECT_EQ(project.TrailerId(), first);
}

TEST_F(ProjectTest, LockIsRecursiveAndGuardsTheCounterAcrossThreads)
{
    CInforProject project;
    {
        SingleThreadGuard outer(project.Lock());
        // The same thread takes the lock a second time; with a lock that is not recursive it would
        // wait here for itself.
        SingleThreadGuard inner(project.Lock());
        EXPECT_EQ(project.AssignHandle(), 100);
    }

    std::vector<std::thread> threads;
    std::atomic<int> nFailures{0};
    for (int t = 0; t < 4; ++t)
    {
        // Failures are only counted inside the threads and checked after all have been joined.
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 500; ++i)
                {
                    if (!project.AppendInforObject(new CTracked))
                        ++nFailures;
                }
            });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(nFailures.load(), 0);
    EXPECT_EQ(project.GetObjectNum(), 2000);
    // Handle 100 was drawn above, so 2000 appended objects take 101 to 2100. A handle given out
    // twice would show as a refused append or a lower counter.
    EXPECT_EQ(project.NextHandle(), 2101u);
}

TEST_F(ProjectTest, AnObjectUnderATakenHandleIsRefusedAndLeftAlone)
{
    CInforProject project;
    auto* pFirst = new CTracked;
    pFirst->SetHandle(CInfoHandle(int64_t(200)));
    CInforDbStub* pStub = project.AppendInforObject(pFirst);
    ASSERT_NE(pStub, nullptr);

    // Held by a counted pointer, because the project does not take a refused object and so would
    // not free it.
    QvSmartPtr<CTracked> second(new CTracked);
    second->SetHandle(CInfoHandle(int64_t(200)));
    EXPECT_EQ(project.AppendInforObject(second.Get()), nullptr);
    EXPECT_EQ(g_nAlive, 2);
    EXPECT_EQ(second->ObjectId().Stub(), nullptr);
    EXPECT_EQ(second->InforProject(), nullptr);
    EXPECT_EQ(pStub->Object(), pFirst);
    EXPECT_EQ(project.GetObjectNum(), 1);

    // Below the highest handle, a free one is taken and a taken one refused just the same.
    auto* pLower = new CTracked;
    // The first object moved the counter past 200, so 150 tests a handle that lies behind the
    // counter but is still free.
    pLower->SetHandle(CInfoHandle(int64_t(150)));
    CInforDbStub* pLowerStub = project.AppendInforObject(pLower);
    ASSERT_NE(pLowerStub, nullptr);
    QvSmartPtr<CTracked> again(new CTracked);
    again->SetHandle(CInfoHandle(int64_t(150)));
    EXPECT_EQ(project.AppendInforObject(again.Get()), nullptr);
    EXPECT_EQ(project.FromHandle(CInfoHandle(int64_t(150))), pLowerStub);
    EXPECT_EQ(project.FromHandle(CInfoHandle(int64_t(200))), pStub);
    EXPECT_EQ(project.GetObjectNum(), 2);
}
